/* Reading zqmonitor.ini and zqgrpmon.ini: one row per key with its role in
   each file (file-wide, group, instance or refused), its value rule and its
   refusal texts; the MON_DW_IP address lines; sections that become a group
   or an instance at their first such key. */
#include <strings.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "base/console.h"
#include "base/event_log.h"
#include "base/path.h"
#include "cluster/cfg_text.h"
#include "cluster/dw2_cfg.h"
#include "cluster/mon_cfg.h"
#include "cluster/mon_cfg_low.h"
#include "net/ip_text.h"
#include "os/file_copy.h"
#include "os/os_memory.h"
#include "paramfiles/ini_files.h"
#include "paramfiles/other_ini_read.h"

// Turns the key lines of the two monitor ini files into records: file-wide settings, plus linked
// lists of groups and instances. The reader callbacks create a group or instance, park it in the
// cursor and hand later key lines to it, so a create has to succeed before its values can be
// added. Each value goes through the same path: find the key's row, check its role for the file at
// hand, test the value against the row's rule, then store it. Address lines take a path of their
// own, which compares them with the addresses already held, either by walking the lists or through
// an index that a caller keeps alive on the same thread.
gmon_cfg_sys g_gmon_cfg_sys = {};

namespace ziz_cluster {
os_mutex2 g_gmon_lock = {{PTHREAD_MUTEX_INITIALIZER}, 0, {0, 0}, 0};

namespace {
// The innermost live index of this thread. While it is null, mon_dw_ip finds duplicates by walking
// the groups instead.
thread_local MonAddrIndex* t_mon_index = nullptr;
}  // namespace

// Remembers the index that was active before, so scopes can nest. Addresses the record already
// holds are not loaded here: start the index before the first address line is read, or add them by
// hand, because mon_dw_ip trusts the index alone once it is active.
MonAddrIndex::MonAddrIndex(const void* sys) : sys_(sys), outer_(t_mon_index)
{
    t_mon_index = this;
}

// Puts the outer index back. This works only if indexes end in the reverse order of their creation
// and on the thread that made them, as scoped locals do.
MonAddrIndex::~MonAddrIndex()
{
    t_mon_index = outer_;
}

// Looks at the innermost index only. If that one serves another record the answer is null, even
// when an outer index serves this one, and the caller falls back to the list walk.
MonAddrIndex* MonAddrIndex::of(const void* sys)
{
    return t_mon_index != nullptr && t_mon_index->sys_ == sys ? t_mon_index : nullptr;
}

// Lower-cases the host so that the index ignores case just as the strcasecmp walk does; both ways
// of searching must agree on what a duplicate is. Host "DB1" with port 7000 gives "db1", a NUL
// byte and "7000".
std::string MonAddrIndex::key(const char* host, uint16_t port)
{
    std::string k(host);
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a signed char above 127 would give.
    for (char& c : k)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // A NUL cannot occur inside a C string host, so it keeps host and port apart: "a1" with port
    // 70 and "a" with port 170 stay two keys.
    k += '\0';
    k += std::to_string(port);
    return k;
}

bool MonAddrIndex::has(const char* host, uint16_t port) const
{
    return keys_.count(key(host, port)) != 0;
}

void MonAddrIndex::add(const char* host, uint16_t port)
{
    keys_.insert(key(host, port));
}
}  // namespace ziz_cluster

