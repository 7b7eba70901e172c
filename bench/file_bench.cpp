/* Cost of the file layer's positional transfers and extensions beside the
   plain system calls: os_pread and os_pwrite, buffered and with O_DIRECT,
   against raw pread and pwrite from 512 B to 8 MiB; the fast extension (by
   posix_fallocate and by its zero tail) and the filling extension against
   posix_fallocate itself. Files live in $ZIZ_BENCH_DIR, else $TMPDIR or /tmp. */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "os/file_rw.h"
#include "os/os_settings.h"

namespace {

// Both the size of the shared buffer and the largest argument that sizes() registers. A transfer
// longer than this would run past the end of the buffer.
constexpr int64_t kMaxLength = int64_t{8} << 20;

std::string bench_dir()
{
    for (const char* name : {"ZIZ_BENCH_DIR", "TMPDIR"}) {
        const char* v = getenv(name);
        // A variable set to an empty string counts as unset, so an empty ZIZ_BENCH_DIR falls
        // through to TMPDIR. Whether the folder exists is not checked here: if it does not,
        // mkstemp fails and the benchmark is skipped.
        if (v != nullptr && v[0] != '\0')
            return v;
    }
    return "/tmp";
}

/* A scratch file removed when the benchmark ends; fd < 0 when it could not
   be opened with the flags asked (O_DIRECT on tmpfs, for one). */
class ScratchFile {
public:
    explicit ScratchFile(int extra_flags)
    {
        // mkstemp overwrites the six X characters in place, so the string must be writable and
        // holds the real name afterwards.
        std::string pattern = bench_dir() + "/ziz_file_bench_XXXXXX";
        int probe = mkstemp(pattern.data());
        if (probe < 0)
            return;
        close(probe);
        // Kept before the reopening, so that the destructor removes the file even when open
        // refuses the flags. When mkstemp itself fails the path stays empty and nothing is
        // unlinked.
        path_ = pattern;
        fd_ = open(path_.c_str(), O_RDWR | extra_flags);
    }
    ~ScratchFile()
    {
        if (fd_ >= 0)
            close(fd_);
        if (!path_.empty())
            unlink(path_.c_str());
    }
    // A copy would close the same descriptor and unlink the same path a second time.
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    int fd() const { return fd_; }

private:
    std::string path_;
    int fd_ = -1;
};

/* One aligned buffer of the largest length, filled once. */
unsigned char* buffer()
{
    // Allocated and filled on the first call, then kept until the process exits. The 4096
    // alignment is there for O_DIRECT, which commonly demands aligned memory.
    static unsigned char* block = [] {
        void* p = nullptr;
        if (posix_memalign(&p, 4096, kMaxLength) != 0)
            abort();
        memset(p, 0x5A, kMaxLength);
        return static_cast<unsigned char*>(p);
    }();
    return block;
}

enum class Impl { Ours, Raw };

template <Impl impl, int flags>
void BM_Read(benchmark::State& state)
{
    ScratchFile file(flags);
    if (file.fd() < 0) {
        state.SkipWithError("the bench folder refuses these open flags");
        return;
    }
    const auto n = static_cast<uint64_t>(state.range(0));
    // The fill goes through the same descriptor, so with O_DIRECT a length the file system does
    // not accept ends the run here, before any timing.
    if (pwrite(file.fd(), buffer(), n, 0) != static_cast<ssize_t>(n)) {
        state.SkipWithError("cannot fill the scratch file");
        return;
    }
    for (auto _ : state) {
        // impl is a template argument, so the choice is fixed at compile time and adds no branch
        // to the measured call.
        int64_t r = impl == Impl::Ours ? os_pread(file.fd(), buffer(), n, 0)
                                       : pread(file.fd(), buffer(), n, 0);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

template <Impl impl, int flags>
void BM_Write(benchmark::State& state)
{
    ScratchFile file(flags);
    if (file.fd() < 0) {
        state.SkipWithError("the bench folder refuses these open flags");
        return;
    }
    const auto n = static_cast<uint64_t>(state.range(0));
    // The file starts empty: the first iteration extends it and later ones overwrite the same
    // range at offset 0.
    for (auto _ : state) {
        int64_t r = impl == Impl::Ours ? os_pwrite(file.fd(), buffer(), n, 0, 0)
                                       : pwrite(file.fd(), buffer(), n, 0);
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void sizes(benchmark::internal::Benchmark* b)
{
    // Gives 512 B, 8 KiB, 128 KiB and 2 MiB; the next step, 32 MiB, exceeds the limit, so 8 MiB is
    // added separately below.
    for (int64_t n = 512; n <= kMaxLength; n *= 16)
        b->Arg(n);
    b->Arg(kMaxLength);
}

/* Each iteration grows an empty file to the length and cuts it back. */
enum class Grow { FastAllocate, FastZeroTail, Filling, Fallocate };

template <Grow kind>
void BM_Extend(benchmark::State& state)
{
    ScratchFile file(0);
    if (file.fd() < 0) {
        state.SkipWithError("cannot open a scratch file");
        return;
    }
    const auto n = static_cast<uint64_t>(state.range(0));
    // The setting is global to the process, so it is saved here and put back after the loop for
    // the benchmarks that follow.
    const int32_t saved_fast = global_os_var.fast_extend;
    global_os_var.fast_extend = kind == Grow::FastAllocate ? 1 : 0;
    for (auto _ : state) {
        int32_t ok = 0;
        switch (kind) {
        case Grow::FastAllocate:
        // Both fast kinds make the same call; only the fast_extend value set above tells them
        // apart.
        case Grow::FastZeroTail:
            ok = os_file_extend_fast(nullptr, file.fd(), 0, n);
            break;
        case Grow::Filling:
            ok = os_file_extend_normal(nullptr, file.fd(), 0, n, OS_FILE_EXTEND_KIND_BY_OFFSET);
            break;
        case Grow::Fallocate:
            // posix_fallocate returns 0 on success and an error number otherwise, so the
            // comparison turns it into the nonzero-is-success form tested below.
            ok = posix_fallocate(file.fd(), 0, static_cast<off_t>(n)) == 0;
            break;
        }
        if (!ok) {
            state.SkipWithError("extension failed");
            // Leaves the loop rather than the function, so that fast_extend is still restored.
            break;
        }
        // Cutting back is kept out of the timing, and it must happen each time: otherwise the next
        // extension from offset 0 would find the space already there.
        state.PauseTiming();
        if (ftruncate(file.fd(), 0) != 0)
            state.SkipWithError("cannot cut the scratch file back");
        state.ResumeTiming();
    }
    global_os_var.fast_extend = saved_fast;
}

void extend_sizes(benchmark::internal::Benchmark* b)
{
    // 64 KiB, 1 MiB and 16 MiB. The last may exceed kMaxLength because BM_Extend never passes
    // buffer().
    for (int64_t n : {int64_t{64} << 10, int64_t{1} << 20, int64_t{16} << 20})
        b->Arg(n);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Read, Impl::Ours, 0)->Name("os_pread_buffered")->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Read, Impl::Raw, 0)->Name("pread_buffered")->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Write, Impl::Ours, 0)->Name("os_pwrite_buffered")->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Write, Impl::Raw, 0)->Name("pwrite_buffered")->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Read, Impl::Ours, O_DIRECT)->Name("os_pread_direct")->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Read, Impl::Raw, O_DIRECT)->Name("pread_direct")->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Write, Impl::Ours, O_DIRECT)->Name("os_pwrite_direct")->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Write, Impl::Raw, O_DIRECT)->Name("pwrite_direct")->Apply(sizes);
BENCHMARK_TEMPLATE(BM_Extend, Grow::FastAllocate)->Name("extend_fast_fallocate")->Apply(extend_sizes);
BENCHMARK_TEMPLATE(BM_Extend, Grow::FastZeroTail)->Name("extend_fast_zero_tail")->Apply(extend_sizes);
BENCHMARK_TEMPLATE(BM_Extend, Grow::Filling)->Name("extend_filling")->Apply(extend_sizes);
BENCHMARK_TEMPLATE(BM_Extend, Grow::Fallocate)->Name("posix_fallocate")->Apply(extend_sizes);
