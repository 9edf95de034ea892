#ifndef V5_H
#define V5_H
/*
 * V5: the forms and reports engine. Callers load V5.so by file name and bind the entries
 * below by name. Start the library with V5LibraryStart before any other entry and end it
 * with V5LibraryEnd before unloading it.
 *
 * Documents cross as integer handles; an entry given a handle without a document does
 * nothing and answers 0 (or an empty text). Nodes cross as opaque addresses that the caller
 * only hands back to the node entries. Texts cross as zero-terminated Windows-1250; a text
 * handed out is allocated by the library and given back through V5FreeText. Booleans are
 * one byte, 0 or 1. No exception leaves an entry: a failure answers 0. Every entry but
 * V5GetLastError, V5FreeText and V5FreeData empties the last failure when it is called, so
 * V5GetLastError right after an entry tells whether that entry failed.
 */
#include <stdint.h>

#include "V5Records.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(V5_BUILDING)
#define V5_API __attribute__((visibility("default")))
#else
#define V5_API
#endif

/* Page callbacks: the caller's user object, then a page number. */
typedef void (*TV5PageCallBack)(void* userObject, int32_t pageNo);
/* Fills the report inside V5Execute. */
typedef void (*TV5MakeReportCallBack)(void* userObject);

/* A value handed to V5SetValue. Type is a variant type code; the member it names holds
 * the value:
 *   0 empty, 1 null                    (none)
 *   2 smallint, 3 integer, 16 shortint, 17 byte, 18 word, 19 longword, 20 int64  Int64
 *   4 single, 5 double, 7 date (days since 30.12.1899)                          Double
 *   6 currency                          Int64, the amount times 10000
 *   11 boolean                          Int64, 0 false, anything else true
 *   256 text                            Text, Windows-1250, zero-terminated (null = empty)
 * Any other code sets an empty value. */
#pragma pack(push, 1)
typedef struct TV5Value {
    int32_t Type;
    int32_t Reserved;
    int64_t Int64;
    double Double;
    const char* Text;
} TV5Value;
#pragma pack(pop)

/* Library start and end. Start answers 1; end frees every open document and forgets the
 * caller's prompts (V5SetPrompts). */
V5_API int32_t V5LibraryStart(void);
V5_API void V5LibraryEnd(void);

/* The caller's message boxes. The library shows its boxes (failures of V5LoadFromRes, warnings
 * of the plug-in scan, formula messages) through these; until a caller hands its own, or after
 * it hands null, every box answers its default button unseen. Texts are Windows-1250; an empty
 * caption is the caller's application title. icon: 0 none, 1 warning, 2 error, 3 information,
 * 4 question. buttons: buttonCount button codes in order of appearance (0 OK, 1 Cancel, 2 Abort,
 * 3 Retry, 4 Ignore, 5 Yes, 6 No, 7 Close, 8 Help); the answer is the code of the button pressed.
 * sound: 0 simple, 1 asterisk, 2 hand, 3 exclamation. Either callback may be null (boxes then
 * answer their default button, sounds are not played). The table is copied; user is handed
 * back to every call. May be called before V5LibraryStart, so that its boxes reach the caller. */
typedef struct TV5Prompts {
    void* user;
    int32_t (*MessageBox)(void* user, const char* text, const char* caption, int32_t icon, const int32_t* buttons,
                          int32_t buttonCount, int32_t defaultButton, int32_t helpId);
    void (*Beep)(void* user, int32_t sound);
} TV5Prompts;
V5_API void V5SetPrompts(const TV5Prompts* prompts);

/* The library-wide switch: on, failures of loads are also written to the trace file. */
V5_API uint8_t V5SetExceptionsActive(uint8_t active);
V5_API uint8_t V5GetExceptionsActive(void);
/* The plug-in type query: the engine answers 0. */
V5_API void V5GetLibType(int32_t* kind);

/* Loading and closing. A template that does not load answers 0 and leaves no document. The
 * file is read once: the template and the working copy load from the same bytes, and a working
 * copy that does not load answers 0 as well. */
