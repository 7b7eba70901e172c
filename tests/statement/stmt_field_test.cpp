/* Single descriptor fields and whole records: the matrix of kinds,
   identifiers and record numbers with their refusals, the count raised
   before a refusal, the type rules of IPD records, date-time formats,
   names cut at a whole character and lowered, record reads and sets, and
   copies between descriptor kinds. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "statement/stmt_codes.h"
#include "statement/zpi_desc_rec.h"
#include "statement/zpi_stmt_state.h"
#include "stmt_fixture.h"

namespace {

using ziz_test::StmtFixture;

class StmtFieldTest : public StmtFixture {
protected:
    // Builds by hand what a prepare would have left, since there is no server. Column 1 is
    // Order_ID, type 7 with length 4; column 2 is CustomerNm, type 2 with length 20. The tests
    // rely on these names, types and lengths.
    void SetUp() override
    {
        StmtFixture::SetUp();
        /* Two described columns and two described parameters. */
        ASSERT_EQ(zpi_set_desc_count(&s->ird, 2), ZPI_RC_OK);
        ASSERT_EQ(zpi_set_desc_count(&s->ipd, 2), ZPI_RC_OK);
        for (uint32_t n : {1u, 2u}) {
            zpi_ird_rec* c = zpi_desc_ird_rec(&s->ird, n);
            c->id.dtype = {n == 1 ? 7u : 2u, n == 1 ? 4u : 20u, 0, nullptr, 0};
            c->id.nullable = 1;
            snprintf(c->id.name, sizeof c->id.name, "%s", n == 1 ? "Order_ID" : "CustomerNm");
            snprintf(c->id.type_name, sizeof c->id.type_name, "%s", n == 1 ? "INTEGER" : "VARCHAR");
            snprintf(c->id.table_name, sizeof c->id.table_name, "Orders");
            zpi_ipd_rec* p = zpi_desc_ipd_rec(&s->ipd, n);
            p->in_use = 1;
            // Parameter 1 gets direction 0 and parameter 2 direction 1, which a later test reads
            // back as ZSQL_PARAM_OUTPUT.
            p->id.param_type = n == 1 ? 0 : 1;
            p->id.dtype = {7, 4, 0, nullptr, 0};
            // The application's view of the type is a separate part of the record. It is derived
            // from dtype here, so both must be set together for the type reads to agree.
            zpi_dtype_info_2_desc_type(&p->id.dtype, &p->desc_type, 0, -1);
        }
        // Without this mark reads of the IRD are refused with ZPI_E_NOT_PREPARED, even when its
        // records exist.
        stmt_set_cur_svr_prepared(s, 0);
    }
    // R, P and A name descriptors that belong to the statement s. Any other letter, E in the
    // table, gives an explicit descriptor.
    zpi_desc* kind(char k)
    {
        switch (k) {
        case 'R': return &s->ird;
        case 'P': return &s->ipd;
        case 'A': return &s->ard;
        default: return explicit_desc();
        }
    }
};

/* One row of the matrix: descriptor kind (R IRD, P IPD, A ARD, E
   explicit), set or get, record number, identifier, result and code. */
struct MatrixRow {
    char kind;
    bool set;
    uint16_t rec;
    int16_t id;
    int32_t rc;
    // Code of the first diagnostic record after the call. 0 means that there is none, which goes
    // with success and also with ZSQL_NO_DATA.
    int32_t code;
};

