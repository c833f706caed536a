// Copyright (c) Kurmo Rivex developers.
#include "win32/Win32SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocalSocket>
#include <QPointer>
#include <cerrno>
#include <cstring>

#include "foundation/DataDir.h"
#include "foundation/EventLog.h"

// One process becomes the running instance by holding a lock file, and listens on a local socket
// beside it for commands from later starts. The constructor settles the folder and the name, which
// come out the same in each start with the same surroundings. The caller then tries to acquire,
// and when the lock is taken it can send a command to the holder instead. Commands travel as
// decimal numbers, one to a line, and each one that parses is emitted as a signal.
QString CWin32SingleInstance::mfn_s_GetInstanceName(const std::string& dataDir, const QString& display) {
    // The line break keeps the two parts apart, so that "/a" with "bc" and "/ab" with "c" give
    // different keys.
    const QByteArray key = QByteArray::fromStdString(dataDir) + '\n' + display.toUtf8();
    return QLatin1String(kName) + QLatin1Char('-') +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(12));
}

CWin32SingleInstance::CWin32SingleInstance(const QString& folder, QObject* parent) : QObject(parent) {
    // A folder handed in leaves m_bPrivateFolder false, so the destructor never removes it.
    m_sFolder = folder.isEmpty() ? mfn_s_GetRuntimeDir(&m_bPrivateFolder) : folder;
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) display = QGuiApplication::platformName();
    m_sName = mfn_s_GetInstanceName(fn_s_GetDataDir(), display);
    connect(&m_server, &QLocalServer::newConnection, this, &CWin32SingleInstance::mfn_v_OnNewConnection);
}

CWin32SingleInstance::~CWin32SingleInstance() {
    // The socket and the lock file live in the folder, so both are given up before it is removed.
    m_server.close();
    m_pLock.reset();
    if (m_bPrivateFolder) QDir(m_sFolder).removeRecursively();
}

QString CWin32SingleInstance::mfn_s_GetRuntimeDir(bool* isPrivate) {
    bool made = false;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The fallback is called only when needed, since it creates a folder.
    const QString folder = !runtime.isEmpty() && QDir(runtime).exists()
                               ? runtime
                               : mfn_s_GetFallbackRuntimeDir(QDir::tempPath(), getuid(), made);
    if (isPrivate) *isPrivate = made;
    return folder;
}

QString CWin32SingleInstance::mfn_s_GetFallbackRuntimeDir(const QString& tempDir, uid_t uid, bool& isPrivate) {
    isPrivate = false;
    const QByteArray shared = QFile::encodeName(tempDir + QStringLiteral("/krvx-%1").arg(uid));
    // lstat: a symbolic link is not the folder, wherever it points.
    struct stat info {};
    // EEXIST is accepted because an earlier start may have made the folder; the tests on its type,
    // owner and mode then decide. Mode 0755 passes, 0775 does not.
    const bool safe = (::mkdir(shared.constData(), 0700) == 0 || errno == EEXIST) &&
                      ::lstat(shared.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == uid &&
                      (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
    if (safe) return QFile::decodeName(shared);
    QByteArray pattern = shared + "-XXXXXX";
    // mkdtemp replaces the X characters in place, so pattern holds the real path from here on.
    if (!::mkdtemp(pattern.data())) {
        fn_v_LogEventMsg("Cannot make a runtime folder in %s: %s; another running instance is not looked for",
                         tempDir.toUtf8().constData(), std::strerror(errno));
        return QString();
    }
    fn_v_LogEventMsg("%s is not a folder of this user that only it may write; %s is used instead, where another "
                     "running instance is not found",
                     shared.constData(), pattern.constData());
    isPrivate = true;
    return QFile::decodeName(pattern);
}

bool CWin32SingleInstance::mfn_b_TryAcquire() {
    // No folder for the lock: this instance runs without one.
    if (m_sFolder.isEmpty()) return true;
    const QString base = m_sFolder + QLatin1Char('/') + m_sName;
    m_pLock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    // Zero turns off expiry by age, as the lock is held for as long as the program runs. A lock
    // whose process has died still counts as stale.
    m_pLock->setStaleLockTime(0);
    if (!m_pLock->tryLock(100)) return false;
    // The lock is ours, so a socket file left behind is stale.
    QLocalServer::removeServer(base);
    // Takes effect only when set before listen.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    return m_server.listen(base);
}

bool CWin32SingleInstance::mfn_b_SendCommand(int command) {
    QLocalSocket socket;
    socket.connectToServer(m_sFolder + QLatin1Char('/') + m_sName);
    if (!socket.waitForConnected(3000)) return false;
    socket.write(QByteArray::number(command) + '\n');
    const bool written = socket.waitForBytesWritten(3000);
    socket.disconnectFromServer();
    return written;
}

void CWin32SingleInstance::mfn_v_OnNewConnection() {
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Data may arrive in pieces or several lines at once; an unfinished line stays in the
            // buffer until the rest comes.
            while (socket->canReadLine()) {
                bool ok = false;
                const int command = socket->readLine().trimmed().toInt(&ok);
                if (ok) emit commandReceived(command);
            }
        });
    }
}
