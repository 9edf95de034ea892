/*
 * Takes the full names of inputs apart into a group header and details. CheckRmsNameSplits first
 * reads every candidate and the kinds' group names, then goes through the candidates one by one:
 * ProposeNameSplit fills a dialog, the user corrects it and StoreNameSplit writes the result. Each
 * input is committed on its own, so ending the check early keeps what was stored before. The map
 * of group names lives through the whole check and grows with the groups made on the way.
 */
#include "Q7CRmsDivide.h"

#include "Q7CRmsChild.h"

#include <OxBoxes.h>
#include <Q7CDataSql.h>
#include <Q7CDbTexts.h>
#include <Q7CRmsSql.h>
#include <q7/modal.h>

#include <QFormLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TFQ7CRmsDivide::TFQ7CRmsDivide(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CRmsDivide"));
    setWindowTitle(QStringLiteral("FQ7CRmsDivide"));
    stRmsName = new QLabel(this);
    stRmsName->setObjectName(QStringLiteral("stRmsName"));
    stRmsName->setFrameShape(QFrame::StyledPanel);
    stRmsName->setWordWrap(true);
    stRmsName->setMinimumWidth(420);
    auto grey = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setReadOnly(true);
        e->setBackgroundRole(QPalette::Button);
        return e;
    };
    edEto = grey("edEto");
    edOld = grey("edOld");
    edRmsHeader = new QLineEdit(this);
    edRmsHeader->setObjectName(QStringLiteral("edRmsHeader"));
    edRmsHeader->setMaxLength(80);
    edRmsDetails = new QLineEdit(this);
    edRmsDetails->setObjectName(QStringLiteral("edRmsDetails"));
    edRmsDetails->setMaxLength(80);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("ETO"), edEto);
    form->addRow(QStringLiteral("Stare szczegóły"), edOld);
    form->addRow(QStringLiteral("&Nagłówek"), edRmsHeader);
    form->addRow(QStringLiteral("&Szczegóły"), edRmsDetails);
    auto* main = new QVBoxLayout(this);
    main->addWidget(new QLabel(QStringLiteral("Nazwa dotychczasowa"), this));
    main->addWidget(stRmsName);
    main->addLayout(form);
    main->addLayout(q7::okCancelRow(*this));
}

// Both accept and reject end in done, so the question is tied to Accepted and Anuluj passes
// without it. An answer other than Yes returns before QDialog::done, which leaves the dialog open
// with the typed texts. Both sides are trimmed and raised to capitals: for the name "Cement
// portlandzki" the header "cement" passes and "Beton" asks. An empty header counts as the
// beginning of a non-empty name and passes too.
void TFQ7CRmsDivide::done(int result)
{
    if (result == QDialog::Accepted
        && !stRmsName->text().trimmed().toUpper().startsWith(edRmsHeader->text().trimmed().toUpper())
        && ShowMessageBox(QStringLiteral("Początek tekstu nie zgadza się z nagłówkiem - kontynuować?"), ox::Confirmation,
                          ox::YesNo, q7::BtnYes, 0, false)
               != q7::BtnYes)
        return;
    QDialog::done(result);
}

// ---- The check of name splits ----

TQ7CNameSplit ProposeNameSplit(const QString& fullName, const QStringList& groupNames)
{
    // The header is cut out of the name itself and not copied from the group list, so it keeps the
    // input's letter case. Example: "Cement portlandzki 35" with the groups "Cement" and "Cement
    // portlandzki" gives "Cement portlandzki" and "35". With the group "Cem" alone the next
    // character is "e", no blank, so the first word "Cement" is taken.
    const QString name = fullName.trimmed();
    QString header;
    for (const QString& g : groupNames) {
        const QString group = g.trimmed();
        // The length of the header found so far is the mark to beat, so the longest match wins in
        // whatever order the groups come. A match also proves that the name is at least as long as
        // the group, and equal lengths are tested first below, which keeps the look at the
        // following character within the name.
        if (group.isEmpty() || group.size() <= header.size() || !name.startsWith(group, Qt::CaseInsensitive))
            continue;
        // A whole word: the name ends there or goes on after a blank.
        if (name.size() == group.size() || name.at(group.size()).isSpace())
            header = name.left(group.size());
    }
    // No group fits. A name of one word becomes the header whole and leaves the details empty; an
    // empty name gives two empty texts.
    if (header.isEmpty()) {
        const qsizetype blank = name.indexOf(u' ');
        header = blank < 0 ? name : name.left(blank);
    }
    return {header, name.mid(header.size()).trimmed()};
}

