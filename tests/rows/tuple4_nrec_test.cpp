/* The tuple writer: hand-checked records, later-added fields and their
   defaults, length limits, the shared cipher slot, read-back through the
   record reader and byte equality with the batch-row writer. */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "base/byte_order.h"
#include "batch/bdta3.h"
#include "crypto/cyt.h"
#include "rows/bdta3_nrec.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_read.h"
#include "rows/tuple4_clear.h"
#include "rows/tuple4_nrec.h"
#include "tuple4_test_util.h"

namespace {

using namespace ziz_test;
using TwBytes = std::vector<uint8_t>;



// Fills the two slots at the end of the tuple that the record trailer is built from: the ROWID in
// the last slot, the transaction data in the one before it. They are counted back from n_flds, so
// it works for any number of fields and also when a tail value slot sits in front of them. Just
// word1 is set here; a test of the extended format has to set word2 and the vb_ members itself.
void tw_trailer(tuple4* t, int64_t row_no, uint64_t trxid)
{
    reinterpret_cast<dop_rowid*>(t->flds[t->n_flds - 1])->val = {1, 2, row_no};
    reinterpret_cast<tuple4_mvcc*>(t->flds[t->n_flds - 2])->word1 = trxid;
}

// Writes the tuple and returns the record cut to the length its own header states. A refused tuple
// gives an empty vector, with the writer's code in *code when the caller passed one. On success
// the code must be 0, and that is checked here for all callers.
TwBytes tw_write(const tuple4* t, const nrec_desc* d, int32_t* code = nullptr)
{
    // The 0xAA filling makes a byte the writer skipped visible: a NULL field or a high byte of a
    // number that should be zero would show as 0xAA in the comparison.
    TwBytes rec(NREC_MAX_LEN + 1, 0xAA);
    // Starts at a value other than 0, so the check below fails if the writer succeeds without
    // setting the code.
    int32_t rc = 99;
    if (tuple4_convert_to_nrec(nullptr, nullptr, t, d, rec.data(), &rc) == nullptr) {
        if (code != nullptr)
            *code = rc;
        return {};
    }
    EXPECT_EQ(rc, 0);
    if (code != nullptr)
        *code = rc;
    // The length comes from the record header, so a wrong header length shows up as a wrong vector
    // size in the callers.
    rec.resize(nrec_get_len(rec.data()));
    return rec;
}

// Compares one whole record byte by byte, then the same tuple with its middle field NULL. The
// length is 2 length bytes + 1 control byte + 3 * 4 + 6 + 6 = 27, stored high byte first as 00 1B,
// while the integers and the trailer are stored low byte first.
TEST(Tuple4Nrec, ThreeIntegersGolden)
{
    T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_INT), t4_type(NTYPE_INT)});
    nrec_desc* d = td.get();
    CountingObj mem;
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d);
    ziz_types::put_int(t->flds[0], 1);
    ziz_types::put_int(t->flds[1], -2);
    ziz_types::put_int(t->flds[2], 0x01020304);
    tw_trailer(t, 0x0000A1B2C3D4E5F6, 0x77);
    /* length 27 | control byte | three little-endian integers | row number,
       transaction id: 6 bytes each */
    const TwBytes want = {0x00, 0x1B, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF,
                          0x04, 0x03, 0x02, 0x01, 0xF6, 0xE5, 0xD4, 0xC3, 0xB2, 0xA1,
                          0x77, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(tw_write(t, d), want);
    EXPECT_EQ(tuple4_get_header_size_for_nrec(3), 3u);
    /* A NULL fixed field keeps its width, zeroed; control bits 3. */
    t->flds[1]->flag = DOP_FLAG_NULL;
    // Each field has two control bits, field i at bit 2 * i. Field 1 as NULL gives 3 << 2 = 0x0C,
    // and its four bytes at offsets 7 to 10 become zero, so the record stays 27 bytes long.
    TwBytes got = tw_write(t, d);
    ASSERT_EQ(got.size(), 27u);
    EXPECT_EQ(got[2], 0x0C);
    EXPECT_EQ(TwBytes(got.begin() + 7, got.begin() + 11), TwBytes(4, 0));
    tuple4_free(nullptr, mem.get(), t, d);
}

