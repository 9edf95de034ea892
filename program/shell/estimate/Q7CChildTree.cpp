// The estimate window's tree: chapters, deletion, striking out, own charges, dragging; and the
// moves of whole nodes through the clipboard and by merging another estimate file.
#include "Q7CChild.h"
#include "Q7CDescText.h"

#include <OxBoxes.h>
#include <OxTreeView.h>
#include <Q7CCalcThread.h>
#include <Q7CServices.h>
#include <Q7CDrag.h>
#include <Q7CPosPanel.h>
#include <Q7CData.h>
#include <Q7CMergeXml.h>
#include <Q7CNaks.h>
#include <Q7CNodes.h>
#include <Q7CScaf.h>
#include <Q7CXml.h>
#include <q7/replacefile.h>
#include <RmsCache.h>
#include <SkCharge.h>
#include <q7/codec.h>
#include <q7/datetime.h>
#include <q7/exception.h>
#include <q7/numtext.h>
#include <q7/prompts.h>

#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QTextEdit>
#include <QTimer>
#include <QApplication>
#include <pugixml.hpp>

namespace {

void CollectScafSymbols(const TQ7Node* node, QStringList& symbols)
{
    if (auto* pos = dynamic_cast<const TQ7DatNode*>(node)) {
        const QString s = pos->ScafSymbol.trimmed();
        if (!s.isEmpty() && !symbols.contains(s))
            symbols << s;
    }
    for (const TQ7Node* c : node->Children)
        CollectScafSymbols(c, symbols);
}

const QString kTextFilter = QStringLiteral("Pliki tekstowe (*.txt)|*.txt|Wszystkie pliki (*.*)|*.*");

}

// ---- Numbering and overlays --------------------------------------------------------------------

void TMDIChild::RenumberItems(QTreeWidgetItem* item)
{
    if (!item)
        return;
    auto* it = static_cast<TQ7CTreeItem*>(item);
    if (it->Node) {
        it->Node->Index = item->parent() ? int32_t(item->parent()->indexOfChild(item)) : 0;
        it->Node->TreeNode = it;
        it->setText(0, it->Node->GetCaption());
        it->Refresh();
        // The number box of the node shown follows its new place.
        if (m_posPanel && it->Node == m_posPanel->CurNode())
            m_posPanel->edPos->setText(it->Node->GetNumberToRoot());
    }
    for (int i = 0; i < item->childCount(); ++i)
        RenumberItems(item->child(i));
    m_tree->viewport()->update();
}

void TMDIChild::RefreshOverlays(QTreeWidgetItem* item, bool deep)
{
    if (!item)
        return;
    auto* it = static_cast<TQ7CTreeItem*>(item);
    if (it->Node) {
        it->Refresh();
        it->Node->SetRecalcPending(1);
    }
    if (deep)
        for (int i = 0; i < item->childCount(); ++i)
            RefreshOverlays(item->child(i), true);
}

// ---- Chapters, deletion, recalculation, striking out, own charges -------------------------------

TQ7Node* TMDIChild::NewChapter(int mode, TQ7CTreeItem* item)
{
    if (!item || !item->Node || (mode != 2 && !item->Node->Parent))
        return nullptr;
    TQ7Node* ref = item->Node;
    auto* node = new TQ7TopNode(m_data.get());
    node->Kind = NodeKindChapter;
    QTreeWidgetItem* parentItem = mode == 2 ? item : item->parent();
    TQ7CTreeItem* beforeItem = nullptr;
    {
        CalcSuspension suspension(m_data.get());
        QMutexLocker locker(&m_data->Lock);
        if (mode == 0) {
            m_data->Nodes->InsertBefore(ref, node);
            beforeItem = item;
        } else if (mode == 1) {
            if (TQ7Node* next = ref->GetNextSibling()) {
                m_data->Nodes->InsertBefore(next, node);
                beforeItem = ItemOf(next);
            } else {
                m_data->Nodes->AddChild(ref->Parent, node);
            }
        } else {
            m_data->Nodes->AddChild(ref, node);
        }
        node->SetCharges(node->Parent->Charges);
        node->Title = QStringLiteral("<Rozdział>");
        node->Id = m_data->NextId();
    }
    auto* newItem = static_cast<TQ7CTreeItem*>(
        AddItem(static_cast<TQ7CTreeItem*>(parentItem), beforeItem, node->GetCaption(), node));
    node->TreeNode = newItem;
    m_data->SetModified(true);
    RenumberItems(parentItem);
    SelectItem(newItem);
    return node;
}

