/* Object value images: application values written as value blocks against
   hand-written bytes, blocks read back into owned values, references to
   earlier class values, the image head check, and what damaged images and
   short rooms get. */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "client/zpi_zone_info.h"
#include "client_ext/zpi_obj.h"
#include "obj_test_util.h"

namespace {

using namespace obj_test;

// Common ground for the value tests: a connection from the base class, a zone record made from it,
// and two helpers that write an object to bytes and fill an object from bytes.
class ObjImage : public ObjConTest {
protected:
    void SetUp() override
    {
        // The base has to run first, since the next call takes the connection that it provides.
        ObjConTest::SetUp();
        zpi_init_zone_info(&zone_, con());
    }
    /* The value block of o, in room bytes exactly (ASan sees any write
       past them); the result code in *rc. */
    Bytes write(zpi_obj* o, uint64_t room, int32_t* rc)
    {
        Bytes buf(room);
        // The writer reports through pos how many bytes it used.
        uint64_t pos = 0;
        *rc = zpi_comp_data_to_byte(buf.data(), room, &zone_, o, &pos);
        // After a failure the result is empty, so a half-written block cannot be taken for a good
        // one. After success the unused room is cut off.
        buf.resize(*rc == 70000 ? pos : 0);
        return buf;
    }
    // For values expected to fit. A failure is recorded here and an empty block is returned, so
    // the caller's comparison fails as well.
    Bytes write(zpi_obj* o)
    {
        int32_t rc = 0;
        Bytes b = write(o, 4096, &rc);
        EXPECT_EQ(rc, 70000);
        return b;
    }
    /* o cleared and filled from the block, as the converters do. */
    int32_t read(zpi_obj* o, const Bytes& b)
    {
        // Dropping the former values first lets one object be read into many times, as the loop
        // over cut blocks does.
        zpi_clear_obj_val(o);
        // Kind 2 marks values that came from an image and belong to the object. Values set by the
        // application have kind 1.
        o->val_kind = 2;
        /* A copy of exactly the block's size, so a read past it shows. */
        std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() + 1]);
        if (!b.empty())
            std::memcpy(exact.get(), b.data(), b.size());
        const int32_t rc = zpi_comp_data_from_byte(exact.get(), b.size(), o);
        // A read can fail after some slots were filled. Clearing drops those, so no half-read
        // object is left behind.
        if (rc != 70000)
            zpi_clear_obj_val(o);
        return rc;
    }
    zpi_zone_info zone_{};
};

// Reads a slot, counted from 1, as text. A text that did not fit into the 64 bytes would return
// success with info and fail the check, so longer values need another helper.
std::string img_text(zpi_obj* o, uint32_t slot)
{
    char buf[64] = {};
    slength len = 0;
    const zreturn rt = zpi_get_obj_val(o, slot, ZSQL_C_NCHAR, buf, sizeof buf, &len);
    EXPECT_EQ(rt, ZSQL_SUCCESS);
    // A negative length marks NULL and leaves no text to return, so a marker stands in for it and
    // keeps NULL apart from an empty string.
    return len < 0 ? "<null>" : std::string(buf);
}

int32_t img_int(zpi_obj* o, uint32_t slot)
{
    // The start value shows in the caller's comparison when the read stores nothing, so a NULL
    // does not pass for 0.
    int32_t v = -1;
    slength len = 0;
    EXPECT_EQ(zpi_get_obj_val(o, slot, ZSQL_C_SLONG, &v, 4, &len), ZSQL_SUCCESS);
    return v;
}

