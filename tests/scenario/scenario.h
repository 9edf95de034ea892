#pragma once
// The scenario of the running program: the program's own start (RunQ7Ctrl) with a fresh home
// folder, its embedded database and a registry of its own, driven through the main window as a
// user would. Boxes and choosers are answered through the prompts double, modal dialogs through
// the scripted modal runner; nothing runs exec() but the program's own message loop.
//
// A day is a list of steps. Each step does what the user does, asserts what the program shows,
// and leaves a PNG of the main window named after it in $Q7_SCREENSHOT_DIR. Later steps build
// on what earlier ones left (the open windows, the files saved, the values remembered in Day).
#include <Q7CChild.h>
#include <Q7CMain.h>
#include <q7/modal.h>
#include <q7/prompts.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

namespace scenario {

inline std::string S(const QString& s) { return s.toStdString(); }

struct Day {
    TFQ7CMain* main = nullptr;
    q7::ScriptedPrompts* prompts = nullptr;
    q7::ScriptedModalGuard* modal = nullptr;
    QString home;           // the user's home folder, fresh for the day
    QString documents;      // where the user keeps files
    QMap<QString, QString> remembered;   // values a later step compares with
    qsizetype boxesSeen = 0;            // boxes already checked by earlier steps

    // The active estimate window; none when another or no window is active.
    TMDIChild* Active() const { return dynamic_cast<TMDIChild*>(main->ActiveEstimate()); }
    // Brings the estimate window of that file to the front (as the user clicks it after working
    // in other windows) and returns it; none when no such estimate is open.
    TMDIChild* BackToEstimate(const QString& fileName) const;
    // A command of the main window as its menu item or button runs it; fails when it is missing
    // or disabled.
    void Trigger(const QString& action);
    // A command of the active estimate window's menus or pop-up menu.
    void TriggerInWindow(const QString& action);
    // Lets the event loop run until done() holds (polling; generous for a loaded machine).
    bool WaitUntil(const std::function<bool()>& done, int ms = q7test::kPatienceMs);
    // The texts of the boxes shown since the last call.
    QStringList NewBoxes();
    // The window's tree, position panel and tabs are shown inside the main window.
    void ExpectEstimateShown(TMDIChild* w);
    // The tree item whose node has this title; none when absent.
    QTreeWidgetItem* Item(TMDIChild* w, const QString& title) const;
    // Selects the item as a click would; true when it became current.
    bool Select(TMDIChild* w, QTreeWidgetItem* item);
};

// What the program would open in the browser, caught instead of starting one.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

struct Step {
    const char* name;
    std::function<void(Day&)> run;
};

}
