#include "Q7CMenuStates.h"

TQ7CMenuStates ComputeMenuStates(const TQ7CMenuInput& in)
{
    TQ7CMenuStates s;
    const bool estimate = in.ActiveKind == TQ7CMenuInput::Estimate;
    if (estimate) {
        s.Cut = in.CanCut;
        s.Copy = in.CanCopy;
        s.Paste = in.CanPaste;
        s.VariantAnalysis = false;
    }
    // Saving reads the active window as an estimate: only an estimate window may be saved.
    s.Save = estimate && in.Alive;
    s.Export = estimate;
    s.ExportRegister = in.ActiveKind == TQ7CMenuInput::RmsRegister;
    s.Database = in.SqlConnected;
    s.GlobalData = in.GlobalConnected;
    s.ImportQ7Visible = true;
    return s;
}

const QStringList& NotYetBuiltCommands()
{
    static const QStringList names = {
        // "&Rejestry": the register windows, the catalogue search and the register files.
        QStringLiteral("mnuRms"), QStringLiteral("mnuHad"), QStringLiteral("mnuGlb"),
        QStringLiteral("mnuKon"), QStringLiteral("mnuSek"),
        QStringLiteral("mnuExportXml"), QStringLiteral("mnuImportXml"),
        // "&Narzędzia" but the settings: title-page fields, price import, old-data imports.
        QStringLiteral("mnuFpPar"), QStringLiteral("mnuImpPrice"), QStringLiteral("mnuImpQ7Old"), QStringLiteral("mnuImpDos"),
        QStringLiteral("mnuImpDosRmsNew"),
        // The printout dialog (print and export; the recalculation button opens it too).
        QStringLiteral("mnuExport"), QStringLiteral("mnuPrint"), QStringLiteral("tbPrint"), QStringLiteral("tbRecalc"),
        // New positions from a catalogue table and the user's own.
        QStringLiteral("tbNewPos"), QStringLiteral("mnuAddPos"), QStringLiteral("mnuEmptyPos"),
        // The estimate window: work list, position kinds.
        QStringLiteral("mnuWorkList"), QStringLiteral("mnuStdPos"), QStringLiteral("mnuAggPos"),
        QStringLiteral("mnuUnitPos"),
    };
    return names;
}

bool NotYetBuilt(const QString& actionName)
{
    return NotYetBuiltCommands().contains(actionName);
}
