#pragma once
// The estimate document: everything one open estimate consists of, apart from its window.
#include "Q7CModelHooks.h"
#include "SkCharge.h"

#include <q7/currency.h>

#include <QList>
#include <QRecursiveMutex>
#include <QSemaphore>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace pugi { class xml_node; }
class QIODevice;
class TQ7Nodes;
class TQ7Kjs;
class TQ7Scafs;
class TQ7CPrices;
class TQ7CHeader;
class TRmsCache;
class TQ7Variant;
class TQ7VarList;
class TQ7Node;
struct TQ7KjsRow;

#if defined(__SANITIZE_THREAD__)
#define Q7_TSAN_LOCK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define Q7_TSAN_LOCK 1
#endif
#endif
#ifdef Q7_TSAN_LOCK
#include <sanitizer/tsan_interface.h>
#endif

// ---- Threads ---------------------------------------------------------------------------------
// Rules every window and dialog keeps with a document whose calculation thread may run:
// - The GUI thread changes the node lists, a position's input rows and the input cache only
//   while it holds Lock, or while the thread is suspended (SuspendCalc/ResumeCalc, or a
//   CalcSuspension for a scope). Single values are edited on the GUI thread and reach the
//   thread through the recalculation queue.
// - Work over the whole estimate (reading, saving, merging, whole-estimate calculation, printing)
//   runs suspended. Suspend first, then lock; never suspend while holding Lock.
// - The thread reports to windows only through queued calls carrying copies of values (texts,
//   totals, a node pointer that is only compared), never references into the document.
// - No modal box is shown off the GUI thread: an information or error box asked for there is
//   posted to the GUI thread and the caller takes the default answer (q7::askBox).

// ---- The document's lock ---------------------------------------------------------------------
// A re-entrant mutex. The Qt library is not built for ThreadSanitizer, so under it the lock
// tells the sanitizer the ordering it gives; otherwise it is QRecursiveMutex as it stands.
// Lock it through QMutexLocker on this type (QMutexLocker locker(&Data->Lock)).
class TQ7DataLock : public QRecursiveMutex {
public:
    void lock()
    {
        QRecursiveMutex::lock();
        Acquired();
    }
    bool tryLock(int timeout = 0)
    {
        const bool ok = QRecursiveMutex::tryLock(timeout);
        if (ok)
            Acquired();
        return ok;
    }
    bool try_lock() { return tryLock(); }
    void unlock()
    {
        Releasing();
        QRecursiveMutex::unlock();
    }

private:
#ifdef Q7_TSAN_LOCK
    void Acquired() { __tsan_acquire(this); }
    void Releasing() { __tsan_release(this); }
#else
    void Acquired() {}
    void Releasing() {}
#endif
};

// ---- Title-page values ---------------------------------------------------------------------
// The kind of a title-page field decides how a value is taken and given.
enum class TQ7TitleKind {
    Text,     // edit box or combo box: a text
    Memo,     // several lines, joined by CR LF
    Date,     // a date (QDate); empty when not set
    Number,   // a number (double)
    Other,    // any other control: holds no value the model can use
};

// The value of a title-page field of that kind as the file's text gives it, by the rule of what
// the page keeps (FieldText writes it so): a date "rrrr-mm-dd" of a year 1000 to 9999, and an
// empty text no date; a number an amount in złoty within the largest amount (its field shows
// "zł"), kept in 2 decimals (KeptTitleAmount), and an empty text 0; a text as it is. False, and
// value the field's empty value (no date, 0), when the text is no value of the kind.
bool TitleValueOfText(TQ7TitleKind kind, const QString& text, QVariant& value);
// The lowest and highest date a title-page field keeps.
QDate TitleDateMin();
QDate TitleDateMax();

// Why a title-page field cannot have that name (empty when it can), in the words XmlNameFault
// uses: the estimate file keeps the field's value in an element of its name, which must be a
// name of the file (XmlNameFault) and not "KOSZTORYS", the element the readers of an estimate
// look for at any depth ("tak nazywa się główny element pliku kosztorysu").
QString TitleFieldNameFault(const QString& name);

struct TQ7TitleField {
    QString Name;
    TQ7TitleKind Kind = TQ7TitleKind::Text;
    QVariant Value;
};

// The title page's fields in control order, by name (letter case ignored, as control names).
class TQ7TitleValues {
public:
    void Clear() { m_fields.clear(); }
    // Adds a field (or changes the kind of the field of that name) and returns its index.
    qsizetype AddField(const QString& name, TQ7TitleKind kind, const QVariant& value = {});
    qsizetype Count() const { return m_fields.size(); }
    const TQ7TitleField& Item(qsizetype i) const { return m_fields.at(i); }
    qsizetype IndexOf(const QString& name) const;
    const TQ7TitleField* Find(const QString& name) const;
    TQ7TitleField* Find(const QString& name);
    // The text the field's control shows: dates "yyyy-mm-dd", numbers in the file form.
    static QString FieldText(const TQ7TitleField& field);

private:
    QList<TQ7TitleField> m_fields;
};

// ---- The document ------------------------------------------------------------------------------
class TQ7Data {
public:
    TQ7Data();
    ~TQ7Data();
    TQ7Data(const TQ7Data&) = delete;
    TQ7Data& operator=(const TQ7Data&) = delete;

    static constexpr int SemaphoreMax = 9000000;

