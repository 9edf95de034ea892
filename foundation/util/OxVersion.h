#pragma once
// The version block of a file: every deliverable carries one (Q7_VERSION_BLOCK below), built
// from the project version and the fixed texts of this header, and TVersion reads it back.
#include <q7version.h>

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <cstdint>

// The fixed texts of every version block, kept in this one place.
#define Q7_VERINFO_COMPANY "Tarvio"
#define Q7_VERINFO_PRODUCT "R7-Iduvada"
#define Q7_VERINFO_COPYRIGHT "Copyright (C) Tarvio"
#define Q7_VERINFO_TRADEMARKS ""
#define Q7_VERINFO_COMMENTS ""
// Polish (0x0415), Windows-1250 (0x04E2): the one translation of our blocks.
#define Q7_VERINFO_TRANSLATION "041504E2"

// The version block of one deliverable: put once into a source file that the deliverable
// itself compiles (not into a static library, whose unused objects the linker drops).
// The block is text: a marker line, "path=value" lines, an end line.
#define Q7_VERSION_BLOCK(fileDescription, internalName, originalFileName)                              \
    [[gnu::used]] static const char q7VersionBlock[] =                                                 \
        "Q7VERINFO1\n"                                                                                 \
        "\\=" Q7_VERSION_TEXT "\n"                                                                     \
        "\\VarFileInfo\\Translation=" Q7_VERINFO_TRANSLATION "\n"                                      \
        "\\StringFileInfo\\" Q7_VERINFO_TRANSLATION "\\CompanyName=" Q7_VERINFO_COMPANY "\n"           \
        "\\StringFileInfo\\" Q7_VERINFO_TRANSLATION "\\FileDescription=" fileDescription "\n"          \
        "\\StringFileInfo\\" Q7_VERINFO_TRANSLATION "\\FileVersion=" Q7_VERSION_TEXT "\n"              \
        "\\StringFileInfo\\" Q7_VERINFO_TRANSLATION "\\InternalName=" internalName "\n"                \
        "\\StringFileInfo\\" Q7_VERINFO_TRANSLATION "\\LegalCopyright=" Q7_VERINFO_COPYRIGHT "\n"      \
        "\\StringFileInfo\\" Q7_VERINFO_TRANSLATION "\\LegalTrademarks=" Q7_VERINFO_TRADEMARKS "\n"    \
        "\\StringFileInfo\\" Q7_VERINFO_TRANSLATION "\\OriginalFileName=" originalFileName "\n"        \
        "\\StringFileInfo\\" Q7_VERINFO_TRANSLATION "\\ProductName=" Q7_VERINFO_PRODUCT "\n"           \
        "\\StringFileInfo\\" Q7_VERINFO_TRANSLATION "\\ProductVersion=" Q7_VERSION_TEXT "\n"           \
        "\\StringFileInfo\\" Q7_VERINFO_TRANSLATION "\\Comments=" Q7_VERINFO_COMMENTS "\n"             \
        "Q7VEREND\n"

// The blocks of the four deliverables.
#define Q7_VERSION_BLOCK_Q7CTRL Q7_VERSION_BLOCK("Program kosztorysowy R7-Iduvada", "Q7Ctrl", "Q7Ctrl")
#define Q7_VERSION_BLOCK_V5 Q7_VERSION_BLOCK("Biblioteka formularzy i wydruków V5", "V5", "V5.so")
#define Q7_VERSION_BLOCK_Q7OLD Q7_VERSION_BLOCK("Biblioteka starych katalogów", "Q7Old", "Q7Old.so")
#define Q7_VERSION_BLOCK_Q7STX Q7_VERSION_BLOCK("Import kosztorysów programu Norma", "Q7Stx", "Q7Stx.so")

// One parsed block: its "path=value" entries in block order.
using TVersionBlock = QList<QPair<QString, QString>>;

// The marker that opens a block (made at run time, so that the reader's own file holds no
// copy of it outside its block).
QByteArray VersionBlockMarker();
// The bytes of a block with these entries, as Q7_VERSION_BLOCK lays them out.
QByteArray BuildVersionBlock(const TVersionBlock& entries);

struct TTranslation {
    uint16_t Language = 0;
    uint16_t CodePage = 0;
};

// Ten strings, indexed 1 to 10 through TVersion::GetInfoString (held here from 0).
using TStringInfo = std::array<QString, 10>;

class TVersion {
public:
    TTranslation Translation;   // the first pair of the translation table
    int TranslationCount = 0;
    uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
    TStringInfo Info;

    // The names of the ten strings, index 1 to 10.
    static QString InfoName(int index);

    // An empty name reads the running program's own file.
    void LoadFromFile(const QString& fileName);
    // A file without a block (or no file) leaves everything as it was; a block that is there
    // but broken raises "Cannot retrieve Version Information for " + fileName.
    void ReadVersionInfo(const QString& fileName);
    // The value at a path ("\StringFileInfo\041504E2\CompanyName"); empty when absent.
    static QString QueryString(const TVersionBlock& block, const QString& path);
    // The four parts of the file version from the root value "\" when it holds four numbers
    // of 16 bits; otherwise they stay.
    void ReadFixedInfo(const TVersionBlock& block);
    // The string of index 1 to 10; "???" for any other index.
    QString GetInfoString(int index) const;
};
