/* The two key files the server keeps under SYSTEM_PATH, read for the host:
   the service key file whole, and the body of the external cipher file.
   Storage-server files are read as one 8 KiB block of a copy into a private
   block, so the caller's buffer receives only the file's bytes. */
#include <stdio.h>
#include <string.h>

#include <memory>

#include "os/file_asm.h"
#include "os/file_open.h"
#include "os/file_rw.h"
#include "params/ini_getters.h"

namespace {

constexpr uint32_t kAsmBlock = 8192;
constexpr uint32_t kBodyLenAt = 1024;
constexpr uint32_t kBodyAt = 1028;
constexpr uint32_t kBodyMax = 8187;

// SYSTEM_PATH "/" name, or false when it passes 256 characters.
bool key_path(const char* name, char (&path)[INI_PATH_SIZE])
{
    const int n = snprintf(path, sizeof path, "%s%s%s", global_ini_info.system_path, "/", name);
    return n > 0 && n < static_cast<int>(sizeof path);
}

struct Opened {
    explicit Opened(const char* path) : handle(os_file_open_normal(path)) {}
    ~Opened()
    {
        if (ok())
            os_file_close_normal(handle);
    }
    Opened(const Opened&) = delete;
    Opened& operator=(const Opened&) = delete;
    bool ok() const { return !os_handle_is_invalid(handle); }
    os_file_handle handle;
};

// Reads length bytes at offset on the handle's own storage.
bool read_at(void* ctx, os_file_handle h, uint8_t copy_no, uint64_t offset, uint8_t* buf,
             uint32_t length)
{
    if (os_handle_is_asm(h)) {
        // The storage server reads whole blocks: into a block of our own.
        if (offset + length > kAsmBlock)
            return false;
        std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kAsmBlock]);
        if (block == nullptr
            || os_file_nth_copy_read_by_offset(ctx, h, copy_no, 0, block.get(), kAsmBlock) != 1)
            return false;
        memcpy(buf, block.get() + offset, length);
        return true;
    }
    if (os_handle_is_dfs(h))
        return os_file_read_by_offset_low(ctx, h, offset, buf, length) == 1;
    int64_t got = 0;
    return os_file_read_by_offset_normal_ex(h, offset, buf, length, &got) == 1 && got == length;
}

} // namespace

extern "C" {

int32_t ini_get_dbctrl_svr_key_file_cipher(void* ctx, uint8_t* buf, uint32_t* len,
                                           ini_key_copy_info* copy_info, uint8_t copy_no)
{
    char path[INI_PATH_SIZE];
    if (buf == nullptr || len == nullptr || !key_path("zq_service.prikey", path))
        return 0;
    Opened f(path);
    if (!f.ok())
        return 0;
    ini_key_copy_info info{};
    os_asm3_get_file_n_copy(f.handle, &info.n_copy, &info.flag);
    if (copy_info != nullptr)
        *copy_info = info;
    const uint64_t size = os_file_size_in_bytes(f.handle);
    if (size > *len || size > UINT32_MAX)
        return 0;
    if (!read_at(ctx, f.handle, copy_no, 0, buf, static_cast<uint32_t>(size)))
        return 0;
    *len = static_cast<uint32_t>(size);
    return 1;
}

int32_t ini_get_dbctrl_svr_key_external_cipher(void* ctx, uint8_t* buf, uint32_t* len)
{
    char path[INI_PATH_SIZE];
    if (buf == nullptr || len == nullptr || !key_path("zq_external.config", path))
        return 0;
    Opened f(path);
    if (!f.ok())
        return 0;
    uint8_t word[4];
    if (!read_at(ctx, f.handle, 0, kBodyLenAt, word, sizeof word))
        return 0;
    uint32_t body = 0;
    memcpy(&body, word, sizeof body); // the host's byte order
    if (body > kBodyMax || body > *len)
        return 0;
    if (!read_at(ctx, f.handle, 0, kBodyAt, buf, body))
        return 0;
    *len = body;
    return 1;
}

} // extern "C"
