// The main window: its commands as the user sees them, the menu states, estimate windows made,
// numbered, opened and freed, messages to the active window, the command line and drops.
#include "shelltest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <testenv.h>

#include <Q7CMenuStates.h>
#include <Q7CReg.h>
#include <Q7CSystem.h>

#include <QApplication>
#include <QCoreApplication>
#include <QMdiArea>
#include <QMimeData>
#include <QUrl>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QImage>
#include <QPixmap>
#include <QToolBar>

#include <functional>
#include <utility>
#include <unistd.h>

using namespace shelltest;

namespace {

// Reads a menu as the list of its captions, with "-" for a separator. Hidden entries are left out,
// except mnuImpQ7Old: that one stays hidden until UpdateMenuStates runs, and naming it here lets
// the expected tools menu be written in full before that call.
QStringList menuTexts(QMenu* menu)
{
    QStringList t;
    for (QAction* a : menu->actions()) {
        if (a->isSeparator())
            t << QStringLiteral("-");
        else if (a->isVisible() || a->objectName() == QLatin1String("mnuImpQ7Old"))
            t << a->text();
    }
    return t;
}

// The title is compared with its ampersand, so "&Okno" matches and "Okno" does not. With no match
// the result is null, and menuTexts dereferences what it is given, so callers must pass a title
// that exists.
QMenu* topMenu(TFQ7CMain& main, const QString& title)
{
    for (QAction* a : main.menuBar()->actions())
        if (a->text() == title)
            return a->menu();
    return nullptr;
}

}

// Nearly all checks read the window as its constructor leaves it. UpdateMenuStates comes last
// because it makes mnuImpQ7Old visible, and the check just before it needs that entry still
// hidden.
TEST(MainWindow, MenusItemsShortcutsAndHints)
{
    // Locals are destroyed in reverse order, so the registry directory declared first outlives the
    // shell that is built and torn down while it is in force. The other tests keep the same order.
    q7test::ScopedRegistryDir reg;
    Shell shell;
    TFQ7CMain& main = *shell.main;
    EXPECT_EQ(main.windowTitle(), QStringLiteral("R7-Iduvada"));
    QStringList bar;
    for (QAction* a : main.menuBar()->actions())
        bar << a->text();
    EXPECT_EQ(bar, (QStringList{"&Kosztorys", "&Rejestry", "&Narzędzia", "&Okno", "Pomo&c"}));

    EXPECT_EQ(menuTexts(topMenu(main, "&Kosztorys")),
              (QStringList{"&Nowy kosztorys", "&Otwórz", "&Zamknij", "Zapi&sz", "Z&apisz jako...", "Otwó&rz ponownie",
                           "&Import", "&Eksport", "-", "&Wydruk", "-", "&Koniec"}));
    EXPECT_EQ(menuTexts(topMenu(main, "&Rejestry")),
              (QStringList{"Rejestr katalogów &KNR", "Rejestr nakładów &RMS", "Rejestr &grup RMS", "&Dane globalne",
                           "K&ontrahenci", "&Szukaj w katalogach", "Seko&cenbud", "&Eksport rejestru", "&Import rejestru"}));
    EXPECT_EQ(menuTexts(topMenu(main, "&Narzędzia")),
              (QStringList{"&Konfiguracja", "&Parametry strony tytułowej", "&Import cen", "Podział &nazw nakładów RMS",
                           "Import &danych z Q7", "Import z wersji DOS", "Analiza wariantów"}));
    EXPECT_EQ(menuTexts(main.Action("mnuImpDos")->menu()), QStringList{"Import nakładów własnych"});
    QStringList window = menuTexts(topMenu(main, "&Okno"));
    // Only the first five entries are compared, so whatever follows them in the window menu cannot
    // fail the test.
    EXPECT_EQ(window.mid(0, 5), (QStringList{"&Kaskadowo", "&Horyzontalnie", "&Pionowo", "&Minimalizuj wszystkie", "&Ułóż wszystkie"}));
    EXPECT_EQ(menuTexts(topMenu(main, "Pomo&c")),
              (QStringList{"&Informacje o programie...", "&Tarvio w Internecie", "&Spis treści"}));
    EXPECT_EQ(menuTexts(main.Action("mnuInternet")->menu()), (QStringList{"Strona &główna...", "&Napisz do nas ..."}));

    // One row for each command checked. An empty shortcut or status is itself an expectation: the
    // action must have none. Only a null tip means "not checked"; FileNew, for example, must have
    // Ctrl+N and an empty status, while its tool tip may be anything.
    struct Hint {
        const char* name;
        const char* shortcut;
        const char* status;
        const char* tip;
    };
    const Hint hints[] = {
        {"mnuFile", "", "Komendy związane z plikami kosztorysów", nullptr},
        {"FileNew", "Ctrl+N", "", nullptr},
        {"FileOpen1", "Ctrl+O", "Otwarcie istniejącego kosztorysu lub pliku danych", nullptr},
        {"FileClose1", "", "Zamknięcie bieżącego kosztorysu", nullptr},
        {"mnuSave", "Ctrl+S", "Zapisanie bieżącego kosztorysu", nullptr},
        {"mnuSaveAs", "", "Zapisanie bieżącego kosztorysu pod nową nazwą", nullptr},
        {"FileExit1", "", "Koniec pracy aplikacji", nullptr},
        {"mnuTools", "", "Konfiguracja", nullptr},
        {"mnuWindow", "", "Komendy dotyczące okien", nullptr},
        {"WindowCascade1", "", "Ułóż okna kaskadowo", nullptr},
        {"WindowTileHorizontal1", "", "Ułóż okna horyzontalnie", nullptr},
        {"WindowTileVertical1", "", "Ułóż okna pionowo", nullptr},
        {"WindowMinimizeAll1", "", "Minimalizuj wszystkie okna", nullptr},
        {"WindowArrangeAll1", "", "Ułóż wszystkie okna", nullptr},
        {"mnuHelp", "", "Pomoc", nullptr},
        {"HelpContents1", "F1", "", nullptr},
        {"tbOpen", "", "Otwórz kosztorys", "Otwórz"},
        {"tbSave", "", "Zapisz bieżący kosztorys", "Zapisz"},
        {"tbSearch", "", "Przeszukiwanie katalogów nakładów rzeczowych", "Przeszukiwanie katalogów nakładów rzeczowych"},
        {"tbNewPos", "", "Nowa pozycja", "Nowa pozycja"},
        {"tbDelPos", "", "Usuń pozycję", "Usuń pozycję"},
        {"tbRecalc", "", "Przeliczenie kosztorysu", "Przeliczenie kosztorysu"},
        {"tbCut", "", "Wytnij zaznaczenie i wstaw do Schowka", "Wytnij"},
        {"tbCopy", "", "Kopiuj zaznaczenie do Schowka", "Kopiuj"},
        {"tbPaste", "", "Wstaw zawartość Schowka", "Wstaw"},
        {"tbConfig", "", "Konfiguracja", "Konfiguracja"},
    };
    for (const Hint& h : hints) {
        // Actions are looked up by object name, not by caption, so a caption may change without
        // touching this table, but a renamed action ends the test at the assertion below, before
        // the null pointer is used.
        QAction* a = main.Action(QLatin1String(h.name));
        ASSERT_NE(a, nullptr) << h.name;
        EXPECT_EQ(a->shortcut().toString(), QLatin1String(h.shortcut)) << h.name;
        // The expected text is decoded as UTF-8 because it holds Polish letters; the names and
        // shortcuts are plain ASCII, for which Latin-1 is enough.
        EXPECT_EQ(a->statusTip(), QString::fromUtf8(h.status)) << h.name;
        if (h.tip) {
            EXPECT_EQ(a->toolTip(), QString::fromUtf8(h.tip)) << h.name;
        }
    }
    // The tool bar, left to right, separators as "-".
    QStringList tools;
    // An action without an object name is listed as "edKnr". The expected list has that word once,
    // in fifth place, so an unnamed action anywhere else on the bar fails the comparison.
    for (QAction* a : main.findChild<QToolBar*>(QStringLiteral("ToolBar"))->actions())
        tools << (a->isSeparator() ? QStringLiteral("-") : a->objectName().isEmpty() ? QStringLiteral("edKnr") : a->objectName());
    EXPECT_EQ(tools, (QStringList{"tbNew", "tbOpen", "tbSave", "-", "edKnr", "tbSearch", "-", "tbNewPos", "tbDelPos", "tbRecalc",
                                  "tbPrint", "-", "tbCut", "tbCopy", "tbPaste", "-", "tbConfig", "-", "WindowCascade1",
                                  "WindowTileHorizontal1", "WindowTileVertical1"}));
    // Disabled until something is open.
    for (const char* name : {"tbSave", "tbNewPos", "tbDelPos", "tbRecalc", "tbPrint", "tbCut", "tbCopy", "tbPaste", "mnuVarAnalise"})
        EXPECT_FALSE(shell.action(name)->isEnabled()) << name;
    EXPECT_FALSE(shell.action("mnuImpQ7Old")->isVisible());
    main.UpdateMenuStates();
    EXPECT_TRUE(shell.action("mnuImpQ7Old")->isVisible());
    main.show();
}

