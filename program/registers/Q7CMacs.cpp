#include "Q7CMacs.h"

#include <q7/codec.h>
#include <q7/exception.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Spaces and control characters at both ends.
QString TrimLine(const QString& line)
{
    qsizetype b = 0, e = line.size();
    while (b < e && line[b].unicode() <= ' ')
        ++b;
    while (e > b && line[e - 1].unicode() <= ' ')
        --e;
    return line.mid(b, e - b);
}

} // namespace

QString TFQ7CMacs::Folder() const
{
    return ScriptFolder.isEmpty() ? QCoreApplication::applicationDirPath() : ScriptFolder;
}

QString TFQ7CMacs::ScriptPath(const QString& fileName) const
{
    const QDir dir(Folder());
    if (dir.exists(fileName))
        return dir.filePath(fileName);
    for (const QString& entry : dir.entryList(QDir::Files))
        if (entry.compare(fileName, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return dir.filePath(fileName);
}

void TFQ7CMacs::OpenScript(const QString& fileName)
{
    QFile file(ScriptPath(fileName));
    if (!file.open(QIODevice::ReadOnly))
        throw q7::Exception(QStringLiteral("Brak pliku skryptu bazy danych <%1>").arg(file.fileName()));
    SetScriptText(q7::fromCp1250(file.readAll()));
}

void TFQ7CMacs::SetScriptText(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n\r|\n|\r"));
    m_lines = text.split(breaks);
    m_pos = 0;
}

bool TFQ7CMacs::ReadStatement(QStringList& statement)
{
    statement.clear();
    for (;;) {
        if (m_pos >= m_lines.size()) {
            // A last statement without its end mark still runs: dropping it would leave the
            // schema short without a word. Comment lines alone are no statement.
            for (const QString& l : statement)
                if (!TrimLine(l).isEmpty() && !l.startsWith(QLatin1String("--")))
                    return true;
            statement.clear();
            return false;
        }
        QString line = TrimLine(m_lines[m_pos++]);
        bool complete = false;
        if (line.size() >= 2 && (line.endsWith(QLatin1String(";;")) || line.endsWith(QLatin1String("^;")))) {
            line.chop(1);
            if (line.endsWith(QLatin1Char('^')))
                line.chop(1);
            complete = true;
        }
        if (KeepBlankLines) {
            statement << line;
            if (complete) {
                // A statement of nothing but blanks and the mark is none: running it would
                // only fail at the server.
                const bool empty = std::all_of(statement.begin(), statement.end(), [](const QString& l) {
                    const QString t = TrimLine(l);
                    return t.isEmpty() || t == QLatin1String(";");
                });
                if (!empty)
                    return true;
                statement.clear();
            }
            continue;
        }
        line = TrimLine(line);
        if (!line.isEmpty())
            statement << line;
        // An end mark with nothing before it ends no statement: running an empty one would
        // only fail at the server.
        if (complete && !statement.isEmpty())
            return true;
    }
}
