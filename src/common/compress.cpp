/*
 * Compression adapter: loads zlib, snappy and the KAE zlib through the
 * library loader, keeps their entry points in g_cpr_func and maps their
 * results to our codes. Loading runs under start-up's lock; the wrappers
 * only read the table and keep no state of their own.
 */
#include "common/compress.h"

#include <array>
#include <pthread.h>

#include <climits>
#include <cstddef>
#include <cstdio>
#include <type_traits>

#include "base/dlload.h"
#include "base/event_log.h"
#include "base/path.h"

// Three optional libraries are opened at run time and called through one table of function
// pointers, with zlib's stream record declared by hand and checked here. cpr_dll_init gathers each
// library's entry points in a local record and copies them to g_cpr_func only when that record's
// handle is set, so a library that failed its checks leaves the table as it was. The block
// wrappers test the handle, call through the table and translate lengths and results. A gzip
// stream goes through gzip_compress_init, then steps of gzip_compress or gzip_uncompress driven by
// the caller's state word, then gzip_compress_deinit.
static_assert(sizeof(cpr_z_stream) == 112, "zlib stream record");
// zlib reads and writes the record by its own offsets, so a field moved in cpr_z_stream would make
// both sides use different memory without any compile error but these.
static_assert(offsetof(cpr_z_stream, next_in) == 0);
static_assert(offsetof(cpr_z_stream, avail_in) == 8);
static_assert(offsetof(cpr_z_stream, total_in) == 16);
static_assert(offsetof(cpr_z_stream, next_out) == 24);
static_assert(offsetof(cpr_z_stream, avail_out) == 32);
static_assert(offsetof(cpr_z_stream, total_out) == 40);
static_assert(offsetof(cpr_z_stream, msg) == 48);
static_assert(offsetof(cpr_z_stream, state) == 56);
static_assert(offsetof(cpr_z_stream, zalloc) == 64);
static_assert(offsetof(cpr_z_stream, zfree) == 72);
static_assert(offsetof(cpr_z_stream, opaque) == 80);
static_assert(offsetof(cpr_z_stream, data_type) == 88);
static_assert(offsetof(cpr_z_stream, adler) == 96);
static_assert(offsetof(cpr_z_stream, reserved) == 104);

extern "C" {
// Zeroed at start: with null handles the wrappers answer "not loaded" until cpr_dll_init has run.
cpr_func g_cpr_func = {};
// Calls of cpr_dll_init not yet matched by cpr_dll_deinit; changed only under load_lock.
int32_t cpr_dll_init_cnt = 0;
}

