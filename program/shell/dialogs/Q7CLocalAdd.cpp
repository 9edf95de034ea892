/*
 * Shows the form held by TQ7LocalAddLogic and carries the user's edits back to it. SetInput
 * creates the logic for a row and Fill copies its form to the widgets; ReadForm goes the other way
 * and has to run before a logic call that depends on what is typed. Leaving the code field
 * triggers a look-up, and leaving the unit or name field a check. OK validates the norm, reads the
 * form and lets the logic write the row, and a refusal keeps the dialog open. m_loading marks the
 * time when the widgets are being filled by the program, so that handlers do not take this for
 * user input.
 */
#include "Q7CLocalAdd.h"

#include <OxBoxes.h>
#include <Q7CColors.h>
#include <Q7CData.h>
#include <Q7CLimits.h>
#include <Q7CNaks.h>
#include <Q7CPrices.h>
#include <q7/exception.h>
#include <q7/longwords.h>
#include <q7/numtext.h>
#include <q7/qtprompts.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// One picker serves all dialogs of the process. It is not owned, so whoever installs it must take
// it out again before destroying it.
TQ7CInputPicker* g_picker = nullptr;

// Every decimal a price keeps, from the amount itself (a double holds no grosz from some 10^13
// zł): OK takes the fields as they stand.
QString MoneyText(q7::Currency c)
{
    return q7::formatCurr(QStringLiteral("#0.00##"), c, q7::polishFormat());
}

// A norm as typed: the Polish decimal comma or the point.
bool ParseNorm(const QString& text, double& out)
{
    return q7::tryStrToFloat(text, out, q7::polishFormat()) || q7::tryStrToFloat(text, out, q7::fileFormat());
}

// An empty text counts as a price of zero, not as an error. Blanks are dropped, so "1 250,50" is
// read as 1250,50; the Polish form is tried before the file's form.
bool ParseMoney(QString text, q7::Currency& out)
{
    text = text.trimmed();
    text.remove(u' ');
    if (text.isEmpty()) {
        out = q7::Currency();
        return true;
    }
    return q7::tryStrToCurr(text, out, q7::polishFormat()) || q7::tryStrToCurr(text, out, q7::fileFormat());
}

}

TQ7CInputPicker* InputPicker() { return g_picker; }

// The former picker is returned so that the caller can put it back afterwards.
TQ7CInputPicker* SetInputPicker(TQ7CInputPicker* picker)
{
    TQ7CInputPicker* previous = g_picker;
    g_picker = picker;
    return previous;
}

