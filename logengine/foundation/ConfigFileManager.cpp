// Copyright (c) Kurmo Rivex developers.
#include "foundation/ConfigFileManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <utility>

#include "foundation/CheckedFile.h"
#include "foundation/EventLog.h"

// ---- Value escaping ----

std::string fn_s_EncodeStr(const std::string& text) {
    // Only characters the parser treats specially change: a#b becomes a\#b. The reserve leaves
    // room for a few escapes, 16 bytes reserving 16 + 2 + 2 = 20.
    std::string out;
    out.reserve(text.size() + text.size() / 8 + 2);
    for (char c : text) {
        switch (c) {
        // A raw LF or CR ends a value even after a backslash, so line ends need letter escapes.
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        // "#" would otherwise start a comment and cut the value on reading.
        case '"': case '<': case '>': case '\\': case '#': out += '\\'; out += c; break;
        case '\0': break;
        default: out += c; break;
        }
    }
    return out;
}

std::string fn_s_DecodeStr(const std::string& text) {
    if (text.find('\\') == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (i + 1 == text.size()) {
            const std::string message = fn_s_Format("invalid encoded string: %s", text.c_str());
            fn_v_LogDebugMsg("%s", message.c_str());
            KLOG_ERROR(message);
            break;
        }
        // Moving i onto the escaped character uses it up, so it cannot start another escape:
        // backslash, backslash, n gives a backslash and the letter n, not an LF.
        const char next = text[++i];
        out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    }
    return out;
}

// ---- Parser ----

namespace {

bool fn_b_IsKeyChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The ">" that ends a tag on this line; NULL when a CR, LF or the end of
// the text comes first.
const char* fn_p_FindTagEnd(const char* p) {
    for (; *p && *p != '\r' && *p != '\n'; ++p)
        if (*p == '>') return p;
    return nullptr;
}

// Skips a comment up to and including its LF.
void fn_v_SkipComment(const char*& p, int32_t& lines) {
    const char* lf = std::strchr(p, '\n');
    if (!lf) {
        p += std::strlen(p);
        return;
    }
    p = lf + 1;
    ++lines;
}

// Steps over a value or text up to a stop character; a backslash takes the
// next character along unless that is a CR, LF or the end of the text.
const char* fn_p_ScanEscaped(const char* p, char stop) {
    while (*p && *p != stop && *p != '\r' && *p != '\n') {
        // With stop # the text a\#b#c is scanned up to the second #. The checks on p[1] keep the
        // step of two from passing the terminating NUL or a line end.
        const bool takesNext = *p == '\\' && p[1] && p[1] != '\r' && p[1] != '\n';
        p += takesNext ? 2 : 1;
    }
    return p;
}

// Trims blanks but not tabs. Opening and closing tags both come through here, so Node may be
// closed by node.
std::string fn_s_TrimmedName(const char* begin, const char* end) {
    while (begin < end && *begin == ' ') ++begin;
    while (end > begin && end[-1] == ' ') --end;
    return fn_s_ConfigLower(std::string(begin, end));
}

}  // namespace

// Keeps m_vValues and m_vsRawValues the same length, so one index serves both. The raw text is
// stored only when it holds a backslash; an empty raw entry tells mfn_b_GetStrListValue that there
// were no escapes.
void CConfigNode::mfn_v_AppendValue(std::string key, std::string raw) {
    const int32_t index = static_cast<int32_t>(m_vValues.size());
    if (raw.find('\\') == std::string::npos) {
        m_vValues.emplace_back(key, std::move(raw));
        m_vsRawValues.emplace_back();
    } else {
        m_vValues.emplace_back(key, fn_s_DecodeStr(raw));
        m_vsRawValues.push_back(std::move(raw));
    }
    // A repeated key leads to its last value; the earlier ones stay in m_vValues but are not found
    // by key.
    m_mapKey.insert_or_assign(std::move(key), index);
}

