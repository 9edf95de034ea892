#pragma once
// The enabled states of the main window's commands from what is open (UpdateMenuStates
// without the widgets).
#include <QString>
#include <QStringList>
#include <optional>

struct TQ7CMenuInput {
    enum Kind { None, Estimate, RmsRegister, Other };
    Kind ActiveKind = None;
    // The active estimate window's answers (only read for an estimate window).
    bool CanCut = false, CanCopy = false, CanPaste = false, Alive = false;
    // Windows open in the frame (visible ones, minimised too).
    int Windows = 0;
    bool SqlConnected = false;      // the SQL data module exists and is connected
    bool GlobalConnected = false;   // the global-register module exists and is connected
};

struct TQ7CMenuStates {
    // Nothing: the control keeps its state.
    std::optional<bool> Cut, Copy, Paste;
    // tbSave, tbRecalc, tbPrint, "Zapi&sz", "Z&apisz jako...", "&Wydruk".
    bool Save = false;
    // "&Zamknij": closes the active estimate window.
    bool Close = false;
    // tbNewPos and tbDelPos without an estimate window (the window sets them itself).
    std::optional<bool> PositionCommands;
    // The arrangement commands of "&Okno": something to arrange.
    bool Arrange = false;
    std::optional<bool> VariantAnalysis;
    bool Export = false;          // "&Eksport"
    bool ExportRegister = false;  // "&Eksport rejestru"
    // New, open, the catalogue, RMS, groups and contractors registers, the price import, the
    // check of name splits and the imports of the DOS-era data.
    bool Database = false;
    bool GlobalData = false;      // "&Dane globalne"
    bool ImportQ7Visible = true;  // "Import &danych z Q7"
};

TQ7CMenuStates ComputeMenuStates(const TQ7CMenuInput& in);

// Commands of the main window and of the estimate window (their action names) whose windows
// are not built yet. Each stays disabled whatever the rules above say, so that no enabled
// command falls silently into a default handler; once its window is built the command leaves
// this list and its rule governs it again.
const QStringList& NotYetBuiltCommands();
bool NotYetBuilt(const QString& actionName);