TEST_F(StmtFieldTest, KindIdentifierAndRecordDecideTheAnswer)
{
    // The rows run in order on the same descriptors, so what one set changes is still there for
    // the rows after it. Setting COUNT of the IPD, for example, passes a null argument, which is a
    // count of 0. Moving or adding a set can therefore change later answers.
    const MatrixRow rows[] = {
        /* IRD: read-only but for two header pointers. */
        {'R', true, 1, ZSQL_DESC_NAME, -1, ZPI_E_DESC_FIELD_ID},
        {'R', true, 0, ZSQL_DESC_ARRAY_STATUS_PTR, 0, 0},
        {'R', true, 1, ZSQL_DESC_ROWS_PROCESSED_PTR, 0, 0},
        {'R', false, 0, ZSQL_DESC_COUNT, 0, 0},
        {'R', false, 0, ZSQL_DESC_ARRAY_SIZE, -1, ZPI_E_DESC_FIELD_ID},
        {'R', false, 0, ZSQL_DESC_NAME, -1, ZPI_E_DESC_INDEX},
        {'R', false, 3, ZSQL_DESC_NAME, ZSQL_NO_DATA, 0},
        {'R', false, 1, ZSQL_DESC_DATA_PTR, -1, ZPI_E_DESC_FIELD_ID},
        {'R', false, 1, ZSQL_DESC_OBJ_DESCRIPTOR, -1, ZPI_E_DESC_FIELD_ID},
        {'R', false, 1, ZSQL_DESC_OBJ_CLASSID, -1, ZPI_E_DESC_FIELD_ID},
        {'R', false, 1, ZSQL_DESC_OBJ_DESCRIPTOR2, -1, ZPI_E_DESC_FIELD_ID},
        /* IPD. */
        {'P', true, 0, ZSQL_DESC_COUNT, 0, 0},
        {'P', true, 0, ZSQL_DESC_ARRAY_SIZE, -1, ZPI_E_DESC_FIELD_ID},
        {'P', true, 0, ZSQL_DESC_ALLOC_TYPE, -1, ZPI_E_DESC_FIELD_ID},
        {'P', true, 0, ZSQL_DESC_NAME, -1, ZPI_E_DESC_INDEX},
        {'P', true, 1, ZSQL_DESC_PARAMETER_TYPE, -1, ZPI_E_ATTR_READONLY},
        {'P', true, 1, ZSQL_DESC_FENC, -1, ZPI_E_INVALID_ATTR},
        {'P', true, 1, ZSQL_DESC_SERVER_TYPE, -1, ZPI_E_INVALID_ATTR},
        {'P', true, 1, 19, -1, ZPI_E_INVALID_ATTR},
        {'P', true, 1, ZSQL_DESC_NULLABLE, -1, ZPI_E_DESC_FIELD_ID},
        {'P', true, 1, ZSQL_DESC_DATA_PTR, 0, 0},
        {'P', false, 0, ZSQL_DESC_ALLOC_TYPE, 0, 0},
        {'P', false, 0, ZSQL_DESC_BIND_TYPE, -1, ZPI_E_DESC_FIELD_ID},
        {'P', false, 0, ZSQL_DESC_TYPE, -1, ZPI_E_DESC_INDEX},
        {'P', false, 1, ZSQL_DESC_DATA_PTR, -1, ZPI_E_DESC_FIELD_ID},
        {'P', false, 1, ZSQL_DESC_BIND_PARAMETER_TYPE, 0, 0},
        /* Application descriptors. */
        {'A', true, 0, ZSQL_DESC_ARRAY_SIZE, 0, 0},
        {'A', true, 0, ZSQL_DESC_ROWS_PROCESSED_PTR, -1, ZPI_E_DESC_FIELD_ID},
        {'A', true, 0, ZSQL_DESC_IND_BIND_TYPE, -1, ZPI_E_DESC_FIELD_ID},
        {'A', true, 1, ZSQL_DESC_IND_BIND_TYPE, 0, 0},
        {'A', true, 1, ZSQL_DESC_PARAM_AFFECT_ROWS_PTR, -1, ZPI_E_DESC_FIELD_ID},
        {'A', true, 1, ZSQL_DESC_NAME, -1, ZPI_E_DESC_FIELD_ID},
        {'A', true, 1, ZSQL_DESC_OBJ_CLASSID, -1, ZPI_E_INVALID_ATTR},
        {'A', true, 1, ZSQL_DESC_CHARSET, -1, ZPI_E_INVALID_PARAM_VALUE},
        {'A', false, 0, ZSQL_DESC_PRECISION, 0, 0},
        {'A', false, 0, ZSQL_DESC_UNNAMED, -1, ZPI_E_DESC_FIELD_ID},
        {'A', false, 0, ZSQL_DESC_PARAM_AFFECT_ROWS_PTR, -1, ZPI_E_DESC_FIELD_ID},
        {'A', false, 9, ZSQL_DESC_NULLABLE, ZSQL_NO_DATA, 0},
        {'A', false, 1, ZSQL_DESC_NULLABLE, -1, ZPI_E_DESC_FIELD_ID},
        {'E', false, 0, ZSQL_DESC_ALLOC_TYPE, 0, 0},
        {'E', true, 1, ZSQL_DESC_CHARSET, -1, ZPI_E_INVALID_PARAM_VALUE},
    };
    for (const MatrixRow& r : rows) {
        zpi_desc* d = kind(r.kind);
        const std::string what = std::string(1, r.kind) + (r.set ? " set " : " get ") +
                                 std::to_string(r.rec) + "/" + std::to_string(r.id);
        int32_t rc;
        // Fresh for each row, and 8 bytes wide, which is enough for the counts, types and small
        // numbers that the successful reads of the table return.
        int64_t value = 0;
        int32_t len = -5;
        if (r.set) {
            /* A charset of 99 is no code page; 0 serves every other field. */
            void* arg = r.id == ZSQL_DESC_CHARSET ? reinterpret_cast<void*>(99) : nullptr;
            // Number fields travel in the pointer itself and not behind it, so a null pointer
            // stands for the value 0.
            rc = zpi_set_desc_field(d, r.rec, r.id, arg, 0);
        } else {
            rc = zpi_get_desc_field(d, r.rec, r.id, &value, sizeof value, &len);
        }
        EXPECT_EQ(rc, r.rc) << what;
        // Each call has to start with an empty diagnostic area: the second row expects code 0 on
        // the IRD right after the first row left an error there.
        EXPECT_EQ(first_code(d->diag), r.code) << what;
    }
}

