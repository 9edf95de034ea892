/*
 * Lists the registers named in the GLB table, docks the view of the chosen one, and changes its
 * rows through modal dialogs or from a text file. The combo gives a GLB_ID, OpenRegister reads its
 * symbol, and MakeGlbView turns the symbol into a view with its own columns, orderings and dialog
 * factory. A record dialog writes through glbrec and leaves the row's id in RecordId, which the
 * view then uses to reload. The windows hold one TFGlbData by reference and work on its common
 * query and transaction, so it must outlive them.
 */
#include "GlbMain.h"

#include "GlbCpv.h"

#include <GlbData.h>
#include <GlbRecords.h>
#include <OxBoxes.h>
#include <q7/codec.h>
#include <q7/modal.h>
#include <q7/prompts.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDoubleValidator>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QToolButton>

namespace {

QString Num2(double v) { return QString::number(v, 'f', 2); }

// A number typed with a point or a comma; 0 for an empty edit.
double NumberOf(QLineEdit* e, const char* what)
{
    QString t = e->text().trimmed();
    if (t.isEmpty())
        return 0;
    t.replace(u',', u'.');
    bool ok = false;
    const double v = t.toDouble(&ok);
    // The edits' validator lets through texts that are not yet numbers, such as a lone "-", so the
    // conversion is checked here. The exception names the field and travels through Save to the
    // error box in SaveRecord.
    if (!ok)
        throw q7::Exception(QStringLiteral("Niepoprawna liczba w polu \"%1\"").arg(QString::fromUtf8(what)));
    return v;
}

// Makes a right-aligned edit that takes an optional minus, up to 12 digits, and up to 4 more after
// a point or a comma. Every part of the pattern is optional, so an empty edit is valid too and
// NumberOf counts it as 0. The edit owns its validator.
QLineEdit* NumberEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setAlignment(Qt::AlignRight);
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,12}([.,][0-9]{0,4})?")), e));
    return e;
}

// The limit counts characters and stops longer typing in the edit itself, so Save need not check
// lengths.
QLineEdit* TextEdit(QWidget* parent, const char* name, int max)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setMaxLength(max);
    return e;
}

// The buddy makes the "&" letter of the caption move the focus to the field, so each letter should
// occur once in a dialog. The label starts without a parent and gets one when the form is part of
// a dialog's layout.
void AddRow(QFormLayout* form, const char* caption, QWidget* w)
{
    auto* l = new QLabel(QString::fromUtf8(caption));
    l->setBuddy(w);
    form->addRow(l, w);
}

// Call this last in a dialog's constructor: the fixed size is taken from the size hint, which
// counts only what is already in the layout. A row added later would have to fit into the old
// size.
void Finish(QDialog& d, QLayout* body)
{
    auto* layout = new QVBoxLayout(&d);
    layout->addLayout(body);
    layout->addLayout(q7::okCancelRow(d));
    d.setFixedSize(d.sizeHint());
}

// The titles go through fromUtf8 because they hold Polish letters; the field names are plain
// ASCII. A column without a text function leaves c.Text empty, so code that calls it has to test
// it first.
TQ7CRegColumn Col(const char* field, const char* title, int width = 0, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter,
                  std::function<QString(const TQ7CRegRecord&)> text = {})
{
    TQ7CRegColumn c;
    c.Field = QLatin1String(field);
    c.Title = QString::fromUtf8(title);
    c.Width = width;
    c.Align = align;
    c.Text = std::move(text);
    return c;
}

// Builds a column's text function with two decimals: 1.5 gives "1.50", followed by the suffix if
// there is one. A NULL gives an empty cell, which keeps it apart from a stored zero, shown as
// "0.00". The lambda holds its own copies of both strings, as it is called long after this
// function has returned.
std::function<QString(const TQ7CRegRecord&)> Fixed2(const char* field, const char* suffix = "")
{
    const QString f = QLatin1String(field);
    const QString s = QString::fromUtf8(suffix);
    return [f, s](const TQ7CRegRecord& r) {
        return r.Value(f).IsNull() ? QString() : Num2(r.Value(f).AsFloat()) + s;
    };
}

} // namespace

// ---- Host window -------------------------------------------------------------------------

QMdiSubWindow* ShowGlbMain(QMdiArea* area, TFGlbData& glb)
{
    // Asked before ShowSingleMdi, because afterwards the window exists in either case. A window
    // that was already there keeps the size and place the user gave it.
    const bool made = FindMdi(area, QStringLiteral("GlbMain")) == nullptr;
    QMdiSubWindow* sub = ShowSingleMdi(area, QStringLiteral("GlbMain"), [&glb] { return new TFGlbMain(glb); });
    // One that came in maximised after a maximised window stays so.
    if (made && !sub->isMaximized()) {
        // A new window at its working size, wholly inside the frame.
        const QSize room = area->viewport()->size();
        // The size is cut to the room first: in a viewport of 700 by 600 the window gets 700 by
        // 480. Then the place is checked: at x = 200 in a viewport 1000 wide, a width of 820 ends
        // at 1019, so the window moves to the corner, where the cut size is sure to fit.
        sub->resize(QSize(820, 480).boundedTo(room));
        if (sub->geometry().right() >= room.width() || sub->geometry().bottom() >= room.height())
            sub->move(0, 0);
    }
    return sub;
}

