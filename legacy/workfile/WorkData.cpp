/*
 * Opens an estimate file read-only through the record engine, checks it and loads its header, root
 * and optional records. Open drives this: it builds a TWorkFile, Construct runs the checks in
 * order, and on failure the object's status, text and mendable mark decide whether to give up or
 * to offer a second try on a repaired temporary copy. Later reads use the same fileblock; each
 * leaves its result in Status and resets the engine's own status, which the next call would
 * otherwise see. The title page is read apart from this, straight from its own file.
 */
#include "WorkData.h"

#include "Extended80.h"

#include <OxBoxes.h>
#include <q7/exception.h>
#include <q7/real48.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

namespace oldest {

int16_t GetI16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
uint16_t GetU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
int32_t GetI32(const uint8_t* p)
{
    return int32_t(uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24));
}

QByteArray ShortString(const uint8_t* p, int capacity)
{
    // The length byte is capped, so a damaged one cannot lead past the field, which takes capacity
    // + 1 bytes.
    const int n = std::min<int>(p[0], capacity);
    return QByteArray(reinterpret_cast<const char*>(p + 1), n);
}

int32_t RelativeRef(int32_t rec, const uint8_t* record, int off)
{
    // The field is a signed distance: -3 in record 100 means record 97. Distance 0 stands for no
    // reference and gives 0, so a record cannot refer to itself.
    const int16_t d = GetI16(record + off);
    return d == 0 ? 0 : rec + d;
}

namespace {

// A file of the family in the same folder, found without regard to letter case; empty when none.
QString FamilyFile(const QString& fileName, const QString& ext)
{
    const QFileInfo fi(fileName);
    const QString wanted = fi.completeBaseName() + u'.' + ext;
    const QDir dir = fi.absoluteDir();
    // The exact name is tried first, so it wins where the folder also holds a spelling in other
    // case; otherwise the first match in the listing is taken.
    if (QFileInfo::exists(dir.filePath(wanted)))
        return dir.filePath(wanted);
    const QStringList all = dir.entryList(QDir::Files);
    for (const QString& f : all)
        if (f.compare(wanted, Qt::CaseInsensitive) == 0)
            return dir.filePath(f);
    return {};
}

QString WithExt(const QString& fileName, const QString& ext)
{
    // Only the name is built; whether such a file exists is not looked at.
    const QFileInfo fi(fileName);
    return fi.dir().filePath(fi.completeBaseName() + u'.' + ext);
}

QString StatusText(int s) { return QString::number(s); }

// A copy of the record file (and its index) in folder with the header marked as properly
// closed: units 0, 1 and 5 of the data file become -1, 0 and 0. Empty on failure.
QString MendedCopy(const QString& dat, const QString& folder)
{
    const QString source = FamilyFile(dat, QStringLiteral("DAT"));
    if (source.isEmpty())
        return {};
    const QString base = QFileInfo(dat).completeBaseName();
    // The copy gets upper-case extensions whatever the source's spelling, so record file and index
    // keep matching names.
    const QString target = QDir(folder).filePath(base + QStringLiteral(".DAT"));
    if (!QFile::copy(source, target))
        return {};
    const QString index = FamilyFile(dat, QStringLiteral("IX"));
    // A missing index is accepted here, but one that exists and cannot be copied fails the whole
    // repair.
    if (!index.isEmpty() && !QFile::copy(index, QDir(folder).filePath(base + QStringLiteral(".IX"))))
        return {};
    QFile f(target);
    // QFile::copy carries the permissions over, so the copy of a read-only file could not be
    // opened for writing without this.
    f.setPermissions(f.permissions() | QFileDevice::WriteOwner);
    // Six units of four bytes: unit 5, the last one changed, takes bytes 20 to 23.
    if (!f.open(QIODevice::ReadWrite) || f.size() < 24)
        return {};
    const auto put = [&f](qint64 unit, int32_t v) {
        // Written byte by byte, low byte first, so the result does not depend on the machine's
        // byte order.
        uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
        return f.seek(unit * 4) && f.write(reinterpret_cast<const char*>(b), 4) == 4;
    };
    if (!put(0, -1) || !put(1, 0) || !put(5, 0))
        return {};
    return target;
}

}