TEST_F(StmtFieldTest, CountRisesEvenForARefusedField)
{
    zpi_desc* apd = &s->apd;
    ASSERT_EQ(zpi_set_desc_count(apd, 2), ZPI_RC_OK);
    uint16_t status[4];
    // The status pointer belongs to the descriptor's header, yet the record number 5 passed with
    // it still raises the count from 2 to 5.
    EXPECT_EQ(zpi_set_desc_field(apd, 5, ZSQL_DESC_ARRAY_STATUS_PTR, status, 0), 0);
    EXPECT_EQ(apd->count, 5);
    EXPECT_EQ(apd->array_status_ptr, status);
    // The count is raised before the field identifier is checked, so the refused call leaves 7
    // records behind, the new ones unbound.
    EXPECT_EQ(zpi_set_desc_field(apd, 7, 10012, nullptr, 0), -1);
    EXPECT_EQ(first_code(apd->diag), ZPI_E_INVALID_ATTR);
    EXPECT_EQ(apd->count, 7);
    EXPECT_EQ(zpi_desc_ad_rec(apd, 7)->bound, 0) << "a refused field binds nothing";

    int32_t v = 0;
    // A data pointer set on a record that does not exist yet does two things: it raises the ARD's
    // count to 5 and binds that record.
    EXPECT_EQ(zpi_set_desc_field(&s->ard, 5, ZSQL_DESC_DATA_PTR, &v, 0), 0);
    EXPECT_EQ(s->ard.count, 5);
    EXPECT_EQ(zpi_desc_ad_rec(&s->ard, 5)->bound, 1);
    EXPECT_EQ(zpi_desc_ad_rec(&s->ard, 5)->data_ptr, &v);
}

