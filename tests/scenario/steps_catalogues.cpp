// Steps of the catalogue road: a fresh install's empty catalogue list, the example catalogue
// read through the catalogue register, positions from it through F11 (with the table-variants
// wizard and the zero-norm dialog), the measurement calculation, the coefficients, the
// catalogue's description page and the editing of a catalogue of the SQL base.
#include "scenario.h"

#include <OxGrids.h>
#include <Q7CCoefs.h>
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CKnr.h>
#include <Q7CKnrText.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPosPanel.h>
#include <Q7CSelTable.h>
#include <OxRichEditEx.h>
#include <OxWebBrowser.h>
#include <Q7CKnrEditor.h>
#include <q7/codec.h>
#include <screenshots.h>
#include <shown.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMutexLocker>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTextBrowser>
#include <QToolButton>
#include <QTreeWidget>

namespace scenario {

// ---- What the steps use ----------------------------------------------------------------------

void PressKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QCoreApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QCoreApplication::sendEvent(target, &release);
}

QStringList InputRows(TMDIChild* w)
{
    QStringList rows;
    const QAbstractItemModel* m = w->InputsGrid()->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList cells;
        for (int c = 1; c <= 5; ++c)
            cells << m->data(m->index(r, c)).toString();
        rows << cells.join(u'|');
    }
    return rows;
}

QString ExampleFile(const QString& name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("examples/") + name);
}

namespace {

// The child of a tree item whose text begins with the symbol and " - ", its level loaded.
QTreeWidgetItem* ChildBySymbol(QTreeWidgetItem* parent, const QString& symbol)
{
    if (!parent)
        return nullptr;
    parent->setExpanded(true);
    for (int i = 0; i < parent->childCount(); ++i)
        if (parent->child(i)->text(0).startsWith(symbol + QStringLiteral(" - ")))
            return parent->child(i);
    return nullptr;
}

// The node of a table symbol in the table chooser's tree, through its chapter and table.
QTreeWidgetItem* TableNode(QTreeWidget* tree, const QString& table)
{
    QTreeWidgetItem* item = tree->topLevelItem(0);
    for (int length = 2; item && length <= table.size(); length += 2)
        item = ChildBySymbol(item, table.left(length));
    return item;
}

QStringList GridRows(QTableWidget* grid, int from = 0)
{
    QStringList rows;
    for (int r = from; r < grid->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid->columnCount(); ++c)
            cells << (grid->item(r, c) ? grid->item(r, c)->text() : QString());
        rows << cells.join(u'|');
    }
    return rows;
}

bool ShowTab(QTabWidget* tabs, const QString& caption)
{
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == caption) {
            tabs->setCurrentIndex(i);
            return true;
        }
    return false;
}

// The position the day works on in the first estimate: the first one taken from the example.
TMDIChild* BackToPosition(Day& d, const QString& title)
{
    TMDIChild* w = d.BackToEstimate(QStringLiteral("Kosztorys 1.q7x"));
    if (!w)
        return nullptr;
    ShowTab(w->PageControl(), QStringLiteral("Pozycje"));
    return d.Select(w, d.Item(w, title)) ? w : nullptr;
}

const QString kWalls = QStringLiteral("Skucie tynków wewnętrznych ze ścian");

}

void ChooseTableInChooser(Day& d, const QString& table)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(w->NewPositionMode());
    QStringList preview;
    d.modal->steps.prepend([&, table](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Wybór tabeli z katalogu"));
        auto* tree = Child<QTreeWidget>(dialog, "tvKnr");
        ASSERT_NE(tree, nullptr);
        ASSERT_NE(tree->topLevelItem(0), nullptr);
        EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Katalog PRZ-01"));
        QTreeWidgetItem* node = TableNode(tree, table);
        ASSERT_NE(node, nullptr) << S(table);
        tree->setCurrentItem(node);
        auto* inputs = Child<QTableWidget>(dialog, "sgNak");
        preview = GridRows(inputs, 1);
        // The codes show whole: what the column's texts need fits its width.
        EXPECT_LE(static_cast<QAbstractItemView*>(inputs)->sizeHintForColumn(1), inputs->columnWidth(1)) << S(table);
        q7test::SaveScreenshot(dialog, QStringLiteral("table-chooser-") + table);
        Child<QPushButton>(dialog, "btnOk")->click();
    });
    PressKey(w->PosPanel()->edTable, Qt::Key_F2);
    EXPECT_FALSE(preview.isEmpty());
    d.remembered[QStringLiteral("preview-") + table] = preview.join(u'\n');
}

