/* Handles: the kind tags, the environment with its connection lists, the
   allocation and release of environments and connections, and the generic
   entries that dispatch on the kind. The first environment of a process
   starts the library when needed, starts the TCP-detect thread and
   freezes the module settings. */
#include "client/zpi_handle.h"

#include <strings.h>

#include <cstring>

#include "client/api_trace.h"
#include "client/client_local.h"
#include "client/mem_mgmt.h"
#include "client/module.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_init.h"
#include "client/zpi_tcp_detect.h"
#include "os/interlock.h"
#include "os/mutex.h"

namespace {

using ziz_client::ERR_FUNC_SEQUENCE;
using ziz_client::ERR_INVALID_PARAM;

// Creates and tears down environments and connections, and routes the generic allocate and free
// calls by handle kind. A handle begins with an eight-byte tag from this table, and the inner
// functions compare it before they cast the pointer. An environment keeps its live and its pooled
// connections in two separate lists, with its mutex taken around access to the live one.
// Connections have to be logged out and freed before their environment can go. The traced entries
// near the end only add logging around the inner functions, and the generic entries call those
// traced ones.
constexpr uint64_t kind_tags[] = {
    0,
    ZPI_TAG_ENV,
    ZPI_TAG_DBC,
    ZPI_TAG_STMT,
    ZPI_TAG_DESC,
    ZPI_TAG_LOB_LOCATOR,
    ZPI_TAG_OBJ,
    ZPI_TAG_OBJ_DESC,
    ZPI_TAG_BFILE,
};
// Highest kind that may index kind_tags. A new kind needs its tag at the matching position in the
// table as well as a higher bound here.
constexpr int16_t kind_max = ZPI_HANDLE_BFILE;

constexpr int32_t ERR_CON_IN_USE = -70024;

void env_add_diag(zpi_env* env, int32_t code)
{
    zpi_diag_add_rec(&env->diag, code, -1, -1, nullptr, env->lang_id, env->local_code);
}

void con_add_diag(zpi_con* con, int32_t code)
{
    zpi_diag_add_rec(&con->diag, code, -1, -1, nullptr, con->cnvt_info.lang_id,
                     con->cnvt_info.client_code);
}

/* Lists of connections are doubly linked through a pair of link fields
   chosen by the list: the live list or the pooled one. */
template <zpi_con* zpi_con::*Prev, zpi_con* zpi_con::*Next>
struct ConLinks {
    // Takes no lock itself. The caller holds the environment's mutex when the list can be reached
    // by other threads.
    static void append(zpi_con_lst& lst, zpi_con* con)
    {
        con->*Prev = lst.last;
        con->*Next = nullptr;
        if (lst.last != nullptr)
            lst.last->*Next = con;
        else
            lst.first = con;
        lst.last = con;
        lst.count++;
    }

