// Copyright (c) Kurmo Rivex developers.
//
// Entry point of the schedule service krvxsrv64: one CScheduleService,
// driven by the command line; its result is the exit code.
#include "ScheduleService.h"

int main(int argc, char** argv) {
    CScheduleService service(fn_x_GetScheduleServiceSettings());
    return service.RunFromCommandLine(argc, argv);
}
