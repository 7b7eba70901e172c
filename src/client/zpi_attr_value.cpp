/* How attribute values cross the interface, common to the environment,
   connection and statement calls: text lengths given by the caller, text
   results cut to the caller's buffer, numbers written in the width that
   each attribute declares. */
#include <cstring>

#include "client/zpi_attr.h"
#include "client/zpi_diag.h"

int64_t zpi_attr_text_len(const void* val, int32_t val_len)
{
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
    if (val_len != nullptr)
        *val_len = static_cast<int32_t>(full);
    if (rt == ZSQL_SUCCESS_WITH_INFO)
        zpi_diag_add_rec(diag, ZPI_WATTR_TRUNC, -1, -1, nullptr, lang, code_page);
    return rt;
}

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
        width = 8;
        break;
    }
    if (val_len != nullptr)
        *val_len = width;
}
