/*
 * Reads the engine's on/off switches from the machine branch of the registry, appends trace lines
 * when one of them is on, and measures, draws and splits text. Trace goes through TraceSwitch,
 * which fills a cached state on first use; ReloadTraceSwitch overwrites that state, while the
 * other switches ask the registry at each call. SplitAtWidth depends on ScreenPixelsPerInchX to
 * turn a printed width into pixels.
 */
#include "V5Utils.h"

#include <Q7CXml.h>

#include "OxBoxes.h"
#include "q7/codec.h"
#include "q7/registry.h"

#include <QFile>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTime>

#include <optional>

namespace v5 {

namespace {

bool machineSwitch(const char* name)
{
    try {
        std::optional<int32_t> v = q7::machineHive().readInteger(V5RegistryKey, QLatin1String(name));
        return v.has_value() && *v != 0;
    } catch (const q7::Exception&) {
        // A registry read that raises q7::Exception counts as off, so callers get a plain answer.
        return false;
    }
}

// An empty optional means not read yet, which differs from a switch that was read as off.
std::optional<bool>& traceState()
{
    static std::optional<bool> state;
    return state;
}

QScreen* screen()
{
    // Only a QGuiApplication has screens; with a console application or none at all the cast gives
    // null.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::primaryScreen();
    return nullptr;
}

}

bool NoFillBackgroundSwitch() { return machineSwitch("NOFILLBACKGROUND"); }
bool NoResetPagesSwitch() { return machineSwitch("NORESETPAGES"); }
bool SeparatePagesSwitch() { return machineSwitch("SEPARATEPAGES"); }

bool TraceSwitch()
{
    auto& state = traceState();
    if (!state)
        state = machineSwitch("TRACEOUT1");
    return *state;
}

void ReloadTraceSwitch()
{
    traceState() = machineSwitch("TRACEOUT1");
}

QString TraceLine(int Hour, int Minute, int Second, const QString& Text)
{
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    return two(Hour) + u':' + two(Minute) + u':' + two(Second) + u'.' + two(Second) + QStringLiteral(" <- ") + Text;
}

void Trace(const QString& Text)
{
    if (!TraceSwitch())
        return;
    QTime now = QTime::currentTime();
    QFile file(TraceFileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;   // a trace that cannot be written must not stop the engine
    file.write(q7::toCp1250(TraceLine(now.hour(), now.minute(), now.second(), Text)) + "\r\n");
}

QString XmlEscape(const QString& Text)
{
    // The leading :: picks the global function; without it this one would call itself.
    return ::XmlEscape(Text);
}

int ScreenPixelsPerInchX()
{
    QScreen* s = screen();
    return s ? qRound(s->logicalDotsPerInchX()) : 96;
}

int ScreenPixelsPerInchY()
{
    QScreen* s = screen();
    return s ? qRound(s->logicalDotsPerInchY()) : 96;
}

void TextOutAngle(QPainter& Canvas, int X, int Y, const QString& Text, int Angle, int Align)
{
    QFontMetrics fm(Canvas.font(), Canvas.device());
    int dx = 0;
    // taCenter (6) contains the taRight bit (2), so the full mask is tested first. taBaseline (24)
    // and taBottom (8) below need the same order.
    if ((Align & taCenter) == taCenter)
        dx = -fm.horizontalAdvance(Text) / 2;
    else if (Align & taRight)
        dx = -fm.horizontalAdvance(Text);
    int dy = fm.ascent();                   // top: the point is the text's top
    if ((Align & taBaseline) == taBaseline)
        dy = 0;
    else if (Align & taBottom)
        dy = -fm.descent();
    Canvas.save();
    // Moving the origin before turning makes (X, Y) the pivot, and dx and dy then run along the
    // turned text.
    Canvas.translate(X, Y);
    if (Angle != 0)
        Canvas.rotate(-Angle / 10.0);
    Canvas.drawText(dx, dy, Text);
    Canvas.restore();
}

void SplitAtWidth(const QString& Text, int Width, const QString& FontName, int Size, bool Bold, bool Italic,
                  bool Underline, bool StrikeOut, QString& First, QString& Rest)
{
    QFont font(FontName);
    font.setPointSize(Size > 0 ? Size : 1);
    font.setBold(Bold);
    font.setItalic(Italic);
    font.setUnderline(Underline);
    font.setStrikeOut(StrikeOut);
    QFontMetrics fm(font);
    // An inch is 254 tenths of a millimetre: 500 at 96 pixels per inch gives 48000 / 254 = 188
    // pixels.
    const qint64 limit = qint64(Width) * ScreenPixelsPerInchX() / 254;

    qsizetype over = -1;
    for (qsizetype k = 1; k <= Text.size(); ++k) {
        if (fm.horizontalAdvance(Text.left(k)) > limit) {
            over = k;
            break;
        }
    }
    if (over < 0) {
        First = Text;
        Rest.clear();
        return;
    }
    for (qsizetype i = over - 1; i >= 0; --i) {
        if (Text.at(i) == u' ' || Text.at(i) == u'\t') {
            First = Text.left(i + 1);
            Rest = Text.mid(i + 1);
            return;
        }
    }
    // No blank to break at: First still takes at least one character, so repeated splitting of
    // Rest moves forward.
    First = Text.left(over);
    Rest = Text.mid(over);
}

QString ShowMessageByCode(int Code, const QString& Text)
{
    switch (Code) {
    case 0: ShowMessageBox(Text, ox::Information, ox::Ok, q7::BtnOk, 0, false); break;
    case 1: ShowMessageBox(Text, ox::Warning, ox::Ok, q7::BtnOk, 0, false); break;
    case 3: ShowMessageBox(Text, ox::Error, ox::Ok, q7::BtnOk, 0, false); break;
    default: break;
    }
    return QString();
}

}
