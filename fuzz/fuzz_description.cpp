// Description files put into an estimate's description ("Dołącz dane z pliku"): any bytes give
// a text of lines without a carriage return; the file "Zapisz opis do pliku" writes for it reads
// back as the same text (a byte the code page leaves undefined is written as "?" once), and the
// estimate keeps it: saved and opened again it holds what the text's lines hold, each trimmed of
// blanks and control characters as the estimate file writes them.
#include "fuzzcommon.h"

#include "Q7CDescText.h"

#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CNodes.h>
#include <Oxutil.h>
#include <SkCharge.h>

#include <q7/exception.h>

#include <QBuffer>

namespace {

// The lines as the estimate file writes them (each trimmed of blanks and control characters),
// the empty ones left out.
QStringList contentOf(const QStringList& lines)
{
    QStringList out;
    for (const QString& line : lines)
        if (const QString t = TrimCtrl(line); !t.isEmpty())
            out << t;
    return out;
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
    const QString again = DescriptionFileText(DescriptionFileBytes(text));
    if (!text.contains(QChar(0xFFFD)))
        Q7_FUZZ_CHECK(again == text);
    Q7_FUZZ_CHECK(DescriptionFileText(DescriptionFileBytes(again)) == again);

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
