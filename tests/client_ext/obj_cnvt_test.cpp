/* The object converters through the conversion dispatchers: handles into
   class, record, array and object-holding BLOB columns and back, object
   images bound as bytes with and without adjusting, and class values
   fetched as images. */
#include <gtest/gtest.h>

#include <cstring>

#include "client/zpi_zone_info.h"
#include "client_ext/zpi_obj.h"
#include "convert/cnvt_frame.h"
#include "convert/cnvt_funcs.h"
#include "obj_test_util.h"

namespace {

using namespace obj_test;

// Sends values through the two conversion dispatchers and checks both the bytes and the return
// codes, where 70000 means success. The bind helper turns an application value into column bytes,
// the fetch helper turns column bytes back, and both use the column description built by column()
// and the shared zone_, whose obj_adjust setting one test switches. The person image consists of
// 25 bytes describing the type followed by the value block. A class column takes only the block,
// while a BLOB of scale 5 takes the whole image, and the tests compare against these two forms.
class ObjConvert : public ObjConTest {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the zone information is initialised from the
        // connection it provides.
        ObjConTest::SetUp();
        zpi_init_zone_info(&zone_, con());
        zone_.local_code = 10;
    }
    /* A column type: the descriptor's own tree under a type description. */
    static zpi_dtype_info column(const zpi_obj_desc* d, int32_t type = -1, int32_t scale = 0)
    {
        zpi_dtype_info t{};
        t.type = static_cast<uint32_t>(type >= 0 ? type : d->node.type);
        t.scale = static_cast<uint32_t>(type >= 0 ? scale : d->node.scale);
        t.obj_type = d->node.obj_desc;
        return t;
    }
    // Cuts the output to the bytes written, and to nothing after a failure, so bytes from an
    // earlier bind cannot pass for a result.
    int32_t bind(const void* src, int64_t len, int16_t ctype, const zpi_dtype_info& t, Bytes* out)
    {
        Bytes buf(4096);
        uint64_t written = 0;
        uint64_t used = 0;
        uint64_t taken = 0;
        const int32_t rc =
            zpi_ctype2dtype(src, len, ctype, buf.data(), buf.size(), &t, &zone_, &written, &used, &taken);
        buf.resize(rc == 70000 ? written : 0);
        *out = buf;
        return rc;
    }
    // Drops the lengths the dispatcher reports; callers look at the return code and the
    // destination. For an object, the destination is the address of a handle and the size is the 8
    // bytes of that pointer.
    int32_t fetch(const Bytes& value, int16_t ctype, const zpi_dtype_info& t, void* dst, int64_t size)
    {
        int32_t used = 0;
        int64_t written = 0;
        int64_t full = 0;
        return zpi_dtype2ctype(&t, value.data(), static_cast<uint32_t>(value.size()), ctype, dst, size, &zone_, 0,
                               &used, &written, &full);
    }
    zpi_zone_info zone_{};
};

