/* Tests of the client service file reader: numbers and trimming, every key's
   accepted values and limits, line syntax, families, sections and services,
   remap lists, locating and reading the file, secrets wiped on free, running
   out of memory, and a generated corpus of damaged files. */
#include "client/svc_conf.h"

#include <malloc.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "client/mem_mgmt.h"
#include "log_capture.h"
#include "seam.h"
#include "temp_dir.h"

namespace {

using ziz_test::ScopedEnv;
using ziz_test::TempDir;

/* A record filled from text, freed with the test. */
struct Parsed {
    // The record owns what it points at and the destructor releases it, so a test that takes a
    // list out of it must null the pointer and zero the count first, as the test of moved lists
    // does.
    conf_global_conf g;
    // Builds the record in the order a caller has to keep: initialise, then let the reader add
    // what the text says. The family is a bit mask that chooses which keys are stored. An empty
    // text still gets a block of one byte, since malloc(0) may answer null and memcpy must not be
    // given a null pointer even for no bytes.
    Parsed(const std::string& text, uint32_t family)
    {
        conf_init_global_conf(&g);
        // An exact-size copy without a NUL, so that a read past the text
        // is caught by the address sanitizer.
        char* copy = static_cast<char*>(malloc(text.empty() ? 1 : text.size()));
        // The buffer comes from the plain malloc and not through the library's table of system
        // calls, so HeapWatch neither counts it nor makes it fail. Allocation numbers such as "the
        // third one" therefore count the library's own blocks alone.
        memcpy(copy, text.data(), text.size());
        conf_read_contains_svc_node(family, &g, copy, text.size());
        // Freed before the constructor ends, so that the record has to hold its own copies: a
        // pointer kept into the text would be a use after free as soon as a test reads the field.
        free(copy);
    }
    ~Parsed() { conf_destroy_global_conf(&g); }
    // A copy would share the lists and texts of the first record, and both destructors would then
    // free them.
    Parsed(const Parsed&) = delete;
    Parsed& operator=(const Parsed&) = delete;

