// Copyright (c) Kurmo Rivex developers.
#include "foundation/KException.h"

// A null message becomes an empty text, because std::runtime_error built from a null pointer is
// undefined behaviour; what() therefore has a string to return in either case.
CKException::CKException(const char* message) : std::runtime_error(message ? message : "") {}

CKException::~CKException() = default;

CKFatalException::~CKFatalException() = default;

CKDamagedFileException::CKDamagedFileException(const std::string& path, const std::string& reason)
    : CKException(("damaged file " + path + ": " + reason).c_str()), m_sPath(path), m_sReason(reason) {}

CKDamagedFileException::~CKDamagedFileException() = default;