V5_API uint8_t V5LoadFromFile(const char* fileName, int32_t* handle);
V5_API int32_t V5LoadFromFileInt(const char* fileName, int32_t* handle); /* 0 ok, 1 failure */
V5_API uint8_t V5CloseDoc(int32_t handle);

/* Report building on the working copy. A page break that finds no page template ends the
 * run: the entry answers 0, the row or group that did not fit stays where it was, and
 * V5GetLastError gives the message (whatever the exceptions switch). Until the next run
 * begins (V5OpenReport or V5Execute) every report-building entry answers 0 and does nothing.
 * V5Execute answers 1 when the make-report callback ran and the report was closed, 0 when an
 * error ended the run (the report is then not closed). */
V5_API uint8_t V5BeginDoc(int32_t handle);
V5_API int32_t V5BeginDocInt(int32_t handle); /* 0 ok, 1 failure */
V5_API uint8_t V5OpenReport(int32_t handle);
V5_API uint8_t V5CloseReport(int32_t handle);
V5_API uint8_t V5Execute(int32_t handle);
V5_API uint8_t V5BeginPage(int32_t handle);
V5_API uint8_t V5EndPage(int32_t handle);
V5_API uint8_t V5OpenCont(int32_t handle, const char* name);
V5_API uint8_t V5ShowCont(int32_t handle, const char* name);
V5_API uint8_t V5HideCont(int32_t handle, const char* name);
V5_API uint8_t V5CloseContEx(int32_t handle);
V5_API uint8_t V5OpenTable(int32_t handle, const char* name);
V5_API uint8_t V5CloseTableEx(int32_t handle);
V5_API uint8_t V5OpenRow(int32_t handle, int32_t rowNo);
V5_API uint8_t V5CloseRowEx(int32_t handle);
V5_API uint8_t V5CloseRowExx(int32_t handle, const char* tableName);
V5_API void V5SetValue(int32_t handle, const char* name, const TV5Value* value);
V5_API void V5SetPageTemplate(int32_t handle, const char* pageName);

/* Callbacks. */
V5_API void V5SetObjectCallBack(int32_t handle, void* userObject);
V5_API void V5SetNewPageCallBack(int32_t handle, TV5PageCallBack callBack);
V5_API void V5SetBeforeEndPageCallBack(int32_t handle, TV5PageCallBack callBack);
V5_API void V5SetAfterNewPageCallBack(int32_t handle, TV5PageCallBack callBack);
V5_API void V5SetMakeReportCallBack(int32_t handle, TV5MakeReportCallBack callBack);

/* ---- Loading, saving, data, settings (more entries) ---- */
/* Failures of loads, saves, evaluations and macro runs never leave an entry. With the
 * exceptions switch on, the entry answers 0 and keeps the failure's message for
 * V5GetLastError; with it off, the entry answers 0 quietly. */

/* Loading from the bytes of a whole template file (a caller's stream read to its end): the
 * template and the working copy are each read from the first byte. */
V5_API uint8_t V5LoadFromStream(const void* data, int64_t size, int32_t* handle);
/* A caller's stream, for callers that hand a stream object rather than bytes: user is handed
 * back to every operation. Read copies up to count bytes into buffer and answers how many
 * (0 at the end, negative on failure); Write takes up to count bytes and answers how many it
 * took (0 or negative: failure); Seek moves to offset from origin (0 the beginning, 1 the
 * current position, 2 the end) and answers the new position (negative on failure). */
typedef struct TV5Stream3 {
    void* user;
    int64_t (*Read)(void* user, void* buffer, int64_t count);
    int64_t (*Write)(void* user, const void* buffer, int64_t count);
    int64_t (*Seek)(void* user, int64_t offset, int32_t origin);
} TV5Stream3;
/* Loading from a caller's stream: its size is taken through Seek (the position is kept), the
 * bytes from the position to the end are read through Read, and they load as in
 * V5LoadFromStream. A stream that cannot tell its size or fails a read loads nothing. */
