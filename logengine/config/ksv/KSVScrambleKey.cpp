// Copyright (c) Kurmo Rivex developers.
#include "config/ksv/KSVScrambleKey.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "foundation/CaughtException.h"
#include "foundation/ConfigFileManager.h"
#include "foundation/DataDir.h"
#include "foundation/EventLog.h"

namespace {

// Decodes the key file's two text values into a CKSVScrambleKey, or leaves that object empty.
// mfn_b_Load resets the object, fetches both texts from the ksvkey node and turns them into local
// values with the two helpers above it. The object is assigned only after both values have passed,
// so a failed load never leaves half a key behind. mfn_s_GetDefaultKeyFilePath only composes a
// path; it does not check that a file exists there.
int fn_i_HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decimal, or hexadecimal with "0x"; the whole text must be the number and
// fit 32 bits (a negative decimal is taken as its two's complement).
bool fn_b_ParseLengthKey(const std::string& text, uint32_t& out) {
    // strtoll reads empty text as 0 and stops at its NUL, which would pass the tests below.
    if (text.empty()) return false;
    // strtoll sets errno on overflow but does not clear it on success, so a stale value would
    // reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 0);
    // Accepts -2147483648 to 4294967295; -1 becomes 0xFFFFFFFF. The test of *end refuses trailing
    // text, as in "12ab".
    if (errno != 0 || *end != '\0' || value < INT32_MIN || value > static_cast<long long>(UINT32_MAX)) return false;
    out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

bool CKSVScrambleKey::mfn_b_Load(const std::string& path) {
    *this = CKSVScrambleKey();
    try {
        CConfigFileManager file;
        if (!file.mfn_b_Read(path)) {
            KLOG_ERROR("failed in reading the version-2 key file " + path);
            return false;
        }
        CConfigNode* node = file.m_root.mfn_p_FindChildNode("ksvkey", nullptr);
        std::string lengthText, tableText;
        if (!node || !node->mfn_b_GetOrigValue("lengthkey", lengthText) ||
            !node->mfn_b_GetStrValue("table", tableText)) {
            KLOG_ERROR("version-2 key file lacks ksvkey->lengthkey or ksvkey->table: " + path);
            return false;
        }
        uint32_t lengthKey = 0;
        std::array<uint8_t, kTableSize> table{};
        // The exact length, 2 * 18 = 36 characters, keeps index 2 * i + 1 inside tableText (at
        // most 35).
        bool valid = fn_b_ParseLengthKey(lengthText, lengthKey) && tableText.size() == 2 * kTableSize;
        for (int i = 0; valid && i < kTableSize; ++i) {
            const int high = fn_i_HexDigit(tableText[2 * i]);
            const int low = fn_i_HexDigit(tableText[2 * i + 1]);
            valid = high >= 0 && low >= 0;
            // "1f" gives high 1 and low 15, so 1 << 4 | 15 = 31.
            table[i] = static_cast<uint8_t>(high << 4 | low);
        }
        if (!valid) {
            // The values themselves stay out of the log.
            KLOG_ERROR("invalid lengthkey or table (36 hexadecimal digits) in the version-2 key file " + path);
            return false;
        }
        *this = CKSVScrambleKey(lengthKey, table);
        return true;
    } catch (...) {
        KLOG_CAUGHT("");
    }
    return false;
}

std::string CKSVScrambleKey::mfn_s_GetDefaultKeyFilePath() {
    const char* env = std::getenv(kKeyFileEnv);
    // A variable that is set but empty counts as not set.
    if (env && *env) return env;
    const std::string programDir = fn_s_GetProgramDir();
    if (programDir.empty()) return "";
    // No separator is added, so the folder text has to end with one.
    return programDir + kKeyFileName;
}
