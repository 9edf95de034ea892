#include "Q7CInstGuard.h"

#include "Q7CInstMessage.h"
#include "Q7CMain.h"

#include <OxBoxes.h>
#include <Q7CUtil.h>
#include <q7/prompts.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QPointer>
#include <QScopeGuard>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kMutexName = QStringLiteral("Q7cApplicationMutex");
// A later copy gives the first this long to accept its connection.
constexpr int kConnectMs = 3000;
// Between two looks of a later copy whose running copy is not listening (yet, or any more).
constexpr int kRetryMs = 50;
const QString kSystemError = QStringLiteral("Błąd systemowy podczas tworzenia\robiektu synchronizacji.");
// Longer messages are not ours.
constexpr qint64 kMaxMessage = 1 << 20;
// A socket whose message was answered: its files are the running copy's to open.
const char* const kAnswered = "q7Answered";

// A folder of the user's own that nobody else may write into, looked at without following a
// link: nobody else can have put a socket of that name there. forbidden: the rights others must
// not have.
bool OwnFolder(const QString& path, mode_t forbidden)
{
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & forbidden) == 0;
}

// The folder when it is (or, with make, has been made) a folder for the sockets.
QString SocketFolderAt(const QString& path, bool make)
{
    if (make && ::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
        return {};
    return OwnFolder(path, S_IWGRP | S_IWOTH) ? path : QString();
}

QString FilesNotHandedOver(const QStringList& files)
{
    if (files.isEmpty())
        return {};
    QString text = QStringLiteral("\rNie przekazano jej plików do otwarcia:");
    for (const QString& f : files)
        text += QStringLiteral("\r<") + f + u'>';
    return text;
}

}

TQ7CInstGuard::TQ7CInstGuard(QString name, QString folder)
{
    if (folder.isEmpty())
        folder = QFileInfo(name).isAbsolute() ? QFileInfo(name).absolutePath() : UserDataFolder();
    m_lockFolder = folder;
    m_lockFile = QDir(folder).filePath(kMutexName + QStringLiteral(".lock"));
    m_name = std::move(name);
}

TQ7CInstGuard::~TQ7CInstGuard()
{
    Release();
}

void TQ7CInstGuard::Release()
{
    // The socket goes before the lock: a copy that takes the lock next listens anew.
    m_taking = false;
    m_server.reset();
    m_pending.clear();
    m_lock.reset();
}

QString TQ7CInstGuard::DefaultName(const QString& folder)
{
    // One socket per data folder: copies of other folders (another HOME) do not meet.
    const QByteArray hash = QCryptographicHash::hash(QFileInfo(folder).absoluteFilePath().toUtf8(), QCryptographicHash::Sha1);
    return kMutexName + QString::number(::getuid()) + u'-' + QString::fromLatin1(hash.toHex().left(12));
}

namespace {

// The folders SocketFolders looks at, in its order, before they are looked at.
QStringList SocketFolderCandidates(const QString& lockFolder, const QString& shared)
{
    // The session's runtime folder wherever TMPDIR points: a terminal and the desktop's launcher
    // meet there. A copy started without it (another login of the same user) looks for it
    // where the session manager puts it.
    QStringList runtimes;
    if (const QString runtime = UserRuntimeFolder(); !runtime.isEmpty())
        runtimes << QDir::cleanPath(runtime);
    const QString session = QStringLiteral("/run/user/%1").arg(::geteuid());
    if (!runtimes.contains(session) && OwnFolder(session, S_IRWXG | S_IRWXO))
        runtimes << session;
    QStringList candidates;
    for (const QString& runtime : std::as_const(runtimes))
        candidates << runtime + QStringLiteral("/Q7Ctrl");
    candidates << QDir(shared).filePath(QStringLiteral("Q7Ctrl-%1").arg(::geteuid()));
    candidates << QDir::cleanPath(QFileInfo(lockFolder).absoluteFilePath());
    candidates.removeDuplicates();
    return candidates;
}

}

