/* Tuple dumps and the unloader line: the line of each type (exact
   decimals and floating-point values, escaped texts, hex binaries, whole
   BIGINTs), in-record LOBs through the host's LOB hooks into the data
   buffer, both capacities with nothing appended when a row does not fit,
   the console forms, and the dump file (appended, 0600, no link
   followed). */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/console.h"
#include "fake_dta_records.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_hooks.h"
#include "rows/nrec_read.h"
#include "rows/tuple4_nrec.h"
#include "rows/hash_lob.h"
#include "rows/tuple4_clear.h"
#include "rows/tuple4_print.h"
#include "scalar/interval.h"
#include "scalar/xdec_conv.h"
#include "tuple4_test_util.h"
#include "types/dta_hook.h"

namespace {

using namespace ziz_test;



// ASSERT_EQ leaves only the function it stands in, hence the void return: after a parse error the
// calling test carries on with a node already flagged as a value.
void tp_dec(dop_data* n, const char* text)
{
    auto* d = reinterpret_cast<dop_dec*>(n);
    d->flag = DOP_FLAG_VALUE;
    ASSERT_EQ(xdec_from_char(&d->val, text, uint32_t(std::strlen(text))), 0) << text;
}

// The length is passed apart from the bytes, so zero bytes inside the string count as data. The
// node must have a string form, since t4_str reads it as one.
void tp_bytes(CountingObj& mem, dop_data* n, const std::string& bytes)
{
    ASSERT_EQ(binary_assign_const_ex(nullptr, mem.get(), t4_str(n), uint32_t(bytes.size()),
                                     reinterpret_cast<const uint8_t*>(bytes.data())),
              0);
}

/* A LOB payload: kind, id, 32-bit length; kind 1 then its data after the
   47-byte header, kinds 2 and 4 the first page's group, file and page. */
std::string tp_lob_payload(uint8_t kind, const std::string& data, uint32_t len32 = 0)
{
    // The header starts out all zero, so a field not set below reads as 0, such as the 64-bit
    // length of a kind 4 LOB at byte 39.
    std::string p(NBLOB_HDR_LEN, '\0');
    p[0] = char(kind);
    // The id lies between the kind byte and the length at byte 9. Only its first byte is set here.
    p[1] = 9;
    // For kind 1 the stored length is taken from the data and len32 is ignored. For the other
    // kinds data is ignored and len32 may be any number, as no bytes follow the header.
    const uint32_t len = kind == 1 ? uint32_t(data.size()) : len32;
    // Lowest byte first: 70000 is 0x00011170, so bytes 9 to 12 become 70 11 01 00 in hex.
    for (int i = 0; i < 4; ++i)
        p[9 + i] = char(len >> (8 * i));
    // Each number starts at its low byte and the high bytes stay 0 unless set. Page 0x0110 fills
    // two bytes so that a reader taking just one would be caught; the dump tests expect it as 272.
    if (kind != 1) {
        p[13] = 3;   /* group 3 */
        p[15] = 5;   /* file 5 */
        p[17] = 0x10; /* page 0x0110 */
        p[18] = 0x01;
    }
    return p + (kind == 1 ? data : std::string());
}

/* The host's LOB store as the unloader tests see it: open records the
   cipher it was given, read copies the node's in-record data. */
struct TpLobHost {
    // The hook table holds bare function pointers with no object behind them, so the settings and
    // records have to be static. TpHooks sets them back to zero for each test that uses them.
    static inline int32_t open_code = 0;
    static inline int32_t read_code = 0;
    static inline uint32_t extra = 0; /* bytes claimed beyond the request */
    static inline int opens = 0;
    static inline void* last_cipher = nullptr;

    // The handle returned is non-null even when open_code is negative, so a caller learns of a
    // failure from *result alone.
    static void* open(void*, rt_memobj*, const uint8_t*, void* cipher, int32_t* result)
    {
        ++opens;
        last_cipher = cipher;
        *result = open_code;
        // The counter's address serves as a handle that read can recognise; it is not meant to be
        // used as a counter there.
        return &opens;
    }
    // The two unnamed numbers are ignored, so each call copies from the start of the data. A
    // failing call returns before *got is written.
    static int32_t read(void*, dop_data* node, uint8_t* buf, uint32_t n, uint32_t, uint32_t,
                        uint32_t* got, void* context)
    {
        // Shows that the handle from open reaches read unchanged.
        EXPECT_EQ(context, &opens);
        if (read_code < 0)
            return read_code;
        const auto* s = t4_str(node);
        // The subtraction is unsigned, so the node must hold at least a full header. For "abc" it
        // gives 50 - 47 = 3.
        const uint32_t have = std::min(n, s->len - uint32_t(NBLOB_HDR_LEN));
        // No more than the request is copied even when extra is set: only the count reported
        // afterwards is too large, so the caller's buffer is not overrun by the lie itself.
        std::memcpy(buf, s->data + NBLOB_HDR_LEN, have);
        *got = have + extra;
        return 0;
    }
};

// Puts the fake LOB store into the process-wide hook table for as long as the object lives.
// Declare it before the first unloader call that needs LOB data, and let it outlive the last.
class TpHooks {
public:
    TpHooks()
    {
        // The whole table is saved, not just the two slots set below, and this has to come before
        // they are overwritten.
        std::copy(std::begin(global_dta_hook), std::end(global_dta_hook), saved_);
        global_dta_hook[DTA_HOOK_LOB_OPEN] = reinterpret_cast<void*>(&TpLobHost::open);
        global_dta_hook[DTA_HOOK_BLOB_READ] = reinterpret_cast<void*>(&TpLobHost::read);
        TpLobHost::open_code = TpLobHost::read_code = 0;
        TpLobHost::extra = 0;
        TpLobHost::opens = 0;
        TpLobHost::last_cipher = nullptr;
    }
    // Restoring the full table also undoes changes a test made itself, such as clearing the BLOB
    // read slot.
    ~TpHooks() { std::copy(std::begin(saved_), std::end(saved_), global_dta_hook); }
    // A copy's destructor would restore the table while the first object is still in use.
    TpHooks(const TpHooks&) = delete;
    TpHooks& operator=(const TpHooks&) = delete;

private:
    void* saved_[DTA_HOOK_SLOT_COUNT];
};

/* One unloader call over caller buffers of the given capacities. */
struct TpUnload {
    // The size of each vector is the capacity given to the call, so a test picks an exact limit
    // through the constructor.
    std::vector<char> line;
    std::vector<uint8_t> lob;
    // The lengths and the offset are both input and output. They stay in the object between calls,
    // which is how a second row() appends to the first.
    uint32_t line_len = 0;
    uint32_t lob_len = 0;
    int64_t lob_off = 0;

