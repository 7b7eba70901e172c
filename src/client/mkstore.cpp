/*
 * The credential wallet reader. Every length in the file is checked
 * against the bytes left before it is used; the secrets met on the way
 * (body key, decrypted body, RSA key, passwords) are wiped when the
 * context goes, whatever path it takes.
 */
#include "client/mkstore.h"

#include <errno.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/checksum.h"
#include "base/console.h"
#include "base/event_log.h"
#include "base/file_trust.h"
#include "base/path.h"
#include "base/sys_calls.h"
#include "client/client_local.h"
#include "client/zqf_head.h"
#include "crypto/cyt.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_hash.h"
#include "crypto/cyt_keyset.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_rsa.h"
#include "os/file_copy.h"
#include "scalar/code_page.h"
#include "scalar/cur_time.h"
#include "scalar/zqtime.h"
#include "scalar/zqtime_rec.h"

namespace {

using ziz_client::kRsaOutMax;

// The value libcrypto gives RSA_PKCS1_PADDING. It must match the padding used when the service
// passwords were encrypted, or RSA_private_decrypt fails on them.
constexpr int32_t kRsaPkcs1Padding = 1;
constexpr int32_t kIoAlign = 512;

// A row's position is its code's distance from the first code, so rows stay in descending order
// without gaps and a new text goes at the end. args is 1 where the text is used as a format with
// one string argument. With 0 the text is printed as it stands.
struct MkstoreRow {
    int32_t code;
    int32_t args;
    const char* text;
};

/* Texts by code; the same text serves every language. */
constexpr MkstoreRow kMkstoreRows[] = {
    {-86500, 0, "No wallet location specified."},
    {-86501, 1, "Invalid command: %s"},
    {-86502, 1, "Missing arguments in the command: %s"},
    {-86503, 1, "Unable to create directory.%s"},
    {-86504, 1, "%s (No such directory)"},
    {-86505, 1, "%s (Directory is too long)"},
    {-86506, 1, "%s (No such file)"},
    {-86507, 1, "A wallet already exists at: %s"},
    {-86508, 0,
     "Invalid password: Passwords length [8, 48], and contain uppercase and lowercase characters "
     "combined with numbers and special characters."},
    {-86509, 0, "Passwords did not match."},
    {-86510, 0, "Enter password:"},
    {-86511, 0, "Enter password again:"},
    {-86512, 0, "Enter wallet password:"},
    {-86513, 0, "Out of memory"},
    {-86514, 1, "%s (Failed to write file)"},
    {-86515, 1, "Unable to create file.%s"},
    {-86516, 1, "Unable to open file.%s"},
    {-86517, 1, "Unable to delete file.%s"},
    {-86518, 1, "Unable to copy file.%s"},
    {-86519, 1, "Unable to truncate file.%s"},
    {-86520, 0, "Encryption module failed to load."},
    {-86521, 0, "Failed to generate digest."},
    {-86522, 0, "Failed to check digest."},
    {-86523, 0, "Failed to encrypt."},
    {-86524, 0, "Failed to decrypt."},
    {-86525, 1, "Invalid arguments in the command: %s."},
    {-86526, 1, "Please set command: %s."},
    {-86527, 1, "Duplicate command: %s."},
    {-86528, 1, "Unable to close file.%s"},
    {-86529, 1, "Failed to check file."},
    {-86530, 0, "Please check encryption module."},
    {-86531, 0, "Invalid MAC for Wallet. Wallet verification failed."},
    {-86532, 1, "Credential already exists: %s."},
    {-86533, 1, "Credential does not exist: %s."},
    {-86534, 1, "%s (Can only be used before [-create])"},
    {-86535, 1, "File size up to 64M.%s"},
    {-86536, 0, "Wallet entries: "},
    {-86537, 1, "No entry found for the alias: "},
    {-86538, 0, "Failed to convert coding"},
    {-86539, 0, "Lengths did not match."},
    {-86540, 1, "File version too high. Version: %s."},
    {-86541, 0, "Password missing."},
};

// Reads four bytes, lowest first, so the result depends neither on the machine's byte order nor on
// the alignment of p. The bytes 01 02 00 00 give 1 + 2 * 256 = 513.
uint32_t mks_u32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The same four bytes as a signed number: FF FF FF FF gives -1. A stored length of 2^31 or more
// therefore arrives negative, and the callers' tests for values below zero refuse it.
int32_t mks_i32(const uint8_t* p)
{
    return static_cast<int32_t>(mks_u32(p));
}

/* A length word at *offset and its bytes: the start of the bytes, or NULL
   when the word or the bytes reach past the end (or the length exceeds
   max). */
const uint8_t* mks_take(const uint8_t* body, int32_t length, int32_t* offset, int32_t max,
                        int32_t* n_out)
{
    // Testing the offset first keeps the subtraction from overflowing. The second test makes sure
    // that the four bytes of the length word exist before they are read.
    if (*offset < 0 || length - *offset < 4)
        return nullptr;
    const int32_t n = mks_i32(body + *offset);
    // The test subtracts from the length instead of adding n to the offset, because that sum could
    // overflow for a large n. With length 100 and offset 90, 6 bytes follow the word: n = 6 passes
    // and moves the offset to 100, n = 7 is refused.
    if (n < 0 || n > max || length - *offset - 4 < n)
        return nullptr;
    *n_out = n;
    // The offset and *n_out change only on success. The pointer returned lies inside body, so
    // callers copy whatever must outlive that buffer.
    const uint8_t* at = body + *offset + 4;
    *offset += 4 + n;
    return at;
}

// Takes the pointer by reference and clears it, so a second call on the same field does nothing. n
// must still be the buffer's length at the call, which is why callers reset their length fields
// afterwards.
void mks_wipe_free(uint8_t*& p, int32_t n)
{
    if (p != nullptr) {
        cyt_wipe(p, static_cast<uint64_t>(n));
        std::free(p);
        p = nullptr;
    }
}

/* A buffer aligned for direct I/O. */
uint8_t* mks_aligned(uint64_t n)
{
    void* p = nullptr;
    // A request for 0 bytes is raised to one alignment unit, so NULL from here means a failed
    // allocation. The block is released with std::free like any other.
    if (posix_memalign(&p, kIoAlign, n == 0 ? kIoAlign : n) != 0)
        return nullptr;
    return static_cast<uint8_t*>(p);
}

bool mks_time_valid(const uint8_t* bytes)
{
    zqtime value;
    zqtime_from_org_fmt(bytes, &value);
    return zqtime_datetime_validate(nullptr, &value) == 0;
}

// For a hash row, key_size holds the digest's length. An unknown id gives -1, which no length from
// mks_take can equal because those are never negative.
int32_t mks_digest_len(uint32_t hash_id)
{
    const cyt_cipher_info* info = cyt_find_cipher_by_id(hash_id);
    return info == nullptr ? -1 : static_cast<int32_t>(info->key_size);
}

// Declared ahead because mkstore_ctl_read_from_file calls it, while its definition follows the
// readers it calls in turn.
int32_t mks_body(mkstore_ctl_info* ctx, const uint8_t* body);

}  // namespace

