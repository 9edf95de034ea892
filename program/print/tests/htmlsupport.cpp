/*
 * Checks and compares the HTML pages that tests produce. A page, or a fragment wrapped into one,
 * is written to a temporary file and read by xmllint and a Python checker; whatever they print is
 * a fault, and an empty text means a valid page. The fixture builds a page body or a single
 * position from the test's estimate, passes it through these checks and returns it as text. Golden
 * pages are compared separately, byte by byte, or rewritten on request.
 */
#include "htmltest.h"

#include <q7/codec.h>
#include <testenv.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace htmltest {

namespace {

// A program's output and exit: its words, or its failure to run.
QString Run(const QString& program, const QStringList& arguments)
{
    // The system's own first: a wrapper earlier in the path may take seconds to start.
    QString found = QStandardPaths::findExecutable(program, {QStringLiteral("/usr/bin")});
    // Falls back to the search path when the program is not in /usr/bin.
    if (found.isEmpty())
        found = QStandardPaths::findExecutable(program);
    // These answers are not empty, so a missing or hanging tool counts as a fault instead of
    // passing the page.
    if (found.isEmpty())
        return program + QStringLiteral(" is not installed (scripts/install-deps)");
    QProcess p;
    p.start(found, arguments);
    if (!p.waitForFinished(q7test::kPatienceMs))
        return program + QStringLiteral(" did not finish");
    // Both streams are joined and trimmed, so stray line ends from a quiet program don't count as
    // a fault.
    const QString said = QString::fromLocal8Bit(p.readAllStandardError() + p.readAllStandardOutput()).trimmed();
    // A failing exit is reported even when the program printed nothing.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(" exit ") + QString::number(p.exitCode()) + QStringLiteral(": ") + said;
    return said;
}

}

QString PageFaults(const QStringList& paths)
{
    QStringList faults;
    const QString libxml = Run(QStringLiteral("xmllint"), QStringList{QStringLiteral("--html"), QStringLiteral("--noout")} + paths);
    if (!libxml.isEmpty())
        faults << libxml;
    // Runs even when xmllint has found faults, so one failure shows the findings of both.
    const QString checker = Run(QStringLiteral("python3"), QStringList{QStringLiteral(Q7_HTML_CHECK)} + paths);
    if (!checker.isEmpty())
        faults << checker;
    return faults.join(u'\n');
}

QString PageFaults(const QString& path) { return PageFaults(QStringList{path}); }

QString TextFaults(const QByteArray& text)
{
    // A part of a page is checked inside a page of its own.
    const QByteArray page = text.startsWith("<!DOCTYPE") ? text : HtmlHead(QByteArray()) + text + "</body>\n\r</html>\n\r";
    // Numbers the files so that calls within one process don't overwrite each other's page.
    static int n = 0;
    const QString path = q7test::tempDir() + QStringLiteral("/page-%1.html").arg(++n);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(page) != page.size())
        return QStringLiteral("cannot write ") + path;
    // Closed before the checkers start, so that the buffered bytes are in the file they read.
    f.close();
    const QString faults = PageFaults(path);
    // A faulty page stays on disk for inspection.
    if (faults.isEmpty())
        QFile::remove(path);
    return faults;
}

QString GoldenFolder() { return QStringLiteral(Q7_HTML_GOLDEN); }

void ExpectGolden(const QByteArray& page, const QString& name)
{
    const QString path = GoldenFolder() + u'/' + name;
    // Writing ends the function without comparing, so a run with this variable proves nothing
    // about the page.
    if (qEnvironmentVariableIntValue("Q7_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(GoldenFolder());
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly)) << path.toStdString();
        out.write(page);
        return;
    }
    QFile in(path);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly)) << path.toStdString() << " (Q7_UPDATE_GOLDEN=1 writes it)";
    const QByteArray golden = in.readAll();
    if (golden == page)
        return;
    // The first line that differs, to see what changed.
    const QList<QByteArray> a = golden.split('\n'), b = page.split('\n');
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    ADD_FAILURE() << name.toStdString() << " differs at line " << i + 1 << ":\n golden: "
                  << q7::fromCp1250(a.value(i)).toStdString() << "\n  wrote: " << q7::fromCp1250(b.value(i)).toStdString();
}

void HtmlTest::SetUp()
{
    PrintoutTest::SetUp();
    // The pattern settings every page of these tests is written with.
    SetSetting(QString::fromUtf8("Nazwa firmy (strony)"), QStringLiteral("Firma"));
    SetSetting(QString::fromUtf8("Zestawienia nakładów (sortowanie)"), QStringLiteral("1"));
    // A fixed date keeps pages that print it equal to their golden copies on any day.
    host.Opts.Date = QDate(2024, 5, 6);
}

void HtmlTest::TearDown() { PrintoutTest::TearDown(); }

QString HtmlTest::Body() { return CheckedBody(); }

QString HtmlTest::CheckedBody()
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    WriteHtmlBody(*data, host, buffer, QStringLiteral("test.html"));
    QFile css(QStringLiteral(Q7_STYLE_SHEET));
    EXPECT_TRUE(css.open(QIODevice::ReadOnly));
    const QByteArray page = HtmlHead(css.readAll()) + bytes;
    // Comparing with an empty text prints the faults in the failure. The test goes on, and the
    // body is returned even when it is faulty.
    EXPECT_EQ(TextFaults(page).toStdString(), "");
    return q7::fromCp1250(bytes);
}

QString HtmlTest::PositionBlock(TQ7DatNode* position, const QString& prefix)
{
    // Each call has its own run, results and counter, so blocks don't affect one another's
    // numbering.
    TPrintRunState run(*data, host);
    BeginRun(run);
    run.Level = 1;
    TChgsResults results;
    int counter = 0;
    const QString block = PositionHtml(run, *position, results, counter, prefix);
    // The block is converted to Windows-1250 bytes, and TextFaults puts it inside a page before
    // checking.
    EXPECT_EQ(TextFaults(q7::toCp1250(block)).toStdString(), "");
    return block;
}

}