bool TMDIChild::ConfirmDeleteNode()
{
    if (!m_curNode || !m_curNode->Parent)
        return false;
    const QString text = m_curNode->Kind == NodeKindChapter
                             ? QStringLiteral("Usunięcie tego rozdziału, spowoduje także usunięcie\n\rwszystkich podrozdziałów i "
                                              "pozycji w nim zawartych.\n\rKontynuować?")
                             : QStringLiteral("Czy usunąć bieżącą pozycję?");
    return ShowMessageBox(text, ox::Confirmation, ox::YesNo, q7::BtnYes, 0, false) == q7::BtnYes;
}

void TMDIChild::DeleteCurrentNode()
{
    // The root stays: the estimate always has its top chapter.
    if (!m_curNode || !m_curNode->Parent || !m_curItem)
        return;
    m_deletingNode = true;
    TQ7Node* node = m_curNode;
    TQ7CTreeItem* item = m_curItem;
    QTreeWidgetItem* parentItem = item->parent();
    // Every scaffolding a position of the subtree worked on shows new totals afterwards.
    QStringList symbols;
    CollectScafSymbols(node, symbols);
    {
        CalcSuspension suspension(m_data.get());
        node->Detach();
        m_curNode = nullptr;
        m_curItem = nullptr;
        delete node;
    }
    delete item;
    for (const QString& s : std::as_const(symbols))
        if (TQ7Scaf* scaf = m_data->Scafs->FindBySymbol(s))
            UpdateScafItem(scaf);
    RenumberItems(parentItem);
    m_deletingNode = false;
    TreeCurrentChanged(m_tree->currentItem());
    CalculateQueued();
}

void TMDIChild::RecalcCurrent()
{
    if (m_data->Loading || !m_curNode)
        return;
    if (m_curNode->Kind == NodeKindChapter)
        m_curNode->Invalidate();
    else
        m_curNode->SetRecalcPending(1);
    m_data->SetModified(true);
    CalculateQueued();
}

void TMDIChild::ToggleStrike()
{
    if (!m_curNode)
        return;
    {
        // The calculation reads the mask: it changes between the thread's passes.
        CalcSuspension suspension(m_data.get());
        QMutexLocker locker(&m_data->Lock);
        m_curNode->SetActive(!m_curNode->GetActive());
    }
    RefreshOverlays(m_curItem, false);
    m_tree->viewport()->update();
    // Struck out, the position leaves its chapters' totals (unless the variant counts it).
    CalculateQueued();
}

void TMDIChild::ToggleOwnCharges()
{
    if (!m_curNode)
        return;
    const QString question =
        m_curNode->OwnCharges
            ? QStringLiteral("Czy usunąć własne narzuty tego elementu/pozycji?\n\rPo usunięciu narzutów w tym elemencie i podległych\n\r"
                             "zaczną obowiązywac narzuty zdefiniowane w elemencie nadrzędnym")
            : QStringLiteral("Czy zdefiniować własne narzuty dla tego elementu/pozycji?\n\rNowe narzuty będą obwiązywać w tym "
                             "elemencie i podległych");
    if (ShowMessageBox(question, ox::Confirmation, ox::YesNo, q7::BtnYes, 0, false) != q7::BtnYes)
        return;
    TQ7Node* node = m_curNode;
    // The root keeps its charges: without them nothing below it could be calculated.
    if (node->OwnCharges && !node->Parent)
        return;
    CalcSuspension suspension(m_data.get());
    QMutexLocker locker(&m_data->Lock);
    if (!node->OwnCharges) {
        auto* set = new TChgsRec;
        InitCharges(*set);
        if (node->Parent && node->Parent->Charges)
            CopyCharges(*set, *node->Parent->Charges);
        node->SetOwnCharges(true);
        node->SetCharges(set);
    } else {
        node->SetCharges(nullptr);
        node->SetOwnCharges(false);
        node->SetCharges(node->Parent->Charges);
    }
    node->SetRecalcPending(1);
    locker.unlock();
    // The overheads page still points at the set it showed: the parent's, or the one just
    // freed. It shows its node's set again, editable only where that is the node's own.
    if (TQ7Node* shown = m_posPanel->CurNode(); shown && m_posPanel->OnShowCharges)
        m_posPanel->OnShowCharges(shown, shown->OwnCharges);
    m_data->SetModified(true);
    CalculateQueued();
    UpdateCommands();
}

