/*
 * Shows the register of catalogues in table KNR and lets the user add, edit, delete, load, save
 * and open them. The window's commands run through Guard, which turns a q7::Exception into an
 * error box. Adding and editing go through a record dialog: on OK its done() checks the fields and
 * the designation, then writes the row, and it closes only if both succeed. When a load mode meets
 * a designation already taken, a second dialog asks how to go on, and the answer decides whether a
 * row is inserted or updated. After a command the grid returns to the catalogue concerned by its
 * key.
 */
#include "Q7CKnr.h"

#include "Q7CKnrFile.h"

#include <OxBoxes.h>
#include <Q7CDataSql.h>
#include <Q7CKnrCatalogues.h>
#include <Q7CSelTable.h>
#include <q7/codec.h>
#include <q7/exception.h>
#include <q7/modal.h>
#include <q7/prompts.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QStyle>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Puts the label above its edit and makes them buddies, so that the letter after the ampersand in
// the label moves the focus to the edit. The parent owns both widgets; the caller keeps the
// returned pointer only to reach the edit.
QLineEdit* LabelledEdit(QVBoxLayout* layout, QWidget* parent, const char* name, const QString& label, int maxLength)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(maxLength);
    auto* l = new QLabel(label, parent);
    l->setBuddy(edit);
    layout->addWidget(l);
    layout->addWidget(edit);
    return edit;
}

}

// ---- Clash dialog ----

TFQ7CKnrUpd::TFQ7CKnrUpd(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CKnrUpd"));
    setWindowTitle(QStringLiteral("Zasady wczytywania katalogu"));
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Katalog o takim symbolu już istnieje."), this);
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    layout->addWidget(title);
    auto* box = new QGroupBox(this);
    box->setObjectName(QStringLiteral("rgUpdMode"));
    auto* boxLayout = new QVBoxLayout(box);
    rgUpdMode = new QButtonGroup(this);
    const QString items[] = {QStringLiteral("&Aktualizacja tabel"), QStringLiteral("&Wymiana katalogu"),
                             QStringLiteral("&Zapisanie z innym oznaczeniem")};
    for (int i = 0; i < 3; ++i) {
        auto* r = new QRadioButton(items[i], box);
        // The button's id is its position, one less than its load mode: id 0 is lmUpdateTables, id
        // 2 is lmNew. SetLoadMode and GetLoadMode rely on this, so a reordered list of items needs
        // the enum changed too.
        rgUpdMode->addButton(r, i);
        boxLayout->addWidget(r);
    }
    layout->addWidget(box);
    auto* edLayout = new QVBoxLayout;
    edKnrSign = LabelledEdit(edLayout, this, "edKnrSign", QStringLiteral("&Nowe oznaczenie katalogu"), 20);
    layout->addLayout(edLayout);
    layout->addLayout(q7::okCancelRow(*this));
    SetLoadMode(lmUpdateTables);
}

// The clamp keeps the id within the three buttons, as button() returns null for an unknown id.
// Mode 3 gives id 2; mode 0 (lmPlain) gives -1, which becomes 0, the first choice.
void TFQ7CKnrUpd::SetLoadMode(uint8_t mode)
{
    rgUpdMode->button(std::clamp(int(mode) - 1, 0, 2))->setChecked(true);
}

// checkedId() is -1 when no button is checked, which max() turns into 0, so the result is then 1.
// The answer is 1 to 3 and never lmPlain, which CheckCatalogue would treat as a plain error on the
// next clash.
uint8_t TFQ7CKnrUpd::GetLoadMode() const
{
    return uint8_t(std::max(0, rgUpdMode->checkedId()) + 1);
}

// ---- Record dialog ----

