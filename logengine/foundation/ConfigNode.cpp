// Copyright (c) Kurmo Rivex developers.
#include "foundation/ConfigNode.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>

#include "foundation/ConfigFileManager.h"
#include "foundation/EventLog.h"

namespace {

bool fn_b_IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool fn_b_IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads [white space][sign]digits from text, without the locale. False
// when no digit follows; out of range saturates.
bool fn_b_ReadDecimal(std::string_view text, int64_t& out) {
    size_t i = 0;
    while (i < text.size() && fn_b_IsSpace(text[i])) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !fn_b_IsDigit(text[i])) return false;
    // Accumulated as a negative number: its range holds INT64_MIN.
    const int64_t lowest = std::numeric_limits<int64_t>::min();
    int64_t value = 0;
    for (; i < text.size() && fn_b_IsDigit(text[i]); ++i) {
        const int digit = text[i] - '0';
        // Dividing a negative number rounds toward zero, so this finds exactly the values for
        // which value * 10 - digit would pass the lowest one. After -922337203685477580 the digit
        // 8 still fits and gives INT64_MIN; for 9 the bound is -922337203685477579 and the number
        // saturates.
        if (value < (lowest + digit) / 10) {
            value = lowest;
            while (i < text.size() && fn_b_IsDigit(text[i])) ++i;
            break;
        }
        value = value * 10 - digit;
    }
    // Negating INT64_MIN would overflow, so that case becomes the largest positive value;
    // 9223372036854775808 without a sign therefore gives INT64_MAX.
    if (!negative) value = value == lowest ? std::numeric_limits<int64_t>::max() : -value;
    out = value;
    return true;
}

// Text without a number gives 0, what follows the digits is ignored, and 3000000000 is held at
// 2147483647.
int32_t fn_i_ReadInt(std::string_view text) {
    int64_t v = 0;
    if (!fn_b_ReadDecimal(text, v)) return 0;
    if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

uint32_t fn_dw_ReadHex(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && fn_b_IsSpace(text[i])) ++i;
    // std::from_chars takes neither leading white space nor a 0x prefix, so both are stepped over
    // by hand. 0xff gives 255, and a bare 0x leaves no digits and gives 0.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
    uint32_t value = 0;
    auto r = std::from_chars(text.data() + i, text.data() + text.size(), value, 16);
    if (r.ec == std::errc::result_out_of_range) return std::numeric_limits<uint32_t>::max();
    return r.ec == std::errc() ? value : 0;
}

// Cuts a number list before every blank and tab; a piece that is one blank
// adds nothing, so a doubled blank between numbers adds no item. An empty
// first piece (empty value) adds nothing either, so an empty list comes
// back empty.
template <class Read>
void fn_v_SplitNumbers(const std::string& value, Read read) {
    // Each piece after a blank keeps that blank in front, which the readers skip. "1 2  3" is cut
    // into "1", " 2", " " and " 3", and the third piece is dropped.
    size_t next = value.find_first_of(" \t");
    std::string_view v(value);
    if (next != 0 && !value.empty()) read(v.substr(0, next));
    while (next != std::string::npos) {
        const size_t begin = next;
        next = value.find_first_of(" \t", begin + 1);
        std::string_view piece = v.substr(begin, next == std::string::npos ? std::string::npos : next - begin);
        if (piece != " ") read(piece);
    }
}

// Position of the next double quote at or after from, stepping over any
// character escaped by a backslash; npos when none.
size_t fn_n_FindQuote(const std::string& text, size_t from, bool escaped) {
    // escaped is true for raw text only. In decoded text a backslash is an ordinary character and
    // must not hide the quote after it.
    for (size_t i = from; i < text.size(); ++i) {
        if (escaped && text[i] == '\\') {
            ++i;
        } else if (text[i] == '"') {
            return i;
        }
    }
    return std::string::npos;
}

bool fn_b_Put(FILE* f, std::string_view s) { return s.empty() || std::fwrite(s.data(), 1, s.size(), f) == s.size(); }

template <class Int>
std::string_view fn_sv_Decimal(char (&buf)[24], Int value) {
    auto r = std::to_chars(buf, buf + sizeof(buf), value);
    return std::string_view(buf, static_cast<size_t>(r.ptr - buf));
}

std::string fn_s_QuotedItem(const std::string& text) {
    std::string item;
    item.reserve(text.size() + 3);
    item += '"';
    item += fn_s_EncodeStr(text);
    item += "\" ";
    return item;
}

}  // namespace

