/* zqzcr.ini into the process-wide per-node settings: one table row per key
   with its range and refusal text, the restart types derived from the
   start-up commands, and the settings written back as text lines. */
#include "cluster/zqzcr_ini.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/console.h"
#include "cluster/cfg_text.h"
#include "cluster/zcr_cfg.h"
#include "cluster/zcr_copy.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/other_ini_read.h"
#include "params/ini_line.h"

namespace {

using ziz_cluster::kBadKey;
using ziz_cluster::kBadValue;

// Keeps one settings record for the whole process and fills it from key and value pairs that the
// shared ini reader delivers. zqzcr_cfg_sys_init puts the defaults in g_rec, runs the reader,
// whose key operation hands each pair to zqzcr_cfg_add_value, and then derives the restart types
// from the stored commands. A pair is matched against kIniRows, checked against its row's limits
// and stored through the row's setter. The getters and the text writer read the same g_rec, so
// they need a successful init first; a failed one leaves the record zeroed.
zqzcr_cfg_sys g_rec = {};

constexpr int32_t kE_Invalid = -104;
// One below ZQZCR_NOT_SET, so that a key with this upper limit can't be set to the value that
// marks it as missing.
constexpr uint32_t kMaxU = 4294967294u;

// Selects the arguments refuse passes with a row's format, so the kind must agree with the
// conversions in the text: Range needs two %d, Port one.
enum class Msg { None, Fixed, Range, RangeLL, Port };

// Text keys are limited by max_len and integer keys by min and max. The setter receives both the
// raw text and the parsed number and uses the one its kind needs, so one function pointer type
// serves both.
struct IniRow {
    const char* name;
    bool text;
    uint32_t max_len;  // text keys
    uint32_t min, max;  // integer keys
    Msg msg;
    const char* format;
    void (*set)(zqzcr_cfg_sys*, const char*, uint32_t);
};

// The lambda captures nothing and so converts to a plain function pointer, which lets the table be
// constexpr. A row without a message text is refused silently.
#define TEXT_ROW(key, len, fmt, field)                                                               \
    IniRow{key, true, len, 0, 0, fmt != nullptr ? Msg::Fixed : Msg::None, fmt,                       \
        [](zqzcr_cfg_sys* r, const char* v, uint32_t) { snprintf(r->field, sizeof r->field, "%s", v); }}
// The cast narrows to the field's type, so hi must fit it: seqno is a uint8_t with a limit of 15,
// the ports are uint16_t with 65534.
#define NUM_ROW(key, lo, hi, kind, fmt, field)                                                        \
    IniRow{key, false, 0, lo, hi, kind, fmt,                                                          \
        [](zqzcr_cfg_sys* r, const char*, uint32_t n) { r->field = (decltype(r->field))n; }}

// A new key needs a record field, a row here and, if it is to be written out, a line in
// zqzcr_cfg_sys_write_to_rec. Names must stay unique, since the lookup keeps the last match.
constexpr IniRow kIniRows[] = {
    TEXT_ROW("ZQZCR_PATH", 256, "ZQZCR_PATH can't be same!\n", zcr_path),
    TEXT_ROW("ZQZCR_MAL_PATH", 256, nullptr, mal_path),
    TEXT_ROW("ZQZCR_LINK_CHECK_IP", 256, nullptr, link_check_ip),
    NUM_ROW("ZQZCR_SEQNO", 0, 15, Msg::Fixed, "ZQZCR_SEQNO must between 0 and 15!\n", seqno),
    NUM_ROW("ZQZCR_AUTO_OPEN_CHECK", 30, kMaxU, Msg::RangeLL, "ZQZCR_AUTO_OPEN_CHECK must between %d and %lld!\n",
            auto_open_check),
    NUM_ROW("ZQZCR_ASM_RESTART_INTERVAL", 0, 86400, Msg::Fixed,
            "ZQZCR_ASM_RESTART_INTERVAL must between 0 and 86400!\n", asm_restart_itvl),
    NUM_ROW("ZQZCR_DB_RESTART_INTERVAL", 0, 86400, Msg::Fixed, "ZQZCR_DB_RESTART_INTERVAL must between 0 and 86400!\n",
            db_restart_itvl),
    TEXT_ROW("ZQZCR_ASM_STARTUP_CMD", 512, "ZQZCR_ASM_STARTUP_CMD is longer than max_ini_length!\n", asm_startup_cmd),
    TEXT_ROW("ZQZCR_DB_STARTUP_CMD", 512, "ZQZCR_DB_STARTUP_CMD is longer than max_ini_length!\n", db_startup_cmd),
    NUM_ROW("ZQZCR_ASM_MAX_FILE_OPEN", 0, kMaxU, Msg::Range, "ZQZCR_ASM_MAX_FILE_OPEN must between %d and %d!\n",
            asm_max_file_open),
    NUM_ROW("ZQZCR_MESSAGE_CHECK", 0, 1, Msg::Range, "ZQZCR_MESSAGE_CHECK must between %d and %d!\n", message_check),
    NUM_ROW("ZQZCR_IPC_CONTROL", 0, 2, Msg::Range, "ZQZCR_IPC_CONTROL must between %d and %d!\n", ipc_control),
    NUM_ROW("ZQZCR_ASM_TRACE_LEVEL", 0, 5, Msg::Range, "ZQZCR_ASM_TRACE_LEVEL must between %d and %d!\n",
            asm_trace_level),
    NUM_ROW("ZQZCR_DB_NREAD_CHECK", 0, 0xFFFFFFFFu, Msg::None, nullptr, db_nread_check),
    NUM_ROW("ZQZCR_ZQSTUB_KEY", 0, kMaxU, Msg::Range, "ZQZCR_ZQSTUB_KEY must between %d and %d!\n", zqstub_key),
    NUM_ROW("ZQZCR_NEED_PRE_LOAD", 0, 1, Msg::Range, "ZQZCR_NEED_PRE_LOAD must between %d and %d!\n", need_pre_load),
    NUM_ROW("ZQZCR_AU_PRE_LOAD_NUM", 0, 1024, Msg::Range, "ZQZCR_AU_PRE_LOAD_NUM must between %d and %d!\n",
            au_pre_load_num),
    NUM_ROW("ZQZCR_AUTO_RBL_TIME", 0, 86400, Msg::Fixed, "ZQZCR_AUTO_RBL_TIME must between 0 and 86400!\n",
            auto_rbl_time),
    NUM_ROW("ZQZCR_CSS_PORT", 1024, 65534, Msg::Port, "ZQZCR_CSS_PORT %d is invalid!\n", css_port),
    NUM_ROW("ZQZCR_ASM_PORT", 1024, 65534, Msg::Port, "ZQZCR_ASM_PORT %d is invalid!\n", asm_port),
    NUM_ROW("ZQZCR_CHECK_CSS_ACTIVE", 0, 1, Msg::Range, "ZQZCR_CHECK_CSS_ACTIVE must between %d and %d!\n",
            check_css_active),
    NUM_ROW("ZQZCR_CRASH_CHECK_OPT_COUNT", 0, 30, Msg::None, nullptr, crash_check_opt_count),
    NUM_ROW("ZQZCR_ASM_TRIM", 0, 1, Msg::Range, "ZQZCR_ASM_TRIM must between %d and %d!\n", asm_trim),
    NUM_ROW("ZQZCR_ZSC_RELOCATE_MAXTIME", 120, kMaxU, Msg::Range,
            "ZQZCR_ZSC_RELOCATE_MAXTIME must between %d and %d!\n", zsc_relocate_maxtime),
    NUM_ROW("ZQZCR_ZSC_RESTART_MAXTIME", 30, 65534, Msg::Range, "ZQZCR_ZSC_RESTART_MAXTIME must between %d and %d!\n",
            zsc_restart_maxtime),
};

#undef TEXT_ROW
#undef NUM_ROW

/* The unsigned value of an integer text; anything past 4294967294 counts
   as 4294967295 and so fails every range. */
uint32_t to_u32(const char* text)
{
    const size_t n = strlen(text);
    // 4294967295 has ten digits, so longer text is turned down by length, leading zeros included.
    // The special trace level written as 0x5A5A0001 is just ten characters and still fits.
    if (n > 10)
        return ZQZCR_NOT_SET;
    // Base 0 reads a 0x prefix as hexadecimal and a leading 0 as octal, so 010 is 8. A minus sign
    // wraps: -1 becomes the largest 64-bit value and ends as ZQZCR_NOT_SET.
    const unsigned long long v = strtoull(text, nullptr, 0);
    return v > kMaxU ? ZQZCR_NOT_SET : (uint32_t)v;
}

// Prints the message and leaves the error code to the caller. The value matters to Msg::Port
// alone, which is why the text-key refusals can pass 0.
void refuse(const IniRow& row, uint32_t value)
{
    switch (row.msg) {
    case Msg::None:
        break;
    case Msg::Fixed:
        aq_fprintf_inner(stdout, "%s", row.format);
        break;
    case Msg::Range:
        aq_fprintf_inner(stdout, row.format, (int)row.min, (int)row.max);
        break;
    case Msg::RangeLL:
        // The limit 4294967294 does not fit an int, so it is passed as a long long to match the
        // %lld in the text.
        aq_fprintf_inner(stdout, row.format, (int)row.min, (long long)row.max);
        break;
    case Msg::Port:
        aq_fprintf_inner(stdout, row.format, (int)value);
        break;
    }
}

void write_line(std::string& out, const char* key, const std::string& value)
{
    char line[1200];
    // Quoted where the reader would cut or trim it, so that it reads back whole.
    snprintf(line, sizeof line, "\t%-29s= %s    \n", key,
             ziz_params::ini_quote_value(value.c_str()).c_str());
    out += line;
}

}  // namespace

