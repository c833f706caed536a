// Copyright (c) Kurmo Rivex developers.
#include "report/ReportTemplate.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "TestSupport.h"
#include "foundation/DataDir.h"
#include "foundation/FileUtil.h"
#include "foundation/KException.h"
#include "report/ReportTemplateManager.h"

namespace {

// The body of a "main.xml" that names one file per piece.
const char kFullBody[] =
    "<name>Plain</name>\n"
    "<author>Someone</author>\n"
    "<version>1.2</version>\n"
    "<indexfile><file><name>index.html</name></file></indexfile>\n"
    "<leftmenupage><file><name>left.html</name></file></leftmenupage>\n"
    "<copyfiles>\n<file><name>a.css</name></file>\n<other><name>x</name></other>\n"
    "<file><name>img/b.gif</name></file>\n</copyfiles>\n"
    "<chartstyle><font><name>DejaVu Sans</name><size>11</size></font>\n"
    "<html><file><name>chart.html</name></file></html>\n"
    "<flashhtml><file><name>flash.html</name></file></flashhtml>\n"
    "<flashscript><file><name>script.html</name></file></flashscript></chartstyle>\n"
    "<pagestyle><headerfile><file><name>ph.html</name></file></headerfile>\n"
    "<footerfile><file><name>pf.html</name></file></footerfile></pagestyle>\n"
    "<sectionstyle><headerfile><file><name>sh.html</name></file></headerfile>\n"
    "<footerfile><file><name>sf.html</name></file></footerfile></sectionstyle>\n"
    "<tablestyle><headerfile><file><name>th.html</name></file></headerfile>\n"
    "<footerfile><file><name>tf.html</name></file></footerfile>\n"
    "<titlerow><class>t</class></titlerow><solidrow><class>s</class></solidrow>\n"
    "<oddrow><class>o</class></oddrow><evenrow><class>e</class></evenrow>\n"
    "<summaryrow><class>sum</class></summaryrow><weekendrow><class>w</class></weekendrow>\n"
    "</tablestyle>\n";

// These eleven names must match the files kFullBody names, apart from its copy files. A piece
// named there but not listed here would not be written, and the load would log it as missing.
const char* const kPieceFiles[] = {"index.html", "left.html", "chart.html", "flash.html", "script.html", "ph.html",
                                   "pf.html",    "sh.html",   "sf.html",    "th.html",    "tf.html"};

// Each test gets its own fixture object, so the captured log lines and the temporary folder start
// anew and nothing carries over between tests. Within one test they are shared, so every load a
// loop makes adds to the same m_log.
class ReportTemplateTest : public ::testing::Test {
protected:
    // Writes folder/main.xml and a piece file "<name> piece" per listed name.
    std::string mfn_s_MakeTemplate(const std::string& folder, const std::string& mainXml, bool withPieces = true) {
        // path() already ends in "/", so the folder name is appended directly. The returned dir
        // has no trailing "/", which is why the lines below add one.
        const std::string dir = m_dir.path() + folder;
        EXPECT_TRUE(fn_b_CheckDirectory(dir.c_str()));
        fn_v_WriteWholeFile(dir + "/main.xml", mainXml);
        // Each piece file holds its own name plus " piece", so an expectation can tell which file
        // went into which member. Passing false for withPieces leaves main.xml alone in the
        // folder.
        if (withPieces)
            for (const char* piece : kPieceFiles) fn_v_WriteWholeFile(dir + "/" + piece, std::string(piece) + " piece");
        return dir;
    }

    // Loads folder's "main.xml" into out; rethrows what the load throws.
    bool mfn_b_Load(const std::string& dir, CReportTemplate& out) {
        // The folder is set before the load because mfn_b_Load receives only the path of main.xml,
        // while mfn_s_GetFullPathFromFileName builds its paths from m_sFolder.
        out.m_sFolder = dir;
        return out.mfn_b_Load((dir + "/main.xml").c_str());
    }

