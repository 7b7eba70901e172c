/* The watcher's online change from arbitrary operator input: a sound
   zqwatcher.ini of two groups is read, then keys, value texts, values and
   group names from the input go through the check the monitor side uses and
   through the change with its rewrite. A check that passes names one of the
   eight alterable settings and gives a value in its range; one that fails
   gives no key and no value. A change that answers 0 leaves a file that
   reads back into the record in memory, with the setting at the new value;
   any other answer leaves record and file exactly as they were. */
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "base/sys_calls.h"
#include "cluster/dw2_cfg.h"
#include "fuzz_check.h"
#include "fuzz_temp_file.h"
#include "paramfiles/other_ini_read.h"

namespace {

struct Dw2aRange {
    const char* key;
    uint32_t lo, hi;
};

const Dw2aRange kDw2aAlterable[] = {
    {"INST_ERROR_TIME", 3, 1800},   {"INST_AUTO_RESTART", 0, 1},      {"DW_ERROR_TIME", 3, 1800},
    {"INST_SERVICE_IP_CHECK", 0, 1}, {"INST_RECOVER_TIME", 3, 86400},  {"RLOG_SEND_THRESHOLD", 0, 86400},
    {"RLOG_APPLY_THRESHOLD", 0, 600000}, {"DW_RECOVER_MODE", 0, 1},
};

const char* const kDw2aOtherKeys[] = {"DW_MODE", "DW_TYPE", "INST_OGUID", "MAL_HOST", "", "INST_INI"};

const char kDw2aFile[] = "[grp1]\nDW_TYPE = GLOBAL\nINST_OGUID = 45\nINST_INI = /db/zq.ini\n"
                         "INST_STARTUP_CMD = zqserver\nZCS_STARTUP_CMD = zqzcs x\nZCS_PORT = 9000\n"
                         "[grp2]\nDW_TYPE = LOCAL\nINST_OGUID = 46\nINST_RECOVER_TIME = 1\n";

int dw2a_no_sync(int) { return 0; }

const std::string& dw2a_dir() { return fuzz_temp::dir("fuzz_dw2_alter"); }

std::string dw2a_read_file(const std::string& path)
{
    std::string out;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return "<none>";
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        out.append(buf, (size_t)n);
    close(fd);
    return out;
}

int32_t dw2a_load(const std::string& text)
{
    dw2_cfg_sys_destroy();
    int32_t rc = ziz_paramfiles::read_other_image(nullptr, "zqwatcher.ini", DW2_FILE_CODE, nullptr, text.c_str(),
                                                  (uint32_t)text.size(), nullptr);
    if (rc >= 0)
        rc = dw2_cfg_sys_validate(nullptr, 0);
    return rc;
}

const Dw2aRange* dw2a_row(const char* key)
{
    for (const Dw2aRange& r : kDw2aAlterable)
        if (strcasecmp(r.key, key) == 0)
            return &r;
    return nullptr;
}

/* A key as an operator might type it: an alterable one in any case, one
   of another kind, or any text. */
std::string dw2a_key(FuzzedDataProvider& in)
{
    const int kind = in.ConsumeIntegralInRange<int>(0, 3);
    std::string key;
    if (kind <= 1)
        key = kDw2aAlterable[in.ConsumeIntegralInRange<size_t>(0, std::size(kDw2aAlterable) - 1)].key;
    else if (kind == 2)
        key = kDw2aOtherKeys[in.ConsumeIntegralInRange<size_t>(0, std::size(kDw2aOtherKeys) - 1)];
    else
        key = in.ConsumeRandomLengthString(140);
    if (kind == 1)
        for (char& c : key)
            c = (char)tolower((unsigned char)c);
    return key;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // The rewrite's syncs: the files are thrown away.
    ziz_sys.fsync = dw2a_no_sync;
    ziz_sys.fdatasync = dw2a_no_sync;
    FUZZ_CHECK(dw2a_load(kDw2aFile) == 0);
    const std::string good = dw2a_dir() + "/zqwatcher.ini";
    const std::string other = dw2a_dir() + "/zqwatcher.cfg";
    {
        const int fd = open(good.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        FUZZ_CHECK(fd >= 0 && write(fd, kDw2aFile, sizeof kDw2aFile - 1) == (ssize_t)(sizeof kDw2aFile - 1));
        close(fd);
    }
    static const std::set<int32_t> kCheckCodes = {0, -802, -803};
    static const std::set<int32_t> kAlterCodes = {0, -802, -803, -104, -2423};
    for (int round = 0; round < 8 && in.remaining_bytes() > 0; ++round) {
        const std::string key = dw2a_key(in);
        if (in.ConsumeBool()) {
            const bool with_text = in.ConsumeBool();
            const std::string text = in.ConsumeRandomLengthString(24);
            const uint32_t value = in.ConsumeIntegral<uint32_t>();
            int32_t index = 77;
            uint32_t out = 77;
            const int32_t r = dw2_cfg_check_alter_for_dwmon(key.c_str(), with_text ? text.c_str() : nullptr, value,
                                                            &index, &out);
            FUZZ_CHECK(kCheckCodes.count(r) == 1);
            if (r == 0) {
                const Dw2aRange* row = dw2a_row(key.c_str());
                FUZZ_CHECK(row != nullptr && index >= 0 && out >= row->lo && out <= row->hi);
                FUZZ_CHECK(with_text || out == value);
            } else {
                FUZZ_CHECK(index == -1 && out == 0);
            }
            continue;
        }
        const int which = in.ConsumeIntegralInRange<int>(0, 3);
        const std::string group = which == 0   ? "grp1"
                                  : which == 1 ? "GRP2"
                                  : which == 2 ? "grp3"
                                               : in.ConsumeRandomLengthString(20);
        const uint32_t value = in.ConsumeBool() ? in.ConsumeIntegralInRange<uint32_t>(0, 2000)
                                                : in.ConsumeIntegral<uint32_t>();
        const std::string& path = in.ConsumeIntegralInRange<int>(0, 7) == 0 ? other : good;
        const std::string before_text = ziz_cluster::dw2_file_text();
        const std::string before_file = dw2a_read_file(path);
        char message[DW2_ALTER_MSG_SIZE];
        memset(message, 0, sizeof message);
        const int32_t r = dw2_cfg_alter(path.c_str(), group.c_str(), key.c_str(), value, message);
        FUZZ_CHECK(kAlterCodes.count(r) == 1);
        FUZZ_CHECK(message[0] != '\0' && memchr(message, 0, sizeof message) != nullptr);
        if (r != 0) {
            FUZZ_CHECK(ziz_cluster::dw2_file_text() == before_text);
            FUZZ_CHECK(dw2a_read_file(path) == before_file);
            continue;
        }
        const std::string now = ziz_cluster::dw2_file_text();
        FUZZ_CHECK(dw2a_read_file(path) == now);
        const Dw2aRange* row = dw2a_row(key.c_str());
        FUZZ_CHECK(row != nullptr && value >= row->lo && value <= row->hi);
        // The file reads back into the same record.
        FUZZ_CHECK(dw2a_load(now) == 0);
        FUZZ_CHECK(ziz_cluster::dw2_file_text() == now);
        char line[64];
        snprintf(line, sizeof line, "= %u\n", value);
        const size_t at = now.find(row->key, now.find("[" + std::string(dw2_cfg_find_by_name(group.c_str())->name)));
        FUZZ_CHECK(at != std::string::npos && now.compare(now.find('=', at), strlen(line), line) == 0);
    }
    dw2_cfg_sys_destroy();
    return 0;
}
