// Copyright (c) Kurmo Rivex developers.
#include "report/ReportStamp.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "config/ConfigNodeIO.h"
#include "config/ConfigVersion.h"
#include "config/LogDataManager.h"
#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/TimeRange.h"
#include "foundation/CaughtException.h"
#include "foundation/CheckedFile.h"
#include "foundation/ConfigFileManager.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/KException.h"
#include "foundation/MD5.h"
#include "foundation/NoFollow.h"
#include "report/ReportTemplate.h"

namespace {

// Collects fields into one MD5 sum. The order of the calls is part of the result: the same fields
// added in another order give another digest, and stamps written before such a change no longer
// match.
class CDigest {
public:
    // The context must be initialised before the first update, so it is done here and not left to
    // the user of the class.
    CDigest() { fn_v_MD5Init(m_xContext); }
    void mfn_v_Add(const std::string& text) {
        // Length first, so that two fields never run into each other.
        const std::string length = std::to_string(text.size()) + ":";
        // With the prefix, "ab" and "c" are fed as "2:ab1:c", while "a" and "bc" become "1:a2:bc".
        // Without it both pairs would be "abc" and give the same digest.
        mfn_v_AddRaw(length);
        mfn_v_AddRaw(text);
    }
    // Stands in for the file's content: path, size and modification time to the nanosecond are
    // added, and the file itself is not read. The path goes in as given, so the same file under
    // another path changes the digest.
    void mfn_v_AddFileState(const std::string& path) {
        struct stat st{};
        if (::stat(path.c_str(), &st) != 0) {
            // A failed stat still adds a field, so a file that appears or disappears between two
            // runs changes the digest instead of being passed over.
            mfn_v_Add(path + " missing");
            return;
        }
        mfn_v_Add(fn_s_Format("%s %lld %lld.%09ld", path.c_str(), static_cast<long long>(st.st_size),
                              static_cast<long long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec));
    }
    // Ends the sum, so call it once and add nothing afterwards. The 16 bytes become 32 digits; the
    // width of two keeps leading zeros, so a byte of 10 gives "0a".
    std::string mfn_s_Hex() {
        unsigned char digest[16];
        fn_v_MD5Final(digest, m_xContext);
        std::string hex;
        for (unsigned char c : digest) hex += fn_s_Format("%02x", c);
        return hex;
    }

private:
    void mfn_v_AddRaw(const std::string& text) {
        fn_v_MD5Update(m_xContext, reinterpret_cast<const unsigned char*>(text.data()),
                       static_cast<uint32_t>(text.size()));
    }
    MD5_CTX m_xContext;
};

// The configuration as the configuration file would hold it; "" when it
// cannot be written out.
std::string fn_s_ConfigText(CProjectData& project) {
    // Left out: what a report run leaves ("genreport"), and where the
    // database and the report are (the stamp lies in the one and checks the
    // files of the other), so that a stamp does not depend on the folders.
    kvector<std::string*> left{&project.m_sDataFolder};
    // Pointers into the live project are gathered, so the profile list must stay as it is until
    // the strings are back in place.
    for (auto& profile : project.m_vpProfile) {
        left.push_back(&profile->m_sGenReport);
        left.push_back(&profile->m_sDataFolder);
        left.push_back(&profile->m_xDestination.m_sExportFolder);
    }
    kvector<std::string> kept;
    // The fields are emptied in the caller's own project while it is saved, so no one else may
    // read it meanwhile. The values are kept in the same order as the pointers, which is what the
    // restore below goes by.
    for (std::string* text : left) kept.push_back(std::exchange(*text, std::string()));
    struct CRestore {
        kvector<std::string*>& left;
        kvector<std::string>& kept;
        // The destructor puts the strings back on every way out after this point, including an
        // exception thrown while saving.
        ~CRestore() {
            for (size_t i = 0; i < left.size(); ++i) *left[i] = std::move(kept[i]);
        }
    } restore{left, kept};
    std::string text;
    try {
        CConfigFileManager manager;
        manager.mfn_v_BeginSaveToText();
        CLogDataManager* root = fn_p_GetLogDataManager();
        const CFileTypeList& fileTypes = root->m_xOption.m_vFileType;
        CConfigNode* node = manager.m_root.mfn_p_AddChildNode("project");
        // The short circuit keeps a null node from being used; it then counts as not saved, and
        // the text stays empty.
        const bool savedProject = node && project.mfn_b_Save(node, fileTypes);
        if (node) node->mfn_b_EndNode();
        node = manager.m_root.mfn_p_AddChildNode("option");
        const bool savedOption = node && root->m_xOption.mfn_b_Save(node);
        if (node) node->mfn_b_EndNode();
        // Both parts must be saved. Half a configuration would give a digest that misses changes
        // in the other half, so the save is cancelled and "" returned.
        if (savedProject && savedOption)
            text = manager.mfn_s_EndSaveToText();
        else
            manager.mfn_v_CancelSave();
    } catch (const std::exception&) {
        KLOG_CAUGHT("");
        text.clear();
    }
    return text;
}

}  // namespace

