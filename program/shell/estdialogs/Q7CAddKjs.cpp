#include "Q7CAddKjs.h"
#include "Q7CEstDlgUtil.h"

#include <Q7CData.h>
#include <Q7CLimits.h>
#include <Q7CNaks.h>
#include <RmsCache.h>
#include <RmsNode.h>
#include <RmsSubCache.h>
#include <q7/exception.h>
#include <q7/longwords.h>
#include <q7/numtext.h>

#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutexLocker>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>
#include <optional>

namespace {
TQ7SelectRms& Picker()
{
    static TQ7SelectRms picker;
    return picker;
}

double Number(const QLineEdit* edit)
{
    double v = 0;
    return estdlg::ReadNumber(edit, v) ? v : 0.0;
}

// A field's text that is there and no number.
bool NotANumber(const QLineEdit* edit)
{
    double v = 0;
    return !edit->text().trimmed().isEmpty() && !estdlg::ReadNumber(edit, v);
}

// A price as typed: an amount in the 4 decimals the estimate file keeps, as every other price
// (in full: from 10^12 zł on a double holds no fourth decimal); empty is 0. False for a number
// no amount holds, or none at all (0 then).
bool ReadPrice(const QLineEdit* edit, q7::Currency& price)
{
    price = q7::Currency();
    QString text = edit->text().trimmed();
    if (text.isEmpty())
        return true;
    text.replace(u',', u'.');
    if (q7::tryStrToCurr(text, price))
        return true;
    // Written with an exponent, say.
    double v = 0;
    if (!estdlg::ReadNumber(edit, v) || !IsAmount(v))
        return false;
    price = q7::Currency::fromDouble(v);
    return true;
}

q7::Currency Price(const QLineEdit* edit)
{
    q7::Currency price;
    ReadPrice(edit, price);
    return price;
}

QString PriceText(q7::Currency price)
{
    return q7::formatCurr(QStringLiteral("#0.00##"), price, q7::polishFormat());
}

// A distance in every digit the file keeps (its 15), with the decimal comma: "12,5", and "13"
// for whole kilometres.
QString DistanceText(double km)
{
    return q7::floatToStr(KeptReal(km), q7::polishFormat());
}

// An ETO code filled on the left with zeros to the kind's width, as a typed code is read.
QString Filled(const QString& code, int kind)
{
    QString filled = code;
    while (filled.size() < EtoCodeWidth(kind) && filled.size() < EtoCodeLength)
        filled.prepend(u'0');
    return filled;
}

// The cached input a typed code denotes: the code as typed, else the one the same once both
// are filled with zeros to the kind's width ("399-1" and "00399-1" are one code). Under Lock.
std::optional<TRmsCode> CachedCode(TQ7Data& data, const TRmsCode& typed)
{
    if (data.RmsCache->HasCode(typed))
        return typed;
    const TRmsSubCache* sub = data.RmsCache->SubOf(typed.Kind);
    if (!sub)
        return std::nullopt;
    const QString filled = Filled(typed.Code, typed.Kind);
    for (qsizetype i = 0; i < sub->ByCode.Count(); ++i) {
        const TRmsCode& key = sub->ByCode.Get(i)->RmsKey;
        if (key.Number == typed.Number && Filled(key.Code, typed.Kind) == filled)
            return key;
    }
    return std::nullopt;
}
}

TQ7SelectRms SetSelectRms(TQ7SelectRms picker)
{
    TQ7SelectRms previous = std::move(Picker());
    Picker() = std::move(picker);
    return previous;
}

