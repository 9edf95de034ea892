#include "Q7CMain.h"

#include "Q7CCfgColors.h"
#include "Q7CIcons.h"
#include "Q7CInfo.h"
#include "Q7CPlainChild.h"
#include "Q7CSplash.h"
#include "Q7CTerminate.h"

#include <OxBoxes.h>
#include <Oxutil.h>

#include <Q7CConfig.h>
#include <Q7CConfigWindow.h>
#include <Q7CData.h>
#include <Q7CDataSql.h>
#include <Q7CMinimize.h>
#include <Q7CPriceData.h>
#include <Q7CReg.h>
#include <Q7CSocketsWin.h>
#include <Q7CSystem.h>
#include <Q7CPage.h>
#include <Q7CUtil.h>
#include <Q7CXml.h>
#include <q7/exception.h>
#include <q7/modal.h>
#include <q7/registry.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMimeData>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kTitle = QStringLiteral("R7-Iduvada");
const QString kEstimateFilter = QStringLiteral(
    "Kosztorysy Q7 (*.q7x)|*.q7x|Rejestry Q7 (*.q7r)|*.q7r|Kosztorysy Q7 (*.xml)|*.xml|"
    "Kosztorysy Q7 (*.dat)|*.dat|Kosztorysy S (*.xml)|*.xml|Wszystkie pliki (*.*)|*.*");

// A failure of one step is shown and the caller goes on.
template <typename F>
void guarded(F&& step)
{
    try {
        step();
    } catch (const EIBError& e) {
        // A database failure the data module told in the program's words is not told again.
        if (!e.Told())
            ErrorBox(e.message());
    } catch (const q7::ERegistryException& e) {
        // A settings file that cannot be written is told once by the settings store's warning.
        if (!e.told())
            ErrorBox(e.message());
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    } catch (const std::exception& e) {
        ErrorBox(QString::fromLocal8Bit(e.what()));
    }
}

QString extOf(const QString& fileName)
{
    return QFileInfo(fileName).suffix().toLower();
}

bool hasExt(const QString& fileName)
{
    return QFileInfo(fileName).fileName().contains(u'.');
}

// A menu caption shows "&" as itself.
QString captionOf(const QString& path)
{
    return QString(path).replace(u'&', QStringLiteral("&&"));
}

}

namespace {

// Runs a call after a window came into or left the frame, once the frame has taken it in.
class WindowsWatcher : public QObject {
public:
    WindowsWatcher(QObject* parent, std::function<void()> changed) : QObject(parent), m_changed(std::move(changed)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)
            QMetaObject::invokeMethod(this, m_changed, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_changed;
};

// The windows side by side within the area as it stands: a grid of as many columns as the
// square root of their number, the first windows of the top row taking two rows where the
// last row has fewer. Qt's own tiling grows the main window until every window fits at its
// smallest (ten estimate windows made it 2834 pixels wide, its buttons off the screen).
void TileWithin(QMdiArea& mdi)
{
    QList<QMdiSubWindow*> subs;
    for (QMdiSubWindow* sub : mdi.subWindowList())
        if (!sub->isHidden())
            subs << sub;
    const int n = int(subs.size());
    if (n == 0)
        return;
    const QRect area = mdi.viewport()->rect();
    const int columns = int(std::ceil(std::sqrt(double(n))));
    const int rows = (n + columns - 1) / columns;
    const int tall = rows * columns - n;   // windows of the top row that take two rows
    const auto edge = [](int total, int parts, int i) { return int(qint64(total) * i / parts); };
    int next = 0;
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns && next < n; ++column) {
            if (row == 1 && column < tall)
                continue;
            const int span = row == 0 && column < tall ? 2 : 1;
            const int left = edge(area.width(), columns, column);
            const int top = edge(area.height(), rows, row);
            subs[next++]->setGeometry(left, top, edge(area.width(), columns, column + 1) - left,
                                      edge(area.height(), rows, row + span) - top);
        }
    }
}

}

// ---- Per-user folders ---------------------------------------------------------------------------

QString UserRuntimeFolder()
{
    const QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat st {};
    if (folder.isEmpty() || !QDir::isAbsolutePath(folder) || ::stat(QFile::encodeName(folder).constData(), &st) != 0)
        return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return {};
    return folder;
}

void PrepareEmbeddedEngine(const QString& dataFolder)
{
    // The engine maps its lock tables from files of the lock folder and writes through the
    // mapping: a full disk there ends the process (SIGBUS). The runtime folder lies apart from
    // the home (in memory); without one, the data folder, whose room is checked before any
    // database is attached.
    if (qEnvironmentVariableIsEmpty("FIREBIRD_LOCK")) {
        QString folder;
        if (const QString runtime = UserRuntimeFolder(); !runtime.isEmpty()) {
            folder = runtime + QStringLiteral("/Q7Ctrl/firebird-lock");
            if (!QDir().mkpath(folder))
                folder.clear();
        }
        if (folder.isEmpty()) {
            folder = dataFolder + QStringLiteral("/firebird-lock");
            QDir().mkpath(folder);
        }
        qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
    }
    if (qEnvironmentVariableIsEmpty("FIREBIRD_TMP")) {
        const QString folder = dataFolder + QStringLiteral("/firebird-tmp");
        QDir().mkpath(folder);
        qputenv("FIREBIRD_TMP", QFile::encodeName(folder));
    }
}

// ---- Window ----------------------------------------------------------------------------------------

TFQ7CMain::TFQ7CMain(std::unique_ptr<TQ7CShellServices> services, TQ7CEstimateWindowFactory factory, QWidget* parent)
    : QMainWindow(parent),
      m_services(services ? std::move(services) : std::make_unique<TQ7CShellServices>()),
      m_factory(factory ? std::move(factory) : TQ7CEstimateWindowFactory([] { return new TQ7CPlainChild; }))
{
    setObjectName(QStringLiteral("FQ7CMain"));
    setWindowTitle(kTitle);
    setWindowIcon(ProgramIcon());
    // The first start, before any placement is kept: most of a large screen, so that an
    // estimate window filling the frame shows its position panel whole.
    QSize size(900, 640);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        size = size.expandedTo(screen->availableGeometry().size() * 0.9).boundedTo(screen->availableGeometry().size());
    resize(size.expandedTo(QSize(900, 640)));
    ProgramFolder = QCoreApplication::applicationDirPath();
    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MdiArea"));
    // While a window is maximised, the one brought to the front (a new one too) is shown
    // maximised in its place: the caption and the window buttons of the menu bar are always
    // those of the active window.
    setCentralWidget(m_mdi);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    BuildMenus();
    BuildToolBar();
    QObject::connect(m_mdi, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) { ChildActivated(sub); });
    // The window commands follow the windows there are, the last one closed included.
    m_mdi->viewport()->installEventFilter(new WindowsWatcher(this, [this] { UpdateMenuStates(); }));

    m_openRequest.caption = QStringLiteral("Wybór kosztorysu");
    m_openRequest.defaultExt = QStringLiteral("q7x");
    m_openRequest.filter = kEstimateFilter;

    m_recent.Load();
    RebuildReopenMenu();
    RestorePlacement();
    setAcceptDrops(true);
    m_news = new TQ7CNewsCheck(this);
    SetMainFrame(this);
    // Choosers that name no folder of their own start in the estimates folder.
    q7::setStartFolder([] { return EstimatesFolder(); });
}

