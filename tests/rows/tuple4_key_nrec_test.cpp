/* Keys from stored records and keys against stored records, through the
   fake host's record hooks: which locator finds each field, the row number
   at its place in each record form (hand-written trailers), out-text and
   LOB steps, secondary-index fills, failures that leave nothing or 3/0,
   and the record comparison equal to fill-then-compare on written records. */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fake_dta_records.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_read.h"
#include "rows/tuple4_clear.h"
#include "rows/tuple4_fill.h"
#include "rows/tuple4_key_cmp.h"
#include "rows/tuple4_key_nrec.h"
#include "rows/tuple4_nrec.h"
#include "types/typ_comp.h"
#include "tuple4_key_util.h"

namespace {

using namespace ziz_test;
using KnBytes = std::vector<uint8_t>;

/* INTEGER (fixed), VARCHAR(100), CHAR(10), VARCHAR(300), INTEGER; the
   key fields chosen per test. */
struct KnIndex {
    // KeyDesc is built with an empty key list, and the chosen keys are put in afterwards. Key
    // order and field order are therefore independent: {2, 4, 1} is as valid as {0}.
    explicit KnIndex(std::vector<nrec_key> k, bool tabno = false)
        : kd({}, tabno,
             {t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 100), t4_type(NTYPE_CHAR, 10),
              t4_type(NTYPE_VARCHAR, 300), t4_type(NTYPE_INT)})
    {
        // Only field 0 can sit at a fixed offset from the record start. It is the one field with
        // nothing of varying length before it.
        kd.base.fld[0].rec_off = 0;
        kd.keys = std::move(k);
        d = kd.get();
        d->n_keys = uint16_t(kd.keys.size());
        // The descriptor points into kd.keys, so that vector must not grow or be replaced once
        // this is set. A copied KnIndex would still point at the source's keys.
        d->keys = kd.keys.data();
        uint32_t sum = tabno ? 8 : 0;
        for (const nrec_key& key : kd.keys)
            sum += KeyDesc::round8(ntype_get_dop_length_by_plsql_type(d->flds[key.fld_no].type.code));
        // The size depends on the chosen keys, so it has to be worked out after they are in place:
        // the rounded length of each key field's type, eight more for the table number if there is
        // one, and a fixed 24.
        d->key_node_size = sum + 24;
    }
    KeyDesc kd;
    nrec_desc* d;
};

void kn_int(dop_data* n, int32_t v) { key_int(n, v); }
// Reads the value without looking at the flag, so it means something only for a field that is
// neither NULL nor a bound.
int32_t kn_int_of(const dop_data* n) { return reinterpret_cast<const dop_int*>(n)->val; }

/* A record of the five fields; row number and transaction id in the
   trailer. Field values null where the text is "~". */
KnBytes kn_record(CountingObj& mem, const nrec_desc* d, int32_t a, const std::string& b,
                  const std::string& c, const std::string& e, int32_t f, int64_t row_no)
{
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d);
    kn_int(t->flds[0], a);
    const std::string* texts[] = {&b, &c, &e};
    // The texts go to fields 1, 2 and 3 in order. A "~" skips the assignment and leaves the field
    // as the new tuple had it, while an empty string is assigned and so stays distinct from "~".
    for (int i = 0; i < 3; ++i)
        if (*texts[i] != "~")
            t4_text(mem, t->flds[1 + i], *texts[i]);
    kn_int(t->flds[4], f);
    // The two fields at the end of the tuple feed the trailer: the row number comes last, the
    // transaction word just before it.
    reinterpret_cast<dop_rowid*>(t->flds[t->n_flds - 1])->val = {0, 0, row_no};
    reinterpret_cast<tuple4_mvcc*>(t->flds[t->n_flds - 2])->word1 = 0x55;
    KnBytes rec(NREC_MAX_LEN + 1, 0xAA);
    int32_t rc = 0;
    // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void.
    EXPECT_NE(tuple4_convert_to_nrec(nullptr, mem.get(), t, d, rec.data(), &rc), nullptr) << rc;
    rec.resize(nrec_get_len(rec.data()));
    tuple4_free(nullptr, mem.get(), t, d);
    return rec;
}

/* The function names on the session's error stack, oldest first; the
   stack is emptied. */
std::string kn_stack(KeySession& s)
{
    std::string names;
    for (uint8_t i = 0; i < s.stk->count; ++i)
        names += std::string(s.stk->entries[i].func) + " ";
    // Emptying the stack here makes the next call report only the failures that came after this
    // one.
    zqerr_stk_clear(&s.hs.err);
    return names;
}

