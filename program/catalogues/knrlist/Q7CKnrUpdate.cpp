/*
 * Compares a library's XML catalogue list with the KNR rows of its socket, shows the differences
 * in a grid and writes them on OK. The constructor does the whole comparison: listed rows start as
 * new, a table row of the same designation turns one into changed or unchanged, and table rows
 * without a partner are appended as deleted. Unchanged rows then drop out, and what remains in
 * m_rows feeds the grid, row for row, and later StoreRow. done() stores the rows in one
 * transaction, where a failing row does not stop the others. RunKnrUpdate wraps this and skips the
 * dialog when nothing differs.
 */
#include "Q7CKnrUpdate.h"

#include <OxBoxes.h>
#include <Q7CDataSql.h>
#include <Q7CDbTexts.h>
#include <Q7CXml.h>
#include <q7/exception.h>
#include <q7/modal.h>

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The longest name StoreRow passes on: of a name of 200 characters the first 128 are stored. The
// grid shows the full name.
constexpr int NameLength = 128;

QString Col0Text(const TFKnrRec& r)
{
    return r.Symbol + u'\n' + u'[' + r.Sign + u']';
}

// FillGrid shows this text and LayoutGrid measures it, so both must go on using the same function
// or the row heights no longer fit.
QString Col1Text(const TFKnrRec& r)
{
    return r.Name + u'\n' + r.Vendor + QStringLiteral(" wydanie: ") + r.Issue + QStringLiteral(" wersja: ")
        + r.Version;
}

// Trimmed like the XML attributes, so that padding blanks in a column do not make a designation or
// version look different.
QString Column(const TFbQuery& q, const char* name)
{
    return q.FieldByName(QString::fromLatin1(name)).AsString().trimmed();
}

}

TFQ7CKnrUpdate::TFQ7CKnrUpdate(TFQ7CDataSql& sql, int socket, const QString& knrListXml, QWidget* parent)
    : QDialog(parent), m_sql(sql), m_socket(socket)
{
    setObjectName(QStringLiteral("FQ7CKnrUpdate"));
    setWindowTitle(QStringLiteral("Aktualizacja listy katalogów"));

    // The library's list, in document order, every row new until the table says otherwise.
    {
        TFQ7CXml xml;
        // A parse error leaves the constructor here, before the database is touched.
        xml.LoadFromText(knrListXml);
        for (const pugi::xml_node& k : XmlElementsByTagName(xml.DocumentElement(), "KATALOG")) {
            TFKnrRec r;
            r.Symbol = GetXmlAttr(k, "symbol").trimmed();
            r.Sign = GetXmlAttr(k, "oznaczenie").trimmed();
            r.Issue = GetXmlAttr(k, "wydanie").trimmed();
            r.Vendor = GetXmlAttr(k, "wydawca").trimmed();
            r.Name = GetXmlAttr(k, "opis").trimmed();
            r.Version = GetXmlAttr(k, "wersja").trimmed();
            r.Group = GetXmlAttr(k, "grupa").trimmed();
            r.Link = socket;
            // The list marks an active catalogue with "T", the table with "A".
            r.Active = GetXmlAttr(k, "aktywny").trimmed() == QStringLiteral("T");
            r.Status = 1;
            m_rows.append(r);
        }
    }
    // Taken before table rows are appended. With 5 listed rows the search below covers indexes 0
    // to 4, while the first deleted row lands at 5.
    const int listed = int(m_rows.size());

    m_sql.RefreshMainTransaction();
    TFbQuery& q = m_sql.Q7CQuery;
    try {
        q.Close();
        q.SetSQL(QStringLiteral("select * from KNR where KNR_LINK = ?"));
        q.SetParam(0, TFbParam::Integer(socket));
        q.Open();
        for (; !q.Eof(); q.Next()) {
            const int id = q.FieldByName(QStringLiteral("KNR_ID")).AsInteger();
            const QString sign = Column(q, "KNR_SIGN");
            // Only the library's own rows are matched: a table row appended as deleted must not
            // be taken for a later row of the same designation.
            int found = -1;
            for (int i = 0; i < listed && found < 0; ++i)
                if (m_rows[i].Sign.compare(sign, Qt::CaseInsensitive) == 0)
                    found = i;
            if (found >= 0) {
                TFKnrRec& r = m_rows[found];
                // Only the id comes from the table, for KNR_UPDATE to find its row; the other
                // fields keep the library's values, which are the ones to be written.
                r.Id = id;
                // The version alone decides, as text and without regard to order: "1.1" against a
                // stored "1.0" gives 2, and so does "0.9". A new name under an equal version gives
                // 0 and the row drops out.
                r.Status = r.Version.compare(Column(q, "KNR_VERSION"), Qt::CaseInsensitive) != 0 ? 2 : 0;
                continue;
            }
            TFKnrRec r;
            r.Id = id;
            r.Symbol = Column(q, "KNR_SYMBOL");
            r.Sign = sign;
            r.Issue = Column(q, "KNR_ISSUE");
            r.Vendor = Column(q, "KNR_VENDOR");
            r.Name = Column(q, "KNR_NAME");
            r.Version = Column(q, "KNR_VERSION");
            r.Group = Column(q, "KNR_GROUP");
            r.Link = socket;
            r.Active = Column(q, "KNR_ACT") == QStringLiteral("A");
            // The library no longer lists this row. Its fields are filled for the grid; the
            // deletion itself needs only the id.
            r.Status = -1;
            m_rows.append(r);
        }
        q.Close();
    } catch (...) {
        q.Close();
        throw;
    }
    // Unchanged rows go only after the last table row was matched, because removing them sooner
    // would shift the indexes that listed bounds.
    m_rows.removeIf([](const TFKnrRec& r) { return r.Status == 0; });
    m_nothingToDo = m_rows.isEmpty();

    m_grid = new QTableWidget(this);
    m_grid->setObjectName(QStringLiteral("sgKnr"));
    m_grid->setColumnCount(3);
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Symbol"), QStringLiteral("Dane katalogu"), QStringLiteral("Status")});
    m_grid->setWordWrap(true);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->verticalHeader()->hide();
    m_grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->horizontalHeader()->setStretchLastSection(false);
    m_grid->setColumnWidth(0, 150);
    m_grid->setColumnWidth(2, 100);
    // The widths depend on the viewport, which also changes size when the vertical scroll bar
    // comes or goes, so the filter sits there and not on the dialog.
    m_grid->viewport()->installEventFilter(this);
    QHBoxLayout* buttons = q7::okCancelRow(*this);
    auto* main = new QVBoxLayout(this);
    main->addWidget(m_grid, 1);
    main->addLayout(buttons);
    resize(640, 400);
    // Comes after the widths of columns 0 and 2 are set, as LayoutGrid gives column 1 what they
    // leave.
    FillGrid();
}

