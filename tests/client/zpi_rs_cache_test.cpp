/* Tests of the result-set cache: defaults, the registry and which cache
   serves a connection, lookups by session, SQL and parameter values (users
   and services kept apart), insertion under the byte capacity with
   least-recently-used eviction that never touches a cr node in use,
   replacement while a reader holds the old rows (also from threads), the
   refresh request, and the batch row list. */
#include "client/zpi_rs_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/mem_mgmt.h"
#include "client/module.h"
#include "client/svc_conf.h"
#include "client/zpi_con.h"
#include "client/zpi_type_maps.h"
#include "common/hash_table.h"
#include "fresh_module.h"
#include "seam.h"
#include "wait.h"

namespace {

constexpr uint32_t kMb = 1048576;

/* A logged-in connection as the cache sees it: the primary session's
   texts, the login user and the service. */
struct Session {
    // The Session owns both objects and con->primary is a plain pointer to svr. A Query keeps the
    // address of con, so a Session has to outlive the queries built on it.
    std::unique_ptr<zpi_con> con = std::make_unique<zpi_con>();
    std::unique_ptr<zpi_con_svr> svr = std::make_unique<zpi_con_svr>();

    // The defaults describe one identity, and a test changes a single text to get a neighbour:
    // Session("BOB") changes the login user alone, while the server user of the session stays
    // ALICE.
    explicit Session(const char* user = "ALICE", const char* service = "svc",
                     const char* schema = "SALES", const char* sess = "ALICE")
    {
        con->primary = svr.get();
        snprintf(svr->key.user, sizeof svr->key.user, "%s", user);
        snprintf(svr->key.cur_schema, sizeof svr->key.cur_schema, "%s", schema);
        snprintf(svr->key.svr_user, sizeof svr->key.svr_user, "%s", sess);
        snprintf(con->svr_lst.name, sizeof con->svr_lst.name, "%s", service);
    }
};

/* A statement with its SQL text and up to four bound input parameters. */
struct Query {
    static constexpr uint16_t kMax = 4;
    std::unique_ptr<zpi_stmt> stmt = std::make_unique<zpi_stmt>();
    std::string sql;
    // One 32-byte slot for each parameter. The bound records point straight into this array and
    // into lens, so the values are read from here at lookup time and must stay in place as long as
    // the statement is used.
    std::array<std::array<uint8_t, 32>, kMax> values{};
    std::array<int64_t, kMax> lens{};

    Query(Session& s, std::string text) : sql(std::move(text))
    {
        stmt->con = s.con.get();
        stmt->sql = sql.data();
        stmt->sql_len = static_cast<uint32_t>(sql.size());
        stmt->cur_apd = &stmt->apd;
        zpi_init_desc(&stmt->apd, stmt.get(), ZPI_DESC_APD);
        zpi_init_desc(&stmt->ipd, stmt.get(), ZPI_DESC_IPD);
        // Room for kMax records is made before any binding, because bind() dereferences the record
        // it asks for and never enlarges the descriptors itself.
        zpi_realloc_desc_recs(&stmt->apd, kMax);
        zpi_realloc_desc_recs(&stmt->ipd, kMax);
    }
    ~Query()
    {
        zpi_deinit_desc(&stmt->apd);
        zpi_deinit_desc(&stmt->ipd);
    }
    // Deleting the copy also keeps the implicit move away. Both would be wrong here: stmt->sql
    // points into the text of this object, the records point into values and lens, and the
    // destructor releases the descriptors.
    Query(const Query&) = delete;

