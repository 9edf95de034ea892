// Loading, saving, data and settings entries of V5.so, bound by name as a caller binds them.
#include "v5lib.h"

#include "DataStruct.h"
#include "TemplateBuilder.h"
#include "V5Utils.h"
#include "testenv.h"

#include <q7/codec.h>
#include <q7/registry.h>

#include <QCursor>
#include <QFile>
#include <QGuiApplication>

#include <atomic>
#include <functional>
#include <cstring>
#include <thread>

#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace v5;

QByteArray cp(const QString& s) { return q7::toCp1250(s); }

const QString polish = QStringLiteral("Żółć gęślą jaźń – Łódź ŚĆŃ");
const QString company = QStringLiteral("Przedsiębiorstwo Budowlane „Łęg”");
const QString longName = QString(300, QLatin1Char('M'));

void addData(TDataStruct& d, const QString& name, int32_t type, const QString& formula = QString(),
             const QString& table = QString(), int rows = 1)
{
    auto f = std::make_unique<TDataField>();
    f->Name = name;
    f->Comment = QStringLiteral("  opis ") + name + QStringLiteral("  ");
    f->Flags = 3;
    f->Expression = formula;
    f->SetTable(table);
    f->ValueType = type;
    f->Values().SetVectorType(type);
    f->SetValueCount(rows);
    d.Fields().Add(std::move(f));
}

// A page "Strona" with the field "Nazwa" (data NAZWA) and the table "T" whose row shows POZ.
// Data: NAZWA text, X integer, Y = X * 2, KWOTA money, TAK Boolean, DATA date, POZ a text
// column of T with two rows, and the macro "%" + the first 255 characters of longName, which
// sets X to 5. With badFormula, Y's formula names a field that does not exist.
QString writeTemplate(const QString& folder, bool badFormula = false)
{
    TTemplateBuilder b;
    b.Header.FormSymbol = QStringLiteral("KOSZ-1");
    b.Header.FormVersion = QStringLiteral("2.05");
    b.Header.FormCompany = company;
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Strona"));
    TTemplateBuilder::AddField(page, QStringLiteral("Nazwa"), QStringLiteral("NAZWA"), 1800, 100);
    TGrTable& table = TTemplateBuilder::AddTable(page, QStringLiteral("T"));
    TTemplateBuilder::AddField(*table.FirstRow(), QStringLiteral("Poz"), QStringLiteral("POZ"), 500, 100);
    b.ExtraSections = [badFormula](TIOBuffer& buf) {
        TDataStruct d;
        addData(d, QStringLiteral("NAZWA"), varString);
        addData(d, QStringLiteral("X"), varInteger);
        addData(d, QStringLiteral("Y"), varInteger, badFormula ? QStringLiteral("NIEMA + 1") : QStringLiteral("X * 2"));
        addData(d, QStringLiteral("KWOTA"), varCurrency);
        addData(d, QStringLiteral("TAK"), varBoolean);
        addData(d, QStringLiteral("DATA"), varDate);
        addData(d, QStringLiteral("POZ"), varString, QString(), QStringLiteral("T"), 2);
        addData(d, QStringLiteral("%") + longName.left(255), varString, QStringLiteral("SET('X'; 1; 5)"));
        d.SaveToBuf(buf);
    };
    const QString path = folder + (badFormula ? QStringLiteral("/zly.v5t") : QStringLiteral("/dane.v5t"));
    b.SaveToFile(path);
    return path;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

TV5Value intValue(int64_t v)
{
    TV5Value r{};
    r.Type = 3;
    r.Int64 = v;
    return r;
}

// The record points into bytes, which must outlive it.
TV5Value textValue(const QByteArray& bytes)
{
    TV5Value r{};
    r.Type = 256;
    r.Text = bytes.constData();
    return r;
}
TV5Value textValue(QByteArray&&) = delete;

class ExportsDoc : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(v5test::v5lib().isLoaded()) << v5test::v5lib().errorString().toStdString();
        active(1);
        folder = q7test::freshDir("v5doc");
        path = writeTemplate(folder);
    }
    void TearDown() override
    {
        for (int32_t h : opened)
            if (auto close = v5test::entry<decltype(&::V5CloseDoc)>("V5CloseDoc"))
                close(h);
        active(1);
    }
    static void active(uint8_t on)
    {
        if (auto set = v5test::entry<decltype(&::V5SetExceptionsActive)>("V5SetExceptionsActive"))
            set(on);
    }
    int32_t load(const QString& file)
    {
        auto loadFile = v5test::entry<decltype(&::V5LoadFromFile)>("V5LoadFromFile");
        int32_t h = -1;
        if (loadFile && loadFile(cp(file).constData(), &h))
            opened.push_back(h);
        return h;
    }
    static QString lastError()
    {
        auto get = v5test::entry<decltype(&::V5GetLastError)>("V5GetLastError");
        return get ? v5test::takeText(get()) : QStringLiteral("<no V5GetLastError>");
    }
    // The value of a field as the caller sees it; a text is decoded and released.
    struct Got {
        int32_t type = -1;
        int64_t i = 0;
        double d = 0;
        QString text;
    };
    static Got value(int32_t h, const char* name, int index = 1)
    {
        Got g;
        auto get = v5test::entry<decltype(&::V5GetValueEx)>("V5GetValueEx");
        if (!get)
            return g;
        TV5Value v{};
        v.Type = 3;   // must come back emptied when there is no value
        v.Text = "stale";
        get(h, name, index, &v);
        g.type = v.Type;
        g.i = v.Int64;
        g.d = v.Double;
        if (v.Type == 256)
            g.text = v5test::takeText(const_cast<char*>(v.Text));
        else
            EXPECT_EQ(v.Text, nullptr) << name;
        return g;
    }

    QString folder, path;
    std::vector<int32_t> opened;
};

