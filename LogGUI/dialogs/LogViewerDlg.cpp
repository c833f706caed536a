// Copyright (c) Kurmo Rivex developers.
#include "dialogs/LogViewerDlg.h"

#include <sys/stat.h>

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "config/LogDataManager.h"
#include "foundation/EventLog.h"
#include "foundation/KFile.h"
#include "foundation/NoFollow.h"
#include "shell/GuiStrings.h"
#include "shell/LogGUIApp.h"

namespace {

// Control ids: the object names of the controls.
constexpr char kIdcClear[] = "1007";
constexpr char kIdcText[] = "1027";
constexpr char kIdcRefresh[] = "1029";
constexpr char kIdcPrint[] = "1030";

constexpr int kFollowMs = 1000;
const QColor kProblemColour(128, 0, 0);
const QColor kSuccessColour(0, 128, 0);

// Size and change time of path; false when it cannot be had.
bool fn_b_Stat(const std::string& path, int64_t& size, int64_t& time) {
    // On failure size and time are left untouched, so callers set them beforehand to what a
    // missing file should count as.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    size = st.st_size;
    // Seconds and nanoseconds are joined into one number: 2 s and 5 ns give 2000000005. Two writes
    // within the same second can thus still be told apart.
    time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

}  // namespace

ELogLineColour fn_e_GetLogLineColour(const QString& line) {
    // Problem words are tried first, so a line with both "Failed" and "Succeeded" is a problem.
    // They match anywhere in the line, "Errors" included, but "error" in lower case does not.
    for (const char* word : {"Error", "ERROR", "Failed", "Invalid", ">>>>"})
        if (line.contains(QLatin1String(word), Qt::CaseSensitive)) return ELogLineColour::eProblem;
    if (line.contains(QLatin1String("Succeeded"), Qt::CaseSensitive)) return ELogLineColour::eSuccess;
    return ELogLineColour::eNone;
}

std::string fn_s_ReadLogTail(const std::string& path) {
    // The deleter closes the file on each of the early returns below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return {};
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return {};
    const long size = std::ftell(file.get());
    // Covers both an empty file and the -1 that ftell returns on failure.
    if (size <= 0) return {};
    // With 1500000 bytes and a limit of 1048576, reading starts at 451424.
    const long start = size > CScheduleLogsDlg::kMaxShown ? size - CScheduleLogsDlg::kMaxShown : 0;
    if (std::fseek(file.get(), start, SEEK_SET) != 0) return {};
    std::string bytes(static_cast<size_t>(size - start), '\0');
    // Cut to what was really read; the file may have shrunk since its size was taken, and the rest
    // would be zero bytes.
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), file.get()));
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The CR of a CR LF pair is dropped and its LF copied in the next round; a CR followed by
        // anything else, or by the end, becomes LF. "a\r\nb\rc" turns into "a\nb\nc".
        if (bytes[i] != '\r') {
            text += bytes[i];
        } else if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') {
            text += '\n';
        }
    }
    return text;
}

void fn_v_ReportFileFailure(const char* what, const std::string& path, const std::string& reason) {
    fn_v_LogFailureMsg("%s %s: %s", what, path.c_str(), reason.c_str());
    std::fprintf(stderr, "krvx64: %s %s: %s\n", what, path.c_str(), reason.c_str());
}

CScheduleLogsDlg::CScheduleLogsDlg(QWidget* parent) : CHtmlHelpDialog(parent) {
    setWindowTitle(QStringLiteral("Schedule Logs"));
    setMinimumSize(300, 300);
    resize(640, 420);
    setSizeGripEnabled(true);

    m_pText = new QTextEdit(this);
    m_pText->setObjectName(QLatin1String(kIdcText));
    m_pText->setReadOnly(true);
    // Long lines (paths, server replies) wrap, also inside a word, so that
    // the whole of each line is in view.
    m_pText->setLineWrapMode(QTextEdit::WidgetWidth);
    m_pText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_pText->setAcceptRichText(false);
    auto* refresh = new QPushButton(QStringLiteral("Refresh"), this);
    refresh->setObjectName(QLatin1String(kIdcRefresh));
    auto* clear = new QPushButton(QStringLiteral("Clear"), this);
    clear->setObjectName(QLatin1String(kIdcClear));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("2"));
    close->setDefault(true);
    m_pPrint = new QPushButton(QStringLiteral("Print"), this);  // kept hidden: there is no printing
    m_pPrint->setObjectName(QLatin1String(kIdcPrint));
    m_pPrint->hide();
    connect(refresh, &QPushButton::clicked, this, &CScheduleLogsDlg::mfn_v_Refresh);
    connect(clear, &QPushButton::clicked, this, &CScheduleLogsDlg::OnClear);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* button : {refresh, clear, close}) buttons->addWidget(button);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pText, 1);
    layout->addSpacing(10);
    layout->addLayout(buttons);

    m_xFollow.setInterval(kFollowMs);
    connect(&m_xFollow, &QTimer::timeout, this, &CScheduleLogsDlg::mfn_v_PollFile);
}