TFQ7CKnrAdd::TFQ7CKnrAdd(TFQ7CDataSql& sql, QWidget* parent) : QDialog(parent), m_sql(sql)
{
    setObjectName(QStringLiteral("FQ7CKnrAdd"));
    setWindowTitle(QStringLiteral("Dane katalogu KNR"));
    auto* layout = new QVBoxLayout(this);
    edKnrSymbol = LabelledEdit(layout, this, "edKnrSymbol", QStringLiteral("&Symbol KNR"), 20);
    edKnrSign = LabelledEdit(layout, this, "edKnrSign", QStringLiteral("&Oznaczenie"), 20);
    edKnrGroup = LabelledEdit(layout, this, "edKnrGroup", QStringLiteral("&Grupa"), 20);
    edKnrName = LabelledEdit(layout, this, "edKnrName", QStringLiteral("&Nazwa katalogu KNR"), 128);
    edKnrVendor = LabelledEdit(layout, this, "edKnrVendor", QStringLiteral("&Wydawca"), 20);
    edKnrIssue = LabelledEdit(layout, this, "edKnrIssue", QStringLiteral("W&ydanie"), 20);
    edKnrVersion = LabelledEdit(layout, this, "edKnrVersion", QStringLiteral("W&ersja"), 20);
    auto* flags = new QGroupBox(QStringLiteral(" Flagi "), this);
    auto* fl = new QHBoxLayout(flags);
    cbKnrActive = new QCheckBox(QStringLiteral("&Aktywny"), flags);
    cbKnrActive->setObjectName(QStringLiteral("cbKnrActive"));
    cbKnrActive->setChecked(true);
    cbKnrDef = new QCheckBox(QStringLiteral("&Domyślny"), flags);
    cbKnrDef->setObjectName(QStringLiteral("cbKnrDef"));
    fl->addWidget(cbKnrActive);
    fl->addWidget(cbKnrDef);
    layout->addWidget(flags);
    layout->addLayout(q7::okCancelRow(*this));
    setMinimumWidth(360);
}

// The members CatalogueId and CatalogueLink are set only once a row has been found. From then on
// CheckCatalogue leaves this row out of its search for clashes and WriteCatalogue updates it
// instead of inserting.
void TFQ7CKnrAdd::LoadCatalogue(int id)
{
    m_sql.RefreshMainTransaction();
    TFbQuery q(m_sql.Q7CDatabase, m_sql.Q7CTransaction);
    q.SetSQL(QStringLiteral("select * from KNR where KNR_ID = ?"));
    q.SetParam(0, TFbParam::Integer(id));
    q.Open();
    if (q.Eof())
        throw q7::Exception(QStringLiteral("Niepowodzenie odczytu danych katalogu z bazy"));
    auto text = [&](const char* f) { return q.FieldByName(QLatin1String(f)).AsString().trimmed(); };
    edKnrSymbol->setText(text("KNR_SYMBOL"));
    edKnrSign->setText(text("KNR_SIGN"));
    edKnrGroup->setText(text("KNR_GROUP"));
    edKnrName->setText(text("KNR_NAME"));
    edKnrVendor->setText(text("KNR_VENDOR"));
    edKnrIssue->setText(text("KNR_ISSUE"));
    edKnrVersion->setText(text("KNR_VERSION"));
    cbKnrActive->setChecked(text("KNR_ACT") == QLatin1String("A"));
    // The column is the reverse of the box: 0 means checked, anything else unchecked.
    // WriteCatalogue stores it the same way round, and the register's ascending order on KNR_DEF
    // lists the 0 rows first among equal designations.
    cbKnrDef->setChecked(q.FieldByName(QStringLiteral("KNR_DEF")).AsInteger() == 0);
    // No field of the dialog shows the link; it is kept here so that WriteCatalogue can hand it
    // back unchanged. Without this an edit would overwrite it with 0.
    CatalogueLink = q.FieldByName(QStringLiteral("KNR_LINK")).AsInteger();
    CatalogueId = id;
    q.Close();
}