extern "C" {

// malloc(0) may return NULL. Asking for one byte instead lets callers treat NULL as out of memory
// even for an empty field, such as a PEM text of length 0.
void* mkstore_mem_alloc(uint64_t size)
{
    return std::malloc(size == 0 ? 1 : size);
}

// Must stay a plain std::free: mks_wipe_free and mkstore_ctl_destroy_service release blocks from
// mkstore_mem_alloc with std::free directly.
void mkstore_mem_free(void* p)
{
    std::free(p);
}

// Codes run downwards, so the first code is the upper bound and the last the lower one. The index
// is the first code minus the given one: with -86500 first, -86503 is row 3. Codes outside the
// range give NULL.
const char* mkstore_err_text(int32_t code)
{
    if (code > MKSTORE_EC_FIRST || code < MKSTORE_EC_LAST)
        return nullptr;
    return kMkstoreRows[-code + MKSTORE_EC_FIRST].text;
}

// The text is passed as an argument and not as the format, so a percent sign in a path is printed
// literally.
void mkstore_print(const char* text, int32_t newline)
{
    aq_fprintf_inner(stderr, newline ? "%s\n" : "%s", text);
}

// Returns the code it was given, printed or not, so a caller can report and return in one
// statement. A context that is not interactive prints nothing, which keeps
// mkstore_file_find_service silent.
int32_t mkstore_set_errinfo(mkstore_ctl_info* ctx, int32_t code, const char* argument,
                            int32_t with_prefix, int32_t newline)
{
    if (ctx == nullptr || !ctx->interactive)
        return code;
    const char* text = mkstore_err_text(code);
    if (text == nullptr)
        return code;
    char body[1024];
    // mkstore_err_text returned a text, so the code is within the table and may index it here.
    if (kMkstoreRows[-code + MKSTORE_EC_FIRST].args == 1) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        std::snprintf(body, sizeof body, text, argument == nullptr ? "" : argument);
#pragma GCC diagnostic pop
    } else {
        std::snprintf(body, sizeof body, "%s", text);
    }
    // The 32 extra bytes hold the prefix: 7 letters, at most 11 characters of number, a colon and
    // a space make 20, plus the NUL. A body that was cut at 1023 characters is therefore not cut
    // again.
    char line[sizeof body + 32];
    if (with_prefix)
        std::snprintf(line, sizeof line, "mkstore%d: %s", code, body);
    else
        std::snprintf(line, sizeof line, "%s", body);
    mkstore_print(line, newline);
    return code;
}

int32_t mkstore_report_error(mkstore_ctl_info* ctx, int32_t code, const char* argument)
{
    return mkstore_set_errinfo(ctx, code, argument, 1, 1);
}

// Passes no argument, so a text with a %s shows nothing in its place.
int32_t mkstore_report_info(mkstore_ctl_info* ctx, int32_t code, int32_t newline)
{
    return mkstore_set_errinfo(ctx, code, nullptr, 0, newline);
}

// Overwrites the whole record, so a context that already holds buffers goes through
// mkstore_ctl_info_destroy first; otherwise their pointers are lost. A file_code of -1 means that
// no wallet has been read yet, and mkstore_ctl_read_from_file relies on it.
void mkstore_ctl_info_init(void* env, mkstore_ctl_info* ctx)
{
    std::memset(ctx, 0, sizeof *ctx);
    ctx->env = env;
    ctx->lang_id = 1;
    ctx->client_code = MKSTORE_CP_UTF8;
    ctx->file_code = -1;
    ctx->cipher_id = MKSTORE_DEF_CIPHER;
    // The configured password hash is used when there is one. An id of 0 means none, and the
    // built-in default takes its place. Reading a wallet replaces this id with the one in its
    // header.
    ctx->hash_id = cyt_get_user_passwd_def_hash_id(nullptr, MKSTORE_DEF_HASH);
    if (ctx->hash_id == 0)
        ctx->hash_id = MKSTORE_DEF_HASH;
}

void mkstore_ctl_destroy_service(mkstore_service* service)
{
    if (service == nullptr)
        return;
    // The inner buffer goes first, because wiping the record also clears the pointer and length
    // needed here. That second wipe removes the decrypted password held in the record. The list is
    // not touched, so a linked service must be unlinked by the caller.
    mks_wipe_free(service->protected_pwd, service->protected_len);
    cyt_wipe(service, sizeof *service);
    std::free(service);
}

void mkstore_ctl_destroy_service_lst(mkstore_ctl_info* ctx)
{
    mkstore_service* s = ctx->first;
    while (s != nullptr) {
        // The successor is fetched before the record holding it is wiped and freed.
        mkstore_service* next = s->next;
        mkstore_ctl_destroy_service(s);
        s = next;
    }
    ctx->first = ctx->last = nullptr;
    ctx->service_count = 0;
}

