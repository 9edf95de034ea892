#include <q7/clipboard.h>
#include <q7/prompts.h>
#include <q7/modal.h>
#include <q7/qtprompts.h>

#include "testenv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QMainWindow>
#include <QWindow>
#include <thread>
#include <QFile>
#include <QKeyEvent>
#include <QMessageBox>
#include <QLabel>
#include <QPushButton>
#include <QTranslator>
#include <QUrl>

using namespace q7;

namespace {

MessageBoxRequest request(QList<int> buttons, int deflt, int helpId = 0)
{
    MessageBoxRequest r;
    r.text = QStringLiteral("Czy zapisać zmiany w pliku <a.q7x>?");
    r.caption = QStringLiteral("Potwierdzenie");
    r.icon = BoxIcon::Question;
    r.buttons = std::move(buttons);
    r.defaultButton = deflt;
    r.helpId = helpId;
    return r;
}

// Buttons of a box in the order they stand on screen.
QList<QPushButton*> buttonsOnScreen(QMessageBox& box)
{
    box.show();
    QList<QPushButton*> list;
    for (QAbstractButton* b : box.findChild<QDialogButtonBox*>()->buttons())
        if (auto* p = qobject_cast<QPushButton*>(b))
            list.append(p);
    std::sort(list.begin(), list.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    for (int i = 1; i < list.size(); ++i)
        EXPECT_LT(list[i - 1]->x(), list[i]->x()) << "buttons not laid out side by side";
    return list;
}

QStringList texts(const QList<QPushButton*>& buttons)
{
    QStringList t;
    for (auto* b : buttons)
        t.append(b->text());
    return t;
}

// Catches what QDesktopServices would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

}

TEST(Prompts, QuietDefaultAnswersDefaultButtonAndCancelsChoosers)
{
    // Install the quiet implementation explicitly: the default of a fresh process.
    std::unique_ptr<Prompts> previous = setPrompts(nullptr);
    EXPECT_EQ(prompts().messageBox(request({BtnYes, BtnNo, BtnCancel}, BtnNo)), BtnNo);
    FileRequest r;
    r.caption = QStringLiteral("a");
    EXPECT_FALSE(prompts().openFileName(r).has_value());
    EXPECT_FALSE(prompts().saveFileName(r).has_value());
    EXPECT_FALSE(prompts().folder("a", "b").has_value());
    EXPECT_FALSE(prompts().color(0x123456).has_value());
    setPrompts(std::move(previous));
}

TEST(Prompts, ScriptedRecordsAndAnswersFromQueues)
{
    ScriptedPromptsGuard guard;
    guard->answers = {BtnRetry};
    guard->files = {QString("/tmp/a.q7x"), std::nullopt};
    guard->colors = {0x0000FFu};

    EXPECT_EQ(prompts().messageBox(request({BtnRetry, BtnCancel}, BtnCancel)), BtnRetry);
    // The queue is empty now: the default button answers.
    EXPECT_EQ(prompts().messageBox(request({BtnRetry, BtnCancel}, BtnCancel)), BtnCancel);
    ASSERT_EQ(guard->boxes.size(), 2);
    EXPECT_EQ(guard->boxes[0].text, QStringLiteral("Czy zapisać zmiany w pliku <a.q7x>?"));

    FileRequest open;
    open.caption = QStringLiteral("Wybór kosztorysu");
    open.folder = QStringLiteral("/dom/Moje kosztorysy");
    open.filter = QStringLiteral("Kosztorysy Q7 (*.q7x)|*.q7x|Wszystkie pliki (*.*)|*.*");
    open.defaultExt = QStringLiteral("q7x");
    FileRequest save = open;
    save.caption = QStringLiteral("Zapisz kosztorys");
    save.fileName = QStringLiteral("Kosztorys 1.q7x");
    save.overwritePrompt = true;
    EXPECT_EQ(prompts().openFileName(open), std::optional<QString>("/tmp/a.q7x"));
    EXPECT_FALSE(prompts().saveFileName(save).has_value());
    EXPECT_FALSE(prompts().folder(QStringLiteral("Folder"), QStringLiteral("/dane")).has_value());
    // Every chooser request is kept whole, in order.
    ASSERT_EQ(guard->choosers.size(), 3);
    EXPECT_EQ(guard->choosers[0].kind, ChooserKind::Open);
    EXPECT_EQ(guard->choosers[0].request, open);
    EXPECT_EQ(guard->choosers[1].kind, ChooserKind::Save);
    EXPECT_EQ(guard->choosers[1].request, save);
    EXPECT_EQ(guard->choosers[2].kind, ChooserKind::Folder);
    EXPECT_EQ(guard->choosers[2].request.folder, QStringLiteral("/dane"));
    EXPECT_EQ(prompts().color(0), std::optional<uint32_t>(0x0000FFu));
    EXPECT_FALSE(prompts().color(0).has_value());

    prompts().beep(BoxSound::Hand);
    prompts().showHelp(17);
    EXPECT_EQ(guard->sounds, QList<BoxSound>{BoxSound::Hand});
    EXPECT_EQ(guard->helpShown, QList<int>{17});
}

// What happens while a box is up runs with the box already recorded and before it is answered:
// an answer queued meanwhile is the box's own, a box shown meanwhile comes after it.
TEST(Prompts, ScriptedRunsWhatHappensWhileABoxIsUp)
{
    ScriptedPromptsGuard guard;
    QStringList seen;
    guard->whileUp = [&](const MessageBoxRequest& up) {
        seen << QStringLiteral("%1:%2").arg(up.text).arg(guard->boxes.size());
        if (up.text == QStringLiteral("pierwsze")) {
            MessageBoxRequest inner = request({BtnOk}, BtnOk);
            inner.text = QStringLiteral("drugie");
            EXPECT_EQ(prompts().messageBox(inner), BtnOk);
            guard->answers << BtnNo;
        }
    };
    MessageBoxRequest first = request({BtnYes, BtnNo}, BtnYes);
    first.text = QStringLiteral("pierwsze");
    EXPECT_EQ(prompts().messageBox(first), BtnNo);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("pierwsze:1"), QStringLiteral("drugie:2")}));
    EXPECT_EQ(guard->boxTexts(), (QStringList{QStringLiteral("pierwsze"), QStringLiteral("drugie")}));
}