// Runs one INT through each trailer layout and compares the bytes behind it, then has the reader
// parse the same trailer. The tuple gets the same values in each case, so differences in the bytes
// come from the descriptor flags alone.
TEST(Tuple4Nrec, TrailersByFormat)
{
    struct Case {
        const char* name;
        uint8_t ext, tail, vblock, ext_val, by_host;
        TwBytes trailer;
    };
    // The plain trailer is row number and word1. A tail value puts 8 bytes in front, and the
    // version block adds 7 bytes of fixed filling (FF, FF FF FF 7F, FF FF), whatever the vb_
    // members hold. The extended trailer is row number, vb_byte, vb_num, vb_num2 and word2, 6 + 1
    // + 4 + 2 + 6 = 19 bytes. The extra value puts word1 in front of that, 25 bytes, and a ROWID
    // kept by the host drops the row number, 13 bytes.
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, 0, {6, 0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0}},
        {"plain, version block, tail value", 0, 1, 1, 0, 0,
         {0x88, 0x77, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 6, 0, 0, 0, 0, 0,
          9, 0, 0, 0, 0, 0}},
        {"extended", 1, 0, 0, 0, 0,
         {6, 0, 0, 0, 0, 0, 0x11, 0x44, 0x33, 0x22, 0x81 & 0x7F, 0x66, 0x55, 5, 0, 0, 0, 0, 0}},
        {"extended, extra value", 1, 0, 0, 1, 0,
         {9, 0, 0, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0x11, 0x44, 0x33, 0x22, 0x01, 0x66, 0x55, 5, 0, 0, 0,
          0, 0}},
        {"extended, ROWID by host", 1, 0, 0, 0, 1,
         {0x11, 0x44, 0x33, 0x22, 0x01, 0x66, 0x55, 5, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        T4Desc td({t4_type(NTYPE_INT)});
        td.d.ext_rec = c.ext;
        td.d.has_tail_val = c.tail;
        td.d.null_vblock = c.vblock;
        td.d.has_ext_val = c.ext_val;
        td.d.rowid_by_host = c.by_host;
        nrec_desc* d = td.get();
        CountingObj mem;
        tuple4* t = tuple4_space_create(nullptr, mem.get(), d);
        ziz_types::put_int(t->flds[0], 7);
        tw_trailer(t, 6, 9);
        // These members are set for the plain cases too, which shows that a plain record ignores
        // them. In the extended ones 0x81223344 loses bit 31 and is stored as 44 33 22 01.
        auto* mv = reinterpret_cast<tuple4_mvcc*>(t->flds[t->n_flds - 2]);
        mv->word2 = 5;
        mv->vb_byte = 0x11;
        mv->vb_num = 0x81223344; /* bit 31 is never stored */
        mv->vb_num2 = 0x5566;
        // With a tail value the slots are field, tail value, transaction data, ROWID, so the tail
        // value of this one-field table is slot 1.
        if (c.tail)
            ziz_types::put_bigint(t->flds[1], 0x7788);
        const TwBytes rec = tw_write(t, d);
        ASSERT_EQ(rec.size(), 3 + 4 + c.trailer.size());
        EXPECT_EQ(TwBytes(rec.begin() + 7, rec.end()), c.trailer);
        nrec_trailer tr{};
        ASSERT_EQ(nrec_read_trailer(rec.data(), uint32_t(rec.size()), d, &tr), 0);
        // The reader takes the transaction id from the end of the trailer, which holds word2 (5)
        // in an extended record and word1 (9) in a plain one.
        EXPECT_EQ(tr.trxid, c.ext ? 5u : 9u);
        tuple4_free(nullptr, mem.get(), t, d);
    }
}