// Each test starts with blank_pad_mode 0 and must give back every block it took from mem. TearDown
// runs after the test body's locals are gone but before the fixture's members are, so a key left
// unfreed shows up as a live block.
class Tuple4KeyNrec : public ::testing::Test {
protected:
    void SetUp() override { global_dta_var.blank_pad_mode = 0; }
    void TearDown() override { EXPECT_EQ(mem.live(), 0u); }
    DtaVarGuard guard;
    FakeRecordHost host;
    KeySession sess;
    CountingObj mem;
};

TEST_F(Tuple4KeyNrec, FixedFieldsAloneUseTheFixedLocator)
{
    // With the table number switched on, the key values are the user field, then the table number,
    // then the ROWID. That is why key_vals[1] is compared with the host's number below.
    KnIndex ix({{'A', 0}}, true);
    host.tabno = 31;
    const KnBytes rec = kn_record(mem, ix.d, 42, "b", "c", "e", 5, 9);
    tuple4_key* k = tuple4_key_from_nrec(sess.s(), mem.get(), rec.data(), ix.d);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(kn_int_of(k->key_vals[0].data), 42);
    EXPECT_EQ(kn_int_of(k->key_vals[1].data), 31) << "table number from the host";
    EXPECT_EQ(key_rowno(k), 9);
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_WALK) + host.calls(DTA_HOOK_FLD_WALK_ON), 0);
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_FIXED), 1);
    tuple4_key_free(nullptr, mem.get(), k, ix.d);
}

TEST_F(Tuple4KeyNrec, FieldsBehindVaryingOnesWalkOnFromTheKeptPosition)
{
    // The key order is deliberately not the record order. Going 2, 4, 1 makes one step forwards
    // and one step back, which separates walking on from a kept position from starting again.
    KnIndex ix({{'A', 2}, {'D', 4}, {'A', 1}});
    const KnBytes rec = kn_record(mem, ix.d, 1, "vv", "cc", std::string(200, 'x'), -7, 3);
    tuple4_key* k = tuple4_key_space_create_with_flinfo(nullptr, mem.get(), ix.d, nullptr, 0);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(tuple4_key_from_nrec_with_space(sess.s(), mem.get(), rec.data(), k, ix.d), 0);
    EXPECT_EQ(t4_get(k->key_vals[0].data), "cc");
    EXPECT_EQ(kn_int_of(k->key_vals[1].data), -7);
    EXPECT_EQ(t4_get(k->key_vals[2].data), "vv");
    /* Field 2 from the start, field 4 on from it; field 1 lies before the
       kept one: from the start again, the kept position unchanged. */
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_WALK), 2);
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_WALK_ON), 1);
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_FIXED), 0);
    /* A refill keeps no string buffer of the last record. */
    const KnBytes rec2 = kn_record(mem, ix.d, 1, std::string(90, 'w'), "d", "e", 8, 4);
    ASSERT_EQ(tuple4_tmp_key_from_nrec(sess.s(), mem.get(), rec2.data(), ix.d, k->tmp_vals), 0);
    EXPECT_EQ(t4_get(k->tmp_vals[2].data), std::string(90, 'w'));
    ASSERT_EQ(tuple4_tmp_key_from_nrec(sess.s(), mem.get(), rec.data(), ix.d, k->tmp_vals), 0);
    // key_vals still holds the first fill from rec, and only tmp_vals went through the
    // 90-character record and back. An equal result shows that nothing of the longer string is
    // left in the reused values.
    EXPECT_EQ(tuple4_key_cmp_tmp_key(sess.s(), k), 0);
    tuple4_key_free(nullptr, mem.get(), k, ix.d);
}

/* One INTEGER at offset 0, then the trailer bytes given. */
KnBytes kn_hand(const KnBytes& trailer)
{
    // Two length bytes with the high one first, one byte of control bits, then the INTEGER 6 with
    // its low byte first. The trailer therefore starts at offset 7.
    KnBytes r = {0, 0, 0x00, 6, 0, 0, 0};
    r.insert(r.end(), trailer.begin(), trailer.end());
    // Only the low length byte is set, so the whole record must stay under 256 bytes. The longest
    // one here has 7 + 19 = 26.
    r[1] = uint8_t(r.size());
    return r;
}