// Once the program's end has begun nothing is shown, whatever is installed: a box gives up as
// Esc would (its default where nothing gives up), a chooser is cancelled, no sound, no help;
// boxes posted from another thread before then come to nothing either.
TEST(Prompts, OnceTheEndHasBegunNothingShowsAndABoxGivesUp)
{
    ScriptedPromptsGuard guard;
    guard->answers = {BtnYes, BtnYes, BtnYes, BtnYes, BtnYes, BtnYes, BtnYes};
    guard->files = {QString("/tmp/a.q7x"), QString("/tmp/b.q7x"), QString("/tmp")};
    struct Case {
        QList<int> buttons;
        int deflt;
        int answer;
    };
    const Case cases[] = {
        {{BtnYes, BtnNo, BtnCancel}, BtnYes, BtnCancel},
        {{BtnYes, BtnNo}, BtnYes, BtnNo},
        {{BtnAbort, BtnRetry, BtnIgnore}, BtnRetry, BtnAbort},
        {{BtnClose}, BtnClose, BtnClose},
        {{BtnOk}, BtnOk, BtnOk},
        {{BtnOk, BtnHelp}, BtnOk, BtnOk},
        {{BtnRetry, BtnIgnore}, BtnIgnore, BtnIgnore},
    };
    std::thread([] { askBox(request({BtnOk}, BtnOk)); }).join();
    setEndBegun();
    for (const Case& c : cases)
        EXPECT_EQ(askBox(request(c.buttons, c.deflt)), c.answer) << c.buttons.size() << ' ' << c.deflt;
    QCoreApplication::sendPostedEvents();
    FileRequest r;
    r.caption = QStringLiteral("Zapisz kosztorys");
    EXPECT_FALSE(prompts().openFileName(r).has_value());
    EXPECT_FALSE(prompts().saveFileName(r).has_value());
    EXPECT_FALSE(prompts().folder(QStringLiteral("Folder"), QStringLiteral("/dane")).has_value());
    prompts().beep(BoxSound::Hand);
    prompts().showHelp(17);
    EXPECT_TRUE(endBegun());
    setEndBegun(false);
    EXPECT_TRUE(guard->boxes.isEmpty()) << guard->boxes.size();
    EXPECT_TRUE(guard->choosers.isEmpty());
    EXPECT_TRUE(guard->sounds.isEmpty());
    EXPECT_TRUE(guard->helpShown.isEmpty());
    // Afterwards the installed prompts answer again.
    EXPECT_EQ(prompts().messageBox(request({BtnYes, BtnNo}, BtnNo)), BtnYes);
    EXPECT_EQ(guard->boxes.size(), 1);
}

