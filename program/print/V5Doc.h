#pragma once
// TV5Doc: the program's side of the forms-and-reports engine V5.so. It loads the library from
// the program's folder on first use, holds one engine document, forwards every operation to
// the entry of the same purpose (looked up by name at every call, nothing cached) and turns
// the engine's callbacks into its events. Failures of the engine come back as EV5DocError.
#include "V5.h"

#include "Q7CModelHooks.h"

#include <q7/exception.h>

#include <QColor>
#include <QFont>
#include <QLibrary>
#include <QRect>
#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>

class QPainter;
class QPrinter;

// What the engine refused: the entry's name and the message (the engine's own, or "No
// LibHandle" when no library is loaded, "GetProc" when the library lacks the entry).
class EV5DocError : public q7::Exception {
public:
    EV5DocError(QString exportName, QString message)
        : q7::Exception(std::move(message)), m_export(std::move(exportName))
    {
    }
    const QString& exportName() const noexcept { return m_export; }

private:
    QString m_export;
};

enum TV5FlagsKind { v5fNoFillBackground, v5fNoResetPages, v5fSeparatePages };

// The document flags, one byte with the bits 1, 2 and 4.
class TV5Flags {
public:
    constexpr TV5Flags() = default;
    TV5Flags(std::initializer_list<TV5FlagsKind> kinds)
    {
        for (TV5FlagsKind k : kinds)
            m_bits |= uint8_t(1u << int(k));
    }
    bool contains(TV5FlagsKind k) const { return (m_bits & (1u << int(k))) != 0; }
    uint8_t toByte() const { return m_bits; }
    bool operator==(const TV5Flags&) const = default;

private:
    uint8_t m_bits = 0;
};

// A text stamped over printed pages when the print options ask for it.
class TOverprint {
public:
    TOverprint();
    QString Caption;
    QFont Font;
    QColor FontColor = Qt::black;
    uint8_t FontCharset = 1;   // the default character set
    int32_t HorzOffset = 0;
    int32_t VertOffset = 0;
};

// Print settings handed to page printing and drawing.
class TPrintOptions {
public:
    bool PrintLines = true;
    bool PrintFills = true;
    bool PrintData = true;
    bool PrintLabels = true;
    bool PrintPictures = true;
    bool PrintCrossOut = true;
    bool FitToPage = false;
    int32_t HorzOffset = 0;   // tenths of a millimetre
    int32_t VertOffset = 0;
    QString DocName;          // the print job's title; the PDF printer's file without FileName
    QString FileName;         // the file the PDF printer writes, as the user chose it
    bool ShowOverprint = false;
    TOverprint Overprint;
    int32_t PrinterIndex = -1;   // in the current printer list; -1 not chosen
    int16_t Duplex = 0;          // two-sided printing: 0 the printer's own, 1 off, 2 long edge, 3 short edge
};

// The program-wide printer choice: an index in the engine's list (the system's printers,
// then "PDF"), the number of copies and whether copies are collated.
class TV5Printer {
public:
    static TV5Printer& Current();
    // The system's printers followed by "PDF", as the engine numbers them.
    static QStringList PrinterNames();
    int PrinterIndex() const;   // the system's default printer, else "PDF", until chosen
    void SetPrinterIndex(int index);
    int Copies = 1;
    bool Collate = true;
    // The file the PDF printer writes, as a printer dialog chose it; empty: the job's title.
    QString PdfFileName;
    // What a printer dialog chose: its printer (printing to a file is "PDF", writing the
    // file chosen), the copies and their collation.
    void Take(const QPrinter& printer);
    // The choice a printer dialog starts from, the same parts.
    void Give(QPrinter& printer) const;

private:
    int m_index = -1;
};

class TCustomV5Doc {
public:
    TCustomV5Doc();
    virtual ~TCustomV5Doc();
    TCustomV5Doc(const TCustomV5Doc&) = delete;
    TCustomV5Doc& operator=(const TCustomV5Doc&) = delete;

    // The library file; by default V5.so in the program's folder.
    QString LibraryFileName;

    bool Active() const { return m_active; }
    void SetActive(bool value);
    int32_t Handle() const { return m_handle; }