// Returns true when the row may be written, and by then LoadMode and DuplicateId tell
// WriteCatalogue which row that is. A false result leaves the dialog open, after an error box or a
// cancelled clash dialog.
bool TFQ7CKnrAdd::CheckCatalogue()
{
    if (edKnrSymbol->text().trimmed().isEmpty()) {
        ErrorBox(QStringLiteral("Pole symbolu katalogu nie może być puste"));
        return false;
    }
    if (edKnrSign->text().trimmed().isEmpty()) {
        ErrorBox(QStringLiteral("Pole oznaczenia katalogu nie może być puste"));
        return false;
    }
    m_sql.RefreshMainTransaction();
    // Each pass tests the designation now in the edit. It ends when nobody else has it, when the
    // user cancels, or when the user chooses to update or replace the existing catalogue. Only
    // lmNew with a filled designation goes round again, since the new one may be taken as well.
    for (;;) {
        const QString sign = edKnrSign->text().trimmed();
        TFbQuery q(m_sql.Q7CDatabase, m_sql.Q7CTransaction);
        // The comparison ignores case, so "knr 2" clashes with "KNR 2". The second condition keeps
        // an edited catalogue from clashing with itself; a new one has CatalogueId 0.
        q.SetSQL(QStringLiteral("select KNR_ID from KNR where (upper(KNR_SIGN) = ?) and (KNR_ID <> ?)"));
        q.SetParam(0, TFbParam::String(sign.toUpper()));
        q.SetParam(1, TFbParam::Integer(CatalogueId));
        q.Open();
        if (q.Eof())
            return true;
        const int other = q.Field(0).AsInteger();
        q.Close();
        if (LoadMode == lmPlain) {
            ErrorBox(QStringLiteral("Jest już katalog o takim oznaczeniu."));
            return false;
        }
        // Remembered before the question is asked, because on update or replace WriteCatalogue
        // writes to this row and not to CatalogueId.
        DuplicateId = other;
        TFQ7CKnrUpd upd(this);
        upd.edKnrSign->setText(sign);
        upd.SetLoadMode(LoadMode);
        if (q7::runModal(upd) != QDialog::Accepted)
            return false;
        LoadMode = upd.GetLoadMode();
        edKnrSign->setText(upd.edKnrSign->text().trimmed());
        if (LoadMode != lmNew)
            return true;
        if (edKnrSign->text().isEmpty()) {
            ErrorBox(QStringLiteral("Pole oznaczenia katalogu nie może być puste"));
            return false;
        }
    }
}

// Inserts or updates the row and leaves its key in CatalogueId. With CatalogueId 0, LoadMode
// lmReplace and DuplicateId 17, KNR_UPDATE runs on 17 and CatalogueId becomes 17. With CatalogueId
// 5 and lmPlain it updates 5. With CatalogueId 0 and lmNew, KNR_INSERT runs and the key comes from
// its KNR_ID parameter.
void TFQ7CKnrAdd::WriteCatalogue()
{
    const bool update = CatalogueId > 0 || LoadMode == lmUpdateTables || LoadMode == lmReplace;
    const QString name = update ? QStringLiteral("KNR_UPDATE") : QStringLiteral("KNR_INSERT");
    // Owns the procedure only when it has to run in the caller's transaction. It is declared at
    // this level because p refers to it until the end of the method.
    std::unique_ptr<TFbStoredProc> own;
    if (WriteTransaction)
        own = std::make_unique<TFbStoredProc>(m_sql.Q7CDatabase, *WriteTransaction, name);
    else
        m_sql.RefreshMainTransaction();
    TFbStoredProc& p = own ? *own : m_sql.Proc(name);
    p.ClearParams();
    const int id = (LoadMode == lmUpdateTables || LoadMode == lmReplace) ? DuplicateId : CatalogueId;
    if (update)
        p.SetParam(QStringLiteral("KNR_ID"), TFbParam::Integer(id));
    p.SetParam(QStringLiteral("KNR_DEF"), TFbParam::Integer(cbKnrDef->isChecked() ? 0 : 1));
    p.SetParam(QStringLiteral("KNR_SYMBOL"), TFbParam::String(edKnrSymbol->text().trimmed()));
    p.SetParam(QStringLiteral("KNR_SIGN"), TFbParam::String(edKnrSign->text().trimmed()));
    p.SetParam(QStringLiteral("KNR_ISSUE"), TFbParam::String(edKnrIssue->text().trimmed()));
    p.SetParam(QStringLiteral("KNR_VERSION"), TFbParam::String(edKnrVersion->text().trimmed()));
    p.SetParam(QStringLiteral("KNR_VENDOR"), TFbParam::String(edKnrVendor->text().trimmed()));
    p.SetParam(QStringLiteral("KNR_GROUP"), TFbParam::String(edKnrGroup->text().trimmed()));
    p.SetParam(QStringLiteral("KNR_ACT"), TFbParam::String(cbKnrActive->isChecked() ? QStringLiteral("A") : QStringLiteral("N")));
    p.SetParam(QStringLiteral("KNR_PFX"), TFbParam::String(QString()));
    p.SetParam(QStringLiteral("KNR_NAME"), TFbParam::String(edKnrName->text().trimmed()));
    p.SetParam(QStringLiteral("KNR_LINK"), TFbParam::Integer(CatalogueLink));
    // Refused before it runs: in a catalogue file's transaction nothing could undo it alone.
    TFbTextWatch watch(TFbTextWatch::RefuseStores);
    p.ExecProc();
    CatalogueId = update ? id : p.ParamByName(QStringLiteral("KNR_ID")).AsInteger();
    // The caller's transaction stays open for the caller to commit or roll back. The row is not
    // committed yet, so the catalogue list is not invalidated either.
    if (WriteTransaction)
        return;
    m_sql.Q7CTransaction.CommitRetaining();
    InvalidateKnrList();
}

