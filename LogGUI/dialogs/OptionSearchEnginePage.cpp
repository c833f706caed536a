// Copyright (c) Kurmo Rivex developers.
#include "dialogs/OptionSearchEnginePage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include "config/BuiltinTables.h"
#include "config/IDObj.h"
#include "foundation/CharsetUtil.h"
#include "foundation/EventLog.h"
#include "foundation/HtmlUtil.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcName[] = "1126";
constexpr char kIdcPhrase[] = "1127";
constexpr char kIdcURLID[] = "1128";
constexpr char kIdcCodepage[] = "1167";
constexpr char kIdcCodepageHeader[] = "1202";

constexpr uint32_t IDS_EMPTY_NAME = 163;
constexpr uint32_t IDS_NO_ENGINE_SELECTED = 173;
constexpr uint32_t IDS_EMPTY_URLID = 175;
constexpr uint32_t IDS_EMPTY_PHRASE = 176;
constexpr int kMaxNameLength = 80;
// Code pages that iconv cannot convert here.
constexpr int kUnconvertible[] = {720, 52936, 50932, 50000};

// Merges one row into engines: one URL entry (CSearchEngineSpecialData) per
// phrase word.
void fn_v_AddRow(CSearchEngineList& engines, const std::vector<std::string>& texts, int32_t id) {
    kvector<std::string> phrases;
    fn_v_SplitString(texts[COptionSearchEnginePage::ePhraseHeader], phrases);
    // Looked up once, since all phrases of a row share its code page. The cell holds the display
    // name, and this turns it back into the id that mfn_v_FillList made the name from.
    const int32_t codePage =
        CCharsetUtil::mfn_i_GetCodepageIDByComplexName(texts[COptionSearchEnginePage::eCodepage].c_str());
    // A row whose phrase text splits into nothing adds nothing to engines, so it would be missing
    // from the rebuilt list.
    for (const std::string& phrase : phrases)
        fn_v_AddSearchEngineSpecification(engines, texts[COptionSearchEnginePage::eName],
                                          texts[COptionSearchEnginePage::eURLID], phrase, codePage,
                                          texts[COptionSearchEnginePage::eCodepageHeader], id);
}

}  // namespace

// Refills the box from scratch with display names, keeping the code page number as item data. The
// result is always true.
bool fn_b_FillCodepageListIntoCB(QComboBox* combo) {
    combo->clear();
    for (int i = 0; i < CCharsetUtil::mfn_i_GetCodepageCount(); ++i) {
        const int codePage = CCharsetUtil::mfn_i_GetCodepageIDAt(i);
        // Skips a code page that is on the exclusion list or has no iconv name, so neither kind
        // can be chosen in the dialog.
        if (std::find(std::begin(kUnconvertible), std::end(kUnconvertible), codePage) != std::end(kUnconvertible) ||
            CCharsetUtil::mfn_s_GetIconvName(codePage).empty())
            continue;
        combo->addItem(QString::fromStdString(CCharsetUtil::mfn_s_GetComplexNameByCodepageID(codePage)), codePage);
    }
    // Code page 0 is added outside the loop and so bypasses both filters; it is offered whatever
    // the table holds.
    combo->addItem(QString::fromStdString(CCharsetUtil::mfn_s_GetComplexNameByCodepageID(0)), 0);
    combo->model()->sort(0);
    return true;
}

// ---- COptionSearchEnginePage

COptionSearchEnginePage::COptionSearchEnginePage(QWidget* parent)
    : COptionListPage("op_searchengine.htm", 1120,
                      {{"Name", 100}, {"URL ID", 100}, {"Phrase Header", 100}, {"Default Codepage", 100},
                       {"Codepage Header", 100}},
                      {{IDC_LIST_ADD, "Add"}, {IDC_LIST_EDIT, "Edit"}, {IDC_LIST_REMOVE, "Remove"},
                       {IDC_LIST_RESET, "Reset"}},
                      parent) {}

