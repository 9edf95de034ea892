// New positions of the estimate window: the new-position mode with its catalogue and table
// edits, the insertion of a catalogue table and the user's own position.
#include "Q7CChild.h"
#include "Q7CChildParts.h"

#include <OxBoxes.h>
#include <Oxutil.h>
#include <OxutilWords.h>
#include <OxRichEditEx.h>
#include <Q7CAdd.h>
#include <Q7CData.h>
#include <Q7CKnrCatalogues.h>
#include <Q7CKnrLink.h>
#include <Q7CLimits.h>
#include <Q7CNakZero.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CPosPanel.h>
#include <Q7CSelTable.h>
#include <Q7CUtil.h>
#include <Q7CXml.h>
#include <RmsCache.h>
#include <RmsNode.h>
#include <RmsSubCache.h>
#include <SkCharge.h>
#include <q7/exception.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTreeWidget>
#include <cmath>
#include <pugixml.hpp>
#include <set>

namespace {

const QString kReadFailed = QStringLiteral("Niepowodzenie odczytu tabeli z katalogu\n\r");

// Key and focus events of an edit handed to the window.
class EditHooks : public QObject {
public:
    // Either callback may be empty. The key callback returns true to swallow the key, whereas the
    // leave callback cannot stop the event, so the edit still handles its own loss of focus. The
    // parent owns the hooks, which ties them to the edit.
    EditHooks(QObject* parent, std::function<bool(QKeyEvent*)> key, std::function<void()> leave)
        : QObject(parent), m_key(std::move(key)), m_leave(std::move(leave))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress && m_key && m_key(static_cast<QKeyEvent*>(event)))
            return true;
        if (event->type() == QEvent::FocusOut && m_leave)
            m_leave();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(QKeyEvent*)> m_key;
    std::function<void()> m_leave;
};

// An attribute that must hold a whole number: a NAK that cannot be read fails the insertion,
// so that no row is built from a guess.
int StrictInt(const pugi::xml_node& node, const char* name, int low, int high)
{
    const QString text = GetXmlAttr(node, name).trimmed();
    bool ok = false;
    // Read as 64 bits so that the range is tested before narrowing: "300" for a limit of 255 is
    // refused, not wrapped to 44. A missing attribute is empty text and throws too.
    const qlonglong v = text.toLongLong(&ok);
    if (!ok || v < low || v > high)
        throw q7::Exception(QStringLiteral("Niepoprawne ") + QLatin1String(name) + QStringLiteral(" <") + text.left(20)
                            + QStringLiteral("> w węźle <") + XmlNodeName(node) + u'>');
    return int(v);
}

// A whole number; 0 when it is none.
int IntOrZero(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : 0;
}

// Takes "." as the decimal separator and refuses "inf" and "nan". On failure value has been
// overwritten all the same, so a caller that goes on must set it itself, as the reading of the
// norm does.
bool ParseFloat(const QString& text, double& value)
{
    bool ok = false;
    value = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(value);
}

// One input row of a catalogue position, read and checked before anything is built.
struct NakSpec {
    TRmsCode Code;
    int Local = 0;
    double Norm = 0;
    int Flags = 0;
    int Group = 0;
    uint8_t Unit = 0;
    // Tells a unit found in the register from the zero default. Without it the new row's OldUnit
    // is left as constructed.
    bool HasUnit = false;
};

// A measurement line as read from the catalogue, its unit and normative already checked. The real
// objects are made from these only after the whole text has been accepted.
struct SurvaySpec {
    int QuestionCode = 0;
    QString Question;
    int Unit = 0;
    double Normative = 0;
};

// The cached inputs there are now.
std::set<const TRmsNode*> CachedInputs(TRmsCache& cache)
{
    // A snapshot of pointers, taken before an insertion so that DropNewInputs can tell new inputs
    // from old ones by identity. It is meaningful only while the lock is held.
    std::set<const TRmsNode*> nodes;
    for (const auto& sub : cache.Subs)
        for (const TRmsNode* n : sub->ByNumber.Items())
            nodes.insert(n);
    return nodes;
}

