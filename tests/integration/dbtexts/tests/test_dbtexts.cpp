// Every way a text reaches the database side by side, each with real widgets on embedded
// databases. The database keeps texts in Windows-1250: a text holding a character outside it
// ("m²", an emoji, another script, a byte the code page leaves undefined) is told once, before
// the store, naming the text and what it becomes; a dialog refuses it, so that nothing is
// stored and the text can be changed; an import stores it as told. Polish letters are stored
// as given and nothing is told.
#include <dbtestenv.h>

#include <GlbData.h>
#include <GlbMain.h>
#include <Q7CAddRms.h>
#include <Q7CAddTab.h>
#include <Q7CImpPrice.h>
#include <Q7CKnr.h>
#include <Q7CKnrEditor.h>
#include <Q7CKonChild.h>
#include <Q7CPriceSel.h>
#include <Q7CRmsDivide.h>
#include <Q7CRmsImport.h>
#include <screenshots.h>
#include <testenv.h>

#include <q7/codec.h>
#include <q7/modal.h>
#include <q7/prompts.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <functional>

namespace {

TFbParam S(const QString& s) { return TFbParam::String(s); }
TFbParam I(int64_t v) { return TFbParam::Integer(v); }

constexpr int kKnrId = 3003;        // a catalogue of the SQL base
constexpr int kTable = 300300;      // its table the positions and rows go under
constexpr int kOwnGroup = 3002;     // a group of whole names, which the name split offers
constexpr int kOwnInput = 3002;

// The words of the boxes, as the user reads them.
const QString CodePage = QStringLiteral("Baza danych przechowuje teksty w stronie kodowej Windows-1250: ");
QString Refused(const QString& given, const QString& kept)
{
    return CodePage + QStringLiteral("znaki spoza niej zostałyby zapisane jako \"?\".\n\r<%1> jako <%2>\n\r"
                                     "Zmień te znaki, by zapisać dane.").arg(given, kept);
}
QString Stored(const QString& subject, const QString& given, const QString& kept)
{
    return CodePage + QStringLiteral("znaki spoza niej w tekstach %1 zostaną zapisane jako \"?\".\n\r<%2> jako <%3>")
                          .arg(subject, given, kept);
}
QString Found(const QString& subject, const QString& given, const QString& kept)
{
    return CodePage + QStringLiteral("znaki spoza niej w kodach %1 są w niej szukane jako \"?\".\n\r<%2> jako <%3>")
                          .arg(subject, given, kept);
}

// A text file of Windows-1250 bytes; U+FFFD stands for the byte 0x98, which the code page
// leaves undefined (so a file of it can hold a character the database cannot keep).
QByteArray Cp1250WithUndefined(const QString& text)
{
    QByteArray bytes = q7::toCp1250(QString(text).replace(QChar(0xFFFD), QChar(u'\x01')));
    return bytes.replace('\x01', '\x98');
}

class Ways : public ::testing::Test {
public:
    static inline std::unique_ptr<TFQ7CDataSql> sql;
    static inline std::unique_ptr<TFGlbData> glb;
    static inline QString folder;
    static inline int priceList = 0;

