/* Shared files on HDFS. libhdfs is opened through the library loader and
   bound by name; the one connection and the table of open handles live in
   the share-file part of the I/O system (os_sys). The registry mutex guards
   only the table and the records' fields: HDFS calls run outside it, so a
   slow call on one handle does not hold up the others. */
#include "os/file_hdfs.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/console.h"
#include "base/dlload.h"
#include "base/event_log.h"
#include "base/hash_rule.h"
#include "os/file_aio.h"
#include "os/mutex.h"
#include "os/os_memory.h"
#include "os/os_settings.h"

extern "C" {
// Filled by os_file_init_share once every symbol is bound, and zeroed by unload_hdfs. The pointers
// may be called only while a connection exists, so the public functions test the connection first,
// directly or through ready() and find(); os_dir_free_list_share tests its one pointer instead.
os_hdfs_func hdfs_func;
}

namespace {

/* One open handle, chained in its cell of the share-file table. The stream
   lock is held shared while the read stream is in use and exclusively while
   it is replaced, so that a refresh never closes a stream that another
   thread is still reading. */
struct os_share_file {
    // Kept unsigned for hashing and comparing; callers see the same bits as int32_t.
    uint32_t handle;
    hdfsFile read_stream; /* NULL for a file created for writing */
    hdfsFile write_stream;
    uint32_t stale; /* 1: reopen the read stream before the next read or size */
    char path[OS_SHARE_PATH_MAX];
    // Ends a path that fills all 260 characters of the array before it. Such a path leaves no room
    // for its own terminator, so this byte must stay directly behind path and stay 0.
    uint8_t nul;
    os_share_file* next;
    // Taken before the registry mutex, and the mutex is never held while waiting for this lock.
    // Keep that order, or two threads could block each other.
    os_rwlock stream_lock;
};

/* The counter value that is never handed out as a handle. */
constexpr uint32_t kHandleNone = 0xFFFFFFFFu;
/* The largest stream buffer, in MiB, that libhdfs's int can carry. */
constexpr int64_t kMaxBufferMiB = INT_MAX / (1 << 20);

hdfsFS connection() { return static_cast<hdfsFS>(os_sys.share_con); }

zq_hash_table* table() { return os_sys.share_table; }

/* Usable when connected and the I/O system made the table. */
bool ready() { return connection() != nullptr && table() != nullptr; }

// Holds the registry mutex for the enclosing scope, so that early returns release it as well. Keep
// HDFS calls out of such a scope.
struct RegistryLock {
    RegistryLock() { os_mutex2_enter_inline(&os_sys.share_mutex); }
    ~RegistryLock() { os_mutex2_exit_inline(&os_sys.share_mutex); }
    RegistryLock(const RegistryLock&) = delete;
    RegistryLock& operator=(const RegistryLock&) = delete;
};

// The caller holds the registry mutex, because the cell's chain may be changed by another thread
// otherwise.
zq_hash_cell& handle_cell(uint32_t handle)
{
    zq_hash_table* t = table();
    return t->cells[zq_hash_cell_of(handle, t->n_cells)];
}

// Walks the chain of one cell, since different handles can share it. The caller holds the registry
// mutex; NULL means that the handle is not registered.
os_share_file* find_locked(uint32_t handle)
{
    auto* rec = static_cast<os_share_file*>(handle_cell(handle).head);
    while (rec != nullptr && rec->handle != handle)
        rec = rec->next;
    return rec;
}

// Looks up a handle as the callers know it. The cast back to unsigned makes handles that came out
// negative match again, for example -2 finds 0xFFFFFFFE. NULL covers both a missing connection or
// table and an unknown handle.
os_share_file* find(int32_t handle)
{
    if (!ready())
        return nullptr;
    RegistryLock lock;
    return find_locked(static_cast<uint32_t>(handle));
}

/* Stream buffer size: host parameter 358 in MiB. */
int buffer_size(void* context)
{
    // A size of 0 leaves the choice to libhdfs's configured default; it is used when the host has
    // set no parameter hook or the value is not positive.
    if (global_os_hook.para_value == nullptr)
        return 0;
    int64_t mib = global_os_hook.para_value(context, 0, OS_SHARE_PARA_BUF_SIZE);
    if (mib <= 0)
        return 0;
    // The cap comes before the shift: 2047 MiB gives 2146435072, which fits an int, while 2048 MiB
    // would be 2^31 and overflow. A parameter of 4 gives 4194304 bytes.
    return static_cast<int>((mib > kMaxBufferMiB ? kMaxBufferMiB : mib) << 20);
}

// Sets errno when it refuses a path, so that a caller can log the reason just as it does for a
// failed libhdfs call. A length of exactly 260 is accepted.
bool path_fits(const char* path)
{
    if (path != nullptr && std::strlen(path) <= OS_SHARE_PATH_MAX)
        return true;
    errno = path == nullptr ? EINVAL : ENAMETOOLONG;
    return false;
}

// The record takes over the streams only on success. When NULL comes back they still belong to the
// caller, who has to close them.
os_share_file* record_new(const char* path, hdfsFile read_stream, hdfsFile write_stream)
{
    void* block = os_malloc(sizeof(os_share_file));
    if (block == nullptr)
        return nullptr;
    // The braces zero the whole record, which ends a path shorter than the array, clears stale and
    // leaves next NULL until registration.
    auto* rec = new (block) os_share_file{};
    rec->read_stream = read_stream;
    rec->write_stream = write_stream;
    /* The path fits (path_ok); the zeroed record ends it. */
    std::memcpy(rec->path, path, std::min(std::strlen(path), sizeof rec->path));
    rec->nul = 0;
    os_rwlock_create(&rec->stream_lock);
    return rec;
}

// Leaves the streams alone; they must be closed beforehand. The record must already be out of the
// table, and the destructor is called by hand because the memory came from os_malloc and placement
// new.
void record_free(os_share_file* rec)
{
    os_rwlock_free(&rec->stream_lock);
    rec->~os_share_file();
    os_free(rec);
}

/* Hands out the next handle and links the record at the head of its cell.
   After a wrap-around, handles still open are passed over. */
int32_t record_register(os_share_file* rec)
{
    // One lock spans choosing the handle and linking the record, so two threads cannot pick the
    // same free number.
    RegistryLock lock;
    uint32_t handle;
    do {
        // 0xFFFFFFFF would reach the caller as -1, the failure value, so it is skipped: with the
        // counter there, handle 0 is tried and the counter moves to 1. If 0 is still open, the
        // loop goes on with 1.
        if (os_sys.share_counter == kHandleNone) {
            handle = 0;
            os_sys.share_counter = 1;
        } else {
            handle = os_sys.share_counter++;
        }
    } while (find_locked(handle) != nullptr);
    rec->handle = handle;
    zq_hash_cell& cell = handle_cell(handle);
    rec->next = static_cast<os_share_file*>(cell.head);
    cell.head = rec;
    // Handles from 0x80000000 upwards become negative here and are still valid, so callers should
    // compare with -1 instead of testing for a negative value.
    return static_cast<int32_t>(handle);
}

// The caller holds the registry mutex. Works on the pointer that leads to the record, so the head
// of the cell and a later link are handled alike. A record that is not in the chain leaves the
// chain unchanged.
void record_unlink_locked(os_share_file* rec)
{
    zq_hash_cell& cell = handle_cell(rec->handle);
    auto** link = reinterpret_cast<os_share_file**>(&cell.head);
    while (*link != nullptr && *link != rec)
        link = &(*link)->next;
    if (*link == rec)
        *link = rec->next;
    rec->next = nullptr;
}

/* The record's read stream, current with its writes, with the stream lock
   held shared; NULL (no lock held) when it cannot be opened. A stream that
   is stale, or missing because the file was created for writing, is opened
   again first. */
hdfsFile read_stream_acquire(void* context, os_share_file* rec)
{
    // Each round checks under the shared lock and, if needed, replaces the stream under the
    // exclusive one. The shared lock has to be taken anew afterwards, and a write may mark the
    // stream stale in between, so the check is repeated instead of trusting the stream just
    // opened.
    for (;;) {
        os_rwlock_s_lock(&rec->stream_lock);
        hdfsFile stream;
        bool current;
        {
            RegistryLock lock;
            stream = rec->read_stream;
            current = stream != nullptr && rec->stale == 0;
        }
        // Returns with the shared lock still held; the caller must pair this with
        // read_stream_release, or the next refresh waits for ever.
        if (current)
            return stream;
        // The shared lock must go before the exclusive one is requested, as a thread holding the
        // first would block itself on the second.
        os_rwlock_s_unlock(&rec->stream_lock);

        os_rwlock_x_lock(&rec->stream_lock);
        hdfsFile old = nullptr;
        bool renew;
        {
            RegistryLock lock;
            // Tested again because another thread may have renewed the stream while this one
            // waited for the exclusive lock. In that case nothing is opened and the next round
            // picks up that thread's stream.
            renew = rec->read_stream == nullptr || rec->stale != 0;
            if (renew) {
                old = rec->read_stream;
                rec->read_stream = nullptr;
                // Cleared before the file is opened, not after: a write that lands during the open
                // then sets the flag again and causes one more refresh, where clearing it later
                // would lose that mark.
                rec->stale = 0; /* a write after this point marks it again */
            }
        }
        hdfsFile fresh = nullptr;
        if (renew) {
            if (old != nullptr)
                hdfs_func.hdfsCloseFile(connection(), old);
            // Flags 0 is O_RDONLY. A reader keeps the file length it saw on opening, which is why
            // appended data calls for a new stream.
            fresh = hdfs_func.hdfsOpenFile(connection(), rec->path, 0, buffer_size(context), 0, 0);
            RegistryLock lock;
            rec->read_stream = fresh;
        }
        os_rwlock_x_unlock(&rec->stream_lock);
        // If the open failed, read_stream stays NULL, so a later read or size call tries again
        // although stale is now 0.
        if (renew && fresh == nullptr)
            return nullptr;
    }
}

void read_stream_release(os_share_file* rec) { os_rwlock_s_unlock(&rec->stream_lock); }

// The function type is deduced from the slot, so each symbol is cast to the type its table entry
// declares.
template <typename Fn>
bool bind(void* handle, Fn& slot, const char* name)
{
    slot = reinterpret_cast<Fn>(zq_dlsym(handle, name));
    return slot != nullptr;
}

bool bind_all(os_hdfs_func& f)
{
    // The bind call stands to the left of && so that it runs even after an earlier miss; one
    // missing symbol makes the final result false.
    bool ok = bind(f.handle, f.hdfsConnect, "hdfsConnect");
    ok = bind(f.handle, f.hdfsDisconnect, "hdfsDisconnect") && ok;
    ok = bind(f.handle, f.hdfsOpenFile, "hdfsOpenFile") && ok;
    ok = bind(f.handle, f.hdfsCloseFile, "hdfsCloseFile") && ok;
    ok = bind(f.handle, f.hdfsDelete, "hdfsDelete") && ok;
    ok = bind(f.handle, f.hdfsPread, "hdfsPread") && ok;
    ok = bind(f.handle, f.hdfsHFlush, "hdfsHFlush") && ok;
    ok = bind(f.handle, f.hdfsWrite, "hdfsWrite") && ok;
    ok = bind(f.handle, f.hdfsCopy, "hdfsCopy") && ok;
    ok = bind(f.handle, f.hdfsAvailable, "hdfsAvailable") && ok;
    ok = bind(f.handle, f.hdfsListDirectory, "hdfsListDirectory") && ok;
    ok = bind(f.handle, f.hdfsFreeFileInfo, "hdfsFreeFileInfo") && ok;
    ok = bind(f.handle, f.hdfsExists, "hdfsExists") && ok;
    return ok;
}

void unload_hdfs()
{
    if (hdfs_func.handle != nullptr)
        zq_dlclose(hdfs_func.handle);
    // Zeroing the table keeps no pointer into the library that was just closed, and makes a second
    // call harmless to the handle.
    hdfs_func = os_hdfs_func{};
}

// tSize is a signed 32-bit type, so a request of 3000000000 bytes is cut to 2147483647. The
// returned count tells the caller how much was really handled.
tSize clamp_length(uint32_t length)
{
    return length > static_cast<uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<tSize>(length);
}

// Keeps NULL out of the %s arguments of the log calls.
const char* or_empty(const char* text) { return text == nullptr ? "" : text; }

/* Failure texts of the tree copies: [copy from HDFS][hdfsCopy failed]. */
constexpr const char* kCopyErrors[2][2] = {
    {"os_dir_copy_to_share hdfs_func.hdfsConnect error! source: %s, dest: %s, flag: %d, code: "
     "%d, desc: %s",
     "os_dir_copy_to_share hdfs_func.hdfsCopy error! source: %s, dest: %s, flag: %d, code: %d, "
     "desc: %s"},
    {"os_dir_copy_from_share hdfs_func.hdfsConnect error! source: %s, dest: %s, flag: %d, "
     "code: %d, desc: %s",
     "os_dir_copy_from_share hdfs_func.hdfsCopy error! source: %s, dest: %s, flag: %d, code: "
     "%d, desc: %s"},
};

void copy_error(bool from_share, bool in_copy, const char* source, const char* dest, int32_t flag)
{
    // Read first, before the logging calls can change it. The two bools then serve as indexes into
    // the text table.
    int e = errno;
    elog_report_ex(ELOG_ERROR, kCopyErrors[from_share][in_copy], or_empty(source), or_empty(dest),
                   flag, e, strerror(e));
}

/* Both directions of a tree copy; from_share copies HDFS to local. */
int32_t copy_tree(const char* source, const char* dest, int32_t flag, bool from_share)
{
    if (!ready())
        return 0;
    // A NULL name node makes libhdfs return the local file system, which hdfsCopy can use as
    // either end of the copy.
    hdfsFS local = hdfs_func.hdfsConnect(nullptr, 0);
    if (local == nullptr) {
        // Saved and restored around the console output, because copy_error reads errno itself.
        int e = errno;
        aq_fprintf_inner(stderr, "Failed to connect to local file system!\n");
        errno = e;
        copy_error(from_share, false, source, dest, flag);
        return 0;
    }
    int rc = from_share ? hdfs_func.hdfsCopy(connection(), source, local, dest)
                        : hdfs_func.hdfsCopy(local, source, connection(), dest);
    // Logged before the disconnect, which could overwrite errno. The flag only appears in the log
    // text and does not change the copy.
    if (rc != 0)
        copy_error(from_share, true, source, dest, flag);
    hdfs_func.hdfsDisconnect(local);
    return rc == 0 ? 1 : 0;
}

}  // namespace

