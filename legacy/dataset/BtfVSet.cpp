/*
 * Presents a keyed record file as a dataset with a current record, edit states and events.
 * Navigation moves a cursor (m_curRef, m_curKey) through the entries of the current index, reads
 * the stored bytes and fills in the calculated fields; the result becomes m_active, the record
 * callers see. Insert and Edit work in the separate buffer m_edit until Post writes the record and
 * its index entries under a lock, undoing finished steps when a later one fails. Engine calls
 * report through a status in the engine, so it has to be checked or saved before the next call.
 * Opening must come first, because the schema read there gives the record size and field offsets.
 */
#include "BtfVSet.h"

#include <IniFile.h>
#include <q7/codec.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace btf {

using namespace isam;

// Used by raise(): the text is made from the engine's error number, and the place holds the data
// file's name so that a handler can tell which dataset failed.
EBTreeError::EBTreeError(QString place, int32_t errNo)
    : q7::Exception(IsamErrorText(errNo)), Place(std::move(place)), ErrNo(errNo)
{
}

EBTreeError::EBTreeError(QString message) : q7::Exception(std::move(message))
{
}

namespace {

constexpr int KeyMax = MaxKeyLen;
// An add, edit or delete whose undo failed as well.
constexpr int32_t ErrUndoFailed = 8103;

// Releases the write lock however the change ends.
class LockGuard {
public:
    LockGuard(IsamEngine& eng, Fileblock fb) : m_eng(eng), m_fb(fb)
    {
        // A failed lock leaves m_held false, so the destructor does not unlock what was not
        // obtained. The constructor does not throw; the caller has to check the status right after
        // creating the guard.
        m_eng.LockFileblock(fb);
        m_held = m_eng.IsamStatusOK();
    }
    // Unlocks and leaves the unlock's status for the caller to check.
    void release()
    {
        // The flag is cleared before the unlock so that an exception thrown by the caller's status
        // check afterwards does not make the destructor unlock a second time.
        if (m_held) {
            m_held = false;
            m_eng.UnlockFileblock(m_fb);
        }
    }
    // On a failure the error has been taken already; the lock goes regardless.
    ~LockGuard()
    {
        if (m_held)
            m_eng.UnlockFileblock(m_fb);
    }

private:
    IsamEngine& m_eng;
    Fileblock m_fb;
    bool m_held = false;
};

// Fills an upper range key with 0xFF bytes up to KeyMax, so that longer keys beginning with it
// still count as inside the range. For "AB" the key "ABZ" compares below the padded value and "AC"
// above it. An empty key stays empty, which stands for no upper limit.
QByteArray padHigh(const IsamKeyStr& key)
{
    QByteArray k = key.left(KeyMax);
    if (!k.isEmpty())
        k.append(QByteArray(KeyMax - k.size(), char(0xFF)));
    return k;
}

}

// The engine is held by reference and used again in the destructor, so it must outlive the
// dataset.
TBTFVSet::TBTFVSet(IsamEngine& engine) : m_eng(engine)
{
}

// Closes the file directly: no close events fire, and an edit still pending in m_edit is dropped
// without being written. The engine itself is left running.
TBTFVSet::~TBTFVSet()
{
    if (m_fb != Fileblock::None && m_eng.IsFileblockOpen(m_fb))
        m_eng.CloseFileblock(m_fb);
}

// ---------------------------------------------------------------- errors and settings

void TBTFVSet::raise(int32_t err)
{
    throw EBTreeError(FileName, err);
}

// Turns a failed engine status into an exception. Where cleanup calls the engine in between, the
// error number has to be copied first, as the change methods do before their undo.
void TBTFVSet::checkStatus()
{
    if (!m_eng.IsamStatusOK())
        raise(m_eng.IsamErrorNo());
}

// These settings are handed to the engine when the file is opened or decide which record calls are
// used, so changing them on an open file would make the dataset disagree with it. The setters
// return earlier when the value is unchanged, so repeating the present value is accepted even
// while open.
void TBTFVSet::checkInactive(const char* what) const
{
    if (Active())
        throw EBTreeError(QStringLiteral("You cannot set %1 when the database is open").arg(QLatin1String(what)));
}

void TBTFVSet::SetIsamPages(int value)
{
    if (value == m_isamPages)
        return;
    // The page count is passed to the engine once, at its start. The test looks at the engine and
    // not at this dataset, so a start made through another dataset on the same engine blocks the
    // change as well.
    if (m_eng.IsamEngineStarted())
        throw EBTreeError(QStringLiteral(
            "You cannot set the number of ISAM pages after BTree Filer has been initialized."));
    m_isamPages = value;
}

void TBTFVSet::SetReadOnly(bool v)
{
    if (v == m_readOnly)
        return;
    checkInactive("ReadOnly");
    m_readOnly = v;
}

void TBTFVSet::SetAllReadOnly(bool v)
{
    if (v == m_allReadOnly)
        return;
    checkInactive("AllReadOnly");
    m_allReadOnly = v;
}

void TBTFVSet::SetSaveMode(bool v)
{
    if (v == m_saveMode)
        return;
    checkInactive("SaveMode");
    m_saveMode = v;
}

void TBTFVSet::SetNet(bool v)
{
    if (v == m_net)
        return;
    checkInactive("Net");
    m_net = v;
}

void TBTFVSet::SetVariableRec(bool v)
{
    if (v == m_variableRec)
        return;
    checkInactive("VariableRec");
    m_variableRec = v;
}

// Starts the engine on first need. If it is already running, its present mode and page count stay,
// and this dataset's m_net and m_isamPages have no effect on the start.
void TBTFVSet::startEngine()
{
    if (m_eng.IsamEngineStarted())
        return;
    m_eng.StartIsamEngine(m_net ? 2 : 0, m_isamPages);
    checkStatus();
}

// ---------------------------------------------------------------- overridable operations

void TBTFVSet::DoGenerateKey(const uint8_t* buffer, uint16_t keyNr, IsamKeyStr& key)
{
    // Key building is left to the handler, and there is no default to fall back on. keyNr counts
    // from 1. An empty key means that the record gets no entry in that index, unless AddNullKey is
    // set.
    if (!OnGenerateKey)
        throw EBTreeError(QStringLiteral("OnGenerateKey must be assigned"));
    OnGenerateKey(*this, buffer, keyNr, key);
}

bool TBTFVSet::DoRebuildRec(const uint8_t* oldBuffer, uint8_t* newBuffer, uint16_t len)
{
    if (!OnRebuildRec)
        throw EBTreeError(QStringLiteral("OnRebuildRec must be assigned"));
    return OnRebuildRec(*this, oldBuffer, newBuffer, len);
}

