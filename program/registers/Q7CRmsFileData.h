#pragma once
// The register file (.q7r) as read, before anything touches the database: its price lists and
// every input of its DANE with the first Sekocenbud link. Reading it needs no database, so a
// file is checked whole before an import changes anything.
#include <Q7CUnits.h>

#include <QByteArray>
#include <QList>
#include <QString>

struct TQ7CRmsFileList {
    QString Symbol;   // as written in the file
    QString Name;
};

struct TQ7CRmsFileInput {
    TRmsCode Code;
    bool HasLink = false;   // the first child of its first POWIAZANIA is a POWIAZANIE
    QString SekSymbol;      // that link's symbol
};

struct TQ7CRmsFileData {
    QString FileName;       // as messages name it
    QList<TQ7CRmsFileList> PriceLists;
    bool HasData = false;   // the file has a DANE element
    QList<TQ7CRmsFileInput> Inputs;
};

// The code parser takes the first 7 characters of an ETO code and reads a postfix leniently;
// a typed or read code must not be shortened into another input's code: q7::Exception
// "Niepoprawny kod nakładu <text>" for an empty or too long ETO code or a postfix that is not
// a number.
void CheckRmsCodeText(const QString& text);

// Reads the bytes in the encoding they declare (TFQ7CXml::LoadFromXml); fileName names the
// file in messages. EXmlError for text that is not well-formed XML, not text in its encoding
// or nested too deep; q7::Exception "Plik rejestru <name>: " and the reason for an input whose
// kind or code does not read.
TQ7CRmsFileData ParseRmsRegisterFile(const QByteArray& bytes, const QString& fileName);
// The same from a file (EXmlError when it cannot be read).
TQ7CRmsFileData ReadRmsRegisterFile(const QString& fileName);
