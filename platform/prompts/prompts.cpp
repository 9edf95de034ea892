/*
 * Sends boxes, choosers, sounds and help to one process-wide implementation, a quiet one until
 * setPrompts swaps it. prompts() reads the end flag on each call, so setting the flag diverts
 * later requests without touching what is installed. askBox adds the thread rule on top of that.
 * The scripted implementation records requests and answers from queues, and its guard puts the
 * previous one back.
 */
#include "q7/prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QMutex>
#include <QThread>
#include <QMutexLocker>

#include <atomic>

namespace q7 {

namespace {

// Until the program installs its own: every box answers its default button and every chooser
// is cancelled, so code running without a user (tests, libraries) never blocks.
class QuietPrompts : public Prompts {
public:
    int messageBox(const MessageBoxRequest& request) override { return request.defaultButton; }
    void beep(BoxSound) override {}
    std::optional<QString> openFileName(const FileRequest&) override { return std::nullopt; }
    std::optional<QString> saveFileName(const FileRequest&) override { return std::nullopt; }
    std::optional<QString> folder(const QString&, const QString&) override { return std::nullopt; }
    std::optional<uint32_t> color(uint32_t) override { return std::nullopt; }
    void showHelp(int) override {}
};

// Once the program's end has begun: nothing shows, a box gives up as Esc would.
class EndingPrompts : public QuietPrompts {
public:
    int messageBox(const MessageBoxRequest& request) override
    {
        // With Yes and No the answer is No; with OK alone giveUpButton finds nothing, gives -1,
        // and the default button answers.
        const int giveUp = giveUpButton(request.buttons);
        return giveUp >= 0 ? giveUp : request.defaultButton;
    }
};

// Lock-free: set in signal handlers.
std::atomic<bool> g_endBegun{false};
// A handler may interrupt code that holds a lock, so an atomic built on one could deadlock there.
static_assert(std::atomic<bool>::is_always_lock_free);

// Never destroyed: objects that outlive main (statics of other units) may still install or
// restore a prompts implementation while the program ends.
std::unique_ptr<Prompts>& installed()
{
    static auto* p = new std::unique_ptr<Prompts>(std::make_unique<QuietPrompts>());
    return *p;
}

QMutex& titleMutex()
{
    static QMutex m;
    return m;
}

// Callers hold titleMutex() while they use the reference; applicationTitle() returns a copy made
// under the lock.
QString& titleText()
{
    static QString t;
    return t;
}

template <typename T>
T takeFront(QList<T>& queue, T fallback)
{
    if (queue.isEmpty())
        return fallback;
    return queue.takeFirst();
}

}

bool onGuiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    // Counting a missing application as the GUI thread is what lets askBox post to instance()
    // without a null check.
    return !app || app->thread() == QThread::currentThread();
}

int askBox(const MessageBoxRequest& request)
{
    if (onGuiThread())
        return prompts().messageBox(request);
    const bool okOnly = request.buttons.isEmpty()
                        || (request.buttons.size() == 1 && request.buttons.first() == BtnOk);
    // The request is captured by copy, since the caller goes on without waiting for the queued
    // call.
    if (okOnly) {
        // The prompts in place when the box comes up answer it, not those of now.
        QMetaObject::invokeMethod(QCoreApplication::instance(),
                                  [request] { prompts().messageBox(request); }, Qt::QueuedConnection);
    }
    return request.defaultButton;
}

Prompts& prompts()
{
    if (endBegun()) {
        static auto* ending = new EndingPrompts;
        return *ending;
    }
    return *installed();
}

void setEndBegun(const bool begun)
{
    g_endBegun.store(begun);
}

bool endBegun()
{
    return g_endBegun.load();
}

int giveUpButton(const QList<int>& buttons)
{
    // The order of this list decides, not that of the buttons: Yes, No, Cancel gives Cancel, and
    // Abort, Retry, Ignore gives Abort.
    for (const int code : {BtnCancel, BtnNo, BtnAbort, BtnClose})
        if (buttons.contains(code))
            return code;
    return -1;
}

std::unique_ptr<Prompts> setPrompts(std::unique_ptr<Prompts> p)
{
    if (!p)
        p = std::make_unique<QuietPrompts>();
    // The caller now owns the old implementation: dropping the result destroys it, and references
    // got earlier from prompts() dangle.
    std::unique_ptr<Prompts> previous = std::move(installed());
    installed() = std::move(p);
    return previous;
}

QString existingFolder(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    QString path = QDir::cleanPath(folder);
    while (!QFileInfo(path).isDir()) {
        const QString parent = QFileInfo(path).path();
        // Climbs one level a turn: /data/a/b with only /data present goes to /data/a, then /data.
        // A root is its own parent, which ends the loop when even that is no folder.
        if (parent == path)
            return {};
        path = parent;
    }
    return path;
}

namespace {
std::function<QString()>& startFolderProvider()
{
    static std::function<QString()> provider;
    return provider;
}
}

void setStartFolder(std::function<QString()> provider)
{
    startFolderProvider() = std::move(provider);
}

QString startFolder()
{
    const std::function<QString()>& provider = startFolderProvider();
    // Calling an empty std::function throws, hence the test.
    return provider ? provider() : QString();
}

QString applicationTitle()
{
    QMutexLocker lock(&titleMutex());
    return titleText();
}

void setApplicationTitle(const QString& title)
{
    QMutexLocker lock(&titleMutex());
    titleText() = title;
}

QStringList ScriptedPrompts::boxTexts() const
{
    QStringList out;
    for (const MessageBoxRequest& box : boxes)
        out << box.text;
    return out;
}

int ScriptedPrompts::messageBox(const MessageBoxRequest& request)
{
    boxes.append(request);
    if (whileUp)
        whileUp(request);
    // The queue is read after whileUp has run, so the hook can still add the answer to this very
    // box.
    return takeFront(answers, request.defaultButton);
}

void ScriptedPrompts::beep(BoxSound sound)
{
    sounds.append(sound);
}

std::optional<QString> ScriptedPrompts::openFileName(const FileRequest& request)
{
    choosers.append({ChooserKind::Open, request});
    // Open, save and folder requests share this queue, so answers are queued in the order the
    // choosers come up. A queued nullopt cancels one chooser and is used up.
    return takeFront(files, std::optional<QString>());
}

std::optional<QString> ScriptedPrompts::saveFileName(const FileRequest& request)
{
    choosers.append({ChooserKind::Save, request});
    return takeFront(files, std::optional<QString>());
}

std::optional<QString> ScriptedPrompts::folder(const QString& caption, const QString& dir)
{
    FileRequest r;
    r.caption = caption;
    r.folder = dir;
    choosers.append({ChooserKind::Folder, r});
    return takeFront(files, std::optional<QString>());
}

std::optional<uint32_t> ScriptedPrompts::color(uint32_t)
{
    return takeFront(colors, std::optional<uint32_t>());
}

void ScriptedPrompts::showHelp(int helpId)
{
    helpShown.append(helpId);
}

ScriptedPromptsGuard::ScriptedPromptsGuard()
{
    auto scripted = std::make_unique<ScriptedPrompts>();
    // Taken before ownership moves to setPrompts, which leaves the local pointer null.
    m_p = scripted.get();
    m_previous = setPrompts(std::move(scripted));
}

ScriptedPromptsGuard::~ScriptedPromptsGuard()
{
    // Nested guards must end in reverse order, or this would replace the implementation of one
    // still alive.
    setPrompts(std::move(m_previous));
}

}
