// Scaffolding entries and their standing time, the calculation variant and the
// variant-analysis list.
#include "test_cache_support.h"
#include "test_document_fakes.h"

#include "Q7CScaf.h"
#include "Q7CVariant.h"

#include <q7/exception.h>

using namespace h7test;
using namespace h8test;

// ---- Scaffolding ------------------------------------------------------------------------------

class ScafTest : public EstimateTest {
protected:
    // Appends an entry to the fixture's list and sets both hour totals to the same figure, so
    // either ScaffoldHours or ScaffoldHoursRun can be called on it. The returned pointer is
    // borrowed: the entry stays in data->Scafs unless a test detaches it.
    TQ7Scaf* NewScaf(const QString& symbol, int workers, double w, double hours)
    {
        TQ7Scaf* s = data->Scafs->Add();
        s->Symbol = symbol;
        s->Workers = workers;
        s->W = w;
        s->LabourHours = hours;
        s->RunHours = hours;
        return s;
    }
    // The captions come in the order the boxes were shown, so each one can be matched by position
    // with the texts from BoxTexts().
    QStringList Captions()
    {
        QStringList c;
        for (const q7::MessageBoxRequest& r : prompts->boxes)
            c.append(r.caption);
        return c;
    }
};

TEST_F(ScafTest, ANewEntryHasTheDefaults)
{
    TQ7Scaf* s = data->Scafs->Add();
    EXPECT_EQ(s->Scafs, data->Scafs.get());
    EXPECT_EQ(s->Data, data.get());
    // This default is also the value that replaces a coefficient that is too small when the
    // standing time is calculated.
    EXPECT_DOUBLE_EQ(s->W, 0.84);
    EXPECT_EQ(s->Workers, 0);
    EXPECT_TRUE(s->Users.isEmpty());
    EXPECT_FALSE(s->Settled);
    EXPECT_EQ(data->Scafs->Count(), 1);
    EXPECT_EQ(data->Scafs->GetItem(0), s);
}

// Both methods divide the hours by the workers and then by the coefficient, but ScaffoldHours
// takes LabourHours and ScaffoldHoursRun takes RunHours. The false argument asks for the time
// without marking the entry as settled, so Settled must still be false afterwards.
TEST_F(ScafTest, StandingTimeIsHoursPerWorkerOverW)
{
    struct Case {
        const char* what;
        int workers;
        double w;
        double hours;
        bool run;
        double expected;
        QStringList messages;
    };
    // With no workers the division by the team is left out: 120 / 0.84, about 142.86, along with a
    // message. A coefficient of 0.03 or 0 is replaced by 0.84, so 10 hours for 2 workers give 5 /
    // 0.84, about 5.95. The texts are compared letter for letter, and the two methods word the
    // coefficient message differently.
    const Case cases[] = {
        {"single", 4, 0.84, 120, false, 120.0 / 4 / 0.84, {}},
        {"run", 3, 0.5, 30, true, 20, {}},
        {"no team", 0, 0.84, 120, false, 120 / 0.84, {QStringLiteral("Brak składu zespołu dla rusztowania <R1>")}},
        {"w too small", 2, 0.03, 10, false, 5 / 0.84,
         {QStringLiteral("Zbyt mały współczynnik \"w\" dla rusztowania <R1> przyjęto 0.84")}},
        {"w too small in a run", 2, 0.0, 10, true, 5 / 0.84,
         {QStringLiteral("Zbyta mały współczynnik \"w\" dla rusztowania <R1> przyjęto 0.84")}},
    };
    for (const Case& c : cases) {
        // The recorded boxes outlive an iteration, so without this the messages of earlier cases
        // would be counted against the current one.
        prompts->boxes.clear();
        // Each pass adds one more entry with the symbol R1; the list accepts duplicates, and the
        // calculation works on the entry itself, not on a lookup by symbol.
        TQ7Scaf* s = NewScaf(QStringLiteral("R1"), c.workers, c.w, c.hours);
        if (c.run)
            s->LabourHours = 999;   // a run reads only its own hours
        else
            s->RunHours = 999;
        const double t = c.run ? s->ScaffoldHoursRun(false) : s->ScaffoldHours(false);
        EXPECT_NEAR(t, c.expected, 1e-9) << c.what;
        EXPECT_EQ(BoxTexts(), c.messages) << c.what;
        EXPECT_FALSE(s->Settled) << c.what;
    }
    // The same sum as the first case, 120 / 4 = 30 and 30 / 0.84, held against a literal so that
    // the result does not depend on an expression evaluated here.
    EXPECT_NEAR(NewScaf(QStringLiteral("X"), 4, 0.84, 120)->ScaffoldHours(false), 35.7142857142857, 1e-10);
}

