// Copyright (c) Kurmo Rivex developers.
#include "analysis/BZ2File.h"

#include <strings.h>

#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <future>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "foundation/TaskPool.h"
#include "foundation/WorkerThreads.h"

namespace {

// The 48-bit numbers a block and a stream's end start with.
constexpr uint64_t kBlockMagic = 0x314159265359;
constexpr uint64_t kEndMagic = 0x177245385090;
constexpr uint64_t kMagicMask = (uint64_t{1} << 48) - 1;
// Compressed bytes the block finder reads at a time.
constexpr size_t kAheadReadBytes = 1048576;
// Zero bytes kept after the finder's bytes: a bit read loads 8 bytes.
constexpr size_t kWindowPad = 8;
// The most compressed bits a block is looked for in (a block of 900k
// symbols compresses to well under 1 MB).
constexpr uint64_t kMaxBlockBits = uint64_t{8} << 21;

// The 8 bytes at p, the first the most significant.
uint64_t fn_u64_Load(const uint8_t* p) {
    uint64_t v = 0;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

// count bits (1 to 56) of data from bit on, the first the most significant.
// REQUIRES: 8 bytes readable from the byte holding bit.
uint64_t fn_u64_Bits(const uint8_t* data, uint64_t bit, int count) {
    return (fn_u64_Load(data + (bit >> 3)) << (bit & 7)) >> (64 - count);
}

// The first bit from from on, before last, where a block or end magic
// starts; last when none does. REQUIRES: 8 bytes readable from the byte
// holding each bit before last.
uint64_t fn_u64_FindMagic(const uint8_t* data, uint64_t from, uint64_t last) {
    for (uint64_t byte = from >> 3; byte * 8 < last; ++byte) {
        const uint64_t word = fn_u64_Load(data + byte);
        for (int shift = 0; shift < 8; ++shift) {
            const uint64_t bit = byte * 8 + static_cast<uint64_t>(shift);
            if (bit < from) continue;
            if (bit >= last) return last;
            const uint64_t value = (word >> (16 - shift)) & kMagicMask;
            if (value == kBlockMagic || value == kEndMagic) return bit;
        }
    }
    return last;
}

// Bits written most significant first.
class CBitWriter {
public:
    explicit CBitWriter(size_t bytes) { m_sOut.reserve(bytes); }
    // The low count bits (at most 32) of value.
    void mfn_v_Put(uint64_t value, int count) {
        m_u64Held = (m_u64Held << count) | (value & ((uint64_t{1} << count) - 1));
        m_iHeld += count;
        while (m_iHeld >= 8) {
            m_iHeld -= 8;
            m_sOut.push_back(static_cast<char>(m_u64Held >> m_iHeld));
        }
    }
    // The bytes, the last one padded with zero bits.
    std::string mfn_s_Take() {
        if (m_iHeld > 0) m_sOut.push_back(static_cast<char>(m_u64Held << (8 - m_iHeld)));
        m_iHeld = 0;
        return std::move(m_sOut);
    }

private:
    std::string m_sOut;
    uint64_t m_u64Held = 0;
    int m_iHeld = 0;
};

// A bzip2 stream of the one block at bits [from, to) of data (from its
// magic on): the header of level, the block, the end magic and, as the
// stream's CRC, the block's.
std::string fn_s_OneBlockStream(const uint8_t* data, uint64_t from, uint64_t to, char level, uint32_t crc) {
    CBitWriter out(static_cast<size_t>((to - from) / 8 + 16));
    for (const char c : {'B', 'Z', 'h', level}) out.mfn_v_Put(static_cast<uint8_t>(c), 8);
    for (uint64_t bit = from; bit < to; bit += 32) {
        const int count = static_cast<int>(std::min<uint64_t>(32, to - bit));
        out.mfn_v_Put(fn_u64_Bits(data, bit, count), count);
    }
    out.mfn_v_Put(kEndMagic >> 24, 24);
    out.mfn_v_Put(kEndMagic, 24);
    out.mfn_v_Put(crc, 32);
    return out.mfn_s_Take();
}

// Room a block is decoded into (that of a 900k block of text), grown when
// a block gives more.
constexpr size_t kBlockRoomBytes = 1048576;

// A block decoded ahead; ok false when its stream failed.
struct CDecoded {
    std::unique_ptr<char[]> data;
    size_t size = 0;
    size_t capacity = 0;
    bool ok = false;
};

CDecoded fn_x_DecodeStream(std::string& stream) {
    CDecoded out;
    bz_stream z{};
    if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) return out;
    z.next_in = stream.data();
    z.avail_in = static_cast<unsigned>(stream.size());
    for (;;) {
        if (out.size == out.capacity &&
            !fn_b_GrowBuffer(out.data, out.capacity, out.size, std::max<size_t>(out.capacity * 2, kBlockRoomBytes),
                             CBZ2File::kMaxBlockBytes))
            break;
        z.next_out = out.data.get() + out.size;
        z.avail_out = static_cast<unsigned>(out.capacity - out.size);
        const int status = BZ2_bzDecompress(&z);
        out.size = out.capacity - z.avail_out;
        if (status == BZ_STREAM_END) {
            out.ok = true;
            break;
        }
        if (status != BZ_OK || (z.avail_in == 0 && z.avail_out > 0)) break;
    }
    BZ2_bzDecompressEnd(&z);
    return out;
}

}  // namespace

