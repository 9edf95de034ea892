#pragma once
// The legacy register module: the registers of the DOS-era program as the importers read
// them, the register of inputs RMS.DAT (RmsSet), the price-service register RMSSEK.DAT
// (SekSet), their links POWSEK.DAT (PowSet) and a price file (CenSet). Made at program start,
// it lives until the program ends. Every file is opened read-only and all-read-only: nothing
// here writes to an old register. A damaged register of inputs is mended on a copy, after the
// user agreed; the file itself stays as it was.
#include <OldRegisters.h>

#include <QString>

#include <functional>
#include <memory>

class QTemporaryDir;

class TFQ7CBase {
public:
    explicit TFQ7CBase(isam::IsamEngine& engine = isam::isamEngine());
    ~TFQ7CBase();
    TFQ7CBase(const TFQ7CBase&) = delete;
    TFQ7CBase& operator=(const TFQ7CBase&) = delete;

    oldreg::TRegisterSet RmsSet;
    oldreg::TRegisterSet PowSet;
    oldreg::TRegisterSet SekSet;
    oldreg::TRegisterSet CenSet;

    // The folder a setting names ("Folder bazy RMS", "Folder bazy CEN"); the settings' value
    // unless set otherwise.
    std::function<QString(const QString& caption)> Folder;

    // The window that shows how far a rebuild has got (none: nothing is shown).
    struct RebuildView {
        std::function<void(const QString& name)> Show;
        std::function<void(int keyNr, int read, int written)> Update;
        std::function<void()> Hide;
    } Rebuild;

    // Reference-counted: the first call opens RMS.DAT of "Folder bazy RMS", restricted to
    // the kind 20. A missing file is offered for creation ("Brak bazy <RMS.DAT> - utworzyć?");
    // a damaged one for a rebuild of a copy, which is then read. Throws btf::EBTreeError when
    // it cannot be opened (or the user declined).
    void OpenRms();
    void CloseRms();
    int RmsOpenCount() const { return m_rmsOpen; }
    // The file RMS.DAT as named (not the mended copy a repair reads).
    QString RmsFileName() const { return m_rmsName; }
    // Restricts RmsSet to one kind when forced or when it is another kind.
    void SetRmsKind(uint8_t kind, bool force);
    uint8_t RmsKind() const { return m_rmsKind; }
    // The record of a key 1 of RMS.DAT: true when found; false when the key is not there;
    // other engine failures throw cbtree::EBTreeError naming the file.
    bool FindRmsRecord(const isam::IsamKeyStr& key, int32_t& ref, oldpos::TRmsRecord& record);

    // RMSSEK.DAT of "Folder bazy RMS", restricted to kind 20.
    void OpenSek();
    void CloseSek();
    // POWSEK.DAT of "Folder bazy RMS", the whole file.
    void OpenPow();
    void ClosePow();
    // A price file (its ".CEN" data and ".CX" index).
    void OpenCen(const QString& fileName);
    void CloseCen();

    // Walks the records of an open dataset from its first, in the order of its current index
    // and within its range.
    static void Walk(btf::TBTFVSet& set, const std::function<void(const QByteArray& record)>& each);

    // The folder a setting names, with "/" at its end; q7::Exception "Nie wskazano folderu w
    // ustawieniu "<caption>"" when none is set.
    QString FolderOf(const QString& caption) const;

private:
    void OpenRmsFile();

    isam::IsamEngine& m_eng;
    int m_rmsOpen = 0;
    uint8_t m_rmsKind = 0;
    QString m_rmsName;
    // The folder of a mended copy of RMS.DAT, while it is read.
    std::unique_ptr<QTemporaryDir> m_rmsCopy;
};

// The text of a failure while the registers are read: an engine failure of a dataset as a
// line naming the file and saying the old files were not changed, then the engine's text as
// the program words it (the text, the file and the number); any other as it is.
QString RegisterFailureText(const q7::Exception& e);

// Whether the mend of the register of inputs (a rebuilt copy) reads a register that fails
// with this engine error: damage of the files' contents, not a file that cannot be reached.
bool RegisterMendable(int32_t errNo);

// The user answered no to the register's question (make the missing register of inputs, read
// a damaged one from a mended copy): the question told the matter already, nothing more is.
class ERegisterDeclined : public btf::EBTreeError {
public:
    using btf::EBTreeError::EBTreeError;
};

// The user chose not to read a damaged register of inputs from a mended copy; the question
// told the damage already.
class ERegisterMendDeclined : public ERegisterDeclined {
public:
    using ERegisterDeclined::ERegisterDeclined;
};

// The program's register module, set while the program runs; null before.
extern TFQ7CBase* FQ7CBase;
