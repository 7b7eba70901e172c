/* The parameter image a ZPC master sends its instances and the session
   parameters that travel with a session allocated on another instance:
   parameters named by number and name so that peers whose tables differ
   still find them. The _ex readers take the received length, check the
   whole body before they apply a value and refuse a short or garbled one
   with -6006; the plain readers are bounded by the body's own lengths. */
#ifndef ZIZ_PARAMFILES_INI_ZPC_MSG_H
#define ZIZ_PARAMFILES_INI_ZPC_MSG_H

#include <stddef.h>
#include <stdint.h>

#include "os/mem_obj.h"
#include "params/ini_info.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* Type bytes of the index encoding; 255: no type byte, or refused. */
#define INI_MSG_TYPE_INT 0
#define INI_MSG_TYPE_REAL 1
#define INI_MSG_TYPE_TEXT 2
#define INI_MSG_TYPE_NONE 255
/* Code of a body that is short or does not hold together. */
#define INI_MSG_GARBLED (-6006)
#define INI_ESESS_HEAD 12
#define INI_ESESS_NUMBERS 1080

uint32_t ini_index_encode_len(uint32_t number, uint8_t type);
uint32_t ini_index_encode(uint8_t* buffer, uint32_t number, uint8_t type);
uint32_t ini_index_decode_ex(const uint8_t* buffer, int32_t* number, uint8_t* type,
                             const char* context_name);

/* Code of an encoder whose buffer cannot hold the message. */
#define INI_MSG_NO_ROOM (-523)

uint32_t ini_zpc_encode_len(void* ctx);
/* Writes the image into buffer's size bytes: its length, or 0 when it
   does not fit (a value may have grown since ini_zpc_encode_len). */
uint32_t ini_zpc_encode(void* ctx, uint8_t* buffer, uint32_t size);
uint32_t ini_zpc_decode(void* ctx, const uint8_t* buffer);
uint32_t ini_zpc_decode_and_check(void* ctx, const uint8_t* buffer);
/* The bytes consumed, or -6006 when the image does not lie whole within
   length bytes; nothing is applied or compared then. */
int32_t ini_zpc_decode_ex(void* ctx, const uint8_t* buffer, uint32_t length);
int32_t ini_zpc_decode_and_check_ex(void* ctx, const uint8_t* buffer, uint32_t length);

uint32_t* ini_esess_arr_init(void* ctx, rt_memobj* memobj, uint32_t* count);
uint32_t ini_esess_alloc_msg_encode_len(void* ctx, ini_info* sess_ini, const uint32_t* numbers,
                                        uint32_t n, int32_t named);
/* Writes the message at *offset into buffer, which holds size bytes from
   its start: 0 and *offset moved past it, or -523 with *offset unchanged
   when it does not fit. */
int32_t ini_esess_alloc_msg_encode(void* ctx, uint8_t* buffer, uint32_t size, uint32_t* offset,
                                   ini_info* sess_ini, const uint32_t* numbers, uint32_t n,
                                   int32_t named);
int32_t ini_esess_alloc_msg_decode_reinit(void* ctx, ini_info* sess_ini);
int32_t ini_esess_alloc_msg_decode(void* ctx, const uint8_t* buffer, uint32_t* offset,
                                   ini_info* sess_ini, int32_t same_version);
/* As above, with the bytes received from the start of the buffer: a
   message that does not lie whole within them answers -6006 and changes
   neither the session nor the offset. */
int32_t ini_esess_alloc_msg_decode_ex(void* ctx, const uint8_t* buffer, uint32_t length,
                                      uint32_t* offset, ini_info* sess_ini,
                                      int32_t same_version);

ZQ_END_DECLS

#ifdef __cplusplus
#include <string>
#include <vector>

namespace ziz_paramfiles {

/* One entry of a received body as it lies on the wire. */
struct WireEntry {
    uint32_t length = 0; /* the entry's u16 length */
    uint32_t number = 0;
    std::string name;    /* named entries */
    bool has_type = false;
    uint8_t type = 0;
    std::string value;   /* the value's bytes, a text with its terminator */
};

/* The entries of a ZPC image within length bytes, and the bytes they take;
   false for a short or garbled image. Nothing is looked up or applied. */
bool zpc_image_parse(const uint8_t* buffer, size_t length, std::vector<WireEntry>* entries,
                     size_t* used);
/* The same for a session-allocation message; its form and T. */
bool esess_msg_parse(const uint8_t* buffer, size_t length, std::vector<WireEntry>* entries,
                     uint32_t* form, uint32_t* total);
/* The bytes of parsed entries written back as the sender wrote them. */
std::vector<uint8_t> zpc_image_write(const std::vector<WireEntry>& entries);
std::vector<uint8_t> esess_msg_write(const std::vector<WireEntry>& entries, uint32_t form);

} // namespace ziz_paramfiles
#endif

#endif