TEST_F(ScafTest, MessagesAreAnErrorForTheTeamAndInformationOtherwise)
{
    // No workers and a coefficient of 0.01 set off both messages in a single call.
    TQ7Scaf* s = NewScaf(QStringLiteral("R2"), 0, 0.01, 8);
    s->ScaffoldHours(true);
    s->ScaffoldHours(true);
    // The first settling call reports the missing team and then the coefficient. The second
    // reports the team again, because Workers is still 0, says nothing about the coefficient,
    // which is now 0.84, and ends with the notice that the entry was already settled.
    EXPECT_EQ(BoxTexts(), (QStringList{QStringLiteral("Brak składu zespołu dla rusztowania <R2>"),
                                       QStringLiteral("Zbyt mały współczynnik \"w\" dla rusztowania <R2> przyjęto 0.84"),
                                       QStringLiteral("Brak składu zespołu dla rusztowania <R2>"),
                                       QStringLiteral("Powtórne naliczanie czasu pracy rusztowania <R2>")}));
    EXPECT_EQ(Captions(), (QStringList{QStringLiteral("Błąd"), QStringLiteral("Informacja"), QStringLiteral("Błąd"),
                                       QStringLiteral("Informacja")}));
    // The coefficient stays corrected: no second warning.
    EXPECT_DOUBLE_EQ(s->W, 0.84);
    EXPECT_TRUE(s->Settled);
}

// Passing true marks the entry as settled. A further settling call still returns the time but
// shows a message, so a caller that adds up the results would count the entry twice. ResetTotals
// must come between two runs.
TEST_F(ScafTest, SettlingTwiceInOneRunIsReportedAndResetStartsAfresh)
{
    TQ7Scaf* s = NewScaf(QStringLiteral("R3"), 2, 0.5, 10);
    // 10 hours / 2 workers / 0.5 = 10; the result equals the input only because 2 times 0.5 is 1.
    EXPECT_DOUBLE_EQ(s->ScaffoldHoursRun(true), 10);
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_DOUBLE_EQ(s->ScaffoldHoursRun(true), 10);   // still returned
    EXPECT_EQ(BoxTexts(), QStringList{QStringLiteral("Powtórne naliczanie czasu pracy rusztowania <R3>")});
    // The reset clears the settled mark and the hours of the run, while LabourHours keeps its 10.
    data->Scafs->ResetTotals();
    EXPECT_FALSE(s->Settled);
    EXPECT_DOUBLE_EQ(s->RunHours, 0);
    EXPECT_DOUBLE_EQ(s->LabourHours, 10);
}

// Letter case is folded beyond ASCII, as the Polish letters in the second entry show. The whole
// symbol has to match: "R" does not find "R1", and a null string finds nothing.
TEST_F(ScafTest, FindBySymbolIgnoresLetterCase)
{
    TQ7Scaf* r1 = NewScaf(QStringLiteral("R1"), 1, 1, 0);
    TQ7Scaf* rz = NewScaf(QStringLiteral("Łącznik"), 1, 1, 0);
    EXPECT_EQ(data->Scafs->FindBySymbol(QStringLiteral("r1")), r1);
    EXPECT_EQ(data->Scafs->FindBySymbol(QStringLiteral("ŁĄCZNIK")), rz);
    EXPECT_EQ(data->Scafs->FindBySymbol(QStringLiteral("R")), nullptr);
    EXPECT_EQ(data->Scafs->FindBySymbol(QString()), nullptr);
}

TEST_F(ScafTest, DetachClearsTheUsersSymbolAndLeavesTheEntryToTheCaller)
{
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* a = AddPosition(root, QStringLiteral("Tynki"));
    TQ7DatNode* b = AddPosition(root, QStringLiteral("Malowanie"));
    TQ7Scaf* s = NewScaf(QStringLiteral("R1"), 2, 0.84, 0);
    TQ7Scaf* other = NewScaf(QStringLiteral("R2"), 2, 0.84, 0);
    // The link between a position and its scaffolding has two sides, the symbol on the position
    // and the pointer in Users. Both are set by hand here, since Detach finds the positions to
    // clear through Users.
    for (TQ7DatNode* p : {a, b}) {
        p->ScafSymbol = QStringLiteral("R1");
        s->Users.append(p);
    }
    s->Detach();
    // Detach has taken the entry out of the list without deleting it, so ownership passes to the
    // test. Taking it over has to wait until after Detach, when the list no longer holds the
    // pointer.
    std::unique_ptr<TQ7Scaf> owned(s);
    EXPECT_EQ(a->ScafSymbol, QString());
    EXPECT_EQ(b->ScafSymbol, QString());
    EXPECT_EQ(data->Scafs->Count(), 1);
    EXPECT_EQ(data->Scafs->GetItem(0), other);
    try {
        // The object is still alive but no longer in the list, so a second Detach must throw,
        // naming the symbol. Reaching ADD_FAILURE means nothing was thrown.
        s->Detach();
        ADD_FAILURE();
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Rusztowanie <R1> nie należy do listy"));
    }
}

