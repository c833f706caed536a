// Copyright (c) Kurmo Rivex developers.
#include "win32/Win32Shell.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <cstring>

#include "foundation/DataDir.h"
#include "foundation/FileUtil.h"

bool fn_b_ShellOpen(const std::string& path) {
    if (path.empty()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void fn_v_GetHelpFilePath(std::string& path) { path = fn_s_GetProgramDir() + "help/"; }

std::string fn_s_GetHelpPagePath(const char* topic) {
    const std::string page = topic && *topic ? topic : "index.htm";
    // A topic names one page of the help folder, never a path out of it.
    if (page.find('/') != std::string::npos || page.find("..") != std::string::npos) return std::string();
    std::string folder;
    fn_v_GetHelpFilePath(folder);
    const std::string path = folder + page;
    return fn_b_IsFileExist(path.c_str()) ? path : std::string();
}

void fn_v_ShowHtmlHelp(const char* topic) {
    const std::string path = fn_s_GetHelpPagePath(topic);
    if (!path.empty()) fn_b_ShellOpen(path);
}
