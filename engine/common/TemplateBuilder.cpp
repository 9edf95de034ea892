/*
 * Assembles a template in memory as a tree of nodes and turns it into the bytes of a binary
 * section buffer, or reads such bytes back into their parts. Callers fill Header and Config, hang
 * pages, containers, tables and fields under nodes of the form, then call Build or SaveToFile.
 * Writing and reading keep the same order, header, configuration, node tree, because the buffer
 * stores values by position.
 */
#include "TemplateBuilder.h"

#include "IOBinBuf.h"
#include "PrintPage.h"

namespace v5 {

TTemplateBuilder::TTemplateBuilder() : m_form(std::make_unique<TGrForm>()) {}

void TTemplateBuilder::SetForm(std::unique_ptr<TGrForm> Form)
{
    // A null Form is ignored, since Build dereferences m_form unchecked. A replaced form is
    // destroyed, and references into it that the Add methods returned die with it.
    if (Form)
        m_form = std::move(Form);
}

QByteArray TTemplateBuilder::Build()
{
    TIOBinBuf buffer;
    buffer.Refresh();
    Header.SaveToBuf(buffer);
    Config.SaveToBuf(buffer);
    TGrNodes::SaveToBuf(buffer, *m_form);
    // Extra sections come last, so ReadTemplateParts meets the header, configuration and tree
    // first and returns without asking for them.
    if (ExtraSections)
        ExtraSections(buffer);
    buffer.Refresh();
    return buffer.Bytes();
}

void TTemplateBuilder::SaveToFile(const QString& FileName)
{
    TIOBinBuf buffer;
    buffer.SetBytes(Build());
    buffer.SaveToFile(FileName);
}

TGrPage& TTemplateBuilder::AddPage(TGrNode& Parent, const QString& Name, int32_t PaperWidth, int32_t PaperHeight,
                                   uint8_t Orientation)
{
    auto page = std::make_unique<TGrPage>();
    page->Name = Name;
    page->PaperWidth = PaperWidth;
    page->PaperHeight = PaperHeight;
    page->Orientation = Orientation;
    // Taken before the move leaves page empty; the reference is good for as long as the tree keeps
    // the node.
    TGrPage& ref = *page;
    Parent.InsertChild(-1, std::move(page));
    return ref;
}

TGrCont& TTemplateBuilder::AddCont(TGrNode& Parent, const QString& Name, uint8_t ContType, int32_t ClientWidth,
                                   int32_t ClientHeight)
{
    auto cont = std::make_unique<TGrCont>();
    cont->Name = Name;
    cont->ContType = ContType;
    SetClientSize(*cont, ClientWidth, ClientHeight);
    TGrCont& ref = *cont;
    Parent.InsertChild(-1, std::move(cont));
    return ref;
}

TGrTable& TTemplateBuilder::AddTable(TGrNode& Parent, const QString& Name, uint8_t RowContType)
{
    auto table = std::make_unique<TGrTable>();
    table->Name = Name;
    table->ContType = 1;
    auto row = std::make_unique<TGrTableRow>();
    // RowContType goes to this one row, while the table's own ContType is fixed at 1.
    row->ContType = RowContType;
    table->InsertChild(-1, std::move(row));
    TGrTable& ref = *table;
    Parent.InsertChild(-1, std::move(table));
    return ref;
}

TGrField& TTemplateBuilder::AddField(TGrNode& Parent, const QString& Name, const QString& DataFieldId,
                                     int32_t ClientWidth, int32_t ClientHeight, uint8_t Kind)
{
    auto field = std::make_unique<TGrField>();
    field->Name = Name;
    field->DataFieldId = DataFieldId;
    field->Type.Kind = Kind;
    SetClientSize(*field, ClientWidth, ClientHeight);
    TGrField& ref = *field;
    Parent.InsertChild(-1, std::move(field));
    return ref;
}

TPoolLabel& TTemplateBuilder::AddLabel(TGrNode& Node, const QString& Text, int32_t Flags)
{
    TPoolLabel& label = Node.Pools().Labels.Add();
    label.SetText(Text);
    label.Flags = Flags;
    return label;
}

TPoolPicture& TTemplateBuilder::AddPicture(TGrNode& Node, const QImage& Image, int Kind)
{
    TPoolPicture& picture = Node.Pools().Pictures.Add();
    // Type keeps only the low eight bits of Kind, while SetImage gets the whole value: 257 would
    // be stored as 1.
    picture.Type = uint8_t(Kind);
    picture.Picture.SetImage(Image, Kind);
    return picture;
}

void TTemplateBuilder::SetRing(TGrNode& Node, int Ring, const TWidths& Widths)
{
    Node.Pools().GetPool(usLogical).SetRingWidths(Ring, Widths);
}

void TTemplateBuilder::SetClientSize(TGrNode& Node, int32_t Width, int32_t Height)
{
    // Only level 0 of the logical pool is set here; the screen and printer pools are not touched.
    TPool& pool = Node.Pools().GetPool(usLogical);
    pool.SetLevelWidth(0, Width);
    pool.SetLevelHeight(0, Height);
}

TTemplateParts ReadTemplateParts(const QByteArray& Bytes)
{
    TIOBinBuf buffer;
    buffer.LoadMode = 0;
    buffer.SetBytes(Bytes);
    buffer.Refresh();
    TTemplateParts parts;
    parts.Header.LoadFromBuf(buffer);
    parts.Config.LoadFromBuf(buffer);
    parts.Root = TGrNodes::LoadFromBuf(buffer);
    // Copied after the loads, because the header reader is what sets the buffer's version.
    parts.VerMajor = buffer.VerMajor;
    parts.VerMinor = buffer.VerMinor;
    buffer.Refresh();
    return parts;
}

}
