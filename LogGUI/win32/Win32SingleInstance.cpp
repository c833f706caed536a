// Copyright (c) Kurmo Rivex developers.
#include "win32/Win32SingleInstance.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>

CWin32SingleInstance::CWin32SingleInstance(const QString& folder, QObject* parent)
    : QObject(parent), m_sFolder(folder.isEmpty() ? mfn_s_GetRuntimeDir() : folder) {
    connect(&m_server, &QLocalServer::newConnection, this, &CWin32SingleInstance::mfn_v_OnNewConnection);
}

CWin32SingleInstance::~CWin32SingleInstance() { m_server.close(); }

QString CWin32SingleInstance::mfn_s_GetRuntimeDir() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists()) return runtime;
    const QString own = QDir::tempPath() + QStringLiteral("/krvx-%1").arg(getuid());
    QDir().mkpath(own);
    QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return own;
}

bool CWin32SingleInstance::mfn_b_TryAcquire() {
    const QString base = m_sFolder + QLatin1Char('/') + QLatin1String(kName);
    m_pLock = std::make_unique<QLockFile>(base + QStringLiteral(".lock"));
    m_pLock->setStaleLockTime(0);
    if (!m_pLock->tryLock(100)) return false;
    // The lock is ours, so a socket file left behind is stale.
    QLocalServer::removeServer(base);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    return m_server.listen(base);
}

bool CWin32SingleInstance::mfn_b_SendCommand(int command) {
    QLocalSocket socket;
    socket.connectToServer(m_sFolder + QLatin1Char('/') + QLatin1String(kName));
    if (!socket.waitForConnected(3000)) return false;
    socket.write(QByteArray::number(command) + '\n');
    const bool written = socket.waitForBytesWritten(3000);
    socket.disconnectFromServer();
    return written;
}

void CWin32SingleInstance::mfn_v_OnNewConnection() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                bool ok = false;
                const int command = socket->readLine().trimmed().toInt(&ok);
                if (ok) emit commandReceived(command);
            }
        });
    }
}