namespace {

// How much a picture stands out from the background it is drawn on: cover times the
// difference in brightness, summed.
double Prominence(const QPixmap& pixmap, const QColor& background)
{
    // ARGB32 keeps the colour unmultiplied by the alpha, so cover and brightness can be read
    // separately below. In a premultiplied format a half-transparent pixel would already be
    // darkened and its cover would count twice.
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    const int bg = qGray(background.rgb());
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Each pixel adds between 0 and 1. On a white background (255) an opaque black pixel
            // adds 1.0 * 255 / 255 = 1, an opaque grey of 128 adds 127 / 255, about 0.5, and a
            // fully transparent one adds 0 whatever its colour. Dividing by 255.0 keeps the
            // arithmetic out of integers, where the quotients would be cut to 0.
            sum += qAlpha(p) / 255.0 * std::abs(qGray(p) - bg) / 255.0;
        }
    return sum;
}

}

// A tool button whose command is switched off looks so: its picture fades, a black one too
// ("Wydruk" kept its dark picture).
TEST(MainWindow, DisabledToolButtonsFade)
{
    q7test::ScopedRegistryDir reg;
    Shell shell;
    int pictures = 0;
    QToolBar* bar = shell.main->findChild<QToolBar*>(QStringLiteral("ToolBar"));
    // The background is taken from the bar's own palette, so the measure follows the style in use
    // instead of assuming a light one.
    const QColor background = bar->palette().color(QPalette::Window);
    for (QAction* a : bar->actions()) {
        // Separators and other entries without a picture have nothing to fade and are passed over.
        if (a->icon().isNull())
            continue;
        ++pictures;
        const double normal = Prominence(a->icon().pixmap(QSize(24, 24), QIcon::Normal), background);
        const double disabled = Prominence(a->icon().pixmap(QSize(24, 24), QIcon::Disabled), background);
        // The comparison is relative, so it suits thin and heavy pictures alike: one that scores
        // 200 when enabled must score below 100 when disabled. It is also strict, so a picture
        // that cannot be told from the background even when enabled (0 against 0) fails too.
        EXPECT_LT(disabled, normal / 2) << a->objectName().toStdString() << ": " << disabled << " of " << normal;
    }
    // Guards the loop itself: if the icons failed to load, each action would be passed over and
    // the test would succeed without having measured anything.
    EXPECT_GE(pictures, 8);
}

