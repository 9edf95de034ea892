/*
 * Shows which Sekocenbud record an input is linked to and makes or removes that link, a row of the
 * table POW. The dialog keeps no copy of the input: it asks the host for the current input and
 * link each time it needs them. Moving is left to the host too, whose InputChanged callback brings
 * the dialog back to ShowInput. Link and Unlink write and commit, then let the host refresh before
 * the fields are filled again.
 */
#include "Q7CRmsLink.h"

#include "Q7CSek.h"

#include <OxBoxes.h>
#include <q7/longwords.h>

#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

// Gives the link with the lowest POW_ID: with the rows 7 and 9 for one input, the record describes
// 7. The join drops a POW row whose SEK record does not exist, and with nothing found the record
// is returned as constructed; callers test PowId for zero. Without tr the main transaction is
// used. It is started when needed and left running.
TQ7CRmsLinkRecord ReadRmsLink(TFQ7CDataSql& sql, int32_t rmsId, TFbTransaction* tr)
{
    TQ7CRmsLinkRecord link;
    TFbTransaction& t = tr ? *tr : sql.Q7CTransaction;
    if (!t.InTransaction())
        t.StartTransaction();
    TFbQuery q(sql.Q7CDatabase, t);
    q.SetSQL(QStringLiteral("select POW_ID, POW_SEKID, SEK_ETO, SEK_UNIT, SEK_NAME, SEK_PRICE from SEK, POW "
                            "where POW_RMSID = ? and POW_SEKID = SEK_ID order by POW_ID"));
    q.SetParam(0, TFbParam::Integer(rmsId));
    q.Open();
    if (!q.Eof()) {
        link.PowId = q.Field(0).AsInteger();
        link.SekId = q.Field(1).AsInteger();
        link.SekEto = q.Field(2).AsString().trimmed();
        link.SekUnit = q.Field(3).AsInteger();
        link.SekName = q.Field(4).AsString().trimmed();
        link.SekPrice = q.Field(5).AsCurrency();
    }
    q.Close();
    return link;
}

TFQ7CRmsLink::TFQ7CRmsLink(TFQ7CDataSql& sql, TQ7CRmsLinkHost* host, QWidget* parent)
    : QDialog(parent), m_sql(sql), m_host(host)
{
    setObjectName(QStringLiteral("FQ7CRmsLink"));
    setWindowTitle(QStringLiteral("Powiązania kodu"));
    auto ro = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        return e;
    };
    auto* nav = new QToolBar(this);
    nav->setObjectName(QStringLiteral("RmsNavigator"));
    // The steps are codes for the host: -1 and 1 move by one input, while -2 and 2 stand for the
    // first and the last, not for two rows.
    const std::pair<const char*, int> moves[] = {{"|<", -2}, {"<", -1}, {">", 1}, {">|", 2}};
    for (const auto& [text, step] : moves) {
        // Before C++20 a lambda cannot capture a structured binding, hence the plain copy.
        const int s = step;
        connect(nav->addAction(QLatin1String(text)), &QAction::triggered, this, [this, s] {
            if (m_host)
                Guarded([&] { m_host->MoveInput(s); });
        });
    }
    edRmsEto = ro("edRmsEto");
    edRmsPfx = ro("edRmsPfx");
    edRmsUnit = ro("edRmsUnit");
    mmRmsName = new QPlainTextEdit(this);
    mmRmsName->setObjectName(QStringLiteral("mmRmsName"));
    q7::wrapLongWords(*mmRmsName);
    mmRmsName->setReadOnly(true);
    mmRmsName->setMaximumHeight(48);
    edSekEto = ro("edSekEto");
    edSekUnit = ro("edSekUnit");
    edSekName = ro("edSekName");
    LinkBtn = new QPushButton(QStringLiteral("&Połącz"), this);
    LinkBtn->setObjectName(QStringLiteral("LinkBtn"));
    UnLinkBtn = new QPushButton(QStringLiteral("&Rozłącz"), this);
    UnLinkBtn->setObjectName(QStringLiteral("UnLinkBtn"));
    Sek = new TQ7CSekView(sql, false, QStringLiteral("Kod ETO"), this);

    auto* grid = new QGridLayout;
    grid->addWidget(nav, 0, 0, 1, 6);
    grid->addWidget(new QLabel(QStringLiteral("Kod ETO"), this), 1, 0);
    grid->addWidget(edRmsEto, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Nr"), this), 1, 2);
    grid->addWidget(edRmsPfx, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("J.m."), this), 1, 4);
    grid->addWidget(edRmsUnit, 1, 5);
    grid->addWidget(mmRmsName, 2, 0, 1, 6);
    grid->addWidget(new QLabel(QStringLiteral("Sekocenbud"), this), 3, 0);
    grid->addWidget(edSekEto, 3, 1);
    grid->addWidget(edSekUnit, 3, 3);
    grid->addWidget(edSekName, 4, 0, 1, 6);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LinkBtn);
    buttons->addWidget(UnLinkBtn);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    layout->addWidget(Sek, 1);

    connect(LinkBtn, &QPushButton::clicked, this, [this] { Guarded([this] { Link(); }); });
    connect(UnLinkBtn, &QPushButton::clicked, this, [this] { Guarded([this] { Unlink(); }); });
    // The close button belongs to the embedded view but has to end this dialog.
    connect(Sek->bnClose, &QPushButton::clicked, this, &QDialog::accept);
    // The callback holds a pointer to this dialog, and the destructor takes it back. The navigator
    // above relies on it, as it does not refill the fields itself.
    if (m_host)
        m_host->InputChanged = [this] { ShowInput(); };
    // The list is loaded before the first ShowInput, which looks up the linked record in it. Under
    // Guarded a failed load still lets the dialog come up.
    Guarded([this] { Sek->SetSekKind(nkMaterial, 0); });
    ShowInput();
    resize(720, 560);
}

