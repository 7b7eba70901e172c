/* Tests of a connection's settings: every service key applied alone
   changes its own field and nothing else, unset fields and empty texts
   change nothing, the compression mode follows the module's compressor,
   and the module's values are copied at creation and again on reset. */
#include "client/zpi_con_conf.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/code_page_ids.h"
#include "client/mem_mgmt.h"
#include "client/module.h"
#include "client/svc_conf.h"
#include "client/zpi_con.h"
#include "client/zpi_svr_list.h"
#include "fmt_con_fixture.h"
#include "fresh_module.h"

namespace {

using ziz_test::FmtCon;

/* A byte range of the connection record. */
struct Span {
    // Counted from the start of zpi_con, so it can index the byte copies that the tests compare.
    size_t offset;
    size_t size;
};
// The operand of sizeof is not evaluated, so the null pointer is never read. The argument may be a
// nested path such as conf.login_mode, in which case the offset still counts from the start of
// zpi_con.
#define CON_FIELD(member) \
    Span { offsetof(zpi_con, member), sizeof(static_cast<zpi_con*>(nullptr)->member) }

/* Each test runs on a module with its defaults, and the library's own
   module comes back afterwards. */
class ZpiConConf : public ziz_test::FreshModule {
protected:
    // The base runs first, so that the zone lands on the module that this test uses. With the zone
    // at 0, the 330 and -210 set further down are real changes.
    void SetUp() override
    {
        FreshModule::SetUp();
        zpi_mdl_set_tz(0);
    }

    /* Applies a section whose settings c holds. */
    void apply(conf_svc_conf* c)
    {
        // The node and its two texts live only until this call returns, while c belongs to the
        // caller. The connection may go on pointing into c, as it does for the array of reconnect
        // errors, so c's data must outlive the checks.
        char name[] = "svc";
        char servers[] = "h:5236";
        conf_svc_node node{name, servers, c, nullptr, nullptr};
        zpi_set_svc_conf(&node, con_.get());
    }