QString TFQ7CKnrUpdate::StatusText(int status)
{
    switch (status) {
    case -1: return QStringLiteral("Usunięty");
    case 1: return QStringLiteral("Nowy");
    case 2: return QStringLiteral("Aktualizacja");
    default: return QString();
    }
}

void TFQ7CKnrUpdate::FillGrid()
{
    // The rows must exist before setItem can place anything in them. The grid then owns the items
    // and deletes them.
    m_grid->setRowCount(int(m_rows.size()));
    for (int i = 0; i < m_rows.size(); ++i) {
        const TFKnrRec& r = m_rows[i];
        const QString texts[3] = {Col0Text(r), Col1Text(r), StatusText(r.Status)};
        for (int c = 0; c < 3; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
            m_grid->setItem(i, c, item);
        }
    }
    LayoutGrid();
}

void TFQ7CKnrUpdate::LayoutGrid()
{
    const int width = m_grid->viewport()->width() - m_grid->columnWidth(0) - m_grid->columnWidth(2) - 25;
    // A viewport of 600 with columns of 150 and 100 leaves 600 - 150 - 100 - 25 = 325. At 300 only
    // 25 would remain, so the floor of 100 applies.
    const int w1 = std::max(width, 100);
    m_grid->setColumnWidth(1, w1);
    const QFontMetrics fm(m_grid->font());
    // The cell's own margins come off the wrapping width, as the item view draws it.
    const int wrap = std::max(w1 - 2 * (m_grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_grid) + 1), 1);
    for (int i = 0; i < m_rows.size(); ++i) {
        // The rectangle is far taller than any such text, so only its width limits the wrapping
        // and the result gives the full height needed.
        const QRect r = fm.boundingRect(QRect(0, 0, wrap, 1 << 20), Qt::TextWordWrap, Col1Text(m_rows[i]));
        // A text 30 high gives 34 and is raised to 42; one 60 high gives 64.
        m_grid->setRowHeight(i, std::max(r.height() + 4, 42));
    }
}

bool TFQ7CKnrUpdate::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed: the base class's answer is returned, so the viewport still
    // handles its own resize.
    if (watched == m_grid->viewport() && event->type() == QEvent::Resize)
        LayoutGrid();
    return QDialog::eventFilter(watched, event);
}

