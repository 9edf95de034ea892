// The estimate window as a whole: its tabs and panels, reading estimate files (and what is
// refused), the close query, saving, old estimates, printouts and the description tab.
#include "childtest.h"

#include <OxGrids.h>

#include <Q7CXml.h>
#include <q7/codec.h>
#include <refusedwrite.h>

#include <QAction>
#include <QCursor>
#include <QGuiApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QStringEncoder>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolBar>

#include <csignal>
#include <sys/resource.h>

using namespace childtest;

namespace {

const char kHead[] = "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r";
// The title holds Polish letters in UTF-8. A test that checks the title passes this text through
// Doc(), as ReadingSkipsUnknownChildrenAndEndsUnmodified does, so that its bytes match the
// declared Windows-1250.
const char kRoot[] = "<ELEMENT id=\"1\" typ=\"ROZDZIAL\" warianty=\"\"><TYTUL><![CDATA[Główny]]></TYTUL></ELEMENT>\r";

// The file text in Windows-1250 (the fixture is written in UTF-8).
QByteArray Doc(const QByteArray& body) { return q7::toCp1250(QString::fromUtf8(QByteArray(kHead) + body)); }

TEST_F(ChildTest, TabsMenusAndStatusPanelsAreThereInTheirOrder)
{
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    QStringList tabs;
    for (int i = 0; i < w->PageControl()->count(); ++i)
        tabs << w->PageControl()->tabText(i);
    // Comparing the whole list catches a tab that is added, lost, renamed or moved, not just one
    // that is missing.
    EXPECT_EQ(tabs, (QStringList{"Informacje", "Strona tytułowa", "Pozycje", "KJS", "Cenniki", "Opis", "RMS",
                                 "Rusztowania", "Harmonogram"}));
    EXPECT_EQ(w->PageControl()->tabText(w->PageControl()->currentIndex()), "Pozycje");
    QStringList posTabs;
    for (int i = 0; i < w->PosTabs()->count(); ++i)
        posTabs << w->PosTabs()->tabText(i);
    EXPECT_EQ(posTabs, (QStringList{"Nakłady", "Współczynniki", "Narzuty", "Obliczenia", "Rusztowanie"}));
    // The root chapter shows no inputs; the first position shows "Nakłady".
    EXPECT_TRUE(w->PosTabs()->isTabVisible(w->PosTabs()->currentIndex()));
    // Inserting an empty position also selects it, so the current node has to be a position right
    // after the trigger. The default page of the lower tabs is checked for that node.
    w->Action(QStringLiteral("mnuEmptyPos"))->trigger();
    ASSERT_TRUE(w->CurNode() && w->CurNode()->Kind == NodeKindPosition);
    EXPECT_EQ(w->PosTabs()->tabText(w->PosTabs()->currentIndex()), "Nakłady");
    QStringList menus;
    // Each menu is flattened to "title:item,item" so that one comparison covers titles, items and
    // their order. A separator has an empty text and would show as two commas in a row.
    for (QMenu* m : w->MergedMenus()) {
        QStringList items;
        for (QAction* a : m->actions())
            items << a->text();
        menus << m->title() + u':' + items.join(u',');
    }
    EXPECT_EQ(menus, (QStringList{
                         "&Edycja:Wy&tnij,&Kopiuj,Wkl&ej,&Dołącz kosztorys,&Wariant obliczeń,&Analiza wariantów",
                         "&Widok:&Odśwież,&Lista robót",
                         "&Pozycja:&Narzuty własne,&Dodaj pozycję,Wstaw &pustą pozycję,&Usuń pozycję,Pozycja &standardowa,"
                         "Pozycja z&agregowana,Pozycja &jednostkowa,&Właściwości"}));
    EXPECT_EQ(w->StatusBar()->findChildren<QLabel*>().size(), 4);
    // The description's tool bar has no buttons: it is not shown.
    auto* bar = w->findChild<QToolBar*>(QStringLiteral("TextToolBar"));
    ASSERT_NE(bar, nullptr);
    // isHidden() and not isVisible(): a bar on a page that is not the current one is invisible
    // anyway, while isHidden() is true for such a child only when the bar itself was hidden.
    EXPECT_TRUE(bar->isHidden());
    q7test::SaveScreenshot(*main);
}

TEST_F(ChildTest, NewEstimateHasItsRootChapterSelectedAndIsNotModified)
{
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileName(), "Kosztorys 1.q7x");
    EXPECT_EQ(w->NewEstimateNumber(), 1);
    ASSERT_NE(w->CurNode(), nullptr);
    EXPECT_EQ(w->CurNode()->Title, "<Nowy kosztorys>");
    EXPECT_TRUE(w->CurNode()->OwnCharges);
    EXPECT_FALSE(w->Data().IsModified());
    EXPECT_EQ(w->StatusText(0), QString());
    // The information text is rebuilt on request, so it is refreshed before it is read. The file
    // name in it is the proposed one, although nothing has been written to disk yet.
    w->RefreshInfo();
    EXPECT_EQ(w->InfoEdit()->toPlainText(), "Informacje o kosztorysie\nPlik: Kosztorys 1.q7x\n\nCeny aktywne: Tak");
    // A change shows in the first panel.
    w->Data().SetModified(true);
    EXPECT_EQ(w->StatusText(0), "Zmieniony");
}

