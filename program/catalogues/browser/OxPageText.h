#pragma once
// The text of a local page the page view shows: pages saved by the program are Windows-1250
// without a declaration, so bytes that are not UTF-8 are read as Windows-1250.
#include <QByteArray>
#include <QString>

QString LocalPageText(const QByteArray& bytes);
