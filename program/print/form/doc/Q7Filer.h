#pragma once
// Opens a template file and reads a form document from it for its window; failures are shown
// in the error box with the engine's message.
#include "V5Stream.h"

#include <QString>
#include <memory>

namespace q7form {

class TDoc;
class TDocOwner;

class TFiler {
public:
    TFiler(TDocOwner* Owner, TDoc& Doc);
    ~TFiler();
    TFiler(const TFiler&) = delete;
    TFiler& operator=(const TFiler&) = delete;

    // The document's file name (empty for a form opened without one).
    const QString& FileName() const { return m_fileName; }
    bool Opened() const { return m_opened; }
    bool Modified() const { return m_modified; }
    void SetModified() { m_modified = true; }
    bool FormNameGiven() const { return m_formName; }

    // The file opened for reading; false after the error box (none when Silent).
    bool Open(const QString& FileName, bool Silent);
    // The document read from the start of the open file; false after the error box.
    bool ReadDocument();
    void Close();
    // Open, read and close: the document's file name becomes DocumentName.
    bool Load(const QString& FileName, const QString& DocumentName, bool FormNameGiven);

private:
    TDocOwner* m_owner;
    TDoc& m_doc;
    std::unique_ptr<v5::TFileStream> m_stream;
    QString m_fileName;
    bool m_opened = false;
    bool m_modified = false;
    bool m_formName = false;
};

}
