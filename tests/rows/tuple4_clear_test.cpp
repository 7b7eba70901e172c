/* Clearing, freeing and copying tuples and field lists (counted memory:
   nothing leaked, nothing borrowed freed), list equality, manual values,
   flashback nodes and fill order. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tuple4_test_util.h"
#include "rows/nrec_frame.h"
#include "rows/tuple4_clear.h"
#include "rows/tuple4_cyt.h"
#include "rows/tuple4_space.h"
#include "types/nstr.h"

namespace {

using namespace ziz_test;

/* A stored-form node such as a fill leaves for an out-text value. */
dop_data* tcl_outtext_node(CountingObj& mem, const std::string& bytes)
{
    // The stored form is raw bytes whatever the field's own type is, so the node is a VARBINARY of
    // the widest size used here.
    const ntype vb = t4_type(NTYPE_VARBINARY, 32767);
    dop_data* n = tuple4_fld_data_alloc(nullptr, mem.get(), &vb);
    t4_text(mem, n, bytes);
    return n;
}

TEST(Tuple4Clear, OutTextNodesAndHeapBuffersReleasedByEveryPath)
{
    // The three paths release more and more: the first only the out-text nodes, the second also
    // the value buffers, the third the block as well. The live count starts at 4 and falls to 2, 1
    // and 0.
    enum Path { kClearCpr, kClear, kFree };
    for (Path path : {kClearCpr, kClear, kFree}) {
        SCOPED_TRACE(int(path));
        T4Desc td({t4_type(NTYPE_VARCHAR, 100), t4_type(NTYPE_INT)});
        td.d.using_outtext = 1;
        nrec_desc* d = td.get();
        CountingObj mem;
        tuple4* t = tuple4_space_create(nullptr, mem.get(), d);
        ASSERT_NE(t, nullptr);
        t4_text(mem, t->flds[0], std::string(100, 'v'));
        reinterpret_cast<dop_int*>(t->flds[1])->flag = DOP_FLAG_VALUE;
        // A slot of flds2 either points at the same node as flds or owns a node of its own. This
        // makes slot 0 an owner, and clearing has to release that node and point the slot back at
        // flds[0], or the next free would touch it again.
        t->flds2[0] = tcl_outtext_node(mem, std::string(60, 'c'));
        ASSERT_EQ(mem.live(), 4u); /* block, value buffer, out-text node and its buffer */
        if (path == kClearCpr) {
            tuple4_clear_cpr_fld_data(nullptr, mem.get(), t, d);
            EXPECT_EQ(t->flds2[0], t->flds[0]);
            EXPECT_EQ(mem.live(), 2u);
            EXPECT_EQ(t4_get(t->flds[0]), std::string(100, 'v')) << "values stay";
        } else if (path == kClear) {
            tuple4_clear_data(nullptr, mem.get(), t, d);
            EXPECT_EQ(t->flds2[0], t->flds[0]);
            // Only the block is left: the nodes live inside it, so clearing frees their buffers
            // but not the nodes.
            EXPECT_EQ(mem.live(), 1u);
            EXPECT_EQ(t->flds[0]->flag, uint32_t(DOP_FLAG_NULL));
            EXPECT_EQ(t->flds[1]->flag, uint32_t(DOP_FLAG_NULL));
            /* Reused for the next record. */
            t4_text(mem, t->flds[0], std::string(80, 'w'));
        }
        // On the kFree path nothing was cleared before, so this one call has to release all four
        // pieces. On the other two it must cope with slots that already point back at flds.
        tuple4_free(nullptr, mem.get(), t, d);
        EXPECT_EQ(mem.live(), 0u);
    }
}