namespace {

// A copy of the row, so that no query has to stay open while the user types. Unit, flags and state
// are carried along only to be handed back unchanged to RMS_UPDATE_BYID; Code serves the display.
struct Candidate {
    int Id = 0, Kind = 0, Unit = 0, Flags = 0, GroupId = 0;
    QString Code, Details, State;
};

// The input in the header's group (made when missing) with the details; nothing of it when it
// fails, EFbTextsChanged for a text the database would keep otherwise.
void StoreNameSplit(TFQ7CDataSql& sql, const Candidate& c, const QString& header, const QString& details,
                    QHash<int, QStringList>& groups)
{
    sql.Keeper.Run([&] {
        sql.RefreshMainTransaction();
        // The watch has to exist before the first text is handed over, and RefuseChangedTexts asks
        // it after the last call but ahead of the commit. Asked any later, a refusal could no
        // longer be rolled back.
        TFbTextWatch watch(TFbTextWatch::StoresAndLookUps);
        try {
            // With an empty header the search below is skipped: the input stays in the group it
            // had and only its details change.
            int group = c.GroupId;
            bool made = false;
            if (!header.isEmpty()) {
                // The header's group of the input's kind, letter case ignored; made when missing.
                TFbQuery q(sql.Q7CDatabase, sql.Q7CTransaction);
                q.SetSQL(QStringLiteral("select HAD_ID from HAD where (HAD_TYPE = ?) and (UPPER(HAD_NAME) = ?)"));
                q.SetParam(0, TFbParam::Integer(c.Kind));
                // Capitals on both sides: "cement" finds an existing "CEMENT" instead of making a
                // second group that differs in letter case only.
                q.SetParam(1, TFbParam::String(header.toUpper()));
                q.Open();
                // Zero stands for "not found", so this relies on no group having the id 0.
                group = q.Eof() ? 0 : q.Field(0).AsInteger();
                q.Close();
                if (group == 0) {
                    TFbStoredProc& h = sql.Proc(QStringLiteral("HAD_INSERT"));
                    h.ClearParams();
                    h.SetParam(QStringLiteral("HAD_NAME"), TFbParam::String(header));
                    h.SetParam(QStringLiteral("HAD_TYPE"), TFbParam::Integer(c.Kind));
                    h.ExecProc();
                    // The procedure returns the new group's id in HAD_ID; the update below files
                    // the input under it.
                    group = h.ParamByName(QStringLiteral("HAD_ID")).AsInteger();
                    made = true;
                }
            }
            TFbStoredProc& u = sql.Proc(QStringLiteral("RMS_UPDATE_BYID"));
            u.ClearParams();
            u.SetParam(QStringLiteral("RMS_ID"), TFbParam::Integer(c.Id));
            u.SetParam(QStringLiteral("RMS_UNIT"), TFbParam::Integer(c.Unit));
            u.SetParam(QStringLiteral("RMS_DETAILS"), TFbParam::String(details));
            u.SetParam(QStringLiteral("RMS_FLAGS"), TFbParam::Integer(c.Flags));
            u.SetParam(QStringLiteral("RMS_STATE"), TFbParam::String(c.State));
            u.SetParam(QStringLiteral("RMS_HADID"), TFbParam::Integer(group));
            u.ExecProc();
            RefuseChangedTexts(watch);
            sql.Q7CTransaction.CommitRetaining();
            // The new name joins the list only after the commit. Added earlier, a group that was
            // rolled back would still be proposed to the following inputs.
            if (made)
                groups[c.Kind] << header;
        } catch (const q7::Exception&) {
            // The input is changed whole or not at all.
            try {
                // An error of the rollback itself is swallowed, so that the caller gets the one
                // that caused it.
                if (sql.Q7CTransaction.InTransaction())
                    sql.Q7CTransaction.RollbackRetaining();
            } catch (const q7::Exception&) {
            }
            // The caller shows the dialog again for EFbTextsChanged only; other exceptions leave
            // the check altogether.
            throw;
        }
    });
}

}

