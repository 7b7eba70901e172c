/* Looking up and changing the content of a control file: tablespaces and
   their data files, huge-table paths, huge tablespaces and directories,
   the next tablespace id and the identity words. Functions taking a
   ctl_info change memory only; those taking only the context read, change,
   flush and release the file under its lock in one step. */
#ifndef ZIZ_CTLFILE_CTL_CONTENT_H
#define ZIZ_CTLFILE_CTL_CONTENT_H

#include <stdint.h>

#include "ctlfile/ctl_image.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define CTL_CODE_DUP_TS (-3401)
#define CTL_CODE_NO_TS (-4564)
#define CTL_CODE_NO_MEM (-503)
#define CTL_CODE_NO_FILE (-105)
#define CTL_CODE_NO_TS_STATE (-8250)
/* The smallest tablespace id handed out. */
#define CTL_FIRST_FREE_TSID 5

/* Lookups. */
ctl_ts* ctl_find_ts_by_id_low(const ctl_info* info, uint16_t id, uint16_t node_seq);
// Takes the id alone, where the _low form also asks for a node_seq. A tablespace record stores
// both, and image_parse does not refuse two records with the same id, so the _low form is the one
// to use when the node matters.
ctl_ts* ctl_find_ts_by_id(const ctl_info* info, uint16_t id);
// The result is writable although ts is const. File nodes belong to their tablespace and are freed
// with it by ctl_ts_destory, so a caller must not free the result or use it after the tablespace
// is gone.
ctl_fil* ctl_ts_find_file_by_id_low(const ctl_ts* ts, uint32_t file_id);
ctl_fil* ctl_find_file_by_id_low(const ctl_info* info, uint16_t ts_id, uint16_t node_seq,
                                 uint32_t file_id);
ctl_fil* ctl_find_file_by_id(const ctl_info* info, uint16_t ts_id, uint32_t file_id);
ctl_fil* ctl_find_file_by_name(const ctl_info* info, uint16_t ts_id, uint16_t node_seq,
                               const char* path);
uint32_t ctl_calc_ts_with_huge_path(const ctl_info* info);

/* Tablespaces. Texts over their fields (names 128 bytes, extension data
   148) are refused with CTL_CODE_NO_TS and change nothing. */
int32_t ctl_add_table_space_low(ctl_info* info, uint16_t id, uint16_t node_seq, uint16_t attr3,
                                uint16_t state, const char* name, const char* text2,
                                const char* ext_text, const uint8_t* ext_data, uint32_t ext_len,
                                const zqtime* create_time, const zqtime* modify_time,
                                uint16_t attr4);
// Adds attr1 and attr2 to the plain form. The image keeps attr1 in two bytes but attr2 and attr4
// in one byte, so values above 255 do not survive a write: an attr2 of 300 reads back as 44.
int32_t ctl_add_table_space_ex_low(ctl_info* info, uint16_t id, uint16_t node_seq,
                                   uint16_t attr3, uint16_t state, const char* name,
                                   const char* text2, const char* ext_text,
                                   const uint8_t* ext_data, uint32_t ext_len,
                                   const zqtime* create_time, const zqtime* modify_time,
                                   uint16_t attr1, uint32_t attr2, uint16_t attr4);
int32_t ctl_add_table_space(void* ctx, ctl_info* info, uint16_t id, uint16_t state,
                            const char* name, const char* text2, const char* ext_text,
                            const uint8_t* ext_data, uint32_t ext_len, uint16_t attr4);
int32_t ctl_add_table_space_ex(void* ctx, ctl_info* info, uint16_t id, uint16_t state,
                               const char* name, const char* text2, const char* ext_text,
                               const uint8_t* ext_data, uint32_t ext_len, uint16_t attr1,
                               uint32_t attr2, uint16_t attr4);
// Works on a tablespace already found. The id, the node_seq and the creation time are not
// parameters, so they cannot be replaced through this call.
int32_t ctl_reset_ts(ctl_ts* ts, uint16_t attr3, uint16_t state, const char* name,
                     const char* text2, const char* ext_text, const uint8_t* ext_data,
                     uint32_t ext_len, const zqtime* modify_time, uint16_t attr4);
// The argument order differs from ctl_add_table_space_ex_low: attr1 and attr2 come before the time
// here and after the times there.
int32_t ctl_reset_ts_ex(ctl_ts* ts, uint16_t attr3, uint16_t state, const char* name,
                        const char* text2, const char* ext_text, const uint8_t* ext_data,
                        uint32_t ext_len, uint16_t attr1, uint32_t attr2,
                        const zqtime* modify_time, uint16_t attr4);
int32_t ctl_rename_ts_name_low(ctl_info* info, uint16_t id, uint16_t node_seq, const char* name,
                               const zqtime* modify_time);
int32_t ctl_rename_ts_name(ctl_info* info, uint16_t id, const char* name,
                           const zqtime* modify_time);
// ctl_ts_destory gives flags of these names their meaning: only the value 1 removes files or
// directories from disk, and with another value just the memory is freed.
void ctl_del_table_space_low(ctl_info* info, uint16_t id, uint16_t node_seq, int32_t del_files,
                             int32_t del_dirs);
void ctl_del_table_space(ctl_info* info, uint16_t id);

