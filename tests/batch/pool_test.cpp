/* The column-data pool and the registry: pool sizes and the halving on
   failure, caching per class or giving back when the releasing pool is
   short of room, registration beyond the array, recreation and the
   release of everything registered, strings taken from the memory object
   included. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_funs.h"
#include "batch/bdta3_pool.h"
#include "common/err_catalog.h"
#include "os/mem_pool.h"
#include "seam.h"
#include "types/dop_data.h"
#include "types/ntype.h"

namespace {

/* A memory object whose target starts with a pool record, so that the
   room check reads the fields a test sets; it counts what it hands out
   and records the order of frees. */
struct PoolTestObj {
    // This has to stay the first member: target is the address of the whole object, and the room
    // check reads a mem2_pool at that address.
    mem2_pool pool{};
    rt_memobj obj{};
    std::set<void*> live;
    std::vector<void*> freed;

    // target holds this object's own address. A copy would still allocate through the original,
    // which is why copying is deleted below.
    PoolTestObj()
    {
        obj.alloc = &PoolTestObj::alloc;
        obj.free = &PoolTestObj::release;
        obj.target = this;
        obj.kind = RT_MEMOBJ_POOL;
    }
    // Frees what a test leaves behind. Column data cached in a pool is such a case, because
    // freeing the pool does not hand it back to this object.
    ~PoolTestObj()
    {
        for (void* p : live)
            std::free(p);
    }
    PoolTestObj(const PoolTestObj&) = delete;
    PoolTestObj& operator=(const PoolTestObj&) = delete;

    /* Over its target with the target reserved: no room for more. */
    void set_full(bool full)
    {
        // Full means a total of 8 MiB plus one byte against a target of 8 MiB, all of it reserved.
        // Not full sets the three to zero, the state a new object starts in.
        const uint64_t target = 8u << 20;
        pool.size_target = full ? target : 0;
        pool.total_size = full ? target + 1 : 0;
        pool.reserved = full ? target : 0;
        pool.org_size = 1u << 20;
    }
    static void* alloc(mem_ctx*, void* target, uint64_t n, const char*, uint32_t)
    {
        auto* self = static_cast<PoolTestObj*>(target);
        // Zeroed memory is part of the contract here: the registry in ColdataReg is taken straight
        // from this function and relies on its counts and links being zero. A request for 0 bytes
        // still gets a distinct pointer, so the live set stays correct.
        void* p = std::calloc(1, n > 0 ? n : 1);
        self->live.insert(p);
        return p;
    }
    static void release(mem_ctx*, void* target, void* p)
    {
        auto* self = static_cast<PoolTestObj*>(target);
        EXPECT_EQ(self->live.erase(p), 1u) << "freed twice or never handed out";
        self->freed.push_back(p);
        std::free(p);
    }
};

/* Sizes the pool layer was asked for, through its creation hook. */
std::vector<uint64_t> g_pool_test_sizes;
std::vector<std::string> g_pool_test_names;

// Returning null lets the pool layer carry on with its normal creation, so the hook records the
// attempt without deciding its outcome. Success or failure comes from the replaced malloc.
void* pool_test_create_hook(mem_ctx*, void*, const char* name, uint64_t size, uint64_t,
                            uint64_t target, int32_t, int32_t)
{
    EXPECT_EQ(size, target);
    g_pool_test_sizes.push_back(size);
    g_pool_test_names.emplace_back(name);
    return nullptr;
}

// Saves the global hook record as a whole and puts it back in the destructor, also when an ASSERT
// leaves the test early. The constructor empties the recorded lists, so a hook made inside a loop
// starts each round afresh.
class PoolTestHook {
public:
    PoolTestHook() : saved_(g_mem2_hook)
    {
        g_pool_test_sizes.clear();
        g_pool_test_names.clear();
        g_mem2_hook.pool_create = &pool_test_create_hook;
    }
    ~PoolTestHook() { g_mem2_hook = saved_; }
    PoolTestHook(const PoolTestHook&) = delete;
    PoolTestHook& operator=(const PoolTestHook&) = delete;

private:
    mem2_hook saved_;
};

constexpr uint64_t kPoolTestMiB = 1048576;

