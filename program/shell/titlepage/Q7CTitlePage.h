#pragma once
// The title page of an estimate built from the field definitions (Strona.xml): a label and a
// control per active field in a scroll box, each control named after its field and bound to
// the document's title-page value of that name; "Zapisz domyślne" keeps the values for new
// estimates (StronaX.xml). Also the seams of what comes later: the contractor chooser of the
// "RK" fields and the form document that replaces the page when "Beta" is 1.
#include <Q7CModelHooks.h>
#include <Q7CTitleDefs.h>

#include <QList>
#include <QWidget>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class TQ7Data;

// ---- Contractors -------------------------------------------------------------------------

struct TQ7CContractor {
    QString Name;
    QString Address;
    QString PostalCode;
    QString City;
    QString TaxNumber;
};
// The contractor chooser; true with the chosen contractor. The program installs the register's
// chooser; until one is installed the "RK" buttons are disabled.
using TQ7SelectKon = std::function<bool(QWidget* parent, TQ7CContractor& chosen)>;
TQ7SelectKon SetSelectKon(TQ7SelectKon chooser);
// The three lines an "RK" field gets: name, address line, "NIP: " + tax number.
QString ContractorText(const TQ7CContractor& c);

// ---- The form document of the title page ("Beta" = 1) ------------------------------------

class TQ7CTitleForm : public TQ7TitleDoc {
public:
    virtual QWidget* Widget() = 0;
    // Whether its in-place editor is editing, and starting it on the first field.
    virtual bool Editing() const = 0;
    virtual void EditFirstField() = 0;
    // Every change of a value.
    std::function<void()> OnChanged;
};
// Opens the form of the template; raises with its reason on failure.
using TQ7CTitleFormFactory = std::function<std::unique_ptr<TQ7CTitleForm>(
    QWidget* parent, const QString& templateFile, const QString& formName)>;
TQ7CTitleFormFactory SetTitleFormFactory(TQ7CTitleFormFactory factory);
// Through the installed factory; without one it raises that forms are not available.
std::unique_ptr<TQ7CTitleForm> OpenTitleForm(QWidget* parent, const QString& templateFile, const QString& formName);

// ---- The built page ----------------------------------------------------------------------

class TQ7CTitlePage : public QWidget {
public:
    TQ7CTitlePage(TQ7Data& data, QWidget* parent);
    ~TQ7CTitlePage() override;

    // Finds Strona.xml (estimates folder, then the catalogue data folder) and builds the page
    // from it; every failure is shown and leaves the page empty.
    void BuildTitlePage();
    // The page from definitions (the fields of the document are made anew, empty: no date, 0,
    // no text).
    void Build(const TQ7CTitleFieldDefs& fields);
    // The values of a new estimate: today's date in each date field, then the values of
    // StronaX.xml of the estimates folder, when there is one (values the page does not keep are
    // told in one box and left empty).
    void LoadTitleDefaults();
    // "Zapisz domyślne"; false after a reported failure.
    bool SaveDefaults();
    // The controls again from the document's values.
    void RefreshControls();
    // Positions and widths for the scroll box's present width.
    void Relayout();

    QWidget* Control(const QString& symbol) const;
    QLabel* Label(const QString& symbol) const;
    QToolButton* ContractorButton(const QString& symbol) const;
    int FieldCount() const { return int(m_fields.size()); }

    // Where the definitions and the defaults are looked for (empty: the program's folders).
    QString EstimatesFolder;
    QString CatalogueFolder;
    QString EffectiveEstimatesFolder() const;
    QString EffectiveCatalogueFolder() const;
    // The form document, when it takes the values in place of the page ("Beta" = 1).
    TQ7TitleDoc* Form = nullptr;
    // Pixels per inch the sizes are reckoned with (0: the screen's).
    int PixelsPerInch = 0;

    QScrollArea* sbTitle;
    QWidget* pnFields;
    QPushButton* bnSaveFp;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Field;
    void Clear();
    void Store(const Field& f);
    void ChooseContractor(const Field& f);
    int Ppi() const;

    TQ7Data& m_data;
    QList<std::shared_ptr<Field>> m_fields;
    bool m_filling = false;
};

// The catalogue data folder, where the program keeps the definitions it ships: the setting
// "Folder bazy KATALOGI", else the user's data folder.
QString TitleCatalogueFolder();

// Memo height in pixels: lines × (ppi + 3) / 6, halves to even.
int TitleMemoHeight(int lines, int ppi);
// Width of a field of that many characters.
int TitleFieldWidth(int chars, int ppi);
