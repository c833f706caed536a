// Copyright (c) Kurmo Rivex developers.
#include "foundation/TaskPool.h"

#include <exception>
#include <utility>

// Passes tasks through a mutex-guarded queue to worker threads, while a batch counts its own tasks
// down to zero. Submitting raises the count and queues a wrapper that stores the answer, lowers
// the count and wakes the waiter. Taking the failures waits for zero before it reads the answers.
CTaskPool::CTaskPool(int threads) {
    if (threads < 1) return;
    m_vThreads.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i) m_vThreads.emplace_back([this] { mfn_v_Work(); });
}

CTaskPool::~CTaskPool() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the mutex, so a worker about to wait cannot miss the wake-up.
        m_bStopping = true;
    }
    m_cvWork.notify_all();
    for (std::thread& thread : m_vThreads) thread.join();
}

void CTaskPool::mfn_v_Run(std::function<void()> task) {
    if (m_vThreads.empty()) {
        task();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_qTasks.push_back(std::move(task));
    }
    m_cvWork.notify_one();
}

bool CTaskPool::mfn_b_RunOneQueued() {
    std::function<void()> task;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_qTasks.empty()) return false;
        task = std::move(m_qTasks.front());
        m_qTasks.pop_front();
    }
    // Runs outside the lock, so other threads can queue and take tasks meanwhile.
    task();
    return true;
}

void CTaskPool::mfn_v_Work() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_cvWork.wait(lock, [this] { return m_bStopping || !m_qTasks.empty(); });
            if (m_qTasks.empty()) return;  // stopping, and nothing left to run
            task = std::move(m_qTasks.front());
            m_qTasks.pop_front();
        }
        task();
    }
}

void CTaskBatch::mfn_v_Submit(std::function<std::string()> task) {
    auto answer = std::make_shared<std::string>();
    m_vAnswers.push_back(answer);
    {
        std::lock_guard<std::mutex> lock(m_pState->mutex);
        // Counted before queuing, since a worker may finish the task before mfn_v_Run returns.
        ++m_pState->pending;
    }
    // The task shares ownership of state and answer, so the mutex outlives its final unlock even
    // if the waiter then destroys the batch.
    m_rPool.mfn_v_Run([state = m_pState, answer, task = std::move(task)] {
        try {
            *answer = task();
        } catch (const std::exception& e) {
            *answer = e.what()[0] ? e.what() : "unknown error";
        } catch (...) {
            *answer = "unknown error";
        }
        std::lock_guard<std::mutex> lock(state->mutex);
        if (--state->pending == 0) state->done.notify_all();
    });
}

void CTaskBatch::mfn_v_Wait() {
    std::unique_lock<std::mutex> lock(m_pState->mutex);
    m_pState->done.wait(lock, [this] { return m_pState->pending == 0; });
}

std::vector<std::string> CTaskBatch::mfn_x_TakeFailures(bool help) {
    // Once the queue is empty, tasks may still be running on workers, so the wait below is needed.
    while (help && m_rPool.mfn_b_RunOneQueued()) {
    }
    mfn_v_Wait();
    std::vector<std::string> failures;
    for (const auto& answer : m_vAnswers) {
        if (!answer->empty()) failures.push_back(*answer);
    }
    m_vAnswers.clear();
    return failures;
}
