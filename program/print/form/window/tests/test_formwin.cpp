// The form document's window: opened from a template, its values written into and read from
// the estimate file, the scroll steps and the zoom list, the bracket around values set by the
// program, printing through the form print dialog, and the shipped title page.
#include <Q7V5Doc.h>

#include <FormDataManager.h>
#include <FormGrManager.h>
#include <FormGrStruct.h>
#include <Q7Filer.h>
#include <Q7V5Prn.h>
#include <V5Doc.h>
#include <V5Printer.h>
#include <V5Config.h>

#include <DataStruct.h>
#include <GrField.h>
#include <PageScrollBox.h>
#include <TemplateBuilder.h>

#include <Q7CXml.h>
#include <q7/modal.h>
#include <q7/prompts.h>
#include <q7/registry.h>

#include "screenshots.h"
#include "testenv.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using q7form::TFQ7V5Doc;

namespace {

// Type serves both as the field's value type and as the type of its value vector. An empty Value
// means that no value is written at all.
struct Data {
    Data(QString name, int32_t type, QString value = {}, QString formula = {})
        : Name(std::move(name)), Type(type), Value(std::move(value)), Formula(std::move(formula))
    {
    }
    QString Name;
    int32_t Type;
    QString Value;
    QString Formula;
};

// One page (or more, the others empty) with a field node per data field that is no macro.
QByteArray formTemplate(const QList<Data>& fields, int pages = 1)
{
    v5::TTemplateBuilder b;
    b.Header.FormSymbol = QStringLiteral("OKNO");
    b.Header.FormVersion = QStringLiteral("2");
    v5::TGrPage& page = v5::TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Strona"));
    page.ContType = 1;
    // All fields go on the first page. A name beginning with % gets no field node here, but the
    // section written below still holds its data field.
    for (const Data& d : fields)
        if (!d.Name.startsWith(u'%'))
            v5::TTemplateBuilder::AddField(page, d.Name, d.Name, 1200, 60);
    for (int n = 2; n <= pages; ++n)
        v5::TTemplateBuilder::AddPage(b.Form(), QStringLiteral("Strona %1").arg(n)).ContType = 1;
    // The list is captured by value, so the section writer does not depend on the caller's
    // argument. It has to be set before Build, which makes the bytes.
    b.ExtraSections = [fields](v5::TIOBuffer& buf) {
        v5::TDataStruct data;
        for (const Data& d : fields) {
            auto field = std::make_unique<v5::TDataField>();
            field->Name = d.Name;
            field->ValueType = d.Type;
            field->Values().SetVectorType(d.Type);
            field->Expression = d.Formula;
            // One value slot is made first and then filled by index 1, as the values are counted
            // from 1. A field without text keeps the slot unfilled, which is how the tests
            // describe a field to be computed or typed in later.
            field->SetValueCount(1);
            if (!d.Value.isEmpty())
                field->SetValueEx(1, v5::Variant::fromString(d.Value));
            data.Fields().Add(std::move(field));
        }
        data.SaveToBuf(buf);
    };
    return b.Build();
}

// Each test writes its templates into a folder of its own, opens them as windows and then looks at
// the recorded message boxes. An empty box list is the proof that the window raised no complaint.
class FormWindow : public testing::Test {
protected:
    // Stands in for the real message boxes: those shown gather in boxes, and the replies come from
    // answers. The list grows through the whole test, so the expected counts are running totals
    // unless a test clears it.
    q7::ScriptedPromptsGuard prompts;
    QString dir;