    // The fill bytes are not zero, so a terminator found by a test must have been written by the
    // call.
    TpUnload(uint32_t line_cap = 4096, uint32_t lob_cap = 4096)
        : line(line_cap, '\x7f'), lob(lob_cap, 0xEE)
    {
    }
    // Returns the unloader's own code, 0 for success. The tuple and the descriptor stay the
    // caller's and have to match each other.
    int32_t row(tuple4* t, nrec_desc* d, const char* name = "f")
    {
        return tuple4_print_zqdul_file(nullptr, nullptr, t, d, line.data(),
                                       uint32_t(line.size()), &line_len, name, lob.data(),
                                       uint32_t(lob.size()), &lob_len, &lob_off);
    }
    // Built from the length, not from the terminator, so a stray zero byte within the line would
    // show up in a comparison.
    std::string text() const { return std::string(line.data(), line_len); }
    std::string lob_text() const { return std::string(lob.begin(), lob.begin() + lob_len); }
};

TEST(Tuple4Unload, NullTextAndIntegerRow)
{
    CountingObj mem;
    T4Desc d({t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_CHAR, 2), t4_type(NTYPE_INT)});
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d.get());
    ASSERT_NE(t, nullptr);
    // The flag alone makes the node NULL; no text is assigned.
    t->flds[0]->flag = DOP_FLAG_NULL;
    t4_text(mem, t->flds[1], "ab");
    ziz_types::put_int(t->flds[2], 7);
    TpUnload u;
    ASSERT_EQ(u.row(t, d.get()), 0);
    EXPECT_EQ(u.text(), "null|ab|7\n");
    // line_len leaves the terminator out: the row has 10 bytes and the zero is at index 10. The
    // next row starts there and overwrites it.
    EXPECT_EQ(u.line[u.line_len], '\0');
    // A second row goes after the first.
    ziz_types::put_int(t->flds[2], -8);
    ASSERT_EQ(u.row(t, d.get()), 0);
    EXPECT_EQ(u.text(), "null|ab|7\nnull|ab|-8\n");
    EXPECT_EQ(u.lob_len, 0u);
    // The free needs the same descriptor the tuple was made with, and must come before the live
    // count is checked.
    tuple4_free(nullptr, mem.get(), t, d.get());
    EXPECT_EQ(mem.live(), 0u);
}

