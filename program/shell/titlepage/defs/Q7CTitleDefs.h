#pragma once
// The field definitions of the title page (the file Strona.xml): one POLE element per field,
// in display order, inside the one element STRONA. The editor of the definitions and the
// estimate window's title page both read them here.
#include <QList>
#include <QString>

class QIODevice;
namespace pugi { class xml_document; }

inline const QString kTitleDefsFile = QStringLiteral("Strona.xml");
inline const QString kTitleDefaultsFile = QStringLiteral("StronaX.xml");

// One field, its texts as the file holds them.
struct TQ7CTitleFieldDef {
    QString Symbol;
    bool Active = true;
    QString Type;         // first character: T text, L list, K amount, D date
    QString Description;
    QString Dictionary;   // RK, TK, TU, TB or empty
    QString Width;        // characters
    QString Height;       // lines

    QChar TypeLetter() const { return Type.isEmpty() ? QChar(u' ') : Type.at(0); }
    bool operator==(const TQ7CTitleFieldDef&) const = default;
};
using TQ7CTitleFieldDefs = QList<TQ7CTitleFieldDef>;

// The fields of the loaded document. Raises "Plik <Strona.xml> definicji pól strony tytułowej
// jest pusty" for a document without elements, and the errors of a missing or doubled STRONA.
TQ7CTitleFieldDefs ReadTitleFieldDefs(const pugi::xml_document& doc);

// The whole file: declaration, STRONA, one POLE per field (every value escaped; the
// dictionary, width and height only when not blank).
void WriteTitleFieldDefs(QIODevice& stream, const TQ7CTitleFieldDefs& fields);
// Writes the file whole or not at all; raises the file system's message on failure.
void SaveTitleFieldDefs(const QString& fileName, const TQ7CTitleFieldDefs& fields);

// The editor's reading of folder/Strona.xml. Every failure raises the message the editor
// shows: the missing file, a parse error, an empty file, a missing or doubled STRONA.
TQ7CTitleFieldDefs LoadTitleFieldDefs(const QString& folder);

// A folder with one trailing "/".
QString WithDelimiter(const QString& folder);