    // Parameter numbers start at 1, so number 1 uses slot 0. No length pointer is given for this
    // fixed-size value. param_type goes into the ipd record, where the lookup test passes 4 for an
    // output parameter.
    void bind_slong(uint16_t number, int32_t value, int16_t param_type = 1)
    {
        memcpy(values[number - 1].data(), &value, 4);
        bind(number, ZSQL_C_SLONG, 4, nullptr, param_type);
    }
    // The text has to fit its slot of 32 bytes. "north" copies 5 bytes and sets the length to 5,
    // and no terminator is needed because the length is passed along.
    void bind_text(uint16_t number, const std::string& text)
    {
        memcpy(values[number - 1].data(), text.data(), text.size());
        lens[number - 1] = static_cast<int64_t>(text.size());
        bind(number, ZSQL_C_NCHAR, 12, &lens[number - 1], 1);
    }
    // A NULL is told by -1 behind the indicator pointer. The slot keeps its earlier bytes, which
    // carry no meaning then.
    void bind_null(uint16_t number)
    {
        lens[number - 1] = -1;
        bind(number, ZSQL_C_SLONG, 4, &lens[number - 1], 1);
    }

private:
    void bind(uint16_t number, int16_t ctype, int16_t sql_type, int64_t* len, int16_t param_type)
    {
        zpi_ad_rec& a = *zpi_desc_ad_rec(&stmt->apd, number);
        a.bound = 1;
        a.desc_type.concise_type = ctype;
        a.data_ptr = values[number - 1].data();
        // Length and indicator share one variable, so the same int64_t holds either the byte count
        // of a text or -1 for NULL.
        a.octet_length_ptr = len;
        a.indicator_ptr = len;
        a.desc_type.octet_length = 32;
        zpi_ipd_rec& i = *zpi_desc_ipd_rec(&stmt->ipd, number);
        i.desc_type.concise_type = sql_type;
        i.bind_param_type = param_type;
        // The counts only grow to the highest number bound, so parameters may be bound in any
        // order: binding 2 and then 1 leaves both counts at 2.
        if (stmt->apd.count < number)
            stmt->apd.count = number;
        if (stmt->ipd.count < number)
            stmt->ipd.count = number;
    }
};

/* A cr node for the query's result: size bytes, each of them fill, which
   is also its data value. */
zpi_cr_node* result_of(Query& q, uint16_t n_params, uint32_t size, uint8_t fill)
{
    // The info node is built from the statement's texts and bound values as they are now, so bind
    // first. Callers pass the result straight to zpi_add_cr_node and never free it themselves, not
    // even when the cache declines to keep it.
    zpi_sql_info* info = zpi_gen_sql_info_node(q.stmt.get(), n_params);
    if (info == nullptr)
        return nullptr;
    auto* data = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, size, __FILE__, __LINE__));
    memset(data, fill, size);
    // Using fill as the data value lets a test decide whether two results count as the same data:
    // size 64 with fill 5 twice is identical, while another fill marks new rows.
    return zpi_new_cr_node(info, data, size, fill);
}

// A node that comes back carries a reference for the caller, who gives it back with zpi_dec_cr_ref
// once finished with the rows. A last argument of 1 there also invalidates the node. Tests that
// don't care about the refresh request leave refresh out.
zpi_cr_node* find(Query& q, uint16_t n_params, zpi_rs_cache* cache, int32_t* refresh = nullptr)
{
    int32_t ignored = 0;
    return zpi_chk_cr_node_exists_with_param(q.stmt.get(), n_params, cache,
                                             refresh != nullptr ? refresh : &ignored);
}

/* True when the rows handed out are whole: every byte is the fill that is
   also the node's data value. */
bool rows_intact(const zpi_cr_node* node)
{
    for (uint32_t i = 0; i < node->data_size; ++i) {
        // data_value is wider than a byte, so only its low byte is compared. Tests that rely on
        // this check must keep their fills distinct within 0 to 255.
        if (node->data[i] != static_cast<uint8_t>(node->data_value))
            return false;
    }
    return true;
}

class RsCache : public ::testing::Test {
protected:
    // The capacity is 1 MB, 1048576 bytes, which the sizes in the tests are chosen against, and a
    // refresh value of 0 never asks for a refresh. A failure here keeps the test body from
    // running.
    void SetUp() override { ASSERT_EQ(zpi_init_rs_cache_info(&cache_, 1, 0), 0); }
    void TearDown() override { zpi_free_cached_rs_low(&cache_); }

    /* Every cr node of the list from the most recently used, checking the
       links both ways and the counters. */
    std::vector<zpi_cr_node*> list()
    {
        // The walk takes no lock, so call it only while no other thread uses the cache. The checks
        // are EXPECT and not ASSERT because a function that returns a value can't use the fatal
        // kind.
        std::vector<zpi_cr_node*> out;
        int64_t bytes = 0;
        const zpi_cr_node* newer = nullptr;
        for (zpi_cr_node* n = cache_.head; n != nullptr; n = n->older) {
            EXPECT_EQ(n->newer, newer);
            newer = n;
            bytes += n->data_size;
            out.push_back(n);
        }
        // newer is now the last node visited, or null if the list was empty, so an empty cache
        // must have a null tail as well.
        EXPECT_EQ(cache_.tail, newer);
        EXPECT_EQ(cache_.n_nodes, static_cast<int32_t>(out.size()));
        EXPECT_EQ(cache_.bytes, bytes);
        return out;
    }

    zpi_rs_cache cache_{};
    Session alice_;
};

