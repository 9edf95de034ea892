#include "Q7CKnrCheck.h"

#include "OxBoxes.h"
#include "Q7CConfig.h"
#include "Q7CReg.h"
#include "Q7CSocket.h"

#include <q7/exception.h>
#include <q7/registry.h>

namespace {

void checkOne(int index, TQ7Socket& socket, const TQ7CListUpdate& update)
{
    TQ7SocketLib& lib = SocketLib(socket);
    int state = 0;
    q7::TDateTime stamp = 0;
    QString version = socket.Version;
    lib.GetState(state, stamp, version);
    socket.State = state;
    if (state == 0 || !(stamp > socket.Updated))
        return;
    QString xml;
    lib.GetKnrList(xml);
    bool accepted = false;
    try {
        accepted = update && update(index, xml);
    } catch (const q7::Exception& e) {
        // A list the update cannot read names its library; the register stays as it was.
        throw q7::Exception(socket.Name + QStringLiteral(": ") + e.message());
    }
    if (!accepted)
        return;
    const QString key = QStringLiteral("Links\\") + socket.Name + u'\\';
    SettingsStore.WriteMachineFloat(key + QStringLiteral("Updated"), stamp);
    SettingsStore.WriteMachineString(key + QStringLiteral("Version"), version);
    socket.Updated = stamp;
    socket.Version = version;
}

}

void CheckCatalogueLists(TQ7Sockets& sockets, const QString& server, const TQ7CListUpdate& update)
{
    if (!server.trimmed().isEmpty())
        return;
    for (size_t i = 1; i < sockets.size(); ++i) {
        TQ7Socket* socket = sockets[i].get();
        if (!socket || socket->No == 0)
            continue;
        // One library that fails must neither stop the others nor the opening of the database.
        try {
            checkOne(int(i), *socket, update);
        } catch (const q7::ERegistryException& e) {
            // The list's stamp not kept: a settings file that cannot be written is told by the
            // settings store's warning; the next start offers the list again.
            if (!e.told())
                ErrorBox(e.message());
        } catch (const q7::Exception& e) {
            ErrorBox(e.message());
        } catch (const std::exception& e) {
            ErrorBox(QString::fromUtf8(e.what()));
        }
    }
}

void CheckCatalogueLists(const TQ7CListUpdate& update)
{
    if (!FQ7CConfig)
        return;
    CheckCatalogueLists(FQ7CConfig->Libraries, FQ7CConfig->GetValue(QStringLiteral("Baza danych (serwer)")), update);
}
