/* Two small forms of the archive configuration: the archive-info block
   that carries a node's LOCAL and REMOTE folders to the other nodes of a
   cluster (and the check that the folders of two nodes fit together), and
   the settings clause of a destination to add or change. */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <string_view>

#include "base/byte_order.h"
#include "base/ini_para_no.h"
#include "instcfg/arch_cfg.h"
#include "instcfg/instcfg_local.h"
#include "instcfg/mal_cfg_low.h"
#include "os/mem_obj.h"
#include "paramfiles/msg_bytes.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"

namespace {

using ziz_instcfg::kNoMemory;
// Returned for a clause that is empty or ends in a comma, and for an item without '=', key or
// value.
constexpr int32_t kBadClause = -804;
using ziz_instcfg::kBadType;
constexpr int32_t kBadAttribute = -816;
constexpr int32_t kNotPositive = -818;
using ziz_instcfg::kTooLong;
constexpr int32_t kTimerTooLong = -954;
constexpr int32_t kBadHang = -957;
constexpr int32_t kNotMirrored = -974;
constexpr int32_t kIpTooLong = -998;
constexpr int32_t kSharedPath = -1521;
constexpr int32_t kBadArgument = -4702;
using ziz_instcfg::kBadBlock;

// Longest DEST value in bytes. With its terminator the copy takes up to 273 bytes, so the caller's
// dest buffer must hold at least that many.
constexpr size_t kClauseDestMax = 272;
// One byte below the field size, which leaves room for the terminator. Encoder and decoder share
// the limit, so a folder cut to it here is accepted by the peer.
constexpr size_t kArchPathMax = ARCH_PATH_TEXT_SIZE - 1;
constexpr size_t kInstMax = ARCH_INST_TEXT_SIZE - 1;

// Both arch_cfg_info_len_calc and arch_cfg_info_encode select records with this test; they must
// agree, or the measured size would not fit the block.
bool in_block(const arch_cfg* a) { return a->type == ARCH_TYPE_LOCAL || a->type == ARCH_TYPE_REMOTE; }

// A LOCAL folder belongs to this node, so its own instance name goes out; a REMOTE record sends
// the text held in timer_name.
const char* block_instance(const arch_cfg* a)
{
    return a->type == ARCH_TYPE_LOCAL ? ini_get_instance_name() : a->timer_name;
}

void free_remote_items(mem_ctx* mem, arch_dest_list* list)
{
    // The next pointer is read before the item is freed. The list is reset afterwards, so freeing
    // it a second time does nothing.
    for (auto* i = static_cast<arch_remote_item*>(list->first); i != nullptr;) {
        arch_remote_item* next = i->next;
        mem_free(mem, i);
        i = next;
    }
    *list = arch_dest_list{};
}

// One length-prefixed text of the peer's block, checked against what is
// left and against its field before anything is copied.
bool take_text(const uint8_t* entries, uint32_t length, uint32_t* at, size_t most, char* field)
{
    // *at never passes length, so the unsigned subtraction cannot wrap. A single leftover byte
    // cannot hold the two-byte length and is refused.
    if (length - *at < 2)
        return false;
    const uint16_t n = zq_get_le16(entries + *at);
    *at += 2;
    // With length 20 and the prefix at 10, the text starts at 12 and may take at most 8 bytes. The
    // limit on n also keeps the terminator inside the field.
    if (n > most || length - *at < n)
        return false;
    memcpy(field, entries + *at, n);
    field[n] = '\0';
    *at += n;
    return true;
}

// Turns the entries into a list in block order, one item per folder. The block does not say
// whether instance names follow the paths, so with_inst must match the value used for encoding. A
// length of 0 gives an empty list and success; on failure the list comes back empty with nothing
// left to free.
int32_t read_peer(mem_ctx* mem, const uint8_t* entries, uint32_t length, int32_t with_inst, arch_dest_list* list)
{
    *list = arch_dest_list{};
    uint32_t at = 0;
    while (at < length) {
        auto* item = static_cast<arch_remote_item*>(mem_malloc_ex(mem, sizeof(arch_remote_item), __FILE__, __LINE__));
        if (item == nullptr) {
            free_remote_items(mem, list);
            return kNoMemory;
        }
        // Zeroing leaves next null and, when no instance is sent, inst pointing at an empty text.
        memset(static_cast<void*>(item), 0, sizeof *item);
        item->path = item->path_text;
        item->inst = item->inst_text;
        // The path comes first and then the instance, the order in which arch_cfg_info_encode
        // writes them. The item is not linked yet at this point, so a refusal frees it apart from
        // the list.
        if (!take_text(entries, length, &at, kArchPathMax, item->path_text) ||
            (with_inst == 1 && !take_text(entries, length, &at, kInstMax, item->inst_text))) {
            mem_free(mem, item);
            free_remote_items(mem, list);
            return kBadBlock;
        }
        item->prev = static_cast<arch_remote_item*>(list->last);
        if (list->last != nullptr)
            static_cast<arch_remote_item*>(list->last)->next = item;
        else
            list->first = item;
        list->last = item;
        list->count++;
    }
    return 0;
}

// Paths compare with case, instance names without. A null inst asks for the path alone.
bool peer_has(const arch_dest_list& peer, const char* path, const char* inst)
{
    for (auto* p = static_cast<const arch_remote_item*>(peer.first); p != nullptr; p = p->next)
        if (strcmp(p->path, path) == 0 && (inst == nullptr || strcasecmp(p->inst, inst) == 0))
            return true;
    return false;
}

// Shared folders: every own REMOTE folder must be in the peer's block
// with its instance, and at least one own LOCAL folder too.
int32_t compare_shared(void* ctx, const arch_dest_list& own, const arch_dest_list& peer, uint8_t peer_node)
{
    uint32_t remotes = 0;
    const char* self = ini_get_instance_name();
    // Entries whose instance is not this node's are counted as REMOTE ones.
    for (auto* i = static_cast<const arch_dest_item*>(own.first); i != nullptr; i = i->next)
        remotes += strcasecmp(i->inst, self) != 0;
    const uint32_t nodes = ini_get_value2(ctx, INI_PARA_ZSC_NODE);
    // With three nodes, two entries of other instances are needed, since 2 + 1 == 3. A peer_node
    // at or above the node count goes on to the folder comparison whatever that count is. An empty
    // own list is refused in the next test.
    const bool compare = own.count == 0 || remotes + 1 == nodes || nodes <= peer_node;
    if (!compare || own.count == 0)
        return kNotMirrored;
    bool matched = false;
    for (auto* i = static_cast<const arch_dest_item*>(own.first); i != nullptr; i = i->next) {
        // A missing REMOTE folder ends the check at once, while a missing LOCAL one does not: one
        // LOCAL folder known to the peer is enough.
        const bool found = peer_has(peer, i->dest, i->inst);
        if (strcasecmp(i->inst, self) != 0 && !found)
            return kNotMirrored;
        if (strcasecmp(i->inst, self) == 0 && found)
            matched = true;
    }
    return matched ? 0 : kNotMirrored;
}

std::string_view trim(std::string_view t)
{
    // Only spaces and tabs count as blanks. The result is a view into the same text; for "  ab "
    // from is 2, the last kept position is 3 and the length is 2. A text of blanks alone gives an
    // empty view.
    const size_t from = t.find_first_not_of(" \t");
    if (from == std::string_view::npos)
        return {};
    return t.substr(from, t.find_last_not_of(" \t") - from + 1);
}

// An unsigned value of the clause: one leading '+' is allowed.
int32_t unsigned_value(std::string_view text, uint64_t* out)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // The sign is tested after the '+' is gone, so "+-5" is refused as well as "-5", and so is
    // "-0".
    if (!text.empty() && text.front() == '-')
        return kNotPositive;
    // A view need not end in a terminator, so the number is read from a terminated copy.
    std::string copy(text);
    return ziz_instcfg::auto_number(copy.data(), out) ? 0 : kNotPositive;
}