TEST(Prompts, GuardRestoresThePreviousImplementation)
{
    Prompts* before = &prompts();
    {
        ScriptedPromptsGuard outer;
        {
            ScriptedPromptsGuard inner;
            prompts().beep(BoxSound::Simple);
            EXPECT_EQ(inner->sounds.size(), 1);
            EXPECT_TRUE(outer->sounds.isEmpty());
        }
        prompts().beep(BoxSound::Simple);
        EXPECT_EQ(outer->sounds.size(), 1);
    }
    EXPECT_EQ(&prompts(), before);
}

TEST(Prompts, ApplicationTitle)
{
    const QString old = applicationTitle();
    setApplicationTitle(QStringLiteral("R7-Iduvada"));
    EXPECT_EQ(applicationTitle(), QStringLiteral("R7-Iduvada"));
    setApplicationTitle(old);
}

TEST(ClipboardFormats, StableNumberPerNameFromPrivateRange)
{
    const unsigned a = registerClipboardFormat(QStringLiteral("XQ7P Format"));
    const unsigned b = registerClipboardFormat(QStringLiteral("Inny format testowy"));
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_NE(a, b);
    EXPECT_EQ(registerClipboardFormat(QStringLiteral("XQ7P Format")), a);
    // Names are matched without regard to letter case, as the system's registry did.
    EXPECT_EQ(registerClipboardFormat(QStringLiteral("xq7p format")), a);
    EXPECT_EQ(clipboardFormatName(a), QStringLiteral("XQ7P Format"));
    EXPECT_EQ(clipboardFormatName(b), QStringLiteral("Inny format testowy"));
    EXPECT_EQ(clipboardFormatName(1), QString());
    EXPECT_EQ(registerClipboardFormat(QString()), 0u);
}

TEST(QtMessageBox, ButtonsStandInTheOrderAskedWithPolishTexts)
{
    struct Case {
        QList<int> buttons;
        QStringList texts;
    };
    const Case cases[] = {
        {{BtnOk}, {"OK"}},
        {{BtnOk, BtnCancel}, {"OK", "&Anuluj"}},
        {{BtnYes, BtnNo}, {"&Tak", "&Nie"}},
        {{BtnYes, BtnNo, BtnCancel}, {"&Tak", "&Nie", "&Anuluj"}},
        {{BtnRetry, BtnCancel}, {"P&onów", "&Anuluj"}},
        {{BtnAbort, BtnRetry, BtnIgnore, BtnHelp}, {"&Przerwij", "P&onów", "&Ignoruj", "Po&moc"}},
        {{BtnClose}, {"&Zamknij"}},
    };
    QtPrompts qt;
    for (const Case& c : cases) {
        auto box = qt.buildMessageBox(request(c.buttons, c.buttons.first()));
        EXPECT_EQ(texts(buttonsOnScreen(*box)), c.texts) << c.texts.join(",").toStdString();
        box->close();
    }
}

