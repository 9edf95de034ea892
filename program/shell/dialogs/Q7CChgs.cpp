/*
 * Shows and edits one set of charges: switches and a VAT rate in the panel, the charge items in a
 * grid below. Panel and model work directly on the same caller's record and take the same lock
 * around each access, as another thread may use the record meanwhile. Grid edits write the item
 * and then call the panel's NotifyChange; switches and the VAT field end there too. NotifyChange
 * stores the switches through StoreBoxes and calls OnChargesChanged when something differs or the
 * caller forces it. SetCharges must be called again, with null if need be, before the record or
 * its lock goes away.
 */
#include "Q7CChgs.h"

#include "OxDBGrid.h"

#include <OxBoxes.h>
#include <Q7CData.h>
#include <Q7CLimits.h>
#include <Q7CXml.h>
#include <q7/exception.h>
#include <q7/numtext.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPalette>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A number typed by the user: the desktop's comma or the file's point, an optional "%" or
// currency after it.
bool ParseTyped(QString text, double& out)
{
    // "1 250,50 zł" loses its tail and its spaces and is read as 1250,50; when the comma format
    // fails, the point format is tried. The tails are cut in this order, one time each.
    text = text.trimmed();
    for (const QString& tail : {QStringLiteral("zł"), QStringLiteral("%")}) {
        if (text.endsWith(tail))
            text = text.left(text.size() - tail.size()).trimmed();
    }
    text.remove(u' ');
    return q7::tryStrToFloat(text, out, q7::polishFormat()) || q7::tryStrToFloat(text, out, q7::fileFormat());
}

QString Percent(double v)
{
    // Always two decimals: 12.5 gives "12,50%".
    return q7::formatFloat(QStringLiteral("#0.00"), v, q7::polishFormat()) + u'%';
}

}

// ---- Grid model ----

TChgsGridModel::TChgsGridModel(QObject* parent, std::function<void(bool)> changed)
    : QAbstractTableModel(parent), m_changed(std::move(changed))
{
}

// The model keeps bare pointers and owns neither. The lock may be null, as QMutexLocker then does
// nothing.
void TChgsGridModel::SetCharges(TChgsRec* charges, TQ7DataLock* lock)
{
    beginResetModel();
    m_charges = charges;
    m_lock = lock;
    endResetModel();
}

void TChgsGridModel::SetEditable(bool value)
{
    m_editable = value;
    // The background and the edit flag of every cell depend on m_editable, so the view has to ask
    // for them again.
    Refresh();
}

void TChgsGridModel::Refresh()
{
    // A full reset, because items may have come or gone; the view loses its current cell with it.
    beginResetModel();
    endResetModel();
}

int TChgsGridModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !m_charges)
        return 0;
    QMutexLocker<TQ7DataLock> locker(m_lock);
    return std::min<int>(m_charges->ItemCount, ChgsMaxItems);
}

int TChgsGridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TChgsGridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // In the order of the column constants, which index this table.
    static const char16_t* labels[] = {u"Opis nakładu", u"Symbol", u"Stan", u"Stawka", u"Utrud.", u"Kp", u"Kz", u"Zysk"};
    return section >= 0 && section < ColumnCount ? QString::fromUtf16(labels[section]) : QVariant();
}

QVariant TChgsGridModel::data(const QModelIndex& index, int role) const
{
    if (!m_charges || !index.isValid())
        return {};
    if (role == Qt::BackgroundRole && !m_editable)
        return QPalette().color(QPalette::Button);
    if (role == Qt::TextAlignmentRole && index.column() >= ColRate)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    QMutexLocker<TQ7DataLock> locker(m_lock);
    // The count can have shrunk since the view asked rowCount, so the row is checked again under
    // the lock that covers the read.
    if (index.row() >= m_charges->ItemCount)
        return {};
    // Items count from 1, rows from 0: row 0 is Item(1).
    const TChgsItem& item = m_charges->Item(index.row() + 1);
    // The editor starts from every decimal the estimate file keeps (4): a cell confirmed as it
    // stands changes nothing.
    const bool edit = role == Qt::EditRole;
    // A stored 12.3456 shows as "12,35%" but opens in the editor as "12,3456".
    auto percent = [&](float v) -> QVariant {
        return edit ? QVariant(q7::formatFloat(QStringLiteral("0.####"), double(v), q7::polishFormat())) : Percent(double(v));
    };
    switch (index.column()) {
    case ColName:
        return ChargeSymbolName(item.ItemSymbol);
    case ColSymbol:
        return item.ItemSymbol;
    case ColState:
        // Bit 0 of the flags is the item's state; ToggleState flips that same bit.
        return (item.ItemFlags & 1) ? QStringLiteral("+") : QStringLiteral("-");
    case ColRate:
        return edit ? q7::formatFloat(QStringLiteral("0.00##"), double(item.Rate), q7::polishFormat())
                    : q7::formatFloat(QStringLiteral("#0.00"), double(item.Rate), q7::polishFormat()) + QStringLiteral(" zł");
    case ColUt:
        return percent(item.Difficulty);
    case ColKp:
        return percent(item.IndirectCost);
    case ColKz:
        return percent(item.PurchaseCost);
    case ColZysk:
        return percent(item.Profit);
    default:
        return {};
    }
}