    void SetUp() override
    {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        // The test's name is part of the folder name, so two tests never write to the same file.
        dir = q7test::freshDir(QStringLiteral("formwin-") + QString::fromLatin1(info->name()));
    }
    // Answers null both when the file cannot be written and when the window refuses it, so callers
    // check the result before using it. The symbol is passed with blanks around it while the
    // template holds it bare; each successful open thus shows that the blanks do not matter.
    std::unique_ptr<TFQ7V5Doc> open(const QByteArray& bytes, const QString& name = QStringLiteral("okno.v5t"))
    {
        const QString file = dir + u'/' + name;
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return nullptr;
        f.write(bytes);
        // Closing writes out what the file object still buffers; without it the window could read
        // a shorter template than the one given.
        f.close();
        return TFQ7V5Doc::OpenDocument(file, QStringLiteral(" OKNO "), 0);
    }
    // Reads the saved bytes as Latin-1, one character per byte, so load can turn the same text
    // back into the same bytes.
    static QString saved(TFQ7V5Doc& w)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        // The expected texts count on an indent of two blanks, so it is set before each save.
        SetXmlIndent(true, 2);
        w.SaveValues(buffer);
        return QString::fromLatin1(buffer.data());
    }
    // The values are read from the one XML document that FQ7CXml gives everywhere, so Detach comes
    // only after LoadValues has gone through its elements.
    static void load(TFQ7V5Doc& w, const QString& xml)
    {
        FQ7CXml().LoadFromXml(xml.toLatin1());
        w.LoadValues(FQ7CXml().DocumentElement());
        FQ7CXml().Detach();
    }
};