// Works on a context filled only in part, since each pointer is tested before use, and a second
// call finds nothing left. file_code keeps its value: after a successful read the context needs
// mkstore_ctl_info_init before it can read again, or the next read returns at once with no
// services.
void mkstore_ctl_info_destroy(mkstore_ctl_info* ctx)
{
    mks_wipe_free(ctx->pwd_digest, ctx->pwd_digest_len);
    if (ctx->rsa != nullptr) {
        cyt_lib* lib = cyt_get_ssl_lib();
        if (lib != nullptr && lib->RSA_free != nullptr)
            lib->RSA_free(ctx->rsa);
        ctx->rsa = nullptr;
    }
    mks_wipe_free(ctx->rsa_bytes, ctx->rsa_len);
    mks_wipe_free(ctx->pem, ctx->pem_len);
    mkstore_ctl_destroy_service_lst(ctx);
    cyt_wipe(ctx->key, sizeof ctx->key);
    // Cleared last, because the wipes above take their sizes from these fields.
    ctx->pwd_digest_len = ctx->rsa_len = ctx->pem_len = 0;
}

int32_t mkstore_parse_cmd_wrl(mkstore_ctl_info* ctx, const char* folder)
{
    // A folder already set means that the option was given before. The context therefore accepts
    // one wallet location in its life.
    if (ctx->folder[0] != '\0')
        return mkstore_report_error(ctx, MKSTORE_EC_DUP_CMD, "-wrl");
    if (folder == nullptr || folder[0] == '\0')
        return mkstore_report_error(ctx, MKSTORE_EC_DIR_TOO_LONG, "");
    size_t len = std::strlen(folder);
    if (len > MKSTORE_PATH_MAX)
        return mkstore_report_error(ctx, MKSTORE_EC_DIR_TOO_LONG, folder);
    /* "dir" and "dir/" name one wallet: the separators behind go first. */
    while (len > 1 && folder[len - 1] == '/')
        --len;
    // The checks run on this copy without trailing separators, while messages show the folder as
    // the caller wrote it.
    char plain[MKSTORE_PATH_MAX + 1];
    std::memcpy(plain, folder, len);
    plain[len] = '\0';
    if (!is_valid_pathname(plain, 1) || (plain[0] == '/' && !is_valid_absolute_path(plain)))
        return mkstore_report_error(ctx, MKSTORE_EC_NO_DIR, folder);
    // Keeps 20 characters for the separator and a file name, so the longest folder accepted has
    // MKSTORE_PATH_MAX - 20 characters after trimming.
    if (len + 20 > MKSTORE_PATH_MAX)
        return mkstore_report_error(ctx, MKSTORE_EC_DIR_TOO_LONG, folder);
    std::memcpy(ctx->folder, plain, len + 1);
    // The trimming loop leaves a lone "/" as it is. For that folder no separator is added, so the
    // path does not start with two slashes; "dir/" was cut to "dir" and gets its one back.
    const char* sep = len == 1 && folder[0] == '/' ? "" : "/";
    // The length check above leaves room for both names; a cut path would
    // name another file, so it is refused all the same.
    if (std::snprintf(ctx->file_path, sizeof ctx->file_path, "%s%s%s", ctx->folder, sep,
                      MKSTORE_FILE_NAME) >= static_cast<int>(sizeof ctx->file_path))
        return mkstore_report_error(ctx, MKSTORE_EC_DIR_TOO_LONG, folder);
    // The backup path is built only for interactive use; otherwise it stays empty.
    if (ctx->interactive &&
        std::snprintf(ctx->bak_path, sizeof ctx->bak_path, "%s%s%s", ctx->folder, sep,
                      MKSTORE_BAK_NAME) >= static_cast<int>(sizeof ctx->bak_path))
        return mkstore_report_error(ctx, MKSTORE_EC_DIR_TOO_LONG, folder);
    return 0;
}

// Checks everything first and fills the context only when all of it passes. The fields sit at
// fixed offsets behind the common file head. The two lengths are copied as they are: stored_len is
// checked in mkstore_ctl_read_from_file and dec_len in mks_body, each before it sizes a buffer.
int32_t mkstore_ctl_read_header(mkstore_ctl_info* ctx, const uint8_t* head)
{
    zqf_head zh;
    std::memcpy(zh.bytes, head, ZQF_HEAD_LEN);
    if (!zqf_file_is_valid(&zh, ZQF_TYPE_WALLET))
        return mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    const uint8_t* h = head + ZQF_HEAD_LEN;
    const int32_t version = mks_i32(h);
    // A version above 2 gets its own message naming the number, since the file may be sound but
    // newer. Zero or a negative version counts as a damaged file.
    if (version > 2 || version < 1) {
        if (version > 2) {
            char shown[16];
            std::snprintf(shown, sizeof shown, "%d", version);
            return mkstore_report_error(ctx, MKSTORE_EC_VERSION, shown);
        }
        return mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    }
    if (!mks_time_valid(h + 8) || !mks_time_valid(h + 20))
        return mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    const uint32_t cipher_id = mks_u32(h + 32);
    const uint32_t hash_id = mks_u32(h + 36);
    const cyt_cipher_info* cipher = cyt_find_cipher_by_id(cipher_id);
    const cyt_cipher_info* hash = cyt_find_cipher_by_id(hash_id);
    // Ciphers and hashes are found through the same lookup, so finding an id is not enough. The
    // kind is tested too, and a hash id in the cipher's place is refused.
    if (cipher == nullptr || !cyt_cipher_is_encrypt(cipher) || hash == nullptr ||
        !cyt_cipher_is_hash(hash))
        return mkstore_report_error(ctx, MKSTORE_EC_CRYPT_MODULE, nullptr);
    const int32_t code = mks_i32(h + 52);
    if (code != MKSTORE_CP_UTF8 && code != MKSTORE_CP_GB18030)
        return mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    ctx->version = version;
    ctx->dec_len = mks_i32(h + 4);
    std::memcpy(ctx->create_time, h + 8, 12);
    std::memcpy(ctx->key_time, h + 20, 12);
    ctx->cipher_id = cipher_id;
    ctx->hash_id = hash_id;
    ctx->dec_crc = mks_u32(h + 40);
    ctx->stored_len = mks_i32(h + 44);
    ctx->stored_crc = mks_u32(h + 48);
    ctx->file_code = code;
    // The file's code is one of two here. If it differs from a GB18030 client's, the file must be
    // UTF-8. The two directions are exact opposites and set together; mkstore_ctl_data_cvt picks
    // one of them.
    if (code == ctx->client_code) {
        ctx->cvt_to_client = ctx->cvt_to_file = MKSTORE_CVT_NONE;
    } else if (ctx->client_code == MKSTORE_CP_GB18030) {
        ctx->cvt_to_client = MKSTORE_CVT_UTF_TO_GB;
        ctx->cvt_to_file = MKSTORE_CVT_GB_TO_UTF;
    } else {
        ctx->cvt_to_client = MKSTORE_CVT_GB_TO_UTF;
        ctx->cvt_to_file = MKSTORE_CVT_UTF_TO_GB;
    }
    return 0;
}

