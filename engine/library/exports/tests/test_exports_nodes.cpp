// The node entries of V5.so: a report page built from a template with known sizes, rings,
// colours, a hidden container and block flags, read back through the entries bound by name.
#include "v5lib.h"

#include "DataStruct.h"
#include "TemplateBuilder.h"
#include "V5Utils.h"
#include "testenv.h"

#include <cmath>
#include <tuple>
#include <vector>

namespace {

using namespace v5;

// The pointer from constData() lives only as long as the returned array, so a caller either uses
// it within the same expression or keeps the array in a variable.
QByteArray cp(const QString& s) { return q7::toCp1250(s); }

// The letter Ś and the en dash lie outside ASCII, but code page 1250 has both, so cp() converts
// the text without loss and the tests can compare it whole.
const QString opisText = QStringLiteral("Ściana – opis");

// Page "Strona" (children one below another):
//  "Ramka"   empty side-by-side block, client 1000 × 400, margins 10/20/30/40, outer lines 3,
//            client lines 1/2/1/2, client colour 0x00AA55;
//  "Blok"    block below each other with a centred label "Nagłówek" (Tahoma 11, italic), the
//            right-aligned field "Opis" (Verdana 9, bold), the field "Ilosc" and the nested
//            block "Wewn" holding the field "Wew";
//  "Ukryty"  hidden block holding the visible block "Wnetrze";
//  "tabela"  table whose row holds the owner-drawn container " rama ".
QString writeNodeTemplate(const QString& Folder)
{
    TTemplateBuilder b;
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Strona"));
    page.ContType = 1;

    // The argument after the name is the container type that V5GetContType later gives back: 0
    // here for side by side, 1 for "Blok".
    TGrCont& ramka = TTemplateBuilder::AddCont(page, QStringLiteral("Ramka"), 0, 1000, 400);
    ramka.Flags |= nfBlock;
    // The widths go left, top, right, bottom. All four differ, so an entry that swapped two sides
    // would fail the margin checks.
    TTemplateBuilder::SetRing(ramka, rgMargins, TWidths{10, 20, 30, 40});
    TTemplateBuilder::SetRing(ramka, rgOuterLines, TWidths{3, 3, 3, 3});
    // Horizontal and vertical lines differ on purpose: both sides together add 2 to the width and
    // 4 to the height.
    TTemplateBuilder::SetRing(ramka, rgClientLines, TWidths{1, 2, 1, 2});
    ramka.Pools().SetColor(0, 0x00AA55);

    TGrCont& blok = TTemplateBuilder::AddCont(page, QStringLiteral("Blok"), 1, 1500, 0);
    blok.Flags |= nfBlock;
    TPoolLabel& label = TTemplateBuilder::AddLabel(blok, QStringLiteral("Nagłówek"), 4);
    label.Font.Name = QStringLiteral("Tahoma");
    label.Font.Size = 11;
    label.Font.Style = 2;
    TGrField& opis = TTemplateBuilder::AddField(blok, QStringLiteral("Opis"), QStringLiteral("Opis"), 1500, 50);
    opis.Type.Font.Name = QStringLiteral("Verdana");
    opis.Type.Font.Size = 9;
    opis.Type.Font.Style = 1;
    opis.Type.Alignment = 1;
    // This field keeps its default font, which lets the data test show that the font comes from
    // the first field and not from the last one.
    TTemplateBuilder::AddField(blok, QStringLiteral("Ilosc"), QStringLiteral("Ilosc"), 300, 50);
    TGrCont& wewn = TTemplateBuilder::AddCont(blok, QStringLiteral("Wewn"), 0, 500, 50);
    wewn.Flags |= nfBlock;
    TTemplateBuilder::AddField(wewn, QStringLiteral("Wew"), QStringLiteral("Wew"), 500, 50);

    TGrCont& ukryty = TTemplateBuilder::AddCont(page, QStringLiteral("Ukryty"), 0, 500, 100);
    ukryty.Flags |= nfBlock;
    // Only the outer block is hidden. "Wnetrze" is never switched off itself, so when it is
    // reported as not visible, that comes from its parent.
    ukryty.SetVisible(false);
    TGrCont& wnetrze = TTemplateBuilder::AddCont(ukryty, QStringLiteral("Wnetrze"), 0, 200, 100);
    wnetrze.Flags |= nfBlock;

    TGrTable& table = TTemplateBuilder::AddTable(page, QStringLiteral("tabela"));
    // The spaces around the name matter: V5GetNodeName must keep them, while V5GetOwnerDraw must
    // drop them and change the name to capitals.
    TGrCont& rama = TTemplateBuilder::AddCont(*table.FirstRow(), QStringLiteral(" rama "), 0, 400, 60);
    rama.ContFlags |= cfOwnerDrawn;

    // The callback has to be set before SaveToFile, or the default data structure it writes could
    // not get into the file.
    b.ExtraSections = [](TIOBuffer& buf) { TDataStruct().SaveToBuf(buf); };
    const QString path = Folder + QStringLiteral("/wezly.v5t");
    b.SaveToFile(path);
    return path;
}

// A rounded multiply-divide of a logical width for a device of Dpi dots per inch.
int32_t scaled(int32_t v, int zoom, int dpi)
{
    // 254 logical units make an inch and zoom is a percentage. For example 1000 units at zoom 100
    // and 96 dpi give 1000 * 100 * 96 / 25400 = 377.95, so 378. The product is formed in double,
    // so large widths cannot overflow an integer on the way.
    return int32_t(std::lround(double(v) * zoom * dpi / (254.0 * 100)));
}
// Frame lines never vanish on a coarse device.
int32_t scaledLine(int32_t v, int zoom, int dpi)
{
    // At zoom 100 and 96 dpi a line of 1 gives 0.38, which rounds to 0 and is raised to 1. A width
    // of 0 stays 0, so a line that is not there does not appear.
    const int32_t s = scaled(v, zoom, dpi);
    return v > 0 && s == 0 ? 1 : s;
}

class ExportsNodes : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so no test calls
        // an entry of a library that did not load.
        ASSERT_TRUE(v5test::v5lib().isLoaded()) << v5test::v5lib().errorString().toStdString();
        path = writeNodeTemplate(q7test::freshDir(QStringLiteral("v5nodes")));
    }

    // Loads the template and builds one report page: the values set, "Ramka" opened and
    // closed (the page is laid out for division, in printer units) and one row of "tabela"
    // opened with row number 2.
    void buildPage()
    {
        V5_BIND_ENTRY(V5LoadFromFileInt);
        V5_BIND_ENTRY(V5SetPageTemplate);
        V5_BIND_ENTRY(V5BeginPage);
        V5_BIND_ENTRY(V5EndPage);
        V5_BIND_ENTRY(V5OpenCont);
        V5_BIND_ENTRY(V5CloseContEx);
        V5_BIND_ENTRY(V5OpenTable);
        V5_BIND_ENTRY(V5CloseTableEx);
        V5_BIND_ENTRY(V5OpenRow);
        V5_BIND_ENTRY(V5CloseRowEx);
        V5_BIND_ENTRY(V5SetValue);
        V5_BIND_ENTRY(V5GetPage);
        // A failed ASSERT leaves only this method, not the test that called it. The tests
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, otherwise they would go on with a
        // null page.
        ASSERT_EQ(V5LoadFromFileInt(cp(path).constData(), &handle), 0);
        V5SetPageTemplate(handle, "Strona");
        ASSERT_EQ(V5BeginPage(handle), 1);
        auto setText = [&](const char* name, const QString& value) {
            // The value struct holds a bare pointer into this array, so the array needs a name
            // that keeps it alive until V5SetValue returns.
            const QByteArray bytes = cp(value);
            // The empty braces zero every member, so those not set below hold no random data.
            TV5Value v{};
            v.Type = 256;
            v.Text = bytes.constData();
            V5SetValue(handle, name, &v);
        };
        setText("Opis", opisText);
        setText("Ilosc", QStringLiteral("12"));
        setText("Wew", QStringLiteral("wewnątrz"));
        ASSERT_EQ(V5OpenCont(handle, "Ramka"), 1);
        ASSERT_EQ(V5CloseContEx(handle), 1);
        ASSERT_EQ(V5OpenTable(handle, "tabela"), 1);
        // The row number given here comes back from V5GetOwnerDraw as 3, one higher.
        ASSERT_EQ(V5OpenRow(handle, 2), 1);
        ASSERT_EQ(V5CloseRowEx(handle), 1);
        V5CloseTableEx(handle);
        ASSERT_EQ(V5EndPage(handle), 1);
        // Pages are counted from 1. The node pointers found from here on are never freed by the
        // tests; TearDown only closes the document.
        page = V5GetPage(handle, 1);
        ASSERT_NE(page, nullptr);
    }

    void TearDown() override
    {
        // TearDown runs after a failed test or SetUp too. The starting value -1 means that no
        // document was loaded and there is nothing to close.
        if (handle >= 0)
            if (auto close = v5test::entry<decltype(&::V5CloseDoc)>("V5CloseDoc"))
                close(handle);
    }

    static QString nameOf(void* node)
    {
        char* name = nullptr;
        v5test::entry<decltype(&::V5GetNodeName)>("V5GetNodeName")(0, node, &name);
        return v5test::takeText(name);
    }

    // The descendant reached by names, one level each.
    static void* find(void* from, std::initializer_list<const char*> names)
    {
        const auto count = v5test::entry<decltype(&::V5GetNodeCount)>("V5GetNodeCount");
        const auto child = v5test::entry<decltype(&::V5GetNodeChild)>("V5GetNodeChild");
        // Each name moves the search one level down, and the first child with that name wins. A
        // name that is not found makes node null, the remaining names are then passed over, and
        // the result is null. An empty name finds a child without a name, such as a table row.
        void* node = from;
        for (const char* wanted : names) {
            void* next = nullptr;
            // V5GetNodeChild counts children from 1, so the loop includes the count itself.
            for (int i = 1; node && i <= count(0, node) && !next; ++i)
                if (nameOf(child(0, node, i)) == QString::fromUtf8(wanted))
                    next = child(0, node, i);
            node = next;
        }
        return node;
    }

    QString path;
    int32_t handle = -1;
    void* page = nullptr;
};

