/*
 * Opens a document file, has the document read itself from the stream and closes it; a
 * q7::Exception on the way becomes false. Load runs these steps in order, as ReadDocument asserts
 * an open stream.
 */
#include "Q7Filer.h"

#include "FormDoc.h"

#include "V5Errors.h"

#include <OxBoxes.h>
#include <q7/exception.h>

namespace q7form {

namespace {
const char* const FilerUnit = "Q7Filer";
}

TFiler::TFiler(TDocOwner* Owner, TDoc& Doc) : m_owner(Owner), m_doc(Doc), m_stream(std::make_unique<v5::TFileStream>())
{
}

TFiler::~TFiler() = default;

bool TFiler::Open(const QString& FileName, bool Silent)
{
    try {
        m_stream->Open(FileName, v5::TFileStream::fmOpenRead | v5::TFileStream::fmShareDenyNone);
        m_modified = false;
        m_opened = true;
        return true;
    } catch (const q7::Exception& e) {
        if (!Silent)
            ErrorBox(e.message());
        return false;
    }
}

bool TFiler::ReadDocument()
{
    v5::v5Assert(m_stream->IsOpen(), FilerUnit, __LINE__);
    try {
        // Rewound, so that a repeated read starts at the beginning.
        m_stream->SetPosition(0);
        m_doc.LoadFromStream(*m_stream);
        return true;
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
        return false;
    }
}

void TFiler::Close()
{
    m_stream->Close();
}

bool TFiler::Load(const QString& FileName, const QString& DocumentName, bool FormNameGiven)
{
    if (!Open(FileName, false))
        return false;
    // Set only once the file is open: a failed Open keeps the earlier names, a failed read does
    // not.
    m_fileName = DocumentName;
    m_formName = FormNameGiven;
    const bool ok = ReadDocument();
    Close();
    return ok;
}

}
