/* The client library's process-wide record: defaults, accessors, the lists
   and tables that the service file fills, the service status table that
   login and failover share, and the release of all of it at shut-down.
   Memory and mutexes come from the client memory manager; hash tables from
   the operating system. */
#include "client/module.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>
#include <strings.h>
#include <unistd.h>

#include "client/client_local.h"
#include "client/mem_mgmt.h"
#include "client/svc_conf.h"
#include "client/svc_conf_keys.h"
#include "net/vioudp.h"
#include "client/svc_conf_parse.h"
#include "client/zpi_list.h"
#include "client/zpi_rs_cache.h"
#include "client/zpi_svr_list.h"
#include "base/clock.h"
#include "base/console.h"
#include "common/hash_table.h"
#include "common/msg_lang.h"
#include "base/procinfo.h"
#include "base/random.h"
#include "os/os_memory.h"
#include "os/pipe_proc.h"

// Keeps one process-wide settings object behind C functions. zpi_init_module_ele has to run first:
// it sets the defaults, empties the lists and creates the locks and the service table.
// zpi_mdl_apply_global_conf then lays a parsed service file over those defaults and takes over its
// service nodes. Service status elements sit both in a list and in hash chains under svc_mutex,
// and the lookups take no lock of their own. The setters for reconnect codes and remap lists keep
// the pointer they are given and release the previous one, so the getters only lend.
// zpi_deinit_module_ele undoes the setup and must run when no thread uses the record any more.
zpi_module g_zpi_module;

namespace {

using ziz_client::M;

// Blocks from here belong to the client memory manager and must go back through module_release,
// not free(). Hash tables come from the operating system and have their own release.
void* module_alloc(size_t size) { return di_malloc(&zpi_mem_mgmt, size, __FILE__, __LINE__); }
void module_release(void* block)
{
    // Accepting NULL lets the clean-up paths release half-built objects without testing each
    // pointer.
    if (block != nullptr)
        di_free(&zpi_mem_mgmt, block);
}

/* A heap copy of a NUL-ended text, or NULL. */
char* dup_text(const char* text)
{
    // The text must not be NULL; callers test that before they call.
    const size_t n = strlen(text);
    auto* copy = static_cast<char*>(module_alloc(n + 1));
    if (copy != nullptr)
        memcpy(copy, text, n + 1);
    return copy;
}

// A NULL text is stored as an empty one, so passing NULL to a text setter clears its field.
void copy_field(char* field, uint32_t size, const char* text)
{
    aq_strcpy_inner(field, size, text != nullptr ? text : "");
}

// Two NULL names count as equal, which is how the unnamed key-word set is found; a NULL never
// equals a real name, not even an empty one.
bool same_name(const char* a, const char* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return strcasecmp(a, b) == 0;
}

/* A table of exactly n cells in operating-system memory, so that a key's
   cell is (fold XOR mix) modulo n. */
zq_hash_table* exact_table(uint32_t n)
{
    // The block holds the n cells plus the room the table needs for itself, so creating the table
    // needs no second allocation. NULL is returned when memory runs out.
    void* block = os_malloc(uint64_t{n} * sizeof(zq_hash_cell) + ZQ_HASH_BLOCK_EXTRA);
    return block == nullptr ? nullptr : hash_create_with_space(block, n);
}

// Gives each byte value a class: 1 for letters, digits, underscore and every byte from 128 up, so
// that multi-byte characters count as word parts; 2 for a single quote, 3 for a double quote, 0
// for the rest. The array needs 256 cells.
void build_key_mark(uint8_t* marks)
{
    for (int c = 0; c < 256; ++c) {
        uint8_t m = 0;
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '_' || c >= 128)
            m = 1;
        else if (c == '\'')
            m = 2;
        else if (c == '"')
            m = 3;
        marks[c] = m;
    }
}

// Releases the words chained in each cell before the table itself, because the table's own release
// is given no knowledge of them.
void free_key_words_table(zq_hash_table* hash)
{
    if (hash == nullptr)
        return;
    for (uint32_t i = 0; i < hash->n_cells; ++i) {
        for (auto* w = static_cast<zpi_key_word*>(hash->cells[i].head); w != nullptr;) {
            // The link is read before the word is released; afterwards it could no longer be
            // followed.
            zpi_key_word* next = w->next;
            module_release(w);
            w = next;
        }
    }
    hash_table_free_from_os(hash);
}

// Also takes an element whose table or name was never made, as long as the missing pointers are
// NULL. The element must already be out of its list.
void free_key_words_ele(zpi_key_words_ele* e)
{
    free_key_words_table(e->hash);
    module_release(e->name);
    module_release(e);
}

/* Frees a remap list with its entries through the reader's own release. */
void free_remap_lst(conf_remap_lst* list)
{
    if (list == nullptr)
        return;
    // An otherwise empty configuration serves as the carrier: with the list hung in its address
    // slot, the reader's destroy call frees it. User remap lists go through the same slot, as both
    // kinds share one type.
    conf_global_conf holder;
    conf_init_global_conf(&holder);
    holder.address_remap = list;
    conf_destroy_global_conf(&holder);
}

// Returns the first entry whose source text matches without regard to case, so of two entries with
// the same text the later one is never reached. The entry still belongs to the list.
conf_remap_obj* find_remap(const conf_remap_lst* list, const char* text)
{
    if (list == nullptr || text == nullptr)
        return nullptr;
    for (conf_remap_obj* o = list->first; o != nullptr; o = o->next) {
        if (strcasecmp(o->from, text) == 0)
            return o;
    }
    return nullptr;
}

// Insertion and lookup both compute the cell here. They must keep using the same fold and cell
// count, or stored elements would no longer be found.
uint32_t svc_cell(const char* name, const zq_hash_table* hash)
{
    return zq_hash_cell_of(zq_hash_get_fold(name), hash->n_cells);
}