/* Each value's text: what a loader needs to get the same value back. */
TEST(Tuple4Unload, ValueTextsReadBackTheSame)
{
    CountingObj mem;
    T4Desc d({t4_type(NTYPE_BIGINT), t4_type(NTYPE_BIGINT), t4_type(NTYPE_DEC),
              t4_type(NTYPE_DEC_INT64), t4_type(NTYPE_DOUBLE), t4_type(NTYPE_DOUBLE),
              t4_type(NTYPE_REAL), t4_type(NTYPE_VARCHAR, 40), t4_type(NTYPE_VARCHAR, 10),
              t4_type(NTYPE_VARBINARY, 10), t4_type(NTYPE_BINARY, 3), t4_type(NTYPE_SMALLINT),
              t4_type(NTYPE_VARCHAR, 10)});
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d.get());
    ASSERT_NE(t, nullptr);
    ziz_types::put_bigint(t->flds[0], 9007199254740993LL); /* 2^53 + 1: no double holds it */
    // The lowest value has no positive counterpart in 64 bits, so a printer that negates first
    // would get it wrong.
    ziz_types::put_bigint(t->flds[1], INT64_MIN);
    // With 29 significant digits this is beyond what a double can carry, so a detour through
    // floating point would lose digits.
    tp_dec(t->flds[2], "12345678901234567890.123456789");
    tp_dec(t->flds[3], "-0.05");
    auto* dbl = reinterpret_cast<dop_double*>(t->flds[4]);
    dbl->flag = DOP_FLAG_VALUE;
    // Six fixed decimals would turn this into 0.000000.
    dbl->val = 1e-10;
    dbl = reinterpret_cast<dop_double*>(t->flds[5]);
    dbl->flag = DOP_FLAG_VALUE;
    dbl->val = 0.1;
    auto* real = reinterpret_cast<dop_real*>(t->flds[6]);
    real->flag = DOP_FLAG_VALUE;
    // The float nearest to 0.1 becomes about 0.10000000149 when widened to double. Expecting "0.1"
    // below means the text must be chosen at float precision.
    real->val = 0.1f;
    // The explicit length 10 keeps the zero byte and the e after it; a plain C string would end at
    // the d.
    t4_text(mem, t->flds[7], std::string("a|b\\c\r\nd\0e", 10));
    t4_text(mem, t->flds[8], "ab  ");
    // The last byte, 0x7C, is the separator's own code. In hex it is the two characters 7C, so it
    // needs no escape.
    tp_bytes(mem, t->flds[9], std::string("\x00\xAB\x7C", 3));
    tp_bytes(mem, t->flds[10], std::string("\x01\x02\x00", 3));
    ziz_types::put_int(t->flds[11], -32768);
    t4_text(mem, t->flds[12], "");
    TpUnload u;
    ASSERT_EQ(u.row(t, d.get()), 0);
    std::vector<std::string> got;
    std::string cell;
    const std::string text = u.text();
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    // Split on unescaped separators.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        // The backslash and the character after it are kept together and stepped over, so an
        // escaped separator does not split the cell. The cells stay in escaped form for the checks
        // below.
        if (text[i] == '\\') {
            cell += text.substr(i, 2);
            ++i;
        } else if (text[i] == '|') {
            got.push_back(cell);
            cell.clear();
        } else {
            cell += text[i];
        }
    }
    // No separator follows the last cell, so it is added by hand. Here it is the empty VARCHAR,
    // which would otherwise be missing from the 13.
    got.push_back(cell);
    ASSERT_EQ(got.size(), 13u) << text;
    EXPECT_EQ(got[0], "9007199254740993");
    EXPECT_EQ(got[1], "-9223372036854775808");
    xdec back{};
    ASSERT_EQ(xdec_from_char(&back, got[2].data(), uint32_t(got[2].size())), 0) << got[2];
    // Compares the stored bytes, not just the numeric value: the text has to parse into the very
    // same representation.
    EXPECT_EQ(0, std::memcmp(&back, &reinterpret_cast<dop_dec*>(t->flds[2])->val, sizeof back))
        << got[2];
    ASSERT_EQ(xdec_from_char(&back, got[3].data(), uint32_t(got[3].size())), 0) << got[3];
    EXPECT_EQ(0, std::memcmp(&back, &reinterpret_cast<dop_dec*>(t->flds[3])->val, sizeof back))
        << got[3];
    // Compared as a number because the spelling of the exponent is left open; stod must give back
    // the identical double.
    EXPECT_EQ(std::stod(got[4]), 1e-10) << got[4];
    EXPECT_EQ(got[5], "0.1");
    EXPECT_EQ(got[6], "0.1");
    EXPECT_EQ(got[7], "a\\|b\\\\c\\r\\nd\\0e");
    EXPECT_EQ(got[8], "ab  ");
    EXPECT_EQ(got[9], "00AB7C");
    EXPECT_EQ(got[10], "010200");
    EXPECT_EQ(got[11], "-32768");
    // An empty text is an empty cell, which keeps it apart from the word null used for NULL.
    EXPECT_EQ(got[12], "");
}

// The booleans stand first and last, so a skipped column that still left its separator would show
// at either end of the line.
TEST(Tuple4Unload, TimesIntervalsRowidAndSkippedBooleans)
{
    CountingObj mem;
    ntype ts = t4_type(NTYPE_DATETIME);
    // A scale of 3 is what asks for the ".000" after the seconds, though the value has no
    // fraction.
    ts.scale = 3;
    T4Desc d({t4_type(NTYPE_BOOLEAN), t4_type(NTYPE_DATE), ts, t4_type(NTYPE_INTERVAL_YM),
              t4_type(NTYPE_INTERVAL_DT), t4_type(NTYPE_ROWID), t4_type(NTYPE_BOOLEAN)});
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d.get());
    ASSERT_NE(t, nullptr);
    ziz_types::put_int(t->flds[0], 1);
    auto* date = reinterpret_cast<dop_time*>(t->flds[1]);
    date->flag = DOP_FLAG_VALUE;
    date->val = zqtime{};
    date->val.year = 2024;
    date->val.month = 2;
    date->val.day = 29;
    auto* stamp = reinterpret_cast<dop_time*>(t->flds[2]);
    stamp->flag = DOP_FLAG_VALUE;
    stamp->val = date->val;
    stamp->val.hour = 13;
    stamp->val.minute = 5;
    stamp->val.second = 9;
    auto* ym = reinterpret_cast<dop_ivym*>(t->flds[3]);
    ym->flag = DOP_FLAG_VALUE;
    // The 2 in the qualifier is the leading precision and comes out as YEAR(2).
    ym->val = interval_ym{1, 3, iv_qua_make(IV_YEAR_TO_MONTH, 2, 0)};
    auto* dt = reinterpret_cast<dop_ivdt*>(t->flds[4]);
    dt->flag = DOP_FLAG_VALUE;
    // The parts print without zero padding, '2 3:4:5'. The qualifier's 2 and 0 become DAY(2) and
    // SECOND(0).
    dt->val = interval_dt{2, 3, 4, 5, 0, iv_qua_make(IV_DAY_TO_SECOND, 2, 0)};
    auto* rid = reinterpret_cast<dop_rowid*>(t->flds[5]);
    rid->flag = DOP_FLAG_VALUE;
    rid->val = zqrd{1, 2, 3};
    ziz_types::put_int(t->flds[6], 0);
    TpUnload u;
    ASSERT_EQ(u.row(t, d.get()), 0);
    char rowid[32] = {};  /* the encoder writes no terminator */
    ASSERT_EQ(zqrd_base64_from_zqrd(&rid->val, rowid, sizeof rowid), 18);
    EXPECT_EQ(u.text(), std::string("2024-02-29|2024-02-29 13:05:09.000|") +
                            "INTERVAL '1-3' YEAR(2) TO MONTH|" +
                            "INTERVAL '2 3:4:5' DAY(2) TO SECOND(0)|" + rowid + "\n");

    // A day-to-second value carrying a year-month qualifier cannot be
    // printed: the call fails and the line stays as it was.
    const std::string before = u.text();
    // Four printable columns come before this one, so the failure falls in the middle of the row
    // and the test can tell that none of them stays in the line.
    dt->val.interval_qua = iv_qua_make(IV_MONTH, 2, 0);
    EXPECT_EQ(u.row(t, d.get()), -1);
    EXPECT_EQ(u.text(), before);
    EXPECT_EQ(u.line[u.line_len], '\0');
}

