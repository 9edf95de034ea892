/*
 * Turns a fixed list of captioned settings into texts held in memory and answers lookups from
 * there. Start reads the version block, then LoadValues fills Values from the machine branch,
 * rebuilds the library list and lays the stored colours over the current ones. Values runs
 * parallel to Items(), so one index serves both, and StoreValue keeps registry and memory in step
 * for a single item. Print page options take another way: they go straight to and from the user
 * branch under a key made of template, printer and page number, and are not kept here.
 */
#include "Q7CConfig.h"

#include "OxutilDos.h"
#include "Q7CReg.h"
#include "Q7CSystem.h"

#include <q7/datetime.h>
#include <q7/numtext.h>

#include <QDir>

TQ7CConfig* FQ7CConfig = nullptr;

QString ConfigValue(const QString& caption)
{
    return FQ7CConfig ? FQ7CConfig->GetValue(caption) : QString();
}

namespace {

// Catalogue ids keep the socket in two decimal digits.
constexpr int kMaxSocket = 99;

// Used in two ways: behind ProductKey() where a full key is wanted, and alone at the start of
// paths that SplitPath completes with the product key.
const QString kLinksSubkey = QStringLiteral("Links");
// The leading backslash does not make this an absolute path. SplitPath puts the product key in
// front, so the template keys lie under
// "\Software\Tarvio\R7Iduvada\Software\Tarvio\V5-Formularze".
const QString kFormsKey = QStringLiteral("\\Software\\Tarvio\\V5-Formularze");

// Captions and value names both go through fromUtf8 because either can hold Polish letters;
// "Skrót" has one in both.
TQ7CConfigItem item(const char* caption, int kind, const char* valueName,
                    std::initializer_list<const char*> choices = {}, int state = 0)
{
    TQ7CConfigItem it;
    it.Caption = QString::fromUtf8(caption);
    it.Kind = kind;
    it.State = state;
    it.ValueName = QString::fromUtf8(valueName);
    for (const char* c : choices)
        it.Choices << QString::fromUtf8(c);
    return it;
}

// Captions double as lookup keys: "Folder kosztorysów" and "Baza danych (strona kodowa)" are asked
// for by text in this class, and a renamed caption would make such a lookup return an empty text
// without any error. The registry side depends on the value name instead, so moving an entry loses
// no stored setting. Radio choices are stored by position, so a new choice belongs at the end of
// its list.
QList<TQ7CConfigItem> makeItems()
{
    return {
        item("Baza danych (katalogi)", ckDock, "", {}, dsLibraries),
        item("Baza danych (serwer)", ckText, "&SERVER"),
        item("Baza danych (strona kodowa)", ckRadio, "CodePage", {"Mazovia", "Latin 2"}),
        item("Beta", ckCheckBox, "Beta mode"),
        item("Drukuj wypełnienia", ckCheckBox, "PrintFill"),
        item("Folder archiwum", ckFolder, "Archiwum"),
        item("Folder bazy CEN", ckFolder, "CEN"),
        item("Folder bazy GLOBAL", ckFolder, "GLOBAL"),
        item("Folder bazy KATALOGI", ckFolder, "Q7CDATA"),
        item("Folder bazy KNR", ckFolder, "KNR"),
        item("Folder bazy LRO", ckFolder, "LRO"),
        item("Folder bazy PRODUKCJA", ckFolder, "STO"),
        item("Folder bazy RMS", ckFolder, "RMS"),
        item("Folder bazy TXT", ckFolder, "TXT"),
        item("Folder cenników", ckFolder, "Cenniki"),
        item("Folder kosztorysów", ckFolder, "Kosztorysy"),
        item("Folder kosztorysów Q7 (Dos)", ckFolder, "Kosztorysy_Dos"),
        item("Folder programów Q7 (Dos)", ckFolder, "Programy_Dos"),
        item("Folder szablonów V5", ckFolder, "Szablony"),
        item("Internet", ckCheckBox, "$INTERNET"),
        item("Miejscowość", ckText, "Miasto"),
        item("Nazwa firmy", ckText, "Firma"),
        item("Nazwa firmy (formatowana)", ckMemo, "$FORMATNAME"),
        item("Nazwa firmy (strony)", ckMemo, "$NAMEPAGE"),
        item("Obliczenia (w tle)", ckCheckBox, "$CALCBACKGROUND"),
        item("Preferowane kosztorysy", ckRadio, "DefaultExt",
             {"Standardowe kosztorysy (*.q7x)", "Stare kosztorysy systemu Q7 (*.dat)"}),
        item("Rejestr RMS (układ)", ckRadio, "Layout",
             {"Struktura (alfabetycznie) + szczegóły (alfabetycznie)",
              "Struktura (alfabetycznie) + szczegóły (kodami)", "Kodami ETO", "Alfabetycznie"}),
        item("Rozmiar bufora edycji", ckNumber, "BuforEdytora"),
        item("Skrót", ckText, "Skrót"),
        item("Widok (kolory)", ckDock, "", {}, dsColors),
        item("Wiersze bufora edycji", ckNumber, "MaxEditLine"),
        item("Wzorzec druku cen", ckText, "PrnPricePicture"),
        item("Wzorzec druku stawek", ckText, "PrnRatePicture"),
        item("Zaokrąglenie wartości pozycji", ckNumber, "RoundValues"),
        item("Zestawienia nakładów (sortowanie)", ckRadio, "RmsOrder",
             {"Według &nazwy nakładu", "Według kodu &ETO"}),
        item("Znak Obliczeń", ckText, "Mathchar"),
    };
}

bool hasValue(int kind)
{
    // The range covers kinds 1 to 10 and leaves out ckDock (12), whose items open a window and
    // have an empty value name. A new kind that stores a text must fall inside this range, or
    // LoadValues skips it and StoreValue refuses it.
    return kind >= ckText && kind <= ckRadio;
}

QString templateId(const QString& symbol, const QString& version, const QString& company)
{
    // Symbol "KO", version "2" and no company give "KO2". Only the ends of the joined text are
    // trimmed, and three blank parts fall back to the default name, so the key never has an empty
    // level here.
    const QString id = (symbol + version + company).trimmed();
    return id.isEmpty() ? QStringLiteral("DefaultTemplate") : id;
}

QString templateKey(const QString& id)
{
    return kFormsKey + QStringLiteral("\\Templates\\") + id;
}

// For id "KO2", a blank printer and page 1 the key ends in
// "\Templates\KO2\Printers\DefaultPrinter\Page 1". Saving and loading both build it here, which is
// what makes them meet at the same place.
QString pageKey(const QString& id, const QString& printer, int pageNo)
{
    QString p = printer.trimmed();
    if (p.isEmpty())
        p = QStringLiteral("DefaultPrinter");
    return templateKey(id) + QStringLiteral("\\Printers\\") + p + QStringLiteral("\\Page ")
           + QString::number(pageNo);
}

}

