/*
 * Loads the current node into the panel's controls, keeps the shown values in step with edits, and
 * writes edits back to the node. SetNode loads through ReloadNode and ReloadNodePrim;
 * CommitNodeEdits later stores the controls whose modified flag is set, so it has to run before
 * another node becomes current. A calculation text goes through RunCalculation, which gives the
 * position its quantity and then refreshes the values. Depending on a setting, values are
 * recalculated here or arrive through ShowNodeValues. m_showing and m_shading keep the panel's own
 * filling and colouring from passing for user edits, and m_data.Lock guards what the calculation
 * thread shares.
 */
#include "Q7CPosPanel.h"

#include "OxRichEditEx.h"
#include "Q7CCalcThread.h"
#include "Q7CCoefPanel.h"
#include "Q7CConfig.h"
#include "Q7CData.h"
#include "Q7CLimits.h"
#include "Q7CNaks.h"
#include "Q7CMnemonics.h"
#include "Q7CNodes.h"
#include "Q7CScaf.h"

#include <OxBoxes.h>
#include <Q7CUnits.h>
#include <q7/longwords.h>
#include <q7/numtext.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Background of the quantity edit while the calculation text supplies the quantity and the edit is
// read-only.
const QColor MoneyGreen(0xC0, 0xDC, 0xC0);
const QColor CalcLineColour(0xFF, 0xFF, 0x00);   // $0000FFFF

// Nodes hold the text with "\r\n" between lines: "a\r\nb" is shown as "a\nb", and ToStoredText
// turns it back.
QString ToEditText(const QString& stored)
{
    QString text = stored;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

// Expects bare "\n", as toPlainText gives it. Text that already had "\r\n" would come out with
// "\r\r\n".
QString ToStoredText(const QString& edited)
{
    QString text = edited;
    text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    return text;
}

void SetEditColour(QLineEdit* edit, const QColor& colour)
{
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, colour);
    edit->setPalette(pal);
}

// The file format is tried first, so a text that both formats accept is read by the file's rules.
// Callers use value when the result is true.
bool ParseNumber(const QString& text, double& value)
{
    const QString t = text.trimmed();
    return q7::tryStrToFloat(t, value, q7::fileFormat()) || q7::tryStrToFloat(t, value, q7::polishFormat());
}
}