TEST(Tuple4Unload, InRecordLobsGoToTheDataBuffer)
{
    CountingObj mem;
    TpHooks hooks;
    int cipher = 0;
    T4Desc d({t4_type(NTYPE_BLOB), t4_type(NTYPE_CLOB), t4_type(NTYPE_BLOB),
              t4_type(NTYPE_CLOB), t4_type(NTYPE_BLOB)});
    // One LOB column alone gets a cipher, the last one that is opened, so last_cipher shows that
    // the column's own pointer was handed on.
    d.fld[1].cipher = &cipher;
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d.get());
    ASSERT_NE(t, nullptr);
    tp_bytes(mem, t->flds[0], tp_lob_payload(1, "abc"));
    tp_bytes(mem, t->flds[1], tp_lob_payload(1, "d|\ng"));
    tp_bytes(mem, t->flds[2], tp_lob_payload(2, "", 70000));
    tp_bytes(mem, t->flds[3], tp_lob_payload(1, ""));
    t->flds[4]->flag = DOP_FLAG_NULL;
    TpUnload u;
    ASSERT_EQ(u.row(t, d.get()), 0);
    // A cell reads name:offset:length. "abc" takes offsets 0 to 2, so the second LOB starts at 3
    // with length 4. An empty in-record LOB comes out as null, like a real NULL.
    EXPECT_EQ(u.text(), "f:0:3|f:3:4|OUT_BLOB|null|null\n");
    // LOB data goes over raw: the separator and the newline inside it are not escaped, since the
    // length in the cell marks where it ends.
    EXPECT_EQ(u.lob_text(), "abcd|\ng");
    EXPECT_EQ(u.lob_len, 7u);
    EXPECT_EQ(u.lob_off, 7);
    // The out-of-record, the empty and the NULL LOB do not reach the host, which leaves two opens
    // out of five columns.
    EXPECT_EQ(TpLobHost::opens, 2);
    EXPECT_EQ(TpLobHost::last_cipher, &cipher);
    // The offset runs on across rows; a file name is escaped like a text.
    ASSERT_EQ(u.row(t, d.get(), "a|b"), 0);
    EXPECT_EQ(u.text(), "f:0:3|f:3:4|OUT_BLOB|null|null\n"
                        "a\\|b:7:3|a\\|b:10:4|OUT_BLOB|null|null\n");
    EXPECT_EQ(u.lob_text(), "abcd|\ngabcd|\ng");
    EXPECT_EQ(u.lob_off, 14);
}

TEST(Tuple4Unload, HostFailuresAppendNothing)
{
    CountingObj mem;
    TpHooks hooks;
    T4Desc d({t4_type(NTYPE_INT), t4_type(NTYPE_BLOB)});
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d.get());
    ASSERT_NE(t, nullptr);
    ziz_types::put_int(t->flds[0], 1);
    tp_bytes(mem, t->flds[1], tp_lob_payload(1, "xyz"));
    // A negative code from either hook is passed through unchanged. In the third case the host
    // claims one byte more than it copied, and the unloader answers with its own -543.
    struct Case {
        int32_t open_code, read_code;
        uint32_t extra;
        int32_t want;
    } cases[] = {{-7001, 0, 0, -7001}, {0, -7002, 0, -7002}, {0, 0, 1, -543}};
    for (const Case& c : cases) {
        TpLobHost::open_code = c.open_code;
        TpLobHost::read_code = c.read_code;
        TpLobHost::extra = c.extra;
        TpUnload u;
        EXPECT_EQ(u.row(t, d.get()), c.want);
        EXPECT_EQ(u.line_len, 0u);
        // The buffer was filled with 0x7f, so even a failing call has ended the line at its old
        // length.
        EXPECT_EQ(u.line[0], '\0');
        EXPECT_EQ(u.lob_len, 0u);
        EXPECT_EQ(u.lob_off, 0);
    }
    // Without the host's LOB hooks the call is refused, not skipped.
    global_dta_hook[DTA_HOOK_BLOB_READ] = nullptr;
    // The fake's failures are switched off, so the missing hook is the one reason left for -543.
    TpLobHost::open_code = TpLobHost::read_code = 0;
    TpLobHost::extra = 0;
    TpUnload u;
    EXPECT_EQ(u.row(t, d.get()), -543);
    EXPECT_EQ(u.line_len, 0u);
}

