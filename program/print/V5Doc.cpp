/*
 * Drives the V5 report engine, a shared library loaded at run time, and lets the program's form
 * model fill its reports. Methods look an engine entry up by name, pass the open document's
 * m_handle and texts as CP1250 bytes, then let Check turn a failure into an exception. Events
 * travel the other way: static callbacks set in LoadFromFile cast their user pointer back to the
 * document and run its handlers, whose exceptions wait in m_pending until the entry has returned.
 * LoadFromFile loads the engine and closes the previous document before it opens another. The
 * printer choice is kept in one TV5Printer shared by all documents, and the TV5Doc adapters
 * translate the model's calls into document calls.
 */
#include "V5Doc.h"

#include "V5Utils.h"

#include <q7/codec.h>
#include <q7/currency.h>
#include <q7/datetime.h>
#include <q7/prompts.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QPrinter>
#include <QPrinterInfo>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

const char* const kNoLibHandle = "No LibHandle";
const char* const kGetProc = "GetProc";

// The pointer must have been a TCustomV5Doc* when it became void*, as SetObjectCallBack passes it;
// a pointer of a derived class put through void* need not come back as the same address.
TCustomV5Doc* owner(void* userObject) { return static_cast<TCustomV5Doc*>(userObject); }

QString fromEngine(const char* text) { return text ? q7::fromCp1250(text, qsizetype(std::strlen(text))) : QString(); }

}

// The engine calls these on the GUI thread from inside its entries; nothing may unwind
// through it, so the events run guarded and a handler's exception waits for the entry to
// return (Check raises it then).
extern "C" {

static void v5NewPage(void* user, int32_t page)
{
    if (user)
        owner(user)->RaiseNewPage(0, page);
}

static void v5BeforeEndPage(void* user, int32_t page)
{
    if (user)
        owner(user)->RaiseNewPage(1, page);
}

static void v5AfterNewPage(void* user, int32_t page)
{
    if (user)
        owner(user)->RaiseNewPage(2, page);
}

static void v5MakeReport(void* user)
{
    if (user)
        owner(user)->RaiseMakeReport();
}

// The engine's boxes, shown by the program's prompts installed at the moment the box comes up.
static int32_t v5MessageBox(void*, const char* text, const char* caption, int32_t icon, const int32_t* buttons,
                            int32_t buttonCount, int32_t defaultButton, int32_t helpId)
{
    // Whatever the prompts throw ends here, since the caller is the engine; it then gets its own
    // default button as the answer.
    try {
        q7::MessageBoxRequest box;
        box.text = fromEngine(text);
        box.caption = fromEngine(caption);
        if (box.caption.isEmpty())
            box.caption = q7::applicationTitle();
        // The number is checked before the cast, so an icon outside None to Question shows a box
        // without an icon instead of an enum value the prompts do not know.
        box.icon = icon >= int32_t(q7::BoxIcon::None) && icon <= int32_t(q7::BoxIcon::Question) ? q7::BoxIcon(icon)
                                                                                              : q7::BoxIcon::None;
        // A null button list skips the loop whatever the count says, and the empty box then gets a
        // single OK, so the user can always answer it.
        for (int32_t i = 0; buttons && i < buttonCount; ++i)
            box.buttons.append(buttons[i]);
        if (box.buttons.isEmpty())
            box.buttons = {q7::BtnOk};
        // The default has to be one of the buttons shown: with no list given and a default other
        // than OK, the box opens with OK as its default.
        box.defaultButton = box.buttons.contains(defaultButton) ? defaultButton : box.buttons.first();
        box.helpId = helpId;
        return q7::prompts().messageBox(box);
    } catch (...) {
        return defaultButton;
    }
}

static void v5Beep(void*, int32_t sound)
{
    try {
        if (sound >= int32_t(q7::BoxSound::Simple) && sound <= int32_t(q7::BoxSound::Exclamation))
            q7::prompts().beep(q7::BoxSound(sound));
    } catch (...) {
    }
}

static void v5Paint(void* user, void* painter, int32_t left, int32_t top, int32_t right, int32_t bottom,
                    const char* name, const char* tableName, int32_t rowNo)
{
    // The engine's right and bottom lie just outside the area, while a QRect built from two points
    // includes both. Left 10 and right 30 therefore become columns 10 to 29, a width of 20.
    // DrawPage makes the opposite conversion.
    if (user)
        owner(user)->RaisePaint(static_cast<QPainter*>(painter), QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)),
                                fromEngine(name), fromEngine(tableName), rowNo);
}
}

