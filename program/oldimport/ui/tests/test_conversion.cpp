// Old catalogues converted into catalogue files through the real Q7Old.so: the file the
// catalogue register's reader then takes, what an existing file and a failure leave behind.
#include "oldimptest.h"

#include <KnrFixture.h>
#include <Q7CKnr.h>
#include <Q7CKnrFile.h>
#include <Q7CKnrLinkImpl.h>

#include <QCoreApplication>
#include <QLineEdit>

using namespace oldimptest;

namespace {

// Q7OLD_DIR is a macro, so the build decides which folder the library is loaded from.
const QString kLibrary = QDir(QStringLiteral(Q7OLD_DIR)).absoluteFilePath(QStringLiteral("Q7Old.so"));

// The library stands at index 1 and its No is 1 as well. The default-made entry in front of it
// keeps index and No equal.
TQ7Sockets Sockets()
{
    TQ7Sockets table;
    table.push_back(std::make_unique<TQ7Socket>());
    auto s = std::make_unique<TQ7Socket>();
    s->No = 1;
    s->Name = QStringLiteral("Q7Old");
    s->Library = kLibrary;
    table.push_back(std::move(s));
    return table;
}

// "K1": chapter 01 with table 0101 of two positions; chapter 02 holds a position without
// chapter or table records; chapter 03 and its table have no positions.
knrfix::Catalogue Catalogue()
{
    // Record numbers hold chapter, table and position in two digits each: 1 is chapter 01, 101 is
    // table 0101, 10101 is position 010101. Texts are in Mazovia bytes, as the old files have
    // them.
    knrfix::Catalogue c;
    c.symbol = QStringLiteral("K1");
    // The literal is split after \x92 because a hex escape takes every hex digit that follows: the
    // "ad" of "ady" would become part of the number. The records' question 4 goes with the line
    // that starts with 4.
    c.qst = "0 1 szt. Nak\x92" "ady\r\n4 1 m3 Obj\x91to\x9E\x8D wykopu\r\n";
    auto rec = [](const char* title) {
        knrfix::Record r;
        r.title = title;
        r.question = 4;
        return r;
    };
    // The "&" has to survive being written to XML and read back; the title is compared whole
    // further down.
    c.records[1] = rec("Roboty ziemne & inne");
    c.records[101] = rec("Wykopy");
    knrfix::Record hand = rec("Wykop r\x91" "czny");
    // One row each in R, M and S, so this position alone accounts for the three norms counted in
    // the test.
    hand.R = {{5, 0, 1.5}};
    hand.M = {{123, 1, 0.25}};
    hand.S = {{42, 0, 0.1}};
    c.records[10101] = hand;
    c.records[10102] = rec("Wykop mechaniczny");
    // Neither 2 nor 201 is written, so the converter has to supply chapter 02 and its title
    // itself.
    c.records[20101] = rec("Zasypanie");
    // Chapter 03 has a table but no position under it, and must be missing from the converted
    // file.
    c.records[3] = rec("Rozbi\xA2rki");
    c.records[301] = rec("Rozbi\xA2rki mur\xA2w");
    return c;
}

// A library answer without the position list: the conversion stops there.
class BrokenLink : public TQ7CKnrSource {
public:
    std::function<void()> onOpen;
    // The conversion is steered through OpenOldKnr and GetOldKnrPos below; the other overrides
    // just give empty or failing answers.
    int OpenKnr(const QString&, const QString&) override { return -1; }
    int KnrId(int) const override { return 0; }
    QString KnrFileName(int) const override { return {}; }
    void GetKnrLevel(int, int, QString&) override {}
    bool GetKnrPos(int, int, QString&, uint8_t&) override { return false; }
    int GetPosId(int, const QString&) override { return 0; }
    int GetPosLro(const QString&, const QString&, QString&) override { return -1; }
    int GetPosLroEx(const QString&, const QString&, QString&) override { return -1; }
    int GetRoByCode(int, QString&) override { return -1; }
    // Returns the value of open: 0 lets the conversion go on to the positions, a negative number
    // such as -3 is a catalogue that cannot be opened.
    int OpenOldKnr(const QString&, const QString&) override
    {
        if (onOpen)
            onOpen();
        return open;
    }
    // Number 10101 gets a position without a list of inputs and 102 gets XML with another root
    // element. For the rest it returns false and leaves xml as it was.
    bool GetOldKnrPos(int, int posNo, QString& xml, uint8_t&) override
    {
        if (posNo == 10101)
            xml = QStringLiteral("<POZYCJA><TYTUL>A</TYTUL><PODSTAWA tabela=\"010101\"/></POZYCJA>");
        else if (posNo == 102)
            xml = QStringLiteral("<INNE/>");
        else
            return false;
        return true;
    }
    int open = 0;
};

}

