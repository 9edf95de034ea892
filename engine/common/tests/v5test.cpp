/*
 * Helpers for tests: bytes written as hex text, the message of a thrown exception, and a deep
 * comparison of two node trees. The tree comparison calls itself for the children and hands pools
 * and field types to two local functions. Differences are reported as test failures, not returned,
 * and each carries the path of the node. Counts and kinds are asserted before anything is indexed
 * or cast on the strength of them.
 */
#include "v5test.h"

#include "q7/exception.h"

namespace v5test {

// Characters that are not hex digits are skipped, so the bytes may be spaced out: "00 FF 10" gives
// the same three bytes as "00FF10". The text must not be null, as it is read up to its closing
// zero.
QByteArray hex(const char* text)
{
    QByteArray digits;
    for (const char* p = text; *p; ++p)
        if (std::isxdigit(static_cast<unsigned char>(*p)))
            digits += *p;
    return QByteArray::fromHex(digits);
}

// Returns the message of a q7::Exception, or an empty string when f throws nothing. An exception
// with an empty message looks the same as no exception, and other exception types pass through to
// the caller.
QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const q7::Exception& e) {
        return e.message();
    }
    return QString();
}

namespace {

void expectSamePools(const v5::TPools& a, const v5::TPools& b, const QString& path)
{
    SCOPED_TRACE(path.toStdString());
    EXPECT_EQ(a.HorzAlign, b.HorzAlign);
    EXPECT_EQ(a.VertAlign, b.VertAlign);
    EXPECT_EQ(a.Colors(), b.Colors());
    const v5::TPool& pa = a.GetPool(0);
    const v5::TPool& pb = b.GetPool(0);
    EXPECT_EQ(pa.Left(), pb.Left());
    EXPECT_EQ(pa.Top(), pb.Top());
    EXPECT_EQ(pa.Visible(), pb.Visible());
    for (int level = 0; level <= 5; ++level)
        EXPECT_EQ(pa.Rect(level), pb.Rect(level)) << "level " << level;
    // A failed assertion leaves only this function, so the caller goes on to compare the rest of
    // the node. The loop must not run on unequal counts, since it indexes both lists by the count
    // of a.
    ASSERT_EQ(a.Labels.Count(), b.Labels.Count());
    for (int i = 0; i < a.Labels.Count(); ++i) {
        const auto& x = a.Labels.Items(i);
        const auto& y = b.Labels.Items(i);
        EXPECT_EQ(x.Text, y.Text);
        EXPECT_EQ(x.Flags, y.Flags);
        EXPECT_EQ(x.Angle, y.Angle);
        EXPECT_EQ(x.BoundsRect, y.BoundsRect);
        EXPECT_EQ(x.Font, y.Font);
        EXPECT_EQ(x.BgColor, y.BgColor);
    }
    ASSERT_EQ(a.Pictures.Count(), b.Pictures.Count());
    for (int i = 0; i < a.Pictures.Count(); ++i) {
        const auto& x = a.Pictures.Items(i);
        const auto& y = b.Pictures.Items(i);
        EXPECT_TRUE(x.Picture == y.Picture);
        EXPECT_EQ(x.Rect, y.Rect);
        EXPECT_EQ(x.Stretch, y.Stretch);
        EXPECT_EQ(x.Transparent, y.Transparent);
        EXPECT_EQ(x.Type, y.Type);
        EXPECT_EQ(x.Align, y.Align);
        EXPECT_EQ(x.Reserved1, y.Reserved1);
    }
}

// It sets no trace of its own and relies on the path still in scope in expectSameTree.
void expectSameType(const v5::TGrType& a, const v5::TGrType& b)
{
    EXPECT_EQ(a.Kind, b.Kind);
    EXPECT_EQ(a.Font, b.Font);
    EXPECT_EQ(a.TextFormat, b.TextFormat);
    EXPECT_EQ(a.DecimalSep, b.DecimalSep);
    EXPECT_EQ(a.ThousandSep, b.ThousandSep);
    EXPECT_EQ(a.DateSep, b.DateSep);
    EXPECT_EQ(a.TimeSep, b.TimeSep);
    EXPECT_EQ(a.CurrDecimals, b.CurrDecimals);
    EXPECT_EQ(a.ValueIndex, b.ValueIndex);
    EXPECT_EQ(a.CharsSeparator, b.CharsSeparator);
    EXPECT_EQ(a.BoolNegated, b.BoolNegated);
    EXPECT_EQ(a.BoolLabelY, b.BoolLabelY);
    EXPECT_EQ(a.BoolLabelN, b.BoolLabelN);
    EXPECT_EQ(a.BoolStyleY, b.BoolStyleY);
    EXPECT_EQ(a.BoolStyleN, b.BoolStyleN);
    EXPECT_EQ(a.Alignment, b.Alignment);
    EXPECT_EQ(a.AutoHeight, b.AutoHeight);
    EXPECT_EQ(a.SelectText, b.SelectText);
    EXPECT_EQ(a.FixedLineCount, b.FixedLineCount);
    EXPECT_EQ(a.StrikeOutLevel, b.StrikeOutLevel);
}

}

void expectSameTree(const v5::TGrNode& a, const v5::TGrNode& b, const QString& path)
{
    SCOPED_TRACE(path.toStdString());
    // This must stay ahead of the casts below: b is cast to the class found for a and used without
    // a null check, which relies on both nodes being of the same kind.
    ASSERT_EQ(a.ObjectType(), b.ObjectType());
    EXPECT_EQ(a.Name, b.Name);
    EXPECT_EQ(a.Hint, b.Hint);
    EXPECT_EQ(a.Flags, b.Flags);
    expectSamePools(a.Pools(), b.Pools(), path);
    if (auto* ca = dynamic_cast<const v5::TGrCont*>(&a)) {
        auto* cb = dynamic_cast<const v5::TGrCont*>(&b);
        EXPECT_EQ(ca->ContType, cb->ContType);
        EXPECT_EQ(ca->ContFlags, cb->ContFlags);
    }
    if (auto* pa = dynamic_cast<const v5::TGrPage*>(&a)) {
        auto* pb = dynamic_cast<const v5::TGrPage*>(&b);
        EXPECT_EQ(pa->Orientation, pb->Orientation);
        EXPECT_EQ(pa->PaperSize, pb->PaperSize);
        EXPECT_EQ(pa->PaperWidth, pb->PaperWidth);
        EXPECT_EQ(pa->PaperHeight, pb->PaperHeight);
        EXPECT_EQ(pa->HorzOffset, pb->HorzOffset);
        EXPECT_EQ(pa->VertOffset, pb->VertOffset);
    }
    if (auto* fa = dynamic_cast<const v5::TGrField*>(&a)) {
        auto* fb = dynamic_cast<const v5::TGrField*>(&b);
        EXPECT_EQ(fa->DataFieldId, fb->DataFieldId);
        EXPECT_EQ(fa->FieldFlags, fb->FieldFlags);
        expectSameType(fa->Type, fb->Type);
    }
    // Children are paired by position, so the same children in another order count as a
    // difference.
    ASSERT_EQ(a.ChildCount(), b.ChildCount());
    // The path grows by the child's name from a, for example "Doc/Page", and a mismatch in one
    // child does not stop its siblings from being compared.
    for (int i = 0; i < a.ChildCount(); ++i)
        expectSameTree(*a.Child(i), *b.Child(i), path + QStringLiteral("/") + a.Child(i)->Name);
}

}
