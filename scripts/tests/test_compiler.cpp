// The optimised tree's compiler (scripts/compiler.sh): a new tree takes clang when it is there
// and CXX does not name another; a tree made before keeps its compiler, and only a CXX naming
// another one makes it again, saying so.
#include <testenv.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct Chosen {
    QString arguments;   // the array `compiler`, one word a line
    QString errors;
    bool treeKept = false;
};

// A folder of stand-ins for the compilers (never run: the script only finds them), named as
// Debian names them.
QString FakeCompilers()
{
    const QString bin = q7test::freshDir(QStringLiteral("compilers"));
    for (const char* name : {"clang", "clang++", "gcc", "g++", "c++"}) {
        QFile f(bin + QLatin1Char('/') + QLatin1String(name));
        f.open(QIODevice::WriteOnly);
        f.write("#!/bin/sh\nexit 1\n");
        f.close();
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    return bin;
}

// q7_compiler on a tree made with `made` (one of the stand-ins; none: no tree), with CXX set
// to cxx (unset when null), on a PATH of the stand-ins and the system's tools.
Chosen Choose(const char* made, const char* cxx)
{
    const QString bin = FakeCompilers();
    const QString tree = q7test::freshDir(QStringLiteral("tree"));
    if (made) {
        QFile cache(tree + QStringLiteral("/CMakeCache.txt"));
        cache.open(QIODevice::WriteOnly);
        cache.write(QStringLiteral("CMAKE_BUILD_TYPE:STRING=RelWithDebInfo\nCMAKE_CXX_COMPILER:FILEPATH=%1/%2\n")
                        .arg(bin, QLatin1String(made))
                        .toUtf8());
    } else {
        QDir(tree).removeRecursively();
    }
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("CC"));
    env.remove(QStringLiteral("CXX"));
    if (cxx)
        env.insert(QStringLiteral("CXX"), QLatin1String(cxx));
    env.insert(QStringLiteral("PATH"), bin + QStringLiteral(":/usr/bin:/bin"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("bash"),
            {QStringLiteral("-c"), QStringLiteral("set -euo pipefail; source \"$1\"; q7_compiler \"$2\"; printf '%s\\n' \"${compiler[@]}\""),
             QStringLiteral("build"), QStringLiteral(Q7_SOURCE_DIR "/scripts/compiler.sh"), tree});
    Chosen r;
    EXPECT_TRUE(p.waitForFinished(q7test::kPatienceMs));
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    r.arguments = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    r.errors = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    r.treeKept = QFileInfo::exists(tree + QStringLiteral("/CMakeCache.txt"));
    return r;
}

TEST(Compiler, ATreeKeepsItsCompilerUnlessCxxNamesAnother)
{
    const QString clang = QStringLiteral("-DCMAKE_C_COMPILER=clang\n-DCMAKE_CXX_COMPILER=clang++");
    const struct {
        const char* made;   // the tree's compiler; null: no tree yet
        const char* cxx;    // null: CXX unset
        const char* arguments;   // null: the clang pair
        bool remade;
    } cases[] = {
        // A new tree: clang, unless CXX names a compiler (which CMake then reads itself).
        {nullptr, nullptr, nullptr, false},
        {nullptr, "g++", "", false},
        {nullptr, "clang++", "", false},
        // A tree made before keeps its compiler: plain builds and runs change nothing.
        {"g++", nullptr, "", false},
        {"c++", nullptr, "", false},
        {"clang++", nullptr, "", false},
        // CXX naming the tree's own compiler keeps it too.
        {"g++", "g++", "", false},
        {"clang++", "clang++", "", false},
        // CXX naming another: CMake cannot switch the tree, so it is made again.
        {"g++", "clang++", "", true},
        {"clang++", "g++", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("tree ") + (c.made ? c.made : "(none)") + ", CXX " + (c.cxx ? c.cxx : "(unset)"));
        const Chosen r = Choose(c.made, c.cxx);
        EXPECT_EQ(r.arguments, c.arguments ? QLatin1String(c.arguments) : clang);
        if (!c.made)
            continue;
        EXPECT_EQ(r.treeKept, !c.remade);
        if (c.remade) {
            EXPECT_TRUE(r.errors.contains(QStringLiteral("was made with")) && r.errors.contains(QStringLiteral("made again")))
                << r.errors.toStdString();
        } else {
            EXPECT_EQ(r.errors, QString());
        }
    }
}

}