// Shows one row per URL entry, not per engine: an engine with two entries gives two rows with the
// same name and the same id. mfn_v_UpdateData relies on that id to rebuild the engines.
void COptionSearchEnginePage::mfn_v_FillList() {
    m_pList->clear();
    for (const CSearchEngineData& engine : m_vEngines) {
        for (const CSearchEngineSpecialData& spec : engine.m_vSpecification) {
            std::string phrases;
            fn_v_JoinStrList(spec.m_vsPhraseHeader, phrases, true);
            mfn_p_AppendRow({engine.m_sName, spec.m_sURLID, phrases,
                             CCharsetUtil::mfn_s_GetComplexNameByCodepageID(spec.m_iDefCodePageID),
                             spec.m_sCodePageHeader},
                            engine.m_iID);
        }
    }
    mfn_v_FitColumn(ePhraseHeader);
}

// The rows are the master copy while the page is open: OnAdd and OnEdit change only the list, and
// m_vEngines is out of date until this runs. It discards the old engines and merges the rows again
// from top to bottom.
void COptionSearchEnginePage::mfn_v_UpdateData() {
    m_vEngines.clear();
    // The row count is enough room, since rows of one engine merge and the engines cannot
    // outnumber the rows.
    m_vEngines.reserve(static_cast<size_t>(m_pList->topLevelItemCount()));
    for (int row = 0; row < m_pList->topLevelItemCount(); ++row) {
        std::vector<std::string> texts;
        for (int column = 0; column < ColumnCount; ++column) texts.push_back(mfn_s_CellText(row, column));
        // The id comes from the user data of the first column, not from a visible cell.
        fn_v_AddRow(m_vEngines, texts, m_pList->topLevelItem(row)->data(0, Qt::UserRole).toInt());
    }
}

// Rebuilds m_vEngines first so that the dialog suggests the names and URL IDs of the rows as they
// are now, including those just added. On cancel, texts stays untouched and false is returned.
bool COptionSearchEnginePage::mfn_b_RunEditDialog(std::vector<std::string>& texts) {
    mfn_v_UpdateData();
    CSearchEngineEditDlg dialog(this);
    dialog.mfn_v_SetValues(texts, m_vEngines);
    if (mfn_i_RunDialog(dialog) != QDialog::Accepted) return false;
    texts = dialog.m_vsTexts;
    return true;
}

// Starts from one empty string per column, because the dialog and the row code index the texts by
// column.
void COptionSearchEnginePage::OnAdd() {
    std::vector<std::string> texts(ColumnCount);
    if (!mfn_b_RunEditDialog(texts)) return;
    // The id is drawn only after the dialog was accepted, so a cancelled Add uses none up.
    mfn_p_AppendRow(texts, fn_x_GetSysIDGenerator().mfn_i_NewID());
}

// Works on the first selected row only; without a selection it shows a message and stops.
void COptionSearchEnginePage::OnEdit() {
    const int row = mfn_i_GetFirstSelectedRow();
    if (row < 0) {
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_NO_ENGINE_SELECTED));
        return;
    }
    std::vector<std::string> texts;
    for (int column = 0; column < ColumnCount; ++column) texts.push_back(mfn_s_CellText(row, column));
    if (!mfn_b_RunEditDialog(texts)) return;
    // Replaces only the cell texts. The id in the row's user data stays, so a renamed engine keeps
    // its id.
    for (int column = 0; column < ColumnCount; ++column)
        m_pList->topLevelItem(row)->setText(column, QString::fromStdString(texts[column]));
}

// Merges the built-in engines into the present ones instead of replacing them, so engines the user
// added remain in the list.
void COptionSearchEnginePage::OnReset() {
    // From the rows shown, so edits since the last rebuild are kept.
    mfn_v_UpdateData();
    CSearchEngineList builtIn;
    fn_v_InitDefaultSearchEngines(builtIn);
    // Goes down to single phrases because fn_v_AddSearchEngineSpecification takes one phrase per
    // call, as in fn_v_AddRow.
    for (const CSearchEngineData& engine : builtIn)
        for (const CSearchEngineSpecialData& spec : engine.m_vSpecification)
            for (const std::string& phrase : spec.m_vsPhraseHeader)
                fn_v_AddSearchEngineSpecification(m_vEngines, engine.m_sName, spec.m_sURLID, phrase,
                                                  spec.m_iDefCodePageID, spec.m_sCodePageHeader, engine.m_iID);
    // The merge changed only m_vEngines, so the rows must be built again; otherwise the next
    // mfn_v_UpdateData would read the old rows and drop the merged engines.
    mfn_v_FillList();
}

