/* The live SQL-log configuration: sqllog.ini read by its own line walk
   (global keys anywhere, a public part every mode starts from, the modes
   SVR_LOG_NAME asks for), the zq.ini fallback when the file is missing,
   the unions the logger tests per statement, the session prefix and the
   user filter. The records take no lock; the file lock only covers the
   reading of the file. */
#include "instcfg/slog_cfg.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <string>

#include "base/hash_rule.h"
#include "base/ini_para_no.h"
#include "common/hash_table.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mpp_cfg.h"
#include "instcfg/row_fields.h"
#include "instcfg/slog_keys.h"
#include "os/file_copy.h"
#include "os/file_dir.h"
#include "os/interlock.h"
#include "os/mutex.h"
#include "os/os_memory.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_text.h"
#include "paramfiles/ini_valid.h"
#include "params/cfg_hook.h"
#include "params/ini_info.h"
#include "params/ini_line.h"

// Turns the server's SQL-log settings into a slog_cfg record and answers the logger's questions
// from it. slog_cfg_load_info offers a line first to the global keys, then to the mode being
// filled; a new mode starts as a copy of the public part, and a failed read falls back to the
// zq.ini values. When the result is applied, the unions come before the prefix, which is built
// from them. The load leaves the user table alone: slog_cfg_add_user builds it, also at the end of
// slog_cfg_copy. A mode's long texts point into the mode itself or to a heap block, so a plain
// memcpy of a mode is not enough.
slog_cfg* global_slog_cfg = nullptr;
namespace {
os_mutex2 slog_sqllog_ini_mutex;
}