// Unlike unsigned_value this has no sign rule of its own; what counts as a number is left to
// auto_number.
int32_t integer_value(std::string_view text, uint64_t* out)
{
    std::string copy(text);
    return ziz_instcfg::auto_number(copy.data(), out) ? 0 : kNotPositive;
}

constexpr const char* kClauseTypes[] = {"REALTIME", "ASYNC", "SYNC", "LOCAL", "TIMELY", "REMOTE", "RAFT", "LEARNER",
                                        "SUBSCRIBE"};

int32_t clause_type(const std::string& value, arch_cfg* record)
{
    // The lookup gets the table's spelling, not the caller's, so "async" and "ASYNC" give the same
    // type. A name outside the table is refused before any lookup.
    for (const char* name : kClauseTypes)
        if (strcasecmp(value.c_str(), name) == 0) {
            record->type = arch_cfg_get_arch_type_by_name(name);
            return 0;
        }
    return kBadType;
}

bool is(std::string_view key, const char* name)
{
    // The sizes are compared first because key is not terminated; this also keeps a prefix such as
    // "FILE" from matching "FILE_SIZE".
    return key.size() == strlen(name) && strncasecmp(key.data(), name, key.size()) == 0;
}

int32_t copy_field(char* field, size_t size, const std::string& value, size_t most, int32_t code)
{
    // The length is tested before the copy, as snprintf would cut a long value silently. A refused
    // value leaves the field as it was.
    if (value.size() > most)
        return code;
    snprintf(field, size, "%s", value.c_str());
    return 0;
}

