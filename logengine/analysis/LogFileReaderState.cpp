// Copyright (c) Kurmo Rivex developers.
//
// CLogFileReader: read states. Stored items are handed to the current items
// by the first bytes of their data (the head digest), so that a file keeps
// its state when it is renamed, compressed or moved into an archive; and
// the read states and checkpoints a reader gives back.
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "analysis/LogFileReader.h"
#include "foundation/FileUtil.h"
#include "foundation/HtmlUtil.h"

namespace {

// Key of an item among a reader's items; NUL never occurs in a path.
std::string fn_s_ItemKey(const CLogFileItem& item) { return item.m_sPath + '\0' + item.m_sMember; }

int64_t fn_i64_ResumeOf(const CLogFileItem& stored) { return stored.mfn_i64_ResumeAt(); }

std::string fn_s_HeadDigest(const std::string& head, int64_t bytes) {
    return fn_s_GetMD5Str(reinterpret_cast<const unsigned char*>(head.data()), static_cast<size_t>(bytes));
}

// The lengths a stored digest may cover: its own, or for an item stored
// without it, what the digest was taken over then: the first 4096 bytes or
// the whole of a shorter file (its size, or where its reading ended).
kvector<int64_t> fn_x_StoredHeadLengths(const CLogFileItem& stored) {
    kvector<int64_t> lengths;
    if (stored.m_i64HeadBytes >= 0) {
        lengths.push_back(stored.m_i64HeadBytes);
        return lengths;
    }
    lengths.push_back(CLogFileReader::kHeadDigestBytes);
    for (const int64_t n : {stored.m_i64Size, stored.m_i64OffsetReached})
        if (n >= 0 && n < CLogFileReader::kHeadDigestBytes && std::find(lengths.begin(), lengths.end(), n) == lengths.end())
            lengths.push_back(n);
    return lengths;
}

// One current item of the readers, with its head once read.
struct SCurrentItem {
    CLogFileReader* reader = nullptr;
    size_t index = 0;
    bool headRead = false;
    bool headOk = false;
    bool headDamaged = false;
    bool taken = false;
    std::string head;

    const CLogFileItem& mfn_x_Item() const { return reader->mfn_x_GetItems()[index]; }
    // False when the item cannot be opened.
    bool mfn_b_Head() {
        if (!headRead) {
            headRead = true;
            headOk = reader->mfn_b_ReadHead(index, head, headDamaged);
        }
        return headOk;
    }
    // The stored offset lies within the data: a file shorter than where it
    // was read to is another file (copytruncate emptied it).
    bool mfn_b_Holds(const CLogFileItem& stored) const {
        const int64_t resume = fn_i64_ResumeOf(stored);
        const CLogFileItem& item = mfn_x_Item();
        if (item.m_sMember.empty() && resume > item.m_i64Size) return false;
        // A head shorter than the digest's span is all the data there is.
        if (!headDamaged && static_cast<int64_t>(head.size()) < CLogFileReader::kHeadDigestBytes &&
            resume > static_cast<int64_t>(head.size()))
            return false;
        return true;
    }
};

}  // namespace