TEST_F(ScafTest, RusztowaniaElementRoundTrip)
{
    // An empty list writes nothing at all, not even its own element, unlike the variant-analysis
    // list further down.
    EXPECT_TRUE(Written([&](QIODevice& out) { data->Scafs->WriteXml(out); }).isEmpty());
    NewScaf(QStringLiteral("R\"1\" & A"), 4, 0.84, 50);
    // A coefficient far below the accepted minimum is saved and read back unchanged: the
    // replacement by 0.84 belongs to the calculation, not to the file. It also pins the exponent
    // form, 1E-5.
    NewScaf(QStringLiteral("R2"), 0, 1e-5, 0);
    const QByteArray bytes = Written([&](QIODevice& out) { data->Scafs->WriteXml(out); });
    EXPECT_EQ(Lines(bytes), (QStringList{
                                QStringLiteral("<RUSZTOWANIA>"),
                                QStringLiteral("  <RUSZTOWANIE symbol=\"R&quot;1&quot; &amp; A\" pracownicy=\"4\" wspolczynnik=\"0.84\">"),
                                QStringLiteral("  </RUSZTOWANIE>"),
                                QStringLiteral("  <RUSZTOWANIE symbol=\"R2\" pracownicy=\"0\" wspolczynnik=\"1E-5\">"),
                                QStringLiteral("  </RUSZTOWANIE>"),
                                QStringLiteral("</RUSZTOWANIA>"),
                            }));
    // A separate document receives the entries, so what is found in it can only come from the XML
    // or from defaults.
    TQ7Data other;
    const Parsed xml = Parse(bytes);
    other.Scafs->ReadXml(xml.root());
    ASSERT_EQ(other.Scafs->Count(), 2);
    EXPECT_EQ(other.Scafs->GetItem(0)->Symbol, QStringLiteral("R\"1\" & A"));
    EXPECT_EQ(other.Scafs->GetItem(0)->Workers, 4);
    EXPECT_DOUBLE_EQ(other.Scafs->GetItem(0)->W, 0.84);
    EXPECT_DOUBLE_EQ(other.Scafs->GetItem(1)->W, 1e-5);
    EXPECT_DOUBLE_EQ(other.Scafs->GetItem(0)->LabourHours, 0);   // hours come from the positions
}

TEST_F(ScafTest, RusztowaniaReadingRules)
{
    // A missing and a blank worker count both read as 0 without a message, and the unknown element
    // INNY is skipped, which leaves two entries.
    const Parsed lax = ParseText(QStringLiteral(
        "<RUSZTOWANIA><RUSZTOWANIE symbol=\"A\" wspolczynnik=\"0.5\"/><INNY/>"
        "<RUSZTOWANIE symbol=\"B\" pracownicy=\" \" wspolczynnik=\"1\"/></RUSZTOWANIA>"));
    data->Scafs->ReadXml(lax.root());
    ASSERT_EQ(data->Scafs->Count(), 2);
    EXPECT_EQ(data->Scafs->GetItem(0)->Workers, 0);
    EXPECT_EQ(data->Scafs->GetItem(1)->Workers, 0);
    // Workers that are text were no workers without a word: told, and read as 0 when the reader
    // takes the damaged value; without one the reading fails.
    const Parsed text = ParseText(QStringLiteral(
        "<RUSZTOWANIA><RUSZTOWANIE symbol=\"C\" pracownicy=\"kilku\" wspolczynnik=\"1\"/></RUSZTOWANIA>"));
    const QString told = QStringLiteral("Niepoprawna wartość atrybutu pracownicy <kilku> w węźle <RUSZTOWANIE> rusztowania <C>");
    QStringList messages;
    data->Scafs->ReadXml(text.root(), [&messages](const QString& m) { messages << m; });
    EXPECT_EQ(messages, QStringList{told});
    // Three, because ReadXml appends to the two entries already in the list and does not replace
    // them.
    ASSERT_EQ(data->Scafs->Count(), 3);
    EXPECT_EQ(data->Scafs->GetItem(2)->Workers, 0);
    // Without a callback the same text arrives as the message of the exception.
    try {
        data->Scafs->ReadXml(text.root());
        ADD_FAILURE() << "read";
    } catch (const q7::EConvertError& e) {
        EXPECT_EQ(e.message(), told);
    }
    // The coefficient is stricter than the worker count: a decimal comma, an empty value and plain
    // text all make the reading throw.
    for (const char* w : {"0,84", "", "w"}) {
        const Parsed bad = ParseText(QStringLiteral("<RUSZTOWANIA><RUSZTOWANIE symbol=\"C\" pracownicy=\"1\" "
                                                    "wspolczynnik=\"%1\"/></RUSZTOWANIA>").arg(QLatin1String(w)));
        EXPECT_THROW(data->Scafs->ReadXml(bad.root()), q7::EConvertError) << w;
    }
}

