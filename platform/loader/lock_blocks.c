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

   Linked into the program (and the test probe that stands in for it), whose exported ftruncate
   the engine's library binds to. */
#define _GNU_SOURCE
/* ftruncate and ftruncate64 are defined here under their own names. */
#undef _FILE_OFFSET_BITS
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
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
    if (reserved != 0 && errno == ENOSPC && release_reserve(folder))
        reserved = fallocate(fd, 0, 0, length);
    if (reserved == 0)
        keep_reserve(folder);
    pthread_mutex_unlock(&reserve_lock);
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

__attribute__((destructor)) static void remove_reserve(void)
{
    if (reserve_made[0])
        unlink(reserve_made);
}