// Checks ComputeMenuStates as a function from input to result, with no window or database: each
// row fills a TQ7CMenuInput and compares the returned states. The optional results have three
// values, and an empty one differs from false: it is neither on nor off.
TEST(MenuStates, ByActiveWindowAndDatabases)
{
    using K = TQ7CMenuInput;
    // The row starts with the input (kind, the three clipboard answers, alive, the two
    // connections) and ends with the expected states. expCut and varAnalysis are optional because
    // an empty result must be told from false; varAnalysis, for example, is false for the estimate
    // rows and empty for the others.
    struct Case {
        K::Kind kind;
        bool cut, copy, paste, alive, sql, global;
        std::optional<bool> expCut;
        bool save, exportEst, exportReg;
        std::optional<bool> varAnalysis;
    };
    const Case cases[] = {
        // No window: nothing to save, cut, copy or paste.
        {K::None, true, true, true, true, false, false, false, false, false, false, std::nullopt},
        {K::Estimate, true, false, true, true, true, false, true, true, true, false, false},
        // A window being destroyed: no saving.
        {K::Estimate, false, false, false, false, true, true, false, false, true, false, false},
        // The register of inputs: its export, no saving.
        {K::RmsRegister, true, true, true, true, true, true, false, false, false, true, std::nullopt},
        {K::Other, true, true, true, true, false, true, false, false, false, false, std::nullopt},
    };
    // The rows give true clipboard answers to windows that are not estimates as well, to show that
    // those answers count only for an estimate. In the row of kind Other cut, copy and paste are
    // all true on input, and all three must come out false.
    for (const Case& c : cases) {
        K in;
        in.ActiveKind = c.kind;
        in.CanCut = c.cut;
        in.CanCopy = c.copy;
        in.CanPaste = c.paste;
        in.Alive = c.alive;
        in.SqlConnected = c.sql;
        in.GlobalConnected = c.global;
        const TQ7CMenuStates s = ComputeMenuStates(in);
        // Works because c is a reference into the array, so the difference of addresses is the
        // row's index, printed when a check fails. With a copy of the element the subtraction
        // would have no meaning.
        const int row = int(&c - cases);
        EXPECT_EQ(s.Cut, c.expCut) << row;
        if (c.kind == K::Estimate) {
            EXPECT_EQ(s.Copy, std::optional<bool>(c.copy)) << row;
            EXPECT_EQ(s.Paste, std::optional<bool>(c.paste)) << row;
            EXPECT_FALSE(s.PositionCommands.has_value()) << row;   // the window sets them
        } else {
            EXPECT_EQ(s.Copy, std::optional<bool>(false)) << row;
            EXPECT_EQ(s.Paste, std::optional<bool>(false)) << row;
            EXPECT_EQ(s.PositionCommands, std::optional<bool>(false)) << row;
        }
        EXPECT_EQ(s.Save, c.save) << row;
        // Close shares its expected value with Save, so the two must agree in each row. In the
        // third row a dying estimate has both off while Export stays on: Alive takes away the
        // first two only.
        EXPECT_EQ(s.Close, c.save) << row;
        EXPECT_EQ(s.Export, c.exportEst) << row;
        EXPECT_EQ(s.ExportRegister, c.exportReg) << row;
        EXPECT_EQ(s.VariantAnalysis, c.varAnalysis) << row;
        EXPECT_EQ(s.Database, c.sql) << row;
        EXPECT_EQ(s.GlobalData, c.global) << row;
        EXPECT_TRUE(s.ImportQ7Visible) << row;
    }
}

// The shell starts with no database connected, so the commands that need one must be off. The
// second half connects only the global one and looks at the single command that depends on it.
TEST(MainWindow, WithoutDatabaseNewOpenAndRegistersStayDisabled)
{
    q7test::ScopedRegistryDir reg;
    Shell shell;
    shell.main->UpdateMenuStates();
    for (const char* name : {"FileNew", "FileOpen1", "tbNew", "tbOpen", "mnuKnr", "mnuRms", "mnuHad", "mnuKon", "mnuImpPrice",
                             "mnuRmsDivide", "mnuGlb"})
        EXPECT_FALSE(shell.action(name)->isEnabled()) << name;
    // With its database the global registers' window opens.
    shell.services->globalConnected = true;
    // The states are computed anew after the flag changes; the test does not expect the flag to
    // reach the actions by itself.
    shell.main->UpdateMenuStates();
    EXPECT_TRUE(shell.action("mnuGlb")->isEnabled());
}

// The number comes from the highest one still open, not from a count. With 1 and 2 open and 1 then
// closed, one window is left, yet the next must be 3: counting windows would give 2 again and put
// two estimates of the same name side by side.
TEST(MainWindow, NewEstimatesAreNumberedAboveTheHighestOpen)
{
    q7test::ScopedRegistryDir reg;
    Shell shell;
    TFQ7CMain& main = *shell.main;
    TQ7CEstimateWindow* one = main.OpenEstimateFile(QString());
    TQ7CEstimateWindow* two = main.OpenEstimateFile(QString());
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->FileName(), QStringLiteral("Kosztorys 1"));
    EXPECT_EQ(two->FileName(), QStringLiteral("Kosztorys 2"));
    EXPECT_EQ(two->NewEstimateNumber(), 2);
    // Each new window got its information refreshed.
    EXPECT_EQ(shell.log.lines, (QStringList{"new:Kosztorys 1", "1131", "new:Kosztorys 2", "1131"}));
    // The parent is the MDI sub-window that holds the estimate. Deleting it deletes the estimate
    // with it, so "one" must not be used from here on.
    delete one->parentWidget();
    TQ7CEstimateWindow* three = main.OpenEstimateFile(QString());
    EXPECT_EQ(three->FileName(), QStringLiteral("Kosztorys 3"));
    EXPECT_EQ(main.EstimateWindows().size(), 2);
}