namespace {

using ziz_cluster::kDupName;
using ziz_cluster::kBadKey;
using ziz_cluster::kBadValue;

// What a key may set in one file. kNone means that the file refuses the key although the other one
// knows it.
enum class Role { kNone, kFile, kGroup, kInst };
// Most of these are decided in mon_check. kHost, kDwIp, kPorts and kPrios need parsing or a text
// of their own and are handled by mon_store_inst, mon_dw_ip and the number splitters.
enum class Rule { kRange, kZeroOneOrRange, kZeroOrRange, kOdd, kPath, kName, kNotEmpty, kHost, kDwIp, kPorts, kPrios };

// Ties a table row to its case in the storing switches. Those switches ignore an id they have no
// case for, so a new key needs both a row and a case, or its value is accepted and dropped.
enum class K {
    DwConfirm, MessageCheck, TakeoverShutdown, LogPath, LogInterval, LogFileSize, LogSpaceLimit, LogFlag,
    HbInterval, BroInterval, VoteInterval, InstNum, MonId, MonMid, Wallet, MonName, InstOguid, DwIp, RaftPort,
    RaftPrio, StartupCmd, GmonPort, GmonLogPath, GmonStartupCmd, GmonRestart, GmonLogFlag, InstId, Host, MonPort,
    GmonInstPort, VotePrio,
};

/* One key: its role in zqmonitor.ini and in zqgrpmon.ini, its rule with
   bounds, and the refusal texts of the two files (printf formats taking
   the bounds, the value, or nothing). */
struct MonRow {
    // Matched without regard to case, see mon_row.
    const char* name;
    K id;
    // False means the value must be an integer and is converted before the rule runs. True leaves
    // the number at 0, and the rule looks at the text.
    bool text;
    // The two roles are independent: MON_MID is file-wide in zqmonitor.ini but belongs to a group
    // in zqgrpmon.ini.
    Role mon, gmon;
    Rule rule;
    // Both bounds are inclusive. For kName, hi is the greatest length. The port and priority lists
    // are tested against the bounds passed in their split functions, not against these, so a
    // change has to be made in both places.
    uint32_t lo, hi;
    // A text with "%d" must take exactly two of them, lo and then hi. A null text is allowed only
    // for a rule that never reaches the printing part of mon_check, as with MON_DW_IP.
    const char* msg;
    const char* gmsg;  // nullptr: the same as msg
};

// A row alone does not make a key readable: ini_get_other_ini_array_index must know the name too,
// or the key is refused before its rule is looked at.
const MonRow kMonRows[] = {
    {"MON_DW_CONFIRM", K::DwConfirm, false, Role::kFile, Role::kFile, Rule::kRange, 0, 1,
     "MON_DW_CONFIRM must be 0 or 1!\n", "MON_DW_CONFIRM must be 1 or 0!\n"},
    {"MON_MESSAGE_CHECK", K::MessageCheck, false, Role::kFile, Role::kFile, Rule::kRange, 0, 1,
     "MON_MESSAGE_CHECK must be 0 or 1!\n", nullptr},
    {"MON_TAKEOVER_SHUTDOWN", K::TakeoverShutdown, false, Role::kFile, Role::kFile, Rule::kRange, 0, 86400,
     "MON_TAKEOVER_SHUTDOWN is invalid(must between 0~86400)!\n", nullptr},
    {"MON_LOG_PATH", K::LogPath, true, Role::kFile, Role::kGroup, Rule::kPath, 0, 0, "MON_LOG_PATH is invalid!\n",
     nullptr},
    {"MON_LOG_INTERVAL", K::LogInterval, false, Role::kFile, Role::kFile, Rule::kZeroOneOrRange, 5, 3600,
     "MON_LOG_INTERVAL value is invalid(must be 0 or 1 or 5~3600)!\n", nullptr},
    {"MON_LOG_FILE_SIZE", K::LogFileSize, false, Role::kFile, Role::kFile, Rule::kRange, 16, 2048,
     "MON_LOG_FILE_SIZE value is invalid(must between 16~2048)!\n", nullptr},
    {"MON_LOG_SPACE_LIMIT", K::LogSpaceLimit, false, Role::kFile, Role::kFile, Rule::kZeroOrRange, 256, 4096,
     "MON_LOG_SPACE_LIMIT value is invalid(must be 0 or 256~4096)!\n", nullptr},
    {"MON_LOG_FLAG", K::LogFlag, false, Role::kFile, Role::kFile, Rule::kRange, 0, 1, "MON_LOG_FLAG must be 0 or 1!\n",
     "MON_LOG_FLAG must be 0 or 1!"},
    {"MON_HB_INTERVAL", K::HbInterval, false, Role::kFile, Role::kFile, Rule::kRange, 5, 600,
     "MON_HB_INTERVAL is invalid(must between %d~%d)!\n", nullptr},
    {"MON_BRO_INTERVAL", K::BroInterval, false, Role::kFile, Role::kFile, Rule::kRange, 5, 600,
     "MON_BRO_INTERVAL is invalid(must between %d~%d)!\n", nullptr},
    {"MON_VOTE_INTERVAL", K::VoteInterval, false, Role::kFile, Role::kFile, Rule::kRange, 10, 3600000,
     "MON_VOTE_INTERVAL is invalid(must between %d~%d)!\n", nullptr},
    {"MON_INST_NUM", K::InstNum, false, Role::kFile, Role::kFile, Rule::kOdd, 1, 5,
     "MON_INST_NUM is invalid(must between %d~%d)!\n", nullptr},
    {"MON_ID", K::MonId, false, Role::kFile, Role::kFile, Rule::kRange, 1, 9, "MON_ID is invalid(must between %d~%d)!\n",
     nullptr},
    {"MON_MID", K::MonMid, false, Role::kFile, Role::kGroup, Rule::kRange, 1, 2147483647u,
     "MON_MID must between %d and %d!\n", nullptr},
    {"MON_WALLET_LOCATION", K::Wallet, true, Role::kFile, Role::kFile, Rule::kPath, 0, 0,
     "MON_WALLET_LOCATION is invalid!\n", nullptr},
    {"MON_NAME", K::MonName, true, Role::kFile, Role::kFile, Rule::kName, 0, MON_NAME_MAX, "MON_NAME is invalid!\n",
     nullptr},
    {"MON_INST_OGUID", K::InstOguid, false, Role::kGroup, Role::kGroup, Rule::kRange, 0, 2147483647u,
     "MON_INST_OGUID must between 0 and 2147483647!\n", nullptr},
    {"MON_DW_IP", K::DwIp, true, Role::kGroup, Role::kGroup, Rule::kDwIp, 0, 0, nullptr, nullptr},
    {"MON_RAFT_PORT", K::RaftPort, true, Role::kNone, Role::kGroup, Rule::kPorts, 1024, 65534,
     "Invalid MON_RAFT_PORT value: %s!\n", nullptr},
    {"MON_RAFT_PRIORITY", K::RaftPrio, true, Role::kNone, Role::kGroup, Rule::kPrios, 1, 9,
     "Invalid MON_RAFT_PRIORITY value: %s!\n", nullptr},
    {"MON_STARTUP_CMD", K::StartupCmd, true, Role::kNone, Role::kGroup, Rule::kNotEmpty, 0, 0,
     "MON_STARTUP_CMD value is invalid, can not set null\n", nullptr},
    {"GMON_PORT", K::GmonPort, false, Role::kNone, Role::kFile, Rule::kRange, 1024, 65534,
     "GMON_PORT is invalid(must between %d~%d)!\n", nullptr},
    {"GMON_LOG_PATH", K::GmonLogPath, true, Role::kNone, Role::kFile, Rule::kPath, 0, 0, "GMON_LOG_PATH is invalid!\n",
     nullptr},
    {"GMON_STARTUP_CMD", K::GmonStartupCmd, true, Role::kNone, Role::kFile, Rule::kNotEmpty, 0, 0,
     "GMON_STARTUP_CMD value is invalid, can not set null\n", nullptr},
    {"GMON_RESTART_INTERVAL", K::GmonRestart, false, Role::kNone, Role::kFile, Rule::kRange, 3, 86400,
     "GMON_RESTART_INTERVAL value is invalid(must be 3~86400)!\n", nullptr},
    {"GMON_LOG_FLAG", K::GmonLogFlag, false, Role::kNone, Role::kFile, Rule::kRange, 0, 1,
     "GMON_LOG_FLAG must be 0 or 1!\n", nullptr},
    {"MON_INST_ID", K::InstId, false, Role::kInst, Role::kInst, Rule::kRange, 1, 9, "MON_INST_ID must between %d and %d!\n",
     nullptr},
    {"MON_HOST", K::Host, true, Role::kInst, Role::kInst, Rule::kHost, 1, MON_HOST_MAX, "Invalid MON_HOST in [%s]!\n",
     nullptr},
    {"MON_PORT", K::MonPort, false, Role::kInst, Role::kNone, Rule::kRange, 1024, 65534,
     "MON_PORT is invalid(must between %d~%d)!\n", nullptr},
    {"GMON_INST_PORT", K::GmonInstPort, false, Role::kNone, Role::kInst, Rule::kRange, 1024, 65534,
     "GMON_INST_PORT is invalid(must between %d~%d)!\n", nullptr},
    {"MON_VOTE_PRIORITY", K::VotePrio, false, Role::kInst, Role::kInst, Rule::kRange, 1, 9,
     "MON_VOTE_PRIORITY must between %d and %d!\n", nullptr},
};

// Null means no row has that name. Callers have to test for it, since a key can pass the ini
// table's own check and still have no row here.
const MonRow* mon_row(const char* key)
{
    for (const MonRow& r : kMonRows)
        if (strcasecmp(r.name, key) == 0)
            return &r;
    return nullptr;
}

// Takes the field by array reference, so its size comes from the type and a plain pointer does not
// compile. A longer value is cut to N - 1 bytes without notice; where a cut is not acceptable, the
// caller tests the length first.
template <size_t N>
void mon_copy(char (&field)[N], const char* value)
{
    const size_t k = strnlen(value, N - 1);
    memcpy(field, value, k);
    field[k] = '\0';
}

/* Where a refusal text goes: the console, or the caller's buffer for the
   group monitor's online additions. */
struct MonOut {
    // Null sends texts to the console. Otherwise it must have room for GMON_MSG_SIZE bytes, and
    // each text replaces the one before, so the caller sees the last refusal.
    char* buffer;
    // The format is argument 2 because the hidden object pointer counts as the first.
    void say(const char* format, ...) const __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        char text[GMON_MSG_SIZE];
        vsnprintf(text, sizeof text, format, args);
        va_end(args);
        // The finished text goes out through "%s", so a percent sign that came in with a user's
        // value is not taken for a format a second time.
        if (buffer != nullptr)
            snprintf(buffer, GMON_MSG_SIZE, "%s", text);
        else
            aq_fprintf_inner(stderr, "%s", text);
    }
};

