/*
 * Opens the registers of the old system through one shared ISAM engine, with its datasets set
 * read-only, and gives their columns captions and text conversions. The RMS register counts its
 * openings, and the links' dataset asks it for names while it is open. If the RMS file is damaged,
 * the user may have a copy rebuilt in a temporary folder, and the dataset then reads that copy
 * until the last close. Since the engine's error status is shared, an expected error has to be
 * cleared before the next operation checks it.
 */
#include "Q7CBase.h"

#include <OxBoxes.h>
#include <Q7CBTree.h>
#include <Q7CConfig.h>
#include <q7/numtext.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>

TFQ7CBase* FQ7CBase = nullptr;

using namespace oldreg;

TFQ7CBase::TFQ7CBase(isam::IsamEngine& engine)
    : RmsSet(engine), PowSet(engine), SekSet(engine), CenSet(engine), m_eng(engine)
{
    // The lambdas below hold this object's address, so it has to stay in one place while its
    // datasets are in use.
    SetupRmsSet(RmsSet);
    SetupSekSet(SekSet);
    // A link's name comes from the register of inputs while that is open.
    SetupPowSet(PowSet, [this](const isam::IsamKeyStr& key) -> std::optional<QByteArray> {
        if (!RmsSet.Active())
            return std::nullopt;
        int32_t ref = 0;
        oldpos::TRmsRecord r;
        if (!FindRmsRecord(key, ref, r))
            return std::nullopt;
        return r.Name();
    });
    SetupCenSet(CenSet);
    for (TRegisterSet* s : {&RmsSet, &PowSet, &SekSet, &CenSet})
        s->SetAllReadOnly(true);
    auto status = [this](btf::TBTFVSet&, int keyNr, int read, int written, const uint8_t*, uint16_t) {
        // Looked up at each call, so a progress display may be attached or removed after
        // construction.
        if (Rebuild.Update)
            Rebuild.Update(keyNr, read, written);
    };
    RmsSet.OnRebuildStatus = status;
    CenSet.OnRebuildStatus = status;
    // By default the folders come from the program's settings; another source can be put in its
    // place.
    Folder = [](const QString& caption) { return ConfigValue(caption); };
}

TFQ7CBase::~TFQ7CBase()
{
    if (FQ7CBase == this)
        FQ7CBase = nullptr;
    for (TRegisterSet* s : {&RmsSet, &PowSet, &SekSet, &CenSet}) {
        // Each dataset gets its own try block: a failed close must neither leave the destructor,
        // which would end the program, nor keep the remaining datasets from being closed.
        try {
            s->Close();
        } catch (const q7::Exception&) {
        }
    }
}

QString TFQ7CBase::FolderOf(const QString& caption) const
{
    QString folder = Folder ? Folder(caption).trimmed() : QString();
    // Without a folder the files would be looked for (and a missing register made) wherever
    // the program happened to start.
    if (folder.isEmpty())
        throw q7::Exception(QStringLiteral("Nie wskazano folderu w ustawieniu \"%1\"").arg(caption));
    if (!folder.endsWith(u'/'))
        folder += u'/';
    return folder;
}

void TFQ7CBase::OpenRms()
{
    // Only the first opening does the work. The counter is raised at the very end, so an exception
    // on the way leaves it at 0 and the next call begins afresh.
    if (m_rmsOpen == 0) {
        RmsSet.SectionLength = RmsSectionLength;
        // Forced, because the remembered kind may already be 20 from an earlier opening, and the
        // range would then not be set again.
        SetRmsKind(20, true);
        m_rmsName = FolderOf(QStringLiteral("Folder bazy RMS")) + QStringLiteral("RMS.DAT");
        OpenRmsFile();
        RmsSet.DisplayOf(7) = {QStringLiteral("Nazwa nakładu"), true, {}, MazoviaDisplay, MazoviaStore};
        RmsSet.DisplayOf(3) = {QStringLiteral("Jed."), true, {}, UnitDisplay, UnitStore};
        for (int hidden : {6, 5, 0})
            RmsSet.DisplayOf(hidden).Visible = false;
    }
    ++m_rmsOpen;
}

