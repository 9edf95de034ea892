/*
 * Lists Sekocenbud records of one kind with sorting, filtering and incremental search, and wraps
 * that list in a register window and in a modal picker. The kind and the filter are kept in the
 * view: SetSekKind and FilterClick change them and both end in ReloadSek, which builds the query,
 * opens the model and puts the cursor back on a given record. The view runs no query while it is
 * being built, so its owner calls SetSekKind or ReloadSek to fill it. ShowSek keeps one window
 * alive and reuses it, while SelectSek makes a picker for one choice and copies the chosen row
 * into the caller's input and price.
 */
#include "Q7CSek.h"

#include <OxBoxes.h>
#include <OxWholeColumn.h>
#include <q7/modal.h>
#include <q7/numtext.h>

#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Turns null by itself when the window is deleted on closing, so the next ShowSek makes a new one
// instead of using a freed pointer.
QPointer<TFQ7CSek> g_sek;
}

TQ7CSekView::TQ7CSekView(TFQ7CDataSql& sql, bool withTabs, const QString& etoTitle, QWidget* parent)
    : QWidget(parent), m_tr(sql.Q7CDatabase)
{
    SekDataSet = new TQ7CRegModel(sql.Q7CDatabase, m_tr, this);
    // ReloadSek finds the record to return to by this field through LocateKey.
    SekDataSet->SetKeyField(QStringLiteral("SEK_ID"));
    SekDataSet->AddColumn(QStringLiteral("SEK_ETO"), etoTitle, 50);
    SekDataSet->AddColumn({QStringLiteral("SEK_UNIT"), QStringLiteral("J.m."), 40, Qt::AlignLeft | Qt::AlignVCenter,
                           [](const TQ7CRegRecord& r) { return UnitName(int(r.Int(QStringLiteral("SEK_UNIT")))); }});
    // A record without a price shows as 0.00; SelectSek reads the field itself and keeps the
    // difference.
    SekDataSet->AddColumn({QStringLiteral("SEK_PRICE"), QStringLiteral("Cena"), 75, Qt::AlignRight | Qt::AlignVCenter,
                           [](const TQ7CRegRecord& r) {
                               return q7::formatCurr(QStringLiteral("#0.00"),
                                                     r.Value(QStringLiteral("SEK_PRICE")).AsCurrency().value_or(q7::Currency()));
                           }});
    SekDataSet->AddColumn(QStringLiteral("SEK_NAME"), QStringLiteral("Nazwa nakładu (Sekocenbud)"));
    SekDbGrid = MakeRegGrid(this, "SekDbGrid", SekDataSet);
    KeepColumnWhole(SekDbGrid, 0);
    Navigator = MakeNavigator(this, "SekNavigator", SekDbGrid);
    cbOrder = new QComboBox(this);
    cbOrder->setObjectName(QStringLiteral("cbOrder"));
    cbOrder->addItems({QStringLiteral("Kod ETO"), QStringLiteral("Nazwa")});
    sbFiltered = new QToolButton(this);
    sbFiltered->setObjectName(QStringLiteral("sbFiltered"));
    sbFiltered->setCheckable(true);
    sbFiltered->setText(QStringLiteral("Filtr"));
    sbFiltered->setToolTip(QStringLiteral("Uaktywnij filtr"));
    edBegSymbol = new QLineEdit(this);
    edBegSymbol->setObjectName(QStringLiteral("edBegSymbol"));
    edBegSymbol->setMaximumWidth(90);
    edFilter = new QLineEdit(this);
    edFilter->setObjectName(QStringLiteral("edFilter"));
    bnClose = new QPushButton(QStringLiteral("Zamknij"), this);
    bnClose->setObjectName(QStringLiteral("bnClose"));

    auto* top = new QHBoxLayout;
    top->addWidget(Navigator);
    top->addWidget(sbFiltered);
    // "s&ymbolu": Alt+O is the main menu's "&Okno".
    auto* lb1 = new QLabel(QStringLiteral("Ograniczenie s&ymbolu"), this);
    lb1->setBuddy(edBegSymbol);
    auto* lb2 = new QLabel(QStringLiteral("&Poszukiwane frazy"), this);
    lb2->setBuddy(edFilter);
    top->addWidget(lb1);
    top->addWidget(edBegSymbol);
    top->addWidget(lb2);
    top->addWidget(edFilter, 1);
    top->addWidget(cbOrder);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(top);
    layout->addWidget(SekDbGrid, 1);
    auto* bottom = new QHBoxLayout;
    // Without tabs TabSet stays null, which SetSekKind checks for before touching it.
    if (withTabs) {
        TabSet = MakeKindTabs(this, false);
        bottom->addWidget(TabSet);
        connect(TabSet, &QTabBar::currentChanged, this, [this](int tab) {
            // The current id belongs to the kind being left. When the new list does not contain
            // it, ReloadSek settles on the first row.
            if (const int kind = KindOfTab(tab))
                Guarded([&] { SetSekKind(kind, CurrentId()); });
        });
    }
    bottom->addStretch();
    bottom->addWidget(bnClose);
    layout->addLayout(bottom);
    Offline = new TQ7COfflineBar(
        sql.Keeper,
        [this] {
            // The id has to be taken before the model closes, since afterwards there is no current
            // row to read it from. The second callback reloads the list at this record.
            m_idBeforeLoss = CurrentId();
            SekDataSet->Close();
        },
        [this] { ReloadSek(m_idBeforeLoss); }, this);
    layout->insertWidget(0, Offline);

    Navigator->SetCommand(TQ7CNavigator::Refresh, [this] { Guarded([this] { ReloadSek(CurrentId()); }); });
    connect(sbFiltered, &QToolButton::clicked, this, [this] { Guarded([this] { FilterClick(); }); });
    // Editing a filter text only releases the button. setChecked does not emit clicked, so no
    // query runs and the rows on screen keep the filter they were read with until the button is
    // clicked again.
    for (QLineEdit* e : {edBegSymbol, edFilter})
        connect(e, &QLineEdit::textChanged, sbFiltered, [this] { sbFiltered->setChecked(false); });
    connect(cbOrder, &QComboBox::currentIndexChanged, this, [this] {
        Guarded([this] { ReloadSek(CurrentId()); });
        SekDbGrid->setFocus();
    });
    connect(SekDbGrid, &TOxDBGrid::Search, this, [this](const QString& text) {
        // The search follows the chosen order, so typed text is matched against the column the
        // rows are sorted by. A search answering a negative row leaves the cursor in place.
        const QString field = cbOrder->currentIndex() == 0 ? QStringLiteral("SEK_ETO") : QStringLiteral("SEK_NAME");
        Guarded([&] { SetCurrentRow(SekDbGrid, SekDataSet->LocatePrefix(field, text)); });
    });
    connect(SekDbGrid, &QAbstractItemView::doubleClicked, this, [this] {
        if (Chosen)
            Chosen();
    });
    SekDbGrid->installEventFilter(this);
}