// Drops the cached inputs added since before that no row uses.
void DropNewInputs(TRmsCache& cache, const std::set<const TRmsNode*>& before)
{
    for (const auto& sub : cache.Subs) {
        // Copied before the loop, because DropNode takes entries out of the container being
        // walked.
        const QList<TRmsNode*> nodes = sub->ByNumber.Items();
        for (TRmsNode* n : nodes)
            if (!before.count(n) && n->Users->GetCount() == 0)
                sub->DropNode(n);
    }
}

}

// ---- Services ------------------------------------------------------------------------------

TQ7CKnrSource& TQ7CChildServices::KnrSource() { return KnrLink(); }

std::optional<std::pair<QString, QString>> TQ7CChildServices::SelectTable(const QString&) { return std::nullopt; }

void TQ7CChildServices::ShowWorkList(const QString& catalogue, const QString& table)
{
    ShowLroList(KnrSource(), catalogue, table);
}

// ---- The mode --------------------------------------------------------------------------------

void TMDIChild::BuildNewPosition()
{
    // Creates the mode's state and attaches the handlers to the catalogue and table edits. Both
    // edited flags follow textEdited, which reports typing and not setText, so text filled in by
    // the program does not count as the user's.
    m_newPos = std::make_unique<TQ7CNewPosState>();
    QLineEdit* cat = m_posPanel->edCatalog;
    QLineEdit* tab = m_posPanel->edTable;
    connect(cat, &QLineEdit::textEdited, this, [this] { m_newPos->CatalogEdited = true; });
    connect(tab, &QLineEdit::textEdited, this, [this] {
        if (!m_data->Loading)
            m_newPos->TableEdited = true;
    });
    cat->installEventFilter(new EditHooks(
        cat,
        [this](QKeyEvent* key) {
            // Outside the mode keys and focus changes take their ordinary course; the hooks stay
            // installed for the window's life.
            if (!m_newPositionMode)
                return false;
            if (key->key() == Qt::Key_F2) {
                SelectKnr(true);
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                CancelNewPosition();
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                CatalogEnter();
                return true;
            }
            return false;
        },
        [this] {
            // Leaving the catalogue checks it only if something was typed and not yet confirmed. A
            // known symbol lowers the flag, empties the table and moves on; an unknown one leaves
            // the flag up and brings the focus back.
            if (!m_newPositionMode || !m_newPos->CatalogEdited)
                return;
            QLineEdit* cat = m_posPanel->edCatalog;
            const QString symbol = ExpandKnrSymbol(cat->text());
            cat->setText(symbol);
            if (KnrExists(symbol)) {
                m_newPos->CatalogEdited = false;
                m_posPanel->edTable->clear();
                m_posPanel->edTable->setFocus();
            } else {
                ErrorBoxFmt(QStringLiteral("Katalogu o symbolu <%s> nie znaleziono"), {symbol});
                cat->setFocus();
            }
        }));
    tab->installEventFilter(new EditHooks(
        tab,
        [this](QKeyEvent* key) {
            if (!m_newPositionMode)
                return false;
            if (key->key() == Qt::Key_F2) {
                SelectQ7Tab();
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                CancelNewPosition();
                return true;
            }
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                TableEnter();
                return true;
            }
            return false;
        },
        [this] {
            // Guard is raised while the program itself fills or focuses the edits, so that this
            // handler does not start an insertion in the middle of that.
            if (!m_newPositionMode || m_newPos->Guard)
                return;
            // Going back to the catalogue drops the typed table number instead of inserting it.
            // Any other way out inserts what was typed, or returns the focus to the table edit
            // when nothing was, until the mode is left. A hidden window does not pull the focus
            // back.
            if (QApplication::focusWidget() == m_posPanel->edCatalog) {
                m_posPanel->edTable->clear();
                m_newPos->TableEdited = false;
            } else if (m_newPos->TableEdited) {
                TableEnter();
            } else if (isVisible()) {
                m_posPanel->edTable->setFocus();
            }
        }));
}