    // Declared before m_dir, so the capture is constructed first and destroyed last; it still
    // exists while the temporary folder is being torn down.
    CEventLogCapture m_log;
    CTempDir m_dir;
};

// Loads the same body with zero, one and two enclosing nodes and expects identical results, so the
// name of a wrapper does not matter. The separate "caps" template shows that node names match
// regardless of case.
TEST_F(ReportTemplateTest, WrappedUnwrappedAndCapitalisedNodesLoadAlike) {
    const std::string caps = "<TableStyle><TitleRow><Class>t</Class></TitleRow></TableStyle>\n";
    const struct {
        const char* label;
        std::string text;
    } cases[] = {
        {"bare", kFullBody},
        {"one wrapper", std::string("<?xml version=\"1.0\"?>\n<template>\n") + kFullBody + "</template>\n"},
        {"two wrappers", std::string("<a>\n<b>\n") + kFullBody + "</b>\n</a>\n"},
    };
    // Every case gets a folder named after its label, so no case sees the main.xml of another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        CReportTemplate t;
        // A failed ASSERT returns from the whole test body, so the remaining cases do not run; the
        // EXPECT lines below only record a failure and go on.
        ASSERT_TRUE(mfn_b_Load(mfn_s_MakeTemplate(c.label, c.text), t));
        EXPECT_EQ(t.mfn_s_GetName(), "Plain");
        EXPECT_EQ(t.m_sAuthor, "Someone");
        EXPECT_EQ(t.m_sVersion, "1.2");
        EXPECT_EQ(t.m_sIndexPiece, "index.html piece");
        // The left menu keeps both the file name and the file's content: the name goes in
        // m_sLeftMenuPage and the text in m_sLeftMenuPiece.
        EXPECT_EQ(t.m_sLeftMenuPage, "left.html");
        EXPECT_EQ(t.m_sLeftMenuPiece, "left.html piece");
        // The "other" node between the two files is skipped although it has a "name" too. The
        // order of the files and the "img/" part are kept.
        EXPECT_EQ(t.m_vsCopyFiles, (kvector<std::string>{"a.css", "img/b.gif"}));
        EXPECT_EQ(t.m_xChartStyle.m_xFont.m_sName, "DejaVu Sans");
        EXPECT_EQ(t.m_xChartStyle.m_xFont.m_iSize, 11);
        EXPECT_EQ(t.m_xChartStyle.m_sHtml, "chart.html piece");
        EXPECT_EQ(t.m_xChartStyle.m_sFlashHtml, "flash.html piece");
        EXPECT_EQ(t.m_xChartStyle.m_sFlashScript, "script.html piece");
        EXPECT_EQ(t.m_xPageStyle.m_sHeader, "ph.html piece");
        EXPECT_EQ(t.m_xPageStyle.m_sFooter, "pf.html piece");
        EXPECT_EQ(t.m_xSectionStyle.m_sHeader, "sh.html piece");
        EXPECT_EQ(t.m_xSectionStyle.m_sFooter, "sf.html piece");
        EXPECT_EQ(t.m_xTableStyle.m_sHeader, "th.html piece");
        EXPECT_EQ(t.m_xTableStyle.m_sFooter, "tf.html piece");
        const CTableStyle& s = t.m_xTableStyle;
        // Joining the six classes checks them in one comparison: "t", "s", "o", "e", "sum" and "w"
        // give "tsoesumw", so two swapped rows would change the result.
        EXPECT_EQ(s.m_sTitleRow + s.m_sSolidRow + s.m_sOddRow + s.m_sEvenRow + s.m_sSummaryRow + s.m_sWeekendRow,
                  "tsoesumw");
    }
    CReportTemplate t;
    ASSERT_TRUE(mfn_b_Load(mfn_s_MakeTemplate("caps", std::string("<Name>Caps</Name>\n") + caps), t));
    EXPECT_EQ(t.mfn_s_GetName(), "Caps");
    EXPECT_EQ(t.m_xTableStyle.m_sTitleRow, "t");
}

