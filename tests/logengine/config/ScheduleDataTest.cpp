// Copyright (c) Kurmo Rivex developers.
#include "config/ScheduleData.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "foundation/KTime.h"
#include "foundation/PasswordCipher.h"

namespace {

// Checks that a schedule survives being saved and loaded, that its next run times are right, and
// that processes changing the file at once lose nothing. Times are built from calendar dates
// through CKTime and compared as seconds. One sample schedule serves twice: as full content for
// the round trip, and as old content that a load must clear away. The last test goes through the
// update function, which loads, changes and saves the file as one step under a lock.
int64_t fn_i64_At(int year, int month, int day, int hour = 0, int minute = 0) {
    return CKTime(year, month, day, hour, minute, 0).GetTime();
}

CScheduleData fn_x_SampleSchedule() {
    CScheduleData data;
    CScheduleItem nightly;
    nightly.m_iID = 17;
    // The quotes, angle brackets and backslashes in these strings also have a meaning in the file
    // format, so they come back only if they are escaped.
    nightly.m_sName = "Nightly \"all\" <sites> #1";
    nightly.m_i64StartTime = fn_i64_At(2024, 1, 31, 2, 30);
    nightly.m_i64NextRunTime = fn_i64_At(2024, 2, 29, 2, 30);
    nightly.m_iSpan = 3;
    nightly.m_iSpanUnit = CScheduleItem::kMonths;
    nightly.m_iPriority = CScheduleItem::kHigh;
    nightly.m_iDelayBetweenProfiles = 60;
    // The order is the site flag, the site id and the profile id.
    nightly.m_vAnalyseItems = {{true, 4, 0}, {false, 4, 9}};
    // The order is program, folder and parameters. The parameters end in a backslash, which
    // without escaping would swallow the closing quote in the file.
    nightly.m_vPreProcessingCommands = {{"/usr/bin/rsync", "", "-a \"src dir\" dst\\"}};
    nightly.m_vPostProcessingCommands = {{"/bin/true", "/tmp", ""}, {"/bin/false", "", "x"}};
    CScheduleItem hourly;
    hourly.m_iID = 18;
    hourly.m_sName = "hourly";
    hourly.m_bAnalyseAll = true;
    hourly.m_iSpanUnit = CScheduleItem::kHours;
    data.m_vItems = {nightly, hourly};
    data.m_option.m_iMode = 1;
    // The user name is also the key for the password below, so the two have to be stored and
    // loaded together.
    data.m_option.m_sUser = "EXAMPLE\\svc";
    data.m_option.m_sPassword = "pa ss\"word";
    data.m_bDebugMode = true;
    return data;
}

TEST(ScheduleDataTest, FileRoundTrip) {
    CTempDir dir;
    const std::string path = dir.file("schedule.ml");
    const CScheduleData data = fn_x_SampleSchedule();
    ASSERT_TRUE(fn_b_SaveScheduleData(path, data));

    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits. What remains must be read and write for the owner and
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = fn_s_ReadWholeFile(path);
    // Searches only for the part before the quote. The whole password would be written with an
    // escaped quote, so a search for it could miss plain text.
    EXPECT_EQ(text.find("pa ss"), std::string::npos);
    EXPECT_NE(text.find("password=\"" + fn_s_EncryptPassword("pa ss\"word", "EXAMPLE\\svc") + "\""),
              std::string::npos);

    CScheduleData loaded;
    ASSERT_TRUE(fn_b_LoadScheduleData(path, loaded));
    EXPECT_EQ(loaded, data);
}

TEST(ScheduleDataTest, NodeShape) {
    CScheduleData data;
    CScheduleItem item;
    item.m_iID = 5;
    item.m_sName = "a";
    // Above 2147483647, the largest signed 32-bit number.
    item.m_i64StartTime = 4102444800;  // past 32 bits: stored in full
    item.m_vAnalyseItems = {{false, 2, 3}};
    item.m_vPreProcessingCommands = {{"/bin/x", "", "-v"}};
    data.m_vItems = {item};
    data.m_option.m_sPassword = "plain";  // no user: stored as typed
    const std::string text = fn_s_SaveConfigText([&](CConfigNode& root) { data.mfn_b_Save(&root); });
    // Compares the whole text, so the order of keys and nodes is fixed too. An item without
    // post-processing commands writes no node for them, while an empty folder is still written as
    // a key.
    EXPECT_EQ(text,
              "\t<scheduleitem>\r\n"
              "\t\tsysid=5\r\n\t\tname=\"a\" \r\n\t\tstarttime=4102444800\r\n\t\tnextruntime=0\r\n"
              "\t\tspan=1\r\n\t\tspanunit=2\r\n\t\tpriority=0\r\n\t\tanalyseall=0\r\n"
              "\t\tdelaybetweenprofiles=0\r\n"
              "\t\t<analyseitem>\r\n\t\t\tissite=0\r\n\t\t\tsiteid=2\r\n\t\t\tprofileid=3\r\n\t\t</analyseitem>\r\n"
              "\t\t<preprocessingcommand>\r\n\t\t\tapp=\"/bin/x\" \r\n\t\t\tfolder=\"\" \r\n\t\t\tparam=\"-v\" \r\n"
              "\t\t</preprocessingcommand>\r\n"
              "\t</scheduleitem>\r\n"
              "\t<option>\r\n\t\tmode=0\r\n\t\tuser=\"\" \r\n\t\tpassword=\"plain\" \r\n\t</option>\r\n"
              "\tdebugmode=0\r\n");
}

TEST(ScheduleDataTest, LoadRequiresTheKeysAndOption) {
    const std::string option = "<option>\nmode=1\nuser=\"u\"\npassword=\"\"\n</option>\n";
    // Lacks "delaybetweenprofiles" on purpose. The cases append it where the item should load and
    // leave it out where the load should fail.
    const std::string item = "sysid=3\nname=\"n\"\nstarttime=10\nnextruntime=20\nspan=1\nspanunit=2\n"
                             "priority=0\nanalyseall=0\n";
    struct Case {
        std::string text;
        bool ok;
        size_t items;
        bool debug;
    };
    // One bad item is enough to refuse the file: in the fifth case the option and the debug flag
    // are fine, yet nothing of them may be kept.
    const Case cases[] = {
        {option, true, 0, false},  // no "debugmode": off
        {option + "debugmode=1\n", true, 0, true},
        {"<scheduleitem>\n" + item + "delaybetweenprofiles=0\n</scheduleitem>\n" + option, true, 1, false},
        {"debugmode=1\n", false, 0, false},  // no "option"
        {"<scheduleitem>\n" + item + "</scheduleitem>\n" + option + "debugmode=1\n", false, 0, false},
        {"<option>\nmode=1\nuser=\"u\"\n</option>\n", false, 0, false},
        {"<scheduleitem>\n" + item + "delaybetweenprofiles=0\n<analyseitem>\nissite=1\n</analyseitem>\n"
         "</scheduleitem>\n" + option,
         false, 0, false},
        {"<scheduleitem>\nsysid=3\nname=\"n\"\nstarttime=x\n</scheduleitem>\n" + option, false, 0, false},
    };
    CTempDir dir;
    for (const Case& c : cases) {
        fn_v_WriteWholeFile(dir.file("schedule.ml"), c.text);
        // Starts with two items and debug mode on, so the zeros expected after a refused load show
        // that old content is cleared and not merely left unset.
        CScheduleData data = fn_x_SampleSchedule();
        EXPECT_EQ(fn_b_LoadScheduleData(dir.file("schedule.ml"), data), c.ok) << c.text;
        EXPECT_EQ(data.m_vItems.size(), c.items) << c.text;
        EXPECT_EQ(data.m_bDebugMode, c.debug) << c.text;
        EXPECT_EQ(data.m_option.m_iMode, c.ok ? 1 : 0) << c.text;
    }
}

TEST(ScheduleDataTest, NextRunTime) {
    // The next run is the first time at or after now that lies a whole number of steps from the
    // start. Units 0 to 4 are minutes, hours, days, weeks and months, and the unknown unit 7
    // counts as days. With a start 31 minutes ago and a span of 15, the steps fall at -31, -16, -1
    // and +14 minutes, so the result is the start plus 45 minutes.
    struct Case {
        int32_t unit;
        int32_t span;
        int64_t start;
        int64_t now;
        int64_t next;
    };
    // Noon, a whole minute, so the last row, which counts minutes from 0, lands exactly on now.
    const int64_t now = fn_i64_At(2024, 4, 15, 12);
    // The result when the next step lies beyond the dates that can be handled, as with a span of
    // ten million months.
    const int64_t kNever = INT64_MAX;
    // clang-format off
    const Case cases[] = {
        {0, 15, now - 31 * 60,               now, now - 31 * 60 + 45 * 60},
        {1, 2,  now - 5 * 3600,              now, now + 3600},
        {2, 1,  fn_i64_At(2024, 3, 1, 10),   fn_i64_At(2024, 3, 5, 9), fn_i64_At(2024, 3, 5, 10)},
        {3, 2,  fn_i64_At(2024, 1, 1, 8),    fn_i64_At(2024, 1, 20),   fn_i64_At(2024, 1, 29, 8)},
        {7, 1,  fn_i64_At(2024, 3, 1, 10),   fn_i64_At(2024, 3, 5, 9), fn_i64_At(2024, 3, 5, 10)},
        {2, 1,  fn_i64_At(2024, 3, 1),       fn_i64_At(2024, 3, 4),    fn_i64_At(2024, 3, 4)},   // exactly due
        {1, 1,  now,                         now, now},                                            // start = now
        {1, 1,  now + 60,                    now, now + 60},                                       // future start
        {1, 0,  now - 7200,                  now, now - 7200},                                     // no repeat
        {4, -2, now - 7200,                  now, now - 7200},
        {4, 1,  fn_i64_At(2024, 1, 31, 12),  fn_i64_At(2024, 2, 10),   fn_i64_At(2024, 2, 29, 12)},
        {4, 1,  fn_i64_At(2023, 1, 31, 12),  fn_i64_At(2023, 2, 10),   fn_i64_At(2023, 2, 28, 12)},
        {4, 1,  fn_i64_At(2024, 1, 31, 12),  fn_i64_At(2024, 3, 15),   fn_i64_At(2024, 3, 31, 12)},
        {4, 3,  fn_i64_At(2024, 1, 31, 12),  now,                      fn_i64_At(2024, 4, 30, 12)},
        {4, 3,  fn_i64_At(2024, 1, 31, 12),  fn_i64_At(2024, 5, 1),    fn_i64_At(2024, 7, 31, 12)},
        {4, 1,  fn_i64_At(2024, 1, 15, 10),  fn_i64_At(2024, 3, 15, 11), fn_i64_At(2024, 4, 15, 10)},
        {4, 1,  fn_i64_At(2023, 11, 30, 1),  fn_i64_At(2023, 12, 31),  fn_i64_At(2024, 1, 30, 1)},
        {4, 12, fn_i64_At(2024, 2, 29),      fn_i64_At(2024, 3, 1),    fn_i64_At(2025, 2, 28)},
        {4, 10000000, fn_i64_At(2024, 1, 1), fn_i64_At(2024, 2, 1),    kNever},
        {0, 1,  0,                           now, now},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Month steps are counted from the start date and cut to the length of the target month.
        // From January 31 they give February 29 and then March 31, not March 29. A span of 0 or
        // less means no repeat, and the start is returned even if it has passed.
        CScheduleItem item;
        item.m_iSpanUnit = c.unit;
        item.m_iSpan = c.span;
        item.m_i64StartTime = c.start;
        // A value that no row expects, so a refresh that writes nothing is noticed.
        item.m_i64NextRunTime = 1;
        item.mfn_v_RefreshNextRunTime(c.now);
        EXPECT_EQ(item.m_i64NextRunTime, c.next) << "unit " << c.unit << " span " << c.span << " start " << c.start;
    }
}

TEST(ScheduleDataTest, RefreshLogsTheItemName) {
    CEventLogCapture log;
    CScheduleItem item;
    item.m_sName = "weekly";
    // No time is passed here, so the test looks at the log line and not at the time worked out.
    item.mfn_v_RefreshNextRunTime();
    EXPECT_EQ(log.mfn_i_Count("Refresh schedule item weekly next run time"), 1u);
}

// Two processes change the file at once, each adding its own items; every
// addition survives.
TEST(ScheduleDataTest, WritersUnderTheLockLoseNothing) {
    CTempDir dir;
    const std::string path = dir.file("schedule.ml");
    constexpr int kWriters = 2;
    constexpr int kAdds = 25;
    pid_t children[kWriters];
    for (int w = 0; w < kWriters; ++w) {
        // The file does not exist yet, so the first update of either process also has to cope with
        // a missing file.
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
            bool ok = true;
            for (int i = 0; i < kAdds; ++i) {
                // Starts empty each round. The items already stored reach the callback only
                // through the load inside the update, and that load must happen under the same
                // lock as the save, or one process would write over the other's item.
                CScheduleData data;
                // After a first failure the remaining rounds are skipped and the child reports it
                // through its exit code.
                ok = ok && fn_b_UpdateScheduleData(path, data, [&](CScheduleData& d) {
                    CScheduleItem item;
                    // Gives 1000 to 1024 for the first process and 2000 to 2024 for the second, so
                    // the ids never clash and a lost item can be told by its number.
                    item.m_iID = (w + 1) * 1000 + i;
                    d.m_vItems.push_back(item);
                    return true;
                });
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        // Both processes must have ended before the file is read, or the count could be taken too
        // early.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The exit code has a meaning only after a normal exit, so a child ended by a signal fails
        // the first half.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    CScheduleData data;
    ASSERT_TRUE(fn_b_LoadScheduleData(path, data));
    // The count of 50 together with the search for each id rules out both lost and doubled items.
    ASSERT_EQ(data.m_vItems.size(), static_cast<size_t>(kWriters * kAdds));
    for (int w = 0; w < kWriters; ++w)
        for (int i = 0; i < kAdds; ++i) EXPECT_NE(data.mfn_p_FindItem((w + 1) * 1000 + i), nullptr);

    // A change that declines leaves the file as it was.
    const std::string before = fn_s_ReadWholeFile(path);
    // The callback empties the list before it declines, so a save in spite of the false result
    // would show in the file.
    EXPECT_FALSE(fn_b_UpdateScheduleData(path, data, [](CScheduleData& d) {
        d.m_vItems.clear();
        return false;
    }));
    EXPECT_EQ(fn_s_ReadWholeFile(path), before);
}

}  // namespace
