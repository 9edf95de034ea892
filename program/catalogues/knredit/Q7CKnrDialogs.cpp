/*
 * Two modal Qt dialogs for editing catalogue entries. The first collects an input's kind, code,
 * norm and handling, and resolves the code to a register id, either through the PickInput callback
 * or through a stored procedure. The flag m_checked records that the id, unit and name shown match
 * the kind and code on screen; typing a code or switching the kind clears it, and the next
 * Validate looks the code up again. Acceptance goes through done, which also stores the norm that
 * Row later returns. The second dialog holds two free texts and checks neither.
 */
#include "Q7CKnrDialogs.h"

#include <OxBoxes.h>
#include <Q7CDataSql.h>
#include <q7/exception.h>
#include <q7/numtext.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Indexed by the position in m_cbHandling, so the order here must match the order of the items
// added in the constructor: index 2, "Nakłady pomocnicze", is stored as "Ps".
const char* const kHandlingCodes[] = {"P+", "P-", "Ps", "Pr"};

// Reads outputs that both RMS_GETBYSYMBOL and RMS_GETBYID must supply, since Validate and
// LoadFromRegister share it. Call it only after ExecProc.
QString RegisterName(const TFbStoredProc& p)
{
    return p.ParamByName(QStringLiteral("HAD_NAME")).AsString().trimmed() + QLatin1Char(' ') +
           p.ParamByName(QStringLiteral("RMS_DETAILS")).AsString().trimmed();
}

}

TFQ7CAddNak::TFQ7CAddNak(TFQ7CDataSql& sql, QWidget* parent) : QDialog(parent), m_sql(sql)
{
    setObjectName(QStringLiteral("FQ7CAddNak"));
    setWindowTitle(QStringLiteral("Dane nakładu"));

    auto* kinds = new QGroupBox(QStringLiteral(" Rodzaj nakładu "), this);
    auto* kl = new QHBoxLayout(kinds);
    m_rbR = new QRadioButton(QStringLiteral("&Robocizna"), kinds);
    m_rbM = new QRadioButton(QStringLiteral("&Materiał"), kinds);
    m_rbS = new QRadioButton(QStringLiteral("&Sprzęt"), kinds);
    m_rbR->setObjectName(QStringLiteral("rbR"));
    m_rbM->setObjectName(QStringLiteral("rbM"));
    m_rbS->setObjectName(QStringLiteral("rbS"));
    m_rbM->setChecked(true);
    for (QRadioButton* b : {m_rbR, m_rbM, m_rbS}) {
        kl->addWidget(b);
        // The register id found belongs to the kind it was found for.
        connect(b, &QRadioButton::toggled, this, [this](bool on) {
            if (on)
                m_checked = false;
        });
    }

    m_edCode = new QLineEdit(this);
    m_edCode->setObjectName(QStringLiteral("edCode"));
    m_btnCode = new QPushButton(QStringLiteral("..."), this);
    m_btnCode->setObjectName(QStringLiteral("btnCode"));
    // Keeps this button from becoming the default when it takes focus, so Enter still means OK.
    m_btnCode->setAutoDefault(false);
    m_btnCode->setFixedWidth(m_btnCode->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 16);
    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(m_edCode);
    codeRow->addWidget(m_btnCode);
    m_edName = new QLineEdit(this);
    m_edName->setObjectName(QStringLiteral("edName"));
    m_edName->setReadOnly(true);
    m_edUnit = new QLineEdit(this);
    m_edUnit->setObjectName(QStringLiteral("edUnit"));
    m_edUnit->setReadOnly(true);
    m_edNorm = new QLineEdit(this);
    m_edNorm->setObjectName(QStringLiteral("edNorm"));
    m_cbHandling = new QComboBox(this);
    m_cbHandling->setObjectName(QStringLiteral("cbHandling"));
    m_cbHandling->addItems({QStringLiteral("Nakład standardowy"),
                            QStringLiteral("Nakład niezaliczany do podstawy pomocniczych"),
                            QStringLiteral("Nakłady pomocnicze"),
                            QStringLiteral("Nakłady pomocnicze liczone od robocizny")});
    SetNorm(0);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Kod nakładu"), codeRow);
    form->addRow(QStringLiteral("Naz&wa nakładu"), m_edName);
    form->addRow(QStringLiteral("&Jednostka miary"), m_edUnit);
    form->addRow(QStringLiteral("&Norma"), m_edNorm);
    form->addRow(QStringLiteral("Obsługa nakładów &pomocniczych"), m_cbHandling);
    // addRow creates no buddy when the field is a layout, so the Alt+K mnemonic has to be tied to
    // the code edit by hand.
    if (auto* l = qobject_cast<QLabel*>(form->labelForField(codeRow)))
        l->setBuddy(m_edCode);

    auto* buttons = new QDialogButtonBox(this);
    m_btnOk = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    m_btnOk->setDefault(true);
    m_btnCancel = buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* main = new QVBoxLayout(this);
    main->addWidget(kinds);
    main->addLayout(form);
    main->addWidget(buttons);

    // textEdited fires for typing only, not for setText. Pick and LoadFromRegister can therefore
    // fill the edit without clearing the flag, while SetCode has to clear it itself.
    connect(m_edCode, &QLineEdit::textEdited, this, [this] { m_checked = false; });
    connect(m_btnCode, &QPushButton::clicked, this, [this] { Pick(); });
    m_edCode->installEventFilter(this);
}

