/*
 * Drives one open form document: it builds the window, wires a document, its file loader and an
 * in-place editor together, and passes user actions and program calls on to them. The document and
 * the editor share one edit control laid over the painted page, the document reaching the editor
 * through hooks and the editor reaching the page through this window. Edits arrive in Changed,
 * which marks the document modified and notifies the listener unless a quiet recalculation is
 * running. A caller that recalculates during editing brackets the work with StoreAndEndEdit and
 * RestartEdit, so that typing resumes in the same field.
 */
#include "Q7V5Doc.h"

#include <FormDataManager.h>
#include <FormGrManager.h>
#include <FormGrStruct.h>
#include <IntList.h>
#include <Q7Filer.h>
#include <Q7V5Prn.h>
#include <V5Config.h>

#include <DataStruct.h>
#include <GrField.h>
#include <PageScrollBox.h>

#include <OxBoxes.h>
#include <Q7CUtil.h>
#include <Q7CXml.h>
#include <q7/exception.h>
#include <q7/numtext.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QTextCursor>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <pugixml.hpp>

#include <algorithm>

namespace q7form {

namespace {

// The position here is also the row in cbScale, since the constructor fills the box from this
// array in order. Adding or moving an entry shifts the rows, and the fallback row 3 in IndexOfZoom
// must then still point at 100.
const int Zooms[] = {25, 50, 75, 100, 125, 150, 175, 200, 300, 400, 500};
constexpr int ZoomCount = int(sizeof(Zooms) / sizeof(Zooms[0]));

// Prefers the program's own exception text, which is already a QString. The what() bytes of other
// exceptions are read as UTF-8.
QString messageOf(const std::exception& e)
{
    if (const auto* q = dynamic_cast<const q7::Exception*>(&e))
        return q->message();
    return QString::fromUtf8(e.what());
}

// The document's editor hooks over the window's in-place editor.
class EditorHooks : public TDocEditorHooks {
public:
    explicit EditorHooks(TGrEditor& editor) : m_editor(editor) {}
    // Null unless an edit is running, so the document can test this one result instead of asking
    // for the editing state separately.
    v5::TGrField* EditedField() const override { return m_editor.Editing() ? m_editor.Field() : nullptr; }
    void StoreEditText() override { m_editor.StoreEditText(); }
    void EndEdit() override { m_editor.EndEdit(); }
    void BeginEdit(v5::TGrField* Field) override { m_editor.BeginEdit(Field); }
    void BeginEditAt(v5::TGrField* Field, const QPoint& ScreenPoint) override { m_editor.EditAt(Field, ScreenPoint); }
    void EditFirstField() override { m_editor.EditFirstField(); }
    void Reposition() override
    {
        // The document may ask for this at a moment when no field is being edited; there is then
        // no control to place.
        if (m_editor.Editing())
            m_editor.Reposition();
    }
    void RefreshText() override
    {
        if (m_editor.Editing())
            m_editor.RefreshText();
    }
    // The editor takes the zoom from its host as it places the control.
    void SetZoom(int) override {}

private:
    TGrEditor& m_editor;
};

// Empty, null and array values all become an invalid QVariant. Dates are day counts from 30
// December 1899, so 45292 becomes 1 January 2024; the cast drops the fraction, which holds the
// time of day. Booleans and dates are picked out by type before the general numeric test, which
// hands everything numeric over as a double.
QVariant toQVariant(const v5::Variant& v)
{
    if (v.isEmptyOrNull() || v.isArray())
        return {};
    switch (v.varType()) {
    case v5::varString: return QVariant(v.toString());
    case v5::varBoolean: return QVariant(v.toBool());
    case v5::varDate: return QVariant(QDate(1899, 12, 30).addDays(qint64(v.toDateTime())));
    default: break;
    }
    if (v.isNumeric())
        return QVariant(v.toDouble());
    return QVariant(v.toString());
}

// The way back from toQVariant, with the same day zero: 1 January 2024 becomes 45292. An invalid
// QVariant becomes an empty value. Small integer types go in as 32 bits and the wider ones as 64,
// so an unsigned 32-bit number keeps its value.
v5::Variant fromQVariant(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::UnknownType: return v5::Variant();
    case QMetaType::Bool: return v5::Variant::fromBool(v.toBool());
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort: return v5::Variant::fromInt32(v.toInt());
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return v5::Variant::fromInt64(v.toLongLong());
    case QMetaType::Float:
    case QMetaType::Double: return v5::Variant::fromDouble(v.toDouble());
    case QMetaType::QDate: return v5::Variant::fromDate(double(QDate(1899, 12, 30).daysTo(v.toDate())));
    // Types without a case of their own go in as whatever text Qt makes of them, which is an empty
    // string where Qt has no conversion.
    default: return v5::Variant::fromString(v.toString());
    }
}

// Case does not matter, so a field spelled in small letters is saved as well. SaveValues uses this
// to choose its fields; LoadValues and FieldsInOrder do not filter by it.
bool hasTitlePrefix(const QString& name)
{
    return name.startsWith(QLatin1String("KOSZTORYS_"), Qt::CaseInsensitive);
}

}

