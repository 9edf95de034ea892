#pragma once
// Conversion of an estimate file of the program Norma into the estimate XML of Q7Ctrl.
#include <QByteArray>
#include <QString>

namespace stx {

// The outcome of one conversion: on success the estimate XML (Windows-1250 bytes) and the
// warnings collected on the way, otherwise the reason.
struct TImportResult {
    bool Ok = false;
    QByteArray Xml;
    QString ErrorText;
};

// Reads and converts the file. Never throws: every failure is a false result with a reason.
TImportResult ImportNormaFile(const QString& fileName);
// The same for bytes already read; the file name only names the file in messages. The
// encoding follows the rules of XML: a byte-order mark, else the declared encoding, else
// UTF-8; bytes that are not text in it end the conversion with the parser's error.
TImportResult ImportNormaBytes(const QByteArray& bytes, const QString& fileName);

}
