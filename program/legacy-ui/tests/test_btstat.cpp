/*
 * Checks the rebuild window through its free functions: first its fixed layout, texts and removal,
 * then that a flood of updates keeps the numbers current while painting stays limited by time.
 * Each test shows the window and hides it again, since the form is shared by the whole program.
 */
#include "BtStat.h"
#include "screenshots.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>

TEST(BtStat, WindowLayoutAndTexts)
{
    ShowRebuildStatus(QStringLiteral("/dane/RMS.DAT"));
    TV5BtStat* f = RebuildStatusForm();
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->isVisible());
    EXPECT_FALSE(f->isModal());
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Regeneracja/konwersja bazy danych"));
    EXPECT_EQ(f->size(), QSize(428, 153));
    struct Case {
        QLabel* label;
        QRect geometry;
        const char* text;
        bool bold;
    };
    const Case cases[] = {
        {f->LBtName, {13, 15, 110, 13}, "Nazwa bazy danych:", false},
        {f->LBtKey, {13, 40, 110, 13}, "Numer klucza:", false},
        {f->LBtRec, {13, 65, 110, 13}, "Numer rekordu:", false},
        {f->FBtName, {128, 15, 290, 13}, "/dane/RMS.DAT", true},
        {f->FBtKey, {128, 40, 290, 13}, "0", true},
        {f->FBtRec, {128, 65, 290, 13}, "0", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.label->geometry(), c.geometry) << c.text;
        EXPECT_EQ(c.label->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(c.label->font().bold(), c.bold) << c.text;
    }
    // The first number may pass the second; both are shown as given.
    UpdateRebuildStatus(f, 2, 17, 15);
    EXPECT_EQ(f->FBtKey->text(), QStringLiteral("2"));
    EXPECT_EQ(f->FBtRec->text(), QStringLiteral("17/15"));
    q7test::SaveScreenshot(*f, QStringLiteral("rebuild_status"));
    HideRebuildStatus();
    EXPECT_EQ(RebuildStatusForm(), nullptr);
}

TEST(BtStat, UpdatesDoNotWaitAndRepaintByElapsedTime)
{
    ShowRebuildStatus(QStringLiteral("x"));
    TV5BtStat* f = RebuildStatusForm();
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= 20000; ++i)
        UpdateRebuildStatus(f, 1, i, i);
    const qint64 ms = t.elapsed();
    // Each update shows its numbers; painting happens at most once per interval.
    EXPECT_EQ(f->FBtRec->text(), QStringLiteral("20000/20000"));
    // Counted from the paint of the first update: 250 ms allow 250 / 100 + 1 = 3 paints, at about
    // 0, 100 and 200 ms. The paint made by ShowRebuildStatus is not in the count.
    EXPECT_LE(f->repaints(), ms / TV5BtStat::RepaintMs + 1);
    EXPECT_GE(f->repaints(), 1);
    HideRebuildStatus();
}
