// Description files put into an estimate's description ("Dołącz dane z pliku"): any bytes give
// a text of lines without a carriage return; the file "Zapisz opis do pliku" writes for it
// (Windows-1250) reads back as the same text with every character outside the code page as
// "?" (unless those bytes begin with a byte-order mark or are UTF-8 beyond ASCII, which files of
// other programs are read as), and the estimate keeps it: saved and opened again it holds what
// the text's lines hold, each trimmed of blanks and control characters as the estimate file
// writes them (a character outside the code page, from a file of another program, and a control
// character XML does not allow, as "?").
#include "fuzzcommon.h"

#include "Q7CDescText.h"

#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CNodes.h>
#include <Oxutil.h>
#include <SkCharge.h>

#include <q7/exception.h>

#include <q7/codec.h>

#include <QBuffer>
#include <QStringDecoder>

#include <algorithm>

namespace {

// The lines as the estimate file writes them (in Windows-1250, a character outside it as "?";
// without NULs; each trimmed of blanks and control characters, and a control character XML does
// not allow left inside it as "?"), the empty ones left out.
QStringList contentOf(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines) {
        QString t = TrimCtrl(q7::fromCp1250(q7::toCp1250(QString(line).remove(QChar(0)))));
        for (QChar& c : t)
            if (c.unicode() < 0x20 && c != u'\t')
                c = u'?';
        if (!t.isEmpty())
            out << t;
    }
    return out;
}

// Whether Windows-1250 bytes are read back as Windows-1250: not when they begin with what
// reads as a byte-order mark or are UTF-8 beyond ASCII.
bool readsAsWritten(const QByteArray& bytes)
{
    if (QStringConverter::encodingForData(bytes))
        return false;
    QStringDecoder utf8(QStringConverter::Utf8);
    (void)utf8.decode(bytes);
    return utf8.hasError() || std::all_of(bytes.begin(), bytes.end(), [](char c) { return uchar(c) < 0x80; });
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv, true);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = DescriptionFileText(bytes);
    Q7_FUZZ_CHECK(!text.contains(u'\r'));
    const QByteArray file = DescriptionFileBytes(text);
    const QString again = DescriptionFileText(file);
    if (readsAsWritten(file))
        Q7_FUZZ_CHECK(again == q7::fromCp1250(q7::toCp1250(text)));
    if (readsAsWritten(DescriptionFileBytes(again)))
        Q7_FUZZ_CHECK(DescriptionFileText(DescriptionFileBytes(again)) == q7::fromCp1250(q7::toCp1250(again)));

    // The estimate keeps the description.
    TQ7Data doc;
    doc.Symbol = QStringLiteral("opis");
    auto* root = static_cast<TQ7TopNode*>(CreateNodeOfKind(&doc, NodeKindChapter));
    doc.Nodes->AddChild(nullptr, root);
    auto* set = new TChgsRec();
    InitCharges(*set);
    root->SetOwnCharges(true);
    root->SetCharges(set);
    root->Title = QStringLiteral("Kosztorys");
    root->AssignIds();
    doc.SetDescription(again);
    QByteArray saved;
    {
        QBuffer buffer(&saved);
        buffer.open(QIODevice::WriteOnly);
        doc.SaveToStream(buffer);
    }
    TQ7Data read;
    try {
        LoadEstimateBytes(read, saved);
    } catch (const q7::Exception& e) {
        fprintf(stderr, "the estimate does not open: %s\n", qPrintable(e.message()));
        abort();
    }
    const QStringList written = contentOf(doc.Description);
    const QStringList back = contentOf(read.Description);
    if (back != written)
        fprintf(stderr, "description: %lld lines read back, %lld written\n", (long long)back.size(),
                (long long)written.size());
    Q7_FUZZ_CHECK(back == written);
    return 0;
}