V5_API uint8_t V5LoadFromStream3(const TV5Stream3* stream, int32_t* handle);
/* The working copy written to a caller's stream through Write; 0 when the document does not
 * save or the stream does not take every byte. */
V5_API uint8_t V5SaveToStream3(int32_t handle, const TV5Stream3* stream);
/* Loading from a resource of a module. A resource is a file the caller names, or a Qt
 * resource (a name beginning with ":/", compiled into any module of the process). A relative
 * file name is taken from the folder of the module holding the address instance (a function
 * or variable of that module; null: the program's folder); an absolute one as it stands. Any
 * failure, whatever the exceptions switch, is shown in a plain message box, kept for
 * V5GetLastError, and answers 0 with no document left behind. */
V5_API uint8_t V5LoadFromRes(const void* instance, const char* resName, int32_t* handle);
/* The working copy into a file. The file is replaced only when the whole document was
 * written, so a failed save leaves the old file as it was. */
V5_API uint8_t V5SaveToFile(int32_t handle, const char* fileName);
/* The working copy as the bytes of a file: *data is allocated by the library and released
 * through V5FreeData, *size is its length. On failure *data is null and *size 0. */
V5_API uint8_t V5SaveToStream(int32_t handle, void** data, int64_t* size);
/* Releases a byte block handed out by the library; null is allowed. */
V5_API void V5FreeData(void* data);
/* The 130-byte file summary of a template or form file: file name (length byte and up to 31
 * characters) at 0, the file's last change at 48, creation at 56 and modification at 64
 * (little-endian day-count doubles), form version (length byte, up to 11) at 72, company
 * (length byte, up to 31) at 86; other bytes zero. A file whose header cannot be read leaves
 * Info as it was. */
V5_API void V5LoadFileInfo(const char* fileName, uint8_t* info);
/* The message of what the last entry called caught: a failed load, save, file summary,
 * evaluation or macro run while the exceptions switch was on, the error that ended a report
 * run (answered again by every report-building entry until the next run begins), or any other
 * failure an entry caught whatever the switch. Empty when that entry did not fail. Released
 * through V5FreeText. */
V5_API char* V5GetLastError(void);

/* Report building, continued. The margin value is converted to an integer. */
V5_API int32_t V5GetRowLeftMargin(int32_t handle);
V5_API void V5SetRowLeftMargin(int32_t handle, const TV5Value* value);
/* The stored page template name; empty for a handle without a document. */
V5_API char* V5GetPageTemplate(int32_t handle);

/* Data of the working copy. Index counts rows from 1; 0 is the whole column of a table.
 * A value handed out fills the caller's TV5Value: it is first made empty (Type 0, Text
 * null), then takes the codes of V5SetValue (integers, money and Booleans in Int64, with 1
 * for true; reals and dates in Double). A text value has Type 256 and Text allocated by
 * the library: release it with V5FreeText((char*)value.Text). A whole column (an array)
 * is handed out empty. */
V5_API void V5SetValueEx(int32_t handle, const char* name, int32_t index, const TV5Value* value);
V5_API void V5GetValueEx(int32_t handle, const char* name, int32_t index, TV5Value* value);
/* The stored value of field Name of this document (formFile empty or null) or of the form
 * file formFile, found on the document's search path; formulas are not computed. */
V5_API void V5GetValue(int32_t handle, const char* formFile, const char* name, int32_t index,
                       TV5Value* value);
/* Every data field of the table gets count rows; then the tables and fields are refitted. */
V5_API void V5SetTableSize(int32_t handle, const char* tableName, int32_t count);
V5_API void V5Update(int32_t handle);
V5_API uint8_t V5Evaluate(int32_t handle);
/* Runs the macro field "%" + name (name cut to 255 characters). */
V5_API uint8_t V5RunMacro(int32_t handle, const char* name);
V5_API char* V5GetSearchPath(int32_t handle);
V5_API void V5SetSearchPath(int32_t handle, const char* path);
V5_API int32_t V5GetDataFieldsCount(int32_t handle);
/* Text outputs are always written when their pointer is not null (an empty text for an
 * absent field or a handle without a document) and released through V5FreeText. */
