#pragma once
// GUI tests: when $Q7_SCREENSHOT_DIR is set, every window or dialog a test shows is saved there
// as a PNG named after the running test, the window's object name (else its class) and a
// running number.
#include <QString>

class QWidget;

namespace q7test {
// Installs the watcher on the application (the GUI test main does it).
void InstallScreenshotWatcher();
// Saves one window now (also for windows a test never shows); nothing without the variable.
void SaveScreenshot(QWidget& window, const QString& name = {});
}
