/* What the connection tests build on: an environment record made by hand
   (code page and language as a test needs them), a connection initialised on
   it and torn down at the end, and a count of the client memory manager's
   live blocks and mutexes for the tests that check what a call releases. */
#ifndef ZIZ_TESTS_CLIENT_CON_FIXTURE_H
#define ZIZ_TESTS_CLIENT_CON_FIXTURE_H

#include <cstring>

#include "base/code_page_ids.h"
#include "client/mem_mgmt.h"
#include "client/zpi_con.h"
#include "os/interlock.h"

namespace ziz_test {

struct EnvFixture {
    zpi_env e;
    explicit EnvFixture(int32_t code_page = PG_UTF8, int32_t lang = ZPI_LANG_EN)
    {
        memset(&e, 0, sizeof e);
        e.lang_id = lang;
        e.local_code = code_page;
        e.login_hdr_value = 1;
        zpi_init_diag(&e.diag, 1, &e);
    }
    ~EnvFixture()
    {
        zpi_diag_clear(&e.diag);
        zpi_deinit_diag(&e.diag);
    }
    EnvFixture(const EnvFixture&) = delete;
    EnvFixture& operator=(const EnvFixture&) = delete;
};

struct ConFixture {
    zpi_con con;
    int32_t rc;
    explicit ConFixture(zpi_env* env) { rc = zpi_init_con(env, &con); }
    ~ConFixture()
    {
        if (rc == 0)
            zpi_deinit_con(&con);
    }
    ConFixture(const ConFixture&) = delete;
    ConFixture& operator=(const ConFixture&) = delete;
};

/* Switches the manager's tracking on for a scope; live() counts the blocks
   and mutexes made since and not yet released. */
class TrackedMemory {
public:
    TrackedMemory() { di_mem_init(1, &zpi_mem_mgmt, ""); }
    ~TrackedMemory() { di_mem_init(0, &zpi_mem_mgmt, ""); }
    TrackedMemory(const TrackedMemory&) = delete;
    TrackedMemory& operator=(const TrackedMemory&) = delete;
    int live() const
    {
        int n = 0;
        for (const di_mgmt_bucket& b : zpi_mem_mgmt.buckets)
            for (uint32_t i = 0; i < b.capacity; i++)
                if (b.entries != nullptr && b.entries[i].address != nullptr)
                    n++;
        return n;
    }
};

/* A server session record as login makes it. */
inline zpi_con_svr* new_svr()
{
    auto* svr = static_cast<zpi_con_svr*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_con_svr), __FILE__, __LINE__));
    if (svr != nullptr) {
        svr->port = nullptr;
        zpi_init_key_info(&svr->key);
    }
    return svr;
}

}  // namespace ziz_test

#endif
