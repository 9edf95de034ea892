// Templates loaded through the engine's entries as a caller hands them over, from its stream
// (V5LoadFromStream3) or from a resource file (V5LoadFromRes), then a report run over what the
// template holds: its page template, containers, tables of a few rows and their fields, the
// pages laid out and drawn. Any bytes load or are refused; a loaded template runs, draws and
// saves without a fault, and the entries always leave the document as they say.
//
// Input: one byte choosing the road (bit 0: 0 stream, 1 resource; the other bits the size of
// the stream's reads), then the template's bytes.
#include "fuzzcommon.h"

#include "Doc.h"
#include "GrNode.h"
#include "V5.h"
#include "V5Stream.h"

#include <q7/codec.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace {

struct Stream {
    const uint8_t* data;
    int64_t size;
    int64_t pos = 0;
    int64_t chunk;   // the most one read hands over
};

int64_t streamRead(void* user, void* buffer, int64_t count)
{
    auto* s = static_cast<Stream*>(user);
    const int64_t n = std::min({count, s->chunk, s->size - s->pos});
    if (n <= 0)
        return 0;
    std::memcpy(buffer, s->data + s->pos, size_t(n));
    s->pos += n;
    return n;
}

int64_t streamSeek(void* user, int64_t offset, int32_t origin)
{
    auto* s = static_cast<Stream*>(user);
    const int64_t base = origin == 0 ? 0 : origin == 1 ? s->pos : s->size;
    const int64_t to = base + offset;
    if (to < 0 || to > s->size)
        return -1;
    s->pos = to;
    return to;
}

// What the report fills: names taken from the template itself.
struct Group {
    QByteArray name;
    QList<QByteArray> fields;
};
struct Plan {
    QByteArray page;
    QList<QByteArray> fields;   // outside containers and tables
    QList<Group> conts, tables;
    int32_t handle = -1;
};

constexpr int kMostEach = 6;
constexpr int kRows = 3;

void addName(QList<QByteArray>& list, const QString& name)
{
    if (list.size() < kMostEach && !name.trimmed().isEmpty())
        list.append(q7::toCp1250(name));
}

Plan planOf(const QByteArray& bytes)
{
    Plan plan;
    v5::TDoc doc;
    try {
        v5::TMemoryStream in(bytes);
        if (!doc.LoadFromStream(in) || !doc.GrManager().Root())
            return plan;
    } catch (...) {
        // The entry loaded these bytes: a second load that fails is a finding of its own.
        Q7_FUZZ_CHECK(!"the bytes the entry loaded do not load again");
    }
    v5::TGrNode* root = doc.GrManager().Root();
    for (v5::TGrNode* n = root->FirstChild(); n; n = n->NextNodeWithin(root)) {
        switch (n->ObjectType()) {
        case v5::otPage:
            if (plan.page.isEmpty())
                plan.page = q7::toCp1250(n->Name);
            break;
        case v5::otCont:
        case v5::otTable: {
            if (n->FindAncestor(v5::otTable))
                break;
            QList<Group>& list = n->ObjectType() == v5::otTable ? plan.tables : plan.conts;
            if (list.size() >= kMostEach || n->Name.trimmed().isEmpty())
                break;
            Group g{q7::toCp1250(n->Name), {}};
            for (v5::TGrNode* f = n->FirstChild(); f; f = f->NextNodeWithin(n))
                if (f->ObjectType() == v5::otField)
                    addName(g.fields, f->Name);
            list.append(g);
            break;
        }
        case v5::otField:
            if (!n->FindAncestor(v5::otTable) && !n->FindAncestor(v5::otCont))
                addName(plan.fields, n->Name);
            break;
        default:
            break;
        }
    }
    return plan;
}

// A value of each kind the entries take, by the field's place.
TV5Value valueOf(int i, const QByteArray& text)
{
    TV5Value v{};
    switch (i % 4) {
    case 0: v.Type = 256; v.Text = text.constData(); break;
    case 1: v.Type = 3; v.Int64 = i * 1234567 - 99; break;
    case 2: v.Type = 5; v.Double = i * 3.25e3 - 0.5; break;
    default: v.Type = 6; v.Int64 = int64_t(i) * 987654321; break;
    }
    return v;
}

void setFields(int32_t h, const QList<QByteArray>& fields, int row)
{
    const QByteArray text = q7::toCp1250(QStringLiteral("Wartość %1").arg(row));
    for (int i = 0; i < fields.size(); ++i) {
        const TV5Value v = valueOf(i + row, text);
        V5SetValue(h, fields[i].constData(), &v);
    }
}

