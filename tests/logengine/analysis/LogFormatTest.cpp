// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LogReaderTestUtil.h"
#include "TestSupport.h"
#include "analysis/HTTPLogFileReader.h"

using namespace logtest;

namespace {

using Order = std::vector<int32_t>;
// Position i holds the field number for the i-th token of a line. The numbers match the directives
// %h %l %u %t %r %>s %b, Referer and User-Agent, as the CustomFormatDirectives test shows. A
// common line of 7 tokens gets this order too; the last two entries then have no token.
const Order kC = {0, 1, 2, 12, 18, 22, 16, 27, 28};
// Same as kC with the host name, 6, in front, so every later field moves up by one position.
const Order kVirtualHostC = {6, 0, 1, 2, 12, 18, 22, 16, 27, 28};
// Here the host name comes after the byte count, at position 7, and pushes referrer and agent back
// by one.
const Order kHostAfterBytes = {0, 1, 2, 12, 18, 22, 16, 6, 27, 28};
// One entry per column of an IIS comma line. The -1 keeps the place of a column that is not
// stored: in the sample line of FormatDetection it falls on W3SVC1, and WEB01 after it still lands
// on 4.
const Order kIIS = {0, 2, 14, 13, -1, 4, 7, 26, 17, 16, 22, 24, 9, 21, 19};

// Copies into a std::vector so that orders compare directly with the expected constants.
Order fn_x_Order(const kvector<int32_t>& order) { return Order(order.begin(), order.end()); }

// One expected slot value of record `index`.
struct SSlot {
    size_t index;
    int32_t type;
    // Compared as text. "<null>" is the expected text for a slot the line gave no value.
    std::string value;
};

// Slots are compared as strings, so the expected time is turned into its decimal text.
std::string fn_s_Time(int year, int month, int day, int hour, int minute, int second) {
    return std::to_string(fn_i64_At(year, month, day, hour, minute, second));
}

// Opens the only file of a reader over path and returns it, formats known.
std::unique_ptr<CHTTPLogFileReader> fn_p_OpenOnly(const std::string& path, const CLogFormatCfg& format,
                                                 ELogDateFormat localeOrder = emLDFMonthDayYear) {
    auto reader = fn_p_MakeReader(format, fn_x_LocalSource({path}));
    // Must be set before the file is opened, because opening settles the date order and the locale
    // decides ambiguous dates.
    reader->m_eLocaleDateOrder = localeOrder;
    // EXPECT and not ASSERT: the ASSERT macros return without a value and do not compile in a
    // function that returns one. After a failure the caller still gets the reader.
    EXPECT_TRUE(reader->mfn_b_OpenFile(0)) << path;
    return reader;
}

// Keeps the format its detection found, also for files it then refuses.
class CDetectingReader : public CHTTPLogFileReader {
public:
    bool mfn_b_CheckLogFileFormat(ELogFileFormat& format) override {
        const bool ok = CHTTPLogFileReader::mfn_b_CheckLogFileFormat(format);
        // Stored whatever the result is, so a test can tell a wrong detection from a right one
        // whose file is refused later.
        m_iLastDetected = format;
        return ok;
    }
    // Stays at -2 until the first format check has run.
    int32_t m_iLastDetected = -2;
};

}  // namespace

