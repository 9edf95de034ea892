#pragma once
// Units of measure (a one-byte code into one fixed table of symbols) and input codes (kind,
// ETO code text, number) with their text forms and parsers.
#include <QString>
#include <QVarLengthArray>
#include <cstdint>

// Units of measure. The table holds codes 0 to 174; codes 175 to 255 (a byte read from a file
// or the database) are answered as unused: empty text, not a unit.
constexpr int UnitCount = 175;

QString UnitName(int code);
// At most 8 characters; with pad filled with blanks to exactly 8.
QString UnitNameShort(int code, bool pad);
bool IsUnitCode(int code);
// The first code whose symbol equals the whole name (case-sensitive).
bool FindUnitCode(const QString& name, uint8_t& code);
// The first code whose symbol equals the first 8 characters of name; q7::Exception
// "Nieznana jednostka <name>" when none does.
uint8_t UnitCode(const QString& name);
// As UnitCode, 0 when none matches.
uint8_t UnitCodeDef(const QString& name);
// Blanks appended until the text is at least width long.
QString PadRightTo(const QString& text, int width);

// Input kinds.
enum : uint8_t { nkLabour = 10, nkMaterial = 20, nkEquipment = 40, nkUnitPrice = 70 };

// The code of an input: kind, ETO code (at most 7 characters) and number.
struct TRmsCode {
    uint8_t Kind = 0;
    QString Code;
    int32_t Number = 0;
};

// The input code of the old DOS data.
struct TOldNakCode {
    uint8_t Kind = 0;
    int32_t Number = 0;
    uint8_t Postfix = 0;
};

constexpr int EtoCodeLength = 7;

// Trimmed code, "-", number; "-0" becomes empty.
QString NakCodeToStr(const TRmsCode& code);
// The same text into out (writers of many codes make no temporary strings).
using TNakCodeChars = QVarLengthArray<char16_t, 40>;
void NakCodeChars(const TRmsCode& code, TNakCodeChars& out);
QString FormatNakCode(const TRmsCode& code);
// The trimmed code alone.
QString NakCodeToStrR(const TRmsCode& code);
// Trimmed code, "-", number (no "-0" rule).
QString NakCodeToStrM(const TRmsCode& code);
QString NakCodeToStrS(const TRmsCode& code);
// form 0: the trimmed code; 3: the code filled with "0" to the kind's width; other: the filled
// code, "-", the number, "-0" becoming empty.
QString NakCodeForm(const TRmsCode& code, int form);
// The kind's mark ("*", "****", "**", else "-") and NakCodeForm.
QString NakCodeWithKindMark(const TRmsCode& code, int form);
// The old numeric form of a DOS code, by kind modulo 100.
QString OldNakCodeToStr(const TOldNakCode& code);

// Width of the ETO code of a kind (modulo 100): 10: 3, 20: 7, 40: 5, others 0.
int EtoCodeWidth(int kind);
// Mark of a kind (modulo 100).
QString KindMark(int kind);

// Parsers (q7::Exception with the message on failure).
// letter R, M, S or J gives the kind; any other raises "Brak lub niepoprawny kod nakładu".
void ParseNakCode(QChar letter, const QString& text, TRmsCode& code);
// The kind as given; for kind 70 the second part belongs to the code.
void ParseNakCodeOfKind(int kind, const QString& text, TRmsCode& code);
// ParseNakCodeOfKind, then the code filled with "0" to the kind's width; only kinds 10, 20, 40.
void ParseEtoCode(int kind, const QString& text, TRmsCode& code);

// "R", "M" or "S"; any other kind raises "Wariant <kind> nakładów bez obsługi".
QChar KindLetter(int kind);
bool SameNakCode(const TRmsCode& a, const TRmsCode& b);
// Kinds, then codes (byte by byte, then length), then numbers: +-1, +-2, +-3; 0 when equal;
// positive when item is the greater.
int CompareNakCode(const TRmsCode& item, const TRmsCode& key);
