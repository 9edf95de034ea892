#include "Q7CDisplay.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QThread>
#include <QtGui/qguiapplication_platform.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// The X library's connection, which the program only passes back to it.
struct XcbConnection;

namespace {

using ConnectFn = XcbConnection* (*)(const char*, int*);
using HasErrorFn = int (*)(XcbConnection*);
using DisconnectFn = void (*)(XcbConnection*);

// A display that takes the connection is given this long to answer, whatever the wait.
constexpr int kLeastAnswerMs = 1000;

// That least time, or Q7_DISPLAY_ANSWER_MS milliseconds where set: a test's own display, served
// on a busy machine, may be slow to answer without being silent.
qint64 LeastAnswerMs()
{
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("Q7_DISPLAY_ANSWER_MS", &ok);
    return ok && ms > 0 ? ms : kLeastAnswerMs;
}

// Where the display was named.
QString Source(const TQtDisplay& display)
{
    return display.option ? QStringLiteral("opcja -display") : QStringLiteral("zmienna DISPLAY");
}

QString GoneText(const TQtDisplay& display)
{
    return QStringLiteral("Nie można połączyć się z ekranem \"%1\" (%2) - program nie może działać bez ekranu.")
        .arg(QString::fromLocal8Bit(display.name), Source(display));
}

QString BrokenText(const TQtDisplay& display)
{
    return QStringLiteral("Połączenie z ekranem \"%1\" (%2) zostało przerwane - program nie może działać bez ekranu.")
        .arg(QString::fromLocal8Bit(display.name), Source(display));
}

// The names of the platform plug-ins Qt would find (in lower case): in the folder of its
// -platformpluginpath or QT_QPA_PLATFORM_PLUGIN_PATH, and in "platforms" of each folder of its
// plug-ins (QT_PLUGIN_PATH, Qt's own, the program's). Read from each plug-in's metadata, which
// loads nothing.
QStringList InstalledPlatforms(const QString& pluginPath)
{
    QStringList folders;
    if (!pluginPath.isEmpty())
        folders << pluginPath;
    QStringList roots = qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
    roots << QLibraryInfo::path(QLibraryInfo::PluginsPath)
          << QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
    for (const QString& root : roots)
        folders << root + QStringLiteral("/platforms");
    QStringList keys;
    for (const QString& folder : folders) {
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files)) {
            if (!QLibrary::isLibrary(file.fileName()))
                continue;
            const QJsonObject meta = QPluginLoader(file.absoluteFilePath()).metaData();
            if (!meta.value(QStringLiteral("IID")).toString().startsWith(QLatin1String("org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface")))
                continue;
            for (const QJsonValue key : meta.value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("Keys")).toArray())
                keys << key.toString().toLower();
        }
    }
    return keys;
}

// One try to connect, on a thread of its own: a display that takes the connection and never
// answers holds the thread, not the start.
struct Attempt {
    std::mutex lock;
    std::condition_variable over;
    bool done = false;
    bool refused = false;
    // Whether the look keeps the connection, and the one kept; a look that gave up keeps none.
    bool keep = false;
    XcbConnection* kept = nullptr;
};

}

TDisplayHold::~TDisplayHold()
{
    if (m_connection)
        m_disconnect(m_connection);
    if (m_library)
        ::dlclose(m_library);
}

