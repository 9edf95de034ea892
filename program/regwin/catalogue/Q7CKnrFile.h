#pragma once
// The catalogue file (.q7k): one catalogue of the SQL base as XML (root KATALOG) with its
// chapters and tables, the register inputs its norms use, the work lists and the HTML
// description. The reader reads the whole file before anything is stored, and stores the
// head and the contents in one transaction of their own. One writer makes every catalogue
// file: the dialog "Zapis katalogu do pliku" and the conversion of old catalogues use it.
#include "Q7CKnrParse.h"

#include <QByteArray>
#include <QList>
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QIODevice;
class QLineEdit;
class QProgressBar;
class TFQ7CDataSql;
class TQ7CKnrSource;

// Reads the file into the SQL base after the user confirmed its head data in "Dane katalogu
// KNR". True when stored: catalogueId is then the catalogue's KNR_ID. False when the file
// does not open (told in a box), the user cancelled, or storing failed (told with the file's
// name; nothing of it stays, not even the KNR row). No KATALOG, or several, and contents that
// cannot be read leave by q7::Exception before anything is asked or stored.
bool ReadKnrFile(TFQ7CDataSql& sql, const QString& fileName, int& catalogueId, QWidget* owner = nullptr);
// What ReadKnrFile tells after a catalogue was stored: the table chooser forgets its catalogue.
void SetKnrChooserReset(std::function<void()> reset);

// The text of a catalogue file as every writer of them makes it: the XML declaration, then
// tags one per line, indented by nesting, attribute values escaped.
class TQ7KnrWriter {
public:
    using Attributes = QList<std::pair<const char*, QString>>;
    // Writes the declaration.
    explicit TQ7KnrWriter(QIODevice& out);
    // The start tag with its attributes (values trimmed and escaped), one level deeper.
    void Begin(const QString& tag, const Attributes& attributes = {});
    void End(const QString& tag);
    // Every line of text, trimmed, empty lines left out.
    void Lines(const QString& text);
    QIODevice& Device() { return m_out; }

private:
    QIODevice& m_out;
};

// Writes a catalogue file through write (which makes its TQ7KnrWriter on the device); an
// existing file is replaced only once the whole text is written: an exception of write keeps
// it. q7::Exception when the file cannot be made or written.
void SaveKnrFile(const QString& fileName, const std::function<void(QIODevice&)>& write);
// Writes the HTML description page a catalogue file brought into folder under the name page,
// replacing an earlier page only once the new one is whole; a failure is told in a box with
// the page's name and the reason.
void SaveKnrDescription(const QString& folder, const QString& page, const QString& html);

// The head of a catalogue being written.
struct TQ7KnrHead {
    int Id = 0;
    QString Symbol, Sign, Name;
};

// Writes the catalogue to out. workLists: the library asked for the tables' work lists and
// their descriptions (none: no work lists). progress(done, total) before each table row.
// q7::Exception "Katalog <%s> jest pusty" when it has no rows (nothing written then).
void WriteKnrCatalogue(QIODevice& out, TFQ7CDataSql& sql, const TQ7KnrHead& head, TQ7CKnrSource* workLists,
                       const std::function<void(int, int)>& progress = {});

class TFQ7CSaveKnr : public QDialog {
public:
    explicit TFQ7CSaveKnr(TFQ7CDataSql& sql, QWidget* parent = nullptr);

    QString CatalogueSymbol;
    int CatalogueId = 0;
    QString CatalogueName;
    QString CatalogueSign;
    // The library of the work lists (none: the file has none).
    TQ7CKnrSource* WorkLists = nullptr;

    // Keeps the symbol and proposes the estimates folder's file of that name, ".q7k".
    void SetCatalogueSymbol(const QString& symbol);
    // Writes the file named in the edit (its extension made ".q7k"); an existing one is
    // replaced only once the whole catalogue is written.
    bool SaveCatalogueFile();
    bool WriteCatalogue(QIODevice& stream);
    // OK saves and closes on success; failures are shown and the dialog stays open.
    void done(int result) override;

    QLineEdit* edFileName;
    QProgressBar* Gauge;

private:
    TFQ7CDataSql& m_sql;
};
