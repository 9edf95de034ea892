// Whole templates: every record written, read and written again to the same bytes; the
// record layout of a node pinned byte by byte; files of every older format version; and a
// sweep of truncated and damaged files that must fail cleanly.
#include "GrNodes.h"
#include "IOBinBuf.h"
#include "TemplateBuilder.h"
#include "V5Errors.h"
#include "oldformat.h"
#include "testenv.h"
#include "v5test.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace v5;
using B = v5::TTemplateBuilder;
using v5test::errorOf;
using v5test::hex;

namespace {

// A template with every kind of record: pages, containers, a table, fields of several kinds,
// labels, a bitmap, an icon and a metafile, flags and hidden nodes.
void buildRich(TTemplateBuilder& b)
{
    // The values differ from one another and several hold Polish letters, so a header text that
    // was swapped or stored in the wrong encoding would be noticed.
    b.Header.FormSymbol = QStringLiteral("KOSZTORYS");
    b.Header.FormVersion = QStringLiteral("7.0");
    b.Header.FormCompany = QStringLiteral("Tarvio");
    b.Header.FormCreateDate = 45000.5;
    // This key codes the GRAPHICS section; the test of the coding repeats the same text, so the
    // two must change together.
    b.Header.LockKey0 = QStringLiteral("Zamek-żółty");
    b.Header.Description = QStringLiteral("Szablon próbny");
    b.Config.SetLastScale(125);

    TGrForm& form = b.Form();
    form.Name = QStringLiteral("FORMULARZ");
    // Lengths are in tenths of a millimetre, 254 to the inch: 2100 by 2970 is an upright A4 sheet.
    B::SetClientSize(form, 2100, 2970);
    TGrPage& page = B::AddPage(form, QStringLiteral("STRONA-1"));
    page.PaperSize = 8;
    page.HorzOffset = 15;
    // A negative offset checks that the sign survives storing.
    page.VertOffset = -15;
    B::SetRing(page, rgMargins, TWidths{100, 120, 100, 120});
    // The flags 0x02050426 decode to vertical alignment 2, horizontal alignment 1, anchor level 0,
    // placement 2, character spacing 5 and line spacing 2.
    B::AddLabel(page, QStringLiteral("Nagłówek\r\nstrony"), 0x02050426).BgColor = 0x00FFFF;
    page.Pools().Labels.Items(0).Angle = 900;
    page.Pools().Labels.Items(0).Font = TFontSpec{QStringLiteral("Times New Roman"), 14, 0x0000FF, fsBold, 238};

    TGrCont& head = B::AddCont(page, QStringLiteral("NAGLOWEK"), 0, 1800, 100);
    head.ContFlags = cfFirstPage | cfDividesPages | cfOwnerDrawn;
    head.Flags = nfBlock | 0x20;
    head.Hint = QStringLiteral("blok <nagłówka>");
    head.Pools().HorzAlign = 2;
    head.Pools().VertAlign = 3;
    head.Pools().SetColor(0, 0x00E0E0);
    B::SetRing(head, rgOuterLines, TWidths{3, 3, 3, 3});
    B::SetRing(head, rgOffsets, TWidths{1, 2, 3, 4});
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(qRgb(1, 2, 3));
    TPoolPicture& logo = B::AddPicture(head, image, pkBitmap);
    logo.Stretch = false;
    logo.Rect = TRect{10, 10, 50, 40};
    logo.Align = 1;
    B::AddPicture(head, image, pkIcon).Transparent = true;
    // The metafile is added by hand as raw bytes instead of a QImage, so its kind has to be set on
    // the picture record as well as on the data.
    TPoolPicture& wmf = head.Pools().Pictures.Add();
    wmf.Type = pkMetafile;
    wmf.Picture.SetData(pkMetafile, hex("D7CDC69A 0000 0000 0000 6400 6400 6009 0000 0000 5A5A"));
    wmf.Reserved1 = 77;

    TGrField& title = B::AddField(head, QStringLiteral("TYTUL"), QStringLiteral("NAZWA"), 1200, 60, tkText);
    title.Type.Font = TFontSpec{QStringLiteral("Arial"), 12, 0, fsBold | fsUnderline, 238};
    title.Type.Alignment = 2;
    title.Type.AutoHeight = true;
    TGrField& sum = B::AddField(head, QStringLiteral("SUMA"), QStringLiteral("WARTOSC"), 300, 60, tkCurrency);
    sum.Type.TextFormat = QStringLiteral("#,##0.00 zł");
    sum.FieldFlags = ffReadOnly | ffStrikeRising;
    sum.Type.StrikeOutLevel = 4;
    // A hidden field with its own format, flags and strike level: being hidden must not keep a
    // node or its settings out of the file.
    sum.SetVisible(false);

    TGrTable& table = B::AddTable(page, QStringLiteral("POZYCJE"));
    // A new table already has its first row, so the fields are added to that row and no row is
    // inserted.
    TGrTableRow& row = *table.FirstRow();
    row.Name = QStringLiteral("WIERSZ");
    TGrField& lp = B::AddField(row, QStringLiteral("LP"), QStringLiteral("LP"), 100, 40, tkInteger);
    lp.Type.TextFormat = QStringLiteral("0.");
    TGrField& done = B::AddField(row, QStringLiteral("OK"), QStringLiteral("ZROBIONE"), 40, 40, tkBoolean);
    done.Type.BoolNegated = true;
    done.Type.BoolStyleY = fsBold;
    done.Type.BoolLabelN = QStringLiteral("—");
    TGrField& bit = B::AddField(row, QStringLiteral("BIT"), QStringLiteral("FLAGI"), 40, 40, tkBit);
    // The type settings below are given values other than those a new field has, for example a
    // point and a comma where the defaults are a comma and a space. A setting lost in storing
    // would come back as its default and be seen.
    bit.Type.ValueIndex = 3;
    bit.Type.CharsSeparator = 1;
    bit.Type.FixedLineCount = 2;
    bit.Type.DecimalSep = u'.';
    bit.Type.ThousandSep = u',';
    bit.Type.CurrDecimals = 4;
    bit.Type.SelectText = false;

    // The second page is turned: width and height are exchanged and the orientation is 1.
    TGrPage& page2 = B::AddPage(form, QStringLiteral("STRONA-2"), 2970, 2100, 1);
    // A container without children checks that an empty child list is stored and read.
    TGrCont& empty = B::AddCont(page2, QStringLiteral("PUSTY"), 5);
    empty.ContFlags = 0;
    B::AddField(page2, QStringLiteral("DATA"), QStringLiteral("DZIS"), 300, 40, tkDateTime).Type.TextFormat =
        QStringLiteral("dd.mm.yyyy");
}

TEST(V5RoundTrip, EveryRecordComesBackAndWritesTheSameBytes)
{
    TTemplateBuilder b;
    buildRich(b);
    const QByteArray first = b.Build();

    TTemplateParts parts = ReadTemplateParts(first);
    // The builder writes version 1.13.
    EXPECT_EQ(parts.VerMinor, 13);
    EXPECT_EQ(parts.Header.FormSymbol, QStringLiteral("KOSZTORYS"));
    EXPECT_EQ(parts.Header.LockKey0, QStringLiteral("Zamek-żółty"));
    EXPECT_EQ(parts.Header.Description, QStringLiteral("Szablon próbny"));
    EXPECT_EQ(parts.Config.LastScale(), 125);
    // The trees must be compared here, because moving the root into the second builder below
    // leaves parts without one.
    v5test::expectSameTree(b.Form(), *parts.Root);

    TTemplateBuilder again;
    again.Header = parts.Header;
    again.Config = parts.Config;
    again.SetForm(std::move(parts.Root));
    // Equal bytes say more than equal trees: they also cover the header, the configuration and the
    // coded section, which depends on the key taken over with the header.
    EXPECT_EQ(again.Build(), first);
}

// The section is looked at three times: as stored, after decoding with a wrong key, and after
// decoding with the right one. Only the last may show the plain beginning of the payload.
TEST(V5RoundTrip, GraphicsIsCodedWithTheFirstLockKey)
{
    TTemplateBuilder b;
    buildRich(b);
    const QByteArray bytes = b.Build();
    TIOBinBuf buf;
    buf.SetBytes(bytes);
    TDocHeader h;
    h.LoadFromBuf(buf);
    buf.FindSection(QStringLiteral("GRAPHICS"));
    // The payload starts 20 bytes after the position FindSection leaves. The last check below
    // depends on this offset, since the decoded 64 is found exactly there.
    const qsizetype start = buf.Position() + 20;
    // Plain, the payload starts with the reserved block: 64 and 64 zeros.
    EXPECT_NE(bytes.mid(start, 4), hex("40000000"));
    buf.KeyText = QStringLiteral("inny klucz");
    // A wrong key raises no error; it just yields other bytes, so the text of the key is all that
    // decides whether the section can be read.
    buf.DecodeSection(QStringLiteral("GRAPHICS"));
    EXPECT_NE(buf.Bytes().mid(start, 4), hex("40000000"));
    // Decoding changes the buffer in place, so the right key needs a buffer filled afresh from the
    // untouched file.
    TIOBinBuf right;
    right.SetBytes(bytes);
    right.KeyText = QStringLiteral("Zamek-żółty");
    right.DecodeSection(QStringLiteral("GRAPHICS"));
    EXPECT_EQ(right.Bytes().mid(start, 4), hex("40000000"));
}

TEST(V5RoundTrip, SavedFileReadsBack)
{
    const QString dir = q7test::freshDir(QStringLiteral("builder"));
    TTemplateBuilder b;
    buildRich(b);
    b.SaveToFile(dir + QStringLiteral("/wzór.v5t"));
    TIOBinBuf buf;
    buf.LoadFromFile(dir + QStringLiteral("/wzór.v5t"));
    // The file is compared with a second Build of the same builder, so building must give the same
    // bytes each time.
    EXPECT_EQ(buf.Bytes(), b.Build());
}

// A field record worked out by hand, byte by byte.
TEST(V5NodeRecord, FieldHasItsHandComputedBytes)
{
    TGrField f;
    f.Name = QStringLiteral("F");
    // A node has three pools, but the record holds just this one: position, size and rings appear
    // once in the expected bytes.
    TPool& p = f.Pools().GetPool(0);
    p.SetPos(5, 6);
    p.SetLevelWidth(0, 100);
    p.SetLevelHeight(0, 40);
    // Four different widths fix the stored order of the sides as left, top, right, bottom.
    p.SetRingWidths(rgMargins, TWidths{1, 2, 3, 4});
    p.SetRingWidths(rgClientLines, TWidths{1, 1, 1, 1});
    f.DataFieldId = QStringLiteral("X");
    f.Type.Kind = tkFloat;
    f.Type.TextFormat = QStringLiteral("0.00");
    f.Type.Alignment = 1;
    TIOBinBuf b;
    // The version is set before saving, because the layout of the record depends on it.
    b.VerMajor = 1;
    b.VerMinor = 13;
    f.SaveToBuf(b);
    // Numbers are stored with the lowest byte first, so 100 is 64000000. A text is its length in 4
    // bytes and then its characters: "0.00" is 04000000 followed by 302E3030. The position, size,
    // rings and visibility flag are the same 97 bytes that the pool tests measure.
    const char* expected =
        "04"                                             // object type: field
        "01000000 46 | 00000000 | 00"                    // name "F", hint "", flags
        "01 01"                                          // alignment
        "05000000 06000000 64000000 28000000"            // left, top, client 100 x 40
        "00000000 00000000 00000000 00000000"            // offsets
        "01000000 02000000 03000000 04000000"            // margins
        "00000000 00000000 00000000 00000000"            // outer lines
        "00000000 00000000 00000000 00000000"            // inner lines
        "01000000 01000000 01000000 01000000"            // client lines
        "01"                                             // visible
        "FFFFFF00 00000000 FFFFFF00 00000000 FFFFFF00 00000000"  // colours
        "00000000 00000000"                              // no labels, no pictures
        "01000000 58 | 02"                               // data field "X", field flags: tab stop
        "01 | 05000000 417269616C 0800 00000000 00 EE"   // kind 1; Arial 8, black, no style, 238
        "04000000 302E3030"                              // format "0.00"
        "2C 20 2E 3A 02 | 00000000 | 00 | 00"            // separators, decimals, index, chars, negated
        "01000000 FD | 01000000 A8 | 00 00"              // Boolean labels and styles
        "01 00 01 00 00";                                // alignment, auto height, select, lines, level
    // Both sides are turned into spaced hex, so a failure prints readable bytes that can be
    // matched with the table above.
    EXPECT_EQ(b.Bytes().toHex(' '), hex(expected).toHex(' '));
}

// The tree is made of plain structures with the numeric node types of the file: 1 form, 2 page, 3
// container, 4 field, 5 table, 6 row. It is the same for every version; what a version cannot
// store shows up as a default after reading. Nodes are copied by value, so each child must be
// complete before it is put into a parent.
v5test::OldNode oldTree()
{
    using v5test::OldNode;
    OldNode field;
    field.type = 4;
    field.name = QStringLiteral("POLE");
    field.dataFieldId = QStringLiteral("CENA");
    field.readOnly = true;
    field.fieldFlags = 1 | 4 | 16;   // read-only, keep height (cleared on reading), rising strike
    field.flags = 1 | 4;             // destroying mark (cleared on reading) and block

    OldNode row;
    row.type = 6;
    row.name = QStringLiteral("WIERSZ");
    row.contType = 0;
    row.children = {field};
    OldNode table;
    table.type = 5;
    table.name = QStringLiteral("TABELA");
    // Two equal rows go into the file, and reading keeps only the first.
    table.children = {row, row};

    OldNode cont;
    cont.type = 3;
    cont.name = QStringLiteral("BLOK");
    // 0x17 is 7 plus 0x10. Before version 1.13 only the 7 comes back, so this value tells the
    // versions apart.
    cont.contFlags = 0x17;
    cont.visible = false;
    cont.labels = {v5test::OldLabel{QStringLiteral("Razem"), 0x06, 255}};
    cont.children = {field};

    OldNode page;
    page.type = 2;
    page.name = QStringLiteral("STRONA");
    page.margin = 30;
    page.offset = 50;
    page.orientation = 1;
    page.children = {cont, table};

    OldNode form;
    form.type = 1;
    form.name = QStringLiteral("FORM");
    form.children = {page};
    return form;
}

TEST(V5OldVersions, EveryKnownVersionReads)
{
    // The list has versions on both sides of each change in the format: 1.1, 1.12 and 1.13.
    // Version 1.14 is read as 1.13 is.
    for (int minor : {0, 1, 11, 12, 13, 14}) {
        SCOPED_TRACE(minor);
        v5test::OldWriter writer(1, minor);
        const QByteArray bytes = writer.file(ProgramName, QStringLiteral("Klucz-ąę"), oldTree(), 250);
        TTemplateParts parts;
        ASSERT_EQ(errorOf([&] { parts = ReadTemplateParts(bytes); }), QString());
        const bool v12 = minor >= 12, v13 = minor >= 13;
        EXPECT_EQ(parts.Header.Description, v12 ? QStringLiteral("Opis") : QString());
        EXPECT_EQ(parts.Header.HelpIndex, v12 ? 12 : 0);
        // The scale of 250 is in the file from 1.12 on; older files get the default of 100.
        EXPECT_EQ(parts.Config.LastScale(), v12 ? 250 : 100);

        TGrForm& form = *parts.Root;
        ASSERT_EQ(form.ChildCount(), 1);
        auto* page = static_cast<TGrPage*>(form.Child(0));
        EXPECT_EQ(page->Name, QStringLiteral("STRONA"));
        EXPECT_EQ(page->Hint, QStringLiteral("hint STRONA"));
        EXPECT_EQ(page->Orientation, 1);
        EXPECT_EQ(page->HorzOffset, 5);
        EXPECT_EQ(page->Pools().GetPool(0).GetRingWidths(rgOffsets), (TWidths{10, 10, 10, 10}));
        EXPECT_EQ(page->Pools().GetPool(0).GetRingWidths(rgMargins), (TWidths{30, 30, 30, 30}));

        auto* cont = static_cast<TGrCont*>(page->Child(0));
        EXPECT_EQ(cont->ContFlags, v13 ? 0x17 : 7);
        // The container was saved hidden, but visibility is stored only from 1.12, so in older
        // files it comes back visible.
        EXPECT_EQ(cont->Visible(), !v12);
        EXPECT_EQ(cont->Pools().Color(5), 5000);
        ASSERT_EQ(cont->Pools().Labels.Count(), 1);
        EXPECT_EQ(cont->Pools().Labels.Items(0).BgColor, v12 ? 255 : NoColor);

        auto* field = static_cast<TGrField*>(cont->Child(0));
        // Stored flags 1 | 4 lose the destroying mark and leave 4. Before 1.12 neither bit comes
        // back.
        EXPECT_EQ(field->Flags, v12 ? 4 : 0);
        // From 1.12 on, 1 | 4 | 16 is read without the 4, which leaves 1 | 16. An older file
        // yields 1 from the read-only setting and 2, the tab stop a new field has.
        EXPECT_EQ(field->FieldFlags, v12 ? (1 | 16) : (1 | 2));
        EXPECT_EQ(field->DataFieldId, QStringLiteral("CENA"));
        EXPECT_EQ(field->Type.Font.Name, QStringLiteral("Tahoma"));
        EXPECT_EQ(field->Type.BoolStyleY, v12 ? 4 : 1);
        EXPECT_EQ(field->Type.BoolStyleN, v12 ? 8 : 1);
        // The fixed line count and the strike level came with version 1.1, so only 1.0 falls back
        // to 0.
        EXPECT_EQ(field->Type.FixedLineCount, minor >= 1 ? 2 : 0);
        EXPECT_EQ(field->Type.StrikeOutLevel, minor >= 1 ? 1 : 0);

        auto* table = static_cast<TGrTable*>(page->Child(1));
        EXPECT_EQ(table->RowCount(), 1);   // the pattern row alone

        // Saved again, the file is of version 1.13 and holds the same tree.
        TTemplateBuilder again;
        again.Header = parts.Header;
        again.Config = parts.Config;
        again.SetForm(std::move(parts.Root));
        // These bytes differ from an old input file, which was converted on reading, so the
        // comparison starts from the first saving.
        const QByteArray saved = again.Build();
        TTemplateParts reread = ReadTemplateParts(saved);
        EXPECT_EQ(reread.VerMinor, 13);
        EXPECT_EQ(reread.Header.LockKey0, QStringLiteral("Klucz-ąę"));
        // The root read back is still needed here; it is moved into the third builder afterwards.
        v5test::expectSameTree(again.Form(), *reread.Root);
        TTemplateBuilder third;
        third.Header = reread.Header;
        third.Config = reread.Config;
        third.SetForm(std::move(reread.Root));
        // After one conversion the content is settled: reading and saving again changes no byte.
        EXPECT_EQ(third.Build(), saved);
    }
}

TEST(V5OldVersions, UnknownVersionsAndForeignRootsAreRefused)
{
    // 1.10 lies between the readable 1.1 and 1.11, so the known versions are a list and not a
    // range.
    for (auto [major, minor] : {std::pair{1, 10}, std::pair{1, 15}, std::pair{2, 0}}) {
        v5test::OldWriter writer(major, minor);
        QByteArray bytes = writer.file(ProgramName, QStringLiteral("K"), oldTree(), 100);
        EXPECT_EQ(errorOf([&] { ReadTemplateParts(bytes); }),
                  QStringLiteral("Nieznana wersja pliku: %1.%2").arg(major).arg(minor));
    }
    // A page taken out of its form makes a well-formed tree with the wrong root; only a form may
    // stand at the top.
    v5test::OldNode page = oldTree().children[0];
    v5test::OldWriter writer(1, 13);
    EXPECT_EQ(errorOf([&] { ReadTemplateParts(writer.file(ProgramName, QStringLiteral("K"), page, 100)); }),
              QStringLiteral("Plik nie jest poprawnym szablonem lub formularzem."));
    v5test::OldNode bad = oldTree();
    // The second child of the page, the table, gets a type number that no node has, so the error
    // arises deep in the tree and must still reach the caller with that number.
    bad.children[0].children[1].type = 9;
    EXPECT_EQ(errorOf([&] { ReadTemplateParts(writer.file(ProgramName, QStringLiteral("K"), bad, 100)); }),
              QStringLiteral("Unknown node type: 9"));
}

TEST(V5OldVersions, NestingDeeperThanAnyTemplateIsStopped)
{
    v5test::OldNode leaf;
    leaf.type = 3;
    v5test::OldNode chain = leaf;
    // The chain grows from the inside out: each pass wraps what exists in one more container,
    // which makes 251 nested containers under the form.
    for (int i = 0; i < 250; ++i) {
        v5test::OldNode outer = leaf;
        outer.children = {chain};
        chain = outer;
    }
    v5test::OldNode form;
    form.type = 1;
    form.children = {chain};
    v5test::OldWriter writer(1, 13);
    // The limit has to end the reading with an ordinary error before the nesting can exhaust the
    // stack.
    EXPECT_EQ(errorOf([&] { ReadTemplateParts(writer.file(ProgramName, QStringLiteral("K"), form, 100)); }),
              QStringLiteral("Zbyt głębokie zagnieżdżenie węzłów w pliku"));
}

// Truncating and damaging a valid file never crashes and never succeeds silently with a cut
// file: every failure is one of the engine's errors.
TEST(V5DamagedFiles, TruncatedAndFlippedFilesFailCleanly)
{
    TTemplateBuilder b;
    buildRich(b);
    const QByteArray good = b.Build();
    ASSERT_GT(good.size(), 1000);

    int failures = 0;
    // Every length from 0 to one byte short of the whole is tried; the complete file is left out
    // because it does read.
    for (qsizetype n = 0; n < good.size(); ++n) {
        QString error = errorOf([&] { ReadTemplateParts(good.left(n)); });
        EXPECT_FALSE(error.isEmpty()) << "cut at " << n;
        ++failures;
    }
    EXPECT_EQ(failures, good.size());

    int accepted = 0, refused = 0;
    for (qsizetype i = 0; i < good.size(); ++i) {
        // Each byte is damaged in four ways, one at a time: all bits, the lowest, the highest and
        // bit 6. Small changes tend to give a plausible wrong value, large ones a length or count
        // far out of range.
        for (uint8_t mask : {uint8_t(0xFF), uint8_t(0x01), uint8_t(0x80), uint8_t(0x40)}) {
            QByteArray bad = good;
            // The byte goes through uint8_t so that the sign of char plays no part in the
            // exclusive or.
            bad[i] = char(uint8_t(bad[i]) ^ mask);
            try {
                TTemplateParts parts = ReadTemplateParts(bad);
                // Damage inside a name or a colour, for example, can still give a readable file,
                // so being accepted is no failure here.
                ++accepted;
                // Whatever was read can be written again.
                TTemplateBuilder again;
                again.Header = parts.Header;
                again.Config = parts.Config;
                // Build may end in an engine error for such a tree; errorOf takes it in and the
                // text is dropped, so the file still counts as accepted.
                again.SetForm(std::move(parts.Root));
                (void)errorOf([&] { again.Build(); });
            } catch (const q7::Exception&) {
                // Only the engine's own exceptions are caught. One of another type would leave the
                // loop and fail the test.
                ++refused;
            }
        }
    }
    // Both outcomes must occur, otherwise the sweep would have exercised only one of the two
    // paths.
    EXPECT_GT(refused, 0);
    EXPECT_GT(accepted, 0);
}

}
