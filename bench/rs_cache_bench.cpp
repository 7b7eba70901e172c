/* The result-set cache's lookup of a query with one bound parameter beside
   std::unordered_map keyed by the same texts and value bytes under a
   mutex, with the same reference count taken and given back, over 1,000
   cached results. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "client/zpi_init.h"
#include "client/zpi_rs_cache.h"
#include "client/zpi_type_maps.h"

namespace {

// Fills two stores with one 256-byte result for each parameter value from 0 to 999, then times
// lookups that walk those values in order and wrap around. Bound supplies the statement that the
// cache reads and the fields that map_key joins into a string, so storing a new number in its
// value is all it takes to address another result. Each timed pass takes a reference, reads one
// byte of the result and gives the reference back.
constexpr int kResults = 1000;
const char* const kSql = "select name, total from orders where customer_id = ?";

/* A logged-in connection and a statement binding one SLONG input. */
struct Bound {
    std::unique_ptr<zpi_con> con = std::make_unique<zpi_con>();
    std::unique_ptr<zpi_con_svr> svr = std::make_unique<zpi_con_svr>();
    std::unique_ptr<zpi_stmt> stmt = std::make_unique<zpi_stmt>();
    // The descriptor keeps this field's address, so a Bound has to stay where it was built; its
    // unique_ptr members and its own destructor rule out copies and moves.
    int32_t value = 0;

    Bound()
    {
        con->primary = svr.get();
        strcpy(svr->key.user, "ALICE");
        strcpy(svr->key.svr_user, "ALICE");
        strcpy(svr->key.cur_schema, "SALES");
        strcpy(con->svr_lst.name, "svc");
        stmt->con = con.get();
        // The cast only drops const to fit the field: the text is a literal and must not be
        // written through stmt->sql.
        stmt->sql = const_cast<char*>(kSql);
        stmt->sql_len = static_cast<uint32_t>(strlen(kSql));
        stmt->cur_apd = &stmt->apd;
        zpi_init_desc(&stmt->apd, stmt.get(), ZPI_DESC_APD);
        zpi_init_desc(&stmt->ipd, stmt.get(), ZPI_DESC_IPD);
        zpi_set_desc_count(&stmt->apd, 1);
        zpi_set_desc_count(&stmt->ipd, 1);
        zpi_ad_rec& app = *zpi_desc_ad_rec(&stmt->apd, 1);
        app.bound = 1;
        app.desc_type.concise_type = ZSQL_C_SLONG;
        app.data_ptr = &value;
        app.desc_type.octet_length = 4;
        zpi_ipd_rec& imp = *zpi_desc_ipd_rec(&stmt->ipd, 1);
        imp.desc_type.concise_type = 4;
        imp.bind_param_type = 1;
    }
    // The body runs before the members are destroyed, so the statement still exists while its
    // descriptors are released.
    ~Bound()
    {
        zpi_deinit_desc(&stmt->apd);
        zpi_deinit_desc(&stmt->ipd);
    }
};

// ref_cnt changes only under the benchmark's mutex.
struct Entry {
    std::vector<uint8_t> rows;
    int32_t ref_cnt = 0;
};

/* The reference's key: the same texts and the parameter's type and bytes. */
std::string map_key(const Bound& b)
{
    std::string key;
    const std::initializer_list<const char*> texts = {
        b.svr->key.svr_user, b.svr->key.cur_schema, kSql, b.svr->key.user, b.con->svr_lst.name};
    for (const char* t : texts) {
        // The terminator keeps neighbouring texts apart: without it "AB" then "C" would give the
        // same key as "A" then "BC". With this data the texts take 75 bytes and the whole key 83.
        key.append(t);
        key.push_back('\0');
    }
    key.append(reinterpret_cast<const char*>(&zpi_desc_ad_rec(&b.stmt->apd, 1)->desc_type.concise_type), 2);
    key.append(reinterpret_cast<const char*>(&zpi_desc_ipd_rec(&b.stmt->ipd, 1)->desc_type.concise_type), 2);
    key.append(reinterpret_cast<const char*>(&b.value), 4);
    return key;
}

void BM_RsCacheLookup(benchmark::State& state)
{
    zpi_module_init();
    zpi_rs_cache cache;
    zpi_init_rs_cache_info(&cache, 64, 0);
    Bound b;
    for (int i = 0; i < kResults; ++i) {
        b.value = i;
        // Has to follow the assignment to b.value, which is the parameter this node is generated
        // for.
        zpi_sql_info* info = zpi_gen_sql_info_node(b.stmt.get(), 1);
        auto* rows = static_cast<uint8_t*>(di_malloc(&zpi_mem_mgmt, 256, __FILE__, __LINE__));
        memset(rows, i & 0xFF, 256);
        zpi_add_cr_node(&cache, zpi_new_cr_node(info, rows, 256, static_cast<uint64_t>(i)));
    }
    int32_t i = 0;
    int32_t refresh = 0;
    for (auto _ : state) {
        b.value = i;
        zpi_cr_node* node = zpi_chk_cr_node_exists_with_param(b.stmt.get(), 1, &cache, &refresh);
        benchmark::DoNotOptimize(node->data[0]);
        zpi_dec_cr_ref(&cache, node, 0);
        // Keeps i within the values filled above: 998 goes to 999, and 999 back to 0.
        i = i + 1 == kResults ? 0 : i + 1;
    }
    zpi_free_cached_rs_low(&cache);
}
BENCHMARK(BM_RsCacheLookup);

void BM_UnorderedMapLookup(benchmark::State& state)
{
    std::unordered_map<std::string, Entry> map;
    std::mutex mutex;
    Bound b;
    for (int i = 0; i < kResults; ++i) {
        b.value = i;
        // operator[] creates the entry on first use. The fill byte is the low byte of i, so result
        // 300 holds 256 bytes of 44, as in the cache.
        map[map_key(b)].rows.assign(256, static_cast<uint8_t>(i & 0xFF));
    }
    int32_t i = 0;
    for (auto _ : state) {
        b.value = i;
        // Built inside the timed loop but before the lock, so its cost counts while the mutex is
        // held only for the find and the increment.
        const std::string key = map_key(b);
        Entry* e = nullptr;
        {
            std::lock_guard<std::mutex> hold(mutex);
            auto it = map.find(key);
            e = &it->second;
            e->ref_cnt++;
        }
        // Read without the lock: unordered_map never moves its elements, and nothing is inserted
        // or erased during the loop.
        benchmark::DoNotOptimize(e->rows[0]);
        {
            std::lock_guard<std::mutex> hold(mutex);
            e->ref_cnt--;
        }
        i = i + 1 == kResults ? 0 : i + 1;
    }
}
BENCHMARK(BM_UnorderedMapLookup);

} // namespace