TEST_F(ExportsNodes, NullNodeGivesTheNeutralAnswers)
{
    V5_BIND_ENTRY(V5GetNodeCount);
    V5_BIND_ENTRY(V5GetVisibleNodeCount);
    V5_BIND_ENTRY(V5GetNodeChild);
    V5_BIND_ENTRY(V5GetNodeVisible);
    V5_BIND_ENTRY(V5NodeIsBlock);
    V5_BIND_ENTRY(V5GetBlocks);
    V5_BIND_ENTRY(V5AreBlocks);
    V5_BIND_ENTRY(V5GetContType);
    V5_BIND_ENTRY(V5GetNodeColor);
    V5_BIND_ENTRY(V5GetOwnerDraw);
    V5_BIND_ENTRY(V5GetNodeName);
    V5_BIND_ENTRY(V5GetNodeDim);
    V5_BIND_ENTRY(V5GetNodeDimLog);
    V5_BIND_ENTRY(V5GetNodeDimScr);
    V5_BIND_ENTRY(V5GetNodeDimPrn);
    V5_BIND_ENTRY(V5GetNodeLines);
    V5_BIND_ENTRY(V5GetNodeMargin);
    V5_BIND_ENTRY(V5SetNodeMargin);
    V5_BIND_ENTRY(V5GetNodeData);

    // The variable holds its own address, a value that is not null and easy to recognise, so any
    // write by V5GetBlocks would show.
    void* slot = &slot;
    char* ownerName = nullptr;
    char* ownerTable = nullptr;
    // The start value is neither 0 nor a likely answer, so a 0 afterwards proves that the entry
    // wrote it.
    int32_t rowNo = 77;
    // The order of the rows matters. Items in braces are evaluated from first to last, so slot and
    // rowNo are read only after the calls that could change them. This test loads no document, so
    // the answers for handle 5 must not depend on one.
    const std::vector<std::tuple<const char*, long long, long long>> answers = {
        {"V5GetNodeCount", V5GetNodeCount(5, nullptr), 0},
        {"V5GetVisibleNodeCount", V5GetVisibleNodeCount(5, nullptr), 0},
        {"V5GetNodeChild", V5GetNodeChild(5, nullptr, 1) != nullptr, 0},
        {"V5GetNodeVisible", V5GetNodeVisible(5, nullptr), 1},
        {"V5NodeIsBlock", V5NodeIsBlock(5, nullptr), 0},
        {"V5GetBlocks", V5GetBlocks(5, nullptr, &slot, 1), 0},
        {"V5GetBlocks leaves the list", slot == &slot, 1},
        {"V5AreBlocks", V5AreBlocks(5, nullptr), 0},
        {"V5GetContType", V5GetContType(5, nullptr), 1},
        {"V5GetNodeColor", V5GetNodeColor(5, nullptr), 0xFFFFFF},
        {"V5GetOwnerDraw", V5GetOwnerDraw(5, nullptr, &ownerName, &ownerTable, &rowNo), 0},
        {"V5GetOwnerDraw row", rowNo, 0},
    };
    for (const auto& [entry, actual, expected] : answers)
        EXPECT_EQ(actual, expected) << entry;
    EXPECT_EQ(v5test::takeText(ownerName), QString());
    EXPECT_EQ(v5test::takeText(ownerTable), QString());

    char* name = nullptr;
    V5GetNodeName(5, nullptr, &name);
    // A node without a name must give an empty string, not a null pointer, so the pointer is
    // checked before its text is taken.
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(v5test::takeText(name), QString());

    for (auto dim : {V5GetNodeDim, V5GetNodeDimLog, V5GetNodeDimScr, V5GetNodeDimPrn}) {
        // Outputs start at 9 here and below, so an entry that returned without writing them would
        // fail.
        TV5Point size{9, 9};
        dim(5, nullptr, &size);
        EXPECT_EQ(size.X, 0);
        EXPECT_EQ(size.Y, 0);
    }
    int32_t lines[4] = {9, 9, 9, 9};
    V5GetNodeLines(5, nullptr, lines);
    EXPECT_EQ(std::vector<int32_t>(lines, lines + 4), std::vector<int32_t>(4, 0));
    TV5Rect margins{9, 9, 9, 9};
    V5GetNodeMargin(5, nullptr, &margins);
    EXPECT_EQ(std::vector<int32_t>({margins.Left, margins.Top, margins.Right, margins.Bottom}),
              std::vector<int32_t>(4, 0));
    // There is nothing to compare after this call; it only has to return without touching a node.
    V5SetNodeMargin(5, nullptr, &margins);

    char* fontName = nullptr;
    char* text = nullptr;
    int32_t fontSize = 9, format = 9;
    uint8_t fontStyle = 9;
    V5GetNodeData(5, nullptr, 1, &fontName, &fontSize, &fontStyle, &format, &text);
    EXPECT_EQ(v5test::takeText(fontName), QString());
    EXPECT_EQ(v5test::takeText(text), QString());
    EXPECT_EQ(fontSize, 0);
    EXPECT_EQ(fontStyle, 0);
    // The neutral format is not zero. The right-aligned field in the data test gives 10514, which
    // is 2 more.
    EXPECT_EQ(format, 10512);
    // Outputs the caller does not want may be null.
    V5GetNodeData(5, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr);
    V5GetNodeDim(5, nullptr, nullptr);
}

