// The title page's field definitions (Strona.xml), their editor, and the page built from them
// with its defaults (StronaX.xml), over files made in each test's own folder.
#include "Q7CFieldAdd.h"
#include "Q7CFpPar.h"
#include "Q7CTitleDefs.h"
#include "Q7CTitlePage.h"

#include <OxBoxes.h>
#include <Q7CData.h>
#include <Q7CFile.h>
#include <Q7CXml.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/modal.h>
#include <q7/prompts.h>
#include <QBuffer>
#include <QCalendarWidget>
#include <pugixml.hpp>

#include <screenshots.h>
#include <testenv.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>

namespace {

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

QString TestDir()
{
    // The folder takes the running test's name without its suite, so tests of different suites
    // need different names to keep their files apart. It can be called only while a test runs,
    // since current_test_info() is null otherwise.
    return q7test::freshDir(QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
}

// The ASSERT inside leaves only this helper, not the calling test, and it needs the void return
// type. The file is closed, and so flushed, when f goes out of scope, so the bytes can be read as
// soon as the call returns.
void Put(const QString& file, const QByteArray& bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray Read(const QString& file)
{
    // A file that cannot be opened reads as an empty array, exactly like a file of no bytes. A
    // test comparing two readings should therefore know from elsewhere that the file exists.
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The narrow strings are taken as UTF-8, so Polish letters and characters beyond Windows-1250 can
// be given in a symbol. The defaults describe an active field with no dictionary and no sizes,
// which is also what a reading gives for attributes that are absent.
TQ7CTitleFieldDef Def(const char* symbol, const char* type, const QString& desc, const char* dict = "",
                      const char* width = "", const char* height = "", bool active = true)
{
    TQ7CTitleFieldDef d;
    d.Symbol = QString::fromUtf8(symbol);
    d.Active = active;
    d.Type = QString::fromUtf8(type);
    d.Description = desc;
    d.Dictionary = QString::fromUtf8(dict);
    d.Width = QString::fromUtf8(width);
    d.Height = QString::fromUtf8(height);
    return d;
}

// The declaration matches the writer's byte for byte, with a lone carriage return as the line end,
// because one test compares whole buffers against it. The body is appended as it is: letters
// beyond ASCII must already be in Windows-1250, as ValuesXml delivers them.
QByteArray PageXml(const QByteArray& body)
{
    return "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r" + body;
}

// ---- The file -----------------------------------------------------------------------------

TEST(TitleDefs, EveryAttributeRoundTripsEscaped)
{
    // All five characters that XML reserves, together with Polish letters, so both the escaping
    // and the conversion to the file's code page are exercised by one string.
    const QString nasty = QStringLiteral("&<>\"' Łódź");
    const QString dir = TestDir();
    TQ7CTitleFieldDefs fields = {Def("A", "T", nasty, "RK", "40", "3"),
                                 Def("B", "L", QStringLiteral("x"), "TU", "20", "", false)};
    // A symbol names an element of the estimate file: such characters it cannot hold
    // (SymbolsNoFieldCanHaveAreLeftOutWithTheirFault reads them back as written, and leaves them out).
    fields[0].Symbol = QStringLiteral("Łódź_1");
    // The three optional attributes and the description of the first field carry the reserved
    // characters. The type is a lone quotation mark because the reader keeps one character only: a
    // longer type could not come back equal.
    fields[1].Dictionary = nasty;
    fields[1].Width = nasty;
    fields[1].Height = nasty;
    fields[1].Type = QStringLiteral("\"");
    SaveTitleFieldDefs(dir + QStringLiteral("/Strona.xml"), fields);
    const TQ7CTitleFieldDefs back = LoadTitleFieldDefs(dir);
    // The comparison is the defaulted one of TQ7CTitleFieldDef, so it covers each member,
    // including the second field's inactive state and its order after the first. A member added to
    // the structure but not to the file would fail here once a test sets it.
    EXPECT_EQ(back, fields);
}

TEST(TitleDefs, BlankOptionalAttributesAreLeftOut)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The dictionary and the width are a single space and the height is empty. Both forms count as
    // blank, so none of the three attributes may appear in the output.
    WriteTitleFieldDefs(buffer, {Def("KOSZTORYS_DATA", "D", QStringLiteral("Data"), " ", " ", "")});
    // The bytes are compared whole, so this also fixes the attribute order, the two-space indent,
    // the carriage returns and the separate closing tag of an element without content.
    EXPECT_EQ(buffer.data(), PageXml("<STRONA>\r  <POLE symbol=\"KOSZTORYS_DATA\" aktywne=\"T\" typ=\"D\" opis=\"Data\">\r"
                                     "  </POLE>\r</STRONA>\r"));
}

TEST(TitleDefs, ReaderFailuresNameTheirCause)
{
    struct Case {
        const char* name;
        QByteArray bytes;   // empty name: no file
        QString message;
    };
    const QString dir = TestDir();
    // The cases run from no file at all to a file the parser rejects. The two STRONA elements lie
    // inside another root, which shows that they are counted wherever they stand in the document.
    const Case cases[] = {
        {"missing", {}, QStringLiteral("Nie odnaleziono pliku opisu strony <Strona.xml>\n\rw folderze <") + dir + u'>'},
        {"empty", "", QStringLiteral("Plik <Strona.xml> definicji pól strony tytułowej jest pusty")},
        {"no page", PageXml("<STRONY><POLE symbol=\"A\"/></STRONY>"),
         QStringLiteral("Dokument nie zawiera węzła o nazwie <STRONA>")},
        {"two pages", PageXml("<X><STRONA/><STRONA/></X>"),
         QStringLiteral("Dokument zawiera kilka węzłów o nazwie <STRONA>")},
        {"broken", PageXml("<STRONA><POLE symbol=\"A></STRONA>"),
         QStringLiteral("Błąd (%1 otwarcia pliku opisu strony <Strona.xml>\n\rw folderze <").arg(int(pugi::status_bad_attribute))
             + dir + u'>'},
    };
    for (const Case& c : cases) {
        // The file of the previous case is removed first. The case without a file is recognised by
        // its name, not by its bytes, since the bytes of "missing" and "empty" are equally empty;
        // "empty" does get a file, of zero length.
        QFile::remove(dir + QStringLiteral("/Strona.xml"));
        if (QByteArray(c.name) != "missing")
            Put(dir + QStringLiteral("/Strona.xml"), c.bytes);
        try {
            LoadTitleFieldDefs(dir);
            // Reached only when the reading did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << c.name;
        } catch (const q7::Exception& e) {
            // Only the beginning is compared, because a parse error ends with the parser's own
            // description.
            EXPECT_TRUE(e.message().startsWith(c.message)) << c.name << ": " << e.message().toStdString();
        }
        // The XML document is shared by the whole program, so a failed reading must release it as
        // well. This checks the guard object in LoadTitleFieldDefs on each throwing path.
        EXPECT_FALSE(FQ7CXml().Active()) << c.name;
    }
}

TEST(TitleDefs, ReaderTakesEveryChildInOrderAndOnlyTForActive)
{
    const QString dir = TestDir();
    Put(dir + QStringLiteral("/Strona.xml"),
        PageXml("<STRONA>\r<POLE symbol=\"A\" aktywne=\"t\" typ=\"Lista\" opis=\"a\"/>\r"
                "<INNE symbol=\"B\" aktywne=\"T\" opis=\"b\" szerokosc=\"12\"/></STRONA>"));
    // The second element is called INNE and is still read as a field: the reader looks at the
    // attributes of each child element and not at its name. It has no type, so TypeLetter gives a
    // space, while "Lista" on the first is cut to "L".
    const TQ7CTitleFieldDefs fields = LoadTitleFieldDefs(dir);
    ASSERT_EQ(fields.size(), 2);
    EXPECT_FALSE(fields[0].Active);
    EXPECT_EQ(fields[0].Type, QStringLiteral("L"));
    EXPECT_TRUE(fields[1].Active);
    EXPECT_EQ(fields[1].TypeLetter(), QChar(u' '));
    EXPECT_EQ(fields[1].Width, QStringLiteral("12"));
}

TEST(TitleDefs, TheShippedFileReads)
{
    const TQ7CTitleFieldDefs fields = LoadTitleFieldDefs(QStringLiteral(Q7_SOURCE_DIR "/resources"));
    ASSERT_FALSE(fields.isEmpty());
    QStringList symbols;
    // Each shipped symbol has the common prefix and one of the four known types. A field of
    // another type would get a label on the page but no control.
    for (const TQ7CTitleFieldDef& f : fields) {
        EXPECT_TRUE(f.Symbol.startsWith(QLatin1String("KOSZTORYS_"))) << f.Symbol.toStdString();
        EXPECT_TRUE(QStringLiteral("TLKD").contains(f.TypeLetter())) << f.Symbol.toStdString();
        symbols << f.Symbol;
    }
    EXPECT_TRUE(symbols.contains(QStringLiteral("KOSZTORYS_WARTOSC")));
    // What the editor writes is the file as it ships.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    WriteTitleFieldDefs(buffer, fields);
    // The shipped file must equal the writer's output byte for byte. After editing the resource by
    // hand, or changing the indent, the line ends or the attribute order in the writer, the two
    // have to be brought together again.
    EXPECT_EQ(buffer.data(), Read(QStringLiteral(Q7_SOURCE_DIR "/resources/Strona.xml")));
}

// A definitions file of an earlier version, or from elsewhere, whose symbols the estimate file
// cannot hold as names (or that repeat another field's whatever the letter case): each field is
// left out and named with its fault, the others read as they are.
TEST(TitleDefs, SymbolsNoFieldCanHaveAreLeftOutWithTheirFault)
{
    const QString dir = TestDir();
    // Eleven fields, of which only those at index 0 and 9 may survive. The others show one fault
    // each: a space, a forbidden character, a leading digit, a character outside the code page, no
    // name, the name of the estimate's main element and a repeated symbol. "Stare pole" is
    // inactive and is refused all the same.
    TQ7CTitleFieldDefs fields = {Def("KOSZTORYS_SYMBOL", "T", QStringLiteral("Symbol")),
                                 Def("Nazwa firmy", "T", QStringLiteral("Firma"), "RK", "", "3"),
                                 Def("A&B\"'", "T", QStringLiteral("Znaki")),
                                 Def("a<b>", "T", QStringLiteral("Znaki")),
                                 Def("1rok", "D", QStringLiteral("Rok")),
                                 Def("pole\U0001F600", "T", QStringLiteral("Uśmiech")),
                                 Def("", "T", QStringLiteral("Bez symbolu")),
                                 Def("KOSZTORYS", "K", QStringLiteral("Kwota")),
                                 Def("Stare pole", "T", QStringLiteral("Nieaktywne"), "", "", "", false),
                                 Def("DATA_ODBIORU_ŁĄKI", "D", QStringLiteral("Odbiór")),
                                 Def("kosztorys_symbol", "L", QStringLiteral("Drugi raz"), "TK")};
    // Saving writes any symbol it is given, which is what lets the test create a file the reader
    // must then sort out.
    SaveTitleFieldDefs(dir + QStringLiteral("/Strona.xml"), fields);
    QStringList refused;
    EXPECT_EQ(LoadTitleFieldDefs(dir, &refused), TQ7CTitleFieldDefs({fields[0], fields[9]}));
    const QString no = QStringLiteral(" nie może być nazwą pola strony tytułowej: ");
    // The refusals come in the order of the file. Where a symbol holds several forbidden
    // characters only the first is named: "A&B\"'" is told for its ampersand. The last field is
    // refused for differing from the first in letter case alone.
    EXPECT_EQ(refused,
              QStringList({QStringLiteral("Symbol <Nazwa firmy>") + no + QStringLiteral("nazwa nie może zawierać odstępów"),
                           QStringLiteral("Symbol <A&B\"'>") + no + QStringLiteral("znak <&> jest niedozwolony w nazwie"),
                           QStringLiteral("Symbol <a<b>>") + no + QStringLiteral("znak <<> jest niedozwolony w nazwie"),
                           QStringLiteral("Symbol <1rok>") + no + QStringLiteral("nazwa nie może zaczynać się znakiem <1>"),
                           QStringLiteral("Symbol <pole\U0001F600>") + no
                               + QStringLiteral("znaku <\U0001F600> nie ma w stronie kodowej Windows-1250"),
                           QStringLiteral("Symbol <>") + no + QStringLiteral("jest pusty"),
                           QStringLiteral("Symbol <KOSZTORYS>") + no
                               + QStringLiteral("tak nazywa się główny element pliku kosztorysu"),
                           QStringLiteral("Symbol <Stare pole>") + no + QStringLiteral("nazwa nie może zawierać odstępów"),
                           QStringLiteral("Symbol <kosztorys_symbol>") + no
                               + QStringLiteral("pole o tym symbolu już jest: <KOSZTORYS_SYMBOL>")}));
    // The message names the file; a file damaged throughout is told by its first ten.
    QStringList many;
    // Both places of the pattern take the same number, giving "0 0", "1 1" and so on up to "11
    // 11". Twelve texts are two more than the message lists.
    for (int i = 0; i < 12; ++i)
        many << QStringLiteral("Symbol <%1 %1>").arg(i) + no + QStringLiteral("nazwa nie może zawierać odstępów");
    EXPECT_EQ(TitleDefsRefusedText(dir, many),
              QStringLiteral("Plik <Strona.xml> definicji pól strony tytułowej w folderze <") + dir
                  + QStringLiteral("> zawiera pola, których symbole nie mogą być nazwami pól:\n\r")
                  + many.mid(0, 10).join(QStringLiteral("\n\r")) + QStringLiteral("\n\r(i 2 dalszych)\n\rTe pola zostały pominięte."));
}

// ---- The editor ---------------------------------------------------------------------------

class FpParTest : public ::testing::Test {
protected:
    // Three rows that the tests below rely on by position and letter: A is an active text, B an
    // inactive list with a dictionary and a width, and C an active amount. The row order is the
    // order of the file.
    void SetUp() override
    {
        dir = TestDir();
        Put(dir + QStringLiteral("/Strona.xml"),
            PageXml("<STRONA>\r<POLE symbol=\"A\" aktywne=\"T\" typ=\"T\" opis=\"Pierwsze\"/>\r"
                    "<POLE symbol=\"B\" aktywne=\"N\" typ=\"L\" opis=\"Drugie\" slownik=\"TU\" szerokosc=\"20\"/>\r"
                    "<POLE symbol=\"C\" aktywne=\"T\" typ=\"K\" opis=\"Trzecie\"/></STRONA>"));
    }
    // The order is asked from the window's Fields(), so a test sees the definitions the window
    // holds and not only the texts of its rows.
    QStringList Symbols(const TFQ7CFpPar& w)
    {
        QStringList s;
        for (const TQ7CTitleFieldDef& f : w.Fields())
            s << f.Symbol;
        return s;
    }
    // The guards stand in for the user. Questions take their replies from the queued answers and
    // the boxes shown are recorded, while each queued modal step acts on a dialog as it opens.
    // Both must be filled before the call that opens the box or dialog, because that call does not
    // return until it is closed.
    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;
    QString dir;
};

TEST_F(FpParTest, ShowsTheFileAndWritesOnlyOnSave)
{
    TFQ7CFpPar w(nullptr, dir);
    w.show();
    q7test::SaveScreenshot(w);
    ASSERT_EQ(w.lvFields->topLevelItemCount(), 3);
    QTreeWidgetItem* b = w.lvFields->topLevelItem(1);
    EXPECT_EQ(b->checkState(fcSymbol), Qt::Unchecked);
    EXPECT_EQ(b->text(fcDict), QStringLiteral("TU"));
    EXPECT_EQ(b->text(fcWidth), QStringLiteral("20"));
    // No row is current yet, so there is nothing to modify or delete; making a row current below
    // enables the commands.
    EXPECT_FALSE(w.mnuModify->isEnabled());
    EXPECT_FALSE(w.mnuDelete->isEnabled());

    // Kept so that the deletion below can be shown to change the window only.
    const QByteArray before = Read(dir + QStringLiteral("/Strona.xml"));
    w.lvFields->setCurrentItem(w.lvFields->topLevelItem(0));
    EXPECT_TRUE(w.mnuDelete->isEnabled());
    // The same question is answered twice, first with No through the method and then with Yes
    // through the Delete key. The recorded boxes add up, which is why the text is expected two
    // times.
    prompts->answers << q7::BtnNo;
    w.DeleteField();
    EXPECT_EQ(w.lvFields->topLevelItemCount(), 3);
    prompts->answers << q7::BtnYes;
    QTest::keyClick(w.lvFields, Qt::Key_Delete);
    EXPECT_EQ(prompts->boxTexts(), QStringList({QStringLiteral("Czy usunąć wskazane pole?"),
                                                 QStringLiteral("Czy usunąć wskazane pole?")}));
    EXPECT_EQ(Symbols(w), QStringList({QStringLiteral("B"), QStringLiteral("C")}));
    EXPECT_EQ(Read(dir + QStringLiteral("/Strona.xml")), before);

    // Only now does the file change. B is then the first field, and its being inactive shows that
    // an unchecked row is saved as such.
    w.bnSave->click();
    const TQ7CTitleFieldDefs saved = LoadTitleFieldDefs(dir);
    ASSERT_EQ(saved.size(), 2);
    EXPECT_FALSE(saved[0].Active);
    EXPECT_EQ(saved[0].Dictionary, QStringLiteral("TU"));
}

TEST_F(FpParTest, AddAndModifyThroughTheFieldDialog)
{
    TFQ7CFpPar w(nullptr, dir);
    // The step runs while AddField waits in the dialog, so it has to be queued before the key is
    // pressed. It may cast the dialog without a check only because this window opens the field
    // dialog here.
    modal.steps << ([](QDialog& d) {
        auto& f = static_cast<TFQ7CFieldAdd&>(d);
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Dane pola na stronie tytułowej kosztorysu"));
        f.edSymbol->setText(QStringLiteral("KOSZTORYS_UMOWA_TYP"));
        // Entry 1 is the list type, stored as "L", and the dictionary chosen by its readable name
        // is stored as "TU". The checks on the row below confirm both translations.
        f.cbType->setCurrentIndex(1);
        f.edDesc->setText(QStringLiteral("Rodzaj umowy"));
        f.cbDict->setCurrentText(QStringLiteral("Rodzaje umów"));
        f.edWidth->setValue(20);
        q7test::SaveScreenshot(f);
        f.accept();
    });
    QTest::keyClick(w.lvFields, Qt::Key_Insert);
    ASSERT_EQ(w.lvFields->topLevelItemCount(), 4);
    QTreeWidgetItem* added = w.lvFields->topLevelItem(3);
    EXPECT_EQ(added->checkState(fcSymbol), Qt::Checked);
    EXPECT_EQ(added->text(fcType), QStringLiteral("L"));
    EXPECT_EQ(added->text(fcDict), QStringLiteral("TU"));
    EXPECT_EQ(added->text(fcWidth), QStringLiteral("20"));
    // The height was never set in the dialog, so the row keeps it blank and not as a number; a
    // blank one is left out of the file too.
    EXPECT_EQ(added->text(fcHeight), QString());

    // Modifying shows the row again (the list "Rodzaje umów" for TU), Cancel leaves it.
    w.lvFields->setCurrentItem(added);
    // The dialog is changed and then rejected, so this covers the way from row to dialog and also
    // that a cancelled change does not reach the row.
    modal.steps << ([](QDialog& d) {
        auto& f = static_cast<TFQ7CFieldAdd&>(d);
        EXPECT_EQ(f.edSymbol->text(), QStringLiteral("KOSZTORYS_UMOWA_TYP"));
        EXPECT_EQ(f.cbType->currentText(), QStringLiteral("Lista"));
        EXPECT_EQ(f.cbDict->currentText(), QStringLiteral("Rodzaje umów"));
        EXPECT_EQ(f.edWidth->value(), 20);
        f.edDesc->setText(QStringLiteral("zmienione"));
        f.reject();
    });
    QTest::keyClick(w.lvFields, Qt::Key_Return);
    EXPECT_EQ(added->text(fcDesc), QStringLiteral("Rodzaj umowy"));
    modal.steps << ([](QDialog& d) {
        auto& f = static_cast<TFQ7CFieldAdd&>(d);
        // Entry 3 is the date type and entry 0 of the dictionaries is none, so an attribute set
        // earlier can be cleared again.
        f.cbType->setCurrentIndex(3);
        f.cbDict->setCurrentIndex(0);
        f.accept();
    });
    w.ModifyField();
    // Modifying rewrites the row in place: the count stays at four and the pointer taken when the
    // row was added still shows the new values.
    EXPECT_EQ(w.lvFields->topLevelItemCount(), 4);
    EXPECT_EQ(added->text(fcType), QStringLiteral("D"));
    EXPECT_EQ(added->text(fcDict), QString());
}

// The symbol names the field's value in the estimate file: the field dialog refuses one the file
// cannot hold, or another field's, and stays open with it; Polish letters and the other name
// characters of the file's code page are taken.
TEST_F(FpParTest, TheFieldDialogRefusesASymbolNoFieldCanHave)
{
    TFQ7CFpPar w(nullptr, dir);
    const QString no = QStringLiteral(" nie może być nazwą pola strony tytułowej: ");
    // Each symbol is paired with the fault it must be refused for. "KOSZTORYS_DATA " ends in a
    // space and is refused, so the dialog does not trim what was typed, and "b" collides with the
    // existing field B although the case differs.
    const struct {
        QString symbol;
        QString fault;
    } refused[] = {
        {QString(), QStringLiteral("jest pusty")},
        {QStringLiteral("Nazwa firmy"), QStringLiteral("nazwa nie może zawierać odstępów")},
        {QStringLiteral("KOSZTORYS_DATA "), QStringLiteral("nazwa nie może zawierać odstępów")},
        {QStringLiteral("A&B"), QStringLiteral("znak <&> jest niedozwolony w nazwie")},
        {QStringLiteral("a<b"), QStringLiteral("znak <<> jest niedozwolony w nazwie")},
        {QStringLiteral("cena:netto"), QStringLiteral("znak <:> jest niedozwolony w nazwie")},
        {QStringLiteral("1rok"), QStringLiteral("nazwa nie może zaczynać się znakiem <1>")},
        {QStringLiteral("pole\U0001F600"), QStringLiteral("znaku <\U0001F600> nie ma w stronie kodowej Windows-1250")},
        {QStringLiteral("KOSZTORYS"), QStringLiteral("tak nazywa się główny element pliku kosztorysu")},
        {QStringLiteral("b"), QStringLiteral("pole o tym symbolu już jest: <B>")},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.symbol.toStdString());
        // Cleared on each turn, so that exactly one box is expected for each symbol.
        prompts->boxes.clear();
        bool stayed = false;
        // The captures are by reference because the step runs inside AddField below, while r and
        // stayed are still alive. The state is noted right after accept(), since the reject() that
        // lets AddField return would hide whether the dialog had stayed open.
        modal.steps << [&](QDialog& d) {
            auto& f = static_cast<TFQ7CFieldAdd&>(d);
            f.edSymbol->setText(r.symbol);
            f.edDesc->setText(QStringLiteral("Opis"));
            f.accept();
            stayed = f.isVisible() && f.result() != QDialog::Accepted;
            q7test::SaveScreenshot(f, QStringLiteral("refused-symbol"));
            f.reject();
        };
        w.AddField();
        EXPECT_TRUE(stayed);
        EXPECT_EQ(prompts->boxTexts(), QStringList(QStringLiteral("Symbol <") + r.symbol + u'>' + no + r.fault));
        // A refused and then cancelled dialog must leave no row behind, not even an empty one.
        EXPECT_EQ(Symbols(w), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    }

    // A row keeps its own symbol; another row's is refused.
    w.lvFields->setCurrentItem(w.lvFields->topLevelItem(0));
    prompts->boxes.clear();
    // Only the description changes and the symbol stays A. If the row being edited were counted
    // among the other fields, its own symbol would be refused as a repetition.
    modal.steps << [](QDialog& d) {
        static_cast<TFQ7CFieldAdd&>(d).edDesc->setText(QStringLiteral("Zmienione"));
        d.accept();
    };
    w.ModifyField();
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_EQ(w.lvFields->topLevelItem(0)->text(fcDesc), QStringLiteral("Zmienione"));
    // The symbol "c" belongs to another row, C, so accept() is refused and the dialog stays open.
    // The reject() after it is needed to end the dialog and let ModifyField return.
    modal.steps << [](QDialog& d) {
        static_cast<TFQ7CFieldAdd&>(d).edSymbol->setText(QStringLiteral("c"));
        d.accept();
        d.reject();
    };
    w.ModifyField();
    EXPECT_EQ(prompts->boxTexts(), QStringList(QStringLiteral("Symbol <c>") + no + QStringLiteral("pole o tym symbolu już jest: <C>")));
    EXPECT_EQ(Symbols(w), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));

    prompts->boxes.clear();
    // The accepted side of the rule: Polish letters in both cases, a leading underscore, and a
    // full stop, a hyphen, a digit and a middle dot after the first character.
    const QStringList taken = {QStringLiteral("KOSZTORYS_ŻÓŁĆ"), QStringLiteral("_rezerwa"), QStringLiteral("Data.odbioru-2"),
                               QStringLiteral("Nr·1"), QStringLiteral("ĄĘŚĆŹŻŃÓŁ_ąęśćźżńół")};
    for (const QString& symbol : taken) {
        // The symbol is captured by value, so the queued step holds its own copy.
        modal.steps << [symbol](QDialog& d) {
            static_cast<TFQ7CFieldAdd&>(d).edSymbol->setText(symbol);
            d.accept();
        };
        w.AddField();
    }
    EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
    ASSERT_TRUE(w.SaveFieldDefinitions());
    QStringList read, left;
    // The saved file goes back through the reader, which applies the symbol rule on its own. That
    // nothing is left out shows that the dialog and the reader agree on what a field may be
    // called.
    for (const TQ7CTitleFieldDef& f : LoadTitleFieldDefs(dir, &left))
        read << f.Symbol;
    EXPECT_EQ(read, QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) + taken);
    EXPECT_TRUE(left.isEmpty());
}

// Definitions holding symbols no field can have: the editor tells them once as it reads the file,
// with the file, and shows the other fields; its save writes the file without them.
TEST_F(FpParTest, AFileWithSymbolsNoFieldCanHaveIsToldAndSavedWithoutThem)
{
    // The file is made with the plain writer, which accepts such symbols. The last field is
    // refused only because "A" stands before it; the earlier of two fields with one symbol is the
    // one kept.
    SaveTitleFieldDefs(dir + QStringLiteral("/Strona.xml"),
                       {Def("A", "T", QStringLiteral("Pierwsze")), Def("Nazwa firmy", "T", QStringLiteral("Firma")),
                        Def("B", "K", QStringLiteral("Drugie")), Def("a", "D", QStringLiteral("Znowu A"))});
    // The refusals are told during construction, so the box is already recorded when the
    // constructor returns.
    TFQ7CFpPar w(nullptr, dir);
    q7test::SaveScreenshot(w, QStringLiteral("refused-symbols"));
    const QString no = QStringLiteral(" nie może być nazwą pola strony tytułowej: ");
    EXPECT_EQ(prompts->boxTexts(),
              QStringList(QStringLiteral("Plik <Strona.xml> definicji pól strony tytułowej w folderze <") + dir
                          + QStringLiteral("> zawiera pola, których symbole nie mogą być nazwami pól:\n\r")
                          + QStringLiteral("Symbol <Nazwa firmy>") + no + QStringLiteral("nazwa nie może zawierać odstępów\n\r")
                          + QStringLiteral("Symbol <a>") + no + QStringLiteral("pole o tym symbolu już jest: <A>\n\r")
                          + QStringLiteral("Te pola zostały pominięte.")));
    EXPECT_EQ(Symbols(w), QStringList({QStringLiteral("A"), QStringLiteral("B")}));
    ASSERT_TRUE(w.SaveFieldDefinitions());
    QStringList left;
    // Read again after the save, the file holds two fields and gives no refusals, so the message
    // does not return at the next opening.
    EXPECT_EQ(LoadTitleFieldDefs(dir, &left), TQ7CTitleFieldDefs({Def("A", "T", QStringLiteral("Pierwsze")),
                                                                  Def("B", "K", QStringLiteral("Drugie"))}));
    EXPECT_TRUE(left.isEmpty());
}

TEST_F(FpParTest, DraggedRowTakesThePlaceOfTheTarget)
{
    // The helper looks the row up at each call, because the positions change with every drop,
    // while the pointer a keeps meaning the same row.
    TFQ7CFpPar w(nullptr, dir);
    auto row = [&w](int i) { return w.lvFields->topLevelItem(i); };
    QTreeWidgetItem* a = row(0);
    // From A, B, C the row A is dropped on C at index 2 and ends at index 2, which gives B, C, A.
    // Dropped next on B, now at index 0, it returns to the top. The dragged row thus lands after a
    // target below it and before a target above it.
    w.DropRow(a, row(2));
    EXPECT_EQ(Symbols(w), QStringList({QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("A")}));
    // The item is moved and not replaced by a copy, so the old pointer is still the current and
    // selected row.
    EXPECT_EQ(w.lvFields->currentItem(), a);
    EXPECT_TRUE(a->isSelected());
    w.DropRow(a, row(0));
    EXPECT_EQ(Symbols(w), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    // On itself or outside the rows: nothing moves.
    w.DropRow(a, a);
    w.DropRow(a, nullptr);
    EXPECT_EQ(Symbols(w), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
}

TEST_F(FpParTest, BrokenFileStartsEmptyAndSavingWritesANewOne)
{
    Put(dir + QStringLiteral("/Strona.xml"), PageXml("<X><STRONA/><STRONA/></X>"));
    TFQ7CFpPar w(nullptr, dir);
    // An unreadable file is told and the window opens without rows instead of failing, so the user
    // can start again from nothing.
    EXPECT_EQ(prompts->boxTexts(), QStringList(QStringLiteral("Dokument zawiera kilka węzłów o nazwie <STRONA>")));
    EXPECT_EQ(w.lvFields->topLevelItemCount(), 0);
    modal.steps << ([](QDialog& d) {
        auto& f = static_cast<TFQ7CFieldAdd&>(d);
        f.edSymbol->setText(QStringLiteral("X"));
        f.accept();
    });
    w.AddField();
    EXPECT_TRUE(w.SaveFieldDefinitions());
    // Only the symbol was filled in, so this also fixes what an untouched dialog gives: an active
    // text field with an empty description and no dictionary or sizes.
    EXPECT_EQ(LoadTitleFieldDefs(dir), TQ7CTitleFieldDefs({Def("X", "T", QString())}));
}

TEST_F(FpParTest, WithoutItsOwnFileTheEditorStartsFromTheShippedOne)
{
    // This folder has not been created, so the save below also has to work when the folder does
    // not exist yet.
    const QString own = dir + QStringLiteral("/own");
    // The third argument is the folder read when the first has no definitions. Its fields are
    // shown without a message, but the save goes to the window's own folder.
    TFQ7CFpPar w(nullptr, own, dir);
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_EQ(Symbols(w), QStringList({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    ASSERT_TRUE(w.SaveFieldDefinitions());
    EXPECT_EQ(LoadTitleFieldDefs(own), LoadTitleFieldDefs(dir));

    // Neither: the missing file of its own folder.
    TFQ7CFpPar none(nullptr, dir + QStringLiteral("/none"), dir + QStringLiteral("/nowhere"));
    // With neither file present the message names the window's own folder, the place where a save
    // would put the file, and not the second folder.
    EXPECT_EQ(prompts->boxTexts(), QStringList(QStringLiteral("Nie odnaleziono pliku opisu strony <Strona.xml>\n\rw folderze <")
                                                + dir + QStringLiteral("/none>")));
    EXPECT_EQ(none.lvFields->topLevelItemCount(), 0);
}

TEST_F(FpParTest, AFileThatCannotBeWrittenIsReported)
{
    // The folder is a file: nothing can be created in it, whoever runs the test.
    const QString blocked = dir + QStringLiteral("/Strona.xml");
    TFQ7CFpPar w(nullptr, blocked);
    // Drops whatever the opening of the window reported, so that the count below concerns the save
    // alone.
    prompts->boxes.clear();
    modal.steps << ([](QDialog& d) {
        static_cast<TFQ7CFieldAdd&>(d).edSymbol->setText(QStringLiteral("X"));
        d.accept();
    });
    w.AddField();
    // The file standing where a folder is expected must come through the failed save unchanged.
    const QByteArray before = Read(blocked);
    EXPECT_FALSE(w.SaveFieldDefinitions());
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text,
              QStringLiteral("Nie można utworzyć nowego pliku w folderze <%1>: część ścieżki nie jest folderem.").arg(blocked));
    EXPECT_EQ(Read(blocked), before);
}

// ---- The page -----------------------------------------------------------------------------

class TitlePageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = TestDir();
        // Two separate folders, so that a test can tell which of them the page took its
        // definitions from: "est" is searched before "cat".
        QDir(dir).mkpath(QStringLiteral("est"));
        QDir(dir).mkpath(QStringLiteral("cat"));
        page = std::make_unique<TQ7CTitlePage>(data, nullptr);
        page->EstimatesFolder = dir + QStringLiteral("/est");
        page->CatalogueFolder = dir + QStringLiteral("/cat");
        // A fixed resolution makes the expected pixel sizes the same on every screen; left at 0,
        // the page would use the screen's own.
        page->PixelsPerInch = 96;
        page->resize(800, 600);
    }
    // The chooser is kept for the whole program and not in the page, so one installed by a test
    // would leave the "RK" buttons enabled in the tests that follow.
    void TearDown() override { SetSelectKon(nullptr); }
    // The folder is "est" or "cat", relative to the test's own folder, and must be one that SetUp
    // has made.
    void Defs(const QString& folder, const TQ7CTitleFieldDefs& fields)
    {
        SaveTitleFieldDefs(dir + u'/' + folder + QStringLiteral("/Strona.xml"), fields);
    }
    q7::ScriptedPromptsGuard prompts;
    // Declared before the page, which holds a reference to it. Members are destroyed in reverse
    // order, so the page goes first and never outlives its document.
    TQ7Data data;
    QString dir;
    std::unique_ptr<TQ7CTitlePage> page;
};

TEST_F(TitlePageTest, FieldsByTypeWithHintsAndSizes)
{
    // Only "cat" gets a file, so the page has to fall back to the second folder. Of the seven
    // fields one is inactive and leaves six; the last has a type that is none of T, L, K and D, so
    // it is built as a label without a control.
    Defs(QStringLiteral("cat"),
         {Def("KOSZTORYS_DATA", "D", QStringLiteral("Data")), Def("UKRYTE", "T", QStringLiteral("Ukryte"), "", "", "", false),
          Def("KOSZTORYS_WARTOSC", "K", QStringLiteral("Wartość")),
          Def("KOSZTORYS_UMOWA_TYP", "L", QStringLiteral("Umowa"), "TU", "20"),
          Def("KOSZTORYS_TYTUL", "T", QStringLiteral("Nazwa"), "", "40", "3"),
          Def("KOSZTORYS_OPIS", "T", QStringLiteral("Opis"), "", "", "5"),
          Def("ETYKIETA", "X", QStringLiteral("Tylko etykieta"))});
    page->BuildTitlePage();
    page->show();
    EXPECT_TRUE(prompts->boxes.isEmpty());
    q7test::SaveScreenshot(*page);
    EXPECT_EQ(page->FieldCount(), 6);

    // An inactive field gets neither label nor control, and the next one moves up.
    EXPECT_EQ(page->Control(QStringLiteral("UKRYTE")), nullptr);
    // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first row
    // beneath it and the further 3 is the gap between fields. The hidden field between the two
    // adds nothing to the position.
    EXPECT_EQ(page->Label(QStringLiteral("KOSZTORYS_WARTOSC"))->y(),
              page->Control(QStringLiteral("KOSZTORYS_DATA"))->geometry().bottom() + 1 + 3);
    EXPECT_EQ(page->Control(QStringLiteral("ETYKIETA")), nullptr);
    EXPECT_NE(page->Label(QStringLiteral("ETYKIETA")), nullptr);

    // No date until one is given (the file's, a new estimate's today, the user's).
    auto* date = qobject_cast<QDateEdit*>(page->Control(QStringLiteral("KOSZTORYS_DATA")));
    ASSERT_NE(date, nullptr);
    // A QDateEdit always holds some date, so an empty text shows that the page presents the
    // missing one as blank, and the check of the document shows that no date was put there by
    // building.
    EXPECT_EQ(date->text().trimmed(), QString());
    EXPECT_FALSE(data.TitleField(QStringLiteral("KOSZTORYS_DATA")).isValid());
    // There is no StronaX.xml here, so the only default is today's date, and it must reach both
    // the control and the document.
    page->LoadTitleDefaults();
    EXPECT_EQ(date->date(), QDate::currentDate());
    EXPECT_EQ(data.TitleField(QStringLiteral("KOSZTORYS_DATA")), QVariant(QDate::currentDate()));
    EXPECT_EQ(date->toolTip(), QStringLiteral("Pole [KOSZTORYS_DATA]"));
    EXPECT_EQ(date->objectName(), QStringLiteral("KOSZTORYS_DATA"));
    EXPECT_EQ(page->Label(QStringLiteral("KOSZTORYS_DATA"))->buddy(), date);

    auto* amount = qobject_cast<QDoubleSpinBox*>(page->Control(QStringLiteral("KOSZTORYS_WARTOSC")));
    ASSERT_NE(amount, nullptr);
    EXPECT_EQ(amount->width(), 186);
    EXPECT_TRUE(amount->text().endsWith(QStringLiteral(" zł")));

    auto* list = qobject_cast<QComboBox*>(page->Control(QStringLiteral("KOSZTORYS_UMOWA_TYP")));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentText(), QString());
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->itemText(3), QStringLiteral("zamówienia"));
    // The 20 characters of the definition make 320 pixels, 16 for each character at this
    // resolution; the memo below gets 640 for 40. The same width also limits what can be typed
    // into the list.
    EXPECT_EQ(list->width(), 320);
    EXPECT_EQ(list->lineEdit()->maxLength(), 20);

    // "T" 3 lines of 40 characters at 96 pixels per inch: 50 high, 640 wide.
    auto* memo = qobject_cast<QPlainTextEdit*>(page->Control(QStringLiteral("KOSZTORYS_TYTUL")));
    ASSERT_NE(memo, nullptr);
    // The height is 3 × (96 + 3) / 6 = 49.5, and halves go to the even neighbour, here 50.
    EXPECT_EQ(memo->size(), QSize(640, 50));
    // 5 lines: 82.5 rounds to the even 82; no width: the scroll box's less 30, kept on resizing.
    auto* wide = page->Control(QStringLiteral("KOSZTORYS_OPIS"));
    EXPECT_EQ(wide->height(), 82);
    // The width is taken from the viewport, the inner area that a frame or a scroll bar makes
    // smaller, and not from the scroll box itself. It is compared anew after the resize, so
    // Relayout has to run on its own when the size changes.
    EXPECT_EQ(wide->width(), page->sbTitle->viewport()->width() - 30);
    page->resize(1000, 600);
    EXPECT_EQ(wide->width(), page->sbTitle->viewport()->width() - 30);

    EXPECT_EQ(TitleMemoHeight(5, 96), 82);
    EXPECT_EQ(TitleMemoHeight(3, 96), 50);
    // One line gives 16.5, which goes down to the even 16, while three lines go up. Ordinary
    // rounding would give 17 here and 83 for five lines.
    EXPECT_EQ(TitleMemoHeight(1, 96), 16);
}

TEST_F(TitlePageTest, ControlsAreBoundToTheDocumentsValues)
{
    Defs(QStringLiteral("est"), {Def("KOSZTORYS_SYMBOL", "T", QStringLiteral("Symbol"), "", "10"),
                                 Def("KOSZTORYS_WARTOSC", "K", QStringLiteral("Wartość")),
                                 Def("KOSZTORYS_UWAGI", "T", QStringLiteral("Uwagi"), "", "", "3")});
    page->BuildTitlePage();
    // Cleared after building, so that the flag checked below can come only from the change of the
    // control.
    data.SetModified(false);
    // This text field has no height and is a single-line editor; the remarks field with three
    // lines is a memo. The casts here depend on that difference.
    qobject_cast<QLineEdit*>(page->Control(QStringLiteral("KOSZTORYS_SYMBOL")))->setText(QStringLiteral("K/1"));
    EXPECT_TRUE(data.IsModified());
    EXPECT_EQ(data.GetTitleValue(QStringLiteral("KOSZTORYS_SYMBOL")), QVariant(QStringLiteral("K/1")));
    // The control separates lines with a single line feed, while the document keeps a carriage
    // return and a line feed. The conversion is checked in this direction here and in the other
    // after RefreshControls.
    qobject_cast<QPlainTextEdit*>(page->Control(QStringLiteral("KOSZTORYS_UWAGI")))->setPlainText(QStringLiteral("a\nb"));
    EXPECT_EQ(data.GetTitleValue(QStringLiteral("KOSZTORYS_UWAGI")), QVariant(QStringLiteral("a\r\nb")));

    data.SetTitleValue(QStringLiteral("KOSZTORYS_WARTOSC"), 1234.5);
    data.SetTitleValue(QStringLiteral("KOSZTORYS_UWAGI"), QStringLiteral("x\r\ny"));
    // The values above were set in the document directly, past the controls, and this call carries
    // them over to the page.
    page->RefreshControls();
    EXPECT_DOUBLE_EQ(qobject_cast<QDoubleSpinBox*>(page->Control(QStringLiteral("KOSZTORYS_WARTOSC")))->value(), 1234.5);
    EXPECT_EQ(qobject_cast<QPlainTextEdit*>(page->Control(QStringLiteral("KOSZTORYS_UWAGI")))->toPlainText(),
              QStringLiteral("x\ny"));
}

TEST_F(TitlePageTest, DefinitionsFailuresLeaveAnEmptyPage)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    };
    // "none" has to stay first: the loop does not remove files, it only writes over the one of the
    // case before. Its bytes are null, unlike the single space of "empty", and isNull() is what
    // tells them apart.
    const Case cases[] = {
        {"none", {}, QStringLiteral("Brak pliku <Strona.xml> definicji strony tytułowej kosztorysu")},
        {"empty", " ", QStringLiteral("Plik <Strona.xml> definicji pól strony tytułowej jest pusty")},
        {"no page", PageXml("<X/>"), QStringLiteral("Dokument nie zawiera węzła o nazwie <STRONA>")},
        {"two pages", PageXml("<X><STRONA/><STRONA/></X>"), QStringLiteral("Dokument zawiera kilka węzłów o nazwie <STRONA>")},
        {"broken", "<STRONA", QStringLiteral("Błąd (%1) otwarcia pliku opisu strony <Strona.xml>\n\rw folderze <")
                                  .arg(int(pugi::status_bad_start_element))},
    };
    for (const Case& c : cases) {
        prompts->boxes.clear();
        if (!c.bytes.isNull())
            Put(dir + QStringLiteral("/cat/Strona.xml"), c.bytes);
        page->BuildTitlePage();
        // Exactly one box for each failure, and BuildTitlePage returns normally. The page shows
        // the error itself and, unlike the definitions reader, does not let it out to the caller.
        ASSERT_EQ(prompts->boxes.size(), 1) << c.name;
        EXPECT_TRUE(prompts->boxes[0].text.startsWith(c.message)) << c.name << ": " << prompts->boxes[0].text.toStdString();
        EXPECT_EQ(page->FieldCount(), 0) << c.name;
        EXPECT_FALSE(FQ7CXml().Active()) << c.name;
    }
    // The estimates folder comes first.
    Defs(QStringLiteral("est"), {Def("A", "T", QStringLiteral("a"))});
    prompts->boxes.clear();
    page->BuildTitlePage();
    // The broken file of the last case still lies in "cat". No box means that the good file in
    // "est" was enough and the other did not matter.
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_EQ(page->FieldCount(), 1);
}

