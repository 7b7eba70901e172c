/* Record and tuple layout that several tuple and record sources share
   without showing it to the rest of the library. */
#ifndef ZIZ_ROWS_TUPLE4_LOCAL_H
#define ZIZ_ROWS_TUPLE4_LOCAL_H

#include <stdint.h>

#include "rows/nrec_read.h"
#include "rows/tuple4.h"
#include "rows/tuple4_fill.h"

namespace ziz_rows {

constexpr int32_t kHookErr = TUPLE4_ERR_HOOK;
constexpr int32_t kBadRec = NREC_ERR_BAD_REC;

/* Cipher mode of manually encrypted columns. */
constexpr uint8_t kManualMode = 'M';

/* Pseudo field numbers of the flashback and the constant fields. */
constexpr uint16_t kFbackFirst = static_cast<uint16_t>(-10);
constexpr uint16_t kFbackLast = static_cast<uint16_t>(-4);
constexpr uint16_t kConstFirst = static_cast<uint16_t>(-26);
constexpr uint16_t kConstLast = static_cast<uint16_t>(-16);

inline bool is_fback(uint16_t no) { return no >= kFbackFirst && no <= kFbackLast; }

/* Distances from the record's end of the ROWID in a plain and in an
   extended trailer. */
constexpr uint32_t kPlainRowFromEnd = 12;
constexpr uint32_t kExtRowFromEnd = 19;

/* The table number and the child pointer at the tail of inner records. */
constexpr uint32_t kTabnoLen = 4;
constexpr uint32_t kChildLen = 6;

inline bool objtab_slots(const nrec_desc* d) { return d->is_objtab != 0 && d->ext_rec != 0; }

inline uint64_t round8(uint64_t n) { return (n + 7) & ~uint64_t(7); }

}  // namespace ziz_rows

#endif
