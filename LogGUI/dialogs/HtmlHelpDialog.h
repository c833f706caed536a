// Copyright (c) Kurmo Rivex developers.
//
// CHtmlHelpDialog: the base of every dialog of the desktop program. It
// carries the dialog's help topic (a page of the help folder, set by the
// derived constructor) and answers F1 with it: the topic's page, or the
// help contents when the topic is empty.
//
// Thread-safety: GUI thread only.
#pragma once

#include <QDialog>
#include <string>

class CHtmlHelpDialog : public QDialog {
    Q_OBJECT
public:
    explicit CHtmlHelpDialog(QWidget* parent = nullptr);
    ~CHtmlHelpDialog() override;

    // Shows the help topic (contents when empty). True: the request is
    // handled and goes no further.
    bool OnHelp();

    const std::string& mfn_s_GetHelpTopic() const { return m_sHelpTopic; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

    std::string m_sHelpTopic;
};

// The one help behaviour of dialogs, pages and sheets.
bool fn_b_ShowHelpTopic(const std::string& topic);
