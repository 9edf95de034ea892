// The entries of V5.so: each finds its document, calls the engine and turns whatever the
// engine raises into the entry's failure answer, since nothing may cross the C boundary.
#include "V5ExportsCommon.h"

#include "BarCode.h"
#include "GrDraw.h"
#include "OxBoxes.h"
#include "OxVersion.h"
#include "V5Cursors.h"
#include "V5Errors.h"
#include "V5PluginScan.h"
#include "V5Stream.h"

#include <q7/prompts.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <dlfcn.h>

Q7_VERSION_BLOCK_V5;

using namespace v5;
using namespace v5exports;

namespace {

// Traces the failure of a load, save, file summary, evaluation or macro run: with the switch
// on it would have reached the caller, so its message is the caller's to read.
void recordFailure(const char* entry)
{
    // Belongs inside a catch block, since the exception itself is not passed on. The trace is made
    // in either case; the message is kept for V5GetLastError only with the switch on.
    const QString message = traceFailure(entry);
    if (ExceptionsActive())
        LastError() = message;
}

// The whole file, read once so that the template and the working copy load from the same
// bytes (a file changed between two reads would give two different documents). A file that
// cannot be read raises with the switch on and answers false with it off, as a load does.
bool readTemplateFile(const QString& name, QByteArray& bytes)
{
    try {
        TFileStream stream;
        stream.Open(name, TFileStream::fmOpenRead | TFileStream::fmShareDenyNone);
        // Collected in a local array and assigned only when the end is reached, so a read that
        // fails halfway leaves the caller's bytes as they were.
        QByteArray read;
        char chunk[65536];
        for (;;) {
            // A file of 150000 bytes can arrive as 65536, 65536 and 18928 bytes; the read that
            // brings nothing ends the loop.
            const int64_t got = stream.Read(chunk, int64_t(sizeof chunk));
            if (got <= 0)
                break;
            read.append(chunk, qsizetype(got));
        }
        bytes = read;
        return true;
    } catch (...) {
        // The bare throw passes the same exception on to loadDoc, which records it and removes the
        // new document.
        if (ExceptionsActive())
            throw;
    }
    return false;
}

// A load: a new document whose template and working copy Load reads. A template that does
// not load leaves no document behind, whatever the switch.
template <typename F>
uint8_t loadDoc(const char* entry, int32_t* handle, F&& Load)
{
    LastError().clear();
    // Stays -1 until a document exists, so the handler below removes only a document that this
    // call added.
    int added = -1;
    try {
        TV5Doc* doc = V5Docs().AddDoc();
        added = doc->ID();
        Trace(QString::fromLatin1(entry) + QStringLiteral(":01"));
        // Load runs once for the template and once for the working copy, so it must be repeatable:
        // the callers' lambdas open a new memory stream over the same bytes each time.
        if (!Load(doc->TemplateDoc())) {
            V5Docs().RemoveDoc(added);
            return 0;
        }
        Trace(QString::fromLatin1(entry) + QStringLiteral(":02"));
        // A working copy that does not load is no document either.
        if (!Load(doc->WorkingDoc())) {
            V5Docs().RemoveDoc(added);
            return 0;
        }
        // Reached only after both copies have loaded, so neither this nor the compact setting
        // touches a document that is about to be removed.
        doc->WorkingDoc().GrManager().Clear();
        doc->SetCompactPages(true);
        Trace(QString::fromLatin1(entry) + QStringLiteral(":03"));
        // The handle is written on success alone; after a failure the caller's variable keeps its
        // old value.
        if (handle)
            *handle = doc->ID();
        return 1;
    } catch (...) {
        // The message is taken before the removal, which may raise an exception of its own; that
        // one is swallowed, because nothing may leave this handler.
        recordFailure(entry);
        if (added >= 0) {
            try {
                V5Docs().RemoveDoc(added);
            } catch (...) {
            }
        }
    }
    return 0;
}

// A save, evaluation or macro run on the document: false for no document; an exception that
// the switch lets out becomes false with its message kept.
template <typename F>
uint8_t onDocOp(const char* entry, int32_t handle, F&& f)
{
    // Stands outside the try so that its destructor runs last on every way out, after a failure
    // has been recorded.
    TSettleOnExit settle(handle);
    LastError().clear();
    try {
        // An unknown handle falls through to the final 0 with the message left empty, which tells
        // it apart from a recorded failure.
        if (TV5Doc* doc = V5Docs().FindDoc(handle))
            return b(f(*doc));
    } catch (...) {
        recordFailure(entry);
    }
    return 0;
}

// Report building: an error ends the run, its message is the caller's to read, and until the
// next run begins every report-building entry refuses (0) with that message, as if the
// error had unwound the caller's report code.
template <typename R, typename F>
R onReport(const char* entry, int32_t handle, R neutral, F&& f)
{
    TSettleOnExit settle(handle);
    LastError().clear();
    TV5Doc* doc = nullptr;
    try {
        doc = V5Docs().FindDoc(handle);
        if (!doc)
            return neutral;
        // The message was cleared a few lines above, so it is put back from the document here.
        // After a failed V5OpenCont that left a run error, for example, V5CloseContEx answers 0
        // with the first message and never reaches CloseCont.
        if (!doc->RunError().isEmpty()) {
            LastError() = doc->RunError();
            return neutral;
        }
        return f(*doc);
    } catch (...) {
        keepFailure(entry);
    }
    return neutral;
}

// The empty value every value entry hands out first.
void clearValue(TV5Value* value)
{
    if (value)
        *value = TV5Value{};
}

// The engine's value in the caller's record; texts are handed out, a whole column is left
// empty (an array has no place in the record).
void handOutValue(const Variant& v, TV5Value* out)
{
    if (!out)
        return;
    // Starts zeroed, so the fields a type does not use stay zero, and a type not listed below
    // leaves the whole record empty. The caller's record is written once, at the end.
    TV5Value r{};
    const int32_t type = v.varType();
    switch (type) {
    case varEmpty:
    case varNull:
        r.Type = type;
        break;
    case varSmallint:
    case varInteger:
    case varShortInt:
    case varByte:
    case varWord:
    case varLongWord:
    case varInt64:
        r.Type = type;
        r.Int64 = v.toInt64();
        break;
    case varSingle:
    case varDouble:
    case varDate:
        r.Type = type;
        r.Double = v.toDouble();
        break;
    case varCurrency:
        r.Type = type;
        // Currency goes out as its raw integer in Int64 and not through Double, so the caller must
        // look at Type before reading the number.
        r.Int64 = v.toCurrency().raw();
        break;
    case varBoolean:
        r.Type = type;
        r.Int64 = v.toBool() ? 1 : 0;
        break;
    case varOleStr:
    case varString:
        // Both text types are reported as varString, so the caller has one text code to handle.
        r.Type = varString;
        r.Text = handOut(v.toString());
        // Without a text the type falls back to varEmpty, so a varString record always carries a
        // pointer.
        if (!r.Text)
            r.Type = varEmpty;
        break;
    default:
        break;
    }
    *out = r;
}

}