// ---- The steps -------------------------------------------------------------------------------

// A fresh install has no catalogue: F11 ("Dodaj pozycję") shows an empty "Lista katalogów KNR"
// that says where catalogues come from and keeps OK off. The example catalogue read through the
// catalogue register is then offered, and its table goes into the estimate with its inputs.
void FirstCatalogue(Day& d)
{
    TMDIChild* w = d.Active();
    ASSERT_NE(w, nullptr);
    QTreeWidgetItem* chapter = d.Item(w, QStringLiteral("Roboty przygotowawcze"));
    ASSERT_TRUE(d.Select(w, chapter));
    QString hint;
    QStringList okOnGroups;
    d.modal->steps << [&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Lista katalogów KNR"));
        auto* tree = Child<QTreeWidget>(dialog, "tvKnr");
        auto* ok = Child<QPushButton>(dialog, "btnOk");
        auto* label = Child<QLabel>(dialog, "lbEmpty");
        ASSERT_TRUE(tree && ok && label);
        EXPECT_TRUE(label->isVisible());
        // Whole inside the window, no line of it cut.
        EXPECT_EQ(S(q7test::NotPlacedInside(*label, dialog)), "");
        EXPECT_GE(label->height(), label->heightForWidth(label->width()));
        hint = label->text();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            tree->setCurrentItem(tree->topLevelItem(i));
            if (ok->isEnabled())
                okOnGroups << tree->topLevelItem(i)->text(0);
            EXPECT_EQ(tree->topLevelItem(i)->childCount(), 0);
        }
        ok->click();
        EXPECT_TRUE(dialog.isVisible());
        q7test::SaveScreenshot(dialog, QStringLiteral("first-catalogue-empty"));
        dialog.reject();
    };
    d.TriggerInWindow(QStringLiteral("mnuAddPos"));
    EXPECT_EQ(d.modal->names.last(), QStringLiteral("FQ7CKnrList"));
    EXPECT_EQ(okOnGroups, QStringList());
    for (const QString& part : {QStringLiteral(".q7k"), QStringLiteral("Rejestr katalogów KNR"),
                                QStringLiteral("Wczytaj katalog z pliku"), QStringLiteral("Folder bazy KNR"),
                                QDir::toNativeSeparators(ConfigValue(QStringLiteral("Folder bazy KNR"))),
                                QDir::toNativeSeparators(ExampleFile(QStringLiteral("PRZYKLAD.q7k")))})
        EXPECT_TRUE(hint.contains(part)) << S(part) << " / " << S(hint);
    EXPECT_FALSE(w->NewPositionMode());
    EXPECT_EQ(d.NewBoxes(), QStringList());
    d.remembered[QStringLiteral("knr-folder")] = ConfigValue(QStringLiteral("Folder bazy KNR"));

    // "Rejestry > Rejestr katalogów KNR", "Wczytaj katalog KNR": the example file, its head
    // confirmed as it stands.
    const QString example = ExampleFile(QStringLiteral("PRZYKLAD.q7k"));
    ASSERT_TRUE(QFileInfo::exists(example)) << S(example);
    d.prompts->files << example;
    QStringList listed;
    d.modal->steps << [&](QDialog& dialog) {
        auto* reg = dynamic_cast<TFQ7CKnr*>(&dialog);
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg->Model()->RowCount(), 0);
        auto* load = Child<QToolButton>(dialog, "sbKnrLoad");
        ASSERT_NE(load, nullptr);
        EXPECT_EQ(load->toolTip(), QStringLiteral("Wczytaj katalog KNR"));
        load->click();
        for (int r = 0; r < reg->Model()->RowCount(); ++r)
            listed << reg->Model()->Record(r).Text(QStringLiteral("KNR_SIGN")) + u'|'
                    + reg->Model()->Record(r).Text(QStringLiteral("KNR_NAME"));
        q7test::SaveScreenshot(dialog, QStringLiteral("first-catalogue-register"));
        dialog.reject();
    };
    d.modal->steps << [&](QDialog& dialog) {
        auto* head = dynamic_cast<TFQ7CKnrAdd*>(&dialog);
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(head->edKnrSymbol->text(), QStringLiteral("PRZYKLAD"));
        EXPECT_EQ(head->edKnrSign->text(), QStringLiteral("PRZ-01"));
        q7test::SaveScreenshot(dialog, QStringLiteral("first-catalogue-head"));
        dialog.accept();
    };
    d.Trigger(QStringLiteral("mnuKnr"));
    ASSERT_EQ(listed.size(), 1) << S(d.NewBoxes().join(u'|'));
    EXPECT_TRUE(listed.first().startsWith(QStringLiteral("PRZ-01|Katalog przykładowy"))) << S(listed.first());
    EXPECT_EQ(d.prompts->choosers.last().request.caption, QStringLiteral("Wybór pliku z katalogiem KNR"));
    EXPECT_EQ(d.NewBoxes(), QStringList());

    // F11 again: the catalogue is offered; a click chooses it and OK takes it.
    ASSERT_TRUE(d.Select(w, chapter));
    bool okBefore = true;
    d.modal->steps << [&](QDialog& dialog) {
        auto* tree = Child<QTreeWidget>(dialog, "tvKnr");
        auto* ok = Child<QPushButton>(dialog, "btnOk");
        ASSERT_TRUE(tree && ok);
        EXPECT_FALSE(Child<QLabel>(dialog, "lbEmpty")->isVisible());
        okBefore = ok->isEnabled();
        QTreeWidgetItem* active = tree->topLevelItem(1);
        ASSERT_NE(active, nullptr);
        EXPECT_EQ(active->text(0), QStringLiteral("Aktywne"));
        ASSERT_EQ(active->childCount(), 1);
        tree->setCurrentItem(active->child(0));
        emit tree->itemClicked(active->child(0), 0);
        EXPECT_TRUE(ok->isEnabled());
        EXPECT_EQ(Child<QLineEdit>(dialog, "edSymbol")->text(), QStringLiteral("PRZ-01"));
        q7test::SaveScreenshot(dialog, QStringLiteral("first-catalogue-chosen"));
        ok->click();
    };
    d.TriggerInWindow(QStringLiteral("actF11"));
    EXPECT_FALSE(okBefore);
    ASSERT_TRUE(w->NewPositionMode());
    EXPECT_EQ(w->PosPanel()->edCatalog->text(), QStringLiteral("PRZ-01"));
    EXPECT_EQ(d.main->KnrSymbol(), QStringLiteral("PRZ-01"));

    // F2 in the table edit: the table chooser, its preview with the inputs and norms, OK.
    ChooseTableInChooser(d, QStringLiteral("010101"));
    EXPECT_EQ(d.NewBoxes(), QStringList());
    EXPECT_FALSE(w->NewPositionMode());
    auto* position = dynamic_cast<TQ7DatNode*>(w->CurNode());
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->Title, kWalls);
    EXPECT_EQ(position->Parent, static_cast<TQ7CTreeItem*>(chapter)->Node);
    EXPECT_EQ(w->PosPanel()->edCatalog->text(), QStringLiteral("PRZ-01"));
    EXPECT_EQ(w->PosPanel()->edTable->text(), QStringLiteral("010101"));
    EXPECT_TRUE(w->PosPanel()->stQuest->text().startsWith(QStringLiteral("Powierzchnia skutych tynków   [normy na: 1.00 m2]")))
        << S(w->PosPanel()->stQuest->text());
    // The inputs and norms, shown at once in "Nakłady".
    ASSERT_TRUE(ShowTab(w->PosTabs(), QStringLiteral("Nakłady")));
    EXPECT_EQ(S(InputRows(w).join(u'\n')), "R|901-0|Robotnicy remontowi|0.450|r-g\n"
                                           "M|9000101-0|Worki na gruz 1 m3|0.050|szt.\n"
                                           "S|90101-0|Kontener na gruz 5 m3|0.010|m-g");
    EXPECT_EQ(S(q7test::NotShownInside(*w->InputsGrid(), *d.main)), "");
    EXPECT_TRUE(w->Data().IsModified());
    q7test::SaveScreenshot(*d.main, QStringLiteral("first-catalogue-position"));
}