// Esc closes every box that has a button to give up with (Cancel, else No, else Abort, else
// Close, else a lone OK) and answers as that button; a box without one stays.
TEST(QtMessageBox, EscAnswersAsTheButtonThatGivesUp)
{
    struct Case {
        QList<int> buttons;
        int answer;   // -1: the box stays open
    };
    const Case cases[] = {
        {{BtnYes, BtnNo}, BtnNo},
        {{BtnYes, BtnNo, BtnCancel}, BtnCancel},
        {{BtnOk, BtnCancel}, BtnCancel},
        {{BtnOk}, BtnOk},
        {{BtnAbort, BtnRetry, BtnIgnore}, BtnAbort},
        {{BtnRetry, BtnCancel}, BtnCancel},
        {{BtnClose}, BtnClose},
        {{BtnOk, BtnHelp}, -1},
    };
    QtPrompts qt;
    for (const Case& c : cases) {
        auto box = qt.buildMessageBox(request(c.buttons, c.buttons.first()));
        buttonsOnScreen(*box);
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(box.get(), &esc);
        if (c.answer < 0) {
            EXPECT_TRUE(box->isVisible());
            box->close();
            continue;
        }
        EXPECT_FALSE(box->isVisible()) << c.answer;
        EXPECT_EQ(QtPrompts::resultOf(*box), c.answer);
    }
}

TEST(QtMessageBox, CaptionIconTextAndDefault)
{
    QtPrompts qt;
    MessageBoxRequest r = request({BtnYes, BtnNo, BtnCancel}, BtnNo);
    auto box = qt.buildMessageBox(r);
    EXPECT_EQ(box->windowTitle(), QStringLiteral("Potwierdzenie"));
    EXPECT_EQ(box->text(), r.text);
    EXPECT_EQ(box->icon(), QMessageBox::Question);
    ASSERT_NE(box->defaultButton(), nullptr);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("&Nie"));
    ASSERT_NE(box->escapeButton(), nullptr);
    EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("&Anuluj"));

    const std::pair<BoxIcon, QMessageBox::Icon> icons[] = {
        {BoxIcon::None, QMessageBox::NoIcon}, {BoxIcon::Warning, QMessageBox::Warning},
        {BoxIcon::Error, QMessageBox::Critical}, {BoxIcon::Information, QMessageBox::Information},
        {BoxIcon::Question, QMessageBox::Question}};
    for (auto [ours, theirs] : icons) {
        r.icon = ours;
        EXPECT_EQ(qt.buildMessageBox(r)->icon(), theirs);
    }
}

// A box belongs to the window it is asked from: the modal window in front (a chooser the main
// window opened), else the main window the program set.
TEST(QtMessageBox, ABoxBelongsToTheModalWindowInFront)
{
    QMainWindow main;
    main.show();
    QtPrompts qt;
    qt.setOwner(&main);
    QDialog chooser(&main);
    chooser.setWindowModality(Qt::ApplicationModal);
    chooser.show();
    EXPECT_EQ(qt.buildMessageBox(request({BtnOk}, BtnOk))->parentWidget(), &chooser);
    chooser.hide();
    EXPECT_EQ(qt.buildMessageBox(request({BtnOk}, BtnOk))->parentWidget(), &main);
}

TEST(QtMessageBox, PressedButtonGivesItsCode)
{
    QtPrompts qt;
    const QList<int> set = {BtnAbort, BtnRetry, BtnIgnore};
    for (int i = 0; i < set.size(); ++i) {
        auto box = qt.buildMessageBox(request(set, BtnAbort));
        QList<QPushButton*> buttons = buttonsOnScreen(*box);
        buttons[i]->click();
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(QtPrompts::resultOf(*box), set[i]);
    }
    // A box closed without a button answers 0.
    auto box = qt.buildMessageBox(request({BtnYes, BtnNo}, BtnYes));
    EXPECT_EQ(QtPrompts::resultOf(*box), 0);
}