void TMDIChild::UpdatePopup()
{
    QTreeWidgetItem* sel = m_tree->currentItem();
    TQ7Node* node = sel ? static_cast<TQ7CTreeItem*>(sel)->Node : nullptr;
    const bool notTop = sel && sel->parent();
    for (const char* name : {"mnuChapterBefore", "mnuChapterAfter", "mnuStruDelete"})
        Action(QLatin1String(name))->setEnabled(notTop);
    Action(QStringLiteral("mnuSubChapter"))->setEnabled(node && node->Kind == NodeKindChapter);
    Action(QStringLiteral("mnuRecalc"))->setEnabled(sel != nullptr);
    QAction* strike = Action(QStringLiteral("mnuStrike"));
    strike->setEnabled(node && node->Kind == NodeKindPosition && notTop);
    strike->setChecked(!node || (node->Kind == NodeKindPosition && !node->GetActive()));
    Action(QStringLiteral("mnuStruCut"))->setEnabled(CanCut());
    Action(QStringLiteral("mnuStruCopy"))->setEnabled(CanCopy());
    Action(QStringLiteral("mnuStruPaste"))->setEnabled(CanPaste());
}

void TMDIChild::ShowPositionKind(TQ7Node* node)
{
    const auto* pos = node && node->Kind == NodeKindPosition ? static_cast<const TQ7DatNode*>(node) : nullptr;
    const int kind = pos ? pos->Naks->GetPosKind() : -1;
    const std::pair<const char*, int> items[] = {
        {"mnuStdPos", PosKindStandard}, {"mnuAggPos", PosKindAggregated}, {"mnuUnitPos", PosKindUnitPrice}};
    for (const auto& [name, itemKind] : items) {
        QAction* a = Action(QLatin1String(name));
        a->setCheckable(true);
        a->setChecked(kind == itemKind);
    }
}

// ---- Dragging -----------------------------------------------------------------------------------

void TMDIChild::StartDrag(QTreeWidgetItem* item)
{
    m_ox->BeginDrag(item);
}

bool TMDIChild::DragOver(const QPoint& pos)
{
    if (!m_ox->Dragging())
        return false;
    m_ox->DragMoveTo(pos);
    return m_ox->DropAccepted();
}

void TMDIChild::Drop(const QPoint& pos)
{
    if (!m_ox->Dragging())
        return;
    m_ox->DragMoveTo(pos);
    m_ox->EndDrag(true);
}

void TMDIChild::EndDrag()
{
    if (m_ox->Dragging())
        m_ox->EndDrag(false);
    DragEnded();
}

bool TMDIChild::Dragging() const { return m_drag->Dragging; }
int TMDIChild::DragMode() const { return m_drag->Mode; }
int TMDIChild::DragCursor() const { return m_ox->DragCursorIndex(); }

bool TMDIChild::DragStarting(QTreeWidgetItem* item)
{
    // Only the selected item is dragged.
    if (!item || item != m_tree->currentItem() || m_newPositionMode)
        return false;
    m_drag->Begin(item);
    UpdateEscKey();
    return true;
}

bool TMDIChild::DragMoving(QTreeWidgetItem* target, const QPoint& pos)
{
    if (!m_drag->Dragging)
        return false;
    const int h = m_tree->viewport()->height();
    if (pos.y() <= 14) {
        m_scrollUp = true;
        m_scrollTimer->start();
    } else if (h - pos.y() <= 14) {
        m_scrollUp = false;
        m_scrollTimer->start();
    } else {
        m_scrollTimer->stop();
    }
    return m_drag->DragOver(target, pos.y());
}