// Switches the window between browsing and choosing a new position: in the mode the tree, the
// header and the lower tabs are out of reach and the two edits open. It can be called again with
// the same value, as NewPosition does.
void TMDIChild::SetNewPositionMode(bool on)
{
    m_newPositionMode = on;
    UpdateEscKey();
    QLineEdit* cat = m_posPanel->edCatalog;
    QLineEdit* tab = m_posPanel->edTable;
    m_posTabs->setVisible(!on);
    m_posPanel->edHeader->setEnabled(!on);
    m_tree->setEnabled(!on);
    bool edits = on;
    if (!on) {
        auto* pos = m_curNode && m_curNode->Kind == NodeKindPosition ? static_cast<TQ7DatNode*>(m_curNode) : nullptr;
        // Outside the mode the catalogue and table texts can be changed only for the user's own
        // position.
        edits = pos && pos->Naks->GetOwnPosition();
    }
    for (QLineEdit* e : {cat, tab}) {
        e->setEnabled(edits);
        e->setReadOnly(!edits);
    }
    if (TQ7CMainFrame* main = MainFrame())
        main->SetPositionCommands(m_curItem && !on, (m_curNode && m_curNode->Parent) || on);
}

void TMDIChild::NewPosition()
{
    NewPosition(false);
}

// Enters the mode after the current node's edits are stored. An own position is inserted at once,
// which also ends the mode; for a catalogue position the edits are filled and wait for a table
// number, with tableText as a first proposal.
void TMDIChild::NewPosition(bool own, const QString& tableText)
{
    if (!m_curNode || m_newPositionMode)
        return;
    // The chooser is modal: the document's lock is not held here, only around the insertion.
    if (!CommitNodeEdits())
        return;
    // Set before the catalogue chooser, because CancelNewPosition does nothing outside the mode
    // and a cancelled choice relies on it.
    SetNewPositionMode(true);
    // The page is found by its caption, so changing the text of the tab breaks this switch.
    for (int i = 0; i < m_pages->count(); ++i)
        if (m_pages->tabText(i) == QLatin1String("Pozycje"))
            m_pages->setCurrentIndex(i);
    // The symbol is shared with the main window's catalogue edit.
    if (TQ7CMainFrame* main = MainFrame(); main && m_catalogSymbol.trimmed().isEmpty())
        m_catalogSymbol = main->KnrSymbol().trimmed();
    if (!own && m_catalogSymbol.trimmed().isEmpty()) {
        const std::optional<QString> symbol = m_services->ChooseCatalogue();
        if (!symbol) {
            CancelNewPosition();
            return;
        }
        m_catalogSymbol = *symbol;
        if (TQ7CMainFrame* main = MainFrame())
            main->SetKnrSymbol(*symbol);
    }
    QLineEdit* cat = m_posPanel->edCatalog;
    QLineEdit* tab = m_posPanel->edTable;
    m_posPanel->ClearPositionPanel();
    // The earlier value is kept and put back, not simply cleared, so a load already under way
    // remains marked.
    const bool loading = m_data->Loading;
    m_data->Loading = true;
    if (own) {
        cat->setText(QStringLiteral("Pozycja"));
        tab->setText(QStringLiteral("własna"));
    } else {
        cat->setText(m_catalogSymbol);
        m_posPanel->edHeader->clear();
    }
    m_posPanel->edHeader->document()->setModified(false);
    m_posPanel->edCalc->clear();
    m_posPanel->edCalc->document()->setModified(false);
    m_posPanel->edResults->clear();
    m_data->Loading = loading;
    cat->setModified(false);
    // Repeated after the panel was cleared, so that both edits are certainly enabled when the
    // focus is set below.
    SetNewPositionMode(true);
    m_newPos->TableEdited = false;
    m_newPos->CatalogEdited = false;
    if (own) {
        InsertOwnPosition();
    } else {
        m_newPos->Guard = true;
        tab->setText(tableText);
        tab->setModified(false);
        tab->setFocus();
        // Puts the cursor after the first character, or at 0 when the proposal is empty.
        tab->setCursorPosition(std::min<int>(1, int(tableText.size())));
        m_newPos->Guard = false;
        // A proposed number counts as typed, so leaving the edit inserts it without further
        // typing.
        m_newPos->TableEdited = !tableText.trimmed().isEmpty();
    }
    UpdateCommands();
}

