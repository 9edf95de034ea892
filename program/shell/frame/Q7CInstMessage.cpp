#include "Q7CInstMessage.h"

#include <QFileInfo>

namespace {
const QByteArray kMessageName = QByteArrayLiteral("Q7CAppActivate");
}

namespace instmsg {

QByteArray ActivationMessage(const QStringList& files)
{
    QByteArray bytes = kMessageName + '\n';
    for (const QString& f : files)
        bytes += QFileInfo(f).absoluteFilePath().toUtf8() + '\n';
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
        const QString f = QString::fromUtf8(lines[i]);
        if (f.isEmpty() || !QFileInfo(f).isAbsolute()) {
            files.clear();
            return false;
        }
        files << f;
    }
    return true;
}

}
