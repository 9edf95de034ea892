#pragma once
// The main window and the estimate windows as they call each other.
//
// The main window (TFQ7CMain) makes estimate windows through the installed factory, fills each
// with exactly one of NewEstimate, OpenEstimateXml, OpenOldEstimate or ReadEstimateXml, sends
// its estimate commands to the active one as the calls below (the system's message numbers are
// kept as names) and reads the window's state for its menu states. The estimate window reaches
// the main window through MainFrame(): menu states, recent files, the catalogue-symbol edit,
// the new-position button and the save dialog.
//
// Everything here runs on the GUI thread.
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QMenu;
class TQ7Data;

// Messages of the main window, by the numbers the system gave them.
enum TQ7CMessage : int {
    WM_CUT = 768,
    WM_COPY = 769,
    WM_PASTE = 770,
    UM_PRINT = 1124,            // nobody answers it; the print item sends UM_PRINTDIALOG instead
    UM_STARTUP = 1128,
    UM_PRINTDIALOG = 1130,
    UM_REFRESHDETAILS = 1131,
    UM_NEWPOSITION = 1132,
    UM_DELETEPOSITION = 1133,
    UM_VARIANTANALYSIS = 1134,
    UM_EXPORT = 1135,
};

// ---- The estimate window as the main window calls it -------------------------------------------
// Lives in an MDI sub-window of the main window; deleting the widget closes the sub-window.
class TQ7CEstimateWindow : public QWidget {
public:
    using QWidget::QWidget;

    // The document, owned by the window, created with it.
    virtual TQ7Data& Data() = 0;

    // Full name of the estimate file; also the window caption.
    virtual QString FileName() const = 0;
    // When the name differs: stores it, sets the caption and the document's symbol (the bare
    // file name).
    virtual void SetFileName(const QString& name) = 0;
    // The number N of a never-saved estimate "Kosztorys N"; 0 once saved under its own name.
    virtual int NewEstimateNumber() const = 0;
    virtual void SetNewEstimateNumber(int number) = 0;
    // True from creation until the window is being destroyed.
    virtual bool Alive() const = 0;

    // Filling the window. Each shows its own message for a failure and raises it again.
    virtual void NewEstimate() = 0;
    // The .q7x file FileName().
    virtual void OpenEstimateXml() = 0;
    // The DOS-era .dat file FileName(); renames the window to .q7x and ends with the
    // information box.
    virtual void OpenOldEstimate() = 0;
    // The estimate held in the shared XML document (FQ7CXml()), loaded by the caller.
    virtual void ReadEstimateXml() = 0;

    // Stores pending edits and writes the estimate file name; false after a reported failure
    // (the previous file is then untouched). Makes no backup: the main window's SaveEstimate does.
    virtual bool Save(const QString& name) = 0;

    virtual bool CanCut() = 0;
    virtual bool CanCopy() = 0;
    virtual bool CanPaste() = 0;

    // The messages of the main window.
    virtual void Cut() = 0;                // WM_CUT
    virtual void Copy() = 0;               // WM_COPY
    virtual void Paste() = 0;              // WM_PASTE
    virtual void PrintDialog() = 0;        // UM_PRINTDIALOG: the printout dialog, print mode
    virtual void RefreshDetails() = 0;     // UM_REFRESHDETAILS: the information tab
    virtual void NewPosition() = 0;        // UM_NEWPOSITION
    virtual void DeletePosition() = 0;     // UM_DELETEPOSITION
    virtual void VariantAnalysis() = 0;    // UM_VARIANTANALYSIS
    virtual void ExportDialog() = 0;       // UM_EXPORT: the printout dialog, export mode

    // The window's own menus, put into the main menu after "&Kosztorys" while the window is
    // active (the window keeps owning them).
    virtual QList<QMenu*> MergedMenus() { return {}; }
    // The window became the active one (it shows its catalogue symbol in the main window's
    // edit and recomputes its commands); the main window recomputes its menu states afterwards.
    virtual void Activated() {}
};

// Makes a new, empty estimate window (the main window puts it into a sub-window).
using TQ7CEstimateWindowFactory = std::function<TQ7CEstimateWindow*()>;

// ---- The main window as the estimate window calls it -------------------------------------------
class TQ7CMainFrame {
public:
    virtual ~TQ7CMainFrame() = default;

    // Recomputes the enabled state of the commands.
    virtual void UpdateMenuStates() = 0;
    // Puts a file that exists on disk at the top of the reopen list (a closing window).
    virtual void AddRecentFile(const QString& fileName) = 0;
    // The catalogue-symbol edit of the tool bar.
    virtual QString KnrSymbol() const = 0;
    virtual void SetKnrSymbol(const QString& symbol) = 0;
    // The new-position and delete-position buttons; F11 works only while new-position is enabled.
    virtual bool NewPositionEnabled() const = 0;
    virtual void SetPositionCommands(bool newPosition, bool deletePosition) = 0;
    // The save dialog "Zapisz kosztorys" proposing name (extension set to q7x), in the default
    // estimates folder when newEstimate; the chosen name, nothing when refused.
    virtual std::optional<QString> AskSaveFileName(const QString& name, bool newEstimate) = 0;
    // "Zapisz" for the window, from the menu or from its close question alike: a never-saved
    // estimate through the save dialog, one with a file of its own in place with the previous
    // file kept as its backup. False when it is not saved (refused, or a failure told).
    virtual bool SaveEstimate(TQ7CEstimateWindow& window) = 0;
};

// The question an estimate window asks before it closes with changes: the system's text and,
// below it, the file it is about (with several windows open the one asking may not be in front).
QString SaveChangesQuestion(const QString& fileName);

// The main window; none before it is created and after it is gone.
TQ7CMainFrame* MainFrame();
void SetMainFrame(TQ7CMainFrame* frame);