// Builds the window and fills the combo from GLB, keeping each GLB_ID as the item's data. A
// database error leaves the constructor as an exception, so the caller gets no half-filled window.
TFGlbMain::TFGlbMain(TFGlbData& glb, QWidget* parent) : QDialog(parent), m_glb(glb)
{
    setWindowTitle(QStringLiteral("Rejestry globalne"));
    setWindowFlag(Qt::WindowMinimizeButtonHint);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(820, 480);
    cbRegister = new QComboBox(this);
    cbRegister->setObjectName(QStringLiteral("cbRegister"));
    PanelDock = new QWidget(this);
    PanelDock->setObjectName(QStringLiteral("PanelDock"));
    auto* dock = new QVBoxLayout(PanelDock);
    dock->setContentsMargins(0, 0, 0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(cbRegister);
    layout->addWidget(PanelDock, 1);

    // The prompt carries id 0, which Chosen ignores, so picking it opens nothing.
    cbRegister->addItem(QStringLiteral("<Wybór rejestru>"), 0);
    {
        TQ7CHourglass wait;
        // Retaining: a chooser's list on the same transaction keeps its rows.
        m_glb.RefreshTransaction();
        TFbQuery& q = m_glb.GlobalQuery;
        q.SetSQL(QStringLiteral("select * from GLB order by GLB_ID"));
        try {
            for (q.Open(); !q.Eof(); q.Next())
                cbRegister->addItem(q.FieldByName(QStringLiteral("GLB_NAME")).AsString().trimmed(),
                                    q.FieldByName(QStringLiteral("GLB_ID")).AsInteger());
        } catch (...) {
            // GlobalQuery is shared, so it is closed on the failing path as well, before the
            // exception goes on to the caller.
            q.Close();
            throw;
        }
        q.Close();
    }
    cbRegister->setCurrentIndex(0);
    // The signal activated comes only from a choice by the user, not from setCurrentIndex, so
    // nothing is opened while the window is being built. It also comes when the same item is
    // picked again, which opens the register anew.
    connect(cbRegister, qOverload<int>(&QComboBox::activated), this, [this](int index) { Chosen(index); });
}

TFGlbMain::~TFGlbMain() = default;

// The user's way into OpenRegister: the exceptions that OpenRegister lets through end here in an
// error box, as they must not leave a Qt slot. Other callers of OpenRegister have to catch them on
// their own.
void TFGlbMain::Chosen(int index)
{
    const int id = cbRegister->itemData(index).toInt();
    if (id <= 0)
        return;
    try {
        OpenRegister(id);
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    }
}

// Reads the symbol of the register, builds its view, and only then swaps the docked view. A
// missing GLB row, an unknown symbol or a failed opening therefore throws while the previous view
// is still docked and visible.
void TFGlbMain::OpenRegister(int glbId)
{
    QString symbol;
    {
        TQ7CHourglass wait;
        TFbQuery& q = m_glb.GlobalQuery;
        // The query may still be open from another use, so it is closed before it gets new SQL.
        q.Close();
        m_glb.RefreshTransaction();
        q.SetSQL(QStringLiteral("select GLB_ID, GLB_SYMBOL from GLB where GLB_ID = ?"));
        q.SetParam(0, TFbParam::Integer(glbId));
        try {
            q.Open();
            // No row means that the register has gone from GLB since the combo was filled. The
            // throw sits inside the try so that the query is closed on this path too.
            if (q.Eof())
                throw q7::Exception(QStringLiteral("Nie odnaleziono danych rejestru"));
            symbol = q.FieldByName(QStringLiteral("GLB_SYMBOL")).AsString().trimmed().toUpper();
        } catch (...) {
            q.Close();
            throw;
        }
        q.Close();
    }
    QWidget* view = MakeGlbView(m_glb, symbol, glbId, this);
    // m_current is a QPointer, so it is null before the first choice and also after a view was
    // destroyed elsewhere.
    if (m_current) {
        m_current->hide();
        PanelDock->layout()->removeWidget(m_current);
    }
    // The plain Widget flag makes the view a part of this window instead of a window of its own.
    // Changing the flags hides a widget, so show has to come after this line.
    view->setWindowFlags(Qt::Widget);
    PanelDock->layout()->addWidget(view);
    m_current = view;
    view->show();
    view->setFocus();
    // The keyboard focus goes on to the grid, so that the arrow keys move through the records at
    // once. A view of another class would keep the focus itself.
    if (auto* reg = dynamic_cast<TQ7CRegWindow*>(view))
        reg->Grid()->setFocus();
}

// Chooses the view by the trimmed, upper-case symbol. The code registers have a window class of
// their own; the other symbols only fill a spec and a dialog factory for the common
// TFGlbTableView. To add a table register, add a branch here, a record dialog and its glbrec
// functions. The factories keep a reference to glb and make a new dialog at each call.
QWidget* MakeGlbView(TFGlbData& glb, const QString& symbolText, int glbId, QWidget* parent)
{
    const QString symbol = symbolText.trimmed().toUpper();
    if (symbol == QLatin1String("CPV") || symbol == QLatin1String("CPVE")) {
        auto* v = new TFGlbCpv(glb, parent);
        v->InitRegister(glbId);
        return v;
    }
    TGlbViewSpec spec;
    std::function<TFGlbRecordDialog*(QWidget*)> dialog;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    if (symbol == QLatin1String("ZUS")) {
        // The symbol doubles as the table name, and the view derives the key field from it: ZUS
        // gives ZUS_ID. Loader is not set here, so it stays Generic. The newest year and month
        // come first.
        spec.Table = symbol;
        spec.OrderBy = {QStringLiteral("ZUS_YEAR desc, ZUS_MONTH desc")};
        spec.SearchField = QStringLiteral("ZUS_SYMBOL");
        spec.Columns = {Col("ZUS_YEAR", "Rok", 50), Col("ZUS_MONTH", "M-c", 40),
                        Col("ZUS_EME", "Emeryt.", 60, right, Fixed2("ZUS_EME")), Col("ZUS_REN", "Rent.", 60, right, Fixed2("ZUS_REN")),
                        Col("ZUS_CHO", "Chor.", 60, right, Fixed2("ZUS_CHO")), Col("ZUS_WYP", "Wypadk.", 60, right, Fixed2("ZUS_WYP")),
                        Col("ZUS_ZDR", "Zdr.", 60, right, Fixed2("ZUS_ZDR")), Col("ZUS_ZDRX", "Zdr. X", 60, right, Fixed2("ZUS_ZDRX")),
                        Col("ZUS_BASES", "Podst. społ.", 90, right, Fixed2("ZUS_BASES")),
                        Col("ZUS_BASEZ", "Podst. zdr.", 90, right, Fixed2("ZUS_BASEZ"))};
        dialog = [&glb](QWidget* p) { return new TFGlbZusAdd(glb, p); };
    } else if (symbol == QLatin1String("KST")) {
        spec.Table = symbol;
        spec.OrderBy = {QStringLiteral("KST_SYMBOL")};
        spec.SearchField = QStringLiteral("KST_SYMBOL");
        spec.Columns = {Col("KST_SYMBOL", "Symbol", 60), Col("KST_NAME", "Opis", 420),
                        Col("KST_RATE", "Stawka", 60, right, [](const TQ7CRegRecord& r) {
                            // One decimal and a percent sign: 2.5 is shown as "2.5%", and a NULL
                            // rate as an empty cell.
                            const TFbValue& v = r.Value(QStringLiteral("KST_RATE"));
                            return v.IsNull() ? QString() : QString::number(v.AsFloat(), 'f', 1) + QLatin1Char('%');
                        })};
        dialog = [&glb](QWidget* p) { return new TFGlbKstAdd(glb, p); };
    } else if (symbol == QLatin1String("US")) {
        spec.Table = symbol;
        // Orders and OrderBy are matched by position: the caption at index 1 sorts by the clause
        // at index 1. Change both lists together, or the combo will sort by something other than
        // it says.
        spec.Orders = {QStringLiteral("Miejscowość, adres"), QStringLiteral("Województwo, miejscowość, adres"),
                       QStringLiteral("Adres, miejscowość")};
        spec.OrderBy = {QStringLiteral("US_CITY, US_ADRES"), QStringLiteral("US_WOJEWODZTWO, US_CITY, US_ADRES"),
                        QStringLiteral("US_ADRES, US_CITY")};
        spec.SearchField = QStringLiteral("US_CITY");
        spec.Columns = {Col("US_KOD", "Kod", 60), Col("US_CITY", "Miejscowość", 120), Col("US_NAME", "Nazwa urzędu skarbowego", 220),
                        Col("US_ADRES", "Adres urzędu skarbowego", 180), Col("US_PHONE", "Telefon", 100),
                        Col("US_CIT", "Konto CIT", 180), Col("US_PIT", "Konto PIT", 180), Col("US_VAT", "Konto VAT", 180),
                        Col("US_BANK", "Bank", 150), Col("US_ADD_NAME", "Oddział (nazwa)", 150),
                        Col("US_ADD_CITY", "Oddział (miejscowość)", 150), Col("US_WOJEWODZTWO", "Województwo", 130)};
        spec.Loader = TGlbLoadKind::TaxOffices;
        dialog = [&glb](QWidget* p) { return new TFGlbUsAdd(glb, p); };
    } else if (symbol == QLatin1String("KR")) {
        spec.Table = symbol;
        spec.Orders = {QStringLiteral("Symbol"), QStringLiteral("Nazwa kraju")};
        spec.OrderBy = {QStringLiteral("KR_SYMBOL"), QStringLiteral("KR_NAME")};
        spec.SearchField = QStringLiteral("KR_NAME");
        spec.Columns = {Col("KR_SYMBOL", "Symbol", 60, Qt::AlignCenter), Col("KR_NAME", "Nazwa kraju", 260),
                        Col("KR_UE", "UE", 40, Qt::AlignCenter)};
        spec.Loader = TGlbLoadKind::Countries;
        dialog = [&glb](QWidget* p) { return new TFGlbKrajAdd(glb, p); };
    } else {
        // Thrown before any widget is made, so an unknown symbol leaves nothing behind.
        throw q7::Exception(QStringLiteral("Rejestr o symbolu <%1> bez obsługi").arg(symbol));
    }
    auto* v = new TFGlbTableView(glb, spec, dialog, parent);
    v->setObjectName(QStringLiteral("TFGlb") + symbol);
    // The records are read here and not in the constructor, so a view that was only constructed
    // has no list yet.
    v->InitRegister(glbId);
    return v;
}

// ---- Table views --------------------------------------------------------------------------

TFGlbTableView::TFGlbTableView(TFGlbData& glb, TGlbViewSpec spec, std::function<TFGlbRecordDialog*(QWidget*)> makeDialog,
                               QWidget* parent)
    : TQ7CRegWindow(glb.GlobalDatabase, glb.GlobalTransaction, parent), m_glb(glb), m_spec(std::move(spec)),
      m_makeDialog(std::move(makeDialog))
{
    TQ7CRegModel* m = Model();
    // Table and key names cannot be SQL parameters, so they are put into the text: for KST the row
    // is read by "select * from KST where KST_ID = ?". They come from the fixed symbols in
    // MakeGlbView; do not build a spec from typed text. The id itself is passed as a parameter.
    const QString key = m_spec.Table + QStringLiteral("_ID");
    m->SetKeyField(key);
    m->SetRowSQL(QStringLiteral("select * from %1 where %2 = ?").arg(m_spec.Table, key));
    m->SetDeleteSQL(QStringLiteral("delete from %1 where %2 = ?").arg(m_spec.Table, key));
    for (const TQ7CRegColumn& c : m_spec.Columns)
        m->AddColumn(c);
    // Comes after the loop, so that it finds the model's columns complete.
    ApplyColumns();
    SetSearchField(m_spec.SearchField);

    auto* load = new QToolButton(this);
    load->setObjectName(QStringLiteral("sbLoad"));
    load->setText(QStringLiteral("Wczytaj"));
    load->setToolTip(QStringLiteral("Wczytywanie danych do rejestrów"));
    Navigator()->addSeparator();
    Navigator()->addWidget(load);
    connect(load, &QToolButton::clicked, this, [this] { RunWindowAction([this] { Load(); }); });
    // Views without order captions get no combo; cbOrder stays null and Reload then takes the
    // first ordering.
    if (!m_spec.Orders.isEmpty()) {
        cbOrder = new QComboBox(this);
        cbOrder->setObjectName(QStringLiteral("cbOrder"));
        cbOrder->addItems(m_spec.Orders);
        Navigator()->addWidget(cbOrder);
        // A new order reads the list again with the key of the current record, so the user's place
        // is handed on to the new list.
        connect(cbOrder, qOverload<int>(&QComboBox::activated), this, [this] { RunWindowAction([this] { Reload(CurrentKey()); }); });
    }
    // Only the tax offices have the line with accounts and contacts under the grid. In other views
    // m_details stays null, which CurrentRowChanged tests.
    if (m_spec.Table == QLatin1String("US")) {
        m_details = new QLabel(this);
        m_details->setObjectName(QStringLiteral("labDetails"));
        m_details->setTextInteractionFlags(Qt::TextSelectableByMouse);
        MainLayout()->addWidget(m_details);
    }
    KeepWith(glb.Keeper);
}

// Opens the register from its start, and again after each run of the loader. The procedure's
// output is not read here, but an exception from it ends the call before the list is read.
void TFGlbTableView::InitRegister(int glbId)
{
    TQ7CHourglass wait;
    m_glb.RefreshTransaction();
    TFbStoredProc& p = m_glb.Proc(QStringLiteral("GET_GDBDATA_BYID"));
    p.ClearParams();
    p.SetParam(QStringLiteral("GLB_ID"), TFbParam::Integer(glbId));
    p.ExecProc();
    Reload(0);
    // Set last, so the id changes only after a successful opening. Load uses it to open the same
    // register again.
    m_registerId = glbId;
}

// Builds the list's SQL from the chosen order and reads it, passing on the id of the record to
// stand on; InitRegister passes 0, as it has none. For US with index 1 the text ends in "order by
// US_WOJEWODZTWO, US_CITY, US_ADRES". The spec needs at least one OrderBy entry and one for each
// caption, because value() gives an empty string past the end and the SQL would break off after
// "order by".
void TFGlbTableView::Reload(int64_t recordId)
{
    TQ7CHourglass wait;
    const int order = cbOrder ? cbOrder->currentIndex() : 0;
    Model()->SetSQL(QStringLiteral("select * from %1 order by %2").arg(m_spec.Table, m_spec.OrderBy.value(order)));
    RefreshRecords(recordId);
}

void TFGlbTableView::CurrentRowChanged(int row)
{
    // The base class is told first, and in every view, even those without the details line.
    TQ7CRegWindow::CurrentRowChanged(row);
    if (!m_details)
        return;
    // A negative row means that no record is current, as in an empty list; the old office's data
    // must not stay on show.
    if (row < 0) {
        m_details->clear();
        return;
    }
    const TQ7CRegRecord r = Model()->Record(row);
    // All six values go into one arg call. With chained calls a "%2" inside a stored text would be
    // taken for a placeholder.
    m_details->setText(QStringLiteral("CIT: %1   PIT: %2   VAT: %3\nBank: %4   Tel.: %5   Woj.: %6")
                           .arg(r.Text(QStringLiteral("US_CIT")), r.Text(QStringLiteral("US_PIT")), r.Text(QStringLiteral("US_VAT")),
                                r.Text(QStringLiteral("US_BANK")), r.Text(QStringLiteral("US_PHONE")),
                                r.Text(QStringLiteral("US_WOJEWODZTWO"))));
}

// A new dialog has RecordId 0, which makes Save insert. After OK, RecordId holds the id that Save
// returned, and the reload uses it to find the new row. The unique_ptr frees the dialog now; as a
// mere child it would live as long as the view.
void TFGlbTableView::InsertRecord()
{
    std::unique_ptr<TFGlbRecordDialog> d(m_makeDialog(this));
    if (q7::runModal(*d) == QDialog::Accepted)
        Reload(d->RecordId);
}

// Works like InsertRecord, but fills the dialog from the database first, not from the grid, so the
// user edits the row as it is stored now. If it cannot be read, the error is shown and the dialog
// never opens.
void TFGlbTableView::EditRecord()
{
    const int64_t id = CurrentKey();
    if (id <= 0)
        return;
    std::unique_ptr<TFGlbRecordDialog> d(m_makeDialog(this));
    try {
        d->LoadRecord(int(id));
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
        return;
    }
    if (q7::runModal(*d) == QDialog::Accepted)
        Reload(id);
}

// Deletes the current row after a question; any answer but Yes leaves all as it was. The deletion
// becomes lasting only with the commit.
void TFGlbTableView::DeleteRecord()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    if (ShowMessageBox(QStringLiteral("Usunąć wskazany zapis?"), ox::Confirmation, ox::YesNo, q7::BtnYes, 0, false) != q7::BtnYes)
        return;
    try {
        m_glb.RefreshTransaction();
        Model()->DeleteRow(row);
        // A retaining commit makes the deletion lasting and keeps the transaction's context, so
        // lists opened on the same transaction stay usable.
        m_glb.GlobalTransaction.CommitRetaining();
    } catch (const q7::Exception& e) {
        ErrorBox(QStringLiteral("Niepowodzenie usuwania zapisu z bazy.\r\n") + e.message());
        // The user has already seen the real error, so a failure of the rollback itself is
        // dropped. The reload then brings the grid back in line with what the database holds.
        try {
            m_glb.GlobalTransaction.RollbackRetaining();
        } catch (const q7::Exception&) {
        }
        Reload(CurrentKey());
    }
}

