/* The decryption slot. Written once by the host before sessions run and
   read without a lock afterwards, like the hook table. */
#include "rows/nrec_cipher_slot.h"

#include <atomic>

#include "common/err_catalog.h"

namespace {

std::atomic<nrec_decrypt_fn> g_decrypt{nullptr};

}  // namespace

extern "C" {

void nrec_set_decrypt(nrec_decrypt_fn fn) { g_decrypt.store(fn, std::memory_order_release); }

nrec_decrypt_fn nrec_get_decrypt(void) { return g_decrypt.load(std::memory_order_acquire); }

int32_t nrec_decrypt_fld(void* session, const void* cipher, const ntype* type,
                         const uint8_t* stored, uint16_t len, uint8_t* out, uint16_t* out_len)
{
    *out_len = NREC_DECRYPT_FAILED;
    const nrec_decrypt_fn fn = nrec_get_decrypt();
    if (fn != nullptr && cipher != nullptr) {
        uint16_t n = NREC_DECRYPT_FAILED;
        fn(session, cipher, type, stored, len, &n, out);
        /* The room was len bytes: a longer answer is no plain value. */
        if (n != NREC_DECRYPT_FAILED && n <= len) {
            *out_len = n;
            return 0;
        }
    }
    zqerr_stk_push_failure(session, NREC_ERR_DECRYPT, "nrec_decrypt_fld");
    return NREC_ERR_DECRYPT;
}

}  // extern "C"
