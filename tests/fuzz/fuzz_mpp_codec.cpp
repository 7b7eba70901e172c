/* The MPP exchange forms as they arrive from another EP: a refused
   message changes nothing; an accepted one gives counts and site numbers
   in their limits and terminated names, and its encoding decodes again
   to the same encoding. */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "instcfg/mal_cfg.h"
#include "instcfg/mpp_cfg.h"

namespace {

// Builds the blank record that a decode starts from. Zeroing alone is not enough: 0 is a real site
// number, so sites[1] left at 0 would fail the slot check in check_codec_record.
std::unique_ptr<mpp_cfg_sys> cleared()
{
    auto r = std::make_unique<mpp_cfg_sys>();
    std::memset(static_cast<void*>(r.get()), 0, sizeof *r);
    for (mpp_cfg& s : r->sites) {
        s.ep_seqno = MPP_CFG_NO_SITE;
        s.err_flag = 0;
    }
    return r;
}

void check_codec_record(const mpp_cfg_sys* r)
{
    FUZZ_CHECK(r->n_site <= MPP_CFG_MAX_SITES && r->n_err_site <= MPP_CFG_MAX_SITES);
    for (const mpp_cfg& s : r->sites) {
        FUZZ_CHECK(std::memchr(s.name, '\0', sizeof s.name) != nullptr);
        FUZZ_CHECK(std::memchr(s.inst_name, '\0', sizeof s.inst_name) != nullptr);
        // A site in use sits in the slot of its own number: ep_seqno 3 passes only in sites[3].
        FUZZ_CHECK(s.ep_seqno == MPP_CFG_NO_SITE || s.ep_seqno == &s - r->sites);
    }
    for (uint16_t v : r->hash_map)
        FUZZ_CHECK(v < MPP_CFG_MAX_SITES);
}

// Encodes the process-wide record. The calculated space is an upper bound, so the buffer is cut to
// the bytes the encoder reports in pos.
std::vector<uint8_t> encode_info()
{
    std::vector<uint8_t> out(mpp_cfg_calc_encode_space(0));
    uint32_t pos = 0;
    FUZZ_CHECK(mpp_cfg_ep_info_encode(out.data(), static_cast<uint32_t>(out.size()), &pos, 0) == 0);
    out.resize(pos);
    return out;
}

// The decoder takes no record argument and fills the one mpp_cfg_sys_get returns, so that record
// is blanked first; otherwise sites from the previous input could remain.
void ep_info(const uint8_t* data, uint32_t size)
{
    mpp_cfg_sys* g = mpp_cfg_sys_get();
    std::memcpy(static_cast<void*>(g), cleared().get(), sizeof *g);
    const int32_t rc = mpp_cfg_ep_info_decode(data, size);
    check_codec_record(g);
    if (rc != 0) {
        FUZZ_CHECK(g->n_site == 0);
        return;
    }
    const std::vector<uint8_t> first = encode_info();
    // The input may be longer than its encoding, but encoding it again must not make it grow.
    FUZZ_CHECK(first.size() <= size);
    // Blanked again, so that the second encoding comes from the decoded bytes alone and not from
    // what the first decode left.
    std::memcpy(static_cast<void*>(g), cleared().get(), sizeof *g);
    FUZZ_CHECK(mpp_cfg_ep_info_decode(first.data(), static_cast<uint32_t>(first.size())) == 0);
    FUZZ_CHECK(encode_info() == first);
}

void simple(const uint8_t* data, uint32_t size)
{
    auto r = cleared();
    const int32_t rc = mpp_cfg_sys_decode_simple(data, size, 0, r.get());
    check_codec_record(r.get());
    if (rc != 0) {
        FUZZ_CHECK(r->n_site == 0);
        return;
    }
    FUZZ_CHECK(std::memcmp(r->hash_map, r->old_hash_map, sizeof r->hash_map) == 0);
    const uint32_t len = mpp_cfg_sys_calc_simple_len(r.get());
    std::vector<uint8_t> first(len);
    uint32_t written = 0;
    // One byte short is refused and leaves the length alone.
    FUZZ_CHECK(mpp_cfg_sys_encode_simple(r.get(), first.data(), len - 1, &written) == -523 && written == 0);
    FUZZ_CHECK(mpp_cfg_sys_encode_simple(r.get(), first.data(), len, &written) == 0);
    FUZZ_CHECK(written == len);
    auto again = cleared();
    FUZZ_CHECK(mpp_cfg_sys_decode_simple(first.data(), len, 0, again.get()) == 0);
    std::vector<uint8_t> second(mpp_cfg_sys_calc_simple_len(again.get()));
    FUZZ_CHECK(mpp_cfg_sys_encode_simple(again.get(), second.data(), static_cast<uint32_t>(second.size()), &written)
               == 0);
    // Equal bytes show that the decoder keeps everything the encoder writes.
    FUZZ_CHECK(second == first);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    mal_cfg_sys_pre_init();
    mpp_cfg_sys_mutex_create();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte is needed as the selector; a size of 1 passes and gives the decoder an empty
    // message.
    if (size < 1 || size > 1 << 17)
        return 0;
    // Bit 0 picks the form: 0x01 goes to simple, 0x02 to ep_info.
    if (data[0] & 1)
        simple(data + 1, static_cast<uint32_t>(size - 1));
    else
        ep_info(data + 1, static_cast<uint32_t>(size - 1));
    return 0;
}
