#pragma once
// The answers of the library: level, position, catalogue list, state, catalogue text and
// search. Texts are built as QString; the caller converts them to Windows-1250.
#include "KnrCore.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace knr {

// Codes beside those of the answers themselves.
constexpr int ErrFailed = -1;       // damaged data, bad handle, anything with a message
constexpr int ErrNoChild = -77;
constexpr int ErrOneLevel = -78;
constexpr int ErrNoPosition = -67;

int LevelAnswer(TKnr& knr, qint64 level, QString& xml);
int PositionAnswer(TKnr& knr, qint64 posNo, QString& xml);
// katalogi.xml of folder without the entries whose files are missing: 0 with the bytes of
// the document, ErrFailed with a message.
int CatalogueListAnswer(const QString& folder, QByteArray& xml);
// 97 and the file's time when katalogi.xml exists in folder, else 0 and 0.
void StateAnswer(const QString& folder, int& state, double& stamp);
// 1 with the page, -1 when there is no text file (or it is damaged).
int KnrTextAnswer(const QString& folder, const QString& symbol, QString& html);
// The text page from the file's bytes (Mazovia).
int KnrTextToHtml(const QByteArray& bytes, const QString& symbol, QString& html);
// Splits at blanks, "," and ";".
QStringList SearchWords(const QString& words);
int SearchAnswer(const QString& symbol, const QString& folder, const QString& words, bool positionsOnly,
                 QStringList& lines, std::vector<int32_t>& objects);
// text as an integer, -1 when it is not one.
int PosIdAnswer(const QString& text);

}
