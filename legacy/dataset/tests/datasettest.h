#pragma once
// A started engine and a fresh folder per test, with a small people file: Name STRING[10]
// (index 1, unique, 10 bytes), Code LONGINT, Grp STRING[5] (index 2, duplicates, 5 bytes).
#include "BtfVSet.h"
#include "testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>
#include <vector>

class DatasetTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QString name = QString::fromLatin1(info->test_suite_name()) + QLatin1Char('_') + QString::fromLatin1(info->name());
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        m_dir = q7test::freshDir(name);
        ASSERT_EQ(eng.StartIsamEngine(0, 32), 32);
    }
    void TearDown() override
    {
        ds.reset();
        if (eng.IsamEngineStarted())
            eng.StopIsamEngine();
    }

    QString path(const QString& name) const { return QDir(m_dir).filePath(name); }

    // A dataset over the people file (not opened).
    btf::TBTFVSet& people(const QString& name = QStringLiteral("people"))
    {
        ds = std::make_unique<btf::TBTFVSet>(eng);
        btf::TBTFVSet& d = *ds;
        d.FileName = path(name);
        d.IndexCount = 2;
        d.RecordLength = 25;
        d.OnGetSchema = [](btf::TBTFVSet& s) {
            s.AddField(QStringLiteral("Name"), btf::ftString, 10);
            s.AddField(QStringLiteral("Code"), btf::ftLongInt, 0);
            s.AddField(QStringLiteral("Grp"), btf::ftString, 5);
        };
        d.OnGetIID = [](btf::TBTFVSet&, isam::IsamIndDescr& iid) {
            iid[0] = {10, false};
            iid[1] = {5, true};
        };
        d.OnGenerateKey = [this](btf::TBTFVSet&, const uint8_t* buf, uint16_t keyNr, isam::IsamKeyStr& key) {
            ++keyCalls;
            if (failKey && failKey(keyNr))
                throw std::runtime_error("key builder failed");
            const uint8_t* f = keyNr == 1 ? buf + 4 : buf + 19;
            const int n = std::min<int>(f[0], keyNr == 1 ? 10 : 5);
            key = isam::IsamKeyStr(reinterpret_cast<const char*>(f + 1), n);
        };
        return d;
    }

    // Creates the people file and adds the rows through the dataset, which stays open.
    btf::TBTFVSet& peopleWith(const std::vector<std::tuple<std::string, int, std::string>>& rows)
    {
        btf::TBTFVSet& d = people();
        d.CreateTable();
        d.Open();
        for (const auto& [n, c, g] : rows) {
            d.Append();
            d.SetFieldValue(QStringLiteral("Name"), QByteArray::fromStdString(n));
            d.SetFieldValue(QStringLiteral("Code"), c);
            d.SetFieldValue(QStringLiteral("Grp"), QByteArray::fromStdString(g));
            d.Post();
        }
        return d;
    }

    // Names from the current position to the end.
    std::vector<std::string> namesToEnd(btf::TBTFVSet& d)
    {
        std::vector<std::string> out;
        for (; !d.Eof(); d.Next())
            out.push_back(d.FieldValue(QStringLiteral("Name")).toByteArray().toStdString());
        return out;
    }
    std::vector<std::string> allNames(btf::TBTFVSet& d)
    {
        d.First();
        return namesToEnd(d);
    }

    // Every (key, ref) of an index, walked through the engine.
    std::vector<std::pair<std::string, int32_t>> entries(int keyNr)
    {
        std::vector<std::pair<std::string, int32_t>> out;
        const isam::Fileblock fb = ds->Handle();
        eng.ResetKeyPath(fb, keyNr);
        int32_t ref = 0;
        isam::IsamKeyStr k;
        for (;;) {
            eng.NextKeyOf(fb, keyNr, ref, k);
            if (!eng.IsamStatusOK())
                break;
            out.emplace_back(k.toStdString(), ref);
        }
        eng.ResetIsamStatus();
        return out;
    }

    isam::IsamEngine eng;
    std::unique_ptr<btf::TBTFVSet> ds;
    QString m_dir;
    int keyCalls = 0;
    std::function<bool(int keyNr)> failKey;
};

using Names = std::vector<std::string>;

inline void writeText(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Runs f and returns the EBTreeError it throws (ErrNo -1 and the message "no error" when none).
template <typename F>
std::pair<int32_t, QString> btreeError(F&& f)
{
    try {
        f();
    } catch (const btf::EBTreeError& e) {
        return {e.ErrNo, e.message()};
    }
    return {-1, QStringLiteral("no error")};
}