// ---- Print options and the current printer ----

TOverprint::TOverprint()
{
    // The size is set in points because printInfo sends Font.pointSize(), which is -1 for a font
    // sized in pixels.
    Font.setPointSize(8);
}

TV5Printer& TV5Printer::Current()
{
    // Created at the first call and kept until the program ends, so a choice made in one window
    // holds for the next print of any document.
    static TV5Printer printer;
    return printer;
}

QStringList TV5Printer::PrinterNames()
{
    QStringList names = QPrinterInfo::availablePrinterNames();
    // "PDF" must stay the last name: PrinterIndex, Take and Give all recognise it by the index
    // size - 1. It also keeps the list from being empty on a machine without printers.
    names << QStringLiteral("PDF");
    return names;
}

int TV5Printer::PrinterIndex() const
{
    // A stored index outside the list falls back to the system's default printer, and without one
    // to PDF. With two printers and PDF the valid indexes are 0 to 2; a stored 5 and no default
    // printer give 2.
    const QStringList names = PrinterNames();
    if (m_index >= 0 && m_index < names.size())
        return m_index;
    const int byDefault = names.indexOf(QPrinterInfo::defaultPrinterName());
    return byDefault >= 0 && !QPrinterInfo::defaultPrinterName().isEmpty() ? byDefault : int(names.size()) - 1;
}

void TV5Printer::SetPrinterIndex(int index) { m_index = index; }

void TV5Printer::Take(const QPrinter& printer)
{
    // The inverse of Give. The old PDF name is dropped first, so choosing a real printer does not
    // leave a file name behind. A printer whose name is not in the list leaves the index as it
    // was, though the copies and collation are still taken.
    Copies = std::max(printer.copyCount(), 1);
    Collate = printer.collateCopies();
    const QStringList names = PrinterNames();
    PdfFileName.clear();
    if (printer.outputFormat() == QPrinter::PdfFormat) {
        SetPrinterIndex(int(names.size()) - 1);
        PdfFileName = printer.outputFileName();
    } else if (const int index = int(names.indexOf(printer.printerName())); index >= 0) {
        SetPrinterIndex(index);
    }
}

void TV5Printer::Give(QPrinter& printer) const
{
    const QStringList names = PrinterNames();
    const int index = PrinterIndex();
    // The last index stands for PDF and has no system printer behind it, so it is set as an output
    // format and not by name. An empty PdfFileName leaves the output name the caller already gave
    // the printer.
    if (index == int(names.size()) - 1) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        if (!PdfFileName.isEmpty())
            printer.setOutputFileName(PdfFileName);
    } else {
        printer.setPrinterName(names.at(index));
    }
    printer.setCopyCount(std::max(Copies, 1));
    printer.setCollateCopies(Collate);
}

// ---- The component ----

TCustomV5Doc::TCustomV5Doc()
{
    // applicationDirPath needs a running application object; a document built before there is one
    // looks for the engine in the current directory, as "./V5.so".
    const QString folder = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    LibraryFileName = (folder.isEmpty() ? QStringLiteral(".") : folder) + QStringLiteral("/V5.so");
}

TCustomV5Doc::~TCustomV5Doc()
{
    // A destructor that lets an exception out ends the program, and closing the document can
    // throw, through Check or a missing entry.
    try {
        FreeLibrary();
    } catch (...) {
    }
}

