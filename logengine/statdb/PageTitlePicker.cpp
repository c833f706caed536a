// Copyright (c) Kurmo Rivex developers.
#include "statdb/PageTitlePicker.h"

CPageTitlePicker* g_pPageTitlePicker = nullptr;

CPageTitlePicker::~CPageTitlePicker() = default;
