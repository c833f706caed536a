// Copyright (c) Kurmo Rivex developers.
//
// Entry point of the desktop program. The window, the analysis and the batch
// runs are not built yet: the program starts its event log, records the
// command line it was given and exits with 0.
#include <string>

#include "foundation/EventLog.h"

int main(int argc, char** argv) {
    CEventLogManager* log = fn_p_GetEventLogManager();
    log->mfn_b_StartLog();
    std::string args;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) args += ' ';
        args += argv[i];
    }
    fn_v_LogEventMsg("krvx64 started: %s", args.c_str());
    fn_v_LogEventMsg("%s", "analysis and reports are not available in this build");
    return 0;
}