// A descriptor with the clear mark says that the values belong to somebody else, so both clearing
// and freeing leave the value buffers alone.
TEST(Tuple4Clear, ClearMarkedDescriptorOwnsNoValues)
{
    T4Desc td({t4_type(NTYPE_VARCHAR, 100)});
    td.d.clear_mark = TUPLE4_CLEAR_MARK;
    nrec_desc* d = td.get();
    CountingObj mem;
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d);
    t4_text(mem, t->flds[0], std::string(70, 'k'));
    // The string node is copied by value because the node itself goes with the block. The copy
    // keeps the pointer to the 70-byte buffer, which would otherwise be lost and could not be
    // released at the end.
    dop_nstr held = *t4_str(t->flds[0]);
    tuple4_clear_data(nullptr, mem.get(), t, d);
    EXPECT_EQ(t4_get(t->flds[0]), std::string(70, 'k')) << "clear does nothing";
    tuple4_free(nullptr, mem.get(), t, d);
    EXPECT_EQ(mem.live(), 1u) << "only the block goes";
    nstr_clear(nullptr, mem.get(), &held);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(Tuple4Clear, FreeWithoutDescriptorByMarkerAndSlotFlags)
{
    T4Desc td({t4_type(NTYPE_VARCHAR, 100), t4_type(NTYPE_INT)});
    nrec_desc* d = td.get();
    // One flag for each slot: the two fields, then the two trailer slots. Slot 0 carries the 2
    // that gets its heap buffer released; the slots with 0 are passed over.
    const uint8_t flags[4] = {2, 0, 0, 0};
    for (uint32_t marker : {0u, TUPLE4_CLEAR_MARK}) {
        CountingObj mem;
        tuple4* t = tuple4_space_create(nullptr, mem.get(), d);
        t4_text(mem, t->flds[0], std::string(70, 'k'));
        dop_nstr held = *t4_str(t->flds[0]);
        tuple4_free_no_desc(nullptr, mem.get(), t, marker, flags);
        // Marker 0 releases the block and the flagged buffer. With the clear mark the flags do not
        // matter and the buffer stays, leaving 1 live piece.
        EXPECT_EQ(mem.live(), marker == 0 ? 0u : 1u);
        // The held copy is cleared only where the buffer was kept; after marker 0 the same buffer
        // is already gone and would be freed twice.
        if (marker != 0)
            nstr_clear(nullptr, mem.get(), &held);
    }
}