TEST(QtMessageBox, HelpButtonOpensHelpFileAndKeepsTheBoxOpen)
{
    const QString dir = q7test::freshDir("help");
    const QString helpFile = dir + "/Q7CTRL.HLP";
    QFile f(helpFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("help");
    f.close();

    UrlCatcher catcher;
    QDesktopServices::setUrlHandler("file", &catcher, "open");

    QtPrompts qt(helpFile);
    auto box = qt.buildMessageBox(request({BtnOk, BtnHelp}, BtnOk, 42));
    QList<QPushButton*> buttons = buttonsOnScreen(*box);
    ASSERT_EQ(buttons.size(), 2);
    buttons[1]->click();
    EXPECT_TRUE(box->isVisible());
    ASSERT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(catcher.opened[0], QUrl::fromLocalFile(helpFile));
    buttons[0]->click();
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(QtPrompts::resultOf(*box), BtnOk);

    // No help file: nothing is opened.
    QtPrompts noHelp(dir + "/brak.hlp");
    noHelp.showHelp(1);
    EXPECT_EQ(catcher.opened.size(), 1);
    QDesktopServices::unsetUrlHandler("file");
}

TEST(Colors, SystemColourRefAndQtRgbConvertBothWays)
{
    const std::pair<uint32_t, uint32_t> cases[] = {
        {0x000000FFu, 0xFFFF0000u},   // red
        {0x0000FF00u, 0xFF00FF00u},   // green
        {0x00FF0000u, 0xFF0000FFu},   // blue
        {0x00123456u, 0xFF563412u},
    };
    for (auto [ref, rgb] : cases) {
        EXPECT_EQ(rgbFromColorRef(ref), rgb);
        EXPECT_EQ(colorRefFromRgb(rgb), ref);
    }
}

#include "test_prompts.moc"

TEST(Prompts, BoxesOffTheGuiThreadArePostedAndNeverWaitedFor)
{
    ScriptedPromptsGuard guard;
    MessageBoxRequest info;
    info.text = QStringLiteral("Obliczenia zakończone.");
    info.caption = QStringLiteral("Informacja");
    info.buttons = {BtnOk};
    MessageBoxRequest question = request({BtnYes, BtnNo}, BtnNo);

    int infoAnswer = -1, questionAnswer = -1;
    std::thread worker([&] {
        infoAnswer = askBox(info);
        questionAnswer = askBox(question);
    });
    worker.join();
    // Both answered with their default at once; nothing was shown on the worker.
    EXPECT_EQ(infoAnswer, BtnOk);
    EXPECT_EQ(questionAnswer, BtnNo);
    EXPECT_TRUE(guard->boxes.isEmpty());

    // The information box comes up on the GUI thread; the question never does.
    QCoreApplication::processEvents();
    ASSERT_EQ(guard->boxes.size(), 1);
    EXPECT_EQ(guard->boxes[0].text, info.text);

    // On the GUI thread the box is the prompts' own, answered from the queue.
    guard->answers = {BtnCancel};
    EXPECT_EQ(askBox(question), BtnCancel);
    EXPECT_EQ(guard->boxes.size(), 2);
}

TEST(QtPromptsChooser, RequestSetsUpTheChooser)
{
    struct Case {
        QString filter;
        int index;
        QStringList expected;
        QString selected;
    };
    const Case cases[] = {
        {QStringLiteral("Kosztorysy Q7 (*.q7x)|*.q7x|Rejestry Q7 (*.q7r)|*.q7r|Wszystkie pliki (*.*)|*.*"), 2,
         {QStringLiteral("Kosztorysy Q7 (*.q7x)"), QStringLiteral("Rejestry Q7 (*.q7r)"), QStringLiteral("Wszystkie pliki (*.*)")},
         QStringLiteral("Rejestry Q7 (*.q7r)")},
        // A description without patterns of its own gets them; several patterns by ";".
        {QStringLiteral("Kosztorysy Norma|*.xml;*.XML"), 1, {QStringLiteral("Kosztorysy Norma (*.xml *.XML)")},
         QStringLiteral("Kosztorysy Norma (*.xml *.XML)")},
        // An index past the list selects the last entry.
        {QStringLiteral("Pliki tekstowe (*.txt)|*.txt"), 7, {QStringLiteral("Pliki tekstowe (*.txt)")},
         QStringLiteral("Pliki tekstowe (*.txt)")},
    };
    QtPrompts qt;
    for (const Case& c : cases) {
        EXPECT_EQ(QtPrompts::qtFilters(c.filter), c.expected) << c.filter.toStdString();
        FileRequest r;
        r.caption = QStringLiteral("Wybór kosztorysu");
        r.folder = QDir::tempPath();
        r.filter = c.filter;
        r.filterIndex = c.index;
        r.defaultExt = QStringLiteral("q7x");
        auto dialog = qt.buildFileDialog(r, false);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        EXPECT_EQ(dialog->windowTitle(), r.caption);
        EXPECT_EQ(dialog->selectedNameFilter(), c.selected);
        EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("q7x"));
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
    }
    FileRequest save;
    save.caption = QStringLiteral("Zapisz kosztorys");
    save.filter = QStringLiteral("Kosztorysy (*.q7x)|*.q7x");
    save.overwritePrompt = true;
    auto dialog = qt.buildFileDialog(save, true);
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
    save.overwritePrompt = false;
    EXPECT_TRUE(qt.buildFileDialog(save, true)->testOption(QFileDialog::DontConfirmOverwrite));
}

