#pragma once
// The letters after "&" in captions: Alt+letter in a window, the letter alone in an open menu.
// Two items of one level with the same letter do not run: the key only moves between them.
#include <QChar>
#include <QList>
#include <QString>

class QAction;

// The letter a caption gives its item (upper case), none without one ("&&" is an ampersand).
QChar MnemonicLetter(const QString& caption);
// The caption with its letter moved to the first letter of its text that taken does not hold
// (the text before a tab only); without such a letter, the caption without one.
QString MoveMnemonic(const QString& caption, const QList<QChar>& taken);
// Items of a menu built elsewhere (the toolkit's standard ones) give way to the window's own:
// a letter an own item has moves to a free one.
void GiveMnemonicsWay(const QList<QAction*>& others, const QList<QAction*>& own);
