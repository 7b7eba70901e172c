/* Tuples and field lists: slot layout and node preparation of both
   creation forms, field lists by number, size estimates, clearing,
   freeing and copying without leaks, manual values and fill order. */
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

const dop_nstr* tsp_str(const dop_data* n) { return reinterpret_cast<const dop_nstr*>(n); }

// An undefined ROWID is flagged as a value, so a check for NULL does not find it. It is told by
// its contents: all bits set in epno and hpno, and a row number of -1.
bool tsp_undefined_rowid(const dop_data* n)
{
    const auto* r = reinterpret_cast<const dop_rowid*>(n);
    return r->flag == DOP_FLAG_VALUE && r->val.epno == 0xFFFF && r->val.hpno == 0xFFFFFFFFu &&
           r->val.rowno == -1;
}

// Three user columns are followed by the optional slots and then by two fixed ones, the version
// node and the ROWID. The extended object table thus has 3 + OID + row information + 2 = 7 slots.
// Without the extended format an object table gets neither optional slot and stays at 5, and when
// the OID is not stored the row information moves up to slot 3.
TEST(Tuple4Space, SlotsByDescriptorFlagsInBothCreateForms)
{
    struct Case {
        const char* name;
        uint8_t tail, objtab, ext, oid_not_stored;
        uint32_t outtext;
        uint16_t slots;
        int oid_at, rowinfo_at, tail_at; /* -1: no such slot */
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, 0, 5, -1, -1, -1},
        {"tail value", 1, 0, 0, 0, 0, 6, -1, -1, 3},
        {"object table, extended", 0, 1, 1, 0, 0, 7, 3, 4, -1},
        {"object table, no OID", 0, 1, 1, 1, 0, 6, -1, 3, -1},
        {"object table, plain format", 0, 1, 0, 0, 0, 5, -1, -1, -1},
        {"out-text", 1, 0, 0, 0, 1, 6, -1, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 20), t4_type(NTYPE_DEC)});
        td.d.has_tail_val = c.tail;
        td.d.is_objtab = c.objtab;
        td.d.ext_rec = c.ext;
        td.d.oid_not_stored = c.oid_not_stored;
        td.d.using_outtext = c.outtext;
        nrec_desc* d = td.get();
        CountingObj mem;
        // Both forms work from the same descriptor and must give the same slots. The first takes
        // its block size from space_size, while the second arrives at its own from the header, the
        // pointers and node_bytes.
        tuple4* made[2] = {tuple4_space_create(nullptr, mem.get(), d),
                           tuple4_space_create_org(nullptr, mem.get(), d)};
        for (tuple4* t : made) {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->n_flds, c.slots);
            EXPECT_EQ(t->own_data, 1u);
            EXPECT_EQ(t->cyt_flds, nullptr);
            EXPECT_EQ(t->flds2 != nullptr, c.outtext != 0);
            /* Every node lies inside the block and none overlaps another. */
            const auto* lo = reinterpret_cast<const uint8_t*>(t);
            // The size for the second form is rebuilt here: the header rounded up to 8 bytes, 8
            // bytes for each pointer, then the nodes. Five plain slots need 40 bytes of pointers,
            // while six slots with out-text need 2 * 8 * 6 = 96 because there are two arrays.
            const uint64_t block = t == made[0] ? d->space_size
                                                : 8 * ((sizeof(tuple4) + 7) / 8) +
                                                      (c.outtext ? 2 : 1) * 8 * ((c.slots + 0u)) +
                                                      d->node_bytes;
            std::vector<std::pair<const uint8_t*, const uint8_t*>> spans;
            const uint32_t sizes_user[3] = {8, 80, 36};
            for (uint16_t i = 0; i < t->n_flds; ++i) {
                const auto* p = reinterpret_cast<const uint8_t*>(t->flds[i]);
                // The default of 16 is left for the tail value only. The tests below count from
                // the end because the ROWID (24) is last and the version node (32) stands just
                // before it, wherever the optional slots put them. With at least five slots they
                // cannot hit one of the three user columns.
                uint32_t size = i < 3 ? sizes_user[i] : 16;
                if (i == c.slots - 1)
                    size = 24;
                else if (i == c.slots - 2)
                    size = 32;
                else if (int(i) == c.oid_at || int(i) == c.rowinfo_at)
                    size = 80;
                ASSERT_GE(p, lo + sizeof(tuple4));
                ASSERT_LE(p + size, lo + block) << "slot " << i;
                // Two spans are apart when one ends at or before the start of the other, so nodes
                // may touch but not share a byte. Each node is compared with those already passed,
                // which covers every pair once.
                for (auto& s : spans)
                    EXPECT_TRUE(p + size <= s.first || p >= s.second) << "slot " << i;
                spans.push_back({p, p + size});
                // The second pointer array exists only with out-text, and at creation it points to
                // the very same nodes as the first.
                if (t->flds2 != nullptr) {
                    EXPECT_EQ(t->flds2[i], t->flds[i]);
                }
            }
            EXPECT_EQ(t->flds[0]->flag, uint32_t(DOP_FLAG_NULL));
            EXPECT_EQ(t->flds[2]->flag, uint32_t(DOP_FLAG_NULL));
            // A fresh string node is NULL with length 0, but its data pointer already leads to the
            // buffer inside the node.
            EXPECT_EQ(tsp_str(t->flds[1])->flag, uint32_t(DOP_FLAG_NULL));
            EXPECT_EQ(tsp_str(t->flds[1])->len, 0u);
            EXPECT_EQ(tsp_str(t->flds[1])->data, tsp_str(t->flds[1])->inline_data);
            /* A new ROWID is the undefined one, not NULL. */
            EXPECT_TRUE(tsp_undefined_rowid(t->flds[c.slots - 1]));
            EXPECT_EQ(reinterpret_cast<const tuple4_mvcc*>(t->flds[c.slots - 2])->word1, 0u);
            // Unlike the user columns, the OID and row information nodes start out flagged as
            // values, with their data in the inline buffer.
            for (int at : {c.oid_at, c.rowinfo_at})
                if (at >= 0) {
                    EXPECT_EQ(tsp_str(t->flds[at])->flag, uint32_t(DOP_FLAG_VALUE));
                    EXPECT_EQ(tsp_str(t->flds[at])->data, tsp_str(t->flds[at])->inline_data);
                }
            if (c.tail_at >= 0) {
                EXPECT_EQ(t->flds[c.tail_at]->flag, uint32_t(DOP_FLAG_NULL));
            }
        }
        for (tuple4* t : made)
            tuple4_free(nullptr, mem.get(), t, d);
        EXPECT_EQ(mem.live(), 0u);
    }
}

