/*
 * The RSA private key's own byte form, written from and read into a
 * libcrypto RSA object: through the accessors of OpenSSL 1.1 and later
 * when they are bound, else through OpenSSL 1.0's object fields. Numbers
 * that end up nowhere are wiped as they are freed.
 */
#include "crypto/cyt_rsa.h"

#include <cstring>

#include "base/byte_order.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_ossl10.h"

namespace {

// Both directions index the same eight slots in the order n, e, d, p, q, dmp1, dmq1, iqmp.
// Changing the order in one place breaks the stored form.
constexpr int kFields = 8;

int32_t write_fields(uint32_t version, const void* const (&bn)[kFields], uint8_t* buffer,
                     uint32_t capacity, uint32_t* length_out)
{
    if (buffer == nullptr || capacity < 4)
        return 0;
    zq_put_le32(buffer, version);
    int32_t off = 4;
    // Each call returns the offset where the next field starts. A field that does not fit ends the
    // loop with earlier fields already in the buffer, but length_out stays untouched.
    for (const void* n : bn) {
        off = cyt_write_bn2bin(n, buffer, off, capacity);
        if (off < 0)
            return 0;
    }
    if (length_out != nullptr)
        *length_out = static_cast<uint32_t>(off);
    return 1;
}

/* The eight numbers, or 0 with none made. */
int32_t read_fields(const uint8_t* bytes, uint32_t length, void* (&bn)[kFields])
{
    // All slots are cleared first, so the cleanup below can run over the whole array whichever
    // field failed.
    for (void*& n : bn)
        n = nullptr;
    if (bytes == nullptr || length < CYT_RSA_KEY_MIN_LEN || zq_get_le32(bytes) != 0)
        return 0;
    int32_t off = 4;
    for (int i = 0; i < kFields; ++i) {
        off = cyt_read_bin2bin(bytes, off, length, &bn[i]);
        // Room must remain for the length words still to come.
        if (off < 0 || length - static_cast<uint32_t>(off) < 4u * static_cast<uint32_t>(kFields - 1 - i)) {
            for (void*& n : bn) {
                cyt_bn_clear_free(n);
                n = nullptr;
            }
            return 0;
        }
    }
    return 1;
}

}  // namespace

extern "C" {

void cyt_bn_clear_free(void* bn)
{
    if (bn == nullptr)
        return;
    const cyt_lib* lib = cyt_get_ssl_lib();
    if (lib->BN_clear_free != nullptr)
        lib->BN_clear_free(bn);
    else
        lib->BN_free(bn);
}

int32_t cyt_bn_lib_bound(void)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    // A handle alone is not enough: a negative err_code also makes the library count as not bound.
    return lib->handle != nullptr && lib->err_code >= 0 ? 1 : 0;
}

int32_t cyt_BN_num_bytes(const void* bn)
{
    // Rounds up to whole bytes: 9 bits give 2, 1024 bits give 128, and the number zero gives 0.
    return (cyt_get_ssl_lib()->BN_num_bits(bn) + 7) / 8;
}

int32_t cyt_BN_bn2binpad(const void* bn, uint8_t* buffer, int32_t length)
{
    const int32_t n = cyt_BN_num_bytes(bn);
    if (length < 0 || n > length)
        return -1;
    // BN_bn2bin writes only the significant bytes, so the gap is zeroed and the number placed at
    // the end. With 3 bytes in a length of 5, two zeros come first and the number starts at index
    // 2.
    std::memset(buffer, 0, static_cast<size_t>(length - n));
    cyt_get_ssl_lib()->BN_bn2bin(bn, buffer + (length - n));
    return length;
}

int32_t cyt_write_bn2bin(const void* bn, uint8_t* buffer, int32_t offset, uint32_t capacity)
{
    if (offset < 0)
        return -1;
    const int32_t n = bn != nullptr ? cyt_BN_num_bytes(bn) : 0;
    // The sum is made in 64 bits so that it cannot wrap, and is held to INT32_MAX because it is
    // returned as a signed offset. Offset 4 with a 128-byte number ends at 136.
    const uint64_t end = static_cast<uint64_t>(offset) + 4 + static_cast<uint64_t>(n);
    if (end > capacity || end > INT32_MAX)
        return -1;
    // A null number and the number zero both get count 0, so both read back as null.
    zq_put_le32(buffer + offset, static_cast<uint32_t>(n));
    if (n > 0)
        cyt_get_ssl_lib()->BN_bn2bin(bn, buffer + offset + 4);
    return static_cast<int32_t>(end);
}

