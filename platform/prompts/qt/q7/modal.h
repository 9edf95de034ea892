#pragma once
// Every modal dialog of the program runs through runModal, so that tests can fill a dialog and
// accept or reject it without an event loop of its own (never exec() in a test).
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QHBoxLayout;
class QWidget;

namespace q7 {

using ModalRunner = std::function<int(QDialog&)>;

// Runs the dialog modally through the installed runner and returns its result
// (QDialog::Accepted or Rejected). The default runner is exec(). The dialog belongs to its
// owner (modalOwner) while it runs.
int runModal(QDialog& dialog);
// The window a modal dialog belongs to: its parent's window when that is shown, else the
// window it is opened from (the modal window in front, else the active window), else the
// program's main window; none when no window is shown.
QWidget* modalOwner(const QDialog& dialog);
// Installs a runner (none: exec() again) and returns the previous one.
ModalRunner setModalRunner(ModalRunner runner);

// The dialogs' usual button row, right-aligned: "OK" (btnOk, the default: accept) and
// "Anuluj" (btnCancel: reject). The caller puts it into its layout.
QHBoxLayout* okCancelRow(QDialog& dialog);

// Test double of runModal for the lifetime of the guard: shows the dialog (without a loop),
// records its object name and title, and hands it to the next scripted step, which fills it
// and calls accept() or reject(); without a step the dialog is rejected. The result is the
// dialog's result after the step.
class ScriptedModalGuard {
public:
    using Step = std::function<void(QDialog&)>;
    ScriptedModalGuard();
    ~ScriptedModalGuard();
    ScriptedModalGuard(const ScriptedModalGuard&) = delete;
    ScriptedModalGuard& operator=(const ScriptedModalGuard&) = delete;

    QList<Step> steps;
    QStringList names;    // object names of the dialogs run, in order
    QStringList titles;   // their window titles

private:
    ModalRunner m_previous;
};

}
