#include "q7/modal.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

namespace q7 {

namespace {

ModalRunner& runner()
{
    static ModalRunner r;
    return r;
}

}

int runModal(QDialog& dialog)
{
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