TEST(MainWindow, FailedOpenFreesTheWindowWithoutASecondMessage)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    Shell shell;
    // The hook is set before the open, so that it can adjust the fake child made by it. Here the
    // child is told to fail, which needs no real file: the path is only a name.
    shell.nextChild = [](FakeChild& c) { c.failOpen = true; };
    EXPECT_EQ(shell.main->OpenEstimateFile(QStringLiteral("/tmp/pusty.q7x")), nullptr);
    EXPECT_TRUE(shell.main->EstimateWindows().isEmpty());
    // No events are processed between the call and this check, so the sub-window has to be gone by
    // the time OpenEstimateFile returns. An empty frame left behind would show up here.
    EXPECT_TRUE(shell.main->MdiArea()->subWindowList().isEmpty());
    // The window reports its own failure; the main window adds nothing.
    EXPECT_TRUE(prompts->boxes.isEmpty());
}

TEST(MainWindow, PlainWindowShowsAnEmptyEstimateFailureOnce)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("emptyest"));
    const QString file = dir + QStringLiteral("/pusty.q7x");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A well-formed document whose root has no content, so what is reported is the empty estimate
    // and not a parsing error. The lines end in a bare carriage return.
    f.write("<?xml version=\"1.0\" encoding=\"Windows-1250\"?>\r<KOSZTORYS/>\r");
    f.close();
    Shell shell(false);
    EXPECT_EQ(shell.main->OpenEstimateFile(file), nullptr);
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Pusty kosztorys"));
    EXPECT_TRUE(shell.main->MdiArea()->subWindowList().isEmpty());

    // A missing file: its own text, once.
    EXPECT_EQ(shell.main->OpenEstimateFile(dir + QStringLiteral("/brak.q7x")), nullptr);
    // The boxes add up over both parts of the test: one from the empty file and exactly one more
    // from the missing one. The size is asserted before the second box is indexed.
    ASSERT_EQ(prompts->boxes.size(), 2);
    EXPECT_EQ(prompts->boxes[1].text, QStringLiteral("Nie odnaleziono pliku kosztorysu <") + dir + QStringLiteral("/brak.q7x>"));
}

// Runs each command against one active fake estimate and reads from its log which messages arrived
// and in what order. It then checks the enabled states that follow from the window's answers, and
// the states once the window is deleted.
TEST(MainWindow, CommandsGoToTheActiveEstimateWindow)
{
    q7test::ScopedRegistryDir reg;
    Shell shell;
    shell.nextChild = [](FakeChild& c) {
        c.canCut = true;
        c.canPaste = true;
    };
    shell.main->show();
    TQ7CEstimateWindow* w = shell.main->OpenEstimateFile(QString());
    shell.main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    // Opening the estimate has already written lines to the log; they are dropped so that the
    // comparison below starts with the first command.
    shell.log.lines.clear();
    // The estimate window enables the position buttons itself; copying it refuses here.
    shell.main->SetPositionCommands(true, true);
    for (const char* name : {"tbCut", "tbCopy", "tbPaste"})
        shell.action(name)->trigger();
    for (const char* name : {"tbRecalc", "tbPrint", "mnuPrint", "tbNewPos"})
        RunCommand(shell.action(name));
    // trigger() does nothing on a disabled action, so this line depends on SetPositionCommands
    // having switched the button on above. For the same reason the three clipboard buttons leave
    // only two lines, 768 and 770.
    shell.action("tbDelPos")->trigger();
    shell.action("mnuExport")->trigger();
    shell.main->SendToActive(UM_VARIANTANALYSIS);
    shell.main->SendToActive(UM_PRINT);   // nobody answers it
    EXPECT_EQ(shell.log.lines, (QStringList{"768", "770", "1130", "1130", "1130", "1132", "1133", "1135", "1134"}));
    // New positions follow the window's answer (F11 with them).
    EXPECT_TRUE(shell.main->NewPositionEnabled());
    // The button is still on after its command ran: deleting a position does not by itself change
    // what is allowed.
    EXPECT_TRUE(shell.action("tbDelPos")->isEnabled());
    // The window's answers set the clipboard buttons; saving is possible.
    shell.main->UpdateMenuStates();
    EXPECT_TRUE(shell.action("tbCut")->isEnabled());
    EXPECT_FALSE(shell.action("tbCopy")->isEnabled());
    EXPECT_TRUE(shell.action("tbPaste")->isEnabled());
    for (const char* name : {"tbSave", "mnuSave", "mnuSaveAs"})
        EXPECT_TRUE(shell.action(name)->isEnabled()) << name;
    for (const char* name : {"tbRecalc", "tbPrint", "mnuPrint", "tbNewPos", "mnuExport"})
        EXPECT_TRUE(shell.action(name)->isEnabled()) << name;
    // Once it is gone: nothing to save, print, close, cut, copy, paste or add.
    delete w->parentWidget();
    for (const char* name : {"tbSave", "mnuSave", "mnuSaveAs", "mnuExport", "mnuPrint", "tbPrint", "tbRecalc", "FileClose1",
                             "tbCut", "tbCopy", "tbPaste", "tbNewPos", "tbDelPos"})
        EXPECT_FALSE(shell.action(name)->isEnabled()) << name;
}

