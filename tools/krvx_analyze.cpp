// Copyright (c) Kurmo Rivex developers.
//
// krvx_analyze: the engine's console driver. Analyses one profile and prints
// the key totals and the top URLs, phrases, 404 URLs, tracked files and
// spiders of the whole database.
//
//   krvx_analyze --config FILE.ml --project NAME [--profile NAME]
//   krvx_analyze --log LOGFILE --data FOLDER/
//
// The first form uses a configuration file as the desktop program saves it
// (no file is written back); the second builds a default project and
// profile over one log file, counting unique visitors, with its database
// in FOLDER/default/General_Profile: a later run over the same FOLDER adds
// the lines the log gained since. The totals are those of the report's
// General Statistics. Exit code 0 on success, 1 on a usage or analysis
// failure.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "analysis/LogFileAnalyzer.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "foundation/FileUtil.h"
#include "foundation/KException.h"
#include "foundation/Progress.h"

namespace {

int fn_i_Usage() {
    std::fprintf(stderr,
                 "usage: krvx_analyze --config FILE.ml --project NAME [--profile NAME]\n"
                 "       krvx_analyze --log LOGFILE --data FOLDER/\n");
    return 1;
}

bool fn_b_EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool fn_b_IsListed(const CWebFileStatData& url) { return !url.aliasRecord; }
bool fn_b_IsListed(const CWebBaseStatData&) { return true; }

// The count entries of map with hits, most hits first (then by key).
template <class Map>
void fn_v_PrintTop(const char* title, Map& map, size_t count) {
    std::vector<std::pair<int64_t, std::string>> rows;
    for (POSITION pos = map.GetStartPosition(); pos;) {
        typename Map::CAssoc* node = nullptr;
        map.GetNextAssoc(pos, node);
        if (node && node->value.mfn_i64_Hits() > 0 && fn_b_IsListed(node->value))
            rows.emplace_back(node->value.mfn_i64_Hits(), std::string(node->key.mfn_s_View()));
    }
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::printf("%s\n", title);
    for (size_t i = 0; i < rows.size() && i < count; ++i)
        std::printf("  %8lld  %s\n", static_cast<long long>(rows[i].first), rows[i].second.c_str());
}

// The 404 URLs of every "404" status key ("404", "404.0", "404.3", ...),
// most hits first (then by URL).
void fn_v_PrintTop404(kfixed_stringmap<CErrorStatData>& errors, size_t count) {
    std::map<std::string, int64_t> hitsByUrl;
    for (POSITION pos = errors.GetStartPosition(); pos;) {
        kfixed_stringmap<CErrorStatData>::CAssoc* error = nullptr;
        errors.GetNextAssoc(pos, error);
        if (!error || error->key.mfn_s_View().substr(0, 3) != "404") continue;
        for (POSITION urlPos = error->value.urls.GetStartPosition(); urlPos;) {
            kfixed_stringmap<CFileReferrerStataData>::CAssoc* url = nullptr;
            error->value.urls.GetNextAssoc(urlPos, url);
            if (url) hitsByUrl[std::string(url->key.mfn_s_View())] += url->value.mfn_i64_Hits();
        }
    }
    std::vector<std::pair<int64_t, std::string>> rows;
    for (const auto& [url, hits] : hitsByUrl)
        if (hits > 0) rows.emplace_back(hits, url);
    std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::printf("top 404s:\n");
    for (size_t i = 0; i < rows.size() && i < count; ++i)
        std::printf("  %8lld  %s\n", static_cast<long long>(rows[i].first), rows[i].second.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string config, projectName, profileName, logPath, dataDir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--config") config = value;
        else if (key == "--project") projectName = value;
        else if (key == "--profile") profileName = value;
        else if (key == "--log") logPath = value;
        else if (key == "--data") dataDir = value;
        else return fn_i_Usage();
    }
    CLogDataManager& root = *fn_p_GetLogDataManager();
    std::unique_ptr<CProjectData> ownProject;
    CProjectData* project = nullptr;
    if (!config.empty()) {
        if (!root.mfn_b_Load(config.c_str())) {
            std::fprintf(stderr, "cannot load %s\n", config.c_str());
            return 1;
        }
        for (const auto& candidate : root.m_vpProject)
            if (fn_b_EqualNoCase(candidate->m_xSiteInfo.m_sName, projectName)) project = candidate.get();
    } else if (!logPath.empty() && !dataDir.empty()) {
        if (dataDir.back() != '/') dataDir += '/';
        ownProject = fn_p_MakeDefaultProject("default", logPath, dataDir);
        project = ownProject.get();
        // The profile keeps the database an earlier run left in its folder
        // instead of the fresh numbered folder the new profile was given.
        if (!project->m_vpProfile.empty()) {
            CProfileData& own = *project->m_vpProfile[0];
            const std::string folder = project->m_sDataFolder + fn_s_GetValidFileName(own.m_sName, "");
            if (own.m_sDataFolder != folder) {
                if (!own.m_sDataFolder.empty()) ::rmdir(own.m_sDataFolder.c_str());
                own.m_sDataFolder = folder;
            }
            own.m_bUniqueVisitorStat = true;
        }
    } else {
        return fn_i_Usage();
    }
    if (!project || project->m_vpProfile.empty()) {
        std::fprintf(stderr, "no such project or it has no profile\n");
        return 1;
    }
    CProfileData* profile = profileName.empty() ? project->m_vpProfile[0].get()
                                                : project->mfn_p_GetProfileByName(profileName);
    if (!profile) {
        std::fprintf(stderr, "no such profile\n");
        return 1;
    }
    try {
        CSilentProgressCallbackData progress;
        CLogFileAnalyzer analyzer;
        if (analyzer.mfn_i_Analyze(*project, *profile, progress) != 0) {
            std::fprintf(stderr, "the log files could not be read\n");
            return 1;
        }
        CWebReportData* data = analyzer.mfn_x_GetStatDataManager().mfn_p_GetStatData(0, progress);
        std::printf("records analysed: %lld\n", static_cast<long long>(analyzer.mfn_i64_GetTotalRecords()));
        if (!data) return 0;
        // clang-format off
        const struct { const char* name; int32_t counter; } rows[] = {
            {"hits",            DAYSTAT_HITS},
            {"visits",          DAYSTAT_VISITS},
            {"page views",      DAYSTAT_PAGEHITS},
            {"bounces",         DAYSTAT_SINGLEPAGEVISITS},
            {"unique visitors", DAYSTAT_UNIQUEVISITORS},
            {"errors",          DAYSTAT_ERRORHITS},
            {"bytes sent",      DAYSTAT_BYTESSENT},
        };
        // clang-format on
        for (const auto& row : rows) {
            // As the report: only a profile that counts unique visitors
            // has them (the period's distinct visitors, not a sum of days),
            // a lower bound once their map was given up.
            if (row.counter == DAYSTAT_UNIQUEVISITORS) {
                if (!profile->m_bUniqueVisitorStat) continue;
                if (!analyzer.mfn_x_GetStatDataManager().mfn_b_IsUniqueVisitorCounting()) {
                    std::printf("%-16s >= 100000000\n", row.name);
                    continue;
                }
            }
            std::printf("%-16s %lld\n", row.name, static_cast<long long>(data->totals.counters[row.counter]));
        }
        fn_v_PrintTop("top URLs:", data->urls, 10);
        fn_v_PrintTop("top phrases:", data->phrases, 10);
        fn_v_PrintTop404(data->errors, 10);
        fn_v_PrintTop("tracked files:", data->trackedFiles, 10);
        fn_v_PrintTop("spiders:", data->spiders, 10);
    } catch (const CKException& e) {
        std::fprintf(stderr, "analysis failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
