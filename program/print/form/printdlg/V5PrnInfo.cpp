/*
 * Keeps one progress window for the program behind ShowInfo and HideInfo. Both reach it through a
 * shared guarded pointer, and hiding keeps the window for the next ShowInfo.
 */
#include "V5PrnInfo.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace q7form {

namespace {

// QPointer turns null when the window is destroyed along with its owner, so the next ShowInfo
// makes a new one instead of using a dangling pointer.
QPointer<TFV5PrnInfo>& info()
{
    static QPointer<TFV5PrnInfo> window;
    return window;
}

}

TFV5PrnInfo::TFV5PrnInfo(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FV5PrnInfo"));
    setWindowTitle(QStringLiteral("Drukowanie"));
    lbInfo = new QLabel(this);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbInfo->setAlignment(Qt::AlignCenter);
    lbInfo->setWordWrap(true);
    lbInfo->setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->addWidget(lbInfo);
}

// Back to the front after another window took the focus, once that has settled.
void TFV5PrnInfo::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isVisible() && !isActiveWindow()) {
        QTimer::singleShot(0, this, [this] {
            // Checked again because the window may have been hidden or activated before the timer
            // ran.
            if (isVisible() && !isActiveWindow()) {
                raise();
                activateWindow();
            }
        });
    }
}

void ShowInfo(const QString& text, QWidget* owner)
{
    if (!info())
        info() = new TFV5PrnInfo(owner);
    TFV5PrnInfo* w = info();
    w->lbInfo->setText(text);
    // Sized to the new text before the move, which centres by the window's rect.
    w->adjustSize();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        w->move(screen->availableGeometry().center() - w->rect().center());
    w->show();
    // Paints now, without waiting for the event loop.
    w->repaint();
}

void HideInfo()
{
    if (info())
        info()->hide();
}

TFV5PrnInfo* PrnInfo()
{
    return info();
}

}
