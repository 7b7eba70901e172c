/*
 * The local-file back-end of the file layer, besides its table of file
 * operations (file_methods.h): the plain open of a regular file and the
 * report of a failed open, which the local-only operations of the open
 * module share with it.
 */
#ifndef ZIZ_OS_FILE_LOCAL_H
#define ZIZ_OS_FILE_LOCAL_H

#include <fcntl.h>

#include "os/file_base.h"
#include "os/os_settings.h"

namespace ziz::file {

/* Direct I/O, each write on the medium before it returns. */
inline constexpr int kDirectFlags = O_DIRECT | O_SYNC;

/* Whether the file operations are traced to the event log. */
inline bool traced() { return global_os_var.trace_flag == 1; }

/* The texts of a plain open: the prefix of its error lines and of its
   trace line. */
struct PlainOpenTexts {
    const char* name;
    const char* trace_name;
};

inline constexpr PlainOpenTexts kOpenReadWrite = {"os_file_open_normal_rw",
                                                  "os_file_open_normal_rw"};

/* Opens a local regular file without direct I/O; anything else is refused
   after a look at the opened descriptor, so that the file checked is the
   file handed out. log false keeps failures out of the log. */
os_file_handle open_regular(const char* path, int flags, const PlainOpenTexts& texts, bool log);

/* A failed open or creation: the log always hears of it, standard error
   only of a refused permission. */
__attribute__((format(printf, 2, 3))) void report_open_failure(int error, const char* format,
                                                                ...);

}  // namespace ziz::file

#endif
