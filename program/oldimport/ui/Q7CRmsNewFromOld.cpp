/*
 * Puts the import behind two dialogs: one starts it and shows its progress, the other asks for a
 * shorter name. Execute runs the import synchronously inside the button's click and lends it
 * callbacks that drive the gauge and open the name dialog on top of the window. The running flag
 * is shared by Execute, closeEvent and reject, so that neither a second start nor a closing can
 * cut into a run.
 */
#include "Q7CRmsNewFromOld.h"

#include "Q7CRmsNew.h"

#include <q7/exception.h>
#include <q7/longwords.h>
#include <q7/modal.h>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

TFRmsNameModify::TFRmsNameModify(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FRmsNameModify"));
    setWindowTitle(QStringLiteral("Modyfikacja nazwy nakładu"));
    auto* layout = new QVBoxLayout(this);
    edOldName = new QPlainTextEdit(this);
    edOldName->setObjectName(QStringLiteral("edOldName"));
    q7::wrapLongWords(*edOldName);
    edOldName->setReadOnly(true);
    edOldName->setFixedHeight(72);
    // Without a horizontal bar the whole name has to wrap into view, long words included.
    edOldName->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* oldLabel = new QLabel(QStringLiteral("Dotychczasowa nazwa"), this);
    oldLabel->setBuddy(edOldName);
    edName = new QLineEdit(this);
    edName->setObjectName(QStringLiteral("edName"));
    // Keep equal to TQ7CRmsNewImport::MaxName: Run stores the answer without measuring it again.
    edName->setMaxLength(80);
    auto* newLabel = new QLabel(QStringLiteral("&Nowa nazwa"), this);
    // The buddy makes Alt+N in the label move the focus to the edit.
    newLabel->setBuddy(edName);
    layout->addWidget(oldLabel);
    layout->addWidget(edOldName);
    layout->addWidget(newLabel);
    layout->addWidget(edName);
    layout->addLayout(q7::okCancelRow(*this));
    resize(560, 200);
}

std::optional<QString> AskShorterName(const QString& fullName, const QString& shortened, QWidget* parent)
{
    TFRmsNameModify dialog(parent);
    dialog.edOldName->setPlainText(fullName);
    // Accepting without typing therefore keeps the cut name, less its outer spaces.
    dialog.edName->setText(shortened);
    // An empty optional makes the import leave this input out and count it as skipped.
    if (q7::runModal(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.edName->text().trimmed();
}

TFQ7CRmsNewFromOld::TFQ7CRmsNewFromOld(TFQ7CDataSql& sql, TFQ7CBase& base, QWidget* parent)
    : QDialog(parent), m_sql(sql), m_base(base)
{
    setObjectName(QStringLiteral("FQ7CRmsNewFromOld"));
    setWindowTitle(QStringLiteral("Uzupełnianie bazy RMS"));
    Gauge = new QProgressBar(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    bnExecute = new QPushButton(QStringLiteral("&Wykonaj"), this);
    bnExecute->setObjectName(QStringLiteral("bnExecute"));
    bnClose = new QPushButton(QStringLiteral("&Zamknij"), this);
    bnClose->setObjectName(QStringLiteral("bnClose"));
    // Keeps Enter from pressing this button; it goes to bnExecute, which stays auto-default as
    // buttons in a QDialog are.
    bnClose->setAutoDefault(false);
    connect(bnExecute, &QPushButton::clicked, this, [this] { Execute(); });
    // accept does not pass through reject, so during a run it is the disabled button that bars
    // this way out.
    connect(bnClose, &QPushButton::clicked, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Gauge);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bnExecute);
    buttons->addWidget(bnClose);
    layout->addLayout(buttons);
    resize(420, 100);
}

void TFQ7CRmsNewFromOld::closeEvent(QCloseEvent* event)
{
    // The name dialog handles events in the middle of a run, so a request to close can arrive
    // while the import still uses this window.
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFQ7CRmsNewFromOld::reject()
{
    // Escape comes here without a close event, so the flag has to be tested in both places.
    if (!m_running)
        QDialog::reject();
}

void TFQ7CRmsNewFromOld::Execute()
{
    // Execute is public and can be called without the button, so disabling the button alone would
    // not stop a second run.
    if (m_running)
        return;
    m_running = true;
    bnExecute->setEnabled(false);
    bnClose->setEnabled(false);
    TQ7CRmsNewImport import(m_sql, m_base);
    import.ShortenName = [this](const QString& full, const QString& shortened) { return AskShorterName(full, shortened, this); };
    import.Range = [this](int maximum) {
        // An empty register reports -1, which becomes 0 so that the maximum never falls below the
        // minimum. The value is then set back from where an earlier run left it.
        Gauge->setRange(0, std::max(maximum, 0));
        Gauge->setValue(0);
    };
    import.Position = [this](int value) {
        Gauge->setValue(value);
        // No events are processed meanwhile: the gauge paints itself now.
        if (Gauge->isVisible())
            Gauge->repaint();
    };
    // The import tells its own failures; the buttons come back whatever happened.
    try {
        import.Run();
        // Reached whether Run committed or rolled back, as its answer is not looked at; only an
        // exception skips it.
        m_sql.RefreshMainTransaction();
    } catch (const q7::Exception&) {
    }
    bnExecute->setEnabled(true);
    bnClose->setEnabled(true);
    m_running = false;
}