// Changes ASCII letters only, whatever the locale. Keys and node names pass through here when
// parsed and when looked up, which makes both case-insensitive.
std::string fn_s_ConfigLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

CConfigNode::CConfigNode() = default;

CConfigNode::~CConfigNode() { mfn_v_Clear(); }

void CConfigNode::mfn_v_Clear() {
    // A chain may hold many thousand nodes: free it in a loop, not by
    // recursion along the chain.
    CConfigNode* p = m_pNext;
    m_pNext = nullptr;
    while (p) {
        CConfigNode* next = p->m_pNext;
        // Unhooked before the delete, which runs mfn_v_Clear of that node: with m_pNext still set
        // it would free the rest of the chain itself, and this loop would then touch freed nodes.
        p->m_pNext = nullptr;
        delete p;
        p = next;
    }
    m_pLastSibling = nullptr;
    // For a parsed tree the vector holds the first node of each name; its destructor frees the
    // chain behind it, and its own children go by recursion, whose depth the parser limits.
    for (CConfigNode* child : m_vpChildren) delete child;
    std::vector<CConfigNode*>().swap(m_vpChildren);
    std::vector<std::pair<std::string, std::string>>().swap(m_vValues);
    std::vector<std::string>().swap(m_vsRawValues);
    m_mapChildName.clear();
    m_mapKey.clear();
    m_iDepth = 0;
    m_sName.clear();
    m_sIndent.clear();
    m_pManager = nullptr;
}

// ---- Navigation ----

CConfigNode* CConfigNode::mfn_p_GetChildNode(int32_t position, CConfigNode* previous) {
    // With previous given, position plays no part: the next node of the same name comes back, or
    // NULL at the end of the chain.
    if (previous) return previous->m_pNext;
    if (position < 0 || static_cast<size_t>(position) >= m_vpChildren.size()) KTHROW_SERIOUS("wrong index");
    return m_vpChildren[static_cast<size_t>(position)];
}

// To visit the nodes of one name, pass NULL first and then each result until NULL comes back. Only
// parsed nodes are found, since mfn_p_AddChildNode does not enter names in m_mapChildName.
CConfigNode* CConfigNode::mfn_p_FindChildNode(const std::string& name, CConfigNode* previous) {
    auto it = m_mapChildName.find(fn_s_ConfigLower(name));
    if (it == m_mapChildName.end()) return nullptr;
    return mfn_p_GetChildNode(it->second, previous);
}

// ---- Getters ----

int32_t CConfigNode::mfn_i_FindValue(const std::string& key) const {
    // Keys are stored in lower case, so the search key is lowered too. Result -1 means missing;
    // any other index is valid for both m_vValues and m_vsRawValues.
    auto it = m_mapKey.find(fn_s_ConfigLower(key));
    if (it == m_mapKey.end()) return -1;
    if (it->second < 0 || static_cast<size_t>(it->second) >= m_vValues.size()) KTHROW_SERIOUS("wrong index");
    return it->second;
}

bool CConfigNode::mfn_b_GetOrigValue(const std::string& key, std::string& out) const {
    out.clear();
    const int32_t i = mfn_i_FindValue(key);
    if (i < 0) return false;
    out = m_vValues[static_cast<size_t>(i)].second;
    return true;
}

bool CConfigNode::mfn_b_GetStrValue(const std::string& key, std::string& out) const {
    if (!mfn_b_GetOrigValue(key, out)) return false;
    // Takes one pair of quotes off the decoded value. The length check keeps a single quote
    // character, which is both first and last, from counting as a pair.
    if (out.size() >= 2 && out.front() == '"' && out.back() == '"') out = out.substr(1, out.size() - 2);
    return true;
}

// Only the exact text 1 is true; any other value, the word true included, gives false. out stays
// unchanged when the key is missing.
bool CConfigNode::mfn_b_GetBoolValue(const std::string& key, bool& out) const {
    const int32_t i = mfn_i_FindValue(key);
    if (i < 0) return false;
    out = m_vValues[static_cast<size_t>(i)].second == "1";
    return true;
}

bool CConfigNode::mfn_b_GetIntValue(const std::string& key, int32_t& out) const {
    const int32_t i = mfn_i_FindValue(key);
    if (i < 0) return false;
    out = fn_i_ReadInt(m_vValues[static_cast<size_t>(i)].second);
    return true;
}

