/*
 * Resolves clashes between the mnemonic letters of two groups of actions. The own group keeps its
 * letters; GiveMnemonicsWay finds the others that collide and has MoveMnemonic choose them a free
 * letter, comparing in upper case throughout.
 */
#include "Q7CMnemonics.h"

#include <QAction>

namespace {

// Where the letter stands in the caption, -1 without one.
qsizetype LetterIndex(const QString& caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != u'&')
            continue;
        if (caption[i + 1] == u'&') {
            // A doubled ampersand is a literal one, so both characters are passed over.
            ++i;
            continue;
        }
        return i + 1;
    }
    return -1;
}

}

QChar MnemonicLetter(const QString& caption)
{
    const qsizetype i = LetterIndex(caption);
    return i < 0 ? QChar() : caption[i].toUpper();
}

QString MoveMnemonic(const QString& caption, const QList<QChar>& taken)
{
    QString text = caption;
    if (const qsizetype i = LetterIndex(text); i > 0)
        text.remove(i - 1, 1);
    // Text after a tab is the shortcut, where no mnemonic may go.
    const qsizetype end = text.contains(u'\t') ? text.indexOf(u'\t') : text.size();
    for (qsizetype i = 0; i < end; ++i) {
        if (text[i] == u'&') {
            ++i;   // "&&"
            continue;
        }
        // "&Dodaj" with D taken becomes "D&odaj".
        if (text[i].isLetter() && !taken.contains(text[i].toUpper()))
            return text.insert(i, u'&');
    }
    // With no free letter the caption is left without a mnemonic.
    return text;
}

void GiveMnemonicsWay(const QList<QAction*>& others, const QList<QAction*>& own)
{
    QList<QChar> taken;
    for (const QAction* a : own)
        if (const QChar c = MnemonicLetter(a->text()); !c.isNull())
            taken << c;
    // Moving waits until all kept letters are known, so a moved one cannot take a later action's
    // letter.
    QList<QAction*> moving;
    for (QAction* a : others) {
        const QChar c = MnemonicLetter(a->text());
        if (c.isNull() || a->isSeparator())
            continue;
        if (taken.contains(c))
            moving << a;
        else
            taken << c;
    }
    for (QAction* a : moving) {
        a->setText(MoveMnemonic(a->text(), taken));
        if (const QChar c = MnemonicLetter(a->text()); !c.isNull())
            taken << c;
    }
}
