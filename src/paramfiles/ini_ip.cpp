/* Client address lists. A failed validation leaves both outputs as they
   were, so the stored text and the parsed list always agree. */
#include "paramfiles/ini_ip.h"

#include <arpa/inet.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "common/err_catalog.h"
#include "paramfiles/list_util.h"
#include "paramfiles/paramfiles_local.h"
#include "params/ini_set.h"

namespace ziz_paramfiles {
namespace {

// Turns comma-separated client addresses into linked lists of nodes and copies or frees such
// lists. ini_invited_excluded_ip_validate cuts the text at commas, ini_ip_cidr_split separates
// address and prefix, and ini_ip_tobytes checks them and fills a node. Results gather in a local
// list that replaces the caller's at the very end. An IPv4 node holds the address itself, while an
// IPv6 node, marked in the top byte of prefix, owns a 16-byte heap copy; freeing and copying both
// depend on that mark.
constexpr int32_t kInvalidIp = -2158;

void node_free(ini_ip_node* n)
{
    if ((n->prefix & 0xFF000000u) == INI_IP_V6_MARK)
        free(reinterpret_cast<void*>(static_cast<uintptr_t>(n->addr)));
    free(n);
}

// Frees every element whatever the count says.
void drain(ini_ip_lst* list)
{
    while (list->first != nullptr) {
        ini_ip_node* n = list->first;
        list->first = n->next;
        if (list->first != nullptr)
            list->first->prev = nullptr;
        else
            list->last = nullptr;
        list->count--;
        node_free(n);
    }
    list->count = 0;
    list->last = nullptr;
}

// Decimal digits only, 1 to 3 of them; -1 otherwise.
int32_t prefix_value(const char* text)
{
    const size_t n = strlen(text);
    if (n == 0 || n > 3)
        return -1;
    int32_t v = 0;
    for (size_t i = 0; i < n; i++) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        // "24" gives 0 * 10 + 2 = 2, then 2 * 10 + 4 = 24. Three digits reach at most 999, so v
        // cannot overflow.
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

} // namespace

// Creates the list header on first use. Null means either a number that has no list or a failed
// allocation. The record owns the header until ip_lists_free, which resets the pointer so that a
// later call can start afresh.
ini_ip_lst* ip_list_of(ini_info* record, uint32_t number)
{
    void** at = number == INI_PARA_INVITED_IP ? &record->invited_ip_lst
              : number == INI_PARA_EXCLUDED_IP ? &record->excluded_ip_lst
                                               : nullptr;
    if (at == nullptr)
        return nullptr;
    if (*at == nullptr)
        *at = calloc(1, sizeof(ini_ip_lst));
    return static_cast<ini_ip_lst*>(*at);
}

void ip_lists_free(ini_info* record)
{
    for (void** at : {&record->invited_ip_lst, &record->excluded_ip_lst}) {
        auto* list = static_cast<ini_ip_lst*>(*at);
        if (list == nullptr)
            continue;
        drain(list);
        free(list);
        *at = nullptr;
    }
}

} // namespace ziz_paramfiles

using namespace ziz_paramfiles;

extern "C" {

// addr and prefix each need length + 1 bytes. Spaces are trimmed at the ends of the item alone;
// one beside the slash is kept and makes ini_ip_tobytes refuse it. A slash with nothing after it
// gives an empty prefix, the same as no slash.
int32_t ini_ip_cidr_split(void* ctx, const char* item, uint32_t length, char* addr, char* prefix)
{
    uint32_t b = 0;
    uint32_t e = length;
    while (b < e && item[b] == ' ')
        b++;
    while (e > b && item[e - 1] == ' ')
        e--;
    const char* slash = static_cast<const char*>(memchr(item + b, '/', e - b));
    const uint32_t addr_end = slash != nullptr ? static_cast<uint32_t>(slash - item) : e;
    if (addr_end == b) {
        push(ctx, kInvalidIp, "ini_ip_cidr_split");
        return kInvalidIp;
    }
    const bool dotted = memchr(item, '.', length) != nullptr;
    uint32_t w = 0;
    for (uint32_t i = b; i < addr_end; i++) {
        const char c = item[i];
        // A zone suffix is dropped: "fe80::1%eth0" becomes "fe80::1".
        if (c == '%')
            break;
        if (dotted && c == '0') {
            const bool leads = w == 0 || addr[w - 1] == '.' || addr[w - 1] == ':';
            const bool keep = !leads || i + 1 == addr_end || item[i + 1] == '.';
            if (!keep)
                continue;
        }
        addr[w++] = c;
    }
    addr[w] = '\0';
    uint32_t p = 0;
    if (slash != nullptr)
        for (uint32_t i = addr_end + 1; i < e; i++)
            prefix[p++] = item[i];
    prefix[p] = '\0';
    return 0;
}

// With a null node this is a pure check. The node is written after the last test has passed, so on
// failure it holds nothing to free. A stored prefix length of 0 means that none was given.
int32_t ini_ip_tobytes(void* ctx, const char* addr, const char* prefix, ini_ip_node* node)
{
    const bool has_prefix = prefix != nullptr && prefix[0] != '\0';
    in_addr v4;
    if (inet_pton(AF_INET, addr, &v4) == 1) {
        uint32_t bits = 0;
        if (has_prefix) {
            const int32_t v = prefix_value(prefix);
            if (v < 1 || v > 30) {
                push(ctx, kInvalidIp, "ini_ip_tobytes");
                return kInvalidIp;
            }
            const uint32_t host = ntohl(v4.s_addr) & (0xFFFFFFFFu >> v);
            if (host != 0) {
                push(ctx, kInvalidIp, "ini_ip_tobytes");
                return kInvalidIp;
            }
            bits = static_cast<uint32_t>(v);
        }
        if (node != nullptr) {
            node->addr = v4.s_addr;
            node->prefix = bits;
        }
        return 0;
    }
    uint8_t v6[16];
    if (inet_pton(AF_INET6, addr, v6) != 1) {
        push(ctx, kInvalidIp, "ini_ip_tobytes");
        return kInvalidIp;
    }
    uint32_t bits = 0;
    if (has_prefix) {
        const int32_t v = prefix_value(prefix);
        if (v < 1 || v > 127) {
            push(ctx, kInvalidIp, "ini_ip_tobytes");
            return kInvalidIp;
        }
        // The same rule for IPv6, bit by bit from the highest bit of each byte: /33 starts at byte
        // 4, shift 6.
        for (int32_t bit = v; bit < 128; bit++)
            if ((v6[bit / 8] >> (7 - bit % 8)) & 1) {
                push(ctx, kInvalidIp, "ini_ip_tobytes");
                return kInvalidIp;
            }
        bits = static_cast<uint32_t>(v);
    }
    if (node != nullptr) {
        auto* copy = static_cast<uint8_t*>(malloc(16));
        if (copy == nullptr) {
            push(ctx, kNoMemory, "ini_ip_tobytes");
            return kNoMemory;
        }
        memcpy(copy, v6, 16);
        node->addr = reinterpret_cast<uintptr_t>(copy);
        // Lengths up to 127 stay clear of the top byte, so mark and length share the field.
        node->prefix = bits + INI_IP_V6_MARK;
    }
    return 0;
}

int32_t ini_invited_excluded_ip_validate(void* ctx, const char* text, char* out_text,
                                         ini_ip_lst* out_list)
{
    static const char kFunc[] = "ini_invited_excluded_ip_validate";
    // An empty text is valid and clears both outputs.
    if (text == nullptr || text[0] == '\0') {
        if (out_text != nullptr)
            out_text[0] = '\0';
        if (out_list != nullptr)
            drain(out_list);
        return 0;
    }
    const size_t total = strnlen(text, INI_IP_TEXT_MAX + 1);
    if (total > INI_IP_TEXT_MAX) {
        // Longer than the field: never stored, so never accepted.
        push(ctx, kInvalidIp, kFunc);
        return kInvalidIp;
    }
    // An item cannot be longer than the whole text, so these sizes also meet what
    // ini_ip_cidr_split needs.
    char rebuilt[INI_IP_TEXT_MAX + 1];
    char addr[INI_IP_TEXT_MAX + 1];
    char prefix[INI_IP_TEXT_MAX + 1];
    size_t used = 0;
    ini_ip_lst work{};
    size_t start = 0;
    for (;;) {
        const char* comma = static_cast<const char*>(memchr(text + start, ',', total - start));
        const size_t end = comma != nullptr ? static_cast<size_t>(comma - text) : total;
        int32_t rc = ini_ip_cidr_split(ctx, text + start, static_cast<uint32_t>(end - start), addr,
                                       prefix);
        ini_ip_node* node = nullptr;
        // Without an output list no nodes are made, but the addresses are still checked.
        if (rc == 0 && out_list != nullptr) {
            node = static_cast<ini_ip_node*>(calloc(1, sizeof(ini_ip_node)));
            if (node == nullptr)
                rc = kNoMemory;
        }
        if (rc == 0) {
            rc = ini_ip_tobytes(ctx, addr, prefix, node);
            // From here work owns the node. On failure a plain free is enough, since no IPv6 copy
            // has been attached.
            if (rc == 0 && node != nullptr)
                list_append(&work, node);
            else if (node != nullptr)
                free(node);
        }
        if (rc != 0) {
            drain(&work);
            push(ctx, rc, kFunc);
            return rc;
        }
        // The item is kept as written, with its spaces and zero padding; the cleaned form goes
        // into the node alone.
        memcpy(rebuilt + used, text + start, end - start);
        used += end - start;
        if (comma == nullptr)
            break;
        rebuilt[used++] = ',';
        start = end + 1;
        // Stopping here avoids an empty item, which ini_ip_cidr_split would refuse; ",," in the
        // middle is refused for that reason.
        if (start == total) {
            // A final comma is kept; there is no item after it.
            break;
        }
    }
    rebuilt[used] = '\0';
    if (out_list != nullptr) {
        // The old nodes are freed first, then the header is copied and ownership of the new nodes
        // moves to out_list; work must not be drained after that.
        drain(out_list);
        *out_list = work;
    }
    if (out_text != nullptr) {
        ziz_params::LiveTextWrite hold(out_text);
        memcpy(out_text, rebuilt, used + 1);
    }
    return 0;
}

// Makes a deep copy, with a separate 16 bytes for each IPv6 address, so both lists can be freed
// independently. The target is replaced after the copy is complete and stays as it was on
// kNoMemory. A null source empties it.
int32_t ini_ip_lst_copy(void* ctx, const ini_ip_lst* source, ini_ip_lst* target)
{
    if (target == nullptr)
        return 0;
    ini_ip_lst work{};
    for (const ini_ip_node* s = source != nullptr ? source->first : nullptr; s != nullptr;
         s = s->next) {
        auto* n = static_cast<ini_ip_node*>(calloc(1, sizeof(ini_ip_node)));
        bool ok = n != nullptr;
        if (ok) {
            n->addr = s->addr;
            n->prefix = s->prefix;
            if ((s->prefix & 0xFF000000u) == INI_IP_V6_MARK) {
                auto* copy = static_cast<uint8_t*>(malloc(16));
                ok = copy != nullptr;
                if (ok) {
                    memcpy(copy, reinterpret_cast<const void*>(static_cast<uintptr_t>(s->addr)), 16);
                    n->addr = reinterpret_cast<uintptr_t>(copy);
                } else {
                    // This node is not in work yet, so the drain below would miss it.
                    free(n);
                }
            }
        }
        if (!ok) {
            drain(&work);
            push(ctx, kNoMemory, "ini_ip_lst_copy");
            return kNoMemory;
        }
        list_append(&work, n);
    }
    drain(target);
    *target = work;
    return 0;
}

// Frees the nodes but not the header, which stays with the caller and can be filled again.
void ini_ip_lst_destroy(ini_ip_lst* list)
{
    if (list == nullptr || list->count == 0)
        return;
    drain(list);
}

} // extern "C"