Qt::ItemFlags TChgsGridModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Name, symbol and state never open an editor; the state is changed through ToggleState
    // instead.
    if (m_editable && index.column() >= ColRate)
        f |= Qt::ItemIsEditable;
    return f;
}

bool TChgsGridModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!m_charges || !m_editable || role != Qt::EditRole || index.column() < ColRate)
        return false;
    double v = 0;
    // Taken in the decimals the estimate file keeps, so that a save changes nothing.
    float kept = 0;
    // The rounded value is assigned inside the test, so it is set only when the text was a number.
    // A number that is not finite after KeptRate is refused with the same message.
    if (!ParseTyped(value.toString(), v) || !std::isfinite(kept = KeptRate(v))) {
        ErrorBox(NotANumberText(value.toString().trimmed()));
        return false;
    }
    // A rate is the price of a labour row priced by it: no farther from 0 than an amount goes.
    if (index.column() == ColRate && !IsChargeRate(double(kept))) {
        ErrorBox(RateBeyondAmountText(value.toString().trimmed()));
        return false;
    }
    {
        // Taken only after the message boxes above, so the lock is never held while the user reads
        // one, and released before the signals below.
        QMutexLocker<TQ7DataLock> locker(m_lock);
        if (index.row() >= m_charges->ItemCount)
            return false;
        TChgsItem& item = m_charges->Item(index.row() + 1);
        // The fields must stand in column order from ColRate on, since the column picks one by its
        // distance: ColRate takes the first, the next column the second.
        float* fields[] = {&item.Rate, &item.Difficulty, &item.IndirectCost, &item.PurchaseCost, &item.Profit};
        *fields[index.column() - ColRate] = kept;
    }
    emit dataChanged(index, index);
    // Forced, because StoreBoxes compares only the switches and the VAT rate: a rate changed from
    // 20 to 25 would pass as no change.
    m_changed(true);
    return true;
}

void TChgsGridModel::ToggleState(int row)
{
    if (!m_charges || !m_editable)
        return;
    {
        QMutexLocker<TQ7DataLock> locker(m_lock);
        if (row < 0 || row >= m_charges->ItemCount)
            return;
        // Only bit 0 flips; the item's other flags stay.
        m_charges->Item(row + 1).ItemFlags ^= 1;
    }
    emit dataChanged(index(row, ColState), index(row, ColState));
    m_changed(true);
}

// ---- Panel ----