// ---- Calculation variant ----------------------------------------------------------------------

namespace {

// Each letter has the bit of its place in the alphabet, from A at bit 0 to Z at bit 25. In a
// position's mask the A bit means active; a mask without it belongs to a struck-out position.
constexpr int32_t A = 1, B = 2, C = 4, D = 8, Z = 1 << 25;

// Selected has to be assigned before SetStruckOut, because the struck-out switch is itself a bit
// of Selected and a later assignment would wipe it.
TQ7Variant MakeVariant(int32_t selected, bool struck, int mode)
{
    TQ7Variant v;
    v.Selected = selected;
    v.SetStruckOut(struck);
    v.Mode = mode;
    return v;
}

}

TEST(Variant, ANewVariantIncludesActivePositionsOnly)
{
    TQ7Variant v;
    EXPECT_EQ(v.Selected, 1);
    EXPECT_EQ(v.Mode, 0);
    EXPECT_EQ(v.GetLetterText(u'A'), QStringLiteral("Aktywne pozycje"));
    EXPECT_EQ(v.GetLetterText(u'B'), QString());
    EXPECT_EQ(v.GetExpression(), QStringLiteral("+A"));
    // The first argument is the kind of node, 2 for a position and 1 for a chapter. With +A alone
    // an active position is taken whatever letters it carries, so A | C passes, while the mask 0
    // of a struck-out one does not.
    EXPECT_TRUE(v.IncludesMask(2, A));
    EXPECT_FALSE(v.IncludesMask(2, 0));
    EXPECT_TRUE(v.IncludesMask(2, A | C));
    EXPECT_TRUE(v.IncludesMask(1, 0));   // chapters always
}

// Two conditions decide. If A or the struck-out switch is chosen, the position's state must be one
// of those chosen. If other letters are chosen, mode 0 wants at least one of them on the position
// and mode 1 wants them all.
TEST(Variant, MembershipByActiveStateStruckOutAndLetters)
{
    struct Case {
        const char* what;
        int32_t selected;
        bool struck;
        int mode;
        int32_t mask;
        bool included;
    };
    // An active position without letters passes +A+C, but one marked only B fails: carrying other
    // letters shuts it out. When neither A nor struck out is chosen, the state is not looked at,
    // so +Z takes the mask Z although its A bit is missing. In mode 1 extra letters do no harm: B,
    // C and D satisfy *B*C.
    const Case cases[] = {
        {"-A: active", 0, true, 0, A, false},
        {"-A: struck out", 0, true, 0, 0, true},
        {"-A: struck out with letter, no letters chosen", 0, true, 0, C, true},
        {"+A+C: active marked C", A | C, false, 0, A | C, true},
        {"+A+C: active marked B", A | C, false, 0, A | B, false},
        {"+A+C: active without letters", A | C, false, 0, A, true},
        {"+A+C: struck out marked C", A | C, false, 0, C, false},
        {"+A-A+C: struck out marked C", A | C, true, 0, C, true},
        {"+A-A+C: struck out marked B", A | C, true, 0, B, false},
        {"+A*B*C: marked B only", A | B | C, false, 1, A | B, false},
        {"+A*B*C: marked B and C", A | B | C, false, 1, A | B | C | D, true},
        {"+C alone: active marked C", C, false, 0, A | C, true},
        {"+C alone: active without letters", C, false, 0, A, false},
        {"+Z: marked Z", Z, false, 0, Z, true},
        {"nothing chosen", 0, false, 0, A, false},
    };
    for (const Case& c : cases) {
        const TQ7Variant v = MakeVariant(c.selected, c.struck, c.mode);
        EXPECT_EQ(v.IncludesMask(2, c.mask), c.included) << c.what;
        // The same masks put to a chapter are all accepted, whatever the variant.
        EXPECT_TRUE(v.IncludesMask(1, c.mask)) << c.what;
    }
}

