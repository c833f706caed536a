// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the pages of a period written as tasks on a thread
// pool. Each task writes one page through a worker generator of its own
// (own grid, macro expander, written-files map and report count) that reads
// the period's statistics, the template and the profile, which nobody
// changes while the tasks run. What the writers do with shared objects is
// made safe here:
// - charts: a recorder takes the chart's description and hands it to the
//   calling thread, which gives it to the run's chart generator (which
//   draws on its own threads) with the worker as the owner that records
//   the file and writes the chart piece, while the task waits;
// - progress: positions and messages are kept and given to the run's
//   progress on the calling thread in page order; only the stop request is
//   read from the tasks;
// - failures: each task keeps the reason of its first serious error; they
//   are handed to the caller's failure-reason scopes in page order up to the
//   first failed page, so the failure named is the one a serial run names;
// - the string arena: the tasks allocate from the calling thread's arena,
//   which is marked shared (locked) while they run.
// The written files, the reports skipped and the report count are taken
// back in page order.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/ProfileData.h"
#include "config/ReportOption.h"
#include "foundation/CaughtException.h"
#include "foundation/EventLog.h"
#include "foundation/FixedStrMapAllocator.h"
#include "foundation/Progress.h"
#include "foundation/TaskPool.h"
#include "foundation/WorkerThreads.h"
#include "report/ReportGenerator.h"
#include "report/ReportTemplate.h"
#include "statdb/PageTitlePicker.h"
#include "statdb/WebReportData.h"

namespace {

// Page threads at most: a report has a few dozen pages, of very unequal
// sizes.
constexpr int kMaxPageThreads = 8;

// What the page tasks of one period share with the calling thread: the
// done signal of the tasks and the charts waiting for that thread.
struct CPageBatch {
    std::thread::id m_xCaller = std::this_thread::get_id();
    std::mutex m_xMutex;
    std::condition_variable m_xSignal;
    // A chart handed over by a task, which waits until m_bDone.
    struct CChartJob {
        std::function<bool()> m_fnRun;
        bool m_bResult = false;
        bool m_bDone = false;  // guarded by m_xMutex
    };
    std::deque<CChartJob*> m_qCharts;  // guarded by m_xMutex

    // Runs job on the calling thread: at once there, else handed over.
    bool mfn_b_RunChart(const std::function<bool()>& run) {
        if (std::this_thread::get_id() == m_xCaller) return run();
        CChartJob job{run};
        std::unique_lock<std::mutex> lock(m_xMutex);
        m_qCharts.push_back(&job);
        m_xSignal.notify_all();
        m_xSignal.wait(lock, [&] { return job.m_bDone; });
        return job.m_bResult;
    }
    // On the calling thread: runs the charts handed over until done() holds.
    void mfn_v_ServeUntil(const std::function<bool()>& done) {
        std::unique_lock<std::mutex> lock(m_xMutex);
        for (;;) {
            if (!m_qCharts.empty()) {
                CChartJob* job = m_qCharts.front();
                m_qCharts.pop_front();
                lock.unlock();
                bool result = false;
                try {
                    result = job->m_fnRun();
                } catch (...) {
                    KLOG_CAUGHT_IN("a chart of a page");
                }
                lock.lock();
                job->m_bResult = result;
                job->m_bDone = true;
                m_xSignal.notify_all();
                continue;
            }
            if (done()) return;
            m_xSignal.wait(lock);
        }
    }
};

// A chart described on a page task: the calls are kept and made again on
// the run's chart generator, on the calling thread (the text measures of
// the charts are set up there, once), when the chart is generated.
class CChartRecorder : public CChartGenerator {
public:
    CChartRecorder(CChartGenerator& target, CPageBatch& batch) : m_rTarget(target), m_rBatch(batch) {}

