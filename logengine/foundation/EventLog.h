// Copyright (c) Kurmo Rivex developers.
//
// The process-wide event log: a text file in the data folder (CR LF line
// ends), fed by two printf-style loggers. The debug level decides what is
// written: below 0 nothing, 0 only fn_v_LogEventMsg, 1 or more both.
// Also the error-line macros every engine function uses, and fn_s_Format.
//
// Thread-safety: any thread may log; one re-entrant lock serialises whole
// lines and the start, stop and cut of the file. The debug level is an
// atomic read without a lock; the indent is changed only by the one thread
// that runs an analysis or a report.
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

// Lets the error-line macros take a C string or a std::string.
inline const char* fn_p_LogText(const char* text) { return text ? text : ""; }
inline const char* fn_p_LogText(const std::string& text) { return text.c_str(); }

// Error lines: source path, line, full signature, source time stamp, message.
// The message is always a printf argument, never the format.
#define KLOG_ERROR(msg)                                                                          \
    fn_v_LogDebugMsg("%s(%d) : ERROR! %s %s: message: %s", __FILE__, __LINE__, __PRETTY_FUNCTION__, \
                     __TIMESTAMP__, fn_p_LogText(msg))
#define KLOG_WARNING(msg)                                                                          \
    fn_v_LogDebugMsg("%s(%d) : Warning! %s %s: message: %s", __FILE__, __LINE__, __PRETTY_FUNCTION__, \
                     __TIMESTAMP__, fn_p_LogText(msg))
#define KLOG_SERIOUS(msg)                                                                      \
    fn_v_LogEventMsg("%s(%d) : SERIOUS ERROR! %s %s: %s", __FILE__, __LINE__, __PRETTY_FUNCTION__, \
                     __TIMESTAMP__, fn_p_LogText(msg))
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