// Gives the general text for a status. Open uses it when Construct left no text of its own; a
// status without a case falls to the default text.
QString OpenFailureText(int status)
{
    switch (status) {
    case StatusWrongType: return QStringLiteral("Pierwszy rekord pliku nie jest nagłówkiem kosztorysu");
    case StatusDeclined: return QStringLiteral("Kosztorys nie został otwarty");
    case StatusConversion:
    case -1: return QStringLiteral("Plik kosztorysu w wersji, którą należy przekonwertować programem DOSowym");
    case isam::ErrInvalidPath: return QStringLiteral("Niepoprawna ścieżka pliku");
    case isam::ErrTooManyFiles: return QStringLiteral("Zbyt wiele otwartych plików");
    case isam::ErrFileNotFound:
    case isam::ErrDataNotFound: return QStringLiteral("Nie odnaleziono pliku");
    case isam::ErrInvalidAccess:
    case isam::ErrAccess: return QStringLiteral("Brak dostępu do pliku");
    case isam::ErrFileDefect:
    case isam::ErrNotClosed: return QStringLiteral("Plik jest uszkodzony (nie został poprawnie zamknięty)");
    case isam::ErrConsistency: return QStringLiteral("Plik jest uszkodzony (naruszona spójność danych)");
    case StatusRecordCount: return QStringLiteral("Uszkodzony nagłówek pliku: ujemna liczba rekordów");
    case isam::ErrRecLen:
        return QStringLiteral("Uszkodzony nagłówek pliku: niepoprawna długość rekordu (mniej niż %1 bajtów lub więcej, "
                              "niż ma cały plik)")
            .arg(isam::MinRecLen);
    case isam::ErrNumKeys: return QStringLiteral("Uszkodzony nagłówek pliku: niepoprawna liczba kluczy");
    case isam::ErrRead:
    case isam::ErrTooManyKeys: return QStringLiteral("Plik jest krótszy, niż podaje jego nagłówek");
    case isam::ErrPageSize:
    case isam::ErrMaxKeyLen:
    case isam::ErrMaxPageSize: return QStringLiteral("Uszkodzony plik indeksu: niezgodny rozmiar strony");
    case isam::ErrNoMemory:
    case isam::ErrNoMemoryVar:
    case isam::ErrNoMemoryFb: return QStringLiteral("Brak pamięci");
    default: return QStringLiteral("Plik jest uszkodzony lub nie jest plikiem kosztorysu");
    }
}

// The fileblock is closed in the body, before the members are destroyed, so a temporary folder
// held by m_copy is still there at that moment. The engine outlives this object, so its status is
// reset for the next user.
TWorkFile::~TWorkFile()
{
    if (m_fb != isam::Fileblock::None) {
        m_eng.CloseFileblock(m_fb);
        if (!m_eng.IsamStatusOK())
            ErrorBox(QStringLiteral("Niepowodzenie zamknięcia pliku kosztorysu"));
        m_eng.ResetIsamStatus();
    }
}