    const conf_svc_conf& svc() const { return g.svc_conf; }
    // Lists the services in the order of the linked list, so a comparison checks the order as well
    // as the names and addresses. A service "svc2" with the list "b" comes out as "svc2=b".
    std::vector<std::string> services() const
    {
        std::vector<std::string> out;
        for (conf_svc_node* n = g.svc_first; n != nullptr; n = n->next)
            out.push_back(std::string(n->name) + "=" + n->svr_lst);
        return out;
    }
    // Goes through the library's own look-up instead of walking the list, so it ignores case as
    // that does: node("SVC1") finds a service that the file calls svc1.
    conf_svc_node* node(const char* name)
    {
        return conf_get_svc_node(&g, name, static_cast<uint32_t>(strlen(name)));
    }
};

std::string text_or_none(const char* t)
{
    return t == nullptr ? "<none>" : std::string("'") + t + "'";
}

/* Every field of a service's settings, for comparing whole records. */
std::string describe(const conf_svc_conf& c)
{
    // Many tests compare two records only through this text, so a field that is not added here can
    // change without any of them noticing. A new member of conf_svc_conf needs its line below.
    std::string s;
    // Taking long long lets the unsigned 32-bit fields and the signed 64-bit ones pass unchanged:
    // an unset unsigned number prints as 4294967295 and an unset signed one as -1.
    auto add = [&s](const char* name, long long v) {
        s += std::string(name) + "=" + std::to_string(v) + ";";
    };
    add("tz", c.time_zone);
    add("lang", c.language);
    add("code", c.char_code);
    add("cpr", c.compress_msg);
    add("lenc", c.login_encrypt);
    add("rsc", c.enable_rs_cache);
    add("rsz", c.rs_cache_size);
    add("rsf", c.rs_refresh_freq);
    add("lmode", c.login_mode);
    add("ep", c.ep_selector);
    add("rec", c.auto_reconnect);
    add("swt", c.switch_times);
    add("swi", c.switch_interval);
    add("d2d", c.dec2doub);
    add("chk", c.char_chk);
    add("rws", c.rw_separate);
    add("rwp", c.rw_percent);
    add("prot", c.protocol_type);
    add("udpm", c.udp_mode);
    add("udpt", c.udp_trace_mode);
    add("zidf", c.ipv6_zid_flag);
    // This text is appended without text_or_none because its unset value is the empty string and
    // not null. The fields that may be null, such as key_words, have to go through text_or_none,
    // since a std::string cannot be built from a null pointer.
    s += std::string("zid=") + c.ipv6_zid + ";";
    add("cto", c.connect_timeout);
    s += "kw=" + text_or_none(c.key_words) + ";";
    s += std::string("cert=") + c.login_certificate + ";";
    s += std::string("shake=") + c.shake_crypto + ";";
    add("zsc", c.login_zsc_ctrl);
    add("ack", c.tcp_ack_timeout);
    add("prep", c.prepare_optimize);
    s += "reconnect=";
    // The count alone ends the array, which has no closing mark. An unset record has a null array
    // and a count of 0, so the loop never touches it.
    for (uint32_t i = 0; i < c.reconnect_error_count; i++)
        s += std::to_string(c.reconnect_errors[i]) + ",";
    // The semicolon in the name closes the list of codes before it, whose entries each end in a
    // comma. The same form is used further down after other parts that do not end in a semicolon.
    add(";vmax", c.varchar_maxsz_desc);
    add("c2p", c.c2p_rebuild_mode);
    add("mval", c.msg_validate);
    add("ukey", c.ukey_login);
    add("oci", c.oci_mode);
    add("bea", c.batch_errors_adaptive);
    return s;
}

std::string describe_remap(const conf_remap_lst* l)
{
    if (l == nullptr)
        return "<none>";
    std::string s = std::to_string(l->count) + ":";
    for (conf_remap_obj* o = l->first; o != nullptr; o = o->next)
        s += std::string(o->from) + ">" + o->to + ",";
    return s;
}

std::string describe(const conf_global_conf& g)
{
    // The file-wide settings have the same type as a service's own, so they come from the other
    // overload. The memory tests rely on this text covering each pointer of the record, since a
    // lost allocation has to change it.
    std::string s = describe(g.svc_conf);
    auto add = [&s](const char* name, long long v) {
        s += std::string(name) + "=" + std::to_string(v) + ";";
    };
    s += "trace=" + text_or_none(g.zpi_trace);
    add(";pool", g.use_con_pool);
    add("cache", g.con_cache_size);
    add("idle", g.udp_max_idle);
    add("btu", g.udp_btu_count);
    s += "ssl=" + text_or_none(g.ssl_config) + ";wallet=" + g.wallet_location;
    s += ";aremap=" + describe_remap(g.address_remap) + ";uremap=" + describe_remap(g.user_remap);
    add(";det", g.zpi_tcp_detect);
    add("fnum", g.fnum2char_mode);
    add("dto", g.detect_timeout);
    s += std::string("libssl=") + g.libssl_load_path + ";xtrace=" + text_or_none(g.xci_trace)
        + ";xmap=" + text_or_none(g.xci_err_map);
    add(";xcode", g.xci_errcode_mode);
    add("xmsg", g.xci_errmsg_mode);
    add("xver", g.xci_version);
    add("dummy", g.dummy);
    add("direct", g.direct);
    s += "dconn=" + text_or_none(g.dump_conn_str) + ";dpwd=" + text_or_none(g.dump_password)
        + ";zpc=" + text_or_none(g.zpc_trace) + ";cipher=" + text_or_none(g.cipher_path)
        + ";auto=" + text_or_none(g.auto_login);
    add(";xa", g.xa_trace);
    s += "logmnr=" + text_or_none(g.logmnr_trace) + ";services=" + std::to_string(g.svc_count)
        + "[";
    // A service without settings of its own shows as {-}, and one with a section shows the whole
    // set, even if every field in it is unset. Tests of sections depend on that difference.
    for (conf_svc_node* n = g.svc_first; n != nullptr; n = n->next)
        s += std::string(n->name) + "=" + n->svr_lst + "{" + (n->conf ? describe(*n->conf) : "-")
            + "}";
    return s + "]";
}

// Gives the expected result for a file that changes nothing. It is built once, at the first call,
// and shared by all tests, so it must stay unmodified. Returning it by value from the lambda is
// fine because a freshly initialised record has only null pointers and owns nothing.
const conf_global_conf& unset_record()
{
    static conf_global_conf g = [] {
        conf_global_conf r;
        conf_init_global_conf(&r);
        return r;
    }();
    return g;
}

// ---------------------------------------------------------------- numbers

struct NumberCase {
    std::string text;
    int ok;
    // Compared only if ok is 1. For a refused text the test expects the caller's variable to be
    // left alone, whatever stands here.
    int64_t value;
};

TEST(SvcConfNumber, ReadsSignedDecimalsOfNineteenDigitsAtMost)
{
    // Two limits work side by side. The trimmed text may have 64 bytes, leading zeros included, so
    // 63 zeros and a 7 read as 7. Leading zeros do not count as digits, so +0009223372036854775807
    // is still accepted. 9223372036854775808 has 19 digits too but is one above INT64_MAX, so its
    // value and not its length refuses it.
    const NumberCase cases[] = {
        {"0", 1, 0},
        {"+0", 1, 0},
        {"-0", 1, 0},
        {"0000", 1, 0},
        {" \t42\t ", 1, 42},
        {"+0065535", 1, 65535},
        {"-779", 1, -779},
        {"9223372036854775807", 1, INT64_MAX},
        {"+0009223372036854775807", 1, INT64_MAX},
        {"9223372036854775808", 0, 0},
        {"10000000000000000000", 0, 0},
        {"-999999999999999999", 1, -999999999999999999LL},
        {"-1000000000000000000", 0, 0}, // 19 digits with a sign are refused
        {"-9223372036854775808", 0, 0},
        {std::string(63, '0') + "7", 1, 7},
        {std::string(64, '0') + "7", 0, 0}, // 65 bytes after trimming
        {"", 0, 0},
        {"   ", 0, 0},
        {"+", 0, 0},
        {"-", 0, 0},
        {"--1", 0, 0},
        {"+-1", 0, 0},
        {"1a", 0, 0},
        {"1 2", 0, 0},
        {"0x10", 0, 0},
        {"1.5", 0, 0},
        {"٣", 0, 0},
    };
    for (const NumberCase& c : cases) {
        // A number that no row expects, so the check below can tell an output that was left alone
        // from one that was set to 0 on refusal.
        int64_t v = 12345;
        EXPECT_EQ(conf_str2int64(c.text.data(), static_cast<uint32_t>(c.text.size()), &v), c.ok)
            << "'" << c.text << "'";
        EXPECT_EQ(v, c.ok ? c.value : 12345) << "'" << c.text << "'";
    }
}

TEST(SvcConfNumber, ReadsOnlyTheGivenLength)
{
    int64_t v = 0;
    // The text goes on with more digits after the given length, and in the second call with a
    // letter that would make the whole text invalid. A reader that looked for a terminator would
    // answer 123456 in the first and refuse the second.
    EXPECT_EQ(conf_str2int64("123456", 3, &v), 1);
    EXPECT_EQ(v, 123);
    EXPECT_EQ(conf_str2int64("12x", 2, &v), 1);
    EXPECT_EQ(v, 12);
}

TEST(SvcConfTrim, AnswersDoneEmptyOrTooLong)
{
    // The limit applies to what remains after trimming: "  ab c\t" has seven bytes but leaves the
    // four of "ab c", blank inside included, and fits a limit of 4. The results are 1 for copied,
    // 0 for too long and 2 for nothing left.
    struct Case {
        std::string text;
        uint32_t limit;
        int32_t result;
        std::string out;
    } cases[] = {
        {"  ab c\t", 4, 1, "ab c"},
        {"abcd", 4, 1, "abcd"},
        {" abcde ", 4, 0, ""},
        {" \t \t", 4, 2, ""},
        {"x", 0, 0, ""},
    };
    for (const Case& c : cases) {
        char dest[16] = "unchanged";
        // The second argument points at the last character and not past it, hence the minus one. A
        // row with an empty text would hand over a pointer before the start, so the table has
        // none.
        EXPECT_EQ(conf_trim_str(c.text.data(), c.text.data() + c.text.size() - 1, c.limit, dest),
            c.result)
            << c.text;
        // With the other two results the test makes no promise about the destination, so callers
        // should not read it then.
        if (c.result == 1) {
            EXPECT_STREQ(dest, c.out.c_str());
        }
    }
}

// ------------------------------------------------------------- records

TEST(SvcConfRecord, InitialisingSetsEveryFieldToItsUnsetValue)
{
    conf_global_conf g;
    // A field that the initialiser forgets keeps this byte pattern, which is none of the unset
    // values checked below. With zeroed memory, a forgotten null pointer or zero count would pass
    // unnoticed.
    memset(&g, 0x5A, sizeof g); // whatever the caller's record held
    conf_init_global_conf(&g);
    const conf_svc_conf& c = g.svc_conf;
    const uint32_t kU32 = 0xFFFFFFFFu;
    EXPECT_EQ(c.time_zone, 0x7FFF);
    EXPECT_EQ(c.language, 0x7FFFFFFF);
    EXPECT_EQ(c.char_code, 0x7FFFFFFFu);
    // These keys take yes or no, stored as 1 and 0, or in the case of rw_separate a few fixed
    // numbers without 2. So 2 can mean that the file said nothing, and a flag set to 0 stays
    // different from one never mentioned.
    for (uint32_t flag : {c.compress_msg, c.login_encrypt, c.enable_rs_cache, c.dec2doub,
             c.char_chk, c.rw_separate, c.ipv6_zid_flag, c.login_zsc_ctrl, c.prepare_optimize,
             c.msg_validate, c.ukey_login, g.use_con_pool, g.zpi_tcp_detect, g.dummy, g.direct,
             g.xa_trace})
        EXPECT_EQ(flag, 2u);
    // Zero cannot be the unset mark here, because some of these keys accept it:
    // CONNECT_TIMEOUT=(0) and DETECT_TIMEOUT=(0) are real settings.
    for (uint32_t unset : {c.rs_cache_size, c.rs_refresh_freq, c.ep_selector, c.auto_reconnect,
             c.rw_percent, c.udp_mode, c.udp_trace_mode, c.connect_timeout, c.tcp_ack_timeout,
             c.varchar_maxsz_desc, c.c2p_rebuild_mode, g.con_cache_size, g.udp_max_idle,
             g.udp_btu_count, g.fnum2char_mode, g.detect_timeout, g.xci_errcode_mode,
             g.xci_version})
        EXPECT_EQ(unset, kU32);
    EXPECT_EQ(c.login_mode, -1);
    EXPECT_EQ(g.xci_errmsg_mode, -1);
    EXPECT_EQ(c.switch_times, -1);
    EXPECT_EQ(c.switch_interval, -1);
    EXPECT_EQ(c.protocol_type, -1);
    EXPECT_EQ(c.oci_mode, -1);
    EXPECT_EQ(c.batch_errors_adaptive, -1);
    for (const char* empty : std::initializer_list<const char*>{c.ipv6_zid, c.login_certificate,
             c.shake_crypto, g.wallet_location, g.libssl_load_path})
        EXPECT_STREQ(empty, "");
    // Texts come in two kinds: those above start as an empty string, these as null. Code that
    // reads this second kind has to test the pointer first.
    for (const char* none : std::initializer_list<const char*>{c.key_words, g.zpi_trace,
             g.ssl_config, g.xci_trace, g.xci_err_map, g.dump_conn_str, g.dump_password,
             g.zpc_trace, g.cipher_path, g.auto_login, g.logmnr_trace})
        EXPECT_EQ(none, nullptr);
    EXPECT_EQ(c.reconnect_errors, nullptr);
    EXPECT_EQ(c.reconnect_error_count, 0u);
    EXPECT_EQ(g.address_remap, nullptr);
    EXPECT_EQ(g.user_remap, nullptr);
    EXPECT_EQ(g.svc_count, 0u);
    EXPECT_EQ(g.svc_first, nullptr);
    EXPECT_EQ(g.svc_last, nullptr);

    // A service's own record starts the same as the file-wide part.
    conf_svc_conf own;
    // Filled with another pattern than the record above on purpose. A field that both initialisers
    // leave alone would hold 0xA5 bytes here and 0x5A bytes there, so the two descriptions would
    // differ.
    memset(&own, 0xA5, sizeof own);
    conf_init_svc_conf(&own);
    EXPECT_EQ(describe(own), describe(c));
}

// ------------------------------------------------------- values of keys

using Field = std::function<long long(const conf_global_conf&)>;
// The unset value is not the same for every field, so a row cannot spell it out in one way. This
// mark tells the test to take the number from unset_record() through the row's own field function.
// No row expects LLONG_MIN itself.
constexpr long long kUnset = LLONG_MIN; // the field keeps its unset value

struct ValueCase {
    // The mask handed to the reader. The same key can appear under several masks, once stored and
    // once not: OCI_MODE=(3) takes effect with 2 and leaves the field unset with 1.
    uint32_t family;
    std::string key;
    std::string value;
    // Answers long long whatever the member's type, so that 4294967295 of an unsigned field and
    // INT64_MAX of switch_interval both compare without being cut.
    Field field;
    long long expected;
};

// A macro, because the fields have different types and pointers to them could not share one column
// of the table. Each use makes a lambda without captures that reads the one member.
#define SVC_FIELD(f) [](const conf_global_conf& g) -> long long { return g.svc_conf.f; }
#define GLOBAL_FIELD(f) [](const conf_global_conf& g) -> long long { return g.f; }

TEST(SvcConfValues, EveryNumericKeyAcceptsExactlyItsValues)
{
    // Rows come in pairs around each limit: TIME_ZONE takes -779 and 840 but not -780 or 841.
    // Switches are matched as text, so AUTO_RECONNECT=(01) is refused, while number keys are
    // parsed, so RS_CACHE_SIZE=(+0065535) gives 65535. Some keys share a field, such as
    // LOGIN_PRIMARY with LOGIN_MODE, and the OCI and ZCI names under masks 2 and 4.
    const ValueCase cases[] = {
        {1, "LANGUAGE", "CN", SVC_FIELD(language), 0},
        {1, "LANGUAGE", "en", SVC_FIELD(language), 1},
        {1, "LANGUAGE", "cnt_hk", SVC_FIELD(language), 2},
        {1, "LANGUAGE", "ENGLISH", SVC_FIELD(language), kUnset},
        {1, "LANGUAGE", "E", SVC_FIELD(language), kUnset},
        {1, "CHAR_CODE", "pg_utf8", SVC_FIELD(char_code), 1},
        {1, "CHAR_CODE", "PG_GBK", SVC_FIELD(char_code), 2},
        {1, "CHAR_CODE", "PG_BIG5", SVC_FIELD(char_code), 3},
        {1, "CHAR_CODE", "PG_ISO_8859_9", SVC_FIELD(char_code), 4},
        {1, "CHAR_CODE", "PG_EUC_JP", SVC_FIELD(char_code), 5},
        {1, "CHAR_CODE", "PG_EUC_KR", SVC_FIELD(char_code), 6},
        {1, "CHAR_CODE", "PG_KOI8R", SVC_FIELD(char_code), 7},
        {1, "CHAR_CODE", "PG_ISO_8859_1", SVC_FIELD(char_code), 8},
        {1, "CHAR_CODE", "PG_GB18030", SVC_FIELD(char_code), 10},
        {1, "CHAR_CODE", "PG_ISO_8859_11", SVC_FIELD(char_code), 11},
        {1, "CHAR_CODE", "PG_UTF", SVC_FIELD(char_code), kUnset},
        {1, "CHAR_CODE", "PG_UTF8X", SVC_FIELD(char_code), kUnset},
        {1, "CHAR_CODE", "1", SVC_FIELD(char_code), kUnset},
        {1, "IPV6_ZID_FLAG", "1", SVC_FIELD(ipv6_zid_flag), 1},
        {1, "IPV6_ZID_FLAG", "2", SVC_FIELD(ipv6_zid_flag), kUnset},
        {1, "AUTO_RECONNECT", "1", SVC_FIELD(auto_reconnect), 1},
        {1, "AUTO_RECONNECT", "01", SVC_FIELD(auto_reconnect), kUnset},
        {1, "AUTO_RECONNECT", "2", SVC_FIELD(auto_reconnect), kUnset},
        {1, "COMPRESS_MSG", "0", SVC_FIELD(compress_msg), 0},
        {1, "CHAR_CHK", "1", SVC_FIELD(char_chk), 1},
        {1, "C2P_REBUILD_MODE", "1", SVC_FIELD(c2p_rebuild_mode), 1},
        {1, "DEC2DOUB", "1", SVC_FIELD(dec2doub), 1},
        {1, "ENABLE_RS_CACHE", "1", SVC_FIELD(enable_rs_cache), 1},
        {1, "LOGIN_ENCRYPT", "0", SVC_FIELD(login_encrypt), 0},
        {1, "MSG_VALIDATE", "1", SVC_FIELD(msg_validate), 1},
        {1, "PREPARE_OPTIMIZE", "0", SVC_FIELD(prepare_optimize), 0},
        {1, "UDP_TRACE_MODE", "1", SVC_FIELD(udp_trace_mode), 1},
        {1, "UKEY_LOGIN", "1", SVC_FIELD(ukey_login), 1},
        {1, "UKEY_LOGIN", "Y", SVC_FIELD(ukey_login), kUnset},
        {1, "LOGIN_ZSC_CTRL", "false", SVC_FIELD(login_zsc_ctrl), 0},
        {1, "LOGIN_ZSC_CTRL", "0", SVC_FIELD(login_zsc_ctrl), 0},
        {1, "LOGIN_ZSC_CTRL", "True", SVC_FIELD(login_zsc_ctrl), 1},
        {1, "LOGIN_ZSC_CTRL", "1", SVC_FIELD(login_zsc_ctrl), 1},
        {1, "LOGIN_ZSC_CTRL", "yes", SVC_FIELD(login_zsc_ctrl), kUnset},
        {1, "LOGIN_MODE", "4", SVC_FIELD(login_mode), 4},
        {1, "LOGIN_MODE", "5", SVC_FIELD(login_mode), kUnset},
        {1, "LOGIN_PRIMARY", "0", SVC_FIELD(login_mode), 0},
        {1, "RW_SEPARATE", "4", SVC_FIELD(rw_separate), 4},
        {1, "RW_SEPARATE", "2", SVC_FIELD(rw_separate), kUnset},
        {1, "UDP_MODE", "2", SVC_FIELD(udp_mode), 2},
        {1, "UDP_MODE", "0", SVC_FIELD(udp_mode), kUnset},
        {1, "PROTOCOL_TYPE", "tcp", SVC_FIELD(protocol_type), 0},
        {1, "PROTOCOL_TYPE", "UDP", SVC_FIELD(protocol_type), 1},
        {1, "PROTOCOL_TYPE", "IPC", SVC_FIELD(protocol_type), 2},
        {1, "PROTOCOL_TYPE", "Rdma", SVC_FIELD(protocol_type), 3},
        {1, "PROTOCOL_TYPE", "SCTP", SVC_FIELD(protocol_type), kUnset},
        {1, "CONNECT_TIMEOUT", "0", SVC_FIELD(connect_timeout), 0},
        {1, "CONNECT_TIMEOUT", "4294967295", SVC_FIELD(connect_timeout), 4294967295LL},
        {1, "CONNECT_TIMEOUT", "4294967296", SVC_FIELD(connect_timeout), kUnset},
        {1, "CONNECT_TIMEOUT", "-1", SVC_FIELD(connect_timeout), kUnset},
        {1, "EP_SELECTION", "7", SVC_FIELD(ep_selector), 7},
        {1, "EP_SELECTOR", "4294967295", SVC_FIELD(ep_selector), 4294967295LL},
        {1, "RS_CACHE_SIZE", "+0065535", SVC_FIELD(rs_cache_size), 65535},
        {1, "RS_CACHE_SIZE", "1", SVC_FIELD(rs_cache_size), 1},
        {1, "RS_CACHE_SIZE", "0", SVC_FIELD(rs_cache_size), kUnset},
        {1, "RS_CACHE_SIZE", "65536", SVC_FIELD(rs_cache_size), kUnset},
        {1, "RS_REFRESH_FREQ", "10000", SVC_FIELD(rs_refresh_freq), 10000},
        {1, "RS_REFRESH_FREQ", "10001", SVC_FIELD(rs_refresh_freq), kUnset},
        {1, "RW_PERCENT", "100", SVC_FIELD(rw_percent), 100},
        {1, "RW_PERCENT", "101", SVC_FIELD(rw_percent), kUnset},
        {1, "SWITCH_TIME", "5", SVC_FIELD(switch_times), 5},
        {1, "SWITCH_TIMES", "0", SVC_FIELD(switch_times), kUnset},
        {1, "SWITCH_INTERVAL", "9223372036854775807", SVC_FIELD(switch_interval), INT64_MAX},
        {1, "SWITCH_INTERVAL", "9223372036854775808", SVC_FIELD(switch_interval), kUnset},
        {1, "SWITCH_INTERVAL", "12345678901234567890", SVC_FIELD(switch_interval), kUnset},
        {1, "SWITCH_INTERVAL", "-5", SVC_FIELD(switch_interval), kUnset},
        {1, "TCP_ACK_TIMEOUT", "30", SVC_FIELD(tcp_ack_timeout), 30},
        {1, "TCP_ACK_TIMEOUT", "101", SVC_FIELD(tcp_ack_timeout), kUnset},
        {1, "TIME_ZONE", "-779", SVC_FIELD(time_zone), -779},
        {1, "TIME_ZONE", "-780", SVC_FIELD(time_zone), kUnset},
        {1, "TIME_ZONE", "840", SVC_FIELD(time_zone), 840},
        {1, "TIME_ZONE", "841", SVC_FIELD(time_zone), kUnset},
        {1, "VARCHAR_MAXSZ_DESC", "32767", SVC_FIELD(varchar_maxsz_desc), 32767},
        {1, "VARCHAR_MAXSZ_DESC", "0", SVC_FIELD(varchar_maxsz_desc), kUnset},
        {1, "VARCHAR_MAXSZ_DESC", "32768", SVC_FIELD(varchar_maxsz_desc), kUnset},
        {2, "OCI_MODE", "3", SVC_FIELD(oci_mode), 3},
        {2, "OCI_MODE", "4", SVC_FIELD(oci_mode), kUnset},
        {1, "OCI_MODE", "3", SVC_FIELD(oci_mode), kUnset},
        {4, "ZCI_MODE", "2", SVC_FIELD(oci_mode), 2},
        {2, "ZCI_MODE", "2", SVC_FIELD(oci_mode), kUnset},
        {4, "BATCH_ERRORS_ADAPTIVE", "1", SVC_FIELD(batch_errors_adaptive), 1},
        {2, "BATCH_ERRORS_ADAPTIVE", "0", SVC_FIELD(batch_errors_adaptive), 0},
        {1, "BATCH_ERRORS_ADAPTIVE", "1", SVC_FIELD(batch_errors_adaptive), kUnset},
        {1, "USE_CON_POOL", "1", GLOBAL_FIELD(use_con_pool), 1},
        {1, "USE_CON_POOL", "2", GLOBAL_FIELD(use_con_pool), kUnset},
        {1, "CON_CACHE_SIZE", "4294967295", GLOBAL_FIELD(con_cache_size), 4294967295LL},
        {1, "CON_CACHE_SIZE", "0", GLOBAL_FIELD(con_cache_size), kUnset},
        {1, "UDP_MAX_IDLE", "5", GLOBAL_FIELD(udp_max_idle), 5},
        {1, "UDP_MAX_IDLE", "60", GLOBAL_FIELD(udp_max_idle), 60},
        {1, "UDP_MAX_IDLE", "4", GLOBAL_FIELD(udp_max_idle), kUnset},
        {1, "UDP_MAX_IDLE", "61", GLOBAL_FIELD(udp_max_idle), kUnset},
        {1, "UDP_BTU_COUNT", "4", GLOBAL_FIELD(udp_btu_count), 4},
        {1, "UDP_BTU_COUNT", "32", GLOBAL_FIELD(udp_btu_count), 32},
        {1, "UDP_BTU_COUNT", "3", GLOBAL_FIELD(udp_btu_count), kUnset},
        {1, "UDP_BTU_COUNT", "33", GLOBAL_FIELD(udp_btu_count), kUnset},
        {1, "ZPI_TCP_DETECT", "0", GLOBAL_FIELD(zpi_tcp_detect), 0},
        {1, "FNUM2CHAR_MODE", "2", GLOBAL_FIELD(fnum2char_mode), 2},
        {1, "FNUM2CHAR_MODE", "3", GLOBAL_FIELD(fnum2char_mode), kUnset},
        {1, "DETECT_TIMEOUT", "0", GLOBAL_FIELD(detect_timeout), 0},
        {1, "DETECT_TIMEOUT", "4294967296", GLOBAL_FIELD(detect_timeout), kUnset},
        {2, "OCI_VERSION", "1", GLOBAL_FIELD(xci_version), 1},
        {4, "ZCI_VERSION", "0", GLOBAL_FIELD(xci_version), 0},
        {1, "OCI_VERSION", "1", GLOBAL_FIELD(xci_version), kUnset},
        {2, "OCI_ERRCODE_MODE", "1", GLOBAL_FIELD(xci_errcode_mode), 1},
        {4, "ZCI_ERRCODE_MODE", "2", GLOBAL_FIELD(xci_errcode_mode), kUnset},
        {2, "OCI_ERRMSG_MODE", "0", GLOBAL_FIELD(xci_errmsg_mode), 0},
        {4, "ZCI_ERRMSG_MODE", "1", GLOBAL_FIELD(xci_errmsg_mode), 1},
        {8, "DUMMY", "y", GLOBAL_FIELD(dummy), 1},
        {8, "DUMMY", "N", GLOBAL_FIELD(dummy), 0},
        {8, "DUMMY", "YES", GLOBAL_FIELD(dummy), kUnset},
        {1, "DUMMY", "Y", GLOBAL_FIELD(dummy), kUnset},
        {8, "DIRECT", "n", GLOBAL_FIELD(direct), 0},
        {128, "XA_TRACE", "1", GLOBAL_FIELD(xa_trace), 1},
        {1, "XA_TRACE", "1", GLOBAL_FIELD(xa_trace), kUnset},
    };
    for (const ValueCase& c : cases) {
        Parsed p(c.key + "=(" + c.value + ")\n", c.family);
        // A refused value must leave exactly what the initialiser put there, so the wanted number
        // is read from the unset record with the same function.
        long long want = c.expected == kUnset ? c.field(unset_record()) : c.expected;
        EXPECT_EQ(c.field(p.g), want) << c.key << "=(" << c.value << ") family " << c.family;
        // A known key never defines a service.
        EXPECT_EQ(p.g.svc_count, 0u) << c.key;
    }
}

using TextField = std::function<const char*(const conf_global_conf&)>;
// The pointer leads into the record that was passed in, so it is good only as long as that Parsed
// object lives. The tests below keep both in the same block.
#define SVC_TEXT(f) [](const conf_global_conf& g) -> const char* { return g.svc_conf.f; }
#define GLOBAL_TEXT(f) [](const conf_global_conf& g) -> const char* { return g.f; }

struct TextCase {
    uint32_t family;
    std::string key;
    size_t limit; // 0: any length
    TextField field;
    // Says what a text over the limit does to an earlier value of the same key. By default the
    // earlier one stays; for the row that sets this, the field goes back to null.
    bool over_limit_clears = false;
};

TEST(SvcConfValues, TextKeysKeepTheirLimits)
{
    const TextCase cases[] = {
        {0, "IPV6_ZID", 128, SVC_TEXT(ipv6_zid)},
        {1, "LOGIN_CERTIFICATE", 256, SVC_TEXT(login_certificate)},
        {1, "SHAKE_CRYPTO", 128, SVC_TEXT(shake_crypto)},
        {1, "KEYWORDS", 0, SVC_TEXT(key_words)},
        {1, "KEY_WORDS", 0, SVC_TEXT(key_words)},
        {1, "PRIMARY_KEY", 0, SVC_TEXT(key_words)},
        {1, "ZPI_TRACE", 256, GLOBAL_TEXT(zpi_trace)},
        {1, "SSL_CONFIG", 0, GLOBAL_TEXT(ssl_config)},
        {1, "WALLET_LOCATION", 256, GLOBAL_TEXT(wallet_location)},
        {8, "WALLET_LOCATION", 256, GLOBAL_TEXT(wallet_location)},
        {1, "LIBSSL_LOAD_PATH", 256, GLOBAL_TEXT(libssl_load_path)},
        {2, "OCI_TRACE", 256, GLOBAL_TEXT(xci_trace)},
        {4, "ZCI_TRACE", 256, GLOBAL_TEXT(xci_trace)},
        {2, "OCI_ERR_MAP", 0, GLOBAL_TEXT(xci_err_map)},
        {4, "ZCI_ERR_MAP", 0, GLOBAL_TEXT(xci_err_map)},
        {8, "DUMP_CONN_STR", 0, GLOBAL_TEXT(dump_conn_str)},
        {8, "DUMP_PASSWORD", 0, GLOBAL_TEXT(dump_password)},
        {16, "ZPC_TRACE", 0, GLOBAL_TEXT(zpc_trace)},
        {32, "CIPHER_PATH", 0, GLOBAL_TEXT(cipher_path)},
        {64, "AUTO_LOGIN", 0, GLOBAL_TEXT(auto_login)},
        {256, "LOGMNR_TRACE", 256, GLOBAL_TEXT(logmnr_trace), true},
    };
    for (const TextCase& c : cases) {
        // Keys without a limit are tried with 5000 bytes, far above the 128 and 256 of the others,
        // so a fixed buffer behind one of them would show.
        const size_t longest = c.limit != 0 ? c.limit : 5000;
        // "/a b/" has five bytes and the rest is filled up, so the text is exactly as long as
        // allowed: for a limit of 128 that is 5 + 123. The blank inside checks that trimming works
        // on the ends alone.
        std::string fits = "/a b/" + std::string(longest - 5, 'x');
        {
            // The blanks inside the parentheses make the raw value two bytes longer than the
            // limit, which shows that the length is judged after trimming. Bit 1 is added to the
            // family so that the ordinary keys are read along with the special ones.
            Parsed p(c.key + "=( " + fits + " )", c.family | 1);
            const char* got = c.field(p.g);
            ASSERT_NE(got, nullptr) << c.key;
            EXPECT_EQ(got, fits) << c.key;
        }
        if (c.limit != 0) {
            // The second line carries one byte more than allowed, 129 for a limit of 128. The
            // first line gives it something to keep or to clear.
            Parsed p(c.key + "=(short)\n" + c.key + "=(" + fits + "y)", c.family | 1);
            const char* got = c.field(p.g);
            if (c.over_limit_clears) {
                EXPECT_EQ(got, nullptr) << c.key;
            } else {
                ASSERT_NE(got, nullptr) << c.key;
                EXPECT_STREQ(got, "short")
                    << c.key << ": a text over the limit keeps the earlier value";
            }
        }
        // Without its family bit the key stores nothing and defines no service.
        if (c.family > 1) {
            // Rows of family 8 are tried with 16 instead of 1, because WALLET_LOCATION is stored
            // under 1 as well and would be found. For the rest, 1 lacks the bit they need.
            Parsed p(c.key + "=(abc)", c.family == 8 ? 16 : 1);
            const char* got = c.field(p.g);
            // Both unset forms are allowed, since the table mixes fields that start as null with
            // fields that start as an empty string.
            EXPECT_TRUE(got == nullptr || got[0] == '\0') << c.key;
            EXPECT_EQ(p.g.svc_count, 0u) << c.key;
        }
    }
}

TEST(SvcConfValues, LaterLinesOverwriteAndRefusedValuesKeepTheEarlierOne)
{
    // Each key appears twice, with the second value good for some and refused for others.
    // RS_CACHE_SIZE=(0) is below the range and leaves the 5, and TIME_ZONE=(-780) leaves the 60,
    // while the second LANGUAGE and KEYWORDS replace the first.
    Parsed p("RS_CACHE_SIZE=(5)\nRS_CACHE_SIZE=(0)\nLANGUAGE=(EN)\nLANGUAGE=(CN)\n"
             "KEYWORDS=(a,b)\nKEYWORDS=(c)\nTIME_ZONE=(60)\nTIME_ZONE=(-780)\n",
        1);
    EXPECT_EQ(p.svc().rs_cache_size, 5u);
    EXPECT_EQ(p.svc().language, 0);
    EXPECT_STREQ(p.svc().key_words, "c");
    EXPECT_EQ(p.svc().time_zone, 60);
}

TEST(SvcConfValues, ReconnectCodesAccumulateOnceEachInFileOrder)
{
    // Unlike the other keys, a second line adds to the first. Of the five entries here, x is no
    // number, 5 is not negative and the second -6001 is a repeat, so two remain, and -6002 makes
    // three.
    Parsed p("RECONNECTERRORS=(-6001, x, -6001, 5, -70019)\nRECONNECTERRORS=(-6002)\n", 1);
    ASSERT_EQ(p.svc().reconnect_error_count, 3u);
    EXPECT_EQ(p.svc().reconnect_errors[0], -6001);
    EXPECT_EQ(p.svc().reconnect_errors[1], -70019);
    EXPECT_EQ(p.svc().reconnect_errors[2], -6002);

    // One bad entry does not spoil its neighbours. -2147483649 lies below the 32-bit range, 0 is
    // not negative, the empty entry and +-3 are not numbers, and the last -1 repeats. The blanks
    // around -7 are trimmed.
    Parsed bounds("RECONNECTERRORS=(-2147483648,-2147483649,0,-1,,+-3, -7 ,-1)", 1);
    ASSERT_EQ(bounds.svc().reconnect_error_count, 3u);
    EXPECT_EQ(bounds.svc().reconnect_errors[0], INT32_MIN);
    EXPECT_EQ(bounds.svc().reconnect_errors[1], -1);
    EXPECT_EQ(bounds.svc().reconnect_errors[2], -7);

    // Past ten entries the array grows and keeps every code in order.
    std::string many = "RECONNECTERRORS=(";
    // Each code is followed by a comma, the last one too, so the list ends with an empty entry
    // that must not count as a 26th.
    for (int i = 1; i <= 25; i++)
        many += "-" + std::to_string(i) + ",";
    Parsed grown(many + ")", 1);
    ASSERT_EQ(grown.svc().reconnect_error_count, 25u);
    for (int i = 0; i < 25; i++)
        EXPECT_EQ(grown.svc().reconnect_errors[i], -(i + 1));
}

TEST(SvcConfValues, RemapEntriesReplaceTheirFromTextAndGoToTheEnd)
{
    // The first comma splits an entry, so "HOST2 , host4,x" maps HOST2 to "host4,x". Names compare
    // without case: HOST2 removes host2 and takes its place at the end. Entries without a comma,
    // with an empty side or with 129 bytes before the comma are dropped, and the one with 128
    // stays, which leaves three.
    Parsed p("ADDRESS_REMAP=(10.0.0.1, 192.168.0.1)\n"
             "ADDRESS_REMAP=(host2,host3)\n"
             "ADDRESS_REMAP=(HOST2 , host4,x)\n"
             "ADDRESS_REMAP=(nocomma)\n"
             "ADDRESS_REMAP=(,to)\n"
             "ADDRESS_REMAP=(from, )\n"
             "ADDRESS_REMAP=("
            + std::string(129, 'f')
            + ",to)\n"
              "ADDRESS_REMAP=("
            + std::string(128, 'f')
            + ",to)\n"
              "USER_REMAP=(alice,bob)\n",
        1);
    EXPECT_EQ(describe_remap(p.g.address_remap),
        "3:10.0.0.1>192.168.0.1,HOST2>host4,x," + std::string(128, 'f') + ">to,");
    EXPECT_EQ(describe_remap(p.g.user_remap), "1:alice>bob,");
    // Walking forward was checked by the text above. With three entries, two steps back from the
    // last must reach the first, which checks the back links after an entry was taken out of the
    // middle.
    conf_remap_obj* last = p.g.address_remap->last;
    EXPECT_EQ(last->prev->prev, p.g.address_remap->first);
}

// ------------------------------------------------------------ line syntax

TEST(SvcConfLines, KeyLineSyntax)
{
    // The value runs to the first closing parenthesis, which must be on the same line, and what
    // follows it is ignored. So (EN)) reads as EN, but (E(N)) gives "E(N", which is no language. A
    // lone carriage return ends a line like a newline does. A NUL after the value does no harm,
    // while one inside the key makes the line unusable.
    struct Case {
        std::string text;
        long long language; // kUnset: the line is skipped
    } cases[] = {
        {"LANGUAGE=(EN)", 1},
        {"language=(en)", 1},
        {" \t LANGUAGE \t = \t ( \t en \t ) and more (text)", 1},
        {"LANGUAGE=(EN))", 1},
        {"LANGUAGE=(EN", kUnset},
        {"LANGUAGE=EN", kUnset},
        {"LANGUAGE=()", kUnset},
        {"LANGUAGE=(  \t )", kUnset},
        {"LANGUAGE(EN)", kUnset},
        {"=(EN)", kUnset},
        {"LANGUAGE = x(EN)", kUnset},
        {"LANGUAGE=(E(N))", kUnset},
        {"#LANGUAGE=(EN)", kUnset},
        {";LANGUAGE=(EN)", kUnset},
        {"LANGUAGE\n=(EN)", kUnset},
        {"LANG UAGE=(EN)", kUnset},
        {"LANGUAGE=(EN)\r\n", 1},
        {"LANGUAGE=(EN)\r", 1},
        {"COMPRESS_MSG=(1)\rLANGUAGE=(EN)", 1},
        {"COMPRESS_MSG=(1)\n\n\r\n\t  LANGUAGE=(EN)", 1},
        {std::string("LANGUAGE=(EN)\0\n", 15), 1},
        {std::string("LANGUAGE\0=(EN)", 14), kUnset},
    };
    for (const Case& c : cases) {
        Parsed p(c.text, 1);
        long long want = c.language == kUnset ? 0x7FFFFFFF : c.language;
        EXPECT_EQ(p.svc().language, want) << "'" << c.text << "'";
    }
}

TEST(SvcConfLines, CommentsBlankLinesTabsAndLineEndsDoNotChangeTheRecord)
{
    const std::string plain
        = "LANGUAGE=(EN)\nTIME_ZONE=(480)\nsvc1=(h1:5236,h2:5237)\nZPI_TRACE=(/tmp/t)\n"
          "[svc1]\nLOGIN_MODE=(2)\nRECONNECTERRORS=(-6001)\n";
    // Holds the same settings as the plain text above among noise that would change the record if
    // it were read: the lines for svc2 and for code -1 are commented out, with and without blanks
    // before the mark.
    const std::string decorated
        = "# the client's services\r\n\r\n; languages\n\tLANGUAGE=(EN)\r\n   \t\n"
          "  TIME_ZONE=(480)  # east\n\t\tsvc1=(h1:5236,h2:5237)\r\n#svc2=(x)\n"
          "ZPI_TRACE=(/tmp/t)\r\n\n[svc1]   ; its own settings\r\n\tLOGIN_MODE=(2)\n"
          "  # RECONNECTERRORS=(-1)\n RECONNECTERRORS=(-6001)\r\n\r\n";
    Parsed a(plain, 1);
    Parsed b(decorated, 1);
    EXPECT_EQ(describe(a.g), describe(b.g));
    // Without this check the test would also pass if the reader took nothing from either text.
    EXPECT_NE(describe(a.g), describe(unset_record()));
}

TEST(SvcConfLines, SslConfigKeepsNestedParenthesesAndOtherValuesStopAtTheFirst)
{
    // SSL_CONFIG counts parentheses: the one that closes the value is the one that brings the
    // depth back to where it began, after bob's entry, and " tail)" is dropped. KEYWORDS has
    // nearly the same text but stops at the first closing one, in the middle of alice's entry.
    Parsed p("SSL_CONFIG=(alice(/certs/a, pw(1)), bob(/certs/b, x)) tail)\n"
             "KEYWORDS=(alice(/certs/a, pw(1)), bob)\n",
        1);
    ASSERT_NE(p.g.ssl_config, nullptr);
    EXPECT_STREQ(p.g.ssl_config, "alice(/certs/a, pw(1)), bob(/certs/b, x)");
    EXPECT_STREQ(p.svc().key_words, "alice(/certs/a, pw(1");

    // The only closing parenthesis belongs to alice's entry, so the value itself is never closed
    // and the line stores nothing. The key is in small letters to show that the special treatment
    // does not depend on case.
    Parsed open("ssl_config=(alice(/certs/a, pw)\n", 1);
    EXPECT_EQ(open.g.ssl_config, nullptr);
}

TEST(SvcConfLines, SectionHeaders)
{
    // The name is taken as it stands, blanks included. After the closing bracket only blanks or a
    // comment may follow. A name of 4097 bytes still makes the line a header but is answered as
    // empty, so the line is not mistaken for something else.
    struct Case {
        std::string line;
        int header;
        std::string name;
    } cases[] = {
        {"[svc1]", 1, "svc1"},
        {"[ svc 1 ]\t ", 1, " svc 1 "},
        {"[svc1] # note", 1, "svc1"},
        {"[svc1]\t;note", 1, "svc1"},
        {"[]", 1, ""},
        {"[svc1] x", 0, ""},
        {"[svc1]]", 0, ""},
        {"[svc1", 0, ""},
        {" [svc1]", 0, ""},
        {"[" + std::string(4096, 'n') + "]", 1, std::string(4096, 'n')},
        {"[" + std::string(4097, 'n') + "]", 1, ""},
    };
    for (const Case& c : cases) {
        const char* name = nullptr;
        // Starts at a length that no row expects, so that a header with an empty name has to set
        // it to 0 and cannot just leave it alone.
        uint32_t len = 99;
        EXPECT_EQ(
            conf_is_svc_name(c.line.data(), static_cast<uint32_t>(c.line.size()), &name, &len),
            c.header)
            << c.line.substr(0, 20);
        if (c.header != 0) {
            EXPECT_EQ(std::string(name, len), c.name);
        }
    }
}

// ------------------------------------------------- keys and their families

// The keys of this reader and those of the other drivers, as the file's
// documentation lists them.
const char* const kPresetKeys[] = {"LANGUAGE", "CHAR_CODE", "IPV6_ZID_FLAG", "IPV6_ZID",
    "AUTO_RECONNECT", "COMPRESS_MSG", "CHAR_CHK", "C2P_REBUILD_MODE", "DEC2DOUB", "ENABLE_RS_CACHE",
    "LOGIN_ENCRYPT", "MSG_VALIDATE", "PREPARE_OPTIMIZE", "UDP_TRACE_MODE", "UKEY_LOGIN",
    "LOGIN_ZSC_CTRL", "LOGIN_MODE", "LOGIN_PRIMARY", "RW_SEPARATE", "UDP_MODE", "PROTOCOL_TYPE",
    "CONNECT_TIMEOUT", "EP_SELECTION", "EP_SELECTOR", "RS_CACHE_SIZE", "RS_REFRESH_FREQ",
    "RW_PERCENT", "SWITCH_TIME", "SWITCH_TIMES", "SWITCH_INTERVAL", "TCP_ACK_TIMEOUT", "TIME_ZONE",
    "VARCHAR_MAXSZ_DESC", "KEYWORDS", "KEY_WORDS", "PRIMARY_KEY", "LOGIN_CERTIFICATE",
    "SHAKE_CRYPTO", "RECONNECTERRORS", "OCI_MODE", "ZCI_MODE", "BATCH_ERRORS_ADAPTIVE",
    "USE_CON_POOL", "CON_CACHE_SIZE", "ZPI_TRACE", "ADDRESS_REMAP", "USER_REMAP", "UDP_MAX_IDLE",
    "UDP_BTU_COUNT", "SSL_CONFIG", "WALLET_LOCATION", "ZPI_TCP_DETECT", "FNUM2CHAR_MODE",
    "DETECT_TIMEOUT", "LIBSSL_LOAD_PATH", "OCI_TRACE", "ZCI_TRACE", "OCI_ERR_MAP", "ZCI_ERR_MAP",
    "OCI_VERSION", "ZCI_VERSION", "OCI_ERRCODE_MODE", "ZCI_ERRCODE_MODE", "OCI_ERRMSG_MODE",
    "ZCI_ERRMSG_MODE", "DUMMY", "DIRECT", "DUMP_CONN_STR", "DUMP_PASSWORD", "ZPC_TRACE",
    "CIPHER_PATH", "AUTO_LOGIN", "XA_TRACE", "LOGMNR_TRACE"};
// These names are recognised only so that they can be skipped. A line such as PORT=(5236) has the
// same form as a service line, and without this list it would define a service called PORT.
const char* const kOtherDriverKeys[] = {"ALWAYS_ALLOW_COMMIT", "APP_NAME", "AUTO_COMMIT",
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

std::string lowered(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(tolower(c));
    return s;
}

TEST(SvcConfKeys, KnownKeysAndOtherDriversKeysNeverDefineServices)
{
    // The counts guard the tables: a key that is added to or lost from one of them stops the build
    // until the number is changed as well.
    static_assert(std::size(kPresetKeys) == 74);
    static_assert(std::size(kOtherDriverKeys) == 70);
    for (const char* k : kPresetKeys) {
        for (const std::string& name : {std::string(k), lowered(k)}) {
            EXPECT_EQ(conf_is_preset_item_name(name.data(), static_cast<uint32_t>(name.size())), 1)
                << name;
            // The value looks like a service's address list and all family bits are on, so a key
            // that the reader failed to recognise would appear as a service.
            Parsed p(name + "=(host:1)", 0xFFFFFFFFu);
            EXPECT_EQ(p.g.svc_count, 0u) << name;
        }
    }
    for (const char* k : kOtherDriverKeys) {
        for (const std::string& name : {std::string(k), lowered(k)}) {
            // The three answers are 1 for a key of this reader, 0 for one of the other drivers'
            // and 2 for any other name, which is then free to be a service.
            EXPECT_EQ(conf_is_preset_item_name(name.data(), static_cast<uint32_t>(name.size())), 0)
                << name;
            EXPECT_EQ(
                conf_is_unsupport_preset_item_name(name.data(), static_cast<uint32_t>(name.size())),
                1);
            Parsed p(name + "=(host:1)", 0xFFFFFFFFu);
            EXPECT_EQ(p.g.svc_count, 0u) << name;
            // Compares the whole record, so that a skipped key may not leave a value in any field,
            // not just no service.
            EXPECT_EQ(describe(p.g), describe(unset_record())) << name;
        }
    }
    // Near misses of real keys, one letter short or one too many. They must match neither table,
    // or a service with such a name could not be defined.
    for (std::string name : {"svc1", "LANGUAGES", "LANGUAG", "ZPI_TRACE_", "SERVERS", "PORT2"})
        EXPECT_EQ(conf_is_preset_item_name(name.data(), static_cast<uint32_t>(name.size())), 2)
            << name;
}

TEST(SvcConfKeys, FamilyMaskChoosesTheKeysStored)
{
    const std::string text
        = "LANGUAGE=(EN)\nCHAR_CODE=(PG_UTF8)\nIPV6_ZID_FLAG=(1)\nIPV6_ZID=(eth0)\n"
          "TIME_ZONE=(480)\nCIPHER_PATH=(/opt/ciphers)\nsvc1=(h1)\nZPI_TRACE=(/tmp/t)\n"
          "[svc1]\nLANGUAGE=(CN)\nCHAR_CODE=(PG_GBK)\n";
    // With no family bit, the language, the character code and the two zone keys for IPv6 are
    // still stored, and nothing else of this text is. The character code stays 1 and not the 2 of
    // the section, so reading has ended at the header.
    Parsed zero(text, 0);
    EXPECT_EQ(zero.svc().language, 1);
    EXPECT_EQ(zero.svc().char_code, 1u);
    EXPECT_EQ(zero.svc().ipv6_zid_flag, 1u);
    EXPECT_STREQ(zero.svc().ipv6_zid, "eth0");
    EXPECT_EQ(zero.svc().time_zone, 0x7FFF);
    EXPECT_EQ(zero.g.cipher_path, nullptr);
    EXPECT_EQ(zero.g.zpi_trace, nullptr);
    EXPECT_EQ(zero.g.svc_count, 0u);

    // Bit 32 adds its own key to those four but does not turn services on, so the header still
    // ends the reading.
    Parsed cipher(text, 32);
    EXPECT_STREQ(cipher.g.cipher_path, "/opt/ciphers");
    EXPECT_EQ(cipher.svc().language, 1);
    EXPECT_EQ(cipher.g.svc_count, 0u);

    // Any of the interface and loader bits reads services and sections.
    for (uint32_t family : {1u, 2u, 4u, 8u}) {
        // The section changes values that the file-wide part also sets, so the checks on conf show
        // that it is filled from its own lines: language 0 against 1, character code 2 against 1.
        Parsed p(text, family);
        ASSERT_EQ(p.g.svc_count, 1u) << family;
        ASSERT_NE(p.g.svc_first->conf, nullptr) << family;
        EXPECT_EQ(p.g.svc_first->conf->language, 0) << family;
        EXPECT_EQ(p.g.svc_first->conf->char_code, 2u) << family;
        EXPECT_EQ(p.g.cipher_path, nullptr);
    }
}

// ---------------------------------------------------- services and sections

TEST(SvcConfServices, SectionAfterItsServiceLineGivesItsOwnSettings)
{
    Parsed p("svc1=(h1:5236, h2:5237)\n[svc1]\nLOGIN_MODE=(2)\n", 1);
    ASSERT_EQ(p.services(), std::vector<std::string>{"svc1=h1:5236, h2:5237"});
    conf_svc_node* n = p.node("SVC1");
    ASSERT_NE(n, nullptr);
    ASSERT_NE(n->conf, nullptr);
    // The expected settings are a fresh set with one change. A section says only what its own
    // lines say, and every other field keeps its unset value.
    conf_svc_conf expected;
    conf_init_svc_conf(&expected);
    expected.login_mode = 2;
    EXPECT_EQ(describe(*n->conf), describe(expected));
    // Keys after the first header are never file-wide.
    EXPECT_EQ(p.svc().login_mode, -1);
}

TEST(SvcConfServices, SectionBeforeItsServiceLineHasNoEffect)
{
    // When the header is read there is no svc1 yet, so it belongs to no service. Defining svc1
    // inside the section does not attach it afterwards: the second LOGIN_MODE is lost too, and
    // neither value reaches the file-wide part.
    Parsed p("[svc1]\nLOGIN_MODE=(2)\nsvc1=(h1)\nLOGIN_MODE=(3)\n", 1);
    ASSERT_EQ(p.g.svc_count, 1u);
    EXPECT_EQ(p.g.svc_first->conf, nullptr);
    EXPECT_EQ(p.svc().login_mode, -1);
}

TEST(SvcConfServices, OnlyTheLastSectionOfAServiceCounts)
{
    // The second header names the same service in another case and drops what the first one gave.
    // Its only key belongs to another driver, so no new settings are made and the service ends
    // with none at all.
    Parsed ignored_only("svc1=(h1)\n[svc1]\nLOGIN_MODE=(2)\n[SVC1]\nPORT=(5236)\n", 1);
    EXPECT_EQ(ignored_only.g.svc_first->conf, nullptr);

    // The second section does not add to the first. It starts from unset values, so the login mode
    // 2 is gone and only the time zone of 120 remains.
    Parsed second(
        "svc1=(h1)\n[svc1]\nLOGIN_MODE=(2)\nTIME_ZONE=(60)\n[svc1]\nTIME_ZONE=(120)\n", 1);
    ASSERT_NE(second.g.svc_first->conf, nullptr);
    EXPECT_EQ(second.g.svc_first->conf->login_mode, -1);
    EXPECT_EQ(second.g.svc_first->conf->time_zone, 120);

    // A refused value still makes the section count.
    Parsed refused("svc1=(h1)\n[svc1]\nLOGIN_MODE=(2)\n[svc1]\nLOGIN_MODE=(9)\n", 1);
    ASSERT_NE(refused.g.svc_first->conf, nullptr);
    EXPECT_EQ(refused.g.svc_first->conf->login_mode, -1);
}

TEST(SvcConfServices, GlobalKeysInsideSectionsHaveNoEffect)
{
    // These keys exist once for the whole file. Inside a section they neither change the file-wide
    // value nor count as a setting of the service, so the service is left without settings of its
    // own.
    Parsed p("svc1=(h1)\n[svc1]\nZPI_TRACE=(/tmp/t)\nUSE_CON_POOL=(1)\nSSL_CONFIG=(a)\n", 1);
    EXPECT_EQ(p.g.zpi_trace, nullptr);
    EXPECT_EQ(p.g.use_con_pool, 2u);
    EXPECT_EQ(p.g.ssl_config, nullptr);
    EXPECT_EQ(p.g.svc_first->conf, nullptr);
}

TEST(SvcConfServices, RedefinedServiceKeepsTheLaterListAndMovesToTheEnd)
{
    // The name is matched without case but the new spelling is kept. SVC1 replaces svc1 behind
    // svc2, then svc3 follows, so the count is 3 and not 4.
    Parsed p("svc1=(a)\nsvc2=(b)\n[svc1]\nTIME_ZONE=(60)\nSVC1=(c, d)\nsvc3=(e)\n", 1);
    EXPECT_EQ(p.services(), (std::vector<std::string>{"svc2=b", "SVC1=c, d", "svc3=e"}));
    EXPECT_EQ(p.g.svc_count, 3u);
    // Three nodes, so two steps back from the last must arrive at the first. The next two checks
    // make sure the moved node left no stale link at either end.
    EXPECT_EQ(p.g.svc_last->prev->prev, p.g.svc_first);
    EXPECT_EQ(p.g.svc_first->prev, nullptr);
    EXPECT_EQ(p.g.svc_last->next, nullptr);
    // The section of the replaced service follows it to the new node.
    ASSERT_NE(p.node("svc1")->conf, nullptr);
    EXPECT_EQ(p.node("svc1")->conf->time_zone, 60);
    EXPECT_EQ(p.node("svc3")->conf, nullptr);
}

TEST(SvcConfServices, ServiceNamesAndListsAreTrimmedAndKeptWhole)
{
    std::string long_name(4096, 'n');
    // A name of 4096 bytes is kept and one of 4097 is dropped. "[svc]x" has text after the
    // bracket, so it is no header and becomes a service name. The last two lines hold a NUL, one
    // in the name and one in the list, and define nothing; the length 24 is given so that
    // std::string does not stop at the first NUL.
    Parsed p("  my svc \t= ( h1:1 , [::1]:2 )\n" + long_name + "=(x)\n" + long_name
            + "n=(y)\n"
              "[svc]x=(z)\n"
            + std::string("bad\0name=(x)\nsvc9=(a\0b)\n", 24),
        1);
    EXPECT_EQ(p.services(),
        (std::vector<std::string>{"my svc=h1:1 , [::1]:2", long_name + "=x", "[svc]x=z"}));
}

TEST(SvcConfServices, StopsAtTheFirstSectionWithoutServiceFamilies)
{
    // With family 0 the name of the section does not matter: the header ends the reading, and the
    // character code after it stays unset.
    Parsed p("LANGUAGE=(EN)\n[any]\nCHAR_CODE=(PG_UTF8)\n", 0);
    EXPECT_EQ(p.svc().language, 1);
    EXPECT_EQ(p.svc().char_code, 0x7FFFFFFFu);
}

// --------------------------------------------------------- reading files

class SvcConfFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the folder is made, not the file, so each test decides when the file appears.
        ASSERT_EQ(mkdir((root_.path() + "/etc").c_str(), 0700), 0);
        seam_.root(root_.path());
    }