// Each faulty file is refused with one message and leaves no window behind.
TEST_F(ChildTest, ReadingRefusesFaultyFilesWithOneMessageAndNoWindow)
{
    struct Case {
        const char* name;
        QByteArray bytes;   // empty: no file at all
        QString message;    // %1: the file name
    };
    const Case cases[] = {
        {"no children", Doc("<KOSZTORYS symbol=\"x\"></KOSZTORYS>"), QStringLiteral("Pusty kosztorys")},
        {"two estimates", Doc("<R><KOSZTORYS>") + kRoot + "</KOSZTORYS><KOSZTORYS>" + kRoot + "</KOSZTORYS></R>",
         QStringLiteral("Dokument zawiera kilka węzłów o nazwie <KOSZTORYS>")},
        {"no estimate", Doc("<INNY/>"), QStringLiteral("Dokument nie zawiera węzła o nazwie <KOSZTORYS>")},
        {"no ELEMENT", Doc("<KOSZTORYS><FLAGI flagi=\"20\"/></KOSZTORYS>"), QStringLiteral("Pusty kosztorys")},
        {"missing file", QByteArray(), QStringLiteral("Nie odnaleziono pliku kosztorysu <%1>")},
        {"first line not markup", QByteArray("  kosztorys\r\nwersja 2\r\n"),
         QStringLiteral("Błąd struktury XML pliku kosztorysu.\n\rPierwszy wiersz nie zaczyna się od znaku \"<\"")},
        {"unknown type", Doc("<KOSZTORYS><ELEMENT id=\"1\" typ=\"INNY\"/></KOSZTORYS>"),
         QStringLiteral("Nieznany typ węzła <INNY>")},
        // A byte Windows-1250 leaves undefined is no text, as one that is no UTF-8 is none.
        {"undefined byte", Doc("<KOSZTORYS>") + "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Dach \x98</TYTUL></ELEMENT></KOSZTORYS>",
         QStringLiteral("Błąd (-2) otwarcia pliku kosztorysu <%1>\n\rNiepoprawny plik XML <%1>: bajty niepoprawne w kodowaniu "
                        "Windows-1250 (wiersz 2, znak 55)")},
        {"byte that is no UTF-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r<KOSZTORYS><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Dach \x98</TYTUL>"
         "</ELEMENT></KOSZTORYS>",
         QStringLiteral("Błąd (-2) otwarcia pliku kosztorysu <%1>\n\rNiepoprawny plik XML <%1>: bajty niepoprawne w kodowaniu "
                        "UTF-8 (wiersz 2, znak 55)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case name becomes the file name with its spaces replaced, so each case has a path of
        // its own and the "missing file" case can't meet a file written by an earlier one.
        const QString file = dir + QStringLiteral("/%1.q7x").arg(QString::fromLatin1(c.name).replace(u' ', u'_'));
        // Empty bytes mean that nothing is written, so Open() meets a path that does not exist.
        if (!c.bytes.isEmpty())
            WriteBytes(file, c.bytes);
        // The recorded boxes pile up across the cases; without clearing them the comparison with a
        // single message would fail from the second case on.
        prompts->boxes.clear();
        EXPECT_EQ(Open(file), nullptr);
        // The path is filled in only where the message has a %1, since arg() on a text without a
        // marker prints a warning. Where %1 stands twice, one arg() call replaces both.
        EXPECT_EQ(Boxes(), QStringList{c.message.contains(QLatin1String("%1")) ? c.message.arg(file) : c.message});
        EXPECT_TRUE(main->EstimateWindows().isEmpty());
    }
    // A file that is not well-formed names the parser's complaint with its line and column.
    const QString broken = dir + QStringLiteral("/broken.q7x");
    WriteBytes(broken, Doc("<KOSZTORYS>\r<ELEMENT typ=\"ROZDZIAL\">\r</KOSZTORYS>"));
    prompts->boxes.clear();
    EXPECT_EQ(Open(broken), nullptr);
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Błąd (")));
    EXPECT_TRUE(prompts->boxes[0].text.contains(QStringLiteral("wiersz"), Qt::CaseInsensitive)
                || prompts->boxes[0].text.contains(QStringLiteral("3")))
        << S(prompts->boxes[0].text);
}

// A NUL byte ends what the parser reads: the refusal points at that byte, not where the parser
// stopped (the file's end when no element began before it).
TEST_F(ChildTest, ANulByteIsToldWhereItStands)
{
    const struct {
        const char* what;
        QByteArray before, after;
        int line, column;   // of the NUL; the declaration is line 1
    } cases[] = {
        {"before the estimate", Doc(""), "<KOSZTORYS>\r" + QByteArray(kRoot) + "</KOSZTORYS>\r\r\r", 2, 1},
        {"in a title", Doc("<KOSZTORYS>\r<ELEMENT id=\"1\" typ=\"ROZDZIAL\">\r<TYTUL>Gł"),
         "wny</TYTUL>\r</ELEMENT>\r</KOSZTORYS>\r", 4, 10},
        {"in a value", Doc("<KOSZTORYS>\r<ELEMENT id=\"1"), "\" typ=\"ROZDZIAL\"><TYTUL>G</TYTUL></ELEMENT>\r</KOSZTORYS>\r",
         3, 15},
        {"in a name", Doc("<KOSZTORYS>\r<ELEM"), "ENT id=\"1\" typ=\"ROZDZIAL\"/>\r</KOSZTORYS>\r", 3, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = dir + QStringLiteral("/nul.q7x");
        // The NUL is added as a single char. Written inside a plain string literal it would end
        // the conversion to QByteArray, and everything after it would be lost.
        WriteBytes(file, c.before + '\0' + c.after);
        prompts->boxes.clear();
        EXPECT_EQ(Open(file), nullptr);
        ASSERT_EQ(prompts->boxes.size(), 1);
        const QString text = prompts->boxes[0].text;
        // The refusal carries the same error code as bytes that are invalid in the encoding. The
        // path is appended after arg() has filled in the code, so nothing in the path can be taken
        // for a marker.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Błąd (%1) otwarcia pliku kosztorysu <").arg(XmlErrBadEncoding) + file))
            << S(text);
        EXPECT_TRUE(text.endsWith(QStringLiteral(": niedozwolony znak NUL (wiersz %1, znak %2)").arg(c.line).arg(c.column)))
            << S(text);
        EXPECT_TRUE(main->EstimateWindows().isEmpty());
    }
    // A genuine fault before a NUL is told where it stands.
    const QString file = dir + QStringLiteral("/nul.q7x");
    WriteBytes(file, Doc("<KOSZTORYS>\r<ELEMENT></ROZDZIAL>\r</KOSZTORYS>\r") + '\0');
    prompts->boxes.clear();
    EXPECT_EQ(Open(file), nullptr);
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes[0].text.endsWith(QStringLiteral("(wiersz 3, znak 12)"))) << S(prompts->boxes[0].text);
    // One after the estimate ends is no part of it: the estimate opens.
    WriteBytes(file, Doc("<KOSZTORYS>\r") + kRoot + "</KOSZTORYS>\r" + '\0' + "\r");
    prompts->boxes.clear();
    EXPECT_NE(Open(file), nullptr);
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(prompts->boxes.value(0).text);
}

// A damaged value of a row is asked about: "Nie" leaves no window and no other message, "Tak"
// opens the estimate without the value.
TEST_F(ChildTest, AnEstimateWithADamagedValueOpensOnlyWhenTheUserAgrees)
{
    const QString file = dir + QStringLiteral("/uszkodzony.q7x");
    // Of the row's attributes only norma holds a text where a number belongs. The price beside it
    // is valid, so the test can tell a dropped value from a dropped row.
    WriteBytes(file, Doc("<KOSZTORYS><ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Główny</TYTUL>"
                         "<ELEMENT id=\"2\" typ=\"POZYCJA\"><TYTUL>Mur</TYTUL><TNAK><NAK typ=\"10\" kod=\"101-0\" "
                         "lokalny=\"2\" norma=\"jeden\" flagi=\"16\" znak=\"\" grupa=\"1\" cena=\"20\"/></TNAK>"
                         "</ELEMENT></ELEMENT></KOSZTORYS>"));
    // The question names the attribute, its raw value, the node and the position it belongs to, so
    // the user can find the damaged row before deciding.
    const QString question = QStringLiteral("Niepoprawna wartość atrybutu norma <jeden> w węźle <NAK> Pozycja 1\n\r"
                                            "[1.   Mur]\n\rNiepoprawne wartości zostaną pominięte.\n\r"
                                            "Plik kosztorysu uszkodzony - kontynuować?");
    prompts->boxes.clear();
    // Answers are queued before the call because the question comes up inside Open(), which
    // returns only after it has been answered.
    prompts->answers = {q7::BtnNo};
    EXPECT_EQ(Open(file), nullptr);
    EXPECT_EQ(Boxes(), QStringList{question});
    EXPECT_TRUE(main->EstimateWindows().isEmpty());

    prompts->boxes.clear();
    prompts->answers = {q7::BtnYes};
    TMDIChild* w = Open(file);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Boxes(), QStringList{question});
    // The list is flat and in document order: the chapter is at 0 and the position at 1. The size
    // has to be checked first, as the lookup and the unchecked cast below rely on it.
    ASSERT_EQ(w->Data().Nodes->List.size(), 2);
    auto* pos = static_cast<TQ7DatNode*>(w->Data().Nodes->List.at(1));
    ASSERT_EQ(pos->Naks->GetCount(), 1);
    // Only the damaged attribute falls back to 0; the row itself and its price of 20 are kept.
    EXPECT_EQ(pos->Naks->GetItem(0)->Norm, 0.0);
    EXPECT_EQ(pos->Naks->GetItem(0)->Price, q7::Currency::fromInt(20));
}

// Memory running out while an estimate is read is told in Polish, with the file.
TEST_F(ChildTest, RunningOutOfMemoryWhileOpeningIsToldInPolish)
{
    // A .DAT file is read through this hook, so throwing from it stands in for an allocation that
    // fails in the middle of reading. The file has to exist, but the hook ignores what it holds.
    services->oldEstimate = [](TQ7Data&) { throw std::bad_alloc(); };
    const QString file = dir + QStringLiteral("/DUZY.DAT");
    WriteBytes(file, "x");
    prompts->boxes.clear();
    EXPECT_EQ(Open(file), nullptr);
    EXPECT_EQ(Boxes(), QStringList{QStringLiteral("Brak pamięci do otwarcia pliku kosztorysu <") + file + u'>'});
    EXPECT_TRUE(main->EstimateWindows().isEmpty());
}

TEST_F(ChildTest, ReadingSkipsUnknownChildrenAndEndsUnmodified)
{
    const QString file = dir + QStringLiteral("/skip.q7x");
    // Unknown elements stand before and after the known ones, and one has a child of its own, so
    // skipping must pass over a whole subtree and then go on. The carriage return at the end of
    // the text closes the last line and adds no empty one: two lines reach the editor.
    WriteBytes(file, Doc(QByteArray("<KOSZTORYS symbol=\"Dom\"><NIEZNANY a=\"1\"><X/></NIEZNANY>") + kRoot
                         + "<TEKST><![CDATA[pierwszy\rdrugi\r]]></TEKST><INNY/></KOSZTORYS>"));
    TMDIChild* w = Open(file);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
    EXPECT_EQ(w->Data().Symbol, "Dom");
    ASSERT_NE(w->CurNode(), nullptr);
    EXPECT_EQ(w->CurNode()->Title, "Główny");
    EXPECT_EQ(w->DescEdit()->toPlainText(), "pierwszy\ndrugi");
    // Putting text into the description editor marks an estimate as modified, as
    // CloseQueryAnswersDecideWhetherTheWindowGoesAndWhatIsSaved shows. Reading fills the same
    // editor, so it has to end with the mark cleared, or closing an untouched file would ask about
    // saving.
    EXPECT_FALSE(w->Data().IsModified());
    EXPECT_EQ(w->StatusText(0), QString());
}

TEST_F(ChildTest, SavedEstimateReadsBackWithTheSameTree)
{
    const QString file = WriteSample(dir + QStringLiteral("/sample.q7x"));
    TMDIChild* w = Open(file);
    ASSERT_NE(w, nullptr);
    // The shape is checked in the tree widget and again in the data below, because the two hold
    // the hierarchy separately and could differ.
    EXPECT_EQ(ItemShape(w->TreeView()->topLevelItem(0)), "Kosztorys(A(a1,a2),B(b1,B1(c1)))");
    EXPECT_EQ(Shape(w->Data().Nodes->Root), "Kosztorys(A(a1,a2),B(b1,B1(c1)))");
    // Item texts are the nodes' captions.
    TQ7CTreeItem* b1 = ItemTitled(w->TreeView(), QStringLiteral("B1"));
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->text(0), b1->Node->GetCaption());
}

// Opening a large estimate calculates its positions in the foreground with the hourglass
// shown, and the windows are drawn again while it does (here at every position).
TEST_F(ChildTest, OpeningDrawsTheWindowsAgainWhilePositionsAreCalculated)
{
    Estimate e;
    TQ7Scaf* scaf = e.data.Scafs->Add();
    scaf->Symbol = QStringLiteral("3");
    scaf->Workers = 2;
    // The twelve positions carry the different amounts 1 to 12 and all point to scaffolding 3. A
    // position skipped or calculated twice therefore changes the sum that is checked at the end.
    for (int i = 0; i < 12; ++i)
        e.Position(e.root, QStringLiteral("p%1").arg(i), 1 + i, 10)->ScafSymbol = QStringLiteral("3");
    const QString file = dir + QStringLiteral("/duzy.q7x");
    ASSERT_TRUE(e.Save(file));

    // One record for each paint event: how many positions were still waiting at that moment, and
    // whether the wait cursor was set.
    struct Draw {
        int pending;
        bool hourglass;
    };
    QList<Draw> draws;
    // Installed on the application object, the filter sees the events of all widgets, so it needs
    // no knowledge of which window is repainted. It returns false so that the painting goes ahead
    // as usual.
    struct PaintWatch : QObject {
        std::function<void()> onPaint;
        bool eventFilter(QObject*, QEvent* ev) override
        {
            if (ev->type() == QEvent::Paint)
                onPaint();
            return false;
        }
    } watch;
    watch.onPaint = [&] {
        const QList<TQ7CEstimateWindow*> windows = main->EstimateWindows();
        // Paint events also arrive before the new window is registered and before its tree has a
        // root. These are ignored, as there is nothing to count yet.
        if (windows.isEmpty())
            return;
        TQ7Data& data = windows.last()->Data();
        if (!data.Nodes->Root)
            return;
        int pending = 0;
        // The comparison adds 1 or 0, so this counts the positions whose recalculation is still
        // pending; chapters are left out.
        for (const TQ7Node* n : std::as_const(data.Nodes->List))
            pending += n->Kind == NodeKindPosition && n->RecalcPending > 0;
        // overrideCursor() returns null when no override is set, hence the check before its shape
        // is read.
        const QCursor* cursor = QGuiApplication::overrideCursor();
        draws.append({pending, cursor && cursor->shape() == Qt::WaitCursor});
    };
    // A window that is not exposed yet gets no paint events, and the list of draws would stay
    // empty for a reason that has nothing to do with the calculation.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.get()));
    // CalcRedrawMs() hands out a reference to a setting shared by the child windows. The old value
    // is put back, and the filter removed, before the first assertion after opening, because a
    // failed ASSERT leaves the test at once and later tests would run with the interval of 0.
    const int before = TMDIChild::CalcRedrawMs();
    TMDIChild::CalcRedrawMs() = 0;
    qApp->installEventFilter(&watch);
    TMDIChild* w = Open(file);
    qApp->removeEventFilter(&watch);
    TMDIChild::CalcRedrawMs() = before;
    ASSERT_NE(w, nullptr);

    // Drawn with positions still to calculate, down to the last one, under the hourglass.
    QList<int> pendingAtDraws;
    for (const Draw& d : std::as_const(draws)) {
        // Draws with nothing pending come after the calculation has finished, when the hourglass
        // may already be gone, so the cursor is checked only while work remains.
        if (d.pending > 0) {
            pendingAtDraws << d.pending;
            EXPECT_TRUE(d.hourglass);
        }
    }
    ASSERT_FALSE(pendingAtDraws.isEmpty());
    // The first redraw comes when one of the 12 positions is done, which leaves 11. The last one
    // that counts still has 1 waiting.
    EXPECT_EQ(pendingAtDraws.first(), 11);
    EXPECT_EQ(pendingAtDraws.last(), 1);
    // Every position calculated once: 1 + 2 + ... + 12 labour hours on the scaffolding.
    EXPECT_DOUBLE_EQ(w->Data().Scafs->GetItem(0)->LabourHours, 78);
    // Totals built up position by position while opening must equal those of a calculation over
    // the whole estimate.
    EXPECT_EQ(CalcTotalsOf(*w->Data().Nodes->Root), WholeTotals(w->Data()));
}

// The close query: each answer, with the file it leaves.
TEST_F(ChildTest, CloseQueryAnswersDecideWhetherTheWindowGoesAndWhatIsSaved)
{
    struct Case {
        const char* name;
        bool modified;
        int answer;
        bool asks;
        bool closes;
        bool saved;
    };
    // The columns are: modified, answer, asks, closes, saved. The unmodified case still has "Tak"
    // queued, so if a question did come up it would save, and both the boxes and the file would
    // show it.
    const Case cases[] = {
        {"unmodified", false, q7::BtnYes, false, true, false},
        {"cancel", true, q7::BtnCancel, true, false, false},
        {"no", true, q7::BtnNo, true, true, false},
        {"yes", true, q7::BtnYes, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = WriteSample(dir + QStringLiteral("/%1.q7x").arg(QLatin1String(c.name)));
        const QByteArray before = ReadBytes(file);
        TMDIChild* w = Open(file);
        ASSERT_NE(w, nullptr);
        if (c.modified) {
            // The change is made in the description editor and not just with the modified flag, so
            // that a save has new text to write and the bytes on disk differ.
            w->DescEdit()->setPlainText(QStringLiteral("nowy opis"));
            EXPECT_TRUE(w->Data().IsModified());
        }
        prompts->boxes.clear();
        prompts->answers = {c.answer};
        EXPECT_EQ(Close(w), c.closes);
        // The question names the estimate it is about.
        EXPECT_EQ(Boxes(), c.asks ? QStringList{"Kosztorys został zmodyfikowany, czy zapisać zmiany?\n<" + file + ">"}
                                  : QStringList());
        if (c.asks) {
            EXPECT_EQ(prompts->boxes[0].buttons, (QList<int>{q7::BtnYes, q7::BtnNo, q7::BtnCancel}));
            EXPECT_EQ(prompts->boxes[0].defaultButton, q7::BtnYes);
        }
        const QByteArray after = ReadBytes(file);
        // The file on disk decides, not the flag: its bytes may differ from the earlier ones only
        // when the answer was "Tak".
        EXPECT_EQ(after != before, c.saved);
        if (c.saved) {
            EXPECT_TRUE(after.contains("nowy opis"));
        }
        // After "Anuluj" the window is still open. Clearing the flag lets it close without a
        // question, so the next case starts with no window left over.
        if (!c.closes) {
            w->Data().SetModified(false);
            EXPECT_TRUE(Close(w));
        }
    }
}

// "Tak" on the close question saves as "Zapisz" does: the new text in the file, the previous
// one kept as its backup, nothing else beside them.
TEST_F(ChildTest, SavingFromTheCloseQuestionKeepsTheBackupAsZapiszDoes)
{
    struct Case {
        const char* name;
        std::function<void(TMDIChild*)> save;
        bool closes;
    };
    // Both ways of saving run through the same checks below. The second one closes the window
    // while it saves, so w must not be used after it; the closes flag guards this and also tells
    // whether a question is expected.
    const Case cases[] = {
        {"zapisz", [&](TMDIChild*) { main->findChild<QAction*>(QStringLiteral("mnuSave"))->trigger(); }, false},
        {"zamknij", [&](TMDIChild* w) {
             prompts->answers = {q7::BtnYes};
             EXPECT_TRUE(Close(w));
         }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder of its own, because the listing below expects exactly the files
        // of one save.
        const QString folder = dir + u'/' + QLatin1String(c.name);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString file = WriteSample(folder + QStringLiteral("/budowa.q7x"));
        const QByteArray before = ReadBytes(file);
        TMDIChild* w = Open(file);
        ASSERT_NE(w, nullptr);
        w->DescEdit()->setPlainText(QStringLiteral("nowy opis"));
        prompts->boxes.clear();
        c.save(w);
        EXPECT_EQ(Boxes(), c.closes ? QStringList{"Kosztorys został zmodyfikowany, czy zapisać zmiany?\n<" + file + ">"}
                                    : QStringList());
        EXPECT_TRUE(ReadBytes(file).contains("nowy opis"));
        // The backup takes the file's name with a tilde in front of the extension and has to hold
        // the bytes from before the save.
        EXPECT_EQ(ReadBytes(folder + QStringLiteral("/budowa.~q7x")), before);
        // Hidden and system files are listed too, so a temporary file left behind under a dotted
        // name would be noticed. The order is by name, where "q" comes before "~".
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System),
                  (QStringList{QStringLiteral("budowa.q7x"), QStringLiteral("budowa.~q7x")}));
        if (!c.closes) {
            EXPECT_FALSE(w->Data().IsModified());
            EXPECT_TRUE(Close(w));
        }
    }
}

TEST_F(ChildTest, ClosingNewEstimateThreeWithYesProposesItsNameAndCancellingKeepsIt)
{
    // Two new windows are opened first so that the third gets number 3, which the proposed file
    // name has to repeat.
    New();
    New();
    TMDIChild* third = New();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->NewEstimateNumber(), 3);
    third->Data().SetModified(true);
    prompts->answers = {q7::BtnYes};
    // An empty optional stands for a file dialog that the user cancelled. "Tak" followed by a
    // cancelled dialog must count as not closing, or the changes would be lost.
    prompts->files = {std::nullopt};
    EXPECT_FALSE(Close(third));
    ASSERT_EQ(prompts->choosers.size(), 1);
    EXPECT_EQ(prompts->choosers[0].kind, q7::ChooserKind::Save);
    EXPECT_EQ(prompts->choosers[0].request.fileName, "Kosztorys 3.q7x");

    // Accepted, it is saved under the chosen name and goes.
    const QString file = dir + QStringLiteral("/trzeci.q7x");
    // The cancelled attempt left the estimate modified, so the second Close() asks again and needs
    // an answer and a file name of its own.
    prompts->answers = {q7::BtnYes};
    prompts->files = {file};
    EXPECT_TRUE(Close(third));
    EXPECT_TRUE(ReadBytes(file).contains("<KOSZTORYS"));
}

