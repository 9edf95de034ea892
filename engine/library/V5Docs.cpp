#include "V5Docs.h"

#include "GrField.h"
#include "V5Errors.h"
#include "V5Utils.h"

#include <QCursor>
#include <QGuiApplication>

#include <algorithm>
#include <unordered_set>

namespace v5 {

// ---- helpers ----

// A deep copy that keeps the values a report has set into the field nodes (the binary copy
// carries only what a file stores).
static std::unique_ptr<TGrNode> cloneWithValues(TGrNode* Source)
{
    std::unique_ptr<TGrNode> copy = Source->Clone();
    const TGrNode* s = Source;
    TGrNode* d = copy.get();
    while (s && d) {
        // The copy need not hold what the source's inner tables grew (their added rows): once
        // the two walks part, no further value is carried over.
        if (s->ObjectType() != d->ObjectType())
            break;
        if (s->ObjectType() == otField) {
            auto* sf = static_cast<const TGrField*>(s);
            if (sf->HasShownValue())
                static_cast<TGrField*>(d)->SetShownValue(sf->ShownValue());
        }
        s = s->NextNodeWithin(Source);
        d = d->NextNodeWithin(copy.get());
    }
    return copy;
}

static uint8_t& divided(TGrNode* Node)
{
    return static_cast<TGrCont*>(Node)->ReportMark;
}

static bool& openedFirst(TGrNode* Node)
{
    return static_cast<TGrCont*>(Node)->OpenedFirst;
}

namespace {

// Whether a node of Top's subtree that shows (hidden nodes and their insides passed over, and
// so are those a division is about to take off the page) answers Test.
template <typename F>
bool anyShown(const TGrNode* Top, const std::unordered_set<const TGrNode*>& Gone, F Test)
{
    for (const TGrNode* n = Top; n;) {
        if (n != Top && (!n->Visible() || Gone.count(n))) {
            n = n->NextNodeWithin(Top, true);
            continue;
        }
        if (Test(n))
            return true;
        n = n->NextNodeWithin(Top);
    }
    return false;
}

// Whether anything of the node's subtree shows on paper: a field, or a label or picture.
bool showsAnything(const TGrNode* Top, const std::unordered_set<const TGrNode*>& Gone = {})
{
    return anyShown(Top, Gone, [](const TGrNode* n) {
        return n->ObjectType() == otField || n->Pools().Labels.Count() > 0 || n->Pools().Pictures.Count() > 0;
    });
}

// Whether the part of a row that stays on its page shows anything besides what the new page
// shows again above the part that goes on: the fields Again, set in the row and set there again,
// with the groups around them.
bool showsBesides(const TGrNode* Row, const std::unordered_set<const TGrNode*>& Gone,
                  const std::unordered_set<const TGrNode*>& Again)
{
    const auto again = [&](const TGrNode* n) { return Again.count(n) > 0; };
    return anyShown(Row, Gone, [&](const TGrNode* n) {
        if (n->ObjectType() == otField)
            return !again(n);
        return (n->Pools().Labels.Count() > 0 || n->Pools().Pictures.Count() > 0) && !anyShown(n, Gone, again);
    });
}

// A row that heads the row after it: it shows a container marked to keep with the next.
bool headsNext(const TGrNode* Row, const std::unordered_set<const TGrNode*>& Gone = {})
{
    return anyShown(Row, Gone, [](const TGrNode* n) {
        return n->ObjectType() == otCont && static_cast<const TGrCont*>(n)->KeepsWithNext();
    });
}

// The page shows something of its own that only a report's first page shows.
bool showsFirstPageOnly(const TGrNode* Node)
{
    for (int i = 0; i < Node->ChildCount(); ++i) {
        const TGrNode* child = Node->Child(i);
        if (child->ObjectType() != otCont || !child->Visible())
            continue;
        const auto* cont = static_cast<const TGrCont*>(child);
        if (cont->ShownOnOtherPages() ? showsFirstPageOnly(cont) : showsAnything(cont))
            return true;
    }
    return false;
}

// The height of what the page, laid out in the printer unit system, shows that only a report's
// first page shows.
int32_t firstPageOnlyHeight(const TGrNode* Node)
{
    int32_t height = 0;
    for (int i = 0; i < Node->ChildCount(); ++i) {
        const TGrNode* child = Node->Child(i);
        if (child->ObjectType() != otCont || !child->Visible())
            continue;
        const auto* cont = static_cast<const TGrCont*>(child);
        if (cont->ShownOnOtherPages()) {
            height += firstPageOnlyHeight(cont);
        } else if (showsAnything(cont)) {
            const TRect box = cont->Pools().GetPool(usPrinter).GetAbsRect(5);
            height += box.Bottom - box.Top;
        }
    }
    return height;
}

}

// ---- TV5Doc ----

uint8_t SwitchFlags()
{
    return (NoFillBackgroundSwitch() ? dfNoFillBackground : 0) | (NoResetPagesSwitch() ? dfNoResetPages : 0) |
           (SeparatePagesSwitch() ? dfSeparatePages : 0);
}

TV5Doc::TV5Doc(int Id) : m_id(Id), m_template(std::make_unique<TDoc>()), m_working(std::make_unique<TDoc>())
{
    m_flags = SwitchFlags();
}

TV5Doc::~TV5Doc() = default;

void TV5Doc::SetFlags(uint8_t Value)
{
    m_flags = Value;
    m_template->GrManager().Flags = Value;
    m_working->GrManager().Flags = Value;
}

void TV5Doc::GetDocInfo(QString& Symbol, QString& Version, QString& Company)
{
    Symbol = m_working->Header().FormSymbol;
    Version = m_working->Header().FormVersion;
    Company = m_working->Header().FormCompany;
}

QString TV5Doc::GetPageName(int PageNo)
{
    TGrManager& m = m_working->GrManager();
    if (PageNo < 1 || PageNo > m.PageCount())
        return QStringLiteral("<Brak>");
    return m.PageByNumber(PageNo)->Name.trimmed();
}

int TV5Doc::GetDataFieldCount()
{
    return m_working->DataManager().DataStruct().Fields().Count();
}

void TV5Doc::GetDataFieldInfo(const QString& Name, QString& Comment, int32_t& ValueType, int32_t& FieldFlags)
{
    Comment.clear();
    ValueType = 0;
    FieldFlags = 0;
    if (TDataField* f = m_working->DataManager().DataStruct().FindField(Name)) {
        Comment = f->Comment.trimmed();
        ValueType = f->ValueType;
        FieldFlags = f->Flags;
    }
}

void TV5Doc::GetDataFieldInfoEx(int Index, QString& Name, int32_t& ValueType, int32_t& FieldFlags,
                                QString& Comment)
{
    Name.clear();
    Comment.clear();
    ValueType = 0;
    FieldFlags = 0;
    const TDataFieldList& list = m_working->DataManager().DataStruct().Fields();
    if (Index < 0 || Index >= list.Count())
        return;
    TDataField* f = list.Items(Index);
    Name = f->Name;
    ValueType = f->ValueType;
    FieldFlags = f->Flags;
    Comment = f->Comment.trimmed();
}

// ---- report building ----

void TV5Doc::setPageField(TGrNode* Page, const QString& Name, const Variant& Value)
{
    m_working->SetNodeValue(Page, Name, Value);
}

bool TV5Doc::BeginDoc()
{
    TGrManager& t = m_template->GrManager();
    TGrManager& w = m_working->GrManager();
    const int count = t.PageCount();
    for (int i = 1; i <= count; ++i) {
        std::unique_ptr<TGrNode> copy = cloneWithValues(t.PageByNumber(i));
        TGrNode* page = copy.get();
        w.AddPage(std::move(copy));
        setPageField(page, QStringLiteral("$V5RIGHT"), Variant::fromString(V5RightText));
        if (AfterNewPageCallBack)
            AfterNewPageCallBack(UserObject, w.PageCount());
    }
    return true;
}

// Hides the containers a page of this position must not show; hidden ones are not entered.
static void applyPageFlags(TGrNode* Node, bool FirstPage)
{
    for (int i = 0; i < Node->ChildCount(); ++i) {
        TGrNode* child = Node->Child(i);
        if (child->ObjectType() != otCont)
            continue;
        auto* cont = static_cast<TGrCont*>(child);
        if (FirstPage ? !cont->ShownOnFirstPage() : !cont->ShownOnOtherPages())
            cont->SetVisible(false);
        else
            applyPageFlags(cont, FirstPage);
    }
}

TGrPage* TV5Doc::templatePage()
{
    const QString name = m_pageTemplate.trimmed();
    return name.isEmpty() ? nullptr : m_template->GrManager().PageByName(name);
}

bool TV5Doc::BeginPage()
{
    if (m_stack.Page)
        return false;
    TGrManager& w = m_working->GrManager();
    if (NewPageCallBack)
        NewPageCallBack(UserObject, w.PageCount() + 1);
    TGrPage* source = templatePage();
    if (!source)
        return false;
    std::unique_ptr<TGrNode> copy = cloneWithValues(source);
    if (copy->ObjectType() != otPage)
        return false;
    auto* page = static_cast<TGrPage*>(copy.get());
    w.AddPage(std::move(copy));
    applyPageFlags(page, w.PageCount() == 1);
    page->ContFlags |= cfDividesPages;
    m_stack.Push(page, skOpen);
    setPageField(page, QStringLiteral("$PAGE"), Variant::fromInt32(w.PageCount()));
    OpenCont(QStringLiteral("$V5FOOTER"), 1);
    SetValue(QStringLiteral("$V5RIGHT"), Variant::fromString(V5RightText));
    CloseCont();
    if (AfterNewPageCallBack)
        AfterNewPageCallBack(UserObject, w.PageCount());
    // What the page shows by itself and through the callback, every later page shows again;
    // the first page's own part stays behind, and its room is the report's there.
    m_placed = 0;
    m_ownPart = w.PageCount() == 1 && showsFirstPageOnly(page);
    return true;
}

bool TV5Doc::EndPage()
{
    if (!m_stack.Page)
        return false;
    if (BeforeEndPageCallBack) {
        m_stack.Push(m_stack.Page, skOpen);
        struct PopAgain {
            TNodeStack& s;
            ~PopAgain()
            {
                uint8_t k;
                s.Pop(k);
            }
        } popAgain{m_stack};
        BeforeEndPageCallBack(UserObject, m_working->GrManager().PageCount());
    }
    TGrPage* page = m_stack.Page;
    m_stack.Page = nullptr;
    m_stack.Table = nullptr;
    m_stack.Container = nullptr;
    m_stack.Clear();
    if (m_compactPages) {
        TPageStore& store = m_working->GrManager().Store();
        store.Compact(*page);
        store.Settle();
    }
    return true;
}

TGrNode* TV5Doc::findGroup(uint8_t ObjectType, const QString& Name)
{
    if (!m_stack.Page)
        return nullptr;
    TGrNode* start = m_stack.Innermost(GroupMask);
    return ObjectType == otTable ? TGrStruct::FindTable(start, Name) : TGrStruct::FindCont(start, Name);
}

bool TV5Doc::OpenCont(const QString& Name, uint8_t Flag)
{
    TGrNode* cont = findGroup(otCont, Name);
    if (!cont)
        return false;
    cont->SetVisible(true);
    m_stack.Push(cont, skOpen);
    divided(cont) = Flag;
    openedFirst(cont) = m_placed == 0;
    return true;
}

bool TV5Doc::ShowCont(const QString& Name, uint8_t Flag)
{
    TGrNode* cont = findGroup(otCont, Name);
    if (!cont)
        return false;
    cont->SetVisible(true);
    divided(cont) = Flag;
    return true;
}

bool TV5Doc::HideCont(const QString& Name, uint8_t Flag)
{
    TGrNode* cont = findGroup(otCont, Name);
    if (!cont)
        return false;
    m_stack.Push(cont, skHidden);
    cont->SetVisible(false);
    divided(cont) = Flag;
    return true;
}

bool TV5Doc::CloseCont()
{
    uint8_t kind = 0;
    if (!m_stack.TopOpen(kind) || !m_stack.Page || !m_stack.Container)
        return false;
    TGrNode* cont = m_stack.Container;
    m_stack.Push(cont, skClosing);
    divideToPage(cont, true);
    return true;
}

bool TV5Doc::OpenTable(const QString& Name, uint8_t Flag)
{
    auto* table = static_cast<TGrTable*>(findGroup(otTable, Name));
    if (!table)
        return false;
    table->SetVisible(true);
    table->FirstRowUsed = false;
    m_stack.Push(table, skOpen);
    divided(table) = Flag;
    openedFirst(table) = m_placed == 0;
    return true;
}

bool TV5Doc::CloseTable()
{
    uint8_t kind = 0;
    if (!m_stack.TopOpen(kind) || !m_stack.Page || !m_stack.Table)
        return false;
    TGrTable* table = m_stack.Table;
    m_stack.Push(table, skClosing);
    if (!table->DividesPages())
        return false;
    divideToPage(table, true);
    return true;
}

bool TV5Doc::OpenRow(uint8_t Flag, int32_t RowNo)
{
    uint8_t kind = 0;
    if (!m_stack.Page || !m_stack.TopOpen(kind) || !m_stack.Table)
        return false;
    TGrTable* table = m_stack.Table;
    TGrTableRow* first = table->FirstRow();
    if (!first)
        return false;
    TGrTableRow* row = first;
    table->RowsFromReport = true;
    if (!table->FirstRowUsed) {
        table->FirstRowUsed = true;
    } else {
        const int at = table->InsertChild(-1, cloneWithValues(first));
        row = table->GetRow(at);
    }
    m_stack.Push(row, skOpen);
    divided(row) = Flag;
    openedFirst(row) = m_placed == 0;
    row->RowNumber = RowNo;
    // A nested table shows only once it is opened.
    for (TGrNode* n = row->NextNodeWithin(row); n; n = n->NextNodeWithin(row))
        if (n->ObjectType() == otTable)
            n->SetVisible(false);
    return true;
}

bool TV5Doc::CloseRow()
{
    uint8_t kind = 0;
    if (!m_stack.TopOpen(kind) || !m_stack.Page || !m_stack.Table)
        return false;
    TGrTable* table = m_stack.Table;
    TGrTableRow* row = table->LastRow();
    if (!row)
        return false;
    m_stack.Push(row, skClosing);
    if (table->DividesPages())
        divideToPage(row, true);
    return true;
}

void TV5Doc::SetValue(const QString& Name, const Variant& Value)
{
    TGrField* field = nullptr;
    for (TGrNode* n = m_stack.Innermost(GroupMask); n && !field; n = n->Parent())
        field = n->Parent() ? m_working->SetNodeValue(n, Name, Value) : setValueFromRoot(n, Name, Value);
    if (!field)
        return;
    field->SetVisible(true);
    m_stack.Push(field, skOpen);
    if (!Value.toString().isEmpty())
        for (TGrNode* n = field; n; n = n->Parent())
            n->SetVisible(true);
}

// The same search as from any other node (pre-order, tables passed over), one child of the
// root at a time, resuming after the children already known to lack the field.
TGrField* TV5Doc::setValueFromRoot(TGrNode* Root, const QString& Name, const Variant& Value)
{
    if (Root->ObjectType() == otField)
        return m_working->SetNodeValue(Root, Name, Value);
    RootMiss& miss = m_rootMisses[Name.trimmed().toCaseFolded()];
    const uint64_t generation = m_working->GrManager().Generation();
    if (miss.Root != Root || miss.Generation != generation || miss.Scanned > Root->ChildCount() ||
        (miss.Scanned > 0 && Root->Child(miss.Scanned - 1) != miss.LastScanned))
        miss = RootMiss{generation, Root, 0, nullptr};
    for (int i = miss.Scanned; i < Root->ChildCount(); ++i) {
        TGrNode* child = Root->Child(i);
        if (child->ObjectType() != otTable)
            if (TGrField* f = m_working->SetNodeValue(child, Name, Value))
                return f;
        miss.Scanned = i + 1;
        miss.LastScanned = child;
    }
    return nullptr;
}

void TV5Doc::SetRowLeftMargin(int32_t Value)
{
    TGrNode* row = m_stack.Innermost(RowMask);
    if (!row)
        return;
    row->SetRowMarginLeft(Value);
    m_stack.Push(row, skMargin);
}

int32_t TV5Doc::GetRowLeftMargin()
{
    TGrNode* row = m_stack.Innermost(RowMask);
    return row ? row->RowMarginLeft() : 0;
}

bool TV5Doc::CloseReport()
{
    // One walk: each page fitted, bound and numbered before the next is looked at.
    const Variant count = Variant::fromInt32(m_working->GrManager().PageCount());
    m_working->FitAndBind([&](TGrNode* Top) {
        if (Top->ObjectType() == otPage)
            m_working->SetPageValue(Top, QStringLiteral("$PAGES"), count);
    });
    return true;
}

static const QCursor* g_busyCursor = nullptr;

void SetBusyCursor(const QCursor* Cursor) { g_busyCursor = Cursor; }

bool TV5Doc::Execute()
{
    // The busy cursor only where there is a screen to show it.
    const bool busy = Cursor != 0 && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (busy)
        QGuiApplication::setOverrideCursor(g_busyCursor ? *g_busyCursor : QCursor(Qt::WaitCursor));
    struct Restore {
        bool on;
        ~Restore()
        {
            if (on)
                QGuiApplication::restoreOverrideCursor();
        }
    } restore{busy};
    OpenReport();
    if (MakeReportCallBack)
        MakeReportCallBack(UserObject);
    if (!m_runError.isEmpty())
        return false;
    CloseReport();
    return true;
}

namespace {

const QString FooterName = QStringLiteral("$V5FOOTER");

// The page's footer: its container $V5FOOTER, when shown.
const TGrNode* footerOf(const TGrPage* Page)
{
    for (int i = 0; i < Page->ChildCount(); ++i) {
        const TGrNode* c = Page->Child(i);
        if (c->ObjectType() == otCont && c->Visible() && SameTrimText(c->Name, FooterName))
            return c;
    }
    return nullptr;
}

// Something of the page, laid out in the printer unit system, reaches into the band of its
// footer: the page's own slack below its content is not the footer's to give.
bool reachesFooter(const TGrPage* Page)
{
    const TGrNode* footer = footerOf(Page);
    if (!footer)
        return false;
    const int32_t top = footer->Pools().GetPool(usPrinter).GetAbsRect(5).Top;
    for (int i = 0; i < Page->ChildCount(); ++i) {
        const TGrNode* c = Page->Child(i);
        if (c != footer && c->Visible() && c->Pools().GetPool(usPrinter).GetAbsRect(5).Bottom > top)
            return true;
    }
    return false;
}

// How far the page's content, laid out in the printer unit system, reaches past its room: into
// the footer's band or below the paper.
int32_t overshoot(const TGrPage* Page)
{
    int32_t over = Page->ContentHeight - Page->GetPrnHeight();
    if (const TGrNode* footer = footerOf(Page)) {
        const int32_t top = footer->Pools().GetPool(usPrinter).GetAbsRect(5).Top;
        for (int i = 0; i < Page->ChildCount(); ++i) {
            const TGrNode* c = Page->Child(i);
            if (c != footer && c->Visible())
                over = std::max(over, c->Pools().GetPool(usPrinter).GetAbsRect(5).Bottom - top);
        }
    }
    return over;
}

// Where the row's first lines end, laid out: at the first row of the first table in it that shows
// rows (a section's, a position's), the least of it a page can hold; the whole row without one.
int32_t firstLinesBottom(const TGrNode* Row)
{
    for (const TGrNode* n = Row->NextNodeWithin(Row); n;) {
        if (!n->Visible()) {
            n = n->NextNodeWithin(Row, true);
            continue;
        }
        if (n->ObjectType() == otTable && n->ChildCount() > 0 && n->Child(0)->Visible())
            return n->Child(0)->Pools().GetPool(usPrinter).GetAbsRect(5).Bottom;
        n = n->NextNodeWithin(Row);
    }
    return Row->Pools().GetPool(usPrinter).GetAbsRect(5).Bottom;
}

// Of a chain of headings From..To-1 before the row To that stand first on the page and overflow
// it by Over: the first row that goes on to a new page; -1 when the chain stays whole, because
// the headings and the row's first lines fit the page (the row is divided after what fits) or
// because the row's first lines would overflow a new page alone as well (it then stays with its
// headings). The first headings stay, as few as leave room enough there for the rest with the
// row's first lines, or, with Fill (the row is a heading, never divided), all but the row.
int chainBreak(const TGrNode* Table, int From, int To, int32_t Over, bool Fill)
{
    auto box = [&](int Row) { return Table->Child(Row)->Pools().GetPool(usPrinter).GetAbsRect(5); };
    // How far the headings with the least of the row reach past the page's room.
    const int32_t need = Fill ? Over : Over - (box(To).Bottom - firstLinesBottom(Table->Child(To)));
    if (need <= 0 || box(To).Top - box(From).Top < need)
        return -1;
    int k = Fill ? To : From + 1;
    while (box(k).Top - box(From).Top < need)
        ++k;
    return k;
}

// What the row around Group shows after it: the report places it later (a row copied from the
// one before shows what that one showed until the report shows or hides it again), so it takes
// no room when the group is checked, and goes on with the group when that leaves the page.
std::vector<TGrNode*> shownAfter(TGrNode* Group)
{
    const TGrNode* row = nullptr;
    for (const TGrNode* n = Group->Parent(); n; n = n->Parent())
        if (n->ObjectType() == otTableRow)
            row = n;
    std::vector<TGrNode*> after;
    for (TGrNode* n = Group; row && n != row; n = n->Parent()) {
        // An open row is its table's last.
        if (n->ObjectType() == otTableRow)
            continue;
        const TGrNode* parent = n->Parent();
        for (int i = n->GetIndex() + 1; i < parent->ChildCount(); ++i)
            if (parent->Child(i)->Visible())
                after.push_back(parent->Child(i));
    }
    return after;
}

}

void TV5Doc::divideToPage(TGrNode* Group, bool Remove)
{
    Trace(QStringLiteral("TV5Doc.DivideToPage:1"));
    TGrPage* page = m_stack.Page;
    v5Assert(page != nullptr, "V5Docs", 1);
    const std::vector<TGrNode*> later = shownAfter(Group);
    for (TGrNode* n : later)
        n->SetVisible(false);
    m_working->LayoutForDivision(page->PageNumber(), 100);
    Trace(QStringLiteral("TV5Doc.DivideToPage:2"));
    TOperations ops;
    const bool overflow = page->GetPrnHeight() < page->ContentHeight || reachesFooter(page);
    // Rows leaving the old page as they stand, for the new page (an operation's value is the
    // index of its rows here).
    std::vector<std::vector<std::unique_ptr<TGrNode>>> moved;
    // What leaves the old page: worked out over the open groups first and carried out only when
    // the old page keeps something of the report, since a page left with nothing would gain
    // nothing by the new one (the group then stays and overflows where it is).
    struct Leaving {
        enum { HideCont, HideTable, HideTail, Rows } What;
        TGrNode* Node;
        int First = 0, Last = 0;
    };
    std::vector<Leaving> leaving;
    bool gains = false;
    // A group that a division took to a new page is not divided again there while it stands
    // first on it with what it took along, which would only go on to the next page as it is. It
    // is for what it placed since (a group closed in it, after which it showed more), and when
    // the page kept something before it (the first headings of a chain broken there).
    bool again = divided(Group) != 1 || !openedFirst(Group);
    for (int i = m_stack.Count() - 1; i >= 0 && !again; --i)
        if (m_stack.At(i).Node == Group && m_stack.At(i).Kind == skOpen)
            again = m_stack.At(i).RemovedBefore != m_stack.Removed();
    if (overflow && again) {
        Trace(QStringLiteral("TV5Doc.DivideToPage:3"));
        const Variant none = Variant::fromInt32(-1);
        // What the report placed overflows the page by Over; a new page gives it the room of the
        // first page's own part besides. What stands first on the page would stand first on a
        // new one too: it goes there only when that room is enough for it.
        const int32_t room = m_ownPart ? firstPageOnlyHeight(page) : 0;
        const int32_t over = overshoot(page) - room;
        const auto standsFirst = [&](TGrNode* Node) { return openedFirst(Node) && over > 0; };
        std::unordered_set<const TGrNode*> gone;
        bool rowRemoved = false;
        bool groupPopped = false;
        bool leaves = false;
        bool keeps = false;
        for (int i = m_stack.Count() - 1; i >= 0; --i) {
            const TNodeStack::Item& item = m_stack.At(i);
            TGrNode* node = item.Node;
            const uint8_t kind = item.Kind;
            if (node->ObjectType() == otPage)
                break;
            switch (node->ObjectType()) {
            case otCont:
                // A container hidden or shown inside a row is its state, not a group of it.
                if (kind == skOpen || kind == skClosing)
                    groupPopped = true;
                if (kind == skOpen) {
                    ops.AddOperation(okOpenCont, nullptr, none, 1, 1, node).HoldsClosed = item.HoldsClosed;
                    // What was closed inside it would not come back on the new page: it stays,
                    // and the new page shows the container again from its open parts.
                    if (!rowRemoved && !item.HoldsClosed) {
                        leaving.push_back({Leaving::HideCont, node});
                        gone.insert(node);
                        leaves = true;
                        keeps = !standsFirst(node);
                    } else {
                        keeps = true;
                    }
                } else if (kind == skClosing) {
                    ops.AddOperation(okCloseCont, nullptr, none, 1, 1, node);
                } else if (kind == skShown) {
                    ops.AddOperation(okShowCont, nullptr, none, 1, 1, node);
                } else if (kind == skHidden) {
                    ops.AddOperation(okHideCont, nullptr, none, 1, 1, node);
                }
                break;
            case otField:
                ops.AddOperation(okSetValue, nullptr, static_cast<TGrField*>(node)->ShownValue(), 1, 1, node);
                break;
            case otTable:
                groupPopped = true;
                ops.AddOperation(kind == skOpen ? okOpenTable : okCloseTable, nullptr, none, 1, 1, node).HoldsClosed =
                    item.HoldsClosed;
                break;
            case otTableRow: {
                // The table the row belongs to: the nearest one below it.
                TGrTable* table = nullptr;
                for (int k = i - 1; k >= 0 && !table; --k)
                    if (m_stack.At(k).Node->ObjectType() == otTable)
                        table = static_cast<TGrTable*>(m_stack.At(k).Node);
                v5Assert(table != nullptr, "V5Docs", 2);
                if (kind == skMargin) {
                    ops.AddOperation(okSetRowLeftMargin, table, Variant::fromInt32(node->RowMarginLeft()), 1, 1,
                                     node);
                } else if (kind == skOpen) {
                    // A row is divided only between the rows of a table in it, and a heading not
                    // even there, unless it stands first on the page (it would go on as the first
                    // of the next one): otherwise it leaves the old page, as it stands, with what
                    // was open in it opened again on the new page as it is and the rows before it
                    // that head it.
                    const int at = node->GetIndex();
                    int first = at;
                    while (first > 0 && headsNext(table->Child(first - 1), gone))
                        --first;
                    // What a division keeps of the row: something the new page does not show again.
                    const auto keepsOwn = [&]() {
                        std::unordered_set<const TGrNode*> again;
                        for (int k = i + 1; k < m_stack.Count(); ++k) {
                            const TNodeStack::Item& inner = m_stack.At(k);
                            if (inner.Node->ObjectType() == otField && inner.Kind == skOpen && !gone.count(inner.Node))
                                again.insert(inner.Node);
                        }
                        return showsBesides(node, gone, again);
                    };
                    bool divide = groupPopped && keepsOwn() &&
                                  (standsFirst(node) || (rowRemoved && !headsNext(node, gone)));
                    bool broken = false;
                    // A heading is never divided after what it placed: the page would end with it.
                    if (!divide && standsFirst(table->Child(first)) && !headsNext(node, gone)) {
                        // Taken whole (with the headings before it) it would stand first on the new
                        // page as it does here: it is divided instead after what it placed, and the
                        // fields it showed since go on on the new page, set again there.
                        std::vector<TGrNode*> tail;
                        for (int k = m_stack.Count() - 1; k > i; --k) {
                            const TNodeStack::Item& inner = m_stack.At(k);
                            if (inner.Node->ObjectType() == otField && inner.Kind == skOpen &&
                                inner.RemovedBefore == m_stack.Removed() && !gone.count(inner.Node))
                                tail.push_back(inner.Node);
                        }
                        std::vector<TGrNode*> hidden;
                        gone.insert(tail.begin(), tail.end());
                        // With each field goes the widest group around it in the row that shows
                        // no other field: its labels belong to those fields alone.
                        const auto field = [](const TGrNode* n) { return n->ObjectType() == otField; };
                        for (TGrNode* f : tail) {
                            for (TGrNode* up = f->Parent(); up && up != node && !anyShown(up, gone, field);
                                 up = up->Parent())
                                f = up;
                            hidden.push_back(f);
                            gone.insert(f);
                        }
                        divide = (leaves || !tail.empty()) && keepsOwn();
                        if (divide) {
                            for (TGrNode* f : hidden)
                                leaving.push_back({Leaving::HideTail, f});
                            leaves = leaves || !tail.empty();
                        } else {
                            for (TGrNode* f : tail)
                                gone.erase(f);
                            for (TGrNode* f : hidden)
                                gone.erase(f);
                        }
                    }
                    if (!divide && first < at && standsFirst(table->Child(first))) {
                        // Its headings and its first lines are more than the page holds: the chain
                        // is broken and its last headings go on with the row. A heading that does
                        // not fit after the others goes on alone: the page is full and the chain
                        // goes on there.
                        const int k = chainBreak(table, first, at, over, headsNext(node, gone));
                        if (k > first) {
                            first = k;
                            broken = true;
                        }
                    }
                    if (divide) {
                        ops.AddOperation(okOpenRow, table, none, 1, 1, node).HoldsClosed = item.HoldsClosed;
                        keeps = true;
                        break;
                    }
                    for (int k = 0; k < ops.Count(); ++k)
                        ops.Item(k).AsItStands = true;
                    // The rows before stay; a table left without rows leaves the page with them.
                    if (first > 0) {
                        rowRemoved = true;
                    } else {
                        leaving.push_back({Leaving::HideTable, table});
                        gone.insert(table);
                    }
                    for (int r = first; r <= at; ++r)
                        gone.insert(table->Child(r));
                    leaving.push_back({Leaving::Rows, table, first, at});
                    leaves = true;
                    keeps = broken || !standsFirst(table->Child(first));
                    const auto index = std::count_if(leaving.begin(), leaving.end(),
                                                     [](const Leaving& l) { return l.What == Leaving::Rows; });
                    ops.AddOperation(okMoveRows, table, Variant::fromInt32(int32_t(index - 1)), 1, 1, node);
                } else {
                    ops.AddOperation(okCloseRow, table, none, 1, 1, node);
                }
                break;
            }
            default:
                break;
            }
        }
        gains = leaves && keeps;
    }
    // What comes later stays with the rows that leave the page as they stand, and on it when
    // the page does not end here.
    const auto movesWhole = [&](const TGrNode* Node) {
        for (const Leaving& l : leaving)
            for (const TGrNode* n = Node; l.What == Leaving::Rows && n; n = n->Parent())
                if (n->Parent() == l.Node && n->GetIndex() >= l.First && n->GetIndex() <= l.Last)
                    return true;
        return false;
    };
    for (TGrNode* n : later)
        if (!gains || movesWhole(n))
            n->SetVisible(true);
    if (!gains) {
        Trace(QStringLiteral("TV5Doc.DivideToPage:5"));
        if (Remove) {
            m_stack.RemoveGroup();
            ++m_placed;
        }
        return;
    }
    if (!templatePage()) {
        // Checked before anything is unwound: the group that did not fit stays where it is
        // and the run ends with the error, rather than losing it on the way to no page.
        m_runError = QStringLiteral("Nie można utworzyć nowej strony raportu: brak szablonu strony \"%1\".")
                         .arg(m_pageTemplate.trimmed());
        throw EV5Error(m_runError);
    }
    divided(Group) = 1;
    for (const Leaving& l : leaving) {
        if (l.What == Leaving::HideCont || l.What == Leaving::HideTail) {
            l.Node->SetVisible(false);
        } else if (l.What == Leaving::HideTable) {
            static_cast<TGrTable*>(l.Node)->SetLogicalVisible(false);
        } else {
            std::vector<std::unique_ptr<TGrNode>> rows;
            for (int r = l.First; r <= l.Last; ++r)
                rows.push_back(l.Node->Child(l.First)->Detach());
            moved.push_back(std::move(rows));
        }
    }
    // The open groups are unwound down to the page: the operations re-create them.
    for (uint8_t kind = 0;;) {
        const TGrNode* node = m_stack.Pop(kind);
        if (!node || node->ObjectType() == otPage)
            break;
    }
    Trace(QStringLiteral("TV5Doc.DivideToPage:6"));
    EndPage();
    if (!BeginPage()) {
        // Replaying onto no page would drop everything that did not fit.
        m_runError = QStringLiteral("Nie można utworzyć nowej strony raportu ze strony szablonu \"%1\".")
                         .arg(m_pageTemplate.trimmed());
        throw EV5Error(m_runError);
    }
    Trace(QStringLiteral("TV5Doc.DivideToPage:7"));
    for (int i = ops.Count() - 1; i >= 0; --i) {
        const TOperation& op = ops.Item(i);
        if (op.AsItStands && reopen(op))
            continue;
        switch (op.Kind) {
        case okSetValue: SetValue(op.NodeName, op.Value); break;
        case okSetRowLeftMargin: SetRowLeftMargin(int32_t(op.Value.toInt64())); break;
        case okShowCont: ShowCont(op.NodeName, op.Flag); break;
        case okHideCont: HideCont(op.NodeName, op.Flag); break;
        case okOpenCont: OpenCont(op.NodeName, op.Flag); break;
        case okCloseCont: CloseCont(); break;
        case okOpenTable: OpenTable(op.NodeName, op.Flag); break;
        case okCloseTable: CloseTable(); break;
        case okOpenRow: OpenRow(op.Flag, op.RowNo); break;
        case okCloseRow: CloseRow(); break;
        case okMoveRows: moveRows(std::move(moved[size_t(op.Value.toInt64())])); break;
        default: break;
        }
    }
    Trace(QStringLiteral("TV5Doc.DivideToPage:15"));
}

// A group inside a row that went to the new page as it stood is opened again as it is: a
// table keeps the rows it has handed out, a row its number and nested tables. False for the
// operations that are replayed as they are for any page.
bool TV5Doc::reopen(const TOperation& Op)
{
    TGrNode* node = Op.Node;
    uint8_t kind = 0;
    if (!node || !m_stack.Page)
        return false;
    switch (Op.Kind) {
    case okOpenCont:
    case okOpenTable:
        node->SetVisible(true);
        m_stack.Push(node, skOpen);
        break;
    case okShowCont:
        node->SetVisible(true);
        break;
    case okHideCont:
        // Hidden once, but as it stands now: it may have been opened or shown since.
        m_stack.Push(node, skHidden);
        break;
    case okOpenRow:
        if (!m_stack.TopOpen(kind) || !m_stack.Table)
            return true;
        m_stack.Push(node, skOpen);
        break;
    default:
        return false;
    }
    // What was closed in it came along as it stood.
    if (Op.HoldsClosed)
        m_stack.MarkHoldsClosed();
    divided(node) = Op.Flag;
    openedFirst(node) = m_placed == 0;
    return true;
}

// Rows that left the old page as they stood join the current table: the first one in place of
// the table's first row when that has not been handed out yet. The last is the row that was
// open, open again.
void TV5Doc::moveRows(std::vector<std::unique_ptr<TGrNode>> Rows)
{
    uint8_t kind = 0;
    TGrTable* table = m_stack.Table;
    if (Rows.empty() || !m_stack.Page || !m_stack.TopOpen(kind) || !table)
        return;
    table->RowsFromReport = true;
    TGrNode* last = nullptr;
    for (std::unique_ptr<TGrNode>& row : Rows) {
        last = row.get();
        // Each holds what was placed in it already.
        openedFirst(last) = m_placed++ == 0;
        if (!table->FirstRowUsed) {
            table->FirstRowUsed = true;
            if (table->RowCount() > 0)
                table->DeleteRow(0);
            table->InsertChild(0, std::move(row));
        } else {
            table->InsertChild(-1, std::move(row));
        }
    }
    // Taken over as it stood, not divided: the row keeps its mark and may still go on to a
    // further page.
    m_stack.Push(last, skOpen);
}

// ---- TV5Docs ----

TV5Doc* TV5Docs::AddDoc()
{
    m_items.push_back(std::make_unique<TV5Doc>(m_nextId++));
    return m_items.back().get();
}

TV5Doc* TV5Docs::FindDoc(int Handle) const
{
    for (const auto& d : m_items)
        if (d->ID() == Handle)
            return d.get();
    return nullptr;
}

bool TV5Docs::RemoveDoc(int Handle)
{
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if ((*it)->ID() == Handle) {
            m_items.erase(it);
            return true;
        }
    return false;
}

TV5Docs& V5Docs()
{
    static TV5Docs docs;
    return docs;
}

}
