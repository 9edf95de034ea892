/*
 * Every shorthand here ends in one routine, which turns a kind and a button set into a request,
 * hands it to the installed prompts and returns the button code. The formatting variants only
 * build the text first. The system error variants take errno before anything else can change it
 * and add its description to the message. While the box is open, a scope object holds the arrow
 * cursor.
 */
#include "OxBoxes.h"

#include "Oxutil.h"

#include <q7/prompts.h>

#include <QCursor>
#include <QGuiApplication>

#include <cerrno>

namespace {

struct KindLook {
    const char16_t* caption;   // nullptr: the application's title
    q7::BoxIcon icon;
    q7::BoxSound sound;
};

// The sounds are the system's, not the icons' own: a warning plays the asterisk sound and a
// confirmation the exclamation sound.
KindLook lookOf(uint8_t kind)
{
    switch (kind) {
    case ox::Warning: return {u"Ostrzeżenie", q7::BoxIcon::Warning, q7::BoxSound::Asterisk};
    case ox::Error: return {u"Błąd", q7::BoxIcon::Error, q7::BoxSound::Hand};
    case ox::Information: return {u"Informacja", q7::BoxIcon::Information, q7::BoxSound::Simple};
    case ox::Confirmation: return {u"Potwierdzenie", q7::BoxIcon::Question, q7::BoxSound::Exclamation};
    default: return {nullptr, q7::BoxIcon::None, q7::BoxSound::Simple};
    }
}

QList<int> buttonsOf(uint8_t set)
{
    // The order matters beyond layout: the first button is the fallback default in ShowMessageBox.
    switch (set) {
    case ox::OkCancel: return {q7::BtnOk, q7::BtnCancel};
    case ox::YesNo: return {q7::BtnYes, q7::BtnNo};
    case ox::YesNoCancel: return {q7::BtnYes, q7::BtnNo, q7::BtnCancel};
    case ox::RetryCancel: return {q7::BtnRetry, q7::BtnCancel};
    case ox::AbortRetryIgnore: return {q7::BtnAbort, q7::BtnRetry, q7::BtnIgnore};
    default: return {q7::BtnOk};
    }
}

// The arrow while the box shows, the previous cursor afterwards, also when an exception
// passes. Only a GUI application has a cursor: the libraries may run under a core one.
class ArrowCursor {
public:
    ArrowCursor()
    {
        // Off the GUI thread there is no cursor to touch: the box is posted (q7::askBox).
        m_active = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                   && q7::onGuiThread();
        // Qt keeps override cursors on a stack, so each one set must be restored once. m_active
        // remembers whether this object pushed one, and the destructor goes by that rather than
        // testing the thread again.
        if (m_active)
            QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    }
    ~ArrowCursor()
    {
        if (m_active)
            QGuiApplication::restoreOverrideCursor();
    }
    // A copy would restore the cursor a second time.
    ArrowCursor(const ArrowCursor&) = delete;
    ArrowCursor& operator=(const ArrowCursor&) = delete;

private:
    bool m_active = false;
};

}

int ShowMessageBox(const QString& message, uint8_t kind, uint8_t buttons, int defaultButton,
                   int helpId, bool beep)
{
    // Declared first so that it lives until the answer is in, on every way out.
    ArrowCursor cursor;
    const KindLook look = lookOf(kind);

    q7::MessageBoxRequest request;
    request.text = message;
    request.caption = look.caption ? QString::fromUtf16(look.caption) : q7::applicationTitle();
    request.icon = look.icon;
    request.buttons = buttonsOf(buttons);
    if (helpId != 0)
        request.buttons.append(q7::BtnHelp);
    // Tested after Help is added, so Help can be the default when there is a help id. A default
    // outside the set gives way to the first button: BtnOk with YesNo becomes BtnYes.
    request.defaultButton = request.buttons.contains(defaultButton) ? defaultButton
                                                                    : request.buttons.first();
    request.helpId = helpId;

    // The sound comes before askBox, which returns only with the answer. Off the GUI thread no
    // sound is played from here.
    if (beep && q7::onGuiThread())
        q7::prompts().beep(look.sound);
    const int answer = q7::askBox(request);
    // A code above BtnHelp, such as 9, comes back as BtnOk.
    return (answer >= q7::BtnCancel && answer <= q7::BtnHelp) ? answer : q7::BtnOk;
}

int ShowMessageBoxFmt(const QString& format, FmtArgs args, uint8_t kind, uint8_t buttons,
                      int defaultButton, int helpId, bool beep)
{
    return ShowMessageBox(q7::format(format, args), kind, buttons, defaultButton, helpId, beep);
}

void InfoBox(const QString& message)
{
    ShowMessageBox(message, ox::Information, ox::Ok, q7::BtnOk, 0, false);
}

void InfoBoxFmt(const QString& format, FmtArgs args, int helpId)
{
    ShowMessageBox(q7::format(format, args), ox::Information, ox::Ok, q7::BtnOk, helpId, false);
}

void ErrorBox(const QString& message, int helpId)
{
    ShowMessageBox(message, ox::Error, ox::Ok, q7::BtnOk, helpId, false);
}

void ErrorBoxFmt(const QString& format, FmtArgs args, int helpId)
{
    ShowMessageBox(q7::format(format, args), ox::Error, ox::Ok, q7::BtnOk, helpId, false);
}

namespace {

void sysErrorBox(const QString& message, int code)
{
    // The trim matters when the message is empty: the two returns at the front go and the box
    // starts with the system's text.
    ErrorBox(TrimCtrl(message + QStringLiteral("\r\r") + GetErrorString(code) + u'.'));
}

}

void SysErrorBox(const QString& message)
{
    // errno is read on entry, so the caller must not make other calls that may change it between
    // the failure and this one.
    sysErrorBox(message, errno);
}

void SysErrorBoxFmt(const QString& format, FmtArgs args)
{
    // The error number first: formatting must not disturb it.
    const int code = errno;
    sysErrorBox(q7::format(format, args), code);
}

void FormInfoKey(int& key, int modifiers, const QString& formName, int formTag)
{
    // The modifiers must match exactly: with Alt held as well, the key passes on.
    if (key != Qt::Key_F12 || modifiers != int(Qt::ShiftModifier | Qt::ControlModifier))
        return;
    InfoBoxFmt(QStringLiteral("Form name = %s\rForm tag = %d"), {formName, qint64(formTag)});
    key = 0;
}
