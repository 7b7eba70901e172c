/* Object values end to end against the test peer, whose table holds a
   column of a class type as SQLite BLOBs: the parameter's description and
   the column's carry the class's describe form, the parameter goes out
   with its request form (logged by the peer and compared with the
   fixture), the inserted object reads back equal, and the column's
   descriptor comes from ZSQL_DESC_OBJ_DESCRIPTOR. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../statement/sql_peer.h"
#include "client/zpi_zone_info.h"
#include "client_ext/zpi_obj.h"
#include "convert/cnvt_frame.h"
#include "statement/zpi_bind.h"
#include "statement/zpi_get_data.h"
#include "obj_test_util.h"

namespace {

using namespace obj_test;

std::string e2e_hex(const Bytes& b, bool sql)
{
    static const char kHex[] = "0123456789abcdef";
    std::string s = sql ? "X'" : "";
    for (uint8_t c : b) {
        s += kHex[c >> 4];
        s += kHex[c & 15];
    }
    return sql ? s + "'" : s;
}

std::string e2e_create()
{
    return "CREATE TABLE ZQ_OBJ_TYPES(NAME TEXT, SCHEMA_ID INT, FORM BLOB);"
           "INSERT INTO ZQ_OBJ_TYPES VALUES('PERSON', 150, " +
           e2e_hex(fixture("desc_class.hex"), true) +
           ");"
           "CREATE TABLE T(ID INT, P PERSON);";
}

class ObjEndToEnd : public ziz_test::SqlPeer {
protected:
    void SetUp() override
    {
        SqlPeer::SetUp();
        start_sql_peer(e2e_create().c_str());
    }
    size_t log_count(const std::string& part)
    {
        size_t n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string stmt_error()
    {
        return st()->diag.count > 0 ? zpi_get_diag_nth_rec(&st()->diag, 1)->text : "";
    }
    int32_t stmt_code() { return st()->diag.count > 0 ? zpi_get_diag_nth_rec(&st()->diag, 1)->code : 0; }
    /* A PERSON "Ann", 42 made on the client; the object keeps pointers to
       the values it was given, which live as long as the fixture. */
    void ann_person(zhobj* out)
    {
        zhobjdesc d = nullptr;
        ASSERT_EQ(run([&] { return zpi_desc_obj(con_, nullptr, const_cast<char*>("PERSON"), &d); }), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_alloc_obj(con_, out), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_bind_obj_desc(*out, d), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_set_obj_val(*out, 1, ZSQL_C_NCHAR, ann_, 3), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_set_obj_val(*out, 2, ZSQL_C_SLONG, &age_, 4), ZSQL_SUCCESS);
    }
    char ann_[4] = "Ann";
    int32_t age_ = 42;
    /* The PERSON of the fixtures: "Ann", 42. */
    static void expect_ann(zhobj o)
    {
        char name[8] = {};
        slength len = 0;
        ASSERT_EQ(zpi_get_obj_val(o, 1, ZSQL_C_NCHAR, name, sizeof name, &len), ZSQL_SUCCESS);
        EXPECT_STREQ(name, "Ann");
        int32_t age = 0;
        ASSERT_EQ(zpi_get_obj_val(o, 2, ZSQL_C_SLONG, &age, 4, &len), ZSQL_SUCCESS);
        EXPECT_EQ(age, 42);
    }
};

