#pragma once
// The form document: a template's header, configuration, node tree and data fields, filled in
// by the user in a window. It loads, works out formulas and macros, appends and deletes table
// rows, gives and takes field values by name and prints a page. It works without a window too
// (nothing is then painted or edited).
#include "DocHeader.h"
#include "V5Records.h"
#include "V5Variant.h"

#include <QPoint>
#include <QString>
#include <cstdint>
#include <memory>

class TOxScrollBox;

namespace v5 {
class TDataStruct;
class TGrField;
class TStream;
}

namespace q7form {

class TDataManager;
class TFiler;
class TGrManager;
class TGrStruct;

// What the document asks of the window that shows it. Every call has a harmless default, so a
// document without a window (or a window that shows no pages) needs nothing more.
class TDocOwner {
public:
    virtual ~TDocOwner() = default;
    // A value of the document changed.
    virtual void Changed() {}
    // The filer the document was read through, whose file name is the document's.
    virtual TFiler* Filer() { return nullptr; }
    // The scroll box the form is painted in.
    virtual TOxScrollBox* ScrollBox() { return nullptr; }
    // GETVAL: the window's parameter of that name as text.
    virtual QString GetParam(const QString& Name)
    {
        (void)Name;
        return QString();
    }
};

// The in-place editor as the document drives it. The document calls these only when an editor
// is set; each must be harmless when the editor is not editing.
class TDocEditorHooks {
public:
    virtual ~TDocEditorHooks() = default;
    // The field node being edited; nil when not editing.
    virtual v5::TGrField* EditedField() const = 0;
    // The edit control's text stored into the field being edited.
    virtual void StoreEditText() = 0;
    virtual void EndEdit() = 0;
    // Editing starts on Field (nil: nothing).
    virtual void BeginEdit(v5::TGrField* Field) = 0;
    // Editing starts on the field clicked at ScreenPoint (global coordinates).
    virtual void BeginEditAt(v5::TGrField* Field, const QPoint& ScreenPoint)
    {
        (void)ScreenPoint;
        BeginEdit(Field);
    }
    // Any edit ends and editing starts on the first editable field.
    virtual void EditFirstField() = 0;
    // The edit control placed over its field again (after a layout) and showing the field's
    // text anew.
    virtual void Reposition() = 0;
    virtual void RefreshText() = 0;
    virtual void SetZoom(int Percent) = 0;
};

class TDoc {
public:
    explicit TDoc(TDocOwner* Owner = nullptr);
    ~TDoc();
    TDoc(const TDoc&) = delete;
    TDoc& operator=(const TDoc&) = delete;

    TDocOwner* Owner() const { return m_owner; }
    // The editor, owned by the document from now on (nil: none).
    void SetEditor(std::unique_ptr<TDocEditorHooks> Editor);
    TDocEditorHooks* Editor() const { return m_editor.get(); }

    v5::TDocHeader& Header() { return *m_header; }
    v5::TDocConfig& Config() { return *m_config; }
    TGrManager& GrManager() const { return *m_grManager; }
    TGrStruct& GrStruct() const { return *m_grStruct; }
    TDataManager& DataManager() const { return *m_dataManager; }
    v5::TDataStruct& DataStruct() const { return *m_dataStruct; }

    // 1 at creation (a form being designed); 0 while a form is filled in (set before loading).
    uint8_t DisplayMode() const { return m_displayMode; }
    void SetDisplayMode(uint8_t Mode);

    // The filer's file name when there is a window; empty otherwise.
    QString GetFileName() const;

    void BeforeLoad();
    // Header dates := now; mode 0 runs "%START"; mode 1 marks every node with the flag value 2
    // and adds a default page; the zoom to show becomes 100.
    void AfterLoad();
    void ApplyScale();
    void SetScale(int Percent);
    // HEADER, CONFIG, GRAPHICS and DATA from the stream. Failures pass on.
    void LoadFromStream(v5::TStream& Stream);

    // Field nodes bound to the data fields of their names; tables given the rows of their data.
    void BindFields();
    void FitTables();
    // "%USTAW", every formula, "%TEST", then laid out and repainted. A formula's error passes
    // on (EEvalError).
    void Recalculate();
    // The macro Name for table row Row, then the form refitted, laid out and repainted. Never
    // raises for the macro's own errors (they are in the data manager's MacroLog).
    bool RunMacro(const QString& Name, int Row);
    // The macro Prefix + the data field name of Field (its row when it is a table field),
    // then Recalculate. False for a nil or unbound field.
    bool RunFieldMacro(v5::TGrField* Field, const QString& Prefix);
    // A row appended at the end of the table of the field being edited (deleted at its row),
    // worked out again, and editing moved into the new last row (the same place). Nothing when
    // no field of a table row is being edited. A formula's error passes on.
    void AppendRow();
    void DeleteRow();

    // Element Index of the data field Name; nothing for an absent field. With Redraw the form
    // is laid out again and the editor refreshed. No formulas worked out.
    void SetFieldValue(const QString& Name, int Index, bool Redraw, const v5::Variant& Value);
    // Element Index of the data field Name (0: a whole column); empty for an absent field or
    // element. No formulas worked out.
    void GetFieldValue(const QString& Name, int Index, v5::Variant& Value) const;

    // The job title "<file name> [-PageNo-]".
    QString PrintTitle(int PageNo) const;
    // Page PageNo (1 .. page count) as one print job, Job of the print run counted from 1
    // (TGrManager::PrintPage).
    void PrintPage(int PageNo, TDrawParams& Params, int Job = 1);

    // Mode 1: true. Otherwise Recalculate and "%ZAPIS"; an error asks "Wystąpił błąd podczas
    // obliczeń:\r[…]\rCzy chcesz zamknąć formularz?" and Yes closes.
    bool CanClose();
    // The same with Recalculate alone and "…Czy chcesz drukować formularz?".
    bool CanPrint();

    void NotifyChanged();

    // Editor calls that do nothing without an editor.
    void EditorStore();
    void EditorEnd();
    void EditorBegin(v5::TGrField* Field);
    void EditorRefresh();
    v5::TGrField* EditedField() const;

private:
    bool askOnError(const QString& Question, bool Macro);
    void relayout();

    TDocOwner* m_owner;
    uint8_t m_displayMode = 1;
    std::unique_ptr<v5::TDocHeader> m_header;
    std::unique_ptr<v5::TDocConfig> m_config;
    std::unique_ptr<TDocEditorHooks> m_editor;
    std::unique_ptr<TGrStruct> m_grStruct;
    std::unique_ptr<TGrManager> m_grManager;
    std::unique_ptr<v5::TDataStruct> m_dataStruct;
    std::unique_ptr<TDataManager> m_dataManager;
};

}