TEST_F(ExportsNodes, CountsVisibilityAndBlocksOfABuiltPage)
{
    ASSERT_NO_FATAL_FAILURE(buildPage());
    V5_BIND_ENTRY(V5GetNodeCount);
    V5_BIND_ENTRY(V5GetVisibleNodeCount);
    V5_BIND_ENTRY(V5GetNodeVisible);
    V5_BIND_ENTRY(V5NodeIsBlock);
    V5_BIND_ENTRY(V5GetBlocks);
    V5_BIND_ENTRY(V5AreBlocks);
    V5_BIND_ENTRY(V5GetContType);
    V5_BIND_ENTRY(V5GetNodeColor);
    void* ramka = find(page, {"Ramka"});
    void* blok = find(page, {"Blok"});
    void* ukryty = find(page, {"Ukryty"});
    // Hidden containers can still be reached through V5GetNodeChild, so the search passes through
    // "Ukryty" as through any other node.
    void* wnetrze = find(ukryty, {"Wnetrze"});
    void* tabela = find(page, {"tabela"});
    ASSERT_TRUE(ramka && blok && ukryty && wnetrze && tabela);

    // The four are "Ramka", "Blok", "Ukryty" and "tabela". Nested nodes are not counted, and the
    // visible count drops "Ukryty".
    EXPECT_EQ(V5GetNodeCount(0, page), 4);
    EXPECT_EQ(V5GetVisibleNodeCount(0, page), 3);
    EXPECT_EQ(V5GetVisibleNodeCount(0, ukryty), 0) << "a visible child of a hidden container is not seen";
    EXPECT_EQ(V5GetNodeVisible(0, ramka), 1);
    EXPECT_EQ(V5GetNodeVisible(0, ukryty), 0);
    EXPECT_EQ(V5GetNodeVisible(0, wnetrze), 0);
    EXPECT_EQ(V5NodeIsBlock(0, blok), 1);
    EXPECT_EQ(V5NodeIsBlock(0, tabela), 0);

    // The hidden block is skipped but the visible block inside it counts; the block nested
    // in "Blok" is part of "Blok".
    std::vector<void*> blocks(5, nullptr);
    ASSERT_EQ(V5GetBlocks(0, page, blocks.data(), 5), 3);
    EXPECT_EQ(blocks[0], ramka);
    EXPECT_EQ(blocks[1], blok);
    EXPECT_EQ(blocks[2], wnetrze);
    EXPECT_EQ(blocks[3], nullptr);
    // A short list gets what fits; the count says how many there are.
    void* two[2] = {nullptr, &two};
    EXPECT_EQ(V5GetBlocks(0, page, two, 1), 3);
    EXPECT_EQ(two[0], ramka);
    EXPECT_EQ(two[1], &two);
    // With no list and no room the entry only counts, so a caller can ask for the size first.
    EXPECT_EQ(V5GetBlocks(0, page, nullptr, 0), 3);
    EXPECT_EQ(V5GetBlocks(0, tabela, blocks.data(), 5), 0);

    EXPECT_EQ(V5AreBlocks(0, page), 1);
    EXPECT_EQ(V5AreBlocks(0, ukryty), 1);
    EXPECT_EQ(V5AreBlocks(0, tabela), 0);

    EXPECT_EQ(V5GetContType(0, ramka), 0);
    EXPECT_EQ(V5GetContType(0, blok), 1);
    EXPECT_EQ(V5GetContType(0, find(blok, {"Opis"})), 1) << "a field is no container";
    EXPECT_EQ(V5GetNodeColor(0, ramka), 0x00AA55);
    // "Blok" was given no colour and answers white, the same as a null node.
    EXPECT_EQ(V5GetNodeColor(0, blok), 0xFFFFFF);
}

