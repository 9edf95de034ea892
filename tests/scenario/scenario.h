#pragma once
// The scenario of the running program: the program's own start (RunQ7Ctrl) with a fresh home
// folder, its embedded database and a registry of its own, driven through the main window as a
// user would. Boxes and choosers are answered through the prompts double, modal dialogs through
// the scripted modal runner; nothing runs exec() but the program's own message loop.
//
// A day is a list of steps. Each step does what the user does, asserts what the program shows,
// and leaves a PNG of the main window named after it in $Q7_SCREENSHOT_DIR. Later steps build
// on what earlier ones left (the open windows, the files saved, the values remembered in Day).
#include <Q7CChild.h>
#include <Q7CMain.h>
#include <q7/modal.h>
#include <q7/prompts.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QMap>
#include <QList>
#include <memory>
#include <vector>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

namespace scenario {

inline std::string S(const QString& s) { return s.toStdString(); }

struct Day {
    TFQ7CMain* main = nullptr;
    q7::ScriptedPrompts* prompts = nullptr;
    q7::ScriptedModalGuard* modal = nullptr;
    QString home;           // the user's home folder, fresh for the day
    QString documents;      // where the user keeps files
    QMap<QString, QString> remembered;   // values a later step compares with
    qsizetype boxesSeen = 0;            // boxes already checked by earlier steps
    QList<std::shared_ptr<QObject>> kept;   // what outlives a step (a server, a recorder)

    // The active estimate window; none when another or no window is active.
    TMDIChild* Active() const { return dynamic_cast<TMDIChild*>(main->ActiveEstimate()); }
    // Brings the estimate window of that file to the front (as the user clicks it after working
    // in other windows) and returns it; none when no such estimate is open.
    TMDIChild* BackToEstimate(const QString& fileName) const;
    // A command of the main window as its menu item or button runs it; fails when it is missing
    // or disabled.
    void Trigger(const QString& action);
    // A command of the active estimate window's menus or pop-up menu.
    void TriggerInWindow(const QString& action);
    // Lets the event loop run until done() holds (polling; generous for a loaded machine).
    bool WaitUntil(const std::function<bool()>& done, int ms = q7test::kPatienceMs);
    // The texts of the boxes shown since the last call.
    QStringList NewBoxes();
    // The window's tree, position panel and tabs are shown inside the main window.
    void ExpectEstimateShown(TMDIChild* w);
    // The tree item whose node has this title; none when absent.
    QTreeWidgetItem* Item(TMDIChild* w, const QString& title) const;
    // Selects the item as a click would; true when it became current.
    bool Select(TMDIChild* w, QTreeWidgetItem* item);
};

// What the program would open in the browser, caught instead of starting one.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

struct Step {
    const char* name;
    std::function<void(Day&)> run;
};

// ---- A first catalogue, proposed folders, and the parts reached from the catalogue, the
// estimate window and the next start (steps_catalogues.cpp, steps_files.cpp,
// steps_clipboard.cpp, steps_nextstart.cpp) ---------------------------------------------------

// The child of a window by its object name; none when missing or of another type.
template <class T>
T* Child(QObject& parent, const char* name)
{
    return parent.findChild<T*>(QLatin1String(name));
}
// A key pressed and released on a widget, as the keyboard gives it.
void PressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// The rows of the position's "Nakłady" grid: kind, code, name, norm and unit joined by "|".
QStringList InputRows(TMDIChild* w);
// The example catalogue and estimate shipped beside the program.
QString ExampleFile(const QString& name);
// A catalogue table inserted through the table chooser (F2 in the table edit) into the
// active window in new-position mode; the dialogs the insertion opens are scripted by the
// caller first.
void ChooseTableInChooser(Day& d, const QString& table);

// Steps of the day.
void FirstCatalogue(Day& d);          // the chooser on a fresh install, the example catalogue, F11
void MeasurementCalculator(Day& d);   // the calculation text works out the quantity
void CatalogueDescription(Day& d);    // "TX": the catalogue's text as a page in the browser
void TableVariants(Day& d);           // the table-variants wizard and the zero-norm dialog
void Coefficients(Day& d);            // the coefficient dialog of the position tabs
void CatalogueEditing(Day& d);        // a table and a position of the SQL base edited
void ProposedFolders(Day& d);         // files written to the folders the program proposes
void PriceImportFile(Day& d);         // the price-import wizard through its pages
void Mailing(Day& d);                 // the exported page handed to the mail program
void ClipboardTransfer(Day& d);       // a position copied between estimates
void MergeEstimates(Day& d);          // "Dołącz kosztorys": one input per code
void ExampleEstimate(Day& d);         // the example estimate opens whole
// The example estimate calculated again and a position struck out (steps_recalc.cpp).
void ExampleRecalculation(Day& d);
void LookedThrough(Day& d);           // looked through and closed untouched; the windows minimised and back

// The next start on the same home: what the user left for it (old catalogue files in the
// folder of "Folder bazy KNR", a news server), then its own steps.
void PrepareNextStart(Day& d);
const std::vector<Step>& NextStartSteps();
// ---- Printing (steps_print.cpp) ----
// The active estimate printed with the shipped template and title page to the PDF the preview
// offers; its text read back against the window's figures.
void PrintToPdf(Day& d);
// The active estimate exported as a page: no cell of it holds "#" runs or long fractions.
void ExportReadable(Day& d);
// ---- Steps of steps_shell.cpp ----
// An input added through the inputs grid's menu shows at once.
void InputsShownAtOnce(Day& d);
// A one-off cost for the estimate's own equipment, typed by its code as the grid shows it.
void KjsOwnEquipment(Day& d);
// The exported page's style sheet carries no developer's notes.
void ExportedStyleSheet(Day& d);

}