    void mfn_v_Reset() override {
        CChartGenerator::mfn_v_Reset();
        m_vCalls.clear();
    }
    void mfn_v_SetType(int32_t kind) override {
        m_vCalls.emplace_back([kind](CChartGenerator& c) { c.mfn_v_SetType(kind); });
    }
    void mfn_v_SetShowLegend(bool show) override {
        m_vCalls.emplace_back([show](CChartGenerator& c) { c.mfn_v_SetShowLegend(show); });
    }
    void mfn_v_SetFlag2(bool show) override {
        m_vCalls.emplace_back([show](CChartGenerator& c) { c.mfn_v_SetFlag2(show); });
    }
    void mfn_v_SetXAxisTitle(const std::string& title) override {
        m_vCalls.emplace_back([title](CChartGenerator& c) { c.mfn_v_SetXAxisTitle(title); });
    }
    void mfn_v_SetYAxisTitle(const std::string& title) override {
        m_vCalls.emplace_back([title](CChartGenerator& c) { c.mfn_v_SetYAxisTitle(title); });
    }
    void mfn_v_SetUnitText(const std::string& unit) override {
        m_vCalls.emplace_back([unit](CChartGenerator& c) { c.mfn_v_SetUnitText(unit); });
    }
    void mfn_v_SetColumnCount(int32_t count) override {
        m_vCalls.emplace_back([count](CChartGenerator& c) { c.mfn_v_SetColumnCount(count); });
    }
    void mfn_v_AddSeries(const std::string& name) override {
        m_vCalls.emplace_back([name](CChartGenerator& c) { c.mfn_v_AddSeries(name); });
    }
    // The writers do not test these answers.
    bool mfn_b_SetColumnName(int32_t column, const std::string& name) override {
        m_vCalls.emplace_back([column, name](CChartGenerator& c) { c.mfn_b_SetColumnName(column, name); });
        return true;
    }
    bool mfn_b_SetValue(const std::string& series, int32_t column, double value) override {
        m_vCalls.emplace_back(
            [series, column, value](CChartGenerator& c) { c.mfn_b_SetValue(series, column, value); });
        return true;
    }
    void mfn_v_SetInt12(int32_t mode) override {
        m_vCalls.emplace_back([mode](CChartGenerator& c) { c.mfn_v_SetInt12(mode); });
    }

    bool mfn_b_GenerateChart(const std::string& folder, CKFile& page) override {
        const bool result = m_rBatch.mfn_b_RunChart([&] {
            struct COwnerBack {
                CChartGenerator& target;
                CChartOwner* owner;
                ~COwnerBack() { target.mfn_v_SetOwner(owner); }
            } back{m_rTarget, m_rTarget.m_pOwner};
            m_rTarget.mfn_v_SetOwner(m_pOwner);
            m_rTarget.mfn_v_Reset();
            m_rTarget.m_pCurReportOption = m_pCurReportOption;
            for (const auto& call : m_vCalls) call(m_rTarget);
            m_rTarget.m_iDecimals = m_iDecimals;
            return m_rTarget.mfn_b_GenerateChart(folder, page);
        });
        m_vCalls.clear();
        return result;
    }

private:
    CChartGenerator& m_rTarget;
    CPageBatch& m_rBatch;
    std::vector<std::function<void(CChartGenerator&)>> m_vCalls;
};

// The progress a page task reports to: the stop request is the run's (or
// the batch's, once a page failed); positions and messages are kept.
class CPageProgress : public CProgressCallbackData {
public:
    CPageProgress(CProgressCallbackData& run, const std::atomic<bool>& abandoned)
        : m_rRun(run), m_rAbandoned(abandoned) {}
    void mfn_v_SetMessage(const std::string& text) override { m_vSteps.push_back({-1, text}); }
    void mfn_v_SetRange(int64_t, int64_t) override {}
    void mfn_v_SetPos(int64_t position) override { m_vSteps.push_back({position, std::string()}); }
    bool mfn_b_IsStopped() override {
        return m_rAbandoned.load(std::memory_order_relaxed) || m_rRun.mfn_b_IsStopped();
    }
    bool mfn_b_Start() override { return true; }

    // Gives the kept steps to run, positions moved by base.
    void mfn_v_Replay(CProgressCallbackData& run, int64_t base) const {
        for (const auto& [position, text] : m_vSteps) {
            if (position < 0)
                run.mfn_v_SetMessage(text);
            else
                run.mfn_v_SetPos(base + position);
        }
    }

private:
    CProgressCallbackData& m_rRun;
    const std::atomic<bool>& m_rAbandoned;
    std::vector<std::pair<int64_t, std::string>> m_vSteps;
};

// One page task's outcome, written by the task before it is marked done.
struct CPageOutcome {
    bool m_bDone = false;  // guarded by the batch's mutex
    bool m_bWritten = false;
    std::string m_sReason;
    kvector<std::string> m_vFiles;
    kvector<int32_t> m_viSkipped;
    int32_t m_iReports = 0;
    std::unique_ptr<CPageProgress> m_pProgress;
};

}  // namespace

void CReportGenerator::mfn_v_PreparePageWorker(CReportGenerator& worker, CChartGenerator* chart) const {
    worker.m_pStatDataManager = m_pStatDataManager;
    worker.m_pCurReportData = m_pCurReportData;
    worker.mfn_v_KeepRankedURLs();
    worker.m_sSubTitle = m_sSubTitle;
    worker.m_sCurReportFolder = m_sCurReportFolder;
    worker.m_iCurDayIdx = m_iCurDayIdx;
    worker.m_iExportReportCount = m_iExportReportCount;
    worker.m_bSpiderReport = m_bSpiderReport;
    worker.m_bStolenObjectReport = m_bStolenObjectReport;
    worker.m_sOutputRoot = m_sOutputRoot;
    worker.m_xMacro.m_iDayIdx = m_xMacro.m_iDayIdx;
    worker.m_xMacro.m_xFirstTime = m_xMacro.m_xFirstTime;
    worker.m_xMacro.m_xLastTime = m_xMacro.m_xLastTime;
    worker.m_xMacro.m_bHasTimes = m_xMacro.m_bHasTimes;
    worker.m_xMacro.m_pfnNow = m_xMacro.m_pfnNow;
    worker.mfn_v_SetGridGenerator(new CGridGenerator());
    if (chart) {
        chart->m_iFontSize = m_pChartGenerator->m_iFontSize;
        chart->m_sFontName = m_pChartGenerator->m_sFontName;
    }
    worker.mfn_v_SetChartGenerator(chart);
    worker.mfn_v_SetTemplate(m_pTemplate);
}

