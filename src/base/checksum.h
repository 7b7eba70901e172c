/* CRC-32 and CRC-32C of data pages, files and messages, in a table form and
   a form that uses the processor's CRC instructions, with variants for blocks
   that carry their own checksum and for blocks written by big-endian hosts;
   and the small folds and hashes that spread keys over hash tables. */
#ifndef ZIZ_BASE_CHECKSUM_H
#define ZIZ_BASE_CHECKSUM_H

#include <stddef.h>
#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Every CRC answers the complemented register; an empty block gives 0.
   `offset` names a 4-byte checksum field inside the block (meant to be a
   multiple of 8): the _ex variants count it as four zero bytes, or, for the
   CRC-32C variants with `skip` not 0, leave its bytes out. The bEndian
   variants read the block in 4-byte groups, each in reverse byte order. */
uint32_t utl_calc_crc32(const void* data, uint32_t length);
uint32_t utl_calc_crc32_soft(const void* data, uint32_t length);
uint32_t utl_calc_crc32_general(const void* data, uint32_t length);
uint32_t utl_calc_crc32c_fast(const void* data, uint32_t length);
uint32_t utl_calc_crc32c_soft(const void* data, uint32_t length);

uint32_t utl_calc_crc32_ex(const void* data, uint32_t length, uint32_t offset);
uint32_t utl_calc_crc32_soft_ex(const void* data, uint32_t length, uint32_t offset);
uint32_t utl_calc_crc32c_fast_ex(const void* data, uint32_t length, uint32_t offset, int32_t skip);
uint32_t utl_calc_crc32c_soft_ex(const void* data, uint32_t length, uint32_t offset, int32_t skip);

uint32_t utl_calc_crc32_bEndian(const void* data, uint32_t length);
uint32_t utl_calc_crc32_soft_bEndian(const void* data, uint32_t length);
uint32_t utl_calc_crc32c_fast_bEndian(const void* data, uint32_t length);
uint32_t utl_calc_crc32c_soft_bEndian(const void* data, uint32_t length);

uint32_t utl_calc_crc32_ex_bEndian(const void* data, uint32_t length, uint32_t offset);
uint32_t utl_calc_crc32_soft_ex_bEndian(const void* data, uint32_t length, uint32_t offset);
uint32_t utl_calc_crc32c_fast_ex_bEndian(const void* data, uint32_t length, uint32_t offset,
                                         int32_t skip);
uint32_t utl_calc_crc32c_soft_ex_bEndian(const void* data, uint32_t length, uint32_t offset,
                                         int32_t skip);

/* Continues a CRC-32 from the register `previous`: pass the complement of
   the CRC of a first range to get the CRC of both ranges together. */
uint32_t utl_calc_crc32_with_crc(const void* data, uint32_t length, uint32_t previous);

/* BKDR fold (multiplier 65599) of the first 10,000 bytes, taken as signed. */
uint32_t utl_hash_get_bkdr_fold(const char* text, uint32_t length);

/* A 64-bit key is its own fold. */
uint64_t utl_get_int64_fold(uint64_t value);

/* CRC-32 table (a mod 8) entry (x mod 255) + 1 plus CRC-32C table (b mod 8)
   entry (y mod 255) + 1. */
uint32_t utl_calc_hash_fold(uint32_t a, uint32_t x, uint32_t b, uint32_t y);

uint64_t utl_murmurhash64a(const void* data, uint32_t length, uint32_t seed);

/* Writes the 13-character base-32 text of a hash and a terminator into a
   buffer of at least 14 bytes; answers the buffer. */
char* utl_murmurhash_to_base32(uint64_t hash, char* buffer);

/* destination[i] = a[i] XOR b[i] for i below count; destination may be a or b. */
void utl_do_nbytes_xor(const void* a, const void* b, uint8_t count, void* destination);

ZQ_END_DECLS

#ifdef __cplusplus
/* What the table form and the instruction forms share. A kernel takes the
   register (not complemented) and answers it after the bytes; the big-endian
   kernels take blocks that start at a 4-byte group boundary. */
namespace ziz::crc {

using Kernel = uint32_t (*)(uint32_t reg, const uint8_t* p, size_t n);

struct Kernels {
    Kernel crc32;
    Kernel crc32c;
    Kernel crc32_be;
    Kernel crc32c_be;
    const char* name; /* "table", "sse4.2+pclmul", "armv8-crc", ... */
};

/* Slicing-by-8 over the constant tables: the portable reference. */
const Kernels& table_kernels();
/* The set chosen for this CPU on first use. */
const Kernels& active_kernels();

/* Entry i of table k for the CRC-32 (0) and CRC-32C (1) polynomials. */
uint32_t table_entry(int poly, unsigned k, unsigned i);

/* Fills in the kernels that this CPU runs with instructions; leaves the
   others as they are. Defined per architecture. */
void select_instruction_kernels(Kernels& kernels);

} // namespace ziz::crc
#endif

#endif
