/*
 * Builds a settings dialog with a list of items on the left and, on the right, a stack of panels
 * from which the item's kind picks one. Choosing another row first runs StoreCurrent for the item
 * being left and then ShowItem for the new one. ShowItem fills the editor and remembers what it
 * shows; StoreCurrent compares the editor with that and writes only a difference, except for the
 * colour panel. While m_loading is set, the change handlers ignore text put in by code. Accepting
 * the dialog stores the item being edited; closing it another way leaves that edit unwritten.
 */
#include "Q7CConfigWindow.h"

#include "OxBoxes.h"

#include <Q7CMinimize.h>

#include <q7/exception.h>
#include <q7/numtext.h>
#include <q7/registry.h>
#include <q7/prompts.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace {

// Counted on the editor's text, where a line break is one character. The stored text can be
// longer: 500 characters with 10 line breaks among them are stored as 510.
constexpr int kMemoMax = 500;

// A memo keeps its lines apart with CR LF in the registry, as the settings always did.
QString memoToStored(QString text)
{
    // Expects text whose lines end in a bare LF, as the memo editor returns it; a CR LF passed in
    // would come out with two CRs.
    return text.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
}

QString memoFromStored(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// The number editor groups the whole digits in threes with the hard space of a Polish
// desktop while the user types; the stored text is the number without the grouping.
constexpr QChar kGroupSeparator(0x00A0);

// Drops the hard space wherever it stands, also one pasted between words; ordinary spaces stay.
QString ungrouped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (c != kGroupSeparator)
            out += c;
    return out;
}

// The whole digits after an optional sign and leading blanks grouped in threes; anything
// after them (decimal separator, fraction, exponent, stray text) stays as it is.
QString grouped(const QString& text)
{
    // Starting from the bare text lets already grouped text be grouped again: separators left in
    // the wrong place by an edit vanish before new ones are set.
    const QString plain = ungrouped(text);
    qsizetype start = 0;
    while (start < plain.size() && plain[start] == u' ')
        ++start;
    if (start < plain.size() && (plain[start] == u'-' || plain[start] == u'+'))
        ++start;
    // isDigit also accepts the digits of other scripts, so the bound of 128 keeps the run to 0-9.
    qsizetype end = start;
    while (end < plain.size() && plain[end].isDigit() && plain[end].unicode() < 128)
        ++end;
    QString out = plain.left(start);
    for (qsizetype i = start; i < end; ++i) {
        // A separator goes in where the digits still to come are a multiple of three. For
        // "-1234567,89" start is 1 and end is 8, so separators fall before index 2 (six left) and
        // index 5 (three left), giving "-1 234 567,89". The test against start keeps "123" from
        // getting a leading one.
        if (i > start && (end - i) % 3 == 0)
            out += kGroupSeparator;
        out += plain[i];
    }
    return out + plain.mid(end);
}

// Reformats the editor's text after a user edit, keeping the caret after the same character.
void formatWhileEditing(QLineEdit* edit)
{
    const QString text = edit->text();
    const QString formatted = grouped(text);
    if (formatted == text)
        return;
    // The caret is carried over as a count of real characters, since separators may come and go on
    // its left. Typing 4 after "123" gives before = 4, and in "1 234" the fourth real character
    // ends at position 5.
    qsizetype before = 0;   // characters other than separators before the caret
    for (qsizetype i = 0; i < edit->cursorPosition() && i < text.size(); ++i)
        if (text[i] != kGroupSeparator)
            ++before;
    // Stops right after the counted character, so a separator that follows it stays to the right
    // of the caret. Deleting the separator of "1 234" therefore brings it back with the caret
    // still after the 1.
    qsizetype pos = 0;
    for (qsizetype seen = 0; pos < formatted.size() && seen < before; ++pos)
        if (formatted[pos] != kGroupSeparator)
            ++seen;
    const QSignalBlocker block(edit);   // the text changes, the number does not
    edit->setText(formatted);
    // setText leaves the caret at the end, so the position has to be set after it.
    edit->setCursorPosition(int(pos));
}