// A size of 0 in the table means that the type has no node. The size follows from the type code
// alone, since all codes are tried with the same length of 10, and it is not rounded: a B-tree
// pointer takes exactly 6 bytes.
TEST(Tuple4Space, NodeSizesAndPreparedNodesByType)
{
    struct Case {
        uint16_t code;
        uint32_t size;
    };
    const Case cases[] = {
        {NTYPE_CHAR, 80},    {NTYPE_VARCHAR2, 80}, {NTYPE_VARCHAR, 80},    {NTYPE_BLOB, 80},
        {NTYPE_BINARY, 80},  {NTYPE_VARBINARY, 80}, {NTYPE_CLOB, 80},      {NTYPE_BIT, 8},
        {NTYPE_TINYINT, 8},  {NTYPE_SMALLINT, 8},  {NTYPE_INT, 8},         {NTYPE_REAL, 8},
        {NTYPE_BOOLEAN, 8},  {NTYPE_BIGINT, 16},   {NTYPE_DOUBLE, 16},     {NTYPE_DEC, 36},
        {NTYPE_DEC_INT32, 36}, {NTYPE_DEC_INT64, 36}, {NTYPE_DATE, 20},    {NTYPE_TIME, 20},
        {NTYPE_DATETIME, 20}, {NTYPE_TIME_TZ, 20}, {NTYPE_DATETIME_TZ, 20}, {NTYPE_DATETIME2, 20},
        {NTYPE_DATETIME2_TZ, 20}, {NTYPE_INTERVAL_YM, 16}, {NTYPE_INTERVAL_DT, 28},
        {NTYPE_ROWID, 24},   {NTYPE_BTR_POINTER, 6}, {NTYPE_MVCC, 32},      {4, 0},
        {NTYPE_NULL, 0},     {NTYPE_CLASS, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(tuple4_fld_node_size(c.code), c.size);
        CountingObj mem;
        const ntype t = t4_type(c.code, 10);
        dop_data* n = tuple4_fld_data_alloc(nullptr, mem.get(), &t);
        // For a type without a node the allocator must not even be asked, so a null result here is
        // not an allocation failure.
        if (c.size == 0) {
            EXPECT_EQ(n, nullptr);
            EXPECT_EQ(mem.allocs(), 0);
            continue;
        }
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(mem.last_size(), c.size);
        EXPECT_EQ(n->flag, uint32_t(DOP_FLAG_NULL));
        // Only string nodes hold pointers. They must start on their inline buffer with no owner,
        // so that freeing an unused node gives back one block and nothing else.
        if (tuple4_type_is_str(c.code)) {
            EXPECT_EQ(tsp_str(n)->data, tsp_str(n)->inline_data);
            EXPECT_EQ(tsp_str(n)->owner, nullptr);
        }
        tuple4_fld_data_free(nullptr, mem.get(), n, &t);
        EXPECT_EQ(mem.live(), 0u);
    }
}

// The layout is worked out correctly first and then spoilt in one place at a time. Creation has to
// compare the offsets and sizes with what the nodes need before it takes memory, as the allocation
// count at the end shows.
TEST(Tuple4Space, DescriptorThatCannotHoldItsNodesIsRefused)
{
    T4Desc td({t4_type(NTYPE_INT), t4_type(NTYPE_VARCHAR, 20)});
    nrec_desc* d = td.get();
    CountingObj mem;
    struct Bend {
        const char* name;
        void (*apply)(nrec_desc*);
    };
    const Bend bends[] = {
        {"block too short", [](nrec_desc* x) { x->space_size -= 8; }},
        {"node past the block", [](nrec_desc* x) { x->flds[1].node_off = x->space_size - 8; }},
        {"pointers over the header", [](nrec_desc* x) { x->ptrs_off = 0; }},
    };
    for (const Bend& b : bends) {
        SCOPED_TRACE(b.name);
        nrec_desc copy = *d;
        // Copying the descriptor copies only the pointer to its fields. The copy gets a field
        // array of its own, or the moved node offset would stay in the shared array and spoil the
        // cases that follow.
        std::vector<nrec_fld> flds(td.fld);
        copy.flds = flds.data();
        b.apply(&copy);
        EXPECT_EQ(tuple4_space_create(nullptr, mem.get(), &copy), nullptr);
    }
    // The second form is refused on node_bytes. Only a plain member of the copy changes, so
    // sharing the field array does no harm here.
    nrec_desc small = *d;
    small.node_bytes -= 8;
    EXPECT_EQ(tuple4_space_create_org(nullptr, mem.get(), &small), nullptr);
    EXPECT_EQ(mem.allocs(), 0);
}

// The tuple's block holds the pointers and the system nodes, while the user nodes belong to the
// caller, which own_data = 0 records. Clearing may reset the borrowed nodes, but freeing the tuple
// must leave them for the caller to free.
TEST(Tuple4Space, WithoutDataTupleBorrowsUserNodesAndFreesOnlyItsBlock)
{
    CountingObj mem;
    T4Desc td({t4_type(NTYPE_VARCHAR, 100), t4_type(NTYPE_INT)});
    nrec_desc* d = td.get();
    for (int tail : {0, 1}) {
        tuple4* t = tuple4_space_without_data_create(nullptr, mem.get(), 2, tail);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->own_data, 0u);
        // Two user slots, the version node and the ROWID make 4. A tail value takes slot 2, right
        // after the user columns, and makes it 5.
        EXPECT_EQ(t->n_flds, 4 + tail);
        EXPECT_TRUE(tsp_undefined_rowid(t->flds[t->n_flds - 1]));
        if (tail) {
            EXPECT_EQ(t->flds[2]->flag, uint32_t(DOP_FLAG_NULL));
        }
        const ntype vt = t4_type(NTYPE_VARCHAR, 100), it = t4_type(NTYPE_INT);
        dop_data* s = tuple4_fld_data_alloc(nullptr, mem.get(), &vt);
        dop_data* i = tuple4_fld_data_alloc(nullptr, mem.get(), &it);
        t4_text(mem, s, "abc");
        tuple4_set_nth_fld(t, d, 0, s, nullptr);
        tuple4_set_nth_fld(t, d, 1, i, nullptr);
        EXPECT_EQ(t->flds[0], s);
        const size_t before = mem.live(); /* block and two nodes */
        tuple4_clear_data(nullptr, mem.get(), t, d);
        EXPECT_EQ(mem.live(), before) << "clearing freed a borrowed buffer";
        EXPECT_EQ(s->flag, uint32_t(DOP_FLAG_NULL));
        EXPECT_EQ(tsp_str(s)->data, tsp_str(s)->inline_data);
        // Three blocks are live before this call, the tuple and two nodes, and two must remain
        // after it. The caller then frees each node with the type it was allocated for.
        tuple4_free(nullptr, mem.get(), t, d);
        EXPECT_EQ(mem.live(), 2u) << "only the block goes";
        tuple4_fld_data_free(nullptr, mem.get(), s, &vt);
        tuple4_fld_data_free(nullptr, mem.get(), i, &it);
        EXPECT_EQ(mem.live(), 0u);
    }
}