/* The value rule of a row: 0, or the refusal printed and -803. */
int32_t mon_check(const MonRow& r, bool gmon, const char* value, uint32_t n, const MonOut& out)
{
    // The group monitor's wording wins only where the row has one; otherwise both files share msg.
    const char* msg = gmon && r.gmsg != nullptr ? r.gmsg : r.msg;
    bool ok = true;
    switch (r.rule) {
    case Rule::kRange: ok = n >= r.lo && n <= r.hi; break;
    // MON_LOG_INTERVAL has 5 to 3600 here, so 0, 1 and 5 pass while 2 to 4 are refused.
    case Rule::kZeroOneOrRange: ok = n <= 1 || (n >= r.lo && n <= r.hi); break;
    case Rule::kZeroOrRange: ok = n == 0 || (n >= r.lo && n <= r.hi); break;
    case Rule::kOdd:
        // Only an even number inside the bounds gets the text about odd numbers. With bounds 1 to
        // 5, a 4 ends here, while a 6 falls through to the range text below.
        if (n >= r.lo && n <= r.hi && n % 2 == 0) {
            out.say("MON_INST_NUM must be odd!\n");
            return kBadValue;
        }
        ok = n >= r.lo && n <= r.hi;
        break;
    // The empty value is refused before the path test is asked.
    case Rule::kPath: ok = value[0] != '\0' && is_valid_pathname(value, 0) != 0; break;
    case Rule::kName: ok = strlen(value) <= r.hi; break;
    case Rule::kNotEmpty: ok = value[0] != '\0'; break;
    // The remaining rules pass here unchecked; whoever handles such a key must do its check.
    default: return 0;
    }
    if (ok)
        return 0;
    // Texts that name the bounds as "%d" are used as formats, the others are printed as plain
    // strings with their numbers already written out.
    if (strstr(msg, "%d") != nullptr)
        out.say(msg, static_cast<int>(r.lo), static_cast<int>(r.hi));
    else
        out.say("%s", msg);
    return kBadValue;
}

/* A path value keeps no trailing separator. */
void mon_path(char* field, size_t size, const char* value)
{
    // A path longer than the field is cut to fit before the trailing separator is removed, so the
    // result is terminated in either case.
    snprintf(field, size, "%s", value);
    cut_path_end_dir(field);
}

/* ---- MON_DW_IP ---- */

struct DwIpLine {
    uint32_t n = 0;
    char hosts[DWMON_DW_IP_ADDRS][65];
    uint16_t ports[DWMON_DW_IP_ADDRS];
    // 1 for a host that was written in brackets, else 0. It reaches the group's line only where
    // that record type has such a field.
    uint32_t ipv6[DWMON_DW_IP_ADDRS];
    uint32_t priority = 8;
};

// Splits "(3,a:7000)" into priority 3 and the list "a:7000", and takes a bare "a:7000" as priority
// 8. It works in place: text must be writable, and list points into it and lives no longer than it
// does. On refusal the two outputs are not set, but trailing characters may already be trimmed.
int32_t mon_priority(char* text, char** list, uint32_t* priority)
{
    while (*text == ' ' || *text == '\t')
        text++;
    ziz_cluster::cfg_trim_right(text);
    const size_t len = strlen(text);
    // Searching from the right and then demanding position 2 also refuses any second comma, since
    // the last one would sit further along.
    const char* comma = strrchr(text, ',');
    if (comma != nullptr) {
        // The shortest form accepted has 5 characters, as in "(1,x)"; "(1,)" has 4 and carries no
        // address. The priority is a single digit from 1 to 8.
        if (len <= 4 || text[0] != '(' || text[len - 1] != ')' || comma - text != 2 || text[1] < '1' || text[1] > '8')
            return kBadValue;
        // Cuts the closing parenthesis so that it does not end up in the last port.
        text[len - 1] = '\0';
        *priority = static_cast<uint32_t>(text[1] - '0');
        *list = text + 3;
        return 0;
    }
    // Without a comma a parenthesis at either end means a broken wrapped form, so it is refused
    // instead of being read as part of a host. The length test comes first and keeps text[len - 1]
    // from reading before an empty string.
    if (len < 2 || text[0] == '(' || text[len - 1] == ')')
        return kBadValue;
    *priority = 8;
    *list = text;
    return 0;
}

// Cuts the list at each "/" in place, and the parts point into it. Empty pieces are kept:
// "a:1//b:2" gives three parts, and the empty one is refused later by mon_split_addr. The count is
// set only on success, though the list may already be cut up on failure.
int32_t mon_split_list(char* list, uint32_t* count, char** parts, uint32_t capacity)
{
    uint32_t n = 0;
    char* p = list;
    while (true) {
        char* slash = strchr(p, '/');
        // Tested before the store, so a list of exactly capacity parts passes and one more is
        // refused without writing past the array.
        if (n == capacity)
            return kBadValue;
        parts[n++] = p;
        if (slash == nullptr)
            break;
        *slash = '\0';
        p = slash + 1;
    }
    *count = n;
    return 0;
}

/* Host and port split at the last ':'; a bracketed host is an IPv6
   address stored without its brackets; with ipv4_only any other host must
   be an IPv4 address. The port is decimal and at most 65534. */
