// Copyright (c) Kurmo Rivex developers.
//
// The sample project that a first interactive start adds when the
// configuration holds no project: "Sample Project" over the program
// folder's "sample.log", with the default profile and four profiles that
// show the hit and visitor filters. Nothing is saved here.
//
// Thread-safety: GUI thread only, while no analysis runs.
#pragma once

#include <string>

class CLogDataManager;

// The sample log of the program folder: programDir + "sample.log".
std::string fn_s_GetSampleLogPath(const std::string& programDir);

// Appends the sample project to root (new ids, folders below the data
// folder). False after an error line, with nothing added, when root holds
// a project already or the sample log is missing.
bool fn_b_AddSampleProject(CLogDataManager& root);
