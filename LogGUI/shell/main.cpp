// Copyright (c) Kurmo Rivex developers.
//
// Entry point of krvx64; everything else is CProgramStart. The program
// itself links no Qt: the desktop part is a module loaded on demand.
#include "shell/ProgramStart.h"

int main(int argc, char** argv) { return CProgramStart().mfn_i_Run(argc, argv); }
