#pragma once
// Templates made in code for the tests of documents and report assembly.
#include "DataStruct.h"
#include "GrField.h"
#include "TemplateBuilder.h"
#include "V5Docs.h"
#include "V5Stream.h"

#include <gtest/gtest.h>

namespace v5test {

// A4 page "Strona": header container "Naglowek" with field "Tytul", a table "T" whose row
// holds field "Poz", and the fields "$PAGE", "$PAGES" and "$V5RIGHT". Each row is RowHeight tenths of a
// millimetre high. DividingTable sets the table's page-division bit. WithData declares the
// data fields "Tytul" and, in table "T", "Poz", as a template filled from data would.
inline QByteArray reportTemplate(bool DividingTable = true, int RowHeight = 100, bool WithData = false)
{
    using namespace v5;
    TTemplateBuilder b;
    TGrPage& page = TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Strona"));
    TGrCont& head = TTemplateBuilder::AddCont(page, QStringLiteral("Naglowek"), 1, 1000, 0);
    TTemplateBuilder::AddField(head, QStringLiteral("Tytul"), QStringLiteral("Tytul"), 1000, 100);
    TGrTable& table = TTemplateBuilder::AddTable(page, QStringLiteral("T"));
    table.SetDividesPages(DividingTable);
    TTemplateBuilder::AddField(*table.FirstRow(), QStringLiteral("Poz"), QStringLiteral("Poz"), 500, RowHeight);
    for (const char* name : {"$PAGE", "$PAGES", "$V5RIGHT"})
        TTemplateBuilder::AddField(page, QString::fromLatin1(name), QString::fromLatin1(name), 200, 50);
    b.ExtraSections = [WithData](TIOBuffer& buf) {
        TDataStruct data;
        if (WithData)
            for (const char* name : {"Tytul", "Poz"}) {
                auto field = std::make_unique<TDataField>();
                field->Name = QString::fromLatin1(name);
                field->ValueType = 256;
                field->Values().SetVectorType(256);
                if (field->Name == QLatin1String("Poz"))
                    field->SetTable(QStringLiteral("T"));
                data.Fields().Add(std::move(field));
            }
        data.SaveToBuf(buf);
    };
    return b.Build();
}

// An open document as the load export makes it: template and working copy from the same
// bytes, the working copy without pages.
inline std::unique_ptr<v5::TV5Doc> openDoc(const QByteArray& Bytes, int Id = 0)
{
    auto doc = std::make_unique<v5::TV5Doc>(Id);
    v5::TMemoryStream a(Bytes), b(Bytes);
    EXPECT_TRUE(doc->TemplateDoc().LoadFromStream(a));
    EXPECT_TRUE(doc->WorkingDoc().LoadFromStream(b));
    doc->WorkingDoc().GrManager().Clear();
    return doc;
}

inline QString shown(v5::TGrNode* Node, const QString& FieldName)
{
    auto* f = static_cast<v5::TGrField*>(v5::TGrStruct::FindField(Node, FieldName));
    return f ? f->ShownValue().toString() : QStringLiteral("<none>");
}

}
