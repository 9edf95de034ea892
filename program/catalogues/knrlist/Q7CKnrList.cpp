/*
 * Fills the catalogue chooser from table KNR and keeps its symbol field, tree and OK button in
 * step. Showing the hidden dialog reads the table into m_recs and rebuilds the tree; a node holds
 * only its upper-cased designation, which FindRec turns back into an index of m_recs. Typing moves
 * the tree's selection, and a new selection writes the field, with m_typing breaking that circle.
 * done() checks field and selection before it accepts, then puts the choice at the head of
 * m_recent, which outlives rebuilds. KnrExists needs no shown dialog: it reads the table itself
 * whenever m_read is false.
 */
#include "Q7CKnrList.h"

#include <OxBoxes.h>
#include <Q7CConfig.h>
#include <Q7CDataSql.h>
#include <q7/exception.h>
#include <q7/modal.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScopedValueRollback>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

// Catalogue nodes carry the upper-cased designation; top nodes carry nothing.
constexpr int KeyRole = Qt::UserRole;

// The designation and a blank come first because SelectByText matches the typed text against the
// start of this one. Sign "2-02", Name "Konstrukcje" and Issue "1998" give "2-02 Konstrukcje
// (1998)".
QString NodeText(const TFKnrRec& r)
{
    return r.Sign + u' ' + r.Name + QStringLiteral(" (") + r.Issue + u')';
}

// Empty for a null node and for a top node alike, so callers test parent() before they look the
// key up.
QString Key(const QTreeWidgetItem* node)
{
    return node ? node->data(0, KeyRole).toString() : QString();
}

// The example catalogue the program ships beside itself; empty when it is not there.
QString ExampleCatalogue()
{
    const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("examples/PRZYKLAD.q7k"));
    // A folder of that name fails isFile too; the empty result makes EmptyListText leave out its
    // sentence on the example.
    return QFileInfo(file).isFile() ? QDir::toNativeSeparators(file) : QString();
}

}

TFQ7CKnrList::TFQ7CKnrList(TFQ7CDataSql& sql, QWidget* parent) : QDialog(parent), m_sql(sql)
{
    setObjectName(QStringLiteral("FQ7CKnrList"));
    setWindowTitle(QStringLiteral("Lista katalogów KNR"));
    m_edSymbol = new QLineEdit(this);
    m_edSymbol->setObjectName(QStringLiteral("edSymbol"));
    auto* label = new QLabel(QStringLiteral("&Symbol katalogu"), this);
    label->setBuddy(m_edSymbol);
    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("tvKnr"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    // textEdited comes from the user's typing only, not from setText, so writing the field in code
    // starts no search.
    connect(m_edSymbol, &QLineEdit::textEdited, this, [this] { SelectByText(); });
    // Clicking the node that is already current raises no currentItemChanged; this handler still
    // puts its designation back over whatever was typed.
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* n) { NodeClicked(n); });
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* n) { NodeDoubleClicked(n); });
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* n) { CurrentChanged(n); });
    m_lbEmpty = new QLabel(this);
    m_lbEmpty->setObjectName(QStringLiteral("lbEmpty"));
    m_lbEmpty->setWordWrap(true);
    m_lbEmpty->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_lbEmpty->setFrameShape(QFrame::StyledPanel);
    m_lbEmpty->setMargin(6);
    m_lbEmpty->hide();

    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(m_edSymbol, 1);
    QHBoxLayout* buttons = q7::okCancelRow(*this);
    // findChild sees btnOk only after okCancelRow has made it, so the row is built first.
    // CurrentChanged uses m_ok as well, but the tree stays empty until BuildTree.
    m_ok = findChild<QPushButton*>(QStringLiteral("btnOk"));
    m_ok->setEnabled(false);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top);
    main->addWidget(m_lbEmpty);
    main->addWidget(m_tree, 1);
    main->addLayout(buttons);
    resize(520, 440);
}