namespace zcr {

// Zeroing first covers the fields not named below, such as the paths and ports. The 255 in seqno
// and message_check, the 65535 in au_pre_load_num and ZQZCR_NOT_SET lie outside what their keys
// accept, so they can be told from configured values.
void zqzcr_defaults(zqzcr_cfg_sys* rec)
{
    *rec = zqzcr_cfg_sys{};
    rec->seqno = 255;
    rec->auto_open_check = ZQZCR_NOT_SET;
    rec->asm_restart_itvl = 60;
    rec->asm_max_file_open = ZQZCR_NOT_SET;
    rec->db_restart_itvl = 60;
    rec->message_check = 255;
    rec->ipc_control = 2;
    rec->asm_trace_level = 2;
    rec->db_nread_check = 255;
    rec->au_pre_load_num = 65535;
    rec->zqstub_key = ZQZCR_NOT_SET;
    rec->auto_rbl_time = ZQZCR_NOT_SET;
    rec->asm_trim = 1;
    rec->zsc_relocate_maxtime = 1800;
    rec->zsc_restart_maxtime = 300;
}

// Unlike zqzcr_cfg_sys_init, this neither resets the record nor checks the start-up commands: the
// keys land in g_rec over whatever it holds. The text must not be null.
int32_t zqzcr_read_text(const char* text, uint32_t* line_no)
{
    if (line_no != nullptr)
        *line_no = 0;
    const int32_t r = ziz_paramfiles::read_other_image(nullptr, "zqzcr.ini", 21, nullptr, text,
                                                       static_cast<uint32_t>(strlen(text)), line_no);
    return r < 0 ? r : 0;
}

}  // namespace zcr

