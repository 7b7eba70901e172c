/*
 * The reader of the client service file. The whole file is read into one
 * buffer and parsed in place, in one pass: lines, [service] sections,
 * service lines and KEY=(value) lines, whose keys and values the table of
 * settings knows. Nothing is ever logged: the file may hold key passwords.
 */
#include "client/svc_conf.h"

#include <string.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "client/mem_mgmt.h"
#include "client/svc_conf_keys.h"
#include "client/svc_conf_parse.h"
#include "base/path.h"
#include "base/sys_calls.h"
#include "os/file_base.h"
#include "os/file_open.h"
#include "os/file_rw.h"

namespace ziz_conf {

// A block from here goes back through release, which names the same memory manager; free() would
// hand it to the wrong owner.
void* alloc(size_t size) { return di_malloc(&zpi_mem_mgmt, size, __FILE__, __LINE__); }
void release(void* block)
{
    if (block != nullptr)
        di_free(&zpi_mem_mgmt, block);
}

namespace {

// Files every entry of a list into a cleared index; answers it when usable.
template <typename Entry, typename Next>
Index<Entry>* rebuild(Index<Entry>& index, Entry first, Next next)
{
    // The index is emptied first because entries left from an earlier list, or from nodes already
    // freed, would still be found.
    index.clear();
    // A value-initialised Entry, a null pointer for the node lists, marks the end of the walk, so
    // an empty list files nothing.
    for (Entry e = first; e != Entry{}; e = next(e))
        index.put(e);
    // A null answer tells the caller to do without the index; find_service then walks the list.
    return index.usable() ? &index : nullptr;
}

} // namespace

// Keeps one index per parse and trusts it while the owner is the same and its size equals
// svc_count. A change to the list that leaves the two sizes different, such as an index of 3
// against a list of 2, forces a rebuild on the next call.
Index<conf_svc_node*>* ParseAids::services_of(conf_global_conf* conf)
{
    Index<conf_svc_node*>& index = services_.index;
    if (services_.owner == conf && index.usable() && index.size() == conf->svc_count)
        return &index;
    services_.owner = conf;
    return rebuild(index, conf->svc_first, [](conf_svc_node* n) { return n->next; });
}

// Same caching rule as services_of, with the number of codes as the test for a stale index. The
// codes are walked by count because an int32_t array has no end marker.
Index<int32_t>* ParseAids::codes_of(const conf_svc_conf* record)
{
    Index<int32_t>& index = codes_.index;
    if (codes_.owner == record && index.usable() && index.size() == record->reconnect_error_count)
        return &index;
    codes_.owner = record;
    index.clear();
    for (uint32_t i = 0; i < record->reconnect_error_count; i++)
        index.put(record->reconnect_errors[i]);
    return index.usable() ? &index : nullptr;
}

// Two indexes are held at once, so work that alternates between two lists, such as address_remap
// and user_remap, does not rebuild on each switch. A third list takes over the slots in turn.
Index<conf_remap_obj*>* ParseAids::remaps_of(const conf_remap_lst* list)
{
    Bound<conf_remap_obj*>* bound = nullptr;
    for (Bound<conf_remap_obj*>& b : remaps_)
        if (b.owner == list)
            bound = &b;
    if (bound == nullptr) {
        bound = &remaps_[next_remap_];
        // The slot number runs 0, 1, 0, 1, so the slot given out longest ago is the next to be
        // reused.
        next_remap_ = (next_remap_ + 1) % 2;
    } else if (bound->index.usable() && bound->index.size() == static_cast<uint32_t>(list->count)) {
        return &bound->index;
    }
    // Reached with a newly claimed slot or with one whose index no longer matches the list's
    // count; both are filed again from the list.
    bound->owner = list;
    return rebuild(bound->index, list->first, [](conf_remap_obj* o) { return o->next; });
}

} // namespace ziz_conf

