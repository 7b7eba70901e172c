/* String, binary and LOB payloads: blank counting, inline against heap
   storage, what each setter clears, counts and owns, failing memory, the
   node-to-node copies, the LOB header and id, the readers and clearing. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "../params/params_fixture.h"
#include "../scalar/charset_state.h"
#include "base/byte_order.h"
#include "fake_dta_host.h"
#include "hex_fixture.h"
#include "scalar/calc_var.h"
#include "types/nstr.h"

namespace {

using ziz_test::CountingObj;

// Checks how payload nodes store, copy, expose and release their bytes. Up to 48 stored bytes live
// in the node's inline area and longer ones in a buffer from the memory object passed in, so most
// tests probe that border and compare allocation and free counts. Setters fill a node, the readers
// turn it back into text with its counted blanks, and the clears return the buffer according to
// the node's state. Refused allocations must leave a null node and an error under the setter's own
// name. LOB values use the same nodes with a 47-byte header before the data.
const uint8_t* u8(const char* s) { return reinterpret_cast<const uint8_t*>(s); }

std::string value_of(const dop_nstr& n)
{
    // Room for the counted blanks and the closing NUL; the returned count leaves the NUL out.
    std::vector<char> buf(n.len + n.n_blank + 1);
    const uint32_t k = nstr_set_str_value(buf.data(), nullptr, &n);
    return std::string(buf.data(), k);
}

dop_nstr empty_node()
{
    dop_nstr n{};
    n.data = n.inline_data;
    return n;
}

class Payload : public ziz_test::ParamsTest {
protected:
    void* s() { return &sess_; }
    // Name of the function that pushed the newest error, or an empty string, so that a string
    // comparison works on an empty stack too.
    const char* top_func() const
    {
        return stk_->count == 0 ? "" : stk_->entries[stk_->count - 1].func;
    }
    CountingObj mem;
};

TEST_F(Payload, CountedSettersKeepTrailingBlanksAsACount)
{
    // Just the blanks at the end are counted: leading and inner ones are data, a tab is not a
    // blank, and a value made of blanks has length 0.
    struct Case {
        std::string in;
        uint32_t len, blanks;
    } cases[] = {{"abc   ", 3, 3}, {"   ", 0, 3}, {"a\t", 2, 0}, {"", 0, 0}, {" a ", 2, 1},
        {std::string(20, 'x') + std::string(17, ' '), 20, 17},
        {std::string(9, ' ') + "z" + std::string(8, ' '), 10, 8}};
    for (const auto& c : cases) {
        dop_nstr n = empty_node();
        ASSERT_EQ(nstr_assign_const_ex(s(), mem.get(), &n, static_cast<uint32_t>(c.in.size()),
                                       u8(c.in.data())),
                  0);
        EXPECT_EQ(n.flag, 1u);
        EXPECT_EQ(n.len, c.len) << '"' << c.in << '"';
        EXPECT_EQ(n.n_blank, c.blanks) << '"' << c.in << '"';
        EXPECT_EQ(value_of(n), c.in);
    }
    // The longest input, 20 + 17 = 37 bytes, still fits inline.
    EXPECT_EQ(mem.allocs(), 0);
}

TEST_F(Payload, FortyEightBytesInlineFortyNineOnTheHeap)
{
    const std::string b48(48, 'q'), b49(49, 'r');
    dop_nstr n = empty_node();
    ASSERT_EQ(nstr_assign_const_ex(s(), mem.get(), &n, 48, u8(b48.data())), 0);
    EXPECT_EQ(n.data, n.inline_data);
    EXPECT_EQ(mem.allocs(), 0);
    ASSERT_EQ(nstr_assign_const_ex(s(), mem.get(), &n, 49, u8(b49.data())), 0);
    EXPECT_NE(n.data, n.inline_data);
    EXPECT_TRUE(mem.owns(n.data));
    EXPECT_EQ(mem.allocs(), 1);
    EXPECT_EQ(mem.last_size(), 49u);
    /* Trailing blanks do not count toward the stored length. */
    const std::string padded = b48 + "   ";
    // 51 bytes come in, but three are counted blanks, so 48 are stored and the value returns to
    // the inline area. The 49-byte buffer is released on the way, which is the one free seen
    // below.
    ASSERT_EQ(nstr_assign_const_ex(s(), mem.get(), &n, 51, u8(padded.data())), 0);
    EXPECT_EQ(n.data, n.inline_data);
    EXPECT_EQ(mem.frees(), 1);
    EXPECT_EQ(value_of(n), padded);
    nstr_clear(s(), mem.get(), &n);
    EXPECT_EQ(mem.live(), 0u);
}