TEST_F(ChildTest, FailingCalculationTextBlocksSaveAndClose)
{
    const QString file = WriteSample(dir + QStringLiteral("/blocked.q7x"));
    const QByteArray before = ReadBytes(file);
    TMDIChild* w = Open(file);
    ASSERT_NE(w, nullptr);
    // The panel lives on this test's stack while the window belongs to the fixture, so the window
    // must be given nullptr before the test returns. Everything after SetNodePanel() is an EXPECT,
    // which goes on after a failure and so reaches that last line.
    FakePanel panel;
    w->SetNodePanel(&panel);
    panel.failCommit = true;
    w->Data().SetModified(true);
    EXPECT_FALSE(w->Save(file));
    EXPECT_FALSE(Close(w));
    EXPECT_EQ(ReadBytes(file), before);
    // One message comes from Save() and one from Close(). That the close question is not among
    // them shows that the panel is committed first: the user isn't asked about saving something
    // that can't be saved.
    EXPECT_EQ(Boxes(), (QStringList{"Błąd w wierszu 1", "Błąd w wierszu 1"}));
    // Nor may another node be selected.
    TQ7CTreeItem* a = ItemTitled(w->TreeView(), QStringLiteral("A"));
    EXPECT_FALSE(w->SelectItem(a));
    panel.failCommit = false;
    EXPECT_TRUE(w->SelectItem(a));
    EXPECT_TRUE(w->Save(file));
    w->SetNodePanel(nullptr);
}

