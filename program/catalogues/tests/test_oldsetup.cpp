// The first start's registration of the old-catalogue library against what a registry may
// already hold: it never takes over what was set by hand, and mends what it left half done.
#include "Q7COldSetup.h"

#include <Q7CConfig.h>
#include <Q7CReg.h>
#include <testenv.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Case {
    const char* name;
    bool libraryFile;                          // Q7Old.so lies in the program's folder
    std::function<void()> before;              // what the registry holds already
    bool wrote;
    const char* library;                       // "Library" of Links\Q7Old afterwards ("" none, "*" ours)
    const char* knr;                           // "KNR" afterwards ("*" the new folder)
    const char* lro;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

void write(const QString& path, const QString& value) { SettingsStore.WriteMachineString(path, value); }
void writeNo(const QString& entry, int no)
{
    q7::machineHive().writeInteger(TQ7CReg::ProductKey() + QStringLiteral("\\Links\\") + entry, QStringLiteral("No"), no);
}

class OldSetup : public ::testing::TestWithParam<Case> {};

TEST_P(OldSetup, RegistersOnlyWhatIsNotSet)
{
    const Case& c = GetParam();
    q7test::ScopedRegistryDir registry;
    const QString program = q7test::freshDir(QStringLiteral("program-") + QLatin1String(c.name));
    const QString data = q7test::freshDir(QStringLiteral("data-") + QLatin1String(c.name));
    const QString library = program + QStringLiteral("/Q7Old.so");
    if (c.libraryFile) {
        QFile f(library);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    if (c.before)
        c.before();
    TQ7CConfig config;
    config.LoadValues();
    EXPECT_EQ(RegisterOldCatalogues(config, program, data), c.wrote);

    const auto expected = [&](const char* v, const QString& ours) {
        return QString::fromUtf8(v) == QStringLiteral("*") ? ours : QString::fromUtf8(v);
    };
    EXPECT_EQ(SettingsStore.ReadMachineString(QStringLiteral("Links\\Q7Old\\Library")), expected(c.library, library));
    EXPECT_EQ(SettingsStore.ReadMachineString(QStringLiteral("KNR")), expected(c.knr, data + QStringLiteral("/KNR")));
    EXPECT_EQ(SettingsStore.ReadMachineString(QStringLiteral("LRO")), expected(c.lro, data + QStringLiteral("/LRO")));
    // The settings and the library list answer what the registry now holds.
    EXPECT_EQ(config.GetValue(QStringLiteral("Folder bazy KNR")), SettingsStore.ReadMachineString(QStringLiteral("KNR")));
    if (QString::fromUtf8(c.library) == QStringLiteral("*")) {
        ASSERT_GE(config.Libraries.size(), size_t(2));
        ASSERT_TRUE(config.Libraries[1]);
        EXPECT_EQ(config.Libraries[1]->No, 1);
        EXPECT_EQ(config.Libraries[1]->Library, library);
    }
    if (QString::fromUtf8(c.lro) == QStringLiteral("*"))
        EXPECT_TRUE(QDir(data + QStringLiteral("/LRO")).exists());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OldSetup,
    ::testing::Values(
        Case{"Fresh", true, nullptr, true, "*", "*", "*"},
        Case{"NoLibraryFile", false, nullptr, false, "", "", ""},
        // A folder set by hand stays; the empty one is filled.
        Case{"FolderSet", true, [] { write(QStringLiteral("KNR"), QStringLiteral("/dane/knr")); }, true, "*",
             "/dane/knr", "*"},
        // Another library in slot 1 was put there by hand: nothing is registered.
        Case{"SlotTaken", true,
             [] {
                 write(QStringLiteral("Links\\Inne\\Library"), QStringLiteral("/opt/inne.so"));
                 writeNo(QStringLiteral("Inne"), 1);
             },
             false, "", "", ""},
        // Registered already, under its own path: kept as it is.
        Case{"Registered", true,
             [] {
                 write(QStringLiteral("Links\\Q7Old\\Library"), QStringLiteral("/opt/q7/Q7Old.so"));
                 writeNo(QStringLiteral("Q7Old"), 1);
                 write(QStringLiteral("KNR"), QStringLiteral("/dane/knr"));
                 write(QStringLiteral("LRO"), QStringLiteral("/dane/lro"));
                 write(QStringLiteral("TXT"), QStringLiteral("/dane/txt"));
             },
             false, "/opt/q7/Q7Old.so", "/dane/knr", "/dane/lro"},
        // An entry cut short before its library was written is written again.
        Case{"CutShort", true, [] { writeNo(QStringLiteral("Q7Old"), 1); }, true, "*", "*", "*"}),
    [](const auto& info) { return std::string(info.param.name); });

}
