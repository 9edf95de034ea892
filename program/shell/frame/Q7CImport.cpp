// The import plug-ins of the main window: the scan of the program folder and the import command.
#include "Q7CMain.h"

#include <OxBoxes.h>
#include <Oxutil.h>
#include <Q7CUtil.h>
#include <Q7Stx.h>
#include <q7/codec.h>
#include <q7/exception.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QMenu>

#include <cstring>
#include <list>

namespace {

// The plug-in's texts, handed back to it when done (when it can take them).
class PluginTexts {
public:
    // freeText is null when the library exports no Q7FreeText, and nothing is handed back then.
    // The function lives in the plug-in, so this object must be destroyed before the library is
    // unloaded.
    explicit PluginTexts(TQ7FreeText freeText) : m_free(freeText) {}
    ~PluginTexts()
    {
        if (m_free)
            for (char* p : m_held)
                m_free(p);
    }
    // Gives the plug-in a place to write one text pointer. Callers hold several slots at once, and
    // a std::list keeps the earlier addresses valid when another is added. A slot left untouched
    // stays null and reads as an empty text.
    char** slot()
    {
        m_held.push_back(nullptr);
        return &m_held.back();
    }
    static QString text(const char* p) { return p ? q7::fromCp1250(p, qsizetype(std::strlen(p))) : QString(); }
    static QByteArray bytes(const char* p) { return p ? QByteArray(p) : QByteArray(); }

private:
    TQ7FreeText m_free;
    std::list<char*> m_held;
};

// Loaded for one call and always unloaded.
class LoadedLibrary {
public:
    // Symbols are all resolved at loading, so a plug-in with an unresolved one fails in load() and
    // not in the middle of a call.
    explicit LoadedLibrary(const QString& path) : m_lib(path) { m_lib.setLoadHints(QLibrary::ResolveAllSymbolsHint); }
    ~LoadedLibrary()
    {
        if (m_lib.isLoaded())
            m_lib.unload();
    }
    bool load() { return m_lib.load(); }
    QFunctionPointer resolve(const char* name) { return m_lib.resolve(name); }
    QString errorString() const { return m_lib.errorString(); }

private:
    QLibrary m_lib;
};

struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}