namespace {

using namespace ziz_conf;

// Takes n out of the list without freeing it. Each conditional picks the link to patch: the
// neighbour's, or the list's own end when there is no neighbour. The node must be in this record's
// list, or svc_count and the ends go wrong.
void svc_unlink(conf_global_conf* conf, conf_svc_node* n)
{
    (n->prev != nullptr ? n->prev->next : conf->svc_first) = n->next;
    (n->next != nullptr ? n->next->prev : conf->svc_last) = n->prev;
    // Cleared links keep the detached node from leading back into the list it has left.
    n->prev = n->next = nullptr;
    conf->svc_count--;
}

void svc_settings_free(conf_svc_node* node)
{
    if (node->conf == nullptr)
        return;
    // Two steps are needed: the first call frees what the settings own, the second the record that
    // held them. In the other order the owned pointers would be read from freed memory.
    conf_destory_svc_conf(node->conf);
    release(node->conf);
    node->conf = nullptr;
}

// Ignores case. The index is used when there is one and it is usable; otherwise the list is walked
// from the front, so the exported functions can pass no aids.
conf_svc_node* find_service(conf_global_conf* conf, Text name, ParseAids* aids)
{
    if (Index<conf_svc_node*>* index = aids != nullptr ? aids->services_of(conf) : nullptr)
        return index->find(name);
    for (conf_svc_node* n = conf->svc_first; n != nullptr; n = n->next)
        if (iequal(n->name, name))
            return n;
    return nullptr;
}

// Appends a service in place of an earlier node of the name; when the new
// node cannot be allocated the old one is gone all the same, so that the
// service is left out rather than stale.
bool add_service_node(conf_global_conf* conf, Text name, Text servers, ParseAids* aids)
{
    // The index is fetched before the list changes. After svc_unlink the count would differ from
    // the index size and services_of would rebuild for nothing. Replacing one of 3 services goes
    // from 3 to 2 and back to 3, so the index still matches afterwards.
    Index<conf_svc_node*>* index = aids != nullptr ? aids->services_of(conf) : nullptr;
    conf_svc_node* old = index != nullptr ? index->find(name) : find_service(conf, name, nullptr);
    if (old != nullptr)
        svc_unlink(conf, old);
    // The new node starts without settings, so a repeated service line also drops those an earlier
    // section gave the service.
    conf_svc_node* node = conf_svc_node_create(name.data(), static_cast<uint32_t>(name.size()),
        servers.data(), static_cast<uint32_t>(servers.size()));
    if (node != nullptr) {
        node->prev = conf->svc_last;
        (conf->svc_last != nullptr ? conf->svc_last->next : conf->svc_first) = node;
        conf->svc_last = node;
        conf->svc_count++;
        if (index != nullptr)
            index->put(node); // takes the old node's slot, so that one is freed after
    }
    // Without a new node the index is one entry ahead of the list: it is
    // rebuilt when next asked for.
    conf_svc_node_free(old);
    return node != nullptr;
}

// A [section] header: the name between the brackets, untrimmed.
struct Header {
    bool is_header = false;
    Text name;
};

// Accepts a '[' at the first byte, a ']' after it, and then nothing but blanks or a comment. "[a]
// # x" is a header named "a"; "[a] b" is not and goes on to be tried as a key line.
Header parse_header(Text line)
{
    Header h;
    if (line.empty() || line[0] != '[')
        return h;
    size_t close = line.find(']', 1);
    if (close == Text::npos)
        return h;
    Text rest = line.substr(close + 1);
    size_t i = 0;
    while (i < rest.size() && is_blank(rest[i]))
        i++;
    if (i < rest.size() && rest[i] != '#' && rest[i] != ';')
        return h;
    h.is_header = true;
    h.name = line.substr(1, close - 1);
    // An overlong name becomes empty but the line still counts as a header. It therefore ends the
    // section before it, and its own keys are not stored under the previous service.
    if (h.name.size() > CONF_KEY_MAX_LEN)
        h.name = Text();
    return h;
}

bool is_comment(Text line) { return !line.empty() && (line[0] == '#' || line[0] == ';'); }

// A KEY=(value) line with what its key names.
struct KeyLine {
    Text key;
    Text value;
    Key found;
};

// Splits a KEY=(value) line; false for a line to skip.
bool decode(Text line, KeyLine* out)
{
    size_t eq = line.find('=');
    if (eq == Text::npos || eq == 0)
        return false;
    // The key is a view into line, not a copy, and so is the value; both last only as long as the
    // text being parsed.
    Text key = trim(line.substr(0, eq));
    if (key.empty() || key.size() > CONF_KEY_MAX_LEN)
        return false;
    size_t i = eq + 1;
    while (i < line.size() && is_blank(line[i]))
        i++;
    if (i >= line.size() || line[i] != '(')
        return false;
    size_t start = ++i;
    // The key is looked up before the value is scanned because it decides how parentheses count.
    // For "K=(a(b)c)" a nesting key yields "a(b)c", while another key stops at the first ')' and
    // yields "a(b".
    const Key found = find_key(key);
    const bool nests = value_nests(found);
    size_t depth = 1;
    for (; i < line.size(); i++) {
        if (line[i] == '(' && nests)
            depth++;
        else if (line[i] == ')' && --depth == 0)
            break;
    }
    // No closing parenthesis was found on this line, so it is skipped; a value cannot run on to
    // the next line. Text after the closing one is ignored.
    if (i >= line.size())
        return false;
    Text value = trim(line.substr(start, i - start));
    // Keys and values are kept as NUL-ended texts, which cannot hold a NUL.
    if (value.empty() || key.find('\0') != Text::npos || value.find('\0') != Text::npos)
        return false;
    out->key = key;
    out->value = value;
    out->found = found;
    return true;
}

// The state of the section being read.
struct Section {
    bool active = false;     // its service existed at the header
    bool recognised = false; // the per-service setter knew a key of it
    Text name;
    conf_svc_conf* record = nullptr; // the record at hand
};

// Hands a section's record to its service when the section set anything.
void finish_section(conf_global_conf* conf, Section* s, ParseAids* aids)
{
    // A section that set nothing known leaves its record with the reader, which reuses it for the
    // next header or frees it at the end.
    if (!s->active || !s->recognised || s->record == nullptr)
        return;
    // The service is looked up again by name because a service line inside the section may have
    // replaced the node seen at the header, and a pointer kept from then would refer to freed
    // memory.
    conf_svc_node* node = find_service(conf, s->name, aids);
    if (node == nullptr)
        return; // its replacement node could not be allocated
    // Settings already on the node are freed before the pointer is overwritten, then ownership of
    // the record moves to the node. Clearing s->record keeps the reader from freeing or refilling
    // it.
    svc_settings_free(node);
    node->conf = s->record;
    s->record = nullptr;
}

void add_service(uint32_t family, conf_global_conf* conf, const KeyLine& kl, ParseAids* aids)
{
    if ((family & CONF_FAMILY_SVC_MASK) != 0)
        add_service_node(conf, kl.key, kl.value, aids);
}

// The sections, from the first header to the end of the text.
void read_sections(
    uint32_t family, conf_global_conf* conf, const char* text, uint64_t length, ParseAids* aids)
{
    const char* cursor = text;
    const char* end = text + length;
    const char* line = nullptr;
    uint32_t len = 0;
    Section section;
    while (conf_read_line(&cursor, end, &line, &len) != 0) {
        Text l(line, len);
        if (is_comment(l))
            continue;
        Header h = parse_header(l);
        if (h.is_header) {
            // The previous section is closed before any of its state is overwritten, as
            // finish_section still needs its name and flags.
            finish_section(conf, &section, aids);
            section.name = h.name;
            section.recognised = false;
            conf_svc_node* node = find_service(conf, h.name, aids);
            section.active = node != nullptr;
            if (node == nullptr)
                continue;
            // A section replaces the service's settings as a whole: when a service has two
            // sections, values from the first are not merged into the second, and a second one
            // without known keys leaves the service with no settings.
            svc_settings_free(node);
            if (section.record == nullptr)
                section.record = static_cast<conf_svc_conf*>(alloc(sizeof(conf_svc_conf)));
            else
                conf_destory_svc_conf(section.record);
            conf_init_svc_conf(section.record);
            continue;
        }
        KeyLine kl;
        if (!decode(l, &kl))
            continue;
        // Service lines count inside a section too and do not end it; the keys after them still go
        // to the section's record.
        if (kl.found.kind == KeyKind::kService)
            add_service(family, conf, kl, aids);
        else if (section.active && section.record != nullptr
            && store_in_service(kl.found, family, section.record, kl.value, aids))
            section.recognised = true;
    }
    // No header follows the last section, so it is handed over here. A record still held after
    // that belongs to no service and is freed.
    finish_section(conf, &section, aids);
    if (section.record != nullptr) {
        conf_destory_svc_conf(section.record);
        release(section.record);
    }
}

// The path buffer must hold both texts, a slash and a NUL: "/etc" with the 11-byte file name takes
// 4 + 1 + 11 + 1 = 17 bytes. A folder that already ends in '/' gets no second one.
void join_path(char* path, Text folder, Text file)
{
    memcpy(path, folder.data(), folder.size());
    size_t n = folder.size();
    if (n == 0 || path[n - 1] != '/')
        path[n++] = '/';
    memcpy(path + n, file.data(), file.size());
    path[n + file.size()] = '\0';
}

} // namespace