// The register is read again however the loader was closed, because its Cancel button is also the
// way out after a successful reading.
void TFGlbTableView::Load()
{
    TFGlobalLoad loader(m_glb, m_spec.Loader, m_spec.Table, this);
    q7::runModal(loader);
    InitRegister(m_registerId);
}

// ---- Record dialogs ------------------------------------------------------------------------

bool TFGlbRecordDialog::SaveRecord()
{
    // RecordId changes only when Save returns. After a failed insert it is still 0, so the next OK
    // tries to insert again. Messages about missing or wrong input, thrown by Save, arrive in the
    // general handler below and get its heading too.
    try {
        RecordId = Save();
        return true;
    } catch (const EFbTextsChanged& e) {
        // Nothing was stored: the text is to be changed where it was typed.
        ErrorBox(e.message());
        // Looks for the first edit whose text does not fit code page 1250 and puts the cursor
        // there. The search goes down into nested widgets, so it also reaches the edit inside an
        // editable combo.
        for (QLineEdit* edit : findChildren<QLineEdit*>())
            if (!q7::isCp1250Text(edit->text())) {
                edit->setFocus();
                break;
            }
        return false;
    } catch (const q7::Exception& e) {
        ErrorBox(QStringLiteral("Niepowodzenie operacji na bazie.\r\n") + e.message());
        return false;
    }
}

