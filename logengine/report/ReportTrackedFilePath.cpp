// Copyright (c) Kurmo Rivex developers.
//
// CReportGenerator: the tracked-file sections read from the period's
// visit-path tree: the pages visited just before and just after the file,
// and the complete visit paths that pass through it.
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "config/ProfileData.h"
#include "config/ProjectData.h"
#include "config/ReportOption.h"
#include "foundation/EventLog.h"
#include "foundation/KFile.h"
#include "report/ReportGenerator.h"
#include "report/TopGridCommon.h"
#include "statdb/PageTitlePicker.h"
#include "statdb/WebReportData.h"

namespace {

// clang-format off
constexpr STopGridColumn kPageColumns[] = {
    {"Page",             TOPCOL_ITEM},
    {"Hits",             TOPCOL_COUNT},
    {"% of &nbsp;Total", TOPCOL_RATIO},
};
constexpr STopGridColumn kPathColumns[] = {
    {"Path",             TOPCOL_ITEM},
    {"Hits",             TOPCOL_COUNT},
    {"% of &nbsp;Total", TOPCOL_RATIO},
};
// clang-format on

// A row of the previous- or next-page list: a page of the tree, or the
// entry for visits that start (or end) at the file.
struct CPageCount {
    std::string page;
    int64_t count = 0;
    // Set for the entry and exit rows. Their text is no page, so the report prints it without a
    // link or a title lookup.
    bool noPage = false;  // the language text, shown as it is
};

// The count list: one entry per page, in the order first met.
class CPageCountList {
public:
    // Merges the counts of a page met at several places in the tree: 5 and 2 hits give one entry
    // of 7. The index keeps a view of the caller's text, not a copy, so that text must stay valid
    // while entries are being added.
    void mfn_v_Add(std::string_view page, int64_t count) {
        // The current size is the position the new entry will get, so the push has to follow a
        // successful insert directly.
        const auto [found, added] = m_index.try_emplace(page, m_vEntries.size());
        if (added) m_vEntries.push_back({std::string(page), 0, false});
        m_vEntries[found->second].count += count;
    }
    // Left out of the index, so a page that happens to have the same text is not merged with it.
    void mfn_v_AddNoPage(const std::string& text, int64_t count) { m_vEntries.push_back({text, count, true}); }
    // Largest count first; equal counts in no defined order.
    kvector<CPageCount>& mfn_x_Sorted() {
        // Sorts in place, after which the positions in m_index no longer fit the entries;
        // mfn_v_Add must not be called from here on.
        std::sort(m_vEntries.begin(), m_vEntries.end(),
                  [](const CPageCount& a, const CPageCount& b) { return a.count > b.count; });
        return m_vEntries;
    }

private:
    std::unordered_map<std::string_view, size_t> m_index;  // keys point into the tree
    kvector<CPageCount> m_vEntries;
};

bool fn_b_IsFile(const CWebVisitPathItem& node, const std::string& file) { return node.url.mfn_s_View() == file; }

// Calls visit(node) for node and every item below it, parents first, in the
// children maps' order.
template <class F>
void fn_v_WalkTree(CWebVisitPathItem& node, F& visit) {
    // Recursive, one call level per tree level. GetNextAssoc moves pos on before the child is
    // entered, and visit must not add or remove children while the walk is under way.
    visit(node);
    CWebVisitPathItem::CChildMap& children = node.children();
    for (POSITION pos = children.GetStartPosition(); pos;) {
        CWebVisitPathItem* child = nullptr;
        children.GetNextAssoc(pos, child);
        fn_v_WalkTree(*child, visit);
    }
}

// Takes two passes: the walk counts the parents of the file's deeper nodes, and the loop over the
// root's children takes the visits that begin at the file. The depth test keeps the root from
// being listed as a page.
void fn_v_CountPreviousPages(const std::string& file, CPageCountList& list, CWebVisitPathItem& root) {
    auto count = [&](CWebVisitPathItem& node) {
        if (node.depth > 1 && node.parent && fn_b_IsFile(node, file))
            list.mfn_v_Add(node.parent->url.mfn_s_View(), node.mfn_i64_GetHits());
    };
    fn_v_WalkTree(root, count);
    CWebVisitPathItem::CChildMap& first = root.children();
    for (POSITION pos = first.GetStartPosition(); pos;) {
        CWebVisitPathItem* child = nullptr;
        first.GetNextAssoc(pos, child);
        if (fn_b_IsFile(*child, file))
            list.mfn_v_AddNoPage(fn_s_GetFieldText("No Previous Page (enter from this page)"),
                                 child->mfn_i64_GetHits());
    }
}

// At a node of the file, the children are the pages that followed and the node's own hits are the
// visits that ended there. Own hits of 3 and children with 5 and 2 add 3 to the exits and 5 and 2
// to those pages.
void fn_v_CountNextPages(const std::string& file, CPageCountList& list, CWebVisitPathItem& root) {
    int64_t exits = 0;
    auto count = [&](CWebVisitPathItem& node) {
        if (!fn_b_IsFile(node, file)) return;
        exits += node.hits;
        CWebVisitPathItem::CChildMap& children = node.children();
        for (POSITION pos = children.GetStartPosition(); pos;) {
            CWebVisitPathItem* child = nullptr;
            children.GetNextAssoc(pos, child);
            list.mfn_v_Add(child->url.mfn_s_View(), child->mfn_i64_GetHits());
        }
    };
    fn_v_WalkTree(root, count);
    // Exits are summed over the whole tree first, so they make a single row, or none if no visit
    // ended at the file.
    if (exits > 0) list.mfn_v_AddNoPage(fn_s_GetFieldText("No Next Page (exit from this page)"), exits);
}

// The nodes with an own count that end a path holding the file at or above
// them.
void fn_v_CollectPathsWithTrackedFile(const std::string& file, kvector<CWebVisitPathItem*>& out,
                                      CWebVisitPathItem& node, bool included) {
    // Passed by value, so a match holds for everything below the node but not for its siblings.
    // For a path A > F > B with the file F and own counts 0, 2 and 4, the nodes F and B are
    // collected and A is not.
    included = included || fn_b_IsFile(node, file);
    // A node with a zero own count is a step on the way to longer paths and would give a row with
    // 0 hits.
    if (node.hits != 0 && included) out.push_back(&node);
    CWebVisitPathItem::CChildMap& children = node.children();
    for (POSITION pos = children.GetStartPosition(); pos;) {
        CWebVisitPathItem* child = nullptr;
        children.GetNextAssoc(pos, child);
        fn_v_CollectPathsWithTrackedFile(file, out, *child, included);
    }
}

// Subtotal and Total rows below count rows: the listed sum and the file's
// own value, each with its share of that value.
void fn_v_SetSummaryRows(CGridGenerator& grid, int32_t count, int64_t sum, int64_t fileValue) {
    // Callers have to reserve two extra rows, at count and count + 1. Shares are fractions of 1: a
    // listed sum of 30 out of 40 is 0.75, and the Total row is fixed at 1.0.
    fn_v_SetSummaryLabel(grid, count, "Subtotal");
    grid.mfn_v_SetIntValue(count, 2, sum);
    grid.mfn_v_SetPercentValue(count, 3, fn_d_GetShare(sum, fileValue));
    fn_v_SetSummaryLabel(grid, count + 1, "Total");
    grid.mfn_v_SetIntValue(count + 1, 2, fileValue);
    grid.mfn_v_SetPercentValue(count + 1, 3, 1.0);
}

}  // namespace

