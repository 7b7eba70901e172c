/* Start-up and shut-down of the client library. Loading the library runs
   start-up through the static object zqinit, the library's one load-time
   entry, and unloading runs shut-down; the first environment allocation
   starts it again after an explicit shut-down. The spin word and count of
   the module record make concurrent and repeated calls do the work once. */
#include "client/zpi_init.h"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "client/client_local.h"
#include "client/mem_mgmt.h"
#include "client/module.h"
#include "client/svc_conf.h"
#include "client/svc_lookup.h"
#include "client/svc_conf_keys.h"
#include "client/zpi_fenc.h"
#include "client/zpi_rs_cache.h"
#include "client/zpi_tcp_detect.h"
#include "base/clock.h"
#include "base/event_log.h"
#include "common/compress.h"
#include "common/msg_lang.h"
#include "common/ucvt.h"
#include "crypto/cyt_col.h"
#include "rows/nrec_cipher_slot.h"
#include "crypto/cyt_ext.h"
#include "crypto/cyt_lib.h"
#include "datefmt/dfm_names.h"
#include "net/vioudp.h"
#include "net/comm_port.h"
#include "net/vio_gmssl.h"
#include "net/vio_ssl.h"
#include "net/zq_auth.h"
#include "os/mutex.h"
#include "os/thread.h"
#include "rows/bdta3_nrec.h"
#include "scalar/code_page.h"
#include "zizorevu/zq_host.h"

namespace {

using ziz_client::M;

/* The diagnostic step log; written and read only under the spin lock. */
struct step_run {
    uint32_t runs;
    int32_t count;
    uint8_t steps[ZPI_STEP_LOG_SIZE];
};
constinit step_run g_step_log[2] = {};

/* The zone settings of the last start-up, kept for diagnosis under the
   spin lock. */
struct comm_zone {
    uint32_t flag;
    char zid[COMM_ZID_LEN];
};
constinit comm_zone g_comm_zone = {};

void log_begin(int which)
{
    step_run& r = g_step_log[which];
    r.runs++;
    r.count = 0;
}

void log_step(int which, uint8_t step)
{
    step_run& r = g_step_log[which];
    if (r.count < ZPI_STEP_LOG_SIZE)
        r.steps[r.count] = step;
    r.count++;
}

/* SIGPIPE is blocked for the calling thread and ignored process-wide, so
   that a write to a closed socket fails with EPIPE instead of ending the
   process. */
int32_t ignore_sigpipe(void)
{
    sigset_t set;
    int32_t rc = sigemptyset(&set);
    if (rc != 0)
        return rc;
    rc = sigaddset(&set, SIGPIPE);
    if (rc != 0)
        return rc;
    rc = pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (rc != 0)
        return -rc;
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return sigaction(SIGPIPE, &action, nullptr);
}

/* The service file's CHAR_CODE and LANGUAGE over the caller's code page and
   language; the message language asks for them each time it is asked. */
void svc_local_override(int32_t* code, int32_t* lang)
{
    conf_global_conf conf;
    conf_get_global_conf_value(0, &conf);
    if (conf.svc_conf.language != CONF_UNSET_CODE)
        *lang = conf.svc_conf.language;
    if (conf.svc_conf.char_code != static_cast<uint32_t>(CONF_UNSET_CODE))
        *code = static_cast<int32_t>(conf.svc_conf.char_code);
    conf_destroy_global_conf(&conf);
}

/* What the lower layers take from above, and the tables filled from other
   modules' data, set once before anything can use them: the converters of
   the scalar layer for the common services, the service file for the
   message language, the Chinese texts of the event log, the field cipher
   of the record writers and readers. */
void prepare_at_load(void)
{
    zqerr_ucvt_register(zq_LocalToUtf, zq_UtfToLocal);
    bdta3_nrec_set_encrypt(nrec_encrypt_it);
    nrec_set_decrypt(nrec_decrypt_it);
    mout_set_local_override(svc_local_override);
    elog_info_arr_fill();
}

/* Reads the service file and hands every setting it gives to the module;
   the module takes the service list and the moved lists, the caller frees
   the rest of the record. */
void apply_service_file(conf_global_conf* conf)
{
    char path[CONF_SVC_PATH_BUF_LEN] = "";
    int64_t mtime = 0;
    conf_get_global_conf_value2(CONF_FAMILY_ZPI, conf, path, &mtime);
    zpi_mdl_set_zqsvc_infos(path, mtime);
    zpi_mdl_apply_global_conf(conf);
}

/* The result-set caches that the file asks for: the one of every service
   from the file-wide values, then each service's own from the list that
   the module now holds. */
void register_rs_caches(const conf_global_conf* conf)
{
    zpi_mdl_set_rs_cache_conf(nullptr, &conf->svc_conf, 1);
    conf_svc_node* node = nullptr;
    zpi_mdl_get_svc_name_lst(nullptr, &node, nullptr);
    for (; node != nullptr; node = node->next)
        zpi_mdl_set_rs_cache_conf(node->name, node->conf, 1);
}

/* CIPHER_PATH, read from the service file when the crypto service starts
   and searches for external cipher libraries. */
void read_cipher_path(char* path, uint32_t size)
{
    conf_global_conf conf;
    conf_get_global_conf_value(CONF_FAMILY_CIPHER, &conf);
    snprintf(path, size, "%s", conf.cipher_path != nullptr ? conf.cipher_path : "");
    conf_destroy_global_conf(&conf);
}

/* Without zlib no message is compressed, whatever the file asked for. */
void start_compression(void)
{
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    if (cpr_zlib_loaded())
        zpi_mdl_set_msgcpr_fun_id(cpr_get_msgcpr_fun_id());
    else
        zpi_mdl_set_compress_msg(0);
}

} // namespace

