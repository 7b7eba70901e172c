/* Type trees and their byte forms: the describe form read from hand-written
   fixtures and from damaged or hostile bytes, the request form against its
   fixtures, the packed descriptor, the compatibility test of an image's
   descriptor, deep copies, field lookup and structural equality. */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include "client/mem_mgmt.h"
#include "client/msgbuf.h"
#include "client_ext/zpi_obj_type.h"
#include "obj_test_util.h"

namespace {

using obj_test::Bytes;
using obj_test::Tree;
using namespace obj_test;

// The three casts below are unchecked: obj_desc carries no mark of its struct, so the caller must
// pick the cast that fits the node's type code.
const zpi_cls_desc* form_cls(const zpi_type_desc* n) { return static_cast<const zpi_cls_desc*>(n->obj_desc); }
const zpi_rec_desc* form_rec(const zpi_type_desc* n) { return static_cast<const zpi_rec_desc*>(n->obj_desc); }
const zpi_arr_desc* form_arr(const zpi_type_desc* n) { return static_cast<const zpi_arr_desc*>(n->obj_desc); }

// Walks the linked field list from first to the null next. Comparing the resulting vector checks
// the number, the order and the type codes of the fields in one assertion.
std::vector<int32_t> field_codes(const zpi_fld_lst& l)
{
    std::vector<int32_t> out;
    for (const zpi_fld_node* f = l.first; f != nullptr; f = f->next)
        out.push_back(f->type.type);
    return out;
}

TEST(ObjDescribeForm, FixturesReadIntoTreesAndConsumeTheirEntries)
{
    // Each row pairs a fixture with its own check, because the three descriptor structs share no
    // common set of fields to compare in a table.
    struct Case {
        const char* file;
        std::function<void(const zpi_type_desc*)> check;
    };
    const Case cases[] = {
        {"desc_array.hex",
         [](const zpi_type_desc* n) {
             EXPECT_EQ(n->type, 117);
             EXPECT_STREQ(form_arr(n)->name, "ARR1");
             EXPECT_EQ(form_arr(n)->elem.type, 7);
             EXPECT_EQ(form_arr(n)->elem.prec, 4);
         }},
        {"desc_sarray.hex",
         [](const zpi_type_desc* n) {
             EXPECT_EQ(form_arr(n)->count, 5u);
             EXPECT_EQ(form_arr(n)->elem.type, 2);
             EXPECT_EQ(form_arr(n)->elem.char_len, 20);
         }},
        {"desc_record_empty.hex",
         [](const zpi_type_desc* n) {
             EXPECT_STREQ(form_rec(n)->name, "R0");
             EXPECT_EQ(form_rec(n)->nfields, 0);
             // An empty record has no list nodes at all, so code that walks its fields has to
             // accept a null first.
             EXPECT_EQ(form_rec(n)->fields.first, nullptr);
         }},
        {"desc_record3.hex",
         [](const zpi_type_desc* n) {
             EXPECT_EQ(form_rec(n)->nfields, 3);
             EXPECT_EQ(field_codes(form_rec(n)->fields), (std::vector<int32_t>{7, 2, 14}));
             EXPECT_EQ(form_rec(n)->fields.first->next->type.char_len, 10);
         }},
        {"desc_class.hex",
         [](const zpi_type_desc* n) {
             const zpi_cls_desc* c = form_cls(n);
             EXPECT_STREQ(c->name, "PERSON");
             EXPECT_EQ(c->schema_id, 150);
             EXPECT_EQ(c->kind, 0);
             EXPECT_EQ(c->cls_word, 5);
             EXPECT_EQ(c->nfields, 2u);
             // Classes and collections share one descriptor struct. A null coll is what tells a
             // plain class from a collection, whose coll is set in the two cases below.
             EXPECT_EQ(c->coll, nullptr);
             EXPECT_EQ(field_codes(c->fields), (std::vector<int32_t>{2, 7}));
             EXPECT_STREQ(c->schema_name, "");
         }},
        {"desc_coll_indexby.hex",
         [](const zpi_type_desc* n) {
             const zpi_coll_desc* k = form_cls(n)->coll;
             ASSERT_NE(k, nullptr);
             EXPECT_EQ(k->coll_w1, 1);
             EXPECT_EQ(k->coll_w2, 2);
             EXPECT_EQ(k->coll_w3, 3);
             EXPECT_EQ(k->coll_kind, 3);
             EXPECT_EQ(k->coll_param, 9);
             /* The key comes before the element. */
             EXPECT_EQ(k->key.type, 2);
             EXPECT_EQ(k->key.prec, 20);
             EXPECT_EQ(k->elem.type, 7);
         }},
        {"desc_coll_nested.hex",
         [](const zpi_type_desc* n) {
             const zpi_coll_desc* k = form_cls(n)->coll;
             ASSERT_NE(k, nullptr);
             EXPECT_EQ(k->coll_kind, 1);
             // A nested table has no key. Its key type stays 0, which is also the code of CHAR, so
             // the collection kind and not the key type must decide whether a key exists.
             EXPECT_EQ(k->key.type, 0);
             EXPECT_EQ(k->elem.type, 7);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Bytes b = fixture(c.file);
        /* A trailing byte shows that the reader stops at the entry's end. */
        b.push_back(0xEE);
        Tree t(b);
        // An assertion that stops the test is needed here, since the checks below follow obj_desc
        // and would go through a null pointer after a failed read.
        ASSERT_EQ(t.rc, 70000);
        // The size includes the extra 0xEE, so a reader that took one byte too many would report
        // the full size and fail here.
        EXPECT_EQ(t.used, b.size() - 1);
        c.check(t.get());
    }
}

// Looks at limits from both sides: the largest accepted value sits beside the smallest refused
// one, so moving a limit by one in either direction breaks a row.
TEST(ObjDescribeForm, RefusedCodesAndDamagedEntriesLeaveNoTree)
{
    Bytes long_name = d_arr(std::string(128, 'N'), d_plain(7, 4));
    Bytes too_long = d_arr(std::string(129, 'N'), d_plain(7, 4));
    Bytes many_fields = d_rec("R", {d_plain(7, 4)});
    many_fields[4 + 2 + 1 + 16] = 0xFF;  /* field count 0x01FF */
    many_fields[4 + 2 + 1 + 17] = 0xFF;
    // The plain type is the innermost node. Each pass wraps what exists so far in one more array,
    // so after 64 passes the INT lies 64 levels below the top node.
    Bytes deep = d_plain(7, 4);
    for (int i = 0; i < 64; ++i)
        deep = d_arr("A", deep);
    // One more wrap puts the INT 65 levels down. The limit bounds the nesting that a describe form
    // can ask of the reader.
    Bytes deeper = d_arr("A", deep);
    struct Case {
        const char* what;
        Bytes bytes;
        int32_t rc;
    };
    const Case cases[] = {
        {"BOOLEAN", fixture("desc_boolean.hex"), -70087},
        {"unknown code", fixture("desc_unknown.hex"), -70099},
        {"BOOLEAN field of a record", d_rec("R", {d_plain(7, 4), d_plain(13, 1)}), -70087},
        {"name of 128 bytes", long_name, 70000},
        {"name of 129 bytes", too_long, -70101},
        {"field count beyond the bytes", many_fields, -70101},
        {"64 levels below the top", deep, 70000},
        {"65 levels below the top", deeper, -70101},
        {"empty", Bytes{}, -70101},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t(c.bytes);
        EXPECT_EQ(t.rc, c.rc);
        // After a failure the node must not point at a half-built tree, or a later release or use
        // would reach nodes that were already dropped. Successful rows have no such rule, so they
        // are left out.
        if (c.rc != 70000) {
            EXPECT_EQ(t.node.obj_desc, nullptr);
        }
    }
    /* Every cut of a class with an index-by field stops inside the bytes. */
    const Bytes whole = d_cls("C", {fixture("desc_coll_indexby.hex"), d_rec("R", {d_plain(2, 5)})});
    // Runs over the lengths 0 to size - 1. The full length is left out because it reads without
    // error. The class holds a collection and a record, so the cuts fall into names, counts and
    // nested entries alike.
    for (size_t n = 0; n < whole.size(); ++n) {
        const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(n));
        Tree t(cut);
        EXPECT_EQ(t.rc, -70101) << "cut at " << n;
        EXPECT_EQ(t.node.obj_desc, nullptr);
    }
}

// Packs one type into a fresh message buffer and returns the payload without the message header.
// The count that the packer reports goes to *n, so the caller can compare it with what was really
// appended.
Bytes request_bytes(const zpi_type_desc* node, int32_t protocol, uint32_t* n)
{
    auto buf = std::make_unique<msgbuf>();
    msgbuf_init(buf.get(), MSGBUF_ORIGIN_SPARE);
    *n = zpi_type_pack_low(buf.get(), node, protocol);
    // The payload starts right behind the header. Reading it from one address assumes that it lies
    // in one piece in send_area, which holds for small types like those of these tests.
    const uint8_t* at = buf->send_area + MSGBUF_HDR_LEN;
    // total_len counts the header too, so the header length is taken off to get the payload size.
    Bytes out(at, at + (buf->total_len - MSGBUF_HDR_LEN));
    // out already has its own copy of the bytes, so the buffer can be released before the return.
    msgbuf_free_tail(buf.get());
    return out;
}

TEST(ObjRequestForm, ClassesCarryNoFieldsAndFloatFollowsTheProtocol)
{
    struct Case {
        const char* what;
        Bytes describe;
        Bytes expected;
    };
    // The expected request form is built by hand: type code, name, two zero words, a 16-bit field
    // count, then the entries of the fields.
    Bytes record_req;
    put32(record_req, 121);
    put_name(record_req, "PT");
    put32(record_req, 0);
    put32(record_req, 0);
    put16(record_req, 3);
    cat(record_req, d_plain(7, 4));
    cat(record_req, d_plain(2, 10));
    cat(record_req, d_plain(14, 3));
    Bytes sarr_req;
    put32(sarr_req, 122);
    put_name(sarr_req, "SA");
    put32(sarr_req, 0);
    put32(sarr_req, 0);
    // A static array has a 32-bit element count at the place where a record has its 16-bit field
    // count, and one element entry follows it.
    put32(sarr_req, 5);
    cat(sarr_req, d_plain(2, 20));
    const Case cases[] = {
        {"class", fixture("desc_class.hex"), fixture("req_class.hex")},
        {"collection", fixture("desc_coll_indexby.hex"), fixture("req_coll.hex")},
        {"record", fixture("desc_record3.hex"), record_req},
        {"static array", fixture("desc_sarray.hex"), sarr_req},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t(c.describe);
        ASSERT_EQ(t.rc, 70000);
        uint32_t n = 0;
        const Bytes got = request_bytes(t.get(), 2, &n);
        EXPECT_EQ(got, c.expected);
        // The packer's return value must equal the bytes appended, since a caller that relies on
        // it for a length would otherwise be off.
        EXPECT_EQ(n, got.size());
    }
    /* FLOAT (DEC of scale 129) goes as DEC(20, 0) to protocols 0 and 1. */
    Tree flt(d_rec("F", {d_plain(9, 38, 129)}));
    ASSERT_EQ(flt.rc, 70000);
    // Each tuple holds a protocol and the precision and scale expected on the wire. The one tree
    // is packed three times, which also shows that packing for an old protocol leaves the tree as
    // it was: protocol 2 still sees 38 and 129 at the end.
    for (const auto& [protocol, prec, scale] : {std::tuple{0, 20u, 0u}, {1, 20u, 0u}, {2, 38u, 129u}}) {
        uint32_t n = 0;
        const Bytes got = request_bytes(flt.get(), protocol, &n);
        // 4 bytes of type code, 3 for the name F with its 16-bit length, 8 for two words, 2 for
        // the field count and 12 for the one field, 29 in all. This must hold before the last 12
        // bytes are cut out below.
        ASSERT_EQ(got.size(), 4u + 3 + 8 + 2 + 12);
        Bytes tail(got.end() - 12, got.end());
        EXPECT_EQ(tail, d_plain(9, prec, scale)) << "protocol " << protocol;
    }
}

TEST(ObjPackedForm, DescriptorsMatchTheirFixturesAndLengths)
{
    Tree sarr(d_sarr("S5", 5, d_plain(7, 4)));
    EXPECT_EQ(packed(sarr.get()), fixture("packed_sarray5_int.hex"));
    Tree person(fixture("desc_class.hex"));
    EXPECT_EQ(packed(person.get()), fixture("packed_class_person.hex"));
    /* A BLOB field carries length 0 and scale 0; a class in a BLOB packs as
       a class; characters of scale 7 or 8 take their character length. */
    Tree rec(d_rec("R", {d_plain(12, 100, 3), d_plain(2, 30, 7), d_coll("N", 1, d_plain(7, 4))}));
    // The three fields each take another path through the packer: a type whose length and scale
    // are dropped, a character type, and a nested collection.
    ASSERT_EQ(rec.rc, 70000);
    // Read in pairs, low byte first: 0x79 is 121, a record, then 3 fields. The BLOB was built with
    // 100 and 3 but packs as 12, 0, 0. The VARCHAR keeps 30 and 7. The collection is 0x77, a byte
    // 1, the kind 1, a 32-bit parameter 9 and its INT element, with no key.
    Bytes want = {0x79, 0, 3, 0, 12, 0, 0, 0, 0, 0, 2, 0, 30, 0, 7, 0, 0x77, 0, 1, 1, 0, 9, 0, 0, 0, 7, 0, 4, 0, 0, 0};
    EXPECT_EQ(packed(rec.get()), want);
    Tree ib(fixture("desc_coll_indexby.hex"));
    // The same layout as the collection above, but of kind 3. That kind puts a key entry, VARCHAR
    // 20, between the parameter and the INT element.
    EXPECT_EQ(packed(ib.get()),
              (Bytes{0x77, 0, 1, 3, 0, 9, 0, 0, 0, 2, 0, 20, 0, 0, 0, 7, 0, 4, 0, 0, 0}));
}

TEST(ObjPackedForm, CompatibilityOfAnImageDescriptorWithAType)
{
    // Builds a packed entry of 6 bytes: type code, length and scale, 16 bits each. The arguments
    // follow that order, so swapped values compile and just describe another type.
    auto entry = [](uint16_t code, uint16_t len, uint16_t scale) {
        Bytes b;
        put16(b, code);
        put16(b, len);
        put16(b, scale);
        return b;
    };
    struct Case {
        const char* what;
        Bytes node;
        Bytes packed;
        int32_t code_page;
        int32_t want;
    };
    Bytes rec3 = d_rec("R", {d_plain(7, 4), d_plain(7, 4), d_plain(7, 4)});
    // The record rows need descriptors that agree in each field they share, so that the first
    // refusal can come from the field count and not from a field type.
    Bytes rec2_packed = {0x79, 0, 2, 0};
    cat(rec2_packed, entry(7, 4, 0));
    cat(rec2_packed, entry(7, 4, 0));
    Bytes rec3_packed = {0x79, 0, 3, 0};
    for (int i = 0; i < 3; ++i)
        cat(rec3_packed, entry(7, 4, 0));
    // With scale 0 the length expected of a VARCHAR depends on the code page: 10 characters make
    // 40 bytes for code page 1 and 20 for code page 10. The product is capped at 32767, so 9000
    // gives 32767 instead of 36000, while 9000 * 2 = 18000 stays. With scale 7 or 8 the length is
    // taken as it is.
    const Case cases[] = {
        {"VARCHAR(10) scale 0 in UTF-8", d_plain(2, 10), entry(2, 40, 0), 1, 1},
        {"VARCHAR(10) scale 0 elsewhere", d_plain(2, 10), entry(2, 20, 0), 10, 1},
        {"VARCHAR(10) 40 outside UTF-8", d_plain(2, 10), entry(2, 40, 0), 10, 0},
        {"VARCHAR(9000) in UTF-8", d_plain(2, 9000), entry(2, 32767, 0), 1, 1},
        {"VARCHAR(9000) elsewhere", d_plain(2, 9000), entry(2, 18000, 0), 10, 1},
        {"VARCHAR scale 7 against CHAR", d_plain(2, 10, 7), entry(0, 10, 0), 1, 0},
        {"VARCHAR scale 7 against VARCHAR", d_plain(2, 10, 7), entry(2, 10, 0), 1, 1},
        {"VARCHAR scale 8 against CHAR", d_plain(2, 10, 8), entry(0, 10, 0), 1, 1},
        {"INT against INT", d_plain(7, 4), entry(7, 4, 0), 1, 1},
        {"INT against BIGINT", d_plain(7, 4), entry(8, 4, 0), 1, 0},
        {"record of 3 against one of 2", rec3, rec2_packed, 1, 0},
        {"record of 3 against one of 3", rec3, rec3_packed, 1, 1},
        {"record of 3 against a cut one", rec3, Bytes(rec3_packed.begin(), rec3_packed.end() - 1), 1, 0},
        {"static array count", d_sarr("S", 5, d_plain(7, 4)), fixture("packed_sarray5_int.hex"), 1, 1},
        {"static array other count", d_sarr("S", 4, d_plain(7, 4)), fixture("packed_sarray5_int.hex"), 1, 0},
        {"class", fixture("desc_class.hex"), fixture("packed_class_person.hex"), 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree t(c.node);
        ASSERT_EQ(t.rc, 70000);
        // The descriptor comes with its size, and the cut record shows why: its field count still
        // says 3, so nothing but the size tells that the last entry is one byte short.
        EXPECT_EQ(zpi_can_adjust_obj_data(c.packed.data(), static_cast<uint32_t>(c.packed.size()), t.get(),
                                          c.code_page),
                  c.want);
    }
    /* A class accepts its own packed form, with its VARCHAR(32) as 128
       bytes in UTF-8 being what the server sends for it. */
    Tree person(fixture("desc_class.hex"));
    // 0x77 is the class code, the byte 0 marks a plain class where a collection has 1, and 2 is
    // the 16-bit field count.
    Bytes server = {0x77, 0, 0, 2, 0};
    cat(server, entry(2, 128, 0));
    cat(server, entry(7, 4, 0));
    EXPECT_EQ(zpi_can_adjust_obj_data(server.data(), static_cast<uint32_t>(server.size()), person.get(), 1), 1);
}

// Equality goes by type codes, field counts, element types, the count of a static array and the
// kind of a collection. Names, lengths and the collection parameter do not take part, so equal
// types may still pack differently.
TEST(ObjTypeTree, EqualityIsStructural)
{
    struct Case {
        const char* what;
        Bytes a;
        Bytes b;
        int32_t same;
    };
    const Case cases[] = {
        {"INT(4) and INT(8)", d_plain(7, 4), d_plain(7, 8), 1},
        {"INT and BIGINT", d_plain(7, 4), d_plain(8, 8), 0},
        {"records INT,VARCHAR and INT,VARCHAR,DATE", d_rec("A", {d_plain(7, 4), d_plain(2, 5)}),
         d_rec("B", {d_plain(7, 4), d_plain(2, 5), d_plain(14, 3)}), 0},
        {"records of other names, same fields", d_rec("A", {d_plain(7, 4), d_plain(2, 5)}),
         d_rec("B", {d_plain(7, 4), d_plain(2, 9)}), 1},
        {"static arrays of other counts", d_sarr("S", 4, d_plain(7, 4)), d_sarr("S", 5, d_plain(7, 4)), 0},
        {"arrays of other elements", d_arr("A", d_plain(7, 4)), d_arr("A", d_plain(2, 4)), 0},
        {"collections differing in parameter only", d_coll("A", 1, d_plain(7, 4), {}, 1),
         d_coll("B", 1, d_plain(7, 4), {}, 2), 1},
        {"nested table and index-by table", d_coll("A", 1, d_plain(7, 4)), d_coll("B", 3, d_plain(7, 4), d_plain(2, 4)),
         0},
        {"classes of other field types", d_cls("A", {d_plain(7, 4)}), d_cls("A", {d_plain(2, 4)}), 0},
        {"BLOBs of other scales", d_plain(12, 0, 0), d_plain(12, 0, 3), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree a(c.a);
        Tree b(c.b);
        ASSERT_EQ(a.rc, 70000);
        ASSERT_EQ(b.rc, 70000);
        // The comparison is asked in both directions, because a check that walks just the left
        // side's fields would accept a shorter record against a longer one.
        EXPECT_EQ(zpi_type_is_same(a.get(), b.get()), c.same);
        EXPECT_EQ(zpi_type_is_same(b.get(), a.get()), c.same);
    }
    /* A class and a BLOB of scale 5 holding the same class. */
    Tree cls(fixture("desc_class.hex"));
    // Starts zeroed, so the copy finds no old descriptor in its target.
    zpi_type_desc blob{};
    blob.type = 12;
    blob.scale = 5;
    ASSERT_EQ(zpi_copy_dtype_with_new_desc(&blob, cls.get()), 70000);
    // The deep copy gives its target the source's type. The BLOB code and the scale 5 are
    // therefore put back, which leaves a BLOB node that owns a class descriptor.
    blob.type = 12;
    blob.scale = 5;
    EXPECT_EQ(zpi_type_is_same(cls.get(), &blob), 1);
    EXPECT_EQ(zpi_type_is_same(&blob, cls.get()), 1);
    zpi_free_type_desc(&blob);
    // The release also resets the pointer. The node itself lives on the stack and may be filled
    // again.
    EXPECT_EQ(blob.obj_desc, nullptr);
}

// The source nests a class, a collection and an array inside a static array, so the copy has to
// follow each kind of descriptor and not just the top one.
TEST(ObjTypeTree, DeepCopyIsEqualAndOwnsItsNodes)
{
    Tree src(d_rec("TOP", {fixture("desc_class.hex"), fixture("desc_coll_indexby.hex"),
                           d_sarr("S", 3, d_arr("A", d_plain(7, 4)))}));
    ASSERT_EQ(src.rc, 70000);
    auto* cls = static_cast<zpi_cls_desc*>(form_rec(src.get())->fields.first->type.obj_desc);
    // Describe bytes leave schema_name empty, so it is filled by hand to find out whether the copy
    // takes it over.
    std::strcpy(cls->schema_name, "SALES");
    zpi_type_desc copy{};
    ASSERT_EQ(zpi_copy_dtype_with_new_desc(&copy, src.get()), 70000);
    EXPECT_EQ(zpi_type_is_same(&copy, src.get()), 1);
    // Structural equality ignores lengths and precisions. The packed forms hold them, so this
    // comparison catches a copy that lost one.
    EXPECT_EQ(packed(&copy), packed(src.get()));
    EXPECT_NE(copy.obj_desc, src.node.obj_desc);
    const auto* ccls = static_cast<zpi_cls_desc*>(form_rec(&copy)->fields.first->type.obj_desc);
    // The top pointers may differ while the children are still shared, so a nested descriptor is
    // compared as well.
    EXPECT_NE(ccls, cls);
    EXPECT_STREQ(ccls->name, "PERSON");
    EXPECT_EQ(ccls->schema_id, 150);
    // The copy keeps name and schema_id but starts with an empty schema_name, although the source
    // holds SALES at this point.
    EXPECT_STREQ(ccls->schema_name, "");
    /* Both trees are released on their own (ASan sees a shared node). */
    zpi_free_type_desc(&copy);
    void* out = nullptr;
    EXPECT_EQ(zpi_clone_obj_desc(&form_arr(src.get())->elem, nullptr, &out), -6119);
}

// Slots count from 0 here, unlike the value calls on objects, which count from 1.
TEST(ObjTypeTree, TypeOfTheNthSlot)
{
    Tree rec(fixture("desc_record3.hex"));
    Tree arr(fixture("desc_array.hex"));
    Tree coll(fixture("desc_coll_indexby.hex"));
    Tree person(fixture("desc_class.hex"));
    zpi_type_desc plain{};
    plain.type = 7;
    struct Case {
        zpi_type_desc* node;
        uint32_t n;
        int32_t code;  /* -1: none */
    };
    // Records and classes answer up to their field count: slot 2 of three fields is the DATE, slot
    // 3 is none. Arrays and collections give their element type for the slots tried, even 999, and
    // the collection gives its INT element, not its VARCHAR key. A plain type has slot 0 alone.
    const Case cases[] = {
        {rec.get(), 0, 7}, {rec.get(), 2, 14}, {rec.get(), 3, -1},   {arr.get(), 0, 7}, {arr.get(), 999, 7},
        {coll.get(), 5, 7}, {person.get(), 1, 7}, {person.get(), 2, -1}, {&plain, 0, 7}, {&plain, 1, -1},
    };
    for (const Case& c : cases) {
        const zpi_type_desc* t = zpi_get_obj_nth_fld_type(c.node, c.n);
        EXPECT_EQ(t == nullptr ? -1 : t->type, c.code) << "type " << c.node->type << " slot " << c.n;
    }
    // For a plain type the result is the node itself and no copy, so the caller must not release
    // it separately.
    EXPECT_EQ(zpi_get_obj_nth_fld_type(&plain, 0), &plain);
}

/* Random trees: the describe form written here reads back whole into a
   tree whose packed form has the length measured for it and whose copy is
   equal to it and packs the same. */
Bytes form_random_tree(std::mt19937& rng, int depth)
{
    // From depth 4 on the pick is forced to a plain type, which ends the recursion and stays far
    // below the 64 levels the reader allows. Otherwise 0 and 6 both reach the default branch.
    const int pick = depth >= 4 ? 0 : static_cast<int>(rng() % 7);
    // Pairs of type code and length. The pick in the default branch draws modulo 7, the number of
    // rows, so the two must change together.
    static const uint32_t kPlain[][2] = {{7, 4}, {2, 20}, {8, 8}, {14, 3}, {12, 0}, {19, 0}, {0, 5}};
    switch (pick) {
    case 1:
        return d_arr("A" + std::to_string(depth), form_random_tree(rng, depth + 1));
    case 2:
        return d_sarr("S", rng() % 6, form_random_tree(rng, depth + 1));
    case 3:
    case 4: {
        std::vector<Bytes> fields;
        // The count is drawn once, before the loop, and lies between 0 and 3, so records and
        // classes without fields occur too.
        for (uint32_t i = rng() % 4; i > 0; --i)
            fields.push_back(form_random_tree(rng, depth + 1));
        return pick == 3 ? d_rec("R", fields) : d_cls("C", fields);
    }
    case 5:
        // Kind 3 needs a key entry and gets an INT one. Kind 2 is written without a key.
        return rng() % 2 ? d_coll("N", 2, form_random_tree(rng, depth + 1))
                         : d_coll("I", 3, form_random_tree(rng, depth + 1), d_plain(7, 4));
    default: {
        const auto& p = kPlain[rng() % 7];
        return d_plain(p[0], p[1]);
    }
    }
}

TEST(ObjTypeTree, RandomTreesRoundTrip)
{
    // A fixed seed repeats the same trees on each run of one build, so a failure can be
    // reproduced.
    std::mt19937 rng(42);
    for (int i = 0; i < 300; ++i) {
        const Bytes b = form_random_tree(rng, 0);
        Tree t(b);
        ASSERT_EQ(t.rc, 70000);
        ASSERT_EQ(t.used, b.size());
        zpi_type_desc copy{};
        ASSERT_EQ(zpi_copy_dtype_with_new_desc(&copy, t.get()), 70000);
        // From here to the release the checks do not stop the test, so a mismatch still frees the
        // copy and does not add a leak to the report.
        EXPECT_EQ(zpi_type_is_same(&copy, t.get()), 1);
        const Bytes p = packed(t.get());
        EXPECT_EQ(packed(&copy), p);
        zpi_free_type_desc(&copy);
    }
}

}  // namespace
