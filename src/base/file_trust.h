/* Files and folders that decide where a secret goes or what code runs
   (certificate folders, login keys, wallets, column keys, libraries) are
   used only when no user other than this process's effective user or root
   can have put them in place, as ssh wants its key files. Each is opened
   once, never through a symbolic link, judged on its descriptor and read
   (or loaded) from that same descriptor, so that what is judged is what is
   used: a second lookup by name is a race another user can win. It sits
   below the OS layer so that the library loader can use it too. */
#ifndef ZIZ_BASE_FILE_TRUST_H
#define ZIZ_BASE_FILE_TRUST_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

enum class os_trust : uint8_t {
    ok,
    missing,  /* no such name */
    link,     /* a symbolic link */
    kind,     /* not a folder, or not a regular file */
    owner,    /* owned by another user */
    writable, /* writable by group or others */
    failed,   /* could not be opened or examined (errno kept in err) */
};

struct os_trusted {
    int fd;        /* open when why is ok, else -1 */
    os_trust why;
    uid_t owner;   /* the owner found */
    int err;       /* errno of a failed open */
};

/* The folder path names (its last part no symbolic link), owned by the
   effective user or root and writable by neither group nor others. */
os_trusted os_open_trusted_folder(const char* path);
/* The folder holding an open folder (its ".."), which could rename the
   folder away and put another in its place: owned as a trusted folder is,
   and writable by neither group nor others unless it has the sticky bit
   (as /tmp, whose entries only their owners may rename). Its descriptor
   is closed again: fd is -1. */
os_trusted os_check_trusted_holder(int folder_fd);
/* The regular file name of an open folder, opened relative to it (no
   symbolic link), owned and protected as a trusted folder is. A FIFO or
   a device never holds the open. */
os_trusted os_open_trusted_file(int folder_fd, const char* name);

/* Which of a path's two parts a refusal of os_open_trusted_path is about. */
enum class os_trust_part : uint8_t { file, folder };

/* A single file named by path, absolute or relative to the working folder:
   the folder that holds it is judged as a holder (owned by the effective
   user or root, writable by nobody else unless sticky), then the file is
   opened in that folder and judged as os_open_trusted_file does. *part
   (when not NULL) says which of the two a refusal is about. */
os_trusted os_open_trusted_path(const char* path, os_trust_part* part);

/* What is wrong with a refused folder or file, as words that follow its
   name ("is a symbolic link", "is owned by another user (uid 1001)"). */
void os_trust_words(const os_trusted& t, bool folder, char* out, size_t size);

/* The name "/proc/self/fd/N" of an open descriptor, for a library that
   opens by name, into out: false, and nothing to be used, when /proc does
   not show that very file there (not mounted, or another root), since
   falling back to the path would undo the judgement. */
bool os_fd_path(int fd, char* out, size_t size);

#endif
