#pragma once
// The field definitions of the title page (the file Strona.xml): one POLE element per field,
// in display order, inside the one element STRONA. The editor of the definitions and the
// estimate window's title page both read them here.
#include <QList>
#include <QString>
#include <QStringList>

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

// Why the symbol cannot be a field's (empty when it can): the estimate file keeps the field's
// value in an element named by it (TitleFieldNameFault), and the page finds its fields by symbol
// whatever the letter case, so the symbol of another field (others) in any case is refused too
// ("pole o tym symbolu już jest: <…>").
QString TitleSymbolFault(const QString& symbol, const QStringList& others);
// "Symbol <…> nie może być nazwą pola strony tytułowej: " and the fault.
QString TitleSymbolRefusal(const QString& symbol, const QString& fault);
// What a reading of folder/Strona.xml tells of the fields it left out (refused: their
// TitleSymbolRefusal texts), naming the file.
QString TitleDefsRefusedText(const QString& folder, const QStringList& refused);

// The fields of the loaded document. Raises "Plik <Strona.xml> definicji pól strony tytułowej
// jest pusty" for a document without elements, and the errors of a missing or doubled STRONA.
// A field whose symbol cannot be a field's (TitleSymbolFault, against the fields before it) is
// left out, whether shown or not, and its refusal added to refused: no page then holds it and
// no estimate is saved with it.
TQ7CTitleFieldDefs ReadTitleFieldDefs(const pugi::xml_document& doc, QStringList* refused = nullptr);

// The whole file: declaration, STRONA, one POLE per field (every value escaped; the
// dictionary, width and height only when not blank).
void WriteTitleFieldDefs(QIODevice& stream, const TQ7CTitleFieldDefs& fields);
// Writes the file whole or not at all; raises the file system's message on failure.
void SaveTitleFieldDefs(const QString& fileName, const TQ7CTitleFieldDefs& fields);

// The editor's reading of folder/Strona.xml. Every failure raises the message the editor
// shows: the missing file, a parse error, an empty file, a missing or doubled STRONA. Fields
// left out as ReadTitleFieldDefs leaves them out are added to refused.
TQ7CTitleFieldDefs LoadTitleFieldDefs(const QString& folder, QStringList* refused = nullptr);

// A folder with one trailing "/".
QString WithDelimiter(const QString& folder);
