// The data manager of the form document: circular references, other form files and where they
// are looked for, the browse variables, the parameters of RUNDLL2 and the user libraries.
#include "formtest.h"

#include "V5Errors.h"

#include <Q7CSystem.h>
#include <q7/codec.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace formtest;

namespace {

// A form file of another form: one page and the given data fields.
void writeForm(const QString& FileName, const QList<Data>& Fields)
{
    QStringList names;
    for (const Data& d : Fields)
        names << d.Name;
    // The names become field nodes and the same list becomes the data, so a data field written
    // here also gets a node on the page.
    writeFile(FileName, fieldsTemplate(names, Fields));
}

// A file that can't be opened gives a marker text and not empty bytes, so a failed comparison
// tells a missing file from an empty one.
QByteArray readBytes(const QString& FileName)
{
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<brak pliku>");
    return f.readAll();
}

class FormData : public FormTest {
protected:
    QString company;
    void SetUp() override
    {
        FormTest::SetUp();
        company = dir + QStringLiteral("/firma");
        QDir().mkpath(company);
        // The lambda reads the member at each call, so a test that assigns or clears company later
        // changes the folder this data manager sees without setting the source again.
        data().CompanyFolderSource = [this] { return company; };
    }
};

}

// X reads itself twice, through COPY and directly, yet the box must name it once. The inner reads
// give an empty text, so X ends empty and R, which adds 'r' to X, becomes "r".
TEST_F(FormData, ASelfReferenceIsEmptyAndNamedOncePerRecalculation)
{
    ASSERT_TRUE(open(fieldsTemplate({"X", "R", "OK"}, {{"X", "COPY(X; 1; 0) + X"}, {"R", "X + 'r'"}, {"OK", "'ok'"}})));
    prompts->boxes.clear();
    data().Recalculate();
    EXPECT_EQ(value("X"), "");
    EXPECT_EQ(value("R"), "r");
    EXPECT_EQ(value("OK"), "ok");
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes.at(0).text, QStringLiteral("Odwołania cykliczne do pól:\rX\r\n"));
    EXPECT_EQ(prompts->boxes.at(0).icon, q7::BoxIcon::Warning);
    // The list starts empty again.
    data().Recalculate();
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_EQ(prompts->boxes.at(1).text, prompts->boxes.at(0).text);
}

// The error leaves Recalculate as an exception while X is still being worked out. If the mark for
// that state outlived the exception, a later read of X would look like a circular reference, show
// the box and keep X empty.
TEST_F(FormData, AFailedFormulaIsNotTakenForACircularReferenceLater)
{
    ASSERT_TRUE(open(fieldsTemplate({"X", "Y"}, {{"X", "1/0"}, {"Y"}, {"%CZYTAJ", "X"}})));
    prompts->boxes.clear();
    EXPECT_THROW(data().Recalculate(), v5::EEvalError);
    // The macro reads X again: a formula error, never "being worked out" forever.
    EXPECT_FALSE(data().RunMacro(QStringLiteral("%CZYTAJ"), 0));
    data().DataStruct().FindField(QStringLiteral("X"))->Expression = QStringLiteral("'x'");
    data().Recalculate();
    EXPECT_TRUE(prompts->boxes.isEmpty());
    EXPECT_EQ(value("X"), "x");
}

// The bytes are read from file, but the document gets the name passed to Load, and $FILENAME gives
// that name without folder and extension. GETVAL ends in Owner::GetParam, which returns param
// whatever name is asked: "" gives "|" and "par" gives "par|".
TEST_F(FormData, FileNameAndGetValTakeTheDocumentsNameAndTheWindowsParameters)
{
    ASSERT_TRUE(open(fieldsTemplate({"$FILENAME", "P"}, {{"$FILENAME"}, {"P", "GETVAL('x') + '|'"}}), 0,
                     QStringLiteral("/formularze/Oferta 1.v5f")));
    data().Recalculate();
    EXPECT_EQ(value("$FILENAME"), "Oferta 1");
    EXPECT_EQ(value("P"), "|");
    owner.param = QStringLiteral("par");
    data().Recalculate();
    EXPECT_EQ(value("P"), "par|");
}