TFQ7CKnrList::~TFQ7CKnrList()
{
    // Only the installed chooser takes itself out; destroying another instance leaves the
    // registration alone.
    if (InstalledKnrCatalogues() == this)
        InstallKnrCatalogues(nullptr);
}

// Rows gather in a local list that replaces m_recs after the last one is read. A failure midway
// therefore leaves the former list and m_read as they were.
void TFQ7CKnrList::ReadCatalogues()
{
    m_sql.RefreshMainTransaction();
    TFbQuery& q = m_sql.Q7CQuery;
    QList<TFKnrRec> recs;
    try {
        // Q7CQuery belongs to m_sql and is shared with other users such as the update dialog, so
        // it is closed before new SQL is set and again on every way out.
        q.Close();
        q.SetSQL(QStringLiteral("select * from KNR order by KNR_SYMBOL"));
        q.Open();
        for (; !q.Eof(); q.Next()) {
            TFKnrRec r;
            r.Id = q.FieldByName(QStringLiteral("KNR_ID")).AsInteger();
            r.Symbol = q.FieldByName(QStringLiteral("KNR_SYMBOL")).AsString().trimmed();
            r.Sign = q.FieldByName(QStringLiteral("KNR_SIGN")).AsString().trimmed();
            r.Issue = q.FieldByName(QStringLiteral("KNR_ISSUE")).AsString().trimmed();
            r.Vendor = q.FieldByName(QStringLiteral("KNR_VENDOR")).AsString().trimmed();
            r.Name = q.FieldByName(QStringLiteral("KNR_NAME")).AsString().trimmed();
            r.Version = q.FieldByName(QStringLiteral("KNR_VERSION")).AsString().trimmed();
            r.Group = q.FieldByName(QStringLiteral("KNR_GROUP")).AsString().trimmed();
            r.Link = q.FieldByName(QStringLiteral("KNR_LINK")).AsInteger();
            r.Active = q.FieldByName(QStringLiteral("KNR_ACT")).AsString().trimmed() == QStringLiteral("A");
            recs.append(r);
        }
        q.Close();
    } catch (...) {
        q.Close();
        throw;
    }
    m_recs = std::move(recs);
    m_read = true;
}