// Made without a parent; the stacked widget takes ownership when the constructor adds the panel to
// it.
QWidget* panel(const char* name)
{
    auto* w = new QWidget;
    w->setObjectName(QLatin1String(name));
    return w;
}

}

TFQ7CConfig::TFQ7CConfig(TQ7CConfig& config, QWidget* parent)
    : QDialog(parent), m_config(config)
{
    setObjectName(QStringLiteral("FQ7CConfig"));
    setWindowTitle(QStringLiteral("Parametry programu"));
    setWindowFlag(Qt::WindowMinimizeButtonHint);

    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("ListView"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setMinimumWidth(220);
    // Rows follow the order of Items(), so a row number serves directly as the index into Items()
    // and into the stored values.
    for (const TQ7CConfigItem& it : TQ7CConfig::Items())
        m_list->addItem(it.Caption);

    // Text.
    m_panelText = panel("PanelText");
    m_lbText = new QLabel;
    m_lbText->setObjectName(QStringLiteral("lbText"));
    m_edText = new QLineEdit;
    m_edText->setObjectName(QStringLiteral("edText"));
    m_lbText->setBuddy(m_edText);
    {
        auto* l = new QVBoxLayout(m_panelText);
        l->addWidget(m_lbText);
        l->addWidget(m_edText);
        l->addStretch();
    }

    // Number.
    m_panelNum = panel("PanelNum");
    m_lbNum = new QLabel;
    m_lbNum->setObjectName(QStringLiteral("lbNum"));
    m_edNum = new QLineEdit;
    m_edNum->setObjectName(QStringLiteral("edNum"));
    m_edNum->setAlignment(Qt::AlignRight);
    m_lbNum->setBuddy(m_edNum);
    {
        auto* l = new QVBoxLayout(m_panelNum);
        l->addWidget(m_lbNum);
        l->addWidget(m_edNum);
        l->addStretch();
    }
    // textChanged also comes from setText, so the flag is raised only outside ShowItem's filling.
    connect(m_edNum, &QLineEdit::textChanged, this, [this] {
        if (!m_loading)
            m_numberChanged = true;
    });
    // textEdited comes from user edits only, so the setText inside the formatter does not call it
    // again.
    connect(m_edNum, &QLineEdit::textEdited, this, [this] { formatWhileEditing(m_edNum); });
    // Comes on Enter or when the editor loses the focus. After the error box a text that is no
    // number gives way to the last one shown or stored, which m_shownText holds without
    // separators.
    connect(m_edNum, &QLineEdit::editingFinished, this, [this] {
        if (!CheckNumber())
            m_edNum->setText(grouped(m_shownText));
    });

    // Memo.
    m_panelMemo = panel("PanelMemo");
    m_edMemo = new QPlainTextEdit;
    m_edMemo->setObjectName(QStringLiteral("edMemo"));
    {
        auto* l = new QVBoxLayout(m_panelMemo);
        l->addWidget(m_edMemo);
    }
    connect(m_edMemo, &QPlainTextEdit::textChanged, this, [this] {
        if (m_loading)
            return;
        const QString text = m_edMemo->toPlainText();
        // The surplus is cut from the end, so a paste into the middle of a full memo pushes out
        // its tail. setPlainText emits textChanged again; m_loading keeps that from re-entering
        // here.
        if (text.size() > kMemoMax) {
            m_loading = true;
            m_edMemo->setPlainText(text.left(kMemoMax));
            m_edMemo->moveCursor(QTextCursor::End);
            m_loading = false;
        }
    });

    // Check box.
    m_panelCBox = panel("PanelCBox");
    m_edCheckBox = new QCheckBox;
    m_edCheckBox->setObjectName(QStringLiteral("edCheckBox"));
    {
        auto* l = new QVBoxLayout(m_panelCBox);
        l->addWidget(m_edCheckBox);
        l->addStretch();
    }

    // Folder.
    m_panelPath = panel("PanelPath");
    m_lbPath = new QLabel;
    m_lbPath->setObjectName(QStringLiteral("lbPath"));
    m_edPath = new QLineEdit;
    m_edPath->setObjectName(QStringLiteral("edPath"));
    m_lbPath->setBuddy(m_edPath);
    auto* bnPath = new QToolButton;
    bnPath->setObjectName(QStringLiteral("bnPath"));
    bnPath->setText(QStringLiteral("..."));
    {
        auto* l = new QVBoxLayout(m_panelPath);
        l->addWidget(m_lbPath);
        auto* row = new QHBoxLayout;
        row->addWidget(m_edPath);
        row->addWidget(bnPath);
        l->addLayout(row);
        l->addStretch();
    }
    // The index is read at the click, as one button serves all folder items. The chosen folder
    // only fills the edit; StoreCurrent writes it later. A refused dialog changes nothing.
    connect(bnPath, &QToolButton::clicked, this, [this] {
        const int i = m_currentIndex;
        const QString caption = i >= 0 ? TQ7CConfig::Items()[i].Caption : QString();
        if (auto chosen = q7::prompts().folder(caption, m_edPath->text()))
            m_edPath->setText(*chosen);
    });

    // Radio group.
    m_panelRBox = panel("PanelRBox");
    m_edRadioBox = new QGroupBox;
    m_edRadioBox->setObjectName(QStringLiteral("edRadioBox"));
    m_radioLayout = new QVBoxLayout(m_edRadioBox);
    m_radioGroup = new QButtonGroup(this);
    {
        auto* l = new QVBoxLayout(m_panelRBox);
        l->addWidget(m_edRadioBox);
        l->addStretch();
    }

    // Dock.
    m_panelDock = panel("PanelDock");
    m_dockLayout = new QVBoxLayout(m_panelDock);
    m_dockLayout->setContentsMargins(0, 0, 0, 0);

    m_panels = new QStackedWidget;
    for (QWidget* p : {m_panelText, m_panelNum, m_panelMemo, m_panelCBox, m_panelPath, m_panelRBox, m_panelDock})
        m_panels->addWidget(p);

    m_bnWrite = new QPushButton(QStringLiteral("&Zamknij"));
    m_bnWrite->setObjectName(QStringLiteral("bnWrite"));
    m_bnWrite->setDefault(true);
    connect(m_bnWrite, &QPushButton::clicked, this, &QDialog::accept);

    auto* top = new QHBoxLayout;
    top->addWidget(m_list);
    top->addWidget(m_panels, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_bnWrite);
    auto* main = new QVBoxLayout(this);
    main->addLayout(top, 1);
    main->addLayout(bottom);
    resize(640, 400);

    // StoreCurrent must run before ShowItem, which overwrites both the editor and m_currentIndex.
    // A value that could not be stored does not hold the user back: the new item is shown and the
    // edit is lost.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row < 0 || row == m_currentIndex)
            return;
        StoreCurrent();
        ShowItem(row);
    });
    // Done after the connection above, so that selecting the first row also shows its item.
    // StoreCurrent does nothing then, because m_currentIndex is still -1.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
}