QStringList TQ7CInstGuard::SocketFolders(const QString& lockFolder, bool make, const QString& shared)
{
    QStringList folders;
    const QStringList candidates = SocketFolderCandidates(lockFolder, shared);
    for (const QString& candidate : candidates)
        if (const QString f = SocketFolderAt(candidate, make); !f.isEmpty())
            folders << f;
    return folders;
}

QStringList TQ7CInstGuard::Places() const
{
    if (!m_name.isEmpty())
        return {m_name};
    QStringList places;
    for (const QString& folder : SocketFolders(m_lockFolder, false))
        places << QDir(folder).filePath(DefaultName(m_lockFolder));
    return places;
}

QString TQ7CInstGuard::Name() const
{
    return m_listening.isEmpty() ? Places().value(0) : m_listening;
}

QByteArray TQ7CInstGuard::ActivationMessage(const QStringList& files)
{
    return instmsg::ActivationMessage(files);
}

bool TQ7CInstGuard::ParseActivationMessage(const QByteArray& bytes, QStringList& files)
{
    return instmsg::ParseActivationMessage(bytes, files);
}

TQ7CInstGuard::HandOverResult TQ7CInstGuard::HandOver(const QStringList& files, const QDeadlineTimer& deadline)
{
    QLocalSocket socket;
    bool reached = false;
    for (const QString& place : Places()) {
        socket.connectToServer(place);
        if (socket.waitForConnected(kConnectMs)) {
            reached = true;
            break;
        }
        socket.abort();
    }
    if (!reached)
        return HandOverResult::NoCopy;
    socket.write(ActivationMessage(files));
    while (socket.bytesToWrite() > 0 && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
        socket.waitForBytesWritten(int(std::min<qint64>(deadline.remainingTime(), 100)));
    // The answer comes once the running copy has queued the files; one that is ending closes
    // the connection without it.
    QByteArray answer;
    instmsg::Answer read = instmsg::Answer::Incomplete;
    while (read == instmsg::Answer::Incomplete && !deadline.hasExpired()) {
        if (socket.bytesAvailable() == 0 && socket.state() != QLocalSocket::ConnectedState)
            break;
        socket.waitForReadyRead(int(std::min<qint64>(deadline.remainingTime(), 100)));
        answer += socket.readAll();
        read = instmsg::ReadAnswer(answer);
    }
    socket.abort();
    return read == instmsg::Answer::Taken ? HandOverResult::Taken : HandOverResult::NotTaken;
}

bool TQ7CInstGuard::Listen()
{
    // The first folder where a socket can be made; a folder is made only when the ones before
    // it would not do.
    QStringList places;
    if (!m_name.isEmpty())
        places << m_name;
    else
        for (const QString& folder : SocketFolderCandidates(m_lockFolder, QStringLiteral("/tmp")))
            places << QDir(folder).filePath(DefaultName(m_lockFolder));
    QString error;
    for (const QString& place : std::as_const(places)) {
        if (m_name.isEmpty() && SocketFolderAt(QFileInfo(place).absolutePath(), true).isEmpty())
            continue;
        auto server = std::make_unique<QLocalServer>();
        server->setSocketOptions(QLocalServer::UserAccessOption);
        bool ok = server->listen(place);
        if (!ok && server->serverError() == QAbstractSocket::AddressInUseError && m_lock) {
            // The lock is ours, so nobody runs on it: a copy that died left its socket.
            QLocalServer::removeServer(place);
            ok = server->listen(place);
        }
        if (!ok) {
            TraceOut(QStringLiteral("Q7CInstGuard: <%1> %2").arg(place, server->errorString()));
            error = server->errorString();
            continue;
        }
        m_server = std::move(server);
        m_listening = place;
        m_taking = true;
        QObject::connect(m_server.get(), &QLocalServer::newConnection, m_server.get(), [this] { Accept(); });
        return true;
    }
    if (error.isEmpty())
        error = QStringLiteral("Brak bezpiecznego folderu na gniazdo programu");
    ErrorBox(kSystemError + QStringLiteral("\r\r") + error + u'.');
    return false;
}

bool TQ7CInstGuard::IsFirstInstance(const QStringList& files)
{
    auto lock = std::make_unique<QLockFile>(m_lockFile);
    QDeadlineTimer deadline(HandOverWaitMs);
    for (;;) {
        if (TerminationRequested())
            return false;
        if (lock->tryLock(0))
            break;
        if (lock->error() != QLockFile::LockFailedError) {
            // No lock in this folder (it cannot be written): the socket alone decides.
            TraceOut(QStringLiteral("Q7CInstGuard: brak blokady <%1>").arg(m_lockFile));
            if (HandOver(files, deadline) == HandOverResult::Taken)
                return false;
            return Listen();
        }
        // Another copy holds the lock. It listens right after taking it and stops before it
        // ends: a copy that does not take the files now is starting or ending, and its lock
        // comes free once it has ended.
        if (HandOver(files, deadline) == HandOverResult::Taken)
            return false;
        if (deadline.hasExpired()) {
            TraceOut(QStringLiteral("Q7CInstGuard: uruchomiona kopia programu nie odpowiada <%1>").arg(m_lockFile));
            ErrorBox(kSystemError + QStringLiteral("\r\rUruchomiona kopia programu nie odpowiada.") + FilesNotHandedOver(files));
            return false;
        }
        QThread::msleep(kRetryMs);
    }
    m_lock = std::move(lock);
    if (!Listen()) {
        m_lock.reset();
        return false;
    }
    return true;
}

bool TQ7CInstGuard::StopTaking(bool force)
{
    if (!m_taking)
        return true;
    if (!force && (m_delivering || !m_pending.isEmpty()))
        return false;
    if (!m_pending.isEmpty())
        TraceOut(QStringLiteral("Q7CInstGuard: koniec programu, nieotwarte pliki: %1").arg(m_pending.size()));
    m_taking = false;
    m_pending.clear();
    if (m_server) {
        // A later copy not answered yet sees its connection end and waits for the lock; one
        // answered has its answer on the way.
        for (QLocalSocket* socket : m_server->findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly))
            if (!socket->property(kAnswered).toBool())
                socket->abort();
        m_server->close();
    }
    return true;
}

