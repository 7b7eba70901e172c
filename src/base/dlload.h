/*
 * Run-time loading of optional libraries. A library is looked for in the
 * installation's bin folder (ZQ_HOME/bin and its "dependencies" folder),
 * then by the system loader, first under its plain name and then under its
 * versioned file names; never in the working directory. A file named by a
 * path (the installation's, or an absolute one) is loaded only under the
 * owner rule of base/file_trust.h, from the descriptor that was judged; a
 * refused one counts as missing and the event log says why.
 */
#ifndef ZIZ_BASE_DLLOAD_H
#define ZIZ_BASE_DLLOAD_H

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

void* zq_dlopen2(const char* name);
void* zq_dlopen(const char* name);
/* Installation bin folder only, without the system loader. */
void* zq_dlopen2_ex(const char* name);
/* The system loader alone for a plain name; an absolute path is judged
   as above; a relative name holding a '/' is refused. */
void* zq_dlopen_without_path(const char* name);

/* Single steps of the search. Those of the working directory refuse. */
void* zq_dlopen_curr_path(const char* name);
void* zq_dlopen_curr_path_dll(const char* name);
void* zq_dlopen_curr_path_ex(const char* name);
void* zq_dlopen_from_zqhome(const char* name);
void* zq_dlopen_from_zqhome_dll(const char* name);
void* zq_dlopen_from_zqhome_ex(const char* name);

void*       zq_dlsym(void* handle, const char* symbol);
void        zq_dlclose(void* handle);
/* The calling thread's last loader error, or "Unknown error code". */
const char* zq_dlerror(void);
/* The text belongs to the platform: nothing is freed. */
void        zq_dlmsg_free(const char* text);

/* The loader's seam: zq_dlopen2 (and so every optional library), zq_dlsym
   and zq_dlclose go through ziz_loader, so that tests can stand in for a
   library that is missing, incomplete or of another version. open gets the
   name the module asked for. ziz_loader_default holds the loader's own
   steps, for a stand-in that passes a name on. Not to be changed while
   other threads load libraries. */
typedef struct ziz_loader_calls {
    void* (*open)(const char* name);
    void* (*sym)(void* handle, const char* symbol);
    void (*close)(void* handle);
} ziz_loader_calls;

extern ziz_loader_calls ziz_loader;
extern const ziz_loader_calls ziz_loader_default;

ZQ_END_DECLS

#endif
