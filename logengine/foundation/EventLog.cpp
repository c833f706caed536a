// Copyright (c) Kurmo Rivex developers.
#include "foundation/EventLog.h"

#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/CaughtException.h"
#include "foundation/DataDir.h"
#include "foundation/KTime.h"
#include "foundation/NoFollow.h"

// Writes time-stamped lines to the event log and remembers what went wrong for callers that must
// report it. Event and debug messages pass a level check, are formatted into a bounded buffer and
// go to the one process-wide manager, which writes them under its lock. Below level 0 nothing is
// logged, at 0 event lines are, and from 1 debug lines too. Failure messages also fill the
// first-failure text and the reason scopes open on the calling thread. The manager writes to the
// file only after mfn_b_StartLog has opened it.
std::atomic<int32_t> g_iDebugLevel{0};

int32_t fn_i_GetDebugLevel() { return g_iDebugLevel.load(std::memory_order_relaxed); }
void fn_v_SetDebugLevel(int32_t level) { g_iDebugLevel.store(level, std::memory_order_relaxed); }

namespace {

const char* const kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The debugger output: standard error, only when KRVX_DEBUG_OUTPUT is set.
void fn_v_OutputDebugString(const char* text) {
    // Read once, at the first message; the variable counts as set even when it is empty.
    static const bool enabled = std::getenv("KRVX_DEBUG_OUTPUT") != nullptr;
    if (!enabled) return;
    std::fputs(text, stderr);
    std::fputs("\r\n", stderr);
}

// Keeps at most 4095 characters of a message, then sends the same text to the log file and the
// debugger output.
void fn_v_LogFormatted(const char* format, va_list args) {
    char buffer[4096];
    // vsnprintf cuts what does not fit; the line stays bounded.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    fn_p_GetEventLogManager()->mfn_b_LogMsgWithTime(buffer);
    fn_v_OutputDebugString(buffer);
}

// Order of day, month and year in a strftime date picture.
int fn_i_DateOrderOfPicture(const char* picture) {
    int posDay = -1, posMonth = -1, posYear = -1;
    // Notes the index of the first day, month and year field. "%d.%m.%Y" gives 1, 4 and 7, so day
    // comes before month before year and the result is 1. A "%%" is consumed as a pair, so its
    // second sign cannot start a field.
    for (int i = 0; picture[i]; ++i) {
        if (picture[i] != '%' || !picture[i + 1]) continue;
        char f = picture[++i];
        // E and O are modifiers, so the letter after them decides: "%Ey" counts as a year.
        if (f == 'E' || f == 'O') f = picture[i + 1] ? picture[++i] : f;
        switch (f) {
        case 'd': case 'e': if (posDay < 0) posDay = i; break;
        case 'm': case 'b': case 'B': case 'h': if (posMonth < 0) posMonth = i; break;
        case 'y': case 'Y': case 'C': if (posYear < 0) posYear = i; break;
        case 'D': return 0;  // %m/%d/%y
        case 'F': return 2;  // %Y-%m-%d
        default: break;
        }
    }
    // A picture lacking one of the three parts falls back to month first. An order that is neither
    // month-day-year nor day-month-year ends as 2.
    if (posDay < 0 || posMonth < 0 || posYear < 0) return 0;
    if (posMonth < posDay && posDay < posYear) return 0;
    if (posDay < posMonth && posMonth < posYear) return 1;
    return 2;
}

}  // namespace

int fn_i_GetLocaleDateOrder() {
    static const int order = [] {
        // The user's LC_TIME from the environment, whatever setlocale did.
        locale_t loc = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
        if (loc == static_cast<locale_t>(0)) return 0;
        // The picture text belongs to loc, so it is examined before the locale is freed.
        int o = fn_i_DateOrderOfPicture(nl_langinfo_l(D_FMT, loc));
        freelocale(loc);
        return o;
    }();
    return order;
}

