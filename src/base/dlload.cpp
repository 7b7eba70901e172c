/*
 * Run-time loading of the optional libraries. The installation's own copies
 * (ZQ_HOME/bin, then ZQ_HOME/bin/dependencies) come before the system
 * loader. Nothing is ever loaded from the working directory or below it,
 * so a planted file cannot be run; the working-directory steps refuse.
 * A library named by a path is loaded only when no user but this one or
 * root can have put it there, and from the very descriptor that was judged.
 */
#include "base/dlload.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "base/event_log.h"
#include "base/file_trust.h"
#include "base/path.h"
#include "base/sys_calls.h"

namespace {

// Versioned file names tried after a plain name, so that a feature works
// where only the run-time package (no -dev symlink) is installed.
struct VersionedNames {
    std::string_view plain;
    std::array<std::string_view, 2> versioned;
};

constexpr std::array<VersionedNames, 11> versioned_names = {{
    {"libz.so", {"libz.so.1", {}}},
    {"libsnappy.so", {"libsnappy.so.1", {}}},
    {"libssl.so", {"libssl.so.3", "libssl.so.1.1"}},
    {"libcrypto.so", {"libcrypto.so.3", "libcrypto.so.1.1"}},
    {"libnuma.so", {"libnuma.so.1", {}}},
    {"libpmem.so", {"libpmem.so.1", {}}},
    {"libldap.so", {"libldap-2.5.so.0", "libldap.so.2"}},
    {"libgssapi_krb5.so", {"libgssapi_krb5.so.2", {}}},
    {"librdmacm.so", {"librdmacm.so.1", {}}},
    {"libibverbs.so", {"libibverbs.so.1", {}}},
    {"libhdfs.so", {"libhdfs.so.0.0.0", {}}},
}};

constexpr size_t MAX_CANDIDATES = 3;
constexpr size_t NAME_BUF_LEN = 2 * ZQ_PATH_BUF_LEN + 32;

// Our own refusal, reported by zq_dlerror when the platform has none newer.
// Aligned: with a thread-local block of alignment 1 alone, GNU ld can start
// the range made read-only after relocation in an unmapped page, and the
// loader then refuses the whole program.
alignas(16) thread_local char refusal[NAME_BUF_LEN + 160];

void note_refusal(const char* name, const char* why)
{
    dlerror();
    std::snprintf(refusal, sizeof(refusal), "%s: %s", name, why);
}

using Candidate = std::array<char, NAME_BUF_LEN>;

// The name itself, then its versioned names; the folder part of a path is
// kept. Answers the number of candidates written.
size_t candidate_names(const char* name, std::array<Candidate, MAX_CANDIDATES>& out)
{
    std::string_view full(name);
    if (full.size() >= NAME_BUF_LEN)
        return 0;
    size_t n = 0;
    std::memcpy(out[n++].data(), name, full.size() + 1);
    size_t slash = full.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? "" : full.substr(0, slash + 1);
    std::string_view file = full.substr(folder.size());
    for (const VersionedNames& entry : versioned_names) {
        if (entry.plain != file)
            continue;
        for (std::string_view v : entry.versioned) {
            if (v.empty() || folder.size() + v.size() >= NAME_BUF_LEN)
                continue;
            Candidate& c = out[n++];
            std::memcpy(c.data(), folder.data(), folder.size());
            std::memcpy(c.data() + folder.size(), v.data(), v.size());
            c[folder.size() + v.size()] = '\0';
        }
    }
    return n;
}

// A relative name with a '/' would be resolved against the working directory.
bool names_working_directory(const char* name)
{
    return name[0] != '/' && std::strchr(name, '/') != nullptr;
}

// A library refused counts as missing: the search goes on, and the log
// says which file and why.
void refuse_library(const char* path, const char* reason)
{
    note_refusal(path, reason);
    elog_report_ex(ELOG_WARNING, "library '%s' is not loaded: %s.\n", path, reason);
}

constexpr const char* PROC_UNSEEN = "/proc does not show the descriptor it was judged on";

// Descriptor numbers tried for one load, at most.
constexpr size_t MAX_SPARE_NAMES = 64;

// The platform's text of a failed load, which names the descriptor, told
// of the file instead.
void note_load_failure(const char* path, const char* name)
{
    std::array<char, 256> text{};
    if (const char* platform = dlerror()) {
        std::string_view t(platform);
        const std::string_view prefix(name);
        if (t.starts_with(prefix) && t.substr(prefix.size()).starts_with(": "))
            t.remove_prefix(prefix.size() + 2);
        std::snprintf(text.data(), text.size(), "%.*s", static_cast<int>(t.size()), t.data());
    }
    note_refusal(path, text.data());
}

// Loads the file open on fd through its name "/proc/self/fd/N". The
// platform's loader hands back any loaded object that already bears the
// name, without opening it, and an object keeps every name it was opened
// under until it is unloaded: a number whose name an earlier load left on
// a library still loaded would give that library instead. So the number
// is first held by a folder, which no load can take for a library; only
// when no object bears its name does the judged file take its place.
void* open_descriptor(int fd, const char* path)
{
    std::array<int, MAX_SPARE_NAMES> taken{};
    size_t n_taken = 0;
    const char* why = nullptr;
    void* handle = nullptr;
    char name[32];
    for (;;) {
        if (n_taken == taken.size()) {
            why = "every descriptor name tried is held by a loaded library";
            break;
        }
        const int spare = ziz_sys.open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
        if (spare < 0) {
            why = "no descriptor is free to load it from";
            break;
        }
        if (!os_fd_path(spare, name, sizeof name)) {
            ziz_sys.close(spare);
            why = PROC_UNSEEN;
            break;
        }
        if (void* other = dlopen(name, RTLD_NOW | RTLD_NOLOAD)) {
            dlclose(other);
            taken[n_taken++] = spare;
            continue;
        }
        dlerror();
        if (::dup3(fd, spare, O_CLOEXEC) < 0 || !os_fd_path(spare, name, sizeof name)) {
            ziz_sys.close(spare);
            why = PROC_UNSEEN;
            break;
        }
        handle = dlopen(name, RTLD_NOW);
        if (handle == nullptr)
            note_load_failure(path, name);
        ziz_sys.close(spare);
        break;
    }
    while (n_taken > 0)
        ziz_sys.close(taken[--n_taken]);
    if (why != nullptr)
        refuse_library(path, why);
    return handle;
}

// A library named by a path: loaded only when it and the folder holding
// it are owned by this user or root and nobody else may write them (the
// folder may be sticky), never through a symbolic link, and from the
// descriptor that was judged, so that a name changed after the check
// cannot run another file.
void* open_judged(const char* path)
{
    os_trust_part part = os_trust_part::file;
    const os_trusted file = os_open_trusted_path(path, &part);
    if (file.why == os_trust::missing) {
        note_refusal(path, std::strerror(ENOENT));
        return nullptr;
    }
    if (file.why != os_trust::ok) {
        const bool folder = part == os_trust_part::folder;
        char words[128];
        os_trust_words(file, folder, words, sizeof words);
        char reason[160];
        std::snprintf(reason, sizeof reason, "%s %s", folder ? "its folder" : "it", words);
        refuse_library(path, reason);
        return nullptr;
    }
    void* handle = open_descriptor(file.fd, path);
    ziz_sys.close(file.fd);
    return handle;
}

// ZQ_HOME counts only as an absolute path of 1 to 256 bytes.
bool installation_folder(char* home)
{
    return get_env_zqhome(home) && utl_is_absolute_unix_dir(home);
}

void* open_in_installation(const char* name, const char* subfolder)
{
    if (name == nullptr || std::strlen(name) > ZQ_PATH_MAX_LEN)
        return nullptr;
    std::array<char, ZQ_PATH_BUF_LEN> home;
    if (!installation_folder(home.data()))
        return nullptr;
    std::string_view h(home.data());
    std::array<char, NAME_BUF_LEN> path;
    std::snprintf(path.data(), path.size(), "%s%sbin/%s%s", home.data(),
                  h.back() == '/' ? "" : "/", subfolder, name);
    return open_judged(path.data());
}

const char* without_dot_slash(const char* name)
{
    return std::strncmp(name, "./", 2) == 0 ? name + 2 : name;
}

void* refuse_working_directory(const char* name)
{
    if (name != nullptr)
        note_refusal(name, "libraries are not loaded from the working directory");
    return nullptr;
}

// The search every optional library goes through, unless a test stands in.
void* open_optional(const char* name)
{
    refusal[0] = '\0';
    std::array<Candidate, MAX_CANDIDATES> names;
    size_t count = candidate_names(name, names);
    // Installation folders first, for every candidate name, so that a copy
    // shipped under a versioned name beats any system copy.
    if (!is_absolute_dir(name) && name[0] != '.') {
        for (size_t i = 0; i < count; i++) {
            if (void* h = zq_dlopen_from_zqhome(names[i].data()))
                return h;
            if (void* h = zq_dlopen_from_zqhome_dll(names[i].data()))
                return h;
        }
    }
    for (size_t i = 0; i < count; i++)
        if (void* h = zq_dlopen_without_path(names[i].data()))
            return h;
    return nullptr;
}

void* platform_sym(void* handle, const char* symbol) { return dlsym(handle, symbol); }

void platform_close(void* handle) { dlclose(handle); }

}  // namespace

