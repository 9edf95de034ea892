#ifndef V5USERLIB_H
#define V5USERLIB_H
/*
 * User libraries of form documents: the formula functions RUNDLL2(library; procedure) and
 * BROWSE(file; library; procedure) of the program's form documents call an entry of a shared
 * library that the user supplies.
 *
 * The library is named in the formula by its bare name ("kartoteka" or "kartoteka.so"; any
 * other extension is replaced by ".so", a name with a folder is refused) and is looked for in
 * the current company's folder, then in the program's folder. It is loaded for the one call
 * and unloaded after it.
 *
 * Entries are looked up by the procedure name upper-cased, as formulas pass it: a library
 * exports its entries under upper-case names ("ZAPISZ"). Texts are zero-terminated
 * Windows-1250. An entry answers 1 when it succeeded and 0 when it did not; on a failure it may
 * put an error text into *errorText, which the caller shows to the user and gives back through
 * V5UserFreeText. Everything the library hands out is allocated by the library and released
 * through its two release entries, which every user library exports.
 */
#include <stdint.h>

#include "V5.h"

#ifdef __cplusplus
extern "C" {
#endif

/* RUNDLL2: companyFolder is the current company's folder (empty without a company). names
 * and values hold the count pairs given by SETPARAM since the macro run started, in order;
 * a value crosses as TV5Value of V5.h (a text value's Text is the caller's, valid for the
 * call). Answers 1 or 0, as above. */
typedef uint8_t (*TV5RunDll2Entry)(const char* companyFolder, int32_t count, const char* const* names,
                                   const TV5Value* values, char** errorText);

/* BROWSE: fileName is the file to browse, in the folder "Bazy" of the company's folder. The
 * entry may hand out *count names and *count values (two arrays of TV5Value allocated by the
 * library, each name a text value, released through V5UserFreeValues); formulas read them as
 * $BRNAMES and $BRVALUES and through GETBRVALUE. Answers 1 when a record was chosen, 0 when
 * not (with or without an error text). */
typedef uint8_t (*TV5BrowseEntry)(const char* fileName, int32_t* count, TV5Value** names, TV5Value** values,
                                  char** errorText);

/* The release entries every user library exports under these names. */
typedef void (*TV5UserFreeText)(char* text);
typedef void (*TV5UserFreeValues)(TV5Value* values, int32_t count);
#define V5USER_FREE_TEXT "V5UserFreeText"
#define V5USER_FREE_VALUES "V5UserFreeValues"

#ifdef __cplusplus
}
#endif

#endif
