// What the program reads of a catalogue's answers (the old-catalogue library's level and
// position texts, Windows-1250 XML): the table window's tree and list page, its preview of a
// position, and the position editor. Any bytes are read or refused with a message. What is
// read holds: measurement lines of the unit table with a finite normative, input rows with a
// kind letter and a number for a norm, every row either shown or named as missing, and in the
// editor options whose members are rows it holds.
//
// Input: one byte of mode (bit 0: the position's flag; bit 1: a register to look the inputs up
// in), then the answer's bytes.
#include "fuzzcommon.h"

#include "Q7CKnrEditData.h"
#include "Q7CSelTableXml.h"

#include <Q7CModelHooks.h>
#include <Q7CUnits.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/prompts.h>

#include <cmath>

namespace {

// Holds the codes whose number is even.
class EvenRegister : public TQ7CRmsLookup {
public:
    bool GetRmsBySymbol(const TRmsCode& key, TQ7CRmsData& out) override
    {
        if (key.Number % 2 != 0)
            return false;
        out.Key = key;
        out.RmsId = 1 + key.Number;
        out.Name = QStringLiteral("Nakład ") + key.Code;
        out.Unit = uint8_t(key.Code.size() % 175);
        return true;
    }
};

void checkLines(const TQ7Survays& lines)
{
    for (int i = 0; i < lines.GetCount(); ++i) {
        const TQ7Survay* line = lines.GetItem(i);
        Q7_FUZZ_CHECK(line->UnitCode == 0 || IsUnitCode(line->UnitCode));
        Q7_FUZZ_CHECK(std::isfinite(line->Normative));
    }
}

bool isNumberText(const QString& text)
{
    bool ok = false;
    QString t = text;
    t.replace(u',', u'.');
    const double v = t.toDouble(&ok);
    return ok && std::isfinite(v);
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static q7::ScriptedPromptsGuard prompts;
    static EvenRegister reg;
    prompts->boxes.clear();
    if (size < 1)
        return 0;
    const uint8_t flag = data[0] & 1;
    TQ7CRmsLookup* lookup = (data[0] & 2) ? &reg : nullptr;
    const QString xml = q7::fromCp1250(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    for (bool withObm : {false, true}) {
        try {
            for (const TQ7CKnrLevelItem& item : ParseKnrLevel(xml, withObm)) {
                Q7_FUZZ_CHECK(withObm || item.Obm->GetCount() == 0);
                checkLines(*item.Obm);
            }
        } catch (const q7::Exception&) {
        }
    }

    try {
        const TQ7CKnrPosPreview preview = ParseKnrPosition(xml, flag, lookup);
        checkLines(*preview.Survays);
        for (const TQ7CKnrPosInput& row : preview.Inputs) {
            Q7_FUZZ_CHECK(row.Letter.size() == 1 && QStringLiteral("RMS*").contains(row.Letter));
            Q7_FUZZ_CHECK(isNumberText(row.Norm));
            Q7_FUZZ_CHECK(lookup || row.Name.isEmpty());
        }
        Q7_FUZZ_CHECK(lookup || preview.Missing.isEmpty());
    } catch (const q7::Exception&) {
    }

    TQ7CKnrEditData editor;
    try {
        QString table;
        editor.LoadFromXml(xml, flag, &table, lookup);
    } catch (const q7::Exception&) {
        // A text that gives no position leaves the editor as it was.
        Q7_FUZZ_CHECK(editor.Inputs().isEmpty() && editor.Header.isEmpty());
    }
    Q7_FUZZ_CHECK(std::isfinite(editor.Normative));
    for (const TQ7CKnrInput& row : editor.Inputs()) {
        Q7_FUZZ_CHECK(!row.Kind.isEmpty());
        Q7_FUZZ_CHECK(isNumberText(row.Norm));
        Q7_FUZZ_CHECK(HandlingFlag(row.Handling) >= 0);
    }
    for (TQ7CKnrList list : {TQ7CKnrList::Variants, TQ7CKnrList::Groups, TQ7CKnrList::Selections})
        for (int i = 0; i < editor.Count(list); ++i)
            for (int n : editor.Option(list, i).Members)
                Q7_FUZZ_CHECK(n >= 1 && n <= editor.Inputs().size());
    (void)editor.Check();
    return 0;
}