/* Capacities: a row fits exactly or leaves both buffers as they were. */
TEST(Tuple4Unload, BothCapacitiesAreHonoured)
{
    CountingObj mem;
    TpHooks hooks;
    T4Desc d({t4_type(NTYPE_VARCHAR, 20), t4_type(NTYPE_BLOB)});
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d.get());
    ASSERT_NE(t, nullptr);
    t4_text(mem, t->flds[0], "a|b");
    tp_bytes(mem, t->flds[1], tp_lob_payload(1, "wxyz"));
    const std::string row = "a\\|b|f:0:4\n"; /* 11 bytes and the terminator */
    struct Case {
        uint32_t line_cap, lob_cap;
        // The row needs 12 line bytes with its terminator and 4 LOB bytes. Each failing case is
        // short in one of the two while the other would do.
        int32_t want;
    } cases[] = {{12, 4, 0}, {11, 4, -1}, {12, 3, -1}, {0, 4, -1}, {12, 0, -1}, {1, 4, -1}};
    for (const Case& c : cases) {
        TpUnload u(c.line_cap, c.lob_cap);
        EXPECT_EQ(u.row(t, d.get()), c.want) << c.line_cap << " " << c.lob_cap;
        if (c.want == 0) {
            EXPECT_EQ(u.text(), row);
            EXPECT_EQ(u.line[11], '\0');
            EXPECT_EQ(u.lob_text(), "wxyz");
            continue;
        }
        EXPECT_EQ(u.line_len, 0u);
        EXPECT_EQ(u.lob_len, 0u);
        EXPECT_EQ(u.lob_off, 0);
        // With capacity 0 there is no byte for a terminator, and reading line[0] would be out of
        // bounds.
        if (c.line_cap > 0) {
            EXPECT_EQ(u.line[0], '\0');
        }
        // Nothing is written past either capacity: the vectors' sizes are
        // the capacities, and ASan watches them.
    }
    // A second row that does not fit leaves the first one whole.
    TpUnload u(20, 8);
    ASSERT_EQ(u.row(t, d.get()), 0);
    EXPECT_EQ(u.row(t, d.get()), -1);
    EXPECT_EQ(u.text(), row);
    EXPECT_EQ(u.line[u.line_len], '\0');
    EXPECT_EQ(u.lob_len, 4u);
    EXPECT_EQ(u.lob_off, 4);
}

TEST(Tuple4Unload, EmptyDescriptorsAndBooleanOnlyRows)
{
    CountingObj mem;
    // Without any column no line is written at all, not even the newline.
    T4Desc none({});
    tuple4* t = tuple4_space_create(nullptr, mem.get(), none.get());
    ASSERT_NE(t, nullptr);
    TpUnload u;
    EXPECT_EQ(u.row(t, none.get()), 0);
    EXPECT_EQ(u.line_len, 0u);
    // A row of booleans alone still ends its line, so rows stay one a line.
    T4Desc flags({t4_type(NTYPE_BOOLEAN)});
    tuple4* b = tuple4_space_create(nullptr, mem.get(), flags.get());
    ASSERT_NE(b, nullptr);
    ziz_types::put_int(b->flds[0], 1);
    EXPECT_EQ(u.row(b, flags.get()), 0);
    // The buffer is still empty after the first call, so the newline comes from the boolean row
    // alone.
    EXPECT_EQ(u.text(), "\n");
}

using TpBytes = std::vector<uint8_t>;

// Turns a tuple into record bytes for the read tests. ASSERT macros cannot be used in a function
// that returns a value, so failure is an empty vector, which callers must check.
TpBytes tp_write(CountingObj& mem, const tuple4* t, const nrec_desc* d)
{
    TpBytes rec(NREC_MAX_LEN + 1, 0xAA);
    int32_t rc = 99;
    if (tuple4_convert_to_nrec(nullptr, mem.get(), t, d, rec.data(), &rc) == nullptr) {
        ADD_FAILURE() << "writer refused the tuple: " << rc;
        return {};
    }
    // The record states its own length in its header; cutting the buffer to that makes rec.size()
    // the true record length.
    rec.resize(nrec_get_len(rec.data()));
    return rec;
}

/* A stored record through the unloader's read and line, over the fake
   host's record layer. */
TEST(Tuple4UnloadRead, RecordToLine)
{
    FakeRecordHost host;
    CountingObj mem;
    T4Desc d({t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_CHAR, 2), t4_type(NTYPE_INT),
              t4_type(NTYPE_VARCHAR, 300), t4_type(NTYPE_VARCHAR, 10)});
    tuple4* src = tuple4_space_create(nullptr, mem.get(), d.get());
    ASSERT_NE(src, nullptr);
    src->flds[0]->flag = DOP_FLAG_NULL;
    t4_text(mem, src->flds[1], "ab");
    ziz_types::put_int(src->flds[2], 7);
    t4_text(mem, src->flds[3], std::string(200, 'q'));
    t4_text(mem, src->flds[4], "");
    const TpBytes rec = tp_write(mem, src, d.get());
    ASSERT_FALSE(rec.empty());
    // A start other than 0 shows that the read adds to the count: 100 + 209 gives 309.
    uint16_t count = 100;
    // Starts at 1 so that the 0 checked below has to be written by the read.
    int32_t code = 1;
    tuple4* t = tuple4_from_nrec_for_zqdul(nullptr, mem.get(), rec.data(), d.get(), &count, &code);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(code, 0);
    // NULL VARCHAR 0, CHAR(2) 2, INTEGER 4, 200 bytes behind a 2-byte
    // prefix, and the empty VARCHAR's prefix byte.
    EXPECT_EQ(count, 100 + 0 + 2 + 4 + 202 + 1);
    TpUnload u;
    ASSERT_EQ(u.row(t, d.get()), 0);
    // The empty text is left NULL by the unloader's read.
    EXPECT_EQ(u.text(), "null|ab|7|" + std::string(200, 'q') + "|null\n");
    tuple4_free(nullptr, mem.get(), t, d.get());
    tuple4_free(nullptr, mem.get(), src, d.get());
    EXPECT_EQ(mem.live(), 0u);
}

