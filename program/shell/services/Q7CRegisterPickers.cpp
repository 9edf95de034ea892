/*
 * Runs the register's choosers on a copy of the caller's record and writes it back only when the
 * chooser answers true. One picker object, kept until the program ends, serves the input seam, the
 * code-and-name seam and the returned function.
 */
#include "Q7CRegisterPickers.h"

#include <Q7CAddKjs.h>
#include <Q7CRmsChild.h>
#include <Q7CSek.h>

#include <QApplication>

bool TQ7CRegisterPickers::SelectRms(int kind, TQ7CRmsData& picked)
{
    TQ7CRmsData data = picked;
    // Worked out before the kind is overwritten below: a code of kind 20 is located when 20 is
    // asked, not when another kind is asked or the code is blank.
    const bool locate = picked.Key.Kind == kind && !picked.Key.Code.trimmed().isEmpty();
    data.Key.Kind = uint8_t(kind);
    if (!::SelectRms(*m_sql, data, locate, QApplication::activeWindow()))
        return false;
    picked = data;
    return true;
}

bool TQ7CRegisterPickers::SelectSek(int kind, TQ7CRmsData& picked, TRmsPrice& price)
{
    TQ7CRmsData data = picked;
    data.Key.Kind = uint8_t(kind);
    if (!::SelectSek(*m_sql, data, price, QApplication::activeWindow()))
        return false;
    picked = data;
    return true;
}

TQ7CPickInput InstallRegisterPickers(TFQ7CDataSql& sql)
{
    static std::unique_ptr<TQ7CRegisterPickers> pickers;
    if (!pickers) {
        pickers = std::make_unique<TQ7CRegisterPickers>(sql);
        TQ7CRegisterPickers* p = pickers.get();
        SetInputPicker(p);
        SetSelectRms([p](QWidget*, int kind, TRmsCode& code, QString& name) {
            TQ7CRmsData data;
            data.Key = code;
            if (!p->SelectRms(kind, data))
                return false;
            code = data.Key;
            name = data.Name;
            return true;
        });
    }
    // Later calls only redirect the one object, so pointers already captured by the seams follow
    // to the new database.
    pickers->SetDatabase(sql);
    TQ7CRegisterPickers* p = pickers.get();
    return [p](int kind, TQ7CRmsData& data) { return p->SelectRms(kind, data); };
}
