/* Column and parameter binding: counts and capacities, the bookmark
   column, unbinding, buffer types stored with their conversion context,
   the SQL-type rules, the type views and server type descriptions of bound
   parameters, and the checks of bindings before an execution. */
#include <gtest/gtest.h>

#include <cstring>

#include "client/api_trace.h"
#include "statement/stmt_codes.h"
#include "statement/zpi_bind.h"
#include "statement/zpi_stmt_state.h"
#include "stmt_fixture.h"
#include "temp_dir.h"

namespace {

using ziz_test::StmtFixture;

// Adds nothing to the fixture. The tests bind through the public calls and then read the
// descriptor records directly, without a fetch.
class StmtBindTest : public StmtFixture {};

TEST_F(StmtBindTest, ColumnsRaiseTheCountUpTo2048)
{
    int32_t buf = 0;
    int64_t ind = 0;
    // Binding the highest column first raises the count in one step. The records below it exist
    // but stay unbound, as record 5 shows.
    EXPECT_EQ(zpi_bind_col(s, 2048, ZSQL_C_SLONG, &buf, 4, &ind), ZSQL_SUCCESS);
    EXPECT_EQ(s->ard.count, 2048);
    EXPECT_EQ(s->ard.rec_capacity, 2051);
    EXPECT_EQ(zpi_desc_ad_rec(&s->ard, 5)->bound, 0);
    EXPECT_EQ(zpi_desc_ad_rec(&s->ard, 2048)->bound, 1);

    struct Case {
        uint16_t col;
        int16_t ctype;
        int64_t len;
        int32_t code;
    };
    // One column past the limit, a negative buffer length, and a bookmark column with a type other
    // than binary.
    const Case refused[] = {
        {2049, ZSQL_C_SLONG, 4, ZPI_E_INVALID_COL_INDEX},
        {1, ZSQL_C_SLONG, -1, ZPI_E_STR_BUF_LEN},
        {0, ZSQL_C_SLONG, 8, ZPI_E_INVALID_C_TYPE},
    };
    for (const Case& k : refused) {
        EXPECT_EQ(zpi_bind_col(s, k.col, k.ctype, &buf, k.len, &ind), ZSQL_ERROR) << k.col;
        EXPECT_EQ(first_code(s->diag), k.code) << k.col;
        EXPECT_EQ(s->diag.count, 1) << "each call clears the last one's records";
    }
    // None of the refused calls, not even the one for column 2049, may have moved the count.
    EXPECT_EQ(s->ard.count, 2048);
    // Without a statement there is nowhere to put a diagnostic record, so the return code alone
    // tells of the failure.
    EXPECT_EQ(zpi_bind_col(nullptr, 1, ZSQL_C_SLONG, &buf, 4, &ind), ZSQL_INVALID_HANDLE);
}

TEST_F(StmtBindTest, NullDataUnbindsOneColumnAndBookmarkTakesOnlyBinary)
{
    int32_t a = 0, b = 0;
    int64_t la = 0, lb = 0, written = 0;
    ASSERT_EQ(zpi_bind_col(s, 1, ZSQL_C_SLONG, &a, 4, &la), 0);
    // The second form of the call takes one more pointer, for the written length. The ordinary
    // length pointer still serves as both indicator and octet length.
    ASSERT_EQ(zpi_bind_col2(s, 3, ZSQL_C_DOUBLE, &b, 8, &lb, &written), 0);
    const zpi_ad_rec* r3 = zpi_desc_ad_rec(&s->ard, 3);
    EXPECT_EQ(r3->written_len_ptr, &written);
    EXPECT_EQ(r3->indicator_ptr, &lb);
    EXPECT_EQ(r3->octet_length_ptr, &lb);
    ASSERT_EQ(zpi_bind_col(s, 1, ZSQL_C_SLONG, nullptr, 0, nullptr), 0);
    // Column 3 is still bound, so removing column 1 leaves a gap and not a lower count.
    EXPECT_EQ(s->ard.count, 3);
    EXPECT_EQ(zpi_desc_ad_rec(&s->ard, 1)->bound, 0);
    EXPECT_EQ(zpi_desc_ad_rec(&s->ard, 1)->data_ptr, nullptr);
    EXPECT_EQ(zpi_desc_ad_rec(&s->ard, 3)->bound, 1);

    uint8_t mark[12];
    // Column 0 is kept in the descriptor's own bookmark record, apart from the numbered ones.
    ASSERT_EQ(zpi_bind_col(s, 0, ZSQL_C_BINARY, mark, 12, &la), 0);
    EXPECT_EQ(s->ard.bookmark.bound, 1);
    EXPECT_EQ(s->ard.bookmark.data_ptr, mark);
    EXPECT_EQ(s->ard.bookmark.buffer_len, 12);
    ASSERT_EQ(zpi_bind_col(s, 0, ZSQL_C_BINARY, nullptr, 0, nullptr), 0);
    EXPECT_EQ(s->ard.bookmark.bound, 0);
    EXPECT_EQ(s->ard.count, 3) << "column 0 is no record";

    ASSERT_EQ(zpi_unbind_columns(s), 0);
    EXPECT_EQ(s->ard.count, 0);
}

TEST_F(StmtBindTest, TextBufferTypesKeepTheirTerminatorAndCodePage)
{
    char text[20];
    int64_t len = 0;
    struct Case {
        int16_t ctype;
        uint8_t nul_term;
        int32_t code_page;
    };
    // Only CHAR goes without a terminator, and only WCHAR uses UTF-16.
    const Case cases[] = {{ZSQL_C_CHAR, 0, PG_UTF8}, {ZSQL_C_WCHAR, 1, PG_UTF16}, {ZSQL_C_NCHAR, 1, PG_UTF8}};
    for (const Case& k : cases) {
        ASSERT_EQ(zpi_bind_col(s, 1, k.ctype, text, 20, &len), 0);
        const zpi_ad_rec* r = zpi_desc_ad_rec(&s->ard, 1);
        // All three types are stored as NCHAR. What sets them apart is the terminator flag and
        // code page in zone, so code that reads concise_type alone can't tell them from each
        // other.
        EXPECT_EQ(r->desc_type.concise_type, ZSQL_C_NCHAR) << k.ctype;
        EXPECT_EQ(r->desc_type.octet_length, 20u) << k.ctype;
        EXPECT_EQ(r->zone.nul_term, k.nul_term) << k.ctype;
        EXPECT_EQ(r->zone.local_code, k.code_page) << k.ctype;
        // A parameter's buffer type goes through the same mapping, here into the application
        // parameter descriptor. Each round binds number 1 again and replaces the record of the
        // round before.
        ASSERT_EQ(zpi_bind_param(s, 1, ZSQL_PARAM_INPUT, k.ctype, 1, 10, 0, text, 20, &len), 0);
        const zpi_ad_rec* p = zpi_desc_ad_rec(s->cur_apd, 1);
        EXPECT_EQ(p->desc_type.concise_type, ZSQL_C_NCHAR) << k.ctype;
        EXPECT_EQ(p->zone.nul_term, k.nul_term) << k.ctype;
        EXPECT_EQ(p->zone.local_code, k.code_page) << k.ctype;
    }
}

TEST_F(StmtBindTest, ColumnBindingWritesIntoASharedExplicitDescriptor)
{
    zpi_desc* d = explicit_desc();
    zpi_stmt* other = another();
    // After this, cur_ard of both statements is d. A bind through s is therefore seen by the other
    // statement at once, while the descriptor that s owns stays empty.
    zpi_stmt_set_app_desc(s, ZPI_DESC_SIDE_ROW, d);
    zpi_stmt_set_app_desc(other, ZPI_DESC_SIDE_ROW, d);
    int32_t v = 0;
    ASSERT_EQ(zpi_bind_col(s, 2, ZSQL_C_SLONG, &v, 4, nullptr), 0);
    EXPECT_EQ(d->count, 2);
    EXPECT_EQ(other->cur_ard->count, 2);
    EXPECT_EQ(zpi_desc_ad_rec(other->cur_ard, 2)->data_ptr, &v);
    EXPECT_EQ(s->ard.count, 0);
}

TEST_F(StmtBindTest, ParameterArgumentsAreCheckedInOrder)
{
    int32_t v = 0;
    int64_t len = 0;
    char text[10];
    struct Case {
        const char* what;
        uint16_t no;
        int16_t direction, ctype, sqltype;
        uint64_t precision;
        int16_t scale;
        void* data;
        int64_t buffer_len;
        int64_t* len_ptr;
        int32_t code;
    };
    // Direction 4 is output. An input is refused here when it has neither data nor a length
    // pointer, and a text output when it has no data. DEC 39 is one above the highest precision,
    // 38.
    const Case cases[] = {
        {"number 0", 0, 1, ZSQL_C_SLONG, 7, 0, 0, &v, 4, &len, ZPI_E_DESC_INDEX},
        {"direction 3", 1, 3, ZSQL_C_SLONG, 7, 0, 0, &v, 4, &len, ZPI_E_PARAM_BIND_TYPE},
        {"output NCHAR without data", 1, 4, ZSQL_C_NCHAR, 1, 10, 0, nullptr, 10, nullptr,
         ZPI_E_INVALID_ARGUMENT},
        {"input without data or length", 1, 1, ZSQL_C_SLONG, 7, 0, 0, nullptr, 4, nullptr,
         ZPI_E_INVALID_ARGUMENT},
        {"unknown SQL type", 1, 1, ZSQL_C_SLONG, 4, 0, 0, &v, 4, &len, ZPI_E_INVALID_DB_TYPE},
        {"negative buffer", 1, 1, ZSQL_C_NCHAR, 1, 10, 0, text, -1, &len, ZPI_E_STR_BUF_LEN},
        {"LOB handle on INT", 1, 1, ZSQL_C_LOB_HANDLE, 7, 0, 0, &v, 8, &len,
         ZPI_E_INVALID_DB_TYPE},
        {"DEC 39", 1, 1, ZSQL_C_NCHAR, 9, 39, 2, text, 10, &len, ZPI_E_PREC_SCALE},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(zpi_bind_param(s, k.no, k.direction, k.ctype, k.sqltype, k.precision, k.scale,
                                 k.data, k.buffer_len, k.len_ptr),
                  ZSQL_ERROR)
            << k.what;
        EXPECT_EQ(first_code(s->diag), k.code) << k.what;
    }
    EXPECT_EQ(s->apd.count, 0) << "a refused bind raises no count";
    EXPECT_EQ(zpi_bind_param(s, 1, ZSQL_PARAM_OUTPUT, ZSQL_C_SLONG, 7, 0, 0, nullptr, 4, nullptr), 0)
        << "an output of a fixed-size type needs no buffer";
    // Binding number 3 raises the count of both parameter descriptors to 3, though number 2 was
    // never bound; its record exists with bound at 0.
    EXPECT_EQ(zpi_bind_param(s, 3, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &v, 4, &len), 0);
    EXPECT_EQ(s->apd.count, 3);
    EXPECT_EQ(s->ipd.count, 3);
    EXPECT_EQ(zpi_desc_ad_rec(&s->apd, 2)->bound, 0);
}

TEST_F(StmtBindTest, SqlTypeRulesFollowTheProtocolAndClientKind)
{
    struct Case {
        const char* what;
        uint16_t proto;
        int32_t client_kind;
        int32_t sqltype;
        uint64_t precision;
        int16_t scale;
        int32_t rc;
        uint64_t precision_after;
        int16_t scale_after;
    };
    // A zero length becomes 1 for CHAR only below protocol 20, for VARCHAR at 20 too. Scale 129
    // marks a FLOAT kept as DEC and allows a precision up to 126 where a plain DEC ends at 38.
    // Below protocol 8, client kinds 7 and 8 get their timestamp scale set to 6 where kind 1 gets
    // an error.
    const Case cases[] = {
        {"CHAR 0 becomes 1", 19, 1, 1, 0, 0, ZPI_RC_OK, 1, 0},
        {"CHAR 0 kept from 20", 20, 1, 1, 0, 0, ZPI_RC_OK, 0, 0},
        {"VARCHAR 0 becomes 1 from 20 too", 20, 1, 2, 0, 0, ZPI_RC_OK, 1, 0},
        {"VARBINARY capped", 8, 1, 18, 40000, 0, ZPI_RC_OK, 32767, 0},
        {"DEC 38/38", 8, 1, 9, 38, 38, ZPI_RC_OK, 38, 38},
        {"DEC 39", 8, 1, 9, 39, 0, ZPI_E_PREC_SCALE, 39, 0},
        {"DEC scale above precision", 8, 1, 9, 10, 11, ZPI_E_PREC_SCALE, 10, 11},
        {"FLOAT marker 126", 8, 1, 9, 126, 129, ZPI_RC_OK, 126, 129},
        {"FLOAT marker 127", 8, 1, 9, 127, 129, ZPI_E_PREC_SCALE, 127, 129},
        {"TIME scale 7", 8, 1, 15, 0, 7, ZPI_E_PREC_SCALE, 0, 7},
        {"interval seconds negative", 8, 1, 105, 0, -1, ZPI_E_PREC_SCALE, 0, -1},
        {"TIMESTAMP 9 from 8", 8, 1, 16, 0, 9, ZPI_RC_OK, 0, 9},
        {"TIMESTAMP 9 below 8", 7, 1, 16, 0, 9, ZPI_E_PREC_SCALE, 0, 9},
        {"TIMESTAMP 10 from 8", 8, 1, 16, 0, 10, ZPI_E_PREC_SCALE, 0, 10},
        {"client 7 forced to 6 below 8", 7, 7, 16, 0, 9, ZPI_RC_OK, 0, 6},
        {"client 8 forced to 6 below 8", 7, 8, 23, 0, 40, ZPI_RC_OK, 0, 6},
        {"INT", 8, 1, 7, 0, 0, ZPI_RC_OK, 0, 0},
        {"BFILE", 8, 1, 1000, 0, 0, ZPI_RC_OK, 0, 0},
        {"type 0", 8, 1, 0, 0, 0, ZPI_E_INVALID_DB_TYPE, 0, 0},
        {"type 20", 8, 1, 20, 0, 0, ZPI_E_INVALID_DB_TYPE, 0, 0},
        {"type 113", 8, 1, 113, 0, 0, ZPI_E_INVALID_DB_TYPE, 0, 0},
    };
    for (const Case& k : cases) {
        con->sess_info.svr_version = k.proto;
        env.e.login_hdr_value = k.client_kind;
        // The check may change precision and scale through the pointers, so it works on copies. In
        // the refused cases both must come back as they went in.
        uint64_t precision = k.precision;
        int16_t scale = k.scale;
        EXPECT_EQ(zpi_is_valid_d_type(con, k.sqltype, &precision, &scale), k.rc) << k.what;
        EXPECT_EQ(precision, k.precision_after) << k.what;
        EXPECT_EQ(scale, k.scale_after) << k.what;
    }
    // The client kind belongs to the environment and not to one call, so it goes back to 1, the
    // kind the ordinary cases use.
    env.e.login_hdr_value = 1;
}

TEST_F(StmtBindTest, BoundParameterIsSentWithItsServerType)
{
    con->sess_info.svr_version = 21;
    char text[64];
    int64_t len = 0;
    struct Case {
        const char* what;
        int16_t ctype, sqltype;
        uint64_t precision;
        int16_t scale;
        uint32_t type, prec, dscale;
    };
    // The precision bound is not always the length sent: VARCHAR 10 goes out as 8188 and VARCHAR
    // 40,000 as 32767, while CHAR 5 stays 5. A timestamp with more than six fraction digits
    // changes from type 16 to 26 and from 8 to 9 bytes. A BFILE travels as a VARCHAR of 512 with
    // scale 6.
    const Case cases[] = {
        {"VARCHAR 10", ZSQL_C_NCHAR, 2, 10, 0, 2, 8188, 0},
        {"VARCHAR 40,000", ZSQL_C_NCHAR, 2, 40000, 0, 2, 32767, 0},
        {"CHAR 5", ZSQL_C_NCHAR, 1, 5, 0, 0, 5, 0},
        {"TIMESTAMP 7", ZSQL_C_TIMESTAMP, 16, 0, 7, 26, 9, 7},
        {"TIMESTAMP 6", ZSQL_C_TIMESTAMP, 16, 0, 6, 16, 8, 6},
        {"TIME 3", ZSQL_C_TIME, 15, 0, 3, 15, 5, 3},
        {"DEC 12,2", ZSQL_C_NCHAR, 9, 12, 2, 9, 12, 2},
        {"SMALLINT", ZSQL_C_SSHORT, 6, 0, 0, 6, 2, 0},
        {"DOUBLE", ZSQL_C_DOUBLE, 11, 0, 0, 11, 8, 0},
        {"BLOB", ZSQL_C_BINARY, 12, 0, 0, 12, 2147483647u, 0},
        {"BFILE", ZSQL_C_BFILE, 1000, 0, 0, 2, 512, 6},
        {"ROWID", ZSQL_C_NCHAR, 28, 0, 0, 28, 12, 0},
        /* DAY TO SECOND: qualifier 6, leading precision 2, 3 fraction digits. */
        {"DAY TO SECOND", ZSQL_C_NCHAR, 109, 2, 3, 21, 24, 0x623},
        {"YEAR TO MONTH", ZSQL_C_NCHAR, 106, 4, 0, 20, 12, 0x140},
    };
    for (const Case& k : cases) {
        ASSERT_EQ(zpi_bind_param(s, 1, ZSQL_PARAM_INPUT, k.ctype, k.sqltype, k.precision, k.scale,
                                 text, 64, &len),
                  0)
            << k.what << " " << first_code(s->diag);
        const zpi_ipd_rec* ipd = zpi_desc_ipd_rec(&s->ipd, 1);
        EXPECT_EQ(ipd->desc_from_server, 0) << k.what;
        // This is the length of the application's buffer, 64 in each case, and not the length of
        // the SQL type.
        EXPECT_EQ(ipd->desc_type.octet_length, 64u) << k.what;
        zpi_dtype_info d{};
        // The type to send is worked out from two records, the application's buffer and the bound
        // SQL type.
        ASSERT_EQ(zpi_set_dtype_info(&d, zpi_desc_ad_rec(&s->apd, 1), &ipd->desc_type), ZPI_RC_OK)
            << k.what;
        EXPECT_EQ(d.type, k.type) << k.what;
        EXPECT_EQ(d.length, k.prec) << k.what;
        EXPECT_EQ(d.scale, k.dscale) << k.what;
    }
    zpi_desc_type_info object{};
    object.concise_type = 24;
    zpi_dtype_info d{};
    // Type 24 needs an object description. With none set the conversion has an error of its own
    // and does not fall back to another type.
    EXPECT_EQ(zpi_set_dtype_info(&d, zpi_desc_ad_rec(&s->apd, 1), &object), ZPI_E_OBJ_DESC_NOT_SET);
}

TEST_F(StmtBindTest, CompatibleModeTurnsCharAndBinaryIntoVaryingTypes)
{
    char text[16];
    int64_t len = 0;
    con->compatible_mode = 1;
    con->sess_info.svr_version = 19;
    ASSERT_EQ(zpi_bind_param(s, 1, 1, ZSQL_C_NCHAR, 1, 10, 0, text, 16, &len), 0);
    // A reference, so the later binds of parameter 1 show through it without another lookup. That
    // relies on the record staying in place while the count stays 1.
    const zpi_desc_type_info& t = zpi_desc_ipd_rec(&s->ipd, 1)->desc_type;
    EXPECT_EQ(t.concise_type, 2);
    EXPECT_EQ(t.precision, 8188);
    con->sess_info.svr_version = 20;
    ASSERT_EQ(zpi_bind_param(s, 1, 1, ZSQL_C_NCHAR, 1, 10, 0, text, 16, &len), 0);
    // From protocol 20 on CHAR keeps its type even in compatible mode, but the bound precision 10
    // is stored as 0. BINARY still becomes VARBINARY with 8188 at the same protocol.
    EXPECT_EQ(t.concise_type, 1);
    EXPECT_EQ(t.precision, 0);
    ASSERT_EQ(zpi_bind_param(s, 1, 1, ZSQL_C_BINARY, 17, 10, 0, text, 16, &len), 0);
    EXPECT_EQ(t.concise_type, 18);
    EXPECT_EQ(t.precision, 8188);
    con->compatible_mode = 0;
}

TEST_F(StmtBindTest, DescribedDirectionSurvivesBindingAndExecutionChecksBindings)
{
    int32_t v = 0;
    int64_t len = 0;
    /* Three parameters described by the server: input, input, output. */
    ASSERT_EQ(zpi_set_desc_count(&s->ipd, 3), ZPI_RC_OK);
    // In the server's codes 0 is input and 1 is output, unlike the directions passed to
    // zpi_bind_param.
    const uint16_t described[] = {0, 0, 1};
    for (uint16_t i = 1; i <= 3; i++) {
        zpi_ipd_rec* r = zpi_desc_ipd_rec(&s->ipd, i);
        r->in_use = 1;
        r->id.param_type = described[i - 1];
        r->id.dtype = {7, 4, 0, nullptr, 0};
        zpi_dtype_info_2_desc_type(&r->id.dtype, &r->desc_type, 0, -1);
    }
    // Binding treats the described direction as fixed only for a prepared statement; on an
    // unprepared one it sets that direction itself.
    stmt_set_cur_svr_prepared(s, 0);
    ASSERT_EQ(zpi_bind_param(s, 1, ZSQL_PARAM_OUTPUT, ZSQL_C_SLONG, 7, 0, 0, &v, 4, &len), 0);
    EXPECT_EQ(zpi_desc_ipd_rec(&s->ipd, 1)->id.param_type, 0) << "the described direction stays";
    // The direction asked for is kept beside the described one. The bind succeeds, and the
    // disagreement is found only by the check before an execution.
    EXPECT_EQ(zpi_desc_ipd_rec(&s->ipd, 1)->bind_param_type, ZSQL_PARAM_OUTPUT);

    EXPECT_EQ(zpi_check_bind_params(s), -1);
    EXPECT_EQ(first_code(s->diag), ZPI_E_PARAM_BIND_TYPE);

    // first_code reads the first record, so one left from the check above would hide the code of
    // the next.
    zpi_diag_clear(&s->diag);
    ASSERT_EQ(zpi_bind_param(s, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &v, 4, &len), 0);
    EXPECT_EQ(zpi_check_bind_params(s), -1) << "input 2 is not bound";
    EXPECT_EQ(first_code(s->diag), ZPI_E_PARAM_COUNT);

    ASSERT_EQ(zpi_bind_param(s, 2, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &v, 4, &len), 0);
    zpi_diag_clear(&s->diag);
    EXPECT_EQ(zpi_check_bind_params(s), 0) << "the output needs no binding";

    /* Unbinding gives the described types back and input directions. */
    ASSERT_EQ(zpi_unbind_params(s), 0);
    const zpi_ipd_rec* r1 = zpi_desc_ipd_rec(&s->ipd, 1);
    // Direction 1 is input, replacing the output direction bound first. desc_from_server is 1
    // again, where a bind sets it to 0.
    EXPECT_EQ(r1->bind_param_type, 1);
    EXPECT_EQ(r1->desc_from_server, 1);
    EXPECT_EQ(r1->desc_type.concise_type, 7);
    EXPECT_EQ(s->apd.count, 0);
    // The description still lists three parameters, so inputs 1 and 2 now count as missing.
    EXPECT_EQ(zpi_check_bind_params(s), -1);
    EXPECT_EQ(first_code(s->diag), ZPI_E_PARAM_COUNT);
}

TEST_F(StmtBindTest, UnpreparedBindingSetsTheServerDirection)
{
    int32_t v = 0;
    int64_t len = 0;
    // Each direction is a bit of its own, and the code expected for it stands at the same place in
    // the array below. Direction 8 maps to 2 like input-output, and 16 maps to 1 like output.
    const int16_t directions[] = {1, 2, 4, 8, 16};
    const uint16_t codes[] = {0, 2, 1, 2, 1};
    for (int k = 0; k < 5; k++) {
        ASSERT_EQ(zpi_bind_param(s, 1, directions[k], ZSQL_C_SLONG, 7, 0, 0, &v, 4, &len), 0);
        EXPECT_EQ(zpi_desc_ipd_rec(&s->ipd, 1)->id.param_type, codes[k]) << directions[k];
    }
}

TEST_F(StmtBindTest, PendingAsynchronousCallRefusesBinding)
{
    // Set by hand, this puts the statement in the state of a call that has not finished, with no
    // server needed.
    s->async_op = 1;
    int32_t v = 0;
    EXPECT_EQ(zpi_bind_col(s, 1, ZSQL_C_SLONG, &v, 4, nullptr), ZSQL_ERROR);
    EXPECT_EQ(first_code(s->diag), ZPI_E_FUNC_SEQUENCE);
    // The refusal comes before the descriptor is touched.
    EXPECT_EQ(s->ard.count, 0);
    // Cleared so that later calls on the statement are not refused for the same reason.
    s->async_op = 0;
}

TEST_F(StmtBindTest, TraceShowsBindingsByName)
{
    ziz_test::TempDir dir;
    const std::string path = dir.file("trace.log");
    zpi_trace_init(path.c_str());
    int32_t v = 0;
    int64_t written = 0;
    EXPECT_EQ(zpi_bind_col2(s, 2, ZSQL_C_SLONG, &v, 4, nullptr, &written), 0);
    // SQL type 4 is not a known type, so this bind fails; the trace must show the exit of a
    // refused call too.
    EXPECT_EQ(zpi_bind_param(s, 1, ZSQL_PARAM_OUTPUT, ZSQL_C_SLONG, 4, 0, 0, &v, 4, nullptr), -1);
    // Ends the trace before its file is read.
    zpi_trace_init("0");
    const std::string text = ziz_test::read_file(path);
    // Constants appear as the number with the name in brackets. zpi_bind_col2 is traced under the
    // name zpi_bind_col. Each text is searched for on its own, so their order in the file is not
    // checked.
    for (const char* want : {"ENTER zpi_bind_col\n", "2\n", "3(ZSQL_C_SLONG)",
                             "EXIT zpi_bind_col with return code (0)", "ENTER zpi_bind_param\n",
                             "4(ZSQL_PARAM_OUTPUT)", "EXIT zpi_bind_param with return code (-1)"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;
}

}  // namespace
