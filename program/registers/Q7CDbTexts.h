#pragma once
// What the user is told of texts the database keeps otherwise than given (its columns hold
// Windows-1250, where a character outside the code page becomes "?"), once per action and
// before the store: an import stores them so after one box; a dialog refuses them, so that
// the user can change what was typed. The texts are found where a statement binds them
// (TFbTextWatch).
#include "FbClient.h"

#include <QList>
#include <QString>

// The first line of an import's box: the texts of subject ("katalogu <Z>", "pliku <a.txt>")
// are stored with "?".
QString StoredTextsLead(const QString& subject);
// The same of the codes of a file that only find what the database holds (a register file's
// links): they are looked for with "?".
QString FoundTextsLead(const QString& subject);
// A box's text: the lead, then each text and what it becomes (the first 10, then how many
// more).
QString ChangedTextsNote(const QString& lead, const QList<TFbChangedText>& texts);
// A dialog's refusal: the texts and what they would become, and that they are to be changed.
QString RefusedTextsNote(const QList<TFbChangedText>& texts);

// An import, before its commit: one information box with StoredTextsLead(subject) when the
// watch found any text; nothing otherwise.
void TellStoredTexts(const TFbTextWatch& watch, const QString& subject);
// A dialog's store, before its commit: EFbTextsChanged when the watch found any text (the
// caller rolls back what the action ran and shows the message).
void RefuseChangedTexts(const TFbTextWatch& watch);