TEST_F(FormWindow, SavedValuesAreTheTitleFieldsInNameOrderEscapedAndReadBackAlike)
{
    // The fields stand out of name order and in mixed case. INNE lacks the KOSZTORYS_ prefix,
    // KOSZTORYS_ZŁY< cannot be an element name because of its <, and %USTAW is a macro; none of
    // the three may appear in the saved text.
    auto w = open(formTemplate({
        {QStringLiteral("KOSZTORYS_Z"), v5::varString, QStringLiteral("\"A\" & 'B' <C>")},
        {QStringLiteral("INNE"), v5::varString, QStringLiteral("poza")},
        {QStringLiteral("kosztorys_kwota"), v5::varCurrency, QStringLiteral("1234,5")},
        {QStringLiteral("KOSZTORYS_ZŁY<"), v5::varString, QStringLiteral("x")},
        {QStringLiteral("KOSZTORYS_ADRES"), v5::varString, QStringLiteral("ul. Polna 1\r\nKraków")},
        {QStringLiteral("KOSZTORYS_DWA"), v5::varString, QString(), QStringLiteral("KOSZTORYS_Z + '!'")},
        {QStringLiteral("%USTAW"), v5::varString, QString(), QStringLiteral("0")},
    }));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(prompts->boxes.isEmpty());
    const QString xml = saved(*w);
    // The order ignores case: kosztorys_kwota comes between DWA and Z. The decimal comma of 1234,5
    // is saved as a point, the line break inside the address becomes &#13;&#10;, and KOSZTORYS_DWA
    // already holds its formula's result although the test never called Recalculate.
    EXPECT_EQ(xml, QStringLiteral("<WARTOSCI>\r"
                                  "  <KOSZTORYS_ADRES wartosc=\"ul. Polna 1&#13;&#10;Kraków\">\r"
                                  "  </KOSZTORYS_ADRES>\r"
                                  "  <KOSZTORYS_DWA wartosc=\"&quot;A&quot; &amp; &apos;B&apos; &lt;C&gt;!\">\r"
                                  "  </KOSZTORYS_DWA>\r"
                                  "  <kosztorys_kwota wartosc=\"1234.5\">\r"
                                  "  </kosztorys_kwota>\r"
                                  "  <KOSZTORYS_Z wartosc=\"&quot;A&quot; &amp; &apos;B&apos; &lt;C&gt;\">\r"
                                  "  </KOSZTORYS_Z>\r"
                                  "</WARTOSCI>\r")
                       .replace(QStringLiteral("ó"), QStringLiteral("\xf3")));

    // Into a fresh form and out again: the same values.
    auto again = open(formTemplate({
        {QStringLiteral("KOSZTORYS_Z"), v5::varString},
        {QStringLiteral("kosztorys_kwota"), v5::varCurrency},
        {QStringLiteral("KOSZTORYS_ADRES"), v5::varString},
        {QStringLiteral("KOSZTORYS_DWA"), v5::varString, QString(), QStringLiteral("KOSZTORYS_Z + '!'")},
    }), QStringLiteral("drugi.v5t"));
    ASSERT_NE(again, nullptr);
    // The unknown element stands after the closing WARTOSCI tag. The values must load in spite of
    // it, and it must not come back in the next save.
    load(*again, xml + QStringLiteral("<NIEZNANE wartosc=\"1\"/>"));
    // The field was declared in lower case and is asked for in upper case, so the lookup has to
    // ignore case.
    EXPECT_EQ(again->GetFieldValue(QStringLiteral("KOSZTORYS_KWOTA")), QVariant(1234.5));
    EXPECT_EQ(again->GetFieldValue(QStringLiteral("KOSZTORYS_ADRES")), QVariant(QStringLiteral("ul. Polna 1\r\nKraków")));
    EXPECT_EQ(saved(*again), xml);
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(FormWindow, ScrollStepsFollowTheClientAreaAndTheZoomListShowsTheDocumentsZoom)
{
    auto w = open(formTemplate({{QStringLiteral("KOSZTORYS_A"), v5::varString}}));
    ASSERT_NE(w, nullptr);
    w->resize(500, 400);
    w->show();
    QApplication::processEvents();
    TOxScrollBox& box = *w->ScrollBox();
    // The frame and the scroll bar take part of the window's width, so the window is corrected by
    // the difference. If a width of 500 leaves a viewport of 480, the next width is 500 + 310 -
    // 480 = 330. Three rounds are the limit, and the assertion below catches a size that was not
    // reached.
    for (int i = 0; i < 3 && box.viewport()->width() != 310; ++i) {
        w->resize(w->width() + 310 - box.viewport()->width(), 400);
        QApplication::processEvents();
    }
    ASSERT_EQ(box.viewport()->width(), 310);
    // A client width of 310 gives a large step of 300, ten less, so a strip of the old view stays
    // visible after a page step. The height follows the same rule.
    EXPECT_EQ(box.HorzLargeIncrement(), 300);
    EXPECT_EQ(box.HorzSmallIncrement(), 100);
    EXPECT_EQ(box.VertLargeIncrement(), box.viewport()->height() - 10);

    EXPECT_EQ(w->cbScale->count(), 11);
    EXPECT_EQ(w->cbScale->currentText(), QStringLiteral("100%"));
    // Emitting the signal acts as the user's choice of entry 8, which is 300 %. Both the
    // document's scale and the window's zoom have to follow.
    w->cbScale->activated(8);
    EXPECT_EQ(w->Doc().GrManager().Scale(), 300);
    EXPECT_EQ(w->Zoom(), 300);
    // A zoom the list does not hold shows as 100 %.
    w->Doc().SetScale(90);
    EXPECT_EQ(w->cbScale->currentText(), QStringLiteral("100%"));
    // The list has the entries 0 to 10, so -1 and 11 lie just outside it and fall back to 100 %.
    const std::pair<int, int> zooms[] = {{-1, 100}, {0, 25}, {3, 100}, {10, 500}, {11, 100}};
    for (auto [index, percent] : zooms)
        EXPECT_EQ(TFQ7V5Doc::ZoomOfIndex(index), percent) << index;
    EXPECT_EQ(TFQ7V5Doc::IndexOfZoom(175), 6);
    // 90 is not in the list and gives index 3, the entry for 100 %.
    EXPECT_EQ(TFQ7V5Doc::IndexOfZoom(90), 3);
}

TEST_F(FormWindow, ABrokenTemplateGivesTheFilersErrorAndNoWindow)
{
    QByteArray bytes = formTemplate({{QStringLiteral("KOSZTORYS_A"), v5::varString}});
    // Half the bytes keep the start of the file intact, so the error comes from data that ends too
    // early.
    bytes.truncate(bytes.size() / 2);
    EXPECT_EQ(open(bytes), nullptr);
    ASSERT_EQ(prompts->boxes.size(), 1);
    // Calls OpenDocument directly, because the helper would first create the file that has to be
    // missing here. The count of 2 includes the box from the broken template.
    EXPECT_EQ(TFQ7V5Doc::OpenDocument(dir + QStringLiteral("/brak.v5t"), QStringLiteral("OKNO"), 0), nullptr);
    EXPECT_EQ(prompts->boxes.size(), 2);
}

TEST_F(FormWindow, ValuesSetByTheProgramAreBracketedByStoringAndResumingTheEdit)
{
    auto w = open(formTemplate({
        {QStringLiteral("KOSZTORYS_SYMBOL"), v5::varString},
        {QStringLiteral("KOSZTORYS_WARTOSC"), v5::varCurrency},
        {QStringLiteral("KOSZTORYS_OPIS"), v5::varDouble, QString(), QStringLiteral("KOSZTORYS_WARTOSC * 2")},
    }));
    ASSERT_NE(w, nullptr);
    int changes = 0;
    // Counts the change reports, to tell what the user typed from what the program sets.
    w->OnChange = [&changes](TFQ7V5Doc&) { ++changes; };
    w->resize(700, 400);
    w->show();
    QApplication::processEvents();
    w->Editor().EditFirstField();
    ASSERT_TRUE(w->Editor().Editing());
    EXPECT_EQ(w->Editor().Field()->Name, QStringLiteral("KOSZTORYS_SYMBOL"));
    // The text is only in the edit box so far; the field gets it when StoreAndEndEdit runs.
    w->RichEdit->SetText(QStringLiteral("K-12"));

    // As the calculation's report does it.
    w->StoreAndEndEdit();
    EXPECT_FALSE(w->Editor().Editing());
    EXPECT_EQ(w->GetFieldValue(QStringLiteral("KOSZTORYS_SYMBOL")), QVariant(QStringLiteral("K-12")));
    // Taken after the typed text was stored, which must itself report a change. Setting a value,
    // recalculating and resuming the edit must leave the count as it is.
    const int typed = changes;
    EXPECT_GT(typed, 0);
    w->SetFieldValue(QStringLiteral("KOSZTORYS_WARTOSC"), 250.0);
    w->Recalculate();
    w->RestartEdit();
    EXPECT_EQ(changes, typed);
    EXPECT_TRUE(w->Editor().Editing());
    EXPECT_EQ(w->Editor().Field()->Name, QStringLiteral("KOSZTORYS_SYMBOL"));
    EXPECT_EQ(w->RichEdit->Text(), QStringLiteral("K-12"));
    EXPECT_EQ(w->GetFieldValue(QStringLiteral("KOSZTORYS_WARTOSC")), QVariant(250.0));
    // The formula doubles the 250 set above, so Recalculate has to have used the new value.
    EXPECT_EQ(w->GetFieldValue(QStringLiteral("KOSZTORYS_OPIS")), QVariant(500.0));
    // Resumed once only; nothing remembered without an edit.
    w->StoreAndEndEdit();
    w->RestartEdit();
    w->RestartEdit();
    EXPECT_TRUE(w->Editor().Editing());
    // The edit is ended directly this time, so StoreAndEndEdit finds none to remember and
    // RestartEdit must not open one.
    w->Editor().EndEdit();
    w->StoreAndEndEdit();
    w->RestartEdit();
    EXPECT_FALSE(w->Editor().Editing());

    // The order is by name, not by declaration: OPIS, SYMBOL, WARTOSC. That is why the field
    // declared second stands at index 2.
    const QList<QPair<QString, QVariant>> fields = w->FieldsInOrder();
    ASSERT_EQ(fields.size(), 3);
    EXPECT_EQ(fields[0].first, QStringLiteral("KOSZTORYS_OPIS"));
    EXPECT_EQ(fields[2].first, QStringLiteral("KOSZTORYS_WARTOSC"));
    EXPECT_EQ(fields[2].second, QVariant(250.0));
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(FormWindow, PrintHandsThePagesAndTheTemplateToTheFormPrintDialog)
{
    auto w = open(formTemplate({{QStringLiteral("KOSZTORYS_A"), v5::varString}}));
    ASSERT_NE(w, nullptr);
    // Without the program's dialog nothing happens.
    w->tbPrint->trigger();
    // The window gets only a pointer to this local dialog, so it is taken back with a null pointer
    // after each use.
    q7form::TFQ7V5Prn dialog;
    q7form::SetFormPrintDialog(&dialog);
    q7::ScriptedModalGuard modal;
    // Starts at -1, so a step that never ran cannot pass for a page count.
    int pages = -1;
    modal.steps.append([&](QDialog& d) {
        pages = static_cast<q7form::TFQ7V5Prn&>(d).Count();
        EXPECT_TRUE(bool(static_cast<q7form::TFQ7V5Prn&>(d).OnPrintPage));
        d.reject();
    });
    w->tbPrint->trigger();
    q7form::SetFormPrintDialog(nullptr);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(modal.names, QStringList({QStringLiteral("FQ7V5Prn")}));
    EXPECT_EQ(dialog.FormSymbol, QStringLiteral("OKNO"));
    EXPECT_EQ(dialog.FormVersion, QStringLiteral("2"));
    // The page callback is there while the dialog runs, as the step above checks, and is gone
    // afterwards. The dialog outlives the call and would otherwise keep a callback into the
    // window.
    EXPECT_FALSE(bool(dialog.OnPrintPage));
    EXPECT_TRUE(prompts->boxes.isEmpty());

    // "Drukuj" in the dialog: the page goes to the program's printer as one job.
    const QString pdf = dir + QStringLiteral("/strona.pdf");
    // Picks the last printer of the list, whose output is expected to be a PDF file. The selection
    // and the file name belong to shared printer objects, so both are put back before the first
    // assertion that could leave the test early.
    TV5Printer::Current().SetPrinterIndex(int(TV5Printer::PrinterNames().size()) - 1);
    v5::Printer32().SetOutputFileName(pdf);
    q7form::SetFormPrintDialog(&dialog);
    modal.steps.append([](QDialog& d) {
        auto& prn = static_cast<q7form::TFQ7V5Prn&>(d);
        prn.cbConfirmPagePrint->setChecked(false);
        d.accept();
    });
    w->tbPrint->trigger();
    q7form::SetFormPrintDialog(nullptr);
    v5::Printer32().SetOutputFileName(QString());
    TV5Printer::Current().SetPrinterIndex(-1);
    QFile out(pdf);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    // A PDF file begins with these four characters, so this shows that real output was written and
    // not just an empty file.
    EXPECT_TRUE(out.read(4) == "%PDF");
    EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxes.value(0).text.toStdString();
}

// Every page is a print job of its own: printed to a PDF file the user chose, the first page
// is that file and the next ones go beside it, numbered.
TEST_F(FormWindow, PagesPrintedToAChosenPdfGoToThatFileAndBesideIt)
{
    auto w = open(formTemplate({{QStringLiteral("KOSZTORYS_A"), v5::varString}}, 2));
    ASSERT_NE(w, nullptr);
    TV5Printer& printer = TV5Printer::Current();
    // A full copy of the shared printer's settings. It is assigned back before the checks, so a
    // failed one does not pass the PDF settings on to later tests.
    const TV5Printer saved = printer;
    printer.SetPrinterIndex(int(TV5Printer::PrinterNames().size()) - 1);
    printer.PdfFileName = dir + QStringLiteral("/wydruk.pdf");
    q7form::TFQ7V5Prn dialog;
    q7form::SetFormPrintDialog(&dialog);
    q7::ScriptedModalGuard modal;
    int pages = 0;
    modal.steps.append([&pages](QDialog& d) {
        auto& prn = static_cast<q7form::TFQ7V5Prn&>(d);
        pages = prn.Count();
        prn.cbConfirmPagePrint->setChecked(false);
        d.accept();
    });
    w->tbPrint->trigger();
    q7form::SetFormPrintDialog(nullptr);
    printer = saved;
    EXPECT_EQ(pages, 2);
    // The first page keeps the chosen name and the second gets its number before the extension.
    // Two pages must not leave a third file.
    for (const char* name : {"/wydruk.pdf", "/wydruk (2).pdf"}) {
        QFile out(dir + QLatin1String(name));
        ASSERT_TRUE(out.open(QIODevice::ReadOnly)) << name;
        EXPECT_TRUE(out.read(4) == "%PDF") << name;
    }
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/wydruk (3).pdf")));
    EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxes.value(0).text.toStdString();
}

TEST_F(FormWindow, AFormulaErrorOnRecalculationIsShownAndClosingAsks)
{
    // The formula lacks its right operand, so it fails whenever it is calculated.
    auto w = open(formTemplate({
        {QStringLiteral("KOSZTORYS_A"), v5::varString, QString(), QStringLiteral("1 +")},
    }));
    ASSERT_NE(w, nullptr);
    // Opening may already have reported the formula, so the list is emptied to count only what the
    // recalculation shows.
    prompts->boxes.clear();
    w->tbRecalc->trigger();
    ASSERT_EQ(prompts->boxes.size(), 1);
    // No keeps the window open: the question appears as the second box and CanCloseDocument
    // answers false.
    prompts->answers.append(q7::BtnNo);
    EXPECT_FALSE(w->CanCloseDocument());
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_TRUE(prompts->boxes[1].text.startsWith(QStringLiteral("Wystąpił błąd podczas obliczeń:\r[")));
    EXPECT_TRUE(prompts->boxes[1].text.endsWith(QStringLiteral("Czy chcesz zamknąć formularz?")));
    // The hidden save counts as disabled: no question about saving.
    prompts->answers.append(q7::BtnYes);
    EXPECT_TRUE(w->CanCloseDocument());
    // Only one box more than before, the same question now answered with Yes.
    EXPECT_EQ(prompts->boxes.size(), 3);
}

TEST_F(FormWindow, OtherFormsAreFoundInTheCompanyFolderOfTheFormsConfiguration)
{
    // Set up before the keys are written, so that they land in the test's own registry folder.
    q7test::ScopedRegistryDir registry;
    const QString company = q7test::freshDir(QStringLiteral("formwin-firma"));
    {
        // The inner block closes the file at its end, so the form is complete before the formula
        // reads it.
        QFile forms(company + QStringLiteral("/V5.v5f"));
        ASSERT_TRUE(forms.open(QIODevice::WriteOnly));
        forms.write(formTemplate({{QStringLiteral("FIRMA_NAZWA"), v5::varString, QStringLiteral("Budex sp. z o.o.")}}));
    }
    const QString key = QStringLiteral("Software\\Tarvio\\V5-Formularze");
    // The lookup takes two steps: Company names the current firm, and the key of that name under
    // Firmy gives the folder in Path.
    q7::userHive().writeString(key, QStringLiteral("Company"), QStringLiteral("Budex"));
    q7::userHive().writeString(key + QStringLiteral("\\Firmy\\Budex"), QStringLiteral("Path"), company);
    q7form::TV5Registry forms;
    q7form::TV5Config config(forms);
    ASSERT_EQ(config.CompanyFolder(), company);
    q7form::FV5Config = &config;

    // The formula's first argument, V5, matches the base name of the file V5.v5f written into the
    // company folder.
    auto w = open(formTemplate({{QStringLiteral("KOSZTORYS_FIRMA"), v5::varString, QString(),
                                 QStringLiteral("GET('V5'; 'FIRMA_NAZWA'; 1)")}}));
    ASSERT_NE(w, nullptr);
    w->Recalculate();
    // The global points at the local config, so it is cleared while that object still exists. The
    // value fetched by Recalculate stays in the field.
    q7form::FV5Config = nullptr;
    EXPECT_EQ(w->Doc().DataManager().CompanyFolder(), QString());
    EXPECT_EQ(w->GetFieldValue(QStringLiteral("KOSZTORYS_FIRMA")), QVariant(QStringLiteral("Budex sp. z o.o.")));
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(FormWindow, TheShippedTitlePageOpensInTheWindow)
{
    // Opens the file from the program's output folder, not one built by the helper, so the
    // template that is delivered gets tested too.
    auto w = TFQ7V5Doc::OpenDocument(QStringLiteral(Q7_BIN_DIR "/templates/Q7-Strona tytułowa (1).v5t"),
                                     QStringLiteral("STRONA-TYTULOWA"), 0);
    ASSERT_NE(w, nullptr);
    w->resize(900, 700);
    w->show();
    QApplication::processEvents();
    // Editing starts before the picture is taken, so the screenshot shows the window with its
    // first field open.
    w->Editor().EditFirstField();
    EXPECT_EQ(w->Editor().Field()->Name, QStringLiteral("KOSZTORYS_SYMBOL"));
    q7test::SaveScreenshot(*w, QStringLiteral("form-window"));
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

}
