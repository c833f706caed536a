// Copyright (c) Kurmo Rivex developers.
#include "foundation/EventLog.h"

#include <gtest/gtest.h>

#include <thread>

#include "TestSupport.h"
#include "foundation/KTime.h"

namespace {

// Runs the process-wide event log against a file in a temporary folder and compares the text that
// arrives there. SetUp directs the one manager to that file and starts it, the tests log through
// functions, macros or scopes, and Contents reads the file back. The path has to be set before the
// log is started. Level, indent and first failure are global and outlive a test, so the fixture
// sets them anew each time. Two further tests without the fixture check the naming of the log file
// and the indent scope.
class EventLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_log = fn_p_GetEventLogManager();
        m_log->m_sLogFilePath = m_dir.file("test.log");
        ASSERT_TRUE(m_log->mfn_b_StartLog());
        // The indent belongs to the shared manager, and a test may leave one behind, so it is
        // emptied before the layout is compared.
        m_log->mfn_v_SetIndent("");
        fn_v_SetDebugLevel(1);
        fn_v_ClearFirstFailure();
    }
    void TearDown() override {
        // Runs before the members are destroyed, so the file is closed before m_dir goes away.
        m_log->mfn_v_StopLog(false);
        fn_v_SetDebugLevel(0);
        fn_v_ClearFirstFailure();
    }
    // Reads while the log is still open, so the tests rely on a line being in the file once the
    // logging call has returned.
    std::string Contents() { return fn_s_ReadWholeFile(m_log->m_sLogFilePath); }

    CTempDir m_dir;
    CEventLogManager* m_log = nullptr;
};

TEST_F(EventLogTest, TimeTextInTheThreeDateOrders) {
    CKTime t = CKTime(2009, 2, 28, 23, 5, 9);  // a Saturday
    // The second argument picks the order: 0 puts the month first, 1 the day, 2 the year. Hour,
    // minute and second are padded to two digits, so 5 and 9 become 05:09, and the text keeps the
    // same length.
    EXPECT_EQ(fn_s_GetLogTimeStr(t, 0), "Sat, Feb-28-2009 23:05:09");
    EXPECT_EQ(fn_s_GetLogTimeStr(t, 1), "Sat, 28-Feb-2009 23:05:09");
    EXPECT_EQ(fn_s_GetLogTimeStr(t, 2), "Sat, 2009-Feb-28 23:05:09");
    CKTime morning = CKTime(2011, 1, 2, 7, 0, 0);
    EXPECT_EQ(fn_s_GetLogTimeStr(morning, 2), "Sun, 2011-Jan-02 07:00:00");
}

TEST_F(EventLogTest, LineLayoutIndentAndCrLf) {
    m_log->mfn_v_SetIndent("\t\t");
    fn_v_LogEventMsg("hello %s", "world");
    // Writes the separator line and not its argument, which the last check of this test confirms.
    m_log->mfn_b_LogLineMsg("ignored");
    std::string text = Contents();
    // Taken after the logging, so the clock may show a later second. Only the length is used, and
    // that is the same for every time.
    std::string when = fn_s_GetLogTimeStr(CKTime::GetCurrentTime());
    // "\t\t" + date and time + " " + message + CR LF, then the separator line.
    ASSERT_GE(text.size(), 2 + when.size() + 1 + 11 + 2);
    EXPECT_EQ(text.substr(0, 2), "\t\t");
    // 14 characters: one blank, the 11 of "hello world" and CR LF.
    EXPECT_EQ(text.substr(2 + when.size(), 14), " hello world\r\n");
    // 55 characters from the end: two tabs, 51 equals signs and CR LF. The separator carries the
    // indent but no time.
    EXPECT_EQ(text.substr(text.size() - 55), "\t\t" + std::string(51, '=') + "\r\n");
    EXPECT_EQ(text.find("ignored"), std::string::npos);
}

TEST_F(EventLogTest, DebugLevelsDecideWhatIsWritten) {
    struct Case {
        int level;
        bool eventWritten;
        bool debugWritten;
    };
    // Event lines need level 0 or higher, debug lines level 1 or higher. A negative level switches
    // both off.
    for (Case c : {Case{-1, false, false}, Case{0, true, false}, Case{1, true, true}, Case{2, true, true}}) {
        // Each case gets its own file, so lines of an earlier case cannot satisfy a later check.
        // Adding 1 turns level -1 into the name level0.log.
        m_log->m_sLogFilePath = m_dir.file("level" + std::to_string(c.level + 1) + ".log");
        ASSERT_TRUE(m_log->mfn_b_StartLog());
        fn_v_SetDebugLevel(c.level);
        fn_v_LogEventMsg("%s", "event line");
        fn_v_LogDebugMsg("%s", "debug line");
        if (c.level < 0) {
            // With logging switched off the call still reports success, although the check below
            // finds nothing in the file. True therefore does not prove that a line was written.
            EXPECT_TRUE(m_log->mfn_b_LogMsg("raw"));
        }
        std::string text = Contents();
        EXPECT_EQ(text.find("event line") != std::string::npos, c.eventWritten) << c.level;
        EXPECT_EQ(text.find("debug line") != std::string::npos, c.debugWritten) << c.level;
        EXPECT_EQ(text.find("raw"), std::string::npos);
    }
}