TEST_F(ExportsDoc, LoadsAndFailedLoadsByTheSwitch)
{
    V5_BIND_ENTRY(V5LoadFromFileInt);
    V5_BIND_ENTRY(V5LoadFromStream);
    V5_BIND_ENTRY(V5CloseDoc);
    writeAll(folder + "/obcy.v5t", "zwykly tekst, nie szablon");
    const QByteArray good = readAll(path);
    writeAll(folder + "/uciety.v5t", good.left(good.size() / 2));

    struct Case {
        const char* what;
        QString file;       // loaded by file name when set, else bytes by stream
        QByteArray bytes;
    };
    const std::vector<Case> cases = {
        {"missing file", path + ".brak", {}},
        {"foreign file", folder + "/obcy.v5t", {}},
        {"cut file", folder + "/uciety.v5t", {}},
        {"foreign bytes", {}, "zwykly tekst, nie szablon"},
        {"cut bytes", {}, good.left(good.size() / 2)},
        {"no bytes", {}, {}},
    };
    for (uint8_t on : {uint8_t(0), uint8_t(1)}) {
        active(on);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (on ? ", exceptions on" : ", exceptions off"));
            int32_t h = 777;
            if (!c.file.isEmpty())
                EXPECT_EQ(V5LoadFromFileInt(cp(c.file).constData(), &h), 1);
            else
                EXPECT_EQ(V5LoadFromStream(c.bytes.constData(), c.bytes.size(), &h), 0);
            EXPECT_EQ(h, 777);
            // With the switch on the message that would have reached the caller is kept.
            EXPECT_EQ(lastError().isEmpty(), on == 0) << lastError().toStdString();
            // The failed load took the handle before the next one and left no document.
            const int32_t next = load(path);
            ASSERT_GE(next, 1);
            EXPECT_EQ(V5CloseDoc(next - 1), 0);
            EXPECT_TRUE(lastError().isEmpty());
        }
    }
    int32_t h = -1;
    EXPECT_EQ(V5LoadFromFileInt(cp(path).constData(), &h), 0);
    EXPECT_GE(h, 0);
    opened.push_back(h);
    EXPECT_EQ(V5LoadFromStream(nullptr, 10, &h), 0);
    EXPECT_EQ(V5LoadFromStream(good.constData(), -1, &h), 0);
}

TEST_F(ExportsDoc, TheSameFileTwiceGivesIndependentDocuments)
{
    V5_BIND_ENTRY(V5SetValueEx);
    V5_BIND_ENTRY(V5CloseDoc);
    const int32_t h1 = load(path), h2 = load(path);
    ASSERT_GE(h1, 0);
    ASSERT_GE(h2, 0);
    EXPECT_NE(h1, h2);
    const TV5Value one = intValue(1), two = intValue(2);
    V5SetValueEx(h1, "X", 1, &one);
    V5SetValueEx(h2, "X", 1, &two);
    EXPECT_EQ(value(h1, "X").i, 1);
    EXPECT_EQ(V5CloseDoc(h1), 1);
    EXPECT_EQ(value(h2, "X").i, 2);
    EXPECT_EQ(value(h1, "X").type, 0);
}

TEST_F(ExportsDoc, ValuesCrossWithTheirTypes)
{
    V5_BIND_ENTRY(V5SetValueEx);
    const int32_t h = load(path);
    ASSERT_GE(h, 0);
    const QByteArray text = cp(polish), digitsText("41");
    auto make = [](int32_t type, int64_t i, double d) {
        TV5Value v{};
        v.Type = type;
        v.Int64 = i;
        v.Double = d;
        return v;
    };
    struct Case {
        const char* field;
        TV5Value in;
        int32_t type;   // what comes back
        int64_t i;
        double d;
    };
    const Case cases[] = {
        {"KWOTA", make(6, 1234567, 0), 6, 1234567, 0},   // 123,4567
        {"TAK", make(11, -1, 0), 11, 1, 0},
        {"DATA", make(7, 0, 45000.5), 7, 0, 45000.5},
        {"X", textValue(digitsText), 3, 41, 0},   // a text into an integer field is converted by it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        V5SetValueEx(h, c.field, 1, &c.in);
        const Got g = value(h, c.field);
        EXPECT_EQ(g.type, c.type);
        EXPECT_EQ(g.i, c.i);
        EXPECT_DOUBLE_EQ(g.d, c.d);
    }
    const TV5Value t = textValue(text);
    V5SetValueEx(h, "NAZWA", 1, &t);
    const Got g = value(h, "NAZWA");
    EXPECT_EQ(g.type, 256);
    EXPECT_EQ(g.text, polish);

    // Nothing to hand out: the record comes back empty.
    EXPECT_EQ(value(h, "NIE_MA").type, 0);
    EXPECT_EQ(value(-1, "X").type, 0);
    EXPECT_EQ(value(h, "X", 99).type, 0);
    EXPECT_EQ(value(h, "POZ", 0).type, 0);   // a whole column has no place in the record

    // The same through V5GetValue of this document.
    V5_BIND_ENTRY(V5GetValue);
    TV5Value v{};
    V5GetValue(h, "", "NAZWA", 1, &v);
    ASSERT_EQ(v.Type, 256);
    EXPECT_EQ(v5test::takeText(const_cast<char*>(v.Text)), polish);
}

