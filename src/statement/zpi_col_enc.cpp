/* Sealing bound values of client-encrypted columns in the row buffer and
   opening fetched ones, through the column-encryption caches of the
   client. Clear values never outlive the call that needed them. */
#include "statement/zpi_col_enc.h"

#include <string.h>

#include <cstring>

#include "client/zpi_fenc.h"
#include "client/zpi_stmt.h"
#include "os/os_memory.h"

int32_t zpi_fe_seal_param(zpi_stmt* stmt, const zpi_ipd_rec* ipd, uint8_t* value,
                          uint64_t* written, uint64_t room)
{
    auto* sealed = static_cast<uint8_t*>(os_malloc(ZPI_FENC_VALUE_MAX));
    int32_t rc = ZPI_EFENC_ENCRYPT;
    uint32_t n = 0;
    if (sealed != nullptr)
        rc = zpi_fenc_encrypt(stmt, value, static_cast<uint32_t>(*written), ipd->id.fenc_info,
                              sealed, &n);
    explicit_bzero(value, *written);
    if (rc == ZPI_FENC_OK && n > room)
        rc = ZPI_EFENC_OVERFLOW;
    if (rc == ZPI_FENC_OK) {
        std::memcpy(value, sealed, n);
        *written = n;
    }
    if (sealed != nullptr) {
        explicit_bzero(sealed, ZPI_FENC_VALUE_MAX);
        os_free(sealed);
    }
    return rc == ZPI_FENC_OK ? 0 : rc;
}

int32_t zpi_fe_open_value(zpi_stmt* stmt, const zpi_ird_rec* ird, const uint8_t* value,
                          uint32_t len, ZpiFeClear* out)
{
    return zpi_fenc_open(stmt, ird->id.fenc_info, value, len, out);
}