TFQ7CMain::~TFQ7CMain()
{
    // The estimate windows go first: closing them calls back here.
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        delete sub;
    if (m_btreeStarted)
        guarded([&] { m_services->StopBTree(); });
    if (ModelPriceData() == m_priceData.get())
        SetModelPriceData(nullptr);
    m_priceData.reset();
    m_sql.reset();
    if (MainFrame() == this)
        SetMainFrame(nullptr);
}

QAction* TFQ7CMain::addAction(QMenu* menu, const QString& name, const QString& text, const QString& hint)
{
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    if (!hint.isEmpty()) {
        a->setStatusTip(hint);
        a->setToolTip(hint);
    }
    if (menu)
        menu->addAction(a);
    m_actions.insert(name, a);
    return a;
}

QAction* TFQ7CMain::toolAction(const QString& name, const QString& hint)
{
    // "short|long": the short hint on the button, the long one in the status bar.
    const int bar = hint.indexOf(u'|');
    QAction* a = addAction(nullptr, name, bar >= 0 ? hint.left(bar) : hint);
    a->setToolTip(bar >= 0 ? hint.left(bar) : hint);
    a->setStatusTip(bar >= 0 ? hint.mid(bar + 1) : hint);
    return a;
}

QAction* TFQ7CMain::Action(const QString& name) const
{
    return m_actions.value(name);
}