std::string fn_s_GetReportInputDigest(CProjectData& project, const CReportTemplate* tmpl) {
    const std::string config = fn_s_ConfigText(project);
    // An empty configuration text is handed on as an empty digest, before anything else is looked
    // at.
    if (config.empty()) return "";
    CDigest digest;
    digest.mfn_v_Add(config);
    digest.mfn_v_Add(fn_s_Format("%u", kCurrentConfigVersion));
    // A new build of the program may write other pages.
    digest.mfn_v_AddFileState("/proc/self/exe");
    // The link above is added under the same name wherever the program lies; this adds the path it
    // leads to as well. If the link cannot be read, the field is left out and the digest is still
    // made.
    std::error_code ec;
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    if (!ec) digest.mfn_v_AddFileState(exe);
    if (tmpl) {
        digest.mfn_v_Add(tmpl->mfn_s_GetName());
        kvector<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(tmpl->m_sFolder, ec)) {
            if (entry.is_regular_file(ec)) files.push_back(entry.path().string());
        }
        // A folder that cannot be opened sets ec and gives a loop without turns. Returning ""
        // keeps that from looking like a template without files.
        if (ec) return "";
        // Directory iteration has no fixed order, so without sorting an unchanged folder could
        // give different digests.
        std::sort(files.begin(), files.end());
        for (const std::string& file : files) digest.mfn_v_AddFileState(file);
    }
    return digest.mfn_s_Hex();
}

bool fn_b_IsReportReproducible(const CProfileData& profile) {
    if (!profile.m_xDestination.m_bIsLocal) return false;
    const int32_t mode = profile.m_xTimeRange.m_iMode;
    // The modes counted from the first (28-37, 40, 41) or the last record
    // (18-27, 38, 39) of the database, as the report generator counts them.
    return mode == TIMERANGE_ALL || (mode >= 18 && mode <= 41);
}

// The result counts only when true is returned: stamp is reset first and filled line by line, so
// after false it may hold part of a file.
bool fn_b_ReadReportStamp(const std::string& path, CReportStamp& stamp) {
    stamp = CReportStamp();
    std::string text;
    try {
        CCheckedFileReader reader;
        if (!reader.mfn_b_Open(path) || !reader.mfn_b_IsChecked()) return false;
        text.resize(static_cast<size_t>(reader.mfn_i64_DataBytes()));
        if (!text.empty() && fread(text.data(), 1, text.size(), reader.mfn_x_File().m_pStream) != text.size())
            return false;
    } catch (const std::exception&) {
        return false;  // a damaged stamp: the report is written again
    }
    size_t pos = 0;
    bool digest = false;
    bool database = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // Each line must end with a line break, the last one too. An empty text skips the loop and
        // fails at the end, because neither required line was seen.
        if (end == std::string::npos) return false;
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.rfind("digest ", 0) == 0) {
            stamp.m_sDigest = line.substr(7);
            digest = true;
        } else if (line.rfind("database ", 0) == 0) {
            long long first = 0, last = 0, days = 0;
            // The offset 9 is the length of "database " with its blank. "database 100 200 3" gives
            // first 100, last 200 and 3 day files; fewer than three numbers reject the stamp.
            if (sscanf(line.c_str() + 9, "%lld %lld %lld", &first, &last, &days) != 3) return false;
            stamp.m_i64FirstTime = first;
            stamp.m_i64LastTime = last;
            stamp.m_i64DayFiles = days;
            database = true;
        } else if (line.rfind("file ", 0) == 0 && line.size() > 5) {
            stamp.m_vFiles.push_back(line.substr(5));
        } else {
            // An unknown key, an empty line or a "file" line without a name makes the whole stamp
            // unreadable.
            return false;
        }
    }
    // File lines are optional here; a stamp without them is turned down by
    // fn_b_AreStampFilesPresent.
    return digest && database;
}

void fn_v_WriteReportStamp(const std::string& path, const CReportStamp& stamp) {
    CCheckedFileWriter writer(path);
    FILE* out = writer.mfn_x_File().m_pStream;
    // Keys, blanks and line breaks must agree with fn_b_ReadReportStamp, which looks for exactly
    // these prefixes.
    fprintf(out, "digest %s\ndatabase %lld %lld %lld\n", stamp.m_sDigest.c_str(),
            static_cast<long long>(stamp.m_i64FirstTime), static_cast<long long>(stamp.m_i64LastTime),
            static_cast<long long>(stamp.m_i64DayFiles));
    for (const std::string& file : stamp.m_vFiles) fprintf(out, "file %s\n", file.c_str());
    writer.mfn_v_Commit(false);
}

bool fn_b_RemoveReportStamp(const std::string& path) {
    if (fn_b_UnlinkHeld(path)) return true;
    // errno is read for the reason, so no call that may change it belongs between the removal and
    // this line.
    KREPORT_SERIOUS(fn_s_Format("failed in removing %s: %s", path.c_str(), fn_s_FileErrorText(errno).c_str()));
    return false;
}

bool fn_b_AreStampFilesPresent(const CReportStamp& stamp, const std::string& root) {
    // all_of is true for an empty list, so without this test a stamp naming no files would pass as
    // a complete report.
    if (stamp.m_vFiles.empty()) return false;
    return std::all_of(stamp.m_vFiles.begin(), stamp.m_vFiles.end(), [&root](const std::string& file) {
        struct stat st{};
        const std::string path = root + file;
        // A link there is not the report's file: the report is written again.
        return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    });
}
