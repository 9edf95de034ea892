#pragma once
// The estimate file of the DOS-era program: a record file of variable-length records
// addressed by record number (".DAT"), and its title page (".PG"). Only versions 2.65 and
// 2.66 are read. Nothing here writes to the files it is given: a damaged record file is
// mended on a copy, after the user agreed.
#include "IsamEngine.h"

#include <q7/datetime.h>

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

class QTemporaryDir;

namespace oldest {

constexpr int NodeSize = 122;
constexpr int PriceListSize = 171;
constexpr int LocalInputSize = 145;
constexpr int ChargesSize = 318;
constexpr int CoefsSize = 803;
constexpr int TitlePageSize = 430;

// Record types.
enum : uint8_t {
    rtChapter = 1, rtPosition = 2, rtHeader = 4, rtText = 6, rtCharges = 8, rtPriceLists = 12,
    rtLocalInput = 14, rtInputList = 19, rtKjs = 20, rtSubstitute = 23
};

// Status codes of the open besides the engine's.
constexpr int StatusWrongType = 5000;
constexpr int StatusConversion = 5001;
// The user chose not to read a damaged file from a mended copy: the question told the matter.
constexpr int StatusDeclined = 5002;
// The header counts fewer than no records.
constexpr int StatusRecordCount = 5003;
constexpr int StatusOpenFailed = 9900;

using NodeBuf = std::array<uint8_t, NodeSize>;

// Little-endian fields of a record.
int16_t GetI16(const uint8_t* p);
uint16_t GetU16(const uint8_t* p);
int32_t GetI32(const uint8_t* p);
// A short string of capacity n at p: at most n characters, never past the field.
QByteArray ShortString(const uint8_t* p, int capacity);
// The target of a relative reference held at offset off of record rec; 0 for none.
int32_t RelativeRef(int32_t rec, const uint8_t* record, int off);

// A day number of the old files (0 = 1 January 1700) as the program's date.
inline q7::TDateTime OldDayToDate(int32_t day) { return q7::TDateTime(day) - 73046; }

struct TOldLocalInput {
    uint8_t Kind = 0;
    int16_t Number = 0;
    uint8_t Postfix = 0;
    uint8_t Unit = 0;
    QByteArray Name;   // DOS bytes
    double Price = 0;
};

// The first record of the ".PG" file; texts in DOS bytes.
struct TOldTitlePage {
    QByteArray Symbol, Kind, Contract, Branch, Author, ContractKind, PriceLevel, LabourRate, VatRate;
    std::array<QByteArray, 4> Title;
    std::array<QByteArray, 2> Investor;
    int32_t ContractDay = 0;
    int32_t Day = 0;
    double Value = 0;
};
// Reads the title page of the file family of fileName (".PG" in any letter case); false
// when there is no such file or it is shorter than one record.
bool ReadTitlePage(const QString& fileName, TOldTitlePage& page);
TOldTitlePage ParseTitlePage(const uint8_t* rec);

// What keeps an estimate file from opening, in Polish, for a status TWorkFile::Open gives.
QString OpenFailureText(int status);

class TWorkFile {
public:
    ~TWorkFile();
    TWorkFile(const TWorkFile&) = delete;
    TWorkFile& operator=(const TWorkFile&) = delete;

    // Opens the estimate's record file (any extension is replaced by ".DAT"); 0 and the
    // object, or the status and, in failure, what is wrong in Polish (the versions a file is
    // to be converted between, how much of the file is missing, else OpenFailureText): the
    // caller tells it once. A file not closed is offered for repair: on Yes a mended copy in a
    // temporary folder is opened, the file itself stays as it was; on No the status is
    // StatusDeclined. A file whose header counts more records than it holds (cut short) is
    // isam::ErrRead. Nothing else is shown while the file opens, but what is read past a
    // damaged part of it.
    static int Open(const QString& fileName, std::unique_ptr<TWorkFile>& out, QString* failure = nullptr,
                    isam::IsamEngine& engine = isam::isamEngine());

    // The node record; on a failure a substitute of type 23 and false, with a message.
    bool ReadNode(int32_t rec, NodeBuf& buf) { return readNode(rec, buf, true); }
    // At most maxLen bytes into buf (which holds maxLen); maxLen becomes the record's length.
    bool ReadRecord(int32_t rec, uint8_t* buf, uint16_t& maxLen);
    // A local-input record; a unit code above 174 is a range error (q7::ERangeError).
    bool ReadLocalInput(int32_t rec, TOldLocalInput& out);

    QString FileName;     // as given, with ".DAT"
    QString OpenedName;   // the file actually opened (a mended copy after a repair)
    NodeBuf Header{};
    NodeBuf Root{};
    int32_t FirstLocal = 0;
    int32_t KjsRecord = 0;
    uint16_t Version = 0;
    int32_t PriceListRecord = 0;
    uint32_t Flags = 0;
    QByteArray KjsBlock;  // empty without one-off costs
    int Status = 0;

private:
    TWorkFile(isam::IsamEngine& engine) : m_eng(engine) {}
    // Construction steps; false with Status (and m_failure when more than the status tells).
    bool Construct(const QString& name);
    bool readNode(int32_t rec, NodeBuf& buf, bool report);
    // Whether the header counts as many records as the file holds; false with Status.
    bool checkRecordCount();
    QString m_failure;
    bool m_mendable = false;   // the engine found the file not closed: a mended copy may open
    isam::IsamEngine& m_eng;
    isam::Fileblock m_fb = isam::Fileblock::None;
    std::shared_ptr<QTemporaryDir> m_copy;
};

}
