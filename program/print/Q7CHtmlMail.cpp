// Mailing a file: the system's mail program gets one new message with the file attached and
// shows it to the user, who picks the recipients and sends it.
#include "Q7CHtml.h"

#include <OxBoxes.h>
#include <Q7CPage.h>
#include <Q7CUtil.h>
#include <q7/prompts.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

QString& MailProgram()
{
    static QString program = QStringLiteral("xdg-email");
    return program;
}

int& MailWaitMs()
{
    static int ms = 20000;
    return ms;
}

int SendFileByMail(const QString& address, const QString& subject, const QString& filePath, const QString& note)
{
    // The program is ending: nobody is there to send the message.
    if (q7::endBegun())
        return 1;
    QStringList arguments;
    // An empty subject or note is left out of the message, not sent empty.
    if (!subject.isEmpty())
        arguments << QStringLiteral("--subject") << subject;
    if (!note.isEmpty())
        arguments << QStringLiteral("--body") << note;
    arguments << QStringLiteral("--attach") << QFileInfo(filePath).absoluteFilePath();
    if (!address.isEmpty())
        arguments << address;

    const auto failed = [](int code) {
        ErrorBox(QStringLiteral("Błąd (") + QString::number(code) + QString::fromUtf8(") podczas próby wysłania wiadomości"));
        return code;
    };
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(MailProgram());
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted()) {
        TraceOut(QStringLiteral("Mail: ") + process->errorString());
        delete process;
        return failed(1);
    }
    // A mail program that keeps its window open past the wait goes on by itself; it is left
    // running and its end cleans up after it.
    if (!process->waitForFinished(MailWaitMs())) {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return 0;
    }
    const int code = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : 1;
    delete process;
    return code == 0 ? 0 : failed(code);
}

QString& BrowserProgram()
{
    static QString program = QStringLiteral("xdg-open");
    return program;
}

QString BrowserFailureText(const QString& filePath)
{
    return BrowserFailureText() + QString::fromUtf8("\rStrona została zapisana w pliku <") + filePath + QStringLiteral(">.");
}

void OpenPageInBrowser(const QString& filePath)
{
    // The program is ending: the page stays in its file.
    if (q7::endBegun())
        return;
    const QString failure = BrowserFailureText(filePath);
    if (BrowserProgram().isEmpty()) {
        OpenAddress(QUrl::fromLocalFile(filePath), failure);
        return;
    }
    // The opener ends with an error when no browser takes the page; that comes later than the
    // export's end, so its end is waited for without holding the program.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(BrowserProgram());
    process->setArguments({filePath});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    const auto tell = [failure] {
        q7::prompts().beep(q7::BoxSound::Simple);
        ErrorBox(failure);
    };
    QObject::connect(process, &QProcess::errorOccurred, process, [process, tell](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        TraceOut(QStringLiteral("Browser: ") + process->errorString());
        process->deleteLater();
        tell();
    });
    QObject::connect(process, &QProcess::finished, process, [process, tell](int code, QProcess::ExitStatus status) {
        process->deleteLater();
        if (status != QProcess::NormalExit || code != 0)
            tell();
    });
    process->start();
}
