/*
 * Client-side column encryption: the process-wide caches of clear column
 * keys and of private keys, the key request, the opening of a column key
 * with a private key file of ./femks, and the encryption and decryption of
 * single values that the parameter writer and the fetch path call.
 */
#include "client/zpi_fenc.h"

#include <fcntl.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <cstring>

#include "base/hash_rule.h"
#include "base/sys_calls.h"
#include "client/client_local.h"
#include "client/mkstore.h"
#include "client/zpi_con.h"
#include "client/zpi_diag.h"
#include "client/zpi_msg.h"
#include "client/zpi_stmt.h"
#include "common/hash_table.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_keyset.h"
#include "crypto/cyt_lib.h"
#include "crypto/cyt_modes.h"
#include "os/interlock.h"
#include "os/mutex.h"
#include "os/os_memory.h"
#include "protocol/msg_aux.h"
#include "protocol/msg_err.h"

namespace {

using ziz_client::kRsaOutMax;

// Encrypts and decrypts single column values with keys that are fetched once and then shared by
// the whole process. crypt_value asks column_key for the clear key; on a cache miss the sealed key
// is requested from the server, opened with a private key from load_prikey, and put into g_keys.
// Both caches are a FencCache, a hash table plus a use-order list behind one mutex. A node handed
// out by get or put is held through its use_count and must be given back with release, or it can
// never be evicted. zpi_fenc_init must have succeeded before values are processed, and
// zpi_fenc_deinit may run only when no node is held.
constexpr uint32_t kKeyLimit = 1000;
constexpr uint32_t kPrikeyLimit = 100;
constexpr uint32_t kUserSize = 129;
constexpr uint32_t kScopeSize = 400;
// Room for the longest accepted name, ZPI_FENC_NAME_MAX at 131 bytes, with its terminator.
constexpr uint32_t kPrikeyNameSize = 136;
/* Far above any private key in PEM: a larger file is no key. */
constexpr off_t kPemMax = 1 << 20;

/* One cached clear column key. */
struct fenc_key {
    uint32_t key_id;
    // Kept NUL-ended, because crypt_value takes the key length with strlen: up to 128 key bytes
    // and the terminator.
    char key[ZPI_FENC_CLEAR_MAX + 1];
    uint32_t cipher_id;
    // Number of callers using the key right now. It is raised under the cache mutex but lowered
    // without it, hence the interlocked calls; put evicts a node only when it reads 0.
    volatile uint32_t use_count;
    char user[kUserSize];
    char scope[kScopeSize];
    // hash_next links the nodes of one table cell, while prev and next thread every node of the
    // cache in order of use.
    fenc_key* hash_next;
    fenc_key* prev;
    fenc_key* next;
};

/* One loaded private key. */
struct fenc_prikey {
    char name[kPrikeyNameSize];
    void* pkey;
    // ZPI_FENC_RSA or ZPI_FENC_SM2, taken from the file name in load_prikey; open_with picks its
    // decryption path by it.
    uint8_t kind;
    volatile uint32_t use_count;
    fenc_prikey* hash_next;
    fenc_prikey* prev;
    fenc_prikey* next;
};

/* A chained table with a use-order list, an entry limit and a mutex: the
   column keys and the private keys are kept alike. */
template <typename Node>
struct FencCache {
    // Only the head pointers of the cells are used; the nodes carry their own links.
    zq_hash_table* table;
    uint32_t count;
    Node* oldest;
    Node* newest;
    os_mutex2 mutex;
    // Set once table and mutex both exist. Code that may run without a successful create checks it
    // before it touches the mutex.
    bool ready;

    // Gives the address of the cell's head pointer rather than the first node, so that put and
    // unlink_chain can write a new head through it.
    Node** chain(uint32_t fold)
    {
        return reinterpret_cast<Node**>(&table->cells[zq_hash_cell_of(fold, table->n_cells)].head);
    }

    // Needs the mutex. Nodes with different folds can share a cell, so match has to compare the
    // full identity and not rely on the fold.
    template <typename Match>
    Node* find(uint32_t fold, Match match)
    {
        for (Node* n = *chain(fold); n != nullptr; n = n->hash_next)
            if (match(n))
                return n;
        return nullptr;
    }