namespace {

// zlib's constants; its header is not needed to call it.
constexpr int Z_OK = 0;
constexpr int Z_STREAM_END = 1;
constexpr int Z_DATA_ERROR = -3;
constexpr int Z_MEM_ERROR = -4;
// Not fatal in a stream: the step could make no progress, and a later call with more input or more
// room can go on.
constexpr int Z_BUF_ERROR = -5;
constexpr int Z_NO_FLUSH = 0;
constexpr int Z_FINISH = 4;
constexpr int Z_DEFLATED = 8;
constexpr int Z_DEFAULT_STRATEGY = 0;
constexpr int GZIP_WINDOW_BITS = 31;  // a gzip header and trailer around a 32 KB window
constexpr int MEM_LEVEL = 8;
constexpr const char* ZLIB_ABI_VERSION = "1.2.11";
constexpr int SNAPPY_OK = 0;

// Loading and unloading count under one lock even where start-up's own
// lock is not held (a host or a test calling directly).
pthread_mutex_t load_lock = PTHREAD_MUTEX_INITIALIZER;

// Holds load_lock for a scope, so the early returns of cpr_dll_deinit release it as well. The
// mutex is not recursive: code running under the guard must not call cpr_dll_init or
// cpr_dll_deinit.
struct LoadGuard {
    LoadGuard() { pthread_mutex_lock(&load_lock); }
    ~LoadGuard() { pthread_mutex_unlock(&load_lock); }
    // A copy would unlock the mutex a second time.
    LoadGuard(const LoadGuard&) = delete;
    LoadGuard& operator=(const LoadGuard&) = delete;
};

// The cast is unchecked: Fn has to match the real signature of the function called name, or the
// call through it is undefined.
template <typename Fn>
Fn symbol(void* handle, const char* name)
{
    return reinterpret_cast<Fn>(zq_dlsym(handle, name));
}

// Entry points held aside while the library is examined. The handle stays null unless the three
// block functions were found; the stream functions may be null even when it is set.
struct ZlibEntries {
    void* handle = nullptr;
    cpr_zlib_compress_fn compress = nullptr;
    cpr_zlib_compress2_fn compress2 = nullptr;
    cpr_zlib_compress_fn uncompress = nullptr;
    cpr_zlib_deflate_init2_fn deflate_init2 = nullptr;
    cpr_zlib_inflate_init2_fn inflate_init2 = nullptr;
    cpr_zlib_step_fn deflate = nullptr;
    cpr_zlib_step_fn inflate = nullptr;
    cpr_zlib_end_fn deflate_end = nullptr;
    cpr_zlib_end_fn inflate_end = nullptr;
};

// A set handle means that the four functions were found.
struct SnappyEntries {
    void* handle = nullptr;
    cpr_snappy_code_fn compress = nullptr;
    cpr_snappy_code_fn uncompress = nullptr;
    cpr_snappy_max_fn max_length = nullptr;
    cpr_snappy_length_fn uncompressed_length = nullptr;
};

// A set handle means that the functions were found and the library reported a device.
struct KaeEntries {
    void* handle = nullptr;
    cpr_zlib_compress2_fn compress2 = nullptr;
    cpr_zlib_compress_fn uncompress = nullptr;
    cpr_kae_devices_fn devices = nullptr;
};

// Opens the KAE library and accepts it only if it exports the device query, the query does not
// answer 0, and both block functions are there. On failure the handle in the result is null, which
// cpr_dll_init takes as nothing to install.
KaeEntries load_kae()
{
    KaeEntries kae;
    char folder[ZQ_PATH_BUF_LEN];
    // Without a configured folder KAE is simply not used, and nothing is reported.
    if (!get_env_path("ZQ_KAEZIP_PATH", folder))
        return kae;
    // The suffix "/libz.so" takes 8 bytes, so 16 extra hold it behind the longest folder the first
    // buffer can contain.
    char path[ZQ_PATH_BUF_LEN + 16];
    // The KAE build has the same file name as the ordinary zlib, so only the full path tells them
    // apart.
    std::snprintf(path, sizeof path, "%s/libz.so", folder);
    void* handle = zq_dlopen2(path);
    if (handle == nullptr) {
        elog_st_report(603, 0);
        return kae;
    }
    kae.devices = symbol<cpr_kae_devices_fn>(handle, "kz_get_devices");
    // An ordinary zlib does not export this function, so a plain libz.so placed in the folder is
    // turned away here.
    if (kae.devices == nullptr) {
        zq_dlclose(handle);
        elog_st_report(604, 0);
        return {};
    }
    if (kae.devices() == 0) {
        zq_dlclose(handle);
        elog_st_report(605, 0);
        // A fresh record, not kae: the pointer to the device query leads into the library just
        // closed.
        return {};
    }
    kae.compress2 = symbol<cpr_zlib_compress2_fn>(handle, "compress2");
    kae.uncompress = symbol<cpr_zlib_compress_fn>(handle, "uncompress");
    if (kae.compress2 == nullptr || kae.uncompress == nullptr) {
        zq_dlclose(handle);
        // When both are missing, only compress2 is named.
        elog_st_report(631, 1, kae.compress2 == nullptr ? "compress2" : "uncompress");
        return {};
    }
    // Set last, since the handle alone marks the record as usable.
    kae.handle = handle;
    elog_st_report(606, 0);
    return kae;
}

// Opens the system's zlib. The three block functions are required and their absence closes the
// library; a missing stream function only leaves its slot null, which cpr_zlib_pkg_func_loaded
// detects later.
ZlibEntries load_zlib()
{
    ZlibEntries z;
    void* handle = zq_dlopen2("libz.so");
    if (handle == nullptr) {
        elog_report_dlerror("libz");
        return z;
    }
    z.compress = symbol<cpr_zlib_compress_fn>(handle, "compress");
    z.compress2 = symbol<cpr_zlib_compress2_fn>(handle, "compress2");
    z.uncompress = symbol<cpr_zlib_compress_fn>(handle, "uncompress");
    // Names the first one missing in this order, or stays null when the three are present.
    const char* missing = z.compress == nullptr    ? "compress"
                          : z.compress2 == nullptr ? "compress2"
                          : z.uncompress == nullptr ? "uncompress"
                                                    : nullptr;
    if (missing != nullptr) {
        zq_dlclose(handle);
        elog_report_ex(ELOG_WARNING, "fail to load libz function %s.\n", missing);
        return {};
    }
    z.handle = handle;
    // Stream functions only matter to gzip streams; without them the plain
    // wrappers still work.
    auto stream_fn = [&](auto& slot, const char* name) {
        // slot is a reference; with that removed, its type is the function pointer type, so each
        // slot picks its own signature for the lookup.
        slot = symbol<std::remove_reference_t<decltype(slot)>>(handle, name);
        if (slot == nullptr)
            elog_report_ex(ELOG_WARNING, "fail to load zlib function %s.\n", name);
    };
    stream_fn(z.deflate_init2, "deflateInit2_");
    stream_fn(z.inflate_init2, "inflateInit2_");
    stream_fn(z.deflate, "deflate");
    stream_fn(z.inflate, "inflate");
    stream_fn(z.deflate_end, "deflateEnd");
    stream_fn(z.inflate_end, "inflateEnd");
    return z;
}

// Opens snappy and takes all four functions or none, so the snappy wrappers need to test only the
// handle.
SnappyEntries load_snappy()
{
    SnappyEntries s;
    void* handle = zq_dlopen2("libsnappy.so");
    if (handle == nullptr) {
        elog_report_dlerror("libsnappy");
        return s;
    }
    s.compress = symbol<cpr_snappy_code_fn>(handle, "snappy_compress");
    s.uncompress = symbol<cpr_snappy_code_fn>(handle, "snappy_uncompress");
    s.max_length = symbol<cpr_snappy_max_fn>(handle, "snappy_max_compressed_length");
    s.uncompressed_length = symbol<cpr_snappy_length_fn>(handle, "snappy_uncompressed_length");
    if (s.compress == nullptr || s.uncompress == nullptr || s.max_length == nullptr ||
        s.uncompressed_length == nullptr) {
        zq_dlclose(handle);
        return {};
    }
    s.handle = handle;
    return s;
}

bool zlib_ready() { return g_cpr_func.zlib_handle != nullptr; }
bool snappy_ready() { return g_cpr_func.snappy_handle != nullptr; }
bool kae_ready() { return g_cpr_func.kae_handle != nullptr; }

// Folds each zlib failure into one code; a short output buffer is not told apart here.
int32_t plain_result(int r) { return r == Z_OK ? CPR_OK : CPR_LIB_ERROR; }

// zlib's lengths are unsigned long; ours are 32-bit. The room is clamped
// to what the caller's place can report.
template <typename Call>
int32_t zlib_call(uint32_t* out_len, Call call, int32_t (*map)(int))
{
    // zlib writes a whole unsigned long, 8 bytes on 64-bit Linux, so it gets a local copy and not
    // the caller's 4-byte place. The copy is written back whatever the result: with 100 given and
    // 40 produced *out_len becomes 40, and after a failure it must be set again before a retry.
    unsigned long room = *out_len;
    int r = call(&room);
    *out_len = room > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(room);
    return map(r);
}

// Used by cpr_compress alone: a short buffer gets its own code, so that the caller can tell it
// from other failures and retry with more room.
int32_t compress_result(int r)
{
    if (r == Z_OK)
        return CPR_OK;
    return r == Z_BUF_ERROR ? CPR_BUF_TOO_SMALL : CPR_LIB_ERROR;
}

// One step of a stream: the buffers for the state, the call and the
// bookkeeping shared by compression and decompression.
struct StepResult {
    // The library's raw result, from which the callers choose the next state.
    int zlib;
    // 0 or the catalogue code to hand back at once.
    int32_t code;
};

// Runs one deflate or inflate call. With give_in or give_out false the matching arguments are
// ignored and the stream goes on from the pointers it holds, so those buffers must still be alive
// and unmoved. *in_len is overwritten with the input left over in either case.
StepResult stream_step(cpr_z_stream* stream, cpr_zlib_step_fn step, const uint8_t* in,
                       uint32_t* in_len, bool give_in, uint8_t* out, uint32_t out_size,
                       bool give_out, uint32_t* produced, int flush)
{
    // total_out counts over the whole stream, so this step's output is the difference: 1000 before
    // and 1500 after give 500.
    uint64_t before = stream->total_out;
    if (give_in) {
        stream->next_in = in;
        stream->avail_in = *in_len;
    }
    if (give_out) {
        stream->next_out = out;
        stream->avail_out = out_size;
    }
    int r = step(stream, flush);
    *in_len = stream->avail_in;
    *produced = static_cast<uint32_t>(stream->total_out - before);
    return {r, gzip_t_check(r)};
}

}  // namespace

