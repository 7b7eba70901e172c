/* Tests of the red-black tree: balance and order invariants over ascending
   and random sequences checked against std::map, range clearing, the count,
   the cursor, keys stored by pointer, and running out of memory. */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/rbtree.h"

namespace {

/* A memory object that counts its blocks and can be told to fail. */
struct CountingNode {
    rt_memobj obj{};
    int64_t live = 0;
    int64_t allocs = 0;
    int64_t fail_at = -1; /* allocation number that fails, -1 never */

    CountingNode()
    {
        obj.alloc = &CountingNode::alloc;
        obj.free = &CountingNode::release;
        // The callbacks are static and find their counters through this pointer. A copied
        // CountingNode would still count on the original, so it has to stay where it was built.
        obj.target = this;
    }
    static void* alloc(mem_ctx* ctx, void* target, uint64_t length, const char* file,
                       uint32_t line)
    {
        auto* self = static_cast<CountingNode*>(target);
        // Numbers start at 0 and the counter moves on even when the call fails, so exactly one
        // allocation fails and later ones succeed again.
        if (self->allocs++ == self->fail_at)
            return nullptr;
        self->live++;
        return mem_malloc_ex(ctx, length, file, line);
    }
    static void release(mem_ctx* ctx, void* target, void* p)
    {
        static_cast<CountingNode*>(target)->live--;
        mem_free(ctx, p);
    }
};

/* Byte-wise order of the zero-terminated node key against length bytes. */
int32_t cmp_bytes(const char* node_key, const char* key, uint32_t length)
{
    size_t n = strlen(node_key);
    // Comparing just the shorter length keeps memcmp inside both buffers, so the searched key
    // needs no terminating zero.
    int c = memcmp(node_key, key, n < length ? n : length);
    if (c != 0)
        return c;
    // With an equal prefix the longer key is the greater: node "alpha" against "alp" with length 3
    // answers 1.
    return n > length ? 1 : n < length ? -1 : 0;
}

// The zero padding makes byte order follow number order: k0000009 sorts before k0000010. Keys are
// 8 bytes long for the numbers used here, which the calls that pass a literal 8 depend on.
std::string key_of(int i)
{
    char buf[16];
    snprintf(buf, sizeof buf, "k%07d", i);
    return buf;
}

// The tree takes signed lengths because a negative one has its own meaning in zqrbt_insert: store
// the caller's pointer instead of a copy.
int32_t len(const std::string& s)
{
    return static_cast<int32_t>(s.size());
}

/* Checks colours, parent links and order; answers the black height and
   records the shortest and longest root-to-leaf paths. */
int check_subtree(const zqrbt_node* n, const zqrbt_node* parent, int depth, int* min_path,
                  int* max_path, size_t* nodes)
{
    // A null child ends a path. Depth is then the number of nodes above it, and the null itself
    // counts as one black level.
    if (n == nullptr) {
        *min_path = std::min(*min_path, depth);
        *max_path = std::max(*max_path, depth);
        return 1;
    }
    ++*nodes;
    EXPECT_EQ(n->parent, parent);
    // A red node may not have a red child; a missing child counts as black.
    if (n->colour == ZQRBT_RED) {
        EXPECT_TRUE(n->left == nullptr || n->left->colour == ZQRBT_BLACK);
        EXPECT_TRUE(n->right == nullptr || n->right->colour == ZQRBT_BLACK);
    }
    // A node is compared just with its own children here. Order across levels is covered by the
    // listings from forward and backward.
    if (n->left != nullptr) {
        EXPECT_LT(strcmp(n->left->key, n->key), 0);
    }
    if (n->right != nullptr) {
        EXPECT_GT(strcmp(n->right->key, n->key), 0);
    }
    int lh = check_subtree(n->left, n, depth + 1, min_path, max_path, nodes);
    int rh = check_subtree(n->right, n, depth + 1, min_path, max_path, nodes);
    EXPECT_EQ(lh, rh) << "black heights differ below " << n->key;
    // Both sides agree at this point, so either height will do. A red node passes it up unchanged.
    return lh + (n->colour == ZQRBT_BLACK ? 1 : 0);
}

size_t check_tree(const zqrbt* tree)
{
    int min_path = 1 << 30;
    int max_path = 0;
    size_t nodes = 0;
    if (tree->root != nullptr) {
        EXPECT_EQ(tree->root->colour, ZQRBT_BLACK);
    }
    check_subtree(tree->root, nullptr, 0, &min_path, &max_path, &nodes);
    if (nodes > 0) {
        // Equal black heights and no two reds in a row bound the longest path: if the shortest has
        // 3 nodes, all black, the longest can at most alternate colours and reach 6.
        EXPECT_LE(max_path, 2 * min_path);
    }
    // This counts the nodes present, including those emptied by a range clear, so it can exceed
    // zqrbt_get_count.
    return nodes;
}

// Iteration passes over nodes whose value is null, so the list holds the keys with values and not
// every node. Walking also moves the tree's cursor.
std::vector<std::string> forward(zqrbt* tree)
{
    std::vector<std::string> out;
    for (zqrbt_node* n = zqrbt_get_first_node(tree); n != nullptr;
         n = zqrbt_get_next_node(tree, n))
        out.emplace_back(n->key);
    return out;
}

std::vector<std::string> backward(zqrbt* tree)
{
    std::vector<std::string> out;
    for (zqrbt_node* n = zqrbt_get_last_node(tree); n != nullptr;
         n = zqrbt_get_prev_node(tree, n))
        out.emplace_back(n->key);
    return out;
}

// Makes a recognisable value that is never dereferenced. Such values must not be handed to a call
// that frees values, and 0 must be avoided because a null value marks an empty node.
void* tag(intptr_t v)
{
    return reinterpret_cast<void*>(v);
}

class RbTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        tree = zqrbt_create(nullptr, &mem.obj, nullptr, cmp_bytes);
        ASSERT_NE(tree, nullptr);
    }
    void TearDown() override
    {
        // A test that deletes the tree itself sets the pointer to null, so that it is not deleted
        // twice. The leak check runs in either case.
        if (tree != nullptr)
            zqrbt_delete(nullptr, tree, 1, 0, 1);
        EXPECT_EQ(mem.live, 0) << "blocks left behind";
    }
    void put(const std::string& k, intptr_t v)
    {
        void* old = tag(-1);
        // A failed ASSERT here returns from put alone; the calling test carries on.
        ASSERT_EQ(zqrbt_insert(nullptr, tree, k.data(), len(k), tag(v), &old), 0);
    }
    // Each test gets a new fixture object, so the counters start afresh. The tree allocates
    // through mem.obj, which therefore has to outlive it.
    CountingNode mem;
    zqrbt* tree = nullptr;
};