extern "C" {

int32_t os_file_init_share(void)
{
    // A repeated call keeps the existing connection and reports success.
    if (connection() != nullptr)
        return 1;
    void* handle = zq_dlopen2("libhdfs.so");
    if (handle == nullptr)
        return 0;
    // Bound in a local table first, so a library that lacks a symbol never leaves hdfs_func half
    // filled.
    os_hdfs_func f{};
    f.handle = handle;
    if (!bind_all(f)) {
        zq_dlclose(handle);
        return 0;
    }
    hdfs_func = f;
    // The name "default" lets libhdfs take the file system from its own configuration.
    hdfsFS fs = hdfs_func.hdfsConnect("default", 0);
    if (fs == nullptr) {
        aq_fprintf_inner(stderr, "connect hdfs fail.\n");
        unload_hdfs();
        return 0;
    }
    os_sys.share_con = fs;
    return 1;
}

int32_t os_file_check_init_share(void) { return connection() != nullptr ? 1 : 0; }

// Disconnects before unloading, since the disconnect is itself a library function. Records still
// in the table are not freed here; closing such a handle later frees its record without touching
// the streams.
void os_file_destroy_share(void)
{
    if (connection() != nullptr) {
        hdfs_func.hdfsDisconnect(connection());
        os_sys.share_con = nullptr;
    }
    unload_hdfs();
}

int32_t os_file_create_share(const char* path)
{
    if (!ready() || !path_fits(path))
        return -1;
    // O_WRONLY without O_APPEND creates the file or overwrites an existing one. The three zeros
    // select the configured buffer size, replication and block size.
    hdfsFile stream = hdfs_func.hdfsOpenFile(connection(), path, O_WRONLY, 0, 0, 0);
    if (stream == nullptr)
        return -1;
    // No read stream is opened yet; the first read or size call does that through
    // read_stream_acquire.
    os_share_file* rec = record_new(path, nullptr, stream);
    if (rec == nullptr) {
        hdfs_func.hdfsCloseFile(connection(), stream);
        // Removes the file just created, so that a failed call leaves none behind.
        hdfs_func.hdfsDelete(connection(), path, 1);
        return -1;
    }
    return record_register(rec);
}

int32_t os_file_open_real_share(void* context, const char* path, int32_t unused,
                                const char* file_name, int32_t file_line)
{
    (void)unused;
    if (!ready())
        return -1;
    const char* where = or_empty(file_name);
    int bs = buffer_size(context);
    // A refused path also ends in the error branch below, with the errno that path_fits set.
    hdfsFile rs = path_fits(path) ? hdfs_func.hdfsOpenFile(connection(), path, 0, bs, 0, 0)
                                  : nullptr;
    if (rs == nullptr) {
        int e = errno;
        elog_report_ex(ELOG_ERROR,
                       "os_file_open_real_share hdfs_func.hdfsOpenFile[1] error! path : %s, "
                       "file_name: %s, file_line: %d, code: %d, desc: %s",
                       or_empty(path), where, file_line, e, strerror(e));
        return -1;
    }
    // HDFS streams go one way only, so a second stream is needed for writing; it appends at the
    // end of the file.
    hdfsFile ws = hdfs_func.hdfsOpenFile(connection(), path, O_WRONLY | O_APPEND, bs, 0, 0);
    if (ws == nullptr) {
        // Saved before the read stream is closed, because that call may change errno.
        int e = errno;
        hdfs_func.hdfsCloseFile(connection(), rs);
        elog_report_ex(ELOG_ERROR,
                       "os_file_open_real_share hdfs_func.hdfsOpenFile[2] error! path : %s, "
                       "file_name: %s, file_line: %d, code: %d, desc: %s",
                       path, where, file_line, e, strerror(e));
        return -1;
    }
    os_share_file* rec = record_new(path, rs, ws);
    if (rec == nullptr) {
        // Set by hand, so that the log names the lack of memory whatever errno holds.
        int e = ENOMEM;
        hdfs_func.hdfsCloseFile(connection(), rs);
        hdfs_func.hdfsCloseFile(connection(), ws);
        elog_report_ex(ELOG_ERROR,
                       "os_file_open_real_share os_malloc error! path : %s, file_name: %s, "
                       "file_line: %d, code: %d, desc: %s",
                       path, where, file_line, e, strerror(e));
        return -1;
    }
    int32_t handle = record_register(rec);
    elog_report_ex(ELOG_INFO, "os_file_open_real_share at (%s: %d) success! path: %s handle: %d",
                   where, file_line, path, handle);
    return handle;
}

int32_t os_file_read_share(void* context, int32_t handle, uint64_t offset, void* buffer,
                           uint32_t length)
{
    os_share_file* rec = find(handle);
    // tOffset is signed, so an offset above INT64_MAX would turn negative in the cast below.
    if (rec == nullptr || offset > static_cast<uint64_t>(INT64_MAX))
        return -1;
    hdfsFile stream = read_stream_acquire(context, rec);
    if (stream == nullptr)
        return -1;
    // A positional read does not move the stream, so several threads can share it under the shared
    // lock. The result may be shorter than the length asked for.
    tSize n = hdfs_func.hdfsPread(connection(), stream, static_cast<tOffset>(offset), buffer,
                                  clamp_length(length));
    read_stream_release(rec);
    return n;
}

int64_t os_file_size_in_bytes_share(void* context, int32_t handle)
{
    os_share_file* rec = find(handle);
    if (rec == nullptr)
        return -1;
    hdfsFile stream = read_stream_acquire(context, rec);
    if (stream == nullptr)
        return -1;
    // Counts the bytes from the stream's position to the end. That position is still the start of
    // the file, because reads here go through hdfsPread.
    int64_t n = hdfs_func.hdfsAvailable(connection(), stream);
    read_stream_release(rec);
    return n;
}

int32_t os_file_write_share(int32_t handle, uint64_t unused, const void* data, uint32_t length)
{
    (void)unused;
    os_share_file* rec = find(handle);
    if (rec == nullptr)
        return -1;
    elog_report_ex(ELOG_INFO, "os_file_write_share  success! handle: %d", handle);
    hdfsFile stream = rec->write_stream;
    tSize written = hdfs_func.hdfsWrite(connection(), stream, data, clamp_length(length));
    /* Bytes that did not reach HDFS are not reported as written. */
    bool flushed = hdfs_func.hdfsHFlush(connection(), stream) == 0;
    {
        RegistryLock lock;
        // Set after the flush, so that a stream opened from now on sees the new bytes, and set
        // even when the write or flush failed, as part of the data may have arrived.
        rec->stale = 1;
    }
    if (written < 0 || !flushed)
        return -1;
    elog_report_ex(ELOG_INFO,
                   "os_file_write_share  success! hdfs_file: %x length: %d write_size %d",
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(stream)),
                   static_cast<int32_t>(length), written);
    return written;
}