TEST_F(EventLogTest, ErrorLineMacros) {
    // At the normal level a serious error carries no source place.
    fn_v_SetDebugLevel(0);
    // At level 0 the serious macro writes a short line and the error macro none; from level 1 both
    // give file, line, function and time stamp.
    KLOG_SERIOUS("disk full");
    KLOG_ERROR("not written at level 0");
    EXPECT_NE(Contents().find(" SERIOUS ERROR! disk full\r\n"), std::string::npos);
    EXPECT_EQ(Contents().find("EventLogTest.cpp("), std::string::npos);
    fn_v_SetDebugLevel(1);
    KLOG_SERIOUS("disk full");
    KLOG_ERROR(std::string("bad ") + "thing");
    KLOG_WARNING("out of order");
    KLOG_CHARSET("bad charset");
    std::string text = Contents();
    EXPECT_EQ(text.find("not written"), std::string::npos);
    // The macros expand inside this same function, so their signature is equal to the one taken
    // here. Moving the KLOG calls into a helper or lambda would break the comparison.
    const std::string sig = __PRETTY_FUNCTION__;
    // The time of the last change to this source file, hence the same text wherever the macros
    // stand in it.
    std::string stamp = __TIMESTAMP__;
    EXPECT_NE(text.find("EventLogTest.cpp(" ), std::string::npos);
    EXPECT_NE(text.find(") : SERIOUS ERROR! " + sig + " " + stamp + ": disk full\r\n"), std::string::npos);
    EXPECT_NE(text.find(") : ERROR! " + sig + " " + stamp + ": message: bad thing\r\n"), std::string::npos);
    EXPECT_NE(text.find(") : Warning! " + sig + " " + stamp + ": message: out of order\r\n"),
              std::string::npos);
    // The charset line differs from the others: it has no kind and no function, and no blank
    // before "message".
    EXPECT_NE(text.find(") : " + stamp + ":message: bad charset\r\n"), std::string::npos);
}

// The macro does two things in order, first the log line and then a CKException with the same
// text, so a caller that catches it need not log again.
TEST_F(EventLogTest, ThrowSeriousLogsThenThrows) {
    try {
        KTHROW_SERIOUS("end of file");
        FAIL();
    } catch (const CKException& e) {
        EXPECT_STREQ(e.what(), "end of file");
    }
    EXPECT_NE(Contents().find("SERIOUS ERROR!"), std::string::npos);
}

TEST_F(EventLogTest, FailureLinesAreWrittenFromLevelZeroAndTheFirstIsKept) {
    struct Case {
        int level;
        bool written;
    };
    // Failure lines appear from level 0 on, one level earlier than KLOG_ERROR, so they are seen at
    // the normal level too.
    for (Case c : {Case{-1, false}, Case{0, true}, Case{1, true}}) {
        SCOPED_TRACE(c.level);
        m_log->m_sLogFilePath = m_dir.file("failure" + std::to_string(c.level + 1) + ".log");
        ASSERT_TRUE(m_log->mfn_b_StartLog());
        // The first failure stays until it is cleared, so without this a case would only see the
        // text of the case before it.
        fn_v_ClearFirstFailure();
        fn_v_SetDebugLevel(c.level);
        fn_v_LogFailureMsg("Not found the website named %s", "Gamma");
        // A later failure is written like the first but does not replace it.
        fn_v_LogFailureMsg("%s", "a later failure");
        const std::string text = Contents();
        EXPECT_EQ(text.find(" Not found the website named Gamma\r\n") != std::string::npos, c.written);
        EXPECT_EQ(text.find(" a later failure\r\n") != std::string::npos, c.written);
        // Kept whatever the level: a batch run names it on its standard error.
        EXPECT_EQ(fn_s_GetFirstFailure(), "Not found the website named Gamma");
    }
}