// ---- CSearchEngineEditDlg

CSearchEngineEditDlg::CSearchEngineEditDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Search Engine"));
    m_sHelpTopic = "op_searchengine.htm";
    m_pName = new QComboBox(this);
    m_pName->setObjectName(QLatin1String(kIdcName));
    m_pName->setEditable(true);
    // Without this policy, pressing Enter in the editable box would add the typed text to its
    // list.
    m_pName->setInsertPolicy(QComboBox::NoInsert);
    m_pURLID = new QComboBox(this);
    m_pURLID->setObjectName(QLatin1String(kIdcURLID));
    m_pURLID->setEditable(true);
    m_pURLID->setInsertPolicy(QComboBox::NoInsert);
    m_pPhrase = new QPlainTextEdit(this);
    m_pPhrase->setObjectName(QLatin1String(kIdcPhrase));
    m_pPhrase->setFixedHeight(60);
    m_pCodepage = new QComboBox(this);
    m_pCodepage->setObjectName(QLatin1String(kIdcCodepage));
    m_pCodepageHeader = new QLineEdit(this);
    m_pCodepageHeader->setObjectName(QLatin1String(kIdcCodepageHeader));
    m_pCodepageHeader->setPlaceholderText(QStringLiteral("Example: ei="));
    for (QComboBox* box : {m_pName, m_pURLID, m_pCodepage}) box->setMinimumWidth(320);

    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Name:"), m_pName);
    layout->addRow(QStringLiteral("URL ID:"), m_pURLID);
    layout->addRow(QStringLiteral("Phrase Header:"), m_pPhrase);
    layout->addRow(QStringLiteral("Default Codepage:"), m_pCodepage);
    layout->addRow(QStringLiteral("Codepage Header:"), m_pCodepageHeader);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Goes to the accept of this class, so OK closes the dialog only when the fields pass its
    // checks.
    connect(buttons, &QDialogButtonBox::accepted, this, &CSearchEngineEditDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
    // Fires on each edit as well as on a choice from the list, so the URL ID suggestions follow
    // the name while it is typed.
    connect(m_pName, &QComboBox::currentTextChanged, this, &CSearchEngineEditDlg::mfn_v_FillURLIDs);
}

// Must be called before the dialog runs: accept writes into m_vsTexts by column and needs the size
// set here.
void CSearchEngineEditDlg::mfn_v_SetValues(const std::vector<std::string>& texts, const CSearchEngineList& engines) {
    m_vsTexts = texts;
    m_vsTexts.resize(COptionSearchEnginePage::ColumnCount);
    m_vEngines = engines;
    if (m_pCodepage->count() == 0) fn_b_FillCodepageListIntoCB(m_pCodepage);
    const QString codePage = QString::fromStdString(m_vsTexts[COptionSearchEnginePage::eCodepage]);
    // Starts with no selection, which remains if no entry matches; accept then leaves the code
    // page text of the row alone.
    m_pCodepage->setCurrentIndex(-1);
    for (int i = 0; i < m_pCodepage->count(); ++i) {
        // Takes the first entry, in sorted order, that begins with the row's text, ignoring case.
        // The test for empty text is needed because every string starts with an empty one, and a
        // new row would otherwise get the first code page.
        if (m_pCodepage->itemText(i).startsWith(codePage, Qt::CaseInsensitive) && !codePage.isEmpty()) {
            m_pCodepage->setCurrentIndex(i);
            break;
        }
    }
    const QString urlID = QString::fromStdString(m_vsTexts[COptionSearchEnginePage::eURLID]);
    // Clearing, filling and setting the text would each emit currentTextChanged and refill the URL
    // IDs from a half-built list. With the signals blocked, the refill is done once, by hand,
    // further down.
    m_pName->blockSignals(true);
    m_pName->clear();
    for (const CSearchEngineData& engine : m_vEngines) m_pName->addItem(QString::fromStdString(engine.m_sName));
    m_pName->model()->sort(0);
    m_pName->setEditText(QString::fromStdString(m_vsTexts[COptionSearchEnginePage::eName]));
    m_pName->blockSignals(false);
    mfn_v_FillURLIDs(m_pName->currentText());
    // Has to follow mfn_v_FillURLIDs, which puts back the text the box held before and not the one
    // from the row.
    m_pURLID->setEditText(urlID);
    m_pPhrase->setPlainText(QString::fromStdString(m_vsTexts[COptionSearchEnginePage::ePhraseHeader]));
    m_pCodepageHeader->setText(QString::fromStdString(m_vsTexts[COptionSearchEnginePage::eCodepageHeader]));
}