TEST_F(FormData, OtherFormsAreFoundBesideTheDocumentThenUpToTheCompanyFolder)
{
    const QString own = company + QStringLiteral("/oferty/2024");
    QDir().mkpath(own);
    ASSERT_TRUE(open(fieldsTemplate({"A"}, {{"A"}}), 0, own + QStringLiteral("/oferta.v5f")));
    // The walk up adds own, its parent and the company folder, and then the company folder is
    // added once more as the last place. The repeated entry is part of the expected list.
    EXPECT_EQ(data().FormSearchDirs(), (QStringList{own, company + QStringLiteral("/oferty"), company, company}));

    // The copies are made from the farthest folder to the nearest, so each new one must win over
    // those already there.
    writeForm(company + QStringLiteral("/inny.v5f"), {{"X", {}, {}, v5::varString, {"firma"}}});
    EXPECT_EQ(data().LocateForm(QStringLiteral("inny")), company + QStringLiteral("/inny.v5f"));
    writeForm(company + QStringLiteral("/oferty/inny.v5f"), {{"X", {}, {}, v5::varString, {"oferty"}}});
    // This path does not exist here, so only its last part counts, with the backslash taken as a
    // separator; the capital extension still finds inny.v5f.
    EXPECT_EQ(data().LocateForm(QStringLiteral("C:\\Dane\\inny.V5F")), company + QStringLiteral("/oferty/inny.v5f"));
    writeForm(own + QStringLiteral("/inny.v5f"), {{"X", {}, {}, v5::varString, {"obok"}}});
    EXPECT_EQ(data().LocateForm(QStringLiteral("inny.v5f")), own + QStringLiteral("/inny.v5f"));
    // A path that exists is taken as it is.
    EXPECT_EQ(data().LocateForm(company + QStringLiteral("/inny.v5f")), company + QStringLiteral("/inny.v5f"));
    EXPECT_EQ(data().LocateForm(QStringLiteral("brak")), QString());

    // A document outside the company folder: beside it, then the company folder.
    Owner outside;
    outside.doc.DataManager().CompanyFolderSource = [this] { return company; };
    writeFile(file, fieldsTemplate({"A"}, {{"A"}}));
    ASSERT_TRUE(outside.filer.Load(file, dir + QStringLiteral("/x.v5f"), true));
    EXPECT_EQ(outside.doc.DataManager().FormSearchDirs(), (QStringList{dir, company}));
    // Without a name: the current folder first.
    Owner unnamed;
    unnamed.doc.DataManager().CompanyFolderSource = [this] { return company; };
    EXPECT_EQ(unnamed.doc.DataManager().FormSearchDirs(), (QStringList{QString(), company}));
    // Without a company: only beside the document.
    Owner alone;
    // The file is read from dir but named under own, and the search list follows the name. With no
    // CompanyFolderSource there is no upper end for the walk, so the parents of own are left out.
    ASSERT_TRUE(alone.filer.Load(file, own + QStringLiteral("/oferta.v5f"), true));
    EXPECT_EQ(alone.doc.DataManager().FormSearchDirs(), (QStringList{own}));
}

// With "/" as company the walk takes /formularze/oferty, /formularze and / and has to stop there,
// because the root has no parent to go on to; the company folder then follows as usual.
TEST_F(FormData, TheWalkUpEndsAtTheRootWhenTheCompanyFolderIsTheRoot)
{
    ASSERT_TRUE(open(fieldsTemplate({"A"}, {{"A"}}), 0, QStringLiteral("/formularze/oferty/oferta.v5f")));
    company = QStringLiteral("/");
    EXPECT_EQ(data().FormSearchDirs(),
              (QStringList{QStringLiteral("/formularze/oferty"), QStringLiteral("/formularze"), QStringLiteral("/"),
                           QStringLiteral("/")}));
    // The slash at the end must not matter: compared as written, "/formularze/" would not equal
    // the folder reached by the walk, which would then go on to the root.
    company = QStringLiteral("/formularze/");
    EXPECT_EQ(data().FormSearchDirs(),
              (QStringList{QStringLiteral("/formularze/oferty"), QStringLiteral("/formularze"),
                           QStringLiteral("/formularze")}));
}

