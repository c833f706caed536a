// Copyright (c) Kurmo Rivex developers.
#include "foundation/LanguageManager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"

namespace {

// Checks how language files are read, listed, selected and used for lookups, and how GB2312 text
// is turned into pinyin. Tests write small files into a temporary language folder, then hand the
// manager a file path, or list the folder and pick an entry by name or index. A file needs an info
// section before its text sections are loaded, so most test files begin with the one built here. A
// lookup that finds nothing returns the text it was asked for, and a failed load leaves the
// current language in place; many checks rest on these two rules.
std::string Info(const std::string& name, const std::string& charset = "iso-8859-1") {
    return "[info]\r\nlang name=" + name + "\r\nauthor=A. Author\r\nversion=1.0\r\nkrvx ver=4.1.9\r\ncharset=" +
           charset + "\r\n";
}

// Every grammar rule of a language file, one after the other. The comment on
// each line says what the lookup table below checks.
const std::string kGrammarFile =
    "junk before any section\r\n"
    "[Report]\r\n"
    "Early=too early\r\n"                    // a section before the info section is not loaded
    "[ Info ]\r\n"                           // header names are trimmed and match without case
    "  lang name =  Deutsch  \r\n"
    "author=A. Autor\r\n"
    "version=2.5\r\n"
    "krvx ver=4.1.9\r\n"
    "charset=iso-8859-1\r\n"
    "unknown key=ignored\r\n"
    "[Report]\r\n"
    " Report Title = Berichtstitel \r\n"     // trimmed, looked up without case
    "Hits=\r\n"                              // an empty translation
    ";Visits=commented out\r\n"              // two comment lines in a row
    ";second comment\r\n"
    "Page Views=Seitenaufrufe\n"             // LF alone ends a line
    "No Equals Line\r\n"                     // runs on into the next key
    "Visits=Besuche\r\n"
    "Escapes=a\\tb\\nc\\\"d\\'e\\\\f\\qg\r\n"
    "Controls=\\a\\b\\v\\f\\r\r\n"
    "Trailing=\\n stays\\\r\n"               // ends in a backslash: kept as stored
    "Dup=first\r\n"
    "Dup=second\r\n"                         // the later entry wins
    "Caf\xE9=high byte dropped\r\n"
    "Tab\tKey=control byte dropped\r\n"
    "Semi;colon=kept\r\n"
    "Value=has = and [ and ;\r\n"
    "[Field]\r\n"
    "Hits=Zugriffe\r\n"
    "[field]\r\n"                            // replaces the earlier section
    "Total=Summe\r\n"
    "Size [KB] in=Groesse\r\n"               // "[" starts a header; the rest is its first entry
    "Unfinished";                            // the file ends inside a key

// Each test gets its own manager, folder and log capture, so a language selected in one test can't
// leak into another. Only the last test uses the shared manager.
class LanguageManagerTest : public ::testing::Test {
protected:
    // Write needs this folder to exist before it can put files there.
    void SetUp() override { std::filesystem::create_directory(LangDir()); }
    std::string LangDir() const { return m_dir.file("language"); }
    // Returns the full path, which is the form the selection by file takes.
    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = LangDir() + "/" + name;
        fn_v_WriteWholeFile(path, bytes);
        return path;
    }
    // Counts over the whole capture, so a test that expects earlier errors has to compare with a
    // count taken before.
    int ErrorLines() { return static_cast<int>(m_log.mfn_i_Count("ERROR!")); }

    CEventLogCapture m_log;
    CTempDir m_dir;
    CLanguageManager m_manager;
};

