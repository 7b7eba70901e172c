/*
 * The reader of the client service file. The whole file is read into one
 * buffer and parsed in place: lines, [service] sections and KEY=(value)
 * lines, each value checked against the table of its key. Nothing is ever
 * logged: the file may hold key passwords.
 */
#include "client/svc_conf.h"

#include <string.h>
#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "client/mem_mgmt.h"
#include "base/path.h"
#include "os/file_base.h"
#include "os/file_open.h"
#include "os/file_rw.h"

namespace {

using Text = std::string_view;

// Longest root prefix, so that it, "/etc" and "/zi_vir.conf" fit a path buffer.
constexpr size_t kRootMax
    = CONF_SVC_PATH_BUF_LEN - sizeof(CONF_SVC_DEFAULT_DIR "/" CONF_SVC_FILE_NAME);
char g_root[kRootMax + 1] = "";

void* alloc(size_t size) { return di_malloc(&zpi_mem_mgmt, size, __FILE__, __LINE__); }
void release(void* block)
{
    if (block != nullptr)
        di_free(&zpi_mem_mgmt, block);
}
// Secrets leave no copy behind in freed memory.
void release_wiped(char* text)
{
    if (text == nullptr)
        return;
    explicit_bzero(text, strlen(text));
    release(text);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares bytes, ASCII letters without regard to case; a NUL is an
// ordinary byte, so that no text is read beyond its length.
bool iequal(Text a, Text b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (lower(a[i]) != lower(b[i]))
            return false;
    return true;
}

Text trim(Text t)
{
    while (!t.empty() && is_blank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && is_blank(t.back()))
        t.remove_suffix(1);
    return t;
}

Text view(const char* p, uint32_t length) { return p == nullptr ? Text() : Text(p, length); }

// A heap copy with its NUL, or NULL without memory.
char* dup_text(Text t)
{
    auto* copy = static_cast<char*>(alloc(t.size() + 1));
    if (copy != nullptr) {
        memcpy(copy, t.data(), t.size());
        copy[t.size()] = '\0';
    }
    return copy;
}

// Replaces a heap text field; without memory the earlier value stays.
bool set_heap_text(char** field, Text t, bool secret)
{
    char* copy = dup_text(t);
    if (copy == nullptr)
        return false;
    if (secret)
        release_wiped(*field);
    else
        release(*field);
    *field = copy;
    return true;
}

// Copies a text of at most limit bytes into a field of limit + 1.
bool set_array_text(char* field, size_t limit, Text t)
{
    if (t.size() > limit)
        return false;
    memcpy(field, t.data(), t.size());
    field[t.size()] = '\0';
    return true;
}

// A yes/no value: exactly one of the given characters, stored as its digit.
bool set_digit(uint32_t* field, Text t, Text accepted)
{
    if (t.size() != 1 || accepted.find(t[0]) == Text::npos)
        return false;
    *field = static_cast<uint32_t>(t[0] - '0');
    return true;
}

template <typename Field> bool set_digit_as(Field* field, Text t, Text accepted)
{
    uint32_t v = 0;
    if (!set_digit(&v, t, accepted))
        return false;
    *field = static_cast<Field>(v);
    return true;
}

bool number_in(Text t, int64_t low, int64_t high, int64_t* out)
{
    int64_t v = 0;
    if (conf_str2int64(t.data(), static_cast<uint32_t>(t.size()), &v) == 0 || v < low || v > high)
        return false;
    *out = v;
    return true;
}

template <typename Field> bool set_number(Field* field, Text t, int64_t low, int64_t high)
{
    int64_t v = 0;
    if (!number_in(t, low, high, &v))
        return false;
    *field = static_cast<Field>(v);
    return true;
}

struct CodeName {
    Text name;
    int32_t value;
};

template <typename Field, size_t N>
bool set_code(Field* field, Text t, const std::array<CodeName, N>& codes)
{
    for (const CodeName& c : codes)
        if (iequal(t, c.name)) {
            *field = static_cast<Field>(c.value);
            return true;
        }
    return false;
}

constexpr std::array<CodeName, 3> kLanguages = {{{"CN", 0}, {"EN", 1}, {"CNT_HK", 2}}};
constexpr std::array<CodeName, 10> kCharCodes = {{{"PG_UTF8", 1}, {"PG_GBK", 2}, {"PG_BIG5", 3},
    {"PG_ISO_8859_9", 4}, {"PG_EUC_JP", 5}, {"PG_EUC_KR", 6}, {"PG_KOI8R", 7}, {"PG_ISO_8859_1", 8},
    {"PG_GB18030", 10}, {"PG_ISO_8859_11", 11}}};
constexpr std::array<CodeName, 4> kProtocols = {{{"TCP", 0}, {"UDP", 1}, {"IPC", 2}, {"RDMA", 3}}};
constexpr std::array<CodeName, 4> kTrueFalse = {{{"1", 1}, {"TRUE", 1}, {"0", 0}, {"FALSE", 0}}};
constexpr std::array<CodeName, 2> kYesNo = {{{"Y", 1}, {"N", 0}}};

constexpr int64_t kU32Max = 0xFFFFFFFFLL;

// Appends one reconnect code unless it is there already; the array grows
// ten entries at a time.
void add_reconnect_code(conf_svc_conf* conf, int32_t code)
{
    for (uint32_t i = 0; i < conf->reconnect_error_count; i++)
        if (conf->reconnect_errors[i] == code)
            return;
    uint32_t count = conf->reconnect_error_count;
    if (count % CONF_RECONNECT_STEP == 0) {
        auto* grown = static_cast<int32_t*>(alloc((count + CONF_RECONNECT_STEP) * sizeof(int32_t)));
        if (grown == nullptr)
            return;
        if (count > 0)
            memcpy(grown, conf->reconnect_errors, count * sizeof(int32_t));
        release(conf->reconnect_errors);
        conf->reconnect_errors = grown;
    }
    conf->reconnect_errors[count] = code;
    conf->reconnect_error_count = count + 1;
}

bool set_reconnect_errors(conf_svc_conf* conf, Text t)
{
    for (;;) {
        size_t comma = t.find(',');
        int64_t code = 0;
        if (number_in(t.substr(0, comma), INT32_MIN, -1, &code))
            add_reconnect_code(conf, static_cast<int32_t>(code));
        if (comma == Text::npos)
            return true;
        t.remove_prefix(comma + 1);
    }
}

// Families: 0 stored under any mask, else the bits of the families that
// store the key.
using SvcSetter = bool (*)(conf_svc_conf*, Text);
struct SvcKey {
    Text name;
    uint32_t family;
    SvcSetter set;
};

constexpr uint32_t kZpi = CONF_FAMILY_ZPI;

// The per-service keys; before the first section they set the file-wide
// defaults.
constexpr std::array<SvcKey, 42> kSvcKeys = {{
    {"LANGUAGE", 0, [](conf_svc_conf* c, Text t) { return set_code(&c->language, t, kLanguages); }},
    {"CHAR_CODE", 0,
        [](conf_svc_conf* c, Text t) { return set_code(&c->char_code, t, kCharCodes); }},
    {"IPV6_ZID_FLAG", 0,
        [](conf_svc_conf* c, Text t) { return set_digit(&c->ipv6_zid_flag, t, "01"); }},
    {"IPV6_ZID", 0,
        [](conf_svc_conf* c, Text t) { return set_array_text(c->ipv6_zid, CONF_ZID_MAX_LEN, t); }},
    {"AUTO_RECONNECT", kZpi,
        [](conf_svc_conf* c, Text t) { return set_digit(&c->auto_reconnect, t, "01"); }},
    {"COMPRESS_MSG", kZpi,
        [](conf_svc_conf* c, Text t) { return set_digit(&c->compress_msg, t, "01"); }},
    {"CHAR_CHK", kZpi, [](conf_svc_conf* c, Text t) { return set_digit(&c->char_chk, t, "01"); }},
    {"C2P_REBUILD_MODE", kZpi,
        [](conf_svc_conf* c, Text t) { return set_digit(&c->c2p_rebuild_mode, t, "01"); }},
    {"DEC2DOUB", kZpi, [](conf_svc_conf* c, Text t) { return set_digit(&c->dec2doub, t, "01"); }},
    {"ENABLE_RS_CACHE", kZpi,
        [](conf_svc_conf* c, Text t) { return set_digit(&c->enable_rs_cache, t, "01"); }},
    {"LOGIN_ENCRYPT", kZpi,
        [](conf_svc_conf* c, Text t) { return set_digit(&c->login_encrypt, t, "01"); }},
    {"MSG_VALIDATE", kZpi,
        [](conf_svc_conf* c, Text t) { return set_digit(&c->msg_validate, t, "01"); }},
    {"PREPARE_OPTIMIZE", kZpi,
        [](conf_svc_conf* c, Text t) { return set_digit(&c->prepare_optimize, t, "01"); }},
    {"UDP_TRACE_MODE", kZpi,
        [](conf_svc_conf* c, Text t) { return set_digit(&c->udp_trace_mode, t, "01"); }},
    {"UKEY_LOGIN", kZpi,
        [](conf_svc_conf* c, Text t) { return set_digit(&c->ukey_login, t, "01"); }},
    {"LOGIN_ZSC_CTRL", kZpi,
        [](conf_svc_conf* c, Text t) { return set_code(&c->login_zsc_ctrl, t, kTrueFalse); }},
    {"LOGIN_MODE", kZpi,
        [](conf_svc_conf* c, Text t) { return set_digit_as(&c->login_mode, t, "01234"); }},
    {"LOGIN_PRIMARY", kZpi,
        [](conf_svc_conf* c, Text t) { return set_digit_as(&c->login_mode, t, "01234"); }},
    {"RW_SEPARATE", kZpi,
        [](conf_svc_conf* c, Text t) { return set_digit(&c->rw_separate, t, "014"); }},
    {"UDP_MODE", kZpi, [](conf_svc_conf* c, Text t) { return set_digit(&c->udp_mode, t, "12"); }},
    {"PROTOCOL_TYPE", kZpi,
        [](conf_svc_conf* c, Text t) { return set_code(&c->protocol_type, t, kProtocols); }},
    {"CONNECT_TIMEOUT", kZpi,
        [](conf_svc_conf* c, Text t) { return set_number(&c->connect_timeout, t, 0, kU32Max); }},
    {"EP_SELECTION", kZpi,
        [](conf_svc_conf* c, Text t) { return set_number(&c->ep_selector, t, 0, kU32Max); }},
    {"EP_SELECTOR", kZpi,
        [](conf_svc_conf* c, Text t) { return set_number(&c->ep_selector, t, 0, kU32Max); }},
    {"RS_CACHE_SIZE", kZpi,
        [](conf_svc_conf* c, Text t) { return set_number(&c->rs_cache_size, t, 1, 65535); }},
    {"RS_REFRESH_FREQ", kZpi,
        [](conf_svc_conf* c, Text t) { return set_number(&c->rs_refresh_freq, t, 0, 10000); }},
    {"RW_PERCENT", kZpi,
        [](conf_svc_conf* c, Text t) { return set_number(&c->rw_percent, t, 0, 100); }},
    {"SWITCH_TIME", kZpi,
        [](conf_svc_conf* c, Text t) { return set_number(&c->switch_times, t, 1, INT64_MAX); }},
    {"SWITCH_TIMES", kZpi,
        [](conf_svc_conf* c, Text t) { return set_number(&c->switch_times, t, 1, INT64_MAX); }},
    {"SWITCH_INTERVAL", kZpi,
        [](conf_svc_conf* c, Text t) { return set_number(&c->switch_interval, t, 1, INT64_MAX); }},
    {"TCP_ACK_TIMEOUT", kZpi,
        [](conf_svc_conf* c, Text t) { return set_number(&c->tcp_ack_timeout, t, 0, 100); }},
    {"TIME_ZONE", kZpi,
        [](conf_svc_conf* c, Text t) { return set_number(&c->time_zone, t, -779, 840); }},
    {"VARCHAR_MAXSZ_DESC", kZpi,
        [](conf_svc_conf* c, Text t) { return set_number(&c->varchar_maxsz_desc, t, 1, 32767); }},
    {"KEYWORDS", kZpi,
        [](conf_svc_conf* c, Text t) {
            return conf_reg_key_words(c, t.data(), static_cast<uint32_t>(t.size())) != 0;
        }},
    {"KEY_WORDS", kZpi,
        [](conf_svc_conf* c, Text t) {
            return conf_reg_key_words(c, t.data(), static_cast<uint32_t>(t.size())) != 0;
        }},
    {"PRIMARY_KEY", kZpi,
        [](conf_svc_conf* c, Text t) {
            return conf_reg_key_words(c, t.data(), static_cast<uint32_t>(t.size())) != 0;
        }},
    {"LOGIN_CERTIFICATE", kZpi,
        [](conf_svc_conf* c, Text t) {
            return set_array_text(c->login_certificate, CONF_TEXT_MAX_LEN, t);
        }},
    {"SHAKE_CRYPTO", kZpi,
        [](conf_svc_conf* c, Text t) {
            return set_array_text(c->shake_crypto, CONF_ZID_MAX_LEN, t);
        }},
    {"RECONNECTERRORS", kZpi, [](conf_svc_conf* c, Text t) { return set_reconnect_errors(c, t); }},
    {"OCI_MODE", CONF_FAMILY_OCI,
        [](conf_svc_conf* c, Text t) { return set_digit_as(&c->oci_mode, t, "0123"); }},
    {"ZCI_MODE", CONF_FAMILY_ZCI,
        [](conf_svc_conf* c, Text t) { return set_digit_as(&c->oci_mode, t, "0123"); }},
    {"BATCH_ERRORS_ADAPTIVE", CONF_FAMILY_OCI | CONF_FAMILY_ZCI,
        [](conf_svc_conf* c, Text t) { return set_digit_as(&c->batch_errors_adaptive, t, "01"); }},
}};

bool set_remap(conf_remap_lst** list, Text t);

using GlobalSetter = bool (*)(conf_global_conf*, Text);
struct GlobalKey {
    Text name;
    uint32_t family;
    GlobalSetter set;
};

constexpr uint32_t kXci = CONF_FAMILY_OCI | CONF_FAMILY_ZCI;

// The keys that only the part before the first section sets.
constexpr std::array<GlobalKey, 32> kGlobalKeys = {{
    {"USE_CON_POOL", kZpi,
        [](conf_global_conf* g, Text t) { return set_digit(&g->use_con_pool, t, "01"); }},
    {"CON_CACHE_SIZE", kZpi,
        [](conf_global_conf* g, Text t) { return set_number(&g->con_cache_size, t, 1, kU32Max); }},
    {"ZPI_TRACE", kZpi,
        [](conf_global_conf* g, Text t) {
            return t.size() <= CONF_TEXT_MAX_LEN && set_heap_text(&g->zpi_trace, t, false);
        }},
    {"ADDRESS_REMAP", kZpi,
        [](conf_global_conf* g, Text t) { return set_remap(&g->address_remap, t); }},
    {"USER_REMAP", kZpi, [](conf_global_conf* g, Text t) { return set_remap(&g->user_remap, t); }},
    {"UDP_MAX_IDLE", kZpi,
        [](conf_global_conf* g, Text t) { return set_number(&g->udp_max_idle, t, 5, 60); }},
    {"UDP_BTU_COUNT", kZpi,
        [](conf_global_conf* g, Text t) { return set_number(&g->udp_btu_count, t, 4, 32); }},
    {"SSL_CONFIG", kZpi,
        [](conf_global_conf* g, Text t) { return set_heap_text(&g->ssl_config, t, true); }},
    {"WALLET_LOCATION", kZpi | CONF_FAMILY_LOADER,
        [](conf_global_conf* g, Text t) {
            return set_array_text(g->wallet_location, CONF_TEXT_MAX_LEN, t);
        }},
    {"ZPI_TCP_DETECT", kZpi,
        [](conf_global_conf* g, Text t) { return set_digit(&g->zpi_tcp_detect, t, "01"); }},
    {"FNUM2CHAR_MODE", kZpi,
        [](conf_global_conf* g, Text t) { return set_digit(&g->fnum2char_mode, t, "012"); }},
    {"DETECT_TIMEOUT", kZpi,
        [](conf_global_conf* g, Text t) { return set_number(&g->detect_timeout, t, 0, kU32Max); }},
    {"LIBSSL_LOAD_PATH", kZpi,
        [](conf_global_conf* g, Text t) {
            return set_array_text(g->libssl_load_path, CONF_TEXT_MAX_LEN, t);
        }},
    {"OCI_TRACE", CONF_FAMILY_OCI,
        [](conf_global_conf* g, Text t) {
            return t.size() <= CONF_TEXT_MAX_LEN && set_heap_text(&g->xci_trace, t, false);
        }},
    {"ZCI_TRACE", CONF_FAMILY_ZCI,
        [](conf_global_conf* g, Text t) {
            return t.size() <= CONF_TEXT_MAX_LEN && set_heap_text(&g->xci_trace, t, false);
        }},
    {"OCI_ERR_MAP", CONF_FAMILY_OCI,
        [](conf_global_conf* g, Text t) { return set_heap_text(&g->xci_err_map, t, false); }},
    {"ZCI_ERR_MAP", CONF_FAMILY_ZCI,
        [](conf_global_conf* g, Text t) { return set_heap_text(&g->xci_err_map, t, false); }},
    {"OCI_VERSION", CONF_FAMILY_OCI,
        [](conf_global_conf* g, Text t) { return set_digit(&g->xci_version, t, "01"); }},
    {"ZCI_VERSION", CONF_FAMILY_ZCI,
        [](conf_global_conf* g, Text t) { return set_digit(&g->xci_version, t, "01"); }},
    {"OCI_ERRCODE_MODE", CONF_FAMILY_OCI,
        [](conf_global_conf* g, Text t) { return set_digit(&g->xci_errcode_mode, t, "01"); }},
    {"ZCI_ERRCODE_MODE", CONF_FAMILY_ZCI,
        [](conf_global_conf* g, Text t) { return set_digit(&g->xci_errcode_mode, t, "01"); }},
    {"OCI_ERRMSG_MODE", CONF_FAMILY_OCI,
        [](conf_global_conf* g, Text t) { return set_digit_as(&g->xci_errmsg_mode, t, "01"); }},
    {"ZCI_ERRMSG_MODE", CONF_FAMILY_ZCI,
        [](conf_global_conf* g, Text t) { return set_digit_as(&g->xci_errmsg_mode, t, "01"); }},
    {"DUMMY", CONF_FAMILY_LOADER,
        [](conf_global_conf* g, Text t) { return set_code(&g->dummy, t, kYesNo); }},
    {"DIRECT", CONF_FAMILY_LOADER,
        [](conf_global_conf* g, Text t) { return set_code(&g->direct, t, kYesNo); }},
    {"DUMP_CONN_STR", CONF_FAMILY_LOADER,
        [](conf_global_conf* g, Text t) { return set_heap_text(&g->dump_conn_str, t, false); }},
    {"DUMP_PASSWORD", CONF_FAMILY_LOADER,
        [](conf_global_conf* g, Text t) { return set_heap_text(&g->dump_password, t, true); }},
    {"ZPC_TRACE", CONF_FAMILY_ZPC,
        [](conf_global_conf* g, Text t) { return set_heap_text(&g->zpc_trace, t, false); }},
    {"CIPHER_PATH", CONF_FAMILY_CIPHER,
        [](conf_global_conf* g, Text t) { return set_heap_text(&g->cipher_path, t, false); }},
    {"AUTO_LOGIN", CONF_FAMILY_AUTO_LOGIN,
        [](conf_global_conf* g, Text t) { return set_heap_text(&g->auto_login, t, false); }},
    {"XA_TRACE", CONF_FAMILY_XA,
        [](conf_global_conf* g, Text t) { return set_digit(&g->xa_trace, t, "01"); }},
    {"LOGMNR_TRACE", CONF_FAMILY_LOGMNR,
        [](conf_global_conf* g, Text t) {
            // Unlike the other texts, a value over the limit clears the field.
            if (t.size() > CONF_TEXT_MAX_LEN) {
                release(g->logmnr_trace);
                g->logmnr_trace = nullptr;
                return false;
            }
            return set_heap_text(&g->logmnr_trace, t, false);
        }},
}};

// The keys of the product's other drivers: recognised so that their lines
// never define services, and otherwise skipped.
constexpr std::array<Text, 70> kIgnoredKeys = {"ALWAYS_ALLOW_COMMIT", "APP_NAME", "AUTO_COMMIT",
    "BATCH_ALLOW_MAX_ERRORS", "BATCH_CONTINUE_ON_ERROR", "BATCH_NOT_ON_CALL", "BATCH_TYPE",
    "BUF_PREFETCH", "BUFFER_TYPE", "CONTINUE_BATCH_ON_ERROR", "CLOB_AS_STRING", "CLUSTER",
    "COLUMN_NAME_CASE", "COLUMN_NAME_UPPER_CASE", "COMPATIBLE_MODE", "COMPRESS", "COMPRESS_ID",
    "COMMAND_TIMEOUT", "CONN_POOLING", "CONN_POOLSIZE", "CONN_POOL_CHECK", "DOSWITCH", "DO_SWITCH",
    "DATABASE_PRODUCT_NAME", "DB_ALIVE_CHECK_FREQ", "DBMD_CHK_PRV", "ESCAPE_PROCESS", "HOST",
    "IGNORE_CASE", "IS_BDTA_RS", "KERBEROS_LOGIN_CONF_PATH", "LOB_MODE", "LOG_DIR",
    "LOG_FLUSH_FREQ", "LOG_LEVEL", "LOGIN_STATUS", "LOG_SIZE", "MARK_CONF", "MAX_ROWS", "MPP_LOCAL",
    "MPP_OPT", "OS_AUTH_TYPE", "OS_NAME", "PASSWORD", "PORT", "PSTMT_POOL_SIZE",
    "PSTMT_POOL_VALID_TIME", "PSTMT_POOLING", "RESULT_SET_TYPE", "RW_AUTO_DISTRIBUTE",
    "RW_FILTER_TYPE", "RW_HA", "RW_IGNORE_SQL", "RW_STANDBY_RECOVER_TIME", "SCHEMA", "SESS_ENCODE",
    "SESSION_TIMEOUT", "SOCKET_TIMEOUT", "SSL_FILES_PATH", "SSL_KEYSTORE_PASS", "STAT_DIR",
    "STAT_ENABLE", "STAT_FLUSH_FREQ", "STAT_HIGH_FREQ_SQL_COUNT", "STAT_SLOW_SQL_COUNT",
    "STAT_SQL_MAX_COUNT", "STAT_SQL_REMOVE_MODE", "STMT_POOL_SIZE", "SERVER", "STMT_POOLING"};

bool wanted(uint32_t key_family, uint32_t mask)
{
    return key_family == 0 || (key_family & mask) != 0;
}

template <typename Key, size_t N> const Key* find_key(const std::array<Key, N>& keys, Text name)
{
    for (const Key& k : keys)
        if (iequal(k.name, name))
            return &k;
    return nullptr;
}

void remap_unlink(conf_remap_lst* list, conf_remap_obj* o)
{
    (o->prev != nullptr ? o->prev->next : list->first) = o->next;
    (o->next != nullptr ? o->next->prev : list->last) = o->prev;
    list->count--;
}

bool set_remap(conf_remap_lst** list, Text t)
{
    return conf_resolve_remap_obj(list, t.data(), static_cast<uint32_t>(t.size())) != 0;
}

void svc_unlink(conf_global_conf* conf, conf_svc_node* n)
{
    (n->prev != nullptr ? n->prev->next : conf->svc_first) = n->next;
    (n->next != nullptr ? n->next->prev : conf->svc_last) = n->prev;
    n->prev = n->next = nullptr;
    conf->svc_count--;
}

void svc_settings_free(conf_svc_node* node)
{
    if (node->conf == nullptr)
        return;
    conf_destory_svc_conf(node->conf);
    release(node->conf);
    node->conf = nullptr;
}

// A [section] header: the name between the brackets, untrimmed.
struct Header {
    bool is_header = false;
    Text name;
};

Header parse_header(Text line)
{
    Header h;
    if (line.empty() || line[0] != '[')
        return h;
    size_t close = line.find(']', 1);
    if (close == Text::npos)
        return h;
    Text rest = line.substr(close + 1);
    size_t i = 0;
    while (i < rest.size() && is_blank(rest[i]))
        i++;
    if (i < rest.size() && rest[i] != '#' && rest[i] != ';')
        return h;
    h.is_header = true;
    h.name = line.substr(1, close - 1);
    if (h.name.size() > CONF_KEY_MAX_LEN)
        h.name = Text();
    return h;
}

bool is_comment(Text line) { return !line.empty() && (line[0] == '#' || line[0] == ';'); }

struct KeyLine {
    Text key;
    Text value;
};

// Splits a KEY=(value) line; false for a line to skip.
bool decode(Text line, KeyLine* out)
{
    size_t eq = line.find('=');
    if (eq == Text::npos || eq == 0)
        return false;
    Text key = trim(line.substr(0, eq));
    if (key.empty() || key.size() > CONF_KEY_MAX_LEN)
        return false;
    size_t i = eq + 1;
    while (i < line.size() && is_blank(line[i]))
        i++;
    if (i >= line.size() || line[i] != '(')
        return false;
    size_t start = ++i;
    // Only SSL_CONFIG values may hold nested parentheses.
    const bool nested = iequal(key, "SSL_CONFIG");
    size_t depth = 1;
    for (; i < line.size(); i++) {
        if (line[i] == '(' && nested)
            depth++;
        else if (line[i] == ')' && --depth == 0)
            break;
    }
    if (i >= line.size())
        return false;
    Text value = trim(line.substr(start, i - start));
    // Keys and values are kept as NUL-ended texts, which cannot hold a NUL.
    if (value.empty() || key.find('\0') != Text::npos || value.find('\0') != Text::npos)
        return false;
    out->key = key;
    out->value = value;
    return true;
}

// The state of the section being read.
struct Section {
    bool active = false;     // its service existed at the header
    bool recognised = false; // the per-service setter knew a key of it
    Text name;
    conf_svc_conf* record = nullptr; // the record at hand
};

// Hands a section's record to its service when the section set anything.
void finish_section(conf_global_conf* conf, Section* s)
{
    if (!s->active || !s->recognised || s->record == nullptr)
        return;
    conf_svc_node* node
        = conf_get_svc_node(conf, s->name.data(), static_cast<uint32_t>(s->name.size()));
    if (node == nullptr)
        return; // its replacement node could not be allocated
    svc_settings_free(node);
    node->conf = s->record;
    s->record = nullptr;
}

void add_service(uint32_t family, conf_global_conf* conf, const KeyLine& kl)
{
    if ((family & CONF_FAMILY_SVC_MASK) != 0)
        conf_add_svc_node(conf, kl.key.data(), static_cast<uint32_t>(kl.key.size()),
            kl.value.data(), static_cast<uint32_t>(kl.value.size()));
}

void join_path(char* path, Text folder, Text file)
{
    memcpy(path, folder.data(), folder.size());
    size_t n = folder.size();
    if (n == 0 || path[n - 1] != '/')
        path[n++] = '/';
    memcpy(path + n, file.data(), file.size());
    path[n + file.size()] = '\0';
}

} // namespace

extern "C" {

int32_t conf_set_root_path(const char* prefix)
{
    g_root[0] = '\0';
    if (prefix == nullptr)
        return 1;
    size_t len = strlen(prefix);
    if (len > kRootMax)
        return 0;
    memcpy(g_root, prefix, len + 1);
    return 1;
}

char* conf_get_zqsvc_path_in_dir(const char* folder, char* path)
{
    if (folder == nullptr || path == nullptr)
        return nullptr;
    size_t len = strlen(folder);
    if (len == 0 || len > ZQ_PATH_MAX_LEN)
        return nullptr;
    join_path(path, Text(folder, len), CONF_SVC_FILE_NAME);
    if (os_file_is_exist(path) != 0)
        return path;
    path[0] = '\0';
    return nullptr;
}

char* conf_get_zqsvc_path(char* path)
{
    if (path == nullptr)
        return nullptr;
    char folder[ZQ_PATH_BUF_LEN];
    if (get_env_zqsvc_path(folder) != 0 && conf_get_zqsvc_path_in_dir(folder, path) != nullptr)
        return path;
    char etc[kRootMax + sizeof(CONF_SVC_DEFAULT_DIR)];
    size_t root = strlen(g_root);
    memcpy(etc, g_root, root);
    memcpy(etc + root, CONF_SVC_DEFAULT_DIR, sizeof(CONF_SVC_DEFAULT_DIR));
    return conf_get_zqsvc_path_in_dir(etc, path);
}

int32_t conf_trim_str(const char* first, const char* last, uint32_t limit, char* dest)
{
    if (first == nullptr || last == nullptr || dest == nullptr || last < first)
        return 2;
    Text t = trim(Text(first, static_cast<size_t>(last - first) + 1));
    if (t.empty())
        return 2;
    if (t.size() > limit)
        return 0;
    memcpy(dest, t.data(), t.size());
    dest[t.size()] = '\0';
    return 1;
}

int32_t conf_str2int64(const char* text, uint32_t length, int64_t* value)
{
    if (text == nullptr || value == nullptr)
        return 0;
    Text t = trim(Text(text, length));
    if (t.empty() || t.size() > 64)
        return 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty())
        return 0;
    for (char c : t)
        if (c < '0' || c > '9')
            return 0;
    while (t.size() > 1 && t[0] == '0')
        t.remove_prefix(1);
    // 19 significant digits reach past the range only when positive; a
    // negative number of 19 digits is refused as the rule says.
    if (t.size() > 19 || (t.size() == 19 && (negative || t > Text("9223372036854775807"))))
        return 0;
    int64_t v = 0;
    for (char c : t)
        v = v * 10 + (c - '0');
    *value = negative ? -v : v;
    return 1;
}

void conf_init_svc_conf(conf_svc_conf* c)
{
    if (c == nullptr)
        return;
    memset(c, 0, sizeof *c);
    c->time_zone = CONF_UNSET_TIME_ZONE;
    c->language = CONF_UNSET_CODE;
    c->char_code = CONF_UNSET_CODE;
    c->compress_msg = CONF_UNSET_FLAG;
    c->login_encrypt = CONF_UNSET_FLAG;
    c->enable_rs_cache = CONF_UNSET_FLAG;
    c->rs_cache_size = CONF_UNSET_U32;
    c->rs_refresh_freq = CONF_UNSET_U32;
    c->login_mode = CONF_UNSET_I16;
    c->ep_selector = CONF_UNSET_U32;
    c->auto_reconnect = CONF_UNSET_U32;
    c->switch_times = CONF_UNSET_I64;
    c->switch_interval = CONF_UNSET_I64;
    c->dec2doub = CONF_UNSET_FLAG;
    c->char_chk = CONF_UNSET_FLAG;
    c->rw_separate = CONF_UNSET_FLAG;
    c->rw_percent = CONF_UNSET_U32;
    c->protocol_type = CONF_UNSET_I32;
    c->udp_mode = CONF_UNSET_U32;
    c->udp_trace_mode = CONF_UNSET_U32;
    c->ipv6_zid_flag = CONF_UNSET_FLAG;
    c->connect_timeout = CONF_UNSET_U32;
    c->login_zsc_ctrl = CONF_UNSET_FLAG;
    c->tcp_ack_timeout = CONF_UNSET_U32;
    c->prepare_optimize = CONF_UNSET_FLAG;
    c->varchar_maxsz_desc = CONF_UNSET_U32;
    c->c2p_rebuild_mode = CONF_UNSET_U32;
    c->msg_validate = CONF_UNSET_FLAG;
    c->ukey_login = CONF_UNSET_FLAG;
    c->oci_mode = CONF_UNSET_I32;
    c->batch_errors_adaptive = CONF_UNSET_I32;
}

void conf_init_global_conf(conf_global_conf* g)
{
    if (g == nullptr)
        return;
    memset(g, 0, sizeof *g);
    conf_init_svc_conf(&g->svc_conf);
    g->use_con_pool = CONF_UNSET_FLAG;
    g->con_cache_size = CONF_UNSET_U32;
    g->udp_max_idle = CONF_UNSET_U32;
    g->udp_btu_count = CONF_UNSET_U32;
    g->zpi_tcp_detect = CONF_UNSET_FLAG;
    g->fnum2char_mode = CONF_UNSET_U32;
    g->detect_timeout = CONF_UNSET_U32;
    g->xci_errcode_mode = CONF_UNSET_U32;
    g->xci_errmsg_mode = CONF_UNSET_I16;
    g->xci_version = CONF_UNSET_U32;
    g->dummy = CONF_UNSET_FLAG;
    g->direct = CONF_UNSET_FLAG;
    g->xa_trace = CONF_UNSET_FLAG;
}

void conf_destory_svc_conf(conf_svc_conf* c)
{
    if (c == nullptr)
        return;
    release(c->key_words);
    release(c->reconnect_errors);
    conf_init_svc_conf(c);
}

void conf_destroy_global_conf(conf_global_conf* g)
{
    if (g == nullptr)
        return;
    conf_destory_svc_conf(&g->svc_conf);
    conf_remap_lst_free(g->address_remap);
    conf_remap_lst_free(g->user_remap);
    release_wiped(g->ssl_config);
    release_wiped(g->dump_password);
    for (char* text : {g->zpi_trace, g->xci_trace, g->xci_err_map, g->dump_conn_str, g->zpc_trace,
             g->cipher_path, g->auto_login, g->logmnr_trace})
        release(text);
    for (conf_svc_node* n = g->svc_first; n != nullptr;) {
        conf_svc_node* next = n->next;
        conf_svc_node_free(n);
        n = next;
    }
    conf_init_global_conf(g);
}

void conf_svc_node_free(conf_svc_node* node)
{
    if (node == nullptr)
        return;
    svc_settings_free(node);
    release(node);
}

conf_svc_node* conf_svc_node_create(
    const char* name, uint32_t name_len, const char* svr_lst, uint32_t svr_len)
{
    if (name == nullptr && name_len != 0)
        return nullptr;
    auto* node = static_cast<conf_svc_node*>(
        alloc(sizeof(conf_svc_node) + static_cast<size_t>(name_len) + 1 + svr_len + 1));
    if (node == nullptr)
        return nullptr;
    char* texts = reinterpret_cast<char*>(node + 1);
    node->name = texts;
    if (name_len > 0)
        memcpy(node->name, name, name_len);
    node->name[name_len] = '\0';
    node->svr_lst = texts + name_len + 1;
    if (svr_len > 0)
        memcpy(node->svr_lst, svr_lst, svr_len);
    node->svr_lst[svr_len] = '\0';
    node->conf = nullptr;
    node->prev = node->next = nullptr;
    return node;
}

conf_svc_node* conf_get_svc_node(conf_global_conf* conf, const char* name, uint32_t length)
{
    if (conf == nullptr)
        return nullptr;
    Text wanted_name = view(name, length);
    for (conf_svc_node* n = conf->svc_first; n != nullptr; n = n->next)
        if (iequal(n->name, wanted_name))
            return n;
    return nullptr;
}

int32_t conf_add_svc_node(conf_global_conf* conf, const char* name, uint32_t name_len,
    const char* svr_lst, uint32_t svr_len)
{
    if (conf == nullptr)
        return 0;
    // The old definition goes first, so that a failed allocation leaves the
    // service out rather than stale.
    if (conf_svc_node* old = conf_get_svc_node(conf, name, name_len)) {
        svc_unlink(conf, old);
        conf_svc_node_free(old);
    }
    conf_svc_node* node = conf_svc_node_create(name, name_len, svr_lst, svr_len);
    if (node == nullptr)
        return 0;
    node->prev = conf->svc_last;
    (conf->svc_last != nullptr ? conf->svc_last->next : conf->svc_first) = node;
    conf->svc_last = node;
    conf->svc_count++;
    return 1;
}

conf_remap_obj* conf_rempa_obj_exist(conf_remap_lst* list, const char* from, uint32_t length)
{
    if (list == nullptr)
        return nullptr;
    Text f = view(from, length);
    for (conf_remap_obj* o = list->first; o != nullptr; o = o->next)
        if (iequal(o->from, f))
            return o;
    return nullptr;
}

void conf_remap_lst_free(conf_remap_lst* list)
{
    if (list == nullptr)
        return;
    for (conf_remap_obj* o = list->first; o != nullptr;) {
        conf_remap_obj* next = o->next;
        release(o);
        o = next;
    }
    release(list);
}

int32_t conf_resolve_remap_obj(conf_remap_lst** list, const char* value, uint32_t length)
{
    if (list == nullptr || value == nullptr)
        return 0;
    Text v(value, length);
    size_t comma = v.find(',');
    if (comma == Text::npos)
        return 0;
    Text from = trim(v.substr(0, comma));
    Text to = trim(v.substr(comma + 1));
    if (from.empty() || to.empty() || from.size() > CONF_REMAP_SIDE_MAX_LEN
        || to.size() > CONF_REMAP_SIDE_MAX_LEN)
        return 0;
    if (*list == nullptr) {
        auto* fresh = static_cast<conf_remap_lst*>(alloc(sizeof(conf_remap_lst)));
        if (fresh == nullptr)
            return 0;
        fresh->count = 0;
        fresh->first = fresh->last = nullptr;
        *list = fresh;
    }
    auto* o = static_cast<conf_remap_obj*>(
        alloc(sizeof(conf_remap_obj) + from.size() + 1 + to.size() + 1));
    if (o == nullptr)
        return 0;
    char* texts = reinterpret_cast<char*>(o + 1);
    o->from = texts;
    memcpy(o->from, from.data(), from.size());
    o->from[from.size()] = '\0';
    o->to = texts + from.size() + 1;
    memcpy(o->to, to.data(), to.size());
    o->to[to.size()] = '\0';
    if (conf_remap_obj* old
        = conf_rempa_obj_exist(*list, from.data(), static_cast<uint32_t>(from.size()))) {
        remap_unlink(*list, old);
        release(old);
    }
    o->next = nullptr;
    o->prev = (*list)->last;
    ((*list)->last != nullptr ? (*list)->last->next : (*list)->first) = o;
    (*list)->last = o;
    (*list)->count++;
    return 1;
}

int32_t conf_reg_key_words(conf_svc_conf* conf, const char* value, uint32_t length)
{
    if (conf == nullptr || value == nullptr)
        return 0;
    return set_heap_text(&conf->key_words, Text(value, length), false) ? 1 : 0;
}

int32_t conf_is_unsupport_preset_item_name(const char* key, uint32_t length)
{
    Text k = view(key, length);
    for (Text ignored : kIgnoredKeys)
        if (iequal(ignored, k))
            return 1;
    return 0;
}

int32_t conf_is_preset_item_name(const char* key, uint32_t length)
{
    Text k = view(key, length);
    if (find_key(kSvcKeys, k) != nullptr || find_key(kGlobalKeys, k) != nullptr)
        return 1;
    return conf_is_unsupport_preset_item_name(key, length) != 0 ? 0 : 2;
}

int32_t conf_set_svc_value(uint32_t family, conf_svc_conf* conf, const char* key, uint32_t key_len,
    const char* value, uint32_t value_len)
{
    if (conf == nullptr)
        return 0;
    const SvcKey* k = find_key(kSvcKeys, view(key, key_len));
    if (k == nullptr || !wanted(k->family, family))
        return 0;
    k->set(conf, view(value, value_len));
    return 1;
}

int32_t conf_set_global_value(uint32_t family, conf_global_conf* conf, const char* key,
    uint32_t key_len, const char* value, uint32_t value_len)
{
    if (conf == nullptr)
        return 0;
    const GlobalKey* k = find_key(kGlobalKeys, view(key, key_len));
    if (k == nullptr || !wanted(k->family, family))
        return 0;
    k->set(conf, view(value, value_len));
    return 1;
}

int32_t conf_is_newline(const char* p, const char* end)
{
    if (p == nullptr || p >= end)
        return 0;
    if (*p == '\n')
        return 1;
    if (*p != '\r')
        return 0;
    // A CR alone ends its line as well; it never swallows the next byte.
    return p + 1 < end && p[1] == '\n' ? 2 : 1;
}

int32_t conf_is_empty_line(const char* p, const char* end)
{
    if (p == nullptr || p >= end)
        return 0;
    return conf_is_newline(p, end) != 0 || is_blank(*p) ? 1 : 0;
}

int32_t conf_read_line(const char** cursor, const char* end, const char** line, uint32_t* length)
{
    const char* p = *cursor;
    while (conf_is_empty_line(p, end) != 0)
        p++;
    if (p >= end) {
        *cursor = end;
        return 0;
    }
    const char* start = p;
    while (p < end && conf_is_newline(p, end) == 0)
        p++;
    *line = start;
    *length = static_cast<uint32_t>(p - start);
    *cursor = p + conf_is_newline(p, end);
    return 1;
}

int32_t conf_is_svc_name(const char* line, uint32_t length, const char** name, uint32_t* name_len)
{
    Header h = parse_header(view(line, length));
    if (!h.is_header)
        return 0;
    if (name != nullptr)
        *name = h.name.data();
    if (name_len != nullptr)
        *name_len = static_cast<uint32_t>(h.name.size());
    return 1;
}

int32_t conf_decode_line(const char* line, uint32_t length, const char** key, uint32_t* key_len,
    const char** value, uint32_t* value_len)
{
    KeyLine kl;
    if (line == nullptr || !decode(Text(line, length), &kl))
        return 0;
    *key = kl.key.data();
    *key_len = static_cast<uint32_t>(kl.key.size());
    *value = kl.value.data();
    *value_len = static_cast<uint32_t>(kl.value.size());
    return 1;
}

void conf_get_svc_conf_value(
    uint32_t family, conf_global_conf* conf, const char* text, uint64_t length)
{
    if (conf == nullptr || text == nullptr)
        return;
    const char* cursor = text;
    const char* end = text + length;
    const char* line = nullptr;
    uint32_t len = 0;
    Section section;
    while (conf_read_line(&cursor, end, &line, &len) != 0) {
        Text l(line, len);
        if (is_comment(l))
            continue;
        Header h = parse_header(l);
        if (h.is_header) {
            finish_section(conf, &section);
            section.name = h.name;
            section.recognised = false;
            conf_svc_node* node
                = conf_get_svc_node(conf, h.name.data(), static_cast<uint32_t>(h.name.size()));
            section.active = node != nullptr;
            if (node == nullptr)
                continue;
            svc_settings_free(node);
            if (section.record == nullptr)
                section.record = static_cast<conf_svc_conf*>(alloc(sizeof(conf_svc_conf)));
            else
                conf_destory_svc_conf(section.record);
            conf_init_svc_conf(section.record);
            continue;
        }
        KeyLine kl;
        if (!decode(l, &kl))
            continue;
        int32_t kind
            = conf_is_preset_item_name(kl.key.data(), static_cast<uint32_t>(kl.key.size()));
        if (kind == 2) {
            add_service(family, conf, kl);
        } else if (kind == 1 && section.active && section.record != nullptr
            && conf_set_svc_value(family, section.record, kl.key.data(),
                   static_cast<uint32_t>(kl.key.size()), kl.value.data(),
                   static_cast<uint32_t>(kl.value.size()))
                != 0) {
            section.recognised = true;
        }
    }
    finish_section(conf, &section);
    if (section.record != nullptr) {
        conf_destory_svc_conf(section.record);
        release(section.record);
    }
}

void conf_read_contains_svc_node(
    uint32_t family, conf_global_conf* conf, const char* text, uint64_t length)
{
    if (conf == nullptr || text == nullptr)
        return;
    const char* cursor = text;
    const char* end = text + length;
    const char* line = nullptr;
    uint32_t len = 0;
    while (conf_read_line(&cursor, end, &line, &len) != 0) {
        Text l(line, len);
        if (is_comment(l))
            continue;
        if (parse_header(l).is_header) {
            if ((family & CONF_FAMILY_SVC_MASK) != 0)
                conf_get_svc_conf_value(family, conf, line, static_cast<uint64_t>(end - line));
            return;
        }
        KeyLine kl;
        if (!decode(l, &kl))
            continue;
        const char* k = kl.key.data();
        auto klen = static_cast<uint32_t>(kl.key.size());
        const char* v = kl.value.data();
        auto vlen = static_cast<uint32_t>(kl.value.size());
        switch (conf_is_preset_item_name(k, klen)) {
        case 1:
            if (conf_set_svc_value(family, &conf->svc_conf, k, klen, v, vlen) == 0)
                conf_set_global_value(family, conf, k, klen, v, vlen);
            break;
        case 2: add_service(family, conf, kl); break;
        default: break;
        }
    }
}

void conf_get_global_conf_value_with_path(uint32_t family, const char* path, conf_global_conf* conf)
{
    if (conf == nullptr)
        return;
    conf_init_global_conf(conf);
    if (path == nullptr || path[0] == '\0')
        return;
    os_file_handle fd = os_file_open_normal_rd(path, 0);
    if (fd == OS_FILE_HANDLE_INVALID)
        return;
    if (!os_handle_is_local(fd)) {
        os_file_close_normal_ex(fd);
        return;
    }
    uint64_t size = os_file_size_in_bytes(fd);
    auto* buffer = size == 0 ? nullptr : static_cast<char*>(alloc(size));
    if (buffer == nullptr) {
        os_file_close_normal_ex(fd);
        return;
    }
    int64_t got = os_pread_low(fd, buffer, size, 0);
    os_file_close_normal_ex(fd);
    if (got > 0)
        conf_read_contains_svc_node(family, conf, buffer, static_cast<uint64_t>(got));
    // The file may hold key passwords.
    explicit_bzero(buffer, size);
    release(buffer);
}

void conf_get_global_conf_value2(
    uint32_t family, conf_global_conf* conf, char* path, int64_t* mtime)
{
    if (conf == nullptr)
        return;
    char found[CONF_SVC_PATH_BUF_LEN];
    const char* located = conf_get_zqsvc_path(found);
    if (path != nullptr)
        strcpy(path, located != nullptr ? located : "");
    if (mtime != nullptr)
        *mtime = located != nullptr ? conf_get_zqsvc_mtime(located) : 0;
    if (located == nullptr) {
        conf_init_global_conf(conf);
        return;
    }
    conf_get_global_conf_value_with_path(family, located, conf);
}

void conf_get_global_conf_value(uint32_t family, conf_global_conf* conf)
{
    conf_get_global_conf_value2(family, conf, nullptr, nullptr);
}

int64_t conf_get_zqsvc_mtime(const char* path)
{
    struct stat st { };
    if (path == nullptr || stat(path, &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtime);
}

int32_t conf_svc_node_need_refresh(const char* path, int64_t* saved)
{
    if (saved == nullptr)
        return 0;
    int64_t now = conf_get_zqsvc_mtime(path);
    if (now == *saved)
        return 0;
    *saved = now;
    return 1;
}

} // extern "C"
