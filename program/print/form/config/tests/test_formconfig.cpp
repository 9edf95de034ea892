// The forms configuration at start and exit, against a registry and company folders made here:
// every refusal of SetCompany, the registers of "Registers.ini", and a company that survives a
// start on which its folder could not be reached.
#include "V5Config.h"

#include <testenv.h>

#include <q7/prompts.h>
#include <q7/registry.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

using namespace q7form;

namespace {

// Ends in a backslash so that a company's name can be appended. Unlike the paths in the
// configuration it has no leading backslash; the tests rely on the hive taking both spellings for
// the same key.
const QString kFirmy = QStringLiteral("Software\\Tarvio\\V5-Formularze\\Firmy\\");
const QString kForms = QStringLiteral("Software\\Tarvio\\V5-Formularze");

std::string S(const QString& s) { return s.toStdString(); }

// Returns void because ASSERT_TRUE leaves the function with a plain return. The caller still goes
// on after such a failure.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A company folder with its forms file and, when given, its "Registers.ini".
QString companyFolder(const QString& name, const QByteArray& registersIni = {})
{
    const QString dir = q7test::freshDir(name);
    writeFile(dir + QStringLiteral("/V5.v5f"), "V5");
    // Null means no file at all; an empty but non-null text would write an empty "Registers.ini".
    if (!registersIni.isNull())
        writeFile(dir + QStringLiteral("/Registers.ini"), registersIni);
    return dir;
}

void registerCompany(const QString& name, const QString& folder)
{
    q7::userHive().writeString(kFirmy + name, QStringLiteral("Path"), folder);
}

QString storedCompany()
{
    return q7::userHive().readString(kForms, QStringLiteral("Company")).value_or(QStringLiteral("<none>"));
}

}

TEST(FormsConfig, StartReadsTheCompanyItsFolderAndRegisters)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    // Section and key names in any letter case; Polish names in the file's code page.
    const QString folder = companyFolder(QStringLiteral("budex"),
                                         "; rejestry firmy\r\n[registers]\r\nKontrahenci=1\r\nMateria\xb3y=2\r\n"
                                         "[Inne]\r\nX=1\r\n");
    // The company's key and the stored name must be in place before the configuration is made,
    // since its constructor reads them once.
    registerCompany(QStringLiteral("Budex"), folder);
    q7::userHive().writeString(kForms, QStringLiteral("Company"), QStringLiteral("Budex"));
    q7::machineHive().writeString(kForms, QStringLiteral("TemplateDir"), QStringLiteral("/opt/szablony"));
    q7::machineHive().writeString(kForms, QStringLiteral("DataDir"), QStringLiteral("/opt/dane"));

    TV5Registry registry;
    {
        TV5Config config(registry);
        EXPECT_TRUE(prompts->boxTexts().isEmpty()) << S(prompts->boxTexts().join(u'|'));
        EXPECT_EQ(config.Company(), QStringLiteral("Budex"));
        EXPECT_EQ(config.CompanyFolder(), folder);
        // Byte 0xB3 of the file must come back as "ł", and X must stay out because it belongs to
        // section "Inne".
        EXPECT_EQ(config.Registers(), QStringList({QStringLiteral("Kontrahenci"), QStringLiteral("Materiały")}));
        EXPECT_EQ(config.TemplateDir, QStringLiteral("/opt/szablony"));
        EXPECT_EQ(config.DataDir, QStringLiteral("/opt/dane"));

        // The constructor does not set the global pointer, so the test does. It goes back to null
        // while config still lives; otherwise the CompanyFolder() call after the block would read
        // a destroyed object.
        FV5Config = &config;
        EXPECT_EQ(CompanyFolder(), folder);
        FV5Config = nullptr;
    }
    EXPECT_EQ(CompanyFolder(), QString());
    EXPECT_EQ(storedCompany(), QStringLiteral("Budex"));

    // A company cleared during the run stays cleared.
    {
        TV5Config config(registry);
        config.SetCompany(QString());
        EXPECT_TRUE(config.Registers().isEmpty());
    }
    EXPECT_EQ(storedCompany(), QString());
}

TEST(FormsConfig, NoRegistersFileGivesAnEmptyList)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    // No second argument, so the folder has "V5.v5f", which SetCompany demands, but no
    // "Registers.ini".
    registerCompany(QStringLiteral("Budex"), companyFolder(QStringLiteral("noini")));
    q7::userHive().writeString(kForms, QStringLiteral("Company"), QStringLiteral("Budex"));
    TV5Registry registry;
    TV5Config config(registry);
    EXPECT_EQ(config.Company(), QStringLiteral("Budex"));
    EXPECT_TRUE(config.Registers().isEmpty());
    EXPECT_TRUE(prompts->boxTexts().isEmpty());

    // Without a company nothing is read, not even a "Registers.ini" of the working folder.
    const QString work = companyFolder(QStringLiteral("work"), "[Registers]\r\nObcy=1\r\n");
    const QString saved = QDir::currentPath();
    QDir::setCurrent(work);
    config.SetCompany(QString());
    // SetCompany with an empty name clears the list without calling LoadRegisters, so the direct
    // call is what tests the check for an empty folder. If that check were gone, "Obcy" could turn
    // up in the list.
    config.LoadRegisters();
    // The working folder belongs to the whole process, so it is put back before anything is
    // checked.
    QDir::setCurrent(saved);
    EXPECT_TRUE(config.Registers().isEmpty());
    EXPECT_EQ(config.CompanyFolder(), QString());
}