TEST_F(LanguageManagerTest, GrammarOfALanguageFile) {
    const std::string path = Write("krvx_de.lng", kGrammarFile);
    ASSERT_TRUE(m_manager.mfn_b_SetCurLang(path.c_str()));

    struct Case {
        const char* section;
        const char* text;
        std::string expected;
    };
    // An expected value equal to the text asked for means the key was not found; the empty result
    // for "Hits" is different, a key that exists with an empty translation. A line break inside a
    // key is dropped, so "No Equals Line" and "Visits" join into one key and "Visits" alone is
    // missing. In "Size [KB] in" the bracket discards the unfinished key and opens section KB,
    // where "in" becomes the first entry.
    const Case cases[] = {
        {"Report", "Early", "Early"},
        {"Report", "Report Title", "Berichtstitel"},
        {"REPORT", "REPORT TITLE", "Berichtstitel"},
        {"Field", "Report Title", "Report Title"},
        {"Nowhere", "Report Title", "Report Title"},
        {"Report", "Hits", ""},
        {"Report", ";Visits", ";Visits"},
        {"Report", "Page Views", "Seitenaufrufe"},
        {"Report", "Visits", "Visits"},
        {"Report", "No Equals LineVisits", "Besuche"},
        {"Report", "Escapes", "a\tb\nc\"d'e\\f\\qg"},
        {"Report", "Controls", "\a\b\v\f\r"},
        {"Report", "Trailing", "\\n stays\\"},
        {"Report", "Dup", "second"},
        {"Report", "Caf\xE9", "Caf\xE9"},
        {"Report", "Caf", "high byte dropped"},
        {"Report", "TabKey", "control byte dropped"},
        {"Report", "Semi;colon", "kept"},
        {"Report", "Value", "has = and [ and ;"},
        {"Field", "Hits", "Hits"},
        {"Field", "Total", "Summe"},
        {"Field", "Size", "Size"},
        {"KB", "in", "Groesse"},
        {"KB", "Unfinished", "Unfinished"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_manager.mfn_s_GetString(c.section, c.text), c.expected) << c.section << " / " << c.text;

    CLangItemInfo info;
    ASSERT_TRUE(m_manager.mfn_b_GetCurLangInfo(info));
    EXPECT_EQ(info.m_sLangName, "Deutsch");
    EXPECT_EQ(info.m_sAuthor, "A. Autor");
    EXPECT_EQ(info.m_sVersion, "2.5");
    EXPECT_EQ(info.m_sKrvxVer, "4.1.9");
    EXPECT_EQ(info.m_sCharset, "iso-8859-1");
    EXPECT_EQ(info.m_sFile, path);
    // None of the odd lines counts as an error, not even the key cut off by the end of the file.
    EXPECT_EQ(ErrorLines(), 0);
}

// One entry with an empty or blank key rejects the whole file, even though valid entries come
// before it.
TEST_F(LanguageManagerTest, EmptyKeyMakesTheFileUnreadable) {
    const std::string good = Write("krvx_good.lng", Info("Good") + "[Report]\r\nHits=Treffer\r\n");
    ASSERT_TRUE(m_manager.mfn_b_SetCurLang(good.c_str()));
    // The third entry shows that a comment ends with its line, so the empty key after it is still
    // noticed.
    for (const char* entry : {"=no key\r\n", "   = blank key\r\n", ";comment\r\n=after a comment\r\n"}) {
        const std::string bad = Write("krvx_bad.lng", Info("Bad") + "[Report]\r\nVisits=Besuche\r\n" + entry);
        CLangData data;
        EXPECT_FALSE(data.mfn_b_ReadFromFile(bad.c_str())) << entry;
        EXPECT_FALSE(m_manager.mfn_b_SetCurLang(bad.c_str())) << entry;
        // The failed switch must leave both the name and the texts of the good language in use.
        EXPECT_EQ(m_manager.mfn_s_GetCurLangName(), "Good");
        EXPECT_EQ(m_manager.mfn_s_GetString("Report", "Hits"), "Treffer");
    }
    // A missing file and a file without an info section fail the same way.
    EXPECT_FALSE(m_manager.mfn_b_SetCurLang(m_dir.file("missing.lng").c_str()));
    const std::string noInfo = Write("krvx_noinfo.lng", "[Report]\r\nHits=x\r\n");
    EXPECT_FALSE(m_manager.mfn_b_SetCurLang(noInfo.c_str()));
    EXPECT_EQ(m_manager.mfn_s_GetCurLangName(), "Good");
}

TEST_F(LanguageManagerTest, NoLanguageLoaded) {
    EXPECT_FALSE(m_manager.mfn_b_LoadLangInfo(LangDir().c_str()));  // folder without language files
    EXPECT_FALSE(m_manager.mfn_b_LoadLangInfo(""));
    EXPECT_FALSE(m_manager.mfn_b_LoadLangInfo(m_dir.file("no such folder").c_str()));
    // Starts with an entry so that the check proves the call replaces the list instead of adding
    // to it.
    kvector<std::string> names{"stale"};
    m_manager.mfn_v_GetLangNameList(names);
    EXPECT_TRUE(names.empty());

    EXPECT_EQ(m_manager.mfn_s_GetString("Report", "Report Title"), "Report Title");
    EXPECT_EQ(m_manager.mfn_s_GetCurLangName(), "");
    EXPECT_FALSE(m_manager.mfn_b_IsGB2312());
    CLangItemInfo info;
    // Marker that shows a failed call does not write to the output.
    info.m_sLangName = "untouched";
    EXPECT_FALSE(m_manager.mfn_b_GetCurLangInfo(info));
    EXPECT_EQ(info.m_sLangName, "untouched");
    // With nothing listed, even the first index is out of range.
    EXPECT_FALSE(m_manager.mfn_b_SetCurLang(0));
    EXPECT_EQ(m_manager.mfn_s_GetCurLangName(), "");
}

// A listed file must start with "krvx_" and end in ".lng", both without regard to case, must be a
// regular file and must have an info section. Of the files written here, four pass. The list is
// sorted by language name, not by file name.
TEST_F(LanguageManagerTest, ListingAndSelectionByName) {
    Write("krvx_de.lng", Info("Deutsch") + "[Report]\r\nHits=Zugriffe\r\n");
    Write("KRVX_ZH.LNG", Info("Chinese", "GB2312") + "[Report]\r\nHits=\xB7\xC3\xCE\xCA\r\n");
    Write("krvx_broken.lng", "[Report]\r\nHits=no info section\r\n");
    Write("other.lng", Info("Other"));
    Write("krvx_de.lng.bak", Info("Backup"));
    std::filesystem::create_directory(LangDir() + "/krvx_folder.lng");
    // Two files of the same language name keep their listing order (which
    // ignores case: krvx_a before KRVX_B).
    Write("KRVX_B.lng", Info("Same") + "[Report]\r\nHits=from b\r\n");
    // Written after KRVX_B.lng on purpose: order of creation would put "from b" first.
    Write("krvx_a.lng", Info("Same") + "[Report]\r\nHits=from a\r\n");

    // The program directory is replaced for this one call and reset right after it. The joined
    // path works because fn_s_GetProgramDir ends in a separator.
    fn_v_SetProgramDirForTest(m_dir.path());
    ASSERT_TRUE(m_manager.mfn_b_LoadLangInfo((fn_s_GetProgramDir() + "language").c_str()));
    fn_v_SetProgramDirForTest("");
    kvector<std::string> names;
    m_manager.mfn_v_GetLangNameList(names);
    EXPECT_EQ(names, (kvector<std::string>{"Chinese", "Deutsch", "Same", "Same"}));
    EXPECT_EQ(m_manager.mfn_s_GetCurLangName(), "");  // listing selects nothing

    // The search ignores case, but the current name keeps the spelling from the file.
    EXPECT_TRUE(m_manager.mfn_b_SetCurLangByName("deutsch"));
    EXPECT_EQ(m_manager.mfn_s_GetCurLangName(), "Deutsch");
    EXPECT_EQ(m_manager.mfn_s_GetString("Report", "Hits"), "Zugriffe");
    EXPECT_FALSE(m_manager.mfn_b_IsGB2312());

    // Taken here because the listing above may already have logged errors, for example for the
    // file without an info section.
    const int errorsBefore = ErrorLines();
    EXPECT_FALSE(m_manager.mfn_b_SetCurLangByName("Klingon"));  // not logged
    EXPECT_EQ(ErrorLines(), errorsBefore);
    EXPECT_EQ(m_manager.mfn_s_GetCurLangName(), "Deutsch");

    EXPECT_TRUE(m_manager.mfn_b_SetCurLangByName("SAME"));
    // Two entries match, and the first in the list wins.
    EXPECT_EQ(m_manager.mfn_s_GetString("Report", "Hits"), "from a");

    // Index into the sorted list, where 0 is "Chinese". Four entries make 0 to 3 valid, so 4 and
    // -1 are refused below and the selection stays.
    EXPECT_TRUE(m_manager.mfn_b_SetCurLang(0));
    EXPECT_TRUE(m_manager.mfn_b_IsGB2312());
    EXPECT_FALSE(m_manager.mfn_b_SetCurLang(4));
    EXPECT_FALSE(m_manager.mfn_b_SetCurLang(-1));
    EXPECT_EQ(m_manager.mfn_s_GetCurLangName(), "Chinese");

    // A second listing of an emptied folder fails and keeps the list.
    std::filesystem::remove_all(LangDir());
    std::filesystem::create_directory(LangDir());
    EXPECT_FALSE(m_manager.mfn_b_LoadLangInfo(LangDir().c_str()));
    m_manager.mfn_v_GetLangNameList(names);
    EXPECT_EQ(names.size(), 4u);
    EXPECT_EQ(m_manager.mfn_s_GetCurLangName(), "Chinese");  // loaded data outlives its file
}

TEST_F(LanguageManagerTest, PinyinOfGb2312Text) {
    // The text is scanned in pairs of bytes. A pair that is a known character is replaced by its
    // syllable, set off by spaces; otherwise one byte is copied and the scan moves on by one. A1
    // B1 B1 therefore copies A1 and then finds B1 B1, "Bei".
    struct Case {
        std::string gb2312;
        std::string pinyin;
    };
    const Case cases[] = {
        {"\xB1\xB1\xBE\xA9", "Bei Jing"},
        {"ab\xB1\xB1\xBE\xA9", "ab Bei Jing"},
        {"\xC9\xCF\xBA\xA3 City", "Shang Hai City"},
        {"\xC2\xCC\xC5\xAE\xC2\xD4", "Lv Nv Lue"},          // u-umlaut spellings
        {"\xA1\xB1\xB1", "\xA1 Bei"},                       // A1 B1 is no hanzi: B1 pairs with the next byte
        {"\xB1\xB1\xB1", "Bei\xB1"},                        // a lone last byte is copied
        {"\xB1", "\xB1"},                                   // shorter than two bytes
        {"plain", "plain"},
    };
    for (const Case& c : cases) EXPECT_EQ(m_manager.mfn_s_ConvertGB2312Str(c.gb2312), c.pinyin) << c.pinyin;

    // Unchanged while a GB2312 language is current.
    const std::string zh = Write("krvx_zh.lng", Info("Chinese", "GB2312"));
    // Text that already suits the current charset is returned byte for byte.
    ASSERT_TRUE(m_manager.mfn_b_SetCurLang(zh.c_str()));
    EXPECT_EQ(m_manager.mfn_s_ConvertGB2312Str("\xB1\xB1\xBE\xA9"), "\xB1\xB1\xBE\xA9");
    // The charset must be exactly "GB2312".
    const std::string lower = Write("krvx_zh2.lng", Info("Chinese", "gb2312"));
    // The file loads normally, but its lower-case charset name does not count as GB2312, so the
    // conversion is active again.
    ASSERT_TRUE(m_manager.mfn_b_SetCurLang(lower.c_str()));
    EXPECT_EQ(m_manager.mfn_s_ConvertGB2312Str("\xB1\xB1\xBE\xA9"), "Bei Jing");
}

// Three threads look up one key while the main thread keeps loading the two files in turn. Both
// files translate the key, so a reader may see either word, but never the key itself, which would
// mean it met a half-replaced language.
TEST_F(LanguageManagerTest, LookupsWhileTheLanguageChanges) {
    const std::string de = Write("krvx_de.lng", Info("Deutsch") + "[Field]\r\nTotal=Summe\r\n");
    const std::string fr = Write("krvx_fr.lng", Info("Francais") + "[Field]\r\nTotal=Somme\r\n");
    ASSERT_TRUE(m_manager.mfn_b_SetCurLang(de.c_str()));
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                const std::string text = m_manager.mfn_s_GetString("Field", "Total");
                if (text != "Summe" && text != "Somme") ++wrong;
            }
        });
    }
    // German is current at the start, so even rounds load French and odd ones German, and each
    // round is a real change.
    for (int i = 0; i < 200; ++i) ASSERT_TRUE(m_manager.mfn_b_SetCurLang((i % 2 ? de : fr).c_str()));
    // Must come before the joins, since the readers loop until they see it.
    stop = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(LanguageManagerTest, SingleInstance) {
    CLanguageManager* manager = fn_p_GetLanguageManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager, fn_p_GetLanguageManager());
    // Gives the key back because the other tests here load languages only into their own manager,
    // never into the shared one.
    EXPECT_EQ(manager->mfn_s_GetString("Report", "Hits"), "Hits");
}

}  // namespace
