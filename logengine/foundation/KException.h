// Copyright (c) Kurmo Rivex developers.
//
// CKException: the one exception type the engine throws itself, always right
// after a "SERIOUS ERROR!" line carrying the same message (see EventLog.h,
// KTHROW_SERIOUS). Catchers log an "ERROR!" line and return false, or count
// the error and go on. Thread-safe as a value type.
#pragma once

#include <stdexcept>

class CKException : public std::runtime_error {
public:
    explicit CKException(const char* message);
    CKException(const CKException& other) = default;
    CKException& operator=(const CKException& other) = default;
    ~CKException() override;
};
