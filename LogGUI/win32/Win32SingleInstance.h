// Copyright (c) Kurmo Rivex developers.
//
// CWin32SingleInstance: one interactive desktop program per user, data
// folder and display. The first interactive start takes a lock file and
// listens on a local socket, both named "Kurmo Rivex 4-<key>" (the key
// stands for the data folder and the display) in the user's runtime
// folder; a later interactive
// start finds the lock taken, sends its command (1003, restore the window)
// through the socket and ends. A lock left by a crashed process is taken
// over (QLockFile's stale-lock rule). Batch starts never use it.
//
// Without XDG_RUNTIME_DIR the folder is "krvx-<uid>" in the temporary
// folder, but only when it is safe: another user who made that name first
// could hold the lock. Otherwise a private folder of this process is used
// (and removed with the object), where no other instance is found.
//
// Thread-safety: GUI thread only (a QObject of the main thread).
#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <memory>
#include <string>

#include <sys/types.h>

class CWin32SingleInstance : public QObject {
    Q_OBJECT
public:
    // folder: where the lock file and the socket live; "" takes
    // mfn_s_GetRuntimeDir().
    explicit CWin32SingleInstance(const QString& folder = QString(), QObject* parent = nullptr);
    // Removes the folder when it is a private one.
    ~CWin32SingleInstance() override;

    // True when this process is now the running instance (lock held,
    // listening), or has no folder to look in. False when another instance
    // holds the lock.
    bool mfn_b_TryAcquire();
    // Sends command to the running instance and waits up to 3 seconds for
    // it to be written. False when no instance answered.
    bool mfn_b_SendCommand(int command);

    // $XDG_RUNTIME_DIR when it is a folder, else mfn_s_GetFallbackRuntimeDir
    // over the temporary folder ($TMPDIR, default /tmp) and the user's id.
    // isPrivate (may be null) tells whether the result is a private folder.
    static QString mfn_s_GetRuntimeDir(bool* isPrivate = nullptr);
    // "<tempDir>/krvx-<uid>" when it is, or can be made, a folder (not a
    // symbolic link) owned by uid that neither group nor others may write;
    // otherwise a new private folder "<tempDir>/krvx-<uid>-XXXXXX" (mode
    // 0700, isPrivate set), which the caller removes; "" when not even that
    // can be made.
    static QString mfn_s_GetFallbackRuntimeDir(const QString& tempDir, uid_t uid, bool& isPrivate);

    static constexpr const char* kName = "Kurmo Rivex 4";
    // kName, "-" and twelve hex digits of a digest of the data folder and
    // the display: starts on another display or over other data do not
    // meet.
    static QString mfn_s_GetInstanceName(const std::string& dataDir, const QString& display);
    // The name of this process: its data folder, and $WAYLAND_DISPLAY,
    // else $DISPLAY, else the platform's name.
    const QString& mfn_s_GetName() const { return m_sName; }

signals:
    // A command from a later start (GUI thread).
    void commandReceived(int command);

private:
    void mfn_v_OnNewConnection();

    QString m_sFolder;
    QString m_sName;
    bool m_bPrivateFolder = false;
    std::unique_ptr<QLockFile> m_pLock;
    QLocalServer m_server;
};
