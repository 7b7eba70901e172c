/* The application's readers of diagnostics: zpi_get_diag_rec and
   zpi_get_diag_field test the handle's kind tag, find the handle's
   diagnostic area and read it with the area-level readers, tracing both
   calls. A connection also answers with the state of its primary server,
   in its own language and code page, and a statement with its rows
   affected. */
#include <zizorevu/zpi.h>

#include <cstdio>
#include <cstring>

#include "client/api_trace.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_handle.h"
#include "client/zpi_stmt.h"

namespace {

/* Room for a server-state text with its host and port. */
constexpr size_t ZPI_DIAG_STAT_TEXT_MAX = 1024;

/* ZSQL_DIAG_SERVER_STAT of a connection: the state class of its primary
   session picks the text, which names the server unless the class is 0. */
zreturn server_stat(const zpi_con* con, void* value, int64_t buf_len, int64_t* length)
{
    if (buf_len < 0)
        return ZSQL_ERROR;
    const zpi_key_info& key = con->primary->key;
    const int32_t cls = zpi_svr_stat_mode_chk(key.svr_stat, key.svr_mode);
    const int32_t lang = con->cnvt_info.lang_id;
    const char* form = zpi_diag_svr_stat_text(cls, lang);
    char text[ZPI_DIAG_STAT_TEXT_MAX + 1];
    if (cls <= 0 || cls >= ZPI_SVR_STAT_CLASSES) {
        snprintf(text, sizeof text, "%s", form);
    } else {
        const int port = con->protocol_type == ZPI_PROTOCOL_UNIX ? 0 : key.port;
        snprintf(text, sizeof text, form, key.host, port);
    }
    char local[ZPI_DIAG_STAT_TEXT_MAX + 1];
    zpi_diag_lang_text(lang, con->cnvt_info.client_code, text, text, text, local, sizeof local);
    return zpi_diag_copy_text(local, value, buf_len, length);
}

/* The area of a live handle of the kind, or null. Object and
   object-descriptor handles have no allocator yet, so no handle of theirs
   can hold a valid tag. */
const zpi_diag* area_of(szint2 kind, zhandle handle)
{
    if (!hhead_magic_valid(handle, kind))
        return nullptr;
    switch (kind) {
    case ZSQL_HANDLE_ENV:
        return &static_cast<const zpi_env*>(handle)->diag;
    case ZSQL_HANDLE_DBC:
        return &static_cast<const zpi_con*>(handle)->diag;
    case ZSQL_HANDLE_STMT:
        return &static_cast<const zpi_stmt*>(handle)->diag;
    case ZSQL_HANDLE_DESC:
        return &static_cast<const zpi_desc*>(handle)->diag;
    case ZSQL_HANDLE_LOB_LOCATOR:
        return &static_cast<const zpi_lob_locator*>(handle)->diag;
    case ZPI_HANDLE_BFILE:
        return &static_cast<const zpi_bfile_locator*>(handle)->diag;
    default:
        return nullptr;
    }
}

/* ZSQL_DIAG_ROW_COUNT: the rows affected by a statement's last execution. */
zreturn row_count(zhandle stmt, void* value)
{
    int64_t rows = 0;
    zpi_get_rows_affect(static_cast<zpi_stmt*>(stmt), &rows);
    if (value != nullptr)
        memcpy(value, &rows, sizeof rows);
    return ZSQL_SUCCESS;
}

}  // namespace

