/* The tests' one way into the library's seams: entries of the system-call
   table (set outright, answered by a handler, failed with an errno, or just
   counted), the library loader, the root prefix and the temporary
   folders. Everything a scope changed is put back when it ends. One
   instance at a time per entry. */
#ifndef ZIZ_TESTS_SUPPORT_SEAM_H
#define ZIZ_TESTS_SUPPORT_SEAM_H

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "base/dlload.h"
#include "base/sys_calls.h"
#include "temp_dir.h"

namespace ziz_test {

namespace seam_detail {

template <auto Member>
struct Slot;

/* One entry of the table: the counting trampoline that stands in for it,
   the handler a test set (empty: pass through) and the entry it replaced. */
template <typename R, typename... A, R (*ziz_sys_table::*Member)(A...)>
struct Slot<Member> {
    using Fn = R (*)(A...);
    static inline std::atomic<long> calls{0};
    static inline std::function<R(A...)> handler;
    static inline Fn next = nullptr;

    static R call(A... args)
    {
        calls.fetch_add(1);
        if (handler)
            return handler(args...);
        return next(args...);
    }
};

template <auto A, auto B>
constexpr bool same_entry()
{
    if constexpr (std::is_same_v<decltype(A), decltype(B)>)
        return A == B;
    else
        return false;
}

template <auto Member, auto... List>
constexpr bool one_of()
{
    return (same_entry<Member, List>() || ...);
}

using T = ziz_sys_table;

/* Calls that answer their error number instead of setting errno. */
template <auto Member>
constexpr bool answers_error = one_of<
    Member, &T::posix_fallocate, &T::pthread_attr_init, &T::pthread_attr_setaffinity_np,
    &T::pthread_attr_setstacksize, &T::pthread_attr_setdetachstate, &T::pthread_create,
    &T::pthread_getattr_np, &T::pthread_attr_getaffinity_np, &T::pthread_mutex_init,
    &T::pthread_mutex_destroy, &T::pthread_mutex_lock, &T::pthread_mutex_unlock,
    &T::pthread_mutex_consistent, &T::pthread_mutexattr_setpshared,
    &T::pthread_mutexattr_setrobust, &T::pthread_rwlock_init, &T::pthread_rwlock_destroy,
    &T::pthread_rwlock_rdlock, &T::pthread_rwlock_wrlock, &T::pthread_rwlock_unlock,
    &T::pthread_cond_init, &T::pthread_cond_destroy, &T::pthread_cond_wait,
    &T::pthread_cond_timedwait, &T::pthread_cond_signal, &T::pthread_cond_broadcast,
    &T::getpwuid_r>();

/* Pointer-valued calls whose failure is (void*) -1, not NULL. */
template <auto Member>
constexpr bool fails_with_minus_one = one_of<Member, &T::mmap, &T::shmat>();

}  // namespace seam_detail

class ScopedSeam {
public:
    ScopedSeam()
        : saved_(ziz_sys), saved_loader_(ziz_loader), saved_root_(ziz_root_get()),
          saved_tmp_named_(ziz_tmp_dirs_get() != nullptr),
          saved_tmp_(saved_tmp_named_ ? ziz_tmp_dirs_get() : "")
    {
    }
    ~ScopedSeam() { restore(); }
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;

    /* Puts every seam back as the scope found it; the scope stays usable. */
    void restore()
    {
        ziz_sys = saved_;
        ziz_loader = saved_loader_;
        ziz_root_set(saved_root_.c_str());
        ziz_tmp_dirs_set(saved_tmp_named_ ? saved_tmp_.c_str() : nullptr);
        for (auto& reset : resets_)
            reset();
        resets_.clear();
    }

    /* ---- system calls ---- */

    /* Puts fn in the entry; nullptr puts the real call there. */
    template <auto Member>
    void set(std::remove_reference_t<decltype(ziz_sys.*Member)> fn)
    {
        ziz_sys.*Member = fn != nullptr ? fn : ziz_sys_default.*Member;
    }

    /* Passes the entry through unchanged and counts its calls. */
    template <auto Member>
    void count()
    {
        install<Member>();
    }