struct CBZ2File::CAhead {
    explicit CAhead(int threads) : pool(threads), limit(static_cast<size_t>(threads) + 2) {}

    enum EState {
        emHeader,    // a stream's header is next, at byte header
        emBlocks,    // inside a stream: the block at bit blockStart
        emDone,      // the last stream ended (what follows is not bzip2)
        emFallBack,  // the one decoder takes over
    };

    // window holds the file's bytes [base, mfn_i64_End()), then kWindowPad
    // zero bytes; bits are counted from the file's start.
    int64_t mfn_i64_End() const { return base + static_cast<int64_t>(window.size() - kWindowPad); }
    uint64_t mfn_u64_Bits(uint64_t bit, int count) const {
        return fn_u64_Bits(window.data(), bit - static_cast<uint64_t>(base) * 8, count);
    }
    uint64_t mfn_u64_FindMagic(uint64_t from, uint64_t last) const {
        const uint64_t at = static_cast<uint64_t>(base) * 8;
        return fn_u64_FindMagic(window.data(), from - at, last - at) + at;
    }
    // Reads until the bytes before end are held or the file ends.
    void mfn_v_Have(std::FILE* file, int64_t end) {
        while (mfn_i64_End() < end && !eof) {
            const size_t held = window.size() - kWindowPad;
            window.resize(held + kAheadReadBytes + kWindowPad);
            const size_t n = std::fread(window.data() + held, 1, kAheadReadBytes, file);
            window.resize(held + n);
            window.insert(window.end(), kWindowPad, 0);
            if (n < kAheadReadBytes) eof = true;
        }
    }
    // Forgets the bytes before byte from.
    void mfn_v_DropBefore(int64_t from) {
        if (from - base < static_cast<int64_t>(4 * kAheadReadBytes)) return;
        window.erase(window.begin(), window.begin() + (from - base));
        base = from;
    }

    CTaskPool pool;
    const size_t limit;  // blocks in flight
    std::deque<std::future<CDecoded>> jobs;
    std::vector<uint8_t> window = std::vector<uint8_t>(kWindowPad, 0);
    int64_t base = 0;
    bool eof = false;
    EState state = emHeader;
    int64_t header = 0;
    uint64_t blockStart = 0;
    uint64_t scanFrom = 0;  // the next magic is looked for from here
    char level = '9';
    uint32_t streamCrc = 0;  // of the blocks so far
    int streams = 0;         // ended
};

CBZ2File::CBZ2File() = default;

CBZ2File::~CBZ2File() { mfn_v_CloseCompressedFile(); }

bool CBZ2File::mfn_b_Init() {
    m_asExtensions.clear();
    m_asExtensions.push_back("bz");
    m_asExtensions.push_back("bz2");
    return true;
}

void CBZ2File::mfn_v_EndStream() {
    if (m_bInStream) BZ2_bzDecompressEnd(&m_xStream);
    m_bInStream = false;
}

void CBZ2File::mfn_v_CloseCompressedFile() {
    m_pAhead.reset();
    mfn_v_EndStream();
    if (m_pFile != nullptr) std::fclose(m_pFile);
    m_pFile = nullptr;
    mfn_v_FreePending();
}