extern "C" {

constinit const ziz_loader_calls ziz_loader_default = {open_optional, platform_sym, platform_close};
constinit ziz_loader_calls ziz_loader = {open_optional, platform_sym, platform_close};

void* zq_dlopen_without_path(const char* name)
{
    if (name == nullptr)
        return nullptr;
    refusal[0] = '\0';
    if (names_working_directory(name)) {
        note_refusal(name, "a relative path is not loaded");
        return nullptr;
    }
    // The system loader is trusted with a plain name; a path is judged.
    return name[0] == '/' ? open_judged(name) : dlopen(name, RTLD_NOW);
}

void* zq_dlopen_curr_path(const char* name) { return refuse_working_directory(name); }

void* zq_dlopen_curr_path_dll(const char* name) { return refuse_working_directory(name); }

void* zq_dlopen_curr_path_ex(const char* name) { return refuse_working_directory(name); }

void* zq_dlopen_from_zqhome(const char* name) { return open_in_installation(name, ""); }

void* zq_dlopen_from_zqhome_dll(const char* name)
{
    return open_in_installation(name, "dependencies/");
}

void* zq_dlopen_from_zqhome_ex(const char* name)
{
    return name == nullptr ? nullptr : open_in_installation(without_dot_slash(name), "");
}

void* zq_dlopen2(const char* name) { return name != nullptr ? ziz_loader.open(name) : nullptr; }

void* zq_dlopen(const char* name) { return zq_dlopen2(name); }

void* zq_dlopen2_ex(const char* name)
{
    if (name == nullptr || std::strlen(name) > ZQ_PATH_MAX_LEN)
        return nullptr;
    refusal[0] = '\0';
    std::array<Candidate, MAX_CANDIDATES> names;
    size_t count = candidate_names(without_dot_slash(name), names);
    for (size_t i = 0; i < count; i++)
        if (void* h = zq_dlopen_from_zqhome_ex(names[i].data()))
            return h;
    return nullptr;
}

void* zq_dlsym(void* handle, const char* symbol)
{
    if (handle == nullptr || symbol == nullptr)
        return nullptr;
    return ziz_loader.sym(handle, symbol);
}

void zq_dlclose(void* handle)
{
    if (handle != nullptr)
        ziz_loader.close(handle);
}

const char* zq_dlerror(void)
{
    if (const char* text = dlerror()) {
        refusal[0] = '\0';
        return text;
    }
    if (refusal[0] != '\0')
        return refusal;
    return "Unknown error code";
}

void zq_dlmsg_free(const char*) {}

}  // extern "C"
