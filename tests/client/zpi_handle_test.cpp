/* Handles through the exported calls: the kind tags, invalid handles that
   answer -2 without touching any diagnostics, environments that refuse to
   go while they have connections, connections that refuse to go while
   logged in, the freeze and start-up by the first environment (also when
   two threads race for it), a failed session allocation that leaves
   nothing behind, the public diagnostic readers and the trace records. */
#include "client/zpi_handle.h"

#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "client/api_trace.h"
#include "client/mem_mgmt.h"
#include "client/module.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_init.h"
#include "client/zpi_tcp_detect.h"
#include "os/interlock.h"
#include "seam.h"
#include "stopped_library.h"
#include "detect_threads.h"
#include "temp_dir.h"
#include "trace_records.h"
#include "text_ref.h"
#include "wait.h"
#include <zizorevu/zpi.h>

namespace {

using ziz_test::iconv_text;
using ziz_test::read_file;
using ziz_test::ScopedSeam;
using ziz_test::TempDir;

/* The library started, so that an environment does not start it again and
   reset the module's settings (other tests leave it stopped). */
int32_t started()
{
    return zpi_module_init();
}

/* The module's language and code page for the environments a test makes:
   English in UTF-8, put back afterwards. */
class EnglishModule {
public:
    EnglishModule()
        : ok_(started()), lang_(zpi_mdl_get_langid()), code_(zpi_mdl_get_local_coding())
    {
        zpi_mdl_set_langid(ZPI_LANG_EN);
        zpi_mdl_set_local_coding(1);
    }
    ~EnglishModule()
    {
        zpi_mdl_set_langid(lang_);
        zpi_mdl_set_local_coding(code_);
    }

private:
    int32_t ok_;
    int32_t lang_;
    int32_t code_;
};

/* An environment that is freed at the end of the test, with its
   connections. */
struct Env {
    zhenv h = nullptr;
    Env() { EXPECT_EQ(zpi_alloc_env(&h), ZSQL_SUCCESS); }
    ~Env()
    {
        if (h == nullptr)
            return;
        auto* env = static_cast<zpi_env*>(h);
        while (env->cons.first != nullptr) {
            env->cons.first->logged_in = 0;
            env->cons.first->async_pending = 0;
            EXPECT_EQ(zpi_free_con(env->cons.first), ZSQL_SUCCESS);
        }
        EXPECT_EQ(zpi_free_env(h), ZSQL_SUCCESS);
    }
    zpi_env* rec() const { return static_cast<zpi_env*>(h); }
    zpi_con* con()
    {
        zhcon c = nullptr;
        EXPECT_EQ(zpi_alloc_con(h, &c), ZSQL_SUCCESS);
        return static_cast<zpi_con*>(c);
    }
};

/* Record n of a handle as the application reads it: code and text. */
struct Rec {
    zreturn rt;
    int32_t code;
    std::string text;
};

Rec read_rec(szint2 kind, zhandle h, szint2 n)
{
    char buf[512];
    szint4 code = 0;
    szint2 len = -1;
    zreturn rt = zpi_get_diag_rec(kind, h, n, &code, buf, sizeof buf, &len);
    return {rt, code, std::string(buf, len > 0 ? static_cast<size_t>(len) : 0)};
}

int32_t diag_count(szint2 kind, zhandle h)
{
    szint4 n = -1;
    EXPECT_EQ(zpi_get_diag_field(kind, h, 0, ZSQL_DIAG_NUMBER, &n, 0, nullptr), ZSQL_SUCCESS);
    return n;
}

/* ---- kind tags ---- */

TEST(ZpiHandle, EachKindWritesAndKnowsOnlyItsOwnTag)
{
    const uint64_t tags[] = {
        0x6EC730A9589CF1DAULL, 0x3165C89ACB408217ULL, 0xCF88291D720A4403ULL,
        0x812CA6D8B12963B6ULL, 0x7DCF59201BA85C72ULL, 0x4C149D3F4A513EF2ULL,
        0x3B5F27683C902341ULL, 0x4CFF3A792388ECA2ULL,
    };
    for (int16_t kind = 1; kind <= 8; kind++) {
        uint64_t handle[2] = {0, 0x1122334455667788ULL};
        hhead_set_magic(handle, kind);
        EXPECT_EQ(handle[0], tags[kind - 1]) << "kind " << kind;
        EXPECT_EQ(handle[1], 0x1122334455667788ULL) << "only the first 64 bits are the tag";
        for (int16_t other = -1; other <= 9; other++)
            EXPECT_EQ(hhead_magic_valid(handle, other), other == kind ? 1 : 0)
                << "tag of kind " << kind << " tested as kind " << other;
        hhead_bzero(handle);
        EXPECT_EQ(handle[0], 0u);
        EXPECT_EQ(hhead_magic_valid(handle, kind), 0);
    }
}

TEST(ZpiHandle, UnknownKindsWriteNothingAndNullIsNeverValid)
{
    for (int16_t kind : {int16_t{0}, int16_t{9}, int16_t{-1}, int16_t{0x7FFF}}) {
        uint64_t handle = 0xABCDEFULL;
        hhead_set_magic(&handle, kind);
        EXPECT_EQ(handle, 0xABCDEFULL) << "kind " << kind;
    }
    for (int16_t kind = 1; kind <= 8; kind++)
        EXPECT_EQ(hhead_magic_valid(nullptr, kind), 0);
}

/* ---- environments ---- */

TEST(ZpiHandle, EnvironmentTakesTheModulesLanguageAndCodePage)
{
    ASSERT_EQ(started(), 0);
    const int32_t lang = zpi_mdl_get_langid();
    const int32_t code = zpi_mdl_get_local_coding();
    zpi_mdl_set_langid(ZPI_LANG_CNT);
    zpi_mdl_set_local_coding(3);
    Env env;
    zpi_mdl_set_langid(lang);
    zpi_mdl_set_local_coding(code);
    ASSERT_NE(env.h, nullptr);
    zpi_env* e = env.rec();
    EXPECT_EQ(hhead_magic_valid(e, ZSQL_HANDLE_ENV), 1);
    EXPECT_EQ(e->lang_id, ZPI_LANG_CNT);
    EXPECT_EQ(e->local_code, 3);
    EXPECT_EQ(e->login_hdr_value, 1);
    EXPECT_EQ(e->diag.kind, ZSQL_HANDLE_ENV);
    EXPECT_EQ(e->diag.owner, e);
    EXPECT_EQ(e->cons.count, 0);
    EXPECT_EQ(e->cons.first, nullptr);
    EXPECT_EQ(e->pooled_cons.count, 0);
    EXPECT_EQ(zpi_get_diag_rec(ZSQL_HANDLE_ENV, env.h, 1, nullptr, nullptr, 0, nullptr),
              ZSQL_NO_DATA);
}

TEST(ZpiHandle, AllocEnvWithoutOutPointerFails)
{
    EXPECT_EQ(zpi_alloc_env(nullptr), ZSQL_ERROR);
    EXPECT_EQ(zpi_alloc_handle(ZSQL_HANDLE_ENV, nullptr, nullptr), ZSQL_ERROR);
}

TEST(ZpiHandle, EnvironmentWithALiveConnectionRefusesToGo)
{
    EnglishModule english;
    Env env;
    zhcon con = nullptr;
    ASSERT_EQ(zpi_alloc_handle(ZSQL_HANDLE_DBC, env.h, &con), ZSQL_SUCCESS);
    ASSERT_NE(con, nullptr);

    EXPECT_EQ(zpi_free_env(env.h), ZSQL_ERROR);
    Rec r = read_rec(ZSQL_HANDLE_ENV, env.h, 1);
    EXPECT_EQ(r.rt, ZSQL_SUCCESS);
    EXPECT_EQ(r.code, -70026);
    EXPECT_EQ(r.text, "Invalid function sequence");
    EXPECT_EQ(diag_count(ZSQL_HANDLE_ENV, env.h), 1);
    /* Refused: the connection is still whole and listed. */
    EXPECT_EQ(hhead_magic_valid(con, ZSQL_HANDLE_DBC), 1);
    EXPECT_EQ(env.rec()->cons.count, 1);

    EXPECT_EQ(zpi_free_handle(ZSQL_HANDLE_DBC, con), ZSQL_SUCCESS);
    EXPECT_EQ(env.rec()->cons.count, 0);
    EXPECT_EQ(zpi_free_handle(ZSQL_HANDLE_ENV, env.h), ZSQL_SUCCESS);
    env.h = nullptr;
}

/* ---- connections ---- */

TEST(ZpiHandle, ConnectionStartsWithAPrimarySessionAndJoinsTheLiveList)
{
    Env env;
    zpi_con* a = env.con();
    zpi_con* b = env.con();
    zpi_con* c = env.con();
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    for (zpi_con* con : {a, b, c}) {
        EXPECT_EQ(hhead_magic_valid(con, ZSQL_HANDLE_DBC), 1);
        EXPECT_EQ(con->env, env.rec());
        EXPECT_EQ(os_interlock_read(&con->svr_index), 0u);
        ASSERT_NE(con->primary, nullptr);
        EXPECT_EQ(con->primary->port, nullptr);
        EXPECT_EQ(con->primary->key.port, 5236);
        EXPECT_EQ(con->primary->key.iso_level, 1);
        EXPECT_EQ(con->primary->key.svr_mode, -1);
        EXPECT_EQ(con->primary->key.svr_stat, -1);
        EXPECT_EQ(con->standby, nullptr);
    }
    const zpi_env* e = env.rec();
    ASSERT_EQ(e->cons.count, 3);
    EXPECT_EQ(e->cons.first, a);
    EXPECT_EQ(a->env_next, b);
    EXPECT_EQ(b->env_next, c);
    EXPECT_EQ(e->cons.last, c);
    EXPECT_EQ(c->env_prev, b);

    /* Unlinking from the middle keeps both directions whole. */
    EXPECT_EQ(zpi_free_con(b), ZSQL_SUCCESS);
    EXPECT_EQ(e->cons.count, 2);
    EXPECT_EQ(a->env_next, c);
    EXPECT_EQ(c->env_prev, a);
    EXPECT_EQ(zpi_free_con(a), ZSQL_SUCCESS);
    EXPECT_EQ(e->cons.first, c);
    EXPECT_EQ(c->env_prev, nullptr);
    EXPECT_EQ(zpi_free_con(c), ZSQL_SUCCESS);
    EXPECT_EQ(e->cons.first, nullptr);
    EXPECT_EQ(e->cons.last, nullptr);
}

TEST(ZpiHandle, AllocConWithoutOutPointerRecordsOnTheEnvironment)
{
    EnglishModule english;
    Env env;
    EXPECT_EQ(zpi_alloc_con(env.h, nullptr), ZSQL_ERROR);
    Rec r = read_rec(ZSQL_HANDLE_ENV, env.h, 1);
    EXPECT_EQ(r.code, -70023);
    EXPECT_EQ(r.text, "Invalid parameter value");
    /* The next call on the environment starts with a clear area. */
    zhcon con = reinterpret_cast<zhcon>(0x1);
    EXPECT_EQ(zpi_alloc_con(env.h, &con), ZSQL_SUCCESS);
    EXPECT_EQ(diag_count(ZSQL_HANDLE_ENV, env.h), 0);
}

TEST(ZpiHandle, BusyConnectionRefusesToGoAndStaysUsable)
{
    EnglishModule english;
    struct Case {
        const char* what;
        uint8_t zpi_con::*flag;
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {"logged in", &zpi_con::logged_in, -70024, "Connection in use"},
        {"asynchronous execution pending", &zpi_con::async_pending, -70026,
         "Invalid function sequence"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env;
        zpi_con* con = env.con();
        ASSERT_NE(con, nullptr);
        con->*c.flag = 1;
        for (int attempt = 0; attempt < 2; attempt++) {
            EXPECT_EQ(zpi_free_con(con), ZSQL_ERROR);
            Rec r = read_rec(ZSQL_HANDLE_DBC, con, 1);
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.text, c.text);
            EXPECT_EQ(diag_count(ZSQL_HANDLE_DBC, con), 1) << "one record per refusal";
        }
        EXPECT_EQ(hhead_magic_valid(con, ZSQL_HANDLE_DBC), 1);
        EXPECT_NE(con->primary, nullptr);
        EXPECT_EQ(env.rec()->cons.count, 1);
        EXPECT_EQ(zpi_free_env(env.h), ZSQL_ERROR);

        con->*c.flag = 0;
        EXPECT_EQ(zpi_free_con(con), ZSQL_SUCCESS);
        EXPECT_EQ(env.rec()->cons.count, 0);
    }
}

/* No TCP-detect thread for the life of the object: a test that swaps the
   system calls must not pull them from under it, nor count its blocks. */
class NoDetectThread {
public:
    NoDetectThread() : on_(zpi_mdl_get_tcp_detect())
    {
        zpi_destroy_tcp_detect_thread();
        zpi_mdl_set_tcp_detect(0);
    }
    ~NoDetectThread() { zpi_mdl_set_tcp_detect(on_); }

private:
    uint8_t on_;
};

/* Counts what the library allocates and creates while it is watched:
   heap blocks still held and locks and events created but not freed. */
class Holdings {
public:
    explicit Holdings(ScopedSeam& seam) : seam_(seam)
    {
        auto* self = this;
        seam.replace<&ziz_sys_table::malloc>([self](size_t size) -> void* {
            if (size == self->fail_size_) {
                errno = ENOMEM;
                return nullptr;
            }
            void* block = self->seam_.real<&ziz_sys_table::malloc>()(size);
            std::lock_guard<std::mutex> lock(self->mutex_);
            if (block != nullptr)
                self->blocks_.insert(block);
            return block;
        });
        seam.replace<&ziz_sys_table::free>([self](void* block) {
            {
                std::lock_guard<std::mutex> lock(self->mutex_);
                self->blocks_.erase(block);
            }
            self->seam_.real<&ziz_sys_table::free>()(block);
        });
        seam.count<&ziz_sys_table::pthread_mutex_init>();
        seam.count<&ziz_sys_table::pthread_mutex_destroy>();
        seam.count<&ziz_sys_table::pthread_rwlock_init>();
        seam.count<&ziz_sys_table::pthread_rwlock_destroy>();
        seam.count<&ziz_sys_table::pthread_cond_init>();
        seam.count<&ziz_sys_table::pthread_cond_destroy>();
    }
    void fail_size(size_t size) { fail_size_ = size; }
    size_t blocks() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return blocks_.size();
    }
    long locks() const
    {
        return seam_.calls<&ziz_sys_table::pthread_mutex_init>() -
               seam_.calls<&ziz_sys_table::pthread_mutex_destroy>() +
               seam_.calls<&ziz_sys_table::pthread_rwlock_init>() -
               seam_.calls<&ziz_sys_table::pthread_rwlock_destroy>() +
               seam_.calls<&ziz_sys_table::pthread_cond_init>() -
               seam_.calls<&ziz_sys_table::pthread_cond_destroy>();
    }

private:
    ScopedSeam& seam_;
    size_t fail_size_ = 0;
    mutable std::mutex mutex_;
    std::set<void*> blocks_;
};

