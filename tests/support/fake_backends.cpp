/* The fake storage-server and DFS back-ends: every slot works on files
   under the fake's root folder with the real system calls (never through
   the file layer's own call table, so that faults injected there hit only
   the library), records its call and can answer an injected code. */
#include "fake_backends.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <utility>

namespace ziz_test {

namespace {

// The one live fake. The slot functions are plain function pointers without a context argument, so
// they reach their state through this pointer. The constructor sets it and the destructor clears
// it, so two fakes must not be alive at the same time: the later one would take over the calls
// meant for the earlier.
FakeBackends* g_backends = nullptr;

// Turns a pointer into a number for the call record, so that a test can compare which address was
// passed. The value is kept only as a number and a null pointer becomes 0.
int64_t ptr_arg(const void* p) { return static_cast<int64_t>(reinterpret_cast<intptr_t>(p)); }

// A null text is recorded as an empty string, so the recorded texts alone cannot tell null from
// "". Slots where the difference matters, such as the directory listings with their suffix, record
// the address through ptr_arg as well.
std::string text_arg(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

/* Writes text into an error buffer whose length holds its capacity. */
void set_err(char* err, uint32_t* err_len, const std::string& text)
{
    // Both the buffer and its length are optional for the caller; without either of them the text
    // is dropped and the returned code alone tells of the failure.
    if (err == nullptr || err_len == nullptr)
        return;
    // On entry *err_len is the room in the buffer, on return the length of the text without its
    // terminator. With 100 on entry, "injected failure" leaves 16 there. A longer text is cut
    // rather than refused.
    size_t n = std::min<size_t>(text.size(), *err_len);
    memcpy(err, text.data(), n);
    err[n] = '\0';
    *err_len = static_cast<uint32_t>(n);
}

// Loops because pread may return fewer bytes than asked. Each round moves both the buffer position
// and the file offset by the bytes already done: after 4096 of 8192 bytes the next call asks for
// 4096 bytes at offset + 4096. A length of 0 succeeds without a system call.
bool read_full(int fd, void* buffer, size_t length, uint64_t offset)
{
    auto* p = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n = pread(fd, p + done, length - done, static_cast<off_t>(offset + done));
        // A return of 0 means the end of the file, so a read that reaches past the end fails as a
        // whole. Bytes read before that point stay in the buffer, but the caller gets only the
        // failure.
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The counterpart of read_full, with the same loop over partial transfers. pwrite past the end of
// the file makes the file longer, so a write does not need an earlier extend to succeed here.
bool write_full(int fd, const void* buffer, size_t length, uint64_t offset)
{
    const auto* p = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < length) {
        ssize_t n = pwrite(fd, p + done, length - done, static_cast<off_t>(offset + done));
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Compares the end of the name without regard to case; a null or empty suffix accepts every name.
// The name must be longer than the suffix: "A.DBF" matches ".dbf" (5 > 4, compared from index 1),
// but a file named just ".dbf" does not.
bool has_suffix(const std::string& name, const char* suffix)
{
    if (suffix == nullptr || suffix[0] == '\0')
        return true;
    size_t n = strlen(suffix);
    return name.size() > n && strcasecmp(name.c_str() + name.size() - n, suffix) == 0;
}

/* One listing: the entries of a folder, taken when it was opened. */
struct FakeDir {
    // A snapshot: files created or removed after the listing was opened do not change what later
    // calls return.
    std::vector<std::pair<std::string, bool>> entries;  // name, is directory
    // Index of the next entry to hand out. It only moves forward; the listing is at its end once
    // pos equals the number of entries.
    size_t pos = 0;
};

/* Entries of a folder, by name; kinds: 0 both, 1 directories, 2 files. */
bool list_folder(const std::string& folder, const char* suffix, int kinds, FakeDir& dir)
{
    // A folder that is missing, or is not a folder, fails here, before anything is allocated by
    // opendir, so this early return has nothing to close.
    DIR* d = opendir(folder.c_str());
    if (d == nullptr)
        return false;
    while (struct dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        // The kind comes from stat and not from the directory entry, so a symbolic link is listed
        // as what it points to. A link without a target, or an entry removed in the meantime, is
        // left out without failing the listing.
        struct stat st;
        if (stat((folder + "/" + name).c_str(), &st) != 0)
            continue;
        bool is_dir = S_ISDIR(st.st_mode);
        if ((kinds == 1 && !is_dir) || (kinds == 2 && is_dir))
            continue;
        // The suffix filters files only. A listing of both kinds with suffix ".dbf" still returns
        // every subfolder, whatever its name.
        if (!is_dir && !has_suffix(name, suffix))
            continue;
        dir.entries.emplace_back(name, is_dir);
    }
    closedir(d);
    // readdir gives no fixed order, so sorting makes the listing repeatable for tests. Names are
    // compared byte by byte, which puts "B" before "a".
    std::sort(dir.entries.begin(), dir.entries.end());
    return true;
}

// These three store a number at a byte offset of a caller's record, in the machine's own byte
// order. memcpy is used because the offset need not be aligned for the type; a direct store
// through a cast pointer would depend on that.
void put_u16(void* rec, size_t off, uint16_t v) { memcpy(static_cast<char*>(rec) + off, &v, 2); }
void put_u32(void* rec, size_t off, uint32_t v) { memcpy(static_cast<char*>(rec) + off, &v, 4); }
void put_u64(void* rec, size_t off, uint64_t v) { memcpy(static_cast<char*>(rec) + off, &v, 8); }

// Cuts the name to size - 1 bytes and always ends it with a NUL, so a long name is shortened
// without notice. The size must be at least 1, since size - 1 would wrap round at 0. With size 4,
// "hello" becomes "hel".
void copy_name(char* destination, size_t size, const std::string& name)
{
    size_t n = std::min(name.size(), size - 1);
    memcpy(destination, name.data(), n);
    destination[n] = '\0';
}

}  // namespace

/* The slot functions; each reaches the one fake through g_backends. */
struct FakeBackends::Impl {
    // Valid only between the constructor and the end of the destructor. There is no null check, so
    // a slot must not be called when no fake exists.
    static FakeBackends& fb() { return *g_backends; }

    /* Records the call; true with the code when a failure is due. */
    static bool hit(const char* slot, std::initializer_list<int64_t> args,
                    std::initializer_list<std::string> texts, int32_t* code)
    {
        // Every slot goes through here before doing its work, so calls answered with an injected
        // failure are counted and recorded too. The lock is taken here and released on return; a
        // caller that already holds lock_ would block itself, which is why slots lock again
        // afterwards and not before.
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        f.calls_[slot] += 1;
        // Only the latest call per slot is kept; the count in calls_ keeps growing. A test that
        // needs the arguments of an earlier call has to read them before the next one.
        f.last_[slot] = Call{args, texts};
        auto it = f.failures_.find(slot);
        if (it == f.failures_.end())
            return false;
        Failure& failure = it->second;
        // seen counts the calls since the failure was armed, not since the fake began. The failing
        // window is [skip, skip + times): with skip 1 and times 2 the first call passes, the
        // second and third fail and later ones pass. A negative times has no upper end, so every
        // call after the skipped ones fails.
        int n = failure.seen++;
        if (n < failure.skip || (failure.times >= 0 && n >= failure.skip + failure.times))
            return false;
        *code = failure.code;
        return true;
    }

    // The form for storage-server slots with an error buffer: it adds a text to the injected code.
    // The DFS slots have no such buffer and call hit directly.
    static bool asm_hit(const char* slot, std::initializer_list<int64_t> args,
                        std::initializer_list<std::string> texts, char* err, uint32_t* err_len,
                        int32_t* code)
    {
        // *code is written only when a failure is due. Callers therefore return it only on true,
        // or set it beforehand as asm_sys_init does.
        if (!hit(slot, args, texts, code))
            return false;
        set_err(err, err_len, "injected failure");
        return true;
    }

    // Registers an open descriptor and returns the number the library will use for it. From here
    // on files_ owns the descriptor; close_handle or the destructor closes it.
    static int32_t new_handle(bool dfs, int fd, const std::string& path)
    {
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        // Both back-ends draw from one counter and the numbers are not reused, so a closed handle
        // does not come to mean another file later.
        uint32_t index = f.next_index_++;
        // A DFS handle is marked by its own bit. A storage-server handle has the top bit set, the
        // exponent from bit 17 up and the index below it: exponent 3 and index 5 give 0x80060005.
        // The index must stay below 131072 to keep out of the exponent bits. Such a handle is
        // negative as int32_t, so its sign says nothing about success.
        int32_t handle = dfs ? static_cast<int32_t>(OS_FILE_HANDLE_DFS_BIT | index)
                             : static_cast<int32_t>(0x80000000u | (f.asm_exponent_ << 17) | index);
        f.files_[handle] = OpenFile{fd, path};
        return handle;
    }

    // Returns -1 for a handle that is not open, which the callers turn into kBadHandle. When path
    // is given it receives the local path stored at open or create time; it is left alone for an
    // unknown handle.
    static int fd_of(int32_t handle, std::string* path = nullptr)
    {
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        auto it = f.files_.find(handle);
        if (it == f.files_.end())
            return -1;
        if (path != nullptr)
            *path = it->second.path;
        return it->second.fd;
    }

    // Closes and forgets the file under one lock. A second close of the same handle finds nothing
    // and gets kBadHandle instead of closing a descriptor number that may since belong to another
    // file.
    static int32_t close_handle(int32_t handle)
    {
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        auto it = f.files_.find(handle);
        if (it == f.files_.end())
            return kBadHandle;
        close(it->second.fd);
        f.files_.erase(it);
        return 0;
    }

    static int32_t create_file(bool dfs, const std::string& local, uint64_t size,
                               int32_t* handle)
    {
        // O_EXCL makes creation fail when the file is there, and that case alone becomes kExists.
        // Every other failure, such as a missing parent folder, is answered as kNotFound, because
        // parents are not created here.
        int fd = open(local.c_str(), O_RDWR | O_CREAT | O_EXCL, 0664);
        if (fd < 0)
            return errno == EEXIST ? kExists : kNotFound;
        // Setting the length gives a file that reads as zeros up to that size. Size 0 skips the
        // step; the DFS create passes 0 and its files grow through extend or writes.
        if (size > 0 && ftruncate(fd, static_cast<off_t>(size)) != 0) {
            close(fd);
            return kIoError;
        }
        *handle = new_handle(dfs, fd, local);
        return 0;
    }

    static int32_t open_file(bool dfs, const std::string& local, int32_t* handle)
    {
        // Opened for reading and writing in every case, as the slot has no access mode. A file the
        // process may not write is therefore reported as kNotFound, like a missing one.
        int fd = open(local.c_str(), O_RDWR);
        if (fd < 0)
            return kNotFound;
        struct stat st;
        // The handle table is for files only, so anything found to be a directory is closed again
        // and answered as not found.
        if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            close(fd);
            return kNotFound;
        }
        *handle = new_handle(dfs, fd, local);
        return 0;
    }

    // Shared by the plain, normal, asynchronous and bulk reads of both back-ends. It is all or
    // nothing: a range that crosses the end of the file gives kIoError, an unknown handle
    // kBadHandle.
    static int32_t read_at(int32_t handle, uint64_t offset, void* buffer, uint32_t length)
    {
        int fd = fd_of(handle);
        if (fd < 0)
            return kBadHandle;
        return read_full(fd, buffer, length, offset) ? 0 : kIoError;
    }

    // Shared by the write slots of both back-ends. Writing beyond the current end makes the file
    // longer, and a gap left in between reads as zeros.
    static int32_t write_at(int32_t handle, uint64_t offset, const void* buffer, uint32_t length)
    {
        int fd = fd_of(handle);
        if (fd < 0)
            return kBadHandle;
        return write_full(fd, buffer, length, offset) ? 0 : kIoError;
    }

    // Takes the wanted end of the file, not an amount to add, and never makes the file smaller.
    // For a file of 8192 bytes, an end of 4096 changes nothing and returns 0, while 16384 adds
    // 8192 zero bytes.
    static int32_t grow_to(int32_t handle, uint64_t end)
    {
        int fd = fd_of(handle);
        if (fd < 0)
            return kBadHandle;
        struct stat st;
        if (fstat(fd, &st) != 0)
            return kIoError;
        if (static_cast<uint64_t>(st.st_size) < end && ftruncate(fd, static_cast<off_t>(end)) != 0)
            return kIoError;
        return 0;
    }

    // Sets exactly this length, in contrast to grow_to. A length beyond the current end makes the
    // file longer instead of cutting it.
    static int32_t truncate_to(int32_t handle, uint64_t length)
    {
        int fd = fd_of(handle);
        if (fd < 0)
            return kBadHandle;
        return ftruncate(fd, static_cast<off_t>(length)) == 0 ? 0 : kIoError;
    }

    static int64_t size_of(int32_t handle)
    {
        int fd = fd_of(handle);
        struct stat st;
        // The order of the two tests matters: fstat runs only when the handle is known. Both cases
        // give -1, which cannot be a real size.
        if (fd < 0 || fstat(fd, &st) != 0)
            return -1;
        return st.st_size;
    }

    static int32_t remove_path(const std::string& local, bool tree)
    {
        std::error_code ec;
        // symlink_status looks at the link itself, so a link without a target still counts as
        // present and can be removed. Without this check, removing a missing path would look like
        // success, because the library calls do not report it as an error.
        if (!std::filesystem::exists(std::filesystem::symlink_status(local, ec)))
            return kNotFound;
        // remove_all takes a folder with its contents. Plain remove fails on a folder that is not
        // empty, which then comes back as kIoError.
        if (tree)
            std::filesystem::remove_all(local, ec);
        else
            std::filesystem::remove(local, ec);
        return ec ? kIoError : 0;
    }

    static int32_t copy_path(const std::string& from, const std::string& to, bool fail_if_exists)
    {
        // A missing source is reported before the destination is looked at. With both conditions
        // true, no source and an existing destination, the answer is kNotFound.
        if (access(from.c_str(), F_OK) != 0)
            return kNotFound;
        // Only this check protects an existing destination; the copy itself overwrites. With
        // fail_if_exists false the old contents are replaced.
        if (fail_if_exists && access(to.c_str(), F_OK) == 0)
            return kExists;
        std::error_code ec;
        std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing,
                                   ec);
        return ec ? kIoError : 0;
    }

    /* A storage-server path or a local one, as copy and rename accept. */
    static std::string any_path(const char* path)
    {
        // Only a leading '+' maps the path under the fake's root; any other path is used as it
        // stands, so the test decides where such a file lies. The path must not be null, as its
        // first character is read at once.
        return path[0] == '+' ? fb().asm_path(path) : std::string(path);
    }

    // Hands ownership of a listing to the fake. The pointer itself serves as the directory handle,
    // and being in the set is what makes it valid.
    static void* keep_dir(bool dfs, FakeDir* dir)
    {
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        (dfs ? f.dfs_dirs_ : f.asm_dirs_).insert(dir);
        return dir;
    }

    // Looks the pointer up before it is used, so a closed or made-up handle is answered with null
    // and never dereferenced. Each back-end has its own set: a DFS listing is unknown to the
    // storage-server slots and the other way round.
    static FakeDir* find_dir(bool dfs, void* handle)
    {
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        auto& dirs = dfs ? f.dfs_dirs_ : f.asm_dirs_;
        return dirs.count(handle) != 0 ? static_cast<FakeDir*>(handle) : nullptr;
    }

    // Deletes only what was still registered, so closing twice, or closing a value such as
    // OS_DFS_DHANDLE_NONE, does nothing.
    static void drop_dir(bool dfs, void* handle)
    {
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        auto& dirs = dfs ? f.dfs_dirs_ : f.asm_dirs_;
        if (dirs.erase(handle) != 0)
            delete static_cast<FakeDir*>(handle);
    }

    static void asm_entry(FakeDir* dir, void* entry, uint32_t* found)
    {
        // The end of the list is not an error for the storage server: the slots return 0 and say
        // so with *found = 0, leaving the entry record as it was. The DFS slots return kEndOfList
        // instead.
        if (dir->pos >= dir->entries.size()) {
            *found = 0;
            return;
        }
        const auto& e = dir->entries[dir->pos++];
        // The record is cleared before the kind and the name go in, so bytes from the entry before
        // cannot show through in a reused buffer.
        memset(entry, 0, OS_ASM_DIR_ENTRY_SIZE);
        static_cast<char*>(entry)[OS_ASM_DIR_ENTRY_KIND_OFF] =
            static_cast<char>(e.second ? OS_ASM_KIND_DIR : OS_ASM_KIND_FILE);
        copy_name(static_cast<char*>(entry) + OS_ASM_DIR_ENTRY_NAME_OFF,
                  OS_ASM_DIR_ENTRY_SIZE - OS_ASM_DIR_ENTRY_NAME_OFF, e.first);
        *found = 1;
    }

    /* ---- storage server ---- */
    static void asm_sys_deinit()
    {
        int32_t code;
        // The slot returns nothing, so an injected failure has no effect here beyond being
        // counted. The same holds for the other void slots.
        hit("os_asm_sys_deinit", {}, {}, &code);
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        // Releases the connection records the library has not given back. The set is emptied
        // afterwards, so neither a late asm_free_con nor the destructor frees them again.
        for (void* rec : f.records_)
            delete[] static_cast<unsigned char*>(rec);
        f.records_.clear();
    }
    static int32_t asm_sys_init(const char* slot, char* err, uint32_t* err_len, int32_t mode,
                                uint32_t value)
    {
        // Starts at 0 because the result of asm_hit is ignored: without an injected failure
        // nothing writes to code, and 0 is returned as success.
        int32_t code = 0;
        asm_hit(slot, {mode, value}, {}, err, err_len, &code);
        return code;
    }
    // Recorded as "asm_init_v2", without the "os_" prefix most slots have; a test must use exactly
    // this name with fail, calls and last.
    static int32_t asm_init_v2(char* err, uint32_t* err_len, int32_t mode, uint32_t value)
    {
        return asm_sys_init("asm_init_v2", err, err_len, mode, value);
    }
    // Not among the functions handed over in register_all; it reaches the library only as an
    // argument in start_asm. The separate name lets a test see which of the two initialisers was
    // called.
    static int32_t asm_init_v3(char* err, uint32_t* err_len, int32_t mode, uint32_t value)
    {
        return asm_sys_init("asm_init_v3", err, err_len, mode, value);
    }
    static int32_t asm_alloc_con(void** con_field, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_alloc_con", {ptr_arg(con_field)}, {}, err, err_len, &code))
            return code;
        // The trailing () fills the record with zeros, so a fresh connection reads as not
        // connected. The record stays in records_ until asm_free_con, asm_sys_deinit or the
        // destructor releases it.
        auto* rec = new unsigned char[OS_ASM_CON_REC_SIZE]();
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        f.records_.insert(rec);
        *con_field = rec;
        return 0;
    }
    static void asm_free_con(void* con)
    {
        int32_t code;
        hit("os_asm_free_con", {ptr_arg(con)}, {}, &code);
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        // Freeing depends on the set, so a null pointer, an unknown one or a second free is
        // counted as a call but releases nothing.
        if (f.records_.erase(con) != 0)
            delete[] static_cast<unsigned char*>(con);
    }
    static int32_t asm_connect(void* con, const char* user, const char* password,
                               const char* host, uint16_t port, int32_t* is_local, char* err,
                               uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_connect", {ptr_arg(con), port, ptr_arg(is_local)},
                    {text_arg(user), text_arg(password), text_arg(host)}, err, err_len, &code))
            return code;
        // The two server versions keep the same fields at different offsets. The layout is chosen
        // from the version set at the time of the call, so the version must be set before
        // connecting and the record is to be read with the same one.
        bool v3 = os_asm_sys_ver_get() > OS_ASM_SYS_VERSION_3_BASE;
        put_u16(con, v3 ? OS_ASM_CON_PORT_OFF_V3 : OS_ASM_CON_PORT_OFF_V2, port);
        copy_name(static_cast<char*>(con) + (v3 ? OS_ASM_CON_HOST_OFF_V3 : OS_ASM_CON_HOST_OFF_V2),
                  OS_ASM_HOST_TEXT_SIZE, text_arg(host));
        // The communication port is made up as the port plus one, in 16 bits: 5000 gives 5001 and
        // 65535 gives 0. The connected mark is written after it, so an injected failure above
        // leaves the record as it was.
        put_u16(con, v3 ? OS_ASM_CON_COMM_PORT_OFF_V3 : OS_ASM_CON_COMM_PORT_OFF_V2,
                static_cast<uint16_t>(port + 1));
        put_u32(con, v3 ? OS_ASM_CON_CONNECTED_OFF_V3 : OS_ASM_CON_CONNECTED_OFF_V2, 1);
        *is_local = fb().asm_local_;
        return 0;
    }
    static int32_t asm_file_create(void* con, int32_t one, const char* path, uint64_t size,
                                   int32_t* handle, uint32_t init_flag, uint16_t placement,
                                   uint8_t copies, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_create",
                    {ptr_arg(con), one, static_cast<int64_t>(size), init_flag, placement, copies},
                    {text_arg(path)}, err, err_len, &code))
            return code;
        // Only the path and the size shape the file. The flag, placement and number of copies are
        // recorded for the test but change nothing on disk.
        code = create_file(false, fb().asm_path(path), size, handle);
        if (code < 0)
            set_err(err, err_len, "cannot create file");
        return code;
    }
    static int32_t asm_file_open(void* con, const char* path, int32_t* handle, char* err,
                                 uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_open", {ptr_arg(con)}, {text_arg(path)}, err, err_len, &code))
            return code;
        // The leading '+' is mapped to the folder below the root. The connection is recorded but
        // not checked, so a file opens whether or not asm_connect was called.
        code = open_file(false, fb().asm_path(path), handle);
        if (code < 0)
            set_err(err, err_len, "file not found");
        return code;
    }
    static int32_t asm_file_close(void* con, int32_t handle)
    {
        int32_t code;
        if (hit("os_asm_file_close", {ptr_arg(con), handle}, {}, &code))
            return code;
        return close_handle(handle);
    }
    static int32_t asm_file_extend(void* con, int32_t handle, uint64_t offset, uint64_t length,
                                   uint32_t option, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_extend",
                    {ptr_arg(con), handle, static_cast<int64_t>(offset),
                     static_cast<int64_t>(length), option},
                    {}, err, err_len, &code))
            return code;
        // The server call names a range, the helper an end: offset 1048576 with length 1048576
        // asks for a file of at least 2097152 bytes. A range inside the file changes nothing.
        return grow_to(handle, offset + length);
    }
    static int32_t asm_file_read_by_offset(void* context, void* con, int32_t handle,
                                           uint64_t offset, void* buffer, uint32_t length,
                                           char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_read_by_offset",
                    {ptr_arg(context), ptr_arg(con), handle, static_cast<int64_t>(offset),
                     length},
                    {}, err, err_len, &code))
            return code;
        return read_at(handle, offset, buffer, length);
    }
    static int32_t asm_file_write_by_offset(void* context, void* con, int32_t handle,
                                            uint64_t offset, const void* buffer,
                                            uint32_t length, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_write_by_offset",
                    {ptr_arg(context), ptr_arg(con), handle, static_cast<int64_t>(offset),
                     length},
                    {}, err, err_len, &code))
            return code;
        return write_at(handle, offset, buffer, length);
    }
    static int32_t asm_file_data_init(void* con, int32_t handle, uint64_t offset,
                                      uint64_t length, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_data_init",
                    {ptr_arg(con), handle, static_cast<int64_t>(offset),
                     static_cast<int64_t>(length)},
                    {}, err, err_len, &code))
            return code;
        // The range is written as real zeros, so old contents in it are wiped. The write takes a
        // 32-bit length, so the range must be below 4 GiB, and the whole of it is held in memory
        // at once.
        std::vector<char> zeros(static_cast<size_t>(length), 0);
        return write_at(handle, offset, zeros.data(), static_cast<uint32_t>(length));
    }
    static int32_t asm_file_read_by_offset_normal(void* con, int32_t handle, uint64_t offset,
                                                  void* buffer, uint32_t length, char* err,
                                                  uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_read_by_offset_normal",
                    {ptr_arg(con), handle, static_cast<int64_t>(offset), length}, {}, err,
                    err_len, &code))
            return code;
        // Same result as the call with a context argument. Only the slot name differs, so a test
        // can tell which path the library took and make just that one fail.
        return read_at(handle, offset, buffer, length);
    }
    static int32_t asm_file_write_by_offset_normal(void* con, int32_t handle, uint64_t offset,
                                                   const void* buffer, uint32_t length,
                                                   char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_write_by_offset_normal",
                    {ptr_arg(con), handle, static_cast<int64_t>(offset), length}, {}, err,
                    err_len, &code))
            return code;
        return write_at(handle, offset, buffer, length);
    }
    static int32_t asm_file_async_read_by_offset(void* context, void* con, int32_t handle,
                                                 void* io_task, uint64_t offset, void* buffer,
                                                 uint32_t length, uint32_t* done,
                                                 uint32_t reserved, uint32_t flag,
                                                 int32_t* last_errno, char* err,
                                                 uint32_t* err_len)
    {
        int32_t code;
        *done = 0;
        *last_errno = 0;
        // Both outputs are set to 0 before this point, so they are defined on each way out. The
        // transfer itself is done before the slot returns; the task object is only recorded.
        if (asm_hit("os_asm_file_async_read_by_offset",
                    {ptr_arg(context), ptr_arg(con), handle, ptr_arg(io_task),
                     static_cast<int64_t>(offset), length, reserved, flag},
                    {}, err, err_len, &code)) {
            *last_errno = EIO;
            return code;
        }
        // The number of bytes done is either the full length or 0. When the fake's own read fails,
        // *last_errno stays 0; only an injected failure puts EIO there.
        code = read_at(handle, offset, buffer, length);
        if (code == 0)
            *done = length;
        return code;
    }
    static int32_t asm_file_async_write_by_offset(void* context, void* con, int32_t handle,
                                                  void* io_task, uint64_t offset,
                                                  const void* buffer, uint32_t length,
                                                  uint32_t* done, uint32_t reserved,
                                                  int32_t* last_errno, char* err,
                                                  uint32_t* err_len)
    {
        int32_t code;
        *done = 0;
        *last_errno = 0;
        if (asm_hit("os_asm_file_async_write_by_offset",
                    {ptr_arg(context), ptr_arg(con), handle, ptr_arg(io_task),
                     static_cast<int64_t>(offset), length, reserved},
                    {}, err, err_len, &code)) {
            *last_errno = EIO;
            return code;
        }
        // Finished on return, as with the asynchronous read, so the data can be read back at once,
        // without waiting on the task.
        code = write_at(handle, offset, buffer, length);
        if (code == 0)
            *done = length;
        return code;
    }
    static int32_t asm_file_delete(void* con, const char* path, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_delete", {ptr_arg(con)}, {text_arg(path)}, err, err_len, &code))
            return code;
        // Not recursive: given a folder that still holds something, it answers kIoError and leaves
        // the contents in place.
        return remove_path(fb().asm_path(path), false);
    }
    static int32_t asm_file_trunc(void* con, int32_t handle, uint64_t length, uint64_t* out_word,
                                  char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_trunc",
                    {ptr_arg(con), handle, static_cast<int64_t>(length), ptr_arg(out_word)}, {},
                    err, err_len, &code))
            return code;
        // The optional output repeats the requested length and is written before the truncation,
        // so it is set even when the handle turns out to be unknown.
        if (out_word != nullptr)
            *out_word = length;
        return truncate_to(handle, length);
    }
    static int32_t asm_file_check_overflow(void* con, const char* path, uint8_t flag,
                                           uint64_t size, uint32_t* answer, char* err,
                                           uint32_t* err_len)
    {
        int32_t code;
        // The answer goes to *answer and the return value only says that the question was handled.
        // The limit itself still fits: with a capacity of 1000, size 1000 answers 0 and 1001
        // answers 1.
        if (asm_hit("os_asm_file_check_overflow",
                    {ptr_arg(con), flag, static_cast<int64_t>(size)}, {text_arg(path)}, err,
                    err_len, &code))
            return code;
        *answer = size > fb().asm_capacity_ ? 1 : 0;
        return 0;
    }
    static int32_t asm_file_get_info(void* con, int32_t handle, void* info, char* err,
                                     uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_get_info", {ptr_arg(con), handle}, {}, err, err_len, &code))
            return code;
        // size_of gives -1 both for an unknown handle and for a failed fstat, and both become
        // kBadHandle. The record is cleared first and then only the size is filled in, so all
        // other fields read as zero.
        int64_t size = size_of(handle);
        if (size < 0)
            return kBadHandle;
        memset(info, 0, OS_ASM_INFO_REC_SIZE);
        put_u64(info, OS_ASM_INFO_SIZE_OFF, static_cast<uint64_t>(size));
        return 0;
    }
    static int32_t asm_file_copy(void* con, const char* source, const char* destination,
                                 int32_t fail_if_exists, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_copy", {ptr_arg(con), fail_if_exists},
                    {text_arg(source), text_arg(destination)}, err, err_len, &code))
            return code;
        // Either side may be a storage path or a local one, so this one slot covers copying into
        // the store, out of it and within it.
        return copy_path(any_path(source), any_path(destination), fail_if_exists != 0);
    }
    static int32_t asm_file_rename(void* con, const char* old_path, const char* new_path,
                                   char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_rename", {ptr_arg(con)}, {text_arg(old_path), text_arg(new_path)},
                    err, err_len, &code))
            return code;
        // The system call replaces an existing destination file. Whatever makes it fail, a missing
        // source or a missing target folder, is reported as kNotFound.
        return rename(any_path(old_path).c_str(), any_path(new_path).c_str()) == 0 ? 0
                                                                                   : kNotFound;
    }
    static int32_t asm_dir_delete(void* con, const char* path, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_dir_delete", {ptr_arg(con)}, {text_arg(path)}, err, err_len, &code))
            return code;
        // Removes the folder with everything below it. Files still open there keep their handles,
        // which stay usable until they are closed.
        return remove_path(fb().asm_path(path), true);
    }
    static int32_t asm_dir_create(void* con, int32_t one, const char* path, char* err,
                                  uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_dir_create", {ptr_arg(con), one}, {text_arg(path)}, err, err_len,
                    &code))
            return code;
        // Makes one level only. Every failure, a missing parent included, is answered as kExists,
        // so a test should create folders from the top down.
        return mkdir(fb().asm_path(path).c_str(), 0775) == 0 ? 0 : kExists;
    }
    static int32_t asm_dir_get_first(void* con, const char* path, const char* suffix,
                                     void** dhandle, void* entry, uint32_t* found, char* err,
                                     uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_dir_get_first", {ptr_arg(con), ptr_arg(suffix)},
                    {text_arg(path), text_arg(suffix)}, err, err_len, &code))
            return code;
        auto* dir = new FakeDir;
        // Kind 0 lists files and folders together. The listing becomes a handle only after this
        // succeeds, so on failure it is deleted here and *dhandle is not written.
        if (!list_folder(fb().asm_path(path), suffix, 0, *dir)) {
            delete dir;
            set_err(err, err_len, "directory not found");
            return kNotFound;
        }
        *dhandle = keep_dir(false, dir);
        // The first entry is delivered together with the handle. An empty folder still yields a
        // valid handle with *found = 0, so the caller has to close it in that case too.
        asm_entry(dir, entry, found);
        return 0;
    }
    static int32_t asm_dir_get_next(void* con, void* dhandle, const char* path,
                                    const char* suffix, void* entry, uint32_t* found, char* err,
                                    uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_dir_get_next", {ptr_arg(con), ptr_arg(dhandle), ptr_arg(suffix)},
                    {text_arg(path), text_arg(suffix)}, err, err_len, &code))
            return code;
        // The position lives in the handle. The path and suffix passed again are only recorded,
        // and changing them between calls does not change the listing.
        FakeDir* dir = find_dir(false, dhandle);
        if (dir == nullptr)
            return kBadHandle;
        asm_entry(dir, entry, found);
        return 0;
    }
    static void asm_dir_close(void* con, void* dhandle, char* err, uint32_t* err_len)
    {
        int32_t code;
        // The error buffer is recorded by address only and nothing is written to it.
        hit("os_asm_dir_close", {ptr_arg(con), ptr_arg(dhandle), ptr_arg(err), ptr_arg(err_len)},
            {}, &code);
        drop_dir(false, dhandle);
    }
    static int32_t asm_dhandle_check(void* dhandle)
    {
        int32_t code;
        hit("os_asm_dhandle_check", {ptr_arg(dhandle)}, {}, &code);
        // Answers 1 for an open storage-server listing and 0 otherwise. An injected code is
        // ignored, as the return value is taken from the set alone.
        return find_dir(false, dhandle) != nullptr;
    }
    static int32_t asm_file_attributes_get(void* con, const char* path, void* attr, char* err,
                                           uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_attributes_get", {ptr_arg(con)}, {text_arg(path)}, err, err_len,
                    &code))
            return code;
        struct stat st;
        if (stat(fb().asm_path(path).c_str(), &st) != 0) {
            set_err(err, err_len, "path not found");
            return kNotFound;
        }
        memset(attr, 0, OS_ASM_ATTR_REC_SIZE);
        // The kind is a single byte in a cleared record. The two creation times are not the file's
        // own but the values given to set_create_times, which keeps them the same on every run.
        static_cast<char*>(attr)[OS_ASM_ATTR_KIND_OFF] =
            static_cast<char>(S_ISDIR(st.st_mode) ? OS_ASM_KIND_DIR : OS_ASM_KIND_FILE);
        put_u64(attr, OS_ASM_ATTR_CTIME1_OFF, fb().ctime1_);
        put_u64(attr, OS_ASM_ATTR_CTIME2_OFF, fb().ctime2_);
        return 0;
    }
    static int32_t asm_path_is_asmdisk(void* con, const char* path, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_path_is_asmdisk", {ptr_arg(con)}, {text_arg(path)}, err, err_len,
                    &code))
            return code;
        // The path is looked up exactly as given, without mapping it to a local file, so it need
        // not exist on disk. 1 means yes; 0 means no and carries the error text chosen by the
        // test.
        if (fb().asm_disks_.count(text_arg(path)) != 0)
            return 1;
        set_err(err, err_len, fb().asmdisk_error_);
        return 0;
    }
    static int32_t asm_file_is_exist(void* con, const char* path, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_is_exist", {ptr_arg(con)}, {text_arg(path)}, err, err_len, &code))
            return code;
        // The result is a truth value, 1 or 0, and not an error code. An injected code is returned
        // in the same place.
        return access(fb().asm_path(path).c_str(), F_OK) == 0;
    }
    static int32_t asm_file_flush(void* con, int32_t handle, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_flush", {ptr_arg(con), handle}, {}, err, err_len, &code))
            return code;
        int fd = fd_of(handle);
        if (fd < 0)
            return kBadHandle;
        // Success is 1 here, while most slots return 0 for it and the DFS flush does too. The data
        // is really synchronised, so an unknown handle is noticed.
        return fsync(fd) == 0 ? 1 : kIoError;
    }
    static int32_t asm_conn_check(void* con, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_conn_check", {ptr_arg(con)}, {}, err, err_len, &code))
            return code;
        return 0;
    }
    static int32_t asm_path_is_valid(const char* path)
    {
        int32_t code;
        if (hit("os_asm_path_is_valid", {}, {text_arg(path)}, &code))
            return code;
        // Accepts every path, even an empty one, unless a failure is injected. The DFS counterpart
        // does look at the text.
        return 1;
    }
    static int32_t asm_get_asmapi_sys_info(void* reserved, int32_t* unit22, int32_t* unit21,
                                           uint32_t* w1, uint32_t* w2, uint32_t* w3,
                                           uint32_t* w4, uint32_t z1, uint32_t z2, char* err,
                                           uint32_t* err_len)
    {
        int32_t code;
        // The record holds the output pointers as well as the inputs. Note the order: unit 22
        // comes before unit 21 in this call, while set_ext_units takes 21 first.
        if (asm_hit("os_get_asmapi_sys_info",
                    {ptr_arg(reserved), ptr_arg(unit22), ptr_arg(unit21), z1, z2}, {}, err,
                    err_len, &code))
            return code;
        *unit22 = fb().ext_unit22_;
        *unit21 = fb().ext_unit21_;
        *w1 = *w2 = *w3 = *w4 = 0;
        return 0;
    }
    static int32_t asm_disk_info(void* con, const char* path, uint64_t* total,
                                 uint64_t* free_bytes)
    {
        int32_t code;
        if (hit("os_asm_disk_info", {ptr_arg(con)}, {text_arg(path)}, &code))
            return code;
        *total = fb().disk_total_;
        *free_bytes = fb().disk_free_;
        // Success is 1 in this slot. The sizes are the values given to set_disk_info and have
        // nothing to do with the real disk under the root.
        return 1;
    }
    static int32_t asm_get_n_group(void* con, uint16_t* n_group, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_get_n_group", {ptr_arg(con)}, {}, err, err_len, &code))
            return code;
        *n_group = 2;
        return 0;
    }
    static int32_t asm_get_group_id_arr(void* con, uint16_t* ids, uint16_t capacity,
                                        uint16_t* n_ids, char* err, uint32_t* err_len)
    {
        int32_t code;
        // The two groups have the ids 1 and 2, matching the count from asm_get_n_group. The
        // caller's capacity limits the list: with room for one, only id 1 is written and *n_ids is
        // 1; with 0 the array is not touched.
        if (asm_hit("os_asm_get_group_id_arr", {ptr_arg(con), capacity}, {}, err, err_len, &code))
            return code;
        *n_ids = std::min<uint16_t>(capacity, 2);
        for (uint16_t i = 0; i < *n_ids; ++i)
            ids[i] = static_cast<uint16_t>(i + 1);
        return 0;
    }
    static int32_t asm_get_group_info_by_id(void* con, uint16_t group_id, void* info, char* err,
                                            uint32_t* err_len)
    {
        int32_t code;
        // Answers success without writing to the info record, so the caller sees whatever it held
        // before. The recorded address shows which record was passed.
        if (asm_hit("os_asm_get_group_info_by_id", {ptr_arg(con), group_id, ptr_arg(info)}, {},
                    err, err_len, &code))
            return code;
        return 0;
    }
    static int32_t asm_get_file_num_by_group(void* con, uint16_t group_id, uint32_t* n_files,
                                             char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_get_file_num_by_group", {ptr_arg(con), group_id}, {}, err, err_len,
                    &code))
            return code;
        *n_files = 3;
        return 0;
    }
    static int32_t asm_get_disk_id_arr_by_group(void* con, uint16_t group_id, uint16_t* ids,
                                                uint16_t capacity, uint16_t* n_ids, char* err,
                                                uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_get_disk_id_arr_by_group", {ptr_arg(con), group_id, capacity}, {},
                    err, err_len, &code))
            return code;
        *n_ids = std::min<uint16_t>(capacity, 1);
        // There is a single disk with id 0 in whatever group is asked for. The check keeps the
        // array untouched when the caller has no room.
        if (*n_ids != 0)
            ids[0] = 0;
        return 0;
    }
    /* Fills what a back-end of either version fills: the status text when
       it is given a buffer, 9 as status byte, 1 MiB at p12, 7 in the u32 at
       its 13th argument and 5, 6 at p17, p18. */
    static int32_t asm_get_disk_info(void* con, uint16_t group_id, char* disk_name,
                                     char* disk_path, uint16_t disk_id, uint64_t* disk_size,
                                     uint16_t a7, uint8_t* status, uint16_t a9,
                                     char* status_text, uint16_t a11, uint32_t* au_size,
                                     uint32_t* v13, uint64_t* free_size, uint64_t* used_size,
                                     uint32_t* v17, uint32_t* v18, void* extra, char* err,
                                     uint32_t* err_len)
    {
        int32_t code;
        // All pointers are recorded as addresses, including those the fake does not fill: the two
        // names, the three sizes and the extra argument. A test can thus check that each argument
        // arrived in its own position.
        if (asm_hit("os_asm_get_disk_info",
                    {ptr_arg(con), group_id, ptr_arg(disk_name), ptr_arg(disk_path), disk_id,
                     ptr_arg(disk_size), a7, ptr_arg(status), a9, ptr_arg(status_text), a11,
                     ptr_arg(au_size), ptr_arg(v13), ptr_arg(free_size), ptr_arg(used_size),
                     ptr_arg(v17), ptr_arg(v18), ptr_arg(extra)},
                    {}, err, err_len, &code))
            return code;
        // Copies seven bytes, the six letters and the NUL. The text buffer is optional, but the
        // outputs set after it are written without a check and must not be null.
        if (status_text != nullptr)
            memcpy(status_text, "ONLINE", sizeof "ONLINE");
        *status = 9;
        *au_size = 1048576;
        *v13 = 7;
        *v17 = 5;
        *v18 = 6;
        return 0;
    }
    static int32_t asm_get_unused_disk_info(void* con, char* paths, uint32_t slot_size,
                                            uint32_t capacity, uint32_t* n_disks, char* err,
                                            uint32_t* err_len)
    {
        int32_t code;
        // Reports an empty list without touching the path buffer. The count given by
        // asm_get_unused_disk_cnt is a separate fixed answer and does not follow from this list.
        if (asm_hit("os_asm_get_unused_disk_info",
                    {ptr_arg(con), ptr_arg(paths), slot_size, capacity}, {}, err, err_len, &code))
            return code;
        *n_disks = 0;
        return 0;
    }
    static int32_t asm_get_unused_disk_cnt(void* con, uint32_t* count, char* err,
                                           uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_get_unused_disk_cnt", {ptr_arg(con)}, {}, err, err_len, &code))
            return code;
        *count = 1;
        return 0;
    }
    static int32_t asm_get_file_id_arr_by_group(void* con, uint16_t group_id, uint32_t* ids,
                                                uint32_t capacity, uint32_t* n_ids, char* err,
                                                uint32_t* err_len)
    {
        int32_t code;
        // Gives an empty list whatever the group holds; the fixed count of
        // asm_get_file_num_by_group is independent of it.
        if (asm_hit("os_asm_get_file_id_arr_by_group", {ptr_arg(con), group_id, ptr_arg(ids),
                                                        capacity},
                    {}, err, err_len, &code))
            return code;
        *n_ids = 0;
        return 0;
    }
    static int32_t asm_file_nth_copy_read_by_offset(void* context, void* con, int32_t handle,
                                                    uint8_t copy_no, uint64_t offset,
                                                    void* buffer, uint32_t length, char* err,
                                                    uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_file_nth_copy_read_by_offset",
                    {ptr_arg(context), ptr_arg(con), handle, copy_no,
                     static_cast<int64_t>(offset), length},
                    {}, err, err_len, &code))
            return code;
        // A later copy reads its own file ("x.copyN") when the test laid one.
        std::string path;
        // Copy 0 is the file itself. For copy 2 of a file stored as "x" the data comes from
        // "x.copy2" beside it, so a test can give the copies different contents or damage just
        // one. An unknown handle skips this and gets kBadHandle from read_at below.
        if (copy_no > 0 && fd_of(handle, &path) >= 0) {
            const int fd = ::open((path + ".copy" + std::to_string(copy_no)).c_str(),
                                  O_RDONLY | O_CLOEXEC);
            // Once the copy's own file exists its result is final: a file too short for the range
            // gives kIoError and does not fall back to the main one. This descriptor is not
            // entered in files_ and is closed before returning.
            if (fd >= 0) {
                const bool ok = read_full(fd, buffer, length, offset);
                ::close(fd);
                return ok ? 0 : kIoError;
            }
        }
        return read_at(handle, offset, buffer, length);
    }
    static int32_t asm_get_asmmal_ini(void* con, void* ini, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_get_asmmal_ini", {ptr_arg(con), ptr_arg(ini)}, {}, err, err_len, &code))
            return code;
        return 0;
    }
    static int32_t asm_get_asmmal_sys(void* con, void* sys, char* err, uint32_t* err_len)
    {
        int32_t code;
        if (asm_hit("os_asm_get_asmmal_sys", {ptr_arg(con), ptr_arg(sys)}, {}, err, err_len, &code))
            return code;
        return 0;
    }

    /* ---- version-3 storage server ---- */
    static int32_t asm_file_au_repair(const char* path, void* con, uint32_t a, uint32_t b,
                                      char* err, int32_t* code_out)
    {
        int32_t code;
        // Has an address for an error text among its arguments, but only records it; hence hit and
        // not asm_hit, and no text on an injected failure.
        if (hit("os_asm_file_au_repair", {ptr_arg(con), a, b, ptr_arg(err)}, {text_arg(path)},
                &code))
            return code;
        if (code_out != nullptr)
            *code_out = 0;
        return 0;
    }
    static int32_t asm_get_file_n_copy(void* con, int32_t handle, int16_t* copies, uint8_t* flag)
    {
        int32_t code;
        if (hit("os_asm_get_file_n_copy", {ptr_arg(con), handle}, {}, &code))
            return code;
        // Both outputs are optional. The number of copies is one setting for the whole fake and
        // does not depend on the handle, which is not checked either.
        if (copies != nullptr)
            *copies = fb().asm_copies_;
        if (flag != nullptr)
            *flag = 0;
        return 0;
    }
    static int32_t asm_get_au_rbl_history(const char* path, void* con, uint32_t a, void* history,
                                          uint32_t capacity, uint32_t* count)
    {
        int32_t code;
        if (hit("os_asm_get_au_rbl_history", {ptr_arg(con), a, ptr_arg(history), capacity},
                {text_arg(path)}, &code))
            return code;
        *count = 0;
        return 0;
    }
    static void* asm_io_tsk_create()
    {
        int32_t code;
        hit("os_asm_io_tsk_create", {}, {}, &code);
        // The task is an opaque token; its value is never read, only its address counts. Because a
        // pointer is returned, an injected code has no way out and a token is made regardless.
        auto* task = new int(0);
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        f.tasks_.insert(task);
        return task;
    }
    static void asm_io_tsk_free_real(void* task)
    {
        int32_t code;
        hit("os_asm_io_tsk_free_real", {ptr_arg(task)}, {}, &code);
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        // Only a token still in the set is deleted, so freeing twice is harmless here. What is
        // left over shows up in open_tasks.
        if (f.tasks_.erase(task) != 0)
            delete static_cast<int*>(task);
    }

    /* ---- DFS ---- */
    static std::string dpath(const char* path) { return fb().dfs_path(text_arg(path)); }

    static void dfs_sys_deinit()
    {
        int32_t code;
        hit("os_dfs_sys_deinit", {}, {}, &code);
    }
    static int32_t dfs_sys_init(const char* s2, const char* s3, uint32_t a4, uint32_t a5,
                                uint32_t a6, uint32_t a7, int32_t* out_area, uint32_t page_size,
                                const char* s1)
    {
        int32_t code;
        // The first text argument comes last in the call, but the record puts the texts in the
        // order s1, s2, s3, so a test reads them by number.
        if (hit("os_dfs_sys_init", {a4, a5, a6, a7, ptr_arg(out_area), page_size},
                {text_arg(s1), text_arg(s2), text_arg(s3)}, &code))
            return code;
        return 0;
    }
    static void dfs_free_con(void* dcon)
    {
        int32_t code;
        hit("os_dfs_free_con", {ptr_arg(dcon)}, {}, &code);
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        // Unlike the storage server's connection, a DFS connection is just a small token. It is
        // deleted only while registered, so unknown or repeated values are ignored.
        if (f.dfs_cons_.erase(dcon) != 0)
            delete static_cast<int*>(dcon);
    }
    static int32_t dfs_connect(void** dcon_field, uint16_t n, const char* hosts,
                               const uint16_t* ports, int32_t zero)
    {
        int32_t code;
        // The hosts lie one after another in fields of OS_DFS_HOST_SIZE bytes. A name filling its
        // field may lack a NUL, so the length is bounded by the field; without that bound the read
        // would run on into the next host. Only the first host and port are recorded.
        std::string first_host(hosts, strnlen(hosts, OS_DFS_HOST_SIZE));
        if (hit("os_dfs_connect", {ptr_arg(dcon_field), n, n > 0 ? ports[0] : 0, zero},
                {first_host}, &code))
            return code;
        // No connection is attempted, so connecting succeeds for any host unless a failure is
        // injected. The token is deleted in dfs_free_con or, if left over, in the destructor.
        auto* dcon = new int(1);
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        f.dfs_cons_.insert(dcon);
        *dcon_field = dcon;
        return 0;
    }
    static int32_t dfs_file_create(void* dcon, const char* path, int32_t zero, uint16_t copies,
                                   uint32_t region_mode, int32_t* handle)
    {
        int32_t code;
        if (hit("os_dfs_file_create", {ptr_arg(dcon), zero, copies, region_mode},
                {text_arg(path)}, &code))
            return code;
        // The call has no size, so the file starts empty. The number of copies and the region mode
        // are recorded but do not affect it.
        return create_file(true, dpath(path), 0, handle);
    }
    static int32_t dfs_file_open(void* dcon, const char* path, int32_t* handle)
    {
        int32_t code;
        if (hit("os_dfs_file_open", {ptr_arg(dcon)}, {text_arg(path)}, &code))
            return code;
        return open_file(true, dpath(path), handle);
    }
    static int32_t dfs_file_close(void* dcon, int32_t handle)
    {
        int32_t code;
        if (hit("os_dfs_file_close", {ptr_arg(dcon), handle}, {}, &code))
            return code;
        return close_handle(handle);
    }
    static int32_t dfs_file_extend(void* dcon, int32_t handle, uint64_t new_end)
    {
        int32_t code;
        if (hit("os_dfs_file_extend", {ptr_arg(dcon), handle, static_cast<int64_t>(new_end)}, {},
                &code))
            return code;
        // The argument is already the new end of the file, so nothing is added here, unlike in
        // asm_file_extend, which gets an offset and a length.
        return grow_to(handle, new_end);
    }
    static int32_t dfs_read(const char* slot, void* dcon, int32_t handle, uint64_t offset,
                            void* buffer, uint32_t length, int32_t copy)
    {
        int32_t code;
        // One body for several read slots: the name passed in decides under which entry the call
        // is counted and which injected failure applies. The copy number is recorded only; each
        // copy reads the same file.
        if (hit(slot, {ptr_arg(dcon), handle, static_cast<int64_t>(offset), length, copy}, {},
                &code))
            return code;
        return read_at(handle, offset, buffer, length);
    }
    static int32_t dfs_write(const char* slot, void* dcon, int32_t handle, uint64_t offset,
                             uint32_t length, const void* buffer, uint32_t flag)
    {
        int32_t code;
        // The write counterpart of dfs_read. Here the length comes before the buffer, the order of
        // most DFS write slots.
        if (hit(slot, {ptr_arg(dcon), handle, static_cast<int64_t>(offset), length, flag}, {},
                &code))
            return code;
        return write_at(handle, offset, buffer, length);
    }
    static int32_t dfs_file_read_by_offset(void* dcon, int32_t handle, uint64_t offset,
                                           void* buffer, uint32_t length, int32_t copy)
    {
        return dfs_read("os_dfs_file_read_by_offset", dcon, handle, offset, buffer, length, copy);
    }
    static int32_t dfs_file_write_by_offset(void* dcon, int32_t handle, uint64_t offset,
                                            uint32_t length, const void* buffer, uint32_t flag)
    {
        return dfs_write("os_dfs_file_write_by_offset", dcon, handle, offset, length, buffer,
                         flag);
    }
    static int32_t dfs_file_read_by_offset_normal(void* dcon, int32_t handle, uint64_t offset,
                                                  void* buffer, uint32_t length, int32_t copy)
    {
        return dfs_read("os_dfs_file_read_by_offset_normal", dcon, handle, offset, buffer, length,
                        copy);
    }
    static int32_t dfs_file_write_by_offset_normal(void* dcon, int32_t handle, uint64_t offset,
                                                   uint32_t length, const void* buffer,
                                                   uint32_t flag)
    {
        return dfs_write("os_dfs_file_write_by_offset_normal", dcon, handle, offset, length,
                         buffer, flag);
    }
    static int32_t dfs_file_async_read_by_offset(void* dcon, int32_t handle, uint64_t offset,
                                                 void* buffer, uint32_t length, void* request)
    {
        (void)request;
        // The read is complete on return and the request object is not used. This slot has no copy
        // argument, so -1 is recorded in its place; the plain read records the caller's number.
        return dfs_read("os_dfs_file_async_read_by_offset", dcon, handle, offset, buffer, length,
                        -1);
    }
    static int32_t dfs_file_async_write_by_offset(void* dcon, int32_t handle, uint64_t offset,
                                                  const void* buffer, uint32_t length,
                                                  void* request)
    {
        (void)request;
        // This slot takes the buffer before the length, while dfs_write wants the length first, so
        // the two change places here. The flag is fixed at 1 in the record.
        return dfs_write("os_dfs_file_async_write_by_offset", dcon, handle, offset, length,
                         buffer, 1);
    }
    static int32_t dfs_file_async_wait(void* dcon, void* request, uint32_t timeout_ms)
    {
        int32_t code;
        // The asynchronous slots have already done their work, so there is nothing to wait for. A
        // timeout or late error can be tested only by injecting a code here.
        if (hit("os_dfs_file_async_wait", {ptr_arg(dcon), ptr_arg(request), timeout_ms}, {},
                &code))
            return code;
        return 0;
    }
    static int32_t dfs_file_delete(void* dcon, const char* option, const char* path)
    {
        int32_t code;
        if (hit("os_dfs_file_delete", {ptr_arg(dcon), ptr_arg(option)},
                {text_arg(option), text_arg(path)}, &code))
            return code;
        // Only the exact option "-r" deletes a folder with its contents. With any other option, or
        // none, a folder that is not empty gives kIoError. The option is recorded by address as
        // well, so null and "" can be told apart.
        bool tree = option != nullptr && strcmp(option, "-r") == 0;
        return remove_path(dpath(path), tree);
    }
    static int32_t dfs_file_trunc(void* dcon, int32_t handle, uint64_t length)
    {
        int32_t code;
        if (hit("os_dfs_file_trunc", {ptr_arg(dcon), handle, static_cast<int64_t>(length)}, {},
                &code))
            return code;
        return truncate_to(handle, length);
    }
    static int32_t dfs_file_check_overflow(void* dcon, const char* path, uint64_t size,
                                           uint32_t* answer)
    {
        int32_t code;
        // The answer is always that the size fits; the capacity set for the storage server does
        // not apply to DFS.
        if (hit("os_dfs_file_check_overflow", {ptr_arg(dcon), static_cast<int64_t>(size)},
                {text_arg(path)}, &code))
            return code;
        *answer = 0;
        return 0;
    }
    static int32_t dfs_file_get_info(void* dcon, int32_t handle, void* info)
    {
        int32_t code;
        if (hit("os_dfs_file_get_info", {ptr_arg(dcon), handle}, {}, &code))
            return code;
        std::string path;
        // Fetches descriptor and path in one locked step. fd_of releases the lock before the type
        // is looked up below, which takes it again.
        int fd = fd_of(handle, &path);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0)
            return kBadHandle;
        memset(info, 0, OS_DFS_INFO_REC_SIZE);
        put_u64(info, OS_DFS_INFO_SIZE_OFF, static_cast<uint64_t>(st.st_size));
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        // The key is the local path stored when the file was opened, the same form set_dfs_type
        // uses. Files without an entry get the default type. After a rename an open handle still
        // looks under its old path.
        auto it = f.dfs_types_.find(path);
        put_u32(info, OS_DFS_INFO_TYPE_OFF,
                it != f.dfs_types_.end() ? it->second : f.dfs_default_type_);
        return 0;
    }
    static int32_t dfs_dir_delete(void* dcon, const char* path)
    {
        int32_t code;
        if (hit("os_dfs_dir_delete", {ptr_arg(dcon)}, {text_arg(path)}, &code))
            return code;
        // Recursive without needing an option, in contrast to dfs_file_delete.
        return remove_path(dpath(path), true);
    }
    static int32_t dfs_dir_create(void* dcon, const char* path)
    {
        int32_t code;
        if (hit("os_dfs_dir_create", {ptr_arg(dcon)}, {text_arg(path)}, &code))
            return code;
        // As in the storage server, one level is made and every failure is answered as kExists.
        return mkdir(dpath(path).c_str(), 0775) == 0 ? 0 : kExists;
    }
    static int32_t dfs_dir_get_first(void* dcon, const char* path, const char* suffix,
                                     uint32_t dirs, char* name, void** dhandle)
    {
        int32_t code;
        if (hit("os_dfs_dir_get_first", {ptr_arg(dcon), ptr_arg(suffix), dirs},
                {text_arg(path), text_arg(suffix)}, &code))
            return code;
        auto* dir = new FakeDir;
        // The flag chooses one kind: 1 lists folders only, any other value files only. Both kinds
        // together, as the storage server returns them, are not available in this call.
        if (!list_folder(dpath(path), suffix, dirs == 1 ? 1 : 2, *dir)) {
            delete dir;
            return kNotFound;
        }
        // With no match the call succeeds and gives OS_DFS_DHANDLE_NONE instead of a handle. The
        // listing was not registered yet, so it is deleted here; name is left as it was.
        if (dir->entries.empty()) {
            delete dir;
            *dhandle = OS_DFS_DHANDLE_NONE;
            return 0;
        }
        // Hands out entry 0 and moves on to 1, so the first dfs_dir_get_next returns the second
        // name. Only the name is returned, since the kind is known from the flag.
        copy_name(name, OS_DIR_NAME_SIZE, dir->entries[dir->pos++].first);
        *dhandle = keep_dir(true, dir);
        return 0;
    }
    static int32_t dfs_dir_get_next(void* dcon, void* dhandle, const char* path,
                                    const char* suffix, uint32_t dirs, char* name)
    {
        int32_t code;
        if (hit("os_dfs_dir_get_next", {ptr_arg(dcon), ptr_arg(dhandle), ptr_arg(suffix), dirs},
                {text_arg(path), text_arg(suffix)}, &code))
            return code;
        // Unknown handles, OS_DFS_DHANDLE_NONE among them, give kBadHandle, while a valid but
        // finished listing gives kEndOfList. The caller's loop can thus tell the end from a
        // mistake.
        FakeDir* dir = find_dir(true, dhandle);
        if (dir == nullptr)
            return kBadHandle;
        if (dir->pos >= dir->entries.size())
            return kEndOfList;
        copy_name(name, OS_DIR_NAME_SIZE, dir->entries[dir->pos++].first);
        return 0;
    }
    static int32_t dfs_dir_is_empty(void* dcon, const char* path, uint32_t* empty)
    {
        int32_t code;
        if (hit("os_dfs_dir_is_empty", {ptr_arg(dcon)}, {text_arg(path)}, &code))
            return code;
        // A listing kept on the stack and never registered, so it does not count in open_dirs.
        // Without a suffix and with kind 0, a single file or subfolder is enough to make the
        // folder not empty.
        FakeDir dir;
        if (!list_folder(dpath(path), nullptr, 0, dir))
            return kNotFound;
        *empty = dir.entries.empty() ? 1 : 0;
        return 0;
    }
    static void dfs_dir_close(void* dcon, void* dhandle)
    {
        int32_t code;
        hit("os_dfs_dir_close", {ptr_arg(dcon), ptr_arg(dhandle)}, {}, &code);
        drop_dir(true, dhandle);
    }
    static int32_t dfs_dhandle_check(void* dhandle)
    {
        int32_t code;
        hit("os_dfs_dhandle_check", {ptr_arg(dhandle)}, {}, &code);
        // Judges by the set alone, so it tells whether the listing is still open on the DFS side.
        // It returns 0 for a storage-server listing.
        return find_dir(true, dhandle) != nullptr;
    }
    static int32_t dfs_file_attributes_get(void* dcon, const char* path, void* attr)
    {
        int32_t code;
        if (hit("os_dfs_file_attributes_get", {ptr_arg(dcon)}, {text_arg(path)}, &code))
            return code;
        struct stat st;
        if (stat(dpath(path).c_str(), &st) != 0)
            return kNotFound;
        memset(attr, 0, OS_DFS_ATTR_REC_SIZE);
        // Same steps as for the storage server, but with the DFS record layout. A file gets kind
        // 1.
        static_cast<char*>(attr)[OS_DFS_ATTR_KIND_OFF] =
            static_cast<char>(S_ISDIR(st.st_mode) ? OS_DFS_KIND_DIR : 1);
        put_u64(attr, OS_DFS_ATTR_CTIME1_OFF, fb().ctime1_);
        put_u64(attr, OS_DFS_ATTR_CTIME2_OFF, fb().ctime2_);
        return 0;
    }
    static int32_t dfs_file_is_exist(void* dcon, const char* path)
    {
        int32_t code;
        if (hit("os_dfs_file_is_exist", {ptr_arg(dcon)}, {text_arg(path)}, &code))
            return code;
        return access(dpath(path).c_str(), F_OK) == 0;
    }
    static int32_t dfs_file_flush(void* dcon, int32_t handle)
    {
        int32_t code;
        // Only records the call: neither is the file synchronised nor the handle checked, so an
        // unknown handle also gets 0.
        if (hit("os_dfs_file_flush", {ptr_arg(dcon), handle}, {}, &code))
            return code;
        return 0;
    }
    static int32_t dfs_conn_check(void* dcon)
    {
        int32_t code;
        if (hit("os_dfs_conn_check", {ptr_arg(dcon)}, {}, &code))
            return code;
        return 0;
    }
    static int32_t dfs_path_is_valid(const char* path)
    {
        int32_t code;
        if (hit("os_dfs_path_is_valid", {}, {text_arg(path)}, &code))
            return code;
        // Any text that is neither null nor empty is valid. No '$' is asked for and the file need
        // not exist.
        return path != nullptr && path[0] != '\0';
    }
    static int32_t dfs_get_dfi_sys_info(void* dcon, void* info)
    {
        int32_t code;
        // Success without writing to the info record; the recorded address is all a test can
        // check.
        if (hit("os_get_dfi_sys_info", {ptr_arg(dcon), ptr_arg(info)}, {}, &code))
            return code;
        return 0;
    }
    static int32_t dfs_rename(void* dcon, const char* old_path, const char* new_path)
    {
        int32_t code;
        if (hit("os_dfs_rename", {ptr_arg(dcon)}, {text_arg(old_path), text_arg(new_path)},
                &code))
            return code;
        // Both paths are DFS paths here, with no way to name a local file, in contrast to
        // asm_file_rename. An existing target file is replaced.
        return rename(dpath(old_path).c_str(), dpath(new_path).c_str()) == 0 ? 0 : kNotFound;
    }
    static int32_t dfs_file_write_log(void* dcon, const void* buffer, uint32_t length,
                                      uint64_t first_lsn, uint64_t last_lsn, uint64_t argument)
    {
        int32_t code;
        if (hit("os_dfs_file_write_log",
                {ptr_arg(dcon), length, static_cast<int64_t>(first_lsn),
                 static_cast<int64_t>(last_lsn), static_cast<int64_t>(argument)},
                {}, &code))
            return code;
        FakeBackends& f = fb();
        std::lock_guard<std::mutex> guard(f.lock_);
        // Log blocks are joined in the order of the calls, whatever their log numbers say: "ab"
        // followed by "cd" reads as "abcd" through dfs_log. The numbers are only recorded.
        f.dfs_log_.append(static_cast<const char*>(buffer), length);
        return 0;
    }
    static int32_t dfs_get_ep_lsn(void* dcon, uint16_t ep_no, uint32_t n, uint64_t* lsn1,
                                  uint64_t* lsn2, uint16_t* v1, uint16_t* v2, uint32_t* w1,
                                  uint32_t* w2, uint32_t* w3)
    {
        int32_t code;
        // The first three outputs come from set_ep and the rest are fixed. The last three are 1, 2
        // and 3, so outputs handed on in the wrong order show up. All seven pointers must be
        // valid.
        if (hit("os_dfs_get_ep_lsn", {ptr_arg(dcon), ep_no, n}, {}, &code))
            return code;
        *lsn1 = fb().ep_lsn_;
        *lsn2 = fb().ep_seq_;
        *v1 = fb().ep_no_;
        *v2 = 0;
        *w1 = 1;
        *w2 = 2;
        *w3 = 3;
        return 0;
    }
    static int32_t dfs_add_db(void* dcon, const char* name, uint32_t a, uint32_t b, uint32_t c,
                              uint32_t d, uint32_t e)
    {
        int32_t code;
        if (hit("os_dfs_add_db", {ptr_arg(dcon), a, b, c, d, e}, {text_arg(name)}, &code))
            return code;
        return 0;
    }
    static int32_t dfs_add_dbf_map(void* dcon, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
    {
        int32_t code;
        if (hit("os_dfs_add_dbf_map", {ptr_arg(dcon), a, b, c, d}, {}, &code))
            return code;
        return 0;
    }
    static int32_t dfs_file_bulk_read_by_offset(void* dcon, int32_t handle, uint64_t offset,
                                                void* buffer, uint32_t length, int32_t copy)
    {
        return dfs_read("os_dfs_file_bulk_read_by_offset", dcon, handle, offset, buffer, length,
                        copy);
    }
    static uint16_t dfs_get_ep_no(void* dcon)
    {
        int32_t code;
        // The return value is the endpoint number itself, so there is no place for an error and an
        // injected code is ignored.
        hit("os_dfs_get_ep_no", {ptr_arg(dcon)}, {}, &code);
        return fb().ep_no_;
    }
    static int32_t dfs_read_log_from_zrs(void* dcon, uint64_t a1, uint64_t a2, uint64_t a3,
                                         void* buffer, uint32_t size, uint32_t* length,
                                         uint64_t* next)
    {
        int32_t code;
        // Reports that there is no log to read: the length is 0, the buffer is untouched and the
        // next position equals the one asked for, so a caller makes no progress from this answer.
        if (hit("os_dfs_read_log_from_zrs",
                {ptr_arg(dcon), static_cast<int64_t>(a1), static_cast<int64_t>(a2),
                 static_cast<int64_t>(a3), ptr_arg(buffer), size},
                {}, &code))
            return code;
        *length = 0;
        *next = a1;
        return 0;
    }
    static int32_t dfs_check_log_from_zrs(void* dcon, uint64_t a1, uint64_t a2, uint32_t* answer)
    {
        int32_t code;
        if (hit("os_dfs_check_log_from_zrs",
                {ptr_arg(dcon), static_cast<int64_t>(a1), static_cast<int64_t>(a2)}, {}, &code))
            return code;
        *answer = 1;
        return 0;
    }
    static int32_t dfs_restore_fun(void* dcon, const char* path, uint64_t a2, uint32_t a3)
    {
        int32_t code;
        if (hit("os_dfs_restore_fun", {ptr_arg(dcon), static_cast<int64_t>(a2), a3},
                {text_arg(path)}, &code))
            return code;
        return 0;
    }
    static int32_t dfs_recover_fun(void* dcon, uint64_t a1, uint64_t a2, uint64_t a3, uint32_t a4,
                                   void* a5)
    {
        int32_t code;
        if (hit("os_dfs_recover_fun",
                {ptr_arg(dcon), static_cast<int64_t>(a1), static_cast<int64_t>(a2),
                 static_cast<int64_t>(a3), a4, ptr_arg(a5)},
                {}, &code))
            return code;
        return 0;
    }
    static int32_t dfs_flush_ep(void* dcon, uint16_t ep_no, uint64_t value)
    {
        int32_t code;
        if (hit("os_dfs_flush_ep", {ptr_arg(dcon), ep_no, static_cast<int64_t>(value)}, {},
                &code))
            return code;
        return 0;
    }
    static int32_t dfs_file_read_for_hfs(void* dcon, int32_t handle, uint64_t offset,
                                         void* buffer, uint32_t length, int32_t copy)
    {
        int32_t code;
        if (hit("os_dfs_file_read_for_hfs",
                {ptr_arg(dcon), handle, static_cast<int64_t>(offset), length, copy}, {}, &code))
            return code;
        int32_t result = read_at(handle, offset, buffer, length);
        // This slot has its own answer for a handle that is not open: kNoRegion in place of
        // kBadHandle. Other results, such as kIoError for a range past the end, pass unchanged.
        return result == kBadHandle ? kNoRegion : result;
    }
    static int32_t dfs_file_read_for_multi_page(void* dcon, int32_t handle, uint64_t offset,
                                                void* buffer, uint32_t length, uint32_t n_pages)
    {
        int32_t code;
        if (hit("os_dfs_file_read_for_multi_page",
                {ptr_arg(dcon), handle, static_cast<int64_t>(offset), length, n_pages}, {},
                &code))
            return code;
        // The length alone decides how much is read. The number of pages is recorded but not
        // compared with it.
        return read_at(handle, offset, buffer, length);
    }
    static int32_t dfs_set_sys_attr(uint32_t attr, uint32_t value)
    {
        int32_t code;
        if (hit("os_dfs_set_sys_attr", {attr, value}, {}, &code))
            return code;
        return 0;
    }
    static int32_t dfs_reg_res_info_fun(void* dcon, uint32_t n, uint8_t* out_byte)
    {
        int32_t code;
        if (hit("os_dfs_reg_res_info_fun", {ptr_arg(dcon), n}, {}, &code))
            return code;
        *out_byte = 1;
        return 0;
    }
    static int32_t dfs_reset_res_info_fun(uint32_t a, uint32_t b, uint16_t copies, uint32_t c)
    {
        int32_t code;
        if (hit("os_dfs_reset_res_info_fun", {a, b, copies, c}, {}, &code))
            return code;
        return 0;
    }
    static int32_t dfs_file_rlog_write_async(void* dcon, const void* buffer, uint32_t length,
                                             uint64_t first_lsn, uint64_t last_lsn)
    {
        int32_t code;
        // The data is not kept: unlike dfs_file_write_log, this slot adds nothing to dfs_log, and
        // a test sees only the recorded address, length and log numbers.
        if (hit("os_dfs_file_rlog_write_async",
                {ptr_arg(dcon), ptr_arg(buffer), length, static_cast<int64_t>(first_lsn),
                 static_cast<int64_t>(last_lsn)},
                {}, &code))
            return code;
        return 0;
    }
    static int32_t dfs_file_rlog_flush_wait(void* dcon, uint64_t lsn, uint32_t timeout_ms,
                                            uint64_t* flushed_lsn, int32_t* code_out)
    {
        int32_t code;
        // Claims at once that everything up to the requested number is on disk, whether or not
        // such a log was written: asked for 500, it answers 500.
        if (hit("os_dfs_file_rlog_flush_wait",
                {ptr_arg(dcon), static_cast<int64_t>(lsn), timeout_ms}, {}, &code))
            return code;
        *flushed_lsn = lsn;
        *code_out = 0;
        return 0;
    }
    static int32_t dfs_adjust_ep_lsn(void* dcon, uint64_t* lsn, uint64_t* seq)
    {
        int32_t code;
        // Overwrites both values with those from set_ep without looking at what the caller passed
        // in. They are the same two that dfs_get_ep_lsn reports.
        if (hit("os_dfs_adjust_ep_lsn", {ptr_arg(dcon)}, {}, &code))
            return code;
        *lsn = fb().ep_lsn_;
        *seq = fb().ep_seq_;
        return 0;
    }

    // Gives the library its tables of back-end functions. The arguments are matched by position,
    // and several neighbours have the same type, so two swapped entries could still compile and
    // would send calls to the wrong slot.
    static void register_all()
    {
        os_asm_fun_reg(asm_sys_deinit, asm_init_v2, asm_alloc_con, asm_free_con, asm_connect,
                       asm_file_create, asm_file_open, asm_file_close, asm_file_extend,
                       asm_file_read_by_offset, asm_file_write_by_offset, asm_file_data_init,
                       asm_file_read_by_offset_normal, asm_file_write_by_offset_normal,
                       asm_file_async_read_by_offset, asm_file_async_write_by_offset,
                       asm_file_delete, asm_file_trunc, asm_file_check_overflow,
                       asm_file_get_info, asm_file_copy, asm_file_rename, asm_dir_delete,
                       asm_dir_create, asm_dir_get_first, asm_dir_get_next, asm_dir_close,
                       asm_dhandle_check, asm_file_attributes_get, asm_path_is_asmdisk,
                       asm_file_is_exist, asm_file_flush, asm_conn_check, asm_path_is_valid,
                       asm_get_asmapi_sys_info, asm_disk_info, asm_get_n_group,
                       asm_get_group_id_arr, asm_get_group_info_by_id,
                       asm_get_file_num_by_group, asm_get_disk_id_arr_by_group,
                       asm_get_disk_info, asm_get_unused_disk_info, asm_get_unused_disk_cnt,
                       asm_get_file_id_arr_by_group, asm_file_nth_copy_read_by_offset,
                       asm_get_asmmal_ini, asm_get_asmmal_sys);
        // The version-3 functions have a table of their own and are registered whatever version a
        // test starts with.
        os_asm3_fun_reg(asm_file_au_repair, asm_get_file_n_copy, asm_get_au_rbl_history,
                        asm_io_tsk_create, asm_io_tsk_free_real);
        // One entry, right after dfs_file_get_info, is null because the fake has no function for
        // that position. It must stay in place, or every later entry would move up by one.
        os_dfs_fun_reg(dfs_sys_deinit, dfs_sys_init, dfs_free_con, dfs_connect, dfs_file_create,
                       dfs_file_open, dfs_file_close, dfs_file_extend, dfs_file_read_by_offset,
                       dfs_file_write_by_offset, dfs_file_read_by_offset_normal,
                       dfs_file_write_by_offset_normal, dfs_file_async_read_by_offset,
                       dfs_file_async_write_by_offset, dfs_file_async_wait, dfs_file_delete,
                       dfs_file_trunc, dfs_file_check_overflow, dfs_file_get_info, nullptr,
                       dfs_dir_delete, dfs_dir_create, dfs_dir_get_first, dfs_dir_get_next,
                       dfs_dir_is_empty, dfs_dir_close, dfs_dhandle_check,
                       dfs_file_attributes_get, dfs_file_is_exist, dfs_file_flush,
                       dfs_conn_check, dfs_path_is_valid, dfs_get_dfi_sys_info, dfs_rename,
                       dfs_file_write_log, dfs_get_ep_lsn, dfs_add_db, dfs_add_dbf_map,
                       dfs_file_bulk_read_by_offset, dfs_get_ep_no, dfs_read_log_from_zrs,
                       dfs_check_log_from_zrs, dfs_restore_fun, dfs_recover_fun, dfs_flush_ep,
                       dfs_file_read_for_hfs, dfs_file_read_for_multi_page, dfs_set_sys_attr,
                       dfs_reg_res_info_fun, dfs_reset_res_info_fun, dfs_file_rlog_write_async,
                       dfs_file_rlog_flush_wait, dfs_adjust_ep_lsn);
    }

    // Clears the same three tables with 48, 5 and 53 null entries, one for each position filled in
    // register_all. A new slot must be added in both functions.
    static void unregister_all()
    {
        os_asm_fun_reg(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        os_asm3_fun_reg(nullptr, nullptr, nullptr, nullptr, nullptr);
        os_dfs_fun_reg(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr);
    }
};

FakeBackends::FakeBackends(const std::string& root) : root_(root)
{
    // The library's global settings are saved before anything is changed, so the destructor can
    // put them back and one test does not affect the next.
    saved_var_ = global_os_var;
    saved_version_ = os_asm_sys_ver_get();
    saved_check_code_ = os_buf4_check_code;
    // Creating or opening a file does not make its parent folder, so the group folder behind
    // "+DATA/..." and the DFS root must exist from the start. Folders already there are accepted,
    // along with their contents.
    std::filesystem::create_directories(root_ + "/asm/DATA");
    std::filesystem::create_directories(root_ + "/dfs");
    // Set before the functions are registered, so that a slot called from then on finds the fake.
    g_backends = this;
    Impl::register_all();
}

FakeBackends::~FakeBackends()
{
    // The library is shut down first, while the slots are still registered and g_backends is still
    // set, so whatever it releases goes through the slots and leaves the sets below. Doing this
    // later would leave its calls without a back-end.
    os_asm_env_deinit();
    os_dfs_env_deinit();
    // From here on only leftovers are released, each with the type it was created as: descriptors,
    // listings, byte arrays and int tokens. The sets hold void pointers, so the casts must match
    // the new expressions in the slots. The files under the root are not deleted.
    for (auto& [handle, file] : files_)
        close(file.fd);
    for (void* dir : asm_dirs_)
        delete static_cast<FakeDir*>(dir);
    for (void* dir : dfs_dirs_)
        delete static_cast<FakeDir*>(dir);
    for (void* rec : records_)
        delete[] static_cast<unsigned char*>(rec);
    for (void* task : tasks_)
        delete static_cast<int*>(task);
    for (void* dcon : dfs_cons_)
        delete static_cast<int*>(dcon);
    // The tables are cleared before g_backends becomes null; in the other order a call in between
    // would reach a slot without a fake.
    Impl::unregister_all();
    global_os_var = saved_var_;
    os_asm_sys_ver_set(saved_version_);
    os_buf_check_fun_reg(saved_check_code_);
    g_backends = nullptr;
}

FakeBackends* FakeBackends::current() { return g_backends; }

// Starts the library's storage-server side against this fake. Both initialisers are passed and the
// version goes along with them; their call counts show which one was used.
int32_t FakeBackends::start_asm(uint32_t version, int32_t connect_mode)
{
    os_asm_err_buf err;
    os_asm_err_buf_init(&err);
    int32_t code = os_asm_env_init("127.0.0.1", kAsmPort, connect_mode, 0, version, 7,
                                   Impl::asm_init_v2, Impl::asm_init_v3, err.text, &err.len);
    // The text is kept for the test whatever the returned code is. strnlen stops at the size of
    // the buffer, so a text without a NUL is not read past its end.
    start_error_.assign(err.text, strnlen(err.text, sizeof err.text));
    return code;
}

// Starts the DFS side with two hosts and their ports. The fixed numbers and the texts "s1" to "s3"
// can be compared with what dfs_sys_init and dfs_connect have recorded.
int32_t FakeBackends::start_dfs(uint16_t copy_count)
{
    // Two fields of fixed size, the second starting at OS_DFS_HOST_SIZE. The array begins as zeros
    // and each copy includes its NUL, so the rest of a field is blank. ports[i] belongs to the
    // host in field i.
    char hosts[2 * OS_DFS_HOST_SIZE] = {};
    memcpy(hosts, "10.0.0.1", sizeof "10.0.0.1");
    memcpy(hosts + OS_DFS_HOST_SIZE, "10.0.0.2", sizeof "10.0.0.2");
    const uint16_t ports[2] = {kDfsPort1, kDfsPort2};
    return os_dfs_env_init(2, hosts, ports, copy_count, 1, 2, 3, 4, "s1", "s2", "s3");
}

std::string FakeBackends::asm_path(const std::string& path) const
{
    // "+DATA/a.dbf" becomes root/asm/DATA/a.dbf. A path without the '+' gives the same result, so
    // tests may write either form.
    std::string rest = !path.empty() && path[0] == '+' ? path.substr(1) : path;
    return root_ + "/asm/" + rest;
}

std::string FakeBackends::dfs_path(const std::string& path) const
{
    // "$/a", "/a" and "a" all become root/dfs/a: the '$' is dropped and a missing slash is added.
    // This makes the result usable as a key in dfs_types_. An empty path gives the root folder
    // with a slash at its end.
    std::string rest = !path.empty() && path[0] == '$' ? path.substr(1) : path;
    if (rest.empty() || rest[0] != '/')
        rest = "/" + rest;
    return root_ + "/dfs" + rest;
}

void FakeBackends::fail(const std::string& slot, int32_t code, int times, int skip)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Arming a slot again replaces its earlier failure and starts the count at 0. The name must be
    // the exact text the slot records, as an unknown name is accepted and simply never matches.
    failures_[slot] = Failure{code, times, skip, 0};
}

