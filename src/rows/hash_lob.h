/* Batch folds of BLOB and CLOB key columns: the start of every LOB, read
   through the host's LOB hooks, folded with the string folds. */
#ifndef ZIZ_ROWS_HASH_LOB_H
#define ZIZ_ROWS_HASH_LOB_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

#include "batch/bdta_col.h"

ZQ_BEGIN_DECLS

/* Host LOB hooks the members call. */
#define DTA_HOOK_BLOB_READ 16
#define DTA_HOOK_LOB_OPEN 17
#define DTA_HOOK_CLOB_READ 34

/* Read buffer of a call; at most one byte less is read from each LOB. */
#define BFD_LOB_BUF_SIZE 32768
#define BFD_LOB_READ_MAX 32767

struct dop_data;
struct rt_memobj;

typedef void* (*dta_hook_lob_open_fn)(void* session, struct rt_memobj* memobj,
                                      const uint8_t* locator, void* scratch, int32_t* result);
typedef int32_t (*dta_hook_lob_read_fn)(void* session, struct dop_data* node, uint8_t* buf,
                                        uint32_t n, uint32_t offset, uint32_t want,
                                        uint32_t* read, void* context);

/* kind: 0 BLOB, 1 CLOB. */
int32_t bfd_lob_cs(void* session, uint8_t kind, const bdta_col* column, uint32_t count,
                   uint32_t* folds);
int32_t bfd_lob_ncs(void* session, uint8_t kind, const bdta_col* column, uint32_t count,
                    uint32_t* folds);
int32_t bfd_lob_cs_fnv1a(void* session, uint8_t kind, const bdta_col* column, uint32_t count,
                         uint32_t* folds);
int32_t bfd_lob_ncs_fnv1a(void* session, uint8_t kind, const bdta_col* column, uint32_t count,
                          uint32_t* folds);

int32_t bfd_blob_cs(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_clob_cs(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_blob_ncs(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_clob_ncs(void* session, const bdta_col* column, uint32_t count, uint32_t* folds);
int32_t bfd_blob_cs_fnv1a(void* session, const bdta_col* column, uint32_t count,
                          uint32_t* folds);
int32_t bfd_clob_cs_fnv1a(void* session, const bdta_col* column, uint32_t count,
                          uint32_t* folds);
int32_t bfd_blob_ncs_fnv1a(void* session, const bdta_col* column, uint32_t count,
                           uint32_t* folds);
int32_t bfd_clob_ncs_fnv1a(void* session, const bdta_col* column, uint32_t count,
                           uint32_t* folds);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_fold {

/* What one fold call holds while it reads LOBs: the read buffer, the heap
   memory object handed to the open hook, and the hook's context. */
struct LobReader {
    void* session = nullptr;
    uint8_t kind = 0;              /* 0 BLOB, else CLOB */
    uint8_t* buf = nullptr;
    struct rt_memobj* memobj = nullptr;
    void* context = nullptr;
    bool opened = false;
    int32_t result = 0;
    alignas(8) uint8_t scratch[64] = {};
};

/* Gets the buffer, the heap and its memory object; on a refusal gives
   back what it got and answers -503 (buffer_refused tells the first step
   apart). */
int32_t lob_reader_begin(LobReader* r, uint32_t size, bool* buffer_refused);
/* Opens on first use (with the locator bytes) and reads at most want
   bytes of the LOB behind node; false with r->result set on a failure. */
bool lob_reader_read(LobReader* r, const uint8_t* locator, struct dop_data* node, uint32_t want,
                     uint32_t* got);
void lob_reader_end(LobReader* r);

}  // namespace ziz_fold
#endif

#endif