TEST(ZpiHandle, FailedPrimarySessionLeavesNothingBehind)
{
    NoDetectThread quiet;
    EnglishModule english;
    Env env;
    {
        /* The same watch over a connection that comes and goes whole. */
        ScopedSeam seam;
        Holdings held(seam);
        zpi_con* con = env.con();
        ASSERT_NE(con, nullptr);
        EXPECT_GT(held.blocks(), 0u);
        EXPECT_GT(held.locks(), 0);
        EXPECT_EQ(zpi_free_con(con), ZSQL_SUCCESS);
        EXPECT_EQ(held.blocks(), 0u);
        EXPECT_EQ(held.locks(), 0);
    }
    ScopedSeam seam;
    Holdings held(seam);
    held.fail_size(sizeof(zpi_con_svr));
    zhcon con = reinterpret_cast<zhcon>(0x1);
    EXPECT_EQ(zpi_alloc_con(env.h, &con), ZSQL_ERROR);
    EXPECT_EQ(con, nullptr);
    EXPECT_EQ(held.blocks(), 0u) << "the connection record and what it holds are freed";
    EXPECT_EQ(held.locks(), 0) << "its locks and events are freed";
    Rec r = read_rec(ZSQL_HANDLE_ENV, env.h, 1);
    EXPECT_EQ(r.code, ZPI_EOUT_OF_MEMORY);
    EXPECT_EQ(r.text, "Out of memory");
    EXPECT_EQ(env.rec()->cons.count, 0);
}

