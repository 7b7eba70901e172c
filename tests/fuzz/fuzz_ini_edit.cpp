/* A change by name written into zq.ini: arbitrary file images (duplicate
   rows, long lines, CR LF, no final line end) and changes of any row to
   any value. A refused change leaves the file byte for byte as it was; an
   accepted one keeps every line of another row (and every comment, blank
   or unknown line) byte for byte and in order, and the file reads back,
   row by row, as the same image does with the row's lines written here
   from the value set: the reader's own rules (upper-cased names, a 0
   taken for the default, derived rows, addresses it refuses) apply to
   both alike, and a name or a line the change loses shows.
   Input: two bytes choosing the row, the value up to the first line end,
   then the file. */
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zizorevu/zq_cfg_host.h>

#include "base/ini_para_no.h"
#include "base/sys_calls.h"
#include "common/err_catalog.h"
#include "fuzz_check.h"
#include "paramfiles/ini_change.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_write.h"
#include "params/cfg_hook.h"
#include "params/ini_default.h"
#include "params/ini_info.h"
#include "params/ini_line.h"

namespace {

int32_t edit_dir_exists(const char* path)
{
    struct stat st {};
    return path != nullptr && stat(path, &st) == 0 && S_ISDIR(st.st_mode) ? 1 : 0;
}

int32_t edit_str2int(const char* text, uint32_t length, uint64_t* out, void*)
{
    const std::string t(text, length);
    char* end = nullptr;
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (t.empty() || end == nullptr || *end != '\0')
        return -6803;
    *out = static_cast<uint64_t>(v);
    return 0;
}

int edit_no_sync(int) { return 0; }

struct EditRig {
    std::string dir;
    std::string path;
    zqerr_stk stk{};
    zqerr_sess sess{};
    zqenv env{};
};

/* The folder of zq.ini, the records with their defaults and the host's
   answers, made once; null when the folder cannot be made. */
EditRig* edit_rig()
{
    static EditRig rig;
    static const bool made = [] {
        rig.dir = ziz_fuzz::tmp_root() + "/fuzz_ini_edit_XXXXXX";
        if (mkdtemp(rig.dir.data()) == nullptr)
            return false;
        rig.path = rig.dir + "/zq.ini";
        ini_mutex_create();
        zqerr_sys_init(1, 1);
        global_cfg_hook.path_check = reinterpret_cast<cfg_hook_any_fn>(edit_dir_exists);
        global_cfg_hook.str2int = edit_str2int;
        for (ini_info* r : {&global_ini_info, &default_ini_info, &temp_ini_info}) {
            std::memset(static_cast<void*>(r), 0, sizeof *r);
            ini_set_default_value_low(r, 0);
        }
        ziz_params::store_u32(zqini_alter_array_1[INI_PARA_GLOBAL_PAGE_SIZE].value, 8192);
        // The rewrites' syncs: the files are thrown away.
        ziz_sys.fsync = edit_no_sync;
        ziz_sys.fdatasync = edit_no_sync;
        std::strncpy(global_ini_info.ini_path, rig.path.c_str(), INI_PATH_SIZE - 1);
        return true;
    }();
    return made ? &rig : nullptr;
}

std::string edit_file_bytes(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "<absent>";
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

bool edit_put_file(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

/* The file image's value of a row as text. */
std::string edit_image_value(uint32_t n)
{
    const void* at = zqini_alter_array_1[n].tmp_value;
    switch (ziz_params::kind_of(n)) {
    case ziz_params::Kind::kU32: return std::to_string(ziz_params::load_u32(at));
    case ziz_params::Kind::kF64: {
        char t[64];
        std::snprintf(t, sizeof t, "%.17g", ziz_params::load_f64(at));
        return t;
    }
    default: {
        const char* t = ini_get_tmp_ini_str_value(nullptr, n);
        return t != nullptr ? t : "";
    }
    }
}

std::vector<std::string> edit_image_values()
{
    std::vector<std::string> out;
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++)
        out.push_back(edit_image_value(n));
    return out;
}

/* Rows that keep their value in the same field: one change writes them all. */
bool edit_same_field(int32_t row, uint32_t n)
{
    return row >= 0 && zqini_alter_array_1[row].value == zqini_alter_array_1[n].value;
}

struct EditLine {
    std::string body;  // without its line end
    std::string end;
    bool row;          // the reader takes it as a row of n's field
};

/* The physical lines of a text as the file has them, each marked when the
   reader would take it as a row of n's field. */
std::vector<EditLine> edit_lines(const std::string& text, uint32_t n)
{
    std::vector<EditLine> out;
    std::unique_ptr<char[]> line(new char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> key(new char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> value(new char[INI_LINE_SIZE]);
    const uint32_t size = static_cast<uint32_t>(text.size());
    uint32_t pos = 0;
    for (uint32_t start = 0; ziz_paramfiles::next_line(text.data(), size, &pos, line.get()); start = pos) {
        const bool row = ini_is_empty_line(line.get()) == 0
            && ini_decode_line(line.get(), key.get(), value.get()) != 0
            && edit_same_field(ini_get_zqini_array_index(key.get()), n);
        uint32_t body = pos;
        while (body > start && (text[body - 1] == '\n' || text[body - 1] == '\r'))
            body--;
        out.push_back({text.substr(start, body - start), text.substr(body, pos - body), row});
    }
    return out;
}

/* The lines of a text that set no row of n's field. */
std::vector<EditLine> edit_other_lines(const std::string& text, uint32_t n)
{
    std::vector<EditLine> out = edit_lines(text, n);
    out.erase(std::remove_if(out.begin(), out.end(), [](const EditLine& l) { return l.row; }), out.end());
    return out;
}

/* A text as a line value the reader takes back whole: between quotes
   (two for one) where a comment character, a leading quote, blanks at
   either end or nothing at all would change it. */
std::string edit_line_value(const std::string& t)
{
    const bool bare = !t.empty() && t.find_first_of("#;") == std::string::npos && t.front() != '\''
        && t.front() != ' ' && t.front() != '\t' && t.back() != ' ' && t.back() != '\t';
    if (bare)
        return t;
    std::string q = "'";
    for (char c : t)
        q += c == '\'' ? "''" : std::string(1, c);
    return q + "'";
}

/* The lines, each with its end, that set row n to what the change was
   given, written here and not by the change: a number in decimal, a real
   with all its digits; a cache or loader list one line per name as long
   as a read keeps that many names, else its text whole on one line; an
   empty DB_FILE_NAME_CONVERT no line at all, as the reader refuses a line
   without pairs and leaves the list empty without one. */
std::string edit_row_lines(uint32_t n, int64_t number, double real, const std::string& text)
{
    const std::string key = std::string(zqini_alter_array_1[n].name) + " = ";
    switch (ziz_params::kind_of(n)) {
    case ziz_params::Kind::kU32: return key + std::to_string(number) + "\n";
    case ziz_params::Kind::kF64: {
        char t[64];
        std::snprintf(t, sizeof t, "%.17g", real);
        return key + t + "\n";
    }
    default: break;
    }
    if (n == INI_PARA_DB_FILE_NAME_CONVERT && text.empty())
        return "";
    const bool per_name = n == INI_PARA_RS_CACHE_TABLES || n == INI_PARA_CLT_CACHE_TABLES
        || n == INI_PARA_LOAD_HTABLE;
    std::vector<std::string> names;
    for (size_t at = 0;;) {
        const size_t comma = text.find(',', at);
        names.push_back(text.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos)
            break;
        at = comma + 1;
    }
    if (!per_name || names.size() > INI_CACHE_TABLES_MAX)
        names.assign(1, text);
    std::string out;
    for (const std::string& name : names)
        out += key + edit_line_value(name) + "\n";
    return out;
}

/* The file image with the lines that set row n's field made anew from
   `lines`, where the change puts them: a list's together where its last
   line was, any other row's in place of each of its lines, a row the file
   lacks at its end. */
std::string edit_reference(const std::string& image, uint32_t n, const std::string& lines)
{
    const bool list = ziz_params::kind_of(n) == ziz_params::Kind::kList;
    const std::vector<EditLine> all = edit_lines(image, n);
    std::string out;
    size_t list_at = std::string::npos;
    for (const EditLine& l : all) {
        if (!l.row)
            out += l.body + (l.end.empty() ? "\n" : l.end);
        else if (list)
            list_at = out.size();
        else
            out += lines;
    }
    if (std::none_of(all.begin(), all.end(), [](const EditLine& l) { return l.row; }))
        out += lines;
    else if (list)
        out.insert(list_at, lines);
    return out;
}

/* One change of row n to the text given, in a zq.ini holding image. */
void edit_one(EditRig* rig, uint32_t n, const std::string& given, const std::string& image)
{
    if (!edit_put_file(rig->path, image))
        return;

    zqerr_stk_init_ex(&rig->sess, &rig->stk, 1);
    rig->env.err = &rig->sess;
    // Whether the reader takes the file as the change finds it.
    ini_enter();
    const int32_t first = ini_read_tmp_ini_info(&rig->env);
    ini_leave();

    std::vector<char> text(given.begin(), given.end());
    text.push_back('\0');
    double real = std::strtod(text.data(), nullptr);
    const int64_t number = std::strtoll(text.data(), nullptr, 10);
    void* value = text.data();
    if (ziz_params::kind_of(n) == ziz_params::Kind::kU32)
        value = reinterpret_cast<void*>(static_cast<intptr_t>(number));
    else if (ziz_params::kind_of(n) == ziz_params::Kind::kF64)
        value = &real;
    const int32_t rc = ini_set_para_value(&rig->env, INI_SCOPE_FILE, zqini_alter_array_1[n].name, value);
    const std::string after = edit_file_bytes(rig->path);
    if (rc < 0) {
        FUZZ_CHECK(after == image);
        return;
    }
    // Only a file that the reader takes can be changed.
    FUZZ_CHECK(first >= 0);

    // Every line of another row, comment, blank or unknown line is kept,
    // in order; the last one may gain the file's line end when the row's
    // lines are added behind it.
    const std::vector<EditLine> kept = edit_other_lines(image, n);
    const std::vector<EditLine> now = edit_other_lines(after, n);
    FUZZ_CHECK(kept.size() == now.size());
    for (size_t i = 0; i < kept.size(); i++) {
        FUZZ_CHECK(kept[i].body == now[i].body);
        FUZZ_CHECK(kept[i].end == now[i].end || (kept[i].end.empty() && i + 1 == kept.size()));
    }

    // The file reads back, every row, as the image with the row's lines
    // written here. The text is the change's own form of it (spaces taken
    // out of COMMIT_WRITE, the end slash off SVR_LOG_FILE_PATH), which the
    // change cuts in place.
    const std::string reference = edit_reference(image, n, edit_row_lines(n, number, real, text.data()));
    ini_enter();
    FUZZ_CHECK(ini_read_tmp_ini_info(&rig->env) >= 0);
    const std::vector<std::string> again = edit_image_values();
    FUZZ_CHECK(edit_put_file(rig->path, reference));
    const int32_t want_rc = ini_read_tmp_ini_info(&rig->env);
    const std::vector<std::string> want = edit_image_values();
    ini_leave();
    FUZZ_CHECK(want_rc >= 0);
    bool same = true;
    for (uint32_t m = 0; m < INI_PARA_COUNT; m++) {
        if (again[m] == want[m])
            continue;
        same = false;
        std::fprintf(stderr, "%s after a change of %s: %s, the same lines written by hand: %s\n",
                     zqini_alter_array_1[m].name, zqini_alter_array_1[n].name, again[m].c_str(),
                     want[m].c_str());
    }
    FUZZ_CHECK(same);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EditRig* rig = edit_rig();
    if (rig == nullptr || size < 2 || size > (1u << 16))
        return 0;
    const uint32_t n = (data[0] | static_cast<uint32_t>(data[1]) << 8) % INI_PARA_COUNT;
    const std::string rest(reinterpret_cast<const char*>(data) + 2, size - 2);
    const size_t cut = rest.find('\n');
    const std::string given = rest.substr(0, cut);
    std::string image = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    edit_one(rig, n, given, image);
    // The same file without its final line end: the row's lines may then
    // be the file's last and must still not run together.
    size_t body = image.size();
    if (body >= 2 && image.compare(body - 2, 2, "\r\n") == 0)
        body -= 2;
    else if (body >= 1 && (image.back() == '\n' || image.back() == '\r'))
        body -= 1;
    if (body < image.size()) {
        image.resize(body);
        edit_one(rig, n, given, image);
    }
    return 0;
}
