/*
 * Shows the contractors of table KON in a sortable register window, edits one record at a time in
 * a dialog, and lets a caller pick one. The window owns a transaction that its model and the
 * dialog share; saves and deletes end with CommitRetaining, which keeps that transaction open for
 * the list. One sort index selects both the ORDER BY column and the search field. Two free
 * functions open the register, either as a single MDI child or as a modal chooser that copies out
 * the selected record.
 */
#include "Q7CKonChild.h"

#include <OxBoxes.h>
#include <Q7CDataSql.h>
#include <q7/codec.h>
#include <q7/longwords.h>
#include <q7/modal.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLayout>
#include <QScrollBar>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTableView>

namespace {

// Indexed by m_sortOrder, so the order must match the entries of cbSort, and SetOrder's upper
// limit of 4 must follow the number of fields.
const char* const kSortFields[] = {"KON_SYMBOL", "KON_NIP", "KON_NAME", "KON_ADDR", "KON_CITY"};

} // namespace

// Replaces character for character, so the length stays the same and a Windows line break becomes
// two bullets: "AB\r\nCD" is shown as "AB••CD".
QString KonDisplayName(const QString& name)
{
    QString shown = name;
    for (QChar& c : shown)
        if (c == u'\r' || c == u'\n')
            c = QChar(0x2022);
    return shown;
}

// The transaction holder is the first base class, so KonTransaction is constructed before the
// window base that receives it and destroyed after it.
TFQ7CKonChild::TFQ7CKonChild(TFQ7CDataSql& sql, bool chooser, QWidget* parent)
    : TQ7CKonTransactionHolder(sql.Q7CDatabase), TQ7CRegWindow(sql.Q7CDatabase, KonTransaction, parent), m_sql(sql)
{
    setWindowTitle(QStringLiteral("Rejestr kontrahentów"));
    resize(760, 420);
    if (!chooser)
        KonTransaction.StartTransaction();
    TQ7CRegModel* m = Model();
    m->SetKeyField(QStringLiteral("KON_ID"));
    m->SetRowSQL(QStringLiteral("select * from KON where KON_ID = ?"));
    m->SetDeleteSQL(QStringLiteral("delete from KON where KON_ID = ?"));
    m->AddColumn(QStringLiteral("KON_SYMBOL"), QStringLiteral("Symbol"), 90);
    TQ7CRegColumn name;
    name.Field = QStringLiteral("KON_NAME");
    name.Title = QStringLiteral("Nazwa");
    name.Width = 220;
    // Changes the displayed text alone. CurrentKon reads the field itself, so the edit dialog gets
    // the real line breaks.
    name.Text = [](const TQ7CRegRecord& r) { return KonDisplayName(r.Text(QStringLiteral("KON_NAME"))); };
    m->AddColumn(name);
    m->AddColumn(QStringLiteral("KON_ADDR"), QStringLiteral("Adres"), 150);
    m->AddColumn(QStringLiteral("KON_ZIP"), QStringLiteral("Kod"), 60);
    m->AddColumn(QStringLiteral("KON_CITY"), QStringLiteral("Miasto"), 110);
    m->AddColumn(QStringLiteral("KON_CNTR"), QStringLiteral("Kraj"), 40);
    m->AddColumn(QStringLiteral("KON_NIP"), QStringLiteral("NIP"), 100);
    m->AddColumn(QStringLiteral("KON_TEL"), QStringLiteral("Tel."), 90);
    m->AddColumn(QStringLiteral("KON_FAX"), QStringLiteral("Fax"), 90);
    m->AddColumn(QStringLiteral("KON_MAIL"), QStringLiteral("E-Mail"), 120);
    m->AddColumn(QStringLiteral("KON_HTTP"), QStringLiteral("Www"), 120);
    ApplyColumns();

    cbSort = new QComboBox(this);
    cbSort->setObjectName(QStringLiteral("cbSort"));
    cbSort->addItems({QStringLiteral("Symbol kontrahenta"), QStringLiteral("NIP"), QStringLiteral("Nazwa kontrahenta"),
                      QStringLiteral("Adres (ulica)"), QStringLiteral("Miasto")});
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Sortowanie:"), this));
    row->addWidget(cbSort, 1);
    MainLayout()->insertLayout(1, row);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so SetOrder
    // does not cause a second reload. Passing the current key asks for the same record after the
    // new sort.
    connect(cbSort, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_sortOrder = index;
        RunWindowAction([this] { Reload(CurrentKey()); });
        Grid()->setFocus();
    });

    m_popup = new QMenu(this);
    QAction* add = m_popup->addAction(QStringLiteral("&Dodaj kontrahenta"), this, [this] { AddKon(); });
    QAction* modify = m_popup->addAction(QStringLiteral("&Modyfikacja"), this, [this] { ModifyKon(); });
    m_popup->addSeparator();
    QAction* remove = m_popup->addAction(QStringLiteral("&Usuń kontrahenta"), this, [this] { DeleteKon(); });
    add->setObjectName(QStringLiteral("mnuAddKon"));
    modify->setObjectName(QStringLiteral("mnuModifyKon"));
    remove->setObjectName(QStringLiteral("mnuDeleteKon"));
    // Checked each time the menu opens, because the list may have become empty or been filled
    // since. Adding stays possible on an empty list.
    connect(m_popup, &QMenu::aboutToShow, this, [this, modify, remove] {
        const bool any = Model()->RowCount() > 0;
        modify->setEnabled(any);
        remove->setEnabled(any);
    });
    Grid()->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area such as the grid, Qt gives the point in viewport coordinates, so it is
    // mapped from the viewport and not from the grid.
    connect(Grid(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { m_popup->popup(Grid()->viewport()->mapToGlobal(p)); });
    KeepWith(sql.Keeper);
}