void TFQ7CBase::OpenRmsFile()
{
    m_rmsCopy.reset();
    RmsSet.FileName = m_rmsName;
    bool created = false;
    // Each pass tries to open once. It ends with an open register or an exception: a missing file
    // is created at most once and a copy made at most once, so the loop cannot go on for ever.
    for (;;) {
        try {
            RmsSet.Open();
            return;
        } catch (const btf::EBTreeError& e) {
            if (e.ErrNo == isam::ErrFileNotFound && !created && !m_rmsCopy) {
                if (ShowMessageBox(QStringLiteral("Brak bazy <RMS.DAT> - utworzyć?"), ox::Confirmation, ox::YesNo, q7::BtnNo, 0,
                                   true) != q7::BtnYes)
                    throw ERegisterDeclined(e.Place, e.ErrNo);
                RmsSet.CreateTable();
                created = true;
                continue;
            }
            if (!RegisterMendable(e.ErrNo) || m_rmsCopy)
                throw;
            // The register is read from a mended copy; the file itself is left as it was.
            if (ShowMessageBox(QStringLiteral("Baza <%1> jest uszkodzona; pliki starego systemu nie zostały zmienione.\n\r"
                                              "Czy odbudować jej kopię i odczytać dane z kopii? Plik bazy pozostanie bez zmian.\n\r%2")
                                   .arg(QDir::toNativeSeparators(m_rmsName), cbtree::EBTreeError(QDir::toNativeSeparators(m_rmsName), e.ErrNo).message()),
                               ox::Confirmation, ox::YesNo, q7::BtnYes, 0, true) != q7::BtnYes)
                throw ERegisterMendDeclined(e.Place, e.ErrNo);
            m_rmsCopy = std::make_unique<QTemporaryDir>();
            if (!m_rmsCopy->isValid())
                throw;
            isam::RebuildCallbacks cb;
            std::vector<uint8_t> buf;
            cb.key = [&buf](const uint8_t* rec, uint16_t len, int keyNr, isam::IsamKeyStr& key) {
                // Records vary in length, while the key is built from the layout of a whole
                // record. The zero padding keeps RmsKeyOf from reading past a short one.
                buf.assign(std::max<size_t>(len, RmsRecordLength), 0);
                std::memcpy(buf.data(), rec, len);
                key = RmsKeyOf(buf.data(), keyNr);
                return true;
            };
            cb.status = [this](int keyNr, int32_t read, int32_t written, const uint8_t*, uint16_t) {
                if (Rebuild.Update)
                    Rebuild.Update(keyNr, read, written);
                return true;
            };
            isam::RebuildReport report;
            if (Rebuild.Show)
                Rebuild.Show(QStringLiteral("Baza RMS"));
            // Clears an error left by the failed opening, so that the number read after the
            // rebuild belongs to the rebuild.
            m_eng.ResetIsamStatus();
            const QString copy = m_eng.RebuildCopy(m_rmsName, m_rmsCopy->path(), RmsSectionLength, true, 3, RmsIID(), cb, &report);
            if (Rebuild.Hide)
                Rebuild.Hide();
            if (copy.isEmpty()) {
                // The number has to be fetched before the reset below wipes it.
                const int32_t err = m_eng.IsamErrorNo();
                m_eng.ResetIsamStatus();
                m_rmsCopy.reset();
                throw btf::EBTreeError(m_rmsName, err);
            }
            if (report.removedRecords > 0)
                InfoBox(QStringLiteral("W kopii bazy <%1> pominięto rekordy o powtórzonych kluczach: %2.")
                            .arg(QDir::toNativeSeparators(m_rmsName))
                            .arg(report.removedRecords));
            // The next pass opens the copy. m_rmsName keeps the path of the real file for messages
            // and for CloseRms.
            RmsSet.FileName = copy;
        }
    }
}

void TFQ7CBase::CloseRms()
{
    if (m_rmsOpen <= 0)
        return;
    if (--m_rmsOpen == 0) {
        // The dataset has to let go of the copy before the temporary folder is deleted together
        // with it. The file name then points to the real register again.
        RmsSet.Close();
        RmsSet.FileName = m_rmsName;
        m_rmsCopy.reset();
    }
}

void TFQ7CBase::SetRmsKind(uint8_t kind, bool force)
{
    if (!force && kind == m_rmsKind)
        return;
    SetKindRange(RmsSet, kind);
    m_rmsKind = kind;
}

bool TFQ7CBase::FindRmsRecord(const isam::IsamKeyStr& key, int32_t& ref, oldpos::TRmsRecord& record)
{
    // Cleared first, so a record shorter than the buffer leaves zeros behind it and not the bytes
    // of an earlier search.
    record = {};
    ref = 0;
    const isam::Fileblock fb = RmsSet.Handle();
    m_eng.FindExactKey(fb, 1, ref, key.left(isam::MaxKeyLen));
    if (!m_eng.IsamStatusOK()) {
        // No match is an ordinary answer: the status is cleared and false returned. Other errors
        // go on to CheckBTree.
        if (m_eng.IsamErrorNo() == isam::ErrNoMatch) {
            m_eng.ResetIsamStatus();
            return false;
        }
        cbtree::CheckBTree(true, fb, m_eng);
    }
    uint16_t len = RmsRecordLength;
    m_eng.ReadVarRecLimited(fb, ref, record.Bytes.data(), len);
    cbtree::CheckBTree(true, fb, m_eng);
    return true;
}