// Reads field 1, the digest of the wallet password, which lies ahead of the encrypted part. It has
// two uses: mkstore_check_wallet_pwd compares a password with it, and mkstore_create_encrypt_key
// takes it as key material. Its length must be that of the hash named in the header.
int32_t mkstore_ctl_read_wallet_pwd(mkstore_ctl_info* ctx, const uint8_t* body, int32_t length,
                                    int32_t* offset)
{
    int32_t n = 0;
    const uint8_t* at = mks_take(body, length, offset, length, &n);
    if (at == nullptr || n != mks_digest_len(ctx->hash_id))
        return mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    ctx->pwd_digest = static_cast<uint8_t*>(mkstore_mem_alloc(static_cast<uint64_t>(n)));
    if (ctx->pwd_digest == nullptr)
        return mkstore_report_error(ctx, MKSTORE_EC_OUT_OF_MEMORY, nullptr);
    std::memcpy(ctx->pwd_digest, at, static_cast<size_t>(n));
    ctx->pwd_digest_len = n;
    return 0;
}

// Hashes the password in the file's code page, since a password with non-ASCII characters has
// other bytes, and so another digest, in the client's. A NULL password is checked as the empty
// one. The caller must have read the header and field 1 first.
int32_t mkstore_check_wallet_pwd(mkstore_ctl_info* ctx)
{
    const char* pwd = ctx->wallet_pwd == nullptr ? "" : ctx->wallet_pwd;
    char converted[MKSTORE_PWD_MAX + 1];
    int32_t len = static_cast<int32_t>(std::strlen(pwd));
    if (ctx->cvt_to_file != MKSTORE_CVT_NONE) {
        len = mkstore_ctl_data_cvt(ctx, pwd, len, 1, converted, sizeof converted);
        if (len < 0)
            return len;
        pwd = converted;
    }
    int32_t rc = 0;
    if (len > MKSTORE_PWD_MAX ||
        !cyt_hash_check_digest(ctx->hash_id, pwd, static_cast<uint32_t>(len), ctx->pwd_digest,
                               static_cast<uint32_t>(ctx->pwd_digest_len)))
        rc = mkstore_report_error(ctx, MKSTORE_EC_INVALID_MAC, nullptr);
    cyt_wipe(converted, sizeof converted);
    return rc;
}

// The body key is the hash of the key time followed by the password digest, so a reader needs both
// from the file and not the password itself. That lets mks_body decrypt for a context that is not
// interactive and has no password to check. With create set, a new key time is stored in the
// context first.
int32_t mkstore_create_encrypt_key(mkstore_ctl_info* ctx, int32_t create)
{
    zqtime when;
    if (create) {
        when = zqtime_now(nullptr, 6);
        zqtime_to_org_fmt(&when, ctx->key_time);
    }
    // The time is read back from its stored form even when it was just made. The key thus depends
    // on exactly the value that the file can hold, and a later read derives the same key.
    zqtime_from_org_fmt(ctx->key_time, &when);
    const auto total = static_cast<uint32_t>(ZQTIME_ORG_LEN + ctx->pwd_digest_len);
    auto* material = static_cast<uint8_t*>(mkstore_mem_alloc(total));
    if (material == nullptr)
        return mkstore_report_error(ctx, MKSTORE_EC_OUT_OF_MEMORY, nullptr);
    zqtime_to_org_fmt(&when, material);
    if (ctx->pwd_digest_len > 0)
        std::memcpy(material + ZQTIME_ORG_LEN, ctx->pwd_digest,
                    static_cast<size_t>(ctx->pwd_digest_len));
    const int32_t n = cyt_hash_gen_digest(MKSTORE_KEY_HASH, material, total, ctx->key,
                                          sizeof ctx->key);
    cyt_wipe(material, total);
    mkstore_mem_free(material);
    // Anything but a full-length key counts as failure, and a partial digest is wiped so that it
    // cannot be used as a key.
    if (n != MKSTORE_KEY_LEN) {
        cyt_wipe(ctx->key, sizeof ctx->key);
        return mkstore_report_error(ctx, MKSTORE_EC_GEN_DIGEST, nullptr);
    }
    return 0;
}