void TFQ7CMain::BuildMenus()
{
    QMenuBar* bar = menuBar();
    auto menuOf = [&](const QString& name, const QString& title, const QString& hint) {
        QMenu* m = bar->addMenu(title);
        m->setObjectName(name);
        m->menuAction()->setObjectName(name);
        connect(m, &QMenu::aboutToShow, this, [this] { ReattachIfLost(); });
        if (!hint.isEmpty())
            m->menuAction()->setStatusTip(hint);
        m_actions.insert(name, m->menuAction());
        return m;
    };
    auto submenu = [&](QMenu* parent, const QString& name, const QString& title) {
        QMenu* m = parent->addMenu(title);
        m->setObjectName(name);
        m->menuAction()->setObjectName(name);
        m_actions.insert(name, m->menuAction());
        return m;
    };

    m_fileMenu = menuOf(QStringLiteral("mnuFile"), QStringLiteral("&Kosztorys"), QStringLiteral("Komendy związane z plikami kosztorysów"));
    QAction* a = addAction(m_fileMenu, QStringLiteral("FileNew"), QStringLiteral("&Nowy kosztorys"));
    a->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
    connect(a, &QAction::triggered, this, [this] { OpenEstimateFile(QString()); });
    a = addAction(m_fileMenu, QStringLiteral("FileOpen1"), QStringLiteral("&Otwórz"), QStringLiteral("Otwarcie istniejącego kosztorysu lub pliku danych"));
    a->setShortcut(QKeySequence(QStringLiteral("Ctrl+O")));
    connect(a, &QAction::triggered, this, [this] { FileOpen(); });
    a = addAction(m_fileMenu, QStringLiteral("FileClose1"), QStringLiteral("&Zamknij"), QStringLiteral("Zamknięcie bieżącego kosztorysu"));
    connect(a, &QAction::triggered, m_mdi, &QMdiArea::closeActiveSubWindow);
    a = addAction(m_fileMenu, QStringLiteral("mnuSave"), QStringLiteral("Zapi&sz"), QStringLiteral("Zapisanie bieżącego kosztorysu"));
    a->setShortcut(QKeySequence(QStringLiteral("Ctrl+S")));
    connect(a, &QAction::triggered, this, [this] { SaveActiveEstimate(); });
    a = addAction(m_fileMenu, QStringLiteral("mnuSaveAs"), QStringLiteral("Z&apisz jako..."), QStringLiteral("Zapisanie bieżącego kosztorysu pod nową nazwą"));
    connect(a, &QAction::triggered, this, [this] { SaveActiveEstimateAs(); });
    m_reopenMenu = submenu(m_fileMenu, QStringLiteral("mnuReopen"), QStringLiteral("Otwó&rz ponownie"));
    // "&Import": a submenu of the plug-ins when there are any, else the import command itself.
    m_importMenu = submenu(m_fileMenu, QStringLiteral("mnuImport"), QStringLiteral("&Import"));
    m_importPlain = addAction(m_fileMenu, QStringLiteral("mnuImportPlain"), QStringLiteral("&Import"));
    connect(m_importPlain, &QAction::triggered, this, [this] { ImportThrough(QString()); });
    m_importMenu->menuAction()->setVisible(false);
    a = addAction(m_fileMenu, QStringLiteral("mnuExport"), QStringLiteral("&Eksport"));
    connect(a, &QAction::triggered, this, [this] { SendToActive(UM_EXPORT); });
    m_fileMenu->addSeparator();
    a = addAction(m_fileMenu, QStringLiteral("mnuPrint"), QStringLiteral("&Wydruk"));
    // The printout dialog, as tbPrint: nobody answers the system's own message of this item.
    connect(a, &QAction::triggered, this, [this] { SendToActive(UM_PRINTDIALOG); });
    m_fileMenu->addSeparator();
    a = addAction(m_fileMenu, QStringLiteral("FileExit1"), QStringLiteral("&Koniec"), QStringLiteral("Koniec pracy aplikacji"));
    connect(a, &QAction::triggered, this, &QWidget::close);

    QMenu* reg = menuOf(QStringLiteral("mnuRegisters"), QStringLiteral("&Rejestry"), {});
    auto command = [this](QAction* act, TQ7CCommand c) {
        connect(act, &QAction::triggered, this, [this, c] { guarded([&] { m_services->Run(c, *this); }); });
    };
    command(addAction(reg, QStringLiteral("mnuKnr"), QStringLiteral("Rejestr katalogów &KNR")), TQ7CCommand::KnrRegister);
    a = addAction(reg, QStringLiteral("mnuRms"), QStringLiteral("Rejestr nakładów &RMS"));
    connect(a, &QAction::triggered, this, [this] {
        bool ok = false;
        int layout = ConfigValue(QStringLiteral("Rejestr RMS (układ)")).trimmed().toInt(&ok);
        if (!ok)
            layout = 0;
        guarded([&] { m_services->ShowRmsRegister(layout, *this); });
        UpdateMenuStates();
    });
    command(addAction(reg, QStringLiteral("mnuHad"), QStringLiteral("Rejestr &grup RMS")), TQ7CCommand::RmsGroups);
    command(addAction(reg, QStringLiteral("mnuGlb"), QStringLiteral("&Dane globalne")), TQ7CCommand::GlobalData);
    command(addAction(reg, QStringLiteral("mnuKon"), QStringLiteral("K&ontrahenci")), TQ7CCommand::Contractors);
    command(addAction(reg, QStringLiteral("mnuSearch"), QStringLiteral("&Szukaj w katalogach")), TQ7CCommand::Search);
    command(addAction(reg, QStringLiteral("mnuSek"), QStringLiteral("Seko&cenbud")), TQ7CCommand::Sekocenbud);
    a = addAction(reg, QStringLiteral("mnuExportXml"), QStringLiteral("&Eksport rejestru"));
    connect(a, &QAction::triggered, this, [this] {
        if (QWidget* w = ActiveChildWidget(); w && m_services->IsRmsRegister(w))
            guarded([&] { m_services->ExportRegister(w); });
    });
    a = addAction(reg, QStringLiteral("mnuImportXml"), QStringLiteral("&Import rejestru"));
    connect(a, &QAction::triggered, this, [this] { ImportRegisterFile(); });

    QMenu* tools = menuOf(QStringLiteral("mnuTools"), QStringLiteral("&Narzędzia"), QStringLiteral("Konfiguracja"));
    a = addAction(tools, QStringLiteral("mnuConfig"), QStringLiteral("&Konfiguracja"));
    connect(a, &QAction::triggered, this, [this] {
        if (!FQ7CConfig)
            return;
        TFQ7CConfig dialog(*FQ7CConfig, this);
        InstallColorPanel(dialog, FQ7CConfig->Colors);
        InstallSocketsPanel(dialog);
        q7::runModal(dialog);
    });
    command(addAction(tools, QStringLiteral("mnuFpPar"), QStringLiteral("&Parametry strony tytułowej")), TQ7CCommand::TitlePageParams);
    command(addAction(tools, QStringLiteral("mnuImpPrice"), QStringLiteral("&Import cen")), TQ7CCommand::PriceImport);
    command(addAction(tools, QStringLiteral("mnuRmsDivide"), QStringLiteral("Podział &nazw nakładów RMS"),
                      QStringLiteral("Podział pełnych nazw nakładów na grupę i szczegóły")),
            TQ7CCommand::RmsNameSplit);
    a = addAction(tools, QStringLiteral("mnuImpQ7Old"), QStringLiteral("Import &danych z Q7"));
    a->setVisible(false);
    command(a, TQ7CCommand::ImportQ7Old);
    QMenu* dos = submenu(tools, QStringLiteral("mnuImpDos"), QStringLiteral("Import z wersji DOS"));
    command(addAction(dos, QStringLiteral("mnuImpDosRmsNew"), QStringLiteral("Import nakładów własnych")), TQ7CCommand::ImportDosRms);
    a = addAction(tools, QStringLiteral("mnuVarAnalise"), QStringLiteral("Analiza wariantów"));
    a->setEnabled(false);
    connect(a, &QAction::triggered, this, [this] { SendToActive(UM_VARIANTANALYSIS); });

    QMenu* win = menuOf(QStringLiteral("mnuWindow"), QStringLiteral("&Okno"), QStringLiteral("Komendy dotyczące okien"));
    a = addAction(win, QStringLiteral("WindowCascade1"), QStringLiteral("&Kaskadowo"), QStringLiteral("Ułóż okna kaskadowo"));
    connect(a, &QAction::triggered, m_mdi, &QMdiArea::cascadeSubWindows);
    a = addAction(win, QStringLiteral("WindowTileHorizontal1"), QStringLiteral("&Horyzontalnie"), QStringLiteral("Ułóż okna horyzontalnie"));
    connect(a, &QAction::triggered, this, [this] {
        // One above the other, each as wide as the area.
        const QList<QMdiSubWindow*> subs = m_mdi->subWindowList();
        if (subs.isEmpty())
            return;
        const int h = m_mdi->viewport()->height() / int(subs.size());
        for (int i = 0; i < subs.size(); ++i) {
            subs[i]->showNormal();
            subs[i]->setGeometry(0, i * h, m_mdi->viewport()->width(), h);
        }
    });
    a = addAction(win, QStringLiteral("WindowTileVertical1"), QStringLiteral("&Pionowo"), QStringLiteral("Ułóż okna pionowo"));
    connect(a, &QAction::triggered, this, [this] {
        const QList<QMdiSubWindow*> subs = m_mdi->subWindowList();
        if (subs.isEmpty())
            return;
        const int w = m_mdi->viewport()->width() / int(subs.size());
        for (int i = 0; i < subs.size(); ++i) {
            subs[i]->showNormal();
            subs[i]->setGeometry(i * w, 0, w, m_mdi->viewport()->height());
        }
    });
    a = addAction(win, QStringLiteral("WindowMinimizeAll1"), QStringLiteral("&Minimalizuj wszystkie"), QStringLiteral("Minimalizuj wszystkie okna"));
    connect(a, &QAction::triggered, this, [this] {
        // Only the windows inside the frame: a register window minimised here does not take the
        // program down, as one the user minimises does (a minimised frame lets no window inside
        // it become active).
        TMinimizeByCommand byCommand;
        for (QMdiSubWindow* sub : m_mdi->subWindowList())
            sub->showMinimized();
    });
    a = addAction(win, QStringLiteral("WindowArrangeAll1"), QStringLiteral("&Ułóż wszystkie"), QStringLiteral("Ułóż wszystkie okna"));
    connect(a, &QAction::triggered, this, [this] {
        // Every window, the minimised ones too, side by side.
        for (QMdiSubWindow* sub : m_mdi->subWindowList())
            if (sub->isMinimized() || sub->isMaximized())
                sub->showNormal();
        TileWithin(*m_mdi);
    });
    // The list of open windows follows the commands.
    QAction* windowsStart = win->addSeparator();
    connect(win, &QMenu::aboutToShow, this, [this, win, windowsStart] {
        const QList<QAction*> all = win->actions();
        for (qsizetype i = all.indexOf(windowsStart) + 1; i < all.size(); ++i)
            delete all[i];
        const QList<QMdiSubWindow*> subs = m_mdi->subWindowList();
        windowsStart->setVisible(!subs.isEmpty());
        for (int i = 0; i < subs.size(); ++i) {
            QMdiSubWindow* sub = subs[i];
            QAction* w = win->addAction(QStringLiteral("&%1 ").arg(i + 1) + captionOf(sub->windowTitle()));
            w->setCheckable(true);
            w->setChecked(sub == m_mdi->activeSubWindow());
            connect(w, &QAction::triggered, m_mdi, [this, sub] {
                // A window chosen from the list is shown, not left as an icon.
                if (sub->isMinimized())
                    sub->showNormal();
                m_mdi->setActiveSubWindow(sub);
            });
        }
    });

    // "Pomo&c": the letter P is the estimate window's "&Pozycja" when its menus come in.
    QMenu* help = menuOf(QStringLiteral("mnuHelp"), QStringLiteral("Pomo&c"), QStringLiteral("Pomoc"));
    a = addAction(help, QStringLiteral("HelpAbout1"), QStringLiteral("&Informacje o programie..."));
    connect(a, &QAction::triggered, this, [this] { ShowAbout(this); });
    QMenu* web = submenu(help, QStringLiteral("mnuInternet"), QStringLiteral("&Tarvio w Internecie"));
    a = addAction(web, QStringLiteral("mnuHome"), QStringLiteral("Strona &główna..."));
    connect(a, &QAction::triggered, this, [this] { OpenHelpAddress(QStringLiteral("HomePageUrl"), false); });
    a = addAction(web, QStringLiteral("mnuMail"), QStringLiteral("&Napisz do nas ..."));
    connect(a, &QAction::triggered, this, [this] { OpenHelpAddress(QStringLiteral("MailAddress"), true); });
    a = addAction(help, QStringLiteral("HelpContents1"), QStringLiteral("&Spis treści"));
    a->setShortcut(QKeySequence(Qt::Key_F1));
    connect(a, &QAction::triggered, this, [this] { HelpContents(); });
    connect(help, &QMenu::aboutToShow, this, [this] { UpdateHelpStates(); });
}

