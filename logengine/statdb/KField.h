// Copyright (c) Kurmo Rivex developers.
//
// CKField: the normalised log record every reader fills and the analyzer
// reads, one 64-bit slot per field type (ELogFileFieldType 0-32), and the
// value kind of each type. Parsing a field text into a slot is the line
// parser's business (analysis/LogLineParser.h); this file only fixes how a
// value sits in its slot.
//
// A slot holds, by the kind of its type:
//   text            a pointer to NUL-terminated text in the reader's buffer,
//                   null when the field was absent, empty or "-"
//   integer, time   a signed 32-bit value in the low half, the high half 0
//   of day
//   date, date and  a signed 64-bit engine time (KTime.h); 0 = absent
//   time
// The record owns nothing: a text stays valid until its reader reads the
// next record. Plain value type; one thread at a time.
#pragma once

#include <cstdint>
#include <cstring>

// The field types. The record has slots for 0 to 32; 33 to 44 are mail-log
// types that no reader produces. -1 in a field order is a field that is read
// and thrown away.
enum ELogFileFieldType : int32_t {
    emLFFTRemoteHost = 0,
    emLFFTRemoteLogName = 1,
    emLFFTRemoteUserName = 2,
    emLFFTSiteName = 3,
    emLFFTServerName = 4,
    emLFFTLoadBalanceServerName = 5,  // set by the log file manager only
    emLFFTCSHostName = 6,
    emLFFTServerIP = 7,
    emLFFTServerPort = 8,
    emLFFTMethod = 9,
    emLFFTRequestProtocol = 10,
    emLFFTProtocolVersion = 11,
    emLFFTCLFTime = 12,  // the record time once the record is complete
    emLFFTTime = 13,
    emLFFTDate = 14,
    emLFFTBytes = 15,
    emLFFTSCBytes = 16,
    emLFFTCSBytes = 17,
    emLFFTFirstLineofRequest = 18,
    emLFFTQueryString = 19,
    emLFFTRequestURL = 20,
    emLFFTFileName = 21,
    emLFFTHTTPStatus = 22,
    emLFFTSubStatus = 23,
    emLFFTWin32Status = 24,
    emLFFTService = 25,
    emLFFTTimeTakenInMilliseconds = 26,
    emLFFTReferrer = 27,
    emLFFTUserAgent = 28,
    emLFFTCookie = 29,
    emLFFTProcessID = 30,
    emLFFTTimeTakenInMicroseconds = 31,  // stored into slot 26
    emLFFTTimeTakenInSeconds = 32,       // stored into slot 26
    emLFFTClientIP = 33,
    emLFFTPartnetName = 34,
    emLFFTRecipientAddress = 35,
    emLFFTEventID = 36,
    emLFFTMSGID = 37,
    emLFFTPriority = 38,
    emLFFTStatus = 39,
    emLFFTNumberRecipients = 40,
    emLFFTEncryption = 41,
    emLFFTLinkedMSGID = 42,
    emLFFTMessageSubject = 43,
    emLFFTSenderAddress = 44,
    emLFFTIgnored = -1,
};

// How the text of a field becomes the value of its slot.
enum ELogFieldKind : int32_t {
    emLFKText = 0,
    emLFKInteger = 1,    // base-10, saturating at the int32 range
    emLFKTimeOfDay = 4,  // h*3600 + m*60 + s
    emLFKDate = 5,       // engine time of the day's midnight
    emLFKDateTime = 6,   // "[" date, separator, time (zone ignored)
};

// The kind of a type 0-32; -1 for any other value.
int32_t fn_i_GetLogFieldKind(int32_t type);

class CKField {
public:
    static constexpr int32_t kSlotCount = 33;

    // All slots 0 (null texts, absent values).
    CKField() { mfn_v_Clear(); }

    void mfn_v_Clear() { std::memset(m_aSlots, 0, sizeof(m_aSlots)); }

    // True when type names a slot (0-32).
    static bool mfn_b_HasSlot(int32_t type) { return type >= 0 && type < kSlotCount; }

    // REQUIRES for all accessors: mfn_b_HasSlot(type) and the slot's kind
    // matches the accessor (text, int32, or engine time).
    char* mfn_psz_GetText(int32_t type) const { return reinterpret_cast<char*>(m_aSlots[type]); }
    void mfn_v_SetText(int32_t type, char* text) { m_aSlots[type] = reinterpret_cast<uintptr_t>(text); }

    int32_t mfn_i_GetInt(int32_t type) const { return static_cast<int32_t>(static_cast<uint32_t>(m_aSlots[type])); }
    void mfn_v_SetInt(int32_t type, int32_t value) { m_aSlots[type] = static_cast<uint32_t>(value); }

    int64_t mfn_i64_GetTime(int32_t type) const { return static_cast<int64_t>(m_aSlots[type]); }
    void mfn_v_SetTime(int32_t type, int64_t time) { m_aSlots[type] = static_cast<uint64_t>(time); }

    // The record time (slot 12).
    int64_t mfn_i64_GetRecordTime() const { return mfn_i64_GetTime(emLFFTCLFTime); }

    // Establishes the record invariants after the fields of a line are
    // stored: a non-zero date (slot 14) gives slot 12 = date + time of day
    // (slot 13), added in 64 bits; total bytes (slot 15) of 0 becomes sent +
    // received (16 + 17) when either is non-zero; then timeShift seconds are
    // added to slot 12.
    void mfn_v_Complete(int64_t timeShift);

private:
    uint64_t m_aSlots[kSlotCount];
};
