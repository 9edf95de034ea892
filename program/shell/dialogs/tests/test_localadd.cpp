// "Dane nakładu": loading a row, the code look-up through the cache and the register, the
// price of the price lists, and an OK that changes nothing unless everything can be done.
#include "Q7CLocalAdd.h"
#include "dlgtest.h"
#include "localadd_fixture.h"

#include <q7/exception.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {

using dlgtest::EstimateFixture;

// The helpers find editors by object name, so a widget renamed in the dialog comes back as null
// and the test that uses it crashes on the first call instead of failing an expectation.
class LocalAdd : public EstimateFixture {
protected:
    QLineEdit* edit(TFQ7CLocalAdd& d, const char* name) { return d.findChild<QLineEdit*>(QLatin1String(name)); }
    // Types a code as the user would (the edit counts as modified).
    void TypeCode(TFQ7CLocalAdd& d, const QString& code)
    {
        // QLineEdit::setText does not emit textEdited, so the signal a keystroke would raise is
        // sent by hand. It comes after the text is in place, for slots that read the edit back.
        edit(d, "edCode")->setText(code);
        emit edit(d, "edCode")->textEdited(code);
    }
    // Returns the texts in the order the boxes came up, so one comparison with a list checks their
    // number as well as their wording.
    QStringList BoxTexts()
    {
        QStringList out;
        for (const auto& b : prompts->boxes)
            out << b.text;
        return out;
    }
};

TEST_F(LocalAdd, AKindWithoutInputsIsRefused)
{
    TQ7NakEx row(data.get());
    row.Code.Kind = 30;
    TFQ7CLocalAdd dialog;
    try {
        dialog.SetInput(row);
        // FAIL returns from the test, so a SetInput that does not throw can't end as a pass.
        FAIL() << "loaded";
    } catch (const q7::Exception& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Typ <30> nakładu bez obsługi"));
    }
}

TEST_F(LocalAdd, LoadingShowsTheRowAndItsInput)
{
    // The arguments are kind, code, price, local kind (1 for an input of the register, 3 for a
    // local one), name and unit code; unit 33 is the "kg" expected below.
    TQ7NakEx* row = AddRow(20, QStringLiteral("1234567-1"), 12.5, 1, QStringLiteral("Cement"), 33);
    row->Norm = 0.125;
    row->SetAuxiliary(true);
    TFQ7CLocalAdd dialog;
    dialog.SetInput(*row);
    dialog.show();
    EXPECT_EQ(edit(dialog, "edCode")->text(), QStringLiteral("1234567-1"));
    EXPECT_EQ(edit(dialog, "edUnit")->text(), QStringLiteral("kg"));
    // The unit belongs to the register's input here, so it is shown but locked. The same edit
    // opens up once the row is switched to local.
    EXPECT_TRUE(edit(dialog, "edUnit")->isReadOnly());
    EXPECT_EQ(dialog.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->toPlainText(), QStringLiteral("Cement"));
    EXPECT_EQ(edit(dialog, "edNorma")->text(), QStringLiteral("0,125"));
    EXPECT_EQ(edit(dialog, "edNakPrice")->text(), QStringLiteral("12,50"));
    EXPECT_EQ(edit(dialog, "edRmsPrice")->text(), QStringLiteral("12,50"));
    EXPECT_EQ(dialog.LocalKind(), 1);
    // OK without touching anything keeps the row where it was.
    TRmsNode* node = row->GetRmsNode();
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(row->GetRmsNode(), node);
    // The same pointer is not enough: a row taken out and put back twice would also leave it
    // unchanged, while the count of 1 rules out a second entry.
    EXPECT_EQ(node->Users->GetCount(), 1);
    // An untouched code is not looked up again, so OK here must work without the register.
    EXPECT_EQ(reg.Asked, 0);
    EXPECT_TRUE(row->GetAuxiliary());
}

// One code typed over a row that starts on 1234567-1. A case with a text in refused expects the
// row unchanged, and its unit, nameShown and usersOfTarget are not read; askedRegister is checked
// either way.
struct LookupCase {
    const char* name;
    bool local;             // "&Lokalny" chosen
    const char* code;
    const char* refused;    // the box, empty when OK passes
    const char* unit;       // shown after the look-up
    const char* nameShown;
    int usersOfTarget;      // users of the input the row ends in
    bool askedRegister;
};