// The OK path of every record dialog: the base accept, which closes with Accepted, runs only after
// a successful write. On failure the dialog stays open with what was typed.
void TFGlbRecordDialog::accept()
{
    if (SaveRecord())
        QDialog::accept();
}

// The fields are created in the order in which they are shown, and Qt's Tab key follows the order
// of creation. Keep the two alike when adding a field.
TFGlbZusAdd::TFGlbZusAdd(TFGlbData& glb, QWidget* parent) : TFGlbRecordDialog(glb, parent)
{
    setObjectName(QStringLiteral("GlbZusAdd"));
    setWindowTitle(QStringLiteral("Składki ZUS"));
    edYear = TextEdit(this, "edYear", 4);
    // The mask admits digits only but does not demand all four, so Save checks the length.
    edYear->setInputMask(QStringLiteral("9999"));
    edYear->setText(QString::number(QDate::currentDate().year()));
    cbMonth = new QComboBox(this);
    cbMonth->setObjectName(QStringLiteral("cbMonth"));
    cbMonth->addItems({QStringLiteral("Styczeń"), QStringLiteral("Luty"), QStringLiteral("Marzec"), QStringLiteral("Kwiecień"),
                       QStringLiteral("Maj"), QStringLiteral("Czerwiec"), QStringLiteral("Lipiec"), QStringLiteral("Sierpień"),
                       QStringLiteral("Wrzesień"), QStringLiteral("Październik"), QStringLiteral("Listopad"), QStringLiteral("Grudzień")});
    // Combo indexes start at 0 and months at 1: March, month 3, is index 2. LoadRecord and Save
    // make the same shift.
    cbMonth->setCurrentIndex(QDate::currentDate().month() - 1);
    edBaseZ = NumberEdit(this, "edBaseZ");
    edZdr = NumberEdit(this, "edZdr");
    edZdrX = NumberEdit(this, "edZdrX");
    edBaseS = NumberEdit(this, "edBaseS");
    edEme = NumberEdit(this, "edEme");
    edRen = NumberEdit(this, "edRen");
    edCho = NumberEdit(this, "edCho");
    edWyp = NumberEdit(this, "edWyp");
    auto* top = new QFormLayout;
    AddRow(top, "&Rok", edYear);
    AddRow(top, "&Miesiąc", cbMonth);
    auto* health = new QGroupBox(QStringLiteral(" Ubezpiecznie zdrowotne "), this);
    auto* hf = new QFormLayout(health);
    AddRow(hf, "&Podstawa [zł]", edBaseZ);
    AddRow(hf, "&Główna [%]", edZdr);
    AddRow(hf, "P&odwyższona [%]", edZdrX);
    auto* social = new QGroupBox(QStringLiteral(" Ubezpiecznie społeczne "), this);
    auto* sf = new QFormLayout(social);
    AddRow(sf, "Po&dstawa [zł]", edBaseS);
    AddRow(sf, "Ubezpieczenie &emerytalne [%]", edEme);
    AddRow(sf, "Ubezpiecznie re&ntowe [%]", edRen);
    AddRow(sf, "Ubezpieczenie &chorobowe [%]", edCho);
    AddRow(sf, "Ubezpieczenie &wypadkowe [%]", edWyp);
    auto* body = new QVBoxLayout;
    body->addLayout(top);
    body->addWidget(health);
    body->addWidget(social);
    Finish(*this, body);
}