int32_t cyt_read_bin2bin(const uint8_t* bytes, int32_t offset, uint32_t length, void** bn)
{
    *bn = nullptr;
    if (offset < 0 || static_cast<uint64_t>(offset) + 4 > length)
        return -1;
    const uint32_t n = zq_get_le32(bytes + offset);
    // The count comes from the input and can be as large as 0xFFFFFFFF. In 32 bits, offset 4 plus
    // 4 plus that count would wrap to 7 and pass the length test.
    const uint64_t end = static_cast<uint64_t>(offset) + 4 + n;
    if (end > length || end > INT32_MAX)
        return -1;
    // Count 0 succeeds with a null number, so callers must tell failure by the returned offset and
    // not by the pointer.
    if (n > 0) {
        *bn = cyt_get_ssl_lib()->BN_bin2bn(bytes + offset + 4, static_cast<int>(n), nullptr);
        if (*bn == nullptr)
            return -1;
    }
    return static_cast<int32_t>(end);
}

int32_t cyt_rsa_write_private_key_high(const void* rsa, uint8_t* buffer, uint32_t capacity,
                                       uint32_t* length_out)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    const void* bn[kFields] = {};
    // The get0 accessors lend the object's own numbers, so nothing is freed here. They must stay
    // alive until write_fields is done.
    lib->RSA_get0_key(rsa, &bn[0], &bn[1], &bn[2]);
    lib->RSA_get0_factors(rsa, &bn[3], &bn[4]);
    lib->RSA_get0_crt_params(rsa, &bn[5], &bn[6], &bn[7]);
    return write_fields(0, bn, buffer, capacity, length_out);
}

int32_t cyt_rsa_write_private_key_low(const void* rsa, uint8_t* buffer, uint32_t capacity,
                                      uint32_t* length_out)
{
    const auto* r = static_cast<const cyt_ossl10_rsa*>(rsa);
    const void* const bn[kFields] = {r->n, r->e, r->d, r->p, r->q, r->dmp1, r->dmq1, r->iqmp};
    return write_fields(static_cast<uint32_t>(r->version), bn, buffer, capacity, length_out);
}

int32_t cyt_rsa_write_private_key(const void* rsa, uint8_t* buffer, uint32_t capacity,
                                  uint32_t* length_out)
{
    if (rsa == nullptr || !cyt_bn_lib_bound())
        return 0;
    // This one accessor decides the route for the whole object: when it is bound the structure is
    // opaque, and its fields must not be read directly.
    if (cyt_get_ssl_lib()->RSA_get0_key != nullptr)
        return cyt_rsa_write_private_key_high(rsa, buffer, capacity, length_out);
    return cyt_rsa_write_private_key_low(rsa, buffer, capacity, length_out);
}

int32_t cyt_rsa_read_private_key_high(void* rsa, const uint8_t* bytes, uint32_t length)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    void* bn[kFields];
    if (!read_fields(bytes, length, bn))
        return 0;
    // Each setter owns its numbers only when it succeeds.
    if (lib->RSA_set0_key(rsa, bn[0], bn[1], bn[2]) != 1) {
        for (void* n : bn)
            cyt_bn_clear_free(n);
        return 0;
    }
    // The object now owns n, e and d, so cleanup starts at index 3; freeing them here would free
    // them twice. They remain in the object although the call answers 0.
    if (lib->RSA_set0_factors(rsa, bn[3], bn[4]) != 1) {
        for (int i = 3; i < kFields; ++i)
            cyt_bn_clear_free(bn[i]);
        return 0;
    }
    // By now p and q belong to the object as well, which leaves only the last three to free.
    if (lib->RSA_set0_crt_params(rsa, bn[5], bn[6], bn[7]) != 1) {
        for (int i = 5; i < kFields; ++i)
            cyt_bn_clear_free(bn[i]);
        return 0;
    }
    return 1;
}

int32_t cyt_rsa_read_private_key_low(void* rsa, const uint8_t* bytes, uint32_t length)
{
    void* bn[kFields];
    // Everything is read before the object is touched, so a malformed form leaves the old key in
    // place.
    if (!read_fields(bytes, length, bn))
        return 0;
    auto* r = static_cast<cyt_ossl10_rsa*>(rsa);
    void** const fields[kFields] = {&r->n, &r->e, &r->d, &r->p, &r->q, &r->dmp1, &r->dmq1, &r->iqmp};
    for (int i = 0; i < kFields; ++i) {
        // The object owns its numbers, so the old one is freed before its slot is overwritten. A
        // field absent from the form leaves a null there.
        cyt_bn_clear_free(*fields[i]);
        *fields[i] = bn[i];
    }
    r->version = 0;
    return 1;
}

int32_t cyt_rsa_read_private_key(void* rsa, const uint8_t* bytes, uint32_t length)
{
    // The null and library checks are made only here; the high and low variants rely on them.
    if (rsa == nullptr || !cyt_bn_lib_bound())
        return 0;
    if (cyt_get_ssl_lib()->RSA_get0_key != nullptr)
        return cyt_rsa_read_private_key_high(rsa, bytes, length);
    return cyt_rsa_read_private_key_low(rsa, bytes, length);
}

}  // extern "C"