// desc_from_server tells whose types the record holds. It is 1 at first and drops to 0 once the
// application sets a type, and from then on a reset must leave desc_type alone.
TEST_F(StmtFieldTest, IpdTypeFieldsFollowTheConciseRuleAndKeepTheApplicationsTypes)
{
    zpi_desc* ipd = &s->ipd;
    zpi_ipd_rec* r = zpi_desc_ipd_rec(ipd, 1);
    ASSERT_EQ(r->desc_from_server, 1);
    // The concise type 16 is split into its parts: type 50, interval code 3 and a default
    // precision of 6. The loop reads these back together with the concise type itself.
    ASSERT_EQ(zpi_set_desc_field(ipd, 1, ZSQL_DESC_CONCISE_TYPE, reinterpret_cast<void*>(16), 0), 0);
    EXPECT_EQ(r->desc_from_server, 0);
    int16_t v = 0;
    struct Want {
        int16_t id;
        int16_t value;
    };
    for (Want w : {Want{ZSQL_DESC_TYPE, 50}, Want{ZSQL_DESC_DATETIME_INTERVAL_CODE, 3},
                   Want{ZSQL_DESC_PRECISION, 6}, Want{ZSQL_DESC_CONCISE_TYPE, 16}}) {
        // The buffer length of 2 is the size of v, as these fields are 16 bits wide.
        ASSERT_EQ(zpi_get_desc_field(ipd, 1, w.id, &v, 2, nullptr), 0);
        EXPECT_EQ(v, w.value) << w.id;
    }
    // 50 is already the verbose type that belongs to 16, so setting it must not throw away the
    // finer concise type.
    ASSERT_EQ(zpi_set_desc_field(ipd, 1, ZSQL_DESC_TYPE, reinterpret_cast<void*>(50), 0), 0);
    ASSERT_EQ(zpi_get_desc_field(ipd, 1, ZSQL_DESC_CONCISE_TYPE, &v, 2, nullptr), 0);
    EXPECT_EQ(v, 16) << "TYPE 50 keeps the concise type";

    /* A later reset for a new description keeps the application's view. */
    zpi_reset_ipd_rec(r);
    EXPECT_EQ(r->desc_type.concise_type, 16);

    zpi_ipd_rec* r2 = zpi_desc_ipd_rec(ipd, 2);
    // An interval type needs more parts than a date-time: 109 becomes type 51 with sub code 10,
    // and it gets a default leading precision of 2 besides the precision of 6.
    ASSERT_EQ(zpi_set_desc_field(ipd, 2, ZSQL_DESC_CONCISE_TYPE, reinterpret_cast<void*>(109), 0), 0);
    EXPECT_EQ(r2->desc_type.type, 51);
    EXPECT_EQ(r2->desc_type.sub_code, 10);
    EXPECT_EQ(r2->desc_type.leading_precision, 2);
    EXPECT_EQ(r2->desc_type.precision, 6);
    int16_t dir = 0;
    // The direction is not touched by the type change above: it is still the 1 that SetUp gave to
    // parameter 2.
    ASSERT_EQ(zpi_get_desc_field(ipd, 2, ZSQL_DESC_PARAMETER_TYPE, &dir, 2, nullptr), 0);
    EXPECT_EQ(dir, ZSQL_PARAM_OUTPUT);
}

TEST_F(StmtFieldTest, TooLongFormatKeepsTheOldOne)
{
    zpi_desc* ard = &s->ard;
    ASSERT_EQ(zpi_set_desc_field(ard, 1, ZSQL_DESC_DATETIME_FORMAT,
                                 const_cast<char*>("YYYY-MM-DD HH24:MI:SS"), ZSQL_NTS),
              0);
    // 76 characters are over the limit. The length is checked before the old format is touched,
    // which the read below proves by finding the first one still in place.
    const std::string long_fmt(76, 'Y');
    EXPECT_EQ(zpi_set_desc_field(ard, 1, ZSQL_DESC_DATETIME_FORMAT,
                                 const_cast<char*>(long_fmt.c_str()), ZSQL_NTS),
              -1);
    EXPECT_EQ(first_code(ard->diag), ZPI_E_INVALID_DATA_LEN);
    char out[8];
    int32_t len = 0;
    // The format has 21 characters and the buffer 8 bytes, so 7 characters and the terminator fit.
    // The length returned is the 7 that were written, not the full 21, so a caller cannot size a
    // larger buffer from it.
    EXPECT_EQ(zpi_get_desc_field(ard, 1, ZSQL_DESC_DATETIME_FORMAT, out, sizeof out, &len), 1);
    EXPECT_STREQ(out, "YYYY-MM");
    EXPECT_EQ(len, 7);
    // Short enough to pass the length check, but it does not compile. By then the old format has
    // been given up, so this failure, unlike the one for length, leaves the record without a
    // format.
    EXPECT_EQ(zpi_set_desc_field(ard, 1, ZSQL_DESC_DATETIME_FORMAT, const_cast<char*>("QQQ!"),
                                 ZSQL_NTS),
              -1);
    EXPECT_EQ(first_code(ard->diag), ZPI_E_INVALID_DATE_STR);
    EXPECT_EQ(zpi_desc_ad_rec(ard, 1)->dt_fmt_text[0], 0) << "a failed compile clears the text";
}