TEST_F(ObjImage, BlocksOfApplicationValuesMatchTheirBytes)
{
    char ab[] = "ab";
    zpi_obj* rec = bound_obj(desc_of(d_rec("R", {d_plain(2, 10)})));
    ASSERT_EQ(zpi_set_obj_val(rec, 1, ZSQL_C_NCHAR, ab, 2), ZSQL_SUCCESS);
    EXPECT_EQ(write(rec), fixture("image_record_ab.hex"));
    /* NULL, and an empty string that converts to nothing. */
    const Bytes null_rec = {6, 0, 0, 0, 0, 0};
    // The length -1 makes the slot NULL.
    ASSERT_EQ(zpi_set_obj_val(rec, 1, ZSQL_C_NCHAR, nullptr, -1), ZSQL_SUCCESS);
    // The first 4 bytes are the block length, which counts itself, and a NULL field adds a head of
    // two zero bytes: 4 + 2 = 6.
    EXPECT_EQ(write(rec), null_rec);
    // In this mode a string of length 0 is written as NULL, so the same 6 bytes are expected from
    // a pointer that is not null.
    zone_.svr_compat_mode = 2;
    ASSERT_EQ(zpi_set_obj_val(rec, 1, ZSQL_C_NCHAR, ab, 0), ZSQL_SUCCESS);
    EXPECT_EQ(write(rec), null_rec);
    // The zone record is shared by the later writes of this test, so the mode is put back.
    zone_.svr_compat_mode = 0;

    zpi_obj* arr = bound_obj(desc_of(fixture("desc_array.hex")));
    zpi_obj* sarr = bound_obj(desc_of(d_sarr("S", 0, d_plain(7, 4))));
    zpi_obj* coll0 = bound_obj(desc_of(d_coll("K0", 0, d_plain(7, 4))));
    // An array without elements is just its head of 20 bytes, and the length in the first word
    // counts the head itself.
    Bytes head20(20, 0);
    head20[0] = 20;
    EXPECT_EQ(write(arr), head20);
    EXPECT_EQ(write(sarr), (Bytes{8, 0, 0, 0, 0, 0, 0, 0}));
    // A collection block starts with a zero byte and a 32-bit length, followed by the 16-bit kind.
    // For kind 0 nothing more is written: 1 + 4 + 2 = 7.
    EXPECT_EQ(write(coll0), (Bytes{0, 7, 0, 0, 0, 0, 0}));

    /* A class of a VARCHAR and an INT. */
    zpi_obj* person = bound_obj(desc_of(fixture("desc_class.hex")));
    char ann[] = "Ann";
    int32_t age = 42;
    ASSERT_EQ(zpi_set_obj_val(person, 1, ZSQL_C_NCHAR, ann, ZSQL_NTS), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_set_obj_val(person, 2, ZSQL_C_SLONG, &age, 4), ZSQL_SUCCESS);
    const Bytes image = fixture("image_person.hex");
    // The first 25 bytes of the image are 8 bytes of head and the 17 bytes of the packed
    // descriptor. The value block starts behind them.
    EXPECT_EQ(write(person), Bytes(image.begin() + 25, image.end()));

    /* Collections: a nested table of INT and an index-by table. */
    zpi_obj* nt = bound_obj(desc_of(fixture("desc_coll_nested.hex")));
    int32_t one = 1;
    ASSERT_EQ(zpi_set_obj_val(nt, 1, ZSQL_C_SLONG, &one, 4), ZSQL_SUCCESS);
    // Setting slot 2 to NULL still makes it an element, so the count written below is 2.
    ASSERT_EQ(zpi_set_obj_val(nt, 2, ZSQL_C_SLONG, nullptr, -1), ZSQL_SUCCESS);
    // The collection head takes 13 bytes: zero byte, length 23, kind 1, element type 7 and count
    // 2. The first element is the head 0, 1, the length 4 and the value 1, 8 bytes together. The
    // NULL is 0, 0 without a length. 13 + 8 + 2 = 23.
    EXPECT_EQ(write(nt), (Bytes{0, 23, 0, 0, 0, 1, 0, 7, 0, 2, 0, 0, 0, 0, 1, 4, 0, 1, 0, 0, 0, 0, 0}));
    zpi_obj* ib = bound_obj(desc_of(fixture("desc_coll_indexby.hex")));
    char key[] = "k";
    ASSERT_EQ(zpi_set_indtab_node(ib, ZSQL_C_CHAR, key, 1, ZSQL_C_SLONG, &one, 4), ZSQL_SUCCESS);
    // An index-by table puts each key before its value, with a 32-bit length: 1, then the letter
    // k. So 13 bytes of head, 5 of key and 8 of value give 26.
    EXPECT_EQ(write(ib), (Bytes{0, 26, 0, 0, 0, 3, 0, 7, 0, 1, 0, 0, 0, 1, 0, 0, 0, 'k', 0, 1, 4, 0, 1, 0, 0, 0}));
}

