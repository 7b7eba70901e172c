/* zq.ini images through the parameter file reader, in temporary and live
   mode: every integer the file changed lies in its row's range (but for
   the rows the reader may leave outside it), every text is terminated in
   its field, CR LF lines read as LF lines, and a second read of the same
   image gives the same record. */
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_text.h"
#include "params/ini_default.h"

namespace {

// The image as a file without touching the disk.
std::string as_file(const std::string& bytes, int* fd)
{
    *fd = memfd_create("zq.ini", 0);
    if (*fd < 0)
        return "";
    if (!bytes.empty() && write(*fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        return "";
    return "/proc/self/fd/" + std::to_string(*fd);
}

// What a read leaves, parameter by parameter.
std::vector<std::string> snapshot(ini_info* r)
{
    std::vector<std::string> out;
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++) {
        const void* at = ziz_params::field_in(r, n);
        switch (ziz_params::kind_of(n)) {
        case ziz_params::Kind::kU32: out.push_back(std::to_string(ziz_params::load_u32(at))); break;
        case ziz_params::Kind::kF64: out.push_back(std::to_string(ziz_params::load_f64(at))); break;
        default: out.push_back(ziz_params::text_of(r, n)); break;
        }
    }
    return out;
}

bool may_leave_range(uint32_t n)
{
    return n == INI_PARA_TEMP_SIZE || n == INI_PARA_PTX_ROLLBACK || n == INI_PARA_SMALL_TABLE_THRESHOLD
        || n == INI_PARA_CLOB_MAX_CALC_LEN || ini_maybe_zero(n, 0) != 0;
}

std::vector<std::string> read_once(const std::string& bytes, int32_t temporary, int32_t* rc)
{
    ini_info* r = temporary != 0 ? &temp_ini_info : &global_ini_info;
    if (temporary == 0) {
        // A live read starts from a cleared record, as the start-up does.
        ini_clear_trash(r);
        std::memset(static_cast<void*>(r), 0, sizeof *r);
    }
    int fd = -1;
    const std::string path = as_file(bytes, &fd);
    if (path.empty()) {
        *rc = 1;
        return {};
    }
    *rc = ini_read_info_for_posix(nullptr, path.c_str(), r, temporary, 0);
    close(fd);
    std::vector<std::string> snap = snapshot(r);
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++) {
        const ziz_params::Kind k = ziz_params::kind_of(n);
        if (k == ziz_params::Kind::kText) {
            const uint32_t w = ziz_paramfiles::text_width(n);
            FUZZ_CHECK(std::memchr(ziz_params::field_in(r, n), '\0', w) != nullptr);
        } else if (k == ziz_params::Kind::kU32 && temporary != 0 && !may_leave_range(n)) {
            const uint32_t v = ziz_params::load_u32(ziz_params::field_in(r, n));
            const uint32_t d = ziz_params::load_u32(ziz_params::field_in(&default_ini_info, n));
            const zqini_alterable& row = zqini_alter_array_1[n];
            FUZZ_CHECK(v == d || (v >= row.min && v <= row.max));
        }
    }
    ini_set_infile_value();
    ini_clear_trash(r);
    return snap;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        ini_mutex_create();
        ini_set_default_value_low(&default_ini_info, 0);
        ready = true;
    }
    if (size > 1 << 16)
        return 0;
    const std::string lf(reinterpret_cast<const char*>(data), size);
    if (lf.find('\r') != std::string::npos)
        return 0;
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    for (int32_t temporary : {1, 0}) {
        int32_t rc1 = 0;
        int32_t rc2 = 0;
        int32_t rc3 = 0;
        const std::vector<std::string> a = read_once(lf, temporary, &rc1);
        const std::vector<std::string> b = read_once(lf, temporary, &rc2);
        const std::vector<std::string> c = read_once(crlf, temporary, &rc3);
        for (size_t i = 0; i < a.size() && i < b.size(); i++)
            if (a[i] != b[i])
                std::fprintf(stderr, "%s differs: %s / %s (mode %d)\n",
                             zqini_alter_array_1[i].name, a[i].c_str(), b[i].c_str(), temporary);
        FUZZ_CHECK(rc1 == rc2 && a == b);
        FUZZ_CHECK(rc1 == rc3);
        if (rc1 == 0)
            FUZZ_CHECK(a == c);
    }
    return 0;
}
