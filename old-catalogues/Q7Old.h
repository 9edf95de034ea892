#ifndef Q7OLD_H
#define Q7OLD_H
/*
 * Q7Old: the library that serves the old catalogues (typed .DAT/.IDX/.QST files, .txt texts,
 * the work lists ro.dat and .lro) as texts. The program loads Q7Old.so by absolute path and
 * binds the entries below by name.
 *
 * Texts cross as zero-terminated Windows-1250. Every text handed out is allocated by the
 * library and given back through Q7FreeText; every array through Q7FreeData. An output
 * pointer is always set (to an empty text or null array when there is nothing), a null
 * output pointer is passed over. No exception, box or exit leaves an entry: a failure is a
 * negative answer, and the text of what went wrong (also the decoding messages of an answer
 * that goes on) is read afterwards through Q7GetLastMessage on the same thread.
 *
 * Line breaks inside the answers are the two bytes 10, 13.
 * Q7SearchInKnr may run on its own thread beside the others; the library serialises what
 * it has to.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(Q7OLD_BUILDING)
#define Q7OLD_API __attribute__((visibility("default")))
#else
#define Q7OLD_API
#endif

/* *state 97 and *stamp the last-write time of katalogi.xml (days since 30 December 1899,
 * the fraction the time of day) when it exists in the KNR folder, else both 0. *version
 * gets an empty text (the library keeps no version of its list). Answers 0. */
Q7OLD_API int32_t Q7GetState(int32_t* state, double* stamp, char** version);

/* The catalogue list (root KATALOGI) without the entries whose .dat, .idx or .qst is
 * missing. 0 with the text; negative with an empty text and the reason in the message. */
Q7OLD_API int32_t Q7GetKnrList(char** xml);

/* Opens the catalogue symbol in folder (x is not used). A handle >= 0; -2 when one of the
 * three files is missing; -1 when a file cannot be opened or the question table is faulty.
 * The same symbol and folder opened again answer the handle already open. */
Q7OLD_API int32_t Q7OpenKnr(const char* symbol, const char* folder, const char* x);

/* The children level*100+1 .. level*100+99 (root POZIOM). 0; -77 no child; -78 a level
 * below 1000 in a catalogue of one level; -1 (with its message) for a bad handle or a
 * damaged catalogue. */
Q7OLD_API int32_t Q7GetKnrLevel(int32_t handle, int32_t level, char** xml);

/* One element (root POZYCJA). *flag := 0. 0; -67 when the number is not in the index;
 * -1 (with its message) for a bad handle, a damaged record or a selection of a kind
 * outside 2..4. A decoding message may come with a 0. */
Q7OLD_API int32_t Q7GetKnrPos(int32_t handle, int32_t posNo, uint8_t* flag, char** xml);

/* text as a decimal integer; -1 when it is not one (handle is not used). */
Q7OLD_API int32_t Q7GetPosId(int32_t handle, const char* text);

/* The RO texts of code's work list in lroName, each followed by the bytes 10, 13; the
 * number of entries (0 none), -1 when ro.dat is not open or the list cannot be opened. */
Q7OLD_API int32_t Q7GetPosLro(const char* lroName, const char* code, char** text);

/* As Q7GetPosLro, the entries' numbers joined by ",". */
Q7OLD_API int32_t Q7GetPosLroEx(const char* lroName, const char* code, char** text);

/* The text of RO entry roNo: 0 with the text, -1 when ro.dat is not open, else the
 * record engine's status of the look-up. */
Q7OLD_API int32_t Q7GetRoByCode(int32_t roNo, char** text);

/* The catalogue's .txt of the TXT folder as HTML: 1 with the page, -1 when there is no
 * such file or it is damaged (x is not used). */
Q7OLD_API int32_t Q7GetKnrText(const char* symbol, const char* x, char** html);

/* Searches the titles of catalogue symbol in folder for every word of words (split at
 * blanks, "," and ";", letter case ignored). *lines: the found lines joined by a line
 * feed (byte 10) with no trailing one; *objects: *count int32 values, the record number
 * of each line in the same order (0 for a chapter or table line). Answers 0 (also when
 * words hold no word), or the open result (-1, -2) when the catalogue cannot be opened. */
Q7OLD_API int32_t Q7SearchInKnr(const char* symbol, const char* folder, const char* words,
                                int32_t positionsOnly, char** lines, int32_t** objects,
                                int32_t* count);

/* The messages of this thread's last call into the library (lines joined by 10, 13), an
 * empty text when there were none. Given back through Q7FreeText. */
Q7OLD_API char* Q7GetLastMessage(void);

/* Releases a text handed out by the library; null is allowed. */
Q7OLD_API void Q7FreeText(char* text);

/* Releases an array handed out by the library; null is allowed. */
Q7OLD_API void Q7FreeData(void* data);

typedef int32_t (*TQ7GetState)(int32_t* state, double* stamp, char** version);
typedef int32_t (*TQ7GetKnrList)(char** xml);
typedef int32_t (*TQ7OpenKnr)(const char* symbol, const char* folder, const char* x);
typedef int32_t (*TQ7GetKnrLevel)(int32_t handle, int32_t level, char** xml);
typedef int32_t (*TQ7GetKnrPos)(int32_t handle, int32_t posNo, uint8_t* flag, char** xml);
typedef int32_t (*TQ7GetPosId)(int32_t handle, const char* text);
typedef int32_t (*TQ7GetPosLro)(const char* lroName, const char* code, char** text);
typedef int32_t (*TQ7GetPosLroEx)(const char* lroName, const char* code, char** text);
typedef int32_t (*TQ7GetRoByCode)(int32_t roNo, char** text);
typedef int32_t (*TQ7GetKnrText)(const char* symbol, const char* x, char** html);
typedef int32_t (*TQ7SearchInKnr)(const char* symbol, const char* folder, const char* words,
                                  int32_t positionsOnly, char** lines, int32_t** objects,
                                  int32_t* count);
typedef char* (*TQ7GetLastMessage)(void);
typedef void (*TQ7FreeText)(char* text);
typedef void (*TQ7FreeData)(void* data);

#ifdef __cplusplus
}
#endif

#endif