    // The connection must really be in this list. With null links on both sides it is taken for
    // the only member, so first and last would be emptied and the count lowered.
    static void unlink(zpi_con_lst& lst, zpi_con* con)
    {
        if (con->*Prev != nullptr)
            con->*Prev->*Next = con->*Next;
        else
            lst.first = con->*Next;
        if (con->*Next != nullptr)
            con->*Next->*Prev = con->*Prev;
        else
            lst.last = con->*Prev;
        // Cleared links let the connection be appended to a list again without stale neighbours.
        con->*Prev = nullptr;
        con->*Next = nullptr;
        lst.count--;
    }
};
using LiveCons = ConLinks<&zpi_con::env_prev, &zpi_con::env_next>;
using PooledCons = ConLinks<&zpi_con::pool_prev, &zpi_con::pool_next>;

void start_tcp_detect_once()
{
    /* The registry's state is written by the detect thread itself; the
       first look is only a shortcut, the second one under the mutex
       decides. */
    zpi_tcp_detect_info* info = zpi_mdl_get_tcp_detect_info();
    auto stopped = [info] {
        return __atomic_load_n(&info->state, __ATOMIC_ACQUIRE) == ZPI_TCP_DETECT_STOPPED;
    };
    // Anything but 1 in the module setting leaves the thread off, whatever its state.
    if (zpi_mdl_get_tcp_detect() != 1 || !stopped())
        return;
    zpi_module_svc_mutex_enter();
    if (stopped())
        zpi_create_tcp_detect_thread();
    zpi_module_svc_mutex_exit();
}

// The connection must be out of its environment's lists, or never have been in one, because its
// memory is gone afterwards.
void release_con(zpi_con* con)
{
    zpi_deinit_con(con);
    di_free(&zpi_mem_mgmt, con);
}

// The order has to match sess_info.fmt, because zpi_con_dtfmt_modified compares the two arrays
// index by index.
const char* const default_dtfmts[ZPI_DTFMT_COUNT] = {
    "DD-MON-YY",
    "DD-MON-YY HH12.MI.SS.FF AM",
    "HH12.MI.SS.FF AM",
    "DD-MON-YY HH12.MI.SS.FF AM TZH:TZM",
    "HH12.MI.SS.FF AM TZH:TZM",
};

}  // namespace

extern "C" {

void hhead_set_magic(void* handle, int16_t kind)
{
    // A null handle or a kind outside 1 to kind_max is ignored without an error, so index 0 of the
    // table is never written as a tag.
    if (handle == nullptr || kind < 1 || kind > kind_max)
        return;
    memcpy(handle, &kind_tags[kind], sizeof(uint64_t));
}

int32_t hhead_magic_valid(const void* handle, int16_t kind)
{
    if (handle == nullptr || kind < 1 || kind > kind_max)
        return 0;
    // The tag is copied out with memcpy, which needs no alignment or type of the handle. A
    // non-null handle must point to at least eight readable bytes.
    uint64_t tag;
    memcpy(&tag, handle, sizeof tag);
    return tag == kind_tags[kind] ? 1 : 0;
}

// Used on teardown, so that the memory no longer carries its kind's tag once the record is being
// dismantled.
void hhead_bzero(void* handle)
{
    if (handle != nullptr)
        memset(handle, 0, sizeof(uint64_t));
}

void zpi_init_env(zpi_env* env)
{
    // Must come first, as it would wipe out the mutex and the diagnostics set up below. It also
    // leaves both connection lists empty.
    memset(env, 0, sizeof *env);
    di_create_mutex(&zpi_mem_mgmt, &env->mutex, __FILE__, __LINE__);
    zpi_init_diag(&env->diag, ZSQL_HANDLE_ENV, env);
    // Language and character code are copied from the module settings, so each environment starts
    // with the values in force at its creation.
    env->local_code = zpi_mdl_get_local_coding();
    env->lang_id = zpi_mdl_get_langid();
    env->login_hdr_value = 1;
    // The tag goes in last: until then the record does not pass hhead_magic_valid.
    hhead_set_magic(env, ZSQL_HANDLE_ENV);
}

void zpi_deinit_env(zpi_env* env)
{
    zpi_deinit_diag(&env->diag);
    // The tag is cleared before the mutex is freed, so the record stops passing as an environment
    // before its lock is gone.
    hhead_bzero(env);
    di_free_mutex(&zpi_mem_mgmt, &env->mutex);
}

zreturn zpi_alloc_env_inner(zhenv* env)
{
    // Comes before the allocation and before the module settings are read.
    if (zpi_module_init() != 0)
        return ZSQL_ERROR;
    // Runs even when env turns out to be null, so such a failing call can still start the detect
    // thread.
    start_tcp_detect_once();
    if (env == nullptr)
        return ZSQL_ERROR;
    auto* rec = static_cast<zpi_env*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_env), __FILE__, __LINE__));
    if (rec == nullptr)
        return ZSQL_ERROR;
    zpi_init_env(rec);
    // Settings are frozen only once an environment exists; if its allocation fails, this call
    // leaves them changeable.
    zpi_mdl_set_can_modify(0);
    *env = rec;
    return ZSQL_SUCCESS;
}