// The model is closed first because it reads through this transaction. Errors from the commit are
// swallowed, since an exception must not leave a destructor.
TFQ7CKonChild::~TFQ7CKonChild()
{
    Model()->Close();
    try {
        if (KonTransaction.InTransaction())
            KonTransaction.Commit();
    } catch (const q7::Exception&) {
    }
}

// An order out of range is clamped, so 7 becomes 4 and -1 becomes 0. That keeps the index into
// kSortFields valid.
void TFQ7CKonChild::SetOrder(int order, int64_t konId)
{
    m_sortOrder = qBound(0, order, 4);
    cbSort->setCurrentIndex(m_sortOrder);
    Reload(konId);
}

// Sets the search field together with the sort column, so that searching follows the visible
// order. The SQL is joined from fixed names in kSortFields, with no user text in it.
void TFQ7CKonChild::Reload(int64_t konId)
{
    TQ7CHourglass wait;
    SetSearchField(QLatin1String(kSortFields[m_sortOrder]));
    Model()->SetSQL(QStringLiteral("select * from KON order by ") + QLatin1String(kSortFields[m_sortOrder]));
    RefreshRecords(konId);
}

// Without a current row it returns a default record, so callers check CurrentRow first.
TQ7CKonData TFQ7CKonChild::CurrentKon() const
{
    TQ7CKonData d;
    const int row = CurrentRow();
    if (row < 0)
        return d;
    const TQ7CRegRecord r = Model()->Record(row);
    d.KON_ID = int(r.Int(QStringLiteral("KON_ID")));
    d.Symbol = r.Text(QStringLiteral("KON_SYMBOL"));
    d.Nip = r.Text(QStringLiteral("KON_NIP"));
    d.Name = r.Text(QStringLiteral("KON_NAME"));
    d.Address = r.Text(QStringLiteral("KON_ADDR"));
    d.Country = r.Text(QStringLiteral("KON_CNTR"));
    d.Zip = r.Text(QStringLiteral("KON_ZIP"));
    d.City = r.Text(QStringLiteral("KON_CITY"));
    d.Tel = r.Text(QStringLiteral("KON_TEL"));
    d.Fax = r.Text(QStringLiteral("KON_FAX"));
    d.Mail = r.Text(QStringLiteral("KON_MAIL"));
    d.Www = r.Text(QStringLiteral("KON_HTTP"));
    return d;
}