bool IsXmlElementName(const QString& name)
{
    // By the one rule of the names the program writes (the built page's values too).
    return IsXmlName(name);
}

// The order of building matters: the edit control needs the scroll box's viewport as its parent,
// the filer needs the document, and the hooks need the editor. The scale is shown last, as it is
// read from the document.
TFQ7V5Doc::TFQ7V5Doc(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("FQ7V5Doc"));
    move(10, 10);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    // Visibility is more than looks for tbSave: CanCloseDocument asks about saving only while that
    // action is both visible and enabled.
    auto action = [this](const char* name, const QString& text, const QString& hint, bool visible) {
        QAction* a = ToolBar->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        a->setStatusTip(hint);
        a->setVisible(visible);
        return a;
    };
    tbCalc = action("tbCalc", QStringLiteral("Oblicz"), QStringLiteral("Przeliczenie danych z rejestrów"), false);
    tbRecalc = action("tbRecalc", QStringLiteral("Przelicz"), QStringLiteral("Przeliczenie dokumentu"), true);
    tbSave = action("tbSave", QStringLiteral("Zapisz"), QStringLiteral("Zapisz dane z formularza"), false);
    tbPrint = action("tbPrint", QStringLiteral("Drukuj"), QStringLiteral("Wydruk dokumentu"), true);
    sbTransfer = action("sbTransfer", QStringLiteral("Przelew"), QStringLiteral("Przelew"), false);
    ToolBar->addSeparator();
    cbScale = new QComboBox(ToolBar);
    cbScale->setObjectName(QStringLiteral("cbScale"));
    cbScale->setToolTip(QStringLiteral("Skala"));
    cbScale->setMaxVisibleItems(11);
    for (int z : Zooms)
        cbScale->addItem(QStringLiteral("%1%").arg(z));
    ToolBar->addWidget(cbScale);
    layout->addWidget(ToolBar);

    m_box = new TOxScrollBox(this);
    m_box->setObjectName(QStringLiteral("ScrollBox"));
    QPalette pal = m_box->viewport()->palette();
    pal.setColor(QPalette::Window, QColor(0, 128, 128));
    m_box->viewport()->setPalette(pal);
    m_box->viewport()->setAutoFillBackground(true);
    // Starting values only. PrepareIncrements replaces the four scroll steps at the end of this
    // constructor and again on each resize of the viewport.
    m_box->SetPageWidth(500);
    m_box->SetPageHeight(500);
    m_box->SetHorzSmallIncrement(100);
    m_box->SetVertSmallIncrement(100);
    m_box->SetHorzLargeIncrement(1000);
    m_box->SetVertLargeIncrement(1000);
    m_box->SetEraseBkgnd(false);
    // Painting can be asked for before a form is loaded, and there is nothing to draw then. The
    // handler reads m_doc when it runs, so it may be set here before the document exists.
    m_box->OnDrawEx = [this](QPainter& canvas, const QRect& area, int x, int y) {
        if (m_doc->GrStruct().Form())
            m_doc->GrManager().DrawScreen(canvas, x, y, area);
    };
    m_box->viewport()->installEventFilter(this);
    layout->addWidget(m_box, 1);

    // A child of the viewport, not of this window, so its position is in the same client
    // coordinates that PageToWindow returns.
    RichEdit = new TOxEdit(m_box->viewport());
    RichEdit->setObjectName(QStringLiteral("RichEdit"));
    RichEdit->SetColor(QColor(192, 192, 192));
    RichEdit->Setup(QString(), 0, QRect(0, 0, 1, 1), font());
    RichEdit->hide();
    // Typing changes the document before the text is stored: closing asks to save it.
    RichEdit->OnChange = [this](TOxEdit&) {
        // The control exists before the editor does, hence the null test. Text put into the
        // control while no edit is running does not count as a change.
        if (m_editor && m_editor->Editing())
            Changed();
    };

    m_doc = std::make_unique<TDoc>(this);
    // The filer and the editor hooks hold on to objects made beside them, so these four lines
    // cannot be reordered freely; the destructor undoes them in a matching order.
    m_filer = std::make_unique<TFiler>(this, *m_doc);
    m_editor = std::make_unique<TGrEditor>(*this);
    m_doc->SetEditor(std::make_unique<EditorHooks>(*m_editor));
    // Other forms, user libraries and BROWSE files are looked for in the company's folder.
    m_doc->DataManager().CompanyFolderSource = [] { return CompanyFolder(); };

    PrepareIncrements();
    showScale();

    connect(tbRecalc, &QAction::triggered, this, [this] { RecalcCommand(); });
    connect(tbPrint, &QAction::triggered, this, [this] { guarded([this] { Print(); }); });
    connect(tbSave, &QAction::triggered, this, [this] { saveStep(); });
    // The activated signal comes only from the user's choice, not from setCurrentIndex, so showing
    // the current scale does not set it again.
    connect(cbScale, &QComboBox::activated, this,
            [this](int index) { guarded([this, index] { m_doc->SetScale(ZoomOfIndex(index)); }); });
}