    std::string etc_file() const { return root_.path() + "/etc/zi_vir.conf"; }

    // Takes the place of the root folder through the seam, so the look-up in /etc goes here and
    // never to the machine's own file. own_ is the separate folder that tests point the variable
    // at.
    TempDir root_;
    TempDir own_;
    // The variable comes before etc in the search, so a value inherited from the environment would
    // decide these tests. Blocks that need it set it again for their own scope.
    ScopedEnv no_env_{"ZI_VIR_PATH", nullptr};
    ziz_test::ScopedSeam seam_;
};

TEST_F(SvcConfFile, LocatesThroughTheVariableElseEtc)
{
    // The caller provides the buffer, and the function answers that same pointer when it found a
    // file and null when it did not. That is why some checks below compare the result with path
    // itself.
    char path[CONF_SVC_PATH_BUF_LEN];
    EXPECT_EQ(conf_get_zqsvc_path(path), nullptr);

    root_.write("etc/zi_vir.conf", "LANGUAGE=(EN)\n");
    ASSERT_EQ(conf_get_zqsvc_path(path), path);
    EXPECT_EQ(std::string(path), etc_file());

    // The variable's folder wins once it holds the file; with or without
    // its trailing slash.
    {
        // The folder is named but holds no file yet, so the search falls through to etc. The
        // variable wins only after the file is written, without being set again.
        ScopedEnv env("ZI_VIR_PATH", own_.path().c_str());
        ASSERT_NE(conf_get_zqsvc_path(path), nullptr);
        EXPECT_EQ(std::string(path), etc_file());
        own_.write("zi_vir.conf", "LANGUAGE=(CN)\n");
        ASSERT_NE(conf_get_zqsvc_path(path), nullptr);
        EXPECT_EQ(std::string(path), own_.path() + "/zi_vir.conf");
    }
    {
        ScopedEnv env("ZI_VIR_PATH", (own_.path() + "/").c_str());
        ASSERT_NE(conf_get_zqsvc_path(path), nullptr);
        EXPECT_EQ(std::string(path), own_.path() + "/zi_vir.conf");
    }
    {
        // A folder longer than 256 bytes does not count.
        std::string too_long = own_.path() + "/" + std::string(256, 'd');
        ScopedEnv env("ZI_VIR_PATH", too_long.c_str());
        ASSERT_NE(conf_get_zqsvc_path(path), nullptr);
        EXPECT_EQ(std::string(path), etc_file());
    }
    char in_dir[CONF_SVC_PATH_BUF_LEN];
    // This variant looks in the one folder it is given and nowhere else. The root folder has the
    // file only below etc, so it answers null.
    EXPECT_EQ(conf_get_zqsvc_path_in_dir(own_.path().c_str(), in_dir), in_dir);
    EXPECT_EQ(std::string(in_dir), own_.path() + "/zi_vir.conf");
    EXPECT_EQ(conf_get_zqsvc_path_in_dir(root_.path().c_str(), in_dir), nullptr);

}

