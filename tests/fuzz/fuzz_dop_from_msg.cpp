/* Request values: any bytes of any length (0xFFFE for null) read as any
   type code. The read stays inside the bytes (the copy is exactly that
   long); a fixed-width type succeeds only at its width; strings never
   exceed their declared length; a success leaves a value (or, for null,
   state 0, and 2 for BOOLEAN); every refusal is one of the reader's codes
   and leaves a string node owning nothing. */
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_live_mem.h"
#include "types/dop_msg.h"
#include "types/nstr.h"

namespace {

union Node {
    dop_data d;
    dop_nstr s;
    uint8_t raw[96];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    ntype type{};
    type.code = data[0] < 64 ? data[0] % 30 : data[0];
    type.len = static_cast<uint16_t>(data[1] | (data[2] & 0x7F) << 8);
    type.scale = data[3] & 0x0F;
    const bool null = (data[4] & 1) != 0;
    const int32_t empty_is_null = (data[4] >> 1) & 1;
    const std::vector<uint8_t> bytes(data + 5, data + size);
    const uint16_t len = null ? DOP_MSG_NULL_LEN
                              : static_cast<uint16_t>(bytes.size() > 0xFFFD ? 0xFFFD : bytes.size());

    FuzzLiveMem live;
    rt_memobj& mem = *live.get();
    Node node{};
    node.s.data = node.s.inline_data;
    const int32_t rc = dop_from_msg(nullptr, &mem, bytes.data(), len, &node.d, &type, empty_is_null);
    const bool payload = ziz_types::has_nstr_payload(type.code) || type.code == NTYPE_REF;
    if (rc == 0) {
        if (null)
            FUZZ_CHECK(node.d.flag == (type.code == NTYPE_BOOLEAN ? DOP_FLAG_NOVALUE
                                                                  : DOP_FLAG_NULL));
        else if (len == 0 && empty_is_null && type.code <= NTYPE_VARCHAR)
            FUZZ_CHECK(node.d.flag == DOP_FLAG_NULL);
        else
            FUZZ_CHECK(node.d.flag == DOP_FLAG_VALUE);
        const bool limited = type.code == NTYPE_VARCHAR || type.code == NTYPE_VARCHAR2 ||
            type.code == NTYPE_BINARY || type.code == NTYPE_VARBINARY ||
            (type.code == NTYPE_CHAR && type.len != 0);
        if (limited && !null)
            FUZZ_CHECK(node.s.len <= type.len);
        const uint32_t code = type.code;
        const bool fixed = code == NTYPE_INT || code == NTYPE_BIGINT || code == NTYPE_SMALLINT ||
            code == NTYPE_ROWID || code == NTYPE_DATE || code == NTYPE_INTERVAL_DT;
        if (fixed && !null) {
            const uint32_t width = code == NTYPE_INT ? 4 : code == NTYPE_BIGINT ? 8
                : code == NTYPE_SMALLINT ? 2 : code == NTYPE_ROWID ? 12
                : code == NTYPE_DATE ? 3 : 24;
            FUZZ_CHECK(len == width);
        }
    } else {
        FUZZ_CHECK(rc < 0);
    }
    if (payload)
        nstr_clear(nullptr, &mem, &node.s);
    FUZZ_CHECK(live.empty());
    return 0;
}
