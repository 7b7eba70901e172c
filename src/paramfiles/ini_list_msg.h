/* The parameter listing body: for every visible parameter its live value,
   the value the current session sees and the value in zq.ini, behind the
   instance name; control-file paths under CTL_PATH. The host frames, sends
   and frees the body; the text triples are read back here too. */
#ifndef ZIZ_PARAMFILES_INI_LIST_MSG_H
#define ZIZ_PARAMFILES_INI_LIST_MSG_H

#include <stdint.h>

#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* The size each output of ini_msg_parse_string must have: the longest
   parameter text and its terminator. */
#define INI_MSG_TEXT_SIZE 4096

int32_t ini_msg_build(void* ctx, uint32_t reserve, uint8_t** buffer, uint32_t* length);
uint32_t ini_msg_len_calc(void* ctx);
uint32_t ini_msg_len_calc_by_index(void* ctx, uint32_t number);
uint32_t ini_msg_build_string(void* ctx, uint32_t number, uint32_t offset, uint32_t total,
                              const char* path, uint8_t* buffer);
uint32_t ini_msg_parse_string(const uint8_t* buffer, uint32_t offset, char* first, char* second,
                              char* third);
/* As above within length bytes of the buffer, each text cut to its
   output's size: the offset after the three texts, or -6006 when they do
   not lie whole within the buffer (the outputs are then empty). */
int32_t ini_msg_parse_string_ex(const uint8_t* buffer, uint32_t length, uint32_t offset,
                                char* first, uint32_t first_size, char* second,
                                uint32_t second_size, char* third, uint32_t third_size);

ZQ_END_DECLS

#endif
