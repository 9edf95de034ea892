#include "GlobalLoad.h"

#include "GlbData.h"
#include "GlbTextParse.h"

#include <OxBoxes.h>

#include <memory>

namespace {

TFbParam ValueOf(const QString& text, TFbParamType type, QChar point)
{
    if (text.trimmed().isEmpty())
        return TFbParam();
    switch (type) {
    case TFbParamType::Integer: return TFbParam::Integer(glbtext::ParseInteger(text));
    case TFbParamType::Numeric:
    case TFbParamType::Float: return TFbParam::Float(glbtext::ParseNumber(text, point));
    default: return TFbParam::String(text);
    }
}

} // namespace

bool GlbLoadLines(TFGlbData& glb, const QStringList& lines, const TGlbLoadOptions& o, const std::function<void(int)>& progress)
{
    TFbTransaction transaction(glb.GlobalDatabase);
    transaction.StartTransaction();
    int i = 0;
    try {
        std::unique_ptr<TFbStoredProc> proc;
        switch (o.Kind) {
        case TGlbLoadKind::Generic:
            proc = std::make_unique<TFbStoredProc>(glb.GlobalDatabase, transaction,
                                                   o.RegisterSymbol.trimmed() + (o.Delete ? QStringLiteral("_DELETE") : QStringLiteral("_UPDATE")));
            break;
        case TGlbLoadKind::TaxOffices:
            proc = std::make_unique<TFbStoredProc>(glb.GlobalDatabase, transaction, QStringLiteral("US_INSERT"));
            break;
        case TGlbLoadKind::Countries:
            proc = std::make_unique<TFbStoredProc>(glb.GlobalDatabase, transaction, QStringLiteral("KR_INSERT"));
            break;
        }
        // Reads the parameter list from the server (a missing procedure fails here).
        const QStringList names = proc->InputNames();
        const QList<TFbParamType> types = proc->InputTypes();
        QStringList header;
        for (i = 0; i < lines.size(); ++i) {
            if (progress)
                progress(i);
            const bool named = o.Kind != TGlbLoadKind::Generic;
            if (named && i == 0) {
                header = glbtext::SplitFields(lines[0], o.Separator);
                for (QString& h : header)
                    h = h.trimmed();
            }
            // A blank line holds no record.
            if (i < o.PassRows || lines[i].trimmed().isEmpty())
                continue;
            const QStringList fields = glbtext::SplitFields(lines[i], o.Separator);
            proc->ClearParams();
            if (named) {
                if (fields.size() > header.size())
                    throw q7::Exception(QStringLiteral("Wiersz ma więcej pól (%1) niż nagłówek (%2)").arg(fields.size()).arg(header.size()));
                for (qsizetype k = 0; k < fields.size(); ++k) {
                    const qsizetype p = names.indexOf(header[k], Qt::CaseInsensitive);
                    if (p < 0)
                        throw q7::Exception(QStringLiteral("Procedura <%1> nie ma parametru <%2>").arg(proc->StoredProcName(), header[k]));
                    proc->SetParam(names[p], ValueOf(fields[k].trimmed(), types[p], o.DecimalPoint));
                }
            } else if (o.Delete) {
                if (names.isEmpty())
                    throw q7::Exception(QStringLiteral("Procedura <%1> nie ma parametrów").arg(proc->StoredProcName()));
                proc->SetParam(names[0], ValueOf(fields.value(0), types[0], o.DecimalPoint));
            } else {
                if (fields.size() < names.size())
                    throw q7::Exception(QStringLiteral("Wiersz ma za mało pól (%1 z %2)").arg(fields.size()).arg(names.size()));
                for (qsizetype k = 0; k < names.size(); ++k)
                    proc->SetParam(names[k], ValueOf(fields[k], types[k], o.DecimalPoint));
            }
            proc->ExecProc();
        }
        transaction.Commit();
        return true;
    } catch (const q7::Exception& e) {
        try {
            transaction.Rollback();
        } catch (const q7::Exception&) {
        }
        ErrorBox(QStringLiteral("Niepowodzenie odczytu wiersza nr ") + QString::number(i) + QStringLiteral("\r\n") + e.message() +
                 QStringLiteral("\r\n\r\nŻaden wiersz pliku nie został zapisany."));
        return false;
    }
}
