/* Record-length predictions against the record writer itself: random rows
   of mixed columns, plain, compressed and enciphered, predicted field by
   field and compared with the records the writer builds; the documented
   lengths and the range check's limits. */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "batch/bdta3.h"
#include "batch/bdta3_funs.h"
#include "crypto/cyt.h"
#include "crypto/cyt_modes.h"
#include "rows/bdta3_nrec.h"
#include "rows/bdta3_nrec_len.h"
#include "rows/nrec_frame.h"
#include "scalar/zqtime.h"
#include "types/dta_var.h"
#include "types/ntype.h"

namespace {

using ziz_test::CountingObj;

ntype len_typ(uint16_t code, uint16_t len = 0)
{
    ntype t{};
    t.code = code;
    t.len = len;
    return t;
}

/* A cipher whose output has the size the cryptography service gives. */
void sized_cipher(void*, const void* cipher, const ntype*, const uint8_t* plain, uint16_t len,
                  uint8_t* out, uint16_t* out_len)
{
    // The size depends on cipher, digest and mode as well as on len, so a predicted length has to
    // allow for the same growth.
    const auto* c = static_cast<const nrec_cipher_info*>(cipher);
    const int32_t n = cyt_get_cipher_hash_col_size(c->cipher_id, c->digest_id, len,
                                                   static_cast<char>(c->mode));
    // The output can be longer than the input, and plain holds only len bytes: past those the
    // filler 0xA5 is stored instead of reading on.
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>(i < int32_t(len) ? plain[i] ^ 0x5A : 0xA5);
    *out_len = static_cast<uint16_t>(n);
}

class NrecLen : public testing::Test {
protected:
    void SetUp() override
    {
        // Page size, string limit and cipher hook are process-wide, so the old values of the first
        // two are kept for TearDown; a test may then change them, as the range check does with the
        // limit.
        saved_page_ = ini_get_global_page_size();
        saved_limit_ = global_dta_var.str_len_limit;
        ziz_test::set_live(INI_PARA_GLOBAL_PAGE_SIZE, 32768);
        global_dta_var.str_len_limit = 8188;
        // Must be in place before enciphered fields are written: with no cipher set, the writer
        // refuses them with -6148.
        bdta3_nrec_set_encrypt(sized_cipher);
    }
    void TearDown() override
    {
        bdta3_nrec_set_encrypt(nullptr);
        ziz_test::set_live(INI_PARA_GLOBAL_PAGE_SIZE, saved_page_);
        global_dta_var.str_len_limit = saved_limit_;
    }
    uint32_t saved_page_ = 0;
    uint32_t saved_limit_ = 0;
};

TEST_F(NrecLen, DocumentedLengths)
{
    // Two length bytes plus two control bits a field, rounded up to whole bytes: 4 fields need 8
    // bits, so 2 + 1 = 3, and a fifth opens another byte, 2 + 2 = 4.
    EXPECT_EQ(bdta3_get_header_size_for_nrec_cluster(0), 2u);
    EXPECT_EQ(bdta3_get_header_size_for_nrec_cluster(1), 3u);
    EXPECT_EQ(bdta3_get_header_size_for_nrec_cluster(4), 3u);
    EXPECT_EQ(bdta3_get_header_size_for_nrec_cluster(5), 4u);

    std::vector<nrec_fld> flds(4);
    flds[0].type = len_typ(NTYPE_VARCHAR, 200);
    flds[1].type = len_typ(NTYPE_INT);
    flds[2].type = len_typ(NTYPE_CHAR, 40);
    flds[3].type = len_typ(NTYPE_VARCHAR, 200);
    uint16_t pos[4] = {0, 1, 2, 3};
    for (uint16_t i = 0; i < 4; ++i)
        flds[i].rec_pos = i;
    nrec_desc d{};
    d.n_flds = 4;
    // One base field only, so fields 1 to 3 are appended and carry their own headers, which
    // bdta3_calc_app_data_len counts in.
    d.n_napp = 1;
    d.flds = flds.data();
    d.pos_fld = pos;
    const std::string s201(201, 'v');
    // A length up to 127 has a one-byte prefix, a longer one two bytes: 120 + 1 = 121 and 130 + 2
    // = 132. At 201 the value exceeds the declared 200 and is refused, the length staying 0.
    const struct {
        uint32_t len;
        int32_t rc;
        uint16_t want;
    } varchars[] = {{120, 0, 121}, {130, 0, 132}, {201, -6108, 0}};
    for (const auto& c : varchars) {
        colstr cell{c.len, 0, reinterpret_cast<const uint8_t*>(s201.data())};
        uint16_t got = 0;
        EXPECT_EQ(bdta3_calc_unpacked_data_len(nullptr, &cell, &d, 0, &got), c.rc);
        EXPECT_EQ(got, c.want);
    }
    uint16_t got = 0;
    int32_t five = 5;
    const std::string abc = "abc";
    colstr c40{3, 0, reinterpret_cast<const uint8_t*>(abc.data())};
    // An appended null is its one header byte. The INT adds that byte to its 4, and CHAR(40) is
    // measured at its declared 40, not at the 3 characters given, with a two-byte header because
    // 40 is above 31: 42.
    EXPECT_EQ(bdta3_calc_app_data_len(nullptr, nullptr, &d, 3, &got), 0);
    EXPECT_EQ(got, 1);
    EXPECT_EQ(bdta3_calc_app_data_len(nullptr, &five, &d, 1, &got), 0);
    EXPECT_EQ(got, 5);
    EXPECT_EQ(bdta3_calc_app_data_len(nullptr, &c40, &d, 2, &got), 0);
    EXPECT_EQ(got, 42);
    colstr c120{120, 0, reinterpret_cast<const uint8_t*>(s201.data())};
    EXPECT_EQ(bdta3_calc_var_data_inner_len(nullptr, &c120, &d, 0, &got), 0);
    EXPECT_EQ(got, 122);
}

/* A batch of random rows over the given types, then BIGINT and ROWID. */
struct LenRows {
    LenRows(const std::vector<ntype>& types, uint32_t n, uint32_t seed)
    {
        std::vector<uint16_t> codes;
        for (const auto& t : types)
            codes.push_back(t.code);
        codes.push_back(NTYPE_BIGINT);
        codes.push_back(NTYPE_ROWID);
        b = bdta3_create_with_col_data(nullptr, mem.get(), uint16_t(codes.size()), codes.data(),
                                       n);
        b->n_rows = n;
        std::mt19937 rng(seed);
        // The cells keep pointers into these strings, so the vector must not reallocate while it
        // fills: moving a short string can move its characters. There is at most one string for
        // each row and user column, which the reserve covers.
        texts.reserve(n * types.size());
        for (uint32_t r = 0; r < n; ++r)
            for (size_t c = 0; c < codes.size(); ++c) {
                coldata* d = b->cols[c].data;
                const bool null = c < types.size() && rng() % 5 == 0;
                d->states[r] = null ? 0 : 1;
                if (null) {
                    // The column flag has to agree with the states, so one null clears it for the
                    // whole column.
                    b->cols[c].all_present = 0;
                    continue;
                }
                auto* v = static_cast<uint8_t*>(d->values) + r * d->funs->step_len;
                switch (codes[c]) {
                case NTYPE_INT: {
                    // Shifting by 0 to 31 bits spreads the sizes, so small values that take a
                    // compact form occur beside ones that need all four bytes.
                    const int32_t x = int32_t(rng()) >> (rng() % 32);
                    std::memcpy(v, &x, 4);
                    break;
                }
                case NTYPE_BIGINT: {
                    const int64_t x = int64_t(rng()) << (rng() % 32);
                    std::memcpy(v, &x, 8);
                    break;
                }
                case NTYPE_DOUBLE: {
                    // About a third of the values are hundredths up to 999.99, which can compact;
                    // sevenths mostly have no two-decimal form and keep eight bytes.
                    const double x = rng() % 3 == 0 ? double(rng() % 100000) / 100.0
                                                    : double(int32_t(rng())) / 7.0;
                    std::memcpy(v, &x, 8);
                    break;
                }
                case NTYPE_DATE: {
                    zqtime z{};
                    z.year = int16_t(1900 + rng() % 300);
                    z.month = uint8_t(1 + rng() % 12);
                    z.day = uint8_t(1 + rng() % 28);
                    std::memcpy(v, &z, sizeof z);
                    break;
                }
                case NTYPE_ROWID: {
                    zqrd rid{1, 2, int64_t(r)};
                    std::memcpy(v, &rid, sizeof rid);
                    break;
                }
                default: {
                    // Reached by user columns only, since the added BIGINT and ROWID have cases of
                    // their own; types[c] is therefore in range.
                    const uint32_t max = types[c].len;
                    std::string t(rng() % (max + 1), 'a');
                    for (auto& ch : t)
                        ch = "ab c1X"[rng() % 6];
                    // The string goes into texts before its address is taken, as t ends with this
                    // case.
                    texts.push_back(t);
                    const uint32_t blanks = rng() % 4;
                    *reinterpret_cast<colstr*>(v) =
                        colstr{uint32_t(texts.back().size()), blanks,
                               reinterpret_cast<const uint8_t*>(texts.back().data())};
                }
                }
            }
    }
    ~LenRows() { bdta3_free2(nullptr, mem.get(), b); }
    LenRows(const LenRows&) = delete;
    LenRows& operator=(const LenRows&) = delete;
    CountingObj mem;
    bdta* b = nullptr;
    std::vector<std::string> texts;
};

TEST_F(NrecLen, PredictionsEqualTheWrittenRecords)
{
    const std::vector<ntype> types = {
        len_typ(NTYPE_INT),           len_typ(NTYPE_CHAR, 12),     len_typ(NTYPE_VARCHAR, 300),
        len_typ(NTYPE_DOUBLE),        len_typ(NTYPE_BIGINT),       len_typ(NTYPE_DATE),
        len_typ(NTYPE_VARCHAR2, 40),  len_typ(NTYPE_INT),          len_typ(NTYPE_VARCHAR, 60)};
    nrec_cipher_info cipher{CYT_AES128_CBC, 'M', {}, 0, CYT_SHA256, 0, {}, 0};
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        LenRows rows(types, 200, 11 + variant);
        std::vector<nrec_fld> flds(types.size());
        std::vector<uint16_t> pos(types.size());
        for (size_t i = 0; i < types.size(); ++i) {
            flds[i].type = types[i];
            flds[i].rec_pos = uint16_t(i);
            pos[i] = uint16_t(i);
            // Variant 0 is plain, 1 compresses every field, and 2 compresses the even ones and
            // enciphers 1, 4 and 7, so field 4 goes through both steps.
            flds[i].compressed = variant == 1 || (variant == 2 && i % 2 == 0) ? 1 : 0;
            flds[i].encrypted = variant == 2 && i % 3 == 1 ? 1 : 0;
            flds[i].cipher = &cipher;
        }
        nrec_desc d{};
        d.n_flds = uint16_t(types.size());
        d.n_napp = uint16_t(types.size() - 2); /* the last two are appended */
        d.flds = flds.data();
        d.pos_fld = pos.data();
        d.ext_rec = 1;
        const uint32_t n = rows.b->n_rows;
        const uint16_t lead = bdta3_nrec_n_lead_fixed(&d);
        // INT and CHAR(12) have fixed widths; the VARCHAR(300) after them ends the lead, leaving 9
        // - 2 = 7 fields to predict.
        ASSERT_EQ(lead, 2);
        const uint32_t n_var = d.n_flds - lead;
        /* The fixed part: the header, the leading fields, the trailer. */
        std::vector<uint32_t> rec_lens(n, 0);
        std::vector<std::vector<uint16_t>> lens(n_var, std::vector<uint16_t>(n));
        std::vector<std::vector<uint16_t>> offs(n_var, std::vector<uint16_t>(n));
        std::vector<uint16_t*> lp, op;
        for (uint32_t k = 0; k < n_var; ++k) {
            lp.push_back(lens[k].data());
            op.push_back(offs[k].data());
        }
        const nrec_desc* holder = &d;
        ASSERT_EQ(bdta3_calc_rec_len_arr(nullptr, rows.b, 0, n, &holder, rec_lens.data(), nullptr,
                                         nullptr, lp.data(), op.data(), 0, 0),
                  0);
        std::vector<uint8_t> rec(32768);
        for (uint32_t r = 0; r < n; ++r) {
            int32_t code = 1;
            ASSERT_NE(bdta3_convert_to_nrec(nullptr, rows.mem.get(), rows.b, r, 0, &d, rec.data(),
                                            nullptr, r, &code, 7, 0, 1, 0, nullptr),
                      nullptr)
                << "row " << r << " code " << code;
            // rec_lens started at 0 and covers only the fields after the lead, so the lead is
            // measured apart, row by row, before the sum below is compared.
            uint32_t lead_len = 0;
            for (uint16_t i = 0; i < lead; ++i) {
                uint16_t l = 0;
                ASSERT_EQ(bdta3_calc_data_len(nullptr,
                                              bdta3_get_fld_ptr(rows.b, r, i), &d, i, &l, 0),
                          0);
                lead_len += l;
            }
            const uint32_t head = bdta3_get_header_size_for_nrec_cluster(d.n_napp);
            EXPECT_EQ(nrec_get_len(rec.data()), head + lead_len + rec_lens[r] + 19) << r;
            /* Each varying field sits at its predicted offset with its
               predicted length. */
            const uint32_t base = head + lead_len;
            // Fields lie without gaps, so a null VARCHAR of length 0 gives the next field the same
            // offset.
            for (uint32_t k = 0; k + 1 < n_var; ++k)
                ASSERT_EQ(offs[k + 1][r], offs[k][r] + lens[k][r]);
            const uint32_t vstart = base + offs[0][r];
            uint32_t pfx_len = 0;
            // Only the plain variant gets past this test, as field 2 is compressed in the other
            // two. A length of 0 is a null, which has no prefix to read; an empty string still has
            // its one byte.
            if (lens[0][r] > 0 && flds[lead].compressed == 0) {
                const uint32_t pre = nrec_get_prefix(rec.data() + vstart, &pfx_len);
                EXPECT_EQ(pre + pfx_len, lens[0][r]) << r;
            }
        }
    }
}