TQ7CConfig::TQ7CConfig() = default;

const QList<TQ7CConfigItem>& TQ7CConfig::Items()
{
    // Built at the first call and kept until the program ends, so references to the list and its
    // items stay valid.
    static const QList<TQ7CConfigItem> items = makeItems();
    return items;
}

void TQ7CConfig::Start()
{
    try {
        Version.LoadFromFile(QString());
    } catch (const q7::Exception&) {
        // A broken version block shows no version; the settings still load.
    }
    // Has to come before the lookup below: GetValue answers from Values, which is empty until this
    // call.
    LoadValues();
    const QString folder = GetValue(QStringLiteral("Folder kosztorysów")).trimmed();
    // A blank text, the "<Domyślny>" marker or a folder that does not exist leaves EstimatesDir as
    // it was.
    if (!folder.isEmpty() && folder != QStringLiteral("<Domyślny>") && QDir(folder).exists())
        SystemFolders.EstimatesDir = folder;
}

int TQ7CConfig::IndexOf(const QString& caption) const
{
    const auto& items = Items();
    for (int i = 0; i < items.size(); ++i)
        if (items[i].Caption.compare(caption, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString TQ7CConfig::GetValue(const QString& caption) const
{
    const int i = IndexOf(caption);
    // The size test covers lookups made before LoadValues has run, when the caption is known but
    // Values is still empty.
    return i >= 0 && i < Values.size() ? Values[i] : QString();
}

void TQ7CConfig::GetValue(const QString& caption, QString& value) const
{
    value = GetValue(caption);
}

void TQ7CConfig::LoadValues()
{
    Values.clear();
    for (const TQ7CConfigItem& it : Items()) {
        QString text;
        if (hasValue(it.Kind)) {
            try {
                text = SettingsStore.ReadMachineString(it.ValueName);
            } catch (const q7::ERegistryException&) {
                // A value of another type is taken as not set, rather than stopping the start.
            }
        }
        // Appended for docked and unreadable items too; leaving one out would shift the texts of
        // all later items against Items().
        Values << text;
    }
    // The radio setting holds the position of the choice, so "1" stands for "Latin 2"; an unset
    // value gives 0, "Mazovia".
    OldDataCodePage = q7::strToIntDef(GetValue(QStringLiteral("Baza danych (strona kodowa)")).trimmed(), 0);
    LoadLibraries();
    // Colours without a stored value keep their present setting, so a repeated LoadValues does not
    // bring back the defaults.
    Colors.Load();
}

void TQ7CConfig::StoreValue(int index, const QString& text)
{
    const auto& items = Items();
    if (index < 0 || index >= items.size() || !hasValue(items[index].Kind))
        throw q7::Exception(QStringLiteral("Typ konfiguracji bez obsługi"));
    // Pads the list when nothing has been loaded yet, so that the assignment at the end has an
    // element to write to.
    while (Values.size() < items.size())
        Values << QString();
    // Values derived at loading do not follow this write: OldDataCodePage is set again by
    // LoadValues and EstimatesDir by Start.
    SettingsStore.WriteMachineString(items[index].ValueName, text);
    Values[index] = text;
}

void TQ7CConfig::LoadLibraries()
{
    // Destroys the old records and releases their hold on Binding, so a TQ7Socket pointer taken
    // from the list earlier is no longer valid.
    Libraries.clear();
    auto sql = std::make_unique<TQ7Socket>();
    sql->No = 0;
    sql->Name = QStringLiteral("IB6 (SQL) Q7Ctrl.q7b");
    sql->Vendor = QStringLiteral("Tarvio (Standard)");
    sql->Updated = q7::now();
    sql->Version = QStringLiteral("1.1");
    Libraries.push_back(std::move(sql));

    QStringList names;
    SettingsStore.GetMachineKeyNames(TQ7CReg::ProductKey() + u'\\' + kLinksSubkey, names);

    // Grows the table and never shrinks it. With three names, index 1 gives 3 slots and index 7
    // gives 8; slots not filled yet are null.
    auto lengthen = [&](int index) {
        const size_t want = std::max<size_t>(size_t(names.size()), size_t(index) + 1);
        if (Libraries.size() < want)
            Libraries.resize(want);
    };
    // slot is the place in the table and no the number kept in the record; they differ for entries
    // that were given a free slot. The texts are read in order, and the first one of another type
    // ends the reading, so the texts after it stay empty as well.
    auto fill = [&](int slot, int no, const QString& name) {
        const QString base = kLinksSubkey + u'\\' + name + u'\\';
        auto s = std::make_unique<TQ7Socket>();
        s->No = no;
        s->Name = name;
        try {
            s->Vendor = SettingsStore.ReadMachineString(base + QStringLiteral("Vendor"));
            s->Library = SettingsStore.ReadMachineString(base + QStringLiteral("Library"));
            s->Version = SettingsStore.ReadMachineString(base + QStringLiteral("Version"));
        } catch (const q7::ERegistryException&) {
            // A text of another type reads as empty; the library keeps its slot.
        }
        s->Updated = SettingsStore.ReadMachineFloat(base + QStringLiteral("Updated"));
        // Must precede the assignment, since the slot may lie beyond the present end of the table.
        lengthen(slot);
        Libraries[size_t(slot)] = std::move(s);
    };

    // Entries with their own number first, so that the others cannot take their slots. A
    // number beyond the sockets a catalogue id can carry, or one already taken, gets a free
    // slot like an unnumbered entry instead of a huge list or a lost library.
    QStringList unnumbered;
    for (const QString& name : names) {
        // An entry without a "No" value reads as 0 and so joins the unnumbered ones.
        const int no = SettingsStore.ReadMachineInt(kLinksSubkey + u'\\' + name + QStringLiteral("\\No"));
        if (no >= 1 && no <= kMaxSocket && !(size_t(no) < Libraries.size() && Libraries[size_t(no)]))
            fill(no, no, name);
        else
            unnumbered << name;
    }
    // Example: A and B both carry No 2 and C has none. A takes slot 2 in the first pass; here B
    // gets slot 1 with number -1, and C finds 1 and 2 used and gets slot 3 with number -3.
    for (const QString& name : unnumbered) {
        size_t slot = 1;
        while (slot < Libraries.size() && Libraries[slot])
            ++slot;
        // Slots are not freed during the loop, so once 1 to 99 are full no later name can fit
        // either and the rest are left out.
        if (slot > size_t(kMaxSocket))
            break;
        // The number is not written back to the registry, so such a library can get another slot
        // at a later load when the entries under "Links" change.
        fill(int(slot), -int(slot), name);
    }
}

void TQ7CConfig::SavePrintPage(const QString& symbol, const QString& version, const v5::TPrintPage& page,
                               const QString& printer, const QString& company)
{
    const QString id = templateId(symbol, version, company);
    const QString tk = templateKey(id) + u'\\';
    // The three parts are stored separately because the joined id cannot be split back into them.
    // LoadPrintPage does not read them.
    SettingsStore.WriteUserString(tk + QStringLiteral("Symbol"), symbol);
    SettingsStore.WriteUserString(tk + QStringLiteral("Version"), version);
    SettingsStore.WriteUserString(tk + QStringLiteral("Company"), company);
    const QString pk = pageKey(id, printer, page.PageNo) + u'\\';
    SettingsStore.WriteUserBool(pk + QStringLiteral("PrintPage"), page.PrintPage);
    SettingsStore.WriteUserBool(pk + QStringLiteral("PrintData"), page.PrintData);
    SettingsStore.WriteUserBool(pk + QStringLiteral("PrintLabels"), page.PrintLabels);
    SettingsStore.WriteUserBool(pk + QStringLiteral("PrintLines"), page.PrintLines);
    SettingsStore.WriteUserBool(pk + QStringLiteral("PrintFills"), page.PrintFills);
    SettingsStore.WriteUserBool(pk + QStringLiteral("PrintPictures"), page.PrintPictures);
    SettingsStore.WriteUserBool(pk + QStringLiteral("FitToPage"), page.FitToPage);
    SettingsStore.WriteUserInt(pk + QStringLiteral("HorzOffset"), page.HorzOffset);
    SettingsStore.WriteUserInt(pk + QStringLiteral("VertOffset"), page.VertOffset);
    SettingsStore.WriteUserInt(pk + QStringLiteral("PrintIndex"), page.PrintIndex);
}

void TQ7CConfig::LoadPrintPage(const QString& symbol, const QString& version, v5::TPrintPage& page,
                               const QString& printer, const QString& company)
{
    // The caller must set page.PageNo first: it selects the key and also supplies the default
    // PrintIndex, so page 3 without stored options gets 2. A printer with nothing stored gets the
    // defaults below, not the options saved under "DefaultPrinter".
    const QString pk = pageKey(templateId(symbol, version, company), printer, page.PageNo) + u'\\';
    page.PrintPage = SettingsStore.ReadUserBool(pk + QStringLiteral("PrintPage"), true);
    page.PrintData = SettingsStore.ReadUserBool(pk + QStringLiteral("PrintData"), true);
    page.PrintLabels = SettingsStore.ReadUserBool(pk + QStringLiteral("PrintLabels"), true);
    page.PrintLines = SettingsStore.ReadUserBool(pk + QStringLiteral("PrintLines"), true);
    page.PrintFills = SettingsStore.ReadUserBool(pk + QStringLiteral("PrintFills"), true);
    page.PrintPictures = SettingsStore.ReadUserBool(pk + QStringLiteral("PrintPictures"), true);
    page.FitToPage = SettingsStore.ReadUserBool(pk + QStringLiteral("FitToPage"), false);
    page.HorzOffset = SettingsStore.ReadUserIntDef(pk + QStringLiteral("HorzOffset"), 0);
    page.VertOffset = SettingsStore.ReadUserIntDef(pk + QStringLiteral("VertOffset"), 0);
    page.PrintIndex = SettingsStore.ReadUserIntDef(pk + QStringLiteral("PrintIndex"), page.PageNo - 1);
}
