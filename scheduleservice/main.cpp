// Copyright (c) Kurmo Rivex developers.
//
// Entry point of the schedule service krvxsrv64: one CScheduleService,
// driven by the command line; its result is the exit code.
#include "ScheduleService.h"

int main(int argc, char** argv) {
    // Help before the service object, which opens the event log.
    const CServiceCommandLine line = fn_x_ParseServiceCommandLine(argc, argv);
    if (line.m_eOperation == CServiceCommandLine::kHelp || line.m_eOperation == CServiceCommandLine::kUnknown)
        return fn_i_PrintServiceUsage(line);
    CScheduleService service(fn_x_GetScheduleServiceSettings());
    return service.RunFromCommandLine(argc, argv);
}
