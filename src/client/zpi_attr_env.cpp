/* Environment attributes: with a handle they change that environment (code
   page, language, the login header value); without one they change the
   client-wide defaults, which only works before the first environment
   freezes the module. */
#include <cstdint>

#include "client/api_trace.h"
#include "client/module.h"
#include "client/zpi_attr.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_handle.h"
#include "scalar/code_page.h"

namespace {

using ziz_attr::is_flag;
using ziz_attr::low32;

// Routes each set by its handle: null goes to set_module_default, a valid one to the environment's
// own record. The getter needs a handle and reads that record, except for the time zone, which is
// kept client-wide. With a handle, diagnostics are cleared before the work and refusals go through
// env_fail; without one, the return code is the only report. The public calls add tracing around
// these workers.
bool is_lang(int32_t v) { return v >= ZPI_LANG_CN && v <= ZPI_LANG_CNT; }

/* No handle: no record can be added, so every refusal is a bare -1. */
zreturn set_module_default(szint4 attr_id, int32_t v)
{
    // Tested before the id and the value, so once the defaults are frozen even a valid request
    // fails.
    if (!zpi_mdl_get_can_modify())
        return ZSQL_ERROR;
    switch (attr_id) {
    case ZSQL_ATTR_LOCAL_CODE:
        if (!pg_check_encoding(v))
            return ZSQL_ERROR;
        zpi_mdl_set_local_coding(v);
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_LANG_ID:
        if (!is_lang(v))
            return ZSQL_ERROR;
        zpi_mdl_set_langid(v);
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_CONNECTION_POOLING:
        if (!is_flag(v))
            return ZSQL_ERROR;
        zpi_mdl_set_use_sess_pool(static_cast<uint8_t>(v));
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_TIME_ZONE:
        // The range check comes before the cast to 16 bits, which could otherwise turn a large
        // value into a plausible one: 65536 would become 0.
        if (v < ZPI_ATTR_TZ_MIN || v > ZPI_ATTR_TZ_MAX)
            return ZSQL_ERROR;
        zpi_mdl_set_tz(static_cast<int16_t>(v));
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_CON_CACHE_SZ:
        // Zero and negative numbers are refused before the unsigned cast, where -1 would become
        // 4294967295.
        if (v < 1)
            return ZSQL_ERROR;
        zpi_mdl_set_sess_cache_num(static_cast<uint32_t>(v));
        return ZSQL_SUCCESS;
    // These four share the flag check after the switch. Every other path returns, so only they get
    // past it.
    case ZSQL_ATTR_DEC2DOUB_CNVT:
    case ZSQL_ATTR_CHAR_CHECK:
    case ZSQL_ATTR_CHAR_TRUNC:
    case ZSQL_ATTR_FNUM2CHAR_MODE:
        break;
    default:
        return ZSQL_ERROR;
    }
    if (!is_flag(v))
        return ZSQL_ERROR;
    const auto on = static_cast<uint8_t>(v);
    // The last branch stands for ZSQL_ATTR_FNUM2CHAR_MODE without testing it. An id added to the
    // group above needs its own branch here, or it would change that mode.
    if (attr_id == ZSQL_ATTR_DEC2DOUB_CNVT)
        zpi_mdl_set_dec2doub(on);
    else if (attr_id == ZSQL_ATTR_CHAR_CHECK)
        zpi_mdl_set_chr_chk(on);
    else if (attr_id == ZSQL_ATTR_CHAR_TRUNC)
        zpi_mdl_set_chr_trunc(on);
    else
        zpi_mdl_set_fnum2char_mode(on);
    return ZSQL_SUCCESS;
}

// The message uses the environment's own language and code page, so a change to either affects
// later refusals.
zreturn env_fail(zpi_env* env, int32_t code)
{
    zpi_diag_add_rec(&env->diag, code, -1, -1, nullptr, env->lang_id, env->local_code);
    return ZSQL_ERROR;
}

zreturn get_env_attr(zhenv env, szint4 attr_id, zpointer val, szint4 buf_len, szint4* val_len)
{
    if (!hhead_magic_valid(env, ZSQL_HANDLE_ENV))
        return ZSQL_INVALID_HANDLE;
    auto* rec = static_cast<zpi_env*>(env);
    zpi_diag_clear(&rec->diag);
    // A size of 0 is accepted, because the attributes read here are numbers of fixed width and the
    // size plays no further part.
    if (val == nullptr || buf_len < 0)
        return env_fail(rec, ZPI_EATTR_BUFFER);
    switch (attr_id) {
    case ZSQL_ATTR_LOCAL_CODE:
        zpi_attr_put_num(val, 4, rec->local_code, val_len);
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_LANG_ID:
        zpi_attr_put_num(val, 4, rec->lang_id, val_len);
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_TIME_ZONE:
        // Read from the module, not from the record, so every environment reports the same zone.
        // It is 2 bytes wide, unlike the 4 of the others.
        zpi_attr_put_num(val, 2, zpi_mdl_get_tz(), val_len);
        return ZSQL_SUCCESS;
    default:
        // ZSQL_ATTR_LOGIN_HDR_VALUE ends here as well: it can be set on an environment but not
        // read back.
        return env_fail(rec, ZPI_EATTR_INVALID);
    }
}

}  // namespace

extern "C" {

zreturn zpi_set_env_attr_inner(zhenv env, szint4 attr_id, zpointer val, szint4 val_len)
{
    (void)val_len;
    // The attributes set here are all numbers, which is why the length is ignored.
    const int32_t v = low32(val);
    // Must come before the handle check, as null is a valid request here and not a bad handle.
    if (env == nullptr)
        return set_module_default(attr_id, v);
    if (!hhead_magic_valid(env, ZSQL_HANDLE_ENV))
        return ZSQL_INVALID_HANDLE;
    auto* rec = static_cast<zpi_env*>(env);
    zpi_diag_clear(&rec->diag);
    switch (attr_id) {
    case ZSQL_ATTR_LOCAL_CODE:
        if (!pg_check_encoding(v))
            return env_fail(rec, ZPI_EATTR_PARAM);
        // Only this record changes; the client-wide default stays as it was.
        rec->local_code = v;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_LANG_ID:
        if (!is_lang(v))
            return env_fail(rec, ZPI_EATTR_PARAM);
        rec->lang_id = v;
        return ZSQL_SUCCESS;
    case ZSQL_ATTR_LOGIN_HDR_VALUE:
        // Stored without a range check, so every 32-bit value is accepted.
        rec->login_hdr_value = v;
        return ZSQL_SUCCESS;
    default:
        return env_fail(rec, ZPI_EATTR_INVALID);
    }
}

zreturn zpi_set_env_attr(zhenv env, szint4 attr_id, zpointer val, szint4 val_len)
{
    return zpi_attr_traced_set("zpi_set_env_attr", "zhenv", zpi_trc_get_env_attr,
                               zpi_set_env_attr_inner, env, attr_id, val, val_len);
}

// A null handle is not a way to read the client-wide defaults: get_env_attr checks the handle
// first and returns ZSQL_INVALID_HANDLE if the check fails.
zreturn zpi_get_env_attr(zhenv env, szint4 attr_id, zpointer val, szint4 buf_len, szint4* val_len)
{
    return zpi_attr_traced_get("zpi_get_env_attr", "zhenv", zpi_trc_get_env_attr, get_env_attr,
                               env, attr_id, val, buf_len, val_len);
}

}  // extern "C"