TEST(RsCacheInit, UnsetValuesGiveTwentyMegabytesAndTen)
{
    struct Case {
        int32_t mb, refresh, want_mb, want_refresh;
    };
    // Each -1 falls back on its own: {-1, 3} gives 20 MB but keeps the 3. A refresh value of 0 is
    // a real setting and isn't replaced by 10.
    for (const Case& c : {Case{-1, -1, 20, 10}, Case{5, 0, 5, 0}, Case{65535, 10000, 65535, 10000},
                          Case{-1, 3, 20, 3}}) {
        zpi_rs_cache cache;
        ASSERT_EQ(zpi_init_rs_cache_info(&cache, c.mb, c.refresh), 0);
        EXPECT_EQ(cache.capacity_mb, c.want_mb);
        EXPECT_EQ(cache.refresh, c.want_refresh);
        EXPECT_EQ(cache.n_nodes, 0);
        EXPECT_EQ(cache.bytes, 0);
        EXPECT_EQ(cache.head, nullptr);
        // Only a lower bound is checked, so the hash table is free to have more cells than the
        // constant.
        EXPECT_GE(cache.sql_hash->n_cells, ZPI_RS_CACHE_BUCKETS);
        zpi_free_cached_rs_low(&cache);
    }
}

TEST(RsCacheInit, AResultLargerThanTheCapacityIsNotCached)
{
    zpi_rs_cache cache;
    ASSERT_EQ(zpi_init_rs_cache_info(&cache, -1, -1), 0);
    Session s;
    Query big(s, "select * from big");
    // 25 MB can't fit into the default 20 MB even when the cache is empty, so the node must leave
    // no trace in the counters or in the lookup.
    zpi_add_cr_node(&cache, result_of(big, 0, 25 * kMb, 1));
    EXPECT_EQ(cache.n_nodes, 0);
    EXPECT_EQ(cache.bytes, 0);
    EXPECT_EQ(find(big, 0, &cache), nullptr);

    // Exactly the capacity fits.
    zpi_add_cr_node(&cache, result_of(big, 0, 20 * kMb, 2));
    EXPECT_EQ(cache.n_nodes, 1);
    EXPECT_EQ(cache.bytes, int64_t{20} * kMb);
    zpi_free_cached_rs_low(&cache);
}

TEST_F(RsCache, LeastRecentlyUsedIsEvictedFirst)
{
    Query a(alice_, "select a");
    Query b(alice_, "select b");
    Query c(alice_, "select c");
    // Two results of 409600 bytes make 819200 and fit into 1048576. A third would make 1228800, so
    // exactly one node has to go.
    zpi_add_cr_node(&cache_, result_of(a, 0, 400 * 1024, 1));
    zpi_add_cr_node(&cache_, result_of(b, 0, 400 * 1024, 2));
    // A hit makes a the most recently used, so b is the one to go.
    zpi_cr_node* hit = find(a, 0, &cache_);
    ASSERT_NE(hit, nullptr);
    // The reference is given back before the next insertion so that recency alone decides. With a
    // still held, b would be evicted whatever the order of use.
    zpi_dec_cr_ref(&cache_, hit, 0);
    zpi_add_cr_node(&cache_, result_of(c, 0, 400 * 1024, 3));

    const std::vector<zpi_cr_node*> nodes = list();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->data_value, 3u);
    EXPECT_EQ(nodes[1]->data_value, 1u);
    EXPECT_EQ(find(b, 0, &cache_), nullptr);
}

TEST_F(RsCache, NodesInUseAreNeverEvicted)
{
    Query a(alice_, "select a");
    Query b(alice_, "select b");
    Query c(alice_, "select c");
    Query d(alice_, "select d");
    // Each result takes 512000 bytes. Two leave 24576 free, so a third needs the place of one of
    // them.
    zpi_add_cr_node(&cache_, result_of(a, 0, 500 * 1024, 1));
    zpi_add_cr_node(&cache_, result_of(b, 0, 500 * 1024, 2));
    zpi_cr_node* held_a = find(a, 0, &cache_);
    zpi_cr_node* held_b = find(b, 0, &cache_);
    ASSERT_NE(held_a, nullptr);
    ASSERT_NE(held_b, nullptr);

    zpi_add_cr_node(&cache_, result_of(c, 0, 500 * 1024, 3));
    EXPECT_EQ(find(c, 0, &cache_), nullptr) << "a full cache of nodes in use takes nothing";
    // b was looked up after a and is therefore at the front. The refused insertion and the failed
    // lookup of c change neither the order nor the contents.
    EXPECT_EQ(list(), (std::vector<zpi_cr_node*>{held_b, held_a}));
    EXPECT_TRUE(rows_intact(held_a));

    zpi_dec_cr_ref(&cache_, held_a, 0);
    // Only a is without a reference now, so it is the one that makes room. held_a must not be used
    // after this insertion.
    zpi_add_cr_node(&cache_, result_of(d, 0, 500 * 1024, 4));
    const std::vector<zpi_cr_node*> nodes = list();
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0]->data_value, 4u);
    EXPECT_EQ(nodes[1], held_b);
    EXPECT_TRUE(rows_intact(held_b));
    zpi_dec_cr_ref(&cache_, held_b, 0);
}

