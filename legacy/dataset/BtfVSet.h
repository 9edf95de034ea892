#pragma once
// One fileblock presented as a dataset: records in the order of the current index, an
// optional key range, positioning by key, approximate record numbers, bookmarks, and adding,
// editing and deleting with every index kept in step. The layout of a record comes from a
// schema (OnGetSchema or the .SCH file beside the data file), the keys of a record from
// OnGenerateKey, the length of a variable-length record from OnRecLen.
//
// Every engine failure becomes EBTreeError naming the dataset's FileName. GUI thread only.
#include "BtfSchema.h"
#include "IsamEngine.h"

#include <q7/exception.h>

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace btf {

using isam::IsamIndDescr;
using isam::IsamKeyStr;

// A failure of the dataset. For engine failures ErrNo is the engine number and the message
// its engine text alone (empty for a number without a text); the dataset's own refusals
// carry ErrNo 0.
class EBTreeError : public q7::Exception {
public:
    EBTreeError(QString place, int32_t errNo);
    explicit EBTreeError(QString message);
    QString Place;
    int32_t ErrNo = 0;
};

// What an in-place rebuild did: records it removed for colliding keys, and the report file
// that holds their dump (empty when none collided).
struct RebuildOutcome {
    int32_t removedRecords = 0;
    QString reportFile;
};

class TBTFVSet {
public:
    enum class State { Inactive, Browse, Edit, Insert };

    using GenerateKeyEvent = std::function<void(TBTFVSet&, const uint8_t* buffer, uint16_t keyNr, IsamKeyStr& key)>;
    using RebuildRecEvent = std::function<bool(TBTFVSet&, const uint8_t* oldBuffer, uint8_t* newBuffer, uint16_t len)>;
    using RecLenEvent = std::function<uint16_t(TBTFVSet&, const uint8_t* buffer)>;
    using RebuildStatusEvent = std::function<void(TBTFVSet&, int keyNr, int read, int written,
                                                  const uint8_t* buffer, uint16_t len)>;
    using GetIIDEvent = std::function<void(TBTFVSet&, IsamIndDescr& iid)>;
    using NotifyEvent = std::function<void(TBTFVSet&)>;
    // A calculated field's value for the record being calculated (read its fields with
    // FieldValue); an invalid QVariant for no value.
    using CalcFunction = std::function<QVariant(const TBTFVSet&)>;

    explicit TBTFVSet(isam::IsamEngine& engine = isam::isamEngine());
    virtual ~TBTFVSet();
    TBTFVSet(const TBTFVSet&) = delete;
    TBTFVSet& operator=(const TBTFVSet&) = delete;

    // ---- properties
    QString FileName;
    // The extensions of the fileblock's files (DAT/IX/DIA unless set).
    isam::FileExtensions Extensions;
    uint16_t RecordLength = 0;
    bool AddNullKey = true;
    int Mark = 0;
    uint16_t MaxDiffBytes = 0;
    uint16_t SectionLength = 0;
    int IndexCount = 1;
    bool AutoCalcFields = true;

    int CurIndex() const { return m_curIndex; }
    void SetCurIndex(int value);
    int IsamPages() const { return m_isamPages; }
    void SetIsamPages(int value);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool v);
    bool AllReadOnly() const { return m_allReadOnly; }
    void SetAllReadOnly(bool v);
    bool SaveMode() const { return m_saveMode; }
    void SetSaveMode(bool v);
    bool Net() const { return m_net; }
    void SetNet(bool v);
    bool VariableRec() const { return m_variableRec; }
    void SetVariableRec(bool v);

    // ---- events
    GenerateKeyEvent OnGenerateKey;
    RebuildRecEvent OnRebuildRec;
    RecLenEvent OnRecLen;
    RebuildStatusEvent OnRebuildStatus;
    GetIIDEvent OnGetIID;
    NotifyEvent OnGetSchema;
    NotifyEvent AfterOpen, BeforeClose, AfterClose, BeforeScroll, AfterScroll, BeforeInsert,
        AfterInsert, BeforeEdit, AfterEdit, BeforePost, AfterPost, BeforeCancel, AfterCancel,
        BeforeDelete, AfterDelete, OnNewRecord;

    // ---- schema
    // Appends a field (during OnGetSchema): STRING needs 1..255, BLOB a nonzero size, every
    // other type a size of 0.
    void AddField(const QString& name, uint8_t fieldType, uint16_t size);
    // Adds a calculated field, computed whenever a record is fetched (and on each change of a
    // field while editing, with AutoCalcFields).
    void AddCalculatedField(const QString& name, CalcFunction calc);
    const TBTFFields& Fields() const { return m_fields; }
    int FieldCount() const { return int(m_fields.size()); }
    // Bytes of record data in a buffer: 4 + the fields' bytes.
    int RecordSize() const { return m_recordSize; }

    // ---- lifecycle
    void Open();
    void Close();
    bool Active() const { return m_state != State::Inactive; }
    void SetActive(bool v) { v ? Open() : Close(); }
    State state() const { return m_state; }
    void CreateTable();
    // Rebuilds the data and index files in place (the dataset is closed meanwhile and opened
    // again when it was open). Records whose keys collide are removed: the outcome counts
    // them and names the report that holds their dump.
    RebuildOutcome Rebuild();

    // ---- navigation
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return m_eof; }
    bool Bof() const { return m_bof; }
    bool IsEmpty() const { return !m_hasActive; }
    int RecordCount();
    int RecNo();
    void SetRecNo(int n);
    void SetRange(const IsamKeyStr& lowKey, const IsamKeyStr& highKey);
    IsamKeyStr LowKey() const { return m_lowKey; }
    IsamKeyStr HighKey() const { return m_highKey; }
    // Looks the value up in CurIndex (the key fields are not looked at).
    bool Locate(const QString& keyFields, const QVariant& keyValue, bool caseInsensitive, bool partialKey);
    using Bookmark = int32_t;
    Bookmark GetBookmark() const;
    void GotoBookmark(Bookmark b);
    bool IsSequenced() const { return false; }

    // ---- fields of the active record (the edit buffer while editing)
    QVariant FieldValue(const QString& name) const;
    QVariant FieldValue(int index) const;
    void SetFieldValue(const QString& name, const QVariant& value);
    // The active record's bytes (RecordSize); empty when there is none.
    QByteArray ActiveRecord() const;
    // The stored record of the active bookmark, read again from the file.
    bool GetCurrentRecord(QByteArray& buffer);
    int32_t CurRef() const { return m_curRef; }
    IsamKeyStr CurKey() const { return m_curKey; }
    // Length of the last variable-length record read.
    uint16_t LastVarLength() const { return m_lastVarLen; }

    // ---- changes
    void Insert();
    void Append();
    void Edit();
    void Post();
    void Cancel();
    void Delete();

    isam::Fileblock Handle() const { return m_fb; }
    isam::IsamEngine& engine() const { return m_eng; }