void TBTFVSet::DoRebuildStatus(int keyNr, int read, int written, const uint8_t* buffer, uint16_t len)
{
    if (OnRebuildStatus)
        OnRebuildStatus(*this, keyNr, read, written, buffer, len);
}

// Without a handler the descriptor stays as the caller prepared it; CreateTable and Rebuild pass
// one that is value-initialized.
void TBTFVSet::DoGetIID(IsamIndDescr& iid)
{
    if (OnGetIID)
        OnGetIID(*this, iid);
}

// A handler is expected to describe the record through AddField and replaces the schema file
// completely. Callers reset m_recordSize and m_fields first, because AddField appends to both.
void TBTFVSet::DoGetSchema()
{
    if (OnGetSchema)
        OnGetSchema(*this);
    else
        readSchemaFile();
}

uint16_t TBTFVSet::DoRecLen(const uint8_t* buffer)
{
    if (!OnRecLen)
        throw EBTreeError(QStringLiteral("OnRecLen must be assigned"));
    return OnRecLen(*this, buffer);
}

// ---------------------------------------------------------------- schema

void TBTFVSet::AddField(const QString& name, uint8_t fieldType, uint16_t size)
{
    // Appends a field directly behind the previous one, so the order of calls fixes the layout.
    // STRING and BLOB need a length, while the other types must pass 0 because their size follows
    // from the type code.
    if (fieldType == ftString || fieldType == ftBlob) {
        if (size == 0)
            throw EBTreeError(QStringLiteral("Field length must not be zero"));
        // The length byte of a string counts at most 255 characters.
        if (fieldType == ftString && size > 255)
            throw EBTreeError(QStringLiteral("Field length must not exceed 255"));
    } else if (size != 0) {
        throw EBTreeError(QStringLiteral("Field length must be zero"));
    }
    const uint16_t bytes = fieldBytes(fieldType, size);
    // The sum is tested before anything is stored, so a rejected field leaves the field list and
    // the record size as they were.
    if (m_recordSize + bytes > MaxVarRecLen)
        throw EBTreeError(QStringLiteral("Record length exceeds %1").arg(MaxVarRecLen));
    // The offset is the record size reached so far. With the start value of 4, a first STRING[10],
    // which takes a length byte and 10 characters, lies at offset 4 and the next field at 15.
    m_fields.push_back({name, fieldType, bytes, uint16_t(m_recordSize)});
    // Size is the bytes in the record; the definition size is derived when asked.
    m_fields.back().Size = fieldType == ftString || fieldType == ftBlob ? size : bytes;
    m_recordSize += bytes;
}

// Calculated fields take no bytes in the record and are kept apart from m_fields, so opening
// again, which rebuilds m_fields from the schema, does not drop them.
void TBTFVSet::AddCalculatedField(const QString& name, CalcFunction calc)
{
    m_calcFields.push_back({name, std::move(calc)});
}

// Looks for the schema beside the data file. The part of FileName before the first semicolon names
// the data file, and its last extension is replaced: "data/CUST.DAT;idx/CUST" leads to CUST.SCH in
// the folder data, with the case of the file name ignored. A relative name is resolved against the
// current directory.
void TBTFVSet::readSchemaFile()
{
    const QString dataPart = FileName.section(QLatin1Char(';'), 0, 0);
    const QFileInfo info(QDir::current().absoluteFilePath(dataPart));
    QString base = info.fileName();
    const int dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    const QString path = q7::findFileNoCase(info.absolutePath(), base + QStringLiteral(".SCH"));
    const auto ini = path.isEmpty() ? std::nullopt : q7::IniFile::load(path);
    if (!ini)
        throw EBTreeError(QStringLiteral("OnGetSchema not assigned and no schema file for %1").arg(FileName));
    // Sections are numbered from 1, so a count of 3 reads Field1 to Field3 in that order, which is
    // also their order in the record. A missing count gives 0 and therefore no fields from the
    // file.
    const int count = ini->intValue(QStringLiteral("General"), QStringLiteral("Fields"), 0);
    for (int i = 1; i <= count; ++i) {
        const QString section = QStringLiteral("Field") + QString::number(i);
        const QString name = ini->value(section, QStringLiteral("Name"));
        // A missing type reads as String. The name is put in upper case because fieldTypeOfName
        // expects it that way.
        const QString type = ini->value(section, QStringLiteral("Type"), QStringLiteral("String")).toUpper();
        if (name.trimmed().isEmpty() || type.trimmed().isEmpty())
            throw EBTreeError(QStringLiteral("Incorect field no %1 description in schema file for %2").arg(i).arg(FileName));
        uint16_t size = 0;
        const uint8_t code = fieldTypeOfName(type, size);
        if (code == 0)
            throw EBTreeError(QStringLiteral("Invalid field type '%1'").arg(type));
        AddField(name, code, size);
    }
}

// ---------------------------------------------------------------- open and close

void TBTFVSet::Open()
{
    if (Active())
        return;
    internalOpen();
    // The state has to change before First(), which refuses to run on a closed dataset. AfterOpen
    // fires last, so its handler already finds the first record loaded.
    m_state = State::Browse;
    First();
    fire(AfterOpen);
}

void TBTFVSet::internalOpen()
{
    startEngine();
    m_eng.OpenFileblock(m_fb, FileName, m_readOnly, m_allReadOnly, m_saveMode, m_net, Extensions);
    checkStatus();
    // The length stored in the file replaces whatever the caller had set, and a later Rebuild
    // works with this value.
    RecordLength = uint16_t(m_eng.RecordLength(m_fb));
    m_curRef = -1;
    m_curBof = true;
    m_curEof = false;
    try {
        // Fields begin after the first four bytes of the record, which storedBytes() writes as
        // zeros. Starting again from 4 also keeps a second opening from adding the same fields
        // behind the old ones.
        m_recordSize = 4;
        m_fields.clear();
        DoGetSchema();
    } catch (...) {
        // A dataset without a schema is of no use, so the file is closed again. The status is
        // reset so that the result of this close is not taken for the error of a later call; the
        // exception from the schema goes on to the caller.
        m_eng.CloseFileblock(m_fb);
        m_eng.ResetIsamStatus();
        m_fb = Fileblock::None;
        throw;
    }
    m_active = {};
    m_hasActive = false;
    m_cursorOnActive = false;
}

void TBTFVSet::Close()
{
    if (!Active())
        return;
    // Closing cancels a pending edit and does not post it. A caller who wants to keep the changes
    // has to call Post() before.
    if (m_state == State::Edit || m_state == State::Insert)
        Cancel();
    fire(BeforeClose);
    internalClose();
    m_state = State::Inactive;
    fire(AfterClose);
}