// A is written with a plus and struck out as -A whatever the mode. The other letters take a plus
// in mode 0 and an asterisk in modes 1 and 3, even when one of them comes first, as in *C*Z.
// Nothing chosen gives an empty text.
TEST(Variant, ExpressionNamesTheChosenLetters)
{
    const struct { int32_t selected; bool struck; int mode; const char* text; } cases[] = {
        {A | C | D, false, 0, "+A+C+D"},
        {0, true, 0, "-A"},
        {A | B, true, 3, "+A-A*B"},
        {C | Z, false, 1, "*C*Z"},
        {0, false, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MakeVariant(c.selected, c.struck, c.mode).GetExpression(), QLatin1String(c.text));
}

TEST(Variant, LettersAndDescriptions)
{
    TQ7Variant v;
    v.SetLetter(u'c', true);
    v.SetLetter(u'A', false);
    v.SetLetterText(u'C', QStringLiteral("Wariant z tynkiem"));
    v.SetLetter(u'1', true);   // not a letter: nothing
    EXPECT_TRUE(v.HasLetter(u'C'));
    EXPECT_FALSE(v.HasLetter(u'A'));
    // Exact equality shows that the digit set no bit, that the lower-case c landed on C and that A
    // was cleared.
    EXPECT_EQ(v.Selected, C);
    EXPECT_EQ(v.GetLetterText(u'c'), QStringLiteral("Wariant z tynkiem"));
    v.SetStruckOut(true);
    EXPECT_TRUE(v.StruckOut());
    EXPECT_EQ(v.Selected, C | VariantStruckOutBit);
    TQ7Variant copy;
    copy.Assign(v);
    EXPECT_EQ(copy.Selected, v.Selected);
    EXPECT_EQ(copy.GetLetterText(u'C'), QStringLiteral("Wariant z tynkiem"));
    // Descriptions are kept apart from the selection: A is switched off here, yet its text is
    // still there and is copied by Assign.
    EXPECT_EQ(copy.GetLetterText(u'A'), QStringLiteral("Aktywne pozycje"));
}

TEST(Variant, ElementWithDescriptionsRoundTrip)
{
    // Struck out goes to an attribute of its own, with -1 for true, and does not show among the
    // letters. Z is chosen but has no description, so it appears in aktywne without a child
    // element.
    TQ7Variant v = MakeVariant(A | C | Z, true, 1);
    v.SetLetterText(u'C', QStringLiteral("Tynk \"ciepły\""));
    v.SetLetterText(u'D', QStringLiteral("   "));   // blank: not written
    const QByteArray bytes = Written([&](QIODevice& out) { v.WriteXml(out, true); });
    EXPECT_EQ(Lines(bytes), (QStringList{
                                QStringLiteral("<WARIANT_OBLICZEN aktywne=\"ACZ\" skreslone=\"-1\" tryb=\"1\">"),
                                QStringLiteral("  <WARIANT symbol=\"A\" opis=\"Aktywne pozycje\">"),
                                QStringLiteral("  </WARIANT>"),
                                QStringLiteral("  <WARIANT symbol=\"C\" opis=\"Tynk &quot;ciepły&quot;\">"),
                                QStringLiteral("  </WARIANT>"),
                                QStringLiteral("</WARIANT_OBLICZEN>"),
                            }));
    // Without descriptions only the opening and closing lines remain.
    EXPECT_EQ(Lines(Written([&](QIODevice& out) { v.WriteXml(out, false); })).size(), 2);
    TQ7Variant back;
    const Parsed xml = Parse(bytes);
    back.ReadXml(xml.root());
    EXPECT_EQ(back.Selected, v.Selected);
    EXPECT_EQ(back.Mode, 1);
    EXPECT_EQ(back.GetLetterText(u'C'), QStringLiteral("Tynk \"ciepły\""));
}

TEST(Variant, ReadingRules)
{
    // Blanks around the letters are trimmed and their order does not matter, so " Cb " gives B and
    // C. A missing or blank mode reads as 0, and a missing switch as off.
    const struct { const char* xml; int32_t selected; int mode; } cases[] = {
        {"<WARIANT_OBLICZEN aktywne=\"AC\"/>", A | C, 0},
        {"<WARIANT_OBLICZEN aktywne=\"\" skreslone=\"-1\" tryb=\"2\"/>", VariantStruckOutBit, 2},
        {"<WARIANT_OBLICZEN aktywne=\"B\" skreslone=\"true\"/>", B | VariantStruckOutBit, 0},
        {"<WARIANT_OBLICZEN aktywne=\"B\" skreslone=\"False\" tryb=\" \"/>", B, 0},
        {"<WARIANT_OBLICZEN aktywne=\"a\"/>", A, 0},   // lower-case letters land on the same bits
        {"<WARIANT_OBLICZEN aktywne=\" Cb \"/>", B | C, 0},
    };
    for (const auto& c : cases) {
        TQ7Variant v;
        // All bits are set beforehand, so a bit that ReadXml failed to clear, including struck out
        // when its attribute is missing, would show in the comparison.
        v.Selected = -1;
        const Parsed xml = ParseText(QString::fromLatin1(c.xml));
        v.ReadXml(xml.root());
        EXPECT_EQ(v.Selected, c.selected) << c.xml;
        EXPECT_EQ(v.Mode, c.mode) << c.xml;
    }
    // A mode or a switch that is text was 0 (off) without a word: told, and read as 0 when the
    // reader takes the damaged value; without one the reading fails.
    {
        const Parsed text = ParseText(QStringLiteral("<WARIANT_OBLICZEN aktywne=\"B\" skreslone=\"tak\" tryb=\"x\"/>"));
        TQ7Variant v;
        // Starting from 5 proves that the 0 below was put there by the reading and is not the
        // default.
        v.Mode = 5;
        QStringList messages;
        v.ReadXml(text.root(), [&messages](const QString& m) { messages << m; });
        EXPECT_EQ(messages, (QStringList{QStringLiteral("Niepoprawna wartość atrybutu skreslone <tak> w węźle <WARIANT_OBLICZEN>"),
                                         QStringLiteral("Niepoprawna wartość atrybutu tryb <x> w węźle <WARIANT_OBLICZEN>")}));
        EXPECT_EQ(v.Selected, B);
        EXPECT_EQ(v.Mode, 0);
        EXPECT_THROW(v.ReadXml(text.root()), q7::EConvertError);
    }
    // A character no letter is was taken for some letter ("1" for Q, a blank for none the save
    // writes back): told, and left out.
    for (const char* active : {"1", "A B", "A-", "Ą"}) {
        SCOPED_TRACE(active);
        const Parsed text = ParseText(QStringLiteral("<WARIANT_OBLICZEN aktywne=\"%1\"/>").arg(QString::fromUtf8(active)));
        TQ7Variant v;
        QStringList messages;
        v.ReadXml(text.root(), [&messages](const QString& m) { messages << m; });
        EXPECT_EQ(messages, QStringList{QStringLiteral("Niepoprawna wartość atrybutu aktywne <%1> w węźle <WARIANT_OBLICZEN>")
                                            .arg(QString::fromUtf8(active))});
        // The expected bits come from the raw bytes: A and B for "A B", A for "A-", none for the
        // others. The third byte is read only after a leading A; for "A-" it is the terminating
        // zero, so the index stays within the string.
        EXPECT_EQ(v.Selected, active[0] == 'A' ? A | (active[2] == 'B' ? B : 0) : 0);
        EXPECT_THROW(v.ReadXml(text.root()), q7::EConvertError);
    }
    // The description of a symbol that is no letter was lost without a word: told, and left out.
    TQ7Variant v;
    // A description is taken for Z although Z is not chosen. The symbol must be one capital
    // letter, so "b" is refused here even though aktywne accepts lower case. The element INNY is
    // passed over without a message.
    const Parsed xml = ParseText(QStringLiteral(
        "<WARIANT_OBLICZEN aktywne=\"A\"><WARIANT symbol=\"Z\" opis=\"Ostatni\"/><WARIANT symbol=\"AB\" opis=\"x\"/>"
        "<WARIANT symbol=\"b\" opis=\"y\"/><INNY symbol=\"C\" opis=\"z\"/></WARIANT_OBLICZEN>"));
    QStringList messages;
    v.ReadXml(xml.root(), [&messages](const QString& m) { messages << m; });
    EXPECT_EQ(messages, (QStringList{QStringLiteral("Niepoprawna wartość atrybutu symbol <AB> w węźle <WARIANT>"),
                                     QStringLiteral("Niepoprawna wartość atrybutu symbol <b> w węźle <WARIANT>")}));
    EXPECT_THROW(TQ7Variant().ReadXml(xml.root()), q7::EConvertError);
    EXPECT_EQ(v.GetLetterText(u'Z'), QStringLiteral("Ostatni"));
    EXPECT_EQ(v.GetLetterText(u'A'), QStringLiteral("Aktywne pozycje"));
    EXPECT_EQ(v.GetLetterText(u'B'), QString());
    EXPECT_EQ(v.GetLetterText(u'C'), QString());

    // A letter without its description keeps the one it had, so that saving (which skips
    // empty descriptions) and opening again give the same variant.
    TQ7Variant w;
    const Parsed noText = ParseText(QStringLiteral("<WARIANT_OBLICZEN aktywne=\"A\"><WARIANT symbol=\"A\"/></WARIANT_OBLICZEN>"));
    w.ReadXml(noText.root());
    EXPECT_EQ(w.GetLetterText(u'A'), QStringLiteral("Aktywne pozycje"));
}

class VariantNodeTest : public EstimateTest {};

// Includes takes the kind and the mask from the node itself. The chapter and the struck-out
// position both have the mask 0, yet only the chapter is taken.
TEST_F(VariantNodeTest, NodesAreJudgedByTheirKindAndMask)
{
    TQ7TopNode* root = MakeRoot();
    TQ7TopNode* chapter = AddChapter(root, QStringLiteral("Rozdział"));
    chapter->VariantMask = 0;
    TQ7DatNode* marked = AddPosition(chapter, QStringLiteral("Marked"));
    marked->VariantMask = A | C;
    TQ7DatNode* struck = AddPosition(chapter, QStringLiteral("Struck"));
    struck->VariantMask = 0;
    const TQ7Variant v = MakeVariant(A | C, false, 0);
    EXPECT_TRUE(v.Includes(chapter));
    EXPECT_TRUE(v.Includes(marked));
    EXPECT_FALSE(v.Includes(struck));
}

// ---- Variant-analysis list ---------------------------------------------------------------------

TEST(VarList, ItemsAreAddedAndRemovedAlike)
{
    TQ7VarList list;
    auto* first = new TQ7VarListItem();
    auto* second = new TQ7VarListItem();
    // Add returns the index of the new item. From here the list holds the raw pointers, and a
    // caller gets one back to delete only through Remove.
    EXPECT_EQ(list.Add(first), 0);
    EXPECT_EQ(list.Add(second), 1);
    EXPECT_EQ(first->Description, QStringLiteral("<Nowy wariant>"));
    EXPECT_TRUE(first->Checked);
    EXPECT_EQ(first->Charges->ItemCount, 3);   // default charges: R, M, S
    EXPECT_EQ(first->GetExpression(), QStringLiteral("+A"));
    // Remove does not delete the item, so the unique_ptr takes it over afterwards. It also keeps
    // the object alive for the second Remove, which must throw.
    list.Remove(first);
    std::unique_ptr<TQ7VarListItem> owned(first);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem(0), second);
    try {
        list.Remove(first);
        ADD_FAILURE();
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Wariant nie należy do listy wariantów"));
    }
}