TFQ7CLocalAdd::TFQ7CLocalAdd(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CLocalAdd"));
    setWindowTitle(QStringLiteral("Dane nakładu"));

    auto* kind = new QGroupBox(QStringLiteral("Typ nakładu"), this);
    auto* kl = new QHBoxLayout(kind);
    m_rbGlobal = new QRadioButton(QStringLiteral("&Globalny"), kind);
    m_rbGlobal->setObjectName(QStringLiteral("rbGlobal"));
    m_rbLocal = new QRadioButton(QStringLiteral("&Lokalny"), kind);
    m_rbLocal->setObjectName(QStringLiteral("rbLocal"));
    m_rbGlobal->setChecked(true);
    kl->addWidget(m_rbGlobal);
    kl->addWidget(m_rbLocal);

    m_edCode = new QLineEdit(this);
    m_edCode->setObjectName(QStringLiteral("edCode"));
    QFont bold(QStringLiteral("Arial"));
    bold.setBold(true);
    m_edCode->setFont(bold);
    m_btnCode = new QToolButton(this);
    m_btnCode->setObjectName(QStringLiteral("btnCode"));
    m_btnCode->setText(QStringLiteral("..."));
    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(m_edCode);
    codeRow->addWidget(m_btnCode);
    m_edNorma = new QLineEdit(this);
    m_edNorma->setObjectName(QStringLiteral("edNorma"));
    m_cbSupl = new QComboBox(this);
    m_cbSupl->setObjectName(QStringLiteral("cbSupl"));
    // The position in this list is the value of Form.Supl, which the logic turns into the row's
    // flags (0 to 3 in this order). Reordering the texts would change what gets stored.
    m_cbSupl->addItems({QStringLiteral("Nakład standardowy"), QStringLiteral("Nakład niezaliczany do podstawy pomocniczych"),
                        QStringLiteral("Nakłady pomocnicze"), QStringLiteral("Nakłady pomocnicze liczone od robocizny")});
    m_lbSupl = new QLabel(QStringLiteral("Obsługa nakładów &pomocniczych"), this);
    m_lbSupl->setBuddy(m_cbSupl);
    m_cbNakUsed = new QCheckBox(QStringLiteral("&Zużycie"), this);
    m_cbNakUsed->setObjectName(QStringLiteral("cbNakUsed"));
    m_edUnit = new QLineEdit(this);
    m_edUnit->setObjectName(QStringLiteral("edUnit"));
    m_edName = new QPlainTextEdit(this);
    m_edName->setObjectName(QStringLiteral("edName"));
    q7::wrapLongWords(*m_edName);
    // Without this, Tab would be typed into the name and the keyboard could not leave the field
    // with it.
    m_edName->setTabChangesFocus(true);

    auto* left = new QFormLayout;
    left->addRow(kind);
    auto* lbCode = new QLabel(QStringLiteral("&Kod nakładu"), this);
    lbCode->setBuddy(m_edCode);
    left->addRow(lbCode, codeRow);
    left->addRow(QStringLiteral("&Norma"), m_edNorma);
    left->addRow(m_lbSupl, m_cbSupl);
    left->addRow(m_cbNakUsed);
    left->addRow(QStringLiteral("&Jednostka miary"), m_edUnit);
    left->addRow(QStringLiteral("Naz&wa nakładu"), m_edName);

    auto* prices = new QGroupBox(QStringLiteral("Ceny nakładu"), this);
    auto* pl = new QGridLayout(prices);
    m_edNakPrice = new QLineEdit(prices);
    m_edNakPrice->setObjectName(QStringLiteral("edNakPrice"));
    m_cbNakPriceFix = new QCheckBox(QStringLiteral("&Ustalona"), prices);
    m_cbNakPriceFix->setObjectName(QStringLiteral("cbNakPriceFix"));
    m_edRmsPrice = new QLineEdit(prices);
    m_edRmsPrice->setObjectName(QStringLiteral("edRmsPrice"));
    m_cbRmsPriceFix = new QCheckBox(QStringLiteral("U&stalona"), prices);
    m_cbRmsPriceFix->setObjectName(QStringLiteral("cbRmsPriceFix"));
    auto* lbNak = new QLabel(QStringLiteral("Lok&alna"), prices);
    lbNak->setBuddy(m_edNakPrice);
    auto* lbRms = new QLabel(QStringLiteral("K&osztorysowa"), prices);
    lbRms->setBuddy(m_edRmsPrice);
    pl->addWidget(lbNak, 0, 0);
    pl->addWidget(m_edNakPrice, 1, 0);
    pl->addWidget(m_cbNakPriceFix, 1, 1);
    pl->addWidget(lbRms, 2, 0);
    pl->addWidget(m_edRmsPrice, 3, 0);
    pl->addWidget(m_cbRmsPriceFix, 3, 1);
    m_prices = new QScrollArea(prices);
    m_prices->setObjectName(QStringLiteral("sbPrices"));
    pl->addWidget(m_prices, 4, 0, 1, 2);

    m_btnOk = new QPushButton(QStringLiteral("OK"), this);
    m_btnOk->setObjectName(QStringLiteral("btnOk"));
    m_btnOk->setDefault(true);
    m_btnCancel = new QPushButton(QStringLiteral("Anuluj"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // accept and reject both end in done, which is where the checks for OK are made.
    connect(m_btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_btnOk);
    buttons->addWidget(m_btnCancel);

    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 3);
    columns->addWidget(prices, 2);
    auto* main = new QVBoxLayout(this);
    main->addLayout(columns);
    main->addLayout(buttons);

    // The handlers hang on clicked and textEdited, which setChecked and setText do not emit. Fill
    // can therefore set the widgets without switching the mode or fixing a price.
    connect(m_rbGlobal, &QRadioButton::clicked, this, [this] { ModeChosen(true); });
    connect(m_rbLocal, &QRadioButton::clicked, this, [this] { ModeChosen(false); });
    connect(m_btnCode, &QToolButton::clicked, this, [this] { PickCode(); });
    // Here the code is just marked as changed; its text reaches the logic with the next ReadForm,
    // and the look-up waits until the field is left or OK is pressed.
    connect(m_edCode, &QLineEdit::textEdited, this, [this] {
        if (m_logic)
            m_logic->Form.CodeModified = true;
    });
    // Typing a local price fixes it at once. A text that does not parse leaves the form at its
    // last good amount, while an emptied field counts as a typed price of 0.
    connect(m_edNakPrice, &QLineEdit::textEdited, this, [this](const QString& text) {
        q7::Currency c;
        if (m_loading || !m_logic || !ParseMoney(text, c))
            return;
        m_logic->NakPriceTyped(c);
        m_cbNakPriceFix->setChecked(true);
        Colour();
    });
    // The local price is shown again because it follows the estimate price while it is not fixed:
    // typing 12,50 here then puts 12,50 into both fields.
    connect(m_edRmsPrice, &QLineEdit::textEdited, this, [this](const QString& text) {
        q7::Currency c;
        if (m_loading || !m_logic || !ParseMoney(text, c))
            return;
        m_logic->RmsPriceTyped(c);
        m_edNakPrice->setText(MoneyText(m_logic->Form.NakPrice));
        m_cbRmsPriceFix->setChecked(true);
        Colour();
    });
    // The form is read first so that the logic works with the current texts. Unticking makes the
    // local price equal to the estimate price, hence the refreshed field.
    connect(m_cbNakPriceFix, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_loading || !m_logic)
            return;
        ReadForm();
        m_logic->NakPriceFixedClicked(checked);
        m_edNakPrice->setText(MoneyText(m_logic->Form.NakPrice));
        Colour();
    });
    // Unticking makes the logic choose a price from the price lists again, which can change both
    // prices and the list fields, so all of them are shown anew.
    connect(m_cbRmsPriceFix, &QCheckBox::clicked, this, [this](bool checked) {
        if (m_loading || !m_logic)
            return;
        ReadForm();
        m_logic->RmsPriceFixedClicked(checked);
        m_edRmsPrice->setText(MoneyText(m_logic->Form.RmsPrice));
        m_edNakPrice->setText(MoneyText(m_logic->Form.NakPrice));
        FillPrices();
        Colour();
    });
    // These three fields are checked in eventFilter at the moment they lose the focus.
    m_edCode->installEventFilter(this);
    m_edUnit->installEventFilter(this);
    m_edName->installEventFilter(this);
}