// The plain form hands out the array the descriptor already carries. The other form ignores that
// array and builds one, but only when the caller's pointer is null, so one array can serve many
// tuples.
TEST(Tuple4Space, StrFlagsFromDescriptorOrBuiltOnce)
{
    T4Desc td({t4_type(NTYPE_VARCHAR, 48), t4_type(NTYPE_VARCHAR, 49), t4_type(NTYPE_INT),
                t4_type(NTYPE_BLOB, 0xFFFF)});
    td.d.is_objtab = 1;
    td.d.ext_rec = 1;
    uint8_t host_flags[8] = {9};
    td.d.str_flags = host_flags;
    nrec_desc* d = td.get();
    CountingObj mem;
    uint8_t* got = nullptr;
    tuple4* t = tuple4_space_create_with_str_flag(nullptr, mem.get(), d, &got);
    ASSERT_NE(t, nullptr);
    // The address is compared, not the contents: the caller receives the descriptor's own array
    // and must not free it.
    EXPECT_EQ(got, host_flags);
    tuple4_free(nullptr, mem.get(), t, d);

    got = nullptr;
    t = tuple4_space_create_with_str_flag_org(nullptr, mem.get(), d, &got);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(got, nullptr);
    // One flag for each slot: 1 for a string of at most 48 bytes, 2 for a longer one, 0 for the
    // rest. The four columns give 1, 2, 0, 2, then come the OID (1), the row information (2), the
    // version node and the ROWID (0 each).
    const uint8_t want[8] = {1, 2, 0, 2, 1, 2, 0, 0};
    EXPECT_EQ(std::memcmp(got, want, 8), 0);
    uint8_t* kept = got;
    tuple4* t2 = tuple4_space_create_with_str_flag_org(nullptr, mem.get(), d, &got);
    EXPECT_EQ(got, kept) << "an array already built is kept";
    tuple4_free(nullptr, mem.get(), t2, d);
    tuple4_free(nullptr, mem.get(), t, d);
    // The built array is separate from both tuples and outlives them, so the caller gives it back
    // through the same memory object.
    mem.get()->free(nullptr, mem.get()->target, got);
    /* No memory for the array: the tuple goes too. */
    got = nullptr;
    // One request is still granted, which the tuple's block uses up, and the next one fails.
    mem.fail_after(1);
    EXPECT_EQ(tuple4_space_create_with_str_flag_org(nullptr, mem.get(), d, &got), nullptr);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(mem.live(), 0u);
}