// gtest finds this overload by the argument's type and prints the case name on failure instead of
// the struct's bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class LocalAddLookup : public LocalAdd, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(LocalAddLookup, CodeLookUpAndOk)
{
    const LookupCase& c = GetParam();
    // The row being edited, and other inputs already in the estimate.
    TQ7NakEx* row = AddRow(20, QStringLiteral("1234567-1"), 5, 1, QStringLiteral("Cement"), 33);
    AddRow(20, QStringLiteral("2000001"), 7, 1, QStringLiteral("Piasek z cache"), 60);
    AddRow(20, QStringLiteral("12"), 3, 3, QStringLiteral("Własny żwir"), 34);
    // The shown name is put together from the group and the details with the outer blanks cut:
    // "Kruszywa" and " grys 2-8 " give "Kruszywa grys 2-8".
    reg.Put(20, QStringLiteral("3000001"), QStringLiteral("Kruszywa"), QStringLiteral(" grys 2-8 "), 34, 501);
    // A group that starts with a star is left out of the name, so this entry must show as "folia
    // PE" alone.
    reg.Put(20, QStringLiteral("4000001"), QStringLiteral("*Różne"), QStringLiteral(" folia PE "), 50, 502);
    // The same code stands in the cache under another name and in the register under this one, so
    // the name the row ends with tells which of them answered.
    reg.Put(20, QStringLiteral("2000001"), QStringLiteral("Rejestr"), QStringLiteral("piasek"), 60, 503);
    TRmsNode* old = row->GetRmsNode();

    TFQ7CLocalAdd dialog;
    dialog.SetInput(*row);
    // The focus check below needs an active window, since QApplication::focusWidget is null
    // without one.
    dlgtest::Activate(dialog);
    // The mode has to be chosen before the code is typed, because the switch to local replaces
    // what the code edit shows.
    if (c.local)
        dialog.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->click();
    TypeCode(dialog, QString::fromUtf8(c.code));
    dialog.accept();
    if (*c.refused) {
        EXPECT_EQ(BoxTexts(), QStringList{QString::fromUtf8(c.refused)});
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(QApplication::focusWidget(), edit(dialog, "edCode"));
        // Still linked as before.
        EXPECT_EQ(row->GetRmsNode(), old);
        // The link has two sides: the row points to its input and the input lists the row. A
        // refused OK must leave both, so the pointer and the list are checked separately.
        EXPECT_GE(old->Users->IndexOf(row), 0);
        EXPECT_EQ(NakCodeToStr(row->Code), QStringLiteral("1234567-1"));
    } else {
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        ASSERT_NE(row->GetRmsNode(), nullptr);
        EXPECT_EQ(UnitName(row->GetUnitCode()), QString::fromUtf8(c.unit));
        EXPECT_NE(row->GetRmsNode(), old);
        // Joining an input that already had a row gives 2 users, as for 2000001 and 12. An input
        // made from the register has only this row, which gives 1.
        EXPECT_EQ(row->GetRmsNode()->Users->GetCount(), c.usersOfTarget);
        EXPECT_GE(row->GetRmsNode()->Users->IndexOf(row), 0);
        EXPECT_EQ(row->GetName(), QString::fromUtf8(c.nameShown));
        EXPECT_EQ(row->GetLocalKind(), c.local ? 3 : 1);
    }
    // Checked for refused codes too: an empty code is turned down without a question to the
    // register, while 9999999 is turned down only after it was asked.
    EXPECT_EQ(reg.Asked > 0, c.askedRegister);
}

