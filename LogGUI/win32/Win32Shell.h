// Copyright (c) Kurmo Rivex developers.
//
// The shell services of the desktop program: opening a report, a folder or
// a web address with the desktop's default program.
//
// Thread-safety: GUI thread only (they go through Qt's desktop services).
#pragma once

#include <functional>
#include <string>

class QUrl;

// Opens url with the desktop's default program ("open"). False when
// nothing could be started for it.
bool fn_b_OpenUrl(const QUrl& url);
// Opens a local file or folder the same way.
bool fn_b_ShellOpen(const std::string& path);

// Replaces what fn_b_OpenUrl does (QDesktopServices::openUrl) until it is
// called again with an empty function; tests use it so that no browser
// starts.
void fn_v_SetUrlOpener(std::function<bool(const QUrl&)> opener);
