// Copyright (c) Kurmo Rivex developers.
#include "foundation/CaughtException.h"

#include <exception>

#include "foundation/KException.h"

// Finds the message of the exception being handled by rethrowing it inside a local try block and
// letting the catch clauses sort it by type. The null test comes first because rethrowing a null
// exception_ptr is undefined.
std::string fn_s_CaughtExceptionText(const char* other) {
    const std::exception_ptr current = std::current_exception();
    if (!current) return "";
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return fn_p_LogText(other);
}

std::string fn_s_CaughtExceptionInContext(const char* context) {
    std::string text = fn_p_LogText(context);
    // With an empty fallback, an exception of a foreign type looks like one without a message, and
    // the context is returned alone.
    const std::string message = fn_s_CaughtExceptionText("");
    if (message.empty()) return text;
    return text.empty() ? message : text + ": " + message;
}

bool fn_b_GetCaughtKExceptionText(std::string& text) {
    const std::exception_ptr current = std::current_exception();
    if (!current) return false;
    try {
        std::rethrow_exception(current);
    } catch (const CKException& e) {
        text = e.what();
        return true;
    } catch (...) {
    }
    return false;
}