// A setting stored as given and then tested against its range.
int32_t ranged(std::string_view text, uint64_t most, bool low16, uint32_t* field)
{
    uint64_t v = 0;
    const int32_t rc = integer_value(text, &v);
    if (rc != 0)
        return rc;
    // Without low16 the full 64-bit value is tested, so 4294967297 is refused although its lower
    // 32 bits are 1.
    const uint64_t tested = low16 ? (v & 0xFFFF) : v;
    *field = static_cast<uint32_t>(low16 ? tested : v);
    return tested <= most ? 0 : kBadArgument;
}

int32_t ranged16(std::string_view text, uint64_t most, uint16_t* field)
{
    uint32_t v = 0;
    const int32_t rc = ranged(text, most, true, &v);
    // After kNotPositive no number was read and the field keeps its content; with the other
    // results v holds the value that was tested.
    if (rc != kNotPositive)
        *field = static_cast<uint16_t>(v);
    return rc;
}

// One item of the clause: 0 or the refusal; *dest_too_long tells the one
// exit that leaves the mask alone.
int32_t clause_item(std::string_view key, std::string_view raw, arch_cfg* r, char* dest, uint16_t* mask,
                    uint32_t* vote, bool* dest_too_long)
{
    const std::string value(raw);
    uint64_t v = 0;
    int32_t rc = 0;
    // Mask bits are set only after a value has been accepted. Some keys, such as TYPE, DEST and
    // ARCH_DEST_IP, set none, so the mask alone does not tell which keys were given.
    if (is(key, "TYPE"))
        return clause_type(value, r);
    if (is(key, "DEST")) {
        // The flag makes arch_cfg_parse_sql skip its final mask step.
        if (value.size() > kClauseDestMax) {
            *dest_too_long = true;
            return kTooLong;
        }
        memcpy(dest, value.c_str(), value.size() + 1);
        return 0;
    }
    // Both keys fill timer_name, so the later one in a clause replaces the earlier. They differ in
    // the longest value and in the code for exceeding it.
    if (is(key, "INCOMING_PATH") || is(key, "ARCH_TIMER_NAME")) {
        const bool path = is(key, "INCOMING_PATH");
        rc = copy_field(r->timer_name, sizeof r->timer_name, value, path ? kArchPathMax : 127, path ? kTooLong : kTimerTooLong);
        if (rc == 0)
            *mask |= 0x100;
        return rc;
    }
    if (is(key, "HANG_FLAG")) {
        // Exactly one digit is accepted: "7" passes, "12" and "-1" do not.
        if (value.size() != 1 || value[0] < '0' || value[0] > '9')
            return kBadHang;
        r->hang_flag = static_cast<uint16_t>(value[0] - '0');
        *mask |= 0x100;
        return 0;
    }
    if (is(key, "ARCH_DEST_IP"))
        return copy_field(r->dest_ip, sizeof r->dest_ip, value, ARCH_CFG_IP_MAX, kIpTooLong);
    // The bit does two jobs: it picks the field in the switch below and is added to the mask. Two
    // rows with the same bit would therefore end up in the same field.
    struct Unsigned {
        const char* key;
        uint16_t bit;
    };
    static constexpr Unsigned kUnsigned[] = {{"FILE_SIZE", 0x01},           {"SPACE_LIMIT", 0x02},
                                             {"ARCH_RECOVER_TIME", 0x08},   {"ARCH_FLUSH_BUF_SIZE", 0x100},
                                             {"ARCH_SEND_DELAY", 0x80},     {"ARCH_SUBSCRIBE_MODE", 0x20},
                                             {"ARCH_THRESHOLD_PER_SECOND", 0x40}};
    for (const Unsigned& u : kUnsigned) {
        if (!is(key, u.key))
            continue;
        rc = unsigned_value(value, &v);
        if (rc != 0)
            return rc;
        switch (u.bit) {
        case 0x01: r->file_size = static_cast<uint16_t>(v); break;
        case 0x02: r->space_limit = static_cast<uint32_t>(v); break;
        case 0x08:
            // Accepts 1 to 86400; 0 and 86401 are refused before either field changes. The
            // configured and the current recover time are set together.
            if (v < 1 || v > 86400)
                return kBadArgument;
            r->recover_time = r->cur_recover_time = static_cast<uint32_t>(v);
            break;
        case 0x100: r->flush_buf_size = static_cast<uint32_t>(v); break;
        case 0x80: r->send_delay = static_cast<uint16_t>(v); break;
        default:
            // Bits 0x20 and 0x40 both arrive here. They turn a record without a type into a
            // SUBSCRIBE one, but a TYPE read earlier is kept and a TYPE read later replaces it.
            if (u.bit == 0x20)
                r->subscribe_mode = static_cast<uint16_t>(v);
            else
                r->threshold_per_second = static_cast<uint16_t>(v);
            if (r->type == ARCH_TYPE_NONE)
                r->type = ARCH_TYPE_SUBSCRIBE;
            break;
        }
        *mask |= u.bit;
        return 0;
    }
    if (is(key, "RAFT_VOTE_INTERVAL")) {
        rc = integer_value(value, &v);
        if (rc != 0)
            return rc;
        const uint64_t hb = arch_cfg_sys_get_raft_hb_interval();
        // Zero skips the bounds. Other values need at least 10 and at least twice the heartbeat
        // interval: with a heartbeat of 1000, 1999 is refused and 2000 accepted, while with 3 the
        // floor of 10 decides.
        if (v != 0 && (v < 10 || v > 3600000 || v < 2 * hb))
            return kBadArgument;
        *vote = static_cast<uint32_t>(v);
        *mask |= 0x04;
        return 0;
    }
    if (is(key, "WAIT_APPLY"))
        return ranged(value, 1, false, &r->wait_apply);
    if (is(key, "ARCH_FAILOVER")) {
        rc = ranged(value, 1, false, &r->failover);
        if (rc == 0)
            *mask |= 0x10;
        return rc;
    }
    if (is(key, "ARCH_DEST_PORT"))
        return ranged16(value, 65534, &r->dest_port);
    // The bound of 31 fits arch_cfg_get_raft_center_arr, which uses ids 0 to 31 as array slots.
    if (is(key, "ARCH_DEST_ID"))
        return ranged16(value, 31, &r->dest_id);
    if (is(key, "ARCH_CENTER_ID"))
        return ranged16(value, 18, &r->center_id);
    if (is(key, "ARCH_DISTRICT_ID"))
        return ranged(value, 18, false, &r->district_id);
    if (is(key, "ARCH_CENTER_COMMIT"))
        return ranged(value, 1, false, &r->center_commit);
    if (is(key, "ARCH_VOTE_PRIORITY"))
        return ranged(value, 18, false, &r->vote_priority);
    return kBadAttribute;
}

