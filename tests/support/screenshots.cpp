#include "screenshots.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QPixmap>
#include <QWidget>

namespace q7test {

namespace {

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

class Watcher : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Show && object->isWidgetType()) {
            auto* w = static_cast<QWidget*>(object);
            if (w->isWindow())
                SaveScreenshot(*w);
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
    const QString dir = screenshotDir();
    if (dir.isEmpty())
        return;
    static int counter = 0;
    QString test = QStringLiteral("test");
    if (const auto* info = ::testing::UnitTest::GetInstance()->current_test_info())
        test = QString::fromUtf8(info->test_suite_name()) + u'.' + QString::fromUtf8(info->name());
    QString what = name;
    if (what.isEmpty())
        what = window.objectName().isEmpty() ? QString::fromLatin1(window.metaObject()->className())
                                             : window.objectName();
    QDir().mkpath(dir);
    const QString file = QDir(dir).filePath(QStringLiteral("%1-%2-%3.png")
                                                .arg(safe(test), safe(what))
                                                .arg(++counter, 3, 10, QLatin1Char('0')));
    window.grab().save(file, "PNG");
}

}
