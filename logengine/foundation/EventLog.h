// Copyright (c) Kurmo Rivex developers.
//
// The process-wide event log: a text file in the data folder (CR LF line
// ends), fed by two printf-style loggers. The debug level decides what is
// written: below 0 nothing, 0 only fn_v_LogEventMsg, 1 or more both.
// Also the error-line macros every engine function uses, the failure lines
// with the first failure of the process, and fn_s_Format.
//
// Thread-safety: any thread may log; one re-entrant lock serialises whole
// lines and the start, stop and cut of the file. The debug level is an
// atomic read without a lock; the indent is changed only by the one thread
// that runs an analysis or a report. The first failure has a lock of its
// own; failure-reason scopes are per thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "foundation/KException.h"
#include "foundation/KFile.h"

class CKTime;

// The process-wide debug level; 0 when the process starts.
extern std::atomic<int32_t> g_iDebugLevel;
int32_t fn_i_GetDebugLevel();
void fn_v_SetDebugLevel(int32_t level);

class CEventLogManager {
public:
    CEventLogManager();
    virtual ~CEventLogManager();
    CEventLogManager(const CEventLogManager&) = delete;
    CEventLogManager& operator=(const CEventLogManager&) = delete;

    // The data folder plus the program file's name with ".log" appended;
    // a program path without "/" gives that path plus ".log".
    static std::string mfn_s_GetLogFilePath();
    // Same rule over a given program path and data folder.
    static std::string mfn_s_GetLogFilePath(const std::string& programPath, const std::string& dataDir);

    // (Re)opens m_sLogFilePath ("at+" when m_iAppend is 1, else "wt").
    // True when the file is open. May be called again at any time.
    bool mfn_b_StartLog();
    // Writes "End Logging - Debug Mode" (debug level >= 1 and writeEndLine),
    // then closes the file.
    void mfn_v_StopLog(bool writeEndLine);

    // Writes text unchanged. Level < 0: nothing, true. No open file: false.
    // REQUIRES: the caller holds the lock (takes none of its own).
    bool mfn_b_LogMsg(const char* text);
    // One whole line: indent, date, " ", time, " ", message, line end.
    bool mfn_b_LogMsgWithTime(const char* message);
    // The indent followed by 51 "=" and a line end; the argument is unused.
    bool mfn_b_LogLineMsg(const char* text);
    // Cuts a file grown past 10 MiB to its last 128 KiB.
    void mfn_v_ReSizeLogFile();

    std::string mfn_s_GetIndent();
    void mfn_v_SetIndent(const std::string& indent);

    bool mfn_b_IsOpen() const { return m_file.m_pStream != nullptr; }

    // Public so that the shell can point the log at another file and restart it.
    std::string m_sLogFilePath;

    static constexpr int64_t kMaxLogSize = 10485760;  // 10 MiB
    static constexpr int64_t kKeepTail = 131072;      // 128 KiB

private:
    CKFile m_file;
    int32_t m_iAppend = 1;
    std::string m_sIndent;
    std::recursive_mutex m_lock;
};

// The single instance, constructed on first use, destroyed at process exit.
CEventLogManager* fn_p_GetEventLogManager();

// Restores the log indent when a nested scope ends, also by an exception;
// the constructor appends one tab.
class CEventLogIndentScope {
public:
    CEventLogIndentScope();
    ~CEventLogIndentScope();
    CEventLogIndentScope(const CEventLogIndentScope&) = delete;
    CEventLogIndentScope& operator=(const CEventLogIndentScope&) = delete;

private:
    std::string m_sSaved;
};

void fn_v_LogEventMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
void fn_v_LogDebugMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string fn_s_Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Date order of the user's locale (LC_TIME date format): 0 month-day-year,
// 1 day-month-year, 2 year-month-day. Read once.
int fn_i_GetLocaleDateOrder();
// "ddd, MMM-dd-yyyy HH:mm:ss" (order 0), "ddd, dd-MMM-yyyy ..." (1),
// "ddd, yyyy-MMM-dd ..." (any other); English names, 24-hour time.
std::string fn_s_GetLogTimeStr(const CKTime& time);
std::string fn_s_GetLogTimeStr(const CKTime& time, int dateOrder);

// Problems the user must see whatever the debug level (a statistics file
// that cannot be written, a damaged one): KREPORT_SERIOUS logs them as a
// "SERIOUS ERROR!" line and hands the message to the problem sink, which a
// batch run points at its standard error. No sink: nothing more happens.
// The sink is called on the thread that reports, under a lock of its own.
using CProblemSink = void (*)(const char* message);
void fn_v_SetProblemSink(CProblemSink sink);
void fn_v_NotifyProblem(const char* message);
// Problems notified since the process started, with a sink or without.
int64_t fn_i64_GetProblemCount();