/* Every allocating setter from bytes: does it release the old payload,
   which blanks does it count or write, and is the owner reset. The
   destination starts with a 60-byte heap value and a foreign owner. */
TEST_F(Payload, SetterTable)
{
    using Setter = int32_t (*)(void*, rt_memobj*, dop_nstr*, const std::string&);
    // One row per setter. The lambdas capture nothing, so they convert to the plain Setter
    // pointer, and each name must match its function exactly, because it is compared with the name
    // on the error stack.
    struct Case {
        const char* name;
        Setter set;
        bool clears;
        // Three groups show in the numbers. Counting setters give 2 + 2, or 2 + 7 where five more
        // blanks are passed. Setters that write blanks as data give 4 + 3 = 7 or 4 + 1 = 5 with
        // none counted. Binary setters keep all four bytes.
        uint32_t len, blanks; /* for the input "ab  " */
    } cases[] = {
        {"nstr_assign_const", [](void* ss, rt_memobj* m, dop_nstr* n, const std::string& t) {
             return nstr_assign_const(ss, m, n, t.c_str()); }, true, 2, 2},
        {"nstr_assign_const_ex", [](void* ss, rt_memobj* m, dop_nstr* n, const std::string& t) {
             return nstr_assign_const_ex(ss, m, n, uint32_t(t.size()), u8(t.data())); },
         true, 2, 2},
        {"nstr_assign_const_ex_no_clear",
         [](void* ss, rt_memobj* m, dop_nstr* n, const std::string& t) {
             return nstr_assign_const_ex_no_clear(ss, m, n, uint32_t(t.size()), u8(t.data())); },
         false, 2, 2},
        {"nstr_assign_const_ex2_no_clear",
         [](void* ss, rt_memobj* m, dop_nstr* n, const std::string& t) {
             return nstr_assign_const_ex2_no_clear(ss, m, n, uint32_t(t.size()), 5,
                                                   u8(t.data())); },
         false, 2, 7},
        {"nstr_assign_const_ex_no_blank",
         [](void* ss, rt_memobj* m, dop_nstr* n, const std::string& t) {
             return nstr_assign_const_ex_no_blank(ss, m, n, uint32_t(t.size()), u8(t.data()),
                                                  0xFFFF); },
         true, 2, 1 /* 2 + 0xFFFF kept to 16 bits */},
        {"nstr_assign_with_blank_no_clear_ex",
         [](void* ss, rt_memobj* m, dop_nstr* n, const std::string& t) {
             return nstr_assign_with_blank_no_clear_ex(ss, m, n, u8(t.data()),
                                                       uint32_t(t.size()), 3); },
         false, 7, 0},
        {"nstr_assign_const_with_blank_no_clear",
         [](void* ss, rt_memobj* m, dop_nstr* n, const std::string& t) {
             return nstr_assign_const_with_blank_no_clear(ss, m, n, u8(t.data()),
                                                          uint32_t(t.size()), 1); },
         false, 5, 0},
        {"binary_assign_const_ex", [](void* ss, rt_memobj* m, dop_nstr* n, const std::string& t) {
             return binary_assign_const_ex(ss, m, n, uint32_t(t.size()), u8(t.data())); },
         true, 4, 0},
        {"binary_assign_const_ex_no_clear",
         [](void* ss, rt_memobj* m, dop_nstr* n, const std::string& t) {
             return binary_assign_const_ex_no_clear(ss, m, n, uint32_t(t.size()),
                                                    u8(t.data())); },
         false, 4, 0},
    };
    const std::string long_value(60, 'L');
    CountingObj other;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingObj m;
        dop_nstr n = empty_node();
        ASSERT_EQ(binary_assign_const_ex(s(), m.get(), &n, 60, u8(long_value.data())), 0);
        // A setter that does not clear first overwrites the data pointer, so the old buffer is
        // remembered here and freed by hand below; otherwise it would count as live.
        uint8_t* const old = n.data;
        // An owner other than the memory object in use shows whether the setter resets the field.
        n.owner = other.get();
        ASSERT_EQ(c.set(s(), m.get(), &n, "ab  "), 0);
        EXPECT_EQ(n.flag, 1u);
        EXPECT_EQ(n.len, c.len);
        EXPECT_EQ(n.n_blank, c.blanks);
        EXPECT_EQ(n.data, n.inline_data);
        EXPECT_EQ(n.owner, nullptr);
        EXPECT_EQ(m.frees(), c.clears ? 1 : 0);
        if (!c.clears)
            nstr_data_free(s(), m.get(), old);
        /* The same setter on a long input allocates exactly once, and under
           a refusing memory object leaves the node null with -503 pushed
           under its own name. */
        const std::string big = std::string(70, 'b') + "  ";
        // The node is inline at this point, so even a setter that does not clear has no earlier
        // buffer to lose.
        ASSERT_EQ(c.set(s(), m.get(), &n, big), 0);
        EXPECT_TRUE(m.owns(n.data));
        // The buffer must go back before the refused call, since a setter that does not clear
        // would drop the pointer to it.
        nstr_clear(s(), m.get(), &n);
        EXPECT_EQ(m.live(), 0u);
        m.fail_after(0);
        zqerr_stk_clear(&sess_);
        EXPECT_EQ(c.set(s(), m.get(), &n, big), -503);
        EXPECT_EQ(n.flag, 0u);
        EXPECT_EQ(top_code(), -503);
        // The error has to carry the name of the setter called, even where one setter could be
        // built on another.
        EXPECT_STREQ(top_func(), c.name);
    }
}