// Builds the controls, connects them, and finally clears them. The clearing has to come last
// because ClearPositionPanel uses Coefs, the labels and the quantity edit. No node is set yet, so
// the tab handlers store no page index meanwhile.
TQ7CPosPanel::TQ7CPosPanel(TQ7Data& data, QWidget* parent) : QWidget(parent), m_data(data)
{
    setObjectName(QStringLiteral("PosPanel"));
    auto* layout = new QVBoxLayout(this);

    // Top: catalogue, table, number, title.
    auto* top = new QGridLayout;
    edCatalog = new QLineEdit(this);
    edCatalog->setObjectName(QStringLiteral("edCatalog"));
    edTable = new QLineEdit(this);
    edTable->setObjectName(QStringLiteral("edTable"));
    edPos = new QLineEdit(this);
    edPos->setObjectName(QStringLiteral("edPos"));
    edPos->setReadOnly(true);
    edHeader = new QPlainTextEdit(this);
    edHeader->setObjectName(QStringLiteral("edHeader"));
    // A title read from a file may be one word of any length.
    q7::wrapLongWords(*edHeader);
    edHeader->setMaximumHeight(60);
    top->addWidget(edPos, 0, 0);
    top->addWidget(edCatalog, 0, 1);
    top->addWidget(edTable, 0, 2);
    top->addWidget(edHeader, 1, 0, 1, 3);
    layout->addLayout(top);

    // Measurement tabs.
    PageControlMid = new QTabWidget(this);
    PageControlMid->setObjectName(QStringLiteral("PageControlMid"));
    // Created without a parent: addTab below hands the page to the tab widget, which then owns it.
    // The same goes for tsCpv, Coefs and tsCalc.
    tsObmiar = new QWidget;
    auto* mid = new QGridLayout(tsObmiar);
    edObmiar = new QLineEdit(tsObmiar);
    edObmiar->setObjectName(QStringLiteral("edObmiar"));
    edObmiar->setAlignment(Qt::AlignRight);
    stQuest = new QLabel(tsObmiar);
    stQuest->setObjectName(QStringLiteral("stQuest"));
    edDatValue = new QLineEdit(tsObmiar);
    edDatValue->setObjectName(QStringLiteral("edDatValue"));
    edDatValue->setReadOnly(true);
    edDatValue->setToolTip(QStringLiteral("Wartość pozycji\r\n[Wartość bez narzutów / wartość z narzutami]"));
    edJedValue = new QLineEdit(tsObmiar);
    edJedValue->setObjectName(QStringLiteral("edJedValue"));
    edJedValue->setReadOnly(true);
    edJedValue->setToolTip(QStringLiteral("Cena jednostkowa pozycji"));
    lbScaf = new QLabel(tsObmiar);
    lbScaf->setObjectName(QStringLiteral("lbScaf"));
    lbDatCoef = new QLabel(tsObmiar);
    lbDatCoef->setObjectName(QStringLiteral("lbDatCoef"));
    mid->addWidget(edObmiar, 0, 0);
    mid->addWidget(stQuest, 0, 1);
    mid->addWidget(edDatValue, 0, 2);
    mid->addWidget(edJedValue, 1, 2);
    mid->addWidget(lbScaf, 1, 0);
    mid->addWidget(lbDatCoef, 1, 1);
    PageControlMid->addTab(tsObmiar, QStringLiteral("Obmiary"));

    tsCpv = new QWidget;
    auto* cpv = new QGridLayout(tsCpv);
    edCpvSymbol = new QLineEdit(tsCpv);
    edCpvSymbol->setObjectName(QStringLiteral("edCpvSymbol"));
    btCpv = new QToolButton(tsCpv);
    btCpv->setObjectName(QStringLiteral("btCpv"));
    btCpv->setText(QStringLiteral("..."));
    edCpvName = new QLineEdit(tsCpv);
    edCpvName->setObjectName(QStringLiteral("edCpvName"));
    edTopValue = new QLineEdit(tsCpv);
    edTopValue->setObjectName(QStringLiteral("edTopValue"));
    edTopValue->setReadOnly(true);
    lbTopCoef = new QLabel(tsCpv);
    lbTopCoef->setObjectName(QStringLiteral("lbTopCoef"));
    cpv->addWidget(edCpvSymbol, 0, 0);
    cpv->addWidget(btCpv, 0, 1);
    cpv->addWidget(edCpvName, 0, 2);
    cpv->addWidget(edTopValue, 0, 3);
    cpv->addWidget(lbTopCoef, 1, 0, 1, 3);
    PageControlMid->addTab(tsCpv, QStringLiteral("CPV"));
    layout->addWidget(PageControlMid);

    // Position tabs: coefficients and calculation text are the panel's own.
    PageControlPos = new QTabWidget(this);
    PageControlPos->setObjectName(QStringLiteral("PageControlPos"));
    Coefs = new TQ7CCoefPanel(data);
    // A changed coefficient changes the value of the node, so the values and the coefficient
    // counts are shown again.
    Coefs->OnChanged = [this] { RefreshPositionValues(); };
    PageControlPos->addTab(Coefs, QStringLiteral("Współczynniki"));
    tsCalc = new QWidget;
    auto* calc = new QHBoxLayout(tsCalc);
    edCalc = new TOxRichEditEx(tsCalc);
    edCalc->setObjectName(QStringLiteral("edCalc"));
    edResults = new TOxRichEditEx(tsCalc);
    edResults->setObjectName(QStringLiteral("edResults"));
    edResults->setReadOnly(true);
    calc->addWidget(edCalc, 3);
    calc->addWidget(edResults, 1);
    PageControlPos->addTab(tsCalc, QStringLiteral("Obliczenia"));
    // Focus given to the page lands in the text edit; ObmiarEnter relies on this when it calls
    // setFocus on the current page.
    tsCalc->setFocusProxy(edCalc);
    layout->addWidget(PageControlPos, 1);

    // Events.
    connect(edHeader, &QPlainTextEdit::textChanged, this, [this] {
        // Filling the title from a node emits textChanged as well, and that must not mark the
        // document modified.
        if (!m_showing)
            SetModified();
    });
    // The signal comes for colour changes too, not just for typing; CalcTextChanged tells them
    // apart by m_shading.
    connect(edCalc, &QTextEdit::textChanged, this, [this] { CalcTextChanged(); });
    connect(edCalc, &TOxRichEditEx::Updated, this, [this] {
        // The caret's line shaded again, as on a change.
        const QTextCursor c = edCalc->textCursor();
        ShadeCalcLine(CaretLine(), edCalc->document()->findBlockByNumber(CaretLine()).text().startsWith(CalcMark())
                                       ? CalcLineColour
                                       : edCalc->palette().color(QPalette::Base));
        edCalc->setTextCursor(c);
    });
    connect(edCalc, &TOxRichEditEx::Scrolled, edResults, &TOxRichEditEx::HandleScroll);
    connect(edCalc, &TOxRichEditEx::KillFocus, this, [this] { CalcLeave(); });
    edCalc->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edCalc, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        QMenu* menu = edCalc->createStandardContextMenu();
        // Taken before "&Przelicz" is added, so that the list holds the standard items alone and
        // the window's own item keeps its letter.
        const QList<QAction*> standard = menu->actions();
        menu->addSeparator();
        QAction* calculate = menu->addAction(QStringLiteral("&Przelicz"), this, [this] { RunCalculation(); });
        calculate->setObjectName(QStringLiteral("mnuCalculate"));
        // "P" runs "&Przelicz": a standard item with the same letter (even a disabled one)
        // would only take turns with it.
        GiveMnemonicsWay(standard, {calculate});
        // The menu belongs to the caller of createStandardContextMenu, and popup returns at once,
        // so it cannot be deleted here and has to go when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->setObjectName(QStringLiteral("CalcPopupMenu"));
        menu->popup(edCalc->mapToGlobal(pos));
    });
    edCalc->installEventFilter(this);
    edObmiar->installEventFilter(this);
    connect(btCpv, &QToolButton::clicked, this, [this] { ChooseCpv(); });
    // Remembers the page the user picks for positions, which SetNode brings back. Changes made
    // while loading, or while a chapter is shown, are left out, so visiting a chapter does not
    // lose the choice.
    connect(PageControlPos, &QTabWidget::currentChanged, this, [this](int index) {
        if (!m_showing && m_node && m_node->Kind == NodeKindPosition)
            PosPageIndex = index;
    });
    connect(PageControlMid, &QTabWidget::currentChanged, this, [this](int index) {
        if (!m_showing && m_node && m_node->Kind == NodeKindPosition)
            MidPageIndex = index;
    });
    // Starts in the same state ReloadNodePrim begins each load from: quantity 0, no unit, the edit
    // writable.
    ClearPositionPanel();
}

