/*
 * Reads and writes the HEADER and CONFIG sections field by field, so the order of calls is the
 * file layout and must be the same in loading and saving. The header comes first in either
 * direction, since it leaves the version and the key text in the buffer for the sections after it.
 * The file summary is built from a header loaded on its own and packed at fixed offsets into a
 * byte array.
 */
#include "DocHeader.h"

#include "IOBinBuf.h"
#include "V5Errors.h"
#include "q7/codec.h"
#include "q7/datetime.h"

#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace v5 {

namespace {
constexpr int HeaderReserved = 64;
// With the 32-bit LastScale these 124 bytes fill the same 128 that the older layout kept wholly in
// reserve, so the section has one size in both.
constexpr int ConfigReserved = 124;
constexpr int OldConfigReserved = 128;
}

TDocHeader::TDocHeader()
    : ProgramName(v5::ProgramName),
      LockKey0(DefaultKeyText), LockKey1(DefaultKeyText), LockKey2(DefaultKeyText), LockKey3(DefaultKeyText),
      UnlockKey0(DefaultKeyText), UnlockKey1(DefaultKeyText), UnlockKey2(DefaultKeyText), UnlockKey3(DefaultKeyText)
{
}

void TDocHeader::LoadFromBuf(TIOBuffer& Buffer)
{
    Buffer.FindSection(QStringLiteral("HEADER"));
    Buffer.ReadSectionBegin();
    // The object's own ProgramName is the expected value, so it must not be changed before
    // loading.
    QString name = Buffer.ReadString(QStringLiteral("ProgramName"));
    if (name != ProgramName)
        throw EV5Error(QStringLiteral("Plik nie jest poprawnym szablonem lub formularzem."));
    int32_t major = Buffer.ReadInteger(QStringLiteral("VerMajor"));
    int32_t minor = Buffer.ReadInteger(QStringLiteral("VerMinor"));
    // The version goes into the buffer before FormatVersion is called, as the buffer is all that
    // function is given to judge by. The object's own version is set only after the check, so a
    // refused file does not change it.
    Buffer.VerMajor = major;
    Buffer.VerMinor = minor;
    const int v = FormatVersion(Buffer);
    VerMajor = major;
    VerMinor = minor;

    FormPackage = Buffer.ReadString(QStringLiteral("FormPackage"));
    FormSymbol = Buffer.ReadString(QStringLiteral("FormSymbol"));
    FormVersion = Buffer.ReadString(QStringLiteral("FormVersion"));
    FormCompany = Buffer.ReadString(QStringLiteral("FormCompany"));
    FormCreateDate = Buffer.ReadDateTime(QStringLiteral("FormCreateDate"));
    FormModifyDate = Buffer.ReadDateTime(QStringLiteral("FormModifyDate"));
    LockKey0 = Buffer.ReadString(QStringLiteral("LockKey0"));
    LockKey1 = Buffer.ReadString(QStringLiteral("LockKey1"));
    LockKey2 = Buffer.ReadString(QStringLiteral("LockKey2"));
    LockKey3 = Buffer.ReadString(QStringLiteral("LockKey3"));
    UnlockKey0 = Buffer.ReadString(QStringLiteral("UnlockKey0"));
    UnlockKey1 = Buffer.ReadString(QStringLiteral("UnlockKey1"));
    UnlockKey2 = Buffer.ReadString(QStringLiteral("UnlockKey2"));
    UnlockKey3 = Buffer.ReadString(QStringLiteral("UnlockKey3"));
    CreateSN = Buffer.ReadString(QStringLiteral("CreateSN"));
    ModifySN = Buffer.ReadString(QStringLiteral("ModifySN"));
    EditSN = Buffer.ReadString(QStringLiteral("EditSN"));
    // Older files have none of these texts. They are cleared so that an object used for a second
    // file does not keep those of the first.
    if (v >= fv112) {
        Description = Buffer.ReadString(QStringLiteral("Description"));
        Comments = Buffer.ReadString(QStringLiteral("Comments"));
        Additional = Buffer.ReadString(QStringLiteral("Additional"));
        Links = Buffer.ReadString(QStringLiteral("Links"));
        HelpFile = Buffer.ReadString(QStringLiteral("HelpFile"));
        HelpIndex = Buffer.ReadInteger(QStringLiteral("HelpIndex"));
    } else {
        Description.clear();
        Comments.clear();
        Additional.clear();
        Links.clear();
        HelpFile.clear();
        HelpIndex = 0;
    }
    uint8_t reserved[HeaderReserved];
    Buffer.ReadBuffer(QStringLiteral("Reserved"), reserved, HeaderReserved);
    Buffer.ReadSectionEnd();
    // Set only when the section is finished, so the header itself is read under the key the buffer
    // had before. SaveToBuf changes the key at the same point, which keeps the two in step.
    Buffer.KeyText = LockKey0;
}

