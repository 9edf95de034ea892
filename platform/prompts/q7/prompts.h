#pragma once
// Message boxes, confirmations and file, folder and colour choosers behind one interface.
// Model code talks to prompts() only; the Qt implementation is installed by the program,
// tests install a ScriptedPrompts.
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <cstdint>

namespace q7 {

enum class BoxIcon { None, Warning, Error, Information, Question };
// The sounds a box may play before it shows (MessageBeep kinds).
enum class BoxSound { Simple, Asterisk, Hand, Exclamation };

// Button identities; values are the system's result codes.
enum BoxButton : int { BtnOk = 0, BtnCancel = 1, BtnAbort = 2, BtnRetry = 3, BtnIgnore = 4,
                       BtnYes = 5, BtnNo = 6, BtnClose = 7, BtnHelp = 8 };

struct MessageBoxRequest {
    QString text;
    QString caption;
    BoxIcon icon = BoxIcon::None;
    QList<int> buttons;          // in order of appearance (BoxButton values)
    int defaultButton = BtnOk;   // one of buttons
    int helpId = 0;              // 0: no help
};

class Prompts {
public:
    virtual ~Prompts() = default;
    // Shows a modal box and returns the button pressed (BoxButton value).
    virtual int messageBox(const MessageBoxRequest& request) = 0;
    virtual void beep(BoxSound sound) = 0;
    // Choosers return nothing when cancelled. filter: "Opis (*.x);;Opis2 (*.y)".
    virtual std::optional<QString> openFileName(const QString& caption, const QString& dir,
                                                const QString& filter) = 0;
    virtual std::optional<QString> saveFileName(const QString& caption, const QString& dir,
                                                const QString& filter) = 0;
    virtual std::optional<QString> folder(const QString& caption, const QString& dir) = 0;
    // Colours as the system stores them: $00BBGGRR.
    virtual std::optional<uint32_t> color(uint32_t initial) = 0;
    // The help file at a context (help id); does nothing when there is no help file.
    virtual void showHelp(int helpId) = 0;
};

// The installed implementation; a quiet one (answers the default button and cancels every
// chooser) until the program or a test installs another.
Prompts& prompts();
// Installs an implementation and returns the previous one.
std::unique_ptr<Prompts> setPrompts(std::unique_ptr<Prompts> p);

// The application's title, the caption of a plain box (set by the program at start).
QString applicationTitle();
void setApplicationTitle(const QString& title);

// Test double: records every request and answers from queues; with an empty queue a box
// answers its default button and a chooser is cancelled.
class ScriptedPrompts : public Prompts {
public:
    QList<MessageBoxRequest> boxes;
    QList<BoxSound> sounds;
    QList<int> helpShown;
    QList<int> answers;                    // box answers, taken from the front
    QList<std::optional<QString>> files;   // open/save/folder answers, taken from the front
    QList<std::optional<uint32_t>> colors;

    int messageBox(const MessageBoxRequest& request) override;
    void beep(BoxSound sound) override;
    std::optional<QString> openFileName(const QString&, const QString&, const QString&) override;
    std::optional<QString> saveFileName(const QString&, const QString&, const QString&) override;
    std::optional<QString> folder(const QString&, const QString&) override;
    std::optional<uint32_t> color(uint32_t initial) override;
    void showHelp(int helpId) override;
};

// Installs a ScriptedPrompts for the lifetime of the guard (tests).
class ScriptedPromptsGuard {
public:
    ScriptedPromptsGuard();
    ~ScriptedPromptsGuard();
    ScriptedPrompts& operator*() { return *m_p; }
    ScriptedPrompts* operator->() { return m_p; }

private:
    ScriptedPrompts* m_p;
    std::unique_ptr<Prompts> m_previous;
};

}
