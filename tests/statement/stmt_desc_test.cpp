/* The statement handle and its descriptors: a new statement's state, the
   prepared flags, the SQL buffer kept or given back by a new prepare, the
   bit array of encrypted numbers, descriptor counts and the chained
   records, record resets, parameter counts, the type views of buffer types
   and the length of a row-form row. */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <string>
#include <tuple>
#include <cstring>
#include <vector>

#include "seam.h"
#include "statement/stmt_codes.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_rowbuf.h"
#include "statement/zpi_stmt_state.h"
#include "stmt_fixture.h"

namespace {

using ziz_test::StmtFixture;

// Every test gets its statement s and connection con from the fixture. Tests that change
// con->fe_mode put it back to 0 at their end.
class StmtDescTest : public StmtFixture {};

TEST_F(StmtDescTest, NewStatementHoldsItsStartingState)
{
    // A new statement needs no heap block for its text: sql points at the array inside the
    // statement itself, and the 256 given as capacity is two less than that array's 258 bytes.
    EXPECT_EQ(s->sql, s->sql_inline);
    EXPECT_EQ(s->sql_cap, 256u);
    EXPECT_EQ(sizeof s->sql_inline, 258u);
    EXPECT_EQ(s->last_result, 1);
    EXPECT_EQ(s->result_svr, -1);
    EXPECT_EQ(s->out_last_param, 0xFFFF);
    EXPECT_EQ(s->out_result_idx, -1);
    EXPECT_EQ(s->retry_allowed, 1);
    EXPECT_EQ(s->bulk.in_progress, 0);
    EXPECT_EQ(s->bulk.addr_mode, 0xFFFF);
    EXPECT_EQ(s->bulk.cur_row, -1);
    EXPECT_EQ(s->bulk.saved_offset, -1);
    EXPECT_EQ(stmt_is_prepared(s), 0);
    struct Row {
        zpi_desc* d;
        int16_t kind;
    };
    // The second pair, ipd2 and apd2, carries the same kinds as ipd and apd, 2 and 4, so the kind
    // alone does not tell which of the two a descriptor is.
    const Row rows[] = {{&s->ipd, 2}, {&s->ird, 1}, {&s->apd, 4}, {&s->ard, 3}, {&s->ipd2, 2}, {&s->apd2, 4}};
    for (const Row& r : rows) {
        EXPECT_EQ(r.d->desc_kind, r.kind);
        EXPECT_EQ(r.d->stmt, s);
        EXPECT_EQ(r.d->count, 0);
        EXPECT_EQ(r.d->rec_capacity, 0);
        EXPECT_EQ(r.d->array_size, 1u);
        EXPECT_EQ(r.d->rec_nodes, nullptr);
    }
    // The current descriptors start as the statement's own embedded ones.
    EXPECT_EQ(s->cur_apd, &s->apd);
    EXPECT_EQ(s->cur_ard, &s->ard);
}

TEST_F(StmtDescTest, PooledStatementIsNoHandleUntilTakenAgain)
{
    // A second statement is used here so that s keeps its valid mark throughout.
    zpi_stmt* x = another();
    zpi_clear_stmt_rt_info(x);
    zpi_reset_stmt_for_pool(x);
    EXPECT_FALSE(hhead_magic_valid(x, ZSQL_HANDLE_STMT));
    // The arguments after the handle do not matter much: the missing mark alone must turn the call
    // away with ZSQL_INVALID_HANDLE.
    int32_t rc = zpi_bind_col(x, 1, ZSQL_C_SLONG, nullptr, 0, nullptr);
    EXPECT_EQ(rc, ZSQL_INVALID_HANDLE);
    // Putting the mark back leaves x a valid statement handle again when the test ends.
    hhead_set_magic(x, ZSQL_HANDLE_STMT);
}

TEST_F(StmtDescTest, PreparedOnAServerWinsOverLocally)
{
    s->prepared_local = 1;
    EXPECT_EQ(stmt_is_prepared(s), 1);
    // The answer has three levels: 0 for not prepared, 1 for locally, 2 for on a server. Here slot
    // 1 is set and slot 0 stays clear, and the answer rises from 1 to 2 although prepared_local
    // was set before.
    stmt_set_cur_svr_prepared(s, 1);
    EXPECT_EQ(stmt_is_prepared(s), 2);
    EXPECT_EQ(s->prepared[1], 1);
    EXPECT_EQ(s->prepared[0], 0);
    // This must clear the local flag as well as the server slots; if prepared_local survived, the
    // answer would fall back to 1 instead of 0.
    stmt_init_prepared_flag(s);
    EXPECT_EQ(stmt_is_prepared(s), 0);
}

TEST_F(StmtDescTest, NewPrepareKeepsASmallHeapTextAndGivesALargeOneBack)
{
    struct Case {
        uint32_t chars;
        uint32_t cap;
        bool kept;
    };
    // The heap capacity is the requested length plus 30 percent: 700 gives 910 and 1000 gives
    // 1300. A block of 910 survives the next prepare and one of 1300 does not, so the limit lies
    // between them. 150 fits the inline 256, so there is no heap block to keep.
    const Case cases[] = {{700, 910, true}, {1000, 1300, false}, {150, 256, false}};
    for (const Case& k : cases) {
        zpi_stmt* x = another();
        ASSERT_EQ(zpi_stmt_reserve_sql(x, k.chars), ZPI_RC_OK);
        EXPECT_EQ(x->sql_cap, k.cap) << k.chars;
        memset(x->sql, 'a', k.chars);
        x->sql[k.chars] = 0;
        stmt_reset_for_prepare(x);
        // When the block is given back, pointer and capacity must return together to the inline
        // array and 256; a stale capacity would allow writes past the inline array.
        EXPECT_EQ(x->sql != x->sql_inline, k.kept) << k.chars;
        EXPECT_EQ(x->sql_cap, k.kept ? k.cap : 256u) << k.chars;
    }
}

TEST_F(StmtDescTest, EncryptionBitsLiveOnlyUnderColumnEncryption)
{
    con->fe_mode = 0;
    // With the mode off, init succeeds but allocates nothing, so set and get have to cope with a
    // null array.
    EXPECT_EQ(zpi_stmt_init_fe_flag(s, 20), ZPI_RC_OK);
    EXPECT_EQ(s->fe_bits, nullptr);
    zpi_stmt_set_fe_flag(s, 3);
    EXPECT_EQ(zpi_stmt_get_fe_flag(s, 3), 0);

    con->fe_mode = 1;
    ASSERT_EQ(zpi_stmt_init_fe_flag(s, 20), ZPI_RC_OK);
    // 20 bits take 3 bytes, which leaves room for the numbers 0 to 23.
    ASSERT_EQ(s->fe_bits_len, 3);
    for (uint16_t n : {0, 7, 8, 23})
        zpi_stmt_set_fe_flag(s, n);
    // Number n is bit n % 8, lowest bit first, of byte n / 8: 0 and 7 give 0x01 + 0x80 = 0x81 in
    // byte 0, 8 gives 0x01 in byte 1 and 23 gives 0x80 in byte 2.
    EXPECT_EQ(s->fe_bits[0], 0x81);
    EXPECT_EQ(s->fe_bits[1], 0x01);
    EXPECT_EQ(s->fe_bits[2], 0x80);
    /* 8 x length lies beyond the array: ignored on set, 0 on get. */
    zpi_stmt_set_fe_flag(s, 24);
    EXPECT_EQ(zpi_stmt_get_fe_flag(s, 24), 0);
    EXPECT_EQ(zpi_stmt_get_fe_flag(s, 23), 1);
    EXPECT_EQ(zpi_stmt_get_fe_flag(s, 22), 0);
    /* A smaller count zeroes the array in place. */
    uint8_t* before = s->fe_bits;
    ASSERT_EQ(zpi_stmt_init_fe_flag(s, 9), ZPI_RC_OK);
    // 9 bits fit in the 3 bytes already there, so the same pointer comes back; bit 0, set earlier,
    // must read 0 afterwards.
    EXPECT_EQ(s->fe_bits, before);
    EXPECT_EQ(zpi_stmt_get_fe_flag(s, 0), 0);

    ziz_test::ScopedSeam seam;
    seam.fail<&ziz_sys_table::malloc>(ENOMEM);
    // 100 bits need more than the 3 bytes held, which forces an allocation. When it fails the old
    // array is gone too, so the pointer must be null and the length 0, and the error is left in
    // the statement's diagnostics.
    EXPECT_EQ(zpi_stmt_init_fe_flag(s, 100), ZPI_E_OUT_OF_MEMORY);
    seam.restore();
    EXPECT_EQ(s->fe_bits, nullptr);
    EXPECT_EQ(s->fe_bits_len, 0);
    EXPECT_EQ(first_code(s->diag), ZPI_E_OUT_OF_MEMORY);
    con->fe_mode = 0;
}

TEST_F(StmtDescTest, CountGrowsByNodesWithThreeSpareRecords)
{
    zpi_desc* d = explicit_desc();
    ASSERT_EQ(zpi_set_desc_count(d, 1), ZPI_RC_OK);
    // Capacity is the wanted count plus three whenever the descriptor has to grow: 1 gives 4, and
    // later 10 gives 13.
    EXPECT_EQ(d->rec_capacity, 4);
    zpi_ad_rec* first = zpi_desc_ad_rec(d, 1);
    // Callers hold record pointers across later growth, so a recognisable value is stored here and
    // looked for after the count has gone to 10.
    first->data_ptr = d;
    first->bound = 1;
    ASSERT_EQ(zpi_set_desc_count(d, 10), ZPI_RC_OK);
    EXPECT_EQ(d->rec_capacity, 13);
    EXPECT_EQ(zpi_desc_ad_rec(d, 1), first) << "records never move";
    EXPECT_EQ(first->data_ptr, d);

    /* Lowering the count keeps the records; raising it finds them again. */
    zpi_desc_ad_rec(d, 9)->data_ptr = first;
    ASSERT_EQ(zpi_set_desc_count(d, 2), ZPI_RC_OK);
    ASSERT_EQ(zpi_set_desc_count(d, 9), ZPI_RC_OK);
    EXPECT_EQ(zpi_desc_ad_rec(d, 9)->data_ptr, first);
    EXPECT_EQ(d->rec_capacity, 13);

    // A refused count leaves the old one, 9, in force.
    EXPECT_EQ(zpi_set_desc_count(d, 65536), ZPI_E_MAX_PARAMS);
    EXPECT_EQ(d->count, 9);
    ASSERT_EQ(zpi_set_desc_count(&s->ipd, 65535), ZPI_RC_OK);
    // At the upper limit the three spare records are cut off: the capacity is 65535, not 65538.
    EXPECT_EQ(s->ipd.rec_capacity, 65535);
    EXPECT_EQ(zpi_desc_ipd_rec(&s->ipd, 65535)->desc_type.concise_type, 54);
    EXPECT_EQ(zpi_get_desc_nth_rec(&s->ipd, 65536), nullptr);
}

TEST_F(StmtDescTest, RecordsOfManyNodesAreFoundInAnyOrder)
{
    zpi_desc* d = explicit_desc();
    // Raising the count by one each time adds a node only when the capacity is used up, at 1, 5, 9
    // and so on up to 49. That makes thirteen nodes of four records, 52 in all.
    for (int32_t n = 1; n <= 50; n++) {
        ASSERT_EQ(zpi_set_desc_count(d, n), ZPI_RC_OK);
        zpi_desc_ad_rec(d, static_cast<uint32_t>(n))->desc_type.octet_length = static_cast<uint64_t>(n);
    }
    for (uint32_t n = 50; n >= 1; n--)
        ASSERT_EQ(zpi_desc_ad_rec(d, n)->desc_type.octet_length, n);
    // Record 52 lies above the count of 50 but within the capacity, so it is found and still holds
    // its initial 0.
    for (uint32_t n : {7u, 49u, 1u, 52u, 2u, 30u})
        ASSERT_EQ(zpi_desc_ad_rec(d, n)->desc_type.octet_length, n > 50 ? 0u : n) << n;
    EXPECT_EQ(zpi_get_desc_nth_rec(d, d->rec_capacity + 1u), nullptr);
}

TEST_F(StmtDescTest, FailedGrowthChangesNothing)
{
    // A count of 2 gives a capacity of 5, so the 40 asked for below cannot be met without a new
    // allocation.
    ASSERT_EQ(zpi_set_desc_count(&s->ard, 2), ZPI_RC_OK);
    ziz_test::ScopedSeam seam;
    seam.fail<&ziz_sys_table::malloc>(ENOMEM);
    EXPECT_EQ(zpi_set_desc_count(&s->ard, 40), ZPI_E_OUT_OF_MEMORY);
    seam.restore();
    EXPECT_EQ(s->ard.count, 2);
    EXPECT_EQ(s->ard.rec_capacity, 5);
}

TEST_F(StmtDescTest, NewRecordsStartFromTheirKind)
{
    ASSERT_EQ(zpi_set_desc_count(&s->ipd, 1), ZPI_RC_OK);
    ASSERT_EQ(zpi_set_desc_count(&s->ird, 1), ZPI_RC_OK);
    ASSERT_EQ(zpi_set_desc_count(&s->apd, 1), ZPI_RC_OK);
    const zpi_ipd_rec* ipd = zpi_desc_ipd_rec(&s->ipd, 1);
    EXPECT_EQ(ipd->in_use, 0);
    EXPECT_EQ(ipd->bind_param_type, 1);
    EXPECT_EQ(ipd->id.unnamed, 1);
    EXPECT_EQ(ipd->id.dtype.type, 54u);
    EXPECT_EQ(ipd->id.dtype.length, 32767u);
    // A new record counts as described by the server until something clears this flag;
    // zpi_reset_ipd_rec depends on it.
    EXPECT_EQ(ipd->desc_from_server, 1);
    EXPECT_EQ(ipd->desc_type.leading_precision, 9);
    EXPECT_EQ(zpi_desc_ird_rec(&s->ird, 1)->updatable, 2);
    const zpi_ad_rec* ad = zpi_desc_ad_rec(&s->apd, 1);
    EXPECT_EQ(ad->desc_type.concise_type, ZSQL_C_DEFAULT);
    EXPECT_EQ(ad->desc_type.column_size, 1u);
    EXPECT_EQ(ad->zone.nul_term, 1);
    EXPECT_EQ(ad->zone.local_code, PG_UTF8);
}

TEST_F(StmtDescTest, ResetIpdRecordKeepsWhatTheApplicationSet)
{
    ASSERT_EQ(zpi_set_desc_count(&s->ipd, 2), ZPI_RC_OK);
    for (uint32_t n : {1u, 2u}) {
        zpi_ipd_rec* r = zpi_desc_ipd_rec(&s->ipd, n);
        r->in_use = 1;
        r->id.dtype = {7, 4, 0, nullptr, 0};
        strcpy(r->id.name, "P");
        r->id.char_len = 12;
        r->desc_type = {7, 7, 10, 0, 0, 10, 4, 0};
        r->bind_param_type = 4;
    }
    // Record 1 now stands for one the application described; record 2 keeps the default 1. This
    // flag is the only difference between them before the reset.
    zpi_desc_ipd_rec(&s->ipd, 1)->desc_from_server = 0;
    for (uint32_t n : {1u, 2u})
        zpi_reset_ipd_rec(zpi_desc_ipd_rec(&s->ipd, n));
    const zpi_ipd_rec* set = zpi_desc_ipd_rec(&s->ipd, 1);
    const zpi_ipd_rec* derived = zpi_desc_ipd_rec(&s->ipd, 2);
    for (const zpi_ipd_rec* r : {set, derived}) {
        EXPECT_EQ(r->in_use, 0);
        EXPECT_EQ(r->id.dtype.type, 54u);
        EXPECT_EQ(r->id.name[0], 0);
        // The character length survives the reset in both records, while in_use, the data type and
        // the name are cleared in both.
        EXPECT_EQ(r->id.char_len, 12u);
    }
    EXPECT_EQ(set->desc_type.concise_type, 7);
    EXPECT_EQ(set->bind_param_type, 4);
    const zpi_desc_type_info& t = derived->desc_type;
    // Comparing all eight fields at once shows that the derived record is back to type 54 with
    // leading precision 9, the values a new record has.
    EXPECT_EQ((std::array<int64_t, 8>{t.type, t.concise_type, t.precision, t.scale, t.sub_code,
                                      static_cast<int64_t>(t.column_size),
                                      static_cast<int64_t>(t.octet_length), t.leading_precision}),
              (std::array<int64_t, 8>{54, 54, 0, 0, 0, 0, 0, 9}));
    EXPECT_EQ(derived->bind_param_type, 1);
}

TEST_F(StmtDescTest, ParamCountCountsBoundRecordsOnly)
{
    ASSERT_EQ(zpi_set_desc_count(&s->apd, 5), ZPI_RC_OK);
    zpi_desc_ad_rec(&s->apd, 2)->bound = 1;
    zpi_desc_ad_rec(&s->apd, 5)->bound = 1;
    // Five records exist but two are marked bound, so the answer is 2 and not the descriptor's
    // count.
    EXPECT_EQ(zpi_get_param_count(&s->apd), 2);
    ASSERT_EQ(zpi_set_desc_count(&s->ipd, 3), ZPI_RC_OK);
    ASSERT_EQ(zpi_set_desc_count(&s->ipd2, 3), ZPI_RC_OK);
    zpi_desc_ipd_rec(&s->ipd, 1)->in_use = 1;
    zpi_desc_ipd_rec(&s->ipd2, 3)->in_use = 1;
    con->fe_mode = 0;
    // With the mode off, the record in use in ipd2 is left out; with it on, both descriptors are
    // added up, 1 + 1 = 2.
    EXPECT_EQ(zpi_get_all_param_count(s), 1);
    con->fe_mode = 1;
    EXPECT_EQ(zpi_get_all_param_count(s), 2);
    con->fe_mode = 0;
}

TEST_F(StmtDescTest, TypeViewOfEachBufferType)
{
    struct Case {
        int32_t ctype;
        int16_t type, precision, scale, code;
        int32_t interval_prec;
        uint64_t length;
    };
    // For the interval types, 17 to 29 here, the code is the buffer type less 16, so 22 gives 6
    // and 29 gives 13. A type without an entry of its own, such as 4711, is passed through with
    // length 8.
    const Case cases[] = {
        {ZSQL_C_NCHAR, 0, 0, 0, 0, 0, 1},       {ZSQL_C_DEFAULT, 30, 0, 0, 0, 0, 1},
        {ZSQL_C_SLONG, 3, 0, 0, 0, 0, 4},       {ZSQL_C_DOUBLE, 6, 0, 0, 0, 0, 8},
        {ZSQL_C_DATE, 50, 0, 0, 1, 0, 6},       {ZSQL_C_TIME, 50, 0, 0, 2, 0, 6},
        {ZSQL_C_TIMESTAMP, 50, 6, 6, 3, 0, 16}, {ZSQL_C_NUMERIC, 16, 38, 0, 0, 0, 38},
        {17, 51, 0, 0, 1, 2, 28},               {22, 51, 6, 6, 6, 2, 28},
        {26, 51, 6, 6, 10, 2, 28},              {29, 51, 6, 6, 13, 2, 28},
        {27, 51, 0, 0, 11, 2, 28},              {-1000, -1000, 0, 0, 0, 0, 0},
        {ZSQL_C_CLASS, 31, 0, 0, 0, 0, 8},      {4711, 4711, 0, 0, 0, 0, 8},
    };
    // One record serves all cases, so values left by the case before must be overwritten: the
    // precision 38 of ZSQL_C_NUMERIC has to be 0 again for type 17.
    zpi_ad_rec rec{};
    for (const Case& k : cases) {
        // 77 is a marker: the call leaves the octet length alone, except for -1000, where it
        // becomes 0.
        rec.desc_type.octet_length = 77;
        zpi_set_ad_rec_type_info(&rec, k.ctype);
        const zpi_desc_type_info& t = rec.desc_type;
        EXPECT_EQ(t.concise_type, static_cast<int16_t>(k.ctype)) << k.ctype;
        EXPECT_EQ(t.type, k.type) << k.ctype;
        EXPECT_EQ(t.precision, k.precision) << k.ctype;
        EXPECT_EQ(t.scale, k.scale) << k.ctype;
        EXPECT_EQ(t.sub_code, k.code) << k.ctype;
        EXPECT_EQ(t.leading_precision, k.interval_prec) << k.ctype;
        EXPECT_EQ(t.column_size, k.length) << k.ctype;
        EXPECT_EQ(t.octet_length, k.ctype == -1000 ? 0u : 77u) << k.ctype;
    }
}

using ziz_test::hex;

TEST_F(StmtDescTest, RowLengthFollowsTheProtocolHeader)
{
    /* A walked row (first u16 0) of a NULL and a 1,000-byte long value:
       5 + 2 header words below protocol 9, 7 + 2 from it. */
    std::vector<uint8_t> head8 = hex("0000 0000 0000 0000 0000 0000 0000");
    std::vector<uint8_t> head9 = hex("0000 0000 0000 0000 0000 0000 0000 0000 0000");
    // Little-endian: FEFF is the NULL, two bytes with no data; FFFF announces a four-byte length,
    // here 0x3E8 = 1000.
    const std::vector<uint8_t> vals = hex("FEFF FFFF E8030000");
    // Protocol 8 has 14 header bytes, so 14 + 2 + 6 + 1000 = 1022; protocol 9 has 18, which makes
    // 1026.
    for (auto [proto, head, want] : {std::tuple{8, head8, 1022u}, std::tuple{9, head9, 1026u}}) {
        std::vector<uint8_t> row = head;
        row.insert(row.end(), vals.begin(), vals.end());
        row.resize(row.size() + 1000, 0x5A);
        con->sess_info.svr_version = static_cast<uint16_t>(proto);
        EXPECT_EQ(zpi_get_nth_rec_len(con, row.data(), 2), want) << proto;
        EXPECT_EQ(zpi_get_nth_rec_len_ex(proto, row.data(), row.size(), 2), want) << proto;
        // With one byte missing the bounded form answers 0 instead of a length that reaches past
        // the buffer.
        EXPECT_EQ(zpi_get_nth_rec_len_ex(proto, row.data(), row.size() - 1, 2), 0u) << proto;
    }
    /* A row with offsets gives its own length. */
    const std::vector<uint8_t> offs = hex("1300 00000000 0000 0000 0E00 1000 0000 0100 41");
    EXPECT_EQ(zpi_get_nth_rec_len(con, offs.data(), 2), 0x13u);
    int32_t len = 0;
    // The field index starts at 0. The offsets stand at byte 10, and the second, 0x10, leads to
    // the length 0100 at byte 16, followed by the single byte 0x41 at 18.
    const uint8_t* at = zpi_get_nth_fld(offs.data(), 1, 2, &len);
    EXPECT_EQ(len, 1);
    EXPECT_EQ(*at, 0x41);
}

TEST_F(StmtDescTest, ClosingAndPreparingReleaseWhatTheResultLeft)
{
    con->fe_mode = 1;
    ASSERT_EQ(zpi_set_desc_count(&s->ird, 2), ZPI_RC_OK);
    ASSERT_EQ(zpi_set_desc_count(&s->ipd, 2), ZPI_RC_OK);
    zpi_ird_rec* col = zpi_desc_ird_rec(&s->ird, 1);
    col->get_offset = 40;
    col->id.is_lob = 1;
    // The column record takes over this block; the test does not free it, and after the reset for
    // prepare the pointer must be null.
    col->id.lob_info = static_cast<zpi_lob_info*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_lob_info), __FILE__, __LINE__));
    zpi_init_lob_info(col->id.lob_info);
    col->id.lob_info->cur_off = 99;
    ASSERT_EQ(zpi_stmt_init_fe_flag(s, 10), ZPI_RC_OK);
    zpi_stmt_set_fe_flag(s, 3);
    ASSERT_EQ(zpi_stmt_open_cursor(s, 0, 1), ZPI_RC_OK);
    ASSERT_EQ(zpi_alloc_cnvt_rowbuf(s), ZPI_RC_OK);
    s->last_result = 0;
    s->out_last_param = 2;

    stmt_reset_for_close_cursor(s);
    EXPECT_EQ(s->cursor_open, 0);
    EXPECT_EQ(s->result_svr, -1);
    EXPECT_EQ(s->last_result, 1);
    EXPECT_EQ(s->out_last_param, 0xFFFF);
    EXPECT_EQ(s->rowbuf, nullptr);
    ASSERT_NE(s->cursor, nullptr) << "the cursor record stays for the next result";
    EXPECT_EQ(s->cursor->valid, 0);
    // Closing rewinds the read positions of the column and its LOB but keeps the lob_info block.
    EXPECT_EQ(col->get_offset, 0);
    EXPECT_EQ(col->id.lob_info->cur_off, 0);
    // Closing sets 65535 here, whereas zpi_init_lob_info starts the field at 4294967295.
    EXPECT_EQ(col->id.lob_info->cur_addr_page, 65535u);
    EXPECT_EQ(s->ird.count, 2) << "the description stays";
    // The encryption bits go with the prepared text, not with one result, so they outlive the
    // close and are cleared by the next prepare.
    EXPECT_EQ(zpi_stmt_get_fe_flag(s, 3), 1);

    // Marking the statement prepared first gives the 0 expected after the reset its meaning.
    stmt_set_cur_svr_prepared(s, 0);
    stmt_reset_for_prepare(s);
    EXPECT_EQ(stmt_is_prepared(s), 0);
    EXPECT_EQ(s->ird.count, 0);
    EXPECT_EQ(s->ipd.count, 0);
    // col can still be read although the count is now 0, because lowering a count keeps the
    // records allocated.
    EXPECT_EQ(col->id.lob_info, nullptr);
    EXPECT_EQ(zpi_stmt_get_fe_flag(s, 3), 0);
    con->fe_mode = 0;
}

TEST_F(StmtDescTest, LobInfoStartsUndefined)
{
    zpi_lob_info info;
    // The 0xAB fill makes a field that the init forgets show up, where zeroed memory could hide
    // it.
    memset(&info, 0xAB, sizeof info);
    zpi_init_lob_info(&info);
    EXPECT_EQ(info.is_null, 1);
    EXPECT_EQ(info.storage, 1);
    EXPECT_EQ(info.table_id, -1);
    EXPECT_EQ(info.lob_id, -1);
    EXPECT_EQ(info.cur_addr_page, 4294967295u);
    /* The undefined ROWID big-endian: first part 0xFFFF, second
       0xFFFFFFFF, row number all ones in 48 bits. */
    EXPECT_EQ(std::vector<uint8_t>(info.row_id, info.row_id + 12), std::vector<uint8_t>(12, 0xFF));
}

}  // namespace
