/* Filling tuples and field lists from stored records through the fake
   host's record hooks: values back as written, the position cache, out-text
   with its stored form kept, pseudo fields, deciphering through the slot,
   and the checks on what the hooks answer. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fake_dta_records.h"
#include "rows/bdta3_nrec.h"
#include "rows/nrec_cipher_slot.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_hooks.h"
#include "rows/nrec_read.h"
#include "rows/tuple4_clear.h"
#include "rows/tuple4_cyt.h"
#include "rows/tuple4_fill.h"
#include "rows/tuple4_inner.h"
#include "rows/tuple4_nrec.h"
#include "tuple4_test_util.h"

namespace {

using namespace ziz_test;
using TfBytes = std::vector<uint8_t>;


// The value is read without a look at the flag, so NULL has to be tested separately.
int32_t tf_int_of(const dop_data* n) { return reinterpret_cast<const dop_int*>(n)->val; }
int64_t tf_big_of(const dop_data* n) { return reinterpret_cast<const dop_bigint*>(n)->val; }

// Writes the tuple and returns exactly the record's bytes, so that records can be compared as a
// whole. A refusal is reported as a test failure and gives an empty vector.
TfBytes tf_write(const tuple4* t, const nrec_desc* d, CountingObj& mem)
{
    // Filled with 0xAA, so a byte the writer leaves out stands out in a comparison instead of
    // passing for a zero.
    TfBytes rec(NREC_MAX_LEN + 1, 0xAA);
    int32_t rc = 99;
    if (tuple4_convert_to_nrec(nullptr, mem.get(), t, d, rec.data(), &rc) == nullptr) {
        ADD_FAILURE() << "writer refused the tuple: " << rc;
        return {};
    }
    rec.resize(nrec_get_len(rec.data()));
    return rec;
}

// The last two slots of a tuple are the row versions and then the row id, whatever the number of
// fields, so both are reached by counting back from n_flds.
void tf_trailer(tuple4* t, int64_t row_no, uint64_t trxid)
{
    reinterpret_cast<dop_rowid*>(t->flds[t->n_flds - 1])->val = {0, 0, row_no};
    reinterpret_cast<tuple4_mvcc*>(t->flds[t->n_flds - 2])->word1 = trxid;
}

/* INTEGER, VARCHAR(100), CHAR(10), VARCHAR(300), INTEGER, then two
   later-added fields: INTEGER with default 7 and VARCHAR(20). */
struct TfMixed {
    // dflt_val points into this object, so a copy would still refer to the array of the first one;
    // the tests use each instance in place.
    TfMixed()
        : td({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 100), t4_type(NTYPE_CHAR, 10),
              t4_type(NTYPE_VARCHAR, 300), t4_type(NTYPE_INT), t4_type(NTYPE_INT),
              t4_type(NTYPE_VARCHAR, 20)})
    {
        td.d.n_napp = 5;
        // Only field 0 gets an offset. Field 4 is an integer too, but it comes after varying
        // fields and so has to be found by walking.
        td.fld[0].rec_off = 0;
        td.fld[5].dflt_len = 4;
        td.fld[5].dflt_val = dflt7;
        d = td.get();
    }
    T4Desc td;
    uint8_t dflt7[4] = {7, 0, 0, 0};
    nrec_desc* d;
};

void tf_fill_mixed(CountingObj& mem, tuple4* t, int32_t seed, bool with_app)
{
    ziz_types::put_int(t->flds[0], seed);
    std::string name = "v";
    name += std::to_string(seed);
    t4_text(mem, t->flds[1], name);
    t4_text(mem, t->flds[2], "c");
    // More than 127 bytes, which forces the two-byte length prefix, while the name before it has
    // the one-byte form.
    t4_text(mem, t->flds[3], std::string(200 + seed, 'x'));
    ziz_types::put_int(t->flds[4], -seed);
    // Without this part the later-added fields stay NULL, which lets the writer leave them out of
    // the record.
    if (with_app) {
        ziz_types::put_int(t->flds[5], 99);
        t4_text(mem, t->flds[6], "later");
    }
    tf_trailer(t, 1000 + seed, 77);
}

TEST(Tuple4Fill, TupleReadsBackWhatWasWrittenWalkingOnce)
{
    FakeRecordHost host;
    TfMixed m;
    CountingObj mem;
    tuple4* src = tuple4_space_create(nullptr, mem.get(), m.d);
    tf_fill_mixed(mem, src, 5, true);
    const TfBytes rec = tf_write(src, m.d, mem);
    int32_t code = 1;
    tuple4* t = tuple4_from_nrec(nullptr, mem.get(), rec.data(), m.d, &code);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(tf_int_of(t->flds[0]), 5);
    EXPECT_EQ(t4_get(t->flds[1]), "v5");
    EXPECT_EQ(t4_get(t->flds[2]), "c");
    EXPECT_EQ(t4_get(t->flds[3]), std::string(205, 'x'));
    EXPECT_EQ(tf_int_of(t->flds[4]), -5);
    EXPECT_EQ(tf_int_of(t->flds[5]), 99);
    EXPECT_EQ(t4_get(t->flds[6]), "later");
    EXPECT_EQ(reinterpret_cast<dop_rowid*>(t->flds[8])->val.rowno, 1005);
    EXPECT_EQ(reinterpret_cast<tuple4_mvcc*>(t->flds[7])->word1, 77u);
    /* Field 0 by its offset; the first walked field by 11, the rest on
       from the cache by 12. */
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_FIXED), 1);
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_WALK), 1);
    // Field 1 starts the walk and leaves its position in the cache; fields 2 to 6 continue from
    // there. That makes 5 calls, where a walk from the start for each would show up in the count
    // before.
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_WALK_ON), 5);
    /* The writer gives the same bytes back from the filled tuple. */
    EXPECT_EQ(tf_write(t, m.d, mem), rec);
    tuple4_free(nullptr, mem.get(), t, m.d);
    tuple4_free(nullptr, mem.get(), src, m.d);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(Tuple4Fill, AbsentLaterFieldsReadAsDefaultOrNull)
{
    FakeRecordHost host;
    TfMixed m;
    CountingObj mem;
    tuple4* src = tuple4_space_create(nullptr, mem.get(), m.d);
    tf_fill_mixed(mem, src, 1, false);
    /* Written before field 5 had its default: nothing after field 4. */
    m.td.fld[5].dflt_len = NREC_NO_DEFAULT;
    const TfBytes rec = tf_write(src, m.d, mem);
    // The default comes back only for reading. Field 5 is missing from the record and now reads as
    // 7, while field 6 has no default and reads as NULL.
    m.td.fld[5].dflt_len = 4;
    tuple4* t = tuple4_from_nrec(nullptr, mem.get(), rec.data(), m.d, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->flds[5]->flag, uint32_t{DOP_FLAG_VALUE});
    EXPECT_EQ(tf_int_of(t->flds[5]), 7);
    EXPECT_TRUE(DOP_FLAG_IS_NULL(t->flds[6]->flag));
    tuple4_free(nullptr, mem.get(), t, m.d);
    tuple4_free(nullptr, mem.get(), src, m.d);
}