// Takes no lock. The functions here that change or test an element call it with svc_mutex held, so
// that the chain cannot change under the walk. NULL is returned when the table is absent.
zpi_svc_ele* find_svc_ele_low(const char* name)
{
    if (M.svc_hash == nullptr || name == nullptr)
        return nullptr;
    for (auto* e = static_cast<zpi_svc_ele*>(M.svc_hash->cells[svc_cell(name, M.svc_hash)].head);
         e != nullptr; e = e->hash_next) {
        if (strcasecmp(e->name, name) == 0)
            return e;
    }
    return nullptr;
}

/* One KEY=(value) setting of SSL_CONFIG, read from pos on. */
struct ssl_item {
    // Both views point into the text being parsed and are valid only as long as that text is.
    std::string_view key;
    std::string_view value;
    size_t next; /* just after the ')' */
};

using ziz_conf::is_blank;

// Finds the next '=' and works outwards from it. In "USER=(BOB)" read from 0, the '=' is at 4 and
// the brackets at 5 and 9, giving key "USER", value "BOB" and next 10. False means no well-formed
// setting follows, and item is then left unchanged.
bool next_ssl_item(std::string_view text, size_t pos, ssl_item* item)
{
    const size_t eq = text.find('=', pos);
    if (eq == std::string_view::npos || eq == pos)
        return false;
    size_t key_start = pos;
    // Only what follows the last '(' before the '=' is the key, so group brackets and separators
    // in front of it drop out: in ") (USER=(BOB)" the key is still "USER".
    const size_t open_before = text.substr(pos, eq - pos).rfind('(');
    if (open_before != std::string_view::npos) {
        key_start = pos + open_before + 1;
        if (key_start == eq)
            return false;
    }
    const std::string_view key = ziz_conf::trim(text.substr(key_start, eq - key_start));
    if (key.empty() || key.size() > 128)
        return false;
    size_t open = eq + 1;
    while (open < text.size() && is_blank(text[open]))
        ++open;
    if (open >= text.size() || text[open] != '(')
        return false;
    // The value ends at the first ')', so a value cannot itself contain one.
    const size_t close = text.find(')', open + 1);
    if (close == std::string_view::npos)
        return false;
    item->key = key;
    item->value = text.substr(open + 1, close - open - 1);
    item->next = close + 1;
    return true;
}

// Writes value.size() + 1 bytes with no check of its own; the caller must have made sure that the
// value and its NUL fit the field.
void store_value(char* field, std::string_view value)
{
    // An empty view may carry a NULL data pointer, which must not be handed to memcpy.
    if (!value.empty())
        memcpy(field, value.data(), value.size());
    field[value.size()] = '\0';
}

bool key_is(std::string_view key, const char* name)
{
    // The lengths are compared first because the key is not NUL-ended, and because strncasecmp
    // alone would accept a mere beginning such as "SSL" for "SSL_PATH".
    return key.size() == strlen(name) && strncasecmp(key.data(), name, key.size()) == 0;
}

// Fills the slot at t.count and counts it only once USER, SSL_PATH and SSL_PWD have all been seen,
// in whatever order they come. A key repeated before that overwrites its earlier value. The first
// unknown key or unfitting value ends the parse, and entries completed before it stay. The table
// must be cleared beforehand, as entries are appended at t.count.
void parse_ssl_config(std::string_view text)
{
    zpi_ssl_users& t = M.ssl_users;
    size_t pos = 0;
    bool have_user = false;
    bool have_path = false;
    bool have_pwd = false;
    ssl_item item;
    while (t.count < ZPI_SSL_MAX_USERS && pos < text.size() && next_ssl_item(text, pos, &item)) {
        const int32_t i = t.count;
        if (key_is(item.key, "USER")) {
            if (item.value.empty() || item.value.size() > ZPI_SSL_USER_SIZE - 1)
                break;
            store_value(t.users[i], item.value);
            have_user = true;
        } else if (key_is(item.key, "SSL_PATH")) {
            if (item.value.empty() || item.value.size() > ZPI_SSL_PATH_SIZE - 1)
                break;
            store_value(t.paths[i], item.value);
            have_path = true;
        } else if (key_is(item.key, "SSL_PWD")) {
            // Unlike the user and the path, the password may be empty, but the key must still be
            // present for the entry to count.
            if (item.value.size() > ZPI_SSL_PWD_SIZE - 1)
                break;
            // A password of blanks alone is stored as empty; any other keeps its surrounding
            // blanks exactly as written.
            store_value(t.pwds[i], ziz_conf::trim(item.value).empty() ? std::string_view{}
                                                                     : item.value);
            have_pwd = true;
        } else {
            break;
        }
        if (have_user && have_path && have_pwd) {
            // Counting the entry moves the next settings to a new slot, so the three flags have to
            // start over with it.
            t.count++;
            have_user = have_path = have_pwd = false;
        }
        pos = item.next;
    }
    /* Leave nothing of an uncounted entry behind. */
    if (t.count < ZPI_SSL_MAX_USERS) {
        const int32_t i = t.count;
        explicit_bzero(t.users[i], sizeof t.users[i]);
        explicit_bzero(t.paths[i], sizeof t.paths[i]);
        explicit_bzero(t.pwds[i], sizeof t.pwds[i]);
    }
}

// Expects to->count to be set already, as it decides how much is copied, and both target areas to
// hold that many items. The pointers are set even for an empty set. A source without marks gives
// marks of 0.
void copy_servers(zpi_ip_set* to, const zpi_ip_set* from, zpi_ip_info* ips, uint8_t* marks)
{
    to->ips = ips;
    to->marks = marks;
    if (to->count == 0)
        return;
    memcpy(ips, from->ips, sizeof(zpi_ip_info) * to->count);
    if (from->marks != nullptr)
        memcpy(marks, from->marks, to->count);
    else
        memset(marks, 0, to->count);
}

