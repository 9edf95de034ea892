/*
 * Forwards catalogue questions to one process-wide pointer that is borrowed and not deleted here,
 * so a list must stay alive while it is installed.
 */
#include "Q7CKnrCatalogues.h"

namespace {
TQ7CKnrCatalogues* g_installed = nullptr;
}

void InstallKnrCatalogues(TQ7CKnrCatalogues* list)
{
    g_installed = list;
}

TQ7CKnrCatalogues* InstalledKnrCatalogues()
{
    return g_installed;
}

bool KnrExists(const QString& designation)
{
    return g_installed && g_installed->KnrExists(designation);
}

void InvalidateKnrList()
{
    if (g_installed)
        g_installed->Invalidate();
}
