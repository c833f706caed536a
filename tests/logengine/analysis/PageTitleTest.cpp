// Copyright (c) Kurmo Rivex developers.
//
// Page titles: the title scanner, the address check, and the picker and
// the page fetch against a page server on loopback (servers/page_server.py).
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "analysis/PageTitleScanner.h"
#include "analysis/WebPageFetch.h"
#include "analysis/Win32PageTitlePicker.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

namespace {

// Polls done until it answers true or 30 s have passed; its last answer.
bool fn_b_WaitUntil(const std::function<bool()>& done) {
    // The steady clock is not moved by changes to the system time, so the limit stays 30 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
        // Checked only after done has just answered false, so a condition that comes true during
        // the last sleep still counts.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// text as UTF-16LE bytes (ASCII and Latin-1 only) after the byte order mark.
std::string fn_s_Utf16Page(const std::u16string& text) {
    std::string out("\xFF\xFE", 2);
    for (const char16_t c : text) {
        // Low byte first, then high byte: U+00FC becomes FC 00.
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

// Feeds the page in pieces, as a download would deliver it, until the scanner wants no more or the
// page ends. The loop body is empty because the feeding happens in the condition; std::min
// shortens the last piece, so 10 bytes in pieces of 7 arrive as 7 and 3.
std::string fn_s_Scan(const std::string& page, size_t piece) {
    CPageTitleScanner scanner;
    for (size_t i = 0; i < page.size() && scanner.mfn_b_Feed(page.data() + i, std::min(piece, page.size() - i));
         i += piece) {
    }
    return scanner.mfn_s_GetTitle();
}

TEST(PageTitleScannerTest, FindsTheTitleInEveryEncodingAndSplit) {
    // With 1,000 bytes of filler, "<title>" ends at byte 1,007. A title of 900 bytes then closes
    // at 1,915, inside the first 2,048 bytes, while one of 1,100 closes at 2,115 and is given up
    // as empty.
    const std::string filler(1000, 'x');
    // The expected titles are UTF-8 whatever charset the page uses, so rows in different encodings
    // can share one expected text.
    const std::string kLogAnalysisJa = "\xE3\x83\xAD\xE3\x82\xB0\xE8\xA7\xA3\xE6\x9E\x90";
    const std::string kPrivet = "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82";
    struct SCase {
        const char* name;
        std::string page;
        std::string title;
    };
    // "<title>" ends in the first chunk of 1,024 bytes; "</title>" ends in
    // the second chunk (900 bytes of title) or in the third (1,100).
    // clang-format off
    const SCase cases[] = {
        {"plain",             "<html><head><title>Hello</title></head>",                         "Hello"},
        {"upper case, spaces", "<HTML><HEAD><TITLE>   Big News  </TITLE>",                       "Big News"},
        {"mixed case tags",   "<Title>Mixed</tItLe>",                                            "Mixed"},
        {"utf-16 with BOM",   fn_s_Utf16Page(u"<html><TITLE> Gr\u00FC\u00DFe </title>"),       "Gr\xC3\xBC\xC3\x9F" "e"},
        {"charset latin-1",   "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=iso-8859-1\">"
                              "<title>Caf\xE9</title>",                                         "Caf\xC3\xA9"},
        {"quoted charset",    "<meta charset=\"iso-8859-1\"><title>Caf\xE9</title>",          "Caf\xC3\xA9"},
        {"no charset: utf-8", "<title>Caf\xC3\xA9</title>",                                    "Caf\xC3\xA9"},
        {"unknown charset",   "<meta charset=\"x-nothing\"><title>Caf\xC3\xA9</title>",      "Caf\xC3\xA9"},
        // Any charset iconv knows, by its IANA name or an alias, in any case.
        {"shift_jis",         "<meta charset=\"shift_jis\"><title>\x83\x8D\x83\x4F\x89\xF0\x90\xCD</title>",
                                                                                                 kLogAnalysisJa},
        {"Shift_JIS header",  "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=Shift_JIS\">"
                              "<title>\x83\x8D\x83\x4F\x89\xF0\x90\xCD</title>",                   kLogAnalysisJa},
        {"windows-1251",      "<meta charset=windows-1251><title>\xCF\xF0\xE8\xE2\xE5\xF2</title>",  kPrivet},
        {"cp1251 alias",      "<meta charset=\"CP1251\"><title>\xCF\xF0\xE8\xE2\xE5\xF2</title>",  kPrivet},
        {"latin1 alias",      "<meta charset=\"latin1\"><title>Caf\xE9</title>",                "Caf\xC3\xA9"},
        {"IANA name with colon", "<meta charset=\"ISO_8859-1:1987\"><title>Caf\xE9</title>",     "Caf\xC3\xA9"},
        // Character references are decoded.
        {"entities",          "<title>Tom &amp; Jerry &#8211; Caf&eacute;</title>",             "Tom & Jerry \xE2\x80\x93 Caf\xC3\xA9"},
        {"hex and cp1252",    "<title>&#x41;&#150;&lt;b&gt;&apos;&quot;</title>",             "A\xE2\x80\x93<b>'\""},
        {"not references",    "<title>a &unknown; b & c &#xZZ; &#0;</title>",                 "a &unknown; b & c &#xZZ; \xEF\xBF\xBD"},
        {"close before open", "</title><title>Late</title>",                                     ""},
        {"no title",          "<html><body>nothing</body></html>",                               ""},
        {"empty title",       "<title></title>",                                                 ""},
        {"second chunk",      filler + "<title>" + std::string(900, 'a') + "</title>",          std::string(900, 'a')},
        {"past second chunk", filler + "<title>" + std::string(1100, 'a') + "</title>",         ""},
    };
    // clang-format on
    for (const SCase& row : cases) {
        // Single bytes split tags, references and multi-byte characters at every position, 1,024
        // matches the scanner's chunk, and 100,000 hands over the whole page at once. The title
        // must not depend on the split.
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{1024}, size_t{100000}})
            EXPECT_EQ(fn_s_Scan(row.page, piece), row.title) << row.name << ", pieces of " << piece;
    }
}

// A true answer from mfn_b_Feed means that more bytes are wanted. The second call completes the
// title and answers false, and the "rest" behind the closing tag does not get into it.
TEST(PageTitleScannerTest, StopsWantingBytesOnceTheTitleIsComplete) {
    CPageTitleScanner scanner;
    EXPECT_TRUE(scanner.mfn_b_Feed("<title>A", 8));
    EXPECT_FALSE(scanner.mfn_b_Feed("</title>rest", 12));
    EXPECT_TRUE(scanner.mfn_b_IsDone());
    EXPECT_EQ(scanner.mfn_s_GetTitle(), "A");
}

TEST(PageTitleAddressTest, OnlyPathsOnTheHomePagesHostAreFetched) {
    // The last three home pages are there to be refused: one is not http or https, one carries a
    // user name and one has a backslash in its host. Addresses below them give "" although the
    // prefix matches.
    const std::vector<std::string> homes{"http://www.example.com", "https://shop.example.org/store/",
                                         "ftp://files.example.com", "http://user@site.example.net",
                                         "http://back\\slash.example.net"};
    // Where a row's url is written as two adjacent literals, the break shows where the home page
    // ends and the logged path begins. In the path a space becomes %20 and a backslash becomes a
    // slash, while a double slash stays.
    struct SCase {
        std::string url;
        const char* fetch;  // "" when refused
    };
    // clang-format off
    const SCase cases[] = {
        {"http://www.example.com/a.html",               "http://www.example.com/a.html"},
        {"http://www.example.com" "a.html",             "http://www.example.com/a.html"},
        {"http://www.example.com" "@evil.example.net/", "http://www.example.com/@evil.example.net/"},
        {"http://www.example.com" ".evil.example.net/", "http://www.example.com/.evil.example.net/"},
        {"http://www.example.com" ":1@127.0.0.2/",      "http://www.example.com/:1@127.0.0.2/"},
        {"http://www.example.com" "\\@evil/x",          "http://www.example.com/@evil/x"},
        {"http://www.example.com/a b.html?q=1",         "http://www.example.com/a%20b.html?q=1"},
        {"https://shop.example.org/store/" "/x.html",   "https://shop.example.org/store//x.html"},
        {"ftp://files.example.com/a.html",              ""},
        {"http://user@site.example.net/a.html",         ""},
        {"http://back\\slash.example.net/a.html",       ""},
        {"http://other.example.net/a.html",             ""},
        {"/a.html",                                     ""},
    };
    // clang-format on
    for (const SCase& row : cases) EXPECT_EQ(fn_s_GetPageTitleFetchURL(row.url, homes), row.fetch) << row.url;
}

// Starts a page server for each test, serving a private folder and writing a journal of the
// requests it got. Tests put pages in with Put and read from the journal what was really asked,
// which also shows when nothing was.
class PageServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        // A fatal failure here makes gtest skip the test body, so no test runs against a server
        // that did not start.
        ASSERT_TRUE(m_xServer.mfn_b_Start(fn_s_ReadScript(KRVX_SERVER_DIR "page_server.py"),
                                          {m_xRoot.path(), m_xJournalDir.file("journal.txt")}, error))
            << error;
    }
    // The resolver is set through a free function and would outlast the test that replaced it, so
    // it is cleared after each one, even where none was set.
    void TearDown() override { fn_v_SetHostResolverForTest({}); }
    std::string Site() const { return fn_s_Format("http://127.0.0.1:%d", m_xServer.mfn_i_Port()); }
    void Put(const std::string& name, const std::string& bytes) { fn_v_WriteWholeFile(m_xRoot.file(name), bytes); }
    // The journal's lines ("GET <path> <host>").
    std::vector<std::string> Requests() const {
        // Reads the journal afresh on each call, so it can be polled while the server is still
        // writing. Text after the last newline is left out; a line caught half written shows up in
        // a later call.
        std::vector<std::string> lines;
        const std::string text = fn_s_ReadWholeFile(m_xJournalDir.file("journal.txt"));
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    // The space after the path makes the match exact: "/x" does not match a request for "/x.html".
    // Calling rfind with position 0 tests for a prefix only.
    bool Requested(const std::string& path) const {
        for (const std::string& line : Requests())
            if (line.rfind("GET " + path + " ", 0) == 0) return true;
        return false;
    }

    CEventLogCapture m_xLog;
    CTempDir m_xRoot;
    // Kept apart from m_xRoot so that the journal is not among the served pages.
    CTempDir m_xJournalDir;
    // Declared last and so destroyed first, before the folders it was started with are gone.
    CLoopbackServer m_xServer;
};

// ---- The version check's page fetch

TEST_F(PageServerTest, WebPageIsExactlyTheAnnouncedBytes) {
    Put("five.txt", "41901");
    Put("empty.txt", "");
    // The first argument is the host that must resolve before a page is asked for; localhost does
    // so without an outside network.
    CWebWorld web("localhost", {2, 2, 2});
    // A failed fetch and a page of no bytes both give "", so the empty rows only show that no
    // partial or foreign text is returned.
    struct SCase {
        const char* path;
        const char* text;
    };
    // clang-format off
    const SCase cases[] = {
        {"/five.txt",           "41901"},
        {"/dribble/five.txt",   "41901"},
        {"/moved/five.txt",     "41901"},
        {"/empty.txt",          ""},
        {"/nolength/five.txt",  ""},   // no Content-Length
        {"/short",              ""},   // fewer bytes than announced
        {"/huge",               ""},   // more than the cap announced
        {"/missing.txt",        ""},   // 404
        {"/away",               ""},   // redirect to another host
    };
    // clang-format on
    for (const SCase& row : cases) EXPECT_EQ(web.mfn_s_GetWebPage(Site() + row.path), row.text) << row.path;
}

TEST_F(PageServerTest, WebPageAsksNothingWhenTheProbeHostDoesNotResolve) {
    Put("five.txt", "41901");
    // The page exists and its server runs, so an empty result together with an empty journal can
    // only come from the failed host check.
    fn_v_SetHostResolverForTest([](const std::string&) { return false; });
    CWebWorld web("www.example.com", {2, 2, 2});
    EXPECT_EQ(web.mfn_s_GetWebPage(Site() + "/five.txt"), "");
    EXPECT_TRUE(Requests().empty());
}

// ---- The picker

class PageTitlePickerTest : public PageServerTest {
protected:
    // The base goes first because Site() needs the port of the running server.
    void SetUp() override {
        PageServerTest::SetUp();
        m_xSettings.m_sCacheFile = m_xData.file("pt.dat");
        m_xSettings.m_vsHomePages = {Site()};
        m_xSettings.m_xTimeouts = {2, 2, 2};
    }
    // The picker gets a function that returns a copy of m_xSettings, so tests change the settings
    // before calling this. The function refers to the fixture, so the picker must not outlive the
    // test.
    std::unique_ptr<CWin32PageTitlePicker> NewPicker() {
        auto picker = std::make_unique<CWin32PageTitlePicker>([this] { return m_xSettings; });
        picker->mfn_b_Init();
        return picker;
    }
    // An empty queue alone is also what a picker shows before it has done anything, so the number
    // of finished fetches is checked as well. Pages without a title and 404 answers count as
    // fetched.
    static bool Idle(CWin32PageTitlePicker& picker, int fetched) {
        return fn_b_WaitUntil(
            [&] { return picker.mfn_i_GetPickedCount() == 0 && picker.mfn_i_GetFetchedCount() >= fetched; });
    }

