// Copyright (c) Kurmo Rivex developers.
#include "shell/GuiStrings.h"

#include <algorithm>
#include <iterator>

#include "foundation/StringTable.h"

namespace {

// Turns numeric ids into the English texts of the user interface. fn_s_LoadGuiString searches the
// compiled-in table first and hands an id it does not find to fn_s_LoadString. Command rows hold
// two parts split by a line break, a long prompt and then a short label, which
// fn_s_GetCommandPrompt and fn_s_GetCommandLabel take apart after the same lookup. The search is
// binary, so the table must stay strictly ascending by id, and the build enforces this.
struct SGuiStringRow {
    uint32_t id;
    const char* text;
};

// Sorted by id (checked at compile time).
// clang-format off
constexpr SGuiStringRow kGuiStrings[] = {
    {100,   "OLE initialization failed.  Make sure that the OLE libraries are the correct version."},
    {103,   "Failed in initializing international language manager"},
    {104,   "Windows sockets initialization failed."},
    {128,   "Kurmo Rivex 4"},
    {132,   "Please enter a log file name."},
    {134,   "Are you sure you want to delete the selected items?"},
    {135,   "%s does not exist. Do you want to create it?"},
    {136,   "Cannot create %s. Please enter another folder."},
    {137,   "Please enter server url."},
    {146,   "Failed in opening %s!"},
    {152,   "Please input name for profile"},
    {153,   "Please input output folder"},
    {157,   "Please select the ad that you want to edit first."},
    {158,   "End IP must be larger than start IP or equal to start IP."},
    {159,   "Tracked file name can not be empty. Please input again."},
    {160,   "Please select a tracked file first."},
    {163,   "The name can not be empty!\n Please input again."},
    {164,   "Please select the file type that you want to edit first."},
    {165,   "%s is created by system. It can not be removed."},
    {168,   "Please select the browser that you want to edit first."},
    {170,   "Please select the spider that you want to edit first."},
    {172,   "Please select the OS that you want to edit first."},
    {173,   "Please select the search engine that you want to edit first."},
    {175,   "The URL ID can not be empty!\n Please input again."},
    {176,   "The phrase header can not be empty!\n Please input again."},
    {177,   "Initializing analysis engine"},
    {178,   "Please select the item that you want to edit first."},
    {179,   "Please select the schedule that you want to edit first."},
    {184,   "Please enter name for server"},
    {185,   "Please select the server that you want to edit first."},
    {186,   "Are you sure you want to clear all filter nodes?"},
    {187,   "Please click filter node which you want edit"},
    {194,   "There are no filters to export."},
    {195,   "Filters data have been exported into %s"},
    {196,   "There is no Intranet configuration data to export."},
    {197,   "Intranet configuration data have been exported into %s"},
    {199,   "%d projects"},
    {200,   "Are you sure you want to clear all logs?"},
    {201,   "%d profiles"},
    {202,   "%s has been created.\nDo you want to analyze it now?"},
    {209,   "Name"},
    {210,   "Time Period"},
    {211,   "Report Location"},
    {213,   "Please click \"And\" , \"Or\" button to add filter node.\nYou can drag and drop filter node by mouse."},
    {229,   "Sample Project"},
    {230,   "Server1"},
    {232,   "Exclude all invalid activity"},
    {233,   "Visits from search phrase \"find file\""},
    {234,   "Visits from Google and accessed register page"},
    {235,   "Visits from Europe and US"},
    {237,   " - 64 Bit"},
    {518,   "Application field can not be empty. Please input again."},
    {519,   "Please input ODBC data source name"},
    {520,   "Please input table name."},
    {521,   "Failed in connecting to ODBC data source : %s."},
    {524,   "You need to install the schedule service to run schedule tasks automatically.\nDo you want to install and start the schedule service now?"},
    {525,   "Please specify at least one output destination"},
    {526,   "Please specify email address."},
    {527,   "The passwords do not match."},
    {593,   "%s is not a valid Kurmo hit filter file."},
    {594,   "%s is not a valid Kurmo visit filter file."},
    {595,   "The From time must be earlier than the To time. Please input again."},
    {596,   "%s is not a valid Kurmo Intranet configuration file."},
    {5043,  "Schedule service is successfully installed and started up."},
    {5044,  "Schedule service is successfully stopped and removed."},
    {5049,  "A file name cannot contain any of these characters:\n . \\ / * ? \" < > | :"},
    {5050,  "Can not be empty. Please input again."},
    {5058,  "Are you sure you want to clear the database?"},
    {5059,  "Retrieving page title"},
    {5060,  "Stopping retrieving page title thread"},
    {5061,  "Exclude all invalid activity"},
    {5062,  "Exclude all spiders"},
    {5063,  "Exclude all error"},
    {5064,  "Exclude all stolen object"},
    {5065,  "Exclude local IP"},
    {5066,  "Show visits from Europe and Asia"},
    {5067,  "Show visits from Google and Viewed Order Page"},
    {5068,  "Failed in writing %s!"},
    {5071,  "Failed in saving into %s"},
    {5072,  "Failed in loading %s"},
    {5073,  "Restore succeeded"},
    {5074,  "Backup succeeded"},
    {5075,  "New version available"},
    {5076,  "Are you sure you want to clear the database before %s?"},
    {32781, "Save the configuration to a file\nBackup"},
    {32782, "Load the configuration from a file\nRestore"},
    {32783, "Open the product home page\nHomepage"},
    {32784, "Open the maker's home page\nHomepage"},
    {32785, "Change the global options\nOption"},
    {32786, "Schedule analyses\nSchedule"},
    {32788, "Create a new project\nNew Project"},
    {32789, "Create a new profile in the selected project\nNew Profile"},
    {32790, "Edit the selected project or profile\nEdit"},
    {32791, "Delete the selected projects or profiles\nDelete"},
    {32792, "Generate Reports\nAnalyze"},
    {32793, "Copy the selected project or profile\nCopy"},
    {32794, "Show the help contents\nHelp"},
    {32795, "Generate reports of all projects\nAnalyze All"},
    {32796, "Create a schedule task\nNew Schedule Task"},
    {32797, "Collapse every project\nCollapse All"},
    {32798, "Expand every project\nExpand All"},
    {32799, "Fit the columns to their contents\nAlign Columns"},
    {32803, "Open the report of the selected item\nView Report"},
    {32827, "Remove all analyzed data of selected items\nClear Database"},
    {32859, "Show the event log\nView Logs"},
    {41000, "Select every row\nSelect All"},
    {42789, "Show the tip of the day\nTip"},
    {57344, "Kurmo Rivex"},
    {57345, "Ready"},
    {57346, "Please enter save location."},
    {57347, "Please enter db folder"},
    {57664, "Display program information\nAbout"},
    {57665, "Quit the application\nExit"},
    {61160, "Please enter a valid IP address, such as 10.0.0.1 or 2001:db8::1."},
    {61161, "Start IP and end IP must both be IPv4 addresses or both be IPv6 addresses."},
};
// clang-format on

constexpr bool fn_b_Sorted() {
    // Looks for the first neighbouring pair whose left id is not smaller than the right one. This
    // catches a repeated id as well as a wrong order: with 103 followed by 103, !(103 < 103) is
    // true, the pair is found and the result is false. Comparing neighbours is enough, since
    // ascending pairs make the whole table ascending.
    return std::adjacent_find(std::begin(kGuiStrings), std::end(kGuiStrings),
                              [](const SGuiStringRow& a, const SGuiStringRow& b) { return !(a.id < b.id); }) ==
           std::end(kGuiStrings);
}
// A row added in the wrong place stops the build here. Without this check the binary search could
// miss ids that are in the table, and they would silently go to the fallback instead.
static_assert(fn_b_Sorted(), "GUI string rows must be sorted by id without duplicates");

}  // namespace