namespace {

using ziz_instcfg::kNoMemory;
using ziz_instcfg::kBadValue;
// A host without the integer conversion: changes of integer keys fail.
constexpr int32_t kNoConversion = -843;
using ziz_instcfg::kDefaultName;
using ziz_instcfg::kPublicName;
// SVR_LOG_NAME holds this many characters.
constexpr size_t kLoadedNamesMax = 256;
// Trace number 27, the simple mode's fixed trace.
constexpr uint32_t kSimpleTrace = 0x4000000;

using ziz_instcfg::copy_text;

// True for names that cannot start a mode of their own; the load skips such sections, whose
// settings belong to the public part or the default mode.
bool reserved_name(const char* name)
{
    return name[0] == '\0' || strcasecmp(name, kDefaultName) == 0 || strcasecmp(name, kPublicName) == 0;
}

/* A long text (USERS, FUZZY_MATCH): inline while it fits, else in the
   mode's block, which stays for later long texts. */
int32_t set_long_text(char** text, char* inline_area, const char* value, size_t length)
{
    // A text of 32768 characters or more is ignored: the old text stays and the caller sees
    // success. The limit leaves room for the closing zero in the block.
    if (length >= SLOG_BLOCK_SIZE)
        return 0;
    if (length < SLOG_INLINE_SIZE) {
        // A text that shrinks below 512 characters moves back inline, and its block is freed here
        // because the pointer to it is about to be lost.
        if (*text != inline_area)
            os_free(*text);
        *text = inline_area;
    } else if (*text == inline_area) {
        // The block has one fixed size, so a later long text can reuse it without a new
        // allocation. On failure the pointer and the old text are unchanged.
        auto* block = static_cast<char*>(os_malloc(SLOG_BLOCK_SIZE));
        if (block == nullptr)
            return kNoMemory;
        *text = block;
    }
    // The value may overlap the target, hence memmove. It must not lie in the block itself when
    // the new text is short, since that block was freed above.
    memmove(*text, value, length);
    (*text)[length] = '\0';
    return 0;
}

// Leaves the text empty and pointing home, so a second call is harmless. The pointer must already
// be either the inline area or an os_malloc block.
void free_long_text(char** text, char* inline_area)
{
    if (*text != inline_area)
        os_free(*text);
    *text = inline_area;
    inline_area[0] = '\0';
}

/* The path and folder test of FILE_PATH: a valid name of a folder that
   exists or is made now. */
bool usable_folder(const char* path)
{
    if (path[0] == '\0' || strlen(path) > SLOG_PATH_MAX || is_valid_pathname(path, 0) == 0)
        return false;
    // The test has a side effect: a missing folder is created, so a path is accepted only if
    // logging can find its folder afterwards.
    return os_dir_is_exist(path) != 0 || os_dir_create(path) != 0;
}

/* Calls fn for each entry of a list cut at separator: blanks around an
   entry removed, empty and over-long segments skipped; at most max. */
template <typename Fn> uint32_t each_name(const char* text, char separator, uint32_t max, Fn fn)
{
    // The length limit applies to the segment before its blanks are cut. With separator "," the
    // text "a, ,b" yields "a" and "b" and returns 2; skipped segments do not count towards max.
    uint32_t n = 0;
    const char* p = text;
    while (p != nullptr && n < max) {
        const char* end = strchr(p, separator);
        const size_t len = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
        if (len >= 1 && len <= INI_NAME_MAX) {
            size_t a = 0, b = len;
            while (a < b && (p[a] == ' ' || p[a] == '\t'))
                a++;
            while (b > a && (p[b - 1] == ' ' || p[b - 1] == '\t'))
                b--;
            if (b > a) {
                char name[SLOG_NAME_SIZE];
                memcpy(name, p + a, b - a);
                name[b - a] = '\0';
                fn(name);
                n++;
            }
        }
        // The last segment has no separator behind it; the null pointer ends the loop.
        p = end != nullptr ? end + 1 : nullptr;
    }
    return n;
}

uint32_t need_item(const slog_cfg* cfg, uint32_t item)
{
    if (cfg == nullptr)
        return 0;
    // Client info must be asked for by its own bit. It is tested before the empty-union rule
    // below, so a union of 0 does not switch it on. The answer here is the bit itself (0x1000),
    // not 1.
    if (item == SLOG_ITEM_CLIENT_INFO)
        return static_cast<uint32_t>(cfg->item_union & SLOG_ITEM_CLIENT_INFO);
    // An empty union means no restriction: the remaining items count as wanted.
    if (cfg->item_union == 0)
        return 1;
    return (item & cfg->item_union) != 0 ? 1 : 0;
}

// The prefix by the union of the record being built.
void build_prefix(void* ctx, const slog_cfg* cfg, char* out)
{
    out[0] = '\0';
    // 0x18FE covers the items of the parts below plus 0x40 and 0x80. A null record also ends here,
    // with an empty prefix.
    if (need_item(cfg, 0x18FE) == 0)
        return;
    const uint32_t ep = ini_get_value2(ctx, INI_PARA_MPP_INI) != 0
                            ? static_cast<uint16_t>(mpp_cfg_get_self_seqno())
                            : ini_get_value2(ctx, INI_PARA_ZSC_SEQNO);
    // Each part begins with a blank. With a union of 0x6 and EP number 0 the text grows to " EP[0]
    // sess:NULL" and ends as "(EP[0] sess:NULL)".
    std::string text;
    if (need_item(cfg, SLOG_ITEM_EP) != 0)
        text += " EP[" + std::to_string(static_cast<int32_t>(ep)) + "]";
    const struct {
        uint32_t item;
        const char* part;
    } parts[] = {{SLOG_ITEM_SESS, " sess:NULL"},   {SLOG_ITEM_THRD, " thrd:NULL"}, {SLOG_ITEM_USER, " user:NULL"},
                 {SLOG_ITEM_TRXID, " trxid:NULL"}, {SLOG_ITEM_STMT, " stmt:NULL"},
                 {SLOG_ITEM_CLIENT_INFO, " client_info:NULL"}};
    for (const auto& p : parts)
        if (need_item(cfg, p.item) != 0)
            text += p.part;
    // Items 7 and 8 alone have no part: no prefix rather than a lone ")".
    if (text.empty())
        return;
    // The leading blank of the first part is overwritten by the bracket, so no insertion is
    // needed.
    text[0] = '(';
    text += ')';
    copy_text(out, SLOG_PREFIX_SIZE, text.c_str());
}

void set_log_name(const char* names)
{
    // The parameter is changed between ini_enter and ini_leave, so callers must not already be
    // inside that section unless it can be entered twice.
    ini_enter();
    ini_set_str_value(INI_PARA_SVR_LOG_NAME, names);
    ini_leave();
}

// Widens the record to what its modes need together, so one test per statement can rule out work
// that none of them wants. Only the trace unions are reset here; the other fields are accumulated,
// so the record must come in with its defaults.
void compute_unions(slog_cfg* cfg)
{
    cfg->trace_union1 = 0;
    cfg->trace_union2 = 0;
    bool trace_done = false;
    for (slog_mode* m = cfg->first; m != nullptr; m = m->next) {
        cfg->part_stor_union |= static_cast<uint32_t>(m->part_stor);
        cfg->prec_union |= static_cast<uint32_t>(m->exectime_prec_flag);
        // Works as a minimum because slog_cfg_set_default starts the field at 2147483647, the
        // largest int32_t.
        if (m->min_exec_time < cfg->min_exec_time)
            cfg->min_exec_time = m->min_exec_time;
        // A mode without an item list counts as 0xFFF, which leaves out client info (0x1000). One
        // such mode beside one with 0x1000 gives 0x1FFF.
        cfg->item_union |= m->items == 0 ? 0xFFFu : m->items;
        if (trace_done)
            continue;
        // Bit 0 in both masks of one mode stands for the whole union: both unions become exactly
        // 1, and the masks of later modes are no longer added. The loop still goes on for the
        // other fields.
        if ((m->trace_mask1 & 1) != 0 && (m->trace_mask2 & 1) != 0) {
            cfg->trace_union1 = 1;
            cfg->trace_union2 = 1;
            trace_done = true;
        } else {
            cfg->trace_union1 |= m->trace_mask1;
            cfg->trace_union2 |= m->trace_mask2;
        }
    }
}

// Adds at the tail, so the list keeps the order in which the modes were made.
void append_mode(slog_cfg* cfg, slog_mode* m)
{
    m->prev = cfg->last;
    m->next = nullptr;
    if (cfg->last != nullptr)
        cfg->last->next = m;
    else
        cfg->first = m;
    cfg->last = m;
    cfg->mode_count++;
}

/* One USERS line: the first non-empty one replaces the inherited text,
   later ones are joined with ":"; an empty value empties the text. */
int32_t add_users_line(slog_mode* mode, const char* value)
{
    if (value[0] == '\0') {
        free_long_text(&mode->users, mode->users_inline);
        return 0;
    }
    // Lines beyond the 32nd are ignored without an error.
    if (mode->users_lines >= SLOG_MAX_USERS_LINES)
        return 0;
    // users_lines is 0 at the start of a mode even if it inherited a text. With "a" in the public
    // part, the mode's lines "b" and "c" give "b" and then "b:c". After an empty value the next
    // line replaces too, though the count goes on.
    const bool replace = mode->users_lines == 0 || mode->users[0] == '\0';
    mode->users_lines++;
    std::string joined = replace ? std::string(value) : std::string(mode->users) + ":" + value;
    // A joined text too long for the block is dropped whole, and the users gathered so far stay.
    if (joined.size() >= SLOG_BLOCK_SIZE)
        return 0;
    return set_long_text(&mode->users, mode->users_inline, joined.c_str(), joined.size());
}

} // namespace

