/* How attribute values cross the interface, common to the environment,
   connection and statement calls: text lengths given by the caller, text
   results cut to the caller's buffer, numbers written in the width that
   each attribute declares, and the trace records around each call. */
#include <cstring>

#include "client/api_trace.h"
#include "client/zpi_attr.h"
#include "client/zpi_diag.h"

// The formats must match, in order, the arguments passed to zpi_trace below: handle type and
// handle, attribute id and name, value, length. Entry and exit records share them, so a change
// here affects both.
#define ATTR_SET_ARGS                                                                     \
    ZPI_TRC_ARG("%s", "%p") ZPI_TRC_ARG("szint4", "%d(%s)") ZPI_TRC_ARG("zpointer", "%p") \
        ZPI_TRC_ARG("szint4", "%d")
#define ATTR_GET_ARGS ATTR_SET_ARGS ZPI_TRC_ARG("szint4*", "%p(%d)")

int64_t zpi_attr_text_len(const void* val, int32_t val_len)
{
    // The marker is tested before the sign, so that it is not taken for a bad length. Other
    // negative lengths give -1.
    if (val_len == ZSQL_NTS)
        return val == nullptr ? 0 : static_cast<int64_t>(strlen(static_cast<const char*>(val)));
    if (val_len < 0)
        return -1;
    return val_len;
}

int32_t zpi_attr_put_text(zpi_diag* diag, int32_t lang, int32_t code_page, const char* text,
                          void* val, int32_t buf_len, int32_t* val_len)
{
    int64_t full = 0;
    const int32_t rt = zpi_diag_copy_text(text, val, buf_len, &full);
    // The length goes back whatever the copy returned, and a cut text also leaves a warning in the
    // diagnostics.
    if (val_len != nullptr)
        *val_len = static_cast<int32_t>(full);
    if (rt == ZSQL_SUCCESS_WITH_INFO)
        zpi_diag_add_rec(diag, ZPI_WATTR_TRUNC, -1, -1, nullptr, lang, code_page);
    return rt;
}

// Copies with memcpy, so val may have any alignment. Narrow widths keep the low bytes: 300 in
// width 1 is stored as 44. val must not be null; val_len may be.
void zpi_attr_put_num(void* val, int32_t width, int64_t number, int32_t* val_len)
{
    switch (width) {
    case 1: {
        const auto v = static_cast<uint8_t>(number);
        memcpy(val, &v, sizeof v);
        break;
    }
    case 2: {
        const auto v = static_cast<int16_t>(number);
        memcpy(val, &v, sizeof v);
        break;
    }
    case 4: {
        const auto v = static_cast<int32_t>(number);
        memcpy(val, &v, sizeof v);
        break;
    }
    default:
        memcpy(val, &number, sizeof number);
        // An unlisted width is written as 8 bytes, and the width is corrected so that the reported
        // length agrees.
        width = 8;
        break;
    }
    if (val_len != nullptr)
        *val_len = width;
}

zreturn zpi_attr_traced_set(const char* call, const char* handle_type, zpi_attr_name_fn names,
                            zpi_attr_set_fn work, zhandle h, szint4 attr_id, zpointer val,
                            szint4 val_len)
{
    // The entry record is written before the work starts, and the attribute name is looked up only
    // while tracing is on.
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("%s") ATTR_SET_ARGS, call, handle_type, h, attr_id, names(attr_id),
                  val, val_len);
    const zreturn rt = work(h, attr_id, val, val_len);
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("%s") ATTR_SET_ARGS, call, rt, handle_type, h, attr_id,
                  names(attr_id), val, val_len);
    return rt;
}

zreturn zpi_attr_traced_get(const char* call, const char* handle_type, zpi_attr_name_fn names,
                            zpi_attr_get_fn work, zhandle h, szint4 attr_id, zpointer val,
                            szint4 buf_len, szint4* val_len)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("%s") ATTR_GET_ARGS, call, handle_type, h, attr_id, names(attr_id),
                  val, buf_len, static_cast<void*>(val_len), val_len != nullptr ? *val_len : 0);
    const zreturn rt = work(h, attr_id, val, buf_len, val_len);
    // The length is read again here, so the exit record shows what the work stored.
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("%s") ATTR_GET_ARGS, call, rt, handle_type, h, attr_id,
                  names(attr_id), val, buf_len, static_cast<void*>(val_len),
                  val_len != nullptr ? *val_len : 0);
    return rt;
}

#undef ATTR_SET_ARGS
#undef ATTR_GET_ARGS
