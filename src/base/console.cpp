/*
 * The console switch and the platform-call wrappers. The library lives in
 * other people's processes, so it keeps quiet on standard output and
 * standard error until the host opts in; text for other files always goes
 * through. The copy wrappers clip to the destination size they receive.
 */
#include "base/console.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "base/path.h"
#include "base/text_util.h"

namespace {

// The slot array in realpath_inner has this many rows and utl_path_arg_decode gets the same number
// as its limit, so both must change together.
constexpr uint32_t REALPATH_LIST_MAX = 8;

// Relaxed order is enough because the flag guards no other data; a value other than 1 counts as
// off.
bool print_enabled() { return __atomic_load_n(&enable_aq_print, __ATOMIC_RELAXED) == 1; }

// Console text is dropped until a host enabled printing.
int32_t print_to(FILE* file, const char* format, va_list args)
{
    if ((file == stdout || file == stderr) && !print_enabled())
        return 0;
    return vfprintf(file, format, args);
}

// Appends at most count bytes of source to the text in destination, keeping
// the result NUL-ended within size.
char* bounded_append(char* destination, uint32_t size, const char* source, size_t count)
{
    // An unended destination, or size 0, gives used == size and is left untouched; this also keeps
    // size - 1 - used below from wrapping. With size 8 and "abcde" stored, 2 bytes remain, so
    // "xyz" adds "xy" and the NUL lands at index 7.
    size_t used = strnlen(destination, size);
    if (used >= size)
        return destination;
    size_t n = strnlen(source, std::min<size_t>(count, size - 1 - used));
    std::memcpy(destination + used, source, n);
    destination[used + n] = '\0';
    return destination;
}

}  // namespace