void TCustomV5Doc::LoadLibrary()
{
    // Repeated calls cost nothing once the engine runs, so methods call this freely. Failure is
    // silent here: m_library stays null, and the next entry looked up through Bind throws "No
    // LibHandle". A later call tries the load again.
    if (m_active)
        return;
    auto library = std::make_unique<QLibrary>(LibraryFileName);
    if (!library->load())
        return;
    // The engine's boxes, its start's included, are the program's: an engine without the entry
    // still works, its boxes unseen.
    if (auto setPrompts = reinterpret_cast<decltype(&::V5SetPrompts)>(library->resolve("V5SetPrompts"))) {
        // Static because the engine is handed the record's address, which has to stay valid after
        // this method returns.
        static const TV5Prompts prompts{nullptr, &v5MessageBox, &v5Beep};
        setPrompts(&prompts);
    }
    const auto start = reinterpret_cast<decltype(&::V5LibraryStart)>(library->resolve("V5LibraryStart"));
    // A library that cannot start is no engine: it goes back at once.
    if (!start || start() == 0) {
        // Destroying a QLibrary does not unload it, so the unload is explicit.
        library->unload();
        return;
    }
    // The library is stored before SetExceptionsActive, which looks up its entry through
    // m_library. The setting is sent again at each load because a freshly started engine knows
    // nothing of the value held here.
    m_library = std::move(library);
    m_active = true;
    SetExceptionsActive(m_exceptionsActive);
}

void TCustomV5Doc::FreeLibrary()
{
    // The order matters: closing the document calls an entry, so it comes while the library is
    // still loaded, and V5LibraryEnd runs before the unload takes its code away.
    CloseDoc();
    if (!m_library)
        return;
    if (auto end = reinterpret_cast<decltype(&::V5LibraryEnd)>(m_library->resolve("V5LibraryEnd")))
        end();
    m_library->unload();
    m_library.reset();
    m_active = false;
    FormSymbol.clear();
    FormVersion.clear();
    FormCompany.clear();
}

void TCustomV5Doc::SetActive(bool value)
{
    if (value)
        LoadLibrary();
    else
        FreeLibrary();
}

void* TCustomV5Doc::Bind(const char* name)
{
    // Throws instead of returning null, so callers can call the result at once. Optional entries
    // such as V5FreeText are resolved directly on m_library, where a missing one is simply
    // skipped.
    if (!m_library)
        throw EV5DocError(QString::fromLatin1(name), QString::fromLatin1(kNoLibHandle));
    void* f = reinterpret_cast<void*>(m_library->resolve(name));
    if (!f)
        throw EV5DocError(QString::fromLatin1(name), QString::fromLatin1(kGetProc));
    return f;
}

QString TCustomV5Doc::TakeText(char* text)
{
    // Converted before the release, as the engine's buffer must not be read after V5FreeText. A
    // null text gives an empty string and releases nothing.
    const QString s = fromEngine(text);
    if (text && m_library)
        if (auto release = reinterpret_cast<decltype(&::V5FreeText)>(m_library->resolve("V5FreeText")))
            release(text);
    return s;
}

void TCustomV5Doc::Check(const char* name, bool guarded)
{
    // A handler's exception takes precedence over the engine's own error. It is cleared before
    // being rethrown, so it is raised once and does not surface again at the next entry.
    if (m_pending) {
        std::exception_ptr pending = std::exchange(m_pending, nullptr);
        std::rethrow_exception(pending);
    }
    if (!m_library)
        return;
    const auto last = reinterpret_cast<decltype(&::V5GetLastError)>(m_library->resolve("V5GetLastError"));
    if (!last)
        return;
    const QString message = TakeText(last());
    if (message.isEmpty())
        return;
    // Guarded does not mean swallowed: the box showing the entry's name comes in addition to the
    // exception. Unguarded entries only throw, leaving it to the caller what the user sees.
    if (guarded) {
        q7::MessageBoxRequest box;
        box.text = QString::fromLatin1(name);
        box.caption = q7::applicationTitle();
        box.buttons = {q7::BtnOk};
        q7::prompts().messageBox(box);
    }
    throw EV5DocError(QString::fromLatin1(name), message);
}