TEST_F(ObjEndToEnd, AnInsertedObjectReadsBackEqual)
{
    zhobj in = nullptr;
    ann_person(&in);

    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("INSERT INTO T VALUES(?, ?)")); }), ZSQL_SUCCESS)
        << stmt_error();
    ASSERT_NE(st()->ipd.count, 0);
    int32_t id = 7;
    slength id_ind = 4;
    slength obj_ind = 8;
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 10, 0, &id, 4, &id_ind), ZSQL_SUCCESS)
        << stmt_error();
    ASSERT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_CLASS, 119, 0, 0, &in, 8, &obj_ind), ZSQL_SUCCESS)
        << stmt_error();
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << stmt_error();
    /* The class goes out as its request form. */
    EXPECT_EQ(log_count("form2=" + e2e_hex(fixture("req_class.hex"), false)), 1u);
    ASSERT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
    stmt_ = nullptr;
    ASSERT_EQ(zpi_alloc_stmt(con_, &stmt_), ZSQL_SUCCESS);

    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("SELECT ID, P FROM T")); }), ZSQL_SUCCESS)
        << stmt_error();
    zhdesc ird = nullptr;
    ASSERT_EQ(zpi_get_stmt_attr(stmt_, ZSQL_ATTR_IMP_ROW_DESC, &ird, 8, nullptr), ZSQL_SUCCESS);
    zhobjdesc col = nullptr;
    ASSERT_EQ(zpi_get_desc_field(ird, 2, ZSQL_DESC_OBJ_DESCRIPTOR, &col, 8, nullptr), ZSQL_SUCCESS);
    uint32_t n = 0;
    ASSERT_EQ(zpi_get_obj_desc_attr(col, 0, ZSQL_ATTR_OBJ_FIELD_COUNT, &n, 4, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(n, 2u);
    char name[16] = {};
    ASSERT_EQ(zpi_get_obj_desc_attr(col, 0, ZSQL_ATTR_OBJ_NAME, name, sizeof name, nullptr), ZSQL_SUCCESS);
    EXPECT_STREQ(name, "PERSON");
    zhobjdesc none = nullptr;
    EXPECT_EQ(zpi_get_desc_field(ird, 1, ZSQL_DESC_OBJ_DESCRIPTOR, &none, 8, nullptr), ZSQL_ERROR);

    zhobj out = nullptr;
    ASSERT_EQ(zpi_alloc_obj(con_, &out), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_obj_desc(out, col), ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << stmt_error();
    slength ind = 0;
    ASSERT_EQ(zpi_get_data(stmt_, 2, ZSQL_C_CLASS, &out, 8, &ind), ZSQL_SUCCESS) << stmt_error();
    expect_ann(out);
    /* The two types are one structure; the stored image is the value block. */
    EXPECT_EQ(zpi_type_is_same(static_cast<zpi_obj*>(in)->type_desc, static_cast<zpi_obj*>(out)->type_desc), 1);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT P FROM T", -1, &q, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    const auto* stored = static_cast<const uint8_t*>(sqlite3_column_blob(q, 0));
    const Bytes image = fixture("image_person.hex");
    EXPECT_EQ(Bytes(stored, stored + sqlite3_column_bytes(q, 0)), Bytes(image.begin() + 25, image.end()));
    sqlite3_finalize(q);
    sqlite3_close(db);
}

/* A parameter the server left undescribed takes its server type from the
   application's binding: an object type's tree comes from the object
   descriptor set on its application record. */
TEST_F(ObjEndToEnd, AnUndescribedObjectParameterTakesTheRecordsDescriptor)
{
    zhobjdesc d = nullptr;
    ASSERT_EQ(run([&] { return zpi_desc_obj(con_, nullptr, const_cast<char*>("PERSON"), &d); }), ZSQL_SUCCESS);
    zhobj in = nullptr;
    ASSERT_EQ(zpi_alloc_obj(con_, &in), ZSQL_SUCCESS);
    zpi_con* c = static_cast<zpi_con*>(con_);
    zpi_obj_desc* rec_desc = nullptr;
    zpi_obj_desc* arr_desc = nullptr;
    {
        Tree rec(d_rec("R", {d_plain(7, 4)}));
        Tree arr(d_arr("A", d_plain(7, 4)));
        ASSERT_EQ(zpi_get_obj_desc_with_new_desc(&c->diag, c, rec.get(), &rec_desc), 0);
        ASSERT_EQ(zpi_get_obj_desc_with_new_desc(&c->diag, c, arr.get(), &arr_desc), 0);
    }
    slength obj_ind = 8;
    zhdesc apd = nullptr;
    ASSERT_EQ(zpi_get_stmt_attr(stmt_, ZSQL_ATTR_APP_PARAM_DESC, &apd, 8, nullptr), ZSQL_SUCCESS);
    zhdesc ipd = nullptr;
    ASSERT_EQ(zpi_get_stmt_attr(stmt_, ZSQL_ATTR_IMP_PARAM_DESC, &ipd, 8, nullptr), ZSQL_SUCCESS);
    const auto* od = static_cast<zpi_obj_desc*>(d);
    struct Case {
        const char* what;
        szint2 sql_type;
        szint2 ctype;
        zhobjdesc desc;
        int32_t rc;
        uint32_t type;
        const void* tree;
    };
    const Case cases[] = {
        {"no descriptor", 24, ZSQL_C_CLASS, nullptr, -70086, 0, nullptr},
        {"a record's descriptor for a class", 24, ZSQL_C_CLASS, rec_desc, -70086, 0, nullptr},
        {"an object value handle", 24, ZSQL_C_CLASS, in, -70086, 0, nullptr},
        {"the class's descriptor", 24, ZSQL_C_CLASS, d, 70000, 119, od->type_desc->obj_desc},
        {"a record", 25, ZSQL_C_RECORD, rec_desc, 70000, 121, rec_desc->type_desc->obj_desc},
        {"an array", 26, ZSQL_C_ARRAY, arr_desc, 70000, 117, arr_desc->type_desc->obj_desc},
        {"an array's descriptor for a static array", 27, ZSQL_C_SARRAY, arr_desc, -70086, 0, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, k.ctype, k.sql_type, 0, 0, &in, 8, &obj_ind),
                  ZSQL_SUCCESS)
            << stmt_error();
        /* Set after binding, which starts the record's context afresh. */
        ASSERT_EQ(zpi_set_desc_field(apd, 1, ZSQL_DESC_OBJ_DESCRIPTOR, k.desc, 8), ZSQL_SUCCESS);
        zpi_dtype_info dt{};
        dt.obj_type = &dt;
        const zpi_desc* a = static_cast<zpi_desc*>(apd);
        const zpi_desc* i = static_cast<zpi_desc*>(ipd);
        EXPECT_EQ(zpi_set_dtype_info(&dt, zpi_desc_ad_rec(a, 1), &zpi_desc_ipd_rec(i, 1)->desc_type), k.rc);
        if (k.rc != 70000)
            continue;
        EXPECT_EQ(dt.type, k.type);
        EXPECT_EQ(dt.scale, 0u);
        EXPECT_EQ(dt.obj_type, k.tree);
    }
    /* The field is kept on application records only. */
    EXPECT_EQ(zpi_set_desc_field(ipd, 1, ZSQL_DESC_OBJ_DESCRIPTOR, d, 8), ZSQL_ERROR);
    /* The descriptors stay the application's. */
    ASSERT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
    stmt_ = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(zpi_get_obj_desc_attr(d, 0, ZSQL_ATTR_OBJ_FIELD_COUNT, &n, 4, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(n, 2u);
    for (zhobjdesc h : {d, static_cast<zhobjdesc>(rec_desc), static_cast<zhobjdesc>(arr_desc)})
        EXPECT_EQ(zpi_free_handle(7, h), ZSQL_SUCCESS);
}

/* A procedure hands a PERSON back through an output parameter: its
   description carries the class's describe form, and each output result
   is read into an object value handle by get data of output values. */
class ObjOutput : public ObjEndToEnd {
protected:
    void SetUp() override
    {
        SqlPeer::SetUp();
        const Bytes image = fixture("image_person.hex");
        ziz_peer::Procedure proc;
        proc.name = "GET_PERSON";
        proc.dirs = {1};
        proc.types = {119};
        proc.obj_types = {"PERSON"};
        /* The stored block of the value, then a NULL. */
        proc.outputs = {{std::string(image.begin() + 25, image.end()), std::nullopt}};
        start_sql_peer(e2e_create().c_str(), [&](ziz_peer::Script& s) { s.procedures = {proc}; });
    }
};

TEST_F(ObjOutput, AnObjectOutputParameterIsReadThroughGetData)
{
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("CALL GET_PERSON(?)")); }), ZSQL_SUCCESS)
        << stmt_error();
    zhdesc ipd = nullptr;
    ASSERT_EQ(zpi_get_stmt_attr(stmt_, ZSQL_ATTR_IMP_PARAM_DESC, &ipd, 8, nullptr), ZSQL_SUCCESS);
    zhobjdesc d = nullptr;
    ASSERT_EQ(zpi_get_desc_field(ipd, 1, ZSQL_DESC_OBJ_DESCRIPTOR, &d, 8, nullptr), ZSQL_SUCCESS) << stmt_error();
    zhobj out = nullptr;
    ASSERT_EQ(zpi_alloc_obj(con_, &out), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_obj_desc(out, d), ZSQL_SUCCESS);

    zhobj bound[2] = {out, out};
    slength bound_len[2] = {};
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_PARAMSET_SIZE, reinterpret_cast<zpointer>(2), 0), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_OUTPUT_STREAM, ZSQL_C_CLASS, 24, 0, 0, bound, 8, bound_len),
              ZSQL_SUCCESS)
        << stmt_error();
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << stmt_error();

    ASSERT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_PARAM_DATA_AVAILABLE) << stmt_error();
    slength ind = 0;
    ASSERT_EQ(zpi_get_output_data(st(), 1, ZSQL_C_CLASS, &out, 8, &ind, nullptr), ZSQL_SUCCESS) << stmt_error();
    expect_ann(out);

    /* The second output result is NULL. */
    ASSERT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_PARAM_DATA_AVAILABLE) << stmt_error();
    ind = 0;
    ASSERT_EQ(zpi_get_output_data(st(), 1, ZSQL_C_CLASS, &out, 8, &ind, nullptr), ZSQL_SUCCESS) << stmt_error();
    EXPECT_EQ(ind, ZSQL_NULL_DATA);
    EXPECT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_NO_DATA);
}

