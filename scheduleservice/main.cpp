// Copyright (c) Kurmo Rivex developers.
//
// Entry point of the schedule service. The service frame and its run loop are
// not built yet: it starts its event log, records its switches and exits 0.
#include <string>

#include "foundation/EventLog.h"

int main(int argc, char** argv) {
    fn_p_GetEventLogManager()->mfn_b_StartLog();
    std::string args;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) args += ' ';
        args += argv[i];
    }
    fn_v_LogEventMsg("krvxsrv64 started: %s", args.c_str());
    return 0;
}
