/* The connection's settings from the module and from its service. One row
   per service key says when the section sets it and where the value goes;
   a field left at the reader's unset value keeps what the module gave. */
#include "client/zpi_con_conf.h"

#include <cstring>

#include "client/client_local.h"
#include "client/module.h"
#include "client/svc_conf.h"
#include "client/zpi_con.h"
#include "client/zpi_svr_list.h"

using ziz_client::copy_text;

namespace {

using svc = conf_svc_conf;

// Settings reach a connection in two layers. zpi_init_svc_conf writes the module's values without
// any test, and zpi_set_svc_conf then walks kRows and overwrites the fields that the service's
// section gives. The order matters: the module's layer put on last would wipe out the service's.
// zpi_reset_svc_conf goes back to the module's layer, so that a later login starts without the
// former service's values in those fields. The functions take no lock themselves.
struct Row {
    const char* key;
    bool (*is_set)(const svc& c);
    // Runs only after is_set has answered true for the same section, so it copies without testing
    // for the unset value again.
    void (*apply)(const svc& c, zpi_con* con);
};

// The lambdas capture nothing and so convert to plain function pointers, which lets the table be
// constexpr. A new key normally needs a starting value in zpi_init_svc_conf as well; without one,
// a value from an earlier service would outlast a reset.
constexpr Row kRows[] = {
    {"TIME_ZONE", [](const svc& c) { return c.time_zone != CONF_UNSET_TIME_ZONE; },
     [](const svc& c, zpi_con* con) { con->sess_info.time_zone = c.time_zone; }},
    {"LANGUAGE", [](const svc& c) { return c.language != CONF_UNSET_CODE; },
     [](const svc& c, zpi_con* con) {
         con->cnvt_info.lang_id = c.language;
         // Names in date-time formats follow the service's language too, so the one key feeds both
         // fields.
         con->cnvt_info.dfm_lang_id = c.language;
     }},
    {"CHAR_CODE", [](const svc& c) { return c.char_code != static_cast<uint32_t>(CONF_UNSET_CODE); },
     [](const svc& c, zpi_con* con) {
         // Only the client's code page changes here. The conversion modes in cnvt_info also depend
         // on the server's code page, which is 0 until STARTUP, and this row does not work them
         // out.
         con->cnvt_info.client_code = static_cast<int32_t>(c.char_code);
     }},
    /* Not a key: the service's zone-id adapter, or the module's of the
       connection's list name, whenever there is one. */
    {"IPV6_ZID", [](const svc&) { return true; },
     [](const svc&, zpi_con* con) {
         comm_zid_adapt* adapter = zpi_mdl_get_zid_adapt(con);
         // This row runs for every section, so a lookup that finds nothing must leave the field
         // alone: it keeps the null that zpi_init_svc_conf stored, or an adapter set since.
         if (adapter != nullptr) {
             con->zid_adapt = adapter;
         }
     }},
    {"COMPRESS_MSG", [](const svc& c) { return c.compress_msg != CONF_UNSET_FLAG; },
     [](const svc& c, zpi_con* con) {
         // The compression mode lives in the session's login key, not in the connection. Without a
         // primary session the setting is dropped, so the session has to exist before the service
         // is applied.
         if (con->primary == nullptr) {
             return;
         }
         const bool compressor = zpi_mdl_get_msgcpr_fun_id() != ZPI_MSGCPR_NONE;
         // The conditional binds last: 1 with a compressor loaded gives 2, while 1 without a
         // compressor, or 0, gives 0. A service can therefore not switch compression on when the
         // module has no compressor.
         con->primary->key.cpr_mode = compressor && c.compress_msg == 1 ? 2 : 0;
     }},
    {"LOGIN_ENCRYPT", [](const svc& c) { return c.login_encrypt != CONF_UNSET_FLAG; },
     [](const svc& c, zpi_con* con) {
         con->conf.login_encrypt = static_cast<uint8_t>(c.login_encrypt);
     }},
    {"LOGIN_MODE", [](const svc& c) { return c.login_mode != CONF_UNSET_I16; },
     [](const svc& c, zpi_con* con) {
         con->conf.login_mode = static_cast<uint16_t>(c.login_mode);
     }},
    {"EP_SELECTOR", [](const svc& c) { return c.ep_selector != CONF_UNSET_U32; },
     [](const svc& c, zpi_con* con) {
         // The unset mark was tested on the unsigned field before this cast, so it never arrives
         // here as a signed number.
         con->conf.ep_selector = static_cast<int32_t>(c.ep_selector);
     }},
    {"AUTO_RECONNECT", [](const svc& c) { return c.auto_reconnect != CONF_UNSET_U32; },
     [](const svc& c, zpi_con* con) {
         con->conf.auto_reconnect = static_cast<int32_t>(c.auto_reconnect);
     }},
    {"SWITCH_TIMES", [](const svc& c) { return c.switch_times != CONF_UNSET_I64; },
     [](const svc& c, zpi_con* con) { con->conf.switch_times = c.switch_times; }},
    {"SWITCH_INTERVAL", [](const svc& c) { return c.switch_interval != CONF_UNSET_I64; },
     [](const svc& c, zpi_con* con) { con->conf.switch_interval = c.switch_interval; }},
    {"DEC2DOUB", [](const svc& c) { return c.dec2doub != CONF_UNSET_FLAG; },
     [](const svc& c, zpi_con* con) { con->conf.dec2doub = static_cast<uint8_t>(c.dec2doub); }},
    {"CHAR_CHK", [](const svc& c) { return c.char_chk != CONF_UNSET_FLAG; },
     [](const svc& c, zpi_con* con) { con->conf.chr_chk = static_cast<uint8_t>(c.char_chk); }},
    {"RW_SEPARATE", [](const svc& c) { return c.rw_separate != CONF_UNSET_FLAG; },
     [](const svc& c, zpi_con* con) { con->rw_separate = static_cast<uint8_t>(c.rw_separate); }},
    {"RW_PERCENT", [](const svc& c) { return c.rw_percent != CONF_UNSET_U32; },
     [](const svc& c, zpi_con* con) { con->rw_percent = static_cast<int32_t>(c.rw_percent); }},
    {"UDP_MODE", [](const svc& c) { return c.udp_mode != CONF_UNSET_U32; },
     [](const svc& c, zpi_con* con) { con->udp_mode = static_cast<int32_t>(c.udp_mode); }},
    {"PROTOCOL_TYPE", [](const svc& c) { return c.protocol_type != CONF_UNSET_I32; },
     [](const svc& c, zpi_con* con) { con->protocol_type = c.protocol_type; }},
    {"UDP_TRACE_MODE", [](const svc& c) { return c.udp_trace_mode != CONF_UNSET_U32; },
     [](const svc& c, zpi_con* con) {
         con->udp_trace_mode = static_cast<int32_t>(c.udp_trace_mode);
     }},
    {"CONNECT_TIMEOUT", [](const svc& c) { return c.connect_timeout != CONF_UNSET_U32; },
     [](const svc& c, zpi_con* con) { con->connect_timeout = c.connect_timeout; }},
    {"LOGIN_CERTIFICATE", [](const svc& c) { return c.login_certificate[0] != '\0'; },
     [](const svc& c, zpi_con* con) { copy_text(con->login_cert, c.login_certificate); }},
    {"SHAKE_CRYPTO", [](const svc& c) { return c.shake_crypto[0] != '\0'; },
     [](const svc& c, zpi_con* con) { copy_text(con->conf.shake_crypto, c.shake_crypto); }},
    {"LOGIN_ZSC_CTRL", [](const svc& c) { return c.login_zsc_ctrl != CONF_UNSET_FLAG; },
     [](const svc& c, zpi_con* con) {
         con->conf.login_zsc_ctrl = static_cast<uint8_t>(c.login_zsc_ctrl);
     }},
    {"TCP_ACK_TIMEOUT", [](const svc& c) { return c.tcp_ack_timeout != CONF_UNSET_U32; },
     [](const svc& c, zpi_con* con) {
         con->conf.tcp_ack_timeout = static_cast<int32_t>(c.tcp_ack_timeout);
     }},
    {"PREPARE_OPTIMIZE", [](const svc& c) { return c.prepare_optimize != CONF_UNSET_FLAG; },
     [](const svc& c, zpi_con* con) {
         con->conf.prepare_opt = static_cast<uint8_t>(c.prepare_optimize);
     }},
    {"MSG_VALIDATE", [](const svc& c) { return c.msg_validate != CONF_UNSET_FLAG; },
     [](const svc& c, zpi_con* con) {
         con->conf.msg_validate = static_cast<uint8_t>(c.msg_validate);
     }},
    {"VARCHAR_MAXSZ_DESC", [](const svc& c) { return c.varchar_maxsz_desc != CONF_UNSET_U32; },
     [](const svc& c, zpi_con* con) {
         con->conf.vchr_mxsz_desc = static_cast<int32_t>(c.varchar_maxsz_desc);
     }},
    {"C2P_REBUILD_MODE", [](const svc& c) { return c.c2p_rebuild_mode != CONF_UNSET_U32; },
     [](const svc& c, zpi_con* con) {
         con->conf.c2p_rebuild_mode = static_cast<int32_t>(c.c2p_rebuild_mode);
     }},
    {"UKEY_LOGIN", [](const svc& c) { return c.ukey_login != CONF_UNSET_FLAG; },
     [](const svc& c, zpi_con* con) { con->conf.ukey_login = static_cast<uint8_t>(c.ukey_login); }},
    /* The array stays the service's: the connection only points at it. */
    {"RECONNECTERRORS",
     [](const svc& c) { return c.reconnect_errors != nullptr && c.reconnect_error_count >= 1; },
     [](const svc& c, zpi_con* con) {
         // The pointer is good only while the service's settings live. zpi_init_svc_conf points it
         // back at the module's array, which has to happen before those settings are released.
         con->conf.reconnect_errors = c.reconnect_errors;
         // Pointer and count change together, so a reader never pairs one array with the other's
         // length. A section with an empty list fails the row's test and leaves the module's list
         // in force.
         con->conf.n_reconnect_errors = static_cast<int32_t>(c.reconnect_error_count);
     }},
};

}  // namespace