TEST_F(SvcConfFile, EtcUnderARootOnlyWhileItsFolderFitsAPath)
{
    // The folder "<root>/etc" may take 256 bytes, the path of the file in
    // it then just fits its buffer; a root a byte longer finds nothing.
    struct Case {
        // "/etc" adds four bytes, so a root of 252 makes a folder of exactly 256 and one of 253
        // makes 257, which is too long.
        size_t root_length;
        bool found;
    };
    for (const Case c : {Case{252, true}, Case{253, false}}) {
        SCOPED_TRACE(c.root_length);
        std::string root = root_.path() + "/";
        // Fills the last folder name up until the whole root has the wanted length. The temporary
        // path plus its slash has to be shorter than that, or the subtraction would wrap around.
        root += std::string(c.root_length - root.size(), 'r');
        ASSERT_TRUE(std::filesystem::create_directories(root + "/etc"));
        const std::string file = root + "/etc/zi_vir.conf";
        // The stream is a temporary that is closed at the end of the statement, so the text is in
        // the file before the look-up below.
        std::ofstream(file) << "LANGUAGE=(EN)\n";
        seam_.root(root);
        char path[CONF_SVC_PATH_BUF_LEN];
        EXPECT_EQ(conf_get_zqsvc_path(path), c.found ? path : nullptr);
        if (c.found) {
            EXPECT_EQ(std::string(path), file);
        }
    }
}

