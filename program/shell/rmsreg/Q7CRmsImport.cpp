/*
 * Loads a register file, shows what it holds and imports its links on demand. The constructor
 * reads the file and checks its price lists before it makes any widget, and throws when the file
 * cannot be taken; ImportRmsRegister therefore constructs the dialog under Guarded and runs it
 * only when that succeeded. The button calls ImportLinks, which works on the data read at the
 * start, not on the file again.
 */
#include "Q7CRmsImport.h"

#include "Q7CRmsParts.h"

#include <OxBoxes.h>
#include <q7/modal.h>

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

TFQ7CRmsImport::TFQ7CRmsImport(TFQ7CDataSql& sql, const QString& fileName, QWidget* parent)
    : QDialog(parent), m_sql(sql)
{
    m_file = ReadRmsRegisterFile(fileName);
    const QStringList missing = MissingPriceLists(sql, m_file);
    // Only the first missing price list is named. If two are missing, the second is reported at
    // the next attempt, once the first is in the database.
    if (!missing.isEmpty())
        throw q7::Exception(QStringLiteral("Brak w bazie danych cennika <%1> z pliku rejestru <%2>.").arg(missing.first(), fileName));

    setObjectName(QStringLiteral("FQ7CRmsImport"));
    setWindowTitle(QStringLiteral("Parametry importu rejestru RMS"));
    const QStringList add = {QStringLiteral("Dopisuj bez pytania"), QStringLiteral("Pytaj przed dopisaniem"), QStringLiteral("Nie dopisuj")};
    const QStringList update = {QStringLiteral("Aktualizuj bez pytania"), QStringLiteral("Pytaj przed aktualizacją"),
                                QStringLiteral("Nie aktualizuj")};
    auto* layout = new QVBoxLayout(this);
    // The titles and labels are plain UTF-8 bytes, so they must go through fromUtf8; read as
    // Latin-1, the Polish letters would be garbled.
    const std::pair<const char*, std::pair<const char*, const char*>> groups[] = {
        {" Nakłady RMS ", {"Nowe nakłady", "Zmodyfikowane nakłady"}},
        {" Powiązania ", {"Nowe powiązania", "Zmodyfikowane powiązania"}},
        {" Ceny ", {"Nowe ceny", "Zmodyfikowane ceny"}},
    };
    auto* row = new QHBoxLayout;
    for (const auto& [title, labels] : groups) {
        auto* box = new QGroupBox(QString::fromUtf8(title), this);
        auto* form = new QFormLayout(box);
        auto* first = new QComboBox(box);
        first->addItems(add);
        // The starting choices are adding without a question and, with index 1 below, asking
        // before an update.
        first->setCurrentIndex(0);
        auto* second = new QComboBox(box);
        second->addItems(update);
        second->setCurrentIndex(1);
        // Only the links are taken in so far: the choices are shown but not offered.
        first->setEnabled(false);
        second->setEnabled(false);
        form->addRow(QString::fromUtf8(labels.first), first);
        form->addRow(QString::fromUtf8(labels.second), second);
        // The order is fixed: the groups as listed above, and in each the choice for new items
        // before the one for modified items. Choices[3], for example, belongs to "Zmodyfikowane
        // powiązania".
        Choices << first << second;
        row->addWidget(box);
    }
    layout->addLayout(row);
    lvPrices = new QTreeWidget(this);
    lvPrices->setObjectName(QStringLiteral("lvPrices"));
    lvPrices->setHeaderLabels({QStringLiteral("S"), QStringLiteral("Symbol"), QStringLiteral("Nazwa")});
    lvPrices->setRootIsDecorated(false);
    lvPrices->setColumnWidth(0, 30);
    for (const TQ7CRmsFileList& list : m_file.PriceLists) {
        auto* item = new QTreeWidgetItem(lvPrices, {QString(), list.Symbol, list.Name});
        // The check box is drawn only for an item whose check state has been set, so this line is
        // needed even for an unticked start.
        item->setCheckState(0, Qt::Unchecked);
    }
    auto* lbPrices = new QLabel(QStringLiteral("&Cenniki"), this);
    lbPrices->setBuddy(lvPrices);
    layout->addWidget(lbPrices);
    layout->addWidget(lvPrices, 1);
    lbInfo = new QLabel(this);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setValue(0);
    bnImport = new QPushButton(QStringLiteral("&Import"), this);
    bnImport->setObjectName(QStringLiteral("bnImport"));
    bnImport->setDefault(true);
    // A file that reads well but holds no data still opens the dialog, with the import turned off.
    bnImport->setEnabled(m_file.HasData);
    bnClose = new QPushButton(QStringLiteral("&Zamknij"), this);
    bnClose->setObjectName(QStringLiteral("bnClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bnImport);
    buttons->addWidget(bnClose);
    layout->addWidget(lbInfo);
    layout->addWidget(ProgressBar);
    layout->addLayout(buttons);
    // The result is not used: the dialog stays open after success and failure alike, until it is
    // closed.
    connect(bnImport, &QPushButton::clicked, this, [this] { ImportLinks(); });
    connect(bnClose, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 420);
}

bool TFQ7CRmsImport::ImportLinks()
{
    TQ7CHourglass wait;
    return Guarded([this] {
        ImportRmsLinks(m_sql, m_file, [this](int position, int maximum, const QString& eto) {
            // The maximum goes first, because QProgressBar ignores a value outside its range: 150
            // would be lost while the maximum is still 100. At least 1 is set, since a range of 0
            // to 0 would turn the bar into a busy indicator.
            ProgressBar->setMaximum(std::max(1, maximum));
            ProgressBar->setValue(position);
            lbInfo->setText(eto);
        });
    });
}

void ImportRmsRegister(TFQ7CDataSql& sql, const QString& fileName, QWidget* parent)
{
    // Declared outside the lambda so that the dialog outlives it. When the constructor throws, the
    // pointer stays null and the function ends after the error box.
    std::unique_ptr<TFQ7CRmsImport> dialog;
    if (!Guarded([&] { dialog = std::make_unique<TFQ7CRmsImport>(sql, fileName, parent); }))
        return;
    q7::runModal(*dialog);
}
