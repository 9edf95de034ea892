#pragma once
// The named settings: a fixed list of 36 entries known by their Polish captions, loaded from
// the machine branch at start, answered by caption to every part of the program, and the
// catalogue-library list, row colours, version block and page print options that go with
// them. The settings window shows and edits this object.
#include "Q7CColors.h"
#include "PrintPage.h"
#include "Q7CSockets.h"
#include "OxVersion.h"

#include <QList>
#include <QString>
#include <QStringList>

// Editor kinds of the settings.
enum TQ7CConfigKind : int {
    ckText = 1,
    ckNumber = 2,
    ckMemo = 3,
    ckCheckBox = 4,
    ckFolder = 6,
    ckRadio = 10,
    ckDock = 12,
};

// Which window a docked item shows.
enum TQ7CDockState : int {
    dsLibraries = 1,   // the catalogue-library list "Bazy katalogów"
    dsColors = 2,      // the colour panel "Konfiguracja kolorów"
};

struct TQ7CConfigItem {
    QString Caption;
    int Kind = ckText;
    int State = 0;         // for ckDock: TQ7CDockState
    QString ValueName;     // the value in the machine branch under the product key
    QStringList Choices;   // for ckRadio, stored as 0, 1, ...
};

class TQ7CConfig {
public:
    TQ7CConfig();

    // The settings in list order (sorted by caption).
    static const QList<TQ7CConfigItem>& Items();

    // The current text of every item, in item order; docked items have an empty text.
    QStringList Values;
    // Entry 0 is the SQL catalogue base; empty slots are null.
    TQ7Sockets Libraries;
    TQ7CColors Colors;
    // The program's own version block (the About box shows its file version).
    TVersion Version;

    // Creation: the version block, the values, and the estimates folder from
    // "Folder kosztorysów" when that names an existing folder.
    void Start();

    // The index of the first item with this caption (letter case ignored); -1 when none.
    int IndexOf(const QString& caption) const;
    // The item's current text; empty when no item has that caption. Reads memory only.
    QString GetValue(const QString& caption) const;
    void GetValue(const QString& caption, QString& value) const;

    // Reads every value from the registry, sets OldDataCodePage, builds the library list and
    // loads the colours.
    void LoadValues();
    // Writes the text of an item to the registry and then keeps it in Values. A write that
    // fails raises q7::ERegistryException and Values keeps the old text. Docked items have no
    // value to store (q7::Exception "Typ konfiguracji bez obsługi").
    void StoreValue(int index, const QString& text);

    // Entry 0 for the SQL base and one entry per subkey of "Links" in the machine branch.
    void LoadLibraries();

    // The options of one page of a form template for a printer, in the user branch.
    void SavePrintPage(const QString& symbol, const QString& version, const v5::TPrintPage& page,
                       const QString& printer, const QString& company);
    void LoadPrintPage(const QString& symbol, const QString& version, v5::TPrintPage& page,
                       const QString& printer, const QString& company);
};

// The program's settings, set when the program creates them; null before.
extern TQ7CConfig* FQ7CConfig;

// A setting's text by its caption; empty when there is no such setting or no settings yet.
QString ConfigValue(const QString& caption);