void TMDIChild::CancelNewPosition()
{
    if (!m_newPositionMode)
        return;
    // The mode ends first; then the reload puts the current node's values back into the panel that
    // NewPosition had cleared.
    SetNewPositionMode(false);
    if (m_panel)
        m_panel->ReloadNode(m_curNode);
    UpdateCommands();
}

// ---- The catalogue and table edits -------------------------------------------------------------

void TMDIChild::SelectKnr(bool byKey)
{
    const std::optional<QString> symbol = m_services->ChooseCatalogue();
    if (!symbol)
        return;
    m_catalogSymbol = *symbol;
    if (TQ7CMainFrame* main = MainFrame())
        main->SetKnrSymbol(*symbol);
    QLineEdit* cat = m_posPanel->edCatalog;
    // Compared without regard to case. Choosing the same catalogue again keeps the table number
    // already typed, while a different one empties it.
    const bool differs = symbol->compare(cat->text(), Qt::CaseInsensitive) != 0;
    cat->setText(*symbol);
    if (differs) {
        m_newPos->CatalogEdited = byKey;
        m_posPanel->edTable->clear();
        m_posPanel->edTable->setFocus();
    }
}

void TMDIChild::CatalogEnter()
{
    QLineEdit* cat = m_posPanel->edCatalog;
    const QString symbol = ExpandKnrSymbol(cat->text());
    cat->setText(symbol);
    if (KnrExists(symbol)) {
        // Lowered before the focus moves, as moving it runs the leave handler, which would
        // otherwise check the same symbol a second time.
        m_newPos->CatalogEdited = false;
        m_posPanel->edTable->clear();
        m_posPanel->edTable->setFocus();
    } else {
        ErrorBoxFmt(QStringLiteral("Katalogu o symbolu <%s> nie znaleziono"), {symbol});
    }
}

void TMDIChild::TableEnter()
{
    InsertCatalogTable(m_posPanel->edCatalog->text(), m_posPanel->edTable->text());
}

// Lets the user choose a table and inserts it straight away. No choice leaves both edits as they
// were.
void TMDIChild::SelectQ7Tab()
{
    // The chooser fails on a catalogue gone from the register since it was typed: a box, and
    // the position stays to be chosen (the key handler must not pass the failure on).
    std::optional<std::pair<QString, QString>> chosen;
    try {
        chosen = m_services->SelectTable(m_posPanel->edCatalog->text().trimmed());
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
        return;
    }
    if (!chosen)
        return;
    m_posPanel->edCatalog->setText(chosen->first);
    m_newPos->CatalogEdited = false;
    m_newPos->Guard = true;
    m_posPanel->edTable->setText(chosen->second);
    m_newPos->Guard = false;
    InsertCatalogTable(chosen->first, chosen->second);
}

void TMDIChild::ShowWorkList()
{
    auto* pos = m_curNode && m_curNode->Kind == NodeKindPosition ? static_cast<TQ7DatNode*>(m_curNode) : nullptr;
    if (!pos)
        return;
    m_services->ShowWorkList(pos->Catalogue, pos->Table);
}

// ---- Insertion ----------------------------------------------------------------------------------

bool TMDIChild::InsertCatalogTable(const QString& catalogue, const QString& table)
{
    // Outside new-position mode (the catalogue search) the current node keeps its edits.
    if (!m_newPositionMode && !CommitNodeEdits())
        return false;
    // Runs the insertion and turns its failures into a message box, so callers such as the key
    // handlers see just true or false. In the mode a failure returns the focus to the table edit
    // for another try.
    bool inserted = false;
    try {
        inserted = BuildPositionFromTable(catalogue, table);
    } catch (const q7::Exception& e) {
        ErrorBox(kReadFailed + e.message());
    } catch (const std::exception& e) {
        ErrorBox(kReadFailed + QString::fromUtf8(e.what()));
    }
    if (!inserted && m_newPositionMode) {
        m_newPos->Guard = true;
        m_posPanel->edTable->setFocus();
        m_newPos->Guard = false;
    }
    return inserted;
}

