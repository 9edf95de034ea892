#pragma once
// Helpers of the dialog tests: keys sent the way the window system delivers them, and a
// window made active so that focus moves as it would for a user.
#include <dbtestenv.h>   // also prints texts readably in failure reports

#include <QApplication>
#include <QKeyEvent>
#include <QString>
#include <QWidget>

namespace dlgtest {

// Shows the window and makes it the active one.
inline void Activate(QWidget& window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    window.activateWindow();
    QCoreApplication::processEvents();
}

// Presses and releases a key on the widget that has the focus (or on target), then lets
// posted events run.
inline void Key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}, QWidget* target = nullptr)
{
    QWidget* w = target ? target : QApplication::focusWidget();
    if (!w)
        return;
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods, text);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : w, &release);
    QCoreApplication::processEvents();
}

// Types one character (its key code from the character itself where there is one).
inline void Type(QChar ch, QWidget* target = nullptr)
{
    const QChar up = ch.toUpper();
    const int key = up.unicode() < 128 ? int(up.unicode()) : int(Qt::Key_unknown);
    Key(key, Qt::NoModifier, QString(ch), target);
}

}

