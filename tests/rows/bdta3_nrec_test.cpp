/* Batch rows to stored records against records written by hand from the
   record layout: the frame helpers, both field paths with their compact
   forms, appended fields, whole records with each trailer, the record
   limit and enciphered fields through an identity cipher. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "batch/bdta3.h"
#include "batch/dta_cpr.h"
#include "../params/params_fixture.h"
#include "rows/bdta3_nrec.h"
#include "rows/nrec_frame.h"
#include "scalar/hex_text.h"
#include "scalar/zqdt.h"
#include "scalar/zqtime.h"
#include "types/ntype.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ziz_test::CountingObj;

ntype typ(uint16_t code, uint16_t len = 0)
{
    ntype t{};
    t.code = code;
    t.len = len;
    return t;
}

/* A descriptor over types in record order, fields numbered alike. */
struct NrecDesc {
    // Without n_napp all fields are base fields; a smaller number makes the fields from that one
    // on appended ones. 0xFFFF stands for not given and so cannot be passed as a count.
    explicit NrecDesc(std::vector<ntype> types, uint16_t n_napp = 0xFFFF)
    {
        flds.resize(types.size());
        for (size_t i = 0; i < types.size(); ++i) {
            flds[i].type = types[i];
            flds[i].rec_pos = static_cast<uint16_t>(i);
            pos.push_back(static_cast<uint16_t>(i));
        }
        d.n_flds = static_cast<uint16_t>(types.size());
        d.n_napp = n_napp == 0xFFFF ? d.n_flds : n_napp;
        // d points into the two vectors, so they must have their final size by now, and a copy of
        // the struct would still point into the original's vectors.
        d.flds = flds.data();
        d.pos_fld = pos.data();
    }
    std::vector<nrec_fld> flds;
    std::vector<uint16_t> pos;
    nrec_desc d{};
};

TEST(NrecFrame, PrefixesHeadersAndPieces)
{
    // Up to 127 the prefix is one byte with the top bit set, 0x80 | 127 = 0xFF. From 128 on it is
    // two bytes, high byte first, with that bit clear: 300 = 0x012C gives 01 2C. The top bit alone
    // tells the reader which form it has.
    const struct {
        uint32_t n;
        Bytes prefix;
    } prefixes[] = {{0, {0x80}}, {127, {0xFF}}, {128, {0x00, 0x80}}, {300, {0x01, 0x2C}},
                    {32767, {0x7F, 0xFF}}};
    for (const auto& c : prefixes) {
        uint8_t out[2] = {};
        ASSERT_EQ(nrec_put_prefix(out, c.n), c.prefix.size());
        EXPECT_EQ(Bytes(out, out + c.prefix.size()), c.prefix);
        uint32_t back = 0;
        EXPECT_EQ(nrec_get_prefix(out, &back), c.prefix.size());
        EXPECT_EQ(back, c.n);
    }
    // An appended field's header has the same top bit for the one-byte form, then two bits of
    // state, then the length: 5 bits in one byte, 13 in two. State 1 with 31 is 0x80 | 0x20 | 0x1F
    // = 0xBF. State 3, a null, drops the length, so 5 comes out as 0xE0.
    const struct {
        uint32_t n, state;
        Bytes hdr;
    } headers[] = {{0, 0, {0x80}},        {31, 0, {0x9F}},       {32, 0, {0x00, 0x20}},
                   {31, 1, {0xBF}},       {32, 1, {0x20, 0x20}}, {40, 1, {0x20, 0x28}},
                   {8191, 0, {0x1F, 0xFF}}, {5, 3, {0xE0}}};
    for (const auto& c : headers) {
        uint8_t out[2] = {};
        ASSERT_EQ(nrec_put_app_hdr(out, c.n, c.state), int32_t(c.hdr.size()));
        EXPECT_EQ(Bytes(out, out + c.hdr.size()), c.hdr);
    }
    uint8_t out[8] = {};
    EXPECT_EQ(nrec_put_app_hdr(out, 8192, 0), -2665);
    nrec_put_empty_vblock(out);
    EXPECT_EQ(Bytes(out, out + 7), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF}));
    EXPECT_EQ(nrec_ctl_len(4), 1u);
    EXPECT_EQ(nrec_ctl_len(5), 2u);
    // The length has 15 bits. Writing it clears the top bit of the first byte, here 0xFF to 0x7F,
    // and reading it ignores that bit, so a flag stored there must be set after the length.
    uint8_t rec[4] = {0xFF, 0xFF, 0, 0};
    nrec_put_len(rec, 0x7FFF);
    EXPECT_EQ(rec[0], 0x7F);
    rec[0] |= 0x80;
    EXPECT_EQ(nrec_get_len(rec), 0x7FFFu);
    // Four fields share a control byte, the lowest bits first, after the two length bytes. Fields
    // 5 and 6 are in the second one, rec[3]: 3 << 2 gives 0x0C and 1 << 4 gives 0x10, together
    // 0x1C.
    nrec_set_ctl(rec, 5, 3);
    nrec_set_ctl(rec, 6, 1);
    EXPECT_EQ(rec[3], 0x1C);
    EXPECT_EQ(nrec_get_ctl(rec, 5), 3u);
    const ntype c10 = typ(NTYPE_CHAR, 10);
    const ntype vc = typ(NTYPE_VARCHAR, 10);
    const ntype dt = typ(NTYPE_DATETIME);
    EXPECT_EQ(nrec_fixed_width(&c10), 10u);
    EXPECT_EQ(nrec_fixed_width(&vc), 0u);
    EXPECT_EQ(nrec_fixed_width(&dt), 8u);
}

