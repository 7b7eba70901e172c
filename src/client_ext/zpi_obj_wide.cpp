/* The object-descriptor attribute call in UTF-16: a type's name and schema
   leave in the client code page of the descriptor's connection and reach the
   application as UTF-16; every other attribute goes to the narrow call as it
   is. Object descriptors keep no record of a cut text here: the result says it. */
#include <zizorevu/zpi.h>

#include "client/zpi_con.h"
#include "client/zpi_handle.h"
#include "client/zpi_stmt.h"
#include "client_ext/zpi_obj.h"
#include "statement/zpi_ucode.h"

/* The statement layer asks the code page of an object descriptor here. */
extern "C" zpi_con* zpi_obj_desc_con_of(const void* handle)
{
    const auto* d = static_cast<const zpi_obj_desc*>(handle);
    return d != nullptr && hhead_magic_valid(d, ZPI_HANDLE_OBJ_DESC) ? zpi_obj_desc_con(d) : nullptr;
}

extern "C" zreturn zpi_get_obj_desc_attrW(zhobjdesc desc, uzint4 field_no, uzint2 attr, zpointer buf,
                                          uzint4 buf_len, slength* out_len)
{
    if (attr != ZSQL_ATTR_OBJ_NAME && attr != ZSQL_ATTR_OBJ_SCHAME)
        return zpi_get_obj_desc_attr(desc, field_no, attr, buf, buf_len, out_len);
    char text[1025];
    slength got = 0;
    const zreturn rc = zpi_get_obj_desc_attr(desc, field_no, attr, text, sizeof text, &got);
    if ((rc != ZSQL_SUCCESS && rc != ZSQL_SUCCESS_WITH_INFO) || buf == nullptr)
        return rc;
    const int64_t len = got < 0 ? 0 : got > 1024 ? 1024 : got;
    const ziz::ucode::WideOut w =
        ziz::ucode::put_wide(text, len, zpi_get_local_coding(ZPI_HANDLE_OBJ_DESC, desc), buf, buf_len, false);
    if (out_len != nullptr)
        *out_len = static_cast<slength>(w.full);
    return w.cut ? ZSQL_SUCCESS_WITH_INFO : rc;
}
