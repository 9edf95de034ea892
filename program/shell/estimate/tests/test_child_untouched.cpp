// Showing an estimate is no change of it. Every example estimate and every estimate the tests'
// fixture builders make is opened in its window, each of its chapters and positions shown in
// turn as the user selects them, and closed: nothing asks to save it. The same once the program
// has saved it and it is opened again; and saved a second time it gives the first save's bytes.
// All of it calculated in the foreground, and again with the calculation thread ("Obliczenia
// (w tle)"), whose first passes calculate what the opening queued while the nodes are shown.
// The windows build the title page the program ships: its values come back from the save as
// each fixture holds them (the example's empty "Data umowy" once came back as today's date).
#include "childtest.h"

#include <IsamEngine.h>
#include <OldEstimateFixture.h>
#include <Q7COldReader.h>
#include <StxConvert.h>
#include <normafixture.h>
#include <support/RealEstimate.h>

#include <Q7CModelHooks.h>
#include <Q7CTitlePage.h>
#include <Q7CXml.h>
#include <q7/codec.h>
#include <pugixml.hpp>

#include <QDir>
#include <QFileInfo>

#include <cmath>

using namespace childtest;

namespace {

// An estimate file's name and bytes, as a builder made it.
struct Fixture {
    QString name;
    QByteArray bytes;
};

// The title page's values a file holds, by name.
QMap<QString, QString> TitleTexts(const QByteArray& bytes)
{
    QMap<QString, QString> texts;
    TFQ7CXml xml;
    xml.LoadFromXml(bytes, QString(), 0);
    for (const pugi::xml_node& page : XmlElementsByTagName(xml.XMLDocument, "STRONA_TYTULOWA"))
        for (pugi::xml_node c = page.first_child().first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_element)
                texts.insert(XmlNodeName(c), GetXmlAttr(c, "wartosc"));
    return texts;
}

class UntouchedTest : public ChildTest {
protected:
    void SetUp() override
    {
        ChildTest::SetUp();
        // The definitions the program ships, in place of the window tests' own.
        QFile::remove(TitleCatalogueFolder() + QStringLiteral("/Strona.xml"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(Q7_EXAMPLES_DIR "/../Strona.xml"), TitleCatalogueFolder() + QStringLiteral("/Strona.xml")));
    }

    QList<Fixture> Fixtures()
    {
        QList<Fixture> all;
        // The estimates the program ships.
        const QDir examples(QStringLiteral(Q7_EXAMPLES_DIR));
        const QStringList shipped = examples.entryList({QStringLiteral("*.q7x")}, QDir::Files, QDir::Name);
        EXPECT_FALSE(shipped.isEmpty());
        for (const QString& name : shipped)
            all.append({QFileInfo(name).completeBaseName(), ReadBytes(examples.filePath(name))});
        // The estimate window's own fixtures.
        all.append({QStringLiteral("wzor"), ReadBytes(WriteSample(dir + QStringLiteral("/fixture-wzor.q7x")))});
        all.append({QStringLiteral("obliczenia"), ReadBytes(WriteCalcTexts(dir + QStringLiteral("/fixture-obliczenia.q7x")))});
        // A Norma estimate as the plug-in converts it.
        const stx::TImportResult norma = stx::ImportNormaBytes(q7::toCp1250(normafix::Doc().text()), QStringLiteral("norma.xml"));
        EXPECT_TRUE(norma.Ok) << S(norma.ErrorText);
        all.append({QStringLiteral("norma"), norma.Xml});
        // An estimate of the DOS program as the import reads it, saved.
        all.append({QStringLiteral("dos"), OldEstimate()});
        // An estimate shaped as offices make them: sub-chapters, overheads and coefficients of
        // their own, variants, scaffoldings, local inputs, price lists.
        all.append({QStringLiteral("biuro"), OfficeEstimate()});
        return all;
    }

    QByteArray OldEstimate()
    {
        const QString folder = dir + QStringLiteral("/dos");
        EXPECT_TRUE(QDir().mkpath(folder));
        oefx::Sample sample = oefx::sampleEstimate();
        sample.b.write(QFile::encodeName(folder + QStringLiteral("/K.DAT")).toStdString());
        fx::writeFile(QFile::encodeName(folder + QStringLiteral("/K.PG")).toStdString(), oefx::titlePage(sample.page));
        isam::isamEngine().StartIsamEngine(0, 16);
        TQ7Data data;
        try {
            TQ7COldReader(&data).LoadFromFile(folder + QStringLiteral("/K.DAT"));
        } catch (const q7::Exception& e) {
            ADD_FAILURE() << S(e.message());
        }
        isam::isamEngine().StopIsamEngine();
        if (!data.Nodes->Root)
            return {};
        data.Nodes->Root->AssignIds();
        const QString file = folder + QStringLiteral("/K.q7x");
        EXPECT_TRUE(data.SaveToFile(file));
        return ReadBytes(file);
    }

    QByteArray OfficeEstimate()
    {
        bench::Shape shape = bench::RealShape(24);
        shape.Chapters = 2;
        shape.SubChapters = 2;
        shape.Scaffolds = 2;
        TQ7CPriceData* prices = SetModelPriceData(&bench::g_prices);
        TQ7Data data;
        bench::GenerateShape(data, shape);
        SetModelPriceData(prices);
        const QString file = dir + QStringLiteral("/fixture-biuro.q7x");
        EXPECT_TRUE(data.SaveToFile(file));
        return ReadBytes(file);
    }