TEST(Tuple4Fill, GoldenThreeIntegers)
{
    FakeRecordHost host;
    T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_INT), t4_type(NTYPE_INT)});
    // Offsets 0, 4 and 8: a NULL fixed-width field still takes its four bytes, which is why the EE
    // filler stands in the record.
    for (uint16_t i = 0; i < 3; ++i)
        td.fld[i].rec_off = uint16_t(4 * i);
    nrec_desc* d = td.get();
    /* 27 bytes: length, one control byte (field 1 NULL: bits 3 at 2-3),
       three integers, row number 0x0102030405, transaction id 9. */
    const TfBytes rec = {0x00, 0x1B, 0x0C, 0x05, 0x00, 0x00, 0x00, 0xEE, 0xEE, 0xEE, 0xEE,
                         0xFE, 0xFF, 0xFF, 0xFF, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00,
                         0x09, 0x00, 0x00, 0x00, 0x00, 0x00};
    CountingObj mem;
    tuple4* t = tuple4_from_nrec(nullptr, mem.get(), rec.data(), d, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(tf_int_of(t->flds[0]), 5);
    EXPECT_TRUE(DOP_FLAG_IS_NULL(t->flds[1]->flag));
    EXPECT_EQ(tf_int_of(t->flds[2]), -2);
    // Row number and transaction id are six bytes each with the lowest byte first, so 05 04 03 02
    // 01 00 reads as 0x0102030405.
    EXPECT_EQ(reinterpret_cast<dop_rowid*>(t->flds[4])->val.rowno, 0x0102030405);
    EXPECT_EQ(reinterpret_cast<dop_rowid*>(t->flds[4])->val.epno, 0);
    EXPECT_EQ(reinterpret_cast<tuple4_mvcc*>(t->flds[3])->word1, 9u);
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_FIXED), 3);
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_WALK), 0);
    /* A length word below header + trailer is refused before any hook. */
    TfBytes shorter = rec;
    // 3 bytes of header and 12 of trailer need at least 15, so 14 is the first length that is too
    // short.
    shorter[1] = 14;
    int32_t code = 0;
    EXPECT_EQ(tuple4_from_nrec(nullptr, mem.get(), shorter.data(), d, &code), nullptr);
    EXPECT_EQ(code, NREC_ERR_BAD_REC);
    // Still 3 from the good record: the length was refused before a hook could be given the
    // damaged record.
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_FIXED), 3);
    tuple4_free(nullptr, mem.get(), t, d);
    EXPECT_EQ(mem.live(), 0u);
}

/* INTEGER, VARCHAR(2000) that may be out-text. */
struct TfOuttext {
    TfOuttext() : td({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 2000)})
    {
        td.fld[0].rec_off = 0;
        td.fld[1].outtext_ok = 1;
        // Only the address matters here: the test checks that this same pointer reaches the host's
        // out-text hook.
        td.fld[1].cipher = &cipher_tag;
        td.d.using_outtext = 1;
        d = td.get();
    }
    /* The record of (v, text) with text stored out-text. */
    TfBytes record(int32_t v, const std::string& text)
    {
        // The stored bytes are kept beside the record so a test can compare the second node with
        // them.
        stored = fake_outtext(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        TfBytes r = {0, 0, 0x04};  // field 1 control bits 1
        for (int i = 0; i < 4; ++i)
            r.push_back(uint8_t(uint32_t(v) >> (8 * i)));
        // Up to 127 bytes the prefix is one byte with the top bit set, so 100 becomes 0xE4. Longer
        // values take two bytes, high byte first, so 300 becomes 01 2C.
        if (stored.size() <= 127) {
            r.push_back(uint8_t(0x80 | stored.size()));
        } else {
            r.push_back(uint8_t(stored.size() >> 8));
            r.push_back(uint8_t(stored.size()));
        }
        r.insert(r.end(), stored.begin(), stored.end());
        r.insert(r.end(), 12, 0);
        // The total length goes in last, high byte first, since the size is known only after the
        // trailer has been added.
        r[0] = uint8_t(r.size() >> 8);
        r[1] = uint8_t(r.size());
        return r;
    }
    T4Desc td;
    nrec_desc* d;
    int cipher_tag = 0;
    std::vector<uint8_t> stored;
};

