#ifndef Q7STX_H
#define Q7STX_H
/*
 * Q7Stx: the import plug-in that turns an estimate file of the program Norma into the
 * estimate XML of Q7Ctrl. The program loads Q7Stx.so by file name and binds the entries
 * below by name.
 *
 * Texts cross as zero-terminated Windows-1250. Every text handed out by the plug-in is
 * allocated by it and must be given back through Q7FreeText. No exception leaves an entry.
 */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(Q7STX_BUILDING)
#define Q7STX_API __attribute__((visibility("default")))
#else
#define Q7STX_API
#endif

/* Kind 1, the menu description, the source file extension without dot and the
 * description part of the open-dialog filter. A null pointer argument is passed over. */
Q7STX_API void Q7DllInfo(int32_t* kind, char** description, char** extension, char** filter);

/* Converts fileName. Returns 1 with the estimate XML text (Windows-1250, root element
 * KOSZTORYS) in *xml, or 0 with the reason in *errorText. A 1 may come with warnings in
 * *errorText (several are separated by a line feed and a carriage return). Both outputs
 * are always set, to an empty text when there is nothing to say. */
Q7STX_API int32_t Q7Imp(const char* fileName, char** xml, char** errorText);

/* Releases a text handed out by Q7DllInfo or Q7Imp; null is allowed. */
Q7STX_API void Q7FreeText(char* text);

typedef void (*TQ7DllInfo)(int32_t* kind, char** description, char** extension, char** filter);
typedef int32_t (*TQ7Imp)(const char* fileName, char** xml, char** errorText);
typedef void (*TQ7FreeText)(char* text);

#ifdef __cplusplus
}
#endif

#endif