void TBTFVSet::internalClose()
{
    m_eng.CloseFileblock(m_fb);
    m_fb = Fileblock::None;
    m_curRef = -1;
    m_hasActive = false;
    m_cursorOnActive = false;
    m_active = {};
    m_edit = {};
    m_bof = true;
    m_eof = false;
    checkStatus();
}

void TBTFVSet::CreateTable()
{
    startEngine();
    if (RecordLength == 0)
        throw EBTreeError(QStringLiteral("Record length is not set"));
    if (m_variableRec && SectionLength == 0)
        throw EBTreeError(QStringLiteral("Section length is not set"));
    if (Active())
        throw EBTreeError(QStringLiteral("You cannot create the database when it is open"));
    IsamIndDescr iid{};
    DoGetIID(iid);
    // A file with variable records is created with SectionLength as its unit; RecordLength must
    // still be set, as the test above demands it in both modes.
    m_eng.CreateFileblock(FileName, m_variableRec ? SectionLength : RecordLength, uint16_t(IndexCount), iid, Extensions);
    checkStatus();
}

// Rebuilds the file and its indexes while the dataset is closed. Close() drops a pending edit. The
// file is opened again afterwards if it was open before and the rebuild succeeded; after a failure
// the dataset stays closed.
RebuildOutcome TBTFVSet::Rebuild()
{
    startEngine();
    if (RecordLength == 0)
        throw EBTreeError(QStringLiteral("Record length is not set"));
    if (m_variableRec && SectionLength == 0)
        throw EBTreeError(QStringLiteral("Section length is not set"));
    const bool wasActive = Active();
    Close();
    // The keys are built from the schema's buffers.
    m_recordSize = 4;
    m_fields.clear();
    DoGetSchema();

    std::vector<uint8_t> buf;
    auto bufferFor = [&](const uint8_t* rec, uint16_t len) {
        // Handlers read fields at schema offsets, so the copy is at least m_recordSize and
        // RecordLength bytes long, with zeros behind the record. A stored record of 40 bytes with
        // both sizes at 120 gives 120 bytes, the last 80 of them zero. The buffer is reused, so a
        // handler must not keep the pointer after it returns.
        buf.assign(std::max<size_t>({size_t(len), size_t(m_recordSize), size_t(RecordLength)}), 0);
        std::memcpy(buf.data(), rec, len);
        return buf.data();
    };
    isam::RebuildCallbacks cb;
    // An exception from the key handler becomes a false result, so it does not travel through the
    // engine in the middle of a rebuild.
    cb.key = [&](const uint8_t* rec, uint16_t len, int keyNr, IsamKeyStr& key) {
        try {
            DoGenerateKey(bufferFor(rec, len), uint16_t(keyNr), key);
            return true;
        } catch (...) {
            return false;
        }
    };
    cb.status = [&](int keyNr, int32_t read, int32_t written, const uint8_t* rec, uint16_t len) {
        // A status handler stops the rebuild by throwing.
        try {
            DoRebuildStatus(keyNr, read, written, bufferFor(rec, len), len);
            return true;
        } catch (...) {
            return false;
        }
    };
    IsamIndDescr iid{};
    DoGetIID(iid);
    isam::RebuildReport report;
    if (m_variableRec)
        m_eng.RebuildVarFileblock(FileName, SectionLength, uint16_t(IndexCount), iid, cb, &report, Extensions);
    else
        m_eng.RebuildFileblock(FileName, RecordLength, uint16_t(IndexCount), iid, cb, &report, Extensions);
    // The result is saved before Open(), whose engine calls set the status anew.
    const bool ok = m_eng.IsamStatusOK();
    const int32_t err = m_eng.IsamErrorNo();
    if (wasActive && ok)
        Open();
    if (!ok)
        raise(err);
    return {report.removedRecords, report.reportFile};
}

// ---------------------------------------------------------------- reading records

bool TBTFVSet::readStored(int32_t ref, QByteArray& out)
{
    // The buffer holds RecordSize bytes: a longer stored record is cut, a shorter one zero-filled.
    if (m_variableRec) {
        // The length of a variable record is known only after the read, so the buffer is made
        // large enough for the longest one. On failure the method returns false and leaves the
        // engine status for the caller's checkStatus().
        m_readBuf.resize(MaxVarRecLen);
        uint16_t len = 0;
        m_eng.ReadVarRec(m_fb, ref, m_readBuf.data(), len);
        if (!m_eng.IsamStatusOK())
            return false;
        // internalPost() needs the uncut record: it takes this many bytes from m_readBuf right
        // after the read, since `out` stops at m_recordSize.
        m_lastVarLen = len;
        out = QByteArray(m_recordSize, '\0');
        std::memcpy(out.data(), m_readBuf.data(), std::min<size_t>(len, size_t(m_recordSize)));
        return true;
    }
    const int32_t recLen = m_eng.RecordLength(m_fb);
    m_readBuf.resize(size_t(std::max<int32_t>(recLen, 1)));
    m_eng.ReadRecord(m_fb, ref, m_readBuf.data());
    if (!m_eng.IsamStatusOK())
        return false;
    out = QByteArray(m_recordSize, '\0');
    std::memcpy(out.data(), m_readBuf.data(), std::min<size_t>(size_t(recLen), size_t(m_recordSize)));
    return true;
}

// Builds the key from record bytes through the handler, so it can throw. The change methods call
// it inside a try block wherever an undo may be due.
IsamKeyStr TBTFVSet::keyOf(const QByteArray& data, int keyNr)
{
    IsamKeyStr key;
    DoGenerateKey(reinterpret_cast<const uint8_t*>(data.constData()), uint16_t(keyNr), key);
    return key;
}

// While the functions run, m_calculating makes visible() return this record, so FieldValue()
// inside a function reads the record being built and not the active one. Results are stored one by
// one: with three calculated fields, the second can read the first, while the third is still null.
// The Reset object clears the pointer even if a function throws.
void TBTFVSet::calcFields(Record& rec) const
{
    rec.calc.assign(m_calcFields.size(), QVariant());
    if (m_calcFields.empty())
        return;
    struct Reset {
        const TBTFVSet* s;
        ~Reset() { s->m_calculating = nullptr; }
    } reset{this};
    m_calculating = &rec;
    for (size_t i = 0; i < m_calcFields.size(); ++i)
        rec.calc[i] = m_calcFields[i].calc ? m_calcFields[i].calc(*this) : QVariant();
}

