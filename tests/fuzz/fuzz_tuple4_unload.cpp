/* The unloader line over random tuples: field types, values, NULLs,
   in-record and outside LOBs and both buffer capacities come from the
   input. Nothing is written past either capacity (the buffers are exactly
   that size); a failed row leaves lengths, offset and terminator as they
   were; a row that fits gives the same text and LOB bytes as with ample
   room; every line ends in one newline with one unescaped separator fewer
   than printed fields. */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "os/mem_heap.h"
#include "os/mem_obj.h"
#include "rows/hash_lob.h"
#include "rows/tuple4_print.h"
#include "rows/tuple4_space.h"
#include "scalar/interval.h"
#include "scalar/xdec_conv.h"
#include "types/dta_hook.h"
#include "types/nstr.h"

namespace {

// A type added here also needs a case in unload_fill, or its node is marked as a value without one
// being set.
constexpr uint16_t kUnloadTypes[] = {
    NTYPE_VARCHAR, NTYPE_CHAR,   NTYPE_VARBINARY,   NTYPE_BINARY,      NTYPE_INT,
    NTYPE_BIGINT,  NTYPE_DEC,    NTYPE_DOUBLE,      NTYPE_REAL,        NTYPE_DATE,
    NTYPE_DATETIME, NTYPE_INTERVAL_YM, NTYPE_INTERVAL_DT, NTYPE_ROWID, NTYPE_BOOLEAN,
    NTYPE_BLOB,    NTYPE_CLOB,   NTYPE_SMALLINT};

// Reports success with a null handle; unload_lob_read does not need one, as it works from the node
// alone. Both functions are stored as untyped pointers, so the compiler cannot check their
// signatures against the caller's.
void* unload_lob_open(void*, rt_memobj*, const uint8_t*, void*, int32_t* result)
{
    *result = 0;
    return nullptr;
}

// Serves the bytes that follow the header in the node itself, at most n of them. The unnamed
// arguments are ignored, so each call starts again at the first byte. An outside LOB is built as a
// bare header and therefore gives 0 bytes, whatever length its header states.
int32_t unload_lob_read(void*, dop_data* node, uint8_t* buf, uint32_t n, uint32_t, uint32_t,
                        uint32_t* got, void*)
{
    const auto* s = reinterpret_cast<const dop_nstr*>(node);
    // The subtraction is unsigned and relies on the node holding at least a full header, which
    // unload_fill ensures.
    const uint32_t have = s->len - NBLOB_HDR_LEN < n ? s->len - NBLOB_HDR_LEN : n;
    std::memcpy(buf, s->data + NBLOB_HDR_LEN, have);
    *got = have;
    return 0;
}

void unload_fill(FuzzedDataProvider& in, rt_memobj* mo, dop_data* node, uint16_t code)
{
    // One draw in six gives NULL. Once the input is used up the provider returns the lower bound,
    // 0, so the remaining fields become NULL too.
    if (in.ConsumeIntegralInRange<int>(0, 5) == 0) {
        node->flag = DOP_FLAG_NULL;
        return;
    }
    auto* s = reinterpret_cast<dop_nstr*>(node);
    switch (code) {
    case NTYPE_VARCHAR: case NTYPE_CHAR: case NTYPE_VARBINARY: case NTYPE_BINARY: {
        // Any byte may occur, including the separator, the escape character and newline, which
        // puts the escaping of the line to the test.
        const std::string v = in.ConsumeRandomLengthString(80);
        nstr_assign_const_ex(nullptr, mo, s, uint32_t(v.size()),
                             reinterpret_cast<const uint8_t*>(v.data()));
        return;
    }
    case NTYPE_BLOB: case NTYPE_CLOB: {
        const bool in_row = in.ConsumeBool();
        std::string p(NBLOB_HDR_LEN, '\0');
        const std::string data = in_row ? in.ConsumeRandomLengthString(100) : std::string();
        // The first header byte tells the two forms apart: 1 for data in the record, 2 for data
        // outside. Only the first form carries bytes after the header; the length of the second is
        // an arbitrary 32-bit number.
        p[0] = in_row ? 1 : 2;
        const uint32_t len = in_row ? uint32_t(data.size()) : in.ConsumeIntegral<uint32_t>();
        // The length goes in little-endian at bytes 9 to 12: 300 is 0x12C, so p[9] is 0x2C, p[10]
        // is 0x01 and the other two are 0.
        for (int i = 0; i < 4; ++i)
            p[9 + i] = char(len >> (8 * i));
        p += data;
        binary_assign_const_ex(nullptr, mo, s, uint32_t(p.size()),
                               reinterpret_cast<const uint8_t*>(p.data()));
        return;
    }
    default: break;
    }
    node->flag = DOP_FLAG_VALUE;
    switch (code) {
    case NTYPE_INT: case NTYPE_SMALLINT: case NTYPE_BOOLEAN:
        // The three types share one node form and take the full 32-bit range, so a SMALLINT may
        // hold more than 16 bits can.
        reinterpret_cast<dop_int*>(node)->val = in.ConsumeIntegral<int32_t>();
        break;
    case NTYPE_BIGINT: reinterpret_cast<dop_bigint*>(node)->val = in.ConsumeIntegral<int64_t>(); break;
    case NTYPE_DEC:
        xdec_from_dec_int64(&reinterpret_cast<dop_dec*>(node)->val, in.ConsumeIntegral<int64_t>(),
                            in.ConsumeIntegralInRange<uint16_t>(0, 30));
        break;
    case NTYPE_DOUBLE:
        // The provider draws between the lowest and the largest finite value, so neither infinity
        // nor NaN comes up.
        reinterpret_cast<dop_double*>(node)->val = in.ConsumeFloatingPoint<double>();
        break;
    case NTYPE_REAL: reinterpret_cast<dop_real*>(node)->val = in.ConsumeFloatingPoint<float>(); break;
    case NTYPE_DATE: case NTYPE_DATETIME: {
        zqtime t{};
        t.year = in.ConsumeIntegralInRange<int16_t>(1, 9999);
        t.month = in.ConsumeIntegralInRange<uint8_t>(1, 12);
        // Stopping at 28 keeps the day valid in every month, February included.
        t.day = in.ConsumeIntegralInRange<uint8_t>(1, 28);
        t.hour = in.ConsumeIntegralInRange<uint8_t>(0, 23);
        t.minute = in.ConsumeIntegralInRange<uint8_t>(0, 59);
        t.second = in.ConsumeIntegralInRange<uint8_t>(0, 59);
        reinterpret_cast<dop_time*>(node)->val = t;
        break;
    }
    case NTYPE_INTERVAL_YM:
        // The two numbers are drawn separately, so their signs may differ, as in 5 and -3. Inside
        // braces the draws run from left to right, which keeps the meaning of the input bytes
        // fixed.
        reinterpret_cast<dop_ivym*>(node)->val =
            interval_ym{in.ConsumeIntegralInRange<int32_t>(-999999, 999999),
                        in.ConsumeIntegralInRange<int32_t>(-11, 11),
                        iv_qua_make(in.ConsumeIntegralInRange<uint32_t>(0, 2), 9, 0)};
        break;
    case NTYPE_INTERVAL_DT:
        reinterpret_cast<dop_ivdt*>(node)->val =
            interval_dt{in.ConsumeIntegralInRange<int32_t>(-999999, 999999),
                        in.ConsumeIntegralInRange<int32_t>(0, 23),
                        in.ConsumeIntegralInRange<int32_t>(0, 59),
                        in.ConsumeIntegralInRange<int32_t>(0, 59),
                        in.ConsumeIntegralInRange<int32_t>(0, 999999),
                        iv_qua_make(in.ConsumeIntegralInRange<uint32_t>(0, 12), 9, 6)};
        break;
    case NTYPE_ROWID:
        reinterpret_cast<dop_rowid*>(node)->val =
            zqrd{in.ConsumeIntegral<uint16_t>(), in.ConsumeIntegral<uint32_t>(),
                 in.ConsumeIntegralInRange<int64_t>(0, 0xFFFFFFFFFFFFLL)};
        break;
    default: break;
    }
}

// One output side: two buffers of exactly the given capacities, with the lengths and the LOB
// offset that run passes by address. They persist between calls, so a second run appends to the
// first row.
struct UnloadCall {
    std::unique_ptr<char[]> line;
    std::unique_ptr<uint8_t[]> lob;
    uint32_t line_cap, lob_cap;
    uint32_t line_len = 0, lob_len = 0;
    int64_t lob_off = 0;

