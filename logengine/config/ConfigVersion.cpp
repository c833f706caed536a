// Copyright (c) Kurmo Rivex developers.
#include "config/ConfigVersion.h"

uint32_t g_dwConfigVersion = kCurrentConfigVersion;