TFQ7CChgs::TFQ7CChgs(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FQ7CChgs"));
    setWindowTitle(QStringLiteral("Narzuty"));

    // Indexes into ChargeFlagItems(): RP/RZ, SJ, MI, MM, J. The letters keep clear of one another
    // and of the main menu's while the panel is a page of the estimate window.
    auto* gbNarzuty = new QGroupBox(QStringLiteral(" Narzuty "), this);
    auto* l1 = new QVBoxLayout(gbNarzuty);
    m_cbRD = MakeBox(QStringLiteral("cbRD"), QStringLiteral("Ro&boczodniówki"), false, ChgFlagLabourDays, 0);
    l1->addWidget(m_cbRD);
    l1->addWidget(MakeBox(QStringLiteral("cbMatI"), QStringLiteral("Materiały &inwestora"), false, ChgFlagInvestorMaterials, 2));
    l1->addWidget(MakeBox(QStringLiteral("cbMatM"), QStringLiteral("&Materiały masowe"), true, ChgFlag2MassMaterials, 3));
    l1->addWidget(MakeBox(QStringLiteral("cbJKS"), QStringLiteral("Koszty &jednorazowe S"), false, ChgFlagOneOffEquipment, 1));
    l1->addWidget(MakeBox(QStringLiteral("cbJed"), QStringLiteral("Cen&y jednostkowe"), true, ChgFlag2UnitPrices, 4));

    auto* gbHours = new QGroupBox(QStringLiteral(" Roboczogodziny "), this);
    auto* l2 = new QVBoxLayout(gbHours);
    m_cbConstR = MakeBox(QStringLiteral("cbConstR"), QStringLiteral("R-&g - stała stawka"), false, ChgFlagLabourRate, -1);
    l2->addWidget(m_cbConstR);
    l2->addWidget(MakeBox(QStringLiteral("cbSumR"), QStringLiteral("&Sumuj roboczogodziny"), true, ChgFlag2SumHours, -1));

    auto* gbCalc = new QGroupBox(QStringLiteral(" Obliczenia "), this);
    auto* l3 = new QVBoxLayout(gbCalc);
    l3->addWidget(MakeBox(QStringLiteral("cbDiffiN"), QStringLiteral("&Utrudnienia od R/S + N"), false, ChgFlagUtOnAll, -1));
    l3->addWidget(MakeBox(QStringLiteral("cbZysk0"), QStringLiteral("&Zysk bez narzutów"), false, ChgFlagProfitOnBase, -1));

    auto* gbVat = new QGroupBox(QStringLiteral(" Vat "), this);
    auto* l4 = new QGridLayout(gbVat);
    m_cbCalcVat = MakeBox(QStringLiteral("cbCalcVat"), QStringLiteral("N&aliczać podatek VAT"), false, ChgFlagVat, -1);
    l4->addWidget(m_cbCalcVat, 0, 0, 1, 2);
    m_lbVat = new QLabel(QStringLiteral("Stawka &Vat"), gbVat);
    m_edVat = new QLineEdit(gbVat);
    m_edVat->setObjectName(QStringLiteral("edVat"));
    m_lbVat->setBuddy(m_edVat);
    l4->addWidget(m_lbVat, 1, 0);
    l4->addWidget(m_edVat, 1, 1);

    auto* gbPrint = new QGroupBox(QStringLiteral(" Obliczenia "), this);
    auto* l5 = new QVBoxLayout(gbPrint);
    l5->addWidget(MakeBox(QStringLiteral("cbPrint"), QStringLiteral("Wy&druk w kosztorysie"), false, ChgFlagPrint, -1));

    m_btnSave = new QToolButton(this);
    m_btnSave->setObjectName(QStringLiteral("btnSaveDefault"));
    m_btnSave->setToolTip(QStringLiteral("Zapisz bieżące narzuty jako domyślne"));
    m_btnSave->setText(QStringLiteral("Zapisz"));
    connect(m_btnSave, &QToolButton::clicked, this, [this] { SaveAsDefault(); });

    m_model = new TChgsGridModel(this, [this](bool forced) { NotifyChange(forced); });
    m_grid = new TOxDBGrid(this);
    m_grid->setObjectName(QStringLiteral("sgChgs"));
    m_grid->setModel(m_model);
    // Overrides the row selection the grid class sets, as the cells here are edited one by one.
    m_grid->setSelectionBehavior(QAbstractItemView::SelectItems);
    // Any key may open a cell editor; this does not clash with the grid's incremental search,
    // which stays off unless switched on.
    m_grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    m_grid->verticalHeader()->hide();
    m_grid->installEventFilter(this);

    auto* boxes = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{gbNarzuty, gbHours, gbCalc, gbVat, gbPrint})
        boxes->addWidget(w);
    boxes->addWidget(m_btnSave, 0, Qt::AlignTop);
    auto* main = new QVBoxLayout(this);
    main->addLayout(boxes);
    main->addWidget(m_grid, 1);

    // The clicked signal comes from the user only, not from setChecked, so filling the boxes in
    // SetCharges runs none of these handlers.
    connect(m_cbConstR, &QCheckBox::clicked, this, [this](bool c) { ConstRClicked(c); });
    connect(m_cbCalcVat, &QCheckBox::clicked, this, [this] {
        ShowVat();
        NotifyChange(false);
    });
    // Typing sets the mark, setText does not, so VatLeft acts only on text the user changed.
    connect(m_edVat, &QLineEdit::textEdited, this, [this] { m_vatModified = true; });
    connect(m_edVat, &QLineEdit::editingFinished, this, [this] { VatLeft(); });
    // Both calls reach into the model, the grid and all the boxes, so they come after everything
    // is built.
    SetEditable(false);
    SetCharges(nullptr);
}

