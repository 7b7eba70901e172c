/*
 * Random numbers: libcrypto's generator, or a named external provider's.
 * Key texts draw by rejection, so that no class and no character is more
 * likely than another. Drawn bytes that served a key are wiped.
 */
#include "crypto/cyt_rand.h"

#include <cstring>

#include "base/sys_calls.h"
#include "crypto/cyt_ext.h"
#include "crypto/cyt_lib.h"

namespace {

/* The generator of the cipher provider of that name, or none. */
cyt_ext_gen_random_fn provider_generator(const char* provider)
{
    cyt_crypto_lib* lib = cyt_find_crypto(provider, CYT_EXT_TYPE_CIPHER);
    return lib != nullptr ? reinterpret_cast<cyt_ext_gen_random_fn>(lib->funcs[CYT_EXT_CIPHER_GEN_RANDOM])
                          : nullptr;
}

/* A pool of drawn bytes handed out one at a time. */
class Draws {
public:
    explicit Draws(const char* provider) : provider_(provider) {}
    ~Draws() { explicit_bzero(pool_, sizeof pool_); }
    Draws(const Draws&) = delete;
    Draws& operator=(const Draws&) = delete;

    /* A byte below limit, drawn until one is: a value modulo n is then
       uniform when limit is a multiple of n. */
    bool below(unsigned limit, unsigned char* out)
    {
        for (;;) {
            if (next_ == sizeof pool_) {
                if (cyt_rand_bytes(provider_, pool_, sizeof pool_) != 1)
                    return false;
                next_ = 0;
            }
            unsigned char b = pool_[next_++];
            if (b < limit) {
                *out = b;
                return true;
            }
        }
    }

private:
    const char* provider_;
    unsigned char pool_[64];
    size_t next_ = sizeof pool_;
};

}  // namespace

extern "C" {

int32_t cyt_rand_bytes(const char* provider, uint8_t* buffer, int32_t length)
{
    if (length < 1)
        return 1;
    // A name that no library with a generator carries falls back to libcrypto.
    if (cyt_ext_gen_random_fn generate = provider_generator(provider))
        return generate(buffer, static_cast<uint32_t>(length));
    const cyt_lib* lib = cyt_get_ssl_lib();
    if (lib->handle == nullptr || lib->RAND_bytes == nullptr)
        return 0;
    return lib->RAND_bytes(buffer, length);
}

int32_t cyt_gen_rand_str(const char* provider, char* buffer, int32_t length)
{
    Draws draws(provider);
    for (int32_t i = 0; i < length; ++i) {
        unsigned char cls, pick;
        // 255, 234 and 250 are the largest multiples of 3, 26 and 10 that fit a byte.
        if (!draws.below(255, &cls))
            goto failed;
        if (cls % 3 == 0) {
            if (!draws.below(250, &pick))
                goto failed;
            buffer[i] = static_cast<char>('0' + pick % 10);
        } else {
            if (!draws.below(234, &pick))
                goto failed;
            buffer[i] = static_cast<char>((cls % 3 == 1 ? 'A' : 'a') + pick % 26);
        }
    }
    return 1;
failed:
    if (length > 0)
        explicit_bzero(buffer, static_cast<size_t>(length));
    return 0;
}

void cyt_rand_add(const void* bytes, int32_t length, double entropy)
{
    const cyt_lib* lib = cyt_get_ssl_lib();
    if (lib->handle != nullptr && lib->RAND_add != nullptr)
        lib->RAND_add(bytes, length, entropy);
}

void cyt_rand_seed(const void* bytes, int32_t length)
{
    cyt_rand_add(bytes, length, static_cast<double>(length));
}

void cyt_rand_init(void)
{
    cyt_multi_thread_setup();
    uint8_t area[128];
    std::memset(area, 0, sizeof area);
    time_t now = ziz_sys.time(nullptr);
    int32_t n = static_cast<int32_t>(now % 128);
    if (n < 0)
        n += 128;
    cyt_rand_bytes(nullptr, area, n);
    explicit_bzero(area, sizeof area);
}

void cyt_rand_destroy(void)
{
    cyt_multi_thread_cleanup();
    const cyt_lib* lib = cyt_get_ssl_lib();
    if (lib->handle != nullptr && lib->RAND_cleanup != nullptr)
        lib->RAND_cleanup();
}

int32_t cyt_check_random_crypto(const char* provider)
{
    return provider_generator(provider) != nullptr ? 1 : 0;
}

}  // extern "C"