TEST_F(RsCache, IdenticalDataKeepsTheOldNodeAndRefreshesItsTime)
{
    ziz_test::ScopedSeam seam;
    auto shift = std::make_shared<std::atomic<int64_t>>(0);
    auto real = seam.real<&ziz_sys_table::clock_gettime>();
    // The replacement calls the real clock and moves its answer forward by shift milliseconds. The
    // closure holds shift by shared pointer, so the counter lives as long as the replacement does.
    seam.replace<&ziz_sys_table::clock_gettime>([real, shift](clockid_t c, timespec* t) {
        const int rc = real(c, t);
        const int64_t ns = t->tv_nsec + shift->load() * 1000000;
        // Carries whole seconds out of the nanoseconds: a shift of 5000 on 300000000 ns gives
        // 5300000000, which adds 5 s and leaves 300000000 ns.
        t->tv_sec += ns / 1000000000;
        t->tv_nsec = ns % 1000000000;
        return rc;
    });
    Query q(alice_, "select x from t where id = ?");
    q.bind_slong(1, 7);
    zpi_add_cr_node(&cache_, result_of(q, 1, 64, 5));
    ASSERT_EQ(list().size(), 1u);
    zpi_cr_node* old = cache_.head;
    const uint32_t inserted = old->time_stamp;

    shift->store(5000);
    zpi_add_cr_node(&cache_, result_of(q, 1, 64, 5));
    EXPECT_EQ(list(), std::vector<zpi_cr_node*>{old});
    // The difference is unsigned, so it holds even if the 32-bit stamp wraps between the two
    // insertions. Real time passes as well, hence at least 5000 and not exactly 5000.
    EXPECT_GE(old->time_stamp - inserted, 5000u);
    EXPECT_EQ(find(q, 1, &cache_), old);
    zpi_dec_cr_ref(&cache_, old, 0);
}

TEST_F(RsCache, NewDataReplacesTheNodeWhileItsReaderKeepsIt)
{
    Query q(alice_, "select x from t where id = ?");
    q.bind_slong(1, 7);
    zpi_add_cr_node(&cache_, result_of(q, 1, 64, 1));
    zpi_cr_node* reading = find(q, 1, &cache_);
    ASSERT_NE(reading, nullptr);

    // The size differs from the first result, 80 bytes against 64, so that the byte counter below
    // shows which node is left.
    zpi_add_cr_node(&cache_, result_of(q, 1, 80, 2));
    zpi_cr_node* fresh = find(q, 1, &cache_);
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, reading);
    EXPECT_EQ(fresh->data_value, 2u);
    EXPECT_EQ(reading->invalid, 1);
    EXPECT_TRUE(rows_intact(reading)) << "the old rows stay readable";
    // An invalid node stays in the list and in the counters as long as it is read, so the cache
    // holds 64 + 80 bytes here.
    EXPECT_EQ(list().size(), 2u);

    // This was the last reference to an invalid node, so the call frees it: reading is dead from
    // here on and the count falls from 144 bytes to 80.
    zpi_dec_cr_ref(&cache_, reading, 0);
    EXPECT_EQ(list(), std::vector<zpi_cr_node*>{fresh});
    EXPECT_EQ(cache_.bytes, 80);

    // Without a reader the old one goes at once.
    zpi_dec_cr_ref(&cache_, fresh, 0);
    zpi_add_cr_node(&cache_, result_of(q, 1, 96, 3));
    const std::vector<zpi_cr_node*> nodes = list();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0]->data_value, 3u);
}

TEST_F(RsCache, InvalidatingAHeldNodeHidesItUntilItsLastReferenceFreesIt)
{
    Query q(alice_, "select 1");
    zpi_add_cr_node(&cache_, result_of(q, 0, 16, 1));
    zpi_cr_node* first = find(q, 0, &cache_);
    zpi_cr_node* second = find(q, 0, &cache_);
    ASSERT_EQ(first, second);
    EXPECT_EQ(first->ref_cnt, 2);
    // The 1 invalidates the node while giving back one of its two references. The node survives
    // for second, but neither kind of lookup may return it any more.
    zpi_dec_cr_ref(&cache_, first, 1);
    EXPECT_EQ(find(q, 0, &cache_), nullptr);
    EXPECT_EQ(zpi_chk_sql_exists(&cache_, "ALICE", "SALES", "select 1", "ALICE", "svc"), nullptr);
    EXPECT_EQ(list().size(), 1u);
    zpi_dec_cr_ref(&cache_, second, 0);
    EXPECT_TRUE(list().empty());
}

