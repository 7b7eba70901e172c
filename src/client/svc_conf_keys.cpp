/*
 * The settings of the client service file, one row per setting, and all
 * that the rows drive: finding a key, reading and storing its value, the
 * unset values of a record and the freeing of what it owns, handing the
 * file's values to the module at start-up, and describing the module's
 * settings to a host. Adding a key is adding a row.
 */
#include "client/svc_conf_keys.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <iterator>
#include <type_traits>

#include "client/api_trace.h"
#include "client/module.h"
#include "client/svc_conf_parse.h"
#include "common/row_fields.h"
#include "os/mutex.h"

namespace ziz_conf {
namespace {

// ------------------------------------------------------------ the columns

// How a field is kept, taken from the member's own type: the two kinds of
// this table's own are the reconnect codes and the remap lists.
using ziz_rows::Store;
using ziz_rows::is_number;
// These two give the spare kinds of ziz_rows a meaning here. kOwn1 and kOwn2 stand for the pointer
// types in the order store_of passes them, so the two places have to change together.
constexpr Store kCodesStore = Store::kOwn1;
constexpr Store kRemapStore = Store::kOwn2;

// Reconnect codes are recognised by the type int32_t* and remap lists by conf_remap_lst*. With the
// two swapped, rows_fit would find the kCodes and kFromTo rows on the wrong kind of field and the
// build would stop.
template <typename T> constexpr Store store_of()
{
    return ziz_rows::store_of<T, int32_t*, conf_remap_lst*>();
}

// Tells where a member lies and how it is kept, so that one loop over the rows can reach members
// of different types. Offset and size have 16 bits; the macros below fill them inside braces,
// where a constant that does not fit is refused at compile time instead of being cut short.
struct Field {
    bool file_wide = false; // in conf_global_conf itself, else in a conf_svc_conf
    uint16_t offset = 0;
    // Matters for a char array, where store_text takes it as the bound; a heap text is bounded by
    // Accept::limit instead.
    uint16_t size = 0;
    Store store = Store::kNone;
};

// Offset, size and kind all come from the member itself, so changing a member's type in the record
// also changes how its row stores it, and rows_fit then checks the new kind against the rule.
#define SVC_FIELD(member)                                                                          \
    Field { false, offsetof(conf_svc_conf, member), sizeof(conf_svc_conf::member),                 \
        store_of<decltype(conf_svc_conf::member)>() }
#define FILE_FIELD(member)                                                                         \
    Field { true, offsetof(conf_global_conf, member), sizeof(conf_global_conf::member),            \
        store_of<decltype(conf_global_conf::member)>() }

struct CodeName {
    Text name;
    int32_t value;
};

// How a value is read. A refused value leaves the field as it was.
enum class Rule : uint8_t {
    kNone,
    kDigit,       // one of the accepted characters, stored as its digit
    kName,        // one of the names, in any case, stored as its number
    kRange,       // a decimal number from low to high
    kText,        // a text of at most limit bytes (0: any; a char array: its size)
    kTextOrClear, // as kText, but a longer text clears the field
    kCodes,       // reconnect codes separated by commas, accumulating
    kFromTo,      // "from,to", an entry of a remap list
};

// The rule decides which of the other members count: digits for kDigit, names and n_names for
// kName, low and high for kRange, limit for the two text rules. The rest keep their defaults and
// are not read.
struct Accept {
    Rule rule = Rule::kNone;
    Text digits = {};
    // Points into a table instead of holding a copy, so the table must outlive the row; the tables
    // below are constants at namespace scope.
    const CodeName* names = nullptr;
    size_t n_names = 0;
    int64_t low = 0;
    int64_t high = 0;
    uint32_t limit = 0;
};

constexpr Accept digits(Text accepted) { return {.rule = Rule::kDigit, .digits = accepted}; }
// The length is taken from the array's type, so a name added to a table is searched without a
// count to keep in step.
template <size_t N> constexpr Accept names(const std::array<CodeName, N>& table)
{
    return {.rule = Rule::kName, .names = table.data(), .n_names = N};
}
constexpr Accept range(int64_t low, int64_t high)
{
    return {.rule = Rule::kRange, .low = low, .high = high};
}
// Without an argument the limit is 0, which store_text takes as no limit, not as a text of no
// length.
constexpr Accept text(uint32_t limit = 0) { return {.rule = Rule::kText, .limit = limit}; }
constexpr Accept text_or_clear(uint32_t limit)
{
    return {.rule = Rule::kTextOrClear, .limit = limit};
}
constexpr Accept codes() { return {.rule = Rule::kCodes}; }
constexpr Accept from_to() { return {.rule = Rule::kFromTo}; }

// A record value as a module setter takes it.
struct Given {
    // For the reconnect codes this is the length of the array in owned.
    int64_t number = 0;
    // Points at the record's own bytes, so it is good only while the record keeps that value.
    const char* text = nullptr;
    void* owned = nullptr; // a list or array that moves into the module
};

using Apply = void (*)(const Given&);
using ApplyToService = void (*)(const char* service, const Given&);
using Show = void (*)(std::string& out);

// Picks the type of a setter's first parameter. Setters with more parameters match too, but
// to_module calls with one argument, so those need a function of their own, such as
// codes_to_module.
template <typename F> struct first_arg;
template <typename R, typename A, typename... More> struct first_arg<R (*)(A, More...)> {
    using type = A;
};

// Calls a module setter with the value converted to its parameter.
template <auto Set> void to_module(const Given& g)
{
    using Arg = typename first_arg<decltype(Set)>::type;
    // A const char* is a pointer as well, so this test has to come before the general pointer
    // test; otherwise a text setter would be handed owned, which is null for a text.
    if constexpr (std::is_same_v<Arg, const char*>)
        Set(g.text);
    else if constexpr (std::is_pointer_v<Arg>)
        Set(static_cast<Arg>(g.owned));
    else
        Set(static_cast<Arg>(g.number));
}

// The setter takes the array and its length as two arguments, which to_module cannot supply. given
// has put the length into number.
void codes_to_module(const Given& g)
{
    zpi_mdl_set_reconnect_errors(static_cast<int32_t*>(g.owned), static_cast<int32_t>(g.number));
}
// The file-wide key words go in without a service name and with 0 as the last argument; the
// per-service call below passes the name and 1.
void key_words_to_module(const Given& g) { zpi_mdl_set_key_words(nullptr, g.text, 0); }
void key_words_to_service(const char* service, const Given& g)
{
    zpi_mdl_set_key_words(service, g.text, 1);
}

// Appends a module getter's value: a text as it is, a number in decimal.
template <auto Get> void shown(std::string& out)
{
    // A text getter has to return a terminated, non-null text, since append reads up to the
    // terminator. The branch is chosen at compile time by the getter's return type.
    const auto value = Get();
    if constexpr (std::is_pointer_v<decltype(value)>)
        out.append(value);
    else
        out.append(std::to_string(value));
}

void show_wallet(std::string& out)
{
    // The getter fills a buffer of the caller's, unlike the getters that shown handles, which
    // return their value; hence a function of its own.
    char wallet[ZPI_MDL_PATH_SIZE];
    zpi_mdl_get_wallet_dir(wallet);
    out.append(wallet);
}
// A trace that is off is described as 0, whatever file name the trace getter would give.
void show_trace(std::string& out) { out.append(zpi_trace_is_on() ? zpi_trace_get_file() : "0"); }
void show_codes(std::string& out)
{
    // With a count of 0 the loop does not touch codes, so the null start value is never read and
    // the result is "()". Two codes -10 and -20 give "(-10,-20)".
    int32_t* codes = nullptr;
    int32_t count = 0;
    zpi_mdl_get_reconnect_errors(&codes, &count);
    out.append("(");
    for (int32_t i = 0; i < count; i++)
        out.append(i == 0 ? "" : ",").append(std::to_string(codes[i]));
    out.append(")");
}

// The family belongs to the name and not to the row, so two names of one row can answer to
// different masks: OCI_MODE and ZCI_MODE share the field oci_mode, but each is stored under its
// own bit.
struct KeyName {
    Text name;
    uint32_t family; // the mask bits that store it; 0 stores it under any mask
};

}  // namespace

// Declared outside the unnamed namespace because find_key hands out pointers to rows in a Key. The
// defaults describe a row that does nothing, so each row below names just what it needs.
struct Setting {
    // Unused places have an empty name and are skipped when kNames is built. The first name is the
    // one describe prints, even if the file used another of them.
    KeyName keys[3] = {}; // its names in the file; none for a value that is only described
    Field field = {};     // where a reading of the file keeps it
    Accept accept = {};   // how its value is read
    // init_fields writes it and given compares with it, so a file that spells out exactly this
    // number looks the same as one that leaves the key away. It plays no part for texts, lists and
    // arrays, whose unset state is null or empty.
    int64_t unset = 0;  // a number's value when the file does not give it
    bool secret = false;  // wiped before its memory is freed
    bool nests = false;   // its value may hold parentheses of its own
    // Null where the value stays in the record and start-up has nothing to hand over;
    // apply_to_module passes over such a row.
    Apply apply = nullptr;  // the module setter of its file-wide value
    ApplyToService apply_to_service = nullptr; // the module's table of per-service values
    Show show = nullptr;    // how a host sees the module's value
    Text label = {};        // the described name of a row without a key
};

namespace {

// Not a bit but the absence of bits: wanted accepts family 0 under any mask, even a mask of 0.
constexpr uint32_t kAny = 0;
constexpr uint32_t kZpi = CONF_FAMILY_ZPI;
constexpr uint32_t kOci = CONF_FAMILY_OCI;
constexpr uint32_t kZci = CONF_FAMILY_ZCI;
constexpr uint32_t kLoader = CONF_FAMILY_LOADER;
constexpr int64_t kU32Max = 0xFFFFFFFFLL;

constexpr std::array<CodeName, 3> kLanguages = {{{"CN", 0}, {"EN", 1}, {"CNT_HK", 2}}};
// The numbers skip 9, so a name's place in the table is not its code and the code has to be
// written out with each name.
constexpr std::array<CodeName, 10> kCharCodes = {{{"PG_UTF8", 1}, {"PG_GBK", 2}, {"PG_BIG5", 3},
    {"PG_ISO_8859_9", 4}, {"PG_EUC_JP", 5}, {"PG_EUC_KR", 6}, {"PG_KOI8R", 7}, {"PG_ISO_8859_1", 8},
    {"PG_GB18030", 10}, {"PG_ISO_8859_11", 11}}};
constexpr std::array<CodeName, 4> kProtocols = {{{"TCP", 0}, {"UDP", 1}, {"IPC", 2}, {"RDMA", 3}}};
// Two spellings share each number. The search compares whole names, so "1" and "true" both store
// 1, while "10" matches nothing and leaves the field alone.
constexpr std::array<CodeName, 4> kTrueFalse = {{{"1", 1}, {"TRUE", 1}, {"0", 0}, {"FALSE", 0}}};
constexpr std::array<CodeName, 2> kYesNo = {{{"Y", 1}, {"N", 0}}};

// ---------------------------------------------------------------- the rows

// In the order start-up applies them and a host sees them described. The
// per-service settings come first: before the first section they are the
// file-wide defaults, inside a section the service's own.
constexpr Setting kSettings[] = {
    {.keys = {{"LANGUAGE", kAny}}, .field = SVC_FIELD(language), .accept = names(kLanguages),
        .unset = CONF_UNSET_CODE, .apply = to_module<zpi_mdl_set_langid>,
        .show = shown<zpi_mdl_get_langid>},
    {.keys = {{"CHAR_CODE", kAny}}, .field = SVC_FIELD(char_code), .accept = names(kCharCodes),
        .unset = CONF_UNSET_CODE, .apply = to_module<zpi_mdl_set_local_coding>,
        .show = shown<zpi_mdl_get_local_coding>},
    {.keys = {{"TIME_ZONE", kZpi}}, .field = SVC_FIELD(time_zone), .accept = range(-779, 840),
        .unset = CONF_UNSET_TIME_ZONE, .apply = to_module<zpi_mdl_set_tz>,
        .show = shown<zpi_mdl_get_tz>},
    {.keys = {{"COMPRESS_MSG", kZpi}}, .field = SVC_FIELD(compress_msg), .accept = digits("01"),
        .unset = CONF_UNSET_FLAG, .apply = to_module<zpi_mdl_set_compress_msg>,
        .show = shown<zpi_mdl_get_compress_msg>},
    // Start-up picks the compressor from the libraries it loads.
    {.show = shown<zpi_mdl_get_msgcpr_fun_id>, .label = "# message compressor"},
    {.keys = {{"SWITCH_TIMES", kZpi}, {"SWITCH_TIME", kZpi}}, .field = SVC_FIELD(switch_times),
        .accept = range(1, INT64_MAX), .unset = CONF_UNSET_I64,
        .apply = to_module<zpi_mdl_set_switch_time>, .show = shown<zpi_mdl_get_switch_time>},
    {.keys = {{"SWITCH_INTERVAL", kZpi}}, .field = SVC_FIELD(switch_interval),
        .accept = range(1, INT64_MAX), .unset = CONF_UNSET_I64,
        .apply = to_module<zpi_mdl_set_switch_intv>, .show = shown<zpi_mdl_get_switch_intv>},
    {.keys = {{"EP_SELECTOR", kZpi}, {"EP_SELECTION", kZpi}}, .field = SVC_FIELD(ep_selector),
        .accept = range(0, kU32Max), .unset = CONF_UNSET_U32,
        .apply = to_module<zpi_mdl_set_ep_selection>, .show = shown<zpi_mdl_get_ep_selection>},
    {.keys = {{"AUTO_RECONNECT", kZpi}}, .field = SVC_FIELD(auto_reconnect),
        .accept = digits("01"), .unset = CONF_UNSET_U32,
        .apply = to_module<zpi_mdl_set_auto_reconnect>,
        .show = shown<zpi_mdl_get_auto_reconnect>},
    {.keys = {{"DEC2DOUB", kZpi}}, .field = SVC_FIELD(dec2doub), .accept = digits("01"),
        .unset = CONF_UNSET_FLAG, .apply = to_module<zpi_mdl_set_dec2doub>,
        .show = shown<zpi_mdl_get_dec2doub>},
    {.keys = {{"CHAR_CHK", kZpi}}, .field = SVC_FIELD(char_chk), .accept = digits("01"),
        .unset = CONF_UNSET_FLAG, .apply = to_module<zpi_mdl_set_chr_chk>,
        .show = shown<zpi_mdl_get_chr_chk>},
    {.keys = {{"LOGIN_MODE", kZpi}, {"LOGIN_PRIMARY", kZpi}}, .field = SVC_FIELD(login_mode),
        .accept = digits("01234"), .unset = CONF_UNSET_I16,
        .apply = to_module<zpi_mdl_set_login_mode>, .show = shown<zpi_mdl_get_login_mode>},
    // Kept for the result-set caches of the services.
    {.keys = {{"ENABLE_RS_CACHE", kZpi}}, .field = SVC_FIELD(enable_rs_cache),
        .accept = digits("01"), .unset = CONF_UNSET_FLAG},
    {.keys = {{"RS_CACHE_SIZE", kZpi}}, .field = SVC_FIELD(rs_cache_size),
        .accept = range(1, 65535), .unset = CONF_UNSET_U32},
    {.keys = {{"RS_REFRESH_FREQ", kZpi}}, .field = SVC_FIELD(rs_refresh_freq),
        .accept = range(0, 10000), .unset = CONF_UNSET_U32},
    {.keys = {{"KEYWORDS", kZpi}, {"KEY_WORDS", kZpi}, {"PRIMARY_KEY", kZpi}},
        .field = SVC_FIELD(key_words), .accept = text(), .apply = key_words_to_module,
        .apply_to_service = key_words_to_service},
    {.keys = {{"LOGIN_ENCRYPT", kZpi}}, .field = SVC_FIELD(login_encrypt), .accept = digits("01"),
        .unset = CONF_UNSET_FLAG, .apply = to_module<zpi_mdl_set_login_encrypt>,
        .show = shown<zpi_mdl_get_login_encrypt>},
    {.keys = {{"RW_SEPARATE", kZpi}}, .field = SVC_FIELD(rw_separate), .accept = digits("014"),
        .unset = CONF_UNSET_FLAG, .apply = to_module<zpi_mdl_set_rw_sep>,
        .show = shown<zpi_mdl_get_rw_sep>},
    {.keys = {{"RW_PERCENT", kZpi}}, .field = SVC_FIELD(rw_percent), .accept = range(0, 100),
        .unset = CONF_UNSET_U32, .apply = to_module<zpi_mdl_set_rw_sep_percent>,
        .show = shown<zpi_mdl_get_rw_sep_percent>},
    {.keys = {{"UDP_MODE", kZpi}}, .field = SVC_FIELD(udp_mode), .accept = digits("12"),
        .unset = CONF_UNSET_U32, .apply = to_module<zpi_mdl_set_enable_udp>,
        .show = shown<zpi_mdl_get_enable_udp>},
    {.keys = {{"PROTOCOL_TYPE", kZpi}}, .field = SVC_FIELD(protocol_type),
        .accept = names(kProtocols), .unset = CONF_UNSET_I32,
        .apply = to_module<zpi_mdl_set_inet_type>, .show = shown<zpi_mdl_get_inet_type>},
    {.keys = {{"UDP_TRACE_MODE", kZpi}}, .field = SVC_FIELD(udp_trace_mode),
        .accept = digits("01"), .unset = CONF_UNSET_U32,
        .apply = to_module<zpi_mdl_set_udp_trace_mode>,
        .show = shown<zpi_mdl_get_udp_trace_mode>},
    {.keys = {{"CONNECT_TIMEOUT", kZpi}}, .field = SVC_FIELD(connect_timeout),
        .accept = range(0, kU32Max), .unset = CONF_UNSET_U32,
        .apply = to_module<zpi_mdl_set_connect_timeout>,
        .show = shown<zpi_mdl_get_connect_timeout>},
    {.keys = {{"IPV6_ZID_FLAG", kAny}}, .field = SVC_FIELD(ipv6_zid_flag), .accept = digits("01"),
        .unset = CONF_UNSET_FLAG, .apply = to_module<zpi_mdl_set_ipv6_zid_flag>,
        .show = shown<zpi_mdl_get_ipv6_zid_flag>},
    {.keys = {{"IPV6_ZID", kAny}}, .field = SVC_FIELD(ipv6_zid), .accept = text()},
    {.keys = {{"LOGIN_CERTIFICATE", kZpi}}, .field = SVC_FIELD(login_certificate),
        .accept = text(), .apply = to_module<zpi_mdl_set_login_cert>,
        .show = shown<zpi_mdl_get_login_cert>},
    {.keys = {{"SHAKE_CRYPTO", kZpi}}, .field = SVC_FIELD(shake_crypto), .accept = text(),
        .apply = to_module<zpi_mdl_set_shake_crypto>, .show = shown<zpi_mdl_get_shake_crypto>},
    {.keys = {{"LOGIN_ZSC_CTRL", kZpi}}, .field = SVC_FIELD(login_zsc_ctrl),
        .accept = names(kTrueFalse), .unset = CONF_UNSET_FLAG,
        .apply = to_module<zpi_mdl_set_login_zsc_ctrl>,
        .show = shown<zpi_mdl_get_login_zsc_ctrl>},
    {.keys = {{"MSG_VALIDATE", kZpi}}, .field = SVC_FIELD(msg_validate), .accept = digits("01"),
        .unset = CONF_UNSET_FLAG, .apply = to_module<zpi_mdl_set_msg_chk>,
        .show = shown<zpi_mdl_get_msg_chk>},
    {.keys = {{"PREPARE_OPTIMIZE", kZpi}}, .field = SVC_FIELD(prepare_optimize),
        .accept = digits("01"), .unset = CONF_UNSET_FLAG,
        .apply = to_module<zpi_mdl_set_prepare_opt>, .show = shown<zpi_mdl_get_prepare_opt>},
    {.keys = {{"TCP_ACK_TIMEOUT", kZpi}}, .field = SVC_FIELD(tcp_ack_timeout),
        .accept = range(0, 100), .unset = CONF_UNSET_U32,
        .apply = to_module<zpi_mdl_set_tcp_ack_timeout>,
        .show = shown<zpi_mdl_get_tcp_ack_timeout>},
    {.keys = {{"RECONNECTERRORS", kZpi}}, .field = SVC_FIELD(reconnect_errors),
        .accept = codes(), .apply = codes_to_module, .show = show_codes},
    {.keys = {{"VARCHAR_MAXSZ_DESC", kZpi}}, .field = SVC_FIELD(varchar_maxsz_desc),
        .accept = range(1, 32767), .unset = CONF_UNSET_U32,
        .apply = to_module<zpi_mdl_set_vchr_mxsz_desc>,
        .show = shown<zpi_mdl_get_vchr_mxsz_desc>},
    {.keys = {{"C2P_REBUILD_MODE", kZpi}}, .field = SVC_FIELD(c2p_rebuild_mode),
        .accept = digits("01"), .unset = CONF_UNSET_U32,
        .apply = to_module<zpi_mdl_set_c2p_rebuild_mode>,
        .show = shown<zpi_mdl_get_c2p_rebuild_mode>},
    {.keys = {{"UKEY_LOGIN", kZpi}}, .field = SVC_FIELD(ukey_login), .accept = digits("01"),
        .unset = CONF_UNSET_FLAG, .apply = to_module<zpi_mdl_set_ukey_login>,
        .show = shown<zpi_mdl_get_ukey_login>},
    {.keys = {{"OCI_MODE", kOci}, {"ZCI_MODE", kZci}}, .field = SVC_FIELD(oci_mode),
        .accept = digits("0123"), .unset = CONF_UNSET_I32},
    {.keys = {{"BATCH_ERRORS_ADAPTIVE", kOci | kZci}}, .field = SVC_FIELD(batch_errors_adaptive),
        .accept = digits("01"), .unset = CONF_UNSET_I32},

    // Only the part before the first section sets these.
    {.keys = {{"ZPI_TRACE", kZpi}}, .field = FILE_FIELD(zpi_trace), .accept = text(256),
        .apply = to_module<zpi_trace_init>, .show = show_trace},
    {.keys = {{"USE_CON_POOL", kZpi}}, .field = FILE_FIELD(use_con_pool), .accept = digits("01"),
        .unset = CONF_UNSET_FLAG, .apply = to_module<zpi_mdl_set_use_sess_pool>,
        .show = shown<zpi_mdl_get_use_sess_pool>},
    {.keys = {{"CON_CACHE_SIZE", kZpi}}, .field = FILE_FIELD(con_cache_size),
        .accept = range(1, kU32Max), .unset = CONF_UNSET_U32,
        .apply = to_module<zpi_mdl_set_sess_cache_num>, .show = shown<zpi_mdl_get_sess_cache_num>},
    {.keys = {{"UDP_MAX_IDLE", kZpi}}, .field = FILE_FIELD(udp_max_idle), .accept = range(5, 60),
        .unset = CONF_UNSET_U32, .apply = to_module<zpi_mdl_set_udp_max_idle>,
        .show = shown<zpi_mdl_get_udp_max_idle>},
    {.keys = {{"UDP_BTU_COUNT", kZpi}}, .field = FILE_FIELD(udp_btu_count),
        .accept = range(4, 32), .unset = CONF_UNSET_U32,
        .apply = to_module<zpi_mdl_set_udp_btu_count>, .show = shown<zpi_mdl_get_udp_btu_count>},
    {.keys = {{"ADDRESS_REMAP", kZpi}}, .field = FILE_FIELD(address_remap), .accept = from_to(),
        .apply = to_module<zpi_mdl_set_address_remap_lst>},
    {.keys = {{"USER_REMAP", kZpi}}, .field = FILE_FIELD(user_remap), .accept = from_to(),
        .apply = to_module<zpi_mdl_set_user_remap_lst>},
    {.keys = {{"WALLET_LOCATION", kZpi | kLoader}}, .field = FILE_FIELD(wallet_location),
        .accept = text(), .apply = to_module<zpi_mdl_set_wallet_dir>, .show = show_wallet},
    {.keys = {{"SSL_CONFIG", kZpi}}, .field = FILE_FIELD(ssl_config), .accept = text(),
        .secret = true, .nests = true, .apply = to_module<zpi_mdl_set_ssl>},
    {.keys = {{"ZPI_TCP_DETECT", kZpi}}, .field = FILE_FIELD(zpi_tcp_detect),
        .accept = digits("01"), .unset = CONF_UNSET_FLAG,
        .apply = to_module<zpi_mdl_set_tcp_detect>,
        .show = shown<zpi_mdl_get_tcp_detect>},
    {.keys = {{"FNUM2CHAR_MODE", kZpi}}, .field = FILE_FIELD(fnum2char_mode),
        .accept = digits("012"), .unset = CONF_UNSET_U32,
        .apply = to_module<zpi_mdl_set_fnum2char_mode>,
        .show = shown<zpi_mdl_get_fnum2char_mode>},
    {.keys = {{"DETECT_TIMEOUT", kZpi}}, .field = FILE_FIELD(detect_timeout),
        .accept = range(0, kU32Max), .unset = CONF_UNSET_U32,
        .apply = to_module<zpi_mdl_set_detect_timeout>, .show = shown<zpi_mdl_get_detect_timeout>},
    {.keys = {{"LIBSSL_LOAD_PATH", kZpi}}, .field = FILE_FIELD(libssl_load_path),
        .accept = text(), .apply = to_module<zpi_mdl_set_libssl_path>,
        .show = shown<zpi_mdl_get_libssl_path>},
    {.keys = {{"OCI_TRACE", kOci}, {"ZCI_TRACE", kZci}}, .field = FILE_FIELD(xci_trace),
        .accept = text(256)},
    {.keys = {{"OCI_ERR_MAP", kOci}, {"ZCI_ERR_MAP", kZci}}, .field = FILE_FIELD(xci_err_map),
        .accept = text()},
    {.keys = {{"OCI_ERRCODE_MODE", kOci}, {"ZCI_ERRCODE_MODE", kZci}},
        .field = FILE_FIELD(xci_errcode_mode), .accept = digits("01"), .unset = CONF_UNSET_U32},
    {.keys = {{"OCI_ERRMSG_MODE", kOci}, {"ZCI_ERRMSG_MODE", kZci}},
        .field = FILE_FIELD(xci_errmsg_mode), .accept = digits("01"), .unset = CONF_UNSET_I16},
    {.keys = {{"OCI_VERSION", kOci}, {"ZCI_VERSION", kZci}}, .field = FILE_FIELD(xci_version),
        .accept = digits("01"), .unset = CONF_UNSET_U32},
    {.keys = {{"DUMMY", kLoader}}, .field = FILE_FIELD(dummy), .accept = names(kYesNo),
        .unset = CONF_UNSET_FLAG},
    {.keys = {{"DIRECT", kLoader}}, .field = FILE_FIELD(direct), .accept = names(kYesNo),
        .unset = CONF_UNSET_FLAG},
    {.keys = {{"DUMP_CONN_STR", kLoader}}, .field = FILE_FIELD(dump_conn_str), .accept = text()},
    {.keys = {{"DUMP_PASSWORD", kLoader}}, .field = FILE_FIELD(dump_password), .accept = text(),
        .secret = true},
    {.keys = {{"ZPC_TRACE", CONF_FAMILY_ZPC}}, .field = FILE_FIELD(zpc_trace), .accept = text()},
    {.keys = {{"CIPHER_PATH", CONF_FAMILY_CIPHER}}, .field = FILE_FIELD(cipher_path),
        .accept = text()},
    {.keys = {{"AUTO_LOGIN", CONF_FAMILY_AUTO_LOGIN}}, .field = FILE_FIELD(auto_login),
        .accept = text()},
    {.keys = {{"XA_TRACE", CONF_FAMILY_XA}}, .field = FILE_FIELD(xa_trace), .accept = digits("01"),
        .unset = CONF_UNSET_FLAG},
    {.keys = {{"LOGMNR_TRACE", CONF_FAMILY_LOGMNR}}, .field = FILE_FIELD(logmnr_trace),
        .accept = text_or_clear(256)},
};

// The keys of the product's other drivers: known, so that their lines
// never define services, and otherwise skipped.
constexpr std::array<Text, 70> kOtherDrivers = {"ALWAYS_ALLOW_COMMIT", "APP_NAME", "AUTO_COMMIT",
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

// Each rule stores into the kind of field it was written for, each field
// has one row, and a row without a key is only described.
constexpr bool rows_fit()
{
    // Runs at compile time over the finished table, so a row that breaks one of these rules stops
    // the build instead of writing into the wrong bytes of a record.
    for (const Setting& s : kSettings) {
        const Store st = s.field.store;
        bool fits = false;
        switch (s.accept.rule) {
        // A row without a rule must have no field and no key, and needs a label, because describe
        // has no other name to print for it.
        case Rule::kNone:
            fits = st == Store::kNone && s.keys[0].name.empty() && !s.label.empty();
            break;
        // These three rules end in write_number, which needs a number field.
        case Rule::kDigit:
        case Rule::kName:
        case Rule::kRange: fits = is_number(st); break;
        case Rule::kText: fits = st == Store::kChars || st == Store::kText; break;
        // Clearing means releasing the text and leaving a null pointer, which a char array cannot
        // do, so just heap texts are allowed.
        case Rule::kTextOrClear: fits = st == Store::kText; break;
        // store and given cast the record to conf_svc_conf to reach the array together with its
        // count, which would be wrong for a field of conf_global_conf itself.
        case Rule::kCodes: fits = st == kCodesStore && !s.field.file_wide; break;
        case Rule::kFromTo: fits = st == kRemapStore; break;
        }
        if (!fits || (s.accept.rule != Rule::kNone && s.keys[0].name.empty()))
            return false;
        // apply_service_to_module reads these rows from a service's conf_svc_conf, where an offset
        // meant for conf_global_conf would point at some other member.
        if (s.apply_to_service != nullptr && s.field.file_wide)
            return false;
        // Two rows on one field would overwrite each other's unset value, and free_fields would
        // release the same list or array twice. Rows without a field all have offset 0 and are
        // left out of the comparison, and equal offsets in the two different records are no clash.
        for (const Setting& t : kSettings)
            if (&t != &s && st != Store::kNone && t.field.store != Store::kNone
                && t.field.file_wide == s.field.file_wide && t.field.offset == s.field.offset)
                return false;
    }
    return true;
}
static_assert(rows_fit(), "a row whose rule, field or key does not fit");

// Every name in the file, sorted for a binary search without regard to case.
struct Name {
    Text name;
    // An index into kSettings. Several names may carry the same one, as KEYWORDS, KEY_WORDS and
    // PRIMARY_KEY do.
    int16_t row; // -1 for another driver's key
    uint32_t family;
};

using ziz_names::iless;

// Counts names, not rows: a row with an alias adds 2 and a row with just a label adds 0. The
// result sizes kNames, which needs it as a constant.
constexpr size_t count_keys()
{
    size_t n = 0;
    for (const Setting& s : kSettings)
        for (const KeyName& k : s.keys)
            n += k.name.empty() ? 0 : 1;
    return n;
}
// Adding or removing a key or an alias means changing this number too.
static_assert(count_keys() == 74, "the client knows 74 keys");

// Built at compile time from both tables: the 74 names of the rows and the 70 of the other drivers
// make 144 entries. The loops skip empty names by the same test as count_keys, so n ends exactly
// at the array's size.
constexpr auto kNames = [] {
    std::array<Name, count_keys() + kOtherDrivers.size()> names{};
    size_t n = 0;
    for (size_t row = 0; row < std::size(kSettings); row++)
        for (const KeyName& k : kSettings[row].keys)
            if (!k.name.empty())
                names[n++] = {k.name, static_cast<int16_t>(row), k.family};
    // The row -1 makes find_key return before it looks at the family, so the 0 here does not mean
    // that the key is stored under any mask.
    for (Text other : kOtherDrivers)
        names[n++] = {other, -1, 0};
    // find_key searches with the same iless; a different order here would make its binary search
    // miss names that are present.
    std::sort(names.begin(), names.end(), [](const Name& a, const Name& b) {
        return iless(a.name, b.name);
    });
    return names;
}();

// After the sort equal names stand side by side, so comparing neighbours is enough. Names that
// differ only in case count as equal, and so does a key listed both in a row and in kOtherDrivers.
constexpr bool names_unique()
{
    for (size_t i = 1; i < kNames.size(); i++)
        if (!iless(kNames[i - 1].name, kNames[i].name))
            return false;
    return true;
}
static_assert(names_unique(), "a name given to two keys");

// ------------------------------------------------------------ the values

char* field_at(const Setting& s, void* record)
{
    // The record must be the one the row's file_wide tells of, conf_global_conf or conf_svc_conf.
    // Nothing here can check that, so each caller picks the record or skips the row first.
    return static_cast<char*>(record) + s.field.offset;
}

// The field's kind decides how many bytes are written, so v must fit it; the limits in the rows
// are there to see to that.
void write_number(const Field& f, char* at, int64_t v) { ziz_rows::write_number(f.store, at, v); }

int64_t read_number(const Field& f, const char* at) { return ziz_rows::read_number(f.store, at); }

// Frees a heap text and nulls its field, so that no later replacement or clean-up meets the old
// pointer. The wipe uses explicit_bzero because an ordinary memset just before a free may be
// optimised away.
void release_text(const Setting& s, char** field)
{
    // Secrets leave no copy behind in freed memory.
    if (s.secret && *field != nullptr)
        explicit_bzero(*field, strlen(*field));
    release(*field);
    *field = nullptr;
}

// Replaces a heap text; without memory the earlier value stays.
bool set_heap_text(const Setting& s, char** field, Text t)
{
    // The new text is complete before the old one is touched. That keeps the earlier value when
    // memory runs out, and it also allows t to be a view into the very text being replaced. The
    // extra byte is for the terminator, which a Text need not have.
    auto* copy = static_cast<char*>(alloc(t.size() + 1));
    if (copy == nullptr)
        return false;
    memcpy(copy, t.data(), t.size());
    copy[t.size()] = '\0';
    release_text(s, field);
    *field = copy;
    return true;
}

// Stores by the kind of field: a char array is filled in place, a heap text is replaced by a copy.
// A text that is too long changes nothing, except under kTextOrClear.
void store_text(const Setting& s, char* at, Text t)
{
    if (s.field.store == Store::kChars) {
        // The terminator needs a byte too, so an array of 64 bytes takes at most 63; a text of 64
        // is refused whole rather than cut.
        if (t.size() >= s.field.size)
            return;
        memcpy(at, t.data(), t.size());
        at[t.size()] = '\0';
    } else if (s.accept.limit == 0 || t.size() <= s.accept.limit) {
        // The limit itself is still allowed: with 256, a text of 256 bytes is stored and one of
        // 257 is not. If memory runs out the old value stays, and the caller is not told.
        set_heap_text(s, reinterpret_cast<char**>(at), t);
    } else if (s.accept.rule == Rule::kTextOrClear) {
        // A LOGMNR_TRACE of 257 bytes ends here: the field becomes null, as if the file had not
        // given the key, even if an earlier line had set it.
        release_text(s, reinterpret_cast<char**>(at));
    }
}

// The code array holds CONF_RECONNECT_STEP codes, then twice as many each
// time it fills, so that growing it costs a constant amount per code.
bool codes_full(uint32_t count)
{
    // No capacity is kept in the record; it is worked out from the count, so this must follow the
    // same growth as add_code. With a step of 8, a count of 12 takes capacity from 8 to 16, which
    // differs from 12, so there is room; a count of 16 stops at 16 and is full. The 64 bits keep
    // the doubling from wrapping round for a large count.
    uint64_t capacity = CONF_RECONNECT_STEP;
    while (capacity < count)
        capacity *= 2;
    // A count of 0 means that there is no array yet, so it is full in the sense that the first
    // code must allocate one.
    return count == 0 || capacity == count;
}

bool has_code(const conf_svc_conf* conf, int32_t code, ParseAids* aids)
{
    // During a parse the aids can offer an index of the codes, which spares the scan below for a
    // long list. Finding 0 means absent, which cannot be mistaken for a code because add_codes
    // lets only negative numbers through.
    if (Index<int32_t>* seen = aids != nullptr ? aids->codes_of(conf) : nullptr)
        return seen->find(code) != 0;
    // The way without aids, as when a single value is set through conf_set_svc_value, or when the
    // aids have no index for this record.
    for (uint32_t i = 0; i < conf->reconnect_error_count; i++)
        if (conf->reconnect_errors[i] == code)
            return true;
    return false;
}

// Appends one reconnect code unless it is there already.
void add_code(conf_svc_conf* conf, int32_t code, ParseAids* aids)
{
    if (has_code(conf, code, aids))
        return;
    const uint32_t count = conf->reconnect_error_count;
    if (codes_full(count)) {
        // The first block holds one step and each later one doubles the count, which at this point
        // equals the old capacity; codes_full relies on exactly this series.
        const uint64_t capacity = count == 0 ? CONF_RECONNECT_STEP : uint64_t{count} * 2;
        auto* grown = static_cast<int32_t*>(alloc(capacity * sizeof(int32_t)));
        // Without memory the new code is dropped, while the array, its count and the index stay as
        // they were and still agree.
        if (grown == nullptr)
            return;
        // On the first code there is no old array, and memcpy must not be given a null source even
        // for 0 bytes.
        if (count > 0)
            memcpy(grown, conf->reconnect_errors, count * sizeof(int32_t));
        release(conf->reconnect_errors);
        conf->reconnect_errors = grown;
    }
    // Asked for before the code is appended and told of it afterwards, so index and array gain the
    // code in the same call; a code dropped above reaches neither.
    Index<int32_t>* seen = aids != nullptr ? aids->codes_of(conf) : nullptr;
    conf->reconnect_errors[count] = code;
    conf->reconnect_error_count = count + 1;
    if (seen != nullptr)
        seen->put(code);
}

void add_codes(conf_svc_conf* conf, Text t, ParseAids* aids)
{
    // Takes one piece up to the next comma per round and ends after the piece that has none. A
    // piece that is refused does not stop the rest: "-10,5,-20" adds -10 and -20 and skips the 5.
    for (;;) {
        const size_t comma = t.find(',');
        int64_t code = 0;
        // When there is no comma, npos as the length makes this the whole remaining text, so the
        // last piece needs no case of its own.
        const Text piece = t.substr(0, comma);
        // conf_str2int64 returns nonzero on success. Just negative numbers that fit 32 bits count
        // as codes; the check comes before the cast, which would otherwise turn a larger number
        // into some other code.
        if (conf_str2int64(piece.data(), static_cast<uint32_t>(piece.size()), &code) != 0
            && code >= INT32_MIN && code <= -1)
            add_code(conf, static_cast<int32_t>(code), aids);
        if (comma == Text::npos)
            return;
        t.remove_prefix(comma + 1);
    }
}

// Takes an entry out of the list without freeing it. Where a neighbour is missing, the list's own
// first or last is mended instead, so the same two lines serve the head, the tail and a sole
// entry.
void remap_unlink(conf_remap_lst* list, conf_remap_obj* o)
{
    (o->prev != nullptr ? o->prev->next : list->first) = o->next;
    (o->next != nullptr ? o->next->prev : list->last) = o->prev;
    list->count--;
}

// Compares without regard to case. add_remap removes an earlier entry of the same from-text, so
// the first match is also the only one in a list it has built.
conf_remap_obj* find_remap(const conf_remap_lst* list, Text from)
{
    for (conf_remap_obj* o = list->first; o != nullptr; o = o->next)
        if (iequal(o->from, from))
            return o;
    return nullptr;
}

// Adds a from,to entry to the list, which is created on the first one.
bool add_remap(conf_remap_lst** list, Text value, ParseAids* aids)
{
    // The first comma divides the value, and later ones belong to the second side: "a,b,c" maps
    // "a" to "b,c".
    const size_t comma = value.find(',');
    if (comma == Text::npos)
        return false;
    const Text from = trim(value.substr(0, comma));
    const Text to = trim(value.substr(comma + 1));
    // Lengths are checked after trimming, so blanks round a side do not count against it, and a
    // side of exactly CONF_REMAP_SIDE_MAX_LEN bytes still passes. Refusing before any allocation
    // means that a bad value does not create a list.
    if (from.empty() || to.empty() || from.size() > CONF_REMAP_SIDE_MAX_LEN
        || to.size() > CONF_REMAP_SIDE_MAX_LEN)
        return false;
    if (*list == nullptr) {
        auto* fresh = static_cast<conf_remap_lst*>(alloc(sizeof(conf_remap_lst)));
        if (fresh == nullptr)
            return false;
        fresh->count = 0;
        fresh->first = fresh->last = nullptr;
        *list = fresh;
    }
    // Entry and both texts share one block, so a single release frees them together. For "ab,cde"
    // that is the struct plus 3 and 4 bytes, with from at the start of the texts and to at offset
    // 3.
    auto* o = static_cast<conf_remap_obj*>(
        alloc(sizeof(conf_remap_obj) + from.size() + 1 + to.size() + 1));
    if (o == nullptr)
        return false;
    // The first byte after the struct; chars need no alignment, so no padding is called for.
    char* texts = reinterpret_cast<char*>(o + 1);
    o->from = texts;
    memcpy(o->from, from.data(), from.size());
    o->from[from.size()] = '\0';
    o->to = texts + from.size() + 1;
    memcpy(o->to, to.data(), to.size());
    o->to[to.size()] = '\0';
    // An entry of the same from-text makes way for the new one at the end.
    Index<conf_remap_obj*>* index = aids != nullptr ? aids->remaps_of(*list) : nullptr;
    // The search comes before the new entry is linked, so it can find only an older one and never
    // the entry being added.
    conf_remap_obj* old = index != nullptr ? index->find(from) : find_remap(*list, from);
    if (old != nullptr)
        remap_unlink(*list, old);
    // The new entry becomes the tail, so an entry that is replaced also moves to the end of the
    // list instead of keeping its place.
    o->next = nullptr;
    o->prev = (*list)->last;
    ((*list)->last != nullptr ? (*list)->last->next : (*list)->first) = o;
    (*list)->last = o;
    (*list)->count++;
    if (index != nullptr)
        index->put(o); // takes the old entry's slot, so that one is freed after
    release(old);
    return true;
}

// Reads a value by the row's rule into the row's field of record.
void store(const Setting& s, void* record, Text value, ParseAids* aids)
{
    // The record has to match the row's file_wide; store_file_wide and store_in_service see to
    // that before they call.
    char* at = field_at(s, record);
    const Accept& a = s.accept;
    switch (a.rule) {
    case Rule::kDigit:
        // One character exactly: for RW_SEPARATE, which accepts "014", the value "4" stores 4,
        // while "2" and "01" leave the field alone. Subtracting '0' is right because the accepted
        // characters are decimal digits.
        if (value.size() == 1 && a.digits.find(value[0]) != Text::npos)
            write_number(s.field, at, value[0] - '0');
        break;
    case Rule::kName:
        for (size_t i = 0; i < a.n_names; i++) {
            // The break inside leaves just the loop; a value that matches no name runs off the end
            // and writes nothing. For LANGUAGE, "en" stores 1.
            if (iequal(value, a.names[i].name)) {
                write_number(s.field, at, a.names[i].value);
                break;
            }
        }
        break;
    case Rule::kRange: {
        int64_t v = 0;
        // Both ends belong to the range: TIME_ZONE takes 840 and refuses 841. Checking the 64-bit
        // number before writing keeps one too large for the field from being stored in part.
        if (conf_str2int64(value.data(), static_cast<uint32_t>(value.size()), &v) != 0
            && v >= a.low && v <= a.high)
            write_number(s.field, at, v);
        break;
    }
    case Rule::kText:
    case Rule::kTextOrClear: store_text(s, at, value); break;
    // The cast holds because rows_fit allows this rule only on fields of conf_svc_conf.
    case Rule::kCodes: add_codes(static_cast<conf_svc_conf*>(record), value, aids); break;
    case Rule::kFromTo: add_remap(reinterpret_cast<conf_remap_lst**>(at), value, aids); break;
    case Rule::kNone: break;
    }
}

bool wanted(const Key& key, uint32_t mask)
{
    // The mask needs to share one bit with the key, not all of them: WALLET_LOCATION carries the
    // bits kZpi and kLoader and is stored under either. Keys of other drivers and unknown names
    // fail on the kind.
    return key.kind == KeyKind::kSetting && (key.family == 0 || (key.family & mask) != 0);
}

// ------------------------------------------------------ records and module

void init_fields(void* record, bool file_wide)
{
    // Writes the numbers and nothing else. Pointers and char arrays count on the caller having
    // zeroed the record first, since a null or empty value is their unset state.
    for (const Setting& s : kSettings)
        if (s.field.file_wide == file_wide && is_number(s.field.store))
            write_number(s.field, field_at(s, record), s.unset);
}

// Frees what the record's fields own, but not the record. After it some pointers still hold their
// old value, so the caller has to initialise the record again at once, as both destroy functions
// do.
void free_fields(void* record, bool file_wide)
{
    for (const Setting& s : kSettings) {
        if (s.field.file_wide != file_wide)
            continue;
        char* at = field_at(s, record);
        switch (s.field.store) {
        case Store::kText: release_text(s, reinterpret_cast<char**>(at)); break;
        // Unlike release_text, this and the remap case leave the field pointing at freed memory
        // until the record is initialised again.
        case kCodesStore: release(*reinterpret_cast<int32_t**>(at)); break;
        case kRemapStore: conf_remap_lst_free(*reinterpret_cast<conf_remap_lst**>(at)); break;
        default: break;
        }
    }
}

// The row's value in record, and whether the file gave it: a number other
// than its unset value, a text that is not empty, a list or array that
// holds something.
bool given(const Setting& s, void* record, Given* g)
{
    char* at = field_at(s, record);
    switch (s.field.store) {
    // An empty text counts as not given, so a key written with nothing after it does not override
    // what the module has.
    case Store::kChars: g->text = at; return at[0] != '\0';
    case Store::kText:
        g->text = *reinterpret_cast<char**>(at);
        return g->text != nullptr && g->text[0] != '\0';
    // The count travels with the array, because the setter needs both and the array has no end
    // mark.
    case kCodesStore: {
        auto* conf = static_cast<conf_svc_conf*>(record);
        g->owned = conf->reconnect_errors;
        g->number = conf->reconnect_error_count;
        return g->owned != nullptr && g->number != 0;
    }
    case kRemapStore:
        g->owned = *reinterpret_cast<conf_remap_lst**>(at);
        return g->owned != nullptr;
    case Store::kNone: return false;
    // The remaining kinds are numbers. g->number is filled in even when the result is false, so a
    // caller must go by the result.
    default: g->number = read_number(s.field, at); return g->number != s.unset;
    }
}

// A list or array handed to the module is the module's now.
void moved(const Setting& s, void* record)
{
    // Clears the record's pointer so that a later destroy does not free what the module now holds.
    // Texts are not touched: they stay the record's and are freed with it.
    if (s.field.store == kCodesStore) {
        auto* conf = static_cast<conf_svc_conf*>(record);
        conf->reconnect_errors = nullptr;
        // The count must go with the array. codes_full judges by the count alone, so a count left
        // behind could let add_code write through the null pointer.
        conf->reconnect_error_count = 0;
    } else if (s.field.store == kRemapStore) {
        *reinterpret_cast<conf_remap_lst**>(field_at(s, record)) = nullptr;
    }
}

} // namespace

// Looks a name up in kNames without regard to case. A name found nowhere gives a default Key,
// which differs in kind from both a setting and another driver's key.
Key find_key(Text name)
{
    const auto it = std::lower_bound(kNames.begin(), kNames.end(), name,
        [](const Name& n, Text t) { return iless(n.name, t); });
    // lower_bound stops at the first name not less than the one asked for, which may be a
    // different, later name or the end, so equality still has to be tested.
    if (it == kNames.end() || !iequal(it->name, name))
        return {};
    if (it->row < 0)
        return {.kind = KeyKind::kOtherDriver};
    // The family is that of the name found, not of the row, so an alias is judged by its own mask
    // bits.
    return {.kind = KeyKind::kSetting, .setting = &kSettings[it->row], .family = it->family};
}

// Keys of other drivers and unknown names have no row, and count as not nesting.
bool value_nests(const Key& key) { return key.setting != nullptr && key.setting->nests; }

bool store_file_wide(
    const Key& key, uint32_t family, conf_global_conf* conf, Text value, ParseAids* aids)
{
    // The result tells whether the key is one this mask stores, not whether its value was
    // accepted: a value out of range still returns true and leaves the field as it was.
    if (!wanted(key, family))
        return false;
    const Setting& s = *key.setting;
    // A per-service key met in the file-wide part goes into the record embedded in conf, where it
    // serves as the default.
    store(s, s.field.file_wide ? static_cast<void*>(conf) : &conf->svc_conf, value, aids);
    return true;
}

bool store_in_service(
    const Key& key, uint32_t family, conf_svc_conf* conf, Text value, ParseAids* aids)
{
    // A file-wide key is refused inside a section, because its offset belongs to conf_global_conf
    // and conf is just a conf_svc_conf.
    if (!wanted(key, family) || key.setting->field.file_wide)
        return false;
    store(*key.setting, conf, value, aids);
    return true;
}

// Walks the rows in table order and hands over the values the file gave; for the others the module
// keeps what it has. A second call would set the numbers and texts again, but not the lists and
// the code array, which have left the record.
void apply_to_module(conf_global_conf* conf)
{
    for (const Setting& s : kSettings) {
        void* record = s.field.file_wide ? static_cast<void*>(conf) : &conf->svc_conf;
        // Fresh for each row, so no setter sees a text or pointer left over from the row before.
        Given g;
        if (s.apply == nullptr || !given(s, record, &g))
            continue;
        s.apply(g);
        // Has to follow the setter, which reads the list or array through g.
        moved(s, record);
    }
}

void apply_service_to_module(const conf_svc_node* node)
{
    // A service without settings of its own has no record, and there is nothing to apply.
    if (node->conf == nullptr)
        return;
    for (const Setting& s : kSettings) {
        Given g;
        // Of the rows above just the key words have such a setter. They are a text, which stays
        // with the record, so nothing needs to be marked as moved here.
        if (s.apply_to_service != nullptr && given(s, node->conf, &g))
            s.apply_to_service(node->name, g);
    }
}

void describe(std::string& out)
{
    const char* path = nullptr;
    // Just the path is wanted, so the second output is passed as null. The path is read through
    // path[0] next, so the call has to set it, to an empty text if there is no file.
    zpi_mdl_get_zqsvc_infos(&path, nullptr);
    out.append("# service file: ").append(path[0] != '\0' ? path : "(none)").append("\n");
    // Rows without a way to be shown, the secrets among them, are left out.
    for (const Setting& s : kSettings) {
        if (s.show == nullptr)
            continue;
        // A label wins over a key. For a row with aliases this prints the first name, so a file
        // that says SWITCH_TIME is described under SWITCH_TIMES.
        out.append(s.label.empty() ? s.keys[0].name : s.label).append(" = ");
        s.show(out);
        out.append("\n");
    }
    os_rwlock* lock = zpi_mdl_get_svc_lst_lock();
    // Held over the whole walk and not just while the head is fetched, because the loop reads
    // names, server lists and links straight from the module's nodes.
    os_rwlock_s_lock(lock);
    conf_svc_node* node = nullptr;
    zpi_mdl_get_svc_name_lst(nullptr, &node, nullptr);
    for (; node != nullptr; node = node->next) {
        out.append("# service ").append(node->name).append(" = ").append(node->svr_lst);
        out.append(node->conf != nullptr ? " (with its own settings)\n" : "\n");
    }
    os_rwlock_s_unlock(lock);
}

} // namespace ziz_conf

using namespace ziz_conf;

extern "C" {

// Overwrites the record without freeing anything, so it is for new memory or a record whose
// contents are already released; a live one would lose its texts and its code array.
void conf_init_svc_conf(conf_svc_conf* c)
{
    if (c == nullptr)
        return;
    // Comes before init_fields, which writes the numbers alone; the zero bytes make the pointers
    // null, the char arrays empty and the code count 0.
    memset(c, 0, sizeof *c);
    init_fields(c, false);
}

void conf_init_global_conf(conf_global_conf* g)
{
    if (g == nullptr)
        return;
    // Clears the service list and the embedded record too, so it has to run before
    // conf_init_svc_conf puts that record's unset values in.
    memset(g, 0, sizeof *g);
    conf_init_svc_conf(&g->svc_conf);
    init_fields(g, true);
}

// Releases what the record owns and leaves it freshly initialised, so it can be filled again, and
// a second call finds nothing left to free. The memory of the record itself remains the caller's.
void conf_destory_svc_conf(conf_svc_conf* c)
{
    if (c == nullptr)
        return;
    free_fields(c, false);
    conf_init_svc_conf(c);
}

// Frees the embedded defaults, the file-wide fields and each service node, then starts the record
// afresh. What start-up has moved into the module is no longer in the record and is not freed
// here.
void conf_destroy_global_conf(conf_global_conf* g)
{
    if (g == nullptr)
        return;
    conf_destory_svc_conf(&g->svc_conf);
    free_fields(g, true);
    for (conf_svc_node* n = g->svc_first; n != nullptr;) {
        // Read before the node is freed, since the link lies inside it.
        conf_svc_node* next = n->next;
        conf_svc_node_free(n);
        n = next;
    }
    // Also nulls svc_first, which would otherwise still point at the freed nodes.
    conf_init_global_conf(g);
}

int32_t conf_is_unsupport_preset_item_name(const char* key, uint32_t length)
{
    return find_key(view(key, length)).kind == KeyKind::kOtherDriver ? 1 : 0;
}

// Returns 1 for a key that has a row, 0 for a key of another driver and 2 for a name in neither
// table. No mask is involved, so 1 does not promise that a given family would store the key.
int32_t conf_is_preset_item_name(const char* key, uint32_t length)
{
    switch (find_key(view(key, length)).kind) {
    case KeyKind::kSetting: return 1;
    case KeyKind::kOtherDriver: return 0;
    default: return 2;
    }
}

// Returns 1 when the key is a per-service one that the mask stores, even if its value is refused,
// and 0 for a null record, a file-wide key, another family's key or an unknown name. It works
// without parse aids, so reconnect codes are checked by scanning the array.
int32_t conf_set_svc_value(uint32_t family, conf_svc_conf* conf, const char* key, uint32_t key_len,
    const char* value, uint32_t value_len)
{
    if (conf == nullptr)
        return 0;
    return store_in_service(find_key(view(key, key_len)), family, conf, view(value, value_len),
               nullptr)
        ? 1
        : 0;
}

int32_t conf_set_global_value(uint32_t family, conf_global_conf* conf, const char* key,
    uint32_t key_len, const char* value, uint32_t value_len)
{
    if (conf == nullptr)
        return 0;
    const Key k = find_key(view(key, key_len));
    // Narrower than store_file_wide, which would also take a per-service key and put it into the
    // embedded defaults. The test for null comes first because unknown names and other drivers'
    // keys have no row.
    if (k.setting == nullptr || !k.setting->field.file_wide)
        return 0;
    return store_file_wide(k, family, conf, view(value, value_len), nullptr) ? 1 : 0;
}

// Stores the key words directly, without a key name or a family mask. An empty value is stored as
// an empty text, which given later treats as not given; 0 comes back for a null argument or when
// memory runs out, and then the old text stays.
int32_t conf_reg_key_words(conf_svc_conf* conf, const char* value, uint32_t length)
{
    if (conf == nullptr || value == nullptr)
        return 0;
    // The row is needed for its secret flag, which release_text reads when the old text goes. The
    // name must stay in kSettings, since the result is dereferenced without a test.
    const Setting& key_words = *find_key("KEYWORDS").setting;
    return set_heap_text(key_words, &conf->key_words, Text(value, length)) ? 1 : 0;
}

// A null *list is fine and is replaced by a new list on the first good entry. Returns 0 for a
// value without a comma, with a side that is empty or too long, or when memory runs out.
int32_t conf_resolve_remap_obj(conf_remap_lst** list, const char* value, uint32_t length)
{
    if (list == nullptr || value == nullptr)
        return 0;
    return add_remap(list, Text(value, length), nullptr) ? 1 : 0;
}

// The entry returned still belongs to the list, and adding another with the same from-text frees
// it, so the pointer should not be kept across such a call.
conf_remap_obj* conf_rempa_obj_exist(conf_remap_lst* list, const char* from, uint32_t length)
{
    return list == nullptr ? nullptr : find_remap(list, view(from, length));
}

// Frees the entries and then the list itself. The caller's pointer is not cleared, so the caller
// has to drop or null it.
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

} // extern "C"

#undef SVC_FIELD
#undef FILE_FIELD