/* Results sent as column batches have no object converters: an object
   column read from a batch is refused as a pair that cannot be converted,
   leaving the handle untouched, while the row's other columns read as
   usual. */
class ObjBatch : public ObjEndToEnd {
protected:
    void SetUp() override
    {
        SqlPeer::SetUp();
        const Bytes image = fixture("image_person.hex");
        const std::string tables =
            e2e_create() + "INSERT INTO T VALUES(7, " + e2e_hex(Bytes(image.begin() + 25, image.end()), true) + ");";
        start_sql_peer(tables.c_str(), std::vector<std::string>{"rs_form=2"});
    }
};

TEST_F(ObjBatch, ObjectColumnsOfABatchAreNotConverted)
{
    zhobjdesc d = nullptr;
    ASSERT_EQ(run([&] { return zpi_desc_obj(con_, nullptr, const_cast<char*>("PERSON"), &d); }), ZSQL_SUCCESS);
    zhobj out = nullptr;
    ASSERT_EQ(zpi_alloc_obj(con_, &out), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_obj_desc(out, d), ZSQL_SUCCESS);
    st()->result_form = 2;
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("SELECT ID, P FROM T")); }), ZSQL_SUCCESS)
        << stmt_error();
    ASSERT_EQ(st()->result_form, 2);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << stmt_error();
    int32_t id = 0;
    slength ind = 0;
    ASSERT_EQ(zpi_get_data(stmt_, 1, ZSQL_C_SLONG, &id, 4, &ind), ZSQL_SUCCESS) << stmt_error();
    EXPECT_EQ(id, 7);
    for (const szint2 ctype : {ZSQL_C_CLASS, ZSQL_C_ARRAY}) {
        EXPECT_EQ(zpi_get_data(stmt_, 2, ctype, &out, 8, &ind), ZSQL_ERROR);
        EXPECT_EQ(stmt_code(), -70008) << stmt_error();
    }
    EXPECT_EQ(static_cast<zpi_obj*>(out)->val_kind, 0);
}

