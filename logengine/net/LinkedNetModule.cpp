// Copyright (c) Kurmo Rivex developers.
//
// Linked into a program together with the network module's objects (the
// tests do so): hands the module to the engine before main, so that no
// libkrvx_net.so is loaded.
#include "analysis/NetModule.h"

extern "C" const CNetModule* krvx_net_module();

namespace {

const bool g_bLinked = (fn_v_SetLinkedNetModule(krvx_net_module()), true);

}  // namespace