// Failures: errors that make a run fail or lose data (a report file that
// cannot be written, a project that is not found, a configuration that
// does not load). fn_v_LogFailureMsg writes them as event lines, so from
// debug level 0 on, and the process keeps the first of them whatever the
// level: a batch run names it on its standard error. The debug-level
// "ERROR!" lines beside them stay as they are.
void fn_v_LogFailureMsg(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The first failure line of the process (since the last clear); "" when none.
std::string fn_s_GetFirstFailure();
void fn_v_ClearFirstFailure();

// Collects why an operation failed: the message of the first failure line,
// "SERIOUS ERROR!" line or fn_v_NoteFailureReason written on this thread
// while the scope lives (nested scopes each see it). The caller that
// decides the operation failed puts it in its own failure line.
// Thread-safety: belongs to the thread that made it; scopes nest by stack.
class CFailureReasonScope {
public:
    CFailureReasonScope();
    ~CFailureReasonScope();
    CFailureReasonScope(const CFailureReasonScope&) = delete;
    CFailureReasonScope& operator=(const CFailureReasonScope&) = delete;

    // The first reason since construction; "" when none came.
    const std::string& mfn_s_GetReason() const { return m_sReason; }

private:
    friend void fn_v_NoteFailureReason(const char* text);
    CFailureReasonScope* m_pOuter;
    std::string m_sReason;
};
// Gives text to the open scopes of this thread that have no reason yet,
// without writing a line (for a reason an event line already holds).
void fn_v_NoteFailureReason(const char* text);

// Lets the error-line macros take a C string or a std::string.
inline const char* fn_p_LogText(const char* text) { return text ? text : ""; }
inline const char* fn_p_LogText(const std::string& text) { return text.c_str(); }

// The "SERIOUS ERROR!" line of KLOG_SERIOUS: "SERIOUS ERROR! <message>" as
// an event line; from debug level 1 on the debug line with the source place
// and signature instead.
void fn_v_LogSerious(const char* file, int line, const char* function, const char* stamp, const char* message);

// Error lines: source path, line, full signature, source time stamp, message.
// The message is always a printf argument, never the format.
#define KLOG_ERROR(msg)                                                                          \
    fn_v_LogDebugMsg("%s(%d) : ERROR! %s %s: message: %s", __FILE__, __LINE__, __PRETTY_FUNCTION__, \
                     __TIMESTAMP__, fn_p_LogText(msg))
#define KLOG_WARNING(msg)                                                                          \
    fn_v_LogDebugMsg("%s(%d) : Warning! %s %s: message: %s", __FILE__, __LINE__, __PRETTY_FUNCTION__, \
                     __TIMESTAMP__, fn_p_LogText(msg))
// Also the reason of the open failure-reason scopes.
#define KLOG_SERIOUS(msg) fn_v_LogSerious(__FILE__, __LINE__, __PRETTY_FUNCTION__, __TIMESTAMP__, fn_p_LogText(msg))
// The short form of the charset conversions (no signature).
#define KLOG_CHARSET(msg) \
    fn_v_LogDebugMsg("%s(%d) : %s:message: %s", __FILE__, __LINE__, __TIMESTAMP__, fn_p_LogText(msg))
// The serious-error line, then the problem sink.
#define KREPORT_SERIOUS(msg)                          \
    do {                                              \
        const std::string kreport_msg_(fn_p_LogText(msg)); \
        KLOG_SERIOUS(kreport_msg_);                   \
        fn_v_NotifyProblem(kreport_msg_.c_str());     \
    } while (0)
// Reports the problem, then throws CKFatalException with the same text.
#define KTHROW_FATAL(msg)                             \
    do {                                              \
        const std::string kfatal_msg_(fn_p_LogText(msg)); \
        KREPORT_SERIOUS(kfatal_msg_);                 \
        throw CKFatalException(kfatal_msg_.c_str());  \
    } while (0)
// Logs the serious-error line, then throws CKException with the same text.
#define KTHROW_SERIOUS(msg)                       \
    do {                                          \
        const std::string kthrow_msg_(fn_p_LogText(msg)); \
        KLOG_SERIOUS(kthrow_msg_);                \
        throw CKException(kthrow_msg_.c_str());   \
    } while (0)