TFQ7CLocalAdd::~TFQ7CLocalAdd() = default;

// The logic is prepared in a local pointer, because its SetInput throws for an unsupported kind;
// the dialog then keeps its former row and fields. The row is written in place on OK, so it must
// outlive its use here.
void TFQ7CLocalAdd::SetInput(TQ7NakEx& nak)
{
    auto logic = std::make_unique<TQ7LocalAddLogic>(nak);
    logic->SetInput();
    m_logic = std::move(logic);
    Fill();
}

// Answers from the radio button, not from the logic, whose own LocalKind may have been replaced by
// that of an input it found.
int TFQ7CLocalAdd::LocalKind() const
{
    return m_rbLocal->isChecked() ? 3 : 1;
}

// Needs m_logic. The loading mark is cleared at the end whatever it was before, so this must not
// be called from inside another fill.
void TFQ7CLocalAdd::Fill()
{
    m_loading = true;
    const TQ7LocalAddLogic::TForm& f = m_logic->Form;
    (f.Global ? m_rbGlobal : m_rbLocal)->setChecked(true);
    m_edCode->setText(f.Code);
    m_edNorma->setText(q7::formatFloat(QStringLiteral("0.#####"), f.Norm, q7::polishFormat()));
    m_cbSupl->setCurrentIndex(f.Supl);
    // The auxiliary treatment does not apply to labour rows; the logic gives them the value 0.
    const bool labour = m_logic->Nak().Kind() == NakKindR;
    m_cbSupl->setVisible(!labour);
    m_lbSupl->setVisible(!labour);
    m_cbNakUsed->setChecked(f.Used);
    m_edUnit->setText(f.Unit);
    m_edName->setPlainText(f.Name);
    // The unit and name of a global input come from the register, so they are read-only and
    // skipped by Tab and mouse. For a local input the user supplies them.
    for (QWidget* w : std::initializer_list<QWidget*>{m_edUnit, m_edName}) {
        if (auto* e = qobject_cast<QLineEdit*>(w))
            e->setReadOnly(f.Global);
        if (auto* e = qobject_cast<QPlainTextEdit*>(w))
            e->setReadOnly(f.Global);
        w->setFocusPolicy(f.Global ? Qt::NoFocus : Qt::StrongFocus);
    }
    m_edNakPrice->setText(MoneyText(f.NakPrice));
    m_cbNakPriceFix->setChecked(f.NakPriceFixed);
    m_edRmsPrice->setText(MoneyText(f.RmsPrice));
    m_cbRmsPriceFix->setChecked(f.RmsPriceFixed);
    // When the estimate price shows the labour rate of the charge set, it can be neither typed nor
    // fixed here.
    m_edRmsPrice->setEnabled(!m_logic->RateShown);
    m_cbRmsPriceFix->setEnabled(!m_logic->RateShown);
    m_prices->setEnabled(f.Global);
    FillPrices();
    Colour();
    m_loading = false;
}

