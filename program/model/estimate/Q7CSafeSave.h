#pragma once
// Saving a file so that a failure leaves the previous one as it was: the new text goes to a
// file of its own beside the target and takes the target's name only when it is whole on the
// disk. Every failure is told by the step that failed and the system's reason in Polish.
#include <QByteArray>
#include <QString>
#include <functional>

// The system's reason for a failed file operation (an errno value), in Polish, starting with
// a small letter: "brak miejsca na dysku", "brak uprawnień", ...
QString FileErrorText(int error);

class TQ7SafeSave {
public:
    explicit TQ7SafeSave(QString fileName);
    ~TQ7SafeSave();
    TQ7SafeSave(const TQ7SafeSave&) = delete;
    TQ7SafeSave& operator=(const TQ7SafeSave&) = delete;

    // The target exists and is marked read-only: no write permission for anybody (which holds
    // for the superuser too, as the read-only attribute did), or none for this user.
    bool TargetReadOnly() const;
    // Holds the target for this save: another program saving it at the same moment is told
    // the file is in use rather than both writing. False with Failure() set.
    bool Lock();
    // Keeps the target as it is now under the backup name (a.q7x: a.~q7x), without copying
    // where the file system allows. False with BackupFailure() set; the target is untouched
    // either way. Nothing to do (true) when the target does not exist yet.
    bool MakeBackup();
    // Writes text whole beside the target and puts it in the target's place. False with
    // Failure() set: the target and its folder are as they were.
    bool Replace(const QByteArray& text);

    // One line naming the step, the file and the reason; empty while nothing failed.
    const QString& Failure() const { return m_failure; }
    const QString& BackupFailure() const { return m_backupFailure; }
    // The target existed when the save began.
    bool HadTarget() const { return m_hadTarget; }

private:
    QString m_fileName;
    QByteArray m_path;
    bool m_hadTarget = false;
    int m_lockFd = -1;
    QString m_failure;
    QString m_backupFailure;
};
