/* Tests of the client's module state: defaults, accessors, the freeze flag,
   keyword lists, the service status table, the rotating seed, per-user
   certificates, the settings applied from a parsed service file, and a
   release at shut-down that leaves no block behind. */
#include "client/module.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "client/mem_mgmt.h"
#include "client/svc_conf.h"
#include "base/clock.h"
#include "common/hash_table.h"
#include "common/msg_lang.h"
#include "base/random.h"
#include "fresh_module.h"
#include "seam.h"
#include "temp_dir.h"

namespace {

using ziz_test::read_file;
using ziz_test::ScopedEnv;

/* Reads service files kept inside the fixture's temporary tree. */
class ModuleTest : public ziz_test::FreshModule {
protected:
    void read_service_file(const std::string& text, conf_global_conf* conf)
    {
        const std::string path = root_.write("zi_vir.conf", text);
        conf_get_global_conf_value_with_path(CONF_FAMILY_ZPI, path.c_str(), conf);
    }
};

struct NumSetting {
    const char* name;
    std::function<int64_t()> get;
    int64_t value;
};

#define NUM(getter, v) NumSetting{#getter, [] { return static_cast<int64_t>(getter()); }, v}

std::vector<NumSetting> default_settings()
{
    return {
        NUM(zpi_mdl_get_compress_msg, 1),     NUM(zpi_mdl_get_msgcpr_fun_id, 255),
        NUM(zpi_mdl_get_switch_time, 1),      NUM(zpi_mdl_get_switch_intv, 200),
        NUM(zpi_mdl_get_login_encrypt, 1),    NUM(zpi_mdl_get_dec2doub, 0),
        NUM(zpi_mdl_get_chr_chk, 1),          NUM(zpi_mdl_get_chr_trunc, 1),
        NUM(zpi_mdl_get_login_mode, 4),       NUM(zpi_mdl_get_ep_selection, 0),
        NUM(zpi_mdl_get_auto_reconnect, 0),   NUM(zpi_mdl_get_rw_sep, 0),
        NUM(zpi_mdl_get_rw_sep_percent, 25),  NUM(zpi_mdl_get_inet_type, 0),
        NUM(zpi_mdl_get_enable_udp, 2),       NUM(zpi_mdl_get_udp_trace_mode, 0),
        NUM(zpi_mdl_get_udp_max_idle, 15),    NUM(zpi_mdl_get_udp_btu_count, 8),
        NUM(zpi_mdl_get_connect_timeout, 5000), NUM(zpi_mdl_get_ipv6_zid_flag, 1),
        NUM(zpi_mdl_get_login_zsc_ctrl, 0),   NUM(zpi_mdl_get_tcp_ack_timeout, 0),
        NUM(zpi_mdl_get_prepare_opt, 0),      NUM(zpi_mdl_get_vchr_mxsz_desc, -1),
        NUM(zpi_mdl_get_c2p_rebuild_mode, -1), NUM(zpi_mdl_get_msg_chk, 1),
        NUM(zpi_mdl_get_ukey_login, 0),       NUM(zpi_mdl_get_tcp_detect, 1),
        NUM(zpi_mdl_get_fnum2char_mode, 1),   NUM(zpi_mdl_get_detect_timeout, 0),
        NUM(zpi_mdl_get_use_sess_pool, 0),    NUM(zpi_mdl_get_sess_cache_num, 0),
        NUM(zpi_mdl_get_can_modify, 1),       NUM(zpi_mdl_get_initialized, 0),
    };
}

void expect_defaults()
{
    for (const NumSetting& s : default_settings())
        EXPECT_EQ(s.get(), s.value) << s.name;
    EXPECT_STREQ(zpi_mdl_get_login_cert(), "");
    EXPECT_STREQ(zpi_mdl_get_shake_crypto(), "");
    EXPECT_STREQ(zpi_mdl_get_libssl_path(), "");
    char wallet[ZPI_MDL_PATH_SIZE] = "x";
    zpi_mdl_get_wallet_dir(wallet);
    EXPECT_STREQ(wallet, "");
    int32_t* codes = reinterpret_cast<int32_t*>(1);
    int32_t count = -1;
    zpi_mdl_get_reconnect_errors(&codes, &count);
    EXPECT_EQ(codes, nullptr);
    EXPECT_EQ(count, 0);
    uint32_t n = 9;
    conf_svc_node* first = nullptr;
    zpi_mdl_get_svc_name_lst(&n, &first, nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(zpi_mdl_get_address_remap_node("a"), nullptr);
    EXPECT_EQ(g_zpi_module.key_words.count, 0u);
    EXPECT_EQ(zpi_mdl_get_ssl_user("u1", nullptr, nullptr), 0);
}

TEST_F(ModuleTest, DefaultsWithoutAServiceFile)
{
    zpi_deinit_module_ele();
    ScopedEnv lang("LANG", "zh_TW.big5");
    zpi_init_module_ele();
    conf_global_conf conf;
    conf_get_global_conf_value(CONF_FAMILY_ZPI, &conf);
    zpi_mdl_apply_global_conf(&conf);
    conf_destroy_global_conf(&conf);

    expect_defaults();
    EXPECT_EQ(zpi_mdl_get_langid(), MOUT_LANG_CNT);
    EXPECT_EQ(zpi_mdl_get_local_coding(), 3);
    EXPECT_EQ(zpi_mdl_get_tz(), utl_get_local_tz());

    const zpi_sys_env* env = zpi_mdl_get_env();
    EXPECT_EQ(env, &g_zpi_module.env);
    EXPECT_EQ(env->head, -1);
    EXPECT_EQ(env->one, 1);
    EXPECT_EQ(env->minus_one, -1);
    for (uint64_t word : env->rest)
        EXPECT_EQ(word, 0u);

    EXPECT_STREQ(zpi_mdl_get_os(), "Linux");
    std::string comm = read_file("/proc/self/comm");
    while (!comm.empty() && comm.back() == '\n')
        comm.pop_back();
    EXPECT_EQ(std::string(zpi_mdl_get_app_name()), comm);
    const zpi_tcp_detect_info* tcp = zpi_mdl_get_tcp_detect_info();
    EXPECT_EQ(tcp->pid, -1);
    EXPECT_EQ(tcp->state, 0);
    EXPECT_EQ(tcp->count, 0u);
}

TEST_F(ModuleTest, KeyMarkArray)
{
    const uint8_t* marks = zpi_mdl_get_key_mark_array();
    struct Mark {
        int byte;
        uint8_t mark;
    };
    for (const Mark& m : {Mark{'A', 1}, Mark{'Z', 1}, Mark{'a', 1}, Mark{'z', 1}, Mark{'0', 1},
                          Mark{'9', 1}, Mark{'_', 1}, Mark{128, 1}, Mark{255, 1}, Mark{'\'', 2},
                          Mark{'"', 3}, Mark{'@', 0}, Mark{'[', 0}, Mark{'`', 0}, Mark{'{', 0},
                          Mark{'/', 0}, Mark{':', 0}, Mark{' ', 0}, Mark{0, 0}, Mark{127, 0}})
        EXPECT_EQ(marks[m.byte], m.mark) << m.byte;
    int ones = 0;
    for (int c = 0; c < 256; ++c)
        ones += marks[c] == 1;
    EXPECT_EQ(ones, 26 + 26 + 10 + 1 + 128);
}

struct Accessor {
    const char* name;
    std::function<void(int64_t)> set;
    std::function<int64_t()> get;
    int64_t value;
};

#define ACC(setter, getter, type, v)                                                        \
    Accessor{#setter, [](int64_t x) { setter(static_cast<type>(x)); },                      \
             [] { return static_cast<int64_t>(getter()); }, v}

TEST_F(ModuleTest, EachSetterReachesItsOwnGetter)
{
    const std::vector<Accessor> table = {
        ACC(zpi_mdl_set_langid, zpi_mdl_get_langid, int32_t, 2),
        ACC(zpi_mdl_set_local_coding, zpi_mdl_get_local_coding, int32_t, 11),
        ACC(zpi_mdl_set_tz, zpi_mdl_get_tz, int16_t, -779),
        ACC(zpi_mdl_set_compress_msg, zpi_mdl_get_compress_msg, uint8_t, 7),
        ACC(zpi_mdl_set_msgcpr_fun_id, zpi_mdl_get_msgcpr_fun_id, uint8_t, 8),
        ACC(zpi_mdl_set_switch_time, zpi_mdl_get_switch_time, int64_t, INT64_MAX),
        ACC(zpi_mdl_set_switch_intv, zpi_mdl_get_switch_intv, int64_t, INT64_MAX - 1),
        ACC(zpi_mdl_set_login_encrypt, zpi_mdl_get_login_encrypt, uint8_t, 9),
        ACC(zpi_mdl_set_dec2doub, zpi_mdl_get_dec2doub, uint8_t, 10),
        ACC(zpi_mdl_set_chr_chk, zpi_mdl_get_chr_chk, uint8_t, 11),
        ACC(zpi_mdl_set_chr_trunc, zpi_mdl_get_chr_trunc, uint8_t, 12),
        ACC(zpi_mdl_set_login_mode, zpi_mdl_get_login_mode, uint16_t, 65535),
        ACC(zpi_mdl_set_ep_selection, zpi_mdl_get_ep_selection, int32_t, -13),
        ACC(zpi_mdl_set_auto_reconnect, zpi_mdl_get_auto_reconnect, int32_t, 14),
        ACC(zpi_mdl_set_rw_sep, zpi_mdl_get_rw_sep, uint8_t, 15),
        ACC(zpi_mdl_set_rw_sep_percent, zpi_mdl_get_rw_sep_percent, int32_t, 16),
        ACC(zpi_mdl_set_inet_type, zpi_mdl_get_inet_type, int32_t, 17),
        ACC(zpi_mdl_set_enable_udp, zpi_mdl_get_enable_udp, int32_t, 18),
        ACC(zpi_mdl_set_udp_trace_mode, zpi_mdl_get_udp_trace_mode, int32_t, 19),
        ACC(zpi_mdl_set_udp_max_idle, zpi_mdl_get_udp_max_idle, int32_t, 20),
        ACC(zpi_mdl_set_udp_btu_count, zpi_mdl_get_udp_btu_count, int32_t, 21),
        ACC(zpi_mdl_set_connect_timeout, zpi_mdl_get_connect_timeout, int32_t, INT32_MAX),
        ACC(zpi_mdl_set_ipv6_zid_flag, zpi_mdl_get_ipv6_zid_flag, int32_t, 22),
        ACC(zpi_mdl_set_login_zsc_ctrl, zpi_mdl_get_login_zsc_ctrl, uint8_t, 23),
        ACC(zpi_mdl_set_tcp_ack_timeout, zpi_mdl_get_tcp_ack_timeout, int32_t, 24),
        ACC(zpi_mdl_set_prepare_opt, zpi_mdl_get_prepare_opt, uint8_t, 25),
        ACC(zpi_mdl_set_vchr_mxsz_desc, zpi_mdl_get_vchr_mxsz_desc, int32_t, 26),
        ACC(zpi_mdl_set_c2p_rebuild_mode, zpi_mdl_get_c2p_rebuild_mode, int32_t, 27),
        ACC(zpi_mdl_set_msg_chk, zpi_mdl_get_msg_chk, uint8_t, 28),
        ACC(zpi_mdl_set_ukey_login, zpi_mdl_get_ukey_login, uint8_t, 29),
        ACC(zpi_mdl_set_tcp_detect, zpi_mdl_get_tcp_detect, uint8_t, 30),
        ACC(zpi_mdl_set_fnum2char_mode, zpi_mdl_get_fnum2char_mode, uint8_t, 31),
        ACC(zpi_mdl_set_detect_timeout, zpi_mdl_get_detect_timeout, uint32_t, 0xFFFFFFFF),
        ACC(zpi_mdl_set_initialized, zpi_mdl_get_initialized, uint8_t, 1),
    };
    /* All set first: a setter wired to another setting shows in that one. */
    for (const Accessor& a : table)
        a.set(a.value);
    for (const Accessor& a : table)
        EXPECT_EQ(a.get(), a.value) << a.name;
    zpi_mdl_set_initialized(0);
}

TEST_F(ModuleTest, TextSettingsAreBoundedCopies)
{
    const std::string long_text(400, 'p');
    struct Text {
        const char* name;
        void (*set)(const char*);
        std::function<std::string()> get;
        size_t kept;
    };
    const Text table[] = {
        {"login_cert", zpi_mdl_set_login_cert, [] { return std::string(zpi_mdl_get_login_cert()); },
         256},
        {"shake_crypto", zpi_mdl_set_shake_crypto,
         [] { return std::string(zpi_mdl_get_shake_crypto()); }, 128},
        {"libssl_path", zpi_mdl_set_libssl_path,
         [] { return std::string(zpi_mdl_get_libssl_path()); }, 256},
        {"wallet_dir", zpi_mdl_set_wallet_dir,
         [] {
             char buffer[ZPI_MDL_PATH_SIZE + 8];
             memset(buffer, 'X', sizeof buffer);
             zpi_mdl_get_wallet_dir(buffer);
             EXPECT_EQ(buffer[ZPI_MDL_PATH_SIZE], 'X');
             return std::string(buffer);
         },
         256},
    };
    for (const Text& t : table) {
        t.set("/etc/certs");
        EXPECT_EQ(t.get(), "/etc/certs") << t.name;
        t.set(long_text.c_str());
        EXPECT_EQ(t.get(), long_text.substr(0, t.kept)) << t.name;
        t.set(nullptr);
        EXPECT_EQ(t.get(), "") << t.name;
    }
    zpi_mdl_set_zqsvc_infos(std::string(600, 'f').c_str(), 1234);
    const char* path = nullptr;
    int64_t* mtime = nullptr;
    zpi_mdl_get_zqsvc_infos(&path, &mtime);
    EXPECT_EQ(std::string(path), std::string(519, 'f'));
    EXPECT_EQ(*mtime, 1234);
}

TEST_F(ModuleTest, SessionPoolIsNeverUsed)
{
    struct Step {
        int action; /* 0 set switch, 1 set size */
        uint32_t value;
        uint32_t size_after;
    };
    const Step steps[] = {
        {1, 7, 0},  /* size ignored while the switch is off */
        {0, 1, 20}, /* switching on sets 20 */
        {1, 7, 7},  {0, 0, 7}, {1, 9, 7}, {0, 2, 7}, {1, 9, 9},
    };
    for (const Step& s : steps) {
        if (s.action == 0)
            zpi_mdl_set_use_sess_pool(static_cast<uint8_t>(s.value));
        else
            zpi_mdl_set_sess_cache_num(s.value);
        EXPECT_EQ(zpi_mdl_get_sess_cache_num(), s.size_after);
        EXPECT_EQ(zpi_mdl_get_use_sess_pool(), 0);
    }
    EXPECT_EQ(zpi_mdl_inc_sess_cache_cnt(), 1u);
    EXPECT_EQ(zpi_mdl_inc_sess_cache_cnt(), 2u);
    EXPECT_EQ(zpi_mdl_dec_sess_cache_cnt(), 1u);
    EXPECT_EQ(zpi_mdl_get_sess_cache_cnt(), 1u);
    zpi_mdl_sess_pool_enter();
    EXPECT_EQ(zpi_mdl_get_sess_pool()->count, 0u);
    zpi_mdl_sess_pool_leave();
}

TEST_F(ModuleTest, FreezeFlagIsOnlyAMarkUntilANewStart)
{
    zpi_mdl_set_can_modify(0);
    zpi_mdl_set_dec2doub(1);
    zpi_mdl_set_login_cert("/c");
    EXPECT_EQ(zpi_mdl_get_can_modify(), 0);
    EXPECT_EQ(zpi_mdl_get_dec2doub(), 1);
    EXPECT_STREQ(zpi_mdl_get_login_cert(), "/c");
    zpi_deinit_module_ele();
    zpi_init_module_ele();
    EXPECT_EQ(zpi_mdl_get_can_modify(), 1);
    EXPECT_EQ(zpi_mdl_get_dec2doub(), 0);
    EXPECT_STREQ(zpi_mdl_get_login_cert(), "");
}

/* Every word of a keyword table, checking that each sits in its cell. */
std::multiset<std::string> words_of(const zq_hash_table* hash)
{
    std::multiset<std::string> words;
    EXPECT_EQ(hash->n_cells, 500u);
    for (uint32_t i = 0; i < hash->n_cells; ++i) {
        for (auto* w = static_cast<const zpi_key_word*>(hash->cells[i].head); w != nullptr;
             w = w->next) {
            EXPECT_EQ((zq_hash_get_fold(w->word) ^ 0x62946A4Fu) % 500u, i) << w->word;
            words.insert(w->word);
        }
    }
    return words;
}

TEST_F(ModuleTest, KeywordTextIsCutTrimmedAndUpperCased)
{
    const std::string w32(32, 'k');
    const std::string w33(33, 'q');
    const std::string text = " \tselect\r\n ,from,,where, Sel_1 ," + w32 + "," + w33 + ",from";
    zpi_mdl_set_key_words(nullptr, text.c_str(), 0);
    const zpi_key_words_ele* e = zpi_mdl_find_key_words(nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(words_of(e->hash), (std::multiset<std::string>{"SELECT", "FROM", "WHERE", "SEL_1",
                                                             std::string(32, 'K'), "FROM"}));
}

TEST_F(ModuleTest, KeywordListsReplaceOnlyWhenAsked)
{
    zpi_mdl_set_key_words("svc1", "a", 0);
    zpi_mdl_set_key_words(nullptr, "b", 0);
    zpi_mdl_set_key_words("svc2", "c", 1);
    /* The client-wide list stands first, named ones in order. */
    ASSERT_EQ(g_zpi_module.key_words.count, 3u);
    EXPECT_EQ(g_zpi_module.key_words.first->name, nullptr);
    EXPECT_STREQ(g_zpi_module.key_words.first->next->name, "svc1");
    EXPECT_STREQ(g_zpi_module.key_words.last->name, "svc2");

    zpi_mdl_set_key_words("SVC1", "x", 0);
    EXPECT_EQ(words_of(zpi_mdl_find_key_words("svc1")->hash), std::multiset<std::string>{"A"});
    zpi_mdl_set_key_words("SVC1", "x", 1);
    EXPECT_EQ(words_of(zpi_mdl_find_key_words("svc1")->hash), std::multiset<std::string>{"X"});
    EXPECT_STREQ(g_zpi_module.key_words.last->name, "SVC1");
    EXPECT_EQ(g_zpi_module.key_words.count, 3u);

    struct FreeCase {
        const char* name;
        int32_t replace;
        int32_t answer;
        uint32_t count_after;
    };
    for (const FreeCase& f : {FreeCase{"none", 1, 1, 3}, FreeCase{"svc2", 0, 0, 3},
                              FreeCase{"Svc2", 1, 1, 2}, FreeCase{nullptr, 2, 0, 2},
                              FreeCase{nullptr, 1, 1, 1}}) {
        EXPECT_EQ(zpi_mdl_free_key_words_hash(f.name, f.replace), f.answer)
            << (f.name ? f.name : "(client-wide)");
        EXPECT_EQ(g_zpi_module.key_words.count, f.count_after);
    }
    zpi_mdl_free_key_words_hash_all();
    EXPECT_EQ(g_zpi_module.key_words.count, 0u);
    EXPECT_EQ(g_zpi_module.key_words.first, nullptr);
}

zpi_ip_lst server_list(const std::vector<std::pair<const char*, uint16_t>>& servers)
{
    static std::vector<zpi_ip_info> heap;
    static std::vector<uint8_t> marks;
    zpi_ip_lst lst;
    memset(&lst, 0, sizeof lst);
    heap.assign(servers.size(), zpi_ip_info{});
    marks.assign(servers.size(), 0);
    for (size_t i = 0; i < servers.size(); ++i) {
        strcpy(heap[i].host, servers[i].first);
        heap[i].port = servers[i].second;
    }
    lst.servers.count = static_cast<uint32_t>(servers.size());
    lst.servers.capacity = lst.servers.count;
    lst.servers.ips = heap.data();
    lst.servers.marks = marks.data();
    return lst;
}

std::vector<uint8_t> marks_of(const char* name)
{
    zpi_mdl_svc_enter();
    const zpi_svc_ele* e = zpi_mdl_find_svc_ele(name);
    std::vector<uint8_t> marks;
    if (e != nullptr)
        marks.assign(e->servers.marks, e->servers.marks + e->servers.count);
    zpi_mdl_svc_exit();
    return marks;
}

TEST_F(ModuleTest, ServiceStatusTableMarksFailedServers)
{
    zpi_ip_lst two = server_list({{"h1", 1}, {"h2", 2}});
    two.servers.marks[1] = 1;
    ASSERT_EQ(zpi_mdl_add_svc_ele("svc2", &two), 1);
    zpi_ip_lst three = server_list({{"a", 1}, {"B", 2}, {"c", 2}});
    ASSERT_EQ(zpi_mdl_add_svc_ele("svc3", &three), 1);
    EXPECT_EQ(zpi_mdl_add_svc_ele("SVC3", &three), 0);
    EXPECT_EQ(g_zpi_module.svc_eles.count, 2u);

    zpi_svc_ele* e2 = zpi_mdl_find_svc_ele("svc2");
    zpi_svc_ele* e3 = zpi_mdl_find_svc_ele("Svc3");
    ASSERT_NE(e2, nullptr);
    ASSERT_NE(e3, nullptr);
    EXPECT_EQ(e2->servers.ips, e2->servers.inline_ips);
    EXPECT_NE(e3->servers.ips, e3->servers.inline_ips);
    EXPECT_EQ(e3->servers.count, 3u);
    EXPECT_STREQ(e3->servers.ips[1].host, "B");
    EXPECT_LE(std::abs(e2->created - static_cast<int64_t>(time(nullptr))), 2);
    EXPECT_EQ(marks_of("svc2"), (std::vector<uint8_t>{0, 1}));

    struct Mark {
        uint32_t index;
        zpi_ip_info server;
        uint8_t mark;
        std::vector<uint8_t> after;
    };
    const Mark steps[] = {
        {1, {"b", 2}, 1, {0, 1, 0}},  /* the index is right; the host ignores case */
        {0, {"c", 2}, 1, {0, 1, 1}},  /* a wrong index: searched from the first */
        {9, {"a", 1}, 1, {1, 1, 1}},  /* an index past the count */
        {0, {"a", 2}, 0, {1, 1, 1}},  /* the port differs: nothing changes */
        {2, {"zz", 2}, 0, {1, 1, 1}}, /* not a server of the service */
        {1, {"B", 2}, 0, {1, 0, 1}},
    };
    for (const Mark& m : steps) {
        zpi_mdl_svc_set_stat("svc3", m.index, &m.server, m.mark);
        EXPECT_EQ(marks_of("svc3"), m.after) << m.server.host << ":" << m.server.port;
    }
    zpi_mdl_svc_set_stat("nosuch", 0, &steps[0].server, 1);
    zpi_mdl_reset_svc_ele_stat("SVC3");
    EXPECT_EQ(marks_of("svc3"), (std::vector<uint8_t>{0, 0, 0}));
    EXPECT_EQ(marks_of("svc2"), (std::vector<uint8_t>{0, 1}));

    zpi_mdl_svc_enter();
    zpi_mdl_destory_svc_ele(e3, zpi_mdl_get_svc_hash());
    zpi_mdl_svc_exit();
    EXPECT_EQ(zpi_mdl_find_svc_ele("svc3"), nullptr);
    EXPECT_EQ(g_zpi_module.svc_eles.count, 1u);
    EXPECT_EQ(g_zpi_module.svc_eles.first, e2);
    /* The name can be added again. */
    EXPECT_EQ(zpi_mdl_add_svc_ele("svc3", &three), 1);
}

TEST_F(ModuleTest, RotatingSeedStartsPseudoRandomThenCounts)
{
    const auto expected_first =
        static_cast<int32_t>(static_cast<uint32_t>(utl_rand_seed(getpid()) * 1000000.0));
    const int32_t first = zpi_mdl_get_svc_ip_seed();
    EXPECT_EQ(first, expected_first);
    EXPECT_GE(first, 0);
    EXPECT_LE(first, 1000000);
    EXPECT_EQ(zpi_mdl_get_svc_ip_seed(), first + 1);
    EXPECT_EQ(zpi_mdl_get_svc_ip_seed(), first + 2);
    for (int32_t restart : {-1, -2}) {
        g_zpi_module.ip_seed = restart;
        EXPECT_EQ(zpi_mdl_get_svc_ip_seed(), expected_first);
    }
    g_zpi_module.ip_seed = INT32_MAX;
    EXPECT_EQ(zpi_mdl_get_svc_ip_seed(), INT32_MIN);
    g_zpi_module.ip_seed = -3;
    EXPECT_EQ(zpi_mdl_get_svc_ip_seed(), -2);
}

struct SslCase {
    const char* name;
    const char* text;
    int32_t count;
};

class ModuleSsl : public ModuleTest, public ::testing::WithParamInterface<SslCase> {};

TEST_P(ModuleSsl, CountsCompleteEntries)
{
    zpi_mdl_set_ssl(GetParam().text);
    EXPECT_EQ(g_zpi_module.ssl_users.count, GetParam().count);
}

INSTANTIATE_TEST_SUITE_P(
    Module, ModuleSsl,
    ::testing::Values(
        SslCase{"TwoAndAPartial",
                "(USER=(u1))(SSL_PATH=(/p1))(SSL_PWD=(w1))(USER=(u2))(SSL_PATH=(/p2))"
                "(SSL_PWD=(w2))(USER=(u3))(SSL_PATH=(/p3))",
                2},
        SslCase{"PlainRun", "USER=(u1)SSL_PATH=(/p1)SSL_PWD=(w1)", 1},
        SslCase{"NestedAndAnyCase", "((user = (u1))(Ssl_Path=(/p1))(ssl_pwd=(w1)))", 1},
        SslCase{"EmptyPassword", "(USER=(u1))(SSL_PATH=(/p1))(SSL_PWD=())", 1},
        SslCase{"EmptyUserEnds", "(USER=())(SSL_PATH=(/p1))(SSL_PWD=(w))", 0},
        SslCase{"UnknownKeyEnds",
                "(USER=(u1))(SSL_PATH=(/p1))(SSL_PWD=(w1))(CIPHER=(x))(USER=(u2))(SSL_PATH=("
                "/p2))(SSL_PWD=(w2))",
                1},
        SslCase{"MissingCloseEnds", "(USER=(u1))(SSL_PATH=(/p1))(SSL_PWD=(w1", 0},
        SslCase{"NoOpenEnds", "USER=u1 SSL_PATH=(/p1) SSL_PWD=(w1)", 0},
        SslCase{"ParenBeforeEqualsEnds", "(USER(=(u1))(SSL_PATH=(/p1))(SSL_PWD=(w1))", 0},
        SslCase{"EqualsFirstEnds", "=(u1)", 0}, SslCase{"Empty", "", 0},
        SslCase{"LongUserEnds",
                "(USER=(uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu"
                "uuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuuu))(SSL_PATH=(/p1))(SSL_"
                "PWD=(w1))",
                0}),
    [](const ::testing::TestParamInfo<SslCase>& info) { return info.param.name; });

TEST_F(ModuleTest, CertificatesPerUser)
{
    std::string text;
    for (int i = 0; i < 70; ++i) {
        const std::string n = std::to_string(i);
        text += "(USER=(user" + n + "))(SSL_PATH=(/ssl/" + n + "))(SSL_PWD=(" +
                (i == 1 ? std::string("   ") : "pw" + n) + "))";
    }
    zpi_mdl_set_ssl(text.c_str());
    EXPECT_EQ(g_zpi_module.ssl_users.count, ZPI_SSL_MAX_USERS);
    char password[ZPI_SSL_PWD_SIZE];
    char folder[ZPI_SSL_PATH_SIZE];
    ASSERT_EQ(zpi_mdl_get_ssl_user("USER63", password, folder), 1);
    EXPECT_STREQ(password, "pw63");
    EXPECT_STREQ(folder, "/ssl/63");
    ASSERT_EQ(zpi_mdl_get_ssl_user("user1", password, folder), 1);
    EXPECT_STREQ(password, "");
    EXPECT_EQ(zpi_mdl_get_ssl_user("user64", password, folder), 0);
    EXPECT_EQ(zpi_mdl_get_ssl_user("user", password, folder), 0);
    /* The limits of each value: at the limit kept, one byte more ends the parse. */
    struct Limit {
        const char* key;
        size_t limit;
    };
    for (const Limit& l : {Limit{"USER", 128}, Limit{"SSL_PATH", 256}, Limit{"SSL_PWD", 128}}) {
        for (size_t len : {l.limit, l.limit + 1}) {
            std::string entry;
            for (const char* key : {"USER", "SSL_PATH", "SSL_PWD"})
                entry += std::string("(") + key + "=(" +
                         (strcmp(key, l.key) == 0 ? std::string(len, 'v') : "x") + "))";
            zpi_mdl_set_ssl(entry.c_str());
            EXPECT_EQ(g_zpi_module.ssl_users.count, len == l.limit ? 1 : 0) << l.key << len;
        }
    }
    /* A new text starts the table again. */
    zpi_mdl_set_ssl("(USER=(x))(SSL_PATH=(/x))(SSL_PWD=(y))");
    EXPECT_EQ(zpi_mdl_get_ssl_user("user0", password, folder), 0);
    EXPECT_EQ(zpi_mdl_get_ssl_user("X", password, folder), 1);
}

TEST_F(ModuleTest, TransactionalCommands)
{
    const std::set<uint16_t> trx = {5,  6,  7,  8,  9,   13,  14,  15,  24,  26,  29,  31, 32, 44, 53,
                                    55, 57, 61, 90, 91, 93, 111, 113, 118, 119, 122, 123, 462, 463};
    for (uint32_t c = 0; c <= 0xFFFF; ++c)
        EXPECT_EQ(zpi_is_trx_cmd(static_cast<uint16_t>(c)), trx.count(static_cast<uint16_t>(c)) ? 1 : 0)
            << c;
}

constexpr const char* kSampleFile =
    "# a sample client service file\n"
    "LANGUAGE=(EN)\n"
    "CHAR_CODE=(PG_GB18030)\n"
    "TIME_ZONE=(+480)\n"
    "COMPRESS_MSG=(0)\n"
    "SWITCH_TIMES=(3)\n"
    "SWITCH_INTERVAL=(1500)\n"
    "EP_SELECTOR=(2)\n"
    "AUTO_RECONNECT=(1)\n"
    "DEC2DOUB=(1)\n"
    "CHAR_CHK=(0)\n"
    "LOGIN_MODE=(2)\n"
    "KEYWORDS=(user, level)\n"
    "LOGIN_ENCRYPT=(0)\n"
    "RW_SEPARATE=(4)\n"
    "RW_PERCENT=(40)\n"
    "UDP_MODE=(1)\n"
    "PROTOCOL_TYPE=(UDP)\n"
    "UDP_TRACE_MODE=(1)\n"
    "CONNECT_TIMEOUT=(9000)\n"
    "IPV6_ZID_FLAG=(0)\n"
    "LOGIN_CERTIFICATE=(/certs/login)\n"
    "SHAKE_CRYPTO=(AES256)\n"
    "LOGIN_ZSC_CTRL=(TRUE)\n"
    "MSG_VALIDATE=(0)\n"
    "PREPARE_OPTIMIZE=(1)\n"
    "TCP_ACK_TIMEOUT=(30)\n"
    "RECONNECTERRORS=(-6001,-70019)\n"
    "VARCHAR_MAXSZ_DESC=(8000)\n"
    "C2P_REBUILD_MODE=(1)\n"
    "UKEY_LOGIN=(1)\n"
    "USE_CON_POOL=(1)\n"
    "CON_CACHE_SIZE=(50)\n"
    "UDP_MAX_IDLE=(30)\n"
    "UDP_BTU_COUNT=(16)\n"
    "ADDRESS_REMAP=(10.0.0.1:5236,192.168.1.1:5236)\n"
    "USER_REMAP=(alice,bob)\n"
    "WALLET_LOCATION=(/wallet)\n"
    "SSL_CONFIG=((USER=(u1))(SSL_PATH=(/ssl/u1))(SSL_PWD=(secret1)))\n"
    "ZPI_TCP_DETECT=(0)\n"
    "FNUM2CHAR_MODE=(2)\n"
    "DETECT_TIMEOUT=(64)\n"
    "LIBSSL_LOAD_PATH=(/opt/ssl)\n"
    "svc1=(h1:5236,h2:5237)\n"
    "svc2=(h3:5238)\n"
    "[svc1]\n"
    "KEYWORDS=(comment)\n"
    "LOGIN_MODE=(1)\n"
    "[svc2]\n"
    "LOGIN_MODE=(3)\n";

TEST_F(ModuleTest, AppliesEverySettingOfTheServiceFile)
{
    conf_global_conf conf;
    read_service_file(kSampleFile, &conf);
    zpi_mdl_apply_global_conf(&conf);
    /* What moved into the module is gone from the record. */
    EXPECT_EQ(conf.svc_conf.reconnect_errors, nullptr);
    EXPECT_EQ(conf.svc_conf.reconnect_error_count, 0u);
    EXPECT_EQ(conf.address_remap, nullptr);
    EXPECT_EQ(conf.user_remap, nullptr);
    EXPECT_EQ(conf.svc_first, nullptr);
    EXPECT_EQ(conf.svc_count, 0u);
    conf_destroy_global_conf(&conf);

    const std::vector<NumSetting> applied = {
        NUM(zpi_mdl_get_langid, 1),           NUM(zpi_mdl_get_local_coding, 10),
        NUM(zpi_mdl_get_tz, 480),             NUM(zpi_mdl_get_compress_msg, 0),
        NUM(zpi_mdl_get_switch_time, 3),      NUM(zpi_mdl_get_switch_intv, 1500),
        NUM(zpi_mdl_get_ep_selection, 2),     NUM(zpi_mdl_get_auto_reconnect, 1),
        NUM(zpi_mdl_get_dec2doub, 1),         NUM(zpi_mdl_get_chr_chk, 0),
        NUM(zpi_mdl_get_login_mode, 2),       NUM(zpi_mdl_get_login_encrypt, 0),
        NUM(zpi_mdl_get_rw_sep, 4),           NUM(zpi_mdl_get_rw_sep_percent, 40),
        NUM(zpi_mdl_get_enable_udp, 1),       NUM(zpi_mdl_get_inet_type, 1),
        NUM(zpi_mdl_get_udp_trace_mode, 1),   NUM(zpi_mdl_get_connect_timeout, 9000),
        NUM(zpi_mdl_get_ipv6_zid_flag, 0),    NUM(zpi_mdl_get_login_zsc_ctrl, 1),
        NUM(zpi_mdl_get_msg_chk, 0),          NUM(zpi_mdl_get_prepare_opt, 1),
        NUM(zpi_mdl_get_tcp_ack_timeout, 30), NUM(zpi_mdl_get_vchr_mxsz_desc, 8000),
        NUM(zpi_mdl_get_c2p_rebuild_mode, 1), NUM(zpi_mdl_get_ukey_login, 1),
        NUM(zpi_mdl_get_sess_cache_num, 50),  NUM(zpi_mdl_get_use_sess_pool, 0),
        NUM(zpi_mdl_get_udp_max_idle, 30),    NUM(zpi_mdl_get_udp_btu_count, 16),
        NUM(zpi_mdl_get_tcp_detect, 0),       NUM(zpi_mdl_get_fnum2char_mode, 2),
        NUM(zpi_mdl_get_detect_timeout, 64),
        /* Not in the file. */
        NUM(zpi_mdl_get_chr_trunc, 1),        NUM(zpi_mdl_get_msgcpr_fun_id, 255),
        NUM(zpi_mdl_get_can_modify, 1),
    };
    for (const NumSetting& s : applied)
        EXPECT_EQ(s.get(), s.value) << s.name;
    EXPECT_STREQ(zpi_mdl_get_login_cert(), "/certs/login");
    EXPECT_STREQ(zpi_mdl_get_shake_crypto(), "AES256");
    EXPECT_STREQ(zpi_mdl_get_libssl_path(), "/opt/ssl");
    char wallet[ZPI_MDL_PATH_SIZE];
    zpi_mdl_get_wallet_dir(wallet);
    EXPECT_STREQ(wallet, "/wallet");

    int32_t* codes = nullptr;
    int32_t count = 0;
    zpi_mdl_get_reconnect_errors(&codes, &count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(codes[0], -6001);
    EXPECT_EQ(codes[1], -70019);

    const conf_remap_obj* address = zpi_mdl_get_address_remap_node("10.0.0.1:5236");
    ASSERT_NE(address, nullptr);
    EXPECT_STREQ(address->to, "192.168.1.1:5236");
    const conf_remap_obj* user = zpi_mdl_get_user_remap_node("ALICE");
    ASSERT_NE(user, nullptr);
    EXPECT_STREQ(user->to, "bob");
    EXPECT_EQ(zpi_mdl_get_user_remap_node("bob"), nullptr);

    char password[ZPI_SSL_PWD_SIZE];
    char folder[ZPI_SSL_PATH_SIZE];
    ASSERT_EQ(zpi_mdl_get_ssl_user("u1", password, folder), 1);
    EXPECT_STREQ(password, "secret1");
    EXPECT_STREQ(folder, "/ssl/u1");

    uint32_t n = 0;
    conf_svc_node* first = nullptr;
    conf_svc_node* last = nullptr;
    zpi_mdl_get_svc_name_lst(&n, &first, &last);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(first->name, "svc1");
    EXPECT_STREQ(first->svr_lst, "h1:5236,h2:5237");
    EXPECT_STREQ(last->name, "svc2");
    ASSERT_NE(first->conf, nullptr);
    EXPECT_EQ(first->conf->login_mode, 1);

    /* The client-wide list first, then the service's own. */
    ASSERT_EQ(g_zpi_module.key_words.count, 2u);
    EXPECT_EQ(g_zpi_module.key_words.first->name, nullptr);
    EXPECT_EQ(words_of(g_zpi_module.key_words.first->hash),
              (std::multiset<std::string>{"USER", "LEVEL"}));
    const zpi_key_words_ele* svc1 = zpi_mdl_find_key_words("SVC1");
    ASSERT_NE(svc1, nullptr);
    EXPECT_EQ(words_of(svc1->hash), std::multiset<std::string>{"COMMENT"});
    EXPECT_EQ(zpi_mdl_find_key_words("svc2"), nullptr);
}

/* Heap calls of the client memory manager that keep a live count. */
int g_live_blocks = 0;
void* live_malloc(size_t size)
{
    void* p = malloc(size);
    if (p != nullptr)
        ++g_live_blocks;
    return p;
}
void live_free(void* p)
{
    if (p != nullptr)
        --g_live_blocks;
    free(p);
}

TEST_F(ModuleTest, ShutDownReleasesEverything)
{
    zpi_deinit_module_ele();
    ziz_test::ScopedSeam heap;
    heap.set<&ziz_sys_table::malloc>(live_malloc);
    heap.set<&ziz_sys_table::free>(live_free);
    g_live_blocks = 0;
    for (int round = 0; round < 2; ++round) {
        zpi_init_module_ele();
        conf_global_conf conf;
        read_service_file(kSampleFile, &conf);
        zpi_mdl_apply_global_conf(&conf);
        conf_destroy_global_conf(&conf);
        zpi_ip_lst three = server_list({{"a", 1}, {"b", 2}, {"c", 3}});
        zpi_mdl_add_svc_ele("svc3", &three);
        zpi_mdl_add_svc_ele("svc3", &three);
        zpi_mdl_set_key_words("svc9", "x,y", 1);
        zpi_mdl_set_reconnect_errors(static_cast<int32_t*>(live_malloc(8)), 2);
        EXPECT_GT(g_live_blocks, 0);
        zpi_deinit_module_ele();
        EXPECT_EQ(g_live_blocks, 0) << "round " << round;
        EXPECT_EQ(g_zpi_module.initialized, 0);
        EXPECT_EQ(g_zpi_module.init_count, 0);
        EXPECT_EQ(g_zpi_module.ssl_users.count, 0);
        EXPECT_EQ(g_zpi_module.ssl_users.pwds[0][0], '\0');
    }
    heap.restore();
    zpi_init_module_ele();
}

}  // namespace