// Searched from front to back by zpi_is_trx_cmd, so the order of the numbers carries no meaning.
constexpr uint16_t kTrxCommands[] = {5,  6,  7,  8,  9,  13, 14,  15,  24,  26,  29,  31,  32,  44,
                                     53, 55, 57, 61, 90, 91, 93, 111, 113, 118, 119, 122, 123, 462,
                                     463};

}  // namespace

extern "C" {

// Overwrites pointers, lists and locks without releasing what they held, so it may only run on a
// fresh record or after zpi_deinit_module_ele. It leaves initialized at 0; the flag is raised
// separately through its setter.
void zpi_init_module_ele(void)
{
    int32_t code = 0;
    int32_t lang = 0;
    mout_get_os_code_ex(&code, &lang);
    M.lang_id = lang;
    M.local_code = code;
    M.time_zone = static_cast<int16_t>(utl_get_local_tz());
    M.compress_msg = 1;
    M.msgcpr_fun_id = ZPI_MSGCPR_NONE;
    M.switch_times = 1;
    M.switch_interval = 200;
    M.login_encrypt = 1;
    M.dec2doub = 0;
    M.chr_chk = 1;
    M.chr_trunc = 1;
    M.login_mode = 4;
    M.ep_selection = 0;
    M.auto_reconnect = 0;
    M.rw_sep = 0;
    M.rw_sep_percent = 25;
    M.inet_type = 0;
    M.enable_udp = 2;
    M.udp_trace_mode = 0;
    M.udp_max_idle = 15;
    M.udp_btu_count = 8;
    M.connect_timeout = 5000;
    M.ipv6_zid_flag = 1;
    M.login_cert[0] = '\0';
    M.shake_crypto[0] = '\0';
    M.login_zsc_ctrl = 0;
    M.tcp_ack_timeout = 0;
    M.prepare_opt = 0;
    M.reconnect_errors = nullptr;
    M.n_reconnect_errors = 0;
    M.vchr_mxsz_desc = -1;
    M.c2p_rebuild_mode = -1;
    M.msg_chk = 1;
    M.ukey_login = 0;
    M.wallet_dir[0] = '\0';
    M.libssl_path[0] = '\0';
    M.tcp_detect = 1;
    M.fnum2char_mode = 1;
    M.detect_timeout = 0;
    M.use_sess_pool = 0;
    M.sess_cache_num = 0;
    M.can_modify = 1;
    M.initialized = 0;

    memset(&M.env, 0, sizeof M.env);
    M.env.head = -1;
    M.env.one = 1;
    M.env.minus_one = -1;

    const auto addr = reinterpret_cast<uintptr_t>(&M.env);
    // The seed is cut to 32 bits below, so the upper half of the address is folded into the lower
    // one first; otherwise it would have no effect. The time makes runs with the same address
    // differ.
    const uint64_t mixed = (uint64_t{addr} ^ (uint64_t{addr} >> 32)) ^
                           static_cast<uint64_t>(time(nullptr));
    srand(static_cast<uint32_t>(mixed));

    char name[OS_PRCS_NAME_SIZE] = "";
    // If the name cannot be read, whatever the call may have left in the buffer is dropped and the
    // application name is empty.
    if (os_prcs_get_name(getpid(), name, 0) != 0)
        name[0] = '\0';
    copy_field(M.app_name, sizeof M.app_name, name);
    zq_get_os(M.os_name);

    build_key_mark(M.key_mark);

    ziz_list::clear(M.sess_pool);
    M.sess_pool.cache_cnt = 0;
    ziz_list::clear(M.rs_caches);
    ziz_list::clear(M.key_words);
    ziz_list::clear(M.zid_adapts);
    ziz_list::clear(M.svc_eles);
    M.svc_count = 0;
    M.svc_first = nullptr;
    M.svc_last = nullptr;
    memset(M.udp_info, 0, sizeof M.udp_info);
    M.tcp_detect_info.pid = -1;
    M.tcp_detect_info.state = 0;
    M.tcp_detect_info.hash = nullptr;
    ziz_list::clear(M.tcp_detect_info);

    di_create_mutex(&zpi_mem_mgmt, &M.svc_mutex, __FILE__, __LINE__);
    di_create_mutex(&zpi_mem_mgmt, &M.sess_pool.mutex, __FILE__, __LINE__);
    di_create_mutex(&zpi_mem_mgmt, &M.module_svc_mutex, __FILE__, __LINE__);
    // This may come back NULL. Lookups then find nothing and zpi_mdl_add_svc_ele answers 0.
    M.svc_hash = exact_table(ZPI_MDL_SVC_BUCKETS);
    os_rwlock_create(&M.svc_lst_lock);
    // The value -1 means that no seed has been drawn yet; zpi_mdl_get_svc_ip_seed draws one on its
    // first call.
    M.ip_seed = -1;
    M.address_remap = nullptr;
    M.user_remap = nullptr;
    explicit_bzero(&M.ssl_users, sizeof M.ssl_users);
    M.zqsvc_path[0] = '\0';
    M.zqsvc_mtime = 0;
}

void zpi_deinit_module_ele(void)
{
    /* The session pool is never filled (no session is pooled). */
    di_free_mutex(&zpi_mem_mgmt, &M.sess_pool.mutex);
    ziz_list::clear(M.sess_pool);
    zpi_free_cached_rs_all();
    zpi_mdl_free_key_words_hash_all();
    zpi_free_zid_adapt_all();
    // This also destroys svc_mutex, so nothing after this line may enter the service status lock.
    zpi_free_g_svc();
    free_remap_lst(M.address_remap);
    free_remap_lst(M.user_remap);
    M.address_remap = nullptr;
    M.user_remap = nullptr;
    module_release(M.reconnect_errors);
    M.reconnect_errors = nullptr;
    M.n_reconnect_errors = 0;
    // The nodes go before the lock that zpi_mdl_get_svc_lst_lock hands out for their list is
    // destroyed.
    zpi_destroy_zqsvc_nodes();
    os_rwlock_free(&M.svc_lst_lock);
    // The table holds passwords. explicit_bzero is used because a plain memset could be dropped by
    // the compiler as a dead store.
    explicit_bzero(&M.ssl_users, sizeof M.ssl_users);
    M.init_count = 0;
    di_free_mutex(&zpi_mem_mgmt, &M.module_svc_mutex);
    M.initialized = 0;
}

// Afterwards the module owns the service nodes, while conf itself stays with the caller. The nodes
// are applied while they still hang on conf, before the move. No lock is taken here.
void zpi_mdl_apply_global_conf(conf_global_conf* conf)
{
    if (conf == nullptr)
        return;
    /* The rows of the service-file table name each setting's setter. */
    ziz_conf::apply_to_module(conf);
    for (const conf_svc_node* n = conf->svc_first; n != nullptr; n = n->next)
        zpi_mdl_apply_svc_node(n, 0);

    // The old nodes must be freed first, because zpi_mdl_set_svc_name_lst only overwrites the
    // pointers and would lose them.
    zpi_destroy_zqsvc_nodes();
    zpi_mdl_set_svc_name_lst(conf->svc_count, conf->svc_first, conf->svc_last);
    // Emptying conf keeps a later destruction of it from freeing the nodes that the module now
    // holds.
    conf->svc_count = 0;
    conf->svc_first = nullptr;
    conf->svc_last = nullptr;
}

// The plain setters store their argument without a range check, so limits must be applied before
// the call. Neither they nor their getters take a lock.
void zpi_mdl_set_langid(int32_t lang) { M.lang_id = lang; }
int32_t zpi_mdl_get_langid(void) { return M.lang_id; }
void zpi_mdl_set_local_coding(int32_t code) { M.local_code = code; }
int32_t zpi_mdl_get_local_coding(void) { return M.local_code; }
void zpi_mdl_set_tz(int16_t minutes) { M.time_zone = minutes; }
int16_t zpi_mdl_get_tz(void) { return M.time_zone; }
void zpi_mdl_set_compress_msg(uint8_t on) { M.compress_msg = on; }
uint8_t zpi_mdl_get_compress_msg(void) { return M.compress_msg; }
void zpi_mdl_set_msgcpr_fun_id(uint8_t id) { M.msgcpr_fun_id = id; }
uint8_t zpi_mdl_get_msgcpr_fun_id(void) { return M.msgcpr_fun_id; }
void zpi_mdl_set_switch_time(int64_t rounds) { M.switch_times = rounds; }
int64_t zpi_mdl_get_switch_time(void) { return M.switch_times; }
void zpi_mdl_set_switch_intv(int64_t ms) { M.switch_interval = ms; }
int64_t zpi_mdl_get_switch_intv(void) { return M.switch_interval; }
void zpi_mdl_set_login_encrypt(uint8_t on) { M.login_encrypt = on; }
uint8_t zpi_mdl_get_login_encrypt(void) { return M.login_encrypt; }
void zpi_mdl_set_dec2doub(uint8_t on) { M.dec2doub = on; }
uint8_t zpi_mdl_get_dec2doub(void) { return M.dec2doub; }
void zpi_mdl_set_chr_chk(uint8_t on) { M.chr_chk = on; }
uint8_t zpi_mdl_get_chr_chk(void) { return M.chr_chk; }
void zpi_mdl_set_chr_trunc(uint8_t on) { M.chr_trunc = on; }
uint8_t zpi_mdl_get_chr_trunc(void) { return M.chr_trunc; }
void zpi_mdl_set_login_mode(uint16_t mode) { M.login_mode = mode; }
uint16_t zpi_mdl_get_login_mode(void) { return M.login_mode; }
void zpi_mdl_set_ep_selection(int32_t server) { M.ep_selection = server; }
int32_t zpi_mdl_get_ep_selection(void) { return M.ep_selection; }
void zpi_mdl_set_auto_reconnect(int32_t on) { M.auto_reconnect = on; }
int32_t zpi_mdl_get_auto_reconnect(void) { return M.auto_reconnect; }
void zpi_mdl_set_rw_sep(uint8_t mode) { M.rw_sep = mode; }
uint8_t zpi_mdl_get_rw_sep(void) { return M.rw_sep; }
void zpi_mdl_set_rw_sep_percent(int32_t percent) { M.rw_sep_percent = percent; }
int32_t zpi_mdl_get_rw_sep_percent(void) { return M.rw_sep_percent; }
void zpi_mdl_set_inet_type(int32_t type) { M.inet_type = type; }
int32_t zpi_mdl_get_inet_type(void) { return M.inet_type; }
void zpi_mdl_set_enable_udp(int32_t mode) { M.enable_udp = mode; }
int32_t zpi_mdl_get_enable_udp(void) { return M.enable_udp; }
void zpi_mdl_set_udp_trace_mode(int32_t mode) { M.udp_trace_mode = mode; }
int32_t zpi_mdl_get_udp_trace_mode(void) { return M.udp_trace_mode; }
void zpi_mdl_set_udp_max_idle(int32_t limit) { M.udp_max_idle = limit; }
int32_t zpi_mdl_get_udp_max_idle(void) { return M.udp_max_idle; }
void zpi_mdl_set_udp_btu_count(int32_t count) { M.udp_btu_count = count; }
int32_t zpi_mdl_get_udp_btu_count(void) { return M.udp_btu_count; }
void zpi_mdl_set_connect_timeout(int32_t ms) { M.connect_timeout = ms; }
int32_t zpi_mdl_get_connect_timeout(void) { return M.connect_timeout; }
void zpi_mdl_set_ipv6_zid_flag(int32_t flag) { M.ipv6_zid_flag = flag; }
int32_t zpi_mdl_get_ipv6_zid_flag(void) { return M.ipv6_zid_flag; }
void zpi_mdl_set_login_cert(const char* cert) { copy_field(M.login_cert, sizeof M.login_cert, cert); }
const char* zpi_mdl_get_login_cert(void) { return M.login_cert; }
void zpi_mdl_set_shake_crypto(const char* name)
{
    copy_field(M.shake_crypto, sizeof M.shake_crypto, name);
}
const char* zpi_mdl_get_shake_crypto(void) { return M.shake_crypto; }
void zpi_mdl_set_login_zsc_ctrl(uint8_t on) { M.login_zsc_ctrl = on; }
uint8_t zpi_mdl_get_login_zsc_ctrl(void) { return M.login_zsc_ctrl; }
void zpi_mdl_set_tcp_ack_timeout(int32_t seconds) { M.tcp_ack_timeout = seconds; }
int32_t zpi_mdl_get_tcp_ack_timeout(void) { return M.tcp_ack_timeout; }
void zpi_mdl_set_prepare_opt(uint8_t on) { M.prepare_opt = on; }
uint8_t zpi_mdl_get_prepare_opt(void) { return M.prepare_opt; }

// Takes ownership of codes, which must come from the client memory manager because it is released
// through it. Passing the array already held changes only the count; NULL with 0 clears the list.
void zpi_mdl_set_reconnect_errors(int32_t* codes, int32_t count)
{
    if (M.reconnect_errors != codes)
        module_release(M.reconnect_errors);
    M.reconnect_errors = codes;
    M.n_reconnect_errors = count;
}

// Lends the module's own array, not a copy. It is valid until the next call of the setter or the
// shut-down, and the caller must not release it.
void zpi_mdl_get_reconnect_errors(int32_t** codes, int32_t* count)
{
    if (codes != nullptr)
        *codes = M.reconnect_errors;
    if (count != nullptr)
        *count = M.n_reconnect_errors;
}

void zpi_mdl_set_vchr_mxsz_desc(int32_t size) { M.vchr_mxsz_desc = size; }
int32_t zpi_mdl_get_vchr_mxsz_desc(void) { return M.vchr_mxsz_desc; }
void zpi_mdl_set_c2p_rebuild_mode(int32_t mode) { M.c2p_rebuild_mode = mode; }
int32_t zpi_mdl_get_c2p_rebuild_mode(void) { return M.c2p_rebuild_mode; }
void zpi_mdl_set_msg_chk(uint8_t on) { M.msg_chk = on; }
uint8_t zpi_mdl_get_msg_chk(void) { return M.msg_chk; }
void zpi_mdl_set_ukey_login(uint8_t on) { M.ukey_login = on; }
uint8_t zpi_mdl_get_ukey_login(void) { return M.ukey_login; }
void zpi_mdl_set_wallet_dir(const char* dir) { copy_field(M.wallet_dir, sizeof M.wallet_dir, dir); }
// The buffer must hold at least ZPI_MDL_PATH_SIZE bytes, since that size and not the caller's
// bounds the copy.
void zpi_mdl_get_wallet_dir(char* dir)
{
    if (dir != nullptr)
        copy_field(dir, ZPI_MDL_PATH_SIZE, M.wallet_dir);
}
void zpi_mdl_set_libssl_path(const char* dir)
{
    copy_field(M.libssl_path, sizeof M.libssl_path, dir);
}
const char* zpi_mdl_get_libssl_path(void) { return M.libssl_path; }
void zpi_mdl_set_tcp_detect(uint8_t on) { M.tcp_detect = on; }
uint8_t zpi_mdl_get_tcp_detect(void) { return M.tcp_detect; }
void zpi_mdl_set_fnum2char_mode(uint8_t mode) { M.fnum2char_mode = mode; }
uint8_t zpi_mdl_get_fnum2char_mode(void) { return M.fnum2char_mode; }
void zpi_mdl_set_detect_timeout(uint32_t timeout) { M.detect_timeout = timeout; }
uint32_t zpi_mdl_get_detect_timeout(void) { return M.detect_timeout; }

// Switching on with 1 resets the cache size to 20, so a size of one's own must be set afterwards.
// From the defaults, a size of 50 set first is ignored; after switching on the size is 20, and
// only then does setting 50 take effect.
void zpi_mdl_set_use_sess_pool(uint8_t on)
{
    M.use_sess_pool = on;
    if (on == 1)
        M.sess_cache_num = 20;
}
uint8_t zpi_mdl_get_use_sess_pool(void) { return 0; }
void zpi_mdl_set_sess_cache_num(uint32_t size)
{
    if (M.use_sess_pool != 0)
        M.sess_cache_num = size;
}
uint32_t zpi_mdl_get_sess_cache_num(void) { return M.sess_cache_num; }
/* Any thread's environment allocation may freeze the module while others
   read the flag. */
void zpi_mdl_set_can_modify(uint8_t on) { __atomic_store_n(&M.can_modify, on, __ATOMIC_RELEASE); }
// The acquire load pairs with the setter's release store: a thread that sees the frozen flag also
// sees what the freezing thread wrote before it.
uint8_t zpi_mdl_get_can_modify(void) { return __atomic_load_n(&M.can_modify, __ATOMIC_ACQUIRE); }
void zpi_mdl_set_initialized(uint8_t flag) { M.initialized = flag; }
uint8_t zpi_mdl_get_initialized(void) { return M.initialized; }

zpi_sys_env* zpi_mdl_get_env(void) { return &M.env; }

void zpi_mdl_set_zqsvc_infos(const char* path, int64_t mtime)
{
    copy_field(M.zqsvc_path, sizeof M.zqsvc_path, path);
    M.zqsvc_mtime = mtime;
}

// The second result points at the stored time itself, so writing through it changes the record.
void zpi_mdl_get_zqsvc_infos(const char** path, int64_t** mtime)
{
    if (path != nullptr)
        *path = M.zqsvc_path;
    if (mtime != nullptr)
        *mtime = &M.zqsvc_mtime;
}

const char* zpi_mdl_get_app_name(void) { return M.app_name; }
const char* zpi_mdl_get_os(void) { return M.os_name; }
void* zpi_mdl_get_udp_info(void) { return M.udp_info; }
static_assert(sizeof(vioudp_sys) <= sizeof(uint64_t) * ZPI_UDP_INFO_WORDS, "the UDP record fits its area");
// The record is a raw area that start-up only fills with zeros; zpi_mdl_init_udp_info has to run
// before it is used as a vioudp_sys. The assertion above guards its size.
vioudp_sys* zpi_mdl_get_udp_sys(void) { return reinterpret_cast<vioudp_sys*>(M.udp_info); }
void zpi_mdl_init_udp_info(void) { vioudp_init_sys(zpi_mdl_get_udp_sys(), VIOUDP_SYS_CLIENT); }
zpi_tcp_detect_info* zpi_mdl_get_tcp_detect_info(void) { return &M.tcp_detect_info; }
const uint8_t* zpi_mdl_get_key_mark_array(void) { return M.key_mark; }

void zpi_mdl_sess_pool_enter(void) { os_mutex2_enter_inline(&M.sess_pool.mutex); }
void zpi_mdl_sess_pool_leave(void) { os_mutex2_exit_inline(&M.sess_pool.mutex); }
// Hands out the pool without locking it; callers that walk or change its list go between
// zpi_mdl_sess_pool_enter and zpi_mdl_sess_pool_leave.
zpi_sess_pool* zpi_mdl_get_sess_pool(void) { return &M.sess_pool; }
// The counter is atomic, so it can be read and changed without the pool's mutex. The two functions
// below return the new value, not the old one.
uint32_t zpi_mdl_get_sess_cache_cnt(void)
{
    return __atomic_load_n(&M.sess_pool.cache_cnt, __ATOMIC_SEQ_CST);
}
uint32_t zpi_mdl_inc_sess_cache_cnt(void)
{
    return __atomic_add_fetch(&M.sess_pool.cache_cnt, 1u, __ATOMIC_SEQ_CST);
}
// The counter is unsigned: a decrease at 0 would wrap to 4294967295, so each call needs an earlier
// increase.
uint32_t zpi_mdl_dec_sess_cache_cnt(void)
{
    return __atomic_sub_fetch(&M.sess_pool.cache_cnt, 1u, __ATOMIC_SEQ_CST);
}

zpi_key_words_ele* zpi_mdl_find_key_words(const char* name)
{
    for (zpi_key_words_ele* e = M.key_words.first; e != nullptr; e = e->next) {
        if (same_name(e->name, name))
            return e;
    }
    return nullptr;
}

// Builds the new element completely before touching the old one, so running out of memory for it
// leaves the existing set in place. An existing set is replaced only when replace is 1. A NULL
// name stands for the unnamed set, which goes to the front of the list, while named ones go to the
// back.
void zpi_mdl_set_key_words(const char* name, const char* text, int32_t replace)
{
    auto* e = static_cast<zpi_key_words_ele*>(module_alloc(sizeof(zpi_key_words_ele)));
    if (e == nullptr)
        return;
    memset(e, 0, sizeof *e);
    e->hash = exact_table(ZPI_MDL_KEY_WORD_BUCKETS);
    if (name != nullptr)
        e->name = dup_text(name);
    if (e->hash == nullptr || (name != nullptr && e->name == nullptr)) {
        free_key_words_ele(e);
        return;
    }
    // An answer of 0 means that the name is taken and may not be replaced, so the new element is
    // discarded.
    if (zpi_mdl_free_key_words_hash(name, replace) == 0) {
        free_key_words_ele(e);
        return;
    }
    if (name != nullptr)
        ziz_list::append(M.key_words, e);
    else
        ziz_list::push_front(M.key_words, e);
    if (text != nullptr)
        zpi_mdl_set_key_words_low(e->hash, text);
}

// Splits the text at commas, trims blanks and stores the words in upper case: " select, ,Top"
// gives "SELECT" and "TOP". Empty and overlong pieces are skipped, and so is a word for which
// memory runs out. Repeated words are not detected and are chained twice.
void zpi_mdl_set_key_words_low(zq_hash_table* hash, const char* text)
{
    if (hash == nullptr || text == nullptr)
        return;
    std::string_view rest(text);
    while (true) {
        const size_t comma = rest.find(',');
        std::string_view piece = rest.substr(0, comma);
        // strchr would also match a NUL character, but the text ends at its first NUL, so a piece
        // cannot contain one.
        while (!piece.empty() && strchr(" \t\r\n", piece.front()) != nullptr)
            piece.remove_prefix(1);
        while (!piece.empty() && strchr(" \t\r\n", piece.back()) != nullptr)
            piece.remove_suffix(1);
        if (!piece.empty() && piece.size() <= ZPI_MDL_KEY_WORD_MAX) {
            auto* w = static_cast<zpi_key_word*>(module_alloc(sizeof(zpi_key_word)));
            if (w != nullptr) {
                for (size_t i = 0; i < piece.size(); ++i) {
                    const char ch = piece[i];
                    // Only a to z are changed; bytes of multi-byte characters stay as they are,
                    // whatever the locale.
                    w->word[i] = (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
                }
                w->word[piece.size()] = '\0';
                // The cell comes from the upper-case form, so a lookup must convert its word the
                // same way before folding it.
                zq_hash_cell& cell = hash->cells[zq_hash_cell_of(zq_hash_get_fold(w->word),
                                                                 hash->n_cells)];
                w->next = static_cast<zpi_key_word*>(cell.head);
                cell.head = w;
            }
        }
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
}

// Answers whether the name is free for a new set: 1 when there was none or it has just been
// removed, 0 when one exists and replace is not 1.
int32_t zpi_mdl_free_key_words_hash(const char* name, int32_t replace)
{
    zpi_key_words_ele* e = zpi_mdl_find_key_words(name);
    if (e == nullptr)
        return 1;
    if (replace != 1)
        return 0;
    ziz_list::unlink(M.key_words, e);
    free_key_words_ele(e);
    return 1;
}

void zpi_mdl_free_key_words_table(zq_hash_table* hash) { free_key_words_table(hash); }

void zpi_mdl_free_key_words_hash_all(void)
{
    while (M.key_words.first != nullptr) {
        zpi_key_words_ele* e = M.key_words.first;
        ziz_list::unlink(M.key_words, e);
        free_key_words_ele(e);
    }
}

void zpi_mdl_svc_enter(void) { os_mutex2_enter_inline(&M.svc_mutex); }
void zpi_mdl_svc_exit(void) { os_mutex2_exit_inline(&M.svc_mutex); }
zq_hash_table* zpi_mdl_get_svc_hash(void) { return M.svc_hash; }

// Copies name and servers, so the caller keeps its own. Returns 1 when the element was added, and
// 0 for a missing argument, lack of memory or a name already present; an existing element is left
// as it is.
int32_t zpi_mdl_add_svc_ele(const char* name, const zpi_ip_lst* servers)
{
    if (name == nullptr || servers == nullptr || M.svc_hash == nullptr)
        return 0;
    const uint32_t count = servers->servers.count;
    auto* e = static_cast<zpi_svc_ele*>(module_alloc(sizeof(zpi_svc_ele)));
    if (e == nullptr)
        return 0;
    memset(e, 0, sizeof *e);
    e->created = static_cast<int64_t>(time(nullptr));
    copy_field(e->name, sizeof e->name, name);
    zpi_ip_set& set = e->servers;
    set.count = count;
    // Up to two servers live inside the element itself and need no further block.
    if (count <= 2) {
        set.capacity = 2;
        copy_servers(&set, &servers->servers, set.inline_ips, set.inline_marks);
    } else {
        // One block holds the addresses followed by one mark byte each: for 3 servers, 3 records
        // and then 3 bytes. Releasing ips therefore releases the marks as well.
        auto* ips = static_cast<zpi_ip_info*>(module_alloc(size_t{count} * (sizeof(zpi_ip_info) + 1)));
        if (ips == nullptr) {
            module_release(e);
            return 0;
        }
        set.capacity = count;
        copy_servers(&set, &servers->servers, ips, reinterpret_cast<uint8_t*>(ips + count));
    }
    // The element is allocated and filled before the lock is taken, so it is held only for the
    // test and the insertion. Both must happen under one hold, or two threads could add the same
    // name.
    zpi_mdl_svc_enter();
    // The test uses the stored copy of the name, as the chain and a later removal do, so all of
    // them agree even if the copy was cut to the field's size.
    const bool exists = find_svc_ele_low(e->name) != nullptr;
    if (!exists) {
        ziz_list::append(M.svc_eles, e);
        zq_hash_cell& cell = M.svc_hash->cells[svc_cell(e->name, M.svc_hash)];
        e->hash_next = static_cast<zpi_svc_ele*>(cell.head);
        cell.head = e;
    }
    zpi_mdl_svc_exit();
    if (exists) {
        // The element never reached the list or a chain, so it is simply freed without unlinking.
        zpi_free_global_svc_ele(e);
        return 0;
    }
    return 1;
}

// Takes no lock. Hold svc_mutex through zpi_mdl_svc_enter for as long as the element is used, or
// another thread may remove it.
zpi_svc_ele* zpi_mdl_find_svc_ele(const char* name) { return find_svc_ele_low(name); }

// Removes the element from its chain, then from the list, and frees it. No lock is taken, so the
// caller must hold svc_mutex if others can reach the element. A NULL hash skips the chain, which
// is right only for an element that is in no table.
void zpi_mdl_destory_svc_ele(zpi_svc_ele* ele, zq_hash_table* hash)
{
    if (ele == nullptr)
        return;
    if (hash != nullptr) {
        // The walk goes over the links rather than the elements, so removing the first of a chain
        // needs no special case: *link is either the cell's head or the previous element's
        // hash_next.
        auto** link = reinterpret_cast<zpi_svc_ele**>(&hash->cells[svc_cell(ele->name, hash)].head);
        while (*link != nullptr && *link != ele)
            link = &(*link)->hash_next;
        if (*link == ele)
            *link = ele->hash_next;
    }
    ziz_list::unlink(M.svc_eles, ele);
    zpi_free_global_svc_ele(ele);
}

void zpi_mdl_reset_svc_ele_stat(const char* name)
{
    zpi_mdl_svc_enter();
    zpi_svc_ele* e = find_svc_ele_low(name);
    if (e != nullptr && e->servers.count != 0)
        memset(e->servers.marks, 0, e->servers.count);
    zpi_mdl_svc_exit();
}

// The index is only a hint, used when it is in range and the server there has the same port and
// host. Otherwise the first matching server gets the mark: for servers A and B, index 0 with
// server B marks entry 1. An unknown name or server changes nothing.
void zpi_mdl_svc_set_stat(const char* name, uint32_t index, const zpi_ip_info* server,
                          uint8_t mark)
{
    if (server == nullptr)
        return;
    auto matches = [server](const zpi_ip_info& s) {
        return s.port == server->port && strcasecmp(s.host, server->host) == 0;
    };
    zpi_mdl_svc_enter();
    zpi_svc_ele* e = find_svc_ele_low(name);
    if (e != nullptr) {
        zpi_ip_set& set = e->servers;
        if (index < set.count && matches(set.ips[index])) {
            set.marks[index] = mark;
        } else {
            for (uint32_t i = 0; i < set.count; ++i) {
                if (matches(set.ips[i])) {
                    set.marks[i] = mark;
                    break;
                }
            }
        }
    }
    zpi_mdl_svc_exit();
}

void zpi_free_global_svc_ele(zpi_svc_ele* ele)
{
    if (ele == nullptr)
        return;
    // Inline addresses are part of the element and must not be released on their own.
    if (ele->servers.ips != ele->servers.inline_ips)
        module_release(ele->servers.ips);
    module_release(ele);
}

// Chains are not repaired while the elements go, because the whole table is dropped right after.
// svc_mutex is destroyed too, so no status function that takes it may be called until the next
// start-up.
void zpi_free_g_svc(void)
{
    while (M.svc_eles.first != nullptr) {
        zpi_svc_ele* e = M.svc_eles.first;
        ziz_list::unlink(M.svc_eles, e);
        zpi_free_global_svc_ele(e);
    }
    hash_table_free_from_os(M.svc_hash);
    M.svc_hash = nullptr;
    di_free_mutex(&zpi_mem_mgmt, &M.svc_mutex);
}

// The first call draws a random start from the process id, and later calls each return one more.
// The read and the update share one hold of svc_mutex, so two threads do not get the same step.
int32_t zpi_mdl_get_svc_ip_seed(void)
{
    zpi_mdl_svc_enter();
    const auto seed = static_cast<uint32_t>(M.ip_seed);
    uint32_t next;
    // 0xFFFFFFFE is drawn anew as well, because adding 1 would give 0xFFFFFFFF, the mark for no
    // seed.
    if (seed == 0xFFFFFFFFu || seed == 0xFFFFFFFEu)
        next = static_cast<uint32_t>(utl_rand_seed(static_cast<double>(getpid())) * 1000000.0);
    else
        next = seed + 1u;
    M.ip_seed = static_cast<int32_t>(next);
    zpi_mdl_svc_exit();
    return static_cast<int32_t>(next);
}

// Takes over the nodes without freeing those held before; call zpi_destroy_zqsvc_nodes first, as
// zpi_mdl_apply_global_conf does.
void zpi_mdl_set_svc_name_lst(uint32_t count, conf_svc_node* first, conf_svc_node* last)
{
    M.svc_count = count;
    M.svc_first = first;
    M.svc_last = last;
}

// Lends the live nodes, which are freed when a new configuration is applied or at shut-down. NULL
// skips a result that is not wanted.
void zpi_mdl_get_svc_name_lst(uint32_t* count, conf_svc_node** first, conf_svc_node** last)
{
    if (count != nullptr)
        *count = M.svc_count;
    if (first != nullptr)
        *first = M.svc_first;
    if (last != nullptr)
        *last = M.svc_last;
}

os_rwlock* zpi_mdl_get_svc_lst_lock(void) { return &M.svc_lst_lock; }

void zpi_destroy_zqsvc_nodes(void)
{
    for (conf_svc_node* n = M.svc_first; n != nullptr;) {
        conf_svc_node* next = n->next;
        conf_svc_node_free(n);
        n = next;
    }
    // Clearing the fields makes a second call harmless and keeps the list getter from handing out
    // freed nodes.
    M.svc_count = 0;
    M.svc_first = nullptr;
    M.svc_last = nullptr;
}

void zpi_mdl_set_ssl(const char* text)
{
    // Wipes the old passwords and sets the count back to 0, so the parser starts at the first
    // slot. A NULL text thus leaves an empty table.
    explicit_bzero(&M.ssl_users, sizeof M.ssl_users);
    if (text != nullptr)
        parse_ssl_config(text);
}

// Looks the user up without regard to case; the first entry wins. Returns 1 when found. On 0 the
// buffers stay untouched, so the caller must not read them. They need ZPI_SSL_PWD_SIZE and
// ZPI_SSL_PATH_SIZE bytes, and either may be NULL.
int32_t zpi_mdl_get_ssl_user(const char* user, char* password, char* folder)
{
    if (user == nullptr)
        return 0;
    const zpi_ssl_users& t = M.ssl_users;
    for (int32_t i = 0; i < t.count; ++i) {
        if (strcasecmp(t.users[i], user) == 0) {
            if (password != nullptr)
                copy_field(password, ZPI_SSL_PWD_SIZE, t.pwds[i]);
            if (folder != nullptr)
                copy_field(folder, ZPI_SSL_PATH_SIZE, t.paths[i]);
            return 1;
        }
    }
    return 0;
}

// Takes ownership of the list and frees the one before it, unless it is the same list, which would
// otherwise be stored after being freed. NULL just drops the current one.
void zpi_mdl_set_address_remap_lst(conf_remap_lst* list)
{
    if (M.address_remap != list)
        free_remap_lst(M.address_remap);
    M.address_remap = list;
}

void zpi_mdl_set_user_remap_lst(conf_remap_lst* list)
{
    if (M.user_remap != list)
        free_remap_lst(M.user_remap);
    M.user_remap = list;
}

// The entry is lent: it goes away with its list when the setter replaces that list.
conf_remap_obj* zpi_mdl_get_address_remap_node(const char* text)
{
    return find_remap(M.address_remap, text);
}

conf_remap_obj* zpi_mdl_get_user_remap_node(const char* text)
{
    return find_remap(M.user_remap, text);
}

// A separate lock from svc_mutex, which guards the status elements; holding one does not give the
// protection of the other.
void zpi_module_svc_mutex_enter(void) { os_mutex2_enter_inline(&M.module_svc_mutex); }
void zpi_module_svc_mutex_exit(void) { os_mutex2_exit_inline(&M.module_svc_mutex); }

int32_t zpi_is_trx_cmd(uint16_t command)
{
    for (uint16_t c : kTrxCommands) {
        if (c == command)
            return 1;
    }
    return 0;
}

}  // extern "C"
