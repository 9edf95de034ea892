// The plug-in scan: which libraries are asked, through which query, and which register.
#include "V5PluginScan.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <q7/exception.h>

#include <QFile>
#include <QFileInfo>

using namespace v5;

namespace {

QString plugin(const char* kind)
{
    // V5SCAN_DIR is a string literal joined at compile time: "typeex" gives
    // V5SCAN_DIR/v5scan_typeex.so.
    return QStringLiteral(V5SCAN_DIR "/v5scan_") + QLatin1String(kind) + QStringLiteral(".so");
}

// A folder holding copies of the test plug-ins under the given names.
QString folderWith(const QString& name, const QList<QPair<const char*, QString>>& files)
{
    const QString dir = q7test::freshDir(name);
    // EXPECT rather than ASSERT, which cannot be used in a function returning a value; a failed
    // copy is reported and the rest still go in.
    for (const auto& [kind, fileName] : files)
        EXPECT_TRUE(QFile::copy(plugin(kind), dir + QLatin1Char('/') + fileName)) << fileName.toStdString();
    return dir;
}

// Runs a scan and returns the bare names handed to Register. They are sorted because the folder is
// listed unsorted, so the order could differ between file systems. Warnings are dropped when no
// list is given.
QStringList scan(const QString& dir, QStringList* warnings = nullptr)
{
    QStringList registered;
    ScanPlugins(
        dir, [&](const QString& file) { registered.append(QFileInfo(file).fileName()); },
        [&](const QString& text) {
            if (warnings)
                warnings->append(text);
        });
    registered.sort();
    return registered;
}

// Sets the kind the test plug-ins answer for the length of a scope. They read the variable at each
// query, in this same process, so one file can answer 3 and later 2. The destructor removes the
// variable instead of restoring an earlier value.
struct KindEnv {
    explicit KindEnv(const char* kind) { qputenv("V5SCAN_KIND", kind); }
    ~KindEnv() { qunsetenv("V5SCAN_KIND"); }
};

}

TEST(PluginKind, EachQueryIsAskedInItsTurn)
{
    KindEnv env("3");
    struct Case { const char* kind; int answer; };
    // V5GetLibType wins over GetLibType (which would answer 77).
    for (Case c : {Case{"v5type", 3}, Case{"libtype", 3}, Case{"typeex", 3}, Case{"none", 1}})
        EXPECT_EQ(PluginKindOf(plugin(c.kind)), c.answer) << c.kind;
    EXPECT_EQ(PluginKindOf(QStringLiteral("/nonexistent/none.so")), -1);
}

TEST(PluginScan, RegistersKindThreeOnlyAndSkipsTheSystemsLibraries)
{
    // The last two copies would answer 3 like the first, so only the skip list keeps them out, and
    // their letter case shows that it is ignored. "inna.so" loads but answers 1.
    const QString dir = folderWith(QStringLiteral("scan-mixed"), {{"v5type", QStringLiteral("kody.so")},
                                                                  {"libtype", QStringLiteral("paski.SO")},
                                                                  {"typeex", QStringLiteral("stary.dll")},
                                                                  {"none", QStringLiteral("inna.so")},
                                                                  {"v5type", QStringLiteral("v5.so")},
                                                                  {"v5type", QStringLiteral("q7Old.So")}});
    // Not a library at all: passed over silently.
    QFile junk(dir + QStringLiteral("/uszkodzona.so"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // Plain text does not load, so its kind is -1: not registered, and no exception that would
    // warn.
    junk.write("to nie jest biblioteka");
    junk.close();

    {
        KindEnv env("3");
        QStringList warnings;
        EXPECT_EQ(scan(dir, &warnings), (QStringList{QStringLiteral("kody.so"), QStringLiteral("paski.SO"),
                                                     QStringLiteral("stary.dll")}));
        EXPECT_TRUE(warnings.isEmpty());
    }
    {
        // The same files now answer 2, so nothing registers although the queries are still
        // exported.
        KindEnv env("2");
        EXPECT_TRUE(scan(dir).isEmpty());
    }
}

TEST(PluginScan, RegistrationFailureWarnsAndGoesOn)
{
    KindEnv env("3");
    const QString dir = folderWith(QStringLiteral("scan-warn"), {{"v5type", QStringLiteral("a.so")},
                                                                 {"libtype", QStringLiteral("b.so")}});
    QStringList registered;
    QStringList warnings;
    ScanPlugins(
        dir,
        [&](const QString& file) {
            // Throws before the append, so "a.so" can appear only in the warning. Both results
            // hold one entry, whichever file is listed first.
            if (file.endsWith(QStringLiteral("/a.so")))
                throw q7::Exception(QStringLiteral("zła biblioteka"));
            registered.append(QFileInfo(file).fileName());
        },
        [&](const QString& text) { warnings.append(text); });
    EXPECT_EQ(registered, QStringList{QStringLiteral("b.so")});
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Błąd rejestracji biblioteki: a.so\r\nzła biblioteka")});
}