bool CReportGenerator::mfn_b_GenerateTopTrackedFileEntryExitPageStaticReport(CReportOption& option, CKFile& page,
                                                                             const CTrackedFileArrayItem& file) {
    if (option.m_eID != RPTID_TOPPREVIOUSPAGE && option.m_eID != RPTID_TOPNEXTPAGE) {
        KLOG_ERROR("");
        return true;
    }
    if (!m_pCurReportData || !m_pGridGenerator || !file.record) return true;
    CPageCountList list;
    if (option.m_eID == RPTID_TOPPREVIOUSPAGE)
        fn_v_CountPreviousPages(file.name, list, m_pCurReportData->visitPathRoot);
    else
        fn_v_CountNextPages(file.name, list, m_pCurReportData->visitPathRoot);
    // Refers to the vector inside list, so list has to live until the rows are written.
    const kvector<CPageCount>& pages = list.mfn_x_Sorted();
    const int32_t count = fn_i_GetTopCount(pages.size(), option.m_iItemCount);
    if (count == 0) return true;

    CGridGenerator& grid = *m_pGridGenerator;
    fn_v_BeginTopGrid(grid, option);
    fn_v_AddTopGridColumns(grid, kPageColumns);
    grid.mfn_v_InitRows(count, 2);
    const int64_t fileHits = file.record->counters[SORTFIELD_HITS];
    const std::string home = m_rProject.mfn_s_GetHomePage();
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CPageCount& entry = pages[static_cast<size_t>(i)];
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        if (entry.noPage) {
            grid.mfn_v_SetValue(i, 1, entry.page);
        } else {
            const std::string target = home + entry.page;
            // Declared per row so that the title of one page cannot carry over to the next. The
            // lookup's result is not needed, as an empty title selects the plain link.
            std::string title;
            if (m_rProfile.m_bGetPageTitle && g_pPageTitlePicker) g_pPageTitlePicker->mfn_b_GetTitle(target, title);
            if (title.empty())
                grid.mfn_v_SetLinkValue(i, entry.page, target);
            else
                grid.mfn_v_SetTitledLinkValue(i, entry.page, target, title);
        }
        grid.mfn_v_SetIntValue(i, 2, entry.count);
        grid.mfn_v_SetPercentValue(i, 3, fn_d_GetShare(entry.count, fileHits));
        sum += entry.count;
    }
    fn_v_SetSummaryRows(grid, count, sum, fileHits);
    grid.mfn_b_GenerateGrid(page);
    return true;
}