// Shows one field per price list of the document. The fields are built again when the number of
// lists differs from the number of fields; otherwise the existing ones just get new texts.
void TFQ7CLocalAdd::FillPrices()
{
    const TQ7LocalAddLogic::TForm& f = m_logic->Form;
    TQ7Data* data = m_logic->Nak().Data;
    const int lists = data && data->Prices ? data->Prices->GetCount() : 0;
    if (m_priceEdits.size() != lists) {
        auto* box = new QWidget;
        // The old fields belong to the widget that setWidget deletes below, so the pointers to
        // them are dropped here.
        m_priceEdits.clear();
        int y = 3;
        for (int n = 0; n < lists; ++n) {
            // The ampersand before the number makes it the keyboard shortcut: list 0 is reached
            // with Alt+0 through the label's buddy.
            auto* label = new QLabel(QStringLiteral("Cena &%1 %2").arg(n).arg(data->Prices->GetName(n)), box);
            label->move(5, y);
            y += label->sizeHint().height() + 5;
            auto* edit = new QLineEdit(box);
            edit->setObjectName(QStringLiteral("edPrice%1").arg(n));
            edit->move(5, y);
            label->setBuddy(edit);
            y += edit->sizeHint().height() + 5;
            // The mark tells ReadForm and the logic which lists the user edited. The size check
            // guards against a form that holds fewer lists than there are fields.
            connect(edit, &QLineEdit::textEdited, this, [this, n] {
                if (!m_loading && m_logic && n < m_logic->Form.ListModified.size())
                    m_logic->Form.ListModified[n] = true;
            });
            m_priceEdits << edit;
        }
        // There is no layout in this widget, and the scroll area does not resize it by default, so
        // it needs a size of its own to be seen and scrolled.
        box->resize(200, y);
        m_prices->setWidget(box);
    }
    // The former mark is restored rather than cleared, since Fill calls this while its own loading
    // is still going on.
    const bool was = m_loading;
    m_loading = true;
    for (int n = 0; n < m_priceEdits.size(); ++n) {
        const TRmsPrice p = n < f.ListPrices.size() ? f.ListPrices[n] : TRmsPrice();
        // A list without a price shows an empty field, which differs from a price of 0,00.
        m_priceEdits[n]->setText(p ? MoneyText(*p) : QString());
    }
    m_loading = was;
}