TEST_F(EventLogTest, ReasonScopeTakesTheFirstSeriousOrFailureLineOfItsThread) {
    CFailureReasonScope outer;
    // Neither debug-level errors nor event lines set a reason; only serious errors, failure lines
    // and fn_v_NoteFailureReason do.
    KLOG_ERROR("a debug-level error is no reason");
    fn_v_LogEventMsg("%s", "nor is a milestone");
    // Joined before the check, so the empty reason below shows that scopes belong to one thread
    // and is not a matter of timing.
    std::thread([] { KLOG_SERIOUS("written on another thread"); }).join();
    EXPECT_EQ(outer.mfn_s_GetReason(), "");
    {
        CFailureReasonScope inner;
        KLOG_SERIOUS("failed in writing /out/Daily.html: No space left on device");
        fn_v_LogFailureMsg("%s", "second");
        fn_v_NoteFailureReason("a fallback");
        // The serious line came first and stays; the failure line and the noted fallback find a
        // reason already there.
        EXPECT_EQ(inner.mfn_s_GetReason(), "failed in writing /out/Daily.html: No space left on device");
    }
    // The line reached the outer scope as well and remains after the inner one has ended. It is
    // the outer scope's first reason, since nothing before it counted.
    EXPECT_EQ(outer.mfn_s_GetReason(), "failed in writing /out/Daily.html: No space left on device");
    // A reason that no line gave before is taken as it stands.
    CFailureReasonScope fresh;
    // fresh begins empty although outer, still alive, has a reason. Noting a text fills a scope
    // only while it has none.
    fn_v_NoteFailureReason("no log file could be read");
    EXPECT_EQ(fresh.mfn_s_GetReason(), "no log file could be read");
}

TEST_F(EventLogTest, PercentInMessageIsNotAFormat) {
    // The message must reach the formatter as an argument. Used as the format itself, %s and %n
    // would read arguments that do not exist, and %n would even write through one.
    KLOG_ERROR("100%s %n %d");
    EXPECT_NE(Contents().find("message: 100%s %n %d\r\n"), std::string::npos);
}

TEST_F(EventLogTest, LongMessagesAreBounded) {
    std::string big(10000, 'x');
    fn_v_LogEventMsg("%s", big.c_str());
    std::string text = Contents();
    // 10000 characters went in, but the whole line including the time stays under 4200 bytes, so
    // long messages lose their end.
    EXPECT_LT(text.size(), 4200u);
    // The limit belongs to the log line; fn_s_Format alone returns all 20000 characters.
    EXPECT_EQ(fn_s_Format("%s", std::string(20000, 'y').c_str()).size(), 20000u);
}

TEST_F(EventLogTest, LogPastTenMiBIsCutToItsLastTail) {
    // The file is replaced from outside, so the log is closed first and then started again on a
    // file that is already full.
    m_log->mfn_v_StopLog(false);
    // A file of exactly 10 MiB, whose last 128 KiB are recognisable.
    std::string body(static_cast<size_t>(CEventLogManager::kMaxLogSize), 'a');
    for (size_t i = body.size() - CEventLogManager::kKeepTail; i < body.size(); ++i) body[i] = 'b';
    fn_v_WriteWholeFile(m_log->m_sLogFilePath, body);
    ASSERT_TRUE(m_log->mfn_b_StartLog());
    fn_v_LogEventMsg("%s", "next line");
    std::string text = Contents();
    // The cut ran after the first piece of the line (one byte of indent or
    // date); the rest of the line continues in the shortened file.
    EXPECT_LT(text.size(), static_cast<size_t>(CEventLogManager::kKeepTail) + 200);
    EXPECT_EQ(text.find('a'), std::string::npos);
    EXPECT_NE(text.find("next line\r\n"), std::string::npos);
}

TEST_F(EventLogTest, StartInMissingFolderFailsAndLoggingDoesNotBlock) {
    m_log->m_sLogFilePath = m_dir.file("missing/dir/x.log");
    EXPECT_FALSE(m_log->mfn_b_StartLog());
    // Logs from another thread, because a lock left held by the failed start might not stop the
    // thread that owns it. In that case join would never return and the test would hang.
    std::thread other([] { fn_v_LogEventMsg("%s", "dropped"); });
    other.join();
    // Without an open file the call reports failure, unlike the case above where the level alone
    // switched logging off.
    EXPECT_FALSE(m_log->mfn_b_LogMsg("x"));
}

TEST(EventLogPathTest, LogFileIsNamedAfterTheProgram) {
    // The name is the last part of the program path with .log added, put into the data folder.
    EXPECT_EQ(CEventLogManager::mfn_s_GetLogFilePath("/opt/krvx/krvx64", "/data/Kurmo Rivex 4/"),
              "/data/Kurmo Rivex 4/krvx64.log");
    // A program path without a slash gives the bare file name, and the data folder is not put
    // before it.
    EXPECT_EQ(CEventLogManager::mfn_s_GetLogFilePath("krvxsrv64", "/data/"), "krvxsrv64.log");
}

TEST(EventLogPathTest, IndentScopeRestoresOnException) {
    fn_p_GetEventLogManager()->mfn_v_SetIndent("\t");
    try {
        CEventLogIndentScope scope;
        // The scope adds one tab to the indent it finds, so nested scopes indent further.
        EXPECT_EQ(fn_p_GetEventLogManager()->mfn_s_GetIndent(), "\t\t");
        // Leaves the block by an exception, so the indent can only come back through the
        // destructor of the scope.
        throw CKException("x");
    } catch (const CKException&) {
    }
    EXPECT_EQ(fn_p_GetEventLogManager()->mfn_s_GetIndent(), "\t");
}

}  // namespace