// With n_napp = 1 the INT is the one base field; the VARCHAR and the second INT are later-added
// and stand behind it, each with its own header. The VARCHAR is never set, so it is NULL in each
// case, and what varies is whether the last field has to be written.
TEST(Tuple4Nrec, LaterAddedFieldsAndDefaults)
{
    const uint8_t dflt_int[4] = {5, 0, 0, 0};
    struct Case {
        const char* name;
        uint8_t ext;
        bool last_null, last_is_default, last_has_default;
        TwBytes app; /* the later-added bytes after the base INT */
    };
    // E0 marks a NULL and 84 a value of 4 bytes. Fields can be left out from the end only while
    // reading them back gives the same value: a NULL with a default must be written, or it would
    // return as the default. The extended format also leaves out a value equal to its default,
    // here together with the NULL before it. Once the last field is written, the VARCHAR before it
    // needs its E0 to keep the position.
    const Case cases[] = {
        {"all NULL, no defaults", 0, true, false, false, {}},
        {"NULL with a default", 0, true, false, true, {0xE0, 0xE0}},
        {"equal to its default, plain", 0, false, true, true, {0xE0, 0x84, 5, 0, 0, 0}},
        {"equal to its default, extended", 1, false, true, true, {}},
        {"other than its default, extended", 1, false, false, true, {0xE0, 0x84, 6, 0, 0, 0}},
        {"no default, extended", 1, false, false, false, {0xE0, 0x84, 6, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_INT)});
        td.d.n_napp = 1;
        td.d.ext_rec = c.ext;
        // An extended record here also leaves the ROWID to the host, so its trailer is 13 bytes
        // and not 12. That is why the check below asks nrec_trailer_len for the length.
        td.d.rowid_by_host = c.ext;
        if (c.last_has_default) {
            td.fld[2].dflt_len = 4;
            td.fld[2].dflt_val = dflt_int;
        }
        nrec_desc* d = td.get();
        CountingObj mem;
        tuple4* t = tuple4_space_create(nullptr, mem.get(), d);
        ziz_types::put_int(t->flds[0], 1);
        if (!c.last_null)
            ziz_types::put_int(t->flds[2], c.last_is_default ? 5 : 6);
        const TwBytes rec = tw_write(t, d);
        ASSERT_FALSE(rec.empty());
        const size_t trailer = nrec_trailer_len(d);
        // The base part ends at byte 7 (3 header bytes and the 4-byte INT), so what lies between
        // it and the trailer is exactly the later-added part.
        EXPECT_EQ(TwBytes(rec.begin() + 7, rec.end() - long(trailer)), c.app);
        /* Whatever was left out reads back as default or NULL. */
        std::vector<nrec_fld_view> v(3);
        ASSERT_EQ(nrec_read_flds(rec.data(), uint32_t(rec.size()), d, v.data()), 0);
        EXPECT_EQ(v[1].data, nullptr);
        if (c.last_null && !c.last_has_default) {
            EXPECT_EQ(v[2].data, nullptr);
        } else if (!c.last_null) {
            ASSERT_NE(v[2].data, nullptr);
            EXPECT_EQ(zq_get_le32(v[2].data), c.last_is_default ? 5u : 6u);
        }
        tuple4_free(nullptr, mem.get(), t, d);
    }
}

// Checks the limit of the descriptor first, then the limit on one later-added value. Both are
// refused with the same code and no record.
TEST(Tuple4Nrec, LengthLimits)
{
    T4Desc td({t4_type(NTYPE_VARCHAR, 200), t4_type(NTYPE_VARCHAR, 200)});
    nrec_desc* d = td.get();
    CountingObj mem;
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d);
    t4_text(mem, t->flds[0], std::string(100, 'a'));
    t4_text(mem, t->flds[1], std::string(50, 'b'));
    const TwBytes rec = tw_write(t, d);
    // Each text takes one length byte here: 3 + (1 + 100) + (1 + 50) + 12 = 167.
    ASSERT_EQ(rec.size(), 3 + 101 + 51 + 12u);
    struct Case {
        uint16_t max;
        int32_t code;
    };
    // The limit is inclusive, so 167 passes and 166 fails though just the last trailer byte is too
    // many. A limit of 104 is used up when the first text is written, before the second text or
    // the trailer is reached.
    const Case cases[] = {
        {uint16_t(rec.size()), 0},          /* exactly the limit */
        {uint16_t(rec.size() - 1), -2665},  /* the trailer passes it */
        {uint16_t(3 + 101), -2665},         /* the base part reaches it */
        {0, 0},                             /* no limit */
    };
    for (const Case& c : cases) {
        d->max_rec_len = c.max;
        // Starts at 1, so the expected 0 proves that the writer sets the code on success as well.
        int32_t code = 1;
        const TwBytes got = tw_write(t, d, &code);
        EXPECT_EQ(code, c.code) << c.max;
        EXPECT_EQ(got.empty(), c.code != 0);
    }
    d->max_rec_len = 0;
    /* A later-added value longer than a header can say. */
    T4Desc td2({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 9000)});
    td2.d.n_napp = 1;
    nrec_desc* d2 = td2.get();
    tuple4* t2 = tuple4_space_create(nullptr, mem.get(), d2);
    ziz_types::put_int(t2->flds[0], 1);
    // 8191 (0x1FFF) is the longest later-added value that gets through, and 8192 is one too many.
    // The column allows 9000, so it is the record format that refuses the value. The accepted one
    // takes a 2-byte header, which gives 3 + 4 + 2 + 8191 + 12 bytes.
    t4_text(mem, t2->flds[1], std::string(8192, 'z'));
    int32_t code = 0;
    EXPECT_TRUE(tw_write(t2, d2, &code).empty());
    EXPECT_EQ(code, -2665);
    t4_text(mem, t2->flds[1], std::string(8191, 'z'));
    EXPECT_EQ(tw_write(t2, d2, &code).size(), 3 + 4 + 2 + 8191 + 12u);
    tuple4_free(nullptr, mem.get(), t2, d2);
    tuple4_free(nullptr, mem.get(), t, d);
    EXPECT_EQ(mem.live(), 0u);
}