TEST_F(SvcConfFile, ReadsTheLocatedFileWithItsPathAndTime)
{
    root_.write("etc/zi_vir.conf", "LANGUAGE=(EN)\nsvc1=(h1)\n");
    // utimes takes the access time first and the modification time second. Only the second matters
    // to the reader, and a fixed value makes the checks independent of when the test runs.
    struct timeval times[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimes(etc_file().c_str(), times), 0);

    conf_global_conf g;
    char path[CONF_SVC_PATH_BUF_LEN];
    int64_t mtime = -1;
    conf_get_global_conf_value2(1, &g, path, &mtime);
    EXPECT_EQ(std::string(path), etc_file());
    EXPECT_EQ(mtime, 1600000000);
    EXPECT_EQ(g.svc_conf.language, 1);
    EXPECT_EQ(g.svc_count, 1u);
    conf_destroy_global_conf(&g);
    // Destroying the record also puts it back to its unset state. The same variable can therefore
    // be filled again below, and destroying it twice would find nothing left to free.
    EXPECT_EQ(describe(g), describe(unset_record()));

    conf_get_global_conf_value(0, &g);
    EXPECT_EQ(g.svc_conf.language, 1);
    EXPECT_EQ(g.svc_count, 0u);
    conf_destroy_global_conf(&g);

    // The saved time is both input and output: when the file's time differs, the answer is 1 and
    // the new time is stored, so the same question asked again gives 0.
    int64_t saved = 1600000000;
    EXPECT_EQ(conf_svc_node_need_refresh(etc_file().c_str(), &saved), 0);
    times[1].tv_sec = 1600000100;
    ASSERT_EQ(utimes(etc_file().c_str(), times), 0);
    EXPECT_EQ(conf_svc_node_need_refresh(etc_file().c_str(), &saved), 1);
    EXPECT_EQ(saved, 1600000100);
    EXPECT_EQ(conf_svc_node_need_refresh(etc_file().c_str(), &saved), 0);

    ASSERT_EQ(unlink(etc_file().c_str()), 0);
    EXPECT_EQ(conf_get_zqsvc_mtime(etc_file().c_str()), 0);
    // A missing file counts as time 0, which differs from the saved time, so the removal is
    // reported once as a change like any other.
    EXPECT_EQ(conf_svc_node_need_refresh(etc_file().c_str(), &saved), 1);
    EXPECT_EQ(saved, 0);
    conf_get_global_conf_value2(1, &g, path, &mtime);
    EXPECT_STREQ(path, "");
    EXPECT_EQ(mtime, 0);
    EXPECT_EQ(describe(g), describe(unset_record()));
}

