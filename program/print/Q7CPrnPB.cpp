/*
 * Lets the user set up a run over an estimate and start it, as a printout through a V5 template or
 * as an HTML export; the mode given to the constructor decides which. The widgets hold the
 * options: LoadParams fills them from the settings store, SaveParams writes them back, and a run
 * reads them through Options(). The dialog is itself the host of the run, so log lines, the
 * running total and stop requests come back to it while its own button handler is still on the
 * stack. The flags m_running, m_stopRequested and m_aborted tie this together: the run button
 * starts a run when idle and asks for a stop when busy, and closing is refused until the run ends.
 * SetData must come before a run, since without an estimate the button does nothing.
 */
#include "Q7CPrnPB.h"

#include "Q7CHtml.h"

#include "Q7CV5Prv.h"
#include "V5Doc.h"

#include <OxBoxes.h>
#include <Oxutil.h>
#include <Q7CMinimize.h>
#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CPrices.h>
#include <Q7CReg.h>
#include <Q7CUtil.h>
#include <q7/exception.h>
#include <q7/modal.h>
#include <q7/numtext.h>
#include <q7/prompts.h>
#include <q7/registry.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Captions with Polish letters are narrow UTF-8 literals, so they must be decoded as UTF-8;
// fromLatin1 is kept for the plain ASCII object and setting names.
QString S(const char* text) { return QString::fromUtf8(text); }

// Calls f when the scope is left, by return or by exception alike. The guard must be a named
// local, since a temporary would fire at once, and f must not throw, because an exception leaving
// a destructor ends the program. Several guards in one scope fire in reverse order of declaration.
template <typename F>
struct Finally {
    F f;
    ~Finally() { f(); }
};
// Before C++20 an aggregate has no constructor to deduce from, so this guide is what lets a lambda
// be given without naming its type.
template <typename F>
Finally(F) -> Finally<F>;

// Items are the digits 0 to 9 in order, so an item's index equals its level. The saving code
// stores the index while Options() hands out the text, and both mean the same number only as long
// as this order holds.
QComboBox* LevelCombo(QWidget* parent, const char* name)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    // A level is one of the list's digits: a typed digit picks its item.
    c->setEditable(false);
    for (int i = 0; i <= 9; ++i)
        c->addItem(QString::number(i));
    return c;
}