bool TQ7CInstGuard::Taking() const
{
    return m_taking;
}

int TQ7CInstGuard::OpenConnections() const
{
    return m_server ? int(m_server->findChildren<QLocalSocket*>(Qt::FindDirectChildrenOnly).size()) : 0;
}

void TQ7CInstGuard::Accept()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        // The socket is the server's child and goes once its peer has closed; the files are
        // opened after its signal has returned (Deliver), since a box shown for them runs an
        // event loop that would delete the socket under that signal.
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
                socket->disconnectFromServer();
                return;
            }
            // An ending copy answers nothing: the later copy runs itself once this one is gone.
            if (!m_taking || TerminationRequested() || q7::endBegun()) {
                socket->abort();
                return;
            }
            // Answered once queued: the files are this copy's to open from now on. The answer
            // goes out before the connection is closed. (A later copy gone meanwhile gave up
            // waiting and said so; its files open all the same, rather than be lost.)
            socket->setProperty(kAnswered, true);
            if (socket->state() == QLocalSocket::ConnectedState) {
                // Out at once, not when the event loop next runs: opening the files may take long.
                socket->write(instmsg::TakenAnswer());
                socket->flush();
                socket->disconnectFromServer();
            }
            Deliver(files);
        };
        QObject::connect(socket, &QLocalSocket::readyRead, socket, take);
        QObject::connect(socket, &QLocalSocket::disconnected, socket, take);
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (socket->bytesAvailable() > 0)
            take();
    }
}

void TQ7CInstGuard::Deliver(const QStringList& files)
{
    m_pending.append(files);
    QMetaObject::invokeMethod(m_server.get(), [this] { RunPending(); }, Qt::QueuedConnection);
}

void TQ7CInstGuard::RunPending()
{
    // One copy's files at a time: a copy that comes while a box for an earlier one is open
    // waits until that box is answered.
    if (m_delivering)
        return;
    m_delivering = true;
    const auto finished = qScopeGuard([this] { m_delivering = false; });
    while (m_server && !m_pending.isEmpty()) {
        const QStringList files = m_pending.takeFirst();
        if (OnActivate)
            OnActivate(files);
    }
}