TEST(Tuple4Fill, OuttextKeepsStoredFormAndFreesItOnTheNextRecord)
{
    FakeRecordHost host;
    TfOuttext o;
    CountingObj mem;
    const std::string text(1500, 'q');
    const TfBytes rec = o.record(3, text);
    tuple4* t = tuple4_space_create(nullptr, mem.get(), o.d);
    ASSERT_EQ(tuple4_from_nrec_with_space(nullptr, mem.get(), rec.data(), o.d, t), 0);
    EXPECT_EQ(t4_get(t->flds[1]), text);
    // An out-text field has two nodes: flds holds the expanded text and flds2 the stored form. The
    // integer has only one, shared by both arrays.
    ASSERT_NE(t->flds2[1], t->flds[1]);
    EXPECT_EQ(t4_get(t->flds2[1]),
              std::string(o.stored.begin(), o.stored.end()));
    EXPECT_EQ(t->flds2[0], t->flds[0]);
    EXPECT_EQ(host.last_outtext_cipher, &o.cipher_tag);
    /* The writer puts the stored form back with control bits 1. */
    EXPECT_EQ(tf_write(t, o.d, mem), rec);
    /* The next record in-row: the out-text node goes first. */
    const dop_data* old = t->flds2[1];
    // 21 bytes: 3 of header, 4 for the integer, 2 for the one-letter text and 12 of trailer.
    // Control byte 0 marks both values as stored in the row.
    const TfBytes rec2 = {0x00, 0x15, 0x00, 1, 0, 0, 0, 0x81, 'z', 0, 0, 0,
                          0,    0,    0,    0, 0, 0, 0, 0,    0};
    ASSERT_EQ(tuple4_from_nrec_with_space(nullptr, mem.get(), rec2.data(), o.d, t), 0);
    EXPECT_EQ(t->flds2[1], t->flds[1]);
    EXPECT_EQ(t4_get(t->flds[1]), "z");
    EXPECT_FALSE(mem.owns(old));
    /* Reading the out-text record twice leaves one stored node. */
    ASSERT_EQ(tuple4_from_nrec_with_space(nullptr, mem.get(), rec.data(), o.d, t), 0);
    // The second read finds a stored node left by the first and has to release it before making
    // its own, or the count at the end would not be 0.
    ASSERT_EQ(tuple4_from_nrec_with_space(nullptr, mem.get(), rec.data(), o.d, t), 0);
    tuple4_free(nullptr, mem.get(), t, o.d);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(Tuple4Fill, OuttextWithoutSecondArrayFails)
{
    FakeRecordHost host;
    TfOuttext o;
    CountingObj mem;
    const TfBytes rec = o.record(3, "abc");
    uint16_t nos[] = {0, 1};
    fillinfo* list = tuple4_fillinfo_space_create_low(nullptr, mem.get(), o.d, nos, 2, 0);
    ASSERT_NE(list, nullptr);
    // The array is hidden for one call and then put back, because the later fill needs it and the
    // list has to be freed in its original shape.
    dop_data** second = list->flds2;
    list->flds2 = nullptr;
    EXPECT_EQ(tuple4_fill_data(nullptr, list, rec.data(), mem.get(), o.d), -1);
    // Field 0 comes before the failing field and keeps the value just read.
    EXPECT_EQ(tf_int_of(list->flds[0]), 3);
    list->flds2 = second;
    ASSERT_EQ(tuple4_fill_data(nullptr, list, rec.data(), mem.get(), o.d), 0);
    EXPECT_EQ(t4_get(list->flds[1]), "abc");
    /* A damaged out-text stream is the host's failure. */
    TfBytes bad = rec;
    // The stream starts at byte 8, after 3 of header, 4 of integer and a one-byte prefix, so byte
    // 9 is its second.
    bad[9] ^= 0xFF;  // the stream's second header byte
    EXPECT_LT(tuple4_fill_data(nullptr, list, bad.data(), mem.get(), o.d), 0);
    tuple4_fillinfo_free(nullptr, mem.get(), list, o.d);
    EXPECT_EQ(mem.live(), 0u);
}

/* A field list over the mixed descriptor: entries ascending walk on from
   the last varying field; one out of order is located by hook 10. */
TEST(Tuple4Fill, ListFillCachesWalkAndHonoursSelection)
{
    FakeRecordHost host;
    host.tabno = 4242;
    TfMixed m;
    m.td.d.has_tabno_rec = 1;
    CountingObj mem;
    tuple4* src = tuple4_space_create(nullptr, mem.get(), m.d);
    tf_fill_mixed(mem, src, 9, true);
    const TfBytes rec = tf_write(src, m.d, mem);
    // Field 1 starts the walk, 3 and 6 lie further on and continue it. Field 2 lies behind 6, so
    // the cache is of no use and hook 10 has to find it. This gives the counts 1, 2 and 1 below.
    uint16_t nos[] = {1, 3, 6, 2};
    fillinfo* list = tuple4_fillinfo_space_create_low(nullptr, mem.get(), m.d, nos, 4, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(tuple4_fill_data(nullptr, list, rec.data(), mem.get(), m.d), 0);
    EXPECT_EQ(t4_get(list->flds[0]), "v9");
    EXPECT_EQ(t4_get(list->flds[1]), std::string(209, 'x'));
    EXPECT_EQ(t4_get(list->flds[2]), "later");
    EXPECT_EQ(t4_get(list->flds[3]), "c");
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_WALK), 1);
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_WALK_ON), 2);
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_FIXED), 1);
    // No entry of the list asks for the table number; with has_tabno_rec set, the fill stores the
    // host's number in the list itself.
    EXPECT_EQ(list->tabno, 4242);
    /* The selection leaves its entries emptied by the clearing. */
    const uint16_t skip[] = {3, 6};
    // The selection names field numbers to leave out, not list positions: 3 and 6 are the entries
    // at positions 1 and 2. Clearing comes first, so they do not keep the values of the earlier
    // fill.
    ASSERT_EQ(tuple4_fill_data_by_slct(nullptr, list, rec.data(), mem.get(), m.d, skip, 2), 0);
    EXPECT_EQ(t4_get(list->flds[0]), "v9");
    EXPECT_TRUE(DOP_FLAG_IS_NULL(list->flds[1]->flag));
    EXPECT_EQ(t4_str(list->flds[1])->len, 0u);
    EXPECT_TRUE(DOP_FLAG_IS_NULL(list->flds[2]->flag));
    tuple4_fillinfo_free(nullptr, mem.get(), list, m.d);
    tuple4_free(nullptr, mem.get(), src, m.d);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(Tuple4Fill, PseudoFieldsFromTrailerAndHost)
{
    FakeRecordHost host;
    host.host_val = -5;
    host.tabno = 11;
    host.oid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_INT), t4_type(NTYPE_INT)});
    for (uint16_t i = 0; i < 3; ++i)
        td.fld[i].rec_off = uint16_t(4 * i);
    // With this set the record has a 64-bit value between the fields and the trailer. The length
    // is 3 + 12 + 8 + 12 = 35, or 0x23.
    td.d.has_tail_val = 1;
    td.d.tabno = 31;
    nrec_desc* d = td.get();
    /* header, 12 bytes of fields, the 64-bit value 0x1122334455667788,
       row number 6, transaction id 0x0A0B0C */
    TfBytes rec = {0x00, 0x23, 0x00, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0,
                   0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11,
                   6, 0, 0, 0, 0, 0, 0x0C, 0x0B, 0x0A, 0, 0, 0};
    const uint16_t nos[] = {TUPLE4_FLD_ROWID, TUPLE4_FLD_TRXID, TUPLE4_FLD_HOST_VAL,
                            TUPLE4_FLD_TABNO, uint16_t(-16), uint16_t(-26),
                            TUPLE4_FLD_TAIL_VAL, uint16_t(-10), uint16_t(-7)};
    CountingObj mem;
    fillinfo* list = tuple4_fillinfo_space_create_low(nullptr, mem.get(), d,
                                                      const_cast<uint16_t*>(nos), 9, 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(tuple4_fill_data(nullptr, list, rec.data(), mem.get(), d), 0);
    EXPECT_EQ(reinterpret_cast<dop_rowid*>(list->flds[0])->val.rowno, 6);
    EXPECT_EQ(tf_big_of(list->flds[1]), 0x0A0B0C);
    EXPECT_EQ(tf_big_of(list->flds[2]), -5);
    EXPECT_EQ(host.calls(DTA_HOOK_REC_HOST_VAL), 1);
    // The table number comes from the descriptor, 31, although the host is set to answer 11.
    EXPECT_EQ(tf_int_of(list->flds[3]), 31);
    EXPECT_EQ(tf_int_of(list->flds[4]), 30);
    EXPECT_EQ(tf_int_of(list->flds[5]), 30);
    // Read from the 8 bytes that end where the 12-byte trailer starts, here from byte 15, with the
    // lowest byte first.
    EXPECT_EQ(tf_big_of(list->flds[6]), 0x1122334455667788);
    EXPECT_EQ(t4_get(list->flds[7]), "Y");
    EXPECT_EQ(tf_big_of(list->flds[8]), 1007);
    /* The object id of a plain record comes from hook 0. */
    const ntype oid_type = t4_type(NTYPE_VARBINARY, 16);
    dop_data* oid = tuple4_fld_data_alloc(nullptr, mem.get(), &oid_type);
    // A single node can be filled without a list: its address serves as a one-entry array at
    // position 0, and no second array is given.
    ASSERT_EQ(tuple4_fill_fld_data(nullptr, TUPLE4_FLD_OID, 0, &oid, nullptr, nullptr, rec.data(),
                                   mem.get(), d, 0),
              0);
    EXPECT_EQ(t4_str(oid)->len, 16u);
    EXPECT_EQ(std::memcmp(t4_str(oid)->data, host.oid.data(), 16), 0);
    EXPECT_EQ(host.calls(DTA_HOOK_REC_OID), 1);
    // This node does not belong to the list, so the list's free would not reach it.
    dop_data_free(nullptr, mem.get(), oid, NTYPE_VARBINARY);
    /* A flashback failure is the fill's failure. */
    host.fback_code = -4001;
    EXPECT_EQ(tuple4_fill_data(nullptr, list, rec.data(), mem.get(), d), -4001);
    tuple4_fillinfo_free(nullptr, mem.get(), list, d);

    /* -27 of a record with 5 bytes of fields reads -1. */
    T4Desc small({t4_type(NTYPE_INT), t4_type(NTYPE_TINYINT)});
    small.fld[0].rec_off = 0;
    small.fld[1].rec_off = 4;
    nrec_desc* sd = small.get();
    // 20 bytes less the 3 of header and 12 of trailer leave 5, too few for a 64-bit value, so the
    // answer is -1 rather than bytes taken from the header.
    const TfBytes srec = {0x00, 0x14, 0x00, 1, 0, 0, 0, 9, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0};
    const uint16_t tail_no[] = {TUPLE4_FLD_TAIL_VAL};
    fillinfo* tl = tuple4_fillinfo_space_create_low(nullptr, mem.get(), sd,
                                                    const_cast<uint16_t*>(tail_no), 1, 0);
    ASSERT_EQ(tuple4_fill_data(nullptr, tl, srec.data(), mem.get(), sd), 0);
    EXPECT_EQ(tf_big_of(tl->flds[0]), -1);
    tuple4_fillinfo_free(nullptr, mem.get(), tl, sd);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(Tuple4Fill, ExtendedObjectTableTrailer)
{
    FakeRecordHost host;
    host.row_no = 0x123456;
    T4Desc td({t4_type(NTYPE_INT)});
    t4_objtab_flags(td);
    nrec_desc* d = td.get();
    const TfBytes rec = t4_objtab_record();
    CountingObj mem;
    int32_t code = 1;
    // A row number given by the caller is used as it is, and the host is not asked. The count of 1
    // further down belongs to the second tuple alone.
    tuple4* t = tuple4_from_nrec_with_rowid(nullptr, mem.get(), rec.data(), d, 77, &code);
    ASSERT_NE(t, nullptr) << code;
    // One field, object id, row information, row versions and row id.
    ASSERT_EQ(t->n_flds, 5);
    EXPECT_EQ(tf_int_of(t->flds[0]), 1);
    EXPECT_EQ(t4_str(t->flds[1])->len, 16u);
    EXPECT_EQ(t4_str(t->flds[1])->data[15], 0xAF);
    EXPECT_EQ(t4_str(t->flds[2])->len, uint32_t{NBLOB_HDR_LEN});
    EXPECT_EQ(t4_str(t->flds[2])->data[0], 2);
    const auto* mv = reinterpret_cast<tuple4_mvcc*>(t->flds[3]);
    EXPECT_EQ(mv->word1, 0x44u);
    EXPECT_EQ(mv->word2, 0x55u);
    EXPECT_EQ(mv->vb_byte, 7);
    EXPECT_EQ(mv->vb_num, 1u);  // bit 31 cleared
    EXPECT_EQ(mv->vb_num2, 2);
    EXPECT_EQ(reinterpret_cast<dop_rowid*>(t->flds[4])->val.rowno, 77);
    tuple4_free(nullptr, mem.get(), t, d);
    /* Without a given row number the host's. */
    tuple4* t2 = tuple4_from_nrec(nullptr, mem.get(), rec.data(), d, nullptr);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(reinterpret_cast<dop_rowid*>(t2->flds[4])->val.rowno, 0x123456);
    EXPECT_EQ(host.calls(DTA_HOOK_REC_ROWNO), 1);
    tuple4_free(nullptr, mem.get(), t2, d);
    /* The same pieces as list entries. */
    uint16_t nos[] = {TUPLE4_FLD_ROWINFO, TUPLE4_FLD_OID, TUPLE4_FLD_EXT_VAL};
    fillinfo* list = tuple4_fillinfo_space_create_low(nullptr, mem.get(), d, nos, 3, 0);
    ASSERT_EQ(tuple4_fill_data(nullptr, list, rec.data(), mem.get(), d), 0);
    EXPECT_EQ(t4_str(list->flds[0])->data[0], 2);
    EXPECT_EQ(t4_str(list->flds[1])->data[0], 0xA0);
    // As a list entry the value is the 0x44 that the tuple keeps in word1 of its row versions.
    EXPECT_EQ(tf_big_of(list->flds[2]), 0x44);
    /* Row information of another kind is not read as if it were one. */
    TfBytes other = rec;
    // 3 bytes of header and 4 of integer lead to the 16-byte object id at byte 7; the byte behind
    // it is the first of the row information and holds its kind, 2 in the good record.
    other[7 + 16] = 1;
    EXPECT_EQ(tuple4_fill_data(nullptr, list, other.data(), mem.get(), d), NREC_ERR_BAD_REC);
    int32_t code2 = 0;
    EXPECT_EQ(tuple4_from_nrec(nullptr, mem.get(), other.data(), d, &code2), nullptr);
    EXPECT_EQ(code2, NREC_ERR_BAD_REC);
    tuple4_fillinfo_free(nullptr, mem.get(), list, d);
    EXPECT_EQ(mem.live(), 0u);
}

/* What the hooks answer is checked before it is read; a failing field
   stops the fill with the fields before it read and those after it
   untouched. */
TEST(Tuple4Fill, WrongHookAnswersStopTheFillKeepingEarlierFields)
{
    struct Case {
        FakeRecordHost::Lie lie;
        int32_t code;
    };
    // The first three answers are refused by the fill's own checks with one common code. The
    // fourth is a failure the host reports itself, and its code comes through unchanged.
    const Case cases[] = {
        {FakeRecordHost::Lie::outside, TUPLE4_ERR_HOOK},
        {FakeRecordHost::Lie::too_long, TUPLE4_ERR_HOOK},
        {FakeRecordHost::Lie::bad_state, TUPLE4_ERR_HOOK},
        {FakeRecordHost::Lie::failing, NREC_ERR_DECRYPT},
    };
    for (const Case& c : cases) {
        FakeRecordHost host;
        TfMixed m;
        CountingObj mem;
        tuple4* src = tuple4_space_create(nullptr, mem.get(), m.d);
        tf_fill_mixed(mem, src, 1, true);
        // Two records with different seeds let old and new values be told apart: record A gives 1,
        // "v1" and -1, record B gives 2, "v2" and -2.
        const TfBytes rec_a = tf_write(src, m.d, mem);
        tuple4_clear_data(nullptr, mem.get(), src, m.d);
        tf_fill_mixed(mem, src, 2, true);
        const TfBytes rec_b = tf_write(src, m.d, mem);
        tuple4* t = tuple4_from_nrec(nullptr, mem.get(), rec_a.data(), m.d, nullptr);
        ASSERT_NE(t, nullptr);
        // Switched on only after record A has been read, so the tuple holds good values for every
        // field before the failing fill.
        host.lie = c.lie;
        host.lie_fld = 3;
        EXPECT_EQ(tuple4_from_nrec_with_space(nullptr, mem.get(), rec_b.data(), m.d, t), c.code);
        EXPECT_EQ(tf_int_of(t->flds[0]), 2);
        EXPECT_EQ(t4_get(t->flds[1]), "v2");
        // Field 4 comes after the failing field 3 and still has the -1 of record A. After a failed
        // fill a tuple can therefore hold parts of two records, so the code has to be checked
        // before the values are used.
        EXPECT_EQ(tf_int_of(t->flds[4]), -1);
        int32_t code = 0;
        // The form that creates the tuple itself releases the partly filled one and returns null;
        // the count of 0 at the end depends on that.
        EXPECT_EQ(tuple4_from_nrec(nullptr, mem.get(), rec_b.data(), m.d, &code), nullptr);
        EXPECT_EQ(code, c.code);
        tuple4_free(nullptr, mem.get(), t, m.d);
        tuple4_free(nullptr, mem.get(), src, m.d);
        EXPECT_EQ(mem.live(), 0u);
    }
}

/* A stand-in cipher: the bytes xor 0x5A, then a marker byte. */
void tf_encrypt(void*, const void*, const ntype*, const uint8_t* plain, uint16_t len,
                uint8_t* out, uint16_t* out_len)
{
    for (uint32_t i = 0; i < len; ++i)
        out[i] = plain[i] ^ 0x5A;
    // The cipher text is one byte longer than the plain text, so out needs room for len + 1 bytes:
    // "secret" goes from 6 to 7.
    out[len] = 0xC3;
    *out_len = uint16_t(len + 1);
}

uint8_t* tf_decrypt(void*, const void*, const ntype*, const uint8_t* stored, uint16_t len,
                    uint16_t* out_len, uint8_t* out)
{
    // An empty input or a wrong last byte is reported through the length, as the function returns
    // only a pointer. The length is tested first so that stored[len - 1] is not read at 0.
    if (len == 0 || stored[len - 1] != 0xC3) {
        *out_len = NREC_DECRYPT_FAILED;
        return out;
    }
    // Stops before the marker byte, which is not part of the text.
    for (uint16_t i = 0; i + 1 < len; ++i)
        out[i] = stored[i] ^ 0x5A;
    *out_len = uint16_t(len - 1);
    return out;
}

TEST(Tuple4Fill, EncipheredFieldsComeThroughTheDecryptionSlot)
{
    FakeRecordHost host;
    T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 40)});
    td.fld[0].rec_off = 0;
    nrec_cipher_info ci{};
    ci.cipher_id = 1;
    ci.mode = 'C';
    td.fld[1].encrypted = 1;
    td.fld[1].cipher = &ci;
    nrec_desc* d = td.get();
    CountingObj mem;
    // Both cipher slots are global, so each is filled just for the step that needs it and emptied
    // again.
    bdta3_nrec_set_encrypt(tf_encrypt);
    tuple4* src = tuple4_space_create(nullptr, mem.get(), d);
    ziz_types::put_int(src->flds[0], 4);
    t4_text(mem, src->flds[1], "secret");
    const TfBytes rec = tf_write(src, d, mem);
    bdta3_nrec_set_encrypt(nullptr);
    nrec_set_decrypt(tf_decrypt);
    tuple4* t = tuple4_from_nrec(nullptr, mem.get(), rec.data(), d, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t4_get(t->flds[1]), "secret");
    /* An empty slot fails the field rather than give the cipher text. */
    nrec_set_decrypt(nullptr);
    // The failure comes before the field's value is replaced, so the text of the earlier read is
    // still there. The return code, not the text, shows what happened.
    ASSERT_EQ(tuple4_from_nrec_with_space(nullptr, mem.get(), rec.data(), d, t), NREC_ERR_DECRYPT);
    EXPECT_EQ(t4_get(t->flds[1]), "secret");
    tuple4_free(nullptr, mem.get(), t, d);
    tuple4_free(nullptr, mem.get(), src, d);
    EXPECT_EQ(mem.live(), 0u);
}

