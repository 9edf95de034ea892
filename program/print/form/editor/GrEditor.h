#pragma once
// Filling in a form on its drawn page: one edit control laid over the field being edited,
// with the field's font, alignment and zoom, moved from field to field by the cursor keys,
// Tab, the mouse and movement across the page. TGrEditor decides which field is edited, where
// the control sits and when the typed text is stored; TFormatter filters keys by the field's
// kind and turns the typed text into the field's value.
#include "OxEdit.h"

#include "GrField.h"
#include "V5Types.h"
#include "V5Variant.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

namespace q7form {

// What the editor needs of the document and its window. Page coordinates are those of the
// fields' screen pools (pool 1); window coordinates are those of the scroll box's client
// area, which is the edit control's parent; screen coordinates are global.
class TGrEditorHost {
public:
    virtual ~TGrEditorHost() = default;

    // The window's edit control; its parent is the scroll box's client area.
    virtual TOxEdit& EditControl() = 0;
    // The zoom the form is shown at, percent.
    virtual int Zoom() const = 0;
    // Page to window coordinates (the scroll box's page-to-client conversions).
    virtual QRect PageToWindow(const QRect& page) const = 0;
    virtual QPoint PageToWindow(const QPoint& page) const = 0;
    // Moves the view by dx, dy pixels (clamped to the page), the shown pixels with it.
    virtual void ScrollView(int dx, int dy) = 0;
    // Repaints a window rectangle later, without erasing it first.
    virtual void InvalidateWindowRect(const QRect& window) = 0;

    // Tab-stop fields in tree order: the first / last whose screen client rectangle meets
    // Region, and the first / last whose screen outer rectangle has its top-left corner in
    // Region (page coordinates). Nil when none.
    virtual v5::TGrField* FirstFieldIn(const v5::TRect& region) = 0;
    virtual v5::TGrField* LastFieldIn(const v5::TRect& region) = 0;
    virtual v5::TGrField* FirstFieldAt(const v5::TRect& region) = 0;
    virtual v5::TGrField* LastFieldAt(const v5::TRect& region) = 0;
    // The first field node in tree order, tab stop or not; nil when the form has none.
    virtual v5::TGrField* FirstField() = 0;

    // The screen layout again for heights and vertical positions only (widths stay).
    virtual void Relayout() = 0;
    // Repaints the whole client area now.
    virtual void Redraw() = 0;
    // The document's data changed (the window marks itself modified).
    virtual void Changed() = 0;
    // Ctrl with the numeric-pad plus / minus key: a row appended to / the edited row deleted
    // from the table of the field being edited; the document ends and resumes editing.
    virtual void AppendRow() = 0;
    virtual void DeleteRow() = 0;
    // The macro Prefix + the field's data field name, on the field's row; then recalculation.
    virtual bool RunFieldMacro(v5::TGrField* field, const QString& prefix) = 0;
    // Stores the edit, recalculates, lays out, repaints and places the editor again.
    virtual void Recalculate() = 0;
};

class TGrEditor;

// Keys and typed text by the edited field's kind, and the typed text into the field's value.
class TFormatter {
public:
    explicit TFormatter(TGrEditor& editor) : m_editor(editor) {}

    // The field's value as text; empty when it cannot be formatted.
    QString FormattedText() const;
    // Text into the field's value at its row, converted by the field's kind; a text that does
    // not convert leaves the old value. The document is told when a value was stored.
    void StoreText(const QString& text);
    // Boolean fields: the value negated; bit flags: the bit flipped, the other bits kept.
    void Toggle();

    // A key consumed is set to 0; a character consumed is set to null.
    void KeyDown(int& key, Qt::KeyboardModifiers modifiers);
    void KeyPress(QChar& ch);
    void TextChange(QString& text);
    void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);

    // Typed text as a value of a field type's kind: false (Value untouched) when the kind
    // takes no typed text (Boolean, bit flag) or the text does not convert. Old is the value
    // the field holds (a character-position field puts the typed character into it).
    static bool TextToValue(const v5::TGrType& type, const QString& text, const v5::Variant& old,
                            v5::Variant& value);

private:
    v5::TGrField* storableField(int& row) const;
    void showToggled();

    TGrEditor& m_editor;
};

// Edits one field at a time of the form shown by its host.
class TGrEditor {
public:
    explicit TGrEditor(TGrEditorHost& host);
    ~TGrEditor();
    TGrEditor(const TGrEditor&) = delete;
    TGrEditor& operator=(const TGrEditor&) = delete;

    TGrEditorHost& Host() const { return m_host; }
    TOxEdit& Edit() const { return m_host.EditControl(); }
    TFormatter& Formatter() { return m_formatter; }
    bool Editing() const { return m_editing; }
    // The field being edited, or the one edited last; nil before any.
    v5::TGrField* Field() const { return m_field; }
    // The edit control's colour for writable fields (light yellow).
    QColor EditColor = QColor(252, 251, 209);

    // Raised when editing of a field starts and before it ends.
    std::function<void(TGrEditor&, v5::TGrField*)> OnEnterField;
    std::function<void(TGrEditor&, v5::TGrField*)> OnLeaveField;

    void BeginEdit(v5::TGrField* field);
    void EndEdit();
    void EditFirstField();
    // Editing moves to Field with the caret at a screen point (or the text selected).
    void EditAt(v5::TGrField* field, const QPoint& screen);
    // The control's text into the field being edited.
    void StoreEditText();
    // The field's value shown in the control anew.
    void RefreshText();
    // The control over the field's screen client rectangle again.
    void Reposition();
    void PlaceCaret(const QPoint& screen);

    enum TDirection { dLeft = 0, dUp = 1, dRight = 2, dDown = 3, dHome = 4, dEnd = 5 };
    // Editing moves from the field being edited in a direction; Caret in page coordinates.
    void MoveTo(TDirection direction, const v5::TRect& caret);

    // The edit control's font for the field: its type's font at the zoom.
    QFont FieldFont() const;
    QColor FieldTextColor() const;

private:
    void ShowEditor(const QRect& rect);
    void HideEditor();
    QRect fieldWindowRect() const;
    QPoint windowToScreen(const QPoint& window) const;

    void storeTyped();
    void bindEvents(TOxEdit& edit);
    void unbindEvents();
    void editKeyDown(int& key, Qt::KeyboardModifiers modifiers);
    void editHeightChanged(int height);
    void editMoveCursor(int key, Qt::KeyboardModifiers shift, const QRect& caret);

    TGrEditorHost& m_host;
    TFormatter m_formatter;
    v5::TGrField* m_field = nullptr;
    bool m_editing = false;
    QPointer<TOxEdit> m_bound;   // the control whose events go to this editor
    QString m_shown;             // the control's text as editing started or last stored
};

}
