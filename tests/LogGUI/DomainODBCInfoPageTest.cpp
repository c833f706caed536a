// Copyright (c) Kurmo Rivex developers.
//
// The ODBC page, its data-source chooser and the field-mapping dialogs over
// the SQLite ODBC driver on the offscreen platform. Screenshots go to the
// build folder's "screenshots/".
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include "GuiTestSupport.h"
#include "ModalDriver.h"
#include "ODBCTestSource.h"
#include "dialogs/DomainODBCInfoPage.h"

using namespace odbctest;

namespace {

// The IIS logging table; with brackets the column names are the IIS
// sources themselves.
std::string fn_s_IISTable(const std::string& table, bool brackets) {
    const char* names[] = {"ClientHost", "username",  "LogTime",       "service",     "machine",
                           "serverip",   "operation", "target",        "parameters",  "bytessent",
                           "bytesrecvd", "processingtime", "servicestatus", "win32status"};
    std::string sql = "CREATE TABLE " + table + " (";
    // The double quotes are SQL quoting, so the brackets inside them belong to the column name:
    // ClientHost becomes "[ClientHost]" text or "ClientHost" text.
    for (const char* name : names) sql += std::string(brackets ? "\"[" : "\"") + name + (brackets ? "]\" text, " : "\" text, ");
    // Cuts the ", " left after the last column.
    sql.resize(sql.size() - 2);
    return sql + ");\n";
}

class DomainODBCInfoPageTest : public ::testing::Test {
protected:
    // The tables must exist before the page is used. The view is there to show that browsing
    // leaves views out, and "web log" supplies names with a blank in them.
    void SetUp() override {
        m_xSource.mfn_v_Exec(fn_s_IISTable("iislog", true) + fn_s_IISTable("plain", false) +
                             "CREATE TABLE \"web log\" (\"bytes sent\" int, host text);\n"
                             "CREATE VIEW recent AS SELECT * FROM plain;\n");
        // Stands in for the chooser dialog: the name goes back through the reference, and true
        // means that a source was chosen.
        m_xPage.m_fnChooseDataSource = [](std::string& name) {
            name = "weblogs";
            return true;
        };
        m_xPage.show();
        QApplication::processEvents();
    }
    // Opens Advanced on table; the dialog goes to inspect, then is
    // answered with result.
    void Advanced(const std::string& table, int result, const std::function<void(CODBCAdvancedOptionDlg&)>& inspect) {
        m_xPage.m_pDataSource->setText(QStringLiteral("weblogs"));
        m_xPage.m_pTable->setEditText(QString::fromStdString(table));
        // Runs in place of the modal dialog while OnAdvancedOption is working. The list has to be
        // filled before inspect looks at it, and the list is read back only for OK, so a Cancel
        // drops whatever inspect changed.
        m_xPage.m_fnRunAdvanced = [&](CODBCAdvancedOptionDlg& dialog) {
            dialog.mfn_v_FillList();
            inspect(dialog);
            if (result == CKurmoPropertySheet::IDOK) dialog.mfn_v_UpdateDataFromList();
            return result;
        };
        m_xPage.OnAdvancedOption();
    }

    // Members are destroyed in reverse order, so the page goes first, then the data source, then
    // the home folder.
    CGuiTestHome m_xHome;
    CTestDataSource m_xSource;
    CDomainODBCInfoPage m_xPage;
};

// A name of blanks counts as empty, and each refusal shows just its own message. With both names
// given, the surrounding blanks are trimmed: " weblogs " is stored as "weblogs".
TEST_F(DomainODBCInfoPageTest, EmptyNamesAreRefused) {
    struct SCase {
        const char* dsn;
        const char* table;
        const char* message;
    };
    const SCase cases[] = {
        {"  ", "iislog", "Please input ODBC data source name"},
        {"weblogs", " ", "Please input table name."},
        {" weblogs ", " iislog ", nullptr},
    };
    for (const SCase& c : cases) {
        m_xPage.m_pDataSource->setText(QString::fromLatin1(c.dsn));
        m_xPage.m_pTable->setEditText(QString::fromLatin1(c.table));
        // Has to be in place before UpdateData, which may show a message box.
        CMessageBoxAnswer answer;
        EXPECT_EQ(m_xPage.UpdateData(true), c.message == nullptr) << c.dsn;
        if (c.message) {
            EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{c.message});
        } else {
            EXPECT_EQ(m_xPage.m_odbcInfo.m_sConnectName, "weblogs");
            EXPECT_EQ(m_xPage.m_odbcInfo.m_sTableName, "iislog");
        }
    }
}