TFQ7V5Doc::~TFQ7V5Doc()
{
    // The document first (it lets go of its editor hooks), then the editor, while the edit
    // control is still there.
    m_filer.reset();
    // Left to the reverse order of the member declarations, the editor would go before the
    // document, whose hooks still refer to it. The edit control goes later still, with the child
    // widgets of the base class.
    m_doc.reset();
    m_editor.reset();
}

// BeforeLoad, Load and AfterLoad must run in this order, and the display mode is set before them.
// When loading fails, the half-built window is destroyed on return and the caller gets null. The
// scale is applied once the form is there, and the zoom box is then brought into line with it.
std::unique_ptr<TFQ7V5Doc> TFQ7V5Doc::OpenDocument(const QString& TemplateFile, const QString& FormName, int Tag,
                                                   QWidget* parent)
{
    const QString form = FormName.trimmed();
    auto window = std::make_unique<TFQ7V5Doc>(parent);
    window->m_tag = Tag;
    window->SetDisplayMode(0);
    window->m_doc->BeforeLoad();
    if (!window->m_filer->Load(TemplateFile, QString(), !form.isEmpty()))
        return nullptr;
    window->m_doc->AfterLoad();
    window->m_doc->ApplyScale();
    window->showScale();
    return window;
}

bool TFQ7V5Doc::Modified() const
{
    return m_filer->Modified();
}

void TFQ7V5Doc::SetDisplayMode(uint8_t Mode)
{
    m_doc->SetDisplayMode(Mode);
}

// Index 4 gives 125; an index of -1, which a combo box uses for no selection, gives 100.
int TFQ7V5Doc::ZoomOfIndex(int Index)
{
    return Index >= 0 && Index < ZoomCount ? Zooms[Index] : 100;
}

// Only exact matches count: 125 gives 4, while 110 is not listed and gives 3, the row of 100. The
// box then shows 100% although the document's scale is another.
int TFQ7V5Doc::IndexOfZoom(int Percent)
{
    for (int i = 0; i < ZoomCount; ++i)
        if (Zooms[i] == Percent)
            return i;
    return 3;
}

void TFQ7V5Doc::showScale()
{
    // The box is only following the document here, so its listeners must not take this for a
    // choice of the user.
    const QSignalBlocker block(cbScale);
    cbScale->setCurrentIndex(IndexOfZoom(m_doc->GrManager().Scale()));
}

