/*
 * Turns failures of one kept database into a lost or attached state and passes losses and returns
 * on to the watchers. The constructor hooks two callbacks of the database: a lost connection
 * arrives at ConnectionFailed, which sets m_lost and gives up the attachment, and a wish to attach
 * ends in Reattach, which opens again and clears the flag. m_lost ties both paths together: it
 * chooses the message and decides whether the watchers are told.
 */
#include "Q7CDbKeeper.h"

#include <Q7CUtil.h>
#include <q7/prompts.h>

#include <QCursor>
#include <QGuiApplication>
#include <QMetaObject>

namespace {

// The hourglass while a new attachment is tried (on the GUI thread of a GUI program only).
class AttachCursor {
public:
    AttachCursor() : m_on(qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr && q7::onGuiThread())
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    ~AttachCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }
    AttachCursor(const AttachCursor&) = delete;
    AttachCursor& operator=(const AttachCursor&) = delete;

private:
    // Settled once in the constructor, so that set and restore stay paired: Qt stacks override
    // cursors, and an unmatched restore would take away someone else's.
    bool m_on;
};

}

TQ7CDbKeeper::TQ7CDbKeeper(TFbDatabase& db, std::function<void()> afterAttach) : m_db(db), m_afterAttach(std::move(afterAttach))
{
    m_db.OnConnectionLost = [this](const EIBError& e) { return ConnectionFailed(e); };
    m_db.OnReattach = [this] { ReattachIfLost(); };
}

TQ7CDbKeeper::~TQ7CDbKeeper()
{
    // The database may outlive its keeper by a moment (members go in turn).
    m_db.OnConnectionLost = nullptr;
    m_db.OnReattach = nullptr;
}

bool TQ7CDbKeeper::IsConnectionLoss(const q7::Exception& e)
{
    const auto* engine = dynamic_cast<const EIBError*>(&e);
    return engine && engine->ConnectionLost();
}

QString TQ7CDbKeeper::ServerName() const
{
    return Server.isEmpty() ? m_db.DatabaseName : Server;
}

QString TQ7CDbKeeper::LostText(const QString& engine) const
{
    return QStringLiteral("Utracono połączenie z serwerem baz danych <%1>; ostatnia niezatwierdzona zmiana nie została zapisana.\n\r"
                          "Sprawdź, czy serwer baz danych działa i czy sieć jest dostępna. Następne działanie na bazie danych połączy się "
                          "z nią ponownie.\n\r[%2]")
        .arg(ServerName(), engine);
}

QString TQ7CDbKeeper::StillAwayText(const QString& engine) const
{
    return QStringLiteral("Serwer baz danych <%1> nadal nie odpowiada - połączenie z bazą danych nie zostało "
                          "przywrócone. Sprawdź, czy serwer działa, i spróbuj ponownie.\n\r[%2]")
        .arg(ServerName(), engine);
}

QString TQ7CDbKeeper::ConnectionFailed(const EIBError& e)
{
    // Read before the flag is set: a first loss is traced, told to the watchers and answered with
    // LostText; a further one gets only StillAwayText.
    const bool told = m_lost;
    m_lost = true;
    // The dead attachment goes: nothing may use it half-way.
    m_db.GiveUpAfterLoss();
    if (told)
        return StillAwayText(e.EngineMessage());
    TraceOut(QStringLiteral("Utracono połączenie z bazą danych <%1>: %2").arg(m_db.DatabaseName, e.EngineMessage()));
    Tell(false);
    return LostText(e.EngineMessage());
}

void TQ7CDbKeeper::Reattach()
{
    m_db.GiveUpAfterLoss();
    try {
        AttachCursor wait;
        m_db.Open();
        if (m_afterAttach)
            m_afterAttach();
    } catch (const q7::Exception& e) {
        // m_afterAttach may fail after Open succeeded; the half-prepared attachment is given up
        // too, and the lost flag makes the next action try again.
        m_db.GiveUpAfterLoss();
        m_lost = true;
        const auto* engine = dynamic_cast<const EIBError*>(&e);
        throw q7::Exception(StillAwayText(engine ? engine->EngineMessage() : e.message()));
    }
    // When no loss came before, the watchers heard no told(false), so they get no told(true)
    // either.
    const bool wasLost = m_lost;
    m_lost = false;
    TraceOut(QStringLiteral("Ponowne połączenie z bazą danych <%1>").arg(m_db.DatabaseName));
    if (wasLost)
        Tell(true);
}

void TQ7CDbKeeper::Watch(QObject* context, std::function<void(bool attached)> told)
{
    std::erase_if(m_watchers, [](const Watcher& w) { return w.Context.isNull(); });
    m_watchers.push_back({context, std::move(told)});
}

void TQ7CDbKeeper::Tell(bool attached)
{
    // Dropping dead contexts first keeps data() below from being null. Each queued call holds its
    // own copy of Told, so m_watchers may change before it runs.
    std::erase_if(m_watchers, [](const Watcher& w) { return w.Context.isNull(); });
    // Queued: the one who found the loss is still unwinding its own action.
    for (const Watcher& w : m_watchers)
        QMetaObject::invokeMethod(w.Context.data(), [told = w.Told, attached] { told(attached); }, Qt::QueuedConnection);
}
