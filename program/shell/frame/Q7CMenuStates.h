#pragma once
// The enabled states of the main window's commands from what is open (UpdateMenuStates
// without the widgets).
#include <optional>

struct TQ7CMenuInput {
    enum Kind { None, Estimate, RmsRegister, Other };
    Kind ActiveKind = None;
    // The active estimate window's answers (only read for an estimate window).
    bool CanCut = false, CanCopy = false, CanPaste = false, Alive = false;
    bool SqlConnected = false;      // the SQL data module exists and is connected
    bool GlobalConnected = false;   // the global-register module exists and is connected
};

struct TQ7CMenuStates {
    // Nothing: the control keeps its state.
    std::optional<bool> Cut, Copy, Paste;
    // tbSave, tbRecalc, tbPrint, "Zapi&sz", "Z&apisz jako...".
    bool Save = false;
    std::optional<bool> VariantAnalysis;
    bool Export = false;          // "&Eksport"
    bool ExportRegister = false;  // "&Eksport rejestru"
    // New, open, the catalogue, RMS, groups and contractors registers and the price import.
    bool Database = false;
    bool GlobalData = false;      // "&Dane globalne"
    bool ImportQ7Visible = true;  // "Import &danych z Q7"
};

TQ7CMenuStates ComputeMenuStates(const TQ7CMenuInput& in);
