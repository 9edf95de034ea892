// The title page's values in the estimate file, each an element named by its field: a field whose
// name the file cannot hold never reaches the file, which then still opens with every other value.
#include "test_document_fakes.h"

#include "Q7CFile.h"

#include <q7/codec.h>
#include <q7/exception.h>

#include <QDate>

#include <gtest/gtest.h>

using namespace h7test;

namespace titlenames {

QByteArray Saved(TQ7Data& doc)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    doc.SaveToStream(buffer);
    return bytes;
}

class TitleNamesTest : public EstimateTest {};

TEST_F(TitleNamesTest, AFieldTheFileCannotNameIsLeftOutAndTheEstimateOpensWithEveryOtherValue)
{
    MakeRoot();
    const struct {
        QString name;
        TQ7TitleKind kind;
        QVariant value;
        bool written;
    } fields[] = {
        {QStringLiteral("KOSZTORYS_SYMBOL"), TQ7TitleKind::Text, QStringLiteral("K/1/2024"), true},
        {QStringLiteral("Nazwa firmy"), TQ7TitleKind::Text, QStringLiteral("Budrem"), false},
        {QStringLiteral("A&B"), TQ7TitleKind::Text, QStringLiteral("ampersand"), false},
        {QStringLiteral("a<b"), TQ7TitleKind::Text, QStringLiteral("mniejsze"), false},
        {QStringLiteral("1rok"), TQ7TitleKind::Date, QDate(2023, 3, 1), false},
        {QStringLiteral("pole\U0001F600"), TQ7TitleKind::Memo, QStringLiteral("uśmiech\r\nwiersz"), false},
        {QString(), TQ7TitleKind::Text, QStringLiteral("bez nazwy"), false},
        {QStringLiteral("a:b"), TQ7TitleKind::Text, QStringLiteral("dwukropek"), false},
        // The element the readers look for at any depth: a second one and the file is refused.
        {QStringLiteral("KOSZTORYS"), TQ7TitleKind::Number, 777.25, false},
        {QStringLiteral("DATA_ODBIORU_ŻÓŁĆ"), TQ7TitleKind::Date, QDate(2024, 5, 6), true},
        {QStringLiteral("Kwota.netto-2"), TQ7TitleKind::Number, 1234.5, true},
    };
    for (const auto& f : fields)
        data->TitleValues.AddField(f.name, f.kind, f.value);
    const QByteArray bytes = Saved(*data);
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();

    auto doc = std::make_unique<TQ7Data>();
    for (const auto& f : fields)
        doc->TitleValues.AddField(f.name, f.kind);
    try {
        LoadEstimateBytes(*doc, bytes);
    } catch (const q7::Exception& e) {
        FAIL() << "the saved estimate does not open: " << e.message().toStdString() << "\n" << BytesText(bytes).toStdString();
    }
    EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
    for (const auto& f : fields) {
        SCOPED_TRACE(f.name.toStdString());
        const TQ7TitleField* saved = data->TitleValues.Find(f.name);
        const TQ7TitleField* read = doc->TitleValues.Find(f.name);
        ASSERT_NE(saved, nullptr);
        ASSERT_NE(read, nullptr);
        const QString text = TQ7TitleValues::FieldText(*saved);
        // Not in the file: the field's empty value (no text, no date, 0).
        const QString empty = TQ7TitleValues::FieldText(TQ7TitleField{f.name, f.kind, {}});
        EXPECT_EQ(TQ7TitleValues::FieldText(*read).toStdString(), (f.written ? text : empty).toStdString());
        EXPECT_EQ(bytes.contains(q7::toCp1250(text)), f.written);
    }
    EXPECT_EQ(Saved(*doc), bytes);
}

// A file saved before such a name was refused holds the field's value as a second KOSZTORYS inside
// the title page: the estimate opens from it with every other value, and its next save leaves the
// field out. Another second KOSZTORYS still refuses the file.
TEST_F(TitleNamesTest, AnEarlierFileWithAFieldNamedAsTheEstimateOpens)
{
    const QByteArray page = "<STRONA_TYTULOWA><WARTOSCI><KOSZTORYS_SYMBOL wartosc=\"K/7\"/><KOSZTORYS wartosc=\"777.25\"/>"
                            "</WARTOSCI></STRONA_TYTULOWA>";
    const QByteArray tree = "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Mury</TYTUL></ELEMENT>";
    const struct {
        const char* name;
        QByteArray file;
        bool opens;
    } cases[] = {
        {"field", "<KOSZTORYS symbol=\"A\">" + page + tree + "</KOSZTORYS>", true},
        {"field inside a wrapper", "<PLIK><KOSZTORYS symbol=\"A\">" + page + tree + "</KOSZTORYS></PLIK>", true},
        {"an estimate beside it", "<PLIK><KOSZTORYS symbol=\"A\">" + page + tree + "</KOSZTORYS><KOSZTORYS>" + tree
                                      + "</KOSZTORYS></PLIK>", false},
        {"an estimate in its chapter", "<KOSZTORYS symbol=\"A\">" + page
                                           + "<ELEMENT id=\"1\" typ=\"ROZDZIAL\"><TYTUL>Mury</TYTUL><KOSZTORYS/></ELEMENT>"
                                             "</KOSZTORYS>", false},
        {"no title page around it", "<KOSZTORYS symbol=\"A\"><WARTOSCI><KOSZTORYS wartosc=\"1\"/></WARTOSCI>" + tree
                                        + "</KOSZTORYS>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto doc = std::make_unique<TQ7Data>();
        doc->TitleValues.AddField(QStringLiteral("KOSZTORYS_SYMBOL"), TQ7TitleKind::Text);
        QString refused;
        try {
            LoadEstimateBytes(*doc, c.file);
        } catch (const q7::Exception& e) {
            refused = e.message();
        }
        if (!c.opens) {
            EXPECT_EQ(refused.toStdString(), "Dokument zawiera kilka węzłów o nazwie <KOSZTORYS>");
            continue;
        }
        ASSERT_TRUE(refused.isEmpty()) << refused.toStdString();
        EXPECT_TRUE(BoxTexts().isEmpty()) << BoxTexts().join(u'|').toStdString();
        EXPECT_EQ(TQ7TitleValues::FieldText(*doc->TitleValues.Find(QStringLiteral("KOSZTORYS_SYMBOL"))), QStringLiteral("K/7"));
        ASSERT_NE(doc->Nodes->Root, nullptr);
        EXPECT_EQ(doc->Nodes->Root->Title, QStringLiteral("Mury"));
        const QByteArray saved = Saved(*doc);
        EXPECT_FALSE(saved.contains("<KOSZTORYS wartosc")) << saved.toStdString();
    }
}

}
