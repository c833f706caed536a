// Copyright (c) Kurmo Rivex developers.
//
// CScheduleLogsDlg: the log viewer. It shows the last 1 MiB of a text log
// file read-only, dark red for lines that report a problem ("Error",
// "ERROR", "Failed", "Invalid", ">>>>") and dark green for "Succeeded",
// follows the file while it is open (lines written meanwhile, also by
// this program's own event log, which stays open, appear at the bottom),
// and can empty the file after a question. The default file is the
// schedule log, "krvxsrv.log" in the data folder.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QString>
#include <QTimer>
#include <cstdint>
#include <string>

#include "dialogs/HtmlHelpDialog.h"

class QPushButton;
class QTextEdit;

// How a log line is coloured.
enum class ELogLineColour { eNone, eProblem, eSuccess };
ELogLineColour fn_e_GetLogLineColour(const QString& line);

// The text the viewer shows of the file at path: all of a file of at most
// kMaxShown bytes, else its last kMaxShown bytes (the first line may be
// cut); CR LF and lone CR become LF. "" for a missing, empty or unreadable
// file.
std::string fn_s_ReadLogTail(const std::string& path);

// A file operation that failed: a failure line in the event log and the
// same text on standard error, "<what> <path>: <reason>".
void fn_v_ReportFileFailure(const char* what, const std::string& path, const std::string& reason);

class CScheduleLogsDlg : public CHtmlHelpDialog {
    Q_OBJECT
public:
    static constexpr int64_t kMaxShown = 0x100000;

    explicit CScheduleLogsDlg(QWidget* parent = nullptr);
    ~CScheduleLogsDlg() override;

    // Opens the viewer modally; sets the caption (when given) and the
    // default path (when none is given) first.
    int DoModal();

    // Reads the file again and shows it, scrolled to its end.
    void mfn_v_Refresh();
    // Asks string 200; on Yes empties the view and the file.
    void OnClear();
    // Refreshes when the file changed since the last read (the follow
    // timer calls it each second).
    void mfn_v_PollFile();

    QTextEdit* mfn_p_GetText() const { return m_pText; }

    std::string m_sLogPath;  // empty: the data folder + "krvxsrv.log"
    std::string m_sCaption;  // empty: "Schedule Logs"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void mfn_v_Prepare();

    QTextEdit* m_pText = nullptr;
    QPushButton* m_pPrint = nullptr;
    QTimer m_xFollow;
    int64_t m_i64ShownSize = -1;
    int64_t m_i64ShownTime = 0;
};
