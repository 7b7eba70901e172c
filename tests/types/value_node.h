/* What the value tests of the data module share: a node big enough for
   every type code whose copies keep pointing at their own inline bytes, a
   type descriptor builder and a string node builder. */
#ifndef ZIZ_TESTS_TYPES_VALUE_NODE_H
#define ZIZ_TESTS_TYPES_VALUE_NODE_H

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "types/dop_data.h"
#include "types/nstr.h"
#include "types/ntype.h"

namespace ziz_test {

union ValueNode {
    ValueNode() { std::memset(raw, 0, sizeof raw); }
    ValueNode(const ValueNode& o) { copy(o); }
    ValueNode& operator=(const ValueNode& o)
    {
        copy(o);
        return *this;
    }
    void copy(const ValueNode& o)
    {
        std::memcpy(raw, o.raw, sizeof raw);
        if (o.s.data == o.s.inline_data)
            s.data = s.inline_data;
    }
    dop_data d;
    dop_int i;
    dop_bigint b;
    dop_real r;
    dop_double f;
    dop_dec x;
    dop_time t;
    dop_ivym ym;
    dop_rowid id;
    dop_nstr s;
    uint8_t raw[96];
};

inline ntype value_type(uint16_t code, uint16_t len = 0, uint16_t scale = 0,
                        uint16_t char_len = 0)
{
    ntype t{};
    t.code = code;
    t.len = len;
    t.scale = scale;
    t.char_len = char_len;
    return t;
}

/* A string node of text and a count of trailing blanks. */
inline ValueNode value_str(const std::string& text, uint32_t blanks = 0)
{
    ValueNode n;
    nstr_assign_fast_with_blank(&n.s, static_cast<uint32_t>(text.size()), blanks,
                                reinterpret_cast<const uint8_t*>(text.data()));
    return n;
}

class ValueTest : public ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        hs_.err = sess_;
        zqerr_stk_init_ex(&hs_.err, stk_.get(), 1);
    }
    void* s() { return &hs_; }
    zq_dta_sess& blk() { return hs_.blk; }

    ziz_types::host_sess hs_{};
    CountingObj mem_;
    DtaVarGuard var_guard_;
};

/* Bytes of a hex text ("0a0b"), and the hex text of bytes. */
inline std::vector<uint8_t> value_hex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string value_show(const uint8_t* p, size_t n)
{
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

}  // namespace ziz_test

#endif