zreturn zpi_free_env_inner(zhenv env)
{
    if (!hhead_magic_valid(env, ZSQL_HANDLE_ENV))
        return ZSQL_INVALID_HANDLE;
    auto* rec = static_cast<zpi_env*>(env);
    // Old records are cleared first, so that whatever is found afterwards belongs to this call.
    zpi_diag_clear(&rec->diag);

    os_mutex2_enter(&rec->mutex);
    const int32_t live = rec->cons.count;
    os_mutex2_exit(&rec->mutex);
    // One live connection is enough to refuse the call, and the environment stays fully usable.
    // Pooled connections do not count here; they are released below.
    if (live > 0) {
        env_add_diag(rec, ERR_FUNC_SEQUENCE);
        return ZSQL_ERROR;
    }
    while (rec->pooled_cons.first != nullptr) {
        zpi_con* con = rec->pooled_cons.first;
        // Unlinked before the release, since the links live inside the connection. Taking the
        // first one each time ends the loop when the list is empty.
        PooledCons::unlink(rec->pooled_cons, con);
        release_con(con);
    }
    zpi_deinit_env(rec);
    di_free(&zpi_mem_mgmt, rec);
    return ZSQL_SUCCESS;
}

zpi_con_svr* zpi_alloc_con_svr_info(void)
{
    auto* svr = static_cast<zpi_con_svr*>(
        di_malloc(&zpi_mem_mgmt, sizeof(zpi_con_svr), __FILE__, __LINE__));
    if (svr != nullptr) {
        // A zeroed record, or null when memory is short. No diagnostic is recorded here; that is
        // left to the caller, which knows the handle to report on.
        memset(svr, 0, sizeof *svr);
        svr->port = nullptr;
    }
    return svr;
}

zreturn zpi_alloc_con_inner(zhenv env, zhcon* con)
{
    if (!hhead_magic_valid(env, ZSQL_HANDLE_ENV))
        return ZSQL_INVALID_HANDLE;
    auto* e = static_cast<zpi_env*>(env);
    zpi_diag_clear(&e->diag);
    if (con == nullptr) {
        env_add_diag(e, ERR_INVALID_PARAM);
        return ZSQL_ERROR;
    }
    *con = nullptr;

    auto* rec = static_cast<zpi_con*>(di_malloc(&zpi_mem_mgmt, sizeof(zpi_con), __FILE__, __LINE__));
    if (rec == nullptr) {
        env_add_diag(e, ZPI_EOUT_OF_MEMORY);
        return ZSQL_ERROR;
    }
    const int32_t rt = zpi_init_con(e, rec);
    // Both 0 and 1 count as success. Any other result is returned as it is, and only the raw
    // memory is freed, without zpi_deinit_con.
    if (rt != 0 && rt != 1) {
        di_free(&zpi_mem_mgmt, rec);
        return rt;
    }
    /* The record is whole by now: without its primary session it is torn
       down again rather than left behind. */
    rec->primary = zpi_alloc_con_svr_info();
    // The order matters: release_con undoes the finished initialisation, and the error goes to the
    // environment because the connection no longer exists.
    if (rec->primary == nullptr) {
        release_con(rec);
        env_add_diag(e, ZPI_EOUT_OF_MEMORY);
        return ZSQL_ERROR;
    }
    os_interlock_set(&rec->svr_index, 0);
    zpi_init_key_info(&rec->primary->key);

    // Joining the live list is the last step, so none of the failure paths above has to unlink
    // anything, and other threads never meet a half-built connection there.
    os_mutex2_enter(&e->mutex);
    LiveCons::append(e->cons, rec);
    os_mutex2_exit(&e->mutex);
    *con = rec;
    return ZSQL_SUCCESS;
}