// For most boxes the state given by on lasts until LoadParams overwrites it at the end of
// construction. cbRunExplorer and cbSendMail are not among the stored settings and keep it.
QCheckBox* Check(QWidget* parent, const char* name, const char* caption, bool on = false)
{
    auto* c = new QCheckBox(S(caption), parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setChecked(on);
    return c;
}

// Buttons get ids 0, 1, 2 in the order of items, and the first starts checked. The ids leave the
// dialog as the stored Body value and as the argument of SetUpdateMode, so reordering the captions
// changes the meaning of saved settings. The group belongs to the box and is handed back through
// the reference.
QGroupBox* Radio(QWidget* parent, const char* name, const char* caption, std::initializer_list<const char*> items,
                 QButtonGroup*& group)
{
    auto* box = new QGroupBox(S(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    auto* l = new QVBoxLayout(box);
    group = new QButtonGroup(box);
    int id = 0;
    for (const char* item : items) {
        auto* r = new QRadioButton(S(item), box);
        group->addButton(r, id++);
        l->addWidget(r);
    }
    group->button(0)->setChecked(true);
    return box;
}

// Looks the shown text up first and falls back on the current index when the list does not have
// it.
int ComboIndex(const QComboBox* c)
{
    const int i = c->findText(c->currentText());
    return i >= 0 ? i : c->currentIndex();
}

// Takes a stored number as it comes: 4 selects item 4, while 12 or -1 lies outside the ten items
// and selects item 0.
void SetComboIndex(QComboBox* c, int i)
{
    c->setCurrentIndex(i >= 0 && i < c->count() ? i : 0);
}

}

// The name has no extension; RunPrint appends ".v5t" when it builds the file name.
QString TFQ7CPrnPB::ShippedTemplateName() { return QStringLiteral("Q7-Kosztorys"); }

// A setting of blanks alone counts as unset, because it is trimmed before the test; the folder
// "templates" beside the program then serves.
QString TFQ7CPrnPB::TemplateFolder()
{
    const QString folder = ConfigValue(S("Folder szablonów V5")).trimmed();
    if (!folder.isEmpty())
        return folder;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/templates");
}

// Build has to run before the date, LoadParams and the mode captions, as all of them touch the
// widgets it creates. The estimate is not known yet at this point and arrives with SetData.
TFQ7CPrnPB::TFQ7CPrnPB(QWidget* owner, int mode) : QDialog(owner), m_mode(mode), m_v5(std::make_unique<TV5Doc>())
{
    setObjectName(QStringLiteral("FQ7CPrnPB"));
    // Minimising the dialog takes the program down with it (changeEvent): it needs the button.
    setWindowFlag(Qt::WindowMinimizeButtonHint);
    TV5Doc& v5 = *m_v5;
    v5.Cursor = 5;
    v5.PrintOptions.PrintFills = false;
    v5.PrintOptions.DocName = QStringLiteral("Kosztorys");
    v5.PrintOptions.PrinterIndex = -1;
    v5.Page = 1;
    v5.Scale = 100;
    // The handler captures this, which is sound because the dialog owns the document and outlives
    // it. The estimate is looked up when the event fires, so one set later by SetData is the one
    // printed.
    v5.OnMakeReport = [this](TCustomV5Doc&) {
        if (m_data)
            V5DocMakeReport(*m_v5, *m_data, *this);
    };
    Build();
    // FormCreate
    m_running = m_stopRequested = m_aborted = false;
    // The print date is not a stored parameter: each new dialog starts with today.
    deDate->setDate(QDate::currentDate());
    LoadParams();
    // Build leaves the two export boxes hidden, and export mode alone reveals them.
    if (mode == 0) {
        setWindowTitle(QStringLiteral("Wydruk kosztorysu"));
        bnPrint->setText(QStringLiteral("Obliczenia"));
        lbTemplate->setText(QStringLiteral("&Szablon formularza"));
    } else if (mode == 1) {
        setWindowTitle(QStringLiteral("Eksport kosztorysu"));
        bnPrint->setText(QStringLiteral("&Eksport"));
        lbTemplate->setText(S("Plik &wyjściowy"));
        cbRunExplorer->setVisible(true);
        cbSendMail->setVisible(true);
    }
}

// Defined here because deleting the owned TV5Doc needs its complete type, which V5Doc.h brings in.
TFQ7CPrnPB::~TFQ7CPrnPB() = default;

// Every widget ends up with a parent, directly or through a layout or tab, so Qt deletes them with
// the dialog. Signals are connected last, when all the widgets their handlers use exist.
void TFQ7CPrnPB::Build()
{
    auto* main = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    lbTemplate = new QLabel(QStringLiteral("&Szablon formularza"), this);
    leTemplate = new QLineEdit(this);
    leTemplate->setObjectName(QStringLiteral("leTemplate"));
    lbTemplate->setBuddy(leTemplate);
    sbSelect = new QToolButton(this);
    sbSelect->setObjectName(QStringLiteral("sbSelect"));
    sbSelect->setText(QStringLiteral("..."));
    sbSelect->setToolTip(S("Wybór szablonu formularza"));
    top->addWidget(lbTemplate);
    top->addWidget(leTemplate, 1);
    top->addWidget(sbSelect);
    main->addLayout(top);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    main->addWidget(PageControl);

    // "Zawartość wydruku"
    auto* content = new QWidget;
    auto* cl = new QGridLayout(content);
    auto* dateLabel = new QLabel(S("&Data wydruku"), content);
    deDate = new QDateEdit(content);
    deDate->setObjectName(QStringLiteral("deDate"));
    deDate->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    deDate->setCalendarPopup(true);
    deDate->calendarWidget()->setWindowTitle(S("Ustal datę"));
    deDate->calendarWidget()->window()->setWindowTitle(S("Ustal datę"));
    dateLabel->setBuddy(deDate);
    cl->addWidget(dateLabel, 0, 0);
    cl->addWidget(deDate, 0, 1);
    rgBody = Radio(content, "rgBody", " Rodzaj ",
                   {"&Standardowy (pełny)", "&Inwestorski", "&Przedmiar robót"}, rgBodyButtons);
    cl->addWidget(rgBody, 1, 0, 1, 2);
    auto* checks = new QVBoxLayout;
    cbPrintSymKNR = Check(content, "cbPrintSymKNR", "P&odstawa wyceny", true);
    cbPrintOblPoz = Check(content, "cbPrintOblPoz", "&Obliczenia");
    cbPrintSumRMS = Check(content, "cbPrintSumRMS", "&Sumy nakładów");
    cbPrintSumPoz = Check(content, "cbPrintSumPoz", "&Podsumowanie");
    cbPrintCJ = Check(content, "cbPrintCJ", "Cena &jednostkowa");
    cbPrintCPV = Check(content, "cbPrintCPV", "Klasyfikacja &CPV");
    for (QCheckBox* c : {cbPrintSymKNR, cbPrintOblPoz, cbPrintSumRMS, cbPrintSumPoz, cbPrintCJ, cbPrintCPV})
        checks->addWidget(c);
    cl->addLayout(checks, 0, 2, 3, 1);
    cbPriceActive = Check(content, "cbPriceActive", "Ceny &aktywne");
    cl->addWidget(cbPriceActive, 2, 0);
    rgPriceMode = Radio(content, "rgPriceMode", " Cennik lokalny ", {"&Aktualizacja", "&Zamrożony"}, rgPriceModeButtons);
    cl->addWidget(rgPriceMode, 3, 0, 1, 2);
    cbRunExplorer = Check(content, "cbRunExplorer", "&Uruchom przeglądarkę", true);
    cbSendMail = Check(content, "cbSendMail", "&Wyślij pocztą");
    cbRunExplorer->setVisible(false);
    cbSendMail->setVisible(false);
    cl->addWidget(cbRunExplorer, 3, 2);
    cl->addWidget(cbSendMail, 4, 2);
    PageControl->addTab(content, S("Zawartość wydruku"));

    // "Forma wydruku"
    auto* form = new QWidget;
    auto* fl = new QGridLayout(form);
    // The label's buddy makes the caption's mnemonic move the focus to the combo.
    const auto levelRow = [&](int row, const char* caption, QComboBox* combo) {
        auto* l = new QLabel(S(caption), form);
        l->setBuddy(combo);
        fl->addWidget(l, row, 0);
        fl->addWidget(combo, row, 1);
    };
    cbNewPageLevel = LevelCombo(form, "cbNewPageLevel");
    cbNewPageRMS = LevelCombo(form, "cbNewPageRMS");
    cbNewPageTES = LevelCombo(form, "cbNewPageTES");
    cbNewPageCPV = LevelCombo(form, "cbNewPageCPV");
    cbNewPageResults = LevelCombo(form, "cbNewPageResults");
    levelRow(0, "Przed &elementem robór na poziomie ", cbNewPageLevel);
    levelRow(1, "Przed &zestawieniem RMS na poziomie ", cbNewPageRMS);
    levelRow(2, "Przed &tabelą elementów scalonych", cbNewPageTES);
    levelRow(3, "Przed klasyfikacją według &CPV", cbNewPageCPV);
    levelRow(4, "Przed &rozliczeniem kosztów na poziomie ", cbNewPageResults);
    cbTitlePage = Check(form, "cbTitlePage", "&Tytułowa strona", true);
    cbPrintNoChar = Check(form, "cbPrintNoChar", "&Symbole katalogów (bez dodatkowych liter)");
    cbPrintNo2 = Check(form, "cbPrintNo2", "&Kolejna numeracja pozycji");
    cbPrintTypMat = Check(form, "cbPrintTypMat", "&Pokaż typ nakładów (inwestora, masowe, ...)");
    // Rows 0 to 4 hold the level combos above, so the check boxes go on from row 5.
    int row = 5;
    for (QCheckBox* c : {cbTitlePage, cbPrintNoChar, cbPrintNo2, cbPrintTypMat})
        fl->addWidget(c, row++, 0, 1, 2);
    PageControl->addTab(form, S("Forma wydruku"));

    // "Opcje"
    auto* opts = new QWidget;
    auto* ol = new QGridLayout(opts);
    cbResultsTes = Check(opts, "cbResultsTes", "Tabela &elementów scalonych");
    cbTotal = Check(opts, "cbTotal", "Sumy &końcowe");
    cbText = Check(opts, "cbText", "&Opis kosztorysu");
    cbPrintCJCalc = Check(opts, "cbPrintCJCalc", "&Ceny jednostkowe");
    cbNoPerformer = Check(opts, "cbNoPerformer", "&Bez wykonawcy");
    cbVariants = Check(opts, "cbVariants", "Opis &aktywnych wariantów");
    cbVariants->setVisible(false);
    cbChargesInResults = Check(opts, "cbChargesInResults", "&Narzuty");
    row = 0;
    for (QCheckBox* c : {cbResultsTes, cbTotal, cbText, cbPrintCJCalc, cbNoPerformer, cbChargesInResults})
        ol->addWidget(c, row++, 0);
    ol->addWidget(cbVariants, row++, 0);
    cbResultsLevel = LevelCombo(opts, "cbResultsLevel");
    cbRmsLevel = LevelCombo(opts, "cbRmsLevel");
    cbTesLevel = LevelCombo(opts, "cbTesLevel");
    cbCpvLevel = LevelCombo(opts, "cbCpvLevel");
    int r2 = 0;
    for (auto [caption, combo] : {std::pair{"&Poziom wydruku", cbResultsLevel}, std::pair{"Poziom &wydruku", cbRmsLevel},
                                  std::pair{"Poziom &zestawienia", cbTesLevel}, std::pair{"Pozio&m zestawienia", cbCpvLevel}}) {
        auto* l = new QLabel(S(caption), opts);
        l->setBuddy(combo);
        ol->addWidget(l, r2, 1);
        ol->addWidget(combo, r2++, 2);
    }
    // Level 1 stands just until the constructor calls LoadParams, which sets all four again from
    // the settings.
    SetComboIndex(cbResultsLevel, 1);
    SetComboIndex(cbRmsLevel, 1);
    SetComboIndex(cbTesLevel, 1);
    SetComboIndex(cbCpvLevel, 1);
    PageControl->addTab(opts, QStringLiteral("Opcje"));

    auto* totals = new QHBoxLayout;
    lbTotal_ = new QLabel(S("0,00 zł"), this);
    lbTotal_->setObjectName(QStringLiteral("lbTotal_"));
    QFont big = lbTotal_->font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    lbTotal_->setFont(big);
    lbError = new QLabel(S("Błędy"), this);
    lbError->setObjectName(QStringLiteral("lbError"));
    lbError->setStyleSheet(QStringLiteral("color: red"));
    lbError->setVisible(false);
    totals->addWidget(lbTotal_);
    totals->addStretch();
    totals->addWidget(lbError);
    main->addLayout(totals);

    RichEdit = new QPlainTextEdit(this);
    RichEdit->setObjectName(QStringLiteral("RichEdit"));
    RichEdit->setReadOnly(true);
    main->addWidget(RichEdit, 1);

    auto* buttons = new QHBoxLayout;
    tbSavePar = new QPushButton(QStringLiteral("&Zapisz parametry"), this);
    tbSavePar->setObjectName(QStringLiteral("tbSavePar"));
    bnPrint = new QPushButton(QStringLiteral("Obliczenia"), this);
    bnPrint->setObjectName(QStringLiteral("bnPrint"));
    bnPrint->setDefault(true);
    bnClose = new QPushButton(QStringLiteral("&Zamknij"), this);
    bnClose->setObjectName(QStringLiteral("bnClose"));
    buttons->addWidget(tbSavePar);
    buttons->addStretch();
    buttons->addWidget(bnPrint);
    buttons->addWidget(bnClose);
    main->addLayout(buttons);

    connect(bnPrint, &QPushButton::clicked, this, [this] { bnPrintClick(); });
    connect(bnClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(tbSavePar, &QPushButton::clicked, this, [this] { tbSaveParClick(); });
    connect(sbSelect, &QToolButton::clicked, this, [this] { sbSelectClick(); });
    // idClicked comes from a user's click and not from setChecked, so SetData can show the current
    // mode without writing it back into the prices.
    connect(rgPriceModeButtons, &QButtonGroup::idClicked, this, [this](int id) { rgPriceModeClick(id); });
    resize(560, 520);
}

// Keeps plain pointers to the estimate and the title document without owning them, so both must
// outlive the dialog's use of them.
void TFQ7CPrnPB::SetData(TQ7Data* data, const QString& estimateFile, TQ7TitleDoc* titleDoc)
{
    m_data = data;
    m_estimateFile = estimateFile;
    m_titleDoc = titleDoc;
    // LoadParams ran in the constructor, when the estimate's file name was still empty, so the
    // export's output name has to be worked out here.
    if (m_mode == 1 && !estimateFile.isEmpty())
        leTemplate->setText(HtmlOutputName(QString(), estimateFile));
    // With no estimate the price controls stay as they are, and bnPrintClick returns before
    // starting anything.
    if (!data)
        return;
    // The button ids match those rgPriceModeClick passes on: 1 for a set UpdateMode, 0 otherwise.
    if (data->Prices)
        if (QAbstractButton* b = rgPriceModeButtons->button(data->Prices->UpdateMode ? 1 : 0))
            b->setChecked(true);
    // Taken from the estimate and not from the stored parameters; bnPrintClick applies the box for
    // the length of a run.
    cbPriceActive->setChecked(data->PricesActive());
}

// Uses the same setting names as SaveParams, letter case included ("PrintCpv"). A new option needs
// its line in both methods and in Options().
void TFQ7CPrnPB::LoadParams()
{
    TQ7CReg reg;
    // The template name is a parameter of the print mode alone; a blank one falls back on the
    // shipped template.
    if (m_mode == 0) {
        const QString saved = reg.ReadParamString(QStringLiteral("Template")).trimmed();
        leTemplate->setText(saved.isEmpty() ? ShippedTemplateName() : saved);
    } else if (!m_estimateFile.isEmpty()) {
        leTemplate->setText(HtmlOutputName(QString(), m_estimateFile));
    }
    // Anything above 0 ticks the box, while 0 and negative numbers clear it.
    const auto check = [&](QCheckBox* c, const char* name) { c->setChecked(reg.ReadParamInt(QString::fromLatin1(name)) > 0); };
    const auto combo = [&](QComboBox* c, const char* name) { SetComboIndex(c, reg.ReadParamInt(QString::fromLatin1(name))); };
    check(cbTitlePage, "TitlePage");
    // button() gives null for an id the group does not have, so a stored 7, say, selects the
    // standard kind.
    if (QAbstractButton* b = rgBodyButtons->button(reg.ReadParamInt(QStringLiteral("Body"))))
        b->setChecked(true);
    else
        rgBodyButtons->button(0)->setChecked(true);
    check(cbPrintSymKNR, "PrintSymKNR");
    check(cbPrintOblPoz, "PrintOblPoz");
    check(cbPrintSumRMS, "PrintSumRMS");
    check(cbPrintSumPoz, "PrintSumPoz");
    check(cbPrintCJ, "PrintCJ");
    check(cbResultsTes, "ResultsTes");
    check(cbPrintCPV, "PrintCpv");
    check(cbTotal, "Total");
    cbVariants->setChecked(false);
    check(cbText, "Text");
    combo(cbNewPageLevel, "NewPageLevel");
    combo(cbNewPageRMS, "NewPageRMS");
    combo(cbNewPageTES, "NewPageTES");
    combo(cbNewPageCPV, "NewPageCPV");
    combo(cbNewPageResults, "NewPageResults");
    check(cbPrintNoChar, "PrintNoChar");
    check(cbPrintNo2, "PrintNo2");
    check(cbPrintTypMat, "PrintTypMat");
    check(cbPrintCJCalc, "PrintCJCalc");
    check(cbNoPerformer, "NoPerformer");
    check(cbChargesInResults, "ChargesInResults");
    combo(cbResultsLevel, "ResultsLevel");
    combo(cbRmsLevel, "RmsLevel");
    combo(cbTesLevel, "TesLevel");
    combo(cbCpvLevel, "CpvLevel");
}

// Catches the store's exception here, as one must not leave a slot and pass through Qt's event
// loop.
void TFQ7CPrnPB::tbSaveParClick()
{
    try {
        SaveParams();
    } catch (const q7::ERegistryException& e) {
        // The settings store's warning told it, unless nobody did.
        if (!e.told())
            ErrorBox(e.message());
    }
}

// Writes through the store without catching anything; tbSaveParClick reports a failure. The date,
// the price controls and the two export boxes are left out.
void TFQ7CPrnPB::SaveParams()
{
    TQ7CReg reg;
    const auto check = [&](QCheckBox* c, const char* name) { reg.WriteParamInt(QString::fromLatin1(name), c->isChecked() ? 1 : 0); };
    const auto combo = [&](QComboBox* c, const char* name) { reg.WriteParamInt(QString::fromLatin1(name), ComboIndex(c)); };
    // An export never replaces the saved template name.
    if (m_mode == 0)
        reg.WriteParamString(QStringLiteral("Template"), leTemplate->text().trimmed());
    check(cbTitlePage, "TitlePage");
    // checkedId() is -1 when no button is checked; that is stored as 0, the standard kind.
    reg.WriteParamInt(QStringLiteral("Body"), std::max(0, rgBodyButtons->checkedId()));
    check(cbPrintSymKNR, "PrintSymKNR");
    check(cbPrintOblPoz, "PrintOblPoz");
    check(cbPrintSumRMS, "PrintSumRMS");
    check(cbPrintSumPoz, "PrintSumPoz");
    check(cbPrintCJ, "PrintCJ");
    check(cbResultsTes, "ResultsTes");
    check(cbPrintCPV, "PrintCpv");
    check(cbTotal, "Total");
    // The check box is cleared on every load and never read back.
    reg.WriteParamInt(QStringLiteral("Variants"), 0);
    check(cbText, "Text");
    combo(cbNewPageLevel, "NewPageLevel");
    combo(cbNewPageRMS, "NewPageRMS");
    combo(cbNewPageTES, "NewPageTES");
    combo(cbNewPageCPV, "NewPageCPV");
    combo(cbNewPageResults, "NewPageResults");
    check(cbPrintNoChar, "PrintNoChar");
    check(cbPrintNo2, "PrintNo2");
    check(cbPrintTypMat, "PrintTypMat");
    check(cbPrintCJCalc, "PrintCJCalc");
    check(cbChargesInResults, "ChargesInResults");
    combo(cbResultsLevel, "ResultsLevel");
    combo(cbRmsLevel, "RmsLevel");
    combo(cbTesLevel, "TesLevel");
    combo(cbCpvLevel, "CpvLevel");
    check(cbNoPerformer, "NoPerformer");
}

// Scrolls to the end after each line, so the latest message stays in view however long the log
// grows.
void TFQ7CPrnPB::Log(const QString& text)
{
    RichEdit->appendPlainText(text);
    RichEdit->verticalScrollBar()->setValue(RichEdit->verticalScrollBar()->maximum());
}

// Reads all the widgets afresh on each call into one record kept by the dialog. The reference
// returned stays valid, but the next call overwrites what it shows, so a caller that needs a fixed
// set of values must copy them.
const TQ7PrnOptions& TFQ7CPrnPB::Options() const
{
    TQ7PrnOptions& o = m_options;
    o.Body = std::max(0, rgBodyButtons->checkedId());
    o.TitlePage = cbTitlePage->isChecked();
    o.Text = cbText->isChecked();
    o.PrintSymKNR = cbPrintSymKNR->isChecked();
    o.PrintOblPoz = cbPrintOblPoz->isChecked();
    o.PrintSumRMS = cbPrintSumRMS->isChecked();
    o.PrintSumPoz = cbPrintSumPoz->isChecked();
    o.PrintCJ = cbPrintCJ->isChecked();
    o.PrintCPV = cbPrintCPV->isChecked();
    o.PriceActive = cbPriceActive->isChecked();
    o.PrintNoChar = cbPrintNoChar->isChecked();
    o.PrintNo2 = cbPrintNo2->isChecked();
    o.PrintTypMat = cbPrintTypMat->isChecked();
    o.ResultsTes = cbResultsTes->isChecked();
    o.Total = cbTotal->isChecked();
    o.PrintCJCalc = cbPrintCJCalc->isChecked();
    o.ChargesInResults = cbChargesInResults->isChecked();
    o.NewPageLevel = cbNewPageLevel->currentText();
    o.NewPageRMS = cbNewPageRMS->currentText();
    o.NewPageTES = cbNewPageTES->currentText();
    o.NewPageCPV = cbNewPageCPV->currentText();
    o.NewPageResults = cbNewPageResults->currentText();
    o.ResultsLevel = cbResultsLevel->currentText();
    o.RmsLevel = cbRmsLevel->currentText();
    o.TesLevel = cbTesLevel->currentText();
    o.CpvLevel = cbCpvLevel->currentText();
    o.Date = deDate->date();
    return o;
}

// Repaints at once, because the run holds the GUI thread and a queued paint would wait until
// events are next processed.
void TFQ7CPrnPB::ShowTotal(q7::Currency total)
{
    // In the caption's own form ("0,00 zł"): the comma of a Polish desktop.
    lbTotal_->setText(q7::formatCurr(S("#0.00 zł"), total, q7::polishFormat()));
    lbTotal_->repaint();
}

// A run that failed has no total: what it had added up by then is not the estimate's.
void TFQ7CPrnPB::DropTotal() { lbTotal_->clear(); }

// The label stays on after the run, until RunPrint hides it at the start of the next one.
void TFQ7CPrnPB::ShowError() { lbError->setVisible(true); }

// Processing events is what lets a click on the run button arrive during a run: it re-enters
// bnPrintClick, which sets the flag this returns. The flag stays set until it is cleared, so
// asking again gives the same answer.
bool TFQ7CPrnPB::StopRequested()
{
    QCoreApplication::processEvents();
    return m_stopRequested;
}

// Acts on the estimate's price list at the click, not at the next run, and nothing here puts the
// old mode back.
void TFQ7CPrnPB::rgPriceModeClick(int index)
{
    if (m_data && m_data->Prices)
        m_data->Prices->SetUpdateMode(uint8_t(index));
}

// Print mode picks a template and export mode an output file; a cancelled box gives no value and
// leaves the edit line as it was.
void TFQ7CPrnPB::sbSelectClick()
{
    q7::FileRequest r;
    if (m_mode == 0) {
        r.caption = S("Wybierz szablon formularza");
        r.folder = TemplateFolder();
        r.filter = S("Pliki szablonów V5 (*.v5t)|*.v5t|Pliki tekstowe (*.txt)|*.txt|Wszystkie pliki (*.*)|*.*");
        r.defaultExt = QStringLiteral("v5t");
        // The line gets the name without its folder, because RunPrint puts TemplateFolder() in
        // front of it.
        if (const auto chosen = q7::prompts().openFileName(r))
            leTemplate->setText(BareFileName(*chosen));
        return;
    }
    r.caption = S("Nazwa pliki wyjściowego");
    // Opens in the folder of the output name derived from the estimate, or in none in particular
    // when the estimate has no file.
    r.folder = m_estimateFile.isEmpty() ? QString() : QFileInfo(HtmlOutputName(QString(), m_estimateFile)).path();
    r.filter = S("Strona sieci WEB (*.html)|*.html|Wszystkie pliki (*.*)|*.*");
    r.defaultExt = QStringLiteral("html");
    // The chosen folder stays; only the extension becomes ".html".
    if (const auto chosen = q7::prompts().openFileName(r)) {
        // completeBaseName cuts just the last extension: "C:/out/dom.v2.htm" becomes
        // "C:/out/dom.v2.html".
        const QFileInfo fi(*chosen);
        leTemplate->setText(QDir::cleanPath(fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".html")));
    }
}

void TFQ7CPrnPB::reject()
{
    // Close and Esc wait for the run to end.
    if (m_running)
        return;
    QDialog::reject();
}

void TFQ7CPrnPB::closeEvent(QCloseEvent* event)
{
    // The window's own close button arrives here. Closing in the middle of a run would take away
    // the host and the document the run is still using.
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFQ7CPrnPB::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    MinimizeProgramWith(this, event);
}

// The exception is made for QPushButton alone, so Return does nothing on the "..." button either,
// which is a QToolButton.
void TFQ7CPrnPB::keyPressEvent(QKeyEvent* event)
{
    // Return in a box (the template's name, the date, a level, a check box) would reach the
    // default button and start a run with the options half set: only a button runs on Return.
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !qobject_cast<QPushButton*>(focusWidget())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Serves as start and as stop. The second role is reached by re-entry, while the first call is
// still busy below: it sets the flag and returns, and the run notices when it next asks
// StopRequested().
void TFQ7CPrnPB::bnPrintClick()
{
    if (m_running) {
        m_stopRequested = true;
        return;
    }
    if (!m_data)
        return;
    // The estimate's own setting is remembered before the check box replaces it, so that printing
    // with other prices leaves the estimate as it was.
    const bool prices = m_data->PricesActive();
    m_data->SetPricesActive(cbPriceActive->isChecked());
    try {
        // Placed inside the try block, so the guard has already fired when a handler opens its
        // error box: the estimate has its own price setting back before the user sees the message.
        Finally restore{[&] { m_data->SetPricesActive(prices); }};
        if (m_mode == 1)
            RunExport();
        else
            RunPrint();
    } catch (const q7::Exception& e) {
        DropTotal();
        ErrorBox(e.message());
    } catch (const std::exception& e) {
        DropTotal();
        ErrorBox(QString::fromUtf8(e.what()));
    }
}

// Pairs with EndRun. Both flags are cleared so that a stop asked of an earlier run cannot end this
// one.
void TFQ7CPrnPB::StartRun()
{
    RichEdit->clear();
    m_running = true;
    m_stopRequested = m_aborted = false;
    bnClose->setEnabled(false);
    bnPrint->setText(QStringLiteral("&Stop"));
    // Shows the new caption before the long work begins, since no events are handled until the run
    // asks for them.
    bnPrint->repaint();
}

// Clears m_aborted too, so a caller has to test that flag before this runs.
void TFQ7CPrnPB::EndRun()
{
    bnClose->setEnabled(true);
    m_running = m_stopRequested = m_aborted = false;
    bnPrint->setText(m_mode == 1 ? QStringLiteral("&Eksport") : QStringLiteral("&Obliczenia"));
}

// Each acquired state gets a guard right after it is taken, so every return and exception unwinds
// in reverse: document inactive, run ended, cursor restored, calculation suspension lifted.
// Failures that have a message of their own are shown here; other exceptions go on to
// bnPrintClick.
void TFQ7CPrnPB::RunPrint()
{
    CalcSuspension suspension(m_data);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Finally cursor{[] { QApplication::restoreOverrideCursor(); }};
    lbError->setVisible(false);
    QString name = leTemplate->text().trimmed();
    // "Oferta" becomes "Oferta.v5t", while "Oferta.txt" keeps its extension.
    if (QFileInfo(name).suffix().isEmpty())
        name += QStringLiteral(".v5t");
    StartRun();
    Finally idle{[this] { EndRun(); }};
    // Done on every run, so a setting changed while the dialog is open takes effect at the next
    // print.
    ApplyPrintFills();
    // The same document object serves every run of the dialog, so the index is set back each time.
    m_v5->PrintOptions.PrinterIndex = -1;
    m_v5->SetActive(true);
    // Failure to activate shows in Active() and not as an exception here, hence the separate test.
    if (!m_v5->Active()) {
        ErrorBox(S("Niepowodzenie ładowania biblioteki <") + m_v5->LibraryFileName + u'>');
        return;
    }
    // Declared after the test, so it undoes only an activation that succeeded.
    Finally release{[this] { m_v5->SetActive(false); }};
    bool loaded = false;
    // An answer of false and an EV5DocError mean the same to the user, so both lead to the one
    // message below.
    try {
        loaded = m_v5->LoadFromFile(TemplateFolder() + u'/' + name);
    } catch (const EV5DocError&) {
        loaded = false;
    }
    if (!loaded) {
        ErrorBox(QStringLiteral("Brak szablonu <") + name + u'>');
        return;
    }
    m_v5->OpenReport();
    m_v5->Execute();
    // Tested while the idle guard is still pending, because EndRun clears the flag. A stopped run
    // leaves before CloseReport and is not previewed.
    if (m_aborted) {
        Log(QStringLiteral("***** Raport przerwany przez użytkownika *****"));
        return;
    }
    Log(QStringLiteral("Formatowanie raportu"));
    m_v5->CloseReport();
    // Replaces the wait cursor instead of adding a second one: Qt keeps override cursors on a
    // stack, and the cursor guard takes off exactly one.
    QApplication::restoreOverrideCursor();
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    TFQ7CV5Prv::Preview(*m_v5, m_estimateFile);
}

// A missing setting or one that is no number counts as 1 and prints the fills; any number other
// than 1, such as 0 or 2, turns them off.
void TFQ7CPrnPB::ApplyPrintFills()
{
    bool ok = false;
    const int fills = ConfigValue(S("Drukuj wypełnienia")).trimmed().toInt(&ok);
    m_v5->PrintOptions.PrintFills = (ok ? fills : 1) == 1;
}

// Passes the dialog as the host, so the export reads the same options and reports to the same log.
// An exception from it ends in bnPrintClick's handlers.
void TFQ7CPrnPB::RunExport()
{
    CalcSuspension suspension(m_data);
    ExportEstimateHtml(*m_data, *this);
}

// The dialog lives on the stack for the length of the modal loop, so data and titleDoc need to
// stay alive just until this returns.
void ShowEstimatePrintDialog(QWidget* owner, TQ7Data& data, const QString& estimateFile, TQ7TitleDoc* titleDoc,
                             int mode)
{
    TFQ7CPrnPB dialog(owner, mode);
    dialog.SetData(&data, estimateFile, titleDoc);
    q7::runModal(dialog);
}
