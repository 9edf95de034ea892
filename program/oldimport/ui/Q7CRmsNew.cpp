/*
 * Brings the inputs that the register lacks over from the old file in one pass. Run opens the old
 * register, starts its transaction and, for each kind in turn, finds or creates the group before
 * walking the records, because every insert needs the group's id. Each record is looked up by
 * kind, code and prefix, and only a missing one is named and inserted. The callbacks are optional
 * and run inside that walk, with the transaction still open. A failure leaves the walk as an
 * exception, and one handler rolls everything back.
 */
#include "Q7CRmsNew.h"

#include "Q7COldImport.h"

#include <OxBoxes.h>
#include <OxutilDos.h>
#include <Q7CBase.h>
#include <Q7CDataSql.h>
#include <Q7CDbTexts.h>

#include <QDir>
#include <QFileInfo>

QString TQ7CRmsNewImport::GroupName() { return QStringLiteral("*********** <Nakłady własne> ***********"); }

namespace {

QString KindTitle(uint8_t kind)
{
    // Run asks for 10, 20 and 40 only, so the default branch is the title of kind 40.
    switch (kind) {
    case 10: return QStringLiteral("Zawody");
    case 20: return QStringLiteral("Materiały");
    default: return QStringLiteral("Sprzęt");
    }
}

// The failing insert was told already; the run only has to end.
class EInsertFailed : public q7::Exception { using q7::Exception::Exception; };

}

