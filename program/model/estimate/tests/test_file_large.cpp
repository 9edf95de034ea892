// The large estimate of the benchmarks (10 000 positions, 80 000 rows, Polish texts, three
// price lists) saved to exactly the bytes the writer has always given it, and opened and
// saved again to the same bytes: the reader's and writer's fast paths change no byte.
#include "Q7CData.h"
#include "Q7CFile.h"
#include "Q7CModelHooks.h"

#include <support/BenchEstimate.h>

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>

#include <algorithm>
#include <memory>

namespace {

// What the writer gave the generated estimate before its paths were made fast.
constexpr qsizetype LargeFileSize = 21830813;
constexpr char LargeFileSha256[] = "aff0177e798a2ae88254851197cc097cd33a9d489e36c17911f0f66ba81f7b09";

class LargeFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_prices = SetModelPriceData(&bench::g_prices);
        m_lookup = SetModelRmsLookup(nullptr);
    }
    void TearDown() override
    {
        SetModelRmsLookup(m_lookup);
        SetModelPriceData(m_prices);
    }

    static QByteArray Save(TQ7Data& data)
    {
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        data.SaveToStream(buffer);
        return out;
    }

    // The offset of the first byte where a and b differ; -1 when they are equal.
    static qsizetype FirstDifference(const QByteArray& a, const QByteArray& b)
    {
        const qsizetype n = std::min(a.size(), b.size());
        for (qsizetype i = 0; i < n; ++i) {
            if (a.at(i) != b.at(i))
                return i;
        }
        return a.size() == b.size() ? -1 : n;
    }

private:
    TQ7CPriceData* m_prices = nullptr;
    TQ7CRmsLookup* m_lookup = nullptr;
};

TEST_F(LargeFileTest, SavesTheBytesItAlwaysHadAndReopensToThem)
{
    QByteArray saved;
    {
        auto generated = std::make_unique<TQ7Data>();
        bench::Generate(*generated);
        saved = Save(*generated);
        generated->SetModified(false);
    }
    EXPECT_EQ(saved.size(), LargeFileSize);
    EXPECT_EQ(QCryptographicHash::hash(saved, QCryptographicHash::Sha256).toHex().toStdString(), LargeFileSha256);

    auto reopened = std::make_unique<TQ7Data>();
    LoadEstimateBytes(*reopened, saved);
    EXPECT_EQ(reopened->Nodes->List.size(), 1 + 200 + 10000);
    const QByteArray again = Save(*reopened);
    EXPECT_EQ(FirstDifference(saved, again), -1) << "sizes " << saved.size() << " and " << again.size();
    reopened->SetModified(false);
}

}