TEST_F(ExportsDoc, SaveThenLoadKeepsValuesAndStreamsMatchFiles)
{
    V5_BIND_ENTRY(V5SetValueEx);
    V5_BIND_ENTRY(V5SaveToFile);
    V5_BIND_ENTRY(V5SaveToStream);
    V5_BIND_ENTRY(V5FreeData);
    V5_BIND_ENTRY(V5LoadFromStream);
    const int32_t h = load(path);
    ASSERT_GE(h, 0);
    const QByteArray text = cp(polish);
    const TV5Value t = textValue(text);
    const TV5Value x = intValue(42);
    V5SetValueEx(h, "NAZWA", 1, &t);
    V5SetValueEx(h, "X", 1, &x);
    const QString saved = folder + "/zapis.v5t";
    ASSERT_EQ(V5SaveToFile(h, cp(saved).constData()), 1);

    const int32_t back = load(saved);
    ASSERT_GE(back, 0);
    EXPECT_EQ(value(back, "NAZWA").text, polish);
    EXPECT_EQ(value(back, "X").i, 42);

    // A field of another form file found on the search path.
    V5_BIND_ENTRY(V5GetValue);
    V5_BIND_ENTRY(V5SetSearchPath);
    const TV5Value other = intValue(7);
    V5SetValueEx(h, "X", 1, &other);
    ASSERT_EQ(V5SaveToFile(h, cp(folder + "/inny.v5f").constData()), 1);
    V5SetSearchPath(back, cp(folder).constData());
    TV5Value v{};
    V5GetValue(back, "inny", "X", 1, &v);
    EXPECT_EQ(v.Type, 3);
    EXPECT_EQ(v.Int64, 7);
    EXPECT_EQ(value(back, "X").i, 42);

    // The bytes handed out are those of the saved file, and loading them equals loading it.
    void* data = nullptr;
    int64_t size = -1;
    ASSERT_EQ(V5SaveToStream(back, &data, &size), 1);
    ASSERT_NE(data, nullptr);
    const QByteArray streamed(static_cast<const char*>(data), qsizetype(size));
    V5FreeData(data);
    EXPECT_EQ(streamed, readAll(saved));
    int32_t fromStream = -1;
    ASSERT_EQ(V5LoadFromStream(streamed.constData(), streamed.size(), &fromStream), 1);
    opened.push_back(fromStream);
    EXPECT_EQ(value(fromStream, "NAZWA").text, polish);
    EXPECT_EQ(value(fromStream, "X").i, 42);
    ASSERT_EQ(V5SaveToStream(fromStream, &data, &size), 1);
    EXPECT_EQ(QByteArray(static_cast<const char*>(data), qsizetype(size)), streamed);
    V5FreeData(data);

    // Failures answer 0, keep the message and leave the old file whole.
    EXPECT_EQ(V5SaveToFile(h, cp(folder + "/brak/zapis.v5t").constData()), 0);
    EXPECT_FALSE(lastError().isEmpty());
    EXPECT_EQ(V5SaveToFile(-1, cp(saved).constData()), 0);
    EXPECT_EQ(readAll(saved), streamed);
    data = reinterpret_cast<void*>(1);
    size = 5;
    EXPECT_EQ(V5SaveToStream(-1, &data, &size), 0);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0);
}

int32_t fieldCount(int32_t h)
{
    auto count = v5test::entry<decltype(&::V5GetDataFieldsCount)>("V5GetDataFieldsCount");
    return count ? count(h) : -1;
}

// A caller's stream over a byte array: reads at most `chunk` bytes a call (a stream may hand
// out less than asked), takes at most `room` bytes in all, and can refuse to seek.
struct CallerStream {
    QByteArray bytes;
    int64_t pos = 0;
    int64_t chunk = 7;
    int64_t room = INT64_MAX;
    bool seekable = true;
    TV5Stream3 c{this, &CallerStream::read, &CallerStream::write, &CallerStream::seek};