    static void SetUpTestSuite()
    {
        sql = dbtest::OpenShippedDatabase(QStringLiteral("dbtexts-ways"));
        ASSERT_TRUE(sql);
        q7::ScriptedPromptsGuard p;
        p->answers = {q7::BtnYes};
        glb = std::make_unique<TFGlbData>();
        glb->GlobalDatabase.ForcedWrites = false;
        glb->Macs.ScriptFolder = dbtest::ShippedScripts();
        ASSERT_TRUE(glb->OpenDatabase(q7test::freshDir(QStringLiteral("dbtexts-glb")), 16, QString()));
        folder = q7test::freshDir(QStringLiteral("dbtexts-files"));
        Exec("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (?, ?, ?)", {I(3001), S("Cement"), I(20)});
        Exec("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (?, ?, ?)", {I(kOwnGroup), S("*Własne"), I(20)});
        Exec("insert into KNR (KNR_ID, KNR_DEF, KNR_SYMBOL, KNR_SIGN, KNR_ACT, KNR_PFX, KNR_LINK) values (?, 0, ?, ?, 'A', '', 0)",
             {I(kKnrId), S("K3"), S("KNR 3")});
        Exec("insert into TAB (TAB_ID, TAB_TYPE, TAB_TABID, TAB_KNRID, TAB_SYMBOL, TAB_DEF, TAB_PFX, TAB_TITLE) "
             "values (?, '0', 0, ?, '0199', '1', '', 'Tablica')",
             {I(kTable), I(kKnrId)});
        Exec("insert into SEK (SEK_TYPE, SEK_ETO, SEK_UNIT, SEK_NAME, SEK_PRICE) values (20, 'S-9', 33, 'Cement', 10)", {});
        Exec("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (?, ?, ?)", {I(3004), S("Robotnicy"), I(10)});
        Exec("insert into RMS (RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_HADID, RMS_DETAILS, RMS_FLAGS) "
             "values (10, '1234', 0, 149, 3004, 'Robotnik', 0)",
             {});
        priceList = sql->InsertPriceList(QStringLiteral("IMP"), QStringLiteral("Import"));
        GlbExec(QStringLiteral("insert into CPV (CPV_SYMBOL, CPV_NAME) values ('45999999', 'Roboty')"));
    }
    static void TearDownTestSuite()
    {
        glb.reset();
        sql.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(sql && glb);
        Exec("delete from KON", {});
        Exec("delete from POW", {});
        Exec("delete from CRG where CRG_SYMBOL <> 'IMP'", {});
        Exec("delete from KNR where KNR_ID <> ?", {I(kKnrId)});
        Exec("delete from TAB where TAB_ID <> ?", {I(kTable)});
        Exec("delete from SEK where SEK_TYPE = 10", {});
        Exec("delete from RMS where RMS_TYPE = 20", {});
        Exec("insert into RMS (RMS_ID, RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_HADID, RMS_DETAILS, RMS_FLAGS) "
             "values (?, 20, '0000777', 0, 33, ?, 'Cement stary', 0)",
             {I(kOwnInput), I(kOwnGroup)});
        GlbExec(QStringLiteral("delete from KR"));
        GlbExec(QStringLiteral("update CPV set CPV_NAME = 'Roboty' where CPV_SYMBOL = '45999999'"));
    }