TEST(VarList, ElementRoundTripKeepsVariantsAndCharges)
{
    TQ7VarList list;
    // Unlike the scaffolding list, an empty variant list still writes its element.
    EXPECT_EQ(Lines(Written([&](QIODevice& out) { list.WriteXml(out); })),
              (QStringList{QStringLiteral("<WARIANTY_ANALIZA>"), QStringLiteral("</WARIANTY_ANALIZA>")}));
    auto* item = new TQ7VarListItem();
    item->Description = QStringLiteral("Wariant \"tańszy\"");
    item->Checked = false;
    item->Variant->Selected = A | D;
    item->Variant->SetStruckOut(true);
    // A list item writes its variant without descriptions, so this text must not turn up in the
    // output.
    item->Variant->SetLetterText(u'D', QStringLiteral("nie zapisywany w pozycji listy"));
    item->Charges->VatRate = 23;
    item->Charges->ChargeFlags = 16 | 8;
    AddCharge(*item->Charges, QStringLiteral("SJ"), true);
    // Charges are counted from 1: the added SJ is found at Item(4) when ItemCount is 4.
    item->Charges->Item(1).IndirectCost = 65.5f;
    list.Add(item);
    list.Add(new TQ7VarListItem());
    const QByteArray bytes = Written([&](QIODevice& out) { list.WriteXml(out); });
    const QStringList lines = Lines(bytes);
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.at(1), QStringLiteral("  <WARIANT_ANALIZA opis=\"Wariant &quot;tańszy&quot;\" aktywny=\"0\">"));
    EXPECT_EQ(lines.at(2), QStringLiteral("    <WARIANT_OBLICZEN aktywne=\"AD\" skreslone=\"-1\" tryb=\"0\">"));
    EXPECT_EQ(lines.at(3), QStringLiteral("    </WARIANT_OBLICZEN>"));
    EXPECT_TRUE(lines.at(4).startsWith(QStringLiteral("    <NARZUTY ")));
    EXPECT_FALSE(q7::fromCp1250(bytes).contains(QStringLiteral("nie zapisywany")));

    TQ7VarList back;
    const Parsed xml = Parse(bytes);
    back.ReadXml(xml.root());
    ASSERT_EQ(back.Count(), 2);
    const TQ7VarListItem* b = back.GetItem(0);
    EXPECT_EQ(b->Description, QStringLiteral("Wariant \"tańszy\""));
    EXPECT_FALSE(b->Checked);
    EXPECT_EQ(b->Variant->Selected, item->Variant->Selected);
    EXPECT_EQ(b->GetExpression(), QStringLiteral("+A-A+D"));
    EXPECT_EQ(b->Charges->ItemCount, 4);
    // 16 | 8 = 24, so both flags came back.
    EXPECT_EQ(b->Charges->ChargeFlags, 24);
    EXPECT_FLOAT_EQ(b->Charges->VatRate, 23);
    EXPECT_FLOAT_EQ(b->Charges->Item(1).IndirectCost, 65.5f);
    EXPECT_EQ(b->Charges->Item(4).ItemSymbol, QStringLiteral("SJ"));
    EXPECT_TRUE(back.GetItem(1)->Checked);
    // Written again, the same bytes.
    EXPECT_EQ(Written([&](QIODevice& out) { back.WriteXml(out); }), bytes);
}

