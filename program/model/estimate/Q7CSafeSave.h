#pragma once
// Saving an estimate so that a failure leaves the previous one as it was: the new text goes to a
// file of its own beside the target and takes the target's name only when it is whole on the
// disk (through the routine every file is written by, q7::TReplaceFile). Every failure is told
// by the step that failed and the system's reason in Polish.
//
// The steps, in this order: Lock, WriteAside (nothing is changed yet), MakeBackup, PutInPlace.
// A save leaves the target and its one backup: what an earlier save that failed or was killed
// left beside them is mended or removed by the next one.
#include <Oxutil.h>
#include <q7/replacefile.h>

#include <QByteArray>
#include <QString>

class TQ7SafeSave {
public:
    explicit TQ7SafeSave(QString fileName);
    ~TQ7SafeSave();
    TQ7SafeSave(const TQ7SafeSave&) = delete;
    TQ7SafeSave& operator=(const TQ7SafeSave&) = delete;

    // Holds the target for this save: another program saving it at the same moment is told
    // the file is in use rather than both writing. False with Failure() set. Otherwise the
    // files that earlier saves of the target left behind (their process is gone) are removed.
    bool Lock();
    // Writes text whole into a new file beside the target and makes sure it is on the disk;
    // the target and its backup are untouched. False with Failure() set, and nothing left.
    bool WriteAside(const QByteArray& text);
    // Keeps the target as it is now under the backup name (a.q7x: a.~q7x), without copying
    // where the file system allows. False with BackupFailure() set; the target is untouched
    // either way. Nothing to do (true) when the target does not exist yet, or when the backup
    // already is the target (two names of one file, left by a save cut short).
    bool MakeBackup();
    // Puts the file written aside in the target's place. False with Failure() set: the target
    // is as it was and the written file is gone.
    bool PutInPlace();

    // One line naming the step, the file and the reason; empty while nothing failed.
    const QString& Failure() const { return m_failure; }
    const QString& BackupFailure() const { return m_backupFailure; }
    // The target existed when the save began.
    bool HadTarget() const { return m_file.HadTarget(); }

private:
    void RemoveLeftovers() const;

    QString m_fileName;
    QByteArray m_path;         // the file the routine replaces (links followed)
    q7::TReplaceFile m_file;   // the text written aside, until it is in place
    int m_lockFd = -1;
    QString m_failure;
    QString m_backupFailure;
};
