/* The packed and length-prefixed value readers on outside bytes, with the
   bytes available given: they never consume more than there is, a read
   node packs again to exactly the bytes it consumed (the packed form) or
   to as many (the length-prefixed one), a LOB rebuilt from its field
   sizes to what it consumed, and a refusal leaves nothing allocated. The
   break-point text of the bytes is a terminated text of the length it
   reports, empty on a refusal; strings and binaries show their bytes. */
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "fuzz_live_mem.h"
#include "types/dop_bp.h"
#include "types/dop_pack.h"
#include "types/nstr.h"

namespace {

union FormNode {
    dop_data d;
    dop_nstr s;
    uint8_t raw[96];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    FuzzLiveMem live;
    rt_memobj& mem = *live.get();
    const uint32_t simple_code = data[0] % 30;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    const auto avail = static_cast<uint32_t>(bytes.size());

    dop_data* node = nullptr;
    int32_t rc = 0;
    const uint32_t used =
        ziz_types::dop_data_unpack_bounded(nullptr, &mem, bytes.data(), avail, &node, &rc);
    FUZZ_CHECK(used <= avail);
    if (rc < 0) {
        FUZZ_CHECK(used == 0 && node == nullptr);
    } else if (node != nullptr) {
        const uint32_t code = bytes[0] | bytes[1] << 8;
        FUZZ_CHECK(dop_data_size_calc(node, code) == used);
        std::vector<uint8_t> again(used + 8);
        FUZZ_CHECK(dop_data_pack(again.data(), nullptr, node, code) == used);
        /* Header and payloads come back byte for byte. */
        if (ziz_types::has_nstr_payload(code) || code == NTYPE_CLASS)
            FUZZ_CHECK(std::equal(again.begin(), again.begin() + used, bytes.begin()));
        if (code == NTYPE_CLASS)
            nstr_clear(nullptr, &mem, &reinterpret_cast<dop_obj*>(node)->obj);
        dop_data_free(nullptr, &mem, node, code);
    }
    FUZZ_CHECK(live.empty());

    /* The LOB-field variant rebuilds payloads from fields. */
    node = nullptr;
    const uint32_t lob_used = ziz_types::dop_data_unpack_with_lob_phy_rec_bounded(
        nullptr, &mem, bytes.data(), avail, &node, &rc);
    FUZZ_CHECK(lob_used <= avail);
    if (node != nullptr) {
        const uint32_t code = bytes[0] | bytes[1] << 8;
        FUZZ_CHECK(dop_data_size_calc_with_lob_phy_rec(node, code) == lob_used);
        if (code == NTYPE_CLASS)
            nstr_clear(nullptr, &mem, &reinterpret_cast<dop_obj*>(node)->obj);
        dop_data_free(nullptr, &mem, node, code);
    } else {
        FUZZ_CHECK(rc < 0 || lob_used == 2);
    }
    FUZZ_CHECK(live.empty());

    FormNode n{};
    n.s.data = n.s.inline_data;
    const uint32_t got = ziz_types::dop_data_unpack_simple_bounded(nullptr, &mem, bytes.data(),
                                                                   avail, simple_code, &n.d, &rc);
    FUZZ_CHECK(got <= avail);
    if (rc == 0 && n.d.flag == DOP_FLAG_VALUE && got > 2)
        FUZZ_CHECK(dop_data_size_calc_simple(&n.d, simple_code) == got);
    if (ziz_types::has_nstr_payload(simple_code))
        nstr_clear(nullptr, &mem, &n.s);
    FUZZ_CHECK(live.empty());

    /* Break-point text: the codes 0 to 113, the debugger's own kinds
       among them. */
    const uint32_t bp_code = data[0] % 114;
    std::vector<char> text(std::max<size_t>(DOP_BP_TEXT_SIZE, 2 * bytes.size() + 3), '#');
    uint32_t text_len = 0, blanks = 0;
    const int32_t bp_rc = dop_data_unpack_for_bp(nullptr, nullptr, bytes.data(), bp_code, avail,
                                                 text.data(), &text_len, &blanks);
    FUZZ_CHECK(text_len < text.size() && text[text_len] == '\0');
    if (bp_rc < 0 || bytes.empty()) {
        /* No bytes at all is a missing input: no text, no failure. */
        FUZZ_CHECK(text_len == 0 && (bp_rc == 0 || !bytes.empty()));
    } else if (bp_code <= NTYPE_VARCHAR || bp_code == DOP_BP_TEXT) {
        FUZZ_CHECK(text_len == avail - 2 && std::memcmp(text.data(), bytes.data() + 2, text_len) == 0);
        FUZZ_CHECK(blanks == static_cast<uint32_t>(bytes[0] | bytes[1] << 8));
    } else if (bp_code == NTYPE_BINARY || bp_code == NTYPE_VARBINARY) {
        FUZZ_CHECK(text_len == 2 + 2 * avail);
    } else if (bp_code == NTYPE_INT) {
        int32_t word = 0;
        std::memcpy(&word, bytes.data(), 4);
        FUZZ_CHECK(std::strtoll(text.data(), nullptr, 10) == word);
    }
    return 0;
}