// Both lengths count the unencrypted field 1, so it is subtracted from each. With field1_end 36,
// stored_len 1060 and dec_len 1050, 1024 bytes go in and 1014 must come out. out must have room
// for dec_len bytes.
int32_t mkstore_ctl_decrypt_buf(mkstore_ctl_info* ctx, const uint8_t* body, int32_t field1_end,
                                uint8_t* out)
{
    const int32_t in_len = ctx->stored_len - field1_end;
    const int32_t want = ctx->dec_len - field1_end;
    if (in_len < 0 || want < 0)
        return mkstore_report_error(ctx, MKSTORE_EC_DECRYPT, nullptr);
    // Field 1 is copied to the same place in the output. The offset behind it then holds for both
    // buffers, and the CRC below can cover the whole decrypted body.
    std::memcpy(out, body, static_cast<size_t>(field1_end));
    /* The cipher may need room for the whole input: decrypt into a work
       area and take exactly the expected length. */
    const int32_t room = in_len > want ? in_len : want;
    uint8_t* work = mks_aligned(static_cast<uint64_t>(room));
    if (work == nullptr)
        return mkstore_report_error(ctx, MKSTORE_EC_OUT_OF_MEMORY, nullptr);
    // An empty input skips the cipher and yields 0 bytes, which passes only if nothing was
    // expected.
    const int32_t n = in_len == 0 ? 0
                                  : cyt_do_decrypt(nullptr, ctx->cipher_id, ctx->key,
                                                   MKSTORE_KEY_LEN, body + field1_end,
                                                   static_cast<uint32_t>(in_len), work,
                                                   static_cast<uint32_t>(room));
    int32_t rc = 0;
    if (n != want)
        rc = mkstore_report_error(ctx, MKSTORE_EC_DECRYPT, nullptr);
    else if (want > 0)
        std::memcpy(out + field1_end, work, static_cast<size_t>(want));
    cyt_wipe(work, static_cast<uint64_t>(room));
    std::free(work);
    // A wrong key can still produce the expected number of bytes. The CRC of the decrypted body,
    // taken from the header, catches that before any field is parsed.
    if (rc == 0 && utl_calc_crc32(out, static_cast<uint32_t>(ctx->dec_len)) != ctx->dec_crc)
        rc = mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    return rc;
}

// Loads the private key that unlocks every service password, so it has to run before
// mkstore_ctl_read_credential. The raw bytes and the RSA object are stored in the context as soon
// as they exist; on failure mkstore_ctl_info_destroy wipes and frees them.
int32_t mkstore_ctl_read_rsa(mkstore_ctl_info* ctx, const uint8_t* body, int32_t length,
                             int32_t* offset)
{
    int32_t n = 0;
    const uint8_t* at = mks_take(body, length, offset, length, &n);
    if (at == nullptr)
        return mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    cyt_lib* lib = cyt_get_ssl_lib();
    if (lib == nullptr || lib->RSA_new == nullptr)
        return mkstore_report_error(ctx, MKSTORE_EC_CRYPT_MODULE, nullptr);
    ctx->rsa_bytes = static_cast<uint8_t*>(mkstore_mem_alloc(static_cast<uint64_t>(n)));
    if (ctx->rsa_bytes == nullptr)
        return mkstore_report_error(ctx, MKSTORE_EC_OUT_OF_MEMORY, nullptr);
    std::memcpy(ctx->rsa_bytes, at, static_cast<size_t>(n));
    ctx->rsa_len = n;
    ctx->rsa = lib->RSA_new();
    if (ctx->rsa == nullptr)
        return mkstore_report_error(ctx, MKSTORE_EC_OUT_OF_MEMORY, nullptr);
    if (!cyt_rsa_read_private_key(ctx->rsa, at, static_cast<uint32_t>(n)))
        return mkstore_report_error(ctx, MKSTORE_EC_CRYPT_MODULE, nullptr);
    return 0;
}

// protected_pwd holds the RSA ciphertext followed by the digest of the clear password.
// mkstore_ctl_read_service has checked that its length is the sum of both. The digest is compared
// after decryption, and only a password that matches it stays in the record.
int32_t mkstore_ctl_rsa_decrypt_service_pwd(mkstore_ctl_info* ctx, mkstore_service* service)
{
    cyt_lib* lib = cyt_get_ssl_lib();
    if (ctx->rsa == nullptr || lib == nullptr || lib->RSA_private_decrypt == nullptr)
        return mkstore_report_error(ctx, MKSTORE_EC_DECRYPT, nullptr);
    // Sized for the largest output libcrypto can write, not for the longest password, because the
    // length is known only after the call.
    uint8_t clear[kRsaOutMax];
    const int n = lib->RSA_private_decrypt(MKSTORE_RSA_CIPHER_LEN, service->protected_pwd, clear,
                                           ctx->rsa, kRsaPkcs1Padding);
    int32_t rc = 0;
    if (n < 0 || n > MKSTORE_PWD_MAX) {
        rc = mkstore_report_error(ctx, MKSTORE_EC_DECRYPT, nullptr);
    } else {
        std::memcpy(service->password, clear, static_cast<size_t>(n));
        service->password[n] = '\0';
        if (!cyt_hash_check_digest(ctx->hash_id, clear, static_cast<uint32_t>(n),
                                   service->protected_pwd + MKSTORE_RSA_CIPHER_LEN,
                                   static_cast<uint32_t>(service->protected_len -
                                                         MKSTORE_RSA_CIPHER_LEN)))
            rc = mkstore_report_error(ctx, MKSTORE_EC_CHECK_DIGEST, nullptr);
    }
    cyt_wipe(clear, sizeof clear);
    // The password was copied before its digest was checked, so a mismatch must clear it again.
    if (rc != 0)
        cyt_wipe(service->password, sizeof service->password);
    return rc;
}

