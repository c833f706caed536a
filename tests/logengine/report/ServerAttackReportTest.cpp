// Copyright (c) Kurmo Rivex developers.
#include "TopGridFixture.h"
#include "config/IPInfo.h"
#include "foundation/IPAddr.h"
#include "foundation/Progress.h"

namespace {

using Row = std::vector<std::string>;

// These tests check the report of the most recent server attacks: which attacks it lists, in what
// order, and how the attacker, country and type cells are made. SetUp supplies all the lookups a
// row needs: two attack types, a small address file with country names, and one intranet
// department. Tests add attacks with mfn_v_AddAttack, run the report with mfn_s_Report and compare
// grid rows. TearDown unloads the address table again.
class ServerAttackReportTest : public CTopGridFixture {
protected:
    void SetUp() override {
        CTopGridFixture::SetUp();
        CLogDataManager& root = *fn_p_GetLogDataManager();
        CAgentList& types = root.m_xOption.m_vAgentList[AGENT_SERVERATTACK];
        types.clear();
        types.resize(2);
        types[0].m_iID = 7;
        types[0].m_sName = "Code Red";
        types[1].m_iID = 9;
        types[1].m_sName = "Nimda";

        // 1.0.0.0 on: the United States, network "example-net"; 9.0.0.0 on:
        // China without a network name.
        const std::string path = m_dir.file("ip.dat");
        ASSERT_TRUE(fn_b_WriteIPInfoFile(path, {{0x01000000, 0x08FFFFFF, 0, -1, 0}, {0x09000000, 0x09FFFFFF, 1, -1, -1}},
                                         {{225, -1, -1}, {44, -1, -1}}, {"example-net"}));
        CSilentProgressCallbackData progress;
        ASSERT_TRUE(root.m_xIPInfo.mfn_b_Load(path.c_str(), progress));
        root.m_mapCountryName = {{0, "Unknown"}, {44, "China"}, {225, "United States"}};

        CIPRecord sales;
        ASSERT_TRUE(fn_b_Ascii2Addr("10.0.0.0", sales.m_xRange.m_xStart));
        ASSERT_TRUE(fn_b_Ascii2Addr("10.0.0.255", sales.m_xRange.m_xEnd));
        sales.m_sDeptName = "Sales";
        sales.m_sDomain = "sales.example.com";
        root.m_xOption.m_xIntranetOption.m_vRecords = {sales};
        // The search array is built from the records, so this call has to follow their assignment.
        root.m_xOption.m_xIntranetOption.mfn_v_BuildSearchArray();
    }
    void TearDown() override {
        // Undone in reverse order: first what this class loaded, then the base fixture.
        fn_p_GetLogDataManager()->m_xIPInfo.mfn_v_Clear();
        CTopGridFixture::TearDown();
    }
    // Appends at the end, so the order of calls is the stored order. The last time is 30 seconds
    // after the first; the Time column is expected to show the first.
    void mfn_v_AddAttack(const std::string& host, int64_t time, int32_t type) {
        CServerAttackItem item;
        item.hostText = host;
        item.firstTime = time;
        item.lastTime = time + 30;
        item.attackId = type;
        m_data.serverAttacks.push_back(item);
    }
    std::string mfn_s_Report(int32_t items) {
        CReportOption node = fn_x_Node(156, SORTFIELD_HITS, items);
        return mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
            return generator.mfn_b_GenerateMostRecentServerAttackStaticReport(node, page);
        });
    }
    static std::string fn_s_Time(int64_t time) { return fn_s_FormatDateTime(CKTime(time)); }

    static constexpr int64_t kStart = 1700000000;
};

TEST_F(ServerAttackReportTest, ShowsTheNewestAttacksInStoredOrder) {
    // Fifty attacks one minute apart. With a limit of 20 the rows are numbers 31 to 50, and the
    // oldest of these stays on top because the stored order is not reversed.
    for (int32_t i = 1; i <= 50; ++i) mfn_v_AddAttack("9.0.0." + std::to_string(i), kStart + i * 60, 7);

    mfn_s_Report(20);

    EXPECT_EQ(mfn_v_Headings(), (Row{"Type", "Attacker", "Country/Region", "Time"}));
    ASSERT_EQ(mfn_i_RowCount(), 20u);
    EXPECT_EQ(mfn_v_Row(0), (Row{"Code Red", "9.0.0.31", "China", fn_s_Time(kStart + 31 * 60)}));
    EXPECT_EQ(mfn_v_Row(19), (Row{"Code Red", "9.0.0.50", "China", fn_s_Time(kStart + 50 * 60)}));
    // The last row is still an attack, not a total.
    EXPECT_EQ(mfn_x_Grid().mfn_x_GetRows()[19].m_eType, GRIDROW_DATA);
}

TEST_F(ServerAttackReportTest, AttackerCellCarriesDepartmentOrNetworkName) {
    // The time cell is left empty in row and filled in by the loop; errors is the number of log
    // lines the case should add.
    struct Case {
        std::string host;
        int32_t type;
        Row row;
        size_t errors;
    };
    const Case cases[] = {
        {"10.0.0.5", 9, {"Nimda", "10.0.0.5<br />\n&nbsp;sales.example.com (Sales)", "Unknown", ""}, 0},
        {"1.2.3.4", 7, {"Code Red", "1.2.3.4<br />\n&nbsp;example-net", "United States", ""}, 0},
        {"9.1.1.1", 7, {"Code Red", "9.1.1.1", "China", ""}, 0},
        // A host name keeps its row without a country.
        {"evil<host>.example", 7, {"Code Red", "evil&lt;host&gt;.example", "", ""}, 0},
        // A type no longer configured: empty type cell and an error line.
        {"1.2.3.4", 99, {"", "1.2.3.4<br />\n&nbsp;example-net", "United States", ""}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // The cases share one fixture, so the attack of the previous case has to go first.
        m_data.serverAttacks.clear();
        mfn_v_AddAttack(c.host, kStart, c.type);
        // The log keeps growing over the cases, so only the difference counts.
        const size_t before = m_log.mfn_i_Count("ReportServerAttack.cpp(");
        const std::string page = mfn_s_Report(20);
        EXPECT_EQ(m_log.mfn_i_Count("ReportServerAttack.cpp("), before + c.errors);
        ASSERT_EQ(mfn_i_RowCount(), 1u);
        Row expected = c.row;
        expected[3] = fn_s_Time(kStart);
        EXPECT_EQ(mfn_v_Row(0), expected);
        // The raw host name must not reach the page as markup, in this or another cell.
        EXPECT_EQ(page.find("<host>"), std::string::npos);
    }
}

TEST_F(ServerAttackReportTest, NoAttacksWriteTheHeadingRowOnly) {
    const std::string page = mfn_s_Report(20);
    EXPECT_EQ(mfn_i_RowCount(), 0u);
    EXPECT_NE(page.find("Attacker"), std::string::npos);
    size_t rows = 0;
    // Counts the table rows in the page. Searching on from at + 1 keeps the loop from finding the
    // same tag again.
    for (size_t at = page.find("<tr"); at != std::string::npos; at = page.find("<tr", at + 1)) ++rows;
    EXPECT_EQ(rows, 1u);
}

}  // namespace