/* A stand-in cipher: the bytes reversed behind a 4-byte tag, or whatever
   length the case asks for. */
uint16_t g_tw_forced = 0;
// Works without state apart from g_tw_forced, so the expected bytes can be written by hand: "abc"
// becomes "ENC:cba", 7 bytes.
void tw_cipher(void*, const void*, const ntype*, const uint8_t* plain, uint16_t len, uint8_t* out,
               uint16_t* out_len)
{
    // A forced length is reported without touching the output, since those cases look at how the
    // writer judges the length and not at the content.
    if (g_tw_forced != 0) {
        *out_len = g_tw_forced;
        return;
    }
    std::memcpy(out, "ENC:", 4);
    for (uint32_t i = 0; i < len; ++i)
        out[4 + i] = plain[len - 1 - i];
    *out_len = uint16_t(len + 4);
}

// The second field is enciphered, the first is not. The cipher is registered through the setter of
// the batch writer's header, and the tuple writer calls the same one. The cipher returns no
// status, so the length it reports is all the writer can judge it by.
TEST(Tuple4Nrec, EncipheredFieldsThroughTheSharedSlot)
{
    nrec_cipher_info ci{};
    T4Desc td({t4_type(NTYPE_VARCHAR, 100), t4_type(NTYPE_VARCHAR, 100)});
    td.fld[1].encrypted = 1;
    td.fld[1].cipher = &ci;
    nrec_desc* d = td.get();
    CountingObj mem;
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d);
    t4_text(mem, t->flds[0], "plain");
    t4_text(mem, t->flds[1], "abc");
    bdta3_nrec_set_encrypt(tw_cipher);
    struct Case {
        uint16_t forced;
        int32_t code;
    };
    // The accepted output is at most the plain length plus 324. For "abc" that is 327, so 327
    // passes, while 328 and 0xFFFF are refused.
    const Case cases[] = {{0, 0}, {0xFFFF, -6148}, {3 + 325, -6148}, {3 + 324, 0}};
    for (const Case& c : cases) {
        g_tw_forced = c.forced;
        int32_t code = 1;
        const TwBytes rec = tw_write(t, d, &code);
        EXPECT_EQ(code, c.code) << c.forced;
        if (c.forced == 0) {
            // The length byte counts the enciphered bytes: 0x80 + 7 = 0x87. The field begins at
            // offset 9, behind the 3 header bytes and the 6 bytes of "plain".
            const TwBytes want_field = {0x87, 'E', 'N', 'C', ':', 'c', 'b', 'a'};
            ASSERT_EQ(rec.size(), 3 + 6 + 8 + 12u);
            EXPECT_EQ(TwBytes(rec.begin() + 9, rec.begin() + 17), want_field);
        }
    }
    // Both the forced length and the registered cipher outlive this test, so they are put back for
    // tests that run later in the same process.
    g_tw_forced = 0;
    bdta3_nrec_set_encrypt(nullptr);
    tuple4_free(nullptr, mem.get(), t, d);
}

