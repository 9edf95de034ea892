// New positions in the estimate window: the new-position mode, the insertion of a catalogue
// table (each failure leaving tree and cache as they were) and the user's own position.
#include "childtest.h"

#include <Q7CKnrCatalogues.h>
#include <Q7CKnrLink.h>
#include <Q7CModelHooks.h>
#include <Q7CPosPanel.h>
#include <q7/modal.h>

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>

using namespace childtest;

namespace {

// Catalogues by designation; socket 0 (the SQL base) unless library is set.
class FakeKnr : public TQ7CKnrSource {
public:
    QStringList designations = {QStringLiteral("KNR 2-02")};
    bool library = false;
    QMap<QString, QString> tables;   // table symbol: position text
    int OpenKnr(const QString& d, const QString&) override
    {
        for (int i = 0; i < designations.size(); ++i)
            if (designations[i].compare(d.trimmed(), Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    int KnrId(int index) const override { return (index + 1) * 100 + (library ? 1 : 0); }
    QString KnrFileName(int) const override { return {}; }
    void GetKnrLevel(int, int, QString& xml) override { xml.clear(); }
    bool GetKnrPos(int, int posNo, QString& xml, uint8_t& flag) override
    {
        flag = 0;
        const QStringList keys = tables.keys();
        if (posNo < 1 || posNo > keys.size())
            return false;
        xml = tables.value(keys[posNo - 1]);
        return true;
    }
    int GetPosId(int, const QString& table) override
    {
        const qsizetype i = tables.keys().indexOf(table);
        return i < 0 ? 0 : int(i) + 1;
    }
    int GetPosLro(const QString&, const QString&, QString&) override { return -1; }
    int GetPosLroEx(const QString&, const QString&, QString&) override { return -1; }
    int GetRoByCode(int, QString&) override { return -1; }
    // The estimate window opens no old catalogue straight.
    int OpenOldKnr(const QString&, const QString&) override { return -1; }
    bool GetOldKnrPos(int, int, QString&, uint8_t&) override { return false; }
};

// The register: names for some codes; a code in failing makes the look-up throw.
class FakeRegister : public TQ7CRmsLookup {
public:
    QStringList failing;
    bool GetRmsBySymbol(const TRmsCode& key, TQ7CRmsData& out) override
    {
        const QString code = NakCodeToStr(key);
        if (failing.contains(code))
            throw q7::Exception(QStringLiteral("Błąd bazy danych"));
        if (code.startsWith(u'9'))
            return false;   // not registered
        out.Key = key;
        out.Name = QStringLiteral("Nakład ") + code;
        out.Unit = 33;
        out.RmsId = 1;
        return true;
    }
};

// The position text of a catalogue table.
QString PositionXml(const QString& naks, const QString& extra = QString(), const QString& typ = QStringLiteral("pozycja"))
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n<POZYCJA>\n<TYTUL>Tynki wewnętrzne</TYTUL>\n"
                          "<PODSTAWA typ=\"%1\" katalog=\"KNR 2-02\" tabela=\"0801-01\"/>\n")
               .arg(typ)
           + extra
           + QStringLiteral("<TOBM><OBM pytanie_kod=\"1\" pytanie=\"Powierzchnia\" jm_kod=\"33\" normatyw=\"100\"/></TOBM>\n"
                            "<TNAK>")
           + naks + QStringLiteral("</TNAK>\n</POZYCJA>");
}

QString Nak(int kind, const QString& code, const QString& norm, const QString& group = QStringLiteral("1"))
{
    return QStringLiteral("<NAK typ=\"%1\" kod=\"%2\" lokalny=\"0\" norma=\"%3\" flagi=\"0\" grupa=\"%4\"/>")
        .arg(kind)
        .arg(code, norm, group);
}

const QString kGood = Nak(10, QStringLiteral("105-1"), QStringLiteral("12.3456789")) + Nak(20, QStringLiteral("1500000-1"), QStringLiteral("0.5"))
                      + Nak(40, QStringLiteral("39500-1"), QStringLiteral("0"));

class NewPosTest : public ChildTest {
protected:
    void SetUp() override
    {
        ChildTest::SetUp();
        services->knr = &knr;
        previousLookup = SetModelRmsLookup(&reg);
        knr.tables[QStringLiteral("080101")] = PositionXml(kGood);
        main->SetKnrSymbol(QStringLiteral("KNR 2-02"));
        w = Open(WriteSample(dir + QStringLiteral("/wzor.q7x")));
        ASSERT_NE(w, nullptr);
    }
    void TearDown() override
    {
        SetModelRmsLookup(previousLookup);
        ChildTest::TearDown();
    }
    void Select(const QString& title) { ASSERT_TRUE(w->SelectItem(ItemTitled(w->TreeView(), title))); }
    QString TreeShape() { return ItemShape(w->TreeView()->topLevelItem(0)); }
    // The cached inputs by code with their users, for comparing the cache before and after.
    QString CacheShape()
    {
        QStringList parts;
        for (const auto& sub : w->Data().RmsCache->Subs)
            for (const TRmsNode* n : sub->ByNumber.Items())
                parts << NakCodeToStr(n->RmsKey) + u':' + QString::number(n->Users->GetCount());
        return parts.join(u',');
    }
    TQ7DatNode* Pos(const QString& title) const
    {
        TQ7CTreeItem* item = ItemTitled(w->TreeView(), title);
        return item ? static_cast<TQ7DatNode*>(item->Node) : nullptr;
    }