void TFQ7CBase::OpenSek()
{
    // Unlike OpenRms this keeps no count, so a single CloseSek closes the dataset.
    SekSet.SectionLength = SekRecordLength;
    SetKindRange(SekSet, 20);
    SekSet.FileName = FolderOf(QStringLiteral("Folder bazy RMS")) + QStringLiteral("RMSSEK.DAT");
    SekSet.Open();
    SekSet.DisplayOf(1) = {QStringLiteral("Kod ETO"), true, {}, {}, {}};
    SekSet.DisplayOf(2) = {QStringLiteral("Jed."), true, {}, UnitDisplay, UnitStore};
    SekSet.DisplayOf(5) = {QStringLiteral("Nazwa nakładu"), true, {}, MazoviaDisplay, MazoviaStore};
    SekSet.DisplayOf(4) = {QStringLiteral("Cena [zł]"), true, QStringLiteral("######,##"),
                           [](const QVariant& v) { return q7::formatFloat(QStringLiteral("### ##0.00"), v.toDouble()); }, {}};
    for (int hidden : {6, 3, 0})
        SekSet.DisplayOf(hidden).Visible = false;
}

void TFQ7CBase::CloseSek() { SekSet.Close(); }

void TFQ7CBase::OpenPow()
{
    PowSet.SectionLength = PowRecordLength;
    PowSet.SetRange({}, {});
    PowSet.FileName = FolderOf(QStringLiteral("Folder bazy RMS")) + QStringLiteral("POWSEK.DAT");
    PowSet.Open();
    PowSet.DisplayOf(3) = {QStringLiteral("Kod ETO"), true, {}, {}, {}};
    for (int hidden : {2, 1, 0})
        PowSet.DisplayOf(hidden).Visible = false;
}

void TFQ7CBase::ClosePow() { PowSet.Close(); }

void TFQ7CBase::OpenCen(const QString& fileName)
{
    // The extensions travel with this dataset's open alone: nothing to put back afterwards.
    CenSet.FileName = fileName;
    CenSet.Open();
}

void TFQ7CBase::CloseCen() { CenSet.Close(); }

void TFQ7CBase::Walk(btf::TBTFVSet& set, const std::function<void(const QByteArray&)>& each)
{
    // Each record takes at least one slot of the data file: a walk that visits more records
    // than the file has slots goes round a damaged index.
    isam::IsamEngine& eng = set.engine();
    // At least 1, so the division below cannot be by zero.
    const qint64 recLen = std::max<qint64>(eng.RecordLength(set.Handle()), 1);
    const qint64 limit = QFileInfo(eng.FileblockName(set.Handle())).size() / recLen;
    eng.ResetIsamStatus();
    qint64 visited = 0;
    for (set.First(); !set.Eof(); set.Next()) {
        // A file of 1000 bytes with records of 100 allows 10 visits; the eleventh throws before
        // its record is handed on. The callback must not move this dataset, since Next continues
        // from its position.
        if (++visited > limit)
            throw btf::EBTreeError(set.FileName, isam::ErrFileDefect);
        each(set.ActiveRecord());
    }
}

QString RegisterFailureText(const q7::Exception& e)
{
    // An engine error numbered 0 has no reason to look up, so it falls through to its own message.
    if (const auto* engine = dynamic_cast<const btf::EBTreeError*>(&e); engine && engine->ErrNo != 0) {
        const QString file = QDir::toNativeSeparators(engine->Place);
        return QStringLiteral("Niepowodzenie odczytu bazy <%1>; pliki starego systemu nie zostały zmienione.\n\r").arg(file)
               + cbtree::EBTreeError(file, engine->ErrNo).message();
    }
    return e.message();
}

// Decides whether OpenRmsFile offers to rebuild a copy; an error not listed here is passed on to
// the caller.
bool RegisterMendable(int32_t errNo)
{
    switch (errNo) {
    case isam::ErrFileDefect:
    case isam::ErrRecLen:
    case isam::ErrTooManyKeys:
    case isam::ErrRead:
    case isam::ErrPageSize:
    case isam::ErrMaxKeyLen:
    case isam::ErrMaxPageSize:
    case isam::ErrNotClosed:
    case isam::ErrConsistency:
    case isam::ErrNoDialogReadOnly:
        return true;
    default:
        return false;
    }
}