V5_API void V5GetDataFieldInfo(int32_t handle, const char* name, char** comment, int32_t* valueType,
                               int32_t* flags);
/* index from 0 */
V5_API void V5GetDataFieldInfoEx(int32_t handle, int32_t index, char** name, char** comment,
                                 int32_t* valueType, int32_t* flags);

/* Callbacks and settings. */
V5_API void V5SetPaintCallBack(int32_t handle, TV5PaintCallBack callBack);
/* The flags given, with 1, 2 and 4 added for the registry switches NOFILLBACKGROUND,
 * NORESETPAGES and SEPARATEPAGES that are on now. */
V5_API void V5SetFlags(int32_t handle, uint8_t flags);
V5_API uint8_t V5GetFlags(int32_t handle);
/* Non-zero: V5Execute shows the busy cursor while it runs. Answers the value as an unsigned
 * 16-bit number, 0 for a handle without a document. */
V5_API int32_t V5SetCursor(int32_t handle, int16_t cursor);
/* The working copy's form symbol, version and company (texts as for V5GetDataFieldInfo). */
V5_API void V5GetDocInfo(int32_t handle, char** formSymbol, char** formVersion, char** formCompany);
V5_API void V5GetDocInfoEx(int32_t handle, char** formSymbol, char** formVersion, char** formCompany);


/* ---- Pages of the working copy ---- */
V5_API int32_t V5GetPageCount(int32_t handle);
/* Page numbers below 1 give the first page; null past the last. */
V5_API void* V5GetPage(int32_t handle, int32_t pageNo);
/* "<Nieznana>" for a handle without a document, "<Brak>" for a page that does not exist. */
V5_API char* V5GetPageName(int32_t handle, int32_t pageNo);
/* ---- Layout, drawing and printing ---- */
/* Page numbers count from 1; a page outside the working copy is laid out, drawn and printed
 * as nothing. */
/* Lays the page out for the screen at zoom (percent) at the size its content needs rather than
 * at its paper size; width and height get its outer size in screen pixels less 10 (0 when the
 * layout gives no page). A page that does not exist leaves them unchanged. Null is allowed. */
V5_API void V5PreparePage(int32_t handle, int32_t pageNo, int32_t zoom, int32_t* width, int32_t* height);
/* Draws the page, as V5PreparePage (or printing) last laid it out, with painter, a QPainter*
 * active on the caller's device. Every field of params is the caller's, except PaintCallBack
 * and UserObject, which get the document's; the nodes adjust FrameLevels. The painter's state
 * is left as it was. */
V5_API void V5DrawPage(int32_t handle, void* painter, int32_t pageNo, TDrawParams* params);
/* Printing on printInfo->PrinterIndex of the list of the system's printers followed by "PDF"
 * (the PDF printer writes printInfo->FileName as it stands; when that is null or empty,
 * printInfo->DocName in the current folder, ".pdf" added when missing). The working copy is
 * fitted and bound first. The ranges print nothing when toPage < fromPage, fromPage < 1 or
 * toPage is past the last page; printInfo->Duplex sets two-sided printing for every job (0
 * keeps the printer's setting); with the machine switch SEPARATEPAGES every page is a job of
 * its own. V5PrintRangeEx prints each page copies times before the next (byPage 1) or the
 * whole range copies times; copies below 1 print nothing. */
V5_API void V5PrintPage(int32_t handle, int32_t pageNo, const TPrintInfo* printInfo);
V5_API void V5PrintRange(int32_t handle, int32_t fromPage, int32_t toPage, const TPrintInfo* printInfo);
V5_API void V5PrintRangeEx(int32_t handle, int32_t fromPage, int32_t toPage, int32_t copies, uint8_t byPage,
                           const TPrintInfo* printInfo);