TEST(Prompts, ChoosersStartInTheNearestExistingFolder)
{
    const QString root = QDir(q7test::freshDir(QStringLiteral("startfolder"))).canonicalPath();
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/Dokumenty/Moje kosztorysy")));
    QFile file(root + QStringLiteral("/Dokumenty/plik.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Case {
        QString folder;
        QString start;
    };
    const Case cases[] = {
        {QString(), QString()},
        {root + QStringLiteral("/Dokumenty/Moje kosztorysy"), root + QStringLiteral("/Dokumenty/Moje kosztorysy")},
        {root + QStringLiteral("/Dokumenty/Moje kosztorysy/"), root + QStringLiteral("/Dokumenty/Moje kosztorysy")},
        // Missing: the nearest parent that exists, however far up.
        {root + QStringLiteral("/Dokumenty/Kosztorysy 2026"), root + QStringLiteral("/Dokumenty")},
        {root + QStringLiteral("/Brak/Moje kosztorysy/Maj"), root},
        // A file is no folder.
        {root + QStringLiteral("/Dokumenty/plik.txt"), root + QStringLiteral("/Dokumenty")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(existingFolder(c.folder), c.start) << c.folder.toStdString();
    // Nothing is made on the way.
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Brak")));
    EXPECT_FALSE(QFileInfo::exists(root + QStringLiteral("/Dokumenty/Kosztorysy 2026")));

    // The Qt chooser asked for a missing folder starts in its parent with an empty file name.
    QtPrompts qt;
    FileRequest r;
    r.caption = QStringLiteral("Wybór kosztorysu");
    r.folder = root + QStringLiteral("/Dokumenty/Kosztorysy 2026");
    r.filter = QStringLiteral("Kosztorysy Q7 (*.q7x)|*.q7x");
    for (bool save : {false, true}) {
        auto dialog = qt.buildFileDialog(r, save);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        EXPECT_EQ(dialog->directory().absolutePath(), root + QStringLiteral("/Dokumenty"));
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), QString()) << save;
    }
}

// A request that names no folder starts in the program's start folder, not in the working
// folder; one that names a folder, or a file name with its folder, keeps it.
TEST(Prompts, ChoosersWithoutAFolderStartInTheProgramsStartFolder)
{
    const QString root = QDir(q7test::freshDir(QStringLiteral("startprovider"))).canonicalPath();
    const QString estimates = root + QStringLiteral("/Moje kosztorysy");
    const QString other = root + QStringLiteral("/inny");
    ASSERT_TRUE(QDir().mkpath(estimates) && QDir().mkpath(other));
    int asked = 0;
    setStartFolder([&] {
        ++asked;
        return estimates;
    });
    QtPrompts qt;
    struct Case {
        QString folder, fileName, start;
    };
    const Case cases[] = {
        {QString(), QString(), estimates},
        {QString(), QStringLiteral("*.q7r"), estimates},
        {QString(), QStringLiteral("opis.txt"), estimates},
        {other, QString(), other},
        {QString(), other + QStringLiteral("/opis.txt"), other},
    };
    for (const Case& c : cases) {
        FileRequest r;
        r.caption = QStringLiteral("Wybór pliku");
        r.folder = c.folder;
        r.fileName = c.fileName;
        auto dialog = qt.buildFileDialog(r, false);
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        EXPECT_EQ(dialog->directory().absolutePath(), c.start) << c.fileName.toStdString();
    }
    EXPECT_EQ(asked, 3);
    setStartFolder(nullptr);
    EXPECT_EQ(startFolder(), QString());
}

TEST(QtTexts, StandardButtonsAndDialogsSpeakPolish)
{
    ASSERT_TRUE(installPolishQtTexts());
    // Once: a second call keeps the one translator.
    EXPECT_TRUE(installPolishQtTexts());
    EXPECT_EQ(qApp->findChildren<QTranslator*>().size(), 1);
    QDialogButtonBox buttons(QDialogButtonBox::Cancel | QDialogButtonBox::Save | QDialogButtonBox::Yes);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Anuluj"));
    EXPECT_EQ(buttons.button(QDialogButtonBox::Yes)->text(), QStringLiteral("&Tak"));
    QFileDialog chooser;
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    auto* look = chooser.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(look, nullptr);
    EXPECT_NE(look->text(), QStringLiteral("Look in:"));
    for (QTranslator* t : qApp->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(t);
        delete t;
    }
}

TEST(ScriptedModal, StepsFillAndAnswerWithoutALoop)
{
    ScriptedModalGuard guard;
    QDialog first;
    first.setObjectName(QStringLiteral("dlgFirst"));
    first.setWindowTitle(QStringLiteral("Pierwszy"));
    auto* edit = new QLineEdit(&first);
    guard.steps << [](QDialog& d) {
        d.findChild<QLineEdit*>()->setText(QStringLiteral("wpisane"));
        d.accept();
    };
    guard.steps << [](QDialog&) {};   // neither accepts nor rejects: rejected
    EXPECT_EQ(runModal(first), QDialog::Accepted);
    EXPECT_EQ(edit->text(), QStringLiteral("wpisane"));
    EXPECT_FALSE(first.isVisible());

    QDialog second;
    second.setWindowTitle(QStringLiteral("Drugi"));
    EXPECT_EQ(runModal(second), QDialog::Rejected);
    // No steps left: rejected.
    EXPECT_EQ(runModal(second), QDialog::Rejected);
    EXPECT_EQ(guard.titles, (QStringList{QStringLiteral("Pierwszy"), QStringLiteral("Drugi"), QStringLiteral("Drugi")}));
    EXPECT_EQ(guard.names.first(), QStringLiteral("dlgFirst"));
}

// A modal dialog belongs to the window it is opened from while it runs: the window manager
// keeps it over that window and brings it back with it. Without a parent, or with one that is
// not shown (a window kept for the next time), it belonged to the application's hidden leader
// window and stayed hidden when the minimised program was restored.
TEST(ScriptedModal, ADialogBelongsToTheWindowItIsOpenedFrom)
{
    QMainWindow main;
    main.setObjectName(QStringLiteral("main"));
    main.show();
    QDialog chooser(&main);   // another modal window in front, opened from the main window
    chooser.setObjectName(QStringLiteral("chooser"));
    QWidget hiddenHost;       // a window not shown that keeps a dialog for later
    hiddenHost.setObjectName(QStringLiteral("hidden"));
    struct Case {
        const char* name;
        QWidget* parent;
        QWidget* active;   // the window in front when the dialog is run
        QWidget* owner;
    };
    const Case cases[] = {
        {"no parent, main window active", nullptr, &main, &main},
        {"no parent, no window active", nullptr, nullptr, &main},
        {"parent not shown", &hiddenHost, &main, &main},
        {"no parent, opened from another dialog", nullptr, &chooser, &chooser},
        {"parent shown", &main, &chooser, &main},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedModalGuard guard;
        if (c.active == &chooser)
            chooser.show();
        QApplication::setActiveWindow(c.active);
        QDialog dialog(c.parent);
        QWindow* owner = nullptr;
        guard.steps << [&](QDialog& d) {
            owner = d.windowHandle() ? d.windowHandle()->transientParent() : nullptr;
            d.accept();
        };
        EXPECT_EQ(runModal(dialog), QDialog::Accepted);
        EXPECT_EQ(owner, c.owner->windowHandle()) << (owner ? owner->objectName().toStdString() : "none");
        chooser.hide();
    }
}
