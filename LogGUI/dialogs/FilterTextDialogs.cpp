// Copyright (c) Kurmo Rivex developers.
#include "dialogs/FilterTextDialogs.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/HtmlUtil.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcAdd[] = "1092";

constexpr char kWildcards[] = "\"*\" stands for any run of characters, \"?\" for one character.";
constexpr char kListHint[] =
    "Separate values with blanks, commas or semicolons; put a value that holds one of them in double quotes.";

// A blank, then one pattern per major web search engine; a referrer
// pattern matches any part of the referrer.
constexpr char kSearchEnginePatterns[] =
    " *google.* *bing.* *yahoo.* *baidu.* *msn.* *live.com* *ask.* *aol.* *altavista.* *alltheweb.*"
    " *lycos.* *excite.* *hotbot.* *dogpile.* *duckduckgo.* *naver.* *sogou.* *daum.*";

}  // namespace

CFilterTextDlg::CFilterTextDlg(const SFilterDialogRow& row, QWidget* parent) : CFilterTextDlg(row, parent, true) {}

// The hint must go in first, because the body fills from the top and the edit belongs below it.
// With makeEdit false m_pEdit is still null when this returns.
CFilterTextDlg::CFilterTextDlg(const SFilterDialogRow& row, QWidget* parent, bool makeEdit)
    : CFilterConditionDlg(row, parent) {
    mfn_v_AddHint(QLatin1String(kWildcards) + QLatin1Char('\n') + QLatin1String(kListHint));
    if (makeEdit) mfn_v_SetEdit(new QLineEdit(this), nullptr);
    setMinimumWidth(480);
}

void CFilterTextDlg::mfn_v_SetEdit(QLineEdit* edit, QWidget* holder) {
    m_pEdit = edit;
    QWidget* control = holder ? holder : edit;
    // The id names the outermost control: the combo box when the edit sits inside one, else the
    // edit itself.
    control->setObjectName(QString::number(m_xRow.m_iControlID));
    m_pBody->addWidget(control);
    m_pEdit->setFocus();
}

void CFilterTextDlg::mfn_v_CopyIn(const CFilterItem& item) {
    std::string text;
    fn_v_JoinStrList(item.m_vsStrArray, text, true);
    // Keeps the text as shown, so that mfn_b_CopyOut can tell an edited text from an untouched
    // one.
    m_sShown = QString::fromStdString(text);
    m_pEdit->setText(m_sShown);
}

bool CFilterTextDlg::mfn_b_CopyOut(CFilterItem& item) {
    if (m_pEdit->text() == m_sShown) return true;
    // Reached only after a change: GET, "a b" is cut into the two values GET and a b.
    fn_v_SplitString(m_pEdit->text().toStdString(), item.m_vsStrArray);
    return true;
}

CFilterMethodPage::CFilterMethodPage(const SFilterDialogRow& row, QWidget* parent)
    : CFilterTextDlg(row, parent, false) {
    auto* combo = new QComboBox(this);
    combo->setEditable(true);
    // Without this, pressing Enter in the box would add the typed text to the list of choices.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems({QStringLiteral("GET"), QStringLiteral("POST"), QStringLiteral("HEAD"), QStringLiteral("GET POST")});
    // Adding items to an empty combo box selects the first one; -1 undoes that, so the text starts
    // empty instead of as GET.
    combo->setCurrentIndex(-1);
    // The line edit belongs to the combo box, so the combo box goes along as the holder and is
    // what gets laid out and named.
    mfn_v_SetEdit(combo->lineEdit(), combo);
}

CFilterRefererPage::CFilterRefererPage(const SFilterDialogRow& row, QWidget* parent) : CFilterTextDlg(row, parent) {
    auto* add = new QPushButton(QStringLiteral("Add major search engines"), this);
    add->setObjectName(QLatin1String(kIdcAdd));
    auto* line = new QHBoxLayout;
    line->addStretch(1);
    line->addWidget(add);
    m_pBody->addLayout(line);
    connect(add, &QPushButton::clicked, this, &CFilterRefererPage::OnAddSearchEngines);
}

void CFilterRefererPage::OnAddSearchEngines() {
    // The constant's leading blank keeps its first pattern apart from the last value already
    // typed. The text is changed like a manual edit, so mfn_b_CopyOut sees a difference and splits
    // it anew.
    mfn_p_GetEdit()->setText(mfn_p_GetEdit()->text() + QLatin1String(kSearchEnginePatterns));
}