// Links the node into the document and returns the tree item it belongs under, with beforeItem set
// when it must stand in front of another. After a position it becomes the next sibling, otherwise
// the last child of the current node. Both callers hold the lock.
QTreeWidgetItem* TMDIChild::PlaceNewNode(TQ7DatNode* node, QTreeWidgetItem*& beforeItem)
{
    beforeItem = nullptr;
    TQ7Node* cur = m_curNode;
    QTreeWidgetItem* parentItem = nullptr;
    if (cur->Kind == NodeKindPosition) {
        if (TQ7Node* next = cur->GetNextSibling()) {
            m_data->Nodes->InsertBefore(next, node);
            beforeItem = ItemOf(next);
        } else {
            m_data->Nodes->AddChild(cur->Parent, node);
        }
        parentItem = m_curItem ? m_curItem->parent() : nullptr;
    } else {
        m_data->Nodes->AddChild(cur, node);
        parentItem = m_curItem;
    }
    // Comes after the linking, since that is what gives the node its parent.
    node->SetCharges(node->Parent->Charges);
    node->Id = m_data->NextId();
    return parentItem;
}

// Makes the tree item of a node already in the document, selects it and leaves the mode. It runs
// without the lock, after PlaceNewNode has supplied the two items.
void TMDIChild::ShowNewNode(TQ7DatNode* node, QTreeWidgetItem* parentItem, QTreeWidgetItem* beforeItem)
{
    auto* item = static_cast<TQ7CTreeItem*>(
        AddItem(static_cast<TQ7CTreeItem*>(parentItem), static_cast<TQ7CTreeItem*>(beforeItem), node->GetCaption(), node));
    node->TreeNode = item;
    m_data->SetModified(true);
    RenumberItems(parentItem);
    SetNewPositionMode(false);
    m_newPos->TableEdited = false;
    // Selecting an item normally stores the edits of the node being left. The panel now holds the
    // texts of the new-position mode, which must not be written into that node.
    m_suppressCommit = true;
    SelectItem(item);
    m_suppressCommit = false;
    // The measurement first: the user types the quantity right away.
    m_posPanel->PageControlMid->setCurrentWidget(m_posPanel->tsObmiar);
    QLineEdit* obmiar = m_posPanel->edObmiar;
    obmiar->setEnabled(true);
    obmiar->setFocus();
    // setText clears the modified flag, so it is read first and restored. The text loses its first
    // four characters and gets a space in front: "abcdef" becomes " ef", with the cursor before
    // the space.
    const bool modified = obmiar->isModified();
    obmiar->setText(u' ' + obmiar->text().mid(4));
    obmiar->setModified(modified);
    obmiar->setCursorPosition(0);
}