// A positive id means editing, but the data comes from the current row and is not looked up by
// that id, so the two must belong to the same record. After a save the dialog's KonId also covers
// a new record, whose id is known only then. A cancelled dialog leaves the list as it is.
void TFQ7CKonChild::RunDialog(int konId)
{
    TFQ7CAddKon dialog(m_sql.Q7CDatabase, KonTransaction, this);
    if (konId > 0)
        dialog.LoadKon(CurrentKon());
    if (q7::runModal(dialog) == QDialog::Accepted)
        Reload(dialog.KonId());
}

void TFQ7CKonChild::AddKon() { RunDialog(0); }

void TFQ7CKonChild::ModifyKon()
{
    if (CurrentRow() < 0)
        return;
    RunDialog(CurrentKon().KON_ID);
}

// Asks first, then deletes through the model and commits while keeping the transaction open. On
// failure it rolls back, reports the error and reloads, so the grid shows what the database holds.
void TFQ7CKonChild::DeleteKon()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    if (ShowMessageBox(QStringLiteral("Usunąć wybrany kontrahenta?"), ox::Confirmation, ox::YesNo, q7::BtnYes, 0, false) != q7::BtnYes)
        return;
    try {
        // A chooser's constructor does not start the transaction, so it may not be running yet.
        if (!KonTransaction.InTransaction())
            KonTransaction.StartTransaction();
        Model()->DeleteRow(row);
        KonTransaction.CommitRetaining();
    } catch (const q7::Exception& e) {
        // A failing rollback is ignored, so that the user sees the error that stopped the delete.
        try {
            KonTransaction.RollbackRetaining();
        } catch (const q7::Exception&) {
        }
        ErrorBox(QStringLiteral("Niepowodzenie usuwania zapisu z bazy.\r\n") + e.message());
        Reload(CurrentKey());
    }
}

// ---- Dane kontrahenta ----------------------------------------------------------------------

TFQ7CAddKon::TFQ7CAddKon(TFbDatabase& db, TFbTransaction& tr, QWidget* parent) : QDialog(parent), m_db(db), m_tr(tr)
{
    setObjectName(QStringLiteral("Q7CAddKon"));
    setWindowTitle(QStringLiteral("Dane kontrahenta"));
    // Each limit is the most characters the field accepts. The name, being a multi-line edit, is
    // created separately and gets no limit.
    const auto edit = [this](const char* name, int max) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setMaxLength(max);
        return e;
    };
    edSymbol = edit("edSymbol", 20);
    edNIP = edit("edNIP", 20);
    edName = new QPlainTextEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    q7::wrapLongWords(*edName);
    edName->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    edName->setFixedHeight(60);
    edAddress = edit("edAddress", 80);
    edCountry = edit("edCountry", 2);
    edZip = edit("edZip", 6);
    edCity = edit("edCity", 40);
    edTel = edit("edTel", 40);
    edFax = edit("edFax", 40);
    edEMail = edit("edEMail", 40);
    edWww = edit("edWww", 80);
    auto* form = new QGridLayout;
    // Places the caption at the given row and the field one row below, so each call takes two grid
    // rows and the callers step by two. With row 4 and span 2, the caption is in row 4 and the
    // field fills both columns of row 5. The buddy link makes the caption's Alt key focus the
    // field.
    const auto put = [&](int row, int col, const char* caption, QWidget* w, int span = 1) {
        auto* l = new QLabel(QString::fromUtf8(caption), this);
        l->setBuddy(w);
        form->addWidget(l, row, col);
        form->addWidget(w, row + 1, col, 1, span);
    };
    put(0, 0, "&Symbol", edSymbol);
    put(0, 1, "&NIP", edNIP);
    put(2, 0, "&Pełna nazwa kontrahenta", edName, 2);
    put(4, 0, "&Adres", edAddress, 2);
    put(6, 0, "&Kraj", edCountry);
    put(6, 1, "Ko&d pocztowy", edZip);
    put(8, 0, "&Miasto", edCity, 2);
    put(10, 0, "&Telefon", edTel);
    put(10, 1, "&Fax", edFax);
    put(12, 0, "&E-mail", edEMail);
    put(12, 1, "&Www", edWww);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(q7::okCancelRow(*this));
    // The size is fixed at what the layout asks for, but at least 440 pixels wide.
    setFixedSize(sizeHint().expandedTo(QSize(440, 0)));
}

