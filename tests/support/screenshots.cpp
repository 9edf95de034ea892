#include "screenshots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QLayout>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace q7test {

namespace {

// Dynamic properties of a shown window: its class when shown, and the file it is saved to.
constexpr char kShownClass[] = "_q7ShotClass";
constexpr char kShotFile[] = "_q7ShotFile";

QString screenshotDir()
{
    return QString::fromLocal8Bit(qgetenv("Q7_SCREENSHOT_DIR"));
}

QString safe(QString text)
{
    for (QChar& c : text)
        if (!c.isLetterOrNumber() && c != u'-' && c != u'_')
            c = u'_';
    return text;
}

QString nextFile(QWidget& window, const QString& name)
{
    static int counter = 0;
    QString test = QStringLiteral("test");
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    QString what = name;
    if (what.isEmpty())
        what = window.objectName().isEmpty() ? QString::fromLatin1(window.metaObject()->className())
                                             : window.objectName();
    const QString dir = screenshotDir();
    QDir().mkpath(dir);
    return QDir(dir).filePath(QStringLiteral("%1-%2-%3.png").arg(safe(test), safe(what)).arg(++counter, 3, 10, QLatin1Char('0')));
}

// Layouts settled as when the window is on screen (the posted layout requests of its widgets,
// nested ones included); nothing else pending runs.
void settle(QWidget& window)
{
    window.ensurePolished();
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (window.layout())
            window.layout()->activate();
    }
}

void save(QWidget& window, const QString& file)
{
    settle(window);
    window.grab().save(file, "PNG");
}

// The window's shot of this showing: the same file each time.
void shoot(QWidget& window)
{
    QString file = window.property(kShotFile).toString();
    if (file.isEmpty()) {
        file = nextFile(window, {});
        window.setProperty(kShotFile, file);
    }
    save(window, file);
}

class Watcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!object->isWidgetType())
            return false;
        auto* w = static_cast<QWidget*>(object);
        if (!w->isWindow())
            return false;
        if (event->type() == QEvent::Show) {
            w->setProperty(kShownClass, QByteArray(w->metaObject()->className()));
            w->setProperty(kShotFile, QVariant());
            // Once the code that showed it has filled it and the event loop turns.
            QPointer<QWidget> guard(w);
            QTimer::singleShot(0, w, [guard] {
                if (guard && guard->isVisible())
                    shoot(*guard);
            });
        } else if (event->type() == QEvent::Hide) {
            // A window destroyed while shown is hidden by the base class's destructor, when it is
            // no longer its own class: only a window still whole is saved.
            const QByteArray shown = w->property(kShownClass).toByteArray();
            if (!shown.isEmpty() && shown == w->metaObject()->className() && shown != "QWidget")
                shoot(*w);
            w->setProperty(kShownClass, QVariant());
        }
        return false;
    }
};

}

void InstallScreenshotWatcher()
{
    if (screenshotDir().isEmpty() || !qApp)
        return;
    qApp->installEventFilter(new Watcher(qApp));
}

void SaveScreenshot(QWidget& window, const QString& name)
{
    if (screenshotDir().isEmpty())
        return;
    save(window, nextFile(window, name));
}

}