/* One base field written at record position 0: its bytes after the single
   control byte, and its state. */
struct OneField {
    int32_t rc;
    Bytes bytes;
    uint32_t state;
};

OneField write_one(const ntype& t, void* cell, bool compressed, int32_t trunc = 1,
                   int32_t replaced = 0)
{
    NrecDesc desc({t});
    desc.flds[0].compressed = compressed ? 1 : 0;
    CountingObj mem;
    std::vector<uint8_t> rec(NREC_MAX_LEN + 16, 0xEE);
    // The control byte has to start clear of the 0xEE filler; the field begins right after it, at
    // 2 length bytes + 1 control byte = 3.
    rec[2] = 0;
    uint8_t* pos = rec.data() + 3;
    OneField r{};
    r.rc = bdta3_write_data_to_nrec(nullptr, mem.get(), cell, &desc.d, rec.data(), &pos, 0,
                                    nullptr, trunc, 0, replaced);
    r.bytes.assign(rec.data() + 3, pos);
    r.state = nrec_get_ctl(rec.data(), 0);
    EXPECT_EQ(mem.live(), 0u);
    return r;
}

// The cell only points at the characters of s, so s must be a named string that outlives the cell,
// not a temporary.
colstr text_cell(const std::string& s, uint32_t blanks = 0)
{
    return colstr{static_cast<uint32_t>(s.size()), blanks,
                  reinterpret_cast<const uint8_t*>(s.data())};
}

