/* Describing types by name against the test peer, which answers
   SF_DESCRIBE_TYPE from its type table and the schema look-up from its
   SYSOBJECTS table: the statement the client sends, the order of the
   argument checks, long and refused answers, the attributes of a
   described type with their sub-descriptors, and what logging out
   releases. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../statement/sql_peer.h"
#include "client_ext/zpi_obj.h"
#include "obj_test_util.h"

namespace {

using namespace obj_test;

// Stocks the peer's tables with type forms and checks how the client asks for them, refuses bad
// requests and hands out what it learned. The helpers here turn each form into an SQL hex literal
// (byte 0x4A becomes X'4A') and each name into a quoted string, and desc_create joins them into
// the script that the fixture starts the peer with. The tests then describe types through run(),
// look for the sent statement in the peer's log, and watch the connection's descriptor count to
// see that nothing is left behind.
std::string desc_hex(const Bytes& b)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string s = "X'";
    for (uint8_t c : b) {
        s += kHex[c >> 4];
        s += kHex[c & 15];
    }
    return s + "'";
}

// Doubles single quotes for use inside an SQL string, so A"B'C becomes A"B''C. Double quotes need
// no change there.
std::string desc_sql_name(const std::string& n)
{
    std::string out;
    for (char c : n) {
        out += c;
        if (c == '\'')
            out += c;
    }
    return out;
}

// Sixty INT fields make the form longer than 512 bytes, which the test of long answers asserts
// before relying on it.
Bytes desc_wide_record()
{
    std::vector<Bytes> fields(60, d_plain(7, 4));
    return d_rec("WIDE", fields);
}

// Writes the script with the type table, one row for each form, and a SYSOBJECTS row that maps
// schema id 150 to SALES. The type rows use the same id, which is how a class later finds its
// schema name.
std::string desc_create()
{
    Bytes truncated = fixture("desc_class.hex");
    // Loses its last five bytes, which makes the BROKEN row an answer that cannot be read to its
    // end.
    truncated.resize(truncated.size() - 5);
    const std::string long_name(128, 'L');
    struct Row {
        std::string name;
        Bytes form;
    };
    const Row rows[] = {
        {"PERSON", fixture("desc_class.hex")},
        {"PT", fixture("desc_record3.hex")},
        {"IT", fixture("desc_coll_indexby.hex")},
        {"NT", fixture("desc_coll_nested.hex")},
        {"HOLDER", d_rec("HOLDER", {fixture("desc_class.hex"), fixture("desc_record3.hex"), d_plain(2, 7)})},
        {"WIDE", desc_wide_record()},
        {"FLAG", fixture("desc_boolean.hex")},
        {"BROKEN", truncated},
        {"A\"B'C", fixture("desc_record3.hex")},
        {long_name, fixture("desc_array.hex")},
    };
    std::string sql = "CREATE TABLE ZQ_OBJ_TYPES(NAME TEXT, SCHEMA_ID INT, FORM BLOB);"
                      "CREATE TABLE SYSOBJECTS(ID INT, NAME VARCHAR(128));"
                      "INSERT INTO SYSOBJECTS VALUES(150, 'SALES');";
    for (const Row& r : rows)
        sql += "INSERT INTO ZQ_OBJ_TYPES VALUES('" + desc_sql_name(r.name) + "', 150, " + desc_hex(r.form) + ");";
    return sql;
}

// Starts each test with the same type tables and adds short forms of the describe call, the first
// diagnostic code and a search of the log.
class ObjDescPeer : public ziz_test::SqlPeer {
protected:
    void SetUp() override
    {
        SqlPeer::SetUp();
        start_sql_peer(desc_create().c_str());
    }
    // The interface takes names as char pointers without const, hence the casts.
    zreturn describe(const char* schema, const char* name, zhobjdesc* out)
    {
        return run([&] { return zpi_desc_obj(con_, const_cast<char*>(schema), const_cast<char*>(name), out); });
    }
    // Returns 0 when there is no diagnostic record, so a missing error shows as a wrong code and
    // no absent record is read.
    int32_t con_code() { return c()->diag.count > 0 ? zpi_get_diag_nth_rec(&c()->diag, 1)->code : 0; }
    // Counts lines that contain the text; a line with several matches counts once.
    size_t log_count(const std::string& part)
    {
        size_t n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find(part) != std::string::npos ? 1 : 0;
        return n;
    }
};

// Every part of the name goes between double quotes, and a part that is null or empty is left out
// together with its dot. The last case needs two kinds of doubling: the double quote because of
// the identifier, the single quote because of the string around it.
TEST_F(ObjDescPeer, TheStatementNamesTheTypeQuoted)
{
    struct Case {
        const char* schema;
        const char* qualifier;
        const char* name;
        bool two;
        const char* sql;
    };
    const Case cases[] = {
        {nullptr, nullptr, "PERSON", false, "SELECT SF_DESCRIBE_TYPE('\"PERSON\"')"},
        {"", nullptr, "PT", false, "SELECT SF_DESCRIBE_TYPE('\"PT\"')"},
        {"SALES", nullptr, "PERSON", false, "SELECT SF_DESCRIBE_TYPE('\"SALES\".\"PERSON\"')"},
        {"SALES", "PKG", "IT", true, "SELECT SF_DESCRIBE_TYPE('\"SALES\".\"PKG\".\"IT\"')"},
        {"", "PKG", "IT", true, "SELECT SF_DESCRIBE_TYPE('\"PKG\".\"IT\"')"},
        {nullptr, "", "NT", true, "SELECT SF_DESCRIBE_TYPE('\"NT\"')"},
        {nullptr, nullptr, "A\"B'C", false, "SELECT SF_DESCRIBE_TYPE('\"A\"\"B''C\"')"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sql);
        zhobjdesc d = nullptr;
        const zreturn rt =
            run([&] {
                // The three-part call is used only by the cases that name a qualifier, including
                // an empty one.
                return k.two ? zpi_desc_obj2(con_, const_cast<char*>(k.schema), const_cast<char*>(k.qualifier),
                                             const_cast<char*>(k.name), &d)
                             : zpi_desc_obj(con_, const_cast<char*>(k.schema), const_cast<char*>(k.name), &d);
            });
        ASSERT_EQ(rt, ZSQL_SUCCESS);
        // Each case has its own statement text, so a count of one shows it was sent in this round
        // and only once.
        EXPECT_EQ(log_count(std::string("sql=") + k.sql), 1u);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(zpi_free_obj_desc(d), ZSQL_SUCCESS);
    }
    // The descriptors have all been freed one by one, and the connection must no longer list any
    // of them.
    EXPECT_EQ(c()->obj_descs.count, 0u);
}

// The first cases combine two faults and expect the code of the one checked first: a pending
// asynchronous call, then the name, then the output pointer. The last ones get past these checks
// and fail on what the server answers.
TEST_F(ObjDescPeer, ChecksComeInOrderAndFailuresLeaveNoDescriptor)
{
    const std::string n128(128, 'L');
    const std::string n129(129, 'L');
    zhobjdesc d = nullptr;
    struct Case {
        const char* what;
        const char* schema;
        const char* name;
        bool null_out;
        uint8_t async;
        uint8_t escape;
        int32_t code;
    };
    // Names are limited to 128 bytes, for schema and type alike, and the strings of 129 are the
    // shortest ones refused.
    const Case cases[] = {
        {"async before a bad name", nullptr, "", false, 1, 0, -70026},
        {"bad name before a null out", nullptr, "", true, 0, 0, -70023},
        {"null name", nullptr, nullptr, false, 0, 0, -70023},
        {"129-byte name", nullptr, n129.c_str(), false, 0, 0, -70023},
        {"129-byte schema", n129.c_str(), "PT", false, 0, 0, -70023},
        {"null out", nullptr, "PT", true, 0, 0, -70035},
        {"backslash with escapes on", nullptr, "P\\T", false, 0, 1, -70023},
        {"unknown type", nullptr, "NOPE", false, 0, 0, -70099},
        {"BOOLEAN in the answer", nullptr, "FLAG", false, 0, 0, -70087},
        {"damaged answer", nullptr, "BROKEN", false, 0, 0, -70101},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Both settings are forced on the live connection and stay there, so each round sets them
        // again and they are cleared after the loop.
        c()->async_pending = k.async;
        c()->primary->key.lit2param_con = k.escape;
        // Cleared each time so that a pointer left over from another case cannot hide a descriptor
        // handed out by a failed call.
        d = nullptr;
        EXPECT_EQ(describe(k.schema, k.name, k.null_out ? nullptr : &d), ZSQL_ERROR);
        EXPECT_EQ(con_code(), k.code) << (c()->diag.count > 0 ? zpi_get_diag_nth_rec(&c()->diag, 1)->text : "");
        EXPECT_EQ(d, nullptr);
        EXPECT_EQ(c()->obj_descs.count, 0u);
    }
    c()->async_pending = 0;
    c()->primary->key.lit2param_con = 0;
    /* A backslash is only text without the escape option; 128 bytes pass. */
    EXPECT_EQ(describe(nullptr, "P\\T", &d), ZSQL_ERROR);
    EXPECT_EQ(con_code(), -70099);
    ASSERT_EQ(describe(nullptr, n128.c_str(), &d), ZSQL_SUCCESS) << zpi_get_diag_nth_rec(&c()->diag, 1)->text;
    EXPECT_EQ(zpi_free_obj_desc(d), ZSQL_SUCCESS);
    /* Not logged in. */
    zhcon other = nullptr;
    ASSERT_EQ(zpi_alloc_con(env_, &other), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_desc_obj(other, nullptr, const_cast<char*>("PT"), &d), ZSQL_ERROR);
    EXPECT_EQ(zpi_get_diag_nth_rec(&static_cast<zpi_con*>(other)->diag, 1)->code, -70025);
    EXPECT_EQ(zpi_free_con(other), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_desc_obj(nullptr, nullptr, const_cast<char*>("PT"), &d), ZSQL_INVALID_HANDLE);
}

