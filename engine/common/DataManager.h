#pragma once
// The data side of one engine document: its data part, the evaluation of every formula in
// the order of dependency with the warning about circular references, macros, and fields of
// other form files read through a cache.
#include "DataCache.h"
#include "DataStruct.h"
#include "V5Eval.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace v5 {

class TDataManager {
public:
    TDataManager();
    ~TDataManager();
    TDataManager(const TDataManager&) = delete;
    TDataManager& operator=(const TDataManager&) = delete;

    TDataStruct& DataStruct() { return m_data; }
    const TDataStruct& DataStruct() const { return m_data; }
    TDataCache& DataCache() { return m_cache; }
    TEval& Eval() { return *m_eval; }

    // One folder in which other form files are looked for.
    QString SearchPath;

    // Clears the data part and reads the DATA section; writes it.
    void LoadFromBuf(TIOBuffer& Buffer);
    void SaveToBuf(TIOBuffer& Buffer) const;

    // The evaluator's variables: scalar variables and table fields, in list order.
    void RegisterVariables();
    // Sorts the fields by name and computes every formula; a formula's error ends the pass
    // with the evaluator's exception. Circular references are named in one warning box.
    void EvaluateAll();
    // Value of a field at Index (0: the whole column of a table field), computing formulas
    // first when Compute is set.
    void GetFieldValue(TDataField* Field, int Index, Variant& Value, bool Compute);

    void GetValueCallback(const QString& Form, const QString& Name, Variant& Value, int Index);
    void GetValueRawCallback(const QString& Form, const QString& Name, Variant& Value, int Index);
    void SetValueCallback(const QString& Name, int Index, const Variant& Value);

    // The field of this document (empty Form) or of another form file.
    TDataField* FindFieldEx(const QString& Form, const QString& Name);
    // Full path of another form file, or empty when it cannot be found.
    QString ResolveForm(const QString& Form) const;

    // Runs the macro field Name line by line; true when every line ran without error.
    bool RunMacro(const QString& Name);
    // The messages of the last macro run.
    const QStringList& MacroMessages() const { return m_macroMessages; }

private:
    void getValue(const QString& Form, const QString& Name, Variant& Value, int Index, bool Compute);
    void ResetFlags();
    Variant ComputeCell(TDataField* Field, int Row);
    TDataField* FindForeignField(const QString& Form, const QString& Name);

    TDataCache m_cache;
    TDataStruct m_data;
    std::unique_ptr<TEval> m_eval;
    QStringList m_cycles;        // sorted, no duplicates
    QStringList m_macroLines;
    QStringList m_macroMessages;
};

}