TEST(ColdataPool, CreateSizesAndHalving)
{
    struct Case {
        uint32_t mb;
        uint64_t fail_from;  /* OS requests of this size or more fail */
        std::vector<uint64_t> tried;
        bool made;
        uint32_t sized;
    };
    // Size 0 asks for 8192 bytes and leaves sized at 0. Otherwise the size is halved after a
    // failure: 3 MiB, 1.5 MiB, 768 KiB, and then it gives up. A request for 1 MiB is not halved at
    // all, as its list has one entry although malloc refused it.
    const Case cases[] = {
        {0, UINT64_MAX, {8192}, true, 0},
        {2, UINT64_MAX, {2 * kPoolTestMiB}, true, 1},
        {3, 2 * kPoolTestMiB, {3 * kPoolTestMiB, 3 * kPoolTestMiB / 2}, true, 1},
        {3, 512 * 1024, {3 * kPoolTestMiB, 3 * kPoolTestMiB / 2, 768 * 1024}, false, 0},
        {1, 512 * 1024, {kPoolTestMiB}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mb);
        PoolTestHook hook;
        ziz_test::ScopedSeam seam;
        // The real function is fetched before the replacement goes in; the lambda needs it for
        // requests below the limit and would otherwise call itself.
        auto real = seam.real<&ziz_sys_table::malloc>();
        const uint64_t fail_from = c.fail_from;
        seam.replace<&ziz_sys_table::malloc>([real, fail_from](size_t n) -> void* {
            return n >= fail_from ? nullptr : real(n);
        });
        bdta_coldata_pool* p = bdta3_coldata_pool_create(nullptr, 0, c.mb);
        EXPECT_EQ(g_pool_test_sizes, c.tried);
        for (const std::string& name : g_pool_test_names)
            EXPECT_EQ(name, "BDTA COLDATA POOL");
        ASSERT_EQ(p != nullptr, c.made);
        // Nothing was made, so there is nothing to free; the fields below are checked on pools
        // that exist.
        if (p == nullptr)
            continue;
        EXPECT_EQ(p->sized, c.sized);
        EXPECT_EQ(p->mutex_created, 1u);
        EXPECT_NE(p->memobj, nullptr);
        for (const bdta_coldata_list& l : p->lists)
            EXPECT_TRUE(l.count == 0 && l.first == nullptr && l.last == nullptr);
        EXPECT_EQ(p->n_spare, 0u);
        bdta3_coldata_pool_free(nullptr, p);
    }
}

TEST(ColdataPool, CreateLowMakesOneAttemptWithoutLock)
{
    PoolTestHook hook;
    {
        // The inner scope ends the malloc replacement, so the creation after it runs with the real
        // one. With halving, 4 MiB would have come down to a size that malloc grants; the null
        // result and the single recorded size show that no second attempt is made.
        ziz_test::ScopedSeam seam;
        auto real = seam.real<&ziz_sys_table::malloc>();
        seam.replace<&ziz_sys_table::malloc>([real](size_t n) -> void* {
            return n >= 2 * kPoolTestMiB ? nullptr : real(n);
        });
        EXPECT_EQ(bdta3_coldata_pool_create_low(nullptr, nullptr, 1, 4 * kPoolTestMiB), nullptr);
        EXPECT_EQ(g_pool_test_sizes, std::vector<uint64_t>{4 * kPoolTestMiB});
    }
    bdta_coldata_pool* p = bdta3_coldata_pool_create_low(nullptr, nullptr, 1, 100000);
    ASSERT_NE(p, nullptr);
    // The size is in bytes here and reaches the pool layer unrounded, where the other function
    // takes megabytes.
    EXPECT_EQ(g_pool_test_sizes.back(), 100000u);
    EXPECT_EQ(p->sized, 0u);
    EXPECT_EQ(p->mutex_created, 0u);
    bdta3_coldata_pool_free(nullptr, p);
    bdta3_coldata_pool_free(nullptr, nullptr);
}

/* Fills a two-row string column: the first text sits in its string
   space, the second had to come from the memory object. */