    // Every chapter and position selected in turn, as the user clicks them in the tree.
    static void ShowEveryNode(TMDIChild* w)
    {
        const QList<QTreeWidgetItem*> items = TreeItems(w->TreeView());
        EXPECT_EQ(items.size(), w->Data().Nodes->List.size());
        for (QTreeWidgetItem* item : items)
            EXPECT_TRUE(w->SelectItem(item)) << S(item->text(0));
    }

    // Opened, every node shown, closed through the window's close: nothing asked, nothing
    // written. With save, saved (as "Zapisz" does) after the nodes were shown. With the thread,
    // the nodes are shown while it calculates, and the estimate is looked at once it is done.
    void OpenShowClose(const QString& file, bool save = false)
    {
        prompts->boxes.clear();
        const QByteArray before = ReadBytes(file);
        TMDIChild* w = Open(file);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Data().BackgroundCalc, background);
        EXPECT_EQ(Boxes(), QStringList());
        ShowEveryNode(w);
        EXPECT_TRUE(WaitCalculated(w->Data()));
        EXPECT_FALSE(w->Data().IsModified());
        EXPECT_EQ(w->StatusText(0), QString());
        EXPECT_GT(w->TitlePage()->FieldCount(), 10);
        if (save) {
            EXPECT_TRUE(w->Save(file));
            EXPECT_FALSE(w->Data().IsModified());
            ExpectTitleValuesKept(w->Data(), before, ReadBytes(file));
        }
        // Asked all the same, the answer saves nothing.
        prompts->answers = {q7::BtnNo};
        const bool closed = Close(w);
        prompts->answers.clear();
        EXPECT_EQ(Boxes(), QStringList());
        if (!closed) {
            ADD_FAILURE() << "the window stayed";
            w->Data().SetModified(false);
            Close(w);
        }
        if (!save) {
            EXPECT_EQ(ReadBytes(file), before);
        }
    }

    // Each value of the page's fields that the file held is saved as it was: a date or a text
    // as its text (a memo's lines joined by CR LF), an amount as its number in the 2 decimals the
    // page keeps.
    static void ExpectTitleValuesKept(TQ7Data& data, const QByteArray& before, const QByteArray& after)
    {
        const QMap<QString, QString> held = TitleTexts(before);
        const QMap<QString, QString> saved = TitleTexts(after);
        for (qsizetype i = 0; i < data.TitleValues.Count(); ++i) {
            const TQ7TitleField& field = data.TitleValues.Item(i);
            if (!held.contains(field.Name))
                continue;
            SCOPED_TRACE(S(field.Name));
            if (field.Kind == TQ7TitleKind::Number)
                EXPECT_NEAR(saved.value(field.Name).toDouble(), held.value(field.Name).toDouble(), 0.005);
            else if (field.Kind == TQ7TitleKind::Memo)   // lines joined by CR LF, whatever broke them
                EXPECT_EQ(S(saved.value(field.Name)), S(NormalizeLineEnds(held.value(field.Name).trimmed())));
            else
                EXPECT_EQ(S(saved.value(field.Name)), S(held.value(field.Name).trimmed()));
        }
    }

    // Every fixture as made, saved by the program, and opened and saved again.
    void EveryFixtureUntouched(const QList<Fixture>& fixtures)
    {
        for (const Fixture& f : fixtures) {
            SCOPED_TRACE(S(f.name));
            ASSERT_FALSE(f.bytes.isEmpty());
            const QString file = dir + u'/' + f.name + QStringLiteral(".q7x");
            WriteBytes(file, f.bytes);
            {
                SCOPED_TRACE("as made");
                OpenShowClose(file);
            }
            {
                SCOPED_TRACE("saved by the program");
                OpenShowClose(file, true);
            }
            const QByteArray first = ReadBytes(file);
            {
                SCOPED_TRACE("opened again and saved again");
                OpenShowClose(file, true);
                EXPECT_EQ(ReadBytes(file), first);
            }
        }
    }

    // The windows opened from now on calculate on their thread.
    void CalculateInTheBackground()
    {
        InstallCalcThread();
        SetSetting(QStringLiteral("Obliczenia (w tle)"), QStringLiteral("1"));
        background = true;
    }
    void TearDown() override
    {
        ChildTest::TearDown();
        SetModelCalcThreadFactory(nullptr);
    }

    bool background = false;
};

TEST_F(UntouchedTest, ShowingEveryNodeOfAnEstimateAsksNothingOnClosingItOpenedOrSaved)
{
    EveryFixtureUntouched(Fixtures());
}

// What the opening queued is calculated by the thread's first passes: a file whose rows hold
// other flags or prices than a calculation gives them (the window tests' sample, whose labour
// rows lack the mark that overheads pricing labour from the rate give them) is worked out as in
// the foreground, and that is no change either.
TEST_F(UntouchedTest, ShowingEveryNodeWhileTheThreadCalculatesAsksNothingOnClosingItOpenedOrSaved)
{
    const QList<Fixture> fixtures = Fixtures();
    CalculateInTheBackground();
    EveryFixtureUntouched(fixtures);
}

}