    static int64_t read(void* u, void* buffer, int64_t count)
    {
        auto* s = static_cast<CallerStream*>(u);
        const int64_t n = std::max<int64_t>(0, std::min({count, s->chunk, int64_t(s->bytes.size()) - s->pos}));
        std::memcpy(buffer, s->bytes.constData() + s->pos, size_t(n));
        s->pos += n;
        return n;
    }
    static int64_t write(void* u, const void* buffer, int64_t count)
    {
        auto* s = static_cast<CallerStream*>(u);
        const int64_t n = std::min(count, s->room - int64_t(s->bytes.size()));
        if (n <= 0)
            return 0;
        s->bytes.append(static_cast<const char*>(buffer), qsizetype(n));
        return n;
    }
    static int64_t seek(void* u, int64_t offset, int32_t origin)
    {
        auto* s = static_cast<CallerStream*>(u);
        if (!s->seekable)
            return -1;
        const int64_t base = origin == 0 ? 0 : origin == 1 ? s->pos : s->bytes.size();
        s->pos = base + offset;
        return s->pos;
    }
};

TEST_F(ExportsDoc, CallersStreamsLoadAndSaveTheSameBytesAsFiles)
{
    V5_BIND_ENTRY(V5LoadFromStream3);
    V5_BIND_ENTRY(V5SaveToStream3);
    V5_BIND_ENTRY(V5SetValueEx);
    V5_BIND_ENTRY(V5SaveToFile);
    active(1);
    const QByteArray file = readAll(path);

    // Loaded from a stream standing past 5 leading bytes that are not the caller's template.
    CallerStream in;
    in.bytes = QByteArray("xxxxx") + file;
    in.pos = 5;
    int32_t h = -1;
    ASSERT_EQ(V5LoadFromStream3(&in.c, &h), 1) << lastError().toStdString();
    opened.push_back(h);
    EXPECT_EQ(fieldCount(h), 8);
    const QByteArray text = cp(polish);
    const TV5Value t = textValue(text);
    V5SetValueEx(h, "NAZWA", 1, &t);

    // Saved through a stream: the bytes of the saved file, and they load back.
    CallerStream out;
    ASSERT_EQ(V5SaveToStream3(h, &out.c), 1);
    const QString saved = folder + "/strumien.v5t";
    ASSERT_EQ(V5SaveToFile(h, cp(saved).constData()), 1);
    EXPECT_EQ(out.bytes, readAll(saved));
    out.pos = 0;
    int32_t back = -1;
    ASSERT_EQ(V5LoadFromStream3(&out.c, &back), 1);
    opened.push_back(back);
    EXPECT_EQ(value(back, "NAZWA").text, polish);

    // A stream that takes only part of the document is a failed save, not a success.
    CallerStream full;
    full.room = 100;
    EXPECT_EQ(V5SaveToStream3(h, &full.c), 0);
    EXPECT_FALSE(lastError().isEmpty());
    EXPECT_EQ(V5SaveToStream3(h, nullptr), 0);
    EXPECT_EQ(V5SaveToStream3(-1, &out.c), 0);

    // Streams that cannot tell their size, or hold no template, load nothing.
    for (uint8_t on : {uint8_t(0), uint8_t(1)}) {
        active(on);
        CallerStream blind;
        blind.bytes = file;
        blind.seekable = false;
        CallerStream foreign;
        foreign.bytes = "zwykly tekst, nie szablon";
        for (CallerStream* bad : {&blind, &foreign}) {
            int32_t none = 777;
            EXPECT_EQ(V5LoadFromStream3(&bad->c, &none), 0);
            EXPECT_EQ(none, 777);
            EXPECT_EQ(lastError().isEmpty(), on == 0);
        }
        int32_t none = 777;
        EXPECT_EQ(V5LoadFromStream3(nullptr, &none), 0);
        EXPECT_EQ(none, 777);
    }
    active(1);
}

