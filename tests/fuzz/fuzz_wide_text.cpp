/* The wide-character texts of a connection attribute: random UTF-16 (odd
   lengths, lone surrogates) goes in with NTS or a byte length, and comes
   back into buffers of every size. What comes back is never written past
   the buffer, ends in a zero unit, is a prefix of the whole value, reports
   the same full length whatever the size, and answers 1 exactly when it
   was cut. */
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "fuzz_check.h"
#include <zizorevu/zpi.h>

namespace {

constexpr int32_t kWideCodes[] = {1, 2, 3, 6, 8, 10, 11};

struct WideCon {
    zhenv env = nullptr;
    zhcon con = nullptr;
    explicit WideCon(int32_t code)
    {
        FUZZ_CHECK(zpi_alloc_env(&env) == ZSQL_SUCCESS);
        zpi_set_env_attr(env, ZSQL_ATTR_LOCAL_CODE, reinterpret_cast<zpointer>(static_cast<intptr_t>(code)), 0);
        FUZZ_CHECK(zpi_alloc_con(env, &con) == ZSQL_SUCCESS);
    }
    ~WideCon()
    {
        zpi_free_con(con);
        zpi_free_env(env);
    }
};

/* The value read into a heap block of exactly size bytes. */
zreturn read_into(zhcon con, int32_t size, std::vector<uint8_t>* out, szint4* full)
{
    std::unique_ptr<uint8_t[]> block(new uint8_t[static_cast<size_t>(size > 0 ? size : 1)]);
    memset(block.get(), 0xA5, static_cast<size_t>(size > 0 ? size : 1));
    const zreturn rc = zpi_get_con_attrW(con, ZSQL_ATTR_APP_NAME, block.get(), size, full);
    out->assign(block.get(), block.get() + (size > 0 ? size : 0));
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int32_t code = kWideCodes[data[0] % (sizeof kWideCodes / sizeof kWideCodes[0])];
    const bool nts = (data[1] & 1) != 0;
    /* A zero unit after the text, on a unit boundary, for NTS. */
    std::vector<uint8_t> text(data + 2, data + size);
    text.resize((text.size() + 1) / 2 * 2 + 2, 0);
    WideCon wc(code);
    const szint4 len = nts ? ZSQL_NTS : static_cast<szint4>(size - 2);
    const zreturn set = zpi_set_con_attrW(wc.con, ZSQL_ATTR_APP_NAME, text.data(), len);
    FUZZ_CHECK(set == ZSQL_SUCCESS || set == ZSQL_ERROR);
    if (set != ZSQL_SUCCESS)
        return 0;

    std::vector<uint8_t> whole;
    szint4 full = -1;
    const zreturn whole_rc = read_into(wc.con, 4096, &whole, &full);
    FUZZ_CHECK(whole_rc == ZSQL_SUCCESS || whole_rc == ZSQL_SUCCESS_WITH_INFO);
    FUZZ_CHECK(full >= 0 && full % 2 == 0);
    const bool converts = whole_rc == ZSQL_SUCCESS;
    if (converts) {
        FUZZ_CHECK(full + 2 <= 4096);
        FUZZ_CHECK(whole[static_cast<size_t>(full)] == 0 && whole[static_cast<size_t>(full) + 1] == 0);
    }
    for (int32_t s = 0; s <= full + 3; ++s) {
        std::vector<uint8_t> got;
        szint4 n = -1;
        const zreturn rc = read_into(wc.con, s, &got, &n);
        FUZZ_CHECK(rc == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO);
        FUZZ_CHECK(n == full);
        if (s < 2)
            continue;
        /* A zero unit within the buffer, and a prefix of the whole value
           before it. */
        size_t units = 0;
        while ((units + 1) * 2 <= static_cast<size_t>(s) && (got[units * 2] != 0 || got[units * 2 + 1] != 0))
            ++units;
        FUZZ_CHECK((units + 1) * 2 <= static_cast<size_t>(s));
        if (converts) {
            FUZZ_CHECK(memcmp(got.data(), whole.data(), units * 2) == 0);
            FUZZ_CHECK((rc == ZSQL_SUCCESS_WITH_INFO) == (static_cast<int32_t>(units * 2) < full));
        }
    }
    return 0;
}