// The last argument turns each case name into part of the test name, so the names must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocalAddLookup,
    ::testing::Values(
        LookupCase{"Empty", false, "", "Pole kodu nakładu nie może być puste", "", "", 0, false},
        LookupCase{"Unknown", false, "9999999", "Nakładu o takim kodzie nie znaleziono", "", "", 0, true},
        // The cache answers before the register.
        LookupCase{"CacheGlobal", false, "2000001", "", "m3", "Piasek z cache", 2, false},
        LookupCase{"CacheLocal", true, "12", "", "t", "Własny żwir", 2, false},
        LookupCase{"Register", false, "3000001", "", "t", "Kruszywa grys 2-8", 1, true},
        LookupCase{"StarGroupGivesDetailsAlone", false, "4000001", "", "m2", "folia PE", 1, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LocalAdd, AnUnparsableCodeShowsTheParsersMessage)
{
    // A labour code has room for three characters.
    TQ7NakEx* row = AddRow(10, QStringLiteral("999-1"), 20, 1, QStringLiteral("Robotnicy"), 149);
    TFQ7CLocalAdd dialog;
    dialog.SetInput(*row);
    dialog.show();
    TypeCode(dialog, QStringLiteral("1234"));
    // The expected text comes from the parser itself, so the test does not fix its wording, only
    // that the dialog passes it on unchanged. At four characters the code is within the 7 allowed
    // for labour from the register, so the width rule is not what stops it.
    TRmsCode probe;
    QString parser;
    try {
        ParseEtoCode(10, QStringLiteral("1234"), probe);
    } catch (const q7::Exception& e) {
        parser = e.message();
    }
    // Guards the comparison below: if the parser took "1234", there would be no message to expect.
    ASSERT_FALSE(parser.isEmpty());
    dialog.accept();
    EXPECT_EQ(BoxTexts(), QStringList{parser});
    EXPECT_TRUE(dialog.isVisible());
}

// The mode goes into ChoiceMode; the price is the one expected from the three lists, written with
// a dot.
struct ModeCase {
    uint8_t mode;
    const char* price;
};

class LocalAddChoice : public LocalAdd, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(LocalAddChoice, ThePriceOfTheListsFollowsTheChoiceMode)
{
    // 12.00, nothing, 10.50 in three lists.
    AttachLists({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    data->Prices->ChoiceMode = GetParam().mode;
    reg.Put(20, QStringLiteral("3000001"), QStringLiteral("Kruszywa"), QStringLiteral("grys"), 34, 501);
    TRmsCode key;
    ParseEtoCode(20, QStringLiteral("3000001"), key);
    // Prices are keyed by list symbol and code, as "A|" and the key text. List B gets no entry,
    // which is how a list without a price for this code comes about.
    prices.Prices.insert(QStringLiteral("A|") + dlgtest::KeyText(key), q7::Currency::fromDouble(12.0));
    prices.Prices.insert(QStringLiteral("C|") + dlgtest::KeyText(key), q7::Currency::fromDouble(10.5));
    TQ7NakEx* row = AddRow(20, QStringLiteral("1234567-1"), 5);
    TFQ7CLocalAdd dialog;
    dialog.SetInput(*row);
    dialog.show();
    TypeCode(dialog, QStringLiteral("3000001"));
    TQ7LocalAddLogic::TRefusal refusal;
    // The look-up is run on the logic directly, without OK, so the form can be read before
    // anything is written to the row.
    dialog.Logic()->Form.Code = QStringLiteral("3000001");
    ASSERT_TRUE(dialog.Logic()->LookupCode(refusal)) << refusal.Message.toStdString();
    EXPECT_EQ(dialog.Logic()->Form.RmsPrice, q7::Currency::fromDouble(QString::fromLatin1(GetParam().price).toDouble()));
    EXPECT_EQ(dialog.Logic()->Form.NakPrice, dialog.Logic()->Form.RmsPrice);
    // Each attached list keeps its place even without a price, so index 1 is list B, and it holds
    // an empty value rather than zero.
    ASSERT_EQ(dialog.Logic()->Form.ListPrices.size(), 3);
    EXPECT_FALSE(dialog.Logic()->Form.ListPrices[1].has_value());
}

// Mode 1 expects 10.50, the lowest price present, so the gap of list B must not count as 0. Modes
// 0 and 2 expect 12.00, the price of list A.
INSTANTIATE_TEST_SUITE_P(Modes, LocalAddChoice,
                         ::testing::Values(ModeCase{0, "12.00"}, ModeCase{1, "10.50"}, ModeCase{2, "12.00"}));

TEST_F(LocalAdd, ARefusedOkAfterACodeChangeKeepsTheOldInputsUsers)
{
    // Two rows share one local input; the edited one gets a new local code with a unit that
    // does not exist: nothing may have moved when OK says no.
    TQ7NakEx* row = AddRow(20, QStringLiteral("15"), 4, 3, QStringLiteral("Własny"), 33);
    TQ7NakEx* other = AddRow(20, QStringLiteral("15"), 4, 3);
    TRmsNode* old = row->GetRmsNode();
    // The rest of the test means something only if both rows really hang on one input, hence the
    // fatal checks here.
    ASSERT_EQ(old, other->GetRmsNode());
    ASSERT_EQ(old->Users->GetCount(), 2);
    // The number of inputs is taken beforehand, to show that a refused OK leaves no half-made
    // input in the cache.
    const qsizetype inputs = data->RmsCache->TotalCount();

    TFQ7CLocalAdd dialog;
    dialog.SetInput(*row);
    dlgtest::Activate(dialog);
    ASSERT_EQ(dialog.LocalKind(), 3);
    TypeCode(dialog, QStringLiteral("77"));
    // The new code is acceptable on its own, and the unit is what stops OK. An OK that relinked
    // the row as soon as the code was settled would have moved it by then.
    edit(dialog, "edUnit")->setText(QStringLiteral("xyz"));
    dialog.accept();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes.first().text, QStringLiteral("Nieznana jednostka <xyz>"));
    EXPECT_EQ(QApplication::focusWidget(), edit(dialog, "edUnit"));
    EXPECT_EQ(row->GetRmsNode(), old);
    EXPECT_EQ(old->Users->GetCount(), 2);
    TRmsCode fifteen;
    ParseEtoCode(20, QStringLiteral("15"), fifteen);
    EXPECT_TRUE(SameNakCode(row->Code, fifteen));
    EXPECT_EQ(data->RmsCache->TotalCount(), inputs);

    // With a known unit the same OK goes through: a new local input, the old one keeps the other row.
    edit(dialog, "edUnit")->setText(QStringLiteral("m3"));
    // The same dialog goes on after its refusal: the typed code 77 is still waiting in it, and
    // only the unit was changed.
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_NE(row->GetRmsNode(), old);
    EXPECT_EQ(row->GetRmsNode()->RmsUnit, 60);
    EXPECT_EQ(row->GetRmsNode()->RmsLocal, 3);
    EXPECT_EQ(old->Users->GetCount(), 1);
    // Exactly one more: the input of code 77 is added, and that of code 15 stays because the other
    // row still uses it.
    EXPECT_EQ(data->RmsCache->TotalCount(), inputs + 1);
}

// The unit and text go into the dialog; message and focus are what the refusal must show and the
// object name of the field it must lead back to.
struct EmptyFieldCase {
    const char* name;
    const char* unit;
    const char* text;
    const char* message;
    const char* focus;
};

TEST_F(LocalAdd, EmptyUnitOrNameIsRefused)
{
    // Each case spoils one field and fills the other, so the message can come from that field
    // alone. The name is two blanks, not an empty text, so the check has to ignore blanks.
    const EmptyFieldCase cases[] = {
        {"unit", "", "nazwa", "Nie określono jednostki miary nakładu", "edUnit"},
        {"name", "m3", "  ", "Puste pole nazwy nakładu", "edName"},
    };
    for (const EmptyFieldCase& c : cases) {
        // The recorded boxes last for the whole test, so they are cleared before each case to let
        // the count of 1 hold.
        prompts->boxes.clear();
        TQ7NakEx* row = AddRow(20, QStringLiteral("16"), 4, 3, QStringLiteral("Własny"), 33);
        TFQ7CLocalAdd dialog;
        dialog.SetInput(*row);
        dlgtest::Activate(dialog);
        edit(dialog, "edUnit")->setText(QString::fromUtf8(c.unit));
        dialog.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->setPlainText(QString::fromUtf8(c.text));
        dialog.accept();
        ASSERT_EQ(prompts->boxes.size(), 1) << c.name;
        EXPECT_EQ(prompts->boxes.first().text, QString::fromUtf8(c.message));
        EXPECT_EQ(QApplication::focusWidget()->objectName(), QLatin1String(c.focus));
        EXPECT_TRUE(dialog.isVisible());
        // Closing by reject with the bad field still in place must not bring up the message a
        // second time, so the count stays at 1.
        dialog.reject();
        EXPECT_EQ(prompts->boxes.size(), 1) << "Cancel checks nothing";
    }
}

TEST_F(LocalAdd, SwitchingToLocalShowsAnEmptyCodeNotZeros)
{
    TQ7NakEx* row = AddRow(10, QStringLiteral("999-1"), 20, 1, QStringLiteral("Robotnicy"), 149);
    TFQ7CLocalAdd dialog;
    dialog.SetInput(*row);
    dialog.show();
    // A register code has no meaning as a local one, so the edit is emptied and the unit, now the
    // user's to give, can be typed.
    dialog.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->click();
    EXPECT_EQ(edit(dialog, "edCode")->text(), QString());
    EXPECT_FALSE(edit(dialog, "edUnit")->isReadOnly());
    dialog.findChild<QRadioButton*>(QStringLiteral("rbGlobal"))->click();
    // Going back restores the row's own code: the switch to local only changes what is shown and
    // must not lose it.
    EXPECT_EQ(edit(dialog, "edCode")->text(), QStringLiteral("999-1"));
}

// The prices the estimate file keeps (4 decimals, exact at any size), opened and confirmed with OK
// as they stand, are the prices they were: the fields showed 2 decimals, through a double that
// from some 10^13 zł holds no grosz, and OK took a row's fixed price and its input's fixed price
// back from them.
TEST_F(LocalAdd, PricesTheFileKeepsAreTheSameOnceConfirmed)
{
    AttachLists({QStringLiteral("A")});
    // Row and input prices differ in every case, so a price written back to the wrong one shows
    // up. The fields give at least two decimals and more only when needed: 125000 is "12,50" and
    // 123456 is "12,3456". The third row price has 18 digits, more than a double can hold exactly.
    const struct {
        const char* code;
        int64_t row, input;   // in ten-thousandths of a złoty
        QString shownRow;
    } cases[] = {
        {"1234567-1", 123456, 98765, QStringLiteral("12,3456")},
        {"2345678-1", 5, 123450, QStringLiteral("0,0005")},
        {"3456789-1", 987654321098765432, 922337203685477580, QStringLiteral("98765432109876,5432")},
        {"4567890-1", -123456789, -1, QStringLiteral("-12345,6789")},
        {"5678901-1", 125000, 250000, QStringLiteral("12,50")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        TQ7NakEx* row = AddRow(20, QString::fromLatin1(c.code), 1);
        TRmsNode* input = row->GetRmsNode();
        {
            // The braces limit the hold of the document's lock to the four setters, so it is free
            // again before the dialog is loaded and confirmed.
            QMutexLocker locker(&data->Lock);
            row->SetPriceFixed(true);
            row->SetPrice(q7::Currency::fromRaw(c.row));
            input->SetPriceFixed(true);
            input->SetPrice(q7::Currency::fromRaw(c.input));
        }
        TFQ7CLocalAdd dialog;
        dialog.SetInput(*row);
        dialog.show();
        // Compared as std::string so that a mismatch is printed as readable text.
        EXPECT_EQ(edit(dialog, "edNakPrice")->text().toStdString(), c.shownRow.toStdString());
        prompts->boxes.clear();
        dialog.accept();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
        // The raw integers are compared, so not even the last ten-thousandth can be lost in a
        // conversion.
        EXPECT_EQ(row->Price.raw(), c.row);
        EXPECT_EQ(input->RmsPrice, TRmsPrice(q7::Currency::fromRaw(c.input)));
    }
}

TEST_F(LocalAdd, ModifiedListPricesAreStoredForAGlobalRow)
{
    AttachLists({QStringLiteral("A"), QStringLiteral("B")});
    TQ7NakEx* row = AddRow(20, QStringLiteral("1234567-1"), 5);
    TFQ7CLocalAdd dialog;
    dialog.SetInput(*row);
    dialog.show();
    // The price edits are numbered from 0, so edPrice1 belongs to the second list, "B".
    QLineEdit* second = edit(dialog, "edPrice1");
    ASSERT_NE(second, nullptr);
    second->setText(QStringLiteral("8,25"));
    emit second->textEdited(second->text());
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // A single entry is expected: the edited price of B is stored under the row's code, and the
    // untouched one of A is not written at all.
    EXPECT_EQ(prices.Stored, QStringList{QStringLiteral("B|") + dlgtest::KeyText(row->Code) + QStringLiteral("=8.25")});
}

}

namespace {

// The register's pickers, answering what the test put in.
class FakePicker : public TQ7CInputPicker {
public:
    // An empty value stands for a cancelled pick: the caller's data is left alone and the answer
    // is false.
    std::optional<TQ7CRmsData> rms, sek;
    TRmsPrice sekPrice;
    // One list records both pickers in call order: the register's pick of kind 20 is noted as 20,
    // the price service's as -20.
    QList<int> kindsAsked;
    bool SelectRms(int kind, TQ7CRmsData& picked) override
    {
        kindsAsked << kind;
        if (rms)
            picked = *rms;
        return rms.has_value();
    }
    bool SelectSek(int kind, TQ7CRmsData& picked, TRmsPrice& price) override
    {
        kindsAsked << -kind;
        if (sek)
            picked = *sek;
        // The price is handed over even when the pick is cancelled, so the dialog has to go by the
        // returned answer and not by the price.
        price = sekPrice;
        return sek.has_value();
    }
};

class LocalAddPicker : public LocalAdd {
protected:
    void SetUp() override
    {
        LocalAdd::SetUp();
        // The picker is shared by the whole program, so the former one is kept and put back in
        // TearDown; otherwise later tests would hold a pointer to a member of a destroyed fixture.
        previous = SetInputPicker(&picker);
    }
    void TearDown() override
    {
        SetInputPicker(previous);
        LocalAdd::TearDown();
    }
    FakePicker picker;
    TQ7CInputPicker* previous = nullptr;
};

TEST_F(LocalAddPicker, TheRegisterPickFillsTheCodeAndOkLinksIt)
{
    reg.Put(20, QStringLiteral("3000001"), QStringLiteral("Kruszywa"), QStringLiteral("grys"), 34, 501);
    TQ7CRmsData d;
    // The picked data is read from the fake register, so the code OK links is one that the
    // register knows. The lambda is there because ParseEtoCode fills a key passed to it instead of
    // returning one.
    ASSERT_TRUE(reg.GetRmsBySymbol([] {
        TRmsCode k;
        ParseEtoCode(20, QStringLiteral("3000001"), k);
        return k;
    }(), d));
    picker.rms = d;
    TQ7NakEx* row = AddRow(20, QStringLiteral("1234567-1"), 5);
    TFQ7CLocalAdd dialog;
    dialog.SetInput(*row);
    dlgtest::Activate(dialog);
    dialog.PickCode();
    // Exactly one question, and with a positive kind: for a row of the register the pick goes to
    // the register and not to the price service.
    EXPECT_EQ(picker.kindsAsked, QList<int>{20});
    EXPECT_EQ(edit(dialog, "edCode")->text(), NakCodeToStr(d.Key));
    EXPECT_EQ(edit(dialog, "edUnit")->text(), QStringLiteral("t"));
    // With the code, unit and name filled by the pick, the norm is the next thing to enter, so the
    // focus goes there.
    EXPECT_EQ(QApplication::focusWidget(), edit(dialog, "edNorma"));
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(SameNakCode(row->Code, d.Key));
    EXPECT_EQ(row->GetName(), QStringLiteral("Kruszywa grys"));
}

TEST_F(LocalAddPicker, ThePriceServicePickFixesItsPriceOnALocalInput)
{
    // Local kind 3 is what sends PickCode to the price service, seen below as -20.
    TQ7NakEx* row = AddRow(20, QStringLiteral("15"), 4, 3, QStringLiteral("Własny"), 33);
    TQ7CRmsData d;
    ParseEtoCode(20, QStringLiteral("88"), d.Key);
    // The blanks around the name must be gone once OK has stored it, as "Cegła".
    d.Name = QStringLiteral("  Cegła  ");
    d.Unit = 20;
    picker.sek = d;
    picker.sekPrice = q7::Currency::fromDouble(1.75);
    TFQ7CLocalAdd dialog;
    dialog.SetInput(*row);
    dialog.show();
    dialog.PickCode();
    EXPECT_EQ(picker.kindsAsked, QList<int>{-20});
    EXPECT_EQ(edit(dialog, "edRmsPrice")->text(), QStringLiteral("1,75"));
    // The picked price is also marked as fixed, and OK must carry both the price and the mark over
    // to the input.
    EXPECT_TRUE(dialog.findChild<QCheckBox*>(QStringLiteral("cbRmsPriceFix"))->isChecked());
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_NE(row->GetRmsNode(), nullptr);
    EXPECT_EQ(row->GetRmsNode()->RmsName, QStringLiteral("Cegła"));
    EXPECT_EQ(row->GetRmsNode()->RmsLocal, 3);
    EXPECT_TRUE(row->GetRmsNode()->GetPriceFixed());
    EXPECT_EQ(row->GetRmsNode()->RmsPrice, TRmsPrice(q7::Currency::fromDouble(1.75)));
    // A cancelled pick changes nothing.
    picker.sek.reset();
    const QString code = edit(dialog, "edCode")->text();
    dialog.PickCode();
    EXPECT_EQ(edit(dialog, "edCode")->text(), code);
}

}

// A code longer than the mode allows (global: 7 for labour, 11 for materials, 9 for equipment;
// local: 2 for labour, 3 otherwise) is refused with the rule and stays as typed; the edit
// never cuts it.
TEST_F(LocalAdd, ACodeLongerThanTheModeAllowsIsRefusedWithTheRule)
{
    struct Case {
        uint8_t kind;
        bool local;
        const char* typed;
        const char* rule;   // empty: within the width
    };
    // The dash counts towards the width: "123-4567" has 8 characters against 7, "1234567-1234" 12
    // against 11 and "12345-6789" 10 against 9. The local codes "90" and "120" are exactly as long
    // as allowed and must pass the rule.
    const Case cases[] = {
        {10, true, "9001", "Kod nakładu lokalnego może mieć najwyżej 2 znaki"},
        {10, true, "90", ""},
        {20, true, "1200", "Kod nakładu lokalnego może mieć najwyżej 3 znaki"},
        {40, true, "120", ""},
        {10, false, "123-4567", "Kod nakładu z rejestru może mieć najwyżej 7 znaków"},
        {20, false, "1234567-1234", "Kod nakładu z rejestru może mieć najwyżej 11 znaków"},
        {40, false, "12345-6789", "Kod nakładu z rejestru może mieć najwyżej 9 znaków"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        prompts->boxes.clear();
        TQ7NakEx* row = AddRow(c.kind, c.kind == 10 ? QStringLiteral("999-1") : QStringLiteral("77-1"), 20, 1,
                               QStringLiteral("Wiersz"), 149);
        TFQ7CLocalAdd dialog;
        dialog.SetInput(*row);
        dialog.show();
        if (c.local)
            dialog.findChild<QRadioButton*>(QStringLiteral("rbLocal"))->click();
        TypeCode(dialog, QString::fromUtf8(c.typed));
        // Unit and name are filled in so that an allowed local code does not stop at the refusals
        // for an empty unit or name.
        edit(dialog, "edUnit")->setText(QStringLiteral("szt."));
        dialog.findChild<QPlainTextEdit*>(QStringLiteral("edName"))->setPlainText(QStringLiteral("Nowy"));
        dialog.accept();
        // Checked for allowed and refused codes alike: the text must be whole in both.
        EXPECT_EQ(edit(dialog, "edCode")->text(), QString::fromUtf8(c.typed));
        if (*c.rule) {
            EXPECT_EQ(BoxTexts(), QStringList{QString::fromUtf8(c.rule)});
            EXPECT_TRUE(dialog.isVisible());
        } else {
            EXPECT_FALSE(BoxTexts().contains(QString::fromUtf8(c.rule)));
            // Within the width other messages are tolerated, as the case is only about length;
            // just a box that begins like the rule counts as a failure.
            for (const QString& box : BoxTexts())
                EXPECT_FALSE(box.startsWith(QStringLiteral("Kod nakładu"))) << box.toStdString();
        }
    }
}
