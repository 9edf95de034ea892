/* The database engine's shared tables on blocks of their own.

   The Firebird engine keeps its lock, monitoring, mapping and trace tables in files of its lock
   folder (FIREBIRD_LOCK) and works on them through shared mappings. It gives a table its size
   with ftruncate, when it makes the table and whenever the table grows, and ignores what
   ftruncate answers. ftruncate leaves the new part of the file a hole: the disk gives a page its
   block only when the page is first touched, and when the disk is full by then, the touch ends
   the process (SIGBUS), with whatever the user had not saved.

   Here a file of the lock folder gets the blocks of its whole new size before it takes that
   size, so that no page of a table needs a block later. When the disk has none left (it filled
   while the program ran), the reserve kept beside the tables is given up for them: the first
   table of the process puts it aside, and a table made or grown later puts it aside again when
   it is gone and there is room. Where the file system cannot reserve blocks the file is sized
   as before.

   A table that cannot have its blocks even so, or whose new size is past the process's file
   size limit (ulimit -f), keeps the size it had, and a shared mapping of it past its end is
   refused until it grows again: a table grows by ftruncate, then a mapping of the new size, and
   the engine tells a refused mapping as its error ("mmap() failed", the lock table out of room)
   and keeps the mapping it had, where a page past the end would have ended the process when
   touched. A new table is mapped before it is sized, so that a table that cannot be made ends
   the process all the same: the program checks the room and the file size limit the tables
   need before the engine makes its first.

   Linked into the program (and the test probe that stands in for it), whose exported ftruncate
   and mmap the engine's library binds to. */
#define _GNU_SOURCE
/* ftruncate, ftruncate64, mmap and mmap64 are defined here under their own names. */
#undef _FILE_OFFSET_BITS
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

/* Two tables at the engine's default size: one growth of the lock and of the monitoring table,
   or the tables of one more database. */
#define RESERVE_BYTES (2 << 20)
#define RESERVE_NAME "q7ctrl-reserve"

static pthread_mutex_t reserve_lock = PTHREAD_MUTEX_INITIALIZER;
/* The reserve this process put aside or found (its path), removed when the process ends. */
static char reserve_made[PATH_MAX];

/* Tables of the lock folder whose last growth was refused, and why (under reserve_lock). */
#define REFUSED_MAX 16
static struct {
    dev_t dev;
    ino_t ino;
    int reason;
} refused[REFUSED_MAX];
static int refused_count;

static int refused_reason(const struct stat* st)
{
    for (int i = 0; i < refused_count; ++i)
        if (refused[i].dev == st->st_dev && refused[i].ino == st->st_ino)
            return refused[i].reason;
    return 0;
}

/* Notes the file's growth refused for a reason, or (reason 0) granted again. */
static void note_refusal(int fd, int reason)
{
    struct stat st;
    if (fstat(fd, &st) != 0)
        return;
    int at = 0;
    while (at < refused_count && !(refused[at].dev == st.st_dev && refused[at].ino == st.st_ino))
        ++at;
    if (!reason) {
        if (at < refused_count) {
            refused[at] = refused[refused_count - 1];
            __atomic_store_n(&refused_count, refused_count - 1, __ATOMIC_RELEASE);
        }
        return;
    }
    /* Full: the oldest goes (a table refused long ago has been closed since, or refused again). */
    if (at == refused_count && refused_count == REFUSED_MAX) {
        memmove(&refused[0], &refused[1], sizeof refused[0] * (REFUSED_MAX - 1));
        at = REFUSED_MAX - 1;
    }
    refused[at].dev = st.st_dev;
    refused[at].ino = st.st_ino;
    refused[at].reason = reason;
    if (at == refused_count)
        __atomic_store_n(&refused_count, refused_count + 1, __ATOMIC_RELEASE);
}

static int plain_truncate(int fd, off_t length)
{
    return (int)syscall(SYS_ftruncate, fd, length);
}

/* The lock folder's path when the file is one of its own (not in a folder below it). */
static int lock_folder_of(int fd, char* folder, size_t size)
{
    const char* set = getenv("FIREBIRD_LOCK");
    if (!set || !*set || strlen(set) >= size)
        return 0;
    struct stat file, dir, parent;
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || stat(set, &dir) != 0 || file.st_dev != dir.st_dev)
        return 0;
    char link[64], path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = 0;
    char* slash = strrchr(path, '/');
    if (!slash || slash == path)
        return 0;
    *slash = 0;
    if (stat(path, &parent) != 0 || parent.st_dev != dir.st_dev || parent.st_ino != dir.st_ino)
        return 0;
    strcpy(folder, set);
    return 1;
}