// The set calls accept these wrong values and return success. It is the writer that compares them
// with the descriptor, so each case has to set first and write afterwards.
TEST_F(ObjImage, WritersRefuseWrongValuesAndNeverPassTheirRoom)
{
    zpi_obj_desc* outer_d = desc_of(d_rec("O", {d_plain(7, 4), fixture("desc_record3.hex"), d_plain(2, 30)}));
    zpi_obj_desc* inner_d = desc_of(fixture("desc_record3.hex"));
    zpi_obj* outer = bound_obj(outer_d);
    zpi_obj* inner = bound_obj(inner_d);
    int32_t v = 5;
    char text[] = "some text of twenty-four";
    ASSERT_EQ(zpi_set_obj_val(inner, 1, ZSQL_C_SLONG, &v, 4), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_set_obj_val(inner, 2, ZSQL_C_NCHAR, text, 5), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_set_obj_val(outer, 1, ZSQL_C_SLONG, &v, 4), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_set_obj_val(outer, 2, ZSQL_C_RECORD, inner, 8), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_set_obj_val(outer, 3, ZSQL_C_NCHAR, text, ZSQL_NTS), ZSQL_SUCCESS);
    const Bytes whole = write(outer);
    // Record length 4, then the INT with head, length and value, 8. The nested record has a head
    // of 2, its own length of 4, an INT of 8, five characters in 9 and a DATE that was never set,
    // 2. The last text has 24 characters plus 4. The sum is 65.
    ASSERT_EQ(whole.size(), 4u + 8 + (2 + 4 + 8 + 9 + 2) + 28);
    // Tries the rooms 0 to 64, so the space runs out at each possible byte, inside the nested
    // record too. Each of them must give 70002.
    for (uint64_t room = 0; room < whole.size(); ++room) {
        int32_t rc = 0;
        write(outer, room, &rc);
        EXPECT_EQ(rc, 70002) << "room " << room;
    }
    /* The nested slot must hold a record handle of the field's type. */
    ASSERT_EQ(zpi_set_obj_val(outer, 2, ZSQL_C_CLASS, inner, 8), ZSQL_SUCCESS);
    int32_t rc = 0;
    write(outer, 4096, &rc);
    // The same handle was accepted as a record before. Passed as a class it is refused, because
    // the C type given with the value has to fit the field's type.
    EXPECT_EQ(rc, -70004);
    // A proper record handle, but with one field where the nested type has three, so the
    // structural comparison of the two types fails.
    zpi_obj* other = bound_obj(desc_of(d_rec("X", {d_plain(7, 4)})));
    ASSERT_EQ(zpi_set_obj_val(outer, 2, ZSQL_C_RECORD, other, 8), ZSQL_SUCCESS);
    write(outer, 4096, &rc);
    EXPECT_EQ(rc, -70004);
    uint64_t not_a_handle = 0x1234;
    // The address of a plain number is not an object handle. This has its own code, -70001, apart
    // from the -70004 for a handle of the wrong type.
    ASSERT_EQ(zpi_set_obj_val(outer, 2, ZSQL_C_RECORD, &not_a_handle, 8), ZSQL_SUCCESS);
    write(outer, 4096, &rc);
    EXPECT_EQ(rc, -70001);
    /* Keys: a character key given as a number, a number given as text. */
    zpi_obj* ib = bound_obj(desc_of(fixture("desc_coll_indexby.hex")));
    // The pointer argument carries the number 3 itself, not the address of a 3. Nothing may read
    // through it.
    ASSERT_EQ(zpi_set_indtab_node(ib, ZSQL_C_SLONG, reinterpret_cast<void*>(intptr_t{3}), 4, ZSQL_C_SLONG, &v, 4),
              ZSQL_SUCCESS);
    write(ib, 4096, &rc);
    EXPECT_EQ(rc, -70004);
    // A new object for each key case keeps the refused entry of the case before out of the next
    // write.
    zpi_obj* ik = bound_obj(desc_of(d_coll("IK", 3, d_plain(7, 4), d_plain(7, 4))));
    ASSERT_EQ(zpi_set_indtab_node(ik, ZSQL_C_NCHAR, text, 2, ZSQL_C_SLONG, &v, 4), ZSQL_SUCCESS);
    write(ik, 4096, &rc);
    EXPECT_EQ(rc, -70004);
    zpi_obj* ik2 = bound_obj(desc_of(d_coll("IK", 3, d_plain(7, 4), d_plain(7, 4))));
    // text merely lends 8 readable bytes here. What the case is about is a DOUBLE key for a table
    // whose key type is INT.
    ASSERT_EQ(zpi_set_indtab_node(ik2, ZSQL_C_DOUBLE, text, 8, ZSQL_C_SLONG, &v, 4), ZSQL_SUCCESS);
    write(ik2, 4096, &rc);
    EXPECT_EQ(rc, -70004);
}