int32_t mon_split_addr(const char* part, char* host, uint16_t* port, uint32_t* ipv6, bool ipv4_only)
{
    // The last colon is the one before the port, since an IPv6 host has colons of its own. In
    // "[::1]:7000" it is the one at index 5.
    const char* colon = strrchr(part, ':');
    if (colon == nullptr || colon == part)
        return kBadValue;
    const char* digits = colon + 1;
    // At most five digits keep the sum below 100000, so the loop cannot overflow and the bound
    // after it is reliable.
    if (*digits == '\0' || strlen(digits) > 5)
        return kBadValue;
    uint32_t v = 0;
    for (const char* d = digits; *d != '\0'; d++) {
        if (*d < '0' || *d > '9')
            return kBadValue;
        v = v * 10 + static_cast<uint32_t>(*d - '0');
    }
    // 65534 passes and 65535 does not.
    if (v >= 65535)
        return kBadValue;
    size_t len = static_cast<size_t>(colon - part);
    const char* start = part;
    uint32_t six = 0;
    if (part[0] == '[') {
        // The closing bracket must stand directly before the port's colon, and a length below 3
        // means "[]" with nothing in it.
        if (colon[-1] != ']' || len < 3)
            return kBadValue;
        // Drops both brackets: for "[::1]" the length goes from 5 to 3 and the copy begins one
        // byte later.
        start = part + 1;
        len -= 2;
        six = 1;
    }
    // Tested after the brackets are gone, so they do not count towards the limit, and before the
    // copy, because text has room for just this many bytes and the terminator.
    if (len > MON_HOST_MAX)
        return kBadValue;
    char text[MON_HOST_MAX + 1];
    memcpy(text, start, len);
    text[len] = '\0';
    // A bracketed host has to be IPv6 in both files. A host without brackets has to be IPv4 only
    // when ipv4_only is set; otherwise it passes unread, which lets host names through.
    if (six != 0 ? ipv6_validate(text) != 1 : ipv4_only && ip_validate(text) != 1)
        return kBadValue;
    // The outputs are written after the last check, so a refused address leaves them as they were.
    // The caller's host buffer needs MON_HOST_MAX + 1 bytes.
    memcpy(host, text, len + 1);
    *port = static_cast<uint16_t>(v);
    if (ipv6 != nullptr)
        *ipv6 = six;
    return 0;
}

// Takes the count separately instead of reading it from the line, because mon_dw_ip also asks
// about a line that is still being filled, where only the first n entries are valid.
template <typename Line>
bool mon_line_has(const Line& line, uint32_t n, const char* host, uint16_t port)
{
    for (uint32_t i = 0; i < n; i++)
        if (line.ports[i] == port && strcasecmp(line.hosts[i], host) == 0)
            return true;
    return false;
}

// Works on the groups of both records, which need only share the names n_line, lines and n_addr. A
// null group is not allowed.
template <typename Grp>
bool mon_grp_has(const Grp* g, const char* host, uint16_t port)
{
    for (uint32_t l = 0; l < g->n_line; l++)
        if (mon_line_has(g->lines[l], g->lines[l].n_addr, host, port))
            return true;
    return false;
}

// Sees only groups linked into the record. A group created online is not among them and has to be
// asked through mon_grp_has.
template <typename Sys>
bool mon_sys_has(const Sys* sys, const char* host, uint16_t port)
{
    for (const auto* g = sys->grp_first; g != nullptr; g = g->next)
        if (mon_grp_has(g, host, port))
            return true;
    return false;
}

/* Reads one MON_DW_IP value into a new line of the group; every address
   is new in the whole file. */
template <typename Sys, typename Grp>
int32_t mon_dw_ip(Sys* sys, Grp* group, const char* value, bool gmon, const MonOut& out)
{
    // mon_priority cuts its text in place, while the untouched value is still needed for the
    // refusal texts.
    char text[MON_VALUE_MAX + 1];
    mon_copy(text, value);
    char* list = nullptr;
    DwIpLine line;
    if (mon_priority(text, &list, &line.priority) < 0) {
        out.say("Invalid MON_DW_IP value: %s!\n", value);
        return kBadValue;
    }
    // The slot is tested before any address is parsed, and the store further down relies on it.
    // Only the group monitor prints a text for this refusal.
    if (group->n_line >= MON_DW_IP_LINES) {
        if (gmon)
            out.say("cannot configure more than %d MON_DW_IP!\n", MON_DW_IP_LINES);
        return kBadValue;
    }
    ziz_cluster::MonAddrIndex* index = ziz_cluster::MonAddrIndex::of(sys);
    char* parts[DWMON_DW_IP_ADDRS];
    // The parts and the local line are sized by DWMON_DW_IP_ADDRS, so GMON_DW_IP_ADDRS must never
    // be the larger of the two.
    const uint32_t most = gmon ? GMON_DW_IP_ADDRS : DWMON_DW_IP_ADDRS;
    char listed[MON_VALUE_MAX + 1];
    snprintf(listed, sizeof listed, "%s", list);
    if (mon_split_list(listed, &line.n, parts, most) < 0) {
        out.say("Invalid MON_DW_IP value: %s!\n", value);
        return kBadValue;
    }
    for (uint32_t i = 0; i < line.n; i++) {
        if (mon_split_addr(parts[i], line.hosts[i], &line.ports[i], &line.ipv6[i], gmon) < 0) {
            out.say("Invalid MON_DW_IP value: %s!\n", parts[i]);
            return kBadValue;
        }
        // Compares with the i addresses already parsed from this same value: in "a:7000/A:7000"
        // the second is refused, because case does not count.
        bool seen = mon_line_has(line, i, line.hosts[i], line.ports[i]);
        // An active index replaces the walk over all groups, which would otherwise be repeated for
        // each address of a large file.
        if (index != nullptr) {
            seen = seen || index->has(line.hosts[i], line.ports[i]);
        } else {
            // The group's own lines are searched directly because a group created online is not in
            // the record's list. The loop then skips it if it is linked, so it is not searched
            // twice.
            seen = seen || mon_grp_has(group, line.hosts[i], line.ports[i]);
            for (const Grp* g = sys->grp_first; g != nullptr && !seen; g = g->next)
                seen = g != group && mon_grp_has(g, line.hosts[i], line.ports[i]);
        }
        if (seen) {
            out.say("Configured same ip:port[%s:%d]!\n", line.hosts[i], line.ports[i]);
            return kBadValue;
        }
    }
    // Nothing is written to the group until every address has passed, so a refused value leaves it
    // unchanged.
    auto& to = group->lines[group->n_line];
    memset(&to, 0, sizeof to);
    to.n_addr = line.n;
    to.priority = line.priority;
    for (uint32_t i = 0; i < line.n; i++) {
        // Copies the full width of the record's field, which therefore must not be wider than the
        // local one.
        memcpy(to.hosts[i], line.hosts[i], sizeof to.hosts[i]);
        to.ports[i] = line.ports[i];
        // Settled at compile time: a line type without an ipv6 field simply loses the flag, and
        // the same template serves both records.
        if constexpr (requires { to.ipv6[0]; })
            to.ipv6[i] = line.ipv6[i];
    }
    // Counted only once the line is complete, since the searches above trust n_line.
    group->n_line++;
    // The addresses enter the index only now, so a refused line leaves none behind to clash with a
    // later correct one.
    if (index != nullptr)
        for (uint32_t i = 0; i < line.n; i++)
            index->add(line.hosts[i], line.ports[i]);
    return 0;
}