TEST_F(SvcConfFile, FilesThatCannotBeReadLeaveTheRecordUnset)
{
    // Covers the ways in which a path yields no text: a file without content, a path that is a
    // folder, and one that does not exist.
    const std::string empty = own_.write("empty.conf", "");
    const std::string dir = own_.path() + "/dir.conf";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string missing = own_.path() + "/none.conf";
    for (const std::string& path : {empty, dir, missing}) {
        conf_global_conf g;
        // The call must initialise the record itself, even if it then reads nothing. Otherwise the
        // description and the release below would follow pointers made of this pattern.
        memset(&g, 0x5A, sizeof g); // whatever the caller's record held
        conf_get_global_conf_value_with_path(1, path.c_str(), &g);
        EXPECT_EQ(describe(g), describe(unset_record())) << path;
        conf_destroy_global_conf(&g);
    }
    // The last line has no line end and the others end in a carriage return and a newline, so the
    // section's only key is lost if the reader needs a final newline.
    const std::string ok = own_.write("ok.conf", "svc1=(h1)\r\n[svc1]\r\nUDP_MODE=(2)");
    conf_global_conf g;
    conf_get_global_conf_value_with_path(1, ok.c_str(), &g);
    ASSERT_EQ(g.svc_count, 1u);
    ASSERT_NE(g.svc_first->conf, nullptr);
    EXPECT_EQ(g.svc_first->conf->udp_mode, 2u);
    conf_destroy_global_conf(&g);
}

// ------------------------------------------------------------- memory

/* Heap calls that count, fail on request and look into freed blocks. */
struct HeapWatch {
    // The state is static because the hooks are plain functions that get no object. Only one
    // HeapWatch may therefore be in use at a time.
    static inline int mallocs = 0; // calls, failed ones included
    static inline int allocated = 0;
    static inline int frees = 0;
    // Compared with the number of the call, which starts at 1, so -1 never matches and nothing
    // fails unless a test asks for it.
    static inline int fail_at = -1;
    static inline bool (*refuse)(size_t size) = nullptr; // sizes that always fail
    static inline int refused = 0;
    static inline std::vector<std::string> secrets;
    static inline std::vector<std::string> seen_in_freed;

    static void* do_malloc(size_t size)
    {
        // Counts before comparing, so the first call is number 1 and a failed one has its number
        // too. A first run can thus tell how many numbers there are to try.
        if (++mallocs == fail_at)
            return nullptr;
        if (refuse != nullptr && refuse(size)) {
            refused++;
            return nullptr;
        }
        allocated++;
        return malloc(size);
    }
    static void do_free(void* p)
    {
        // Freeing null gives nothing back. Counting it would make live() too small and could hide
        // a leak.
        if (p == nullptr)
            return;
        frees++;
        // Looks through all the bytes that the allocator set aside, which may be more than were
        // asked for. It has to happen before the block is freed.
        size_t size = malloc_usable_size(p);
        for (const std::string& s : secrets)
            if (memmem(p, size, s.data(), s.size()) != nullptr)
                seen_in_freed.push_back(s);
        free(p);
    }
    HeapWatch()
    {
        // The static values outlast each watch, so a new one has to clear what the last test left,
        // and does so before the hooks are put in place.
        mallocs = allocated = frees = refused = 0;
        fail_at = -1;
        refuse = nullptr;
        secrets.clear();
        seen_in_freed.clear();
        seam.set<&ziz_sys_table::malloc>(do_malloc);
        seam.set<&ziz_sys_table::free>(do_free);
    }
    // Blocks handed out less blocks given back, counted from when the watch was made. For 0 to
    // mean that nothing leaked, the records have to be made and destroyed while it is alive.
    int live() const { return allocated - frees; }