bool CReportGenerator::mfn_b_GenerateTrackedFilePathReport(CReportOption& option, CKFile& page,
                                                           const CTrackedFileArrayItem& file) {
    if (!m_pCurReportData || !m_pGridGenerator || !file.record) return true;
    kvector<CWebVisitPathItem*> paths;
    fn_v_CollectPathsWithTrackedFile(file.name, paths, m_pCurReportData->visitPathRoot, false);
    // Ordered by own count, the visits that ended exactly at that node; equal counts come in no
    // defined order.
    std::sort(paths.begin(), paths.end(),
              [](const CWebVisitPathItem* a, const CWebVisitPathItem* b) { return a->hits > b->hits; });
    const int32_t count = fn_i_GetTopCount(paths.size(), option.m_iItemCount);
    if (count == 0) return true;

    CGridGenerator& grid = *m_pGridGenerator;
    fn_v_BeginTopGrid(grid, option);
    fn_v_AddTopGridColumns(grid, kPathColumns);
    grid.mfn_v_InitRows(count, 2);
    // The base is the file's visits, where the page lists above use its hits.
    const int64_t fileVisits = file.record->counters[SORTFIELD_VISITS];
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i) {
        const CWebVisitPathItem& node = *paths[static_cast<size_t>(i)];
        // Counter and links start fresh for each path, so nothing from the row before gets into
        // the next list of links.
        int counter = 0;
        std::string links;
        mfn_b_GenerateLinkList(node, counter, links);
        grid.mfn_v_SetIntValue(i, 0, i + 1);
        grid.mfn_v_SetValue(i, 1, links);
        grid.mfn_v_SetIntValue(i, 2, node.hits);
        grid.mfn_v_SetPercentValue(i, 3, fn_d_GetShare(node.hits, fileVisits));
        sum += node.hits;
    }
    fn_v_SetSummaryRows(grid, count, sum, fileVisits);
    grid.mfn_b_GenerateGrid(page);
    return true;
}
