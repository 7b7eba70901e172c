/* The start-up sequences: the server's (defaults, zq.ini, the event log,
   then the files zq.ini switches on, then the check of the whole), the
   tools' shorter one, the host's start-up text, and the tear-down. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <initializer_list>

#include "base/console.h"
#include "base/event_log.h"
#include "common/err_catalog.h"
#include "paramfiles/ini_derived.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_text.h"
#include "paramfiles/ini_valid.h"
#include "paramfiles/paramfiles_local.h"
#include "params/ini_default.h"
#include "params/ini_getters.h"
#include "params/ini_set.h"

using namespace ziz_params;
using namespace ziz_paramfiles;

namespace {

// Fills the live record from a parameter file and then calls the subsystem readers through the
// pointers in ini_startup_steps, where a missing reader counts as a failure once its file is
// switched on. The steps pass information through the live record: a value read or changed early
// decides whether a later step runs, so their order matters. ini_info_valid runs after the steps,
// on the record as they left it. Both destroy functions clear and wipe under the parameter lock
// and free the mutex after leaving it.
constexpr int32_t kNoReader = -803;

int32_t fail_in(void* ctx, int32_t code, const char* func)
{
    // Without a ctx there is no error stack to push on; the code is returned all the same.
    if (ctx != nullptr)
        zqerr_stk_push_failure(static_cast<zqenv*>(ctx)->err, code, func);
    return code;
}

// A file zq.ini switches on whose reader is not there.
int32_t no_reader(const char* file)
{
    aq_fprintf_inner(stderr, "Can not read %s: no reader for it\n", file);
    elog_report_ex(ELOG_ERROR, "Can not read %s: no reader for it\n", file);
    return kNoReader;
}

// Reads the whole file into the live record, the defaults into the default
// record first.
void fresh_records(uint32_t zpc_mode)
{
    // Has to come before the memset, which would wipe the pointers to what the old record still
    // holds.
    ini_clear_trash(&global_ini_info);
    memset(&global_ini_info, 0, sizeof global_ini_info);
    ini_mutex_create();
    ini_set_default_value_low(&default_ini_info, zpc_mode);
}

int32_t timer_step(void* ctx, int32_t tool)
{
    // Sits above the TIMER_INI test, so a set UTHR_FLAG forces PARALLEL_POLICY to 0 even when the
    // timer file is off.
    if (live(INI_PARA_UTHR_FLAG) != 0)
        store_u32(zqini_alter_array_1[INI_PARA_PARALLEL_POLICY].value, 0);
    if (live(INI_PARA_TIMER_INI) == 0)
        return 0;
    if (ini_startup_steps.ntimer_cfg_sys_init == nullptr)
        return no_reader("zqtimer.ini");
    return ini_startup_steps.ntimer_cfg_sys_init(ctx, tool);
}

int32_t mal_step(void* ctx, bool server)
{
    if (ini_startup_steps.mal_cfg_sys_pre_init != nullptr)
        ini_startup_steps.mal_cfg_sys_pre_init();
    if (live(INI_PARA_MAL_INI) == 0)
        return 0;
    // Only the server refuses the pair, with -838; the tools' sequence passes false and goes on to
    // the reader.
    if (server && live(INI_PARA_NETSVR_SHM_KEY) != 0) {
        aq_fprintf_inner(stderr, "MAL_INI and NETSVR_SHM_KEY cannot set at the same time\n");
        return -838;
    }
    if (ini_startup_steps.mal_cfg_sys_init == nullptr)
        return no_reader("zqmal.ini");
    const int32_t rc = ini_startup_steps.mal_cfg_sys_init(ctx, nullptr, 1, nullptr);
    if (rc < 0 && server)
        aq_fprintf_inner(stderr, "MAL sys initialization failed!\n");
    return rc;
}

int32_t arch_step(void* ctx, int32_t arch_flag)
{
    // ARCH_INI matters here only when there is no reader: if there is one, it is called even with
    // ARCH_INI at 0.
    if (ini_startup_steps.arch_cfg_sys_init == nullptr)
        return live(INI_PARA_ARCH_INI) != 0 ? no_reader("zqarch.ini") : 0;
    return ini_startup_steps.arch_cfg_sys_init(ctx, nullptr, 1, arch_flag);
}

int32_t mpp_step(void)
{
    if (ini_startup_steps.mpp_cfg_sys_clear != nullptr)
        ini_startup_steps.mpp_cfg_sys_clear();
    if (live(INI_PARA_MPP_INI) == 0)
        return 0;
    // MPP_INI needs MAL_INI: 1 and 0 give -9501 before a reader is looked for.
    if (live(INI_PARA_MAL_INI) == 0)
        return -9501;
    if (ini_startup_steps.mpp_cfg_sys_init == nullptr)
        return no_reader("zqmpp.ctl");
    return ini_startup_steps.mpp_cfg_sys_init(nullptr, 1, 0);
}

int32_t mp_step(void* ctx)
{
    if (ini_startup_steps.mp_cfg_sys_init == nullptr)
        return no_reader("mp.ini");
    return ini_startup_steps.mp_cfg_sys_init(ctx, nullptr);
}

int32_t thrd_step(void* ctx)
{
    if (ini_startup_steps.zqthd_cpu_cfg_sys_init == nullptr)
        return no_reader("zqthrd.ini");
    return ini_startup_steps.zqthd_cpu_cfg_sys_init(ctx, nullptr);
}

// The key texts leave no trace in memory once the configuration is gone.
void wipe_keys(ini_info* r)
{
    // The loop variable is a plain pointer, so the size comes from global_svr_key and the four
    // arrays must share it. A compiler may drop a memset on memory that is not read again;
    // explicit_bzero stays.
    for (char* key : {r->global_svr_key, r->global_db_key, r->db_block_enc_key, r->rlog_enc_key})
        explicit_bzero(key, sizeof r->global_svr_key);
    explicit_bzero(r->global_hmac_key, sizeof r->global_hmac_key);
}

} // namespace

extern "C" {

int32_t ini_read_info_low(void* ctx, const char* path)
{
    fresh_records(0);
    return ini_read_info_for_posix(ctx, path, &global_ini_info, 0, 0);
}

int32_t ini_read_info(void* ctx, const char* path, int32_t arch_flag)
{
    static const char kFunc[] = "ini_read_info";
    // Any nonzero answer from the read stops here, while the steps below stop on a negative one: a
    // step that returns 1 is passed over.
    int32_t rc = ini_read_info_low(ctx, path);
    if (rc != 0)
        return fail_in(ctx, rc, kFunc);
    // The || ends at the first failing step, so rc holds that step's code and the later ones do
    // not run.
    if ((rc = timer_step(ctx, 1)) < 0 || (rc = mal_step(ctx, false)) < 0)
        return fail_in(ctx, rc, kFunc);
    if (live(INI_PARA_ZQTHRD_INI) == 1 && (rc = thrd_step(ctx)) < 0)
        return fail_in(ctx, rc, kFunc);
    if ((rc = arch_step(ctx, arch_flag)) < 0 || (rc = mpp_step()) < 0)
        return fail_in(ctx, rc, kFunc);
    if (live(INI_PARA_ZPC_MODE) != 0 && (rc = mp_step(ctx)) < 0)
        return fail_in(ctx, rc, kFunc);
    if ((rc = ini_info_valid(ctx)) < 0)
        return fail_in(ctx, rc, kFunc);
    return 0;
}

int32_t ini_startup_read(void* ctx, const char* path, uint32_t zpc_mode)
{
    static const char kFunc[] = "ini_startup_read";
    fresh_records(zpc_mode);
    int32_t rc = ini_read_info_for_posix(ctx, path, &global_ini_info, 0, zpc_mode);
    if (rc != 0)
        return fail_in(ctx, rc, kFunc);
    // Set as soon as the record is filled, so that a report from a later step, such as no_reader,
    // already goes out under the configured flag and instance name.
    elog_dll_set_elog_flag(static_cast<int32_t>(live(INI_PARA_ELOG_FLAG)));
    elog_dll_set_inst_name(global_ini_info.instance_name);
    elog_dll_set_gdb_flag(static_cast<int32_t>(live(INI_PARA_GDB_THREAD_INFO)));
    elog_dll_set_ulock_inited(1);
    if ((rc = timer_step(ctx, 0)) < 0 || (rc = mal_step(ctx, true)) < 0)
        return fail_in(ctx, rc, kFunc);
    // Has to precede arch_step, which reads ARCH_INI.
    if (ini_startup_steps.arch_suppressed != nullptr && ini_startup_steps.arch_suppressed(ctx) != 0)
        store_u32(zqini_alter_array_1[INI_PARA_ARCH_INI].value, 0);
    if ((rc = arch_step(ctx, 0)) < 0 || (rc = mpp_step()) < 0)
        return fail_in(ctx, rc, kFunc);
    if (is_zpc_sys() != 0 && (rc = mp_step(ctx)) < 0)
        return fail_in(ctx, rc, kFunc);
    if (live(INI_PARA_ZQTHRD_INI) == 1 && (rc = thrd_step(ctx)) < 0)
        return rc;
    if ((rc = ini_info_valid(ctx)) < 0)
        return fail_in(ctx, rc, kFunc);
    // Raises the groups after the check has passed: with ZSC_NODE at 2, a value of 8 becomes 32,
    // while 40 stays.
    if (live(INI_PARA_ZSC_NODE) > 1 && live(INI_PARA_IO_THR_GROUPS) <= 31)
        store_u32(zqini_alter_array_1[INI_PARA_IO_THR_GROUPS].value, 32);
    return 0;
}

int32_t zq_ini_path_process(void* ctx, const char* text)
{
    if (text == nullptr || text[0] == '\0')
        return -103;
    const char* file = text;
    const char* eq = strchr(text, '=');
    if (eq != nullptr) {
        const size_t key = static_cast<size_t>(eq - text);
        // The key may be empty or a prefix of "path" in any case: "=/x", "PATH=/x" and "pa=/x"
        // give /x. A bare path with an equals sign in it fails, since "/a=b" is split into the key
        // "/a" and the file "b".
        if (key != 0 && (key > 4 || strncasecmp(text, "path", key) != 0))
            return -103;
        file = eq + 1;
    }
    const int32_t rc = ini_startup_read(ctx, file, 0);
    if (rc != 0)
        return rc;
    if (live(INI_PARA_TIMER_INI) == 0)
        return 0;
    if (ini_startup_steps.ntimer_cfg_sys_check == nullptr)
        return no_reader("zqtimer.ini");
    return ini_startup_steps.ntimer_cfg_sys_check(ctx);
}

int32_t ini_read_tmp_ini_info(void* ctx)
{
    char path[INI_PATH_SIZE];
    ini_get_ini_path(path);
    return ini_read_info_for_posix(ctx, path, &temp_ini_info, 1, live(INI_PARA_ZPC_MODE));
}

void ini_destroy(void)
{
    ini_enter();
    ini_clear_trash(&global_ini_info);
    if (ini_startup_steps.arch_cfg_sys_destroy != nullptr)
        ini_startup_steps.arch_cfg_sys_destroy();
    // The timer hook depends on TIMER_INI, while the arch and mal hooks are called whenever they
    // are set.
    if (live(INI_PARA_TIMER_INI) != 0 && ini_startup_steps.ntimer_cfg_sys_destroy != nullptr)
        ini_startup_steps.ntimer_cfg_sys_destroy();
    if (ini_startup_steps.mal_cfg_sys_destroy != nullptr)
        ini_startup_steps.mal_cfg_sys_destroy();
    for (ini_info* r : {&global_ini_info, &temp_ini_info, &default_ini_info})
        wipe_keys(r);
    ziz_params::free_kept_texts();
    ini_leave();
    // Comes after ini_leave, since a mutex must not be freed while it is held; fresh_records
    // creates it again.
    ini_mutex_free();
}

// Does the same clearing as ini_destroy but calls none of the arch, timer and mal destroy hooks.
void ini_destroy_only_ini(void)
{
    ini_enter();
    ini_clear_trash(&global_ini_info);
    for (ini_info* r : {&global_ini_info, &temp_ini_info, &default_ini_info})
        wipe_keys(r);
    ziz_params::free_kept_texts();
    ini_leave();
    ini_mutex_free();
}

} // extern "C"
