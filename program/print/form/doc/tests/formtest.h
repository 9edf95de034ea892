#pragma once
// Form documents made in code: templates with data fields and macros, a window stand-in that
// owns the document and its filer, and an editor stand-in that records what it is asked.
#include "FormDataManager.h"
#include "FormDoc.h"
#include "FormGrManager.h"
#include "FormGrStruct.h"
#include "Q7Filer.h"

#include "DataStruct.h"
#include "GrField.h"
#include "PrintPage.h"
#include "TemplateBuilder.h"
#include "testenv.h"

#include <PageScrollBox.h>
#include <q7/prompts.h>

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

#include <functional>

namespace formtest {

// One data field of a template; a name beginning with "%" is a macro.
struct Data {
    Data(QString name, QString formula = {}, QString table = {}, int32_t type = v5::varString, QStringList values = {})
        : Name(std::move(name)), Formula(std::move(formula)), Table(std::move(table)), Type(type),
          Values(std::move(values))
    {
    }
    QString Name;
    QString Formula;
    QString Table;
    int32_t Type = v5::varString;
    // The stored values, one per row (none: one empty value).
    QStringList Values;
};

// A template: the nodes the callback puts on the form, and the data fields.
inline QByteArray formTemplate(const std::function<void(v5::TGrForm&)>& Nodes, const QList<Data>& Fields)
{
    v5::TTemplateBuilder b;
    b.Header.FormSymbol = QStringLiteral("TEST");
    Nodes(b.Form());
    b.ExtraSections = [Fields](v5::TIOBuffer& buf) {
        v5::TDataStruct data;
        for (const Data& d : Fields) {
            auto field = std::make_unique<v5::TDataField>();
            field->Name = d.Name;
            field->ValueType = d.Type;
            field->Values().SetVectorType(d.Type);
            field->Expression = d.Formula;
            field->SetTable(d.Table);
            if (!d.Values.isEmpty()) {
                field->SetValueCount(int(d.Values.size()));
                for (int i = 0; i < d.Values.size(); ++i)
                    field->SetValueEx(i + 1, v5::Variant::fromString(d.Values.at(i)));
            }
            data.Fields().Add(std::move(field));
        }
        data.SaveToBuf(buf);
    };
    return b.Build();
}

// One A4 page "Strona" holding a field node for every name (data field of the same name).
inline QByteArray fieldsTemplate(const QStringList& Names, const QList<Data>& Fields)
{
    return formTemplate(
        [&](v5::TGrForm& form) {
            v5::TGrPage& page = v5::TTemplateBuilder::AddPage(form, QStringLiteral("Strona"));
            for (const QString& n : Names)
                v5::TTemplateBuilder::AddField(page, n, n, 600, 60);
        },
        Fields);
}

inline void writeFile(const QString& FileName, const QByteArray& Bytes)
{
    QFile f(FileName);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(Bytes);
}

// The window as the document sees it.
class Owner : public q7form::TDocOwner {
public:
    Owner() : doc(this), filer(this, doc) {}
    q7form::TDoc doc;
    q7form::TFiler filer;
    int changes = 0;
    TOxScrollBox* box = nullptr;
    QString param;

    void Changed() override
    {
        ++changes;
        filer.SetModified();
    }
    q7form::TFiler* Filer() override { return &filer; }
    TOxScrollBox* ScrollBox() override { return box; }
    QString GetParam(const QString&) override { return param; }
};

// The in-place editor: remembers the field it edits and logs every call.
class Editor : public q7form::TDocEditorHooks {
public:
    explicit Editor(QStringList& Log) : log(Log) {}
    QStringList& log;
    v5::TGrField* field = nullptr;
    // What StoreEditText puts into the edited field's data (element of its row), when set.
    std::function<void(v5::TGrField*)> onStore;

    v5::TGrField* EditedField() const override { return field; }
    void StoreEditText() override
    {
        log << QStringLiteral("store");
        if (onStore && field)
            onStore(field);
    }
    void EndEdit() override
    {
        log << QStringLiteral("end");
        field = nullptr;
    }
    void BeginEdit(v5::TGrField* Field) override
    {
        log << QStringLiteral("begin ") + (Field ? Field->Name : QStringLiteral("-"));
        field = Field;
    }
    void BeginEditAt(v5::TGrField* Field, const QPoint&) override
    {
        log << QStringLiteral("click ") + Field->Name;
        field = Field;
    }
    void EditFirstField() override { log << QStringLiteral("first"); }
    void Reposition() override { log << QStringLiteral("place"); }
    void RefreshText() override { log << QStringLiteral("text"); }
    void SetZoom(int Percent) override { log << QStringLiteral("zoom %1").arg(Percent); }
};

// A document opened from a template file as its window opens it.
class FormTest : public testing::Test {
protected:
    q7::ScriptedPromptsGuard prompts;
    Owner owner;
    q7form::TDoc& doc = owner.doc;
    QString dir;
    QString file;

    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        dir = q7test::freshDir(QString::fromLatin1(info->test_suite_name()) + u'-' + QString::fromLatin1(info->name()));
        file = dir + QStringLiteral("/formularz.v5t");
    }
    // Display mode, BeforeLoad, the filer's Load, AfterLoad and ApplyScale.
    bool open(const QByteArray& Bytes, uint8_t Mode = 0, const QString& DocumentName = QString())
    {
        writeFile(file, Bytes);
        doc.SetDisplayMode(Mode);
        doc.BeforeLoad();
        if (!owner.filer.Load(file, DocumentName, true))
            return false;
        doc.AfterLoad();
        doc.ApplyScale();
        return true;
    }
    QString value(const QString& Name, int Index = 1)
    {
        v5::Variant v;
        doc.GetFieldValue(Name, Index, v);
        return v.toString();
    }
    q7form::TDataManager& data() { return doc.DataManager(); }
    v5::TGrField* fieldNode(const QString& Name, int Nth = 1)
    {
        q7form::TGrStruct& s = doc.GrStruct();
        for (v5::TGrNode* n = s.First(q7form::nkField); n; n = s.Next(q7form::nkField, n))
            if (n->Name == Name && --Nth == 0)
                return static_cast<v5::TGrField*>(n);
        return nullptr;
    }
};

}