bool CConfigNode::mfn_b_GetValue(const std::string& key, int64_t& out) const {
    const int32_t i = mfn_i_FindValue(key);
    if (i < 0) return false;
    int64_t v = 0;
    if (!fn_b_ReadDecimal(m_vValues[static_cast<size_t>(i)].second, v))
        KTHROW_SERIOUS(fn_s_Format("failed in reading %s->%s", m_sName.c_str(), key.c_str()));
    out = v;
    return true;
}

bool CConfigNode::mfn_b_GetCPUPercent(double& out) const {
    const int32_t i = mfn_i_FindValue("cpupercent");
    if (i < 0) return false;
    const std::string& v = m_vValues[static_cast<size_t>(i)].second;
    size_t p = 0;
    while (p < v.size() && fn_b_IsSpace(v[p])) ++p;
    // std::from_chars accepts no plus sign and uses a point as decimal separator whatever the
    // locale. Unreadable text gives 0.0 and the method still returns true.
    if (p < v.size() && v[p] == '+') ++p;
    double d = 0;
    auto r = std::from_chars(v.data() + p, v.data() + v.size(), d);
    out = r.ec == std::errc() ? d : 0.0;
    return true;
}

// Walks from quote to quote and ignores what stands between items. For the raw text "a\"b" "c" the
// items are a"b and c; removing the escapes first would make the inner quote end the first item.
bool CConfigNode::mfn_b_GetStrListValue(const std::string& key, std::vector<std::string>& out) const {
    out.clear();
    const int32_t i = mfn_i_FindValue(key);
    if (i < 0) return false;
    // The raw text still has its escapes, so an escaped quote inside an
    // item is told apart from the quotes around it; each item is decoded
    // on its own.
    const std::string& raw = m_vsRawValues[static_cast<size_t>(i)];
    const bool escaped = !raw.empty();
    const std::string& value = escaped ? raw : m_vValues[static_cast<size_t>(i)].second;
    size_t pos = 0;
    for (;;) {
        const size_t open = fn_n_FindQuote(value, pos, escaped);
        if (open == std::string::npos || open + 1 == value.size()) return true;
        const size_t close = fn_n_FindQuote(value, open + 1, escaped);
        if (close == std::string::npos) {
            const std::string message = "miss right \"  ";
            if (m_pManager) {
                m_pManager->mfn_v_ReportErrMsg(message, false);
            } else {
                KLOG_ERROR(message);
            }
            return false;
        }
        std::string item = value.substr(open + 1, close - open - 1);
        out.push_back(escaped ? fn_s_DecodeStr(item) : std::move(item));
        pos = close + 1;
    }
}

bool CConfigNode::mfn_b_GetDWordArray(std::vector<int32_t>& out) const {
    out.clear();
    const int32_t i = mfn_i_FindValue("dwarray");
    if (i < 0) return false;
    fn_v_SplitNumbers(m_vValues[static_cast<size_t>(i)].second,
                      [&out](std::string_view piece) { out.push_back(fn_i_ReadInt(piece)); });
    return true;
}

bool CConfigNode::mfn_b_GetChartPalette(std::vector<uint32_t>& out) const {
    out.clear();
    const int32_t i = mfn_i_FindValue("chartpalette");
    if (i < 0) return false;
    fn_v_SplitNumbers(m_vValues[static_cast<size_t>(i)].second,
                      [&out](std::string_view piece) { out.push_back(fn_dw_ReadHex(piece)); });
    return true;
}

// ---- Writers ----

FILE* CConfigNode::mfn_p_SaveStream() const {
    // NULL outside a save, so a file open for any other purpose is not written to.
    return m_pManager && (!m_pManager->m_sSavePath.empty() || m_pManager->m_bSaveToText) ? m_pManager->m_file.m_pStream
                                                                                           : nullptr;
}

// Writes value as it stands, so the caller must have escaped it: a raw LF or # would end the value
// on reading. At depth 1 the line starts with two tabs.
bool CConfigNode::mfn_b_AddUnCheckStr(const std::string& key, const std::string& value) {
    FILE* f = mfn_p_SaveStream();
    bool ok = f != nullptr;
    // The error flag is checked as well, so an earlier tag or comment that failed to write is
    // caught here; what fails later in the buffer shows up when the save ends.
    ok = ok && fn_b_Put(f, m_sIndent) && fn_b_Put(f, "\t") && fn_b_Put(f, key) && fn_b_Put(f, "=") &&
         fn_b_Put(f, value) && fn_b_Put(f, "\n") && !std::ferror(f);
    if (!ok) KTHROW_SERIOUS("failed in writing config file");
    return true;
}