bool CBZ2File::mfn_b_OpenStream() {
    // "e": the log stream must not leak into spawned programs.
    m_pFile = std::fopen(m_sPath.c_str(), "rbe");
    m_i64Position = 0;
    m_i64InputBase = 0;
    m_xStream = bz_stream{};
    m_bInStream = false;
    m_bStreamSeen = false;
    m_bEnded = false;
    m_sReadError.clear();
    mfn_v_DropPending();
    if (m_pFile == nullptr) {
        KLOG_ERROR(fn_s_Format("cannot open %s: %s", m_sPath.c_str(), std::strerror(errno)));
        return false;
    }
    if (!m_pInput) m_pInput = std::make_unique<char[]>(kInputBytes);
    m_xStream.next_in = m_pInput.get();
    m_i64AheadBytes = 0;
    m_i64SkipBytes = 0;
    // The threads start at the first read: a stream reopened to be put back
    // at its start may not be read again.
    m_pAhead.reset();
    m_iAheadThreads = 0;
    struct stat info {};
    const int threads = fn_i_GetWorkerThreadCount() - 2;  // besides the reading and counting threads
    if (threads >= 2 && ::fstat(fileno(m_pFile), &info) == 0 && info.st_size >= kAheadMinFileBytes)
        m_iAheadThreads = threads;
    return true;
}

std::string CBZ2File::mfn_s_MemberNameOf(const std::string& fileName) const {
    if (fileName.size() < 4) return fileName;
    const char* extension = fn_psz_GetExtFromFileName(fileName.c_str());
    if (extension == nullptr) return fileName;
    if (strcasecmp(extension, "bz") == 0) return fileName.substr(0, fileName.size() - 3);
    if (strcasecmp(extension, "bz2") == 0) return fileName.substr(0, fileName.size() - 4);
    return fileName;
}

bool CBZ2File::mfn_b_OpenByHandle(int handle) {
    if (!mfn_b_IsOpened(handle)) return false;
    m_i64Position = 0;
    return true;
}

bool CBZ2File::mfn_b_Close(int /*handle*/) {
    if (m_pFile == nullptr) {
        KLOG_ERROR("no open stream");
        return false;
    }
    mfn_v_CloseCompressedFile();
    return mfn_b_OpenStream();
}

bool CBZ2File::mfn_b_FillInput() {
    m_i64InputBase += m_xStream.next_in - m_pInput.get();
    const size_t n = fn_n_RefillInput(m_pFile, m_pInput.get(), kInputBytes, m_xStream.next_in, m_xStream.avail_in);
    if (n == 0 && std::ferror(m_pFile)) mfn_v_SetReadError(std::strerror(errno));
    return n > 0;
}

void CBZ2File::mfn_v_SetBlockDamage(int status, int64_t start) {
    const char* reason = status == BZ_DATA_ERROR         ? "data integrity error"
                         : status == BZ_DATA_ERROR_MAGIC ? "not bzip2 data"
                         : status == BZ_MEM_ERROR        ? "out of memory"
                         : status == BZ_UNEXPECTED_EOF   ? "unexpected end of file"
                                                         : "damaged data";
    mfn_v_SetReadError(fn_s_Format("%s after byte %lld", reason, static_cast<long long>(start)));
}

int CBZ2File::mfn_i_DrainBlock(size_t& produced) {
    // With no input the decoder finishes the block it has (its CRC is
    // checked when its last byte comes out) and stops: the next block needs
    // more input than the bits it holds.
    bz_stream& z = m_xStream;
    const unsigned heldInput = z.avail_in;
    z.avail_in = 0;
    produced = 0;
    int status = BZ_OK;
    for (;;) {
        if (m_nPendingEnd == m_nPendingSize &&
            !mfn_b_GrowPending(std::max<size_t>(m_nPendingSize * 2, 1048576), kMaxBlockBytes)) {
            status = m_nPendingSize >= kMaxBlockBytes ? BZ_DATA_ERROR : BZ_MEM_ERROR;
            break;
        }
        const size_t room = m_nPendingSize - m_nPendingEnd;
        z.next_out = m_pPending.get() + m_nPendingEnd;
        z.avail_out = static_cast<unsigned>(std::min<size_t>(room, INT_MAX));
        status = BZ2_bzDecompress(&z);
        const size_t n = room - z.avail_out;
        m_nPendingEnd += n;
        produced += n;
        if (status != BZ_OK || z.avail_out > 0) break;
    }
    z.avail_in = heldInput;
    return status;
}

