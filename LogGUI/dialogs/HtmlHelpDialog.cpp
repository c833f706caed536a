// Copyright (c) Kurmo Rivex developers.
#include "dialogs/HtmlHelpDialog.h"

#include <QKeyEvent>
#include <QString>
#include <QUrl>

#include "foundation/DataDir.h"
#include "foundation/EventLog.h"
#include "foundation/FileUtil.h"
#include "shell/LogGUIApp.h"
#include "win32/Win32Shell.h"

namespace {

// Finds the help page for a topic and opens it in the desktop's browser. A request from F1 runs
// through OnHelp and fn_b_ShowHelpTopic to fn_v_ShowHtmlHelp, which has fn_s_GetHelpPagePath
// choose the file. That choice falls back to the contents page, and an empty path means that
// neither page exists.
constexpr const char* kContentsPage = "index.htm";

// A page of the help folder that exists; "" otherwise. A topic never
// names a path out of the folder.
std::string fn_s_ExistingHelpPage(const std::string& folder, const std::string& page) {
    if (page.empty() || page.find('/') != std::string::npos || page.find("..") != std::string::npos)
        return std::string();
    const std::string path = folder + page;
    return fn_b_IsFileExist(path.c_str()) ? path : std::string();
}

}  // namespace

void fn_v_GetHelpFilePath(std::string& path) { path = fn_s_GetProgramDir() + "help/"; }

std::string fn_s_GetHelpPagePath(const char* topic) {
    std::string folder;
    fn_v_GetHelpFilePath(folder);
    std::string page = topic ? topic : "";
    // Cuts off the part name, since only the page is a file: "page.htm#part" becomes "page.htm".
    // Without a "#", find gives npos and the whole topic stays.
    page = page.substr(0, page.find('#'));
    std::string path = fn_s_ExistingHelpPage(folder, page);
    return path.empty() ? fn_s_ExistingHelpPage(folder, kContentsPage) : path;
}

void fn_v_ShowHtmlHelp(const char* topic) {
    const std::string path = fn_s_GetHelpPagePath(topic);
    if (path.empty()) {
        std::string folder;
        fn_v_GetHelpFilePath(folder);
        CLogGUIApp::DoMessageBox("The help files are not installed: " + folder,
                                 CLogGUIApp::eOk | CLogGUIApp::eIconWarning);
        return;
    }
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    // A topic "page.htm#part" opens its page at that part (not the contents).
    const std::string wanted = topic ? topic : "";
    // The part is used only if the page found is the one the topic names; after a fallback to the
    // contents page the names differ and it is dropped. A "#" at the very end adds nothing.
    if (const size_t hash = wanted.find('#'); hash != std::string::npos && hash + 1 < wanted.size() &&
                                              fn_cp_cfPathFindFileName(path.c_str()) == wanted.substr(0, hash))
        url.setFragment(QString::fromStdString(wanted.substr(hash + 1)));
    if (!fn_b_OpenUrl(url))
        fn_v_LogEventMsg("Error: no program could be started to open %s", path.c_str());
}

bool fn_b_ShowHelpTopic(const std::string& topic) {
    fn_v_ShowHtmlHelp(topic.empty() ? nullptr : topic.c_str());
    return true;
}

CHtmlHelpDialog::CHtmlHelpDialog(QWidget* parent) : QDialog(parent) {}

CHtmlHelpDialog::~CHtmlHelpDialog() = default;

bool CHtmlHelpDialog::OnHelp() { return fn_b_ShowHelpTopic(m_sHelpTopic); }

void CHtmlHelpDialog::keyPressEvent(QKeyEvent* event) {
    // F1 stops here; other keys must reach QDialog, which handles Enter and Escape.
    if (event->key() == Qt::Key_F1) {
        OnHelp();
        return;
    }
    QDialog::keyPressEvent(event);
}