TEST_F(Payload, NullTextIsAnEmptyValue)
{
    dop_nstr n = empty_node();
    // A null pointer gives a value of length 0 in state 1, not a null node.
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), &n, nullptr), 0);
    EXPECT_EQ(n.flag, 1u);
    EXPECT_EQ(n.len, 0u);
    EXPECT_EQ(n.n_blank, 0u);
}

// These setters take no memory object. Up to 48 bytes are copied inline; beyond that the node
// points at the caller's bytes, which must outlive it.
TEST_F(Payload, FastSettersBorrowAboveFortyEight)
{
    const std::string b48(48, 'x'), b60 = std::string(57, 'y') + "   ";
    dop_nstr n = empty_node();
    nstr_assign_fast(&n, 48, u8(b48.data()));
    EXPECT_EQ(n.data, n.inline_data);
    EXPECT_EQ(value_of(n), b48);
    // The plain fast setter does not look for blanks, so the three at the end of b60 stay inside
    // the length of 60.
    nstr_assign_fast(&n, 60, u8(b60.data()));
    EXPECT_EQ(n.data, u8(b60.data()));
    EXPECT_EQ(n.n_blank, 0u);
    nstr_assign_fast_with_blank(&n, 10, 4, u8(b60.data()));
    EXPECT_EQ(n.data, n.inline_data);
    EXPECT_EQ(value_of(n), std::string(10, 'y') + "    ");
    // This one does count them: 57 bytes and 3 blanks, still borrowed from the caller.
    nstr_assign_fast_fill_blank(&n, 60, u8(b60.data()));
    EXPECT_EQ(n.len, 57u);
    EXPECT_EQ(n.n_blank, 3u);
    EXPECT_EQ(n.data, u8(b60.data()));
    // The first 51 bytes are all 'y', so no blank is split off and the length stays above 48.
    nstr_assign_fast_fill_blank(&n, 51, u8(b60.data()));
    EXPECT_EQ(n.data, u8(b60.data()));
    EXPECT_EQ(mem.allocs(), 0);
}