// The host is not owned and has to live until here. Without the reset it could call into a
// destroyed dialog at its next change of input.
TFQ7CRmsLink::~TFQ7CRmsLink()
{
    if (m_host)
        m_host->InputChanged = nullptr;
}

void TFQ7CRmsLink::ReloadLinkSek(int32_t sekId) { Sek->ReloadSek(sekId); }

// Without a host or a current input all fields are emptied and an empty link is shown, so nothing
// of the previous input remains. The buttons are set last, from the same state of the host.
void TFQ7CRmsLink::ShowInput()
{
    TQ7CRmsLinkInput input;
    const bool has = m_host && m_host->CurrentInput(input);
    edRmsEto->setText(has ? input.Eto : QString());
    edRmsPfx->setText(has ? QString::number(input.Postfix) : QString());
    edRmsUnit->setText(has ? UnitName(input.Unit) : QString());
    mmRmsName->setPlainText(has ? input.Name : QString());
    const TQ7CRmsLinkRecord link = has ? m_host->CurrentLink() : TQ7CRmsLinkRecord();
    edSekEto->setText(link.SekEto);
    edSekUnit->setText(link.PowId ? UnitName(link.SekUnit) : QString());
    edSekName->setText(link.SekName);
    UpdateLinkButtons();
}

// With a current input exactly one of the two buttons is enabled, so a linked input must be
// unlinked before it can get another record. Without one both are off. For a linked input the list
// also moves to its record.
void TFQ7CRmsLink::UpdateLinkButtons()
{
    UnLinkBtn->setEnabled(false);
    TQ7CRmsLinkInput input;
    if (!m_host || !m_host->CurrentInput(input)) {
        LinkBtn->setEnabled(false);
        return;
    }
    const TQ7CRmsLinkRecord link = m_host->CurrentLink();
    const bool linked = link.PowId != 0;
    LinkBtn->setEnabled(!linked);
    UnLinkBtn->setEnabled(linked);
    if (linked)
        SetCurrentRow(Sek->SekDbGrid, Sek->SekDataSet->LocateKey(link.SekId));
}

void TFQ7CRmsLink::Link()
{
    TQ7CRmsLinkInput input;
    // The record to link is the row current in the list, so Link does nothing when there is none.
    const int row = CurrentRow(Sek->SekDbGrid);
    if (!m_host || !m_host->CurrentInput(input) || row < 0)
        return;
    if (input.Unit != RowInt(Sek->SekDataSet, row, QStringLiteral("SEK_UNIT"))
        && ShowMessageBox(QStringLiteral("Różne jednostki nakładów. Czy mimo to połączyć nakłady?"), ox::Confirmation,
                          ox::YesNo, q7::BtnYes, 0, false)
               != q7::BtnYes)
        return;
    TFbTransaction& tr = m_sql.Q7CTransaction;
    if (!tr.InTransaction())
        tr.StartTransaction();
    // The transaction is shared with the rest of the program. Rolling back keeps a failed change
    // from going out with someone else's commit, and the rethrow brings the error to the Guarded
    // call of the button.
    try {
        TFbStoredProc& p = m_sql.Proc(QStringLiteral("POW_UPDATE"));
        p.ClearParams();
        p.SetParam(QStringLiteral("POW_RMSID"), TFbParam::Integer(input.RmsId));
        p.SetParam(QStringLiteral("POW_SEKID"), TFbParam::Integer(RowInt(Sek->SekDataSet, row, QStringLiteral("SEK_ID"))));
        p.ExecProc();
        tr.CommitRetaining();
    } catch (...) {
        tr.RollbackRetaining();
        throw;
    }
    // The host comes first: ShowInput takes the link from it, and without the refresh it could
    // still get the state from before the change.
    m_host->RefreshInputs();
    ShowInput();
}

void TFQ7CRmsLink::Unlink()
{
    TQ7CRmsLinkInput input;
    if (!m_host || !m_host->CurrentInput(input))
        return;
    // The row is deleted by its own id, not by the input's, so just the link on display goes and
    // any other POW row of the input stays.
    const TQ7CRmsLinkRecord link = m_host->CurrentLink();
    if (!link.PowId)
        return;
    TFbTransaction& tr = m_sql.Q7CTransaction;
    if (!tr.InTransaction())
        tr.StartTransaction();
    try {
        TFbQuery q(m_sql.Q7CDatabase, tr);
        q.SetSQL(QStringLiteral("delete from POW where POW_ID = ?"));
        q.SetParam(0, TFbParam::Integer(link.PowId));
        q.ExecSQL();
        tr.CommitRetaining();
    } catch (...) {
        tr.RollbackRetaining();
        throw;
    }
    m_host->RefreshInputs();
    ShowInput();
}