// Keeping the id is what later makes accept update this record instead of inserting a new one.
void TFQ7CAddKon::LoadKon(const TQ7CKonData& d)
{
    edSymbol->setText(d.Symbol);
    edNIP->setText(d.Nip);
    edName->setPlainText(d.Name);
    edAddress->setText(d.Address);
    edCountry->setText(d.Country);
    edZip->setText(d.Zip);
    edCity->setText(d.City);
    edTel->setText(d.Tel);
    edFax->setText(d.Fax);
    edEMail->setText(d.Mail);
    edWww->setText(d.Www);
    m_konId = d.KON_ID;
}

// Saves before closing. Each failure returns without calling QDialog::accept, so the dialog stays
// open with the typed text.
void TFQ7CAddKon::accept()
{
    // The register needs a symbol: told here, with what was typed kept.
    if (edSymbol->text().trimmed().isEmpty()) {
        ErrorBox(QStringLiteral("Podaj symbol kontrahenta"));
        edSymbol->setFocus();
        return;
    }
    // A field of blanks is sent as a default parameter instead of an empty string; other text is
    // trimmed at both ends.
    const auto text = [](const QString& s) { return s.trimmed().isEmpty() ? TFbParam() : TFbParam::String(s.trimmed()); };
    try {
        if (!m_tr.InTransaction())
            m_tr.StartTransaction();
        // The id decides between the procedures. Both take the same fields, but KON_ID is an input
        // for the update and is read back as a result after the insert.
        TFbStoredProc p(m_db, m_tr, m_konId > 0 ? QStringLiteral("KON_UPDATE") : QStringLiteral("KON_INSERT"));
        p.ClearParams();
        if (m_konId > 0)
            p.SetParam(QStringLiteral("KON_ID"), TFbParam::Integer(m_konId));
        p.SetParam(QStringLiteral("KON_SYMBOL"), text(edSymbol->text()));
        p.SetParam(QStringLiteral("KON_NIP"), text(edNIP->text()));
        p.SetParam(QStringLiteral("KON_NAME"), text(edName->toPlainText()));
        p.SetParam(QStringLiteral("KON_ADDR"), text(edAddress->text()));
        p.SetParam(QStringLiteral("KON_CNTR"), text(edCountry->text()));
        p.SetParam(QStringLiteral("KON_ZIP"), text(edZip->text()));
        p.SetParam(QStringLiteral("KON_CITY"), text(edCity->text()));
        p.SetParam(QStringLiteral("KON_TEL"), text(edTel->text()));
        p.SetParam(QStringLiteral("KON_FAX"), text(edFax->text()));
        p.SetParam(QStringLiteral("KON_MAIL"), text(edEMail->text()));
        p.SetParam(QStringLiteral("KON_HTTP"), text(edWww->text()));
        // Must exist before ExecProc. It stays in force until the try block ends, and the refusal
        // arrives as EFbTextsChanged below.
        TFbTextWatch watch(TFbTextWatch::RefuseStores);
        p.ExecProc();
        // RunDialog passes this id to Reload, so the new contractor can be found in the list.
        if (m_konId <= 0)
            m_konId = p.ParamByName(QStringLiteral("KON_ID")).AsInteger();
        // The register window works in the same transaction, so it is committed without being
        // ended.
        m_tr.CommitRetaining();
    } catch (const EFbTextsChanged& e) {
        // Nothing was stored: the text is to be changed where it was typed.
        ErrorBox(e.message());
        // Moves the focus to a field whose text does not fit code page 1250. The name is tested
        // apart from the others because it is not a QLineEdit; the loop then stops at the first
        // match in its list.
        if (!q7::isCp1250Text(edName->toPlainText())) {
            edName->setFocus();
            return;
        }
        for (QLineEdit* edit : {edSymbol, edNIP, edAddress, edCountry, edZip, edCity, edTel, edFax, edEMail, edWww})
            if (!q7::isCp1250Text(edit->text())) {
                edit->setFocus();
                break;
            }
        return;
    } catch (const q7::Exception& e) {
        try {
            m_tr.RollbackRetaining();
        } catch (const q7::Exception&) {
        }
        ErrorBox(QStringLiteral("Niepowodzenie operacji na bazie.\r\n") + e.message());
        return;
    }
    QDialog::accept();
}