// A viewport 640 wide and 490 high gives large steps of 630 and 480 and small ones of 210 and 160.
// The wheel moves by the small vertical step, so it follows the window's height too.
void TFQ7V5Doc::PrepareIncrements()
{
    const QSize client = m_box->viewport()->size();
    const int w = client.width() - 10;
    const int h = client.height() - 10;
    m_box->SetHorzLargeIncrement(w);
    m_box->SetHorzSmallIncrement(w / 3);
    m_box->SetVertLargeIncrement(h);
    m_box->SetVertSmallIncrement(h / 3);
}

// Mouse presses and wheel turns on the viewport end here and do not reach the scroll box's own
// handling. A resize is only noted and then goes on as usual.
bool TFQ7V5Doc::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_box->viewport()) {
        switch (event->type()) {
        case QEvent::Resize: PrepareIncrements(); break;
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            // The position is relative to the viewport, as the event was sent to it. A press can
            // run document code that throws, so it goes through guarded.
            guarded([&] { m_doc->GrManager().MouseDown(me->button(), me->modifiers(), me->position().toPoint()); });
            return true;
        }
        case QEvent::Wheel: {
            const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
            // Only the direction of the turn counts, not its size: each event scrolls one small
            // step, down for a negative delta. A purely sideways turn is swallowed without
            // scrolling.
            if (dy != 0)
                m_box->ScrollView(0, dy < 0 ? m_box->VertSmallIncrement() : -m_box->VertSmallIncrement());
            return true;
        }
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFQ7V5Doc::keyPressEvent(QKeyEvent* event)
{
    // A copy that FormInfoKey may set to zero, which means the key was used up; otherwise the
    // original event goes on to the base class.
    int key = event->key();
    FormInfoKey(key, int(event->modifiers()), objectName(), m_tag);
    if (key == 0) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Stops only exceptions derived from std::exception; others pass through. Work after the throwing
// point is skipped, so callers that need a result must set a default beforehand, as RunFieldMacro
// does.
void TFQ7V5Doc::guarded(const std::function<void()>& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        ErrorBox(messageOf(e));
    }
}

// Unlike Recalculate, this leaves m_quiet alone, so changes reported during the calculation mark
// the document modified.
void TFQ7V5Doc::RecalcCommand()
{
    guarded([this] { m_doc->Recalculate(); });
}

// The forms are filled in here and never written back to a file: the step stores nothing and
// answers true, and counts as disabled, so closing asks nothing.
bool TFQ7V5Doc::saveStep()
{
    return true;
}

// The document has the first say and can refuse before anything is asked. Of the answers, Cancel
// keeps the window open, Yes hands the decision to saveStep, and No closes without it.
bool TFQ7V5Doc::CanCloseDocument()
{
    if (!m_doc->CanClose())
        return false;
    if (m_filer->Modified() && tbSave->isEnabled() && tbSave->isVisible()) {
        const int answer = ShowMessageBox(QStringLiteral("Czy zapisać dokument do bazy danych?"), ox::Warning,
                                          ox::YesNoCancel, q7::BtnYes, 0, false);
        if (answer == q7::BtnCancel)
            return false;
        if (answer == q7::BtnYes || answer == q7::BtnOk)
            return saveStep();
    }
    return true;
}

void TFQ7V5Doc::closeEvent(QCloseEvent* event)
{
    // Ignoring the event is what keeps the window open in Qt.
    if (!CanCloseDocument()) {
        event->ignore();
        return;
    }
    event->accept();
}

void TFQ7V5Doc::PrintPageHandler(int PageNo, TDrawParams& Params, int Job)
{
    // The document works on a copy, so whatever it changes while printing a page does not leak
    // back into the dialog's parameters.
    TDrawParams copy = Params;
    m_doc->PrintPage(PageNo, copy, Job);
}

void TFQ7V5Doc::Print()
{
    if (!m_doc->CanPrint())
        return;
    const int pages = m_doc->GrManager().PageCount();
    if (pages == 0) {
        InfoBox(QStringLiteral("Nie ma żadnej strony do wydrukowania."));
        return;
    }
    TFQ7V5Prn* dialog = FormPrintDialog();
    if (!dialog)
        return;
    // Each page is a print job of its own: a PDF file takes the first, the others go beside it.
    int jobs = 0;
    // The handler holds a reference to the local counter, so it must be removed before this method
    // ends by any path. The count goes up before the call, so the first page asked for is job 1,
    // whatever its page number.
    dialog->OnPrintPage = [this, &jobs](int PageNo, TDrawParams& Params) { PrintPageHandler(PageNo, Params, ++jobs); };
    dialog->FormSymbol = m_doc->Header().FormSymbol;
    dialog->FormVersion = m_doc->Header().FormVersion;
    dialog->FormCompany = m_doc->Header().FormCompany;
    dialog->SetPageCount(pages);
    try {
        dialog->Execute();
    } catch (...) {
        // Removed before the exception travels on, as unwinding destroys the counter. The tool
        // bar's call is guarded, which then shows the message.
        dialog->OnPrintPage = nullptr;
        throw;
    }
    // The dialog outlives this window.
    dialog->OnPrintPage = nullptr;
}

// ---- The document's values ---------------------------------------------------------------

QVariant TFQ7V5Doc::GetFieldValue(const QString& name)
{
    // Stays empty if the document leaves it untouched, and the caller then gets an invalid
    // QVariant. Exceptions go to the caller, whereas SetFieldValue traces them.
    v5::Variant value;
    m_doc->GetFieldValue(name, 1, value);
    return toQVariant(value);
}

void TFQ7V5Doc::SetFieldValue(const QString& name, const QVariant& value)
{
    try {
        m_doc->SetFieldValue(name, 1, false, fromQVariant(value));
    } catch (const std::exception& e) {
        TraceOut(QStringLiteral("Formularz: pole %1: %2").arg(name, messageOf(e)));
    }
}

// Text in the edit control is stored first so that the formulas count with it. If storing fails,
// the recalculation is skipped and the values are written as they were. Each chosen field gives
// one element named after it, with its value in the wartosc attribute, which LoadValues reads
// back.
void TFQ7V5Doc::SaveValues(QIODevice& stream)
{
    try {
        // What is being typed goes with the file; editing goes on.
        m_editor->StoreEditText();
        m_doc->DataManager().Recalculate();
    } catch (const std::exception& e) {
        // The values are written as they stand: nothing typed is lost for a formula's fault.
        TraceOut(QStringLiteral("Formularz: ") + messageOf(e));
    }
    XmlBeginTag(stream, QStringLiteral("WARTOSCI"));
    const v5::TDataFieldList& fields = m_doc->DataStruct().Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        const v5::TDataField* field = fields.Items(i);
        const QString name = field->GetName().trimmed();
        if (!hasTitlePrefix(name))
            continue;
        if (!IsXmlElementName(name)) {
            TraceOut(QStringLiteral("Formularz: pole <%1> pominięte: niedozwolona nazwa elementu XML").arg(name));
            continue;
        }
        QString text;
        try {
            // A field without values is still written, with an empty attribute. The file's own
            // number format is used instead of the user's, to match the conversion in LoadValues.
            text = field->GetValueCount() > 0 ? field->GetValue().toString(q7::fileFormat()) : QString();
        } catch (const std::exception&) {
            // A value that cannot be read as text costs only itself: its element is written empty
            // and the rest of the list follows.
            text.clear();
        }
        // Line breaks as references: a reader turns raw ones in an attribute into blanks.
        XmlBeginTag(stream, name + QStringLiteral(" wartosc=\"") + XmlEscape(text, true) + u'"');
        XmlEndTag(stream, name);
    }
    XmlEndTag(stream, QStringLiteral("WARTOSCI"));
}