// Sorts files by extension without regard to letter case: e.Q7K is a catalogue and f.Q7X an
// estimate. Without an extension the two routes differ: /d/b opens as an estimate from the command
// line and is ignored when dropped. The paths need not exist, since the fake windows only log
// them.
TEST(MainWindow, CommandLineAndDroppedFilesByExtension)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    Shell shell;
    shell.main->OpenCommandLineFiles({"/d/a.q7x", "/d/b", "/d/c.txt", "/d/d.q7r", "/d/e.Q7K"});
    EXPECT_EQ(shell.log.lines, (QStringList{"open:/d/a.q7x", "1131", "open:/d/b", "1131", "q7r:/d/d.q7r", "q7k:/d/e.Q7K"}));
    shell.log.lines.clear();
    // A dropped file without extension is ignored; one of another kind is told as on the
    // command line.
    shell.main->OpenDroppedFiles({"/d/b", "/d/f.Q7X", "/d/g.doc"});
    // An opened estimate leaves two lines, the open and the refresh 1131; registers and catalogues
    // leave one.
    EXPECT_EQ(shell.log.lines, (QStringList{"open:/d/f.Q7X", "1131"}));
    const QString another = QStringLiteral(">.\n\rProgram otwiera kosztorysy (*.q7x), katalogi (*.q7k) i rejestry (*.q7r).");
    // The boxes were not cleared between the two calls, unlike the log, so this list holds the
    // command line's message first and the drop's second.
    EXPECT_EQ(prompts->boxTexts(), (QStringList{QStringLiteral("Nieznany rodzaj pliku </d/c.txt") + another,
                                                QStringLiteral("Nieznany rodzaj pliku </d/g.doc") + another}));
    shell.log.lines.clear();
    // Dropped on the window from a file manager.
    QMimeData mime;
    // Of three addresses one survives: h.q7r is a local register, /d/i has no extension, and the
    // http address is not a local file, although its name ends in .q7x.
    mime.setUrls({QUrl::fromLocalFile("/d/h.q7r"), QUrl::fromLocalFile("/d/i"), QUrl("http://a.invalid/j.q7x")});
    shell.main->DropMime(mime);
    EXPECT_EQ(shell.log.lines, QStringList{"q7r:/d/h.q7r"});
}

// A file of another kind and a folder named like a file of the program open nothing: each is
// told in a box that names it, on the command line, from a later start and dropped alike.
TEST(MainWindow, FilesOfAnotherKindAndFoldersAreToldByName)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("otherkinds"));
    QFile note(dir + QStringLiteral("/notatka.txt"));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("Zadzwonić do inwestora.\n");
    note.close();
    for (const char* folder : {"folder.q7x", "katalog.Q7K", "rejestr.q7r", "bez rozszerzenia"})
        ASSERT_TRUE(QDir(dir).mkdir(QLatin1String(folder)));
    const QString another = QStringLiteral(">.\n\rProgram otwiera kosztorysy (*.q7x), katalogi (*.q7k) i rejestry (*.q7r).");
    struct Case {
        const char* name;
        QString told;   // %1: the folder
    };
    const Case cases[] = {
        {"notatka.txt", QStringLiteral("Nieznany rodzaj pliku <%1/notatka.txt") + another},
        {"folder.q7x", QStringLiteral("<%1/folder.q7x> jest folderem, nie plikiem kosztorysu.")},
        {"katalog.Q7K", QStringLiteral("<%1/katalog.Q7K> jest folderem, nie plikiem katalogu.")},
        {"rejestr.q7r", QStringLiteral("<%1/rejestr.q7r> jest folderem, nie plikiem rejestru.")},
        {"bez rozszerzenia", QStringLiteral("<%1/bez rozszerzenia> jest folderem, nie plikiem kosztorysu.")},
    };
    // The ways by which a path reaches the window from outside. Running the same cases through
    // each keeps their messages identical, so a change made to one route alone is noticed.
    const std::pair<const char*, std::function<void(TFQ7CMain&, const QString&)>> ways[] = {
        {"command line", [](TFQ7CMain& m, const QString& f) { m.OpenCommandLineFiles({f}); }},
        {"later start", [](TFQ7CMain& m, const QString& f) { m.ActivateFromLaterCopy({f}); }},
        {"dropped", [](TFQ7CMain& m, const QString& f) {
             QMimeData mime;
             mime.setUrls({QUrl::fromLocalFile(f)});
             m.DropMime(mime);
         }},
    };
    for (const auto& [way, open] : ways) {
        for (const Case& c : cases) {
            // A dropped file (or folder) without extension is ignored, as it always was.
            const bool ignored = QLatin1String(way) == QLatin1String("dropped") && !QString::fromUtf8(c.name).contains(u'.');
            // Names the route and the file in each failure message; without it a failure inside
            // the double loop could not be told from its neighbours.
            SCOPED_TRACE(std::string(way) + ": " + c.name);
            Shell shell;
            // The prompts live through the whole test while the shell is new for each case, so
            // boxes left by the case before have to be cleared by hand.
            prompts->boxes.clear();
            open(*shell.main, dir + u'/' + QString::fromUtf8(c.name));
            EXPECT_EQ(prompts->boxTexts(), ignored ? QStringList() : QStringList{c.told.arg(dir)});
            // Only reads the first box if there is one. A missing box has already been reported by
            // the comparison above, and indexing an empty list would stop the run instead.
            if (!ignored && !prompts->boxes.isEmpty())
                EXPECT_EQ(prompts->boxes[0].icon, q7::BoxIcon::Error);
            EXPECT_TRUE(shell.log.lines.isEmpty()) << shell.log.lines.join(u'|').toStdString();
            EXPECT_TRUE(shell.main->MdiArea()->subWindowList().isEmpty());
        }
    }
}