// Expects p on the first non-blank character of the line. For "Path = a\#b  # note" the key is
// path, the raw value a\#b and the decoded value a#b.
bool CConfigNode::mfn_b_ParseKeyLine(const char*& p) {
    CConfigFileManager* mgr = m_pManager;
    const char* keyBegin = p;
    while (fn_b_IsKeyChar(*p)) ++p;
    const char* keyEnd = p;
    if (*p == ' ' || *p == '\t') {
        while (*p && *p != '=' && *p != '#' && *p != '\r' && *p != '\n') ++p;
        if (*p != '=') {
            mgr->mfn_v_ReportErrMsg("miss '='", true);
            return false;
        }
    } else if (*p != '=') {
        mgr->mfn_v_ReportErrMsg("Invalid char", true);
        return false;
    }
    const char* begin = ++p;
    p = fn_p_ScanEscaped(p, '#');
    const char* end = p;
    if (*p == '#') {
        fn_v_SkipComment(p, mgr->m_iLineCount);
    } else if (*p == '\n') {
        ++p;
        ++mgr->m_iLineCount;
    } else if (*p == '\r') {
        // The LF of a CR LF pair is left to mfn_b_Parse, which counts it, so the pair is one line.
        ++p;
    }
    while (begin < end && *begin == ' ') ++begin;
    while (end > begin && end[-1] == ' ') --end;
    mfn_v_AppendValue(fn_s_ConfigLower(std::string(keyBegin, keyEnd)), std::string(begin, end));
    return true;
}

// Leaves p on the character that stopped the scan, for mfn_b_Parse to handle. That method calls
// here only on a character that is no stop, so each call moves p forward.
void CConfigNode::mfn_v_ParseTextLine(const char*& p) {
    const char* begin = p;
    p = fn_p_ScanEscaped(p, '<');
    const char* end = p;
    while (begin < end && *begin == ' ') ++begin;
    while (end > begin && end[-1] == ' ') --end;
    mfn_v_AppendValue(std::string(), std::string(begin, end));
}