// An estimate's page from definitions holding symbols no field can have: told once while the
// program runs, naming the file and each symbol, and the page and the estimate go on without
// those fields, so that the estimate saved opens again.
TEST_F(TitlePageTest, SymbolsNoFieldCanHaveAreToldOnceAndLeftOffThePage)
{
    Defs(QStringLiteral("est"), {Def("KOSZTORYS_SYMBOL", "T", QStringLiteral("Symbol")),
                                 Def("Nazwa firmy", "T", QStringLiteral("Firma"), "", "30"),
                                 Def("KOSZTORYS", "K", QStringLiteral("Kwota")),
                                 Def("DATA_ODBIORU_ŁĄKI", "D", QStringLiteral("Odbiór")),
                                 Def("Kosztorys_Symbol", "L", QStringLiteral("Drugi raz"), "TK")});
    page->BuildTitlePage();
    page->show();
    q7test::SaveScreenshot(*page, QStringLiteral("refused-symbols-page"));
    const QString no = QStringLiteral(" nie może być nazwą pola strony tytułowej: ");
    const QStringList told = {QStringLiteral("Plik <Strona.xml> definicji pól strony tytułowej w folderze <") + dir
                              + QStringLiteral("/est> zawiera pola, których symbole nie mogą być nazwami pól:\n\r")
                              + QStringLiteral("Symbol <Nazwa firmy>") + no + QStringLiteral("nazwa nie może zawierać odstępów\n\r")
                              + QStringLiteral("Symbol <KOSZTORYS>") + no
                              + QStringLiteral("tak nazywa się główny element pliku kosztorysu\n\r")
                              + QStringLiteral("Symbol <Kosztorys_Symbol>") + no
                              + QStringLiteral("pole o tym symbolu już jest: <KOSZTORYS_SYMBOL>\n\r")
                              + QStringLiteral("Te pola zostały pominięte.")};
    // One box holds all three refusals in the order of the file, so the user closes a single
    // message however many fields are left out.
    EXPECT_EQ(prompts->boxTexts(), told);
    EXPECT_EQ(page->FieldCount(), 2);
    EXPECT_EQ(page->Control(QStringLiteral("Nazwa firmy")), nullptr);
    EXPECT_EQ(page->Label(QStringLiteral("KOSZTORYS")), nullptr);
    EXPECT_NE(qobject_cast<QLineEdit*>(page->Control(QStringLiteral("KOSZTORYS_SYMBOL"))), nullptr);
    // The document holds values for the two accepted fields only. If a refused one were entered
    // here, it would be written into the estimate even though the page does not show it.
    ASSERT_EQ(data.TitleValues.Count(), 2);

    // Every estimate opened afterwards builds its page without a word.
    page->BuildTitlePage();
    TQ7Data other;
    // Another page over another document, with the same folders. Its silence shows that the notice
    // is remembered outside the single page object.
    TQ7CTitlePage next(other, nullptr);
    next.EstimatesFolder = page->EstimatesFolder;
    next.CatalogueFolder = page->CatalogueFolder;
    next.BuildTitlePage();
    EXPECT_EQ(prompts->boxTexts(), told);
    EXPECT_EQ(next.FieldCount(), 2);

    // A text and a date are changed through their controls, and the estimate is then saved to
    // memory and opened in a fresh document. The date field's name has Polish letters, so the
    // element named after it is tested as well.
    qobject_cast<QLineEdit*>(page->Control(QStringLiteral("KOSZTORYS_SYMBOL")))->setText(QStringLiteral("K/7"));
    qobject_cast<QDateEdit*>(page->Control(QStringLiteral("DATA_ODBIORU_ŁĄKI")))->setDate(QDate(2024, 6, 30));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    data.SaveToStream(buffer);
    TQ7Data reopened;
    TQ7CTitlePage again(reopened, nullptr);
    again.EstimatesFolder = page->EstimatesFolder;
    again.CatalogueFolder = page->CatalogueFolder;
    // The page is built before the estimate is loaded because building makes the document's fields
    // anew and empty; in the other order the loaded values would be lost.
    again.BuildTitlePage();
    LoadEstimateBytes(reopened, bytes);
    EXPECT_EQ(reopened.TitleField(QStringLiteral("KOSZTORYS_SYMBOL")), QVariant(QStringLiteral("K/7")));
    EXPECT_EQ(reopened.TitleField(QStringLiteral("DATA_ODBIORU_ŁĄKI")), QVariant(QDate(2024, 6, 30)));
    EXPECT_EQ(prompts->boxTexts(), told);
}