template <typename F, typename... A>
auto TCustomV5Doc::Entry(const char* name, bool guarded, A... args)
{
    // The result is held while Check runs, so a failed entry throws and its return value never
    // reaches the caller. Entries returning engine texts avoid this path, because a throw would
    // lose the pointer before TakeText could release it.
    F f = Proc<F>(name);
    if constexpr (std::is_void_v<std::invoke_result_t<F, A...>>) {
        f(args...);
        Check(name, guarded);
    } else {
        auto result = f(args...);
        Check(name, guarded);
        return result;
    }
}

// The entry's name serves twice: decltype takes the signature from the engine's header without
// linking to the function, and #name is the string looked up. __VA_OPT__ drops the comma for
// entries without arguments, such as V5GetExceptionsActive.
#define V5_CALL(name, guarded, ...) Entry<decltype(&::name)>(#name, guarded __VA_OPT__(, ) __VA_ARGS__)

namespace {

QByteArray cp(const QString& s) { return q7::toCp1250(s); }

// The value as the engine's record; text points into bytes, which must outlive the call.
TV5Value toValue(const QVariant& v, QByteArray& bytes)
{
    // An invalid QVariant goes out as an all-zero record with a null Text. A valid but empty
    // string takes the default branch instead: Type 256 with a pointer to an empty text.
    TV5Value r{};
    if (!v.isValid())
        return r;
    // Currency is a registered type without a QMetaType constant to switch on, so it is tested
    // first; otherwise it would fall to the default branch and be sent as text. Its raw integer is
    // passed, avoiding a detour through double.
    if (v.metaType() == QMetaType::fromType<q7::Currency>()) {
        r.Type = 6;
        r.Int64 = v.value<q7::Currency>().raw();
        return r;
    }
    switch (v.typeId()) {
    case QMetaType::Bool:
        r.Type = 11;
        r.Int64 = v.toBool() ? 1 : 0;
        break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        r.Type = 3;
        r.Int64 = v.toLongLong();
        break;
    // UInt goes with the 64-bit types and not with Int: 4294967295 does not fit a signed 32-bit
    // integer.
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        r.Type = 20;
        r.Int64 = v.toLongLong();
        break;
    case QMetaType::Float:
    case QMetaType::Double:
        r.Type = 5;
        r.Double = v.toDouble();
        break;
    case QMetaType::QDate:
        r.Type = 7;
        // Dates travel as days counted from 30 December 1899: 1 January 1900 becomes 2.0, and the
        // base day itself 0.0.
        r.Double = double(QDate(1899, 12, 30).daysTo(v.toDate()));
        break;
    case QMetaType::QDateTime:
        r.Type = 7;
        r.Double = q7::fromQDateTime(v.toDateTime());
        break;
    default:
        r.Type = 256;
        bytes = cp(v.toString());
        r.Text = bytes.constData();
        break;
    }
    return r;
}

}

bool TCustomV5Doc::LoadFromFile(const QString& fileName)
{
    LoadLibrary();
    CloseDoc();
    const QByteArray name = cp(fileName);
    int32_t handle = -1;
    // A rejected template answers false; its message is not raised.
    const bool ok = Proc<decltype(&::V5LoadFromFile)>("V5LoadFromFile")(name.constData(), &handle) != 0;
    if (m_pending)
        std::rethrow_exception(std::exchange(m_pending, nullptr));
    if (!ok || handle < 0)
        return ok;
    // The handle is stored before the setters, which all address m_handle; should one of them
    // throw, CloseDoc can still close the document. Template, callbacks, cursor and flags belong
    // to a handle, so they are sent again for every document loaded.
    m_handle = handle;
    SetPageTemplate(m_pageTemplate);
    SetObjectCallBack();
    SetPaintCallBack();
    SetNewPageCallBack();
    SetBeforeEndPageCallBack();
    SetAfterNewPageCallBack();
    SetMakeReportCallBack();
    SetCursor();
    SetFlags(m_flags);
    GetDocInfoEx();
    return ok;
}