// A writer that fails halfway. It sends a few bytes before it throws, so the test also shows that
// output already written does not reach the existing file.
void FailingWriter(TQ7Data&, QIODevice& stream)
{
    stream.write("<?xml");
    throw q7::Exception(QStringLiteral("Zapis przerwany"));
}

TEST_F(ChildTest, FailingWriterKeepsTheWindowAndTheFileByteIdentical)
{
    const QString file = WriteSample(dir + QStringLiteral("/keep.q7x"));
    const QByteArray before = ReadBytes(file);
    TMDIChild* w = Open(file);
    ASSERT_NE(w, nullptr);
    w->Data().SetModified(true);
    // The replaced writer is not tied to this window, so it is undone with nullptr once both
    // attempts are over. The result of Close() is kept in a variable and checked only after that.
    SetModelEstimateWriter(FailingWriter);
    prompts->answers = {q7::BtnYes};
    const bool closed = Close(w);
    // The exception must not leave Save() or Close(): both turn it into false, and the window
    // stays usable for the second attempt.
    EXPECT_FALSE(w->Save(file));
    SetModelEstimateWriter(nullptr);
    EXPECT_FALSE(closed);
    EXPECT_EQ(ReadBytes(file), before);
}

TEST_F(ChildTest, SaveStoresTheDescriptionAndClearsTheNewNumber)
{
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    w->DescEdit()->setPlainText(QStringLiteral("linia 1\nlinia 2"));
    const QString file = dir + QStringLiteral("/nowy.q7x");
    ASSERT_TRUE(w->Save(file));
    // Number 0 means that the estimate has a file of its own, so it no longer counts as a new one
    // with a proposed name.
    EXPECT_EQ(w->NewEstimateNumber(), 0);
    // The description is edited as one text but stored as a list of lines. Saving copies it from
    // the editor into the data, one entry for each line.
    EXPECT_EQ(w->Data().Description, (QStringList{"linia 1", "linia 2"}));
    EXPECT_FALSE(w->Data().IsModified());
}