// Loads each library in turn, asks it through Q7DllInfo for its kind and description, and unloads
// it again. The menu item keeps just the path; ImportThrough loads the library anew when the item
// is chosen. A file that fails is passed over and the scan goes on.
void TFQ7CMain::ScanImportPlugins(const QString& folder)
{
    QDir dir(folder);
    const QFileInfoList files = dir.entryInfoList({QStringLiteral("*.so")}, QDir::Files, QDir::Name);
    QList<int> kinds;
    for (const QFileInfo& info : files) {
        const QString name = info.fileName().trimmed();
        // The forms engine and the old-catalogue library are never loaded by the scan.
        if (name.compare(QLatin1String("V5.so"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("Q7Old.so"), Qt::CaseInsensitive) == 0)
            continue;
        LoadedLibrary lib(info.absoluteFilePath());
        if (!lib.load()) {
            TraceOut(QStringLiteral("5:Błąd w pętli analizy bibliotek.\n\rPlik: ") + name + QStringLiteral("\n\r") + lib.errorString());
            continue;
        }
        auto info_ = reinterpret_cast<TQ7DllInfo>(lib.resolve("Q7DllInfo"));
        if (!info_)
            continue;
        int32_t kind = 0;
        QString description;
        try {
            // Declared after lib, so the texts go back through Q7FreeText while the library is
            // still loaded; the description has been copied into a QString by then.
            PluginTexts texts(reinterpret_cast<TQ7FreeText>(lib.resolve("Q7FreeText")));
            char** d = texts.slot();
            char** e = texts.slot();
            char** f = texts.slot();
            info_(&kind, d, e, f);
            description = PluginTexts::text(*d).trimmed();
        } catch (...) {
            TraceOut(QStringLiteral("9:Błąd w pętli analizy bibliotek\n\rPlik: ") + name);
            continue;
        }
        if (description.isEmpty()) {
            TraceOut(QStringLiteral("9:Błąd w pętli analizy bibliotek\n\rPlik: ") + name + QStringLiteral("\n\rBrak opisu"));
            continue;
        }
        // Two plug-ins that both report kind 3 give one item, mnuImp3. The files are sorted by
        // name, so the first name wins and the later file is traced and skipped.
        if (kinds.contains(kind)) {
            TraceOut(QStringLiteral("Powtórzony rodzaj importu %1: pominięty plik ").arg(kind) + name);
            continue;
        }
        kinds.append(kind);
        auto* item = new QAction(description, this);
        item->setObjectName(QStringLiteral("mnuImp") + QString::number(kind));
        item->setData(info.absoluteFilePath());
        const QString path = info.absoluteFilePath();
        // The lambda holds its own copy of the path, since info is gone when the item is clicked.
        connect(item, &QAction::triggered, this, [this, path] { ImportThrough(path); });
        m_importMenu->addAction(item);
    }
    // One of the two is visible: the submenu when it has an item, otherwise m_importPlain.
    const bool any = !m_importMenu->actions().isEmpty();
    m_importMenu->menuAction()->setVisible(any);
    m_importPlain->setVisible(!any);
}

// An empty libraryPath means Q7Stx.so in the program folder. The library stays loaded from the
// question for its file type to the last box. Failures are thrown and end in one error box;
// cancelling the file dialog returns quietly.
void TFQ7CMain::ImportThrough(const QString& libraryPath)
{
    const QString path = libraryPath.isEmpty() ? QDir(ProgramFolder).filePath(QStringLiteral("Q7Stx.so")) : libraryPath;
    const QString name = QFileInfo(path).fileName();
    try {
        LoadedLibrary lib(path);
        if (!lib.load())
            throw q7::Exception(QStringLiteral("Niepowodzenie ładowania biblioteki <%1>").arg(name));
        auto info = reinterpret_cast<TQ7DllInfo>(lib.resolve("Q7DllInfo"));
        if (!info)
            throw q7::Exception(QStringLiteral("Biblioteka <%1> nie ma wymaganej procedury Q7DllInfo").arg(name));
        PluginTexts texts(reinterpret_cast<TQ7FreeText>(lib.resolve("Q7FreeText")));
        int32_t kind = 0;
        char** d = texts.slot();
        char** e = texts.slot();
        char** f = texts.slot();
        info(&kind, d, e, f);
        const QString ext = PluginTexts::text(*e).trimmed();
        q7::FileRequest r;
        r.caption = QStringLiteral("Wybór kosztorysu");
        r.folder = EstimatesFolder();
        r.defaultExt = ext;
        r.fileName = QStringLiteral("*.") + ext;
        r.filter = PluginTexts::text(*f) + QStringLiteral("|*.") + ext + QStringLiteral("|Wszystkie pliki (*.*)|*.*");
        r.filterIndex = 1;
        const std::optional<QString> chosen = q7::prompts().openFileName(r);
        if (!chosen)
            return;
        auto imp = reinterpret_cast<TQ7Imp>(lib.resolve("Q7Imp"));
        if (!imp)
            throw q7::Exception(QStringLiteral("Biblioteka <%1> nie ma wymaganej procedury Q7Imp").arg(name));
        QByteArray xml;
        QString reason;
        bool ok = false;
        {
            // The block ends the wait cursor before a box can appear. xml and reason are copies,
            // so they do not depend on the plug-in's buffers.
            BusyCursor busy;
            char** x = texts.slot();
            char** t = texts.slot();
            ok = imp(q7::toCp1250(*chosen).constData(), x, t) != 0;
            xml = PluginTexts::bytes(*x);
            reason = PluginTexts::text(*t).trimmed();
        }
        if (!ok)
            throw q7::Exception(QStringLiteral("Niepowodzenie odczytu pliku <%1>\n\r").arg(*chosen) + reason);
        // None: the main window closed meanwhile.
        if (!OpenImportedEstimate(*chosen, xml))
            return;
        InfoBox(QStringLiteral("Kosztorys został wczytany poprawnie.\n\rAktualizacja cen w kosztorysie została zablokowana.\n\rNie dołączono żadnych cenników globalnych."));
        // After a success the plug-in's text is shown as a warning; after a failure it was part of
        // the error above.
        if (!reason.isEmpty())
            ShowMessageBox(reason, ox::Warning, ox::Ok, q7::BtnOk, 0, false);
    } catch (const q7::Exception& e) {
        ErrorBox(e.message());
    } catch (const std::exception& e) {
        ErrorBox(QString::fromLocal8Bit(e.what()));
    }
}