TEST_F(FormData, AFieldOfAnotherFormStaysWhileItsOwnFormulaReadsAThirdForm)
{
    // Z reads X of f1; X's formula reads Y of f2, which replaces f1 in the cache meanwhile.
    writeForm(company + QStringLiteral("/f1.v5f"), {{"X", "GET('f2'; 'Y'; 1) + '!'"}});
    writeForm(company + QStringLiteral("/f2.v5f"), {{"Y", {}, {}, v5::varString, {QStringLiteral("z drugiego")}}});
    ASSERT_TRUE(open(fieldsTemplate({"Z"}, {{"Z", "GET('f1'; 'X'; 1)"}})));
    prompts->boxes.clear();
    // The order is Z, X of f1, then Y of f2. While X is being worked out f2 takes the place of f1
    // in the cache, so the field X has to stay alive until '!' is added to "z drugiego".
    data().Recalculate();
    EXPECT_EQ(value("Z"), QStringLiteral("z drugiego!"));
    EXPECT_EQ(data().DataCache().FileName(), company + QStringLiteral("/f2.v5f"));
    EXPECT_TRUE(prompts->boxes.isEmpty());

    // A form that cannot be found: the box, and nothing (GET in a formula then fails).
    v5::Variant v = v5::Variant::fromInt32(1);
    data().GetValue(QStringLiteral("nie ma"), QStringLiteral("X"), v, 1, true);
    EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(prompts->boxTexts(), (QStringList{QStringLiteral("nie ma.v5f\rOdnalezienie formularza nie jest możliwe.")}));
}

TEST_F(FormData, BrowseResultsAreReadAsBrowseVariables)
{
    // BROWSE takes the file, the library and the procedure. GETBRVALUE matches names without
    // regard to case and outer spaces, so ' nazwa ' must still find its value.
    ASSERT_TRUE(open(fieldsTemplate({"NAZWA", "NIP"}, {{"NAZWA", "GETBRVALUE(' nazwa ')"},
                                                       {"NIP", "GETBRVALUE('NIP')"},
                                                       {"%WYBOR", "BROWSE('kontrahenci.dbf'; 'kartoteka'; 'wybierz')"},
                                                       {"%ANULUJ", "BROWSE('kontrahenci.dbf'; 'kartoteka'; 'anuluj')"},
                                                       {"%PSUJ", "BROWSE('x.dbf'; 'kartoteka'; 'psuj')"}})));
    prompts->boxes.clear();
    EXPECT_TRUE(data().RunMacro(QStringLiteral("%WYBOR"), 0));
    data().Recalculate();
    EXPECT_EQ(value("NAZWA"), QStringLiteral("Budimex Łódź"));
    EXPECT_EQ(value("NIP"), "1234567890");

    v5::Variant v;
    // Index 0 asks for the whole array, and a positive index counts from 1. The library gives
    // three names, so 4 is out of range: it shows the box and clears v.
    data().GetValue(QString(), QStringLiteral("$BRNAMES"), v, 0, true);
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(v.arrayHigh() - v.arrayLow() + 1, 3);
    EXPECT_EQ(v.arrayItem(v.arrayLow() + 2).toString(), "PLIK");
    data().GetValue(QString(), QStringLiteral("$brvalues"), v, 3, true);
    EXPECT_EQ(v.toString(), company + QStringLiteral("/Bazy/kontrahenci.dbf"));
    EXPECT_TRUE(prompts->boxes.isEmpty());
    data().GetValue(QString(), QStringLiteral("$BRNAMES"), v, 4, true);
    EXPECT_TRUE(v.isEmpty());
    EXPECT_EQ(prompts->boxTexts(), (QStringList{QStringLiteral("Index tabeli spoza dopuszczalnego zakresu ($BRNAMES[4]).")}));

    // Nothing chosen: the variables are empty again.
    EXPECT_TRUE(data().RunMacro(QStringLiteral("%ANULUJ"), 0));
    EXPECT_TRUE(data().BrowseNames().isEmpty());
    EXPECT_TRUE(data().BrowseValues().isEmpty());
    EXPECT_FALSE(data().Browse(QStringLiteral("k.dbf"), QStringLiteral("kartoteka"), QStringLiteral("ANULUJ")));
    EXPECT_TRUE(data().Browse(QStringLiteral("k.dbf"), QStringLiteral("kartoteka"), QStringLiteral("WYBIERZ")));
    EXPECT_FALSE(data().Browse(QStringLiteral(".."), QStringLiteral("kartoteka"), QStringLiteral("WYBIERZ")));
    // The library's failure reaches the formula: the macro logs it and stops.
    EXPECT_FALSE(data().RunMacro(QStringLiteral("%PSUJ"), 0));
    EXPECT_EQ(data().MacroLog().value(1),
              QStringLiteral("Funkcja 'PSUJ' z biblioteki 'kartoteka'\rspowodowała błąd.\r\rPlik uszkodzony."));
}