void makeReport(void* user)
{
    auto* plan = static_cast<Plan*>(user);
    const int32_t h = plan->handle;
    V5BeginPage(h);
    setFields(h, plan->fields, 0);
    for (const Group& c : plan->conts) {
        V5OpenCont(h, c.name.constData());
        setFields(h, c.fields, 0);
        V5CloseContEx(h);
    }
    for (const Group& t : plan->tables) {
        V5OpenTable(h, t.name.constData());
        for (int r = 1; r <= kRows; ++r) {
            V5OpenRow(h, r);
            setFields(h, t.fields, r);
            V5CloseRowEx(h);
        }
        V5CloseTableEx(h);
    }
    V5EndPage(h);
}

// The document the entry answered exists, and a refused template leaves none.
void checkLoaded(uint8_t ok, int32_t handle)
{
    if (ok) {
        Q7_FUZZ_CHECK(handle >= 0);
        char* error = V5GetLastError();
        Q7_FUZZ_CHECK(error && !*error);
        V5FreeText(error);
        Q7_FUZZ_CHECK(V5GetPageCount(handle) == 0);
    } else {
        Q7_FUZZ_CHECK(handle == -1);
    }
}

}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    q7fuzz::init(argc, argv, true);
    if (!V5LibraryStart())
        abort();
    // The run ends without the static destructors: the application object of the harnesses is
    // a static, and once the engine's fonts are in use Qt's font caches are gone before it at
    // exit. libFuzzer reports its findings through _Exit, never through exit.
    atexit([] {
        fflush(stdout);
        fflush(stderr);
        _exit(0);
    });
    V5SetExceptionsActive(1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t road = data[0];
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    int32_t handle = -1;
    uint8_t ok = 0;
    if (road & 1) {
        const QString file = q7fuzz::path(QStringLiteral("zasob.v5t"));
        q7fuzz::writeFile(file, data + 1, size - 1);
        ok = V5LoadFromRes(nullptr, QFile::encodeName(file).constData(), &handle);
    } else {
        Stream s{data + 1, int64_t(size - 1), 0, int64_t(road >> 1) * 97 + 1};
        const TV5Stream3 stream{&s, &streamRead, nullptr, &streamSeek};
        ok = V5LoadFromStream3(&stream, &handle);
        Q7_FUZZ_CHECK(!ok || s.pos == s.size);
    }
    checkLoaded(ok, handle);
    if (!ok)
        return 0;

    Plan plan = planOf(bytes);
    plan.handle = handle;
    V5SetObjectCallBack(handle, &plan);
    V5SetMakeReportCallBack(handle, &makeReport);
    if (!plan.page.isEmpty())
        V5SetPageTemplate(handle, plan.page.constData());
    V5OpenReport(handle);
    if (V5Execute(handle))
        V5CloseReport(handle);

    const int32_t pages = V5GetPageCount(handle);
    Q7_FUZZ_CHECK(pages >= 0);
    for (int32_t p = 1; p <= std::min(pages, 3); ++p) {
        int32_t width = -1, height = -1;
        V5PreparePage(handle, p, 50, &width, &height);
        // A damaged template may lay a page out at a negative size: the preview shows it empty.
        QImage image(std::clamp(width, 1, 600), std::clamp(height, 1, 800), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        TDrawParams d;
        std::memset(&d, 0, sizeof d);
        d.UnitSystem = 1;
        d.PageRect = TV5Rect{0, 0, image.width(), image.height()};
        d.Zoom = 50;
        d.XMul = 96;
        d.XDiv = 254;
        d.YMul = 96;
        d.YDiv = 254;
        d.FrameLevels = 5;
        d.PrintLines = d.PrintFills = d.PrintData = d.PrintLabels = d.PrintPictures = d.PrintCrossOut = 1;
        V5DrawPage(handle, &painter, p, &d);
    }

    // The filled working copy saves, and what it saves loads again.
    void* saved = nullptr;
    int64_t savedSize = 0;
    if (V5SaveToStream(handle, &saved, &savedSize)) {
        int32_t again = -1;
        Q7_FUZZ_CHECK(V5LoadFromStream(saved, savedSize, &again) == 1);
        Q7_FUZZ_CHECK(V5CloseDoc(again) == 1);
    }
    V5FreeData(saved);
    Q7_FUZZ_CHECK(V5CloseDoc(handle) == 1);
    return 0;
}
