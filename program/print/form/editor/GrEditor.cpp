/*
 * Lays one text control over a form field, shows the field's formatted value in it and carries
 * typed text back to the field's data. The editor opens and closes the control, routes its events
 * and finds the neighbouring field when the caret leaves. The formatter turns text into a value of
 * the field's kind, stores it and reports the change to the host. Both work on the field held by
 * the editor, which must be set before the control is filled. Between showing and hiding, the
 * control's handlers point at the editor, and the text last shown tells an edit from an untouched
 * field.
 */
#include "GrEditor.h"

#include "DataField.h"
#include "GraphicsUtils.h"
#include "Oxutil.h"
#include "q7/numtext.h"

#include <QWidget>

#include <cstdlib>

namespace q7form {

namespace {

// The keypad flag is left out on purpose: an arrow pressed on the keypad still counts as
// unmodified.
constexpr Qt::KeyboardModifiers shiftKeys = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
// The open edge of a search region; its negative also fits in 32 bits.
constexpr int32_t farAway = 2147483647;

// Pairs are replaced before single carriage returns, otherwise one "\r\n" would become two line
// ends.
QString plainLines(const QString& text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

// A pattern such as "hh:nn" gives false, and the caller then keeps the engine's own date order.
bool hasDateOrder(const QString& pattern)
{
    for (QChar c : pattern) {
        const char16_t u = c.toUpper().unicode();
        if (u == u'D' || u == u'M' || u == u'Y')
            return true;
    }
    return false;
}

// Whether the field's values can hold Value: a vector stores what does not convert as 0 or
// an empty text, which would lose the old value.
bool fitsVector(const v5::Variant& value, int32_t vectorType)
{
    // Flag bits are masked off, so the comparison and the trial conversion see the bare type.
    const int32_t t = vectorType & v5::varTypeMask;
    if (t == v5::varString)
        return true;
    try {
        // Blank text passes without a trial, so a field can be cleared whatever its vector's type.
        if (value.toString().trimmed().isEmpty())
            return true;
        // The result is dropped; what matters is whether the conversion throws.
        value.convertTo(t);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}

// ---- formatter ----

QString TFormatter::FormattedText() const
{
    // A value that cannot be formatted shows as empty text, so no exception reaches the control's
    // event handlers.
    v5::TGrField* field = m_editor.Field();
    if (!field)
        return QString();
    try {
        return field->FormattedValue();
    } catch (const std::exception&) {
        return QString();
    }
}

// Returns false when the text makes no value of the field's kind, leaving value as it was. The old
// value is needed by the character kind alone, which changes one position of it.
bool TFormatter::TextToValue(const v5::TGrType& type, const QString& text, const v5::Variant& old,
                             v5::Variant& value)
{
    try {
        switch (type.Kind) {
        case v5::tkBoolean:
        case v5::tkBit:
            // These kinds change through Toggle, not through typed text.
            return false;
        case v5::tkFloat:
        case v5::tkCurrency: {
            const QString allowed = type.Kind == v5::tkFloat ? QStringLiteral("+-Ee0123456789") : QStringLiteral("+-0123456789");
            // Grouping spaces and units are dropped before conversion: with a comma as separator,
            // "1 234,50 zł" becomes "1234,50".
            const QString t = KeepChars(text, allowed + type.DecimalSep).trimmed();
            if (t.isEmpty())
                return false;
            // The field's own separator, handed to the conversion: never a program-wide one.
            q7::FormatSettings fs = v5::engineFormat();
            fs.decimalSeparator = type.DecimalSep;
            if (type.Kind == v5::tkFloat) {
                double d = 0;
                if (!q7::tryStrToFloat(t, d, fs))
                    return false;
                value = v5::Variant::fromDouble(d);
            } else {
                // An amount is read straight into Currency, without a detour through a double.
                q7::Currency c;
                if (!q7::tryStrToCurr(t, c, fs))
                    return false;
                value = v5::Variant::fromCurrency(c);
            }
            return true;
        }
        case v5::tkInteger: {
            const QString t = KeepChars(text, QStringLiteral("+-0123456789"));
            if (t.isEmpty())
                return false;
            // The sign comes from the first kept character and the digits are converted without
            // it: "-12" gives "12", then -12. A lone "-" leaves no digits and fails.
            const bool negative = t.startsWith(QLatin1Char('-'));
            int n = 0;
            if (!q7::tryStrToInt(KeepChars(t, QStringLiteral("0123456789")), n))
                return false;
            value = v5::Variant::fromInt32(negative ? -n : n);
            return true;
        }
        case v5::tkDateTime: {
            const QString t = KeepChars(text, QStringLiteral("0123456789 .:")).trimmed();
            if (t.isEmpty())
                return false;
            q7::FormatSettings fs = v5::engineFormat();
            // The separators match the characters kept above, whatever the engine's settings say.
            fs.dateSeparator = u'.';
            fs.timeSeparator = u':';
            // Day, month and year are read in the order the field shows them.
            if (hasDateOrder(type.TextFormat))
                fs.shortDateFormat = type.TextFormat;
            q7::TDateTime d = 0;
            if (!q7::tryStrToDateTime(t, d, fs))
                return false;
            value = v5::Variant::fromDate(d);
            return true;
        }
        case v5::tkChar: {
            // The field shows one character of a longer text. The sign of ValueIndex does not
            // affect the position, so 3 and -3 both mean position 3, and 0 means none.
            const int position = std::abs(type.ValueIndex);
            if (position < 1)
                return false;
            QString s = old.isEmptyOrNull() ? QString() : old.toString();
            SetCharAt(s, text, position);
            value = v5::Variant::fromString(s);
            return true;
        }
        default:
            value = v5::Variant::fromString(text);
            return true;
        }
    } catch (const std::exception&) {
        return false;
    }
}

// The common gate of StoreText and Toggle. The row is usable when a field is returned, and callers
// may then cast its data field statically, because the type was checked here.
v5::TGrField* TFormatter::storableField(int& row) const
{
    v5::TGrField* field = m_editor.Field();
    if (!field || !field->IsBound() || field->ReadOnly())
        return nullptr;
    auto* data = dynamic_cast<v5::TDataField*>(field->DataField());
    // Row 0 would address every value of a table field at once: a field outside its table's
    // rows stores nothing.
    row = field->RowIndex();
    if (!data || row < 1 || !data->IsValidIndex(row))
        return nullptr;
    return field;
}

void TFormatter::StoreText(const QString& text)
{
    int row = 0;
    v5::TGrField* field = storableField(row);
    if (!field)
        return;
    // Text equal to the formatted value is no change. A value of 1.2345 shown as "1.23" thus keeps
    // its hidden digits, and a different style of line end does not count as an edit.
    if (plainLines(text) == plainLines(FormattedText()))
        return;
    auto* data = static_cast<v5::TDataField*>(field->DataField());
    v5::Variant value;
    if (!TextToValue(field->Type, text, data->GetValueEx(row), value))
        return;
    // On each refusal, here or above, the old value stays and the host is not told of a change.
    if (!fitsVector(value, data->Values().VectorType()))
        return;
    try {
        data->SetValueEx(row, value);
    } catch (const std::exception&) {
        return;
    }
    m_editor.Host().Changed();
}

void TFormatter::Toggle()
{
    int row = 0;
    v5::TGrField* field = storableField(row);
    if (!field)
        return;
    auto* data = static_cast<v5::TDataField*>(field->DataField());
    v5::TGrType& type = field->Type;
    v5::Variant value;
    uint8_t style = 0;
    if (type.Kind == v5::tkBoolean) {
        // A value that does not convert counts as false, so the first toggle makes it true.
        bool old = false;
        try {
            old = data->GetValueEx(row).toBool();
        } catch (const std::exception&) {
        }
        value = v5::Variant::fromBool(!old);
        // The style index is the new value, flipped for a negated field: going from false to true
        // gives 1, or 0 when negated.
        style = type.BoolStyle((old ? 0 : 1) ^ (type.BoolNegated ? 1 : 0));
    } else if (type.Kind == v5::tkBit) {
        // Bits are numbered from 1, so ValueIndex 3 gives the mask 4. Outside 1 to 32 the shift
        // below would be undefined.
        if (type.ValueIndex < 1 || type.ValueIndex > 32)
            return;
        const uint32_t mask = uint32_t(1) << (type.ValueIndex - 1);
        uint32_t bits = 0;
        try {
            bits = uint32_t(data->GetValueEx(row).toInt64());
        } catch (const std::exception&) {
        }
        // Other flags kept in the same value keep their bits.
        bits ^= mask;
        // Bit 32 makes the stored number negative; cutting it to 32 bits on the next read restores
        // the same pattern.
        value = v5::Variant::fromInt32(int32_t(bits));
        style = type.BoolStyle((bits & mask) ? 1 : 0);
    } else {
        return;
    }
    try {
        data->SetValueEx(row, value);
    } catch (const std::exception&) {
        return;
    }
    // Set after the store has succeeded, so a refused value keeps its old style, and before
    // showToggled, which takes the font from here.
    type.Font.Style = style;
    showToggled();
    m_editor.Host().Changed();
}

void TFormatter::showToggled()
{
    if (m_editor.Editing()) {
        TOxEdit& edit = m_editor.Edit();
        const QString text = FormattedText();
        edit.SetTextFont(m_editor.FieldFont(), m_editor.FieldTextColor());
        if (!edit.isReadOnly()) {
            QTextCursor c = edit.textCursor();
            const int anchor = c.anchor(), pos = c.position();
            // The remembered shown text is not updated here. That stores nothing later, since
            // TextToValue refuses both toggled kinds.
            edit.SetText(text);
            // The document counts its final paragraph separator, so the last caret position is one
            // less. Going from "False" to "True", a caret at 5 is brought back to 4.
            const int end = edit.document()->characterCount() - 1;
            c = edit.textCursor();
            // Placing the anchor first and then moving with KeepAnchor restores a selection
            // together with its direction.
            c.setPosition(std::min(anchor, end));
            c.setPosition(std::min(pos, end), QTextCursor::KeepAnchor);
            edit.setTextCursor(c);
        }
    }
    m_editor.Host().Redraw();
}

// For Boolean and bit fields, keys outside this list are zeroed so that they cannot edit the text.
// Enter and Space pass because KeyPress toggles on them.
void TFormatter::KeyDown(int& key, Qt::KeyboardModifiers modifiers)
{
    v5::TGrField* field = m_editor.Field();
    if (!field || (field->Type.Kind != v5::tkBoolean && field->Type.Kind != v5::tkBit))
        return;
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_End:
    case Qt::Key_Home:
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_Right:
    case Qt::Key_Down:
        return;
    case Qt::Key_A:
        if ((modifiers & shiftKeys) == Qt::ControlModifier)
            return;
        break;
    default:
        break;
    }
    key = 0;
}

void TFormatter::KeyPress(QChar& ch)
{
    v5::TGrField* field = m_editor.Field();
    if (!field)
        return;
    switch (field->Type.Kind) {
    case v5::tkBoolean:
    case v5::tkBit:
        // Character 13 is Enter. Whatever was typed is then cleared, so the control inserts
        // nothing.
        if (ch == QChar(13) || ch == QChar(u' '))
            Toggle();
        ch = QChar();
        return;
    case v5::tkChar: {
        TOxEdit& edit = m_editor.Edit();
        const uint8_t separator = field->Type.CharsSeparator;
        const QChar typed = ch;
        // Cleared up front, because the code below puts the character into the control itself.
        ch = QChar();
        if (edit.isReadOnly())
            return;
        if (typed.unicode() >= 32) {
            // Replaces the single character instead of adding to it. The caret moves on if
            // something was accepted, unless the separator setting is 2; Backspace (8) moves back
            // unless it is 1.
            edit.setPlainText(QString(typed));
            edit.moveCursor(QTextCursor::End);
            if (!edit.toPlainText().isEmpty() && separator != 2)
                edit.MoveHorizontally(true);
        } else if (typed == QChar(8) && separator != 1) {
            edit.MoveHorizontally(false);
        }
        return;
    }
    default:
        return;
    }
}

void TFormatter::TextChange(QString& text)
{
    v5::TGrField* field = m_editor.Field();
    // A longer text, such as a pasted "ABC", is cut to "A", since the field stands for one
    // position.
    if (field && field->Type.Kind == v5::tkChar)
        text = text.left(1);
}

void TFormatter::MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    v5::TGrField* field = m_editor.Field();
    if (!field || (field->Type.Kind != v5::tkBoolean && field->Type.Kind != v5::tkBit))
        return;
    if (button == Qt::LeftButton && (modifiers & shiftKeys) == 0)
        Toggle();
}

// ---- editor ----

TGrEditor::TGrEditor(TGrEditorHost& host) : m_host(host), m_formatter(*this) {}

// The handlers capture this object, so they must be gone from a control that outlives it. An edit
// still open is not stored here.
TGrEditor::~TGrEditor()
{
    unbindEvents();
}

QFont TGrEditor::FieldFont() const
{
    return m_field ? m_field->Type.ZoomedFont(m_host.Zoom()) : QFont();
}

QColor TGrEditor::FieldTextColor() const
{
    return m_field ? v5::ToQColor(m_field->Type.Font.Color) : QColor(Qt::black);
}

// Needs a current field; callers make sure of one.
QRect TGrEditor::fieldWindowRect() const
{
    const v5::TRect r = m_field->Pools().GetPool(1).GetAbsRect(0);
    return m_host.PageToWindow(QRect(r.Left, r.Top, r.Width(), r.Height()));
}

QPoint TGrEditor::windowToScreen(const QPoint& window) const
{
    QWidget* parent = Edit().parentWidget();
    return parent ? parent->mapToGlobal(window) : window;
}

// Ignored while an edit is open, so callers that switch fields call EndEdit first. The field is
// set before ShowEditor, which reads its text, font and colours.
void TGrEditor::BeginEdit(v5::TGrField* field)
{
    if (m_editing || !field)
        return;
    m_field = field;
    ShowEditor(fieldWindowRect());
    m_editing = true;
    if (OnEnterField) {
        // Calling a copy keeps the handler alive even if it replaces OnEnterField while running.
        auto handler = OnEnterField;
        handler(*this, m_field);
    }
}

// The leave handler runs while the edit is still open, so it can still read or store the typed
// text. The field pointer stays set afterwards.
void TGrEditor::EndEdit()
{
    if (!m_editing)
        return;
    if (OnLeaveField) {
        auto handler = OnLeaveField;
        handler(*this, m_field);
    }
    // Cleared before hiding, which may store and notify the host: a refresh or a nested EndEdit
    // called from there then does nothing.
    m_editing = false;
    HideEditor();
}

void TGrEditor::EditFirstField()
{
    EndEdit();
    if (v5::TGrField* first = m_host.FirstField())
        BeginEdit(first);
}

// A null field leaves the current edit open. The caret comes last, as it needs the new text and
// geometry.
void TGrEditor::EditAt(v5::TGrField* field, const QPoint& screen)
{
    if (!field)
        return;
    EndEdit();
    BeginEdit(field);
    PlaceCaret(screen);
}

void TGrEditor::StoreEditText()
{
    if (m_editing)
        storeTyped();
}

void TGrEditor::storeTyped()
{
    // Only what was typed: a text cut to a field's height when it was shown is no edit, and
    // storing it would lose the rest of the value.
    const QString text = Edit().Text();
    if (text == m_shown)
        return;
    m_formatter.StoreText(text);
    // Remembered even when the formatter refused the text, so the same text is not tried again.
    m_shown = text;
}

// Replaces text that was typed but not yet stored.
void TGrEditor::RefreshText()
{
    if (m_editing) {
        Edit().SetText(m_formatter.FormattedText());
        m_shown = Edit().Text();
    }
}

void TGrEditor::Reposition()
{
    if (m_editing)
        Edit().setGeometry(fieldWindowRect());
}

void TGrEditor::PlaceCaret(const QPoint& screen)
{
    if (!m_field)
        return;
    if (m_field->Type.SelectText)
        Edit().selectAll();
    else
        Edit().CaretToScreenPoint(screen);
}

void TGrEditor::ShowEditor(const QRect& rect)
{
    TOxEdit& edit = Edit();
    const bool readOnly = m_field->ReadOnly();
    edit.SetColor(readOnly ? v5::ToQColor(m_field->ClientColor()) : EditColor);
    edit.SetReadOnly(readOnly);
    edit.SetAutoSize(m_field->Type.AutoHeight);
    // Formatting first: a Boolean's value picks the font style.
    const QString text = m_formatter.FormattedText();
    edit.Setup(text, m_field->Type.Alignment, rect, FieldFont(), FieldTextColor());
    // Read back from the control, not taken from the formatted text, because the control may have
    // cut it.
    m_shown = edit.Text();
    edit.show();
    edit.raise();
    // Showing a child of a hidden parent does not make it visible, and focus is then not
    // requested.
    if (edit.isVisible() && edit.isEnabled() && edit.focusPolicy() != Qt::NoFocus)
        edit.setFocus();
    // Bound after the control is filled and shown, so its own setup does not arrive as user input.
    bindEvents(edit);
    // Layouts keep the height the control gives the field.
    m_field->SetKeepScreenHeight(true);
}

void TGrEditor::HideEditor()
{
    TOxEdit& edit = Edit();
    if (m_field)
        m_field->SetKeepScreenHeight(false);
    unbindEvents();
    // Must come before the text is cleared below, or the typed text would be lost. It bypasses
    // StoreEditText, which does nothing once the edit is marked closed.
    storeTyped();
    const QRect was = edit.geometry();
    edit.hide();
    edit.SetText(QString());
    m_host.InvalidateWindowRect(was.adjusted(-10, -10, 10, 10));
}

void TGrEditor::bindEvents(TOxEdit& edit)
{
    // Remembered so that unbindEvents clears the handlers of this very control.
    m_bound = &edit;
    edit.OnKeyDown = [this](TOxEdit&, int& key, Qt::KeyboardModifiers modifiers) { editKeyDown(key, modifiers); };
    edit.OnKeyPress = [this](TOxEdit&, QChar& ch) { m_formatter.KeyPress(ch); };
    edit.OnTextChange = [this](TOxEdit&, QString& text) { m_formatter.TextChange(text); };
    edit.OnHeightChanged = [this](TOxEdit&, int height) { editHeightChanged(height); };
    edit.OnScrollRequest = [this](TOxEdit&, int dx, int dy) { m_host.ScrollView(dx, dy); };
    edit.OnMoveCursor = [this](TOxEdit&, int key, Qt::KeyboardModifiers shift, const QRect& caret) {
        editMoveCursor(key, shift, caret);
    };
    edit.OnMouseDown = [this](TOxEdit&, Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint&) {
        m_formatter.MouseDown(button, modifiers);
    };
}

void TGrEditor::unbindEvents()
{
    if (!m_bound)
        return;
    TOxEdit& edit = *m_bound;
    edit.OnKeyDown = nullptr;
    edit.OnKeyPress = nullptr;
    edit.OnTextChange = nullptr;
    edit.OnHeightChanged = nullptr;
    edit.OnScrollRequest = nullptr;
    edit.OnMoveCursor = nullptr;
    edit.OnMouseDown = nullptr;
    m_bound = nullptr;
}

// Editor commands come first and the remaining keys go to the formatter. Setting the key to 0
// marks it as used up; the function keys return with it unchanged.
void TGrEditor::editKeyDown(int& key, Qt::KeyboardModifiers modifiers)
{
    const bool ctrl = modifiers & Qt::ControlModifier;
    const bool keypad = modifiers & Qt::KeypadModifier;
    switch (key) {
    case Qt::Key_PageUp:
        m_host.ScrollView(0, -100);
        key = 0;
        return;
    case Qt::Key_PageDown:
        m_host.ScrollView(0, 100);
        key = 0;
        return;
    case Qt::Key_Plus:
    case Qt::Key_Minus:
        // Keypad plus and minus change rows when Ctrl is held; without it they stay ordinary
        // characters.
        if (keypad) {
            if (ctrl) {
                key == Qt::Key_Plus ? m_host.AppendRow() : m_host.DeleteRow();
                key = 0;
            }
            return;
        }
        break;
    case Qt::Key_F2:
        m_host.RunFieldMacro(m_field, QStringLiteral("%F2_"));
        return;
    case Qt::Key_F8:
        StoreEditText();
        return;
    case Qt::Key_F9:
        m_host.Recalculate();
        return;
    default:
        break;
    }
    m_formatter.KeyDown(key, modifiers);
}

// The new height goes into the field before the layout is redone, and the control is moved after
// that, since the layout may have shifted its field.
void TGrEditor::editHeightChanged(int height)
{
    if (!m_field)
        return;
    m_field->SetClientHeight(1, height);
    m_host.Relayout();
    Reposition();
    m_host.Redraw();
}

void TGrEditor::editMoveCursor(int key, Qt::KeyboardModifiers shift, const QRect& caret)
{
    // With a modifier held, the key does not leave the field.
    if ((shift & shiftKeys) || !m_field)
        return;
    TDirection direction;
    switch (key) {
    case Qt::Key_Left: direction = dLeft; break;
    case Qt::Key_Up: direction = dUp; break;
    case Qt::Key_Right: direction = dRight; break;
    case Qt::Key_Down: direction = dDown; break;
    case Qt::Key_Home: direction = dHome; break;
    case Qt::Key_End: direction = dEnd; break;
    default: return;
    }
    // From the control's client to page coordinates: the control lies on the field's client.
    const v5::TRect client = m_field->Pools().GetPool(1).GetAbsRect(0);
    // With the client at 120 and the caret at 30, the page position is 150. The far edges use
    // width and height, because QRect's own right and bottom lie one less.
    const v5::TRect page{client.Left + caret.left(), client.Top + caret.top(),
                         client.Left + caret.left() + caret.width(), client.Top + caret.top() + caret.height()};
    MoveTo(direction, page);
}

// Looks first in a strip level with the caret, along its row or column, then in the full width
// below or above the field. Forward moves take the first field found, backward moves the last.
void TGrEditor::MoveTo(TDirection direction, const v5::TRect& caret)
{
    if (!m_field)
        return;
    const v5::TRect r = m_field->Pools().GetPool(1).GetAbsRect(5);
    const bool forward = direction == dRight || direction == dDown || direction == dEnd;
    v5::TRect nearRegion = caret;
    switch (direction) {
    case dUp:
        nearRegion.Top = -farAway;
        nearRegion.Bottom = r.Top - 1;
        break;
    case dRight:
    case dEnd:
        // For a field spanning 100 to 300 and a caret from 40 to 60 in height, the strip starts at
        // 301 and keeps the heights 40 to 60.
        nearRegion.Left = r.Right + 1;
        nearRegion.Right = farAway;
        break;
    case dDown:
        nearRegion.Top = r.Bottom + 1;
        nearRegion.Bottom = farAway;
        break;
    case dLeft:
    case dHome:
        nearRegion.Right = r.Left - 1;
        nearRegion.Left = -farAway;
        break;
    }
    v5::TGrField* next = forward ? m_host.FirstFieldIn(nearRegion) : m_host.LastFieldIn(nearRegion);
    if (!next) {
        // From the last field of a row, Right thus continues with the first field further down.
        const v5::TRect farRegion = forward ? v5::TRect{-farAway, r.Bottom, farAway, farAway}
                                      : v5::TRect{-farAway, -farAway, farAway, r.Top};
        next = forward ? m_host.FirstFieldAt(farRegion) : m_host.LastFieldAt(farRegion);
    }
    // With no field in that direction the current edit stays open.
    if (!next)
        return;
    // The caret's old place is converted before EditAt closes the edit, so the new caret lands as
    // near to it as the next field allows.
    EditAt(next, windowToScreen(m_host.PageToWindow(QPoint(caret.Left, caret.Top))));
}

}