/* Every other global of the library is constant-initialised, so start-up
   depends on no other initialiser; the explicit priority orders it before
   the default-priority initialisers of whatever the library is linked
   with, whatever the link order. */
#define ZPI_INIT_PRIORITY 101
ZPIInit zqinit __attribute__((init_priority(ZPI_INIT_PRIORITY)));

ZPIInit::ZPIInit()
{
    prepare_at_load();
    zpi_init();
}
ZPIInit::~ZPIInit() { zpi_deinit(); }

extern "C" {

void zpi_init_enter(void)
{
    while (di_interlock_inc(&M.init_spin) != 1) {
        di_interlock_dec(&M.init_spin);
        os_thread_sleep_low(1);
    }
}

void zpi_init_leave(void) { di_interlock_dec(&M.init_spin); }

int32_t zpi_init_n_fix_inc(void) { return ++M.init_count; }
int32_t zpi_init_n_fix_dec(void) { return --M.init_count; }

int32_t zpi_init_low(void)
{
    const int32_t count = zpi_init_n_fix_inc();
    if (count > 1)
        return count;
    log_begin(ZPI_STEP_LOG_START);

    const int32_t rc = ignore_sigpipe();
    if (rc != 0)
        return rc;
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_SIGNALS);

    di_mem_init(0, &zpi_mem_mgmt, DI_LEAK_FILE_NAME);
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_MEM_INIT);
    os_mutex2_init();
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_MUTEX_INIT);

    zpi_init_module_ele();
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_MODULE_INIT);

    uint32_t zone_flag = 1;
    char zone[COMM_ZID_LEN] = "";
    zpi_read_cfg_ipv6_zid_flag(zpi_mdl_get_env(), &zone_flag, zone);
    g_comm_zone.flag = zone_flag;
    memcpy(g_comm_zone.zid, zone, sizeof zone);
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_IPV6_ZONE);
    // The module environment is not a memory context of the OS layer: the
    // communication layer's memory is charged to no session.
    comm_init(nullptr, zone_flag, zone, 1, 128, 512, 100);
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_COMM_INIT);
    // Without the GSSAPI library only Kerberos logins are unavailable.
    zq_auth_init();
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_AUTH_INIT);

    int32_t code = 0;
    int32_t lang = 0;
    mout_get_local_code_ex(&code, &lang);
    zpi_mdl_set_local_coding(code);
    zpi_mdl_set_langid(lang);
    zpi_mdl_set_tz(static_cast<int16_t>(utl_get_local_tz()));
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_LOCAL_CODE);

    conf_global_conf conf;
    apply_service_file(&conf);
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_SVC_CONF);
    register_rs_caches(&conf);
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_RS_CACHE);
    conf_destroy_global_conf(&conf);
    // The archive checks of the host files look services up through it.
    zpi_svc_lookup_install();

    start_compression();
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_COMPRESS_INIT);
    vio_ssl_client_init(zpi_mdl_get_libssl_path());
    vio_gmssl_client_init();
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_TLS_INIT);

    // Without libcrypto the client still starts; every crypto call then fails.
    cyt_set_cipher_path_reader(read_cipher_path);
    cyt_sys_init(nullptr);
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_CRYPTO_INIT);
    // Without its caches column encryption fails each value, nothing else.
    zpi_fenc_init();
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_FENC_INIT);

    zqtime_init_date_str();
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_DATE_NAMES);

    zpi_mdl_init_udp_info();
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_UDP_INIT);

    zpi_mdl_set_initialized(1);
    log_step(ZPI_STEP_LOG_START, ZPI_STEP_INITIALIZED);
    return zpi_mdl_get_initialized();
}

void zpi_init(void)
{
    zpi_init_enter();
    zpi_init_low();
    zpi_init_leave();
}

