// The catalogue-list check after the database opened, over fake libraries and a test registry.
#include "linktest.h"

#include <Q7CKnrCheck.h>
#include <Q7CReg.h>
#include <dbtestenv.h>
#include <q7/exception.h>
#include <q7/prompts.h>
#include <testenv.h>

#include <gtest/gtest.h>

namespace {

using linktest::Fake;

// Each test starts from the case where an update is due: a set state and stamp 45500.25, later
// than the 45000 held by the slot. A test then changes the one thing it is about. Members are
// destroyed in reverse order, so the registry directory outlives everything declared after it.
class KnrCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the fake library.
        ASSERT_TRUE(fake.Loaded());
        fake.Set("state", 97);
        fake.Set("stamp", QStringLiteral("45500.25"));
        fake.Set("version", QStringLiteral("2024.1"));
        fake.Set("list", QStringLiteral("<KATALOGI><KATALOG symbol=\"KNR202\"/></KATALOGI>"));
    }
    // Records every update asked for and answers accept.
    TQ7CListUpdate Recorder()
    {
        // The lambda holds this, so it must not outlive the fixture, and accept is read when the
        // call comes, not when the recorder is made. The xml goes in with the last arg(), so a
        // percent sign in it cannot be taken for a place marker.
        return [this](int socket, const QString& xml) {
            calls << QStringLiteral("%1 %2").arg(socket).arg(xml);
            return accept;
        };
    }

    q7test::ScopedRegistryDir registry;
    q7::ScriptedPromptsGuard prompts;
    Fake fake;
    QStringList calls;
    bool accept = true;
};

