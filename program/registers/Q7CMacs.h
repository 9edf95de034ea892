#pragma once
// The script reader: the lines of an SQL script and the statements in them. A line ending
// ";;" ends an ordinary statement (one ";" stays); a line ending "^;" ends a statement whose
// body holds semicolons (procedures, triggers) and keeps no mark.
#include <QString>
#include <QStringList>

class TFQ7CMacs {
public:
    // The folder scripts are read from; empty: the program's folder.
    QString ScriptFolder;
    // Blank lines inside a statement stay in its text (the global database's scripts), and
    // the line that ends a statement is not trimmed again after its mark is dropped.
    bool KeepBlankLines = false;

    // Loads the script (Windows-1250 text) and sets the read position to its first line.
    // q7::Exception "Brak pliku ..." when it cannot be read.
    void OpenScript(const QString& fileName);
    // Loads script text directly (tests, scripts made in memory).
    void SetScriptText(const QString& text);
    // The lines of the next statement; false when the script holds no further statement. The
    // last statement is returned even when its line has no end mark.
    bool ReadStatement(QStringList& statement);

    // The folder OpenScript reads from.
    QString Folder() const;
    // A file name of the script folder, found without regard to letter case.
    QString ScriptPath(const QString& fileName) const;

private:
    QStringList m_lines;
    int m_pos = 0;
};
