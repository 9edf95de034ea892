// The question table of a catalogue (.QST text).
#include "KnrCore.h"

#include <gtest/gtest.h>

using namespace knr;

// The expected size is the highest code plus one, because the table is indexed by code: a single
// line for code 3 gives four entries, the preset at 0 and blanks at 1 and 2.
TEST(KnrQuestions, TableFromText)
{
    struct Case {
        const char* what;
        QByteArray text;
        int result;
        size_t size;
        int code;          // entry looked at
        float value;
        int unit;
        QString question;
    };
    const Case cases[] = {
        {"empty: the preset only", "", 0, 1, 0, 1.0f, 174, u"Nakłady"_qs},
        {"escaped, Mazovia", "3 2.5 m2 A & B \x86\r\n", 0, 4, 3, 2.5f, 50, u"A &amp; B ą"_qs},
        {"gaps stay empty", "3 2.5 m2 A\r\n", 0, 4, 2, 0.0f, 0, QString()},
        {"code 0 replaces the preset", "0 4 kg Masa\n", 0, 1, 0, 4.0f, 33, u"Masa"_qs},
        {"blank lines and tabs", "\r\n\r\n  5\t1\tm3  Objętość\r\n", 0, 6, 5, 1.0f, 60, u"Objętość"_qs},
        {"highest code", "65535 1 m2 Q\n", 0, 65536, 65535, 1.0f, 50, u"Q"_qs},
    };
    for (const Case& c : cases) {
        TKnr k;
        ClearMessages();
        QByteArray text = c.text;
        // The case is written in the source's own encoding, but the reader is given Mazovia bytes,
        // so the word is swapped for its Mazovia form before the call.
        text.replace("Objętość", "Obj\x91to\x9E\x8D");
        ASSERT_EQ(k.ReadQuestions(text), c.result) << c.what;
        // A fatal check, because the indexing below would run past the end of a table that came
        // out too short.
        ASSERT_EQ(k.Questions.size(), c.size) << c.what;
        const TQuestion& q = k.Questions[size_t(c.code)];
        EXPECT_FLOAT_EQ(q.Value, c.value) << c.what;
        EXPECT_EQ(q.Unit, c.unit) << c.what;
        EXPECT_EQ(q.Text, c.question) << c.what;
        EXPECT_TRUE(Messages().isEmpty()) << c.what;
    }
}

// Each faulty line must give its own result code and exactly one message. The highest accepted
// code is 65535, so 65536 is the first one refused.
TEST(KnrQuestions, FaultyTables)
{
    struct Case { const char* what; QByteArray text; int result; };
    const Case cases[] = {
        {"negative code", "-5 1 m2 Q\n", -1},
        {"code 10^9", "1000000000 1 m2 Q\n", -1},
        {"code 65536", "65536 1 m2 Q\n", -1},
        {"code not a number", "x 1 m2 Q\n", -1},
        {"value not a number", "3 y m2 Q\n", -1},
        {"unknown unit", "3 1 xyz Q\n", -3002},
        {"no text", "3 1 m2\n", -3000},
        {"a code at the end", "3", -1},
    };
    for (const Case& c : cases) {
        TKnr k;
        ClearMessages();
        EXPECT_EQ(k.ReadQuestions(c.text), c.result) << c.what;
        EXPECT_EQ(Messages().size(), 1) << c.what;
    }
}

// The table read here has three entries, 0 to 2. Code 9 lies beyond it, so the element keeps the
// code asked for and carries an empty question, unit 0 and the value 0.00.
TEST(KnrQuestions, ObmElementOutsideTheTableIsEmpty)
{
    TKnr k;
    ASSERT_EQ(k.ReadQuestions("2 0.125 m2 Pole\n"), 0);
    EXPECT_EQ(k.ObmElement(2), u"<OBM pytanie_kod=\"2\" grupa=\"1\" pytanie=\"Pole\" jm_kod=\"50\" normatyw=\"0.125\"></OBM>"_qs);
    EXPECT_EQ(k.ObmElement(9), u"<OBM pytanie_kod=\"9\" grupa=\"1\" pytanie=\"\" jm_kod=\"0\" normatyw=\"0.00\"></OBM>"_qs);
}
