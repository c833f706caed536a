// Copyright (c) Kurmo Rivex developers.
#include "dialogs/KurmoPropertySheet.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>

#include "dialogs/HtmlHelpDialog.h"
#include "foundation/EventLog.h"

namespace {

// The Windows edit style ES_WANTRETURN: text editors keep Return for their
// line breaks, unless they are read-only.
bool fn_b_WantsReturn(const QObject* widget) {
    // QPlainTextEdit and QTextEdit are separate Qt classes, neither derived from the other, so
    // each needs its own cast. Other widgets, a single-line edit for instance, give false and
    // leave Enter to the sheet.
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return !plain->isReadOnly();
    if (const auto* rich = qobject_cast<const QTextEdit*>(widget)) return !rich->isReadOnly();
    return false;
}

// Qt reports the main key as Key_Return and the keypad key as Key_Enter; both count.
bool fn_b_IsEnter(const QKeyEvent* key) { return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter; }

}  // namespace

// ---- CSIPropertyPage

CSIPropertyPage::CSIPropertyPage(const QString& title, QWidget* parent) : QWidget(parent) { setWindowTitle(title); }

CSIPropertyPage::~CSIPropertyPage() = default;

bool CSIPropertyPage::DoDataExchange(bool /*saveToMembers*/) { return true; }

// UpdateData reaches the derived page's DoDataExchange, so the members must hold their starting
// values before the first show. An override that does not call this base leaves the flag unset:
// the page would be initialised again on each show and passed over by validation.
bool CSIPropertyPage::OnInitDialog() {
    UpdateData(false);
    m_rcClient = rect();
    m_bInitialized = true;
    return true;
}

bool CSIPropertyPage::OnHelp() { return fn_b_ShowHelpTopic(m_sHelpTopic); }

// Initialises before the base handles the event, so the controls are filled by the time the page
// appears. Later shows keep what the user typed.
void CSIPropertyPage::showEvent(QShowEvent* event) {
    if (!m_bInitialized) OnInitDialog();
    QWidget::showEvent(event);
}

