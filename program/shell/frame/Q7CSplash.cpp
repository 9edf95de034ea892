/*
 * Builds the start-up splash and the about box, both with fixed sizes and the same picture column.
 * The constructors leave the version labels empty; ShowSplash and ShowAbout fill them just before
 * showing. The splash closes itself by its timer, while the about box runs modally until the user
 * ends it.
 */
#include "Q7CSplash.h"

#include <Q7CConfig.h>
#include <Q7CReg.h>
#include <q7/modal.h>

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The picture column: the program's mark drawn as text (the pictures are our own choice).
QLabel* pictureLabel(QWidget* parent, int width)
{
    auto* pic = new QLabel(parent);
    pic->setFixedWidth(width);
    // Without this a child label does not paint its background, and the white set below would not
    // show.
    pic->setAutoFillBackground(true);
    QPalette pal = pic->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, QColor(0, 0, 128));
    pic->setPalette(pal);
    pic->setAlignment(Qt::AlignCenter);
    QFont f(QStringLiteral("Arial"), 28, QFont::Bold);
    pic->setFont(f);
    pic->setText(QStringLiteral("R7"));
    return pic;
}

void centre(QWidget& w)
{
    // The window needs its final size before this call. On a free area of 1920 by 1040 the 475 by
    // 285 splash lands at 722, 377: centre 959, 519 less its own 237, 142. Without a screen it
    // stays where it is.
    if (QScreen* s = QGuiApplication::primaryScreen())
        w.move(s->availableGeometry().center() - w.rect().center());
}

}

QString SplashVersionText()
{
    const TVersion& v = SettingsStore.Version();
    return QStringLiteral("Wersja %1.%2").arg(v.Major).arg(v.Minor);
}

QString AboutVersionText()
{
    // The configuration object may not exist yet; the settings store then supplies the version.
    const TVersion& v = FQ7CConfig ? FQ7CConfig->Version : SettingsStore.Version();
    return QStringLiteral("Wersja ") + v.GetInfoString(3);
}

TFQ7CSplash::TFQ7CSplash(QWidget* parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FQ7CSplash"));
    setWindowTitle(QStringLiteral("R7-Iduvada, ładowanie ..."));
    // Closing deletes the splash, and its child timer with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setEnabled(false);
    setFixedSize(475, 285);

    auto* frame = new QFrame(this);   // the blue one-pixel frame
    // The selector names this one frame. A plain QFrame rule would also draw the border around the
    // inner panel and the labels, which are QFrames too; the object name set next must match it.
    frame->setStyleSheet(QStringLiteral("QFrame#frame { border: 1px solid blue; }"));
    frame->setObjectName(QStringLiteral("frame"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);
    auto* inner = new QFrame(frame);
    inner->setFrameStyle(QFrame::Panel | QFrame::Raised);
    auto* fl = new QVBoxLayout(frame);
    // The one-pixel margin keeps the inner panel from covering the blue border.
    fl->setContentsMargins(1, 1, 1, 1);
    fl->addWidget(inner);

    auto* row = new QHBoxLayout(inner);
    row->addWidget(pictureLabel(inner, 79));
    auto* col = new QVBoxLayout;
    auto* name = new QLabel(QStringLiteral("R7-Iduvada"), inner);
    QFont nf(QStringLiteral("Arial"), 32, QFont::Bold);
    nf.setItalic(true);
    name->setFont(nf);
    name->setStyleSheet(QStringLiteral("color: navy;"));
    col->addStretch();
    col->addWidget(name);
    labVersion = new QLabel(inner);
    labVersion->setObjectName(QStringLiteral("labVersion"));
    // The window takes no input, but its texts are not greyed for that.
    labVersion->setStyleSheet(QStringLiteral("color: black;"));
    col->addWidget(labVersion);
    col->addStretch();
    row->addLayout(col);

    Timer = new QTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->setSingleShot(true);
    QObject::connect(Timer, &QTimer::timeout, this, &QWidget::close);
}

// The splash belongs to itself: the returned pointer is dead once the timer has closed the window,
// so a caller must not delete or use it after that.
TFQ7CSplash* ShowSplash(int seconds)
{
    auto* splash = new TFQ7CSplash;
    splash->Timer->setInterval(seconds * 1000);
    splash->labVersion->setText(SplashVersionText());
    centre(*splash);
    splash->show();
    // Paints at once, without waiting for the event loop, which start-up work may hold up.
    splash->repaint();
    // Started after painting, so the time counts from when the splash is visible; the timeout
    // itself still needs a running event loop.
    splash->Timer->start();
    return splash;
}

TFQ7CAbout::TFQ7CAbout(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CAbout"));
    setWindowTitle(QStringLiteral("R7-Iduvada - informacje..."));
    // CustomizeWindowHint drops the default title bar buttons, leaving the title alone; OK or
    // Escape closes the box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(457, 346);
    auto* row = new QHBoxLayout(this);
    row->addWidget(pictureLabel(this, 113));
    auto* col = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Q7 - Control"), this);
    title->setFont(QFont(QStringLiteral("Arial"), 19, QFont::Bold));
    col->addWidget(title);
    labVersion = new QLabel(this);
    labVersion->setObjectName(QStringLiteral("labVersion"));
    col->addWidget(labVersion);
    col->addStretch();
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("bnOk"));
    ok->setDefault(true);
    QObject::connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    col->addWidget(ok, 0, Qt::AlignRight);
    row->addLayout(col);
}

void ShowAbout(QWidget* parent)
{
    // Lives on the stack, so runModal must not return before the dialog is finished.
    TFQ7CAbout about(parent);
    about.labVersion->setText(AboutVersionText());
    q7::runModal(about);
}
