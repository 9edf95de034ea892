#include "Q7CInstMessage.h"

#include <QFileInfo>

namespace {
const QByteArray kMessageName = QByteArrayLiteral("Q7CAppActivate");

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
        const QByteArray code = line.mid(i + 1, 2).toUpper();
        if (line[i] == '%' && (code == "25" || code == "0A")) {
            out += code == "25" ? '%' : '\n';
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

}
