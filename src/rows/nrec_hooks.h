/* The host's record hooks: the slots of the data module's hook table
   through which the row code finds fields inside stored records, expands
   out-text fields and asks for what only the host knows of a record
   (row number, table number, object id, flashback fields). Each slot's
   signature is fixed here, for the library and for hosts alike. */
#ifndef ZIZ_ROWS_NREC_HOOKS_H
#define ZIZ_ROWS_NREC_HOOKS_H

#include <stdint.h>

#include "os/mem_obj.h"
#include "rows/tuple4.h"
#include "types/dta_hook.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

#define DTA_HOOK_REC_OID 0
#define DTA_HOOK_REC_ROWNO 2
#define DTA_HOOK_REC_HOST_VAL_EXT 3
#define DTA_HOOK_REC_HOST_VAL 4
#define DTA_HOOK_SESS_KEY 6
#define DTA_HOOK_REC_FBACK 7
#define DTA_HOOK_FLD_FIXED 10
#define DTA_HOOK_FLD_WALK 11
#define DTA_HOOK_FLD_WALK_ON 12
#define DTA_HOOK_OUTTEXT 13
#define DTA_HOOK_REC_TABNO 18
#define DTA_HOOK_LOB_NOTIFY 26
#define DTA_HOOK_FLD_AT 27
#define DTA_HOOK_REC_OID_OFF 28
#define DTA_HOOK_REC_ROWINFO_OFF 29

/* Work area of a field read and of an out-text expansion. */
#define NREC_WORK_LEN 0x80FF
/* A field length meaning NULL, and an offset or position meaning none. */
#define NREC_LEN_NULL 0xFFFE
#define NREC_POS_NONE 0xFFFF

/* The field locators (10, 11, 12): the address of field fld_no's bytes,
   in the record, in work (deciphered or rebuilt there) or at the field's
   default; *len their length or NREC_LEN_NULL; *state 1 when the bytes
   are the out-text form, 0 otherwise, or a negative code when the host
   cannot give the field (the answer is then null). caller is passed on
   untouched. The walking forms also give the field's offset (of its
   value bytes) and a position value that the next walk starts from;
   flag is 1 from the row fills and 0 from the manual-value locator. */
typedef const uint8_t* (*dta_hook_fld_fixed_fn)(void* session, const nrec_desc* desc,
                                                const uint8_t* rec, uint16_t fld_no,
                                                uint8_t* work, uint16_t* len, int32_t* state,
                                                void* caller);
typedef const uint8_t* (*dta_hook_fld_walk_fn)(void* session, const nrec_desc* desc,
                                               const uint8_t* rec, uint16_t fld_no,
                                               uint8_t* work, uint16_t* len, int32_t* state,
                                               void* caller, uint16_t* out_off,
                                               uint16_t* out_posv, uint16_t flag);
typedef const uint8_t* (*dta_hook_fld_walk_on_fn)(void* session, const nrec_desc* desc,
                                                  const uint8_t* rec, uint16_t fld_no,
                                                  uint8_t* work, uint16_t* len, int32_t* state,
                                                  void* caller, uint16_t* out_off,
                                                  uint16_t* out_posv, uint16_t prev_fld,
                                                  uint16_t prev_off, uint16_t prev_posv,
                                                  uint16_t flag);
/* 27: the field whose stored bytes (prefix or header first) begin at
   rec_off. */
typedef const uint8_t* (*dta_hook_fld_at_fn)(void* session, const nrec_desc* desc,
                                             const uint8_t* rec, uint16_t fld_no,
                                             uint16_t rec_off, uint16_t* len, int32_t* state,
                                             uint8_t* work);
/* 13: expands len out-text bytes into work (size bytes); 0 and *out_len,
   or a negative code. */
typedef int32_t (*dta_hook_outtext_fn)(void* session, uint8_t* work, uint32_t size,
                                       const uint8_t* fld, uint32_t len, uint16_t* out_len,
                                       const void* cipher);
/* 9 (optional): sees a filled LOB value's handle bytes. */
typedef void (*dta_hook_lob_field_fn)(const uint8_t* handle, uint16_t fld_no,
                                      const nrec_desc* desc, const uint8_t* rec);
/* 26: told of each filled LOB value when the session's LOB setting is 2. */
typedef void (*dta_hook_lob_notify_fn)(void* session, dop_data* node);
/* 0: the 16-byte object id of a record without the extended format. */
typedef const uint8_t* (*dta_hook_rec_oid_fn)(void* session, const nrec_desc* desc,
                                              const uint8_t* rec, uint16_t zero, uint8_t* work,
                                              uint16_t* len);
/* 2: the row number of a record that holds none. */
typedef uint64_t (*dta_hook_rec_rowno_fn)(const uint8_t* rec);
/* 3 and 4: the 64-bit value of pseudo field -12. */
typedef int64_t (*dta_hook_rec_host_val_fn)(const uint8_t* rec, int32_t fld_no,
                                            int32_t table_flag, void* caller);
/* 7: fills a flashback pseudo field (-10 to -4); negative: failure. */
typedef int32_t (*dta_hook_rec_fback_fn)(void* session, int32_t minus_one, rt_memobj* heap,
                                         int32_t fld_no, const uint8_t* rec, dop_data* node,
                                         void* caller);
/* 18: the table number a record holds. */
typedef uint32_t (*dta_hook_rec_tabno_fn)(const nrec_desc* desc, const uint8_t* rec);
/* 28 and 29: the offsets of the object id and of the row information. */
typedef uint32_t (*dta_hook_rec_off_fn)(const nrec_desc* desc, const uint8_t* rec);

ZQ_END_DECLS

#endif