/* A statement prepared only locally whose parameter is bound as a class
   goes to the server for its description before it executes: the class's
   type comes from there. */
TEST_F(ObjEndToEnd, AClassParameterOfADeferredPrepareIsPreparedOnTheServerFirst)
{
    zhobj in = nullptr;
    ann_person(&in);
    static_cast<zpi_con*>(con_)->conf.prepare_opt = 1;
    const size_t prepares = log_count(" CMD_PREPARE");
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("INSERT INTO T VALUES(?, ?)")); }), ZSQL_SUCCESS);
    ASSERT_EQ(st()->prepared_local, 1);
    EXPECT_EQ(log_count(" CMD_PREPARE"), prepares);
    int32_t id = 8;
    slength id_ind = 4;
    slength obj_ind = 8;
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 10, 0, &id, 4, &id_ind), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_CLASS, 24, 0, 0, &in, 8, &obj_ind), ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << stmt_error();
    EXPECT_EQ(log_count(" CMD_PREPARE"), prepares + 1);
    EXPECT_EQ(log_count(" PREPARE_EXECUTE "), 0u);
    EXPECT_EQ(log_count("form2=" + e2e_hex(fixture("req_class.hex"), false)), 1u);
    EXPECT_EQ(st()->prepared[0], 1);
}

