#pragma once
// GUI tests: when $Q7_SCREENSHOT_DIR is set, every window or dialog a test shows is saved there
// as a PNG named after the running test, the window's object name (else its class) and a
// running number. A window is saved once it is laid out and filled: at the first turn of the
// event loop after it was shown, and again (into the same file) when it is hidden or closed,
// so that a dialog filled and accepted by a test shows what it held. A test that fills a
// window and drops it without an event loop saves it itself, after filling it.
#include <QString>

class QWidget;

namespace q7test {
// Installs the watcher on the application (the GUI test main does it).
void InstallScreenshotWatcher();
// Saves one window now, after settling its layouts (also for windows a test never shows);
// nothing without the variable.
void SaveScreenshot(QWidget& window, const QString& name = {});
}