TEST(Tuple4UnloadRead, LobKindsAndCounts)
{
    FakeRecordHost host;
    CountingObj mem;
    T4Desc d({t4_type(NTYPE_BLOB), t4_type(NTYPE_CLOB), t4_type(NTYPE_BLOB)});
    tuple4* src = tuple4_space_create(nullptr, mem.get(), d.get());
    ASSERT_NE(src, nullptr);
    tp_bytes(mem, src->flds[0], tp_lob_payload(1, "xyz"));
    tp_bytes(mem, src->flds[1], tp_lob_payload(2, "", 5000));
    std::string long_lob = tp_lob_payload(4, "", 0);
    // Byte 39 is where a kind 4 header keeps its 64-bit length, low byte first, so this LOB claims
    // 9 bytes.
    long_lob[39] = 9;
    tp_bytes(mem, src->flds[2], long_lob);
    const TpBytes rec = tp_write(mem, src, d.get());
    ASSERT_FALSE(rec.empty());
    uint16_t count = 0;
    int32_t code = 1;
    tuple4* t = tuple4_from_nrec_for_zqdul(nullptr, mem.get(), rec.data(), d.get(), &count, &code);
    ASSERT_NE(t, nullptr);
    // In-record data (13 + 3), a locator (21) and a long locator (29),
    // each behind a one-byte prefix.
    EXPECT_EQ(count, 17 + 22 + 30);
    EXPECT_FALSE(DOP_FLAG_IS_NULL(t->flds[0]->flag));
    EXPECT_TRUE(DOP_FLAG_IS_NULL(t->flds[1]->flag)); /* kind 2 is left NULL */
    ASSERT_FALSE(DOP_FLAG_IS_NULL(t->flds[2]->flag));
    EXPECT_EQ(t4_str(t->flds[2])->data[0], 4);
    // Declared after the record host, so it is destroyed first and puts the table back as it stood
    // at this point.
    TpHooks hooks;
    TpUnload u;
    ASSERT_EQ(u.row(t, d.get()), 0);
    // The kind 2 LOB prints null here because the read left its node NULL; a kind 2 payload set
    // straight into a tuple prints OUT_BLOB.
    EXPECT_EQ(u.text(), "f:0:3|null|OUT_BLOB\n");
    EXPECT_EQ(u.lob_text(), "xyz");
}

TEST(Tuple4UnloadRead, RefusedRecordsKeepNothing)
{
    FakeRecordHost host;
    CountingObj mem;
    T4Desc d({t4_type(NTYPE_VARCHAR, 300), t4_type(NTYPE_VARCHAR, 300), t4_type(NTYPE_INT)});
    tuple4* src = tuple4_space_create(nullptr, mem.get(), d.get());
    ASSERT_NE(src, nullptr);
    t4_text(mem, src->flds[0], std::string(100, 'a'));
    t4_text(mem, src->flds[1], std::string(100, 'b'));
    ziz_types::put_int(src->flds[2], 1);
    TpBytes rec = tp_write(mem, src, d.get());
    ASSERT_FALSE(rec.empty());
    const uint32_t len = uint32_t(rec.size());
    // The source tuple stays alive during the reads, so the baseline is this count and not zero.
    const size_t live = mem.live();
    // The byte count is dropped here, as these cases look just at the returned tuple and the code.
    auto read = [&](const TpBytes& r, int32_t* code) {
        uint16_t count = 0;
        return tuple4_from_nrec_for_zqdul(nullptr, mem.get(), r.data(), d.get(), &count, code);
    };
    int32_t code = 0;
    // Longer than the descriptor allows: a damaged page, not a row.
    d.d.max_rec_len = uint16_t(len - 1);
    EXPECT_EQ(read(rec, &code), nullptr);
    EXPECT_EQ(code, -6105);
    d.d.max_rec_len = uint16_t(len);
    tuple4* ok = read(rec, &code);
    ASSERT_NE(ok, nullptr);
    tuple4_free(nullptr, mem.get(), ok, d.get());
    d.d.max_rec_len = 0;
    // A length word too short for the header and trailer.
    TpBytes shorty = rec;
    // Only the length word changes; the buffer keeps its full size.
    nrec_put_len(shorty.data(), 5);
    EXPECT_EQ(read(shorty, &code), nullptr);
    EXPECT_EQ(code, NREC_ERR_BAD_REC);
    // A host that cannot give a field after long values were read: the
    // new tuple and its value memory go.
    for (auto lie : {FakeRecordHost::Lie::failing, FakeRecordHost::Lie::outside}) {
        host.lie = lie;
        // Field 2 is the integer after the two 100-byte texts, so the failure comes once both have
        // been read.
        host.lie_fld = 2;
        code = 0;
        EXPECT_EQ(read(rec, &code), nullptr);
        EXPECT_LT(code, 0);
        EXPECT_EQ(mem.live(), live);
    }
    tuple4_free(nullptr, mem.get(), src, d.get());
    EXPECT_EQ(mem.live(), 0u);
}