TEST_F(TitlePageTest, ContractorFillsThreeLines)
{
    Defs(QStringLiteral("est"), {Def("KOSZTORYS_INWESTOR", "T", QStringLiteral("Inwestor"), "RK", "", "3"),
                                 Def("KOSZTORYS_WYKONAWCA", "T", QStringLiteral("Wykonawca"), "RK", "40")});
    page->BuildTitlePage();
    // No chooser is installed at this point, so the button exists but cannot be used.
    EXPECT_FALSE(page->ContractorButton(QStringLiteral("KOSZTORYS_INWESTOR"))->isEnabled());

    SetSelectKon([](QWidget*, TQ7CContractor& c) {
        // The name has spaces around it on purpose: the text expected in the document is trimmed.
        c = {QStringLiteral("  Gmina Łódź "), QStringLiteral("ul. Piotrkowska 104"), QStringLiteral("90-926"),
             QStringLiteral("Łódź"), QStringLiteral("725-000-00-00")};
        return true;
    });
    // Built again after the chooser is installed, so that the buttons are made with one present.
    // Controls and buttons are fetched only afterwards, since those of the earlier build are
    // replaced.
    page->BuildTitlePage();
    page->show();
    QToolButton* button = page->ContractorButton(QStringLiteral("KOSZTORYS_WYKONAWCA"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Rejestr kontrahentów"));
    QWidget* field = page->Control(QStringLiteral("KOSZTORYS_WYKONAWCA"));
    // Forty characters make 640 pixels. The field gives up the button's own width and 10 more, so
    // that the button fits to its right, 3 pixels away and level with its top.
    EXPECT_EQ(field->width(), 640 - button->width() - 10);
    EXPECT_EQ(button->x(), field->x() + field->width() + 3);
    EXPECT_EQ(button->y(), field->y());
    button->click();
    // The click runs the chooser and stores its answer as three lines with a carriage return and a
    // line feed between them: the name, the address with postal code and town, and the tax number
    // after "NIP: ".
    EXPECT_EQ(data.GetTitleValue(QStringLiteral("KOSZTORYS_WYKONAWCA")),
              QVariant(QStringLiteral("Gmina Łódź\r\nul. Piotrkowska 104, 90-926 Łódź\r\nNIP: 725-000-00-00")));
    q7test::SaveScreenshot(*page);
}

TEST_F(TitlePageTest, SavedDefaultsFillANewPage)
{
    const TQ7CTitleFieldDefs defs = {Def("KOSZTORYS_TYP", "L", QStringLiteral("Rodzaj"), "TK"),
                                     Def("KOSZTORYS_UMOWA_DATA", "D", QStringLiteral("Data umowy")),
                                     Def("KOSZTORYS_WARTOSC", "K", QStringLiteral("Wartość"))};
    Defs(QStringLiteral("est"), defs);
    page->BuildTitlePage();
    // The text is typed, not picked from the dictionary, and holds an ampersand and quotation
    // marks, so the defaults file has to escape it to be readable again.
    qobject_cast<QComboBox*>(page->Control(QStringLiteral("KOSZTORYS_TYP")))->setEditText(QStringLiteral("ofertowy & \"inny\""));
    qobject_cast<QDateEdit*>(page->Control(QStringLiteral("KOSZTORYS_UMOWA_DATA")))->setDate(QDate(2024, 3, 1));
    qobject_cast<QDoubleSpinBox*>(page->Control(QStringLiteral("KOSZTORYS_WARTOSC")))->setValue(12.5);
    // The defaults are saved through the button, so its connection is tested together with
    // SaveDefaults; no box means that the save succeeded.
    page->bnSaveFp->click();
    EXPECT_TRUE(prompts->boxes.isEmpty());

    TQ7Data other;
    TQ7CTitlePage fresh(other, nullptr);
    fresh.EstimatesFolder = page->EstimatesFolder;
    fresh.CatalogueFolder = page->CatalogueFolder;
    // The order matters: building makes the empty fields, and only then do the defaults have
    // fields to go into.
    fresh.BuildTitlePage();
    fresh.LoadTitleDefaults();
    EXPECT_EQ(qobject_cast<QComboBox*>(fresh.Control(QStringLiteral("KOSZTORYS_TYP")))->currentText(),
              QStringLiteral("ofertowy & \"inny\""));
    EXPECT_EQ(qobject_cast<QDateEdit*>(fresh.Control(QStringLiteral("KOSZTORYS_UMOWA_DATA")))->date(), QDate(2024, 3, 1));
    EXPECT_EQ(other.GetTitleValue(QStringLiteral("KOSZTORYS_WARTOSC")), QVariant(12.5));

    // A broken defaults file is reported and changes nothing.
    Put(dir + QStringLiteral("/est/StronaX.xml"), "<WARTOSCI><KOSZTORYS_TYP wartosc=\"x\"></WARTOSCI>");
    // The file now has an element that is never closed. LoadTitleDefaults tells the parse error in
    // one box and returns, and the value taken from the good file before is still there.
    fresh.LoadTitleDefaults();
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Błąd (")));
    EXPECT_TRUE(prompts->boxes[0].text.contains(QStringLiteral(" otwarcia pliku domyślnych danych strony <StronaX.xml>")));
    EXPECT_EQ(other.GetTitleValue(QStringLiteral("KOSZTORYS_TYP")), QVariant(QStringLiteral("ofertowy & \"inny\"")));
}

}

namespace {

// The shipped definitions keep the free texts an estimate brings (a Norma file names its kind
// and its trade in texts of any length) whole: the printed title page wraps them.
TEST_F(TitlePageTest, TheShippedFieldsKeepTheTextsAnImportedEstimateBrings)
{
    // The shipped definitions are copied into the estimates folder, so the test follows whatever
    // widths the resource gives these two fields.
    Put(dir + QStringLiteral("/est/Strona.xml"), Read(QStringLiteral(Q7_SOURCE_DIR "/resources/Strona.xml")));
    page->BuildTitlePage();
    ASSERT_TRUE(prompts->boxes.isEmpty());
    for (const char* symbol : {"KOSZTORYS_TYP", "KOSZTORYS_BRANZA"}) {
        SCOPED_TRACE(symbol);
        const QString name = QString::fromLatin1(symbol);
        // Much longer than an ordinary entry. It must be whole in both places checked below: in
        // the document, where a shortened text could be written back by the refresh, and in the
        // list, where it could be cut for display.
        const QString text = QStringLiteral("budowlana – roboty wykończeniowe wnętrz i elewacji budynku szkoły");
        data.SetTitleValue(name, text);
        page->RefreshControls();
        EXPECT_EQ(data.GetTitleValue(name), QVariant(text));
        auto* list = qobject_cast<QComboBox*>(page->Control(name));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->currentText(), text);
    }
}

}

namespace {

// The values of an estimate's title page in the file's element WARTOSCI, in Windows-1250.
QByteArray ValuesXml(const QList<QPair<const char*, QString>>& values)
{
    QString xml = QStringLiteral("<WARTOSCI>");
    // Values are inserted without escaping, so a caller can pass character references such as
    // &#13;&#10;. In return, a value with a bare quotation mark or ampersand must be escaped by
    // the caller.
    for (const auto& [name, value] : values)
        xml += u'<' + QLatin1String(name) + QStringLiteral(" wartosc=\"") + value + QStringLiteral("\"/>");
    return q7::toCp1250(xml + QStringLiteral("</WARTOSCI>"));
}

// The texts the page's values are saved as, by name.
QMap<QString, QString> SavedTexts(TQ7Data& data)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SetXmlIndent(true, 2);
    // The values are written exactly as for an estimate and read back with the ordinary XML
    // reading, so a test compares the saved texts and not the document's typed values.
    data.WriteTitleValues(buffer);
    QMap<QString, QString> texts;
    // Uses the shared XML document, so it must not be called while another reading still holds it.
    // The texts are copied into the map before the document is released.
    FQ7CXml().LoadFromXml(buffer.data());
    for (pugi::xml_node c = FQ7CXml().DocumentElement().first_child(); c; c = c.next_sibling())
        texts.insert(XmlNodeName(c), GetXmlAttr(c, "wartosc"));
    FQ7CXml().Detach();
    return texts;
}

}

