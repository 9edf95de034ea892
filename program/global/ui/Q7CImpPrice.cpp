/*
 * Walks the user through a price import on five stacked pages: source and kind, file and format,
 * preview, destination, execution. Next has LeavePage check the page being left and ShowPage open
 * the following one, while Back skips the checks. Leaving page 1 reads and decodes the file into
 * m_lines, which feeds both the preview and the import. Entering page 4 starts the import at once.
 * Page numbers are the order in which the constructor adds the pages, and the other methods test
 * them as plain numbers, so a page added or moved means changing those tests too.
 */
#include "Q7CImpPrice.h"

#include <OxBoxes.h>
#include <Q7CDataSql.h>
#include <Q7CImpPriceRun.h>
#include <Q7CRegWindow.h>
#include <q7/modal.h>
#include <q7/prompts.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>

namespace {

// Radio buttons exclude one another among siblings, so each group box made here is a separate
// choice: picking a code page leaves the decimal separator alone. The items arrive without a
// parent, and the box takes ownership of them.
QGroupBox* Group(QWidget* parent, const char* title, std::initializer_list<QWidget*> items)
{
    auto* g = new QGroupBox(QString::fromUtf8(title), parent);
    auto* l = new QVBoxLayout(g);
    for (QWidget* w : items) {
        w->setParent(g);
        l->addWidget(w);
    }
    return g;
}

QRadioButton* Radio(const char* text, const char* name)
{
    auto* r = new QRadioButton(QString::fromUtf8(text));
    r->setObjectName(QLatin1String(name));
    return r;
}

} // namespace

