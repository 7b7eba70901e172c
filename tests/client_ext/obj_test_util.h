/* What the object tests share: the fixtures of tests/fixtures/objects, a
   writer of the describe form kept apart from the library's reader (so
   that trees can be built from bytes the tests write themselves), and a
   node that owns the tree read into it. */
#ifndef ZIZ_TESTS_CLIENT_EXT_OBJ_TEST_UTIL_H
#define ZIZ_TESTS_CLIENT_EXT_OBJ_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "client/zpi_con.h"
#include "client/zpi_stmt.h"
#include "client_ext/zpi_obj.h"
#include "client_ext/zpi_obj_type.h"
#include "test_paths.h"
#include "hex_fixture.h"

namespace obj_test {

using Bytes = std::vector<uint8_t>;

inline Bytes fixture(const std::string& name)
{
    const std::string path = std::string(ZIZ_FIXTURES) + "/objects/" + name;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    Bytes out;
    std::string error;
    if (!ziz_test::parse_hex_fixture(text.str(), out, error))
        ADD_FAILURE() << name << ": " << error;
    return out;
}

inline void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void put16(Bytes& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

inline void put_name(Bytes& b, const std::string& name)
{
    put16(b, static_cast<uint16_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
}

inline void cat(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

/* Describe-form entries. */
inline Bytes d_plain(uint32_t code, uint32_t prec, uint32_t scale = 0)
{
    Bytes b;
    put32(b, code);
    put32(b, prec);
    put32(b, scale);
    return b;
}

inline Bytes d_arr(const std::string& name, const Bytes& elem)
{
    Bytes b;
    b.reserve(4 + 2 + name.size() + 20 + elem.size());
    put32(b, 117);
    put_name(b, name);
    b.insert(b.end(), 20, 0);
    cat(b, elem);
    return b;
}

inline Bytes d_sarr(const std::string& name, uint32_t count, const Bytes& elem)
{
    Bytes b;
    put32(b, 122);
    put_name(b, name);
    b.insert(b.end(), 16, 0);
    put32(b, count);
    cat(b, elem);
    return b;
}

inline Bytes d_rec(const std::string& name, const std::vector<Bytes>& fields)
{
    Bytes b;
    put32(b, 121);
    put_name(b, name);
    b.insert(b.end(), 16, 0);
    put16(b, static_cast<uint16_t>(fields.size()));
    for (const Bytes& f : fields)
        cat(b, f);
    return b;
}

inline Bytes d_cls(const std::string& name, const std::vector<Bytes>& fields, int32_t schema = 150)
{
    Bytes b;
    put32(b, 119);
    put_name(b, name);
    put32(b, static_cast<uint32_t>(schema));
    put32(b, 0);
    put32(b, 0);  /* kind */
    put32(b, 5);  /* class word */
    put16(b, static_cast<uint16_t>(fields.size()));
    for (const Bytes& f : fields)
        cat(b, f);
    return b;
}

inline Bytes d_coll(const std::string& name, uint16_t coll_kind, const Bytes& elem, const Bytes& key = {},
                    int32_t param = 9)
{
    Bytes b;
    put32(b, 119);
    put_name(b, name);
    put32(b, 150);
    put32(b, 0);
    put32(b, 4);
    put32(b, 7);
    put32(b, 1);
    put32(b, 2);
    put16(b, 3);
    put16(b, coll_kind);
    put32(b, static_cast<uint32_t>(param));
    if (coll_kind == 3)
        cat(b, key);
    cat(b, elem);
    return b;
}

/* A node that owns what was read into it. */
struct Tree {
    zpi_type_desc node{};
    int32_t rc = 0;
    uint32_t used = 0;
    explicit Tree(const Bytes& b)
    {
        rc = zpi_type_unpack(b.data(), static_cast<uint32_t>(b.size()), &used, &node);
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree() { zpi_free_type_desc(&node); }
    zpi_type_desc* get() { return &node; }
};

inline Bytes packed(const zpi_type_desc* node)
{
    Bytes b(zpi_calc_type_desc_len(node));
    const uint32_t n = zpi_get_type_desc(node, b.data());
    EXPECT_EQ(n, b.size());
    return b;
}

/* A connection that is not logged in, with descriptors made from describe
   forms and objects bound to them; everything goes with the fixture. */
class ObjConTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(zpi_alloc_env(&env_), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_alloc_con(env_, &hcon_), ZSQL_SUCCESS);
    }
    void TearDown() override
    {
        /* What logging out releases. */
        zpi_con* c = con();
        os_mutex2_enter(&c->list_mutex);
        zpi_free_con_objs(c);
        os_mutex2_exit(&c->list_mutex);
        EXPECT_EQ(zpi_free_con(hcon_), ZSQL_SUCCESS);
        EXPECT_EQ(zpi_free_env(env_), ZSQL_SUCCESS);
    }
    zpi_con* con() { return static_cast<zpi_con*>(hcon_); }
    /* A descriptor owning a copy of the type read from b. */
    zpi_obj_desc* desc_of(const Bytes& b)
    {
        Tree t(b);
        EXPECT_EQ(t.rc, 70000);
        zpi_obj_desc* d = nullptr;
        EXPECT_EQ(zpi_get_obj_desc_with_new_desc(&con()->diag, con(), t.get(), &d), 0);
        return d;
    }
    zpi_obj* bound_obj(zpi_obj_desc* d)
    {
        zhobj o = nullptr;
        EXPECT_EQ(zpi_alloc_obj(hcon_, &o), ZSQL_SUCCESS);
        EXPECT_EQ(zpi_bind_obj_desc(o, d), ZSQL_SUCCESS);
        return static_cast<zpi_obj*>(o);
    }
    /* The latest diagnostic code of an object handle, or 0. */
    static int32_t obj_code(zpi_obj* o)
    {
        return o->diag.count > 0 ? zpi_get_diag_nth_rec(&o->diag, o->diag.count)->code : 0;
    }
    zhenv env_ = nullptr;
    zhcon hcon_ = nullptr;
};

}  // namespace obj_test

#endif
