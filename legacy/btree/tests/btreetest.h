#pragma once
// A started engine in a fresh folder for each test, and helpers to describe files.
#include "fixture.h"
#include "testenv.h"

#include "IsamEngine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>
#include <utility>

// Expects the engine status of the last call.
#define EXPECT_ISAM_OK(eng) \
    EXPECT_TRUE((eng).IsamStatusOK()) << "error " << (eng).IsamErrorNo()
#define ASSERT_ISAM_OK(eng) \
    ASSERT_TRUE((eng).IsamStatusOK()) << "error " << (eng).IsamErrorNo()
#define EXPECT_ISAM_ERROR(eng, code) \
    EXPECT_EQ(std::make_pair((eng).IsamStatusOK(), (eng).IsamErrorNo()), std::make_pair(false, int32_t(code)))

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        QString name = QString::fromLatin1(info->test_suite_name()) + QLatin1Char('_') + QString::fromLatin1(info->name());
        name.replace(QLatin1Char('/'), QLatin1Char('_'));
        m_dir = q7test::freshDir(name);
        ASSERT_EQ(eng.StartIsamEngine(0, pagesToStart()), pagesToStart());
    }
    void TearDown() override
    {
        if (eng.IsamEngineStarted())
            eng.StopIsamEngine();
    }
    virtual int pagesToStart() const { return 16; }

    // A path in this test's folder, as the engine takes it and as std file code takes it.
    QString path(const QString& name) const { return QDir(m_dir).filePath(name); }
    std::string file(const QString& name) const { return QFile::encodeName(path(name)).toStdString(); }

    isam::IsamEngine eng;
    QString m_dir;
};

inline isam::IsamIndDescr indexes(std::initializer_list<std::pair<int, bool>> list)
{
    isam::IsamIndDescr iid{};
    int k = 0;
    for (const auto& [len, dups] : list)
        iid[size_t(k++)] = {uint8_t(len), dups};
    return iid;
}

inline isam::IsamKeyStr key(const std::string& s)
{
    return isam::IsamKeyStr(s.data(), qsizetype(s.size()));
}

inline std::string str(const isam::IsamKeyStr& k)
{
    return std::string(k.constData(), size_t(k.size()));
}

// Every entry of an index in key order, walked with NextKeyOf from a reset path.
inline std::vector<fx::KeyEntry> walkForward(isam::IsamEngine& eng, isam::Fileblock fb, int keyNr)
{
    std::vector<fx::KeyEntry> out;
    eng.ResetKeyPath(fb, keyNr);
    int32_t ref = 0;
    isam::IsamKeyStr k;
    for (;;) {
        eng.NextKeyOf(fb, keyNr, ref, k);
        if (!eng.IsamStatusOK())
            break;
        out.push_back({str(k), ref});
    }
    return out;
}

inline std::vector<fx::KeyEntry> walkBackward(isam::IsamEngine& eng, isam::Fileblock fb, int keyNr)
{
    std::vector<fx::KeyEntry> out;
    eng.ResetKeyPath(fb, keyNr);
    int32_t ref = 0;
    isam::IsamKeyStr k;
    for (;;) {
        eng.PrevKeyOf(fb, keyNr, ref, k);
        if (!eng.IsamStatusOK())
            break;
        out.insert(out.begin(), {str(k), ref});
    }
    return out;
}