TQtDisplay QtDisplay(int argc, char** argv)
{
    // Qt 6.4's order: a Wayland session tries Wayland first; the environment, then the command
    // line, replace the list.
    QByteArray platforms = qEnvironmentVariableIsSet("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland" ? "wayland;xcb" : "xcb";
    if (const QByteArray given = qgetenv("QT_QPA_PLATFORM"); !given.isEmpty())
        platforms = given;
    QString pluginPath = qEnvironmentVariable("QT_QPA_PLATFORM_PLUGIN_PATH");
    TQtDisplay display;
    for (int i = 1; i < argc; ++i) {
        if (!argv[i] || argv[i][0] != '-')
            continue;
        // Qt takes "--option" as "-option"; each of these takes the next argument as its value.
        const char* option = argv[i][1] == '-' ? argv[i] + 1 : argv[i];
        const bool valued = std::strcmp(option, "-platform") == 0 || std::strcmp(option, "-platformpluginpath") == 0
            || std::strcmp(option, "-display") == 0 || std::strcmp(option, "-platformtheme") == 0
            || std::strcmp(option, "-qwindowgeometry") == 0 || std::strcmp(option, "-qwindowtitle") == 0
            || std::strcmp(option, "-qwindowicon") == 0;
        if (!valued || i + 1 >= argc)
            continue;
        const char* value = argv[++i];
        if (std::strcmp(option, "-platform") == 0)
            platforms = value;
        else if (std::strcmp(option, "-platformpluginpath") == 0)
            pluginPath = QString::fromLocal8Bit(value);
        else if (std::strcmp(option, "-display") == 0)
            display.name = value;
    }
    // An empty -display leaves DISPLAY to the X library.
    display.option = !display.name.isEmpty();
    if (!display.option)
        display.name = qgetenv("DISPLAY");
    // Each entry "name[:arguments]"; Qt takes the name in lower case.
    QStringList names;
    for (const QString& entry : QString::fromLocal8Bit(platforms).split(u';', Qt::SkipEmptyParts)) {
        const QStringList parts = entry.split(u':', Qt::SkipEmptyParts);
        if (!parts.isEmpty())
            names << parts.first().toLower();
    }
    const QStringList installed = InstalledPlatforms(pluginPath);
    const auto loaded = std::find_if(names.cbegin(), names.cend(), [&](const QString& name) { return installed.contains(name); });
    // Should xcb fail, another plug-in after it may start the program without a display.
    display.x11 = loaded != names.cend() && *loaded == QLatin1String("xcb")
        && std::none_of(loaded + 1, names.cend(), [&](const QString& name) { return name != QLatin1String("xcb") && installed.contains(name); });
    return display;
}

QString DisplayProblem(int waitMs, TDisplayHold* hold)
{
    return DisplayProblem(QtDisplay(0, nullptr), waitMs, hold);
}

QString DisplayProblem(const TQtDisplay& qtDisplay, int waitMs, TDisplayHold* hold)
{
    // Another platform: Qt's to judge.
    if (!qtDisplay.x11)
        return {};
    const QByteArray display = qtDisplay.name;
    if (display.isEmpty())
        return QStringLiteral("Brak ekranu: zmienna DISPLAY nie jest ustawiona - program nie może działać bez ekranu.");
    // The library Qt's X11 plug-in connects through (the program does not link it).
    void* xcb = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_LOCAL);
    if (!xcb)
        return {};
    const auto connect = reinterpret_cast<ConnectFn>(::dlsym(xcb, "xcb_connect"));
    const auto hasError = reinterpret_cast<HasErrorFn>(::dlsym(xcb, "xcb_connection_has_error"));
    const auto disconnect = reinterpret_cast<DisconnectFn>(::dlsym(xcb, "xcb_disconnect"));
    QString problem;
    bool abandoned = false;
    if (connect && hasError && disconnect) {
        const QDeadlineTimer deadline(waitMs);
        const qint64 leastAnswerMs = LeastAnswerMs();
        for (;;) {
            auto attempt = std::make_shared<Attempt>();
            attempt->keep = hold && !hold->m_connection;
            const QDeadlineTimer answer(std::max<qint64>(deadline.remainingTime(), leastAnswerMs));
            // The thread takes no signal: they go to the program's own threads.
            sigset_t all, old;
            sigfillset(&all);
            ::pthread_sigmask(SIG_SETMASK, &all, &old);
            std::thread([attempt, connect, hasError, disconnect, display] {
                XcbConnection* c = connect(display.constData(), nullptr);
                const bool refused = hasError(c) != 0;
                std::lock_guard lock(attempt->lock);
                if (!refused && attempt->keep)
                    attempt->kept = c;
                else
                    disconnect(c);
                attempt->refused = refused;
                attempt->done = true;
                attempt->over.notify_all();
            }).detach();
            ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
            std::unique_lock lock(attempt->lock);
            attempt->over.wait_for(lock, std::chrono::milliseconds(answer.remainingTime()), [&] { return attempt->done; });
            if (!attempt->done) {
                // Still waiting for the display's answer: the library stays loaded for that thread,
                // which closes what it gets at last.
                attempt->keep = false;
                abandoned = true;
                problem = QStringLiteral("Ekran \"%1\" (%2) nie odpowiada - program nie może działać bez ekranu.")
                              .arg(QString::fromLocal8Bit(display), Source(qtDisplay));
                break;
            }
            if (!attempt->refused) {
                if (attempt->kept) {
                    hold->m_connection = attempt->kept;
                    hold->m_disconnect = disconnect;
                    // The library stays loaded while the connection is open.
                    hold->m_library = xcb;
                    return problem;
                }
                break;
            }
            if (deadline.hasExpired()) {
                problem = GoneText(qtDisplay);
                break;
            }
            lock.unlock();
            QThread::msleep(100);
        }
    }
    if (!abandoned)
        ::dlclose(xcb);
    return problem;
}

