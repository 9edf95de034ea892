/*
 * Builds the dialog with its three check lists, log and gauge, and runs the checked imports one
 * after another on the calling thread. Execute passes the dialog itself to TQ7COldImport as the
 * sink, so Log, Range and Position are called back while Execute is still on the stack. During
 * that stretch m_running makes closeEvent, reject and a second Execute do nothing. The order of
 * the passes matters: links and prices refer to inputs that the RMS step carries over.
 */
#include "Q7CImpQ7Old.h"

#include <BtStat.h>
#include <OxBoxes.h>
#include <Q7CBase.h>
#include <Q7CConfig.h>
#include <Q7CDataSql.h>
#include <Q7CMinimize.h>
#include <Q7CSystem.h>
#include <q7/prompts.h>

#include <QCloseEvent>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The constructor given the list inserts the item, and the list then owns it. For price files and
// catalogues the text is also the data: Execute passes it on as the file name, so it must stay
// undecorated.
QListWidget* CheckList(QWidget* parent, const char* name, const QStringList& items)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QLatin1String(name));
    for (const QString& text : items) {
        auto* item = new QListWidgetItem(text, list);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        // Qt draws no check box until a check state has been set, even with the flag on.
        item->setCheckState(Qt::Unchecked);
    }
    return list;
}

// The buddy makes the "&" letter of the caption move the focus to the control. Adding the control
// to the layout also hands it over to the box as its parent.
QWidget* Labelled(QWidget* parent, const QString& caption, QWidget* control)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(caption, box);
    label->setBuddy(control);
    layout->addWidget(label);
    layout->addWidget(control, 1);
    return box;
}

}

TFQ7CImpQ7Old::TFQ7CImpQ7Old(TFQ7CDataSql& sql, TFQ7CBase& base, TQ7CKnrSource& link, QWidget* parent)
    : QDialog(parent), m_sql(sql), m_base(base), m_link(link)
{
    setObjectName(QStringLiteral("FQ7CImpQ7Old"));
    setWindowTitle(QStringLiteral("Import baz danych ze starego systemu Q7"));
    // Minimising the window takes the program down with it (changeEvent): it needs the button.
    setWindowFlag(Qt::WindowMinimizeButtonHint);
    // Execute goes by row number: 0 runs ImportRms, 1 ImportSek, 2 ImportPow. Reordering these
    // texts means changing the choice there.
    clbData = CheckList(this, "clbData", {QStringLiteral("RMS"), QStringLiteral("Sekocenbud"), QStringLiteral("Powiązania")});
    clbPrices = CheckList(this, "clbPrices", OldPriceFiles(ConfigValue(QStringLiteral("Folder bazy CEN"))));
    clbKnr = CheckList(this, "clbKnr", OldCatalogueFiles(ConfigValue(QStringLiteral("Folder bazy KNR"))));
    RichEdit = new QPlainTextEdit(this);
    RichEdit->setObjectName(QStringLiteral("RichEdit"));
    RichEdit->setReadOnly(true);
    RichEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
    Gauge = new QProgressBar(this);
    Gauge->setObjectName(QStringLiteral("Gauge"));
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    bnExecute = new QPushButton(QStringLiteral("&Wykonaj"), this);
    bnExecute->setObjectName(QStringLiteral("bnExecute"));
    bnClose = new QPushButton(QStringLiteral("&Zamknij"), this);
    bnClose->setObjectName(QStringLiteral("bnClose"));
    // Push buttons in a QDialog are auto-default; with this one off, Enter is left to bnExecute.
    bnClose->setAutoDefault(false);
    connect(bnExecute, &QPushButton::clicked, this, [this] { Execute(); });
    connect(bnClose, &QPushButton::clicked, this, &QDialog::reject);

    auto* lists = new QHBoxLayout;
    lists->addWidget(Labelled(this, QStringLiteral("&Rejestry"), clbData));
    lists->addWidget(Labelled(this, QStringLiteral("&Cenniki"), clbPrices));
    lists->addWidget(Labelled(this, QStringLiteral("&Katalogi KNR"), clbKnr));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Gauge, 1);
    buttons->addWidget(bnExecute);
    buttons->addWidget(bnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists, 2);
    layout->addWidget(RichEdit, 3);
    layout->addLayout(buttons);
    resize(640, 480);
}

void TFQ7CImpQ7Old::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    MinimizeProgramWith(this, event);
}