// Works in three stages: the catalogue text is read and checked in full, the node is built and
// inserted under the lock, and then the shown position is completed by dialogs. A failure throws,
// or returns false when the user has already been told; cancelling a later dialog does not undo
// the insertion.
bool TMDIChild::BuildPositionFromTable(const QString& catalogue, const QString& table)
{
    if (!m_curNode)
        throw q7::Exception(QStringLiteral("Brak bieżącego rozdziału"));
    m_newPos->Steps.Reset();
    TQ7CKnrSource& link = m_services->KnrSource();
    const int index = link.OpenKnr(catalogue.trimmed());
    if (index < 0)
        throw q7::Exception(QStringLiteral("Niepowodzenie dostępu do katalogu"));
    bool isNumber = false;
    // Tests only that the text is a number. The text itself goes to GetPosId, with any leading
    // zeros in place.
    table.trimmed().toInt(&isNumber);
    if (!isNumber)
        throw q7::Exception(QStringLiteral("Niepoprawny numer tabeli katalogu"));
    const int posId = link.GetPosId(index, table.trimmed());
    QString xml;
    uint8_t flag = 0;
    if (!link.GetKnrPos(index, posId, xml, flag)) {
        ErrorBoxFmt(QStringLiteral("Nie znaleziono tabeli <%s> w katalogu <%s>"), {table, catalogue});
        return false;
    }
    // Socket 0 is the SQL catalogue base: only its rows take their unit from the register.
    const bool fromSql = link.KnrId(index) % 100 == 0;

    // ---- Read and check everything before the tree or the cache changes ----
    TFQ7CXml& dom = FQ7CXml();
    // The XML document is a shared object, so it is released on each way out, whether by return or
    // by exception.
    struct Detach {
        ~Detach() { FQ7CXml().Detach(); }
    } detach;
    dom.LoadFromText(xml);
    std::vector<pugi::xml_node> found;
    if (dom.DocumentElement() && XmlNodeName(dom.DocumentElement()) == QLatin1String("POZYCJA"))
        found.push_back(dom.DocumentElement());
    for (const pugi::xml_node& n : XmlElementsByTagName(dom.DocumentElement(), "POZYCJA"))
        found.push_back(n);
    if (found.empty())
        throw q7::Exception(QStringLiteral("Pusta lista danych pozycji"));
    // Not fatal: the user is told and the first element is used.
    if (found.size() > 1)
        ErrorBox(QStringLiteral("Lista danych pozycji zawiera wiecej niż jeden węzeł <POZYCJA>"));
    const pugi::xml_node position = found.front();

    QString title, posCatalogue, posTable;
    QList<SurvaySpec> survays;
    for (pugi::xml_node child = position.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const QString name = XmlNodeName(child);
        if (name == QLatin1String("TYTUL")) {
            title = GetXmlNodeText(child);
        } else if (name == QLatin1String("PODSTAWA")) {
            // A symbol that names a whole table or chapter is turned down here. Nothing has been
            // built yet, so there is nothing to undo.
            if (GetXmlAttr(child, "typ").compare(QLatin1String("pozycja"), Qt::CaseInsensitive) != 0) {
                ErrorBoxFmt(QStringLiteral("Symbol <%s> w katalogu <%s> nie jest ostatnim poziomem wyboru.\n\r"
                                           "Nie jest to kolumna tabeli ale symbol całej tabeli lub rozdziału.\n\r"
                                           "Poprawny symbol pozycji powinien składać się z 6-ciu cyfr."),
                            {table, catalogue});
                return false;
            }
            posCatalogue = GetXmlAttr(child, "katalog");
            posTable = GetXmlAttr(child, "tabela");
        } else if (name == QLatin1String("TOBM")) {
            for (pugi::xml_node obm = child.child("OBM"); obm; obm = obm.next_sibling("OBM")) {
                SurvaySpec s;
                s.QuestionCode = IntOrZero(GetXmlAttr(obm, "pytanie_kod"));
                s.Question = GetXmlAttr(obm, "pytanie");
                s.Unit = IntOrZero(GetXmlAttr(obm, "jm_kod"));
                if (!IsUnitCode(s.Unit))
                    throw q7::Exception(QStringLiteral("Nieznany kod jednostki w węźle <OBMIAR>"));
                // As the estimate file's reader takes it.
                if (!ParseFloat(GetXmlAttr(obm, "normatyw"), s.Normative) || !IsFileReal(s.Normative))
                    throw q7::Exception(QStringLiteral("Brak lub niepoprawny normatyw w węźle <OBMIAR>"));
                // In the decimals the estimate file keeps (a catalogue may hold more).
                s.Normative = KeptNormative(s.Normative);
                survays << s;
            }
        } else if (name == QLatin1String("NAKSEL")) {
            // The choices offered by the table are only collected at this point. They run after
            // the position is in the tree, because the steps work on a finished node.
            const int step = m_newPos->Steps.AddStep(AddStepInput);
            m_newPos->Steps.AddOption(step, QString(), GetXmlAttr(child, "lista"), QString());
        } else if (name == QLatin1String("NAKGRP") || name == QLatin1String("NAKVAR")) {
            const int step = m_newPos->Steps.AddStep(name == QLatin1String("NAKGRP") ? AddStepSets : AddStepVariant);
            m_newPos->Steps.AddOption(step, GetXmlAttr(child, "pytanie"), GetXmlAttr(child, "lista"),
                                      GetXmlAttr(child, "dodatek"));
        }
    }
    QList<NakSpec> naks;
    QStringList beyond;
    for (pugi::xml_node list = position.child("TNAK"); list; list = list.next_sibling("TNAK")) {
        for (pugi::xml_node nak = list.child("NAK"); nak; nak = nak.next_sibling("NAK")) {
            NakSpec s;
            const int kind = StrictInt(nak, "typ", 0, 255);
            ParseNakCodeOfKind(kind, GetXmlAttr(nak, "kod"), s.Code);
            s.Local = IntOrZero(GetXmlAttr(nak, "lokalny"));
            double norm = 0;
            const QString normText = GetXmlAttr(nak, "norma");
            // Unlike the kind and the group, an unreadable norm does not stop the insertion. It
            // becomes 0 and is asked for at the end if the row is active.
            if (!ParseFloat(normText, norm))
                norm = 0;
            s.Norm = KeptNorm(norm);
            // A norm no quantity holds would be saved into a file that does not open without a
            // question: told, and taken as 0, for which the norm is asked below.
            if (!IsQuantity(s.Norm)) {
                beyond << QuantityBeyondText(QStringLiteral("Norma"), normText.trimmed())
                              + QStringLiteral(" - nakład <%1>, przyjęto 0").arg(NakCodeToStr(s.Code));
                s.Norm = 0;
            }
            s.Flags = IntOrZero(GetXmlAttr(nak, "flagi"));
            s.Group = StrictInt(nak, "grupa", INT32_MIN, INT32_MAX);
            if (fromSql) {
                TQ7CRmsData record;
                if (TQ7CRmsLookup* lookup = ModelRmsLookup(); lookup && lookup->GetRmsBySymbol(s.Code, record)) {
                    s.Unit = record.Unit;
                    s.HasUnit = true;
                }
            }
            naks << s;
        }
    }

    if (!beyond.isEmpty())
        ErrorBox(beyond.join(QStringLiteral("\n\r")));

    // ---- Build and insert under the lock; undone whole on failure ----
    auto* node = static_cast<TQ7DatNode*>(CreateNodeOfKind(m_data.get(), NodeKindPosition));
    node->SetTitle(title);
    node->Catalogue = posCatalogue;
    node->Table = posTable;
    for (const SurvaySpec& s : std::as_const(survays)) {
        auto* line = new TQ7Survay();
        line->Node = node;
        line->QuestionCode = s.QuestionCode;
        line->Question = s.Question;
        line->UnitCode = uint8_t(s.Unit);
        line->Normative = s.Normative;
        line->Measured = 0;
        node->Survays->Add(line);
    }
    QTreeWidgetItem* parentItem = nullptr;
    QTreeWidgetItem* beforeItem = nullptr;
    // Noted before the document is touched, so a rolled back insertion does not leave an
    // unmodified document marked as changed.
    const bool wasModified = m_data->IsModified();
    {
        CalcSuspension suspension(m_data.get());
        QMutexLocker locker(&m_data->Lock);
        TRmsCache& cache = *m_data->RmsCache;
        const std::set<const TRmsNode*> before = CachedInputs(cache);
        // Tells the handler below whether the node got into the tree, as only then is there
        // something to detach.
        bool placed = false;
        try {
            parentItem = PlaceNewNode(node, beforeItem);
            placed = true;
            // Read after placing, because PlaceNewNode hands the parent's charges to the node.
            const TChgsRec* charges = node->Charges;
            int rateIndex = -1;
            const bool byRate = charges && ChargeFlag(*charges, ChgFlagLabourRate)
                                && FindCharge(*charges, QStringLiteral("R "), rateIndex);
            for (const NakSpec& s : std::as_const(naks)) {
                auto row = std::make_unique<TQ7NakEx>(m_data.get());
                row->Node = node;
                row->Code = s.Code;
                row->OldCode = s.Code;
                row->Norm = s.Norm;
                row->OldNorm = s.Norm;
                row->Flags = s.Flags;
                row->Mark = u' ';
                row->Group = s.Group;
                if (s.HasUnit)
                    row->OldUnit = s.Unit;
                row->Flags |= NakFlagActive;
                bool fromRate = false;
                q7::Currency price;
                if (s.Code.Kind == NakKindR && byRate) {
                    // Amounts are kept in ten-thousandths, so a rate of 15.25 becomes 152500.
                    // Rounding matters: a product that comes out as 123499.9999 must give 123500
                    // and not lose a unit.
                    price = q7::Currency::fromRaw(std::llround(double(charges->Item(rateIndex).Rate) * 10000.0));
                    fromRate = true;
                }
                // The flag is set or cleared in both cases, so whatever the catalogue's own flags
                // say about it has no effect.
                row->Flags = fromRate ? (row->Flags | NakFlagPriceFromRate) : (row->Flags & ~NakFlagPriceFromRate);
                row->Price = price;
                // An input of kind J has no cached input. For the others a missing one throws, and
                // the whole insertion is undone.
                TRmsNode* cached = s.Code.Kind == NakKindJ
                                       ? nullptr
                                       : cache.FindOrAdd(s.Code, u' ', 2, true, fromRate, s.Local, price);
                if (!cached && s.Code.Kind != NakKindJ)
                    throw q7::Exception(QStringLiteral("Brak nakładu o kodzie <") + NakCodeWithKindMark(s.Code, s.Local)
                                        + u'>');
                if (cached) {
                    // The link runs both ways: the row knows its input and the input lists the
                    // row. DropNewInputs depends on that list to see which inputs are in use.
                    row->SetRmsNode(cached);
                    cached->Users->Add(row.get());
                }
                node->Naks->Add(row.release());
            }
        } catch (...) {
            if (placed)
                node->Detach();
            delete node;   // its rows leave their cached inputs
            // Has to follow the deletion of the node: until its rows have left their inputs, the
            // new inputs still count as used and would stay in the cache.
            DropNewInputs(cache, before);
            m_data->SetModified(wasModified);
            throw;
        }
    }
    // The elements are not read past this point, so the shared document is given back before the
    // modal dialogs and not at the end of the method.
    FQ7CXml().Detach();
    ShowNewNode(node, parentItem, beforeItem);

    // The table's variants, then a norm for every active catalogue row without one.
    {
        TFQ7CAdd wizard(this);
        m_newPos->Steps.Run(node, wizard);
    }
    // Read again from the node once the steps have run, and marked unmodified so that it is not
    // taken for the user's typing.
    m_posPanel->edHeader->setPlainText(node->Title);
    m_posPanel->edHeader->document()->setModified(false);
    RenumberItems(ItemOf(node));
    const int rms = node->RmsInputCount();
    QList<TQ7NakEx*> zero;
    {
        // The rows are only collected under the lock. The dialogs open after it is released, so it
        // is not held while the user thinks.
        QMutexLocker locker(&m_data->Lock);
        for (int i = 0; i < rms && i < node->Naks->GetCount(); ++i) {
            TQ7NakEx* row = node->Naks->GetItem(i);
            if (row->GetActive() && row->Norm == 0)
                zero << row;
        }
    }
    for (TQ7NakEx* row : std::as_const(zero)) {
        TFQ7CNakZero dialog(this);
        dialog.ZeroNormDialog(row);
    }
    m_posPanel->RefreshPositionValues();
    UpdateCommands();
    return true;
}

void TMDIChild::InsertOwnPosition()
{
    auto* node = static_cast<TQ7DatNode*>(CreateNodeOfKind(m_data.get(), NodeKindPosition));
    node->Naks->SetOwnPosition(true);
    node->Catalogue = QStringLiteral("Pozycja");
    node->Table = QStringLiteral("własna");
    // An own position starts with a single measurement line whose normative is 1, so it has a
    // quantity to fill in although no catalogue supplied one.
    auto* line = new TQ7Survay();
    line->Node = node;
    line->UnitCode = 90;
    line->Measured = 0;
    line->Normative = 1.0;
    line->Question = QStringLiteral("Obmiar");
    node->Survays->Add(line);
    QTreeWidgetItem* parentItem = nullptr;
    QTreeWidgetItem* beforeItem = nullptr;
    {
        CalcSuspension suspension(m_data.get());
        QMutexLocker locker(&m_data->Lock);
        // Simpler than the catalogue case: no inputs have been created, so deleting the node is
        // enough before the failure is passed on.
        try {
            parentItem = PlaceNewNode(node, beforeItem);
        } catch (...) {
            delete node;
            throw;
        }
    }
    ShowNewNode(node, parentItem, beforeItem);
    UpdateCommands();
}