// The record is read before any field is touched, and RecordId is set last, so a failed read
// leaves the dialog as it was, still set to insert.
void TFGlbZusAdd::LoadRecord(int id)
{
    const TGlbZusRecord r = glbrec::LoadZus(m_glb, id);
    edYear->setText(r.Year);
    // A stored month outside 1 to 12 is drawn to the nearest end: 0 shows January and 13 shows
    // December.
    cbMonth->setCurrentIndex(qBound(0, r.Month - 1, 11));
    edBaseS->setText(Num2(r.BaseS.toDouble()));
    edBaseZ->setText(Num2(r.BaseZ.toDouble()));
    edEme->setText(Num2(r.Eme));
    edRen->setText(Num2(r.Ren));
    edCho->setText(Num2(r.Cho));
    edWyp->setText(Num2(r.Wyp));
    edZdr->setText(Num2(r.Zdr));
    edZdrX->setText(Num2(r.ZdrX));
    RecordId = id;
}

// Checks the year, gathers the fields and writes them, inserting when RecordId is 0. An empty
// number edit is passed on as 0. The first bad number throws before anything is written.
int TFGlbZusAdd::Save()
{
    if (edYear->text().trimmed().size() != 4)
        throw q7::Exception(QStringLiteral("Podaj rok (cztery cyfry)"));
    TGlbZusRecord r;
    r.Year = edYear->text().trimmed();
    r.Month = cbMonth->currentIndex() + 1;
    r.BaseS = q7::Currency::fromDouble(NumberOf(edBaseS, "Podstawa"));
    r.BaseZ = q7::Currency::fromDouble(NumberOf(edBaseZ, "Podstawa"));
    r.Eme = NumberOf(edEme, "Ubezpieczenie emerytalne");
    r.Ren = NumberOf(edRen, "Ubezpiecznie rentowe");
    r.Cho = NumberOf(edCho, "Ubezpieczenie chorobowe");
    r.Wyp = NumberOf(edWyp, "Ubezpieczenie wypadkowe");
    r.Zdr = NumberOf(edZdr, "Główna");
    r.ZdrX = NumberOf(edZdrX, "Podwyższona");
    return glbrec::SaveZus(m_glb, RecordId, r);
}