// The size is a header of 56 bytes, 10 bytes for each entry (18 with out-text, for the second
// pointer) and the nodes. For the ROWID and an INT that is 56 + 20 + 24 + 8 = 108, or 124 with
// out-text. The long-string flag is raised by the column of length 49 and not by the one of length
// 10.
TEST(Tuple4Fillinfo, SpaceCalc)
{
    T4Desc td({t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_VARCHAR, 49), t4_type(NTYPE_DATE),
                t4_type(NTYPE_INT), t4_type(NTYPE_INT), t4_type(NTYPE_INT)});
    struct Case {
        std::vector<uint16_t> nos;
        uint32_t outtext;
        uint64_t size;
        int32_t long_str;
    };
    // Numbers below zero name system columns and travel as 16-bit unsigned values, so -1 is passed
    // as 65535.
    const auto P = [](int n) { return uint16_t(n); };
    const Case cases[] = {
        {{P(-1), 5}, 0, 56 + 20 + 24 + 8, 0},
        {{P(-1), 5}, 1, 56 + 36 + 24 + 8, 0},
        {{0, 2}, 0, 56 + 20 + 80 + 20, 0},
        {{1}, 0, 56 + 10 + 80, 1},
        {{P(-2), P(-3), P(-12), P(-27), P(-13), P(-20)}, 0, 56 + 60 + 64 + 16, 0},
        {{P(-14), P(-15)}, 0, 56 + 20 + 160, 0},
        {{P(-4), P(-6), P(-10)}, 0, 56 + 30 + 20 + 16 + 80, 0},
        {{}, 0, 56, 0},
    };
    for (const Case& c : cases) {
        td.d.using_outtext = c.outtext;
        int32_t flag = 0;
        EXPECT_EQ(tuple4_fillinfo_space_calc(td.get(), c.nos.data(), uint16_t(c.nos.size()), &flag),
                  c.size);
        EXPECT_EQ(flag, c.long_str);
    }
}