// A fixed answer for the LOB mode reader, set only around the one read below.
uint16_t tf_lob_mode_two(void*) { return 2; }

TEST(Tuple4Fill, LobValuesSeenByTheHost)
{
    FakeRecordHost host;
    T4Desc td({t4_type(NTYPE_BLOB), t4_type(NTYPE_BLOB)});
    nrec_desc* d = td.get();
    /* Field 0 a LOB of kind 1 holding "hi", field 1 NULL. */
    TfBytes rec = {0, 0, 0x0C, 0x80 | 15, 1, 9, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'};
    // The LOB takes 15 bytes: one for the kind, eight for the id 9, four for the length 2 and then
    // "hi". Control byte 0x0C has both bits of field 1 set, which means NULL.
    rec.insert(rec.end(), 12, 0);
    rec[1] = uint8_t(rec.size());
    CountingObj mem;
    tuple4_set_lob_mode_reader(tf_lob_mode_two);
    tuple4* t = tuple4_from_nrec(nullptr, mem.get(), rec.data(), d, nullptr);
    tuple4_set_lob_mode_reader(nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t4_str(t->flds[0])->len, uint32_t{NBLOB_HDR_LEN + 2});
    EXPECT_TRUE(DOP_FLAG_IS_NULL(t->flds[1]->flag));
    // The kind is looked at for the LOB with a value only, while both nodes, the NULL one
    // included, are reported to the host.
    ASSERT_EQ(host.lob_kinds.size(), 1u);
    EXPECT_EQ(host.lob_kinds[0], 1);
    ASSERT_EQ(host.notified.size(), 2u);
    EXPECT_EQ(host.notified[0], t->flds[0]);
    tuple4_free(nullptr, mem.get(), t, d);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(Tuple4Fill, SingleFieldForms)
{
    FakeRecordHost host;
    TfMixed m;
    CountingObj mem;
    tuple4* src = tuple4_space_create(nullptr, mem.get(), m.d);
    tf_fill_mixed(mem, src, 3, true);
    const TfBytes rec = tf_write(src, m.d, mem);
    tuple4* t = tuple4_space_create(nullptr, mem.get(), m.d);
    /* Later-added field 6 walked on from field 3's place. */
    uint8_t work[NREC_WORK_LEN];
    // The starting state of the position cache, before a field has been located. After the call,
    // cache[0] is the number of the field last found, and the other two entries are what a later
    // walk needs to go on from it.
    uint16_t cache[3] = {0xFFFE, 0xFFFF, 0xFFFF};
    uint16_t len = 0;
    int32_t outtext = 0;
    const uint8_t* p = tuple4_get_rec_nth_fld(nullptr, m.d, rec.data(), 3, work, &len, &outtext,
                                              cache);
    ASSERT_NE(p, nullptr);
    // 200 + 3 letters, without the two-byte prefix.
    EXPECT_EQ(len, 203);
    EXPECT_EQ(cache[0], 3);
    ASSERT_EQ(tuple4_fill_app_fld_data(nullptr, 6, 6, t->flds, t->flds2, rec.data(), mem.get(),
                                       m.d, cache[0], cache[1], cache[2]),
              0);
    EXPECT_EQ(t4_get(t->flds[6]), "later");
    /* Field 1 at the offset of its prefix. */
    ASSERT_EQ(tuple4_fill_fld_data_by_rec_var_offset(nullptr, 1, 1, t->flds, t->flds2,
                                                     rec.data(), mem.get(), m.d, 8),
              0);
    EXPECT_EQ(t4_get(t->flds[1]), "v3");
    uint16_t off = 0;
    uint16_t posv = 0;
    char kind = 0;
    ASSERT_EQ(tuple4_fill_fld_data_with_prev_offset(nullptr, 0, 0, t->flds, t->flds2, nullptr,
                                                    rec.data(), mem.get(), m.d, 0, 0xFFFF, 0, 0,
                                                    &off, &posv, &kind),
              0);
    // 'F' is reported for the field found by its offset and 'V' below for the one found by
    // walking.
    EXPECT_EQ(kind, 'F');
    ASSERT_EQ(tuple4_fill_fld_data_with_prev_offset(nullptr, 2, 2, t->flds, t->flds2, nullptr,
                                                    rec.data(), mem.get(), m.d, 0, 0xFFFF, 0, 0,
                                                    &off, &posv, &kind),
              0);
    EXPECT_EQ(kind, 'V');
    EXPECT_EQ(t4_get(t->flds[2]), "c");
    // The offset handed back is that of the value itself, behind its length prefix.
    EXPECT_EQ(rec[off], 'c');
    /* Listed fields only, then the trailer. */
    tuple4* part = tuple4_space_create(nullptr, mem.get(), m.d);
    // The listed fields are out of order on purpose: field 1 has to be found although the cache
    // already stands at 3.
    const uint16_t some[] = {3, 1};
    ASSERT_EQ(tuple4_part_from_nrec_with_space(nullptr, mem.get(), rec.data(), m.d, part, 2, some),
              0);
    EXPECT_EQ(t4_get(part->flds[1]), "v3");
    EXPECT_EQ(t4_str(part->flds[3])->len, 203u);
    // Fields that are not listed stay NULL, yet the trailer is filled whatever the list says.
    EXPECT_TRUE(DOP_FLAG_IS_NULL(part->flds[0]->flag));
    EXPECT_EQ(reinterpret_cast<dop_rowid*>(part->flds[8])->val.rowno, 1003);
    /* A locator the host left empty is refused, not called. */
    global_dta_hook[DTA_HOOK_FLD_WALK] = nullptr;
    EXPECT_EQ(tuple4_from_nrec_with_space(nullptr, mem.get(), rec.data(), m.d, part),
              TUPLE4_ERR_HOOK);
    tuple4_free(nullptr, mem.get(), part, m.d);
    tuple4_free(nullptr, mem.get(), t, m.d);
    tuple4_free(nullptr, mem.get(), src, m.d);
    EXPECT_EQ(mem.live(), 0u);
}


TEST(Tuple4Fill, ManualValuesFilledFromTheStoredBytes)
{
    FakeRecordHost host;
    T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 50), t4_type(NTYPE_VARCHAR, 50)});
    td.fld[0].rec_off = 0;
    nrec_cipher_info manual{};
    manual.mode = 'M';
    td.fld[1].encrypted = 1;
    td.fld[1].cipher = &manual;
    td.d.has_cyt_manual = 1;
    nrec_desc* d = td.get();
    CountingObj mem;
    tuple4* src = tuple4_space_create(nullptr, mem.get(), d);
    ziz_types::put_int(src->flds[0], 1);
    t4_text(mem, src->flds[2], "plain");
    // The same row number 3 is handed in when the record is read, so that the tuple written back
    // can match the record byte for byte.
    tf_trailer(src, 3, 0);
    ASSERT_EQ(tuple4_cyt_manual_create(nullptr, mem.get(), src), 0);
    auto** cyt = static_cast<dop_data**>(src->cyt_flds);
    const ntype vb = t4_type(NTYPE_VARBINARY, 32767);
    cyt[1] = tuple4_fld_data_alloc(nullptr, mem.get(), &vb);
    // The cipher text goes into the manual slot and flds[1] stays NULL. The writer has to prefer
    // the manual value, or the record would hold a NULL.
    t4_text(mem, cyt[1], "CIPHERTEXT");
    const TfBytes rec = tf_write(src, d, mem);
    int32_t code = 1;
    tuple4* t = tuple4_from_nrec_with_rowid(nullptr, mem.get(), rec.data(), d, 3, &code);
    ASSERT_NE(t, nullptr) << code;
    auto** got = static_cast<dop_data**>(t->cyt_flds);
    ASSERT_NE(got, nullptr);
    ASSERT_NE(got[1], nullptr);
    EXPECT_EQ(t4_get(got[1]), "CIPHERTEXT");
    // The stored bytes are handed over as they are: no decryption slot is set, and the ordinary
    // value stays NULL.
    EXPECT_TRUE(DOP_FLAG_IS_NULL(t->flds[1]->flag));
    EXPECT_EQ(t4_get(t->flds[2]), "plain");
    /* Written back, the manual value is stored again as it was. */
    EXPECT_EQ(tf_write(t, d, mem), rec);
    /* The locator: -1 without manual encryption, -2 for an empty one. */
    uint8_t work[NREC_WORK_LEN];
    int32_t state = 0;
    const uint8_t* out = nullptr;
    int16_t len = 0;
    tuple4_nrec_get_nth_fld_cyt_manual(nullptr, d, rec.data(), 2, work, &state, nullptr, &out,
                                       &len);
    EXPECT_EQ(len, -1);
    EXPECT_EQ(out, nullptr);
    tuple4_nrec_get_nth_fld_cyt_manual(nullptr, d, rec.data(), 1, work, &state, nullptr, &out,
                                       &len);
    EXPECT_EQ(len, 10);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out), 10), "CIPHERTEXT");
    // The ordinary values and the manual ones live in separate arrays, so both have to be cleared
    // before the record without a manual value is written.
    tuple4_clear_data(nullptr, mem.get(), src, d);
    tuple4_cyt_manual_clear(nullptr, mem.get(), nullptr, src);
    const TfBytes empty = tf_write(src, d, mem);
    tuple4_nrec_get_nth_fld_cyt_manual(nullptr, d, empty.data(), 1, work, &state, nullptr, &out,
                                       &len);
    EXPECT_EQ(len, -2);
    tuple4_free(nullptr, mem.get(), t, d);
    tuple4_free(nullptr, mem.get(), src, d);
    EXPECT_EQ(mem.live(), 0u);
}