TFGlbKstAdd::TFGlbKstAdd(TFGlbData& glb, QWidget* parent) : TFGlbRecordDialog(glb, parent)
{
    setObjectName(QStringLiteral("GlbKstAdd"));
    setWindowTitle(QStringLiteral("Klasyfikacja środków trwałych"));
    edSymbol = TextEdit(this, "edSymbol", 5);
    edName = TextEdit(this, "edName", 200);
    edName->setMinimumWidth(360);
    edRate = NumberEdit(this, "edRate");
    auto* form = new QFormLayout;
    AddRow(form, "&Symbol", edSymbol);
    AddRow(form, "&Opis", edName);
    AddRow(form, "S&tawka [%]", edRate);
    Finish(*this, form);
}

void TFGlbKstAdd::LoadRecord(int id)
{
    const TGlbKstRecord r = glbrec::LoadKst(m_glb, id);
    edSymbol->setText(r.Symbol);
    edName->setText(r.Name);
    edRate->setText(Num2(r.Rate));
    RecordId = id;
}

int TFGlbKstAdd::Save()
{
    if (edSymbol->text().trimmed().isEmpty())
        throw q7::Exception(QStringLiteral("Podaj symbol"));
    // The braces fill the record by position: symbol, name, rate. The check above trims only a
    // copy; the texts are handed over as typed.
    return glbrec::SaveKst(m_glb, RecordId, {edSymbol->text(), edName->text(), NumberOf(edRate, "Stawka")});
}

TFGlbUsAdd::TFGlbUsAdd(TFGlbData& glb, QWidget* parent) : TFGlbRecordDialog(glb, parent)
{
    setObjectName(QStringLiteral("GlbUsAdd"));
    setWindowTitle(QStringLiteral("Urząd Skarbowy"));
    edName = TextEdit(this, "edName", 60);
    edName->setMinimumWidth(320);
    edAdres = TextEdit(this, "edAdres", 60);
    edZip = TextEdit(this, "edZip", 6);
    edCity = TextEdit(this, "edCity", 60);
    cbWojewodztwo = new QComboBox(this);
    cbWojewodztwo->setObjectName(QStringLiteral("cbWojewodztwo"));
    // Must come before the next line, since a combo that is not editable has no line edit and
    // lineEdit() would be null.
    cbWojewodztwo->setEditable(true);
    cbWojewodztwo->lineEdit()->setMaxLength(40);
    cbWojewodztwo->addItems({QStringLiteral("dolnośląskie"), QStringLiteral("kujawsko-pomorskie"), QStringLiteral("lubelskie"),
                             QStringLiteral("lubuskie"), QStringLiteral("łódzkie"), QStringLiteral("małopolskie"),
                             QStringLiteral("mazowieckie"), QStringLiteral("opolskie"), QStringLiteral("podkarpackie"),
                             QStringLiteral("podlaskie"), QStringLiteral("pomorskie"), QStringLiteral("śląskie"),
                             QStringLiteral("świętokrzyskie"), QStringLiteral("warmińsko-mazurskie"), QStringLiteral("wielkopolskie"),
                             QStringLiteral("zachodniopomorskie")});
    // Filling an empty combo selects its first item. Without this line each new office would start
    // with "dolnośląskie".
    cbWojewodztwo->setCurrentIndex(-1);
    edAddName = TextEdit(this, "edAddName", 60);
    edAddCity = TextEdit(this, "edAddCity", 60);
    edBank = TextEdit(this, "edBank", 60);
    edPIT = TextEdit(this, "edPIT", 26);
    edCIT = TextEdit(this, "edCIT", 26);
    edVat = TextEdit(this, "edVat", 26);
    edPhone = TextEdit(this, "edPhone", 60);
    auto* form = new QFormLayout;
    AddRow(form, "&Nazwa urzędu skarbowego", edName);
    AddRow(form, "&Adres urzędu skarbowego", edAdres);
    AddRow(form, "&Kod", edZip);
    AddRow(form, "&Miejscowość", edCity);
    AddRow(form, "&Województwo", cbWojewodztwo);
    AddRow(form, "&Oddział nazwa", edAddName);
    AddRow(form, "O&ddział miejscowość", edAddCity);
    AddRow(form, "&Bank", edBank);
    AddRow(form, "&PIT (konto)", edPIT);
    AddRow(form, "&CIT (konto)", edCIT);
    AddRow(form, "&VAT (konto)", edVat);
    AddRow(form, "&Telefon", edPhone);
    Finish(*this, form);
}