TEST_F(Tuple4KeyNrec, RowNumberSitsWhereTheRecordFormPutsIt)
{
    // Six bytes, low byte first: 1 + 2 * 2^32 = 8589934593. The value needs more than 32 bits, so
    // a read of only four bytes would give 1 and fail. The run of nines in the next array marks
    // the places that must not be read as a row number.
    const KnBytes row = {0x01, 0x00, 0x00, 0x00, 0x02, 0x00};
    const KnBytes other = {0x09, 0x09, 0x09, 0x09, 0x09, 0x09};
    const KnBytes vblock = {0x07, 0x01, 0x00, 0x00, 0x80, 0x02, 0x00};
    struct Case {
        const char* name;
        bool inner, ext, by_host;
        KnBytes trailer;
        uint64_t want;
    };
    // Each trailer puts the row number at a different distance from the end. Plain is 6 + 6 bytes,
    // so it starts at L - 12. Inner has it last, at L - 6. Extended is 6 + 7 + 6 bytes, so it
    // starts at L - 19.
    KnBytes plain = row, inner = other, ext = row;
    plain.insert(plain.end(), other.begin(), other.end());
    inner.insert(inner.end(), row.begin(), row.end());
    ext.insert(ext.end(), vblock.begin(), vblock.end());
    ext.insert(ext.end(), other.begin(), other.end());
    // Nines throughout: the record holds no usable row number, and 123 can only have come from the
    // host.
    KnBytes by_host = other;
    by_host.insert(by_host.end(), other.begin(), other.end());
    host.row_no = 123;
    const Case cases[] = {{"plain, L - 12", false, false, false, plain, 8589934593ull},
                          {"inner, L - 6", true, false, false, inner, 8589934593ull},
                          {"extended, L - 19", false, true, false, ext, 8589934593ull},
                          {"by the host", false, false, true, by_host, 123}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyDesc kd({{t4_type(NTYPE_INT)}});
        kd.base.fld[0].rec_off = 0;
        nrec_desc* d = kd.get();
        // The three flags choose where the row number is looked for, and the descriptor is built
        // anew for each case so that no flag carries over.
        d->inner_rec = c.inner;
        d->ext_rec = c.ext;
        d->rowid_by_host = c.by_host;
        const KnBytes rec = kn_hand(c.trailer);
        tuple4_key* k = tuple4_key_from_nrec(sess.s(), mem.get(), rec.data(), d);
        ASSERT_NE(k, nullptr);
        EXPECT_EQ(kn_int_of(k->key_vals[0].data), 6);
        EXPECT_EQ(uint64_t(key_rowno(k)), c.want);
        const auto* rid = reinterpret_cast<const dop_rowid*>(k->key_vals[1].data);
        // A record supplies only the row number. The other parts of the ROWID must be zero, not
        // whatever the space held before.
        EXPECT_EQ(rid->val.epno, 0);
        EXPECT_EQ(rid->val.hpno, 0u);
        EXPECT_EQ(rid->flag, DOP_FLAG_VALUE);
        /* The record comparison reads the same number into the tail. */
        int32_t result = 9;
        ASSERT_EQ(tuple4_key_cmp_with_rec(sess.s(), mem.get(), rec.data(), d, k, &result), 0);
        EXPECT_EQ(result, 0);
        // The comparison reads the record's side into tmp_vals, so the number it used can be
        // checked there as well as through the equal result.
        EXPECT_EQ(uint64_t(reinterpret_cast<const dop_rowid*>(k->tmp_vals[1].data)->val.rowno),
                  c.want);
        tuple4_key_free(nullptr, mem.get(), k, d);
    }
}