TEST_F(ChildTest, RecentFilesGetOnlySavedEstimatesByTheirFullPath)
{
    const QString file = WriteSample(dir + QStringLiteral("/ostatni.q7x"));
    TMDIChild* saved = Open(file);
    ASSERT_NE(saved, nullptr);
    EXPECT_TRUE(Close(saved));
    TMDIChild* fresh = New();
    ASSERT_NE(fresh, nullptr);
    EXPECT_TRUE(Close(fresh));
    QStringList reopen;
    // The entries are found by the path in their data and not by their visible text, which may be
    // shortened or numbered. The new estimate was closed without a save and must not add one.
    for (QAction* a : main->findChildren<QAction*>())
        if (a->data().toString().endsWith(QLatin1String(".q7x")))
            reopen << a->data().toString();
    EXPECT_EQ(reopen, QStringList{file});
}

TEST_F(ChildTest, OldEstimateIsRenamedCountsAsUnsavedAndEndsWithTheInformation)
{
    // The hook plays the reader of old files: it fills the data with one root chapter that has
    // charges of its own. The content of the file plays no part in what comes out.
    services->oldEstimate = [](TQ7Data& data) {
        auto* root = new TQ7TopNode(&data);
        root->Kind = NodeKindChapter;
        root->Title = QStringLiteral("Stary");
        data.Nodes->AddChild(nullptr, root);
        auto* set = new TChgsRec;
        InitCharges(*set);
        root->SetOwnCharges(true);
        root->SetCharges(set);
    };
    const QString file = dir + QStringLiteral("/STARY.DAT");
    WriteBytes(file, "x");
    TMDIChild* w = Open(file);
    ASSERT_NE(w, nullptr);
    // The name keeps its folder and base and takes the extension .q7x, so a later save is not
    // aimed at the old file.
    EXPECT_EQ(w->FileName(), dir + QStringLiteral("/STARY.q7x"));
    EXPECT_EQ(Boxes(), QStringList{"Kosztorys został wczytany poprawnie.\n\rAktualizacja cen w kosztorysie została "
                                   "zablokowana.\n\rNie dołączono żadnych cenników globalnych."});
    // The estimate comes from a file, but that file is not one it can be saved back to. It
    // therefore gets a new number and the modified mark, and closing leads to the save dialog, as
    // with an estimate never saved.
    EXPECT_GT(w->NewEstimateNumber(), 0);
    EXPECT_TRUE(w->Data().IsModified());
    // Closing asks, and Yes goes to the save dialog.
    prompts->answers = {q7::BtnYes};
    prompts->files = {std::nullopt};
    EXPECT_FALSE(Close(w));
    ASSERT_EQ(prompts->choosers.size(), 1);
    EXPECT_EQ(prompts->choosers[0].request.fileName, "STARY.q7x");

    // A reader failure leaves no window.
    services->oldEstimate = nullptr;
    prompts->boxes.clear();
    // The first window is still open because its save dialog was cancelled, so the number of
    // windows is compared with the earlier one and not with zero.
    const qsizetype open = main->EstimateWindows().size();
    EXPECT_EQ(Open(file), nullptr);
    EXPECT_EQ(main->EstimateWindows().size(), open);
    EXPECT_EQ(Boxes(), QStringList{"Uszkodzony plik"});
}