zreturn zpi_free_con_inner(zhcon con)
{
    if (!hhead_magic_valid(con, ZSQL_HANDLE_DBC))
        return ZSQL_INVALID_HANDLE;
    auto* rec = static_cast<zpi_con*>(con);
    zpi_diag_clear(&rec->diag);
    // An unfinished asynchronous call is refused before the login state is looked at, so it yields
    // the sequence error even when the connection is logged in.
    if (rec->async_pending) {
        con_add_diag(rec, ERR_FUNC_SEQUENCE);
        return ZSQL_ERROR;
    }
    // The caller has to disconnect first; freeing does not log out by itself but answers with
    // -70024.
    if (rec->logged_in) {
        con_add_diag(rec, ERR_CON_IN_USE);
        return ZSQL_ERROR;
    }
    // Fetched now, because the mutex that guards the list belongs to the environment.
    zpi_env* env = rec->env;
    os_mutex2_enter(&env->mutex);
    LiveCons::unlink(env->cons, rec);
    os_mutex2_exit(&env->mutex);
    release_con(rec);
    return ZSQL_SUCCESS;
}

int32_t zpi_con_dtfmt_modified(zpi_con* con)
{
    // Any value other than 1 counts as modified at once, without comparing the formats.
    if (con->sess_info.ora_fmt != 1)
        return 1;
    // Letter case is ignored, so "dd-mon-yy" still equals the default in the first place. A single
    // differing format is enough for 1.
    for (int i = 0; i < ZPI_DTFMT_COUNT; i++)
        if (strcasecmp(con->sess_info.fmt[i], default_dtfmts[i]) != 0)
            return 1;
    return 0;
}

/* ---- traced entries ---- */

zreturn zpi_alloc_env(zhenv* env)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_alloc_env") ZPI_TRC_ARG("zhenv", "%p"),
                  static_cast<void*>(env));
    const zreturn rt = zpi_alloc_env_inner(env);
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_alloc_env") ZPI_TRC_ARG("zhenv", "%p(%p)"), rt,
                  static_cast<void*>(env), env != nullptr ? *env : nullptr);
    return rt;
}

zreturn zpi_free_env(zhenv env)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_free_env") ZPI_TRC_ARG("zhenv", "%p"), env);
    const zreturn rt = zpi_free_env_inner(env);
    // Prints only the handle's address. After a successful free the record behind it must not be
    // read.
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_free_env") ZPI_TRC_ARG("zhenv", "%p"), rt, env);
    return rt;
}

zreturn zpi_alloc_con(zhenv env, zhcon* con)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_alloc_con") ZPI_TRC_ARG("zhenv", "%p")
                      ZPI_TRC_ARG("zhcon", "%p"),
                  env, static_cast<void*>(con));
    const zreturn rt = zpi_alloc_con_inner(env, con);
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_alloc_con") ZPI_TRC_ARG("zhenv", "%p")
                      ZPI_TRC_ARG("zhcon", "%p(%p)"),
                  rt, env, static_cast<void*>(con), con != nullptr ? *con : nullptr);
    return rt;
}

zreturn zpi_free_con(zhcon con)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_free_con") ZPI_TRC_ARG("zhcon", "%p"), con);
    const zreturn rt = zpi_free_con_inner(con);
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_free_con") ZPI_TRC_ARG("zhcon", "%p"), rt, con);
    return rt;
}

/* Object descriptors (kind 7) come from describing a type, never from
   the generic allocator, which answers for them as for an unknown kind. */