extern "C" {

int32_t enable_aq_print = 0;

void aq_enable_print(void) { __atomic_store_n(&enable_aq_print, 1, __ATOMIC_RELAXED); }

int32_t aq_fprintf_inner(FILE* file, const char* format, ...)
{
    // A null argument answers -1 even while printing is off; aq_printf_inner answers 0 for a null
    // format.
    if (file == nullptr || format == nullptr)
        return -1;
    va_list args;
    va_start(args, format);
    int32_t written = print_to(file, format, args);
    va_end(args);
    return written;
}

int32_t aq_printf_inner(const char* format, ...)
{
    if (format == nullptr)
        return 0;
    va_list args;
    va_start(args, format);
    int32_t written = print_to(stdout, format, args);
    va_end(args);
    return written;
}

void aq_perror_inner(const char* text)
{
    // Saved first, since strerror and the print may change errno before it is put back at the end.
    const int e = errno;
    if (text != nullptr && *text != '\0')
        aq_fprintf_inner(stderr, "%s: %s\n", text, strerror(e));
    else
        aq_fprintf_inner(stderr, "%s\n", strerror(e));
    errno = e;
}

int32_t aq_sprintf_inner(char* buffer, uint32_t size, const char* format, ...)
{
    if (size == UINT32_MAX)
        size = INT32_MAX;
    va_list args;
    va_start(args, format);
    int32_t stored = zq_vsnprintf(buffer, size, format, args);
    va_end(args);
    return stored;
}

/* realpath needs PATH_MAX bytes, which the caller's output may not have:
   each path is resolved into a local area and copied within size. */
char* realpath_inner(const char* list, char* output, uint32_t size)
{
    if (list == nullptr || output == nullptr)
        return nullptr;
    size_t list_len = std::strlen(list);
    // The decoder gets a private copy, which keeps the caller's list unchanged. Nothrow allocation
    // turns a lack of memory into a null answer instead of an exception leaving a C function.
    std::unique_ptr<char[]> copy(new (std::nothrow) char[list_len + 1]);
    std::unique_ptr<char[]> slots(new (std::nothrow) char[REALPATH_LIST_MAX * ZQ_PATH_BUF_LEN]);
    if (!copy || !slots)
        return nullptr;
    std::memcpy(copy.get(), list, list_len + 1);
    uint32_t count = 0;
    if (utl_path_arg_decode(copy.get(), ',', REALPATH_LIST_MAX, 0, &count, slots.get()) != 0)
        return nullptr;
    if (count == 0 || (count == 1 && slots[0] == '\0'))
        return nullptr;

    std::array<char, PATH_MAX> resolved;
    size_t at = 0;
    for (uint32_t i = 0; i < count; i++) {
        // The array starts uninitialised and is reused for each entry: without this NUL, a
        // realpath that fails before writing would leave an earlier path to be copied out as
        // partial text.
        resolved[0] = '\0';
        const char* entry = slots.get() + static_cast<size_t>(i) * ZQ_PATH_BUF_LEN;
        bool ok = realpath(entry, resolved.data()) != nullptr;
        size_t len = strnlen(resolved.data(), resolved.size() - 1);
        if (!ok) {
            // Keep what was resolved of it, as realpath would have left it.
            if (at < size) {
                size_t n = std::min<size_t>(len, size - 1 - at);
                std::memcpy(output + at, resolved.data(), n);
                output[at + n] = '\0';
            }
            return nullptr;
        }
        // Counts the comma before every entry but the first, and >= reserves the NUL. After "/a",
        // adding "/bcd" gives 2 + 4 + 1 = 7: it fits size 8, while size 7 answers null and leaves
        // "/a" in output.
        if (at + len + (i > 0 ? 1 : 0) >= size)
            return nullptr;
        if (i > 0)
            output[at++] = ',';
        std::memcpy(output + at, resolved.data(), len);
        at += len;
        output[at] = '\0';
    }
    return output;
}

char* aq_realpath_inner(const char* list, char* output, uint32_t size)
{
    return realpath_inner(list, output, size);
}

void* aq_memcpy_inner(void* destination, uint32_t size, const void* source, uint32_t length)
{
    // Clipping is silent: the answer is the destination whether or not all of length was copied.
    uint32_t n = std::min(size, length);
    // memcpy with a null pointer is undefined even for zero bytes, so an empty copy skips the
    // call.
    if (n > 0)
        std::memcpy(destination, source, n);
    return destination;
}

void* aq_memcpy_large_inner(void* destination, uint64_t size, const void* source,
                            uint64_t length)
{
    uint64_t n = std::min(size, length);
    if (n > 0)
        std::memcpy(destination, source, n);
    return destination;
}

void* aq_memmove_inner(void* destination, uint32_t size, const void* source, uint32_t length)
{
    uint32_t n = std::min(size, length);
    if (n > 0)
        std::memmove(destination, source, n);
    return destination;
}

void* aq_memset_inner(void* buffer, uint64_t size, int32_t byte, uint64_t length)
{
    uint64_t n = std::min(size, length);
    if (n > 0)
        std::memset(buffer, byte, n);
    return buffer;
}

char* aq_strcpy_inner(char* destination, uint32_t size, const char* source)
{
    if (size == 0)
        return destination;
    // Emptying the destination makes bounded_append start at offset 0, so source must not be the
    // same buffer. "hello" into size 4 becomes "hel".
    destination[0] = '\0';
    return bounded_append(destination, size, source, SIZE_MAX);
}

char* aq_strcat_inner(char* destination, uint32_t size, const char* source)
{
    return bounded_append(destination, size, source, SIZE_MAX);
}

char* aq_strncat_inner(char* destination, uint32_t size, const char* source, uint32_t count)
{
    // size is the whole destination buffer, including the text already there; count limits only
    // the bytes taken from source.
    return bounded_append(destination, size, source, count);
}

// Takes no destination size and so does not clip; the caller must provide room for length bytes.
void* zq_sys_memcpy(void* destination, const void* source, uint32_t length)
{
    if (length > 0)
        std::memcpy(destination, source, length);
    return destination;
}

char* aq_strrchr_inner(const char* text, int8_t character)
{
    return const_cast<char*>(std::strrchr(text, character));
}

int32_t aq_open_2_inner(const char* path, int32_t flags) { return open(path, flags); }

int32_t aq_open_3_inner(const char* path, int32_t flags, mode_t mode)
{
    return open(path, flags, mode);
}

FILE* aq_fopen_inner(const char* path, const char* mode) { return fopen(path, mode); }

DIR* aq_opendir_inner(const char* path) { return opendir(path); }

int32_t aq_mkdir_inner(const char* path, mode_t mode) { return mkdir(path, mode); }

int32_t aq_unlink_inner(const char* path) { return unlink(path); }

int32_t aq_rename_inner(const char* old_path, const char* new_path)
{
    return rename(old_path, new_path);
}

// Returns only on failure, with -1, because success replaces the process image; arguments must end
// with a null pointer.
int32_t aq_execv_inner(const char* program, char* const arguments[])
{
    return execv(program, arguments);
}

// The answer is a wait status, not the exit code: on Linux a command that exits with 3 yields 768.
int32_t aq_system_inner(const char* command) { return system(command); }

}  // extern "C"
