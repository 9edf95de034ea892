#pragma once
// One running copy of the program per user. The first copy takes a lock file in the per-user
// data folder (a lock its dead owner left is taken over) and then listens on a local socket
// named after the folder, in a folder of the user's own that does not depend on TMPDIR (the
// session's runtime folder, else /tmp/Q7Ctrl-<uid>, else the lock's folder). A later copy finds
// the lock taken and hands its files (absolute names) to the running copy, which answers that it
// took them before it comes to the front and opens them; the later copy then ends. A copy that
// is ending takes no more: the later copy waits for its lock and runs itself.
#include "Q7CTerminate.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QDeadlineTimer;
class QLocalServer;
class QLockFile;

class TQ7CInstGuard {
public:
    // name: the socket's full path (empty: the program's own, named after the lock's folder, in
    // the first of SocketFolders); folder: where the lock lives (empty: beside a socket given as
    // a path, else the per-user data folder).
    explicit TQ7CInstGuard(QString name = {}, QString folder = {});
    ~TQ7CInstGuard();

    // The socket's file name for the lock folder.
    static QString DefaultName(const QString& folder);
    // Where the sockets of this user's copies may be, in the order a running copy tries them:
    // $XDG_RUNTIME_DIR/Q7Ctrl and /run/user/<uid>/Q7Ctrl (when the runtime folder is the
    // user's alone), <shared>/Q7Ctrl-<uid>, the lock's folder. Only folders that are the user's
    // own and that nobody else may write into (no link either): another user's folder of that
    // name is passed over. With make, a missing one is made (mode 0700) first.
    static QStringList SocketFolders(const QString& lockFolder, bool make, const QString& shared = QStringLiteral("/tmp"));
    // The socket: the path this copy listens on once it runs, else the first it would try.
    QString Name() const;
    // The lock file: "Q7cApplicationMutex.lock" in the folder.
    const QString& LockFileName() const { return m_lockFile; }
    // How long a later copy waits for the running one to take its files (or to end, when it is
    // ending, so that the later copy runs itself).
    int HandOverWaitMs = 30000;

    // True when this is the only running copy (it then holds the lock and the socket until its
    // end). False when another copy runs and has answered that it took the files. False too
    // when the socket can be neither reached nor made, or the running copy does not answer: the
    // system error box "Błąd systemowy podczas tworzenia\robiektu synchronizacji." with the
    // reason, and the files not handed over, has been shown. False at once when the program is
    // being ended by a signal.
    bool IsFirstInstance(const QStringList& files = {});

    // The program's end: no later copy is taken from now on (the socket is closed, a later copy
    // whose files were not answered yet is let go unanswered), so that a later copy waits for
    // the lock and runs itself. Refused (false, nothing changed) while files of a later copy
    // that were answered wait to be opened or are being opened, unless forced: they are then
    // dropped.
    bool StopTaking(bool force = false);
    bool Taking() const;

    // Gives the socket and the lock back (the destructor does too).
    void Release();

    // Called in the first copy, on the GUI thread, once per later copy, with its files: after
    // the hand-over has been read and answered, one copy at a time.
    std::function<void(const QStringList& files)> OnActivate;
    // Connections of later copies not yet closed.
    int OpenConnections() const;

    // The message a later copy sends, and its reading (false for anything else).
    static QByteArray ActivationMessage(const QStringList& files);
    static bool ParseActivationMessage(const QByteArray& bytes, QStringList& files);

private:
    enum class HandOverResult { NoCopy, Taken, NotTaken };
    void Accept();
    // Queues a later copy's files for OnActivate; RunPending calls it.
    void Deliver(const QStringList& files);
    void RunPending();
    // Gives the running copy the files and waits for its answer until the deadline.
    HandOverResult HandOver(const QStringList& files, const QDeadlineTimer& deadline);
    bool Listen();
    // The sockets a later copy tries, in order.
    QStringList Places() const;
    QString m_name;
    QString m_lockFolder;
    QString m_lockFile;
    QString m_listening;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    QList<QStringList> m_pending;
    bool m_delivering = false;
    bool m_taking = false;
};
