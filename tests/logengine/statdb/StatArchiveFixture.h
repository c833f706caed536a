// Copyright (c) Kurmo Rivex developers.
//
// Test helpers for the statistics archive forms: a byte builder for golden
// file images and a fixture that writes through CKArchive into a temporary
// file and reads a byte image back, reporting how many bytes the reader left.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "TestSupport.h"
#include "foundation/KArchive.h"
#include "foundation/KFile.h"
#include "statdb/StatArchive.h"

// Little-endian file image.
class CBytes {
public:
    CBytes& i32(int64_t v) { return mfn_x_Put(static_cast<uint64_t>(v), 4); }
    CBytes& i64(int64_t v) { return mfn_x_Put(static_cast<uint64_t>(v), 8); }
    CBytes& byte(int v) { return mfn_x_Put(static_cast<uint64_t>(v), 1); }
    CBytes& zeros(int n) {
        m_s.append(static_cast<size_t>(n), '\0');
        return *this;
    }
    // A key string: L = 0 for "", else L = length + 1, the text and a NUL.
    CBytes& key(const std::string& text) {
        if (text.empty()) return i32(0);
        i32(static_cast<int64_t>(text.size()) + 1);
        m_s += text;
        return byte(0);
    }
    // The counters form: hits, visits, pageviews, bandwidth.
    CBytes& counters(int64_t hits, int64_t visits, int64_t bandwidth, int64_t pageviews) {
        return i64(hits).i64(visits).i64(pageviews).i64(bandwidth);
    }
    CBytes& raw(const std::string& bytes) {
        m_s += bytes;
        return *this;
    }
    const std::string& str() const { return m_s; }
    operator const std::string&() const { return m_s; }

private:
    CBytes& mfn_x_Put(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) m_s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        return *this;
    }
    std::string m_s;
};

class CStatArchiveTest : public ::testing::Test {
protected:
    void TearDown() override {
        fn_v_SetArchiveVersion(kCurrentArchiveVersion);
        CKArchive::mfn_v_Set32BitCount(true);
    }

    // The bytes written through fn.
    std::string Written(const std::function<void(CKArchive&)>& fn) {
        CKFile file;
        EXPECT_TRUE(file.mfn_b_Open(m_dir.file("out.bin"), "wb"));
        CKArchive ar(&file, CKArchive::eStore);
        fn(ar);
        file.mfn_v_Close();
        return fn_s_ReadWholeFile(m_dir.file("out.bin"));
    }

    // Reads bytes through fn with the archive version set to version;
    // returns the bytes fn left unread. Exceptions pass through.
    int64_t ReadFrom(const std::string& bytes, const std::function<void(CKArchive&)>& fn,
                     uint32_t version = kCurrentArchiveVersion) {
        fn_v_WriteWholeFile(m_dir.file("in.bin"), bytes);
        CKFile file;
        EXPECT_TRUE(file.mfn_b_Open(m_dir.file("in.bin"), "rb"));
        CKArchive ar(&file, CKArchive::eLoad);
        fn_v_SetArchiveVersion(version);
        fn(ar);
        return ar.mfn_i64_BytesLeft();
    }

    // Writes value and reads it back into out; expects every byte consumed.
    template <class T>
    void RoundTrip(const T& value, T& out) {
        const std::string bytes = Written([&](CKArchive& ar) { ar << value; });
        EXPECT_EQ(ReadFrom(bytes, [&](CKArchive& ar) { ar >> out; }), 0);
    }

    CTempDir m_dir;
};