TEST_F(RsCache, LookupsMatchTextsAndParameterValuesOnly)
{
    Query q(alice_, "select * from t where a = ? and b = ?");
    q.bind_slong(1, 7);
    q.bind_text(2, "north");
    zpi_add_cr_node(&cache_, result_of(q, 2, 32, 1));

    Session bob("BOB");
    Session other_service("ALICE", "svc2");
    Session other_schema("ALICE", "svc", "HR");
    struct Case {
        const char* what;
        Session* session;
        const char* sql;
        int32_t a;
        const char* b;  // NULL binds a NULL value
        int16_t param_type;
        bool hit;
    };
    const char* sql = "select * from t where a = ? and b = ?";
    // Every row after the first differs from the cached query in one respect. The other SQL text
    // differs only by a trailing blank, which is enough to miss.
    const Case cases[] = {
        {"the same query", &alice_, sql, 7, "north", 1, true},
        {"another value", &alice_, sql, 8, "north", 1, false},
        {"another text", &alice_, sql, 7, "south", 1, false},
        {"a NULL", &alice_, sql, 7, nullptr, 1, false},
        {"another SQL text", &alice_, "select * from t where a = ? and b = ? ", 7, "north", 1,
         false},
        {"another login user", &bob, sql, 7, "north", 1, false},
        {"another service", &other_service, sql, 7, "north", 1, false},
        {"another schema", &other_schema, sql, 7, "north", 1, false},
        {"an output parameter", &alice_, sql, 7, "north", 4, false},
    };
    for (const Case& c : cases) {
        // Each case builds a statement of its own, so a hit can only come from equal contents and
        // not from the addresses of the cached query's buffers.
        Query probe(*c.session, c.sql);
        probe.bind_slong(1, c.a, c.param_type);
        if (c.b != nullptr)
            probe.bind_text(2, c.b);
        else
            probe.bind_null(2);
        zpi_cr_node* node = find(probe, 2, &cache_);
        EXPECT_EQ(node != nullptr, c.hit) << c.what;
        if (node != nullptr)
            zpi_dec_cr_ref(&cache_, node, 0);
    }
    // More parameters than the statement binds.
    EXPECT_EQ(find(q, 3, &cache_), nullptr);
}

TEST_F(RsCache, PrepareLookupFindsTheTextsOfAValidNode)
{
    Query q(alice_, "select name from emp");
    zpi_add_cr_node(&cache_, result_of(q, 0, 16, 1));
    struct Case {
        const char* sess;
        const char* schema;
        const char* sql;
        const char* user;
        const char* service;
        bool hit;
    };
    for (const Case& c : {Case{"ALICE", "SALES", "select name from emp", "ALICE", "svc", true},
                          Case{"ALICE", "SALES", "SELECT NAME FROM EMP", "ALICE", "svc", false},
                          Case{"ALICE", "HR", "select name from emp", "ALICE", "svc", false},
                          Case{"BOB", "SALES", "select name from emp", "ALICE", "svc", false},
                          Case{"ALICE", "SALES", "select name from emp", "BOB", "svc", false},
                          Case{"ALICE", "SALES", "select name from emp", "ALICE", "svc2", false}}) {
        // A hit takes a reference on info->node just as find() does. The count of 1 below also
        // shows that the hit before it was given back.
        zpi_sql_info* info =
            zpi_chk_sql_exists(&cache_, c.sess, c.schema, c.sql, c.user, c.service);
        EXPECT_EQ(info != nullptr, c.hit) << c.sql << " " << c.schema << " " << c.user;
        if (info != nullptr) {
            EXPECT_EQ(info->node->ref_cnt, 1);
            zpi_dec_cr_ref(&cache_, info->node, 0);
        }
    }
}

TEST_F(RsCache, RefreshIsAskedOnlyAfterTheRefreshValueHasPassed)
{
    ziz_test::ScopedSeam seam;
    auto shift = std::make_shared<std::atomic<int64_t>>(0);
    auto real = seam.real<&ziz_sys_table::clock_gettime>();
    seam.replace<&ziz_sys_table::clock_gettime>([real, shift](clockid_t c, timespec* t) {
        const int rc = real(c, t);
        t->tv_sec += shift->load();
        return rc;
    });
    Query q(alice_, "select 1");
    struct Case {
        int32_t refresh_ms;
        int64_t later_s;
        int32_t want;
    };
    // Age against limit: 0 never asks, even after 100 s; 1000 ms isn't reached without a shift; 1
    // s is past 10 ms; 1 s is short of 5000 ms.
    for (const Case& c : {Case{0, 100, 0}, Case{1000, 0, 0}, Case{10, 1, 1}, Case{5000, 1, 0}}) {
        cache_.refresh = c.refresh_ms;
        // The clock goes back before the insertion so that the node is stamped at the unshifted
        // time and later_s alone makes its age.
        shift->store(0);
        zpi_add_cr_node(&cache_, result_of(q, 0, 16, static_cast<uint8_t>(c.refresh_ms)));
        shift->store(c.later_s);
        // Starts at a value that is neither answer, so the check fails if the lookup doesn't write
        // the result.
        int32_t refresh = -1;
        zpi_cr_node* node = find(q, 0, &cache_, &refresh);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(refresh, c.want) << c.refresh_ms << " ms, " << c.later_s << " s later";
        // Invalidating with the only reference frees the node, so the next case starts with an
        // empty cache and a fresh stamp.
        zpi_dec_cr_ref(&cache_, node, 1);
    }
}