// The table wins over fn_s_LoadString when both know an id. Placeholders such as %s and %d come
// back unfilled, so the caller has to format the text with arguments that fit the row.
std::string fn_s_LoadGuiString(uint32_t id) {
    // Finds the first row whose id is not below the wanted one, which need not be an exact hit:
    // 128 lands on its own row, while 129 lands on the row of 132.
    const auto* it = std::lower_bound(std::begin(kGuiStrings), std::end(kGuiStrings), id,
                                      [](const SGuiStringRow& row, uint32_t key) { return row.id < key; });
    // The end test must come first, because an id above the last row, 61161, leaves no row to
    // read. The id comparison then rejects a mere neighbour, such as row 132 found for 129.
    if (it != std::end(kGuiStrings) && it->id == id) return it->text;
    // What an id outside the table yields, known or not, is decided by fn_s_LoadString; no failure
    // is reported from here.
    return fn_s_LoadString(id);
}

// Meant for ids of command rows. Ordinary messages may also hold a line break, as a plain new line
// in the text, and would be cut there: id 163 would give only "The name can not be empty!".
std::string fn_s_GetCommandPrompt(uint32_t id) {
    const std::string text = fn_s_LoadGuiString(id);
    // Without a line break, find returns npos and substr then takes the whole text, so a one-part
    // row is its own prompt. Id 32781 gives "Save the configuration to a file".
    return text.substr(0, text.find('\n'));
}

// The counterpart of fn_s_GetCommandPrompt, with the same limit to command rows. For a row without
// a line break both return the same full text.
std::string fn_s_GetCommandLabel(uint32_t id) {
    const std::string text = fn_s_LoadGuiString(id);
    const size_t nl = text.find('\n');
    // The +1 skips the line break itself. For id 57665, "Quit the application" is 20 characters
    // long, so nl is 20 and the label starts at 21: "Exit". A text ending in its line break gives
    // an empty label, as substr accepts a start equal to the length. Only the first break splits,
    // so later ones would stay in the label.
    return nl == std::string::npos ? text : text.substr(nl + 1);
}