TEST(ZpiHandle, OutOfMemoryForTheConnectionRecordIsRecorded)
{
    NoDetectThread quiet;
    EnglishModule english;
    Env env;
    ScopedSeam seam;
    Holdings held(seam);
    held.fail_size(sizeof(zpi_con));
    zhcon con = reinterpret_cast<zhcon>(0x1);
    EXPECT_EQ(zpi_alloc_con(env.h, &con), ZSQL_ERROR);
    EXPECT_EQ(con, nullptr);
    EXPECT_EQ(read_rec(ZSQL_HANDLE_ENV, env.h, 1).code, ZPI_EOUT_OF_MEMORY);
    EXPECT_EQ(held.blocks(), 0u);
    EXPECT_EQ(held.locks(), 0);
}

TEST(ZpiHandle, PooledConnectionsGoWithTheirEnvironment)
{
    NoDetectThread quiet;
    ScopedSeam seam;
    Holdings held(seam);
    zhenv h = nullptr;
    ASSERT_EQ(zpi_alloc_env(&h), ZSQL_SUCCESS);
    auto* env = static_cast<zpi_env*>(h);
    /* Move two connections to the idle list, as a session pool would. */
    for (int i = 0; i < 2; i++) {
        zhcon c = nullptr;
        ASSERT_EQ(zpi_alloc_con(h, &c), ZSQL_SUCCESS);
        auto* con = static_cast<zpi_con*>(c);
        env->cons.first = env->cons.last = nullptr;
        env->cons.count = 0;
        con->env_prev = con->env_next = nullptr;
        con->pool_prev = env->pooled_cons.last;
        con->pool_next = nullptr;
        if (env->pooled_cons.last != nullptr)
            env->pooled_cons.last->pool_next = con;
        else
            env->pooled_cons.first = con;
        env->pooled_cons.last = con;
        env->pooled_cons.count++;
    }
    EXPECT_EQ(zpi_free_env(h), ZSQL_SUCCESS);
    EXPECT_EQ(held.blocks(), 0u);
    EXPECT_EQ(held.locks(), 0);
}