TEST_F(ExportsNodes, OwnerDrawNamesTheContainerItsTableAndRow)
{
    ASSERT_NO_FATAL_FAILURE(buildPage());
    V5_BIND_ENTRY(V5GetOwnerDraw);
    // The empty name in the middle stands for the row between the table and its container.
    void* rama = find(page, {"tabela", "", " rama "});
    ASSERT_NE(rama, nullptr);
    EXPECT_EQ(nameOf(rama), QString(" rama ")) << "names are handed out untrimmed";

    char* name = nullptr;
    char* table = nullptr;
    int32_t rowNo = -1;
    EXPECT_EQ(V5GetOwnerDraw(0, rama, &name, &table, &rowNo), 1);
    EXPECT_EQ(v5test::takeText(name), QString("RAMA"));
    EXPECT_EQ(v5test::takeText(table), QString("TABELA"));
    EXPECT_EQ(rowNo, 3);

    // A container that does not draw itself through the caller answers nothing.
    name = table = nullptr;
    rowNo = 99;
    EXPECT_EQ(V5GetOwnerDraw(0, find(page, {"Ramka"}), &name, &table, &rowNo), 0);
    EXPECT_EQ(v5test::takeText(name), QString());
    EXPECT_EQ(v5test::takeText(table), QString());
    EXPECT_EQ(rowNo, 0);
    EXPECT_EQ(V5GetOwnerDraw(0, find(page, {"Blok", "Opis"}), nullptr, nullptr, nullptr), 0);
}