// Paints the background of the two price fields by their state. Role 0 stands for the normal field
// colour, which also takes the mark off again once a price is no longer fixed.
void TFQ7CLocalAdd::Colour()
{
    TQ7CColors colors;
    colors.Load();
    auto paint = [&colors](QLineEdit* e, int role) {
        QColor c = QApplication::palette().color(QPalette::Base);
        if (role) {
            const TColor t = colors.GetColor(role);
            // A system colour has no RGB value of its own to convert, so the palette's button
            // colour is used for it.
            c = IsSystemColor(t) ? QApplication::palette().color(QPalette::Button) : QColor::fromRgb(q7::rgbFromColorRef(t));
        }
        QPalette p = e->palette();
        p.setColor(QPalette::Base, c);
        e->setPalette(p);
    };
    paint(m_edNakPrice, m_cbNakPriceFix->isChecked() ? 4 : 0);
    // The labour rate takes precedence over the fixed state: with RateShown the field gets role 8
    // even when the box is ticked.
    paint(m_edRmsPrice, m_logic && m_logic->RateShown ? 8 : m_cbRmsPriceFix->isChecked() ? 5 : 0);
}

// Copies the widgets into the logic's form. A norm or price that does not parse leaves the form's
// former value without a message, which is why done checks the norm text before calling this.
void TFQ7CLocalAdd::ReadForm()
{
    // The mode changes only through SwitchMode.
    TQ7LocalAddLogic::TForm& f = m_logic->Form;
    f.Code = m_edCode->text();
    double norm = 0;
    if (ParseNorm(m_edNorma->text().trimmed(), norm))
        f.Norm = norm;
    f.Supl = m_cbSupl->currentIndex();
    f.Used = m_cbNakUsed->isChecked();
    f.Unit = m_edUnit->text();
    f.Name = m_edName->toPlainText();
    q7::Currency c;
    if (ParseMoney(m_edNakPrice->text(), c))
        f.NakPrice = c;
    if (ParseMoney(m_edRmsPrice->text(), c))
        f.RmsPrice = c;
    f.NakPriceFixed = m_cbNakPriceFix->isChecked();
    f.RmsPriceFixed = m_cbRmsPriceFix->isChecked();
    // List prices are taken just for the fields the user edited. An emptied field removes the
    // list's price, while an unreadable text keeps the former one.
    for (int i = 0; i < m_priceEdits.size() && i < f.ListPrices.size(); ++i) {
        if (!f.ListModified.value(i))
            continue;
        const QString text = m_priceEdits[i]->text().trimmed();
        if (text.isEmpty())
            f.ListPrices[i].reset();
        else if (ParseMoney(text, c))
            f.ListPrices[i] = c;
    }
}

// The form is read before the switch, because SwitchMode puts the current code aside for the mode
// being left and brings back the other mode's code.
void TFQ7CLocalAdd::ModeChosen(bool global)
{
    if (!m_logic)
        return;
    ReadForm();
    m_logic->SwitchMode(global);
    const QString code = m_logic->Form.Code;
    Fill();
    m_edCode->setText(code);
    // Set even when the chosen mode was already active and SwitchMode returned early, so that the
    // next check looks the code up again.
    m_logic->Form.CodeModified = true;
}

// Global mode asks the register's picker and local mode the price service, whose price goes along
// to the logic. Cancelling leaves the row's data as the user typed it.
void TFQ7CLocalAdd::PickCode()
{
    if (!m_logic || !g_picker)
        return;
    ReadForm();
    TQ7CRmsData picked;
    TRmsPrice price;
    const int kind = m_logic->Nak().Kind();
    const bool global = m_rbGlobal->isChecked();
    if (global ? !g_picker->SelectRms(kind, picked) : !g_picker->SelectSek(kind, picked, price))
        return;
    // A message does not undo the choice: the form already holds the picked code, unit and name,
    // and Fill shows them.
    const QString message = m_logic->Picked(picked, !global, price);
    if (!message.isEmpty())
        ErrorBox(message);
    Fill();
    m_edNorma->setFocus();
}

