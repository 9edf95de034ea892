#pragma once
// One running copy of the program per user. The first copy listens on a local socket named
// "Q7cApplicationMutex" followed by the user id; a later copy hands its files (absolute names)
// to it and ends, and the first comes to the front and opens them.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QLocalServer;

class TQ7CInstGuard {
public:
    // name: the socket's name (tests give their own); empty: the program's own.
    explicit TQ7CInstGuard(QString name = {});
    ~TQ7CInstGuard();

    static QString DefaultName();
    const QString& Name() const { return m_name; }

    // True when this is the only running copy (it then holds the socket for its whole life).
    // False when another copy runs: files were handed to it. False too when the socket can
    // be neither reached nor made: the system error box "Błąd systemowy podczas
    // tworzenia\robiektu synchronizacji." with the reason has been shown.
    bool IsFirstInstance(const QStringList& files = {});

    // Called in the first copy, on the GUI thread, once per later copy, with its files.
    std::function<void(const QStringList& files)> OnActivate;

    // The message a later copy sends, and its reading (false for anything else).
    static QByteArray ActivationMessage(const QStringList& files);
    static bool ParseActivationMessage(const QByteArray& bytes, QStringList& files);

private:
    void Accept();
    QString m_name;
    std::unique_ptr<QLocalServer> m_server;
};