std::string fn_s_GetLogTimeStr(const CKTime& time, int dateOrder) {
    SYSTEMTIME st;
    fn_v_Time2SystemTime(time, st);
    const char* day = kDayNames[st.wDayOfWeek % 7];
    // Months count from 1: 1 + 11 is 12, which gives index 0, "Jan". The remainder also keeps the
    // index inside the table for a month of 0.
    const char* month = kMonthNames[(st.wMonth + 11) % 12];
    char text[64];
    // For the fifth of March, order 0 writes "Mar-05-" and the year, order 1 "05-Mar-" and the
    // year, and order 2 the year and "-Mar-05".
    if (dateOrder == 0) {
        std::snprintf(text, sizeof(text), "%s, %s-%02u-%04u", day, month, st.wDay, st.wYear);
    } else if (dateOrder == 1) {
        std::snprintf(text, sizeof(text), "%s, %02u-%s-%04u", day, st.wDay, month, st.wYear);
    } else {
        std::snprintf(text, sizeof(text), "%s, %04u-%s-%02u", day, st.wYear, month, st.wDay);
    }
    char clock[32];
    std::snprintf(clock, sizeof(clock), " %02u:%02u:%02u", st.wHour, st.wMinute, st.wSecond);
    return std::string(text) + clock;
}

std::string fn_s_GetLogTimeStr(const CKTime& time) { return fn_s_GetLogTimeStr(time, fn_i_GetLocaleDateOrder()); }

namespace {

std::mutex g_problemLock;
CProblemSink g_pProblemSink = nullptr;
std::atomic<int64_t> g_i64Problems{0};

}  // namespace

void fn_v_SetProblemSink(CProblemSink sink) {
    std::lock_guard<std::mutex> guard(g_problemLock);
    g_pProblemSink = sink;
}

void fn_v_NotifyProblem(const char* message) {
    g_i64Problems.fetch_add(1, std::memory_order_relaxed);
    // The sink runs while this non-recursive lock is held, so it must not call fn_v_NotifyProblem
    // or fn_v_SetProblemSink. In return, once fn_v_SetProblemSink has returned, the former sink is
    // no longer running.
    std::lock_guard<std::mutex> guard(g_problemLock);
    if (g_pProblemSink) g_pProblemSink(message ? message : "");
}

int64_t fn_i64_GetProblemCount() { return g_i64Problems.load(std::memory_order_relaxed); }

namespace {

std::mutex g_failureLock;
std::string g_sFirstFailure;
thread_local CFailureReasonScope* t_pReasonScope = nullptr;

}  // namespace

// Open scopes form a stack for each thread, linked through m_pOuter. They must end on the same
// thread and in reverse order, or the top pointer is restored wrongly.
CFailureReasonScope::CFailureReasonScope() : m_pOuter(t_pReasonScope) { t_pReasonScope = this; }

CFailureReasonScope::~CFailureReasonScope() { t_pReasonScope = m_pOuter; }

void fn_v_NoteFailureReason(const char* text) {
    if (!text || !*text) return;
    // Walks from the innermost scope outward and fills only empty reasons, so each scope keeps the
    // first one noted during its life. If the outer scope already holds "a", a later "b" reaches
    // just the inner one.
    for (CFailureReasonScope* scope = t_pReasonScope; scope; scope = scope->m_pOuter)
        if (scope->m_sReason.empty()) scope->m_sReason = text;
}

void fn_v_LogFailureMsg(const char* format, ...) {
    try {
        char buffer[4096];
        va_list args;
        va_start(args, format);
        std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
        {
            // The inner block releases the lock before the message is logged. The text is stored
            // even when the debug level suppresses the log line.
            std::lock_guard<std::mutex> guard(g_failureLock);
            if (g_sFirstFailure.empty()) g_sFirstFailure = buffer;
        }
        fn_v_NoteFailureReason(buffer);
        // Passed through "%s" because the finished text may itself contain percent signs.
        fn_v_LogEventMsg("%s", buffer);
    } catch (...) {
    }
}

std::string fn_s_GetFirstFailure() {
    std::lock_guard<std::mutex> guard(g_failureLock);
    return g_sFirstFailure;
}

void fn_v_ClearFirstFailure() {
    std::lock_guard<std::mutex> guard(g_failureLock);
    g_sFirstFailure.clear();
}

