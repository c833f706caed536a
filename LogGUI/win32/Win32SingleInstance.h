// Copyright (c) Kurmo Rivex developers.
//
// CWin32SingleInstance: one interactive desktop program per user. The first
// interactive start takes a lock file and listens on a local socket, both
// named "Kurmo Rivex 4" in the user's runtime folder; a later interactive
// start finds the lock taken, sends its command (1003, restore the window)
// through the socket and ends. A lock left by a crashed process is taken
// over (QLockFile's stale-lock rule). Batch starts never use it.
//
// Thread-safety: GUI thread only (a QObject of the main thread).
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>

class CWin32SingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: where the lock file and the socket live; "" takes
    // mfn_s_GetRuntimeDir().
    explicit CWin32SingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    ~CWin32SingleInstance() override;

    // True when this process is now the running instance (lock held,
    // listening). False when another instance holds the lock.
    bool mfn_b_TryAcquire();
    // Sends command to the running instance and waits up to 3 seconds for
    // it to be written. False when no instance answered.
    bool mfn_b_SendCommand(int command);

    // $XDG_RUNTIME_DIR when it is a folder, else a folder of the user's own
    // (mode 0700) under the temporary folder.
    static QString mfn_s_GetRuntimeDir();

    static constexpr const char* kName = "Kurmo Rivex 4";

signals:
    // A command from a later start (GUI thread).
    void commandReceived(int command);

private:
    void mfn_v_OnNewConnection();

    QString m_sFolder;
    std::unique_ptr<QLockFile> m_pLock;
    QLocalServer m_server;
};
