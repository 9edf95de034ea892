/*
 * Builds a scrolled page of labels and input controls from the field definitions and ties each
 * control to a value in the estimate's data. BuildTitlePage finds and reads the definitions, Build
 * makes the controls and registers an empty value for each, and Relayout places them. A user's
 * change goes through Store into m_data, and RefreshControls brings values back the other way,
 * with m_filling stopping the echo. Defaults are loaded and saved as a file of values; when Form
 * is set, the form supplies and takes them instead of m_data. The page has to be built before
 * defaults are loaded, as the dates are set by walking m_fields.
 */
#include "Q7CTitlePage.h"

#include <OxBoxes.h>
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CLimits.h>
#include <Q7CMain.h>
#include <Q7CSystem.h>
#include <Q7CXml.h>
#include <q7/exception.h>
#include <q7/replacefile.h>

#include <QBuffer>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

#include <pugixml.hpp>

#include <cerrno>
#include <cfenv>
#include <cmath>

// ---- Seams -------------------------------------------------------------------------------

namespace {
// A static inside a function is made at first use, so the chooser can be set at any time during
// start-up. It is empty until SetSelectKon is called, and the code here tests for that.
TQ7SelectKon& KonChooser()
{
    static TQ7SelectKon chooser;
    return chooser;
}
TQ7CTitleFormFactory& FormFactory()
{
    static TQ7CTitleFormFactory factory;
    return factory;
}

// The XML object is shared by the program, so it must be detached on every way out. A local of
// this type does that on early returns and exceptions too.
struct DetachXml {
    ~DetachXml() { FQ7CXml().Detach(); }
};

// Halves to even, as the layout's sizes always were.
int RoundEven(double v)
{
    // nearbyint follows the thread's current rounding mode, so the mode is set for this one call
    // and then put back. 16.5 gives 16 and 49.5 gives 50.
    const int mode = std::fegetround();
    std::fesetround(FE_TONEAREST);
    const double r = std::nearbyint(v);
    std::fesetround(mode);
    return int(r);
}

// A code without a list, RK among them, gives an empty one. The combo box is editable, so the user
// can still type a value.
QStringList ListOf(const QString& dictionary)
{
    if (dictionary == QLatin1String("TK"))
        return {QStringLiteral("ofertowy"), QStringLiteral("wstępny"), QStringLiteral("powykonawczy"),
                QStringLiteral("inwestorski"), QStringLiteral("ślepy"), QStringLiteral("przedmiar"),
                QStringLiteral("elementu robót"), QStringLiteral("dodatkowy"), QStringLiteral("zamienny")};
    if (dictionary == QLatin1String("TU"))
        return {QStringLiteral("umowy"), QStringLiteral("przetargu"), QStringLiteral("zlecenia"),
                QStringLiteral("zamówienia")};
    if (dictionary == QLatin1String("TB"))
        return {QStringLiteral("budowlana"), QStringLiteral("drogowa"), QStringLiteral("elektryczna"),
                QStringLiteral("górnicza"), QStringLiteral("instalacyjna"), QStringLiteral("maszynowa"),
                QStringLiteral("montażowa"), QStringLiteral("ogólnobudowlana"), QStringLiteral("technologiczna")};
    return {};
}

// The date a date field shows empty (as its special value): the day before the first it keeps.
QDate NoDate()
{
    // Lies outside the dates a field keeps, so it cannot be mistaken for a real one. Build makes
    // it the lowest date of the control, which is where the special text shows.
    return TitleDateMin().addDays(-1);
}

// A date field whose special value, its lowest date, shows no date. Without a date its calendar
// opens at this month, not at that date (the calendar is made only when the user opens it), and
// a digit or a step typed into it starts from today's day, as the field's sections need a date.
class TTitleDateEdit : public QDateEdit {
public:
    explicit TTitleDateEdit(QWidget* parent) : QDateEdit(parent) {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // The base class goes first because its handling opens the calendar; before that there may
        // be nothing to find.
        QDateEdit::mousePressEvent(event);
        showThisMonth();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        const int key = event->key();
        // Other keys, such as Tab, leave an empty date empty.
        const bool typed = (key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Up || key == Qt::Key_Down
                           || key == Qt::Key_PageUp || key == Qt::Key_PageDown;
        if (typed && date() == minimumDate() && !isReadOnly()) {
            // The change of date is signalled at once, so Store records today even before the key
            // itself has been handled.
            setDate(QDate::currentDate());
            // The day is selected so that a typed digit replaces it.
            setSelectedSection(QDateTimeEdit::DaySection);
        }
        QDateEdit::keyPressEvent(event);
    }

private:
    void showThisMonth()
    {
        auto* calendar = findChild<QCalendarWidget*>();
        // The visibility test skips clicks that did not open the calendar, and a field with a real
        // date keeps its own month.
        if (calendar && calendar->isVisible() && date() == minimumDate()) {
            const QDate today = QDate::currentDate();
            calendar->setCurrentPage(today.year(), today.month());
        }
    }
};

// A whole number of the definitions; anything else counts as not given.
int Whole(const QString& text, int fallback)
{
    // "12" gives 12; an empty text, "abc" or "2.5" gives the fallback.
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}
}

// The former chooser is returned so that a caller can put it back. The contractor buttons read
// whether one is set when the page is built, so set it before that.
TQ7SelectKon SetSelectKon(TQ7SelectKon chooser)
{
    TQ7SelectKon previous = std::move(KonChooser());
    KonChooser() = std::move(chooser);
    return previous;
}

// Makes three lines: name, address with postal code and city, tax number. They are parted by a
// bare carriage return, so ChooseContractor converts the line ends before showing the text.
QString ContractorText(const TQ7CContractor& c)
{
    return c.Name.trimmed() + u'\r' + c.Address + QStringLiteral(", ") + c.PostalCode + u' ' + c.City + u'\r'
           + QStringLiteral("NIP: ") + c.TaxNumber;
}

TQ7CTitleFormFactory SetTitleFormFactory(TQ7CTitleFormFactory factory)
{
    TQ7CTitleFormFactory previous = std::move(FormFactory());
    FormFactory() = std::move(factory);
    return previous;
}

// Both a missing factory and a form that cannot be opened end in an exception, so a caller that
// gets a result gets a form.
std::unique_ptr<TQ7CTitleForm> OpenTitleForm(QWidget* parent, const QString& templateFile, const QString& formName)
{
    if (!FormFactory())
        throw q7::Exception(QStringLiteral("Formularze dokumentów nie są jeszcze dostępne w tej wersji programu"));
    std::unique_ptr<TQ7CTitleForm> form = FormFactory()(parent, templateFile, formName);
    if (!form)
        throw q7::Exception(QStringLiteral("Nie można otworzyć szablonu <") + templateFile + u'>');
    return form;
}

// For 3 lines at 96 pixels per inch this is 3 * 99 / 6 = 49.5, rounded to 50.
int TitleMemoHeight(int lines, int ppi) { return RoundEven(double(lines) * (ppi + 3) / 6.0); }
// 30 characters at 96 pixels per inch give 30 * 96 / 6 = 480 pixels.
int TitleFieldWidth(int chars, int ppi) { return RoundEven(double(chars) * ppi / 6.0); }

// ---- The page ----------------------------------------------------------------------------

struct TQ7CTitlePage::Field {
    // Names the value in m_data and the control, and is matched without regard to case when a
    // control is looked up.
    QString Symbol;
    QChar Type;
    TQ7TitleKind Kind = TQ7TitleKind::Text;
    int Width = 0;    // characters, 0: the whole width
    int Lines = 1;
    QLabel* Label = nullptr;
    // Null for a type that has no input; Relayout then places the label alone.
    QWidget* Control = nullptr;
    QToolButton* Button = nullptr;
};

TQ7CTitlePage::TQ7CTitlePage(TQ7Data& data, QWidget* parent) : QWidget(parent), m_data(data)
{
    setObjectName(QStringLiteral("TitlePage"));
    sbTitle = new QScrollArea(this);
    sbTitle->setObjectName(QStringLiteral("sbTitle"));
    // Relayout sets the size of pnFields itself; with automatic resizing the scroll area would
    // override it.
    sbTitle->setWidgetResizable(false);
    pnFields = new QWidget;
    pnFields->setObjectName(QStringLiteral("pnFields"));
    sbTitle->setWidget(pnFields);
    // The viewport is watched rather than the page because its width also changes when a scroll
    // bar appears or goes.
    sbTitle->viewport()->installEventFilter(this);
    bnSaveFp = new QPushButton(QStringLiteral("Zapisz domyślne"), this);
    bnSaveFp->setObjectName(QStringLiteral("bnSaveFp"));
    bnSaveFp->setToolTip(QStringLiteral("Zapisz bieżące dane strony tytułowej\r\njako domyślne dla nowych kosztorysów"));
    connect(bnSaveFp, &QPushButton::clicked, this, [this] { SaveDefaults(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(sbTitle, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(3, 3, 3, 3);
    bottom->addWidget(bnSaveFp);
    bottom->addStretch(1);
    layout->addLayout(bottom);
}

TQ7CTitlePage::~TQ7CTitlePage() = default;

QString TQ7CTitlePage::EffectiveEstimatesFolder() const
{
    return EstimatesFolder.isEmpty() ? SystemFolders.EstimatesDir : EstimatesFolder;
}

QString TQ7CTitlePage::EffectiveCatalogueFolder() const
{
    return CatalogueFolder.isEmpty() ? TitleCatalogueFolder() : CatalogueFolder;
}

QString TitleCatalogueFolder()
{
    // As the catalogues take it.
    const QString set = ConfigValue(QStringLiteral("Folder bazy KATALOGI")).trimmed();
    return set.isEmpty() ? UserDataFolder() : set;
}

// A PixelsPerInch above zero overrides the screen's own value, which makes the layout independent
// of the display.
int TQ7CTitlePage::Ppi() const { return PixelsPerInch > 0 ? PixelsPerInch : logicalDpiY(); }

// The controls are deleted before the Field records, because their signal handlers hold plain
// pointers to those records. The title values in the estimate's data go too, so the page must be
// built before values are read into them.
void TQ7CTitlePage::Clear()
{
    for (const std::shared_ptr<Field>& f : std::as_const(m_fields)) {
        delete f->Label;
        delete f->Control;
        delete f->Button;
    }
    m_fields.clear();
    m_data.TitleValues.Clear();
    pnFields->resize(0, 0);
}

// Clearing first means that each early return below leaves an empty page, not the fields of an
// earlier one.
void TQ7CTitlePage::BuildTitlePage()
{
    Clear();
    TFQ7CXml& xml = FQ7CXml();
    DetachXml detach;
    bool found = false;
    QString from;
    // The estimates folder comes first, and the catalogue folder is tried only when the file is
    // missing there. A file that exists but cannot be read stops the search with a message, so its
    // damage is not hidden by the other copy.
    for (const QString& folder : {EffectiveEstimatesFolder(), EffectiveCatalogueFolder()}) {
        if (folder.isEmpty())
            continue;
        try {
            xml.LoadFromFile(WithDelimiter(folder) + kTitleDefsFile);
            found = true;
            from = folder;
            break;
        } catch (const EXmlError& e) {
            if (e.Code == XmlErrFileNotFound)
                continue;
            if (e.Code == int(pugi::status_no_document_element))
                ErrorBox(QStringLiteral("Plik <Strona.xml> definicji pól strony tytułowej jest pusty"));
            else
                ErrorBox(QStringLiteral("Błąd (%1) otwarcia pliku opisu strony <Strona.xml>").arg(e.Code)
                         + QStringLiteral("\n\rw folderze <") + WithDelimiter(folder) + QStringLiteral(">\n\r")
                         + e.message());
            return;
        } catch (const q7::Exception& e) {
            ErrorBox(e.message());
            return;
        }
    }
    if (!found) {
        ErrorBox(QStringLiteral("Brak pliku <Strona.xml> definicji strony tytułowej kosztorysu"));
        return;
    }
    TQ7CTitleFieldDefs fields;
    QStringList refused;
    try {
        fields = ReadTitleFieldDefs(xml.XMLDocument, &refused);
    } catch (const q7::Exception& e) {
        // A missing or doubled STRONA: the estimate still opens, with an empty page.
        ErrorBox(e.message());
        return;
    }
    if (!refused.isEmpty()) {
        // Told once while the program runs, not again by every estimate opened: the editor of
        // the definitions tells it each time it reads them, and its save mends the file.
        static QSet<QString> told;
        const QString text = TitleDefsRefusedText(from, refused);
        // The whole message is the key, so a message with different text is still shown.
        if (!told.contains(text)) {
            told.insert(text);
            ErrorBox(text);
        }
    }
    Build(fields);
}

void TQ7CTitlePage::Build(const TQ7CTitleFieldDefs& defs)
{
    Clear();
    // Store returns at once while this is set, so nothing done to the controls during building
    // marks the estimate as modified.
    m_filling = true;
    for (const TQ7CTitleFieldDef& d : defs) {
        // An inactive field gets no entry in TitleValues either.
        if (!d.Active)
            continue;
        auto f = std::make_shared<Field>();
        f->Symbol = d.Symbol;
        f->Type = d.TypeLetter();
        // A negative or unreadable width becomes 0, which means the whole width.
        f->Width = qMax(0, Whole(d.Width, 0));
        // A missing height counts as one line. Values of 0 or less stay as they are and lead to a
        // single-line control, since only more than 1 asks for a memo.
        f->Lines = Whole(d.Height, 1);
        f->Label = new QLabel(d.Description, pnFields);
        f->Label->setObjectName(QStringLiteral("lb") + d.Symbol);
        const QString hint = QStringLiteral("Pole [") + d.Symbol + u']';
        // The handlers keep this plain pointer. It stays valid because m_fields owns the record
        // and Clear deletes the controls before dropping it.
        Field* raw = f.get();
        switch (f->Type.unicode()) {
        case u'D': {
            // Empty until a date is given: the file's, a new estimate's today or the user's.
            auto* e = new TTitleDateEdit(pnFields);
            e->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
            // The range has to reach down to NoDate before that date is set, or the control would
            // move it up to its former minimum.
            e->setDateRange(NoDate(), TitleDateMax());
            // A space, because Qt takes an empty special text as having none and would show the
            // date itself.
            e->setSpecialValueText(QStringLiteral(" "));
            e->setDate(NoDate());
            e->setCalendarPopup(true);
            connect(e, &QDateEdit::dateChanged, this, [this, raw] { Store(*raw); });
            f->Control = e;
            f->Kind = TQ7TitleKind::Date;
            break;
        }
        case u'K': {
            // Every amount the file keeps (KeptTitleAmount), in 2 decimals.
            auto* e = new QDoubleSpinBox(pnFields);
            e->setRange(-MaxAmount, MaxAmount);
            e->setDecimals(2);
            e->setSuffix(QStringLiteral(" zł"));
            e->setButtonSymbols(QAbstractSpinBox::NoButtons);
            e->setValue(0);
            connect(e, &QDoubleSpinBox::valueChanged, this, [this, raw] { Store(*raw); });
            f->Control = e;
            f->Kind = TQ7TitleKind::Number;
            break;
        }
        case u'L': {
            auto* e = new QComboBox(pnFields);
            e->setEditable(true);
            e->addItems(ListOf(d.Dictionary));
            // Adding items to an empty combo box selects the first one, and the field has to start
            // without a choice.
            e->setCurrentIndex(-1);
            e->setEditText(QString());
            if (f->Width > 0)
                e->lineEdit()->setMaxLength(f->Width);
            connect(e, &QComboBox::currentTextChanged, this, [this, raw] { Store(*raw); });
            f->Control = e;
            break;
        }
        case u'T': {
            const bool contractor = d.Dictionary == QLatin1String("RK");
            // A contractor's three lines need a memo, however high the field was defined.
            if (f->Lines > 1 || contractor) {
                // A contractor field defined with 1 line gets 3, while one defined with 5 keeps 5.
                if (contractor && f->Lines < 3)
                    f->Lines = 3;
                auto* e = new QPlainTextEdit(pnFields);
                e->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                e->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
                e->setLineWrapMode(QPlainTextEdit::NoWrap);
                connect(e, &QPlainTextEdit::textChanged, this, [this, raw] { Store(*raw); });
                f->Control = e;
                f->Kind = TQ7TitleKind::Memo;
            } else {
                auto* e = new QLineEdit(pnFields);
                if (f->Width > 0)
                    e->setMaxLength(f->Width);
                connect(e, &QLineEdit::textChanged, this, [this, raw] { Store(*raw); });
                f->Control = e;
            }
            if (contractor) {
                f->Button = new QToolButton(pnFields);
                f->Button->setObjectName(QStringLiteral("bn") + d.Symbol);
                f->Button->setText(QStringLiteral("..."));
                f->Button->setToolTip(QStringLiteral("Rejestr kontrahentów"));
                // Read once, here: a chooser set later enables the button only when the page is
                // built again.
                f->Button->setEnabled(bool(KonChooser()));
                connect(f->Button, &QToolButton::clicked, this, [this, raw] { ChooseContractor(*raw); });
            }
            break;
        }
        default:
            break;   // a label alone
        }
        if (f->Control) {
            f->Control->setObjectName(d.Symbol);
            f->Control->setToolTip(hint);
            f->Label->setBuddy(f->Control);
            // Empty, as the control stands: no date, 0, no text.
            QVariant empty;
            TitleValueOfText(f->Kind, QString(), empty);
            // Only fields with a control are registered, under the kind chosen above.
            m_data.TitleValues.AddField(d.Symbol, f->Kind, empty);
        }
        m_fields << f;
    }
    m_filling = false;
    Relayout();
}

// Stacks the fields from top to bottom: each label, then its control below it, with 3 pixels
// between. It depends on the viewport's width, so it runs again at each resize.
void TQ7CTitlePage::Relayout()
{
    const int ppi = Ppi();
    const int boxWidth = sbTitle->viewport()->width();
    const int whole = boxWidth - 30;
    int y = 3;
    int right = boxWidth;
    for (const std::shared_ptr<Field>& f : std::as_const(m_fields)) {
        f->Label->adjustSize();
        f->Label->move(3, y);
        y += f->Label->height() + 3;
        if (!f->Control)
            continue;
        const int h = f->Control->sizeHint().height();
        int width = 0;
        int height = h;
        switch (f->Type.unicode()) {
        case u'D':
            width = f->Control->sizeHint().width();
            break;
        case u'K':
            width = 186;
            break;
        default:
            if (f->Kind == TQ7TitleKind::Memo) {
                height = TitleMemoHeight(f->Lines, ppi);
                width = f->Width > 0 ? TitleFieldWidth(f->Width, ppi) : whole;
            } else {
                // The field's own width is limited to the box but not below 100 pixels. A 480
                // pixel field stays 480 in a 600 pixel box (whole = 570), shrinks to 370 in a 400
                // pixel box, and gets 100 in a 90 pixel box.
                width = f->Width > 0 ? qMin(qMax(100, whole), TitleFieldWidth(f->Width, ppi)) : whole;
            }
            break;
        }
        if (f->Button) {
            const int bw = f->Button->sizeHint().width();
            // Room for the button comes off the control's width: with 570 pixels and a 30 pixel
            // button the control gets 530 and the button starts at 536.
            width -= bw + 10;
            // Without a width of its own the field and the button keep to the right edge.
            f->Button->setGeometry(3 + width + 3, y, bw, qMin(h, height));
        }
        // In a very narrow box the computed width can fall to zero or below, so at least one pixel
        // is kept.
        f->Control->setGeometry(3, y, qMax(width, 1), height);
        // A memo with its own width is not limited to the box. The widest field is noted here so
        // that the area can be scrolled sideways to its end.
        right = qMax(right, 3 + width + (f->Button ? f->Button->width() + 13 : 0));
        y += height + 3;
    }
    pnFields->resize(qMax(boxWidth, right), y);
}

bool TQ7CTitlePage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sbTitle->viewport() && event->type() == QEvent::Resize)
        Relayout();
    // The event is passed on in every case; the filter only reacts to the resize.
    return QWidget::eventFilter(watched, event);
}

// Null means either that no field has this symbol or that its type has no input.
QWidget* TQ7CTitlePage::Control(const QString& symbol) const
{
    for (const std::shared_ptr<Field>& f : m_fields)
        if (f->Symbol.compare(symbol, Qt::CaseInsensitive) == 0)
            return f->Control;
    return nullptr;
}

QLabel* TQ7CTitlePage::Label(const QString& symbol) const
{
    for (const std::shared_ptr<Field>& f : m_fields)
        if (f->Symbol.compare(symbol, Qt::CaseInsensitive) == 0)
            return f->Label;
    return nullptr;
}

// Null also for a field that has no contractor button, that is, one whose dictionary is not RK.
QToolButton* TQ7CTitlePage::ContractorButton(const QString& symbol) const
{
    for (const std::shared_ptr<Field>& f : m_fields)
        if (f->Symbol.compare(symbol, Qt::CaseInsensitive) == 0)
            return f->Button;
    return nullptr;
}

void TQ7CTitlePage::Store(const Field& f)
{
    // The controls shown again from the document change nothing of it (a text beyond a field's
    // width is cut only where it is shown).
    if (m_filling)
        return;
    QVariant value;
    if (auto* e = qobject_cast<QDateEdit*>(f.Control))
        value = e->date() == NoDate() ? QVariant() : QVariant(e->date());
    else if (auto* e = qobject_cast<QDoubleSpinBox*>(f.Control))
        value = e->value();
    else if (auto* e = qobject_cast<QComboBox*>(f.Control))
        value = e->currentText();
    else if (auto* e = qobject_cast<QPlainTextEdit*>(f.Control))
        value = e->toPlainText();
    else if (auto* e = qobject_cast<QLineEdit*>(f.Control))
        value = e->text();
    else
        return;
    m_data.SetTitleField(f.Symbol, value);
    m_data.SetModified(true);
}

// Copies the values from m_data into the controls. Call it after the data has been changed by
// anything other than the controls themselves.
void TQ7CTitlePage::RefreshControls()
{
    // Without this each setter below would signal a change, and Store would mark the estimate as
    // modified just for being shown.
    m_filling = true;
    for (const std::shared_ptr<Field>& f : std::as_const(m_fields)) {
        const QVariant value = m_data.TitleField(f->Symbol);
        if (auto* e = qobject_cast<QDateEdit*>(f->Control)) {
            // A missing or unreadable date goes back to NoDate, so the field shows empty.
            e->setDate(value.toDate().isValid() ? value.toDate() : NoDate());
        } else if (auto* e = qobject_cast<QDoubleSpinBox*>(f->Control)) {
            e->setValue(value.toDouble());
        } else if (auto* e = qobject_cast<QComboBox*>(f->Control)) {
            e->setEditText(value.toString());
        } else if (auto* e = qobject_cast<QPlainTextEdit*>(f->Control)) {
            // Setting the text resets the cursor and the undo history, so it is done only when the
            // text differs. The editor gives plain line feeds, so the stored text is brought to
            // that form before comparing.
            if (e->toPlainText() != NormalizeLineEnds(value.toString()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")))
                e->setPlainText(NormalizeLineEnds(value.toString()).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        } else if (auto* e = qobject_cast<QLineEdit*>(f->Control)) {
            e->setText(value.toString());
        }
    }
    m_filling = false;
}

void TQ7CTitlePage::ChooseContractor(const Field& f)
{
    if (!KonChooser())
        return;
    TQ7CContractor chosen;
    // False means that nothing was chosen, and the field keeps its text.
    if (!KonChooser()(this, chosen))
        return;
    const QString text = NormalizeLineEnds(ContractorText(chosen)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // m_filling is off here, so the change of text runs Store and the choice lands in the estimate
    // as if typed.
    if (auto* e = qobject_cast<QPlainTextEdit*>(f.Control))
        e->setPlainText(text);
}

void TQ7CTitlePage::LoadTitleDefaults()
{
    // A new estimate is dated today, unless its defaults say otherwise.
    if (!Form) {
        // Written straight to the data, not through Store, which is where this class sets the
        // modified flag. Values read from the defaults file below then replace these dates.
        for (const std::shared_ptr<Field>& f : std::as_const(m_fields))
            if (f->Kind == TQ7TitleKind::Date)
                m_data.SetTitleField(f->Symbol, QDate::currentDate());
    }
    // The returns below leave the page without another refresh, so today's dates are shown now.
    RefreshControls();
    const QString folder = EffectiveEstimatesFolder();
    if (folder.isEmpty())
        return;
    const QString file = WithDelimiter(folder) + kTitleDefaultsFile;
    // Having no defaults file is normal and brings no message.
    if (!QFileInfo(file).isFile())
        return;
    TFQ7CXml& xml = FQ7CXml();
    DetachXml detach;
    QStringList damaged;
    try {
        xml.LoadFromFile(file);
        const std::vector<pugi::xml_node> values = XmlElementsByTagName(xml.XMLDocument, "WARTOSCI");
        // Only the first WARTOSCI element is used; a file without one changes no value.
        if (!values.empty()) {
            if (Form)
                Form->LoadValues(values.front());
            else
                m_data.ReadTitleValues(values.front(), &damaged);
        }
    } catch (const EXmlError& e) {
        // A file that disappeared after the test above counts as no defaults.
        if (e.Code != XmlErrFileNotFound)
            ErrorBox(QStringLiteral("Błąd (%1 otwarcia pliku domyślnych danych strony <StronaX.xml>").arg(e.Code)
                     + QStringLiteral("\n\rw folderze <") + folder + QStringLiteral(">\n\r") + e.message());
        return;
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
        return;
    }
    // Runs before the message about damaged values, so the values that could be read are already
    // on the page behind it.
    RefreshControls();
    if (!damaged.isEmpty())
        ErrorBox(QStringLiteral("Plik domyślnych danych strony <StronaX.xml> w folderze <") + folder
                 + QStringLiteral("> zawiera niepoprawne wartości:\n\r") + damaged.join(QStringLiteral("\n\r"))
                 + QStringLiteral("\n\rNiepoprawne wartości zostały pominięte."));
}

bool TQ7CTitlePage::SaveDefaults()
{
    const QString folder = EffectiveEstimatesFolder();
    // The whole content is put together in memory first, so the existing file is not touched until
    // everything has been written out.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    SetXmlIndent(true, 2);
    WriteXmlHeader(buffer);
    if (Form)
        Form->SaveValues(buffer);
    else
        m_data.WriteTitleValues(buffer);
    const QString name = WithDelimiter(folder) + kTitleDefaultsFile;
    // Without a folder the name would be a bare file name, resolved against the current directory,
    // so it is refused with the system's text for a missing path.
    if (folder.isEmpty()) {
        ErrorBox(QStringLiteral("Nie można zapisać pliku <%1>: %2.").arg(name, q7::fileErrorText(ENOENT)));
        return false;
    }
    QDir().mkpath(folder);
    q7::TReplaceFile out(name);
    if (!out.Replace(buffer.data())) {
        ErrorBox(out.ErrorString());
        return false;
    }
    return true;
}
