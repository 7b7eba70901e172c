/* The object descriptor's name and schema in UTF-16, against the test peer:
   whole characters and a terminator into the buffer, the full UTF-16 length
   reported, a cut answered by the result alone. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "../statement/sql_peer.h"
#include "client/zpi_handle.h"
#include "client_ext/zpi_obj.h"
#include "statement/zpi_ucode.h"
#include "obj_test_util.h"

namespace {

// Narrows each unit to one char, which is enough for the ASCII names used here. It reads up to a
// zero unit, so the buffer must hold a terminator.
std::string wide_units(const uint16_t* s)
{
    std::string out;
    for (; *s != 0; ++s)
        out += static_cast<char>(*s);
    return out;
}

// Sets up a peer that knows one class, PERSON in schema SALES, and describes it, so that a test
// starts with a descriptor that came over the connection.
class ObjWidePeer : public ziz_test::SqlPeer {
protected:
    void SetUp() override
    {
        SqlPeer::SetUp();
        std::string form = "X'";
        static const char kHex[] = "0123456789ABCDEF";
        // Builds an SQL blob literal, two hex digits per byte with the high half first: 0xB7
        // becomes B7.
        for (uint8_t b : obj_test::fixture("desc_class.hex")) {
            form += kHex[b >> 4];
            form += kHex[b & 15];
        }
        form += "'";
        // The schema id 150 links the two tables: the type row carries the number and SYSOBJECTS
        // gives it the name SALES that the test expects.
        const std::string sql = "CREATE TABLE ZQ_OBJ_TYPES(NAME TEXT, SCHEMA_ID INT, FORM BLOB);"
                                "CREATE TABLE SYSOBJECTS(ID INT, NAME VARCHAR(128));"
                                "INSERT INTO SYSOBJECTS VALUES(150, 'SALES');"
                                "INSERT INTO ZQ_OBJ_TYPES VALUES('PERSON', 150, " + form + ");";
        start_sql_peer(sql.c_str());
        ASSERT_EQ(run([&] { return zpi_desc_obj(con_, nullptr, const_cast<char*>("PERSON"), &desc_); }),
                  ZSQL_SUCCESS);
    }
    void TearDown() override
    {
        // The descriptor goes before the base class takes the connection down. It is still null if
        // SetUp stopped before the describe succeeded.
        if (desc_ != nullptr)
            zpi_free_obj_desc(desc_);
        SqlPeer::TearDown();
    }
    zhobjdesc desc_ = nullptr;
};

TEST_F(ObjWidePeer, NameAndSchemaComeAsUtf16CutAtWholeCharacters)
{
    struct Case {
        uzint2 attr;
        // The buffer size in bytes, not in UTF-16 units.
        uzint4 size;
        zreturn rc;
        const char* text;   /* what the buffer holds; null: untouched */
    };
    // PERSON takes 12 bytes and its terminator 2, so 14 just fits. With 13, 11 bytes are left for
    // text, which is five whole units, PERSO; with 2 there is room for the terminator alone, and
    // with 0 nothing is written.
    const Case cases[] = {
        {ZSQL_ATTR_OBJ_NAME, 64, ZSQL_SUCCESS, "PERSON"},
        {ZSQL_ATTR_OBJ_NAME, 14, ZSQL_SUCCESS, "PERSON"},
        {ZSQL_ATTR_OBJ_NAME, 13, ZSQL_SUCCESS_WITH_INFO, "PERSO"},
        {ZSQL_ATTR_OBJ_NAME, 8, ZSQL_SUCCESS_WITH_INFO, "PER"},
        {ZSQL_ATTR_OBJ_NAME, 2, ZSQL_SUCCESS_WITH_INFO, ""},
        {ZSQL_ATTR_OBJ_NAME, 0, ZSQL_SUCCESS_WITH_INFO, nullptr},
        {ZSQL_ATTR_OBJ_SCHAME, 64, ZSQL_SUCCESS, "SALES"},
        {ZSQL_ATTR_OBJ_SCHAME, 6, ZSQL_SUCCESS_WITH_INFO, "SA"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.attr) + " into " + std::to_string(k.size));
        uint16_t buf[40];
        // A fill that no expected text contains shows which bytes were written; a unit left alone
        // reads 0x7E7E.
        std::memset(buf, 0x7E, sizeof buf);
        slength len = -5;
        const zreturn rc = run([&] { return zpi_get_obj_desc_attrW(desc_, 0, k.attr, buf, k.size, &len); });
        EXPECT_EQ(rc, k.rc);
        // The full length in bytes without the terminator, 12 or 10, is expected even when the
        // text was cut, so a caller can size a second call.
        EXPECT_EQ(len, static_cast<slength>(2 * std::strlen(k.attr == ZSQL_ATTR_OBJ_NAME ? "PERSON" : "SALES")));
        if (k.text == nullptr)
            EXPECT_EQ(buf[0], 0x7E7E);
        else
            EXPECT_EQ(wide_units(buf), k.text);
        const auto* bytes = reinterpret_cast<const uint8_t*>(buf);
        for (size_t i = k.size; i < sizeof buf; ++i)
            ASSERT_EQ(bytes[i], 0x7E) << "byte " << i << " past the buffer";
        // The descriptor serves all the cases, so a record left by an earlier cut would show here
        // as well.
        EXPECT_EQ(static_cast<zpi_obj_desc*>(desc_)->diag.count, 0u) << "no record of the cut";
    }
    // The descriptor's code page is its connection's, also for a nested one.
    EXPECT_EQ(zpi_get_local_coding(ZPI_HANDLE_OBJ_DESC, desc_), c()->cnvt_info.client_code);
    EXPECT_NE(zpi_get_local_coding(ZPI_HANDLE_OBJ_DESC, desc_), 0);
    // A connection handle passed as a descriptor gives 0, which is why the line above checks that
    // the real answer is not 0.
    EXPECT_EQ(zpi_get_local_coding(ZPI_HANDLE_OBJ_DESC, con_), 0);
    // Other attributes go to the narrow call unchanged; a bad handle as there.
    uzint4 count = 0;
    slength len = 0;
    EXPECT_EQ(zpi_get_obj_desc_attrW(desc_, 0, ZSQL_ATTR_OBJ_FIELD_COUNT, &count, sizeof count, &len),
              ZSQL_SUCCESS);
    uzint4 narrow = 0;
    // The narrow call's answer is the reference, so the count itself need not be written here.
    EXPECT_EQ(zpi_get_obj_desc_attr(desc_, 0, ZSQL_ATTR_OBJ_FIELD_COUNT, &narrow, sizeof narrow, &len),
              ZSQL_SUCCESS);
    EXPECT_EQ(count, narrow);
    uint16_t buf[8];
    EXPECT_EQ(zpi_get_obj_desc_attrW(nullptr, 0, ZSQL_ATTR_OBJ_NAME, buf, sizeof buf, &len), ZSQL_INVALID_HANDLE);
}

} // namespace
