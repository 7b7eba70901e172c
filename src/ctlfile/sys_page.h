/* The system data file's first page (page size, extent and log page size)
   and its system page 4, read from the file and its mirror, and the page
   check code in its two forms: one CRC-32 over the page, or one per 4 KiB
   slice with each slice's last word kept near the page end. */
#ifndef ZIZ_CTLFILE_SYS_PAGE_H
#define ZIZ_CTLFILE_SYS_PAGE_H

#include <stdint.h>

#include "ctlfile/ctl_image.h"
#include "os/file_base.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define SYS_CODE_NO_FILE (-124)
#define SYS_CODE_IO (-122)
#define SYS_CODE_BAD_INFO (-128)
#define SYS_CODE_BAD_PAGE (-8136)
#define SYS_PAGE_NO 4
#define SYS_PAGE_MAX 32768
#define SYS_SLICE 4096
/* Page 0 and page 4 fields. */
#define SYS_P0_PAGE_SIZE 132
#define SYS_P0_EXTENT 136
#define SYS_P0_LOG_PAGE 138
#define SYS_P4_CHKSUM_FORM 3313

typedef struct sysinfo_hdr {
    uint32_t page_size;
    uint16_t extent_size;
    uint16_t log_page_size;
} sysinfo_hdr;

int32_t ini_sysinfo_get_system_path(void* ctx, ctl_info* info, char* path, char* mirror_path);
void ini_set_check_code(uint8_t* page, uint32_t size);
int32_t ini_check_code(uint8_t* page, uint32_t size);
int32_t ini_sysinfo_open_file(void* ctx, const char* path, const char* mirror_path,
                              os_file_handle* h, os_file_handle* h_mirror);
int32_t ini_page_read(void* ctx, os_file_handle h, os_file_handle h_mirror, uint32_t size,
                      uint64_t offset, uint8_t* buf, uint8_t* buf_mirror, int32_t* ok,
                      int32_t* ok_mirror);
int32_t ini_sysinfo_page_read(void* ctx, os_file_handle h, os_file_handle h_mirror, uint32_t size,
                              int32_t* which, uint8_t* buf, uint8_t* buf_mirror);
int32_t ini_get_sys_page_size(void* ctx, const char* path, uint32_t* size);
int32_t ini_sysinfo_bp_size_read(void* ctx, const char* path, const char* mirror_path,
                                 uint32_t* size, uint16_t* extent, uint16_t* log_page);
int32_t ini_sysinfo_bp_magic_read(void* ctx, const char* path, const char* mirror_path,
                                  uint32_t size, uint32_t* pmnt_magic, uint32_t* db_magic,
                                  uint32_t* zpc_mode, uint32_t* huge_with_delta,
                                  uint32_t* rlog_gen_for_huge, uint32_t* page_check);
int32_t ini_sysinfo_read_for_bp(void* ctx, uint32_t size, uint32_t* pmnt_magic,
                                uint32_t* db_magic, uint32_t* zpc_mode,
                                uint32_t* huge_with_delta, uint32_t* rlog_gen_for_huge,
                                uint32_t* page_check, uint32_t* page_size, uint16_t* extent,
                                uint16_t* log_page, int32_t use_file_size, int32_t allow_empty);
int32_t ini_sysinfo_mp_magic_read(void* ctx, const char* path, const char* mirror_path,
                                  uint32_t size, uint32_t* zpc_mode, uint32_t* zpc_magic);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_ctlfile {

/* The four page sizes of a database. */
bool valid_page_size(uint32_t size);
/* Pushes a failure code under the function's name on the session's stack. */
void push_error(void* ctx, int32_t code, const char* fn);
/* Closes the handles that are open. */
void close_pair(os_file_handle h, os_file_handle h_mirror);

} // namespace ziz_ctlfile
#endif

#endif