    FakeKnr knr;
    FakeRegister reg;
    TQ7CRmsLookup* previousLookup = nullptr;
    TMDIChild* w = nullptr;
};

TEST_F(NewPosTest, EachFailureShowsItsTextAndLeavesTreeAndCacheAsTheyWere)
{
    const QString failed = QStringLiteral("Niepowodzenie odczytu tabeli z katalogu\n\r");
    struct Case {
        const char* name;
        QString catalogue;
        QString table;
        QString xml;   // put under table 111111 when not empty
        bool library;
        QString box;   // the text, or its start when it ends with "*"
    };
    const QString lastLevel = QStringLiteral(
        "Symbol <111111> w katalogu <KNR 2-02> nie jest ostatnim poziomem wyboru.\n\rNie jest to kolumna tabeli ale "
        "symbol całej tabeli lub rozdziału.\n\rPoprawny symbol pozycji powinien składać się z 6-ciu cyfr.");
    const QList<Case> cases = {
        {"unknown catalogue", QStringLiteral("KNR 9-99"), QStringLiteral("080101"), {}, false,
         failed + QStringLiteral("Niepowodzenie dostępu do katalogu")},
        {"table with a letter", QStringLiteral("KNR 2-02"), QStringLiteral("12a"), {}, false,
         failed + QStringLiteral("Niepoprawny numer tabeli katalogu")},
        {"table not found", QStringLiteral("KNR 2-02"), QStringLiteral("123"), {}, false,
         QStringLiteral("Nie znaleziono tabeli <123> w katalogu <KNR 2-02>")},
        {"not XML", QStringLiteral("KNR 2-02"), QStringLiteral("111111"), QStringLiteral("to nie jest XML"), false,
         failed + u'*'},
        {"no POZYCJA", QStringLiteral("KNR 2-02"), QStringLiteral("111111"), QStringLiteral("<INNE><X/></INNE>"), false,
         failed + QStringLiteral("Pusta lista danych pozycji")},
        {"whole table", QStringLiteral("KNR 2-02"), QStringLiteral("111111"),
         PositionXml(kGood, {}, QStringLiteral("tabela")), false, lastLevel},
        {"unknown unit", QStringLiteral("KNR 2-02"), QStringLiteral("111111"),
         PositionXml(kGood).replace(QStringLiteral("jm_kod=\"33\""), QStringLiteral("jm_kod=\"250\"")), false,
         failed + QStringLiteral("Nieznany kod jednostki w węźle <OBMIAR>")},
        {"bad normative", QStringLiteral("KNR 2-02"), QStringLiteral("111111"),
         PositionXml(kGood).replace(QStringLiteral("normatyw=\"100\""), QStringLiteral("normatyw=\"sto\"")), false,
         failed + QStringLiteral("Brak lub niepoprawny normatyw w węźle <OBMIAR>")},
        // The largest double: no estimate file gives it back.
        {"normative beyond the file's numbers", QStringLiteral("KNR 2-02"), QStringLiteral("111111"),
         PositionXml(kGood).replace(QStringLiteral("normatyw=\"100\""), QStringLiteral("normatyw=\"1.7976931348623157e308\"")),
         false, failed + QStringLiteral("Brak lub niepoprawny normatyw w węźle <OBMIAR>")},
        {"input kind above 255", QStringLiteral("KNR 2-02"), QStringLiteral("111111"),
         PositionXml(kGood + Nak(300, QStringLiteral("105-1"), QStringLiteral("1"))), false, failed + u'*'},
        {"group not a number", QStringLiteral("KNR 2-02"), QStringLiteral("111111"),
         PositionXml(kGood + Nak(20, QStringLiteral("1500000-2"), QStringLiteral("1"), QStringLiteral("x"))), false,
         failed + u'*'},
        {"bad input code", QStringLiteral("KNR 2-02"), QStringLiteral("111111"),
         PositionXml(kGood + Nak(10, QStringLiteral("10&#1;5-1"), QStringLiteral("1"))), false,
         failed + QStringLiteral("Niedozwolony znak sterujący w kodzie nakładu <10?5-1>")},
        // The register fails on the third input: the first two (one unknown to it) were already
        // cached and linked.
        {"register fails midway", QStringLiteral("KNR 2-02"), QStringLiteral("111111"),
         PositionXml(Nak(20, QStringLiteral("9700000-1"), QStringLiteral("1")) + Nak(10, QStringLiteral("777-1"), QStringLiteral("1"))
                     + Nak(40, QStringLiteral("66600-1"), QStringLiteral("1"))),
         true, failed + QStringLiteral("Błąd bazy danych")},
    };
    // Should anything be inserted after all, its dialogs close at once.
    q7::ScriptedModalGuard modal;
    reg.failing = {QStringLiteral("66600-1")};
    ASSERT_FALSE(IsUnitCode(250));
    Select(QStringLiteral("a1"));
    const QString tree = TreeShape();
    const QString cache = CacheShape();
    const qsizetype nodes = w->Data().Nodes->List.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompts->boxes.clear();
        knr.library = c.library;
        if (!c.xml.isEmpty())
            knr.tables[QStringLiteral("111111")] = c.xml;
        w->NewPosition(false);
        ASSERT_TRUE(w->NewPositionMode());
        w->PosPanel()->edCatalog->setText(c.catalogue);
        w->PosPanel()->edTable->setText(c.table);
        QTest::keyClick(w->PosPanel()->edTable, Qt::Key_Return);
        ASSERT_EQ(Boxes().size(), 1);
        if (c.box.endsWith(u'*'))
            EXPECT_TRUE(Boxes()[0].startsWith(c.box.chopped(1))) << S(Boxes()[0]);
        else
            EXPECT_EQ(Boxes()[0], c.box);
        EXPECT_TRUE(w->NewPositionMode());
        EXPECT_EQ(TreeShape(), tree);
        EXPECT_EQ(w->Data().Nodes->List.size(), nodes);
        EXPECT_EQ(CacheShape(), cache);
        QTest::keyClick(w->PosPanel()->edTable, Qt::Key_Escape);
        EXPECT_FALSE(w->NewPositionMode());
        EXPECT_EQ(w->CurNode()->Title, QStringLiteral("a1"));
    }
}

TEST_F(NewPosTest, ATableGoesAfterThePositionOrAtTheChaptersEndPricedAndRounded)
{
    q7::ScriptedModalGuard modal;
    w->Data().Nodes->Root->Charges->Item(1).Rate = 25.5f;
    Select(QStringLiteral("a1"));
    w->Action(QStringLiteral("actF11"))->trigger();
    ASSERT_TRUE(w->NewPositionMode());
    EXPECT_FALSE(w->TreeView()->isEnabled());
    EXPECT_EQ(w->PosPanel()->edCatalog->text(), "KNR 2-02");
    w->PosPanel()->edTable->setText(QStringLiteral("080101"));
    QTest::keyClick(w->PosPanel()->edTable, Qt::Key_Return);
    EXPECT_TRUE(Boxes().isEmpty()) << S(Boxes().join(u'|'));
    EXPECT_FALSE(w->NewPositionMode());
    EXPECT_TRUE(w->TreeView()->isEnabled());
    EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1,Tynki wewnętrzne,a2),B(b1,B1(c1)))");
    auto* pos = static_cast<TQ7DatNode*>(w->CurNode());
    ASSERT_EQ(pos->Title, "Tynki wewnętrzne");
    EXPECT_EQ(pos->Catalogue, "KNR 2-02");
    EXPECT_EQ(pos->Table, "0801-01");
    ASSERT_EQ(pos->Survays->GetCount(), 1);
    EXPECT_EQ(pos->Survays->GetItem(0)->Normative, 100);
    ASSERT_EQ(pos->Naks->GetCount(), 3);
    const TQ7NakEx* r = pos->Naks->GetItem(0);
    EXPECT_DOUBLE_EQ(r->Norm, 12.34568);
    EXPECT_EQ(r->Price, q7::Currency::fromRaw(255000));
    EXPECT_TRUE(r->GetPriceFromRate());
    EXPECT_EQ(r->GetRmsNode()->RmsName, "Nakład 105-1");
    EXPECT_EQ(r->OldUnit, 33);   // from the register: the position comes from the SQL base
    const TQ7NakEx* m = pos->Naks->GetItem(1);
    EXPECT_FALSE(m->GetPriceFromRate());
    EXPECT_EQ(m->Price, q7::Currency());
    for (const TQ7NakEx* row : pos->Naks->List) {
        EXPECT_TRUE(row->GetActive());
        EXPECT_EQ(row->GetRmsNode()->Users->IndexOf(row) >= 0, true);
    }
    // The one active row of norm 0 asked for its norm, once.
    EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CNakZero")});
    EXPECT_TRUE(w->Data().IsModified());

    // A chapter: the new position goes to its end.
    Select(QStringLiteral("B"));
    w->NewPosition(false, QStringLiteral("080101"));
    EXPECT_TRUE(w->InsertCatalogTable(QStringLiteral("KNR 2-02"), QStringLiteral("080101")));
    EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1,Tynki wewnętrzne,a2),B(b1,B1(c1),Tynki wewnętrzne))");
    // The last position of a chapter: after it.
    Select(QStringLiteral("a2"));
    EXPECT_TRUE(w->InsertCatalogTable(QStringLiteral("KNR 2-02"), QStringLiteral("080101")));
    EXPECT_EQ(Shape(w->Data().Nodes->Root->Children[0]), "A(a1,Tynki wewnętrzne,a2,Tynki wewnętrzne)");
    EXPECT_EQ(ItemShape(w->TreeView()->topLevelItem(0)), Shape(w->Data().Nodes->Root));
    q7test::SaveScreenshot(*main);
}

