/* Control-file images through the parse: the header from the first 2,048
   bytes, the body in a buffer of exactly the bytes that follow (a read
   past it is caught). An accepted image builds again within its size
   bound, and that image parses to content that builds the same bytes. */
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ctlfile/ctl_image.h"
#include "fuzz_check.h"

namespace {

std::vector<uint8_t> build(const ctl_info* info)
{
    uint8_t* image = nullptr;
    uint32_t len = 0;
    FUZZ_CHECK(ziz_ctlfile::image_build(info, &image, &len));
    FUZZ_CHECK(len % CTL_BLOCK == 0 && len <= ctl_info_len_calc(info));
    std::vector<uint8_t> out(image, image + len);
    free(image);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    uint8_t hdr[CTL_HDR_SIZE] = {};
    memcpy(hdr, data, size < CTL_HDR_SIZE ? size : CTL_HDR_SIZE);
    const size_t body_bytes = size > CTL_HDR_SIZE ? size - CTL_HDR_SIZE : 0;
    std::vector<uint8_t> body(data + (size - body_bytes), data + size);
    const zqtime now{};
    ctl_info* info = ziz_ctlfile::image_parse("fuzz", hdr, body.data(),
                                              static_cast<uint32_t>(body.size()), &now);
    if (info == nullptr)
        return 0;
    FUZZ_CHECK(info->next_tsid > info->max_tsid);
    const std::vector<uint8_t> first = build(info);
    ctl_info_destory_low(info);
    ctl_info* again = ziz_ctlfile::image_parse("fuzz", first.data(), first.data() + CTL_HDR_SIZE,
                                               static_cast<uint32_t>(first.size() - CTL_HDR_SIZE), &now);
    FUZZ_CHECK(again != nullptr);
    FUZZ_CHECK(build(again) == first);
    ctl_info_destory_low(again);
    return 0;
}
