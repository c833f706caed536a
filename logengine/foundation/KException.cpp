// Copyright (c) Kurmo Rivex developers.
#include "foundation/KException.h"

CKException::CKException(const char* message) : std::runtime_error(message ? message : "") {}

CKException::~CKException() = default;