// A catalogue's norm beyond any quantity went into the estimate, whose file then asked about it
// at every opening: it is told, taken as 0 and asked for as every norm of 0 is, and the norm
// dialog refuses one beyond any quantity as it is typed. The estimate saved opens as it was.
TEST_F(NewPosTest, ANormBeyondAnyQuantityIsToldTakenAsZeroAndAskedFor)
{
    const QString largest = QStringLiteral("922\u00A0337\u00A0203\u00A0685\u00A0477");
    knr.tables[QStringLiteral("080104")] =
        PositionXml(Nak(10, QStringLiteral("105-1"), QStringLiteral("1e20")) + Nak(20, QStringLiteral("1500000-1"), QStringLiteral("0.5")));
    q7::ScriptedModalGuard modal;
    QStringList told;    // the boxes before the norm dialog
    QStringList typed;   // and those of the dialog
    modal.steps << [&](QDialog& d) {
        auto* norm = d.findChild<QLineEdit*>(QStringLiteral("edNorma"));
        ASSERT_NE(norm, nullptr);
        told = Boxes();
        prompts->boxes.clear();
        for (const char* text : {"1e15", "-922337203685478", "-922337203685477"}) {
            norm->setText(QString::fromLatin1(text));
            d.accept();
        }
        typed = Boxes();
    };
    Select(QStringLiteral("a1"));
    prompts->boxes.clear();
    ASSERT_TRUE(w->InsertCatalogTable(QStringLiteral("KNR 2-02"), QStringLiteral("080104")));
    EXPECT_EQ(modal.names, QStringList{QStringLiteral("FQ7CNakZero")});
    EXPECT_EQ(told, QStringList{QStringLiteral("Norma <1e20> przekracza największą ilość (%1) - nakład <105-1>, przyjęto 0")
                                    .arg(largest)});
    EXPECT_EQ(typed, (QStringList{QStringLiteral("Norma <1e15> przekracza największą ilość (%1)").arg(largest),
                                  QStringLiteral("Norma <-922337203685478> przekracza największą ilość (%1)").arg(largest)}));
    auto* pos = static_cast<TQ7DatNode*>(w->CurNode());
    ASSERT_EQ(pos->Title, "Tynki wewnętrzne");
    ASSERT_EQ(pos->Naks->GetCount(), 2);
    EXPECT_EQ(pos->Naks->GetItem(0)->Norm, -922337203685477.0);
    EXPECT_EQ(pos->Naks->GetItem(1)->Norm, 0.5);

    prompts->boxes.clear();
    const QString file = dir + QStringLiteral("/normy.q7x");
    ASSERT_TRUE(w->Save(file));
    ASSERT_TRUE(Close(w));
    w = Open(file);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Boxes(), QStringList()) << S(Boxes().join(u'|'));
    pos = Pos(QStringLiteral("Tynki wewnętrzne"));
    ASSERT_NE(pos, nullptr);
    ASSERT_EQ(pos->Naks->GetCount(), 2);
    EXPECT_EQ(pos->Naks->GetItem(0)->Norm, -922337203685477.0);
}

