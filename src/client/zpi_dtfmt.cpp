/* The session's compiled date-time formats and the lock over them. A
   holder's heap lives as long as the connection: a new text cuts it back to
   its first mark instead of creating a heap per announcement. */
#include "client/zpi_dtfmt.h"

#include <cstring>

#include "base/code_page_ids.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_helpers.h"
#include "datefmt/dfm_model.h"
#include "datefmt/dfm_names.h"
#include "datefmt/dfm_nls.h"
#include "os/mem_heap.h"

namespace {

/* The connection keeps its formats in the order DATE, TIMESTAMP, TIME,
   TIMESTAMP WITH TIME ZONE, TIME WITH TIME ZONE; the server numbers them
   DATE, TIME, TIMESTAMP, ... */
constexpr int32_t kSlotOfIndex[ZPI_DTFMT_COUNT] = {ZPI_DTFMT_DATE, ZPI_DTFMT_TIME,
                                                   ZPI_DTFMT_TIMESTAMP, ZPI_DTFMT_TIMESTAMP_TZ,
                                                   ZPI_DTFMT_TIME_TZ};

/* Starts an exclusive hold and always ends it. */
class WriteHold {
public:
    explicit WriteHold(os_rwlock* lock) : lock_(lock) { zpi_rw_lock_w(lock_); }
    ~WriteHold() { zpi_rw_unlock_w(lock_); }
    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;

private:
    os_rwlock* lock_;
};

}  // namespace

extern "C" {

void zpi_init_dtfmt(zpi_dtfmt* holder)
{
    holder->heap = nullptr;
    holder->heap_top = nullptr;
    holder->fmt = nullptr;
}

void zpi_clear_dtfmt(zpi_dtfmt* holder)
{
    if (holder->heap != nullptr && holder->heap_top != nullptr) {
        mem_heap_free_heap_top(nullptr, holder->heap, holder->heap_top);
    }
    holder->fmt = nullptr;
}

void zpi_deinit_dtfmt(zpi_dtfmt* holder)
{
    if (holder->heap != nullptr) {
        mem_heap_free(nullptr, holder->heap);
    }
    zpi_init_dtfmt(holder);
}

int32_t zpi_parse_dtfmt(const char* text, zpi_dtfmt* holder, char decimal_char, int32_t kind)
{
    const size_t length = text == nullptr ? 0 : std::strlen(text);
    if (length == 0) {
        return 0;
    }
    if (length > ZPI_DTFMT_TEXT_MAX) {
        zpi_clear_dtfmt(holder);
        return ZPI_EC_INVALID_DATE_STR;
    }
    if (holder->heap == nullptr) {
        holder->heap = mem_heap_create_low(nullptr, nullptr, nullptr, DFM_HEAP_SIZE, nullptr,
                                           __FILE__, __LINE__, 0);
        if (holder->heap == nullptr) {
            return ZPI_EOUT_OF_MEMORY;
        }
        holder->heap_top = mem_heap_get_heap_top(holder->heap);
    }
    dfm* compiled = nullptr;
    /* The fraction digits stay unset here: each conversion sets those of
       the value's type on its own copy. */
    const int32_t rc = parse_date_fmt_with_len(
        nullptr, text, static_cast<uint32_t>(length), holder->heap, DFM_MSEC_UNSET, decimal_char,
        zqtime_get_fun_type_by_idx(kind), DFM_ORIGIN_CLIENT, &compiled);
    if (rc < 0 || compiled == nullptr) {
        zpi_clear_dtfmt(holder);
        return ZPI_EC_INVALID_DATE_STR;
    }
    holder->fmt = compiled;
    return ZPI_EC_SUCCESS;
}

int32_t zpi_set_dtfmt_str(int32_t index, zpi_con* con, const char* text, int32_t length,
                          char decimal_char)
{
    if (index < 0 || index >= ZPI_DTFMT_COUNT) {
        return 0;
    }
    const int32_t slot = kSlotOfIndex[index];
    WriteHold hold(&con->fmt_lock);
    zpi_dtfmt* holder = &con->dtfmts[slot];
    char* stored = con->sess_info.fmt[slot];
    zpi_clear_dtfmt(holder);
    stored[0] = '\0';
    if (length < 0 || length > ZPI_DTFMT_TEXT_MAX || (text == nullptr && length > 0)) {
        return ZPI_EC_INVALID_DATE_STR;
    }
    if (length > 0) {
        std::memcpy(stored, text, static_cast<size_t>(length));
    }
    stored[length] = '\0';
    return zpi_parse_dtfmt(stored, holder, decimal_char, index);
}

int32_t zpi_cnvt_charset_to_dbcharset(int32_t code_page)
{
    switch (code_page) {
    case PG_UTF8: return DFM_SLOT_UTF8;
    case PG_BIG5: return DFM_SLOT_BIG5;
    case PG_EUC_KR: return DFM_SLOT_EUC_KR;
    default: return DFM_SLOT_GB18030;
    }
}

void zpi_set_dfm_info(dfm* format, int32_t language, int32_t code_page, uint16_t msec,
                      char decimal_char)
{
    dfm_set_lang(format, language, zpi_cnvt_charset_to_dbcharset(code_page));
    format->decimal_char = decimal_char;
    if (msec != ZPI_DFM_MSEC_KEEP) {
        dfm_set_msec(format, static_cast<int16_t>(msec));
    }
}

void zpi_init_rw_lock(os_rwlock* lock)
{
    os_rwlock_create(lock);
}

void zpi_deinit_rw_lock(os_rwlock* lock)
{
    os_rwlock_free(lock);
}

void zpi_rw_lock_r(os_rwlock* lock)
{
    os_rwlock_s_lock(lock);
}

void zpi_rw_unlock_r(os_rwlock* lock)
{
    os_rwlock_s_unlock(lock);
}

void zpi_rw_lock_w(os_rwlock* lock)
{
    os_rwlock_x_lock(lock);
}

void zpi_rw_unlock_w(os_rwlock* lock)
{
    os_rwlock_x_unlock(lock);
}

}  // extern "C"