// Items are applied from left to right, and the first refusal stops the work. What earlier items
// put into the record, dest and mask stays there, and a repeated key takes its last value.
int32_t parse_items(char* text, arch_cfg* record, char* dest, uint16_t* mask, uint32_t* vote, bool* dest_too_long)
{
    std::string_view rest(text);
    for (;;) {
        // Reached at the start for an empty text and after a trailing comma: "TYPE=SYNC," applies
        // its item and is then refused.
        if (rest.empty())
            return kBadClause;
        const size_t eq = rest.find('=');
        const size_t comma = rest.find(',');
        // A comma before the first '=' means an item without a value, as in "FILE_SIZE,TYPE=SYNC".
        // Only the first '=' splits, so "DEST=a=b" gives the value "a=b", but a value cannot
        // contain a comma.
        if (eq == std::string_view::npos || eq == 0 || (comma != std::string_view::npos && comma < eq))
            return kBadClause;
        const std::string_view key = trim(rest.substr(0, eq));
        const std::string_view value =
            trim(comma == std::string_view::npos ? rest.substr(eq + 1) : rest.substr(eq + 1, comma - eq - 1));
        if (key.empty() || value.empty())
            return kBadClause;
        const int32_t rc = clause_item(key, value, record, dest, mask, vote, dest_too_long);
        if (rc != 0)
            return rc;
        if (comma == std::string_view::npos)
            return 0;
        rest.remove_prefix(comma + 1);
    }
}

} // namespace