// The entries keep the order of the number list, not that of the table: entry 0 is column 2 and
// entry 1 is column 0. The marks, both pointer arrays and the lookups must all agree on that
// position.
TEST(Tuple4Fillinfo, CreateByNumbersMarksAndLookups)
{
    T4Desc td({t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_VARCHAR, 100), t4_type(NTYPE_INT)});
    td.d.using_outtext = 1;
    td.d.has_tabno_rec = 1;
    td.d.oid_not_stored = 1;
    nrec_desc* d = td.get();
    const auto P = [](int n) { return uint16_t(n); };
    std::vector<uint16_t> nos = {2, 0, 1, P(-1), P(-2), P(-13), P(-14), P(-15), P(-20), P(-10), P(-27)};
    // The marks follow the list: VARCHAR(10) gets 1, VARCHAR(100) gets 2 and INT gets 0. The
    // system columns -14 and -15 count as long strings, while -10 gets 0 although its node holds a
    // string.
    const uint8_t marks[] = {0, 1, 2, 0, 0, 0, 2, 2, 0, 0, 0};
    for (int borrow : {0, 1}) {
        CountingObj mem;
        fillinfo* l = tuple4_fillinfo_space_create_low(nullptr, mem.get(), d, nos.data(),
                                                       uint16_t(nos.size()), borrow);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->n_flds, nos.size());
        // With borrow set the list points at the caller's array, which must then stay in place
        // until the list is freed. Otherwise it holds a copy of its own.
        EXPECT_EQ(l->fld_nos == nos.data(), borrow == 1);
        EXPECT_EQ(l->get_tabno, 1u);
        EXPECT_EQ(l->tabno, -1);
        EXPECT_EQ(l->cyt_flds, nullptr);
        for (size_t k = 0; k < nos.size(); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(l->marks[k], marks[k]);
            ASSERT_NE(l->flds[k], nullptr);
            EXPECT_EQ(l->flds2[k], l->flds[k]);
            EXPECT_EQ(tuple4_fillinfo_get_nth_fld(l, nos[k]), l->flds[k]);
            // No position in the list is 999, so the check below passes only if the call wrote the
            // position.
            uint16_t at = 999;
            EXPECT_EQ(tuple4_colid_is_in_fillinfo(l, nos[k], &at), 1);
            EXPECT_EQ(at, k);
        }
        /* The flashback operation column starts as "N". */
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(tsp_str(l->flds[9])->data),
                              tsp_str(l->flds[9])->len),
                  "N");
        EXPECT_EQ(tuple4_fillinfo_get_nth_fld(l, P(-3)), nullptr);
        EXPECT_EQ(tuple4_colid_is_in_fillinfo(l, 7, nullptr), 0);
        EXPECT_EQ(tuple4_exec_colid_exist_slct(nos.data(), uint16_t(nos.size()), P(-15)), 1);
        EXPECT_EQ(tuple4_exec_colid_exist_slct(nos.data(), uint16_t(nos.size()), 3), 0);
        // Entry 2 is the VARCHAR(100) column. Its 90 bytes cannot fit in a node of 80, so the text
        // needs a buffer of its own, which freeing the list must release as well.
        t4_text(mem, l->flds[2], std::string(90, 'q'));
        tuple4_fillinfo_free(nullptr, mem.get(), l, d);
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(Tuple4Fillinfo, EveryFailedAllocationLeavesNothing)
{
    T4Desc td({t4_type(NTYPE_VARCHAR, 10), t4_type(NTYPE_DEC)});
    td.d.using_outtext = 1;
    td.d.has_cyt_manual = 1;
    nrec_desc* d = td.get();
    const auto P = [](int n) { return uint16_t(n); };
    uint16_t nos[] = {1, 0, P(-1), P(-10), P(-14), P(-5)};
    // A first run with no failure counts the requests a full creation makes. Out-text and manual
    // values are switched on so that their arrays are among them.
    CountingObj probe;
    fillinfo* l = tuple4_fillinfo_space_create_low(nullptr, probe.get(), d, nos, 6, 0);
    ASSERT_NE(l, nullptr);
    ASSERT_NE(l->cyt_flds, nullptr);
    const int64_t needed = probe.allocs();
    tuple4_fillinfo_free(nullptr, probe.get(), l, d);
    EXPECT_EQ(probe.live(), 0u);
    // Each round grants n requests and refuses the next, from the very first one (n = 0) to the
    // last (n = needed - 1). Whatever was taken before the refusal must be given back.
    for (int64_t n = 0; n < needed; ++n) {
        SCOPED_TRACE(n);
        CountingObj mem;
        mem.fail_after(n);
        EXPECT_EQ(tuple4_fillinfo_space_create_low(nullptr, mem.get(), d, nos, 6, 0), nullptr);
        EXPECT_EQ(mem.live(), 0u);
    }
    /* A number that names nothing: refused before anything is taken. */
    uint16_t bad[] = {0, 2};
    uint16_t bad2[] = {P(-11)};
    CountingObj mem;
    EXPECT_EQ(tuple4_fillinfo_space_create_low(nullptr, mem.get(), d, bad, 2, 0), nullptr);
    EXPECT_EQ(tuple4_fillinfo_space_create_low(nullptr, mem.get(), d, bad2, 1, 1), nullptr);
    EXPECT_EQ(mem.allocs(), 0);
}