TEST(Tuple4Clear, DuplicateIsDeepAndFailsClean)
{
    T4Desc td({t4_type(NTYPE_VARCHAR, 100), t4_type(NTYPE_INT), t4_type(NTYPE_BIGINT)});
    // These two switches add slots behind the three declared fields: the object id is slot 3, the
    // row versions slot 5 and the row id slot 6.
    td.d.is_objtab = 1;
    td.d.ext_rec = 1;
    nrec_desc* d = td.get();
    CountingObj mem;
    tuple4* src = tuple4_space_create(nullptr, mem.get(), d);
    t4_text(mem, src->flds[0], std::string(90, 's'));
    auto* i = reinterpret_cast<dop_int*>(src->flds[1]);
    i->flag = DOP_FLAG_VALUE;
    i->val = 42;
    t4_text(mem, src->flds[3], "0123456789abcdef"); /* OID */
    auto* mv = reinterpret_cast<tuple4_mvcc*>(src->flds[5]);
    mv->word1 = 7;
    mv->word2 = 99;
    auto* rid = reinterpret_cast<dop_rowid*>(src->flds[6]);
    rid->val = {3, 4, 5};
    // Everything the source owns is counted here, so a copy that is freed, or that fails halfway,
    // has to bring the count back to exactly this number.
    const size_t base = mem.live();
    tuple4* cp = tuple4_duplicate(nullptr, mem.get(), d, src);
    ASSERT_NE(cp, nullptr);
    // The source gets a new text after the copy was made. A copy sharing the buffer would now show
    // the 't' text or point at released memory.
    t4_text(mem, src->flds[0], std::string(95, 't'));
    EXPECT_EQ(t4_get(cp->flds[0]), std::string(90, 's'));
    EXPECT_NE(t4_str(cp->flds[0])->data, t4_str(src->flds[0])->data);
    EXPECT_EQ(reinterpret_cast<dop_int*>(cp->flds[1])->val, 42);
    EXPECT_EQ(t4_get(cp->flds[3]), "0123456789abcdef");
    EXPECT_EQ(reinterpret_cast<tuple4_mvcc*>(cp->flds[5])->word2, 99u);
    EXPECT_EQ(reinterpret_cast<dop_rowid*>(cp->flds[6])->val.rowno, 5);
    // Field 2 was left unset in the source, so NULL has to be carried over as NULL.
    EXPECT_EQ(cp->flds[2]->flag, uint32_t(DOP_FLAG_NULL));
    tuple4_free(nullptr, mem.get(), cp, d);
    EXPECT_EQ(mem.live(), base);
    // With n = 0 the first allocation is refused, with n = 1 the second. The second case matters
    // more: a piece has already been obtained by then and must be given back before null is
    // returned. -1 switches the failing off again.
    for (int64_t n = 0; n < 2; ++n) {
        mem.fail_after(n);
        EXPECT_EQ(tuple4_duplicate(nullptr, mem.get(), d, src), nullptr);
        mem.fail_after(-1);
        EXPECT_EQ(mem.live(), base);
    }
    tuple4_free(nullptr, mem.get(), src, d);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(Tuple4Clear, FieldListClearAndPartialFree)
{
    T4Desc td({t4_type(NTYPE_VARCHAR, 100), t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_INT)});
    td.d.using_outtext = 1;
    nrec_desc* d = td.get();
    // Pseudo fields have negative numbers that travel as unsigned 16-bit values, so -2 becomes
    // 65534.
    const auto P = [](int n) { return uint16_t(n); };
    // Three real fields and three pseudo fields, so the releasing is tried on nodes whose type
    // does not come from the descriptor's field array.
    uint16_t nos[] = {0, 1, 2, P(-14), P(-2), P(-10)};
    enum Op { kClear, kFreeEx, kFreeExNoDesc };
    for (Op op : {kClear, kFreeEx, kFreeExNoDesc}) {
        SCOPED_TRACE(int(op));
        CountingObj mem;
        fillinfo* l = tuple4_fillinfo_space_create_low(nullptr, mem.get(), d, nos, 6, 1);
        ASSERT_NE(l, nullptr);
        // Counted before any value is put in. All three operations have to come back to this
        // number, which shows that the value buffers and the out-text node went and that the
        // list's own memory stayed.
        const size_t base = mem.live();
        t4_text(mem, l->flds[0], std::string(100, 'a'));
        t4_text(mem, l->flds[1], "short");
        reinterpret_cast<dop_int*>(l->flds[2])->flag = DOP_FLAG_VALUE;
        t4_text(mem, l->flds[3], "oid");
        l->flds[4]->flag = DOP_FLAG_VALUE;
        l->flds2[1] = tcl_outtext_node(mem, std::string(50, 'z'));
        if (op == kClear) {
            tuple4_fillinfo_clear_data(nullptr, mem.get(), l, d);
            for (int k = 0; k < 6; ++k)
                EXPECT_EQ(l->flds[k]->flag, uint32_t(DOP_FLAG_NULL)) << k;
            // Clearing sets the length to 0 as well as the NULL flag, here on a pseudo field's
            // text node.
            EXPECT_EQ(t4_str(l->flds[3])->len, 0u);
            EXPECT_EQ(mem.live(), base - 0) << "heap buffers and out-text gone";
        } else {
            if (op == kFreeEx)
                tuple4_fillinfo_free_ex(nullptr, mem.get(), l, d);
            else
                tuple4_fillinfo_free_ex_no_desc(nullptr, mem.get(), l);
            EXPECT_EQ(mem.live(), base);
            // The slot points at the ordinary node again, so the full free below does not release
            // the out-text node a second time.
            EXPECT_EQ(l->flds2[1], l->flds[1]);
        }
        EXPECT_EQ(l->n_flds, 6) << "the list stays";
        tuple4_fillinfo_free(nullptr, mem.get(), l, d);
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(Tuple4Clear, FieldListsSameForAssert)
{
    T4Desc td({t4_type(NTYPE_VARCHAR, 20), t4_type(NTYPE_INT), t4_type(NTYPE_BLOB, 100)});
    td.d.has_tabno_rec = 1;
    nrec_desc* d = td.get();
    // The last entry is a pseudo field. The table numbers themselves are set on each list's tabno
    // member further down, not through a node in flds.
    uint16_t nos[] = {0, 1, 2, uint16_t(-13)};
    struct Case {
        const char* name;
        std::string a, b;
        int32_t ia, ib, tabno_a, tabno_b;
        std::string blob_a, blob_b;
        int32_t same;
    };
    // This comparison is stricter than an SQL one: "ab" and "ab  " differ. LOB contents are
    // skipped, so "x" and "y" still count as the same list.
    const Case cases[] = {
        {"equal", "ab", "ab", 1, 1, 5, 5, "x", "x", 1},
        {"trailing blanks only", "ab", "ab  ", 1, 1, 5, 5, "x", "x", 0},
        {"different text", "ab", "ac", 1, 1, 5, 5, "x", "x", 0},
        {"different integer", "ab", "ab", 1, 2, 5, 5, "x", "x", 0},
        {"different table number", "ab", "ab", 1, 1, 5, 6, "x", "x", 0},
        {"LOBs are not compared", "ab", "ab", 1, 1, 5, 5, "x", "y", 1},
    };
    ziz_types::host_sess host{};
    // The host's flag word is tried with bit 0x400 clear and set. The answers must not depend on
    // it, and the comparison has to leave the word as it found it.
    for (uint64_t preset : {0ull, 0x400ull}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            CountingObj mem;
            fillinfo* a = tuple4_fillinfo_space_create_low(&host, mem.get(), d, nos, 4, 1);
            fillinfo* b = tuple4_fillinfo_space_create_low(&host, mem.get(), d, nos, 4, 1);
            t4_text(mem, a->flds[0], c.a);
            t4_text(mem, b->flds[0], c.b);
            for (auto [l, v] : {std::pair{a, c.ia}, std::pair{b, c.ib}}) {
                auto* n = reinterpret_cast<dop_int*>(l->flds[1]);
                n->flag = DOP_FLAG_VALUE;
                n->val = v;
            }
            t4_text(mem, a->flds[2], c.blob_a);
            t4_text(mem, b->flds[2], c.blob_b);
            a->tabno = c.tabno_a;
            b->tabno = c.tabno_b;
            host.blk.flag_word = preset;
            EXPECT_EQ(tuple4_fillinfo_is_same_for_assert(&host, d, a, b), c.same);
            EXPECT_EQ(host.blk.flag_word, preset) << "the blank bit is restored";
            tuple4_fillinfo_free(&host, mem.get(), a, d);
            tuple4_fillinfo_free(&host, mem.get(), b, d);
            EXPECT_EQ(mem.live(), 0u);
        }
    }
}

TEST(Tuple4Cyt, FlashbackNodes)
{
    const auto P = [](int n) { return uint16_t(n); };
    const uint32_t* sizes = fback_get_pseudo_col_len_arr();
    // Indexed by -4 - f, so -4 is entry 0 and -10 is entry 6 with its 80 bytes.
    const uint32_t want[7] = {20, 20, 16, 16, 16, 16, 80};
    for (int f = -4; f >= -10; --f)
        EXPECT_EQ(sizes[-4 - f], want[-4 - f]);
    CountingObj mem;
    // -3 and -11 lie just outside the range -10 to -4, and 0 and 5 are ordinary fields. For these
    // both calls answer 0, allocate nothing and leave the caller's pointer null.
    for (int f : {-3, -11, 0, 5}) {
        dop_data* n = nullptr;
        EXPECT_EQ(tuple4_fld_fback_data_alloc(nullptr, mem.get(), P(f), &n), 0);
        EXPECT_EQ(n, nullptr);
        EXPECT_EQ(tuple4_fld_fback_data_free(nullptr, mem.get(), P(f), nullptr), 0);
    }
    EXPECT_EQ(mem.allocs(), 0);
    for (int f = -4; f >= -10; --f) {
        dop_data* n = nullptr;
        ASSERT_EQ(tuple4_fld_fback_data_alloc(nullptr, mem.get(), P(f), &n), 1);
        // The size asked of the allocator has to agree with the table, since other code may size
        // its memory by the table alone.
        EXPECT_EQ(mem.last_size(), want[-4 - f]);
        if (f == -10) {
            EXPECT_EQ(t4_get(n), "N");
        }
        EXPECT_EQ(tuple4_fld_fback_data_free(nullptr, mem.get(), P(f), n), 1);
    }
    EXPECT_EQ(mem.live(), 0u);
    dop_data* n = nullptr;
    // A 0 is returned for lack of memory as well as for a number out of range, so the return value
    // alone does not tell the two apart.
    mem.fail_after(0);
    EXPECT_EQ(tuple4_fld_fback_data_alloc(nullptr, mem.get(), P(-10), &n), 0);
}

TEST(Tuple4Cyt, FillOrderFixedFirstThenByNumber)
{
    T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_INT),
                t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_INT), t4_type(NTYPE_DATE),
                t4_type(NTYPE_INT), t4_type(NTYPE_INT)});
    nrec_desc* d = td.get();
    struct Case {
        std::vector<uint16_t> nos;
        std::vector<uint16_t> order;
        uint16_t n_fixed;
    };
    // Fixed-width fields come first in the order of the list, then the varying ones by rising
    // number. In the first case 7 (INT) and 5 (DATE) stay in list order, then 3 and 1 are turned
    // into 1, 3. An empty list still gives an order, with no entries.
    const Case cases[] = {
        {{7, 3, 5, 1}, {7, 5, 1, 3}, 2},
        {{3}, {3}, 0},
        {{3, 1}, {1, 3}, 0},
        {{2, 7, 0}, {2, 7, 0}, 3},
        {{}, {}, 0},
    };
    for (const Case& c : cases) {
        CountingObj mem;
        // The list is built from a copy, as the call takes a pointer it could write through; c.nos
        // stays as the reference for the positions checked below.
        std::vector<uint16_t> nos = c.nos;
        fillinfo* l = tuple4_fillinfo_space_create_low(nullptr, mem.get(), d, nos.data(),
                                                       uint16_t(nos.size()), 1);
        tuple4_fill_sort* s = tuple4_fill_sort_create(nullptr, mem.get(), d, l);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->n, c.nos.size());
        EXPECT_EQ(s->n_fixed, c.n_fixed);
        for (size_t k = 0; k < c.order.size(); ++k) {
            EXPECT_EQ(s->ents[k].fld_no, c.order[k]) << k;
            // pos leads back to the place in the caller's list: in the first case the entry for
            // field 1 has pos 3.
            EXPECT_EQ(c.nos[s->ents[k].pos], s->ents[k].fld_no) << "position in the list";
        }
        // One free is enough for the order and its entries; the count of 0 at the end confirms it.
        mem.get()->free(nullptr, mem.get()->target, s);
        mem.fail_after(0);
        EXPECT_EQ(tuple4_fill_sort_create(nullptr, mem.get(), d, l), nullptr);
        mem.fail_after(-1);
        tuple4_fillinfo_free(nullptr, mem.get(), l, d);
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(Tuple4Cyt, SeparateManualValueCheck)
{
    nrec_cipher_info manual{};
    manual.mode = 'M';
    nrec_cipher_info other{};
    other.mode = 'C';
    T4Desc td({t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_INT)});
    td.fld[0].cipher = &manual;
    td.fld[1].cipher = &other;
    td.d.has_cyt_manual = 1;
    nrec_desc* d = td.get();
    CountingObj mem;
    tuple4* t = tuple4_space_create(nullptr, mem.get(), d);
    EXPECT_EQ(tuple4_cyt_manual_check(d, t, 0), 0) << "no array yet";
    ASSERT_EQ(tuple4_cyt_manual_create(nullptr, mem.get(), t), 0);
    void* arr = t->cyt_flds;
    ASSERT_EQ(tuple4_cyt_manual_create(nullptr, mem.get(), t), 0);
    EXPECT_EQ(t->cyt_flds, arr) << "an existing array is kept";
    auto** slots = static_cast<dop_data**>(t->cyt_flds);
    const uint8_t cipher_text[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    // All three slots get a node, even the integer and the field with the other cipher. A 0 from
    // the check below therefore comes from the descriptor or the shared node, not from an empty
    // slot.
    for (uint16_t i = 0; i < 3; ++i)
        ASSERT_EQ(tuple4_fill_from_nrec_cyt_manual(nullptr, mem.get(), i, cipher_text, 5, slots),
                  0);
    struct Case {
        const nrec_desc* desc;
        uint16_t i;
        bool same_node;
        int32_t want;
    };
    // With a descriptor only a field whose cipher mode is 'M' counts. Without one, a slot holding
    // a node of its own is enough. A slot pointing at the ordinary value node does not count in
    // either case.
    const Case cases[] = {
        {d, 0, false, 1},       {d, 1, false, 0},       {d, 2, false, 0},
        {nullptr, 1, false, 1}, {nullptr, 2, false, 1}, {d, 0, true, 0},
        {nullptr, 0, true, 0},
    };
    for (const Case& c : cases) {
        dop_data* keep = slots[c.i];
        if (c.same_node)
            slots[c.i] = t->flds[c.i];
        EXPECT_EQ(tuple4_cyt_manual_check(c.desc, t, c.i), c.want) << c.i;
        // The node set aside goes back, otherwise it would leak and the ordinary node would be
        // reachable from two arrays.
        slots[c.i] = keep;
    }
    /* The stored bytes come back as written. */
    EXPECT_EQ(tuple4_get_cyt_manual_len(slots[0]), 5u);
    uint8_t rec[16] = {};
    uint16_t len = 0;
    ASSERT_EQ(tuple4_set_cyt_manual_data_to_rec(nullptr, rec, slots[0], &len), 0);
    EXPECT_EQ(len, 5);
    EXPECT_EQ(std::memcmp(rec, cipher_text, 5), 0);
    /* Clearing keeps nodes and slots; freeing with the keep switch keeps
       the array only. */
    tuple4_cyt_manual_clear(nullptr, mem.get(), nullptr, t);
    EXPECT_NE(slots[0], nullptr);
    EXPECT_EQ(slots[0]->flag, uint32_t(DOP_FLAG_NULL));
    tuple4_fld_cyt_manual_free(nullptr, mem.get(), nullptr, t, 2);
    EXPECT_EQ(slots[2], nullptr);
    tuple4_cyt_manual_free(nullptr, mem.get(), nullptr, t, 1);
    EXPECT_EQ(t->cyt_flds, arr);
    EXPECT_EQ(slots[0], nullptr);
    // One node is put back into the kept array, so the tuple's free has to release an array that
    // is partly filled.
    ASSERT_EQ(tuple4_fill_from_nrec_cyt_manual(nullptr, mem.get(), 1, cipher_text, 5, slots), 0);
    tuple4_free(nullptr, mem.get(), t, d);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(Tuple4Cyt, FieldListTakesCallersNodeAsManualValue)
{
    nrec_cipher_info manual{};
    manual.mode = 'M';
    T4Desc td({t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_INT)});
    td.fld[0].cipher = &manual;
    td.d.has_cyt_manual = 1;
    nrec_desc* d = td.get();
    // The fields are listed in reverse, so list position 1 holds field 0, the manual one. The
    // calls below take the position, not the field number.
    uint16_t nos[] = {1, 0};
    CountingObj mem;
    fillinfo* l = tuple4_fillinfo_space_create_low(nullptr, mem.get(), d, nos, 2, 1);
    ASSERT_NE(l->cyt_flds, nullptr);
    EXPECT_EQ(tuple4_fillinfo_cyt_manual_check(d, l, 1), 0);
    dop_data* mine = l->flds[1];
    t4_text(mem, mine, "cipher");
    dop_data* node = mine;
    mem.fail_after(0);
    // The spare node is allocated before anything is moved, so on failure the caller's pointer,
    // the list and the manual slot are all as before.
    EXPECT_EQ(tuple4_fillinfo_set_cyt_manual(nullptr, mem.get(), d, 1, l, &node), -503);
    EXPECT_EQ(node, mine) << "nothing changes without memory";
    EXPECT_EQ(l->cyt_flds[1], nullptr);
    mem.fail_after(-1);
    ASSERT_EQ(tuple4_fillinfo_set_cyt_manual(nullptr, mem.get(), d, 1, l, &node), 0);
    // The nodes change places: the caller's node with the cipher text becomes the manual value,
    // and a new NULL node takes its place both in flds and in the caller's pointer.
    EXPECT_NE(node, mine);
    EXPECT_EQ(l->flds[1], node);
    EXPECT_EQ(l->cyt_flds[1], mine);
    EXPECT_EQ(node->flag, uint32_t(DOP_FLAG_NULL));
    EXPECT_EQ(tuple4_fillinfo_cyt_manual_check(d, l, 1), 1);
    EXPECT_EQ(tuple4_fillinfo_cyt_manual_check(d, l, 0), 0);
    tuple4_fillinfo_cyt_manual_clear(nullptr, mem.get(), nullptr, l);
    // The node now belongs to the list, which frees it below; the test must not free it itself.
    EXPECT_EQ(mine->flag, uint32_t(DOP_FLAG_NULL));
    tuple4_fillinfo_free(nullptr, mem.get(), l, d);
    EXPECT_EQ(mem.live(), 0u);
}

}  // namespace
