// Input codes read through the reader of a file: the same codes and the same refusals as the
// parser gives, each text parsed once and shared.
#include "RmsCodes.h"

#include <Q7CXml.h>
#include <q7/exception.h>

#include <gtest/gtest.h>

#include <QString>

namespace {

// The result of one parse attempt, kept whole so that a code and a refusal can be compared by a
// single EXPECT_EQ. After a throw, parsed keeps its default true, and code holds whatever the
// parser had written before it gave up.
struct Outcome {
    bool thrown = false;
    QString message;
    TRmsCode code;
    bool parsed = true;
};

bool operator==(const Outcome& a, const Outcome& b)
{
    // QString's == takes a null and an empty string as equal, so the null state is compared on its
    // own.
    return a.thrown == b.thrown && a.message == b.message && a.parsed == b.parsed && a.code.Kind == b.code.Kind
           && a.code.Code == b.code.Code && a.code.Code.isNull() == b.code.Code.isNull()
           && a.code.Number == b.code.Number;
}

void PrintTo(const Outcome& o, std::ostream* os)
{
    *os << (o.thrown ? "thrown " + o.message.toStdString()
                     : std::to_string(o.code.Kind) + "|" + o.code.Code.toStdString() + "|"
                           + std::to_string(o.code.Number) + (o.parsed ? "" : " blank"));
}

// Runs a callable that fills a code and returns whether there was anything to parse. Only
// q7::Exception becomes an Outcome; another exception type passes through and fails the test.
template <typename F>
Outcome Attempt(F parse)
{
    Outcome o;
    try {
        o.parsed = parse(o.code);
    } catch (const q7::Exception& e) {
        o.thrown = true;
        o.message = e.message();
    }
    return o;
}

// Raw attribute values as a file holds them (entities unexpanded).
const char* const Raws[] = {
    "999-1", " 2000123-4 ", "12345-2", "2201-05-12", "-001-0", "", "   ", "&#32;\t", "ABCDEFGHIJ-3",
    "12&#45;7", "x&amp;y-1", "1\x01" "2-3", "\xA3\xF3\x64\xBC-9", "7-", "-", "5-abc",
};

}

TEST(CodeReader, GivesTheParsersCodesAndRefusalsEveryTime)
{
    // The scope lives to the end of the test, so all kinds and both passes go through one reader.
    // Since each raw text is read under five kinds, a result remembered without its kind would
    // show wherever the kinds differ.
    TRmsCodeReader::Scope scope;
    ASSERT_NE(TRmsCodeReader::Current(), nullptr);
    for (int kind : {10, 20, 40, 70, 120}) {
        for (const char* raw : Raws) {
            // The direct parser needs the expanded text, while the reader is handed the raw bytes
            // and must arrive at the same result itself.
            const QString text = TXmlAttrs::TextOf(raw);
            const Outcome expected = Attempt([&](TRmsCode& c) {
                ParseNakCodeOfKind(kind, text, c);
                return true;
            });
            // Blankness is judged after entities are expanded: "&#32;\t" becomes a space and a
            // tab, so the expected result is false with the code left at its defaults.
            const Outcome expectedUnlessBlank = Attempt([&](TRmsCode& c) {
                if (text.trimmed().isEmpty())
                    return false;
                ParseNakCodeOfKind(kind, text, c);
                return true;
            });
            // Twice: parsed the first time, found the second.
            for (int pass = 0; pass < 2; ++pass) {
                // A refusal has to repeat too: the second pass must throw the same message, not
                // return a half-filled code.
                EXPECT_EQ(Attempt([&](TRmsCode& c) {
                              TRmsCodeReader::ParseCode(kind, raw, c);
                              return true;
                          }),
                          expected)
                    << kind << " " << raw << " " << pass;
                EXPECT_EQ(Attempt([&](TRmsCode& c) { return TRmsCodeReader::ParseCodeUnlessBlank(kind, raw, c); }),
                          expectedUnlessBlank)
                    << kind << " " << raw << " " << pass;
            }
        }
        // An absent attribute is an empty text, and blank.
        EXPECT_EQ(Attempt([&](TRmsCode& c) {
                      TRmsCodeReader::ParseCode(kind, nullptr, c);
                      return true;
                  }),
                  Attempt([&](TRmsCode& c) {
                      ParseNakCodeOfKind(kind, QString(), c);
                      return true;
                  }));
        TRmsCode untouched;
        // The 5 is a marker: a reader that reset the code before finding the text blank would
        // leave another number.
        untouched.Number = 5;
        EXPECT_FALSE(TRmsCodeReader::ParseCodeUnlessBlank(kind, nullptr, untouched));
        EXPECT_EQ(untouched.Number, 5);
    }
    // Rows of one code share its text.
    TRmsCode a, b;
    TRmsCodeReader::ParseCode(20, "2000123-4", a);
    TRmsCodeReader::ParseCode(20, "2000123-4", b);
    // Equal addresses prove that one buffer is shared, which equal characters would not.
    // constData() is needed because data() on a non-const QString detaches it.
    EXPECT_EQ(a.Code.constData(), b.Code.constData());
}

TEST(CodeReader, WithoutAReadingCodesAreParsedDirectly)
{
    ASSERT_EQ(TRmsCodeReader::Current(), nullptr);
    TRmsCode c;
    TRmsCodeReader::ParseCode(10, "999-1", c);
    EXPECT_EQ(c.Code, "999");
    EXPECT_EQ(c.Number, 1);
    EXPECT_FALSE(TRmsCodeReader::ParseCodeUnlessBlank(10, " ", c));
    {
        TRmsCodeReader::Scope outer;
        TRmsCodeReader* first = TRmsCodeReader::Current();
        {
            TRmsCodeReader::Scope inner;
            // Both readers are alive here, so their addresses must differ. Leaving the inner block
            // must then bring the outer reader back, not clear the current one.
            EXPECT_NE(TRmsCodeReader::Current(), first);
        }
        EXPECT_EQ(TRmsCodeReader::Current(), first);
    }
    EXPECT_EQ(TRmsCodeReader::Current(), nullptr);
}