// Covers the close button of the window frame, while reject covers Escape and bnClose. The running
// import holds a reference to this dialog as its sink, so the dialog has to stay until Execute
// ends.
void TFQ7CImpQ7Old::closeEvent(QCloseEvent* event)
{
    if (m_running) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFQ7CImpQ7Old::reject()
{
    if (!m_running)
        QDialog::reject();
}

void TFQ7CImpQ7Old::Log(const QString& line)
{
    RichEdit->appendPlainText(line);
    RichEdit->verticalScrollBar()->setValue(RichEdit->verticalScrollBar()->maximum());
}

void TFQ7CImpQ7Old::Range(int maximum)
{
    // The imports pass the record count less one, so an empty register gives -1, raised here to 0.
    Gauge->setRange(0, std::max(maximum, 0));
    Gauge->setValue(0);
    Gauge->repaint();
}

void TFQ7CImpQ7Old::Position(int value)
{
    // A catalogue reports a great many positions; one that changes nothing costs no repaint.
    if (value == Gauge->value())
        return;
    Gauge->setValue(value);
    // No events are processed while an import runs: the gauge paints itself now.
    if (Gauge->isVisible())
        Gauge->repaint();
}

std::optional<QString> TFQ7CImpQ7Old::CatalogueFolder()
{
    const QString start = !SystemFolders.EstimatesDir.isEmpty() ? SystemFolders.EstimatesDir : QDir::homePath();
    return q7::prompts().folder(QStringLiteral("Folder plików katalogów (.q7k)"), q7::existingFolder(start));
}

// Each item commits or rolls back by itself inside TQ7COldImport, so a failure leaves the earlier
// items stored and the loops go on to the next one.
void TFQ7CImpQ7Old::Execute()
{
    if (m_running)
        return;
    bool anything = false;
    for (QListWidget* list : {clbData, clbPrices, clbKnr})
        for (int i = 0; i < list->count(); ++i)
            anything = anything || list->item(i)->checkState() == Qt::Checked;
    if (!anything) {
        // A run with nothing to do would look like a run that did nothing.
        InfoBox(QStringLiteral("Nie zaznaczono niczego do importu.\nZaznacz na listach „Rejestry”, „Cenniki” lub "
                               "„Katalogi KNR” dane, które mają być przeniesione, i wybierz „Wykonaj”."));
        return;
    }
    m_running = true;
    bnExecute->setEnabled(false);
    bnClose->setEnabled(false);
    RichEdit->clear();
    TQ7COldImport import(m_sql, m_base, *this);
    for (int i = 0; i < clbData->count(); ++i) {
        QListWidgetItem* item = clbData->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        const bool done = i == 0 ? import.ImportRms() : i == 1 ? import.ImportSek() : import.ImportPow();
        if (done)
            item->setCheckState(Qt::Unchecked);
    }
    for (int i = 0; i < clbPrices->count(); ++i) {
        QListWidgetItem* item = clbPrices->item(i);
        if (item->checkState() == Qt::Checked && import.ImportPriceFile(item->text()))
            item->setCheckState(Qt::Unchecked);
    }
    std::optional<QString> folder;
    // Kept apart from the folder because a cancelled prompt also leaves the folder empty. With
    // three catalogues checked and the prompt cancelled there is one question and one log line,
    // and all three stay checked.
    bool asked = false;
    for (int i = 0; i < clbKnr->count(); ++i) {
        QListWidgetItem* item = clbKnr->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        if (!asked) {
            asked = true;
            folder = CatalogueFolder();
            if (!folder)
                Log(QStringLiteral("Nie wybrano folderu plików katalogów - katalogów nie zapisano."));
        }
        if (folder && import.ConvertCatalogue(item->text(), *folder, m_link))
            item->setCheckState(Qt::Unchecked);
    }
    // The program's own reads see what was imported.
    try {
        // The imports are already committed, so a failure here takes nothing back; it is swallowed
        // so that the buttons and m_running are still restored.
        m_sql.RefreshMainTransaction();
    } catch (const q7::Exception&) {
    }
    bnExecute->setEnabled(true);
    bnClose->setEnabled(true);
    m_running = false;
}

void InstallRebuildWindow(TFQ7CBase& base)
{
    // The three callbacks capture nothing, so they do not depend on any dialog's lifetime. The
    // status form is looked up at each update, not once at installation.
    base.Rebuild.Show = [](const QString& name) { ShowRebuildStatus(name); };
    base.Rebuild.Update = [](int keyNr, int read, int written) { UpdateRebuildStatus(RebuildStatusForm(), keyNr, read, written); };
    base.Rebuild.Hide = [] { HideRebuildStatus(); };
}
