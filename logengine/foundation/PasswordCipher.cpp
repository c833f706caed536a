// Copyright (c) Kurmo Rivex developers.
#include "foundation/PasswordCipher.h"

#include <cstdint>

#include "foundation/EventLog.h"

namespace {

// Converts text to hex and back by XORing byte i with key byte i modulo the key length. Both
// directions take the key position from the decoded byte, not from the hex digit, so the same key
// restores the text.
uint8_t fn_ui8_HexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
    return 0;  // stored forms from old files are read leniently
}

}  // namespace

std::string fn_s_EncryptPassword(const std::string& text, const std::string& key) {
    if (key.empty()) return text;
    static const char kDigits[] = "0123456789abcdef";
    std::string stored;
    stored.reserve(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) {
        // With 'A' (0x41) and key byte 'k' (0x6B) the XOR gives 0x2A, stored as "2a".
        const uint8_t b = static_cast<uint8_t>(static_cast<uint8_t>(text[i]) ^
                                               static_cast<uint8_t>(key[i % key.size()]));
        stored += kDigits[b >> 4];
        stored += kDigits[b & 0x0F];
    }
    return stored;
}

std::string fn_s_DecryptPassword(const std::string& stored, const std::string& key) {
    if (key.empty() || stored.empty()) return stored;
    if (stored.size() % 2 != 0) {
        KLOG_ERROR("");
        return stored;
    }
    std::string text;
    text.reserve(stored.size() / 2);
    for (size_t j = 0; j < stored.size() / 2; ++j) {
        // The first digit is the high half: "2a" gives 0x2A, and XOR with 'k' (0x6B) gives 'A'
        // again.
        const uint8_t b = static_cast<uint8_t>((fn_ui8_HexValue(stored[2 * j]) << 4) | fn_ui8_HexValue(stored[2 * j + 1]));
        text += static_cast<char>(b ^ static_cast<uint8_t>(key[j % key.size()]));
    }
    return text;
}