TEST(LogFormatTest, FixturesParseIntoTheirFields) {
    // The second "#Fields:" line of the W3C fixture.
    const Order w3cLast = {14, 13, 7, 9, 21, 19, 8, 2, 0, 28, 27, 22, 23, 24, 26};
    // Like the combined format, but with a leading %v and with %D between bytes and referrer.
    // Apache writes %D in microseconds, while the slots below expect it as milliseconds.
    const std::string custom = "%v %h %l %u %t \"%r\" %>s %b %D \"%{Referer}i\" \"%{User-Agent}i\"";
    struct Case {
        const char* file;
        CLogFormatCfg format;
        int32_t detected;
        Order order;  // the field order after the last line
        size_t records;
        std::vector<SSlot> slots;
    };
    // Only chosen slots are listed, not whole records. The second case reads the same fixture with
    // an offset of -3600 seconds, which turns 13:55:36 into 12:55:36. In the IIS case emLFFTBytes
    // is the sum of both directions: 280 + 2048 = 2328.
    const Case cases[] = {
        {"apache-common.log", fn_x_Format(), emLFFApache, kC, 3,
         {{0, emLFFTRemoteHost, "192.0.2.1"}, {0, emLFFTMethod, "GET"}, {0, emLFFTFileName, "/index.html"},
          {0, emLFFTRequestProtocol, "HTTP/1.0"}, {0, emLFFTHTTPStatus, "200"}, {0, emLFFTBytes, "2326"},
          {0, emLFFTCLFTime, fn_s_Time(2026, 10, 10, 13, 55, 36)}, {0, emLFFTRemoteUserName, "<null>"},
          {1, emLFFTRemoteUserName, "frank"}, {1, emLFFTSCBytes, "0"}, {2, emLFFTMethod, "POST"},
          {2, emLFFTQueryString, "a=1"}, {2, emLFFTReferrer, "<null>"}}},
        {"apache-common.log", fn_x_Format(0, 0, "", -3600), emLFFApache, kC, 3,
         {{0, emLFFTCLFTime, fn_s_Time(2026, 10, 10, 12, 55, 36)}}},
        {"combined.log", fn_x_Format(), emLFFApache, kC, 5,
         {{1, emLFFTRemoteUserName, "alice"}, {2, emLFFTQueryString, "id=7&page=2"},
          {2, emLFFTReferrer, "http://www.example.org/search?q=widgets"}, {3, emLFFTHTTPStatus, "404"},
          {3, emLFFTUserAgent, "Bot \\\"quoted\\\" 1.0"}, {4, emLFFTUserAgent, "<null>"}}},
        {"apache-vhost.log", fn_x_Format(), emLFFApache, kVirtualHostC, 3,
         {{1, emLFFTCSHostName, "shop.example.com"}, {1, emLFFTRemoteHost, "192.0.2.7"},
          {1, emLFFTFileName, "/cart"}, {1, emLFFTQueryString, "id=3"},
          {1, emLFFTReferrer, "http://www.example.com/"}, {1, emLFFTUserAgent, "Mozilla/5.0 (Windows)"},
          {2, emLFFTHTTPStatus, "404"}}},
        {"apache-11token.log", fn_x_Format(), emLFFApache, kHostAfterBytes, 2,
         {{1, emLFFTCSHostName, "news.example.com"}, {1, emLFFTFileName, "/news.html"},
          {1, emLFFTQueryString, "p=2"}, {1, emLFFTSCBytes, "4096"}, {1, emLFFTReferrer, "http://www.example.org/"},
          {1, emLFFTUserAgent, "Mozilla/5.0 (Windows)"}}},
        {"w3c-fields-change.log", fn_x_Format(), emLFFW3CExtended, w3cLast, 4,
         {{0, emLFFTCLFTime, fn_s_Time(2026, 10, 10, 0, 0, 1)}, {0, emLFFTRemoteHost, "192.0.2.1"},
          {0, emLFFTFileName, "/index.htm"}, {0, emLFFTSCBytes, "5120"}, {0, emLFFTUserAgent, "Mozilla/5.0+(X11)"},
          {1, emLFFTQueryString, "q=widgets"}, {2, emLFFTServerIP, "10.0.0.5"}, {2, emLFFTServerPort, "80"},
          {2, emLFFTRemoteHost, "192.0.2.3"}, {2, emLFFTReferrer, "http://www.example.org/"},
          {2, emLFFTTimeTakenInMilliseconds, "15"}, {2, emLFFTCLFTime, fn_s_Time(2026, 10, 10, 1, 0, 2)},
          {3, emLFFTRemoteUserName, "alice"}, {3, emLFFTHTTPStatus, "404"}, {3, emLFFTSubStatus, "2"},
          {3, emLFFTWin32Status, "2"}, {3, emLFFTReferrer, "<null>"}}},
        {"iis-comma.log", fn_x_Format(), emLFFIISLog, kIIS, 3,
         {{1, emLFFTRemoteHost, "192.0.2.2"}, {1, emLFFTRemoteUserName, "alice"},
          {1, emLFFTCLFTime, fn_s_Time(2026, 10, 13, 13, 55, 40)}, {1, emLFFTServerName, "WEB01"},
          {1, emLFFTServerIP, "10.0.0.5"}, {1, emLFFTTimeTakenInMilliseconds, "31"}, {1, emLFFTCSBytes, "280"},
          {1, emLFFTSCBytes, "2048"}, {1, emLFFTBytes, "2328"}, {1, emLFFTMethod, "GET"},
          {1, emLFFTFileName, "/search.asp"}, {1, emLFFTQueryString, "q=widgets"}, {2, emLFFTWin32Status, "2"}}},
        {"custom-format.log", fn_x_Format(emLFFCustom, 0, custom), emLFFCustom,
         {6, 0, 1, 2, 12, 18, 22, 16, 31, 27, 28}, 2,
         {{0, emLFFTCSHostName, "www.example.com"}, {0, emLFFTTimeTakenInMilliseconds, "1"},
          {1, emLFFTRemoteUserName, "bob"}, {1, emLFFTQueryString, "x=1"},
          {1, emLFFTTimeTakenInMilliseconds, "250"}, {1, emLFFTReferrer, "http://www.example.org/"},
          {1, emLFFTCLFTime, fn_s_Time(2026, 10, 10, 13, 55, 38)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto reader = fn_p_MakeReader(c.format, fn_x_LocalSource({kLogDir + c.file}));
        // The first record is read on its own, so the detected format is checked before the rest
        // of the file is consumed.
        ASSERT_TRUE(reader->mfn_b_ReadNormalizedRecord());
        EXPECT_EQ(reader->m_iDetectedFormat, c.detected);
        // Record 0 has to be captured before fn_v_ReadAll goes on reading; the snapshots appended
        // after it then line up with SSlot::index.
        std::vector<Snapshot> records{fn_x_Snapshot(reader->m_record)};
        for (const Snapshot& s : fn_v_ReadAll(*reader)) records.push_back(s);
        // ASSERT, because the slot checks below index into records and would run past its end if
        // too few were read.
        ASSERT_EQ(records.size(), c.records);
        // Compared after the last line, since a later "#Fields:" line replaces the order: the W3C
        // fixture ends with its second one.
        EXPECT_EQ(fn_x_Order(reader->m_aiFieldOrder), c.order);
        for (const SSlot& slot : c.slots) EXPECT_EQ(records[slot.index][slot.type], slot.value) << slot.index << "/" << slot.type;
    }
}

TEST(LogFormatTest, ApacheShapesFollowTokenCountAndBracketedDate) {
    const std::string d = "[10/Oct/2026:13:55:36 +0000]";
    struct Case {
        const char* what;
        std::vector<std::string> tokens;
        bool ok;
        Order order;
    };
    const Case cases[] = {
        {"common, 7 tokens", {"h", "-", "-", d, "GET / HTTP/1.0", "200", "1"}, true, kC},
        {"8, date third", {"h", "-", "-", d, "r", "200", "1", "ref"}, true, kC},
        {"8, no date third", {"v", "h", "-", "-", d, "r", "200", "1"}, true, kVirtualHostC},
        {"combined, 9", {"h", "-", "-", d, "r", "200", "1", "ref", "agent"}, true, kC},
        {"virtual host, 10", {"v", "h", "-", "-", d, "r", "200", "1", "ref", "agent"}, true, kVirtualHostC},
        {"11, host after bytes", {"h", "-", "-", d, "r", "200", "1", "v.example.com", "ref", "a", "x"}, true,
         kHostAfterBytes},
        {"11, token 7 a URL", {"h", "-", "-", d, "r", "200", "1", "http://a.b/", "ref", "a", "x"}, true, kC},
        {"9 without date", {"h", "-", "-", "-", "r", "200", "1", "ref", "agent"}, false, {}},
        {"fewer than 7", {"h", "-", "-", d, "r", "200"}, true, {}},
    };
    for (const Case& c : cases) {
        kvector<std::string> tokens(c.tokens.begin(), c.tokens.end());
        // Starts with a stray entry, so the cases that expect an empty order also prove that old
        // content is cleared.
        kvector<int32_t> order{99};
        EXPECT_EQ(fn_b_BuildApacheFieldOrder(tokens, order), c.ok) << c.what;
        EXPECT_EQ(fn_x_Order(order), c.order) << c.what;
    }
}

TEST(LogFormatTest, CustomFormatDirectives) {
    // An unsupported directive such as %Z yields -1 and so keeps its position, while "%>x" and a
    // lone "%" at the end yield no entry. %T gives 32 on its own but -1 after %D, which already
    // supplies the time taken as 31. %B, %O and %w all map to 16.
    const struct {
        std::string format;
        Order order;
    } cases[] = {
        {"%h %l %u %t \"%r\" %>s %b \"%{Referer}i\" \"%{User-Agent}i\"", kC},
        {"%h %D %T", {0, 31, -1}},
        {"%h %T", {0, 32}},
        {"%a %V %A %p %m %H %B %O %w %I %q %U %f %s %P %C", {0, 6, 7, 8, 9, 10, 16, 16, 16, 17, 19, 20, 21, 22, 30, 29}},
        {"%{X-Forwarded-For}i %h %{cookie}n %{SANECOOKIE}x", {0, 29, 29}},
        {"%>x %s %Z %", {22, -1}},
        {"", {}},
    };
    for (const auto& c : cases) {
        kvector<int32_t> order;
        fn_v_BuildCustomFieldOrder(c.format, order);
        EXPECT_EQ(fn_x_Order(order), c.order) << c.format;
    }
}

TEST(LogFormatTest, W3CFieldNames) {
    // Names match in any letter case, and extra blanks and the line end are skipped. An unknown
    // name becomes -1, so the columns after it stay aligned. A line with no names fails. In the
    // last case the final name has no line end or blank after it and may be cut short, so it is
    // dropped altogether: {0}, not {0, -1}.
    const struct {
        std::string line;
        bool ok;
        Order order;
    } cases[] = {
        {"date time c-ip cs-method cs-uri-stem sc-status x-custom\n", true, {14, 13, 0, 9, 21, 22, -1}},
        {"DATE Time C-IP CS-Method CS-URI-Stem SC-Status X-Custom\r\n", true, {14, 13, 0, 9, 21, 22, -1}},
        {"  cs(Cookie)  cs-host s-sitename   \n", true, {29, 6, 3}},
        {"   \r\n", false, {}},
        {"c-ip cut-at-the-limit", true, {0}},
    };
    for (const auto& c : cases) {
        kvector<int32_t> order;
        // The range is passed as begin and end pointers, so the text needs no terminator to mark
        // where it stops.
        EXPECT_EQ(fn_b_ParseW3CFieldNames(c.line.data(), c.line.data() + c.line.size(), order), c.ok) << c.line;
        EXPECT_EQ(fn_x_Order(order), c.order) << c.line;
    }
}

TEST(LogFormatTest, FormatDetection) {
    CTempDir dir;
    const std::string apache = "192.0.2.1 - - [10/Oct/2026:13:55:36 +0000] \"GET / HTTP/1.1\" 200 1\n";
    const std::string comma = "1.2.3.4, -, 10/13/26, 13:55:36, W3SVC1, WEB01, 10.0.0.5, 1, 2, 3, 200, 0, GET, /, -,\n";
    struct Case {
        const char* what;
        std::string text;
        int32_t format;
        Order order;
    };
    // How many whole lines there are matters. Two comma lines are enough for emLFFIISLog, but a
    // single one is taken for Apache and then refused for want of a field order. The "#Software:"
    // line alone makes the format W3C, and the order then comes from the comma lines that follow
    // it.
    const Case cases[] = {
        {"IIS text without #Fields", "#Software: Microsoft INTERNET INFORMATION Services 6.0\n" + comma + comma,
         emLFFW3CExtended, kIIS},
        {"comma log, third line", comma + comma + comma, emLFFIISLog, kIIS},
        {"comma log, one line", comma, emLFFApache, {}},
        // A plain local file may still be written: its last line waits for
        // its line end, and with no whole line nothing is detected yet.
        {"comma log, one line without line end", comma.substr(0, comma.size() - 1), emLFFNone, {}},
        {"comma log, two lines", comma + comma, emLFFIISLog, kIIS},
        {"Apache after comments", apache + "#restart\n#x\n" + apache, emLFFApache, kC},
        {"Apache, one line", apache, emLFFApache, kC},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("detect.log");
        fn_v_WriteWholeFile(path, c.text);
        // A new reader for each case, so neither m_iLastDetected nor the field order carries over
        // from the file before.
        CDetectingReader reader;
        CSilentProgressCallbackData progress;
        ASSERT_TRUE(reader.mfn_b_Init(fn_x_Format(), fn_x_LocalSource({path}), progress));
        // A comma log taken for Apache has no bracketed date: no field order.
        EXPECT_EQ(reader.mfn_b_OpenFile(0), !c.order.empty()) << c.what;
        // Read from the subclass, so it also holds for the cases in which opening has just failed.
        EXPECT_EQ(reader.m_iLastDetected, c.format) << c.what;
        EXPECT_EQ(fn_x_Order(reader.m_aiFieldOrder), c.order) << c.what;
    }
}

TEST(LogFormatTest, DateOrderDetection) {
    CTempDir dir;
    auto comma = [](const std::string& date) {
        std::string line = "1.2.3.4, -, " + date + ", 13:55:36, W3SVC1, WEB01, 10.0.0.5, 1, 2, 3, 200, 0, GET, /, -,\n";
        // Three copies, because a single comma line would be detected as Apache, as
        // FormatDetection shows.
        return line + line + line;
    };
    const std::string w3c = "#Fields: date time c-ip\n2011-02-03 10:00:00 1.2.3.4\n";
    const std::string apache = "h - - [10/Oct/2026:13:55:36 +0000] \"GET / HTTP/1.1\" 200 1\n";
    struct Case {
        const char* what;
        std::string text;
        CLogFormatCfg format;
        ELogDateFormat locale;
        int32_t order;
    };
    // A number above 12 can only be a day, so 13/01/11 is day first and 01/13/11 month first. In
    // those cases, and with the leading year and the month name, the locale differs from the
    // expected order and so cannot be the source of the answer. 01/02/11 fits both readings and
    // follows the locale, except that a year-first locale falls back to month first. A configured
    // order stands even against 13/01/11.
    const Case cases[] = {
        {"year first", w3c, fn_x_Format(), emLDFMonthDayYear, emLDFYearMonthDay},
        {"day above 12 first", comma("13/01/11"), fn_x_Format(), emLDFMonthDayYear, emLDFDayMonthYear},
        {"day above 12 second", comma("01/13/11"), fn_x_Format(), emLDFDayMonthYear, emLDFMonthDayYear},
        {"ambiguous, locale day first", comma("01/02/11"), fn_x_Format(), emLDFDayMonthYear, emLDFDayMonthYear},
        {"ambiguous, locale month first", comma("01/02/11"), fn_x_Format(), emLDFMonthDayYear, emLDFMonthDayYear},
        {"ambiguous, locale year first", comma("01/02/11"), fn_x_Format(), emLDFYearMonthDay, emLDFMonthDayYear},
        {"month name second", apache + apache, fn_x_Format(), emLDFMonthDayYear, emLDFDayMonthYear},
        {"configured order wins", comma("13/01/11"), fn_x_Format(0, emLDFYearDayMonth), emLDFMonthDayYear,
         emLDFYearDayMonth},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("dates.log");
        fn_v_WriteWholeFile(path, c.text);
        // Opening is enough to settle the date order; no record is read here.
        auto reader = fn_p_OpenOnly(path, c.format, c.locale);
        EXPECT_EQ(reader->m_iDetectedDateFormat, c.order) << c.what;
    }
}

TEST(LogFormatTest, FieldsLineInsideAnApacheLogSwitchesTheFields) {
    CTempDir dir;
    const std::string path = dir.file("mixed.log");
    fn_v_WriteWholeFile(path,
                        "192.0.2.1 - - [10/Oct/2026:13:55:36 +0000] \"GET /a HTTP/1.1\" 200 1\n"
                        "192.0.2.1 - - [10/Oct/2026:13:55:37 +0000] \"GET /b HTTP/1.1\" 200 2\n"
                        "#Fields: c-ip cs-method cs-uri-stem sc-status\n"
                        "192.0.2.9 GET \"/c d\" 404\n");
    // Configured: detection would take the "#Fields:" for a W3C log.
    auto reader = fn_p_MakeReader(fn_x_Format(emLFFApache), fn_x_LocalSource({path}));
    const std::vector<Snapshot> records = fn_v_ReadAll(*reader, false);
    // Four lines but three records: the "#Fields:" line changes the order and yields no record of
    // its own.
    ASSERT_EQ(records.size(), 3u);
    // The line just before the switch is still split by the Apache order.
    EXPECT_EQ(records[1][emLFFTFileName], "/b");
    EXPECT_EQ(records[2][emLFFTRemoteHost], "192.0.2.9");
    // Still the Apache tokenizer: the quoted stem stays one field.
    EXPECT_EQ(records[2][emLFFTFileName], "/c d");
    EXPECT_EQ(records[2][emLFFTHTTPStatus], "404");
    // Only the field order changes in mid-file; the format stays as configured.
    EXPECT_EQ(reader->m_iDetectedFormat, emLFFApache);
    // The four names replace the whole Apache order: c-ip is 0, cs-method 9, cs-uri-stem 21 and
    // sc-status 22.
    EXPECT_EQ(fn_x_Order(reader->m_aiFieldOrder), (Order{0, 9, 21, 22}));
}