QString& v5exports::LastError()
{
    // One message for the whole process, not one for each document or thread. Most entries clear
    // it when they start, so a caller has to fetch it before the next call.
    static QString message;
    return message;
}

namespace {

// Icons and sounds cross to the caller as plain numbers. Renumbering either enumeration would
// change their meaning without any error, so one value of each is pinned here and a shift of it
// stops the build.
static_assert(int(q7::BoxIcon::Question) == 4 && int(q7::BoxSound::Exclamation) == 3,
              "the codes of TV5Prompts are those of the prompts");

// The caller's boxes behind the library's prompts: the engine's own code shows its boxes as
// it always does and they reach the caller's windows (or its test double).
class CallerPrompts : public q7::Prompts {
public:
    // The table is copied, so the caller's structure may go after V5SetPrompts returns. The
    // functions and the user pointer in it must stay valid until the prompts are replaced or the
    // library is ended.
    explicit CallerPrompts(const TV5Prompts& table) : m_table(table) {}
    int messageBox(const q7::MessageBoxRequest& request) override
    {
        // Without a message callback the default button is the answer, so engine code that asks a
        // question goes on without a window.
        if (!m_table.MessageBox)
            return request.defaultButton;
        // The converted texts are held in named arrays because the callback gets bare pointers
        // into them; they are valid only during the call, and so is the button list.
        const QByteArray text = q7::toCp1250(request.text);
        const QByteArray caption = q7::toCp1250(request.caption);
        std::vector<int32_t> buttons(request.buttons.begin(), request.buttons.end());
        return m_table.MessageBox(m_table.user, text.constData(), caption.constData(), int32_t(request.icon),
                                  buttons.data(), int32_t(buttons.size()), request.defaultButton, request.helpId);
    }
    void beep(q7::BoxSound sound) override
    {
        if (m_table.Beep)
            m_table.Beep(m_table.user, int32_t(sound));
    }
    // The engine asks for no files, folders, colours or help.
    std::optional<QString> openFileName(const q7::FileRequest&) override { return std::nullopt; }
    std::optional<QString> saveFileName(const q7::FileRequest&) override { return std::nullopt; }
    std::optional<QString> folder(const QString&, const QString&) override { return std::nullopt; }
    std::optional<uint32_t> color(uint32_t) override { return std::nullopt; }
    void showHelp(int) override {}

private:
    TV5Prompts m_table;
};

}