bool TWorkFile::Construct(const QString& name)
{
    OpenedName = name;
    // Read-only and all-read-only: nothing, not even a dialog file, is written beside it.
    m_eng.OpenFileblock(m_fb, name, true, true, false, false);
    if (!m_eng.IsamStatusOK()) {
        Status = m_eng.IsamErrorNo();
        // Nothing is open, so the destructor must not try to close it.
        m_fb = isam::Fileblock::None;
        // Set just for a defect reported by the opening itself. The same status from a later read
        // does not lead to the repair offer, as rewriting the header marks would not help there.
        m_mendable = Status == isam::ErrFileDefect;
        return false;
    }
    // Has to come before the first read; from here on a failure leaves the fileblock open for the
    // destructor to close.
    if (!checkRecordCount())
        return false;
    if (!readNode(1, Header, false)) {
        // The file was closed properly: its records do not hold together.
        if (Status == isam::ErrFileDefect)
            m_failure = OpenFailureText(isam::ErrConsistency);
        return false;
    }
    if (Header[4] != rtHeader) {
        Status = StatusWrongType;
        return false;
    }
    Version = GetU16(Header.data() + 32);
    // The high byte is the major and the low byte the minor version, in binary: 0x0242 is 2.66.
    // This test lets 2.60 to 2.69 through, and the next one narrows that to 2.65 and 2.66, so 2.64
    // (0x0240) gets the second message.
    if ((Version >> 8) != 2 || (Version & 0xFF) / 10 != 6) {
        Status = StatusConversion;
        m_failure = QStringLiteral("Wymagana konwersja z wersji ") + QString::number(Version >> 8) + u'.'
                    + QString::number(Version & 0xFF) + QStringLiteral(" na wersję 2.66!");
        return false;
    }
    if (Version != 0x0241 && Version != 0x0242) {
        Status = -1;
        m_failure = QStringLiteral("Należy wykonać konwersję do wersji 2.65 lub 2.66 programem DOSowym");
        return false;
    }
    FirstLocal = GetU16(Header.data() + 26);
    const uint16_t kjs = GetU16(Header.data() + 82);
    // The header stores a number one below the record's, with 0 for none. KjsRecord holds the real
    // record number, while PriceListRecord keeps the stored value and gets its 1 added at the
    // read.
    KjsRecord = kjs != 0 ? int32_t(kjs) + 1 : 0;
    PriceListRecord = GetU16(Header.data() + 44);
    // Trouble with the price lists or the one-off costs is shown in a box but does not stop the
    // opening.
    if (PriceListRecord != 0) {
        std::array<uint8_t, PriceListSize> list{};
        uint16_t len = PriceListSize;
        if (!ReadRecord(PriceListRecord + 1, list.data(), len)) {
            ErrorBox(QStringLiteral("Błąd %1 odczytu listy aktywnych cenników").arg(Status));
            PriceListRecord = 0;
        } else if (list[4] != rtPriceLists) {
            ErrorBox(QStringLiteral("Konflikt typu w rekordzie cenników"));
            PriceListRecord = 0;
        } else if (list[10] > 10) {
            ErrorBox(QStringLiteral("Błędna długość listy aktywnych cenników"));
        }
    }
    if (KjsRecord != 0) {
        uint16_t full = 0;
        // The length is asked for first because this record has no fixed size and the block is
        // allocated to fit it.
        m_eng.VarRecordLength(m_fb, KjsRecord, full);
        bool ok = m_eng.IsamStatusOK();
        if (ok) {
            KjsBlock = QByteArray(full, '\0');
            uint16_t len = full;
            ok = full > 0 && ReadRecord(KjsRecord, reinterpret_cast<uint8_t*>(KjsBlock.data()), len);
            KjsBlock.truncate(len);
        } else {
            // ReadRecord was not reached on this path, so the status has to be fetched and reset
            // here.
            Status = m_eng.IsamErrorNo();
            m_eng.ResetIsamStatus();
        }
        if (!ok) {
            ErrorBox(QStringLiteral("Błąd %1 odczytu narzutów").arg(Status));
            KjsRecord = 0;
            // The size is tested first, as the type byte at index 4 exists only from five bytes
            // on.
            KjsBlock.clear();
        } else if (KjsBlock.size() < 5 || uint8_t(KjsBlock[4]) != rtKjs) {
            ErrorBox(QStringLiteral("Konflikt typu w rekordzie kosztów jednorazowych"));
            KjsRecord = 0;
            KjsBlock.clear();
        }
    }
    Flags = uint32_t(GetI32(Header.data() + 46));
    if (!readNode(2, Root, false)) {
        if (Status == isam::ErrFileDefect)
            m_failure = OpenFailureText(isam::ErrConsistency);
        return false;
    }
    // An optional record that failed above may have left its error in Status; a successful opening
    // must end with 0.
    Status = 0;
    m_eng.ResetIsamStatus();
    return true;
}

bool TWorkFile::checkRecordCount()
{
    // The engine reads any record up to the count its header gives; a file cut short holds
    // fewer, and its records would be read as errors one by one.
    QFile file(m_eng.FileblockName(m_fb));
    uint8_t head[12];
    // If these bytes cannot be read here, the check is passed over and the reads that follow
    // decide.
    if (!file.open(QIODevice::ReadOnly) || file.read(reinterpret_cast<char*>(head), 12) != 12)
        return true;
    const int32_t last = GetI32(head + 8);
    if (last < 0) {
        Status = StatusRecordCount;
        m_failure = OpenFailureText(Status) + QStringLiteral(" (%1)").arg(last);
        return false;
    }
    // The count in the header is the last record number and records start at 0, hence the 1: last
    // 99 with records of 140 bytes needs 14000 bytes. The 64-bit product cannot overflow as a
    // 32-bit one could. A longer file is accepted.
    const qint64 needed = (qint64(last) + 1) * m_eng.RecordLength(m_fb);
    if (file.size() < needed) {
        Status = isam::ErrRead;
        m_failure = OpenFailureText(Status) + QStringLiteral(" (ma %1 B, powinien mieć co najmniej %2 B)").arg(file.size()).arg(needed);
        return false;
    }
    return true;
}

