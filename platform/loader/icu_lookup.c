/* The ICU look-up of the database engine, made short.

   The Firebird engine looks for the ICU of its text conversions under some 470 library names,
   twice in every process, before it reaches the installed one; no setting of the engine names
   the version. For every name it does not know, the dynamic loader walks its search path and
   maps its cache and unmaps it again, and in a process with threads each unmapping stops every
   core to flush its address cache. A plain ICU name that is not in the ICU's folder is opened
   here by its full path instead, which fails at once with the loader's own error.

   Every other name is the caller's: the loader searches a plain name by the search path of the
   library that asks for it (its RPATH or RUNPATH) and reads "$ORIGIN" in a name as that
   library's folder, and it takes the caller to be whoever called the loader, which is now this
   file. So a plain name is first looked for in the folders of the caller's search path that this
   file's own does not share (in the loader's order), and "$ORIGIN" is made the caller's folder;
   what is not found so goes to the loader as it came (its cache and the system's folders).

   Linked into the program, whose exported dlopen the libraries it loads bind to, and built as a
   module that the optimised tree's test processes preload. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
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

/* The loader's object that holds address, or NULL. */
static struct link_map* object_of(const void* address)
{
    Dl_info info;
    struct link_map* map = NULL;
    if (!address || !dladdr1(address, &info, (void**)&map, RTLD_DL_LINKMAP))
        return NULL;
    return map;
}

/* The folders the loader searches for a plain name asked for by map, in its order (the
   system's folders last); free() the result. NULL when the loader does not tell. */
static Dl_serinfo* search_path_of(struct link_map* map)
{
    Dl_serinfo size;
    if (dlinfo(map, RTLD_DI_SERINFOSIZE, &size) != 0 || size.dls_size < sizeof(Dl_serinfo))
        return NULL;
    Dl_serinfo* path = malloc(size.dls_size);
    if (!path)
        return NULL;
    if (dlinfo(map, RTLD_DI_SERINFOSIZE, path) != 0 || dlinfo(map, RTLD_DI_SERINFO, path) != 0) {
        free(path);
        return NULL;
    }
    return path;
}

/* The folder of map's file, into origin (PATH_MAX); 0 when it is not known. */
static int origin_of(const struct link_map* map, char* origin)
{
    char file[PATH_MAX];
    if (map->l_name && map->l_name[0] == '/') {
        if (snprintf(file, sizeof file, "%s", map->l_name) >= (int)sizeof file)
            return 0;
    } else if (map->l_name && map->l_name[0]) {
        char here[PATH_MAX];
        if (!getcwd(here, sizeof here) || snprintf(file, sizeof file, "%s/%s", here, map->l_name) >= (int)sizeof file)
            return 0;
    } else {
        /* The program itself. */
        const ssize_t n = readlink("/proc/self/exe", file, sizeof file - 1);
        if (n <= 0)
            return 0;
        file[n] = 0;
    }
    char* slash = strrchr(file, '/');
    if (!slash)
        return 0;
    if (slash == file)
        slash[1] = 0;
    else
        *slash = 0;
    strcpy(origin, file);
    return 1;
}

static int is_name_char(char c)
{
    return c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

/* The name with every "$ORIGIN" and "${ORIGIN}" made origin, into out (PATH_MAX); 0 when it
   does not fit. */
static int expand_origin(const char* file, const char* origin, char* out)
{
    size_t n = 0;
    const size_t room = PATH_MAX;
    for (const char* p = file; *p;) {
        const char* piece = p;
        size_t skip = 0;
        if (strncmp(p, "$ORIGIN", 7) == 0 && !is_name_char(p[7]))
            skip = 7;
        else if (strncmp(p, "${ORIGIN}", 9) == 0)
            skip = 9;
        if (skip) {
            piece = origin;
            p += skip;
        }
        const size_t len = skip ? strlen(piece) : 1;
        if (n + len >= room)
            return 0;
        memcpy(out + n, piece, len);
        n += len;
        if (!skip)
            ++p;
    }
    out[n] = 0;
    return 1;
}

/* A plain name opened from the folders of the caller's search path that this file's own does
   not share; NULL when none holds it. */
static void* open_by_callers_path(struct link_map* caller, struct link_map* own, const char* file, int mode)
{
    Dl_serinfo* theirs = search_path_of(caller);
    if (!theirs)
        return NULL;
    Dl_serinfo* ours = search_path_of(own);
    /* The folders both end with (the system's, and what else they share) are the loader's. */
    unsigned int shared = 0;
    while (ours && shared < theirs->dls_cnt && shared < ours->dls_cnt
           && strcmp(theirs->dls_serpath[theirs->dls_cnt - 1 - shared].dls_name,
                     ours->dls_serpath[ours->dls_cnt - 1 - shared].dls_name) == 0)
        ++shared;
    void* handle = NULL;
    int loaded_checked = 0;
    for (unsigned int i = 0; i + shared < theirs->dls_cnt && !handle; ++i) {
        char path[PATH_MAX];
        const int n = snprintf(path, sizeof path, "%s/%s", theirs->dls_serpath[i].dls_name, file);
        if (n <= 0 || (size_t)n >= sizeof path || access(path, F_OK) != 0)
            continue;
        /* A library already loaded under the name is the one the loader gives. */
        if (!loaded_checked) {
            loaded_checked = 1;
            handle = next_dlopen(file, mode | RTLD_NOLOAD);
            if (handle)
                break;
        }
        handle = next_dlopen(path, mode);
    }
    free(ours);
    free(theirs);
    return handle;
}

void* dlopen(const char* file, int mode)
{
    if (!next_dlopen)
        find_next();
    if (!file)
        return next_dlopen(file, mode);
    if (!strchr(file, '/') && is_icu_name(file)) {
        if (folder_holds_icu()) {
            char path[PATH_MAX];
            const int n = snprintf(path, sizeof path, "%s/%s", Q7_ICU_DIR, file);
            if (n > 0 && (size_t)n < sizeof path && access(path, F_OK) != 0)
                return next_dlopen(path, mode);
        }
        return next_dlopen(file, mode);
    }
    struct link_map* caller = object_of(__builtin_return_address(0));
    /* By a function of this file's own: a reference to dlopen may bind to another one's. */
    struct link_map* own = object_of((const void*)&find_next);
    if (!caller || caller == own)
        return next_dlopen(file, mode);
    if (strchr(file, '$')) {
        char origin[PATH_MAX], expanded[PATH_MAX];
        if ((strstr(file, "$ORIGIN") || strstr(file, "${ORIGIN}")) && origin_of(caller, origin)
            && expand_origin(file, origin, expanded))
            return next_dlopen(expanded, mode);
        return next_dlopen(file, mode);
    }
    if (!strchr(file, '/')) {
        void* handle = open_by_callers_path(caller, own, file, mode);
        if (handle)
            return handle;
    }
    return next_dlopen(file, mode);
}