// Sets any field whose name matches an element, not just those SaveValues writes. Unknown elements
// are skipped, fields without an element keep their values, and a null node changes nothing. A
// field that refuses its value is traced and loading goes on with the next.
void TFQ7V5Doc::LoadValues(const pugi::xml_node& element)
{
    if (!element)
        return;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        // Comments and text between the elements are nodes too, and carry no value.
        if (child.type() != pugi::node_element)
            continue;
        const QString name = XmlNodeName(child);
        const QString text = GetXmlAttr(child, "wartosc");
        v5::TDataField* field = m_doc->DataStruct().FindField(name);
        if (!field)
            continue;
        // Numbers and dates were written with the point.
        v5::Variant value = v5::Variant::fromString(text);
        // The mask strips the flags from the type, leaving the element type to compare. Text 12.5
        // for a numeric field is converted with the file's format; text fields and blank values
        // stay strings.
        const int32_t type = field->Values().VectorType() & v5::varTypeMask;
        if (type != v5::varString && !text.trimmed().isEmpty()) {
            try {
                // If this throws, the assignment does not happen and value still holds the
                // original string for the field to convert.
                value = value.convertTo(type, q7::fileFormat());
            } catch (const std::exception&) {
                // Taken as typed text by the field's own conversion.
            }
        }
        try {
            m_doc->SetFieldValue(name, 1, false, value);
        } catch (const std::exception& e) {
            TraceOut(QStringLiteral("Formularz: pole %1: %2").arg(name, messageOf(e)));
        }
    }
    try {
        // Once, after the whole set is in, so that no formula sees half-loaded values. The layout
        // and the editor are refreshed below even if this fails.
        m_doc->DataManager().Recalculate();
    } catch (const std::exception& e) {
        TraceOut(QStringLiteral("Formularz: ") + messageOf(e));
    }
    m_doc->GrManager().LayoutAndRedraw();
    m_doc->EditorRefresh();
}