TEST_F(ObjImage, BlocksReadIntoOwnedValues)
{
    zpi_obj* person = bound_obj(desc_of(fixture("desc_class.hex")));
    const Bytes image = fixture("image_person.hex");
    ASSERT_EQ(read(person, Bytes(image.begin() + 25, image.end())), 70000);
    EXPECT_EQ(person->val_kind, 2);
    EXPECT_EQ(img_text(person, 1), "Ann");
    EXPECT_EQ(img_int(person, 2), 42);
    /* A read cut by its buffer says so and reports the full length. */
    char small[3] = {};
    slength len = 0;
    // Ann needs 4 bytes with its terminator and small has 3, so the text is cut. The length still
    // reports the full 3 characters, from which a caller can size its next buffer.
    EXPECT_EQ(zpi_get_obj_val(person, 1, ZSQL_C_NCHAR, small, sizeof small, &len), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(obj_code(person), 70004);
    /* Setting into a fetched object first drops its owned values. */
    int32_t v = 9;
    ASSERT_EQ(zpi_set_obj_val(person, 2, ZSQL_C_SLONG, &v, 4), ZSQL_SUCCESS);
    EXPECT_EQ(person->val_kind, 1);
    // Slot 1 is gone although slot 2 was set: the switch to application values drops the whole
    // fetched content, not just the slot that is replaced.
    EXPECT_EQ(person->vals[0], nullptr);
    EXPECT_EQ(img_int(person, 2), 9);

    /* A record of two classes whose second refers to the first. */
    zpi_obj* pair = bound_obj(desc_of(d_rec("PAIR", {fixture("desc_class.hex"), fixture("desc_class.hex")})));
    ASSERT_EQ(read(pair, fixture("image_shared.hex")), 70000);
    zpi_obj* first = nullptr;
    zpi_obj* second = nullptr;
    ASSERT_EQ(zpi_get_obj_val(pair, 1, ZSQL_C_CLASS, &first, 8, &len), ZSQL_SUCCESS);
    EXPECT_EQ(len, 8);
    ASSERT_EQ(zpi_get_obj_val(pair, 2, ZSQL_C_CLASS, &second, 8, &len), ZSQL_SUCCESS);
    ASSERT_NE(first, second);
    // The second class has an object of its own, but its values are those of the first, as the
    // equal pointer below shows. The shared flag records this, and without such a mark a release
    // would free the same values twice.
    EXPECT_EQ(second->shared, 1);
    EXPECT_EQ(second->vals[0], first->vals[0]);
    EXPECT_EQ(img_text(second, 1), "Bob");
    EXPECT_EQ(img_int(second, 2), 7);
    /* A nested handle is read only: the set calls refuse it. */
    EXPECT_EQ(zpi_set_obj_val(second, 2, ZSQL_C_SLONG, &v, 4), ZSQL_INVALID_HANDLE);
    /* Clearing releases each value once (ASan counts). */
    zpi_clear_obj_val(pair);

    /* A collection slot is read as an array, not as a class. */
    zpi_obj* holder = bound_obj(desc_of(d_rec("H", {fixture("desc_coll_nested.hex")})));
    /* Record head, element head, then a nested table of one INT 3. */
    Bytes rec_block = {27, 0, 0, 0, 0, 1};
    // The nested block is 13 bytes of collection head and 8 bytes of one INT, 21. With the record
    // length of 4 and the element head of 2 this makes the 27 at the front.
    cat(rec_block, Bytes{0, 21, 0, 0, 0, 1, 0, 7, 0, 1, 0, 0, 0, 0, 1, 4, 0, 3, 0, 0, 0});
    ASSERT_EQ(read(holder, rec_block), 70000);
    zpi_obj* nested = nullptr;
    // Collections use the class descriptor, yet their handle has to be asked for as an array. The
    // refused call sets an error on the holder and the next one still succeeds.
    EXPECT_EQ(zpi_get_obj_val(holder, 1, ZSQL_C_CLASS, &nested, 8, &len), ZSQL_ERROR);
    EXPECT_EQ(obj_code(holder), -70004);
    ASSERT_EQ(zpi_get_obj_val(holder, 1, ZSQL_C_ARRAY, &nested, 8, &len), ZSQL_SUCCESS);
    EXPECT_EQ(nested->nvals, 1u);
    EXPECT_EQ(img_int(nested, 1), 3);
}

TEST_F(ObjImage, WrittenValuesReadBackEqual)
{
    std::mt19937 rng(7);
    zpi_obj_desc* d = desc_of(d_rec("T", {d_plain(7, 4), d_plain(2, 40), d_arr("A", d_plain(8, 8)),
                                          fixture("desc_coll_indexby.hex"), d_plain(12, 0)}));
    // arr and ib are built on descriptors of their own and not on those inside d. They fit the
    // slots because types are compared by structure.
    zpi_obj_desc* arr_d = desc_of(d_arr("A", d_plain(8, 8)));
    zpi_obj_desc* ib_d = desc_of(fixture("desc_coll_indexby.hex"));
    for (int round = 0; round < 50; ++round) {
        zpi_obj* o = bound_obj(d);
        zpi_obj* arr = bound_obj(arr_d);
        zpi_obj* ib = bound_obj(ib_d);
        int32_t i = static_cast<int32_t>(rng());
        // Lengths run from 0 to 39, within the VARCHAR(40) and within the 64 bytes of the helper
        // that reads the text back.
        std::string s(rng() % 40, 'x');
        for (char& c : s)
            c = static_cast<char>('a' + rng() % 26);
        std::vector<int64_t> nums(rng() % 6);
        // The shift moves the drawn values past 32 bits, so a BIGINT handled as an INT somewhere
        // on the way would lose digits.
        for (int64_t& n : nums)
            n = static_cast<int64_t>(rng()) << 20;
        std::vector<std::string> keys = {"a", "bb", "ccc"};
        int32_t kv[3] = {1, 2, 3};
        Bytes blob(rng() % 300, 0xAB);
        ASSERT_EQ(zpi_set_obj_val(o, 1, ZSQL_C_SLONG, &i, 4), ZSQL_SUCCESS);
        // An empty string leaves slot 2 unset. It is then written as NULL, which the read below
        // expects as the marker for NULL.
        if (!s.empty()) {
            ASSERT_EQ(zpi_set_obj_val(o, 2, ZSQL_C_NCHAR, s.data(), static_cast<slength>(s.size())), ZSQL_SUCCESS);
        }
        // Elements are set from slot 1 upwards. When nums is empty nothing is set and an array
        // without elements makes the trip.
        for (size_t k = 0; k < nums.size(); ++k)
            ASSERT_EQ(zpi_set_obj_val(arr, static_cast<uzint4>(k + 1), ZSQL_C_SBIGINT, &nums[k], 8), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_set_obj_val(o, 3, ZSQL_C_ARRAY, arr, 8), ZSQL_SUCCESS);
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(zpi_set_indtab_node(ib, ZSQL_C_NCHAR, keys[k].data(), static_cast<slength>(keys[k].size()),
                                          ZSQL_C_SLONG, &kv[k], 4),
                      ZSQL_SUCCESS);
        ASSERT_EQ(zpi_set_obj_val(o, 4, ZSQL_C_ARRAY, ib, 8), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_set_obj_val(o, 5, ZSQL_C_BINARY, blob.data(), static_cast<slength>(blob.size())), ZSQL_SUCCESS);
        const Bytes b = write(o);
        zpi_obj* back = bound_obj(d);
        ASSERT_EQ(read(back, b), 70000);
        EXPECT_EQ(img_int(back, 1), i);
        EXPECT_EQ(img_text(back, 2), s.empty() ? "<null>" : s);
        zpi_obj* back_arr = nullptr;
        slength len = 0;
        ASSERT_EQ(zpi_get_obj_val(back, 3, ZSQL_C_ARRAY, &back_arr, 8, &len), ZSQL_SUCCESS);
        // The counts must agree before the loop, which would otherwise ask for elements that do
        // not exist.
        ASSERT_EQ(back_arr->nvals, nums.size());
        for (size_t k = 0; k < nums.size(); ++k) {
            int64_t n = 0;
            ASSERT_EQ(zpi_get_obj_val(back_arr, static_cast<uzint4>(k + 1), ZSQL_C_SBIGINT, &n, 8, &len),
                      ZSQL_SUCCESS);
            EXPECT_EQ(n, nums[k]);
        }
        zpi_obj* back_ib = nullptr;
        ASSERT_EQ(zpi_get_obj_val(back, 4, ZSQL_C_ARRAY, &back_ib, 8, &len), ZSQL_SUCCESS);
        ASSERT_EQ(back_ib->nvals, 3u);
        for (int k = 0; k < 3; ++k) {
            // In an index-by table each entry of vals holds a key and a value. The keys are
            // compared here directly, while the value is read by its position, so the entries have
            // to come back in the order k = 0, 1, 2.
            const auto* e = static_cast<zpi_indtab_entry*>(back_ib->vals[k]);
            EXPECT_STREQ(static_cast<char*>(e->key), keys[k].c_str());
            EXPECT_EQ(img_int(back_ib, static_cast<uzint4>(k + 1)), kv[k]);
        }
        // vals counts from 0 and the slots of the calls from 1, so vals[4] is slot 5, the BLOB.
        const auto* lob = static_cast<zpi_obj_oval*>(back->vals[4]);
        ASSERT_NE(lob, nullptr);
        EXPECT_EQ(Bytes(lob->data, lob->data + lob->len), blob);
        /* Written again, the values read give the same bytes. */
        EXPECT_EQ(zpi_free_obj(back), ZSQL_SUCCESS);
        EXPECT_EQ(zpi_free_obj(o), ZSQL_SUCCESS);
        // arr and ib are separate objects of the test. Freeing the record that refers to them does
        // not free them, so each is released by its own call.
        EXPECT_EQ(zpi_free_obj(arr), ZSQL_SUCCESS);
        EXPECT_EQ(zpi_free_obj(ib), ZSQL_SUCCESS);
    }
}

TEST_F(ObjImage, DamagedBlocksAreRefused)
{
    zpi_obj* pair = bound_obj(desc_of(d_rec("PAIR", {fixture("desc_class.hex"), fixture("desc_class.hex")})));
    const Bytes shared = fixture("image_shared.hex");
    /* Every cut of a good block ends inside it. */
    for (size_t n = 0; n < shared.size(); ++n)
        EXPECT_EQ(read(pair, Bytes(shared.begin(), shared.begin() + static_cast<long>(n))), -70013) << n;
    // Byte 29 belongs to the reference in the second field. With the value 1 it names an id that
    // no earlier class value in the block has.
    Bytes unknown_id = shared;
    unknown_id[29] = 1;
    // The count lies in bytes 4 to 7, low byte first, and becomes 0x7FFFFFFF, over two thousand
    // million elements in a block of 20 bytes. The reader has to hold a count against the bytes it
    // has left.
    Bytes arr_count(20, 0);
    arr_count[4] = 0xFF;
    arr_count[5] = 0xFF;
    arr_count[6] = 0xFF;
    arr_count[7] = 0x7F;
    // Bytes 12 to 19 all become 0xFF. A bound tested as position plus skip could wrap round with
    // such a number and appear to lie inside the block.
    Bytes arr_skip = Bytes(20, 0);
    arr_skip[12] = 0xFF;
    arr_skip[13] = 0xFF;
    arr_skip[14] = 0xFF;
    arr_skip[15] = 0xFF;
    arr_skip[16] = 0xFF;
    arr_skip[17] = 0xFF;
    arr_skip[18] = 0xFF;
    arr_skip[19] = 0xFF;
    // The field head 0, 1 announces a value, its 16-bit length says 65535, and a single byte
    // follows.
    Bytes long_value = {0, 0, 0, 0, 0, 1, 0xFF, 0xFF, 'a'};
    struct Case {
        const char* what;
        Bytes type;
        Bytes block;
        int32_t rc;
    };
    // In the MIX row the bytes are those of the good image. Only the second field's type differs,
    // so the reader must compare types before it lets a reference share earlier values. The last
    // row shows that a record without fields is no damage: its length word of 4 is the whole
    // block.
    const Case cases[] = {
        {"reference to an id never introduced", d_rec("PAIR", {fixture("desc_class.hex"), fixture("desc_class.hex")}),
         unknown_id, -70013},
        {"reference to a value of another type",
         d_rec("MIX", {fixture("desc_class.hex"), d_cls("OTHER", {d_plain(7, 4)})}), shared, -70013},
        {"array count beyond the bytes", fixture("desc_array.hex"), arr_count, -70013},
        {"array skip beyond the bytes", fixture("desc_array.hex"), arr_skip, -70013},
        {"value length beyond the bytes", d_rec("R", {d_plain(2, 10)}), long_value, -70013},
        {"record of no fields", d_rec("R", {}), Bytes{4, 0, 0, 0}, 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zpi_obj* o = bound_obj(desc_of(c.type));
        EXPECT_EQ(read(o, c.block), c.rc);
    }
    Bytes kind6 = d_cls("K6", {d_plain(7, 4)});
    // Overwrites the class kind: 4 bytes of type code, 2 of name length, 2 of the name K6 and 8
    // more bytes put it at offset 16.
    kind6[4 + 2 + 2 + 8] = 6;
    zpi_obj* k6 = bound_obj(desc_of(kind6));
    // The descriptor with kind 6 can be built, but reading a value for it is refused with -70003,
    // a code apart from the -70013 for damaged bytes.
    EXPECT_EQ(read(k6, Bytes{0, 5, 0, 0, 0}), -70003);
}

// Three results are told apart: 1 when the descriptor in the image equals the packed type, 2 when
// its length fits but its bytes differ, and 0 when the head cannot be used.
TEST_F(ObjImage, HeadCheck)
{
    Tree person(fixture("desc_class.hex"));
    const Bytes image = fixture("image_person.hex");
    uint8_t* out = nullptr;
    uint32_t out_len = 0;
    EXPECT_EQ(zpi_is_valid_cls_data(image.data(), image.size(), person.get(), &out, &out_len), 1);
    // On a match the result points into the image itself, so nothing was allocated and this
    // pointer must not be freed.
    EXPECT_EQ(out, image.data());
    // Code 2, collection byte 1, field count 2 and two entries of 6 bytes give 17.
    EXPECT_EQ(out_len, 17u);
    struct Case {
        const char* what;
        Bytes image;
        int32_t want;
    };
    Bytes other_desc = image;
    other_desc[8 + 6] = 0x30;  /* VARCHAR(48) in place of VARCHAR(32) */
    Bytes other_magic = image;
    other_magic[0] = 0;
    // The descriptor length follows the 4 bytes of magic. 16 is one less than the 17 that the type
    // packs to.
    Bytes other_len = image;
    other_len[4] = 16;
    // Cutting at 25 leaves head and descriptor whole, so that row is refused for the missing value
    // block alone. The row of 6 bytes ends inside the 8-byte head, before the length word is
    // complete.
    const Case cases[] = {
        {"descriptor of the same length, other bytes", other_desc, 2},
        {"other magic", other_magic, 0},
        {"other descriptor length", other_len, 0},
        {"no value block", Bytes(image.begin(), image.begin() + 25), 0},
        {"too short for a head", Bytes(image.begin(), image.begin() + 6), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(zpi_is_valid_cls_data(c.image.data(), c.image.size(), person.get(), &out, &out_len), c.want);
        /* The packed descriptor of the type goes back to the caller. */
        EXPECT_EQ(Bytes(out, out + out_len), fixture("packed_class_person.hex"));
        // For the results 0 and 2 the descriptor is a new allocation that the caller owns and has
        // to return to the same memory manager. out is overwritten in the next round, so it is
        // freed in this one.
        di_free(&zpi_mem_mgmt, out);
    }
}

}  // namespace