void TMDIChild::DragDropped(QTreeWidgetItem* targetItem)
{
    if (!m_drag->Dragging || !m_drag->CanDrop() || m_drag->Target != targetItem)
        return;
    auto* src = static_cast<TQ7CTreeItem*>(m_drag->Source);
    auto* target = static_cast<TQ7CTreeItem*>(targetItem);
    const int mode = m_drag->Mode;
    QTreeWidgetItem* formerParent = src->parent();
    {
        // The move re-seeds the target's totals itself (suspending the thread): no Lock here.
        CalcSuspension suspension(m_data.get());
        src->Node->MoveTo(target->Node, mode == DropAddChild ? MoveAppendToo : MoveBefore);
    }
    m_suppressCommit = true;
    const bool expanded = src->isExpanded();
    formerParent->removeChild(src);
    QTreeWidgetItem* receiving = mode == DropAddChild ? static_cast<QTreeWidgetItem*>(target) : target->parent();
    if (mode == DropAddChild)
        target->addChild(src);
    else
        receiving->insertChild(receiving->indexOfChild(target), src);
    src->setExpanded(expanded);
    m_tree->setCurrentItem(src);
    m_suppressCommit = false;
    TreeCurrentChanged(src);
    RenumberItems(receiving);
    if (receiving != formerParent)
        RenumberItems(formerParent);
    CalculateQueued();
}

void TMDIChild::DragEnded()
{
    m_drag->End();
    m_scrollTimer->stop();
    UpdateEscKey();
}

void TMDIChild::UpdateEscKey()
{
    // Esc has something to end only while a drag or a new position is under way; otherwise
    // the key is left to the control that has the focus.
    if (QAction* esc = Action(QStringLiteral("actEsc")))
        esc->setEnabled(m_newPositionMode || (m_drag && m_drag->Dragging));
}

// ---- Clipboard --------------------------------------------------------------------------------

bool TMDIChild::CanCopy() { return m_curItem && !m_newPositionMode; }

bool TMDIChild::CanPaste()
{
    if (!CanCopy())
        return false;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    return mime && mime->hasFormat(QLatin1String(kEstimateMime));
}

bool TMDIChild::CanCut()
{
    return m_curItem && m_curItem == m_tree->currentItem() && m_curItem->parent() && !m_newPositionMode;
}

namespace {
template <typename F>
void Guarded(F run)
{
    try {
        run();
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    } catch (const std::exception& e) {
        ErrorBox(QString::fromUtf8(e.what()));
    }
}
}

void TMDIChild::Cut()
{
    if (CanCut())
        Guarded([this] { CutNode(); });
    UpdateCommands();
}

void TMDIChild::Copy()
{
    if (CanCopy())
        Guarded([this] { CopyNode(); });
    UpdateCommands();
}

void TMDIChild::Paste()
{
    if (CanPaste()) {
        Guarded([this] { PasteNode(); });
        CalculatePositions(false);
    }
    UpdateCommands();
}

void TMDIChild::CopyNode()
{
    if (!m_curNode)
        return;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        // The results are the thread's to write: the text is taken between its passes.
        QMutexLocker locker(&m_data->Lock);
        SetXmlIndent(true, 2);
        WriteXmlHeader(buffer);
        m_curNode->SaveToStream(buffer);
    }
    auto* mime = new QMimeData;
    mime->setData(QLatin1String(kEstimateMime), bytes);
    mime->setText(q7::fromCp1250(bytes));
    QGuiApplication::clipboard()->setMimeData(mime);
}

void TMDIChild::CutNode()
{
    CopyNode();
    DeleteCurrentNode();
}

void TMDIChild::PasteNode()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(QLatin1String(kEstimateMime)))
        return;
    const QByteArray bytes = mime->data(QLatin1String(kEstimateMime));
    TFQ7CXml& xml = FQ7CXml();
    struct Done {
        TQ7Data* data;
        ~Done()
        {
            FQ7CXml().Detach();
            data->SetModified(true);
        }
    } done{m_data.get()};
    xml.LoadFromXml(bytes);
    const pugi::xml_node element = xml.DocumentElement();
    if (!element)
        return;
    TQ7InputJoin join(*m_data);
    InsertXmlNode(element);
    JoinMergedInputs(join);
}

TQ7Node* TMDIChild::InsertXmlNode(const pugi::xml_node& element)
{
    if (!m_curNode || !m_curItem)
        return nullptr;
    TQ7CTreeItem* item = m_curItem;
    if (m_curNode->Kind == NodeKindChapter) {
        TQ7Node* node = AddNodeFromXml(m_curNode, nullptr, element);
        m_data->AddTreeItems(*this, item, node, nullptr);
        RenumberItems(item);
        return node;
    }
    TQ7Node* node = AddNodeFromXml(nullptr, m_curNode, element);
    m_data->AddTreeItems(*this, static_cast<TQ7CTreeItem*>(item->parent()), node, item);
    RenumberItems(item->parent());
    return node;
}

