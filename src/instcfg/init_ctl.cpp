/* The control file of the database-initialisation tool: each setting line
   goes to the host through slot 17, each section opens a node of the
   host's record (slot 18), and the validation fills in the defaults of a
   new database (names, sizes, per-instance folders and log files),
   creates the folders its files need and refuses what cannot work. */
#include "instcfg/init_ctl.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <ctype.h>

#include <string>

#include "base/console.h"
#include "base/ini_para_no.h"
#include "base/path.h"
#include "instcfg/instcfg_local.h"
#include "os/file_base.h"
#include "os/file_dir.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/other_ini_read.h"
#include "params/cfg_hook.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"

namespace {

// Setting lines and section names leave the reader through two small callbacks: a setting becomes
// one "key=value" text for the host's line hook, and a section name becomes the next node of the
// record that the host's record hook returns. A record is first set up by init_ctl_cfg_init, whose
// "not given" marks the validation relies on, then parsed, then validated. init_ctl_cfg_validate
// works from the outside in: system path, database folder, data files, huge path, control files,
// nodes, and last the check for several nodes. Each step builds on paths the earlier ones filled,
// so their order matters. Failures leave a text in msg and return a negative code.
constexpr int32_t kFail = -1;
using ziz_instcfg::kNoHook;
using ziz_instcfg::kDuplicate;
using ziz_instcfg::kBadName;
using ziz_instcfg::kBadParam;
constexpr int32_t kBadPath = -7039;
// The default of roll_size and main_size, in the unit of the least size (page size / 256). It
// passes that test for page sizes up to 32768, where the least is 128 as well.
constexpr uint32_t kDefaultSize = 128;
// Marks a size that was not given. Zero cannot serve, because a given 0 has to reach the test
// against the least size.
constexpr uint32_t kUnset = 0xFFFFFFFFu;
// The zcr_seqno of a record that names no site; the validation compares against it to see whether
// one was given.
constexpr uint16_t kNoSite = 255;
// Bounds key and value together, without the "=" between them, so the host's line hook gets at
// most 1001 characters.
constexpr size_t kSettingMax = 1000;

// Returns code unchanged, so that a caller can report and leave in one statement. With a null msg
// just the code is passed on; a long text is cut to INIT_CTL_MSG_SIZE, and the attribute lets the
// compiler check the arguments against fmt.
__attribute__((format(printf, 3, 4))) int32_t fail(char* msg, int32_t code, const char* fmt, ...)
{
    if (msg != nullptr) {
        va_list ap;
        va_start(ap, fmt);
        vsnprintf(msg, INIT_CTL_MSG_SIZE, fmt, ap);
        va_end(ap);
    }
    return code;
}

init_ctl_cfg* host_record()
{
    // The slot holds an untyped function pointer, so it is cast to its real type before the call.
    // Callers must expect null and answer kNoHook for it.
    if (global_cfg_hook.init_ctl_node == nullptr)
        return nullptr;
    return reinterpret_cast<cfg_hook_init_ctl_rec_fn>(global_cfg_hook.init_ctl_node)();
}

/* A path text made of parts; false when it would pass 256 characters. */
bool compose(char* dst, std::initializer_list<const char*> parts)
{
    // The text is built apart from dst, so dst may itself be one of the parts and stays as it was
    // when the result is too long. dst must hold INIT_CTL_PATH_SIZE bytes.
    std::string s;
    for (const char* p : parts)
        s += p;
    if (s.size() >= INIT_CTL_PATH_SIZE)
        return false;
    memcpy(dst, s.c_str(), s.size() + 1);
    return true;
}

const char* separator(const init_ctl_cfg* cfg)
{
    // An empty separator would run the folder into the file name.
    return cfg->separator[0] != '\0' ? cfg->separator : "/";
}

std::string folder_of(const char* path)
{
    // A null path, or one of INIT_CTL_PATH_SIZE characters or more, gives an empty folder, which
    // init_cfg_create_parent_dir takes as nothing to create.
    char folder[INIT_CTL_PATH_SIZE * 2] = "";
    if (path != nullptr && strlen(path) < INIT_CTL_PATH_SIZE)
        utl_cut_path_filename(path, folder);
    return folder;
}

/* A database file: its default name in the folder, its default size, and
   the least size the page size allows. */
int32_t file_defaults(char* path, uint32_t* size, const std::string& folder, const char* sep, const char* name,
                      uint32_t default_size, uint32_t least, const char* size_msg, char* msg)
{
    // A given path is kept. Otherwise folder "/data/ZOQUEN", separator "/" and name "SYSTEM" give
    // "/data/ZOQUEN/SYSTEM.DBF".
    if (path[0] == '\0' && !compose(path, {folder.c_str(), sep, name, ".DBF"}))
        return fail(msg, kFail, "%s is too long.\n", folder.c_str());
    // The default is set before the test below, so it has to meet the least size just like a given
    // one.
    if (*size == kUnset)
        *size = default_size;
    if (*size < least)
        return fail(msg, kFail, "%s", size_msg);
    return 0;
}

int32_t node_count(const init_ctl_cfg* cfg)
{
    // last_node is an index, -1 when there is no node; the count is therefore also the index of
    // the next free slot.
    return cfg->last_node + 1;
}

} // namespace