TEST_F(ExportsDoc, ResourcesAreFilesOfTheModulesFolderOrNamedAbsolutely)
{
    V5_BIND_ENTRY(V5LoadFromRes);
    V5_BIND_ENTRY(V5CloseDoc);
    const QByteArray file = readAll(path);
    // A module of the test's own folder, away from the program's: a relative resource name is
    // taken from the folder of the module holding the address handed over.
    const QString moduleFolder = q7test::freshDir(QStringLiteral("v5doc-module"));
    const QString module = moduleFolder + QStringLiteral("/resanchor.so");
    ASSERT_TRUE(QFile::copy(QStringLiteral(RESOURCE_ANCHOR_FILE), module));
    void* const loaded = ::dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(loaded, nullptr) << ::dlerror();
    struct Unload {
        void* module;
        ~Unload() { ::dlclose(module); }
    } unload{loaded};
    const void* anchor = ::dlsym(loaded, "q7ResourceAnchor");
    ASSERT_NE(anchor, nullptr) << ::dlerror();
    const QString name = QStringLiteral("zasob.v5t");
    writeAll(moduleFolder + "/" + name, file);
    for (uint8_t on : {uint8_t(0), uint8_t(1)}) {
        active(on);
        int32_t h = -1;
        EXPECT_EQ(V5LoadFromRes(anchor, cp(name).constData(), &h), 1);
        EXPECT_EQ(fieldCount(h), 8);
        EXPECT_EQ(V5CloseDoc(h), 1);
        h = -1;
        EXPECT_EQ(V5LoadFromRes(nullptr, cp(path).constData(), &h), 1);
        EXPECT_EQ(V5CloseDoc(h), 1);
        // Without a module, the program's folder: the name is no file there.
        int32_t absent = 777;
        EXPECT_EQ(V5LoadFromRes(nullptr, cp(name).constData(), &absent), 0);
        EXPECT_EQ(absent, 777);
        EXPECT_EQ(lastError(), QStringLiteral("Nie znaleziono zasobu \"%1\".").arg(name));

        // A missing resource or one that is no template: 0, no document, the message kept
        // whatever the switch (the box shows it).
        writeAll(folder + "/obcy.v5t", "zwykly tekst, nie szablon");
        for (const QString& bad : {folder + "/brak.v5t", folder + "/obcy.v5t", QString(":/brak.v5t")}) {
            const int32_t before = load(path);
            int32_t none = 777;
            EXPECT_EQ(V5LoadFromRes(nullptr, cp(bad).constData(), &none), 0) << bad.toStdString();
            EXPECT_EQ(none, 777);
            EXPECT_FALSE(lastError().isEmpty()) << bad.toStdString();
            const int32_t next = load(path);
            for (int32_t between = before + 1; between < next; ++between)
                EXPECT_EQ(V5CloseDoc(between), 0);
        }
        EXPECT_TRUE(lastError().isEmpty());
    }
    active(1);
}

// The caller's prompts get the library's boxes with their texts in Windows-1250, the icon and
// buttons as codes, and give back the button pressed; null hands the boxes back to nobody.
namespace {
struct Shown {
    QList<QByteArray> texts;
    QList<int32_t> icons;
    QList<QList<int32_t>> buttons;
};
int32_t recordBox(void* user, const char* text, const char* caption, int32_t icon, const int32_t* buttons,
                  int32_t buttonCount, int32_t defaultButton, int32_t)
{
    auto* shown = static_cast<Shown*>(user);
    shown->texts << QByteArray(text) + "|" + caption;
    shown->icons << icon;
    shown->buttons << QList<int32_t>(buttons, buttons + buttonCount);
    return defaultButton;
}
}

TEST_F(ExportsDoc, BoxesGoToTheCallersPrompts)
{
    V5_BIND_ENTRY(V5SetPrompts);
    V5_BIND_ENTRY(V5LoadFromRes);
    Shown shown;
    const TV5Prompts prompts{&shown, &recordBox, nullptr};
    V5SetPrompts(&prompts);
    const QString missing = folder + QStringLiteral("/brak-żółw.v5t");
    int32_t h = -1;
    EXPECT_EQ(V5LoadFromRes(nullptr, cp(missing).constData(), &h), 0);
    ASSERT_EQ(shown.texts.size(), 1);
    EXPECT_EQ(shown.texts[0], cp(QStringLiteral("Nie znaleziono zasobu \"%1\".|").arg(missing)));
    EXPECT_EQ(shown.icons[0], 0);
    EXPECT_EQ(shown.buttons[0], QList<int32_t>({0}));
    V5SetPrompts(nullptr);
    EXPECT_EQ(V5LoadFromRes(nullptr, cp(missing).constData(), &h), 0);
    EXPECT_EQ(shown.texts.size(), 1);
}

TEST_F(ExportsDoc, MacrosAndEvaluation)
{
    V5_BIND_ENTRY(V5RunMacro);
    V5_BIND_ENTRY(V5Evaluate);
    const int32_t h = load(path);
    ASSERT_GE(h, 0);
    // The name is cut to 255 characters before "%" is put in front.
    EXPECT_EQ(V5RunMacro(h, longName.toLatin1().constData()), 1);
    EXPECT_EQ(value(h, "X").i, 5);
    EXPECT_EQ(V5RunMacro(h, "NIEMA"), 0);
    EXPECT_EQ(V5RunMacro(-1, longName.toLatin1().constData()), 0);

    EXPECT_EQ(V5Evaluate(h), 1);
    EXPECT_EQ(value(h, "Y").i, 10);

    // A formula that fails: 0 either way, the message only with the switch on.
    const int32_t bad = load(writeTemplate(folder, true));
    ASSERT_GE(bad, 0);
    for (uint8_t on : {uint8_t(0), uint8_t(1)}) {
        active(on);
        EXPECT_EQ(V5Evaluate(bad), 0);
        EXPECT_EQ(lastError().isEmpty(), on == 0);
    }
    EXPECT_EQ(V5Evaluate(h), 1);
    EXPECT_TRUE(lastError().isEmpty());
}

