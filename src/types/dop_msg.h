/*
 * Values in messages and logs: the reader of a parameter value from a
 * client request, and the value form of logical redo-log records.
 */
#ifndef ZIZ_TYPES_DOP_MSG_H
#define ZIZ_TYPES_DOP_MSG_H

#include <stdint.h>

#include "types/dop_data.h"
#include "types/ntype.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Length of a null request value. */
#define DOP_MSG_NULL_LEN 0xFFFE

/* A request value of len bytes (0xFFFE: null) into node as type: 0, or a
   negative code pushed under the reader's name (-6108 a length the type
   does not take, -6102 a NaN or infinite float, date-time and zone codes,
   -9114 bytes that are no LOB payload, -6119 a type without a request
   form). empty_is_null makes an empty string null. */
int32_t dop_from_msg(void* session, struct rt_memobj* memobj, const uint8_t* bytes, uint16_t len,
                     dop_data* node, const ntype* type, int32_t empty_is_null);
/* 0 when len bytes form a LOB payload the host accepts (slot 24), else
   -9114 or the host's code. */
int32_t dop_lob_msg_check(void* session, const uint8_t* bytes, uint32_t len);

/* 1 when a string has neither bytes nor trailing blanks, or a binary no
   bytes. */
int32_t dop_data_without_alen(uint32_t code, const dop_data* node);

/* The redo-log value form: the type byte with the state's low bit in bit
   7, then the value. Sized by dop_data_size_calc_for_rlog2. */
uint32_t dop_data_pack_for_rlog2(void* session, uint8_t* dst, const dop_data* node,
                                 uint32_t code);
uint32_t dop_data_size_calc_for_rlog2(const dop_data* node, uint32_t code);
/* The redo-log type byte (bit 6 from flag, bit 7 from *state when given);
   CHAR and BINARY add their declared length. 1 or 3. */
uint32_t dop_ntype_pack_for_rlog2(uint8_t* dst, const uint32_t* state, const ntype* type,
                                  int32_t flag);

ZQ_END_DECLS

#endif