// Covers all fields but macros, with or without the title prefix, in the order of the document's
// list.
QList<QPair<QString, QVariant>> TFQ7V5Doc::FieldsInOrder()
{
    QList<QPair<QString, QVariant>> list;
    const v5::TDataFieldList& fields = m_doc->DataStruct().Fields();
    for (int i = 0; i < fields.Count(); ++i) {
        const v5::TDataField* field = fields.Items(i);
        const QString name = field->GetName().trimmed();
        // Macros are no values.
        if (name.startsWith(u'%'))
            continue;
        // Made anew for each field, so a value left unset cannot carry over from the field before.
        v5::Variant value;
        m_doc->GetFieldValue(name, 1, value);
        list.append({name, toQVariant(value)});
    }
    return list;
}

// Remembers the field and caret for RestartEdit, then closes the edit. The old memory is cleared
// first, so a call with no edit running leaves nothing to resume. A failure to store is only
// traced, and the edit ends all the same.
void TFQ7V5Doc::StoreAndEndEdit()
{
    m_hasResume = false;
    m_resume.clear();
    if (!m_editor->Editing())
        return;
    v5::TGrField* field = m_editor->Field();
    // Read while the edit is still open, because ending it gives up the control.
    m_resumeCaret = RichEdit->textCursor().position();
    try {
        m_editor->StoreEditText();
    } catch (const std::exception& e) {
        TraceOut(QStringLiteral("Formularz: ") + messageOf(e));
    }
    m_editor->EndEdit();
    if (field && m_doc->GrStruct().Form()) {
        // Kept as a path: a recalculation may refit tables and make their nodes anew.
        v5::TGrNode::GetPath(field, m_doc->GrStruct().Form(), m_resume);
        m_hasResume = true;
    }
}

// Uses the remembered place up: a second call does nothing until StoreAndEndEdit records another.
void TFQ7V5Doc::RestartEdit()
{
    if (!m_hasResume)
        return;
    m_hasResume = false;
    v5::TGrForm* form = m_doc->GrStruct().Form();
    // After a recalculation the path may lead nowhere or to another kind of node; the cast then
    // gives null and editing is not resumed.
    auto* field = form ? dynamic_cast<v5::TGrField*>(form->FollowPath(m_resume)) : nullptr;
    m_resume.clear();
    if (field && !m_editor->Editing()) {
        m_editor->BeginEdit(field);
        // Typing goes on where it stopped.
        QTextCursor caret = RichEdit->textCursor();
        // The text may have become shorter: a caret remembered at 12 in a text now 8 characters
        // long goes to 8, as a position past the end would be refused.
        caret.setPosition(std::clamp(m_resumeCaret, 0, int(RichEdit->toPlainText().size())));
        RichEdit->setTextCursor(caret);
    }
}