// Places the cursor before the first entry of the range, so that the following Move::Next delivers
// that entry. With a LowKey the engine looks for the nearest entry below it; without one, a reset
// key path makes the next step start at the beginning of the index.
void TBTFVSet::internalFirst()
{
    if (!m_lowKey.isEmpty()) {
        int32_t ref = 0;
        IsamKeyStr key = m_lowKey;
        m_eng.FindKeyWithRef(m_fb, m_curIndex, ref, -1, key);
        if (m_eng.IsamStatusOK() && key == m_lowKey) {
            // An entry equal to LowKey (a unique index) belongs to the range: stand before it.
            m_eng.PrevKeyOf(m_fb, m_curIndex, ref, key);
            if (!m_eng.IsamStatusOK())
                m_eng.ResetKeyPath(m_fb, m_curIndex);
        } else if (!m_eng.IsamStatusOK()) {
            // Nothing below LowKey: the range begins with the first entry.
            if (m_eng.IsamErrorNo() != ErrNoSmaller)
                checkStatus();
            m_eng.ResetKeyPath(m_fb, m_curIndex);
        }
    } else {
        m_eng.ResetKeyPath(m_fb, m_curIndex);
    }
    checkStatus();
    m_eng.ResetIsamStatus();
    // A negative m_curRef is a position and not a record: -1 stands before the first entry and -2
    // after the last. getRecord() tests these values before it moves.
    m_curRef = -1;
    m_curBof = true;
    m_curEof = false;
    m_walked = 0;
}

// The counterpart of internalFirst(): it stands behind the range, so that Move::Prior delivers the
// last entry. Since m_highKey is padded, the nearest entry above it is the first one outside the
// range. If there is none, the reset key path makes the step back start at the end of the index.
void TBTFVSet::internalLast()
{
    if (!m_highKey.isEmpty()) {
        int32_t ref = 0;
        IsamKeyStr key = m_highKey;
        m_eng.FindKeyWithRef(m_fb, m_curIndex, ref, +1, key);
        if (!m_eng.IsamStatusOK()) {
            if (m_eng.IsamErrorNo() != ErrNoLarger)
                checkStatus();
            m_eng.ResetKeyPath(m_fb, m_curIndex);
        }
    } else {
        m_eng.ResetKeyPath(m_fb, m_curIndex);
    }
    checkStatus();
    m_eng.ResetIsamStatus();
    m_curRef = -2;
    m_curEof = true;
    m_curBof = false;
    m_walked = 0;
}

// Moves the cursor by one entry and loads the record found there, or reloads the present one for
// Move::Current. False means that there is no record in that direction; a damaged index or a
// failed read throws.
bool TBTFVSet::getRecord(Record& rec, Move mode)
{
    if (mode == Move::Current) {
        if (m_curRef < 0)
            return false;
    } else if (mode == Move::Next) {
        if (m_curEof || m_curRef == -2)
            return false;
        // The engine changes its arguments, so the step is made on copies. The cursor takes them
        // over once the entry is known to lie inside the range.
        int32_t ref = m_curRef;
        IsamKeyStr key = m_curKey;
        m_eng.NextKeyOf(m_fb, m_curIndex, ref, key);
        const bool ok = m_eng.IsamStatusOK();
        // Saved here because ResetKeyPath below is another engine call, and the reason for the end
        // of the walk is still needed after it.
        const int32_t err = m_eng.IsamErrorNo();
        if (!ok || (!m_highKey.isEmpty() && key > m_highKey)) {
            m_curEof = true;
            m_curRef = -2;
            m_eng.ResetKeyPath(m_fb, m_curIndex);
            // Running off the end is the end; anything else is a damaged index.
            if (!ok && err != ErrNoLarger)
                raise(err);
            m_eng.ResetIsamStatus();
            return false;
        }
        m_curRef = ref;
        m_curKey = key;
        m_curBof = m_curEof = false;
    } else {
        if (m_curBof || m_curRef == -1)
            return false;
        int32_t ref = m_curRef;
        IsamKeyStr key = m_curKey;
        m_eng.PrevKeyOf(m_fb, m_curIndex, ref, key);
        const bool ok = m_eng.IsamStatusOK();
        const int32_t err = m_eng.IsamErrorNo();
        // Leaving the range downwards is treated like the start of the index. With a LowKey of
        // "B", stepping back from "BA" to "AZ" returns false and puts the cursor at -1.
        if (!ok || (!m_lowKey.isEmpty() && key < m_lowKey)) {
            m_curBof = true;
            m_curRef = -1;
            m_eng.ResetKeyPath(m_fb, m_curIndex);
            if (!ok && err != ErrNoSmaller)
                raise(err);
            m_eng.ResetIsamStatus();
            return false;
        }
        m_curRef = ref;
        m_curKey = key;
        m_curBof = m_curEof = false;
    }
    if (!readStored(m_curRef, rec.data))
        checkStatus();
    rec.bookmark = m_curRef;
    calcFields(rec);
    return true;
}

// Puts the engine's key path on the entry of (ref, key) in CurIndex, also inside a group of
// equal keys.
void TBTFVSet::positionOn(int32_t ref, const IsamKeyStr& key)
{
    int32_t found = ref;
    IsamKeyStr k = key;
    m_eng.FindKeyWithRef(m_fb, m_curIndex, found, 0, k);
    checkStatus();
    // The entry found must belong to the requested record. Otherwise a later step would go on from
    // the neighbours of a different one.
    if (found != ref)
        raise(ErrNoKeyRef);
    m_curRef = ref;
    m_curKey = k;
    m_curBof = m_curEof = false;
}

// Brings the cursor back to the record on display after it has moved away, as happens when a step
// runs off the end. If Next() fails on the tenth and last record, that record stays visible;
// Prior() then returns to the tenth entry first and steps to the ninth. The key is built from the
// stored bytes read anew, so that it matches the file as it is now.
void TBTFVSet::setToActive()
{
    if (!m_hasActive || m_cursorOnActive)
        return;
    QByteArray data;
    if (!readStored(m_active.bookmark, data))
        checkStatus();
    positionOn(m_active.bookmark, keyOf(data, m_curIndex));
    m_cursorOnActive = true;
    m_walked = 0;
}

// The record is completed in a local variable and moved over at the end, so a failed read or a
// throwing calculation leaves the active record as it was.
void TBTFVSet::refreshAt(int32_t ref)
{
    Record rec;
    if (!readStored(ref, rec.data))
        checkStatus();
    rec.bookmark = ref;
    calcFields(rec);
    m_active = std::move(rec);
    m_hasActive = true;
}

// Called before navigation and before a new edit. A pending edit is posted here, so moving away
// from a record saves it; if Post() throws, the move does not take place.
void TBTFVSet::checkBrowseMode()
{
    if (!Active())
        throw EBTreeError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    if (m_state == State::Edit || m_state == State::Insert)
        Post();
}

void TBTFVSet::countStep()
{
    // A walk can only visit as many records as the index counts; more means the pages of
    // the index form a loop.
    if (++m_walked > int64_t(m_eng.KeyEntryCount(m_fb, m_curIndex))) {
        m_hasActive = false;
        m_cursorOnActive = false;
        m_bof = m_eof = true;
        raise(ErrFileDefect);
    }
}