void CBZ2File::mfn_v_AheadStep() {
    CAhead& a = *m_pAhead;
    if (a.state == CAhead::emHeader) {
        a.mfn_v_DropBefore(a.header);
        a.mfn_v_Have(m_pFile, a.header + 10);  // "BZh", the level, a magic
        if (a.mfn_i64_End() <= a.header && a.eof && a.streams > 0) {
            a.state = CAhead::emDone;
            return;
        }
        // libbz2 refuses a header at its first byte that does not fit (after
        // a stream, the bytes that follow are then left unread).
        const uint8_t* h = a.window.data() + (a.header - a.base);
        const int64_t held = std::min<int64_t>(4, a.mfn_i64_End() - a.header);
        for (int64_t i = 0; i < held; ++i) {
            const bool fits = i < 3 ? h[i] == "BZh"[i] : h[i] >= '1' && h[i] <= '9';
            if (fits) continue;
            a.state = a.streams > 0 ? CAhead::emDone : CAhead::emFallBack;
            return;
        }
        if (a.mfn_i64_End() < a.header + 10) {
            a.state = CAhead::emFallBack;  // cut: the one decoder tells where
            return;
        }
        a.level = static_cast<char>(h[3]);
        a.streamCrc = 0;
        a.blockStart = static_cast<uint64_t>(a.header + 4) * 8;
        a.scanFrom = a.blockStart;
        a.state = CAhead::emBlocks;
    }
    a.mfn_v_DropBefore(static_cast<int64_t>(a.blockStart / 8));
    // The magic after the current block's start (or the stream's end).
    uint64_t next = 0;
    for (;;) {
        const uint64_t last = static_cast<uint64_t>(a.mfn_i64_End()) * 8 - 47;
        next = a.scanFrom < last ? a.mfn_u64_FindMagic(a.scanFrom, last) : last;
        if (next < last) break;
        if (a.eof || last - a.blockStart > kMaxBlockBits) {
            a.state = CAhead::emFallBack;  // cut, or no block
            return;
        }
        a.scanFrom = std::max(a.scanFrom, last);
        a.mfn_v_Have(m_pFile, a.mfn_i64_End() + static_cast<int64_t>(kAheadReadBytes));
    }
    if (next > a.blockStart) {
        // A block ends at next; the stream's first magic only starts one.
        if (a.mfn_u64_Bits(a.blockStart, 48) != kBlockMagic || next - a.blockStart < 80) {
            a.state = CAhead::emFallBack;
            return;
        }
        const auto crc = static_cast<uint32_t>(a.mfn_u64_Bits(a.blockStart + 48, 32));
        a.streamCrc = ((a.streamCrc << 1) | (a.streamCrc >> 31)) ^ crc;
        const uint64_t base = static_cast<uint64_t>(a.base) * 8;
        auto stream = std::make_shared<std::string>(
            fn_s_OneBlockStream(a.window.data(), a.blockStart - base, next - base, a.level, crc));
        auto job = std::make_shared<std::packaged_task<CDecoded()>>([stream] { return fn_x_DecodeStream(*stream); });
        a.jobs.push_back(job->get_future());
        a.pool.mfn_v_Run([job] { (*job)(); });
    }
    if (a.mfn_u64_Bits(next, 48) == kBlockMagic) {
        a.blockStart = next;
        a.scanFrom = next + 80;
        return;
    }
    // The stream's end: its CRC and the padding to a whole byte.
    a.mfn_v_Have(m_pFile, static_cast<int64_t>((next + 80 + 7) / 8));
    if (static_cast<uint64_t>(a.mfn_i64_End()) * 8 < next + 80 ||
        static_cast<uint32_t>(a.mfn_u64_Bits(next + 48, 32)) != a.streamCrc) {
        a.state = CAhead::emFallBack;
        return;
    }
    ++a.streams;
    a.header = static_cast<int64_t>((next + 80 + 7) / 8);
    a.state = CAhead::emHeader;
}

bool CBZ2File::mfn_b_NextAheadBlock() {
    CAhead& a = *m_pAhead;
    try {
        while (a.jobs.size() < a.limit && (a.state == CAhead::emHeader || a.state == CAhead::emBlocks))
            mfn_v_AheadStep();
    } catch (const std::exception&) {
        a.state = CAhead::emFallBack;  // out of memory or threads: the one decoder
    }
    if (a.jobs.empty()) {
        if (a.state == CAhead::emDone) return false;
        mfn_v_FallBack();
        return false;
    }
    CDecoded block = a.jobs.front().get();
    a.jobs.pop_front();
    if (!block.ok) {
        mfn_v_FallBack();
        return false;
    }
    m_pPending = std::move(block.data);
    m_nPendingSize = block.capacity;
    m_nPendingAt = 0;
    m_nPendingEnd = block.size;
    m_i64AheadBytes += static_cast<int64_t>(block.size);
    return true;
}

