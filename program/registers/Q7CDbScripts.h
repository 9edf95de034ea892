#pragma once
// The creation and upgrade path both databases share (the program's own and the global
// registers'): running a script statement by statement, reading the schema version from the
// default of the domain VERSION, and telling a database whose creation did not finish.
#include "FbClient.h"
#include "Q7CMacs.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace q7db {

// Made before a creation script runs and dropped after its last statement: a database that
// still holds it was not created to the end.
QString CreationMark();

// Every statement of the script in a transaction of its own, committed whether or not it
// succeeded; a failing statement is shown ("SQL Error: " and its text) and its exception goes
// on. before runs ahead of each statement (tests stop a script there).
void RunScript(TFQ7CMacs& macs, TFbTransaction& transaction, TFbQuery& statement, const QString& fileName,
               const std::function<void(const QStringList&)>& before = {});

// The compiled default of the domain VERSION, none when the domain is missing. Runs in the
// query's transaction, which must be active.
std::optional<QByteArray> ReadVersionDefault(TFbQuery& query);

// What a database holds of a creation: all of it; the creation mark (a creation of this program
// stopped or still under way); or nothing at all, no version, no table and no mark (a file made
// by another program, or by an older one of ours that stopped).
enum class Creation { Complete, Marked, Empty };
Creation CreationOf(TFbDatabase& db);
// A database whose creation did not finish: it holds the creation mark, or no version and no
// table at all.
bool CreationIncomplete(TFbDatabase& db);

// Makes the database at db.DatabaseName (WIN1250 by default) with the creation mark in it
// from the first moment, so that a creation that stops anywhere later is known as one.
void CreateMarked(TFbDatabase& db, const QString& user, const QString& password);

// Drops a database this program began and did not finish: through db when it is attached,
// else through an attachment of its own without a character set (a server that lacks the
// character set's module refuses any other). A failure is passed over: the mark stays and the
// next start asks about it.
void DropHalfMade(TFbDatabase& db, const QString& user, const QString& password);

// Whether a database that refused db's attachment is one whose creation did not finish, seen
// through an attachment without a character set; false when that cannot attach either.
bool RefusedButIncomplete(const TFbDatabase& db);
// The same, told as CreationOf tells it; none when that attachment fails too.
std::optional<Creation> CreationOfRefused(const TFbDatabase& db);

// Attachments to the database other than this one (the engine's own not counted).
int OtherAttachments(TFbDatabase& db);

// "folder/fileName", on "server:" when a server is set; the file alone without either.
QString DatabaseName(const QString& server, const QString& folder, const QString& fileName);

}
