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
 * one byte, 0 or 1. No exception leaves an entry: a failure answers 0.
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

/* Library start and end. Start answers 1; end frees every open document. */
V5_API int32_t V5LibraryStart(void);
V5_API void V5LibraryEnd(void);

/* The library-wide switch: on, failures of loads are also written to the trace file. */
V5_API uint8_t V5SetExceptionsActive(uint8_t active);
V5_API uint8_t V5GetExceptionsActive(void);
/* The plug-in type query: the engine answers 0. */
V5_API void V5GetLibType(int32_t* kind);

/* Loading and closing. A template that does not load answers 0 and leaves no document. */
V5_API uint8_t V5LoadFromFile(const char* fileName, int32_t* handle);
V5_API int32_t V5LoadFromFileInt(const char* fileName, int32_t* handle); /* 0 ok, 1 failure */
V5_API uint8_t V5CloseDoc(int32_t handle);

/* Report building on the working copy. */
V5_API uint8_t V5BeginDoc(int32_t handle);
V5_API int32_t V5BeginDocInt(int32_t handle); /* 0 ok, 1 failure */
V5_API uint8_t V5OpenReport(int32_t handle);
V5_API uint8_t V5CloseReport(int32_t handle);
V5_API void V5Execute(int32_t handle);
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

/* ---- Pages of the working copy ---- */
V5_API int32_t V5GetPageCount(int32_t handle);
/* Page numbers below 1 give the first page; null past the last. */
V5_API void* V5GetPage(int32_t handle, int32_t pageNo);
/* "<Nieznana>" for a handle without a document, "<Brak>" for a page that does not exist. */
V5_API char* V5GetPageName(int32_t handle, int32_t pageNo);
/* ---- Layout, drawing and printing ---- */

/* ---- Node inspection ---- */
/* The handle of the node entries is not looked at. A null node gives 0, null, an empty text. */
V5_API int32_t V5GetNodeCount(int32_t handle, void* node);
V5_API void* V5GetNodeChild(int32_t handle, void* node, int32_t index); /* index from 1 */
V5_API char* V5GetNodeName(int32_t handle, void* node);
/* The text of the subtree: field values and, with withLabels, label texts. */
V5_API char* V5GetNodeData(int32_t handle, void* node, uint8_t withLabels);

/* Releases a text handed out by the library; null is allowed. */
V5_API void V5FreeText(char* text);

#ifdef __cplusplus
}
#endif

#endif
