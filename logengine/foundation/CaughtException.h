// Copyright (c) Kurmo Rivex developers.
//
// The one catch-and-log step of the boundaries that go on after a throw:
// inside a catch (...) block, the error line (or the failure text) of the
// exception being handled. The macros keep the source place of the catch
// site in the error line. Nothing here throws except std::bad_alloc; any
// thread may call it.
#pragma once

#include <string>

#include "foundation/EventLog.h"

// Inside a catch block: the message of the exception being handled, what()
// of a std::exception, else other; "" when no exception is being handled.
std::string fn_s_CaughtExceptionText(const char* other);
// Inside a catch block: true, with text set to its message, when the
// exception being handled is a CKException; false (text untouched) else.
bool fn_b_GetCaughtKExceptionText(std::string& text);
// Inside a catch block: "context: message" with the message of the
// exception being handled; context alone when it has none (not a
// std::exception, or an empty what()).
std::string fn_s_CaughtExceptionInContext(const char* context);

// The error line of the exception being handled: its what(), else other.
#define KLOG_CAUGHT(other) KLOG_ERROR(fn_s_CaughtExceptionText(other))
// The error line "context: message" of the exception being handled; context
// may be a C string or a std::string.
#define KLOG_CAUGHT_IN(context) KLOG_ERROR(fn_s_CaughtExceptionInContext(fn_p_LogText(context)))
// The "exception catched" error line, then the message of a CKException
// (the loaders' and the analyzer's per-record form).
#define KLOG_CAUGHT_KEXCEPTION()                                                    \
    do {                                                                            \
        KLOG_ERROR("exception catched");                                            \
        std::string kcaught_text_;                                                  \
        if (fn_b_GetCaughtKExceptionText(kcaught_text_)) KLOG_ERROR(kcaught_text_); \
    } while (0)
