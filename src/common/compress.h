/*
 * Compression adapter: zlib, snappy and the KAE hardware build of zlib,
 * opened at run time and never linked. One process-wide table holds their
 * entry points; small wrappers turn library results into our codes, and
 * gzip streams wrap deflate and inflate with a caller-kept state word.
 */
#ifndef ZIZ_COMMON_COMPRESS_H
#define ZIZ_COMMON_COMPRESS_H

#include <stddef.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Wrapper results. */
#define CPR_OK 0
#define CPR_NOT_LOADED (-1)
#define CPR_LIB_ERROR (-2)
#define CPR_BUF_TOO_SMALL (-3)

/* Catalogue codes answered by the stream functions. */
#define CPR_ERR_OUT_OF_MEMORY (-503)
#define CPR_ERR_GZIP_DATA (-4751)
#define CPR_ERR_GZIP_INIT (-4752)
#define CPR_ERR_GZIP_DEINIT (-4753)
#define CPR_ERR_ZLIB_VERSION (-4754)
#define CPR_ERR_NOT_LOADED (-8021)

/* Flags of cpr_dll_init. */
#define CPR_LOAD_ZLIB 1
#define CPR_LOAD_SNAPPY 2

/* Message compressor ids. */
typedef uint8_t msgcpr_fun_id;
#define MSGCPR_FUN_ZLIB ((msgcpr_fun_id)0)
#define MSGCPR_FUN_SNAPPY ((msgcpr_fun_id)1)
#define MSGCPR_FUN_NONE ((msgcpr_fun_id)255)

/* gzip stream states kept by the caller between calls. */
#define GZIP_ST_NEW_IO 1       /* give new input and a new output buffer */
#define GZIP_ST_MORE_OUT 2     /* output filled while input remains: new output only */
#define GZIP_ST_BOTH 3         /* decompression: both buffers again */
#define GZIP_ST_MORE_IN 4      /* decompression: new input, output continued */
#define GZIP_ST_FINISH 5       /* finishing requested */
#define GZIP_ST_FINISH_MORE 6  /* finishing not complete: call again */
#define GZIP_ST_END 7          /* decompression reached the end of the stream */

/* zlib's stream record as the library lays it out on 64-bit Linux
   (z_stream, 112 bytes), so that callers need not include zlib.h. */
typedef struct cpr_z_stream {
    const uint8_t* next_in;
    uint32_t avail_in;
    uint32_t pad0;
    uint64_t total_in;
    uint8_t* next_out;
    uint32_t avail_out;
    uint32_t pad1;
    uint64_t total_out;
    const char* msg;
    void* state;
    void* zalloc;
    void* zfree;
    void* opaque;
    int32_t data_type;
    uint32_t pad2;
    uint64_t adler;
    uint64_t reserved;
} cpr_z_stream;

/* zlib's and snappy's own signatures; lengths are unsigned long and size_t. */
typedef int (*cpr_zlib_compress_fn)(uint8_t* dest, unsigned long* dest_len, const uint8_t* src,
                                    unsigned long src_len);
typedef int (*cpr_zlib_compress2_fn)(uint8_t* dest, unsigned long* dest_len, const uint8_t* src,
                                     unsigned long src_len, int level);
typedef int (*cpr_zlib_deflate_init2_fn)(cpr_z_stream* stream, int level, int method,
                                         int window_bits, int mem_level, int strategy,
                                         const char* version, int stream_size);
typedef int (*cpr_zlib_inflate_init2_fn)(cpr_z_stream* stream, int window_bits,
                                         const char* version, int stream_size);
typedef int (*cpr_zlib_step_fn)(cpr_z_stream* stream, int flush);
typedef int (*cpr_zlib_end_fn)(cpr_z_stream* stream);
typedef int (*cpr_snappy_code_fn)(const char* input, size_t input_length, char* output,
                                  size_t* output_length);
typedef size_t (*cpr_snappy_max_fn)(size_t source_length);
typedef int (*cpr_snappy_length_fn)(const char* compressed, size_t compressed_length,
                                    size_t* result);
typedef int (*cpr_kae_devices_fn)(void);