// QDialog's accept() and reject() both end here, so the checks cannot be bypassed by another way
// of pressing OK. Returning without calling QDialog::done keeps the dialog open with what was
// typed.
void TFQ7CKnrAdd::done(int result)
{
    if (result != QDialog::Accepted) {
        QDialog::done(result);
        return;
    }
    // On failure only the main transaction is rolled back here; one given in WriteTransaction
    // holds other work of the caller, who decides about it.
    try {
        if (!CheckCatalogue())
            return;
        WriteCatalogue();
    } catch (const q7::Exception& e) {
        // Nothing of the write is committed; the dialog stays open with its data.
        if (!WriteTransaction && m_sql.Q7CTransaction.InTransaction())
            m_sql.Q7CTransaction.RollbackRetaining();
        ErrorBox(e.message());
        // For texts the database cannot keep, the focus goes to the first edit, in the order of
        // this list, whose text does not fit code page 1250, so the user sees which one to
        // correct.
        if (dynamic_cast<const EFbTextsChanged*>(&e))
            for (QLineEdit* edit : {edKnrSymbol, edKnrSign, edKnrName, edKnrVendor, edKnrIssue, edKnrVersion, edKnrGroup})
                if (!q7::isCp1250Text(edit->text())) {
                    edit->setFocus();
                    break;
                }
        return;
    }
    QDialog::done(result);
}

// ---- Register window ----

