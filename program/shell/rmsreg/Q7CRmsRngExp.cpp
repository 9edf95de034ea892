/*
 * Asks for a target file, price lists and the links option, then writes the register file and
 * shows its progress. The constructor fills the price list tree from the database; ExportClick
 * later turns the checked items back into options and hands them to the writer with a progress
 * callback. The choices live in the widgets alone, so what is on screen at the click is what gets
 * exported. Each tree item carries its symbol as the text of column 1 and its id as user data of
 * column 0, and Options depends on both places. Database work runs under Guarded, so a failed read
 * leaves the dialog usable and a failed export brings its buttons back.
 */
#include "Q7CRmsRngExp.h"

#include "Q7CRmsParts.h"

#include <OxBoxes.h>
#include <Q7CSystem.h>
#include <q7/numtext.h>
#include <q7/prompts.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TFQ7CRmsRngExp::TFQ7CRmsRngExp(TFQ7CDataSql& sql, QWidget* parent) : QDialog(parent), m_sql(sql)
{
    setObjectName(QStringLiteral("FQ7CRmsRngExp"));
    setWindowTitle(QStringLiteral("Parametry eksportu"));
    leTemplate = new QLineEdit(this);
    leTemplate->setObjectName(QStringLiteral("leTemplate"));
    sbSelect = new QToolButton(this);
    sbSelect->setObjectName(QStringLiteral("sbSelect"));
    sbSelect->setText(QStringLiteral("..."));
    cbLinks = new QCheckBox(QStringLiteral("&Powiązania"), this);
    cbLinks->setObjectName(QStringLiteral("cbLinks"));
    lvPrices = new QTreeWidget(this);
    lvPrices->setObjectName(QStringLiteral("lvPrices"));
    lvPrices->setHeaderLabels({QStringLiteral("S"), QStringLiteral("Symbol"), QStringLiteral("Nazwa")});
    lvPrices->setRootIsDecorated(false);
    lvPrices->setColumnWidth(0, 30);
    lbInfo = new QLabel(this);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setValue(0);
    bnExport = new QPushButton(QStringLiteral("&Eksport"), this);
    bnExport->setObjectName(QStringLiteral("bnExport"));
    bnExport->setDefault(true);
    bnCancel = new QPushButton(QStringLiteral("&Zamknij"), this);
    bnCancel->setObjectName(QStringLiteral("bnCancel"));

    auto* target = new QHBoxLayout;
    auto* lb = new QLabel(QStringLiteral("&Plik docelowy"), this);
    lb->setBuddy(leTemplate);
    target->addWidget(lb);
    target->addWidget(leTemplate, 1);
    target->addWidget(sbSelect);
    auto* options = new QGroupBox(QStringLiteral(" Opcje "), this);
    (new QVBoxLayout(options))->addWidget(cbLinks);
    auto* lbPrices = new QLabel(QStringLiteral("&Cenniki"), this);
    lbPrices->setBuddy(lvPrices);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bnExport);
    buttons->addWidget(bnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(target);
    layout->addWidget(options);
    layout->addWidget(lbPrices);
    layout->addWidget(lvPrices, 1);
    layout->addWidget(lbInfo);
    layout->addWidget(ProgressBar);
    layout->addLayout(buttons);
    resize(480, 420);

    connect(sbSelect, &QToolButton::clicked, this, [this] { SelectFile(); });
    connect(bnExport, &QPushButton::clicked, this, [this] { ExportClick(); });
    connect(bnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // A bare name with today's date, year first, so that names sort by day. Having no folder, it
    // is resolved against the estimates folder.
    leTemplate->setText(QStringLiteral("RMS (") + q7::formatDateTime(QStringLiteral("yyyy-mm-dd"), q7::today())
                        + QStringLiteral(").q7r"));
    // A failure here shows its box and the constructor still completes; the tree then holds just
    // the items added so far, perhaps none.
    Guarded([this] {
        m_sql.RefreshMainTransaction();
        QStringList names;
        const QList<TQ7CRmsExportList> lists = RmsPriceLists(m_sql, &names);
        for (int i = 0; i < lists.size(); ++i) {
            // The names come in a list parallel to the price lists; value(i) gives an empty name
            // rather than failing if that list is shorter.
            auto* item = new QTreeWidgetItem(lvPrices, {QString(), lists[i].Symbol, names.value(i)});
            // An item of the tree shows a check box only once a check state is set, so this line
            // also makes the box appear.
            item->setCheckState(0, Qt::Unchecked);
            item->setData(0, Qt::UserRole, lists[i].Id);
        }
    });
}

// Uses the same text and folder that ExportClick hands to the writer.
QString TFQ7CRmsRngExp::TargetPath() const { return RmsExportPath(leTemplate->text(), SystemFolders.EstimatesDir); }

void TFQ7CRmsRngExp::SelectFile()
{
    q7::FileRequest r;
    r.caption = QStringLiteral("Docelowy plik eksportu");
    r.defaultExt = QStringLiteral("xml");
    r.fileName = QStringLiteral("*.xml");
    r.filter = QStringLiteral("Pliki rejestrów (*.q7r)|*.q7r|Pliki typu XML (*.xml)|*.xml|Wszystkie pliki (*.*)|*.*");
    r.folder = q7::existingFolder(SystemFolders.EstimatesDir);
    r.overwritePrompt = true;
    // No value means the chooser was cancelled, and the target then stays as it was.
    if (const std::optional<QString> chosen = q7::prompts().saveFileName(r))
        // The whole name: the file goes where the user chose it.
        leTemplate->setText(*chosen);
}

// The lists are gathered in the order of the tree. With none checked PriceLists stays empty, and
// the symbols go out in upper case, so "ab" is exported as "AB".
TQ7CRmsExportOptions TFQ7CRmsRngExp::Options() const
{
    TQ7CRmsExportOptions o;
    o.Links = cbLinks->isChecked();
    for (int i = 0; i < lvPrices->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = lvPrices->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            o.PriceLists << TQ7CRmsExportList{item->text(1).toUpper(), item->data(0, Qt::UserRole).toInt()};
    }
    return o;
}

// The dialog stays open after success and failure alike, so the user can export again with other
// choices or close it.
bool TFQ7CRmsRngExp::ExportClick()
{
    TQ7CHourglass wait;
    // Both buttons are off while the export runs and come back after Guarded returns, which it
    // also does when the writer throws a q7::Exception.
    bnExport->setEnabled(false);
    bnCancel->setEnabled(false);
    const bool ok = Guarded([this] {
        WriteRmsRegisterFile(m_sql, leTemplate->text(), SystemFolders.EstimatesDir, Options(), q7::now(),
                             [this](int position, int maximum, const QString& eto) {
                                 // A progress bar whose minimum and maximum are both 0 shows a
                                 // busy indicator; with nothing to write the maximum is therefore
                                 // 1 and the bar stays an ordinary empty one.
                                 ProgressBar->setMaximum(std::max(1, maximum));
                                 ProgressBar->setValue(position);
                                 lbInfo->setText(eto);
                                 // The export keeps control away from the event loop, so the label
                                 // has to be painted at once or its text would not be seen
                                 // changing.
                                 lbInfo->repaint();
                             });
    });
    bnExport->setEnabled(true);
    bnCancel->setEnabled(true);
    return ok;
}