// The form is too long for 512 bytes. The number of fields stands for the front of the answer and
// the type of field 60 for its end, so a partial reading would not pass.
TEST_F(ObjDescPeer, LongAnswersAreReadWhole)
{
    zhobjdesc d = nullptr;
    ASSERT_GT(desc_wide_record().size(), 512u);
    ASSERT_EQ(describe(nullptr, "WIDE", &d), ZSQL_SUCCESS);
    uint32_t n = 0;
    ASSERT_EQ(zpi_get_obj_desc_attr(d, 0, ZSQL_ATTR_OBJ_FIELD_COUNT, &n, 4, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(n, 60u);
    uint16_t type = 0;
    ASSERT_EQ(zpi_get_obj_desc_attr(d, 60, ZSQL_ATTR_OBJ_TYPE, &type, 2, nullptr), ZSQL_SUCCESS);
    EXPECT_EQ(type, 7);  /* INT */
}

// Reads attributes by field number, where 0 is the type itself and 1 is its first field. After
// plain values and their errors come sub-descriptors, names, the schema look-up and the rules for
// releasing.
TEST_F(ObjDescPeer, AttributesOfADescribedType)
{
    zhobjdesc holder = nullptr;
    zhobjdesc it = nullptr;
    ASSERT_EQ(describe(nullptr, "HOLDER", &holder), ZSQL_SUCCESS);
    ASSERT_EQ(describe(nullptr, "IT", &it), ZSQL_SUCCESS);
    // Starts from all ones and checks the returned length, so a value that was not written is
    // noticed. The result is widened with its sign, which turns 0xFC18 into the -1000 expected for
    // a type without a key.
    auto u16_attr = [](zhobjdesc d, uzint4 f, uzint2 a) {
        uint16_t v = 0xFFFF;
        slength len = 0;
        EXPECT_EQ(zpi_get_obj_desc_attr(d, f, a, &v, 2, &len), ZSQL_SUCCESS);
        EXPECT_EQ(len, 2);
        return static_cast<int32_t>(static_cast<int16_t>(v));
    };
    auto u32_attr = [](zhobjdesc d, uzint4 f, uzint2 a) {
        uint32_t v = 0xFFFFFFFF;
        slength len = 0;
        EXPECT_EQ(zpi_get_obj_desc_attr(d, f, a, &v, 4, &len), ZSQL_SUCCESS);
        EXPECT_EQ(len, 4);
        return v;
    };
    // The holder has three fields; asked about a field, the attribute gives that field's own
    // count: 2 for the class and 1 for the plain VARCHAR.
    EXPECT_EQ(u32_attr(holder, 0, ZSQL_ATTR_OBJ_FIELD_COUNT), 3u);
    EXPECT_EQ(u32_attr(holder, 3, ZSQL_ATTR_OBJ_FIELD_COUNT), 1u);
    EXPECT_EQ(u32_attr(holder, 1, ZSQL_ATTR_OBJ_FIELD_COUNT), 2u);
    EXPECT_EQ(u16_attr(holder, 3, ZSQL_ATTR_OBJ_TYPE), 2);  /* VARCHAR */
    EXPECT_EQ(u16_attr(holder, 3, ZSQL_ATTR_OBJ_PREC), 7);
    EXPECT_EQ(u16_attr(holder, 0, ZSQL_ATTR_OBJ_KEY_TYPE), -1000);
    EXPECT_EQ(u16_attr(holder, 0, ZSQL_ATTR_OBJ_CLNT_TYPE), 0);
    EXPECT_EQ(u32_attr(holder, 0, 11), 0u);
    EXPECT_EQ(u16_attr(it, 0, ZSQL_ATTR_OBJ_CLNT_TYPE), 3);
    EXPECT_EQ(u16_attr(it, 0, ZSQL_ATTR_OBJ_KEY_TYPE), 2);
    EXPECT_EQ(u32_attr(it, 0, 11), 9u);
    EXPECT_EQ(u32_attr(it, 0, ZSQL_ATTR_OBJ_FIELD_COUNT), 1u);
    EXPECT_EQ(u16_attr(it, 1, ZSQL_ATTR_OBJ_TYPE), 7);
    EXPECT_EQ(u32_attr(holder, 3, 10), 0u);
    uint32_t v = 0;
    // Three different faults, each with its own code: a field number past the third, an unknown
    // attribute, and no place for the value.
    EXPECT_EQ(zpi_get_obj_desc_attr(holder, 4, 10, &v, 4, nullptr), ZSQL_ERROR);
    EXPECT_EQ(zpi_get_diag_nth_rec(&static_cast<zpi_obj_desc*>(holder)->diag, 1)->code, -70045);
    EXPECT_EQ(zpi_get_obj_desc_attr(holder, 0, 12, &v, 4, nullptr), ZSQL_ERROR);
    EXPECT_EQ(zpi_get_diag_nth_rec(&static_cast<zpi_obj_desc*>(holder)->diag, 1)->code, -70041);
    EXPECT_EQ(zpi_get_obj_desc_attr(holder, 0, 1, nullptr, 4, nullptr), ZSQL_ERROR);
    EXPECT_EQ(zpi_get_diag_nth_rec(&static_cast<zpi_obj_desc*>(holder)->diag, 1)->code, -70001);

    /* Sub-descriptors: one per field, asked twice the same, not freeable. */
    zhobjdesc sub = nullptr;
    zhobjdesc again = nullptr;
    slength len = 0;
    ASSERT_EQ(zpi_get_obj_desc_attr(holder, 1, ZSQL_ATTR_OBJ_DESC, &sub, 8, &len), ZSQL_SUCCESS);
    EXPECT_EQ(len, 8);
    ASSERT_EQ(zpi_get_obj_desc_attr(holder, 1, ZSQL_ATTR_OBJ_DESC, &again, 8, &len), ZSQL_SUCCESS);
    EXPECT_EQ(sub, again);
    // The sub-descriptor belongs to the holder and goes away with it, so freeing it alone is
    // refused with -70075.
    EXPECT_EQ(zpi_free_obj_desc(sub), ZSQL_ERROR);
    EXPECT_EQ(zpi_get_diag_nth_rec(&static_cast<zpi_obj_desc*>(sub)->diag, 1)->code, -70075);
    // Neither a plain field nor the type itself, field 0, has a sub-descriptor to give.
    EXPECT_EQ(zpi_get_obj_desc_attr(holder, 3, ZSQL_ATTR_OBJ_DESC, &again, 8, &len), ZSQL_ERROR);
    EXPECT_EQ(zpi_get_obj_desc_attr(holder, 0, ZSQL_ATTR_OBJ_DESC, &again, 8, &len), ZSQL_ERROR);
    EXPECT_EQ(zpi_get_diag_nth_rec(&static_cast<zpi_obj_desc*>(holder)->diag, 1)->code, -70045);
    EXPECT_EQ(u32_attr(sub, 0, ZSQL_ATTR_OBJ_FIELD_COUNT), 2u);
    // Two requests for field 1 left a single entry, so the second one was served from the first.
    EXPECT_EQ(static_cast<zpi_obj_desc*>(holder)->subs.count, 1u);

    /* Names: cut to the buffer with the full length. */
    char name[16] = {};
    ASSERT_EQ(zpi_get_obj_desc_attr(holder, 0, ZSQL_ATTR_OBJ_NAME, name, sizeof name, &len), ZSQL_SUCCESS);
    EXPECT_STREQ(name, "HOLDER");
    EXPECT_EQ(len, 6);
    // Six bytes hold five characters and the closing zero. The call succeeds with a notice, and
    // the length is still 6, so the caller can tell how much room the name needs.
    ASSERT_EQ(zpi_get_obj_desc_attr(holder, 0, ZSQL_ATTR_OBJ_NAME, name, 6, &len), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(name, "HOLDE");
    EXPECT_EQ(len, 6);
    EXPECT_EQ(zpi_get_diag_nth_rec(&static_cast<zpi_obj_desc*>(holder)->diag, 1)->code, 70004);
    EXPECT_EQ(zpi_get_obj_desc_attr(holder, 3, ZSQL_ATTR_OBJ_NAME, name, 6, &len), ZSQL_ERROR);

    /* The schema of a record is empty; of a class it is looked up once. */
    ASSERT_EQ(zpi_get_obj_desc_attr(holder, 0, ZSQL_ATTR_OBJ_SCHAME, name, sizeof name, &len), ZSQL_SUCCESS);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(len, 0);
    for (int i = 0; i < 2; ++i) {
        // Overwritten before each round, so the second reading has to deliver the name again and
        // cannot pass on what the first one left.
        std::memset(name, 'x', sizeof name);
        ASSERT_EQ(run([&] { return zpi_get_obj_desc_attr(sub, 0, ZSQL_ATTR_OBJ_SCHAME, name, sizeof name, &len); }),
                  ZSQL_SUCCESS);
        EXPECT_STREQ(name, "SALES");
        EXPECT_EQ(len, 5);
    }
    // Two readings but one statement in the log: the schema name is kept after the first look-up.
    EXPECT_EQ(log_count("sql=SELECT NAME INTO ? FROM SYSOBJECTS WHERE ID=150"), 1u);

    /* A bound object keeps its descriptor, also through a sub-descriptor. */
    zhobj o = nullptr;
    ASSERT_EQ(zpi_alloc_obj(con_, &o), ZSQL_SUCCESS);
    // The object is bound to the sub-descriptor and not to the holder, and this alone is enough to
    // block freeing the holder with -70076 until the object is unbound.
    ASSERT_EQ(zpi_bind_obj_desc(o, sub), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_free_obj_desc(holder), ZSQL_ERROR);
    EXPECT_EQ(zpi_get_diag_nth_rec(&static_cast<zpi_obj_desc*>(holder)->diag, 1)->code, -70076);
    ASSERT_EQ(zpi_unbind_obj_desc(o), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_free_obj_desc(holder), ZSQL_SUCCESS);
    /* Logging out releases the rest: IT and the object bound to it. */
    ASSERT_EQ(zpi_bind_obj_desc(o, it), ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_logout(con_); }), ZSQL_SUCCESS);
    stmt_ = nullptr;  /* logging out freed it too */
    EXPECT_EQ(c()->obj_descs.count, 0u);
    EXPECT_EQ(c()->objs.count, 0u);
}

}  // namespace