    static void Exec(const char* text, const QList<TFbParam>& params) { dbtest::Exec(*sql, QString::fromUtf8(text), params); }
    static void GlbExec(const QString& text)
    {
        glb->RefreshTransaction();
        glb->GlobalSql.SetSQL(text);
        glb->GlobalSql.ExecSQL();
        glb->GlobalSql.SetSQL(QString());
        glb->GlobalTransaction.CommitRetaining();
    }
    // The first column of a select's rows, "|" between them; "(none)" without a row.
    static QString Text(TFbDatabase& db, const char* text, const QList<TFbParam>& params = {})
    {
        TFbTransaction t(db);
        t.StartTransaction();
        TFbQuery q(db, t);
        q.SetSQL(QString::fromUtf8(text));
        for (int i = 0; i < params.size(); ++i)
            q.SetParam(i, params[i]);
        QStringList rows;
        for (q.Open(); !q.Eof(); q.Next())
            rows << q.Field(0).AsString().trimmed();
        q.Close();
        t.Commit();
        return rows.isEmpty() ? QStringLiteral("(none)") : rows.join(u'|');
    }
    static QString WriteFile(const QString& name, const QByteArray& bytes)
    {
        const QString path = QDir(folder).filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return path;
    }
    template <class T>
    static T* Child(QWidget& w, const char* name)
    {
        T* c = w.findChild<T*>(QLatin1String(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

    q7::ScriptedPromptsGuard prompts;
    q7::ScriptedModalGuard modal;

    // The boxes that told of texts the database keeps otherwise.
    QStringList Told()
    {
        QStringList told;
        for (const QString& text : prompts->boxTexts())
            if (text.startsWith(CodePage))
                told << text;
        return told;
    }
};

// One way in: how the user (or a file) gives it the text, and what the database holds after.
struct Way {
    const char* name;
    QString outside;   // a text holding a character outside Windows-1250
    QString polish;
    bool capitals;     // the program takes the text in capitals (a price list's name)
    // The box for a text taken as given; kept: what the database keeps of it.
    std::function<QString(const QString& given, const QString& kept)> told;
    bool refuses = false;   // a dialog: nothing stored, the dialog stays open
    // Gives the way the text; whether its action was done (a dialog closed by its OK).
    std::function<bool(Ways&, const QString& text)> run;
    // The text the database holds after it; "(none)" when nothing was stored.
    std::function<QString(Ways&)> stored;
};

void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }

QString Taken(const Way& w, const QString& text) { return w.capitals ? text.toUpper() : text; }

std::vector<Way> AllWays()
{
    std::vector<Way> ways;

    // "Rejestr RMS": a new material typed into "Dane materiału", its name with "m²".
    ways.push_back({"RmsInputDialog", QStringLiteral("Płytki 30x30 m²"), QStringLiteral("Płytki żółte, gres"), false, Refused, true,
                    [](Ways& t, const QString& text) {
                        TFQ7CAddRms d(*t.sql);
                        d.SetNewInput(20);
                        d.edSymbol->setText(QStringLiteral("555-0"));
                        d.edUnit->setText(QStringLiteral("m2"));
                        d.edGroup->setText(QStringLiteral("Cement"));
                        d.edDetails->setText(text);
                        d.accept();
                        q7test::SaveScreenshot(d, QStringLiteral("dbtexts-rms"));
                        return d.result() == QDialog::Accepted;
                    },
                    [](Ways& t) { return t.Text(t.sql->Q7CDatabase, "select RMS_DETAILS from RMS where RMS_ETO = '0000555'"); }});

    // "Rejestr kontrahentów": "Dane kontrahenta" with an emoji in the name.
    ways.push_back({"ContractorDialog", QStringLiteral("Budrem 😀 Sp. z o.o."), QStringLiteral("Budrem Łódź Sp. z o.o."), false,
                    Refused, true,
                    [](Ways& t, const QString& text) {
                        TFbTransaction tr(t.sql->Q7CDatabase);
                        TFQ7CAddKon d(t.sql->Q7CDatabase, tr);
                        d.edSymbol->setText(QStringLiteral("BUDREM"));
                        d.edName->setPlainText(text);
                        d.accept();
                        return d.result() == QDialog::Accepted;
                    },
                    [](Ways& t) { return t.Text(t.sql->Q7CDatabase, "select KON_NAME from KON where KON_SYMBOL = 'BUDREM'"); }});

    // "Lista cenników", "Nowy": the list's name, stored in capitals.
    ways.push_back({"PriceListDialog", QStringLiteral("Ceny za m²"), QStringLiteral("Ceny źródłowe"),
                    true, Refused, true,
                    [](Ways& t, const QString& text) {
                        TFQ7CAddPrc d(*t.sql);
                        Ways::Child<QLineEdit>(d, "edPrcSymbol")->setText(QStringLiteral("CN1"));
                        Ways::Child<QLineEdit>(d, "edPrcName")->setText(text);
                        d.accept();
                        return d.result() == QDialog::Accepted;
                    },
                    [](Ways& t) { return t.Text(t.sql->Q7CDatabase, "select CRG_NAME from CRG where CRG_SYMBOL = 'CN1'"); }});

    // "Dane katalogu KNR" of the register of catalogues.
    ways.push_back({"CatalogueDataDialog", QStringLiteral("Katalog Ⅳ"), QStringLiteral("Katalog źródłowy"), false, Refused, true,
                    [](Ways& t, const QString& text) {
                        TFQ7CKnrAdd d(*t.sql);
                        d.edKnrSymbol->setText(QStringLiteral("DT1"));
                        d.edKnrSign->setText(QStringLiteral("DT 1"));
                        d.edKnrName->setText(text);
                        d.accept();
                        return d.result() == QDialog::Accepted;
                    },
                    [](Ways& t) { return t.Text(t.sql->Q7CDatabase, "select KNR_NAME from KNR where KNR_SYMBOL = 'DT1'"); }});

    // A table row of the catalogue typed in "Wybór tabeli z katalogu".
    ways.push_back({"CatalogueTableDialog", QStringLiteral("Ściany ≥ 3 m"), QStringLiteral("Ściany działowe"), false, Refused, true,
                    [](Ways& t, const QString& text) {
                        TFQ7CAddTab d(*t.sql, QStringLiteral("0199 Tablica"), kTable, kKnrId);
                        d.SetNew(QString(), QStringLiteral("019901"));
                        Ways::Child<QLineEdit>(d, "edTitle")->setText(text);
                        d.accept();
                        return d.result() == QDialog::Accepted;
                    },
                    [](Ways& t) {
                        return t.Text(t.sql->Q7CDatabase, "select TAB_TITLE from TAB where TAB_TABID = ?", {I(kTable)});
                    }});

    // The catalogue position editor: the header of a position typed on its page.
    ways.push_back({"CataloguePositionEditor", QStringLiteral("Tynk 1,5 m²"), QStringLiteral("Tynk żółty"), false, Refused, true,
                    [](Ways& t, const QString& text) {
                        TQ7CKnrEditor page(*t.sql);
                        page.LoadFromXml(QStringLiteral(
                                             "<POZYCJA><TYTUL>Tynk</TYTUL><PODSTAWA katalog=\"KNR 3\" symbol=\"K3\" "
                                             "tabela=\"019902\" typ=\"pozycja\"/><TOBM><OBM pytanie_kod=\"0\" "
                                             "pytanie=\"Ile m2?\" jm_kod=\"50\" normatyw=\"1\" grupa=\"1\"/></TOBM><TNAK>"
                                             "<NAK grupa=\"1\" typ=\"10\" kod=\"1234-0\" norma=\"2\" jm=\"149\" flagi=\"0\" "
                                             "znak=\" \"/></TNAK></POZYCJA>"),
                                         1, nullptr);
                        Ways::Child<QPlainTextEdit>(page, "edHeader")->setPlainText(text);
                        return page.SavePosition(kTable, kKnrId, QStringLiteral("019902")) > 0;
                    },
                    [](Ways& t) {
                        return t.Text(t.sql->Q7CDatabase, "select TAB_TITLE from TAB where TAB_TABID = ?", {I(kTable)});
                    }});

    // "Podział nazw nakładów RMS": the details typed for an input of whole names; a refused
    // text shows the dialog again, which the user then cancels.
    ways.push_back({"NameSplitDialog", QStringLiteral("portlandzki ½ t"), QStringLiteral("hutniczy żółty"), false, Refused, true,
                    [](Ways& t, const QString& text) {
                        bool shownAgain = false;
                        t.modal.steps = {[text](QDialog& d) {
                                             Ways::Child<QLineEdit>(d, "edRmsHeader")->setText(QStringLiteral("Cement"));
                                             Ways::Child<QLineEdit>(d, "edRmsDetails")->setText(text);
                                             d.accept();
                                         },
                                         [&shownAgain, text](QDialog& d) {
                                             shownAgain = Ways::Child<QLineEdit>(d, "edRmsDetails")->text() == text;
                                             d.reject();
                                         }};
                        t.prompts->answers = {q7::BtnYes};   // "Zakończyć sprawdzanie podziału nazw nakładów?"
                        const int changed = CheckRmsNameSplits(*t.sql, nullptr);
                        t.modal.steps.clear();
                        t.prompts->answers.clear();
                        // Refused, the dialog came back with what was typed.
                        EXPECT_EQ(shownAgain, changed == 0);
                        return changed == 1;
                    },
                    [](Ways& t) {
                        return t.Text(t.sql->Q7CDatabase, "select RMS_DETAILS from RMS where RMS_ID = ? and RMS_HADID = 3001",
                                      {I(kOwnInput)});
                    }});

    // "Dane globalne", "Kraje": a country's name in its own script.
    ways.push_back({"GlobalRegisterDialog", QStringLiteral("Україна"), QStringLiteral("Węgry"), false, Refused, true,
                    [](Ways& t, const QString& text) {
                        TFGlbKrajAdd d(*t.glb);
                        d.edSymbol->setText(QStringLiteral("UA"));
                        d.edName->setText(text);
                        d.accept();
                        return d.result() == QDialog::Accepted;
                    },
                    [](Ways& t) { return t.Text(t.glb->GlobalDatabase, "select KR_NAME from KR where KR_SYMBOL = 'UA'"); }});

    // A register file (.q7r) of another program, in UTF-8, whose input's code holds "m³": its
    // Sekocenbud link goes to the input the database holds under the code as it keeps it.
    ways.push_back({"RegisterFile", QStringLiteral("m³01"), QStringLiteral("żw01"), false,
                    [](const QString& given, const QString& kept) { return Found(QStringLiteral("pliku <rejestr.q7r>"), given, kept); },
                    false,
                    [](Ways& t, const QString& text) {
                        const QString kept = q7::fromCp1250(q7::toCp1250(text));
                        t.Exec("insert into RMS (RMS_TYPE, RMS_ETO, RMS_PFX, RMS_UNIT, RMS_HADID, RMS_DETAILS, RMS_FLAGS) "
                               "values (20, ?, 0, 60, 3001, 'Beton', 0)",
                               {S(kept)});
                        const QString file = t.WriteFile(
                            QStringLiteral("rejestr.q7r"),
                            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><REJESTR symbol=\"RMS\"><DANE>"
                                           "<RMS typ=\"20\" kod=\"%1-0\" jm=\"m³\" nazwa=\"Beton m³\" grupa=\"Beton\">"
                                           "<POWIAZANIA><POWIAZANIE baza=\"SEKOCENBUD\" symbol=\"S-9\" jm=\"60\" "
                                           "nazwa=\"Beton m³\" cena=\"1.00\"/></POWIAZANIA></RMS></DANE></REJESTR>")
                                .arg(text)
                                .toUtf8());
                        TFQ7CRmsImport d(*t.sql, file);
                        return d.ImportLinks();
                    },
                    [](Ways& t) {
                        return t.Text(t.sql->Q7CDatabase, "select RMS_ETO from POW join RMS on POW_RMSID = RMS_ID join SEK on "
                                                          "POW_SEKID = SEK_ID where SEK_ETO = 'S-9'");
                    }});

    // "Import cen": a price file of labour whose name holds a byte Windows-1250 leaves undefined.
    ways.push_back({"PriceImport", QStringLiteral("Robotnik \uFFFD grupa I"), QStringLiteral("Robotnik żółtodziób"), false,
                    [](const QString& given, const QString& kept) { return Stored(QStringLiteral("pliku <ceny.txt>"), given, kept); },
                    false,
                    [](Ways& t, const QString& text) {
                        QString line = QStringLiteral("1234   ") + text;
                        line += QString(46 - line.size(), u' ') + QStringLiteral("12,50\r\n");
                        const QString file = t.WriteFile(QStringLiteral("ceny.txt"), Cp1250WithUndefined(line));
                        TFQ7CImpPrice_ wizard(*t.sql);
                        wizard.rbLabour->setChecked(true);
                        wizard.Next();
                        wizard.edFileName->setText(file);
                        wizard.rbComma->setChecked(true);
                        wizard.Next();
                        wizard.Next();
                        wizard.cbSymbol->setCurrentIndex(wizard.cbSymbol->findData(Ways::priceList));
                        wizard.Next();
                        return wizard.Imported();
                    },
                    [](Ways& t) {
                        return t.Text(t.sql->Q7CDatabase, "select SEK_NAME from SEK where SEK_TYPE = 10 and SEK_ETO = '1234'");
                    }});

    // "Dane globalne", "Wczytaj": CPV codes read from a text file, the line changed by hand in
    // the preview before "Czytaj" (a file's byte Windows-1250 leaves undefined is refused as a
    // character the line may not hold).
    ways.push_back({"GlobalTextFile", QStringLiteral("Roboty na m²"), QStringLiteral("Roboty wykończeniowe"), false,
                    [](const QString& given, const QString& kept) { return Stored(QStringLiteral("pliku <cpv.txt>"), given, kept); },
                    false,
                    [](Ways& t, const QString& text) {
                        const QString file = t.WriteFile(QStringLiteral("cpv.txt"), QByteArray("45999999\tRoboty\r\n"));
                        TFGlobalLoad d(*t.glb, TGlbLoadKind::Generic, QStringLiteral("CPV"));
                        d.edFileName->setText(file);
                        d.LoadPreview(file);
                        d.RichEdit->setPlainText(QStringLiteral("45999999\t") + text + u'\n');
                        return d.Read();
                    },
                    [](Ways& t) {
                        return t.Text(t.glb->GlobalDatabase, "select CPV_NAME from CPV where CPV_SYMBOL = '45999999'");
                    }});
    return ways;
}

class WaysIn : public Ways, public ::testing::WithParamInterface<Way> {};

TEST_P(WaysIn, ATextOutsideTheCodePageIsToldOnceAndStoredAsTold)
{
    const Way& w = GetParam();
    const QString given = Taken(w, w.outside);
    const QString kept = q7::fromCp1250(q7::toCp1250(given));
    ASSERT_NE(kept, given);
    const bool done = w.run(*this, w.outside);
    EXPECT_EQ(Told(), QStringList{w.told(given, kept)}) << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_EQ(done, !w.refuses);
    EXPECT_EQ(w.stored(*this), w.refuses ? QStringLiteral("(none)") : kept);
}

TEST_P(WaysIn, PolishLettersAreStoredAsGivenAndNothingIsTold)
{
    const Way& w = GetParam();
    ASSERT_TRUE(q7::isCp1250Text(w.polish));
    EXPECT_TRUE(w.run(*this, w.polish)) << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_EQ(Told(), QStringList());
    EXPECT_EQ(w.stored(*this), Taken(w, w.polish));
}

INSTANTIATE_TEST_SUITE_P(Table, WaysIn, ::testing::ValuesIn(AllWays()), [](const auto& info) { return std::string(info.param.name); });

// A refused text stays in its field, which takes the focus; changed there, the same OK stores
// it, and the new group the dialog asked about is made only then.
TEST_F(Ways, ARefusedTextIsChangedInItsFieldAndTheSameDialogStoresIt)
{
    TFQ7CAddRms d(*sql);
    d.SetNewInput(20);
    d.show();
    d.edSymbol->setText(QStringLiteral("556-0"));
    d.edUnit->setText(QStringLiteral("m2"));
    d.edGroup->setText(QStringLiteral("Płytki ²"));
    d.edDetails->setText(QStringLiteral("gres"));
    prompts->answers = {q7::BtnYes, q7::BtnYes};   // the group is new, each time
    d.accept();
    EXPECT_EQ(Told(), QStringList{Refused(QStringLiteral("Płytki ²"), QStringLiteral("Płytki ?"))});
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.focusWidget(), d.edGroup);
    EXPECT_EQ(Text(sql->Q7CDatabase, "select count(*) from HAD where HAD_NAME starting with 'Płytki'"), QStringLiteral("0"));
    d.edGroup->setText(QStringLiteral("Płytki 2"));
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted) << prompts->boxTexts().join(u'|').toStdString();
    EXPECT_EQ(Told().size(), 1);
    EXPECT_EQ(Text(sql->Q7CDatabase, "select HAD_NAME from RMS join HAD on RMS_HADID = HAD_ID where RMS_ETO = '0000556'"),
              QStringLiteral("Płytki 2"));
}

// A name typed in a group's look-up letter case finds no other group by its "?": a group
// "Cementy?" the database holds is not taken for the typed "Cementy²".
TEST_F(Ways, ATypedGroupIsNotTakenForTheGroupItsQuestionMarksWouldFind)
{
    Exec("insert into HAD (HAD_ID, HAD_NAME, HAD_TYPE) values (3010, 'Cementy?', 20)", {});
    TFQ7CAddRms d(*sql);
    d.SetNewInput(20);
    d.edSymbol->setText(QStringLiteral("557-0"));
    d.edUnit->setText(QStringLiteral("t"));
    d.edGroup->setText(QStringLiteral("Cementy²"));
    d.edDetails->setText(QStringLiteral("szybkowiążące"));
    d.accept();
    EXPECT_EQ(Told(), QStringList{Refused(QStringLiteral("CEMENTY²"), QStringLiteral("CEMENTY?"))});
    EXPECT_EQ(Text(sql->Q7CDatabase, "select RMS_ID from RMS where RMS_ETO = '0000557'"), QStringLiteral("(none)"));
    Exec("delete from HAD where HAD_ID = 3010", {});
}

}