/* A list of 1 to 9 numbers joined by ':', each an integer in lo..hi. */
template <typename T>
int32_t mon_split_numbers(const char* text, uint16_t* count, T* values, uint32_t lo, uint32_t hi)
{
    // The numbers are cut out in place, so the work is done on a copy and the caller's text stays
    // whole for its refusal message.
    char copy[4097];
    snprintf(copy, sizeof copy, "%s", text);
    uint16_t n = 0;
    char* p = copy;
    while (true) {
        char* colon = strchr(p, ':');
        if (colon != nullptr)
            *colon = '\0';
        // Refuses one number too many before it is stored, and also empty pieces: "7000::7001" and
        // "7000:" both fail here.
        if (n == GMON_RAFT_MAX || p[0] == '\0' || !ziz_cluster::cfg_is_integer(p))
            return kBadValue;
        const uint32_t v = ziz_cluster::cfg_decimal_u32(p);
        if (v < lo || v > hi)
            return kBadValue;
        // The bound test above makes the narrowing to T lossless, provided hi fits in T. On a
        // later refusal the values stored so far remain while the count is not set, so callers
        // should parse into a scratch array.
        values[n++] = static_cast<T>(v);
        if (colon == nullptr)
            break;
        p = colon + 1;
    }
    *count = n;
    return 0;
}

/* ---- Storing ---- */

void mon_store_file(dwmon_cfg_sys* s, K id, const char* v, uint32_t n)
{
    // No checks here: the value must have passed mon_check. The 16-bit casts rely on the table's
    // upper bounds, such as 600 for the intervals.
    switch (id) {
    case K::DwConfirm: s->dw_confirm = static_cast<int32_t>(n); break;
    case K::MessageCheck: s->message_check = static_cast<int32_t>(n); break;
    case K::TakeoverShutdown: s->takeover_shutdown = static_cast<int32_t>(n); break;
    case K::LogPath: mon_path(s->log_path, sizeof s->log_path, v); break;
    case K::LogInterval: s->log_interval = static_cast<int32_t>(n); break;
    case K::LogFileSize: s->log_file_size = static_cast<int32_t>(n); break;
    case K::LogSpaceLimit: s->log_space_limit = static_cast<int32_t>(n); break;
    case K::LogFlag: s->log_flag = static_cast<int32_t>(n); break;
    case K::HbInterval: s->hb_interval = static_cast<uint16_t>(n); break;
    case K::BroInterval: s->bro_interval = static_cast<uint16_t>(n); break;
    // Kept at full width, because its bound of 3600000 does not fit in 16 bits.
    case K::VoteInterval: s->vote_interval = n; break;
    case K::InstNum: s->inst_num = static_cast<uint16_t>(n); break;
    case K::MonId: s->mon_id = static_cast<int32_t>(n); break;
    case K::MonMid: s->mon_mid = static_cast<int32_t>(n); break;
    case K::Wallet: mon_path(s->wallet_location, sizeof s->wallet_location, v); break;
    case K::MonName: mon_copy(s->mon_name, v); break;
    default: break;
    }
}

void gmon_store_file(gmon_cfg_sys* s, K id, const char* v, uint32_t n)
{
    // Has no case for MON_LOG_PATH or MON_MID, which are group keys in this file and are stored by
    // gmon_cfg_grp_add_value.
    switch (id) {
    case K::DwConfirm: s->dw_confirm = static_cast<int32_t>(n); break;
    case K::MessageCheck: s->message_check = static_cast<int32_t>(n); break;
    case K::TakeoverShutdown: s->takeover_shutdown = static_cast<int32_t>(n); break;
    case K::LogInterval: s->log_interval = static_cast<int32_t>(n); break;
    case K::LogFileSize: s->log_file_size = static_cast<int32_t>(n); break;
    case K::LogSpaceLimit: s->log_space_limit = static_cast<int32_t>(n); break;
    case K::LogFlag: s->log_flag = static_cast<int32_t>(n); break;
    case K::HbInterval: s->hb_interval = static_cast<uint16_t>(n); break;
    case K::BroInterval: s->bro_interval = static_cast<uint16_t>(n); break;
    case K::VoteInterval: s->vote_interval = n; break;
    case K::InstNum: s->inst_num = static_cast<uint16_t>(n); break;
    case K::MonId: s->mon_id = static_cast<int32_t>(n); break;
    case K::Wallet: mon_path(s->wallet_location, sizeof s->wallet_location, v); break;
    case K::MonName: mon_copy(s->mon_name, v); break;
    case K::GmonPort: s->gmon_port = static_cast<uint16_t>(n); break;
    case K::GmonLogPath: mon_path(s->gmon_log_path, sizeof s->gmon_log_path, v); break;
    case K::GmonStartupCmd: mon_copy(s->gmon_startup_cmd, v); break;
    case K::GmonRestart: s->gmon_restart_interval = n; break;
    case K::GmonLogFlag: s->gmon_log_flag = static_cast<int32_t>(n); break;
    default: break;
    }
}

// Checks the host itself, because the refusal names the instance and mon_check does not know it.
// The other values must already be checked.
template <typename Inst>
int32_t mon_store_inst(Inst* inst, K id, const char* v, uint32_t n)
{
    switch (id) {
    case K::InstId: inst->inst_id = static_cast<int32_t>(n); break;
    case K::Host:
        // Longer than the field: the check's own refusal, never a cut host.
        if (strlen(v) > MON_HOST_MAX) {
            aq_fprintf_inner(stderr, "Invalid MON_HOST in [%s]!\n", inst->name);
            return kBadValue;
        }
        mon_copy(inst->host, v);
        break;
    case K::MonPort:
    // Both port keys share one field. The roles in the table let each file use only its own key,
    // so they cannot overwrite each other.
    case K::GmonInstPort: inst->port = static_cast<uint16_t>(n); break;
    case K::VotePrio: inst->vote_priority = static_cast<int32_t>(n); break;
    default: break;
    }
    return 0;
}

/* The steps every key line shares: length, table, integer form. */
int32_t mon_key_value(const char* key, const char* value, const MonRow** row, uint32_t* n)
{
    // Success does not mean a row was found: a key the ini table knows but this table lacks
    // returns 0 with a null row, and the caller has to refuse it.
    if (strlen(value) > MON_VALUE_MAX)
        return kBadValue;
    if (ini_get_other_ini_array_index(key) < 0)
        return kBadKey;
    *row = mon_row(key);
    *n = 0;
    // The number stays 0 for text keys and for keys without a row.
    if (*row != nullptr && !(*row)->text) {
        if (!ziz_cluster::cfg_is_integer(value))
            return kBadValue;
        *n = ziz_cluster::cfg_decimal_u32(value);
    }
    return 0;
}