extern "C" {

void zpi_set_svc_conf(const conf_svc_node* node, zpi_con* con)
{
    if (node == nullptr || node->conf == nullptr) {
        return;
    }
    for (const Row& row : kRows) {
        // The test comes first because apply narrows many values: an unset mark cast to a byte
        // could no longer be told from a real setting.
        if (row.is_set(*node->conf)) {
            row.apply(*node->conf, con);
        }
    }
}

void zpi_init_svc_conf(zpi_con* con)
{
    zpi_con_conf& conf = con->conf;
    con->sess_info.time_zone = zpi_mdl_get_tz();
    con->connect_timeout = static_cast<uint32_t>(zpi_mdl_get_connect_timeout());
    // Clears an adapter left from an earlier service; the IPV6_ZID row looks one up again when a
    // section is applied.
    con->zid_adapt = nullptr;
    conf.login_encrypt = zpi_mdl_get_login_encrypt();
    conf.login_mode = zpi_mdl_get_login_mode();
    conf.ep_selector = zpi_mdl_get_ep_selection();
    conf.auto_reconnect = zpi_mdl_get_auto_reconnect();
    conf.switch_times = zpi_mdl_get_switch_time();
    conf.switch_interval = zpi_mdl_get_switch_intv();
    conf.dec2doub = zpi_mdl_get_dec2doub();
    conf.chr_chk = zpi_mdl_get_chr_chk();
    // No row of kRows writes this field, so the module's value holds whatever service is used.
    conf.chr_trunc = zpi_mdl_get_chr_trunc();
    conf.login_zsc_ctrl = zpi_mdl_get_login_zsc_ctrl();
    conf.tcp_ack_timeout = zpi_mdl_get_tcp_ack_timeout();
    conf.vchr_mxsz_desc = zpi_mdl_get_vchr_mxsz_desc();
    conf.c2p_rebuild_mode = zpi_mdl_get_c2p_rebuild_mode();
    conf.msg_validate = zpi_mdl_get_msg_chk();
    conf.prepare_opt = zpi_mdl_get_prepare_opt();
    conf.ukey_login = zpi_mdl_get_ukey_login();
    // Fills pointer and count in one call, which also drops a pointer into a service's array.
    zpi_mdl_get_reconnect_errors(&conf.reconnect_errors, &conf.n_reconnect_errors);
    con->rw_separate = zpi_mdl_get_rw_sep();
    con->rw_percent = zpi_mdl_get_rw_sep_percent();
    con->udp_mode = zpi_mdl_get_enable_udp();
    con->protocol_type = zpi_mdl_get_inet_type();
    con->udp_trace_mode = zpi_mdl_get_udp_trace_mode();
    // Copied whatever it holds, unlike the service's text, whose row skips an empty one. A section
    // can thus replace the module's certificate text but not blank it; the same goes for
    // shake_crypto below.
    copy_text(con->login_cert, zpi_mdl_get_login_cert());
    copy_text(conf.shake_crypto, zpi_mdl_get_shake_crypto());
}

void zpi_reset_svc_conf(zpi_con* con)
{
    // zpi_init_svc_conf does not touch cnvt_info, so what the LANGUAGE and CHAR_CODE rows changed
    // has to be put back separately.
    zpi_init_con_cnvt_info(con);
    if (con->primary != nullptr) {
        // Of the primary's login key only the port is put back here; the other key fields and the
        // standby session stay as they are.
        con->primary->key.port = ZPI_DEFAULT_PORT;
    }
    zpi_init_svc_conf(con);
}

void zpi_init_svr_ini(zpi_con* con)
{
    // This is the server's mode, separate from the client attribute in compatible_mode.
    // zpi_reset_svc_conf does not clear it, so a value read from one server stays until this is
    // called or another is read.
    con->svr_compatible_mode = 0;
}

}  // extern "C"