// A factory set after its window was made has no effect on that window, which ShowItem keeps and
// reuses for its state.
void TFQ7CConfig::setDockFactory(int state, DockFactory factory)
{
    m_factories[state] = std::move(factory);
    // The window opens on its first item, which may be this docked window: dock it now that
    // it can be made.
    if (m_currentIndex >= 0 && !m_docked) {
        const TQ7CConfigItem& it = TQ7CConfig::Items()[m_currentIndex];
        if (it.Kind == ckDock && it.State == state)
            ShowItem(m_currentIndex);
    }
}

// An empty text passes, and so does a number in either of the two formats. The parsed value is
// discarded: StoreCurrent writes the text as typed, without the separators.
bool TFQ7CConfig::CheckNumber()
{
    const QString text = ungrouped(m_edNum->text()).trimmed();
    double v;
    if (text.isEmpty() || q7::tryStrToFloat(text, v, q7::fileFormat()) || q7::tryStrToFloat(text, v, q7::polishFormat()))
        return true;
    ErrorBox(QStringLiteral("Wartość <%1> nie jest liczbą").arg(ungrouped(m_edNum->text())));
    return false;
}

void TFQ7CConfig::ShowItem(int index)
{
    const auto& items = TQ7CConfig::Items();
    if (index < 0 || index >= items.size())
        return;
    const TQ7CConfigItem& it = items[index];
    // The value list may be shorter than the item list; an item without a value is shown as empty.
    const QString value = index < m_config.Values.size() ? m_config.Values[index] : QString();
    const QString label = u'&' + it.Caption;
    Undock();
    m_loading = true;
    switch (it.Kind) {
    case ckText:
        m_lbText->setText(label);
        m_edText->setText(value);
        // Read back from the editor instead of copying the value, so that anything the editor
        // itself alters does not count as a change by the user.
        m_shownText = m_edText->text();
        m_panels->setCurrentWidget(m_panelText);
        break;
    case ckNumber:
        m_lbNum->setText(label);
        m_edNum->setText(grouped(value));
        m_shownText = ungrouped(m_edNum->text());
        m_panels->setCurrentWidget(m_panelNum);
        break;
    case ckMemo:
        m_edMemo->setPlainText(memoFromStored(value));
        m_shownText = memoToStored(m_edMemo->toPlainText());
        m_panels->setCurrentWidget(m_panelMemo);
        break;
    case ckCheckBox:
        m_edCheckBox->setText(label);
        // Only 1 checks the box; an empty text, one that is no number, or another number leaves it
        // clear.
        m_edCheckBox->setChecked(q7::strToIntDef(value, 0) == 1);
        m_shownChecked = m_edCheckBox->isChecked();
        m_panels->setCurrentWidget(m_panelCBox);
        break;
    case ckFolder:
        m_lbPath->setText(label);
        m_edPath->setText(value);
        m_shownText = m_edPath->text();
        m_panels->setCurrentWidget(m_panelPath);
        break;
    case ckRadio: {
        m_edRadioBox->setTitle(QStringLiteral(" &") + it.Caption + u' ');
        // The group is rebuilt for each radio item, since the choices differ. Deleting a button
        // also takes it out of the layout.
        for (QAbstractButton* b : m_radioGroup->buttons()) {
            m_radioGroup->removeButton(b);
            delete b;
        }
        for (int i = 0; i < it.Choices.size(); ++i) {
            auto* b = new QRadioButton(it.Choices[i]);
            // The button's id is the index of its choice, and that id is the number StoreCurrent
            // writes.
            m_radioGroup->addButton(b, i);
            m_radioLayout->addWidget(b);
        }
        // A stored number beyond the choices shows no choice.
        const int choice = q7::strToIntDef(value, 0);
        if (QAbstractButton* b = m_radioGroup->button(choice))
            b->setChecked(true);
        // -1 when no button is checked. StoreCurrent writes no negative choice, so a stored number
        // without a button survives until the user picks one.
        m_shownChoice = m_radioGroup->checkedId();
        m_panels->setCurrentWidget(m_panelRBox);
        break;
    }
    case ckDock: {
        // Each docked window is made once per state and kept. A factory that returns null is not
        // remembered, so it is asked again the next time the item is shown.
        QWidget* form = m_dockForms.value(it.State);
        if (!form && m_factories.contains(it.State) && m_factories[it.State]) {
            form = m_factories[it.State](m_panelDock);
            if (form)
                m_dockForms[it.State] = form;
        }
        if (form) {
            m_dockLayout->addWidget(form);
            form->show();
            m_docked = form;
        }
        m_panels->setCurrentWidget(m_panelDock);
        break;
    }
    default:
        break;
    }
    m_loading = false;
    m_currentIndex = index;
    m_numberChanged = false;
}