// The folder of the program that loaded the library.
static QString programFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Without an application object Qt cannot name the folder, so the link to the running
    // executable is resolved instead: a link to /opt/app/bin/tool gives /opt/app/bin.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

extern "C" {

V5_API int32_t V5LibraryStart(void)
{
    return guarded("V5LibraryStart", int32_t(0), [] {
        // The switch is turned on first, so the rest of the start already runs with exceptions
        // active.
        SetExceptionsActive(true);
        PinEngineFonts();
        // A plugin message goes out as a box during the scan, so a caller who wants it in its own
        // windows sets its prompts before starting the library.
        ScanPlugins(
            programFolder(), [](const QString& file) { LoadBarCodeLibrary(file); },
            [](const QString& message) { ShowMessageBox(message, ox::Warning, ox::Ok, q7::BtnOk, 0, true); });
        InstallCursors();
        // Has to follow InstallCursors, because V5Cursor gives null before it. In a process
        // without a GUI application null is what gets passed here.
        SetBusyCursor(V5Cursor(crV5Busy));
        return int32_t(1);
    });
}

V5_API void V5SetPrompts(const TV5Prompts* prompts)
{
    guarded("V5SetPrompts", 0, [prompts] {
        // A new table replaces the earlier one, and null takes the caller's prompts away.
        q7::setPrompts(prompts ? std::make_unique<CallerPrompts>(*prompts) : nullptr);
        return 0;
    });
}

V5_API void V5LibraryEnd(void)
{
    guarded("V5LibraryEnd", 0, [] {
        // Documents are closed first, while the caller's prompts are still in place.
        V5Docs().Clear();
        // The caller's callbacks may go with it.
        q7::setPrompts(nullptr);
        return 0;
    });
}

V5_API uint8_t V5SetExceptionsActive(uint8_t active)
{
    LastError().clear();
    SetExceptionsActive(active != 0);
    // Answers the value just passed in, not the former setting; a caller who wants to restore the
    // switch later reads V5GetExceptionsActive beforehand.
    return active;
}

V5_API uint8_t V5GetExceptionsActive(void)
{
    LastError().clear();
    return b(ExceptionsActive());
}

V5_API void V5GetLibType(int32_t* kind)
{
    LastError().clear();
    if (kind)
        *kind = 0;
}

V5_API uint8_t V5LoadFromFile(const char* fileName, int32_t* handle)
{
    const QString name = text(fileName);
    Trace(QStringLiteral("V5LoadFromFile:00 <") + name + QStringLiteral(">"));
    QByteArray bytes;
    bool read = false;
    return loadDoc("V5LoadFromFile", handle, [&](TDoc& doc) {
        // The lambda runs twice. The first run reads the file and sets the flag, the second uses
        // the kept bytes. A flag is needed because an empty array may also be the result of
        // reading an empty file.
        if (!read) {
            if (!readTemplateFile(name, bytes))
                return false;
            read = true;
        }
        TMemoryStream stream(bytes);
        return doc.LoadFromStream(stream);
    });
}

V5_API uint8_t V5LoadFromStream(const void* data, int64_t size, int32_t* handle)
{
    // Null data with size 0 passes as an empty stream and is left to the loader to judge; a
    // negative size, or null with a positive size, is refused before anything is copied.
    if (size < 0 || (!data && size > 0)) {
        LastError().clear();
        return 0;
    }
    // The copy serves both loads, and the caller's buffer is not needed once the call returns.
    const QByteArray bytes = size > 0 ? QByteArray(static_cast<const char*>(data), qsizetype(size)) : QByteArray();
    return loadDoc("V5LoadFromStream", handle, [&](TDoc& doc) {
        TMemoryStream stream(bytes);
        return doc.LoadFromStream(stream);
    });
}

// The bytes of a caller's stream from its position to its end, read through its callbacks;
// raises when the stream cannot tell its size or a read fails.
static QByteArray readStream3(const TV5Stream3* stream)
{
    if (!stream || !stream->Read || !stream->Seek)
        throw EV5Error(QStringLiteral("Brak strumienia do odczytu."));
    // The last argument is the origin: 0 the start, 1 the current position, 2 the end. A stream at
    // 100 that ends at 1100 answers 100 and then 1100, and must answer 100 again when it is sent
    // back.
    const int64_t position = stream->Seek(stream->user, 0, 1);
    const int64_t end = position < 0 ? -1 : stream->Seek(stream->user, 0, 2);
    if (end < 0 || stream->Seek(stream->user, position, 0) != position)
        throw EV5Error(QStringLiteral("Nie można ustalić rozmiaru strumienia."));
    QByteArray bytes;
    // Only a reservation, 1000 bytes in a stream from 100 to 1100; the loop below reads until the
    // callback returns 0. The maximum covers a position beyond the end, where the difference would
    // be negative.
    bytes.reserve(qsizetype(std::max<int64_t>(end - position, 0)));
    char chunk[65536];
    for (;;) {
        const int64_t got = stream->Read(stream->user, chunk, int64_t(sizeof chunk));
        // A count larger than the chunk is refused as well, since appending it would read past the
        // end of the buffer.
        if (got < 0 || got > int64_t(sizeof chunk))
            throw EV5Error(QStringLiteral("Błąd odczytu strumienia."));
        if (got == 0)
            break;
        bytes.append(chunk, qsizetype(got));
    }
    return bytes;
}

V5_API uint8_t V5LoadFromStream3(const TV5Stream3* stream, int32_t* handle)
{
    LastError().clear();
    QByteArray bytes;
    try {
        // The caller's stream is read once, before any document is added, and both copies load
        // from these bytes. A failed read therefore has nothing to remove.
        bytes = readStream3(stream);
    } catch (...) {
        recordFailure("V5LoadFromStream3");
        return 0;
    }
    return loadDoc("V5LoadFromStream3", handle, [&](TDoc& doc) {
        TMemoryStream memory(bytes);
        return doc.LoadFromStream(memory);
    });
}

// The folder of the module that holds Address; the program's folder for null.
static QString moduleFolder(const void* Address)
{
    Dl_info info{};
    // dladdr finds the module that contains the address; when it fails or gives no file name, the
    // program's folder is used as for null.
    if (Address && dladdr(Address, &info) && info.dli_fname && *info.dli_fname)
        return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
    return programFolder();
}

V5_API uint8_t V5LoadFromRes(const void* instance, const char* resName, int32_t* handle)
{
    LastError().clear();
    try {
        const QString name = text(resName).trimmed();
        QString path = name;
        // A name that starts with a colon is a Qt resource path and stays as it is, and so does an
        // absolute path. With a module in /opt/app/lib, forms/a.dat becomes
        // /opt/app/lib/forms/a.dat.
        if (!name.startsWith(QLatin1Char(':')) && QFileInfo(name).isRelative())
            path = moduleFolder(instance) + QLatin1Char('/') + name;
        QFile file(path);
        // The empty name is tested first, since the path built from it would be the folder itself.
        if (name.isEmpty() || !file.open(QIODevice::ReadOnly))
            throw EV5Error(QStringLiteral("Nie znaleziono zasobu \"%1\".").arg(name));
        const QByteArray bytes = file.readAll();
        const bool switchOn = ExceptionsActive();
        // The load's own failures are raised here whatever the switch, so that the box shows them.
        SetExceptionsActive(true);
        // The destructor puts the switch back on every way out. On an exception it runs before the
        // handler below, so the message box is already shown under the caller's own setting.
        struct Restore {
            bool on;
            ~Restore() { SetExceptionsActive(on); }
        } restore{switchOn};
        // A local handle is used so that the caller's variable is written only when the load has
        // succeeded.
        int32_t added = -1;
        const uint8_t ok = loadDoc("V5LoadFromRes", &added, [&](TDoc& doc) {
            TMemoryStream memory(bytes);
            return doc.LoadFromStream(memory);
        });
        // A loader that merely answers false leaves no message, so a general one with the resource
        // name stands in; otherwise the recorded message is raised again.
        if (!ok)
            throw EV5Error(LastError().isEmpty() ? QStringLiteral("Nie można wczytać zasobu \"%1\".").arg(name)
                                                 : LastError());
        if (handle)
            *handle = added;
        return 1;
    } catch (...) {
        // The message is stored before the box is shown, because the box reads it from there. The
        // box has its own try, so a failure to show it still ends in the answer 0.
        keepFailure("V5LoadFromRes");
        try {
            ShowMessageBox(LastError(), ox::Plain, ox::Ok, q7::BtnOk, 0, false);
        } catch (...) {
        }
    }
    return 0;
}

V5_API uint8_t V5SaveToStream3(int32_t handle, const TV5Stream3* stream)
{
    LastError().clear();
    return onDocOp("V5SaveToStream3", handle, [&](TV5Doc& d) {
        if (!stream || !stream->Write)
            throw EV5Error(QStringLiteral("Brak strumienia do zapisu."));
        // The document is saved to memory first, so a save that fails there has not written
        // anything to the caller's stream.
        TMemoryStream memory;
        if (!d.WorkingDoc().SaveToStream(memory))
            return false;
        const QByteArray& bytes = memory.Bytes();
        // A stream that takes fewer bytes than it was given holds no whole document.
        for (qsizetype at = 0; at < bytes.size();) {
            // Each call offers at most 65536 bytes. A shorter write is continued from where it
            // stopped: if 40000 were taken, the next call starts at byte 40000. Zero, a negative
            // count or more than was offered ends the save with an error.
            const int64_t count = std::min<int64_t>(bytes.size() - at, 65536);
            const int64_t put = stream->Write(stream->user, bytes.constData() + at, count);
            if (put <= 0 || put > count)
                throw EV5Error(QStringLiteral("Błąd zapisu strumienia."));
            at += qsizetype(put);
        }
        return true;
    });
}

V5_API uint8_t V5SaveToFile(int32_t handle, const char* fileName)
{
    LastError().clear();
    return onDocOp("V5SaveToFile", handle, [&](TV5Doc& d) { return d.WorkingDoc().SaveToFile(text(fileName)); });
}

V5_API uint8_t V5SaveToStream(int32_t handle, void** data, int64_t* size)
{
    LastError().clear();
    // Both results are cleared before the work, so after a failure the caller holds null and 0,
    // and passing that null to V5FreeData does nothing.
    if (data)
        *data = nullptr;
    if (size)
        *size = 0;
    return onDocOp("V5SaveToStream", handle, [&](TV5Doc& d) {
        TMemoryStream stream;
        if (!d.WorkingDoc().SaveToStream(stream))
            return false;
        const QByteArray& bytes = stream.Bytes();
        // The extra byte keeps the request above zero: malloc(0) may return null, which would look
        // like a lack of memory for an empty result.
        void* block = std::malloc(size_t(bytes.size()) + 1);
        if (!block)
            return false;
        std::memcpy(block, bytes.constData(), size_t(bytes.size()));
        // The block now belongs to the caller, who releases it with V5FreeData. Without a data
        // pointer it is freed here and the call still succeeds, so a caller can ask for the size
        // alone.
        if (data)
            *data = block;
        else
            std::free(block);
        if (size)
            *size = bytes.size();
        return true;
    });
}

// The block comes from this library's malloc, so it has to go back through this entry and not
// through the caller's own allocator.
V5_API void V5FreeData(void* data) { std::free(data); }

V5_API void V5LoadFileInfo(const char* fileName, uint8_t* info)
{
    LastError().clear();
    try {
        if (!info)
            return;
        TFileSummary summary{};
        LoadFileSummary(text(fileName), summary);
        // The summary is built locally and copied in one go, so a failure leaves the caller's
        // buffer unchanged. The buffer must have room for summary.size() bytes.
        std::memcpy(info, summary.data(), summary.size());
    } catch (...) {
        recordFailure("V5LoadFileInfo");
    }
}

// With the two releases, the entries that leave the last failure as it is.
V5_API char* V5GetLastError(void)
{
    try {
        // Reading does not clear the message, so a second call finds the same text.
        return handOut(LastError());
    } catch (...) {
        traceFailure("V5GetLastError");
    }
    return nullptr;
}

V5_API int32_t V5LoadFromFileInt(const char* fileName, int32_t* handle)
{
    // The answer is turned round: 0 means loaded and 1 means failed, the opposite of
    // V5LoadFromFile.
    return V5LoadFromFile(fileName, handle) ? 0 : 1;
}

V5_API uint8_t V5CloseDoc(int32_t handle)
{
    return guarded("V5CloseDoc", uint8_t(0), [&] { return b(V5Docs().RemoveDoc(handle)); });
}

V5_API uint8_t V5BeginDoc(int32_t handle)
{
    return onReport("V5BeginDoc", handle, uint8_t(0), [](TV5Doc& d) { return b(d.BeginDoc()); });
}

// Reversed like V5LoadFromFileInt: 0 for success, 1 for failure.
V5_API int32_t V5BeginDocInt(int32_t handle) { return V5BeginDoc(handle) ? 0 : 1; }

V5_API uint8_t V5OpenReport(int32_t handle)
{
    // Goes through onDoc and not onReport, which would refuse it after a failed run; this way a
    // new run can be opened on the same document.
    return onDoc("V5OpenReport", handle, uint8_t(0), [](TV5Doc& d) {
        LastError().clear();
        return b(d.OpenReport());
    });
}

V5_API uint8_t V5CloseReport(int32_t handle)
{
    return onReport("V5CloseReport", handle, uint8_t(0), [](TV5Doc& d) { return b(d.CloseReport()); });
}

V5_API uint8_t V5Execute(int32_t handle)
{
    return onDoc("V5Execute", handle, uint8_t(0), [](TV5Doc& d) {
        LastError().clear();
        if (d.Execute())
            return uint8_t(1);
        // Execute reports a failed run by answering false, so its message is fetched from the
        // document here and not from an exception.
        LastError() = d.RunError();
        return uint8_t(0);
    });
}

V5_API uint8_t V5BeginPage(int32_t handle)
{
    return onReport("V5BeginPage", handle, uint8_t(0), [](TV5Doc& d) { return b(d.BeginPage()); });
}

V5_API uint8_t V5EndPage(int32_t handle)
{
    return onReport("V5EndPage", handle, uint8_t(0), [](TV5Doc& d) { return b(d.EndPage()); });
}

V5_API uint8_t V5OpenCont(int32_t handle, const char* name)
{
    return onReport("V5OpenCont", handle, uint8_t(0), [&](TV5Doc& d) { return b(d.OpenCont(text(name), 0)); });
}

V5_API uint8_t V5ShowCont(int32_t handle, const char* name)
{
    return onReport("V5ShowCont", handle, uint8_t(0), [&](TV5Doc& d) { return b(d.ShowCont(text(name), 0)); });
}

V5_API uint8_t V5HideCont(int32_t handle, const char* name)
{
    return onReport("V5HideCont", handle, uint8_t(0), [&](TV5Doc& d) { return b(d.HideCont(text(name), 0)); });
}

V5_API uint8_t V5CloseContEx(int32_t handle)
{
    return onReport("V5CloseContEx", handle, uint8_t(0), [](TV5Doc& d) { return b(d.CloseCont()); });
}

V5_API uint8_t V5OpenTable(int32_t handle, const char* name)
{
    return onReport("V5OpenTable", handle, uint8_t(0), [&](TV5Doc& d) { return b(d.OpenTable(text(name), 0)); });
}

V5_API uint8_t V5CloseTableEx(int32_t handle)
{
    return onReport("V5CloseTableEx", handle, uint8_t(0), [](TV5Doc& d) { return b(d.CloseTable()); });
}

V5_API uint8_t V5OpenRow(int32_t handle, int32_t rowNo)
{
    return onReport("V5OpenRow", handle, uint8_t(0), [&](TV5Doc& d) { return b(d.OpenRow(0, rowNo)); });
}

V5_API uint8_t V5CloseRowEx(int32_t handle)
{
    return onReport("V5CloseRowEx", handle, uint8_t(0), [](TV5Doc& d) { return b(d.CloseRow()); });
}

V5_API uint8_t V5CloseRowExx(int32_t handle, const char* tableName)
{
    return onReport("V5CloseRowExx", handle, uint8_t(0), [&](TV5Doc& d) {
        // The table name is only traced; the row is closed by the same CloseRow call as in
        // V5CloseRowEx.
        Trace(QStringLiteral("V5CloseRowExx <") + text(tableName) + QStringLiteral(">"));
        return b(d.CloseRow());
    });
}

V5_API void V5SetValue(int32_t handle, const char* name, const TV5Value* value)
{
    // Part of report building, so the value is refused once the run has failed; V5SetValueEx has
    // no such check.
    onReport("V5SetValue", handle, 0, [&](TV5Doc& d) {
        d.SetValue(text(name), toVariant(value));
        return 0;
    });
}

V5_API void V5SetPageTemplate(int32_t handle, const char* pageName)
{
    onDocVoid("V5SetPageTemplate", handle, [&](TV5Doc& d) { d.SetPageTemplate(text(pageName)); });
}

V5_API void V5SetObjectCallBack(int32_t handle, void* userObject)
{
    onDocVoid("V5SetObjectCallBack", handle, [&](TV5Doc& d) { d.SetUserObject(userObject); });
}

V5_API void V5SetNewPageCallBack(int32_t handle, TV5PageCallBack callBack)
{
    onDocVoid("V5SetNewPageCallBack", handle, [&](TV5Doc& d) { d.SetNewPageCallBack(callBack); });
}

V5_API void V5SetBeforeEndPageCallBack(int32_t handle, TV5PageCallBack callBack)
{
    onDocVoid("V5SetBeforeEndPageCallBack", handle, [&](TV5Doc& d) { d.SetBeforeEndPageCallBack(callBack); });
}

V5_API void V5SetAfterNewPageCallBack(int32_t handle, TV5PageCallBack callBack)
{
    onDocVoid("V5SetAfterNewPageCallBack", handle, [&](TV5Doc& d) { d.SetAfterNewPageCallBack(callBack); });
}

V5_API void V5SetMakeReportCallBack(int32_t handle, TV5MakeReportCallBack callBack)
{
    onDocVoid("V5SetMakeReportCallBack", handle, [&](TV5Doc& d) { d.SetMakeReportCallBack(callBack); });
}

V5_API int32_t V5GetRowLeftMargin(int32_t handle)
{
    return onDoc("V5GetRowLeftMargin", handle, int32_t(0), [](TV5Doc& d) { return d.GetRowLeftMargin(); });
}

V5_API void V5SetRowLeftMargin(int32_t handle, const TV5Value* value)
{
    // Setting the margin is refused after a failed run, while V5GetRowLeftMargin can still read
    // it.
    onReport("V5SetRowLeftMargin", handle, 0, [&](TV5Doc& d) {
        d.SetRowLeftMargin(toVariant(value).toInt32());
        return 0;
    });
}

V5_API char* V5GetPageTemplate(int32_t handle)
{
    return guarded("V5GetPageTemplate", static_cast<char*>(nullptr), [&] {
        TV5Doc* d = V5Docs().FindDoc(handle);
        // An unknown handle is handed out as an empty text; the null neutral value is for an
        // exception.
        return handOut(d ? d->GetPageTemplate() : QString());
    });
}

V5_API void V5SetValueEx(int32_t handle, const char* name, int32_t index, const TV5Value* value)
{
    // Writes one indexed value straight into the working copy, without the run error check of
    // V5SetValue.
    onDocVoid("V5SetValueEx", handle,
              [&](TV5Doc& d) { d.WorkingDoc().SetDataValue(text(name), index, toVariant(value)); });
}

V5_API void V5GetValueEx(int32_t handle, const char* name, int32_t index, TV5Value* value)
{
    // Emptied before the document is looked up, so an unknown handle or a failure leaves an empty
    // value. A text from an earlier call is overwritten and not freed, so the caller releases it
    // before using the record again.
    clearValue(value);
    onDocVoid("V5GetValueEx", handle, [&](TV5Doc& d) {
        Variant v;
        d.WorkingDoc().GetDataValue(text(name), index, v);
        handOutValue(v, value);
    });
}

V5_API void V5GetValue(int32_t handle, const char* formFile, const char* name, int32_t index, TV5Value* value)
{
    clearValue(value);
    onDocVoid("V5GetValue", handle, [&](TV5Doc& d) {
        Variant v;
        d.WorkingDoc().DataManager().GetValueRawCallback(text(formFile), text(name), v, index);
        handOutValue(v, value);
    });
}

V5_API void V5SetTableSize(int32_t handle, const char* tableName, int32_t count)
{
    onDocVoid("V5SetTableSize", handle, [&](TV5Doc& d) {
        TDoc& w = d.WorkingDoc();
        // The new size is stored first, because the fitting and the binding that follow, in the
        // same order as in V5Update, have to see the new row count.
        w.DataManager().DataStruct().SetTableSize(text(tableName).trimmed(), count);
        w.FitTables();
        w.BindFields();
    });
}

V5_API void V5Update(int32_t handle)
{
    onDocVoid("V5Update", handle, [](TV5Doc& d) {
        d.WorkingDoc().FitTables();
        d.WorkingDoc().BindFields();
    });
}

V5_API uint8_t V5Evaluate(int32_t handle)
{
    LastError().clear();
    return onDocOp("V5Evaluate", handle, [](TV5Doc& d) { return d.Evaluate(); });
}

V5_API uint8_t V5RunMacro(int32_t handle, const char* name)
{
    LastError().clear();
    // The name is cut to 255 characters before the percent sign is put in front, so at most 256
    // characters reach RunMacro: TOTAL is run as %TOTAL.
    return onDocOp("V5RunMacro", handle,
                   [&](TV5Doc& d) { return d.RunMacro(QStringLiteral("%") + text(name).left(255)); });
}

V5_API char* V5GetSearchPath(int32_t handle)
{
    return guarded("V5GetSearchPath", static_cast<char*>(nullptr), [&] {
        TV5Doc* d = V5Docs().FindDoc(handle);
        return handOut(d ? d->WorkingDoc().DataManager().SearchPath : QString());
    });
}

V5_API void V5SetSearchPath(int32_t handle, const char* path)
{
    onDocVoid("V5SetSearchPath", handle, [&](TV5Doc& d) { d.WorkingDoc().DataManager().SearchPath = text(path); });
}

V5_API int32_t V5GetDataFieldsCount(int32_t handle)
{
    return onDoc("V5GetDataFieldsCount", handle, int32_t(0), [](TV5Doc& d) { return int32_t(d.GetDataFieldCount()); });
}

V5_API void V5GetDataFieldInfo(int32_t handle, const char* name, char** comment, int32_t* valueType, int32_t* flags)
{
    // The results start empty and are passed on after the call whatever its outcome, so an unknown
    // handle gives an empty comment and zeros instead of leaving the caller's variables alone.
    QString c;
    int32_t type = 0, fieldFlags = 0;
    onDocVoid("V5GetDataFieldInfo", handle, [&](TV5Doc& d) { d.GetDataFieldInfo(text(name), c, type, fieldFlags); });
    putText(comment, c);
    put(valueType, type);
    put(flags, fieldFlags);
}

V5_API void V5GetDataFieldInfoEx(int32_t handle, int32_t index, char** name, char** comment, int32_t* valueType,
                                 int32_t* flags)
{
    QString n, c;
    int32_t type = 0, fieldFlags = 0;
    // The comment is the last argument here, while GetDataFieldInfo takes it before the type and
    // the flags.
    onDocVoid("V5GetDataFieldInfoEx", handle, [&](TV5Doc& d) { d.GetDataFieldInfoEx(index, n, type, fieldFlags, c); });
    putText(name, n);
    putText(comment, c);
    put(valueType, type);
    put(flags, fieldFlags);
}

V5_API void V5SetPaintCallBack(int32_t handle, TV5PaintCallBack callBack)
{
    onDocVoid("V5SetPaintCallBack", handle, [&](TV5Doc& d) { d.SetPaintCallBack(callBack); });
}

V5_API void V5SetFlags(int32_t handle, uint8_t flags)
{
    onDocVoid("V5SetFlags", handle, [&](TV5Doc& d) {
        // The bits of the switches are added to the caller's and cannot be cleared through this
        // entry: flags 1 with switch bits 4 are stored as 5.
        d.SetFlags(flags | SwitchFlags());
    });
}

V5_API uint8_t V5GetFlags(int32_t handle)
{
    return onDoc("V5GetFlags", handle, uint8_t(0), [](TV5Doc& d) { return d.Flags(); });
}

V5_API int32_t V5SetCursor(int32_t handle, int16_t cursor)
{
    // Passing through uint16_t keeps the answer between 0 and 65535, so a cursor of -11 comes back
    // as 65525; the caller narrows it to 16 bits to get the sign again.
    return onDoc("V5SetCursor", handle, int32_t(0),
                 [&](TV5Doc& d) { return int32_t(uint16_t(d.SetCursor(cursor))); });
}

V5_API void V5GetDocInfo(int32_t handle, char** formSymbol, char** formVersion, char** formCompany)
{
    QString symbol, version, company;
    // The three texts stay empty for an unknown handle and are still handed to the caller below.
    onDocVoid("V5GetDocInfo", handle, [&](TV5Doc& d) { d.GetDocInfo(symbol, version, company); });
    putText(formSymbol, symbol);
    putText(formVersion, version);
    putText(formCompany, company);
}

V5_API void V5GetDocInfoEx(int32_t handle, char** formSymbol, char** formVersion, char** formCompany)
{
    V5GetDocInfo(handle, formSymbol, formVersion, formCompany);
}

V5_API int32_t V5GetPageCount(int32_t handle)
{
    return onDoc("V5GetPageCount", handle, int32_t(0),
                 [](TV5Doc& d) { return int32_t(d.WorkingDoc().GrManager().PageCount()); });
}

V5_API void* V5GetPage(int32_t handle, int32_t pageNo)
{
    return onDoc("V5GetPage", handle, static_cast<void*>(nullptr), [&](TV5Doc& d) -> void* {
        TGrManager& w = d.WorkingDoc().GrManager();
        // The two ends are treated differently: a number below 1 means the first page, one above
        // the count gives null. With three pages, -1 gives page 1 and 4 gives null; a document
        // without pages gives null for any number.
        if (w.PageCount() == 0 || pageNo > w.PageCount())
            return nullptr;
        // The caller walks the page's nodes by their addresses: they stay nodes from now on.
        TGrPage* page = w.PageByNumber(pageNo < 1 ? 1 : pageNo);
        w.Store().Pin(*page);
        return page;
    });
}

V5_API char* V5GetPageName(int32_t handle, int32_t pageNo)
{
    return guarded("V5GetPageName", static_cast<char*>(nullptr), [&] {
        TV5Doc* d = V5Docs().FindDoc(handle);
        // An unknown handle gets this placeholder name, unlike V5GetPageTemplate, which hands out
        // an empty text.
        return handOut(d ? d->GetPageName(pageNo) : QStringLiteral("<Nieznana>"));
    });
}

// A release, not an operation: the failure read before it stays for the next reader.
V5_API void V5FreeText(char* text) { std::free(text); }

}
