// Copyright (c) Kurmo Rivex developers.
#include "dialogs/FilterConditionDlg.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <iterator>

#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"

namespace {


// clang-format off
constexpr SFilterDialogRow kRows[FILTER_TYPECOUNT] = {
    {0,  "CFilterFilePage",                 116, "Requested File",         "filters.htm#RequestedFile",     1090,
         "Requested files.\n" "Examples: /index.htm  /images/*  *.pdf"},
    {1,  "CFilterStatusCodePage",           155, "Return Code",            "filters.htm#ReturnCode",        1095,
         "Status codes.\n" "Examples: 404  5??  30*"},
    {2,  "CFilterURLParamPage",             156, "URL Parameter",          "filters.htm#URLParameter",      1047,
         "URL parameters (the query after \"?\"); a pattern matches any part of it.\n" "Examples: PAGE=17*  CATEGORY=sport&&ID=100"},
    {3,  "CFilterRefererPage",              157, "Referrer",               "filters.htm#Referrer",          1093,
         "Referrers; a pattern matches any part of the referrer.\n" "Examples: *.example.com  */links.htm"},
    {4,  "CFilterEntryPage",                158, "Entry Page",             "filters.htm#EntryPage",         1088,
         "The first page of a visit.\n" "Examples: /index.htm  /news/*"},
    {5,  "CFilterMethodPage",               160, "HTTP Method",            "filters.htm#Method",            1100,
         "HTTP methods.\n" "Examples: GET  POST  PROP*"},
    {6,  "CFilterDayOfWeekPage",            161, "Day of Week",            "filters.htm#DayOfWeek",         0,
         "Days on which a hit passes the condition."},
    {7,  "CFilterTimePage",                 162, "Hour of Day",            "filters.htm#Time",              0,
         "Hours in which a hit passes the condition."},
    {8,  "CFilterAuthenticateUserPage",     163, "Authenticated User",     "filters.htm#AuthenticateUser",  1007,
         "Names of authenticated users.\n" "Examples: admin  guest*"},
    {9,  "CFilterAdvertPage",               164, "Advertising",            "filters.htm#Advertising",       1077,
         "Advertisements of the project:"},
    {10, "CFilterVisitorIPPage",            165, "Visitor IP",             "filters.htm#VisitorIP",         0,
         "Visitor addresses from start to end, both included: IPv4 (10.0.0.1) or IPv6 (2001:db8::1)."},
    {11, "CFilterVisitorCountryPage",       166, "Visitor Country/Region", "filters.htm#VisitorCountry",    1075,
         "Regions and countries of visitors:"},
    {12, "CFilterVisitorDomainTypePage",    167, "Visitor Domain",         "filters.htm#VisitorDomainType", 1098,
         "Host names of visitors.\n" "Examples: *.example.com  *.edu"},
    {13, "CFilterVirtualDomainPage",        168, "Virtual Domain",         "filters.htm#VirtualDomain",     1099,
         "Virtual domains (server names).\n" "Examples: www.example.com  *.example.org"},
    {14, "CFilterOSPage",                   170, "OS",                     "filters.htm#OS",                1078,
         "Operating systems of visitors:"},
    {15, "CFilterBrowserPage",              171, "Browser",                "filters.htm#Browser",           1080,
         "Browsers of visitors:"},
    {16, "CFilterSpiderPage",               172, "Spider",                 "filters.htm#Spider",            1094,
         "Spiders (robots):"},
    {17, "CFilterAgentPage",                169, "Agent",                  "",                              1079,
         "User agents; a pattern matches any part of the agent text.\n" "Examples: MSIE  Mozilla/5.0*"},
    {18, "CFilterCookiePage",               224, "Cookie",                 "",                              1198,
         "Cookies.\n" "Examples: *SESSIONID=*  user=admin*"},
    {19, "CFilterStolenObjPage",            227, "Stolen Object",          "",                              1117,
         "File types of objects linked from other sites:"},
    {20, "CFilterExitpage",                 159, "Exit Page",              "",                              1089,
         "The last page of a visit.\n" "Examples: /order/done.htm  /download/*"},
    {21, "CFilterVisitorAccessedFilePage",  223, "Accessed File",          "",                              1200,
         "Files accessed during a visit.\n" "Examples: /order.htm  /products/*"},
    {22, "CFilterVisitorsReferrerPage",     225, "Visitor referrer",       "",                              1199,
         "The referrer a visit came from; a pattern matches the whole referrer.\n"
         "Examples: http://www.example.com/*  *example.org*"},
    {23, "CFilterVisitorFileTypePage",      226, "Accessed File Type",     "",                              1117,
         "File types accessed during a visit:"},
    {24, "CFilterVisitDepthDlg",            251, "Visit Depth",            "",                              1018,
         "The number of pages viewed during a visit:"},
    {25, "CFilterVisitorFileTypePage",      226, "Accessed File Type",     "",                              1117,
         "File types of requested files:"},
    {26, "CFilterVisitorsSearhPhrasePage",  254, "Visitor search phrase",  "",                              1199,
         "Search phrases with which visitors came from a search engine.\n" "Examples: \"log analyzer\"  report*"},
};
// clang-format on

constexpr bool fn_b_RowsInKindOrder() {
    // Evaluated at compile time. A row left out at the end would be zero-filled with kind 0 and
    // fail the comparison, so missing rows are caught as well as misplaced ones.
    for (int32_t i = 0; i < FILTER_TYPECOUNT; ++i)
        if (kRows[i].m_iKind != i) return false;
    return true;
}
// fn_p_GetFilterDialogRow uses the kind directly as an index. With two rows swapped, each of the
// two kinds would open with the other's caption, hint and control id.
static_assert(fn_b_RowsInKindOrder(), "filter dialog rows must be indexed by their kind");

}  // namespace