protected:
    virtual void DoGenerateKey(const uint8_t* buffer, uint16_t keyNr, IsamKeyStr& key);
    virtual bool DoRebuildRec(const uint8_t* oldBuffer, uint8_t* newBuffer, uint16_t len);
    virtual void DoRebuildStatus(int keyNr, int read, int written, const uint8_t* buffer, uint16_t len);
    virtual void DoGetIID(IsamIndDescr& iid);
    virtual void DoGetSchema();
    virtual uint16_t DoRecLen(const uint8_t* buffer);

private:
    struct Record {
        QByteArray data;               // RecordSize bytes
        int32_t bookmark = 0;
        std::vector<QVariant> calc;    // calculated fields
    };

    void startEngine();
    void checkStatus();
    [[noreturn]] void raise(int32_t err);
    void checkInactive(const char* what) const;
    void readSchemaFile();
    void internalOpen();
    void internalClose();
    void moveToEnd(bool last);
    void internalFirst();
    void internalLast();
    enum class Move { Current, Next, Prior };
    bool getRecord(Record& rec, Move mode);
    bool readStored(int32_t ref, QByteArray& out);
    IsamKeyStr keyOf(const QByteArray& data, int keyNr);
    void calcFields(Record& rec) const;
    void positionOn(int32_t ref, const IsamKeyStr& key);
    void setToActive();
    void refreshAt(int32_t ref);
    void checkBrowseMode();
    void countStep();
    QByteArray storedBytes(const QByteArray& data, const QByteArray* stored, uint16_t& len);
    void internalAdd(const QByteArray& data);
    void internalPost(const QByteArray& data);
    void internalDelete();
    void deleteStored(int32_t ref);
    const Record* visible() const;
    int fieldIndex(const QString& name) const;
    void fire(const NotifyEvent& e) { if (e) e(*this); }

    isam::IsamEngine& m_eng;
    isam::Fileblock m_fb = isam::Fileblock::None;
    State m_state = State::Inactive;
    int m_curIndex = 1;
    int m_isamPages = 100;
    bool m_readOnly = false;
    bool m_allReadOnly = false;
    bool m_saveMode = false;
    bool m_net = false;
    bool m_variableRec = false;

    TBTFFields m_fields;
    struct CalcField {
        QString name;
        CalcFunction calc;
    };
    std::vector<CalcField> m_calcFields;
    int m_recordSize = 4;

    int32_t m_curRef = -1;
    IsamKeyStr m_curKey;
    // The cursor's own ends (CurRef -1 and -2 stand beside them).
    bool m_curBof = true;
    bool m_curEof = false;
    // The dataset's ends as its user sees them.
    bool m_bof = true;
    bool m_eof = false;
    // Records stepped over since the last positioning; more than the index holds is a damaged index.
    int64_t m_walked = 0;
    std::vector<uint8_t> m_readBuf;
    uint16_t m_lastVarLen = 0;
    IsamKeyStr m_lowKey;
    IsamKeyStr m_highKey;

    Record m_active;
    bool m_hasActive = false;
    // The engine's key path stands on the active record.
    bool m_cursorOnActive = false;
    Record m_edit;
    // The record whose calculated fields are being computed, read by FieldValue meanwhile.
    mutable const Record* m_calculating = nullptr;
};

}