// Links a new child into this node and lets it parse its own content; p is shared by reference, so
// this node then goes on where the child stopped.
bool CConfigNode::mfn_b_ParseOpenTag(const char*& p) {
    CConfigFileManager* mgr = m_pManager;
    const char* gt = fn_p_FindTagEnd(p + 1);
    if (!gt) {
        mgr->mfn_v_ReportErrMsg("<> is not match", false);
        return false;
    }
    std::string name = fn_s_TrimmedName(p + 1, gt);
    p = gt + 1;
    // Filter and intranet files come from outside: bound the recursion.
    if (m_iDepth >= CConfigFileManager::kMaxNodeDepth) {
        // A cleared root has depth 0, so 1000 nested tags pass and the next one ends here.
        mgr->mfn_v_ReportErrMsg("nesting is too deep", true);
        return false;
    }
    auto owned = std::make_unique<CConfigNode>();
    CConfigNode* child = owned.get();
    child->m_sName = name;
    child->m_pManager = mgr;
    auto it = m_mapChildName.find(name);
    if (it == m_mapChildName.end()) {
        child->m_iDepth = m_iDepth + 1;
        // Room is reserved first so that push_back cannot throw once the pointer is released,
        // which would leak the child and leave the map with an index to no slot.
        m_vpChildren.reserve(m_vpChildren.size() + 1);
        m_mapChildName.emplace(std::move(name), static_cast<int32_t>(m_vpChildren.size()));
        m_vpChildren.push_back(owned.release());
    } else {
        if (it->second < 0 || static_cast<size_t>(it->second) >= m_vpChildren.size()) KTHROW_SERIOUS("wrong index");
        CConfigNode* first = m_vpChildren[static_cast<size_t>(it->second)];
        // Nodes of one name form a chain and only the first is in m_vpChildren. After a, b, a, a
        // the vector holds two nodes; the first a keeps the chain's end in m_pLastSibling, so
        // appending needs no walk.
        CConfigNode* last = first->m_pLastSibling ? first->m_pLastSibling : first;
        child->m_iDepth = first->m_iDepth;
        last->m_pNext = owned.release();
        first->m_pLastSibling = child;
    }
    if (!child->mfn_b_Parse(p)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

// Reads one node's content up to its closing tag or the end of the text, one construct per pass.
// Nested nodes recurse through mfn_b_ParseOpenTag, all moving the same p.
bool CConfigNode::mfn_b_Parse(const char*& p) {
    CConfigFileManager* mgr = m_pManager;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        switch (*p) {
        case '\0':
            return true;
        case '\n':
            ++p;
            ++mgr->m_iLineCount;
            break;
        case '\r':
            ++p;
            break;
        case '#':
            fn_v_SkipComment(p, mgr->m_iLineCount);
            break;
        case '<':
            if (std::strncmp(p, "<!--", 4) == 0) {
                // A comment may span lines.
                const char* close = std::strstr(p + 4, "-->");
                if (!close) {
                    mgr->mfn_v_ReportErrMsg("a comment is not closed", true);
                    return false;
                }
                // The comment is skipped in one step, so its line ends are counted here to keep
                // later error lines right.
                mgr->m_iLineCount += static_cast<int32_t>(std::count(p, close, '\n'));
                p = close + 3;
            } else if (p[1] == '!' || p[1] == '?' || p[1] == '/') {
                const char* gt = fn_p_FindTagEnd(p + 2);
                if (!gt) {
                    mgr->mfn_v_ReportErrMsg("<> is not match", true);
                    return false;
                }
                if (p[1] == '/') {
                    const std::string name = fn_s_TrimmedName(p + 2, gt);
                    if (name != m_sName) {
                        mgr->mfn_v_ReportErrMsg(
                            fn_s_Format("node name %s and %s are not match", name.c_str(), m_sName.c_str()), true);
                        return false;
                    }
                    p = gt + 1;
                    return true;
                }
                p = gt + 1;
            } else if (!mfn_b_ParseOpenTag(p)) {
                return false;
            }
            break;
        default:
            if (mgr->m_iKeyValueMode) {
                if (!mfn_b_ParseKeyLine(p)) return false;
            } else {
                mfn_v_ParseTextLine(p);
            }
            break;
        }
    }
}

// ---- CConfigFileManager ----

CConfigFileManager::CConfigFileManager() { m_root.m_pManager = this; }

CConfigFileManager::~CConfigFileManager() {
    // Comes first because it removes the temporary file of an unfinished save; the close below
    // covers a file open without one.
    mfn_v_CancelSave();
    m_file.mfn_v_Close();
    m_root.mfn_v_Clear();
}

void CConfigFileManager::mfn_v_ReportErrMsg(const std::string& message, bool serious) {
    const std::string text = fn_s_Format("failed in parsing data file %s, line:%d. msg: %s",
                                         m_file.mfn_s_GetFileName().c_str(), m_iLineCount, message.c_str());
    if (serious) KTHROW_SERIOUS(text);
    KLOG_ERROR(text);
    fn_v_NoteFailureReason(text.c_str());
}

bool CConfigFileManager::mfn_b_Read(const std::string& path) {
    mfn_v_CancelSave();
    m_root.mfn_v_Clear();
    // mfn_v_Clear resets m_pManager too, and the parser needs it for line counts and error
    // reports.
    m_root.m_pManager = this;
    auto fail = [&path]() {
        const std::string text = fn_s_Format("failed in opening %s", path.c_str());
        fn_v_LogDebugMsg("%s", text.c_str());
        KLOG_ERROR(text);
        return false;
    };
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFileSize) return fail();
    if (!m_file.mfn_b_Open(path, "rt")) return fail();

    // The whole file in one block (CR LF arrives as LF, so fewer bytes may
    // come than the size), parsed in place.
    std::unique_ptr<char[]> text(new char[size + 1]);
    size_t got = 0;
    while (got < size) {
        const size_t n = std::fread(text.get() + got, 1, size - got, m_file.m_pStream);
        if (n == 0) break;
        got += n;
    }
    const bool readError = std::ferror(m_file.m_pStream) != 0;
    m_file.mfn_v_Close();
    if (readError) return fail();
    // The parser gets no length and stops at this NUL. It goes after the bytes received, which is
    // why the buffer has size + 1.
    text[got] = '\0';

    const char* cursor = text.get();
    if (!m_root.mfn_b_Parse(cursor)) {
        KLOG_ERROR("");
        return false;
    }
    return true;
}

bool CConfigFileManager::mfn_b_BeginSave(const std::string& path, unsigned permissions) {
    mfn_v_CancelSave();
    m_file.mfn_v_Close();
    m_root.mfn_v_Clear();
    m_root.m_pManager = this;
    // mkstemp makes the file with mode 0600, so a password written into it
    // is never readable by others, not even for a moment.
    std::string temp = path + ".tmpXXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) KTHROW_SERIOUS(fn_s_Format("failed in opening %s", path.c_str()));
    ::close(fd);
    if (!m_file.mfn_b_Open(temp, "wt")) {
        ::unlink(temp.c_str());
        KTHROW_SERIOUS(fn_s_Format("failed in opening %s", path.c_str()));
    }
    // A non-empty m_sSavePath marks a save in progress for the writers and mfn_v_CancelSave, so it
    // is set only once the temporary file is open.
    m_sSavePath = path;
    m_sTempPath = temp;
    m_uPermissions = permissions;
    return true;
}

