#include "Q7CInstGuard.h"

#include <OxBoxes.h>
#include <Q7CUtil.h>

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>

namespace {

const QString kMutexName = QStringLiteral("Q7cApplicationMutex");
const QByteArray kMessageName = QByteArrayLiteral("Q7CAppActivate");
// A later copy gives the first this long to take its files.
constexpr int kHandOverMs = 3000;
// Longer messages are not ours.
constexpr qint64 kMaxMessage = 1 << 20;

}

TQ7CInstGuard::TQ7CInstGuard(QString name) : m_name(name.isEmpty() ? DefaultName() : std::move(name)) {}

TQ7CInstGuard::~TQ7CInstGuard() = default;

QString TQ7CInstGuard::DefaultName()
{
    return kMutexName + QString::number(::getuid());
}

QByteArray TQ7CInstGuard::ActivationMessage(const QStringList& files)
{
    QByteArray bytes = kMessageName + '\n';
    for (const QString& f : files)
        bytes += QFileInfo(f).absoluteFilePath().toUtf8() + '\n';
    return bytes + '\n';
}

bool TQ7CInstGuard::ParseActivationMessage(const QByteArray& bytes, QStringList& files)
{
    files.clear();
    if (!bytes.endsWith("\n\n"))
        return false;
    const QList<QByteArray> lines = bytes.left(bytes.size() - 2).split('\n');
    if (lines.isEmpty() || lines.first() != kMessageName)
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString f = QString::fromUtf8(lines[i]);
        if (f.isEmpty() || !QFileInfo(f).isAbsolute())
            return false;
        files << f;
    }
    return true;
}

bool TQ7CInstGuard::IsFirstInstance(const QStringList& files)
{
    {
        QLocalSocket socket;
        socket.connectToServer(m_name);
        if (socket.waitForConnected(kHandOverMs)) {
            socket.write(ActivationMessage(files));
            socket.waitForBytesWritten(kHandOverMs);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(kHandOverMs);
            return false;
        }
    }
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    bool ok = server->listen(m_name);
    if (!ok && server->serverError() == QAbstractSocket::AddressInUseError) {
        // Nobody answered on it: a copy that ended without removing its socket.
        QLocalServer::removeServer(m_name);
        ok = server->listen(m_name);
    }
    if (!ok) {
        ErrorBox(QStringLiteral("Błąd systemowy podczas tworzenia\robiektu synchronizacji.") + QStringLiteral("\r\r")
                 + server->errorString() + u'.');
        return false;
    }
    m_server = std::move(server);
    QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] { Accept(); });
    return true;
}

void TQ7CInstGuard::Accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        auto buffer = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        auto take = [this, socket, buffer, done] {
            if (*done)
                return;
            *buffer += socket->readAll();
            if (buffer->size() > kMaxMessage) {
                *done = true;
                TraceOut(QStringLiteral("Q7CAppActivate: wiadomość za długa"));
                socket->abort();
                return;
            }
            if (!buffer->endsWith("\n\n") && socket->state() == QLocalSocket::ConnectedState)
                return;
            *done = true;
            QStringList files;
            if (!ParseActivationMessage(*buffer, files)) {
                TraceOut(QStringLiteral("Q7CAppActivate: niepoprawna wiadomość"));
                return;
            }
            if (OnActivate)
                OnActivate(files);
        };
        QObject::connect(socket, &QLocalSocket::readyRead, socket, take);
        QObject::connect(socket, &QLocalSocket::disconnected, socket, take);
        if (socket->bytesAvailable() > 0)
            take();
    }
}
