/*
 * Turns a list of files into one block of bytes and back, and builds and reads the short reply to
 * it. Names are escaped so that a raw line break only ever separates lines, which lets the parser
 * split first and decode each line afterwards. Nothing is kept between calls.
 */
#include "Q7CInstMessage.h"

#include <QFileInfo>

#include <algorithm>

namespace {
const QByteArray kMessageName = QByteArrayLiteral("Q7CAppActivate");
const QByteArray kTaken = QByteArrayLiteral("Q7CAppTaken\n");

// A name is one line: its line breaks, and the percent sign that marks them, travel as "%0A"
// and "%25".
QByteArray EncodeName(const QString& name)
{
    QByteArray out;
    for (char c : name.toUtf8()) {
        if (c == '%')
            out += "%25";
        else if (c == '\n')
            out += "%0A";
        else
            out += c;
    }
    return out;
}

QByteArray DecodeName(const QByteArray& line)
{
    QByteArray out;
    for (qsizetype i = 0; i < line.size(); ++i) {
        // The length is cut to what is left, since sliced() must stay within the line; a lone
        // percent sign at the end is then copied as it stands.
        const QByteArrayView code = line[i] == '%' ? QByteArrayView(line).sliced(i + 1, std::min<qsizetype>(2, line.size() - i - 1)) : QByteArrayView();
        if (code == "25" || code == "0A" || code == "0a") {
            out += code == "25" ? '%' : '\n';
            // Skipping both digits keeps decoded text from being decoded again: "%250A" gives
            // "%0A", not a line break.
            i += 2;
        } else {
            out += line[i];
        }
    }
    return out;
}
}

namespace instmsg {

QByteArray ActivationMessage(const QStringList& files)
{
    QByteArray bytes = kMessageName + '\n';
    for (const QString& f : files)
        bytes += EncodeName(QFileInfo(f).absoluteFilePath()) + '\n';
    return bytes + '\n';
}

bool ParseActivationMessage(const QByteArray& bytes, QStringList& files)
{
    files.clear();
    if (!bytes.endsWith("\n\n"))
        return false;
    const QList<QByteArray> lines = bytes.left(bytes.size() - 2).split('\n');
    if (lines.isEmpty() || lines.first() != kMessageName)
        return false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString f = QString::fromUtf8(DecodeName(lines[i]));
        if (f.isEmpty() || !QFileInfo(f).isAbsolute()) {
            files.clear();
            return false;
        }
        files << f;
    }
    return true;
}

QByteArray TakenAnswer()
{
    return kTaken;
}

Answer ReadAnswer(const QByteArray& bytes)
{
    if (bytes.startsWith(kTaken))
        return Answer::Taken;
    // No bytes yet also count as Incomplete, since every array starts with an empty one.
    return kTaken.startsWith(bytes) ? Answer::Incomplete : Answer::Other;
}

}
