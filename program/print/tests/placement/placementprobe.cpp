// A child process of the placement test: a window that keeps its place, opened and closed
// the given number of times on the display the environment names, with the settings of
// $Q7_REGISTRY_DIR. Each opening prints, once the window stands on the screen,
//
//   <n> client <x> <y> <width> <height> frame <x> <y>
//
// (the client area's rectangle and the frame's top-left corner, as the X server has them).
//
//   placementprobe preview|worklist <times> [framed]
//     preview   "Podgląd wydruku" of a report of the stand-in engine
//     worklist  "Lista robót" of the table selection window
//     framed    a window manager runs: waits until it frames a window of the probe's own
//               first, and at each opening until it has framed the window
// Ends with code 2 when a window did not come (what did not is printed on the error output).
#include <Q7CSelTable.h>
#include <Q7CV5Prv.h>
#include <V5Doc.h>

#include <q7/modal.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <functional>

namespace {

// Long enough for a loaded machine; only a window that never comes gets there.
constexpr int kPatienceMs = 60000;

bool WaitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer deadline(kPatienceMs);
    // Wakes the wait for events now and then, so that the deadline is looked at.
    QTimer tick;
    tick.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Shown, and, where a window manager runs, framed by it: the frame's margins come from it.
bool Standing(QWidget& window, bool framed)
{
    return WaitUntil([&] {
        QWindow* handle = window.windowHandle();
        return handle && handle->isExposed() && (!framed || handle->frameMargins().top() > 0);
    });
}

// Work lists answered without a catalogue library.
class WorkLists : public TQ7CKnrSource {
public:
    int OpenKnr(const QString&, const QString&) override { return -1; }
    int KnrId(int) const override { return 0; }
    QString KnrFileName(int) const override { return {}; }
    void GetKnrLevel(int, int, QString& xml) override { xml.clear(); }
    bool GetKnrPos(int, int, QString&, uint8_t&) override { return false; }
    int GetPosId(int, const QString&) override { return 0; }
    int GetPosLro(const QString&, const QString&, QString& text) override
    {
        text = QStringLiteral("1. Wykopanie rowu\n\r2. Zasypanie\n\r");
        return 2;
    }
    int GetPosLroEx(const QString&, const QString&, QString&) override { return 0; }
    int GetRoByCode(int, QString&) override { return 0; }
    int OpenOldKnr(const QString&, const QString&) override { return -1; }
    bool GetOldKnrPos(int, int, QString&, uint8_t&) override { return false; }
};

}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString what = args.value(1);
    const int times = args.value(2).toInt();
    const bool framed = args.value(3) == QLatin1String("framed");
    if ((what != QLatin1String("preview") && what != QLatin1String("worklist")) || times <= 0) {
        std::fprintf(stderr, "usage: placementprobe preview|worklist <times> [framed]\n");
        return 2;
    }
    if (framed) {
        QWidget first;
        first.resize(200, 100);
        first.show();
        if (!Standing(first, true)) {
            std::fprintf(stderr, "no window manager framed a window\n");
            return 2;
        }
    }

    int opening = 0;
    bool failed = false;
    q7::setModalRunner([&](QDialog& dialog) {
        dialog.show();
        ++opening;
        if (!Standing(dialog, framed)) {
            std::fprintf(stderr, "opening %d: the window did not stand on the screen\n", opening);
            failed = true;
        } else {
            const QRect client = dialog.geometry();
            const QPoint frame = dialog.windowHandle()->framePosition();
            std::printf("%d client %d %d %d %d frame %d %d\n", opening, client.x(), client.y(), client.width(),
                        client.height(), frame.x(), frame.y());
            std::fflush(stdout);
        }
        dialog.accept();
        return dialog.result();
    });

    if (what == QLatin1String("preview")) {
        TV5Doc doc;
        doc.LibraryFileName = QStringLiteral(V5STUB_FILE);
        if (!doc.LoadFromFile(QStringLiteral("/szablony/raport.v5t"))) {
            std::fprintf(stderr, "the stand-in engine did not load the template\n");
            return 2;
        }
        for (int i = 0; i < times && !failed; ++i) {
            TFQ7CV5Prv::Preview(doc);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    } else {
        WorkLists source;
        for (int i = 0; i < times && !failed; ++i)
            ShowLroList(source, QStringLiteral("KNR 2-02"), QStringLiteral("0102"));
    }
    return failed ? 2 : 0;
}