void zpi_deinit_low(void)
{
    if (zpi_init_n_fix_dec() != 0)
        return;
    log_begin(ZPI_STEP_LOG_STOP);
    zpi_destroy_tcp_detect_thread();
    log_step(ZPI_STEP_LOG_STOP, ZPI_STEP_TCP_DETECT_STOP);
    vioudp_deinit_sys(zpi_mdl_get_udp_sys());
    log_step(ZPI_STEP_LOG_STOP, ZPI_STEP_UDP_DEINIT);
    zpi_deinit_module_ele();
    log_step(ZPI_STEP_LOG_STOP, ZPI_STEP_MODULE_DEINIT);
    cpr_dll_deinit();
    log_step(ZPI_STEP_LOG_STOP, ZPI_STEP_COMPRESS_DEINIT);
    zpi_fenc_deinit();
    log_step(ZPI_STEP_LOG_STOP, ZPI_STEP_FENC_DEINIT);
    cyt_sys_destroy(nullptr);
    log_step(ZPI_STEP_LOG_STOP, ZPI_STEP_CRYPTO_DEINIT);
    vio_ssl_client_destroy();
    vio_gmssl_client_destroy();
    log_step(ZPI_STEP_LOG_STOP, ZPI_STEP_TLS_DEINIT);
    zq_auth_destroy();
    log_step(ZPI_STEP_LOG_STOP, ZPI_STEP_AUTH_DEINIT);
    comm_destroy(nullptr);
    log_step(ZPI_STEP_LOG_STOP, ZPI_STEP_COMM_DESTROY);
    di_mem_deinit(&zpi_mem_mgmt);
    log_step(ZPI_STEP_LOG_STOP, ZPI_STEP_MEM_DEINIT);
    os_mutex2_deinit();
    log_step(ZPI_STEP_LOG_STOP, ZPI_STEP_MUTEX_DEINIT);
}

/* The flag is read under the spin lock: start-up writes it from another
   thread, and an unguarded read of that plain field would race. */
void zpi_deinit(void)
{
    zpi_init_enter();
    if (zpi_mdl_get_initialized() != 0)
        zpi_deinit_low();
    zpi_init_leave();
}

static uint8_t initialized_now(void)
{
    zpi_init_enter();
    const uint8_t flag = zpi_mdl_get_initialized();
    zpi_init_leave();
    return flag;
}

int32_t zpi_module_init(void)
{
    if (initialized_now() == 1)
        return 0;
    zpi_init();
    return initialized_now() == 1 ? 0 : -1;
}

int32_t zpi_module_deinit(void)
{
    zpi_deinit();
    return 0;
}

void zpi_read_cfg_ipv6_zid_flag(void* env, uint32_t* flag, char* zid)
{
    (void)env;
    conf_global_conf conf;
    conf_get_global_conf_value(0, &conf);
    if (flag != nullptr && conf.svc_conf.ipv6_zid_flag != CONF_UNSET_FLAG)
        *flag = conf.svc_conf.ipv6_zid_flag;
    if (zid != nullptr && conf.svc_conf.ipv6_zid[0] != '\0')
        memcpy(zid, conf.svc_conf.ipv6_zid, sizeof conf.svc_conf.ipv6_zid);
    conf_destroy_global_conf(&conf);
}

void zpi_init_comm_zone(uint32_t* flag, char* zid)
{
    zpi_init_enter();
    *flag = g_comm_zone.flag;
    memcpy(zid, g_comm_zone.zid, sizeof g_comm_zone.zid);
    zpi_init_leave();
}

uint32_t zpi_init_step_trace(int32_t which, uint8_t* steps, int32_t size, int32_t* count)
{
    if (which != ZPI_STEP_LOG_START && which != ZPI_STEP_LOG_STOP)
        return 0;
    zpi_init_enter();
    const step_run& r = g_step_log[which];
    const int32_t kept = r.count < ZPI_STEP_LOG_SIZE ? r.count : ZPI_STEP_LOG_SIZE;
    if (steps != nullptr && size > 0)
        memcpy(steps, r.steps, static_cast<size_t>(kept < size ? kept : size));
    if (count != nullptr)
        *count = r.count;
    const uint32_t runs = r.runs;
    zpi_init_leave();
    return runs;
}

size_t zq_host_describe_settings(char* buf, size_t size)
{
    try {
        zpi_module_init();
        std::string text;
        ziz_conf::describe(text);
        if (buf != nullptr && size > 0) {
            const size_t n = text.size() < size - 1 ? text.size() : size - 1;
            memcpy(buf, text.data(), n);
            buf[n] = '\0';
        }
        return text.size();
    } catch (...) {
        if (buf != nullptr && size > 0)
            buf[0] = '\0';
        return 0;
    }
}

} // extern "C"

#undef ZPI_INIT_PRIORITY
