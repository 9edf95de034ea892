#pragma once
// What every harness shares: one application object, a private folder for files and hive
// settings, and Qt's messages kept off the fuzzer's output.
#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace q7fuzz {

inline QString& workDir()
{
    static QString dir;
    return dir;
}

// Called from LLVMFuzzerInitialize; gui for readers that draw or measure (fonts, pictures).
inline void init(int* argc, char*** argv, bool gui = false)
{
    static int qargc = 1;
    static char name[] = "q7fuzz";
    static char* qargv[] = {name, nullptr};
    (void)argc;
    (void)argv;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static std::unique_ptr<QCoreApplication> app(gui ? new QGuiApplication(qargc, qargv)
                                                     : new QCoreApplication(qargc, qargv));
    // In memory where the machine has it: the harnesses write a file per input.
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
    static QTemporaryDir dir(base + QStringLiteral("/q7fuzz-XXXXXX"));
    workDir() = dir.path();
    qputenv("Q7_REGISTRY_DIR", QDir(dir.path()).filePath(QStringLiteral("registry")).toUtf8());
    QDir().mkpath(QDir(dir.path()).filePath(QStringLiteral("registry")));
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        if (type == QtFatalMsg) {
            fprintf(stderr, "fatal: %s\n", qPrintable(msg));
            abort();
        }
    });
}

inline QString path(const QString& name)
{
    return QDir(workDir()).filePath(name);
}

inline void writeFile(const QString& name, const uint8_t* data, size_t size)
{
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
}

// A property the harness checks did not hold: report it as a finding.
#define Q7_FUZZ_CHECK(cond)                                                            \
    do {                                                                               \
        if (!(cond)) {                                                                 \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            abort();                                                                   \
        }                                                                              \
    } while (0)

}