TEST_F(ExportsDoc, TablesFieldInfoAndDocumentInfo)
{
    V5_BIND_ENTRY(V5SetTableSize);
    V5_BIND_ENTRY(V5Update);
    V5_BIND_ENTRY(V5GetDataFieldsCount);
    V5_BIND_ENTRY(V5GetDataFieldInfo);
    V5_BIND_ENTRY(V5GetDataFieldInfoEx);
    V5_BIND_ENTRY(V5GetDocInfo);
    V5_BIND_ENTRY(V5GetDocInfoEx);
    V5_BIND_ENTRY(V5SetValueEx);
    const int32_t h = load(path);
    ASSERT_GE(h, 0);

    // A row past the end grows the column; a table size sets every column of the table.
    const QByteArray thirdText("trzeci");
    const TV5Value third = textValue(thirdText);
    V5SetValueEx(h, "POZ", 3, &third);
    EXPECT_EQ(value(h, "POZ", 3).text, QString("trzeci"));
    V5SetTableSize(h, "T", 5);
    const QByteArray fifthText = cp(QStringLiteral("piąty"));
    const TV5Value fifth = textValue(fifthText);
    V5SetValueEx(h, "POZ", 5, &fifth);
    EXPECT_EQ(value(h, "POZ", 5).text, QStringLiteral("piąty"));
    EXPECT_EQ(value(h, "POZ", 3).text, QString("trzeci"));
    EXPECT_EQ(value(h, "POZ", 6).type, 0);
    V5Update(h);
    V5SetTableSize(-1, "T", 1);

    EXPECT_EQ(V5GetDataFieldsCount(h), 8);
    EXPECT_EQ(V5GetDataFieldsCount(-1), 0);
    char* comment = nullptr;
    int32_t type = -1, flags = -1;
    V5GetDataFieldInfo(h, "KWOTA", &comment, &type, &flags);
    EXPECT_EQ(v5test::takeText(comment), QString("opis KWOTA"));
    EXPECT_EQ(type, 6);
    EXPECT_EQ(flags, 3);
    V5GetDataFieldInfo(h, "NIE_MA", &comment, &type, &flags);
    EXPECT_EQ(v5test::takeText(comment), QString());
    EXPECT_EQ(type, 0);
    V5GetDataFieldInfo(h, "X", nullptr, nullptr, nullptr);

    char* name = nullptr;
    V5GetDataFieldInfoEx(h, 1, &name, &comment, &type, &flags);
    EXPECT_EQ(v5test::takeText(name), QString("X"));
    EXPECT_EQ(v5test::takeText(comment), QString("opis X"));
    EXPECT_EQ(type, 3);
    for (int32_t index : {-1, 8}) {
        V5GetDataFieldInfoEx(h, index, &name, &comment, &type, &flags);
        EXPECT_EQ(v5test::takeText(name), QString()) << index;
        EXPECT_EQ(v5test::takeText(comment), QString()) << index;
        EXPECT_EQ(flags, 0) << index;
    }

    for (auto info : {V5GetDocInfo, V5GetDocInfoEx}) {
        char *symbol = nullptr, *version = nullptr, *firm = nullptr;
        info(h, &symbol, &version, &firm);
        EXPECT_EQ(v5test::takeText(symbol), QString("KOSZ-1"));
        EXPECT_EQ(v5test::takeText(version), QString("2.05"));
        EXPECT_EQ(v5test::takeText(firm), company);
        info(-1, &symbol, &version, &firm);
        EXPECT_EQ(v5test::takeText(symbol), QString());
        EXPECT_EQ(v5test::takeText(firm), QString());
    }
}

TEST_F(ExportsDoc, SettingsOfTheDocument)
{
    V5_BIND_ENTRY(V5SetCursor);
    V5_BIND_ENTRY(V5SetPageTemplate);
    V5_BIND_ENTRY(V5GetPageTemplate);
    V5_BIND_ENTRY(V5SetSearchPath);
    V5_BIND_ENTRY(V5GetSearchPath);
    V5_BIND_ENTRY(V5GetRowLeftMargin);
    V5_BIND_ENTRY(V5SetRowLeftMargin);
    V5_BIND_ENTRY(V5SetPaintCallBack);
    const int32_t h = load(path);
    ASSERT_GE(h, 0);

    EXPECT_EQ(V5SetCursor(h, -1), 65535);
    EXPECT_EQ(V5SetCursor(h, 7), 7);
    EXPECT_EQ(V5SetCursor(-1, 7), 0);

    V5SetPageTemplate(h, "Strona ");
    EXPECT_EQ(v5test::takeText(V5GetPageTemplate(h)), QString("Strona "));
    EXPECT_EQ(v5test::takeText(V5GetPageTemplate(-1)), QString());
    const QByteArray dir = cp(QStringLiteral("/tmp/Formularze Łódź"));
    V5SetSearchPath(h, dir.constData());
    EXPECT_EQ(v5test::takeText(V5GetSearchPath(h)), QStringLiteral("/tmp/Formularze Łódź"));
    EXPECT_EQ(v5test::takeText(V5GetSearchPath(-1)), QString());

    // The margin belongs to the open row.
    V5_BIND_ENTRY(V5BeginPage);
    V5_BIND_ENTRY(V5OpenTable);
    V5_BIND_ENTRY(V5OpenRow);
    ASSERT_EQ(V5BeginPage(h), 1);
    ASSERT_EQ(V5OpenTable(h, "T"), 1);
    ASSERT_EQ(V5OpenRow(h, 1), 1);
    const QByteArray marginText("120"), nonsenseText("lewy");
    const TV5Value margin = textValue(marginText);
    V5SetRowLeftMargin(h, &margin);
    EXPECT_EQ(V5GetRowLeftMargin(h), 120);
    const TV5Value nonsense = textValue(nonsenseText);
    V5SetRowLeftMargin(h, &nonsense);   // not a number: refused, nothing raised
    EXPECT_EQ(V5GetRowLeftMargin(h), 120);
    EXPECT_EQ(V5GetRowLeftMargin(-1), 0);
    V5SetPaintCallBack(h, nullptr);
}

