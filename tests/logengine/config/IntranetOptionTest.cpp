// Copyright (c) Kurmo Rivex developers.
#include "config/IntranetOption.h"

#include <gtest/gtest.h>

#include "ConfigNodeText.h"
#include "foundation/ConfigNode.h"

namespace {

// One range in text form, used both for the records put in and for the pieces expected back. The
// pointers refer to string literals, so nothing is owned.
struct SRange {
    const char* m_pszDept;
    const char* m_pszStart;
    const char* m_pszEnd;
};

// Uses EXPECT_TRUE because ASSERT_TRUE cannot be used in a function that returns a value. A bad
// literal therefore fails the test, but the caller carries on with the address as it is.
CIPAddr fn_x_Addr(const char* text) {
    CIPAddr address;
    EXPECT_TRUE(fn_b_Ascii2Addr(text, address)) << text;
    return address;
}

// Sets only the department and the range; all other fields keep the defaults of CIPRecord, which
// the round trip test relies on for the country.
CIPRecord fn_x_Record(const SRange& range) {
    CIPRecord record;
    record.m_sDeptName = range.m_pszDept;
    record.m_xRange.m_xStart = fn_x_Addr(range.m_pszStart);
    record.m_xRange.m_xEnd = fn_x_Addr(range.m_pszEnd);
    return record;
}

struct SLookup {
    const char* m_pszAddress;
    const char* m_pszDept;  // NULL: no department
};

// The expected search array lists pieces that do not overlap, in ascending order, so one record
// can appear several times when others cut it up.
struct SSearchCase {
    const char* m_pszName;
    std::vector<SRange> m_vRecords;
    std::vector<SRange> m_vSearchArray;
    std::vector<SLookup> m_vLookups;
};

TEST(IntranetOptionTest, SearchArrayAndLookups) {
    // clang-format off
    const SSearchCase cases[] = {
        {"nested",
         {{"A", "10.0.0.1", "10.0.0.100"}, {"B", "10.0.0.10", "10.0.0.20"}},
         {{"A", "10.0.0.1", "10.0.0.9"}, {"B", "10.0.0.10", "10.0.0.20"}, {"A", "10.0.0.21", "10.0.0.100"}},
         {{"10.0.0.20", "B"}, {"10.0.0.21", "A"}, {"10.0.0.1", "A"}, {"10.0.0.101", nullptr}, {"9.255.255.255", nullptr}}},
        {"same start",
         {{"A", "10.0.0.1", "10.0.0.100"}, {"B", "10.0.0.1", "10.0.0.50"}},
         {{"B", "10.0.0.1", "10.0.0.50"}, {"A", "10.0.0.51", "10.0.0.100"}},
         {{"10.0.0.50", "B"}, {"10.0.0.51", "A"}}},
        {"equal ranges: the later wins",
         {{"A", "10.0.0.1", "10.0.0.100"}, {"B", "10.0.0.1", "10.0.0.100"}},
         {{"B", "10.0.0.1", "10.0.0.100"}},
         {{"10.0.0.7", "B"}}},
        {"three levels",
         {{"A", "10.0.0.1", "10.0.0.100"}, {"B", "10.0.0.10", "10.0.0.50"}, {"C", "10.0.0.20", "10.0.0.30"}},
         {{"A", "10.0.0.1", "10.0.0.9"}, {"B", "10.0.0.10", "10.0.0.19"}, {"C", "10.0.0.20", "10.0.0.30"},
          {"B", "10.0.0.31", "10.0.0.50"}, {"A", "10.0.0.51", "10.0.0.100"}},
         {{"10.0.0.25", "C"}, {"10.0.0.40", "B"}, {"10.0.0.60", "A"}, {"10.0.0.5", "A"}}},
        {"unsorted, with an adjacent sibling",
         {{"D", "10.0.2.0", "10.0.2.255"}, {"C", "10.0.1.128", "10.0.1.130"}, {"A", "10.0.0.0", "10.0.255.255"},
          {"B", "10.0.1.0", "10.0.1.255"}},
         {{"A", "10.0.0.0", "10.0.0.255"}, {"B", "10.0.1.0", "10.0.1.127"}, {"C", "10.0.1.128", "10.0.1.130"},
          {"B", "10.0.1.131", "10.0.1.255"}, {"D", "10.0.2.0", "10.0.2.255"}, {"A", "10.0.3.0", "10.0.255.255"}},
         {{"10.0.1.130", "C"}, {"10.0.1.131", "B"}, {"10.0.2.0", "D"}, {"10.0.3.0", "A"}, {"10.1.0.0", nullptr}}},
        {"partial overlap: the later takes the overlap",
         {{"A", "10.0.0.1", "10.0.0.50"}, {"B", "10.0.0.30", "10.0.0.100"}},
         {{"A", "10.0.0.1", "10.0.0.29"}, {"B", "10.0.0.30", "10.0.0.100"}},
         {{"10.0.0.29", "A"}, {"10.0.0.40", "B"}}},
        {"backwards range left out",
         {{"A", "10.0.0.9", "10.0.0.1"}},
         {},
         {{"10.0.0.5", nullptr}}},
        {"both families",
         {{"V6", "2001:db8:0:0:0:0:0:0", "2001:db8:0:0:0:0:0:ffff"}, {"V4", "10.0.0.1", "10.0.0.5"},
          {"In", "2001:db8:0:0:0:0:0:100", "2001:db8:0:0:0:0:0:1ff"}},
         {{"V4", "10.0.0.1", "10.0.0.5"}, {"V6", "2001:db8:0:0:0:0:0:0", "2001:db8:0:0:0:0:0:ff"},
          {"In", "2001:db8:0:0:0:0:0:100", "2001:db8:0:0:0:0:0:1ff"},
          {"V6", "2001:db8:0:0:0:0:0:200", "2001:db8:0:0:0:0:0:ffff"}},
         {{"2001:db8::10", "V6"}, {"2001:db8::180", "In"}, {"10.0.0.3", "V4"}, {"2001:db9::", nullptr},
          {"0:0:0:0:0:0:a00:3", nullptr}}},
    };
    // clang-format on
    for (const SSearchCase& c : cases) {
        SCOPED_TRACE(c.m_pszName);
        CIntranetOption option;
        for (const SRange& range : c.m_vRecords) option.m_vRecords.push_back(fn_x_Record(range));
        // Has to follow the filling of m_vRecords, since lookups work on the array built here and
        // not on the records.
        option.mfn_v_BuildSearchArray();
        std::vector<std::string> got, want;
        // Pieces are compared as text, so a failure prints readable ranges.
        for (const CIPRecord& piece : option.mfn_x_GetSearchArray())
            got.push_back(piece.m_sDeptName + " " + piece.m_xRange.m_xStart.mfn_s_GetAddrStr() + "-" +
                          piece.m_xRange.m_xEnd.mfn_s_GetAddrStr());
        // The table's addresses are copied unchanged, so they must be spelled as mfn_s_GetAddrStr
        // prints them: 2001:db8:0:0:0:0:0:ff, not 2001:db8::ff. The lookup addresses are parsed
        // first and may use the short form.
        for (const SRange& range : c.m_vSearchArray)
            want.push_back(std::string(range.m_pszDept) + " " + range.m_pszStart + "-" + range.m_pszEnd);
        EXPECT_EQ(got, want);
        for (const SLookup& lookup : c.m_vLookups) {
            const CIPRecord* found = option.mfn_p_FindIPRecord(fn_x_Addr(lookup.m_pszAddress));
            // The right side is a std::string, so this compares the characters and not two
            // pointers. A null on either side becomes "(none)", which lets a missing record be
            // compared like a name.
            EXPECT_EQ(found ? found->m_sDeptName.c_str() : "(none)",
                      std::string(lookup.m_pszDept ? lookup.m_pszDept : "(none)"))
                << lookup.m_pszAddress;
        }
    }
}

TEST(IntranetOptionTest, EmptySearchArrayFindsNothing) {
    CIntranetOption option;
    // The address looked up lies inside this range, so only the missing build step can explain a
    // null result.
    option.m_vRecords.push_back(fn_x_Record({"A", "10.0.0.1", "10.0.0.9"}));
    EXPECT_EQ(option.mfn_p_FindIPRecord(fn_x_Addr("10.0.0.5")), nullptr);  // not built yet
}

TEST(IntranetOptionTest, NodeRoundTripWithCommentBlock) {
    CIntranetOption option;
    // The country is not set here. The expected text below has country=225 under "# United
    // States", so it also pins the default.
    CIPRecord us = fn_x_Record({"Sales", "192.168.0.1", "192.168.0.255"});
    us.m_sDomain = "sales.example.com";
    us.m_sISP = "Example ISP";
    us.m_sState = "Ohio";
    us.m_sCity = "Dayton";
    CIPRecord none = fn_x_Record({"Lab", "2001:db8::1", "2001:db8::ff"});
    // With country 0 the writer puts no comment line with a country name above the value.
    none.m_iCountry = 0;
    option.m_vRecords = {us, none};
    const std::string text = fn_s_SaveNode("intranet", option);

    // Only the start of the comment block is pinned; the rest of the samples is checked by loading
    // them further down.
    const std::string head = "\t<intranet>\r\n\t# Intranet configuration\r\n\t# Examples:\r\n\t# <iprecord>\r\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    // An IPv4 address is written as dotted text without a type line. An IPv6 address gets type=1
    // and four hexadecimal words without leading zeros, each holding two 16-bit groups with the
    // second in the upper half: 2001:db8 becomes db82001, and the final 0:1 becomes 10000.
    const std::string records =
        "\t\t<iprecord>\r\n"
        "\t\t\t<iprange>\r\n"
        "\t\t\t\t<startip>\r\n\t\t\t\t\taddr=\"192.168.0.1\" \r\n\t\t\t\t</startip>\r\n"
        "\t\t\t\t<endip>\r\n\t\t\t\t\taddr=\"192.168.0.255\" \r\n\t\t\t\t</endip>\r\n"
        "\t\t\t</iprange>\r\n"
        "\t\t\tdeptname=\"Sales\" \r\n\t\t\tdomain=\"sales.example.com\" \r\n\t\t\tisp=\"Example ISP\" \r\n"
        "\t\t# United States\r\n"
        "\t\t\tcountry=225\r\n\t\t\tstate=\"Ohio\" \r\n\t\t\tcity=\"Dayton\" \r\n"
        "\t\t</iprecord>\r\n"
        "\t\t<iprecord>\r\n"
        "\t\t\t<iprange>\r\n"
        "\t\t\t\t<startip>\r\n\t\t\t\t\ttype=1\r\n\t\t\t\t\taddr=\"db82001 0 0 10000\" \r\n\t\t\t\t</startip>\r\n"
        "\t\t\t\t<endip>\r\n\t\t\t\t\ttype=1\r\n\t\t\t\t\taddr=\"db82001 0 0 ff0000\" \r\n\t\t\t\t</endip>\r\n"
        "\t\t\t</iprange>\r\n"
        "\t\t\tdeptname=\"Lab\" \r\n\t\t\tdomain=\"\" \r\n\t\t\tisp=\"\" \r\n"
        "\t\t\tcountry=0\r\n\t\t\tstate=\"\" \r\n\t\t\tcity=\"\" \r\n"
        "\t\t</iprecord>\r\n"
        "\t</intranet>\r\n";
    // Without this check a shorter text would make the subtraction below wrap around, and substr
    // would throw instead of reporting a plain failure.
    ASSERT_GE(text.size(), records.size());
    EXPECT_EQ(text.substr(text.size() - records.size()), records);

    // The samples in the comment block are not records.
    CIntranetOption loaded;
    ASSERT_TRUE(fn_b_LoadNode(text, "intranet", loaded));
    EXPECT_EQ(loaded, option);

    // Pasted into a file without the "# " prefixes, the samples load.
    std::string samples;
    // Walks line by line from the first commented sample to the first real record, which is told
    // apart by its two tabs.
    for (size_t at = text.find("\t# <iprecord>"); at < text.find("\t\t<iprecord>");) {
        // The 2 takes in the CR LF, so each copied line keeps its ending and the next one starts
        // at end.
        const size_t end = text.find("\r\n", at) + 2;
        // Drops the three characters tab, "#" and space. The line "\t# <iprecord>\r\n" has 15
        // characters, of which 12 are kept.
        samples += text.substr(at + 3, end - at - 3);
        at = end;
    }
    CIntranetOption pasted;
    ASSERT_TRUE(fn_b_LoadNode("<intranet>\r\n" + samples + "</intranet>\r\n", "intranet", pasted));
    // Also catches a comment block without samples: the loop then copies nothing and no records
    // are loaded.
    ASSERT_EQ(pasted.m_vRecords.size(), 2u);
    EXPECT_EQ(pasted.m_vRecords[0].m_iCountry, 225);
    EXPECT_EQ(pasted.m_vRecords[1].m_xRange.m_xEnd.mfn_s_GetAddrStr(), "10.1.255.255");
}

TEST(IntranetOptionTest, VersionRules) {
    // Both records lack the isp line, and the one with the higher start address comes first, so a
    // single text tests the missing field as well as the sorting.
    const std::string withoutISP =
        "<intranet>\n"
        "<iprecord>\n<iprange>\n<startip>\naddr=\"10.0.0.50\"\n</startip>\n<endip>\naddr=\"10.0.0.60\"\n</endip>\n"
        "</iprange>\ndeptname=\"Second\"\ndomain=\"\"\ncountry=1\nstate=\"\"\ncity=\"\"\n</iprecord>\n"
        "<iprecord>\n<iprange>\n<startip>\naddr=\"10.0.0.1\"\n</startip>\n<endip>\naddr=\"10.0.0.9\"\n</endip>\n"
        "</iprange>\ndeptname=\"First\"\ndomain=\"\"\ncountry=2\nstate=\"\"\ncity=\"\"\n</iprecord>\n"
        "</intranet>\n";
    {
        // At this version a record without isp still loads.
        CConfigVersionScope version(0x10009);
        CIntranetOption option;
        ASSERT_TRUE(fn_b_LoadNode(withoutISP, "intranet", option));
        ASSERT_EQ(option.m_vRecords.size(), 2u);
        EXPECT_EQ(option.m_vRecords[0].m_sDeptName, "First");  // old files are sorted by start
    }
    {
        // One version higher, the same text is refused because isp has become required.
        CConfigVersionScope version(0x1000A);
        CEventLogCapture log;
        CIntranetOption option;
        EXPECT_FALSE(fn_b_LoadNode(withoutISP, "intranet", option));
        // The failure is logged at both levels, by the record that could not be read and by the
        // option that holds it.
        EXPECT_NE(log.mfn_s_Text().find("CIPRecord::mfn_b_Load"), std::string::npos);
        EXPECT_NE(log.mfn_s_Text().find("CIntranetOption::mfn_b_Load"), std::string::npos);
    }
    {
        CConfigVersionScope version(0x34300);
        CIntranetOption option;
        std::string withISP = withoutISP;
        // The search text is 10 characters long, so the new line goes right after it. The
        // insertion adds 7, which means that a step of 20 lands 3 characters into the country
        // line. That is past the match just handled, which would otherwise be found again forever,
        // and well before the next record's domain.
        for (size_t at = 0; (at = withISP.find("domain=\"\"\n", at)) != std::string::npos; at += 20)
            withISP.insert(at + 10, "isp=\"\"\n");
        ASSERT_TRUE(fn_b_LoadNode(withISP, "intranet", option));
        ASSERT_EQ(option.m_vRecords.size(), 2u);
        EXPECT_EQ(option.m_vRecords[0].m_sDeptName, "Second");  // stored order kept
    }
}

}  // namespace