bool CLogFileReader::mfn_b_ReadHead(size_t index, std::string& head, bool& error) {
    head.clear();
    error = false;
    if (index >= m_items.size()) return false;
    const CLogFileItem& item = m_items[index];
    bool opened = false;
    {
        CCFFile file;
        if (!item.m_sMember.empty()) {
            opened = m_xHandlers.mfn_b_OpenCFFile(file, item.m_sPath.c_str(), item.m_sMember.c_str());
        } else {
            // Only a regular file: opening a fifo would wait for its writer.
            struct stat status {};
            opened = stat(item.m_sPath.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
                     file.mfn_b_Open(item.m_sPath.c_str());
        }
        if (opened) {
            head.resize(kHeadDigestBytes);
            size_t got = 0;
            while (got < head.size()) {
                const int32_t n = file.mfn_n_Read(head.data() + got, static_cast<uint32_t>(head.size() - got));
                if (n <= 0) break;
                got += static_cast<size_t>(n);
            }
            error = !file.mfn_s_GetReadError().empty();
            head.resize(got);
        }
        file.mfn_v_Close();
    }
    for (const std::unique_ptr<CCompressedFile>& handler : m_xHandlers.mfn_x_GetHandlers())
        handler->mfn_v_CloseCompressedFile();
    return opened;
}

void CLogFileReader::mfn_v_TakeStoredItem(size_t index, const CLogFileItem& stored, int64_t headBytes) {
    CLogFileItem& item = m_items[index];
    item.m_i64PrevModTime = stored.m_i64ModTime;
    item.m_i64PrevSize = stored.m_i64Size;
    item.m_sHeadDigest = stored.m_sHeadDigest;
    item.m_i64HeadBytes = headBytes;
    item.m_bReadToEnd = stored.m_bReadToEnd;
    item.m_i64OffsetReached = 0;
    item.m_i64ResumeOffset = fn_i64_ResumeOf(stored);
    item.m_i64StopOffset = stored.m_i64StopOffset;
}

void CLogFileReader::mfn_v_ReadOnlyStoredItems() {
    for (CLogFileItem& item : m_items)
        if (item.m_i64StopOffset < 0) {
            item.m_i64ResumeOffset = 0;
            item.m_i64StopOffset = 0;
        }
}

kvector<CLogFileItem> CLogFileReader::fn_x_HandReadStates(const kvector<CLogFileReader*>& readers,
                                                          const kvector<CLogFileItem>& stored) {
    kvector<SCurrentItem> current;
    for (CLogFileReader* reader : readers) {
        if (reader == nullptr) continue;
        for (size_t i = 0; i < reader->m_items.size(); ++i) {
            SCurrentItem c;
            c.reader = reader;
            c.index = i;
            current.push_back(std::move(c));
        }
    }
    kvector<bool> given(stored.size(), false);
    auto give = [&](SCurrentItem& c, size_t s, int64_t headBytes) {
        c.reader->mfn_v_TakeStoredItem(c.index, stored[s], headBytes);
        c.taken = true;
        given[s] = true;
    };

    // The same path and member first; a duplicate path keeps its first item.
    std::unordered_map<std::string, size_t> byPath;
    byPath.reserve(stored.size());
    for (size_t s = 0; s < stored.size(); ++s) byPath.emplace(fn_s_ItemKey(stored[s]), s);
    for (SCurrentItem& c : current) {
        const auto found = byPath.find(fn_s_ItemKey(c.mfn_x_Item()));
        if (found == byPath.end() || given[found->second]) continue;
        const size_t s = found->second;
        const CLogFileItem& item = c.mfn_x_Item();
        const CLogFileItem& was = stored[s];
        // Unchanged since it was stored: trusted without opening it (its
        // opening checks the head again when there is anything to read).
        if (item.m_i64Size >= 0 && item.m_i64Size == was.m_i64Size && item.m_i64ModTime == was.m_i64ModTime) {
            give(c, s, was.m_i64HeadBytes);
            continue;
        }
        // A file that cannot be opened now keeps its state: its opening
        // fails the run, and checks the head once it can be read.
        if (!c.mfn_b_Head()) {
            give(c, s, was.m_i64HeadBytes);
            continue;
        }
        for (const int64_t n : fn_x_StoredHeadLengths(was)) {
            if (static_cast<int64_t>(c.head.size()) < n || fn_s_HeadDigest(c.head, n) != was.m_sHeadDigest) continue;
            if (c.mfn_b_Holds(was)) give(c, s, n);
            break;
        }
    }

    // Then the data alone: (length, digest) -> the stored items left, in
    // stored order. An empty head proves nothing.
    std::map<std::pair<int64_t, std::string>, kvector<size_t>> byHead;
    kvector<int64_t> lengths;
    for (size_t s = 0; s < stored.size(); ++s) {
        if (given[s] || stored[s].m_sHeadDigest.empty()) continue;
        for (const int64_t n : fn_x_StoredHeadLengths(stored[s])) {
            if (n <= 0) continue;
            byHead[{n, stored[s].m_sHeadDigest}].push_back(s);
            if (std::find(lengths.begin(), lengths.end(), n) == lengths.end()) lengths.push_back(n);
        }
    }
    std::sort(lengths.begin(), lengths.end(), std::greater<int64_t>());
    // Members of an archive of several members (tar, zip) go by their names
    // alone: opening each for its head may read the archive again each time.
    std::unordered_map<std::string, int32_t> members;
    for (const SCurrentItem& c : current)
        if (!c.mfn_x_Item().m_sMember.empty()) ++members[c.mfn_x_Item().m_sPath];
    if (!byHead.empty()) {
        for (SCurrentItem& c : current) {
            if (c.taken) continue;
            const CLogFileItem& item = c.mfn_x_Item();
            if (!item.m_sMember.empty() && members[item.m_sPath] > 1) continue;
            if (!c.mfn_b_Head()) continue;
            for (const int64_t n : lengths) {
                if (c.taken) break;
                if (static_cast<int64_t>(c.head.size()) < n) continue;
                const auto found = byHead.find({n, fn_s_HeadDigest(c.head, n)});
                if (found == byHead.end()) continue;
                for (const size_t s : found->second) {
                    if (given[s] || !c.mfn_b_Holds(stored[s])) continue;
                    give(c, s, n);
                    break;
                }
            }
        }
    }
    for (CLogFileReader* reader : readers)
        if (reader != nullptr) reader->mfn_v_SortLogFileItems();
    kvector<CLogFileItem> left;
    for (size_t s = 0; s < stored.size(); ++s)
        if (!given[s]) left.push_back(stored[s]);
    return left;
}

bool CLogFileReader::mfn_b_SetLogFileReadState(const CLogFileReadState& state) {
    fn_x_HandReadStates({this}, state.m_items);
    return true;
}

bool CLogFileReader::mfn_b_GetLogFileReadState(CLogFileReadState& state) {
    mfn_v_StoreReadOffset();
    state.m_items = m_items;
    state.m_i64FirstRowTime = 0;
    state.m_i64RowsRead = 0;
    return true;
}

CReadCheckpoint CLogFileReader::mfn_x_GetCheckpoint() const {
    CReadCheckpoint checkpoint;
    if (m_iState != emStateReady || m_iRecordItem < 0 || static_cast<size_t>(m_iRecordItem) >= m_items.size())
        return checkpoint;
    checkpoint.item = m_iRecordItem;
    checkpoint.state = m_items[static_cast<size_t>(m_iRecordItem)];
    checkpoint.state.m_i64OffsetReached = m_i64RecordStart;
    checkpoint.state.m_bReadToEnd = false;
    // An offset of 0 resumes at the stored resume offset: the line at 0
    // must be read again from the start.
    if (m_i64RecordStart == 0) checkpoint.state.m_i64ResumeOffset = 0;
    return checkpoint;
}

bool CLogFileReader::mfn_b_GetReadStateAt(const CReadCheckpoint& checkpoint, CLogFileReadState& state) {
    mfn_b_GetLogFileReadState(state);
    const auto item = static_cast<size_t>(checkpoint.item);
    if (checkpoint.item < 0 || item >= state.m_items.size()) return true;
    if (m_vStartItems.size() == state.m_items.size())
        for (size_t i = item + 1; i < state.m_items.size(); ++i) state.m_items[i] = m_vStartItems[i];
    state.m_items[item] = checkpoint.state;
    return true;
}
