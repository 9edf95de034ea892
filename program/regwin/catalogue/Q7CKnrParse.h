#pragma once
// The contents of a catalogue file (.q7k) as read, before anything is stored: the reader takes
// the whole file first, so that a file that cannot be stored whole stores nothing.
#include <QByteArray>
#include <QChar>
#include <QString>
#include <optional>
#include <vector>

// ---- The file's contents as read ----

struct TQ7KnrInput {
    int Kind = 0;
    QString Code;    // the kod attribute as written
    QString Unit;    // the unit's name
    QString Name;
    QString Group;
};

struct TQ7KnrQuestion {
    QString Quest;
    int Unit = 0;
    int Group = 0;
    double Quantity = 0;
};

struct TQ7KnrNorm {
    int Type = 0;
    double Norm = 0;
    int Group = 0;
    int Flags = 0;
    QString Code;
    QChar Letter;    // the kind letter the code is read with (none: none known yet)
};

struct TQ7KnrVariant {
    int Type = 0;    // 10 NAKSEL, 0 NAKVAR, 1 NAKGRP
    QString Name, Text, List;
};

// A chapter (ELEMENT) or a table (POZYCJA with its PODSTAWA).
struct TQ7KnrNode {
    bool Table = false;
    QString Symbol;
    QString Title;
    std::vector<TQ7KnrNode> Children;
    std::vector<TQ7KnrQuestion> Questions;
    std::vector<TQ7KnrNorm> Norms;
    std::vector<TQ7KnrVariant> Variants;
};

struct TQ7KnrFile {
    QString Symbol, Sign, Name, Vendor, Issue, Version, Group;
    std::vector<TQ7KnrInput> Inputs;
    std::vector<TQ7KnrNode> Elements;
    std::optional<QString> Description;
};

// The contents of a catalogue file's text. q7::Exception "Plik nie zawiera węzła o nazwie
// <KATALOG>" / "Plik zawiera kilka węzłów o nazwie <KATALOG>", or the reason a number, unit
// or code cannot be read; EXmlError when it is not XML, not text in the encoding it declares
// or nested deeper than any XML is read (TFQ7CXml::LoadFromXml).
TQ7KnrFile ParseKnrFile(const QByteArray& bytes, const QString& fileName = {});