// The view "recent" is missing from the sorted list, and the text "old", which is no table of the
// source, gives way to the first table.
TEST_F(DomainODBCInfoPageTest, BrowsingListsOnlyPlainTablesSorted) {
    m_xPage.m_pTable->setEditText(QStringLiteral("old"));
    m_xPage.OnBrowseOdbc();
    EXPECT_EQ(m_xPage.m_pDataSource->text(), QStringLiteral("weblogs"));
    QStringList tables;
    for (int i = 0; i < m_xPage.m_pTable->count(); ++i) tables << m_xPage.m_pTable->itemText(i);
    EXPECT_EQ(tables, (QStringList{"iislog", "plain", "web log"}));
    EXPECT_EQ(m_xPage.m_pTable->currentText(), QStringLiteral("iislog"));

    // An unknown source changes nothing but says so.
    m_xPage.m_fnChooseDataSource = [](std::string& name) {
        name = "nosuchsource";
        return true;
    };
    CMessageBoxAnswer answer;
    m_xPage.OnBrowseOdbc();
    EXPECT_EQ(m_xPage.m_pTable->count(), 3);
    EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{"Failed in connecting to ODBC data source : nosuchsource."});
}

// The default mapping needs the bracketed names as columns. "plain" has the same 14 names without
// brackets and gets no defaults, while a table name given in brackets is found as well.
TEST_F(DomainODBCInfoPageTest, DefaultsOnlyForATableWithAllIISSources) {
    struct SCase {
        const char* table;
        bool defaults;
    };
    const SCase cases[] = {{"iislog", true}, {"[iislog]", true}, {"plain", false}};
    for (const SCase& c : cases) {
        // Each case starts from an empty mapping; otherwise the defaults stored by one case would
        // show up in the next.
        m_xPage.m_odbcInfo.m_vsFieldMapping.clear();
        Advanced(c.table, CKurmoPropertySheet::IDOK, [&](CODBCAdvancedOptionDlg& dialog) {
            EXPECT_EQ(dialog.m_pList->topLevelItemCount(), 22);
            EXPECT_EQ(dialog.m_pList->topLevelItem(0)->text(0), QStringLiteral("Client IP Address"));
            EXPECT_EQ(dialog.m_vColumns.size(), 14u) << c.table;
        });
        // The list shows 22 rows but OK stores 33 entries, so a row number is not an index into
        // the mapping. Entry 8 stays empty even when the defaults apply.
        const auto& mapping = m_xPage.m_odbcInfo.m_vsFieldMapping;
        ASSERT_EQ(mapping.size(), 33u);
        EXPECT_EQ(mapping[0], c.defaults ? "[ClientHost]" : "") << c.table;
        EXPECT_EQ(mapping[26], c.defaults ? "[processingtime]" : "") << c.table;
        EXPECT_EQ(mapping[8], "");
    }
}