// Opens the register, or brings back the one already there. Only a newly made window is sorted by
// symbol and resized, so an existing one keeps its order and size.
QMdiSubWindow* ShowKonChild(QMdiArea* area, TFQ7CDataSql& sql)
{
    // Must be asked before ShowSingleMdi, after which the window exists either way.
    const bool made = FindMdi(area, QStringLiteral("Q7CKonChild")) == nullptr;
    QMdiSubWindow* sub = ShowSingleMdi(area, QStringLiteral("Q7CKonChild"), [&sql] {
        auto* w = new TFQ7CKonChild(sql, false);
        w->SetOrder(0, 0);
        return w;
    });
    auto* w = dynamic_cast<TFQ7CKonChild*>(sub->widget());
    // A new window wide enough for all its columns where the frame has the room, wholly inside
    // it. One that opened maximised after a maximised window stays so.
    if (made && w && !sub->isMaximized()) {
        const QSize room = area->viewport()->size();
        // Applies pending layout changes now, so that the grid and viewport widths measured below
        // are current.
        if (QLayout* layout = w->layout())
            layout->activate();
        QTableView* grid = w->Grid();
        const int columns = grid->horizontalHeader()->length() + grid->verticalScrollBar()->sizeHint().width();
        // The subwindow's width minus the viewport's is the space taken by frame and margins. With
        // a subwindow of 780, a viewport of 740 and columns of 1207, the result is 40 + 1207 =
        // 1247; in a room 1100 wide it is then cut to 1100.
        const int width = std::max(820, sub->width() - grid->viewport()->width() + columns);
        sub->resize(QSize(width, 480).boundedTo(room));
        // QRect::right is the last pixel inside the rectangle, so a window at 0 that is exactly as
        // wide as the room passes. Anything further out moves to the corner, where it fits because
        // its size was already bounded.
        if (sub->geometry().right() >= room.width() || sub->geometry().bottom() >= room.height())
            sub->move(0, 0);
    }
    if (w)
        w->Grid()->setFocus();
    return sub;
}

// Runs the register as a modal picker, sorted by NIP (order 1). It returns false and leaves data
// untouched when the dialog is cancelled or no row is current. The record is copied while the
// chooser still exists, because its list closes with it.
bool SelectKon(TFQ7CDataSql& sql, TQ7CKonData& data, QWidget* parent)
{
    TFQ7CKonChild chooser(sql, true, parent);
    chooser.setObjectName(QStringLiteral("Q7CKonSel"));
    chooser.SetPicker(true);
    chooser.SetOrder(1, 0);
    chooser.Grid()->setFocus();
    if (q7::runModal(chooser) != QDialog::Accepted || chooser.CurrentRow() < 0)
        return false;
    data = chooser.CurrentKon();
    return true;
}