// Builds the pages in index order, then the buttons, the connections and the price list box.
// ShowPage comes last because it uses the buttons and the page stack.
TFQ7CImpPrice_::TFQ7CImpPrice_(TFQ7CDataSql& sql, QWidget* parent) : QDialog(parent), m_sql(sql)
{
    setObjectName(QStringLiteral("Q7CImpPrice"));
    setWindowTitle(QStringLiteral("Import cen"));
    resize(640, 420);
    m_pages = new QStackedWidget(this);

    // 0: source and kind
    auto* source = new QWidget;
    auto* disk = Radio("&Plik dyskowy", "rbDisk");
    disk->setChecked(true);
    rbLabour = Radio("&Robocizna", "rbLabour");
    rbMaterials = Radio("&Materiały", "rbMaterials");
    rbEquipment = Radio("&Sprzęt", "rbEquipment");
    rbMaterials->setChecked(true);
    auto* sl = new QVBoxLayout(source);
    sl->addWidget(Group(source, "Źródło danych", {disk}));
    sl->addWidget(Group(source, "Rodzaj nakładów", {rbLabour, rbMaterials, rbEquipment}));
    sl->addStretch();
    m_pages->addWidget(source);

    // 1: file and format
    auto* format = new QWidget;
    // The initial mask names no ordinary file, so Next starts disabled on this page until a real
    // file is typed or browsed.
    edFileName = new QLineEdit(QStringLiteral("*.txt"), format);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    auto* browse = new QToolButton(format);
    browse->setObjectName(QStringLiteral("sbBrowse"));
    browse->setText(QStringLiteral("..."));
    auto* text = Radio("&Plik tekstowy", "rbText");
    text->setChecked(true);
    rbNoPolish = Radio("&Bez polskich liter", "rbNoPolish");
    rbMazovia = Radio("&Mazowia", "rbMazovia");
    rbCp852 = Radio("&Latin II (852)", "rbCp852");
    rbWin1250 = Radio("Windows &1250", "rbWin1250");
    rbIso = Radio("Windows &8259-2", "rbIso");
    rbNoPolish->setChecked(true);
    rbPoint = Radio("&Kropka \".\"", "rbPoint");
    rbComma = Radio("&Przecinek \",\"", "rbComma");
    rbPoint->setChecked(true);
    auto* fl = new QVBoxLayout(format);
    auto* fileRow = new QHBoxLayout;
    auto* fileLabel = new QLabel(QStringLiteral("&Nazwa pliku"), format);
    fileLabel->setBuddy(edFileName);
    fileRow->addWidget(fileLabel);
    fileRow->addWidget(edFileName, 1);
    fileRow->addWidget(browse);
    fl->addLayout(fileRow);
    auto* groups = new QHBoxLayout;
    groups->addWidget(Group(format, "Format pliku", {text}));
    groups->addWidget(Group(format, "Strona kodowa (polskie litery)", {rbNoPolish, rbMazovia, rbCp852, rbWin1250, rbIso}));
    groups->addWidget(Group(format, "Separator części dziesiętnej", {rbPoint, rbComma}));
    fl->addLayout(groups);
    fl->addStretch();
    m_pages->addWidget(format);

    // 2: preview
    DrawGrid = new QTableWidget(0, 4);
    DrawGrid->setObjectName(QStringLiteral("DrawGrid"));
    DrawGrid->setHorizontalHeaderLabels({QStringLiteral("ETO"), QStringLiteral("J.m."), QStringLiteral("Nazwa nakładu"),
                                         QStringLiteral("Cena [zł]")});
    DrawGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A fixed-width font lets FillPreview turn a column's character count into a pixel width.
    DrawGrid->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    DrawGrid->verticalHeader()->hide();
    DrawGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_pages->addWidget(DrawGrid);

    // 3: destination
    auto* destination = new QWidget;
    cbSymbol = new QComboBox(destination);
    cbSymbol->setObjectName(QStringLiteral("cbSymbol"));
    cbUpdateSek = new QCheckBox(QStringLiteral("&Uzupełnij bazę Sekocenbudu"));
    cbUpdateSek->setObjectName(QStringLiteral("cbUpdateSek"));
    cbUpdateSek->setChecked(true);
    auto* dl = new QVBoxLayout(destination);
    auto* symbolLabel = new QLabel(QStringLiteral("&Symbol bazy cen (cennik)"), destination);
    symbolLabel->setBuddy(cbSymbol);
    dl->addWidget(symbolLabel);
    dl->addWidget(cbSymbol);
    dl->addWidget(Group(destination, "Opcje", {cbUpdateSek}));
    dl->addStretch();
    m_pages->addWidget(destination);

    // 4: execution
    auto* execute = new QWidget;
    Gauge = new QProgressBar(execute);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    auto* el = new QVBoxLayout(execute);
    el->addStretch();
    el->addWidget(Gauge);
    el->addStretch();
    m_pages->addWidget(execute);

    btnBack = new QPushButton(QStringLiteral("<< &Wstecz"), this);
    btnBack->setObjectName(QStringLiteral("btnBack"));
    btnNext = new QPushButton(QStringLiteral("&Dalej >>"), this);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnNext->setDefault(true);
    btnClose = new QPushButton(QStringLiteral("Zamknij"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnBack);
    buttons->addWidget(btnNext);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages, 1);
    layout->addLayout(buttons);

    connect(btnNext, &QPushButton::clicked, this, [this] { Next(); });
    connect(btnBack, &QPushButton::clicked, this, [this] { Back(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    // The signal can set the button only while page 1 is showing; on other pages its state belongs
    // to UpdateButtons.
    connect(edFileName, &QLineEdit::textChanged, this, [this] {
        if (PageIndex() == 1)
            btnNext->setEnabled(QFileInfo(edFileName->text().trimmed()).isFile());
    });
    connect(browse, &QToolButton::clicked, this, [this] {
        q7::FileRequest r;
        r.caption = QStringLiteral("Przeglądanie");
        r.filter = QStringLiteral("Pliki tekstowe (*.txt);;Wszystkie pliki (*.*)");
        r.fileName = edFileName->text();
        // An empty result leaves the name as it was. Setting a new one fires textChanged, which
        // checks again whether Next may be enabled.
        if (const auto name = q7::prompts().openFileName(r))
            edFileName->setText(*name);
    });

    // This entry carries id 0 where the others carry their CRG_ID, so choosing it passes 0 as the
    // price list id.
    cbSymbol->addItem(QStringLiteral("<Tylko aktualizacja bazy SEKOCENBUDU>"), 0);
    try {
        m_sql.RefreshMainTransaction();
        TFbQuery& q = m_sql.Q7CQuery;
        q.SetSQL(QStringLiteral("select * from CRG order by CRG_SYMBOL"));
        // The query object belongs to the data module, not to this dialog, so it is closed on both
        // the normal and the failing path.
        try {
            for (q.Open(); !q.Eof(); q.Next())
                cbSymbol->addItem(q.FieldByName(QStringLiteral("CRG_SYMBOL")).AsString().trimmed(),
                                  q.FieldByName(QStringLiteral("CRG_ID")).AsInteger());
        } catch (...) {
            q.Close();
            throw;
        }
        q.Close();
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    }
    // Adding the first item to an empty combo box selects it. Clearing the selection makes the
    // user choose, and LeavePage refuses page 3 until that is done.
    cbSymbol->setCurrentIndex(-1);
    ShowPage(0);
}

int TFQ7CImpPrice_::PageIndex() const { return m_pages->currentIndex(); }

// Materials is the fallback when neither of the other two buttons is checked.
impprice::Kind TFQ7CImpPrice_::Kind() const
{
    return rbLabour->isChecked() ? impprice::Kind::Labour : rbEquipment->isChecked() ? impprice::Kind::Equipment : impprice::Kind::Materials;
}

// None stands for the choice without Polish letters, and is also the result when no button is
// checked.
impprice::CodePage TFQ7CImpPrice_::CodePage() const
{
    if (rbMazovia->isChecked())
        return impprice::CodePage::Mazovia;
    if (rbCp852->isChecked())
        return impprice::CodePage::Cp852;
    if (rbWin1250->isChecked())
        return impprice::CodePage::Win1250;
    if (rbIso->isChecked())
        return impprice::CodePage::Iso88592;
    return impprice::CodePage::None;
}

// Stops on the last page, and also when LeavePage refuses; in that case the message has already
// been shown.
void TFQ7CImpPrice_::Next()
{
    const int page = PageIndex();
    if (page >= m_pages->count() - 1 || !LeavePage(page))
        return;
    ShowPage(page + 1);
}

// Checks nothing and keeps m_lines. Going forward again passes through LeavePage, so a kind or
// code page changed on the way is applied to a fresh read of the file.
void TFQ7CImpPrice_::Back()
{
    if (PageIndex() > 0)
        ShowPage(PageIndex() - 1);
}

// Returns false to keep the user on the page. Pages other than 1 and 3 have nothing to check. Page
// 1 also does work: it replaces m_lines and fills the preview before page 2 is shown.
bool TFQ7CImpPrice_::LeavePage(int page)
{
    if (page == 1) {
        const QString name = edFileName->text().trimmed();
        QFile f(name);
        // The tests run left to right and stop at the first that fails, so the file is opened only
        // once the name has no wildcard and points to a regular file.
        if (name.contains(u'?') || name.contains(u'*') || !QFileInfo(name).isFile() || !f.open(QIODevice::ReadOnly)) {
            ErrorBox(QStringLiteral("Plik źródłowy nie istnieje lub jest niedostępny"));
            return false;
        }
        // The code page is applied here, once. Later steps work on decoded text.
        m_lines = impprice::DecodeLines(f.readAll(), CodePage());
        if (m_lines.isEmpty()) {
            ErrorBox(QStringLiteral("Plik źródłowy nie zawiera danych"));
            return false;
        }
        FillPreview();
    }
    if (page == 3 && cbSymbol->currentIndex() < 0) {
        ErrorBox(QStringLiteral("Nie wybrano cennika docelowego"));
        cbSymbol->setFocus();
        return false;
    }
    return true;
}

// Cuts each line into four cells with the column layout of the chosen kind, so it depends on both
// m_lines and the kind button. Column c runs from start[c] to start[c + 1], which means start
// needs five entries.
void TFQ7CImpPrice_::FillPreview()
{
    const impprice::Columns cols = impprice::ColumnsOf(Kind());
    DrawGrid->setRowCount(int(m_lines.size()));
    const QColor odd = palette().color(QPalette::AlternateBase);
    for (int r = 0; r < m_lines.size(); ++r)
        for (int c = 0; c < 4; ++c) {
            auto* item = new QTableWidgetItem(impprice::Column(m_lines[r], cols, c));
            // Shades columns 1 and 3, giving vertical stripes instead of the usual alternate rows.
            if (c % 2)
                item->setBackground(odd);
            DrawGrid->setItem(r, c, item);
        }
    const QFontMetrics fm(DrawGrid->font());
    // The width is that of as many nines as the column has characters, plus 12 pixels. A column
    // from 10 to 16 gets six nines; the lower limit of 1 keeps an empty column visible.
    for (int c = 0; c < 4; ++c)
        DrawGrid->setColumnWidth(c, fm.horizontalAdvance(QString(std::max(1, cols.start[c + 1] - cols.start[c]), u'9')) + 4 + 8);
}

// The page must change first, since UpdateButtons reads the current index. The file test on page 1
// follows because UpdateButtons has just enabled Next there. Each entry to page 4 runs the import,
// including a return to it after Back.
void TFQ7CImpPrice_::ShowPage(int page)
{
    m_pages->setCurrentIndex(page);
    UpdateButtons();
    if (page == 1)
        btnNext->setEnabled(QFileInfo(edFileName->text().trimmed()).isFile());
    if (page == 4)
        RunImport();
}

// With five pages, Back is off on page 0 and Next is off on page 4.
void TFQ7CImpPrice_::UpdateButtons()
{
    btnBack->setEnabled(PageIndex() > 0);
    btnNext->setEnabled(PageIndex() < m_pages->count() - 1);
}

// Gathers the choices from all pages and runs the import synchronously, so the call returns when
// the work has ended. m_imported takes the result, and an exception sets it to false after a
// message.
void TFQ7CImpPrice_::RunImport()
{
    TImpPriceOptions o;
    o.Kind = Kind();
    o.DecimalPoint = rbComma->isChecked() ? QChar(u',') : QChar(u'.');
    o.UpdateSek = cbUpdateSek->isChecked();
    // Passes the bare file name without its folder; the contents travel separately in m_lines.
    o.FileName = QFileInfo(edFileName->text().trimmed()).fileName();
    if (cbSymbol->currentIndex() >= 0)
        o.PriceListId = cbSymbol->currentData().toInt();
    // The top is one below the line count, to suit line numbers from zero: 200 lines give 0 to
    // 199. The limit of 0 covers an empty list.
    Gauge->setRange(0, std::max(0, int(m_lines.size()) - 1));
    Gauge->setValue(0);
    TQ7CHourglass wait;
    try {
        m_imported = RunPriceImport(m_sql, m_lines, o, [this](int i) { Gauge->setValue(i); });
    } catch (const q7::Exception& e) {
        m_imported = false;
        ErrorBox(e.message());
    }
}

// The dialog lives on the stack and is gone when this returns, so the caller does not learn
// whether anything was imported.
void ShowImpPrice(TFQ7CDataSql& sql, QWidget* parent)
{
    TFQ7CImpPrice_ wizard(sql, parent);
    q7::runModal(wizard);
}