/* Objects kept in a BLOB column beyond the peer's in-row limit of 16
   bytes, fetched into object value handles: the whole value is read from
   the server, piece after piece, or taken from the prefetched values, and
   made into the handle's object. A PERSON of the fixtures, and a class of
   two VARCHAR(32000) fields, whose image passes 32 KiB: read alone, its
   length given or not known (all ones) in its image. */
struct ObjBlobBudget {
    uint8_t granted;   /* the login's fetch package flag: 0 no prefetch */
    size_t arrays;     /* GET DATA ARRAY exchanges */
    bool singles;      /* GET DATA exchanges */
    bool len_unknown;  /* images without the row reference or the length */
};

class ObjInBlob : public ObjEndToEnd, public ::testing::WithParamInterface<ObjBlobBudget> {
protected:
    void SetUp() override
    {
        SqlPeer::SetUp();
        const std::string tables = e2e_create() + "INSERT INTO ZQ_OBJ_TYPES VALUES('BIG', 150, " +
                                   e2e_hex(d_cls("BIG", {d_plain(2, 32000), d_plain(2, 32000)}), true) +
                                   "); CREATE TABLE OB(ID INT, B BLOB); INSERT INTO OB VALUES(1, " +
                                   e2e_hex(fixture("image_person.hex"), true) + ");";
        std::vector<std::string> options{"lob_inrow_max=16"};
        if (GetParam().len_unknown)
            options.insert(options.end(), {"lob_row_ref=0", "lob_len_unknown=1"});
        start_sql_peer_with(tables.c_str(), options, [&](ziz_peer::Script& s) { s.fetch_pkg = GetParam().granted; });
        ASSERT_EQ(run([&] { return zpi_desc_obj(con_, nullptr, const_cast<char*>("PERSON"), &person_); }),
                  ZSQL_SUCCESS);
        ASSERT_EQ(run([&] { return zpi_desc_obj(con_, nullptr, const_cast<char*>("BIG"), &big_); }), ZSQL_SUCCESS);
        store_big();
    }
    zhobj obj(zhobjdesc d)
    {
        zhobj o = nullptr;
        EXPECT_EQ(zpi_alloc_obj(con_, &o), ZSQL_SUCCESS);
        EXPECT_EQ(zpi_bind_obj_desc(o, d), ZSQL_SUCCESS);
        return o;
    }
    /* Row 2: a BIG of 30,000 x and 30,000 y, its image made by the
       converter into an object-holding BLOB and stored by SQLite. */
    void store_big()
    {
        zhobj o = obj(big_);
        std::string x(30000, 'x');
        std::string y(30000, 'y');
        ASSERT_EQ(zpi_set_obj_val(o, 1, ZSQL_C_NCHAR, x.data(), 30000), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_set_obj_val(o, 2, ZSQL_C_NCHAR, y.data(), 30000), ZSQL_SUCCESS);
        const auto* od = static_cast<zpi_obj_desc*>(big_);
        zpi_dtype_info t{};
        t.type = 12;
        t.scale = 5;
        t.obj_type = od->node.obj_desc;
        zpi_zone_info zone{};
        zpi_init_zone_info(&zone, static_cast<zpi_con*>(con_));
        Bytes image(70000);
        uint64_t written = 0;
        uint64_t used = 0;
        uint64_t taken = 0;
        ASSERT_EQ(zpi_ctype2dtype(&o, 8, ZSQL_C_CLASS, image.data(), image.size(), &t, &zone, &written, &used, &taken),
                  70000);
        ASSERT_GT(written, 60000u);
        image.resize(written);
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO OB VALUES(2, ?)", -1, &q, nullptr), SQLITE_OK);
        sqlite3_bind_blob(q, 1, image.data(), static_cast<int>(image.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(q), SQLITE_DONE);
        sqlite3_finalize(q);
        sqlite3_close(db);
        EXPECT_EQ(zpi_free_obj(o), ZSQL_SUCCESS);
    }
    void query()
    {
        if (GetParam().granted != 0) {
            ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_FETCH_PACKAGE_SIZE, reinterpret_cast<zpointer>(256), 0),
                      ZSQL_SUCCESS);
        }
        ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("SELECT ID, B FROM OB ORDER BY ID")); }),
                  ZSQL_SUCCESS)
            << stmt_error();
    }
    static void expect_big(zhobj o)
    {
        std::string got(32001, '\0');
        slength len = 0;
        ASSERT_EQ(zpi_get_obj_val(o, 1, ZSQL_C_NCHAR, got.data(), 32001, &len), ZSQL_SUCCESS);
        EXPECT_EQ(len, 30000);
        EXPECT_EQ(got.substr(0, 30000), std::string(30000, 'x'));
        ASSERT_EQ(zpi_get_obj_val(o, 2, ZSQL_C_NCHAR, got.data(), 32001, &len), ZSQL_SUCCESS);
        EXPECT_EQ(got.substr(0, 30000), std::string(30000, 'y'));
    }
    zhobjdesc person_ = nullptr;
    zhobjdesc big_ = nullptr;
};