// The page once put its controls' values into the estimate: an empty date became today's (the
// shipped example's "Data umowy", at its first save without an edit), an amount beyond 1e12
// became 1e12 and a text longer than its field was cut. Shown, the values stay as the file holds
// them: an empty date shows empty, and every value is saved as it was read.
TEST_F(TitlePageTest, ValuesAsTheFileHoldsThemAreShownAndSavedUnchanged)
{
    Put(dir + QStringLiteral("/est/Strona.xml"), Read(QStringLiteral(Q7_SOURCE_DIR "/resources/Strona.xml")));
    page->BuildTitlePage();
    page->show();
    ASSERT_TRUE(prompts->boxes.isEmpty());
    // Each entry is one that a control could alter: a text longer than its field, a list text that
    // need not be in the dictionary, an empty date, an amount above 1e12 and a title with a line
    // break. The ordinary date is there for comparison.
    const QList<QPair<const char*, QString>> file = {
        {"KOSZTORYS_SYMBOL", QStringLiteral("Symbol dłuższy niż jego pole")},
        {"KOSZTORYS_UMOWA_TYP", QStringLiteral("umowy o roboty budowlane w systemie zaprojektuj i wybuduj")},
        {"KOSZTORYS_UMOWA_DATA", QString()},
        {"KOSZTORYS_DATA", QStringLiteral("2024-05-06")},
        {"KOSZTORYS_WARTOSC", QStringLiteral("1234567890123.45")},
        {"KOSZTORYS_TYTUL", QStringLiteral("Remont&#13;&#10;pokoju")},
    };
    FQ7CXml().LoadFromXml(ValuesXml(file));
    data.ReadTitleValues(FQ7CXml().DocumentElement());
    // Released before the shared document is needed again by SavedTexts below.
    FQ7CXml().Detach();
    // Cleared between the loading and the refresh, so that a modified document afterwards could
    // only mean that showing the values had changed them.
    data.SetModified(false);
    page->RefreshControls();
    q7test::SaveScreenshot(*page);

    auto* contract = qobject_cast<QDateEdit*>(page->Control(QStringLiteral("KOSZTORYS_UMOWA_DATA")));
    ASSERT_NE(contract, nullptr);
    EXPECT_EQ(contract->text().trimmed(), QString());
    EXPECT_EQ(qobject_cast<QDateEdit*>(page->Control(QStringLiteral("KOSZTORYS_DATA")))->date(), QDate(2024, 5, 6));
    EXPECT_DOUBLE_EQ(qobject_cast<QDoubleSpinBox*>(page->Control(QStringLiteral("KOSZTORYS_WARTOSC")))->value(),
                     1234567890123.45);
    EXPECT_FALSE(data.IsModified());
    const QMap<QString, QString> saved = SavedTexts(data);
    for (const auto& [name, value] : file) {
        SCOPED_TRACE(name);
        // The title is the one exception in the comparison: the file gives its line break as
        // character references, and reading turns them into the characters themselves. The name is
        // compared through QByteArray because comparing two plain pointers would not compare the
        // letters.
        EXPECT_EQ(saved.value(QString::fromLatin1(name)), name == QByteArray("KOSZTORYS_TYTUL") ? QStringLiteral("Remont\r\npokoju") : value);
    }

    // A date is set by the user; the page then keeps it.
    contract->setDate(QDate(2024, 3, 1));
    EXPECT_TRUE(data.IsModified());
    EXPECT_EQ(SavedTexts(data).value(QStringLiteral("KOSZTORYS_UMOWA_DATA")), QStringLiteral("2024-03-01"));
}