extern "C" {

}  // extern "C"

namespace ziz_cluster {

// The reader's key operation for zqzcr.ini (file code 21); the file has
// no sections.
int32_t zqzcr_read_add(void*, void*, ini_other_cursor*, const char* key, const char* value, const char*)
{
    return zqzcr_cfg_add_value(key, value, ZQZCR_FILE_CODE);
}

} // namespace ziz_cluster

extern "C" {

// Checks one pair and stores it; a refused value leaves the field as it was, and a key passed
// twice keeps the later value. An unknown or null key gives kBadKey, a null, overlong, non-integer
// or out-of-range value kBadValue.
int32_t zqzcr_cfg_add_value(const char* key, const char* value, int32_t file_code)
{
    (void)file_code;
    const IniRow* row = nullptr;
    for (const IniRow& r : kIniRows)
        if (key != nullptr && strcasecmp(r.name, key) == 0)
            row = &r;
    if (row == nullptr)
        return kBadKey;
    if (value == nullptr)
        return kBadValue;
    const size_t n = strlen(value);
    if (row->text) {
        if (n > row->max_len) {
            refuse(*row, 0);
            return kBadValue;
        }
        // The registry path has a second check besides its length. It runs before the setter, so a
        // path that fails is not stored.
        if (strcmp(row->name, "ZQZCR_PATH") == 0 && zcr3_check_multipath_validate(value) == 0) {
            refuse(*row, 0);
            return kBadValue;
        }
        row->set(&g_rec, value, 0);
        return 0;
    }
    // Keeps the number whole in the 257-byte copy below; a cut one could pass for a different
    // valid value.
    if (n > 256)
        return kBadValue;
    char number[257];
    snprintf(number, sizeof number, "%s", value);
    if (ini_is_integer(number) == 0)
        return kBadValue;
    const uint32_t v = to_u32(number);
    // 0x5A5A0001 is far above the row's limit of 5, so this one value has to bypass the range
    // check; a level of 6 is still refused.
    const bool special = strcmp(row->name, "ZQZCR_ASM_TRACE_LEVEL") == 0 && v == ZQZCR_ASM_TRACE_SPECIAL;
    if (!special && (v < row->min || v > row->max)) {
        refuse(*row, v);
        return kBadValue;
    }
    row->set(&g_rec, value, v);
    return 0;
}

int32_t zqzcr_cfg_sys_init(void* ctx, const char* path)
{
    // The defaults must go in before the read, which overwrites just the keys it finds.
    zcr::zqzcr_defaults(&g_rec);
    // A path of 256 characters plus its terminator fills file_path exactly.
    if (path == nullptr || strlen(path) > 256) {
        g_rec = zqzcr_cfg_sys{};
        return -140;
    }
    snprintf(g_rec.file_path, sizeof g_rec.file_path, "%s", path);
    int32_t r = ini_read_other_info_for_posix_low(ctx, path, 21, &g_rec);
    if (r > 0)
        r = 0;
    // The default seqno of 255 fails this test, so a file that lacks ZQZCR_SEQNO is refused, as is
    // one that lacks ZQZCR_PATH.
    if (r == 0 && (g_rec.zcr_path[0] == '\0' || g_rec.seqno > 16))
        r = kE_Invalid;
    if (r == 0)
        r = zqzcr_check_startup_arg();
    // Zeroed, not put back to the defaults: the empty zcr_path then makes zqzcr_cfg_get_zcr_seqno
    // return -1.
    if (r != 0)
        g_rec = zqzcr_cfg_sys{};
    return r;
}

// Returns 0 for an empty or ambiguous command, 1 where a known program name is followed by a
// space, and 2 otherwise. SERVICE is looked for first, so it gives 2 even when a program name is
// also present.
uint32_t zqzcr_get_restart_type(const char* command)
{
    if (command == nullptr || command[0] == '\0')
        return 0;
    std::string up(command);
    for (char& c : up)
        c = (char)toupper((unsigned char)c);
    if (up.find("SERVICE") != std::string::npos)
        return 2;
    const size_t server = up.find("ZQSERVER");
    const size_t other = up.find("RADURIZA");
    if (server != std::string::npos && other != std::string::npos)
        return 0;
    const size_t at = server != std::string::npos ? server : other;
    if (at == std::string::npos)
        return 2;
    // Both names have eight letters, so at + 8 is the character after the name. In
    // "/opt/bin/zqserver /data/x.ini" the name is at 9 and index 17 is a space, giving 1;
    // "zqserver.sh" or a command that ends with the name gives 2.
    return up.size() > at + 8 && up[at + 8] == ' ' ? 1 : 2;
}

// Works through pointers into g_rec, so it needs the commands stored already. It stops at the
// first bad command, and the storage server's is checked first.
int32_t zqzcr_check_startup_arg(void)
{
    struct Cmd {
        const char* cmd;
        uint32_t* type;
        uint32_t* itvl;
        const char* text;
    } cmds[] = {{g_rec.asm_startup_cmd, &g_rec.asm_restart_type, &g_rec.asm_restart_itvl,
                 "ZQZCR_ASM_STARTUP_CMD(%s) value is invalid!\n"},
                {g_rec.db_startup_cmd, &g_rec.db_restart_type, &g_rec.db_restart_itvl,
                 "ZQZCR_DB_STARTUP_CMD(%s) value is invalid!\n"}};
    for (const Cmd& c : cmds) {
        // An empty command is allowed, though zqzcr_get_restart_type would give 0 for it, so it
        // must be caught before that call. Its interval drops to 0, even a configured one.
        if (c.cmd[0] == '\0') {
            *c.itvl = 0;
            continue;
        }
        *c.type = zqzcr_get_restart_type(c.cmd);
        if (*c.type == 0) {
            aq_fprintf_inner(stdout, c.text, c.cmd);
            return kBadValue;
        }
    }
    return 0;
}

zqzcr_cfg_sys* zqzcr_cfg_sys_get(void) { return &g_rec; }
char* zqzcr_cfg_get_zcr_path(void) { return g_rec.zcr_path; }
// Site 0 is valid, so an empty path, not the number, is what marks the record as unloaded.
int32_t zqzcr_cfg_get_zcr_seqno(void) { return g_rec.zcr_path[0] == '\0' ? -1 : (int32_t)g_rec.seqno; }
uint32_t zqzcr_cfg_get_message_check(void) { return g_rec.message_check == 255 ? 0 : g_rec.message_check; }

// Raises the interval but does not lower it: with 60 stored, 100 gives 105, while 60 or 30 changes
// nothing.
void zqzcr_db_restart_itvl_set(uint32_t seconds)
{
    if (g_rec.db_restart_itvl < seconds)
        g_rec.db_restart_itvl = seconds + 5;
}

// The buffer must hold ZQZCR_REC_SIZE bytes, the bound of the final copy. Restart types are not
// written, as they are derived from the commands.
int32_t zqzcr_cfg_sys_write_to_rec(char* text)
{
    const zqzcr_cfg_sys& r = g_rec;
    std::string out = "#Zoquen ASM ZQZCR Configuration file\n#this is comments\n";
    auto num = [](uint32_t v) { return std::to_string(v); };
    write_line(out, "ZQZCR_PATH", r.zcr_path);
    write_line(out, "ZQZCR_MAL_PATH", r.mal_path);
    write_line(out, "ZQZCR_LINK_CHECK_IP", r.link_check_ip);
    write_line(out, "ZQZCR_SEQNO", num(r.seqno));
    // The unset marker is left out because the key's own row would refuse it when read; the other
    // marker tests below do the same.
    if (r.auto_open_check != ZQZCR_NOT_SET)
        write_line(out, "ZQZCR_AUTO_OPEN_CHECK", num(r.auto_open_check));
    if (r.auto_rbl_time != ZQZCR_NOT_SET)
        write_line(out, "ZQZCR_AUTO_RBL_TIME", num(r.auto_rbl_time));
    write_line(out, "ZQZCR_ASM_RESTART_INTERVAL", num(r.asm_restart_itvl));
    write_line(out, "ZQZCR_ASM_STARTUP_CMD", r.asm_startup_cmd);
    write_line(out, "ZQZCR_DB_RESTART_INTERVAL", num(r.db_restart_itvl));
    write_line(out, "ZQZCR_DB_STARTUP_CMD", r.db_startup_cmd);
    if (r.zqstub_key != ZQZCR_NOT_SET)
        write_line(out, "ZQZCR_ZQSTUB_KEY", num(r.zqstub_key));
    if (r.asm_trace_level != 0)
        write_line(out, "ZQZCR_ASM_TRACE_LEVEL", num(r.asm_trace_level));
    if (r.message_check != 255)
        write_line(out, "ZQZCR_MESSAGE_CHECK", num(r.message_check));
    if (r.need_pre_load != 255)
        write_line(out, "ZQZCR_NEED_PRE_LOAD", num(r.need_pre_load));
    if (r.au_pre_load_num != 65535)
        write_line(out, "ZQZCR_AU_PRE_LOAD_NUM", num(r.au_pre_load_num));
    if (r.ipc_control != 0)
        write_line(out, "ZQZCR_IPC_CONTROL", num(r.ipc_control));
    if (r.asm_trim != 0)
        write_line(out, "ZQZCR_ASM_TRIM", num(r.asm_trim));
    if (r.zsc_relocate_maxtime != 0)
        write_line(out, "ZQZCR_ZSC_RELOCATE_MAXTIME", num(r.zsc_relocate_maxtime));
    if (r.zsc_restart_maxtime != 0)
        write_line(out, "ZQZCR_ZSC_RESTART_MAXTIME", num(r.zsc_restart_maxtime));
    snprintf(text, ZQZCR_REC_SIZE, "%s", out.c_str());
    return 0;
}

void zqzcr_cfg_sys_destroy(void) { g_rec = zqzcr_cfg_sys{}; }

}  // extern "C"
