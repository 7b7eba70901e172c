/* The reader of the server parameter file zq.ini and the start-up
   sequence of the server's configuration: defaults, zq.ini, the event-log
   settings, the files zq.ini switches on, and the check of the whole. */
#ifndef ZIZ_PARAMFILES_INI_READ_H
#define ZIZ_PARAMFILES_INI_READ_H

#include <stdint.h>

#include "params/ini_info.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* A parameter file is read whole; a larger one is refused. */
#define INI_FILE_MAX (16u << 20)
#define INI_CONVERT_NAME_MAX 256

/* A list of names kept in file order: the LOAD_HTABLE loader list and the
   DB_FILE_NAME_CONVERT pairs. */
typedef struct ini_name_node {
    char* name;
    struct ini_name_node* prev;
    struct ini_name_node* next;
} ini_name_node;

typedef struct ini_name_lst {
    uint32_t count;
    ini_name_node* first;
    ini_name_node* last;
} ini_name_lst;

int32_t ini_read_info_for_posix_low(void* ctx, const char* path, ini_info* info,
                                    int32_t temporary, uint32_t zpc_mode);
int32_t ini_read_info_for_posix(void* ctx, const char* path, ini_info* info, int32_t temporary,
                                uint32_t zpc_mode);
int32_t ini_read_info_low(void* ctx, const char* path);
int32_t ini_read_info(void* ctx, const char* path, int32_t arch_flag);
int32_t ini_startup_read(void* ctx, const char* path, uint32_t zpc_mode);
int32_t zq_ini_path_process(void* ctx, const char* text);
int32_t ini_read_tmp_ini_info(void* ctx);
/* 1 when the path (its folder, with has_file_name) lies, its deepest link
   resolved, in a folder that counts as the system's temporary folder
   (ziz_tmp_dirs_get: /tmp, /var/tmp and $TMPDIR unless a test named
   others); any case. */
int32_t ini_path_is_os_tmpdir(const char* path, int32_t has_file_name);
void ini_set_trace_default_path(void* ctx);
void ini_destroy(void);
void ini_destroy_only_ini(void);

int32_t ini_load_htab_insert(ini_info* record, const char* name);
void ini_load_htab_destroy(ini_info* record);
int32_t ini_file_name_convert_insert(void* ctx, const char* text, ini_name_lst* list);
void ini_file_name_convert_lst_destroy(ini_info* record);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_paramfiles {
/* The whole of a regular file of at most INI_FILE_MAX bytes, read through
   the system-call table (short and interrupted reads retried): 0 with a
   malloc'd image (a terminator after it), -140 when it cannot be opened,
   read or is not such a file, -503 without memory. */
int32_t read_image(const char* path, char** image, uint32_t* size);
/* Copies the physical line at *pos (at most 4,095 characters) into line,
   which holds INI_LINE_SIZE bytes, and moves *pos past it; false at the
   end of the image. */
bool next_line(const char* image, uint32_t size, uint32_t* pos, char* line);
/* The reader's own rules over a zq.ini text held in memory, into a record
   of the caller's (which it frees with ini_clear_trash): no mark, path or
   global record changes. The reader's answer (0 or its refusal); with a
   text row watched, *untaken tells that the reader took none of its lines
   (the next start would keep the row's default). */
int32_t read_text_for_check(void* ctx, const char* image, uint32_t size, ini_info* scratch,
                            uint32_t zpc_mode, int32_t watched, bool* untaken);
/* After the lines of a live read into the live record: the path checks and
   the adjustments; 0 or -803. */
int32_t after_live_read(void* ctx, ini_info* info, uint32_t zpc_mode);
/* After a read into the file image: a path the host refuses takes the
   live value, so a rewrite never writes a path the server does not use. */
void keep_live_paths(ini_info* image);
} // namespace ziz_paramfiles
#endif

#endif
