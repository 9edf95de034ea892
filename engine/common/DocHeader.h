#pragma once
// The HEADER and CONFIG sections of a template or form file, and the 130-byte file summary
// made from the header alone.
#include "IOBuffer.h"

#include <QString>
#include <array>
#include <cstdint>

namespace v5 {

class TDocHeader {
public:
    TDocHeader();

    QString ProgramName;
    int32_t VerMajor = WriteVerMajor;
    int32_t VerMinor = WriteVerMinor;
    QString FormPackage;
    QString FormSymbol;
    QString FormVersion;
    QString FormCompany;
    double FormCreateDate = 0;
    double FormModifyDate = 0;
    QString LockKey0, LockKey1, LockKey2, LockKey3;
    QString UnlockKey0, UnlockKey1, UnlockKey2, UnlockKey3;
    QString CreateSN, ModifySN, EditSN;
    QString Description, Comments, Additional, Links, HelpFile;
    int32_t HelpIndex = 0;

    // Reads the HEADER section, refusing a foreign file and an unknown version; stores the
    // version in the buffer and makes LockKey0 the key of the buffer's section coder.
    void LoadFromBuf(TIOBuffer& Buffer);
    // Writes the HEADER section as version 1.13.
    void SaveToBuf(TIOBuffer& Buffer);
};

class TDocConfig {
public:
    int32_t LastScale() const { return m_lastScale; }
    // 0 becomes 100; then below 25 becomes 25 and above 500 becomes 500.
    void SetLastScale(int32_t Value);

    void LoadFromBuf(TIOBuffer& Buffer);
    void SaveToBuf(TIOBuffer& Buffer);

private:
    int32_t m_lastScale = 100;
};

// The file summary: file name (length byte and up to 31 characters) at 0, the file's last
// change at 48, FormCreateDate at 56, FormModifyDate at 64, FormVersion (length byte and up
// to 11 characters) at 72, FormCompany (length byte and up to 31 characters) at 86; all other
// bytes zero. Dates are little-endian doubles, texts Windows-1250.
using TFileSummary = std::array<uint8_t, 130>;

// Reads the HEADER section of the file alone and fills the summary. When the header cannot
// be read the exception passes and the summary is left as it was.
void LoadFileSummary(const QString& FileName, TFileSummary& Summary);

}