int TFQ7CAddNak::Kind() const
{
    // Material is the fallback: it is returned whenever neither of the other two buttons is
    // checked.
    if (m_rbR->isChecked())
        return nkLabour;
    if (m_rbS->isChecked())
        return nkEquipment;
    return nkMaterial;
}

void TFQ7CAddNak::SetKind(int kind)
{
    (kind == nkLabour ? m_rbR : kind == nkEquipment ? m_rbS : m_rbM)->setChecked(true);
}

void TFQ7CAddNak::SetHandling(const QString& handling)
{
    // An unknown code matches nothing and leaves the current selection as it was.
    for (int i = 0; i < 4; ++i)
        if (handling == QLatin1String(kHandlingCodes[i]))
            m_cbHandling->setCurrentIndex(i);
}

void TFQ7CAddNak::SetNorm(double norm)
{
    // Changes only the displayed text. m_norm, which Row reads, is not updated until the dialog is
    // accepted.
    m_edNorm->setText(q7::formatFloat(QStringLiteral("0.#####"), KnrRound5(norm), q7::polishFormat()));
}

void TFQ7CAddNak::SetCode(const QString& code)
{
    m_edCode->setText(code);
    // A code set from outside carries no register id until Validate finds one.
    m_rmsId = 0;
    m_checked = false;
}

void TFQ7CAddNak::Pick()
{
    if (!PickInput)
        return;
    TQ7CRmsData data;
    // A false result leaves every field and the earlier lookup untouched.
    if (!PickInput(Kind(), data))
        return;
    // Joins the code and number with a dash, so code "123" with number 5 shows as "123-5".
    m_edCode->setText(data.Key.Code.trimmed() + QLatin1Char('-') + QString::number(data.Key.Number));
    m_edUnit->setText(UnitName(data.Unit));
    m_edName->setText(data.Name.trimmed());
    m_rmsId = data.RmsId;
    m_code = data.Key;
    m_checked = true;
    m_edNorm->setFocus();
}

bool TFQ7CAddNak::Validate()
{
    const QString text = m_edCode->text();
    if (text.trimmed().isEmpty()) {
        ErrorBox(QStringLiteral("Pole kodu nakładu nie może być puste"));
        return false;
    }
    // The lookup for this kind and code has already succeeded, so leaving the edit and then
    // pressing OK does not query twice.
    if (m_checked)
        return true;
    try {
        TRmsCode code;
        ParseEtoCode(Kind(), text, code);
        m_sql.RefreshMainTransaction();
        TFbStoredProc& p = m_sql.Proc(QStringLiteral("RMS_GETBYSYMBOL"));
        p.ClearParams();
        p.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(code.Kind));
        p.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(code.Code));
        p.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(code.Number));
        p.ExecProc();
        // A null RMS_ID is how the procedure's result is recognised as "not found"; the flag stays
        // false, so the next attempt queries again.
        if (p.ParamByName(QStringLiteral("RMS_ID")).IsNull()) {
            m_rmsId = 0;
            ErrorBox(QStringLiteral("Nakładu o takim kodzie nie znaleziono"));
            return false;
        }
        m_edUnit->setText(UnitName(p.ParamByName(QStringLiteral("RMS_UNIT")).AsInteger()));
        m_edName->setText(RegisterName(p));
        m_rmsId = p.ParamByName(QStringLiteral("RMS_ID")).AsInteger();
        m_code = code;
        // Set only after the unit, name, id and key have all been filled from the same result.
        m_checked = true;
        return true;
    } catch (const q7::Exception& e) {
        // Any q7::Exception from parsing or from the database ends up here as a message and a
        // failed check, so callers need only test the result.
        m_rmsId = 0;
        ErrorBox(e.message());
        return false;
    }
}