TEST_F(ChildTest, PrintAndExportStoreTheDescriptionFirst)
{
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    w->DescEdit()->setPlainText(QStringLiteral("do druku"));
    w->PrintDialog();
    w->ExportDialog();
    // The log holds the description as the data had it when each service was called. The text was
    // typed into the editor only, so finding it here shows that both commands copy it over first.
    // The digit is 0 for printing and 1 for exporting.
    EXPECT_EQ(services->log, (QStringList{"print:0:Kosztorys 1.q7x:do druku", "print:1:Kosztorys 1.q7x:do druku"}));
}

TEST_F(ChildTest, DescriptionFilesAreWindows1250Text)
{
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    const QString in = dir + QStringLiteral("/opis.txt");
    // "Żółw" in Windows-1250.
    WriteBytes(in, QByteArray("\xAF\xF3\xB3w\r\nkoniec\r\n"));
    prompts->files = {in};
    w->Action(QStringLiteral("mnuDescLoad"))->trigger();
    // The line ends of the file become plain newlines, and the last one adds no empty line.
    EXPECT_EQ(w->DescEdit()->toPlainText(), "Żółw\nkoniec");
    EXPECT_TRUE(w->Data().IsModified());
    EXPECT_EQ(prompts->choosers[0].request.caption, "Wybór pliku");
    // A never-saved estimate has no folder: its files start in the estimates folder.
    EXPECT_EQ(prompts->choosers[0].request.folder, SystemFolders.EstimatesDir);
    EXPECT_TRUE(QFileInfo(SystemFolders.EstimatesDir).isDir());
    EXPECT_EQ(prompts->choosers[0].request.filter, "Pliki tekstowe (*.txt)|*.txt|Wszystkie pliki (*.*)|*.*");

    const QString out = dir + QStringLiteral("/zapis.txt");
    prompts->files = {out};
    w->Action(QStringLiteral("mnuDescSave"))->trigger();
    // Saving turns the newlines back into CR LF and ends the last line too, so the written file
    // equals the one that was read, byte for byte.
    EXPECT_EQ(ReadBytes(out), QByteArray("\xAF\xF3\xB3w\r\nkoniec\r\n"));
    // The proposed name is the estimate's name without its extension, followed by " (opis).txt".
    EXPECT_EQ(prompts->choosers[1].request.fileName, SystemFolders.EstimatesDir + QStringLiteral("/Kosztorys 1 (opis).txt"))
        << S(prompts->choosers[1].request.fileName);

    // A file that cannot be read changes nothing.
    prompts->files = {dir + QStringLiteral("/brak.txt")};
    w->Action(QStringLiteral("mnuDescLoad"))->trigger();
    EXPECT_EQ(w->DescEdit()->toPlainText(), "Żółw\nkoniec");
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Błąd odczytu pliku <")));
}

