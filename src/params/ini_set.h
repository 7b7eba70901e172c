/* Storing parameter values by number from inside the server: the live
   value under the parameter lock (with the change noted in the event log),
   the file image, and any record laid out like the value record. Also the
   parameters the database itself fixes and the old ROWID layout. */
#ifndef ZIZ_PARAMS_INI_SET_H
#define ZIZ_PARAMS_INI_SET_H

#include <stdint.h>

#include "params/ini_info.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

void ini_set_value(uint32_t number, uint32_t value);
void ini_set_value_low(uint32_t number, uint32_t value, int32_t log);
void ini_set_double_value_low(uint32_t number, double value, int32_t log);
void ini_set_file_value(uint32_t number, uint32_t value);
void ini_set_ini_info_value(ini_info* record, uint32_t number, uint32_t value);
void ini_set_ini_info_value_double(ini_info* record, uint32_t number, double value);

int32_t ini_is_secini(uint32_t number);
void ini_get_old_rowid_info(void* ctx, int32_t* epno_bits, int32_t* real_bits, uint32_t* max_hpno,
                            uint32_t* max_epno);

ZQ_END_DECLS

#ifdef __cplusplus
namespace ziz_params {

/* Whether the calling thread holds the parameter lock. */
bool ini_held_here();

/* The parameter lock for one scope, taken only when the calling thread
   does not hold it already: a derived setter that a change by name calls
   under its lock stores through the same setters as everyone else. */
class IniHold {
public:
    IniHold();
    ~IniHold();
    IniHold(const IniHold&) = delete;
    IniHold& operator=(const IniHold&) = delete;

private:
    bool took_;
};

/* Held by a writer while it changes the bytes of a text of the live
   record (at lies in it; any other record takes no lock), and by the
   reader that copies such a text out. Nothing else is taken under it. */
class LiveTextWrite {
public:
    explicit LiveTextWrite(const void* at);
    ~LiveTextWrite();
    LiveTextWrite(const LiveTextWrite&) = delete;
    LiveTextWrite& operator=(const LiveTextWrite&) = delete;

private:
    bool held_;
};

/* The copy of a row's text that ini_get_str_value answers, made once per
   distinct text under LiveTextWrite; it stays until free_kept_texts. */
const char* keep_text(uint32_t number, const char* text);
/* At the tear-down of the configuration, when no caller holds one. */
void free_kept_texts();

} // namespace ziz_params
#endif

#endif
