#pragma once
// The data side of a form document: the formulas of its data fields worked out by the
// evaluator, the evaluator's callbacks (fields of this and of other form files, parameters for
// user libraries, browse results), the macros, circular references, and the user libraries that
// RUNDLL2 and BROWSE call (V5UserLib.h).
#include "FormDocComponent.h"

#include "DataCache.h"
#include "DataStruct.h"
#include "V5Eval.h"
#include "V5Variant.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace q7form {

class TDataManager : public TDocComponent {
public:
    explicit TDataManager(TDoc* Doc);
    ~TDataManager() override;

    // The document's data part.
    v5::TDataStruct& DataStruct() const;
    v5::TEval& Eval() { return *m_eval; }
    v5::TDataCache& DataCache() { return m_cache; }

    // The current company's folder (the forms configuration's); empty when not set.
    std::function<QString()> CompanyFolderSource;
    QString CompanyFolder() const;

    // A field of this document (Form empty) or of another form file found by LocateForm;
    // nil, after the error box "…\rOdnalezienie formularza nie jest możliwe.", when that file
    // cannot be found.
    v5::TDataField* FindFormField(const QString& Form, const QString& Name);
    // The path of another form file ("x" means "x.v5f"): a path with a folder that exists as
    // it is; otherwise the first of FormSearchDirs holding the name; empty when none does.
    QString LocateForm(const QString& FileName) const;
    // The folders LocateForm looks in, in order: the document's own folder, those of its
    // parents that lie in the company folder, and the company folder.
    QStringList FormSearchDirs() const;

    // Value of variable Name at Index (0: a whole column): $BRNAMES and $BRVALUES, else the
    // field of this or another form, its formula worked out first when Evaluate is set.
    void GetValue(const QString& Form, const QString& Name, v5::Variant& Value, int Index, bool Evaluate);
    // $BRNAMES or $BRVALUES: element Index of the browse names or values.
    bool GetBrowseVariable(const QString& Name, int Index, v5::Variant& Value);
    // Index 0 the whole array, Index n its element n - 1; out of range the error box
    // "Index tabeli spoza dopuszczalnego zakresu (Name[Index])." and an empty value.
    static void GetArrayElement(const QString& Name, const v5::Variant& Array, v5::Variant& Value, int Index);
    // SET: a field of this document that is not a macro; a table field's table follows its size.
    void SetValue(const QString& Name, int Index, const v5::Variant& Value);
    // SETPARAM: one more name and value for the next RUNDLL2.
    void AddParam(const QString& Name, const v5::Variant& Value);

    void PrepareVariables();
    void ResetEvaluation();
    // Element I (1 .. the value count) of Field, worked out when it has a formula not yet
    // worked out in this pass; an element met while being worked out is a circular reference
    // (its name is listed, the value empty).
    void EvaluateElement(v5::TDataField* Field, int I, v5::Variant& Value);
    void GetFieldValue(v5::TDataField* Field, int Index, v5::Variant& Value, bool Evaluate);

    // Every formula of the document worked out in name order; circular references named in one
    // warning box. A formula's error passes on (EEvalError).
    void Recalculate();
    // The macro field Name ("%START", "%F2_X", ...) for table row Row (0 none): its lines in
    // order; errors are logged, never raised, and make the answer false.
    bool RunMacro(const QString& Name, int Row);
    bool RunMacroText(const QString& Name, const QString& Text, int Row);
    // The messages of the last macro run; they also go to the program's trace.
    const QStringList& MacroLog() const { return m_macroLog; }

    // RUNDLL2 and BROWSE (Procedure upper-cased by the evaluator).
    bool RunDll2(const QString& Library, const QString& Procedure);
    bool Browse(const QString& FileName, const QString& Library, const QString& Procedure);
    // The file a user library gets for BROWSE: the name part in "Bazy" of the company folder,
    // or of the per-user data folder without a company. Empty for a name without a file part.
    QString BrowseFileName(const QString& FileName) const;
    // The user library of that bare name ("x", "x.so"): found in the company folder, then in
    // the program's folder; empty for a name with a folder and for one found nowhere.
    QString LocateLibrary(const QString& Library) const;

    // What BROWSE handed back and what SETPARAM collected.
    const v5::Variant& BrowseNames() const { return m_browseNames; }
    const v5::Variant& BrowseValues() const { return m_browseValues; }
    const QStringList& ParamNames() const { return m_paramNames; }
    const QList<v5::Variant>& ParamValues() const { return m_paramValues; }

    // The data part cleared and read from the DATA section.
    void LoadFromBuf(v5::TIOBuffer& Buffer);

private:
    void log(const QString& Line);
    void clearParams();

    v5::TDataCache m_cache;
    std::unique_ptr<v5::TEval> m_eval;
    QStringList m_macroLog;
    QStringList m_cycles;       // sorted, each name once
    QStringList m_macroLines;
    v5::Variant m_browseNames;
    v5::Variant m_browseValues;
    QStringList m_paramNames;
    QList<v5::Variant> m_paramValues;
};

}
