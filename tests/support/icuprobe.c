/* Preloaded into the test processes of the optimised tree (their ENVIRONMENT_MODIFICATION).

   The Firebird engine looks for the ICU of its text conversions under some 470 library names,
   twice in every process, before it reaches the installed one. For every name it does not
   know, the dynamic loader maps its cache and unmaps it again, and in a process with threads
   each unmapping stops every core to flush its address cache: on a busy machine that was two
   fifths of the whole test run's processor time. A name that is not in the ICU's folder is
   opened by its full path instead, which fails at once, with the loader's own error. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static void* (*next_dlopen)(const char*, int);

__attribute__((constructor)) static void find_next(void)
{
    next_dlopen = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
}

static int is_icu_name(const char* file)
{
    return strncmp(file, "libicuuc.so.", 12) == 0 || strncmp(file, "libicui18n.so.", 14) == 0;
}

void* dlopen(const char* file, int mode)
{
    if (!next_dlopen)
        find_next();
    if (file && !strchr(file, '/') && is_icu_name(file)) {
        char path[PATH_MAX];
        const int n = snprintf(path, sizeof path, "%s/%s", Q7_ICU_DIR, file);
        if (n > 0 && (size_t)n < sizeof path && access(path, F_OK) != 0)
            return next_dlopen(path, mode);
    }
    return next_dlopen(file, mode);
}