// F1 stops here with the page's own topic. Passed on, it would reach the sheet, which answers with
// the sheet's topic.
void CSIPropertyPage::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F1) {
        OnHelp();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- CKurmoPropertySheet

CKurmoPropertySheet::CKurmoPropertySheet(const QString& caption, bool wizard, QWidget* parent)
    : QDialog(parent), m_sCaption(caption), m_bWizard(wizard) {
    setWindowTitle(caption);
    mfn_v_BuildWindow();
}

CKurmoPropertySheet::~CKurmoPropertySheet() = default;

// An index out of range gives null, so callers may pass the -1 of an empty sheet straight in and
// test only the result.
CSIPropertyPage* CKurmoPropertySheet::mfn_p_GetPage(int index) const {
    return index >= 0 && index < mfn_i_GetPageCount() ? m_vPages[static_cast<size_t>(index)] : nullptr;
}

void CKurmoPropertySheet::AddPage(CSIPropertyPage* page) { mfn_v_InsertPage(mfn_i_GetPageCount(), page); }

void CKurmoPropertySheet::mfn_v_InsertPage(int index, CSIPropertyPage* page) {
    // A page already in the sheet would stand twice in m_vPages while its widget can have only one
    // place, and the two orders would no longer match.
    if (!page || page->mfn_b_IsInitialized() || std::find(m_vPages.begin(), m_vPages.end(), page) != m_vPages.end()) {
        KLOG_ERROR("");
        return;
    }
    if (index < 0 || index > mfn_i_GetPageCount()) {
        KLOG_ERROR("");
        return;
    }
    // m_vPages and the tab or stack widget must keep the same order, because an index from one is
    // used in the other. The vector goes first: the button update at the end of
    // mfn_v_AddPageWidget counts its pages.
    m_vPages.insert(m_vPages.begin() + index, page);
    mfn_v_AddPageWidget(index, page);
}

void CKurmoPropertySheet::RemovePage(CSIPropertyPage* page) {
    const auto it = std::find(m_vPages.begin(), m_vPages.end(), page);
    if (it == m_vPages.end()) {
        KLOG_ERROR("");
        return;
    }
    // The index is taken before erase, which invalidates the iterator.
    const int index = static_cast<int>(it - m_vPages.begin());
    m_vPages.erase(it);
    if (m_pTabs) m_pTabs->removeTab(index);
    if (m_pStack) m_pStack->removeWidget(page);
    page->hide();
    // Removing a tab or stack entry does not delete the page. It becomes a direct child of the
    // sheet here, so it is deleted with the sheet unless the caller gives it another parent first.
    page->setParent(this);
    page->hide();
    // Without this reset mfn_v_InsertPage would refuse the page if it were added again.
    page->m_bInitialized = false;
    mfn_v_UpdateWizardButtons();
}

bool CKurmoPropertySheet::mfn_b_ValidateAllPages() {
    if (!m_bWizard) {
        for (CSIPropertyPage* page : m_vPages)
            if (page->mfn_b_IsInitialized() && !page->UpdateData(true)) return false;
        return true;
    }
    // A page's values choose where Next leads: take them before going on.
    std::vector<bool> seen(m_vPages.size(), false);
    // Follows the path the user would take. With four pages where page 0 leads to 2, the walk is
    // 0, 2, 3, and page 1 is not checked even if it was shown earlier. The seen flags end the walk
    // when pages lead back to one already visited.
    for (int index = 0; index >= 0 && !seen[static_cast<size_t>(index)]; index = mfn_i_GetNextPageIndex(index)) {
        seen[static_cast<size_t>(index)] = true;
        CSIPropertyPage* page = m_vPages[static_cast<size_t>(index)];
        if (page->mfn_b_IsInitialized() && !page->UpdateData(true)) {
            // The failing page need not be the active one, so it is brought to the front.
            mfn_v_SetActivePage(index);
            return false;
        }
    }
    return true;
}

int CKurmoPropertySheet::mfn_i_GetNextPageIndex(int index) const {
    CSIPropertyPage* page = mfn_p_GetPage(index);
    if (!page) return -1;
    // Asks the peek variant because this runs at each button update and validation walk, where
    // side effects of OnWizardNext would be wrong.
    int target = page->mfn_i_PeekWizardNext();
    if (target < 0) target = index + 1;
    // A page that names itself ends the walk, as does a target past the end: with three pages,
    // index 2 answering -1 gives target 3 and so -1.
    return target == index || target >= mfn_i_GetPageCount() ? -1 : target;
}

void CKurmoPropertySheet::mfn_v_SetFinishOnLastPageOnly(bool only) {
    m_bFinishOnLastPageOnly = only;
    mfn_v_UpdateWizardButtons();
}

int CKurmoPropertySheet::mfn_i_GetActiveIndex() const {
    if (m_pTabs) return m_pTabs->currentIndex();
    if (m_pStack) return m_pStack->currentIndex();
    return -1;
}

// An index out of range is ignored, so the Next and Back handlers can pass current plus or minus
// one without checking.
void CKurmoPropertySheet::mfn_v_SetActivePage(int index) {
    if (index < 0 || index >= mfn_i_GetPageCount()) return;
    if (m_pTabs) m_pTabs->setCurrentIndex(index);
    if (m_pStack) m_pStack->setCurrentIndex(index);
    mfn_v_UpdateWizardButtons();
    mfn_v_FocusFirstField();
}

// Does nothing in a tabbed sheet, where page stays null.
void CKurmoPropertySheet::mfn_v_FocusFirstField() {
    CSIPropertyPage* page = m_bWizard ? mfn_p_GetPage(mfn_i_GetActiveIndex()) : nullptr;
    if (!page) return;
    // The page's first control in tab order, so that typing never lands on
    // the button that brought the user here.
    for (QWidget* next = page->nextInFocusChain(); next && next != page; next = next->nextInFocusChain()) {
        // The focus chain is a ring through the whole window; the first widget outside the page
        // means its controls are used up.
        if (!page->isAncestorOf(next)) break;
        if (next->isEnabled() && next->isVisibleTo(page) && (next->focusPolicy() & Qt::TabFocus)) {
            next->setFocus(Qt::TabFocusReason);
            return;
        }
    }
    page->setFocus(Qt::TabFocusReason);
}

void CKurmoPropertySheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The first page becomes current when it is inserted, without mfn_v_SetActivePage, so its
    // focus is set here.
    mfn_v_FocusFirstField();
}