int TFQ7CKnrList::FindRec(const QString& designation) const
{
    const QString t = designation.trimmed();
    // The search runs from the end: with one designation at indexes 3 and 7 the answer is 7. Only
    // the argument needs trimming, as ReadCatalogues has trimmed Sign.
    for (int i = int(m_recs.size()) - 1; i >= 0; --i)
        if (m_recs[i].Sign.compare(t, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QTreeWidgetItem* TFQ7CKnrList::AddCatalogueNode(QTreeWidgetItem* parent, int index, int position)
{
    auto* node = new QTreeWidgetItem;
    node->setText(0, NodeText(m_recs[index]));
    // The designation is stored rather than the index, because KnrExists may replace m_recs
    // without rebuilding the tree, and an index could then point at another row.
    node->setData(0, KeyRole, m_recs[index].Sign.toUpper());
    if (position < 0)
        parent->addChild(node);
    else
        parent->insertChild(position, node);
    return node;
}

void TFQ7CKnrList::BuildTree()
{
    // Deletes all nodes, the three top ones included, so their pointers must be set again before
    // anything else uses them.
    m_tree->clear();
    m_nodeRecent = new QTreeWidgetItem(m_tree, {QStringLiteral("Ostatnio używane")});
    m_nodeActive = new QTreeWidgetItem(m_tree, {QStringLiteral("Aktywne")});
    m_nodeInactive = new QTreeWidgetItem(m_tree, {QStringLiteral("Nieaktywne")});
    // The recently used list outlives a new reading: a catalogue gone from the table drops out.
    QStringList kept;
    // m_recent runs from newest to oldest, and appending in that order shows the newest on top.
    for (const QString& key : std::as_const(m_recent)) {
        const int i = FindRec(key);
        if (i < 0)
            continue;
        AddCatalogueNode(m_nodeRecent, i);
        kept << key;
    }
    m_recent = kept;
    // A recently used catalogue gets a second node here, so one designation can stand in the tree
    // twice.
    for (int i = 0; i < m_recs.size(); ++i)
        AddCatalogueNode(m_recs[i].Active ? m_nodeActive : m_nodeInactive, i);
    // The rows came ordered by KNR_SYMBOL, but the nodes show the designation first, hence the
    // sort by text. The recent group is left unsorted because its order is the order of use.
    m_nodeActive->sortChildren(0, Qt::AscendingOrder);
    m_nodeInactive->sortChildren(0, Qt::AscendingOrder);
    m_nodeRecent->setExpanded(true);
    m_nodeActive->setExpanded(true);
    m_nodeInactive->setExpanded(true);
    // A top node keeps OK disabled. The symbol field may still hold the text of the last visit,
    // but a catalogue node has to become current before it can be accepted.
    m_tree->setCurrentItem(m_nodeRecent);
}

void TFQ7CKnrList::SelectByText()
{
    // setCurrentItem calls CurrentChanged before it returns; the flag keeps that call from
    // replacing the half-typed text with a full designation. It is reset on leaving the method.
    const QScopedValueRollback typing(m_typing, true);
    const QString t = m_edSymbol->text().trimmed();
    const QString spaced = t + u' ';
    QTreeWidgetItem* first = nullptr;
    QTreeWidgetItem* withBlank = nullptr;
    // Nodes are visited from the top down, recent ones first. For "2-02", a recent "2-021 ..."
    // becomes first, but the walk goes on and an active "2-02 ..." wins as withBlank. Empty text
    // matches the very first node, a top one, which disables OK. Without a match the selection
    // stays.
    for (QTreeWidgetItemIterator it(m_tree); *it && !withBlank; ++it) {
        const QString text = (*it)->text(0);
        if (!first && text.startsWith(t, Qt::CaseInsensitive))
            first = *it;
        if (text.startsWith(spaced, Qt::CaseInsensitive))
            withBlank = *it;
    }
    if (QTreeWidgetItem* node = withBlank ? withBlank : first) {
        m_tree->setCurrentItem(node);
        m_tree->scrollToItem(node);
    }
}

void TFQ7CKnrList::MakeRecent(const TFKnrRec& rec)
{
    const QString key = rec.Sign.toUpper();
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < m_nodeRecent->childCount(); ++i)
        if (Key(m_nodeRecent->child(i)) == key) {
            // takeChild hands the node over without deleting it, so the same node can go back in
            // at the top.
            node = m_nodeRecent->takeChild(i);
            break;
        }
    if (node) {
        m_nodeRecent->insertChild(0, node);
    } else {
        const int index = FindRec(rec.Sign);
        if (index < 0)
            return;
        node = AddCatalogueNode(m_nodeRecent, index, 0);
        // The nodes taken out belong to the caller and must be deleted. With ten present, an
        // eleventh catalogue pushes out the lowest, the one unused for longest.
        while (m_nodeRecent->childCount() > MaxRecent)
            delete m_nodeRecent->takeChild(m_nodeRecent->childCount() - 1);
    }
    // m_recent follows the same steps as the nodes, since BuildTree recreates the group from it.
    // Removing the key before prepending keeps it single.
    m_recent.removeAll(key);
    m_recent.prepend(key);
    while (m_recent.size() > MaxRecent)
        m_recent.removeLast();
    m_nodeRecent->setExpanded(true);
    // Taking the node out can make a neighbour current and write that one's designation into the
    // field; selecting the node last brings the right one back.
    m_tree->setCurrentItem(node);
}

void TFQ7CKnrList::NodeClicked(QTreeWidgetItem* node)
{
    // Top nodes are kept out by the parent test: their empty key would match a catalogue with a
    // blank designation.
    const int i = node && node->parent() ? FindRec(Key(node)) : -1;
    if (i >= 0)
        m_edSymbol->setText(m_recs[i].Sign);
}

void TFQ7CKnrList::CurrentChanged(QTreeWidgetItem* node)
{
    const int i = node && node->parent() ? FindRec(Key(node)) : -1;
    m_ok->setEnabled(i >= 0);
    if (i >= 0 && !m_typing)
        m_edSymbol->setText(m_recs[i].Sign);
}

void TFQ7CKnrList::NodeDoubleClicked(QTreeWidgetItem* node)
{
    // accept() ends in done(), so a double click passes the same checks as OK.
    if (node && node->parent())
        accept();
}

void TFQ7CKnrList::done(int result)
{
    // Returning without QDialog::done keeps the dialog open. The field must name a known catalogue
    // and the current node must be one; if the two differ, the node wins and its designation
    // replaces the text. Cancel skips all of this.
    if (result == QDialog::Accepted) {
        const QString t = m_edSymbol->text().trimmed();
        if (FindRec(t) < 0) {
            ErrorBox(QStringLiteral("Nieznany symbol <") + t + QStringLiteral("> katalogu"));
            m_edSymbol->setFocus();
            return;
        }
        QTreeWidgetItem* node = m_tree->currentItem();
        const int selected = node && node->parent() ? FindRec(Key(node)) : -1;
        if (selected < 0)
            return;
        const TFKnrRec rec = m_recs[selected];
        m_edSymbol->setText(rec.Sign);
        MakeRecent(rec);
    }
    QDialog::done(result);
}

QString TFQ7CKnrList::GetKnrSymbol() const
{
    return m_edSymbol->text().trimmed().toUpper();
}

bool TFQ7CKnrList::KnrExists(const QString& designation)
{
    // A database error goes on to the caller and leaves m_read false, so the next call tries the
    // table again.
    if (!m_read)
        ReadCatalogues();
    return FindRec(designation) >= 0;
}

void TFQ7CKnrList::Invalidate()
{
    // Only the flag changes; the records and the tree stay usable until the next read.
    m_read = false;
}

void TFQ7CKnrList::Refresh()
{
    // After a failed read the tree is built from the records of the last good one, or stays
    // without catalogues if there was none, in which case the hint appears.
    try {
        ReadCatalogues();
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    }
    BuildTree();
    m_lbEmpty->setText(EmptyListText(ConfigValue(QStringLiteral("Folder bazy KNR")).trimmed(), ExampleCatalogue()));
    m_lbEmpty->setVisible(m_recs.isEmpty());
    m_edSymbol->setFocus();
}

QString TFQ7CKnrList::EmptyListText(const QString& knrFolder, const QString& exampleFile)
{
    QString text = QStringLiteral(
        "Program nie zna jeszcze żadnego katalogu.\n\n"
        "Katalog zapisany w pliku .q7k wczytuje się w oknie „Rejestr katalogów” (menu „Rejestry” > "
        "„Rejestr katalogów KNR”): przycisk „Wczytaj katalog KNR” na pasku okna albo „Wczytaj katalog z pliku” "
        "w menu podręcznym listy.");
    if (!exampleFile.isEmpty())
        text += QStringLiteral(" Przykładowy katalog do wypróbowania: ") + exampleFile + u'.';
    text += QStringLiteral("\n\nPliki starych katalogów (.DAT, .IDX, .QST z listą katalogi.xml) kopiuje się do folderu "
                           "z ustawienia „Folder bazy KNR”");
    if (!knrFolder.isEmpty())
        text += QStringLiteral(" (") + QDir::toNativeSeparators(knrFolder) + u')';
    text += QStringLiteral("; program zaproponuje je przy następnym uruchomieniu w oknie „Aktualizacja listy katalogów”.");
    return text;
}

void TFQ7CKnrList::setVisible(bool visible)
{
    // The test for being hidden keeps a repeated show from rebuilding the tree and losing the
    // user's selection.
    if (visible && !isVisible())
        Refresh();
    QDialog::setVisible(visible);
}