TEST_F(ExportsNodes, DimensionsLinesAndMarginsInTheThreeUnitSystems)
{
    ASSERT_NO_FATAL_FAILURE(buildPage());
    V5_BIND_ENTRY(V5PreparePage);
    V5_BIND_ENTRY(V5GetNodeDim);
    V5_BIND_ENTRY(V5GetNodeDimLog);
    V5_BIND_ENTRY(V5GetNodeDimScr);
    V5_BIND_ENTRY(V5GetNodeDimPrn);
    V5_BIND_ENTRY(V5GetNodeLines);
    V5_BIND_ENTRY(V5GetNodeMargin);
    V5_BIND_ENTRY(V5SetNodeMargin);
    void* ramka = find(page, {"Ramka"});
    ASSERT_NE(ramka, nullptr);

    auto dim = [&](decltype(&::V5GetNodeDim) entry) {
        // The start value -1 cannot be a real size, so the (0, 0) expected before the screen
        // layout must have been written by the entry.
        TV5Point p{-1, -1};
        entry(0, ramka, &p);
        return std::pair(p.X, p.Y);
    };
    // Client, margins, outer lines and client lines, each side.
    EXPECT_EQ(dim(V5GetNodeDimLog), std::pair(1000 + 10 + 30 + 6 + 2, 400 + 20 + 40 + 6 + 4));

    // Division laid the page out in printer units at zoom 100 with the screen's resolution.
    const int dpiX = ScreenPixelsPerInchX(), dpiY = ScreenPixelsPerInchY();
    // Each part is rounded before adding, because rounding the sum gives another result. At zoom
    // 100 and 96 dpi the width is 378 + 4 + 11 + 2 + 2 = 397, while 1048 scaled at once gives 396.
    auto outer = [&](int zoom) {
        return std::pair(scaled(1000, zoom, dpiX) + scaled(10, zoom, dpiX) + scaled(30, zoom, dpiX) +
                             2 * scaledLine(3, zoom, dpiX) + 2 * scaledLine(1, zoom, dpiX),
                         scaled(400, zoom, dpiY) + scaled(20, zoom, dpiY) + scaled(40, zoom, dpiY) +
                             2 * scaledLine(3, zoom, dpiY) + 2 * scaledLine(2, zoom, dpiY));
    };
    EXPECT_EQ(dim(V5GetNodeDimPrn), outer(100));
    EXPECT_EQ(dim(V5GetNodeDim), outer(100));
    EXPECT_EQ(dim(V5GetNodeDimScr), std::pair(0, 0)) << "not laid out for the screen yet";

    int32_t w = 0, h = 0;
    // This lays page 1 out for the screen at zoom 250. Until then V5GetNodeDimScr has nothing to
    // report, so the checks before and after depend on this place in the order.
    V5PreparePage(handle, 1, 250, &w, &h);
    ASSERT_GT(w, 0);
    EXPECT_EQ(dim(V5GetNodeDimScr), outer(250));
    EXPECT_EQ(dim(V5GetNodeDimPrn), outer(100)) << "the screen layout leaves the printer pool";

    int32_t lines[4] = {};
    // Each side is its outer line plus its client line, now at the screen zoom. At 96 dpi the left
    // side is 3 + 1 = 4 and the top 3 + 2 = 5.
    V5GetNodeLines(0, ramka, lines);
    EXPECT_EQ(std::vector<int32_t>(lines, lines + 4),
              std::vector<int32_t>({scaledLine(3, 250, dpiX) + scaledLine(1, 250, dpiX),
                                    scaledLine(3, 250, dpiY) + scaledLine(2, 250, dpiY),
                                    scaledLine(3, 250, dpiX) + scaledLine(1, 250, dpiX),
                                    scaledLine(3, 250, dpiY) + scaledLine(2, 250, dpiY)}));

    // Margins are read and set in logical units, so the template's 10, 20, 30 and 40 come back
    // unchanged although the page is laid out at zoom 250.
    auto margins = [&] {
        TV5Rect m{-1, -1, -1, -1};
        V5GetNodeMargin(0, ramka, &m);
        return std::vector<int32_t>({m.Left, m.Top, m.Right, m.Bottom});
    };
    EXPECT_EQ(margins(), std::vector<int32_t>({10, 20, 30, 40}));
    const TV5Rect changed{5, 6, 7, 8};
    V5SetNodeMargin(0, ramka, &changed);
    EXPECT_EQ(margins(), std::vector<int32_t>({5, 6, 7, 8}));
    EXPECT_EQ(dim(V5GetNodeDimLog), std::pair(1000 + 5 + 7 + 6 + 2, 400 + 6 + 8 + 6 + 4))
        << "the client keeps its size, the node grows or shrinks around it";
    // A negative width would turn the node inside out: refused, nothing changes.
    const TV5Rect negative{5, -6, 7, 8};
    V5SetNodeMargin(0, ramka, &negative);
    EXPECT_EQ(margins(), std::vector<int32_t>({5, 6, 7, 8}));
    V5SetNodeMargin(0, ramka, nullptr);
    EXPECT_EQ(margins(), std::vector<int32_t>({5, 6, 7, 8}));
    // Widths whose sum leaves the 32-bit range are refused as a whole.
    const TV5Rect huge{INT32_MAX, 6, INT32_MAX, 8};
    V5SetNodeMargin(0, ramka, &huge);
    EXPECT_EQ(margins(), std::vector<int32_t>({5, 6, 7, 8}));
    EXPECT_EQ(dim(V5GetNodeDimLog), std::pair(1000 + 5 + 7 + 6 + 2, 400 + 6 + 8 + 6 + 4));
}