    // Where a neighbour is missing, the list end is corrected instead: in a list A, B, C, removing
    // A sets oldest to B and clears B's prev. The hash chain is left alone, so an eviction needs
    // unlink_chain as well.
    void unlink_list(Node* n)
    {
        (n->prev != nullptr ? n->prev->next : oldest) = n->next;
        (n->next != nullptr ? n->next->prev : newest) = n->prev;
        n->prev = n->next = nullptr;
    }

    void append(Node* n)
    {
        n->prev = newest;
        n->next = nullptr;
        (newest != nullptr ? newest->next : oldest) = n;
        newest = n;
    }

    // Moves the node to the newest end and takes a hold. Both happen under the caller's mutex, so
    // no other thread can evict the node between its being found and its being used.
    void touch(Node* n)
    {
        unlink_list(n);
        append(n);
        os_interlock_inc(&n->use_count);
    }

    void unlink_chain(Node* n, uint32_t fold)
    {
        // Walks the links themselves instead of the nodes, so removing the first node of a chain
        // needs no special case.
        for (Node** p = chain(fold); *p != nullptr; p = &(*p)->hash_next)
            if (*p == n) {
                *p = n->hash_next;
                break;
            }
    }

    /* Under the mutex: a hit is moved to the newest end and held. */
    template <typename Match>
    Node* get(uint32_t fold, Match match)
    {
        if (!ready)
            return nullptr;
        os_mutex2_enter(&mutex);
        Node* n = find(fold, match);
        if (n != nullptr)
            touch(n);
        os_mutex2_exit(&mutex);
        return n;
    }

    /* Under the mutex: the node that another thread cached meanwhile wins
       (fresh goes to drop); otherwise fresh is added, and the oldest node
       goes when the table is over its limit and that node is idle. The
       node handed back is held. */
    template <typename Match, typename Fold, typename Drop>
    Node* put(Node* fresh, uint32_t fold, uint32_t limit, Match match, Fold fold_of, Drop drop)
    {
        os_mutex2_enter(&mutex);
        // Callers load a key without holding the mutex, so another thread may have added the same
        // one since their failed get. This second look keeps duplicates out.
        Node* n = find(fold, match);
        Node* evicted = nullptr;
        if (n != nullptr) {
            touch(n);
        } else {
            n = fresh;
            // The table owns the node from here on; the cleared pointer keeps the drop below from
            // freeing it.
            fresh = nullptr;
            n->hash_next = *chain(fold);
            *chain(fold) = n;
            append(n);
            count++;
            // With a limit of 1000, the insert that makes the count 1001 removes the oldest node
            // and brings it back to 1000. If the oldest is in use, nothing is removed and the
            // table stays above its limit; younger idle nodes are not searched for.
            if (count > limit && oldest != n && os_interlock_read(&oldest->use_count) == 0) {
                evicted = oldest;
                // The evicted node usually sits in another cell than the new one, so its own fold
                // is worked out again. It must leave both chain and list before it is dropped.
                unlink_chain(evicted, fold_of(evicted));
                unlink_list(evicted);
                count--;
            }
            // The hold is taken before the mutex is left, since from then on another put could
            // evict the node.
            os_interlock_inc(&n->use_count);
        }
        os_mutex2_exit(&mutex);
        // Freeing happens outside the mutex to keep the locked part short. After put, a caller may
        // use only the returned node, because the one it passed in may be gone.
        if (fresh != nullptr)
            drop(fresh);
        if (evicted != nullptr)
            drop(evicted);
        return n;
    }

    template <typename Drop>
    void destroy(Drop drop)
    {
        // Covers a cache that was never created as well as a second call, since the reset at the
        // end clears ready. Use counts are not looked at, so no caller may still hold a node.
        if (!ready)
            return;
        for (Node* n = oldest; n != nullptr;) {
            // Read before the drop, which frees the node.
            Node* next = n->next;
            drop(n);
            n = next;
        }
        hash_table_free_from_os(table);
        os_mutex2_free(&mutex);
        *this = FencCache{};
    }