bool TFQ7CLocalAdd::Refuse(const TQ7LocalAddLogic::TRefusal& refusal)
{
    ErrorBox(refusal.Message);
    switch (refusal.Focus) {
    case TQ7LocalAddLogic::TField::Code:
        m_edCode->setFocus();
        break;
    case TQ7LocalAddLogic::TField::Unit:
        m_edUnit->setFocus();
        break;
    case TQ7LocalAddLogic::TField::Name:
        m_edName->setFocus();
        break;
    case TQ7LocalAddLogic::TField::Norm:
        m_edNorma->setFocus();
        break;
    case TQ7LocalAddLogic::TField::None:
        break;
    }
    return false;
}

// Checks a field when the focus moves on to another widget. The event is passed on in every case,
// so the field still does its own focus handling after a refusal.
bool TFQ7CLocalAdd::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && m_logic && !m_loading && isVisible()) {
        // During FocusOut this is already the widget that gains the focus, or null when the
        // application loses it. Going to Cancel or to another window, such as a message box,
        // starts no check.
        QWidget* to = QApplication::focusWidget();
        const bool away = to && to != m_btnCancel && window() == to->window();
        // The mode buttons are left out because choosing a mode replaces the code; looking up the
        // old one first could refuse a code the user is about to leave.
        if (watched == m_edCode && away && to != m_rbGlobal && to != m_rbLocal) {
            ReadForm();
            TQ7LocalAddLogic::TRefusal refusal;
            if (!m_logic->LookupCode(refusal)) {
                Refuse(refusal);
            } else {
                const QString code = m_edCode->text();
                Fill();
                m_edCode->setText(code);
            }
        } else if (watched == m_edUnit && away && !m_edUnit->isReadOnly()) {
            const QString unit = m_edUnit->text().trimmed();
            if (unit.isEmpty()) {
                // An empty unit is refused even if it was not edited.
                Refuse({QStringLiteral("Pole jednostki miary nie może być puste"), TQ7LocalAddLogic::TField::Unit});
            } else if (m_edUnit->isModified()) {
                // setText clears the modified state, so a unit put there by Fill is not checked.
                // UnitCode is called for its exception, whose message is shown; the code it
                // returns is not needed here.
                try {
                    UnitCode(unit);
                } catch (const q7::Exception& e) {
                    Refuse({e.message(), TQ7LocalAddLogic::TField::Unit});
                }
            }
        } else if (watched == m_edName && away && !m_edName->isReadOnly() && m_edName->toPlainText().trimmed().isEmpty()) {
            Refuse({QStringLiteral("Pole nazwy nakładu nie może być puste"), TQ7LocalAddLogic::TField::Name});
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFQ7CLocalAdd::done(int result)
{
    if (result == QDialog::Accepted) {
        // Without a row there is nothing to store, and the dialog stays open.
        if (!m_logic)
            return;
        // The norm as typed: a text that is no number, or a number no quantity holds, is
        // refused in its own words (an empty field keeps the row's norm).
        const QString norm = m_edNorma->text().trimmed();
        double typed = 0;
        if (!norm.isEmpty() && !ParseNorm(norm, typed)) {
            Refuse({QStringLiteral("'") + norm + QStringLiteral("' nie jest poprawną wartością liczbową"),
                    TQ7LocalAddLogic::TField::Norm});
            return;
        }
        if (!norm.isEmpty() && !IsQuantity(KeptNorm(typed))) {
            Refuse({QuantityBeyondText(QStringLiteral("Norma"), norm), TQ7LocalAddLogic::TField::Norm});
            return;
        }
        ReadForm();
        TQ7LocalAddLogic::TRefusal refusal;
        bool ok = false;
        // Whatever the model throws becomes a refusal without a field, so the message is shown and
        // the focus stays where it is.
        try {
            ok = m_logic->Ok(refusal);
        } catch (const q7::Exception& e) {
            refusal = {e.message(), TQ7LocalAddLogic::TField::None};
        }
        if (!ok) {
            Refuse(refusal);
            return;
        }
    }
    QDialog::done(result);
}