// Only the last part of the name is kept, with both kinds of slash as separators. A name with
// nothing usable left, such as ".." or an empty one, gives an empty path.
TEST_F(FormData, BrowseFilesStayInTheBazyFolder)
{
    ASSERT_TRUE(open(fieldsTemplate({"A"}, {{"A"}})));
    EXPECT_EQ(data().BrowseFileName(QStringLiteral("k.dbf")), company + QStringLiteral("/Bazy/k.dbf"));
    EXPECT_EQ(data().BrowseFileName(QStringLiteral("../../etc/passwd")), company + QStringLiteral("/Bazy/passwd"));
    EXPECT_EQ(data().BrowseFileName(QStringLiteral("C:\\Bazy\\k.dbf")), company + QStringLiteral("/Bazy/k.dbf"));
    EXPECT_EQ(data().BrowseFileName(QStringLiteral("..")), QString());
    EXPECT_EQ(data().BrowseFileName(QStringLiteral("")), QString());
    // Without a company, in the per-user data folder, never the working folder.
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", (dir + QStringLiteral("/dane")).toUtf8());
    company.clear();
    EXPECT_EQ(data().BrowseFileName(QStringLiteral("k.dbf")), UserDataFolder() + QStringLiteral("/Bazy/k.dbf"));
    EXPECT_TRUE(UserDataFolder().startsWith(dir + QStringLiteral("/dane/")));
    // The variable belongs to the whole process, and later tests would otherwise use this test's
    // folder. The checks above are EXPECTs, so a failing one does not skip the restore.
    qputenv("XDG_DATA_HOME", saved);
}