// This form knows only the number of entries and which optional arrays are wanted. It leaves the
// node pointers null for the caller to fill in and has no marks, and it is freed without a
// descriptor.
TEST(Tuple4Fillinfo, WithoutDataCreate)
{
    for (int f2 : {0, 1})
        for (int cyt : {0, 1}) {
            CountingObj mem;
            fillinfo* l = tuple4_fillinfo_space_without_data_create(nullptr, mem.get(), 3, f2, cyt);
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->n_flds, 3);
            EXPECT_EQ(l->marks, nullptr);
            EXPECT_EQ(l->flds2 != nullptr, f2 == 1);
            EXPECT_EQ(l->cyt_flds != nullptr, cyt == 1);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(l->flds[k], nullptr);
            tuple4_fillinfo_free_no_desc(nullptr, mem.get(), l);
            EXPECT_EQ(mem.live(), 0u);
            // The count is of requests made, not of blocks still live, so it can be read after the
            // list has been freed.
            const int64_t needed = mem.allocs();
            for (int64_t n = 0; n < needed; ++n) {
                CountingObj m2;
                m2.fail_after(n);
                EXPECT_EQ(tuple4_fillinfo_space_without_data_create(nullptr, m2.get(), 3, f2, cyt),
                          nullptr);
                EXPECT_EQ(m2.live(), 0u);
            }
        }
}

}  // namespace