// Sets the length and provides storage for the caller to fill; the bytes are not set until then.
TEST_F(Payload, SkeletonReservesRoom)
{
    dop_nstr n = empty_node();
    ASSERT_EQ(nstr_skeleton_create(s(), mem.get(), &n, 100), 0);
    EXPECT_EQ(n.len, 100u);
    EXPECT_TRUE(mem.owns(n.data));
    std::memset(n.data, 'k', 100);
    // Asking for less room releases the earlier buffer and goes back to the inline area.
    ASSERT_EQ(nstr_skeleton_create(s(), mem.get(), &n, 20), 0);
    EXPECT_EQ(n.data, n.inline_data);
    EXPECT_EQ(mem.live(), 0u);
    ASSERT_EQ(nstr_pre_assign_space(s(), mem.get(), &n, 49), 0);
    EXPECT_EQ(mem.live(), 1u);
    nstr_clear(s(), mem.get(), &n);
    EXPECT_EQ(mem.live(), 0u);
}

TEST_F(Payload, NodeCopiesPassNullLikeStatesBare)
{
    // "Bare" means that the state is copied and the data pointer is null. nstr_assign does this
    // for each listed state but 1, whereas nstr_assign_with_blank copies the bytes for states 3
    // and 8 and marks the result as a value.
    struct Case {
        uint32_t state;
        bool bare_plain, bare_with_blank;
    } cases[] = {{0, true, true}, {3, true, false}, {5, true, true}, {6, true, true},
        {8, true, false}, {1, false, false}};
    for (const auto& c : cases) {
        dop_nstr src = empty_node();
        ASSERT_EQ(nstr_assign_const(s(), mem.get(), &src, "xy  "), 0);
        // Changing the state afterwards loses no memory, since "xy  " is stored inline.
        src.flag = c.state;
        dop_nstr a = empty_node(), b = empty_node();
        ASSERT_EQ(nstr_assign(s(), mem.get(), &a, &src), 0);
        ASSERT_EQ(nstr_assign_with_blank(s(), mem.get(), &b, &src), 0);
        SCOPED_TRACE(c.state);
        EXPECT_EQ(a.flag, c.bare_plain ? c.state : 1u);
        EXPECT_EQ(a.data == nullptr, c.bare_plain);
        EXPECT_EQ(b.flag, c.bare_with_blank ? c.state : 1u);
        EXPECT_EQ(b.data == nullptr, c.bare_with_blank);
        if (!c.bare_plain) {
            EXPECT_EQ(a.len, 2u);
            EXPECT_EQ(a.n_blank, 2u);
        }
        if (!c.bare_with_blank) {
            // The two counted blanks have become data: 2 + 2 turns into 4 + 0.
            EXPECT_EQ(b.len, 4u);
            EXPECT_EQ(b.n_blank, 0u);
            EXPECT_EQ(value_of(b), "xy  ");
        }
    }
}

TEST_F(Payload, DeepCopyOwnsItsBytes)
{
    const std::string text = std::string(80, 'd') + "  ";
    dop_nstr src = empty_node(), dst = empty_node();
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), &src, text.c_str()), 0);
    ASSERT_EQ(nstr_assign(s(), mem.get(), &dst, &src), 0);
    EXPECT_NE(dst.data, src.data);
    EXPECT_EQ(value_of(dst), text);
    EXPECT_EQ(mem.live(), 2u);
    /* Assigning a node to itself, or bytes it already shows, does nothing. */
    ASSERT_EQ(nstr_assign(s(), mem.get(), &dst, &dst), 0);
    dop_nstr view = empty_node();
    // The view shares the heap buffer of dst and does not own it. It is not cleared at the end,
    // because that would free the same buffer a second time.
    nstr_assign_without_alloc(&view, &dst);
    ASSERT_EQ(nstr_assign(s(), mem.get(), &view, &dst), 0);
    EXPECT_EQ(mem.allocs(), 2);
    /* A whole-node copy of an inline value points at its own inline area. */
    dop_nstr small = empty_node(), copy = empty_node();
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), &small, "short"), 0);
    nstr_assign_without_alloc(&copy, &small);
    EXPECT_EQ(copy.data, copy.inline_data);
    // Overwriting the source's inline bytes must not show through in the copy.
    std::memset(small.inline_data, 'Z', 5);
    EXPECT_EQ(value_of(copy), "short");
    nstr_clear(s(), mem.get(), &src);
    nstr_clear(s(), mem.get(), &dst);
    EXPECT_EQ(mem.live(), 0u);
}

