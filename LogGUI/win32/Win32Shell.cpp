// Copyright (c) Kurmo Rivex developers.
#include "win32/Win32Shell.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

namespace {

// GUI thread only, like its callers.
std::function<bool(const QUrl&)>& fn_r_UrlOpener() {
    // Built on first use and kept until the program ends; the setter writes through the returned
    // reference.
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

}  // namespace

bool fn_b_OpenUrl(const QUrl& url) {
    // An empty std::function tests false, which leads to the desktop services below.
    if (const auto& opener = fn_r_UrlOpener()) return opener(url);
    return QDesktopServices::openUrl(url);
}

bool fn_b_ShellOpen(const std::string& path) {
    if (path.empty()) return false;
    // Built as a file URL, so a '#' in the path is not read as a fragment.
    return fn_b_OpenUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void fn_v_SetUrlOpener(std::function<bool(const QUrl&)> opener) { fn_r_UrlOpener() = std::move(opener); }
