/* Validation of the MAL sites: the port rules inside one site, the own
   site against zq.ini, every pair of sites against each other, the link
   magic and the buffer and folder settings. Each failure is told on the
   console, in the event log and, when the caller gives one, in its error
   buffer as one line. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "base/console.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg_low.h"
#include "net/local_addr.h"
#include "os/file_dir.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "params/ini_set.h"

namespace {

using ziz_instcfg::kBadValue;
// Returned when a site's MAL host or instance host is one that comm_is_special_local_ip
// recognises.
constexpr int32_t kSpecialIp = -2158;
// Covers three cases: no sites at all, no own site among them, and an own site without MAL_HOST or
// MAL_PORT.
constexpr int32_t kNoSelfSite = -9501;

// The one line of a message: without its line end.
void to_buffer(char* err_buf, const char* text)
{
    if (err_buf == nullptr)
        return;
    // One trailing line end is dropped and the rest is cut to fit: a text of 600 characters leaves
    // its first 511 plus the terminator. The buffer must therefore hold MAL_CFG_ERR_BUF_SIZE
    // bytes.
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '\n')
        n--;
    if (n >= MAL_CFG_ERR_BUF_SIZE)
        n = MAL_CFG_ERR_BUF_SIZE - 1;
    memcpy(err_buf, text, n);
    err_buf[n] = '\0';
}

// Console and event log; the buffer gets buffer_text when given, else the
// message itself.
__attribute__((format(printf, 4, 5))) int32_t fail(int32_t code, char* err_buf,
                                                    const char* buffer_text, const char* format, ...)
{
    char text[1024];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    aq_fprintf_inner(stderr, "%s", text);
    // The event log takes the message as one line, so it goes through to_buffer first, which also
    // limits it to 511 characters.
    char line[1024];
    to_buffer(line, text);
    elog_report_ex(ELOG_ERROR, "%s", line);
    to_buffer(err_buf, buffer_text != nullptr ? buffer_text : text);
    // Handing the code back lets callers report and leave in a single return statement.
    return code;
}

using ziz_instcfg::same;

// Compares either host of one site with either host of the other. The caller has already made sure
// that i.mal_host is not empty; i.inst_host is tested here, because otherwise two sites without an
// instance host would count as sharing one. The last comparison also needs i.inst_port to be set.
bool shares_address(const mal_cfg& i, const mal_cfg& j)
{
    return same(i.mal_host, j.mal_host) || same(i.mal_host, j.inst_host)
        || (i.inst_host[0] != '\0' && same(i.inst_host, j.mal_host))
        || (i.inst_port != 0 && i.inst_host[0] != '\0' && same(i.inst_host, j.inst_host));
}

// The rule of two sites sharing an address: no port of i among j's.
int32_t check_pair_ports(const mal_cfg& i, const mal_cfg& j, const char* file, char* err_buf)
{
    const struct {
        const char* kind;
        uint16_t port;
    } ports[] = {{"mal_port", i.mal_port},
                 {"inst_port", i.inst_port},
                 {"dw_port", i.dw_port},
                 {"inst_dw_port", i.inst_dw_port}};
    for (const auto& p : ports) {
        // An unset port is skipped first, since mal_cfg_has_same_port_in_cfg would match a 0
        // against any unset port of j.
        if (p.port == 0 || mal_cfg_has_same_port_in_cfg(p.port, &j) == 0)
            continue;
        char text[1024];
        snprintf(text, sizeof text,
                 "mal_name '%s' and mal_name '%s' have same ip and %s:%d in mal_name '%s' is "
                 "same to port %d in mal_name '%s' in %s!\n",
                 i.name, j.name, p.kind, p.port, i.name, p.port, j.name, file);
        aq_fprintf_inner(stderr, "%s", text);
        to_buffer(err_buf, text);
        // The event log gets the message number and its parts here instead of finished text, which
        // is why this does not go through fail.
        elog_st_report(201, 8, i.name, j.name, p.kind, static_cast<int32_t>(p.port), i.name,
                       static_cast<int32_t>(p.port), j.name, file);
        return kBadValue;
    }
    return 0;
}

// Holds the own site against zq.ini. It can also change things: *dw_port receives a port that
// zq.ini should take over, or the own site's inst_dw_port is filled from zq.ini.
int32_t check_self(void* ctx, mal_cfg_sys& r, const char* file, char* err_buf, uint32_t* dw_port)
{
    const char* own = ini_get_instance_name();
    char line[640];
    mal_cfg* self = r.self;
    if (self == nullptr) {
        // The caller's buffer gets a shorter text, without the file name that the console and
        // event log show.
        snprintf(line, sizeof line, "self instance(%s) not found", own);
        return fail(kNoSelfSite, err_buf, line, "self instance(%s) not found in %s\n", own, file);
    }
    if (self->mal_host[0] == '\0' || self->mal_port == 0) {
        snprintf(line, sizeof line, "self instance(%s) not configured MAL_HOST or MAL_PORT", own);
        return fail(kNoSelfSite, err_buf, line,
                    "self instance(%s) not configured MAL_HOST or MAL_PORT in %s\n", own, file);
    }
    const uint32_t port_num = ini_get_value2(ctx, INI_PARA_PORT_NUM);
    if (self->inst_host[0] != '\0') {
        // While config_state is 4, an own site may still have inst_port 0 although its inst_host
        // is set; a non-zero port has to match even then.
        const bool relaxed = r.config_state == 4 && self->inst_port == 0;
        if (!relaxed && self->inst_port != port_num)
            return fail(kBadValue, err_buf, nullptr,
                        "%s mal_inst_port[%d] in %s not equal with port_num[%d] in zq.ini or "
                        "ZCR_EP_PORT in zqzcr_cfg.ini\n",
                        self->name, self->inst_port, file, port_num);
        const char* listen = ini_get_str_value(ctx, INI_PARA_LISTEN_IP);
        // An empty LISTEN_IP names no address, so there is nothing to compare.
        if (listen[0] != '\0' && !same(listen, self->inst_host))
            return fail(kBadValue, err_buf, nullptr,
                        "%s mal_inst_host[%s] in %s not equal with listen_ip[%s] in zq.ini\n",
                        self->name, self->inst_host, file, listen);
    }
    const uint32_t w = ini_get_value2(ctx, INI_PARA_DW_PORT);
    // Two non-zero values must agree; when just one is set, the step at the end of this function
    // handles it.
    if (self->inst_dw_port != 0 && w != 0 && self->inst_dw_port != w)
        return fail(kBadValue, err_buf, nullptr,
                    "%s mal_inst_dw_port[%d] in %s not equal with dw_port[%d] in zq.ini\n", self->name,
                    self->inst_dw_port, file, w);
    const uint32_t arch = ini_get_value2(ctx, INI_PARA_ARCH_INI);
    // A warning and not a failure: validation goes on with the port set and ARCH_INI at 0.
    if ((self->inst_dw_port != 0 || w != 0) && arch == 0) {
        aq_fprintf_inner(stderr, "MAL_INST_DW_PORT has been configured in self mal %s, but arch_flag = 0\n",
                         self->name);
        elog_st_report(200, 1, self->name);
    }
    // With inst_dw_port 5400 and DW_PORT 0, the value 5400 is passed out for zq.ini, provided
    // ARCH_INI and MAL_INI are both non-zero. With inst_dw_port 0 and DW_PORT 5400, the site takes
    // 5400 at once. The first case is not applied here because the MAL lock may be held.
    if (self->inst_dw_port != 0 && w == 0 && arch != 0 && ini_get_value2(ctx, INI_PARA_MAL_INI) != 0)
        *dw_port = self->inst_dw_port;
    else if (self->inst_dw_port == 0 && w != 0)
        self->inst_dw_port = static_cast<uint16_t>(w);
    return 0;
}

} // namespace

namespace ziz_instcfg {

// Stops at the first failure and returns its code. It takes no lock itself and writes to the
// record as it goes: instance hosts are filled in before the pairs are compared, and sequence
// numbers are set on the way. After a failure those changes remain, and *dw_port may be non-zero,
// so callers must look at the return code first.
int32_t mal_validate_low(void* ctx, int32_t check_self_flag, const char* file, char* err_buf,
                         uint32_t* dw_port)
{
    mal_cfg_sys& r = g_mal_cfg_sys;
    *dw_port = 0;
    // The name is used in messages alone; an empty text keeps a null pointer away from %s.
    if (file == nullptr)
        file = "";
    if (r.n_site == 0) {
        // An empty list is acceptable while MAL_INI is 0 and the caller does not ask for the own
        // site.
        if (ini_get_value2(ctx, INI_PARA_MAL_INI) == 0 && check_self_flag == 0)
            return 0;
        return fail(kNoSelfSite, err_buf, nullptr, "no mal configured in %s\n", file);
    }
    for (uint16_t i = 0; i < r.n_site; i++) {
        const mal_cfg& s = r.sites[i];
        // Remembers which of the two hosts matched, so that the message prints the right one.
        const bool host = comm_is_special_local_ip(s.mal_host) != 0;
        if (host || comm_is_special_local_ip(s.inst_host) != 0)
            return fail(kSpecialIp, err_buf, nullptr, "can't use special ip address: %s\n",
                        host ? s.mal_host : s.inst_host);
    }
    if (check_self_flag == 1) {
        const int32_t rc = check_self(ctx, r, file, err_buf, dw_port);
        if (rc != 0)
            return rc;
    }
    // A site that gives inst_port but no inst_host is taken to listen on its MAL host. Both fields
    // have the same size, so the copy brings the terminator along.
    if (r.config_state != 4) {
        for (uint16_t i = 0; i < r.n_site; i++) {
            mal_cfg& s = r.sites[i];
            if (s.mal_port != 0 && s.mal_host[0] != '\0' && s.inst_port != 0 && s.inst_host[0] == '\0')
                memcpy(s.inst_host, s.mal_host, sizeof s.inst_host);
        }
    }
    const char* own = ini_get_instance_name();
    const uint32_t port_num = ini_get_value2(ctx, INI_PARA_PORT_NUM);
    uint32_t magic = 0;
    for (uint16_t i = 0; i < r.n_site; i++) {
        mal_cfg& s = r.sites[i];
        s.seqno = i;
        const int32_t rc = mal_cfg_check_has_same_port(ctx, &s, file);
        if (rc != 0) {
            // The port check has already printed the exact clash on the console; the buffer gets
            // this short form naming the site.
            char line[256];
            snprintf(line, sizeof line, "repeat port value in %s", s.name);
            to_buffer(err_buf, line);
            return rc;
        }
        // Comparing with the first site is enough, since values that are not all alike must
        // include one that differs from it: 5, 5, 7 gives 1.
        if (s.link_magic != r.sites[0].link_magic)
            magic = 1;
        if (s.inst_name[0] == '\0')
            return fail(kBadValue, err_buf, nullptr, "MAL_INST_NAME not configured in %s\n", s.name);
        // The own instance listens on PORT_NUM itself, so its MAL link needs another port.
        if (own != nullptr && same(s.inst_name, own) && s.mal_port == port_num)
            return fail(kBadValue, err_buf, nullptr,
                        "%s mal_port[%d] in %s cannot be same with instance port_num[%d] in zq.ini\n",
                        s.name, s.mal_port, file, port_num);
        // Starting at i + 1 visits each pair once; a full list of 2048 sites gives 2,096,128
        // pairs.
        for (uint16_t j = i + 1; j < r.n_site; j++) {
            const mal_cfg& t = r.sites[j];
            if (same(s.name, t.name))
                return fail(kBadValue, err_buf, nullptr, "has same mal name %s in %s\n", s.name, file);
            if (same(s.inst_name, t.inst_name))
                return fail(kBadValue, err_buf, nullptr, "has same mal_inst_name %s in %s\n",
                            s.inst_name, file);
            // The port comparison is limited to sites that share an address, so sites on different
            // hosts may use the same port numbers.
            if (s.mal_port != 0 && s.mal_host[0] != '\0' && shares_address(s, t)) {
                const int32_t prc = check_pair_ports(s, t, file, err_buf);
                if (prc != 0)
                    return prc;
            }
        }
    }
    // Stored atomically because the getters of global settings read without the lock.
    __atomic_store_n(&r.magic_flag, magic, __ATOMIC_RELAXED);
    bool any_magic = false;
    for (uint16_t i = 0; i < r.n_site; i++)
        any_magic = any_magic || r.sites[i].link_magic != 0;
    // This comes after the filling of inst_host above, so a site whose instance host was derived
    // from its MAL host passes.
    if (any_magic) {
        for (uint16_t i = 0; i < r.n_site; i++)
            if (r.sites[i].inst_host[0] == '\0')
                return fail(kBadValue, err_buf, nullptr,
                            "%s mal_inst_host not configured when mal_link_magic set in %s\n",
                            r.sites[i].name, file);
    }
    // With buf_size 100 and sys_buf_size 50, sys_buf_size becomes 100. A value of 0 stays 0.
    if (r.sys_buf_size != 0 && r.sys_buf_size < r.buf_size)
        __atomic_store_n(&r.sys_buf_size, r.buf_size, __ATOMIC_RELAXED);
    if (r.temp_path[0] != '\0' && os_dir_is_exist(r.temp_path) == 0) {
        os_dir_create(r.temp_path);
        // Success is judged by looking for the folder again. If it is still absent the setting is
        // dropped and validation goes on.
        if (os_dir_is_exist(r.temp_path) == 0)
            r.temp_path[0] = '\0';
    }
    return 0;
}

} // namespace ziz_instcfg

extern "C" {

// A port of 0 matches any port the site has not set, so callers exclude 0 beforehand.
int32_t mal_cfg_has_same_port_in_cfg(uint16_t port, const mal_cfg* site)
{
    return port == site->mal_port || port == site->inst_port || port == site->dw_port
                   || port == site->inst_dw_port
               ? 1
               : 0;
}

// Finds two equal ports inside one site. DW_PORT of zq.ini takes part for the own site alone; for
// other sites w is 0, which switches those rules off because a non-zero field never equals 0.
int32_t mal_cfg_check_has_same_port(void* ctx, mal_cfg* site, const char* file)
{
    const uint32_t p = site->mal_port;
    const uint32_t ip = site->inst_port;
    const uint32_t idp = site->inst_dw_port;
    const uint32_t dp = site->dw_port;
    const bool self = mal_cfg_is_self(site) != 0;
    const uint32_t w = self ? ini_get_value2(ctx, INI_PARA_DW_PORT) : 0;
    const char* n = site->name;
    // One row is one forbidden equality. The texts with zq_ini set take the file name between the
    // two ports, the others take it last.
    struct Rule {
        uint32_t field;
        uint32_t other;
        bool zq_ini; // the message names zq.ini's DW_PORT
        const char* text;
    };
    const Rule rules[] = {
        {p, ip, false, "%s mal_port[%d] cannot be equal with mal_inst_port[%d] in %s!\n"},
        {p, idp, false, "%s mal_port[%d] cannot be equal with mal_inst_dw_port[%d] in %s!\n"},
        {p, w, true, "%s mal_port[%d] in %s cannot be equal with dw_port[%d] in zq.ini!\n"},
        {p, dp, false, "%s mal_port[%d] cannot be equal with mal_dw_port[%d] in %s!\n"},
        {ip, idp, false, "%s mal_inst_port[%d] cannot be equal with mal_inst_dw_port[%d] in %s!\n"},
        {ip, w, true, "%s mal_inst_port[%d] in %s cannot be equal with dw_port[%d] in zq.ini!\n"},
        {ip, dp, false, "%s mal_inst_port[%d] cannot be equal with mal_dw_port[%d] in %s!\n"},
        {idp, dp, false, "%s mal_inst_dw_port[%d] cannot be equal with mal_dw_port[%d] in %s!\n"},
        {dp, w, true, "%s mal_dw_port[%d] in %s cannot be equal with dw_port[%d] in zq.ini!\n"},
    };
    for (const Rule& r : rules) {
        // Unset ports may coincide, so a 0 field is passed over. mal_port 5300 with inst_port 5300
        // stops at the first row.
        if (r.field == 0 || r.field != r.other)
            continue;
        // The texts are the table's own, chosen from a constant table.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        if (r.zq_ini)
            aq_fprintf_inner(stderr, r.text, n, r.field, file, w);
        else
            aq_fprintf_inner(stderr, r.text, n, r.field, r.field, file);
#pragma GCC diagnostic pop
        return kBadValue;
    }
    return 0;
}

// For callers that do not hold the MAL lock, since it may set a parameter once the checks are
// done.
int32_t mal_cfg_sys_validate(void* ctx, int32_t check_self, const char* file, char* err_buf)
{
    uint32_t dw_port = 0;
    const int32_t rc = ziz_instcfg::mal_validate_low(ctx, check_self, file, err_buf, &dw_port);
    // The update can be filled in before a later check fails, hence the test of rc as well.
    if (rc == 0 && dw_port != 0)
        ini_set_value(INI_PARA_DW_PORT, dw_port);
    return rc;
}

} // extern "C"