void TFQ7CAddNak::LoadFromRegister(int32_t rmsId)
{
    m_sql.RefreshMainTransaction();
    TFbStoredProc& p = m_sql.Proc(QStringLiteral("RMS_GETBYID"));
    p.ClearParams();
    p.SetParam(QStringLiteral("RMS_ID"), TFbParam::Integer(rmsId));
    p.ExecProc();
    // RMS_ID is the input here, so a null RMS_TYPE signals a missing record instead. The throw
    // comes before any field is changed, and unlike in Validate the caller must handle it.
    if (p.ParamByName(QStringLiteral("RMS_TYPE")).IsNull())
        throw q7::Exception(QStringLiteral("Nie znaleziono nakładu w rejestrze"));
    TRmsCode code;
    code.Kind = uint8_t(p.ParamByName(QStringLiteral("RMS_TYPE")).AsInteger());
    code.Code = p.ParamByName(QStringLiteral("RMS_ETO")).AsString().trimmed().left(EtoCodeLength);
    code.Number = p.ParamByName(QStringLiteral("RMS_PFX")).AsInteger();
    m_edCode->setText(code.Code + QLatin1Char('-') + QString::number(code.Number));
    m_edUnit->setText(UnitName(p.ParamByName(QStringLiteral("RMS_UNIT")).AsInteger()));
    m_edName->setText(RegisterName(p));
    m_rmsId = rmsId;
    m_code = code;
    // Must come before m_checked is set: switching the radio button fires toggled, whose handler
    // clears the flag.
    SetKind(code.Kind);
    m_checked = true;
}

// Meaningful after the dialog has been accepted, because the norm comes from m_norm and not from
// the edit's text.
TQ7CKnrInput TFQ7CAddNak::Row() const
{
    TQ7CKnrInput row;
    row.Kind = KnrKindLetter(Kind());
    row.Code = m_edCode->text();
    row.Norm = KnrNormText(m_norm);
    // With no item selected currentIndex is -1, which is clamped to 0 and gives "P+".
    row.Handling = QLatin1String(kHandlingCodes[qBound(0, m_cbHandling->currentIndex(), 3)]);
    row.Unit = m_edUnit->text();
    row.Name = m_edName->text();
    row.RmsId = m_rmsId;
    return row;
}

// Both OK and Cancel arrive here. Returning without calling QDialog::done keeps the dialog open
// with the focus on the faulty field; Cancel skips the checks.
void TFQ7CAddNak::done(int result)
{
    if (result == QDialog::Accepted) {
        if (!Validate()) {
            m_edCode->setFocus();
            return;
        }
        double norm = 0;
        if (!KnrParseNumber(m_edNorm->text(), norm)) {
            ErrorBox(QStringLiteral("'%1' is not a valid floating point value").arg(m_edNorm->text()));
            m_edNorm->setFocus();
            return;
        }
        // Stored only once both the code and the number have passed.
        m_norm = KnrRound5(norm);
    }
    QDialog::done(result);
}

bool TFQ7CAddNak::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edCode && event->type() == QEvent::FocusOut && isVisible()) {
        // Qt has already moved the focus when FocusOut is delivered, so this is the widget
        // receiving it, or null when the application loses focus.
        QWidget* to = QApplication::focusWidget();
        // OK checks the code itself (one box, not two).
        const bool away = to && to != m_btnCancel && to != m_btnOk && to != m_rbR && to != m_rbM && to != m_rbS &&
                          to != m_btnCode && to->window() == window();
        if (away && !Validate())
            m_edCode->setFocus();
    }
    // The event is passed on in every case, so the edit still does its own focus handling.
    return QDialog::eventFilter(watched, event);
}

// ---- "Dane wariantu, grupy, wyboru" ----------------------------------------------------------

TFQ7CAddVar::TFQ7CAddVar(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CAddVar"));
    setWindowTitle(QStringLiteral("Dane wariantu, grupy, wyboru"));
    m_edName = new QLineEdit(this);
    m_edName->setObjectName(QStringLiteral("edName"));
    m_edAddition = new QLineEdit(this);
    m_edAddition->setObjectName(QStringLiteral("edAddition"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Pytanie/opis wariantu"), m_edName);
    form->addRow(QStringLiteral("&Tekst dopisywany do nagłówka"), m_edAddition);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(buttons);
    // Only the width is fixed; the height comes from the size hint, so this has to follow the
    // building of the layout.
    resize(420, sizeHint().height());
}

void TFQ7CAddVar::SetValues(const QString& name, const QString& addition)
{
    m_edName->setText(name);
    m_edAddition->setText(addition);
}

QString TFQ7CAddVar::Name() const
{
    // Surrounding blanks are dropped on reading, so input of spaces only comes back as an empty
    // string.
    return m_edName->text().trimmed();
}

QString TFQ7CAddVar::Addition() const
{
    return m_edAddition->text().trimmed();
}