// An empty date is set from the calendar, which opens at this month, or by typing into the field,
// which starts from today's day.
TEST_F(TitlePageTest, AnEmptyDateIsSetFromTheCalendarOrByTyping)
{
    Defs(QStringLiteral("est"), {Def("KOSZTORYS_UMOWA_DATA", "D", QStringLiteral("Data umowy"))});
    page->BuildTitlePage();
    page->show();
    auto* date = qobject_cast<QDateEdit*>(page->Control(QStringLiteral("KOSZTORYS_UMOWA_DATA")));
    ASSERT_NE(date, nullptr);
    const QDate today = QDate::currentDate();

    // The arrow at the field's right end.
    QTest::mouseClick(date, Qt::LeftButton, {}, QPoint(date->width() - 5, date->height() / 2));
    auto* calendar = date->findChild<QCalendarWidget*>();
    ASSERT_NE(calendar, nullptr);
    // The calendar opens in a window of its own, so the test waits for it to be visible instead of
    // expecting it at once.
    ASSERT_TRUE(q7test::WaitUntil([&] { return calendar->isVisible(); }));
    // The control holds some date even while it shows none. That inner date must not decide where
    // the calendar opens; the user should start from the present month.
    EXPECT_EQ(calendar->yearShown(), today.year());
    EXPECT_EQ(calendar->monthShown(), today.month());
    q7test::SaveScreenshot(*calendar->window());
    // Nothing is chosen by opening it.
    EXPECT_FALSE(data.TitleField(QStringLiteral("KOSZTORYS_UMOWA_DATA")).isValid());
    // The signal is sent directly, which spares the test from finding the day's cell on the
    // screen. The first of the month exists in every month.
    emit calendar->clicked(QDate(today.year(), today.month(), 1));
    EXPECT_EQ(data.TitleField(QStringLiteral("KOSZTORYS_UMOWA_DATA")), QVariant(QDate(today.year(), today.month(), 1)));

    // Each way of typing starts from an empty date and has its expected result. A step up gives
    // tomorrow, except on the last day of a month, where the day stays as it is: 29 June becomes
    // 30 June, and 30 June remains. Typing 15 changes the day and keeps the present month and
    // year.
    const struct {
        const char* name;
        std::function<void()> type;
        QDate expected;
    } typings[] = {
        // The day steps within its month.
        {"a step up", [&] { QTest::keyClick(date, Qt::Key_Up); }, today.day() < today.daysInMonth() ? today.addDays(1) : today},
        {"a day", [&] { QTest::keyClicks(date, QStringLiteral("15")); }, QDate(today.year(), today.month(), 15)},
    };
    for (const auto& t : typings) {
        SCOPED_TRACE(t.name);
        // An invalid value is how the document holds a missing date. It is restored on each turn,
        // because the calendar or the typing before has left a real one.
        data.SetTitleField(QStringLiteral("KOSZTORYS_UMOWA_DATA"), QVariant());
        page->RefreshControls();
        EXPECT_EQ(date->text().trimmed(), QString());
        date->setFocus();
        t.type();
        EXPECT_EQ(data.TitleField(QStringLiteral("KOSZTORYS_UMOWA_DATA")), QVariant(t.expected));
        // The text is checked as well as the stored value, so the blank display must give way to
        // the full date with the first key.
        EXPECT_EQ(date->text(), t.expected.toString(QStringLiteral("yyyy-MM-dd")));
    }
}