/* The fake host's LOB store and session key, as other tests use them. */
TEST(Tuple4Fill, FakeHostLobStoreAndSessionKey)
{
    FakeRecordHost host;
    const uint64_t id = host.lob_put("large object bytes");
    // The locator is a byte 2 followed by the id in eight bytes, lowest first; the other bytes
    // stay 0.
    uint8_t locator[21] = {2};
    for (int i = 0; i < 8; ++i)
        locator[1 + i] = uint8_t(id >> (8 * i));
    using OpenFn = void* (*)(void*, rt_memobj*, const uint8_t*, void*, int32_t*);
    using ReadFn = int32_t (*)(void*, dop_data*, uint8_t*, uint32_t, uint32_t, uint32_t,
                               uint32_t*, void*);
    int32_t result = -1;
    uint8_t scratch[8];
    // Hook 17 opens a LOB by its locator, and the context it returns is what hook 16 reads from.
    void* ctx = reinterpret_cast<OpenFn>(global_dta_hook[17])(nullptr, nullptr, locator, scratch,
                                                              &result);
    ASSERT_EQ(result, 0);
    uint8_t buf[64];
    uint32_t got = 0;
    ASSERT_EQ(reinterpret_cast<ReadFn>(global_dta_hook[16])(nullptr, nullptr, buf, 5, 0, 5, &got,
                                                            ctx),
              0);
    // Five bytes from position 0 of the stored text, "large".
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "large");
    // One changed bit gives an id that the store does not hold, so opening fails with a negative
    // result.
    locator[1] ^= 0x40;
    reinterpret_cast<OpenFn>(global_dta_hook[17])(nullptr, nullptr, locator, scratch, &result);
    EXPECT_LT(result, 0);
    host.sess_key.key_id = 12;
    using KeyFn = const void* (*)(uint64_t);
    const auto* key = static_cast<const FakeSessKey*>(
        reinterpret_cast<KeyFn>(global_dta_hook[DTA_HOOK_SESS_KEY])(1));
    EXPECT_EQ(key->key_id, 12u);
    EXPECT_EQ(host.calls(16), 1);
    // The failed opening is counted as well.
    EXPECT_EQ(host.calls(17), 2);
    EXPECT_EQ(host.calls(DTA_HOOK_SESS_KEY), 1);
}

