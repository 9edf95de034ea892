/* The ICU look-up of the database engine, made short.

   The Firebird engine looks for the ICU of its text conversions under some 470 library names,
   twice in every process, before it reaches the installed one; no setting of the engine names
   the version. For every name it does not know, the dynamic loader walks its search path and
   maps its cache and unmaps it again, and in a process with threads each unmapping stops every
   core to flush its address cache. A plain ICU name that is not in the ICU's folder is opened
   here by its full path instead, which fails at once with the loader's own error; every other
   name goes to the loader as it came.

   Linked into the program, whose exported dlopen the libraries it loads bind to, and built as a
   module that the optimised tree's test processes preload. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static void* (*next_dlopen)(const char*, int);
/* 0 not looked at yet, 1 the folder holds an ICU, 2 it does not (moved or removed since the
   build): every name then goes to the loader unchanged. */
static int folder_state;

static void find_next(void)
{
    next_dlopen = (void* (*)(const char*, int))dlsym(RTLD_NEXT, "dlopen");
}

__attribute__((constructor)) static void init(void)
{
    find_next();
}

static int is_icu_name(const char* file)
{
    return strncmp(file, "libicuuc.so.", 12) == 0 || strncmp(file, "libicui18n.so.", 14) == 0;
}

static int folder_holds_icu(void)
{
    int state = __atomic_load_n(&folder_state, __ATOMIC_ACQUIRE);
    if (state == 0) {
        state = 2;
        DIR* dir = opendir(Q7_ICU_DIR);
        if (dir) {
            struct dirent* e;
            while ((e = readdir(dir)) != NULL)
                if (strncmp(e->d_name, "libicuuc.so.", 12) == 0) {
                    state = 1;
                    break;
                }
            closedir(dir);
        }
        __atomic_store_n(&folder_state, state, __ATOMIC_RELEASE);
    }
    return state == 1;
}

void* dlopen(const char* file, int mode)
{
    if (!next_dlopen)
        find_next();
    if (file && !strchr(file, '/') && is_icu_name(file) && folder_holds_icu()) {
        char path[PATH_MAX];
        const int n = snprintf(path, sizeof path, "%s/%s", Q7_ICU_DIR, file);
        if (n > 0 && (size_t)n < sizeof path && access(path, F_OK) != 0)
            return next_dlopen(path, mode);
    }
    return next_dlopen(file, mode);
}