    UnloadCall(uint32_t lc, uint32_t bc)
        : line(new char[lc]), lob(new uint8_t[bc]), line_cap(lc), lob_cap(bc)
    {
        // A capacity of 0 leaves no byte even for the terminator.
        if (lc > 0)
            line[0] = '\0';
    }
    int32_t run(tuple4* t, nrec_desc* d)
    {
        return tuple4_print_zqdul_file(nullptr, nullptr, t, d, line.get(), line_cap, &line_len,
                                       "f", lob.get(), lob_cap, &lob_len, &lob_off);
    }
};

/* Separators not preceded by the escape character. */
size_t unload_separators(const char* p, uint32_t n)
{
    size_t count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        // Skipping the character after a backslash handles escaped backslashes as well: in a\\|b
        // the second backslash is used up by the first, so the '|' counts as a separator.
        if (p[i] == '\\')
            ++i;
        else if (p[i] == '|')
            ++count;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const uint16_t n = in.ConsumeIntegralInRange<uint16_t>(1, 8);
    std::vector<nrec_fld> flds(n);
    std::vector<uint16_t> pos(n);
    size_t printed = 0;
    for (uint16_t i = 0; i < n; ++i) {
        flds[i].type.code = in.PickValueInArray(kUnloadTypes);
        flds[i].type.len = 100;
        flds[i].rec_off = 0xFFFF;
        flds[i].rec_pos = i;
        flds[i].dflt_len = 0xFFFE;
        pos[i] = i;
        // BOOLEAN fields are expected to be left out of the line, so they do not count towards the
        // separators.
        printed += flds[i].type.code != NTYPE_BOOLEAN;
    }
    nrec_desc d{};
    d.n_flds = d.n_napp = n;
    d.flds = flds.data();
    d.pos_fld = pos.data();
    // The layout works on the finished descriptor, so it follows the field setup and comes before
    // the tuple is created from it.
    tuple4_desc_layout(&d);

    void* saved[DTA_HOOK_SLOT_COUNT];
    // The hook table is global and outlives this input, so its slots are saved here and put back
    // at the end.
    std::memcpy(saved, global_dta_hook, sizeof saved);
    global_dta_hook[DTA_HOOK_LOB_OPEN] = reinterpret_cast<void*>(&unload_lob_open);
    global_dta_hook[DTA_HOOK_BLOB_READ] = reinterpret_cast<void*>(&unload_lob_read);
    mem_heap* heap = mem_heap_create_low(nullptr, nullptr, nullptr, 4096, nullptr, __FILE__,
                                         __LINE__, 0);
    rt_memobj* mo = rt_memobj_create_ex(nullptr, RT_MEMOBJ_HEAP, heap, __FILE__, __LINE__);
    FUZZ_CHECK(mo != nullptr);
    tuple4* t = tuple4_space_create(nullptr, mo, &d);
    FUZZ_CHECK(t != nullptr);
    for (uint16_t i = 0; i < n; ++i)
        unload_fill(in, mo, t->flds[i], flds[i].type.code);

    // Two rows into tight buffers, each beside the same row with ample room
    // and the same LOB offset: a row fits whole and reads the same, or
    // leaves no trace.
    UnloadCall tight(in.ConsumeIntegralInRange<uint32_t>(0, 400),
                     in.ConsumeIntegralInRange<uint32_t>(0, 300));
    // Both rounds print the same tuple; in the second, tight starts from whatever the first left
    // behind.
    for (int row = 0; row < 2; ++row) {
        UnloadCall ample(8192, 8192);
        ample.lob_off = tight.lob_off;
        const int32_t ample_rc = ample.run(t, &d);
        // Even the ample call may refuse a row; fits is then false and the tight call has to
        // refuse it too.
        FUZZ_CHECK(ample_rc == 0 || ample_rc == -1);
        if (ample_rc == 0) {
            FUZZ_CHECK(ample.line_len > 0 && ample.line[ample.line_len - 1] == '\n');
            FUZZ_CHECK(ample.line[ample.line_len] == '\0');
            // The first newline must be the last character, so one inside a value may not appear
            // raw.
            FUZZ_CHECK(std::memchr(ample.line.get(), '\n', ample.line_len) ==
                       ample.line.get() + ample.line_len - 1);
            // INT, BOOLEAN and VARCHAR print two fields and so need one separator. The test for 0
            // keeps the unsigned subtraction from wrapping when every field is BOOLEAN.
            FUZZ_CHECK(unload_separators(ample.line.get(), ample.line_len) ==
                       (printed > 0 ? printed - 1 : 0));
            FUZZ_CHECK(ample.lob_off - tight.lob_off == int64_t{ample.lob_len});
        } else {
            FUZZ_CHECK(ample.line_len == 0 && ample.line[0] == '\0' && ample.lob_len == 0);
        }
        const uint32_t line_before = tight.line_len;
        const uint32_t lob_before = tight.lob_len;
        const int64_t off_before = tight.lob_off;
        const int32_t rc = tight.run(t, &d);
        // The line bound is strict because the terminator needs a byte: with 10 of 20 bytes used,
        // 9 more characters fit and 10 do not. LOB bytes have no terminator, so they may fill
        // their buffer to the end.
        const bool fits = ample_rc == 0 && line_before + ample.line_len < tight.line_cap &&
                          lob_before + ample.lob_len <= tight.lob_cap;
        // Checked both ways: a row that fits may not be refused, and one that does not fit may not
        // be accepted.
        FUZZ_CHECK((rc == 0) == fits);
        if (rc != 0) {
            FUZZ_CHECK(rc == -1);
            FUZZ_CHECK(tight.line_len == line_before && tight.lob_len == lob_before);
            FUZZ_CHECK(tight.lob_off == off_before);
            // False only for a capacity of 0, as an accepted row always ends below the capacity.
            if (line_before < tight.line_cap)
                FUZZ_CHECK(tight.line[line_before] == '\0');
            continue;
        }
        FUZZ_CHECK(tight.line_len - line_before == ample.line_len);
        FUZZ_CHECK(tight.lob_len - lob_before == ample.lob_len);
        // The extra byte compares the terminator as well.
        FUZZ_CHECK(std::memcmp(tight.line.get() + line_before, ample.line.get(),
                               ample.line_len + 1) == 0);
        FUZZ_CHECK(std::memcmp(tight.lob.get() + lob_before, ample.lob.get(), ample.lob_len) == 0);
    }
    rt_memobj_destroy(nullptr, mo);
    std::memcpy(global_dta_hook, saved, sizeof saved);
    return 0;
}