TEST(Tuple4Inner, InnerRecordGoldenAndReadBack)
{
    T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 20)});
    td.fld[0].rec_off = 0;
    nrec_key keys[] = {{'A', 0}, {'A', 1}};
    td.d.inner_rec = 1;
    td.d.n_keys = 2;
    td.d.keys = keys;
    td.d.has_tabno_rec = 1;
    nrec_desc* d = td.get();
    CountingObj mem;
    // The nodes are built on the stack, so this tuple must not be given to tuple4_free.
    dop_int k0{DOP_FLAG_VALUE, 5};
    dop_nstr k1{};
    k1.flag = DOP_FLAG_VALUE;
    k1.len = 2;
    std::memcpy(k1.inline_data, "ab", 2);
    // The string node refers to its own inline bytes, so it has to be set up in place; a copied
    // node would still point into this one.
    k1.data = k1.inline_data;
    dop_int tabno{DOP_FLAG_VALUE, 9};
    uint8_t child[8] = {1, 2, 3, 4, 5, 6, 0, 0};
    dop_rowid rowid{DOP_FLAG_VALUE, 0, {0, 0, 7}};
    // An inner record takes its slots in key order, then the table number, the child address and
    // the row id. The child is raw bytes, not a node with a flag.
    dop_data* slots[] = {reinterpret_cast<dop_data*>(&k0), reinterpret_cast<dop_data*>(&k1),
                         reinterpret_cast<dop_data*>(&tabno), reinterpret_cast<dop_data*>(child),
                         reinterpret_cast<dop_data*>(&rowid)};
    tuple4 t{};
    t.n_flds = 5;
    t.flds = slots;
    uint8_t rec[64];
    ASSERT_EQ(tuple4_convert_to_inner_nrec(nullptr, mem.get(), &t, d, rec), rec);
    /* length 26 | control byte | 5 | 82 "ab" | table 9 | child | row 7 */
    const TfBytes want = {0x00, 0x1A, 0x00, 5, 0, 0, 0, 0x82, 'a', 'b', 9, 0, 0,
                          0,    1,    2,    3, 4, 5, 6, 7,    0,   0,   0, 0, 0};
    // 2 bytes of length, 1 control byte, 4 for the integer, 3 for "ab" with its prefix, 4 for the
    // table, 6 for the child and 6 for the row number make 26. The rest of the buffer was not
    // written and is not compared.
    EXPECT_EQ(TfBytes(rec, rec + 26), want);
    nrec_fld_view views[2];
    nrec_inner_tail tail{};
    // The reader is given the same descriptor and has to find what the writer put down, which
    // checks the two against each other.
    ASSERT_EQ(nrec_inner_read(rec, 26, d, views, &tail), 0);
    EXPECT_EQ(tail.tabno, 9u);
    EXPECT_EQ(tail.row_no, 7u);
    EXPECT_EQ(views[1].len, 2u);
}

