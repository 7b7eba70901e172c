/* The online change of sqllog.ini: the file read leniently into a text
   form (one text per key), an SQLLOG_CONFIG text merged into it strictly
   (the first bad item named by mode and key), or a mode deleted, and the
   whole file written back crash-safe. The file lock is held from the
   reading to the writing, so two changes never lose one another. */
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <memory>
#include <string>

#include "instcfg/instcfg_local.h"
#include "instcfg/slog_cfg.h"
#include "instcfg/slog_keys.h"
#include "os/file_rewrite.h"
#include "os/os_memory.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_valid.h"
#include "params/ini_line.h"

namespace {

using ziz_instcfg::kNoMemory;
constexpr int32_t kTextTooLong = -6124;
constexpr int32_t kWriteError = -4548;
constexpr int32_t kNoMode = -6844;
constexpr int32_t kBadItem = -6849;
constexpr int32_t kBadModeValue = -6859;
using ziz_instcfg::kDefaultName;
using ziz_instcfg::kPublicName;
// A converted SQLLOG_CONFIG text stays below its 32,768-byte work area.
constexpr size_t kChangeMax = 32761;
// The limit is 4,194,303 bytes. It is tested after a line is added, so an oversized text can exist
// in memory but is refused before it reaches the file.
constexpr size_t kFileMax = 0x3FFFFF;
constexpr size_t kErrNameSize = 129;
// Joined USERS lines stop short of a long-text block.
constexpr size_t kUsersJoinMax = SLOG_BLOCK_SIZE - 1;

// Cuts the name at 128 characters and adds the terminator, so err_mode and err_key must each have
// room for 129 bytes. A null buffer means the caller does not want the name.
void copy_name(char* dst, const char* src)
{
    if (dst == nullptr)
        return;
    const size_t n = strnlen(src, kErrNameSize - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

int32_t refuse_mode_key(char* err_mode, char* err_key, const char* mode, const char* key)
{
    copy_name(err_mode, mode);
    copy_name(err_key, key);
    return kBadModeValue;
}

// The cleared block matters twice: it ends the copied name with a zero, and it leaves every value
// null, which slog_form_text reads as "key not set" and prints no line for.
sqllog_ini_mode* new_mode(const char* name)
{
    auto* m = static_cast<sqllog_ini_mode*>(os_malloc(sizeof(sqllog_ini_mode)));
    if (m == nullptr)
        return nullptr;
    memset(m, 0, sizeof *m);
    const size_t n = strnlen(name, INI_NAME_MAX);
    memcpy(m->name, name, n);
    return m;
}

// Used for the default mode, which has to stand first: the writer prints it without a header, so
// anywhere else its keys would be read back into the mode before it.
void link_front(sqllog_ini* form, sqllog_ini_mode* m)
{
    m->prev = nullptr;
    m->next = form->first;
    if (form->first != nullptr)
        form->first->prev = m;
    else
        form->last = m;
    form->first = m;
    form->mode_count++;
}

// New named modes go to the end, so the file keeps its order of modes when it is written back.
void link_back(sqllog_ini* form, sqllog_ini_mode* m)
{
    m->next = nullptr;
    m->prev = form->last;
    if (form->last != nullptr)
        form->last->next = m;
    else
        form->first = m;
    form->last = m;
    form->mode_count++;
}

// Takes the mode out of the list without freeing it; its own prev and next stay as they were. The
// caller then owns it.
void unlink_mode(sqllog_ini* form, sqllog_ini_mode* m)
{
    (m->prev != nullptr ? m->prev->next : form->first) = m->next;
    (m->next != nullptr ? m->next->prev : form->last) = m->prev;
    form->mode_count--;
}

// The default mode is in this list too and can be found by its name.
sqllog_ini_mode* find_mode(sqllog_ini* form, const char* name)
{
    for (sqllog_ini_mode* m = form->first; m != nullptr; m = m->next)
        if (strcasecmp(m->name, name) == 0)
            return m;
    return nullptr;
}

// A header with one of these names opens no mode: an empty name, or one of the two with a meaning
// of their own.
bool reserved(const char* name)
{
    return name[0] == '\0' || strcasecmp(name, kDefaultName) == 0 || strcasecmp(name, kPublicName) == 0;
}

/* A USERS line of the file, joined as the live reader joins it, so that a
   long list written over several lines reads back whole. */
int32_t join_users(sqllog_ini_mode* mode, const char* value)
{
    // Slot 2 is the form value of the USERS row in kSlogModeKeys; the two must change together.
    char** field = &mode->values[2];
    // An empty USERS line clears what earlier lines gave and is not counted, so the next line with
    // text starts the list afresh.
    if (value[0] == '\0')
        return slog_add_sqllog_ini_inner(nullptr, field, "");
    if (mode->users_lines >= SLOG_MAX_USERS_LINES)
        return 0;
    // The first counted line, or one after an empty text, replaces the value; later ones are
    // joined with ":". Lines "A:B" and "C" give "A:B:C".
    const bool replace = mode->users_lines == 0 || *field == nullptr || (*field)[0] == '\0';
    mode->users_lines++;
    const std::string joined = replace ? std::string(value) : std::string(*field) + ":" + value;
    // A line that would make the list too long is dropped whole; the users joined so far stay.
    if (joined.size() > kUsersJoinMax)
        return 0;
    return slog_add_sqllog_ini_inner(nullptr, field, joined.c_str());
}


// Puts the value in place of the template's "%s" by plain concatenation, so a percent sign in the
// value has no effect. The template must contain "%s" and end in a line feed, which the length
// test leaves out.
bool append_line(std::string* out, const char* tmpl, const std::string& value)
{
    const char* at = strstr(tmpl, "%s");
    std::string line = std::string(tmpl, static_cast<size_t>(at - tmpl)) + value + (at + 2);
    // The reader takes 4,095 characters of a line, its indent counted.
    if (line.size() - 1 > INI_LINE_MAX)
        return false;
    *out += line;
    return out->size() <= kFileMax;
}

/* USERS as lines short enough to be read back, split at ":" so that the
   reader's joining gives the text again (no piece empty). */
bool append_users(std::string* out, const char* tmpl, const char* users)
{
    // What a line holds less the indent, the key and the line end.
    const size_t room = INI_LINE_MAX - (strlen(tmpl) - 2 - 1);
    std::string rest = users;
    // Lengths are compared after quoting, because the quoted text is what stands in the line.
    while (ziz_params::ini_quote_value(rest.c_str()).size() > room) {
        // Takes the last ":" that leaves at most room characters before it, then steps back to
        // earlier ones while quoting still makes the piece too long. The test for cut > 0 keeps
        // cut - 1 from wrapping.
        size_t cut = rest.rfind(':', room);
        while (cut != std::string::npos && cut > 0 && ziz_params::ini_quote_value(rest.substr(0, cut).c_str()).size() > room)
            cut = rest.rfind(':', cut - 1);
        // Without a usable ":" the list cannot be split. An empty piece is refused as well, since
        // join_users would take the empty line as an order to clear the list.
        if (cut == std::string::npos || cut == 0 || cut + 1 >= rest.size())
            return false;
        if (!append_line(out, tmpl, ziz_params::ini_quote_value(rest.substr(0, cut).c_str())))
            return false;
        // The ":" at the cut is dropped with the piece, because the reader puts one back between
        // two lines.
        rest.erase(0, cut + 1);
    }
    return append_line(out, tmpl, ziz_params::ini_quote_value(rest.c_str()));
}

// The caller must hold the file lock. Returns 0 with the form untouched when the image cannot be
// read, otherwise 1.
int32_t decode_locked(void* ctx, const char* path, sqllog_ini* form)
{
    char* image = nullptr;
    uint32_t size = 0;
    if (ziz_paramfiles::read_image(path, &image, &size) != 0)
        return 0;
    slog_decode_sqllog_ini_inner(ctx, form, image, size, 0, nullptr, nullptr);
    free(image);
    return 1;
}

// The caller must hold the file lock. The whole text is built first, so a form that is too long is
// refused before the file is touched.
int32_t write_locked(const char* path, sqllog_ini* form)
{
    std::string text;
    const int32_t r = ziz_instcfg::slog_form_text(form, &text);
    if (r != 0)
        return r;
    return os_file_rewrite_safe(path, text.data(), text.size(), 0644) == 0 ? 0 : kWriteError;
}

} // namespace

namespace ziz_instcfg {

// Prints the global keys, then the modes in list order with their keys in the order of
// kSlogModeKeys. A null value gives no line, while an empty one still gives a line. On failure out
// holds a partial text that must not be used.
int32_t slog_form_text(const sqllog_ini* form, std::string* out)
{
    out->clear();
    out->reserve(32767);
    for (uint32_t i = 0; i < SLOG_GLOBAL_KEY_COUNT; i++)
        if (form->globals[i] != nullptr && !append_line(out, kSlogGlobalKeys[i].line, ziz_params::ini_quote_value(form->globals[i])))
            return kTextTooLong;
    for (const sqllog_ini_mode* m = form->first; m != nullptr; m = m->next) {
        if (strcasecmp(m->name, kDefaultName) != 0)
            *out += "\n[" + std::string(m->name) + "]\n";
        for (const SlogModeKey& k : kSlogModeKeys) {
            const char* v = m->values[k.form];
            if (v == nullptr)
                continue;
            const bool ok = k.kind == SlogKind::kUsers ? append_users(out, k.line, v)
                                                       : append_line(out, k.line, ziz_params::ini_quote_value(v));
            if (!ok)
                return kTextTooLong;
        }
        // The header is added without a length test of its own, so a mode with no keys would
        // otherwise escape the limit.
        if (out->size() > kFileMax)
            return kTextTooLong;
    }
    return 0;
}

} // namespace ziz_instcfg

using namespace ziz_instcfg;

extern "C" {

// Stores a fresh copy and gives null the meaning of an empty text. The copy is made before the old
// text is freed, so a failed allocation keeps the old value, and value may even point into it.
int32_t slog_add_sqllog_ini_inner(void*, char** field, const char* value)
{
    const char* v = value != nullptr ? value : "";
    const size_t n = strlen(v);
    auto* copy = static_cast<char*>(os_malloc(n + 1));
    if (copy == nullptr)
        return kNoMemory;
    memcpy(copy, v, n + 1);
    os_free(*field);
    *field = copy;
    return 0;
}

// Checks one key against its row and stores its text. Having both error buffers means a strict
// change, where a bad value is refused by name; without them a bad value of a known key is skipped
// with 0 and the mode keeps what it had.
int32_t slog_add_sqllog_ini(void* ctx, sqllog_ini_mode* mode, const char* key, const char* value, char* err_mode,
                            char* err_key)
{
    const bool strict = err_mode != nullptr && err_key != nullptr;
    const SlogModeKey* k = slog_mode_key(key);
    // An unknown key is an error in lenient reading too; there the decoder's loop passes over the
    // code and goes on.
    if (k == nullptr) {
        int64_t ignored = 0;
        const int32_t r = slog_to_int(value, &ignored);
        return r < 0 ? r : kBadItem;
    }
    const size_t n = value != nullptr ? strlen(value) : 0;
    bool ok = false;
    switch (k->kind) {
    case SlogKind::kInt: {
        int64_t v = 0;
        const int32_t r = slog_to_int(value, &v);
        if (r < 0)
            return strict ? r : 0;
        // The edit range of the row applies to lines of the file as well as to a change; for
        // SWITCH_LIMIT that is 1 to 10,000,000.
        ok = v >= k->edit_min && v <= k->edit_max;
        break;
    }
    case SlogKind::kPath:
        ok = n >= 1 && n <= SLOG_PATH_MAX;
        break;
    case SlogKind::kItems:
        ok = ini_check_sql_log_mask(value, 0) != 0;
        break;
    case SlogKind::kTrace:
        ok = ini_check_sql_log_mask(value, 1) != 0;
        break;
    // Lines of the file are joined, but a change replaces the whole list, so the last USERS item
    // in a change wins.
    case SlogKind::kUsers:
        if (!strict)
            return join_users(mode, value != nullptr ? value : "");
        ok = n <= static_cast<size_t>(k->edit_max);
        break;
    case SlogKind::kFuzzy:
        // The file may hold longer texts than a change may bring.
        ok = !strict || n <= static_cast<size_t>(k->edit_max);
        break;
    }
    if (!ok)
        return strict ? refuse_mode_key(err_mode, err_key, mode->name, k->name) : 0;
    return slog_add_sqllog_ini_inner(ctx, &mode->values[k->form], value);
}

// Reads lines into the form, which the caller keeps and frees whatever the result. After a strict
// error the items before the bad one are already merged, so such a form must not be written.
int32_t slog_decode_sqllog_ini_inner(void* ctx, sqllog_ini* form, const char* data, uint32_t length, int32_t strict,
                                     char* err_mode, char* err_key)
{
    sqllog_ini_mode* current = nullptr;
    // A change starts in the first mode, the default one, so items before any header belong to it.
    // Otherwise a default mode is made first, even for an empty text.
    if (strict != 0 && form->first != nullptr) {
        current = form->first;
    } else {
        current = new_mode(kDefaultName);
        if (current == nullptr)
            return kNoMemory;
        link_front(form, current);
    }
    // Null names are what turn slog_add_sqllog_ini lenient.
    char* em = strict != 0 ? err_mode : nullptr;
    char* ek = strict != 0 ? err_key : nullptr;
    std::unique_ptr<char[]> line(new char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> key(new char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> value(new char[INI_LINE_SIZE]);
    // False after a header that lenient reading passes over; the lines beneath it are then skipped
    // up to the next accepted header.
    bool inside = true;
    int32_t result = 0;
    uint32_t pos = 0;
    while (ziz_paramfiles::next_line(data, length, &pos, line.get())) {
        if (ini_is_empty_line(line.get()) != 0)
            continue;
        const bool decoded = ini_decode_line(line.get(), key.get(), value.get()) != 0;
        const SlogGlobalKey* g = decoded ? slog_global_key(key.get()) : nullptr;
        // Global keys are looked for before anything else, so they count wherever they stand, even
        // below a mode's header.
        if (g != nullptr) {
            uint32_t v = 0;
            if (!slog_global_value(*g, value.get(), &v)) {
                if (strict != 0)
                    return refuse_mode_key(err_mode, err_key, kPublicName, g->name);
                continue;
            }
            // The row's index is also the slot: PARAMS_DELAY is row 3 and goes to globals[3]. The
            // text is kept rather than the number, so the spelling survives the rewrite.
            result = slog_add_sqllog_ini_inner(ctx, &form->globals[g - kSlogGlobalKeys], value.get());
            if (result != 0)
                return result;
            continue;
        }
        char name[INI_NAME_MAX + 1];
        if (ini_decode_subname(line.get(), name) != 0) {
            if (reserved(name)) {
                if (strict != 0)
                    return kBadItem;
                inside = false;
                continue;
            }
            sqllog_ini_mode* found = find_mode(form, name);
            // A change may name an existing mode to alter it. In the file a second section of the
            // same name is passed over, so the first one counts.
            if (found != nullptr) {
                if (strict == 0) {
                    inside = false;
                    continue;
                }
                current = found;
            } else {
                current = new_mode(name);
                if (current == nullptr)
                    return kNoMemory;
                link_back(form, current);
            }
            inside = true;
            result = 0;
            continue;
        }
        if (!inside) {
            if (strict != 0)
                return kBadItem;
            continue;
        }
        if (decoded) {
            // For USERS and FUZZY_MATCH a line without a value is accepted as an empty text, which
            // is how a change clears them.
            result = slog_add_sqllog_ini(ctx, current, key.get(), value.get(), em, ek);
        } else if (slog_ini_decode_users_line(line.get(), key.get(), value.get()) != 0 && value[0] == '\0'
                   && (strcasecmp(key.get(), "USERS") == 0 || strcasecmp(key.get(), "FUZZY_MATCH") == 0)) {
            result = slog_add_sqllog_ini(ctx, current, key.get(), "", em, ek);
        } else {
            if (strict != 0)
                return kBadItem;
            continue;
        }
        // Lenient reading goes on after a bad line; only lack of memory stops it.
        if (result < 0 && (strict != 0 || result == kNoMemory))
            return result;
    }
    return result;
}

int32_t slog_decode_sqllog_ini(void* ctx, const char* path, sqllog_ini* form)
{
    sqllog_ini_enter();
    const int32_t r = decode_locked(ctx, path, form);
    sqllog_ini_exit();
    return r;
}

// Turns the one-line text into lines for the decoder: "[m1]FILE_NUM=5;USERS=a" becomes an empty
// line, "[m1]", "FILE_NUM=5" and "USERS=a". The three separators are replaced wherever they stand,
// quoted or not. A null text counts as empty and changes nothing.
int32_t slog_decode_sqllog_cfg(void* ctx, sqllog_ini* form, const char* text, char* err_mode, char* err_key)
{
    std::string work;
    const size_t n = text != nullptr ? strlen(text) : 0;
    for (size_t i = 0; i < n; i++) {
        const char c = text[i];
        if (c == ';')
            work += '\n';
        else if (c == '[')
            work += "\n[";
        else if (c == ']')
            work += "]\n";
        else
            work += c;
        // Tested only while more text follows. The last character can add two bytes past this
        // limit, which the test after the loop covers.
        if (i + 1 < n && work.size() > kChangeMax)
            return kBadItem;
    }
    if (work.size() >= SLOG_BLOCK_SIZE)
        return kBadItem;
    return slog_decode_sqllog_ini_inner(ctx, form, work.data(), static_cast<uint32_t>(work.size()), 1, err_mode,
                                        err_key);
}

// Takes the lock for the writing alone. A read followed by this call leaves a gap between them;
// slog_set_sqllog_ini closes it by calling the two _locked helpers under one hold.
int32_t slog_write_sqllog_ini(void*, const char* path, sqllog_ini* form)
{
    sqllog_ini_enter();
    const int32_t r = write_locked(path, form);
    sqllog_ini_exit();
    return r;
}

// The mode must be out of its list already, or the whole list must be on its way out, since no
// neighbour is relinked here.
void slog_sqllog_mode_free(void*, sqllog_ini_mode* mode)
{
    if (mode == nullptr)
        return;
    for (char* v : mode->values)
        os_free(v);
    os_free(mode);
}

void slog_sqllog_ini_free(void* ctx, sqllog_ini* form)
{
    if (form == nullptr)
        return;
    for (char* g : form->globals)
        os_free(g);
    sqllog_ini_mode* m = form->first;
    while (m != nullptr) {
        // The link is read before the mode that holds it is freed.
        sqllog_ini_mode* next = m->next;
        slog_sqllog_mode_free(ctx, m);
        m = next;
    }
    os_free(form);
}

// Op 1 merges text as a change; any other op deletes the mode that text names.
int32_t slog_set_sqllog_ini(void* ctx, int32_t op, const char* text, char* err_mode, char* err_key)
{
    auto* form = static_cast<sqllog_ini*>(os_malloc(sizeof(sqllog_ini)));
    if (form == nullptr)
        return kNoMemory;
    // The cleared form is a valid empty one: no modes and no values.
    memset(form, 0, sizeof *form);
    const std::string path = slog_ini_path(ctx);
    int32_t r = 0;
    // One change's read and write are never split by another's.
    sqllog_ini_enter();
    // When there is nothing to read the form stays empty: a merge then makes its own default mode,
    // and a delete ends with kNoMode.
    decode_locked(ctx, path.c_str(), form);
    if (op == 1) {
        r = slog_decode_sqllog_cfg(ctx, form, text, err_mode, err_key);
    } else {
        sqllog_ini_mode* m = find_mode(form, text != nullptr ? text : "");
        if (m == nullptr) {
            r = kNoMode;
        } else {
            unlink_mode(form, m);
            slog_sqllog_mode_free(ctx, m);
        }
    }
    // A refused change or an unknown mode leaves the file as it was; the half-changed form is just
    // freed.
    if (r >= 0)
        r = write_locked(path.c_str(), form);
    sqllog_ini_exit();
    slog_sqllog_ini_free(ctx, form);
    return r;
}

} // extern "C"