    FmtCon con_;
};

// One service key: set writes it into an otherwise unset section, fields lists the bytes of the
// connection it may touch, and applied tells whether the new value arrived. The key text serves
// only to name the case in a failure.
struct KeyCase {
    const char* key;
    std::function<void(conf_svc_conf&)> set;
    std::vector<Span> fields;
    std::function<bool(const zpi_con&)> applied;
};

TEST_F(ZpiConConf, EachServiceKeyChangesOnlyItsField)
{
    // Static storage lets the lambdas below name the array without capturing it, and keeps it
    // valid for as long as the connection points to it.
    static int32_t codes[] = {-70019, 6001};
    // A new key needs one entry here with every field it writes; a field left out shows up as an
    // unexpected changed byte. LANGUAGE and RECONNECTERRORS list two fields, the others one.
    const KeyCase cases[] = {
        {"TIME_ZONE", [](conf_svc_conf& c) { c.time_zone = 330; },
         {CON_FIELD(sess_info.time_zone)},
         [](const zpi_con& k) { return k.sess_info.time_zone == 330; }},
        {"LANGUAGE", [](conf_svc_conf& c) { c.language = 2; },
         {CON_FIELD(cnvt_info.lang_id), CON_FIELD(cnvt_info.dfm_lang_id)},
         [](const zpi_con& k) { return k.cnvt_info.lang_id == 2 && k.cnvt_info.dfm_lang_id == 2; }},
        {"CHAR_CODE", [](conf_svc_conf& c) { c.char_code = PG_GB18030; },
         {CON_FIELD(cnvt_info.client_code)},
         [](const zpi_con& k) { return k.cnvt_info.client_code == PG_GB18030; }},
        {"LOGIN_ENCRYPT", [](conf_svc_conf& c) { c.login_encrypt = 0; },
         {CON_FIELD(conf.login_encrypt)},
         [](const zpi_con& k) { return k.conf.login_encrypt == 0; }},
        {"LOGIN_MODE", [](conf_svc_conf& c) { c.login_mode = 1; }, {CON_FIELD(conf.login_mode)},
         [](const zpi_con& k) { return k.conf.login_mode == 1; }},
        {"EP_SELECTOR", [](conf_svc_conf& c) { c.ep_selector = 1; },
         {CON_FIELD(conf.ep_selector)}, [](const zpi_con& k) { return k.conf.ep_selector == 1; }},
        {"AUTO_RECONNECT", [](conf_svc_conf& c) { c.auto_reconnect = 2; },
         {CON_FIELD(conf.auto_reconnect)},
         [](const zpi_con& k) { return k.conf.auto_reconnect == 2; }},
        {"SWITCH_TIMES", [](conf_svc_conf& c) { c.switch_times = 7; },
         {CON_FIELD(conf.switch_times)}, [](const zpi_con& k) { return k.conf.switch_times == 7; }},
        {"SWITCH_INTERVAL", [](conf_svc_conf& c) { c.switch_interval = 1500; },
         {CON_FIELD(conf.switch_interval)},
         [](const zpi_con& k) { return k.conf.switch_interval == 1500; }},
        {"DEC2DOUB", [](conf_svc_conf& c) { c.dec2doub = 1; }, {CON_FIELD(conf.dec2doub)},
         [](const zpi_con& k) { return k.conf.dec2doub == 1; }},
        {"CHAR_CHK", [](conf_svc_conf& c) { c.char_chk = 0; }, {CON_FIELD(conf.chr_chk)},
         [](const zpi_con& k) { return k.conf.chr_chk == 0; }},
        {"RW_SEPARATE", [](conf_svc_conf& c) { c.rw_separate = 1; }, {CON_FIELD(rw_separate)},
         [](const zpi_con& k) { return k.rw_separate == 1; }},
        {"RW_PERCENT", [](conf_svc_conf& c) { c.rw_percent = 60; }, {CON_FIELD(rw_percent)},
         [](const zpi_con& k) { return k.rw_percent == 60; }},
        {"UDP_MODE", [](conf_svc_conf& c) { c.udp_mode = 1; }, {CON_FIELD(udp_mode)},
         [](const zpi_con& k) { return k.udp_mode == 1; }},
        {"PROTOCOL_TYPE", [](conf_svc_conf& c) { c.protocol_type = 2; },
         {CON_FIELD(protocol_type)}, [](const zpi_con& k) { return k.protocol_type == 2; }},
        {"UDP_TRACE_MODE", [](conf_svc_conf& c) { c.udp_trace_mode = 3; },
         {CON_FIELD(udp_trace_mode)}, [](const zpi_con& k) { return k.udp_trace_mode == 3; }},
        {"CONNECT_TIMEOUT", [](conf_svc_conf& c) { c.connect_timeout = 900; },
         {CON_FIELD(connect_timeout)}, [](const zpi_con& k) { return k.connect_timeout == 900; }},
        {"LOGIN_CERTIFICATE", [](conf_svc_conf& c) { std::strcpy(c.login_certificate, "/c/x.pem"); },
         {CON_FIELD(login_cert)},
         [](const zpi_con& k) { return std::strcmp(k.login_cert, "/c/x.pem") == 0; }},
        {"SHAKE_CRYPTO", [](conf_svc_conf& c) { std::strcpy(c.shake_crypto, "AES256_CBC"); },
         {CON_FIELD(conf.shake_crypto)},
         [](const zpi_con& k) { return std::strcmp(k.conf.shake_crypto, "AES256_CBC") == 0; }},
        {"LOGIN_ZSC_CTRL", [](conf_svc_conf& c) { c.login_zsc_ctrl = 1; },
         {CON_FIELD(conf.login_zsc_ctrl)},
         [](const zpi_con& k) { return k.conf.login_zsc_ctrl == 1; }},
        {"TCP_ACK_TIMEOUT", [](conf_svc_conf& c) { c.tcp_ack_timeout = 30; },
         {CON_FIELD(conf.tcp_ack_timeout)},
         [](const zpi_con& k) { return k.conf.tcp_ack_timeout == 30; }},
        {"PREPARE_OPTIMIZE", [](conf_svc_conf& c) { c.prepare_optimize = 1; },
         {CON_FIELD(conf.prepare_opt)}, [](const zpi_con& k) { return k.conf.prepare_opt == 1; }},
        {"MSG_VALIDATE", [](conf_svc_conf& c) { c.msg_validate = 0; },
         {CON_FIELD(conf.msg_validate)}, [](const zpi_con& k) { return k.conf.msg_validate == 0; }},
        {"VARCHAR_MAXSZ_DESC", [](conf_svc_conf& c) { c.varchar_maxsz_desc = 4000; },
         {CON_FIELD(conf.vchr_mxsz_desc)},
         [](const zpi_con& k) { return k.conf.vchr_mxsz_desc == 4000; }},
        {"C2P_REBUILD_MODE", [](conf_svc_conf& c) { c.c2p_rebuild_mode = 1; },
         {CON_FIELD(conf.c2p_rebuild_mode)},
         [](const zpi_con& k) { return k.conf.c2p_rebuild_mode == 1; }},
        {"UKEY_LOGIN", [](conf_svc_conf& c) { c.ukey_login = 1; }, {CON_FIELD(conf.ukey_login)},
         [](const zpi_con& k) { return k.conf.ukey_login == 1; }},
        {"RECONNECTERRORS",
         [](conf_svc_conf& c) {
             // The array and its count are set together, since either one alone does not make a
             // setting.
             c.reconnect_errors = codes;
             c.reconnect_error_count = 2;
         },
         {CON_FIELD(conf.reconnect_errors), CON_FIELD(conf.n_reconnect_errors)},
         [](const zpi_con& k) {
             // Comparing addresses, not contents, shows that the connection shares the section's
             // array and makes no copy of it.
             return k.conf.reconnect_errors == codes && k.conf.n_reconnect_errors == 2;
         }},
    };

    // The baseline is taken after the module's values are in, so a later difference can only come
    // from the section applied.
    zpi_init_svc_conf(con_.get());
    std::vector<unsigned char> before(sizeof(zpi_con));
    std::memcpy(before.data(), con_.get(), sizeof(zpi_con));
    // The key lies behind the primary pointer, outside the bytes of zpi_con, so the snapshot does
    // not cover it and it needs a copy of its own.
    const zpi_key_info key_before = con_->primary->key;
    for (const KeyCase& c : cases) {
        conf_svc_conf conf;
        // Each case starts from a section with everything unset; otherwise the key of an earlier
        // case would be applied again.
        conf_init_svc_conf(&conf);
        c.set(conf);
        apply(&conf);
        EXPECT_TRUE(c.applied(*con_.get())) << c.key;
        const auto* after = reinterpret_cast<const unsigned char*>(con_.get());
        // Every byte that differs from the baseline must lie in one of the case's half-open
        // ranges. A field at offset 40 with size 4, for example, allows bytes 40 to 43 and rejects
        // byte 44.
        for (size_t i = 0; i < sizeof(zpi_con); ++i) {
            if (after[i] == before[i])
                continue;
            bool expected = false;
            for (const Span& f : c.fields)
                expected = expected || (i >= f.offset && i < f.offset + f.size);
            EXPECT_TRUE(expected) << c.key << " changed byte " << i;
        }
        // No case sets compress_msg, so the key, which holds the compression mode, has to stay as
        // it was.
        EXPECT_EQ(std::memcmp(&con_->primary->key, &key_before, sizeof key_before), 0) << c.key;
        /* the service's array stays the service's */
        conf.reconnect_errors = nullptr;
        // Detached before the section is destroyed, because codes is static storage and not a heap
        // block.
        conf.reconnect_error_count = 0;
        conf_destory_svc_conf(&conf);
        // Puts the record back to the baseline. Without this, the bytes changed by one case would
        // be counted against the next.
        std::memcpy(con_.get(), before.data(), sizeof(zpi_con));
    }
}

TEST_F(ZpiConConf, UnsetFieldsAndEmptyTextsChangeNothing)
{
    zpi_init_svc_conf(con_.get());
    std::vector<unsigned char> before(sizeof(zpi_con));
    std::memcpy(before.data(), con_.get(), sizeof(zpi_con));
    // A marker value: the compression cases below yield only 0 or 2, so a 7 that survives proves
    // that nothing wrote the mode.
    con_->primary->key.cpr_mode = 7;

    conf_svc_conf conf;
    conf_init_svc_conf(&conf);
    apply(&conf);
    int32_t codes[] = {1};
    conf.reconnect_errors = codes; /* an array without a count is no setting */
    apply(&conf);
    conf.reconnect_errors = nullptr;
    char name[] = "svc";
    char servers[] = "h";
    // The third member, the settings pointer, is null here: the section exists but carries no
    // settings. The call after it passes no section at all.
    conf_svc_node bare{name, servers, nullptr, nullptr, nullptr};
    zpi_set_svc_conf(&bare, con_.get());
    zpi_set_svc_conf(nullptr, con_.get());

    // One comparison covers all four calls above, because nothing is restored between them.
    EXPECT_EQ(std::memcmp(before.data(), con_.get(), sizeof(zpi_con)), 0);
    EXPECT_EQ(con_->primary->key.cpr_mode, 7);
}

TEST_F(ZpiConConf, ZoneIdAdapterOfTheServiceIsTaken)
{
    zpi_init_svc_conf(con_.get());
    // The adapter is looked up by the name of the connection's server list, not by the name in the
    // section's node.
    std::strcpy(con_->svr_lst.name, "svc");
    conf_svc_conf conf;
    conf_init_svc_conf(&conf);
    apply(&conf);
    // No adapter has been registered yet, so the lookup finds nothing and the pointer stays null.
    EXPECT_EQ(con_->zid_adapt, nullptr);

    // Registered in upper case while the list name is in lower case; the lookup below still has to
    // match the two.
    ASSERT_EQ(zpi_mdl_set_zid_adapt("SVC", "eth9", 0, 1), 1);
    // Asks the module directly, to get the pointer that the connection is expected to take over.
    comm_zid_adapt* adapter = zpi_mdl_get_zid_adapt(con_.get());
    ASSERT_NE(adapter, nullptr);
    /* a section without settings gives nothing, not even the adapter */
    char name[] = "svc";
    char servers[] = "h";
    conf_svc_node bare{name, servers, nullptr, nullptr, nullptr};
    zpi_set_svc_conf(&bare, con_.get());
    EXPECT_EQ(con_->zid_adapt, nullptr);
    apply(&conf);
    EXPECT_EQ(con_->zid_adapt, adapter);
    /* another list name finds none and keeps what the connection has */
    std::strcpy(con_->svr_lst.name, "other");
    apply(&conf);
    EXPECT_EQ(con_->zid_adapt, adapter);
}

TEST_F(ZpiConConf, CompressionFollowsTheModulesCompressor)
{
    // Mode 2 needs both a compressor and a nonzero value: ZLIB with 1 gives 2, while ZLIB with 0
    // and NONE with 1 both give 0.
    struct Case {
        uint8_t compressor;
        uint32_t value;
        uint8_t mode;
    };
    const Case cases[] = {
        {ZPI_MSGCPR_NONE, 1, 0}, {ZPI_MSGCPR_NONE, 0, 0}, {ZPI_MSGCPR_ZLIB, 1, 2},
        {ZPI_MSGCPR_ZLIB, 0, 0}, {ZPI_MSGCPR_SNAPPY, 1, 2},
    };
    for (const Case& c : cases) {
        zpi_mdl_set_msgcpr_fun_id(c.compressor);
        // Starts from a value that no case expects, so an expected 0 has to be written and cannot
        // be left over from the case before.
        con_->primary->key.cpr_mode = 7;
        conf_svc_conf conf;
        conf_init_svc_conf(&conf);
        // Zero counts as a setting here and turns the mode to 0. That differs from an unset field,
        // which leaves the mode alone.
        conf.compress_msg = c.value;
        apply(&conf);
        EXPECT_EQ(con_->primary->key.cpr_mode, c.mode) << int(c.compressor) << "/" << c.value;
    }
}

TEST_F(ZpiConConf, ModuleSettingsAreCopiedAndTakenAgainOnReset)
{
    static int32_t codes[] = {-6001, -6002, -6003};
    // All module values have to be in place before zpi_init_svc_conf, which copies them; a later
    // change would reach the connection only through a reset.
    zpi_mdl_set_tz(-210);
    zpi_mdl_set_connect_timeout(1234);
    zpi_mdl_set_login_encrypt(0);
    zpi_mdl_set_login_mode(2);
    zpi_mdl_set_ep_selection(3);
    zpi_mdl_set_auto_reconnect(1);
    zpi_mdl_set_switch_time(9);
    zpi_mdl_set_switch_intv(750);
    zpi_mdl_set_dec2doub(1);
    zpi_mdl_set_chr_chk(0);
    zpi_mdl_set_chr_trunc(0);
    zpi_mdl_set_login_zsc_ctrl(1);
    zpi_mdl_set_tcp_ack_timeout(11);
    zpi_mdl_set_vchr_mxsz_desc(8000);
    zpi_mdl_set_c2p_rebuild_mode(2);
    zpi_mdl_set_msg_chk(0);
    zpi_mdl_set_prepare_opt(1);
    zpi_mdl_set_ukey_login(1);
    // The module gets a block from the library's allocator, not the static array. The check below
    // expects the connection to hold this same address.
    auto* owned = static_cast<int32_t*>(di_malloc(&zpi_mem_mgmt, sizeof codes, __FILE__, __LINE__));
    ASSERT_NE(owned, nullptr);
    std::memcpy(owned, codes, sizeof codes);
    zpi_mdl_set_reconnect_errors(owned, 3);
    zpi_mdl_set_rw_sep(1);
    zpi_mdl_set_rw_sep_percent(40);
    zpi_mdl_set_enable_udp(1);
    zpi_mdl_set_inet_type(3);
    zpi_mdl_set_udp_trace_mode(1);
    // Longer than the 256 bytes that are kept, so the text must be cut on its way to the
    // connection.
    const std::string cert(300, 'c');
    zpi_mdl_set_login_cert(cert.c_str());
    zpi_mdl_set_shake_crypto("SM4_CBC");

    // Leaves no zero byte in the field, so a copy without its own terminator would read on into
    // the z's and fail the comparison.
    std::memset(con_->login_cert, 'z', sizeof con_->login_cert);
    zpi_init_svc_conf(con_.get());
    // Runs twice, after the first copy and after the reset, so both have to give the same result.
    const auto check = [&](const zpi_con& k) {
        EXPECT_EQ(k.sess_info.time_zone, -210);
        EXPECT_EQ(k.connect_timeout, 1234u);
        EXPECT_EQ(k.zid_adapt, nullptr);
        EXPECT_EQ(k.conf.login_encrypt, 0);
        EXPECT_EQ(k.conf.login_mode, 2);
        EXPECT_EQ(k.conf.ep_selector, 3);
        EXPECT_EQ(k.conf.auto_reconnect, 1);
        EXPECT_EQ(k.conf.switch_times, 9);
        EXPECT_EQ(k.conf.switch_interval, 750);
        EXPECT_EQ(k.conf.dec2doub, 1);
        EXPECT_EQ(k.conf.chr_chk, 0);
        EXPECT_EQ(k.conf.chr_trunc, 0);
        EXPECT_EQ(k.conf.login_zsc_ctrl, 1);
        EXPECT_EQ(k.conf.tcp_ack_timeout, 11);
        EXPECT_EQ(k.conf.vchr_mxsz_desc, 8000);
        EXPECT_EQ(k.conf.c2p_rebuild_mode, 2);
        EXPECT_EQ(k.conf.msg_validate, 0);
        EXPECT_EQ(k.conf.prepare_opt, 1);
        EXPECT_EQ(k.conf.ukey_login, 1);
        EXPECT_EQ(k.conf.reconnect_errors, owned);
        EXPECT_EQ(k.conf.n_reconnect_errors, 3);
        EXPECT_EQ(k.rw_separate, 1);
        EXPECT_EQ(k.rw_percent, 40);
        EXPECT_EQ(k.udp_mode, 1);
        EXPECT_EQ(k.protocol_type, 3);
        EXPECT_EQ(k.udp_trace_mode, 1);
        /* the module keeps 256 bytes; the copy is bounded and terminated */
        EXPECT_EQ(std::string(k.login_cert), cert.substr(0, 256));
        EXPECT_STREQ(k.conf.shake_crypto, "SM4_CBC");
    };
    check(*con_.get());

    /* a service changed the connection; a reset takes the module's again
       and the environment's code pages and languages */
    conf_svc_conf conf;
    conf_init_svc_conf(&conf);
    // Each value differs from what the reset must bring back, such as 60 against -210 and a
    // time-out of 1 against 1234.
    conf.time_zone = 60;
    conf.connect_timeout = 1;
    conf.language = 0;
    conf.char_code = PG_GB18030;
    std::strcpy(conf.shake_crypto, "AES128_ECB");
    apply(&conf);
    // The reset also has to put the primary session's key back to its defaults, so the port is
    // moved away from its default first.
    con_->primary->key.port = 6236;
    // The server's code page and the conversion direction come from neither the module nor the
    // environment; the reset clears both to 0.
    con_->cnvt_info.server_code = PG_UTF8;
    con_->cnvt_info.cnvt_to_svr = 2;
    // Changed after the connection was set up, so the values expected below can only come from
    // reading the environment during the reset.
    con_.env()->lang_id = 2;
    con_.env()->local_code = PG_GBK;
    zpi_reset_svc_conf(con_.get());
    check(*con_.get());
    EXPECT_EQ(con_->primary->key.port, ZPI_DEFAULT_PORT);
    EXPECT_EQ(con_->cnvt_info.client_code, PG_GBK);
    EXPECT_EQ(con_->cnvt_info.lang_id, 2);
    EXPECT_EQ(con_->cnvt_info.dfm_lang_id, 2);
    EXPECT_EQ(con_->cnvt_info.server_code, 0);
    EXPECT_EQ(con_->cnvt_info.cnvt_to_svr, 0);
}

}  // namespace