TQ7CPosPanel::~TQ7CPosPanel() = default;

// F9 in the calculation text and Enter in the quantity edit are used up here by returning true.
// Focus events are passed on after the panel's handling, since the edit needs them for its own
// caret and selection.
bool TQ7CPosPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == edCalc && key->key() == Qt::Key_F9) {
            RunCalculation();
            return true;
        }
        if (watched == edObmiar && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            ObmiarEnter();
            return true;
        }
    }
    if (watched == edObmiar && event->type() == QEvent::FocusIn)
        ObmiarFocusIn();
    if (watched == edObmiar && event->type() == QEvent::FocusOut)
        ObmiarFocusOut();
    return QWidget::eventFilter(watched, event);
}

// Inserting a page can move the current tab; m_showing keeps such a move from being stored in
// PosPageIndex. A positionsOnly page is also listed for ShowPositionPages.
void TQ7CPosPanel::InsertPosPage(int index, QWidget* page, const QString& title, bool positionsOnly)
{
    m_showing = true;
    PageControlPos->insertTab(index, page, title);
    if (positionsOnly)
        m_positionPages << page;
    m_showing = false;
}

// Pages are hidden, not removed, so the tab indices stay the same and PosPageIndex still points to
// the same page after a chapter was shown.
void TQ7CPosPanel::ShowPositionPages(bool show)
{
    for (QWidget* page : std::as_const(m_positionPages))
        PageControlPos->setTabVisible(PageControlPos->indexOf(page), show);
}

// The first character of the setting marks a line to be calculated. With an empty setting the mark
// is a space, so lines that begin with a space are shaded.
QChar TQ7CPosPanel::CalcMark() const
{
    const QString s = ConfigValue(QStringLiteral("Znak obliczeń"));
    return s.isEmpty() ? QChar(u' ') : s.at(0);
}

void TQ7CPosPanel::SetModified()
{
    m_data.SetModified(true);
}

// Decides who calculates: when true, nodes are marked pending and the values come from the thread;
// when false, ShowPositionValues recalculates on the spot.
bool TQ7CPosPanel::Background() const
{
    return SettingIsOne(QStringLiteral("Obliczenia (w tle)"));
}

// ---- Loading ----

void TQ7CPosPanel::SetNode(TQ7Node* node)
{
    // Set before loading, because ReloadNodePrim, ShadeCalcLines and the handlers read m_node and
    // not a parameter.
    m_node = node;
    ReloadNode();
    if (!node)
        return;
    m_showing = true;
    if (node->Kind == NodeKindPosition) {
        // The load has just switched pages itself, so the remembered ones are restored afterwards.
        // The range is checked because the index is a public field and pages are inserted from
        // outside.
        if (PosPageIndex >= 0 && PosPageIndex < PageControlPos->count())
            PageControlPos->setCurrentIndex(PosPageIndex);
        if (MidPageIndex >= 0 && MidPageIndex < PageControlMid->count())
            PageControlMid->setCurrentIndex(MidPageIndex);
    } else {
        PageControlMid->setCurrentWidget(tsCpv);
    }
    m_showing = false;
}

// Fills the text controls and resets their modified flags, so that CommitNodeEdits later sees the
// user's edits alone. node should be the current one, as the shading depends on m_node.
void TQ7CPosPanel::ShowNodeTexts(TQ7Node* node)
{
    if (!node)
        return;
    m_showing = true;
    edHeader->setPlainText(node->Title);
    edHeader->document()->setModified(false);
    edPos->setText(node->GetNumberToRoot());
    // The text and its shading are what the node holds, not an edit: nothing to undo, and
    // the edit unmodified once shaded (colouring a line changes the document too).
    edCalc->setUndoRedoEnabled(false);
    edCalc->setPlainText(ToEditText(node->CalcText));
    ShadeCalcLines();
    edCalc->setUndoRedoEnabled(true);
    edCalc->document()->setModified(false);
    edCpvSymbol->setText(node->CpvSymbol);
    edCpvSymbol->setModified(false);
    edCpvName->setText(node->CpvName);
    edCpvName->setModified(false);
    // The text is as stored, so it needs no calculation before a commit. Results belong to a run
    // of the calculation, not to the node, and start empty.
    m_calcDirty = false;
    m_errorShown = false;
    edResults->clear();
    if (node->Kind == NodeKindPosition) {
        auto* pos = static_cast<TQ7DatNode*>(node);
        edCatalog->setText(pos->Catalogue);
        edCatalog->setModified(false);
        edTable->setText(pos->Table);
        edTable->setModified(false);
        // A catalogue position keeps the catalogue and table it was taken from.
        const bool own = pos->Naks->GetOwnPosition();
        edCatalog->setReadOnly(!own);
        edTable->setReadOnly(!own);
    } else if (node->Kind == NodeKindChapter) {
        edCatalog->setText(QString());
        edCatalog->setModified(false);
        edTable->setText(QString());
        edTable->setModified(false);
        edCatalog->setReadOnly(true);
        edTable->setReadOnly(true);
    } else {
        // This branch returns before the end of the method, so the flag is lowered here, and
        // before the box, during which events are still handled.
        m_showing = false;
        ErrorBox(QStringLiteral("Nieznany typ węzła"));
        return;
    }
    m_showing = false;
}