// Creates either m_pTabs or m_pStack; the other stays null, and the remaining methods test these
// pointers to tell the two forms apart.
void CKurmoPropertySheet::mfn_v_BuildWindow() {
    auto* layout = new QVBoxLayout(this);
    auto* buttons = new QDialogButtonBox(this);
    if (m_bWizard) {
        m_pStack = new QStackedWidget(this);
        layout->addWidget(m_pStack);
        // The action role emits neither accepted nor rejected, so these three buttons act only
        // through the clicked connections below.
        m_pBack = buttons->addButton(QStringLiteral("< Back"), QDialogButtonBox::ActionRole);
        m_pNext = buttons->addButton(QStringLiteral("Next >"), QDialogButtonBox::ActionRole);
        m_pFinish = buttons->addButton(QStringLiteral("Finish"), QDialogButtonBox::ActionRole);
        buttons->addButton(QDialogButtonBox::Cancel);
        connect(m_pBack, &QPushButton::clicked, this, &CKurmoPropertySheet::mfn_v_OnBack);
        connect(m_pNext, &QPushButton::clicked, this, &CKurmoPropertySheet::mfn_v_OnNext);
        connect(m_pFinish, &QPushButton::clicked, this, &CKurmoPropertySheet::mfn_v_OnFinish);
    } else {
        m_pTabs = new QTabWidget(this);
        layout->addWidget(m_pTabs);
        buttons->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        connect(buttons, &QDialogButtonBox::accepted, this, &CKurmoPropertySheet::accept);
    }
    // Added after setStandardButtons, which replaces the standard buttons already in the box.
    QPushButton* help = buttons->addButton(QDialogButtonBox::Help);
    connect(help, &QPushButton::clicked, this, [this] {
        if (CSIPropertyPage* page = mfn_p_GetPage(mfn_i_GetActiveIndex())) page->OnHelp();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void CKurmoPropertySheet::mfn_v_AddPageWidget(int index, CSIPropertyPage* page) {
    if (m_pTabs) m_pTabs->insertTab(index, page, page->windowTitle());
    if (m_pStack) m_pStack->insertWidget(index, page);
    mfn_v_WatchKeys(page);
    mfn_v_UpdateWizardButtons();
}

// Covers the controls that exist now, at all depths. A page must therefore build its controls
// before it is added, or Enter in later ones bypasses the filter.
void CKurmoPropertySheet::mfn_v_WatchKeys(QWidget* page) {
    page->installEventFilter(this);
    for (QWidget* child : page->findChildren<QWidget*>()) child->installEventFilter(this);
}

void CKurmoPropertySheet::mfn_v_UpdateWizardButtons() {
    if (!m_bWizard || !m_pStack) return;
    const int index = m_pStack->currentIndex();
    // Depends on the page's current answer, so a page whose choice changes the path must have the
    // buttons updated again.
    const bool last = mfn_i_GetNextPageIndex(index) < 0;
    m_pBack->setEnabled(index > 0);
    m_pNext->setEnabled(!last);
    m_pFinish->setEnabled(last || !m_bFinishOnLastPageOnly);
}

void CKurmoPropertySheet::mfn_v_OnNext() {
    CSIPropertyPage* page = mfn_p_GetPage(mfn_i_GetActiveIndex());
    // The values are saved first because OnWizardNext may choose its target from them. A failed
    // exchange stays on the page.
    if (!page || !page->UpdateData(true)) return;
    const int target = page->OnWizardNext();
    mfn_v_SetActivePage(target >= 0 ? target : mfn_i_GetActiveIndex() + 1);
}

// Saves and validates nothing, so the user can leave a half-filled page. A page reached by a jump
// must name its way back: after 0 to 2, an answer of -1 leads to page 1.
void CKurmoPropertySheet::mfn_v_OnBack() {
    CSIPropertyPage* page = mfn_p_GetPage(mfn_i_GetActiveIndex());
    if (!page) return;
    const int target = page->OnWizardBack();
    mfn_v_SetActivePage(target >= 0 ? target : mfn_i_GetActiveIndex() - 1);
}

void CKurmoPropertySheet::mfn_v_OnFinish() {
    if (m_pFinish->isEnabled() && mfn_b_ValidateAllPages()) done(ID_WIZFINISH);
}

void CKurmoPropertySheet::accept() {
    // A failed validation leaves the sheet open.
    if (mfn_b_ValidateAllPages()) done(IDOK);
}

int CKurmoPropertySheet::DoModal() {
    const int result = exec();
    // QDialog::Rejected is 0, while callers expect IDCANCEL, 2; IDOK and ID_WIZFINISH pass through
    // unchanged.
    return result == QDialog::Rejected ? IDCANCEL : result;
}

// Finish is tested before Next, so a wizard that offers Finish on every page tries to finish on
// Enter even from its first page.
void CKurmoPropertySheet::mfn_v_PressEnter() {
    if (!m_bWizard)
        accept();
    else if (m_pFinish->isEnabled())
        mfn_v_OnFinish();
    else if (m_pNext->isEnabled())
        mfn_v_OnNext();
}

bool CKurmoPropertySheet::OnHelp() { return fn_b_ShowHelpTopic(m_sHelpTopic); }

bool CKurmoPropertySheet::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (fn_b_IsEnter(key) && !fn_b_WantsReturn(watched)) {
            mfn_v_PressEnter();
            // Returning true keeps the key from the control, so it is not handled a second time
            // there or in keyPressEvent.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Receives keys that the focused widget left unhandled. Enter is not passed on because QDialog
// would click its default button; other keys such as Escape keep the QDialog behaviour.
void CKurmoPropertySheet::keyPressEvent(QKeyEvent* event) {
    if (fn_b_IsEnter(event)) {
        mfn_v_PressEnter();
        return;
    }
    if (event->key() == Qt::Key_F1) {
        OnHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}