TEST_F(RbTree, AscendingInsertsStayBalancedAndOrdered)
{
    std::vector<std::string> keys;
    // Ascending keys are the worst case for a tree without rebalancing, which would become a chain
    // of 1000 nodes.
    for (int i = 1; i <= 1000; ++i) {
        keys.push_back(key_of(i));
        put(keys.back(), i);
    }
    EXPECT_EQ(check_tree(tree), 1000u);
    EXPECT_EQ(zqrbt_get_count(tree), 1000u);
    EXPECT_EQ(forward(tree), keys);
    std::vector<std::string> reversed(keys.rbegin(), keys.rend());
    EXPECT_EQ(backward(tree), reversed);

    /* Deleting every other key from the front keeps the shape sound. */
    for (int i = 1; i <= 1000; i += 2)
        ASSERT_EQ(zqrbt_delete1(nullptr, tree, key_of(i).data(), 8, 0), 0);
    EXPECT_EQ(check_tree(tree), 500u);
    EXPECT_EQ(zqrbt_get_count(tree), 500u);
}

TEST_F(RbTree, RandomInsertDeleteAndRangeClearMatchAMap)
{
    std::mt19937 rng(7);
    // Two models are needed because a range clear removes values but leaves the nodes: it shrinks
    // the first map only, while deleting a single key shrinks both.
    std::map<std::string, intptr_t> model; /* keys holding values */
    std::map<std::string, bool> nodes;     /* every node, emptied or not */
    for (int step = 0; step < 20000; ++step) {
        int op = static_cast<int>(rng() % 10);
        // With 600 possible keys over 20000 steps, operations keep meeting keys that are present,
        // emptied or absent.
        std::string k = key_of(static_cast<int>(rng() % 600));
        if (op < 5) {
            // Adding 1 keeps the value of step 0 from being null, which would read as an empty
            // node.
            intptr_t v = step + 1;
            void* old = tag(-1);
            ASSERT_EQ(zqrbt_insert(nullptr, tree, k.data(), len(k), tag(v), &old), 0);
            auto it = model.find(k);
            // The old value is null both for a new node and for one emptied earlier. Since old
            // starts as -1, this also proves that the call writes it.
            EXPECT_EQ(old, it == model.end() ? nullptr : tag(it->second));
            model[k] = v;
            nodes[k] = true;
        } else if (op < 8) {
            // The key may well be absent; deleting it still answers 0.
            ASSERT_EQ(zqrbt_delete1(nullptr, tree, k.data(), len(k), 0), 0);
            model.erase(k);
            nodes.erase(k);
        } else if (op < 9) {
            std::string hi = key_of(static_cast<int>(rng() % 600));
            ASSERT_EQ(zqrbt_delete2(nullptr, tree, k.data(), len(k), hi.data(), len(hi), 0), 0);
            // The two bounds are drawn independently and may be reversed, which the tree treats as
            // an empty range. The map needs the guard, as erasing a reversed iterator range is
            // undefined. upper_bound makes the high key inclusive.
            if (k <= hi)
                model.erase(model.lower_bound(k), model.upper_bound(hi));
        } else {
            void** slot = nullptr;
            int32_t rc = zqrbt_search(nullptr, tree, k.data(), len(k), &slot);
            // An emptied node is still found: the search answers 0 and its slot holds null. Only a
            // key without a node answers ZQRBT_NO_DATA_FOUND.
            if (nodes.count(k) != 0) {
                ASSERT_EQ(rc, 0);
                auto it = model.find(k);
                EXPECT_EQ(*slot, it == model.end() ? nullptr : tag(it->second));
            } else {
                EXPECT_EQ(rc, ZQRBT_NO_DATA_FOUND);
            }
        }
        // The full walk is costly, so it runs after every 1000th step, 20 times in all.
        if (step % 1000 == 999) {
            // The structure is measured against all nodes, whereas the listings and the count
            // below are measured against the keys that hold values.
            ASSERT_EQ(check_tree(tree), nodes.size());
            std::vector<std::string> expect;
            for (const auto& [key, value] : model)
                expect.push_back(key);
            ASSERT_EQ(forward(tree), expect);
            ASSERT_EQ(backward(tree), std::vector<std::string>(expect.rbegin(), expect.rend()));
            ASSERT_EQ(zqrbt_get_count(tree), model.size());
        }
    }
}

