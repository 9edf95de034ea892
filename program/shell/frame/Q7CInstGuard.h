#pragma once
// One running copy of the program per user. The first copy takes a lock file in the per-user
// data folder (a lock its dead owner left is taken over) and then listens on a local socket
// named after the folder; a later copy finds the lock taken, hands its files (absolute names)
// to the running copy and ends, and the running copy comes to the front and opens them.
#include "Q7CTerminate.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

class TQ7CInstGuard {
public:
    // name: the socket's name (empty: made from the user id and the lock's folder); folder:
    // where the lock lives (empty: beside a socket given as a path, else the per-user data
    // folder).
    explicit TQ7CInstGuard(QString name = {}, QString folder = {});
    ~TQ7CInstGuard();

    // The socket's name for the lock folder.
    static QString DefaultName(const QString& folder);
    const QString& Name() const { return m_name; }
    // The lock file: "Q7cApplicationMutex.lock" in the folder.
    const QString& LockFileName() const { return m_lockFile; }
    // How long a later copy waits for the running one to answer.
    int HandOverWaitMs = 30000;

    // True when this is the only running copy (it then holds the lock and the socket for its
    // whole life). False when another copy runs: files were handed to it. False too when the
    // socket can be neither reached nor made, or the running copy does not answer: the
    // system error box "Błąd systemowy podczas tworzenia\robiektu synchronizacji." with the
    // reason has been shown. False at once when the program is being ended by a signal.
    bool IsFirstInstance(const QStringList& files = {});

    // Gives the socket and the lock back (the destructor does too).
    void Release();

    // Called in the first copy, on the GUI thread, once per later copy, with its files: after
    // the hand-over has been read, one copy at a time.
    std::function<void(const QStringList& files)> OnActivate;
    // Connections of later copies not yet closed.
    int OpenConnections() const;

    // The message a later copy sends, and its reading (false for anything else).
    static QByteArray ActivationMessage(const QStringList& files);
    static bool ParseActivationMessage(const QByteArray& bytes, QStringList& files);

private:
    void Accept();
    // Queues a later copy's files for OnActivate; RunPending calls it.
    void Deliver(const QStringList& files);
    void RunPending();
    // Gives the running copy the files; false when nobody answers.
    bool HandOver(const QStringList& files);
    bool Listen();
    QString m_name;
    QString m_lockFile;
    std::unique_ptr<QLockFile> m_lock;
    std::unique_ptr<QLocalServer> m_server;
    QList<QStringList> m_pending;
    bool m_delivering = false;
};
