#pragma once
// The engine's side of the plug-in convention: a library announces its kind through an
// exported type query; kind 3 is a bar-code plug-in.
#include <QString>
#include <QStringList>
#include <functional>

namespace v5 {

enum PluginKind : int { pkUnknown = 1, pkBarCode = 3 };

// Files never asked (compared without regard to letter case): the engine itself, further
// forms libraries of the same maker and the system's other libraries.
const QStringList& PluginSkipList();

// The kind a library answers: V5GetLibType, else GetLibType, else GetTypeLibraryEx with two
// text buffers of 50 characters; 1 when it answers none of them; -1 when it does not load.
// The library is freed again.
int PluginKindOf(const QString& FileName);

// Asks every shared library of Folder, in the order the folder lists them, and hands the
// full path of each bar-code plug-in to Register. A failure inside Register is handed to
// Warn as "Błąd rejestracji biblioteki: " + file name + CR LF + the message, and the scan
// goes on with the next file.
void ScanPlugins(const QString& Folder, const std::function<void(const QString&)>& Register,
                 const std::function<void(const QString&)>& Warn);

}