    /* Answers the entry's calls with the handler; the handler may call
       real<Member>() for the entry it replaced. Calls are counted. */
    template <auto Member, typename H>
    void replace(H handler)
    {
        install<Member>();
        seam_detail::Slot<Member>::handler = std::move(handler);
    }

    /* Lets the first `skip` calls through, then fails `times` calls (-1:
       every one) with the errno, the way the call reports it: -1 (NULL or
       MAP_FAILED for pointers) and errno set, or the error number itself
       where the call answers one. */
    template <auto Member>
    void fail(int error, int skip = 0, int times = -1)
    {
        using S = seam_detail::Slot<Member>;
        install<Member>();
        auto seen = std::make_shared<std::atomic<int>>(0);
        S::handler = [seen, error, skip, times](auto... args) {
            int n = seen->fetch_add(1);
            using R = decltype(S::next(args...));
            static_assert(!std::is_void_v<R>, "a call without a result cannot fail");
            if (n < skip || (times >= 0 && n >= skip + times))
                return S::next(args...);
            errno = error;
            if constexpr (seam_detail::fails_with_minus_one<Member>)
                return reinterpret_cast<R>(-1);
            else if constexpr (std::is_pointer_v<R>)
                return static_cast<R>(nullptr);
            else if constexpr (seam_detail::answers_error<Member>)
                return static_cast<R>(error);
            else
                return static_cast<R>(-1);
        };
    }

    /* Calls of the entry since it was first swapped in this scope. */
    template <auto Member>
    long calls() const
    {
        return seam_detail::Slot<Member>::calls.load();
    }

    /* The entry that was in the table before this scope. */
    template <auto Member>
    auto real() const
    {
        return saved_.*Member;
    }

    /* ---- the library loader ---- */

    /* Opens, resolves and closes through the given steps; a NULL slot
       keeps the loader's own step. */
    void loader(const ziz_loader_calls& calls)
    {
        ziz_loader.open = calls.open != nullptr ? calls.open : ziz_loader_default.open;
        ziz_loader.sym = calls.sym != nullptr ? calls.sym : ziz_loader_default.sym;
        ziz_loader.close = calls.close != nullptr ? calls.close : ziz_loader_default.close;
    }

    /* ---- the root prefix of /proc, /sys and /etc ---- */

    void root(const std::string& prefix)
    {
        if (ziz_root_set(prefix.c_str()) != 1)
            ADD_FAILURE() << "root prefix refused: " << prefix;
    }

    /* ---- what counts as the system's temporary folder ---- */

    /* The ':'-separated folders in place of /tmp, /var/tmp and $TMPDIR. */
    void tmp_dirs(const std::string& folders)
    {
        if (ziz_tmp_dirs_set(folders.c_str()) != 1)
            ADD_FAILURE() << "temporary folders refused: " << folders;
    }

private:
    template <auto Member>
    void install()
    {
        using S = seam_detail::Slot<Member>;
        if (ziz_sys.*Member == &S::call)
            return;
        S::next = ziz_sys.*Member;
        S::calls.store(0);
        S::handler = nullptr;
        ziz_sys.*Member = &S::call;
        resets_.push_back([] {
            S::handler = nullptr;
            S::next = nullptr;
        });
    }

    ziz_sys_table saved_;
    ziz_loader_calls saved_loader_;
    std::string saved_root_;
    bool saved_tmp_named_;
    std::string saved_tmp_;
    std::vector<std::function<void()>> resets_;
};

/* A private folder for the data of tests whose paths the server's rules
   judge: made where TempDir makes its folders, often below /tmp, while its
   folder "os_tmp" stands in for the system's temporary folder, so that the
   rule against data folders there still applies, and fixtures pass,
   wherever the clone and $TMPDIR lie. */
class DataDir : public TempDir {
public:
    DataDir() { seam_.tmp_dirs(tmp()); }
    /* The stand-in temporary folder (not made). */
    std::string tmp() const { return file("os_tmp"); }

private:
    ScopedSeam seam_;
};

/* A fault for a table of cases: the entry fails with the error. */
template <auto Member, int Error>
void failing(ScopedSeam& seam)
{
    seam.fail<Member>(Error);
}

}  // namespace ziz_test

#endif
