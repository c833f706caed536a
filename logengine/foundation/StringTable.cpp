// Copyright (c) Kurmo Rivex developers.
#include "foundation/StringTable.h"

#include <algorithm>
#include <iterator>

namespace {

// Maps numeric ids to constant texts held in an array. The compiler checks that the rows are in
// order, and the lookup relies on that order for its binary search. A new row must therefore go to
// its place by id, not simply to the end.
struct SStringTableRow {
    uint32_t id;
    const char* text;
};

// Sorted by id; ids need not be contiguous.
// clang-format off
constexpr SStringTableRow kStringTable[] = {
    // Profile time-range types
    {2200, "Specified time range"},
    {2201, "All of log"},
    {2202, "Last full hour"},
    {2203, "Last 12 hours"},
    {2204, "Today"},
    {2205, "Yesterday"},
    {2206, "Last 24 hours"},
    {2207, "This week"},
    {2208, "Last week"},
    {2209, "Last 7 days"},
    {2210, "This month"},
    {2211, "Last month"},
    {2212, "Last 30 days"},
    {2213, "This quarter"},
    {2214, "Last quarter"},
    {2215, "Last 90 days"},
    {2216, "Last 6 months"},
    {2217, "This year"},
    {2218, "Last year"},
    {2219, "Last day of log"},
    {2220, "Last 24 hours of log"},
    {2224, "First hour of log"},
    {2225, "Last week of log"},
    {2226, "Last 7 days of log"},
    {2227, "Last month of log"},
    {2228, "Last 30 days of log"},
    {2229, "Last quarter of log"},
    {2230, "Last 90 days of log"},
    {2231, "Last 6 months of log"},
    {2232, "Last year of log"},
    {2233, "First day of log"},
    {2234, "First 24 hours of log"},
    {2235, "First week of log"},
    {2236, "First 7 days of log"},
    {2237, "First month of log"},
    {2238, "First 30 days of log"},
    {2239, "First quarter of log"},
    {2240, "First 90 days of log"},
    {2241, "First 6 months of log"},
    {2242, "First year of log"},
};
// clang-format on

constexpr bool fn_b_IdLess(const SStringTableRow& a, const SStringTableRow& b) { return a.id < b.id; }

// Strictly increasing ids: the lookup is a binary search and an id is unique.
constexpr bool fn_b_TableIsStrictlySorted() {
    // Looks for a neighbouring pair whose ids do not increase; reaching the end means there is
    // none. The negated comparison also catches equal ids, so a repeated 2204 would be found.
    return std::adjacent_find(std::begin(kStringTable), std::end(kStringTable),
                              [](const SStringTableRow& a, const SStringTableRow& b) { return !(a.id < b.id); }) ==
           std::end(kStringTable);
}
// A misplaced or repeated row stops the build instead of making lookups miss.
static_assert(fn_b_TableIsStrictlySorted(), "string table rows must be sorted by id without duplicates");

}  // namespace

std::string fn_s_LoadString(uint32_t id) {
    const SStringTableRow key{id, nullptr};
    const auto* it = std::lower_bound(std::begin(kStringTable), std::end(kStringTable), key, fn_b_IdLess);
    // lower_bound gives the first row whose id is not below the wanted one, so the id must still
    // be compared: 2221 falls in a gap and lands on row 2224, and 2243 reaches the end. Both give
    // "".
    if (it == std::end(kStringTable) || it->id != id) return std::string();
    return it->text;
}