TQ7Node* TMDIChild::AddNodeFromXml(TQ7Node* parent, TQ7Node* sibling, const pugi::xml_node& element)
{
    TQ7Node* node = nullptr;
    {
        CalcSuspension suspension(m_data.get());
        QMutexLocker locker(&m_data->Lock);
        node = ReadXmlNode(*m_data, parent, sibling, element);
    }
    // Its totals go into the chapters above it as its positions are calculated.
    if (node->Parent)
        node->Invalidate();
    return node;
}

void TMDIChild::JoinMergedInputs(TQ7InputJoin& join)
{
    CalcSuspension suspension(m_data.get());
    QMutexLocker locker(&m_data->Lock);
    join.Join();
}

// ---- Totals of what was read -------------------------------------------------------------------

namespace {
// Collects the messages of a calculation in the foreground, each once, instead of a box per
// position; the callers set the document's modified mark themselves.
class CollectedMessages : public TQ7CalcMessageSink {
public:
    QStringList Lines;
    void CalcMessage(bool, const QString& text) override { Add(text); }
    void DocumentModified(TQ7Data&, bool) override {}
    void Add(const QString& text)
    {
        if (!Lines.contains(text))
            Lines << text;
    }
};
}

int& TMDIChild::CalcRedrawMs()
{
    static int ms = 250;
    return ms;
}

void TMDIChild::CalculatePositions(bool queueAll)
{
    // Nothing it queues itself waits for another run.
    if (m_calculating)
        return;
    m_calculating = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_calculating};
    // What the opening asks for is part of the opening, also when the thread calculates it.
    if (queueAll)
        QueueOpeningCalculation(*m_data);
    // The thread takes the queue from here.
    if (m_data->BackgroundCalc)
        return;
    // Nothing queued (a position queued itself while the panel calculated it, and is done):
    // the values shown stand, and an edit open in the inputs grid stays open.
    bool queued = false;
    {
        QMutexLocker locker(&m_data->Lock);
        for (const TQ7Node* node : std::as_const(m_data->Nodes->List))
            if (node->Kind == NodeKindPosition && node->RecalcPending > 0) {
                queued = true;
                break;
            }
    }
    if (!queued) {
        ShowTotals();
        return;
    }
    CollectedMessages messages;
    QHash<int32_t, QString> failures;
    QList<TQ7Scaf*> scafs;
    {
        CalcSuspension suspension(m_data.get());
        QMutexLocker locker(&m_data->Lock);
        TQ7CalcMessageSink* previous = SetCalcMessageSink(&messages);
        struct Restore {
            TQ7CalcMessageSink* sink;
            ~Restore() { SetCalcMessageSink(sink); }
        } restore{previous};
        // A position that fails stays queued and is tried again when shown. The windows are
        // drawn again now and then: a large estimate takes a while.
        TQ7RecalcHooks hooks;
        // A position that cannot be calculated is named, once while its fault lasts: it is
        // tried again in every run while the others are calculated.
        hooks.Failed = [&](TQ7DatNode& position, const std::exception& e) {
            const QString text = CalcFailureText(position, e);
            failures.insert(position.Id, text);
            if (m_calcFailures.value(position.Id) != text)
                messages.Add(text);
        };
        hooks.Scaffold = [&](TQ7Scaf* scaf) {
            if (!scafs.contains(scaf))
                scafs << scaf;
        };
        hooks.TickMs = CalcRedrawMs();
        hooks.Tick = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    w->repaint();
        };
        RecalculateQueued(*m_data, hooks);
    }
    m_calcFailures = failures;
    for (TQ7Scaf* scaf : std::as_const(scafs))
        UpdateScafItem(scaf);
    // The node shown has new totals too (a chapter's are not recalculated when shown).
    if (m_curNode) {
        QString value, unit;
        {
            QMutexLocker locker(&m_data->Lock);
            value = NodeValueText(*m_curNode);
            if (m_curNode->Kind == NodeKindPosition)
                unit = UnitValueText(*static_cast<TQ7DatNode*>(m_curNode));
        }
        ShowNodeValues(m_curNode, value, unit);
    }
    ShowTotals();
    const QString time = q7::formatDateTime(QStringLiteral("hh:nn:ss.zzz "), q7::now());
    for (const QString& line : std::as_const(messages.Lines))
        InsertMessageLine(time + line);
}