// A catalogue may hold a normative unit in 5 decimals, the estimate file keeps 4: the position
// showed and calculated with the fifth until the save, and opened again without it. A norm of
// more than 15 digits was rounded to 5 decimals, which the file's 15 digits do not keep either.
// Both are now taken as the file keeps them, and the estimate saved opens with the same values.
TEST_F(NewPosTest, ANormativeOrNormWithMoreDecimalsThanTheFileKeepsIsTakenAsItKeepsThem)
{
    const struct {
        const char* normative;
        const char* norm;
        double keptNormative, keptNorm;
    } cases[] = {
        {"0.12345", "1", 0.1235, 1},
        {"100.00005", "12345678901.123456", 100.0001, 12345678901.1235},
        {"1.5", "2.000005", 1.5, 2.00001},
    };
    q7::ScriptedModalGuard modal;
    QList<std::pair<double, double>> inserted;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.normative);
        knr.tables[QStringLiteral("111111")] =
            PositionXml(Nak(10, QStringLiteral("105-1"), QString::fromLatin1(c.norm)) + Nak(20, QStringLiteral("1500000-1"), QStringLiteral("0.5")))
                .replace(QStringLiteral("normatyw=\"100\""), QStringLiteral("normatyw=\"%1\"").arg(QLatin1String(c.normative)));
        Select(QStringLiteral("a1"));
        prompts->boxes.clear();
        ASSERT_TRUE(w->InsertCatalogTable(QStringLiteral("KNR 2-02"), QStringLiteral("111111")));
        EXPECT_EQ(Boxes(), QStringList()) << S(Boxes().join(u'|'));
        auto* pos = static_cast<TQ7DatNode*>(w->CurNode());
        ASSERT_EQ(pos->Title, "Tynki wewnętrzne");
        ASSERT_EQ(pos->Survays->GetCount(), 1);
        ASSERT_EQ(pos->Naks->GetCount(), 2);
        EXPECT_EQ(pos->Survays->GetItem(0)->Normative, c.keptNormative);
        EXPECT_EQ(pos->Naks->GetItem(0)->Norm, c.keptNorm);
        inserted.append({pos->Survays->GetItem(0)->Normative, pos->Naks->GetItem(0)->Norm});
    }
    std::sort(inserted.begin(), inserted.end());
    // Those of the positions inserted, in order of value.
    const auto values = [this] {
        QList<std::pair<double, double>> out;
        for (const TQ7Node* node : std::as_const(w->Data().Nodes->List))
            if (const auto* pos = dynamic_cast<const TQ7DatNode*>(node); pos && pos->Title == QStringLiteral("Tynki wewnętrzne"))
                out.append({pos->Survays->GetItem(0)->Normative, pos->Naks->GetItem(0)->Norm});
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(values(), inserted);

    const QString file = dir + QStringLiteral("/normatywy.q7x");
    ASSERT_TRUE(w->Save(file));
    ASSERT_TRUE(Close(w));
    prompts->boxes.clear();
    w = Open(file);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Boxes(), QStringList()) << S(Boxes().join(u'|'));
    EXPECT_EQ(values(), inserted);
}