    ziz_test::ScopedSeam seam;
};

// Gives each kind of text or list that lives on the heap at least one entry. The twelve codes go
// past the ten that the array starts with, so its growth is covered, and svc3 is defined after
// sections have begun.
const std::string kRichFile
    = "LANGUAGE=(EN)\nKEYWORDS=(a,b)\nRECONNECTERRORS=(-1,-2,-3,-4,-5,-6,-7,-8,-9,-10,-11,-12)\n"
      "ZPI_TRACE=(/tmp/trace)\nSSL_CONFIG=(u1(/c1, "
      "pw1))\nADDRESS_REMAP=(a,b)\nADDRESS_REMAP=(c,d)\n"
      "USER_REMAP=(u,v)\nDUMP_PASSWORD=(secret)\nDUMP_CONN_STR=(x)\nZPC_TRACE=(z)\nCIPHER_PATH=(c)"
      "\n"
      "AUTO_LOGIN=(al)\nLOGMNR_TRACE=(l)\nOCI_ERR_MAP=(m)\nOCI_TRACE=(t)\n"
      "svc1=(h1)\nsvc2=(h2)\n[svc1]\nKEYWORDS=(k)\nRECONNECTERRORS=(-5)\n[svc2]\nLOGIN_MODE=(1)\n"
      "svc3=(h3)\n[svc3]\nTIME_ZONE=(1)\n";

TEST(SvcConfMemory, EveryAllocationThatFailsDropsOnlyWhatNeededIt)
{
    // All nine family bits from 1 to 256, so that each key of the file is stored and its
    // allocation takes part.
    const uint32_t all = 0x1FF;
    int total = 0;
    std::string full;
    {
        HeapWatch watch;
        {
            Parsed p(kRichFile, all);
            // Read straight after the parse and before describe, as the number of allocations to
            // fail one by one in the loop below.
            total = HeapWatch::mallocs;
            full = describe(p.g);
        }
        EXPECT_EQ(watch.live(), 0);
    }
    // The loop would pass without testing anything if the hooks were not reached, so a plausible
    // number of allocations is required first.
    ASSERT_GT(total, 20);
    for (int n = 1; n <= total; n++) {
        HeapWatch watch;
        // Set after the watch is made, since its constructor puts the value back to -1. The watch
        // is made anew in each round, so numbering starts at 1 again and n means the same
        // allocation as in the first run.
        HeapWatch::fail_at = n;
        std::string got;
        {
            Parsed p(kRichFile, all);
            got = describe(p.g);
            // Each node and section of the file is intact or missing whole.
            for (conf_svc_node* node = p.g.svc_first; node != nullptr; node = node->next)
                EXPECT_STRNE(node->svr_lst, "") << n;
        }
        EXPECT_EQ(watch.live(), 0) << "allocation " << n;
        // Each failed allocation must cost something visible. This needs a small file: a look-up
        // table that could not grow would leave the record as it was, as a later test shows, and
        // this check would fail.
        EXPECT_NE(got, full) << "allocation " << n << " failed without a trace";
    }
}

TEST(SvcConfMemory, ListsMovedOutSurviveTheRecordAndAreFreedByTheirOwner)
{
    HeapWatch watch;
    conf_remap_lst* remap = nullptr;
    conf_svc_node* services = nullptr;
    int32_t* codes = nullptr;
    {
        Parsed p(kRichFile, 1);
        remap = p.g.address_remap;
        services = p.g.svc_first;
        codes = p.g.svc_conf.reconnect_errors;
        // Ownership passes to the test here. The pointers are cleared together with their counts,
        // so the destructor finds consistent empty lists and frees only what stayed behind.
        p.g.address_remap = nullptr;
        p.g.svc_first = p.g.svc_last = nullptr;
        p.g.svc_count = 0;
        p.g.svc_conf.reconnect_errors = nullptr;
        p.g.svc_conf.reconnect_error_count = 0;
    }
    EXPECT_EQ(describe_remap(remap), "2:a>b,c>d,");
    ASSERT_NE(services, nullptr);
    EXPECT_STREQ(services->conf->key_words, "k");
    EXPECT_EQ(codes[11], -12);
    conf_remap_lst_free(remap);
    for (conf_svc_node* n = services; n != nullptr;) {
        // The link has to be read before the node is freed, as it is part of the node.
        conf_svc_node* next = n->next;
        conf_svc_node_free(n);
        n = next;
    }
    // The array came from the library's allocator and goes back through it, so the free is counted
    // by the watch and the balance below comes out even.
    di_free(&zpi_mem_mgmt, codes);
    EXPECT_EQ(watch.live(), 0);
}

TEST(SvcConfMemory, ServiceWhoseReplacementCannotBeAllocatedIsMissing)
{
    HeapWatch watch;
    // Allocations: node svc1, node svc2, then the replacement of svc1.
    HeapWatch::fail_at = 3;
    Parsed p("svc1=(a)\nsvc2=(b)\nsvc1=(c)\n[svc1]\nTIME_ZONE=(5)\n", 1);
    // The earlier svc1 is gone although its successor could not be made, so the file's outdated
    // address is not used. The section then names no service, and its time zone must not land on
    // svc2.
    EXPECT_EQ(p.services(), std::vector<std::string>{"svc2=b"});
    EXPECT_EQ(p.g.svc_first->conf, nullptr);
}

/* Services redefined in another case, sections, remap entries replacing
   earlier ones and repeated reconnect codes: enough of each that a parse
   needs look-up tables beyond the small ones it starts with. */
std::string crowded_file()
{
    std::string text;
    // Repeats with different periods give known totals: the first code of each line takes 120
    // values and the second 300, together 420. There are 70 address names, 90 user names and 110
    // services, and the changing case makes the later lines replace earlier ones spelled
    // differently.
    for (int i = 0; i < 300; i++) {
        text += "RECONNECTERRORS=(-" + std::to_string(i % 120 + 1) + ",-" + std::to_string(i + 1000)
            + ")\n";
        text += "ADDRESS_REMAP=(" + std::string(i % 2 ? "HOST" : "host") + std::to_string(i % 70)
            + "," + std::to_string(i) + ")\nUSER_REMAP=(u" + std::to_string(i % 90) + ",v)\n";
        text += (i % 3 ? "svc" : "SVC") + std::to_string(i % 110) + "=(h" + std::to_string(i)
            + ")\n";
    }
    // Each even service gets a section, and inside it the next odd service is redefined, so nodes
    // move while a section is open. Of the section's four codes -1 comes twice, which leaves
    // three.
    for (int i = 0; i < 110; i += 2)
        text += "[svc" + std::to_string(i) + "]\nRECONNECTERRORS=(-1,-2,-1,-"
            + std::to_string(i + 3) + ")\nsvc" + std::to_string(i + 1) + "=(moved)\n";
    return text;
}

TEST(SvcConfMemory, LookUpTablesThatCannotGrowLeaveTheSameRecord)
{
    const std::string text = crowded_file();
    std::string full;
    {
        Parsed p(text, 1);
        full = describe(p.g);
        EXPECT_EQ(p.g.svc_count, 110u);
        EXPECT_EQ(p.svc().reconnect_error_count, 420u);
        EXPECT_EQ(p.g.address_remap->count, 70);
        EXPECT_EQ(p.g.user_remap->count, 90);
        EXPECT_STREQ(p.g.svc_last->name, "svc109");
        EXPECT_STREQ(p.g.svc_last->svr_lst, "moved");
        ASSERT_NE(p.node("svc108")->conf, nullptr);
        EXPECT_EQ(p.node("svc108")->conf->reconnect_error_count, 3u);
        // The last round has i = 299, which is odd and so gives capitals, and 299 % 70 is 19.
        EXPECT_STREQ(p.g.address_remap->last->from, "HOST19");
    }
    // The parse's look-up tables grow in powers of two of at least 256
    // bytes; no node, entry, text or code array of this file has such a
    // size. Without them every look-up walks its list instead.
    HeapWatch watch;
    // A power of two has a single bit set, so it shares none with the number below it: 256 & 255
    // is 0, but 300 & 299 is 256. A struct of the record that grows to such a size would be
    // refused here as well and change the result.
    HeapWatch::refuse = [](size_t size) { return size >= 256 && (size & (size - 1)) == 0; };
    {
        Parsed p(text, 1);
        EXPECT_EQ(describe(p.g), full);
    }
    // Shows that the parse did ask for larger tables. Without it, a shorter file or another way of
    // growing would make this test pass while checking nothing.
    EXPECT_GT(HeapWatch::refused, 0);
    EXPECT_EQ(watch.live(), 0);
}

TEST(SvcConfMemory, SecretsAreWipedBeforeTheirMemoryIsFreed)
{
    TempDir dir;
    // SSL_CONFIG is given twice because a replaced value is freed during the parse and not with
    // the record, so the old secret has to be wiped on a path of its own.
    const std::string path = dir.write("zi_vir.conf",
        "SSL_CONFIG=(alice(/certs, Old-Key-Pass))\nSSL_CONFIG=(alice(/certs, Key-Pass-1))\n"
        "DUMP_PASSWORD=(Dump-Pass-2)\nZPI_TRACE=(Visible-Trace)\n");
    ziz_test::LogCapture log;
    HeapWatch watch;
    HeapWatch::secrets = {"Old-Key-Pass", "Key-Pass-1", "Dump-Pass-2", "Visible-Trace"};
    conf_global_conf g;
    // Bit 1 stores the SSL and trace settings and bit 8 the dump password, so both secrets reach
    // the record.
    conf_get_global_conf_value_with_path(8 | 1, path.c_str(), &g);
    EXPECT_STREQ(g.ssl_config, "alice(/certs, Key-Pass-1)");
    EXPECT_STREQ(g.dump_password, "Dump-Pass-2");
    conf_destroy_global_conf(&g);
    EXPECT_EQ(watch.live(), 0);
    // The plain text shows that freed blocks are looked into; the secrets
    // were gone from the file buffer and the copies before they were freed.
    EXPECT_EQ(HeapWatch::seen_in_freed, std::vector<std::string>{"Visible-Trace"});
    for (const char* secret : {"Old-Key-Pass", "Key-Pass-1", "Dump-Pass-2"})
        EXPECT_TRUE(log.lines_with(secret).empty()) << secret;
}

// ------------------------------------------------------- generated files

/* Checks what every record must hold whatever the file was. */
void expect_consistent(const conf_global_conf& g, const std::string& origin)
{
    SCOPED_TRACE(origin);
    uint32_t count = 0;
    std::set<std::string> names;
    const conf_svc_node* prev = nullptr;
    for (conf_svc_node* n = g.svc_first; n != nullptr; n = n->next) {
        EXPECT_EQ(n->prev, prev);
        // Compared in small letters, because two spellings of a name are one service and the later
        // line must have replaced the earlier.
        EXPECT_TRUE(names.insert(lowered(n->name)).second) << "service twice: " << n->name;
        EXPECT_GT(strlen(n->name), 0u);
        EXPECT_LE(strlen(n->name), 4096u);
        prev = n;
        count++;
    }
    // For an empty list both are null, so the same check covers files without services.
    EXPECT_EQ(g.svc_last, prev);
    EXPECT_EQ(g.svc_count, count);
    // Each field must hold either its unset mark or a value inside the accepted range. The codes
    // must be negative and distinct, which also holds when damaged lines repeat or cut them.
    auto check_svc = [](const conf_svc_conf& c) {
        EXPECT_TRUE(c.language == 0x7FFFFFFF || (c.language >= 0 && c.language <= 2));
        EXPECT_TRUE(c.time_zone == 0x7FFF || (c.time_zone >= -779 && c.time_zone <= 840));
        EXPECT_TRUE(
            c.rs_cache_size == 0xFFFFFFFFu || (c.rs_cache_size >= 1 && c.rs_cache_size <= 65535));
        EXPECT_TRUE(c.switch_interval == -1 || c.switch_interval > 0);
        EXPECT_LE(strlen(c.ipv6_zid), 128u);
        std::set<int32_t> codes;
        for (uint32_t i = 0; i < c.reconnect_error_count; i++) {
            EXPECT_LT(c.reconnect_errors[i], 0);
            EXPECT_TRUE(codes.insert(c.reconnect_errors[i]).second);
        }
    };
    check_svc(g.svc_conf);
    for (conf_svc_node* n = g.svc_first; n != nullptr; n = n->next)
        if (n->conf != nullptr)
            check_svc(*n->conf);
    for (const conf_remap_lst* l : {g.address_remap, g.user_remap}) {
        // A null list stands for no entries at all and is a valid state.
        if (l == nullptr)
            continue;
        int32_t entries = 0;
        for (conf_remap_obj* o = l->first; o != nullptr; o = o->next) {
            EXPECT_GE(strlen(o->from), 1u);
            EXPECT_LE(strlen(o->to), 128u);
            entries++;
        }
        EXPECT_EQ(l->count, entries);
    }
}