bool TCustomV5Doc::CloseDoc()
{
    if (m_handle < 0)
        return false;
    // The handle is given up before the call, so even a failed close leaves no document open here,
    // and a second CloseDoc returns false without passing the old handle to the engine.
    const int32_t h = std::exchange(m_handle, -1);
    FormSymbol.clear();
    FormVersion.clear();
    FormCompany.clear();
    return V5_CALL(V5CloseDoc, true, h) != 0;
}

bool TCustomV5Doc::Execute()
{
    LoadLibrary();
    return V5_CALL(V5Execute, false, m_handle) != 0;
}

void TCustomV5Doc::OpenReport() { V5_CALL(V5OpenReport, true, m_handle); }

void TCustomV5Doc::CloseReport()
{
    // These stay empty after the report is closed, until GetDocInfoEx reads them again, as
    // LoadFromFile does.
    FormSymbol.clear();
    FormVersion.clear();
    FormCompany.clear();
    V5_CALL(V5CloseReport, true, m_handle);
}

void TCustomV5Doc::BeginPage() { V5_CALL(V5BeginPage, true, m_handle); }
void TCustomV5Doc::EndPage() { V5_CALL(V5EndPage, true, m_handle); }

bool TCustomV5Doc::OpenCont(const QString& name)
{
    const QByteArray n = cp(name);
    return V5_CALL(V5OpenCont, true, m_handle, n.constData()) != 0;
}

bool TCustomV5Doc::ShowCont(const QString& name)
{
    const QByteArray n = cp(name);
    return V5_CALL(V5ShowCont, true, m_handle, n.constData()) != 0;
}

void TCustomV5Doc::HideCont(const QString& name)
{
    const QByteArray n = cp(name);
    V5_CALL(V5HideCont, true, m_handle, n.constData());
}

bool TCustomV5Doc::CloseCont() { return V5_CALL(V5CloseContEx, false, m_handle) != 0; }

bool TCustomV5Doc::OpenTable(const QString& name)
{
    const QByteArray n = cp(name);
    return V5_CALL(V5OpenTable, true, m_handle, n.constData()) != 0;
}

bool TCustomV5Doc::CloseTable() { return V5_CALL(V5CloseTableEx, false, m_handle) != 0; }
void TCustomV5Doc::OpenRow(int32_t rowNo) { V5_CALL(V5OpenRow, true, m_handle, rowNo); }
bool TCustomV5Doc::CloseCurrentRow() { return V5_CALL(V5CloseRowEx, false, m_handle) != 0; }

void TCustomV5Doc::CloseRow(const QString& tableName)
{
    const QByteArray n = cp(tableName);
    V5_CALL(V5CloseRowExx, false, m_handle, n.constData());
}

void TCustomV5Doc::SetValue(const QString& name, const QVariant& value)
{
    const QByteArray n = cp(name);
    QByteArray text;
    const TV5Value v = toValue(value, text);
    V5_CALL(V5SetValue, true, m_handle, n.constData(), &v);
}

void TCustomV5Doc::SetValueEx(const QString& name, int32_t index, const QVariant& value)
{
    const QByteArray n = cp(name);
    QByteArray text;
    const TV5Value v = toValue(value, text);
    V5_CALL(V5SetValueEx, true, m_handle, n.constData(), index, &v);
}

int32_t TCustomV5Doc::GetPageCount() { return V5_CALL(V5GetPageCount, true, m_handle); }

