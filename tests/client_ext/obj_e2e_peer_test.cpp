/* Object values end to end against the test peer, whose table holds a
   column of a class type as SQLite BLOBs: the parameter's description and
   the column's carry the class's describe form, the parameter goes out
   with its request form (logged by the peer and compared with the
   fixture), the inserted object reads back equal, and the column's
   descriptor comes from ZSQL_DESC_OBJ_DESCRIPTOR. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../statement/sql_peer.h"
#include "client_ext/zpi_obj.h"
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
};

TEST_F(ObjEndToEnd, AnInsertedObjectReadsBackEqual)
{
    zhobjdesc d = nullptr;
    ASSERT_EQ(run([&] { return zpi_desc_obj(con_, nullptr, const_cast<char*>("PERSON"), &d); }), ZSQL_SUCCESS);
    zhobj in = nullptr;
    ASSERT_EQ(zpi_alloc_obj(con_, &in), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_bind_obj_desc(in, d), ZSQL_SUCCESS);
    char ann[] = "Ann";
    int32_t age = 42;
    ASSERT_EQ(zpi_set_obj_val(in, 1, ZSQL_C_NCHAR, ann, 3), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_set_obj_val(in, 2, ZSQL_C_SLONG, &age, 4), ZSQL_SUCCESS);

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
    char back[8] = {};
    slength len = 0;
    ASSERT_EQ(zpi_get_obj_val(out, 1, ZSQL_C_NCHAR, back, sizeof back, &len), ZSQL_SUCCESS);
    EXPECT_STREQ(back, "Ann");
    int32_t v = 0;
    ASSERT_EQ(zpi_get_obj_val(out, 2, ZSQL_C_SLONG, &v, 4, &len), ZSQL_SUCCESS);
    EXPECT_EQ(v, 42);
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

}  // namespace