TEST(SvcConfFuzz, GeneratedAndMutatedFilesNeverBreakTheReader)
{
    const std::vector<std::string> seeds = {
        kRichFile,
        "svc1=(h1:5236, h2:5237)\n[svc1]\nLOGIN_MODE=(2)\n[svc1]\nPORT=(1)\n",
        "SSL_CONFIG=(a(b(c)d)e)\nSWITCH_INTERVAL=(+0009223372036854775807)\r\n[]\r\n[x\n",
        "# c\n\t ; d\r\rRECONNECTERRORS=(-1,,-2,x)\nADDRESS_REMAP=( a , b )\nsvc=(x)\n[SVC] ;c\n"
        "svc=(y)\nTIME_ZONE=(-779)\n",
    };
    // The text holds a NUL on purpose. Taking one off sizeof removes only the closing NUL, while
    // building the string from the pointer alone would lose everything after the inner one.
    static const char kAlphabet[] = "[]()=,;#+- \t\r\n\0aZ09_xLANGUAGE";
    const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
    const char* const words[] = {"LANGUAGE", "SSL_CONFIG", "RECONNECTERRORS", "ADDRESS_REMAP",
        "svc1", "[svc1]", "KEYWORDS", "TIME_ZONE", "=(", ")", "(", "\r\n"};
    // A fixed seed repeats the same files in each run, so a round named in a failure can be
    // reproduced. Changing the order or number of the draws below changes all later rounds.
    std::mt19937 rng(20240607);
    // The remainder needs n above 0, so callers must not pass the size of an empty text.
    auto pick = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
    HeapWatch watch;
    for (int round = 0; round < 4000; round++) {
        std::string text;
        if (round % 4 == 0) {
            // Random bytes from the file's own alphabet and words.
            size_t len = pick(300);
            while (text.size() < len) {
                if (pick(3) == 0)
                    text += words[pick(std::size(words))];
                else
                    text += alphabet[pick(alphabet.size())];
            }
        } else {
            text = seeds[pick(seeds.size())];
            // One to eight edits. An edit may leave the text empty, by erasing or by cutting it at
            // position 0, and the loop then ends before the next position is drawn from nothing.
            for (int edits = 1 + static_cast<int>(pick(8)); edits > 0 && !text.empty(); edits--) {
                size_t at = pick(text.size());
                switch (pick(5)) {
                case 0: text[at] = static_cast<char>(rng()); break;
                case 1: text.erase(at, 1 + pick(10)); break;
                case 2: text.insert(at, words[pick(std::size(words))]); break;
                case 3: text.insert(at, text.substr(pick(text.size()), pick(40))); break;
                default: text.resize(at); break;
                }
            }
        }
        // Every third round draws all 32 bits at random, including bits that no key uses. The
        // others take family 1, where services and sections are read.
        const uint32_t family = round % 3 == 0 ? static_cast<uint32_t>(rng()) : 1u;
        {
            Parsed p(text, family);
            expect_consistent(p.g, "round " + std::to_string(round));
        }
        // One watch spans all rounds, so a leak would show in each later one as well. Stopping at
        // once names the round that caused it.
        ASSERT_EQ(watch.live(), 0) << "round " << round << ": " << text;
        // The checks inside expect_consistent only record a failure and go on. This stops at the
        // first bad round and prints the file that led to it.
        if (HasFailure())
            FAIL() << "round " << round << ": " << text;
    }
}

// ------------------------------------------------------------ long files

std::string repeat_lines(int lines, const std::function<std::string(int)>& line)
{
    std::string text;
    for (int i = 0; i < lines; i++)
        text += line(i);
    return text;
}

/* CPU time of this thread in microseconds, finer than the scheduler's tick:
   other work on the machine does not count. */
int64_t thread_cpu_us()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    // The seconds are widened to 64 bits before multiplying, so the product cannot overflow a
    // narrower type. Two seconds and 5500 nanoseconds give 2000005.
    return int64_t{now.tv_sec} * 1000000 + now.tv_nsec / 1000;
}

/* The least time that three parses of the text take. */
int64_t parse_time(const std::string& text)
{
    /* The least of five runs: other programs on the machine only ever add
       time, and a large text suffers from them more than a small one. */
    int64_t best = INT64_MAX;
    for (int round = 0; round < 5; round++) {
        const int64_t start = thread_cpu_us();
        {
            // The braces end the record's life before the clock is read again, so freeing it is
            // part of the time. A release that slowed down with the number of entries would be
            // noticed too.
            Parsed p(text, 1);
        }
        best = std::min(best, thread_cpu_us() - start);
    }
    return best;
}

/* A file of ten thousand lines of one kind parses within a budget that is
   generous for a slow machine under the sanitizers, and in about ten times
   the time of a thousand lines. A parse that walks a list for each line
   takes forty to two hundred times as long for ten times the lines. */
TEST(SvcConfLongFiles, TenThousandLinesOfEachKindParseInTimeThatGrowsWithTheirLength)
{
    constexpr int kLines = 10000;
    constexpr int64_t kBudgetUs = 2000000;
    // Lies between the ratio of about ten for a parse that grows with the length and the far
    // larger one of a parse that walks a list per line.
    constexpr int64_t kMostGrowth = 30;
    const auto n = [](int i) { return std::to_string(i); };
    struct Case {
        const char* kind;
        // Takes the number of lines so that one function makes both the long file and its tenth.
        // Names that wrap around scale with it, which keeps the share of replaced entries the same
        // in both.
        std::function<std::string(int lines)> file;
        std::function<void(const Parsed&)> check; // of the file of kLines lines
    };
    const Case cases[] = {
        {"service lines, every tenth one redefining an earlier service in capitals",
            [&](int lines) {
                return repeat_lines(lines, [&](int i) {
                    const std::string name = i % 10 == 9 ? "SVC" + n(i - 5) : "svc" + n(i);
                    return name + "=(10.0.0." + n(i % 250) + ":5236)\n";
                });
            },
            [](const Parsed& p) {
                EXPECT_EQ(p.g.svc_count, 9000u);
                EXPECT_STREQ(p.g.svc_first->name, "svc0");
                EXPECT_STREQ(p.g.svc_last->name, "SVC9994");
                EXPECT_STREQ(p.g.svc_last->prev->name, "svc9998");
            }},
        {"services each with its section",
            [&](int lines) {
                return repeat_lines(lines / 2, [&](int i) {
                    // An even step defines a service and the odd step after it opens the section
                    // of that same service. The last step is 4999, which belongs to svc4998 and
                    // gives the login mode 4999 % 5 = 4.
                    return i % 2 == 0 ? "svc" + n(i) + "=(h" + n(i) + ":1)\n"
                                      : "[svc" + n(i - 1) + "]\nLOGIN_MODE=(" + n(i % 5) + ")\n";
                });
            },
            [](const Parsed& p) {
                EXPECT_EQ(p.g.svc_count, 2500u);
                EXPECT_STREQ(p.g.svc_last->name, "svc4998");
                ASSERT_NE(p.g.svc_last->conf, nullptr);
                EXPECT_EQ(p.g.svc_last->conf->login_mode, 4);
            }},
        {"remap lines of both lists, later ones replacing earlier entries",
            [&](int lines) {
                return repeat_lines(lines, [&](int i) {
                    // With 10000 lines the 5000 address entries wrap at 3000 names. The last 2000
                    // replace host0 to host1999 and move them to the end, so the list starts at
                    // host2000 and ends at host1999.
                    return i % 2 == 0 ? "ADDRESS_REMAP=(host" + n(i / 2 % (lines * 3 / 10))
                            + ",10.1.0." + n(i % 250) + ")\n"
                                      : "USER_REMAP=(user" + n(i / 2) + ",ro)\n";
                });
            },
            [](const Parsed& p) {
                ASSERT_NE(p.g.address_remap, nullptr);
                EXPECT_EQ(p.g.address_remap->count, 3000);
                EXPECT_STREQ(p.g.address_remap->first->from, "host2000");
                EXPECT_STREQ(p.g.address_remap->last->from, "host1999");
                ASSERT_NE(p.g.user_remap, nullptr);
                EXPECT_EQ(p.g.user_remap->count, 5000);
            }},
        {"reconnect codes, one a line, some repeated",
            [&](int lines) {
                return repeat_lines(lines, [&](int i) {
                    // The codes wrap at 7000, so the last 3000 lines repeat known ones. A repeat
                    // is dropped and does not move the code, so the order stays -1 to -7000.
                    return "RECONNECTERRORS=(-" + n(i % (lines * 7 / 10) + 1) + ")\n";
                });
            },
            [](const Parsed& p) {
                ASSERT_EQ(p.svc().reconnect_error_count, 7000u);
                EXPECT_EQ(p.svc().reconnect_errors[0], -1);
                EXPECT_EQ(p.svc().reconnect_errors[6999], -7000);
            }},
        {"as many reconnect codes on one line",
            [&](int lines) {
                // Puts the whole load on one line, where the check for repeats within a single
                // value has to be fast, and not only the one from line to line.
                const std::string codes
                    = repeat_lines(lines, [&](int i) { return "-" + n(i + 1) + ","; });
                return "RECONNECTERRORS=(" + codes + ")\n";
            },
            [](const Parsed& p) {
                ASSERT_EQ(p.svc().reconnect_error_count, 10000u);
                EXPECT_EQ(p.svc().reconnect_errors[9999], -10000);
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const std::string text = c.file(kLines);
        {
            // The content is checked on a parse of its own, outside the timing, so that a fast but
            // wrong result does not pass.
            Parsed p(text, 1);
            c.check(p);
        }
        /* A loaded machine's caches slow the long text more than the short
           one (a ratio of 30 was seen where 10 to 12 is usual): a ratio over
           the bound is measured again, twice at most. A parse that grows
           with the square of the length (53 and 83 here) fails every time. */
        int64_t spent = 0;
        int64_t tenth = 1;
        for (int attempt = 0; attempt < 3; attempt++) {
            spent = parse_time(text);
            // Held at 1 at least, because a very short parse may measure as 0 microseconds and the
            // time is used as a divisor.
            tenth = std::max<int64_t>(parse_time(c.file(kLines / 10)), 1);
            if (spent / tenth < kMostGrowth)
                break;
        }
        // Judges the last attempt measured, which is the first one under the growth bound or else
        // the third.
        EXPECT_LT(spent, kBudgetUs) << "microseconds of CPU time";
        EXPECT_LT(spent / tenth, kMostGrowth)
            << spent << " microseconds for " << kLines << " lines, " << tenth << " for a tenth";
    }
}

} // namespace