// Both files use the same instance type, so one template covers both records. The new instance
// belongs to the record's list and is released by mon_list_free, not by the caller.
template <typename Sys>
int32_t mon_inst_create(Sys* sys, const char* name, dwmon_cfg_inst** out, const char* file)
{
    const size_t len = name != nullptr ? strlen(name) : 0;
    if (len == 0 || len > MON_NAME_MAX) {
        aq_fprintf_inner(stderr, "Invalid [inst_name], empty or length more than 16!\n");
        elog_report_ex(ELOG_ERROR, "Invalid [inst_name], empty or length more than 16!\n");
        return kBadValue;
    }
    // Groups and instances share one set of names, compared without case, so an instance cannot
    // take the name of a group either.
    if (ziz_cluster::mon_list_find(sys, name) != nullptr) {
        aq_fprintf_inner(stderr, "subname [%s] is duplicated in %s.\n", name, file != nullptr ? file : "");
        elog_report_ex(ELOG_ERROR, "subname [%s] is duplicated in %s.\n", name, file != nullptr ? file : "");
        return kDupName;
    }
    auto* inst = static_cast<dwmon_cfg_inst*>(os_malloc(sizeof(dwmon_cfg_inst)));
    if (inst == nullptr)
        return -503;
    memset(inst, 0, sizeof *inst);
    mon_copy(inst->name, name);
    // The value in force if MON_VOTE_PRIORITY is not given; the other fields start at zero.
    inst->vote_priority = 1;
    // Linked before any of its keys are read, so a key refused later leaves the instance in the
    // list.
    ziz_cluster::mon_list_append(sys->inst_first, sys->inst_last, sys->n_inst, inst);
    if (out != nullptr)
        *out = inst;
    return 0;
}

/* An instance key of either file: the row must be one of the file's
   instance keys. */
int32_t mon_inst_add(dwmon_cfg_inst* inst, const char* key, const char* value, bool gmon)
{
    const MonRow* row = nullptr;
    uint32_t n = 0;
    const int32_t rc = mon_key_value(key, value, &row, &n);
    if (rc < 0)
        return rc;
    // The role decides which file accepts the key: MON_PORT passes for zqmonitor.ini and
    // GMON_INST_PORT for zqgrpmon.ini. A null instance means no instance section has been opened
    // yet.
    if (row == nullptr || (gmon ? row->gmon : row->mon) != Role::kInst || inst == nullptr)
        return kBadKey;
    // The host is left to mon_store_inst, whose text names the section.
    if (row->rule != Rule::kHost && mon_check(*row, gmon, value, n, MonOut{nullptr}) < 0)
        return kBadValue;
    return mon_store_inst(inst, row->id, value, n);
}

}  // namespace

namespace ziz_cluster {

// Adds one key line to the zqmonitor record. A file-wide key is stored in sys whether or not a
// group is given, while a group key needs one. With from_message set, the keys that name local
// paths are refused.
int32_t dwmon_add_value_low(dwmon_cfg_sys* sys, dwmon_cfg_grp* group, const char* key, const char* value,
                            bool from_message)
{
    // Looked up before the shared steps because only the row tells whether a missing group is
    // acceptable.
    const MonRow* row = mon_row(key);
    const bool file_wide = row != nullptr && row->mon == Role::kFile;
    if (group == nullptr && !file_wide) {
        aq_fprintf_inner(stderr, "Invalid [group_name] or the file contains unrecognized characters!\n");
        return kBadValue;
    }
    uint32_t n = 0;
    int32_t rc = mon_key_value(key, value, &row, &n);
    if (rc < 0)
        return rc;
    // Instance keys end here, as do the keys that only the group monitor knows.
    if (row == nullptr || (row->mon != Role::kFile && row->mon != Role::kGroup))
        return kBadKey;
    // No peer chooses where a monitor logs or finds its wallet.
    if (from_message && (row->id == K::LogPath || row->id == K::Wallet))
        return kBadKey;
    const MonOut out{nullptr};
    // The group cannot be null at this point: this rule belongs to a group key, and a group key
    // without a group was refused at the top.
    if (row->rule == Rule::kDwIp)
        return mon_dw_ip(sys, group, value, false, out);
    if ((rc = mon_check(*row, false, value, n, out)) < 0)
        return rc;
    // MON_INST_OGUID is the one group key left once the address lines are handled, so the other
    // branch need not look at the id. A further group key would need a switch here.
    if (row->mon == Role::kFile)
        mon_store_file(sys, row->id, value, n);
    else
        group->oguid = static_cast<int32_t>(n);
    return 0;
}

// Reader callback that opens a group section. The cursor moves only on success, so a refused name
// does not replace the group that was current.
int32_t dwmon_read_create(void*, void* record, const char* name, ini_other_cursor* cursor, const char* path)
{
    dwmon_cfg_grp* g = nullptr;
    const int32_t rc = dwmon_cfg_grp_create(static_cast<dwmon_cfg_sys*>(record), name, &g, path);
    if (rc == 0)
        cursor->current = g;
    return rc;
}

// Relies on dwmon_read_create having set cursor->current. While that is null, only file-wide keys
// are accepted.
int32_t dwmon_read_add(void*, void* record, ini_other_cursor* cursor, const char* key, const char* value, const char*)
{
    return dwmon_cfg_grp_add_value(static_cast<dwmon_cfg_sys*>(record), static_cast<dwmon_cfg_grp*>(cursor->current),
                                   key, value);
}

// Instances have a cursor slot of their own, current2, so opening one does not disturb the current
// group.
int32_t dwmon_read_inst_create(void*, void* record, const char* name, ini_other_cursor* cursor, const char* path)
{
    dwmon_cfg_inst* i = nullptr;
    const int32_t rc = dwmon_cfg_inst_create(static_cast<dwmon_cfg_sys*>(record), name, &i, path);
    if (rc == 0)
        cursor->current2 = i;
    return rc;
}

int32_t dwmon_read_inst_add(void*, void* record, ini_other_cursor* cursor, const char* key, const char* value,
                            const char*)
{
    return dwmon_cfg_inst_add_value(static_cast<dwmon_cfg_sys*>(record),
                                    static_cast<dwmon_cfg_inst*>(cursor->current2), key, value);
}

// The null buffer and the 0 select reading from file: refusals go to the console and the group is
// linked into the record.
int32_t gmon_read_create(void*, void* record, const char* name, ini_other_cursor* cursor, const char* path)
{
    gmon_cfg_grp* g = nullptr;
    const int32_t rc = gmon_cfg_grp_create(static_cast<gmon_cfg_sys*>(record), name, &g, path, nullptr, 0);
    if (rc == 0)
        cursor->current = g;
    return rc;
}

int32_t gmon_read_add(void*, void* record, ini_other_cursor* cursor, const char* key, const char* value, const char*)
{
    return gmon_cfg_grp_add_value(static_cast<gmon_cfg_sys*>(record), static_cast<gmon_cfg_grp*>(cursor->current),
                                  key, value, nullptr, 0);
}

int32_t gmon_read_inst_create(void*, void* record, const char* name, ini_other_cursor* cursor, const char* path)
{
    gmon_cfg_inst* i = nullptr;
    const int32_t rc = gmon_cfg_inst_create(static_cast<gmon_cfg_sys*>(record), name, &i, path);
    if (rc == 0)
        cursor->current2 = i;
    return rc;
}

int32_t gmon_read_inst_add(void*, void* record, ini_other_cursor* cursor, const char* key, const char* value,
                           const char*)
{
    return gmon_cfg_inst_add_value(static_cast<gmon_cfg_sys*>(record), static_cast<gmon_cfg_inst*>(cursor->current2),
                                   key, value);
}

}  // namespace ziz_cluster