TEST(VarList, EveryChildBecomesAnItem)
{
    TQ7VarList list;
    // The name of the child element is not looked at, so COKOLWIEK becomes an item too. A missing
    // aktywny reads as unchecked, although a newly made item starts out checked.
    const Parsed xml = ParseText(QStringLiteral(
        "<WARIANTY_ANALIZA><WARIANT_ANALIZA opis=\"Pierwszy\" aktywny=\"-1\"/><COKOLWIEK opis=\"Drugi\"/>"
        "</WARIANTY_ANALIZA>"));
    list.ReadXml(xml.root());
    ASSERT_EQ(list.Count(), 2);
    EXPECT_TRUE(list.GetItem(0)->Checked);
    EXPECT_EQ(list.GetItem(1)->Description, QStringLiteral("Drugi"));
    EXPECT_FALSE(list.GetItem(1)->Checked);
}

class VarListCalcTest : public EstimateTest {};

TEST_F(VarListCalcTest, AnItemIsCalculatedWithItsOwnCharges)
{
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* p1 = AddPosition(root, QStringLiteral("Beton"));
    AddRow(p1, 20, QStringLiteral("1234567-1"), 10.0, 2.0);
    TQ7DatNode* p2 = AddPosition(root, QStringLiteral("Piasek"));
    AddRow(p2, 20, QStringLiteral("2000001"), 5.0, 1.0);
    AddRow(p2, 10, QStringLiteral("111-1"), 20.0, 3.0);

    // Calculate needs only the item and the document, so the item lives on the stack and is not
    // added to a list. Expected for M: 10 * 2 + 5 * 1 = 25 over both positions; for R: 20 * 3 =
    // 60.
    TQ7VarListItem full;
    full.Calculate(*data);
    EXPECT_DOUBLE_EQ(BaseOf(*full.Results, QStringLiteral("M")), 25);
    EXPECT_DOUBLE_EQ(BaseOf(*full.Results, QStringLiteral("R")), 60);

    TQ7VarListItem labourOnly;
    // Without the M charge its base comes out as 0, while R keeps its 60: the item's own charges
    // decide what is summed.
    DeleteCharge(*labourOnly.Charges, QStringLiteral("M"));
    labourOnly.Calculate(*data);
    EXPECT_DOUBLE_EQ(BaseOf(*labourOnly.Results, QStringLiteral("M")), 0);
    EXPECT_DOUBLE_EQ(BaseOf(*labourOnly.Results, QStringLiteral("R")), 60);
    // The nodes' own totals are not touched by an analysis.
    EXPECT_DOUBLE_EQ(BaseOf(root->Results, QStringLiteral("M")), 0);

}