// ---------------------------------------------------------------- navigation

void TBTFVSet::First()
{
    moveToEnd(false);
}

void TBTFVSet::Last()
{
    moveToEnd(true);
}

// First or last record; the walk starts there, so both ends flag at once when none is found.
void TBTFVSet::moveToEnd(bool last)
{
    checkBrowseMode();
    fire(BeforeScroll);
    if (last)
        internalLast();
    else
        internalFirst();
    Record rec;
    if (getRecord(rec, last ? Move::Prior : Move::Next)) {
        countStep();
        m_active = std::move(rec);
        m_hasActive = true;
        m_cursorOnActive = true;
        // One flag is set even if the range holds a single record. After First() on such a range
        // m_bof is true and m_eof still false; m_eof follows when Next() finds nothing more.
        m_bof = !last;
        m_eof = last;
    } else {
        m_hasActive = false;
        m_cursorOnActive = false;
        m_bof = m_eof = true;
    }
    fire(AfterScroll);
}

void TBTFVSet::Next()
{
    checkBrowseMode();
    if (!m_hasActive || m_eof)
        return;
    fire(BeforeScroll);
    setToActive();
    Record rec;
    if (getRecord(rec, Move::Next)) {
        countStep();
        m_active = std::move(rec);
        m_bof = false;
    } else {
        // The active record is kept, so the last record remains visible at the end. The cursor has
        // left it, and m_cursorOnActive makes the next step find the way back.
        m_eof = true;
        m_cursorOnActive = false;
    }
    fire(AfterScroll);
}

void TBTFVSet::Prior()
{
    checkBrowseMode();
    if (!m_hasActive || m_bof)
        return;
    fire(BeforeScroll);
    setToActive();
    Record rec;
    if (getRecord(rec, Move::Prior)) {
        countStep();
        m_active = std::move(rec);
        m_eof = false;
    } else {
        m_bof = true;
        m_cursorOnActive = false;
    }
    fire(AfterScroll);
}

int TBTFVSet::RecordCount()
{
    if (!Active())
        return 0;
    // Counts the entries of the current index over its whole length: a range does not reduce the
    // number, and records without an entry in this index are not included.
    const int32_t n = m_eng.KeyEntryCount(m_fb, m_curIndex);
    checkStatus();
    return n;
}

int TBTFVSet::RecNo()
{
    if (!Active())
        return 0;
    const int count = RecordCount();
    if (m_hasActive && m_state == State::Browse)
        setToActive();
    if (m_curRef == -1 && count > 0)
        return 1;
    // Positions are asked for on a scale of at most 65535 and spread back over the count.
    const uint16_t scale = uint16_t(std::min(count, 65535));
    uint16_t rel = 0;
    m_eng.ApproxKeyPosition(m_fb, m_curIndex, rel, m_curRef, m_curKey, scale);
    if (!m_eng.IsamStatusOK()) {
        m_eng.ResetIsamStatus();
        return 0;
    }
    // With 200000 entries a relative position of 32768 gives 32768 * 200000 / 65535 = 100001. The
    // product, 6553600000, does not fit in 32 bits, hence the 64-bit step. A position on this
    // scale is therefore approximate for large files.
    if (count > 65535)
        return int(int64_t(rel) * count / 65535);
    return rel;
}

void TBTFVSet::SetRecNo(int n)
{
    checkBrowseMode();
    const int count = RecordCount();
    if (n < 0 || n > count)
        return;
    const uint16_t scale = uint16_t(std::min(count, 65535));
    // The inverse of the scaling in RecNo(), also rounded down. With 200000 entries, n = 100001
    // becomes 32767, which RecNo()'s formula turns into 99998, so a large file is entered near n
    // and not exactly there. Up to 65535 entries n is passed unchanged.
    const uint16_t rel = count > 65535 ? uint16_t(int64_t(n) * 65535 / count) : uint16_t(n);
    int32_t ref = 0;
    IsamKeyStr key;
    m_eng.KeyAtApproxPosition(m_fb, m_curIndex, rel, scale, ref, key);
    checkStatus();
    fire(BeforeScroll);
    m_curRef = ref;
    m_curKey = key;
    m_curBof = m_curEof = false;
    refreshAt(ref);
    // Makes the next step look up the entry by its key and reference before moving on.
    m_cursorOnActive = false;
    m_bof = m_eof = false;
    fire(AfterScroll);
}

void TBTFVSet::SetRange(const IsamKeyStr& lowKey, const IsamKeyStr& highKey)
{
    // The lower key needs no padding, since a key that begins with it already compares as equal or
    // greater. With "A" and "B" as limits, "BZ" is still inside. An empty key leaves that side
    // open, and on an open dataset the cursor goes to the first record of the new range.
    m_lowKey = lowKey.left(KeyMax);
    m_highKey = padHigh(highKey);
    if (Active())
        First();
}

void TBTFVSet::SetCurIndex(int value)
{
    if (value == m_curIndex || value > IndexCount || value < 1)
        return;
    // A pending edit is posted while the old index is still current, because the posting ends by
    // placing the cursor in m_curIndex.
    if (Active())
        checkBrowseMode();
    // The range consists of keys of the old index and has no meaning in the new one.
    m_lowKey.clear();
    m_highKey.clear();
    m_curBof = m_curEof = false;
    m_curIndex = value;
    if (!Active())
        return;
    if (!m_hasActive) {
        First();
        return;
    }
    const int32_t ref = m_active.bookmark;
    // The record on display is kept across the switch: its key in the new index is built and its
    // own entry looked up, so that Next() and Prior() go on from it in the new order.
    IsamKeyStr key = keyOf(m_active.data, m_curIndex);
    int32_t found = ref;
    IsamKeyStr k = key;
    m_eng.FindKeyWithRef(m_fb, m_curIndex, found, 0, k);
    if (!m_eng.IsamStatusOK() || found != ref) {
        // The record has no entry in this index (an empty key): stand on the next one.
        found = 0;
        k = key;
        // The search starts from the record's key in the new index. If no entry lies at or above
        // it, the dataset goes to the first record instead.
        m_eng.FindKeyAtLeast(m_fb, m_curIndex, found, k);
        if (!m_eng.IsamStatusOK()) {
            m_eng.ResetIsamStatus();
            First();
            return;
        }
    }
    m_curRef = found;
    m_curKey = k;
    refreshAt(found);
    m_cursorOnActive = true;
    m_walked = 0;
    m_bof = m_eof = false;
}