/* Readers look the query up and read its rows while a writer keeps
   replacing them: no reader ever sees rows freed or half replaced. */
TEST_F(RsCache, ReadersKeepTheirRowsWhileAWriterReplacesThem)
{
    constexpr int kReaders = 3;
    constexpr int kGenerations = 150;
    std::vector<std::unique_ptr<Query>> queries;
    // One query more than there are readers: number 0 belongs to the writer and each reader gets
    // its own, so no statement is shared between threads.
    for (int i = 0; i <= kReaders; ++i) {
        queries.push_back(std::make_unique<Query>(alice_, "select * from t where id = ?"));
        queries.back()->bind_slong(1, 42);
    }
    zpi_add_cr_node(&cache_, result_of(*queries[0], 1, 4096, 1));
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> hits{0};
    std::vector<std::unique_ptr<ziz_test::Thread>> readers;
    for (int r = 1; r <= kReaders; ++r) {
        Query* q = queries[static_cast<size_t>(r)].get();
        // q is captured by value because it ends with each turn of the loop. The rest is captured
        // by reference and outlives the threads, which are joined below.
        readers.push_back(std::make_unique<ziz_test::Thread>("a reader", [&, q] {
            while (!done.load()) {
                zpi_cr_node* node = find(*q, 1, &cache_);
                if (node == nullptr)
                    continue;
                if (!rows_intact(node))
                    torn++;
                hits++;
                // The reference must be held until the rows have been checked, since a replaced
                // node may be freed as soon as its last one is gone.
                zpi_dec_cr_ref(&cache_, node, 0);
            }
        }));
    }
    for (int g = 2; g <= kGenerations; ++g) {
        // hits is a running total over all readers, so this keeps reads and replacements
        // interleaved but doesn't promise that every generation is read.
        ziz_test::await("the readers to read", [&] { return hits.load() >= g; });
        // Generations stop at 150 and so fit into the one-byte fill. Beyond 255 the fill would
        // wrap and no longer equal the generation number checked at the end.
        zpi_add_cr_node(&cache_, result_of(*queries[0], 1, 4096, static_cast<uint8_t>(g)));
    }
    done = true;
    for (auto& r : readers)
        r->join();
    EXPECT_EQ(torn.load(), 0);
    const std::vector<zpi_cr_node*> nodes = list();
    ASSERT_EQ(nodes.size(), 1u) << "every replaced node went with its last reader";
    EXPECT_EQ(nodes[0]->data_value, static_cast<uint64_t>(kGenerations));
    EXPECT_EQ(nodes[0]->ref_cnt, 0);
}

// The helpers are public because the lambdas in a test below call them through a plain
// RsCacheRegistry pointer, which protected access wouldn't allow from the test's derived class.
class RsCacheRegistry : public ziz_test::FreshModule {
public:
    std::vector<std::string> names()
    {
        std::vector<std::string> out;
        for (zpi_rs_cache_ele* e = g_zpi_module.rs_caches.first; e != nullptr; e = e->next)
            out.push_back(e->name != nullptr ? e->name : "(every service)");
        EXPECT_EQ(g_zpi_module.rs_caches.count, out.size());
        return out;
    }
    // nullptr asks for the cache that serves every service and matches only an entry without a
    // name. Names compare without regard to case, so "svc1" also finds an entry "SVC1".
    zpi_rs_cache* cache_of(const char* name)
    {
        for (zpi_rs_cache_ele* e = g_zpi_module.rs_caches.first; e != nullptr; e = e->next)
            if (name == nullptr ? e->name == nullptr
                                : (e->name != nullptr && strcasecmp(e->name, name) == 0))
                return e->cache;
        return nullptr;
    }
};

