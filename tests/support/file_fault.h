/* Fault injection into the file layer's system calls for tests: swaps
   entries of the ziz_file_sys table for a test's own handler or for a
   failure with an errno, counts the calls of any entry, and puts every
   entry back when the scope ends. One instance at a time. */
#ifndef ZIZ_TESTS_SUPPORT_FILE_FAULT_H
#define ZIZ_TESTS_SUPPORT_FILE_FAULT_H

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "os/file_sys.h"

namespace ziz_test {

namespace file_fault_detail {

template <auto Member>
struct Slot;

/* One entry of the table: the counting trampoline that stands in for it,
   the handler a test set (empty: pass through) and the entry it replaced. */
template <typename R, typename... A, R (*ziz_file_sys_table::*Member)(A...)>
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

}  // namespace file_fault_detail

class ScopedFileSys {
public:
    ScopedFileSys() : saved_(ziz_file_sys) {}
    ~ScopedFileSys()
    {
        ziz_file_sys = saved_;
        for (auto& reset : resets_)
            reset();
    }
    ScopedFileSys(const ScopedFileSys&) = delete;
    ScopedFileSys& operator=(const ScopedFileSys&) = delete;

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
        file_fault_detail::Slot<Member>::handler = std::move(handler);
    }

    /* Lets the first `skip` calls through, then fails `times` calls (-1:
       every one) with the errno: -1 (NULL for pointers, the errno itself
       for posix_fallocate) and errno set. */
    template <auto Member>
    void fail(int error, int skip = 0, int times = -1)
    {
        using S = file_fault_detail::Slot<Member>;
        install<Member>();
        auto seen = std::make_shared<std::atomic<int>>(0);
        S::handler = [seen, error, skip, times](auto... args) {
            int n = seen->fetch_add(1);
            using R = decltype(S::next(args...));
            if (n < skip || (times >= 0 && n >= skip + times))
                return S::next(args...);
            errno = error;
            if constexpr (std::is_pointer_v<R>)
                return static_cast<R>(nullptr);
            else if constexpr (answers_errno<Member>())
                return static_cast<R>(error);
            else
                return static_cast<R>(-1);
        };
    }

    /* Calls of the entry since it was first swapped in this scope. */
    template <auto Member>
    long calls() const
    {
        return file_fault_detail::Slot<Member>::calls.load();
    }

    /* The entry that was in the table before this scope. */
    template <auto Member>
    auto real() const
    {
        return saved_.*Member;
    }

private:
    /* posix_fallocate answers its error instead of setting errno. */
    template <auto Member>
    static constexpr bool answers_errno()
    {
        if constexpr (std::is_same_v<decltype(Member),
                                     decltype(&ziz_file_sys_table::posix_fallocate)>)
            return Member == &ziz_file_sys_table::posix_fallocate;
        else
            return false;
    }

    template <auto Member>
    void install()
    {
        using S = file_fault_detail::Slot<Member>;
        if (ziz_file_sys.*Member == &S::call)
            return;
        S::next = saved_.*Member;
        S::calls.store(0);
        S::handler = nullptr;
        ziz_file_sys.*Member = &S::call;
        resets_.push_back([] {
            S::handler = nullptr;
            S::next = nullptr;
        });
    }

    ziz_file_sys_table saved_;
    std::vector<std::function<void()>> resets_;
};

}  // namespace ziz_test

#endif