// Three values that do not come from the plain slots: fields 0 and 2 are taken from flds2 and
// field 1 from the manual cipher slot. The plain slots hold different values on purpose, so a
// writer that took the wrong one would fail the comparison.
TEST(Tuple4Nrec, OutTextAndManualValues)
{
    nrec_cipher_info manual{};
    manual.mode = 'M';
    T4Desc td({t4_type(NTYPE_VARCHAR, 100), t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 100)});
    td.d.using_outtext = 1;
    td.d.n_napp = 2;
    td.fld[0].outtext_ok = 1;
    td.fld[2].outtext_ok = 1;
    td.fld[1].cipher = &manual;
    td.fld[1].encrypted = 1;
    nrec_desc* d = td.get();
    CountingObj mem;
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d);
    t4_text(mem, t->flds[0], "expanded value");
    ziz_types::put_int(t->flds[1], 7);
    t4_text(mem, t->flds[2], "x");
    const ntype vb = t4_type(NTYPE_VARBINARY, 32767);
    // The replacement is a VARBINARY value whatever the field's own type is. The tuple owns it
    // from here on, and tuple4_free has to release it, as the final count of live memory checks.
    t->flds2[0] = tuple4_fld_data_alloc(nullptr, mem.get(), &vb);
    t4_text(mem, t->flds2[0], "Zc");
    t->flds2[2] = tuple4_fld_data_alloc(nullptr, mem.get(), &vb);
    t4_text(mem, t->flds2[2], "Q");
    // The manual slots have to exist before cyt_flds is read and filled below.
    ASSERT_EQ(tuple4_cyt_manual_create(nullptr, mem.get(), t), 0);
    auto** cyt = static_cast<dop_data**>(t->cyt_flds);
    // Six bytes for a 4-byte INT: the stored form goes into the record as it is, without a length
    // byte and without being cut to the width of the type.
    const uint8_t stored[] = {9, 8, 7, 6, 5, 4};
    ASSERT_EQ(tuple4_fill_from_nrec_cyt_manual(nullptr, mem.get(), 1, stored, 6, cyt), 0);
    // The later-added field carries its state in its own header: 0xA1 is 0x80 + (1 << 5) + length
    // 1, where 1 is the out-text state that field 0 has in the control byte.
    const TwBytes rec = tw_write(t, d);
    /* control bits: field 0 out-text (1), field 1 in row (0) */
    const TwBytes want = {0x01, 0x82, 'Z', 'c', 9, 8, 7, 6, 5, 4, 0xA1, 'Q'};
    ASSERT_GE(rec.size(), 2 + want.size());
    EXPECT_EQ(TwBytes(rec.begin() + 2, rec.begin() + 2 + long(want.size())), want);
    tuple4_free(nullptr, mem.get(), t, d);
    EXPECT_EQ(mem.live(), 0u);
}

// Writes a field list entry by entry instead of a whole tuple. Each call adds the field's control
// bits to the record and moves pos behind the bytes it wrote, so the calls must follow the order
// of the fields.
TEST(Tuple4Nrec, FieldListEntriesAtTheirPositions)
{
    T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 20), t4_type(NTYPE_INT)});
    nrec_desc* d = td.get();
    uint16_t nos[] = {0, 1, 2};
    CountingObj mem;
    fillinfo* l = tuple4_fillinfo_space_create_low(nullptr, mem.get(), d, nos, 3, 1);
    ziz_types::put_int(l->flds[0], 3);
    t4_text(mem, l->flds[1], "hi");
    TwBytes rec(64, 0xEE);
    // The control byte is built up over the three calls, so it must start at zero; the 0xEE
    // filling would leave stray bits.
    rec[2] = 0;
    // Data starts behind 2 length bytes and 1 control byte. The caller reserves them, as these
    // calls write just the fields.
    uint8_t* pos = rec.data() + 3;
    for (uint16_t k = 0; k < 3; ++k)
        ASSERT_EQ(tuple4_fillinfo_write_data_to_nrec(nullptr, mem.get(), l, k, d, rec.data(), &pos),
                  0);
    // Entry 2 is never set and so is NULL: 3 << 4 = 0x30 in the control byte and four zero bytes.
    // The end position is 3 + 4 + 3 + 4 = 14.
    const TwBytes want = {0x30, 3, 0, 0, 0, 0x82, 'h', 'i', 0, 0, 0, 0};
    EXPECT_EQ(TwBytes(rec.begin() + 2, rec.begin() + 14), want);
    EXPECT_EQ(pos - rec.data(), 14);
    tuple4_fillinfo_free(nullptr, mem.get(), l, d);
    EXPECT_EQ(mem.live(), 0u);
}