int TWorkFile::Open(const QString& fileName, std::unique_ptr<TWorkFile>& out, QString* failure, isam::IsamEngine& engine)
{
    // Emptied first, so that a caller holds an object only when 0 is returned.
    out.reset();
    auto fail = [failure](int status, const QString& why) {
        // A caller that wants just the status may pass no failure string.
        if (failure)
            *failure = why.isEmpty() ? OpenFailureText(status) : why;
        return status;
    };
    const QString dat = WithExt(fileName, QStringLiteral("DAT"));
    // Shared with the TWorkFile, so the temporary folder lives as long as the file opened from it
    // and is removed with its last owner.
    std::shared_ptr<QTemporaryDir> copy;
    QString name = dat;
    // Runs at most twice: first with the file itself, then with the repaired copy.
    for (;;) {
        engine.ResetIsamStatus();
        std::unique_ptr<TWorkFile> wf(new TWorkFile(engine));
        // FileName stays the user's file even when the copy is the one opened; the copy's name
        // goes to OpenedName.
        wf->FileName = dat;
        wf->m_copy = copy;
        if (wf->Construct(name)) {
            out = std::move(wf);
            return 0;
        }
        // Taken out before the object is destroyed below.
        const int status = wf->Status;
        const QString why = wf->m_failure;
        const bool mendable = wf->m_mendable;
        wf.reset();   // closes the fileblock
        // Once: a copy that is still damaged after the repair is not offered again.
        if (!mendable || copy)
            return fail(status, why);
        const int answer = ShowMessageBox(QStringLiteral("Plik kosztorysu uszkodzony - kontynuować?"), ox::Confirmation,
                                          ox::YesNo, q7::BtnYes, 0, true);
        if (answer != q7::BtnYes)
            return fail(StatusDeclined, QString());
        copy = std::make_shared<QTemporaryDir>();
        QString mended;
        if (copy->isValid())
            mended = MendedCopy(dat, copy->path());
        // Still empty when the folder could not be made or any step of the repair failed; both end
        // with the same message.
        if (mended.isEmpty())
            return fail(StatusOpenFailed, QStringLiteral("Nie można utworzyć naprawionej kopii pliku"));
        name = mended;
    }
}

// Reads one fixed-size node. When the read fails, buf becomes a substitute node that carries the
// error, so a caller can go on with it; report controls the box for that failure.
bool TWorkFile::readNode(int32_t rec, NodeBuf& buf, bool report)
{
    buf.fill(0);
    uint16_t len = NodeSize;
    m_eng.ReadVarRecLimited(m_fb, rec, buf.data(), len);
    Status = m_eng.IsamStatusOK() ? 0 : m_eng.IsamErrorNo();
    bool ok = true;
    if (!m_eng.IsamStatusOK()) {
        if (report)
            ErrorBox(QStringLiteral("Błąd (") + StatusText(Status) + QStringLiteral(") odczytu danych"));
        buf.fill(0);
        buf[4] = rtSubstitute;
        const uint16_t e = uint16_t(m_eng.IsamErrorNo());
        const uint16_t f = uint16_t(m_eng.IsamOSFunc());
        // Low byte first, like the other fields: the engine's error goes to 26..27 and the system
        // function to 28..29.
        buf[26] = uint8_t(e);
        buf[27] = uint8_t(e >> 8);
        buf[28] = uint8_t(f);
        buf[29] = uint8_t(f >> 8);
        ok = false;
    } else if (len != NodeSize) {
        // A wrong length is shown whatever report says, yet the node counts as read; bytes missing
        // from a short one are zero from the fill above.
        ErrorBox(QStringLiteral("Konflikt długości w odczytanym rekordzie typu (") + QString::number(buf[4]) + u')');
    }
    // Reset last, because the error number and system function are taken from the engine above.
    m_eng.ResetIsamStatus();
    return ok;
}