TEST_F(RbTree, InsertingAnExistingKeyReplacesItsValue)
{
    put("alpha", 1);
    put("beta", 2);
    int64_t blocks = mem.live;
    void* old = nullptr;
    ASSERT_EQ(zqrbt_insert(nullptr, tree, "alpha", 5, tag(10), &old), 0);
    EXPECT_EQ(old, tag(1));
    EXPECT_EQ(zqrbt_get_count(tree), 2u);
    EXPECT_EQ(mem.live, blocks) << "the key is not copied again";
    void** slot = nullptr;
    ASSERT_EQ(zqrbt_search(nullptr, tree, "alpha", 5, &slot), 0);
    EXPECT_EQ(*slot, tag(10));
    /* The length bounds the key: "alphabet" cut at 5 is "alpha". */
    ASSERT_EQ(zqrbt_search(nullptr, tree, "alphabet", 5, &slot), 0);
    EXPECT_EQ(zqrbt_search(nullptr, tree, "alp", 3, &slot), ZQRBT_NO_DATA_FOUND);
}

TEST_F(RbTree, RangeClearEmptiesNodesButKeepsThem)
{
    for (const char* k : {"a", "b", "c", "d", "e"})
        put(k, k[0]);
    ASSERT_EQ(zqrbt_delete2(nullptr, tree, "b", 1, "d", 1, 0), 0);
    EXPECT_EQ(forward(tree), (std::vector<std::string>{"a", "e"}));
    EXPECT_EQ(backward(tree), (std::vector<std::string>{"e", "a"}));
    EXPECT_EQ(zqrbt_get_count(tree), 2u);
    // All five nodes are still linked in, though just two hold values.
    EXPECT_EQ(check_tree(tree), 5u);
    // Lookup by key reaches emptied nodes, unlike iteration.
    zqrbt_node* c = zqrbt_get_node_by_key(nullptr, tree, "c", 1);
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->key, "c");
    EXPECT_EQ(c->value, nullptr);

    /* Refilling counts the node again; deleting an emptied one does not
       take it off the count twice. */
    void* old = tag(-1);
    ASSERT_EQ(zqrbt_insert(nullptr, tree, "c", 1, tag(3), &old), 0);
    EXPECT_EQ(old, nullptr);
    EXPECT_EQ(zqrbt_get_count(tree), 3u);
    // This unlinks b's node, whose value the range clear had already taken off the count, so the
    // count stays at 3.
    ASSERT_EQ(zqrbt_delete1(nullptr, tree, "b", 1, 0), 0);
    EXPECT_EQ(zqrbt_get_count(tree), 3u);
    EXPECT_EQ(forward(tree), (std::vector<std::string>{"a", "c", "e"}));

    /* Clearing the same range again finds only c holding a value. */
    ASSERT_EQ(zqrbt_delete2(nullptr, tree, "b", 1, "d", 1, 0), 0);
    EXPECT_EQ(zqrbt_get_count(tree), 2u);
}