coldata* pool_test_str_fill(PoolTestObj& m, bdta_col* col)
{
    coldata* d = col->data;
    auto* e = static_cast<colstr*>(d->values);
    // The two lengths are chosen around the room of a two-row column: 90 bytes fit, another 60 do
    // not. Changing the space per row may need new lengths.
    const uint32_t lens[2] = {90, 60};
    for (uint32_t r = 0; r < 2; ++r) {
        uint8_t* p = bdta3_col_space_alloc(nullptr, &m.obj, d, lens[r]);
        std::memset(p, 'a' + int(r), lens[r]);
        e[r] = colstr{lens[r], 0, p};
        d->states[r] = 1;
    }
    // A text inside the column's string space is not the start of a block and would not be found
    // in live. This proves the setup, on which the later checks that outside texts are freed
    // depend.
    EXPECT_EQ(m.live.count(const_cast<uint8_t*>(e[1].data)), 1u);
    return d;
}

TEST(ColdataPool, ReleaseCachesPerClassOrGivesBack)
{
    bdta_coldata_pool* p = bdta3_coldata_pool_create(nullptr, 1, 0);
    ASSERT_NE(p, nullptr);
    PoolTestObj m;
    struct Case {
        uint16_t type;
        int list;
    };
    const Case cases[] = {
        {NTYPE_INT, BDTA_POOL_INT},       {NTYPE_BIGINT, BDTA_POOL_INT64},
        {NTYPE_DEC, BDTA_POOL_DEC},       {NTYPE_DOUBLE, BDTA_POOL_DOUBLE},
        {NTYPE_ROWID, BDTA_POOL_ROWID},   {NTYPE_INT, BDTA_POOL_INT},
    };
    std::vector<coldata*> made;
    for (const Case& c : cases) {
        bdta_col col{};
        ASSERT_EQ(bdta3_col_data_create_low(nullptr, &m.obj, &col, c.type, 4), 0);
        made.push_back(col.data);
        // Taken after creation and compared after release: an unchanged count shows that the data
        // went into the list and not back to the memory object.
        const size_t live = m.live.size();
        EXPECT_EQ(bdta3_coldata_dealloc_low(nullptr, p, &m.obj, col.data, 4), 0);
        EXPECT_EQ(m.live.size(), live) << "cached data must stay allocated";
        EXPECT_EQ(p->lists[c.list].first->data, col.data) << c.type;
        EXPECT_EQ(p->lists[c.list].first->zero, 0u);
    }
    /* The second INT became first, its link leading to the first one. */
    const bdta_coldata_list& ints = p->lists[BDTA_POOL_INT];
    EXPECT_EQ(ints.count, 2u);
    EXPECT_EQ(ints.first->data, made[5]);
    EXPECT_EQ(ints.first->older, ints.last);
    EXPECT_EQ(ints.last->newer, ints.first);
    EXPECT_EQ(ints.last->data, made[0]);
    EXPECT_EQ(ints.last->older, nullptr);
    EXPECT_EQ(p->lists[BDTA_POOL_STR].count, 0u);

    /* A string column gives its outside texts back even when cached. */
    bdta_col scol{};
    ASSERT_EQ(bdta3_col_data_create_low(nullptr, &m.obj, &scol, NTYPE_VARCHAR, 2), 0);
    coldata* s = pool_test_str_fill(m, &scol);
    // The address has to be read before the release, which frees the text. Afterwards it serves
    // just as a key into live and is not followed.
    const void* outside = static_cast<colstr*>(s->values)[1].data;
    EXPECT_EQ(bdta3_coldata_dealloc_low(nullptr, p, &m.obj, s, 2), 0);
    EXPECT_EQ(m.live.count(const_cast<void*>(outside)), 0u);
    EXPECT_EQ(p->lists[BDTA_POOL_STR].first->data, s);

    /* A node the host handed back is used before a new one. */
    bdta_coldata_node* spare = ints.first;
    p->lists[BDTA_POOL_INT].first = spare->older;
    p->lists[BDTA_POOL_INT].first->newer = nullptr;
    p->lists[BDTA_POOL_INT].count = 1;
    p->spare_first = p->spare_last = spare;
    spare->older = spare->newer = nullptr;
    p->n_spare = 1;
    bdta_col col{};
    ASSERT_EQ(bdta3_col_data_create_low(nullptr, &m.obj, &col, NTYPE_BIGINT, 2), 0);
    EXPECT_EQ(bdta3_coldata_dealloc_low(nullptr, p, &m.obj, col.data, 0), 0);
    EXPECT_EQ(p->n_spare, 0u);
    EXPECT_EQ(p->spare_first, nullptr);
    EXPECT_EQ(p->spare_last, nullptr);
    EXPECT_EQ(p->lists[BDTA_POOL_INT64].first, spare);
    EXPECT_EQ(p->lists[BDTA_POOL_INT64].count, 2u);

    /* Short of room: the column data goes back, the lists stay. */
    m.set_full(true);
    // Counted before the column is created, so an equal count afterwards means that both its
    // blocks were returned.
    const size_t live = m.live.size();
    bdta_col full_col{};
    ASSERT_EQ(bdta3_col_data_create_low(nullptr, &m.obj, &full_col, NTYPE_INT, 4), 0);
    coldata* gone = full_col.data;
    void* gone_values = gone->values;
    EXPECT_EQ(bdta3_coldata_dealloc_low(nullptr, p, &m.obj, gone, 4), 0);
    EXPECT_EQ(m.live.size(), live);
    ASSERT_GE(m.freed.size(), 2u);
    // Values go first and the header last, since the header holds the pointer to the values. The
    // addresses are compared but not followed, as the blocks are gone.
    EXPECT_EQ(m.freed[m.freed.size() - 2], gone_values);
    EXPECT_EQ(m.freed.back(), static_cast<void*>(gone));
    EXPECT_EQ(p->lists[BDTA_POOL_INT].count, 1u);
    bdta3_coldata_pool_free(nullptr, p);
}