// A value may span several lines, and the last one that is not a "#" comment wins. Here "First
// line" is dropped, the comment line is ignored, and the quotes around "Second line" are stripped.
TEST_F(ReportTemplateTest, ValueIsTheLastLineWithoutQuotesAndComments) {
    CReportTemplate t;
    ASSERT_TRUE(mfn_b_Load(mfn_s_MakeTemplate("t", "<name>\n  First line\n\"Second line\"\n# a comment\n</name>\n"
                                                   "<author>\"\"</author>\n"),
                           t));
    EXPECT_EQ(t.mfn_s_GetName(), "Second line");
    // A quoted empty string counts as a value, so the author becomes empty without an exception.
    // An author node with nothing but a line break throws instead, as RequiredValuesMissingThrow
    // shows.
    EXPECT_EQ(t.m_sAuthor, "");
}

// Repeated nodes do not merge. The later name, page style and copy list each take the place of the
// earlier one as a whole, and within one header the last file node is the one used.
TEST_F(ReportTemplateTest, LaterNodesReplaceEarlierOnesAndTheLastFileCounts) {
    CReportTemplate t;
    ASSERT_TRUE(mfn_b_Load(mfn_s_MakeTemplate("t", "<name>One</name>\n<name>Two</name>\n"
                                                   "<pagestyle><headerfile><file><name>ph.html</name></file></headerfile>\n"
                                                   "<footerfile><file><name>pf.html</name></file></footerfile></pagestyle>\n"
                                                   "<pagestyle><headerfile><file><name>sh.html</name></file>\n"
                                                   "<file><name>th.html</name></file></headerfile></pagestyle>\n"
                                                   "<copyfiles><file><name>x</name></file></copyfiles>\n"
                                                   "<copyfiles><file><name>y</name></file></copyfiles>\n"),
                           t));
    EXPECT_EQ(t.mfn_s_GetName(), "Two");
    // The second header lists sh.html and then th.html, so th.html supplies both the file name and
    // the piece.
    EXPECT_EQ(t.m_xPageStyle.m_sHeaderFile, "th.html");
    EXPECT_EQ(t.m_xPageStyle.m_sHeader, "th.html piece");
    // The second record starts empty: the first one's footer is gone.
    EXPECT_EQ(t.m_xPageStyle.m_sFooterFile, "");
    EXPECT_EQ(t.m_xPageStyle.m_sFooter, "");
    // The second list replaces the first instead of adding to it. Neither "x" nor "y" exists in
    // the folder, so the load does not depend on copy files being there.
    EXPECT_EQ(t.m_vsCopyFiles, kvector<std::string>{"y"});
}

// Solid and even get different classes, so the result shows that the weekend row takes its class
// from the solid row. The odd row has no such fallback and stays empty.
TEST_F(ReportTemplateTest, WeekendRowFallsBackToSolidRow) {
    CReportTemplate t;
    ASSERT_TRUE(mfn_b_Load(mfn_s_MakeTemplate("t", "<name>T</name>\n<tablestyle>\n<solidrow><class>solid</class></solidrow>\n"
                                                   "<evenrow><class>even</class></evenrow>\n</tablestyle>\n"),
                           t));
    EXPECT_EQ(t.m_xTableStyle.m_sWeekendRow, "solid");
    EXPECT_EQ(t.m_xTableStyle.m_sEvenRow, "even");
    EXPECT_EQ(t.m_xTableStyle.m_sOddRow, "");

    // With no table style there is no solid class to fall back on. The joined string is empty only
    // if all six classes are.
    CReportTemplate bare;
    ASSERT_TRUE(mfn_b_Load(mfn_s_MakeTemplate("bare", "<name>T</name>\n"), bare));
    const CTableStyle& s = bare.m_xTableStyle;
    EXPECT_EQ(s.m_sTitleRow + s.m_sSolidRow + s.m_sOddRow + s.m_sEvenRow + s.m_sSummaryRow + s.m_sWeekendRow, "");
}

