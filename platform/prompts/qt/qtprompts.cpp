#include "q7/qtprompts.h"
#include "q7/modal.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>
#include <QUrl>

namespace q7 {

namespace {

const char* const ButtonCodeProperty = "q7ButtonCode";

QMessageBox::Icon qtIcon(BoxIcon icon)
{
    switch (icon) {
    case BoxIcon::Warning: return QMessageBox::Warning;
    case BoxIcon::Error: return QMessageBox::Critical;
    case BoxIcon::Information: return QMessageBox::Information;
    case BoxIcon::Question: return QMessageBox::Question;
    case BoxIcon::None: break;
    }
    return QMessageBox::NoIcon;
}

}

QtPrompts::QtPrompts(QString helpFile) : m_helpFile(std::move(helpFile)) {}

QWidget* QtPrompts::ownerWidget() const
{
    // A box asked for while a modal window is in front belongs to it, as any modal window
    // belongs to the window it is opened from.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible())
        return modal;
    return m_owner ? m_owner : QApplication::activeWindow();
}

QString QtPrompts::buttonText(int button)
{
    switch (button) {
    // Each with a letter of its own among the buttons a box may show together.
    case BtnOk: return QStringLiteral("OK");
    case BtnCancel: return QStringLiteral("&Anuluj");
    case BtnAbort: return QStringLiteral("&Przerwij");
    case BtnRetry: return QStringLiteral("P&onów");
    case BtnIgnore: return QStringLiteral("&Ignoruj");
    case BtnYes: return QStringLiteral("&Tak");
    case BtnNo: return QStringLiteral("&Nie");
    case BtnClose: return QStringLiteral("&Zamknij");
    case BtnHelp: return QStringLiteral("Po&moc");
    }
    return {};
}

std::unique_ptr<QMessageBox> QtPrompts::buildMessageBox(const MessageBoxRequest& request)
{
    auto box = std::make_unique<QMessageBox>(ownerWidget());
    box->setWindowTitle(request.caption);
    box->setText(request.text);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(qtIcon(request.icon));

    QList<int> codes = request.buttons;
    if (codes.isEmpty())
        codes.append(BtnOk);

    // One role for every button keeps them in the order asked for: the button box would
    // otherwise sort them by the desktop's conventions.
    QPushButton* first = nullptr;
    QPushButton* deflt = nullptr;
    QPushButton* escape = nullptr;
    // Esc answers as the button that gives up: Cancel, else No, else Abort, else Close.
    const int escapeCode = giveUpButton(codes);
    for (int code : codes) {
        QPushButton* b = box->addButton(buttonText(code), QMessageBox::ActionRole);
        b->setProperty(ButtonCodeProperty, code);
        if (!first)
            first = b;
        if (code == request.defaultButton && !deflt)
            deflt = b;
        if (code == escapeCode && !escape)
            escape = b;
        if (code == BtnHelp) {
            // Help shows the help file and leaves the box open, as the system's box did.
            if (auto* bb = box->findChild<QDialogButtonBox*>())
                QObject::disconnect(b, &QAbstractButton::clicked, bb, nullptr);
            const int helpId = request.helpId;
            QObject::connect(b, &QAbstractButton::clicked, b, [this, helpId] { showHelp(helpId); });
        }
    }
    if (!escape && codes.size() == 1 && codes.first() == BtnOk)
        escape = first;
    box->setDefaultButton(deflt ? deflt : first);
    if (escape)
        box->setEscapeButton(escape);
    return box;
}

int QtPrompts::resultOf(const QMessageBox& box)
{
    QAbstractButton* clicked = box.clickedButton();
    if (!clicked)
        return BtnOk;
    const QVariant code = clicked->property(ButtonCodeProperty);
    return code.isValid() ? code.toInt() : BtnOk;
}

int QtPrompts::messageBox(const MessageBoxRequest& request)
{
    std::unique_ptr<QMessageBox> box = buildMessageBox(request);
    box->exec();
    return resultOf(*box);
}

void QtPrompts::beep(BoxSound)
{
    QApplication::beep();
}

QStringList QtPrompts::qtFilters(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList list;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString desc = parts[i].trimmed();
        const QString patterns = QString(parts[i + 1]).replace(u';', u' ').trimmed();
        // The chooser takes its patterns from the last parentheses of an entry.
        if (desc.endsWith(u')') && desc.contains(u'('))
            list << desc.left(desc.lastIndexOf(u'(')).trimmed() + QStringLiteral(" (") + patterns + u')';
        else
            list << desc + QStringLiteral(" (") + patterns + u')';
    }
    return list;
}

std::unique_ptr<QFileDialog> QtPrompts::buildFileDialog(const FileRequest& request, bool save)
{
    // A missing folder would start the chooser in its parent with the folder's name as the
    // file name.
    // A request without a folder (whose file name has none either) starts in the program's start
    // folder rather than in the working folder.
    QString folder = request.folder;
    if (folder.isEmpty() && !request.fileName.contains(u'/'))
        folder = startFolder();
    auto dialog = std::make_unique<QFileDialog>(ownerWidget(), request.caption, existingFolder(folder));
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    const QStringList filters = qtFilters(request.filter);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
        dialog->selectNameFilter(filters.value(qBound(1, request.filterIndex, int(filters.size())) - 1));
    }
    if (!request.defaultExt.isEmpty())
        dialog->setDefaultSuffix(request.defaultExt);
    // A proposed name made of wild cards only narrows the list.
    if (!request.fileName.isEmpty() && !request.fileName.contains(u'*'))
        dialog->selectFile(request.fileName);
    if (save && !request.overwritePrompt)
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    return dialog;
}

namespace {

std::optional<QString> chosen(QFileDialog& dialog)
{
    if (runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString name = dialog.selectedFiles().first();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

}

std::optional<QString> QtPrompts::openFileName(const FileRequest& request)
{
    auto dialog = buildFileDialog(request, false);
    return chosen(*dialog);
}

std::optional<QString> QtPrompts::saveFileName(const FileRequest& request)
{
    auto dialog = buildFileDialog(request, true);
    return chosen(*dialog);
}

std::optional<QString> QtPrompts::folder(const QString& caption, const QString& dir)
{
    const QString name = QFileDialog::getExistingDirectory(ownerWidget(), caption, dir.isEmpty() ? startFolder() : dir);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

std::optional<uint32_t> QtPrompts::color(uint32_t initial)
{
    const QColor chosen = QColorDialog::getColor(QColor::fromRgb(rgbFromColorRef(initial)), ownerWidget());
    if (!chosen.isValid())
        return std::nullopt;
    return colorRefFromRgb(chosen.rgb());
}

void QtPrompts::showHelp(int)
{
    // The help file has no contexts on this platform: it opens at its start.
    if (m_helpFile.isEmpty() || !QFileInfo(m_helpFile).isFile())
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(m_helpFile).absoluteFilePath()));
}

bool installPolishQtTexts()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    const QString name = QStringLiteral("q7QtTextsPl");
    if (app->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly))
        return true;
    auto* translator = new QTranslator(app);
    translator->setObjectName(name);
    if (!translator->load(QStringLiteral("qtbase_pl"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))
        || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

uint32_t colorRefFromRgb(uint32_t rgb)
{
    const uint32_t r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
    return (b << 16) | (g << 8) | r;
}

uint32_t rgbFromColorRef(uint32_t colorRef)
{
    const uint32_t r = colorRef & 0xFF, g = (colorRef >> 8) & 0xFF, b = (colorRef >> 16) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

}