int CheckRmsNameSplits(TFQ7CDataSql& sql, QWidget* parent)
{
    std::vector<Candidate> candidates;
    QHash<int, QStringList> groups;   // the kinds' group names, those kept whole left out
    sql.Keeper.Run([&] {
        sql.RefreshMainTransaction();
        TFbQuery q(sql.Q7CDatabase, sql.Q7CTransaction);
        // The left join also keeps inputs whose RMS_HADID matches no group: for them HAD_ID is
        // null. The order by kind and code is the order in which the dialogs appear.
        q.SetSQL(QStringLiteral("select RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_DETAILS, RMS_FLAGS, RMS_STATE, "
                                "RMS_HADID from RMS left join HAD on RMS_HADID = HAD_ID "
                                "where (HAD_ID is null) or (HAD_NAME starting with '*') order by RMS_TYPE, RMS_ETO, RMS_PFX"));
        for (q.Open(); !q.Eof(); q.Next()) {
            Candidate c;
            c.Id = q.Field(0).AsInteger();
            c.Kind = q.Field(1).AsInteger();
            c.Code = RmsCodeText(c.Kind, q.Field(2).AsString(), q.Field(3).AsInteger()).trimmed();
            c.Unit = q.Field(4).AsInteger();
            c.Details = q.Field(5).AsString().trimmed();
            c.Flags = q.Field(6).AsInteger();
            c.State = q.Field(7).AsString();
            c.GroupId = q.Field(8).AsInteger();
            candidates.push_back(c);
        }
        q.Close();
        // A group beginning with "*" must not be proposed: an input filed there would be a
        // candidate again at the next check.
        q.SetSQL(QStringLiteral("select HAD_TYPE, HAD_NAME from HAD where not (HAD_NAME starting with '*')"));
        for (q.Open(); !q.Eof(); q.Next())
            groups[q.Field(0).AsInteger()] << q.Field(1).AsString().trimmed();
        q.Close();
    });
    if (candidates.empty()) {
        InfoBox(QStringLiteral("Wszystkie nakłady rejestru mają nazwę podzieloną na grupę i szczegóły."));
        return 0;
    }
    int changed = 0;
    for (const Candidate& c : candidates) {
        // The names are looked up anew for each input, so a group made a moment ago already takes
        // part. A kind without groups gives an empty list, and the first word is proposed.
        const TQ7CNameSplit split = ProposeNameSplit(c.Details, groups.value(c.Kind));
        // One dialog per input, made outside the loop below: the typed texts survive a refused
        // attempt.
        TFQ7CRmsDivide dialog(parent);
        // TFQ7CRmsDivide::done compares the header with this label, so it needs the full name
        // before the dialog runs.
        dialog.stRmsName->setText(c.Details);
        dialog.edEto->setText(c.Code);
        dialog.edOld->setText(c.Details);
        dialog.edRmsHeader->setText(split.Header);
        dialog.edRmsDetails->setText(split.Details);
        // Shown again with what was typed while the database would keep a text of it otherwise.
        bool stored = false;
        while (!stored && q7::runModal(dialog) == QDialog::Accepted) {
            try {
                StoreNameSplit(sql, c, dialog.edRmsHeader->text().trimmed(), dialog.edRmsDetails->text().trimmed(), groups);
                stored = true;
            } catch (const EFbTextsChanged& e) {
                ErrorBox(e.message());
            }
        }
        // Reached with Anuluj. Yes ends the check, any other answer goes on to the next input.
        if (!stored) {
            if (ShowMessageBox(QStringLiteral("Zakończyć sprawdzanie podziału nazw nakładów?"), ox::Confirmation, ox::YesNo,
                               q7::BtnNo, 0, false) == q7::BtnYes)
                break;
            continue;
        }
        ++changed;
    }
    // The register window shows the inputs where they now are.
    if (TFQ7CRmsChild* child = RmsChild(); child && changed > 0)
        child->View->ReloadRegister(child->View->CurrentGroupId(), child->View->CurrentInputId());
    // The total counts all candidates, also those not reached: with 5 found, 2 stored and the
    // check ended at the third, the box says 2 of 5.
    InfoBox(QStringLiteral("Zmieniono podział nazwy nakładów: %1 z %2.").arg(changed).arg(candidates.size()));
    return changed;
}