// Searches the current index by key; the field name is not used, so the value must have the form
// that the key handler produces. A QByteArray is taken as finished key bytes, other values are
// converted to text in code page 1250. With partialKey the first entry at or above the key is
// taken.
bool TBTFVSet::Locate(const QString&, const QVariant& keyValue, bool caseInsensitive, bool partialKey)
{
    checkBrowseMode();
    IsamKeyStr key;
    if (keyValue.typeId() == QMetaType::QByteArray) {
        key = keyValue.toByteArray();
        if (caseInsensitive)
            key = key.toUpper();
    } else {
        QString text = keyValue.toString();
        // Upper case is applied before the conversion because QString also handles national
        // letters, while QByteArray::toUpper() changes ASCII letters only.
        if (caseInsensitive)
            text = text.toUpper();
        key = q7::toCp1250(text);
    }
    key = key.left(KeyMax);
    int32_t ref = 0;
    if (partialKey)
        m_eng.FindKeyAtLeast(m_fb, m_curIndex, ref, key);
    else
        m_eng.FindExactKey(m_fb, m_curIndex, ref, key);
    const bool found = m_eng.IsamStatusOK();
    const int32_t err = m_eng.IsamErrorNo();
    // The status is cleared for both outcomes, so that an unsuccessful search does not look like
    // an error to the next check.
    m_eng.ResetIsamStatus();
    if (!found) {
        // Not found is an answer; a damaged index is not.
        if (err != ErrNoMatch && err != ErrNoKeyAtLeast)
            raise(err);
        return false;
    }
    fire(BeforeScroll);
    m_curRef = ref;
    m_curKey = key;
    m_curBof = m_curEof = false;
    refreshAt(ref);
    m_cursorOnActive = true;
    m_walked = 0;
    m_bof = m_eof = false;
    fire(AfterScroll);
    return true;
}

// The bookmark is the record's reference and holds no key, so it can be used after a change of
// index. 0 means that there is no active record.
TBTFVSet::Bookmark TBTFVSet::GetBookmark() const
{
    return m_hasActive ? m_active.bookmark : 0;
}

void TBTFVSet::GotoBookmark(Bookmark b)
{
    checkBrowseMode();
    fire(BeforeScroll);
    QByteArray data;
    if (!readStored(b, data))
        checkStatus();
    // The key is built for the index that is current now. A record without an entry there cannot
    // be reached this way, and positionOn() throws.
    positionOn(b, keyOf(data, m_curIndex));
    refreshAt(b);
    m_cursorOnActive = true;
    m_walked = 0;
    m_bof = m_eof = false;
    fire(AfterScroll);
}

// ---------------------------------------------------------------- field values

const TBTFVSet::Record* TBTFVSet::visible() const
{
    // The order matters: a running calculation sees its own record, even during an edit; next
    // comes the edit buffer, and last the active record. Null means that there is nothing to show.
    if (m_calculating)
        return m_calculating;
    if (m_state == State::Edit || m_state == State::Insert)
        return &m_edit;
    return m_hasActive ? &m_active : nullptr;
}

// Gives one numbering to both kinds of fields, the stored ones first. With five stored fields the
// second calculated one has index 6. If a name occurs in both lists, the stored field is found.
// Case is ignored.
int TBTFVSet::fieldIndex(const QString& name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i) {
        if (m_fields[i].Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    for (size_t i = 0; i < m_calcFields.size(); ++i) {
        if (m_calcFields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(m_fields.size() + i);
    }
    throw EBTreeError(QStringLiteral("Field '%1' not found").arg(name));
}

QVariant TBTFVSet::FieldValue(const QString& name) const
{
    return FieldValue(fieldIndex(name));
}

QVariant TBTFVSet::FieldValue(int index) const
{
    const Record* rec = visible();
    if (!rec || index < 0)
        return {};
    if (size_t(index) < m_fields.size()) {
        const TBTFField& f = m_fields[size_t(index)];
        // For STRING and BLOB, Size holds n and not the bytes taken, so the extent is worked out
        // again. A buffer too short for the field gives a null value and is not read past its end.
        if (rec->data.size() < int(f.Offset) + int(fieldBytes(f.FieldType, f.Size)))
            return {};
        return readField(f, reinterpret_cast<const uint8_t*>(rec->data.constData()));
    }
    const size_t c = size_t(index) - m_fields.size();
    return c < rec->calc.size() ? rec->calc[c] : QVariant();
}

// Changes the edit buffer; the file stays untouched until Post(). Calculated fields have no place
// in the record and are refused.
void TBTFVSet::SetFieldValue(const QString& name, const QVariant& value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        throw EBTreeError(QStringLiteral("Dataset not in edit or insert mode"));
    const int i = fieldIndex(name);
    if (size_t(i) >= m_fields.size())
        throw EBTreeError(QStringLiteral("Field '%1' cannot be modified").arg(name));
    writeField(m_fields[size_t(i)], reinterpret_cast<uint8_t*>(m_edit.data.data()), value);
    if (AutoCalcFields)
        calcFields(m_edit);
}

QByteArray TBTFVSet::ActiveRecord() const
{
    const Record* rec = visible();
    return rec ? rec->data : QByteArray();
}

bool TBTFVSet::GetCurrentRecord(QByteArray& buffer)
{
    // Reads the record from the file, so during an edit the caller gets the stored bytes and not
    // the changes in m_edit; ActiveRecord() gives those.
    if (!Active() || !m_hasActive)
        return false;
    if (m_state == State::Browse)
        setToActive();
    const bool ok = readStored(m_active.bookmark, buffer);
    checkStatus();
    return ok;
}

// ---------------------------------------------------------------- changes

void TBTFVSet::Insert()
{
    checkBrowseMode();
    if (m_readOnly || m_allReadOnly)
        throw EBTreeError(QStringLiteral("Cannot modify a read-only dataset"));
    fire(BeforeInsert);
    m_edit = {};
    m_edit.data = QByteArray(m_recordSize, '\0');
    // The state is set before OnNewRecord so that its handler can fill in default values with
    // SetFieldValue(). The calculated fields are computed after it and include those defaults.
    m_state = State::Insert;
    fire(OnNewRecord);
    calcFields(m_edit);
    fire(AfterInsert);
}

void TBTFVSet::Append()
{
    // The index decides where a new record appears, so appending and inserting are the same.
    Insert();
}

void TBTFVSet::Edit()
{
    checkBrowseMode();
    if (m_readOnly || m_allReadOnly)
        throw EBTreeError(QStringLiteral("Cannot modify a read-only dataset"));
    // With no record to edit, the call turns into an insert and fires the insert events instead.
    if (!m_hasActive) {
        Insert();
        return;
    }
    fire(BeforeEdit);
    // The edit works on a copy. m_active keeps the unchanged record for Cancel() and supplies the
    // reference that internalPost() writes to.
    m_edit = m_active;
    m_state = State::Edit;
    fire(AfterEdit);
}

void TBTFVSet::Cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    fire(BeforeCancel);
    m_edit = {};
    m_state = State::Browse;
    fire(AfterCancel);
}

// BeforePost fires while the dataset is still in its edit state, so a handler can adjust fields or
// stop the posting by throwing. If writing throws, m_edit and the state are kept, and the caller
// can correct the values and post again or cancel.
void TBTFVSet::Post()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    fire(BeforePost);
    if (m_state == State::Insert)
        internalAdd(m_edit.data);
    else
        internalPost(m_edit.data);
    m_edit = {};
    m_state = State::Browse;
    fire(AfterPost);
}

