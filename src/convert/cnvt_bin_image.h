/* What the single and batch converters into BINARY buffers share: the
   28-byte interval structure, the 12-byte binary ROWID and the decoding of
   hexadecimal text, so that one value and a batch row give the same bytes. */
#ifndef ZIZ_CONVERT_CNVT_BIN_IMAGE_H
#define ZIZ_CONVERT_CNVT_BIN_IMAGE_H

#include <stdint.h>

#include "convert/cnvt_frame.h"
#include "scalar/hex_text.h"
#include "scalar/interval.h"

ZQ_BEGIN_DECLS

/* Fills the interval structure at dst from a day-time record by the kind
   (bits 8 to 15 of the type word); a kind outside the day-time family
   leaves the structure as cleared. */
void zpi_divDT2cbin_low(const interval_dt* rec, void* dst, uint32_t kind);

ZQ_END_DECLS

namespace ziz_convert {

/* The interval structure: code (u32), sign (i16), two pad bytes, then five
   u32 fields (year and month, or day, hour, minute, second, fraction). */
constexpr uint32_t kIntervalImage = 28;
/* The binary ROWID: u16, u32 and a 48-bit row number, big-endian. */
constexpr uint32_t kRowidImage = 12;

/* -70008 for a kind outside the family, else 0. */
int32_t interval_ym_kind_check(uint32_t kind);
int32_t interval_dt_kind_check(uint32_t kind);

/* Clear the whole structure, then write code, sign and the named fields. */
void interval_ym_image(const interval_ym& rec, void* dst, uint32_t kind);

void rowid_image(const zqrd& rd, uint8_t* dst);

/* Decodes hexadecimal text (an odd count read with a leading 0) into out,
   which holds hex_work_size bytes; *count gets the bytes decoded. -70097
   for a character that is no digit, -70013 for any other failure. */
constexpr uint32_t kHexWork = sizeof(uint32_t) + (NBIN_MAX_DIGITS + 1) / 2;
int32_t hex_decode(const char* text, uint32_t len, uint8_t* work, const uint8_t** bytes,
                   uint32_t* count);

}  // namespace ziz_convert

#endif