// The bit belongs to ChargeFlags2 when second is true, else to ChargeFlags. A negative items means
// the switch brings no charge items with it.
QCheckBox* TFQ7CChgs::MakeBox(const QString& name, const QString& caption, bool second, uint8_t bit, int items)
{
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(name);
    m_boxes.push_back(Box{box, second, bit, items});
    // Captured by value: later calls grow m_boxes, and a reference into it could dangle.
    const Box b = m_boxes.back();
    // These two have handlers of their own, connected in the constructor; a second one here would
    // handle each click twice.
    if (name != QLatin1String("cbConstR") && name != QLatin1String("cbCalcVat"))
        connect(box, &QCheckBox::clicked, this, [this, b](bool checked) { Clicked(b, checked); });
    return box;
}

void TFQ7CChgs::SetCharges(TChgsRec* charges, TQ7DataLock* lock)
{
    m_charges = charges;
    m_lock = lock;
    m_loading = true;
    // The record is copied under one short hold, so the widgets are filled from one consistent
    // state without keeping the lock.
    TChgsRec shown;
    if (charges) {
        QMutexLocker<TQ7DataLock> locker(lock);
        shown = *charges;
    }
    for (const Box& b : m_boxes) {
        const uint8_t flags = b.second ? shown.ChargeFlags2 : shown.ChargeFlags;
        b.box->setChecked(charges && (flags & b.bit) != 0);
    }
    // Labour days need the fixed labour rate.
    m_cbRD->setEnabled(m_editable && m_cbConstR->isChecked());
    m_edVat->setText(q7::formatFloat(QStringLiteral(",0.##"), double(shown.VatRate), q7::polishFormat()) + u'%');
    // Text typed into the field but not yet left is dropped along with the old set.
    m_vatModified = false;
    ShowVat();
    m_loading = false;
    // Depends on a set being there, not on m_editable: a read-only set can still be saved as the
    // default.
    m_btnSave->setEnabled(charges != nullptr);
    m_model->SetCharges(charges, lock);
}

void TFQ7CChgs::SetEditable(bool value)
{
    m_editable = value;
    for (const Box& b : m_boxes)
        b.box->setEnabled(value);
    // After the loop, which has just enabled this box whatever the fixed rate says.
    m_cbRD->setEnabled(value && m_cbConstR->isChecked());
    m_edVat->setEnabled(value);
    m_grid->setEnabled(value);
    m_model->SetEditable(value);
}

void TFQ7CChgs::ShowVat()
{
    m_edVat->setVisible(m_cbCalcVat->isChecked());
    m_lbVat->setVisible(m_cbCalcVat->isChecked());
}

void TFQ7CChgs::Clicked(const Box& b, bool checked)
{
    // The box already has its new state when this runs, so StoreBoxes reads the state the user has
    // just chosen.
    if (!m_charges)
        return;
    bool itemsChanged = false;
    if (b.items >= 0) {
        const TChgsFlagItems& f = ChargeFlagItems()[size_t(b.items)];
        bool full = false;
        {
            // One hold covers counting, adding or deleting, and storing, so no other thread sees
            // items without their switch. StoreBoxes locks again inside it, which needs a lock the
            // same thread may take twice.
            QMutexLocker<TQ7DataLock> locker(m_lock);
            int missing = 0, present = 0, index = 0;
            for (const char* s : f.symbols) {
                // A null entry is an unused place in the symbol table.
                if (!s)
                    continue;
                if (FindCharge(*m_charges, QString::fromLatin1(s), index))
                    ++present;
                else
                    ++missing;
            }
            // Nothing is added when not every item fits.
            full = checked && m_charges->ItemCount + missing > ChgsMaxItems;
            if (!full) {
                for (const char* s : f.symbols) {
                    if (!s)
                        continue;
                    if (checked)
                        AddCharge(*m_charges, QString::fromLatin1(s), f.inValue);
                    else if (FindCharge(*m_charges, QString::fromLatin1(s), index))
                        DeleteCharge(*m_charges, QString::fromLatin1(s));
                }
                itemsChanged = checked ? missing > 0 : present > 0;
                // The items and the switch change under one hold of the lock.
                itemsChanged = StoreBoxes() || itemsChanged;
            }
        }
        if (full) {
            // The flags were not stored on this path, so putting the box back is enough to match
            // the record again. The message waits until the lock is released.
            b.box->setChecked(false);
            ErrorBox(QStringLiteral("Przepełnienie tablicy narzutów"));
            return;
        }
        m_model->Refresh();
    }
    // For a switch with items the flags are already stored, so NotifyChange finds no difference
    // and relies on itemsChanged. For the others it does the storing itself.
    NotifyChange(itemsChanged);
}