// ---- The display's sockets ------------------------------------------------------------------

TDisplayWatch::TDisplayWatch(const QByteArray& display)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY)
        m_fdLimit = int(std::min<rlim_t>(files.rlim_cur, 65536));
    // "[protocol/]host:number[.screen]"; a path to a socket is not looked at.
    if (display.startsWith('/'))
        return;
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return;
    QByteArray host = display.left(colon);
    QByteArray protocol;
    if (const qsizetype slash = host.indexOf('/'); slash >= 0) {
        protocol = host.left(slash);
        host = host.mid(slash + 1);
    }
    QByteArray digits = display.mid(colon + 1);
    if (const qsizetype dot = digits.indexOf('.'); dot >= 0)
        digits.truncate(dot);
    bool ok = false;
    const int number = digits.toInt(&ok);
    const bool allDigits = std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (!ok || !allDigits || digits.isEmpty() || number > 59535)
        return;
    if (protocol == "unix" || host.isEmpty() || host == "unix") {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        std::memcpy(m_path, path.constData(), size_t(path.size()));
        m_pathLength = int(path.size());
        m_kind = Kind::Local;
    } else {
        m_port = 6000 + number;
        m_kind = Kind::Tcp;
    }
}

bool TDisplayWatch::ConnectedTo(int fd) const
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return false;
    if (m_kind == Kind::Local) {
        if (peer.ss_family != AF_UNIX)
            return false;
        const auto* un = reinterpret_cast<const sockaddr_un*>(&peer);
        const char* name = un->sun_path;
        socklen_t size = length > offsetof(sockaddr_un, sun_path) ? socklen_t(length - offsetof(sockaddr_un, sun_path)) : 0;
        // An abstract name starts with a zero byte; one in the file system may end with one.
        if (size > 0 && name[0] == '\0') {
            ++name;
            --size;
        } else {
            size = socklen_t(::strnlen(name, size));
        }
        return size == socklen_t(m_pathLength) && std::memcmp(name, m_path, size_t(size)) == 0;
    }
    if (peer.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&peer)->sin_port) == m_port;
    if (peer.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&peer)->sin6_port) == m_port;
    return false;
}

bool TDisplayWatch::Refused() const
{
    // The X library's order: the abstract name, then the file.
    for (const bool abstract : {true, false}) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + (abstract ? 1 : 0), m_path, size_t(m_pathLength));
        const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + (abstract ? 1 : 0) + size_t(m_pathLength));
        const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), size);
        const int error = errno;
        ::close(fd);
        // Taken, or a queue that is full for now: the display is there.
        if (connected == 0 || (error != ECONNREFUSED && error != ENOENT))
            return false;
    }
    return true;
}