// The quantity typed once a table is in (after the dialogs it asked, when it asked any)
// replaces what the field held: the dialogs take the window's activation and give it back, as
// the window manager does, and the field shows its number again meanwhile.
TEST_F(NewPosTest, TheQuantityTypedAfterTheTablesDialogsIsTheQuantity)
{
    const QString withNorms = Nak(10, QStringLiteral("105-1"), QStringLiteral("1.5")) + Nak(20, QStringLiteral("1500000-1"), QStringLiteral("0.5"));
    knr.tables[QStringLiteral("080102")] = PositionXml(kGood, QStringLiteral("<NAKSEL lista=\"1,2\"/>\n"));
    knr.tables[QStringLiteral("080103")] = PositionXml(withNorms);
    struct Case {
        const char* table;
        const char* typed;
        double quantity;
        QStringList dialogs;
    };
    const Case cases[] = {
        {"080102", "20", 20, {QStringLiteral("FQ7CAdd"), QStringLiteral("FQ7CNakZero")}},   // variants, a zero norm
        {"080101", "12,5", 12.5, {QStringLiteral("FQ7CNakZero")}},                            // a zero norm only
        {"080103", "20", 20, {}},                                                            // nothing asked
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.table);
        q7::ScriptedModalGuard modal;
        const auto answer = [](QDialog& dialog) {
            QApplication::setActiveWindow(&dialog);
            if (auto* norm = dialog.findChild<QLineEdit*>(QStringLiteral("edNorma")))
                norm->setText(QStringLiteral("0,5"));
            dialog.accept();
        };
        modal.steps = {answer, answer};
        Select(QStringLiteral("a1"));
        QApplication::setActiveWindow(main.get());
        w->Action(QStringLiteral("actF11"))->trigger();
        ASSERT_TRUE(w->NewPositionMode());
        w->PosPanel()->edTable->setText(QString::fromLatin1(c.table));
        QTest::keyClick(w->PosPanel()->edTable, Qt::Key_Return);
        ASSERT_FALSE(w->NewPositionMode());
        EXPECT_EQ(modal.names, c.dialogs);
        // The dialogs gone, the window is active again.
        QCoreApplication::processEvents();
        QApplication::setActiveWindow(main.get());
        auto* pos = static_cast<TQ7DatNode*>(w->CurNode());
        ASSERT_EQ(pos->Title, "Tynki wewnętrzne");
        ASSERT_EQ(QApplication::focusWidget(), w->PosPanel()->edObmiar);
        QTest::keyClicks(QApplication::focusWidget(), QString::fromLatin1(c.typed));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_DOUBLE_EQ(pos->Survays->GetItem(0)->Measured, c.quantity) << S(w->PosPanel()->edObmiar->text());
        EXPECT_TRUE(Boxes().isEmpty()) << S(Boxes().join(u'|'));
    }
}

