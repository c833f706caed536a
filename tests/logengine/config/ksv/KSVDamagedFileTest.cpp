// Copyright (c) Kurmo Rivex developers.
//
// Damaged version-2 data files: every cut of a valid file fails cleanly
// (the address sanitizer checks that what was read is freed), and lengths
// or counts beyond the file are refused before anything is allocated.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "AllocationProbe.h"
#include "KSVFixtureWriter.h"
#include "TestSupport.h"
#include "config/ksv/KSVArchive.h"
#include "config/ksv/KSVLogDataManager.h"
#include "foundation/KException.h"

namespace {

const char kException[] = "Exception is catched in load data function";

std::string fn_s_SampleFile() {
    CKSVLogDataManager data;
    data.m_vpSites.push_back(fn_p_MakeRichSite(1, 2, "first"));
    data.m_vpSites.push_back(fn_p_MakeRichSite(3, 4, "second"));
    data.m_vScheduleItems.resize(1);
    data.m_vScheduleItems[0].m_sName = "nightly";
    return fn_s_MakeKSVFile(0x20500, data);
}

TEST(KSVDamagedFileTest, EveryCutOfAValidFileFails) {
    const std::string whole = fn_s_SampleFile();
    // The body from an archive over the first size bytes of the file.
    auto loadBody = [&whole](size_t size) {
        std::string buffer = whole.substr(0, size) + '\0';  // fmemopen wants a byte
        std::unique_ptr<FILE, int (*)(FILE*)> file(fmemopen(buffer.data(), buffer.size(), "rb"), &std::fclose);
        std::fseek(file.get(), 8, SEEK_SET);
        CKSVScrambleKey key = fn_x_TestKey();
        CKSVArchive archive(file.get(), size - 8, 8, 0x20500, &key);
        CKSVLogDataManager reader;
        return reader.mfn_b_Load(archive);
    };
    ASSERT_TRUE(loadBody(whole.size()));
    // The file ends in the fifteen system strings "sysN", so every byte is
    // needed and every cut must throw.
    for (size_t size = 8; size < whole.size(); ++size) EXPECT_THROW(loadBody(size), CKException) << "cut at " << size;
}

TEST(KSVDamagedFileTest, CutInsideAProfileKeepsWhatWasReadUntilDestruction) {
    CEventLogCapture log;
    CTempDir dir;
    const std::string path = dir.file("krvx.dat");
    const std::string whole = fn_s_SampleFile();
    const size_t secondProfile = whole.find("second profile");
    ASSERT_NE(secondProfile, std::string::npos);
    fn_v_WriteWholeFile(path, whole.substr(0, secondProfile + 20));
    CKSVLogDataManager reader(fn_x_TestKey());
    EXPECT_FALSE(reader.mfn_b_Load(path.c_str()));
    EXPECT_EQ(log.mfn_i_Count(kException), 1u);
    EXPECT_EQ(log.mfn_i_Count("end of file"), 1u);
    ASSERT_EQ(reader.m_vpSites.size(), 2u);
    EXPECT_EQ(reader.m_vpSites[0]->m_vpProfiles.size(), 1u);
    EXPECT_EQ(reader.m_vpSites[1]->m_vpProfiles.at(0)->m_sName, "second profile");
}

TEST(KSVDamagedFileTest, LengthsAndCountsBeyondTheFileAreRefusedBeforeAllocating) {
    CTempDir dir;
    const std::string path = dir.file("krvx.dat");
    struct SCase {
        const char* m_pName;
        std::function<void(CKSVFixtureWriter&)> m_fnBody;
    };
    const SCase cases[] = {
        {"site count", [](CKSVFixtureWriter& w) { w.I32(0x7FFFFFFF); }},
        {"site name", [](CKSVFixtureWriter& w) {
             w.I32(1);
             w.U8(0xFF);
             w.U16(0xFFFF);
             w.U32(0x7FFFFFF0);
         }},
        {"URL list", [](CKSVFixtureWriter& w) {
             w.I32(1);
             w.Str("site");
             w.I32(0x10000000);
         }},
        {"scrambled password", [](CKSVFixtureWriter& w) {
             w.I32(1);
             w.Str("site");
             w.StrList({});
             w.StrList({});
             w.I32(0);
             w.I32(0);
             w.I32(0);
             w.Str("");
             w.I32(0);
             w.I32(0);
             w.Str("");
             w.Str("host");
             w.I32(21);
             w.Str("user");
             w.U32(0x7FFFFFF0 ^ fn_x_TestKey().mfn_dw_GetLengthKey());
         }},
    };
    for (const SCase& c : cases) {
        CKSVFixtureWriter writer(0x20500);
        writer.Raw("KMQD");
        writer.U32(0x20500);
        c.m_fnBody(writer);
        writer.Raw(std::string(64, '\0'));
        fn_v_WriteWholeFile(path, writer.m_sBytes);
        CKSVLogDataManager reader(fn_x_TestKey());
        CAllocationProbe probe;
        EXPECT_FALSE(reader.mfn_b_Load(path.c_str())) << c.m_pName;
        EXPECT_LT(CAllocationProbe::mfn_n_GetLargest(), 65536u) << c.m_pName;
    }
}

}  // namespace
