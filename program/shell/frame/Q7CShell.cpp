/*
 * Holds the main frame pointer, null until SetMainFrame is called, so users of MainFrame() check
 * it.
 */
#include <Q7CShell.h>

namespace {
TQ7CMainFrame* g_main = nullptr;
}

TQ7CMainFrame* MainFrame()
{
    return g_main;
}

void SetMainFrame(TQ7CMainFrame* frame)
{
    g_main = frame;
}

QString SaveChangesQuestion(const QString& fileName)
{
    return QStringLiteral("Kosztorys został zmodyfikowany, czy zapisać zmiany?\n<") + fileName + u'>';
}
