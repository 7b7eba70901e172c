/* The credential wallet reader. A first byte with its low bit clear gives
   a whole wallet file: the harness mends the head CRC, and with bit 1 also
   the stored length and the stored-body CRC, so that inputs reach the key
   derivation and the body; otherwise the rest is a decrypted body behind
   field 1, read field by field. A read either fails with a wallet code or
   leaves every entry's texts within their limits, the list whole and, for
   a body, every byte used. */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/checksum.h"
#include "client/mkstore.h"
#include "crypto/cyt_lib.h"
#include "fuzz_check.h"
#include "fuzz_temp_file.h"

namespace {

void store_le32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void check_entries(const mkstore_ctl_info& ctx)
{
    int32_t count = 0;
    const mkstore_service* prev = nullptr;
    for (const mkstore_service* s = ctx.first; s != nullptr; s = s->next) {
        FUZZ_CHECK(s->prev == prev);
        FUZZ_CHECK(std::strlen(s->name) <= MKSTORE_NAME_MAX);
        FUZZ_CHECK(std::strlen(s->user) <= MKSTORE_NAME_MAX);
        FUZZ_CHECK(std::strlen(s->password) <= MKSTORE_PWD_MAX);
        prev = s;
        ++count;
    }
    FUZZ_CHECK(ctx.last == prev);
    FUZZ_CHECK(count == ctx.service_count);
}

bool is_wallet_code(int32_t rc)
{
    return rc <= MKSTORE_EC_FIRST && rc >= MKSTORE_EC_LAST;
}

const std::string& folder() { return fuzz_temp::dir("fuzz_wallet"); }

void whole_file(uint8_t mode, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> file(data, data + size);
    if (file.size() >= 64)
        store_le32(file.data() + 60, utl_calc_crc32(file.data(), 60));
    if ((mode & 2) != 0 && file.size() > 120) {
        const auto stored = static_cast<uint32_t>(file.size() - 120);
        store_le32(file.data() + 108, stored);
        store_le32(file.data() + 112, utl_calc_crc32(file.data() + 120, stored));
    }
    const std::string path = folder() + "/" MKSTORE_FILE_NAME;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(::write(fd, file.data(), file.size()) == static_cast<ssize_t>(file.size()));
    ::close(fd);

    mkstore_ctl_info ctx;
    mkstore_ctl_info_init(nullptr, &ctx);
    ctx.client_code = (mode & 4) != 0 ? MKSTORE_CP_GB18030 : MKSTORE_CP_UTF8;
    FUZZ_CHECK(mkstore_parse_cmd_wrl(&ctx, folder().c_str()) == 0);
    const int32_t rc = mkstore_ctl_read_from_file(&ctx);
    if (rc == 0) {
        FUZZ_CHECK(file.size() > MKSTORE_HEAD_LEN);
        FUZZ_CHECK(ctx.file_code == MKSTORE_CP_UTF8 || ctx.file_code == MKSTORE_CP_GB18030);
        FUZZ_CHECK(ctx.version == 1 || ctx.version == 2);
        FUZZ_CHECK(ctx.version == 2 || ctx.pem == nullptr);
        FUZZ_CHECK(ctx.rsa != nullptr);
        check_entries(ctx);
    } else {
        FUZZ_CHECK(is_wallet_code(rc));
        FUZZ_CHECK(ctx.file_code == -1);
    }
    mkstore_ctl_info_destroy(&ctx);

    /* The login's entry agrees with the read, and never hands out a text
       longer than its buffer. */
    char user[MKSTORE_NAME_MAX + 1];
    char password[MKSTORE_NAME_MAX + 1];
    const int32_t found = mkstore_file_find_service(nullptr, ctx.client_code, folder().c_str(),
                                                   "svc", user, password);
    FUZZ_CHECK(rc == 0 || found == 0);
    FUZZ_CHECK(std::strlen(user) <= MKSTORE_NAME_MAX && std::strlen(password) <= MKSTORE_NAME_MAX);
    if (found == 0)
        FUZZ_CHECK(user[0] == '\0' && password[0] == '\0');
}

void body(uint8_t mode, const uint8_t* data, size_t size)
{
    mkstore_ctl_info ctx;
    mkstore_ctl_info_init(nullptr, &ctx);
    ctx.hash_id = (mode & 2) != 0 ? 2304u : 4608u;
    ctx.version = (mode & 4) != 0 ? 1 : 2;
    const auto length = static_cast<int32_t>(size);
    int32_t offset = 0;
    int32_t rc = mkstore_ctl_read_rsa(&ctx, data, length, &offset);
    if (rc == 0)
        rc = mkstore_ctl_read_credential(&ctx, data, length, &offset);
    if (rc == 0 && ctx.version > 1)
        rc = mkstore_ctl_read_rsa_pem(&ctx, data, length, &offset);
    if (rc == 0) {
        FUZZ_CHECK(offset >= 0 && offset <= length);
        check_entries(ctx);
        if (ctx.version > 1)
            FUZZ_CHECK(ctx.pem != nullptr);
    } else {
        FUZZ_CHECK(is_wallet_code(rc));
        check_entries(ctx);
    }
    mkstore_ctl_info_destroy(&ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool started = cyt_sys_init(nullptr) == 0;
    if (!started || size < 1 || size > 65536 || folder().empty())
        return 0;
    if ((data[0] & 1) == 0)
        whole_file(data[0], data + 1, size - 1);
    else
        body(data[0], data + 1, size - 1);
    return 0;
}