// Sets up a session with an error stack and an empty registry. The registry itself comes from m,
// so freeing it through bdta3_reginfo_free shows up in the live set and the freed list along with
// the column data it owns.
class ColdataReg : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        zqerr_stk_init_ex(&host_.err, stk_.get(), 1);
        reg = static_cast<bdta_reginfo*>(
            PoolTestObj::alloc(nullptr, &m, sizeof(bdta_reginfo), "", 0));
        owner = bdta_reg_owner{&host_, &m.obj};
    }
    void* s() { return &host_; }
    // The code pushed last, or 0 for an empty stack, which would otherwise index before the first
    // entry.
    int32_t top() const { return stk_->count == 0 ? 0 : stk_->entries[stk_->count - 1].code; }

    PoolTestObj m;
    bdta_reginfo* reg = nullptr;
    bdta_reg_owner owner{};
    ziz_types::host_sess host_{};
    std::unique_ptr<zqerr_stk> stk_ = std::make_unique<zqerr_stk>();
};

TEST_F(ColdataReg, BeyondTheArrayRecreateAndFreeAll)
{
    // With 512 array slots this makes 515 columns, so the last three, 512 to 514, go into linked
    // nodes. The string columns are 1 and 513, one in each part, so both ways of freeing meet
    // texts from the memory object.
    std::vector<bdta_col> cols(BDTA_REGINFO_ARR_SIZE + 3);
    std::vector<coldata*> order;
    for (size_t i = 0; i < cols.size(); ++i) {
        const bool str = i == 1 || i == 513;
        ASSERT_EQ(bdta3_col_data_create(s(), &m.obj, reg, &cols[i], str ? NTYPE_VARCHAR : NTYPE_INT,
                                        str ? 2 : 3),
                  0);
        if (str)
            pool_test_str_fill(m, &cols[i]);
        order.push_back(cols[i].data);
    }
    EXPECT_EQ(reg->n_arr, BDTA_REGINFO_ARR_SIZE);
    EXPECT_EQ(reg->n_nodes, 3u);
    EXPECT_EQ(reg->arr[511], order[511]);
    ASSERT_NE(reg->oldest, nullptr);
    EXPECT_EQ(reg->oldest->data, order[512]);
    EXPECT_EQ(reg->oldest->newer->data, order[513]);
    EXPECT_EQ(reg->newest->data, order[514]);
    EXPECT_EQ(reg->newest->older, reg->oldest->newer);

    /* Recreation in the array and in the list. */
    for (size_t i : {size_t{7}, size_t{514}}) {
        coldata* old = cols[i].data;
        ASSERT_EQ(bdta3_col_data_recreate(s(), &m.obj, reg, &cols[i], NTYPE_INT, 5), 0);
        EXPECT_NE(cols[i].data, old);
        EXPECT_EQ(cols[i].data->recreated, 1);
        EXPECT_EQ(cols[i].data->capacity, 5u);
        // Recreation swaps the registry entry but does not free the old column data; the caller
        // does. Without this line the old blocks would still be live at the end.
        bdta3_coldata_dealloc(&owner, old);
        order[i] = cols[i].data;
    }
    EXPECT_EQ(reg->arr[7], order[7]);
    EXPECT_EQ(reg->newest->data, order[514]);

    /* Never registered: -1, the registry as it was, the slot renewed. */
    bdta_col stray{};
    // The low-level creation does not enter the column in a registry. Although the recreation
    // returns -1, it has replaced the data in the slot, so both the old and the new one must be
    // released by hand.
    ASSERT_EQ(bdta3_col_data_create_low(s(), &m.obj, &stray, NTYPE_INT, 2), 0);
    coldata* stray_old = stray.data;
    const std::vector<coldata*> before(reg->arr, reg->arr + reg->n_arr);
    EXPECT_EQ(bdta3_col_data_recreate(s(), &m.obj, reg, &stray, NTYPE_INT, 2), -1);
    EXPECT_NE(stray.data, stray_old);
    EXPECT_EQ(stray.data->recreated, 1);
    EXPECT_EQ(std::vector<coldata*>(reg->arr, reg->arr + reg->n_arr), before);
    EXPECT_EQ(reg->n_nodes, 3u);
    bdta3_coldata_dealloc(&owner, stray_old);
    bdta3_coldata_dealloc(&owner, stray.data);

    /* Freeing: array entries in order, then the list oldest first, then
       the registry; strings from the memory object go too. */
    m.freed.clear();
    bdta3_reginfo_free(&owner, reg);
    EXPECT_TRUE(m.live.empty()) << m.live.size() << " blocks left";
    std::vector<void*> datas;
    // The freed list also has values, texts and nodes in it. Keeping the headers alone leaves a
    // sequence that can be compared with the order of creation, in which the recreated columns
    // took over their old places.
    for (void* p : m.freed) {
        if (std::find(order.begin(), order.end(), p) != order.end())
            datas.push_back(p);
    }
    EXPECT_EQ(datas, std::vector<void*>(order.begin(), order.end()));
    EXPECT_EQ(m.freed.back(), static_cast<void*>(reg));
}