TEST_F(Payload, BySelfAllocatesFromTheOwner)
{
    CountingObj owner;
    const std::string text = std::string(50, 'o') + " ";
    dop_nstr src = empty_node(), dst = empty_node();
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), &src, text.c_str()), 0);
    // The by_self setters take no memory object; they allocate from and free to the node's owner,
    // so it must be set first and outlive the buffer.
    dst.owner = owner.get();
    ASSERT_EQ(nstr_assign_by_self(s(), &dst, &src), 0);
    EXPECT_TRUE(owner.owns(dst.data));
    EXPECT_EQ(dst.owner, owner.get());
    EXPECT_EQ(dst.n_blank, 1u);
    ASSERT_EQ(nstr_assign_with_blank_by_self(s(), &dst, &src), 0);
    // The 50-byte buffer of the first copy is released, and the new one holds 50 + 1 = 51 bytes
    // because the blank is now data.
    EXPECT_EQ(owner.frees(), 1);
    EXPECT_EQ(dst.len, 51u);
    EXPECT_EQ(dst.n_blank, 0u);
    owner.fail_after(0);
    zqerr_stk_clear(&sess_);
    src.len = 60;
    std::string t2(60, 'p');
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), &src, t2.c_str()), 0);
    // Sixty bytes do not fit inline, so the copy has to ask the owner and is refused. The previous
    // buffer is gone all the same: the node ends up null and the owner has nothing live.
    EXPECT_EQ(nstr_assign_with_blank_by_self(s(), &dst, &src), -503);
    EXPECT_STREQ(top_func(), "nstr_assign_with_blank_by_self");
    EXPECT_EQ(dst.flag, 0u);
    EXPECT_EQ(owner.live(), 0u);
    nstr_clear(s(), mem.get(), &src);
}

TEST_F(Payload, LobPayloadOfTenBytes)
{
    /* kind 1, id all ones, length 10, locator words zero, extension marked
       invalid (21-38 all ones, 39-46 zero), then the data. */
    std::vector<uint8_t> want;
    std::string error;
    ASSERT_TRUE(ziz_test::parse_hex_fixture(
        "01 ffffffffffffffff 0a000000 0000000000000000"
        " ffffffff ffff ffffffffffffffffffffffff 0000000000000000"
        " 30313233343536373839",
        want, error))
        << error;
    dop_nstr n = empty_node();
    ASSERT_EQ(nblob_assign_const(s(), mem.get(), &n, u8("0123456789"), 10), 0);
    // 47 header bytes plus 10 of data. This is asserted before the bytes are read through the
    // length.
    ASSERT_EQ(n.len, 57u);
    EXPECT_EQ(n.n_blank, 0u);
    EXPECT_EQ(std::vector<uint8_t>(n.data, n.data + n.len), want);
    /* Blanks are written into the data; one byte of data still fits inline. */
    ASSERT_EQ(nblob_assign_const_with_blank(s(), mem.get(), &n, u8("ab"), 2, 3), 0);
    EXPECT_EQ(n.len, 52u);
    // Byte 9 is the low byte of the little-endian length, after the kind byte and the 8-byte id;
    // it includes the blanks, 2 + 3 = 5.
    EXPECT_EQ(n.data[9], 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(n.data) + 47, 5), "ab   ");
    // 47 + 1 = 48 is the largest LOB payload that stays inline, so the earlier buffer is released
    // and the node needs no clearing.
    ASSERT_EQ(nblob_assign_const(s(), mem.get(), &n, u8("a"), 1), 0);
    EXPECT_EQ(n.data, n.inline_data);
    EXPECT_EQ(mem.live(), 0u);
}

// Kept at namespace scope because the sequence number source is a plain function pointer and
// cannot capture a local.
uint16_t seqno_value = 0xFFFF;
uint16_t seqno_source() { return seqno_value; }