void FakeBackends::clear_failures()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Stops all injected failures at once; the call counts and recorded arguments stay.
    failures_.clear();
}

int64_t FakeBackends::calls(const std::string& slot) const
{
    std::lock_guard<std::mutex> guard(lock_);
    auto it = calls_.find(slot);
    // A slot that was not called gives 0. The lookup uses find, as the method is const and must
    // not add an entry.
    return it != calls_.end() ? it->second : 0;
}

FakeBackends::Call FakeBackends::last(const std::string& slot) const
{
    std::lock_guard<std::mutex> guard(lock_);
    auto it = last_.find(slot);
    // Returned by value, so later calls do not change what the test holds. Without a call the
    // result is an empty record, so check calls first before reading an argument by index.
    return it != last_.end() ? it->second : Call{};
}

void FakeBackends::reset_calls()
{
    std::lock_guard<std::mutex> guard(lock_);
    // Forgets counts and arguments only. Armed failures stay and go on counting from where they
    // were, so a reset in the middle does not move their window.
    calls_.clear();
    last_.clear();
}

void FakeBackends::set_disk_info(uint64_t total, uint64_t free_bytes)
{
    // Written without lock_, and asm_disk_info reads them without it too, so set the sizes before
    // other threads use the slots.
    disk_total_ = total;
    disk_free_ = free_bytes;
}

