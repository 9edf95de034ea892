#pragma once
// The splash window of the start and the About box.
#include <QDialog>
#include <QWidget>

class QLabel;
class QTimer;

class TFQ7CSplash : public QWidget {
public:
    explicit TFQ7CSplash(QWidget* parent = nullptr);
    QLabel* labVersion;
    QTimer* Timer;
};

// Shows the splash for that many seconds; it closes and frees itself. Returns it (tests).
TFQ7CSplash* ShowSplash(int seconds);

class TFQ7CAbout : public QDialog {
public:
    explicit TFQ7CAbout(QWidget* parent = nullptr);
    QLabel* labVersion;
};

// The About box, modal (through q7::runModal).
void ShowAbout(QWidget* parent = nullptr);

// "Wersja 7.0" from the program's version block (major, minor of the file version).
QString SplashVersionText();
// "Wersja " followed by the FileVersion string of the block.
QString AboutVersionText();