/* The loaded entry points, in this order. A library counts as loaded when
   its handle is set; entry points stay after unloading, handles do not. */
typedef struct cpr_func {
    void* zlib_handle;
    void* snappy_handle;
    void* kae_handle;
    cpr_zlib_compress_fn compress;
    cpr_zlib_compress2_fn compress2;
    cpr_zlib_compress_fn uncompress;
    cpr_zlib_deflate_init2_fn deflate_init2;
    cpr_zlib_inflate_init2_fn inflate_init2;
    cpr_zlib_step_fn deflate;
    cpr_zlib_step_fn inflate;
    cpr_zlib_end_fn deflate_end;
    cpr_zlib_end_fn inflate_end;
    cpr_snappy_code_fn snappy_compress;
    cpr_snappy_code_fn snappy_uncompress;
    cpr_snappy_max_fn snappy_max_compressed_length;
    cpr_snappy_length_fn snappy_uncompressed_length;
    cpr_zlib_compress2_fn kae_compress2;
    cpr_zlib_compress_fn kae_uncompress;
    cpr_kae_devices_fn kz_get_devices;
} cpr_func;

extern cpr_func g_cpr_func;
extern int32_t cpr_dll_init_cnt;

const cpr_func* g_cpr_func_get(void);

/* Loading: flags of CPR_LOAD_*; counted, the last deinit closes all. */
void cpr_dll_init(int32_t flags);
void cpr_dll_deinit(void);

int32_t cpr_zlib_loaded(void);
int32_t cpr_snap_loaded(void);
/* 0, CPR_ERR_NOT_LOADED without zlib, CPR_ERR_ZLIB_VERSION when a stream
   function is missing. */
int32_t cpr_zlib_pkg_func_loaded(void);
/* The message compressor that what loaded allows: snappy when zlib and
   snappy loaded, zlib when only zlib did, none without zlib. */
msgcpr_fun_id cpr_get_msgcpr_fun_id(void);

/* zlib; *out_len holds the room on entry and the length produced after. */
int32_t cpr_compress(uint8_t* out, uint32_t* out_len, const uint8_t* in, uint32_t in_len);
int32_t cpr_compress2(uint8_t* out, uint32_t* out_len, const uint8_t* in, uint32_t in_len,
                      int32_t level);
int32_t cpr_uncompress(uint8_t* out, uint32_t* out_len, const uint8_t* in, uint32_t in_len);

/* snappy; *out_len is updated only on success. */
int32_t cpr_snpy_compress(const char* in, uint32_t in_len, char* out, uint32_t* out_len);
int32_t cpr_snpy_uncompress(const char* in, uint32_t in_len, char* out, uint32_t* out_len);
/* The largest compressed size, or -1 without snappy. */
int64_t cpr_snpy_max_compressed_length(uint32_t length);
int32_t cpr_snpy_uncompressed_length(const char* in, uint32_t in_len, uint32_t* result);

/* The KAE build of zlib (CPR_NOT_LOADED when it is not loaded). */
int32_t cpr_compress2_with_kae(uint8_t* out, uint32_t* out_len, const uint8_t* in,
                               uint32_t in_len, int32_t level);
int32_t cpr_uncompress_with_kae(uint8_t* out, uint32_t* out_len, const uint8_t* in,
                                uint32_t in_len);

/* gzip streams: level above 0 compresses, 0 decompresses. *in_len holds
   the input given and receives the input not yet consumed. */
int32_t gzip_compress_init(cpr_z_stream* stream, int32_t level);
int32_t gzip_compress(cpr_z_stream* stream, const uint8_t* in, uint32_t* in_len, uint8_t* out,
                      uint32_t out_size, uint32_t* produced, int32_t* state, int32_t finish);
int32_t gzip_uncompress(cpr_z_stream* stream, const uint8_t* in, uint32_t* in_len, uint8_t* out,
                        uint32_t out_size, uint32_t* produced, int32_t* state, int32_t finish);
void gzip_compress_deinit(cpr_z_stream* stream, int32_t compress, int32_t* error);
int32_t gzip_t_check(int32_t zlib_result);

ZQ_END_DECLS

#endif