// An estimate already open is not opened in a second window, whichever way it is opened again
// and however its name is written (a link to it, a way round through "..", a hard link to it):
// its window comes to the front, shown again when it was an icon. Both windows saved, the later save dropped what
// the earlier one had saved. A file whose name differs in letter case is another file.
TEST(MainWindow, AnEstimateAlreadyOpenComesToTheFrontWhicheverWayItIsOpened)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    const QString dir = q7test::freshDir(QStringLiteral("openagain"));
    const QString file = dir + QStringLiteral("/Budowa.q7x");
    // Two separate files whose names differ only in letter case. This needs a file system that
    // tells case apart; elsewhere the second write would fall on the first file and the last row
    // of names below would mean nothing.
    for (const QString& f : {file, dir + QStringLiteral("/BUDOWA.q7x")}) {
        QFile estimate(f);
        ASSERT_TRUE(estimate.open(QIODevice::WriteOnly));
        estimate.write("<KOSZTORYS/>");
    }
    ASSERT_TRUE(QFile::link(file, dir + QStringLiteral("/skrot.q7x")));
    // A hard link is a second name for the same file, with no target to resolve: cleaning up or
    // resolving the path still gives twardy.q7x. Only comparing the identity of the files
    // themselves can tell that it is Budowa.q7x.
    ASSERT_EQ(::link(QFile::encodeName(file).constData(), QFile::encodeName(dir + QStringLiteral("/twardy.q7x")).constData()), 0);
    // The folder must exist, because the system looks up "inny" before it steps back through "..".
    ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("inny")));

    const std::pair<const char*, std::function<void(TFQ7CMain&, const QString&)>> ways[] = {
        {"Kosztorys > Otwórz", [&](TFQ7CMain& m, const QString& f) {
             // The scripted file dialog answers with this path, so the command runs through its
             // normal course without anybody choosing.
             prompts->files = {f};
             RunCommand(m.Action(QStringLiteral("FileOpen1")));
         }},
        {"Otwórz ponownie", [](TFQ7CMain& m, const QString& f) {
             m.AddRecentFile(f);
             // Relies on the file just added standing first in the reopen menu.
             m.ReopenMenu()->actions().first()->trigger();
         }},
        {"command line", [](TFQ7CMain& m, const QString& f) { m.OpenCommandLineFiles({f}); }},
        {"later start", [](TFQ7CMain& m, const QString& f) { m.ActivateFromLaterCopy({f}); }},
        {"dropped", [](TFQ7CMain& m, const QString& f) {
             QMimeData mime;
             mime.setUrls({QUrl::fromLocalFile(f)});
             m.DropMime(mime);
         }},
    };
    // One way of writing the name. "same" tells whether it leads to the file already open: if so,
    // the window count must stay at two; if not, a third window must appear.
    struct Name {
        const char* what;
        QString name;
        bool minimised;   // its window an icon meanwhile
        bool same;
    };
    const Name names[] = {
        {"the same name", file, false, true},
        {"the same name, its window an icon", file, true, true},
        {"through a link", dir + QStringLiteral("/skrot.q7x"), false, true},
        {"through \"..\"", dir + QStringLiteral("/inny/../Budowa.q7x"), true, true},
        {"through a hard link", dir + QStringLiteral("/twardy.q7x"), false, true},
        {"another letter case", dir + QStringLiteral("/BUDOWA.q7x"), false, false},
    };
    // Five ways by six names give thirty runs, each with its own shell, so that no window or
    // recent file is carried from one run to the next.
    for (const auto& [way, open] : ways) {
        for (const Name& n : names) {
            SCOPED_TRACE(std::string(way) + ", " + n.what);
            Shell shell;
            shell.main->show();
            TQ7CEstimateWindow* first = shell.main->OpenEstimateFile(file);
            ASSERT_NE(first, nullptr);
            auto* firstSub = qobject_cast<QMdiSubWindow*>(first->parentWidget());
            if (n.minimised)
                firstSub->showMinimized();
            // Another estimate in front of it.
            TQ7CEstimateWindow* other = shell.main->OpenEstimateFile(QString());
            ASSERT_NE(other, nullptr);
            // The second estimate is made active on purpose: if the first were still in front, its
            // coming to the front could not be seen. The assertion two lines down proves this
            // starting point before the file is opened again.
            shell.main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(other->parentWidget()));
            QCoreApplication::processEvents();
            ASSERT_NE(shell.main->ActiveEstimate(), first);
            shell.log.lines.clear();
            prompts->boxes.clear();
            open(*shell.main, n.name);
            QCoreApplication::processEvents();
            EXPECT_TRUE(prompts->boxes.isEmpty()) << prompts->boxTexts().join(u'|').toStdString();
            if (n.same) {
                EXPECT_EQ(shell.main->EstimateWindows().size(), 2);
                // Checks the log as well as the window count, since a window that was opened and
                // closed again at once would leave the count at two.
                EXPECT_FALSE(shell.log.lines.join(u'|').contains(QStringLiteral("open:"))) << shell.log.lines.join(u'|').toStdString();
                EXPECT_EQ(shell.main->ActiveEstimate(), first);
                EXPECT_FALSE(firstSub->isMinimized());
                EXPECT_TRUE(firstSub->isVisible());
            } else {
                EXPECT_EQ(shell.main->EstimateWindows().size(), 3);
                EXPECT_EQ(shell.log.lines.value(0), QStringLiteral("open:") + n.name);
            }
        }
    }

    // An estimate never saved has no file of its own: one of that name opens beside it.
    Shell shell;
    TQ7CEstimateWindow* unsaved = shell.main->OpenEstimateFile(QString());
    ASSERT_NE(unsaved, nullptr);
    // Gives the unsaved window the very name of an existing file. A search that compared names
    // alone would return this window, and the file on disk would never be shown.
    unsaved->SetFileName(file);
    // A null result would pass this line too; the count of two on the next one rules out an open
    // that failed.
    ASSERT_NE(shell.main->OpenEstimateFile(file), unsaved);
    EXPECT_EQ(shell.main->EstimateWindows().size(), 2);
}

