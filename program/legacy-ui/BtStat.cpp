/*
 * Shows one small progress window for a running rebuild. ShowRebuildStatus replaces any earlier
 * window, updates go to the form the caller passes in, and HideRebuildStatus deletes it, so a
 * pointer from RebuildStatusForm is dead after the next show or hide. Painting is forced with
 * repaint, which does not wait for the event loop.
 */
#include "BtStat.h"

#include <QFont>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace {
TV5BtStat* g_form = nullptr;

QLabel* label(QWidget* parent, int x, int y, int w, const QString& text, bool bold)
{
    auto* l = new QLabel(text, parent);
    l->setGeometry(x, y, w, 13);
    if (bold) {
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
    }
    return l;
}
}

TV5BtStat::TV5BtStat(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("V5BtStat"));
    setWindowTitle(QStringLiteral("Regeneracja/konwersja bazy danych"));
    setModal(false);
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setPixelSize(11);
    setFont(f);
    setFixedSize(428, 153);
    LBtName = label(this, 13, 15, 110, QStringLiteral("Nazwa bazy danych:"), false);
    LBtKey = label(this, 13, 40, 110, QStringLiteral("Numer klucza:"), false);
    LBtRec = label(this, 13, 65, 110, QStringLiteral("Numer rekordu:"), false);
    FBtName = label(this, 128, 15, 290, QString(), true);
    FBtKey = label(this, 128, 40, 290, QStringLiteral("0"), true);
    FBtRec = label(this, 128, 65, 290, QStringLiteral("0"), true);
    // Without a screen the window keeps its default place. The window's own centre is (213, 76),
    // so a screen centre of (959, 539) puts its corner at (746, 463).
    if (const QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
}

void TV5BtStat::setProgress(int keyNr, int first, int second)
{
    FBtKey->setText(QString::number(keyNr));
    FBtRec->setText(QString::number(first) + QLatin1Char('/') + QString::number(second));
    // The timer is invalid before the first update, which therefore paints at once; updates within
    // the next 100 ms only change the texts.
    if (!m_sincePaint.isValid() || m_sincePaint.elapsed() >= RepaintMs) {
        repaint();
        ++m_repaints;
        m_sincePaint.start();
    }
}

void ShowRebuildStatus(const QString& name)
{
    delete g_form;
    g_form = new TV5BtStat;
    g_form->FBtName->setText(name);
    g_form->show();
    g_form->repaint();
}

void UpdateRebuildStatus(TV5BtStat* form, int keyNr, int first, int second)
{
    if (form)
        form->setProgress(keyNr, first, second);
}

void HideRebuildStatus()
{
    delete g_form;
    g_form = nullptr;
}

TV5BtStat* RebuildStatusForm()
{
    return g_form;
}