extern "C" {

// Refuses an empty, overlong, reserved or already used name before anything is allocated, so a
// refusal leaves the record unchanged. On success the record's list owns the group, and out, which
// may be null, merely points at it.
int32_t dwmon_cfg_grp_create(dwmon_cfg_sys* sys, const char* name, dwmon_cfg_grp** out, const char* file)
{
    const size_t len = name != nullptr ? strlen(name) : 0;
    if (len == 0 || len > MON_NAME_MAX) {
        aq_fprintf_inner(stderr, "Invalid [group_name], empty or length more than 16!\n");
        elog_report_ex(ELOG_ERROR, "Invalid [group_name], empty or length more than 16!\n");
        return kBadValue;
    }
    char copy[MON_NAME_MAX + 1];
    // Fits because the length was tested above; len + 1 takes the terminator along.
    memcpy(copy, name, len + 1);
    if (dw2_check_include_key_str(copy)) {
        static const char kText[] =
            "Invalid group name[%s], cannot use same string which was used in zqmonitor command.\n";
        aq_fprintf_inner(stderr, kText, copy);
        elog_report_ex(ELOG_ERROR, kText, copy);
        return kBadValue;
    }
    if (ziz_cluster::mon_list_find(sys, copy) != nullptr) {
        if (file != nullptr) {
            aq_fprintf_inner(stderr, "subname [%s] is duplicated in %s.\n", copy, file);
            elog_report_ex(ELOG_ERROR, "subname [%s] is duplicated in %s.\n", copy, file);
        } else {
            aq_fprintf_inner(stderr, "subname [%s] is duplicated. Check zqgrpmon.ini\n", copy);
            elog_report_ex(ELOG_ERROR, "subname [%s] is duplicated. Check zqgrpmon.ini\n", copy);
        }
        return kDupName;
    }
    auto* g = static_cast<dwmon_cfg_grp*>(os_malloc(sizeof(dwmon_cfg_grp)));
    if (g == nullptr)
        return -503;
    // Zeroing also sets n_line to 0, which the address searches and mon_dw_ip depend on.
    memset(g, 0, sizeof *g);
    mon_copy(g->name, copy);
    ziz_cluster::mon_list_append(sys->grp_first, sys->grp_last, sys->n_grp, g);
    if (out != nullptr)
        *out = g;
    return 0;
}

int32_t dwmon_cfg_inst_create(dwmon_cfg_sys* sys, const char* name, dwmon_cfg_inst** out, const char* file)
{
    return mon_inst_create(sys, name, out, file);
}

// Values from this entry count as local, so the log and wallet paths may be set.
int32_t dwmon_cfg_grp_add_value(dwmon_cfg_sys* sys, dwmon_cfg_grp* group, const char* key, const char* value)
{
    return ziz_cluster::dwmon_add_value_low(sys, group, key, value, false);
}

int32_t dwmon_cfg_inst_add_value(dwmon_cfg_sys*, dwmon_cfg_inst* inst, const char* key, const char* value)
{
    return mon_inst_add(inst, key, value, false);
}

void* dwmon_cfg_find_by_name(dwmon_cfg_sys* sys, const char* name)
{
    return ziz_cluster::mon_list_find(sys, name);
}

// Writes into text, and the returned list points into it; pass a writable buffer that outlives the
// list.
int32_t dwmon_cfg_get_takeover_priority(char* text, char** list, uint32_t* priority)
{
    return mon_priority(text, list, priority);
}

int32_t dwmon_cfg_get_ip_port_str(char* list, uint32_t* count, char** parts, uint32_t capacity)
{
    return mon_split_list(list, count, parts, capacity);
}

// Accepts host names as well as addresses, and does not report whether the host was written in
// brackets.
int32_t dwmon_cfg_split_ip_port(const char* part, char* host, uint16_t* port)
{
    return mon_split_addr(part, host, port, nullptr, false);
}

int32_t dwmon_check_ip_port_exist(dwmon_cfg_sys* sys, const char* host, uint16_t port)
{
    return mon_sys_has(sys, host, port) ? 1 : 0;
}

// Returns 1 if the name is one of two command words, ignoring case. The name is trimmed in place,
// so it must be writable; gmon_cfg_grp_create makes use of this and stores the trimmed copy.
int32_t gmon_cfg_include_key_str(char* name)
{
    if (name == nullptr)
        return 0;
    ziz_cluster::cfg_trim_right(name);
    return strcasecmp(name, "state") == 0 || strcasecmp(name, "global") == 0 ? 1 : 0;
}

// With online set, the new group is checked against the record but not linked into it: the caller
// receives it through out, must pass a non-null out and has to link or free it. Refusals then go
// to message instead of the console.
int32_t gmon_cfg_grp_create(gmon_cfg_sys* sys, const char* name, gmon_cfg_grp** out, const char* file,
                            char* message, int32_t online)
{
    const MonOut say{online != 0 ? message : nullptr};
    const size_t len = name != nullptr ? strlen(name) : 0;
    if (len == 0 || len > MON_NAME_MAX) {
        say.say("Invalid [group_name], empty or length more than 16!\n");
        return kBadValue;
    }
    char copy[MON_NAME_MAX + 1];
    memcpy(copy, name, len + 1);
    if (gmon_cfg_include_key_str(copy)) {
        say.say("Invalid group name[%s], cannot use same string which was used in zqgrpmon command.\n", copy);
        return kBadValue;
    }
    // Runs after the trimming, so a name that differs from an existing one only in trimmed
    // characters or in case is still a duplicate.
    if (ziz_cluster::mon_list_find(sys, copy) != nullptr) {
        say.say("subname [%s] is duplicated in %s.\n", copy, file != nullptr ? file : "");
        return kDupName;
    }
    auto* g = static_cast<gmon_cfg_grp*>(os_malloc(sizeof(gmon_cfg_grp)));
    if (g == nullptr)
        return -503;
    memset(g, 0, sizeof *g);
    mon_copy(g->name, copy);
    // Only file reading links the group at once.
    if (online == 0)
        ziz_cluster::mon_list_append(sys->grp_first, sys->grp_last, sys->n_grp, g);
    if (out != nullptr)
        *out = g;
    return 0;
}

int32_t gmon_cfg_inst_create(gmon_cfg_sys* sys, const char* name, gmon_cfg_inst** out, const char* file)
{
    return mon_inst_create(sys, name, out, file);
}

// Adds one key line to the group monitor's record, in the file or online. It repeats the steps of
// mon_key_value instead of calling it, because here each refusal has a text that may have to reach
// the caller's message buffer.
int32_t gmon_cfg_grp_add_value(gmon_cfg_sys* sys, gmon_cfg_grp* group, const char* key_in, const char* value_in,
                               char* message, int32_t online)
{
    const MonOut out{online != 0 ? message : nullptr};
    char key[MON_VALUE_MAX + 2];
    char value[MON_VALUE_MAX + 2];
    const char* k = key_in;
    const char* v = value_in;
    while (*k == ' ' || *k == '\t')
        k++;
    while (*v == ' ' || *v == '\t')
        v++;
    // One past the limit is enough to know a value is too long.
    snprintf(key, sizeof key, "%s", k);
    snprintf(value, sizeof value, "%s", v);
    ziz_cluster::cfg_trim_right(key);
    ziz_cluster::cfg_trim_right(value);
    const MonRow* row = mon_row(key);
    // Online changes are limited to group keys, so a file-wide setting such as GMON_PORT cannot be
    // altered this way.
    if (online != 0) {
        if (row == nullptr || row->gmon != Role::kGroup) {
            out.say("Only allow configure group info!\n");
            return kBadValue;
        }
    } else if (group == nullptr && (row == nullptr || row->gmon != Role::kFile)) {
        out.say("Invalid [group_name] or the file contains unrecognized characters!\n");
        return kBadValue;
    }
    if (strlen(value) > MON_VALUE_MAX) {
        out.say("Value is overlength.\n");
        return kBadValue;
    }
    if (ini_get_other_ini_array_index(key) < 0) {
        out.say("Invalid configuration para.\n");
        return kBadKey;
    }
    uint32_t n = 0;
    if (row != nullptr && !row->text) {
        if (!ziz_cluster::cfg_is_integer(value)) {
            out.say("This configuration para should be integer.\n");
            return kBadValue;
        }
        n = ziz_cluster::cfg_decimal_u32(value);
    }
    // Stops keys without a row, instance keys, and group keys that came online without a group.
    // Everything below may use row, and group as well for a group key.
    if (row == nullptr || (row->gmon != Role::kFile && row->gmon != Role::kGroup) ||
        (row->gmon == Role::kGroup && group == nullptr))
        return kBadKey;
    if (row->rule == Rule::kDwIp)
        return mon_dw_ip(sys, group, value, true, out);
    // Handled apart from mon_check because these texts take the value itself as "%s", not two
    // bounds.
    if (row->rule == Rule::kPorts || row->rule == Rule::kPrios) {
        uint16_t count = 0;
        // Parsed into local arrays first, so a bad list leaves the group's earlier one intact.
        uint16_t ports[GMON_RAFT_MAX];
        uint32_t prios[GMON_RAFT_MAX];
        const int32_t rc = row->rule == Rule::kPorts ? gmon_cfg_split_port_str(value, &count, ports)
                                                     : gmon_cfg_split_priority_str(value, &count, prios);
        if (rc < 0) {
            out.say(row->msg, value);
            return kBadValue;
        }
        if (row->rule == Rule::kPorts) {
            // A repeated line replaces the whole list and does not extend it. The full array is
            // copied, but only the first count entries hold parsed numbers. Ports and priorities
            // are not compared in length here.
            memcpy(group->raft_ports, ports, sizeof ports);
            group->n_raft_port = count;
        } else {
            memcpy(group->raft_prios, prios, sizeof prios);
            group->n_raft_prio = count;
        }
        return 0;
    }
    const int32_t rc = mon_check(*row, true, value, n, out);
    if (rc < 0)
        return rc;
    if (row->gmon == Role::kFile) {
        gmon_store_file(sys, row->id, value, n);
        return 0;
    }
    // The group keys with a single value. The lists and the address lines have already returned
    // above.
    switch (row->id) {
    case K::InstOguid: group->oguid = static_cast<int32_t>(n); break;
    case K::LogPath: mon_path(group->log_path, sizeof group->log_path, value); break;
    case K::MonMid: group->mon_mid = static_cast<int32_t>(n); break;
    case K::StartupCmd: mon_copy(group->startup_cmd, value); break;
    default: break;
    }
    return 0;
}

int32_t gmon_cfg_inst_add_value(gmon_cfg_sys*, gmon_cfg_inst* inst, const char* key, const char* value)
{
    return mon_inst_add(inst, key, value, true);
}

void* gmon_cfg_find_by_name(gmon_cfg_sys* sys, const char* name)
{
    return ziz_cluster::mon_list_find(sys, name);
}

int32_t gmon_cfg_get_takeover_priority(char* text, char** list, uint32_t* priority)
{
    return mon_priority(text, list, priority);
}

// Cuts the list in place, and the parts stay valid only as long as it does.
int32_t gmon_cfg_get_ip_port_str(char* list, uint32_t* count, char** parts, uint32_t capacity)
{
    return mon_split_list(list, count, parts, capacity);
}

// Stricter than the zqmonitor form: a host without brackets must be an IPv4 address, so names are
// refused. The ipv6 flag may be null if it is not wanted.
int32_t gmon_cfg_split_ip_port(const char* part, char* host, uint16_t* port, uint32_t* ipv6)
{
    return mon_split_addr(part, host, port, ipv6, true);
}

int32_t gmon_check_ip_port_exist(gmon_cfg_sys* sys, const char* host, uint16_t port)
{
    return mon_sys_has(sys, host, port) ? 1 : 0;
}

// Looks at this one group only, so it also works for a group created online that no record holds
// yet.
int32_t gmon_check_grp_ip_port_exist(gmon_cfg_grp* group, const char* host, uint16_t port)
{
    return mon_grp_has(group, host, port) ? 1 : 0;
}

// The ports array needs room for GMON_RAFT_MAX entries. The bounds repeat those of the
// MON_RAFT_PORT row and must be changed together with them.
int32_t gmon_cfg_split_port_str(const char* text, uint16_t* count, uint16_t* ports)
{
    return mon_split_numbers(text, count, ports, 1024, 65534);
}

// Same form as the port list, with each number from 1 to 9: "1:3:2" gives three values, while
// "1:10" is refused.
int32_t gmon_cfg_split_priority_str(const char* text, uint16_t* count, uint32_t* values)
{
    return mon_split_numbers(text, count, values, 1, 9);
}

// Hands out the one static record, which must not be freed. No lock is taken here.
gmon_cfg_sys* gmon_cfg_sys_get(void)
{
    return &g_gmon_cfg_sys;
}

// The record starts zeroed, so 0 means that no MON_ID has been stored; a valid one is 1 to 9.
int32_t gmon_cfg_get_self_id(void)
{
    return g_gmon_cfg_sys.mon_id;
}

}  // extern "C"