    CTempDir m_xData;
    CPageTitleSettings m_xSettings;
};

TEST_F(PageTitlePickerTest, FetchesTitlesOfEveryKindOfPage) {
    // 1,010 spaces, the 7 bytes of "<title>" and "Split" make 1,022 bytes, so the 50 spaces inside
    // the title run across the boundary at 1,024. They must all survive: blanks are trimmed only
    // at the ends of a title.
    std::string split = std::string(1010, ' ') + "<title>Split";
    split += std::string(50, ' ') + "Title</title>";
    Put("plain.html", "<html><head><title>Plain Page</title></head></html>");
    Put("upper.html", "<HTML><TITLE>  Shouting  </TITLE>");
    Put("utf16.html", fn_s_Utf16Page(u"<title>Gr\u00FC\u00DF Gott</title>"));
    Put("latin.html", "<meta content=\"text/html; charset=iso-8859-1\"><title>Caf\xE9</title>");
    Put("split.html", split);
    Put("none.html", "<html>no title here</html>");
    auto picker = NewPicker();
    struct SCase {
        const char* path;
        std::string title;
    };
    const SCase cases[] = {
        {"/plain.html", "Plain Page"},
        {"/upper.html", "Shouting"},
        {"/utf16.html", "Gr\xC3\xBC\xC3\x9F Gott"},
        {"/latin.html", "Caf\xC3\xA9"},
        {"/dribble/split.html", "Split" + std::string(50, ' ') + "Title"},
        {"/none.html", ""},
        {"/missing.html", ""},  // 404: no title, not asked again
    };
    for (const SCase& row : cases) picker->mfn_v_RequestTitle(Site() + row.path);
    // Seven is one fetch for each row, including the page without a title and the missing one.
    ASSERT_TRUE(Idle(*picker, 7));
    for (const SCase& row : cases) {
        // Starts with a text no row expects, so an empty title proves that mfn_b_GetTitle wrote
        // it. The call answers true for an address that was looked up, even if no title was found.
        std::string title = "x";
        EXPECT_TRUE(picker->mfn_b_GetTitle(Site() + row.path, title)) << row.path;
        EXPECT_EQ(title, row.title) << row.path;
    }
    // A 404 is an answer from the site and does not count as a failure.
    EXPECT_EQ(picker->mfn_i_GetFailureCount(), 0);
    picker->mfn_v_Release();
    EXPECT_TRUE(picker->mfn_b_IsAllThreadsStopped());
}

TEST_F(PageTitlePickerTest, QueuesLastInFirstOutAndEachAddressOnce) {
    for (const char* name : {"a.html", "b.html", "c.html"}) Put(name, std::string("<title>") + name + "</title>");
    auto picker = NewPicker();
    // Holding the fetches lets the requests pile up, so queue length and order do not depend on
    // how fast the thread works.
    picker->m_bHoldFetches = true;
    // "/a.html" is asked for twice but queued once, which makes three entries out of four
    // requests, all served by one thread.
    for (const char* path : {"/a.html", "/b.html", "/c.html", "/a.html"}) picker->mfn_v_RequestTitle(Site() + path);
    EXPECT_EQ(picker->mfn_i_GetPickedCount(), 3);
    EXPECT_EQ(picker->mfn_i_GetThreadCount(), 1);
    picker->m_bHoldFetches = false;
    ASSERT_TRUE(Idle(*picker, 3));
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The last address queued is fetched first. The repeated request did not move "/a.html" to the
    // top: it is still fetched last, in its place as the first one queued.
    EXPECT_EQ(requests[0].substr(0, 11), "GET /c.html");
    EXPECT_EQ(requests[2].substr(0, 11), "GET /a.html");
    // Fresh in the cache: not asked again.
    picker->mfn_v_RequestTitle(Site() + "/b.html");
    // Safe to check at once, with no waiting, because a cached address does not enter the queue.
    EXPECT_EQ(picker->mfn_i_GetPickedCount(), 0);
    picker->mfn_v_Release();
}

TEST_F(PageTitlePickerTest, StackSizeFollowsCacheCountWithinLimits) {
    // Pairs of cache count and expected queue slots. The count is used as it is between 10 and
    // 2,000 and cut to those limits outside them: 5 gives 10 and 50,000 gives 2,000.
    const std::pair<int32_t, int32_t> cases[] = {{5, 10}, {300, 300}, {50000, 2000}};
    for (const auto& [count, slots] : cases) {
        m_xSettings.m_iCacheCount = count;
        auto picker = NewPicker();
        picker->m_bHoldFetches = true;
        // Asks for five addresses more than there are slots; the queue must stay at its limit and
        // not grow.
        for (int i = 0; i < slots + 5; ++i) picker->mfn_v_RequestTitle(Site() + fn_s_Format("/p%d.html", i));
        EXPECT_EQ(picker->mfn_i_GetPickedCount(), slots) << count;
        // Stopped while the fetches are still held, so none of the queued addresses reaches the
        // server; the empty journal after the loop depends on this order.
        picker->mfn_v_StopThreads();
        picker.reset();
    }
    EXPECT_TRUE(Requests().empty());
}

TEST_F(PageTitlePickerTest, CacheFileRoundTripsAndWantedAddressesAreAskedNextTime) {
    Put("a.html", "<title>Cached A</title>");
    Put("later.html", "<title>Later</title>");
    {
        // The inner block ends the first picker before the second is made, so the second can know
        // the title only from the cache file.
        auto picker = NewPicker();
        picker->mfn_v_RequestTitle(Site() + "/a.html");
        ASSERT_TRUE(Idle(*picker, 1));
        std::string title;
        // Asking for an unknown title answers false and empties the text, but the address is
        // remembered as wanted. It is not fetched in this run; the next picker asks for it on its
        // own.
        EXPECT_FALSE(picker->mfn_b_GetTitle(Site() + "/later.html", title));
        EXPECT_EQ(title, "");
        picker->mfn_v_Release();
    }
    ASSERT_TRUE(fn_b_IsFileExist(m_xSettings.m_sCacheFile.c_str()));
    auto picker = NewPicker();  // loads pt.dat, asks for the wanted page
    // The count belongs to the new picker, and its one fetch is "/later.html", since "/a.html"
    // came from the file.
    ASSERT_TRUE(Idle(*picker, 1));
    std::string title;
    EXPECT_TRUE(picker->mfn_b_GetTitle(Site() + "/a.html", title));
    EXPECT_EQ(title, "Cached A");
    EXPECT_TRUE(picker->mfn_b_GetTitle(Site() + "/later.html", title));
    EXPECT_EQ(title, "Later");
    int aRequests = 0;
    // The comparison adds 0 or 1 for each line. The journal covers both pickers, so a total of 1
    // means the second did not ask for the page again.
    for (const std::string& line : Requests()) aRequests += line.rfind("GET /a.html ", 0) == 0;
    EXPECT_EQ(aRequests, 1);
    picker->mfn_v_Release();
}

TEST_F(PageTitlePickerTest, DamagedCacheFileIsReportedAndKeepsWhatWasRead) {
    struct SCase {
        const char* name;
        std::string bytes;
    };
    // The lengths are given because the bytes contain zeros, at which a plain C string would end.
    // The literal is split before "ab" because a and b are hex digits and would otherwise be read
    // as part of the escape in front of them.
    const SCase cases[] = {
        {"huge count", std::string("\xFF\xFF\xFF\x7F", 4)},
        {"cut in an entry", std::string("\x01\x00\x00\x00\x03\x00\x00\x00" "ab", 10)},
        {"string too long", std::string("\x01\x00\x00\x00\xFF\xFF\x00\x00", 8)},
    };
    for (const SCase& row : cases) {
        fn_v_WriteWholeFile(m_xSettings.m_sCacheFile, row.bytes);
        std::vector<std::string> shown;
        // Built here and not with NewPicker, which calls mfn_b_Init at once: the message function
        // has to be in place before the file is read.
        CWin32PageTitlePicker picker([this] { return m_xSettings; });
        picker.m_fnShowMessage = [&](const std::string& text) { shown.push_back(text); };
        // A damaged cache does not stop the picker from starting. It is reported in exactly one
        // message, which names the file.
        EXPECT_TRUE(picker.mfn_b_Init()) << row.name;
        ASSERT_EQ(shown.size(), 1u) << row.name;
        EXPECT_NE(shown[0].find("pt.dat"), std::string::npos) << shown[0];
    }
}

TEST_F(PageTitlePickerTest, ReleaseWhileAFetchHangsEndsTheThread) {
    auto picker = NewPicker();
    picker->mfn_v_RequestTitle(Site() + "/hang");
    // Waits until the request is in the journal, so that the release meets a fetch under way and
    // not one still queued.
    ASSERT_TRUE(fn_b_WaitUntil([&] { return Requested("/hang"); }));
    EXPECT_EQ(picker->mfn_i_GetRunningThreadCount(), 1);
    picker->mfn_v_Release();
    EXPECT_TRUE(picker->mfn_b_IsAllThreadsStopped());
    EXPECT_EQ(picker->mfn_i_GetRunningThreadCount(), 0);
    EXPECT_EQ(picker->mfn_i_GetThreadCount(), 0);
    std::string title;
    // The fetch that was broken off leaves no entry behind, not even an empty title.
    EXPECT_FALSE(picker->mfn_b_GetTitle(Site() + "/hang", title));
}

TEST_F(PageTitlePickerTest, CraftedPathsStayOnTheSitesHost) {
    Put("x.html", "<title>X</title>");
    auto picker = NewPicker();
    // Each text is attached directly to the site's address, with its port, so the first two would
    // change the host if they were joined without a slash. The last two are ordinary paths that
    // the server answers with a redirect.
    const std::string crafted[] = {"@127.0.0.2:1/x.html", ".example.net/x.html", "/away", "/moved/x.html"};
    for (const std::string& path : crafted) picker->mfn_v_RequestTitle(Site() + path);
    // Four addresses make five requests, because "/moved/x.html" is followed to "/x.html" on the
    // same host. The journal is counted here, since the number of fetched pages does not include
    // that extra step.
    ASSERT_TRUE(fn_b_WaitUntil([&] { return picker->mfn_i_GetPickedCount() == 0 && Requests().size() >= 5; }));
    picker->mfn_v_Release();
    const std::string host = fn_s_Format("127.0.0.1:%d", m_xServer.mfn_i_Port());
    const std::vector<std::string> requests = Requests();
    // The host is the last field of a journal line, so it is the text after the last space.
    for (const std::string& line : requests)
        EXPECT_EQ(line.substr(line.rfind(' ') + 1), host) << line;
    EXPECT_TRUE(Requested("/@127.0.0.2:1/x.html"));
    EXPECT_TRUE(Requested("/.example.net/x.html"));
    EXPECT_TRUE(Requested("/x.html"));  // the redirect on the same host
}

// A site that refuses every connection: the thread gives up, and nothing
// stays queued for a shell that waits until the queue is empty.
TEST_F(PageTitlePickerTest, RefusedSiteEndsTheThreadWithNothingQueued) {
    const std::string refused = "http://127.0.0.1:1";
    m_xSettings.m_vsHomePages = {refused};
    auto picker = NewPicker();
    // Many more addresses than the thread needs to try before giving up, so some are still untried
    // when it ends.
    for (int i = 0; i < 40; ++i) picker->mfn_v_RequestTitle(refused + fn_s_Format("/page%d.html", i));
    // Waits for the thread to stop and not for a fetch count, as no page can arrive from this
    // site.
    ASSERT_TRUE(fn_b_WaitUntil([&] { return picker->mfn_b_IsAllThreadsStopped(); }));
    EXPECT_EQ(picker->mfn_i_GetPickedCount(), 0);
    picker->mfn_v_Release();
}

TEST_F(PageTitlePickerTest, WithoutNetworkTheThreadEndsAndNothingIsFetched) {
    // Set before the picker is made, so its thread finds no working resolver from the start.
    fn_v_SetHostResolverForTest([](const std::string&) { return false; });
    auto picker = NewPicker();
    picker->mfn_v_RequestTitle(Site() + "/a.html");
    ASSERT_TRUE(fn_b_WaitUntil([&] { return picker->mfn_b_IsAllThreadsStopped(); }));
    // Read only after the thread has stopped, when its message is sure to be in the log.
    EXPECT_NE(m_xLog.mfn_s_Text().find("Internet is not connected"), std::string::npos);
    picker->mfn_v_RequestTitle(Site() + "/b.html");  // stopped: no-op
    EXPECT_EQ(picker->mfn_i_GetPickedCount(), 0);
    picker->mfn_v_Release();
    EXPECT_TRUE(Requests().empty());
}

}  // namespace