TEST(BdtaNrec, CompressedForms)
{
    int32_t i200 = 200, i300 = 300, im1 = -1;
    int64_t b5 = 5, b70000 = 70000, bbig = int64_t{1} << 40;
    // The three-byte form counts hundredths in 24 bits: 167772.15 is 16777215 = 2^24 - 1, the last
    // that fits, and 167772.16 is one too many. In doubles 0.07 * 100 comes out slightly above 7,
    // and that value keeps eight bytes.
    double d12 = 12.0, dhalf = 0.5, d1234 = 1234.56, dm1 = -1.0, d007 = 0.07,
           dmax = 167772.15, dover = 167772.16;
    zqtime d2024{}, d1969{};
    const std::string abc = "abc";
    colstr c_abc = text_cell(abc, 7);
    const ntype t_int = typ(NTYPE_INT), t_big = typ(NTYPE_BIGINT), t_dbl = typ(NTYPE_DOUBLE),
                t_c10 = typ(NTYPE_CHAR, 10), t_c20 = typ(NTYPE_CHAR, 20),
                t_date = typ(NTYPE_DATE), t_vc = typ(NTYPE_VARCHAR, 30);
    zqtime* z1 = &d2024;
    zqtime* z2 = &d1969;
    z1->year = 2024;
    z1->month = 2;
    z1->day = 29;
    z2->year = 1969;
    z2->month = 7;
    z2->day = 20;
    /* The 6-bit codes of abc and 17 blanks, packed by hand. */
    Bytes packed20 = {0x8F, 0xE6, 0x89, 0x06, 0x41, 0x10, 0x04, 0x41,
                      0x10, 0x04, 0x41, 0x10, 0x04, 0x41, 0x10, 0x04};
    // State 0 is the full form, 1 and 2 are the shorter forms, 3 is null. DOUBLE in one byte: 12
    // is 0x0C, and 0.5 is 50 hundredths with the top bit set, 0x80 | 50 = 0xB2. In three bytes
    // 1234.56 is 123456 = 0x01E240, low byte first. For CHAR(20), 20 codes of 6 bits are 120 bits
    // or 15 bytes, hence the prefix 0x8F.
    const struct {
        const char* what;
        const ntype* t;
        void* cell;
        Bytes bytes;
        uint32_t state;
    } cases[] = {
        {"INT 200", &t_int, &i200, {0xC8}, 1},
        {"INT 300", &t_int, &i300, {0x2C, 0x01}, 2},
        {"INT -1", &t_int, &im1, {0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"BIGINT 5", &t_big, &b5, {0x05, 0x00}, 1},
        {"BIGINT 70000", &t_big, &b70000, {0x70, 0x11, 0x01, 0x00}, 2},
        {"BIGINT 2^40", &t_big, &bbig, {0, 0, 0, 0, 0, 1, 0, 0}, 0},
        {"DOUBLE 12", &t_dbl, &d12, {0x0C}, 1},
        {"DOUBLE 0.5", &t_dbl, &dhalf, {0xB2}, 1},
        {"DOUBLE 1234.56", &t_dbl, &d1234, {0x40, 0xE2, 0x01}, 2},
        {"DOUBLE -1", &t_dbl, &dm1, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF}, 0},
        {"DOUBLE 167772.15", &t_dbl, &dmax, {0xFF, 0xFF, 0xFF}, 2},
        {"CHAR(10)", &t_c10, &c_abc, {'a', 'b', 'c', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 0},
        {"CHAR(20)", &t_c20, &c_abc, packed20, 1},
        /* Packed to 8 bytes: not 3 shorter than the 10 kept. */
        {"VARCHAR abc+7", &t_vc, &c_abc, {0x8A, 'a', 'b', 'c', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, 0},
        {"null INT", &t_int, nullptr, {}, 3},
    };
    for (const auto& c : cases) {
        const OneField r = write_one(*c.t, c.cell, true);
        ASSERT_EQ(r.rc, 0) << c.what;
        EXPECT_EQ(r.bytes, c.bytes) << c.what;
        EXPECT_EQ(r.state, c.state) << c.what;
    }
    EXPECT_EQ(write_one(t_dbl, &d007, true).bytes.size(), 8u);
    EXPECT_EQ(write_one(t_dbl, &dover, true).bytes.size(), 8u);
    const OneField date = write_one(t_date, &d2024, true);
    EXPECT_EQ(date.bytes.size(), 2u);
    EXPECT_EQ(date.state, 1u);
    uint8_t back[3];
    dta_decompress_date(date.bytes.data(), back);
    EXPECT_EQ(zq_date_get_year(back), 2024);
    EXPECT_EQ(zq_date_get_day(back), 29);
    // The year 1969 does not take the two-byte form, so the date stays at three bytes with state
    // 0.
    const OneField old = write_one(t_date, &d1969, true);
    EXPECT_EQ(old.bytes.size(), 3u);
    EXPECT_EQ(old.state, 0u);
}

TEST(BdtaNrec, BitmapJoinFields)
{
    /* The last field under the bitmap-join flag takes the bitmap forms;
       a BINARY there would store a length its bytes do not have. */
    const ntype t_vb = typ(NTYPE_VARBINARY, 4096), t_b = typ(NTYPE_BINARY, 4096);
    const uint8_t list[4] = {0x09, 0x00, 0x10, 0x00};
    colstr bits{4, 0, list};
    for (const ntype* t : {&t_vb, &t_b}) {
        NrecDesc desc({*t});
        CountingObj mem;
        std::vector<uint8_t> rec(NREC_MAX_LEN + 16, 0);
        uint8_t* pos = rec.data() + 3;
        const int32_t rc = bdta3_write_data_to_nrec(nullptr, mem.get(), &bits, &desc.d,
                                                    rec.data(), &pos, 0, nullptr, 1, 1, 0);
        // BINARY is refused before pos moves, so there are no bytes to compare.
        if (t == &t_b) {
            EXPECT_EQ(rc, -6119);
            EXPECT_EQ(pos, rec.data() + 3);
            continue;
        }
        // The prefix 0x85 counts 5 bytes: the form byte and the 4 of the list.
        ASSERT_EQ(rc, 0);
        /* Prefix, form 2 (a list), the two bit numbers; state 0. */
        EXPECT_EQ(std::vector<uint8_t>(rec.data() + 3, pos),
                  (std::vector<uint8_t>{0x85, 0x02, 0x09, 0x00, 0x10, 0x00}));
        EXPECT_EQ(nrec_get_ctl(rec.data(), 0), 0u);
    }
}

TEST(BdtaNrec, PlainPathNullsTruncationAndEmptyValues)
{
    const ntype t_int = typ(NTYPE_INT), t_vc = typ(NTYPE_VARCHAR, 10),
                t_c10 = typ(NTYPE_CHAR, 10), t_bool = typ(NTYPE_BOOLEAN);
    // A null of fixed width still takes its 4 or 10 bytes on this path, so what follows keeps its
    // place; compressed, a null INT takes none. A null VARCHAR takes none here either, and only
    // state 3 marks it.
    const OneField null_int = write_one(t_int, nullptr, false);
    EXPECT_EQ(null_int.bytes.size(), 4u);
    EXPECT_EQ(null_int.state, 3u);
    EXPECT_EQ(write_one(t_c10, nullptr, false).bytes.size(), 10u);
    const OneField null_vc = write_one(t_vc, nullptr, false);
    EXPECT_EQ(null_vc.bytes.size(), 0u);
    EXPECT_EQ(null_vc.state, 3u);
    const std::string empty;
    colstr e = text_cell(empty);
    // An empty string is not a null: it stores a prefix for length 0 with state 0. Passing
    // replaced as 1 turns that state into 1.
    const OneField ev = write_one(t_vc, &e, false);
    EXPECT_EQ(ev.bytes, Bytes{0x80});
    EXPECT_EQ(ev.state, 0u);
    const OneField rv = write_one(t_vc, &e, false, 1, 1);
    EXPECT_EQ(rv.state, 1u);
    int32_t yes = 1;
    EXPECT_EQ(write_one(t_bool, &yes, false).bytes, Bytes{0x01});

    const std::string twelve = "abcdefghijkl";
    colstr c12 = text_cell(twelve);
    // With trunc 1 an overlong value is refused and the cell left alone; the compressed path
    // refuses it even with trunc 0. Plain with trunc 0 cuts it and shortens the cell itself from
    // 12 to 10, so that call has to come last.
    EXPECT_EQ(write_one(t_vc, &c12, false, 1).rc, -6108);
    EXPECT_EQ(c12.len, 12u);
    EXPECT_EQ(write_one(t_vc, &c12, true, 0).rc, -6108);
    const OneField cut = write_one(t_vc, &c12, false, 0);
    ASSERT_EQ(cut.rc, 0);
    EXPECT_EQ(cut.bytes, (Bytes{0x8A, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j'}));
    EXPECT_EQ(c12.len, 10u);
    /* VARCHAR keeps its blanks up to the declared length. */
    const std::string ab = "ab";
    // 2 characters and 20 blanks make 22; blanks past the declared 10 are dropped without an error
    // even with trunc 1, leaving prefix 1 + 10 = 11 bytes.
    colstr blanks = text_cell(ab, 20);
    EXPECT_EQ(write_one(t_vc, &blanks, false).bytes.size(), 11u);
    int32_t big = 40000;
    const ntype t_small = typ(NTYPE_SMALLINT);
    EXPECT_EQ(write_one(t_small, &big, false).rc, -6102);
}

TEST(BdtaNrec, AppendedFields)
{
    NrecDesc desc({typ(NTYPE_INT), typ(NTYPE_VARCHAR, 9000)}, 1);
    CountingObj mem;
    Bytes rec(NREC_MAX_LEN + 16);
    uint8_t* pos = rec.data() + 3;
    // An appended null is the single byte 0xE0, with its state in its own header; the control
    // bytes are for base fields.
    ASSERT_EQ(bdta3_write_data_to_nrec(nullptr, mem.get(), nullptr, &desc.d, rec.data(), &pos,
                                       1, nullptr, 1, 0, 0),
              0);
    EXPECT_EQ(pos - rec.data(), 4);
    EXPECT_EQ(rec[3], 0xE0);
    const std::string forty(40, 'x');
    colstr c40 = text_cell(forty);
    // With replaced set the header state is 1. A length of 40 is above 31, so the header has two
    // bytes, 0x20 and 0x28, and pos advances by 2 + 40.
    ASSERT_EQ(bdta3_write_data_to_nrec(nullptr, mem.get(), &c40, &desc.d, rec.data(), &pos, 1,
                                       nullptr, 1, 0, 1),
              0);
    EXPECT_EQ(pos - rec.data(), 4 + 2 + 40);
    EXPECT_EQ(rec[4], 0x20);
    EXPECT_EQ(rec[5], 0x28);
    EXPECT_EQ(rec[6], 'x');
    // Within the declared 9000 yet one more than 13 bits can hold, so the header is the limit
    // here; pos stays where it was.
    const std::string huge(8192, 'y');
    colstr c8192 = text_cell(huge);
    uint8_t* before = pos;
    EXPECT_EQ(bdta3_write_data_to_nrec(nullptr, mem.get(), &c8192, &desc.d, rec.data(), &pos, 1,
                                       nullptr, 1, 0, 0),
              -2665);
    EXPECT_EQ(pos, before);
    /* A too-long appended value is cut in a copy, the cell kept. */
    NrecDesc short_desc({typ(NTYPE_INT), typ(NTYPE_VARCHAR, 4)}, 1);
    EXPECT_EQ(bdta3_write_app_data_to_nrec(nullptr, mem.get(), &c40, &short_desc.d, &pos, 1, 0, 0),
              0);
    EXPECT_EQ(pos - before, 5);
    EXPECT_EQ(before[0], 0x84);
    EXPECT_EQ(c40.len, 40u);
    EXPECT_EQ(mem.live(), 0u);
}

/* A batch of INT user columns, then a BIGINT transaction column and a
   ROWID column. */
class IntRows {
public:
    IntRows(uint16_t n_int, const std::vector<int32_t>& values, int64_t trx, int64_t rowno)
    {
        std::vector<uint16_t> types(n_int, NTYPE_INT);
        // The two extra columns have to be the last ones, as the plain record's trailer takes the
        // transaction number and the row number from there.
        types.push_back(NTYPE_BIGINT);
        types.push_back(NTYPE_ROWID);
        b = bdta3_create_with_col_data(nullptr, mem.get(), static_cast<uint16_t>(types.size()),
                                       types.data(), 1);
        b->n_rows = 1;
        for (uint16_t c = 0; c < n_int; ++c) {
            b->cols[c].data->states[0] = 1;
            static_cast<int32_t*>(b->cols[c].data->values)[0] = values[c];
        }
        b->cols[n_int].data->states[0] = 1;
        static_cast<int64_t*>(b->cols[n_int].data->values)[0] = trx;
        b->cols[n_int + 1].data->states[0] = 1;
        zqrd rid{1, 2, rowno};
        std::memcpy(b->cols[n_int + 1].data->values, &rid, sizeof rid);
    }
    ~IntRows()
    {
        bdta3_free2(nullptr, mem.get(), b);
        EXPECT_EQ(mem.live(), 0u);
    }
    IntRows(const IntRows&) = delete;
    IntRows& operator=(const IntRows&) = delete;
    CountingObj mem;
    bdta* b = nullptr;
};

/* Records are limited to half the page: 8 KB pages here. */
class BdtaNrecPage : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = ini_get_global_page_size();
        ziz_test::set_live(INI_PARA_GLOBAL_PAGE_SIZE, 8192);
    }
    void TearDown() override { ziz_test::set_live(INI_PARA_GLOBAL_PAGE_SIZE, saved_); }
    uint32_t saved_ = 0;
};

TEST_F(BdtaNrecPage, WholeRecordsWithEachTrailer)
{
    IntRows rows(3, {1, 2, 3}, 0x0102030405, 0x0A0B0C);
    NrecDesc desc({typ(NTYPE_INT), typ(NTYPE_INT), typ(NTYPE_INT)});
    Bytes rec(8192, 0xEE);
    int32_t code = 77;
    ASSERT_EQ(bdta3_convert_to_nrec(nullptr, rows.mem.get(), rows.b, 0, 0, &desc.d, rec.data(),
                                    nullptr, 0, &code, 0, 0, 1, 0, nullptr),
              rec.data());
    EXPECT_EQ(code, 0);
    // Length 0x001B = 27: 2 length bytes, 1 control byte, 3 INTs of 4 bytes, then 6 bytes each for
    // the row number and the transaction number, low byte first. The length itself is high byte
    // first.
    const Bytes plain = {0x00, 0x1B, 0x00, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,
                         0x0C, 0x0B, 0x0A, 0, 0, 0, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00};
    EXPECT_EQ(Bytes(rec.begin(), rec.begin() + 27), plain);

    desc.d.null_vblock = 1;
    desc.d.has_tail_val = 1;
    ASSERT_NE(bdta3_convert_to_nrec(nullptr, rows.mem.get(), rows.b, 0, 0, &desc.d, rec.data(),
                                    nullptr, 0, &code, 0, 0, 1, 0, nullptr),
              nullptr);
    // has_tail_val adds 8 bytes and null_vblock 7, both stored right after the fields, giving 42.
    EXPECT_EQ(nrec_get_len(rec.data()), 27u + 8 + 7);
    /* The extra value is the column three from the end: the third INT. */
    EXPECT_EQ(Bytes(rec.begin() + 15, rec.begin() + 23), (Bytes{3, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(rec.begin() + 23, rec.begin() + 30),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF}));

    NrecDesc prim({typ(NTYPE_INT), typ(NTYPE_INT), typ(NTYPE_INT)});
    prim.d.ext_rec = 1;
    ASSERT_NE(bdta3_convert_to_nrec(nullptr, rows.mem.get(), rows.b, 0, 0, &prim.d, rec.data(),
                                    nullptr, 0x112233, &code, 0x445566, 0, 1, 0, nullptr),
              nullptr);
    // Here the two numbers come from the call's arguments, 0x112233 and 0x445566, not from the
    // batch's last columns; with the 7 block bytes between them that makes 6 + 7 + 6 = 19.
    const Bytes ext_tail = {0x33, 0x22, 0x11, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,
                            0xFF, 0xFF, 0x66, 0x55, 0x44, 0, 0, 0};
    EXPECT_EQ(nrec_get_len(rec.data()), 15u + 19);
    EXPECT_EQ(Bytes(rec.begin() + 15, rec.begin() + 34), ext_tail);
    /* The extra id is there by the descriptor, zero or not; the short
       trailer has no row id. */
    prim.d.has_ext_val = 1;
    prim.d.rowid_by_host = 1;
    ASSERT_NE(bdta3_convert_to_nrec(nullptr, rows.mem.get(), rows.b, 0, 0, &prim.d, rec.data(),
                                    nullptr, 0x112233, &code, 0x445566, 0, 1, 0, nullptr),
              nullptr);
    // The length is 19 again because one 6-byte id comes in as another goes. The six zero bytes,
    // where 0x112233 stood before, tell the two layouts apart.
    EXPECT_EQ(nrec_get_len(rec.data()), 15u + 19);
    EXPECT_EQ(Bytes(rec.begin() + 15, rec.begin() + 21), (Bytes{0, 0, 0, 0, 0, 0}));
}

TEST_F(BdtaNrecPage, RecordLimitStopsBeforeTheFieldThatCrossesIt)
{
    std::vector<uint16_t> types = {NTYPE_VARCHAR, NTYPE_VARCHAR, NTYPE_BIGINT, NTYPE_ROWID};
    CountingObj mem;
    bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), 4, types.data(), 1);
    ASSERT_NE(b, nullptr);
    b->n_rows = 1;
    const std::string big(3000, 'q');
    for (uint16_t c = 0; c < 2; ++c) {
        b->cols[c].data->states[0] = 1;
        static_cast<colstr*>(b->cols[c].data->values)[0] = text_cell(big);
    }
    for (uint16_t c = 2; c < 4; ++c)
        b->cols[c].data->states[0] = 1;
    // Declared far above the values, so the record limit and not the column length is what refuses
    // the row.
    NrecDesc desc({typ(NTYPE_VARCHAR, 8000), typ(NTYPE_VARCHAR, 8000)});
    Bytes rec(8192, 0xEE);
    int32_t code = 0;
    EXPECT_EQ(bdta3_convert_to_nrec(nullptr, mem.get(), b, 0, 0, &desc.d, rec.data(), nullptr, 0,
                                    &code, 0, 0, 1, 0, nullptr),
              nullptr);
    // 3 header bytes and 2 + 3000 for the first field make 3005; the second would take that to
    // 6007, past 4096.
    EXPECT_EQ(code, -2665);
    /* Half the page is 4,096 bytes: nothing written past it. */
    for (size_t i = 4096; i < rec.size(); ++i)
        ASSERT_EQ(rec[i], 0xEE) << i;
    // Shortened to 1000, the second field fits: 3 + 3002 + 1002 + 12 for the trailer = 4019, under
    // 4096.
    static_cast<colstr*>(b->cols[1].data->values)[0].len = 1000;
    ASSERT_NE(bdta3_convert_to_nrec(nullptr, mem.get(), b, 0, 0, &desc.d, rec.data(), nullptr, 0,
                                    &code, 0, 0, 1, 0, nullptr),
              nullptr);
    EXPECT_EQ(nrec_get_len(rec.data()), 2u + 1 + 2 + 3000 + 2 + 1000 + 12);
    bdta3_free2(nullptr, mem.get(), b);
}

/* An identity cipher that adds grow bytes of 0xCC. */
uint32_t g_grow = 4;
void identity_cipher(void*, const void*, const ntype*, const uint8_t* plain, uint16_t len,
                     uint8_t* out, uint16_t* out_len)
{
    // The text stays readable and only the size changes, so the expected bytes show that the
    // writer stores the size the cipher returned, not the plain one.
    std::memcpy(out, plain, len);
    std::memset(out + len, 0xCC, g_grow);
    *out_len = static_cast<uint16_t>(len + g_grow);
}

TEST(BdtaNrec, EncipheredFields)
{
    const ntype t_int = typ(NTYPE_INT), t_vc = typ(NTYPE_VARCHAR, 10);
    NrecDesc desc({t_int, t_vc, t_vc}, 2);
    for (auto& f : desc.flds)
        f.encrypted = 1;
    CountingObj mem;
    Bytes rec(NREC_MAX_LEN + 16);
    int32_t five = 5;
    const std::string abc = "abc";
    colstr c = text_cell(abc);
    /* Without the record layer's cipher nothing goes out in clear. */
    uint8_t* pos = rec.data() + 3;
    // This call counts on no cipher being set, which is why the tests that set one put null back.
    EXPECT_EQ(bdta3_write_data_to_nrec(nullptr, mem.get(), &five, &desc.d, rec.data(), &pos, 0,
                                       nullptr, 1, 0, 0),
              -6148);
    EXPECT_EQ(pos, rec.data() + 3);

    bdta3_nrec_set_encrypt(identity_cipher);
    ASSERT_EQ(bdta3_write_data_to_nrec(nullptr, mem.get(), &five, &desc.d, rec.data(), &pos, 0,
                                       nullptr, 1, 0, 0),
              0);
    ASSERT_EQ(bdta3_write_data_to_nrec(nullptr, mem.get(), &c, &desc.d, rec.data(), &pos, 1,
                                       nullptr, 1, 0, 0),
              0);
    // A null is not enciphered: this call adds no bytes, and the expected bytes below have none
    // for it.
    ASSERT_EQ(bdta3_write_data_to_nrec(nullptr, mem.get(), nullptr, &desc.d, rec.data(), &pos, 1,
                                       nullptr, 1, 0, 0),
              0);
    ASSERT_EQ(bdta3_write_data_to_nrec(nullptr, mem.get(), &c, &desc.d, rec.data(), &pos, 2,
                                       nullptr, 1, 0, 0),
              0);
    // A prefix or header counts the enciphered length, 3 + 4 = 7, so both read 0x87; the INT has
    // no prefix and simply grows to 8 bytes.
    const Bytes want = {5, 0, 0, 0, 0xCC, 0xCC, 0xCC, 0xCC,     /* INT: 4 + 4 */
                        0x87, 'a', 'b', 'c', 0xCC, 0xCC, 0xCC, 0xCC, /* VARCHAR */
                        0x87, 'a', 'b', 'c', 0xCC, 0xCC, 0xCC, 0xCC}; /* appended */
    EXPECT_EQ(Bytes(rec.data() + 3, pos), want);
    // Growth of this size is refused for the base and the appended field alike, with 4 + 325 = 329
    // and 3 + 325 = 328 bytes, and pos stays put.
    g_grow = 325;
    uint8_t* at = pos;
    EXPECT_EQ(bdta3_write_data_to_nrec(nullptr, mem.get(), &five, &desc.d, rec.data(), &pos, 0,
                                       nullptr, 1, 0, 0),
              -6148);
    EXPECT_EQ(bdta3_write_data_to_nrec(nullptr, mem.get(), &c, &desc.d, rec.data(), &pos, 2,
                                       nullptr, 1, 0, 0),
              -6148);
    EXPECT_EQ(pos, at);
    /* An appended cipher text must fit the 13 bits of its header. */
    NrecDesc wide({t_int, typ(NTYPE_VARCHAR, 9000)}, 1);
    wide.flds[1].encrypted = 1;
    const std::string long_text(8000, 'p');
    colstr long_cell = text_cell(long_text);
    // The plain 8000 would fit; what counts is the enciphered size. 8000 + 100 = 8100 is within
    // 8191, 8000 + 200 = 8200 is not, and then the position stays at 3.
    for (const auto& [grow, rc] : {std::pair{100u, 0}, std::pair{200u, -2665}}) {
        g_grow = grow;
        uint8_t* w = rec.data() + 3;
        EXPECT_EQ(bdta3_write_data_to_nrec(nullptr, mem.get(), &long_cell, &wide.d, rec.data(), &w,
                                           1, nullptr, 1, 0, 0),
                  rc)
            << grow;
        EXPECT_EQ(w - rec.data(), rc == 0 ? 3 + 2 + 8000 + 100 : 3) << grow;
    }
    // g_grow and the cipher hook outlive the test, so both go back to their starting values.
    g_grow = 4;
    bdta3_nrec_set_encrypt(nullptr);
    EXPECT_EQ(mem.live(), 0u);
}

}  // namespace