// The calculation text of the position works out its quantity: calculation lines begin with
// the setting "Znak Obliczeń", the others are notes; F9 calculates.
void MeasurementCalculator(Day& d)
{
    ASSERT_NE(FQ7CConfig, nullptr);
    FQ7CConfig->StoreValue(FQ7CConfig->IndexOf(QStringLiteral("Znak Obliczeń")), QStringLiteral("="));
    TMDIChild* w = BackToPosition(d, kWalls);
    ASSERT_NE(w, nullptr);
    TQ7CPosPanel* panel = w->PosPanel();
    ASSERT_TRUE(ShowTab(panel->PageControlPos, QStringLiteral("Obliczenia")));
    EXPECT_EQ(S(q7test::NotShownInside(*panel->edCalc, *d.main)), "");
    panel->edCalc->setFocus();
    // Notes between the lines; a line beginning with "." goes on with the calculation.
    const QString text = QStringLiteral("Ściana od ulicy\n=a=4,5*2,6;\nŚciana od podwórza, bez drzwi\n. b=3,2*2,6; a+b-0,9*2,0;");
    panel->edCalc->setPlainText(text);
    PressKey(panel->edCalc, Qt::Key_F9);
    EXPECT_EQ(d.NewBoxes(), QStringList());
    const QStringList results = panel->edResults->toPlainText().split(u'\n');
    ASSERT_GE(results.size(), 4) << S(results.join(u'|'));
    EXPECT_EQ(results[0], QString());
    EXPECT_EQ(results[1], QStringLiteral("11,700"));
    EXPECT_EQ(results[2], QString());
    EXPECT_EQ(results[3], QStringLiteral("18,220"));
    // The quantity comes from the calculation and cannot be typed over.
    EXPECT_TRUE(panel->edObmiar->isReadOnly());
    auto* position = dynamic_cast<TQ7DatNode*>(w->CurNode());
    ASSERT_NE(position, nullptr);
    ASSERT_GT(position->Survays->GetCount(), 0);
    EXPECT_NEAR(position->Survays->GetItem(0)->Measured, 18.22, 1e-9);
    // An error names itself, marks its line and keeps the user in the text.
    panel->edCalc->setPlainText(QStringLiteral("=x=1/0;"));
    PressKey(panel->edCalc, Qt::Key_F9);
    EXPECT_EQ(d.NewBoxes(), QStringList{QStringLiteral("[Obliczenia: błąd #24 ] Nadmiar")});
    EXPECT_EQ(panel->edResults->toPlainText(), QStringLiteral("BŁĄD #24"));
    EXPECT_FALSE(w->CommitNodeEdits());
    d.NewBoxes();
    panel->edCalc->setPlainText(text);
    PressKey(panel->edCalc, Qt::Key_F9);
    EXPECT_TRUE(w->CommitNodeEdits());
    q7test::SaveScreenshot(*d.main, QStringLiteral("measurement-calculator"));
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// The coefficient dialog of "Współczynniki": Insert adds one of the position's own, its
// numbers show on the measurement page, the value of the labour grows by it.
void Coefficients(Day& d)
{
    TMDIChild* w = BackToPosition(d, kWalls);
    ASSERT_NE(w, nullptr);
    TQ7CPosPanel* panel = w->PosPanel();
    ASSERT_TRUE(ShowTab(panel->PageControlPos, QStringLiteral("Współczynniki")));
    auto* grid = Child<QTableWidget>(*panel, "sgCoefs");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->rowCount(), 0);
    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dane współczynnika"));
        Child<QCheckBox>(dialog, "cbM")->setChecked(false);
        Child<QCheckBox>(dialog, "cbS")->setChecked(false);
        Child<QLineEdit>(dialog, "edValue")->setText(QStringLiteral("1,25"));
        Child<QLineEdit>(dialog, "edTable")->setText(QStringLiteral("010101"));
        Child<QLineEdit>(dialog, "edDesc")->setText(QStringLiteral("Praca na wysokości"));
        q7test::SaveScreenshot(dialog, QStringLiteral("coefficient-dialog"));
        dialog.accept();
    };
    grid->setFocus();
    PressKey(grid, Qt::Key_Insert);
    EXPECT_EQ(d.modal->names.last(), QStringLiteral("FQ7CCoefAdd"));
    ASSERT_EQ(grid->rowCount(), 1);
    EXPECT_EQ(GridRows(grid), QStringList{QStringLiteral("Praca na wysokości|010101|1.250|X||")});
    EXPECT_EQ(panel->lbDatCoef->text(), QStringLiteral("Wsp.: 0/1"));
    auto* position = dynamic_cast<TQ7DatNode*>(w->CurNode());
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->Coefs->GetCount(), 1);
    // Modify through Enter: the same row, a new value.
    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(Child<QLineEdit>(dialog, "edValue")->text(), QStringLiteral("1,25"));
        Child<QLineEdit>(dialog, "edValue")->setText(QStringLiteral("1,2"));
        dialog.accept();
    };
    grid->setCurrentCell(0, 0);
    PressKey(grid, Qt::Key_Return);
    EXPECT_EQ(GridRows(grid), QStringList{QStringLiteral("Praca na wysokości|010101|1.200|X||")});
    EXPECT_TRUE(w->Data().IsModified());
    q7test::SaveScreenshot(*d.main, QStringLiteral("coefficients"));
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// A table with variants: the wizard asks for the variant and the mortar, the water's norm of 0
// is asked for in the zero-norm dialog; the rows follow the choices and the title the variant.
void TableVariants(Day& d)
{
    TMDIChild* w = BackToPosition(d, kWalls);
    ASSERT_NE(w, nullptr);
    QStringList variants, mortars;
    QString zeroCode;
    // Each dialog takes the activation from the estimate window, as the window manager gives it.
    d.modal->steps << [&](QDialog& dialog) {
        QApplication::setActiveWindow(&dialog);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Obsługa wariantów tabeli"));
        auto* list = Child<QListWidget>(dialog, "lbNaks");
        auto* next = Child<QPushButton>(dialog, "bnNext");
        ASSERT_TRUE(list && next);
        for (int i = 0; i < list->count(); ++i)
            variants << list->item(i)->text();
        list->setCurrentRow(2);
        q7test::SaveScreenshot(dialog, QStringLiteral("table-variants-variant"));
        next->click();
        for (int i = 0; i < list->count(); ++i)
            mortars << list->item(i)->text();
        list->setCurrentRow(2);
        q7test::SaveScreenshot(dialog, QStringLiteral("table-variants-input"));
        next->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    };
    d.modal->steps << [&](QDialog& dialog) {
        QApplication::setActiveWindow(&dialog);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Określenie normy dla nakładu"));
        auto* norm = Child<QLineEdit>(dialog, "edNorma");
        ASSERT_NE(norm, nullptr);
        EXPECT_EQ(norm->text(), QStringLiteral("0"));
        for (QLineEdit* e : dialog.findChildren<QLineEdit*>())
            if (e->isReadOnly() && e->text().contains(u'-') && zeroCode.isEmpty())
                zeroCode = e->text();
        norm->setText(QStringLiteral("0,012"));
        q7test::SaveScreenshot(dialog, QStringLiteral("zero-norm"));
        dialog.accept();
    };
    // F11 with the catalogue already chosen, the table typed and Enter.
    d.TriggerInWindow(QStringLiteral("actF11"));
    ASSERT_TRUE(w->NewPositionMode());
    EXPECT_EQ(w->PosPanel()->edCatalog->text(), QStringLiteral("PRZ-01"));
    QLineEdit* table = w->PosPanel()->edTable;
    table->setText(QStringLiteral("020101"));
    emit table->textEdited(table->text());
    PressKey(table, Qt::Key_Return);
    EXPECT_EQ(d.NewBoxes(), QStringList());
    EXPECT_EQ(variants, (QStringList{QStringLiteral("<Nie wybieraj żadnego wariantu>"), QStringLiteral("Tynk wykonywany ręcznie"),
                                     QStringLiteral("Tynk wykonywany agregatem tynkarskim")}));
    EXPECT_EQ(mortars, (QStringList{QStringLiteral("<Nie wybieraj żadnego nakładu>"),
                                    QStringLiteral("[9000201-0] Zaprawa cementowo-wapienna M4"),
                                    QStringLiteral("[9000202-0] Zaprawa tynkarska gotowa")}));
    EXPECT_EQ(zeroCode, QStringLiteral("9000203-0"));
    auto* position = dynamic_cast<TQ7DatNode*>(w->CurNode());
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->Title, QStringLiteral("Tynk cementowo-wapienny kat. III na ścianach, agregatem"));
    // Inserted after the position that was current.
    EXPECT_EQ(w->PosPanel()->edPos->text(), QStringLiteral("1.2"));
    QStringList active;
    {
        QMutexLocker locker(&w->Data().Lock);
        for (int i = 0; i < position->Naks->GetCount(); ++i) {
            const TQ7NakEx* nak = position->Naks->GetItem(i);
            active << NakCodeToStr(nak->Code) + (nak->GetActive() ? QStringLiteral(" +") : QStringLiteral(" -"));
        }
        EXPECT_NEAR(position->Naks->GetItem(3)->Norm, 0.012, 1e-9);
    }
    EXPECT_EQ(active, (QStringList{QStringLiteral("902-0 +"), QStringLiteral("9000201-0 -"), QStringLiteral("9000202-0 +"),
                                   QStringLiteral("9000203-0 +"), QStringLiteral("90201-0 +")}));
    // The dialogs gone, the estimate window is active again with the quantity to be typed: what
    // the user types is the quantity.
    QCoreApplication::processEvents();
    QApplication::setActiveWindow(d.main);
    ASSERT_EQ(QApplication::focusWidget(), w->PosPanel()->edObmiar);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("20"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    {
        QMutexLocker locker(&w->Data().Lock);
        EXPECT_DOUBLE_EQ(position->Survays->GetItem(0)->Measured, 20) << S(w->PosPanel()->edObmiar->text());
    }
    ASSERT_TRUE(ShowTab(w->PosTabs(), QStringLiteral("Nakłady")));
    const QStringList rows = InputRows(w);
    EXPECT_EQ(rows.size(), 5) << S(rows.join(u'\n'));
    EXPECT_TRUE(rows.contains(QStringLiteral("M|9000203-0|Woda z sieci|0.012|m3"))) << S(rows.join(u'\n'));
    q7test::SaveScreenshot(*d.main, QStringLiteral("table-variants"));
}