extern "C" {

const cpr_func* g_cpr_func_get(void) { return &g_cpr_func; }

// Loads what flags ask for and is not loaded yet, then installs it. KAE has no flag of its own and
// is tried along with zlib. Failures are not returned: callers ask cpr_zlib_loaded and its like,
// and a later call tries a failed library again, since only a set handle stops the attempt.
void cpr_dll_init(int32_t flags)
{
    LoadGuard guard;
    ZlibEntries z;
    KaeEntries kae;
    SnappyEntries s;
    if ((flags & CPR_LOAD_ZLIB) != 0 && !zlib_ready()) {
        // A KAE library kept from an earlier load is not opened twice.
        if (!kae_ready())
            kae = load_kae();
        z = load_zlib();
    }
    if ((flags & CPR_LOAD_SNAPPY) != 0 && !snappy_ready())
        s = load_snappy();

    if (z.handle != nullptr) {
        g_cpr_func.compress = z.compress;
        g_cpr_func.compress2 = z.compress2;
        g_cpr_func.uncompress = z.uncompress;
        g_cpr_func.deflate_init2 = z.deflate_init2;
        g_cpr_func.inflate_init2 = z.inflate_init2;
        g_cpr_func.deflate = z.deflate;
        g_cpr_func.inflate = z.inflate;
        g_cpr_func.deflate_end = z.deflate_end;
        g_cpr_func.inflate_end = z.inflate_end;
        // zlib_ready tests only the handle, so the entry points it stands for are filled in first.
        g_cpr_func.zlib_handle = z.handle;
    }
    if (s.handle != nullptr) {
        g_cpr_func.snappy_compress = s.compress;
        g_cpr_func.snappy_uncompress = s.uncompress;
        g_cpr_func.snappy_max_compressed_length = s.max_length;
        g_cpr_func.snappy_uncompressed_length = s.uncompressed_length;
        g_cpr_func.snappy_handle = s.handle;
    }
    if (kae.handle != nullptr) {
        g_cpr_func.kae_compress2 = kae.compress2;
        g_cpr_func.kae_uncompress = kae.uncompress;
        g_cpr_func.kz_get_devices = kae.devices;
        g_cpr_func.kae_handle = kae.handle;
    }
    // Counted even when nothing could be loaded, so each init needs its deinit whatever the
    // outcome.
    cpr_dll_init_cnt++;
}

// Closes the libraries when the last user leaves: after two inits the first call brings the count
// to 1 and returns, the second brings it to 0 and closes. No wrapper may be running by then, as
// they call into the libraries without taking the lock.
void cpr_dll_deinit(void)
{
    LoadGuard guard;
    // A surplus call must not push the count below 0, or the next init would not bring it back to
    // 1.
    if (cpr_dll_init_cnt <= 0)
        return;
    if (--cpr_dll_init_cnt > 0)
        return;
    // Resetting the handle makes the wrappers refuse calls and lets a later init load the library
    // anew; the stale entry points are then overwritten.
    for (void** handle : {&g_cpr_func.zlib_handle, &g_cpr_func.snappy_handle, &g_cpr_func.kae_handle}) {
        if (*handle != nullptr) {
            zq_dlclose(*handle);
            *handle = nullptr;
        }
    }
}

int32_t cpr_zlib_loaded(void) { return zlib_ready() ? 1 : 0; }

int32_t cpr_snap_loaded(void) { return snappy_ready() ? 1 : 0; }

int32_t cpr_zlib_pkg_func_loaded(void)
{
    if (!zlib_ready())
        return CPR_ERR_NOT_LOADED;
    const cpr_func& f = g_cpr_func;
    // load_zlib keeps a library that lacks stream functions, so a set handle alone does not allow
    // calling these.
    if (f.deflate_init2 == nullptr || f.inflate_init2 == nullptr || f.deflate == nullptr ||
        f.inflate == nullptr || f.deflate_end == nullptr || f.inflate_end == nullptr)
        return CPR_ERR_ZLIB_VERSION;
    return 0;
}

msgcpr_fun_id cpr_get_msgcpr_fun_id(void)
{
    if (!zlib_ready())
        return MSGCPR_FUN_NONE;
    return snappy_ready() ? MSGCPR_FUN_SNAPPY : MSGCPR_FUN_ZLIB;
}

int32_t cpr_compress(uint8_t* out, uint32_t* out_len, const uint8_t* in, uint32_t in_len)
{
    if (!zlib_ready())
        return CPR_NOT_LOADED;
    return zlib_call(
        out_len, [&](unsigned long* room) { return g_cpr_func.compress(out, room, in, in_len); },
        compress_result);
}

// Unlike cpr_compress, a short output buffer comes back as CPR_LIB_ERROR.
int32_t cpr_compress2(uint8_t* out, uint32_t* out_len, const uint8_t* in, uint32_t in_len,
                      int32_t level)
{
    if (!zlib_ready())
        return CPR_NOT_LOADED;
    return zlib_call(
        out_len,
        [&](unsigned long* room) { return g_cpr_func.compress2(out, room, in, in_len, level); },
        plain_result);
}

int32_t cpr_uncompress(uint8_t* out, uint32_t* out_len, const uint8_t* in, uint32_t in_len)
{
    if (!zlib_ready())
        return CPR_NOT_LOADED;
    return zlib_call(
        out_len, [&](unsigned long* room) { return g_cpr_func.uncompress(out, room, in, in_len); },
        plain_result);
}

// Depends on the KAE handle only, and works even where the ordinary zlib failed to load.
int32_t cpr_compress2_with_kae(uint8_t* out, uint32_t* out_len, const uint8_t* in,
                               uint32_t in_len, int32_t level)
{
    if (!kae_ready())
        return CPR_NOT_LOADED;
    return zlib_call(
        out_len,
        [&](unsigned long* room) { return g_cpr_func.kae_compress2(out, room, in, in_len, level); },
        plain_result);
}

int32_t cpr_uncompress_with_kae(uint8_t* out, uint32_t* out_len, const uint8_t* in,
                                uint32_t in_len)
{
    if (!kae_ready())
        return CPR_NOT_LOADED;
    return zlib_call(
        out_len,
        [&](unsigned long* room) { return g_cpr_func.kae_uncompress(out, room, in, in_len); },
        plain_result);
}

// snappy refuses a buffer smaller than its worst case even if the result would fit, so size it
// with cpr_snpy_max_compressed_length first.
int32_t cpr_snpy_compress(const char* in, uint32_t in_len, char* out, uint32_t* out_len)
{
    if (!snappy_ready())
        return CPR_NOT_LOADED;
    size_t room = *out_len;
    if (g_cpr_func.snappy_compress(in, in_len, out, &room) != SNAPPY_OK || room > UINT32_MAX)
        return CPR_LIB_ERROR;
    *out_len = static_cast<uint32_t>(room);
    return CPR_OK;
}

int32_t cpr_snpy_uncompress(const char* in, uint32_t in_len, char* out, uint32_t* out_len)
{
    if (!snappy_ready())
        return CPR_NOT_LOADED;
    size_t room = *out_len;
    if (g_cpr_func.snappy_uncompress(in, in_len, out, &room) != SNAPPY_OK || room > UINT32_MAX)
        return CPR_LIB_ERROR;
    *out_len = static_cast<uint32_t>(room);
    return CPR_OK;
}

// The 64-bit result holds a worst case above the 32-bit range and still leaves -1 free for "not
// loaded".
int64_t cpr_snpy_max_compressed_length(uint32_t length)
{
    if (!snappy_ready())
        return -1;
    return static_cast<int64_t>(g_cpr_func.snappy_max_compressed_length(length));
}

// Reads the length stored at the front of the compressed data without decompressing, which gives
// the room cpr_snpy_uncompress needs. *result is written only on success.
int32_t cpr_snpy_uncompressed_length(const char* in, uint32_t in_len, uint32_t* result)
{
    if (!snappy_ready())
        return CPR_NOT_LOADED;
    size_t length = 0;
    if (g_cpr_func.snappy_uncompressed_length(in, in_len, &length) != SNAPPY_OK ||
        length > UINT32_MAX)
        return CPR_LIB_ERROR;
    *result = static_cast<uint32_t>(length);
    return CPR_OK;
}

// Turns only corrupt data and lack of memory into errors. Z_BUF_ERROR and Z_STREAM_END give 0,
// because the stream functions choose their next state from them.
int32_t gzip_t_check(int32_t zlib_result)
{
    if (zlib_result == Z_DATA_ERROR)
        return CPR_ERR_GZIP_DATA;
    if (zlib_result == Z_MEM_ERROR)
        return CPR_ERR_OUT_OF_MEMORY;
    return 0;
}

// Prepares the record for one direction: a level above 0 sets up deflate, 0 or below sets up
// inflate. gzip_compress_deinit must later be told the same direction.
int32_t gzip_compress_init(cpr_z_stream* stream, int32_t level)
{
    if (stream == nullptr || cpr_zlib_pkg_func_loaded() != 0)
        return CPR_ERR_GZIP_INIT;
    // Null allocators make zlib use its own; leftover values here would be called as functions.
    stream->zalloc = nullptr;
    stream->zfree = nullptr;
    stream->opaque = nullptr;
    // inflate reads these before the first step; deflate ignores them.
    stream->next_in = nullptr;
    stream->avail_in = 0;
    // zlib compares the size passed with that of its own record and refuses a mismatch, which ends
    // here as CPR_ERR_GZIP_INIT.
    int r = level > 0 ? g_cpr_func.deflate_init2(stream, level, Z_DEFLATED, GZIP_WINDOW_BITS,
                                                 MEM_LEVEL, Z_DEFAULT_STRATEGY, ZLIB_ABI_VERSION,
                                                 static_cast<int>(sizeof(cpr_z_stream)))
                      : g_cpr_func.inflate_init2(stream, GZIP_WINDOW_BITS, ZLIB_ABI_VERSION,
                                                 static_cast<int>(sizeof(cpr_z_stream)));
    return r == Z_OK ? 0 : CPR_ERR_GZIP_INIT;
}

// Runs one deflate step and moves *state on. The caller sets GZIP_ST_FINISH itself and passes
// finish with it, since finish alone selects the flush mode. Input handed over must stay in place
// while the state is GZIP_ST_MORE_OUT or GZIP_ST_FINISH_MORE, as the stream still points into it.
int32_t gzip_compress(cpr_z_stream* stream, const uint8_t* in, uint32_t* in_len, uint8_t* out,
                      uint32_t out_size, uint32_t* produced, int32_t* state, int32_t finish)
{
    if (int32_t loaded = cpr_zlib_pkg_func_loaded(); loaded != 0)
        return loaded;
    // While output is pending the stream keeps its own input position, also
    // when finishing needs more room.
    bool continue_input = *state == GZIP_ST_MORE_OUT || *state == GZIP_ST_FINISH_MORE;
    StepResult step = stream_step(stream, g_cpr_func.deflate, in, in_len, !continue_input, out,
                                  out_size, true, produced, finish ? Z_FINISH : Z_NO_FLUSH);
    // On an error *state keeps its value, though *in_len and *produced are already updated.
    if (step.code != 0)
        return step.code;
    switch (*state) {
    case GZIP_ST_NEW_IO:
    case GZIP_ST_MORE_OUT:
        // Only input still to consume needs another output buffer. deflate
        // answers Z_BUF_ERROR also when it was given no input at all; with
        // nothing left, another call would answer the same for ever.
        *state = (step.zlib == Z_BUF_ERROR || step.zlib == Z_OK) && stream->avail_in > 0
                     ? GZIP_ST_MORE_OUT
                     : GZIP_ST_NEW_IO;
        break;
    // deflate answers Z_OK while the trailer or pending output does not fit, and Z_STREAM_END once
    // everything is written; back in GZIP_ST_FINISH the compressed stream is complete.
    case GZIP_ST_FINISH:
    case GZIP_ST_FINISH_MORE:
        *state = step.zlib == Z_STREAM_END ? GZIP_ST_FINISH : GZIP_ST_FINISH_MORE;
        break;
    default:
        break;
    }
    return 0;
}

// Runs one inflate step; *state decides which buffers are taken from the arguments and which go on
// from the last call. The caller adds up *produced, which covers this step only.
int32_t gzip_uncompress(cpr_z_stream* stream, const uint8_t* in, uint32_t* in_len, uint8_t* out,
                        uint32_t out_size, uint32_t* produced, int32_t* state, int32_t finish)
{
    if (int32_t loaded = cpr_zlib_pkg_func_loaded(); loaded != 0)
        return loaded;
    int32_t st = *state;
    // In these two states earlier input is still unread, and setting the pointer again would skip
    // or repeat bytes.
    bool give_in = st != GZIP_ST_MORE_OUT && st != GZIP_ST_FINISH_MORE;
    // In GZIP_ST_MORE_IN the previous output buffer is only partly filled, so writing goes on
    // behind what it holds.
    bool give_out = st != GZIP_ST_MORE_IN;
    int flush = st == GZIP_ST_FINISH && finish ? Z_FINISH : Z_NO_FLUSH;
    StepResult step = stream_step(stream, g_cpr_func.inflate, in, in_len, give_in, out, out_size,
                                  give_out, produced, flush);
    if (step.code != 0)
        return step.code;
    int r = step.zlib;
    // Room left in the output and still no progress: inflate wants input
    // that the caller, asked for more or finishing, no longer has. The
    // stream is cut short; its states would only repeat.
    bool wants_input = st == GZIP_ST_MORE_IN || st == GZIP_ST_FINISH || st == GZIP_ST_FINISH_MORE;
    if (wants_input && r == Z_BUF_ERROR && stream->avail_out > 0)
        return CPR_ERR_GZIP_DATA;
    switch (st) {
    // With a 4096-byte buffer filled and 300 input bytes left, Z_OK leads to GZIP_ST_MORE_OUT;
    // once the input is used up, the state is GZIP_ST_NEW_IO.
    case GZIP_ST_NEW_IO:
    case GZIP_ST_MORE_OUT:
        if (r == Z_STREAM_END)
            *state = GZIP_ST_END;
        else if (stream->avail_in == 0 || r != Z_OK)
            *state = GZIP_ST_NEW_IO;
        else
            *state = GZIP_ST_MORE_OUT;
        break;
    case GZIP_ST_BOTH:
    case GZIP_ST_MORE_IN:
        // With a 4096-byte buffer, a first step that writes 1000 bytes leaves 3096 free and gives
        // GZIP_ST_MORE_IN; a next one that writes 3096 leaves none and gives GZIP_ST_BOTH. That
        // state sets the input again too, so bytes still counted in *in_len have to be passed once
        // more.
        if (!finish && r != Z_OK)
            *state = r == Z_STREAM_END ? GZIP_ST_END : GZIP_ST_MORE_IN;
        // The output buffer has room left: in state 4 it is the buffer of
        // an earlier call, which this step's output alone does not measure.
        else if (!finish && r == Z_OK && stream->avail_out > 0)
            *state = GZIP_ST_MORE_IN;
        else
            *state = GZIP_ST_BOTH;
        break;
    case GZIP_ST_FINISH:
        if (r != Z_STREAM_END)
            *state = GZIP_ST_FINISH_MORE;
        break;
    case GZIP_ST_FINISH_MORE:
        *state = r == Z_STREAM_END ? GZIP_ST_END : GZIP_ST_FINISH_MORE;
        break;
    default:
        break;
    }
    return 0;
}

// Releases what zlib allocated for the stream; compress must match the direction chosen at init,
// because deflate and inflate keep different state behind the record.
void gzip_compress_deinit(cpr_z_stream* stream, int32_t compress, int32_t* error)
{
    // Starts as a failure, so a null stream or an unloaded library is reported as well.
    int r = -1;
    if (stream != nullptr && cpr_zlib_pkg_func_loaded() == 0)
        r = compress ? g_cpr_func.deflate_end(stream) : g_cpr_func.inflate_end(stream);
    // An error already in *error is kept, so the first cause is not hidden by a failed clean-up.
    // deflateEnd also fails when a stream is dropped before it was finished.
    if (r != Z_OK && error != nullptr && *error == 0)
        *error = CPR_ERR_GZIP_DEINIT;
}

}  // extern "C"