bool CConfigNode::mfn_b_AddIntValue(const std::string& key, int32_t value) {
    char buf[24];
    return mfn_b_AddUnCheckStr(key, std::string(fn_sv_Decimal(buf, value)));
}

bool CConfigNode::mfn_b_AddInt64Value(const std::string& key, int64_t value) {
    char buf[24];
    return mfn_b_AddUnCheckStr(key, std::string(fn_sv_Decimal(buf, value)));
}

bool CConfigNode::mfn_b_AddStrValue(const std::string& key, const std::string& text) {
    return mfn_b_AddUnCheckStr(key, fn_s_QuotedItem(text));
}

bool CConfigNode::mfn_b_AddStrListValue(const std::string& key, const std::vector<std::string>& items) {
    std::string value;
    for (const std::string& item : items) value += fn_s_QuotedItem(item);
    return mfn_b_AddUnCheckStr(key, value);
}

namespace {

template <class Int>
std::string fn_s_DecimalList(const std::vector<Int>& items) {
    std::string value;
    char buf[24];
    for (Int item : items) {
        value += fn_sv_Decimal(buf, item);
        value += ' ';
    }
    return value;
}

}  // namespace

bool CConfigNode::mfn_b_AddSortFieldList(const std::vector<int32_t>& items) {
    return mfn_b_AddUnCheckStr("acceptedsortfield", fn_s_DecimalList(items));
}

bool CConfigNode::mfn_b_AddDWordArray(const std::vector<int32_t>& items) {
    return mfn_b_AddUnCheckStr("dwarray", fn_s_DecimalList(items));
}

bool CConfigNode::mfn_b_AddChartPalette(const std::vector<uint32_t>& colors) {
    std::string value;
    for (uint32_t color : colors) {
        char buf[9];
        auto r = std::to_chars(buf, buf + 8, color, 16);
        // Pads to eight digits: ff8000 takes six, so two zeros go in front and 00ff8000 is
        // written. std::to_chars adds no terminating NUL, hence the explicit end in the next
        // append.
        value.append(8 - static_cast<size_t>(r.ptr - buf), '0');
        value.append(buf, r.ptr);
        value += ' ';
    }
    return mfn_b_AddUnCheckStr("chartpalette", value);
}

// Writes the opening tag at once; the closing one comes only with mfn_b_EndNode on the child. This
// node owns the child, so the returned pointer is valid until this node is cleared.
CConfigNode* CConfigNode::mfn_p_AddChildNode(const std::string& name) {
    auto* child = new CConfigNode;
    child->m_sName = name;
    child->m_iDepth = m_iDepth + 1;
    child->m_pManager = m_pManager;
    m_vpChildren.push_back(child);
    child->mfn_b_BeginNode();
    return child;
}

bool CConfigNode::mfn_b_WriteTagLine(const char* open) {
    // Errors stay in the stream's error flag; EndSave fails the save on it.
    if (FILE* f = mfn_p_SaveStream())
        (void)(fn_b_Put(f, m_sIndent) && fn_b_Put(f, open) && fn_b_Put(f, m_sName) && fn_b_Put(f, ">\n"));
    return true;
}

bool CConfigNode::mfn_b_BeginNode() {
    // Built once here and used for the closing tag, key lines and comments, so a node must begin
    // before it writes anything else.
    m_sIndent.assign(static_cast<size_t>(m_iDepth > 0 ? m_iDepth : 0), '\t');
    return mfn_b_WriteTagLine("<");
}

bool CConfigNode::mfn_b_EndNode() { return mfn_b_WriteTagLine("</"); }

bool CConfigNode::mfn_b_AddComment(const std::string& text) {
    FILE* f = mfn_p_SaveStream();
    if (!f) return true;
    std::string lines = m_sIndent + "# ";
    for (char c : text) {
        if (c == '\n') {
            // Each line of the text gets its own # mark; without it the rest would be read as
            // content. At depth 1 the text a, LF, b gives two lines, each a tab, the mark and one
            // letter.
            lines += '\n';
            lines += m_sIndent;
            lines += "# ";
        } else if (c != '\0') {
            lines += c;
        }
    }
    lines += '\n';
    fn_b_Put(f, lines);
    return true;
}
