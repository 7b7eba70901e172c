/* Writing zqmal.ini back from the MAL record and changing the record
   online: the claim of one configuration at a time, adding a site with
   full checks, changing four site keys with roll-back. The whole text is
   built first and replaces the file crash-safe; a change whose rewrite
   fails is undone, so that memory and disk agree. */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <array>
#include <functional>
#include <string>

#include "base/console.h"
#include "base/event_log.h"
#include "base/ini_para_no.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg_low.h"
#include "instcfg/mal_cfg_write.h"
#include "os/file_open.h"
#include "os/file_rewrite.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "params/ini_line.h"
#include "params/ini_set.h"

namespace ziz_instcfg {

// One call appends at most 511 bytes. vsnprintf returns the length the full text would have had,
// so a line of 600 must be clamped to what the buffer really holds; a negative result appends
// nothing.
void add(std::string* out, const char* format, ...)
{
    char line[512];
    va_list ap;
    va_start(ap, format);
    const int n = vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    if (n > 0)
        out->append(line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
}


} // namespace ziz_instcfg

namespace {

using ziz_instcfg::add;
using ziz_params::ini_quote_value;
using ziz_instcfg::store_host;
using ziz_instcfg::upper;

using ziz_instcfg::kBadValue;
using ziz_instcfg::kFull;
constexpr int32_t kHeld = -861;
constexpr int32_t kNotHeld = -862;
// The answer of the two setters for a key they do not handle, and for one that already has a value
// and cannot be changed online.
constexpr int32_t kNotOnline = -836;
constexpr int32_t kNoMalInst = -868;
using ziz_instcfg::kBadParam;
// Given when a claim is released with a code other than the one it was made with.
constexpr int32_t kOtherHolds = -9564;
using ziz_instcfg::kNoFile;
// Tells a file that could not be created from an existing one that could not be replaced, which
// gives kNoFile.
constexpr int32_t kMalNoCreate = -7014;

// Values of the index argument of the setters below. The instance host goes through the string
// setter, the three ports through the integer one.
enum : uint32_t { kRowInstHost = 8, kRowInstPort = 9, kRowDwPort = 18, kRowInstDwPort = 22 };

// The section for one site. The name stands bare inside the brackets, which is why
// mal_cfg_mal_check_name refuses brackets in it; the text values go through ini_quote_value.
void site_text(std::string* out, const mal_cfg* s)
{
    add(out, "\n[%s]\n", s->name);
    add(out, "    MAL_INST_NAME    = %s\n", ini_quote_value(s->inst_name).c_str());
    add(out, "    MAL_HOST         = %s\n", ini_quote_value(s->mal_host).c_str());
    add(out, "    MAL_PORT         = %d\n", s->mal_port);
    // Instance host and port are written as a pair, led by the host; a site without an instance
    // host gets neither line.
    if (s->inst_host[0] != '\0') {
        add(out, "    MAL_INST_HOST    = %s\n", ini_quote_value(s->inst_host).c_str());
        add(out, "    MAL_INST_PORT    = %d\n", s->inst_port);
    }
    add(out, "    MAL_DW_PORT      = %d\n", s->dw_port);
    add(out, "    MAL_LINK_MAGIC   = %d\n", s->link_magic);
    add(out, "    MAL_INST_DW_PORT = %d\n", s->inst_dw_port);
}

const char kHead[] = "#Zoquen Database Mail Configuration file\n#this is comments\n";

// Global keys come before the sites, because a key that follows a [name] header belongs to that
// section. The record is read without locking here, so a caller that needs a consistent text holds
// the lock.
void whole_text(void* ctx, std::string* out)
{
    const mal_cfg_sys& r = g_mal_cfg_sys;
    out->append(kHead);
    add(out, "MAL_CHECK_INTERVAL     = %d\n", r.check_interval);
    add(out, "MAL_COMBIN_BUF_SIZE    = %d\n", r.combin_buf_size);
    add(out, "MAL_SEND_THRESHOLD = %d\n", r.send_threshold);
    add(out, "MAL_CONN_FAIL_INTERVAL = %d\n", r.conn_fail_interval);
    add(out, "MAL_LOGIN_TIMEOUT      = %d\n", r.login_timeout);
    add(out, "MAL_BUF_SIZE           = %d\n", r.buf_size);
    add(out, "MAL_SYS_BUF_SIZE       = %d\n", r.sys_buf_size);
    add(out, "MAL_VPOOL_SIZE         = %d\n", r.vpool_size);
    add(out, "MAL_COMPRESS_LEVEL     = %d\n", r.compress_level);
    add(out, "MAL_TEMP_PATH          = %s\n", ini_quote_value(r.temp_path).c_str());
    // The other global keys only where they differ from their defaults,
    // so that reading the file back gives the record that wrote it.
    const struct {
        // A format with one %d, filled in with value below.
        const char* line;
        uint32_t value, def;
    } others[] = {
        {"MAL_UTHR_FLAG          = %d\n", r.uthr_flag, ini_get_value2(ctx, INI_PARA_MAL_UTHR_FLAG)},
        {"MAL_LEAK_CHECK         = %d\n", r.leak_check, ini_get_value2(ctx, INI_PARA_MAL_LEAK_CHECK)},
        {"MAL_MESSAGE_CHECK      = %d\n", r.message_check, 0},
        {"MAL_CHECK_TIMEOUT      = %d\n", r.check_timeout, 0},
        {"MAL_MSG_ENCRYPT        = %d\n", r.msg_encrypt, 0},
        {"MAL_RDMA_N_TSK         = %d\n", r.rdma_n_tsk, 10},
        {"MAL_USE_RDMA           = %d\n", r.use_rdma, 0},
    };
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // With the default of 10, an rdma_n_tsk of 10 gives no line while 16 gives one.
    for (const auto& o : others)
        if (o.value != o.def)
            add(out, o.line, o.value);
#pragma GCC diagnostic pop
    if (r.check_ip[0] != '\0')
        add(out, "MAL_CHECK_IP           = %s\n", ini_quote_value(r.check_ip).c_str());
    for (uint16_t i = 0; i < r.n_site; i++)
        site_text(out, &r.sites[i]);
}

void trim_trailing(char* text)
{
    size_t n = strlen(text);
    // Testing n first stops the loop at the start of a text made up of blanks alone, which ends up
    // empty.
    while (n > 0 && (text[n - 1] == ' ' || text[n - 1] == '\t'))
        text[--n] = '\0';
}

const char* skip_blanks(const char* text)
{
    while (*text == ' ' || *text == '\t')
        text++;
    return text;
}

int32_t refuse(char* err_buf, int32_t code, const char* format, ...) __attribute__((format(printf, 3, 4)));
// Writes the reason if the caller wants it and returns the code unchanged, so that a refusal is
// one return statement. A non-null err_buf must have MAL_CFG_ERR_BUF_SIZE bytes.
int32_t refuse(char* err_buf, int32_t code, const char* format, ...)
{
    if (err_buf != nullptr) {
        va_list ap;
        va_start(ap, format);
        vsnprintf(err_buf, MAL_CFG_ERR_BUF_SIZE, format, ap);
        va_end(ap);
    }
    return code;
}

// 1024 and 65534 are both allowed. 0 fails, so optional ports are compared with 0 before this is
// asked. A value that passes fits the 16-bit fields without loss.
bool port_ok(uint32_t port) { return port >= 1024 && port <= 65534; }

// A text argument: leading blanks skipped, trailing ones removed, copied.
bool take(const char* text, size_t max, char* out)
{
    if (text == nullptr)
        return false;
    text = skip_blanks(text);
    const size_t n = strlen(text);
    // Leading blanks do not count towards the limit but trailing ones do: 64 characters and one
    // trailing space are too long for a host.
    if (n > max)
        return false;
    memcpy(out, text, n + 1);
    trim_trailing(out);
    // A text of nothing but blanks is refused like a missing one.
    return out[0] != '\0';
}

// Holds the MAL lock for the length of a scope, so that the many early returns below all release
// it.
class MalWriteHold {
public:
    MalWriteHold() { mal_cfg_sys_enter(); }
    ~MalWriteHold() { mal_cfg_sys_exit(); }
    // A copy would release the lock a second time when destroyed.
    MalWriteHold(const MalWriteHold&) = delete;
    MalWriteHold& operator=(const MalWriteHold&) = delete;
};

// Must be called after the MAL lock is dropped, because setting the parameter takes the parameter
// lock. 0 stands for no update.
void apply_dw_port(uint32_t dw_port)
{
    if (dw_port != 0)
        ini_set_value(INI_PARA_DW_PORT, dw_port);
}

} // namespace

namespace ziz_instcfg {

// Takes no lock; the caller provides it if the record may change meanwhile.
std::string mal_file_text(void* ctx)
{
    std::string text;
    whole_text(ctx, &text);
    return text;
}

} // namespace ziz_instcfg

extern "C" {

// Formats the section in a string first, so the size of the caller's buffer matters in one place,
// the append; a text that does not fit gives kNoSpace.
int32_t mal_cfg_to_buf(char* buffer, uint32_t size, mal_cfg* site)
{
    std::string text;
    site_text(&text, site);
    return ziz::append_text(buffer, size, text.data(), text.size()) ? 0 : ziz_instcfg::kNoSpace;
}

// Does not lock: the online changes call it with the MAL lock held, so that the text matches the
// record they have just validated. A null folder means the CONFIG_PATH folder.
int32_t mal_cfg_write_to_file(const char* folder)
{
    std::string text;
    whole_text(nullptr, &text);
    if (folder == nullptr)
        folder = ini_get_str_value(nullptr, INI_PARA_CONFIG_PATH);
    const std::string path = std::string(folder) + "/zqmal.ini";
    // Must be asked before the rewrite, after which the file would exist in either case. It
    // selects the messages and the failure code.
    const bool existed = os_file_is_exist(path.c_str()) != 0;
    if (!existed)
        aq_fprintf_inner(stderr, "Can not open ini file %s!Createing new file...\n", path.c_str());
    if (os_file_rewrite_safe(path.c_str(), text.data(), text.size(), 0644) != 0) {
        if (!existed) {
            aq_fprintf_inner(stderr, "fail to create file [%s]\n", path.c_str());
            return kMalNoCreate;
        }
        return kNoFile;
    }
    if (!existed)
        aq_fprintf_inner(stderr, "success to create file [%s]\n", path.c_str());
    return 0;
}

// Writes the heading and the sites without the global settings, unlike mal_cfg_write_to_file. It
// takes no lock either.
int32_t mal_cfg_write_to_file_with_name(const char* path)
{
    if (path == nullptr)
        return kNoFile;
    std::string text = kHead;
    for (uint16_t i = 0; i < g_mal_cfg_sys.n_site; i++)
        site_text(&text, &g_mal_cfg_sys.sites[i]);
    return os_file_rewrite_safe(path, text.data(), text.size(), 0644) == 0 ? 0 : kNoFile;
}

// Test and set happen under one hold of the lock, so two callers cannot both get the claim. The
// code has to be non-zero, as 0 is the free state.
int32_t mal_cfg_try_config(int32_t code)
{
    MalWriteHold hold;
    if (g_mal_cfg_sys.config_state != 0)
        return kHeld;
    g_mal_cfg_sys.config_state = code;
    return 0;
}

int32_t mal_cfg_reset_config(int32_t code)
{
    // A quick way out without the lock when nothing is claimed.
    if (__atomic_load_n(&g_mal_cfg_sys.config_state, __ATOMIC_RELAXED) == 0)
        return 0;
    MalWriteHold hold;
    // Read again under the lock, since the claim may have changed since the first look. A claim
    // made with 4 and released with 1 gives kOtherHolds and stays in force; releasing a free
    // record succeeds.
    const int32_t state = g_mal_cfg_sys.config_state;
    if (state != 0 && state != code)
        return kOtherHolds;
    g_mal_cfg_sys.config_state = 0;
    return 0;
}

// Leaves locking to the caller and accepts any code, whereas mal_cfg_in_config locks and asks for
// code 1.
int32_t mal_cfg_in_config_low(int32_t code) { return g_mal_cfg_sys.config_state == code ? 1 : 0; }

int32_t mal_cfg_in_config(void)
{
    MalWriteHold hold;
    return g_mal_cfg_sys.config_state == 1 ? 1 : 0;
}

// Changes its argument: trailing blanks are cut off in place, while leading ones are skipped for
// the test but stay in the text. A null or blank name, or one with a bracket, gives 0.
int32_t mal_cfg_mal_check_name(char* name)
{
    if (name == nullptr)
        return 0;
    trim_trailing(name);
    const char* p = skip_blanks(name);
    return p[0] != '\0' && strpbrk(p, "[]") == nullptr ? 1 : 0;
}

}

namespace {

/* The addition under the caller's lock; *dw_port receives the DW_PORT
   update for after the lock. */
int32_t add_low(void* ctx, const char* mal_name, const char* inst_name, const char* mal_host,
                uint32_t mal_port, const char* inst_host, uint32_t inst_port, const char* folder,
                uint32_t dw_port, uint32_t link_magic, uint32_t inst_dw_port, int32_t code,
                int32_t write, char* err_buf, uint32_t* dw_update)
{
    mal_cfg_sys& r = g_mal_cfg_sys;
    *dw_update = 0;
    // The claim must already be held under the same code, so that an addition does not slip into
    // someone else's configuration work.
    if (r.config_state != code)
        return refuse(err_buf, kNotHeld, "Mal not in config status");
    char name[MAL_CFG_NAME_MAX + 1];
    char inst[MAL_CFG_NAME_MAX + 1];
    char host[MAL_CFG_HOST_MAX + 1];
    char ihost[MAL_CFG_HOST_MAX + 1] = "";
    // All arguments are checked and copied to local buffers before the record is touched; up to
    // the new slot below, a refusal needs no undoing.
    if (!take(mal_name, MAL_CFG_NAME_MAX, name))
        return refuse(err_buf, kBadValue, "MAL_NAME IS INVALID");
    upper(name);
    if (!take(inst_name, MAL_CFG_NAME_MAX, inst))
        return refuse(err_buf, kBadValue, "INST_NAME IS INVALID");
    if (!take(mal_host, MAL_CFG_HOST_MAX, host))
        return refuse(err_buf, kBadValue, "MAL_HOST IS INVALID");
    if (!port_ok(mal_port))
        return refuse(err_buf, kBadValue, "MAL_PORT:%d IS INVALID", mal_port);
    if (dw_port != 0 && !port_ok(dw_port))
        return refuse(err_buf, kBadValue, "DW_PORT:%d IS INVALID", dw_port);
    if (inst_dw_port != 0 && !port_ok(inst_dw_port))
        return refuse(err_buf, kBadValue, "INST_DW_PORT:%d IS INVALID", inst_dw_port);
    const bool has_ihost = inst_host != nullptr && skip_blanks(inst_host)[0] != '\0';
    // Instance host and port go together: a host needs a valid port, and without a host the port
    // has to be 0. A blank host counts as none.
    if (has_ihost ? !take(inst_host, MAL_CFG_HOST_MAX, ihost) || !port_ok(inst_port) : inst_port != 0)
        return refuse(err_buf, kBadValue, "INST_HOST OR INST_PORT IS INVALID");
    // 65534 is the largest value accepted, which also keeps the later cast to 16 bits exact.
    if (link_magic > 65534)
        return refuse(err_buf, kBadValue, "LINK_MAGIC IS INVALID");
    if (r.n_site >= MAL_CFG_MAX_SITES)
        return refuse(err_buf, kFull, "TOO MUCH MAL CONFIGURATION");
    if (mal_cfg_mal_check_name(name) == 0) {
        aq_fprintf_inner(stderr, "Invalid [mal_name], format error!\n");
        return refuse(err_buf, kBadValue, "MAL_NAME IS INVALID");
    }
    // Kept for undo, along with the own-site pointer, before either one changes.
    const uint16_t old_count = r.n_site;
    mal_cfg* old_self = r.self;
    mal_cfg* s = &r.sites[old_count];
    mal_cfg_init(s, name);
    upper(inst);
    memcpy(s->inst_name, inst, sizeof inst);
    // Brackets around an IPv6 address are dropped here, so the stored form is the bare address.
    store_host(s->mal_host, host);
    s->mal_port = static_cast<uint16_t>(mal_port);
    s->dw_port = static_cast<uint16_t>(dw_port);
    s->link_magic = static_cast<uint16_t>(link_magic);
    s->inst_dw_port = static_cast<uint16_t>(inst_dw_port);
    if (has_ihost) {
        store_host(s->inst_host, ihost);
        s->inst_port = static_cast<uint16_t>(inst_port);
    }
    s->seqno = old_count;
    // The new site must be counted before validation, which looks at the first n_site slots.
    r.n_site++;
    // Takes the new site out again: the slot is cleared and the count and own-site pointer return
    // to their former values.
    auto undo = [&] {
        memset(s, 0, sizeof *s);
        r.n_site = old_count;
        r.self = old_self;
    };
    int32_t check_self = 0;
    if (mal_cfg_is_self(s)) {
        // With MAL_INI at 1 the own site is taken to be set up already, so a further site under
        // the own instance name is refused.
        if (ini_get_value2(ctx, INI_PARA_MAL_INI) == 1) {
            aq_fprintf_inner(stderr, "self instance has been configured\n");
            elog_st_report(197, 1, s->inst_name);
            // The name is copied first because undo clears the slot it sits in.
            const std::string own = s->inst_name;
            undo();
            return refuse(err_buf, kBadValue, "SELF INST_NAME:%s HAS BEEN CONFIGURED", own.c_str());
        }
        // Validation with check_self at 1 looks at r.self, so the pointer has to be set before the
        // call.
        r.self = s;
        check_self = 1;
    }
    const int32_t rc = ziz_instcfg::mal_validate_low(ctx, check_self, "new mal configurations", err_buf,
                                                     dw_update);
    // While MAL_INI is 0 the pointer serves the validation above and is then dropped. This happens
    // before the test of rc, so that undo still has the last word on r.self after a failure.
    if (ini_get_value2(ctx, INI_PARA_MAL_INI) == 0)
        r.self = nullptr;
    if (rc != 0) {
        undo();
        *dw_update = 0;
        return rc;
    }
    // With write at 0 the site exists in memory alone and the file is left as it is.
    if (write != 0) {
        const int32_t wrc = mal_cfg_write_to_file(folder);
        // A failed write takes the site out of memory again, so the record does not hold a site
        // that the file lacks.
        if (wrc != 0) {
            undo();
            *dw_update = 0;
            return refuse(err_buf, wrc, "write zqmal.ini failed");
        }
    }
    return 0;
}

} // namespace

namespace {

/* A setter's answer and how to put the old value back. */
struct Change {
    // Non-zero means the setter refused and changed nothing; undo is then not called.
    int32_t rc;
    std::function<void()> undo;
};

/* One key of the site of an instance name: set, validated and written
   under the lock, undone when either fails; the DW_PORT update of the
   validation waits until the lock is dropped. */
template <typename Set>
int32_t modify(void* ctx, const char* inst_name, Set set)
{
    // Declared outside the locked block because it is used after it. The sequence is: find the
    // site, set the key, validate with the own-site check, write the file, drop the lock, then
    // update DW_PORT.
    uint32_t dw_update = 0;
    {
        MalWriteHold hold;
        mal_cfg* s = mal_cfg_sys_find_inst(nullptr, inst_name);
        if (s == nullptr)
            return kNoMalInst;
        const Change change = set(s);
        // A refusing setter has not touched the site, so this return needs no undo.
        if (change.rc != 0)
            return change.rc;
        int32_t rc = ziz_instcfg::mal_validate_low(ctx, 1, "zqmal.ini", nullptr, &dw_update);
        if (rc == 0)
            rc = mal_cfg_write_to_file(nullptr);
        if (rc != 0) {
            // Runs while the lock is still held, so other threads that take the lock never see the
            // rejected value.
            change.undo();
            return rc;
        }
    }
    apply_dw_port(dw_update);
    return 0;
}

} // namespace

extern "C" {

// The caller holds the MAL lock and has made the claim under code. The site is written to the file
// when write is non-zero.
int32_t mal_cfg_sys_add_low(void* ctx, const char* mal_name, const char* inst_name, const char* mal_host,
                            uint32_t mal_port, const char* inst_host, uint32_t inst_port,
                            const char* folder, uint32_t dw_port, uint32_t link_magic,
                            uint32_t inst_dw_port, int32_t code, int32_t write, char* err_buf)
{
    // An addition checks the own site only while MAL_INI is 0, when
    // validation leaves DW_PORT alone: there is no update to carry out.
    uint32_t dw_update = 0;
    return add_low(ctx, mal_name, inst_name, mal_host, mal_port, inst_host, inst_port, folder, dw_port,
                   link_magic, inst_dw_port, code, write, err_buf, &dw_update);
}

// The claim must have been made earlier with mal_cfg_try_config(1); otherwise the answer is
// kNotHeld. Takes the lock itself and always writes the file.
int32_t mal_cfg_sys_add(void* ctx, const char* mal_name, const char* inst_name, const char* mal_host,
                        uint32_t mal_port, const char* inst_host, uint32_t inst_port, const char* folder,
                        uint32_t dw_port, uint32_t link_magic, uint32_t inst_dw_port, char* err_buf)
{
    MalWriteHold hold;
    return mal_cfg_sys_add_low(ctx, mal_name, inst_name, mal_host, mal_port, inst_host, inst_port, folder,
                               dw_port, link_magic, inst_dw_port, 1, 1, err_buf);
}

// Mode 1 is the online change with its restrictions, mode 0 puts an old value back. The caller
// holds the lock and checks the range of value, which is cut to 16 bits here. A refusal comes
// before both *old_value and the field are written.
int32_t mal_cfg_set_by_index_int(void* ctx, mal_cfg* site, uint32_t index, uint32_t value, int32_t mode,
                                 uint32_t* old_value)
{
    const bool own = mal_cfg_is_self(site) != 0;
    uint16_t* field = nullptr;
    switch (index) {
    case kRowDwPort: field = &site->dw_port; break;
    case kRowInstDwPort: field = &site->inst_dw_port; break;
    case kRowInstPort: field = &site->inst_port; break;
    default: return kNotOnline;
    }
    if (mode == 1) {
        // Online, a port can be given to a site that has none, but an existing one cannot be
        // replaced.
        if (*field != 0)
            return kNotOnline;
        // The own site may not be given this port online once zq.ini has a DW_PORT of its own.
        if (index == kRowInstDwPort && own && ini_get_value2(ctx, INI_PARA_DW_PORT) != 0)
            return kNotOnline;
        // The own site can take just one value here, the port its instance listens on; the later
        // validation demands the same whenever inst_host is set.
        if (index == kRowInstPort && own && value != ini_get_value2(ctx, INI_PARA_PORT_NUM))
            return kBadParam;
    } else if (mode == 0 && index == kRowInstDwPort && own && value == 0
               && ini_get_value2(ctx, INI_PARA_DW_PORT) != 0) {
        // Validation defers its own DW_PORT update, so under the MAL lock
        // this is reached only by a caller's own restore.
        ini_set_value(INI_PARA_DW_PORT, 0);
    }
    if (old_value != nullptr)
        *old_value = *field;
    *field = static_cast<uint16_t>(value);
    return 0;
}

int32_t mal_cfg_set_by_index_str(void*, mal_cfg* site, uint32_t index, const char* text, int32_t mode,
                                 char* old_text)
{
    if (index != kRowInstHost || text == nullptr)
        return kNotOnline;
    // Saved ahead of the remaining checks, so old_text is filled even when the call then refuses.
    if (old_text != nullptr)
        memcpy(old_text, site->inst_host, sizeof site->inst_host);
    if (mode == 1 && site->inst_host[0] != '\0')
        return kNotOnline;
    // Two characters more than the field's 64 are let through for the brackets of an IPv6 address,
    // which store_host removes: 66 characters in, 64 stored.
    if (strlen(text) > MAL_CFG_HOST_MAX + 2)
        return kBadValue;
    store_host(site->inst_host, text);
    return 0;
}

int32_t mal_cfg_modify_int(void* ctx, const char* inst_name, uint32_t index, uint32_t value)
{
    return modify(ctx, inst_name, [&](mal_cfg* s) {
        uint32_t old = 0;
        const int32_t rc = mal_cfg_set_by_index_int(ctx, s, index, value, 1, &old);
        // The undo copies old and the other values, because it runs after this setter has
        // returned. It uses mode 0, as mode 1 would refuse to overwrite the port that has just
        // been set.
        return Change{rc, [=] { mal_cfg_set_by_index_int(ctx, s, index, old, 0, nullptr); }};
    });
}

int32_t mal_cfg_modify_str(void* ctx, const char* inst_name, uint32_t index, const char* text)
{
    return modify(ctx, inst_name, [&](mal_cfg* s) {
        std::array<char, MAL_CFG_HOST_MAX + 1> old{};
        const int32_t rc = mal_cfg_set_by_index_str(ctx, s, index, text, 1, old.data());
        // Puts all 65 bytes back directly. Going through the setter in mode 1 would fail, since
        // the field is no longer empty.
        return Change{rc, [=] { memcpy(s->inst_host, old.data(), old.size()); }};
    });
}

} // extern "C"

namespace {

// This code and the next two tell the caller of mal_cfg_sys_add_ex which part clashes with an
// existing site: the MAL name, the instance name or the MAL address.
constexpr int32_t kNameTaken = -863;
constexpr int32_t kInstTaken = -864;
constexpr int32_t kAddressTaken = -865;
constexpr int32_t kNoMalName = -867;

// Stricter about form than take: nothing is trimmed, so blanks count as part of the text.
bool text_ok(const char* text, size_t max)
{
    return text != nullptr && text[0] != '\0' && strlen(text) <= max;
}

} // namespace

extern "C" {

// The order matters: clearing the record would wipe defaults or a mutex set up earlier. For the
// same reason this must run before other threads use the record.
int32_t mal_cfg_sys_init_ex(void* ctx)
{
    memset(static_cast<void*>(&g_mal_cfg_sys), 0, sizeof g_mal_cfg_sys);
    mal_cfg_sys_set_def_ini(ctx);
    os_mutex2_create(&g_mal_cfg_sys.mutex);
    g_mal_cfg_sys.config_state = 0;
    return 0;
}

// Adds a site in memory alone: no claim is asked for, the full validation is not run and the file
// is not written. The look-ups for names and address are the checks it makes against existing
// sites.
int32_t mal_cfg_sys_add_ex(const char* mal_name, const char* inst_name, const char* mal_host,
                           uint16_t mal_port)
{
    if (!text_ok(mal_name, MAL_CFG_NAME_MAX) || !text_ok(inst_name, MAL_CFG_NAME_MAX)
        || !text_ok(mal_host, MAL_CFG_HOST_MAX))
        return kBadValue;
    MalWriteHold hold;
    mal_cfg_sys& r = g_mal_cfg_sys;
    if (r.n_site >= MAL_CFG_MAX_SITES)
        return kFull;
    if (mal_cfg_sys_find_mal(nullptr, mal_name) != nullptr)
        return kNameTaken;
    if (mal_cfg_sys_find_inst(nullptr, inst_name) != nullptr)
        return kInstTaken;
    if (mal_cfg_sys_find_host_port(mal_host, mal_port) != nullptr)
        return kAddressTaken;
    // mal_cfg_init takes a writable name, so the caller's constant text is copied first; text_ok
    // has made sure that it fits.
    char name[MAL_CFG_NAME_MAX + 1];
    memcpy(name, mal_name, strlen(mal_name) + 1);
    mal_cfg* s = &r.sites[r.n_site];
    mal_cfg_init(s, name);
    memcpy(s->inst_name, inst_name, strlen(inst_name) + 1);
    memcpy(s->mal_host, mal_host, strlen(mal_host) + 1);
    s->mal_port = mal_port;
    // The old count is the index of the new slot, so the number has to be taken before the count
    // goes up.
    s->seqno = r.n_site;
    r.n_site++;
    if (mal_cfg_is_self(s))
        r.self = s;
    return 0;
}

/* Removes the site that carries both names: the later sites move down
   and are renumbered, the list is validated and the file rewritten; a
   failure of either puts the list back. */
int32_t mal_cfg_sys_del(const char* mal_name, const char* inst_name, const char* folder)
{
    MalWriteHold hold;
    mal_cfg_sys& r = g_mal_cfg_sys;
    mal_cfg* by_name = mal_cfg_sys_find_mal(nullptr, mal_name);
    if (by_name == nullptr)
        return kNoMalName;
    mal_cfg* by_inst = mal_cfg_sys_find_inst(nullptr, inst_name);
    if (by_inst == nullptr)
        return kNoMalInst;
    // Both names exist but belong to different sites, so it is unclear which one is meant and
    // nothing is removed.
    if (by_name != by_inst)
        return kBadValue;
    const uint16_t count = r.n_site;
    // The sequence number serves as the array index, which relies on the two being equal.
    const uint16_t at = by_name->seqno;
    mal_cfg* const old_self = r.self;
    // A full copy, because the move below overwrites the slot by_name points to.
    const mal_cfg removed = *by_name;
    auto renumber = [&] {
        for (uint16_t i = 0; i < r.n_site; i++)
            r.sites[i].seqno = i;
    };
    // With 5 sites and at = 1, the three sites in slots 2 to 4 move to 1 to 3 and slot 4 is
    // cleared. For the last site nothing moves.
    memmove(&r.sites[at], &r.sites[at + 1], sizeof(mal_cfg) * (count - at - 1u));
    memset(&r.sites[count - 1], 0, sizeof(mal_cfg));
    r.n_site = count - 1;
    renumber();
    // The own-site pointer follows its site: null if that site was removed, one slot down if it
    // stood behind it, unchanged if it stood before it.
    if (old_self == by_name)
        r.self = nullptr;
    else if (old_self != nullptr && old_self > &r.sites[at])
        r.self = old_self - 1;
    uint32_t dw_update = 0;
    // The own-site check is off, so dw_update stays 0 and needs no follow-up. Removing the last
    // remaining site fails here while MAL_INI is not 0, because an empty list is then an error,
    // and the site is put back.
    int32_t rc = ziz_instcfg::mal_validate_low(nullptr, 0, "zqmal.ini", nullptr, &dw_update);
    if (rc == 0)
        rc = mal_cfg_write_to_file(folder);
    if (rc != 0) {
        // The reverse of the removal: open the gap again, put the copy in, and restore the count
        // before renumbering, which runs up to n_site. The old own-site pointer is right again
        // once the slots are back in place.
        memmove(&r.sites[at + 1], &r.sites[at], sizeof(mal_cfg) * (count - at - 1u));
        r.sites[at] = removed;
        r.n_site = count;
        renumber();
        r.self = old_self;
    }
    return rc;
}

// Copies the settings under one hold of the lock, so they belong together, which separate calls of
// the single getters do not ensure. All pointers must be valid; temp_path needs 257 bytes and
// check_ip 65, as the whole fields are copied. The send threshold and the combin buffer size are
// each delivered through two arguments.
void mal_cfg_sys_info_get(uint32_t* check_interval, uint32_t* conn_fail_interval, uint32_t* compress_level,
                          uint32_t* buf_size, uint32_t* sys_buf_size, uint32_t* vpool_size,
                          uint32_t* combin_buf_size, uint32_t* send_threshold, char* temp_path,
                          uint32_t* check_timeout, char* check_ip, uint32_t* send_threshold2,
                          uint32_t* leak_check, uint32_t* login_timeout, uint32_t* combin_buf_size2,
                          uint8_t* message_check, uint32_t* msg_encrypt, uint32_t* use_rdma)
{
    MalWriteHold hold;
    const mal_cfg_sys& r = g_mal_cfg_sys;
    *check_interval = r.check_interval;
    *conn_fail_interval = r.conn_fail_interval;
    *compress_level = r.compress_level;
    *buf_size = r.buf_size;
    *sys_buf_size = r.sys_buf_size;
    *vpool_size = r.vpool_size;
    *combin_buf_size = r.combin_buf_size;
    *send_threshold = r.send_threshold;
    memcpy(temp_path, r.temp_path, sizeof r.temp_path);
    *check_timeout = r.check_timeout;
    memcpy(check_ip, r.check_ip, sizeof r.check_ip);
    *send_threshold2 = r.send_threshold;
    *leak_check = r.leak_check;
    *login_timeout = r.login_timeout;
    *combin_buf_size2 = r.combin_buf_size;
    *message_check = r.message_check;
    *msg_encrypt = r.msg_encrypt;
    *use_rdma = r.use_rdma;
}

} // extern "C"
