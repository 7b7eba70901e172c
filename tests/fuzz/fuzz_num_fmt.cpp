/* Number format models: arbitrary format texts through the compiler (only
   0 or -6129; a compiled model's groups hold exactly the format's digit and
   separator elements), every compiled model through TO_CHAR on a fixed set
   of values (bounded texts of the expected characters; overflow is all
   '#'; fill mode leaves no outer blank), a printed text read back through
   the same model, and arbitrary number text through the TO_NUMBER check
   (only 0 or -6128, and then a plain number text). */
#include <cstring>
#include <string>

#include "../scalar/xdec_literal.h"
#include "fuzz_check.h"
#include "scalar/calc_var.h"
#include "scalar/num_fmt.h"
#include "scalar/num_fmt_parse.h"
#include "scalar/num_fmt_print.h"

namespace {

const char* const kValues[] = {
    "0", "1", "-1", "0.5", "-123.456", "1234567.891", "9.99E40", "1E-50", "2147483648", "-0.004",
};

int32_t body_elements(const std::string& format)
{
    int32_t n = 0;
    for (char c : format)
        n += std::strchr("09Xx,Gg", c) != nullptr && c != '\0' ? 1 : 0;
    return n;
}

int32_t model_elements(const num_fmt* m)
{
    int32_t n = m->frac != nullptr ? m->frac->count : 0;
    n += m->lead_zero != nullptr ? m->lead_zero->count : 0;
    for (const num_fmt_grp* g = m->int_first; g != nullptr; g = g->next) {
        FUZZ_CHECK(g->count >= 1);
        if (g->flags[0] == NUM_FMT_COMMA || g->flags[0] == NUM_FMT_G)
            FUZZ_CHECK(g->count == 1);
        n += g->count;
    }
    return n;
}

std::string digits_of(const std::string& s)
{
    std::string d;
    for (char c : s) {
        if (c >= '0' && c <= '9')
            d += c;
    }
    return d;
}

/* The plain text of a TO_NUMBER check, with the group character that the
   entry points choose. */
int32_t plain_text(const num_fmt* m, char remembered, const std::string& text, std::string* out)
{
    char work[NUM_FMT_PARSE_WORK];
    std::memcpy(work, text.data(), text.size());
    work[text.size()] = '\0';
    uint32_t n = static_cast<uint32_t>(text.size());
    const char group = m->decimal_kind == NUM_FMT_SEP_LITERAL ? ',' : remembered;
    const int32_t rc = char_to_dec_process_prefix_postfix(nullptr, work, &n, m, group);
    FUZZ_CHECK(rc == 0 || rc == -6128);
    if (rc == 0) {
        FUZZ_CHECK(n <= NUM_FMT_PARSE_NUMBER_MAX + 1);
        out->assign(work, n);
        /* A sign leads, or follows the exponent letter somewhere (the
           decimal reader judges where); at most one of each. */
        const size_t e = out->find_first_of("Ee");
        int32_t signs = 0;
        for (size_t i = 0; i < out->size(); ++i) {
            const char c = (*out)[i];
            const bool sign = c == '+' || c == '-';
            signs += sign && i > 0 ? 1 : 0;
            FUZZ_CHECK(std::strchr("0123456789abcdefABCDEF.Ee", c) != nullptr ||
                       (c == '-' && i == 0) || (sign && e != std::string::npos && i > e));
        }
        FUZZ_CHECK(signs <= 1);
    }
    return rc;
}

void print_and_read(const num_fmt* m, const num_fmt_ctx* ctx, bool round_trip)
{
    for (const char* v : kValues) {
        const xdec x = ziz_scalar_test::xdec_literal(v);
        char out[XDEC_TO_CHAR_FMT_OUT_SIZE];
        const int32_t rc = xdec_to_char_with_fmt_low(nullptr, &x, out, m, ctx);
        const bool roman = m->kind == NUM_FMT_KIND_RN_UPPER || m->kind == NUM_FMT_KIND_RN_LOWER;
        FUZZ_CHECK(rc == 0 || (rc == -6128 && roman));
        if (rc != 0)
            continue;
        const std::string s(out);
        FUZZ_CHECK(s.size() < 200);
        static const char kPrinted[] = " 0123456789#$+-<>.,EABCDEFabcdefMDCLXVImdclxviNY";
        for (char c : s)
            FUZZ_CHECK(std::strchr(kPrinted, c) != nullptr);
        if (s.find('#') != std::string::npos)
            FUZZ_CHECK(s.find_first_not_of('#') == std::string::npos);
        else if ((m->prefix_flags & NUM_FMT_FM) != 0 && !s.empty())
            FUZZ_CHECK(s.front() != ' ' && s.back() != ' ');
        /* What a plain common format prints, it reads back. */
        if (!round_trip || s.find('#') != std::string::npos || digits_of(s).size() > 38)
            continue;
        std::string plain;
        FUZZ_CHECK(plain_text(m, ',', s, &plain) == 0);
        FUZZ_CHECK(digits_of(plain) == digits_of(s));
        FUZZ_CHECK((plain.find('-') != std::string::npos) == (s.find('-') != std::string::npos));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    static const int32_t kModes[] = {0, 2, 7};
    global_calc_var.compatible_mode = kModes[in.ConsumeIntegralInRange<int>(0, 2)];
    const std::string format = in.ConsumeRandomLengthString(90);
    const std::string text = in.ConsumeRandomLengthString(NUM_FMT_PARSE_TEXT_MAX);

    mem_heap* heap = num_fmt_heap_create();
    FUZZ_CHECK(heap != nullptr);
    num_fmt* m = nullptr;
    num_fmt_ctx* ctx = nullptr;
    const int32_t rc = xdec_to_char_fmt_parse(nullptr, format.data(),
                                              static_cast<uint32_t>(format.size()), &m, &ctx, heap,
                                              nullptr);
    FUZZ_CHECK(rc == 0 || rc == -6129);
    if (format.size() > NUM_FMT_MAX_LEN)
        FUZZ_CHECK(rc == -6129);
    if (rc == 0) {
        FUZZ_CHECK(m->kind >= NUM_FMT_KIND_COMMON && m->kind <= NUM_FMT_KIND_RN_LOWER);
        if (m->kind != NUM_FMT_KIND_TM)
            FUZZ_CHECK(model_elements(m) == body_elements(format));
        const uint32_t plain_prefix = NUM_FMT_FM | NUM_FMT_DOLLAR | NUM_FMT_S;
        const bool round_trip = global_calc_var.compatible_mode == 0 &&
                                m->kind == NUM_FMT_KIND_COMMON && m->postfix_flags == 0 &&
                                (m->prefix_flags & ~plain_prefix) == 0;
        print_and_read(m, ctx, round_trip);
        if (m->kind == NUM_FMT_KIND_COMMON || m->kind == NUM_FMT_KIND_X) {
            std::string plain;
            plain_text(m, ',', text, &plain);
        }
    }
    num_fmt_heap_free(heap);

    /* The whole TO_NUMBER: a value only with success, and then a sound
       stored form. */
    xdec value;
    std::memset(&value, 0x5A, sizeof value);
    const auto text_length = static_cast<uint32_t>(text.size());
    const auto format_length = static_cast<uint32_t>(format.size());
    const int32_t read = char_to_dec_with_fmt(nullptr, text.data(), text_length, format.data(),
                                              format_length, &value, nullptr);
    FUZZ_CHECK(read == 0 || read == -6128 || read == -6129 || read == -6102 || read == -6122);
    if (read == 0) {
        uint8_t rec[XDEC_VALUE_SIZE];
        uint32_t len = 0;
        FUZZ_CHECK(xdec_write_to_rec(nullptr, &value, rec, &len) == 0);
        FUZZ_CHECK(xdec_validate(rec, len) == 0);
    } else {
        FUZZ_CHECK(value.sign == 0x5A);
    }
    return 0;
}