// Writes back the controls whose modified flag is set and clears each flag. The calculation text
// comes first: if it does not calculate, false is returned before this method has stored the other
// fields. node must be the current one, because RunCalculation and StoreCalcText work on m_node.
// Without a node there is nothing to commit, which counts as success.
bool TQ7CPosPanel::CommitNodeEdits(TQ7Node* node)
{
    if (!node)
        return true;
    if (edCalc->document()->isModified()) {
        // A text that has calculated since its last change is just stored; one that has not is
        // calculated first, since it may give a new quantity.
        if (m_calcDirty && !RunCalculation())
            return false;
        StoreCalcText();
    }
    if (edHeader->document()->isModified()) {
        node->SetTitle(edHeader->toPlainText());
        edHeader->document()->setModified(false);
        SetModified();
    }
    if (edCpvSymbol->isModified()) {
        node->CpvSymbol = edCpvSymbol->text();
        edCpvSymbol->setModified(false);
        SetModified();
    }
    if (edCpvName->isModified()) {
        node->CpvName = edCpvName->text();
        edCpvName->setModified(false);
        SetModified();
    }
    if (node->Kind == NodeKindPosition) {
        auto* pos = static_cast<TQ7DatNode*>(node);
        if (edCatalog->isModified()) {
            pos->Catalogue = edCatalog->text();
            edCatalog->setModified(false);
            SetModified();
        }
        if (edTable->isModified()) {
            pos->Table = edTable->text();
            edTable->setModified(false);
            SetModified();
        }
        // Runs after the calculation, which may have set this flag with a new total. A refused
        // quantity does not hold back the commit: TakeObmiar has already shown the held one again.
        if (edObmiar->isModified() && TakeObmiar(pos))
            SetModified();
    } else if (node->Kind != NodeKindChapter) {
        ErrorBox(QStringLiteral("Nieznany typ węzła"));
    }
    return true;
}

void TQ7CPosPanel::ClearPositionPanel()
{
    m_showing = true;
    if (OnInputsClear)
        OnInputsClear();
    Coefs->Clear();
    // Emptied before the value is set: with the previous position's format still there, the zero
    // would be shown with that position's unit instead of as "0.00".
    m_obmiarFormat.clear();
    SetObmiarValue(0);
    edObmiar->setEnabled(true);
    edObmiar->setReadOnly(false);
    SetEditColour(edObmiar, palette().color(QPalette::Base));
    edObmiar->setModified(false);
    lbScaf->clear();
    lbDatCoef->clear();
    lbTopCoef->clear();
    m_showing = false;
}

// ChargesChanged does nothing while Loading is set, so filling the overheads panel is not taken
// for a change. The previous value is put back at the end, so a reload inside a longer load does
// not end that one early.
void TQ7CPosPanel::ReloadNode()
{
    // Loading the controls does not mark the document modified.
    const bool loading = m_data.Loading;
    m_data.Loading = true;
    ReloadNodePrim();
    m_data.Loading = loading;
}

// Shows the inherited count before the slash and the node's own after it: 2 inherited and 1 own
// give "Wsp.: 2/1". With none on the node or its parents the label stays empty.
QString TQ7CPosPanel::CoefText(TQ7Node* node) const
{
    if (node->GetCoefCountWithParents() <= 0)
        return {};
    return QStringLiteral("Wsp.: %1/%2").arg(node->GetInheritedCoefCount()).arg(node->Coefs->GetCount());
}

QString TQ7CPosPanel::ScafText(TQ7DatNode* position) const
{
    if (position->ScafSymbol.isEmpty())
        return {};
    if (position->Naks->GetScaffoldTime())
        return QStringLiteral("Rusztowanie (czas): ") + position->ScafSymbol;
    return QStringLiteral("Rusztowanie: ") + position->ScafSymbol;
}

// In the foreground, recalculates the position and shows the result. If that throws, the failure
// is reported and the values the position still holds are shown. In the background it leaves both
// edits alone until ShowNodeValues brings new texts.
void TQ7CPosPanel::ShowPositionValues(TQ7DatNode* position)
{
    // Recalculated here only while no thread does it.
    if (Background())
        return;
    TQ7Scaf* scaf = nullptr;
    try {
        scaf = RecalculatePosition(*position);
    } catch (const q7::Exception& e) {
        if (OnCalcFailed)
            OnCalcFailed(position, e);
        else
            ErrorBox(e.message());
    }
    // scaf stays null when the calculation threw, and then there is no scaffold item to update.
    if (scaf && m_data.Child)
        m_data.Child->UpdateScafItem(scaf);
    QString value, unit;
    {
        // Both texts are read under one lock, so that the value and the unit price come from the
        // same calculation. The edits are set after the lock is released.
        QMutexLocker locker(&m_data.Lock);
        value = NodeValueText(*position);
        unit = UnitValueText(*position);
    }
    edDatValue->setText(value);
    edJedValue->setText(unit);
}

void TQ7CPosPanel::SetObmiarValue(double value)
{
    m_obmiarValue = value;
    ShowObmiar();
}

void TQ7CPosPanel::ShowObmiar()
{
    // Being edited: the bare number; otherwise the display format with the unit.
    m_obmiarDisplayed = !m_obmiarEditing && !m_obmiarFormat.isEmpty();
    // QLineEdit::setText clears the modified flag, so a caller that needs the flag has to set it
    // again after this.
    edObmiar->setText(m_obmiarDisplayed ? ObmiarDisplayText(m_obmiarValue)
                                        : q7::formatFloat(QStringLiteral("#0.00#"), m_obmiarValue));
}

