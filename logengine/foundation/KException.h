// Copyright (c) Kurmo Rivex developers.
//
// CKException: the one exception family the engine throws itself, always
// right after a "SERIOUS ERROR!" line carrying the same message (see
// EventLog.h, KTHROW_SERIOUS). Catchers log an "ERROR!" line and return
// false, or count the error and go on, with two exceptions:
// - CKFatalException ends the whole run of a profile: a statistics file that
//   cannot be written, a database that another run holds, a store that
//   cannot be brought back to a committed state. Handlers of one record, one
//   log file or one report page rethrow it.
// - CKDamagedFileException names a file whose contents fail their check (or
//   do not parse to their last byte); the owner of the file decides what
//   survives.
// Thread-safe as value types.
#pragma once

#include <stdexcept>
#include <string>

class CKException : public std::runtime_error {
public:
    explicit CKException(const char* message);
    CKException(const CKException& other) = default;
    CKException& operator=(const CKException& other) = default;
    ~CKException() override;
};

class CKFatalException : public CKException {
public:
    explicit CKFatalException(const char* message) : CKException(message) {}
    ~CKFatalException() override;
};

class CKDamagedFileException : public CKException {
public:
    // what() is "damaged file <path>: <reason>".
    CKDamagedFileException(const std::string& path, const std::string& reason);
    ~CKDamagedFileException() override;

    const std::string& mfn_s_Path() const { return m_sPath; }
    const std::string& mfn_s_Reason() const { return m_sReason; }

private:
    std::string m_sPath;
    std::string m_sReason;
};