TDisplayLoss TDisplayWatch::Loss() const
{
    if (m_kind == Kind::Unknown)
        return TDisplayLoss::None;
    if (m_kind == Kind::Local && Refused())
        return TDisplayLoss::Gone;
    for (int fd = 0; fd < m_fdLimit; ++fd) {
        if (!ConnectedTo(fd))
            continue;
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR)))
            return TDisplayLoss::Broken;
    }
    return TDisplayLoss::None;
}

// ---- While the application object is made ---------------------------------------------------

namespace {

QtMessageHandler g_before = nullptr;

// What the signal handlers and the exit read; set before they are armed, kept until after.
struct Armed {
    TQtDisplay display;
    std::unique_ptr<TDisplayWatch> watch;
    QByteArray gone, broken;   // the lines told, in the terminal's encoding
};
std::atomic<const Armed*> g_armed{nullptr};
Armed* g_kept = nullptr;
// Qt's X11 plug-in said it could not connect to the display.
std::atomic<bool> g_couldNotConnect{false};

// The display's loss is told once, whoever tells it first.
std::atomic<bool> g_told{false};

constexpr int kFaults[] = {SIGSEGV, SIGBUS, SIGABRT};
struct sigaction g_previous[std::size(kFaults)];

QByteArray LineOf(const QString& text)
{
    return "Q7Ctrl: " + text.toLocal8Bit() + '\n';
}

// The line for the display's loss, none while it serves. Signal-safe.
const QByteArray* LossLine(const Armed& armed)
{
    switch (armed.watch->Loss()) {
    case TDisplayLoss::Gone:
        return &armed.gone;
    case TDisplayLoss::Broken:
        return &armed.broken;
    case TDisplayLoss::None:
        break;
    }
    return nullptr;
}

void WriteLine(const QByteArray& line)
{
    const char* at = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, at, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        at += n;
        left -= n;
    }
}

// Signal-safe.
void TellOnce(const QByteArray& line)
{
    if (!g_told.exchange(true))
        WriteLine(line);
}

// A crash or abort inside Qt's X11 plug-in: when the display is gone or ended the connection,
// that is the cause (the plug-in reads replies that never came); the program says so and ends.
// Nothing of the program's is open yet, so nothing is lost by ending here. Otherwise the signal
// goes on as it would have without the program (the fault is met again, or sent again).
void OnFault(int signal, siginfo_t* info, void*)
{
    const int saved = errno;
    if (const Armed* armed = g_armed.load()) {
        if (const QByteArray* line = LossLine(*armed)) {
            TellOnce(*line);
            ::_exit(1);
        }
    }
    for (size_t i = 0; i < std::size(kFaults); ++i)
        if (kFaults[i] == signal)
            ::sigaction(signal, &g_previous[i], nullptr);
    if (info->si_code <= 0)
        ::raise(signal);
    errno = saved;
}

void onStartMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && context.category && std::strcmp(context.category, "qt.qpa.xcb") == 0
        && message.startsWith(QLatin1String("could not connect to display")))
        g_couldNotConnect = true;
    const Armed* armed = g_armed.load();
    if (type == QtFatalMsg && armed) {
        // The platform plug-in gave up: the display is gone since the program looked, or ended
        // the plug-in's connection.
        QByteArray line;
        if (const QString problem = DisplayProblem(armed->display, 0); !problem.isEmpty())
            line = LineOf(problem);
        else if (const QByteArray* lost = LossLine(*armed))
            line = *lost;
        // The plug-in could not connect to a display that answered the look and answers still:
        // the display ended its connection inside the welcome (the X library closed it then, so
        // the watch finds nothing). A plug-in that failed otherwise keeps Qt's words.
        else if (g_couldNotConnect)
            line = armed->broken;
        if (!line.isEmpty()) {
            std::fflush(stderr);
            TellOnce(line);
            // Inside the application object's making: nothing of the program's is open yet.
            std::_Exit(1);
        }
    }
    if (g_before)
        g_before(type, context, message);
}

}