// Runs its test with a global page size of 8192. The setting belongs to the whole process, so the
// old value is kept and put back in TearDown, which runs even when an ASSERT ends the test early.
class Tuple4NrecTwoWriters : public testing::Test {
protected:
    void SetUp() override
    {
        saved_ = ini_get_global_page_size();
        ziz_test::set_live(INI_PARA_GLOBAL_PAGE_SIZE, 8192);
    }
    void TearDown() override { ziz_test::set_live(INI_PARA_GLOBAL_PAGE_SIZE, saved_); }
    uint32_t saved_ = 0;
};

/* Seeded rows through both writers: the same bytes. Later-added fields
   carry defaults here, since the batch writer writes a NULL one as E0
   where the tuple writer may leave it out; without defaults both records
   still read back the same values. */
TEST_F(Tuple4NrecTwoWriters, SameBytesAsTheBatchWriter)
{
    // The fixed seed gives the same rows in each run, so a failing row named by the trace can be
    // run again. Adding or moving a call of rng() changes all rows after it.
    std::mt19937 rng(5550);
    // The first three columns are the table's fields. The other two feed the trailer, the BIGINT
    // as transaction id and the ROWID as row number, and are never NULL.
    const std::vector<uint16_t> types = {NTYPE_INT, NTYPE_VARCHAR, NTYPE_BIGINT, NTYPE_BIGINT,
                                         NTYPE_ROWID};
    constexpr uint32_t kRows = 96;
    CountingObj mem;
    bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), uint16_t(types.size()), types.data(),
                                         kRows);
    ASSERT_NE(b, nullptr);
    b->n_rows = kRows;
    // The batch column below points into these strings and does not copy them at that place. The
    // vector gets its full size at once and is not resized later, or the pointers would dangle.
    std::vector<std::string> texts(kRows);
    for (uint32_t r = 0; r < kRows; ++r) {
        texts[r] = std::string(rng() % 300, char('a' + r % 26));
        // State 0 is NULL and 1 a value, so about a quarter of the values in each field are NULL.
        for (uint16_t c = 0; c < 3; ++c)
            b->cols[c].data->states[r] = rng() % 4 == 0 ? 0 : 1;
        b->cols[3].data->states[r] = 1;
        b->cols[4].data->states[r] = 1;
        static_cast<int32_t*>(b->cols[0].data->values)[r] = int32_t(rng());
        static_cast<colstr*>(b->cols[1].data->values)[r] =
            colstr{uint32_t(texts[r].size()), 0, reinterpret_cast<const uint8_t*>(texts[r].data())};
        // The shift lifts most values above 32 bits, so a BIGINT cut to four bytes would be
        // noticed.
        static_cast<int64_t*>(b->cols[2].data->values)[r] = int64_t(rng()) << 20;
        static_cast<int64_t*>(b->cols[3].data->values)[r] = int64_t{7} * r;
        zqrd rid{1, 2, int64_t{r} + 500};
        std::memcpy(static_cast<zqrd*>(b->cols[4].data->values) + r, &rid, sizeof rid);
    }
    // Gives the defaults a non-null pointer with length 0.
    const uint8_t empty = 0;
    for (int with_dflt : {1, 0})
        for (uint16_t n_napp = 1; n_napp <= 3; ++n_napp) {
            T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 300), t4_type(NTYPE_BIGINT)});
            td.d.n_napp = n_napp;
            if (with_dflt)
                for (auto& f : td.fld) {
                    f.dflt_len = 0;
                    f.dflt_val = &empty;
                }
            nrec_desc* d = td.get();
            tuple4* t = tuple4_space_create(nullptr, mem.get(), d);
            for (uint32_t r = 0; r < kRows; ++r) {
                SCOPED_TRACE(testing::Message() << "napp " << n_napp << " row " << r);
                TwBytes brec(8192, 0);
                int32_t code = 0;
                ASSERT_NE(bdta3_convert_to_nrec(nullptr, mem.get(), b, r, 0, d, brec.data(),
                                                nullptr, 0, &code, 0, 0, 1, 0, nullptr),
                          nullptr)
                    << code;
                brec.resize(nrec_get_len(brec.data()));
                // One tuple serves all rows. Without clearing it, a field that is NULL in this row
                // would keep the value of an earlier one.
                tuple4_clear_data(nullptr, mem.get(), t, d);
                if (b->cols[0].data->states[r] != 0)
                    ziz_types::put_int(t->flds[0], static_cast<int32_t*>(b->cols[0].data->values)[r]);
                if (b->cols[1].data->states[r] != 0)
                    t4_text(mem, t->flds[1], texts[r]);
                if (b->cols[2].data->states[r] != 0)
                    ziz_types::put_bigint(t->flds[2], static_cast<int64_t*>(b->cols[2].data->values)[r]);
                // Must match what columns 3 and 4 hold for this row, 7 * r and r + 500, as the
                // trailers are part of the byte comparison.
                tw_trailer(t, int64_t{r} + 500, 7u * r);
                const TwBytes trec = tw_write(t, d);
                if (with_dflt) {
                    EXPECT_EQ(trec, brec);
                    continue;
                }
                // Without defaults the tuple writer may drop NULLs at the end, so the records can
                // differ in length. They are compared by what the reader returns for each field.
                std::vector<nrec_fld_view> vt(3), vb(3);
                ASSERT_EQ(nrec_read_flds(trec.data(), uint32_t(trec.size()), d, vt.data()), 0);
                ASSERT_EQ(nrec_read_flds(brec.data(), uint32_t(brec.size()), d, vb.data()), 0);
                for (int i = 0; i < 3; ++i) {
                    // Checked first and fatal, so the comparison below does not run with one side
                    // NULL.
                    ASSERT_EQ(vt[i].data == nullptr, vb[i].data == nullptr) << i;
                    ASSERT_EQ(vt[i].len, vb[i].len);
                    if (vt[i].data != nullptr) {
                        EXPECT_EQ(std::memcmp(vt[i].data, vb[i].data, vt[i].len), 0);
                    }
                }
            }
            tuple4_free(nullptr, mem.get(), t, d);
        }
    bdta3_free2(nullptr, mem.get(), b);
    EXPECT_EQ(mem.live(), 0u);
}

}  // namespace

