#pragma once
// Shared helpers of the database tests: the embedded engine's folders, scripts written by the
// tests themselves, and the data module opened on a fresh database.
#include <Q7CDataSql.h>

#include <QString>
#include <memory>

namespace dbtest {

// Lock and temporary folders of the embedded engine inside this process's temporary
// folder; set before the first attach.
void PrepareEngine();
// The folder the build copies the shipped scripts to.
QString ShippedScripts();
// Writes a script (Windows-1250) into folder.
void WriteScript(const QString& folder, const QString& name, const QString& text);
// A creation script of a tiny schema at the given version (no VERSION domain when
// version < 0): one table MARK (M INTEGER).
QString TinySchema(int version);

// Runs one statement with bound parameters on the module's connection in the main
// transaction and commits retaining.
void Exec(TFQ7CDataSql& sql, const QString& text, const QList<TFbParam>& params = {});
// The data module on a new database made from the shipped scripts in a fresh folder of that
// name (the creation question answered yes); null when it did not open.
std::unique_ptr<TFQ7CDataSql> OpenShippedDatabase(const QString& folderName);
// The first column of the first row of a select, as an integer (-1 when no row).
int QueryInt(TFbDatabase& db, const QString& text, const QList<TFbParam>& params = {});

}

#include <ostream>
// Readable texts in failure reports.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