int32_t mkstore_ctl_read_service(mkstore_ctl_info* ctx, const uint8_t* body, int32_t length,
                                 int32_t* offset, mkstore_service** out)
{
    *out = nullptr;
    if (*offset < 0 || length - *offset < 4)
        return mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    auto* s = static_cast<mkstore_service*>(mkstore_mem_alloc(sizeof(mkstore_service)));
    if (s == nullptr)
        return mkstore_report_error(ctx, MKSTORE_EC_OUT_OF_MEMORY, nullptr);
    // The zeroing also terminates name and user, which are copied below without a NUL, and leaves
    // protected_pwd NULL so that the record can be destroyed at any step.
    std::memset(s, 0, sizeof *s);
    s->entry_word = mks_i32(body + *offset);
    *offset += 4;
    int32_t n = 0;
    const uint8_t* at = mks_take(body, length, offset, MKSTORE_NAME_MAX, &n);
    int32_t rc = 0;
    if (at == nullptr) {
        rc = MKSTORE_EC_CHECK_FILE;
    } else {
        std::memcpy(s->name, at, static_cast<size_t>(n));
        at = mks_take(body, length, offset, MKSTORE_NAME_MAX, &n);
        if (at == nullptr)
            rc = MKSTORE_EC_CHECK_FILE;
        else
            std::memcpy(s->user, at, static_cast<size_t>(n));
    }
    // The hash id passed the header check, so its digest length is known here. The exact match on
    // the total lets the decryption step split the field without further tests.
    if (rc == 0) {
        const int32_t want = MKSTORE_RSA_CIPHER_LEN + mks_digest_len(ctx->hash_id);
        at = mks_take(body, length, offset, length, &n);
        if (at == nullptr || n != want) {
            rc = MKSTORE_EC_CHECK_FILE;
        } else {
            s->protected_pwd = static_cast<uint8_t*>(mkstore_mem_alloc(static_cast<uint64_t>(n)));
            if (s->protected_pwd == nullptr) {
                rc = MKSTORE_EC_OUT_OF_MEMORY;
            } else {
                std::memcpy(s->protected_pwd, at, static_cast<size_t>(n));
                s->protected_len = n;
            }
        }
    }
    // The record is not linked into the context yet, so mkstore_ctl_info_destroy would not find it
    // and it is released here.
    if (rc != 0) {
        mkstore_ctl_destroy_service(s);
        return mkstore_report_error(ctx, rc, "");
    }
    rc = mkstore_ctl_rsa_decrypt_service_pwd(ctx, s);
    if (rc != 0) {
        mkstore_ctl_destroy_service(s);
        return rc;
    }
    *out = s;
    return 0;
}

int32_t mkstore_ctl_read_credential(mkstore_ctl_info* ctx, const uint8_t* body, int32_t length,
                                    int32_t* offset)
{
    if (*offset < 0 || length - *offset < 4)
        return mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    const int32_t count = mks_i32(body + *offset);
    *offset += 4;
    // The count needs no upper limit of its own. Each service uses up bytes of the body, so a
    // count that is too high ends in a failed read once they run out.
    if (count < 0)
        return mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    for (int32_t i = 0; i < count; ++i) {
        mkstore_service* s = nullptr;
        const int32_t rc = mkstore_ctl_read_service(ctx, body, length, offset, &s);
        if (rc != 0)
            return rc;
        // Each service goes to the front, so the list runs against the file's order: A, B, C
        // becomes C, B, A. mkstore_find_service_by_name returns the first match, so of two names
        // that differ only in case the later one in the file is found. Services linked before a
        // failure stay for the context's destruction.
        s->next = ctx->first;
        if (ctx->first != nullptr)
            ctx->first->prev = s;
        else
            ctx->last = s;
        ctx->first = s;
        ++ctx->service_count;
    }
    return 0;
}

// Keeps the PEM text as raw bytes with its length and no NUL. mks_body calls this only for
// versions above 1.
int32_t mkstore_ctl_read_rsa_pem(mkstore_ctl_info* ctx, const uint8_t* body, int32_t length,
                                 int32_t* offset)
{
    int32_t n = 0;
    const uint8_t* at = mks_take(body, length, offset, length, &n);
    if (at == nullptr)
        return mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    ctx->pem = static_cast<uint8_t*>(mkstore_mem_alloc(static_cast<uint64_t>(n)));
    if (ctx->pem == nullptr)
        return mkstore_report_error(ctx, MKSTORE_EC_OUT_OF_MEMORY, nullptr);
    std::memcpy(ctx->pem, at, static_cast<size_t>(n));
    ctx->pem_len = n;
    return 0;
}

int32_t mkstore_ctl_read_from_file(mkstore_ctl_info* ctx)
{
    // The wallet is already loaded, and reading it again would put its services into the list
    // twice.
    if (ctx->file_code != -1)
        return 0;
    const mkstore_secret dir = mkstore_open_secret_folder(ctx->folder, "wallet folder");
    if (dir.found == mkstore_found::missing || dir.found == mkstore_found::not_folder)
        return mkstore_report_error(ctx, MKSTORE_EC_NO_DIR, ctx->folder);
    if (dir.found != mkstore_found::ok)
        return mkstore_report_error(ctx, MKSTORE_EC_OPEN_FILE, ctx->file_path);
    // The file is opened relative to the folder descriptor just checked, so a folder put under the
    // same path in between cannot take its place. The descriptor is needed for this one open and
    // is closed right after.
    const mkstore_secret file =
        mkstore_open_secret_file(dir.fd, MKSTORE_FILE_NAME, ctx->file_path, "wallet file");
    ziz_sys.close(dir.fd);
    if (file.found == mkstore_found::missing)
        return mkstore_report_error(ctx, MKSTORE_EC_NO_FILE, ctx->file_path);
    if (file.found != mkstore_found::ok)
        return mkstore_report_error(ctx, MKSTORE_EC_OPEN_FILE, ctx->file_path);
    const int fd = file.fd;
    struct stat st {};
    uint8_t* head = nullptr;
    uint8_t* body = nullptr;
    int32_t rc = 0;
    // A file no longer than the header has no body and is refused before anything is allocated.
    if (ziz_sys.fstat(fd, &st) != 0 || st.st_size <= MKSTORE_HEAD_LEN) {
        rc = mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    } else if ((head = mks_aligned(MKSTORE_HEAD_LEN)) == nullptr) {
        rc = mkstore_report_error(ctx, MKSTORE_EC_OUT_OF_MEMORY, nullptr);
    } else if (!mkstore_read_exact(fd, head, MKSTORE_HEAD_LEN)) {
        mkstore_report_error(ctx, MKSTORE_EC_LENGTH, nullptr);
        rc = mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    } else {
        rc = mkstore_ctl_read_header(ctx, head);
    }
    if (rc == 0) {
        const int64_t left = st.st_size - MKSTORE_HEAD_LEN;
        // The stored length must be exactly what follows the header, so both a cut file and one
        // with extra bytes behind are refused. The limit is applied before the length sizes the
        // buffer.
        if (ctx->stored_len <= 0 || ctx->stored_len > MKSTORE_BODY_MAX ||
            ctx->stored_len != left) {
            mkstore_report_error(ctx, MKSTORE_EC_LENGTH, nullptr);
            rc = mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
        } else if ((body = mks_aligned(static_cast<uint64_t>(ctx->stored_len))) == nullptr) {
            rc = mkstore_report_error(ctx, MKSTORE_EC_OUT_OF_MEMORY, nullptr);
        } else if (!mkstore_read_exact(fd, body, ctx->stored_len)) {
            mkstore_report_error(ctx, MKSTORE_EC_LENGTH, nullptr);
            rc = mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
        }
    }
    // The descriptor is closed whatever happened before, but a close error is reported only when
    // no earlier error would be hidden by it.
    if (ziz_sys.close(fd) != 0 && rc == 0)
        rc = mkstore_report_error(ctx, MKSTORE_EC_CLOSE_FILE, ctx->file_path);
    // Covers the body as stored, so damage is found before any field is read or a key derived.
    if (rc == 0 && utl_calc_crc32(body, static_cast<uint32_t>(ctx->stored_len)) != ctx->stored_crc)
        rc = mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    if (rc == 0)
        rc = mks_body(ctx, body);
    std::free(head);
    if (body != nullptr) {
        cyt_wipe(body, static_cast<uint64_t>(ctx->stored_len));
        std::free(body);
    }
    // mkstore_ctl_read_header set this field before the body was checked. Resetting it keeps a
    // failed read from passing for a loaded wallet on the next call.
    if (rc != 0)
        ctx->file_code = -1;
    return rc;
}

