// Copyright (c) Kurmo Rivex developers.
//
// Entry point of the desktop program krvx64; everything else is CLogGUIApp.
#include "shell/LogGUIApp.h"

int main(int argc, char** argv) { return CLogGUIApp().mfn_i_Run(argc, argv); }