// The window is hidden and leaves the layout but is not deleted; m_dockForms still holds it for
// the next visit.
void TFQ7CConfig::Undock()
{
    if (!m_docked)
        return;
    m_docked->hide();
    m_dockLayout->removeWidget(m_docked);
    m_docked = nullptr;
}

// On false the callers leave the remembered value alone, so the edit still counts as changed.
bool TFQ7CConfig::Store(const QString& text)
{
    try {
        m_config.StoreValue(m_currentIndex, text);
        return true;
    } catch (const q7::ERegistryException& e) {
        // A settings file that cannot be written is told by the settings store's warning.
        if (!e.told())
            ErrorBox(e.message());
        return false;
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
        return false;
    }
}

// Works on m_currentIndex, the item whose editor is filled, although the list may already stand on
// another row. After a successful write the remembered value is updated, so a second call writes
// nothing.
void TFQ7CConfig::StoreCurrent()
{
    if (m_currentIndex < 0)
        return;
    const TQ7CConfigItem& it = TQ7CConfig::Items()[m_currentIndex];
    switch (it.Kind) {
    case ckText:
    case ckFolder: {
        const QString text = (it.Kind == ckText ? m_edText : m_edPath)->text();
        if (text != m_shownText && Store(text))
            m_shownText = text;
        break;
    }
    case ckNumber: {
        const QString text = ungrouped(m_edNum->text());
        // The order matters: CheckNumber can put up an error box, so it runs only for a text that
        // really differs, and Store comes last so that only a valid number is written.
        if (m_numberChanged && text != m_shownText && CheckNumber() && Store(text))
            m_shownText = text;
        break;
    }
    case ckMemo: {
        // Compared in the stored form, with CR LF, as ShowItem remembered it; comparing the bare
        // editor text would make a memo of several lines look changed.
        const QString text = memoToStored(m_edMemo->toPlainText());
        if (text != m_shownText && Store(text))
            m_shownText = text;
        break;
    }
    case ckCheckBox: {
        const bool checked = m_edCheckBox->isChecked();
        if (checked != m_shownChecked && Store(checked ? QStringLiteral("1") : QStringLiteral("0")))
            m_shownChecked = checked;
        break;
    }
    case ckRadio: {
        const int choice = m_radioGroup->checkedId();
        if (choice >= 0 && choice != m_shownChoice && Store(QString::number(choice)))
            m_shownChoice = choice;
        break;
    }
    case ckDock: {
        // Leaving the colour panel stores the colours it shows, changed or not: the defaults
        // shown on a first run are then what the next run reads.
        if (it.State == dsColors) {
            try {
                m_config.Colors.Save();
            } catch (const q7::ERegistryException& e) {
                if (!e.told())
                    ErrorBox(e.message());
            } catch (const q7::Exception& e) {
                ErrorBox(e.message());
            }
        }
        Undock();
        break;
    }
    default:
        ShowMessageBox(QStringLiteral("Typ konfiguracji bez obsługi"), ox::Plain, ox::Ok, q7::BtnOk, 0, false);
        break;
    }
}

// The value is stored while the window is still open, so an error box appears over it; the window
// closes even when storing failed. Rejecting does not take back values already written on changing
// rows.
void TFQ7CConfig::done(int result)
{
    if (result == QDialog::Accepted)
        StoreCurrent();
    QDialog::done(result);
}

void TFQ7CConfig::showEvent(QShowEvent* event)
{
    // An edit left behind by closing without "&Zamknij" was not stored: show what is.
    if (m_currentIndex >= 0 && TQ7CConfig::Items()[m_currentIndex].Kind != ckDock)
        ShowItem(m_currentIndex);
    QDialog::showEvent(event);
}

void TFQ7CConfig::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    // Modal over the program: the whole program goes down with it.
    MinimizeProgramWith(this, event);
}
