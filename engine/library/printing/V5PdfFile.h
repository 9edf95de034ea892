#pragma once
// A PDF file that takes the place of the file of its name only when it is complete. The
// printer writes to WritePath(): an unnamed file in the target's folder where the system
// makes them (a stopped or killed program leaves nothing behind), else a hidden temporary
// name beside the target. Commit puts it in place in one step; anything else leaves the
// previous file as it was and no temporary file.
#include <QString>

namespace v5 {

class TPdfFile {
public:
    explicit TPdfFile(const QString& FileName);
    ~TPdfFile();
    TPdfFile(const TPdfFile&) = delete;
    TPdfFile& operator=(const TPdfFile&) = delete;

    const QString& FileName() const { return m_final; }
    // The name to write the PDF to; empty when no file can be made in the target's folder.
    const QString& WritePath() const { return m_path; }
    // The written file in place of FileName(); false (and nothing left) when that fails.
    bool Commit();
    // Throws the written file away.
    void Discard();
    // Why the last Commit failed.
    const QString& ErrorString() const { return m_error; }

private:
    QString m_final;
    QString m_path;
    QString m_error;
    int m_fd = -1;       // the unnamed file, open while it is written
    bool m_named = false;
};

}
