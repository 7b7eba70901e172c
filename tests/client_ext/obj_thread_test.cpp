/* Object descriptors shared by threads: sub-descriptors asked for from
   two threads at once through their own handles into one root's list
   (one per field node), and objects bound to and released from one
   descriptor by two threads, its bound count staying exact. */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "client_ext/zpi_obj.h"
#include "obj_test_util.h"

namespace {

using namespace obj_test;

class ObjThreads : public ObjConTest {};

TEST_F(ObjThreads, SubDescriptorsAndBindingFromTwoThreads)
{
    /* Sixteen fields, each a record holding a record: every thread asks
       through its own sub-descriptors for the nested ones, which all go
       to the root's list. A handle is used by one thread at a time. */
    std::vector<Bytes> fields;
    for (int i = 0; i < 16; ++i)
        fields.push_back(d_rec("F" + std::to_string(i), {d_plain(7, 4), d_rec("N", {d_plain(7, 4)})}));
    zpi_obj_desc* root = desc_of(d_rec("ROOT", fields));
    ASSERT_NE(root, nullptr);
    std::vector<zhobjdesc> subs;
    for (uzint4 f = 1; f <= 16; ++f) {
        zhobjdesc sub = nullptr;
        ASSERT_EQ(zpi_get_obj_desc_attr(root, f, ZSQL_ATTR_OBJ_DESC, &sub, 8, nullptr), ZSQL_SUCCESS);
        subs.push_back(sub);
    }
    constexpr int kRounds = 200;
    std::vector<zhobjdesc> seen[2];
    std::vector<zhobj> objs[2];
    for (auto& v : objs)
        for (int i = 0; i < 4; ++i) {
            zhobj o = nullptr;
            ASSERT_EQ(zpi_alloc_obj(hcon_, &o), ZSQL_SUCCESS);
            v.push_back(o);
        }
    auto work = [&](int who) {
        for (int r = 0; r < kRounds; ++r) {
            zhobjdesc mine = subs[static_cast<size_t>(who * 8 + r % 8)];
            zhobjdesc nested = nullptr;
            if (zpi_get_obj_desc_attr(mine, 2, ZSQL_ATTR_OBJ_DESC, &nested, 8, nullptr) == ZSQL_SUCCESS)
                seen[who].push_back(nested);
            zhobj o = objs[who][static_cast<size_t>(r) % 4];
            if (zpi_bind_obj_desc(o, r % 2 == 0 ? static_cast<zhobjdesc>(root) : nested) != ZSQL_SUCCESS ||
                zpi_unbind_obj_desc(o) != ZSQL_SUCCESS)
                seen[who].push_back(nullptr);
        }
    };
    std::thread a(work, 0);
    std::thread b(work, 1);
    a.join();
    b.join();
    ASSERT_EQ(seen[0].size(), static_cast<size_t>(kRounds));
    ASSERT_EQ(seen[1].size(), static_cast<size_t>(kRounds));
    /* One sub-descriptor per node, asked for again the same. */
    EXPECT_EQ(root->subs.count, 32u);
    for (int who = 0; who < 2; ++who)
        for (int r = 8; r < kRounds; ++r)
            EXPECT_EQ(seen[who][static_cast<size_t>(r)], seen[who][static_cast<size_t>(r % 8)]) << who << " " << r;
    EXPECT_NE(seen[0][0], seen[1][0]);
    EXPECT_EQ(root->bound.count, 0u);
    for (zpi_obj_desc* s = root->subs.first; s != nullptr; s = s->next)
        EXPECT_EQ(s->bound.count, 0u);
    /* Bound from both sides, then freed: the count comes back to 0. */
    for (auto& v : objs)
        for (zhobj o : v)
            ASSERT_EQ(zpi_bind_obj_desc(o, root), ZSQL_SUCCESS);
    EXPECT_EQ(root->bound.count, 8u);
    std::thread fa([&] {
        for (zhobj o : objs[0])
            zpi_free_obj(o);
    });
    std::thread fb([&] {
        for (zhobj o : objs[1])
            zpi_free_obj(o);
    });
    fa.join();
    fb.join();
    EXPECT_EQ(root->bound.count, 0u);
    EXPECT_EQ(zpi_free_obj_desc(root), ZSQL_SUCCESS);
}

}  // namespace