// A defaults file holding a value the page does not keep is told once, naming the values, and
// the new estimate takes the others; its dates are today's unless the file gives them.
TEST_F(TitlePageTest, DefaultsThePageDoesNotKeepAreToldAndLeftEmpty)
{
    Defs(QStringLiteral("est"), {Def("KOSZTORYS_DATA", "D", QStringLiteral("Data")),
                                 Def("KOSZTORYS_UMOWA_DATA", "D", QStringLiteral("Data umowy")),
                                 Def("KOSZTORYS_WARTOSC", "K", QStringLiteral("Wartość")),
                                 Def("KOSZTORYS_SYMBOL", "T", QStringLiteral("Symbol"))});
    page->BuildTitlePage();
    // The date has the right form but names a day that February 2024, with 29 days, does not have.
    // The amount is refused as well, while the symbol is good. KOSZTORYS_DATA is not in the file
    // at all.
    Put(dir + QStringLiteral("/est/StronaX.xml"),
        PageXml(ValuesXml({{"KOSZTORYS_UMOWA_DATA", QStringLiteral("2024-02-30")}, {"KOSZTORYS_WARTOSC", QStringLiteral("1e15")},
                           {"KOSZTORYS_SYMBOL", QStringLiteral("K-1")}})));
    page->LoadTitleDefaults();
    // Both refused values are told in a single box, in the order of the file.
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text,
              QStringLiteral("Plik domyślnych danych strony <StronaX.xml> w folderze <") + dir
                  + QStringLiteral("/est> zawiera niepoprawne wartości:\n\r"
                                   "Niepoprawna wartość atrybutu wartosc <2024-02-30> w węźle <KOSZTORYS_UMOWA_DATA>\n\r"
                                   "Niepoprawna wartość atrybutu wartosc <1e15> w węźle <KOSZTORYS_WARTOSC>\n\r"
                                   "Niepoprawne wartości zostały pominięte."));
    const QMap<QString, QString> saved = SavedTexts(data);
    // The field missing from the file keeps today's date. The one whose value was refused ends
    // empty instead of falling back to today's, so a wrong date is not quietly replaced by
    // another. The refused amount is saved as 0.
    EXPECT_EQ(saved.value(QStringLiteral("KOSZTORYS_DATA")), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    EXPECT_EQ(saved.value(QStringLiteral("KOSZTORYS_UMOWA_DATA")), QString());
    EXPECT_EQ(saved.value(QStringLiteral("KOSZTORYS_WARTOSC")), QStringLiteral("0"));
    EXPECT_EQ(saved.value(QStringLiteral("KOSZTORYS_SYMBOL")), QStringLiteral("K-1"));
    // The good value after the two refused ones reaches the control too, so a refusal does not
    // stop the rest of the file from being taken.
    EXPECT_EQ(qobject_cast<QLineEdit*>(page->Control(QStringLiteral("KOSZTORYS_SYMBOL")))->text(), QStringLiteral("K-1"));
}