void TFQ7CMain::BuildToolBar()
{
    m_toolBar = addToolBar(QStringLiteral("ToolBar"));
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setMovable(false);
    QStyle* st = style();
    auto button = [&](const QString& name, const QString& hint, QStyle::StandardPixmap icon, auto handler) {
        QAction* a = toolAction(name, hint);
        if (icon != QStyle::SP_CustomBase)
            a->setIcon(ToolBarIcon(st->standardIcon(icon)));
        else
            a->setIconText(a->toolTip());   // no picture of its own: the short hint
        m_toolBar->addAction(a);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    button(QStringLiteral("tbNew"), QStringLiteral("Nowy kosztorys"), QStyle::SP_FileIcon, [this] { OpenEstimateFile(QString()); });
    button(QStringLiteral("tbOpen"), QStringLiteral("Otwórz|Otwórz kosztorys"), QStyle::SP_DialogOpenButton, [this] { FileOpen(); });
    button(QStringLiteral("tbSave"), QStringLiteral("Zapisz|Zapisz bieżący kosztorys"), QStyle::SP_DialogSaveButton, [this] { SaveActiveEstimate(); });
    m_toolBar->addSeparator();
    m_edKnr = new QLineEdit(m_toolBar);
    m_edKnr->setObjectName(QStringLiteral("edKnr"));
    m_edKnr->setMaximumWidth(160);
    m_edKnr->setFont(QFont(QStringLiteral("Arial"), 9, QFont::Bold));
    m_edKnr->setStyleSheet(QStringLiteral("QLineEdit { background: #C0FFFF; }"));
    QAction* choose = m_edKnr->addAction(st->standardIcon(QStyle::SP_FileDialogContentsView), QLineEdit::TrailingPosition);
    choose->setObjectName(QStringLiteral("edKnrButton"));
    m_actions.insert(QStringLiteral("edKnrButton"), choose);
    connect(choose, &QAction::triggered, this, [this] {
        std::optional<QString> symbol;
        guarded([&] { symbol = m_services->ChooseCatalogue(); });
        if (symbol)
            m_edKnr->setText(*symbol);
    });
    m_toolBar->addWidget(m_edKnr);
    button(QStringLiteral("tbSearch"), QStringLiteral("Przeszukiwanie katalogów nakładów rzeczowych"), QStyle::SP_FileDialogContentsView,
           [this] { guarded([&] { m_services->Run(TQ7CCommand::Search, *this); }); });
    m_toolBar->addSeparator();
    button(QStringLiteral("tbNewPos"), QStringLiteral("Nowa pozycja"), QStyle::SP_FileDialogNewFolder, [this] { SendToActive(UM_NEWPOSITION); });
    button(QStringLiteral("tbDelPos"), QStringLiteral("Usuń pozycję"), QStyle::SP_TrashIcon, [this] { SendToActive(UM_DELETEPOSITION); });
    button(QStringLiteral("tbRecalc"), QStringLiteral("Przeliczenie kosztorysu"), QStyle::SP_BrowserReload, [this] { SendToActive(UM_PRINTDIALOG); });
    button(QStringLiteral("tbPrint"), QStringLiteral("Wydruk"), QStyle::SP_FileDialogDetailedView, [this] { SendToActive(UM_PRINTDIALOG); });
    m_toolBar->addSeparator();
    button(QStringLiteral("tbCut"), QStringLiteral("Wytnij|Wytnij zaznaczenie i wstaw do Schowka"), QStyle::SP_CustomBase, [this] { SendToActive(WM_CUT); });
    button(QStringLiteral("tbCopy"), QStringLiteral("Kopiuj|Kopiuj zaznaczenie do Schowka"), QStyle::SP_CustomBase, [this] { SendToActive(WM_COPY); });
    button(QStringLiteral("tbPaste"), QStringLiteral("Wstaw|Wstaw zawartość Schowka"), QStyle::SP_CustomBase, [this] { SendToActive(WM_PASTE); });
    m_toolBar->addSeparator();
    button(QStringLiteral("tbConfig"), QStringLiteral("Konfiguracja"), QStyle::SP_FileDialogInfoView, [this] { m_actions.value(QStringLiteral("mnuConfig"))->trigger(); });
    m_toolBar->addSeparator();
    for (const char* name : {"WindowCascade1", "WindowTileHorizontal1", "WindowTileVertical1"})
        m_toolBar->addAction(m_actions.value(QLatin1String(name)));
    for (const char* name : {"tbSave", "tbNewPos", "tbDelPos", "tbRecalc", "tbPrint", "tbCut", "tbCopy", "tbPaste"})
        m_actions.value(QLatin1String(name))->setEnabled(false);
    DisableNotYetBuilt();
    UpdateHelpStates();
}

// ---- Start ---------------------------------------------------------------------------------------

void TFQ7CMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    m_closed = false;
    if (m_shown)
        return;
    m_shown = true;
    UpdateMenuStates();
    if (NewsCheckOnShow)
        guarded([&] { m_news->Start(); });
}

void TFQ7CMain::StartMainDatabase()
{
    m_sql = std::make_unique<TFQ7CDataSql>();
    m_sql->Macs.ScriptFolder = ScriptFolder;
    // A lost server closes the database commands; a new attachment opens them again.
    m_sql->Keeper.Watch(this, [this](bool) { UpdateMenuStates(); });
    // With nothing set up, the embedded database of this user, made on the first start.
    if (m_sql->OpenMainDatabase(DataFolder.isEmpty() ? UserDataFolder() : DataFolder))
        m_services->CheckCatalogues(*m_sql);
}