bool TQ7CSekView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == SekDbGrid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // With a Chosen handler Enter picks the record and is consumed; passed on, it could reach
        // the dialog and press its default button. Without a handler the key goes the usual way.
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && Chosen) {
            Chosen();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Gives 0 when no row is current, which ReloadSek reads as no record to return to.
int32_t TQ7CSekView::CurrentId() const { return RowInt(SekDataSet, CurrentRow(SekDbGrid), QStringLiteral("SEK_ID")); }

void TQ7CSekView::ReloadSek(int32_t sekId)
{
    TQ7CSqlPart select;
    // SEK_TYPE is read though no column shows it, because SelectSek copies it from the chosen row.
    select.Sql = QStringLiteral("select SEK_ID, SEK_TYPE, SEK_ETO, SEK_UNIT, SEK_NAME, SEK_PRICE from SEK where (SEK_TYPE = ?)");
    // The values are matched to the question marks by position, so the kind goes in before the
    // filter brings its own.
    select.Params << TFbParam::Integer(m_kind);
    select.Append(m_filter);
    select.Sql += cbOrder->currentIndex() == 1 ? QStringLiteral(" order by SEK_TYPE, SEK_NAME") : QStringLiteral(" order by SEK_TYPE, SEK_ETO");
    OpenModel(SekDataSet, select);
    // With id 0, or with one not found (-1), the first row becomes current. In an empty list row 0
    // is out of range and SetCurrentRow does nothing.
    SetCurrentRow(SekDbGrid, std::max(0, sekId ? SekDataSet->LocateKey(sekId) : 0));
}

void TQ7CSekView::SetSekKind(int kind, int32_t sekId)
{
    m_kind = kind;
    if (TabSet) {
        // Moving the tab would otherwise fire currentChanged, whose handler calls this method
        // again and would run the query twice.
        const QSignalBlocker block(TabSet);
        TabSet->setCurrentIndex(TabOfKind(kind));
    }
    ReloadSek(sekId);
}

void TQ7CSekView::FilterClick()
{
    const int32_t current = CurrentId();
    // Starting from an empty filter makes a click that releases the button show the whole kind
    // again.
    m_filter = {};
    if (sbFiltered->isChecked()) {
        m_filter = WordsFilter(QStringLiteral("SEK_NAME"), edFilter->text());
        // The symbol condition goes in front and the words are appended to it, which keeps
        // conditions and bound values in the same order. With no symbol the words filter stands
        // alone.
        TQ7CSqlPart sym = SymbolFilter(QStringLiteral("SEK_ETO"), edBegSymbol->text());
        if (!sym.IsEmpty()) {
            sym.Sql.prepend(u' ');
            sym.Append(m_filter);
            m_filter = sym;
        }
    }
    TQ7CHourglass wait;
    // The record stays current if it passes the new filter; otherwise the first row does.
    ReloadSek(current);
}

TFQ7CSek::TFQ7CSek(TFQ7CDataSql& sql, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FQ7CSek"));
    setWindowTitle(QStringLiteral("Rejestr Sekcenbud"));
    View = new TQ7CSekView(sql, true, QStringLiteral("ETO"), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(View);
    connect(View->bnClose, &QPushButton::clicked, this, [this] {
        // The parent is looked up at the click because the window is put into its sub-window only
        // after this constructor. Inside an MDI area the sub-window is closed, elsewhere the
        // window itself.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()))
            sub->close();
        else
            close();
    });
    resize(720, 480);
}

TFQ7CSekSel::TFQ7CSekSel(TFQ7CDataSql& sql, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CSekSel"));
    setWindowTitle(QStringLiteral("Rejestr nakładów RMS (Sekocenbud)"));
    View = new TQ7CSekView(sql, true, QStringLiteral("ETO"), this);
    // Double click and Enter in the grid both arrive here, so either accepts the dialog.
    View->Chosen = [this] { accept(); };
    connect(View->bnClose, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(View);
    resize(720, 480);
}

TFQ7CSek* SekChild() { return g_sek; }

// The kind is loaded only when the window is made. Later calls bring back the same window with the
// kind, filter and row the user left in it.
TFQ7CSek* ShowSek(TFQ7CDataSql& sql, QMdiArea* mdi)
{
    if (!g_sek) {
        auto* child = new TFQ7CSek(sql);
        g_sek = child;
        AddRegisterChild(mdi, child);
        // If the query fails, its box is shown and the window still opens, with nothing listed.
        Guarded([&] { child->View->SetSekKind(nkMaterial, 0); });
    }
    if (auto* sub = qobject_cast<QMdiSubWindow*>(g_sek->parentWidget())) {
        sub->showNormal();
        mdi->setActiveSubWindow(sub);
    }
    g_sek->show();
    g_sek->View->SekDbGrid->setFocus();
    return g_sek;
}

// Data and price are written only after the dialog was accepted on an existing row; a failed
// query, a cancel or an empty list gives false and leaves both alone.
bool SelectSek(TFQ7CDataSql& sql, TQ7CRmsData& data, TRmsPrice& price, QWidget* parent)
{
    TFQ7CSekSel picker(sql, parent);
    // Labour and equipment keep their kind and anything else opens the materials, so an input
    // whose kind is still 0 gets the list of kind 20.
    const int kind = data.Key.Kind == nkLabour || data.Key.Kind == nkEquipment ? int(data.Key.Kind) : int(nkMaterial);
    if (!Guarded([&] { picker.View->SetSekKind(kind, 0); }))
        return false;
    // The list stays on the kind of the caller's input; the user can filter and sort it but not
    // change the tab.
    picker.View->TabSet->setEnabled(false);
    picker.View->SekDbGrid->setFocus();
    if (q7::runModal(picker) != QDialog::Accepted)
        return false;
    const TQ7CRegModel* rows = picker.View->SekDataSet;
    const int row = CurrentRow(picker.View->SekDbGrid);
    if (row < 0)
        return false;
    // The input's id takes the SEK_ID of the record, not the id of a row in RMS.
    data.RmsId = RowInt(rows, row, QStringLiteral("SEK_ID"));
    data.Key.Kind = uint8_t(RowInt(rows, row, QStringLiteral("SEK_TYPE")));
    // Blanks are trimmed before the cut, so they do not use up the allowed length.
    data.Key.Code = RowStr(rows, row, QStringLiteral("SEK_ETO")).trimmed().left(EtoCodeLength);
    data.Key.Number = 0;
    const int unit = RowInt(rows, row, QStringLiteral("SEK_UNIT"));
    // A unit that is no known code becomes 0; the test comes before the narrowing to eight bits,
    // which could otherwise turn a large number into a wrong unit.
    data.Unit = IsUnitCode(unit) ? uint8_t(unit) : 0;
    data.Flags = 0;
    data.Name = RowStr(rows, row, QStringLiteral("SEK_NAME")).trimmed();
    // A null price is handed on as no value, not as zero.
    price = RowValue(rows, row, QStringLiteral("SEK_PRICE")).AsCurrency();
    return true;
}