// Follows one object into a class column and an object BLOB and back, then tries targets that do
// not match, a damaged value, and the other object kinds.
TEST_F(ObjConvert, HandlesGoIntoTheirColumnsAndComeBack)
{
    zpi_obj_desc* person_d = desc_of(fixture("desc_class.hex"));
    zpi_obj* person = bound_obj(person_d);
    char ann[] = "Ann";
    int32_t age = 42;
    ASSERT_EQ(zpi_set_obj_val(person, 1, ZSQL_C_NCHAR, ann, 3), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_set_obj_val(person, 2, ZSQL_C_SLONG, &age, 4), ZSQL_SUCCESS);
    const Bytes image = fixture("image_person.hex");
    // Skips the 25 type bytes, which leaves the value block that a class column stores.
    const Bytes block(image.begin() + 25, image.end());
    Bytes out;
    /* CLASS column: the value block; BLOB of scale 5: the whole image. */
    ASSERT_EQ(bind(&person, 8, ZSQL_C_CLASS, column(person_d), &out), 70000);
    EXPECT_EQ(out, block);
    ASSERT_EQ(bind(&person, 8, ZSQL_C_CLASS, column(person_d, 12, 5), &out), 70000);
    EXPECT_EQ(out, image);
    /* A BLOB that holds no objects, or a class of other fields. */
    EXPECT_EQ(bind(&person, 8, ZSQL_C_CLASS, column(person_d, 12, 0), &out), -70008);
    // A class with a single INT field. The same mismatch gives -70008 for the BLOB and -70001 for
    // the class column, so callers cannot expect one code for both.
    zpi_obj_desc* other_d = desc_of(d_cls("OTHER", {d_plain(7, 4)}));
    EXPECT_EQ(bind(&person, 8, ZSQL_C_CLASS, column(other_d, 12, 5), &out), -70008);
    EXPECT_EQ(bind(&person, 8, ZSQL_C_CLASS, column(other_d), &out), -70001);

    /* Fetched back into a handle: from the CLASS value and from the BLOB. */
    zpi_obj* back = bound_obj(person_d);
    ASSERT_EQ(fetch(block, ZSQL_C_CLASS, column(person_d), &back, 8), 70000);
    char name[8] = {};
    slength len = 0;
    ASSERT_EQ(zpi_get_obj_val(back, 1, ZSQL_C_NCHAR, name, sizeof name, &len), ZSQL_SUCCESS);
    EXPECT_STREQ(name, "Ann");
    zpi_obj* from_blob = bound_obj(person_d);
    ASSERT_EQ(fetch(image, ZSQL_C_CLASS, column(person_d, 12, 5), &from_blob, 8), 70000);
    int32_t v = 0;
    ASSERT_EQ(zpi_get_obj_val(from_blob, 2, ZSQL_C_SLONG, &v, 4, &len), ZSQL_SUCCESS);
    EXPECT_EQ(v, 42);
    /* A fetched handle goes back only once it is set again. */
    EXPECT_EQ(bind(&back, 8, ZSQL_C_CLASS, column(person_d), &out), -70001);
    ASSERT_EQ(zpi_set_obj_val(back, 2, ZSQL_C_SLONG, &age, 4), ZSQL_SUCCESS);
    EXPECT_EQ(bind(&back, 8, ZSQL_C_CLASS, column(person_d), &out), 70000);
    /* Handles that cannot receive a value. */
    zpi_obj* other = bound_obj(other_d);
    // The value is sound here but the handle is bound to another class. A null handle gets the
    // same code.
    EXPECT_EQ(fetch(block, ZSQL_C_CLASS, column(person_d), &other, 8), -70001);
    EXPECT_EQ(fetch(image, ZSQL_C_CLASS, column(person_d, 12, 5), &other, 8), -70001);
    void* none = nullptr;
    EXPECT_EQ(fetch(block, ZSQL_C_CLASS, column(person_d), &none, 8), -70001);
    /* A damaged value leaves the handle empty. */
    EXPECT_EQ(fetch(Bytes(block.begin(), block.end() - 1), ZSQL_C_CLASS, column(person_d), &back, 8), -70013);
    EXPECT_EQ(back->val_kind, 0);

    /* Records, arrays and static arrays, each by its own application type. */
    struct Case {
        Bytes type;
        int16_t ctype;
    };
    // Field or element 1 is an integer in all three types, so the same set, bind, fetch and get
    // serve for each.
    const Case cases[] = {
        {fixture("desc_record3.hex"), ZSQL_C_RECORD},
        {fixture("desc_array.hex"), ZSQL_C_ARRAY},
        {d_sarr("S", 3, d_plain(7, 4)), ZSQL_C_SARRAY},
    };
    for (const Case& c : cases) {
        zpi_obj_desc* d = desc_of(c.type);
        zpi_obj* o = bound_obj(d);
        int32_t x = 5;
        ASSERT_EQ(zpi_set_obj_val(o, 1, ZSQL_C_SLONG, &x, 4), ZSQL_SUCCESS);
        ASSERT_EQ(bind(&o, 8, c.ctype, column(d), &out), 70000) << c.ctype;
        zpi_obj* r = bound_obj(d);
        ASSERT_EQ(fetch(out, c.ctype, column(d), &r, 8), 70000) << c.ctype;
        int32_t got = 0;
        ASSERT_EQ(zpi_get_obj_val(r, 1, ZSQL_C_SLONG, &got, 4, &len), ZSQL_SUCCESS);
        EXPECT_EQ(got, 5);
    }
}

