// Copyright (c) Kurmo Rivex developers.
//
// The start-up version check against an update server on loopback.
#include "shell/VersionCheck.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include "LoopbackServer.h"
#include "TestSupport.h"
#include "analysis/WebPageFetch.h"
#include "config/ConfigVersion.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"

namespace {

// Runs the version check against a page server on loopback and compares what it reports with what
// it puts on screen. A test writes the version and the news text into the served folder, starts
// the check and waits for its finished signal, whose number is 2 with an announcement shown, 1
// with nothing to show and 0 when the probe host does not resolve. The message box is then looked
// up among the visible top-level widgets, so a box left open by one check would be taken for the
// next one's.
QMessageBox* fn_p_FindAnnouncement() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

class VersionCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fn_b_CheckDirectory(m_xRoot.file("update").c_str()));
        std::string error;
        ASSERT_TRUE(m_xServer.mfn_b_Start(fn_s_ReadScript(KRVX_SERVER_DIR "page_server.py"),
                                          {m_xRoot.path(), m_xJournal.file("journal.txt")}, error))
            << error;
        // The port is known once the server runs, so the address is put together after the start.
        m_xSettings.m_sServer = fn_s_Format("http://127.0.0.1:%d/", m_xServer.mfn_i_Port());
        m_xSettings.m_sDownloadPage = "http://www.example.com/download.html?ref=appupdate";
        // Answered from /etc/hosts: no name server is asked.
        m_xSettings.m_sProbeHost = "localhost";
    }
    void TearDown() override {
        // The resolver is set outside the check object; an empty function puts the normal one
        // back, or the next test would inherit a failing lookup.
        fn_v_SetHostResolverForTest({});
        if (QMessageBox* box = fn_p_FindAnnouncement()) box->close();
    }
    void Serve(const std::string& version, const std::string& news) {
        fn_v_WriteWholeFile(m_xRoot.file("update/krvxver.txt"), version);
        fn_v_WriteWholeFile(m_xRoot.file("update/krvxnew.txt"), news);
    }
    // Runs one check to its end; its result.
    int Check(CVersionCheck& check) {
        // The spy is attached before the start, so no finished signal goes uncounted.
        QSignalSpy finished(&check, &CVersionCheck::checkFinished);
        check.mfn_v_Start();
        EXPECT_TRUE(finished.wait(20000));
        // A check that is not done after 20 seconds gives -1, which no test expects, so the caller
        // fails too.
        return finished.isEmpty() ? -1 : finished.takeFirst().at(0).toInt();
    }

    CEventLogCapture m_xLog;
    CTempDir m_xRoot;
    CTempDir m_xJournal;
    // Declared after the two folders it uses, so it is destroyed before them.
    CLoopbackServer m_xServer;
    CVersionCheckSettings m_xSettings;
};

TEST(VersionTextTest, HexadecimalTextOfOneToTwentyCharacters) {
    struct SCase {
        std::string text;
        bool ok;
        uint32_t version;
    };
    // clang-format off
    const SCase cases[] = {
        {"41901",                 true,  0x41901},
        {"41900\r\n",             true,  0x41900},
        {"50000",                 true,  0x50000},
        {std::string(15, '0') + "41901",   true,  0x41901},   // 20 characters
        {std::string(16, '0') + "41901",   false, 0},         // 21 characters
        {"",                      false, 0},
        {"new!",                  false, 0},
    };
    // clang-format on
    for (const SCase& row : cases) {
        uint32_t version = 0;
        EXPECT_EQ(fn_b_ParseVersionText(row.text, version), row.ok) << row.text;
        // What the version holds after a refused text is left open, so it is compared for accepted
        // rows alone.
        if (row.ok) {
            EXPECT_EQ(version, row.version) << row.text;
        }
    }
}

TEST_F(VersionCheckTest, ShowsTheAnnouncementOnlyForANewerVersionAndAPlausibleText) {
    struct SCase {
        std::string version;
        std::string news;
        bool shown;
    };
    // The running version and the one after it, as the server writes them.
    const std::string current = fn_s_Format("%X", kCurrentConfigVersion);
    // One above the running version is the smallest step that counts as newer; an equal version
    // must stay silent.
    const std::string next = fn_s_Format("%X", kCurrentConfigVersion + 1);
    // clang-format off
    const SCase cases[] = {
        {next,                            "A newer version is out.",  true},
        {current,                         "This version is out.",     false},
        {"40000",                         "An old one.",              false},
        {std::string(16, '0') + next,     "Too long a version.",      false},
        {next,                            std::string(800, 'n'),      true},
        {next,                            std::string(801, 'n'),      false},
        {next,                            "",                         false},
    };
    // clang-format on
    for (const SCase& row : cases) {
        Serve(row.version, row.news);
        // A new check for each row, so no state of the row before plays a part.
        CVersionCheck check(nullptr, m_xSettings);
        EXPECT_EQ(Check(check), row.shown ? 2 : 1) << row.version << " / " << row.news.size();
        QMessageBox* box = fn_p_FindAnnouncement();
        EXPECT_EQ(box != nullptr, row.shown) << row.version << " / " << row.news.size();
        if (box) {
            EXPECT_EQ(box->text().toStdString(), row.news);
            EXPECT_EQ(box->windowTitle(), QStringLiteral("New version available"));
            // Markup in the served text must appear as typed, not be rendered.
            EXPECT_EQ(box->textFormat(), Qt::PlainText);
            box->close();
        }
        EXPECT_FALSE(check.mfn_b_IsRetryArmed());
    }
}

TEST_F(VersionCheckTest, YesOpensTheDownloadPage) {
    Serve("50000", "<b>Version 5</b> is out.");
    CVersionCheck check(nullptr, m_xSettings);
    std::vector<std::string> opened;
    // Collects the address instead of handing it to a browser.
    check.m_fnOpenURL = [&](const std::string& url) { opened.push_back(url); };
    ASSERT_EQ(Check(check), 2);
    QMessageBox* box = fn_p_FindAnnouncement();
    ASSERT_NE(box, nullptr);
    box->button(QMessageBox::Yes)->click();
    // Gives handlers queued by the click a chance to run before the result is read.
    QApplication::processEvents();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], m_xSettings.m_sDownloadPage);
}

TEST_F(VersionCheckTest, UnresolvedProbeHostArmsTheRetryTimer) {
    Serve("50000", "Version 5 is out.");
    fn_v_SetHostResolverForTest([](const std::string&) { return false; });
    CVersionCheck check(nullptr, m_xSettings);
    EXPECT_EQ(Check(check), 0);
    EXPECT_TRUE(check.mfn_b_IsRetryArmed());
    // In milliseconds: 600 seconds, or ten minutes.
    EXPECT_EQ(check.mfn_x_GetRetryTimer().interval(), 600000);
    EXPECT_EQ(fn_p_FindAnnouncement(), nullptr);
    // An empty journal shows that the probe comes first: no page is requested while the host is
    // unresolved.
    EXPECT_EQ(fn_s_ReadWholeFile(m_xJournal.file("journal.txt")), "");
    // The network is back: the next try checks, and the timer stays off.
    fn_v_SetHostResolverForTest({});
    EXPECT_EQ(Check(check), 2);
    EXPECT_FALSE(check.mfn_b_IsRetryArmed());
}

}  // namespace