void TFQ7CMain::UMStartup()
{
    if (m_startupDone)
        return;
    m_startupDone = true;
    m_starting = true;
    // Each step needs what the ones before it did: a failure is shown and ends the start-up
    // there; the menus then show what is usable (without the database, none of its commands).
    bool ended = false;
    KeepTerminationSignals();
    guarded([&] {
        const QString location = SettingsStore.GetGlobalPath().trimmed();
        if (!location.isEmpty()) {
            const QString server = ConfigValue(QStringLiteral("Baza danych (serwer)"));
            // An attachment of this machine's engine needs room in its lock folder.
            if (server.trimmed().isEmpty())
                TFQ7CDataSql::CheckLockRoom();
            // Schema 1.7: every country has a name.
            m_services->OpenGlobalDatabase(location, 17, server);
        }
        StartMainDatabase();
        // The first attachment of this machine's database loaded the engine and its plug-ins.
        KeepExitHandlerFirst();
        // Ended by a signal meanwhile (a box was up): nothing more to start.
        if (TerminationRequested())
            return;
        m_services->StartBTree();
        m_btreeStarted = true;
        if (m_sql->Q7CDatabase.Connected()) {
            m_priceData = std::make_unique<TQ7CSqlPriceData>(*m_sql);
            SetModelPriceData(m_priceData.get());
            m_priceData->LoadPriceLists();
        }
        UpdateMenuStates();
        ended = true;
        OpenCommandLineFiles(CommandLine);
        TraceOut(QStringLiteral("Uruchomienie zakończone"));
    });
    if (!ended) {
        UpdateMenuStates();
        // A start-up that stopped at a step (no database, a failure told) still opens the
        // start's own files where it can, as it opens those handed over meanwhile.
        if (!TerminationRequested())
            OpenCommandLineFiles(CommandLine);
    }
    m_starting = false;
    const QStringList handed = std::exchange(m_handedWhileStarting, {});
    if (!TerminationRequested())
        OpenCommandLineFiles(handed);
}

// ---- Files -----------------------------------------------------------------------------------------

QList<TQ7CEstimateWindow*> TFQ7CMain::EstimateWindows() const
{
    QList<TQ7CEstimateWindow*> list;
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        if (auto* w = dynamic_cast<TQ7CEstimateWindow*>(sub->widget()))
            list.append(w);
    return list;
}

QWidget* TFQ7CMain::ActiveChildWidget() const
{
    QMdiSubWindow* sub = m_mdi->activeSubWindow();
    if (!sub) {
        // Without an active application window Qt reports none: the one on top counts.
        const QList<QMdiSubWindow*> subs = m_mdi->subWindowList(QMdiArea::StackingOrder);
        sub = subs.isEmpty() ? nullptr : subs.last();
    }
    return sub ? sub->widget() : nullptr;
}

TQ7CEstimateWindow* TFQ7CMain::ActiveEstimate() const
{
    return dynamic_cast<TQ7CEstimateWindow*>(ActiveChildWidget());
}

void TFQ7CMain::SendToActive(int message)
{
    TQ7CEstimateWindow* w = ActiveEstimate();
    if (!w)
        return;
    guarded([&] {
        switch (message) {
        case WM_CUT: w->Cut(); break;
        case WM_COPY: w->Copy(); break;
        case WM_PASTE: w->Paste(); break;
        case UM_PRINTDIALOG: w->PrintDialog(); break;
        case UM_REFRESHDETAILS: w->RefreshDetails(); break;
        case UM_NEWPOSITION: w->NewPosition(); break;
        case UM_DELETEPOSITION: w->DeletePosition(); break;
        case UM_VARIANTANALYSIS: w->VariantAnalysis(); break;
        case UM_EXPORT: w->ExportDialog(); break;
        default: break;
        }
    });
}