// ---- Merging ------------------------------------------------------------------------------------

namespace {
// The merge as the window does it: nodes at the current node, boxes for what is skipped, the
// description as the dialog chose.
class WindowMerge : public TQ7MergeSink {
public:
    WindowMerge(TMDIChild& window, TQ7Data& data, QTextEdit& desc, TQ7CMergeText text)
        : m_window(window), m_data(data), m_desc(desc), m_text(text) {}
    void InsertElement(const pugi::xml_node& element) override { m_window.InsertXmlNode(element); }
    void MergeInputs(const pugi::xml_node& element) override
    {
        CalcSuspension suspension(&m_data);
        QMutexLocker locker(&m_data.Lock);
        m_data.RmsCache->LoadFromXml(element, true);
    }
    void Skipped(const QString& text) override { InfoBox(text); }
    void Description(const QString& text) override
    {
        const QStringList lines = TextLines(text);
        if (m_text == TQ7CMergeText::Append) {
            for (const QString& line : lines)
                m_desc.append(line);
        } else if (m_text == TQ7CMergeText::Replace) {
            m_desc.setPlainText(lines.join(u'\n'));
        }
    }

private:
    TMDIChild& m_window;
    TQ7Data& m_data;
    QTextEdit& m_desc;
    TQ7CMergeText m_text;
};
}

void TMDIChild::MergeEstimate()
{
    const std::optional<TQ7CMergeChoice> choice = m_services->AskMerge();
    if (!choice)
        return;
    Guarded([&] {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        struct Done {
            TQ7Data* data;
            ~Done()
            {
                FQ7CXml().Detach();
                // Nodes merged before a failure stay: the estimate changed either way.
                data->SetModified(true);
                QGuiApplication::restoreOverrideCursor();
            }
        } done{m_data.get()};
        TFQ7CXml& xml = FQ7CXml();
        xml.LoadFromFile(choice->FileName);
        // Nodes merged stay when a later part fails: bytes that are no text are refused first,
        // as those of a file that says it is UTF-8 and is not.
        RefuseUndefinedCp1250(xml.Text(), choice->FileName);
        TQ7InputJoin join(*m_data);
        WindowMerge merge(*this, *m_data, *m_desc, choice->Text);
        try {
            MergeEstimateXml(xml.XMLDocument, merge);
        } catch (...) {
            JoinMergedInputs(join);
            throw;
        }
        JoinMergedInputs(join);
    });
    CalculatePositions(false);
    UpdateCommands();
}

// ---- Description files ----------------------------------------------------------------------------

QString TMDIChild::OwnFolder() const
{
    // A never-saved estimate's name has no folder: the working folder means nothing to a user.
    const QFileInfo file(m_fileName);
    return m_newNumber <= 0 && file.isAbsolute() ? file.absolutePath() : EstimatesFolder();
}

void TMDIChild::InsertDescriptionFile()
{
    q7::FileRequest r;
    r.caption = QStringLiteral("Wybór pliku");
    r.filter = kTextFilter;
    r.folder = OwnFolder();
    const std::optional<QString> chosen = q7::prompts().openFileName(r);
    if (!chosen)
        return;
    QFile f(*chosen);
    if (!f.open(QIODevice::ReadOnly)) {
        ErrorBox(QStringLiteral("Błąd odczytu pliku <") + *chosen + QStringLiteral(">: ") + f.errorString());
        return;
    }
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        ErrorBox(QStringLiteral("Błąd odczytu pliku <") + *chosen + QStringLiteral(">: ") + f.errorString());
        return;
    }
    m_desc->textCursor().insertText(DescriptionFileText(bytes));
}

void TMDIChild::SaveDescriptionFile()
{
    q7::FileRequest r;
    r.caption = QStringLiteral("Zapisz opis");
    r.filter = kTextFilter;
    r.fileName = OwnFolder() + u'/' + m_data->Symbol + QStringLiteral(" (opis).txt");
    const std::optional<QString> chosen = q7::prompts().saveFileName(r);
    if (!chosen)
        return;
    // The old file stays unless the new one is whole.
    q7::TReplaceFile f(*chosen);
    if (!f.Replace(DescriptionFileBytes(m_desc->toPlainText())))
        ErrorBox(f.ErrorString());
}