TEST_F(Payload, LobIdCarriesTheInstanceSequenceNumber)
{
    ziz_test::FakeDtaHost host(ziz_test::FakeDtaHost::Install::full);
    host.seqno = 0x0042;
    ziz_types::set_self_seqno_source(&seqno_source);
    // The source's value is used unless it is 0xFFFF; then ZPC mode 1 takes the host's number and
    // mode 0 leaves the top bits at zero. In the last row the source supplies 7, so the host is
    // not used although a ZPC mode is on.
    struct Case {
        uint16_t mpp;
        uint32_t zpc_mode;
        uint64_t want_top;
    } cases[] = {{0x0123, 0, 0x0123}, {0xFFFF, 0, 0}, {0xFFFF, 1, 0x0042}, {0x0007, 2, 0x0007}};
    for (const auto& c : cases) {
        uint8_t payload[47] = {1};
        zq_put_le64(payload + 1, 0x0000123456789ABCull);
        seqno_value = c.mpp;
        ziz_test::set_live(INI_PARA_ZPC_MODE, c.zpc_mode);
        nblob_blobid_append_ep_seq(payload);
        // The number goes into the top 16 bits of the id: 0x0123 with 0x0000123456789ABC gives
        // 0x0123123456789ABC. Removing it clears those bits again, so an id must keep to its low
        // 48 bits to survive the round trip.
        EXPECT_EQ(zq_get_le64(payload + 1), 0x0000123456789ABCull | (c.want_top << 48))
            << c.mpp << " " << c.zpc_mode;
        nblob_blobid_remove_ep_seq(payload);
        EXPECT_EQ(zq_get_le64(payload + 1), 0x0000123456789ABCull);
    }
    /* A ZPC system without slot 19 leaves the id alone. */
    global_dta_hook[DTA_HOOK_OWN_SEQNO] = nullptr;
    seqno_value = 0xFFFF;
    ziz_test::set_live(INI_PARA_ZPC_MODE, 1);
    uint8_t payload[47] = {1};
    nblob_blobid_append_ep_seq(payload);
    EXPECT_EQ(zq_get_le64(payload + 1), 0u);
    // The live parameter and the source are process-wide, so both are put back for later tests.
    ziz_test::set_live(INI_PARA_ZPC_MODE, 0);
    ziz_types::set_self_seqno_source(nullptr);
}

TEST_F(Payload, ObjectNodesCopyClassWordAndPayload)
{
    dop_obj src{}, dst{};
    // The embedded payload node needs its data pointer set to its own inline area before a setter
    // uses it, as zeroing alone leaves it null.
    src.obj.data = src.obj.inline_data;
    dst.obj.data = dst.obj.inline_data;
    src.flag = 1;
    src.cls_word = 0x1234;
    const std::string image(90, 'i');
    ASSERT_EQ(binary_assign_const_ex(s(), mem.get(), &src.obj, 90, u8(image.data())), 0);
    ASSERT_EQ(nblob_obj_assign(s(), mem.get(), &dst, &src), 0);
    EXPECT_EQ(dst.cls_word, 0x1234u);
    EXPECT_EQ(value_of(dst.obj), image);
    // At 90 bytes both payloads are on the heap; the copy has its own buffer, so each node is
    // cleared separately.
    EXPECT_NE(dst.obj.data, src.obj.data);
    nstr_clear(s(), mem.get(), &src.obj);
    nstr_clear(s(), mem.get(), &dst.obj);
    EXPECT_EQ(mem.live(), 0u);
}