void TFGlbUsAdd::LoadRecord(int id)
{
    const TGlbUsRecord r = glbrec::LoadUs(m_glb, id);
    edName->setText(r.Name);
    edAdres->setText(r.Adres);
    edZip->setText(r.Kod);
    edCity->setText(r.City);
    // A name that is not in the list goes into the edit as it is, so opening and saving an office
    // does not lose it. Save reads currentText, which covers both cases.
    const int i = cbWojewodztwo->findText(r.Wojewodztwo, Qt::MatchExactly);
    if (i >= 0)
        cbWojewodztwo->setCurrentIndex(i);
    else
        cbWojewodztwo->setEditText(r.Wojewodztwo);
    edPhone->setText(r.Phone);
    edCIT->setText(r.Cit);
    edPIT->setText(r.Pit);
    edVat->setText(r.Vat);
    edBank->setText(r.Bank);
    edAddName->setText(r.AddName);
    edAddCity->setText(r.AddCity);
    RecordId = id;
}

int TFGlbUsAdd::Save()
{
    if (edName->text().trimmed().isEmpty())
        throw q7::Exception(QStringLiteral("Podaj nazwę urzędu skarbowego"));
    // Twelve texts matched by position only; the compiler will not notice two of them swapped. CIT
    // stands before PIT here, while the form shows PIT first.
    return glbrec::SaveUs(m_glb, RecordId,
                          {edName->text(), edAdres->text(), edZip->text(), edCity->text(), cbWojewodztwo->currentText(),
                           edPhone->text(), edCIT->text(), edPIT->text(), edVat->text(), edBank->text(), edAddName->text(),
                           edAddCity->text()});
}

TFGlbKrajAdd::TFGlbKrajAdd(TFGlbData& glb, QWidget* parent) : TFGlbRecordDialog(glb, parent)
{
    setObjectName(QStringLiteral("GlbKrajAdd"));
    setWindowTitle(QStringLiteral("Kraj"));
    edSymbol = TextEdit(this, "edSymbol", 2);
    edName = TextEdit(this, "edName", 60);
    edName->setMinimumWidth(260);
    cbUE = new QCheckBox(QStringLiteral("Członek Unii &Europejskie"), this);
    cbUE->setObjectName(QStringLiteral("cbUE"));
    auto* form = new QFormLayout;
    AddRow(form, "&Symol kraju", edSymbol);
    AddRow(form, "&Nazwa kraju", edName);
    // The check box has its own caption, so its row gets an empty label and lines up with the
    // fields above.
    form->addRow(QString(), cbUE);
    Finish(*this, form);
}

void TFGlbKrajAdd::LoadRecord(int id)
{
    const TGlbKrRecord r = glbrec::LoadKr(m_glb, id);
    edSymbol->setText(r.Symbol);
    edName->setText(r.Name);
    cbUE->setChecked(r.Ue);
    RecordId = id;
}

// Both the symbol and the name are required. They are checked one after the other, so the user
// hears of one missing field at a time.
int TFGlbKrajAdd::Save()
{
    if (edSymbol->text().trimmed().isEmpty())
        throw q7::Exception(QStringLiteral("Podaj symbol kraju"));
    if (edName->text().trimmed().isEmpty())
        throw q7::Exception(QStringLiteral("Podaj nazwę kraju"));
    return glbrec::SaveKr(m_glb, RecordId, {edSymbol->text(), edName->text(), cbUE->isChecked()});
}

// ---- Loader ----------------------------------------------------------------------------------