TEST_F(Tuple4KeyNrec, FailedReadsLeaveNothingOrThreeAndZero)
{
    // Field 0 can be read and field 3 cannot, so the failure comes when the key is already partly
    // filled. The live count below then shows that the partial key was freed.
    KnIndex ix({{'A', 0}, {'A', 3}});
    const KnBytes rec = kn_record(mem, ix.d, 1, "b", "c", std::string(100, 'e'), 5, 9);
    host.lie = FakeRecordHost::Lie::outside;
    host.lie_fld = 3;
    EXPECT_EQ(tuple4_key_from_nrec(sess.s(), mem.get(), rec.data(), ix.d), nullptr);
    EXPECT_EQ(mem.live(), 0u);
    std::string stack = kn_stack(sess);
    // The stack lists the oldest entry first, so the function that met the failure stands before
    // its caller.
    EXPECT_NE(stack.find("tuple4_key_fill_one_fld_from_nrec tuple4_keyitem_fill_from_nrec"),
              std::string::npos)
        << stack;

    tuple4_key* k = tuple4_key_space_create_with_flinfo(nullptr, mem.get(), ix.d, nullptr, 0);
    ASSERT_NE(k, nullptr);
    // Equal to the record's field 0, so the comparison cannot end there and has to go on to field
    // 3, where the host lies.
    kn_int(k->key_vals[0].data, 1);
    key_str(mem, k->key_vals[1].data, "x");
    kn_stack(sess);
    for (auto fn : {tuple4_key_cmp_rec_with_prefix, tuple4_key_cmp_rec_with_prefix_fast}) {
        // Both outputs start at 7, so the 3 and 0 checked below must have been written by the
        // failing call itself.
        int32_t result = 7;
        uint16_t pos = 7;
        EXPECT_EQ(fn(sess.s(), mem.get(), rec.data(), ix.d, k, 0, 0, &result, &pos),
                  TUPLE4_ERR_HOOK);
        EXPECT_EQ(result, 3);
        EXPECT_EQ(pos, 0);
    }
    stack = kn_stack(sess);
    // The blank at the end of the searched text matters. Without it the name would also match the
    // start of tuple4_key_cmp_rec_with_prefix_fast, and this check could pass on the other
    // function's entry.
    EXPECT_NE(stack.find("tuple4_key_fill_one_fld_from_nrec tuple4_key_cmp_rec_with_prefix "),
              std::string::npos)
        << stack;
    EXPECT_NE(stack.find("tuple4_key_fill_one_fld_from_nrec tuple4_key_cmp_rec_with_prefix_fast"),
              std::string::npos)
        << stack;
    /* A record shorter than its trailer is refused before any hook. */
    host.lie = FakeRecordHost::Lie::none;
    // The length bytes are rewritten to 8 to agree with the shortened buffer. The record is thus
    // consistent in itself but too short for a 12-byte trailer, whose start would be at 8 - 12.
    KnBytes cut(rec.begin(), rec.begin() + 8);
    cut[0] = 0;
    cut[1] = 8;
    // Field 0 is found by the fixed locator, so that would be the first hook called. An unchanged
    // count shows that the length was checked beforehand.
    const int64_t before = host.calls(DTA_HOOK_FLD_FIXED);
    int32_t result = 7;
    uint16_t pos = 7;
    EXPECT_EQ(tuple4_key_cmp_rec_with_prefix(sess.s(), mem.get(), cut.data(), ix.d, k, 0, 0,
                                             &result, &pos),
              NREC_ERR_BAD_REC);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_FIXED), before);
    EXPECT_EQ(tuple4_key_from_nrec_with_space(sess.s(), mem.get(), cut.data(), k, ix.d),
              NREC_ERR_BAD_REC);
    tuple4_key_free(nullptr, mem.get(), k, ix.d);
}