static void reserve_path(const char* folder, char* path, size_t size)
{
    snprintf(path, size, "%s/%s", folder, RESERVE_NAME);
}

/* Puts the reserve aside when it is not there; a reserve the disk cannot hold whole goes. */
static void keep_reserve(const char* folder)
{
    char path[PATH_MAX];
    reserve_path(folder, path, sizeof path);
    struct stat st;
    if (stat(path, &st) == 0 && st.st_size >= RESERVE_BYTES && st.st_blocks * 512 >= RESERVE_BYTES) {
        snprintf(reserve_made, sizeof reserve_made, "%s", path);
        return;
    }
    const int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    if (fallocate(fd, 0, 0, RESERVE_BYTES) == 0) {
        snprintf(reserve_made, sizeof reserve_made, "%s", path);
    } else {
        plain_truncate(fd, 0);
        unlink(path);
    }
    close(fd);
}

/* Gives the reserve's blocks back to the disk; false when there was none. */
static int release_reserve(const char* folder)
{
    char path[PATH_MAX];
    reserve_path(folder, path, sizeof path);
    const int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return 0;
    /* Emptied first: its blocks come free now, whoever else still holds it open. */
    plain_truncate(fd, 0);
    close(fd);
    unlink(path);
    return 1;
}

static int truncate_with_blocks(int fd, off_t length)
{
    char folder[PATH_MAX];
    if (length <= 0 || !lock_folder_of(fd, folder, sizeof folder))
        return plain_truncate(fd, length);
    const int saved = errno;
    pthread_mutex_lock(&reserve_lock);
    int reserved = fallocate(fd, 0, 0, length);
    int why = reserved != 0 ? errno : 0;
    if (why == ENOSPC && release_reserve(folder)) {
        reserved = fallocate(fd, 0, 0, length);
        why = reserved != 0 ? errno : 0;
    }
    /* No blocks for it, or past the file size limit: the table keeps its size. */
    const int refusal = why == ENOSPC || why == EDQUOT || why == EFBIG ? why : 0;
    if (reserved == 0)
        keep_reserve(folder);
    note_refusal(fd, refusal);
    pthread_mutex_unlock(&reserve_lock);
    if (refusal) {
        errno = refusal;
        return -1;
    }
    errno = saved;
    return plain_truncate(fd, length);
}

int ftruncate(int fd, off_t length)
{
    return truncate_with_blocks(fd, length);
}

int ftruncate64(int fd, off64_t length)
{
    return truncate_with_blocks(fd, (off_t)length);
}

static void* plain_map(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    return (void*)syscall(SYS_mmap, address, length, protection, flags, fd, offset);
}

/* A shared mapping of a table whose growth was refused that reaches past the page of the file's
   end: refused for the same reason. */
static void* map_within(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    if (fd < 0 || !(flags & MAP_SHARED) || !__atomic_load_n(&refused_count, __ATOMIC_ACQUIRE))
        return plain_map(address, length, protection, flags, fd, offset);
    const int saved = errno;
    struct stat st;
    const unsigned long long page = (unsigned long long)sysconf(_SC_PAGESIZE);
    if (fstat(fd, &st) == 0 && (unsigned long long)offset + length > ((unsigned long long)st.st_size + page - 1) / page * page) {
        pthread_mutex_lock(&reserve_lock);
        const int reason = refused_reason(&st);
        pthread_mutex_unlock(&reserve_lock);
        if (reason) {
            errno = reason;
            return MAP_FAILED;
        }
    }
    errno = saved;
    return plain_map(address, length, protection, flags, fd, offset);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    return map_within(address, length, protection, flags, fd, offset);
}

void* mmap64(void* address, size_t length, int protection, int flags, int fd, off64_t offset)
{
    return map_within(address, length, protection, flags, fd, (off_t)offset);
}

__attribute__((destructor)) static void remove_reserve(void)
{
    if (reserve_made[0])
        unlink(reserve_made);
}