TEST_F(NewPosTest, SeveralPositionsAreToldAndTheFirstIsTaken)
{
    q7::ScriptedModalGuard modal;
    QString two = PositionXml(Nak(20, QStringLiteral("1500000-1"), QStringLiteral("1")));
    two = QStringLiteral("<LISTA>") + two.mid(two.indexOf(QStringLiteral("<POZYCJA>")))
          + PositionXml(kGood).mid(PositionXml(kGood).indexOf(QStringLiteral("<POZYCJA>"))) + QStringLiteral("</LISTA>");
    knr.tables[QStringLiteral("222222")] = two;
    Select(QStringLiteral("a1"));
    EXPECT_TRUE(w->InsertCatalogTable(QStringLiteral("KNR 2-02"), QStringLiteral("222222")));
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Lista danych pozycji zawiera wiecej niż jeden węzeł <POZYCJA>")});
    EXPECT_EQ(static_cast<TQ7DatNode*>(w->CurNode())->Naks->GetCount(), 1);
}

// A catalogue file of the program may hold inputs that the register does not know (stored with
// input id 0): they come in as unknown cached inputs.
TEST_F(NewPosTest, AnUnregisteredInputComesInAsAnUnknownCachedInput)
{
    q7::ScriptedModalGuard modal;
    knr.library = true;
    knr.tables[QStringLiteral("333333")] = PositionXml(Nak(20, QStringLiteral("9900000-0"), QStringLiteral("1")));
    Select(QStringLiteral("a1"));
    ASSERT_TRUE(w->InsertCatalogTable(QStringLiteral("KNR 2-02"), QStringLiteral("333333")));
    const TQ7NakEx* row = static_cast<TQ7DatNode*>(w->CurNode())->Naks->GetItem(0);
    EXPECT_TRUE(row->GetRmsNode()->RmsName.startsWith(QStringLiteral("#### Nieznany o kodzie <9900000")))
        << S(row->GetRmsNode()->RmsName);
    EXPECT_EQ(row->OldUnit, 0);
    EXPECT_TRUE(Boxes().isEmpty());
}