TFQ7CKnr::TFQ7CKnr(TFQ7CDataSql& sql, TFQ7CSelTable* chooser, QWidget* parent)
    : TQ7CRegWindow(sql.Q7CDatabase, sql.Q7CTransaction, parent), m_sql(sql), m_chooser(chooser)
{
    setObjectName(QStringLiteral("FQ7CKnr"));
    setWindowTitle(QStringLiteral("Rejestr katalogów"));
    resize(720, 420);
    TQ7CRegModel* m = Model();
    m->SetSQL(QStringLiteral("select KNR_ID, KNR_ACT, KNR_DEF, KNR_SYMBOL, KNR_SIGN, KNR_NAME, KNR_ISSUE, KNR_VERSION, "
                             "KNR_VENDOR, KNR_GROUP, KNR_PFX, KNR_LINK from KNR order by KNR_SIGN, KNR_DEF, KNR_SYMBOL"));
    m->SetKeyField(QStringLiteral("KNR_ID"));
    m->SetDeleteSQL(QStringLiteral("delete from KNR where KNR_ID = ?"));
    m->AddColumn(QStringLiteral("KNR_SIGN"), QStringLiteral("Oznaczenie"), 110);
    m->AddColumn(QStringLiteral("KNR_ACT"), QStringLiteral("A"), 25);
    m->AddColumn(QStringLiteral("KNR_DEF"), QStringLiteral("D"), 25);
    m->AddColumn(QStringLiteral("KNR_SYMBOL"), QStringLiteral("Symbol"), 90);
    m->AddColumn(QStringLiteral("KNR_NAME"), QStringLiteral("Nazwa katalogu"), 220);
    m->AddColumn(QStringLiteral("KNR_ISSUE"), QStringLiteral("Wydanie"), 60);
    m->AddColumn(QStringLiteral("KNR_VERSION"), QStringLiteral("Wersja"), 60);
    m->AddColumn(QStringLiteral("KNR_VENDOR"), QStringLiteral("Wydawca"), 80);
    m->AddColumn(QStringLiteral("KNR_LINK"), QStringLiteral("Link"), 40);
    ApplyColumns();
    Grid()->setObjectName(QStringLiteral("KnrDbGrid"));
    Navigator()->setObjectName(QStringLiteral("KnrDbNavigator"));
    SetSearchField(QStringLiteral("KNR_SIGN"));

    auto* load = new QToolButton(this);
    load->setObjectName(QStringLiteral("sbKnrLoad"));
    load->setToolTip(QStringLiteral("Wczytaj katalog KNR"));
    load->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    load->setAutoRaise(true);
    // The command is wrapped in Guard because Qt does not support exceptions leaving a slot. The
    // menu actions below do the same.
    connect(load, &QToolButton::clicked, this, [this] { Guard([this] { LoadCatalogueFile(); }); });
    Navigator()->addSeparator();
    Navigator()->addWidget(load);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("sbClose"));
    close->setToolTip(QStringLiteral("Zamknij okno"));
    close->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    Navigator()->addWidget(close);

    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("lbKnrName"));
    m_name->setWordWrap(true);
    m_name->setMinimumHeight(32);
    MainLayout()->addWidget(m_name);

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenu"));
    m_mnuOpen = m_popup->addAction(QStringLiteral("&Otwórz katalog"), this, [this] { Guard([this] { OpenCatalogue(); }); });
    m_mnuOpen->setObjectName(QStringLiteral("mnuOpenKnr"));
    m_mnuLoad = m_popup->addAction(QStringLiteral("&Wczytaj katalog z pliku"), this, [this] { Guard([this] { LoadCatalogueFile(); }); });
    m_mnuLoad->setObjectName(QStringLiteral("mnuLoadKnr"));
    m_mnuSave = m_popup->addAction(QStringLiteral("&Zapisz katalog do pliku"), this, [this] { Guard([this] { SaveCatalogue(); }); });
    m_mnuSave->setObjectName(QStringLiteral("mnuSaveKnr"));
    Grid()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in the coordinates of the grid's viewport, not of the grid, whose
    // headers would shift the menu.
    connect(Grid(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu()->popup(Grid()->viewport()->mapToGlobal(at)); });

    KeepWith(sql.Keeper);
    // Opened last, when the columns, the name label and the menu exist: a row that becomes current
    // reaches CurrentRowChanged, which writes to m_name.
    Model()->Open();
}

// Catches q7::Exception and its descendants only; anything else passes through. Commands that
// clean up after themselves rethrow and count on this to show the message.
void TFQ7CKnr::Guard(const std::function<void()>& command)
{
    try {
        command();
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    }
}

// The state is set at each call, so the menu has to be fetched through here and not from m_popup.
// Loading from a file stays enabled, as it needs no current catalogue.
QMenu* TFQ7CKnr::PopupMenu()
{
    const bool catalogue = CurrentKey() > 0;
    m_mnuOpen->setEnabled(catalogue);
    m_mnuSave->setEnabled(catalogue);
    return m_popup;
}

// The base comes first, as it brings the navigator and the detail models to the new row. Row -1,
// an empty register, clears the label.
void TFQ7CKnr::CurrentRowChanged(int row)
{
    TQ7CRegWindow::CurrentRowChanged(row);
    m_name->setText(row >= 0 ? Model()->Record(row).Text(QStringLiteral("KNR_NAME")) : QString());
}

void TFQ7CKnr::RefreshCatalogues(int id)
{
    RefreshRecords(id);
}

void TFQ7CKnr::AddCatalogue()
{
    TFQ7CKnrAdd dialog(m_sql, this);
    // Replaces the dialog's default lmNew, under which a taken designation would bring up the
    // clash dialog; in the register it is simply an error.
    dialog.LoadMode = lmPlain;
    if (q7::runModal(dialog) == QDialog::Accepted)
        RefreshCatalogues(dialog.CatalogueId);
}

