// Copyright (c) Kurmo Rivex developers.
//
// CFakeTitlePicker: a page-title picker for tests. It installs itself in
// g_pPageTitlePicker for its lifetime, records the URLs queued for fetching
// and the URLs asked for a title, and answers from a title map. No thread,
// no network. Not thread-safe: one test thread.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "statdb/PageTitlePicker.h"

class CFakeTitlePicker : public CPageTitlePicker {
public:
    CFakeTitlePicker() { g_pPageTitlePicker = this; }
    // Uninstalls itself when still installed.
    ~CFakeTitlePicker() override {
        if (g_pPageTitlePicker == this) g_pPageTitlePicker = nullptr;
    }
    CFakeTitlePicker(const CFakeTitlePicker&) = delete;
    CFakeTitlePicker& operator=(const CFakeTitlePicker&) = delete;

    bool mfn_b_Init() override { return true; }
    void mfn_v_RequestTitle(const std::string& url) override { m_setRequested.insert(url); }
    // True with the mapped title; false with title empty for a URL not in
    // the map. Every call is recorded in order.
    bool mfn_b_GetTitle(const std::string& url, std::string& title) override {
        m_vsAsked.push_back(url);
        const auto found = m_mapTitles.find(url);
        title = found == m_mapTitles.end() ? std::string() : found->second;
        return found != m_mapTitles.end();
    }
    void mfn_v_Release() override {}
    bool mfn_b_IsAllThreadsStopped() override { return true; }
    void mfn_v_StopThreads() override {}
    int mfn_i_GetPickedCount() override { return 0; }
    int mfn_i_GetRunningThreadCount() override { return 0; }
    int mfn_i_GetThreadCount() override { return 0; }

    std::map<std::string, std::string> m_mapTitles;  // URL -> title
    std::set<std::string> m_setRequested;             // mfn_v_RequestTitle
    std::vector<std::string> m_vsAsked;                // mfn_b_GetTitle, in order
};