TEST_F(NewPosTest, AnOwnPositionStartsWithOneMeasurementLine)
{
    Select(QStringLiteral("b1"));
    w->Action(QStringLiteral("mnuEmptyPos"))->trigger();
    EXPECT_FALSE(w->NewPositionMode());
    auto* pos = static_cast<TQ7DatNode*>(w->CurNode());
    ASSERT_NE(pos, nullptr);
    EXPECT_EQ(Shape(w->Data().Nodes->Root->Children[1]), "B(b1,,B1(c1))");
    EXPECT_TRUE(pos->Naks->GetOwnPosition());
    EXPECT_EQ(pos->Catalogue, "Pozycja");
    EXPECT_EQ(pos->Table, "własna");
    ASSERT_EQ(pos->Survays->GetCount(), 1);
    const TQ7Survay* line = pos->Survays->GetItem(0);
    EXPECT_EQ(line->Question, "Obmiar");
    EXPECT_EQ(line->UnitCode, 90);
    EXPECT_EQ(line->Normative, 1.0);
    EXPECT_EQ(line->Measured, 0.0);
    // The user's own position keeps its catalogue and table edits open.
    EXPECT_TRUE(w->PosPanel()->edCatalog->isEnabled());
    EXPECT_FALSE(w->PosPanel()->edTable->isReadOnly());
}

TEST_F(NewPosTest, EscapeAndDeleteLeaveTheModeWithTheNodeAsItWas)
{
    Select(QStringLiteral("a2"));
    TQ7Node* before = w->CurNode();
    for (const char* leave : {"esc", "delete"}) {
        SCOPED_TRACE(leave);
        w->NewPosition(false, QStringLiteral("0801"));
        ASSERT_TRUE(w->NewPositionMode());
        EXPECT_EQ(w->PosPanel()->edTable->text(), "0801");
        EXPECT_FALSE(w->PosTabs()->isVisibleTo(w));
        if (QLatin1String(leave) == QLatin1String("esc"))
            QTest::keyClick(w->PosPanel()->edTable, Qt::Key_Escape);
        else
            w->DeletePosition();
        EXPECT_FALSE(w->NewPositionMode());
        EXPECT_EQ(w->CurNode(), before);
        EXPECT_EQ(w->PosPanel()->edHeader->toPlainText(), "a2");
        EXPECT_EQ(w->PosPanel()->edTable->text(), "0101-01");
    }
    EXPECT_EQ(Shape(w->Data().Nodes->Root->Children[0]), "A(a1,a2)");
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(NewPosTest, WithoutACatalogueTheChooserAsksAndCancellingLeavesTheMode)
{
    // A window opened with no catalogue symbol in the main window.
    main->SetKnrSymbol(QString());
    TMDIChild* fresh = New();
    ASSERT_NE(fresh, nullptr);
    fresh->NewPosition(false);
    EXPECT_FALSE(fresh->NewPositionMode());
    services->catalogue = QStringLiteral("KNR 2-02");
    fresh->NewPosition(false);
    EXPECT_TRUE(fresh->NewPositionMode());
    EXPECT_EQ(fresh->PosPanel()->edCatalog->text(), "KNR 2-02");
    EXPECT_EQ(main->KnrSymbol(), "KNR 2-02");
}

// An unknown catalogue typed into the catalogue edit is refused with its symbol.
class KnownCatalogues : public TQ7CKnrCatalogues {
public:
    bool KnrExists(const QString& d) override { return d.trimmed().compare(QStringLiteral("KNR 2-02"), Qt::CaseInsensitive) == 0; }
    void Invalidate() override {}
};

TEST_F(NewPosTest, TheCatalogueEditChecksTheTypedSymbol)
{
    KnownCatalogues list;
    TQ7CKnrCatalogues* previous = InstalledKnrCatalogues();
    InstallKnrCatalogues(&list);
    Select(QStringLiteral("a1"));
    w->NewPosition(false);
    w->PosPanel()->edCatalog->setText(QStringLiteral("KNR 7-77"));
    QTest::keyClick(w->PosPanel()->edCatalog, Qt::Key_Return);
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Katalogu o symbolu <KNR 7-77> nie znaleziono")});
    w->PosPanel()->edTable->setText(QStringLiteral("x"));
    w->PosPanel()->edCatalog->setText(QStringLiteral("knr 2-02"));
    QTest::keyClick(w->PosPanel()->edCatalog, Qt::Key_Return);
    EXPECT_EQ(Boxes().size(), 1);
    EXPECT_TRUE(w->PosPanel()->edTable->text().isEmpty());
    InstallKnrCatalogues(previous);
}

}

