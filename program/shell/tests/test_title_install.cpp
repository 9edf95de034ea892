// The title page's field definitions put into the catalogue folder from the program's folder at
// the first start: on a disk that takes no byte of them, or a part, or with the new file's name
// refused, nothing is left under the name (the next start installs them again) and nothing
// beside it.
#include <Q7CProgramServices.h>

#include <refusedwrite.h>
#include <testenv.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace titleinstall {

class RefusedTitleInstall : public ::testing::TestWithParam<q7test::Refusal> {};

TEST_P(RefusedTitleInstall, LeavesNoFileAndInstallsOnceThereIsRoom)
{
    const QString program = q7test::freshDir(QStringLiteral("install-program"));
    const QString catalogues = q7test::freshDir(QStringLiteral("install-catalogues"));
    QByteArray defs = "<?xml version=\"1.0\" encoding=\"Windows-1250\" standalone=\"yes\"?>\r<STRONA>\r";
    for (int i = 0; i < 20; ++i)
        defs += "  <POLE symbol=\"KOSZTORYS_POLE_" + QByteArray::number(i) + "\" aktywne=\"T\" typ=\"T\" opis=\"Pole\">\r  </POLE>\r";
    defs += "</STRONA>\r";
    {
        QFile f(program + QStringLiteral("/Strona.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(defs), defs.size());
    }
    const QString target = catalogues + QStringLiteral("/Strona.xml");
    bool installed = true;
    {
        const q7test::RefusedWrite refused(GetParam(), target, 300);
        installed = InstallTitlePageDefinitions(program, catalogues);
    }
    EXPECT_FALSE(installed);
    EXPECT_EQ(QDir(catalogues).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot), QStringList());
    ASSERT_TRUE(InstallTitlePageDefinitions(program, catalogues));
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), defs);
}

INSTANTIATE_TEST_SUITE_P(Refusals, RefusedTitleInstall, ::testing::ValuesIn(q7test::kRefusals),
                         [](const auto& info) { return std::string(q7test::RefusalName(info.param)); });

}