    bool LoadFromFile(const QString& fileName);
    bool CloseDoc();
    bool Execute();
    void OpenReport();
    void CloseReport();
    void BeginPage();
    void EndPage();
    bool OpenCont(const QString& name);
    bool ShowCont(const QString& name);
    void HideCont(const QString& name);
    bool CloseCont();
    bool OpenTable(const QString& name);
    bool CloseTable();
    void OpenRow(int32_t rowNo);
    bool CloseCurrentRow();
    void CloseRow(const QString& tableName);
    void SetValue(const QString& name, const QVariant& value);
    void SetValueEx(const QString& name, int32_t index, const QVariant& value);
    int32_t GetPageCount();
    void PrintPage(int32_t pageNo);
    void PrintRange(int32_t fromPage, int32_t toPage);
    void PrintRangeEx(int32_t fromPage, int32_t toPage, int32_t copies, bool byPage);
    void DrawPage(QPainter* dc, int32_t pageNo, const QRect& rect, int32_t offsetX, int32_t offsetY);
    void PreparePage(int32_t pageNo, int32_t zoom, int32_t& width, int32_t& height);
    void SetCursor();
    void GetDocInfoEx();
    void SetObjectCallBack();
    void SetPaintCallBack();
    void SetNewPageCallBack();
    void SetBeforeEndPageCallBack();
    void SetAfterNewPageCallBack();
    void SetMakeReportCallBack();

    QString PageTemplate();
    void SetPageTemplate(const QString& name);
    QString SearchPath();
    void SetSearchPath(const QString& path);
    bool ExceptionsActive();
    void SetExceptionsActive(bool value);
    TV5Flags Flags() const { return m_flags; }
    void SetFlags(TV5Flags flags);

    TPrintOptions PrintOptions;
    int32_t Page = 1;     // the page "selection" printing used to name
    int32_t Scale = 100;
    int16_t Cursor = 0;
    bool Enabled = true;
    QString FormSymbol, FormVersion, FormCompany;

    std::function<void(TCustomV5Doc& sender, int32_t page)> OnNewPage, OnBeforeEndPage, OnAfterNewPage;
    std::function<void(TCustomV5Doc& sender)> OnMakeReport;
    std::function<void(TCustomV5Doc& sender, QPainter* dc, const QRect& rect, const QString& name,
                       const QString& tableName, int32_t rowNo)>
        OnPaint;

    // The engine's callbacks; public so that the trampolines can raise them.
    void RaiseNewPage(int kind, int32_t page);
    void RaiseMakeReport();
    void RaisePaint(QPainter* dc, const QRect& rect, const QString& name, const QString& tableName, int32_t rowNo);

protected:
    // The entry of that name; "No LibHandle" without a library, "GetProc" when it is missing.
    void* Bind(const char* name);
    template <typename F>
    F Proc(const char* name)
    {
        return reinterpret_cast<F>(Bind(name));
    }
    // After an entry returned: a handler's exception kept by a trampoline is raised again;
    // else the engine's failure (V5GetLastError) becomes EV5DocError, after the plain box with
    // the entry's name when guarded.
    void Check(const char* name, bool guarded);
    void LoadLibrary();
    void FreeLibrary();
    QString TakeText(char* text);

private:
    // One entry call: bound now, checked as soon as it returns.
    template <typename F, typename... A>
    auto Entry(const char* name, bool guarded, A... args);
    void Raise(const std::function<void()>& handler);

    std::unique_ptr<QLibrary> m_library;
    bool m_active = false;
    int32_t m_handle = -1;
    QString m_pageTemplate;
    QString m_searchPath;
    bool m_exceptionsActive = true;
    TV5Flags m_flags;
    std::exception_ptr m_pending;
};

// The forms documents of the estimate model fill reports through the component.
class TV5Doc : public TCustomV5Doc {
public:
    TV5Doc();
    ~TV5Doc() override;
    // The containers, tables and rows of a charges table; rows are numbered from 1 per table.
    TQ7FormDoc& FormDoc();
    // Title-page values, each set as row 1 of its field.
    TQ7FormValues& TitleValues();

private:
    class FormAdapter;
    class TitleAdapter;
    std::unique_ptr<FormAdapter> m_form;
    std::unique_ptr<TitleAdapter> m_title;
};
