// Copyright (c) Kurmo Rivex developers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <thread>

#include "dialogs/AnalyzeProgressDlg.h"
#include "win32/Win32ProgressCallbackData.h"

namespace {

struct SBarCase {
    int64_t low, high, pos;
    int32_t range, bar;
};

// clang-format off
const SBarCase kBarCases[] = {
    {0,   100,                 50,                   100,  50},
    {0,   int64_t(4) << 30,    int64_t(2) << 30,     4096, 2048},  // gigabytes: shifted by 20
    {0,   int64_t(1) << 30,    int64_t(1) << 29,     1 << 30, 1 << 29},  // exactly 2^30: no shift
    {0,   100,                 500,                  100,  100},   // above the range: its end
    {200, 300,                 100,                  100,  0},     // below the range: 0
    {7,   7,                   7,                    1,    0},     // empty range: 1
};
// clang-format on

TEST(ProgressBarTest, ScalesRangesAndPositions) {
    for (const SBarCase& c : kBarCases) {
        SCOPED_TRACE(::testing::Message() << c.low << ".." << c.high << " @" << c.pos);
        EXPECT_EQ(CBatchProgressCallbackData::mfn_i_GetBarRange(c.low, c.high), c.range);
        EXPECT_EQ(CBatchProgressCallbackData::mfn_i_GetBarPos(c.low, c.high, c.pos), c.bar);
    }
}

class CCountingLimiter : public CCPUPercentControler {
public:
    void mfn_v_Start(double fraction) override { m_dStarted = fraction; }
    void mfn_v_Limit() override { ++m_iLimits; }
    double m_dStarted = -1;
    int m_iLimits = 0;
};

TEST(ProgressCallbackTest, BatchShowsNothingButStillThrottles) {
    CCountingLimiter limiter;
    CBatchProgressCallbackData progress(&limiter, 0.5);
    ASSERT_TRUE(progress.mfn_b_Start());
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());
    EXPECT_EQ(limiter.m_dStarted, 0.5);
    progress.mfn_v_SetRange(0, 10);
    progress.mfn_v_SetPos(5);
    progress.mfn_v_SetPos(6);
    EXPECT_EQ(limiter.m_iLimits, 2);
    EXPECT_FALSE(progress.mfn_b_IsStopped());
}

TEST(ProgressCallbackTest, WorkerUpdatesReachTheDialogAndCancelStops) {
    QWidget owner;
    owner.show();
    CWin32ProgressCallbackData progress(&owner);
    ASSERT_TRUE(progress.mfn_b_Start());
    CAnalyzeProgressDlg* dialog = progress.mfn_p_GetDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Analyzing"));
    EXPECT_FALSE(owner.isEnabled());

    std::thread worker([&] {
        progress.mfn_v_SetMessage("Reading access.log");
        progress.mfn_v_SetRange(0, int64_t(8) << 30);
        progress.mfn_v_SetPos(int64_t(2) << 30);
    });
    worker.join();
    QTRY_COMPARE(dialog->mfn_p_GetBar()->value(), 2048);
    EXPECT_EQ(dialog->mfn_p_GetBar()->maximum(), 8192);
    EXPECT_EQ(dialog->mfn_p_GetText()->text(), QStringLiteral("Reading access.log"));
    EXPECT_EQ(dialog->mfn_p_GetBar()->text(), QStringLiteral("25%"));

    QTest::mouseClick(dialog->mfn_p_GetCancel(), Qt::LeftButton);
    EXPECT_TRUE(progress.mfn_b_IsStopped());
    EXPECT_TRUE(dialog->isVisible());  // it stays until the run ends
    dialog->reject();                  // a second Cancel changes nothing
    EXPECT_TRUE(progress.mfn_b_IsStopped());
}

TEST(ProgressCallbackTest, OwnerIsEnabledAgainWhenTheCallbackGoes) {
    QWidget owner;
    owner.show();
    {
        CWin32ProgressCallbackData progress(&owner);
        progress.mfn_b_Start();
        EXPECT_FALSE(owner.isEnabled());
    }
    EXPECT_TRUE(owner.isEnabled());
}

}  // namespace