TEST_F(Payload, Readers)
{
    dop_nstr n = empty_node();
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), &n, "hello   "), 0);
    char buf[32];
    EXPECT_EQ(nstr_get_const_value(&n, buf), 8u);
    EXPECT_STREQ(buf, "hello   ");
    uint8_t raw[16];
    // The fill value marks the byte after the eight copied ones; it must survive, because this
    // reader writes no NUL.
    std::memset(raw, 0x7E, sizeof raw);
    EXPECT_EQ(nstr_get_nstr_value_without_zero(&n, raw), 8u);
    EXPECT_EQ(raw[8], 0x7E);
    std::strcpy(buf, "say ");
    char* end = nstr_append_to_str(buf, &n);
    EXPECT_STREQ(buf, "say hello   ");
    // The returned pointer is at the new NUL, 4 + 8 = 12 bytes in, ready for the next append.
    EXPECT_EQ(end, buf + 12);

    /* A buffer of exactly length + blanks bytes is too short for the NUL. */
    uint32_t out_len = 99;
    char small[8];
    // Whoever calls this must compare the result with the buffer passed in: when they differ, the
    // text is in a fresh allocation of 8 + 1 bytes that the caller has to free.
    char* got = nstr_set_str_value_ex_with_retlen(s(), mem.get(), small, 8, &n, &out_len);
    EXPECT_NE(got, small);
    EXPECT_EQ(mem.last_size(), 9u);
    EXPECT_EQ(out_len, 8u);
    EXPECT_STREQ(got, "hello   ");
    nstr_data_free(s(), mem.get(), got);
    char roomy[9];
    EXPECT_EQ(nstr_set_str_value_ex(s(), mem.get(), roomy, 9, &n), roomy);
    mem.fail_after(0);
    // When that allocation is refused the result is null and the length is reset to 0, so the
    // earlier 8 does not linger.
    EXPECT_EQ(nstr_set_str_value_ex_with_retlen(s(), mem.get(), small, 8, &n, &out_len),
              nullptr);
    EXPECT_EQ(out_len, 0u);

    // The bytes are still in the node, yet a null state makes the reader write an empty string and
    // return 0.
    n.flag = DOP_FLAG_NULL_EX;
    EXPECT_EQ(nstr_set_str_value(buf, nullptr, &n), 0u);
    EXPECT_STREQ(buf, "");
}

TEST_F(Payload, ClearingFreesOnlyWhatTheNodeOwns)
{
    const std::string text(70, 'c');
    dop_nstr n = empty_node();
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), &n, text.c_str()), 0);
    nstr_clear(s(), mem.get(), &n);
    EXPECT_EQ(n.flag, 0u);
    EXPECT_EQ(n.len, 0u);
    EXPECT_EQ(n.data, n.inline_data);
    EXPECT_EQ(mem.live(), 0u);
    /* Every state that holds bytes owns them: a special null, the key
       bounds and the no-value BOOLEAN state give their buffer back to both
       clears, as a value does. */
    for (uint32_t state : {1u, 2u, 3u, 5u, 6u}) {
        SCOPED_TRACE(state);
        ASSERT_EQ(nstr_assign_const(s(), mem.get(), &n, text.c_str()), 0);
        // The state is changed once the 70 bytes are on the heap, so that the clear has to decide
        // by state whether to give them back.
        n.flag = state;
        nstr_clear(s(), mem.get(), &n);
        EXPECT_EQ(mem.live(), 0u);
        EXPECT_EQ(n.flag, 0u);
        EXPECT_EQ(n.data, n.inline_data);
        ASSERT_EQ(nstr_assign_const(s(), mem.get(), &n, text.c_str()), 0);
        n.flag = state;
        nstr_non_reserved_clear(s(), mem.get(), &n);
        EXPECT_EQ(mem.live(), 0u);
        EXPECT_EQ(n.flag, 0u);
        EXPECT_EQ(n.data, n.inline_data);
        /* A setter that clears first releases the old buffer too. */
        ASSERT_EQ(nstr_assign_const(s(), mem.get(), &n, text.c_str()), 0);
        n.flag = state;
        ASSERT_EQ(nstr_assign_const(s(), mem.get(), &n, "short"), 0);
        EXPECT_EQ(mem.live(), 0u);
    }

    /* Null states hold nothing: whatever their fields say, nothing is
       freed (the counting memory object fails a free of bytes it never
       handed out). Nor is anything freed for a null-like state copied
       in, which leaves no pointer. */
    uint8_t outside[80] = {};
    for (uint32_t state : {0u, 8u}) {
        n.flag = state;
        n.len = sizeof outside;
        n.data = outside;
        nstr_clear(s(), mem.get(), &n);
        // Length and pointer are set again because the first clear may have reset them, and the
        // second clear must face the same foreign bytes.
        n.flag = state;
        n.len = sizeof outside;
        n.data = outside;
        nstr_non_reserved_clear(s(), mem.get(), &n);
    }
    dop_nstr special = empty_node();
    special.flag = 3;
    ASSERT_EQ(nstr_assign_const(s(), mem.get(), &n, text.c_str()), 0);
    ASSERT_EQ(nstr_assign(s(), mem.get(), &n, &special), 0);
    EXPECT_EQ(n.flag, 3u);
    EXPECT_EQ(n.data, nullptr);
    EXPECT_EQ(mem.live(), 0u) << "the copy released the value it replaced";
    // Clearing must also cope with state 3 and a null data pointer, which is how the copy left the
    // node.
    nstr_clear(s(), mem.get(), &n);
    EXPECT_EQ(mem.live(), 0u);
}