extern "C" {

char* conf_get_zqsvc_path_in_dir(const char* folder, char* path)
{
    if (folder == nullptr || path == nullptr)
        return nullptr;
    size_t len = strlen(folder);
    if (len == 0 || len > ZQ_PATH_MAX_LEN)
        return nullptr;
    join_path(path, Text(folder, len), CONF_SVC_FILE_NAME);
    if (os_file_is_exist(path) != 0)
        return path;
    // The joined path is wiped so that a caller who ignores the answer does not use the name of an
    // absent file. The earlier exits leave path as it was.
    path[0] = '\0';
    return nullptr;
}

char* conf_get_zqsvc_path(char* path)
{
    if (path == nullptr)
        return nullptr;
    char folder[ZQ_PATH_BUF_LEN];
    // A folder from the environment is not final: when it lacks the file, the search goes on to
    // the default folder.
    if (get_env_zqsvc_path(folder) != 0 && conf_get_zqsvc_path_in_dir(folder, path) != nullptr)
        return path;
    char etc[ZIZ_ROOT_MAX + sizeof(CONF_SVC_DEFAULT_DIR)];
    ziz_root_path(CONF_SVC_DEFAULT_DIR, etc, sizeof etc);
    return conf_get_zqsvc_path_in_dir(etc, path);
}

int32_t conf_trim_str(const char* first, const char* last, uint32_t limit, char* dest)
{
    if (first == nullptr || last == nullptr || dest == nullptr || last < first)
        return 2;
    // Since last is inclusive, a one-character text has first == last and the length needs the +
    // 1. dest is written only when the answer is 1.
    Text t = trim(Text(first, static_cast<size_t>(last - first) + 1));
    if (t.empty())
        return 2;
    if (t.size() > limit)
        return 0;
    memcpy(dest, t.data(), t.size());
    dest[t.size()] = '\0';
    return 1;
}

int32_t conf_str2int64(const char* text, uint32_t length, int64_t* value)
{
    if (text == nullptr || value == nullptr)
        return 0;
    Text t = trim(Text(text, length));
    if (t.empty() || t.size() > 64)
        return 0;
    bool negative = false;
    if (t[0] == '+' || t[0] == '-') {
        negative = t[0] == '-';
        t.remove_prefix(1);
    }
    if (t.empty())
        return 0;
    for (char c : t)
        if (c < '0' || c > '9')
            return 0;
    // Leading zeros go first so that the length test counts significant digits: "+007" becomes
    // "7". One digit is kept, so "000" still reads as 0.
    while (t.size() > 1 && t[0] == '0')
        t.remove_prefix(1);
    // 19 significant digits reach past the range only when positive; a
    // negative number of 19 digits is refused as the rule says.
    if (t.size() > 19 || (t.size() == 19 && (negative || t > Text("9223372036854775807"))))
        return 0;
    int64_t v = 0;
    for (char c : t)
        v = v * 10 + (c - '0');
    *value = negative ? -v : v;
    return 1;
}

void conf_svc_node_free(conf_svc_node* node)
{
    if (node == nullptr)
        return;
    svc_settings_free(node);
    release(node);
}

conf_svc_node* conf_svc_node_create(
    const char* name, uint32_t name_len, const char* svr_lst, uint32_t svr_len)
{
    if (name == nullptr && name_len != 0)
        return nullptr;
    // One block holds the node, the name and the server list, each text with its NUL. For lengths
    // 3 and 5 that is the node plus 4 + 6 bytes. The texts must not be freed or grown on their
    // own.
    auto* node = static_cast<conf_svc_node*>(
        alloc(sizeof(conf_svc_node) + static_cast<size_t>(name_len) + 1 + svr_len + 1));
    if (node == nullptr)
        return nullptr;
    char* texts = reinterpret_cast<char*>(node + 1);
    node->name = texts;
    if (name_len > 0)
        memcpy(node->name, name, name_len);
    node->name[name_len] = '\0';
    node->svr_lst = texts + name_len + 1;
    if (svr_len > 0)
        memcpy(node->svr_lst, svr_lst, svr_len);
    node->svr_lst[svr_len] = '\0';
    node->conf = nullptr;
    node->prev = node->next = nullptr;
    return node;
}

conf_svc_node* conf_get_svc_node(conf_global_conf* conf, const char* name, uint32_t length)
{
    return conf == nullptr ? nullptr : find_service(conf, view(name, length), nullptr);
}

int32_t conf_add_svc_node(conf_global_conf* conf, const char* name, uint32_t name_len,
    const char* svr_lst, uint32_t svr_len)
{
    if (conf == nullptr || (name == nullptr && name_len != 0))
        return 0;
    return add_service_node(conf, view(name, name_len), view(svr_lst, svr_len), nullptr) ? 1 : 0;
}

int32_t conf_is_newline(const char* p, const char* end)
{
    if (p == nullptr || p >= end)
        return 0;
    if (*p == '\n')
        return 1;
    if (*p != '\r')
        return 0;
    // A CR alone ends its line as well; it never swallows the next byte.
    return p + 1 < end && p[1] == '\n' ? 2 : 1;
}

int32_t conf_is_empty_line(const char* p, const char* end)
{
    if (p == nullptr || p >= end)
        return 0;
    return conf_is_newline(p, end) != 0 || is_blank(*p) ? 1 : 0;
}

int32_t conf_read_line(const char** cursor, const char* end, const char** line, uint32_t* length)
{
    const char* p = *cursor;
    // Leading line ends and blanks are skipped byte by byte, so a line handed out is never empty
    // and starts with a character that matters. Indented headers and comments are recognised
    // because of this; trailing blanks stay in the line.
    while (conf_is_empty_line(p, end) != 0)
        p++;
    if (p >= end) {
        *cursor = end;
        return 0;
    }
    const char* start = p;
    while (p < end && conf_is_newline(p, end) == 0)
        p++;
    *line = start;
    *length = static_cast<uint32_t>(p - start);
    *cursor = p + conf_is_newline(p, end);
    return 1;
}

int32_t conf_is_svc_name(const char* line, uint32_t length, const char** name, uint32_t* name_len)
{
    Header h = parse_header(view(line, length));
    if (!h.is_header)
        return 0;
    if (name != nullptr)
        *name = h.name.data();
    if (name_len != nullptr)
        *name_len = static_cast<uint32_t>(h.name.size());
    return 1;
}

int32_t conf_decode_line(const char* line, uint32_t length, const char** key, uint32_t* key_len,
    const char** value, uint32_t* value_len)
{
    KeyLine kl;
    if (line == nullptr || !decode(Text(line, length), &kl))
        return 0;
    *key = kl.key.data();
    *key_len = static_cast<uint32_t>(kl.key.size());
    *value = kl.value.data();
    *value_len = static_cast<uint32_t>(kl.value.size());
    return 1;
}

void conf_get_svc_conf_value(
    uint32_t family, conf_global_conf* conf, const char* text, uint64_t length)
{
    if (conf == nullptr || text == nullptr)
        return;
    ParseAids aids;
    read_sections(family, conf, text, length, &aids);
}

void conf_read_contains_svc_node(
    uint32_t family, conf_global_conf* conf, const char* text, uint64_t length)
{
    if (conf == nullptr || text == nullptr)
        return;
    ParseAids aids;
    const char* cursor = text;
    const char* end = text + length;
    const char* line = nullptr;
    uint32_t len = 0;
    while (conf_read_line(&cursor, end, &line, &len) != 0) {
        Text l(line, len);
        if (is_comment(l))
            continue;
        if (parse_header(l).is_header) {
            // Passes the text from line, not from cursor, so that read_sections meets this header
            // again and opens its section. The aids go along, so the service index built so far is
            // still of use.
            if ((family & CONF_FAMILY_SVC_MASK) != 0)
                read_sections(family, conf, line, static_cast<uint64_t>(end - line), &aids);
            // read_sections has consumed the rest of the text; without a service bit in the mask
            // nothing after the first header is read.
            return;
        }
        KeyLine kl;
        if (!decode(l, &kl))
            continue;
        if (kl.found.kind == KeyKind::kService)
            add_service(family, conf, kl, &aids);
        else
            store_file_wide(kl.found, family, conf, kl.value, &aids);
    }
}

void conf_get_global_conf_value_with_path(uint32_t family, const char* path, conf_global_conf* conf)
{
    if (conf == nullptr)
        return;
    // Done before any exit for a bad path or file, so the caller gets a record of unset values and
    // can destroy it as usual.
    conf_init_global_conf(conf);
    if (path == nullptr || path[0] == '\0')
        return;
    os_file_handle fd = os_file_open_normal_rd(path, 0);
    if (fd == OS_FILE_HANDLE_INVALID)
        return;
    if (!os_handle_is_local(fd)) {
        os_file_close_normal_ex(fd);
        return;
    }
    uint64_t size = os_file_size_in_bytes(fd);
    auto* buffer = size == 0 ? nullptr : static_cast<char*>(alloc(size));
    if (buffer == nullptr) {
        os_file_close_normal_ex(fd);
        return;
    }
    int64_t got = os_pread_low(fd, buffer, size, 0);
    os_file_close_normal_ex(fd);
    // Parsing covers the bytes actually read, which may be fewer than size if the file shrank
    // after it was measured. A failed or empty read leaves the record as initialised.
    if (got > 0)
        conf_read_contains_svc_node(family, conf, buffer, static_cast<uint64_t>(got));
    // The file may hold key passwords.
    explicit_bzero(buffer, size);
    release(buffer);
}

void conf_get_global_conf_value2(
    uint32_t family, conf_global_conf* conf, char* path, int64_t* mtime)
{
    if (conf == nullptr)
        return;
    char found[CONF_SVC_PATH_BUF_LEN];
    const char* located = conf_get_zqsvc_path(found);
    if (path != nullptr)
        strcpy(path, located != nullptr ? located : "");
    // The time is taken before the file is read. A change that falls between the two steps then
    // shows as a newer time at the next refresh check, instead of being taken as already read.
    if (mtime != nullptr)
        *mtime = located != nullptr ? conf_get_zqsvc_mtime(located) : 0;
    if (located == nullptr) {
        conf_init_global_conf(conf);
        return;
    }
    conf_get_global_conf_value_with_path(family, located, conf);
}

void conf_get_global_conf_value(uint32_t family, conf_global_conf* conf)
{
    conf_get_global_conf_value2(family, conf, nullptr, nullptr);
}

int64_t conf_get_zqsvc_mtime(const char* path)
{
    struct stat st { };
    if (path == nullptr || stat(path, &st) != 0)
        return 0;
    return static_cast<int64_t>(st.st_mtime);
}

int32_t conf_svc_node_need_refresh(const char* path, int64_t* saved)
{
    if (saved == nullptr)
        return 0;
    int64_t now = conf_get_zqsvc_mtime(path);
    // Any difference counts, older times included. If the saved time is 100 and the file
    // disappears, 0 is stored and 1 answered; the next call finds 0 again and answers 0.
    if (now == *saved)
        return 0;
    *saved = now;
    return 1;
}

} // extern "C"