// A size of 9 is the default when the style, the font or the size node is absent, and also when
// the size is a quoted empty string. Otherwise leading digits count: "12pt" gives 12, and "abc",
// with none, gives 0. A size node with no value at all throws, as RequiredValuesMissingThrow
// shows.
TEST_F(ReportTemplateTest, ChartFontDefaultsAndSizeParsing) {
    const struct {
        const char* chartStyle;
        const char* name;
        int32_t size;
    } cases[] = {
        {"", "", 9},
        {"<chartstyle></chartstyle>", "", 9},
        {"<chartstyle><font><name>Serif</name></font></chartstyle>", "Serif", 9},
        {"<chartstyle><font><size>abc</size></font></chartstyle>", "", 0},
        {"<chartstyle><font><size>12pt</size></font></chartstyle>", "", 12},
        {"<chartstyle><font><size>\"\"</size></font></chartstyle>", "", 9},
    };
    // All cases reuse folder "t", so each one relies on main.xml being overwritten by the next and
    // on a folder that already exists being accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chartStyle);
        CReportTemplate t;
        ASSERT_TRUE(mfn_b_Load(mfn_s_MakeTemplate("t", std::string("<name>T</name>\n") + c.chartStyle + "\n"), t));
        EXPECT_EQ(t.m_xChartStyle.m_xFont.m_sName, c.name);
        EXPECT_EQ(t.m_xChartStyle.m_xFont.m_iSize, c.size);
    }
}

TEST_F(ReportTemplateTest, MissingPieceFilesLeaveEmptyPieces) {
    // No piece files at all, and no "leftmenupage": the template loads.
    CReportTemplate t;
    std::string text = kFullBody;
    // Cuts from the "leftmenupage" tag up to, but not including, "copyfiles". The length is the
    // difference of two positions, so both tags must stay in kFullBody in this order.
    text.erase(text.find("<leftmenupage>"), text.find("<copyfiles>") - text.find("<leftmenupage>"));
    ASSERT_TRUE(mfn_b_Load(mfn_s_MakeTemplate("t", text, false), t));
    EXPECT_EQ(t.mfn_s_GetName(), "Plain");
    EXPECT_EQ(t.m_sLeftMenuPage, "");
    EXPECT_EQ(t.m_sLeftMenuPiece, "");
    // A missing file leaves only the piece empty; the file name read from main.xml is kept.
    EXPECT_EQ(t.m_sIndexFile, "index.html");
    EXPECT_EQ(t.m_sIndexPiece, "");
    EXPECT_EQ(t.m_xPageStyle.m_sHeader, "");
    // Each named piece that is missing is said by name; a piece the
    // template names no file for is not.
    EXPECT_TRUE(m_log.mfn_b_HasLine("SERIOUS ERROR!", "t/ph.html is missing"));
    EXPECT_TRUE(m_log.mfn_b_HasLine("SERIOUS ERROR!", "t/index.html is missing"));
    // kFullBody names eleven pieces and the left menu was cut out, which leaves ten. The copy
    // files a.css and img/b.gif are missing as well, but the load does not report them.
    EXPECT_EQ(m_log.mfn_i_Count("is missing"), 10u);
}

TEST_F(ReportTemplateTest, EmptyPieceFileIsNoProblem) {
    const std::string dir = mfn_s_MakeTemplate("t", kFullBody);
    // Overwrites the piece that mfn_s_MakeTemplate has just written, so this has to come after it.
    // The file exists with no content, which gives the same empty piece as a missing file but no
    // log line.
    fn_v_WriteWholeFile(dir + "/pf.html", "");
    CReportTemplate t;
    ASSERT_TRUE(mfn_b_Load(dir, t));
    EXPECT_EQ(t.m_xPageStyle.m_sFooter, "");
    EXPECT_EQ(m_log.mfn_i_Count("SERIOUS ERROR!"), 0u);
}

