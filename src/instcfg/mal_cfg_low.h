/* Inside the MAL link file's modules: the process-wide record and
   validation that leaves the
   zq.ini DW_PORT update to its caller, who applies it once the MAL lock
   is dropped (the parameter lock is never taken under the MAL lock). */
#ifndef ZIZ_INSTCFG_MAL_CFG_LOW_H
#define ZIZ_INSTCFG_MAL_CFG_LOW_H

#include <string>

#include "instcfg/mal_cfg.h"
#include "paramfiles/ini_files.h"

extern mal_cfg_sys g_mal_cfg_sys;

namespace ziz_instcfg {

/* As mal_cfg_sys_validate; *dw_port receives the value the live DW_PORT
   is to take, 0 when it stays. */
int32_t mal_validate_low(void* ctx, int32_t check_self, const char* file, char* err_buf,
                         uint32_t* dw_port);

/* Upper-cases the text in place. */
void upper(char* text);
/* A host text into a 65-byte field: a bracketed IPv6 address loses its
   brackets. */
void store_host(char* field, const char* value);

/* A text of ini_is_integer's form as an unsigned number of automatic
   base; false when it is none or does not fit 64 bits. */
bool auto_number(char* text, uint64_t* out);
/* printf onto the end of a text (one line of at most 511 bytes). */
__attribute__((format(printf, 2, 3))) void add(std::string* out, const char* format, ...);

/* The text that mal_cfg_write_to_file writes. */
std::string mal_file_text(void* ctx);

} // namespace ziz_instcfg

#endif