void TFQ7V5Doc::Recalculate()
{
    // Worked out again for a value the program set: the estimate is not changed by the user.
    const bool editing = m_editor->Editing();
    // With no edit running, Changed still updates the zoom box but neither marks the document
    // modified nor calls OnChange. During an edit the changes count as the user's.
    m_quiet = !editing;
    // Resets the flag on every way out, including an exception; left set, it would silence the
    // user's later edits.
    const auto loud = qScopeGuard([this] { m_quiet = false; });
    try {
        m_doc->Recalculate();
    } catch (const std::exception& e) {
        // While the user edits, the fault is shown; the calculation's reports (editing ended
        // around them) only trace it, rather than a box on every pass.
        if (editing)
            ErrorBox(messageOf(e));
        else
            TraceOut(QStringLiteral("Formularz: ") + messageOf(e));
        // The calculation may have stopped halfway, so the pages are laid out again to show the
        // values as they now stand.
        m_doc->GrManager().LayoutAndRedraw();
    }
}

// ---- The editor's host -------------------------------------------------------------------

int TFQ7V5Doc::Zoom() const
{
    return m_doc->GrManager().Scale();
}

QRect TFQ7V5Doc::PageToWindow(const QRect& page) const
{
    return m_box->PageToClientRect(page);
}

QPoint TFQ7V5Doc::PageToWindow(const QPoint& page) const
{
    // The scroll box is given a rectangle, so the point goes in as one of size 1 by 1.
    return m_box->PageToClientPoint(QRect(page, QSize(1, 1)));
}

void TFQ7V5Doc::ScrollView(int dx, int dy)
{
    m_box->ScrollView(dx, dy);
}

void TFQ7V5Doc::InvalidateWindowRect(const QRect& window)
{
    // Only schedules the repaint; Qt paints later and may join several requests into one.
    m_box->viewport()->update(window);
}

v5::TGrField* TFQ7V5Doc::FirstFieldIn(const v5::TRect& region)
{
    return m_doc->GrManager().FirstFieldIn(region);
}

v5::TGrField* TFQ7V5Doc::LastFieldIn(const v5::TRect& region)
{
    return m_doc->GrManager().LastFieldIn(region);
}

v5::TGrField* TFQ7V5Doc::FirstFieldAt(const v5::TRect& region)
{
    return m_doc->GrManager().FirstFieldAt(region);
}

v5::TGrField* TFQ7V5Doc::LastFieldAt(const v5::TRect& region)
{
    return m_doc->GrManager().LastFieldAt(region);
}

v5::TGrField* TFQ7V5Doc::FirstField()
{
    // Without a form there is nothing to search. The plain cast relies on nodes of kind nkField
    // being TGrField objects.
    return m_doc->GrStruct().Form() ? static_cast<v5::TGrField*>(m_doc->GrStruct().First(nkField)) : nullptr;
}

void TFQ7V5Doc::Relayout()
{
    m_doc->GrManager().Relayout();
}

void TFQ7V5Doc::Redraw()
{
    m_doc->GrManager().Redraw();
}

// Reached from typing in the edit control and from the document's side. The zoom box is refreshed
// even when quiet, as the scale may be what changed. The modified mark is set once, while OnChange
// is called for every change that is not quiet.
void TFQ7V5Doc::Changed()
{
    showScale();
    if (m_quiet)
        return;
    if (!m_filer->Modified())
        m_filer->SetModified();
    if (OnChange)
        OnChange(*this);
}

void TFQ7V5Doc::AppendRow()
{
    guarded([this] { m_doc->AppendRow(); });
}

void TFQ7V5Doc::DeleteRow()
{
    guarded([this] { m_doc->DeleteRow(); });
}

bool TFQ7V5Doc::RunFieldMacro(v5::TGrField* field, const QString& prefix)
{
    // Stays false if the macro throws, so the caller sees a failure after the error box has been
    // shown.
    bool ok = false;
    guarded([&] { ok = m_doc->RunFieldMacro(field, prefix); });
    return ok;
}

}
