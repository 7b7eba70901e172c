/* Stored-record fields: outside bytes read as the field of any type code.
   A read never reaches past the field; a field that reads writes back to
   the very same bytes where the type's form is one to one (integers,
   floats, strings, ROWIDs, scaled decimals, LOB fields), and everywhere
   else the rewritten field reads and writes to itself again. Read as
   out-of-row text, any field comes back byte for byte. */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_live_mem.h"
#include "types/dop_rec_fld.h"
#include "types/nstr.h"

namespace {

union FldNode {
    dop_data d;
    dop_nstr s;
    uint8_t raw[96];
};

bool one_to_one(uint32_t code)
{
    switch (code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2: case NTYPE_VARCHAR: case NTYPE_BINARY:
    case NTYPE_VARBINARY: case NTYPE_SMALLINT: case NTYPE_INT: case NTYPE_BIGINT:
    case NTYPE_REAL: case NTYPE_DOUBLE: case NTYPE_TINYINT: case NTYPE_ROWID:
    case NTYPE_BLOB: case NTYPE_CLOB:
        return true;
    default:
        return false;
    }
}

/* Reads fld as type into node; the written field goes to out. */
int32_t round(rt_memobj* mem, const std::vector<uint8_t>& fld, const ntype& type, FldNode* node,
              std::vector<uint8_t>* out)
{
    const int32_t rc = dop_from_rec_fld(nullptr, mem, fld.data(),
                                        static_cast<uint16_t>(fld.size()), &node->d, &type);
    if (rc < 0)
        return rc;
    out->assign(fld.size() + 64, 0);
    uint16_t len = 0;
    const int32_t w = dop_to_rec_fld_inner(nullptr, out->data(), &node->d, &type, &len, 0);
    if (w < 0)
        return w;
    out->resize(len);
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    ntype type{};
    type.code = data[0] % (NTYPE_ROWID + 2);
    type.scale = data[1] & 0x0F;
    std::vector<uint8_t> fld(data + 2, data + size);
    if (fld.size() > 0xFFFD)
        fld.resize(0xFFFD);
    /* Strings are read at their declared length, scaled decimals within a
       precision that holds any 64-bit value. */
    const bool string = type.code <= NTYPE_VARCHAR || type.code == NTYPE_BINARY ||
        type.code == NTYPE_VARBINARY;
    type.len = string ? static_cast<uint16_t>(fld.size()) : 38;
    /* Character-length semantics count characters, not bytes. */
    if (string)
        type.scale = 0;
    if (type.code == NTYPE_DEC)
        type.len = 0, type.scale = 0;

    FuzzLiveMem live;
    rt_memobj& mem = *live.get();
    FldNode node{};
    node.s.data = node.s.inline_data;
    std::vector<uint8_t> once;
    const int32_t rc = round(&mem, fld, type, &node, &once);
    if (rc == 0 && DOP_FLAG_IS_NULL(node.d.flag) == false) {
        const bool exact = one_to_one(type.code) ||
            ((type.code == NTYPE_DEC_INT32 || type.code == NTYPE_DEC_INT64) && type.scale == 0);
        std::vector<uint8_t> want = fld;
        /* The instance sequence bits of a LOB id are never stored. */
        if ((type.code == NTYPE_BLOB || type.code == NTYPE_CLOB) && want.size() > 8)
            want[7] = want[8] = 0;
        /* The varying CHAR stores its value without trailing blanks. */
        while (type.code == NTYPE_VARCHAR2 && !want.empty() && want.back() == ' ')
            want.pop_back();
        if (exact)
            FUZZ_CHECK(once == want);
        FldNode again{};
        again.s.data = again.s.inline_data;
        std::vector<uint8_t> twice;
        if (ziz_types::has_nstr_payload(type.code))
            nstr_clear(nullptr, &mem, &node.s);
        const int32_t rc2 = round(&mem, once, type, &again, &twice);
        /* A length that does not change leaves the second round as sound
           as the first. */
        if (once.size() == fld.size() || !string)
            FUZZ_CHECK(rc2 == 0 && twice == once);
        if (ziz_types::has_nstr_payload(type.code))
            nstr_clear(nullptr, &mem, &again.s);
    } else if (ziz_types::has_nstr_payload(type.code)) {
        nstr_clear(nullptr, &mem, &node.s);
    }
    /* The out-of-row text form keeps the field's bytes as they are. */
    FldNode text{};
    text.s.data = text.s.inline_data;
    FUZZ_CHECK(dop_from_outtext_fld(nullptr, &mem, fld.data(), static_cast<uint16_t>(fld.size()),
                                    &text.d, &type) == 0);
    FUZZ_CHECK(text.s.flag == DOP_FLAG_VALUE && text.s.len == fld.size());
    FUZZ_CHECK(fld.empty() || std::memcmp(text.s.data, fld.data(), fld.size()) == 0);
    nstr_clear(nullptr, &mem, &text.s);
    FUZZ_CHECK(live.empty());
    return 0;
}
