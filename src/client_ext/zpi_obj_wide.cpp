/* The object-descriptor attribute call in UTF-16: a type's name and schema
   leave in the client code page of the descriptor's connection and reach the
   application as UTF-16; every other attribute goes to the narrow call as it
   is. Object descriptors keep no record of a cut text here: the result says it. */
#include <zizorevu/zpi.h>

#include "client/zpi_con.h"
#include "client_ext/zpi_obj.h"
#include "statement/zpi_ucode.h"

namespace {

/* A nested descriptor's owner is its root, whose owner is the connection. */
const zpi_con* obj_desc_con(const zpi_obj_desc* d)
{
    if (d != nullptr && d->is_sub)
        d = static_cast<const zpi_obj_desc*>(d->owner);
    return d != nullptr ? static_cast<const zpi_con*>(d->owner) : nullptr;
}

} // namespace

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
    const zpi_con* con = obj_desc_con(static_cast<const zpi_obj_desc*>(desc));
    const int64_t len = got < 0 ? 0 : got > 1024 ? 1024 : got;
    const ziz::ucode::WideOut w =
        ziz::ucode::put_wide(text, len, con != nullptr ? con->cnvt_info.client_code : 0, buf, buf_len, false);
    if (out_len != nullptr)
        *out_len = static_cast<slength>(w.full);
    return w.cut ? ZSQL_SUCCESS_WITH_INFO : rc;
}