TEST_F(ReportTemplateTest, PieceEndsAtNulByte) {
    const std::string dir = mfn_s_MakeTemplate("t", kFullBody);
    // The length of 9 covers "head", the NUL and "tail". Without it the string would end at the
    // NUL when constructed, and the file would never contain the byte under test.
    fn_v_WriteWholeFile(dir + "/ph.html", std::string("head\0tail", 9));
    CReportTemplate t;
    ASSERT_TRUE(mfn_b_Load(dir, t));
    EXPECT_EQ(t.m_xPageStyle.m_sHeader, "head");
}

// A required node that is present but has no value makes the load throw, even inside a wrapper or
// when it holds only a line break. For a file entry the messages differ: one for a "name" node
// that is absent, another for one that is empty.
TEST_F(ReportTemplateTest, RequiredValuesMissingThrow) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"<name></name>\n", "name value is missed"},
        {"<wrap><author>\n</author></wrap>\n", "author value is missed"},
        {"<indexfile><file></file></indexfile>\n", "\"name\" node is missed"},
        {"<indexfile><file><name></name></file></indexfile>\n", "\"name\" node value is missed"},
        {"<copyfiles><file><x>a</x></file></copyfiles>\n", "\"name\" node is missed"},
        {"<tablestyle><oddrow><class></class></oddrow></tablestyle>\n", "class value is missed"},
        {"<chartstyle><font><size></size></font></chartstyle>\n", "size value is missed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CReportTemplate t;
        try {
            mfn_b_Load(mfn_s_MakeTemplate("t", c.text), t);
            // Reached only if the load returns. It records a failure without leaving the test, so
            // the other cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const CKException& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        // The fault is both thrown and logged under the same text, so a caller that swallows the
        // exception still leaves a trace.
        EXPECT_TRUE(m_log.mfn_b_HasLine("SERIOUS ERROR!", c.message));
    }
}

// No template is made here, so the folder does not exist. An unreadable main.xml is reported by
// returning false, whereas bad content throws.
TEST_F(ReportTemplateTest, UnreadableMainFileFails) {
    CReportTemplate t;
    t.m_sFolder = m_dir.path() + "none";
    EXPECT_FALSE(t.mfn_b_Load((t.m_sFolder + "/main.xml").c_str()));
}

// Relative names are joined to m_sFolder with a "/" between them, and "c:d.css" is treated as
// relative too. A name starting with "/" comes back unchanged, and an empty name stays empty
// instead of turning into the folder path.
TEST_F(ReportTemplateTest, CopyFilePaths) {
    CReportTemplate t;
    t.m_sFolder = "/opt/tpl/General";
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"a.css", "/opt/tpl/General/a.css"},
        {"x", "/opt/tpl/General/x"},
        {"img/b.gif", "/opt/tpl/General/img/b.gif"},
        {"c:d.css", "/opt/tpl/General/c:d.css"},
        {"/usr/share/x.js", "/usr/share/x.js"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(t.mfn_s_GetFullPathFromFileName(c.name), c.path) << c.name;
}

// ---- The manager ----