namespace {

// The print-settings record of the options; the texts it points to live in keep.
TPrintInfo printInfo(const TPrintOptions& o, QByteArray (&keep)[4])
{
    // The record holds bare pointers into keep, so the caller must keep that array alive and
    // unchanged until the entry returns. An empty FileName is sent as null, unlike the other
    // texts, which go as empty strings.
    TPrintInfo p;
    std::memset(&p, 0, sizeof p);
    p.PrintLines = o.PrintLines;
    p.PrintFills = o.PrintFills;
    p.PrintData = o.PrintData;
    p.PrintLabels = o.PrintLabels;
    p.PrintPictures = o.PrintPictures;
    p.PrintCrossOut = o.PrintCrossOut;
    p.FitToPage = o.FitToPage;
    p.HorzOffset = o.HorzOffset;
    p.VertOffset = o.VertOffset;
    keep[0] = cp(o.DocName);
    p.DocName = keep[0].constData();
    p.ShowOverprint = o.ShowOverprint;
    keep[1] = cp(o.Overprint.Caption);
    p.OverprintCaption = keep[1].constData();
    keep[2] = cp(o.Overprint.Font.family());
    p.OverprintFontName = keep[2].constData();
    p.OverprintFontSize = o.Overprint.Font.pointSize();
    const QColor c = o.Overprint.FontColor;
    // Red goes in the lowest byte and blue in the third: red 255, green 128, blue 0 gives 255 +
    // 128 * 256 = 33023.
    p.OverprintFontColor = int32_t(uint32_t(c.red()) | uint32_t(c.green()) << 8 | uint32_t(c.blue()) << 16);
    // Each style has its own bit, so they add up: bold and underlined gives 1 + 4 = 5.
    p.OverprintFontStyle = uint8_t((o.Overprint.Font.bold() ? 1 : 0) | (o.Overprint.Font.italic() ? 2 : 0) |
                                   (o.Overprint.Font.underline() ? 4 : 0) | (o.Overprint.Font.strikeOut() ? 8 : 0));
    p.OverprintFontCharset = o.Overprint.FontCharset;
    p.OverprintHorzOffset = o.Overprint.HorzOffset;
    p.OverprintVertOffset = o.Overprint.VertOffset;
    p.PrinterIndex = o.PrinterIndex;
    p.Duplex = o.Duplex;
    keep[3] = cp(o.FileName);
    p.FileName = o.FileName.isEmpty() ? nullptr : keep[3].constData();
    return p;
}

}

void TCustomV5Doc::PrintPage(int32_t pageNo)
{
    // Prints with PrintOptions as they stand, PrinterIndex included; only PrintRange fetches the
    // index from the current printer, and it leaves it in PrintOptions for later calls.
    QByteArray keep[4];
    const TPrintInfo p = printInfo(PrintOptions, keep);
    // A failed print says itself what failed (a PDF that could not be written names the file
    // and the reason): the caller shows that, without the entry's name before it.
    V5_CALL(V5PrintPage, false, m_handle, pageNo, &p);
}

void TCustomV5Doc::PrintRange(int32_t fromPage, int32_t toPage)
{
    LoadLibrary();
    const TV5Printer& printer = TV5Printer::Current();
    PrintOptions.PrinterIndex = printer.PrinterIndex();
    // Collated copies are the whole range again and again; the others each page's copies
    // before the next page.
    PrintRangeEx(fromPage, toPage, printer.Copies, !printer.Collate);
}

void TCustomV5Doc::PrintRangeEx(int32_t fromPage, int32_t toPage, int32_t copies, bool byPage)
{
    LoadLibrary();
    QByteArray keep[4];
    const TPrintInfo p = printInfo(PrintOptions, keep);
    V5_CALL(V5PrintRangeEx, false, m_handle, fromPage, toPage, copies, uint8_t(byPage ? 1 : 0), &p);
}

void TCustomV5Doc::DrawPage(QPainter* dc, int32_t pageNo, const QRect& rect, int32_t offsetX, int32_t offsetY)
{
    LoadLibrary();
    TDrawParams d;
    std::memset(&d, 0, sizeof d);
    d.UnitSystem = 1;
    // Right and bottom are sent as left + width and top + height, one past the last pixel, because
    // QRect::right() is one less: a rect at 0 with width 800 goes out as 0 to 800.
    d.PageRect = TV5Rect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
    d.OffsetX = offsetX;
    d.OffsetY = offsetY;
    d.Zoom = Scale;
    d.XMul = v5::ScreenPixelsPerInchX();
    d.XDiv = 254;
    d.YMul = v5::ScreenPixelsPerInchY();
    d.YDiv = 254;
    d.FrameLevels = 5;
    d.PrintLines = PrintOptions.PrintLines;
    d.PrintFills = PrintOptions.PrintFills;
    d.PrintData = PrintOptions.PrintData;
    d.PrintLabels = PrintOptions.PrintLabels;
    d.PrintPictures = PrintOptions.PrintPictures;
    d.PrintCrossOut = PrintOptions.PrintCrossOut;
    d.FitToPage = PrintOptions.FitToPage;
    d.HorzOffset = PrintOptions.HorzOffset;
    d.VertOffset = PrintOptions.VertOffset;
    const QByteArray docName = cp(PrintOptions.DocName);
    d.DocName = docName.constData();
    V5_CALL(V5DrawPage, true, m_handle, static_cast<void*>(dc), pageNo, &d);
}