extern "C" {

zreturn zpi_get_diag_rec(szint2 hndl_type, zhandle hndl, szint2 rec_num, szint4* err_code,
                         szbyte* err_msg, szint2 buf_sz, szint2* msg_len)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_get_diag_rec") ZPI_TRC_ARG("szint2", "%d(%s)")
                      ZPI_TRC_ARG("zhandle", "%p") ZPI_TRC_ARG("szint2", "%d")
                      ZPI_TRC_ARG("szint4*", "%p") ZPI_TRC_ARG("szbyte*", "%p")
                      ZPI_TRC_ARG("szint2", "%d") ZPI_TRC_ARG("szint2*", "%p"),
                  hndl_type, zpi_trc_get_hndl_type(hndl_type), hndl, rec_num,
                  static_cast<void*>(err_code), static_cast<void*>(err_msg), buf_sz,
                  static_cast<void*>(msg_len));
    zreturn rt;
    if (const zpi_diag* diag = area_of(hndl_type, hndl); diag != nullptr) {
        rt = zpi_diag_read_rec(diag, rec_num, err_code, err_msg, buf_sz, msg_len);
    } else {
        if (err_msg != nullptr && buf_sz > 0)
            err_msg[0] = '\0';
        if (msg_len != nullptr)
            *msg_len = 0;
        rt = ZSQL_INVALID_HANDLE;
    }
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_get_diag_rec") ZPI_TRC_ARG("szint2", "%d(%s)")
                      ZPI_TRC_ARG("zhandle", "%p") ZPI_TRC_ARG("szint2", "%d")
                      ZPI_TRC_ARG("szint4*", "%p(%d)") ZPI_TRC_ARG("szbyte*", "%p(%s)")
                      ZPI_TRC_ARG("szint2", "%d") ZPI_TRC_ARG("szint2*", "%p(%d)"),
                  rt, hndl_type, zpi_trc_get_hndl_type(hndl_type), hndl, rec_num,
                  static_cast<void*>(err_code), err_code != nullptr ? *err_code : 0,
                  static_cast<void*>(err_msg),
                  err_msg != nullptr && buf_sz > 0 ? reinterpret_cast<const char*>(err_msg) : "",
                  buf_sz, static_cast<void*>(msg_len), msg_len != nullptr ? *msg_len : 0);
    return rt;
}

zreturn zpi_get_diag_field(szint2 hndl_type, zhandle hndl, szint2 rec_num, szint2 diag_id,
                           zpointer diag_info, slength buf_len, slength* info_len)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_get_diag_field") ZPI_TRC_ARG("szint2", "%d(%s)")
                      ZPI_TRC_ARG("zhandle", "%p") ZPI_TRC_ARG("szint2", "%d")
                      ZPI_TRC_ARG("szint2", "%d(%s)") ZPI_TRC_ARG("zpointer", "%p")
                      ZPI_TRC_ARG("slength", "%lld") ZPI_TRC_ARG("slength*", "%p"),
                  hndl_type, zpi_trc_get_hndl_type(hndl_type), hndl, rec_num, diag_id,
                  zpi_trc_get_diag_id(diag_id), diag_info, static_cast<long long>(buf_len),
                  static_cast<void*>(info_len));
    zreturn rt = ZSQL_INVALID_HANDLE;
    if (const zpi_diag* diag = area_of(hndl_type, hndl); diag == nullptr)
        rt = ZSQL_INVALID_HANDLE;
    else if (diag_id == ZSQL_DIAG_SERVER_STAT && hndl_type == ZSQL_HANDLE_DBC)
        rt = server_stat(static_cast<const zpi_con*>(hndl), diag_info, buf_len, info_len);
    else if (diag_id == ZSQL_DIAG_ROW_COUNT && hndl_type == ZSQL_HANDLE_STMT)
        rt = row_count(hndl, diag_info);
    else
        rt = zpi_diag_read_field(diag, rec_num, diag_id, diag_info, buf_len, info_len);
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_get_diag_field") ZPI_TRC_ARG("szint2", "%d(%s)")
                      ZPI_TRC_ARG("zhandle", "%p") ZPI_TRC_ARG("szint2", "%d")
                      ZPI_TRC_ARG("szint2", "%d(%s)") ZPI_TRC_ARG("zpointer", "%p")
                      ZPI_TRC_ARG("slength", "%lld") ZPI_TRC_ARG("slength*", "%p(%lld)"),
                  rt, hndl_type, zpi_trc_get_hndl_type(hndl_type), hndl, rec_num, diag_id,
                  zpi_trc_get_diag_id(diag_id), diag_info, static_cast<long long>(buf_len),
                  static_cast<void*>(info_len),
                  static_cast<long long>(info_len != nullptr ? *info_len : 0));
    return rt;
}

}  // extern "C"