/* ---- invalid handles ---- */

TEST(ZpiHandle, InvalidHandlesAnswerMinusTwoAndRecordNothing)
{
    EnglishModule english;
    Env env;
    Env other;
    zpi_con* con = other.con();
    ASSERT_NE(con, nullptr);
    /* A statement-kind handle, and an environment that was released. */
    uint64_t stmt[64] = {};
    hhead_set_magic(stmt, ZSQL_HANDLE_STMT);
    auto released = std::make_unique<zpi_env>();
    zpi_init_env(released.get());
    zpi_deinit_env(released.get());
    zhandle const gone = released.get();

    struct Case {
        const char* what;
        std::function<zreturn(zhandle* out)> call;
    };
    const Case cases[] = {
        {"alloc_handle(1) with an input handle",
         [&](zhandle* out) { return zpi_alloc_handle(ZSQL_HANDLE_ENV, env.h, out); }},
        {"alloc_handle(7)", [&](zhandle* out) { return zpi_alloc_handle(7, env.h, out); }},
        {"alloc_handle(0)", [&](zhandle* out) { return zpi_alloc_handle(0, env.h, out); }},
        {"alloc_handle(9)", [&](zhandle* out) { return zpi_alloc_handle(9, env.h, out); }},
        {"alloc_handle(2) on a statement",
         [&](zhandle* out) { return zpi_alloc_handle(ZSQL_HANDLE_DBC, stmt, out); }},
        {"alloc_handle(2) on a connection",
         [&](zhandle* out) { return zpi_alloc_handle(ZSQL_HANDLE_DBC, con, out); }},
        {"alloc_con on a released environment",
         [&](zhandle* out) { return zpi_alloc_con(gone, out); }},
        {"alloc_con on null", [&](zhandle* out) { return zpi_alloc_con(nullptr, out); }},
        {"free_handle(7)", [&](zhandle*) { return zpi_free_handle(7, env.h); }},
        {"free_handle(2) on an environment",
         [&](zhandle*) { return zpi_free_handle(ZSQL_HANDLE_DBC, env.h); }},
        {"free_env on a statement", [&](zhandle*) { return zpi_free_env(stmt); }},
        {"free_env on a connection", [&](zhandle*) { return zpi_free_env(con); }},
        {"free_env on a released environment", [&](zhandle*) { return zpi_free_env(gone); }},
        {"free_env on null", [&](zhandle*) { return zpi_free_env(nullptr); }},
        {"free_con on an environment", [&](zhandle*) { return zpi_free_con(env.h); }},
        {"free_con on a statement", [&](zhandle*) { return zpi_free_con(stmt); }},
        {"get_diag_rec(1) on a statement",
         [&](zhandle*) {
             return zpi_get_diag_rec(ZSQL_HANDLE_ENV, stmt, 1, nullptr, nullptr, 0, nullptr);
         }},
        {"get_diag_rec(3) on an environment",
         [&](zhandle*) {
             return zpi_get_diag_rec(ZSQL_HANDLE_STMT, env.h, 1, nullptr, nullptr, 0, nullptr);
         }},
        {"get_diag_rec(9)",
         [&](zhandle*) { return zpi_get_diag_rec(9, env.h, 1, nullptr, nullptr, 0, nullptr); }},
        {"get_diag_field(2) on an environment",
         [&](zhandle*) {
             szint4 n;
             return zpi_get_diag_field(ZSQL_HANDLE_DBC, env.h, 0, ZSQL_DIAG_NUMBER, &n, 0,
                                       nullptr);
         }},
        {"get_diag_field on a released environment",
         [&](zhandle*) {
             szint4 n;
             return zpi_get_diag_field(ZSQL_HANDLE_ENV, gone, 0, ZSQL_DIAG_NUMBER, &n, 0,
                                       nullptr);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        /* Each handle holds a record from a failed call before. */
        ASSERT_EQ(zpi_alloc_con(env.h, nullptr), ZSQL_ERROR);
        con->logged_in = 1;
        ASSERT_EQ(zpi_free_con(con), ZSQL_ERROR);
        con->logged_in = 0;
        zhandle out = reinterpret_cast<zhandle>(0x5a5a);
        EXPECT_EQ(c.call(&out), ZSQL_INVALID_HANDLE);
        EXPECT_TRUE(out == reinterpret_cast<zhandle>(0x5a5a) || out == nullptr);
        EXPECT_EQ(read_rec(ZSQL_HANDLE_ENV, env.h, 1).code, -70023);
        EXPECT_EQ(diag_count(ZSQL_HANDLE_ENV, env.h), 1);
        EXPECT_EQ(read_rec(ZSQL_HANDLE_DBC, con, 1).code, -70024);
        EXPECT_EQ(diag_count(ZSQL_HANDLE_DBC, con), 1);
        EXPECT_EQ(env.rec()->cons.count, 0);
        EXPECT_EQ(other.rec()->cons.count, 1);
    }
    EXPECT_EQ(stmt[0], 0xCF88291D720A4403ULL);
}

/* ---- the public diagnostic readers ---- */

TEST(ZpiHandle, DiagnosticsReadThroughThePublicCalls)
{
    EnglishModule english;
    Env env;
    zpi_con* con = env.con();
    ASSERT_NE(con, nullptr);
    const char* const text20 = "abcdefghijklmnopqrst";
    struct Case {
        szint2 kind;
        zhandle h;
        zpi_diag* diag;
    };
    const Case cases[] = {
        {ZSQL_HANDLE_ENV, env.h, &env.rec()->diag},
        {ZSQL_HANDLE_DBC, con, &con->diag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        zpi_diag_clear(c.diag);
        zpi_diag_add_rec(c.diag, -70106, 3, 7, text20, ZPI_LANG_EN, 1);
        zpi_diag_add_rec(c.diag, ZPI_EOUT_OF_MEMORY, -1, -1, nullptr, ZPI_LANG_EN, 1);

        char buf[10];
        memset(buf, 'x', sizeof buf);
        szint4 code = 0;
        szint2 len = -1;
        EXPECT_EQ(zpi_get_diag_rec(c.kind, c.h, 1, &code, buf, 10, &len), ZSQL_SUCCESS);
        EXPECT_EQ(code, -70106);
        EXPECT_EQ(len, 9);
        EXPECT_EQ(std::string(buf, 10), std::string("abcdefghi\0", 10));

        memset(buf, 'x', sizeof buf);
        slength flen = -1;
        EXPECT_EQ(zpi_get_diag_field(c.kind, c.h, 1, ZSQL_DIAG_MESSAGE_TEXT, buf, 10, &flen),
                  ZSQL_SUCCESS_WITH_INFO);
        EXPECT_EQ(flen, 20);
        EXPECT_EQ(std::string(buf, 10), std::string("abcdefghi\0", 10));

        szint4 n = 0;
        EXPECT_EQ(zpi_get_diag_field(c.kind, c.h, 1, ZSQL_DIAG_COLUMN_NUMBER, &n, 0, nullptr), 0);
        EXPECT_EQ(n, 3);
        slength row = 0;
        EXPECT_EQ(zpi_get_diag_field(c.kind, c.h, 1, ZSQL_DIAG_ROW_NUMBER, &row, 0, nullptr), 0);
        EXPECT_EQ(row, 7);
        EXPECT_EQ(zpi_get_diag_field(c.kind, c.h, 2, ZSQL_DIAG_ERROR_CODE, &n, 0, nullptr), 0);
        EXPECT_EQ(n, ZPI_EOUT_OF_MEMORY);
        EXPECT_EQ(read_rec(c.kind, c.h, 2).text, "Out of memory");
        EXPECT_EQ(diag_count(c.kind, c.h), 2);

        /* Record numbers out of range: 0 and below are errors, past the
           count there is no data; the outputs are emptied either way. */
        for (szint2 no : {szint2{0}, szint2{-1}, szint2{3}}) {
            const zreturn want = no <= 0 ? ZSQL_ERROR : ZSQL_NO_DATA;
            memset(buf, 'x', sizeof buf);
            len = -1;
            EXPECT_EQ(zpi_get_diag_rec(c.kind, c.h, no, &code, buf, 10, &len), want) << no;
            EXPECT_EQ(buf[0], '\0');
            EXPECT_EQ(len, 0);
            EXPECT_EQ(zpi_get_diag_field(c.kind, c.h, no, ZSQL_DIAG_MESSAGE_TEXT, buf, 10, &flen),
                      want)
                << no;
        }
        /* Header fields of statements only. */
        EXPECT_EQ(zpi_get_diag_field(c.kind, c.h, 0, ZSQL_DIAG_ROW_COUNT, &row, 0, nullptr),
                  ZSQL_ERROR);
        EXPECT_EQ(zpi_get_diag_field(c.kind, c.h, 0, ZSQL_DIAG_DYNAMIC_FUNCTION_CODE, &n, 0,
                                     nullptr),
                  ZSQL_ERROR);
    }
}

TEST(ZpiHandle, ConnectionsTellTheirServersStateInTheirLanguage)
{
    Env env;
    zpi_con* con = env.con();
    ASSERT_NE(con, nullptr);
    zpi_key_info& key = con->primary->key;
    snprintf(key.host, sizeof key.host, "%s", "db1.example");
    key.port = 5237;
    const std::string open_cn = "\u670d\u52a1\u5668[db1.example:5237]:\u5904\u4e8e\u4e3b\u5e93"
                                "\u6253\u5f00\u72b6\u6001";
    const std::string open_cnt = "\u670d\u52d9\u5668[db1.example:5237]:\u8655\u65bc\u4e3b"
                                 "\u5eab\u6253\u958b\u72c0\u614b";
    struct Case {
        int32_t stat, mode, lang, code_page, protocol;
        std::string want;
    };
    const Case cases[] = {
        {4, 1, ZPI_LANG_EN, 1, ZPI_PROTOCOL_TCP,
         "Server[db1.example:5237]:mode is primary, state is open"},
        {5, 2, ZPI_LANG_EN, 1, ZPI_PROTOCOL_TCP,
         "Server[db1.example:5237]:mode is standby, state is suspend"},
        {3, 0, ZPI_LANG_EN, 1, ZPI_PROTOCOL_TCP,
         "Server[db1.example:5237]:mode is normal, state is mount"},
        {4, 1, ZPI_LANG_EN, 1, ZPI_PROTOCOL_UNIX,
         "Server[db1.example:0]:mode is primary, state is open"},
        {-1, -1, ZPI_LANG_EN, 1, ZPI_PROTOCOL_TCP, "Unknown stat"},
        {6, 1, ZPI_LANG_EN, 1, ZPI_PROTOCOL_TCP, "Unknown stat"},
        {4, 1, ZPI_LANG_CN, 1, ZPI_PROTOCOL_TCP, open_cn},
        {4, 1, ZPI_LANG_CN, 10, ZPI_PROTOCOL_TCP, *iconv_text("GBK", "UTF-8", open_cn)},
        {4, 1, ZPI_LANG_CNT, 1, ZPI_PROTOCOL_TCP, open_cnt},
        {4, 1, ZPI_LANG_CNT, 2, ZPI_PROTOCOL_TCP, *iconv_text("BIG5", "UTF-8", open_cnt)},
        {-1, -1, ZPI_LANG_CN, 1, ZPI_PROTOCOL_TCP, "\u672a\u77e5\u72b6\u6001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.want);
        key.svr_stat = c.stat;
        key.svr_mode = c.mode;
        con->cnvt_info.lang_id = c.lang;
        con->cnvt_info.client_code = c.code_page;
        con->protocol_type = c.protocol;
        char buf[256];
        slength len = -1;
        EXPECT_EQ(zpi_get_diag_field(ZSQL_HANDLE_DBC, con, 0, ZSQL_DIAG_SERVER_STAT, buf, sizeof buf,
                                     &len),
                  ZSQL_SUCCESS);
        EXPECT_EQ(len, static_cast<slength>(c.want.size()));
        EXPECT_EQ(std::string(buf), c.want);
    }

    con->cnvt_info.lang_id = ZPI_LANG_EN;
    key.svr_stat = 4;
    key.svr_mode = 1;
    const std::string full = "Server[db1.example:5237]:mode is primary, state is open";
    char buf[10];
    slength len = -1;
    EXPECT_EQ(zpi_get_diag_field(ZSQL_HANDLE_DBC, con, 0, ZSQL_DIAG_SERVER_STAT, buf, 10, &len),
              ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(len, static_cast<slength>(full.size()));
    EXPECT_STREQ(buf, full.substr(0, 9).c_str());
    EXPECT_EQ(zpi_get_diag_field(ZSQL_HANDLE_DBC, con, 0, ZSQL_DIAG_SERVER_STAT, nullptr, 0, &len),
              ZSQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(zpi_get_diag_field(ZSQL_HANDLE_DBC, con, 0, ZSQL_DIAG_SERVER_STAT, buf, -1, &len),
              ZSQL_ERROR);
    EXPECT_EQ(zpi_get_diag_field(ZSQL_HANDLE_ENV, env.h, 0, ZSQL_DIAG_SERVER_STAT, buf, 10, &len),
              ZSQL_ERROR);
}

TEST(ZpiHandle, InvalidHandleEmptiesTheTextOutputs)
{
    char buf[8] = "xxxxxxx";
    szint2 len = 5;
    EXPECT_EQ(zpi_get_diag_rec(ZSQL_HANDLE_ENV, nullptr, 1, nullptr, buf, sizeof buf, &len),
              ZSQL_INVALID_HANDLE);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(len, 0);
}

/* ---- date-time formats ---- */

TEST(ZpiHandle, FormatsCountAsModifiedUnlessFlaggedAndAllDefault)
{
    auto con = std::make_unique<zpi_con>();
    const char* const defaults[ZPI_DTFMT_COUNT] = {
        "dd-mon-yy", "DD-MON-YY hh12.mi.ss.ff am", "HH12.MI.SS.FF AM",
        "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM", "hh12.MI.SS.FF AM tzh:tzm",
    };
    auto set = [&](uint8_t flag) {
        con->sess_info.ora_fmt = flag;
        for (int i = 0; i < ZPI_DTFMT_COUNT; i++)
            snprintf(con->sess_info.fmt[i], ZPI_DTFMT_TEXT_SIZE, "%s", defaults[i]);
    };
    set(1);
    EXPECT_EQ(zpi_con_dtfmt_modified(con.get()), 0);
    for (uint8_t flag : {0, 2}) {
        set(flag);
        EXPECT_EQ(zpi_con_dtfmt_modified(con.get()), 1) << "flag " << int(flag);
    }
    const char* const others[ZPI_DTFMT_COUNT] = {
        "YYYY-MM-DD", "DD-MON-YY HH24.MI.SS.FF", "HH12.MI.SS.FF", "",
        "HH12.MI.SS.FF AM TZH",
    };
    for (int i = 0; i < ZPI_DTFMT_COUNT; i++) {
        set(1);
        snprintf(con->sess_info.fmt[i], ZPI_DTFMT_TEXT_SIZE, "%s", others[i]);
        EXPECT_EQ(zpi_con_dtfmt_modified(con.get()), 1) << "format " << i;
    }
}

/* ---- the first environment ---- */

using ziz_test::detect_threads;

class ZpiHandleFirstEnv : public ziz_test::StoppedLibrary {};

TEST_F(ZpiHandleFirstEnv, StartsTheLibraryAndFreezesTheModule)
{
    ASSERT_EQ(zpi_mdl_get_initialized(), 0);
    zpi_init();
    EXPECT_EQ(zpi_mdl_get_can_modify(), 1);
    shut_down();

    zhenv env = nullptr;
    ASSERT_EQ(zpi_alloc_env(&env), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_mdl_get_initialized(), 1);
    EXPECT_EQ(zpi_mdl_get_can_modify(), 0);
    EXPECT_EQ(zpi_free_env(env), ZSQL_SUCCESS);
    /* Freeing the last environment neither thaws nor stops anything. */
    EXPECT_EQ(zpi_mdl_get_can_modify(), 0);
    EXPECT_EQ(zpi_mdl_get_initialized(), 1);
}

TEST_F(ZpiHandleFirstEnv, TwoThreadsRacingStartTheLibraryAndOneDetectThread)
{
    /* A thread of an earlier start may still be on its way out. */
    ziz_test::await("no TCP-detect thread to be left", [] { return detect_threads() == 0; });
    const uint32_t runs = zpi_init_step_trace(ZPI_STEP_LOG_START, nullptr, 0, nullptr);
    std::atomic<int> ready{0};
    zhenv envs[2] = {nullptr, nullptr};
    zreturn rts[2] = {-9, -9};
    std::vector<ziz_test::Thread> threads;
    for (int i = 0; i < 2; i++)
        threads.emplace_back("first environment " + std::to_string(i), [&, i] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            rts[i] = zpi_alloc_env(&envs[i]);
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(rts[0], ZSQL_SUCCESS);
    EXPECT_EQ(rts[1], ZSQL_SUCCESS);
    EXPECT_NE(envs[0], envs[1]);
    EXPECT_EQ(zpi_init_step_trace(ZPI_STEP_LOG_START, nullptr, 0, nullptr), runs + 1);
    EXPECT_EQ(zpi_mdl_get_can_modify(), 0);
    zpi_tcp_detect_info* info = zpi_mdl_get_tcp_detect_info();
    EXPECT_EQ(__atomic_load_n(&info->state, __ATOMIC_ACQUIRE), ZPI_TCP_DETECT_RUNNING);
    EXPECT_EQ(__atomic_load_n(&info->pid, __ATOMIC_ACQUIRE), getpid());
    EXPECT_EQ(detect_threads(), 1);

    /* Later environments find it running. */
    zhenv third = nullptr;
    ASSERT_EQ(zpi_alloc_env(&third), ZSQL_SUCCESS);
    EXPECT_EQ(detect_threads(), 1);
    for (zhenv env : {envs[0], envs[1], third})
        EXPECT_EQ(zpi_free_env(env), ZSQL_SUCCESS);
    /* Freeing the last environment leaves the thread running. */
    EXPECT_EQ(__atomic_load_n(&info->state, __ATOMIC_ACQUIRE), ZPI_TCP_DETECT_RUNNING);
}

TEST_F(ZpiHandleFirstEnv, NoDetectThreadWhenDetectionIsOff)
{
    ziz_test::await("no TCP-detect thread to be left", [] { return detect_threads() == 0; });
    write_conf("ZPI_TCP_DETECT=(0)\n");
    zhenv env = nullptr;
    ASSERT_EQ(zpi_alloc_env(&env), ZSQL_SUCCESS);
    EXPECT_EQ(zpi_mdl_get_tcp_detect(), 0) << "the service file was not applied";
    EXPECT_EQ(__atomic_load_n(&zpi_mdl_get_tcp_detect_info()->state, __ATOMIC_ACQUIRE),
              ZPI_TCP_DETECT_STOPPED);
    EXPECT_EQ(detect_threads(), 0);
    EXPECT_EQ(zpi_mdl_get_can_modify(), 0);
    EXPECT_EQ(zpi_free_env(env), ZSQL_SUCCESS);
}

/* ---- trace records ---- */

using ziz_test::arg;
using ziz_test::ptr;
using ziz_test::trace_records;

class ZpiHandleTrace : public ::testing::Test {
protected:
    void SetUp() override { zpi_trace_init(dir_.file("t.log").c_str()); }
    void TearDown() override { zpi_trace_init("0"); }
    std::vector<std::string> records() { return trace_records(read_file(dir_.file("t.log"))); }
    TempDir dir_;
    EnglishModule english_;
};

TEST_F(ZpiHandleTrace, GenericEntriesNameTheKind)
{
    zhandle env = nullptr;
    ASSERT_EQ(zpi_alloc_handle(ZSQL_HANDLE_ENV, nullptr, &env), ZSQL_SUCCESS);
    zhandle never = nullptr;
    ASSERT_EQ(zpi_alloc_handle(7, env, &never), ZSQL_INVALID_HANDLE);
    ASSERT_EQ(zpi_free_handle(ZSQL_HANDLE_ENV, env), ZSQL_SUCCESS);

    const std::string e = ptr(env), out = ptr(&env), nout = ptr(&never);
    const std::vector<std::string> want = {
        "ENTER zpi_alloc_handle\n" + arg("szint2", "1(ZSQL_HANDLE_ENV)") + arg("zhandle", "(nil)") +
            arg("zhandle", out) + "\n",
        "ENTER zpi_alloc_env\n" + arg("zhenv", out) + "\n",
        "EXIT zpi_alloc_env with return code (0)\n" + arg("zhenv", out + "(" + e + ")") + "\n",
        "EXIT zpi_alloc_handle with return code (0)\n" + arg("szint2", "1(ZSQL_HANDLE_ENV)") +
            arg("zhandle", "(nil)") + arg("zhandle", out + "(" + e + ")") + "\n",
        "ENTER zpi_alloc_handle\n" + arg("szint2", "7(UNKNOWN)") + arg("zhandle", e) +
            arg("zhandle", nout) + "\n",
        "EXIT zpi_alloc_handle with return code (-2)\n" + arg("szint2", "7(UNKNOWN)") +
            arg("zhandle", e) + arg("zhandle", nout + "((nil))") + "\n",
        "ENTER zpi_free_handle\n" + arg("szint2", "1(ZSQL_HANDLE_ENV)") + arg("zhandle", e) + "\n",
        "ENTER zpi_free_env\n" + arg("zhenv", e) + "\n",
        "EXIT zpi_free_env with return code (0)\n" + arg("zhenv", e) + "\n",
        "EXIT zpi_free_handle with return code (0)\n" + arg("szint2", "1(ZSQL_HANDLE_ENV)") +
            arg("zhandle", e) + "\n",
    };
    EXPECT_EQ(records(), want);
}

TEST_F(ZpiHandleTrace, ConnectionCallsShowTheirHandles)
{
    zhenv env = nullptr;
    ASSERT_EQ(zpi_alloc_env(&env), ZSQL_SUCCESS);
    zhcon con = nullptr;
    ASSERT_EQ(zpi_alloc_con(env, &con), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_free_con(con), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_free_env(env), ZSQL_SUCCESS);
    const std::string e = ptr(env), c = ptr(con), out = ptr(&con);
    auto recs = records();
    ASSERT_EQ(recs.size(), 8u);
    EXPECT_EQ(recs[2], "ENTER zpi_alloc_con\n" + arg("zhenv", e) + arg("zhcon", out) + "\n");
    EXPECT_EQ(recs[3], "EXIT zpi_alloc_con with return code (0)\n" + arg("zhenv", e) +
                           arg("zhcon", out + "(" + c + ")") + "\n");
    EXPECT_EQ(recs[4], "ENTER zpi_free_con\n" + arg("zhcon", c) + "\n");
    EXPECT_EQ(recs[5], "EXIT zpi_free_con with return code (0)\n" + arg("zhcon", c) + "\n");
}

TEST_F(ZpiHandleTrace, DiagnosticReadersShowArgumentsAndResults)
{
    Env env;
    ASSERT_EQ(zpi_alloc_con(env.h, nullptr), ZSQL_ERROR);
    char buf[40];
    szint4 code = 0;
    szint2 len = 0;
    ASSERT_EQ(zpi_get_diag_rec(ZSQL_HANDLE_ENV, env.h, 1, &code, buf, 40, &len), ZSQL_SUCCESS);
    slength flen = 0;
    ASSERT_EQ(zpi_get_diag_field(ZSQL_HANDLE_ENV, env.h, 1, ZSQL_DIAG_MESSAGE_TEXT, buf, 40, &flen),
              ZSQL_SUCCESS);
    ASSERT_EQ(zpi_get_diag_field(99, env.h, 1, 999, buf, 40, &flen), ZSQL_INVALID_HANDLE);

    const std::string e = ptr(env.h), b = ptr(buf), pc = ptr(&code), pl = ptr(&len),
                      pf = ptr(&flen);
    auto recs = records();
    ASSERT_EQ(recs.size(), 10u);  // alloc_env, alloc_con, then the three readers
    EXPECT_EQ(recs[4], "ENTER zpi_get_diag_rec\n" + arg("szint2", "1(ZSQL_HANDLE_ENV)") +
                           arg("zhandle", e) + arg("szint2", "1") + arg("szint4*", pc) +
                           arg("szbyte*", b) + arg("szint2", "40") + arg("szint2*", pl) + "\n");
    EXPECT_EQ(recs[5], "EXIT zpi_get_diag_rec with return code (0)\n" +
                           arg("szint2", "1(ZSQL_HANDLE_ENV)") + arg("zhandle", e) +
                           arg("szint2", "1") + arg("szint4*", pc + "(-70023)") +
                           arg("szbyte*", b + "(Invalid parameter value)") + arg("szint2", "40") +
                           arg("szint2*", pl + "(23)") + "\n");
    EXPECT_EQ(recs[6], "ENTER zpi_get_diag_field\n" + arg("szint2", "1(ZSQL_HANDLE_ENV)") +
                           arg("zhandle", e) + arg("szint2", "1") +
                           arg("szint2", "102(ZSQL_DIAG_MESSAGE_TEXT)") + arg("zpointer", b) +
                           arg("slength", "40") + arg("slength*", pf) + "\n");
    EXPECT_EQ(recs[7], "EXIT zpi_get_diag_field with return code (0)\n" +
                           arg("szint2", "1(ZSQL_HANDLE_ENV)") + arg("zhandle", e) +
                           arg("szint2", "1") + arg("szint2", "102(ZSQL_DIAG_MESSAGE_TEXT)") +
                           arg("zpointer", b) + arg("slength", "40") +
                           arg("slength*", pf + "(23)") + "\n");
    EXPECT_EQ(recs[8], "ENTER zpi_get_diag_field\n" + arg("szint2", "99(UNKNOWN)") +
                           arg("zhandle", e) + arg("szint2", "1") + arg("szint2", "999(NOT IMP)") +
                           arg("zpointer", b) + arg("slength", "40") + arg("slength*", pf) + "\n");
    EXPECT_EQ(recs[9].substr(0, recs[9].find('\n') + 1),
              "EXIT zpi_get_diag_field with return code (-2)\n");
}

}  // namespace
