/* Red-black tree over byte-string keys. Nodes never move in memory while
   they live (deletion relinks the successor node rather than copying its
   fields), so value slots handed out by the searches stay valid until their
   own key is deleted. */
#include "common/rbtree.h"

namespace {

constexpr const char* kRbtreeFile = "rbtree.cpp";

void release(mem_ctx* ctx, rt_memobj* obj, void* p)
{
    /* Heap kinds have no free: their memory goes back with the heap. */
    if (p != nullptr && obj->free != nullptr)
        obj->free(ctx, obj->target, p);
}

void* allocate(mem_ctx* ctx, rt_memobj* obj, uint64_t length, uint32_t line)
{
    return obj->alloc(ctx, obj->target, length, kRbtreeFile, line);
}

bool is_red(const zqrbt_node* n)
{
    return n != nullptr && n->colour == ZQRBT_RED;
}

bool is_black(const zqrbt_node* n)
{
    return !is_red(n);
}

/* Each mirror-image case is written once, for a side and its opposite. */
using Side = zqrbt_node* zqrbt_node::*;
constexpr Side kLeft = &zqrbt_node::left;
constexpr Side kRight = &zqrbt_node::right;

constexpr Side opposite(Side side)
{
    return side == kLeft ? kRight : kLeft;
}

zqrbt_node* extreme(zqrbt_node* n, Side side)
{
    while (n != nullptr && n->*side != nullptr)
        n = n->*side;
    return n;
}

zqrbt_node* leftmost(zqrbt_node* n)
{
    return extreme(n, kLeft);
}

/* In-order neighbour towards side (right: the successor), empty nodes
   included. */
zqrbt_node* neighbour(zqrbt_node* n, Side side)
{
    if (n->*side != nullptr)
        return extreme(n->*side, opposite(side));
    zqrbt_node* p = n->parent;
    while (p != nullptr && n == p->*side) {
        n = p;
        p = p->parent;
    }
    return p;
}

zqrbt_node* successor(zqrbt_node* n)
{
    return neighbour(n, kRight);
}

zqrbt_node* filled_neighbour(zqrbt_node* n, Side side)
{
    do
        n = neighbour(n, side);
    while (n != nullptr && n->value == nullptr);
    return n;
}

/* The first (side left) or last node holding a value; sets the cursor. */
zqrbt_node* end_node(zqrbt* tree, Side side)
{
    zqrbt_node* n = extreme(tree->root, side);
    if (n != nullptr && n->value == nullptr)
        n = filled_neighbour(n, opposite(side));
    tree->cursor = n;
    return n;
}

zqrbt_node* step(zqrbt* tree, zqrbt_node* node, Side side)
{
    zqrbt_node* n = node != nullptr ? filled_neighbour(node, side) : nullptr;
    tree->cursor = n;
    return n;
}

/* Search from the root; last receives the last node compared and
   last_cmp its comparison, which is where a new key hangs. */
zqrbt_node* find(const zqrbt* tree, const char* key, int32_t length, zqrbt_node** last,
                 int32_t* last_cmp)
{
    zqrbt_node* n = tree->root;
    *last = nullptr;
    *last_cmp = 0;
    while (n != nullptr) {
        int32_t c = tree->cmp(n->key, key, static_cast<uint32_t>(length));
        *last = n;
        *last_cmp = c;
        if (c > 0)
            n = n->left;
        else if (c < 0)
            n = n->right;
        else
            return n;
    }
    return nullptr;
}

/* Lowers x towards side; its child on the other side takes its place. */
void rotate(zqrbt* tree, zqrbt_node* x, Side side)
{
    Side other = opposite(side);
    zqrbt_node* y = x->*other;
    x->*other = y->*side;
    if (y->*side != nullptr)
        (y->*side)->parent = x;
    y->parent = x->parent;
    if (x->parent == nullptr)
        tree->root = y;
    else if (x == x->parent->left)
        x->parent->left = y;
    else
        x->parent->right = y;
    y->*side = x;
    x->parent = y;
}

void insert_fixup(zqrbt* tree, zqrbt_node* z)
{
    while (is_red(z->parent)) {
        zqrbt_node* p = z->parent;
        zqrbt_node* g = p->parent; /* a red parent is never the root */
        Side near = p == g->left ? kLeft : kRight;
        Side far = opposite(near);
        zqrbt_node* uncle = g->*far;
        if (is_red(uncle)) {
            p->colour = ZQRBT_BLACK;
            uncle->colour = ZQRBT_BLACK;
            g->colour = ZQRBT_RED;
            z = g;
            continue;
        }
        if (z == p->*far) {
            z = p;
            rotate(tree, z, near);
            p = z->parent;
        }
        p->colour = ZQRBT_BLACK;
        g->colour = ZQRBT_RED;
        rotate(tree, g, far);
    }
    tree->root->colour = ZQRBT_BLACK;
}

/* Puts v where u hangs; v may be null. */
void transplant(zqrbt* tree, zqrbt_node* u, zqrbt_node* v)
{
    if (u->parent == nullptr)
        tree->root = v;
    else if (u == u->parent->left)
        u->parent->left = v;
    else
        u->parent->right = v;
    if (v != nullptr)
        v->parent = u->parent;
}

/* x (possibly null) carries the extra black; parent is its parent. */
void erase_fixup(zqrbt* tree, zqrbt_node* x, zqrbt_node* parent)
{
    while (x != tree->root && is_black(x)) {
        Side near = x == parent->left ? kLeft : kRight;
        Side far = opposite(near);
        zqrbt_node* w = parent->*far; /* never null: x's side lacks a black */
        if (is_red(w)) {
            w->colour = ZQRBT_BLACK;
            parent->colour = ZQRBT_RED;
            rotate(tree, parent, near);
            w = parent->*far;
        }
        if (is_black(w->left) && is_black(w->right)) {
            w->colour = ZQRBT_RED;
            x = parent;
            parent = x->parent;
            continue;
        }
        if (is_black(w->*far)) {
            (w->*near)->colour = ZQRBT_BLACK;
            w->colour = ZQRBT_RED;
            rotate(tree, w, far);
            w = parent->*far;
        }
        w->colour = parent->colour;
        parent->colour = ZQRBT_BLACK;
        (w->*far)->colour = ZQRBT_BLACK;
        rotate(tree, parent, near);
        x = tree->root;
    }
    if (x != nullptr)
        x->colour = ZQRBT_BLACK;
}

void erase(zqrbt* tree, zqrbt_node* z)
{
    zqrbt_node* x;
    zqrbt_node* x_parent;
    uint8_t removed_colour = z->colour;
    if (z->left == nullptr) {
        x = z->right;
        x_parent = z->parent;
        transplant(tree, z, z->right);
    } else if (z->right == nullptr) {
        x = z->left;
        x_parent = z->parent;
        transplant(tree, z, z->left);
    } else {
        zqrbt_node* y = leftmost(z->right);
        removed_colour = y->colour;
        x = y->right;
        if (y->parent == z) {
            x_parent = y;
        } else {
            x_parent = y->parent;
            transplant(tree, y, y->right);
            y->right = z->right;
            y->right->parent = y;
        }
        transplant(tree, z, y);
        y->left = z->left;
        y->left->parent = y;
        y->colour = z->colour;
    }
    if (removed_colour == ZQRBT_BLACK)
        erase_fixup(tree, x, x_parent);
}

/* Hangs a new red node with a null value below parent; the tree is left
   unchanged when memory runs out. */
int32_t add_node(mem_ctx* ctx, zqrbt* tree, const char* key, int32_t length,
                 zqrbt_node* parent, int32_t parent_cmp, zqrbt_node** out)
{
    char* stored = const_cast<char*>(key);
    if (length >= 0) {
        stored = indtab_copy_key(ctx, tree->rt_memobj, key, static_cast<uint32_t>(length));
        if (stored == nullptr)
            return ZQRBT_OUT_OF_MEMORY;
    }
    auto* n = static_cast<zqrbt_node*>(allocate(ctx, tree->rt_memobj, sizeof(zqrbt_node), __LINE__));
    if (n == nullptr) {
        if (length >= 0)
            release(ctx, tree->rt_memobj, stored);
        return ZQRBT_OUT_OF_MEMORY;
    }
    *n = zqrbt_node{};
    n->key = stored;
    n->key_copied = length >= 0 ? 1 : 0;
    n->colour = ZQRBT_RED;
    n->parent = parent;
    if (parent == nullptr)
        tree->root = n;
    else if (parent_cmp > 0)
        parent->left = n;
    else
        parent->right = n;
    tree->count++;
    insert_fixup(tree, n);
    *out = n;
    return 0;
}

/* A node emptied by a range counts again once it is refilled or claimed. */
void reclaim(zqrbt* tree, zqrbt_node* n)
{
    if (n->cleared) {
        n->cleared = 0;
        tree->count++;
    }
}

}  // namespace