// Takes the bare stream and skips the table, so the caller must know that the stream is still
// open. A missing connection or stream counts as failure.
int32_t os_file_flush_inner_share(hdfsFile stream)
{
    if (connection() == nullptr || stream == nullptr)
        return 0;
    return hdfs_func.hdfsHFlush(connection(), stream) == 0 ? 1 : 0;
}

int32_t os_file_flush_share(int32_t handle)
{
    os_share_file* rec = find(handle);
    return rec == nullptr ? 0 : os_file_flush_inner_share(rec->write_stream);
}

int32_t os_file_close_normal_share(int32_t handle)
{
    // Tests only the table, not the connection, so that records can still be freed after
    // os_file_destroy_share.
    if (table() == nullptr)
        return 0;
    os_share_file* rec;
    {
        /* Unlinked before its streams close, so that a second close of the
           same handle finds nothing. */
        RegistryLock lock;
        rec = find_locked(static_cast<uint32_t>(handle));
        if (rec == nullptr)
            return 0;
        record_unlink_locked(rec);
    }
    int32_t ok = 1;
    /* After the connection ended the streams are gone with it. */
    if (connection() != nullptr) {
        // A file created for writing and never read has no read stream to close.
        if (rec->read_stream != nullptr)
            ok = hdfs_func.hdfsCloseFile(connection(), rec->read_stream) == 0 ? 1 : 0;
        if (rec->write_stream != nullptr)
            ok = hdfs_func.hdfsCloseFile(connection(), rec->write_stream) == 0 ? 1 : 0;
    }
    record_free(rec);
    elog_report_ex(ELOG_INFO, "os_file_close_normal_share success! handle: %d", handle);
    return ok;
}