// Both dialogs work on one request that keeps its fields between uses. The order open, import,
// open shows which fields the second open sets again and which still hold what the import left
// there.
TEST(MainWindow, OpenDialogAndRegisterImportShareTheirRequest)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    Shell shell;
    // The scripted answers are used up one for each dialog, in this order. The first one picks a
    // register in the dialog for estimates, and the log shows that the extension decides what is
    // done with it, not the command that asked.
    prompts->files = {QStringLiteral("/d/r.Q7R"), QStringLiteral("/d/x.q7r"), QStringLiteral("/d/k.q7x")};
    shell.main->FileOpen();
    RunCommand(shell.action("mnuImportXml"));
    shell.main->FileOpen();
    ASSERT_EQ(prompts->choosers.size(), 3);
    // References are taken only after all three dialogs have run, because a list that grows may
    // move its elements.
    const q7::FileRequest& first = prompts->choosers[0].request;
    EXPECT_EQ(first.caption, QStringLiteral("Wybór kosztorysu"));
    EXPECT_EQ(first.defaultExt, QStringLiteral("q7x"));
    EXPECT_EQ(first.filterIndex, 1);
    EXPECT_EQ(first.folder, SystemFolders.EstimatesDir);
    EXPECT_EQ(first.filter, QStringLiteral("Kosztorysy Q7 (*.q7x)|*.q7x|Rejestry Q7 (*.q7r)|*.q7r|Kosztorysy Q7 (*.xml)|*.xml|"
                                           "Kosztorysy Q7 (*.dat)|*.dat|Kosztorysy S (*.xml)|*.xml|Wszystkie pliki (*.*)|*.*"));
    const q7::FileRequest& reg2 = prompts->choosers[1].request;
    EXPECT_EQ(reg2.caption, QStringLiteral("Wybór rejestru"));
    // The index counts from 1 over the pairs of caption and pattern in the filter text: 1 is the
    // estimates' *.q7x, 2 the registers' *.q7r.
    EXPECT_EQ(reg2.filterIndex, 2);
    EXPECT_EQ(reg2.folder, SystemFolders.EstimatesDir);
    EXPECT_EQ(reg2.defaultExt, QStringLiteral("q7r"));
    EXPECT_EQ(reg2.fileName, QStringLiteral("*.q7r"));
    // Open resets only the filter, and the title that names what is chosen.
    const q7::FileRequest& again = prompts->choosers[2].request;
    EXPECT_EQ(again.caption, QStringLiteral("Wybór kosztorysu"));
    EXPECT_EQ(again.filterIndex, 1);
    // Still the import's extension and file name, not q7x: opening does not put these two back.
    EXPECT_EQ(again.defaultExt, QStringLiteral("q7r"));
    EXPECT_EQ(again.fileName, QStringLiteral("*.q7r"));
    EXPECT_EQ(shell.log.lines, (QStringList{"q7r:/d/r.Q7R", "q7r:/d/x.q7r", "open:/d/k.q7x", "1131"}));
}

TEST(MainWindow, RegisterCommandsReachTheirWindows)
{
    q7test::ScopedRegistryDir reg;
    Shell shell;
    // Disabled: they need the main database, which this shell has not opened (the catalogue
    // register and search, the registers of inputs and groups, the price and old-data imports).
    shell.services->globalConnected = true;
    shell.main->UpdateMenuStates();
    const char* const names[] = {"mnuKnr", "mnuHad", "mnuGlb", "mnuKon", "mnuSearch", "tbSearch", "mnuSek",
                                 "mnuImpPrice", "mnuImpQ7Old", "mnuImpDosRmsNew", "mnuRmsDivide", "mnuRms"};
    for (const char* name : names) {
        // The global registers follow their own database; Sekocenbud is built; the registers
        // of inputs and groups wait for the main database.
        EXPECT_EQ(shell.action(name)->isEnabled(), qstrcmp(name, "mnuGlb") == 0 || qstrcmp(name, "mnuSek") == 0) << name;
        // Runs the command even when its action is disabled, which trigger() would not do. This is
        // how the link between each action and its window can be checked while most of them are
        // switched off.
        RunCommand(shell.action(name));
    }
    // One line for each name, in the order of the array. Number 4 appears twice because the menu
    // entry and the tool button for searching lead to the same command; 6 is missing here and
    // belongs to mnuFpPar below.
    EXPECT_EQ(shell.log.lines, (QStringList{"run:0", "run:1", "run:2", "run:3", "run:4", "run:4", "run:5", "run:7",
                                            "run:8", "run:9", "run:10", "rms:0"}));
    // The title-page fields' editor is built.
    EXPECT_TRUE(shell.action("mnuFpPar")->isEnabled());
    RunCommand(shell.action("mnuFpPar"));
    EXPECT_EQ(shell.log.lines.last(), QStringLiteral("run:6"));
}