// Material-only positions of 100.00 (letter B) and 50.00 (letter C): each item sums the
// positions its own variant takes, whatever the document's variant is.
TEST_F(VarListCalcTest, AnItemSumsOnlyThePositionsOfItsOwnVariant)
{
    TQ7TopNode* root = MakeRoot();
    TQ7DatNode* b = AddPosition(root, QStringLiteral("Ściany"));
    AddRow(b, 20, QStringLiteral("1234567-1"), 100.0);
    // Bit 1 is the letter B. It is added with |= to keep the active bit, without which +A would
    // leave the position out.
    b->VariantMask |= 1 << 1;
    TQ7DatNode* c = AddPosition(root, QStringLiteral("Stropy"));
    AddRow(c, 20, QStringLiteral("2000001"), 50.0);
    c->VariantMask |= 1 << 2;
    // The document's variant is now +A+C, which would take only the 50.00 position. An item that
    // used it by mistake would miss the expected 150 and 100.
    data->Variant->SetLetter(u'C', true);

    // A new item starts with +A, so without letters it takes both positions, 100 + 50 = 150.
    // Adding B leaves out the position marked C, and adding C the one marked B.
    const struct {
        QString letters;
        double value;
    } cases[] = {{QString(), 150.0}, {QStringLiteral("B"), 100.0}, {QStringLiteral("C"), 50.0}};
    for (const auto& k : cases) {
        TQ7VarListItem item;
        for (QChar letter : k.letters)
            item.Variant->SetLetter(letter, true);
        item.Calculate(*data);
        EXPECT_DOUBLE_EQ(ResultsValue(*item.Results).toDouble(), k.value) << item.GetExpression().toStdString();
        EXPECT_DOUBLE_EQ(BaseOf(*item.Results, QStringLiteral("M")), k.value) << item.GetExpression().toStdString();
    }
    // The document's own totals are not touched by an analysis.
    EXPECT_DOUBLE_EQ(BaseOf(root->Results, QStringLiteral("M")), 0);
}