TEST_P(ObjInBlob, GetDataMakesTheWholeValueIntoTheObject)
{
    query();
    zhobj person = obj(person_);
    zhobj big = obj(big_);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << stmt_error();
    slength ind = 0;
    ASSERT_EQ(run([&] { return zpi_get_data(stmt_, 2, ZSQL_C_CLASS, &person, 8, &ind); }), ZSQL_SUCCESS)
        << stmt_error();
    EXPECT_EQ(ind, 8);
    expect_ann(person);
    EXPECT_EQ(run([&] { return zpi_get_data(stmt_, 2, ZSQL_C_CLASS, &person, 8, &ind); }), ZSQL_NO_DATA);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << stmt_error();
    ASSERT_EQ(run([&] { return zpi_get_data(stmt_, 2, ZSQL_C_CLASS, &big, 8, &ind); }), ZSQL_SUCCESS)
        << stmt_error();
    EXPECT_EQ(ind, 8);
    expect_big(big);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_NO_DATA);
    EXPECT_EQ(log_count(" GET_DATA_ARR "), GetParam().arrays);
    EXPECT_EQ(log_count(" GET_DATA ") > 0, GetParam().singles);
}

TEST_P(ObjInBlob, BoundColumnsReceiveTheirObjects)
{
    query();
    zhobj big = obj(big_);
    slength ind = 0;
    ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_CLASS, &big, 8, &ind), ZSQL_SUCCESS);
    /* Row 1 holds a PERSON: the row fails, the handle stays empty. */
    EXPECT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_ERROR);
    EXPECT_EQ(stmt_code(), -70001) << stmt_error();
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << stmt_error();
    EXPECT_EQ(ind, 8);
    expect_big(big);
}

INSTANTIATE_TEST_SUITE_P(Budgets, ObjInBlob,
                         ::testing::Values(ObjBlobBudget{0, 0, true, false}, ObjBlobBudget{1, 1, false, false},
                                           ObjBlobBudget{0, 0, true, true}),
                         [](const ::testing::TestParamInfo<ObjBlobBudget>& i) {
                             return i.param.len_unknown     ? std::string("ReadAloneLengthUnknown")
                                    : i.param.granted == 0 ? std::string("ReadAlone")
                                                           : std::string("Prefetched");
                         });

}  // namespace