// The range is tested before the table is indexed: -1 and FILTER_TYPECOUNT both give null. The
// pointer leads into a static table, so it stays valid for the whole run and must not be freed.
const SFilterDialogRow* fn_p_GetFilterDialogRow(int32_t kind) {
    return kind >= 0 && kind < FILTER_TYPECOUNT ? &kRows[kind] : nullptr;
}

// Shows the string with this id as a warning that offers nothing but OK, so there is no answer to
// return.
void fn_v_FilterDialogMessage(uint32_t id) {
    CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(id), CLogGUIApp::eOk | CLogGUIApp::eIconWarning);
}

// Builds the frame shared by the condition dialogs: an empty body above the OK and Cancel buttons.
// Derived constructors run afterwards and add their controls to m_pBody, so it has to exist by the
// end of this one.
CFilterConditionDlg::CFilterConditionDlg(const SFilterDialogRow& row, QWidget* parent)
    : CHtmlHelpDialog(parent), m_xRow(row) {
    setObjectName(QLatin1String(row.m_pszClassName));
    setWindowTitle(QString::fromUtf8(row.m_pszCaption));
    // The topic is an empty string for several kinds, among them 17 to 26, and is taken over as it
    // is.
    m_sHelpTopic = row.m_pszHelpTopic;

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    // OK goes to this class's accept, which can refuse and keep the dialog open. Cancel goes
    // straight to QDialog::reject, so mfn_b_CopyOut is not called and the controls are not read.
    connect(buttons, &QDialogButtonBox::accepted, this, &CFilterConditionDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    m_pBody = new QVBoxLayout;
    // The stretch of 1 gives spare height to the body, so a list grows with the window while the
    // button row keeps its height.
    layout->addLayout(m_pBody, 1);
    layout->addWidget(buttons);
}

CFilterConditionDlg::~CFilterConditionDlg() = default;

// Edits one item in three steps: keep a copy, fill the controls, run the dialog. m_xWork starts as
// a full copy so that fields the dialog does not show come back unchanged. The caller's item is
// written after OK alone, so Cancel needs no undo.
bool CFilterConditionDlg::mfn_b_Edit(CFilterItem& item) {
    m_xWork = item;
    mfn_v_CopyIn(item);
    // exec blocks until the dialog closes. By the time it returns Accepted, accept has already put
    // the new values into m_xWork.
    if (exec() != QDialog::Accepted) return false;
    item = m_xWork;
    return true;
}

// Puts the row's hint, and extra on a line of its own if given, at the current end of the body.
// Layout order is call order, so a dialog that wants the hint on top calls this before adding its
// controls.
void CFilterConditionDlg::mfn_v_AddHint(const QString& extra) {
    QString text = QString::fromUtf8(m_xRow.m_pszHint);
    if (!extra.isEmpty()) text += QLatin1Char('\n') + extra;
    auto* hint = new QLabel(text, this);
    // Plain text keeps the line breaks of the hint and shows characters such as & and quotes
    // literally. Left to itself, QLabel guesses the format and may treat a text as markup.
    hint->setTextFormat(Qt::PlainText);
    hint->setWordWrap(true);
    m_pBody->addWidget(hint);
}

// The size is fitted at the first show because the derived constructors have added their controls
// by then; in the base constructor the body is still empty. m_bSized limits this to once, so
// showing the dialog again keeps a size the user has chosen.
void CFilterConditionDlg::showEvent(QShowEvent* event) {
    if (!m_bSized) {
        m_bSized = true;
        adjustSize();
    }
    CHtmlHelpDialog::showEvent(event);
}

// Reads the controls into a second copy. If mfn_b_CopyOut returns false, the dialog stays open and
// m_xWork is untouched, even when out was already partly filled, so the next OK starts from the
// same values again.
void CFilterConditionDlg::accept() {
    CFilterItem out = m_xWork;
    if (!mfn_b_CopyOut(out)) return;
    m_xWork = out;
    // Ends the exec call in mfn_b_Edit with Accepted, which makes it copy m_xWork into the
    // caller's item.
    QDialog::accept();
}