// A description file from another program: in UTF-8 (with or without a mark) or UTF-16 (with
// a mark) its Polish letters come through as they do from Windows-1250.
TEST_F(ChildTest, ADescriptionFileIsReadInTheEncodingItsMarkOrItsBytesTell)
{
    const QString text = QStringLiteral("Opis robót: Żółw\r\nkoniec ł\r\n");
    // The mark has to be asked for, as the encoder writes none by default. The encoder is created
    // anew for each text because it writes the mark only at the start of its output.
    auto encoded = [&](const char* encoding, bool mark) {
        QStringEncoder encoder(encoding, mark ? QStringEncoder::Flag::WriteBom : QStringEncoder::Flag::Default);
        return QByteArray(encoder(text));
    };
    // Without a mark, the bytes must decide between UTF-8 and Windows-1250. Here "ó" is the byte
    // F3 in Windows-1250, which in UTF-8 would have to be followed by continuation bytes; the "t"
    // after it is none. The UTF-32 little-endian mark FF FE 00 00 begins with the UTF-16 mark FF
    // FE, so the longer one has to be tried first.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"Windows-1250", q7::toCp1250(text)},
        {"UTF-8", text.toUtf8()},
        {"UTF-8 with a mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16 with a mark", encoded("UTF-16LE", true)},
        {"UTF-16 big-endian with a mark", encoded("UTF-16BE", true)},
        {"UTF-32 with a mark", encoded("UTF-32LE", true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMDIChild* w = New();
        ASSERT_NE(w, nullptr);
        const QString in = dir + QStringLiteral("/obcy.txt");
        WriteBytes(in, c.bytes);
        prompts->files = {in};
        w->Action(QStringLiteral("mnuDescLoad"))->trigger();
        EXPECT_EQ(w->DescEdit()->toPlainText(), QStringLiteral("Opis robót: Żółw\nkoniec ł"));
        // Loading a description marks the estimate as modified. The mark is cleared so that
        // closing asks nothing, as no answer is queued.
        w->Data().SetModified(false);
        EXPECT_TRUE(Close(w));
    }
}

// "Zapisz opis do pliku" wrote a character outside Windows-1250 ("m²", an emoji, another script)
// as "?". A description holding one is written in UTF-8 after its byte-order mark, which keeps it
// and reads back into the description; one without any stays Windows-1250.
TEST_F(ChildTest, ADescriptionWithCharactersOutsideTheCodePageIsSavedWhole)
{
    // One character outside the code page decides for the whole file: "ż" would fit into
    // Windows-1250, but in the first case it is written as C5 BC along with the rest. The second
    // case has "€", which the code page does contain, as the byte 80, so the file stays in
    // Windows-1250.
    const struct {
        const char* name;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"outside", QStringLiteral("Tynk 12 m² i 3 m³ ") + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("\nСтена ż"),
         "\xEF\xBB\xBF" "Tynk 12 m\xC2\xB2 i 3 m\xC2\xB3 \xF0\x9F\x98\x80\r\n\xD0\xA1\xD1\x82\xD0\xB5\xD0\xBD\xD0\xB0 \xC5\xBC\r\n"},
        {"in the code page", QStringLiteral("Żółw €\nkoniec"), "\xAF\xF3\xB3w \x80\r\nkoniec\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMDIChild* w = New();
        ASSERT_NE(w, nullptr);
        w->DescEdit()->setPlainText(c.text);
        const QString out = dir + QStringLiteral("/opis-znaki.txt");
        prompts->files = {out};
        prompts->boxes.clear();
        w->Action(QStringLiteral("mnuDescSave"))->trigger();
        EXPECT_EQ(Boxes(), QStringList());
        EXPECT_EQ(ReadBytes(out), c.bytes);
        // The editor is emptied first, so the text compared below can only have come from the
        // file.
        w->DescEdit()->clear();
        prompts->files = {out};
        w->Action(QStringLiteral("mnuDescLoad"))->trigger();
        EXPECT_EQ(w->DescEdit()->toPlainText(), c.text);
        w->Data().SetModified(false);
        EXPECT_TRUE(Close(w));
    }
}

// A text file with NUL bytes (one saved as UTF-16, or no text at all) leaves an estimate that
// saves and opens again with what the file said.
TEST_F(ChildTest, ADescriptionFileWithNulBytesLeavesAnEstimateThatOpensAgain)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        QString text;   // of the description read back
    };
    // The lengths are given because a QByteArray made from a literal alone would stop at the first
    // NUL. The first text is UTF-16 without a mark: 6 characters in 12 bytes.
    const Case cases[] = {
        {"UTF-16", QByteArray("O\0p\0i\0s\0\r\0\n\0", 12), QStringLiteral("Opis")},
        {"binary", QByteArray("a\0\0b\r\n\0", 7), QStringLiteral("ab")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMDIChild* w = New();
        ASSERT_NE(w, nullptr);
        const QString in = dir + QStringLiteral("/nul.txt");
        WriteBytes(in, c.bytes);
        prompts->files = {in};
        prompts->boxes.clear();
        w->Action(QStringLiteral("mnuDescLoad"))->trigger();
        const QString file = dir + QStringLiteral("/z-opisem.q7x");
        // What counts is the way through the estimate file: a NUL kept in the description would
        // end what the parser reads, and the saved estimate could not be opened. The text is
        // therefore checked in the window opened from that file and not in the one that loaded it.
        ASSERT_TRUE(w->Save(file));
        w->Data().SetModified(false);
        TMDIChild* again = Open(file);
        ASSERT_NE(again, nullptr) << S(Boxes().join(u'|'));
        EXPECT_TRUE(prompts->boxes.isEmpty()) << S(Boxes().join(u'|'));
        EXPECT_EQ(again->DescEdit()->toPlainText(), c.text);
        EXPECT_TRUE(Close(again));
        EXPECT_TRUE(Close(w));
    }
}

TEST_F(ChildTest, ADescriptionSaveThatCannotBeWrittenWholeKeepsTheOldFile)
{
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    // 200 characters are well past the limit of 64 bytes set below, so the write has to fail
    // partway. The old file, with its 12 bytes, is shorter than the limit.
    w->DescEdit()->setPlainText(QString(200, u'x'));
    const QString out = dir + QStringLiteral("/stary.txt");
    WriteBytes(out, QByteArray("stary opis\r\n"));
    // Files may not grow past 64 bytes (binds the superuser too).
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error that the program can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the old value can be set
    // again without special rights.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    prompts->files = {out};
    w->Action(QStringLiteral("mnuDescSave"))->trigger();
    // The limit holds for the whole process, so it is lifted before the checks and before anything
    // else writes a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(ReadBytes(out), QByteArray("stary opis\r\n"));
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, q7test::RefusedText(q7test::Refusal::RoomForPart, out));
}

// "Zapisz opis" to a name a folder holds: told in the words of every refused write, without an
// earlier file said to stay; the folder stays as it was.
TEST_F(ChildTest, ADescriptionSavedOverAFolderIsToldAndTheFolderStays)
{
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    w->DescEdit()->setPlainText(QStringLiteral("opis"));
    const QString out = dir + QStringLiteral("/opis.txt");
    // This creates the folder under the chosen file name together with a subfolder. The subfolder
    // shows afterwards that the folder was neither replaced nor emptied.
    ASSERT_TRUE(QDir().mkpath(out + QStringLiteral("/stary")));
    prompts->files = {out};
    w->Action(QStringLiteral("mnuDescSave"))->trigger();
    EXPECT_EQ(Boxes(), QStringList{q7test::FolderAtTheNameText(out)});
    EXPECT_TRUE(QDir(out + QStringLiteral("/stary")).exists());
}

// The fixture of the other tests with a kind of refusal added as parameter, so the test below runs
// once for each entry in kRefusals.
class RefusedDescriptionFile : public ChildTest, public ::testing::WithParamInterface<q7test::Refusal> {};