    bool create(uint32_t cells)
    {
        *this = FencCache{};
        // When the table cannot be made, ready stays false and the cache remains switched off.
        table = hash_create_from_os(cells);
        if (table == nullptr)
            return false;
        /* Creation stops the process rather than fail. */
        os_mutex2_create(&mutex);
        ready = true;
        return true;
    }
};

// Initialised at compile time, so ready is false from the start of the process until zpi_fenc_init
// runs.
constinit FencCache<fenc_key> g_keys{};
constinit FencCache<fenc_prikey> g_prikeys{};

// Letters are raised to upper case before hashing because the names are compared with strcasecmp:
// "Key1" and "KEY1" must give the same fold, or the second would be looked for in the wrong cell.
uint32_t name_fold(const char* name)
{
    char up[kPrikeyNameSize];
    size_t i = 0;
    for (; name[i] != '\0' && i + 1 < sizeof up; ++i) {
        const char c = name[i];
        up[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    up[i] = '\0';
    return zq_hash_get_fold(up);
}

void drop_key(fenc_key* n)
{
    // The node holds the clear key, so it is overwritten before the memory goes back to the
    // allocator.
    cyt_wipe(n, sizeof *n);
    os_free(n);
}

void drop_prikey(fenc_prikey* n)
{
    cyt_lib* lib = cyt_get_ssl_lib();
    if (n->pkey != nullptr && lib->EVP_PKEY_free != nullptr)
        lib->EVP_PKEY_free(n->pkey);
    cyt_wipe(n, sizeof *n);
    os_free(n);
}

// The returned test keeps the pointers, not copies of the texts, so user and scope must outlive
// it. The id alone is not enough: another server or user may have a different key under the same
// number.
auto key_match(uint32_t key_id, const char* user, const char* scope)
{
    return [=](const fenc_key* n) {
        return n->key_id == key_id && strcasecmp(n->user, user) == 0 &&
               strcasecmp(n->scope, scope) == 0;
    };
}

fenc_key* key_get(uint32_t key_id, const char* user, const char* scope)
{
    // The key id serves as the fold. Keys with the same id but different users or scopes therefore
    // share one chain and are told apart by the match.
    return g_keys.get(key_id, key_match(key_id, user, scope));
}

fenc_key* key_put(fenc_key* fresh)
{
    // The match points into fresh's own user and scope. That holds because put calls it only
    // before fresh can be dropped.
    return g_keys.put(fresh, fresh->key_id, kKeyLimit,
                      key_match(fresh->key_id, fresh->user, fresh->scope),
                      [](const fenc_key* n) { return n->key_id; }, drop_key);
}

void release(volatile uint32_t* use_count) { os_interlock_dec(use_count); }

fenc_key* new_key(uint32_t key_id, const char* user, const char* scope)
{
    auto* n = static_cast<fenc_key*>(os_malloc(sizeof(fenc_key)));
    if (n == nullptr)
        return nullptr;
    // Zeroing gives a use count of 0, null links and an empty key; the caller fills in key and
    // cipher_id before the node is cached. Texts longer than their fields are cut.
    std::memset(n, 0, sizeof *n);
    n->key_id = key_id;
    std::snprintf(n->user, sizeof n->user, "%s", user);
    std::snprintf(n->scope, sizeof n->scope, "%s", scope);
    return n;
}

/* No prompt for a passphrase: a key file must open without one. */
int no_passphrase(char*, int, int, void*) { return 0; }

/* The PEM private key in a judged file, read from its descriptor: the
   key, or NULL. */
void* read_prikey(int fd)
{
    struct stat st {};
    // Rejects empty files and anything over 1,048,576 bytes, which also keeps the size within the
    // int that BIO_new_mem_buf takes.
    if (ziz_sys.fstat(fd, &st) != 0 || st.st_size <= 0 || st.st_size > kPemMax)
        return nullptr;
    const auto size = static_cast<size_t>(st.st_size);
    auto* text = static_cast<uint8_t*>(os_malloc(size));
    if (text == nullptr)
        return nullptr;
    void* pkey = nullptr;
    cyt_lib* lib = cyt_get_ssl_lib();
    if (mkstore_read_exact(fd, text, st.st_size)) {
        // The memory BIO reads from text in place, so the buffer may be wiped and freed only after
        // BIO_free.
        void* bio = lib->BIO_new_mem_buf(text, static_cast<int>(size));
        if (bio != nullptr) {
            pkey = lib->PEM_read_bio_PrivateKey(bio, nullptr, no_passphrase, nullptr);
            lib->BIO_free(bio);
        }
    }
    // Reached whether or not the read and the parsing worked, so the PEM text never stays behind
    // in freed memory.
    cyt_wipe(text, size);
    os_free(text);
    return pkey;
}

/* The private key of a name, loaded once and held for the caller:
   70000 or -70108. */
int32_t load_prikey(const char* name, fenc_prikey** out)
{
    auto match = [name](const fenc_prikey* n) { return strcasecmp(n->name, name) == 0; };
    const uint32_t fold = name_fold(name);
    // A hit comes back already held, just like the result of put below; the caller releases it in
    // both cases.
    if ((*out = g_prikeys.get(fold, match)) != nullptr)
        return ZPI_FENC_OK;
    // sizeof of the suffix counts its terminator, so the longest name with either suffix fits: 136
    // + 17 = 153 bytes. The SM2 suffix has the same length.
    char rsa_name[kPrikeyNameSize + sizeof "_rsa_private.pem"];
    char sm2_name[sizeof rsa_name];
    std::snprintf(rsa_name, sizeof rsa_name, "%s_rsa_private.pem", name);
    std::snprintf(sm2_name, sizeof sm2_name, "%s_sm2_private.pem", name);
    const mkstore_secret dir = mkstore_open_secret_folder(ZPI_FENC_FOLDER, "column key folder");
    if (dir.found != mkstore_found::ok)
        return ZPI_EFENC_GET_FEMK;
    // A link counts as there, so that it is refused rather than passed over.
    struct stat st {};
    const bool has_rsa = ziz_sys.fstatat(dir.fd, rsa_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool has_sm2 = ziz_sys.fstatat(dir.fd, sm2_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    // Exactly one of the two files must exist. With neither there is no key, and with both the
    // kind would be ambiguous; each case ends in -70108.
    if (has_rsa == has_sm2) {
        ziz_sys.close(dir.fd);
        return ZPI_EFENC_GET_FEMK;
    }
    const char* file_name = has_rsa ? rsa_name : sm2_name;
    char path[MKSTORE_PATH_MAX];
    std::snprintf(path, sizeof path, "%s%s%s", ZPI_FENC_FOLDER, "/", file_name);
    const mkstore_secret file = mkstore_open_secret_file(dir.fd, file_name, path, "column key file");
    // The folder descriptor is needed only to open the file, whose own descriptor stays valid
    // without it.
    ziz_sys.close(dir.fd);
    if (file.found != mkstore_found::ok)
        return ZPI_EFENC_GET_FEMK;
    void* pkey = read_prikey(file.fd);
    ziz_sys.close(file.fd);
    if (pkey == nullptr)
        return ZPI_EFENC_GET_FEMK;
    cyt_lib* lib = cyt_get_ssl_lib();
    auto* n = static_cast<fenc_prikey*>(os_malloc(sizeof(fenc_prikey)));
    if (n == nullptr) {
        // No node owns the key yet, so it has to be freed here by hand.
        if (lib->EVP_PKEY_free != nullptr)
            lib->EVP_PKEY_free(pkey);
        return ZPI_EFENC_GET_FEMK;
    }
    std::memset(n, 0, sizeof *n);
    // The name is stored as the server spelled it; match and name_fold both ignore letter case.
    std::snprintf(n->name, sizeof n->name, "%s", name);
    n->pkey = pkey;
    // If another thread loaded the same name first, put returns that thread's node and drop_prikey
    // frees this one together with its key.
    n->kind = has_rsa ? ZPI_FENC_RSA : ZPI_FENC_SM2;
    *out = g_prikeys.put(n, fold, kPrikeyLimit, match,
                         [](const fenc_prikey* p) { return name_fold(p->name); }, drop_prikey);
    return ZPI_FENC_OK;
}

/* The clear bytes into out (kRsaOutMax bytes): their length, or -1. */
int32_t open_with(const fenc_prikey* key, const uint8_t* in, uint32_t in_len, uint8_t* out)
{
    cyt_lib* lib = cyt_get_ssl_lib();
    if (key->kind == ZPI_FENC_RSA) {
        // Entry points are looked up in the loaded library and may be null, so an absent one makes
        // the key unusable instead of crashing the process.
        if (lib->EVP_PKEY_get1_RSA == nullptr)
            return -1;
        // The get1 call returns a reference of its own. RSA_free gives that one back and the
        // cached key stays usable.
        void* rsa = lib->EVP_PKEY_get1_RSA(key->pkey);
        if (rsa == nullptr)
            return -1;
        // Returns the clear length, or -1 on failure, which is passed on as it is.
        const int n = lib->RSA_private_decrypt(static_cast<int>(in_len), in, out, rsa,
                                               ZPI_FENC_OAEP);
        lib->RSA_free(rsa);
        return n;
    }
    /* SM2 keys need the alias switch that OpenSSL 3 no longer has. */
    if (lib->EVP_PKEY_set_alias_type == nullptr || lib->EVP_PKEY_CTX_new == nullptr ||
        lib->EVP_PKEY_set_alias_type(key->pkey, ZPI_FENC_SM2_TYPE) != 1)
        return -1;
    void* ctx = lib->EVP_PKEY_CTX_new(key->pkey, nullptr);
    if (ctx == nullptr)
        return -1;
    size_t len = 0;
    int32_t n = -1;
    // The first decrypt call has no output buffer and only reports the largest size needed.
    // Anything above 128 is refused before the second call writes to out.
    if (lib->EVP_PKEY_decrypt_init(ctx) == 1 &&
        lib->EVP_PKEY_decrypt(ctx, nullptr, &len, in, in_len) == 1 && len <= ZPI_FENC_CLEAR_MAX &&
        lib->EVP_PKEY_decrypt(ctx, out, &len, in, in_len) == 1)
        n = static_cast<int32_t>(len);
    lib->EVP_PKEY_CTX_free(ctx);
    return n;
}

void add_stmt_rec(zpi_stmt* stmt, int32_t code, const char* text)
{
    const zpi_con* con = stmt->con;
    // An empty text is passed as null, so that the record is added without a text of its own.
    zpi_diag_add_rec(&stmt->diag, code, -1, -1, text != nullptr && text[0] != '\0' ? text : nullptr,
                     con->cnvt_info.lang_id, con->cnvt_info.client_code);
}

/* The cached key of a value's column, fetched and opened on a miss and
   held for the caller: 70000 or -70107. */
int32_t column_key(zpi_stmt* stmt, const zpi_fenc_col_info* key_ref, fenc_key** out)
{
    char user[kUserSize];
    char scope[kScopeSize];
    // User and scope are cut to the same sizes as the node's fields, so a long name still matches
    // the cached form.
    std::snprintf(user, sizeof user, "%s", stmt->con->primary->key.user);
    zpi_fenc_scope_of(stmt, scope, sizeof scope);
    const auto key_id = static_cast<uint32_t>(key_ref->key_id);
    if ((*out = key_get(key_id, user, scope)) != nullptr)
        return ZPI_FENC_OK;
    // Without the cache there is nowhere to keep the key, so the call ends before a request goes
    // to the server.
    if (!g_keys.ready)
        return ZPI_EFENC_GET_FECK;
    fenc_key* fresh = new_key(key_id, user, scope);
    if (fresh == nullptr)
        return ZPI_EFENC_GET_FECK;
    uint8_t sealed[ZPI_FENC_FECK_MAX];
    uint16_t sealed_len = 0;
    uint32_t cipher_id = 0;
    // Both steps run without the cache mutex, so a slow server does not block threads that find
    // their key. Either failure is reported as -70107, even when opening the key returned -70108.
    if (zpi_fe_get_feck(stmt, key_id, sealed, &sealed_len, &cipher_id) != ZPI_FENC_OK ||
        zpi_decrypt_feck(key_ref->key_name, sealed, sealed_len, fresh->key) != ZPI_FENC_OK) {
        drop_key(fresh);
        return ZPI_EFENC_GET_FECK;
    }
    // Set before key_put, because other threads can find and use the node as soon as it is in the
    // table.
    fresh->cipher_id = cipher_id;
    *out = key_put(fresh);
    return ZPI_FENC_OK;
}

int32_t crypt_value(bool enc, zpi_stmt* stmt, const uint8_t* in, uint32_t in_len,
                    const zpi_fenc_col_info* key_ref, uint8_t* out, uint32_t* out_len)
{
    *out_len = 0;
    // Used for failures of the value itself; errors from column_key go to the caller unchanged.
    const int32_t failed = enc ? ZPI_EFENC_ENCRYPT : ZPI_EFENC_DECRYPT;
    if (key_ref == nullptr)
        return failed;
    fenc_key* key = nullptr;
    if (const int32_t rc = column_key(stmt, key_ref, &key); rc != ZPI_FENC_OK)
        return rc;
    // Stays -1 when the input of a decryption is longer than 32,767 bytes, which the check at the
    // end turns into a failure.
    int32_t n = -1;
    if (enc) {
        /* The cipher text must fit the value's room before anything is
           written. */
        const int32_t size = cyt_get_cipher_text_size(key->cipher_id, in_len);
        // A size of 32,767 goes ahead, 32,768 gives -70111, and a negative size gives the general
        // encryption error. The early return has to release the key too.
        if (size < 0 || size > ZPI_FENC_VALUE_MAX) {
            release(&key->use_count);
            return size < 0 ? failed : ZPI_EFENC_OVERFLOW;
        }
        n = cyt_do_encrypt(nullptr, key->cipher_id, reinterpret_cast<const uint8_t*>(key->key),
                           static_cast<uint32_t>(std::strlen(key->key)), in, in_len, out,
                           ZPI_FENC_VALUE_MAX);
    } else if (in_len <= ZPI_FENC_VALUE_MAX) {
        n = cyt_do_decrypt(nullptr, key->cipher_id, reinterpret_cast<const uint8_t*>(key->key),
                           static_cast<uint32_t>(std::strlen(key->key)), in, in_len, out,
                           ZPI_FENC_VALUE_MAX);
    }
    // The key is not touched after this point, so it may become evictable before the result is
    // judged.
    release(&key->use_count);
    if (n < 0 || n > ZPI_FENC_VALUE_MAX)
        return failed;
    *out_len = static_cast<uint32_t>(n);
    return ZPI_FENC_OK;
}

}  // namespace

extern "C" {

int32_t zpi_fenc_init(void)
{
    if (!g_keys.create(ZPI_FENC_KEY_CELLS))
        return -1;
    // Initialisation is all or nothing: when the second cache fails, the first is taken down
    // again.
    if (!g_prikeys.create(ZPI_FENC_PRIKEY_CELLS)) {
        g_keys.destroy(drop_key);
        return -1;
    }
    return 0;
}

void zpi_fenc_deinit(void)
{
    g_keys.destroy(drop_key);
    g_prikeys.destroy(drop_prikey);
}

int32_t zpi_fenc_encrypt(zpi_stmt* stmt, const uint8_t* in, uint32_t in_len,
                         const zpi_fenc_col_info* key_ref, uint8_t* out, uint32_t* out_len)
{
    return crypt_value(true, stmt, in, in_len, key_ref, out, out_len);
}

int32_t zpi_fenc_decrypt(zpi_stmt* stmt, const uint8_t* in, uint32_t in_len,
                         const zpi_fenc_col_info* key_ref, uint8_t* out, uint32_t* out_len)
{
    return crypt_value(false, stmt, in, in_len, key_ref, out, out_len);
}

int32_t zpi_fe_get_feck(zpi_stmt* stmt, uint32_t key_id, uint8_t* buffer, uint16_t* key_len,
                        uint32_t* cipher_id)
{
    // The request and its answer share one message buffer of the connection, which is handed back
    // on every path after this allocation.
    zpi_con* con = stmt->con;
    msgbuf* buf = zpi_alloc_con_msgbuf(con);
    if (buf == nullptr) {
        add_stmt_rec(stmt, ZPI_EOUT_OF_MEMORY, nullptr);
        return ZPI_EOUT_OF_MEMORY;
    }
    char text[ZPI_ERR_MSG_BUF];
    text[0] = '\0';
    int32_t rc = zpi_req_fe_get_feck(buf, key_id);
    if (rc == ZPI_FENC_OK)
        rc = zpi_msg(con, buf);
    // A request that could not be built or sent skips the parsing. Its code is then recorded with
    // the still empty text.
    if (rc >= 0) {
        int32_t value = 0;
        uint16_t len = 0;
        rc = zpi_resp_fe_get_feck(buf, &con->cnvt_info, text, &value, &len, buffer,
                                  ZPI_FENC_FECK_MAX);
        // The outputs are written only on full success, so a failing call leaves the caller's
        // length and cipher id as they were.
        if (rc == ZPI_FENC_OK) {
            *cipher_id = static_cast<uint32_t>(value);
            *key_len = len;
        }
    }
    zpi_release_con_msgbuf(con, buf);
    if (rc != ZPI_FENC_OK)
        add_stmt_rec(stmt, rc, text);
    return rc;
}

int32_t zpi_decrypt_feck(const char* name, const uint8_t* in, uint32_t in_len, char* out)
{
    // Makes out an empty string first, so no failure path leaves an undefined key behind.
    out[0] = '\0';
    const cyt_lib* lib = cyt_get_ssl_lib();
    if (lib->handle == nullptr || lib->RSA_private_decrypt == nullptr || !g_prikeys.ready)
        return ZPI_EFENC_GET_FECK;
    /* The name comes from the server: it names a file only when plain. */
    if (!zpi_fenc_plain_name(name))
        return ZPI_EFENC_GET_FEMK;
    fenc_prikey* key = nullptr;
    if (const int32_t rc = load_prikey(name, &key); rc != ZPI_FENC_OK)
        return rc;
    uint8_t clear[kRsaOutMax];
    // The clear bytes go into a local buffer first, because an RSA key can yield more than out can
    // hold. A length of 128 is accepted with the terminator at out[128]; 129 gives -70107.
    const int32_t n = open_with(key, in, in_len, clear);
    release(&key->use_count);
    int32_t rc = ZPI_EFENC_GET_FECK;
    if (n >= 0 && n <= ZPI_FENC_CLEAR_MAX) {
        std::memcpy(out, clear, static_cast<size_t>(n));
        out[n] = '\0';
        rc = ZPI_FENC_OK;
    }
    // Clears the local copy whether or not the key was accepted.
    cyt_wipe(clear, sizeof clear);
    return rc;
}

}  // extern "C"

namespace {

template <typename Node>
uint32_t count_of(FencCache<Node>& cache)
{
    if (!cache.ready)
        return 0;
    os_mutex2_enter(&cache.mutex);
    const uint32_t n = cache.count;
    os_mutex2_exit(&cache.mutex);
    return n;
}

}  // namespace

uint32_t zpi_fenc_key_count(void) { return count_of(g_keys); }

uint32_t zpi_fenc_prikey_count(void) { return count_of(g_prikeys); }

bool zpi_fenc_key_cached(uint32_t key_id, const char* user, const char* scope)
{
    if (!g_keys.ready)
        return false;
    os_mutex2_enter(&g_keys.mutex);
    // Uses find instead of get, so the check neither changes the use order nor takes a hold.
    const bool hit = g_keys.find(key_id, key_match(key_id, user, scope)) != nullptr;
    os_mutex2_exit(&g_keys.mutex);
    return hit;
}

bool zpi_fenc_prikey_cached(const char* name)
{
    if (!g_prikeys.ready)
        return false;
    os_mutex2_enter(&g_prikeys.mutex);
    const bool hit = g_prikeys.find(name_fold(name), [name](const fenc_prikey* n) {
        return strcasecmp(n->name, name) == 0;
    }) != nullptr;
    os_mutex2_exit(&g_prikeys.mutex);
    return hit;
}

void zpi_fenc_scope_of(const zpi_stmt* stmt, char* out, uint32_t capacity)
{
    const zpi_key_info& k = stmt->con->primary->key;
    // Host "db1", port 7000 and instance "PROD" give "db1:7000/PROD". Text beyond the capacity is
    // cut.
    std::snprintf(out, capacity, "%s:%u/%s", k.host, static_cast<unsigned>(k.port),
                  k.instance_name);
}

int32_t zpi_fenc_key_add(uint32_t key_id, const char* user, const char* scope, const char* key,
                         uint32_t cipher_id)
{
    if (!g_keys.ready)
        return 0;
    fenc_key* fresh = new_key(key_id, user, scope);
    if (fresh == nullptr)
        return 0;
    std::snprintf(fresh->key, sizeof fresh->key, "%s", key);
    fresh->cipher_id = cipher_id;
    // If the key is already cached, the existing node wins and the key text and cipher passed in
    // are discarded. The hold from put is released at once, which leaves the key idle.
    fenc_key* n = key_put(fresh);
    release(&n->use_count);
    return zpi_fenc_key_cached(key_id, user, scope) ? 1 : 0;
}

bool zpi_fenc_key_hit(uint32_t key_id, const char* user, const char* scope)
{
    if (!g_keys.ready)
        return false;
    // Unlike zpi_fenc_key_cached, this moves the key to the newest end and so delays its eviction.
    fenc_key* n = key_get(key_id, user, scope);
    if (n == nullptr)
        return false;
    release(&n->use_count);
    return true;
}

int32_t zpi_fenc_key_hold(uint32_t key_id, const char* user, const char* scope, int32_t hold)
{
    if (!g_keys.ready)
        return 0;
    /* Found without a move in the use order, so that a held oldest key
       stays the oldest. */
    os_mutex2_enter(&g_keys.mutex);
    fenc_key* n = g_keys.find(key_id, key_match(key_id, user, scope));
    if (n != nullptr) {
        // Nonzero adds a hold and zero takes one away. The calls must be paired, since a count
        // left above zero bars the key from eviction.
        if (hold)
            os_interlock_inc(&n->use_count);
        else
            release(&n->use_count);
    }
    os_mutex2_exit(&g_keys.mutex);
    return n != nullptr ? 1 : 0;
}

// Neither '/' nor '.' is allowed, so the name cannot point outside the key folder. The empty name
// fails at the end, and a 132nd character fails in the loop.
bool zpi_fenc_plain_name(const char* name)
{
    size_t n = 0;
    for (; name[n] != '\0'; ++n) {
        const char c = name[n];
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '$' || c == '#';
        if (!ok || n >= ZPI_FENC_NAME_MAX)
            return false;
    }
    return n > 0;
}

ZpiFeClear::~ZpiFeClear()
{
    if (bytes != nullptr) {
        // Wipes the full capacity, not just len bytes, since an earlier and longer value may have
        // used the same buffer. explicit_bzero is not optimised away before the free.
        explicit_bzero(bytes, ZPI_FENC_VALUE_MAX);
        os_free(bytes);
    }
}

int32_t zpi_fenc_open(zpi_stmt* stmt, const zpi_fenc_col_info* key_ref, const uint8_t* value,
                      uint32_t len, ZpiFeClear* out)
{
    out->len = 0;
    // The buffer is allocated on first use and reused when the same holder opens another value.
    if (out->bytes == nullptr)
        out->bytes = static_cast<uint8_t*>(os_malloc(ZPI_FENC_VALUE_MAX));
    if (out->bytes == nullptr)
        return ZPI_EFENC_DECRYPT;
    const int32_t rc = zpi_fenc_decrypt(stmt, value, len, key_ref, out->bytes, &out->len);
    if (rc != ZPI_FENC_OK) {
        // A failed decryption may already have written part of the value, so the whole buffer is
        // cleared.
        explicit_bzero(out->bytes, ZPI_FENC_VALUE_MAX);
        out->len = 0;
        return rc;
    }
    // Success is 0 here, not the 70000 that the inner calls return.
    return 0;
}