void FakeBackends::set_ext_units(int32_t unit21, int32_t unit22)
{
    // Takes unit 21 first, while the slot that reports them has unit 22 first; only the names keep
    // them apart, as both have the same type.
    ext_unit21_ = unit21;
    ext_unit22_ = unit22;
}

void FakeBackends::set_create_times(uint64_t first, uint64_t second)
{
    // One pair of times serves both back-ends and every path; the real times of the files are not
    // used.
    ctime1_ = first;
    ctime2_ = second;
}

void FakeBackends::set_dfs_type(const std::string& path, uint32_t type)
{
    std::lock_guard<std::mutex> guard(lock_);
    // Stored under the local path, so "$/a" and "/a" set the same entry and match the path kept
    // with an open handle. The file need not exist yet, and a change also shows for handles
    // already open.
    dfs_types_[dfs_path(path)] = type;
}

void FakeBackends::set_ep(uint16_t ep_no, uint64_t lsn, uint64_t seq)
{
    // These values feed dfs_get_ep_no, dfs_get_ep_lsn and dfs_adjust_ep_lsn, so all three give
    // matching answers.
    ep_no_ = ep_no;
    ep_lsn_ = lsn;
    ep_seq_ = seq;
}

std::string FakeBackends::dfs_log() const
{
    std::lock_guard<std::mutex> guard(lock_);
    // A copy of all blocks written so far, taken under the lock. reset_calls does not empty it, so
    // it covers the whole life of the fake.
    return dfs_log_;
}

size_t FakeBackends::open_files() const
{
    std::lock_guard<std::mutex> guard(lock_);
    // Counts the handles of both back-ends together. Back at its earlier value after a test step,
    // it shows that the library closed each file it opened.
    return files_.size();
}

size_t FakeBackends::open_dirs() const
{
    std::lock_guard<std::mutex> guard(lock_);
    // Adds the open listings of both sides. An empty DFS folder adds none, because no handle is
    // made for it, while an empty storage-server folder counts until it is closed.
    return asm_dirs_.size() + dfs_dirs_.size();
}

size_t FakeBackends::open_tasks() const
{
    std::lock_guard<std::mutex> guard(lock_);
    // Tasks made by asm_io_tsk_create and not freed yet; finishing a transfer does not lower the
    // number, only freeing the task does.
    return tasks_.size();
}

}  // namespace ziz_test