TFGlobalLoad::TFGlobalLoad(TFGlbData& glb, TGlbLoadKind kind, const QString& registerSymbol, QWidget* parent)
    : QDialog(parent), m_glb(glb), m_kind(kind), m_symbol(registerSymbol)
{
    setObjectName(QStringLiteral("GlobalLoad"));
    setWindowTitle(QStringLiteral("Wczytywanie danych z pliku tekstowego"));
    resize(620, 460);
    edFileName = new QLineEdit(QStringLiteral("*.txt"), this);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    auto* browse = new QToolButton(this);
    browse->setObjectName(QStringLiteral("sbFileName"));
    browse->setText(QStringLiteral("..."));
    edPassRows = new QSpinBox(this);
    edPassRows->setObjectName(QStringLiteral("edPassRows"));
    edPassRows->setRange(0, 1000000);
    RichEdit = new QPlainTextEdit(this);
    RichEdit->setObjectName(QStringLiteral("RichEdit"));
    RichEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    Gauge = new QProgressBar(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setRange(0, 0);
    Gauge->setValue(0);
    // Radio buttons exclude each other within one parent. Each pair therefore has its own group
    // box as parent, or a choice of separator would clear the decimal point.
    auto* separator = new QGroupBox(QStringLiteral(" Separator pól "), this);
    rbSemicolon = new QRadioButton(QStringLiteral("<;>     - śre&dnik"), separator);
    rbTab = new QRadioButton(QStringLiteral("<tab> - &tabulacja"), separator);
    rbTab->setChecked(true);
    auto* sl = new QVBoxLayout(separator);
    sl->addWidget(rbSemicolon);
    sl->addWidget(rbTab);
    auto* point = new QGroupBox(QStringLiteral(" Punkt dziesiętny "), this);
    rbComma = new QRadioButton(QStringLiteral("<,> - &przecinek"), point);
    rbPoint = new QRadioButton(QStringLiteral("<.> - &kropka"), point);
    rbPoint->setChecked(true);
    auto* pl = new QVBoxLayout(point);
    pl->addWidget(rbComma);
    pl->addWidget(rbPoint);
    auto* operation = new QGroupBox(QStringLiteral(" Operacja "), this);
    rbUpdate = new QRadioButton(QStringLiteral("&Aktualizacja"), operation);
    rbDelete = new QRadioButton(QStringLiteral("&Usuwanie"), operation);
    rbUpdate->setChecked(true);
    auto* ol = new QVBoxLayout(operation);
    ol->addWidget(rbUpdate);
    ol->addWidget(rbDelete);
    // Deleting is offered only for the Generic kind, which the ZUS and KST views use. For tax
    // offices and countries the box is hidden with its default "Aktualizacja" checked, so Read
    // passes Delete as false.
    operation->setVisible(kind == TGlbLoadKind::Generic);

    auto* file = new QHBoxLayout;
    auto* fileLabel = new QLabel(QStringLiteral("&Nazwa pliku"), this);
    fileLabel->setBuddy(edFileName);
    file->addWidget(fileLabel);
    file->addWidget(edFileName, 1);
    file->addWidget(browse);
    auto* passLabel = new QLabel(QStringLiteral("&Liczba wierszy do pominięcia"), this);
    passLabel->setBuddy(edPassRows);
    file->addWidget(passLabel);
    file->addWidget(edPassRows);
    auto* options = new QHBoxLayout;
    options->addWidget(separator);
    options->addWidget(point);
    options->addWidget(operation);
    auto* read = new QPushButton(QStringLiteral("&Czytaj"), this);
    read->setObjectName(QStringLiteral("btnRead"));
    auto* cancel = new QPushButton(QStringLiteral("Anuluj"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Gauge, 1);
    buttons->addWidget(read);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(file);
    layout->addWidget(RichEdit, 1);
    layout->addLayout(options);
    layout->addLayout(buttons);

    connect(browse, &QToolButton::clicked, this, [this] {
        q7::FileRequest r;
        r.caption = QStringLiteral("Wybór pliku do odczytu");
        r.filter = QStringLiteral("Pliku tekstowe (*.txt);;Wszystkie pliki (*.*)");
        r.defaultExt = QStringLiteral("txt");
        r.fileName = QStringLiteral("*.txt");
        // A cancelled choice gives no name and leaves the file name and the memo as they were.
        if (const auto name = q7::prompts().openFileName(r)) {
            edFileName->setText(*name);
            LoadPreview(*name);
        }
    });
    connect(read, &QPushButton::clicked, this, [this] { Read(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Decodes the file from code page 1250 into the memo, which is what Read works on. The memo is
// emptied first, so a file that cannot be opened leaves it empty and not with the text of an
// earlier one.
void TFGlobalLoad::LoadPreview(const QString& fileName)
{
    RichEdit->clear();
    Gauge->setValue(0);
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return;
    RichEdit->setPlainText(q7::fromCp1250(f.readAll()));
    // The gauge runs over line indexes, so its top is the count less one. A text "a", "b" with a
    // final line end has three blocks and gives 2; Read sets the range again from the lines it
    // really passes on, here 1.
    Gauge->setRange(0, std::max(0, RichEdit->document()->blockCount() - 1));
}

// Turns the memo's text and the chosen options into one GlbLoadLines call and returns its answer.
// The lines come from the memo, so corrections typed there are loaded although the file on disk
// stays unchanged. The dialog does not close by itself afterwards.
bool TFGlobalLoad::Read()
{
    const QString name = edFileName->text().trimmed();
    // The starting text "*.txt" names no file, so pressing the button before choosing one ends
    // here with the message.
    if (name.isEmpty() || !QFileInfo(name).isFile()) {
        ErrorBox(QStringLiteral("Nie odnaleziono pliku <%1>").arg(name));
        return false;
    }
    // A name typed by hand: the file is read as the browse button would have shown it.
    if (RichEdit->toPlainText().isEmpty())
        LoadPreview(name);
    TGlbLoadOptions o;
    o.Kind = m_kind;
    o.RegisterSymbol = m_symbol;
    o.Separator = rbSemicolon->isChecked() ? QChar(u';') : QChar(u'\t');
    o.DecimalPoint = rbPoint->isChecked() ? QChar(u'.') : QChar(u',');
    o.PassRows = edPassRows->value();
    o.Delete = rbDelete->isChecked();
    // Only the name without its folders is passed on, since the lines themselves are already in
    // hand.
    o.FileName = QFileInfo(name).fileName();
    QStringList lines = RichEdit->toPlainText().split(QLatin1Char('\n'));
    // The end of the last line is no line of its own.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    TQ7CHourglass wait;
    // The callback receives an index as progress, so for 200 lines the range is 0 to 199. The max
    // keeps the top at 0 when there are no lines.
    Gauge->setRange(0, std::max(0, int(lines.size()) - 1));
    return GlbLoadLines(m_glb, lines, o, [this](int i) { Gauge->setValue(i); });
}
