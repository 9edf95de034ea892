#include "Q7CMenuStates.h"

TQ7CMenuStates ComputeMenuStates(const TQ7CMenuInput& in)
{
    TQ7CMenuStates s;
    const bool estimate = in.ActiveKind == TQ7CMenuInput::Estimate;
    // Without an estimate window the clipboard and position commands have nothing to work on.
    s.Cut = estimate && in.CanCut;
    s.Copy = estimate && in.CanCopy;
    s.Paste = estimate && in.CanPaste;
    if (estimate)
        s.VariantAnalysis = false;
    else
        s.PositionCommands = false;
    // Saving reads the active window as an estimate: only an estimate window may be saved.
    s.Save = estimate && in.Alive;
    s.Close = estimate && in.Alive;
    s.Arrange = in.Windows > 0;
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
