// Copyright (c) Kurmo Rivex developers.
//
// The shell services of the desktop program: opening a report, a folder or
// a web address with the desktop's default program, and the help pages.
// The help file of the Windows program becomes the folder "help/" in the
// program folder; a topic is a page in it.
//
// Thread-safety: GUI thread only (they go through Qt's desktop services).
#pragma once

#include <string>

// Opens a local file or folder with the desktop's default program ("open").
// False when nothing could be started for it.
bool fn_b_ShellOpen(const std::string& path);

// The help folder: the program folder + "help/".
void fn_v_GetHelpFilePath(std::string& path);
// The page a help request opens: the topic's page in the help folder, or
// for a null or empty topic its contents page "index.htm". "" when that
// file does not exist or the topic is not a plain file name.
std::string fn_s_GetHelpPagePath(const char* topic);
// Opens fn_s_GetHelpPagePath(topic) in the browser; nothing when it is "".
void fn_v_ShowHtmlHelp(const char* topic);