void TBTFVSet::Delete()
{
    // A record being inserted is not in the file yet, so deleting it means cancelling. In the Edit
    // state, checkBrowseMode() below posts the changes before the record is deleted.
    if (m_state == State::Insert) {
        Cancel();
        return;
    }
    checkBrowseMode();
    if (!m_hasActive)
        throw EBTreeError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    fire(BeforeDelete);
    fire(BeforeScroll);
    internalDelete();
    fire(AfterDelete);
    fire(AfterScroll);
}

// The bytes that go to the file for record data `data`: a fixed record takes RecLen bytes
// (beyond RecordSize the stored ones are kept), a variable one the length OnRecLen gives.
QByteArray TBTFVSet::storedBytes(const QByteArray& data, const QByteArray* stored, uint16_t& len)
{
    if (m_variableRec) {
        // The returned buffer may be longer than `len`, which is the part that gets written. With
        // 100 bytes of data, 140 stored bytes and a length of 120, the buffer has 140 bytes, and
        // bytes 100 to 119 of the written record come from the stored one.
        len = DoRecLen(reinterpret_cast<const uint8_t*>(data.constData()));
        QByteArray out = stored ? *stored : QByteArray();
        out.resize(std::max<qsizetype>({qsizetype(len), data.size(), out.size()}), '\0');
        std::memcpy(out.data(), data.constData(), size_t(data.size()));
        std::memset(out.data(), 0, 4);
        return out;
    }
    const int32_t recLen = m_eng.RecordLength(m_fb);
    // Starting from the stored bytes keeps what lies beyond the schema. With a record length of
    // 200 and a record size of 120, an edit preserves bytes 120 to 199, while a new record has
    // zeros there.
    QByteArray out = stored && stored->size() >= recLen ? stored->left(recLen) : QByteArray(recLen, '\0');
    std::memcpy(out.data(), data.constData(), std::min<size_t>(size_t(recLen), size_t(data.size())));
    std::memset(out.data(), 0, 4);
    len = uint16_t(recLen);
    return out;
}

// Does not check the result; the callers read the status, since one of them is itself an undo.
void TBTFVSet::deleteStored(int32_t ref)
{
    if (m_variableRec)
        m_eng.DeleteVarRecord(m_fb, ref);
    else
        m_eng.DeleteRecord(m_fb, ref);
}

// The record is added first, because the index entries need the reference the engine assigns to
// it. The entries follow, index by index, and the lock is held until they are complete.
void TBTFVSet::internalAdd(const QByteArray& data)
{
    LockGuard lock(m_eng, m_fb);
    checkStatus();
    uint16_t len = 0;
    const QByteArray bytes = storedBytes(data, nullptr, len);
    int32_t ref = 0;
    if (m_variableRec)
        m_eng.AddVarRecord(m_fb, ref, bytes.constData(), len);
    else
        m_eng.AddRecord(m_fb, ref, bytes.constData());
    checkStatus();

    // Undoes the entries of indexes 1..done and the record; false when that failed too.
    auto undo = [&](int done) {
        bool ok = true;
        for (int j = 1; j <= done; ++j) {
            IsamKeyStr key;
            try {
                key = keyOf(data, j);
            } catch (...) {
                ok = false;
                continue;
            }
            m_eng.RemoveKey(m_fb, j, ref, key);
            // An entry that was not there to delete does not count as a failed undo. This happens
            // when a key was empty and no entry was made for it.
            if (!m_eng.IsamStatusOK() && m_eng.IsamErrorNo() != ErrKeyToDelete)
                ok = false;
        }
        deleteStored(ref);
        return ok && m_eng.IsamStatusOK();
    };

    // If index 3 fails, undo(2) removes the entries of indexes 1 and 2 and then the record. The
    // caller sees the original error, or ErrUndoFailed if the file could not be restored.
    for (int k = 1; k <= IndexCount; ++k) {
        IsamKeyStr key;
        try {
            key = keyOf(data, k);
        } catch (...) {
            if (!undo(k - 1))
                raise(ErrUndoFailed);
            throw;
        }
        if (AddNullKey || !key.isEmpty()) {
            m_eng.InsertKey(m_fb, k, ref, key);
            if (!m_eng.IsamStatusOK()) {
                const int32_t err = m_eng.IsamErrorNo();
                raise(undo(k - 1) ? err : ErrUndoFailed);
            }
        }
    }
    // Unlocking here and not in the destructor lets a failed unlock be reported.
    lock.release();
    checkStatus();

    Record rec;
    // The active record is taken from the bytes written, so it shows the record as stored; the
    // resize fills up with zeros where the file's record is shorter than the schema's.
    rec.data = bytes.left(m_recordSize);
    rec.data.resize(m_recordSize, '\0');
    rec.bookmark = ref;
    calcFields(rec);
    m_active = std::move(rec);
    m_hasActive = true;
    positionOn(ref, keyOf(m_active.data, m_curIndex));
    m_cursorOnActive = true;
    m_walked = 0;
    m_bof = m_eof = false;
}