// Offers the URL IDs of the named engine without disturbing what is typed in the box: the text is
// saved before clear and restored after the sort. A name that matches no engine leaves the
// suggestions empty.
void CSearchEngineEditDlg::mfn_v_FillURLIDs(const QString& name) {
    const QString typed = m_pURLID->currentText();
    const std::string key = name.trimmed().toStdString();
    m_pURLID->clear();
    for (const CSearchEngineData& engine : m_vEngines) {
        // The match is exact and case-sensitive; only blanks around the typed name are ignored.
        if (engine.m_sName != key) continue;
        for (const CSearchEngineSpecialData& spec : engine.m_vSpecification)
            m_pURLID->addItem(QString::fromStdString(spec.m_sURLID));
    }
    m_pURLID->model()->sort(0);
    m_pURLID->setEditText(typed);
}

// Checks name, URL ID and phrase in that order and stops at the first problem, with the focus in
// the field concerned. m_vsTexts is written only after all checks, so a refused OK leaves it
// unchanged and the dialog open.
void CSearchEngineEditDlg::accept() {
    struct SField {
        QWidget* m_pWidget;
        std::string m_sText;
        uint32_t m_dwEmpty;
    };
    // The cleaned text is both what is tested and what is stored, so a field that is empty after
    // cleaning counts as empty. The order matters: the code below takes the name from index 0, the
    // URL ID from 1 and the phrase from 2.
    const SField fields[] = {
        {m_pName, fn_s_CleanDialogText(m_pName->currentText().toStdString()), IDS_EMPTY_NAME},
        {m_pURLID, fn_s_CleanDialogText(m_pURLID->currentText().toStdString()), IDS_EMPTY_URLID},
        {m_pPhrase, fn_s_CleanDialogText(m_pPhrase->toPlainText().toStdString()), IDS_EMPTY_PHRASE},
    };
    for (const SField& field : fields) {
        if (!field.m_sText.empty()) continue;
        CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(field.m_dwEmpty), CLogGUIApp::eIconWarning);
        field.m_pWidget->setFocus();
        return;
    }
    // A size of exactly 80 still passes.
    if (static_cast<int>(fields[0].m_sText.size()) > kMaxNameLength) {
        CLogGUIApp::DoMessageBox(fn_s_Format("Enter no more than %d characters.", kMaxNameLength),
                                 CLogGUIApp::eIconWarning);
        m_pName->setFocus();
        return;
    }
    m_vsTexts[COptionSearchEnginePage::eName] = fields[0].m_sText;
    m_vsTexts[COptionSearchEnginePage::eURLID] = fields[1].m_sText;
    m_vsTexts[COptionSearchEnginePage::ePhraseHeader] = fields[2].m_sText;
    // Without a selection the old text stays: an unmatched code page name from the row is kept,
    // and for a new row the cell remains empty.
    if (m_pCodepage->currentIndex() >= 0)
        m_vsTexts[COptionSearchEnginePage::eCodepage] = m_pCodepage->currentText().toStdString();
    // This field is optional, so it is only trimmed and may be stored empty.
    m_vsTexts[COptionSearchEnginePage::eCodepageHeader] = m_pCodepageHeader->text().trimmed().toStdString();
    QDialog::accept();
}