void TFQ7CChgs::ConstRClicked(bool checked)
{
    if (checked) {
        m_cbRD->setEnabled(m_editable);
    } else {
        // setChecked raises no click, so Clicked is called by hand to take the labour-day items
        // out as well.
        if (m_cbRD->isChecked()) {
            m_cbRD->setChecked(false);
            for (const Box& b : m_boxes) {
                if (b.box == m_cbRD)
                    Clicked(b, false);
            }
        }
        m_cbRD->setEnabled(false);
    }
    // After the branch above this normally finds everything stored and stays silent, so the host
    // hears of the change once.
    NotifyChange(false);
}

bool TFQ7CChgs::StoreBoxes()
{
    if (!m_charges)
        return false;
    // Both bytes are built anew from the boxes, so a bit that no box stands for is stored as 0.
    uint8_t f1 = 0, f2 = 0;
    for (const Box& b : m_boxes) {
        if (b.box->isChecked())
            (b.second ? f2 : f1) |= b.bit;
    }
    QMutexLocker<TQ7DataLock> locker(m_lock);
    // The rate only as typed: the shown text is rounded and must not change the set.
    const float vat = m_vatTyped ? *m_vatTyped : m_charges->VatRate;
    // A typed rate is used for one store only; later calls keep the record's own rate.
    m_vatTyped.reset();
    const bool changed = f1 != m_charges->ChargeFlags || f2 != m_charges->ChargeFlags2 || vat != m_charges->VatRate;
    m_charges->ChargeFlags = f1;
    m_charges->ChargeFlags2 = f2;
    m_charges->VatRate = vat;
    return changed;
}

void TFQ7CChgs::NotifyChange(bool forced)
{
    // Nothing is stored while SetCharges fills the widgets, or a half-filled panel would overwrite
    // the record.
    if (m_loading || !m_charges)
        return;
    const bool changed = StoreBoxes();
    if ((forced || changed) && OnChargesChanged)
        OnChargesChanged(m_charges);
}

void TFQ7CChgs::VatLeft()
{
    if (!m_vatModified)
        return;
    // Cleared before any message box: the box takes the focus, which can finish the editing a
    // second time, and that call must find nothing to do.
    m_vatModified = false;
    double typed = 0;
    float kept = 0;
    // A text that parses but is not finite after KeptVatRate counts as no number; a finite one out
    // of range gets the other message.
    const bool number = ParseTyped(m_edVat->text(), typed) && std::isfinite(kept = KeptVatRate(typed));
    // A rate whose VAT the totals hold, as the estimate file's reader takes it.
    if (!number || !IsVatRate(double(kept))) {
        ErrorBox(number ? VatRateBeyondText(m_edVat->text().trimmed()) : NotANumberText(m_edVat->text().trimmed()));
        float vat = 0;
        if (m_charges) {
            QMutexLocker<TQ7DataLock> locker(m_lock);
            vat = m_charges->VatRate;
        }
        // The field goes back to the stored rate, or to 0 without a set, and nothing is reported.
        m_edVat->setText(q7::formatFloat(QStringLiteral(",0.##"), double(vat), q7::polishFormat()) + u'%');
        return;
    }
    m_vatTyped = kept;
    NotifyChange(false);
}

bool TFQ7CChgs::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = m_grid->currentIndex();
        // The filter sees Space before the grid does; returning true keeps the key from the grid's
        // own handling. With a cell editor open, or in another column, the key goes on as usual.
        if (key->key() == Qt::Key_Space && current.isValid() && current.column() == TChgsGridModel::ColState &&
            !m_grid->Editing()) {
            m_model->ToggleState(current.row());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFQ7CChgs::SaveAsDefault()
{
    if (!m_charges)
        return;
    if (ShowMessageBox(QStringLiteral("Czy zapisać bieżące narzuty jako domyślne?"), ox::Confirmation, ox::YesNoCancel,
                       q7::BtnYes, 0, false) != q7::BtnYes)
        return;
    // The copy is taken after the question, so it holds the values of the moment the user agreed,
    // and the saving runs without the lock.
    TChgsRec copy;
    {
        QMutexLocker<TQ7DataLock> locker(m_lock);
        copy = *m_charges;
    }
    try {
        SaveDefaultCharges(copy);
    } catch (const q7::Exception& e) {
        // A failed save is only reported; the panel and its set stay as they are.
        ErrorBox(e.message());
    }
}