class Conversion : public ImportTest {
protected:
    // The base class goes first, since dir and sql come from it. The output folder carries the
    // running test's name, so the tests do not see each other's files.
    void SetUp() override
    {
        ImportTest::SetUp();
        Catalogue().Write(dir);
        out = q7test::freshDir(QStringLiteral("q7k_") + QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        link.Setup(sql.get(), &sockets);
    }
    // A file that cannot be opened reads as empty, so a comparison with expected content fails
    // instead of the test breaking off.
    QByteArray Out(const QString& name = QStringLiteral("K1.q7k")) const
    {
        QFile f(QDir(out).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Declared before link, whose Setup is given its address: members are destroyed in reverse
    // order, so the table outlives the link.
    TQ7Sockets sockets = Sockets();
    TQ7KnrLink link;
    QString out;
};

TEST_F(Conversion, OldCatalogueBecomesACatalogueFileTheRegisterReads)
{
    // Taken before the conversion and compared after it, to show that the old files are not
    // touched.
    const auto before = Files();
    TQ7COldImport import(*sql, *base, sink);
    ASSERT_TRUE(import.ConvertCatalogue(QStringLiteral("K1.DAT"), out, link)) << sink.lines.join(u'\n').toStdString();
    // The gauge runs over the whole range of six-digit position numbers, 99 99 99 being the last.
    EXPECT_EQ(sink.maximum, 999999);
    EXPECT_EQ(sink.last, 999999);
    const QByteArray file = Out();
    const QString golden = QStringLiteral(Q7_OLDIMPUI_GOLDEN "/K1.q7k");
    // With the variable set, the golden file is rewritten from this very output, so the comparison
    // below then passes by itself. The inner g closes at the end of the block, before the file is
    // read again.
    if (qEnvironmentVariableIsSet("Q7_UPDATE_GOLDEN")) {
        QFile g(golden);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(file);
    }
    QFile g(golden);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(file, g.readAll()) << file.constData();
    EXPECT_FALSE(file.contains("symbol=\"03\"")) << file.constData();
    EXPECT_EQ(Files(), before);

    // The catalogue register's reader takes it; its inputs are not in the register.
    const TQ7KnrFile parsed = ParseKnrFile(file);
    EXPECT_EQ(parsed.Symbol, QStringLiteral("K1"));
    // Chapters 01 and 02; chapter 03 was left out.
    ASSERT_EQ(parsed.Elements.size(), size_t(2));
    EXPECT_EQ(parsed.Elements[0].Title, QStringLiteral("Roboty ziemne & inne"));
    ASSERT_EQ(parsed.Elements[0].Children.size(), size_t(1));
    ASSERT_EQ(parsed.Elements[0].Children[0].Children.size(), size_t(2));
    EXPECT_EQ(parsed.Elements[0].Children[0].Children[0].Symbol, QStringLiteral("010101"));
    EXPECT_EQ(parsed.Elements[0].Children[0].Children[0].Norms.size(), size_t(3));
    EXPECT_EQ(parsed.Elements[1].Title, QStringLiteral("Rozdział 02"));
    q7::ScriptedModalGuard modal;
    // The reader asks for the catalogue's symbol in a dialog, so the step that answers it must be
    // in place before ReadKnrFile is called.
    modal.steps = {[](QDialog& d) {
        static_cast<TFQ7CKnrAdd&>(d).edKnrSign->setText(QStringLiteral("K1"));
        d.accept();
    }};
    int id = 0;
    ASSERT_TRUE(ReadKnrFile(*sql, QDir(out).filePath(QStringLiteral("K1.q7k")), id, nullptr))
        << prompts->boxTexts().join(u'|').toStdString();
    // Positions 010101, 010102 and 020101.
    EXPECT_EQ(Count(QStringLiteral("select count(*) from TAB where TAB_KNRID = ? and TAB_TYPE = '5'"), {TFbParam::Integer(id)}), 3);
    EXPECT_EQ(Count(QStringLiteral("select count(*) from NAK N join TAB T on T.TAB_ID = N.NAK_TABID where T.TAB_KNRID = ?"),
                    {TFbParam::Integer(id)}), 3);
    dbtest::Exec(*sql, QStringLiteral("delete from KNR"));
}

// The same conversion is run twice over one existing file: answered No it returns false and keeps
// the bytes, answered Yes it writes the new file. No is also the default button, so a hasty Enter
// does not overwrite.
TEST_F(Conversion, ExistingFileIsReplacedOnlyWhenTheUserAgrees)
{
    QFile old(QDir(out).filePath(QStringLiteral("K1.q7k")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("stary plik");
    old.close();
    TQ7COldImport import(*sql, *base, sink);
    prompts->answers = {q7::BtnNo};
    EXPECT_FALSE(import.ConvertCatalogue(QStringLiteral("K1.DAT"), out, link));
    EXPECT_EQ(Out(), QByteArray("stary plik"));
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text,
              QStringLiteral("Plik <%1> już istnieje - zastąpić go?").arg(QDir::toNativeSeparators(old.fileName())));
    EXPECT_EQ(prompts->boxes[0].defaultButton, q7::BtnNo);
    prompts->answers = {q7::BtnYes};
    EXPECT_TRUE(import.ConvertCatalogue(QStringLiteral("K1.DAT"), out, link));
    EXPECT_TRUE(Out().startsWith("<?xml"));
}

TEST_F(Conversion, FailureKeepsTheFileThatWasThere)
{
    QFile old(QDir(out).filePath(QStringLiteral("K1.q7k")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("stary plik");
    old.close();
    // One Yes for each of the two attempts: the user agrees to the replacement, yet the old file
    // must stay, because the conversion fails afterwards.
    prompts->answers = {q7::BtnYes, q7::BtnYes};
    BrokenLink broken;
    TQ7COldImport import(*sql, *base, sink);
    EXPECT_FALSE(import.ConvertCatalogue(QStringLiteral("K1.DAT"), out, broken));
    EXPECT_EQ(Out(), QByteArray("stary plik"));
    EXPECT_EQ(sink.lines, QStringList{QStringLiteral("Niepowodzenie importu <K1>: Pusta lista danych pozycji\nNie zapisano nic z tej pozycji.")});
    // No half-written or temporary file may remain beside the old one.
    EXPECT_EQ(QDir(out).entryList(QDir::Files), QStringList{QStringLiteral("K1.q7k")});

    // A catalogue the library cannot open.
    broken.open = -3;
    prompts->boxes.clear();
    EXPECT_FALSE(import.ConvertCatalogue(QStringLiteral("K1.DAT"), out, broken));
    // A catalogue that does not open is told in a box, while the failure in its positions above
    // went to the log.
    EXPECT_EQ(prompts->boxTexts().last(), QStringLiteral("Niepowodzenie otwarcia katalogu <K1>"));
    EXPECT_EQ(Out(), QByteArray("stary plik"));
}

TEST(OldFolders, PriceFilesAndCataloguesWithTheirCompanions)
{
    const QString dir = q7test::freshDir(QStringLiteral("oldfolders"));
    // Extensions match in either case, but x.cenx is not a price file. K1 has both its index and
    // its QST file; K2 lacks the QST file and RMS.DAT lacks both, so neither counts as a
    // catalogue.
    for (const char* name : {"ceny.cen", "B.CEN", "x.cenx", "K1.DAT", "K1.idx", "K1.QST", "K2.dat", "K2.IDX", "RMS.DAT"}) {
        QFile f(QDir(dir).filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(OldPriceFiles(dir), (QStringList{QStringLiteral("B.CEN"), QStringLiteral("ceny.cen")}));
    EXPECT_EQ(OldCatalogueFiles(dir), QStringList{QStringLiteral("K1.DAT")});
    // An empty folder name gives an empty list, not the files of the current folder.
    EXPECT_TRUE(OldPriceFiles(QString()).isEmpty());
}