// For the format ",0.00### m2" the first blank is at index 8: ",0.00###" formats the number and "
// m2" is appended unchanged, blank included.
QString TQ7CPosPanel::ObmiarDisplayText(double value) const
{
    // The format is the number's pattern followed by the unit, written as it is: a unit such
    // as "szt." must not be read as part of the pattern.
    const qsizetype blank = m_obmiarFormat.indexOf(u' ');
    if (blank < 0)
        return q7::formatFloat(m_obmiarFormat, value);
    return q7::formatFloat(m_obmiarFormat.left(blank), value) + m_obmiarFormat.mid(blank);
}

// Reads the quantity back from the edit. Text that parses gives its number. Otherwise, if the edit
// still holds the display text of m_obmiarValue, that value is returned in full, without the
// rounding of the displayed decimals. Other text, such as letters, gives 0.
double TQ7CPosPanel::ObmiarValue() const
{
    double value = 0;
    if (ParseNumber(edObmiar->text(), value))
        return value;
    // The display text (thousands separated, with its unit) stands for the value shown.
    return m_obmiarDisplayed && edObmiar->text() == ObmiarDisplayText(m_obmiarValue) ? m_obmiarValue : 0.0;
}

void TQ7CPosPanel::ObmiarFocusIn()
{
    // Set first, because ShowObmiar chooses between the bare number and the display text by this
    // flag.
    m_obmiarEditing = true;
    if (!m_obmiarDisplayed)
        return;
    // Kept across ShowObmiar, whose setText would clear it: switching to the bare number is
    // neither an edit nor a commit.
    const bool modified = edObmiar->isModified();
    m_obmiarValue = ObmiarValue();
    const bool showing = m_showing;
    m_showing = true;
    ShowObmiar();
    m_showing = showing;
    edObmiar->setModified(modified);
    // The number was put there for the user, who types a new one over it (the caret at its
    // end made "20" after "0.00" the quantity 0.002).
    edObmiar->selectAll();
}

void TQ7CPosPanel::ObmiarFocusOut()
{
    // Comes while the edit still counts as being edited, so a refused quantity is replaced by a
    // bare number, which ObmiarValue below can read.
    ObmiarLeave();
    m_obmiarEditing = false;
    // Still modified here means that ObmiarLeave stored nothing, as while DeletingNode is set; the
    // typed text is then left as it is.
    if (m_obmiarFormat.isEmpty() || edObmiar->isModified())
        return;
    m_obmiarValue = ObmiarValue();
    ShowObmiar();
}

// A quantity that comes from the calculation text cannot be typed over, and the green background
// shows it.
void TQ7CPosPanel::SetObmiarCalculated(bool calculated)
{
    edObmiar->setReadOnly(calculated);
    SetEditColour(edObmiar, calculated ? MoneyGreen : palette().color(QPalette::Base));
}

// Shows the first measurement line. A position without lines keeps what ClearPositionPanel left:
// zero, no unit, writable. The calculation text must already be in edCalc, because it decides
// whether the quantity may be typed.
void TQ7CPosPanel::ShowMeasurement(TQ7DatNode* position)
{
    if (position->Survays->GetCount() == 0)
        return;
    const TQ7Survay* line = position->Survays->GetItem(0);
    // Set before the value, which is formatted as soon as it is set. The blank at the end of the
    // pattern is where ObmiarDisplayText separates the number from the unit.
    m_obmiarFormat = QStringLiteral(",0.00### ") + UnitNameShort(line->UnitCode, false);
    SetObmiarValue(line->Measured);
    edObmiar->setModified(false);
    const QStringList lines = TQ7CCalc::LinesOf(edCalc->toPlainText());
    m_calc.Source = &lines;
    SetObmiarCalculated(m_calc.HasCalcLine());
    // The source is a local list, so m_calc must not keep its address after this method returns.
    m_calc.Source = nullptr;
}

// Clears first, so nothing of the previous node stays where the new one has no data, then loads
// the texts, then what depends on the kind of node. ShowNodeTexts has to come before
// ShowMeasurement, which looks for calculation lines in the loaded text.
void TQ7CPosPanel::ReloadNodePrim()
{
    ClearPositionPanel();
    TQ7Node* node = m_node;
    if (!node) {
        m_showing = true;
        edHeader->clear();
        edPos->clear();
        edCalc->clear();
        edResults->clear();
        edCatalog->clear();
        edTable->clear();
        edCpvSymbol->clear();
        edCpvName->clear();
        edDatValue->clear();
        edJedValue->clear();
        edTopValue->clear();
        stQuest->clear();
        m_showing = false;
        return;
    }
    ShowNodeTexts(node);
    // Raised again, since ClearPositionPanel and ShowNodeTexts each lower the flag when they
    // finish; the page switches below must not be remembered as the user's.
    m_showing = true;
    if (node->Kind == NodeKindPosition) {
        auto* pos = static_cast<TQ7DatNode*>(node);
        ShowPositionValues(pos);
        PageControlMid->setTabVisible(PageControlMid->indexOf(tsObmiar), true);
        PageControlMid->setCurrentWidget(tsObmiar);
        ShowPositionPages(true);
        edTopValue->hide();
        ShowMeasurement(pos);
        lbScaf->setText(ScafText(pos));
        if (OnScafSymbol)
            OnScafSymbol(pos->ScafSymbol);
        lbDatCoef->setText(CoefText(pos));
        edDatValue->show();
        edJedValue->show();
        if (pos->Survays->GetCount() > 0) {
            const TQ7Survay* line = pos->Survays->GetItem(0);
            stQuest->setText(line->Question + QStringLiteral("   [normy na: ") +
                             q7::formatFloat(QStringLiteral("#0.00#"), line->Normative) + u' ' +
                             UnitNameShort(line->UnitCode, false) + u']');
        } else {
            stQuest->clear();
        }
        if (OnInputsShow)
            OnInputsShow(pos);
    } else if (node->Kind == NodeKindChapter) {
        PageControlMid->setTabVisible(PageControlMid->indexOf(tsObmiar), false);
        PageControlMid->setCurrentWidget(tsCpv);
        ShowPositionPages(false);
        edTopValue->show();
        QString value;
        {
            // The calculation thread writes the chapter's totals under Lock.
            QMutexLocker locker(&m_data.Lock);
            value = NodeValueText(*node);
        }
        edTopValue->setText(value);
        lbTopCoef->setText(CoefText(node));
    }
    m_showing = false;
    Coefs->FillCoefGrid(node);
    if (OnShowCharges)
        OnShowCharges(node, node->OwnCharges);
    // In the background the values of the position have not been recalculated above; marking the
    // node pending leaves that to the thread, and ShowNodeValues shows the outcome.
    if (Background())
        node->SetRecalcPending(1);
    if (OnNodeReloaded)
        OnNodeReloaded(node);
}

