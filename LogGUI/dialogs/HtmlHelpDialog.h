// Copyright (c) Kurmo Rivex developers.
//
// CHtmlHelpDialog: the base of every dialog of the desktop program. It
// carries the dialog's help topic (a page of the help folder, set by the
// derived constructor) and answers F1 with it: the topic's page, or the
// help contents when the topic is empty or has no page.
//
// The help is a folder of HTML pages, "<program folder>/help/", with its
// contents page "index.htm"; a topic is the file name of one page. Pages
// open in the desktop's browser.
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

// The help folder: the program folder + "help/".
void fn_v_GetHelpFilePath(std::string& path);
// The page a help request opens: the topic's page in the help folder when
// it exists, else the contents page "index.htm" (also for a null or empty
// topic, or one that is not a plain file name); "" when that is missing
// too.
std::string fn_s_GetHelpPagePath(const char* topic);
// Opens fn_s_GetHelpPagePath(topic) in the browser. Without a contents
// page a message box says "The help files are not installed: <help
// folder>".
void fn_v_ShowHtmlHelp(const char* topic);