TEST_F(RsCacheRegistry, RegisterReplaceAndFree)
{
    EXPECT_EQ(zpi_mdl_set_enable_rs_cache("svc1", 1, 5, 0, 0), 1);
    EXPECT_EQ(zpi_mdl_set_enable_rs_cache(nullptr, 1, -1, -1, 0), 1);
    EXPECT_EQ(zpi_mdl_set_enable_rs_cache("svc2", 1, 7, 1, 1), 1);
    // The nameless entry comes first although it was registered second. The named ones follow in
    // the order of their registration.
    EXPECT_EQ(names(), (std::vector<std::string>{"(every service)", "svc1", "svc2"}));
    EXPECT_EQ(cache_of(nullptr)->capacity_mb, 20);
    EXPECT_EQ(cache_of("svc1")->capacity_mb, 5);

    // A cache keeps its rows unless a registration replaces it.
    Session s("ALICE", "svc1");
    Query q(s, "select 1");
    zpi_rs_cache* svc1 = cache_of("svc1");
    zpi_add_cr_node(svc1, result_of(q, 0, 16, 1));
    // Without replace an existing entry wins: the answer is 0, and the 9 MB are ignored along with
    // the other spelling of the name.
    EXPECT_EQ(zpi_mdl_set_enable_rs_cache("SVC1", 1, 9, 0, 0), 0);
    EXPECT_EQ(cache_of("svc1"), svc1);
    EXPECT_EQ(svc1->n_nodes, 1);
    // The replacement destroys the old cache, so svc1 is dead after this and the checks look the
    // cache up again. The new entry goes to the end under the spelling given here.
    EXPECT_EQ(zpi_mdl_set_enable_rs_cache("SVC1", 1, 9, 0, 1), 1);
    EXPECT_EQ(cache_of("svc1")->capacity_mb, 9);
    EXPECT_EQ(cache_of("svc1")->n_nodes, 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"(every service)", "svc2", "SVC1"}));
    // Switched off with replace: the old one goes, none comes.
    EXPECT_EQ(zpi_mdl_set_enable_rs_cache("svc2", 0, -1, -1, 1), 0);
    EXPECT_EQ(names(), (std::vector<std::string>{"(every service)", "SVC1"}));

    struct FreeCase {
        const char* name;
        int32_t remove;
        int32_t answer;
        size_t left;
    };
    // The cases share one registry that starts with two entries, and only the last case removes
    // one. An unknown name answers 1 as a removal does, so the number left is what tells them
    // apart.
    for (const FreeCase& f : {FreeCase{"none", 1, 1, 2}, FreeCase{"svc1", 0, 0, 2},
                              FreeCase{nullptr, 2, 0, 2}, FreeCase{nullptr, 1, 1, 1}}) {
        EXPECT_EQ(zpi_free_cached_rs(f.name, f.remove), f.answer)
            << (f.name != nullptr ? f.name : "(every service)");
        EXPECT_EQ(names().size(), f.left);
    }
    zpi_free_cached_rs_all();
    EXPECT_TRUE(names().empty());
}

TEST_F(RsCacheRegistry, TheCacheThatServesAConnection)
{
    zpi_mdl_set_enable_rs_cache("svc1", 1, 5, 0, 0);
    zpi_rs_cache* own = zpi_rs_cache_create(3, 0);
    ASSERT_NE(own, nullptr);
    zpi_con_svc_info with_cache{};
    with_cache.rs_cache = own;
    zpi_con_svc_info without_cache{};

    struct Case {
        const char* what;
        const char* service;
        zpi_con_svc_info* info;
        bool nameless;  // a cache for every service is registered
        // A function and not a pointer, because the cache for every service doesn't exist yet when
        // the table is built and has to be looked up when its case runs.
        zpi_rs_cache* (*want)(RsCacheRegistry*, zpi_rs_cache*);
    };
    auto none = [](RsCacheRegistry*, zpi_rs_cache*) -> zpi_rs_cache* { return nullptr; };
    auto svc1 = [](RsCacheRegistry* t, zpi_rs_cache*) { return t->cache_of("svc1"); };
    auto every = [](RsCacheRegistry* t, zpi_rs_cache*) { return t->cache_of(nullptr); };
    auto own_one = [](RsCacheRegistry*, zpi_rs_cache* o) { return o; };
    // A cache of the connection's own settings comes first. Settings without one also rule out the
    // cache registered under the service's name, but not the cache for all. Cases with nameless
    // set must come last, since that registration stays in place.
    const Case cases[] = {
        {"named service", "SVC1", nullptr, false, svc1},
        {"other service without a cache for all", "svc9", nullptr, false, none},
        {"no name", "", nullptr, false, none},
        {"own file with a cache", "svc1", &with_cache, false, own_one},
        {"own file without one", "svc1", &without_cache, false, none},
        {"other service with a cache for all", "svc9", nullptr, true, every},
        {"own file without one, a cache for all", "svc1", &without_cache, true, every},
        {"named service beside a cache for all", "svc1", nullptr, true, svc1},
    };
    for (const Case& c : cases) {
        if (c.nameless)
            zpi_mdl_set_enable_rs_cache(nullptr, 1, -1, -1, 0);
        Session s("ALICE", c.service);
        s.con->svc_info = c.info;
        // An address that can't be a real cache shows that the call sets the pointer to null when
        // nothing serves the connection.
        zpi_rs_cache* got = reinterpret_cast<zpi_rs_cache*>(1);
        const zpi_rs_cache* want = c.want(this, own);
        EXPECT_EQ(zpi_mdl_get_enable_rs_cache(s.con.get(), &got), want != nullptr ? 1 : 0)
            << c.what;
        EXPECT_EQ(got, want) << c.what;
    }
    // This cache was created directly and never registered, so the test has to destroy it itself,
    // after the last connection that refers to it.
    zpi_rs_cache_destroy(own);
}