/* Console output is read back from standard output with printing on. */
class TpConsole {
public:
    // The flush before the capture keeps text already buffered by earlier code out of the captured
    // output.
    TpConsole() : saved_(enable_aq_print)
    {
        enable_aq_print = 1;
        std::fflush(stdout);
        ::testing::internal::CaptureStdout();
    }
    // Call it once at most: it ends the capture, and taken_ tells the destructor not to end it
    // again.
    std::string take()
    {
        std::fflush(stdout);
        taken_ = true;
        return ::testing::internal::GetCapturedStdout();
    }
    // When an ASSERT leaves the test early, the capture is still ended and the print switch
    // restored, so later tests can capture again.
    ~TpConsole()
    {
        if (!taken_)
            take();
        enable_aq_print = saved_;
    }
    TpConsole(const TpConsole&) = delete;
    TpConsole& operator=(const TpConsole&) = delete;

private:
    int32_t saved_;
    bool taken_ = false;
};

TEST(Tuple4Dump, ValueNodesOnTheConsole)
{
    CountingObj mem;
    T4Desc d({t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_INT),
              t4_type(NTYPE_BIGINT), t4_type(NTYPE_DEC), t4_type(NTYPE_DOUBLE),
              t4_type(NTYPE_ROWID), t4_type(NTYPE_INTERVAL_YM), t4_type(NTYPE_VARCHAR, 10)});
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d.get());
    ASSERT_NE(t, nullptr);
    t4_text(mem, t->flds[0], "");
    t4_text(mem, t->flds[1], std::string("a\0b", 3));
    ziz_types::put_int(t->flds[2], 7);
    // The low 32 bits of this value are zero, so a print cut to 32 bits would show 0.
    ziz_types::put_bigint(t->flds[3], 1099511627776LL); /* 2^40 */
    tp_dec(t->flds[4], "-2.5");
    auto* dbl = reinterpret_cast<dop_double*>(t->flds[5]);
    dbl->flag = DOP_FLAG_VALUE;
    dbl->val = 1.5;
    auto* rid = reinterpret_cast<dop_rowid*>(t->flds[6]);
    rid->flag = DOP_FLAG_VALUE;
    rid->val = zqrd{0, 0, 5};
    // Setting the flag is enough, as the interval has no console form and comes out as "--"
    // whatever its value.
    reinterpret_cast<dop_ivym*>(t->flds[7])->flag = DOP_FLAG_VALUE;
    char rowid[32] = {};  /* the encoder writes no terminator */
    ASSERT_EQ(zqrd_base64_from_zqrd(&rid->val, rowid, sizeof rowid), 18);
    // The expected text is taken from the converter itself, so the test fixes which form the dump
    // uses and not how a decimal is spelled.
    char dec[XDEC_TO_CHAR_SIZE];
    uint32_t dec_len = 0;
    ASSERT_EQ(xdec_to_char(&reinterpret_cast<dop_dec*>(t->flds[4])->val, dec, sizeof dec,
                           &dec_len),
              0);
    {
        TpConsole con;
        // The ninth node was never assigned and prints as NULL, which is the state a new tuple's
        // nodes start in.
        for (uint16_t i = 0; i < 9; ++i)
            tuple4_dop_data_print(t->flds[i], d.fld[i].type.code);
        // A zero byte ends a text early; nothing past its length is read.
        EXPECT_EQ(con.take(), std::string("- a  7  1099511627776  ") + dec +
                                  "  1.500000  " + rowid + "  --  NULL ");
    }
    // The order matches the four words expected below. Only the flag changes, so the 7 still
    // stored in the node must not be printed.
    const uint32_t flags[] = {DOP_FLAG_NULL_EX, DOP_FLAG_SPECIAL_NULL, DOP_FLAG_MIN,
                              DOP_FLAG_MAX};
    TpConsole con;
    for (uint32_t f : flags) {
        t->flds[2]->flag = f;
        tuple4_dop_data_print(t->flds[2], NTYPE_INT);
    }
    EXPECT_EQ(con.take(), "NULL NULL2 SQL_MIN SQL_MAX ");
    // Printing off: nothing reaches the console.
    enable_aq_print = 0;
    ::testing::internal::CaptureStdout();
    // Field 3 still holds a real value, so the silence is due to the switch.
    tuple4_dop_data_print(t->flds[3], NTYPE_BIGINT);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(Tuple4Dump, SimpleLineSkipsTheTrailerSlots)
{
    CountingObj mem;
    T4Desc d({t4_type(NTYPE_INT), t4_type(NTYPE_INT)});
    d.d.has_tail_val = 1;
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d.get());
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->n_flds, 5);
    ziz_types::put_int(t->flds[0], 1);
    ziz_types::put_int(t->flds[1], 2);
    // The 99 sits in the first slot after the two columns; it would show in the line if the
    // trailer slots were printed.
    ziz_types::put_bigint(t->flds[2], 99);
    {
        TpConsole con;
        tuple4_print_simple(t, d.get());
        EXPECT_EQ(con.take(), "1  2  \n");
    }
    // Object tables show the OID as a VARBINARY and the row information
    // as a BLOB (which has no console form).
    T4Desc o({t4_type(NTYPE_INT)});
    o.d.ext_rec = 1;
    o.d.is_objtab = 1;
    tuple4* ot = tuple4_space_create(nullptr, mem.get(), o.get());
    ASSERT_NE(ot, nullptr);
    ASSERT_EQ(ot->n_flds, 5);
    ziz_types::put_int(ot->flds[0], 4);
    // The OID bytes appear as plain characters on the console, unlike the hex that the unloader
    // line gives a VARBINARY.
    tp_bytes(mem, ot->flds[1], "OIDBYTES");
    tp_bytes(mem, ot->flds[2], tp_lob_payload(2, "", 1));
    TpConsole con;
    tuple4_print_simple(ot, o.get());
    EXPECT_EQ(con.take(), "4  OIDBYTES  --  \n");
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string tp_read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class Tuple4DumpFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/tuple4_print_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override
    {
        // rmdir removes only an empty directory, so a test that creates a file under another name
        // has to add it here.
        for (const char* n : {"dump", "target", "link"})
            ::unlink((dir + "/" + n).c_str());
        ::rmdir(dir.c_str());
    }
    std::string dir;
};