TEST(FormsConfig, SetCompanyRefusesWhatIsMissingAndKeepsTheCompany)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString good = companyFolder(QStringLiteral("good"), "[Registers]\r\nKontrahenci=1\r\n");
    registerCompany(QStringLiteral("Budex"), good);
    const QString gone = q7test::tempDir() + QStringLiteral("/nie-ma-takiego");
    const QString noForms = q7test::freshDir(QStringLiteral("noforms"));

    struct Case {
        const char* what;
        std::function<void()> setup;
        QString message;
    };
    // The cases follow the order of the checks in SetCompany, each getting past the earlier ones:
    // key, Path, folder, forms file. A missing folder and an empty Path end at the same check, the
    // latter with nothing between the angle brackets.
    const std::vector<Case> cases = {
        {"no key", [] {}, QStringLiteral("Kartoteka została usunięta z rejestru Windows przez inne zadanie")},
        {"no Path", [] { q7::userHive().createKey(kFirmy + QStringLiteral("Inna")); },
         QStringLiteral("Brak definicji ścieżki do kartoteki")},
        {"no folder", [&] { registerCompany(QStringLiteral("Inna"), gone); },
         QStringLiteral("Kartoteka <") + gone + QStringLiteral("> nie istnieje lub jest niedostępna")},
        {"empty Path", [] { registerCompany(QStringLiteral("Inna"), QString()); },
         QStringLiteral("Kartoteka <> nie istnieje lub jest niedostępna")},
        {"no V5.v5f", [&] { registerCompany(QStringLiteral("Inna"), noForms); },
         QStringLiteral("Brak pliku <V5.v5f> w katalogu <") + noForms + u'>'},
    };
    TV5Registry registry;
    TV5Config config(registry);
    // No company is stored here, so the constructor set none and this call gives the state that
    // each refusal must preserve.
    config.SetCompany(QStringLiteral("Budex"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without "Inna", so a Path left by another case cannot decide the
        // result.
        q7::userHive().deleteKey(kFirmy + QStringLiteral("Inna"));
        c.setup();
        try {
            config.SetCompany(QStringLiteral("Inna"));
            // Reached only when nothing was raised; it records the failure without throwing, so
            // the handler below does not run.
            ADD_FAILURE() << "accepted";
        } catch (const q7::Exception& e) {
            EXPECT_EQ(e.message(), c.message) << S(e.message());
        }
        EXPECT_EQ(config.Company(), QStringLiteral("Budex"));
        EXPECT_EQ(config.CompanyFolder(), good);
        // The good folder's single register shows that the refused company did not touch the list
        // either.
        EXPECT_EQ(config.Registers(), QStringList({QStringLiteral("Kontrahenci")}));
    }
    // The current company again: nothing is looked at, even with its key gone.
    q7::userHive().deleteKey(kFirmy + QStringLiteral("Budex"));
    EXPECT_NO_THROW(config.SetCompany(QStringLiteral("Budex")));
    EXPECT_EQ(config.CompanyFolder(), good);
}

// At exit the company is written back only when this run set it: a company whose folder was
// offline, or whose entry went missing, keeps its name for the next start.
TEST(FormsConfig, CompanySurvivesAStartThatCouldNotReachIt)
{
    q7test::ScopedRegistryDir reg;
    const QString offline = q7test::tempDir() + QStringLiteral("/serwer-niedostepny");
    const QString good = companyFolder(QStringLiteral("reachable"));
    // Each case starts with "Budex" stored but refused; during runs while the configuration lives,
    // and stored is the name expected after its destructor.
    struct Case {
        const char* what;
        QString path;                  // null: no entry under "Firmy"
        QString message;
        std::function<void(TV5Config&)> during;
        QString stored;
    };
    const QString offlineMessage = QStringLiteral("Kartoteka <") + offline + QStringLiteral("> nie istnieje lub jest niedostępna");
    const std::vector<Case> cases = {
        {"folder offline", offline, offlineMessage, {}, QStringLiteral("Budex")},
        {"entry removed", QString(),
         QStringLiteral("Kartoteka została usunięta z rejestru Windows przez inne zadanie"), {},
         QStringLiteral("Budex")},
        {"another company chosen", offline, offlineMessage,
         [&](TV5Config& c) {
             registerCompany(QStringLiteral("Inna"), good);
             c.SetCompany(QStringLiteral("Inna"));
         },
         QStringLiteral("Inna")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes all that the previous case stored, including the "Inna" entry and the name
        // written at exit.
        q7::userHive().deleteKey(QStringLiteral("Software"));
        q7::userHive().writeString(kForms, QStringLiteral("Company"), QStringLiteral("Budex"));
        if (!c.path.isNull())
            registerCompany(QStringLiteral("Budex"), c.path);
        // Made anew for each case, so the count of one box below covers this start alone.
        q7::ScriptedPromptsGuard prompts;
        {
            // Declared before config and so destroyed after it: the destructor of config still
            // writes through this object.
            TV5Registry registry;
            TV5Config config(registry);
            EXPECT_EQ(config.Company(), QString());
            EXPECT_EQ(config.CompanyFolder(), QString());
            // ASSERT rather than EXPECT, because the next lines index the first box. A failure
            // here ends the whole test, not just this case.
            ASSERT_EQ(prompts->boxes.size(), 1);
            EXPECT_EQ(prompts->boxes[0].text, c.message);
            EXPECT_EQ(prompts->boxes[0].caption, QStringLiteral("Błąd"));
            // Calling an empty std::function would throw, and the first two cases have none.
            if (c.during)
                c.during(config);
        }
        // Checked after the block, once the destructor has run. In the first two cases SetCompany
        // never succeeded, so nothing was written and "Budex" stays; in the third the switch to
        // "Inna" succeeded and its name replaced the old one.
        EXPECT_EQ(storedCompany(), c.stored);
    }
}