TEST_F(DomainODBCInfoPageTest, EditingARowTakesEffectOnlyOnOK) {
    m_xPage.m_odbcInfo.m_vsFieldMapping.assign(5, "x");
    // Cancel comes first on purpose: it must leave the five entries as they are, and the OK pass
    // then starts from those same five.
    for (int result : {CKurmoPropertySheet::IDCANCEL, CKurmoPropertySheet::IDOK}) {
        Advanced("web log", result, [](CODBCAdvancedOptionDlg& dialog) {
            EXPECT_EQ(dialog.m_vColumns, (std::vector<std::string>{"[bytes sent]", "host"}));
            dialog.m_fnRunEditor = [](CFieldMappingEditDlg& editor) {
                // The editor is not run modally here, so its set-up is called by hand.
                editor.OnInitDialog();
                EXPECT_EQ(editor.m_pSource->count(), 2);
                EXPECT_EQ(editor.m_pField->text(), QStringLiteral("Server Name"));
                EXPECT_EQ(editor.m_pSource->currentText(), QStringLiteral("x"));
                editor.m_pSource->setEditText(QStringLiteral("[bytes sent]"));
                editor.accept();
                return CKurmoPropertySheet::IDOK;
            };
            // OnEdit works on the current row, so the row is selected first. Row 2, "Server Name",
            // belongs to mapping entry 4, which is where the new source is found after OK.
            dialog.m_pList->setCurrentItem(dialog.m_pList->topLevelItem(2));
            dialog.OnEdit();
            EXPECT_EQ(dialog.m_pList->topLevelItem(2)->text(1), QStringLiteral("[bytes sent]"));
        });
        const auto& mapping = m_xPage.m_odbcInfo.m_vsFieldMapping;
        if (result == CKurmoPropertySheet::IDCANCEL) {
            EXPECT_EQ(mapping.size(), 5u);
        } else {
            ASSERT_EQ(mapping.size(), 33u);
            EXPECT_EQ(mapping[4], "[bytes sent]");
            EXPECT_EQ(mapping[0], "x");
            // The mapping grew from 5 to 33 entries, and those past the old end are empty.
            EXPECT_EQ(mapping[5], "");
        }
    }
}

TEST_F(DomainODBCInfoPageTest, UnreachableSourceGivesNoColumns) {
    CODBCAdvancedOptionDlg dialog;
    CMessageBoxAnswer answer;
    EXPECT_FALSE(dialog.mfn_b_InitData("nosuchsource", "iislog", "", ""));
    EXPECT_TRUE(dialog.m_vColumns.empty());
    EXPECT_FALSE(dialog.mfn_b_CanUseDefaultMapping());
    EXPECT_EQ(answer.m_vTexts, std::vector<std::string>{"Failed in connecting to ODBC data source : nosuchsource."});
}

TEST(ODBCMappingColumnsTest, NamesAreFormedForTheDriver) {
    // With true every part of a name is bracketed and a dot separates parts: "log.time" becomes
    // "[log].[time]". With false just the name with a blank gets brackets.
    const std::vector<std::string> names{"host", "bytes sent", "log.time"};
    EXPECT_EQ(fn_x_FormMappingColumns(names, true),
              (std::vector<std::string>{"[host]", "[bytes sent]", "[log].[time]"}));
    EXPECT_EQ(fn_x_FormMappingColumns(names, false), (std::vector<std::string>{"host", "[bytes sent]", "log.time"}));
}

TEST_F(DomainODBCInfoPageTest, Screenshots) {
    m_xPage.m_odbcInfo.m_sConnectName = "weblogs";
    m_xPage.m_odbcInfo.m_sTableName = "iislog";
    // False copies from the members to the controls, so the picture shows the names set above.
    m_xPage.UpdateData(false);
    m_xPage.resize(460, 340);
    fn_v_Screenshot(&m_xPage, "project-odbc.png");
    // Answered with Cancel, so the mapping is not touched. Each dialog is shown and its events are
    // processed before the picture is taken, so that it is laid out and painted.
    Advanced("iislog", CKurmoPropertySheet::IDCANCEL, [](CODBCAdvancedOptionDlg& dialog) {
        dialog.show();
        QApplication::processEvents();
        fn_v_Screenshot(&dialog, "odbc-advanced.png");
        CFieldMappingEditDlg editor(&dialog);
        editor.m_vColumns = dialog.m_vColumns;
        editor.m_sFieldName = "Client IP Address";
        editor.m_sSource = "[ClientHost]";
        editor.OnInitDialog();
        editor.show();
        QApplication::processEvents();
        fn_v_Screenshot(&editor, "odbc-field-mapping.png");
    });
    CODBCDataSourceDlg chooser;
    chooser.show();
    QApplication::processEvents();
    EXPECT_EQ(chooser.m_pList->topLevelItem(0)->text(0), QStringLiteral("weblogs"));
    fn_v_Screenshot(&chooser, "odbc-data-source.png");
}

}  // namespace