namespace ziz_instcfg {

std::string slog_ini_path(void* ctx)
{
    return config_file_path(ctx, "sqllog.ini");
}

// Finds the table entry that gives a key's kind, range and field offset. Case does not matter;
// null means the key is unknown.
const SlogModeKey* slog_mode_key(const char* name)
{
    for (const auto& k : kSlogModeKeys)
        if (strcasecmp(k.name, name) == 0)
            return &k;
    return nullptr;
}

const SlogGlobalKey* slog_global_key(const char* name)
{
    for (const auto& k : kSlogGlobalKeys)
        if (strcasecmp(k.name, name) == 0)
            return &k;
    return nullptr;
}

// Converts through the host's hook, so the accepted spellings are the host's. On failure the code
// is passed on and *out is untouched.
int32_t slog_to_int(const char* text, int64_t* out)
{
    if (global_cfg_hook.str2int == nullptr)
        return kNoConversion;
    uint64_t v = 0;
    const int32_t r = global_cfg_hook.str2int(text, static_cast<uint32_t>(strlen(text)), &v, nullptr);
    if (r < 0)
        return r;
    *out = static_cast<int64_t>(v);
    return 0;
}

bool slog_global_value(const SlogGlobalKey& key, const char* value, uint32_t* out)
{
    // Base 0 lets the text choose its base: "1024" and "0x400" are the same value, while "010" is
    // 8.
    const unsigned long v = strtoul(value, nullptr, 0);
    if (v < key.min || v > key.max)
        return false;
    *out = static_cast<uint32_t>(v);
    return true;
}

// The second trace union of the live record, or 0 while there is none.
uint32_t slog_trace_mask_live(void)
{
    const slog_cfg* cfg = global_slog_cfg;
    return cfg != nullptr ? cfg->trace_union2 : 0;
}

} // namespace ziz_instcfg

using namespace ziz_instcfg;