// Folders given on the command line open nothing, whether they carry the extension of an estimate
// or none. The second part follows an old .DAT file, recognised in capitals too.
TEST(MainWindow, FoldersAndConvertedEstimates)
{
    q7test::ScopedRegistryDir reg;
    Shell shell;
    const QString dir = q7test::freshDir(QStringLiteral("folder.q7x"));
    const QString plain = q7test::freshDir(QStringLiteral("plainfolder"));
    shell.main->OpenCommandLineFiles({dir, plain});
    EXPECT_TRUE(shell.log.lines.isEmpty());
    // A DOS-era estimate is converted: it has no file of its own yet.
    TQ7CEstimateWindow* w = shell.main->OpenEstimateFile(QStringLiteral("/d/STARY.DAT"));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(shell.log.lines.first(), QStringLiteral("dat:/d/STARY.DAT"));
    // A number above zero marks the estimate as a new one, as with those opened without a file
    // name, so its window is not taken for an open copy of STARY.DAT.
    EXPECT_GT(w->NewEstimateNumber(), 0);
}

TEST(MainWindow, ActiveEstimateWindowMergesItsMenus)
{
    q7test::ScopedRegistryDir reg;
    Shell shell;
    QMenu edit(QStringLiteral("&Edycja"));
    QMenu view(QStringLiteral("&Widok"));
    // The fake child hands over pointers to menus that belong to this test. They must outlive the
    // window that shows them, which is why the window is deleted further down, before the menus go
    // out of scope.
    shell.nextChild = [&](FakeChild& c) { c.menus = {&edit, &view}; };
    shell.main->show();
    TQ7CEstimateWindow* w = shell.main->OpenEstimateFile(QString());
    shell.main->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(w->parentWidget()));
    auto titles = [&] {
        QStringList t;
        for (QAction* a : shell.main->menuBar()->actions())
            t << a->text();
        return t;
    };
    // The window's menus go in after the first entry, ahead of the registers, and not at the end
    // of the bar.
    EXPECT_EQ(titles(), (QStringList{"&Kosztorys", "&Edycja", "&Widok", "&Rejestry", "&Narzędzia", "&Okno", "Pomo&c"}));
    EXPECT_TRUE(shell.log.activated.contains(QStringLiteral("Kosztorys 1")));
    delete w->parentWidget();
    // The bar is compared only after pending events have run, so removing the menus may be
    // finished by a queued event.
    QCoreApplication::processEvents();
    EXPECT_EQ(titles(), (QStringList{"&Kosztorys", "&Rejestry", "&Narzędzia", "&Okno", "Pomo&c"}));
}

// Uses three shells on one registry: the first stores its size on closing, the second must open
// with it, and the third must ignore a damaged value. The size of an untouched start is measured
// beforehand in a registry of its own, so that it cannot pick up a stored one.
TEST(MainWindow, PlacementIsKeptBetweenStarts)
{
    QSize firstStart;
    {
        // Nothing kept yet: the size the first start opens with, at least 900 x 640.
        q7test::ScopedRegistryDir fresh;
        Shell shell;
        firstStart = shell.main->size();
        EXPECT_GE(firstStart.width(), 900);
        EXPECT_GE(firstStart.height(), 640);
    }
    q7test::ScopedRegistryDir reg;
    QRect placed;
    {
        Shell shell;
        shell.main->show();
        // 700 by 500 is below the 900 by 640 that a first start has at least, so a window that
        // ignored the stored value could not match by chance.
        shell.main->setGeometry(40, 50, 700, 500);
        // Read back instead of reusing the numbers above, since the window may be given a size
        // other than the one asked for. Only the size is compared later, not the position.
        placed = shell.main->geometry();
        EXPECT_TRUE(shell.main->close());
    }
    Shell again;
    EXPECT_EQ(again.main->geometry().size(), placed.size());
    // A value that is no placement changes nothing.
    SettingsStore.WriteUserString(QStringLiteral("Q7CMain\\Placement"), QStringLiteral("???"));
    Shell third;
    // The fallback is the first start's size, not the one "again" has just opened with.
    EXPECT_EQ(third.main->size(), firstStart);
}

TEST(MainWindow, WebCommandsNeedAnAddress)
{
    q7test::ScopedRegistryDir reg;
    q7::ScriptedPromptsGuard prompts;
    Shell shell;
    // Nothing to open: disabled, and the submenu with them.
    for (const char* name : {"mnuHome", "mnuMail", "mnuInternet"})
        EXPECT_FALSE(shell.action(name)->isEnabled()) << name;
    // RunCommand gets past the disabled state, so the handlers themselves are shown to stay silent
    // when no address is set.
    RunCommand(shell.action("mnuHome"));
    RunCommand(shell.action("mnuMail"));
    EXPECT_TRUE(prompts->boxes.isEmpty());
    // An address of another kind than the command's is refused with the command's message.
    SettingsStore.WriteMachineString(QStringLiteral("HomePageUrl"), QStringLiteral("file:///etc/passwd"));
    shell.main->UpdateMenuStates();
    // The command is enabled as soon as an address is stored; its kind is judged only when the
    // command runs. One usable entry is enough to enable the submenu, although the mail entry
    // stays off.
    EXPECT_TRUE(shell.action("mnuHome")->isEnabled());
    EXPECT_TRUE(shell.action("mnuInternet")->isEnabled());
    EXPECT_FALSE(shell.action("mnuMail")->isEnabled());
    shell.action("mnuHome")->trigger();
    // The refusal makes one sound and shows one box. The earlier silent calls added nothing, so
    // both counts are exactly one.
    EXPECT_EQ(prompts->sounds.size(), 1);
    ASSERT_EQ(prompts->boxes.size(), 1);
    EXPECT_EQ(prompts->boxes[0].text, QStringLiteral("Nie można uruchomić przeglądarki internetowej.\rSprawdź czy jest "
                                                     "poprawnie zainstalowana w tym komputerze."));
}