TEST_F(Tuple4DumpFile, LinesAppendedToA0600File)
{
    CountingObj mem;
    T4Desc d({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_BIGINT),
              t4_type(NTYPE_BLOB), t4_type(NTYPE_CLOB), t4_type(NTYPE_BOOLEAN),
              t4_type(NTYPE_DOUBLE), t4_type(NTYPE_BLOB)});
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d.get());
    ASSERT_NE(t, nullptr);
    t->flds[0]->flag = DOP_FLAG_NULL;
    // A value is printed by its length, not up to a zero byte past it.
    t4_text(mem, t->flds[1], "xyz");
    // The bytes "yz" stay in the buffer behind the shortened length, so the expected x shows that
    // the length is obeyed.
    t4_str(t->flds[1])->len = 1;
    ziz_types::put_bigint(t->flds[2], -1099511627776LL);
    tp_bytes(mem, t->flds[3], tp_lob_payload(1, "hello"));
    // The largest 32-bit length is expected as -1 below: the dump shows the length of a kind 2 LOB
    // as a signed number.
    tp_bytes(mem, t->flds[4], tp_lob_payload(2, "", 0xFFFFFFFFu));
    ziz_types::put_int(t->flds[5], 1);
    auto* dbl = reinterpret_cast<dop_double*>(t->flds[6]);
    dbl->flag = DOP_FLAG_VALUE;
    dbl->val = 2.25;
    std::string long_lob = tp_lob_payload(4, "", 0);
    // These are the last 8 bytes of the 47-byte header. A 1 in the fifth byte stands for 2^32,
    // which a 32-bit reading would show as 0.
    for (int i = 0; i < 8; ++i)
        long_lob[39 + i] = char(i == 4 ? 1 : 0); /* 2^32 */
    tp_bytes(mem, t->flds[7], long_lob);
    const std::string path = dir + "/dump";
    // The 10 counts tuple slots, two more than the 8 columns. The boolean at index 5 is left out
    // but the numbering keeps its place, going from 4 to 6. Type names are padded on the left to 8
    // characters.
    const std::string want =
        "=============================\n"
        "----tuple has 10 fields-----\n"
        "-----tuple 0 field type is  INTEGER, value:  null-------\n"
        "-----tuple 1 field type is  VARCHAR, value:  x-------\n"
        "-----tuple 2 field type is   BIGINT, value:  -1099511627776-------\n"
        "-----tuple 3 field type is     BLOB, row_flag: 1-------\n"
        "-----inrow lob, len: 5-------\n"
        "-----tuple 4 field type is     TEXT, row_flag: 2-------\n"
        "-----outrow lob, len: -1, group_id: 3, file_id: 5, page_no: 272-------\n"
        "-----tuple 6 field type is   DOUBLE, value:  2.250000-------\n"
        "-----tuple 7 field type is     BLOB, row_flag: 4-------\n"
        "-----outrow lob, len: 4294967296, group_id: 3, file_id: 5, page_no: 272-------\n"
        "=============================\n";
    tuple4_print(nullptr, t, d.get(), 1, path.c_str());
    EXPECT_EQ(tp_read_file(path), want);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The same call again must leave the first dump in place and add a second copy after it.
    tuple4_print(nullptr, t, d.get(), 1, path.c_str());
    EXPECT_EQ(tp_read_file(path), want + want);
}

TEST_F(Tuple4DumpFile, LinksAreNotFollowed)
{
    CountingObj mem;
    T4Desc d({t4_type(NTYPE_INT)});
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d.get());
    ASSERT_NE(t, nullptr);
    ziz_types::put_int(t->flds[0], 3);
    const std::string target = dir + "/target";
    const std::string link = dir + "/link";
    { std::ofstream(target) << "kept\n"; }
    // The link points at a file that exists and could be written, so the unchanged content below
    // is due to the link being refused.
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    tuple4_print(nullptr, t, d.get(), 1, link.c_str());
    EXPECT_EQ(tp_read_file(target), "kept\n");
    // A dangling link does not create its target either.
    ::unlink(target.c_str());
    tuple4_print(nullptr, t, d.get(), 1, link.c_str());
    // Opening a dangling link for creation would normally make the file it points to; a nonzero
    // result from access means it is still absent.
    EXPECT_NE(::access(target.c_str(), F_OK), 0);
    // Without the file switch the dump goes to the console.
    TpConsole con;
    // With the switch at 0 no path is needed, so null is passed.
    tuple4_print(nullptr, t, d.get(), 0, nullptr);
    EXPECT_EQ(con.take(), "=============================\n"
                          "----tuple has 3 fields-----\n"
                          "-----tuple 0 field type is  INTEGER, value:  3-------\n"
                          "=============================\n");
}

}  // namespace