TEST_F(ColdataReg, FailuresArePushedAndLeaveTheRegistry)
{
    bdta_col col{};
    EXPECT_EQ(bdta3_col_data_create(s(), &m.obj, reg, &col, NTYPE_CLASS, 2),
              BDTA_ERR_CLASS_FORBIDDEN);
    EXPECT_EQ(top(), BDTA_ERR_CLASS_FORBIDDEN);
    EXPECT_EQ(stk_->entries[stk_->count - 1].code, BDTA_ERR_CLASS_FORBIDDEN);
    EXPECT_STREQ(stk_->entries[stk_->count - 1].func, "bdta3_col_data_create");
    EXPECT_EQ(reg->n_arr, 0u);
    // The failed creation has left a header in the slot without registering it, so the caller has
    // to release it.
    bdta3_coldata_dealloc(&owner, col.data);

    /* A failed recreation keeps the slot on the registered column data. */
    bdta_col kept{};
    ASSERT_EQ(bdta3_col_data_create(s(), &m.obj, reg, &kept, NTYPE_INT, 2), 0);
    coldata* d = kept.data;
    // Set to a known value, so that a recreation which touches the slot before it fails would be
    // noticed.
    kept.all_present = 1;
    EXPECT_EQ(bdta3_col_data_recreate(s(), &m.obj, reg, &kept, NTYPE_CLASS, 2),
              BDTA_ERR_CLASS_FORBIDDEN);
    EXPECT_EQ(kept.data, d);
    EXPECT_EQ(kept.all_present, 1u);
    EXPECT_EQ(reg->arr[0], d);
    EXPECT_EQ(reg->n_arr, 1u);
    /* The failed attempt's header stays with the memory object. */
    for (void* p : std::set<void*>(m.live)) {
        if (p != d && p != d->values && p != reg)
            PoolTestObj::release(nullptr, &m, p);
    }
    bdta3_reginfo_free(&owner, reg);
    EXPECT_TRUE(m.live.empty());
}

}  // namespace