// F2 in the table field on a catalogue the register no longer has: the chooser's failure is a
// box, and the window stays in new-position mode for another try.
TEST_F(NewPosTest, ATableChooserThatFailsIsABoxAndTheModeStays)
{
    Select(QStringLiteral("a1"));
    w->NewPosition(false);
    ASSERT_TRUE(w->NewPositionMode());
    services->tableFailure = QStringLiteral("Katalogu o symbolu <KNR 2-02> nie znaleziono.");
    QTest::keyClick(w->PosPanel()->edTable, Qt::Key_F2);
    services->tableFailure.reset();
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Katalogu o symbolu <KNR 2-02> nie znaleziono.")});
    EXPECT_TRUE(w->NewPositionMode());
}

// The window freed while a new position is being chosen, the focus in the table edit (as the
// main window frees a window it no longer shows): the edit's hooks do not reach the half-freed
// panel and give the focus to a dying edit.
TEST_F(NewPosTest, FreeingTheWindowInNewPositionModeWithTheTableFocusedIsSafe)
{
    Select(QStringLiteral("a2"));
    QApplication::setActiveWindow(main.get());
    w->Action(QStringLiteral("actF11"))->trigger();
    ASSERT_TRUE(w->NewPositionMode());
    w->PosPanel()->edTable->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), w->PosPanel()->edTable);
    w->Data().SetModified(false);
    delete w->parentWidget();
    QCoreApplication::processEvents();
    EXPECT_TRUE(main->EstimateWindows().isEmpty());
}

// A save while a new position is being entered (Ctrl+S, or "Tak" on the close question): what
// is typed for the new position belongs to no node yet; the current one keeps its catalogue and
// table, in the window and in the file.
TEST_F(NewPosTest, ASaveWhileANewPositionIsEnteredLeavesTheCurrentNodeAsItWas)
{
    const QString file = w->FileName();
    Select(QStringLiteral("a2"));
    w->NewPosition(false);
    ASSERT_TRUE(w->NewPositionMode());
    w->PosPanel()->edCatalog->clear();
    QTest::keyClicks(w->PosPanel()->edCatalog, QStringLiteral("KNR 9-99"));
    QTest::keyClicks(w->PosPanel()->edTable, QStringLiteral("0909"));
    w->Data().SetModified(true);
    main->findChild<QAction*>(QStringLiteral("mnuSave"))->trigger();
    EXPECT_EQ(Pos(QStringLiteral("a2"))->Catalogue, "KNR 2-02");
    EXPECT_EQ(Pos(QStringLiteral("a2"))->Table, "0101-01");
    const QByteArray saved = ReadBytes(file);
    EXPECT_FALSE(saved.contains("KNR 9-99")) << saved.toStdString();
    EXPECT_FALSE(saved.contains("0909")) << saved.toStdString();
    EXPECT_TRUE(prompts->boxes.isEmpty()) << Boxes().join(u'|').toStdString();
}