// "Zapisz opis" over an earlier file on a disk that takes no byte of it, or a part, or with the
// rename refused: the earlier file stays byte for byte with nothing beside it, and one box names
// the file and the reason.
TEST_P(RefusedDescriptionFile, KeepsTheEarlierFileAndTellsWhy)
{
    const q7test::Refusal refusal = GetParam();
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    w->DescEdit()->setPlainText(QString(2000, u'ż'));
    // A fresh folder of its own, since the listing below expects exactly one entry.
    const QString folder = q7test::freshDir(QStringLiteral("description-refused"));
    const QString out = folder + QStringLiteral("/opis.txt");
    WriteBytes(out, QByteArray("stary opis\r\n"));
    prompts->files = {out};
    {
        // The refusal lasts as long as this object. The inner block ends it before the file is
        // read back and the folder listed, so that these checks work on an ordinary disk.
        const q7test::RefusedWrite refused(refusal, out, 300);
        w->Action(QStringLiteral("mnuDescSave"))->trigger();
    }
    EXPECT_EQ(ReadBytes(out), QByteArray("stary opis\r\n"));
    EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList{QStringLiteral("opis.txt")});
    EXPECT_EQ(Boxes(), QStringList{q7test::RefusedText(refusal, out)});
}

// The lambda makes the kind of refusal part of the test's name, so a failure shows which one it
// was. GoogleTest needs these names to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Refusals, RefusedDescriptionFile, ::testing::ValuesIn(q7test::kRefusals),
                         [](const auto& info) { return std::string(q7test::RefusalName(info.param)); });

TEST_F(ChildTest, InputsGridColumnWidthsGoToTheUserSettings)
{
    TMDIChild* w = New();
    ASSERT_NE(w, nullptr);
    TOxGridEx* grid = w->InputsGrid();
    ASSERT_NE(grid, nullptr);
    ASSERT_GE(grid->model()->columnCount(), 9);
    grid->setColumnWidth(1, 77);
    grid->setColumnWidth(3, 33);
    w->SavePlacement();
    // Each column has a setting of its own, with the column's index at the end of the key. The
    // default of 0 can't be confused with a saved width of 77 or 33.
    EXPECT_EQ(SettingsStore.ReadUserIntDef(QStringLiteral("Q7CChild\\sgNakX.1"), 0), 77);
    EXPECT_EQ(SettingsStore.ReadUserIntDef(QStringLiteral("Q7CChild\\sgNakX.3"), 0), 33);
    // Both widths are changed after the save, so the values found after RestorePlacement() show
    // which column was restored: column 1 goes from 10 back to 77.
    grid->setColumnWidth(1, 10);
    SettingsStore.WriteUserInt(QStringLiteral("Q7CChild\\sgNakX.3"), 0);
    grid->setColumnWidth(3, 50);
    w->RestorePlacement();
    EXPECT_EQ(grid->columnWidth(1), 77);
    EXPECT_EQ(grid->columnWidth(3), 50);   // 0 in the settings leaves the width alone
}

// The widths are saved while the window closes: a settings file that cannot be written threw
// out of the close event. Now the window closes and the user hears of it once.
TEST_F(ChildTest, ClosingWithASettingsFileThatCannotBeWrittenIsToldOnce)
{
    InstallSettingsWriteWarning();
    const QString file = reg.path() + QStringLiteral("/user.reg");
    // An existing settings file is removed first, because mkdir() fails when the name is taken.
    // The folder made in its place is what makes every write of the settings fail.
    QFile::remove(file);
    ASSERT_TRUE(QDir(reg.path()).mkdir(QStringLiteral("user.reg")));
    // Two windows save their widths and both writes fail, yet a single box is expected. The second
    // window is what tests "once".
    for (int i = 0; i < 2; ++i) {
        TMDIChild* w = New();
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->InputsGrid(), nullptr);
        EXPECT_NO_THROW(w->SavePlacement());
    }
    // The hook is not bound to this test, so it is taken out before the checks; a failed ASSERT
    // would otherwise leave it in place for the tests that follow.
    q7::setWriteFailureHook(nullptr);
    ASSERT_EQ(prompts->boxes.size(), 1) << S(prompts->boxTexts().join(u'|'));
    EXPECT_TRUE(prompts->boxes[0].text.startsWith(QStringLiteral("Niepowodzenie zapisu ustawień programu.\r")
                                                  + q7test::FolderAtTheNameText(file) + u'\r'))
        << S(prompts->boxes[0].text);
}

}

namespace {

TEST_F(ChildTest, CommandStatesFollowTheCurrentNode)
{
    struct Case {
        const char* node;
        bool del, props, ownChecked, cut, copy;
    };
    // The root can be copied but neither cut nor deleted, and it alone has charges of its own.
    // Chapter A can be cut and deleted but has no properties. Only the position a1 allows
    // everything; it has to stay last, because the check after the loop needs a position as the
    // current node.
    const Case cases[] = {
        {"Kosztorys", false, false, true, false, true},
        {"A", true, false, false, true, true},
        {"a1", true, true, false, true, true},
    };
    TMDIChild* w = Open(WriteSample(dir + QStringLiteral("/stany.q7x")));
    ASSERT_NE(w, nullptr);
    w->TreeView()->expandAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        ASSERT_TRUE(w->SelectItem(ItemTitled(w->TreeView(), QString::fromUtf8(c.node))));
        EXPECT_EQ(w->Action(QStringLiteral("mnuDelPos"))->isEnabled(), c.del);
        EXPECT_EQ(w->Action(QStringLiteral("mnuProps"))->isEnabled(), c.props);
        // The work list follows the same rule as the properties, so both use one column of the
        // table.
        EXPECT_EQ(w->Action(QStringLiteral("mnuWorkList"))->isEnabled(), c.props);
        EXPECT_TRUE(w->Action(QStringLiteral("mnuAddPos"))->isEnabled());
        EXPECT_TRUE(w->Action(QStringLiteral("mnuOwnCharges"))->isEnabled());
        EXPECT_EQ(w->Action(QStringLiteral("mnuOwnCharges"))->isChecked(), c.ownChecked);
        EXPECT_EQ(w->Action(QStringLiteral("mnuCut"))->isEnabled(), c.cut);
        EXPECT_EQ(w->Action(QStringLiteral("mnuCopy"))->isEnabled(), c.copy);
        EXPECT_FALSE(w->Action(QStringLiteral("mnuPaste"))->isEnabled());
    }
    // Activation shows the current position's catalogue in the main window.
    main->SetKnrSymbol(QStringLiteral("KNR 0-00"));
    w->Activated();
    EXPECT_EQ(main->KnrSymbol(), "KNR 2-02");
}

}