void TFQ7CKnrUpdate::StoreRow(const TFKnrRec& row)
{
    const auto text = [](const QString& s) { return TFbParam::String(s); };
    if (row.Status == -1) {
        TFbStoredProc& p = m_sql.Proc(QStringLiteral("KNR_DELETE"));
        p.ClearParams();
        p.SetParam(QStringLiteral("KNR_ID"), TFbParam::Integer(row.Id));
        p.ExecProc();
        return;
    }
    TFbStoredProc& p = m_sql.Proc(row.Status == 1 ? QStringLiteral("KNR_INSERT") : QStringLiteral("KNR_UPDATE"));
    // Parameters are cleared before each call, so that no value set earlier, such as a KNR_ID,
    // goes along with an insert.
    p.ClearParams();
    // A new row has no id yet and its Id is still 0, so KNR_ID is passed for a change only.
    if (row.Status == 2)
        p.SetParam(QStringLiteral("KNR_ID"), TFbParam::Integer(row.Id));
    p.SetParam(QStringLiteral("KNR_DEF"), TFbParam::Integer(0));
    p.SetParam(QStringLiteral("KNR_SYMBOL"), text(row.Symbol));
    p.SetParam(QStringLiteral("KNR_SIGN"), text(row.Sign));
    p.SetParam(QStringLiteral("KNR_ISSUE"), text(row.Issue));
    p.SetParam(QStringLiteral("KNR_VERSION"), text(row.Version));
    p.SetParam(QStringLiteral("KNR_VENDOR"), text(row.Vendor));
    p.SetParam(QStringLiteral("KNR_GROUP"), text(row.Group));
    p.SetParam(QStringLiteral("KNR_ACT"), text(QStringLiteral("A")));
    p.SetParam(QStringLiteral("KNR_PFX"), text(QString()));
    p.SetParam(QStringLiteral("KNR_NAME"), text(row.Name.left(NameLength)));
    p.SetParam(QStringLiteral("KNR_LINK"), TFbParam::Integer(m_socket));
    p.ExecProc();
}

void TFQ7CKnrUpdate::done(int result)
{
    // Cancel and closing the window end here, before any transaction is started or row written.
    if (result != QDialog::Accepted) {
        QDialog::done(result);
        return;
    }
    bool allStored = true;
    try {
        // A transaction that is already open is used as it is, and the commit below then covers
        // its earlier work too. If starting one fails, the dialog stays open and nothing was
        // written.
        if (!m_sql.Q7CTransaction.InTransaction())
            m_sql.Q7CTransaction.StartTransaction();
    } catch (const q7::Exception& e) {
        ErrorBox(QStringLiteral("Błąd aktualizacji bazy danych\n\r") + e.message());
        return;
    }
    // Made before the first row is stored and handed to TellStoredTexts after the last, so it
    // spans all the writes.
    TFbTextWatch watch;
    for (const TFKnrRec& row : std::as_const(m_rows)) {
        try {
            StoreRow(row);
        } catch (const q7::Exception&) {
            // The loop goes on after a failure. If the second of three rows fails, the first and
            // third are still committed and the dialog closes, but AllStored() answers false.
            allStored = false;
            ErrorBoxFmt(QStringLiteral("Niepowodzenie operacji na bazie danych, dla katalogu o symbolu <%s/%s>"),
                        {row.Symbol, row.Sign});
        }
    }
    TellStoredTexts(watch, QStringLiteral("listy katalogów"));
    try {
        m_sql.Q7CTransaction.CommitRetaining();
    } catch (const q7::Exception& e) {
        // Undone, so that OK again runs every row once more instead of adding them twice.
        try {
            // A failure of the rollback itself is dropped, since the box below reports the commit
            // error that led to it.
            m_sql.Q7CTransaction.RollbackRetaining();
        } catch (const q7::Exception&) {
        }
        ErrorBox(QStringLiteral("Błąd aktualizacji bazy danych\n\r") + e.message());
        return;
    }
    // Called only after the commit, so that the chooser's next reading finds the new rows.
    InvalidateKnrList();
    // Set only once the commit went through; after a failed one m_allStored keeps its initial
    // false.
    m_allStored = allStored;
    QDialog::done(result);
}

bool RunKnrUpdate(TFQ7CDataSql& sql, int socket, const QString& knrListXml, QWidget* parent)
{
    TFQ7CKnrUpdate dialog(sql, socket, knrListXml, parent);
    // False stands for several outcomes: no differences, a cancelled dialog, or an OK with at
    // least one failed row. The caller cannot tell them apart by the result.
    if (!dialog.HasChanges())
        return false;
    return q7::runModal(dialog) == QDialog::Accepted && dialog.AllStored();
}