// On entry maxLen is the room in buf, on success the number of bytes read. A failed read leaves it
// unchanged.
bool TWorkFile::ReadRecord(int32_t rec, uint8_t* buf, uint16_t& maxLen)
{
    uint16_t full = 0;
    m_eng.VarRecordLength(m_fb, rec, full);
    if (m_eng.IsamStatusOK()) {
        uint16_t len = std::min(full, maxLen);
        m_eng.ReadVarRecLimited(m_fb, rec, buf, len);
        if (m_eng.IsamStatusOK()) {
            // The buffer holds at most maxLen bytes: a longer record is cut there.
            if (maxLen != 0 && full > maxLen)
                ErrorBox(QStringLiteral("Przekroczona długość bufora odczytu"));
            else
                maxLen = len;
        }
    }
    Status = m_eng.IsamStatusOK() ? 0 : m_eng.IsamErrorNo();
    if (!m_eng.IsamStatusOK())
        ErrorBox(QStringLiteral("Błąd (") + StatusText(Status) + u'/' + QString::number(m_eng.IsamOSError())
                 + QStringLiteral(") pliku kosztorysu"));
    m_eng.ResetIsamStatus();
    return Status == 0;
}

bool TWorkFile::ReadLocalInput(int32_t rec, TOldLocalInput& out)
{
    // Zeroed, so the fields of a record shorter than expected read as 0 or as empty text.
    std::array<uint8_t, LocalInputSize> r{};
    uint16_t len = LocalInputSize;
    if (!ReadRecord(rec, r.data(), len))
        return false;
    out.Kind = r[7];
    out.Number = GetI16(r.data() + 8);
    out.Postfix = 0;
    out.Price = q7::real48ToDouble(r.data() + 10);
    // Tested on the stored byte before the choice below, so it also applies to kind 10, whose unit
    // is then 149 whatever the record says. By this point out is already partly filled.
    if (r[16] > 174)
        throw q7::ERangeError(QStringLiteral("Niepoprawny kod jednostki nakładu lokalnego (%1)").arg(r[16]));
    out.Unit = out.Kind == 10 ? 149 : r[16];
    out.Name = ShortString(r.data() + 17, 127);
    return true;
}

// Takes the page apart by fixed offsets; r must hold at least 430 bytes. A text of capacity n
// takes n + 1 bytes, so the symbol at 0 with 8 characters puts the next field at 9.
TOldTitlePage ParseTitlePage(const uint8_t* r)
{
    TOldTitlePage p;
    p.Symbol = ShortString(r + 0, 8);
    p.Kind = ShortString(r + 9, 12);
    p.Contract = ShortString(r + 22, 20);
    p.ContractDay = GetI32(r + 43);
    for (int i = 0; i < 4; ++i)
        p.Title[size_t(i)] = ShortString(r + 47 + 46 * i, 45);
    p.Branch = ShortString(r + 231, 15);
    // A ten-byte extended real, bytes 247 to 256.
    p.Value = btf::extendedToDouble(r + 247);
    p.Investor[0] = ShortString(r + 257, 49);
    p.Investor[1] = ShortString(r + 307, 49);
    p.Day = GetI32(r + 357);
    p.Author = ShortString(r + 361, 29);
    p.ContractKind = ShortString(r + 391, 9);
    p.PriceLevel = ShortString(r + 401, 15);
    p.LabourRate = ShortString(r + 417, 8);
    p.VatRate = ShortString(r + 426, 3);
    return p;
}

bool ReadTitlePage(const QString& fileName, TOldTitlePage& page)
{
    const QString pg = FamilyFile(fileName, QStringLiteral("PG"));
    if (pg.isEmpty())
        return false;
    QFile f(pg);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray rec = f.read(TitlePageSize);
    // A shorter file is refused before parsing, since the offsets would lead past its end; page is
    // left as it was on each failure.
    if (rec.size() < TitlePageSize)
        return false;
    page = ParseTitlePage(reinterpret_cast<const uint8_t*>(rec.constData()));
    return true;
}

}