TFQ7CAddKjs::TFQ7CAddKjs(QWidget* parent, TQ7Data* data)
    : QDialog(parent), m_data(data)
{
    setObjectName(QStringLiteral("FQ7CAddKjs"));
    setWindowTitle(QStringLiteral("Pozycja kosztów jednorazowych sprzętu"));
    edCode = new QLineEdit(this);
    edCode->setObjectName(QStringLiteral("edCode"));
    bnCode = new QPushButton(QStringLiteral("..."), this);
    auto* codeRow = new QHBoxLayout;
    codeRow->addWidget(edCode, 1);
    codeRow->addWidget(bnCode);
    edQnt = new QLineEdit(QStringLiteral("1"), this);
    edDist = new QLineEdit(QStringLiteral("0"), this);
    edRate5 = new QLineEdit(QStringLiteral("0,00"), this);
    edRate1 = new QLineEdit(QStringLiteral("0,00"), this);
    edValue = new QLineEdit(this);
    edQnt->setObjectName(QStringLiteral("edQnt"));
    edDist->setObjectName(QStringLiteral("edDist"));
    edRate5->setObjectName(QStringLiteral("edRate5"));
    edRate1->setObjectName(QStringLiteral("edRate1"));
    edValue->setObjectName(QStringLiteral("edValue"));
    edValue->setReadOnly(true);
    edValue->setEnabled(false);
    edName = new QPlainTextEdit(this);
    edName->setReadOnly(true);
    q7::wrapLongWords(*edName);
    edName->setMaximumHeight(60);
    auto* form = new QFormLayout;
    // The label of a row of several controls gets its buddy here: the form gives it none.
    auto* lbCode = new QLabel(QStringLiteral("&Kod sprzętu"), this);
    lbCode->setBuddy(edCode);
    form->addRow(lbCode, codeRow);
    form->addRow(QStringLiteral("&Ilość [szt.]"), edQnt);
    form->addRow(QStringLiteral("&Dystans [km]"), edDist);
    form->addRow(QStringLiteral("Stawka za pierwsze &5 km [zł]"), edRate5);
    form->addRow(QStringLiteral("Stawka za każdy następny &1 km [zł]"), edRate1);
    form->addRow(QStringLiteral("Wartość"), edValue);
    form->addRow(QStringLiteral("Nazwa sprzętu"), edName);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(bnCode, &QPushButton::clicked, this, &TFQ7CAddKjs::PickCode);
    for (QLineEdit* e : {edQnt, edDist, edRate5, edRate1}) {
        connect(e, &QLineEdit::textEdited, this, [this] { m_changed = true; });
        e->installEventFilter(this);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    UpdateValue();
}

bool TFQ7CAddKjs::eventFilter(QObject* watched, QEvent* event)
{
    // The value follows when the focus leaves a changed number.
    if (event->type() == QEvent::FocusOut && m_changed) {
        m_changed = false;
        UpdateValue();
    }
    return QDialog::eventFilter(watched, event);
}

void TFQ7CAddKjs::SetRow(const TQ7KjsRow& row, const QString& name)
{
    m_code = row.Code;
    edCode->setText(NakCodeToStr(row.Code));
    edQnt->setText(QString::number(row.Quantity));
    // The distance in every decimal the file keeps: a row of 12,5 km stays so.
    edDist->setText(DistanceText(row.Distance));
    // Every decimal the row keeps: OK takes the fields as they stand.
    edRate5->setText(PriceText(row.Cena5));
    edRate1->setText(PriceText(row.Cena1));
    edName->setPlainText(name);
    UpdateValue();
}

TQ7KjsRow TFQ7CAddKjs::Row() const
{
    TQ7KjsRow row;
    row.Code = m_code;
    row.Quantity = uint16_t(std::clamp(std::lround(Number(edQnt)), 0L, 0xFFFFL));
    row.Distance = KeptReal(Number(edDist));
    row.Cena5 = Price(edRate5);
    row.Cena1 = Price(edRate1);
    return row;
}

void TFQ7CAddKjs::UpdateValue()
{
    // Called as a field is left: a price or a cost no amount holds is shown as such, never
    // thrown through the window's events.
    for (const QLineEdit* rate : {edRate5, edRate1}) {
        q7::Currency price;
        if (!ReadPrice(rate, price) && !NotANumber(rate))
            return edValue->setText(ValueBeyondText());
    }
    try {
        edValue->setText(q7::formatCurr(QStringLiteral("#0.00"), KjsRowAmount(Row()), q7::polishFormat()));
    } catch (const q7::EMathError&) {
        edValue->setText(ValueBeyondText());
    }
}

void TFQ7CAddKjs::PickCode()
{
    if (!Picker())
        return;
    TRmsCode code;
    QString name;
    if (Picker()(this, NakKindS, code, name)) {
        edCode->setText(NakCodeToStr(code));
        edName->setPlainText(name.trimmed());
    }
}

void TFQ7CAddKjs::done(int result)
{
    if (result != QDialog::Accepted) {
        QDialog::done(result);
        return;
    }
    TRmsCode code;
    try {
        ParseNakCodeOfKind(NakKindS, edCode->text().trimmed(), code);
        if (code.Code.trimmed().isEmpty())
            throw q7::Exception(QStringLiteral("Brak lub niepoprawny kod nakładu"));
    } catch (const q7::Exception& e) {
        return estdlg::Refuse(edCode, e.message());
    }
    std::optional<TRmsCode> cached;
    {
        QMutexLocker locker(&m_data->Lock);
        cached = CachedCode(*m_data, code);
    }
    if (!cached)
        return estdlg::Refuse(edCode, QStringLiteral("Sprzęt o kodzie <") + edCode->text().trimmed()
                                          + QStringLiteral("> nie występuje w tym kosztorysie"));
    // The row keeps the code of the estimate's input, however it was typed.
    code = *cached;
    code.Kind = NakKindS;
    // The row keeps the quantity as a 16-bit count: what does not fit is refused, not cut.
    double quantity = 0;
    if (!estdlg::ReadNumber(edQnt, quantity) || !(std::round(quantity) >= 0 && std::round(quantity) <= 65535))
        return estdlg::Refuse(edQnt, QStringLiteral("Ilość sprzętu musi być liczbą od 0 do 65535"));
    // The prices are amounts and the distance a number the estimate file gives back, by the
    // rules and in the words of every other field: what the save could not write so that it
    // opens again is refused here, and so is text that is no number.
    for (QLineEdit* rate : {edRate5, edRate1}) {
        q7::Currency price;
        if (NotANumber(rate))
            return estdlg::Refuse(rate, NotANumberText(rate->text().trimmed()));
        if (!ReadPrice(rate, price))
            return estdlg::Refuse(rate, AmountBeyondText(QStringLiteral("Stawka"), rate->text().trimmed()));
    }
    if (NotANumber(edDist))
        return estdlg::Refuse(edDist, NotANumberText(edDist->text().trimmed()));
    if (!IsFileReal(Number(edDist)))
        return estdlg::Refuse(edDist, NumberBeyondText(QStringLiteral("Dystans"), edDist->text().trimmed()));
    // The row's cost is an amount too: the printouts take it.
    try {
        KjsRowCost(Row());
    } catch (const q7::EMathError&) {
        return estdlg::Refuse(edDist, ValueBeyondText());
    }
    m_code = code;
    UpdateValue();
    QDialog::done(result);
}