// "TX" in the table chooser: the catalogue's text (the file named after it in the folder of
// "Folder bazy TXT") becomes a page with a topic index in the browser of "Opis"; a topic link
// goes to its table, back and forward return.
void CatalogueDescription(Day& d)
{
    const QString txt = ConfigValue(QStringLiteral("Folder bazy TXT"));
    ASSERT_FALSE(txt.isEmpty());
    QDir().mkpath(txt);
    {
        QFile f(QDir(txt).filePath(QStringLiteral("PRZ-01.TXT")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Mazovia, as the old catalogue texts are: "ó" is 0xA2, "ż" 0xA7, "ę" 0x91.
        f.write("!WIDTH 80\r\n"
                "!TOPIC 1 Roboty rozbi\xA2rkowe\r\n"
                "Rozdzia\x92 obejmuje skucie tynk\xA2w, zob. \x04" "101\x05tablica 0101\x05.\r\n"
                "!TOPIC 101 Skucie tynk\xA2w\r\n"
                "Normy na 1 m2 skutego tynku.\r\n");
    }
    TMDIChild* w = BackToPosition(d, kWalls);
    ASSERT_NE(w, nullptr);
    QString index, anchored, afterBack;
    d.modal->steps << [&](QDialog& dialog) {
        auto* tx = Child<QPushButton>(dialog, "btTx");
        ASSERT_NE(tx, nullptr);
        tx->click();
        auto* browser = Child<TOxWebBrowser>(dialog, "wbText");
        ASSERT_NE(browser, nullptr);
        EXPECT_TRUE(browser->isVisible());
        EXPECT_EQ(S(q7test::NotShownInside(*browser, dialog)), "");
        index = browser->toPlainText();
        q7test::SaveScreenshot(dialog, QStringLiteral("catalogue-description"));
        // A click on the index's link to the table.
        browser->setSource(browser->source().resolved(QUrl(QStringLiteral("#T101"))));
        anchored = browser->source().fragment();
        Child<QToolButton>(dialog, "btBack")->click();
        afterBack = browser->source().fragment();
        Child<QToolButton>(dialog, "btForward")->click();
        EXPECT_EQ(browser->source().fragment(), QStringLiteral("T101"));
        dialog.reject();
    };
    d.TriggerInWindow(QStringLiteral("actF11"));
    ASSERT_TRUE(w->NewPositionMode());
    PressKey(w->PosPanel()->edTable, Qt::Key_F2);
    PressKey(w->PosPanel()->edTable, Qt::Key_Escape);
    EXPECT_FALSE(w->NewPositionMode());
    EXPECT_TRUE(index.contains(QStringLiteral("Katalog PRZ-01"))) << S(index);
    EXPECT_TRUE(index.contains(QStringLiteral("Roboty rozbiórkowe"))) << S(index);
    EXPECT_TRUE(index.contains(QStringLiteral("Tablica: 0001 - Skucie tynków"))) << S(index);
    EXPECT_FALSE(index.contains(QStringLiteral("!WIDTH")));
    EXPECT_EQ(anchored, QStringLiteral("T101"));
    EXPECT_EQ(afterBack, QString());
    const QString page = QDir(CatalogueDescriptionFolder()).filePath(QStringLiteral("PRZ-01.html"));
    EXPECT_TRUE(QFileInfo::exists(page)) << S(page);
    EXPECT_EQ(d.NewBoxes(), QStringList());
}

// A catalogue of the SQL base edited in the table chooser: a new table under a chapter, then a
// position of it with its question and an input, saved and at once usable by F11.
void CatalogueEditing(Day& d)
{
    TMDIChild* w = BackToPosition(d, kWalls);
    ASSERT_NE(w, nullptr);
    QString proposed, savedTitle;
    d.modal->steps << [&](QDialog& dialog) {
        auto* sel = dynamic_cast<TFQ7CSelTable*>(&dialog);
        ASSERT_NE(sel, nullptr);
        auto* tree = Child<QTreeWidget>(dialog, "tvKnr");
        QTreeWidgetItem* chapter = ChildBySymbol(tree->topLevelItem(0), QStringLiteral("03"));
        ASSERT_NE(chapter, nullptr);
        tree->setCurrentItem(chapter);
        // "Dodaj rozdział/tabelę" of the tree's menu: the table's dialog comes next.
        auto* addTab = Child<QAction>(*tree, "miAddTab");
        ASSERT_TRUE(addTab && addTab->isEnabled());
        addTab->trigger();
        QTreeWidgetItem* table = ChildBySymbol(chapter, QStringLiteral("0302"));
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(tree->currentItem(), table);
        // "Dodaj kolumne": the position's page, its question and one input (Insert).
        auto* addPos = Child<QAction>(*tree, "miAddPos");
        ASSERT_TRUE(addPos && addPos->isEnabled());
        addPos->trigger();
        EXPECT_EQ(sel->Mode(), TFQ7CSelTable::ModeEdit);
        proposed = sel->GetTableSymbol();
        auto* editor = Child<QWidget>(dialog, "KnrEditor");
        ASSERT_NE(editor, nullptr);
        EXPECT_TRUE(editor->isVisible());
        Child<QPlainTextEdit>(*editor, "edHeader")->setPlainText(QStringLiteral("Zmycie starej farby ze ścian"));
        Child<QLineEdit>(*editor, "edQuestion")->setText(QStringLiteral("Powierzchnia zmyta"));
        Child<QComboBox>(*editor, "cbUnit")->setCurrentText(QStringLiteral("m2"));
        Child<QLineEdit>(*editor, "edNormative")->setText(QStringLiteral("1"));
        auto* inputs = Child<QTreeWidget>(*editor, "lvInputs");
        ASSERT_NE(inputs, nullptr);
        PressKey(inputs, Qt::Key_Insert);
        ASSERT_EQ(inputs->topLevelItemCount(), 1);
        q7test::SaveScreenshot(dialog, QStringLiteral("catalogue-editing"));
        auto* save = Child<QPushButton>(dialog, "btSave");
        ASSERT_TRUE(save && save->isEnabled());
        save->click();
        EXPECT_EQ(sel->Mode(), TFQ7CSelTable::ModeBrowse);
        if (tree->currentItem())
            savedTitle = tree->currentItem()->text(0);
        dialog.reject();
    };
    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dane rozdziału/tabeli w katalogu"));
        EXPECT_EQ(Child<QLineEdit>(dialog, "edSymbol")->text(), QStringLiteral("0302"));
        Child<QLineEdit>(dialog, "edTitle")->setText(QStringLiteral("Zmywanie powłok malarskich"));
        dialog.accept();
    };
    d.modal->steps << [](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Dane nakładu"));
        Child<QRadioButton>(dialog, "rbR")->click();
        auto* code = Child<QLineEdit>(dialog, "edCode");
        code->setText(QStringLiteral("903"));
        emit code->textEdited(code->text());
        Child<QLineEdit>(dialog, "edNorm")->setText(QStringLiteral("0,08"));
        dialog.accept();
    };
    d.TriggerInWindow(QStringLiteral("actF11"));
    ASSERT_TRUE(w->NewPositionMode());
    PressKey(w->PosPanel()->edTable, Qt::Key_F2);
    EXPECT_EQ(d.NewBoxes(), QStringList());
    EXPECT_EQ(d.modal->names.mid(d.modal->names.size() - 3),
              (QStringList{QStringLiteral("FQ7CSelTable"), QStringLiteral("FQ7CAddTab"), QStringLiteral("FQ7CAddNak")}));
    EXPECT_EQ(proposed, QStringLiteral("030201"));
    EXPECT_TRUE(savedTitle.startsWith(QStringLiteral("030201 - Zmycie starej farby"))) << S(savedTitle);
    // The new table goes into the estimate as any other.
    QLineEdit* table = w->PosPanel()->edTable;
    table->setText(QStringLiteral("030201"));
    emit table->textEdited(table->text());
    PressKey(table, Qt::Key_Return);
    EXPECT_EQ(d.NewBoxes(), QStringList());
    ASSERT_NE(w->CurNode(), nullptr);
    EXPECT_EQ(w->CurNode()->Title, QStringLiteral("Zmycie starej farby ze ścian"));
    EXPECT_EQ(S(InputRows(w).join(u'\n')), "R|903-0|Malarze budowlani|0.080|r-g");
}

}