TEST_F(KnrCheckTest, NewerListAcceptedWritesStampAndVersion)
{
    // The first path given lands in slot 1, which is why the call text below starts with "1 " and
    // the registry key is Lib1.
    TQ7Sockets sockets = linktest::Sockets({linktest::kFake});
    CheckCatalogueLists(sockets, QString(), Recorder());
    EXPECT_EQ(calls, QStringList{QStringLiteral("1 <KATALOGI><KATALOG symbol=\"KNR202\"/></KATALOGI>")});
    // An accepted update is kept twice, in the registry and in the slot in memory. 45500.25 has an
    // exact binary form, so comparing with == is sound.
    EXPECT_EQ(SettingsStore.ReadMachineFloat(QStringLiteral("Links\\Lib1\\Updated")), 45500.25);
    EXPECT_EQ(SettingsStore.ReadMachineString(QStringLiteral("Links\\Lib1\\Version")), QStringLiteral("2024.1"));
    EXPECT_EQ(sockets[1]->Updated, 45500.25);
    EXPECT_EQ(sockets[1]->Version, QStringLiteral("2024.1"));
    EXPECT_EQ(sockets[1]->State, 97);
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

struct Unchanged {
    const char* name;
    int state;
    const char* stamp;
    bool accept;
    const char* server;
    int updates;   // update calls expected
};

// Found by argument lookup, so it must stay in the namespace of Unchanged; failures then print the
// case name instead of raw bytes.
void PrintTo(const Unchanged& c, std::ostream* os) { *os << c.name; }

class KnrCheckUnchanged : public KnrCheckTest, public ::testing::WithParamInterface<Unchanged> {};

// Nothing is written unless the state is set, the stamp is newer than Updated (45000), the
// user accepted, and the database is local.
TEST_P(KnrCheckUnchanged, NothingWritten)
{
    const Unchanged& c = GetParam();
    // These replace what SetUp stored, so they must come before the check runs.
    fake.Set("state", c.state);
    fake.Set("stamp", QString::fromLatin1(c.stamp));
    accept = c.accept;
    TQ7Sockets sockets = linktest::Sockets({linktest::kFake});
    CheckCatalogueLists(sockets, QString::fromLatin1(c.server), Recorder());
    EXPECT_EQ(calls.size(), c.updates);
    // Nothing was written under Lib1, so the reads give zero and an empty text, while the slot
    // keeps its starting 45000 and "1.0".
    EXPECT_EQ(SettingsStore.ReadMachineFloat(QStringLiteral("Links\\Lib1\\Updated")), 0.0);
    EXPECT_TRUE(SettingsStore.ReadMachineString(QStringLiteral("Links\\Lib1\\Version")).isEmpty());
    EXPECT_EQ(sockets[1]->Updated, 45000.0);
    EXPECT_EQ(sockets[1]->Version, QStringLiteral("1.0"));
    // *c.server is the first character, zero for an empty name. With a server the library is not
    // even asked, so State stays 0; locally it is stored although no update follows, as in
    // SameStamp, which ends with 97.
    EXPECT_EQ(sockets[1]->State, *c.server ? 0 : c.state);
    EXPECT_EQ(fake.Log().contains(QStringLiteral("GetState")), !*c.server);
}

// Declined is the one case that reaches the callback, hence its single update. SameStamp shows
// that 45000 against 45000 is not newer. The names become parts of the test names, so they must be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, KnrCheckUnchanged,
                         ::testing::Values(Unchanged{"StateZero", 0, "45500", true, "", 0},
                                           Unchanged{"SameStamp", 97, "45000", true, "", 0},
                                           Unchanged{"OlderStamp", 97, "44000.5", true, "", 0},
                                           Unchanged{"Declined", 97, "45500", false, "", 1},
                                           Unchanged{"ServerDatabase", 97, "45500", true, "baza.firma", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failure in one slot becomes a box and the loop goes on. The boxes follow slot order, and the
// empty slot gives none.
TEST_F(KnrCheckTest, FailingLibrariesAreReportedAndTheOthersChecked)
{
    // Slot 1 cannot load, slot 2 is empty, slot 3 lacks the state, slot 4 serves.
    TQ7Sockets sockets = linktest::Sockets({QStringLiteral("/brak/Q7Old.so"), QString(), linktest::kLean,
                                            linktest::kFake});
    CheckCatalogueLists(sockets, QString(), Recorder());
    EXPECT_EQ(prompts->boxTexts(), (QStringList{QStringLiteral("Niepowodzenie ładowania biblioteki </brak/Q7Old.so>"),
                                       QStringLiteral("Biblioteka <fakeq7old_lean.so> nie ma wymaganej procedury "
                                                      "Q7GetState")}));
    EXPECT_EQ(calls.size(), 1);
    // value(0) gives an empty string for an empty list, so a failed size check above does not turn
    // into an out-of-range access here.
    EXPECT_TRUE(calls.value(0).startsWith(QStringLiteral("4 ")));
    EXPECT_EQ(sockets[4]->Version, QStringLiteral("2024.1"));
    EXPECT_EQ(SettingsStore.ReadMachineString(QStringLiteral("Links\\Lib4\\Version")), QStringLiteral("2024.1"));
}

// The library's own message is shown unchanged and the callback is not reached. Updated stays at
// 45000, so the list still counts as newer at the next check.
TEST_F(KnrCheckTest, ListThatCannotBeReadIsReported)
{
    fake.Set("list.answer", -1);
    fake.Set("list.msg", QStringLiteral("Niepoprawna struktura listy katalogów (plik Katalogi.xml)"));
    TQ7Sockets sockets = linktest::Sockets({linktest::kFake});
    CheckCatalogueLists(sockets, QString(), Recorder());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(prompts->boxTexts(), QStringList{QStringLiteral("Niepoprawna struktura listy katalogów (plik Katalogi.xml)")});
    EXPECT_EQ(sockets[1]->Updated, 45000.0);
}

// An exception from the callback is caught inside the check and shown with the library's name in
// front; the stamp is not moved.
TEST_F(KnrCheckTest, ListTheUpdateCannotParseNamesItsLibrary)
{
    TQ7Sockets sockets = linktest::Sockets({linktest::kFake});
    // The return type is spelled out because a body that just throws would otherwise give a lambda
    // returning void.
    CheckCatalogueLists(sockets, QString(), [](int, const QString&) -> bool {
        throw q7::Exception(QStringLiteral("Niepoprawny dokument XML"));
    });
    EXPECT_EQ(prompts->boxTexts(), QStringList{sockets[1]->Name + QStringLiteral(": Niepoprawny dokument XML")});
    EXPECT_EQ(sockets[1]->Updated, 45000.0);
}

// The slot still has a working library, yet number 0 keeps it from being called at all: the log
// has no GetState either.
TEST_F(KnrCheckTest, SlotWithoutNumberIsSkipped)
{
    TQ7Sockets sockets = linktest::Sockets({linktest::kFake});
    sockets[1]->No = 0;
    CheckCatalogueLists(sockets, QString(), Recorder());
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(fake.Log().isEmpty());
}

}