void CConfigFileManager::mfn_v_EndSave() {
    if (m_bSaveToText) {
        mfn_v_CancelSave();
        return;
    }
    if (m_sSavePath.empty()) {
        m_file.mfn_v_Close();
        m_root.mfn_v_Clear();
        m_root.m_pManager = this;
        return;
    }
    const std::string target = m_sSavePath;
    const std::string temp = m_sTempPath;
    // Cleared before any step can fail, so that after a throw no save counts as in progress.
    m_sSavePath.clear();
    m_sTempPath.clear();

    // Any failed write of the save left the stream's error flag set.
    FILE* stream = m_file.m_pStream;
    // Taken out of m_file so that the result of fclose can be checked: buffered data may fail to
    // reach the file as late as that.
    m_file.m_pStream = nullptr;
    bool ok = stream && std::fflush(stream) == 0 && !std::ferror(stream);
    if (stream && std::fclose(stream) != 0) ok = false;
    m_file.mfn_v_Close();
    // Data is synced and the mode set before the rename, so the target name gets only a complete
    // file with its final mode. A step failing earlier keeps the rename from running.
    ok = ok && fn_i_SyncPath(temp, false) == 0 && ::chmod(temp.c_str(), m_uPermissions) == 0 &&
         ::rename(temp.c_str(), target.c_str()) == 0;
    m_root.mfn_v_Clear();
    m_root.m_pManager = this;
    if (!ok) {
        ::unlink(temp.c_str());
        KTHROW_SERIOUS(fn_s_Format("failed in writing %s", target.c_str()));
    }
    // Make the rename itself durable; the new file is in place either way.
    std::string folder = std::filesystem::path(target).parent_path().string();
    fn_i_SyncPath(folder.empty() ? "." : folder, true);
}

void CConfigFileManager::mfn_v_BeginSaveToText() {
    mfn_v_CancelSave();
    m_file.mfn_v_Close();
    m_root.mfn_v_Clear();
    m_root.m_pManager = this;
    // The stream updates both members when flushed or closed, so they are valid only after that.
    // The buffer outlives the stream and must be freed.
    m_file.m_pStream = ::open_memstream(&m_pText, &m_uTextSize);
    if (!m_file.m_pStream) KTHROW_SERIOUS("failed in writing the configuration into memory");
    m_bSaveToText = true;
}

std::string CConfigFileManager::mfn_s_EndSaveToText() {
    FILE* stream = std::exchange(m_file.m_pStream, nullptr);
    bool ok = m_bSaveToText && stream && std::fflush(stream) == 0 && !std::ferror(stream);
    if (stream && std::fclose(stream) != 0) ok = false;
    // Each LF as CR LF, as the text-mode file of a file save writes it.
    std::string text;
    if (ok && m_pText) {
        text.reserve(m_uTextSize + m_uTextSize / 16);
        for (const char c : std::string_view(m_pText, m_uTextSize)) {
            if (c == '\n') text += '\r';
            text += c;
        }
    }
    mfn_v_DropTextSave();
    if (!ok) KTHROW_SERIOUS("failed in writing the configuration into memory");
    return text;
}

void CConfigFileManager::mfn_v_DropTextSave() {
    std::free(std::exchange(m_pText, nullptr));
    m_uTextSize = 0;
    m_bSaveToText = false;
    m_root.mfn_v_Clear();
    m_root.m_pManager = this;
}

void CConfigFileManager::mfn_v_CancelSave() {
    if (m_bSaveToText) {
        // Closing comes first because fclose still writes to m_pText and m_uTextSize, which the
        // next call frees and resets.
        m_file.mfn_v_Close();
        mfn_v_DropTextSave();
        return;
    }
    // Without a save the root is left alone, so a tree that was read survives this call.
    if (m_sSavePath.empty()) return;
    m_file.mfn_v_Close();
    ::unlink(m_sTempPath.c_str());
    m_sSavePath.clear();
    m_sTempPath.clear();
    m_root.mfn_v_Clear();
    m_root.m_pManager = this;
}
