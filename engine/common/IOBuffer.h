#pragma once
// The reader and writer of named, typed values grouped in sections and groups. Every part of
// a document reads and writes itself through this interface only, passing the value's name
// with every value (the binary buffer does not store the names).
#include "V5Consts.h"
#include "V5Picture.h"
#include "V5Stream.h"
#include "V5Types.h"
#include "V5Variant.h"

#include <QString>
#include <cstdint>

namespace v5 {

class TIOBuffer {
public:
    // Format version of the document being read or written (the header reader sets it).
    int32_t VerMajor = 0;
    int32_t VerMinor = 0;
    // Key of the section coder; the header replaces it with its first lock key.
    QString KeyText = DefaultKeyText;
    // The program's form document passes its display mode here; the engine sets 0.
    uint8_t LoadMode = 0;
    // Set by the program's form document: a table read then keeps every stored row unless
    // LoadMode is 1. The engine leaves it off: a template's table keeps its pattern row only.
    bool KeepTableRows = false;

    virtual ~TIOBuffer() = default;

    virtual int64_t Rewind() = 0;
    virtual void FindSection(const QString& Name) = 0;
    virtual void SkipSection(const QString& Name) = 0;
    virtual void EncodeSection(const QString& Name) = 0;
    virtual void DecodeSection(const QString& Name) = 0;
    virtual int64_t BeginSection(const QString& Name) = 0;
    virtual void EndSection(const QString& Name, int64_t Start) = 0;
    virtual void BeginGroup(const QString& Name) = 0;
    virtual void EndGroup(const QString& Name) = 0;

    virtual void WriteString(const QString& Name, const QString& Value) = 0;
    virtual void WriteInteger(const QString& Name, int32_t Value) = 0;
    virtual void WriteByte(const QString& Name, uint8_t Value) = 0;
    virtual void WriteWord(const QString& Name, uint16_t Value) = 0;
    virtual void WriteBuffer(const QString& Name, const void* Buffer, int32_t Count) = 0;
    virtual void WriteBoolean(const QString& Name, bool Value) = 0;
    virtual void WriteDateTime(const QString& Name, double Value) = 0;
    virtual void WriteWidths(const QString& Name, const TWidths& Value) = 0;
    virtual void WriteRect(const QString& Name, const TRect& Value) = 0;
    virtual void WriteColors(const QString& Name, const TColors& Value) = 0;
    virtual void WriteChar(const QString& Name, QChar Value) = 0;
    virtual void WriteFont(const QString& Name, const TFontSpec& Font) = 0;
    virtual void WriteSet(const QString& Name, uint8_t Value) = 0;
    virtual void WriteVariant(const QString& Name, const Variant& Value) = 0;
    virtual void WritePicture(const QString& Name, const TPicture& Picture, int Kind) = 0;

    // The stored section name.
    virtual QString ReadSectionBegin() = 0;
    virtual QString ReadSectionEnd() = 0;
    virtual QString ReadGroupBegin() = 0;
    virtual QString ReadGroupEnd() = 0;

    virtual QString ReadString(const QString& Name) = 0;
    virtual int32_t ReadInteger(const QString& Name) = 0;
    virtual uint8_t ReadByte(const QString& Name) = 0;
    virtual uint16_t ReadWord(const QString& Name) = 0;
    // The stored count must equal Count.
    virtual void ReadBuffer(const QString& Name, void* Buffer, int32_t Count) = 0;
    virtual double ReadDateTime(const QString& Name) = 0;
    virtual bool ReadBoolean(const QString& Name) = 0;
    virtual TWidths ReadWidths(const QString& Name) = 0;
    virtual TRect ReadRect(const QString& Name) = 0;
    virtual TColors ReadColors(const QString& Name) = 0;
    virtual QChar ReadChar(const QString& Name) = 0;
    // Sets name, size, colour, style and character set of Font, in that order.
    virtual void ReadFont(const QString& Name, TFontSpec& Font) = 0;
    virtual uint8_t ReadSet(const QString& Name) = 0;
    virtual Variant ReadVariant(const QString& Name) = 0;
    virtual void ReadPicture(const QString& Name, TPicture& Picture, int Kind) = 0;

    virtual void Refresh() = 0;
    virtual bool LoadFromClipboard() = 0;
    virtual void SaveToClipboard() = 0;
    virtual void LoadFromStream(TStream& Stream) = 0;
    virtual void SaveToStream(TStream& Stream) = 0;
    virtual void LoadFromFile(const QString& FileName) = 0;
    virtual void SaveToFile(const QString& FileName) = 0;
};

// Format versions the readers know, as the minor number of version 1.x.
enum FormatMinor : int { fv10 = 0, fv11 = 1, fv111 = 11, fv112 = 12, fv113 = 13, fv114 = 14 };

// The minor version of the buffer's file when it is one of 1.0, 1.1, 1.11, 1.12, 1.13 and
// 1.14; raises "Nieznana wersja pliku: %d.%d" for any other.
int FormatVersion(const TIOBuffer& Buffer);

}