CScheduleLogsDlg::~CScheduleLogsDlg() = default;

void CScheduleLogsDlg::mfn_v_Prepare() {
    if (!m_sCaption.empty()) setWindowTitle(QString::fromStdString(m_sCaption));
    // The folder and the name are joined as they are, with no separator added. The result is
    // stored, so a second call, from the first show after DoModal, changes nothing.
    if (m_sLogPath.empty()) m_sLogPath = fn_p_GetLogDataManager()->mfn_s_GetDataDir() + "krvxsrv.log";
}

int CScheduleLogsDlg::DoModal() {
    mfn_v_Prepare();
    return exec();
}

void CScheduleLogsDlg::showEvent(QShowEvent* event) {
    CHtmlHelpDialog::showEvent(event);
    // -1 marks a viewer that has read nothing yet. Preparing here as well gives a dialog opened
    // without DoModal its path; mfn_v_Refresh leaves the size at 0 or more, so this runs once.
    if (m_i64ShownSize < 0) {
        mfn_v_Prepare();
        mfn_v_Refresh();
    }
    m_xFollow.start();
}

void CScheduleLogsDlg::mfn_v_Refresh() {
    // A missing file counts as 0 and 0, just as in mfn_v_PollFile, so the timer does not reload an
    // absent file each second.
    m_i64ShownSize = 0;
    m_i64ShownTime = 0;
    // Taken before the text is read: a line written in between makes the next poll see a
    // difference and read again. The other way round, that line could stay unseen until the next
    // write.
    fn_b_Stat(m_sLogPath, m_i64ShownSize, m_i64ShownTime);
    m_pText->clear();
    const QString text = QString::fromUtf8(fn_s_ReadLogTail(m_sLogPath));
    QTextCursor cursor(m_pText->document());
    QTextCharFormat plain;
    QTextCharFormat problem;
    problem.setForeground(kProblemColour);
    problem.setBackground(Qt::white);
    QTextCharFormat success;
    success.setForeground(kSuccessColour);
    success.setBackground(Qt::white);
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        // The line keeps its LF, and a last line without one runs to the end of the text: "ab\ncd"
        // gives 0 to 3, then 3 to 5.
        end = end < 0 ? text.size() : end + 1;
        const QString line = text.mid(start, end - start);
        switch (fn_e_GetLogLineColour(line)) {
            case ELogLineColour::eProblem: cursor.insertText(line, problem); break;
            case ELogLineColour::eSuccess: cursor.insertText(line, success); break;
            case ELogLineColour::eNone: cursor.insertText(line, plain); break;
        }
        start = end;
    }
    // Each refresh, those from the timer included, leaves the view at the newest line.
    m_pText->moveCursor(QTextCursor::End);
    m_pText->verticalScrollBar()->setValue(m_pText->verticalScrollBar()->maximum());
}

void CScheduleLogsDlg::mfn_v_PollFile() {
    int64_t size = 0;
    int64_t time = 0;
    fn_b_Stat(m_sLogPath, size, time);
    // Compared for any difference, not just growth, so a file that was emptied or replaced by a
    // shorter one is read again too.
    if (size != m_i64ShownSize || time != m_i64ShownTime) mfn_v_Refresh();
}

void CScheduleLogsDlg::OnClear() {
    if (CLogGUIApp::DoMessageBox(fn_s_LoadGuiString(IDS_CONFIRM_CLEAR_LOGS),
                                 CLogGUIApp::eYesNo | CLogGUIApp::eIconQuestion) != CLogGUIApp::eIdYes)
        return;
    m_pText->clear();
    // The program's event log keeps its file open for appending: its next
    // line goes to the start of the emptied file.
    FILE* file = fn_p_OpenStream(m_sLogPath.c_str(), "wb");
    // Opening with "wb" is what empties the file; nothing is written. An error on opening or on
    // closing is reported.
    if (!file || std::fclose(file) != 0)
        fn_v_ReportFileFailure("Failed in clearing", m_sLogPath, fn_s_FileErrorText(errno).c_str());
    // After a successful clearing the emptied file's size and time are recorded as shown, so the
    // next poll does not reload it.
    fn_b_Stat(m_sLogPath, m_i64ShownSize, m_i64ShownTime);
}
