// Copyright (c) Kurmo Rivex developers.
//
// Options changed through the options dialog reach the next analysis: a
// spider added on its page changes the report of a batch run over the same
// small log.
#include <gtest/gtest.h>

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <filesystem>

#include "GuiTestSupport.h"
#include "config/LogDataManager.h"
#include "config/ProjectData.h"
#include "dialogs/OptionDlg.h"
#include "dialogs/OptionTablePages.h"

namespace {

// Every report file under folder, concatenated.
std::string fn_s_ReportText(const std::string& folder) {
    // Folders below the given one are searched too, and files with other extensions are skipped.
    // The joining order is unspecified, so the text suits substring searches only.
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == ".html") text += fn_s_ReadWholeFile(entry.path());
    return text;
}

// Adds one entry on page through its edit dialog.
void fn_v_AddEntry(COptionAgentDataPage& page, const char* name, const char* words) {
    // The hook refers to name and words by reference, so it is valid only for the OnAdd call
    // below.
    page.m_fnRunDialog = [&](QDialog& dialog) {
        // Casting to a reference throws std::bad_cast if the page opens another kind of dialog, so
        // a mix-up cannot go unnoticed.
        auto& edit = dynamic_cast<CAgentSpecEditDlg&>(dialog);
        edit.m_pName->setText(QString::fromLatin1(name));
        edit.m_pList->setPlainText(QString::fromLatin1(words));
        edit.accept();
        return dialog.result();
    };
    page.OnAdd();
}

}  // namespace

TEST(OptionAnalysisTest, AddedSpiderChangesTheNextReport) {
    CGuiTestHome home;
    const std::string log = home.mfn_s_Scratch() + "zoo.log";
    std::string lines;
    // One digit completes the seconds, giving 02:26:40 to 02:26:44, so the loop must stay below
    // ten rounds.
    for (int i = 0; i < 5; ++i)
        lines += "192.0.2.7 - - [01/Mar/2026:02:26:4" + std::to_string(i) +
                 " +0000] \"GET /docs/guide.zz HTTP/1.1\" 200 1234 \"-\" \"ZebraCrawler/1.0\"\n";
    fn_v_WriteWholeFile(log, lines);

    CLogDataManager& root = *fn_p_GetLogDataManager();
    root.mfn_v_Clear();
    root.m_xOption.mfn_v_ResetToDefault();
    const std::string dataDir = root.mfn_s_GetDataDir();
    const std::string before = home.mfn_s_Scratch() + "before/";
    const std::string after = home.mfn_s_Scratch() + "after/";
    // Both projects read the same log but write to separate folders, so the second run cannot
    // overwrite the first report.
    fn_p_AddTestProject(root, "Before", log, dataDir, before);
    // Saved before the run, because the run is given nothing but the project name.
    ASSERT_TRUE(root.mfn_b_Save((dataDir + "krvx.ml").c_str()));
    ASSERT_EQ(fn_i_RunKrvx64({"/project:Before"}), 0);

    ASSERT_TRUE(fn_b_RunOptionCommand(nullptr, root, [](COptionDlg& dialog) {
        dialog.show();
        // Page 6 is the spider page.
        dialog.mfn_b_ShowPage(6);
        fn_v_AddEntry(dialog.m_xSpider, "Zebra Spider", "ZebraCrawler");
        dialog.accept();
        return dialog.result();
    }));
    fn_p_AddTestProject(root, "After", log, dataDir, after);
    ASSERT_TRUE(root.mfn_b_Save((dataDir + "krvx.ml").c_str()));
    ASSERT_EQ(fn_i_RunKrvx64({"/project:After"}), 0);

    const std::string first = fn_s_ReportText(before);
    const std::string second = fn_s_ReportText(after);
    // An empty first report would pass the next check without proving anything.
    ASSERT_FALSE(first.empty());
    // The log is the same both times, so the name can only come from the added spider.
    EXPECT_EQ(first.find("Zebra Spider"), std::string::npos);
    EXPECT_NE(second.find("Zebra Spider"), std::string::npos);
}
