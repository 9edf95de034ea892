/*
 * Gives each test its own folder, settings and empty document, so that an old estimate can be
 * built, written to disk and read back through the reader. SetUp installs the settings and starts
 * the record engine before it makes the document; TearDown undoes this in reverse. A test calls
 * Write, may change the buffer size, and then calls Read, after which it looks at data and at the
 * boxes collected in prompts.
 */
#pragma once
// A fresh document, settings and folder for reading old estimates built by the fixture writer.
#include "OldEstimateFixture.h"
#include "Q7COldReader.h"

#include <Q7CConfig.h>
#include <Q7CData.h>
#include <Q7CModelHooks.h>
#include <q7/prompts.h>
#include <testenv.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <IsamEngine.h>

class OldReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // A parameterized test's name holds a slash, which would split the folder name:
        // AreTestedAsNumbers/0 ends as AreTestedAsNumbers_0.
        m_dir = q7test::freshDir(QString::fromLatin1(info->test_suite_name()) + u'_'
                                 + QString::fromLatin1(info->name()).replace(u'/', u'_'));
        // Values gets one entry per known item, so that SetBufferSize can write at the index
        // IndexOf returns.
        for (qsizetype i = 0; i < TQ7CConfig::Items().size(); ++i)
            config.Values.append(QString());
        previous = FQ7CConfig;
        FQ7CConfig = &config;
        SetModelCalcThreadFactory(nullptr);
        isam::isamEngine().StartIsamEngine(0, 16);
        data = NewDocument();
    }
    // A new document with the fields the window's title-page form defines.
    static std::unique_ptr<TQ7Data> NewDocument()
    {
        auto doc = std::make_unique<TQ7Data>();
        const std::pair<const char*, TQ7TitleKind> fields[] = {
            {"KOSZTORYS_SYMBOL", TQ7TitleKind::Text}, {"KOSZTORYS_TYTUL", TQ7TitleKind::Memo},
            {"KOSZTORYS_INWESTOR", TQ7TitleKind::Memo}, {"KOSZTORYS_WARTOSC", TQ7TitleKind::Number},
            {"KOSZTORYS_DATA", TQ7TitleKind::Date}, {"KOSZTORYS_UMOWA_DATA", TQ7TitleKind::Date}};
        for (const auto& [name, kind] : fields)
            doc->TitleValues.AddField(QString::fromLatin1(name), kind);
        return doc;
    }
    void TearDown() override
    {
        // The document goes first, while the engine still runs and FQ7CConfig still points at this
        // fixture's settings.
        data.reset();
        isam::isamEngine().StopIsamEngine();
        // config dies with the fixture, so the global pointer must not keep its address.
        FQ7CConfig = previous;
    }
    void SetBufferSize(const QString& v) { config.Values[config.IndexOf(QStringLiteral("Rozmiar bufora edycji"))] = v; }
    QString path(const QString& n) const { return QDir(m_dir).filePath(n); }
    std::string file(const QString& n) const { return QFile::encodeName(path(n)).toStdString(); }
    // Writes the estimate as K.DAT (and K.PG when given) and reads it.
    void Write(const oefx::Builder& b, const oefx::TitlePage* page = nullptr)
    {
        b.write(file(QStringLiteral("K.DAT")));
        if (page)
            fx::writeFile(file(QStringLiteral("K.PG")), oefx::titlePage(*page));
    }
    void Read() { TQ7COldReader(data.get()).LoadFromFile(path(QStringLiteral("K.DAT"))); }

    TQ7CConfig config;
    TQ7CConfig* previous = nullptr;
    std::unique_ptr<TQ7Data> data;
    QString m_dir;
    q7::ScriptedPromptsGuard prompts;
};