/* Plain malloc and free behind a memory object, so that a buffer no clear
   gives back is what the leak check at exit reports. */
void* nstr_leak_alloc(mem_ctx*, void*, uint64_t n, const char*, uint32_t)
{
    return std::malloc(n);
}

void nstr_leak_free(mem_ctx*, void*, void* p)
{
    std::free(p);
}

TEST_F(Payload, NodesOfEveryStateLeaveNothingBehind)
{
    rt_memobj plain{};
    plain.alloc = &nstr_leak_alloc;
    plain.free = &nstr_leak_free;
    // The object is its own target and lives on the stack of this test, so every node made from it
    // has to be freed before the test returns.
    plain.target = &plain;
    plain.kind = RT_MEMOBJ_POOL;
    const std::string text(100, 'k');
    for (uint32_t state : {1u, 2u, 3u, 5u, 6u}) {
        // Here the node itself comes from the memory object too, unlike the stack nodes above, so
        // one dop_data_free has to give back both the node and its 100-byte buffer.
        dop_data* node = dop_null_data_create(s(), &plain, NTYPE_VARCHAR);
        ASSERT_NE(node, nullptr);
        auto* n = reinterpret_cast<dop_nstr*>(node);
        ASSERT_EQ(nstr_assign_const(s(), &plain, n, text.c_str()), 0);
        n->flag = state;
        // No assertion follows: a buffer left behind shows up just in a run with leak checking,
        // while a plain run would still pass.
        dop_data_free(s(), &plain, node, NTYPE_VARCHAR);
    }
}

// Built on the character set fixture instead of Payload, so the test has to set up its own
// session, error stack and memory object.
class PayloadUtf8 : public ziz_scalar_test::CharsetState {};

TEST_F(PayloadUtf8, CutLastCharacter)
{
    use_set(CALC_CHAR_CODE_UTF8);
    /* "a", then U+00E9 whole, then the first two bytes of U+4E2D. */
    const char text[] = "a\xC3\xA9\xE4\xB8";
    uint32_t tail = 99;
    // The two whole characters count as one each and so do the two left-over bytes, giving 4, with
    // the left-over bytes reported as the tail. Three bytes end on a character boundary, so they
    // give 2 and no tail.
    EXPECT_EQ(dop_data_get_clen(text, 5, &tail), 4u);
    EXPECT_EQ(tail, 2u);
    EXPECT_EQ(dop_data_get_clen(text, 3, &tail), 2u);
    EXPECT_EQ(tail, 0u);
    EXPECT_EQ(dop_data_get_clen(text, 0, nullptr), 0u);

    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    zqerr_stk stk{};
    zqerr_sess sess{};
    zqerr_stk_init_ex(&sess, &stk, 1);
    CountingObj mem;
    // 62 bytes force a heap buffer, so the live count shows whether the node is released on the
    // failing path as well.
    const std::string cut = std::string(60, 'a') + "\xE4\xB8";
    for (int32_t mode : {2, 0}) {
        dop_nstr n = empty_node();
        ASSERT_EQ(nstr_assign_const(&sess, mem.get(), &n, cut.c_str()), 0);
        // The check changes the return code, not the clearing: mode 2 reports the incomplete
        // character, mode 0 ignores it, and both free the buffer.
        EXPECT_EQ(nstr_non_reserved_clear_check_integrated(&sess, mem.get(), &n, mode),
                  mode == 2 ? -6819 : 0);
        EXPECT_EQ(n.flag, 0u);
        EXPECT_EQ(mem.live(), 0u);
    }
    // Of the two passes just the one in mode 2 pushed an error.
    EXPECT_EQ(stk.count, 1u);
    dop_nstr whole = empty_node();
    ASSERT_EQ(nstr_assign_const(&sess, mem.get(), &whole, "a\xC3\xA9"), 0);
    EXPECT_EQ(nstr_non_reserved_clear_check_integrated(&sess, mem.get(), &whole, 2), 0);
}

}  // namespace