void TFQ7CKnr::EditCatalogue()
{
    const int64_t id = CurrentKey();
    if (id <= 0)
        return;
    TFQ7CKnrAdd dialog(m_sql, this);
    dialog.LoadMode = lmPlain;
    // Throws when the row is no longer in the base; the dialog is then never shown and Guard
    // reports it.
    dialog.LoadCatalogue(int(id));
    if (q7::runModal(dialog) == QDialog::Accepted)
        RefreshCatalogues(dialog.CatalogueId);
}

void TFQ7CKnr::DeleteCatalogue()
{
    const int row = CurrentRow();
    if (row < 0)
        return;
    // A copy taken before the question, used for the symbol and designation in its text.
    const TQ7CRegRecord r = Model()->Record(row);
    const int answer = ShowMessageBoxFmt(QStringLiteral("Czy usunąć katalog <%s/%s>?"),
                                         {r.Text(QStringLiteral("KNR_SYMBOL")), r.Text(QStringLiteral("KNR_SIGN"))},
                                         ox::Confirmation, ox::YesNo, q7::BtnNo, 0, true);
    if (answer != q7::BtnYes)
        return;
    // The deletion is committed before the list and the chooser are told. If it fails, the
    // rollback comes first and the register is read again from the base, then the exception goes
    // on to Guard.
    try {
        // The catalogue's tables, questions, norms and variants go with it (cascades).
        Model()->DeleteRow(row);
        m_sql.Q7CTransaction.CommitRetaining();
    } catch (...) {
        m_sql.Q7CTransaction.RollbackRetaining();
        RefreshCatalogues(0);
        throw;
    }
    InvalidateKnrList();
    if (m_chooser)
        m_chooser->Reset();
    // Keeps the cursor at the same place, on the row that moved up. After deleting row 4, the last
    // of five, min(4, 3) gives 3; after the only row it gives -1, no row.
    SetCurrentRow(std::min(row, Model()->RowCount() - 1));
}

void TFQ7CKnr::LoadCatalogueFile()
{
    // Starts as the current catalogue's key. A cancelled file choice or a false result from
    // ReadKnrFile leaves the grid as it is.
    int id = int(CurrentKey());
    q7::FileRequest req;
    req.caption = QStringLiteral("Wybór pliku z katalogiem KNR");
    req.defaultExt = QStringLiteral("q7k");
    req.fileName = QStringLiteral("*.q7k");
    req.filter = QStringLiteral("Pliki katalogów (*.q7k)|*.q7k|Wszystkie pliki (*.*)|*.*");
    const std::optional<QString> file = q7::prompts().openFileName(req);
    if (!file)
        return;
    if (ReadKnrFile(m_sql, *file, id, this))
        RefreshCatalogues(id);
}

// Hands the current row's key and head data to the save dialog. The dialog's result is not used,
// and the register is not read again afterwards.
void TFQ7CKnr::SaveCatalogue()
{
    const int row = CurrentRow();
    if (row < 0 || CurrentKey() <= 0)
        return;
    const TQ7CRegRecord r = Model()->Record(row);
    TFQ7CSaveKnr dialog(m_sql, this);
    dialog.CatalogueId = int(CurrentKey());
    dialog.SetCatalogueSymbol(r.Text(QStringLiteral("KNR_SYMBOL")));
    dialog.CatalogueSign = r.Text(QStringLiteral("KNR_SIGN"));
    dialog.CatalogueName = r.Text(QStringLiteral("KNR_NAME"));
    dialog.WorkLists = WorkLists;
    q7::runModal(dialog);
}

void TFQ7CKnr::OpenCatalogue()
{
    const int row = CurrentRow();
    if (row < 0 || !m_chooser)
        return;
    // Taken before the chooser runs, so that the grid can return to this catalogue afterwards. The
    // chooser itself is given the designation, not the key.
    const int id = int(CurrentKey());
    const QString sign = Model()->Record(row).Text(QStringLiteral("KNR_SIGN"));
    try {
        m_chooser->LoadKnr(sign);
        q7::runModal(*m_chooser);
    } catch (...) {
        // The chooser belongs to the caller and outlives this call, so it is hidden, not
        // destroyed, on failure as on the normal way out.
        m_chooser->hide();
        RefreshCatalogues(id);
        throw;
    }
    m_chooser->hide();
    RefreshCatalogues(id);
}