void CBZ2File::mfn_v_FallBack() {
    m_pAhead.reset();
    mfn_v_DropPending();
    m_i64SkipBytes = m_i64AheadBytes;
    m_i64InputBase = 0;
    m_xStream = bz_stream{};
    m_xStream.next_in = m_pInput.get();
    m_bInStream = false;
    m_bStreamSeen = false;
    if (fseeko(m_pFile, 0, SEEK_SET) != 0) mfn_v_SetReadError(std::strerror(errno));
    std::clearerr(m_pFile);
}

bool CBZ2File::mfn_b_NextBlock() {
    if (m_iAheadThreads > 0) {
        try {
            m_pAhead = std::make_unique<CAhead>(m_iAheadThreads);
        } catch (const std::exception&) {
            m_pAhead.reset();  // no threads: the one decoder
        }
        m_iAheadThreads = 0;
    }
    if (m_pAhead) {
        if (mfn_b_NextAheadBlock()) return true;
        if (m_pAhead) {
            m_pAhead.reset();  // the last stream ended
            return false;
        }
        if (!m_sReadError.empty()) return false;
    }
    bz_stream& z = m_xStream;
    int64_t blockStart = mfn_i64_InputOffset();
    for (;;) {
        if (!m_bInStream) {
            if (z.avail_in == 0 && !mfn_b_FillInput()) {
                // An empty file is a stream cut before its start.
                if (!m_bStreamSeen) mfn_v_SetBlockDamage(BZ_UNEXPECTED_EOF, blockStart);
                return false;
            }
            if (BZ2_bzDecompressInit(&z, 0, 0) != BZ_OK) {
                mfn_v_SetBlockDamage(BZ_MEM_ERROR, blockStart);
                return false;
            }
            m_bInStream = true;
            blockStart = mfn_i64_InputOffset();
        }
        size_t produced = 0;
        int status = mfn_i_DrainBlock(produced);
        if (status == BZ_OK && produced > 0) return true;  // a whole block, checked
        if (status == BZ_OK) {
            // No block ready: decode on (no room for output, so nothing of
            // the next block comes out before its CRC can be checked).
            if (z.avail_in == 0 && !mfn_b_FillInput()) status = BZ_UNEXPECTED_EOF;
            if (status == BZ_OK) {
                char none = 0;
                z.next_out = &none;
                z.avail_out = 0;
                status = BZ2_bzDecompress(&z);
            }
            if (status == BZ_OK) continue;
        }
        if (status == BZ_STREAM_END) {
            // The stream's own CRC passed too; a block it still held came
            // out checked.
            mfn_v_EndStream();
            m_bStreamSeen = true;
            blockStart = mfn_i64_InputOffset();
            if (produced > 0) return true;
            continue;
        }
        mfn_v_EndStream();
        mfn_v_DropPending();
        if (status == BZ_DATA_ERROR_MAGIC && m_bStreamSeen) return false;  // bytes after the last stream
        mfn_v_SetBlockDamage(status, blockStart);
        return false;
    }
}

int CBZ2File::mfn_i_Read(int handle, void* buffer, unsigned size) {
    if (!mfn_b_IsReadable(handle)) return -1;
    char* out = static_cast<char*>(buffer);
    const size_t wanted = std::min<unsigned>(size, INT_MAX);
    size_t delivered = 0;
    while (delivered < wanted) {
        if (mfn_n_PendingLeft() > 0 && m_i64SkipBytes > 0) {
            // Given already by the blocks decoded ahead.
            const size_t n = static_cast<size_t>(std::min<int64_t>(m_i64SkipBytes, mfn_n_PendingLeft()));
            m_nPendingAt += n;
            m_i64SkipBytes -= static_cast<int64_t>(n);
            continue;
        }
        if (mfn_n_PendingLeft() > 0) {
            delivered += mfn_n_TakePending(out + delivered, wanted - delivered);
            continue;
        }
        if (m_bEnded || !m_sReadError.empty()) break;
        if (!mfn_b_NextBlock()) m_bEnded = true;
    }
    m_i64Position += static_cast<int64_t>(delivered);
    if (delivered == 0 && !m_sReadError.empty()) return -1;
    return static_cast<int>(delivered);
}

int64_t CBZ2File::mfn_i64_Tell(int handle) {
    if (!mfn_b_IsReadable(handle)) return -1;
    return m_i64Position;
}