TEST_F(StmtFieldTest, NamesAreCutAtWholeCharactersAndLoweredOnRequest)
{
    char buf[4];
    int32_t len = 0;
    // Four bytes hold three characters of CustomerNm and the terminator. The call succeeds with a
    // truncation warning, and the length is that of the cut name, 3 and not 10.
    EXPECT_EQ(zpi_get_desc_field(&s->ird, 2, ZSQL_DESC_NAME, buf, sizeof buf, &len),
              ZSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(buf, "Cus");
    EXPECT_EQ(len, 3);
    EXPECT_EQ(first_code(s->ird.diag), ZPI_W_STRING_TRUNCATE);

    // The switch is on the connection and is applied when a name is read, so it affects columns
    // described before it was set. Column and table names are lowered; the type name stays
    // INTEGER.
    con->tcname_lower = 1;
    char name[32];
    char type_name[32];
    ASSERT_EQ(zpi_get_desc_field(&s->ird, 1, ZSQL_DESC_NAME, name, sizeof name, &len), 0);
    ASSERT_EQ(zpi_get_desc_field(&s->ird, 1, ZSQL_DESC_TYPE_NAME, type_name, sizeof type_name, &len), 0);
    EXPECT_STREQ(name, "order_id");
    EXPECT_STREQ(type_name, "INTEGER");
    ASSERT_EQ(zpi_get_desc_field(&s->ird, 1, ZSQL_DESC_BASE_TABLE_NAME, name, sizeof name, &len), 0);
    EXPECT_STREQ(name, "orders");
    con->tcname_lower = 0;

    // A name that is too long to be stored is refused as a whole, while a name that is too long
    // for the caller's buffer is cut.
    const std::string too_long(129, 'n');
    EXPECT_EQ(zpi_set_desc_field(&s->ipd, 1, ZSQL_DESC_NAME, const_cast<char*>(too_long.c_str()),
                                 ZSQL_NTS),
              -1);
    EXPECT_EQ(first_code(s->ipd.diag), ZPI_E_INVALID_DATA_LEN);
}

TEST_F(StmtFieldTest, ComputedIrdFieldsAndWidths)
{
    int64_t v = 0;
    int32_t len = 0;
    // The field is 2 bytes wide although 8 are offered, and len reports the 2. So v is cleared
    // before each read, and its low 16 bits are compared.
    ASSERT_EQ(zpi_get_desc_field(&s->ird, 1, ZSQL_DESC_CONCISE_TYPE, &v, 8, &len), 0);
    EXPECT_EQ(static_cast<int16_t>(v), 7);
    EXPECT_EQ(len, 2);
    v = 0;
    ASSERT_EQ(zpi_get_desc_field(&s->ird, 1, ZSQL_DESC_UNSIGNED, &v, 8, &len), 0);
    // The expected value comes from the library's own rule for type 7, the type of column 1, so
    // this checks that the field follows that rule and not which answer the rule gives.
    EXPECT_EQ(static_cast<int16_t>(v), zpi_is_type_unsigned(7) ? 1 : 0);
    uint64_t size = 0;
    ASSERT_EQ(zpi_get_desc_field(&s->ard, 0, ZSQL_DESC_ARRAY_SIZE, &size, 8, &len), 0);
    EXPECT_EQ(size, 1u);
    // The size is reported as 4 bytes even into an 8-byte buffer. size starts at 0, so bytes that
    // are not written cannot disturb the comparison.
    EXPECT_EQ(len, 4);
    char text[16];
    // The prefix is not stored by SetUp; it is computed from the type of column 2, a VARCHAR,
    // whose literals stand in quotes.
    ASSERT_EQ(zpi_get_desc_field(&s->ird, 2, ZSQL_DESC_LITERAL_PREFIX, text, sizeof text, &len), 0);
    EXPECT_STREQ(text, "'");

    // A raised count alone is not enough for a read: record 1 exists here, but the statement was
    // never marked as prepared, and that is reported ahead of any field value.
    zpi_stmt* fresh = another();
    ASSERT_EQ(zpi_set_desc_count(&fresh->ird, 1), ZPI_RC_OK);
    EXPECT_EQ(zpi_get_desc_field(&fresh->ird, 1, ZSQL_DESC_NAME, text, sizeof text, &len), -1);
    EXPECT_EQ(first_code(fresh->ird.diag), ZPI_E_NOT_PREPARED);
}

TEST_F(StmtFieldTest, RecordSetsByKindAndConsistency)
{
    int32_t v = 0;
    int64_t len = 0;
    // The concise type is worked out from type and sub code, and the result depends on the kind of
    // descriptor: 51 with 13 gives 29 in the APD, a buffer type, and 112 in the IPD, an SQL type.
    EXPECT_EQ(zpi_set_desc_rec(&s->apd, 1, 51, 13, 28, 6, 6, &v, &len, &len), 0);
    EXPECT_EQ(zpi_desc_ad_rec(&s->apd, 1)->desc_type.concise_type, 29);
    EXPECT_EQ(zpi_desc_ad_rec(&s->apd, 1)->desc_type.octet_length, 28u);
    // An IPD record describes a parameter and has no buffer, so three null pointers are accepted
    // here.
    EXPECT_EQ(zpi_set_desc_rec(&s->ipd, 1, 51, 13, 28, 6, 6, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(zpi_desc_ipd_rec(&s->ipd, 1)->desc_type.concise_type, 112);

    struct Case {
        char kind;
        uint16_t rec;
        int16_t type, sub, precision, scale;
        int32_t code;
    };
    // The first row has scale 11 over precision 10, and the third has precision 39. The last three
    // depend on record number and kind: record 0 of an ARD does not take a ZSQL_C_SLONG, an IRD
    // cannot be written at all, and an IPD has no record 0.
    const Case refused[] = {
        {'A', 1, 9, 0, 10, 11, ZPI_E_INCONSISTENT_DESC},
        {'A', 1, 9, 0, 38, 129, ZPI_E_INCONSISTENT_DESC},
        {'A', 1, 16, 0, 39, 0, ZPI_E_INCONSISTENT_DESC},
        {'A', 1, 50, 4, 0, 0, ZPI_E_INCONSISTENT_DESC},
        {'A', 1, 51, 1, 7, 0, ZPI_E_INCONSISTENT_DESC},
        {'A', 0, ZSQL_C_SLONG, 0, 0, 0, ZPI_E_INCONSISTENT_DESC},
        {'R', 1, 4, 0, 0, 0, ZPI_E_CANNOT_MODIFY_DESC},
        {'P', 0, ZSQL_C_BINARY, 0, 0, 0, ZPI_E_DESC_INDEX},
    };
    for (const Case& k : refused) {
        zpi_desc* d = kind(k.kind);
        // The length is 8 in all rows and the pointers are valid, so the refusal comes from the
        // values that the row lists.
        EXPECT_EQ(zpi_set_desc_rec(d, k.rec, k.type, k.sub, 8, k.precision, k.scale, &v, &len, &len), -1)
            << k.kind << k.type;
        EXPECT_EQ(first_code(d->diag), k.code) << k.kind << k.type;
    }
    // The accepted side of the limit: for type 9 a scale equal to the precision is still
    // consistent, 38 and 38, where 11 over 10 was not.
    EXPECT_EQ(zpi_set_desc_rec(&s->apd, 2, 9, 0, 8, 38, 38, &v, &len, &len), 0);

    /* A null data pointer unbinds an ARD record; an APD keeps the type. */
    ASSERT_EQ(zpi_set_desc_rec(&s->ard, 1, ZSQL_C_SLONG, 0, 4, 0, 0, &v, &len, &len), 0);
    // The length and indicator pointers are still given, so it is the data pointer alone that
    // decides whether the ARD record stays bound.
    ASSERT_EQ(zpi_set_desc_rec(&s->ard, 1, ZSQL_C_SLONG, 0, 4, 0, 0, nullptr, &len, &len), 0);
    EXPECT_EQ(zpi_desc_ad_rec(&s->ard, 1)->bound, 0);
    ASSERT_EQ(zpi_set_desc_rec(&s->apd, 3, ZSQL_C_SLONG, 0, 4, 0, 0, nullptr, &len, &len), 0);
    EXPECT_EQ(zpi_desc_ad_rec(&s->apd, 3)->bound, 1);
    EXPECT_EQ(zpi_desc_ad_rec(&s->apd, 3)->desc_type.concise_type, ZSQL_C_SLONG);
}

TEST_F(StmtFieldTest, RecordReadsByKind)
{
    char name[16];
    // Start values that no successful read returns, so an output that was left alone can be told
    // from one that was written. The -7 of nullable is used that way for the ARD below.
    int16_t name_len = -1, type = -1, sub = -1, prec = -1, scale = -1, nullable = -7;
    int64_t length = -1;
    // Puts in the value that must not come through: the read has to answer 1 in spite of this 0.
    zpi_desc_ipd_rec(&s->ipd, 1)->id.nullable = 0;
    ASSERT_EQ(zpi_get_desc_rec(&s->ipd, 1, name, sizeof name, &name_len, &type, &sub, &length,
                               &prec, &scale, &nullable),
              0);
    EXPECT_EQ(nullable, 1) << "IPD records read nullable whatever the server said";
    EXPECT_EQ(type, 7);

    // The name buffer serves as the bound address because nothing is fetched here; only the type
    // and the length of 4 are read back.
    ASSERT_EQ(zpi_bind_col(s, 1, ZSQL_C_SLONG, name, 4, nullptr), 0);
    nullable = -7;
    ASSERT_EQ(zpi_get_desc_rec(&s->ard, 1, name, sizeof name, &name_len, &type, &sub, &length,
                               &prec, &scale, &nullable),
              0);
    EXPECT_EQ(nullable, -7) << "an ARD writes no nullable";
    EXPECT_EQ(type, ZSQL_C_SLONG);
    EXPECT_EQ(length, 4);
    // An ARD record has no column name, so the length is set to 0 instead of keeping its old
    // value.
    EXPECT_EQ(name_len, 0);

    // Five bytes hold four characters and the terminator, and name_len again gives the cut length
    // of 4.
    ASSERT_EQ(zpi_get_desc_rec(&s->ird, 2, name, 5, &name_len, &type, &sub, &length, &prec,
                               &scale, &nullable),
              ZSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "Cust");
    EXPECT_EQ(name_len, 4);
    EXPECT_EQ(nullable, 1);
    // Record 9 is past the two described columns, which is the end of the records and no error.
    // Record 0 below is an error, since it names the bookmark column and bookmarks are off.
    EXPECT_EQ(zpi_get_desc_rec(&s->ird, 9, name, 5, &name_len, &type, &sub, &length, &prec,
                               &scale, &nullable),
              ZSQL_NO_DATA);
    EXPECT_EQ(zpi_get_desc_rec(&s->ird, 0, name, 5, &name_len, &type, &sub, &length, &prec,
                               &scale, &nullable),
              -1);
    // With bookmarks on, record 0 reads as the bookmark column. Its description is fixed, as no
    // column described in SetUp has these values: type 17 with length and precision 12, the size
    // of a row id.
    s->use_bookmarks = 1;
    ASSERT_EQ(zpi_get_desc_rec(&s->ird, 0, name, 5, &name_len, &type, &sub, &length, &prec,
                               &scale, &nullable),
              0);
    EXPECT_EQ(type, 17);
    EXPECT_EQ(length, 12);
    EXPECT_EQ(prec, 12);
}

TEST_F(StmtFieldTest, CopiesFollowTheKindsOfBothSides)
{
    zpi_desc* e = explicit_desc();
    // The source comes first and the target second. Both refusals here leave their diagnostic on
    // the target, even the second one, where it is the source that was not prepared.
    EXPECT_EQ(zpi_copy_desc(&s->apd, &s->ird), -1);
    EXPECT_EQ(first_code(s->ird.diag), ZPI_E_CANNOT_MODIFY_DESC);
    zpi_stmt* fresh = another();
    ASSERT_EQ(zpi_set_desc_count(&fresh->ird, 1), ZPI_RC_OK);
    EXPECT_EQ(zpi_copy_desc(&fresh->ird, e), -1);
    EXPECT_EQ(first_code(e->diag), ZPI_E_NOT_PREPARED);

    /* IRD into an explicit descriptor: unbound records of the count. */
    ASSERT_EQ(zpi_copy_desc(&s->ird, e), 0);
    EXPECT_EQ(e->count, 2);
    EXPECT_EQ(zpi_desc_ad_rec(e, 2)->bound, 0);

    /* IRD into an IPD: the description, and the view derived from it. */
    ASSERT_EQ(zpi_copy_desc(&s->ird, &fresh->ipd), 0);
    const zpi_ipd_rec* p2 = zpi_desc_ipd_rec(&fresh->ipd, 2);
    EXPECT_STREQ(p2->id.name, "CustomerNm");
    EXPECT_EQ(p2->desc_type.concise_type, 2);
    // The copied description counts as set by the application, so a later reset will keep it.
    EXPECT_EQ(p2->desc_from_server, 0);

    /* IPD into an APD: the default buffer type of the SQL type. */
    ASSERT_EQ(zpi_copy_desc(&s->ipd, &fresh->apd), 0);
    // Type 7 in the IPD becomes ZSQL_C_SLONG in the APD. There is still no address to write to, so
    // the record stays unbound.
    EXPECT_EQ(zpi_desc_ad_rec(&fresh->apd, 1)->desc_type.concise_type, ZSQL_C_SLONG);
    EXPECT_EQ(zpi_desc_ad_rec(&fresh->apd, 1)->bound, 0);

    /* APD into APD: whole records with their own compiled formats. */
    int32_t v = 0;
    int64_t ind = 0;
    // Gives the source a bound record with an address and, in the next call, a compiled format,
    // the two things that a copy between application descriptors has to carry over.
    ASSERT_EQ(zpi_bind_param(s, 1, 1, ZSQL_C_SLONG, 7, 0, 0, &v, 4, &ind), 0);
    ASSERT_EQ(zpi_set_desc_field(&s->apd, 1, ZSQL_DESC_DATETIME_FORMAT, const_cast<char*>("YYYY"),
                                 ZSQL_NTS),
              0);
    ASSERT_EQ(zpi_copy_desc(&s->apd, e), 0);
    const zpi_ad_rec* copy = zpi_desc_ad_rec(e, 1);
    EXPECT_EQ(copy->data_ptr, &v);
    EXPECT_STREQ(copy->dt_fmt_text, "YYYY");
    // The compiled format lives in its own allocation. Had the copy shared the pointer, freeing or
    // changing the format in one descriptor would break the other.
    EXPECT_NE(copy->dt_fmt.heap, zpi_desc_ad_rec(&s->apd, 1)->dt_fmt.heap);
    // Copying onto itself must not clear the target first, as that would destroy the source. The
    // count is 1 and no longer 2, because the earlier copy from the APD brought it down to the
    // source's count.
    EXPECT_EQ(zpi_copy_desc(e, e), 0);
    EXPECT_EQ(e->count, 1);

    /* IPD into IPD: the description and the application's view, no
       blocks of the source. */
    zpi_ipd_rec* src = zpi_desc_ipd_rec(&s->ipd, 2);
    // Marks the record as holding the application's types, so that the copy can be seen to take
    // over the flag along with the name.
    src->desc_from_server = 0;
    src->id.is_lob = 1;
    // Allocated from the library's own memory manager because the descriptor owns the block from
    // here on and frees it with the record.
    src->id.lob_info = static_cast<zpi_lob_info*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_lob_info), __FILE__, __LINE__));
    zpi_init_lob_info(src->id.lob_info);
    snprintf(src->id.name, sizeof src->id.name, "P2");
    zpi_stmt* third = another();
    ASSERT_EQ(zpi_copy_desc(&s->ipd, &third->ipd), 0);
    const zpi_ipd_rec* dst = zpi_desc_ipd_rec(&third->ipd, 2);
    EXPECT_STREQ(dst->id.name, "P2");
    EXPECT_EQ(dst->desc_from_server, 0);
    EXPECT_EQ(dst->in_use, 1);
    // The pointer is dropped rather than shared, so two descriptors never free one block.
    EXPECT_EQ(dst->id.lob_info, nullptr) << "the LOB block stays the source's";

    /* APD into IPD: the default SQL type of the buffer type. */
    ASSERT_EQ(zpi_copy_desc(&s->apd, &fresh->ipd), 0);
    // The way back from buffer type to SQL type: ZSQL_C_SLONG gives type 7 again.
    EXPECT_EQ(zpi_desc_ipd_rec(&fresh->ipd, 1)->desc_type.concise_type, 7);
}

