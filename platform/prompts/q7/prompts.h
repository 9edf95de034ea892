#pragma once
// Message boxes, confirmations and file, folder and colour choosers behind one interface.
// Model code talks to prompts() only; the Qt implementation is installed by the program,
// tests install a ScriptedPrompts.
#include <QString>
#include <functional>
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

// A file chooser as the caller sets it up. filter holds the system's pairs of description and
// patterns: "Kosztorysy (*.q7x)|*.q7x|Wszystkie pliki (*.*)|*.*".
struct FileRequest {
    QString caption;
    QString folder;               // initial folder; empty: the chooser's own choice
    QString filter;
    int filterIndex = 1;          // the pair selected first, from 1
    QString defaultExt;           // without its dot; added to a name typed without one
    QString fileName;             // the proposed name (may carry a folder)
    bool overwritePrompt = false; // save: asks before an existing file is replaced

    bool operator==(const FileRequest&) const = default;
};

enum class ChooserKind { Open, Save, Folder };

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
    // Choosers return nothing when cancelled.
    virtual std::optional<QString> openFileName(const FileRequest& request) = 0;
    virtual std::optional<QString> saveFileName(const FileRequest& request) = 0;
    virtual std::optional<QString> folder(const QString& caption, const QString& dir) = 0;
    // Colours as the system stores them: $00BBGGRR.
    virtual std::optional<uint32_t> color(uint32_t initial) = 0;
    // The help file at a context (help id); does nothing when there is no help file.
    virtual void showHelp(int helpId) = 0;
};

// Shows a box from any thread. On the GUI thread (or without an application) it is the
// installed prompts' box. Off the GUI thread nobody waits for an answer: a box with OK alone
// (information, error) is posted to the GUI thread and shown there later, any other box is not
// shown; either way the caller gets the default button at once.
int askBox(const MessageBoxRequest& request);
// True on the application's thread, and when there is no application.
bool onGuiThread();

// The installed implementation; a quiet one (answers the default button and cancels every
// chooser) until the program or a test installs another. Once the program's end has begun, a
// quiet one whatever is installed: a box answers as Esc would (giveUpButton, else its default).
Prompts& prompts();
// Installs an implementation and returns the previous one.
std::unique_ptr<Prompts> setPrompts(std::unique_ptr<Prompts> p);

// The program's end has begun (a signal, a lost display, the main loop left): from then on no
// box, chooser, sound or help shows, and nothing opens a browser or a mail program; a page or
// a save that finishes meanwhile ends quietly. Safe in a signal handler. Never taken back in
// the program; tests set it and clear it.
void setEndBegun(bool begun = true);
bool endBegun();

// The button a box closed without a choice answers (Esc, the program's end): Cancel, else No,
// else Abort, else Close; -1 when it has none of them.
int giveUpButton(const QList<int>& buttons);

// Where a chooser asked to start in folder starts: the folder itself when it exists, else its
// nearest existing parent (nothing is created); empty for an empty folder.
QString existingFolder(const QString& folder);

// Where a chooser starts whose request names no folder (its file name none either): the
// folder the provider gives, asked each time (the program's working folder means nothing to
// a user). None set, or an empty answer: the chooser's own choice.
void setStartFolder(std::function<QString()> provider);
QString startFolder();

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
    struct Chooser {
        ChooserKind kind;
        FileRequest request;
    };
    QList<Chooser> choosers;               // every file and folder request, in order
    QList<int> answers;                    // box answers, taken from the front
    QList<std::optional<QString>> files;   // open/save/folder answers, taken from the front
    QList<std::optional<uint32_t>> colors;
    // Runs while each box is up, once it is recorded and before it is answered: what the user or
    // the system does meanwhile (a window closed, a file handed over).
    std::function<void(const MessageBoxRequest&)> whileUp;

    // The texts of the boxes shown, in order.
    QStringList boxTexts() const;

    int messageBox(const MessageBoxRequest& request) override;
    void beep(BoxSound sound) override;
    std::optional<QString> openFileName(const FileRequest& request) override;
    std::optional<QString> saveFileName(const FileRequest& request) override;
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
