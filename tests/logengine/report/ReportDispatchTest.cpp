// Copyright (c) Kurmo Rivex developers.
#include "ReportWriterFixture.h"
#include "foundation/Progress.h"

namespace {

using ReportDispatchTest = CReportWriterFixture;

// All four ids leave the page empty but differ in the record: 11 and 41 are not listed as skipped,
// while 128 and 300 each put one entry into the generator's list of skipped ids.
TEST_F(ReportDispatchTest, SilentAndUnknownIdsWriteNothing) {
    struct Case {
        int32_t id;
        bool skipped;
    };
    for (const Case c : {Case{11, false}, Case{41, false}, Case{128, true}, Case{300, true}}) {
        SCOPED_TRACE(c.id);
        // The same generator serves all the cases, so an id skipped by an earlier one must not be
        // counted here.
        m_generator.m_viSkippedReportIDs.clear();
        CReportOption node;
        node.m_eID = static_cast<EReportID>(c.id);
        node.m_bNeedExport = true;
        CSilentProgressCallbackData progress;
        const std::string text = mfn_s_Write([&](CReportGenerator& generator, CKFile& page) {
            return generator.mfn_b_GenerateReport(node, progress, page);
        });
        EXPECT_EQ(text, "");
        EXPECT_EQ(m_generator.m_viSkippedReportIDs.size(), c.skipped ? 1u : 0u);
    }
}

}  // namespace