bool CReportGenerator::mfn_b_WritePages(const kvector<CReportOption*>& pages, CProgressCallbackData& progress) {
    if (pages.empty()) return true;
    // One page at a time where pages share more than what is made safe
    // above (a single page file in page-break mode 2, the page titles), and
    // for a period below m_i64PagePoolMinHits: each page thread's first
    // allocations take fresh memory from the system (its own heap), which
    // costs more than a small period's pages take.
    const bool alone = m_rProfile.m_iPageBreakMode == 2 || (m_rProfile.m_bGetPageTitle && g_pPageTitlePicker) ||
                       (m_pCurReportData && m_pCurReportData->totals.counters[DAYSTAT_HITS] < m_i64PagePoolMinHits);
    if (!alone && !m_pPagePool) {
        const int threads = fn_i_GetWorkerThreadCount();
        m_pPagePool = std::make_unique<CTaskPool>(threads > 1 ? std::min(threads, kMaxPageThreads) : 0);
    }

    std::vector<CPageOutcome> outcomes(pages.size());
    CPageBatch batch;
    std::atomic<bool> abandoned{false};
    const uint32_t arena = CFixedStrMapAllocator::mfn_u_GetArena();

    const auto writePage = [&, arena](size_t i) {
        CPageOutcome& outcome = outcomes[i];
        const uint32_t ownArena = CFixedStrMapAllocator::mfn_u_GetArena();
        CFixedStrMapAllocator::mfn_v_SetArena(arena);
        {
            CFailureReasonScope reason;
            outcome.m_pProgress = std::make_unique<CPageProgress>(progress, abandoned);
            try {
                CReportGenerator worker(m_rProject, m_rProfile);
                mfn_v_PreparePageWorker(
                    worker, m_pChartGenerator ? new CChartRecorder(*m_pChartGenerator, batch) : nullptr);
                outcome.m_bWritten =
                    outcome.m_pProgress->mfn_b_IsStopped() || worker.mfn_b_WritePage(*pages[i], *outcome.m_pProgress);
                outcome.m_vFiles = std::move(worker.m_mapWrittenFiles[m_iCurDayIdx]);
                outcome.m_viSkipped = std::move(worker.m_viSkippedReportIDs);
                outcome.m_iReports = worker.m_iGeneratedReportCount;
            } catch (...) {
                KLOG_CAUGHT_IN("Exception is catched in genrating report function");
                outcome.m_bWritten = false;
            }
            outcome.m_sReason = reason.mfn_s_GetReason();
            if (!outcome.m_bWritten) abandoned.store(true, std::memory_order_relaxed);
        }
        CFixedStrMapAllocator::mfn_v_SetArena(ownArena);
        const std::lock_guard<std::mutex> hold(batch.m_xMutex);
        outcome.m_bDone = true;
        batch.m_xSignal.notify_all();
    };

    CFixedStrMapAllocator::mfn_v_SetArenaShared(arena, true);
    for (size_t i = 0; i < pages.size(); ++i) {
        if (alone)
            writePage(i);
        else
            m_pPagePool->mfn_v_Run([&writePage, i] { writePage(i); });
    }
    // Taken back in page order; every task is waited for before the
    // outcomes go out of scope.
    bool written = true;
    for (size_t i = 0; i < pages.size(); ++i) {
        CPageOutcome& outcome = outcomes[i];
        batch.mfn_v_ServeUntil([&] { return outcome.m_bDone; });
        kvector<std::string>& files = m_mapWrittenFiles[m_iCurDayIdx];
        files.insert(files.end(), outcome.m_vFiles.begin(), outcome.m_vFiles.end());
        if (!written) continue;
        if (!outcome.m_sReason.empty()) fn_v_NoteFailureReason(outcome.m_sReason.c_str());
        if (outcome.m_pProgress) outcome.m_pProgress->mfn_v_Replay(progress, m_iGeneratedReportCount);
        m_viSkippedReportIDs.insert(m_viSkippedReportIDs.end(), outcome.m_viSkipped.begin(),
                                    outcome.m_viSkipped.end());
        m_iGeneratedReportCount += outcome.m_iReports;
        written = outcome.m_bWritten;
    }
    CFixedStrMapAllocator::mfn_v_SetArenaShared(arena, false);
    return written;
}
