// The title page and the sample company folder the program ships.
#include "formtest.h"

#include "screenshots.h"

#include <QDir>
#include <QPainter>
#include <QFileInfo>
#include <QRegularExpression>

using namespace formtest;

namespace {
const QString TitleTemplate = QStringLiteral(Q7_BIN_DIR "/templates/Q7-Strona tytułowa (1).v5t");
const QString Company = QStringLiteral(Q7_BIN_DIR "/Firma");
}

TEST_F(FormTest, TheShippedTitlePageOpensWithEveryTitleValueAndItsMacros)
{
    QFile source(TitleTemplate);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly)) << TitleTemplate.toStdString();
    ASSERT_TRUE(open(source.readAll()));
    EXPECT_EQ(doc.Header().FormSymbol, "STRONA-TYTULOWA");
    EXPECT_EQ(doc.GrManager().PageCount(), 1);
    // %START dates a new estimate.
    EXPECT_FALSE(value("KOSZTORYS_DATA").isEmpty());

    // Every title value of the title-page description is a data field of the form.
    QFile strona(QStringLiteral(Q7_BIN_DIR "/Strona.xml"));
    ASSERT_TRUE(strona.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(strona.readAll());
    QRegularExpression symbol(QStringLiteral("symbol=\"(KOSZTORYS_[A-Z_]+)\""));
    int count = 0;
    for (auto it = symbol.globalMatch(text); it.hasNext(); ++count) {
        const QString name = it.next().captured(1);
        EXPECT_NE(doc.DataStruct().FindField(name), nullptr) << name.toStdString();
    }
    EXPECT_GE(count, 18);

    // The total is shown in words; the symbol is trimmed before a recalculation.
    doc.SetFieldValue(QStringLiteral("KOSZTORYS_WARTOSC"), 1, false, v5::Variant::fromDouble(1234.5));
    doc.SetFieldValue(QStringLiteral("KOSZTORYS_SYMBOL"), 1, false, v5::Variant::fromString(QStringLiteral("  K-1 ")));
    doc.Recalculate();
    EXPECT_EQ(value("KOSZTORYS_SYMBOL"), "K-1");
    EXPECT_EQ(value("KOSZTORYS_SLOWNIE"), QStringLiteral("jeden tysiąc dwieście trzydzieści cztery złote 50/100"));
    // F2 on a date field puts today's date.
    doc.SetFieldValue(QStringLiteral("KOSZTORYS_UMOWA_DATA"), 1, false, v5::Variant::fromString(QString()));
    EXPECT_TRUE(doc.RunFieldMacro(fieldNode(QStringLiteral("KOSZTORYS_UMOWA_DATA")), QStringLiteral("%F2_")));
    EXPECT_EQ(value("KOSZTORYS_UMOWA_DATA"), value("KOSZTORYS_DATA"));
    // The shipped macros run without an error.
    for (const char* macro : {"%START", "%USTAW", "%F2_KOSZTORYS_DATA", "%F2_KOSZTORYS_UMOWA_DATA"}) {
        EXPECT_TRUE(data().RunMacro(QString::fromLatin1(macro), 0)) << macro;
        EXPECT_TRUE(data().MacroLog().isEmpty()) << macro;
    }

    // Shown in a scroll box as its window shows it.
    TOxScrollBox box;
    box.resize(900, 1000);
    box.OnDrawEx = [this](QPainter& canvas, const QRect& area, int x, int y) {
        doc.GrManager().DrawScreen(canvas, x, y, area);
    };
    owner.box = &box;
    doc.GrManager().LayoutAndRedraw();
    EXPECT_EQ(box.PageHeight(), doc.GrStruct().FormHeight(v5::usScreen) - 10);
    q7test::SaveScreenshot(box, QStringLiteral("strona-tytulowa"));
    owner.box = nullptr;

    // The free texts an estimate brings (a Norma file's kind and trade, of any length) wrap
    // inside their fields.
    const QString trade = QStringLiteral("budowlana – roboty wykończeniowe wnętrz, elewacji, dachu i instalacji "
                                         "budynku szkoły wraz z zagospodarowaniem terenu");
    for (const char* name : {"KOSZTORYS_TYP", "KOSZTORYS_BRANZA"}) {
        const v5::TGrField* field = fieldNode(QString::fromLatin1(name));
        ASSERT_NE(field, nullptr) << name;
        const v5::TPool& shown = field->Pools().GetPool(v5::usScreen);
        EXPECT_LE(field->Type.TextHeight(nullptr, trade, 100, shown.GetLevelWidth(0)), shown.GetLevelHeight(0)) << name;
    }

    // Typing starts at the symbol; the computed values are no tab stops.
    EXPECT_EQ(doc.GrStruct().First(q7form::nkField)->Name, "KOSZTORYS_SYMBOL");
    EXPECT_FALSE(fieldNode(QStringLiteral("KOSZTORYS_WARTOSC"))->TabStop());
    EXPECT_FALSE(fieldNode(QStringLiteral("KOSZTORYS_SLOWNIE"))->TabStop());
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(FormTest, TheSampleCompanyFolderServesItsCompanyForm)
{
    EXPECT_TRUE(QFileInfo(Company + QStringLiteral("/Bazy")).isDir());
    EXPECT_TRUE(QFileInfo(Company + QStringLiteral("/Registers.ini")).isFile());
    ASSERT_TRUE(open(fieldsTemplate({"NAZWA"}, {{"NAZWA", "GET('V5'; 'FIRMA_NAZWA'; 1) + '|'"}})));
    data().CompanyFolderSource = [] { return Company; };
    data().Recalculate();
    EXPECT_EQ(value("NAZWA"), "|");
    EXPECT_EQ(data().DataCache().FileName(), Company + QStringLiteral("/V5.v5f"));
    EXPECT_NE(data().DataCache().FindField(QStringLiteral("FIRMA_NIP")), nullptr);
    EXPECT_TRUE(prompts->boxes.isEmpty());
}
