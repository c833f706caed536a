// Copyright (c) Kurmo Rivex developers.
//
// CKSVScrambleKey: the length constant K and the 18-byte table T with which
// the version-2 program scrambled its stored passwords. They belong to that
// program, so they are never part of this source: the importer takes them
// from a small key file, found by mfn_s_GetDefaultKeyFilePath:
//
//   1. the path in the environment variable "KRVX_V2_KEYFILE", when set and
//      not empty;
//   2. otherwise "krvx2key.ml" in the program folder.
//
// The key file is ".ml" text with one node:
//
//   <ksvkey>
//       lengthkey=0x1234ABCD          # K: decimal or 0x-hexadecimal, 32 bits
//       table="000102030405060708090a0b0c0d0e0f1011"   # T: 36 hex digits
//   </ksvkey>
//
// Without a key the version-2 reader stops at the first scrambled field and
// the import fails (the program then starts fresh). The key values never
// reach a log line. Plain value; not thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <string>

class CKSVScrambleKey {
public:
    static constexpr int kTableSize = 18;
    static constexpr const char* kKeyFileEnv = "KRVX_V2_KEYFILE";
    static constexpr const char* kKeyFileName = "krvx2key.ml";

    // An empty key: mfn_b_IsSet() is false.
    CKSVScrambleKey() = default;
    CKSVScrambleKey(uint32_t lengthKey, const std::array<uint8_t, kTableSize>& table)
        : m_dwLengthKey(lengthKey), m_abTable(table), m_bSet(true) {}

    bool mfn_b_IsSet() const { return m_bSet; }
    uint32_t mfn_dw_GetLengthKey() const { return m_dwLengthKey; }
    uint8_t mfn_by_GetTableByte(uint64_t index) const { return m_abTable[index % kTableSize]; }

    // Reads the key file at path (format above). True when both values were
    // read and valid; otherwise false after an error line saying what is
    // wrong, and the key is left empty. Never throws.
    bool mfn_b_Load(const std::string& path);

    // The key file path by the rule above; "" when neither gives one.
    static std::string mfn_s_GetDefaultKeyFilePath();

private:
    uint32_t m_dwLengthKey = 0;
    std::array<uint8_t, kTableSize> m_abTable{};
    bool m_bSet = false;
};
