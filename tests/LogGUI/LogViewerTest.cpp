// Copyright (c) Kurmo Rivex developers.
//
// The log viewer on the offscreen platform: the tail it shows, the line
// colours, lines written while it is open, and Clear.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTextLayout>

#include <QApplication>
#include <QTextBlock>
#include <QTextEdit>

#include "GuiTestSupport.h"
#include "ModalDriver.h"
#include "dialogs/LogViewerDlg.h"
#include "foundation/EventLog.h"

namespace {

TEST(LogViewerColourTest, ProblemWordsWinOverSuccess) {
    // clang-format off
    const struct { const char* line; ELogLineColour colour; } kCases[] = {
        {"2026-01-02 analysed 10 lines",          ELogLineColour::eNone},
        {"an error in lower case",                ELogLineColour::eNone},
        {"ERROR! cannot open",                    ELogLineColour::eProblem},
        {"Error:OpenSCManager failed",            ELogLineColour::eProblem},
        {"Invalid log line",                      ELogLineColour::eProblem},
        {">>>>message box: hello",                ELogLineColour::eProblem},
        {"Analysis Succeeded",                    ELogLineColour::eSuccess},
        {"Upload Succeeded, mail Failed",         ELogLineColour::eProblem},
    };
    // clang-format on
    for (const auto& c : kCases) EXPECT_EQ(fn_e_GetLogLineColour(QString::fromUtf8(c.line)), c.colour) << c.line;
}

class LogViewerTest : public ::testing::Test {
protected:
    CGuiTestHome home;
    CTempDir m_dir;
};

TEST_F(LogViewerTest, ShowsTheLastMebibyteOfALargeLog) {
    const std::string path = m_dir.file("big.log");
    std::string text;
    for (int i = 0; text.size() < 3u * 1024 * 1024; ++i) text += "line " + std::to_string(i) + " of the log\r\n";
    fn_v_WriteWholeFile(path, text);
    const std::string tail = fn_s_ReadLogTail(path);
    // CR LF became LF: the last 1 MiB of bytes less one byte per line end.
    std::string expected = text.substr(text.size() - CScheduleLogsDlg::kMaxShown);
    std::string lf;
    for (size_t i = 0; i < expected.size(); ++i)
        if (expected[i] != '\r') lf += expected[i];
    EXPECT_EQ(tail, lf);
    EXPECT_EQ(fn_s_ReadLogTail(m_dir.file("missing.log")), "");
}

// A long line wraps inside the window: all of it is in view without a
// sideways scroll.
TEST_F(LogViewerTest, LongLinesWrap) {
    const std::string path = m_dir.file("krvxsrv.log");
    const std::string longLine = "Failed in reading /var/log/" + std::string(600, 'x') + ".log: No such file";
    fn_v_WriteWholeFile(path, "Start\r\n" + longLine + "\r\n");
    CScheduleLogsDlg dialog;
    dialog.m_sLogPath = path;
    dialog.show();
    QApplication::processEvents();
    EXPECT_EQ(dialog.mfn_p_GetText()->document()->findBlockByNumber(1).text().toStdString(), longLine);
    EXPECT_EQ(dialog.mfn_p_GetText()->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(dialog.mfn_p_GetText()->document()->findBlockByNumber(1).layout()->lineCount(), 1);
    fn_v_Screenshot(&dialog, "log-viewer-long-line.png");
}

TEST_F(LogViewerTest, ColoursLinesAndFollowsTheFile) {
    const std::string path = m_dir.file("krvxsrv.log");
    fn_v_WriteWholeFile(path, "Start\r\nERROR! no file\r\nReport Succeeded\r\nplain error\r\n");
    CScheduleLogsDlg dialog;
    dialog.m_sLogPath = path;
    dialog.show();
    QTextDocument* document = dialog.mfn_p_GetText()->document();
    auto colourOf = [&](int block) {
        const QTextBlock b = document->findBlockByNumber(block);
        return b.begin().fragment().charFormat().foreground().color();
    };
    EXPECT_EQ(document->findBlockByNumber(1).text(), QStringLiteral("ERROR! no file"));
    EXPECT_EQ(colourOf(1), QColor(128, 0, 0));
    EXPECT_EQ(colourOf(2), QColor(0, 128, 0));
    EXPECT_NE(colourOf(3), QColor(128, 0, 0));
    fn_v_Screenshot(&dialog, "log-viewer.png");

    // The program's own event log stays open: its lines show up.
    CEventLogManager* log = fn_p_GetEventLogManager();
    log->m_sLogFilePath = path;
    ASSERT_TRUE(log->mfn_b_StartLog());
    fn_v_LogEventMsg("Analysis Failed while the viewer is open");
    dialog.mfn_v_PollFile();
    EXPECT_TRUE(dialog.mfn_p_GetText()->toPlainText().contains(QStringLiteral("Failed while the viewer is open")));

    // Clear: No keeps everything, Yes empties view and file.
    fn_v_DriveModals([&] { dialog.OnClear(); }, fn_f_Answer(QMessageBox::No));
    EXPECT_FALSE(dialog.mfn_p_GetText()->toPlainText().isEmpty());
    EXPECT_FALSE(fn_s_ReadWholeFile(path).empty());
    const auto boxes = fn_v_DriveModals([&] { dialog.OnClear(); }, fn_f_Answer(QMessageBox::Yes));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "Are you sure you want to clear all logs?");
    EXPECT_TRUE(dialog.mfn_p_GetText()->toPlainText().isEmpty());
    EXPECT_EQ(fn_s_ReadWholeFile(path), "");
    // The next event line lands at the start of the emptied file.
    fn_v_LogEventMsg("after the clear");
    dialog.mfn_v_PollFile();
    EXPECT_EQ(dialog.mfn_p_GetText()->toPlainText().count(QLatin1Char('\n')), 1);
    log->mfn_v_StopLog(false);
}

}  // namespace