TEST(Tuple4Inner, InnerLengthFromStoredKeysAndUnfixedListSize)
{
    FakeRecordHost host;
    TfMixed m;
    // Key 6 is a later-added field that the record does not contain, so its length has to be
    // counted without any stored bytes: the NULL costs 2.
    nrec_key keys[] = {{'A', 0}, {'A', 1}, {'A', 3}, {'A', 6}};
    m.td.d.n_keys = 4;
    m.td.d.keys = keys;
    CountingObj mem;
    tuple4* src = tuple4_space_create(nullptr, mem.get(), m.d);
    tf_fill_mixed(mem, src, 5, false);
    const TfBytes rec = tf_write(src, m.d, mem);
    /* 24 + 1 control byte + 4 + (2 + 2) + (2 + 205) + 2 for the NULL. */
    EXPECT_EQ(tuple4_inner_rec_len_by_nrec(nullptr, rec.data(), m.d), 24 + 1 + 4 + 4 + 207 + 2);
    /* An out-text key counts its expanded length. */
    TfOuttext o;
    nrec_key okeys[] = {{'A', 1}};
    o.td.d.n_keys = 1;
    o.td.d.keys = okeys;
    const TfBytes orec = o.record(1, std::string(1500, 'q'));
    // The node in an inner record would hold the expanded 1500 bytes and a two-byte prefix, so the
    // much shorter stored length must not be used here.
    EXPECT_EQ(tuple4_inner_rec_len_by_nrec(nullptr, orec.data(), o.d), 24 + 1 + 2 + 1500);

    uint16_t nos[] = {0, 3, 2, 1};
    fillinfo* list = tuple4_fillinfo_space_create_low(nullptr, mem.get(), m.d, nos, 4, 0);
    ASSERT_EQ(tuple4_fill_data(nullptr, list, rec.data(), mem.get(), m.d), 0);
    tuple4_fill_sort* order = tuple4_fill_sort_create(nullptr, mem.get(), m.d, list);
    ASSERT_NE(order, nullptr);
    // The integer and the CHAR(10) count as fixed, which leaves fields 1 and 3 for the size below.
    EXPECT_EQ(order->n_fixed, 2);
    /* "v5" with a 1-byte prefix, 205 bytes with a 2-byte one. */
    EXPECT_EQ(tuple4_fillinfo_get_unfixed_size_for_nrec(list, order, m.d), 3 + 207);
    mem.get()->free(nullptr, mem.get()->target, order);
    tuple4_fillinfo_free(nullptr, mem.get(), list, m.d);
    tuple4_free(nullptr, mem.get(), src, m.d);
    EXPECT_EQ(mem.live(), 0u);
}

}  // namespace