TEST_F(RbTree, RangeClearBounds)
{
    struct Case {
        const char* low;
        const char* high;
        std::vector<std::string> left;
    };
    const Case cases[] = {
        {"d", "b", {"b", "d", "f", "h"}},       /* low after high: nothing */
        {"c", "g", {"b", "h"}},                 /* both bounds absent */
        {"a", "c", {"d", "f", "h"}},            /* low below every key */
        {"e", "z", {"b", "d"}},                 /* high above every key */
        {"d", "d", {"b", "f", "h"}},            /* one key */
        {"i", "z", {"b", "d", "f", "h"}},       /* above every key */
        {"a", "zz", {}},                        /* everything */
        {"bb", "c", {"b", "d", "f", "h"}},      /* gap between two keys */
    };
    // All cases share one tree: each refills it, clears a range and then empties it for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.low) + ".." + c.high);
        for (const char* k : {"b", "d", "f", "h"})
            put(k, k[0]);
        ASSERT_EQ(zqrbt_delete2(nullptr, tree, c.low, len(c.low), c.high, len(c.high), 0), 0);
        EXPECT_EQ(forward(tree), c.left);
        EXPECT_EQ(zqrbt_get_count(tree), c.left.size());
        // The last argument of 0 removes the nodes but keeps the tree itself usable; TearDown
        // passes 1 to release it as well.
        ASSERT_EQ(zqrbt_delete(nullptr, tree, 1, 0, 0), 0);
        EXPECT_EQ(zqrbt_get_count(tree), 0u);
        EXPECT_EQ(zqrbt_get_first_node(tree), nullptr);
    }
}

