// The title page of the estimate window: built from the field definitions when the window is
// made, its values kept in the estimate file and as the defaults of new estimates, and with
// "Beta" = 1 the form document (the page again when the form fails) and the documents panel.
#include "childtest.h"

#include <Q7CDocs.h>
#include <Q7CTitleDefs.h>
#include <Q7CTitlePage.h>
#include <Q7CSystem.h>
#include <Q7CXml.h>

#include <QDateEdit>
#include <QPushButton>
#include <pugixml.hpp>

#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>

using namespace childtest;

namespace {

// Points the global estimates folder at the fixture's directory, so the field definitions and
// saved defaults that a window reads and writes are those the test put there. The tests make
// windows with New and Open, change a value through a control, the estimate data or the form, and
// compare what comes back in the controls, in the data and in the saved bytes. FakeForm replaces
// the form document through a process-wide factory. Folder and factory both outlive a test, so
// tear-down puts them back.
class TitleTest : public ChildTest {
protected:
    void SetUp() override
    {
        ChildTest::SetUp();
        savedEstimates = SystemFolders.EstimatesDir;
        SystemFolders.EstimatesDir = dir;
    }
    void TearDown() override
    {
        // The base tear-down runs while EstimatesDir still points at dir, so whatever it does on
        // the way out sees the test's folder and not the restored one.
        ChildTest::TearDown();
        SystemFolders.EstimatesDir = savedEstimates;
        // A factory left installed would reach the next test. The one in the Beta test also holds
        // a reference to a local string, dead by then.
        SetTitleFormFactory(nullptr);
    }
    QLineEdit* Symbol(TMDIChild* w)
    {
        // qobject_cast gives null both for a missing control and for one that is not a line edit,
        // so a single null check in the tests covers both. The page itself must exist.
        return qobject_cast<QLineEdit*>(w->TitlePage()->Control(QStringLiteral("KOSZTORYS_SYMBOL")));
    }
    // Finds the first visible tab with this caption. A hidden tab of the same caption is passed
    // over, and -1 means that none is shown.
    int TabOf(TMDIChild* w, const QString& caption)
    {
        for (int i = 0; i < w->PageControl()->count(); ++i)
            if (w->PageControl()->tabText(i) == caption && w->PageControl()->isTabVisible(i))
                return i;
        return -1;
    }
    QString savedEstimates;
};

TEST_F(TitleTest, NewEstimateShowsTheFieldsAndTheirValuesTravelWithTheFile)
{
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(TabOf(w, QStringLiteral("Strona tytułowa")), 1);
    EXPECT_EQ(w->DocsPanel(), nullptr);
    ASSERT_NE(Symbol(w), nullptr);
    EXPECT_EQ(Symbol(w)->toolTip(), QStringLiteral("Pole [KOSZTORYS_SYMBOL]"));
    EXPECT_EQ(w->TitlePage()->Label(QStringLiteral("KOSZTORYS_WARTOSC"))->text(), QStringLiteral("Wartość"));
    w->PageControl()->setCurrentIndex(1);
    q7test::SaveScreenshot(*main);
    // Checked after the tab has been shown and painted: filling and displaying the controls must
    // not count as an edit.
    EXPECT_FALSE(w->Data().IsModified());

    // setText emits textChanged but not textEdited, so the modified mark expected next has to come
    // about without the signal reserved for typing.
    Symbol(w)->setText(QStringLiteral("K-7/2024"));
    EXPECT_TRUE(w->Data().IsModified());
    const QString file = dir + QStringLiteral("/tytul.q7x");
    ASSERT_TRUE(w->Save(file));
    TMDIChild* again = Open(file);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Symbol(again)->text(), QStringLiteral("K-7/2024"));
    // Loading a stored value into the control changes its text too, yet must not mark the estimate
    // as modified.
    EXPECT_FALSE(again->Data().IsModified());
}