TEST_F(ExportsNodes, NodeDataWithAndWithoutLabelsAndItsFont)
{
    ASSERT_NO_FATAL_FAILURE(buildPage());
    V5_BIND_ENTRY(V5GetNodeData);
    void* blok = find(page, {"Blok"});
    ASSERT_NE(blok, nullptr);

    // The start values differ from every answer expected below, so an output left unwritten cannot
    // pass for a right one.
    struct Data {
        QString font;
        int32_t size = -1;
        uint8_t style = 99;
        int32_t format = -1;
        QString text;
    };
    auto data = [&](void* node, bool labels) {
        Data d;
        char* font = nullptr;
        char* text = nullptr;
        V5GetNodeData(0, node, labels ? 1 : 0, &font, &d.size, &d.style, &d.format, &text);
        d.font = v5test::takeText(font);
        d.text = v5test::takeText(text);
        return d;
    };

    // Without labels: the field values one below another, the nested block left out, and
    // the first field's font with its right-aligned drawing format.
    const Data plain = data(blok, false);
    // "wewnątrz" is missing although "Wewn" lies inside "Blok", because a nested block keeps its
    // text to itself.
    EXPECT_EQ(plain.text, opisText + QStringLiteral("\r\n12"));
    EXPECT_EQ(plain.font, QString("Verdana"));
    EXPECT_EQ(plain.size, 9);
    EXPECT_EQ(plain.style, 1);
    EXPECT_EQ(plain.format, 10514);

    // With labels: the label first; its font wins, and its centring gives format 1.
    const Data labelled = data(blok, true);
    EXPECT_EQ(labelled.text, QStringLiteral("Nagłówek\r\n") + opisText + QStringLiteral("\r\n12"));
    EXPECT_EQ(labelled.font, QString("Tahoma"));
    EXPECT_EQ(labelled.size, 11);
    EXPECT_EQ(labelled.style, 2);
    EXPECT_EQ(labelled.format, 1);

    // A block asked for itself gives its own text; a node above it never looks inside it.
    EXPECT_EQ(data(find(blok, {"Wewn"}), false).text, QString("wewnątrz"));
    // The page is asked with labels, yet the texts of "Opis" and "Wew" must be missing, since both
    // fields lie inside blocks.
    const Data whole = data(page, true);
    EXPECT_FALSE(whole.text.contains(opisText)) << whole.text.toStdString();
    EXPECT_FALSE(whole.text.contains(QStringLiteral("wewnątrz")));
}

}