zreturn zpi_alloc_handle(szint2 hndl_type, zhandle hndl_in, zhandle* hndl_out)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_alloc_handle") ZPI_TRC_ARG("szint2", "%d(%s)")
                      ZPI_TRC_ARG("zhandle", "%p") ZPI_TRC_ARG("zhandle", "%p"),
                  hndl_type, zpi_trc_get_hndl_type(hndl_type), hndl_in,
                  static_cast<void*>(hndl_out));
    zreturn rt;
    // Environments and connections go through their traced entries, so a trace shows the specific
    // call nested inside the generic one.
    switch (hndl_type) {
    case ZSQL_HANDLE_ENV:
        // An environment has no parent, so any input handle other than null is refused.
        rt = hndl_in != nullptr ? ZSQL_INVALID_HANDLE : zpi_alloc_env(hndl_out);
        break;
    case ZSQL_HANDLE_DBC:
        rt = zpi_alloc_con(hndl_in, hndl_out);
        break;
    case ZSQL_HANDLE_STMT:
        rt = zpi_alloc_stmt(hndl_in, hndl_out);
        break;
    case ZSQL_HANDLE_DESC:
        rt = zpi_alloc_desc(hndl_in, hndl_out);
        break;
    case ZSQL_HANDLE_LOB_LOCATOR:
        rt = zpi_alloc_lob_locator(hndl_in, hndl_out);
        break;
    case ZPI_HANDLE_BFILE:
        rt = zpi_alloc_bfile(hndl_in, hndl_out);
        break;
    case ZPI_HANDLE_OBJ:
        rt = zpi_alloc_obj(hndl_in, hndl_out);
        break;
    default:
        // hndl_out is not written for an unknown kind, so the caller has to go by the return code.
        rt = ZSQL_INVALID_HANDLE;
        break;
    }
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_alloc_handle") ZPI_TRC_ARG("szint2", "%d(%s)")
                      ZPI_TRC_ARG("zhandle", "%p") ZPI_TRC_ARG("zhandle", "%p(%p)"),
                  rt, hndl_type, zpi_trc_get_hndl_type(hndl_type), hndl_in,
                  static_cast<void*>(hndl_out), hndl_out != nullptr ? *hndl_out : nullptr);
    return rt;
}

zreturn zpi_free_handle(szint2 hndl_type, zhandle hndl)
{
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_ENTER("zpi_free_handle") ZPI_TRC_ARG("szint2", "%d(%s)")
                      ZPI_TRC_ARG("zhandle", "%p"),
                  hndl_type, zpi_trc_get_hndl_type(hndl_type), hndl);
    zreturn rt;
    // The kind given here only picks the function. A connection passed as ZSQL_HANDLE_ENV reaches
    // zpi_free_env, whose tag check answers ZSQL_INVALID_HANDLE.
    switch (hndl_type) {
    case ZSQL_HANDLE_ENV:
        rt = zpi_free_env(hndl);
        break;
    case ZSQL_HANDLE_DBC:
        rt = zpi_free_con(hndl);
        break;
    case ZSQL_HANDLE_STMT:
        rt = zpi_free_stmt(hndl);
        break;
    case ZSQL_HANDLE_DESC:
        rt = zpi_free_desc(hndl);
        break;
    case ZSQL_HANDLE_LOB_LOCATOR:
        rt = zpi_free_lob_locator(hndl);
        break;
    case ZPI_HANDLE_BFILE:
        rt = zpi_free_bfile(hndl);
        break;
    case ZPI_HANDLE_OBJ:
        rt = zpi_free_obj(hndl);
        break;
    // Object descriptors can be freed here although zpi_alloc_handle does not create them.
    case ZPI_HANDLE_OBJ_DESC:
        rt = zpi_free_obj_desc(hndl);
        break;
    default:
        rt = ZSQL_INVALID_HANDLE;
        break;
    }
    if (zpi_trace_is_on())
        zpi_trace(ZPI_TRC_EXIT("zpi_free_handle") ZPI_TRC_ARG("szint2", "%d(%s)")
                      ZPI_TRC_ARG("zhandle", "%p"),
                  rt, hndl_type, zpi_trc_get_hndl_type(hndl_type), hndl);
    return rt;
}

}  // extern "C"