extern "C" {

uint32_t arch_cfg_info_len_calc(int32_t with_inst)
{
    // The 4 bytes are the length field in front. One folder "/arch" gives 4 + 2 + 5 = 11 bytes;
    // with the instance "N1" it is 2 + 2 more, 15 in all.
    uint32_t n = 4;
    for (const arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next) {
        if (!in_block(a))
            continue;
        n += 2 + static_cast<uint32_t>(strnlen(a->dest, kArchPathMax));
        if (with_inst == 1)
            n += 2 + static_cast<uint32_t>(strnlen(block_instance(a), kInstMax));
    }
    return n;
}

// Returns the bytes used including the length field, or 0 when the block is refused.
uint32_t arch_cfg_info_encode(uint8_t* buffer, uint32_t offset, uint32_t size, int32_t with_inst)
{
    // A folder added since the block was measured does not pass the end:
    // the block is refused whole.
    if (buffer == nullptr || offset > size || size - offset < 4)
        return 0;
    // Writing starts behind the length field, which can be filled in only once the size of the
    // entries is known. The test above keeps size - offset - 4 from wrapping.
    ziz_paramfiles::MsgOut out(buffer + offset + 4, size - offset - 4);
    for (const arch_cfg* a = g_arch_cfg_sys.first; a != nullptr; a = a->next) {
        if (!in_block(a))
            continue;
        const char* texts[2] = {a->dest, block_instance(a)};
        const size_t limits[2] = {kArchPathMax, kInstMax};
        for (int k = 0; k < (with_inst == 1 ? 2 : 1); k++) {
            const uint16_t n = static_cast<uint16_t>(strnlen(texts[k], limits[k]));
            out.u16(n);
            out.bytes(texts[k], n);
        }
    }
    // The upper bound keeps the returned total, entries + 4, within 0x7FFFFFFF.
    if (!out.ok() || out.size() > 0x7FFFFFFF - 4)
        return 0;
    const uint32_t entries = static_cast<uint32_t>(out.size());
    // The stored length leaves out its own 4 bytes: a block of 15 bytes carries 11 here.
    zq_put_le32(buffer + offset, entries);
    return entries + 4;
}

// Here entries points behind the 4-byte length field and length is the value stored in it. The
// peer's list is built first, so a malformed block is refused before the own configuration is
// looked at.
int32_t arch_cfg_info_decode_and_check(mem_ctx* mem, const uint8_t* entries, uint32_t length, uint8_t peer_node,
                                       int32_t with_inst)
{
    arch_dest_list peer{};
    int32_t rc = read_peer(mem, entries, length, with_inst, &peer);
    if (rc != 0)
        return rc;
    void* ctx = nullptr;
    arch_dest_list own{};
    if (with_inst == 1) {
        rc = arch_cfg_get_all_local_and_remote_dest(mem, &own, 1, 0);
        // Without a REMOTE archive there is nothing to mirror, and the result of collecting the
        // own folders stands.
        if (rc == 0 && arch_cfg_get_remote_cnt() > 0)
            rc = compare_shared(ctx, own, peer, peer_node);
    } else if (ini_get_value2(ctx, INI_PARA_ZSC_NODE) > 1) {
        // Without instance names a folder cannot be matched to its node, so a setup of more than
        // one node is refused outright.
        rc = kNotMirrored;
    } else {
        rc = arch_cfg_get_all_local_and_remote_dest(mem, &own, 0, 0);
        // Here the rule is reversed: nodes that share no archives must not use the same folder,
        // and the first common path ends the loop.
        for (auto* i = static_cast<const arch_dest_item*>(own.first); rc == 0 && i != nullptr; i = i->next)
            if (peer_has(peer, i->dest, nullptr))
                rc = kSharedPath;
    }
    // Refusals from the comparison also pass through here, so both lists are released whatever the
    // check found.
    ziz_instcfg::arch_free_dest_items(mem, &own);
    free_remote_items(mem, &peer);
    return rc;
}

// Bits are only added to *mask, so the caller must set it before the call. *vote stays 0xFFFFFFFF
// unless RAFT_VOTE_INTERVAL is accepted.
int32_t arch_cfg_parse_sql(char* text, arch_cfg* record, char* dest, uint16_t* mask, uint32_t* vote)
{
    *vote = 0xFFFFFFFFu;
    arch_init(record, "");
    if (text == nullptr || text[0] == '\0')
        return kBadClause;
    bool dest_too_long = false;
    const int32_t rc = parse_items(text, record, dest, mask, vote, &dest_too_long);
    // Runs after all items because TYPE may follow ARCH_SEND_DELAY. From a mask of 0,
    // "ARCH_SEND_DELAY=60,TYPE=ASYNC" gives 0x180, and with TYPE=SUBSCRIBE it stays 0x80. Other
    // refusals than an overlong DEST still get this step.
    if (!dest_too_long && record->type != ARCH_TYPE_SUBSCRIBE && (*mask & 0x80) != 0)
        *mask |= 0x100;
    return rc;
}

} // extern "C"