int32_t os_file_close_share(int32_t handle)
{
    // -1 is what a failed open returns and is never registered, so there is nothing to flush; the
    // close then finds no record and returns 0.
    if (handle != -1)
        os_file_flush_share(handle);
    return os_file_close_normal_share(handle);
}

int32_t os_dir_delete_share(const char* path)
{
    if (connection() == nullptr || path == nullptr)
        return 0;
    // The 1 asks for recursive deletion, so a directory goes together with its contents. libhdfs
    // reports success as 0, which is turned into 1 here.
    return hdfs_func.hdfsDelete(connection(), path, 1) == 0 ? 1 : 0;
}

// Shares the recursive deletion, so a path that names a directory removes the whole tree.
int32_t os_file_delete_share(const char* path) { return os_dir_delete_share(path); }

int32_t os_file_is_exist_share(const char* path)
{
    if (connection() == nullptr || path == nullptr)
        return 0;
    // hdfsExists returns 0 when the path exists, hence the inversion. A 0 from this function can
    // also mean that there is no connection or that the check failed.
    return hdfs_func.hdfsExists(connection(), path) == 0 ? 1 : 0;
}

hdfsFileInfo* os_dir_get_list_share(const char* path, int32_t* count)
{
    int n = 0;
    hdfsFileInfo* entries = nullptr;
    if (connection() != nullptr && path != nullptr)
        entries = hdfs_func.hdfsListDirectory(connection(), path, &n);
    // A NULL listing sets the count to 0, so a loop over the entries simply does not run. Keep the
    // count, as os_dir_free_list_share needs it to release the entries.
    if (count != nullptr)
        *count = entries == nullptr ? 0 : n;
    return entries;
}