    std::unique_ptr<TQ7Nodes> Nodes;
    std::unique_ptr<TQ7Kjs> Kjs;
    std::unique_ptr<TQ7Scafs> Scafs;
    QString Symbol;
    int32_t Flags = 20;
    q7::Currency PrintedTotal;
    std::unique_ptr<TQ7CPrices> Prices;
    std::unique_ptr<TQ7CHeader> Header;
    bool Modified = false;
    QStringList Description;
    std::unique_ptr<TRmsCache> RmsCache;
    TQ7EstimateWindow* Child = nullptr;
    std::unique_ptr<TQ7CalcThread> CalcThread;
    QSemaphore Semaphore;
    bool BackgroundCalc = false;
    // Guards the tree, node results, input rows, the input cache and scaffolding entries
    // between the GUI thread and the calculation thread. The calculation thread never
    // writes what the window owns (Modified, Child): it hands such changes to the GUI thread.
    TQ7DataLock Lock;
    bool Loading = false;
    int32_t LastId = 0;
    std::unique_ptr<TQ7Variant> Variant;
    std::unique_ptr<TQ7VarList> VarList;
    // The title page's fields; the window binds its controls to them.
    TQ7TitleValues TitleValues;

    void SetChild(TQ7EstimateWindow* window);
    // GUI thread only; nests. Returns once the thread is outside its pass: never call it
    // while holding Lock.
    void SuspendCalc();
    void ResumeCalc();
    // Outstanding suspensions (the thread counts as suspended from creation until started).
    int SuspendCount() const { return m_suspendCount; }
    // Releases the semaphore by count, never past its maximum.
    void ReleaseSemaphore(int count);
    // Releases made so far: the thread makes one pass for each (for waiting in tests).
    int64_t ReleaseCount() const { return m_released.load(); }

    // On a thread with a calculation sink installed the mark goes to the sink instead.
    void SetModified(bool value);
    bool IsModified() const;
    void SetDescription(const QString& text);
    QString DescriptionText() const;
    void SetPricesActive(bool value);
    bool PricesActive() const { return Flags & 0x10; }
    // The next node id; "Przepełnienie licznika identyfikatorów węzłów" past the largest.
    int32_t NextId();
    // Moves the id counter past an id read from a file, so no later node repeats it.
    void NoteId(int32_t id);
    TQ7KjsRow GetKjsRow(int index) const;

    void FillTree(TQ7TreeItems& treeItems);
    void AddTreeItems(TQ7TreeItems& treeItems, TQ7TreeItem* parentItem, TQ7Node* node,
                      TQ7TreeItem* beforeItem);

    // Safe saving: the file is replaced only by a complete text; false after a reported failure
    // (one box naming the file, the step and the system's reason; the document stays modified).
    // With BackupOnSave the previous file is kept under its backup name first; a backup that
    // fails is told and the save goes on.
    bool SaveToFile(const QString& fileName);
    bool BackupOnSave = false;
    void SaveToStream(QIODevice& stream);
    // The whole estimate file (ModelEstimateWriter); ends not modified.
    void WriteXml(QIODevice& stream);

    // Calculates the whole estimate into results (variant analysis).
    void CalculateEstimate(const TChgsRec& charges, TQ7Variant& variant, TChgsResults& results);

    // Title-page values. A field whose name the file cannot hold (TitleFieldNameFault) is left
    // out and traced: the definitions of the page tell such names where they are made.
    void WriteTitleValues(QIODevice& stream);
    // The values of a WARTOSCI element (to the form document when "Beta" is 1, else as
    // ReadTitleFields takes them).
    void ReadTitleValues(const pugi::xml_node& element, QStringList* damaged = nullptr);
    // The values of a WARTOSCI element into the page's fields, each by its field's kind
    // (TitleValueOfText). A value that is none of its kind is damaged: noted with the reading of
    // the estimate under way (the question about damaged values) or else added to damaged, and
    // taken as the field's empty value. A field given again (its name in any letter case) keeps
    // its first value; each later one is told the same way, with the value kept.
    void ReadTitleFields(const pugi::xml_node& element, QStringList* damaged = nullptr);
    QVariant GetTitleValue(const QString& name);
    void SetTitleValue(const QString& name, const QVariant& value);
    // The built title page's field itself, whatever "Beta" says (converted by its kind: a date
    // or a number SetTitleField cannot take leaves the field as it was).
    QVariant TitleField(const QString& name) const;
    void SetTitleField(const QString& name, const QVariant& value);
    void TitleValuesToDoc(TQ7FormValues& doc);

private:
    int m_suspendCount = 0;
    std::mutex m_releaseMutex;
    std::atomic<int64_t> m_released{0};
};

// Suspends a document's calculation thread for a scope (nests; see the rules above).
class CalcSuspension {
public:
    explicit CalcSuspension(TQ7Data* data) : m_data(data) { m_data->SuspendCalc(); }
    ~CalcSuspension() { m_data->ResumeCalc(); }
    CalcSuspension(const CalcSuspension&) = delete;
    CalcSuspension& operator=(const CalcSuspension&) = delete;

private:
    TQ7Data* m_data;
};

// Saves of the document keep the previous file as its backup (a.q7x: a.~q7x) while this lives:
// the main window's Save does so, from the menu and from the close question; Save As does not.
class TQ7SaveBackup {
public:
    explicit TQ7SaveBackup(TQ7Data& data) : m_data(data), m_was(data.BackupOnSave) { data.BackupOnSave = true; }
    ~TQ7SaveBackup() { m_data.BackupOnSave = m_was; }
    TQ7SaveBackup(const TQ7SaveBackup&) = delete;
    TQ7SaveBackup& operator=(const TQ7SaveBackup&) = delete;

private:
    TQ7Data& m_data;
    bool m_was;
};

// Writes the whole estimate file of a document. The estimate file's own writer unless another
// is installed (tests install one that fails); installing none brings the own one back.
using TQ7EstimateWriter = void (*)(TQ7Data& data, QIODevice& stream);
TQ7EstimateWriter ModelEstimateWriter();
TQ7EstimateWriter SetModelEstimateWriter(TQ7EstimateWriter writer);