TEST_F(ReportTemplateTest, ManagerLoadsFoldersInNameOrderAndSkipsBrokenOnes) {
    mfn_s_MakeTemplate("b-second", "<name>Second</name>\n");
    mfn_s_MakeTemplate("A-first", "<name>First</name>\n");
    mfn_s_MakeTemplate("c-broken", "<name>Broken</name>\n</wrong>\n");
    mfn_s_MakeTemplate("d-novalue", "<name></name>\n");
    mfn_s_MakeTemplate("e-third", "<template><name>Third</name></template>\n");
    ASSERT_TRUE(fn_b_CheckDirectory((m_dir.path() + "f-nomain").c_str()));
    // A plain file beside the folders, with content that would be valid as a template, must not be
    // counted as one.
    fn_v_WriteWholeFile(m_dir.file("plain.xml"), "<name>File</name>\n");

    CReportTemplateManager manager;
    ASSERT_TRUE(manager.mfn_b_LoadReportTemplate(m_dir.path()));
    ASSERT_EQ(manager.mfn_i_GetCount(), 3);
    EXPECT_EQ(manager.mfn_p_GetReportTemplateByIndex(0)->mfn_s_GetName(), "First");
    EXPECT_EQ(manager.mfn_p_GetReportTemplateByIndex(1)->mfn_s_GetName(), "Second");
    EXPECT_EQ(manager.mfn_p_GetReportTemplateByIndex(2)->mfn_s_GetName(), "Third");
    EXPECT_EQ(manager.mfn_p_GetReportTemplateByIndex(0)->m_sFolder, m_dir.path() + "A-first");
    // The serious-error line of each fault, and the file it refuses named
    // with why, at the normal level.
    EXPECT_EQ(m_log.mfn_i_Count("node name wrong and  are not match"), 2u);
    EXPECT_TRUE(m_log.mfn_b_HasLine("SERIOUS ERROR!", "node name wrong and  are not match"));
    EXPECT_TRUE(m_log.mfn_b_HasLine("SERIOUS ERROR!", "name value is missed"));
    // The text occurs twice because it is logged once as the serious error and again as the reason
    // in the refusal line checked below.
    EXPECT_EQ(m_log.mfn_i_Count("name value is missed"), 2u);
    // The expected text runs through the closing line break, so nothing may follow the reason. The
    // stray tag stands in the second line of its main.xml and is reported as line:1, so the count
    // starts at 0.
    EXPECT_EQ(m_log.mfn_i_Count(" The template file " + m_dir.path() + "c-broken/main.xml is refused: failed in parsing "
                                "data file " + m_dir.path() + "c-broken/main.xml, line:1. msg: node name wrong and  are "
                                "not match\r\n"),
              1u);
    EXPECT_EQ(m_log.mfn_i_Count(" The template file " + m_dir.path() + "d-novalue/main.xml is refused: name value is "
                                "missed\r\n"),
              1u);
    EXPECT_EQ(m_log.mfn_i_Count(" The template file " + m_dir.path() + "f-nomain/main.xml is refused: it does not "
                                "exist\r\n"),
              1u);

    // A reload starts from an empty list; a folder without "/" works alike.
    ASSERT_TRUE(manager.mfn_b_LoadReportTemplate(m_dir.path() + "."));
    // Appending "." to path() names the same folder without a trailing "/". The count is 3 again
    // and not 6 because the reload drops the earlier templates.
    EXPECT_EQ(manager.mfn_i_GetCount(), 3);
}

