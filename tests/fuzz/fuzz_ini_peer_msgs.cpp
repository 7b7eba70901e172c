/* Parameter messages from peers, as the first byte chooses: a ZPC master's
   image, a session-allocation message decoded into a session's record, or
   a listing's text triple. Nothing is read past the bytes given; a refused
   body leaves the session's record and the offset as they were; an
   accepted one takes exactly its own bytes and is written back byte for
   byte from what was parsed; texts land terminated within their outputs. */
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_check.h"
#include "paramfiles/ini_list_msg.h"
#include "paramfiles/ini_zpc_msg.h"
#include "params/ini_default.h"
#include "params/ini_info.h"

namespace {

void zpc_image(const std::vector<uint8_t>& body)
{
    std::vector<ziz_paramfiles::WireEntry> entries;
    size_t used = 0;
    if (!ziz_paramfiles::zpc_image_parse(body.data(), body.size(), &entries, &used))
        return;
    FUZZ_CHECK(used <= body.size());
    FUZZ_CHECK(ziz_paramfiles::zpc_image_write(entries) ==
               std::vector<uint8_t>(body.begin(), body.begin() + used));
}

void esess(const std::vector<uint8_t>& body, uint32_t offset, int32_t same_version)
{
    static auto record = std::make_unique<ini_info>();
    static auto before = std::make_unique<ini_info>();
    memcpy(record.get(), &default_ini_info, sizeof(ini_info));
    memcpy(before.get(), record.get(), sizeof(ini_info));
    uint32_t at = offset;
    const int32_t r = ini_esess_alloc_msg_decode_ex(nullptr, body.data(),
        static_cast<uint32_t>(body.size()), &at, record.get(), same_version);
    std::vector<ziz_paramfiles::WireEntry> entries;
    uint32_t form = 0;
    uint32_t total = 0;
    const bool parsed = offset <= body.size() &&
        ziz_paramfiles::esess_msg_parse(body.data() + offset, body.size() - offset, &entries, &form,
                                        &total);
    if (r == INI_MSG_GARBLED) {
        FUZZ_CHECK(at == offset);
        FUZZ_CHECK(memcmp(record.get(), before.get(), sizeof(ini_info)) == 0);
        return;
    }
    FUZZ_CHECK(parsed);
    FUZZ_CHECK(r == 0 || r == -3923);
    FUZZ_CHECK(at == offset + total && at <= body.size());
    FUZZ_CHECK(ziz_paramfiles::esess_msg_write(entries, form) ==
               std::vector<uint8_t>(body.begin() + offset, body.begin() + offset + total));
}

void triple(const std::vector<uint8_t>& body, uint32_t offset, uint32_t size)
{
    std::vector<char> outs[3];
    for (auto& o : outs)
        o.assign(size + 1, '\x7f');
    const int32_t r = ini_msg_parse_string_ex(body.data(), static_cast<uint32_t>(body.size()),
        offset, outs[0].data(), size, outs[1].data(), size, outs[2].data(), size);
    for (auto& o : outs) {
        FUZZ_CHECK(o[size] == '\x7f');
        if (size != 0)
            FUZZ_CHECK(memchr(o.data(), '\0', size) != nullptr);
    }
    if (r == INI_MSG_GARBLED) {
        if (size != 0)
            FUZZ_CHECK(outs[0][0] == '\0' && outs[1][0] == '\0' && outs[2][0] == '\0');
        return;
    }
    FUZZ_CHECK(r >= 0 && static_cast<uint32_t>(r) <= body.size() && static_cast<uint32_t>(r) >= offset + 12);
    // Each output holds the first bytes of its text, cut to the output
    // and terminated there.
    uint32_t at = offset;
    for (auto& o : outs) {
        uint32_t len;
        memcpy(&len, &body[at], 4);
        if (size != 0) {
            const size_t n = std::min<size_t>(len, size - 1);
            FUZZ_CHECK(memcmp(o.data(), &body[at + 4], n) == 0 && o[n] == '\0');
        }
        at += 4 + len;
    }
    FUZZ_CHECK(at == static_cast<uint32_t>(r));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        ini_mutex_create();
        ini_set_default_value_low(&default_ini_info, 0);
        memcpy(&global_ini_info, &default_ini_info, sizeof(ini_info));
        ready = true;
    }
    if (size < 3 || size > 1 << 16)
        return 0;
    // Three bytes up front: the kind, an offset into the body and a size
    // or the same-version flag. The body follows in a buffer of exactly its
    // size, so that a read past it is caught.
    const uint8_t what = data[0];
    const uint32_t offset = data[1] % 17u;
    const uint32_t extra = data[2] % 65u;
    const std::vector<uint8_t> body(data + 3, data + size);
    switch (what % 3) {
    case 0: zpc_image(body); break;
    case 1: esess(body, offset, extra & 1); break;
    default: triple(body, offset, extra); break;
    }
    return 0;
}
