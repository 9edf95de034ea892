#pragma once
// A database attachment kept through a lost connection (a server stopped or killed, a network
// gone). The loss is told once, in the program's words with what to do (the engine's own text
// only as detail under them); the dead attachment is given up; the next action attaches anew.
// Windows that show the database's data watch it: they drop what they show when the
// connection is lost and read it again once attached anew. GUI thread only.
#include "FbClient.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class TQ7CDbKeeper {
public:
    // Keeps db: its failures that show the connection gone come here, and a transaction to
    // start on it after a loss attaches anew first. afterAttach: what a new attachment needs
    // before it is used (a module's main transaction).
    TQ7CDbKeeper(TFbDatabase& db, std::function<void()> afterAttach);
    ~TQ7CDbKeeper();
    TQ7CDbKeeper(const TQ7CDbKeeper&) = delete;
    TQ7CDbKeeper& operator=(const TQ7CDbKeeper&) = delete;

    // How the messages name the server (a module sets its setting); empty: the database's name.
    QString Server;

    bool Lost() const { return m_lost; }
    // The module opened (or closed) the database on its own: nothing is lost.
    void Opened() { m_lost = false; }
    // A failure that shows the connection gone (an engine failure with one of the codes of a
    // network failure, a server shut down or killed, an attachment the server ended).
    static bool IsConnectionLoss(const q7::Exception& e);

    // The connection is given up: marked lost, the dead attachment closed, the watchers told.
    // The message that tells it; when the loss was told already, the message that the server
    // still does not answer. (Failures of the kept database come here by themselves; a user of
    // another attachment to the same server, the catalogue search, brings its own.)
    QString ConnectionFailed(const EIBError& e);
    q7::Exception GiveUp(const EIBError& e) { return q7::Exception(ConnectionFailed(e)); }
    // A new attachment, the watchers told; q7::Exception in Polish when the server still does
    // not answer (the connection stays lost).
    void Reattach();
    // Attaches anew when the connection was lost; otherwise nothing.
    void ReattachIfLost()
    {
        if (m_lost)
            Reattach();
    }

    // An action on the database: attaches again first after a loss (a loss during it leaves
    // as the message that tells it, the attachment given up).
    template <class F>
    auto Run(F&& action) -> decltype(action())
    {
        ReattachIfLost();
        return action();
    }

    // Calls told(false) after the connection was lost and told(true) after a new attachment,
    // queued on the GUI thread to context, for as long as context lives.
    void Watch(QObject* context, std::function<void(bool attached)> told);

    // The texts: the loss told, and a server that still does not answer.
    QString LostText(const QString& engine) const;
    QString StillAwayText(const QString& engine) const;

private:
    QString ServerName() const;
    void Tell(bool attached);

    TFbDatabase& m_db;
    std::function<void()> m_afterAttach;
    bool m_lost = false;
    struct Watcher {
        QPointer<QObject> Context;
        std::function<void(bool)> Told;
    };
    std::vector<Watcher> m_watchers;
};