// Lookup by name matches the template's name, not its folder, and ignores case. An unknown name
// yields the first template, so a non-null result does not prove that the name was found;
// mfn_p_FindReportTemplate has no such fallback.
TEST_F(ReportTemplateTest, ManagerLookups) {
    mfn_s_MakeTemplate("one", "<name>General</name>\n");
    mfn_s_MakeTemplate("two", "<name>Blue Sky</name>\n");
    CReportTemplateManager manager;
    EXPECT_EQ(manager.mfn_p_GetReportTemplate("General"), nullptr);
    // Before any load, an index lookup throws while a name lookup returns nullptr. Once templates
    // are loaded, an index outside the range gives nullptr instead, as the checks for -1 and 2
    // show.
    EXPECT_THROW(manager.mfn_p_GetReportTemplateByIndex(0), CKException);

    ASSERT_TRUE(manager.mfn_b_LoadReportTemplate(m_dir.path()));
    CReportTemplate* first = manager.mfn_p_GetReportTemplateByIndex(0);
    CReportTemplate* second = manager.mfn_p_GetReportTemplateByIndex(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(manager.mfn_p_GetReportTemplate("blue SKY"), second);
    EXPECT_EQ(manager.mfn_p_GetReportTemplate("general"), first);
    EXPECT_EQ(manager.mfn_p_GetReportTemplate("Nothing"), first);
    EXPECT_EQ(manager.mfn_p_GetReportTemplateByIndex(-1), nullptr);
    EXPECT_EQ(manager.mfn_p_GetReportTemplateByIndex(2), nullptr);

    manager.mfn_v_Clear();
    EXPECT_EQ(manager.mfn_i_GetCount(), 0);
    // With the list empty there is no first template to fall back on, so the name lookup returns
    // nullptr again.
    EXPECT_EQ(manager.mfn_p_GetReportTemplate("General"), nullptr);
}

// A template that cannot be used says why: its refused file, or that none
// of that name is installed. A comment over several lines is no fault.
TEST_F(ReportTemplateTest, ManagerTellsWhyATemplateCannotBeUsed) {
    // The comment contains "<three>", which must not be taken for an opening node; otherwise it
    // would lack its closing tag.
    mfn_s_MakeTemplate("Commented", "<?xml version=\"1.0\"?>\n<!-- over\n  <three>\n lines -->\n<name>Commented</name>\n");
    mfn_s_MakeTemplate("Broken", "<name>Broken</name>\n<!-- never closed\n");
    CReportTemplateManager manager;
    ASSERT_TRUE(manager.mfn_b_LoadReportTemplate(m_dir.path()));
    ASSERT_NE(manager.mfn_p_FindReportTemplate("commented"), nullptr);
    EXPECT_EQ(manager.mfn_p_FindReportTemplate("Commented")->mfn_s_GetName(), "Commented");
    // Although "Commented" is loaded and could serve as a fallback, this lookup returns nullptr,
    // which lets a caller notice that the requested template is not usable.
    EXPECT_EQ(manager.mfn_p_FindReportTemplate("Broken"), nullptr);
    EXPECT_EQ(manager.mfn_s_GetWhyNotUsable("broken"), "The template file " + m_dir.path() +
                                                           "Broken/main.xml is refused: failed in parsing data file " +
                                                           m_dir.path() + "Broken/main.xml, line:1. msg: a comment is "
                                                           "not closed");
    // A name with no refused file behind it gets a different answer, which includes the folder
    // that was loaded.
    EXPECT_EQ(manager.mfn_s_GetWhyNotUsable("Missing"), "no template of that name is installed in " + m_dir.path());
}

TEST_F(ReportTemplateTest, ManagerFolderThatCannotBeListed) {
    mfn_s_MakeTemplate("one", "<name>General</name>\n");
    CReportTemplateManager manager;
    ASSERT_TRUE(manager.mfn_b_LoadReportTemplate(m_dir.path()));
    // A failed load does not keep the previous templates: the one loaded just before is gone, and
    // the count is 0.
    EXPECT_FALSE(manager.mfn_b_LoadReportTemplate(m_dir.path() + "missing/"));
    EXPECT_EQ(manager.mfn_i_GetCount(), 0);
    fn_v_WriteWholeFile(m_dir.file("emptyfile"), "");
    // A path that exists but is a plain file fails in the same way as a missing folder.
    EXPECT_FALSE(manager.mfn_b_LoadReportTemplate(m_dir.file("emptyfile")));

    ASSERT_TRUE(fn_b_CheckDirectory((m_dir.path() + "empty").c_str()));
    // An existing folder without templates is a success with a count of 0, so callers must check
    // the count as well as the return value.
    EXPECT_TRUE(manager.mfn_b_LoadReportTemplate(m_dir.path() + "empty/"));
    EXPECT_EQ(manager.mfn_i_GetCount(), 0);
}

TEST_F(ReportTemplateTest, TemplateFolderIsBesideTheProgram) {
    fn_v_SetProgramDirForTest(m_dir.path() + "bin");
    EXPECT_EQ(fn_s_GetReportTemplateDir(), m_dir.path() + "bin/Template/");
    // Puts the override back to empty, since it is set through a free function and is not a member
    // the fixture would tear down. The check above is an EXPECT, so this line runs even if that
    // check fails.
    fn_v_SetProgramDirForTest("");
    EXPECT_EQ(CReportTemplateManager::mfn_p_GetInstance(), CReportTemplateManager::mfn_p_GetInstance());
}

// ---- The shipped default template ----

TEST_F(ReportTemplateTest, ShippedGeneralTemplateLoads) {
    CReportTemplateManager manager;
    ASSERT_TRUE(manager.mfn_b_LoadReportTemplate(KRVX_TEMPLATE_DIR));
    CReportTemplate* general = manager.mfn_p_GetReportTemplate("General");
    ASSERT_NE(general, nullptr);
    // The name is compared because the lookup returns the first template for an unknown name; the
    // null check alone would pass with any template.
    ASSERT_EQ(general->mfn_s_GetName(), "General");
    // "ERROR!" also matches the "SERIOUS ERROR!" lines, so a missing piece or a refused file fails
    // here, and the captured log is printed with the failure.
    EXPECT_EQ(m_log.mfn_i_Count("ERROR!"), 0u) << m_log.mfn_s_Text();

    const std::string pieces[] = {general->m_sIndexPiece,
                                  general->m_sLeftMenuPiece,
                                  general->m_xChartStyle.m_sHtml,
                                  general->m_xChartStyle.m_sFlashHtml,
                                  general->m_xChartStyle.m_sFlashScript,
                                  general->m_xPageStyle.m_sHeader,
                                  general->m_xPageStyle.m_sFooter,
                                  general->m_xSectionStyle.m_sHeader,
                                  general->m_xSectionStyle.m_sFooter,
                                  general->m_xTableStyle.m_sHeader,
                                  general->m_xTableStyle.m_sFooter};
    for (const std::string& piece : pieces) EXPECT_FALSE(piece.empty());
    EXPECT_NE(general->m_sIndexPiece.find("%rightframe%"), std::string::npos);
    // The search is literal, so this placeholder must appear in the index page with exactly this
    // spelling, with a single "f".
    EXPECT_NE(general->m_sIndexPiece.find("%leftrame%"), std::string::npos);
    // The index page has to mention the left menu's file name itself, not just contain
    // placeholders.
    EXPECT_NE(general->m_sIndexPiece.find(general->m_sLeftMenuPage), std::string::npos);
    EXPECT_NE(general->m_sLeftMenuPiece.find("menu.js"), std::string::npos);
    EXPECT_NE(general->m_xSectionStyle.m_sHeader.find("%sectionname%"), std::string::npos);
    EXPECT_NE(general->m_xChartStyle.m_sHtml.find("%chartfile%"), std::string::npos);

    const CTableStyle& s = general->m_xTableStyle;
    for (const std::string* row : {&s.m_sTitleRow, &s.m_sSolidRow, &s.m_sOddRow, &s.m_sEvenRow, &s.m_sSummaryRow,
                                   &s.m_sWeekendRow})
        EXPECT_FALSE(row->empty());
    // A size text without leading digits would load as 0, so this also catches an unreadable size.
    EXPECT_GT(general->m_xChartStyle.m_xFont.m_iSize, 0);
    // Every copy file exists, or each report run would stop at the copy.
    ASSERT_FALSE(general->m_vsCopyFiles.empty());
    for (const std::string& name : general->m_vsCopyFiles) {
        const std::string path = general->mfn_s_GetFullPathFromFileName(name);
        // Existence alone is not enough: a folder of that name is ruled out as well, and the path
        // is printed on failure.
        EXPECT_TRUE(fn_b_IsFileExist(path.c_str()) && !fn_b_IsDir(path)) << path;
    }
}

}  // namespace