void TCustomV5Doc::PreparePage(int32_t pageNo, int32_t zoom, int32_t& width, int32_t& height)
{
    LoadLibrary();
    V5_CALL(V5PreparePage, true, m_handle, pageNo, zoom, &width, &height);
}

void TCustomV5Doc::SetCursor() { V5_CALL(V5SetCursor, true, m_handle, Cursor); }

void TCustomV5Doc::GetDocInfoEx()
{
    // Called without Entry so that all three texts are taken and released before Check, which may
    // throw.
    char *symbol = nullptr, *version = nullptr, *company = nullptr;
    auto f = Proc<decltype(&::V5GetDocInfoEx)>("V5GetDocInfoEx");
    f(m_handle, &symbol, &version, &company);
    FormSymbol = TakeText(symbol);
    FormVersion = TakeText(version);
    FormCompany = TakeText(company);
    Check("V5GetDocInfoEx", true);
}

void TCustomV5Doc::SetObjectCallBack() { V5_CALL(V5SetObjectCallBack, false, m_handle, static_cast<void*>(this)); }
void TCustomV5Doc::SetPaintCallBack() { V5_CALL(V5SetPaintCallBack, false, m_handle, &v5Paint); }
void TCustomV5Doc::SetNewPageCallBack() { V5_CALL(V5SetNewPageCallBack, false, m_handle, &v5NewPage); }
void TCustomV5Doc::SetBeforeEndPageCallBack() { V5_CALL(V5SetBeforeEndPageCallBack, false, m_handle, &v5BeforeEndPage); }
void TCustomV5Doc::SetAfterNewPageCallBack() { V5_CALL(V5SetAfterNewPageCallBack, false, m_handle, &v5AfterNewPage); }
void TCustomV5Doc::SetMakeReportCallBack() { V5_CALL(V5SetMakeReportCallBack, false, m_handle, &v5MakeReport); }

QString TCustomV5Doc::PageTemplate()
{
    auto f = Proc<decltype(&::V5GetPageTemplate)>("V5GetPageTemplate");
    m_pageTemplate = TakeText(f(m_handle));
    Check("V5GetPageTemplate", false);
    return m_pageTemplate;
}

void TCustomV5Doc::SetPageTemplate(const QString& name)
{
    // Stored before the call, so the name is kept even if the entry throws, and LoadFromFile
    // applies it to the next document. SetFlags does the same with its flags.
    m_pageTemplate = name;
    const QByteArray n = cp(name);
    V5_CALL(V5SetPageTemplate, false, m_handle, n.constData());
}

QString TCustomV5Doc::SearchPath()
{
    auto f = Proc<decltype(&::V5GetSearchPath)>("V5GetSearchPath");
    const QString path = TakeText(f(m_handle));
    Check("V5GetSearchPath", true);
    return path;
}

void TCustomV5Doc::SetSearchPath(const QString& path)
{
    const QByteArray p = cp(path);
    V5_CALL(V5SetSearchPath, true, m_handle, p.constData());
    m_searchPath = path;
}

bool TCustomV5Doc::ExceptionsActive()
{
    m_exceptionsActive = V5_CALL(V5GetExceptionsActive, true) != 0;
    return m_exceptionsActive;
}

void TCustomV5Doc::SetExceptionsActive(bool value)
{
    m_exceptionsActive = value;
    V5_CALL(V5SetExceptionsActive, true, uint8_t(value ? 1 : 0));
}

void TCustomV5Doc::SetFlags(TV5Flags flags)
{
    m_flags = flags;
    V5_CALL(V5SetFlags, false, m_handle, flags.toByte());
}