TEST_F(ExportsDoc, FlagsAddTheRegistrySwitchesReadNow)
{
    V5_BIND_ENTRY(V5SetFlags);
    V5_BIND_ENTRY(V5GetFlags);
    q7::machineHive().deleteKey(V5RegistryKey);
    const int32_t h = load(path);
    ASSERT_GE(h, 0);
    V5SetFlags(h, 2);
    EXPECT_EQ(V5GetFlags(h), 2);
    q7::machineHive().createKey(V5RegistryKey);
    q7::machineHive().writeInteger(V5RegistryKey, QStringLiteral("NOFILLBACKGROUND"), 1);
    V5SetFlags(h, 0);
    EXPECT_EQ(V5GetFlags(h), 1);
    q7::machineHive().writeInteger(V5RegistryKey, QStringLiteral("SEPARATEPAGES"), 1);
    q7::machineHive().writeInteger(V5RegistryKey, QStringLiteral("NOFILLBACKGROUND"), 0);
    V5SetFlags(h, 2);
    EXPECT_EQ(V5GetFlags(h), 6);
    q7::machineHive().deleteKey(V5RegistryKey);
    V5SetFlags(h, 0);
    EXPECT_EQ(V5GetFlags(h), 0);
    EXPECT_EQ(V5GetFlags(-1), 0);
}

TEST_F(ExportsDoc, FileSummaryOfATemplate)
{
    V5_BIND_ENTRY(V5LoadFileInfo);
    uint8_t info[130];
    std::memset(info, 0xAA, sizeof info);
    V5LoadFileInfo(cp(path).constData(), info);
    EXPECT_EQ(info[0], 8);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(info + 1), 8), QByteArray("dane.v5t"));
    double changed = 0;
    std::memcpy(&changed, info + 48, 8);
    EXPECT_GT(changed, 40000.0);   // a day of this century
    EXPECT_EQ(info[72], 4);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(info + 73), 4), QByteArray("2.05"));
    EXPECT_EQ(info[86], 31);   // the company cut to 31 characters
    EXPECT_EQ(q7::fromCp1250(QByteArray(reinterpret_cast<const char*>(info + 87), 31)), company.left(31));
    EXPECT_EQ(info[129], 0);

    // A file that is no template leaves the record as it was.
    uint8_t untouched[130];
    std::memset(untouched, 0x55, sizeof untouched);
    writeAll(folder + "/obcy.v5t", "zwykly tekst");
    for (const QString& bad : {folder + "/obcy.v5t", folder + "/brak.v5t"}) {
        uint8_t again[130];
        std::memcpy(again, untouched, sizeof again);
        V5LoadFileInfo(cp(bad).constData(), again);
        EXPECT_EQ(std::memcmp(again, untouched, sizeof again), 0) << bad.toStdString();
    }
    V5LoadFileInfo(cp(path).constData(), nullptr);
}

// Cursor 6 of the library is the busy cursor while V5Execute fills the report.
struct BusyProbe {
    bool overridden = false;
    Qt::CursorShape shape = Qt::ArrowCursor;
    static void make(void* u)
    {
        auto* probe = static_cast<BusyProbe*>(u);
        if (const QCursor* c = QGuiApplication::overrideCursor()) {
            probe->overridden = true;
            probe->shape = c->shape();
        }
    }
};