TDisplayLossAtStart::TDisplayLossAtStart(const TQtDisplay& display)
{
    g_couldNotConnect = false;
    g_before = qInstallMessageHandler(onStartMessage);
    auto armed = std::make_unique<Armed>();
    armed->display = display;
    armed->watch = std::make_unique<TDisplayWatch>(display.name);
    armed->gone = LineOf(GoneText(display));
    armed->broken = LineOf(BrokenText(display));
    // Nothing is armed now: the one of an earlier making can go.
    delete g_kept;
    g_kept = armed.release();
    g_armed.store(g_kept);
    struct sigaction action {};
    action.sa_sigaction = OnFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kFaults); ++i)
        ::sigaction(kFaults[i], &action, &g_previous[i]);
}

TDisplayLossAtStart::~TDisplayLossAtStart()
{
    // Put back only what is still the program's own.
    for (size_t i = 0; i < std::size(kFaults); ++i) {
        struct sigaction now {};
        if (::sigaction(kFaults[i], nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) && now.sa_sigaction == OnFault)
            ::sigaction(kFaults[i], &g_previous[i], nullptr);
    }
    // A handler that began before may still read what it points to: kept till the next making.
    g_armed.store(nullptr);
    qInstallMessageHandler(g_before);
    g_before = nullptr;
}

// ---- Once the application object has its display --------------------------------------------

namespace {

// The application object's X11 connection, watched until the program lets the object go.
struct Held {
    int fd = -1;        // a duplicate of the connection
    QByteArray line;    // told when the display ends it
};
std::atomic<const Held*> g_held{nullptr};
std::atomic<bool> g_letGo{false};

// The display ended the connection (or went with it). Signal-safe.
bool Ended(int fd)
{
    pollfd p{fd, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLRDHUP | POLLERR));
}

// The program's application object: once it goes, the end of its connection is the program's
// own doing (the X library shuts the socket down), not the display's.
class TProgramApplication : public QApplication {
public:
    using QApplication::QApplication;
    ~TProgramApplication() override
    {
        TellDisplayLoss();
        g_letGo = true;
    }
};

}

bool TellDisplayLoss()
{
    if (g_told)
        return true;
    const QByteArray* line = nullptr;
    if (const Armed* armed = g_armed.load())
        line = LossLine(*armed);
    else if (const Held* held = g_held.load(); held && !g_letGo && Ended(held->fd))
        line = &held->line;
    if (!line)
        return false;
    TellOnce(*line);
    return true;
}

int DuplicateDisplayConnection()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return -1;
    // From the X library Qt loaded; the program does not link it.
    using FdOf = int (*)(xcb_connection_t*);
    const auto fdOf = reinterpret_cast<FdOf>(::dlsym(RTLD_DEFAULT, "xcb_get_file_descriptor"));
    return fdOf ? ::fcntl(fdOf(x11->connection()), F_DUPFD_CLOEXEC, 0) : -1;
}

namespace {

// A display a moment late (a virtual one still starting) is waited for this long.
constexpr int kDisplayWaitMs = 3000;

}

std::unique_ptr<QApplication> MakeApplication(int& argc, char** argv)
{
    // Read before Qt takes its options off the command line.
    const TQtDisplay display = QtDisplay(argc, argv);
    // The look's connection stays open until Qt has made its own.
    TDisplayHold hold;
    std::unique_ptr<TDisplayLossAtStart> displayLoss;
    if (display.x11) {
        // Without its display the program cannot start; said so, instead of Qt's abort() or a
        // wait for ever.
        if (const QString problem = DisplayProblem(display, kDisplayWaitMs, &hold); !problem.isEmpty()) {
            std::fprintf(stderr, "Q7Ctrl: %s\n", problem.toLocal8Bit().constData());
            return nullptr;
        }
        // A display gone since the look is told the same way.
        displayLoss = std::make_unique<TDisplayLossAtStart>(display);
    }
    auto app = std::make_unique<TProgramApplication>(argc, argv);
    // Whatever the look decided, an X11 connection Qt made is watched from now on.
    if (const int fd = DuplicateDisplayConnection(); fd >= 0)
        g_held = new Held{fd, LineOf(BrokenText(display))};
    return app;
}
