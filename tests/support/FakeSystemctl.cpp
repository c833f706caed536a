// Copyright (c) Kurmo Rivex developers.
#include "FakeSystemctl.h"

#include <sys/stat.h>

#include <cstdlib>
#include <stdexcept>

#include "TestSupport.h"

// Puts a scripted systemctl ahead of the real one for child processes and exchanges state with it
// through small files in one folder. The constructor writes the script and exports the folder's
// name; each call then logs itself and reads or rewrites the state file, and the accessors work on
// those same files. A call is logged before a leading --user is shifted off, so the log keeps that
// word while the case sees the verb.
const char* const CFakeSystemctl::kScript =
    "#!/bin/sh\n"
    "d=\"$FAKE_SYSTEMCTL_DIR\"\n"
    "echo \"$*\" >> \"$d/calls\"\n"
    "[ \"$1\" = --user ] && shift\n"
    "delay=$(cat \"$d/delay\" 2>/dev/null || echo 0)\n"
    "case \"$1\" in\n"
    "  is-active) s=$(cat \"$d/state\" 2>/dev/null || echo inactive); echo \"$s\"; [ \"$s\" = active ]; exit $? ;;\n"
    "  start) [ -f \"$d/refuse-start\" ] && exit 5\n"
    "    echo activating > \"$d/state\"; sleep \"$delay\"\n"
    "    if [ -f \"$d/fail-start\" ]; then echo failed > \"$d/state\"; exit 1; fi\n"
    "    echo active > \"$d/state\" ;;\n"
    "  stop) echo deactivating > \"$d/state\"; sleep \"$delay\"; echo inactive > \"$d/state\" ;;\n"
    "  *) [ -f \"$d/fail-$1\" ] && exit 1 ;;\n"
    "esac\n"
    "exit 0\n";

CFakeSystemctl::CFakeSystemctl(const std::string& dir) : m_sDir(dir) {
    const std::string script = dir + "systemctl";
    fn_v_WriteWholeFile(script, kScript);
    if (::chmod(script.c_str(), 0755) != 0) throw std::runtime_error("cannot make " + script + " executable");
    m_sOldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    std::string folder = dir;
    // The trailing slash goes but a lone "/" stays: "/tmp/x/" becomes "/tmp/x", which suits both a
    // PATH entry and the script's "$d/calls".
    if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    setenv("PATH", (folder + ":" + m_sOldPath).c_str(), 1);
    setenv("FAKE_SYSTEMCTL_DIR", folder.c_str(), 1);
}

CFakeSystemctl::~CFakeSystemctl() {
    setenv("PATH", m_sOldPath.c_str(), 1);
    unsetenv("FAKE_SYSTEMCTL_DIR");
}

std::string CFakeSystemctl::mfn_s_GetCalls() const { return fn_s_ReadWholeFile(m_sDir + "calls"); }

void CFakeSystemctl::mfn_v_SetState(const std::string& state) const {
    fn_v_WriteWholeFile(m_sDir + "state", state + "\n");
}

std::string CFakeSystemctl::mfn_s_GetState() const { return fn_s_ReadWholeFile(m_sDir + "state"); }
