#pragma once
// The settings window "Parametry programu": the named settings on the left, one editor on
// the right, "&Zamknij" below. It edits the program's TQ7CConfig, which is loaded before the
// window is built (TQ7CConfig::Start); the window writes a value only when the user changed it.
#include "Q7CConfig.h"

#include <QDialog>
#include <QMap>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

class TFQ7CConfig : public QDialog {
public:
    explicit TFQ7CConfig(TQ7CConfig& config, QWidget* parent = nullptr);

    TQ7CConfig& Config() { return m_config; }
    // The item whose editor is shown; -1 before any.
    int CurrentIndex() const { return m_currentIndex; }
    // Set by the number editor when its text changes; cleared when another item is shown.
    bool NumberChanged() const { return m_numberChanged; }

    // The window docked for a kind-12 item is made by its factory on first use, with the dock
    // panel as its parent (state 1: the catalogue-library list, state 2: the colour panel).
    // Without a factory the dock panel stays empty.
    using DockFactory = std::function<QWidget*(QWidget* parent)>;
    void setDockFactory(int state, DockFactory factory);
    QWidget* DockedForm() const { return m_docked; }

    // Stores the value of the item being edited when the user changed it. A value that cannot
    // be written is reported in an error box and the old value stays.
    void StoreCurrent();

    // Accepting (also through "&Zamknij") stores the value being edited.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    // Minimising this window minimises the whole application.
    void changeEvent(QEvent* event) override;

private:
    void ShowItem(int index);
    bool Store(const QString& text);
    void Undock();
    bool CheckNumber();

    TQ7CConfig& m_config;
    int m_currentIndex = -1;
    bool m_numberChanged = false;
    bool m_loading = false;

    // What the editor showed when the item was chosen.
    QString m_shownText;
    bool m_shownChecked = false;
    int m_shownChoice = -1;

    QMap<int, DockFactory> m_factories;
    QMap<int, QWidget*> m_dockForms;
    QWidget* m_docked = nullptr;

    QListWidget* m_list;
    QStackedWidget* m_panels;
    QWidget* m_panelText;
    QLabel* m_lbText;
    QLineEdit* m_edText;
    QWidget* m_panelNum;
    QLabel* m_lbNum;
    QLineEdit* m_edNum;
    QWidget* m_panelMemo;
    QPlainTextEdit* m_edMemo;
    QWidget* m_panelCBox;
    QCheckBox* m_edCheckBox;
    QWidget* m_panelPath;
    QLabel* m_lbPath;
    QLineEdit* m_edPath;
    QWidget* m_panelRBox;
    QGroupBox* m_edRadioBox;
    QVBoxLayout* m_radioLayout;
    QButtonGroup* m_radioGroup;
    QWidget* m_panelDock;
    QVBoxLayout* m_dockLayout;
    QPushButton* m_bnWrite;
};
