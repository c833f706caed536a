// Copyright (c) Kurmo Rivex developers.
//
// A fake `systemctl` for tests that drive the schedule service: a shell
// script put first on PATH for the life of the object. It appends every
// call's arguments to "<dir>/calls" and keeps the unit's state in
// "<dir>/state": "is-active" prints it (exit 0 only for "active"), a start
// passes through "activating", a stop through "deactivating", each for
// the seconds in "<dir>/delay". Marker files make a verb fail:
// "refuse-start" (exit 5 at once), "fail-start" (state "failed", exit 1)
// and "fail-<verb>" for any other verb (exit 1).
//
// Thread-safety: changes PATH and FAKE_SYSTEMCTL_DIR; one object at a time.
#pragma once

#include <string>

class CFakeSystemctl {
public:
    // Writes dir + "systemctl" and puts dir first on PATH. REQUIRES: dir
    // ends with "/" and exists.
    explicit CFakeSystemctl(const std::string& dir);
    // Restores PATH and unsets FAKE_SYSTEMCTL_DIR.
    ~CFakeSystemctl();
    CFakeSystemctl(const CFakeSystemctl&) = delete;
    CFakeSystemctl& operator=(const CFakeSystemctl&) = delete;

    // The calls so far, one line each ("--user is-active x.service").
    std::string mfn_s_GetCalls() const;
    void mfn_v_SetState(const std::string& state) const;
    std::string mfn_s_GetState() const;

    // The script's text.
    static const char* const kScript;

private:
    std::string m_sDir;
    std::string m_sOldPath;
};