namespace {

using namespace ziz_test;

/* Every size answer is the length the writer then writes. */
TEST(Tuple4NrecSize, SizesEqualBytesWritten)
{
    std::mt19937 rng(104);
    struct Shape {
        const char* name;
        uint16_t n_napp;
        uint8_t ext, tail, vblock, ext_val, by_host;
    };
    // The number behind the name is n_napp: 5 makes all five fields base fields, 2 and 3 leave the
    // rest later-added, so both ways of storing a length are measured.
    const Shape shapes[] = {
        {"plain", 5, 0, 0, 0, 0, 0},       {"tail value and version block", 5, 0, 1, 1, 0, 0},
        {"later-added", 2, 0, 0, 0, 0, 0}, {"extended", 3, 1, 0, 0, 1, 0},
        {"ROWID by host", 3, 1, 0, 0, 0, 1},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 400), t4_type(NTYPE_CHAR, 12),
                   t4_type(NTYPE_BIGINT), t4_type(NTYPE_VARBINARY, 200)});
        td.d.n_napp = s.n_napp;
        td.d.ext_rec = s.ext;
        td.d.has_tail_val = s.tail;
        td.d.null_vblock = s.vblock;
        td.d.has_ext_val = s.ext_val;
        td.d.rowid_by_host = s.by_host;
        nrec_desc* d = td.get();
        CountingObj mem;
        tuple4* t = tuple4_space_create(nullptr, mem.get(), d);
        // Each field is NULL in about a third of the rounds, and the lengths start at 0, so empty
        // values are measured as well as NULLs.
        for (int round = 0; round < 40; ++round) {
            tuple4_clear_data(nullptr, mem.get(), t, d);
            if (rng() % 3 != 0)
                ziz_types::put_int(t->flds[0], int32_t(rng()));
            if (rng() % 3 != 0)
                t4_text(mem, t->flds[1], std::string(rng() % 400, 'v'));
            if (rng() % 3 != 0)
                t4_text(mem, t->flds[2], std::string(rng() % 13, 'c'));
            if (rng() % 3 != 0)
                ziz_types::put_bigint(t->flds[3], int64_t(rng()));
            if (rng() % 3 != 0)
                t4_text(mem, t->flds[4], std::string(rng() % 200, 'b'));
            int32_t code = 1;
            const int32_t size = tuple4_get_size_for_nrec(t, d, &code);
            EXPECT_EQ(code, 0);
            const TwBytes rec = tw_write(t, d);
            ASSERT_FALSE(rec.empty());
            EXPECT_EQ(size_t(size), rec.size()) << "round " << round;
            // The data size leaves out header and trailer. Adding both must give the full length,
            // and the header counts control bits for the n_napp base fields alone.
            const int32_t data = tuple4_get_data_size_for_nrec(t, d, nullptr);
            EXPECT_EQ(size_t(data) + tuple4_get_header_size_for_nrec(s.n_napp) +
                          nrec_trailer_len(d),
                      rec.size());
            const int32_t one = tuple4_get_napp_unfixed_data_size_for_nrec_ex(&d->flds[1],
                                                                              t->flds[1], 0);
            const auto* str = reinterpret_cast<const dop_nstr*>(t->flds[1]);
            // Field 1 is a base field in all shapes, so it has a one-byte length below 128 and two
            // bytes from there on: 127 characters take 128 bytes, 128 take 130. A NULL takes none,
            // as its control bits say it all.
            EXPECT_EQ(one, DOP_FLAG_IS_NULL(str->flag)
                               ? 0
                               : int32_t(str->len + (str->len < 128 ? 1 : 2)));
        }
        tuple4_free(nullptr, mem.get(), t, d);
        EXPECT_EQ(mem.live(), 0u);
    }
}

}  // namespace

