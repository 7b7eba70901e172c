/* Request values: any bytes of any length (0xFFFE for null) read as any
   type code. The read stays inside the bytes (the copy is exactly that
   long); a fixed-width type succeeds only at its width; strings never
   exceed their declared length; a success leaves a value (or, for null,
   state 0, and 2 for BOOLEAN); every refusal is one of the reader's codes
   and leaves a string node owning nothing. The batch cell reader gives the
   same answer and state on the same bytes, except for the unsized CHAR
   that only the node takes, and the same bytes for strings. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_str.h"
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
    /* An empty value still points into its message. */
    static const uint8_t none = 0;
    const uint8_t* in = bytes.empty() ? &none : bytes.data();
    const int32_t rc = dop_from_msg(nullptr, &mem, in, len, &node.d, &type, empty_is_null);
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

    /* The same bytes into a batch cell, for the codes a batch column has. */
    const uint16_t code = type.code;
    if (code <= NTYPE_ROWID) {
        bdta* b = bdta3_create_with_col_data(nullptr, &mem, 1, &code, 1);
        FUZZ_CHECK(b != nullptr);
        b->n_rows = 1;
        const int32_t rc_cell =
            bdta3_from_msg(nullptr, &mem, in, len, b, 0, 0, &type, empty_is_null);
        const bool unsized_char = code == NTYPE_CHAR && type.len == 0 && !null && len > 0;
        FUZZ_CHECK(rc_cell == (unsized_char && rc == 0 ? -6108 : rc));
        if (rc == 0 && rc_cell == 0) {
            FUZZ_CHECK(b->cols[0].data->states[0] == node.d.flag);
            if (payload && node.d.flag == DOP_FLAG_VALUE) {
                const colstr& e = static_cast<const colstr*>(b->cols[0].data->values)[0];
                FUZZ_CHECK(e.len == node.s.len && e.blanks == node.s.n_blank);
                FUZZ_CHECK(e.len == 0 || std::memcmp(e.data, node.s.data, e.len) == 0);
            }
        }
        bdta3_free2(nullptr, &mem, b);
    }
    if (payload)
        nstr_clear(nullptr, &mem, &node.s);
    FUZZ_CHECK(live.empty());
    return 0;
}