void fn_v_LogSerious(const char* file, int line, const char* function, const char* stamp, const char* message) {
    try {
        // Has its own try block so that failing to store the reason does not lose the log line
        // below.
        fn_v_NoteFailureReason(message);
    } catch (...) {
    }
    // Source places belong to the debug trace only.
    if (fn_i_GetDebugLevel() >= 1)
        fn_v_LogDebugMsg("%s(%d) : SERIOUS ERROR! %s %s: %s", file, line, function, stamp, message);
    else
        fn_v_LogEventMsg("SERIOUS ERROR! %s", message);
}

void fn_v_LogEventMsg(const char* format, ...) {
    if (fn_i_GetDebugLevel() < 0) return;
    try {
        va_list args;
        va_start(args, format);
        fn_v_LogFormatted(format, args);
        va_end(args);
    } catch (...) {
    }
}

void fn_v_LogDebugMsg(const char* format, ...) {
    if (fn_i_GetDebugLevel() < 1) return;
    try {
        va_list args;
        va_start(args, format);
        fn_v_LogFormatted(format, args);
        va_end(args);
    } catch (...) {
    }
}

std::string fn_s_Format(const char* format, ...) {
    try {
        char buffer[16384];
        va_list args;
        va_start(args, format);
        va_list again;
        // The first vsnprintf uses up args, so a second pass over a long text needs its own copy.
        va_copy(again, args);
        int n = std::vsnprintf(buffer, sizeof(buffer), format, args);
        va_end(args);
        std::string result;
        if (n < 0) {
            result.clear();
        } else if (static_cast<size_t>(n) < sizeof(buffer)) {
            result.assign(buffer, static_cast<size_t>(n));
        } else {
            // Longer texts grow instead of being cut.
            result.resize(static_cast<size_t>(n));
            // The size n + 1 makes room for the NUL, which lands on the string's own terminator.
            std::vsnprintf(result.data(), static_cast<size_t>(n) + 1, format, again);
        }
        va_end(again);
        return result;
    } catch (...) {
        return std::string();
    }
}

// ---- CEventLogManager ----

CEventLogManager::CEventLogManager() {
    try {
        // 1 opens the log for appending; another value makes mfn_b_StartLog begin with an emptied
        // file.
        m_iAppend = 1;
        m_sLogFilePath = mfn_s_GetLogFilePath();
        m_file.m_bReportErrors = false;
    } catch (...) {
        KLOG_CAUGHT("");
    }
}

CEventLogManager::~CEventLogManager() {
    try {
        mfn_v_StopLog(true);
    } catch (...) {
    }
}

// "/opt/app/prog" with data folder "/data/" gives "/data/prog.log". A program path without a slash
// ignores dataDir and gives a relative name.
std::string CEventLogManager::mfn_s_GetLogFilePath(const std::string& programPath, const std::string& dataDir) {
    std::string path = programPath.substr(0, 2048);
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return path + ".log";
    return dataDir + path.substr(slash + 1) + ".log";
}

std::string CEventLogManager::mfn_s_GetLogFilePath() {
    // Silent: an error line from here would re-enter the log being built.
    return mfn_s_GetLogFilePath(fn_s_GetProgramPath(), fn_s_GetDataDir(false));
}

bool CEventLogManager::mfn_b_StartLog() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Closing first lets a second start reopen the log without keeping the old stream.
    m_file.mfn_v_Close();
    if (m_file.mfn_b_Open(m_sLogFilePath, m_iAppend == 1 ? "at+" : "wt")) return true;
    // Nowhere else to say it: a link there is refused, never appended through.
    if (fn_b_IsSymLink(m_sLogFilePath))
        std::fprintf(stderr, "%s: the event log %s is not written: %s\n", program_invocation_short_name,
                     m_sLogFilePath.c_str(), kLinkRefusedText);
    return false;
}

void CEventLogManager::mfn_v_StopLog(bool writeEndLine) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The end line must be written before the close. It takes m_lock again, which works because
    // the mutex is recursive.
    if (m_file.m_pStream && fn_i_GetDebugLevel() >= 1 && writeEndLine) mfn_b_LogMsgWithTime("End Logging - Debug Mode");
    m_file.mfn_v_Close();
}

bool CEventLogManager::mfn_b_LogMsg(const char* text) {
    try {
        // A switched-off log counts as success, whereas a log without an open file returns false.
        if (fn_i_GetDebugLevel() < 0) return true;
        if (!m_file.m_pStream) return false;
        std::fputs(text, m_file.m_pStream);
        mfn_v_ReSizeLogFile();
        return true;
    } catch (...) {
        KLOG_CAUGHT("");
        return false;
    }
}

