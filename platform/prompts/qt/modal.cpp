#include "q7/modal.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QWindow>

namespace q7 {

namespace {

ModalRunner& runner()
{
    static ModalRunner r;
    return r;
}

bool CanOwn(const QWidget* owner, const QDialog& dialog)
{
    return owner && owner != &dialog && owner->isVisible() && !dialog.isAncestorOf(owner);
}

}

QWidget* modalOwner(const QDialog& dialog)
{
    QWidget* parent = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    if (CanOwn(parent, dialog))
        return parent;
    // Made without a parent, or with one not shown (a window kept for the next time): the
    // window it is opened from, else the program's main window.
    if (QWidget* modal = QApplication::activeModalWidget(); CanOwn(modal, dialog))
        return modal;
    if (QWidget* active = QApplication::activeWindow(); CanOwn(active, dialog))
        return active;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(top) && CanOwn(top, dialog) && !top->isMinimized())
            return top;
    return nullptr;
}

int runModal(QDialog& dialog)
{
    // The window manager keeps a modal window over its owner and brings it back with it; one
    // owned by nobody belongs to the application's hidden leader window, and stays hidden
    // when the minimised program is restored, every click and key of the program ignored.
    if (QWidget* owner = modalOwner(dialog)) {
        dialog.winId();
        if (QWindow* window = dialog.windowHandle())
            window->setTransientParent(owner->windowHandle());
    }
    if (runner())
        return runner()(dialog);
    return dialog.exec();
}

ModalRunner setModalRunner(ModalRunner r)
{
    ModalRunner previous = std::move(runner());
    runner() = std::move(r);
    return previous;
}

QHBoxLayout* okCancelRow(QDialog& dialog)
{
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Anuluj"), &dialog);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    return row;
}

ScriptedModalGuard::ScriptedModalGuard()
{
    m_previous = setModalRunner([this](QDialog& dialog) {
        names << dialog.objectName();
        titles << dialog.windowTitle();
        dialog.setResult(QDialog::Rejected);
        dialog.show();
        if (steps.isEmpty()) {
            dialog.reject();
        } else {
            Step step = steps.takeFirst();
            step(dialog);
            // A step that neither accepted nor rejected leaves the dialog rejected.
            if (dialog.isVisible())
                dialog.reject();
        }
        return dialog.result();
    });
}

ScriptedModalGuard::~ScriptedModalGuard()
{
    setModalRunner(std::move(m_previous));
}

}