// Compares without regard to case, in the file's code page; the caller converts the name first
// where that differs from the client's.
mkstore_service* mkstore_find_service_by_name(mkstore_ctl_info* ctx, const char* name)
{
    for (mkstore_service* s = ctx->first; s != nullptr; s = s->next)
        if (strcasecmp(s->name, name) == 0)
            return s;
    return nullptr;
}

// Direction 1 converts to the file's code page, any other value to the client's. Returns the
// length without the NUL, or a negative error code. capacity counts the NUL: with 49, a text of 48
// bytes fits unconverted and one of 49 is refused, not cut.
int32_t mkstore_ctl_data_cvt(mkstore_ctl_info* ctx, const char* text, int32_t length,
                             int32_t direction, char* out, int32_t capacity)
{
    const int32_t mode = direction == 1 ? ctx->cvt_to_file : ctx->cvt_to_client;
    if (capacity < 1 || length < 0)
        return mkstore_report_error(ctx, MKSTORE_EC_CONVERT, nullptr);
    if (mode == MKSTORE_CVT_NONE) {
        if (length >= capacity)
            return mkstore_report_error(ctx, MKSTORE_EC_CONVERT, nullptr);
        std::memcpy(out, text, static_cast<size_t>(length));
        out[length] = '\0';
        return length;
    }
    uint64_t chars = 0;
    int64_t used = 0;
    int64_t written = 0;
    const int32_t rc =
        mode == MKSTORE_CVT_GB_TO_UTF
            ? zq_LocalToUtf(text, length, MKSTORE_CP_GB18030, out, capacity - 1, &chars, &used,
                            &written)
            : zq_UtfToLocal(text, length, MKSTORE_CP_GB18030, out, capacity - 1, &chars, &used,
                            &written);
    // The input must be consumed to its last byte. A conversion that stopped early would otherwise
    // pass a shortened name or password on as a whole one.
    if (rc != ZQ_CVT_OK || used != length || written < 0 || written >= capacity)
        return mkstore_report_error(ctx, MKSTORE_EC_CONVERT, nullptr);
    out[written] = '\0';
    return static_cast<int32_t>(written);
}

// Returns 1 when the wallet could be read, even if it has no such service; user and password are
// then empty strings. 0 means that the wallet could not be read or a text not converted. Both
// output buffers need MKSTORE_NAME_MAX + 1 bytes.
int32_t mkstore_file_find_service(void* env, int32_t client_code, const char* folder,
                                  const char* service, char* user, char* password)
{
    user[0] = '\0';
    password[0] = '\0';
    // GB18030 extends GBK, so a GBK client is served by the GB18030 conversions.
    if (client_code == MKSTORE_CP_GBK)
        client_code = MKSTORE_CP_GB18030;
    mkstore_ctl_info ctx;
    mkstore_ctl_info_init(env, &ctx);
    // Set between the initialisation, which would overwrite it, and the read, which derives the
    // conversion directions from it.
    ctx.client_code = client_code;
    ctx.interactive = 0;
    int32_t found = 0;
    if (mkstore_parse_cmd_wrl(&ctx, folder) == 0 && mkstore_ctl_read_from_file(&ctx) == 0) {
        char name[MKSTORE_NAME_MAX + 1];
        const char* key = service == nullptr ? "" : service;
        bool ok = true;
        if (ctx.cvt_to_file != MKSTORE_CVT_NONE) {
            ok = mkstore_ctl_data_cvt(&ctx, key, static_cast<int32_t>(std::strlen(key)), 1, name,
                                      sizeof name) >= 0;
            key = name;
        }
        if (ok) {
            found = 1;
            const mkstore_service* s = mkstore_find_service_by_name(&ctx, key);
            if (s != nullptr) {
                if (ctx.cvt_to_client == MKSTORE_CVT_NONE) {
                    std::memcpy(user, s->user, std::strlen(s->user) + 1);
                    std::memcpy(password, s->password, std::strlen(s->password) + 1);
                } else if (mkstore_ctl_data_cvt(&ctx, s->user,
                                                static_cast<int32_t>(std::strlen(s->user)), 0,
                                                user, MKSTORE_NAME_MAX + 1) < 0 ||
                           mkstore_ctl_data_cvt(&ctx, s->password,
                                                static_cast<int32_t>(std::strlen(s->password)), 0,
                                                password, MKSTORE_NAME_MAX + 1) < 0) {
                    // If either text fails to convert, both are wiped, so the caller never
                    // receives a user without the password or half of one.
                    cyt_wipe(user, MKSTORE_NAME_MAX + 1);
                    cyt_wipe(password, MKSTORE_NAME_MAX + 1);
                    user[0] = password[0] = '\0';
                    found = 0;
                }
            }
        }
    }
    // Runs on every path, including a refused folder, and wipes the decrypted passwords along with
    // the keys.
    mkstore_ctl_info_destroy(&ctx);
    return found;
}

}  // extern "C"