TEST(RsCacheConf, ALoginCacheComesFromTheServiceSettings)
{
    struct Case {
        uint32_t enable, size, refresh;
        bool made;
        int32_t mb, ms;
    };
    // Only a value of 1 makes a cache; 0 and the unset flag both give none. Unset size and refresh
    // end up as the same 20 MB and 10 as at initialisation.
    for (const Case& c : {Case{1, CONF_UNSET_U32, CONF_UNSET_U32, true, 20, 10},
                          Case{1, 64, 0, true, 64, 0}, Case{0, 64, 0, false, 0, 0},
                          Case{CONF_UNSET_FLAG, 64, 0, false, 0, 0}}) {
        conf_svc_conf conf;
        conf_init_svc_conf(&conf);
        conf.enable_rs_cache = c.enable;
        conf.rs_cache_size = c.size;
        conf.rs_refresh_freq = c.refresh;
        zpi_rs_cache* cache = zpi_rs_cache_from_conf(&conf);
        EXPECT_EQ(cache != nullptr, c.made) << c.enable;
        if (cache != nullptr) {
            EXPECT_EQ(cache->capacity_mb, c.mb);
            EXPECT_EQ(cache->refresh, c.ms);
        }
        // Also runs with a null pointer in the two cases that make no cache, so
        // zpi_rs_cache_destroy has to accept null.
        zpi_rs_cache_destroy(cache);
        conf_destory_svc_conf(&conf);
    }
}

/* Logout drops the service information of a login through the
   connection's own file, the cache and its rows with it. */
TEST(RsCacheConf, LogoutFreesTheLoginCacheWithItsRows)
{
    Session s;
    // Taken from zpi_mem_mgmt and not from the stack, because zpi_free_con_svc_info releases it.
    // The block is cleared so that the members not set below are zero.
    auto* info = static_cast<zpi_con_svc_info*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_con_svc_info), __FILE__, __LINE__));
    memset(info, 0, sizeof *info);
    conf_svc_conf conf;
    conf_init_svc_conf(&conf);
    conf.enable_rs_cache = 1;
    info->rs_cache = zpi_rs_cache_from_conf(&conf);
    ASSERT_NE(info->rs_cache, nullptr);
    s.con->svc_info = info;
    zpi_rs_cache* cache = nullptr;
    ASSERT_EQ(zpi_mdl_get_enable_rs_cache(s.con.get(), &cache), 1);
    Query q(s, "select 1");
    zpi_add_cr_node(cache, result_of(q, 0, 64, 1));
    ASSERT_EQ(cache->n_nodes, 1);
    // cache and its node are gone after this call, so only the connection's own pointer can still
    // be checked.
    zpi_free_con_svc_info(s.con.get());
    EXPECT_EQ(s.con->svc_info, nullptr);
    conf_destory_svc_conf(&conf);
}

TEST(RsCacheBatch, RowNumbersAppendAndReset)
{
    zpi_batch_info batch;
    zpi_init_batch_info(&batch);
    EXPECT_EQ(batch.count, 0u);
    EXPECT_EQ(batch.rows, nullptr);
    // The test provides the row array itself before appending: 4 entries of 8 bytes, enough for
    // the three rows.
    batch.rows = static_cast<uint64_t*>(di_malloc(&zpi_mem_mgmt, 4 * 8, __FILE__, __LINE__));
    for (uint64_t row : {5u, 9u, 2u})
        zpi_inc_batch_row_cnt(&batch, row);
    ASSERT_EQ(batch.count, 3u);
    EXPECT_EQ(std::vector<uint64_t>(batch.rows, batch.rows + 3), (std::vector<uint64_t>{5, 9, 2}));
    uint64_t* kept = batch.rows;
    // Resetting the count keeps the array for reuse, so the next row is written at index 0 again.
    // zpi_reset_batch_info below also gives up the array.
    zpi_reset_batch_row_cnt(&batch);
    EXPECT_EQ(batch.count, 0u);
    EXPECT_EQ(batch.rows, kept);
    zpi_inc_batch_row_cnt(&batch, 7);
    EXPECT_EQ(batch.rows[0], 7u);
    zpi_reset_batch_info(&batch);
    EXPECT_EQ(batch.count, 0u);
    EXPECT_EQ(batch.rows, nullptr);
}

} // namespace
