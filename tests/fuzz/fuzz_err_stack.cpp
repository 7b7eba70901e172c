/* The session error stack decoder on arbitrary bytes: it accepts exactly
   the encodings that a reader written here from the field layout accepts
   (a count, then per entry code, name, type and text with their lengths,
   and nothing left over), pushes nothing for the others, and what it
   pushes encodes back to the same bytes when names and texts fit. */
#include <memory>
#include <string>
#include <vector>

#include "common/err_catalog.h"
#include "fuzz_check.h"

namespace {

struct Entry {
    int32_t code;
    std::string func;
    uint8_t type;
    std::string text;
};

/* The entries of a well-formed encoding, or false. */
bool read_entries(const std::vector<uint8_t>& b, std::vector<Entry>* out)
{
    if (b.empty())
        return false;
    size_t p = 1;
    auto u16 = [&](size_t at) { return static_cast<size_t>(b[at] | (b[at + 1] << 8)); };
    for (uint32_t i = 0; i < b[0]; ++i) {
        Entry e{};
        if (b.size() - p < 6)
            return false;
        e.code = static_cast<int32_t>(b[p] | (b[p + 1] << 8) | (b[p + 2] << 16) |
                                      (static_cast<uint32_t>(b[p + 3]) << 24));
        const size_t func_len = u16(p + 4);
        p += 6;
        if (b.size() - p < func_len + 3)
            return false;
        e.func.assign(b.begin() + p, b.begin() + p + func_len);
        p += func_len;
        e.type = b[p];
        const size_t text_len = u16(p + 1);
        p += 3;
        if (b.size() - p < text_len)
            return false;
        e.text.assign(b.begin() + p, b.begin() + p + text_len);
        p += text_len;
        out->push_back(e);
    }
    return p == b.size();
}

std::vector<uint8_t> encode(zqerr_sess* sess)
{
    std::vector<uint8_t> buf(1 << 17);
    buf.resize(zqerr_stk_encode(sess, buf.data(), static_cast<uint32_t>(buf.size())));
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    zqerr_sys_init(1, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<uint8_t> bytes(data, data + size);
    auto stk = std::make_unique<zqerr_stk>();
    zqerr_sess sess{};
    zqerr_stk_init_ex(&sess, stk.get(), 1);

    /* A copy of exactly the given length, so that a read past it is caught. */
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size]);
    std::copy(data, data + size, exact.get());
    const int32_t rc = zqerr_stk_push_ex(&sess, exact.get(), static_cast<uint32_t>(size), 1);
    std::vector<Entry> entries;
    const bool well_formed = read_entries(bytes, &entries);
    FUZZ_CHECK(rc == (well_formed ? 0 : -1));
    if (!well_formed) {
        FUZZ_CHECK(stk->count == 0 && stk->used == 0);
        return 0;
    }

    bool plain = entries.size() <= ZQERR_STK_MAX;
    size_t text_bytes = 0;
    for (const Entry& e : entries) {
        plain = plain && e.func.find('\0') == std::string::npos && e.text.find('\0') == std::string::npos;
        text_bytes += e.func.size() + 1 + (e.text.empty() ? 0 : e.text.size() + 1);
    }
    plain = plain && text_bytes < ZQERR_STK_TEXT_SIZE;
    if (plain) {
        FUZZ_CHECK(stk->count == entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            const zqerr_stk_entry& d = stk->entries[i];
            FUZZ_CHECK(d.code == entries[i].code && d.type == entries[i].type);
            FUZZ_CHECK(d.func == nullptr ? entries[i].func.empty() : d.func == entries[i].func);
            FUZZ_CHECK(d.text == nullptr ? entries[i].text.empty() : d.text == entries[i].text);
        }
    }
    const std::vector<uint8_t> once = encode(&sess);
    FUZZ_CHECK(stk->count == 0);
    if (plain)
        FUZZ_CHECK(once == bytes);

    /* One more round changes nothing. */
    FUZZ_CHECK(zqerr_stk_push_ex(&sess, once.data(), static_cast<uint32_t>(once.size()), 1) == 0);
    FUZZ_CHECK(encode(&sess) == once);
    return 0;
}