namespace {

void mks_refuse(const char* what, const char* path, const char* words)
{
    elog_report_ex(ELOG_WARNING, "%s '%s' %s: it is not used.\n", what, path, words);
}

/* An open that was not trusted; a missing name is not worth a warning. */
mkstore_secret mks_refused(const os_trusted& t, bool folder, const char* what, const char* path)
{
    // A missing folder or file is an ordinary outcome that the caller reports in its own way, so
    // no warning is logged.
    if (t.why == os_trust::missing)
        return {-1, mkstore_found::missing};
    char words[128];
    os_trust_words(t, folder, words, sizeof words);
    mks_refuse(what, path, words);
    return {-1, folder && t.why == os_trust::kind ? mkstore_found::not_folder
                                                  : mkstore_found::refused};
}

}  // namespace

// On success the caller owns the returned descriptor and closes it; in every other case fd is -1
// and nothing stays open.
mkstore_secret mkstore_open_secret_folder(const char* path, const char* what)
{
    const os_trusted dir = os_open_trusted_folder(path);
    if (dir.why != os_trust::ok)
        return mks_refused(dir, true, what, path);
    // The folder's holder could rename it away and put its own in place
    // before the open, unless sticky.
    const os_trusted holder = os_check_trusted_holder(dir.fd);
    if (holder.why != os_trust::ok) {
        ziz_sys.close(dir.fd);
        char held[96];
        // The words around held take 38 characters at most, so the 48 extra bytes are enough and
        // the message is not cut here.
        char words[sizeof held + 48];
        os_trust_words(holder, true, held, sizeof held);
        std::snprintf(words, sizeof words, "is in a folder that %s%s", held,
                      holder.why == os_trust::writable ? " and is not sticky" : "");
        mks_refuse(what, path, words);
        return {-1, mkstore_found::refused};
    }
    return {dir.fd, mkstore_found::ok};
}

mkstore_secret mkstore_open_secret_file(int folder_fd, const char* name, const char* path,
                                        const char* what)
{
    const os_trusted file = os_open_trusted_file(folder_fd, name);
    if (file.why != os_trust::ok)
        return mks_refused(file, false, what, path);
    // A secret that others may read is as good as known to them.
    struct stat st {};
    // Examines the open descriptor and not the path, so the mode tested belongs to the very file
    // that will be read.
    if (ziz_sys.fstat(file.fd, &st) != 0) {
        // errno is saved in the record before the close, which could change it.
        const os_trusted failed{-1, os_trust::failed, 0, errno};
        ziz_sys.close(file.fd);
        return mks_refused(failed, false, what, path);
    }
    // Read permission for group or others is enough to refuse the file: mode 0640 fails here, 0600
    // passes.
    if ((st.st_mode & (S_IRGRP | S_IROTH)) != 0) {
        ziz_sys.close(file.fd);
        mks_refuse(what, path, "is readable by group or others");
        return {-1, mkstore_found::refused};
    }
    return {file.fd, mkstore_found::ok};
}

// Repeats the read because one call may deliver fewer bytes than asked. An interrupted call is
// tried again; an error or the end of the file before n bytes gives false, and out may then be
// partly filled.
bool mkstore_read_exact(int fd, uint8_t* out, int64_t n)
{
    int64_t done = 0;
    while (done < n) {
        const ssize_t got = ziz_sys.read(fd, out + done, static_cast<size_t>(n - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += got;
    }
    return true;
}

namespace {

/* Fields 1 to 4 of a stored body whose CRC has been checked. */
int32_t mks_body(mkstore_ctl_info* ctx, const uint8_t* body)
{
    // One offset runs through all fields. It starts in the stored body and goes on in the
    // decrypted one, which works because mkstore_ctl_decrypt_buf keeps field 1 at the same place.
    int32_t offset = 0;
    int32_t rc = mkstore_ctl_read_wallet_pwd(ctx, body, ctx->stored_len, &offset);
    if (rc != 0)
        return rc;
    if (ctx->interactive && (rc = mkstore_check_wallet_pwd(ctx)) != 0)
        return rc;
    /* Checked before the allocation that it sizes. */
    if (ctx->dec_len < offset || ctx->dec_len <= 0 || ctx->dec_len > MKSTORE_BODY_MAX) {
        mkstore_report_error(ctx, MKSTORE_EC_LENGTH, nullptr);
        return mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    }
    if ((rc = mkstore_create_encrypt_key(ctx, 0)) != 0)
        return rc;
    uint8_t* dec = mks_aligned(static_cast<uint64_t>(ctx->dec_len));
    if (dec == nullptr)
        return mkstore_report_error(ctx, MKSTORE_EC_OUT_OF_MEMORY, nullptr);
    rc = mkstore_ctl_decrypt_buf(ctx, body, offset, dec);
    if (rc == 0)
        rc = mkstore_ctl_read_rsa(ctx, dec, ctx->dec_len, &offset);
    if (rc == 0)
        rc = mkstore_ctl_read_credential(ctx, dec, ctx->dec_len, &offset);
    if (rc == 0 && ctx->version > 1)
        rc = mkstore_ctl_read_rsa_pem(ctx, dec, ctx->dec_len, &offset);
    // The fields must use up the decrypted body exactly; bytes left over mean that the contents do
    // not match the version or the lengths.
    if (rc == 0 && offset != ctx->dec_len) {
        mkstore_report_error(ctx, MKSTORE_EC_LENGTH, nullptr);
        rc = mkstore_report_error(ctx, MKSTORE_EC_CHECK_FILE, "");
    }
    cyt_wipe(dec, static_cast<uint64_t>(ctx->dec_len));
    std::free(dec);
    // The body key has no further use once the body is decrypted, so it does not stay in memory
    // for the rest of the context's life.
    cyt_wipe(ctx->key, sizeof ctx->key);
    return rc;
}

}  // namespace
