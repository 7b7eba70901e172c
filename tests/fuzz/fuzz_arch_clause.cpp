/* The settings clause of an archive destination: every answer is one of
   the parser's codes, the caller's mask only gains bits, the type is a
   known one, the destination text stays within its buffer, and the same
   text parses to the same record and mask twice. */
#include <cstring>
#include <string>

#include "fuzz_check.h"
#include "instcfg/arch_cfg.h"

namespace {

bool listed(int32_t rc)
{
    for (int32_t code : {0, -804, -807, -816, -818, -951, -954, -957, -998, -4702})
        if (rc == code)
            return true;
    return false;
}

struct Parsed {
    arch_cfg record;
    char dest[273];
    uint16_t mask;
    uint32_t vote;
    int32_t rc;
};

void parse(std::string text, uint16_t mask, Parsed* out)
{
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    std::memset(out->dest, 0x7F, sizeof out->dest - 1);
    out->mask = mask;
    out->rc = arch_cfg_parse_sql(text.data(), &out->record, out->dest, &out->mask, &out->vote);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 4096)
        return 0;
    const uint16_t mask = static_cast<uint16_t>(data[0] | (data[1] << 8));
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    if (text.find('\0') != std::string::npos)
        return 0;
    Parsed first;
    parse(text, mask, &first);
    FUZZ_CHECK(listed(first.rc));
    FUZZ_CHECK((first.mask & mask) == mask);
    FUZZ_CHECK((first.mask & ~(mask | 0x1FF)) == 0);
    FUZZ_CHECK(first.record.type <= ARCH_TYPE_SUBSCRIBE);
    FUZZ_CHECK(first.record.name[0] == '\0');
    FUZZ_CHECK(std::memchr(first.dest, '\0', sizeof first.dest) != nullptr);
    FUZZ_CHECK(std::strlen(first.record.timer_name) <= ARCH_CFG_DEST_MAX);
    FUZZ_CHECK(std::strlen(first.record.dest_ip) <= ARCH_CFG_IP_MAX);
    if (first.rc == 0 && first.vote != 0xFFFFFFFFu)
        FUZZ_CHECK(first.vote == 0 || (first.vote >= 10 && first.vote <= 3600000));
    Parsed again;
    parse(text, mask, &again);
    FUZZ_CHECK(again.rc == first.rc && again.mask == first.mask && again.vote == first.vote);
    FUZZ_CHECK(std::memcmp(&again.record, &first.record, offsetof(arch_cfg, runtime)) == 0);
    return 0;
}
