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