TEST_F(FormData, SetParamTwiceThenRunDll2HandsTwoElementArraysToTheLibrary)
{
    // Semicolons separate arguments, which leaves the comma free as the decimal sign: 12,5 reaches
    // the library as 12.5. Each SETPARAM adds one name and one value, so two calls give count=2.
    ASSERT_TRUE(open(fieldsTemplate({"A"}, {{"A"},
                                           {"%ZAPISZ", "SETPARAM('KLIENT'; 'Kowalski Łódź')\r\n"
                                                       "SETPARAM('KWOTA'; 12,5)\r\n"
                                                       "RUNDLL2('kartoteka'; 'zapisz')"},
                                           {"%SAM", "RUNDLL2('kartoteka.so'; 'Zapisz')"},
                                           {"%RUNDLL", "RUNDLL('kartoteka'; 'zapisz')"}})));
    const QString out = company + QStringLiteral("/zapis.txt");
    EXPECT_TRUE(data().RunMacro(QStringLiteral("%ZAPISZ"), 0));
    const QByteArray companyBytes = q7::toCp1250(company);
    EXPECT_EQ(readBytes(out), QByteArray("firma=") + companyBytes + "\ncount=2\nKLIENT=text:" +
                                          q7::toCp1250(QStringLiteral("Kowalski Łódź")) + "\nKWOTA=5:12.5\n");
    // A new macro run starts with empty arrays.
    EXPECT_TRUE(data().RunMacro(QStringLiteral("%SAM"), 0));
    // KLIENT and KWOTA from the first macro are gone, hence count=0. The library name with .so and
    // the procedure in mixed case are accepted too.
    EXPECT_EQ(readBytes(out), QByteArray("firma=") + companyBytes + "\ncount=0\n");
    EXPECT_TRUE(data().ParamNames().isEmpty());
    // RUNDLL loads nothing in a form document.
    QFile::remove(out);
    EXPECT_TRUE(data().RunMacro(QStringLiteral("%RUNDLL"), 0));
    EXPECT_FALSE(QFile::exists(out));
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST_F(FormData, LibrariesLoadOnlyByBareNameFromTheCompanyOrProgramFolder)
{
    ASSERT_TRUE(open(fieldsTemplate({"A"}, {{"A"}})));
    // The test library lies beside the test program (its program folder).
    ASSERT_EQ(QFileInfo(QStringLiteral(USERLIB_FILE)).absolutePath(), QCoreApplication::applicationDirPath());
    EXPECT_EQ(data().LocateLibrary(QStringLiteral("kartoteka")), QStringLiteral(USERLIB_FILE));
    // A copy in the company folder comes first.
    ASSERT_TRUE(QFile::copy(QStringLiteral(USERLIB_FILE), company + QStringLiteral("/firmowa.so")));
    // firmowa exists only in the company folder and kartoteka in both places, so the first proves
    // that this folder is searched and the second that it goes before the program folder. The .dll
    // ending is replaced by .so.
    ASSERT_TRUE(QFile::copy(QStringLiteral(USERLIB_FILE), company + QStringLiteral("/kartoteka.so")));
    EXPECT_EQ(data().LocateLibrary(QStringLiteral("kartoteka.dll")), company + QStringLiteral("/kartoteka.so"));
    EXPECT_TRUE(data().RunDll2(QStringLiteral("firmowa"), QStringLiteral("ZAPISZ")));
    EXPECT_TRUE(QFile::exists(company + QStringLiteral("/zapis.txt")));
    EXPECT_TRUE(prompts->boxes.isEmpty());

    struct Case {
        QString library, procedure, box;
    };
    const QString outside = QStringLiteral(USERLIB_FILE);
    // The first name is the full path of a library that does exist, and it is refused because it
    // holds a folder. A bare name found in neither folder gives the same text. In the last case
    // the procedure runs and its own message ends the box.
    const QList<Case> cases{
        {outside, "ZAPISZ", "Niewłaściwa nazwa biblioteki: '" + outside + "'."},
        {"../tests/kartoteka", "ZAPISZ", "Niewłaściwa nazwa biblioteki: '../tests/kartoteka'."},
        {"..", "ZAPISZ", "Niewłaściwa nazwa biblioteki: '..'."},
        {"brak", "ZAPISZ", "Niewłaściwa nazwa biblioteki: 'brak'."},
        {"kartoteka", "NIEMA", "Niewłaściwa nazwa funkcji: 'NIEMA'."},
        {"kartoteka", "BLAD", "Funkcja 'BLAD' z biblioteki 'kartoteka'\rspowodowała błąd.\r\rBrak kartoteki."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library.toStdString() + " " + c.procedure.toStdString());
        prompts->boxes.clear();
        // Without this a file left by the earlier successful call would make the last check fail
        // even when no procedure wrote anything.
        QFile::remove(company + QStringLiteral("/zapis.txt"));
        EXPECT_FALSE(data().RunDll2(c.library, c.procedure));
        EXPECT_EQ(prompts->boxTexts(), QStringList{c.box});
        EXPECT_FALSE(QFile::exists(company + QStringLiteral("/zapis.txt")));
    }
    // A refused library in a formula: the formula answers false.
    ASSERT_TRUE(open(fieldsTemplate({"W"}, {{"W", "IF(RUNDLL2('/tmp/kartoteka'; 'zapisz'); 'tak'; 'nie')"}})));
    data().Recalculate();
    EXPECT_EQ(value("W"), "nie");
}
