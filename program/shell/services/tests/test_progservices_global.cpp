// The start-up's global database through the program's services: connected once opened,
// and a declined creation leaves the registers unavailable while the program goes on.
#include "Q7CProgramServices.h"

#include <GlbData.h>
#include <dbtestenv.h>
#include <q7/prompts.h>
#include <testenv.h>

#include <gtest/gtest.h>

TEST(ProgramServicesGlobal, OpenedWhenCreatedUnavailableWhenDeclined)
{
    dbtest::PrepareEngine();
    q7::ScriptedPromptsGuard prompts;
    {
        TQ7CProgramServices services(std::make_shared<TQ7CCatalogueWindows>());
        services.ProgramFolder = dbtest::ShippedScripts();
        EXPECT_FALSE(services.GlobalConnected());
        prompts->answers = {q7::BtnNo};
        services.OpenGlobalDatabase(q7test::freshDir(QStringLiteral("svc-glb-no")), 16, QString());
        EXPECT_FALSE(services.GlobalConnected());
        prompts->answers = {q7::BtnYes};
        services.OpenGlobalDatabase(q7test::freshDir(QStringLiteral("svc-glb-yes")), 16, QString());
        EXPECT_TRUE(services.GlobalConnected());
        ASSERT_NE(GlbDataModule(), nullptr);
        EXPECT_TRUE(GlbDataModule()->GlobalTransaction.InTransaction());
    }
    EXPECT_EQ(GlbDataModule(), nullptr);
}
