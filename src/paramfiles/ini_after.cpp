/* What follows the lines of a live read of zq.ini: the path checks (no
   folder of the server may lie in the operating system's temporary
   folder) and the adjustments of related parameters. */
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <iterator>
#include <vector>

#include "base/console.h"
#include "base/sys_calls.h"
#include "os/file_base.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_text.h"
#include "params/cfg_hook.h"

using namespace ziz_params;

namespace ziz_paramfiles {
namespace {

using PathCheck = int32_t (*)(const char* path);

// An empty hook slot accepts nothing.
bool host_accepts(uint32_t number, const char* path)
{
    // The control file path has a hook of its own; the other parameters share one. A nonzero
    // answer means accepted.
    const cfg_hook_any_fn slot = number == INI_PARA_CTL_PATH ? global_cfg_hook.ctl_path_check
                                                             : global_cfg_hook.path_check;
    return slot != nullptr && reinterpret_cast<PathCheck>(slot)(path) != 0;
}

bool acceptable(uint32_t number, const char* path)
{
    // ASM and DFS paths are accepted by their form alone and never reach the host's hook.
    return os_file_path_is_asm(path) != 0 || os_file_path_is_dfs(path) != 0
        || host_accepts(number, path);
}

// "/tmp" matches "/tmp" and "/tmp/x", never "/tmpdata"; any case.
bool under(const std::string& path, const char* folder)
{
    // Trailing slashes go first, so that "/tmp/" compares like "/tmp"; a lone "/" is kept and
    // matches every absolute path.
    std::string f(folder);
    while (f.size() > 1 && f.back() == '/')
        f.pop_back();
    if (path.size() < f.size() || strncasecmp(path.c_str(), f.c_str(), f.size()) != 0)
        return false;
    return path.size() == f.size() || path[f.size()] == '/' || f == "/";
}

// The path with its deepest symbolic link resolved.
std::string resolved(std::string path)
{
    std::string rest;
    std::string at = path;
    // Walks up from the full path, moving each component that is not a link into rest. With
    // /data/link pointing to /srv/z, "/data/link/x" ends as "/srv/z" plus "/x". Components that do
    // not exist yet merely fail lstat, so a folder still to be created can be judged too.
    while (!at.empty() && at != "/") {
        struct stat st {};
        if (ziz_sys.lstat(at.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char real[PATH_MAX];
            // realpath also resolves links higher up, so one hit is enough. A link whose target
            // cannot be resolved leaves the path as given.
            if (realpath(at.c_str(), real) != nullptr)
                return std::string(real) + rest;
            return path;
        }
        const size_t slash = at.rfind('/');
        if (slash == std::string::npos)
            break;
        rest = at.substr(slash) + rest;
        at.resize(slash);
    }
    return path;
}

uint32_t u(ini_info* info, uint32_t n) { return load_u32(field_in(info, n)); }
void set(ini_info* info, uint32_t n, uint32_t v) { store_u32(field_in(info, n), v); }

void join(char* out, const char* folder, const char* name)
{
    char joined[INI_PATH_SIZE + 16];
    snprintf(joined, sizeof joined, "%s/%s", folder, name);
    // A result that does not fit with its terminator is dropped and out keeps its old content. The
    // 16 spare bytes keep a truncated text long enough to fail this test.
    if (strlen(joined) < INI_PATH_SIZE)
        memcpy(out, joined, strlen(joined) + 1);
}

int32_t path_checks(ini_info* info, uint32_t zpc_mode)
{
    // The order matters: the backup path comes before INI_PARA_BCT_PATH, which may copy it, so its
    // default is already filled in by then.
    static const uint32_t kAll[] = {INI_PARA_CTL_PATH, INI_PARA_CTL_BAK_PATH, INI_PARA_SYSTEM_PATH,
        INI_PARA_CONFIG_PATH, INI_PARA_TEMP_PATH, INI_PARA_BAK_PATH, INI_PARA_BCT_PATH};
    static const uint32_t kZpc3[] = {INI_PARA_SYSTEM_PATH, INI_PARA_CONFIG_PATH,
        INI_PARA_TEMP_PATH, INI_PARA_BCT_PATH};
    const uint32_t* list = zpc_mode == 3 ? kZpc3 : kAll;
    const size_t count = zpc_mode == 3 ? std::size(kZpc3) : std::size(kAll);
    for (size_t i = 0; i < count; i++) {
        const uint32_t n = list[i];
        char* path = static_cast<char*>(field_in(info, n));
        const char* name = zqini_alter_array_1[n].name;
        if (n == INI_PARA_BAK_PATH && path[0] == '\0')
            join(path, info->system_path, "bak");
        if (n == INI_PARA_CTL_BAK_PATH && path[0] == '\0')
            join(path, info->system_path, "ctl_bak");
        // The text "(null)" counts as unset. The copied backup path is tested only against the
        // temporary folders, so a backup folder that merely drew a warning does not stop the read
        // here.
        if (n == INI_PARA_BCT_PATH && (path[0] == '\0' || strcmp(path, "(null)") == 0)) {
            memcpy(path, info->bak_path, sizeof info->bak_path);
            if (ini_path_is_os_tmpdir(path, 0) != 0) {
                aq_fprintf_inner(stderr, "Read ini error, name:%s, value:%s\n", name, path);
                return -803;
            }
            continue;
        }
        const bool ok = acceptable(n, path);
        // This test comes before the tolerance for missing backup folders, so a backup path in a
        // temporary folder is still an error. The last component is cut off as a file name only
        // for an accepted control file path.
        if (ini_path_is_os_tmpdir(path, n == INI_PARA_CTL_PATH && ok ? 1 : 0) != 0) {
            aq_fprintf_inner(stderr, "Read ini error, name:%s, value:%s\n", name, path);
            return -803;
        }
        if (ok)
            continue;
        // The two backup folders may be unusable at this point and cost only a warning; any other
        // refused path ends the checks with -803.
        if (n == INI_PARA_BAK_PATH) {
            aq_fprintf_inner(stderr,
                             "Read ini warning, default backup path [%s] does not exist. \n", path);
            continue;
        }
        if (n == INI_PARA_CTL_BAK_PATH) {
            aq_fprintf_inner(stderr,
                             "Read ini warning, default zq.ctl backup path [%s] does not exist. \n",
                             path);
            continue;
        }
        aq_fprintf_inner(stderr, "Read ini error, name:%s, value:%s\n", name, path);
        return -803;
    }
    return 0;
}

void adjust(void* ctx, ini_info* info, uint32_t zpc_mode)
{
    static const uint32_t kBufs[2][3] = {
        {INI_PARA_HJ_BLK_SIZE, INI_PARA_HJ_BUF_SIZE, INI_PARA_HJ_BUF_GLOBAL_SIZE},
        {INI_PARA_HAGR_BLK_SIZE, INI_PARA_HAGR_BUF_SIZE, INI_PARA_HAGR_BUF_GLOBAL_SIZE}};
    // For hash join and hash aggregation alike, a block may not exceed its buffer, and the global
    // size must be larger than one buffer. If it is not, it becomes twice the buffer but at least
    // 500: a buffer of 200 gives 500, one of 600 gives 1200. Doubling in 64 bits lets the result
    // be capped instead of wrapping.
    for (const auto& b : kBufs) {
        if (u(info, b[0]) > u(info, b[1]))
            set(info, b[0], u(info, b[1]));
        if (u(info, b[1]) >= u(info, b[2])) {
            const uint64_t twice = uint64_t{u(info, b[1])} * 2;
            set(info, b[2], static_cast<uint32_t>(twice > 500 ? (twice > UINT32_MAX ? UINT32_MAX : twice) : 500));
        }
    }
    if (u(info, INI_PARA_MAX_BUFFER) < u(info, INI_PARA_BUFFER))
        set(info, INI_PARA_MAX_BUFFER, u(info, INI_PARA_BUFFER));
    // Same rule as for the hash buffers, with a floor of 100: a sort buffer of 20 gives 100, one
    // of 80 gives 160.
    if (u(info, INI_PARA_SORT_BUF_SIZE) >= u(info, INI_PARA_SORT_BUF_GLOBAL_SIZE)) {
        const uint64_t twice = uint64_t{u(info, INI_PARA_SORT_BUF_SIZE)} * 2;
        set(info, INI_PARA_SORT_BUF_GLOBAL_SIZE,
            static_cast<uint32_t>(twice > 100 ? (twice > UINT32_MAX ? UINT32_MAX : twice) : 100));
    }
    if (u(info, INI_PARA_SORT_BLK_SIZE) > u(info, INI_PARA_SORT_BUF_SIZE))
        set(info, INI_PARA_SORT_BLK_SIZE, u(info, INI_PARA_SORT_BUF_SIZE));
    const uint32_t olap = u(info, INI_PARA_OLAP_FLAG);
    double* equ = static_cast<double*>(field_in(info, INI_PARA_SEL_RATE_EQU));
    double* single = static_cast<double*>(field_in(info, INI_PARA_SEL_RATE_SINGLE));
    // A rate within 1e-8 of zero counts as unset and gets a default chosen by the OLAP flag; any
    // other value is kept.
    if (*equ < 1e-8 && *equ > -1e-8)
        store_f64(equ, olap == 1 ? 0.2 : 0.025);
    if (*single < 1e-8 && *single > -1e-8)
        store_f64(single, olap == 1 ? 0.38 : 0.05);
    const uint32_t scan = u(info, INI_PARA_SCAN_CPU);
    // The lookup cost is overwritten, whatever was configured, with the scan cost or a floor,
    // whichever is larger. A scan cost of 3000 gives 3000 under flag 2 but 8333 under flag 0.
    // Other flags leave it alone.
    if (olap == 2)
        set(info, INI_PARA_LKUP_CPU, scan > 2500 ? scan : 2500);
    else if (olap == 0)
        set(info, INI_PARA_LKUP_CPU, scan > 8333 ? scan : 8333);
    struct stat st {};
    if (info->trace_path[0] == '\0' || ziz_sys.stat(info->trace_path, &st) != 0 || !S_ISDIR(st.st_mode))
        ini_set_trace_default_path(ctx);
    // The reserve is cut to half the stack before the subtraction, which therefore cannot go below
    // zero. A stack of 8192 with a reserve of 5000 is cut to 4096, leaving a limit of 4096 * 1024.
    const uint32_t stack = u(info, INI_PARA_WORK_THRD_STACK_SIZE);
    if (u(info, INI_PARA_WORK_THRD_RESERVE_SIZE) > stack / 2)
        set(info, INI_PARA_WORK_THRD_RESERVE_SIZE, stack / 2);
    info->work_thrd_stack_limit = (stack - u(info, INI_PARA_WORK_THRD_RESERVE_SIZE)) * 1024;
    const uint32_t mode = u(info, INI_PARA_COMPATIBLE_MODE);
    if (mode == 1) {
        set(info, INI_PARA_NUMBER_MODE, 0);
        set(info, INI_PARA_ENABLE_DIST_VIEW_UPDATE, 1);
        set(info, INI_PARA_VIEW_PULLUP_FLAG, 0);
        set(info, INI_PARA_SLCT_ERR_PROCESS_FLAG, 0);
        set(info, INI_PARA_ENABLE_RQ_TO_INV, 0);
        set(info, INI_PARA_COUNT_64BIT, 0);
        set(info, INI_PARA_DROP_CASCADE_VIEW, 1);
        set(info, INI_PARA_SUBQ_CVT_SPL_FLAG, u(info, INI_PARA_SUBQ_CVT_SPL_FLAG) & ~16u);
    } else if (mode == 3 && u(info, INI_PARA_MS_PARSE_PERMIT) == 0) {
        set(info, INI_PARA_MS_PARSE_PERMIT, 2);
    }
    const uint32_t phc = u(info, INI_PARA_PHC_MODE_ENFORCE);
    // Values 0 and 15 leave the three join switches as configured. Any other value overwrites all
    // three from its bits: 6 turns index and hash join on and merge join off.
    if (phc != 0 && phc != 15) {
        set(info, INI_PARA_ENABLE_INDEX_JOIN, (phc & 2) != 0 ? 1 : 0);
        set(info, INI_PARA_ENABLE_HASH_JOIN, (phc & 4) != 0 ? 1 : 0);
        set(info, INI_PARA_ENABLE_MERGE_JOIN, (phc & 8) != 0 ? 1 : 0);
    }
    if (zpc_mode != 0) {
        set(info, INI_PARA_DDL_AUTO_COMMIT, 1);
    } else {
        if (u(info, INI_PARA_DDL_AUTO_COMMIT) == 0)
            set(info, INI_PARA_ID_RECYCLE_FLAG, 0);
        // Outside ZPC the parameter table itself is changed, lowering the maximum to 1, and a
        // value of 2 already read is brought down to match.
        zqini_alter_array_1[INI_PARA_BDTA_PACKAGE_COMPRESS].max = 1;
        if (u(info, INI_PARA_BDTA_PACKAGE_COMPRESS) == 2)
            set(info, INI_PARA_BDTA_PACKAGE_COMPRESS, 1);
    }
    if ((u(info, INI_PARA_STHD_FLAG) & 2) != 0)
        set(info, INI_PARA_STHD_GRP_NUM, u(info, INI_PARA_WORKER_THREADS));
}

} // namespace

// Puts the live value back for each listed path in the image that acceptable refuses. The whole
// fixed-size field is copied, so nothing of the refused text remains.
void keep_live_paths(ini_info* image)
{
    static const uint32_t kPaths[] = {INI_PARA_CTL_PATH, INI_PARA_CTL_BAK_PATH, INI_PARA_SYSTEM_PATH,
        INI_PARA_CONFIG_PATH, INI_PARA_TEMP_PATH, INI_PARA_BAK_PATH};
    for (uint32_t n : kPaths) {
        char* path = static_cast<char*>(field_in(image, n));
        if (!acceptable(n, path))
            memcpy(path, field_in(&global_ini_info, n), INI_PATH_SIZE);
    }
}

int32_t after_live_read(void* ctx, ini_info* info, uint32_t zpc_mode)
{
    const int32_t rc = path_checks(info, zpc_mode);
    // The adjustments run even when a path check failed; the caller still gets the failure code.
    adjust(ctx, info, zpc_mode);
    return rc;
}

} // namespace ziz_paramfiles

using namespace ziz_paramfiles;

extern "C" {

int32_t ini_path_is_os_tmpdir(const char* path, int32_t has_file_name)
{
    if (path == nullptr || path[0] == '\0' || strchr(path, '/') == nullptr)
        return 0;
    std::string p(path);
    if (has_file_name != 0) {
        const size_t slash = p.rfind('/');
        // A file directly under the root keeps "/" as its folder, since cutting at position 0
        // would leave an empty path.
        p.resize(slash == 0 ? 1 : slash);
    }
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    p = resolved(p);
    const char* named = ziz_tmp_dirs_get();
    // A list of folders, when present, replaces the built-in ones and TMPDIR entirely, so an empty
    // list means that no folder counts as temporary. Empty entries between colons are skipped.
    if (named != nullptr) {
        for (std::string_view list = named; !list.empty();) {
            const size_t colon = std::min(list.find(':'), list.size());
            const std::string folder(list.substr(0, colon));
            list.remove_prefix(std::min(colon + 1, list.size()));
            if (!folder.empty() && under(p, resolved(folder).c_str()))
                return 1;
        }
        return 0;
    }
    if (under(p, "/tmp") || under(p, "/var/tmp"))
        return 1;
    const char* tmpdir = getenv("TMPDIR");
    if (tmpdir != nullptr && tmpdir[0] != '\0' && under(p, tmpdir))
        return 1;
    return 0;
}

void ini_set_trace_default_path(void*)
{
    const char* sys = global_ini_info.system_path;
    // A plain folder is needed beneath the trace path, so an ASM or DFS system path gives way to
    // the configuration path. With a system path of /data/db the result is /data/db/trace. A
    // result too long for the field leaves the parameter unchanged.
    const char* base = os_file_path_is_asm(sys) != 0 || os_file_path_is_dfs(sys) != 0
        ? global_ini_info.config_path
        : sys;
    char joined[INI_PATH_SIZE + 16];
    snprintf(joined, sizeof joined, "%s/trace", base);
    if (strlen(joined) < INI_PATH_SIZE)
        ini_set_str_value(INI_PARA_TRACE_PATH, joined);
}

} // extern "C"