namespace ziz_instcfg {

int32_t init_ctl_read_create(void*, void*, const char* name, ini_other_cursor*, const char*)
{
    return init_ctl_node_create(name);
}

int32_t init_ctl_read_add(void* ctx, void*, ini_other_cursor*, const char* key, const char* value, const char*)
{
    return init_ctl_cfg_add_value(ctx, key, value);
}

} // namespace ziz_instcfg

extern "C" {

int32_t init_ctl_cfg_init(init_ctl_cfg* cfg)
{
    // Zeroing leaves the path and name texts empty, which the validation reads as "not given". The
    // fields for which zero could be a real value get their own marks below.
    memset(cfg, 0, sizeof *cfg);
    cfg->main_size = kUnset;
    cfg->roll_size = kUnset;
    cfg->system_size = kUnset;
    cfg->host_u32 = kUnset;
    cfg->host_u8 = 1;
    cfg->zcr_seqno = kNoSite;
    cfg->host_values[0] = 0;
    cfg->host_values[1] = 4096;
    cfg->host_values[2] = 8000;
    cfg->host_u16[0] = 32;
    cfg->host_u16[1] = 64;
    cfg->host_flags[0] = 1;
    cfg->host_flags[1] = 1;
    cfg->last_node = -1;
    // With mode 1 the validation puts the database into a folder of its own name below
    // system_path.
    cfg->folder_mode = 1;
    return 0;
}

int32_t init_ctl_cfg_parse(void* ctx, init_ctl_cfg* cfg, const char* path, char* msg)
{
    msg[0] = '\0';
    // Just the node index and the origin flag are reset here, so other settings keep what
    // init_ctl_cfg_init or an earlier parse left. New sections go to the record the hook returns,
    // so this reset affects them only when cfg is that record.
    cfg->last_node = -1;
    cfg->from_ctl_file = 1;
    char copy[INIT_CTL_PATH_SIZE] = "";
    if (path != nullptr)
        snprintf(copy, sizeof copy, "%s", path);
    const int32_t r = ini_read_other_info_for_posix_low(ctx, copy, 10, nullptr);
    // Negative results alone are failures; the reader's code is passed on with a general text.
    if (r < 0)
        return fail(msg, r, "invalid control file.\n");
    return 0;
}

int32_t init_ctl_cfg_add_value(void* ctx, const char* key, const char* value)
{
    if (strlen(key) + strlen(value) > kSettingMax)
        return kBadParam;
    if (global_cfg_hook.init_ctl_line == nullptr)
        return kNoHook;
    // Key "A" and value "1" reach the host as "A=1". The host's answer is returned unchanged, so a
    // refusal by the host is the result of this call.
    const std::string text = std::string(key) + "=" + value;
    return reinterpret_cast<cfg_hook_init_ctl_line_fn>(global_cfg_hook.init_ctl_line)(ctx, text.c_str());
}

int32_t init_ctl_node_create(const char* name)
{
    if (name == nullptr || name[0] == '\0' || strlen(name) > 128)
        return kBadName;
    init_ctl_cfg* cfg = host_record();
    if (cfg == nullptr)
        return kNoHook;
    // The search ignores case, so "db1" is refused when "DB1" exists. It runs before the limit
    // test, so a repeated name in a full record answers kDuplicate.
    if (init_ctl_node_find_by_name(cfg, name) != nullptr)
        return kDuplicate;
    if (node_count(cfg) >= INIT_CTL_NODE_MAX) {
        aq_fprintf_inner(stderr, "EP count of ZSC can not exceed %d with current release.\n", INIT_CTL_NODE_MAX);
        return kBadParam;
    }
    // The slot after the last node is cleared first, since it may hold data of an earlier parse.
    // last_node moves on at the end, when the node is complete.
    init_ctl_node* n = &cfg->nodes[node_count(cfg)];
    memset(n, 0, sizeof *n);
    size_t i = 0;
    // Names are stored in upper case and cut to the field; the memset above supplies the NUL. The
    // cast matters because toupper is undefined for negative char values.
    for (; name[i] != '\0' && i < sizeof n->inst_name - 1; i++)
        n->inst_name[i] = static_cast<char>(toupper(static_cast<unsigned char>(name[i])));
    // 255 marks the setting as not given; for node 0 init_cfg_inst_path_validate_low turns it into
    // 0.
    n->node_setting = 255;
    cfg->last_node++;
    return 0;
}

init_ctl_node* init_ctl_node_find_by_name(init_ctl_cfg* cfg, const char* name)
{
    // The second bound keeps the search inside the array whatever last_node says.
    for (int32_t i = 0; i < node_count(cfg) && i < INIT_CTL_NODE_SLOTS; i++)
        if (strcasecmp(cfg->nodes[i].inst_name, name) == 0)
            return &cfg->nodes[i];
    return nullptr;
}

int32_t init_path_is_parent(const char* path, const char* folder)
{
    // Answers 1 when path is folder itself or lies below it. For folder "/d/HMAIN", "/d/HMAIN/x"
    // matches but "/d/HMAIN2" does not, because the character after the prefix must be a slash. An
    // empty folder matches each path that starts with a slash, so callers fill the folder in
    // first.
    const char* p = path != nullptr ? path : "";
    const size_t n = strlen(folder);
    if (strcmp(p, folder) == 0)
        return 1;
    return strncmp(p, folder, n) == 0 && p[n] == '/' ? 1 : 0;
}

int32_t init_para_str_is_help(const char* text)
{
    return strchr(text, '=') == nullptr && strcasecmp(text, "HELP") == 0 ? 1 : 0;
}

int32_t init_cfg_create_parent_dir(const char* path, char* msg)
{
    // Paths in ASM or DFS storage have no folder to make in the local file system, so they pass
    // untouched.
    if (os_file_path_is_asm(path) != 0 || os_file_path_is_dfs(path) != 0)
        return 0;
    const std::string folder = folder_of(path);
    if (folder.empty() || os_dir_is_exist(folder.c_str()) != 0)
        return 0;
    // os_dir_create answers 0 for failure, the reverse of the functions in this file.
    if (os_dir_create(folder.c_str()) == 0)
        return fail(msg, kFail, "create dir '%s' failed\n", folder.c_str());
    return 0;
}

int32_t init_cfg_ctl_path_validate(void*, init_ctl_cfg* cfg, char* msg)
{
    if (cfg->ctl_count == 0) {
        // system_path already carries the database name when init_ctl_cfg_validate calls this, so
        // the default is, for example, "/data/ZOQUEN/zq.ctl".
        if (!compose(cfg->ctl_paths[0], {cfg->system_path, separator(cfg), "zq.ctl"}))
            return fail(msg, kFail, "%s is too long.\n", cfg->system_path);
        cfg->ctl_count = 1;
    }
    for (uint16_t i = 0; i < cfg->ctl_count && i < INIT_CTL_CTL_MAX; i++) {
        const int32_t r = init_cfg_create_parent_dir(cfg->ctl_paths[i], msg);
        if (r != 0)
            return r;
    }
    return 0;
}

int32_t init_cfg_inst_log_path_validate(void* ctx, init_ctl_cfg* cfg, int32_t node, char* msg)
{
    init_ctl_node* n = &cfg->nodes[node];
    // Exactly one log file is refused, while zero means that none was given and leads to the two
    // defaults below.
    if (n->log_count == 1)
        return fail(msg, kFail, "the log file number must be equal to or more than 2.\n");
    if (n->log_count == 0) {
        const char* suffix = ini_get_str_value(ctx, INI_PARA_LOG_FILE_POSTFIX_NAME);
        // The 4 counts the slash, two digits and the dot. "/data/ZOQUEN", "ZOQUEN" and "log" make
        // 12 + 6 + 3 + 4 = 25, the length of "/data/ZOQUEN/ZOQUEN01.log".
        if (strlen(cfg->system_path) + strlen(cfg->db_name) + strlen(suffix) + 4 > 256)
            return fail(msg, kFail, "%s%s%s01.%s is too long, more than 256.\n", cfg->system_path, "/", cfg->db_name,
                        suffix);
        // The length was checked: each name fits its field.
        for (int k = 0; k < 2; k++) {
            // The first digit is the node and the second the file: node 0 gets 01 and 02, node 1
            // gets 11 and 12. The remainder keeps the node to the one digit counted above.
            const std::string name = std::string(cfg->system_path) + "/" + cfg->db_name + std::to_string(node % 10)
                                     + std::to_string(k + 1) + "." + suffix;
            compose(n->log_paths[k], {name.c_str()});
        }
        n->log_count = 2;
    }
    for (uint32_t k = 0; k < n->log_count && k < INIT_CTL_LOG_MAX; k++) {
        const int32_t r = init_cfg_create_parent_dir(n->log_paths[k], msg);
        if (r != 0)
            return r;
    }
    return 0;
}

int32_t init_cfg_inst_path_validate_low(init_ctl_cfg* cfg, int32_t node, char* msg)
{
    init_ctl_node* n = &cfg->nodes[node];
    const char* sys = cfg->system_path;
    if (n->inst_name[0] == '\0')
        snprintf(n->inst_name, sizeof n->inst_name, "%s", "ZQSERVER");
    if (node == 0 && n->node_setting == 255)
        n->node_setting = 0;
    if (n->port == 0)
        n->port = 5236;
    // config_path is settled first because the default paths of zq.ini and sqllog.ini are built
    // from it.
    if (n->config_path[0] == '\0')
        snprintf(n->config_path, sizeof n->config_path, "%s", sys);
    if ((n->zqini_path[0] == '\0' && !compose(n->zqini_path, {n->config_path, "/", "zq.ini"}))
        || (n->sqllog_path[0] == '\0' && !compose(n->sqllog_path, {n->config_path, "/", "sqllog.ini"})))
        return fail(msg, kFail, "%s is too long.\n", n->config_path);
    if (n->temp_path[0] == '\0')
        snprintf(n->temp_path, sizeof n->temp_path, "%s", sys);
    // huge_path must be filled by now: an empty one would make init_path_is_parent refuse each
    // absolute temp path.
    if (init_path_is_parent(n->temp_path, cfg->huge_path) != 0)
        return fail(msg, kBadPath, "Invalid TEMP_DBF_PATH, cannot set dbf path in huge path\n");
    // The added slash makes the temp folder itself the parent to create, not the folder above it.
    // Temp and backup folders are made for node 0 only; msg already holds the reason when this
    // fails.
    if (node == 0 && init_cfg_create_parent_dir((std::string(n->temp_path) + "/").c_str(), msg) != 0)
        return kFail;
    if (is_zpc_sp() != 0)
        return 0;
    const bool bak_given = n->bak_path[0] != '\0';
    // A given backup path is tested itself; without one the default will lie below the system
    // path, so that is tested instead.
    if ((bak_given && os_file_path_is_dfs(n->bak_path) != 0) || (!bak_given && os_file_path_is_dfs(sys) != 0))
        return fail(msg, kBadPath, "cannot set bak path in ZDFS\n");
    if (!bak_given && !compose(n->bak_path, {sys, "/", "bak"}))
        return fail(msg, kFail, "%s is too long.\n", sys);
    if (node == 0 && init_cfg_create_parent_dir((std::string(n->bak_path) + "/").c_str(), msg) != 0)
        return kFail;
    return 0;
}

int32_t init_cfg_inst_path_validate(void* ctx, init_ctl_cfg* cfg, char* msg)
{
    for (int32_t i = 0; i < node_count(cfg) && i < INIT_CTL_NODE_SLOTS; i++) {
        // Log files come before the other paths of a node, and the first failure ends the loop,
        // leaving later nodes without their defaults.
        int32_t r = is_zpc_sp() != 0 ? 0 : init_cfg_inst_log_path_validate(ctx, cfg, i, msg);
        if (r == 0)
            r = init_cfg_inst_path_validate_low(cfg, i, msg);
        if (r != 0)
            return r;
    }
    return 0;
}

int32_t init_cfg_validate_for_rac(init_ctl_cfg* cfg, char* msg)
{
    if (node_count(cfg) <= 1)
        return 0;
    for (int32_t i = 0; i < node_count(cfg) && i < INIT_CTL_NODE_SLOTS; i++) {
        const init_ctl_node* n = &cfg->nodes[i];
        // After init_cfg_inst_path_validate has filled in port, name and paths, mal_host and
        // mal_port are what can still be missing, as they get no default.
        if (n->port == 0 || n->mal_host[0] == '\0' || n->mal_port == 0 || n->inst_name[0] == '\0'
            || n->zqini_path[0] == '\0' || n->config_path[0] == '\0')
            return fail(msg, kFail, "inst_name, zqini_path, port, mal_host or mal_port error!\n");
    }
    return 0;
}

int32_t init_ctl_cfg_validate(void* ctx, init_ctl_cfg* cfg, char* msg)
{
    msg[0] = '\0';
    if (cfg->system_path[0] == '\0') {
        char cwd[INIT_CTL_PATH_SIZE] = "";
        if (get_current_dir(cwd, sizeof cwd) == 0 || cwd[0] == '\0')
            return fail(msg, kFail, "invalid system_path.\n");
        size_t n = strlen(cwd);
        // Trailing slashes go, but the root folder "/" keeps its only character.
        while (n > 1 && cwd[n - 1] == '/')
            cwd[--n] = '\0';
        snprintf(cfg->system_path, sizeof cfg->system_path, "%s", cwd);
        snprintf(cfg->separator, sizeof cfg->separator, "/");
    }
    if (os_file_path_is_dfs(cfg->system_path) != 0)
        return fail(msg, kFail, "not support set system path in ZDFS.\n");
    const bool zcr_path = cfg->zcr_path[0] != '\0';
    const bool zcr_site = cfg->zcr_seqno != kNoSite;
    // Several nodes need both ZCR settings; a single node needs both or neither. A path with
    // zcr_seqno 255 is therefore refused in either case.
    if (node_count(cfg) > 1 ? !(zcr_path && zcr_site) : zcr_path != zcr_site) {
        aq_fprintf_inner(stderr, "ZCR_PATH or ZCR_SEQNO is invalid!\n");
        return fail(msg, kFail, "ZCR_PATH or ZCR_SEQNO is invalid!\n");
    }
    if (cfg->db_name[0] == '\0')
        snprintf(cfg->db_name, sizeof cfg->db_name, "%s", "ZOQUEN");
    // This changes system_path itself: "/data" becomes "/data/ZOQUEN", and later defaults are
    // built on the result. A second validation of the same record would append the name again, so
    // it should run once per record.
    if (cfg->folder_mode == 1) {
        char folder[INIT_CTL_PATH_SIZE];
        if (!compose(folder, {cfg->system_path, "/", cfg->db_name}))
            return fail(msg, kFail, "init database path %s/%s is too long, more than 256.\n", cfg->system_path,
                        cfg->db_name);
        memcpy(cfg->system_path, folder, sizeof folder);
    }
    const std::string folder = cfg->system_path;
    // Keeping 18 characters free lets the "/HMAIN" appended below fit, which is why the result of
    // that compose is not tested.
    if (folder.size() + 18 > 256)
        return fail(msg, kFail, "%s is too long.\n", folder.c_str());
    int32_t r = init_cfg_create_parent_dir((folder + "/").c_str(), msg);
    if (r != 0)
        return r;
    // A page size of 8192 gives a least size of 32. The system file takes this value as its
    // default too, so an unset system_size passes.
    const uint32_t least = ini_get_value2(ctx, INI_PARA_GLOBAL_PAGE_SIZE) / 256;
    const char* sep = separator(cfg);
    r = file_defaults(cfg->system_dbf_path, &cfg->system_size, folder, sep, "SYSTEM", least, least,
                      "invalid system_size.\n", msg);
    if (r == 0)
        r = file_defaults(cfg->roll_path, &cfg->roll_size, folder, sep, "ROLL", kDefaultSize, least,
                          "invalid roll_size.\n", msg);
    if (r == 0 && is_zpc_bp_or_bs() == 0)
        r = file_defaults(cfg->main_path, &cfg->main_size, folder, sep, "MAIN", kDefaultSize, least,
                          "invalid main_size.\n", msg);
    if (r != 0)
        return r;
    if (cfg->huge_path[0] == '\0')
        compose(cfg->huge_path, {folder.c_str(), "/", "HMAIN"});
    const struct {
        const char* path;
        const char* text;
    } files[] = {{cfg->main_path, "Invalid MAIN_DBF_PATH, cannot set dbf in huge path\n"},
                 {cfg->system_dbf_path, "Invalid SYSTEM_DBF_PATH, cannot set dbf path in huge path\n"},
                 {cfg->roll_path, "Invalid ROLL_DBF_PATH, cannot set dbf path in huge path\n"}};
    // Files without a path are skipped: main_path can still be empty, because its default is left
    // out when is_zpc_bp_or_bs() is not 0.
    for (const auto& f : files)
        if (f.path[0] != '\0' && init_path_is_parent(folder_of(f.path).c_str(), cfg->huge_path) != 0)
            return fail(msg, kBadPath, "%s", f.text);
    if (is_zpc_sp() == 0 && (r = init_cfg_ctl_path_validate(ctx, cfg, msg)) != 0)
        return r;
    // Without any section the one node takes the defaults.
    if (cfg->last_node == -1)
        cfg->last_node = 0;
    if ((r = init_cfg_inst_path_validate(ctx, cfg, msg)) != 0)
        return r;
    // This has to follow the node defaults, or nodes that left out their port or paths would be
    // refused.
    r = init_cfg_validate_for_rac(cfg, msg);
    return r > 0 ? 0 : r;
}

} // extern "C"
