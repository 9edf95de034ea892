/*
 * Asks for the estimate file to merge and for what to do with its description. The path can be
 * typed or picked with the browse button, and both ways end in the same field, which FileName()
 * reads trimmed. The dialog merges nothing itself: it offers the answers through FileName() and
 * HeaderMode(), and done() lets OK through only when the path names an existing file.
 */
#include "Q7CMerge.h"
#include "Q7CEstDlgUtil.h"

#include <Q7CSystem.h>
#include <q7/prompts.h>

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFQ7CMerge::TFQ7CMerge(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FQ7CMerge"));
    setWindowTitle(QStringLiteral("Dołączanie kosztorysu"));
    edFileName = new QLineEdit(this);
    edFileName->setObjectName(QStringLiteral("edFileName"));
    bnBrowse = new QPushButton(QStringLiteral("..."), this);
    bnBrowse->setObjectName(QStringLiteral("bnBrowse"));
    auto* label = new QLabel(QStringLiteral("&Kosztorys"), this);
    label->setBuddy(edFileName);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(edFileName, 1);
    fileRow->addWidget(bnBrowse);
    auto* rgHeader = new QGroupBox(QStringLiteral(" Opis kosztorysu "), this);
    // The shared parent rgHeader makes the three buttons exclude one another. With one checked
    // from the start, HeaderMode() can take Skip as the case left over.
    rbSkip = new QRadioButton(QStringLiteral("&Pomiń"), rgHeader);
    rbAppend = new QRadioButton(QStringLiteral("&Dołącz"), rgHeader);
    rbReplace = new QRadioButton(QStringLiteral("&Zastąp"), rgHeader);
    rbSkip->setChecked(true);
    auto* headerLayout = new QVBoxLayout(rgHeader);
    headerLayout->addWidget(rbSkip);
    headerLayout->addWidget(rbAppend);
    headerLayout->addWidget(rbReplace);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QStringLiteral("Anuluj"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(bnBrowse, &QPushButton::clicked, this, &TFQ7CMerge::Browse);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(fileRow);
    layout->addWidget(rgHeader);
    layout->addWidget(buttons);
    resize(420, 220);
}

QString TFQ7CMerge::FileName() const
{
    return edFileName->text().trimmed();
}

TFQ7CMerge::Header TFQ7CMerge::HeaderMode() const
{
    return rbReplace->isChecked() ? Replace : rbAppend->isChecked() ? Append : Skip;
}

void TFQ7CMerge::Browse()
{
    q7::FileRequest request;
    request.caption = QStringLiteral("Wybór kosztorysu");
    request.folder = SystemFolders.EstimatesDir;
    request.filter = QStringLiteral("Pliki kosztorysów (*.q7x)|*.q7x|Wszystkie pliki (*.*)|*.*");
    request.defaultExt = QStringLiteral("q7x");
    request.fileName = FileName();
    const std::optional<QString> chosen = q7::prompts().openFileName(request);
    // When no file comes back, the field keeps the text it had.
    if (chosen)
        edFileName->setText(*chosen);
}

// OK and Anuluj both arrive here, through accept() and reject(). isFile() is false for an empty
// path, a missing file and a folder, so each of these keeps the dialog open; cancelling skips the
// check.
void TFQ7CMerge::done(int result)
{
    if (result == QDialog::Accepted && !QFileInfo(FileName()).isFile()) {
        estdlg::Refuse(edFileName, QStringLiteral("Nie znależiono pliku <%1>.").arg(FileName()));
        return;
    }
    QDialog::done(result);
}
