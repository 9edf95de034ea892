#pragma once
// The Qt implementation of the prompts: message boxes with Polish buttons, file, folder and
// colour choosers, the system beep and the help file.
#include <q7/prompts.h>

#include <QHash>
#include <QString>
#include <memory>

class QAbstractButton;
class QFileDialog;
class QMessageBox;
class QWidget;

namespace q7 {

class QtPrompts : public Prompts {
public:
    // helpFile: the file the Help button and showHelp open (nothing happens when it is missing).
    explicit QtPrompts(QString helpFile = {});

    void setHelpFile(const QString& fileName) { m_helpFile = fileName; }
    const QString& helpFile() const { return m_helpFile; }
    // Boxes and choosers are owned by the modal window in front, else by this window (the
    // main window); none: the active window.
    void setOwner(QWidget* owner) { m_owner = owner; }

    int messageBox(const MessageBoxRequest& request) override;
    void beep(BoxSound sound) override;
    std::optional<QString> openFileName(const FileRequest& request) override;
    std::optional<QString> saveFileName(const FileRequest& request) override;
    std::optional<QString> folder(const QString& caption, const QString& dir) override;
    std::optional<uint32_t> color(uint32_t initial) override;
    void showHelp(int helpId) override;

    // The box of a request, ready to show: buttons in the order asked, the Help button kept
    // open (it shows help instead of closing the box). Separate from messageBox so that it can
    // be inspected without running it.
    std::unique_ptr<QMessageBox> buildMessageBox(const MessageBoxRequest& request);
    // The result code of a box after it closed: the code of the button pressed, 0 for none.
    static int resultOf(const QMessageBox& box);

    // The Polish text of a button.
    static QString buttonText(int button);

    // The chooser of a request, ready to run (separate so that it can be inspected).
    std::unique_ptr<QFileDialog> buildFileDialog(const FileRequest& request, bool save);
    // The system's "desc|patterns|..." filter as the chooser's list of "desc (patterns)".
    static QStringList qtFilters(const QString& filter);

private:
    QWidget* ownerWidget() const;

    QString m_helpFile;
    QWidget* m_owner = nullptr;
};

// Qt's own texts (standard buttons, the file and printer dialogs) in Polish: installs the
// translation "qtbase_pl" from Qt's translations folder into the application, once. False when
// the translation is missing: those texts then stay in English.
bool installPolishQtTexts();

// Colours as the system stores them ($00BBGGRR) and as Qt holds them (0xAARRGGBB).
uint32_t colorRefFromRgb(uint32_t rgb);
uint32_t rgbFromColorRef(uint32_t colorRef);

}