namespace {

using namespace ziz_test;

/* A NULL enciphered INTEGER keeps the cipher's column size, zeroed, in the
   record and in its size; a value goes through the shared cipher slot. */
TEST(Tuple4NrecSize, NullEncipheredIntegerTakesCipherWidth)
{
    // An INTEGER has 4 bytes. CFB keeps that length, SHA1 adds its 20-byte digest to make 24, and
    // CBC fills up to one AES block of 16.
    const struct {
        uint32_t cipher, digest;
        uint32_t width;
    } cases[] = {
        {CYT_AES256_CFB, 0xFFFFFFFF, 4},
        {CYT_AES256_CFB, CYT_SHA1, 24},
        {CYT_AES256_CBC, 0xFFFFFFFF, 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        nrec_cipher_info ci{c.cipher, 0, {}, 0, c.digest, 0, {}, 0};
        T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_INT)});
        td.fld[0].encrypted = 1;
        td.fld[0].cipher = &ci;
        nrec_desc* d = td.get();
        CountingObj mem;
        tuple4* t = tuple4_space_create(nullptr, mem.get(), d);
        // Just the second field gets a value. The first stays NULL, so the test needs no
        // registered cipher: the width follows from the cipher and digest ids in the descriptor.
        ziz_types::put_int(t->flds[1], 9);
        const TwBytes rec = tw_write(t, d);
        ASSERT_EQ(rec.size(), 3 + c.width + 4 + 12);
        // Field 0 is NULL, so its two bits give 0x03, and the zeroed bytes keep field 1 at the
        // same place as behind a real enciphered value.
        EXPECT_EQ(rec[2], 0x03);
        EXPECT_EQ(TwBytes(rec.begin() + 3, rec.begin() + 3 + c.width), TwBytes(c.width, 0));
        EXPECT_EQ(tuple4_get_size_for_nrec(t, d, nullptr), int32_t(rec.size()));
        tuple4_free(nullptr, mem.get(), t, d);
    }
}

}  // namespace