// The index is checked only against negative values; the caller must keep it below the count of
// the listing. With NULL entries or a negative index, name and kind are left unchanged.
void os_dir_file_info_share(const hdfsFileInfo* entries, int32_t index, char* name,
                            uint8_t* kind)
{
    if (entries == nullptr || index < 0)
        return;
    const hdfsFileInfo& entry = entries[index];
    // Cuts a name longer than 260 characters and still ends it with NUL; the buffer must hold all
    // 261 bytes.
    if (name != nullptr)
        std::snprintf(name, OS_SHARE_NAME_BUF_SIZE, "%s", or_empty(entry.mName));
    if (kind != nullptr)
        *kind = static_cast<uint8_t>(entry.mKind);
}

void os_dir_free_list_share(hdfsFileInfo* entries, int32_t count)
{
    // The pointer is NULL once the library is unloaded, and the call then does nothing. Release
    // listings before os_file_destroy_share.
    if (entries != nullptr && hdfs_func.hdfsFreeFileInfo != nullptr)
        hdfs_func.hdfsFreeFileInfo(entries, count);
}

int32_t os_dir_copy_from_share(const char* source, const char* dest, int32_t flag)
{
    return copy_tree(source, dest, flag, true);
}

int32_t os_dir_copy_to_share(const char* source, const char* dest, int32_t flag)
{
    return copy_tree(source, dest, flag, false);
}

}  // extern "C"