bool TQ7CRmsNewImport::Run()
{
    m_added = 0;
    m_skipped = 0;
    TFbTransaction tr(m_sql.Q7CDatabase);
    try {
        m_base.OpenRms();
        // Closed however the run ends.
        struct Close {
            TFQ7CBase& base;
            // Set up only after OpenRms succeeded, so a failed opening closes nothing. On an
            // exception it runs before the handler below, and a throw from a destructor during
            // unwinding would end the program, hence the swallowed failure.
            ~Close()
            {
                try {
                    base.CloseRms();
                } catch (const q7::Exception&) {
                }
            }
        } close{m_base};
        InfoBox(QStringLiteral("Baza danych RMS <%1>").arg(QDir::toNativeSeparators(m_base.RmsFileName())));
        const int count = m_base.RmsSet.RecordCount();
        InfoBox(QStringLiteral("Liczba rekordów w bazie RMS = %1").arg(count));
        // Positions count from 0, so 300 records give the maximum 299; an empty register gives -1,
        // which the receiver has to cope with.
        if (Range)
            Range(count - 1);
        tr.StartTransaction();
        TFbTextWatch watch;
        TFbStoredProc find(m_sql.Q7CDatabase, tr, QStringLiteral("RMS_GETBYSYMBOL"));
        TFbStoredProc insert(m_sql.Q7CDatabase, tr, QStringLiteral("RMS_INSERT"));
        TFbStoredProc group(m_sql.Q7CDatabase, tr, QStringLiteral("HAD_INSERT"));
        TFbQuery groups(m_sql.Q7CDatabase, tr);
        // Both sides upper-cased by the database, so that a second run finds the groups.
        groups.SetSQL(QStringLiteral("select HAD_ID from HAD where (UPPER(HAD_NAME) = UPPER(CAST(? AS VARCHAR(254)))) and "
                                     "(HAD_TYPE = ?)"));
        int done = 0;
        for (const uint8_t kind : {uint8_t(10), uint8_t(20), uint8_t(40)}) {
            // 0 stands for "no group yet" and is set anew for each kind, so one kind's inputs
            // cannot land in the group of another.
            int groupId = 0;
            groups.SetParam(0, TFbParam::String(GroupName()));
            groups.SetParam(1, TFbParam::Integer(kind));
            groups.Open();
            if (!groups.Eof())
                groupId = groups.Field(0).AsInteger();
            groups.Close();
            if (groupId == 0) {
                group.ClearParams();
                group.SetParam(QStringLiteral("HAD_NAME"), TFbParam::String(GroupName()));
                group.SetParam(QStringLiteral("HAD_TYPE"), TFbParam::Integer(kind));
                group.ExecProc();
                // The procedure hands the new group's id back as an output parameter; it must be
                // read before the next ClearParams.
                groupId = group.ParamByName(QStringLiteral("HAD_ID")).AsInteger();
            }
            // Must come before the walk: the code's format and RMS_TYPE are both taken from kind,
            // not from the record.
            m_base.SetRmsKind(kind, true);
            InfoBox(KindTitle(kind));
            TFQ7CBase::Walk(m_base.RmsSet, [&](const QByteArray& bytes) {
                const auto r = oldreg::RecordOf<oldpos::TRmsRecord>(bytes);
                const QString eto = OldEtoText(kind, r.Eto());
                find.ClearParams();
                find.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(kind));
                find.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(eto));
                find.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(r.Pfx()));
                // The lookup shares the transaction with the inserts, so it also sees the rows
                // added earlier in this run.
                find.ExecProc();
                const TFbValue& id = find.ParamByName(QStringLiteral("RMS_ID"));
                if (id.IsNull() || id.AsInteger() <= 0) {
                    std::optional<QString> name = ExpandOldChars(DosToWin(r.Name()));
                    // Measured after the old characters are expanded, as that is the text to be
                    // stored. A name of 80 characters passes untouched; one of 95 is offered with
                    // its first 80, or simply cut to them when no ShortenName is set.
                    if (name->size() > MaxName) {
                        const QString shortened = name->left(MaxName);
                        name = ShortenName ? ShortenName(*name, shortened) : std::optional<QString>(shortened);
                        if (name)
                            name = name->trimmed();
                    }
                    // No name means the input is left out: it is counted and the run goes on,
                    // unlike a failed insert, which ends it.
                    if (!name) {
                        ++m_skipped;
                    } else {
                        insert.ClearParams();
                        insert.SetParam(QStringLiteral("RMS_HADID"), TFbParam::Integer(groupId));
                        insert.SetParam(QStringLiteral("RMS_TYPE"), TFbParam::Integer(kind));
                        insert.SetParam(QStringLiteral("RMS_ETO"), TFbParam::String(eto));
                        insert.SetParam(QStringLiteral("RMS_PFX"), TFbParam::Integer(r.Pfx()));
                        insert.SetParam(QStringLiteral("RMS_UNIT"), TFbParam::Integer(r.Unit()));
                        insert.SetParam(QStringLiteral("RMS_FLAGS"), TFbParam::Integer(int32_t(r.Flags())));
                        insert.SetParam(QStringLiteral("RMS_DETAILS"),
                                        TFbParam::String(kind == 20 ? ExpandOldChars(*name) : *name));
                        insert.SetParam(QStringLiteral("RMS_STATE"), TFbParam::String(QStringLiteral("U")));
                        // Told here because only here is the code at hand. The new exception type
                        // then travels through the walk to the outer handler, which rolls back
                        // without a second message.
                        try {
                            insert.ExecProc();
                        } catch (const q7::Exception& e) {
                            ErrorBox(QStringLiteral("Błąd dla kodu <%1>\n\r%2").arg(eto, e.message()));
                            throw EInsertFailed(e.message());
                        }
                        ++m_added;
                    }
                }
                // Moves for each record walked, whether added, already present or left out; done
                // is not reset between kinds, so the gauge runs on through all three.
                if (Position)
                    Position(done++);
            });
        }
        // Stands before the commit, so an exception from it still undoes the whole run.
        TellStoredTexts(watch, QStringLiteral("pliku <%1>").arg(QFileInfo(m_base.RmsFileName()).fileName()));
        tr.Commit();
        return true;
    } catch (const q7::Exception& e) {
        // The opening of the register can fail before the transaction starts, hence the check. A
        // failing rollback is swallowed so that the first failure is the one reported.
        try {
            if (tr.InTransaction())
                tr.Rollback();
        } catch (const q7::Exception&) {
        }
        // A failing insert and a declined question were told already.
        if (!dynamic_cast<const EInsertFailed*>(&e) && !dynamic_cast<const ERegisterDeclined*>(&e))
            ErrorBox(RegisterFailureText(e));
        // The rollback took the inserted rows away, so none count as added.
        m_added = 0;
    }
    return false;
}