namespace {

const QString kChildWidth = QStringLiteral("Q7CChild\\Width");
const QString kChildHeight = QStringLiteral("Q7CChild\\Height");
const char* const kNormalSize = "q7NormalSize";

// Keeps an estimate window's size while it is neither maximised nor minimised, and writes it
// to the user's settings when the window closes: the next estimate window opens at it.
class EstimateSizeKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* sub = qobject_cast<QMdiSubWindow*>(watched);
        if (sub && event->type() == QEvent::Resize
            && !(sub->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
            sub->setProperty(kNormalSize, sub->size());
        if (sub && event->type() == QEvent::Close) {
            const QSize size = sub->property(kNormalSize).toSize();
            if (size.isValid()) {
                try {
                    SettingsStore.WriteUserInt(kChildWidth, size.width());
                    SettingsStore.WriteUserInt(kChildHeight, size.height());
                } catch (const q7::Exception& e) {
                    TraceOut(QStringLiteral("Q7CChild: ") + e.message());
                }
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

}

namespace {

// A window being filled is closed by nobody: a close that comes while a box of its opening is up
// (the main window's own close, a session's end closing every window) would free it under the
// opening, which frees it again when it fails. Unseen, it keeps no close of the main window
// waiting; once filled, it is shown only when the main window is still open.
class KeepWhileOpening : public QObject {
public:
    KeepWhileOpening(QWidget* child, QWidget* sub) : m_child(child), m_sub(sub)
    {
        for (QWidget* w : {child, sub})
            if (w)
                w->installEventFilter(this);
    }
    ~KeepWhileOpening() override
    {
        for (const QPointer<QWidget>& w : {m_child, m_sub})
            if (w)
                w->removeEventFilter(this);
    }
    KeepWhileOpening(const KeepWhileOpening&) = delete;
    KeepWhileOpening& operator=(const KeepWhileOpening&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_child, m_sub;
};

}

TQ7CEstimateWindow* TFQ7CMain::NewChild()
{
    TQ7CEstimateWindow* child = m_factory();
    child->setAttribute(Qt::WA_DeleteOnClose);
    QMdiSubWindow* sub = m_mdi->addSubWindow(child);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->installEventFilter(new EstimateSizeKeeper(sub));
    return child;
}

void TFQ7CMain::PlaceEstimateWindow(QWidget* window)
{
    auto* sub = qobject_cast<QMdiSubWindow*>(window);
    // A window that came in maximised after a maximised one stays so.
    if (!sub || sub->isMaximized())
        return;
    // The free area: the whole area but the row of minimised windows at its foot.
    QRect room(QPoint(0, 0), m_mdi->viewport()->size());
    for (QMdiSubWindow* other : m_mdi->subWindowList())
        if (other != sub && other->isMinimized())
            room.setBottom(std::min(room.bottom(), other->y() - 1));
    // A main window not laid out yet has no room to speak of: the area places the window.
    if (room.width() < 200 || room.height() < 150)
        return;
    QSize saved;
    try {
        saved = QSize(SettingsStore.ReadUserIntDef(kChildWidth, 0), SettingsStore.ReadUserIntDef(kChildHeight, 0));
    } catch (const q7::Exception& e) {
        TraceOut(QStringLiteral("Q7CChild: ") + e.message());
    }
    const bool fits = saved.width() >= 200 && saved.height() >= 150 && saved.width() <= room.width()
                      && saved.height() <= room.height();
    sub->setGeometry(fits ? QRect(room.topLeft(), saved) : room);
}

void TFQ7CMain::FreeChild(const QPointer<TQ7CEstimateWindow>& child, const QPointer<QMdiSubWindow>& sub)
{
    // Whatever freed either meanwhile (a box of the opening was up) left its pointer empty.
    delete child.data();
    delete sub.data();
    UpdateMenuStates();
}

int TFQ7CMain::NextEstimateNumber() const
{
    int highest = 0;
    for (TQ7CEstimateWindow* w : EstimateWindows())
        highest = std::max(highest, w->NewEstimateNumber());
    return highest + 1;
}

namespace {

// A file as the file system names it: through links and "..", letter case as it gives it.
QString SameFileKey(const QString& fileName)
{
    const QFileInfo info(fileName);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

// The file itself as it is now: its device and inode, which a second name of it shares (a hard
// link, its folder mounted at another place); none when it cannot be looked at. A save puts a
// new file in place, so it is looked at each time, never kept.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const QString& fileName)
{
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return std::pair(st.st_dev, st.st_ino);
}

bool isOldEstimate(const QString& fileName)
{
    return extOf(fileName) == QLatin1String("dat") || extOf(fileName) == QLatin1String("pg");
}

}

TQ7CEstimateWindow* TFQ7CMain::WindowOfFile(const QString& fileName) const
{
    if (fileName.isEmpty())
        return nullptr;
    const QString key = SameFileKey(fileName);
    const auto identity = FileIdentity(fileName);
    // A never-saved estimate (a new, imported or DOS-era one) has no file of its own yet.
    for (TQ7CEstimateWindow* w : EstimateWindows()) {
        if (w->NewEstimateNumber() != 0 || w->FileName().isEmpty())
            continue;
        if (SameFileKey(w->FileName()) == key || (identity && FileIdentity(w->FileName()) == identity))
            return w;
    }
    return nullptr;
}

void TFQ7CMain::BringToFront(TQ7CEstimateWindow* window)
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window->parentWidget())) {
        if (sub->isMinimized())
            sub->showNormal();
        m_mdi->setActiveSubWindow(sub);
    }
}

TQ7CEstimateWindow* TFQ7CMain::OpenEstimateFile(const QString& fileName)
{
    // Two windows on one file: the later save would drop what the other saved.
    if (!isOldEstimate(fileName)) {
        if (TQ7CEstimateWindow* open = WindowOfFile(fileName)) {
            BringToFront(open);
            return open;
        }
    }
    const int number = NextEstimateNumber();
    QPointer<TQ7CEstimateWindow> child;
    QPointer<QMdiSubWindow> sub;
    try {
        child = NewChild();
        sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
        KeepWhileOpening keep(child, sub);
        if (!fileName.isEmpty()) {
            child->SetFileName(fileName);
            // An old estimate is its record file and its title page: either names it.
            if (isOldEstimate(fileName)) {
                child->OpenOldEstimate();
                // A converted estimate has no file of its own yet: the first Save asks.
                child->SetNewEstimateNumber(number);
            } else {
                child->OpenEstimateXml();
            }
        } else {
            child->SetFileName(QStringLiteral("Kosztorys ") + QString::number(number));
            child->NewEstimate();
            child->SetNewEstimateNumber(number);
        }
        // The main window closed while a box of the opening was up: the program is ending.
        if (m_closed || !child || !sub) {
            FreeChild(child, sub);
            return nullptr;
        }
        if (child->Data().BackgroundCalc)
            child->Data().ResumeCalc();
        sub->show();
        child->show();
        PlaceEstimateWindow(sub);
        child->RefreshDetails();
    } catch (...) {
        // The window showed its own message.
        FreeChild(child, sub);
        return nullptr;
    }
    UpdateMenuStates();
    return child;
}

TQ7CEstimateWindow* TFQ7CMain::OpenImportedEstimate(const QString& fileName, const QByteArray& xml)
{
    const int number = NextEstimateNumber();
    const QPointer<TQ7CEstimateWindow> child = NewChild();
    const QPointer<QMdiSubWindow> sub = qobject_cast<QMdiSubWindow*>(child->parentWidget());
    try {
        KeepWhileOpening keep(child, sub);
        child->SetFileName(fileName);
        struct Detach {
            ~Detach() { FQ7CXml().Detach(); }
        } detach;
        FQ7CXml().LoadFromXml(xml);
        child->ReadEstimateXml();
    } catch (...) {
        FreeChild(child, sub);
        throw;
    }
    // The main window closed while a box of the reading was up: the program is ending.
    if (m_closed || !child || !sub) {
        FreeChild(child, sub);
        return nullptr;
    }
    child->SetFileName(ChangeFileExt(fileName, QStringLiteral(".q7x")));
    // Nothing of it is on disk yet: the first Save asks for a name, closing asks to save.
    child->SetNewEstimateNumber(number);
    child->Data().SetModified(true);
    if (child->Data().BackgroundCalc)
        child->Data().ResumeCalc();
    sub->show();
    child->show();
    PlaceEstimateWindow(sub);
    child->RefreshDetails();
    UpdateMenuStates();
    return child;
}

bool TFQ7CMain::DatabaseOpen() const
{
    return m_sql && m_sql->Q7CDatabase.Connected();
}

void TFQ7CMain::OpenCommandLineFiles(const QStringList& files)
{
    // Catalogues and registers are read into the database: once the start-up has left the
    // program without it, they are named in one box that says so; estimates open without it.
    QStringList needBase;
    const auto baseMissing = [&] {
        if (!m_startupDone)
            return false;
        if (!DatabaseOpen())
            ReattachIfLost();
        return !DatabaseOpen();
    };
    // Files still to open keep the program running: a close that comes while the box of an
    // earlier one is up is refused, as for the files a later start was told were taken.
    qsizetype left = files.size();
    m_filesLeft += left;
    const auto counted = qScopeGuard([&] { m_filesLeft -= left; });
    for (const QString& f : files) {
        --left;
        --m_filesLeft;
        // The program ends: a box of an earlier file was up when its window closed.
        if (m_closed)
            return;
        const QString ext = extOf(f);
        const bool estimate = ext == QLatin1String("q7x") || !hasExt(f);
        if (QFileInfo(f).isDir()) {
            const QString kind = ext == QLatin1String("q7k")   ? QStringLiteral("katalogu")
                                 : ext == QLatin1String("q7r") ? QStringLiteral("rejestru")
                                                               : QStringLiteral("kosztorysu");
            ErrorBox(u'<' + f + QStringLiteral("> jest folderem, nie plikiem ") + kind + u'.');
        } else if (estimate) {
            OpenEstimateFile(f);
        } else if ((ext == QLatin1String("q7k") || ext == QLatin1String("q7r")) && baseMissing()) {
            needBase << f;
        } else if (ext == QLatin1String("q7k")) {
            guarded([&] { m_services->ReadKnrFile(f); });
        } else if (ext == QLatin1String("q7r")) {
            guarded([&] { m_services->ImportRmsRegister(f); });
        } else {
            ErrorBox(QStringLiteral("Nieznany rodzaj pliku <") + f
                     + QStringLiteral(">.\n\rProgram otwiera kosztorysy (*.q7x), katalogi (*.q7k) i rejestry (*.q7r)."));
        }
    }
    if (!needBase.isEmpty() && !m_closed)
        ErrorBox(QStringLiteral("Program działa bez bazy danych, a katalogi (*.q7k) i rejestry (*.q7r) wczytuje do niej, dlatego nie "
                                "wczytał:\n\r<")
                 + needBase.join(QStringLiteral(">\n\r<")) + u'>');
}

void TFQ7CMain::ActivateFromLaterCopy(const QStringList& files)
{
    setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
    // Not before the databases they need are open; after the start's own files.
    if (m_starting) {
        m_handedWhileStarting += files;
        return;
    }
    OpenCommandLineFiles(files);
}

void TFQ7CMain::OpenDroppedFiles(const QStringList& files)
{
    QStringList withExt;
    for (const QString& f : files)
        if (hasExt(f))
            withExt << f;
    OpenCommandLineFiles(withExt);
}

void TFQ7CMain::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFQ7CMain::dropEvent(QDropEvent* event)
{
    DropMime(*event->mimeData());
}

void TFQ7CMain::DropMime(const QMimeData& mime)
{
    QStringList files;
    for (const QUrl& url : mime.urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    OpenDroppedFiles(files);
}

void TFQ7CMain::FileOpen()
{
    m_openRequest.caption = QStringLiteral("Wybór kosztorysu");
    m_openRequest.filterIndex = 1;
    // The estimates folder, made on the first need.
    m_openRequest.folder = EstimatesFolder();
    const std::optional<QString> chosen = q7::prompts().openFileName(m_openRequest);
    if (!chosen)
        return;
    if (extOf(*chosen) == QLatin1String("q7r"))
        guarded([&] { m_services->ImportRmsRegister(*chosen); });
    else
        OpenEstimateFile(*chosen);
}

void TFQ7CMain::ImportRegisterFile()
{
    // The same chooser, named for what it chooses here.
    m_openRequest.caption = QStringLiteral("Wybór rejestru");
    m_openRequest.filterIndex = 2;
    m_openRequest.folder = EstimatesFolder();
    m_openRequest.defaultExt = QStringLiteral("q7r");
    m_openRequest.fileName = QStringLiteral("*.q7r");
    const std::optional<QString> chosen = q7::prompts().openFileName(m_openRequest);
    if (chosen)
        guarded([&] { m_services->ImportRmsRegister(*chosen); });
}

std::optional<QString> TFQ7CMain::AskSaveFileName(const QString& name, bool newEstimate)
{
    q7::FileRequest r;
    r.caption = QStringLiteral("Zapisz kosztorys");
    r.defaultExt = QStringLiteral("q7x");
    r.filter = QStringLiteral("Kosztorysy (*.q7x)|*.q7x");
    r.overwritePrompt = true;
    r.folder = newEstimate || m_saveFolder.isEmpty() ? EstimatesFolder() : q7::existingFolder(m_saveFolder);
    r.fileName = SetFileExt(newEstimate ? ExtractFileName(name) : name, QStringLiteral("q7x"));
    std::optional<QString> chosen = q7::prompts().saveFileName(r);
    if (chosen) {
        *chosen = QFileInfo(*chosen).absoluteFilePath();
        m_saveFolder = QFileInfo(*chosen).absolutePath();
    }
    return chosen;
}

bool TFQ7CMain::SaveChildAs(TQ7CEstimateWindow* child, bool newEstimate)
{
    const std::optional<QString> chosen = AskSaveFileName(child->FileName(), newEstimate);
    if (!chosen)
        return false;
    // A file another window holds: that window's next save would drop this one.
    if (TQ7CEstimateWindow* holder = WindowOfFile(*chosen); holder && holder != child) {
        ErrorBox(QStringLiteral("Kosztorys <") + *chosen
                 + QStringLiteral("> jest otwarty w innym oknie programu: nie można go zastąpić. Zapisz ten kosztorys pod "
                                  "inną nazwą albo zamknij tamto okno."));
        return false;
    }
    if (!child->Save(*chosen))
        return false;
    child->SetFileName(*chosen);
    child->SetNewEstimateNumber(0);
    return true;
}

bool TFQ7CMain::SaveEstimate(TQ7CEstimateWindow& window)
{
    if (window.NewEstimateNumber() > 0)
        return SaveChildAs(&window, true);
    // The previous file becomes the backup; the save tells whatever fails in one box.
    TQ7SaveBackup backup(window.Data());
    return window.Save(window.FileName());
}

void TFQ7CMain::SaveActiveEstimate()
{
    TQ7CEstimateWindow* child = ActiveEstimate();
    if (!child)
        return;
    SaveEstimate(*child);
    UpdateMenuStates();
}

void TFQ7CMain::SaveActiveEstimateAs()
{
    TQ7CEstimateWindow* child = ActiveEstimate();
    if (!child)
        return;
    SaveChildAs(child, child->NewEstimateNumber() > 0);
    UpdateMenuStates();
}

// ---- Recent files ----------------------------------------------------------------------------

void TFQ7CMain::AddRecentFile(const QString& fileName)
{
    m_recent.Add(fileName);
    RebuildReopenMenu();
}

void TFQ7CMain::RebuildReopenMenu()
{
    // An empty list has nothing to open; and a submenu once opened empty stays empty on the
    // screen when items come in later.
    m_reopenMenu->menuAction()->setEnabled(!m_recent.Files().isEmpty());
    m_reopenMenu->clear();
    for (const QString& f : m_recent.Files()) {
        QAction* a = m_reopenMenu->addAction(captionOf(f));
        a->setData(f);
        connect(a, &QAction::triggered, this, [this, f] { OpenEstimateFile(TQ7CRecentFiles::ReopenPath(f)); });
    }
}

// ---- States ------------------------------------------------------------------------------------

void TFQ7CMain::ReattachIfLost()
{
    // The loss was told when it happened; a server still away stays quiet here.
    const bool lost = m_sql && m_sql->ConnectionLost();
    if (lost) {
        try {
            m_sql->Reattach();
        } catch (const q7::Exception&) {
        }
    }
    if (m_services->ReattachIfLost() || lost)
        UpdateMenuStates();
}

void TFQ7CMain::UpdateMenuStates()
{
    TQ7CMenuInput in;
    QWidget* active = ActiveChildWidget();
    if (auto* est = dynamic_cast<TQ7CEstimateWindow*>(active)) {
        in.ActiveKind = TQ7CMenuInput::Estimate;
        in.Alive = est->Alive();
        if (in.Alive) {
            in.CanCut = est->CanCut();
            in.CanCopy = est->CanCopy();
            in.CanPaste = est->CanPaste();
        }
    } else if (active) {
        in.ActiveKind = m_services->IsRmsRegister(active) ? TQ7CMenuInput::RmsRegister : TQ7CMenuInput::Other;
    }
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        if (sub->isVisible() || sub->isMinimized())
            ++in.Windows;
    in.SqlConnected = m_sql && m_sql->Q7CDatabase.Connected();
    in.GlobalConnected = m_services->GlobalConnected();
    const TQ7CMenuStates s = ComputeMenuStates(in);

    auto set = [this](const char* name, bool on) {
        if (QAction* a = m_actions.value(QLatin1String(name)))
            a->setEnabled(on);
    };
    auto keep = [&](const char* name, const std::optional<bool>& on) {
        if (on)
            set(name, *on);
    };
    keep("tbCut", s.Cut);
    keep("tbCopy", s.Copy);
    keep("tbPaste", s.Paste);
    keep("mnuVarAnalise", s.VariantAnalysis);
    for (const char* name : {"tbSave", "tbRecalc", "tbPrint", "mnuSave", "mnuSaveAs", "mnuPrint"})
        set(name, s.Save);
    set("FileClose1", s.Close);
    keep("tbNewPos", s.PositionCommands);
    keep("tbDelPos", s.PositionCommands);
    for (const char* name : {"WindowCascade1", "WindowTileHorizontal1", "WindowTileVertical1", "WindowMinimizeAll1", "WindowArrangeAll1"})
        set(name, s.Arrange);
    set("mnuExport", s.Export);
    set("mnuExportXml", s.ExportRegister);
    for (const char* name : {"FileNew", "FileOpen1", "tbNew", "tbOpen", "mnuKnr", "mnuRms", "mnuHad", "mnuKon", "mnuImpPrice",
                             "mnuRmsDivide", "mnuSearch", "tbSearch", "mnuImpQ7Old", "mnuImpDos", "mnuImpDosRmsNew"})
        set(name, s.Database);
    set("mnuGlb", s.GlobalData);
    m_actions.value(QStringLiteral("mnuImpQ7Old"))->setVisible(s.ImportQ7Visible);
    DisableNotYetBuilt();
    UpdateHelpStates();
}

void TFQ7CMain::DisableNotYetBuilt()
{
    for (const QString& name : NotYetBuiltCommands())
        if (QAction* a = m_actions.value(name))
            a->setEnabled(false);
}

QString TFQ7CMain::KnrSymbol() const
{
    return m_edKnr->text();
}

void TFQ7CMain::SetKnrSymbol(const QString& symbol)
{
    m_edKnr->setText(symbol);
}

bool TFQ7CMain::NewPositionEnabled() const
{
    return m_actions.value(QStringLiteral("tbNewPos"))->isEnabled();
}

void TFQ7CMain::SetPositionCommands(bool newPosition, bool deletePosition)
{
    m_actions.value(QStringLiteral("tbNewPos"))->setEnabled(newPosition);
    m_actions.value(QStringLiteral("tbDelPos"))->setEnabled(deletePosition);
    DisableNotYetBuilt();
}

void TFQ7CMain::ChildActivated(QMdiSubWindow* sub)
{
    // A window deleted while active took its menus with it before this runs.
    for (const QPointer<QAction>& a : std::as_const(m_mergedMenus))
        if (a)
            menuBar()->removeAction(a);
    m_mergedMenus.clear();
    if (auto* est = sub ? dynamic_cast<TQ7CEstimateWindow*>(sub->widget()) : nullptr) {
        QAction* before = m_actions.value(QStringLiteral("mnuRegisters"));
        for (QMenu* m : est->MergedMenus()) {
            menuBar()->insertAction(before, m->menuAction());
            m_mergedMenus.append(m->menuAction());
        }
        est->Activated();
    }
    UpdateMenuStates();
}

// ---- Help ---------------------------------------------------------------------------------------

QString TFQ7CMain::HelpFile() const
{
    return QDir(ProgramFolder).filePath(QStringLiteral("Q7CTRL.HLP"));
}

void TFQ7CMain::HelpContents()
{
    const QString file = HelpFile();
    if (!QFileInfo(file).isFile()) {
        InfoBox(QStringLiteral("Pomoc nie jest dostępna: brak pliku pomocy <") + file + QStringLiteral(">."));
        return;
    }
    q7::prompts().showHelp(0);
}

QString TFQ7CMain::HelpAddress(const QString& valueName) const
{
    try {
        return SettingsStore.ReadMachineString(valueName).trimmed();
    } catch (const q7::Exception& e) {
        TraceOut(valueName + QStringLiteral(": ") + e.message());
    }
    return {};
}

void TFQ7CMain::UpdateHelpStates()
{
    // The maker's page and mail address are settings: without one its command has nothing to open.
    const bool home = !HelpAddress(QStringLiteral("HomePageUrl")).isEmpty();
    const bool mail = !HelpAddress(QStringLiteral("MailAddress")).isEmpty();
    m_actions.value(QStringLiteral("mnuHome"))->setEnabled(home);
    m_actions.value(QStringLiteral("mnuMail"))->setEnabled(mail);
    m_actions.value(QStringLiteral("mnuInternet"))->setEnabled(home || mail);
}

void TFQ7CMain::OpenHelpAddress(const QString& valueName, bool mail)
{
    const QString address = HelpAddress(valueName);
    if (address.isEmpty())
        return;
    QUrl url = mail && !address.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)
                   ? QUrl(QStringLiteral("mailto:") + address)
                   : QUrl(address);
    const QString scheme = url.scheme().toLower();
    const bool allowed = mail ? scheme == QLatin1String("mailto")
                              : (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
    const QString failure = mail ? QStringLiteral("Nie można uruchomić programu poczty elektronicznej.\rSprawdź czy jest poprawnie zainstalowany w tym komputerze.")
                                 : BrowserFailureText();
    // Any other scheme would open a file or a program on the machine: refused as a failure.
    OpenAddress(allowed ? url : QUrl(), failure);
}

void TFQ7CMain::closeEvent(QCloseEvent* event)
{
    // Each estimate window asks about its own changes; one that stays keeps the program open.
    m_mdi->closeAllSubWindows();
    for (QMdiSubWindow* sub : m_mdi->subWindowList()) {
        if (sub->isVisible()) {
            event->ignore();
            return;
        }
    }
    // Files taken to be opened (the rest of a command line or of a hand-over whose earlier file
    // shows a box, those handed over during the start-up) keep it running; asked before the
    // end is decided, which takes no more later starts.
    if (m_filesLeft > 0 || !m_handedWhileStarting.isEmpty()) {
        event->ignore();
        return;
    }
    // The end is decided here, before anything else can run an event loop: a later start
    // answered meanwhile keeps the program running, one that comes after runs itself.
    if (BeforeEnd && !BeforeEnd()) {
        event->ignore();
        return;
    }
    setAcceptDrops(false);
    SavePlacement();
    m_closed = true;
    event->accept();
}

namespace {
const QString kPlacement = QStringLiteral("Q7CMain\\Placement");
}

void TFQ7CMain::SavePlacement()
{
    try {
        SettingsStore.WriteUserString(kPlacement, QString::fromLatin1(saveGeometry().toBase64()));
    } catch (const q7::Exception& e) {
        TraceOut(QStringLiteral("Q7CMain: ") + e.message());
    }
}

void TFQ7CMain::RestorePlacement()
{
    QString text;
    try {
        text = SettingsStore.ReadUserString(kPlacement).trimmed();
    } catch (const q7::Exception& e) {
        TraceOut(QStringLiteral("Q7CMain: ") + e.message());
    }
    // A value that is not a placement leaves the window where it is.
    if (!text.isEmpty() && !restoreGeometry(QByteArray::fromBase64(text.toLatin1())))
        TraceOut(QStringLiteral("Q7CMain: niepoprawne położenie okna"));
}