// The version fields are overwritten first, so a document loaded from an older file is saved in
// the current layout. That is why the later texts are written here without a version test.
void TDocHeader::SaveToBuf(TIOBuffer& Buffer)
{
    VerMajor = WriteVerMajor;
    VerMinor = WriteVerMinor;
    int64_t start = Buffer.BeginSection(QStringLiteral("HEADER"));
    Buffer.WriteString(QStringLiteral("ProgramName"), ProgramName);
    Buffer.VerMajor = VerMajor;
    Buffer.VerMinor = VerMinor;
    Buffer.WriteInteger(QStringLiteral("VerMajor"), VerMajor);
    Buffer.WriteInteger(QStringLiteral("VerMinor"), VerMinor);
    Buffer.WriteString(QStringLiteral("FormPackage"), FormPackage);
    Buffer.WriteString(QStringLiteral("FormSymbol"), FormSymbol);
    Buffer.WriteString(QStringLiteral("FormVersion"), FormVersion);
    Buffer.WriteString(QStringLiteral("FormCompany"), FormCompany);
    Buffer.WriteDateTime(QStringLiteral("FormCreateDate"), FormCreateDate);
    Buffer.WriteDateTime(QStringLiteral("FormModifyDate"), FormModifyDate);
    Buffer.WriteString(QStringLiteral("LockKey0"), LockKey0);
    Buffer.WriteString(QStringLiteral("LockKey1"), LockKey1);
    Buffer.WriteString(QStringLiteral("LockKey2"), LockKey2);
    Buffer.WriteString(QStringLiteral("LockKey3"), LockKey3);
    Buffer.WriteString(QStringLiteral("UnlockKey0"), UnlockKey0);
    Buffer.WriteString(QStringLiteral("UnlockKey1"), UnlockKey1);
    Buffer.WriteString(QStringLiteral("UnlockKey2"), UnlockKey2);
    Buffer.WriteString(QStringLiteral("UnlockKey3"), UnlockKey3);
    Buffer.WriteString(QStringLiteral("CreateSN"), CreateSN);
    Buffer.WriteString(QStringLiteral("ModifySN"), ModifySN);
    Buffer.WriteString(QStringLiteral("EditSN"), EditSN);
    Buffer.WriteString(QStringLiteral("Description"), Description);
    Buffer.WriteString(QStringLiteral("Comments"), Comments);
    Buffer.WriteString(QStringLiteral("Additional"), Additional);
    Buffer.WriteString(QStringLiteral("Links"), Links);
    Buffer.WriteString(QStringLiteral("HelpFile"), HelpFile);
    Buffer.WriteInteger(QStringLiteral("HelpIndex"), HelpIndex);
    const uint8_t reserved[HeaderReserved] = {};
    Buffer.WriteBuffer(QStringLiteral("Reserved"), reserved, HeaderReserved);
    Buffer.EndSection(QStringLiteral("HEADER"), start);
    Buffer.KeyText = LockKey0;
}

void TDocConfig::SetLastScale(int32_t Value)
{
    // Zero is replaced before the clamp, which would otherwise turn it into 25.
    if (Value == 0)
        Value = 100;
    m_lastScale = std::clamp(Value, 25, 500);
}

void TDocConfig::LoadFromBuf(TIOBuffer& Buffer)
{
    Buffer.FindSection(QStringLiteral("CONFIG"));
    Buffer.ReadSectionBegin();
    const int v = FormatVersion(Buffer);
    if (v >= fv112) {
        SetLastScale(Buffer.ReadInteger(QStringLiteral("LastScale")));
        uint8_t reserved[ConfigReserved];
        Buffer.ReadBuffer(QStringLiteral("Reserved"), reserved, ConfigReserved);
    } else {
        // An older file has no stored scale; passing 0 gives 100.
        SetLastScale(0);
        uint8_t reserved[OldConfigReserved];
        Buffer.ReadBuffer(QStringLiteral("Reserved"), reserved, OldConfigReserved);
    }
    Buffer.ReadSectionEnd();
}

void TDocConfig::SaveToBuf(TIOBuffer& Buffer)
{
    int64_t start = Buffer.BeginSection(QStringLiteral("CONFIG"));
    Buffer.WriteInteger(QStringLiteral("LastScale"), m_lastScale);
    const uint8_t reserved[ConfigReserved] = {};
    Buffer.WriteBuffer(QStringLiteral("Reserved"), reserved, ConfigReserved);
    Buffer.EndSection(QStringLiteral("CONFIG"), start);
}

namespace {

// Writes a length byte and then the characters, with no closing zero. The text is cut after
// conversion, so maxLen counts bytes: 1.10 at offset 72 puts 4 into byte 72 and the characters
// into 73 to 76. The caller must leave maxLen + 1 bytes free at offset; the last text, at 86, ends
// at 117 at the latest.
void putShortString(TFileSummary& s, int offset, int maxLen, const QString& text)
{
    QByteArray bytes = q7::toCp1250(text).left(maxLen);
    s[offset] = uint8_t(bytes.size());
    std::memcpy(s.data() + offset + 1, bytes.constData(), size_t(bytes.size()));
}

void putDouble(TFileSummary& s, int offset, double v)
{
    // The byte order is fixed here, so the summary is the same whatever the machine.
    qToLittleEndian(v, s.data() + offset);
}

}

void LoadFileSummary(const QString& FileName, TFileSummary& Summary)
{
    TIOBinBuf buffer;
    buffer.LoadMode = 0;
    buffer.LoadFromFile(FileName);
    TDocHeader header;
    header.LoadFromBuf(buffer);

    // Built aside from a zeroed array and handed over in one step at the end, so an exception
    // above leaves the caller's summary alone and the gaps between the fields are zero.
    TFileSummary s{};
    QFileInfo info(FileName);
    putShortString(s, 0, 31, info.fileName());
    putDouble(s, 48, q7::fromQDateTime(info.lastModified()));
    putDouble(s, 56, header.FormCreateDate);
    putDouble(s, 64, header.FormModifyDate);
    putShortString(s, 72, 11, header.FormVersion);
    putShortString(s, 86, 31, header.FormCompany);
    Summary = s;
}

}