// Here the application supplies the finished image as plain bytes. The converter has to compare
// the type in the image with that of the column before it takes the value.
TEST_F(ObjConvert, ImagesBoundAsBytes)
{
    zpi_obj_desc* person_d = desc_of(fixture("desc_class.hex"));
    const Bytes image = fixture("image_person.hex");
    Bytes out;
    ASSERT_EQ(bind(image.data(), static_cast<int64_t>(image.size()), ZSQL_C_BINARY, column(person_d), &out), 70000);
    EXPECT_EQ(out, Bytes(image.begin() + 25, image.end()));
    ASSERT_EQ(bind(image.data(), static_cast<int64_t>(image.size()), ZSQL_C_BINARY, column(person_d, 12, 5), &out),
              70000);
    EXPECT_EQ(out, image);
    /* The server's form of the same class: VARCHAR(32) as 64 bytes. */
    Bytes served = image;
    // Changes one byte of the type description, the low byte of the VARCHAR size, from 32 to 64.
    // The value bytes stay the same, so the image can be accepted once adjusting is on.
    served[8 + 7] = 64;
    struct Case {
        const char* what;
        Bytes image;
        uint8_t adjust;
        int32_t rc;
    };
    // Only the 25 type bytes: the type matches, yet there is no value to store.
    Bytes no_value(image.begin(), image.begin() + 25);
    Bytes other = image;
    // A different field type cannot be adjusted, so this image is refused even with adjusting on.
    other[8 + 5] = 7;  /* INT in place of VARCHAR */
    const Case cases[] = {
        {"adjustable, adjusting off", served, 0, -70013},
        {"adjustable, adjusting on", served, 1, 70000},
        {"another type, adjusting on", other, 1, -70013},
        {"no value bytes", no_value, 1, -70013},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The setting lives in the shared zone information, so each case sets it anew before its
        // two binds, one to the class column and one to the BLOB.
        zone_.obj_adjust = c.adjust;
        EXPECT_EQ(bind(c.image.data(), static_cast<int64_t>(c.image.size()), ZSQL_C_BINARY, column(person_d), &out),
                  c.rc);
        EXPECT_EQ(bind(c.image.data(), static_cast<int64_t>(c.image.size()), ZSQL_C_BINARY, column(person_d, 12, 5),
                       &out),
                  c.rc);
        /* Taken into a BLOB, the image carries the column's descriptor. */
        if (c.rc == 70000) {
            // Holds the BLOB result of the second bind. It equals the original image, with 32
            // where the bound image had 64.
            EXPECT_EQ(out, image);
        }
    }
    /* A value bigger than the room. */
    uint64_t written = 0;
    uint64_t used = 0;
    uint64_t taken = 0;
    uint8_t small[8];
    const zpi_dtype_info t = column(person_d);
    // Called directly because the bind helper always offers 4,096 bytes; eight bytes cannot hold
    // the value block, which gives 70002.
    EXPECT_EQ(zpi_cbin2dcls(image.data(), static_cast<int64_t>(image.size()), small, sizeof small, &t, &zone_,
                            &written, &used, &taken),
              70002);
}

// The stored block has no type bytes, so the converter puts the 25 bytes of the column's
// descriptor in front of it. Three calls check the size question, a buffer one byte short and a
// buffer that fits exactly.
TEST_F(ObjConvert, ClassValuesFetchedAsImages)
{
    zpi_obj_desc* person_d = desc_of(fixture("desc_class.hex"));
    const Bytes image = fixture("image_person.hex");
    const Bytes block(image.begin() + 25, image.end());
    const zpi_dtype_info t = column(person_d);
    int32_t used = 0;
    int64_t written = 0;
    int64_t full = 0;
    // No buffer and no room: the call answers 70004 and reports the full image size, which the
    // next step uses for its buffer.
    EXPECT_EQ(zpi_dcls2cbin(block.data(), static_cast<uint32_t>(block.size()), &t, nullptr, 0, &zone_, &used,
                            &written, &full),
              70004);
    EXPECT_EQ(full, static_cast<int64_t>(image.size()));
    Bytes out(image.size());
    // An image cut short would be useless, so one missing byte is an error here and not a
    // truncation notice.
    EXPECT_EQ(zpi_dcls2cbin(block.data(), static_cast<uint32_t>(block.size()), &t, out.data(),
                            static_cast<int64_t>(out.size()) - 1, &zone_, &used, &written, &full),
              -70018);
    ASSERT_EQ(fetch(block, ZSQL_C_BINARY, t, out.data(), static_cast<int64_t>(out.size())), 70000);
    EXPECT_EQ(out, image);
}

}  // namespace