TEST_F(StmtFieldTest, IrdCopyCarriesOwnBlocks)
{
    // An IRD copy treats the LOB block differently from the IPD copy: it duplicates it. The table
    // id of 77 is there to show that the contents came along and not just an empty block.
    zpi_ird_rec* c = zpi_desc_ird_rec(&s->ird, 1);
    c->id.is_lob = 1;
    c->id.lob_info = static_cast<zpi_lob_info*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_lob_info), __FILE__, __LINE__));
    zpi_init_lob_info(c->id.lob_info);
    c->id.lob_info->table_id = 77;
    // A descriptor that belongs to no statement. It is cleared before it is initialised, and its
    // connection is set by hand because no statement is passed to take one from.
    zpi_desc kept;
    memset(&kept, 0, sizeof kept);
    zpi_init_desc(&kept, nullptr, ZPI_DESC_IRD);
    kept.con = con;
    zpi_copy_ird(&s->ird, &kept);
    const zpi_ird_rec* k = zpi_desc_ird_rec(&kept, 1);
    ASSERT_NE(k->id.lob_info, nullptr);
    // A different address with the same table id means a deep copy, which is what lets kept be
    // released while the statement's own IRD remains usable.
    EXPECT_NE(k->id.lob_info, c->id.lob_info);
    EXPECT_EQ(k->id.lob_info->table_id, 77);
    EXPECT_STREQ(k->id.name, "Order_ID");
    /* Both free their own: ASan would see a double free. */
    zpi_deinit_desc(&kept);
}

}  // namespace
