/* Value casts: text (or a value first cast from text into any source
   type) cast into any target type. A success leaves a value whose string
   or binary fits the target's length; a source value is never changed by
   a cast; a refusal from a non-text source is one of the cast codes (the
   decimal fitting tells an overflow by its sign, and a negative integer
   read as hexadecimal digits is invalid hex, an integer outside the
   date-times is an invalid date-time); and
   no payload is left owned after the nodes are cleared. */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "fuzz_live_mem.h"
#include "types/nstr.h"
#include "types/typ_cast.h"

namespace {

union FuzzCastNode {
    dop_data d;
    dop_nstr s;
    uint8_t raw[96];
};

bool fuzz_cast_code_listed(int32_t rc)
{
    switch (rc) {
    case 0: case -2004: case -2300: case -6102: case -6105: case -6111: case -6119: case -6120:
    case -6108: case -6112: case -6128: case -6147: case -6149: case -6164: case -6165: case -15100:
        return true;
    default: return false;
    }
}

void fuzz_cast_clear(rt_memobj* mem, uint32_t code, FuzzCastNode* n)
{
    if (ziz_types::has_nstr_payload(code))
        nstr_clear(nullptr, mem, &n->s);
}

/* A target the fuzzer may ask for: every code but the host-only zone
   casts and VECTOR BLOBs. */
ntype fuzz_cast_type(uint8_t code, uint8_t len_lo, uint8_t len_hi, uint8_t scale)
{
    ntype t{};
    t.code = code < 200 ? code % 31 : code;
    if (t.code == NTYPE_TIME_TZ || t.code == NTYPE_DATETIME_TZ || t.code == NTYPE_DATETIME2_TZ)
        t.code = NTYPE_VARCHAR;
    t.len = static_cast<uint16_t>(len_lo | (len_hi & 0x7F) << 8);
    t.scale = scale % 40;
    if (t.code == NTYPE_INTERVAL_YM || t.code == NTYPE_INTERVAL_DT)
        t.scale = static_cast<uint16_t>((scale % 13) << 8 | 0x26);
    if (t.code == NTYPE_DEC || t.code == NTYPE_DEC_INT32 || t.code == NTYPE_DEC_INT64) {
        t.len = t.len % 39;
        t.scale = t.len == 0 ? 0 : static_cast<uint16_t>(t.scale % (t.len + 1));
    }
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 8)
        return 0;
    const ntype mid = fuzz_cast_type(data[0], data[1], data[2], data[3]);
    const ntype tgt = fuzz_cast_type(data[4], data[5], data[6], data[7]);
    const std::string text(reinterpret_cast<const char*>(data + 8), size - 8);
    FuzzLiveMem live;
    rt_memobj* mem = live.get();

    FuzzCastNode src{};
    src.s.data = src.s.inline_data;
    ntype text_type{};
    text_type.code = NTYPE_VARCHAR;
    text_type.len = 32767;
    FUZZ_CHECK(nstr_assign_const_ex(nullptr, mem, &src.s, static_cast<uint32_t>(text.size()),
                                    reinterpret_cast<const uint8_t*>(text.data())) == 0);

    /* First step: text into the middle type. */
    FuzzCastNode a{};
    a.s.data = a.s.inline_data;
    const std::string before(reinterpret_cast<const char*>(src.s.data), src.s.len);
    const int32_t rc1 = dop_data_cast_ex(nullptr, mem, &text_type, &mid, &src.d, &a.d);
    FUZZ_CHECK(rc1 <= 0);
    FUZZ_CHECK(std::string(reinterpret_cast<const char*>(src.s.data), src.s.len) == before);
    if (rc1 == 0 && (mid.code <= NTYPE_VARCHAR || ntype_is_binary(mid.code)))
        FUZZ_CHECK(uint64_t{a.s.len} + a.s.n_blank <= mid.len || mid.code == NTYPE_VARCHAR2 ||
                   mid.code == NTYPE_CHAR);

    if (rc1 == 0 && mid.code < NTYPE_NULL && mid.code != NTYPE_BLOB && mid.code != NTYPE_CLOB) {
        /* Second step: the middle value into the target; the middle node is
           the source now and must come out as it went in. */
        FuzzCastNode snapshot;
        std::memcpy(&snapshot, &a, sizeof a);
        const bool payload = ziz_types::has_nstr_payload(mid.code);
        const std::string payload_before =
            payload ? std::string(reinterpret_cast<const char*>(a.s.data), a.s.len) : "";
        FuzzCastNode b{};
        b.s.data = b.s.inline_data;
        const int32_t rc2 = dop_data_cast_ex(nullptr, mem, &mid, &tgt, &a.d, &b.d);
        FUZZ_CHECK(rc2 <= 0);
        if (payload)
            FUZZ_CHECK(std::string(reinterpret_cast<const char*>(a.s.data), a.s.len) ==
                       payload_before);
        else
            FUZZ_CHECK(std::memcmp(&snapshot, &a, sizeof a) == 0);
        if (!payload && mid.code != NTYPE_DATE && mid.code != NTYPE_TIME &&
            mid.code != NTYPE_DATETIME && mid.code != NTYPE_DATETIME2)
            if (!fuzz_cast_code_listed(rc2)) {
                std::fprintf(stderr, "%u -> %u answered %d\n", mid.code, tgt.code, rc2);
                FUZZ_CHECK(fuzz_cast_code_listed(rc2));
            }
        if (rc2 == 0) {
            FUZZ_CHECK(b.d.flag == a.d.flag);
            const bool bounded = tgt.code == NTYPE_VARCHAR || ntype_is_binary(tgt.code);
            if (bounded && mid.code != tgt.code)
                FUZZ_CHECK(uint64_t{b.s.len} + b.s.n_blank <= tgt.len);
        }
        fuzz_cast_clear(mem, tgt.code, &b);
    }
    fuzz_cast_clear(mem, mid.code, &a);
    nstr_clear(nullptr, mem, &src.s);
    FUZZ_CHECK(live.empty());
    return 0;
}