TEST_F(ExportsDoc, ExecuteShowsTheLibrarysBusyCursorWhenAsked)
{
    V5_BIND_ENTRY(V5SetCursor);
    V5_BIND_ENTRY(V5SetObjectCallBack);
    V5_BIND_ENTRY(V5SetMakeReportCallBack);
    V5_BIND_ENTRY(V5Execute);
    const int32_t h = load(path);
    ASSERT_GE(h, 0);
    BusyProbe probe;
    V5SetObjectCallBack(h, &probe);
    V5SetMakeReportCallBack(h, &BusyProbe::make);
    V5Execute(h);
    EXPECT_FALSE(probe.overridden);
    V5SetCursor(h, 1);
    V5Execute(h);
    EXPECT_TRUE(probe.overridden);
    EXPECT_EQ(probe.shape, Qt::BitmapCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}


// Each step calls one entry and reads the last failure right after it: a failure the entry
// caught is there whatever the switch, and an entry that did not fail leaves it empty (no
// message of an earlier call survives it).
TEST_F(ExportsDoc, EveryEntryEmptiesTheLastFailureAndKeepsWhatItCaught)
{
    V5_BIND_ENTRY(V5LoadFromFile);
    V5_BIND_ENTRY(V5GetPageCount);
    V5_BIND_ENTRY(V5GetExportBlocks);
    V5_BIND_ENTRY(V5GetExceptionsActive);
    V5_BIND_ENTRY(V5Evaluate);
    V5_BIND_ENTRY(V5SetValueEx);
    V5_BIND_ENTRY(V5GetFlags);
    const int32_t h = load(path);
    const int32_t bad = load(writeTemplate(folder, true));
    ASSERT_GE(h, 0);
    ASSERT_GE(bad, 0);
    const QByteArray missing = cp(folder + "/brak.v5t");
    const TV5Value one = intValue(1);
    struct Step {
        const char* what;
        uint8_t exceptions;
        std::function<void()> call;
        const char* message;   // nullptr: no failure; "": any message
    };
    const std::vector<Step> steps = {
        {"missing file, switch on", 1, [&] { int32_t x = -1; V5LoadFromFile(missing.constData(), &x); }, ""},
        {"page count after it", 1, [&] { V5GetPageCount(h); }, nullptr},
        {"failed formula, switch on", 1, [&] { V5Evaluate(bad); }, ""},
        {"value set after it", 1, [&] { V5SetValueEx(h, "X", 1, &one); }, nullptr},
        {"page out of range, switch off", 0, [&] { V5GetExportBlocks(h, 99, nullptr, 0); },
         "Strona poza dopuszczalnym zakresem"},
        {"switch read after it", 0, [&] { V5GetExceptionsActive(); }, nullptr},
        {"page out of range, switch on", 1, [&] { V5GetExportBlocks(h, 0, nullptr, 0); },
         "Strona poza dopuszczalnym zakresem"},
        {"flags read after it", 1, [&] { V5GetFlags(h); }, nullptr},
        {"missing file, switch off", 0, [&] { int32_t x = -1; V5LoadFromFile(missing.constData(), &x); }, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        active(step.exceptions);
        step.call();
        const QString first = lastError();
        if (!step.message)
            EXPECT_EQ(first, QString());
        else
            EXPECT_TRUE(first.contains(QString::fromUtf8(step.message)) && !first.isEmpty()) << first.toStdString();
        // Reading the failure leaves it for the next reader.
        EXPECT_EQ(lastError(), first);
    }
}

// The file is read once: a template that another program hands through a pipe, with other
// bytes for anyone who opens it a second time, still gives one whole document.
TEST_F(ExportsDoc, TheFileIsReadOnceForBothCopies)
{
    V5_BIND_ENTRY(V5LoadFromFile);
    V5_BIND_ENTRY(V5GetDataFieldsCount);
    V5_BIND_ENTRY(V5CloseDoc);
    const QByteArray good = readAll(path);
    ASSERT_FALSE(good.isEmpty());
    const QString pipe = folder + "/potok.v5t";
    const QString other = folder + "/inny.v5t";
    std::atomic<bool> stop{false};
    // The first reader gets the template. Once it holds the pipe open, a plain file of bytes
    // that are no template takes the pipe's name, so that whoever opens the name again gets
    // those, and nobody waits for a writer that never comes.
    const auto serve = [&] {
        // A reader that leaves early gives the write EPIPE, not an end of the whole program.
        sigset_t brokenPipe;
        sigemptyset(&brokenPipe);
        sigaddset(&brokenPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &brokenPipe, nullptr);
        const QByteArray name = QFile::encodeName(pipe);
        int fd = -1;
        while (!stop && (fd = ::open(name.constData(), O_WRONLY | O_NONBLOCK)) < 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (fd < 0)
            return;
        ::rename(QFile::encodeName(other).constData(), name.constData());
        ::fcntl(fd, F_SETFL, 0);
        (void)!::write(fd, good.constData(), size_t(good.size()));
        ::close(fd);
    };
    for (uint8_t on : {uint8_t(0), uint8_t(1)}) {
        SCOPED_TRACE(on ? "exceptions on" : "exceptions off");
        QFile::remove(pipe);
        ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
        writeAll(other, "zwykly tekst");
        stop = false;
        std::thread writer(serve);
        active(on);
        int32_t h = -1;
        EXPECT_EQ(V5LoadFromFile(cp(pipe).constData(), &h), 1) << lastError().toStdString();
        EXPECT_GE(h, 0);
        // The working copy holds the template's eight data fields.
        EXPECT_EQ(V5GetDataFieldsCount(h), 8);
        EXPECT_EQ(value(h, "X").type, 3);
        if (h >= 0) {
            EXPECT_EQ(V5CloseDoc(h), 1);
        }
        stop = true;
        writer.join();
    }
}

}
