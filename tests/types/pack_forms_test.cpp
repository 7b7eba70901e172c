/* The packed and length-prefixed value forms: hand-typed bytes of the
   headers and bodies, every code's round trip in every state with sizes
   equal to the bytes written, and the bounded readers refusing claims the
   bytes do not hold. */
#include "types/dop_pack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scalar/xdec_conv.h"
#include "scalar/zqtime.h"
#include "types/nstr.h"
#include "value_node.h"

namespace {

// The tests draw s(), mem_ and top_code() from the base. Comparing mem_.live() with 0 is how they
// find a node or buffer that was not given back.
class PackForms : public ziz_test::ValueTest {};

/* A value of each code with a body, filled with something recognisable. */
ziz_test::ValueNode pack_forms_sample(uint32_t code)
{
    ziz_test::ValueNode n;
    // The views of a ValueNode share storage, so each case fills the view that belongs to its code
    // and the callers then pass &n.d whatever the code is.
    switch (code) {
    case NTYPE_CHAR: case NTYPE_VARCHAR2: case NTYPE_VARCHAR: case NTYPE_BINARY:
    case NTYPE_VARBINARY:
        n = ziz_test::value_str("abc", 2);
        break;
    case NTYPE_BLOB: case NTYPE_CLOB: {
        // The length 13 must be given because the literal contains zero bytes, at which a plain C
        // string would end. The whole payload is 13 + 34 + 2 = 49 bytes. Being static, it also
        // outlives the returned node.
        static const std::string lob = std::string("\x01\x11\x22\x33\x44\x55\x66\x00\x00\x02\x00\x00\x00", 13) +
            std::string(34, '\xFF') + "hi";
        nstr_assign_fast(&n.s, static_cast<uint32_t>(lob.size()),
                         reinterpret_cast<const uint8_t*>(lob.data()));
        break;
    }
    case NTYPE_BIGINT: case NTYPE_DOUBLE:
        // All eight bytes differ, so a swapped or dropped byte shows up in the output. DOUBLE uses
        // the same bit pattern because the tests compare bytes, not numbers.
        n.b.val = 0x0102030405060708;
        break;
    case NTYPE_DEC: case NTYPE_DEC_INT32: case NTYPE_DEC_INT64:
        EXPECT_EQ(xdec_from_char(&n.x.val, "-12.5", 5), 0);
        break;
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_TIME_TZ:
    case NTYPE_DATETIME_TZ: case NTYPE_DATETIME2: case NTYPE_DATETIME2_TZ:
        // 2024 is a leap year, so 29 February is a real date.
        zqtime_set_year(&n.t.val, 2024);
        zqtime_set_month(&n.t.val, 2);
        zqtime_set_day(nullptr, &n.t.val, 29);
        zqtime_set_hour(&n.t.val, 13);
        zqtime_set_min(&n.t.val, 14);
        n.t.val.tz = 480;
        break;
    case NTYPE_INTERVAL_YM:
        n.ym.val.years = 3;
        n.ym.val.months = 4;
        break;
    case NTYPE_ROWID:
        n.id.val = zqrd{1, 2, 3};
        break;
    default:
        // Codes not listed above share this four-byte pattern, including those that have no body
        // and must ignore it.
        n.i.val = 0x01020304;
        break;
    }
    // Set last and for all codes alike. Callers that want another state overwrite the flag and
    // leave the value in place.
    n.d.flag = DOP_FLAG_VALUE;
    return n;
}

// The form is a two-byte code and a four-byte state, low byte first, then the body. INTEGER 5
// takes 2 + 4 + 4 = 10 bytes, and a null stops after the 6 of the header. A string adds its length
// and blank count as words, and the blanks themselves are not written. The three ROWID parts take
// 2, 4 and 6 bytes with the high byte first, unlike the header.
TEST_F(PackForms, PackedBytes)
{
    struct Case {
        const char* what;
        uint32_t code;
        ziz_test::ValueNode node;
        const char* hex;
    };
    ziz_test::ValueNode null_int;
    ziz_test::ValueNode five;
    five.i.flag = DOP_FLAG_VALUE;
    five.i.val = 5;
    ziz_test::ValueNode rowid;
    rowid.id.flag = DOP_FLAG_VALUE;
    rowid.id.val = zqrd{1, 2, 3};
    ziz_test::ValueNode boolean;
    boolean.i.flag = DOP_FLAG_VALUE;
    boolean.i.val = 1;
    const std::vector<Case> cases = {
        {"null INTEGER", NTYPE_INT, null_int, "070000000000"},
        {"INTEGER 5", NTYPE_INT, five, "07000100000005000000"},
        {"VARCHAR ab and a blank", NTYPE_VARCHAR, ziz_test::value_str("ab", 1),
         "0200" "01000000" "02000000" "01000000" "6162"},
        {"ROWID", NTYPE_ROWID, rowid, "1c00" "01000000" "000100000002000000000003"},
        {"BOOLEAN is a bare header", NTYPE_BOOLEAN, boolean, "0d0001000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t out[64];
        // The filler makes a write past the end visible: the byte right after the reported length
        // must still be 0xEE.
        std::memset(out, 0xEE, sizeof out);
        const uint32_t n = dop_data_pack(out, nullptr, &c.node.d, c.code);
        EXPECT_EQ(ziz_test::value_show(out, n), c.hex);
        EXPECT_EQ(out[n], 0xEE);
        // Callers size their buffers from these functions, so both must agree exactly with what
        // the packer writes.
        EXPECT_EQ(dop_data_size_calc(&c.node.d, c.code), n);
        EXPECT_EQ(dop_data_pack_get_len(&c.node.d, c.code), n);
    }

    /* A scaled decimal packs as a DEC and comes back as one. */
    ziz_test::ValueNode d = pack_forms_sample(NTYPE_DEC_INT64);
    uint8_t out[64];
    const uint32_t n = dop_data_pack(out, nullptr, &d.d, NTYPE_DEC_INT64);
    // The 6 bytes of the header plus 28 of decimal body.
    ASSERT_EQ(n, 34u);
    EXPECT_EQ(ziz_test::value_show(out, 2), "0900");
    dop_data* back = nullptr;
    // Starts at a value that is neither success nor an error, so the check for 0 proves that the
    // reader wrote it.
    int32_t code = 5;
    ASSERT_EQ(dop_data_unpack(s(), mem_.get(), out, &back, &code), n);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(xdec_cmp(&reinterpret_cast<dop_dec*>(back)->val, &d.x.val), 0);
    // Freed under the code that was read back, not the one that was packed, because the node is
    // now a plain DEC.
    dop_data_free(s(), mem_.get(), back, NTYPE_DEC);
}

TEST_F(PackForms, EveryCodeSurvivesThePackedForms)
{
    for (uint32_t code = 0; code <= NTYPE_ROWID; ++code) {
        // A scaled decimal would not come back under its own code, as the previous test shows for
        // NTYPE_DEC_INT64. Code 4 names no type.
        if (code == 4 || code == NTYPE_DEC_INT32 || code == NTYPE_DEC_INT64)
            continue;
        for (uint32_t state : {DOP_FLAG_NULL, DOP_FLAG_VALUE, DOP_FLAG_SPECIAL_NULL, DOP_FLAG_MIN,
                               DOP_FLAG_MAX, DOP_FLAG_NULL_EX, DOP_FLAG_NOVALUE}) {
            if (state == DOP_FLAG_NOVALUE && code != NTYPE_BOOLEAN)
                continue;
            SCOPED_TRACE("code " + std::to_string(code) + " state " + std::to_string(state));
            // Built afresh for each state. Only the flag is changed, so a state with no body still
            // has a value lying in the node, which the packer must leave out.
            ziz_test::ValueNode v = pack_forms_sample(code);
            v.d.flag = state;
            for (bool lob_field : {false, true}) {
                // Room enough for the longest sample: the 49-byte LOB payload with its 6-byte
                // header and two 4-byte words comes to 63 in the plain form.
                std::vector<uint8_t> out(128, 0xEE);
                const uint32_t n = lob_field
                    ? dop_data_pack_with_lob_phy_rec(out.data(), &v.d, code)
                    : dop_data_pack(out.data(), nullptr, &v.d, code);
                EXPECT_EQ(lob_field ? dop_data_size_calc_with_lob_phy_rec(&v.d, code)
                                    : dop_data_size_calc(&v.d, code),
                          n);
                EXPECT_EQ(out[n], 0xEE);
                // The readers are given exactly n bytes, so one that needed more than the packer
                // wrote would refuse the input and fail the test.
                dop_data* back = nullptr;
                int32_t rc = 0;
                const uint32_t used = lob_field
                    ? ziz_types::dop_data_unpack_with_lob_phy_rec_bounded(s(), mem_.get(),
                                                                          out.data(), n, &back, &rc)
                    : ziz_types::dop_data_unpack_bounded(s(), mem_.get(), out.data(), n, &back,
                                                         &rc);
                const bool lob = code == NTYPE_BLOB || code == NTYPE_CLOB;
                if (lob_field && lob) {
                    /* The field comes back as the payload it was made of,
                       extension marked invalid, and packs to the same field. */
                    ASSERT_EQ(rc, 0);
                    ASSERT_NE(back, nullptr);
                    EXPECT_EQ(used, n);
                    std::vector<uint8_t> again(128, 0);
                    EXPECT_EQ(dop_data_pack_with_lob_phy_rec(again.data(), back, code), n);
                    EXPECT_EQ(ziz_test::value_show(again.data(), n),
                              ziz_test::value_show(out.data(), n));
                    dop_data_free(s(), mem_.get(), back, code);
                    continue;
                }
                // For codes other than the LOBs this form is checked for size and overrun only.
                // Whatever node the reader made must still be freed, or the count at the end of
                // the test would not be 0.
                if (lob_field) {
                    if (back != nullptr)
                        dop_data_free(s(), mem_.get(), back, code);
                    continue;
                }
                /* A long payload comes back in whatever state carried it,
                   and freeing the node gives its buffer back (checked
                   below). */
                ASSERT_EQ(rc, 0);
                // Success with no node: the reader takes the two-byte code and stops, even if the
                // packer wrote a state after it. There is nothing to free.
                if (back == nullptr) {
                    EXPECT_EQ(used, 2u) << "a code without a body";
                    continue;
                }
                EXPECT_EQ(used, n);
                EXPECT_EQ(back->flag, state);
                // Packing the node again and comparing bytes checks the value without needing a
                // comparison for each node type.
                std::vector<uint8_t> again(128, 0);
                EXPECT_EQ(dop_data_pack(again.data(), nullptr, back, code), n);
                EXPECT_EQ(ziz_test::value_show(again.data(), n), ziz_test::value_show(out.data(), n));
                dop_data_free(s(), mem_.get(), back, code);
            }

            /* The length-prefixed form keeps the value or nothing. */
            std::vector<uint8_t> simple(128, 0xEE);
            // This form has no code and no state of its own, so the reader below has to be told
            // the code.
            const uint32_t m = dop_data_pack_simple(s(), simple.data(), &v.d, code);
            EXPECT_EQ(dop_data_size_calc_simple(&v.d, code), m);
            EXPECT_EQ(simple[m], 0xEE);
            if (state != DOP_FLAG_VALUE) {
                // All states other than a plain value collapse into the one length word 0xFFFE,
                // low byte first. Which state it was cannot be recovered, so there is no round
                // trip to check.
                EXPECT_EQ(ziz_test::value_show(simple.data(), m), "feff");
                continue;
            }
            ziz_test::ValueNode back;
            int32_t rc = 0;
            EXPECT_EQ(ziz_types::dop_data_unpack_simple_bounded(s(), mem_.get(), simple.data(), m,
                                                                code, &back.d, &rc),
                      m);
            ASSERT_EQ(rc, 0);
            std::vector<uint8_t> again(128, 0);
            EXPECT_EQ(dop_data_pack_simple(s(), again.data(), &back.d, code), m);
            EXPECT_EQ(ziz_test::value_show(again.data(), m), ziz_test::value_show(simple.data(), m));
            // The node lives on the stack, so dop_data_free must not be called on it. Only a
            // payload buffer hanging from it is released, after the repacking above has read it.
            if (ziz_types::has_nstr_payload(code))
                nstr_clear(s(), mem_.get(), &back.s);
        }
    }
    // Checked once for all codes, states and forms, so a single buffer left behind anywhere in the
    // loops fails here.
    EXPECT_EQ(mem_.live(), 0u);
}

// The two string types differ in their blanks. CHAR writes length 2, a two-byte blank count of 3,
// then the text. VARCHAR writes the blanks out and counts them, so two letters and two blanks have
// length 4.
TEST_F(PackForms, LengthPrefixedBytes)
{
    struct Case {
        const char* what;
        uint32_t code;
        ziz_test::ValueNode node;
        const char* hex;
    };
    // 258 is 0x0102, so its two low bytes differ: SMALLINT gives 02 01 and TINYINT keeps just the
    // 02. The BLOB row borrows the same node and must write a length of zero.
    ziz_test::ValueNode small;
    small.i.flag = DOP_FLAG_VALUE;
    small.i.val = 258;
    const std::vector<Case> cases = {
        {"CHAR ab and 3 blanks", NTYPE_CHAR, ziz_test::value_str("ab", 3), "020003006162"},
        {"VARCHAR ab and 2 blanks", NTYPE_VARCHAR, ziz_test::value_str("ab", 2),
         "040061622020"},
        {"VARBINARY", NTYPE_VARBINARY, ziz_test::value_str("\x01\x02"), "02000102"},
        {"SMALLINT 258", NTYPE_SMALLINT, small, "02000201"},
        {"TINYINT 258 keeps its low byte", NTYPE_TINYINT, small, "010002"},
        {"BLOB has no form", NTYPE_BLOB, small, "0000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t out[64];
        const uint32_t n = dop_data_pack_simple(s(), out, &c.node.d, c.code);
        EXPECT_EQ(ziz_test::value_show(out, n), c.hex);
    }
}

TEST_F(PackForms, BoundedReadersRefuseShortBytes)
{
    /* A string claiming 100 bytes with 4 present, a header cut short, a
       fixed width that the length word contradicts. */
    const struct {
        const char* hex;
    } packed[] = {
        {"0200" "01000000" "64000000" "00000000" "61626364"},
        {"070001"},
        {"0700" "01000000" "0500"},
        {"0900" "01000000" "c1"},
    };
    for (const auto& p : packed) {
        SCOPED_TRACE(p.hex);
        const std::vector<uint8_t> b = ziz_test::value_hex(p.hex);
        dop_data* node = nullptr;
        int32_t rc = 0;
        // A refusal has to show in three ways: nothing consumed, a negative code and no node, so
        // that a caller has nothing to free.
        EXPECT_EQ(ziz_types::dop_data_unpack_bounded(s(), mem_.get(), b.data(),
                                                     static_cast<uint32_t>(b.size()), &node, &rc),
                  0u);
        EXPECT_LT(rc, 0);
        EXPECT_EQ(node, nullptr);
    }
    // A reader may take memory before it finds the bytes too short; this shows that it was given
    // back.
    EXPECT_EQ(mem_.live(), 0u);

    // Having the claimed bytes is not enough for a fixed width: the INT rows claim 3 and 5 where 4
    // are needed, and the ROWID row claims 11 instead of 12. The last row is a CHAR whose blank
    // count word is absent after the length.
    const struct {
        uint32_t code;
        const char* hex;
    } simple[] = {
        {NTYPE_VARCHAR, "0a006162"},
        {NTYPE_INT, "0300010203"},
        {NTYPE_INT, "050001020304ff"},
        {NTYPE_ROWID, "0b00" "0001000000020000000000"},
        {NTYPE_DEC, "1600" "c1020202020202020202020202020202020202020202"},
        {NTYPE_CHAR, "0200"},
    };
    for (const auto& c : simple) {
        SCOPED_TRACE(c.hex);
        const std::vector<uint8_t> b = ziz_test::value_hex(c.hex);
        ziz_test::ValueNode n;
        int32_t rc = 0;
        EXPECT_EQ(ziz_types::dop_data_unpack_simple_bounded(s(), mem_.get(), b.data(),
                                                            static_cast<uint32_t>(b.size()),
                                                            c.code, &n.d, &rc),
                  0u);
        EXPECT_LT(rc, 0);
    }
}

TEST_F(PackForms, ClassValuesCarryTheirClassWordAndImage)
{
    /* Type 119, the state, class word 42, image length, blank count, then
       the image. */
    const std::string long_image(60, 'q');
    // The 60 image bytes as hex, so that the same text serves as input and as the expected output.
    // The length word for it is 3c, which is 60.
    std::string long_hex;
    for (char ch : long_image)
        long_hex += ziz_test::value_show(reinterpret_cast<const uint8_t*>(&ch), 1);
    // States 1 and 3 carry a class word and an image. States 0 and 6 are a bare header, so the
    // image and blanks in those rows are placeholders that are not compared.
    const struct {
        const char* what;
        std::string hex;
        uint32_t flag;
        std::string image;
        uint32_t blanks;
    } cases[] = {
        {"a value", "7700" "01000000" "2a000000" "02000000" "03000000" "6162", 1, "ab", 3},
        {"an empty image", "7700" "01000000" "2a000000" "00000000" "00000000", 1, "", 0},
        {"a long image", "7700" "01000000" "2a000000" "3c000000" "00000000" + long_hex, 1,
         long_image, 0},
        {"special null keeps its image", "7700" "03000000" "2a000000" "01000000" "00000000" "7a",
         3, "z", 0},
        {"null", "7700" "00000000", 0, "", 0},
        {"upper bound", "7700" "06000000", 6, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> b = ziz_test::value_hex(c.hex);
        const auto n = static_cast<uint32_t>(b.size());
        dop_data* node = nullptr;
        int32_t rc = 5;
        ASSERT_EQ(ziz_types::dop_data_unpack_bounded(s(), mem_.get(), b.data(), n, &node, &rc), n);
        ASSERT_EQ(rc, 0);
        ASSERT_NE(node, nullptr);
        auto* o = reinterpret_cast<dop_obj*>(node);
        EXPECT_EQ(o->flag, c.flag);
        // True only for rows with a body. For a bare header there is no class word or image in the
        // bytes to compare with.
        if (n > DOP_PACK_HDR_LEN) {
            EXPECT_EQ(o->cls_word, 42u);
            // The image has a state of its own, which is a plain value even when the object around
            // it is a special null.
            EXPECT_EQ(o->obj.flag, DOP_FLAG_VALUE);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(o->obj.data), o->obj.len),
                      c.image);
            EXPECT_EQ(o->obj.n_blank, c.blanks);
        }
        /* It packs back to the same bytes, and its size says so. */
        EXPECT_EQ(dop_data_size_calc(node, NTYPE_CLASS), n);
        // One byte longer than the form, to leave room for the filler that must survive.
        std::vector<uint8_t> again(n + 1, 0xEE);
        EXPECT_EQ(dop_data_pack(again.data(), nullptr, node, NTYPE_CLASS), n);
        EXPECT_EQ(ziz_test::value_show(again.data(), n), c.hex);
        EXPECT_EQ(again[n], 0xEE);
        // The image buffer is released first and the node second. The other order would reach into
        // a node that has already been freed.
        nstr_clear(s(), mem_.get(), &o->obj);
        dop_data_free(s(), mem_.get(), node, NTYPE_CLASS);
        EXPECT_EQ(mem_.live(), 0u);
    }

    /* The image must be there; a failed allocation leaves nothing. */
    for (const char* hex : {"7700" "01000000" "2a000000" "05000000" "00000000" "61",
                            "7700" "01000000" "2a000000" "0200", "7700" "0900000000"}) {
        // The rows are an image of 5 bytes with 1 present, an image length cut after two of its
        // four bytes, and a state of 9, which is refused although the header is complete.
        SCOPED_TRACE(hex);
        const std::vector<uint8_t> b = ziz_test::value_hex(hex);
        dop_data* node = nullptr;
        int32_t rc = 0;
        EXPECT_EQ(ziz_types::dop_data_unpack_bounded(s(), mem_.get(), b.data(),
                                                     static_cast<uint32_t>(b.size()), &node, &rc),
                  0u);
        EXPECT_EQ(rc, ZQERR_FAIL);
        EXPECT_EQ(node, nullptr);
    }
    const std::vector<uint8_t> b =
        ziz_test::value_hex("7700" "01000000" "2a000000" "3c000000" "00000000" + long_hex);
    // The bytes are intact, so the failure below comes from memory alone. The error must be both
    // in rc and in top_code(), and the zero live count shows that anything obtained before the
    // failure was released.
    mem_.fail_after(1);
    dop_data* node = nullptr;
    int32_t rc = 0;
    EXPECT_EQ(dop_data_unpack(s(), mem_.get(), b.data(), &node, &rc), 0u);
    EXPECT_EQ(rc, -503);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(top_code(), -503);
    EXPECT_EQ(mem_.live(), 0u);
}

}  // namespace