/* Data files; paths over 256 bytes are refused with CTL_CODE_NO_TS. */
int32_t ctl_add_file_low(ctl_info* info, uint16_t ts_id, uint16_t node_seq, uint32_t file_id,
                         const char* path, const char* mirror_path, uint32_t attr_a,
                         uint32_t attr_b, uint32_t attr_c, const zqtime* create_time,
                         const zqtime* modify_time, uint32_t attr_d);
// The image keeps attr_a in one byte and only the lowest bit of attr_d, so an attr_d of 2 reads
// back as 0 and one of 3 as 1.
int32_t ctl_add_file(void* ctx, ctl_info* info, uint16_t ts_id, uint32_t file_id,
                     const char* path, const char* mirror_path, uint32_t attr_a, uint32_t attr_b,
                     uint32_t attr_c, uint32_t attr_d);
int32_t ctl_reset_file(ctl_info* info, uint16_t ts_id, ctl_fil* fil, const char* path,
                       const char* mirror_path, uint32_t attr_a, uint32_t attr_b,
                       uint32_t attr_c, const zqtime* modify_time);
void ctl_del_file_low(ctl_info* info, uint16_t ts_id, uint16_t node_seq, uint32_t file_id,
                      int32_t del_files, const zqtime* modify_time);
void ctl_del_file(ctl_info* info, uint16_t ts_id, uint32_t file_id, const zqtime* modify_time);

/* Huge-table paths of a tablespace. */
int32_t ctl_ts_add_huge_path_low(ctl_info* info, uint16_t ts_id, uint16_t node_seq,
                                 const char* path, uint32_t flag, const zqtime* create_time,
                                 const zqtime* modify_time);
int32_t ctl_ts_add_huge_path(void* ctx, ctl_info* info, uint16_t ts_id, const char* path,
                             uint32_t flag);
// The image counts huge paths in one byte. A tablespace with more than 255 of them makes
// counts_fit fail, and image_build then refuses the whole ctl_info.
int32_t ctl_ts_reset_huge_path(ctl_ts* ts, const char* const* paths, uint32_t n, uint32_t flag,
                               const zqtime* time);
int32_t ctl_drop_ts_huge_path(void* ctx, ctl_info* info, uint16_t ts_id);
int32_t ctl_check_huge_size_flag(void* ctx, ctl_info* info, uint16_t ts_id, uint16_t node_seq,
                                 int32_t* flag_io);

/* Huge tablespaces. */
int32_t ctl_add_huge_table_space_low(ctl_info* info, uint16_t id, const char* name,
                                     const char* first_dir, uint32_t flag,
                                     const zqtime* create_time, const zqtime* modify_time,
                                     uint16_t dfs_attr1, uint32_t dfs_attr2);
// The directory texts sit in one block made by hts_paths_alloc for n_cap entries, so going past
// n_cap takes a new block. On write, the first directory goes into the huge tablespace's own
// record and the later ones into the extra-directory section.
int32_t ctl_add_hts_path(ctl_info* info, uint16_t hts_id, const char* dir, int32_t grow,
                         const zqtime* modify_time);
int32_t ctl_path_create_for_hts(const char* hmain_dir, const char* dir2);

/* Next tablespace id. */
uint32_t ctl_read_next_tsid(void* ctx);
int32_t ctl_get_next_tsid(void* ctx, uint16_t* id);
uint16_t ctl_get_next_tsid_with_check(void* ctx, ctl_info* info);
// The stored next id has to stay above the highest tablespace id up to CTL_TS_ID_TOP, or
// image_parse refuses the file. With ids 5 and 9 in use, 10 is the lowest value that loads, apart
// from 0, which makes the parse work the id out again.
int32_t ctl_adjust_next_tsid(void* ctx, uint16_t id);

/* Identity words and single changes, each one read-change-flush. */
uint32_t ctl_get_svr_mode(void* ctx);
uint32_t ctl_get_hpc_node(void* ctx);
uint32_t ctl_get_sguid(void* ctx);
uint32_t ctl_get_oguid(void* ctx);
// n_copy is not among the values image_build saves; ctl_info_create sets it to 1, and image_parse
// leaves it so.
uint32_t ctl_get_n_copy(void* ctx);
// Only 0, 1 and 2 may be stored: image_header_ok refuses a file with a larger mode, which would
// make the whole control file unreadable.
int32_t ctl_set_svr_mode(void* ctx, uint32_t v);
int32_t ctl_set_hpc_node(void* ctx, uint32_t v);
int32_t ctl_set_oguid(void* ctx, uint32_t v);
int32_t ctl_file_exist(void* ctx, const char* path);
int32_t ctl_update_ts_state(void* ctx, uint16_t ts_id, uint16_t state, const zqtime* modify_time);
int32_t ctl_rename_file_name_low(void* ctx, uint16_t ts_id, uint16_t node_seq, uint32_t file_id,
                                 const char* old_path, const char* new_path,
                                 const zqtime* modify_time);
int32_t ctl_rename_file_name(void* ctx, uint16_t ts_id, uint32_t file_id, const char* old_path,
                             const char* new_path, const zqtime* modify_time);
int32_t ctl_info_disable_mirror_file(void* ctx, uint16_t ts_id, uint32_t file_id,
                                     const zqtime* modify_time);

// The rest needs a namespace and bool, so it is shown to C++ includers only.
ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_ctlfile {

/* Whether any file of any tablespace has this path, letter case ignored. */
bool any_file_has_path(const ctl_info* info, const char* path);

} // namespace ziz_ctlfile
#endif

#endif