TEST_F(NrecLen, RangeCheckRefusesLongRecords)
{
    LenRows rows({len_typ(NTYPE_VARCHAR, 3000)}, 4, 5);
    std::vector<nrec_fld> flds(1);
    flds[0].type = len_typ(NTYPE_VARCHAR, 3000);
    uint16_t pos[1] = {0};
    nrec_desc d{};
    d.n_flds = 1;
    d.n_napp = 1;
    d.flds = flds.data();
    d.pos_fld = pos;
    d.ext_rec = 1;
    const std::string big(2000, 'z');
    // The random contents are overwritten, nulls included, so row 2 alone is long: 2000 characters
    // against 10.
    for (uint32_t r = 0; r < 4; ++r) {
        rows.b->cols[0].data->states[r] = 1;
        static_cast<colstr*>(rows.b->cols[0].data->values)[r] =
            colstr{r == 2 ? 2000u : 10u, 0, reinterpret_cast<const uint8_t*>(big.data())};
    }
    rows.b->cols[0].all_present = 1;
    // Starts at the 3 header bytes of a one-field record.
    std::vector<uint32_t> rec_lens(4, 3);
    std::vector<uint16_t> lens(4), offs(4);
    uint16_t* lp[1] = {lens.data()};
    uint16_t* op[1] = {offs.data()};
    const nrec_desc* holder = &d;
    // Below the 2002 bytes of row 2 and far above the others, so this limit, not the page,
    // decides; TearDown puts the old value back.
    global_dta_var.str_len_limit = 1024;
    EXPECT_EQ(bdta3_calc_rec_len_arr(nullptr, rows.b, 0, 4, &holder, rec_lens.data(), nullptr,
                                     nullptr, lp, op, 0, 0),
              -2665);
    /* Every field was measured before the check. */
    EXPECT_EQ(lens[2], 2002);
    // Row 3 comes after the long one and still has its 1 + 10 bytes measured, so a failing call
    // leaves the lengths filled.
    EXPECT_EQ(lens[3], 11);
    // The range up to row 2 leaves the long row out, so the same limit passes; the lengths start
    // afresh from 3.
    std::vector<uint32_t> ok(4, 3);
    EXPECT_EQ(bdta3_calc_rec_len_arr(nullptr, rows.b, 0, 2, &holder, ok.data(), nullptr, nullptr,
                                     lp, op, 0, 0),
              0);
}

}  // namespace