TEST_F(Tuple4KeyNrec, RecordComparisonRules)
{
    // Four values are compared: INTEGER ascending, VARCHAR descending, then the table number and
    // the ROWID as the tail. The key is first set equal to the record in all four.
    KnIndex ix({{'A', 0}, {'D', 1}}, true);
    host.tabno = 12;
    const KnBytes rec = kn_record(mem, ix.d, 5, "m", "c", "~", 0, 40);
    tuple4_key* k = tuple4_key_space_create_with_flinfo(nullptr, mem.get(), ix.d, nullptr, 0);
    ASSERT_NE(k, nullptr);
    kn_int(k->key_vals[0].data, 5);
    key_str(mem, k->key_vals[1].data, "m");
    kn_int(k->key_vals[2].data, 12);
    ziz_rows::tuple4_key_set_rowid(k->key_vals[3].data, 40);
    int32_t result = 9;
    uint16_t pos = 9;
    // start is the first key value to compare, and a nonzero tail leaves out the table number and
    // ROWID. pos comes back as the index of the user field that decided, or as 2, the number of
    // user fields, when none of them did.
    auto run = [&](uint16_t start, int32_t tail) {
        EXPECT_EQ(tuple4_key_cmp_rec_with_prefix(sess.s(), mem.get(), rec.data(), ix.d, k, start,
                                                 tail, &result, &pos),
                  0);
    };
    run(0, 0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(pos, 2);
    // 41 against the record's 40: the key is greater, but only in its last value.
    ziz_rows::tuple4_key_set_rowid(k->key_vals[3].data, 41);
    run(0, 0);
    EXPECT_EQ(result, 1) << "the tail decides";
    EXPECT_EQ(pos, 2);
    run(0, 1);
    EXPECT_EQ(result, 0) << "tail switch: the user fields alone";
    // "n" is greater than "m", and the descending field turns that into -1. The ROWID, still 41,
    // would have given 1, so the sign also shows that the earlier field wins.
    key_str(mem, k->key_vals[1].data, "n");
    run(0, 0);
    EXPECT_EQ(result, -1) << "descending";
    EXPECT_EQ(pos, 1);
    // Starting at 2 passes over the "n" and reaches the ROWID, where 41 against 40 gives 1 again.
    run(2, 0);
    EXPECT_EQ(result, 1) << "from the tail on";
    // The stored value is still 5, equal to the record's. The flag alone puts the key above, and
    // with MIN below, every record value.
    k->key_vals[0].data->flag = DOP_FLAG_MAX;
    run(0, 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(pos, 0);
    k->key_vals[0].data->flag = DOP_FLAG_MIN;
    run(0, 0);
    EXPECT_EQ(result, -1);
    // As a plain number 11 would be less than the record's 12. The MAX flag overrides it and the
    // result is 1. Starting at 2 keeps the MIN still set on value 0 out of the comparison.
    kn_int(k->key_vals[2].data, 11);
    k->key_vals[2].data->flag = DOP_FLAG_MAX;
    run(2, 0);
    EXPECT_EQ(result, 1) << "a bound in the tail";
    tuple4_key_free(nullptr, mem.get(), k, ix.d);

    /* Both null: the next field decides; the fast form hands nulls to the
       comparator, which orders them equal too. */
    KnIndex ix2({{'A', 3}, {'A', 4}});
    const KnBytes rec2 = kn_record(mem, ix2.d, 5, "b", "c", "~", 3, 1);
    k = tuple4_key_space_create_with_flinfo(nullptr, mem.get(), ix2.d, nullptr, 0);
    // Value 0 is not assigned, so it stays NULL like the record's "~" field. The decision falls to
    // 4 against 3 at index 1, and the unset ROWID is never reached.
    kn_int(k->key_vals[1].data, 4);
    EXPECT_EQ(tuple4_key_cmp_rec_with_prefix(sess.s(), mem.get(), rec2.data(), ix2.d, k, 0, 0,
                                             &result, &pos), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(tuple4_key_cmp_rec_with_prefix_fast(sess.s(), mem.get(), rec2.data(), ix2.d, k, 0,
                                                  0, &result, &pos), 0);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(pos, 1);
    tuple4_key_free(nullptr, mem.get(), k, ix2.d);
}

TEST_F(Tuple4KeyNrec, RecordComparisonEqualsFillThenCompare)
{
    // A fixed seed makes every run produce the same 300 rounds, so the round number printed by a
    // failure can be found again.
    std::mt19937 rng(110);
    // Few distinct values make equal fields common, so that later fields and the tail often get to
    // decide. "ab" and "ab " differ only in a trailing blank.
    const char* texts[] = {"~", "", "a", "ab", "ab ", "b", "zz"};
    KnIndex ix({{'A', 2}, {'D', 0}, {'A', 1}, {'d', 4}}, true);
    for (int round = 0; round < 300; ++round) {
        // Set before both the fill and the record comparison, since each of them asks the host for
        // the table number and they must see the same one.
        host.tabno = rng() % 2;
        const KnBytes rec = kn_record(mem, ix.d, int32_t(rng() % 3), texts[rng() % 7],
                                      texts[rng() % 7], "e", int32_t(rng() % 3),
                                      int64_t(rng() % 3));
        tuple4_key* from = tuple4_key_from_nrec(sess.s(), mem.get(), rec.data(), ix.d);
        ASSERT_NE(from, nullptr);
        tuple4_key* k = tuple4_key_space_create_with_flinfo(nullptr, mem.get(), ix.d, nullptr, 0);
        /* A key near the record: its fields copied, some changed, some bounds. */
        for (uint16_t i = 0; i < 6; ++i) {
            // Six values: CHAR, INTEGER, VARCHAR, INTEGER, table number, ROWID. Here NTYPE_CHAR
            // merely marks positions 0 and 2 as strings. The ROWID at 5 is caught by its index
            // before the code is looked at.
            const uint16_t code = i == 0 || i == 2 ? NTYPE_CHAR : NTYPE_INT;
            dop_data* dst = k->key_vals[i].data;
            const dop_data* src = from->key_vals[i].data;
            // Either the record's row number or the next one, so a tail that is reached can come
            // out equal or greater.
            if (i == 5)
                ziz_rows::tuple4_key_set_rowid(dst, uint64_t(key_rowno(from) + rng() % 2));
            else if (code == NTYPE_CHAR)
                nstr_assign(nullptr, mem.get(), t4_str(dst), reinterpret_cast<const dop_nstr*>(src));
            else
                std::memcpy(dst, src, 8);
            // Of the twelve outcomes, 0 to 2 set a bound or NULL, 3 puts in another value, and 4
            // to 11 leave the copy as it is. About two thirds of the values therefore stay as
            // copied.
            const uint32_t x = rng() % 12;
            if (x == 0) dst->flag = DOP_FLAG_MIN;
            if (x == 1) dst->flag = DOP_FLAG_MAX;
            if (x == 2) dst->flag = DOP_FLAG_NULL;
            if (x == 3 && code == NTYPE_INT) kn_int(dst, int32_t(rng() % 3));
            // Index 0, the "~" text, is left out. It marks NULL only for kn_record and would be an
            // ordinary string here.
            if (x == 3 && code == NTYPE_CHAR) key_str(mem, dst, texts[1 + rng() % 6]);
        }
        const int32_t want = tuple4_key_cmp(sess.s(), k, from);
        int32_t result = 9;
        uint16_t pos = 9;
        ASSERT_EQ(tuple4_key_cmp_rec_with_prefix(sess.s(), mem.get(), rec.data(), ix.d, k, 0, 0,
                                                 &result, &pos), 0);
        // Only the signs are compared, because the two functions need not return the same
        // magnitude.
        ASSERT_EQ(result > 0, want > 0) << round;
        ASSERT_EQ(result < 0, want < 0) << round;
        // Below 4 a user field decided, so the pos fields before it must be equal under the
        // ordinary prefix comparison too. At 4 the tail decided or everything was equal.
        if (pos < 4) {
            ASSERT_EQ(tuple4_prefix_key_cmp(sess.s(), k, from, pos), 0) << "equal before it";
        }
        // The fast form is held to the same result only where neither side has a NULL or a bound.
        if (tuple4_key_has_null_or_maxmin(k) == 0 && tuple4_key_has_null_or_maxmin(from) == 0) {
            int32_t fast = 9;
            ASSERT_EQ(tuple4_key_cmp_rec_with_prefix_fast(sess.s(), mem.get(), rec.data(), ix.d, k,
                                                          0, 0, &fast, &pos), 0);
            ASSERT_EQ(fast, result);
        }
        tuple4_key_free(nullptr, mem.get(), k, ix.d);
        tuple4_key_free(nullptr, mem.get(), from, ix.d);
    }
}

TEST_F(Tuple4KeyNrec, OuttextIsExpandedAndLobsShownToTheHost)
{
    /* VARCHAR(2000) held out-text, then an INTEGER behind it. */
    KeyDesc kd({{t4_type(NTYPE_VARCHAR, 2000)}, {t4_type(NTYPE_INT)}});
    kd.base.fld[1].rec_off = 0xFFFF;
    int cipher_tag = 0;
    kd.base.fld[0].outtext_ok = 1;
    // Only the address counts: the test checks that this same pointer reaches the host when the
    // text is expanded.
    kd.base.fld[0].cipher = &cipher_tag;
    nrec_desc* d = kd.get();
    d->using_outtext = 1;
    const std::string text(1500, 'q');
    const KnBytes stored = fake_outtext(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    KnBytes rec = {0, 0, 0x01};  // field 0 control bits 1: out-text
    // The length of the stored form, not of the 1500-character text, in two bytes with the high
    // one first.
    rec.push_back(uint8_t(stored.size() >> 8));
    rec.push_back(uint8_t(stored.size()));
    rec.insert(rec.end(), stored.begin(), stored.end());
    rec.insert(rec.end(), {8, 0, 0, 0});
    // A plain 12-byte trailer: row number 2 in the first six bytes, then filler.
    rec.insert(rec.end(), {2, 0, 0, 0, 0, 0, 9, 9, 9, 9, 9, 9});
    // The total length can be written only after the last part is appended. The record is long
    // enough here to need the high byte handled as well.
    rec[0] = uint8_t(rec.size() >> 8);
    rec[1] = uint8_t(rec.size());
    tuple4_key* k = tuple4_key_from_nrec(sess.s(), mem.get(), rec.data(), d);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(t4_get(k->key_vals[0].data), text);
    EXPECT_EQ(kn_int_of(k->key_vals[1].data), 8);
    EXPECT_EQ(key_rowno(k), 2);
    EXPECT_EQ(host.last_outtext_cipher, &cipher_tag);
    tuple4_key_free(nullptr, mem.get(), k, d);
}

TEST_F(Tuple4KeyNrec, SecondaryKeysFromIndexAndTableRecords)
{
    /* An index record whose first key field is followed by two more that
       a secondary key takes in order. */
    KnIndex rix({{'A', 0}});
    const KnBytes rec = kn_record(mem, rix.d, 3, "sec", "ond", "e", 6, 77);
    // The types match fields 1 and 2 of the record, the ones right after rix's single key field 0.
    // The descending order of the second affects comparisons, not what is filled in.
    KeyDesc kd({{t4_type(NTYPE_VARCHAR, 100)}, {t4_type(NTYPE_CHAR, 10), 'D'}});
    tuple4_key* k = tuple4_key_space_create_with_flinfo(nullptr, mem.get(), kd.get(), nullptr, 0);
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(tuple4_key_from_sec_nrec(sess.s(), mem.get(), k, rec.data(), rix.d, kd.get()), 0);
    EXPECT_EQ(t4_get(k->key_vals[0].data), "sec");
    EXPECT_EQ(t4_get(k->key_vals[1].data), "ond");
    EXPECT_EQ(key_rowno(k), 77);
    tuple4_key_free(nullptr, mem.get(), k, kd.get());

    /* A table record through the index's column references: field 4 then
       field 1, the index's table number, the ROWID from the trailer or the
       one given. */
    KeyDesc sd({{t4_type(NTYPE_INT)}, {t4_type(NTYPE_VARCHAR, 100)}}, true);
    k = tuple4_key_space_create_with_flinfo(nullptr, mem.get(), sd.get(), nullptr, 0);
    // The references form a chain that is followed from first. second is declared earlier because
    // first holds its address, and both must live as long as index is used.
    sec_col_ref second{1, nullptr};
    sec_col_ref first{4, &second};
    const sec_index index{55, &first, 0};
    ASSERT_EQ(tuple4_key_sec_from_nrec(sess.s(), mem.get(), k, rec.data(), rix.d, &index), 0);
    EXPECT_EQ(kn_int_of(k->key_vals[0].data), 6);
    EXPECT_EQ(t4_get(k->key_vals[1].data), "sec");
    EXPECT_EQ(kn_int_of(k->key_vals[2].data), 55);
    EXPECT_EQ(key_rowno(k), 77);
    // The given 1234 takes the place of the 77 in the same record's trailer.
    ASSERT_EQ(tuple4_key_sec_from_nrec_with_rowid(sess.s(), mem.get(), k, rec.data(), rix.d,
                                                  &index, 1234),
              0);
    EXPECT_EQ(key_rowno(k), 1234);
    // The record bytes are unchanged and still carry 77. With this flag on the table's descriptor
    // the host's 808 is used instead.
    rix.d->rowid_by_host = 1;
    host.row_no = 808;
    KnBytes host_rec = rec;
    ASSERT_EQ(tuple4_key_sec_from_nrec(sess.s(), mem.get(), k, host_rec.data(), rix.d, &index), 0);
    EXPECT_EQ(key_rowno(k), 808);
    rix.d->rowid_by_host = 0;
    /* A reference outside the table fails the fill. */
    second.fld_no = 40;
    EXPECT_LT(tuple4_key_sec_from_nrec(sess.s(), mem.get(), k, rec.data(), rix.d, &index), 0);
    tuple4_key_free(nullptr, mem.get(), k, sd.get());
}

TEST_F(Tuple4KeyNrec, LobKeyFieldsAreShownToTheHost)
{
    KeyDesc kd({{t4_type(NTYPE_BLOB)}, {t4_type(NTYPE_BLOB)}});
    /* Field 0 a LOB of kind 1 holding "hi", field 1 NULL. */
    KnBytes rec = {0, 0, 0x0C, 0x80 | 15, 1, 9, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 'h', 'i'};
    rec.insert(rec.end(), 12, 0);
    rec[1] = uint8_t(rec.size());
    tuple4_key* k = tuple4_key_from_nrec(sess.s(), mem.get(), rec.data(), kd.get());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(t4_str(k->key_vals[0].data)->len, uint32_t{NBLOB_HDR_LEN + 2});
    EXPECT_TRUE(DOP_FLAG_IS_NULL(k->key_vals[1].data->flag));
    // One entry for two LOB fields: the NULL one is not shown to the host.
    ASSERT_EQ(host.lob_kinds.size(), 1u);
    EXPECT_EQ(host.lob_kinds[0], 1);
    /* No comparator: the record comparison skips LOB fields unread. */
    const int64_t located = host.calls(DTA_HOOK_FLD_WALK) + host.calls(DTA_HOOK_FLD_WALK_ON);
    int32_t result = 9;
    ASSERT_EQ(tuple4_key_cmp_with_rec(sess.s(), mem.get(), rec.data(), kd.get(), k, &result), 0);
    // With both LOB fields skipped only the ROWID is left to compare, and it is the same on both
    // sides.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(host.calls(DTA_HOOK_FLD_WALK) + host.calls(DTA_HOOK_FLD_WALK_ON), located);
    tuple4_key_free(nullptr, mem.get(), k, kd.get());
}

/* Hook 10 for the object id, which no field entry describes: 16 bytes
   after the record's first field; other fields as the fake host finds
   them. */
void* g_kn_fixed = nullptr;
// Answers for the object id itself and passes every other field to the saved hook, so g_kn_fixed
// must be set before this function is installed.
const uint8_t* kn_oid_fixed(void* s, const nrec_desc* d, const uint8_t* rec, uint16_t no,
                            uint8_t* work, uint16_t* len, int32_t* state, void* c)
{
    if (no == TUPLE4_FLD_OID) {
        *len = 16;
        *state = 0;
        // Offset 7 is behind the two length bytes, the control byte and the four bytes of the
        // INTEGER.
        return rec + 7;
    }
    return reinterpret_cast<dta_hook_fld_fixed_fn>(g_kn_fixed)(s, d, rec, no, work, len, state, c);
}

TEST_F(Tuple4KeyNrec, SecondaryKeyOverAnObjectTableTakesTheObjectId)
{
    host.row_no = 0x123456;
    T4Desc td({t4_type(NTYPE_INT)});
    t4_objtab_flags(td);
    nrec_desc* d = td.get();
    const KnBytes rec = t4_objtab_record();
    // Saved before the slot is overwritten. In the other order the function would save itself and
    // call itself without end.
    g_kn_fixed = global_dta_hook[DTA_HOOK_FLD_FIXED];
    global_dta_hook[DTA_HOOK_FLD_FIXED] = reinterpret_cast<void*>(&kn_oid_fixed);
    KeyDesc sd({{t4_type(NTYPE_VARBINARY, 16)}, {t4_type(NTYPE_INT)}});
    tuple4_key* k = tuple4_key_space_create_with_flinfo(nullptr, mem.get(), sd.get(), nullptr, 0);
    sec_col_ref second{0, nullptr};
    sec_col_ref first{TUPLE4_FLD_OID, &second};
    const sec_index index{3, &first, 0};
    /* Without the pseudo-field types the object id has no type to read by. */
    nytpe_oid_rowinfo_type_deinit(sess.s());
    EXPECT_EQ(tuple4_key_sec_from_nrec(sess.s(), mem.get(), k, rec.data(), d, &index),
              NREC_ERR_BAD_REC);
    ASSERT_EQ(ntype_oid_rowinfo_type_init(sess.s()), 0);
    // The result is kept and checked only after the types and the hook are put back. A failing
    // ASSERT leaves the test at once and would otherwise leave the replaced hook in the global
    // table for later tests.
    const int32_t rc = tuple4_key_sec_from_nrec(sess.s(), mem.get(), k, rec.data(), d, &index);
    nytpe_oid_rowinfo_type_deinit(sess.s());
    global_dta_hook[DTA_HOOK_FLD_FIXED] = g_kn_fixed;
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(t4_str(k->key_vals[0].data)->len, 16u);
    // The last of the sixteen bytes, so the id was taken over to its end and not only with the
    // right length.
    EXPECT_EQ(t4_str(k->key_vals[0].data)->data[15], 0xAF);
    EXPECT_EQ(kn_int_of(k->key_vals[1].data), 1);
    EXPECT_EQ(key_rowno(k), 0x123456) << "the host gives the row number";
    tuple4_key_free(nullptr, mem.get(), k, sd.get());
}

}  // namespace