TEST_F(RbTree, RangeClearAndDeleteFreeValuesWhenAsked)
{
    for (const char* k : {"a", "b", "c"}) {
        // The value comes from the tree's own memory object, so the tree can free it and mem.live
        // accounts for it.
        void* value = mem.obj.alloc(nullptr, mem.obj.target, 32, "t", 1);
        ASSERT_EQ(zqrbt_insert(nullptr, tree, k, 1, value, nullptr), 0);
    }
    int64_t before = mem.live;
    ASSERT_EQ(zqrbt_delete2(nullptr, tree, "b", 1, "b", 1, 1), 0);
    // Just the value block goes; the key and node of b remain.
    EXPECT_EQ(mem.live, before - 1);
    ASSERT_EQ(zqrbt_delete1(nullptr, tree, "a", 1, 1), 0);
    EXPECT_EQ(mem.live, before - 4) << "its key, value and node";
    /* c's value goes with the tree. */
    ASSERT_EQ(zqrbt_delete(nullptr, tree, 1, 1, 1), 0);
    // Keeps TearDown from deleting the tree again, while its check still demands that no block is
    // left.
    tree = nullptr;
}

TEST_F(RbTree, SearchAnywayAddsAnEmptyCountedNode)
{
    put("m", 1);
    void** slot = nullptr;
    EXPECT_EQ(zqrbt_search(nullptr, tree, "x", 1, &slot), ZQRBT_NO_DATA_FOUND);
    // The slot is the address of the value inside the new node, so the caller stores a value by
    // writing through it. The node is counted at once, but iteration skips it until the value is
    // set.
    ASSERT_EQ(zqrbt_search_anyway(nullptr, tree, "x", 1, &slot), 0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(*slot, nullptr);
    EXPECT_EQ(zqrbt_get_count(tree), 2u);
    EXPECT_EQ(forward(tree), (std::vector<std::string>{"m"}));
    *slot = tag(5);
    EXPECT_EQ(forward(tree), (std::vector<std::string>{"m", "x"}));

    void** again = nullptr;
    ASSERT_EQ(zqrbt_search_anyway(nullptr, tree, "x", 1, &again), 0);
    // A second call finds the same node and neither adds nor counts another.
    EXPECT_EQ(again, slot);
    EXPECT_EQ(zqrbt_get_count(tree), 2u);
}

TEST_F(RbTree, CursorFollowsIterationAndForgetsDeletedNodes)
{
    for (const char* k : {"a", "b", "c"})
        put(k, k[0]);
    zqrbt_node* b = zqrbt_get_next_node(tree, zqrbt_get_first_node(tree));
    ASSERT_NE(b, nullptr);
    // Stepping leaves the cursor on the node just answered.
    EXPECT_EQ(tree->cursor, b);
    EXPECT_EQ(zqrbt_get_node_by_key(nullptr, tree, "b", 1), b);
    EXPECT_STREQ(zqrbt_get_node_by_key(nullptr, tree, "c", 1)->key, "c");
    ASSERT_EQ(zqrbt_delete1(nullptr, tree, "b", 1, 0), 0);
    // The cursor must not keep pointing at b's released node, or the lookup of b that follows
    // could read freed memory.
    EXPECT_EQ(tree->cursor, nullptr);
    EXPECT_EQ(zqrbt_get_node_by_key(nullptr, tree, "b", 1), nullptr);
    EXPECT_EQ(zqrbt_delete1(nullptr, tree, "b", 1, 0), 0) << "absent key";
    EXPECT_EQ(zqrbt_get_count(tree), 2u);
    // Stepping back from the first node answers null and clears the cursor too.
    EXPECT_EQ(zqrbt_get_prev_node(tree, zqrbt_get_first_node(tree)), nullptr);
    EXPECT_EQ(tree->cursor, nullptr);
}

TEST_F(RbTree, NegativeLengthStoresTheCallersKey)
{
    // The tree keeps this very pointer, so the bytes must stay in place and unchanged for as long
    // as the node exists.
    static const char kKey[] = "shared";
    int64_t before = mem.live;
    ASSERT_EQ(zqrbt_insert(nullptr, tree, kKey, -1, tag(1), nullptr), 0);
    EXPECT_EQ(mem.live, before + 1) << "only the node";
    zqrbt_node* n = zqrbt_get_first_node(tree);
    ASSERT_NE(n, nullptr);
    // Compares addresses, not text: a copied key would have the same bytes but fail here.
    EXPECT_EQ(n->key, kKey);
    /* A copied key of the same bytes finds the stored pointer. */
    void** slot = nullptr;
    EXPECT_EQ(zqrbt_search(nullptr, tree, "shared", 6, &slot), 0);
    ASSERT_EQ(zqrbt_delete1(nullptr, tree, "shared", 6, 0), 0);
    // Deleting releases the node alone. Had the caller's key been released as well, live would
    // fall below its earlier value.
    EXPECT_EQ(mem.live, before);
}

TEST_F(RbTree, OutOfMemoryLeavesTheTreeUnchanged)
{
    put("a", 1);
    int64_t blocks = mem.live;
    for (int64_t which : {0, 1}) { /* the key copy, then the node */
        SCOPED_TRACE(which);
        // allocs is the number of the next allocation, so adding 0 fails the next one and adding 1
        // the one after. It is worked out anew before each call because every attempt moves the
        // counter on.
        mem.fail_at = mem.allocs + which;
        EXPECT_EQ(zqrbt_insert(nullptr, tree, "b", 1, tag(2), nullptr), ZQRBT_OUT_OF_MEMORY);
        mem.fail_at = mem.allocs + which;
        void** slot = nullptr;
        EXPECT_EQ(zqrbt_search_anyway(nullptr, tree, "b", 1, &slot), ZQRBT_OUT_OF_MEMORY);
        // When the node allocation fails, the key copy already made has to be given back, or one
        // block more would be live.
        EXPECT_EQ(mem.live, blocks);
        EXPECT_EQ(zqrbt_get_count(tree), 1u);
        EXPECT_EQ(check_tree(tree), 1u);
    }
    // A range clear allocates too, so it can run out of memory. It must then fail before clearing
    // anything: a keeps its value.
    mem.fail_at = mem.allocs;
    EXPECT_EQ(zqrbt_delete2(nullptr, tree, "a", 1, "b", 1, 0), ZQRBT_OUT_OF_MEMORY);
    EXPECT_EQ(forward(tree), (std::vector<std::string>{"a"}));
    mem.fail_at = -1;
    // A separate memory object fails its very first allocation, so no tree comes into being and
    // the fixture's counters are not disturbed.
    CountingNode other;
    other.fail_at = 0;
    EXPECT_EQ(zqrbt_create(nullptr, &other.obj, nullptr, cmp_bytes), nullptr);
}

TEST(RbTreeHeap, HeapMemoryObjectNeedsNoFrees)
{
    rt_memobj* obj = rt_memobj_heap_create_fast_ex(nullptr, nullptr, 4096, nullptr, 0, "t", 1);
    ASSERT_NE(obj, nullptr);
    zqrbt* tree = zqrbt_create(nullptr, obj, nullptr, cmp_bytes);
    ASSERT_NE(tree, nullptr);
    // The value i + 1 keeps the first entry from being null and thus empty.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(zqrbt_insert(nullptr, tree, key_of(i).data(), 8, tag(i + 1), nullptr), 0);
    ASSERT_EQ(zqrbt_delete1(nullptr, tree, key_of(5).data(), 8, 0), 0);
    EXPECT_EQ(check_tree(tree), 199u);
    // The tree lives in memory drawn from obj, so it has to be deleted before obj is destroyed.
    EXPECT_EQ(zqrbt_delete(nullptr, tree, 1, 0, 1), 0);
    rt_memobj_destroy(nullptr, obj);
}

}  // namespace
