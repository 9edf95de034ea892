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
    // Commands still to be built stay disabled here; none is left.
    static const QStringList names;
    return names;
}

bool NotYetBuilt(const QString& actionName)
{
    return NotYetBuiltCommands().contains(actionName);
}
