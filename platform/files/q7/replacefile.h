#pragma once
// Every file the program writes takes the place of the file of its name in one step, and only
// when it is whole: the new bytes go to a file of their own in the target's folder (an unnamed
// one where the file system makes them, else a hidden name ".<name>.<pid>.<n>" that a later
// write of the same file removes once its process is gone), every write is checked, the file
// is synced and, where its writer asks, checked as a whole; only then does it take the name,
// and the folder is synced. It takes the earlier file's owner, group, access ACL, user.*
// attributes and rights, as a file rewritten in place would keep them. A file its user may not
// write (or marked read-only: no write bit at all, for the superuser too) is not replaced, and a
// link is followed only where the system would follow it for an open (not another user's link
// in a folder all may write with the sticky bit, /tmp). Anything else leaves the earlier file
// byte for byte and nothing beside it, and the failure is told by the step that failed, the file
// and the system's reason in Polish.
//
// The steps: Open, the bytes (Write, Device, or another writer through WritePath), Finish (on
// the disk and checked), optionally KeepPrevious (the earlier file under a backup name), and
// PutInPlace; Commit is Finish and PutInPlace. A file not put in place is thrown away when the
// object goes. While a file is being finished and put in place an end of the program waits for
// it (q7::TEndHold).
#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;

namespace q7 {

// The reason of a failed file operation (an errno) in the user's words: "brak miejsca na
// dysku", "brak uprawnień", ...; an uncommon one by its number and the system's words.
QString fileErrorText(int error);

class TReplaceFile {
public:
    enum class Step {
        None,
        Follow,    // a link on the way to the file is not followed (another user's, in a shared folder)
        Create,    // no new file could be made in the folder
        Write,     // the bytes did not all reach the disk
        Verify,    // the file on the disk is not as its writer made it
        Replace,   // it could not take the name
        Sync,      // it took the name, but the folder could not keep that on the disk
    };
    // Tells whether the file open at fd, size bytes long, is whole: 0 when it is, an errno when
    // the system gave a reason, -1 when it is not whole for no reason given.
    using Check = std::function<int(int fd, qint64 size)>;

    explicit TReplaceFile(const QString& fileName);
    ~TReplaceFile();
    TReplaceFile(const TReplaceFile&) = delete;
    TReplaceFile& operator=(const TReplaceFile&) = delete;

    // The rights of the new file: by default those of the file it replaces (a new one gets 0666
    // less the umask); mode sets them whatever the earlier file had. Before Open. Its owner and
    // group are those of the file it replaces where the system lets this user give them (the
    // group where the user belongs to it).
    void SetMode(unsigned mode);

    // Makes the new file. False with the failure set, nothing made; also when the new file could
    // not take the name anyway (a folder there, or another user's file in a folder with the sticky
    // bit), when the file there may not be written by this user, or through a link not followed.
    bool Open();
    // Writes all of data; false (and every later write and Finish too) once one fails.
    bool Write(const char* data, qsizetype size);
    bool Write(const QByteArray& bytes) { return Write(bytes.constData(), bytes.size()); }
    // The file as an unbuffered device for writers that write to one: each write goes through
    // Write; a failed one answers -1 with the reason as its error string.
    QIODevice& Device();
    // The open file, for reading it back; -1 when none could be made.
    int Handle() const { return m_fd; }
    // A name by which another writer may open the new file (and truncate it); empty when none
    // could be made.
    QString WritePath() const;

    // The file whole on the disk: synced, as long as what was written through Write, and passing
    // check when one is given. False with the failure set.
    bool Finish(const Check& check = {});
    // Keeps the file now at the target's name under backupName (a second name of it where the
    // file system allows, else a copy made through a file of its own), replacing an earlier
    // backup only once the new one is whole. 0, or the errno with *step telling whether the
    // backup could not be made (Step::Create) or could not take its name (Step::Replace). Nothing to do
    // when there is no file at the name, or when the backup already is that file. No second name
    // is made where it could not be taken away again (another user's file in a folder with the
    // sticky bit): a copy is made instead. EACCES (Step::Create) through a link not followed.
    int KeepPrevious(const QString& backupName, Step* step = nullptr) const;
    // Puts the finished file in the target's place. False with the failure set: the earlier
    // file is as it was and the new one is gone, but for Step::Sync (the new file has the name,
    // which the disk may not keep after a power loss).
    bool PutInPlace();
    bool Commit(const Check& check = {}) { return Finish(check) && PutInPlace(); }
    // Open, Write and Commit in one.
    bool Replace(const QByteArray& bytes) { return Open() && Write(bytes) && Commit(); }
    // Throws the new file away.
    void Discard();

    const QString& FileName() const { return m_fileName; }
    // The file the new one replaces (links followed); empty where a link on the way is not
    // followed.
    QString Target() const;
    // A file (anything but a folder) stood at the name when the write began.
    bool HadTarget() const { return m_hadTarget; }
    Step FailedStep() const { return m_step; }
    // The errno of the failure (EACCES for a link not followed and a file marked read-only); -1
    // when the file was not whole for no reason given.
    int Error() const { return m_error; }
    // The step, the file and the reason in one Polish sentence, the words every writer tells
    // its failure with: "Nie można zapisać nowej treści pliku <a.xml>: brak miejsca na dysku.
    // Poprzedni plik pozostał bez zmian." Empty while nothing failed.
    QString ErrorString() const;
    // The reason's words alone: "brak miejsca na dysku".
    QString Reason() const;
    // The sentence of ErrorString for a write of fileName that its writer refuses before it
    // begins, having found that step would fail for that reason (a folder it may not write).
    static QString RefusalText(const QString& fileName, Step step, int error);

    // For tests: run just before a finished file takes its name (with the name as given), to
    // make that step fail. Returns the previous one.
    using PutInPlaceHook = void (*)(const QString& fileName);
    static PutInPlaceHook SetPutInPlaceHook(PutInPlaceHook hook);
    // For tests: whether unnamed files are used where the file system makes them (on by
    // default); off, every write takes the way of a file system without them.
    static void SetUnnamedFiles(bool use);
    // For tests: calls of the system that rarely fail, made to fail. The hook is asked before
    // each and answers 0 to let it run, or the errno it then fails with (a close still closes
    // the file). Returns the previous one.
    enum class Call {
        SyncFolder,   // the folder's sync once the file has its name
        Close,        // the close of the new file before it takes the name
        Link,         // the hidden name given to an unnamed file
    };
    using CallHook = int (*)(Call call);
    static CallHook SetCallHook(CallHook hook);

private:
    class TDevice;
    bool Fail(Step step, int error, bool readOnly = false);
    bool NameByCopy();

    QString m_fileName;
    QByteArray m_target;   // the file that is replaced (links followed)
    QByteArray m_folder;
    QByteArray m_named;    // the new file's name while it has one
    QByteArray m_link;     // the link not followed, where one is not
    int m_fd = -1;
    int m_mode = -1;
    bool m_hadTarget = false;
    bool m_finished = false;
    bool m_placed = false;
    bool m_readOnly = false;   // refused as a file marked read-only
    qint64 m_written = 0;
    Step m_step = Step::None;
    int m_error = 0;
    std::unique_ptr<TDevice> m_device;
};

}