void TBTFVSet::internalPost(const QByteArray& data)
{
    const int32_t ref = m_active.bookmark;
    LockGuard lock(m_eng, m_fb);
    checkStatus();
    // The old record is read again under the lock. Its keys have to match the entries in the file
    // now, which may have changed since the edit began.
    QByteArray old;
    if (!readStored(ref, old))
        checkStatus();
    // Copied at once, because m_readBuf is overwritten by the next read. storedBytes() uses it to
    // keep the bytes beyond the record size.
    QByteArray storedFull;
    if (m_variableRec)
        storedFull = QByteArray(reinterpret_cast<const char*>(m_readBuf.data()), m_lastVarLen);
    else
        storedFull = QByteArray(reinterpret_cast<const char*>(m_readBuf.data()), m_eng.RecordLength(m_fb));

    // What was done per index: 1 the old entry removed, 2 the new one inserted as well.
    std::vector<int> stage(size_t(IndexCount) + 1, 0);
    std::vector<IsamKeyStr> oldKeys(size_t(IndexCount) + 1), newKeys(size_t(IndexCount) + 1);
    auto undo = [&]() {
        bool ok = true;
        // Restores each index according to its stage. If index 1 reached stage 2 and the insert
        // into index 2 failed at stage 1, the new entry of index 1 is removed and the old entries
        // of both are put back. Indexes at stage 0 are left alone.
        for (int j = 1; j <= IndexCount; ++j) {
            if (stage[size_t(j)] == 2) {
                m_eng.RemoveKey(m_fb, j, ref, newKeys[size_t(j)]);
                if (!m_eng.IsamStatusOK() && m_eng.IsamErrorNo() != ErrKeyToDelete)
                    ok = false;
            }
            if (stage[size_t(j)] >= 1 && (AddNullKey || !oldKeys[size_t(j)].isEmpty())) {
                m_eng.InsertKey(m_fb, j, ref, oldKeys[size_t(j)]);
                if (!m_eng.IsamStatusOK())
                    ok = false;
            }
        }
        return ok;
    };

    for (int k = 1; k <= IndexCount; ++k) {
        try {
            oldKeys[size_t(k)] = keyOf(old, k);
            newKeys[size_t(k)] = keyOf(data, k);
        } catch (...) {
            if (!undo())
                raise(ErrUndoFailed);
            throw;
        }
        // An unchanged key needs no work, because the record keeps its reference; the stage stays
        // 0.
        if (oldKeys[size_t(k)] == newKeys[size_t(k)])
            continue;
        m_eng.RemoveKey(m_fb, k, ref, oldKeys[size_t(k)]);
        if (!m_eng.IsamStatusOK() && m_eng.IsamErrorNo() != ErrKeyToDelete) {
            const int32_t err = m_eng.IsamErrorNo();
            raise(undo() ? err : ErrUndoFailed);
        }
        // Set as soon as the old entry is gone, so that a failure of the insert below already puts
        // it back.
        stage[size_t(k)] = 1;
        if (AddNullKey || !newKeys[size_t(k)].isEmpty()) {
            m_eng.InsertKey(m_fb, k, ref, newKeys[size_t(k)]);
            if (!m_eng.IsamStatusOK()) {
                const int32_t err = m_eng.IsamErrorNo();
                raise(undo() ? err : ErrUndoFailed);
            }
            stage[size_t(k)] = 2;
        }
    }

    uint16_t len = 0;
    QByteArray bytes;
    try {
        bytes = storedBytes(data, &storedFull, len);
    } catch (...) {
        if (!undo())
            raise(ErrUndoFailed);
        throw;
    }
    // The record is written after the indexes, so an undo has to restore index entries but no
    // record contents.
    if (m_variableRec)
        m_eng.WriteVarRecord(m_fb, ref, bytes.constData(), len);
    else
        m_eng.WriteRecord(m_fb, ref, bytes.constData());
    if (!m_eng.IsamStatusOK()) {
        const int32_t err = m_eng.IsamErrorNo();
        raise(undo() ? err : ErrUndoFailed);
    }
    lock.release();
    checkStatus();

    Record rec;
    rec.data = bytes.left(m_recordSize);
    rec.data.resize(m_recordSize, '\0');
    rec.bookmark = ref;
    calcFields(rec);
    m_active = std::move(rec);
    m_hasActive = true;
    // The vectors have IndexCount + 1 slots, and slot 0 is unused. With two indexes the slots end
    // at 2, so a higher m_curIndex has its key built directly.
    positionOn(ref, newKeys.empty() || IndexCount < m_curIndex ? keyOf(m_active.data, m_curIndex)
                                                               : newKeys[size_t(m_curIndex)]);
    m_cursorOnActive = true;
    m_walked = 0;
    m_bof = m_eof = false;
}

void TBTFVSet::internalDelete()
{
    const int32_t ref = m_active.bookmark;
    LockGuard lock(m_eng, m_fb);
    checkStatus();
    QByteArray old;
    if (!readStored(ref, old))
        checkStatus();

    // `done` marks entries that were really removed. An entry missing from the start is passed
    // over and is not inserted by an undo.
    std::vector<IsamKeyStr> removed(size_t(IndexCount) + 1);
    std::vector<bool> done(size_t(IndexCount) + 1, false);
    auto undo = [&]() {
        bool ok = true;
        for (int j = 1; j <= IndexCount; ++j) {
            if (!done[size_t(j)] || (!AddNullKey && removed[size_t(j)].isEmpty()))
                continue;
            m_eng.InsertKey(m_fb, j, ref, removed[size_t(j)]);
            if (!m_eng.IsamStatusOK())
                ok = false;
        }
        return ok;
    };

    for (int k = 1; k <= IndexCount; ++k) {
        try {
            removed[size_t(k)] = keyOf(old, k);
        } catch (...) {
            if (!undo())
                raise(ErrUndoFailed);
            throw;
        }
        m_eng.RemoveKey(m_fb, k, ref, removed[size_t(k)]);
        if (m_eng.IsamStatusOK())
            done[size_t(k)] = true;
        else if (m_eng.IsamErrorNo() != ErrKeyToDelete) {
            const int32_t err = m_eng.IsamErrorNo();
            raise(undo() ? err : ErrUndoFailed);
        }
    }
    // The record goes last: until then its entries can be put back with the same reference.
    deleteStored(ref);
    if (!m_eng.IsamStatusOK()) {
        const int32_t err = m_eng.IsamErrorNo();
        raise(undo() ? err : ErrUndoFailed);
    }
    lock.release();
    checkStatus();

    // Stand on the record that followed, or at the end.
    m_curRef = ref;
    // The deleted entry's key and reference still mark its place in the order, and the engine
    // looks for the entry after them.
    m_curKey = keyOf(old, m_curIndex);
    int32_t next = ref;
    IsamKeyStr key = m_curKey;
    m_eng.NextKeyOf(m_fb, m_curIndex, next, key);
    const bool ok = m_eng.IsamStatusOK() && (m_highKey.isEmpty() || !(key > m_highKey));
    m_eng.ResetIsamStatus();
    m_walked = 0;
    if (ok) {
        m_curRef = next;
        m_curKey = key;
        m_curBof = m_curEof = false;
        refreshAt(next);
        m_cursorOnActive = true;
        m_bof = m_eof = false;
        return;
    }
    // Nothing follows inside the range, so the last remaining record is shown with m_eof set.
    // Deleting the tenth of ten records leaves the ninth on display; if none is left, both end
    // flags are set.
    internalLast();
    Record rec;
    if (getRecord(rec, Move::Prior)) {
        m_active = std::move(rec);
        m_hasActive = true;
        m_cursorOnActive = true;
        m_bof = false;
    } else {
        m_hasActive = false;
        m_cursorOnActive = false;
        m_bof = true;
    }
    m_eof = true;
}

}