// ---- Events ----

void TCustomV5Doc::Raise(const std::function<void()>& handler)
{
    // A handler may call entries itself. If an event nested in such a call fails, the inner
    // entry's Check rethrows inside this handler, and the exception is caught and stored here
    // again, so it climbs level by level to the outermost entry.
    try {
        handler();
    } catch (...) {
        // The first exception is the one the caller hears about.
        if (!m_pending)
            m_pending = std::current_exception();
    }
}

void TCustomV5Doc::RaiseNewPage(int kind, int32_t page)
{
    // The kinds are fixed by the three callbacks above: 0 for v5NewPage, 1 for v5BeforeEndPage, 2
    // for v5AfterNewPage. Bound by reference, so the handler is not copied for every page.
    auto& event = kind == 0 ? OnNewPage : kind == 1 ? OnBeforeEndPage : OnAfterNewPage;
    if (Enabled && event)
        Raise([&] { event(*this, page); });
}

void TCustomV5Doc::RaiseMakeReport()
{
    if (Enabled && OnMakeReport)
        Raise([&] { OnMakeReport(*this); });
}

void TCustomV5Doc::RaisePaint(QPainter* dc, const QRect& rect, const QString& name, const QString& tableName,
                              int32_t rowNo)
{
    if (Enabled && OnPaint)
        Raise([&] { OnPaint(*this, dc, rect, name, tableName, rowNo); });
}

// ---- The model's forms documents ----

class TV5Doc::FormAdapter : public TQ7FormDoc {
public:
    explicit FormAdapter(TV5Doc& doc) : m_doc(doc) {}
    void SetValue(const QString& fieldName, const QVariant& value) override { m_doc.SetValue(fieldName, value); }
    bool OpenCont(const QString& name) override { return m_doc.OpenCont(name); }
    bool OpenTable(const QString& name) override
    {
        const bool ok = m_doc.OpenTable(name);
        // A counter is pushed even when the table did not open, because CloseTable pops one either
        // way; skipping it would make that pop remove the outer table's count.
        m_rows.push_back(0);
        return ok;
    }
    void OpenRow() override
    {
        // The model opens rows without numbers, while the engine wants one, counted from 1 in each
        // table. After rows 1 and 2 of a table, a nested table starts at 1 again, and once it is
        // closed the outer table goes on with 3. A row opened outside any table gets a counter of
        // its own.
        if (m_rows.isEmpty())
            m_rows.push_back(0);
        m_doc.OpenRow(++m_rows.back());
    }
    void CloseRow() override { m_doc.CloseCurrentRow(); }
    void CloseTable() override
    {
        if (!m_rows.isEmpty())
            m_rows.pop_back();
        m_doc.CloseTable();
    }
    void CloseCont() override { m_doc.CloseCont(); }

private:
    TV5Doc& m_doc;
    QList<int32_t> m_rows;   // rows opened so far, per open table
};

class TV5Doc::TitleAdapter : public TQ7FormValues {
public:
    explicit TitleAdapter(TV5Doc& doc) : m_doc(doc) {}
    // Works like the form adapter's SetValue, but through SetValueEx with the index fixed at 1.
    void SetValue(const QString& fieldName, const QVariant& value) override { m_doc.SetValueEx(fieldName, 1, value); }

private:
    TV5Doc& m_doc;
};

// The adapters only store the reference to the document here, which is allowed while it is still
// being built; they must not call it from their constructors.
TV5Doc::TV5Doc() : m_form(std::make_unique<FormAdapter>(*this)), m_title(std::make_unique<TitleAdapter>(*this)) {}

// Defaulted here and not in the header, because the unique_ptr members need the complete adapter
// classes to delete them.
TV5Doc::~TV5Doc() = default;

// The document keeps ownership: the reference is valid only as long as the document lives, and so
// is the one from TitleValues.
TQ7FormDoc& TV5Doc::FormDoc() { return *m_form; }

TQ7FormValues& TV5Doc::TitleValues() { return *m_title; }