/* The block nodes lying inside block nodes of the page: the answer is how many there are, and
 * the first min(answer, capacity) of them are written to nodes (null: only counted). A page
 * number outside the working copy answers -1 (the trace file gets "Strona poza dopuszczalnym
 * zakresem"); a handle without a document answers 0. */
V5_API int32_t V5GetExportBlocks(int32_t handle, int32_t pageNo, void** nodes, int32_t capacity);

/* ---- Node inspection ---- */
/* The handle of the node entries is not looked at. Nodes come from V5GetPage and
 * V5GetNodeChild; a null node gives the answer named in brackets. Outputs are pointers: a
 * null output is not written; a text written to one is the caller's, for V5FreeText. */
typedef struct TV5Point {
    int32_t X, Y;
} TV5Point;

V5_API int32_t V5GetNodeCount(int32_t handle, void* node); /* (0) */
/* Children visible together with all their ancestors (0). */
V5_API int32_t V5GetVisibleNodeCount(int32_t handle, void* node);
V5_API void* V5GetNodeChild(int32_t handle, void* node, int32_t index); /* index from 1 (null) */
V5_API void V5GetNodeName(int32_t handle, void* node, char** name);     /* untrimmed (empty) */
/* The node and all its ancestors visible (1). */
V5_API uint8_t V5GetNodeVisible(int32_t handle, void* node);
V5_API uint8_t V5NodeIsBlock(int32_t handle, void* node); /* (0) */
/* The visible block nodes of the subtree, not looking inside blocks: the first capacity of
 * them go to nodes; the result is how many there are (0). */
V5_API int32_t V5GetBlocks(int32_t handle, void* node, void** nodes, int32_t capacity);
V5_API uint8_t V5AreBlocks(int32_t handle, void* node); /* a visible block in the subtree (0) */
/* An owner-drawn container: its name and its row's table name, trimmed and upper-cased, and
 * the row number + 1 (0 outside a table). Any other node answers 0 with empty texts and 0. */
V5_API uint8_t V5GetOwnerDraw(int32_t handle, void* node, char** name, char** tableName, int32_t* rowNo);
/* A container's arrangement: 0 side by side, 1 one below another (1; 1 for a field too). */
V5_API uint8_t V5GetContType(int32_t handle, void* node);
/* Outer width and height: V5GetNodeDim and V5GetNodeDimPrn in printer dots, V5GetNodeDimLog
 * in tenths of a millimetre, V5GetNodeDimScr in screen pixels ((0, 0)). The screen and
 * printer sizes are those of the last layout of the page. */
V5_API void V5GetNodeDim(int32_t handle, void* node, TV5Point* size);
V5_API void V5GetNodeDimLog(int32_t handle, void* node, TV5Point* size);
V5_API void V5GetNodeDimScr(int32_t handle, void* node, TV5Point* size);
V5_API void V5GetNodeDimPrn(int32_t handle, void* node, TV5Point* size);
V5_API int32_t V5GetNodeColor(int32_t handle, void* node); /* client area colour (0xFFFFFF) */
/* Left, top, right, bottom: the outer, inner and client line widths summed, screen pixels (zeros). */
V5_API void V5GetNodeLines(int32_t handle, void* node, int32_t lines[4]);
/* The margins in tenths of a millimetre (zeros). Setting refuses negative widths. */
V5_API void V5GetNodeMargin(int32_t handle, void* node, TV5Rect* margins);
V5_API void V5SetNodeMargin(int32_t handle, void* node, const TV5Rect* margins);
/* The text of the subtree: field values and, with withLabels, label texts, with the font of
 * the first field or label met and its text-drawing format (empty texts, 0, 0, 10512). */
V5_API void V5GetNodeData(int32_t handle, void* node, uint8_t withLabels, char** fontName, int32_t* fontSize,
                          uint8_t* fontStyle, int32_t* format, char** text);

/* Releases a text handed out by the library; null is allowed. */
V5_API void V5FreeText(char* text);

#ifdef __cplusplus
}
#endif

#endif
