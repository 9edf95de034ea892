#pragma once
// A PDF file that takes the place of the file of its name only when it is complete, written
// through the routine every file is (q7::TReplaceFile). The printer writes to WritePath(): an
// unnamed file in the target's folder where the system makes them (a stopped or killed program
// leaves nothing behind), else a hidden temporary name beside the target, which the next print
// of the same file removes should the program have been killed meanwhile. Commit puts it in
// place in one step once it is known whole: on the disk (synced), as long as its writer made
// it, ending with its trailer. Anything else leaves the previous file as it was and no
// temporary file.
#include <QString>

#include <memory>

namespace q7 {
class TReplaceFile;
}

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
    // The written file in place of FileName(); false (and nothing left) when it is not
    // complete or cannot be put there.
    bool Commit();
    // Throws the written file away.
    void Discard();
    // Why the last Commit failed: one sentence in Polish naming the file and the system's
    // reason ("brak miejsca na dysku").
    const QString& ErrorString() const { return m_error; }

private:
    QString m_final;
    QString m_path;
    QString m_error;
    std::unique_ptr<q7::TReplaceFile> m_file;
};

// Whether the file open at fd, Size bytes long, is a PDF as its writer finished it: it ends
// with its trailer ("startxref", the cross-reference table's offset, "%%EOF"), the table stands
// at that offset and the file ends right after its trailer, and every object the table lists
// begins where the table says.
bool PdfComplete(int fd, qint64 Size);

}