// Shows the values again without reloading the node, so texts being edited and their carets stay
// as they are. It follows a change of coefficients, quantity, calculation text or charges.
void TQ7CPosPanel::RefreshPositionValues()
{
    TQ7Node* node = m_node;
    if (!node)
        return;
    // A title still being edited is stored on the way. Its flag is cleared, so CommitNodeEdits
    // does not store it a second time.
    if (edHeader->document()->isModified()) {
        node->SetTitle(edHeader->toPlainText());
        edHeader->document()->setModified(false);
        SetModified();
    }
    if (node->Kind == NodeKindChapter) {
        lbTopCoef->setText(CoefText(node));
    } else if (node->Kind == NodeKindPosition) {
        auto* pos = static_cast<TQ7DatNode*>(node);
        ShowPositionValues(pos);
        lbScaf->setText(ScafText(pos));
        lbDatCoef->setText(CoefText(pos));
        if (OnInputsRefresh)
            OnInputsRefresh();
    }
    // In the foreground the position has just been calculated (or stays queued when it
    // failed): queued again it would only be calculated twice.
    if (Background())
        node->SetRecalcPending(1);
    if (OnValuesRefreshed)
        OnValuesRefreshed();
}

// A queued report may arrive after the user has moved to another node. The pointer is compared
// before anything is read through it, so such a report is dropped without touching its node.
void TQ7CPosPanel::ShowNodeValues(TQ7Node* node, const QString& valueText, const QString& unitValueText)
{
    if (!node || node != m_node)
        return;
    if (node->Kind == NodeKindPosition) {
        edDatValue->setText(valueText);
        edJedValue->setText(unitValueText);
        if (OnInputsRefresh)
            OnInputsRefresh();
    } else {
        edTopValue->setText(valueText);
    }
}

// ---- Measurement ----

void TQ7CPosPanel::SetMeasured(TQ7DatNode* position, double value)
{
    // The calculation thread reads the quantity while it recalculates.
    QMutexLocker locker(&m_data.Lock);
    // The panel edits the first measurement line; a position without lines has nowhere to keep a
    // quantity, and the value is dropped.
    if (position->Survays->GetCount() > 0)
        position->Survays->GetItem(0)->SetMeasured(value);
}

// Checks the typed quantity and stores it in the position. With a null position the check still
// runs and nothing is stored, which counts as success.
bool TQ7CPosPanel::TakeObmiar(TQ7DatNode* position)
{
    const double value = KeptMeasured(ObmiarValue());
    // Cleared before the error box can appear: the box takes the focus from the edit, and with the
    // flag still set ObmiarLeave would try to store the same entry again.
    edObmiar->setModified(false);
    if (!IsQuantity(value)) {
        // The file would keep what no opening takes back: refused, and the edit shows the
        // quantity the position holds again before the box takes the focus.
        const QString typed = edObmiar->text().trimmed();
        const bool showing = m_showing;
        m_showing = true;
        double held = 0;
        if (position && position->Survays->GetCount() > 0) {
            // Held for this one read and released before the box opens; otherwise the calculation
            // thread would wait until the user closes it.
            QMutexLocker locker(&m_data.Lock);
            held = position->Survays->GetItem(0)->Measured;
        }
        SetObmiarValue(held);
        m_showing = showing;
        edObmiar->setModified(false);
        ErrorBox(QuantityBeyondText(QStringLiteral("Obmiar"), typed));
        return false;
    }
    if (position)
        SetMeasured(position, value);
    return true;
}

bool TQ7CPosPanel::StoreObmiar()
{
    auto* pos = m_node && m_node->Kind == NodeKindPosition ? static_cast<TQ7DatNode*>(m_node) : nullptr;
    return TakeObmiar(pos);
}

