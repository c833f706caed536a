// Copyright (c) Kurmo Rivex developers.
//
// Helpers shared by the engine tests: a private temporary folder removed at
// the end of the test, and whole-file read and write.
#pragma once

#include <string>

class CTempDir {
public:
    CTempDir();
    ~CTempDir();
    CTempDir(const CTempDir&) = delete;
    CTempDir& operator=(const CTempDir&) = delete;

    // The folder, ending with "/".
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + name; }

private:
    std::string m_path;
};

std::string fn_s_ReadWholeFile(const std::string& path);
void fn_v_WriteWholeFile(const std::string& path, const std::string& bytes);