extern "C" {

char* indtab_copy_key(mem_ctx* ctx, rt_memobj* memobj, const char* key, uint32_t length)
{
    auto* copy = static_cast<char*>(allocate(ctx, memobj, uint64_t{length} + 1, __LINE__));
    if (copy == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < length; ++i)
        copy[i] = key[i];
    copy[length] = '\0';
    return copy;
}

zqrbt* zqrbt_create(mem_ctx* ctx, rt_memobj* memobj, void* unused, zqrbt_cmp_fn cmp)
{
    (void)unused;
    if (memobj == nullptr || cmp == nullptr)
        return nullptr;
    auto* tree = static_cast<zqrbt*>(allocate(ctx, memobj, sizeof(zqrbt), __LINE__));
    if (tree == nullptr)
        return nullptr;
    *tree = zqrbt{};
    tree->rt_memobj = memobj;
    tree->cmp = cmp;
    return tree;
}

int32_t zqrbt_insert(mem_ctx* ctx, zqrbt* tree, const char* key, int32_t length, void* value,
                     void** old_value)
{
    zqrbt_node* last;
    int32_t last_cmp;
    zqrbt_node* n = find(tree, key, length, &last, &last_cmp);
    void* old = nullptr;
    if (n != nullptr) {
        old = n->value;
        reclaim(tree, n);
    } else {
        int32_t rc = add_node(ctx, tree, key, length, last, last_cmp, &n);
        if (rc != 0)
            return rc;
    }
    n->value = value;
    if (old_value != nullptr)
        *old_value = old;
    return 0;
}

int32_t zqrbt_search(mem_ctx* ctx, zqrbt* tree, const char* key, int32_t length, void*** slot)
{
    (void)ctx;
    zqrbt_node* last;
    int32_t last_cmp;
    zqrbt_node* n = find(tree, key, length, &last, &last_cmp);
    if (n == nullptr)
        return ZQRBT_NO_DATA_FOUND;
    *slot = &n->value;
    return 0;
}

int32_t zqrbt_search_anyway(mem_ctx* ctx, zqrbt* tree, const char* key, int32_t length,
                            void*** slot)
{
    zqrbt_node* last;
    int32_t last_cmp;
    zqrbt_node* n = find(tree, key, length, &last, &last_cmp);
    if (n != nullptr) {
        reclaim(tree, n);
    } else {
        int32_t rc = add_node(ctx, tree, key, length, last, last_cmp, &n);
        if (rc != 0)
            return rc;
    }
    *slot = &n->value;
    return 0;
}

zqrbt_node* zqrbt_get_node_by_key(void* unused, zqrbt* tree, const char* key, int32_t length)
{
    (void)unused;
    zqrbt_node* c = tree->cursor;
    if (c != nullptr && tree->cmp(c->key, key, static_cast<uint32_t>(length)) == 0)
        return c;
    zqrbt_node* last;
    int32_t last_cmp;
    return find(tree, key, length, &last, &last_cmp);
}

zqrbt_node* zqrbt_get_first_node(zqrbt* tree)
{
    return end_node(tree, kLeft);
}

zqrbt_node* zqrbt_get_last_node(zqrbt* tree)
{
    return end_node(tree, kRight);
}

zqrbt_node* zqrbt_get_next_node(zqrbt* tree, zqrbt_node* node)
{
    return step(tree, node, kRight);
}

zqrbt_node* zqrbt_get_prev_node(zqrbt* tree, zqrbt_node* node)
{
    return step(tree, node, kLeft);
}

int32_t zqrbt_delete1(mem_ctx* ctx, zqrbt* tree, const char* key, int32_t length,
                      int32_t free_value)
{
    zqrbt_node* last;
    int32_t last_cmp;
    zqrbt_node* n = find(tree, key, length, &last, &last_cmp);
    if (n == nullptr)
        return 0;
    if (tree->cursor == n)
        tree->cursor = nullptr;
    erase(tree, n);
    /* An emptied node was already taken off the count by its range. */
    if (!n->cleared)
        tree->count--;
    zqrbt_free_node(ctx, n, tree->rt_memobj, n->key_copied, free_value);
    return 0;
}

int32_t zqrbt_delete2(mem_ctx* ctx, zqrbt* tree, const char* low, int32_t low_length,
                      const char* high, int32_t high_length, int32_t free_value)
{
    rt_memobj* obj = tree->rt_memobj;
    /* The low key stands in as a node key against the high one, so it must
       be zero-terminated like the stored keys. */
    char* low_copy = nullptr;
    const char* low_key = low;
    if (low_length >= 0) {
        low_copy = indtab_copy_key(ctx, obj, low, static_cast<uint32_t>(low_length));
        if (low_copy == nullptr)
            return ZQRBT_OUT_OF_MEMORY;
        low_key = low_copy;
    }
    const auto high_len = static_cast<uint32_t>(high_length);
    if (tree->cmp(low_key, high, high_len) <= 0) {
        zqrbt_node* last;
        int32_t last_cmp;
        zqrbt_node* n = find(tree, low_key, low_length, &last, &last_cmp);
        /* On a miss the search ends next to the low key: on the first key
           above it, or on the one just below, whose successor is then the
           first key above it. */
        if (n == nullptr && last != nullptr)
            n = last_cmp > 0 ? last : successor(last);
        for (; n != nullptr && tree->cmp(n->key, high, high_len) <= 0; n = successor(n)) {
            if (n->value == nullptr)
                continue;
            if (free_value)
                release(ctx, obj, n->value);
            n->value = nullptr;
            n->cleared = 1;
            tree->count--;
        }
    }
    release(ctx, obj, low_copy);
    return 0;
}

int32_t zqrbt_delete(mem_ctx* ctx, zqrbt* tree, int32_t free_keys, int32_t free_values,
                     int32_t free_tree)
{
    rt_memobj* obj = tree->rt_memobj;
    zqrbt_node* n = leftmost(tree->root);
    while (n != nullptr) {
        if (n->left != nullptr) {
            n = leftmost(n->left);
            continue;
        }
        zqrbt_node* parent = n->parent;
        zqrbt_node* next = n->right != nullptr ? n->right : parent;
        if (n->right != nullptr)
            n->right->parent = parent;
        if (parent != nullptr) {
            if (parent->left == n)
                parent->left = n->right;
            else
                parent->right = n->right;
        }
        zqrbt_free_node(ctx, n, obj, free_keys, free_values);
        n = next;
    }
    tree->root = nullptr;
    tree->cursor = nullptr;
    tree->count = 0;
    if (free_tree)
        release(ctx, obj, tree);
    return 0;
}

uint32_t zqrbt_get_count(zqrbt* tree)
{
    return tree->count;
}

void zqrbt_free_node(mem_ctx* ctx, zqrbt_node* node, rt_memobj* memobj, int32_t free_key,
                     int32_t free_value)
{
    if (free_key)
        release(ctx, memobj, node->key);
    if (free_value)
        release(ctx, memobj, node->value);
    release(ctx, memobj, node);
}

}  // extern "C"