bool CEventLogManager::mfn_b_LogMsgWithTime(const char* message) {
    // Held over all the pieces, so lines from different threads do not mix.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    try {
        if (!m_sIndent.empty()) mfn_b_LogMsg(m_sIndent.c_str());
        std::string when = fn_s_GetLogTimeStr(CKTime::GetCurrentTime());
        bool ok = mfn_b_LogMsg(when.c_str());
        // The call stands left of && so that the remaining pieces are still tried after one fails.
        ok = mfn_b_LogMsg(" ") && ok;
        ok = mfn_b_LogMsg(message) && ok;
        ok = mfn_b_LogMsg("\n") && ok;
        // Hands the line to the system at once, so it survives a crash of the process.
        if (m_file.m_pStream) std::fflush(m_file.m_pStream);
        return ok;
    } catch (...) {
        KLOG_CAUGHT("");
        return false;
    }
}

bool CEventLogManager::mfn_b_LogLineMsg(const char* /*text*/) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    try {
        if (!m_sIndent.empty()) mfn_b_LogMsg(m_sIndent.c_str());
        // Writes a separator of 51 equal signs without a time; the text argument is not used.
        bool ok = mfn_b_LogMsg(std::string(51, '=').c_str());
        ok = mfn_b_LogMsg("\n") && ok;
        if (m_file.m_pStream) std::fflush(m_file.m_pStream);
        return ok;
    } catch (...) {
        KLOG_CAUGHT("");
        return false;
    }
}

// Runs after each piece written by mfn_b_LogMsg and trims the file once it has grown past
// kMaxLogSize.
void CEventLogManager::mfn_v_ReSizeLogFile() {
    try {
        if (!m_file.m_pStream) return;
        std::fflush(m_file.m_pStream);
        int64_t position = ftello(m_file.m_pStream);
        if (position <= kMaxLogSize) return;

        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_file.mfn_v_Close();
        // Binary modes: the kept tail is the last 128 KiB of the bytes on disk.
        CKFile reader;
        reader.m_bReportErrors = false;
        if (reader.mfn_b_Open(m_sLogFilePath, "rb")) {
            std::vector<char> tail(static_cast<size_t>(kKeepTail));
            size_t got = 0;
            // The negative offset counts back from the end of the file. The cut goes by bytes, so
            // the first line kept may be partial.
            if (fseeko(reader.m_pStream, -kKeepTail, SEEK_END) == 0)
                got = std::fread(tail.data(), 1, tail.size(), reader.m_pStream);
            reader.mfn_v_Close();
            CKFile writer;
            writer.m_bReportErrors = false;
            // "wb" empties the file, so the tail has to be in memory by now.
            if (writer.mfn_b_Open(m_sLogFilePath, "wb")) {
                std::fwrite(tail.data(), 1, got, writer.m_pStream);
                writer.mfn_v_Close();
            }
        }
        // Done whether or not the trimming worked, so that logging can go on.
        m_file.mfn_b_Open(m_sLogFilePath, m_iAppend == 1 ? "at+" : "wt");
    } catch (...) {
        KLOG_CAUGHT("");
    }
}

std::string CEventLogManager::mfn_s_GetIndent() {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_sIndent;
}

void CEventLogManager::mfn_v_SetIndent(const std::string& indent) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_sIndent = indent;
}

CEventLogManager* fn_p_GetEventLogManager() {
    // Built at the first call; its destructor runs at program exit and closes the log.
    static CEventLogManager manager;
    return &manager;
}

// Each nested scope adds one tab and restores the exact indent it found, so scopes must end in
// reverse order. The indent belongs to the shared manager and therefore applies to lines from
// other threads as well.
CEventLogIndentScope::CEventLogIndentScope() : m_sSaved(fn_p_GetEventLogManager()->mfn_s_GetIndent()) {
    fn_p_GetEventLogManager()->mfn_v_SetIndent(m_sSaved + "\t");
}

CEventLogIndentScope::~CEventLogIndentScope() { fn_p_GetEventLogManager()->mfn_v_SetIndent(m_sSaved); }
