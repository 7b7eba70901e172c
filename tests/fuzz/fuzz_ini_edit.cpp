/* A change by name written into zq.ini: arbitrary file images (duplicate
   rows, long lines, CR LF, no final line end) and changes of any row to
   any value. A refused change leaves the file byte for byte as it was; an
   accepted one reads back as the value set, every line of another row (and
   every comment, blank or unknown line) comes through byte for byte and in
   order, and every other row reads back as before.
   Input: two bytes choosing the row, the value up to the first line end,
   then the file. */
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <zizorevu/zq_cfg_host.h>

#include "base/ini_para_no.h"
#include "common/err_catalog.h"
#include "fuzz_check.h"
#include "paramfiles/ini_change.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_valid.h"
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
        const char* t = ziz_params::text_of(&temp_ini_info, n);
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
};

/* The lines of a text that set no row of n's field, each as the file has
   it; a line the reader would take as such a row is left out. */
std::vector<EditLine> edit_other_lines(const std::string& text, uint32_t n)
{
    std::vector<EditLine> out;
    std::unique_ptr<char[]> line(new char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> key(new char[INI_LINE_SIZE]);
    std::unique_ptr<char[]> value(new char[INI_LINE_SIZE]);
    const uint32_t size = static_cast<uint32_t>(text.size());
    uint32_t pos = 0;
    for (uint32_t start = 0; ziz_paramfiles::next_line(text.data(), size, &pos, line.get()); start = pos) {
        const bool row_line = ini_is_empty_line(line.get()) == 0
            && ini_decode_line(line.get(), key.get(), value.get()) != 0
            && edit_same_field(ini_get_zqini_array_index(key.get()), n);
        if (row_line)
            continue;
        uint32_t body = pos;
        while (body > start && (text[body - 1] == '\n' || text[body - 1] == '\r'))
            body--;
        out.push_back({text.substr(start, body - start), text.substr(body, pos - body)});
    }
    return out;
}

/* What a read of the row's lines gives for the value set: a list keeps
   its non-empty names (an empty line names nothing), and a commit mode
   that the reader refuses leaves its default. */
std::string edit_expected(uint32_t n, const std::string& set)
{
    if (n == INI_PARA_COMMIT_WRITE && ini_commit_write_str_validate(nullptr, set.c_str(), nullptr) != 0)
        return "IMMEDIATE,WAIT";
    if (ziz_params::kind_of(n) != ziz_params::Kind::kList)
        return set;
    std::string out;
    size_t at = 0;
    while (at <= set.size()) {
        size_t comma = set.find(',', at);
        if (comma == std::string::npos)
            comma = set.size();
        if (comma > at)
            out += (out.empty() ? "" : ",") + set.substr(at, comma - at);
        at = comma + 1;
    }
    return out;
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
    std::string given = rest.substr(0, cut);
    const std::string image = cut == std::string::npos ? std::string() : rest.substr(cut + 1);
    if (!edit_put_file(rig->path, image))
        return 0;

    zqerr_stk_init_ex(&rig->sess, &rig->stk, 1);
    rig->env.err = &rig->sess;
    // The file as the change found it, row by row.
    ini_enter();
    const int32_t first = ini_read_tmp_ini_info(&rig->env);
    const std::vector<std::string> before = edit_image_values();
    ini_leave();

    std::vector<char> text(given.begin(), given.end());
    text.push_back('\0');
    double real = std::strtod(text.data(), nullptr);
    void* value = text.data();
    if (ziz_params::kind_of(n) == ziz_params::Kind::kU32)
        value = reinterpret_cast<void*>(static_cast<intptr_t>(std::strtoll(text.data(), nullptr, 10)));
    else if (ziz_params::kind_of(n) == ziz_params::Kind::kF64)
        value = &real;
    const int32_t rc = ini_set_para_value(&rig->env, INI_SCOPE_FILE, zqini_alter_array_1[n].name, value);
    const std::string after = edit_file_bytes(rig->path);
    if (rc < 0) {
        FUZZ_CHECK(after == image);
        return 0;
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

    // The file reads back with the value set and every other row as it was.
    ini_enter();
    const std::string set = edit_expected(n, edit_image_value(n));
    FUZZ_CHECK(ini_read_tmp_ini_info(&rig->env) >= 0);
    const std::vector<std::string> again = edit_image_values();
    ini_leave();
    if (again[n] != set)
        std::fprintf(stderr, "%s: set %s, read back %s\n", zqini_alter_array_1[n].name, set.c_str(),
                     again[n].c_str());
    FUZZ_CHECK(again[n] == set);
    for (uint32_t m = 0; m < INI_PARA_COUNT; m++) {
        if (edit_same_field(static_cast<int32_t>(m), n))
            continue;
        if (again[m] != before[m])
            std::fprintf(stderr, "%s changed with %s: %s, now %s\n", zqini_alter_array_1[m].name,
                         zqini_alter_array_1[n].name, before[m].c_str(), again[m].c_str());
        FUZZ_CHECK(again[m] == before[m]);
    }
    return 0;
}