void TQ7CPosPanel::ObmiarEnter()
{
    if (!edObmiar->isModified())
        return;
    if (!StoreObmiar()) {
        // The held quantity is back in the edit by now; selecting it lets the user type a new one
        // straight over it.
        edObmiar->selectAll();
        return;
    }
    SetModified();
    // Moving the focus runs ObmiarFocusOut. TakeObmiar has already cleared the modified flag, so
    // nothing is stored twice and the edit goes back to the display text with its unit.
    if (QWidget* page = PageControlPos->currentWidget()) {
        if (page == Coefs)
            Coefs->Grid()->setFocus();
        else
            page->setFocus();
    }
    RefreshPositionValues();
}

void TQ7CPosPanel::ObmiarLeave()
{
    if (!edObmiar->isModified() || DeletingNode)
        return;
    if (StoreObmiar())
        RefreshPositionValues();
}

// ---- Calculation text ----

int TQ7CPosPanel::CaretLine() const
{
    QTextCursor c = edCalc->textCursor();
    return edCalc->document()->findBlock(c.selectionEnd()).blockNumber();
}

// Colours the background of one line, counted from 0; a number outside the text is ignored.
// Merging changes the background alone, so an error underline stays. The previous m_shading is put
// back, as ShadeCalcLines calls this with the flag already raised.
void TQ7CPosPanel::ShadeCalcLine(int line, const QColor& colour)
{
    const QTextBlock block = edCalc->document()->findBlockByNumber(line);
    if (!block.isValid())
        return;
    const bool shading = m_shading;
    m_shading = true;
    QTextCursor c(edCalc->document());
    c.setPosition(block.position());
    const QTextBlock next = block.next();
    // A line is coloured together with its line end, up to the start of the next one. The last
    // line stops before its closing separator: at position 10 with "abc" its length is 4, so the
    // selection ends at 13.
    c.setPosition(next.isValid() ? next.position() : block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setBackground(colour);
    c.mergeCharFormat(f);
    m_shading = shading;
}

void TQ7CPosPanel::ShadeCalcLines()
{
    if (!m_node)
        return;
    const QChar mark = CalcMark();
    const QColor base = edCalc->palette().color(QPalette::Base);
    // One edit: the text is laid out once, not again after every line's colour. The edit
    // tells of the change when the block ends, which is shading too.
    const bool shading = m_shading;
    m_shading = true;
    QTextCursor block(edCalc->document());
    block.beginEditBlock();
    for (QTextBlock b = edCalc->document()->begin(); b.isValid(); b = b.next())
        ShadeCalcLine(b.blockNumber(), b.text().startsWith(mark) ? CalcLineColour : base);
    block.endEditBlock();
    m_shading = shading;
    // Colouring leaves the caret where it was; after a load it belongs at the start of the text.
    QTextCursor c = edCalc->textCursor();
    c.setPosition(0);
    edCalc->setTextCursor(c);
}

// Underlines the line from its start up to the error column, or removes that underline when on is
// false. Place and state are remembered, so that CalcTextChanged can ask for the removal at the
// next edit.
void TQ7CPosPanel::MarkCalcError(int line, int column, bool on)
{
    const bool shading = m_shading;
    m_shading = true;
    const int start = edCalc->LineStart(line);
    // A line starting at 12 with column 4 is marked from 12 to 16. An error at column 0 of the
    // first line would give an empty range, so the end is at least 1.
    const int end = qMax(1, start + column);
    QTextCursor c(edCalc->document());
    c.setPosition(start);
    // characterCount includes the closing separator, so the last position a cursor can take is one
    // less. In an empty text this gives 0, where the minimum of 1 above would be out of range.
    c.setPosition(qMin(end, edCalc->document()->characterCount() - 1), QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setUnderlineStyle(on ? QTextCharFormat::WaveUnderline : QTextCharFormat::NoUnderline);
    if (on)
        f.setUnderlineColor(Qt::red);
    c.mergeCharFormat(f);
    m_shading = shading;
    m_errorShown = on;
    m_errorLine = line;
    m_errorColumn = column;
}

// Runs for typing and pasting alike; changes made by loading or shading are skipped, or shading a
// line here would call this method again.
void TQ7CPosPanel::CalcTextChanged()
{
    if (m_shading || m_showing)
        return;
    if (m_errorShown)
        MarkCalcError(m_errorLine, m_errorColumn, false);
    QTextCursor c = edCalc->textCursor();
    const int end = c.selectionEnd();
    const int line = CaretLine();
    const QTextBlock block = edCalc->document()->findBlockByNumber(line);
    ShadeCalcLine(line, block.text().startsWith(CalcMark()) ? CalcLineColour : edCalc->palette().color(QPalette::Base));
    // The caret goes back to the end of the edited range without a selection.
    c.setPosition(end);
    edCalc->setTextCursor(c);
    // Separate from the document's modified flag: this one means the text has not been calculated
    // since it changed, the other that it has not been stored in the node.
    m_calcDirty = true;
    SetModified();
}

void TQ7CPosPanel::StoreCalcText()
{
    if (!m_node)
        return;
    m_node->CalcText = ToStoredText(edCalc->toPlainText());
    SetModified();
    edCalc->document()->setModified(false);
}

// Calculates if needed and stores the text when the edit loses the focus. A text that fails is not
// stored and stays modified, so a later CommitNodeEdits tries it again.
void TQ7CPosPanel::CalcLeave()
{
    if (m_calculating || !m_node || !edCalc->document()->isModified())
        return;
    if (m_calcDirty && !RunCalculation())
        return;
    StoreCalcText();
}

void TQ7CPosPanel::SyncResultsScroll()
{
    // New text in the results starts at its top, while the calculation text may be scrolled
    // further down.
    edResults->ScrollToLine(edCalc->FirstVisibleLine());
}

// Calculates the text in edCalc and passes its total on as the quantity. Code 0 is success; -1
// means there was nothing to calculate, which frees the quantity for typing and still returns
// true; other codes are errors, underlined and reported. The results are shown and the values
// refreshed in each of these cases.
bool TQ7CPosPanel::RunCalculation()
{
    // The error box takes the focus from the edit; leaving it must not calculate again.
    if (m_calculating)
        return false;
    m_calculating = true;
    // Lowers the flag when the method is left, by an exception as well; a flag left raised would
    // block further calculations.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{m_calculating};
    QStringList results;
    const QStringList lines = TQ7CCalc::LinesOf(edCalc->toPlainText());
    m_calc.Source = &lines;
    m_calc.Results = &results;
    // An empty text calculates nothing: the quantity is typed again.
    const int code = lines.isEmpty() ? -1 : m_calc.Calculate();
    // Both lists are locals, so m_calc lets go of them as soon as it has run. LastValue, ErrorLine
    // and ErrorPos are still read from it below.
    m_calc.Source = nullptr;
    m_calc.Results = nullptr;
    bool ok = true;
    auto* pos = m_node && m_node->Kind == NodeKindPosition ? static_cast<TQ7DatNode*>(m_node) : nullptr;
    // The text does not give the position its quantity: the user stays with the text.
    const auto refuse = [this](const QString& message) {
        // The box should not set off scroll handling in the edit. The earlier setting is restored,
        // not simply switched on.
        const bool scroll = edCalc->ScrollEventEnabled;
        edCalc->ScrollEventEnabled = false;
        ErrorBox(message);
        edCalc->ScrollEventEnabled = scroll;
        PageControlPos->setCurrentWidget(tsCalc);
        if (edCalc->isVisible() && edCalc->isEnabled())
            edCalc->setFocus();
    };
    // Brought to the form a typed quantity gets in TakeObmiar, so that the comparison with the
    // edit below does not see a difference where the stored values agree.
    const double total = KeptMeasured(m_calc.LastValue);
    if (code == -1) {
        SetObmiarCalculated(false);
    } else if (code != 0) {
        ok = false;
        MarkCalcError(m_calc.ErrorLine, m_calc.ErrorPos, true);
        refuse(TQ7CCalc::GetErrorText(code));
    } else if (pos && !IsQuantity(total)) {
        // A total no quantity holds, which the file would keep and the next opening refuse.
        ok = false;
        refuse(QuantityBeyondText(QStringLiteral("Obmiar"), LimitNumberText(m_calc.LastValue)));
    } else {
        m_calcDirty = false;
        if (pos) {
            // An unchanged total leaves the edit and its flag alone. A new one is stored at once,
            // because RefreshPositionValues below may recalculate with it, and the modified flag
            // is set after setText has cleared it, so that CommitNodeEdits takes the quantity too.
            if (total != ObmiarValue()) {
                SetObmiarValue(total);
                edObmiar->setModified(true);
                SetMeasured(pos, total);
            }
        }
        SetObmiarCalculated(true);
    }
    edResults->setPlainText(results.join(u'\n'));
    SyncResultsScroll();
    RefreshPositionValues();
    return ok;
}

// ---- Dialogs ----

void TQ7CPosPanel::ChargesChanged()
{
    // While a node is being loaded, the overheads panel is filled with its charges, which is not a
    // change by the user.
    if (m_data.Loading || !m_node)
        return;
    if (m_node->Kind == NodeKindChapter)
        m_node->Invalidate();
    else
        m_node->SetRecalcPending(1);
    SetModified();
    // The values shown follow the new charges at once, not when the node is shown again.
    RefreshPositionValues();
}

void TQ7CPosPanel::ChooseCpv()
{
    if (!OnChooseCpv) {
        ErrorBox(QStringLiteral("Baza danych globalnych jest niedostępna"));
        return;
    }
    const auto chosen = OnChooseCpv();
    if (!chosen)
        return;
    // setText clears the modified flag, so it is set by hand for both edits; without it
    // CommitNodeEdits would pass over the chosen code and name.
    edCpvSymbol->setText(chosen->first);
    edCpvSymbol->setModified(true);
    edCpvName->setText(chosen->second);
    edCpvName->setModified(true);
}

// Opens the properties dialog for the current position; for a chapter, without a node or with the
// hook unset, nothing happens. After OK the quantity and the question line are shown again from
// the position.
void TQ7CPosPanel::ShowPositionProperties()
{
    if (!m_node || m_node->Kind != NodeKindPosition || !OnPositionProperties)
        return;
    auto* pos = static_cast<TQ7DatNode*>(m_node);
    if (!OnPositionProperties(pos))
        return;
    m_showing = true;
    if (pos->Survays->GetCount() > 0) {
        const TQ7Survay* line = pos->Survays->GetItem(0);
        // The unit may have changed in the dialog, so the format is built anew before the quantity
        // is shown with it.
        m_obmiarFormat = QStringLiteral(",0.00### ") + UnitNameShort(line->UnitCode, false);
        SetObmiarValue(line->Measured);
        stQuest->setText(line->Question + QStringLiteral("   [normy na: ") +
                         q7::formatFloat(QStringLiteral("#0.00#"), line->Normative) + u' ' +
                         UnitNameShort(line->UnitCode, false) + u']');
    }
    m_showing = false;
    pos->SetRecalcPending(1);
}
