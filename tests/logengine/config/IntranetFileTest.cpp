// Copyright (c) Kurmo Rivex developers.
//
// Intranet files (".icml"): round trip, atomic writes that report their
// failures, and damaged or foreign files refused.
#include "config/IntranetFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace {

// Builds a full record, so a round trip has a value to lose in each text field and in the country.
CIPRecord fn_x_Record(const char* dept, const char* start, const char* end, int32_t country) {
    CIPRecord record;
    record.m_sDeptName = dept;
    fn_b_Ascii2Addr(start, record.m_xRange.m_xStart);
    fn_b_Ascii2Addr(end, record.m_xRange.m_xEnd);
    record.m_sDomain = "example.org";
    // The outer spaces are deliberate: the records are compared for equality after loading, so a
    // reader or writer that trims values fails the round trip.
    record.m_sISP = " ISP ";
    record.m_iCountry = country;
    record.m_sState = "Alaska";
    record.m_sCity = "Town";
    return record;
}

kvector<CIPRecord> fn_v_Records() {
    // Out of order, an end below its start, and an IPv6 range.
    return {fn_x_Record("Sales", "10.0.2.0", "10.0.2.255", 225), fn_x_Record("Lab", "10.0.1.9", "10.0.1.1", 1),
            fn_x_Record("Net6", "2001:db8::1", "2001:db8::ff", 44)};
}

}  // namespace

TEST(IntranetFileTest, ExportThenImportGivesTheSameRecords) {
    CTempDir dir;
    const std::string path = dir.file("depts.icml");
    ASSERT_TRUE(fn_b_SaveIntranetFile(path, fn_v_Records()));
    const std::string text = fn_s_ReadWholeFile(path);
    // The file starts its root node without indentation and ends the line with CR LF.
    EXPECT_NE(text.find("<intranet>\r\n"), std::string::npos);
    kvector<CIPRecord> read;
    ASSERT_TRUE(fn_b_LoadIntranetFile(path, read));
    // Order counts in this comparison: "Sales" must stay ahead of "Lab" although its addresses are
    // higher, and the range of "Lab" must come back with its end still below its start.
    EXPECT_EQ(read, fn_v_Records());
}

TEST(IntranetFileTest, WriteFailuresAreReportedAndKeepTheOldFile) {
    CTempDir dir;
    CEventLogCapture log;
    // None of the parent folders exist, so the file cannot be created.
    const std::string missing = dir.file("no/such/folder/depts.icml");
    EXPECT_FALSE(fn_b_SaveIntranetFile(missing, fn_v_Records()));
    EXPECT_GE(log.mfn_i_Count("Failed in exporting the intranet configuration to " + missing), 1u);
    const std::string folder = dir.file("taken.icml");
    // A folder already holds the target name, so the finished text cannot take its place.
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    EXPECT_FALSE(fn_b_SaveIntranetFile(folder, fn_v_Records()));
    size_t entries = 0;
    // Counts what both failed saves left in the directory. The single entry allowed is the folder
    // "taken.icml"; a leftover temporary file or a newly created "no" folder would raise the count
    // to 2.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) entries += entry.exists() ? 1 : 0;
    EXPECT_EQ(entries, 1u);  // no temporary file left
}

TEST(IntranetFileTest, DamagedOrForeignFilesAreRefused) {
    CTempDir dir;
    struct SCase {
        const char* name;
        std::string text;
    };
    std::string deep = "<intranet>\r\n";
    // Each tag opens inside the one before and none is closed, which gives 1200 levels below the
    // root.
    for (int i = 0; i < 1200; ++i) deep += "<iprecord>\r\n";
    std::string many = "<intranet>\r\n";
    // The "<=" makes one record more than the limit.
    for (size_t i = 0; i <= kMaxIntranetFileRecords; ++i) many += "<iprecord>\r\n</iprecord>\r\n";
    many += "</intranet>\r\n";
    const SCase cases[] = {
        {"NoIntranetNode", "<hitsfilter>\r\n</hitsfilter>\r\n"},
        {"RecordWithoutRange", "<intranet>\r\n<iprecord>\r\ndeptname=a\r\n</iprecord>\r\n</intranet>\r\n"},
        {"BrokenSyntax", "<intranet>\r\n<iprecord>\r\ndeptname a\r\n</iprecord>\r\n</intranet>\r\n"},
        {"NestedTooDeep", deep},
        {"TooManyRecords", many},
        {"TooLarge", std::string(kMaxIntranetFileSize + 1, '#')},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(std::string(c.name) + ".icml");
        fn_v_WriteWholeFile(path, c.text);
        // The output starts filled, because a refused load must leave the caller's records as they
        // were. With an empty vector, a loader that clears it before failing would go unnoticed.
        kvector<CIPRecord> records = fn_v_Records();
        EXPECT_FALSE(fn_b_LoadIntranetFile(path, records));
        EXPECT_EQ(records, fn_v_Records());
    }
}