extern "C" {

// Must run before the first slog_cfg_load_info, which enters this mutex to read the file.
void sqllog_ini_mutex_create(void)
{
    os_mutex2_create(&slog_sqllog_ini_mutex);
}

void sqllog_ini_mutex_free(void)
{
    os_mutex2_free(&slog_sqllog_ini_mutex);
}

void sqllog_ini_enter(void)
{
    os_mutex2_enter(&slog_sqllog_ini_mutex);
}

void sqllog_ini_exit(void)
{
    os_mutex2_exit(&slog_sqllog_ini_mutex);
}

int32_t slog_cfg_init(void*)
{
    auto* cfg = static_cast<slog_cfg*>(os_malloc(sizeof(slog_cfg)));
    if (cfg == nullptr)
        return kNoMemory;
    memset(cfg, 0, sizeof *cfg);
    // The record is filled before the global pointer shows it to readers.
    slog_cfg_set_default(cfg);
    global_slog_cfg = cfg;
    return 0;
}

void slog_cfg_set_default(slog_cfg* cfg)
{
    // Clears the mode list and the user table pointer without freeing them, so a record in use
    // must go through slog_cfg_free first.
    memset(cfg, 0, sizeof *cfg);
    cfg->trace_union1 = 1;
    cfg->trace_union2 = 1;
    // The neutral start for the minimum that compute_unions takes over the modes.
    cfg->min_exec_time = 2147483647;
    cfg->params_buf_max = 512;
    cfg->buf_total_size = 10240;
    cfg->buf_size = 1024;
    cfg->buf_keep_cnt = 6;
}

// Frees the record alone. Modes and a user table still attached to it need slog_cfg_free
// beforehand.
void slog_cfg_deinit(void*)
{
    os_free(global_slog_cfg);
    global_slog_cfg = nullptr;
}

slog_cfg* slog_get_cfg(void)
{
    return global_slog_cfg;
}

int32_t slog_get_min_exec_time(void)
{
    // Without a record the answer is the largest int32_t, the same as for a record without modes.
    return global_slog_cfg != nullptr ? global_slog_cfg->min_exec_time : 2147483647;
}

// Wipes the whole mode, links and text pointers included, and frees nothing. Use it on a new or
// cleared mode; a caller whose mode is already in a list must restore the links.
void slog_cfg_mode_set_default(slog_mode* mode)
{
    memset(mode, 0, sizeof *mode);
    copy_text(mode->name, sizeof mode->name, kDefaultName);
    copy_text(mode->file_path, sizeof mode->file_path, "../log");
    mode->switch_mode = 2;
    mode->switch_limit = 128;
    mode->file_num = 5;
    mode->async_flush = 1;
    copy_text(mode->items_text, sizeof mode->items_text, "0");
    copy_text(mode->trace_text, sizeof mode->trace_text, "1");
    mode->trace_mask1 = 1;
    mode->trace_mask2 = 1;
    // The memset left both pointers null, but copying and clearing a mode expect them to point at
    // a text.
    mode->users = mode->users_inline;
    mode->fuzzy = mode->fuzzy_inline;
}

// Releases the long-text blocks only; the mode stays in its list and can be filled again.
void slog_cfg_mode_clear(void*, slog_mode* mode)
{
    free_long_text(&mode->users, mode->users_inline);
    free_long_text(&mode->fuzzy, mode->fuzzy_inline);
}

slog_mode* slog_cfg_new_mode(void*, slog_cfg* cfg)
{
    auto* m = static_cast<slog_mode*>(os_malloc(sizeof(slog_mode)));
    if (m == nullptr)
        return nullptr;
    // The caller fills it; its texts point home so that a free is safe.
    memset(m, 0, sizeof *m);
    m->users = m->users_inline;
    m->fuzzy = m->fuzzy_inline;
    // Linked before it is filled, so if a later step fails, slog_cfg_free still finds and frees
    // it.
    append_mode(cfg, m);
    return m;
}

int32_t slog_mode_init_with_public_mode(void*, slog_mode* mode, const slog_mode* pub, const char* name)
{
    // The copy below overwrites the links with those of the public part, so the mode's place in
    // its list is saved first.
    slog_mode* prev = mode->prev;
    slog_mode* next = mode->next;
    memcpy(mode, pub, sizeof *mode);
    mode->prev = prev;
    mode->next = next;
    copy_text(mode->name, sizeof mode->name, name);
    // Back to 0, so that the mode's first USERS line replaces the inherited users instead of
    // joining them.
    mode->users_lines = 0;
    // After the memcpy these pointers still lead to the public part's texts. They must point home
    // before set_long_text, which would otherwise write into, or free, a block that belongs to
    // pub. The mode must not own a block on entry, as its pointer would be lost.
    mode->users = mode->users_inline;
    mode->fuzzy = mode->fuzzy_inline;
    int32_t r = set_long_text(&mode->users, mode->users_inline, pub->users, strlen(pub->users));
    if (r == 0)
        r = set_long_text(&mode->fuzzy, mode->fuzzy_inline, pub->fuzzy, strlen(pub->fuzzy));
    return r;
}

// Runs once a section is complete, because the valid range depends on the switch mode and the two
// keys may come in either order. A mode that sets only SWITCH_MODE to 1 and inherits the limit 128
// ends with 100000, since 128 is below 1000.
void slog_cfg_switch_count_adjust(slog_mode* mode)
{
    const int32_t v = mode->switch_limit;
    switch (mode->switch_mode) {
    case 1:
        if (v < 1000 || v > 10000000)
            mode->switch_limit = 100000;
        break;
    case 2:
        if (v < 1 || v > 2000)
            mode->switch_limit = 128;
        break;
    case 3:
        if (v < 1 || v > 30000)
            mode->switch_limit = 60;
        break;
    default:
        break;
    }
}

// Splits one mask in two: x goes to the first, y to the second, z to both, and bit 0 lies in x and
// y alike. Bits outside the three groups are dropped.
void slog_decode_trace_mask_inner(uint32_t mask, uint32_t* out_mask1, uint32_t* out_mask2)
{
    const uint32_t x = mask & 0x1FFFFu;
    const uint32_t y = mask & 0x0BC00001u;
    const uint32_t z = mask & 0x74200000u;
    *out_mask1 = x | z;
    *out_mask2 = y | z;
    // If only one side has bits of its own, the other gets bit 0 besides the shared bits. Mask 0x2
    // gives 0x2 and 0x1; mask 0x400000 gives 0x1 and 0x400000; mask 0x4000000 is shared and gives
    // itself twice.
    if (x == 0 && y != 0)
        *out_mask1 = z | 1;
    else if (x != 0 && y == 0)
        *out_mask2 = z | 1;
}

// out_names must have room for SLOG_MAX_NAMES entries; names after the tenth are not taken.
uint32_t slog_ini_get_str_arr(const char* text, char (*out_names)[SLOG_NAME_SIZE], char separator)
{
    uint32_t n = 0;
    return each_name(text, separator, SLOG_MAX_NAMES,
                     [&](const char* name) { copy_text(out_names[n++], SLOG_NAME_SIZE, name); });
}

int32_t slog_mode_name_in_arr(const char* name, char (*names)[SLOG_NAME_SIZE], uint32_t count)
{
    for (uint32_t i = 0; i < count; i++)
        if (strcasecmp(name, names[i]) == 0)
            return 1;
    return 0;
}

// Splits a line at its first "=" and returns 1, or 0 when it cannot be read. Unlike the general
// decoder's path it lets an empty value through. Both buffers must be able to hold the whole line.
int32_t slog_ini_decode_users_line(const char* line, char* key_buf, char* value_buf)
{
    key_buf[0] = '\0';
    value_buf[0] = '\0';
    const char* eq = strchr(line, '=');
    if (line[0] == '\0' || line[0] == '=' || eq == nullptr)
        return 0;
    size_t klen = static_cast<size_t>(eq - line);
    while (klen > 0 && (line[klen - 1] == ' ' || line[klen - 1] == '\t'))
        klen--;
    memcpy(key_buf, line, klen);
    key_buf[klen] = '\0';
    const char* p = eq + 1;
    while (*p == ' ' || *p == '\t')
        p++;
    if (*p == '\'') {
        size_t n = 0;
        for (p++; *p != '\0'; p++) {
            // Inside quotes a doubled quote stands for one, so 'a''b' is read as a'b. A single
            // quote closes the value, and the rest of the line is ignored; ";" and "#" are
            // ordinary characters here.
            if (*p == '\'') {
                if (p[1] != '\'') {
                    value_buf[n] = '\0';
                    return 1;
                }
                p++;
            }
            value_buf[n++] = *p;
        }
        value_buf[n] = '\0';
        // Unclosed: refused unless nothing followed the quote.
        return n == 0 ? 1 : 0;
    }
    // An unquoted value ends at a comment sign, and blanks before that sign are cut.
    size_t n = 0;
    while (p[n] != '\0' && p[n] != ';' && p[n] != '#')
        n++;
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\t'))
        n--;
    memcpy(value_buf, p, n);
    value_buf[n] = '\0';
    return 1;
}

// The bad-value code tells the load that the line is not a global key and should be tried as
// something else. A known key with a value out of range returns 0 all the same: the line is used
// up and the field keeps its value.
int32_t slog_cfg_global_info_decode_line(const char* line, char* key_buf, char* value_buf, slog_cfg* cfg)
{
    if (ini_decode_line(line, key_buf, value_buf) == 0)
        return kBadValue;
    const SlogGlobalKey* k = slog_global_key(key_buf);
    if (k == nullptr)
        return kBadValue;
    uint32_t v = 0;
    if (slog_global_value(*k, value_buf, &v))
        memcpy(reinterpret_cast<char*>(cfg) + k->field, &v, sizeof v);
    return 0;
}

// Applies one key line to a mode. Unknown keys and unusable values return 0 and change nothing, so
// one bad line does not stop the load; a non-zero result means that memory ran out.
int32_t slog_ini_decode_line_to_str(void*, const char* line, char* key_buf, char* value_buf, slog_mode* mode)
{
    if (ini_decode_line(line, key_buf, value_buf) == 0) {
        // Only USERS and FUZZY_MATCH take an empty value.
        if (slog_ini_decode_users_line(line, key_buf, value_buf) == 0 || value_buf[0] != '\0')
            return 0;
        if (strcasecmp(key_buf, "USERS") != 0 && strcasecmp(key_buf, "FUZZY_MATCH") != 0)
            return 0;
    }
    const SlogModeKey* k = slog_mode_key(key_buf);
    if (k == nullptr)
        return 0;
    if (value_buf[0] == '\0' && k->kind != SlogKind::kUsers && k->kind != SlogKind::kFuzzy)
        return 0;
    switch (k->kind) {
    case SlogKind::kInt: {
        int64_t v = 0;
        // The range is tested on the 64-bit value, before it is narrowed to the field.
        if (slog_to_int(value_buf, &v) < 0 || v < k->read_min || v > k->read_max)
            return 0;
        const int32_t w = static_cast<int32_t>(static_cast<uint32_t>(v));
        memcpy(reinterpret_cast<char*>(mode) + k->field, &w, sizeof w);
        return 0;
    }
    case SlogKind::kPath:
        if (usable_folder(value_buf))
            copy_text(mode->file_path, sizeof mode->file_path, value_buf);
        return 0;
    case SlogKind::kItems:
        // Text and mask change together and only after the check, so the two keep describing the
        // same list.
        if (ini_check_sql_log_mask(value_buf, 0) != 0) {
            copy_text(mode->items_text, sizeof mode->items_text, value_buf);
            mode->items = ini_convert_sql_log_mask(value_buf, 0);
        }
        return 0;
    case SlogKind::kTrace:
        if (ini_check_sql_log_mask(value_buf, 1) != 0) {
            copy_text(mode->trace_text, sizeof mode->trace_text, value_buf);
            slog_decode_trace_mask_inner(ini_convert_sql_log_mask(value_buf, 1), &mode->trace_mask1,
                                         &mode->trace_mask2);
        }
        return 0;
    case SlogKind::kUsers:
        return add_users_line(mode, value_buf);
    case SlogKind::kFuzzy:
        if (value_buf[0] == '\0') {
            free_long_text(&mode->fuzzy, mode->fuzzy_inline);
            return 0;
        }
        return set_long_text(&mode->fuzzy, mode->fuzzy_inline, value_buf, strlen(value_buf));
    }
    return 0;
}

int32_t slog_cfg_use_zq_cfg(void* ctx, slog_cfg* cfg)
{
    slog_mode* m = slog_cfg_new_mode(ctx, cfg);
    if (m == nullptr)
        return kNoMemory;
    // The defaults wipe the links. Only prev needs saving: the mode was just appended, so its next
    // is null.
    slog_mode* prev = m->prev;
    slog_cfg_mode_set_default(m);
    m->prev = prev;
    m->min_exec_time = static_cast<int32_t>(ini_get_value2(ctx, INI_PARA_SVR_LOG_MIN_EXEC_TIME));
    m->async_flush = static_cast<int32_t>(ini_get_value2(ctx, INI_PARA_SVR_LOG_ASYNC_FLUSH));
    m->file_num = static_cast<int32_t>(ini_get_value2(ctx, INI_PARA_SVR_LOG_FILE_NUM));
    const char* trace = ini_get_str_value(ctx, INI_PARA_SQL_TRACE_MASK);
    copy_text(m->trace_text, sizeof m->trace_text, trace);
    if (ini_check_sql_log_mask(trace, 1) != 0)
        slog_decode_trace_mask_inner(ini_convert_sql_log_mask(trace, 1), &m->trace_mask1, &m->trace_mask2);
    const uint32_t count = ini_get_value2(ctx, INI_PARA_SVR_LOG_SWITCH_COUNT);
    // This range belongs to switch mode 2, set by the defaults. A count of 5000 becomes 128 here,
    // but if SVR_LOG is 2 the mode changes to 1 and the original count is tested again, so 5000 is
    // kept.
    m->switch_limit = count >= 1 && count <= 2000 ? static_cast<int32_t>(count) : 128;
    const char* path = ini_get_str_value(ctx, INI_PARA_SVR_LOG_FILE_PATH);
    if (usable_folder(path))
        copy_text(m->file_path, sizeof m->file_path, path);
    const uint32_t svr_log = ini_get_value2(ctx, INI_PARA_SVR_LOG);
    if (svr_log == 2) {
        m->switch_mode = 1;
        m->switch_limit = count >= 1000 && count <= 10000000 ? static_cast<int32_t>(count) : 100000;
    } else if (svr_log == 3) {
        m->switch_mode = 0;
        copy_text(m->items_text, sizeof m->items_text, "10");
        m->items = 0x200;
        // Trace number 27, its text matching its masks.
        copy_text(m->trace_text, sizeof m->trace_text, "27");
        m->trace_mask1 = kSimpleTrace;
        m->trace_mask2 = kSimpleTrace;
    }
    // This is the record's single mode, so its values are assigned as the unions directly. With an
    // item mask of 0 the union stays 0, which need_item reads as no restriction.
    cfg->item_union = m->items;
    cfg->trace_union1 = m->trace_mask1;
    cfg->trace_union2 = m->trace_mask2;
    cfg->min_exec_time = m->min_exec_time;
    cfg->part_stor_union = 0;
    return 0;
}

// Returns 1 when the file was read, 0 when it could not be, -503 without memory. With apply set it
// takes the requested modes and updates unions, SVR_LOG_NAME and prefix; without it, it takes the
// named modes and hands the public part to out_mode. The record should come in with defaults and
// no modes. After a failure the modes made so far remain in it for slog_cfg_free.
int32_t slog_cfg_load_info(void* ctx, slog_cfg* cfg, int32_t apply, slog_mode* out_mode)
{
    const std::string path = slog_ini_path(ctx);
    char* image = nullptr;
    uint32_t size = 0;
    sqllog_ini_enter();
    const int32_t rr = ziz_paramfiles::read_image(path.c_str(), &image, &size);
    sqllog_ini_exit();
    if (rr == kNoMemory)
        return kNoMemory;
    if (rr != 0) {
        // Without apply a failed read leaves both cfg and out_mode as they were.
        if (apply == 0)
            return 0;
        slog_cfg_use_zq_cfg(ctx, cfg);
        build_prefix(ctx, cfg, cfg->prefix);
        set_log_name(kDefaultName);
        return 0;
    }
    std::unique_ptr<char, decltype(&free)> hold(image, &free);

    slog_mode pub;
    slog_cfg_mode_set_default(&pub);
    char requested[SLOG_MAX_NAMES][SLOG_NAME_SIZE];
    uint32_t n_requested = 0;
    if (apply != 0)
        n_requested = slog_ini_get_str_arr(ini_get_str_value(ctx, INI_PARA_SVR_LOG_NAME), requested, ',');

    std::string loaded;
    uint32_t n_loaded = 0;
    std::unique_ptr<char[]> line(new char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> key(new char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> value(new char[INI_LINE_SIZE]);
    // Lines before the first section header belong to the public part.
    slog_mode* current = &pub;
    bool inside = true;
    int32_t result = 1;
    uint32_t pos = 0;
    while (ziz_paramfiles::next_line(image, size, &pos, line.get())) {
        if (ini_is_empty_line(line.get()) != 0)
            continue;
        // Tried first, so a global key is taken even within a section that is being skipped.
        if (slog_cfg_global_info_decode_line(line.get(), key.get(), value.get(), cfg) == 0)
            continue;
        char name[INI_NAME_MAX + 1];
        if (ini_decode_subname(line.get(), name) == 0) {
            if (inside && slog_ini_decode_line_to_str(ctx, line.get(), key.get(), value.get(), current) != 0) {
                result = kNoMemory;
                break;
            }
            continue;
        }
        // A header closes the section before it. Its switch limit is settled now, which for the
        // public part means before a mode copies it.
        if (inside) {
            slog_cfg_switch_count_adjust(current);
            // Nothing more is needed when no names were requested, or when as many modes as
            // requested are in. Clearing inside keeps the adjustment after the loop from running a
            // second time.
            if (apply != 0 && (n_requested == 0 || n_requested == cfg->mode_count)) {
                inside = false;
                break;
            }
        }
        inside = false;
        // Leaves inside false, so the key lines of an unwanted section are passed over until the
        // next header.
        if (reserved_name(name) || (apply != 0 && slog_mode_name_in_arr(name, requested, n_requested) == 0))
            continue;
        slog_mode* m = slog_cfg_new_mode(ctx, cfg);
        if (m == nullptr || slog_mode_init_with_public_mode(ctx, m, &pub, name) != 0) {
            result = kNoMemory;
            break;
        }
        n_loaded++;
        // The list keeps whole names within what SVR_LOG_NAME holds.
        if (apply != 0 && loaded.size() + (loaded.empty() ? 0 : 1) + strlen(name) <= kLoadedNamesMax)
            loaded += (loaded.empty() ? "" : ",") + std::string(name);
        current = m;
        inside = true;
    }
    // The last section has no header after it to trigger the adjustment.
    if (result == 1 && inside)
        slog_cfg_switch_count_adjust(current);
    if (result == 1) {
        if (apply == 0) {
            if (out_mode != nullptr) {
                slog_cfg_mode_set_default(out_mode);
                // out_mode gets blocks of its own for long texts, so it outlives pub; its owner
                // releases them with slog_cfg_mode_clear.
                if (slog_mode_init_with_public_mode(ctx, out_mode, &pub, kDefaultName) != 0)
                    result = kNoMemory;
            }
        } else {
            // No requested section was found, so the public part itself becomes the one mode,
            // under the default name.
            if (n_loaded == 0) {
                slog_mode* m = slog_cfg_new_mode(ctx, cfg);
                if (m == nullptr || slog_mode_init_with_public_mode(ctx, m, &pub, kDefaultName) != 0)
                    result = kNoMemory;
                loaded = kDefaultName;
            }
            if (result == 1) {
                // Must precede build_prefix, which picks its parts by item_union.
                compute_unions(cfg);
                set_log_name(loaded.c_str());
                build_prefix(ctx, cfg, cfg->prefix);
            }
        }
    }
    // Reached on success and failure alike, because the loop leaves by break; it frees the blocks
    // pub may hold.
    slog_cfg_mode_clear(ctx, &pub);
    return result;
}

void slog_cfg_del_user_tbl(void*, slog_cfg* cfg)
{
    zq_hash_table* t = cfg->users;
    if (t == nullptr)
        return;
    // The entries are separate allocations chained from the cells, so they are freed before the
    // table that leads to them.
    for (uint32_t i = 0; i < t->n_cells; i++) {
        auto* u = static_cast<slog_user*>(t->cells[i].head);
        while (u != nullptr) {
            slog_user* next = u->next;
            os_free(u);
            u = next;
        }
    }
    hash_table_free_from_os(t);
    cfg->users = nullptr;
}

void slog_cfg_free(void* ctx, slog_cfg* cfg)
{
    slog_mode* m = cfg->first;
    while (m != nullptr) {
        slog_mode* next = m->next;
        slog_cfg_mode_clear(ctx, m);
        os_free(m);
        m = next;
    }
    // Reset so that a second call finds nothing and a new load counts its modes from 0. Unions,
    // prefix and buffer settings are not touched.
    cfg->first = nullptr;
    cfg->last = nullptr;
    cfg->mode_count = 0;
    slog_cfg_del_user_tbl(ctx, cfg);
}

void slog_cfg_close(void* ctx, slog_cfg* cfg)
{
    slog_cfg_free(ctx, cfg);
    // Raised after the modes are gone; slog_cfg_copy leaves the target's count as it was.
    os_interlock_inc(&cfg->generation);
}

void slog_cfg_copy(void* ctx, slog_cfg* dst, slog_cfg* src)
{
    // Copying a record onto itself would free its modes first.
    if (dst == src)
        return;
    slog_cfg_free(ctx, dst);
    // Kept aside because the memcpy would replace the target's count with the source's. The list
    // nodes themselves change owner without being copied, so text pointers into a mode's inline
    // area stay valid.
    const uint32_t generation = dst->generation;
    memcpy(dst, src, sizeof *dst);
    dst->generation = generation;
    // This still points at the source's table, which is deleted next; the target gets a new one at
    // the end.
    dst->users = nullptr;
    // The modes moved: the source must not free them again.
    slog_cfg_del_user_tbl(ctx, src);
    src->first = nullptr;
    src->last = nullptr;
    src->mode_count = 0;
    slog_cfg_add_user(ctx, dst);
}

// Builds one entry per listed user and mode, so a user named by two modes has two entries. It adds
// to a table that is already there and does not clear it.
void slog_cfg_add_user(void*, slog_cfg* cfg)
{
    for (slog_mode* m = cfg->first; m != nullptr; m = m->next) {
        if (m->user_mode == 0)
            continue;
        bool failed = false;
        // Every listed user counts, however many the text names.
        each_name(m->users, ':', UINT32_MAX, [&](const char* name) {
            // each_name cannot be stopped from inside, so after a failure the remaining names are
            // passed over here.
            if (failed)
                return;
            // Made at the first user found. If no filtering mode lists a user, the pointer stays
            // null, and the lookup answers without hashing.
            if (cfg->users == nullptr)
                cfg->users = hash_create_from_os(10);
            auto* u = cfg->users == nullptr ? nullptr : static_cast<slog_user*>(os_malloc(sizeof(slog_user)));
            if (u == nullptr) {
                failed = true;
                return;
            }
            memset(u, 0, sizeof *u);
            copy_text(u->user, sizeof u->user, name);
            copy_text(u->mode, sizeof u->mode, m->name);
            zq_hash_cell& c = cfg->users->cells[zq_hash_cell_of(zq_hash_get_fold(name), cfg->users->n_cells)];
            u->next = static_cast<slog_user*>(c.head);
            c.head = u;
        });
        if (failed)
            return;
    }
}

// User mode 0 records everybody, 1 the listed users, 2 everybody but the listed. For a mode
// listing "a", user "b" gets 0 under mode 1 and 1 under mode 2.
int32_t slog_cfg_user_need_record(slog_cfg* cfg, slog_mode* mode, const char* user_name)
{
    if (mode->user_mode == 0)
        return 1;
    const zq_hash_table* t = cfg->users;
    if (t == nullptr)
        return mode->user_mode == 2 ? 1 : 0;
    const zq_hash_cell& c = t->cells[zq_hash_cell_of(zq_hash_get_fold(user_name), t->n_cells)];
    // A cell may hold other users and the same user for other modes, so both names must match.
    for (auto* u = static_cast<const slog_user*>(c.head); u != nullptr; u = u->next)
        if (strcasecmp(u->user, user_name) == 0 && strcasecmp(u->mode, mode->name) == 0)
            return mode->user_mode == 1 ? 1 : 0;
    return mode->user_mode == 2 ? 1 : 0;
}

uint32_t slog_need_write_item(uint32_t item)
{
    return need_item(slog_get_cfg(), item);
}

// The buffer must hold SLOG_PREFIX_SIZE characters. Without a live record the text is empty.
void slog_build_nsess_log_infos(void* ctx, char* out_text)
{
    build_prefix(ctx, slog_get_cfg(), out_text);
}

} // extern "C"