TEST_F(TitleTest, SavedDefaultsFillANewEstimate)
{
    TMDIChild* w = New();
    // The ampersand and the quotes need escaping in an XML attribute and the ó is outside ASCII,
    // so the round trip fails if writing and reading disagree on any of them.
    Symbol(w)->setText(QStringLiteral("Wzór & \"1\""));
    // The defaults are written by this button alone; the estimate in w is never saved.
    w->TitlePage()->bnSaveFp->click();
    EXPECT_TRUE(QFileInfo::exists(dir + QStringLiteral("/StronaX.xml")));
    TMDIChild* fresh = New();
    EXPECT_EQ(Symbol(fresh)->text(), QStringLiteral("Wzór & \"1\""));
    // The default must reach the estimate's data as well as the control, and still leave the new
    // estimate unmodified.
    EXPECT_EQ(fresh->Data().GetTitleValue(QStringLiteral("KOSZTORYS_SYMBOL")), QVariant(QStringLiteral("Wzór & \"1\"")));
    EXPECT_FALSE(fresh->Data().IsModified());
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(TitleTest, DoubledPageElementStillOpensTheEstimateWithAnEmptyTab)
{
    TMDIChild* w = New();
    // Saved before the bad definitions are written, because the page is built when a window is
    // made: this one still gets good definitions and only the window opened below meets the
    // doubled element.
    const QString file = dir + QStringLiteral("/a.q7x");
    ASSERT_TRUE(w->Save(file));
    QFile page(dir + QStringLiteral("/Strona.xml"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<X><STRONA/><STRONA/></X>");
    page.close();
    TMDIChild* opened = Open(file);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(Boxes(), QStringList(QStringLiteral("Dokument zawiera kilka węzłów o nazwie <STRONA>")));
    // The failure costs only the page: it has no fields, while the estimate's tree is loaded as
    // usual.
    EXPECT_EQ(opened->TitlePage()->FieldCount(), 0);
    EXPECT_NE(opened->Data().Nodes->Root, nullptr);
}

// The shipped example opened with the shipped definitions: its empty "Data umowy" shows empty
// and is saved empty (once today's date at the first save, without an edit). A date or an amount
// the page does not keep is asked about with the other damaged values: "Nie" leaves the
// estimate unopened, "Tak" opens it without them.
TEST_F(TitleTest, TheExamplesEmptyDateStaysEmptyAndValuesThePageDoesNotKeepAreAskedAbout)
{
    // QFile::copy does not overwrite, so this also fails if the folder already holds a Strona.xml.
    ASSERT_TRUE(QFile::copy(QStringLiteral(Q7_EXAMPLES_DIR "/../Strona.xml"), dir + QStringLiteral("/Strona.xml")));
    const QByteArray example = ReadBytes(QStringLiteral(Q7_EXAMPLES_DIR "/Przyklad.q7x"));
    // Guards the premise of the test: replace() further down silently changes nothing when its
    // pattern is absent.
    ASSERT_TRUE(example.contains("<KOSZTORYS_UMOWA_DATA wartosc=\"\">"));
    const QString file = dir + QStringLiteral("/Przyklad.q7x");
    WriteBytes(file, example);
    TMDIChild* w = Open(file);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Boxes(), QStringList());
    w->PageControl()->setCurrentIndex(1);
    q7test::SaveScreenshot(*main, QStringLiteral("title-example"));
    auto* contract = qobject_cast<QDateEdit*>(w->TitlePage()->Control(QStringLiteral("KOSZTORYS_UMOWA_DATA")));
    ASSERT_NE(contract, nullptr);
    // A QDateEdit always holds some date, so emptiness is judged by the text it shows; trimming
    // lets a blank count as empty.
    EXPECT_EQ(contract->text().trimmed(), QString());
    EXPECT_EQ(qobject_cast<QDateEdit*>(w->TitlePage()->Control(QStringLiteral("KOSZTORYS_DATA")))->date(), QDate(2024, 5, 6));
    EXPECT_FALSE(w->Data().IsModified());
    ASSERT_TRUE(w->Save(file));
    // Both dates go back as they were read: the empty one stays empty and 6 May 2024 is written as
    // 2024-05-06.
    EXPECT_TRUE(ReadBytes(file).contains("<KOSZTORYS_UMOWA_DATA wartosc=\"\">"));
    EXPECT_TRUE(ReadBytes(file).contains("<KOSZTORYS_DATA wartosc=\"2024-05-06\">"));
    Close(w);

    QByteArray damaged = example;
    // 2024 is a leap year, but its February still ends on the 29th, so this date has the right
    // form and does not exist.
    damaged.replace("<KOSZTORYS_UMOWA_DATA wartosc=\"\">", "<KOSZTORYS_UMOWA_DATA wartosc=\"2024-02-30\">");
    // 1e15 can be read as a number and is still expected in the question beside the impossible
    // date.
    damaged.replace("<KOSZTORYS_WARTOSC wartosc=\"0\">", "<KOSZTORYS_WARTOSC wartosc=\"1e15\">");
    const QString other = dir + QStringLiteral("/uszkodzony.q7x");
    WriteBytes(other, damaged);
    // Both values are gathered into one question, a line for each, before the choice. The
    // comparison is exact, down to the separators, which are LF followed by CR.
    const QString question = QStringLiteral(
        "Niepoprawna wartość atrybutu wartosc <2024-02-30> w węźle <KOSZTORYS_UMOWA_DATA>\n\r"
        "Niepoprawna wartość atrybutu wartosc <1e15> w węźle <KOSZTORYS_WARTOSC>\n\r"
        "Niepoprawne wartości zostaną pominięte.\n\rPlik kosztorysu uszkodzony - kontynuować?");
    prompts->boxes.clear();
    prompts->answers = {q7::BtnNo};
    EXPECT_EQ(Open(other), nullptr);
    EXPECT_EQ(Boxes(), QStringList{question});
    // Emptied so that the second opening is compared with its own question and not with two.
    prompts->boxes.clear();
    prompts->answers = {q7::BtnYes};
    TMDIChild* agreed = Open(other);
    ASSERT_NE(agreed, nullptr);
    EXPECT_EQ(Boxes(), QStringList{question});
    // The two omitted values read differently afterwards: the date is an invalid QVariant, the
    // amount is a double zero.
    EXPECT_FALSE(agreed->Data().TitleField(QStringLiteral("KOSZTORYS_UMOWA_DATA")).isValid());
    EXPECT_EQ(agreed->Data().TitleField(QStringLiteral("KOSZTORYS_WARTOSC")), QVariant(0.0));
    EXPECT_EQ(qobject_cast<QDateEdit*>(agreed->TitlePage()->Control(QStringLiteral("KOSZTORYS_UMOWA_DATA")))->text().trimmed(),
              QString());
}

// Title form that keeps its values in a map and has a plain label as its widget. QMap iterates by
// key, so values are saved and listed in the order of their names, not in the order they were set.
class FakeForm : public TQ7CTitleForm {
public:
    // The label belongs to its Qt parent. The form keeps a bare pointer and never deletes it.
    explicit FakeForm(QWidget* parent) : m_widget(new QLabel(QStringLiteral("formularz"), parent)) {}
    QWidget* Widget() override { return m_widget; }
    bool Editing() const override { return editing; }
    void EditFirstField() override { editing = true; }
    // An unknown name gives an invalid QVariant and adds nothing to the map.
    QVariant GetFieldValue(const QString& name) override { return values.value(name); }
    void SetFieldValue(const QString& name, const QVariant& value) override { values[name] = value; }
    void SaveValues(QIODevice& stream) override
    {
        XmlBeginTag(stream, QStringLiteral("WARTOSCI"));
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            // The attribute travels inside the opening tag's text, while the closing tag takes the
            // bare key. Values are written as strings, so a number comes back from LoadValues as
            // text.
            XmlBeginTag(stream, it.key() + QStringLiteral(" wartosc=") + XmlQuotedAttr(it.value().toString()));
            XmlEndTag(stream, it.key());
        }
        XmlEndTag(stream, QStringLiteral("WARTOSCI"));
    }
    // Merges into the map without clearing it: a name absent from the element keeps the value it
    // had.
    void LoadValues(const pugi::xml_node& element) override
    {
        for (pugi::xml_node c = element.first_child(); c; c = c.next_sibling())
            values[XmlNodeName(c)] = GetXmlAttr(c, "wartosc");
    }
    QList<QPair<QString, QVariant>> FieldsInOrder() override
    {
        QList<QPair<QString, QVariant>> fields;
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            fields.append({it.key(), it.value()});
        return fields;
    }
    void StoreAndEndEdit() override { editing = false; }
    void RestartEdit() override {}
    void Recalculate() override {}
    bool editing = false;
    QMap<QString, QVariant> values;

private:
    QWidget* m_widget;
};

TEST_F(TitleTest, BetaDocksTheFormAndTheDocumentsPanel)
{
    SetSetting(QStringLiteral("Beta"), QStringLiteral("1"));
    SetSetting(QStringLiteral("Folder szablonów V5"), dir);
    QString opened;
    // Records what the window asked for as file and form name joined by a bar. Ownership of the
    // form passes to the window with the returned pointer.
    SetTitleFormFactory([&opened](QWidget* parent, const QString& file, const QString& form) {
        opened = file + u'|' + form;
        return std::make_unique<FakeForm>(parent);
    });
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(Boxes().isEmpty());
    EXPECT_EQ(opened, dir + QStringLiteral("/Q7-Strona tytułowa (1).v5t|STRONA-TYTULOWA"));
    auto* form = static_cast<FakeForm*>(w->TitleForm());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(w->PageControl()->widget(1), form->Widget());
    EXPECT_EQ(w->PageControl()->tabText(1), QStringLiteral("Strona tytułowa"));
    EXPECT_EQ(TabOf(w, QStringLiteral("Strona tytułowa")), 1);
    ASSERT_NE(w->DocsPanel(), nullptr);
    // With both tabs missing the sides would be -1 and 0, so the comparison still fails.
    EXPECT_EQ(TabOf(w, QStringLiteral("Dokumenty")), TabOf(w, QStringLiteral("RMS")) + 1);
    w->PageControl()->setCurrentIndex(1);
    // Only EditFirstField sets this flag, so the switch to the tab must have called it.
    EXPECT_TRUE(form->editing);
    q7test::SaveScreenshot(*main);

    // The values live in the form.
    w->Data().SetTitleValue(QStringLiteral("KOSZTORYS_SYMBOL"), QStringLiteral("F-1"));
    EXPECT_EQ(form->values.value(QStringLiteral("KOSZTORYS_SYMBOL")), QVariant(QStringLiteral("F-1")));
    // FakeForm never raises OnChanged itself, so the test does it in the form's place.
    form->OnChanged();
    EXPECT_TRUE(w->Data().IsModified());
    const QString file = dir + QStringLiteral("/beta.q7x");
    ASSERT_TRUE(w->Save(file));
    TMDIChild* again = Open(file);
    ASSERT_NE(again, nullptr);
    // The second window has a FakeForm of its own with an empty map, so the value has passed
    // through SaveValues, the file and LoadValues.
    EXPECT_EQ(again->Data().GetTitleValue(QStringLiteral("KOSZTORYS_SYMBOL")), QVariant(QStringLiteral("F-1")));
}

TEST_F(TitleTest, AFailingFormFallsBackToThePageThatKeepsTheValues)
{
    SetSetting(QStringLiteral("Beta"), QStringLiteral("1"));
    // The return type is spelled out because the body only throws: it would be deduced as void and
    // not fit the factory.
    SetTitleFormFactory([](QWidget*, const QString&, const QString&) -> std::unique_ptr<TQ7CTitleForm> {
        throw q7::Exception(QStringLiteral("Uszkodzony szablon"));
    });
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Boxes(), QStringList(QStringLiteral("Niepowodzenie utworzenia formularza strony tytułowej.\n\rUszkodzony szablon")));
    EXPECT_EQ(w->TitleForm(), nullptr);
    EXPECT_EQ(TabOf(w, QStringLiteral("Strona tytułowa")), 1);
    ASSERT_NE(Symbol(w), nullptr);
    ASSERT_NE(w->DocsPanel(), nullptr);

    // Read and written as without the form: nothing of the file's title page is lost.
    Symbol(w)->setText(QStringLiteral("Z-9"));
    EXPECT_EQ(w->Data().GetTitleValue(QStringLiteral("KOSZTORYS_SYMBOL")), QVariant(QStringLiteral("Z-9")));
    const QString file = dir + QStringLiteral("/fallback.q7x");
    ASSERT_TRUE(w->Save(file));
    EXPECT_TRUE(ReadBytes(file).contains("<KOSZTORYS_SYMBOL wartosc=\"Z-9\">"));
    TMDIChild* again = Open(file);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Symbol(again)->text(), QStringLiteral("Z-9"));

    // Without any factory (as the program is today) the same fallback.
    SetTitleFormFactory(nullptr);
    // w and again have each reported the failure by now; emptying the list leaves the one box of
    // the next window to be counted.
    prompts->boxes.clear();
    TMDIChild* plain = New();
    ASSERT_EQ(Boxes().size(), 1);
    // Only the beginning is compared, as the reason that follows is not the one thrown above.
    EXPECT_TRUE(Boxes()[0].startsWith(QStringLiteral("Niepowodzenie utworzenia formularza strony tytułowej.\n\r")));
    EXPECT_NE(Symbol(plain), nullptr);
}

}
