/* String payloads: the counting setter for 8 to 256 bytes beside memcpy
   into a fresh malloc; the trailing-blank scan of 0 to 4 KiB beside a byte
   loop and a reverse scan for the last non-blank; string comparison,
   bytewise and without regard to case, beside memcmp and strncasecmp. */
#include <benchmark/benchmark.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "os/mem_obj.h"
#include "types/dop_data.h"
#include "types/nstr.h"
#include "types/nstr_ops.h"

namespace {

// A request for zero bytes is raised to one, because malloc(0) may return null and a caller could
// take that for a failed allocation.
void* bench_alloc(mem_ctx*, void*, uint64_t n, const char*, uint32_t) { return std::malloc(n ? n : 1); }
void bench_free(mem_ctx*, void*, void* p) { std::free(p); }

// The object hands out memory through bench_alloc and bench_free, so storage taken through it
// comes from the same malloc that BM_MallocMemcpy uses for its reference side.
rt_memobj memobj()
{
    rt_memobj m{};
    m.alloc = &bench_alloc;
    m.free = &bench_free;
    m.target = &m;
    m.kind = RT_MEMOBJ_POOL;
    return m;
}

// Repeats the lower-case alphabet, so equal lengths give equal texts with no zero byte in them:
// text_of(28) ends in "zab".
std::string text_of(size_t n)
{
    std::string s(n, 'x');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>('a' + i % 26);
    return s;
}

void BM_Setter(benchmark::State& state)
{
    rt_memobj m = memobj();
    const std::string text = text_of(static_cast<size_t>(state.range(0)));
    dop_nstr n{};
    // The string starts out pointing at its own inline buffer, and this must be done before the
    // first assignment.
    n.data = n.inline_data;
    for (auto _ : state) {
        nstr_assign_const_ex(nullptr, &m, &n, uint32_t(text.size()),
                             reinterpret_cast<const uint8_t*>(text.data()));
        benchmark::DoNotOptimize(n.data);
        // The clear lies inside the timed loop, so a figure is the cost of one set and one clear,
        // as the reference below times its free.
        nstr_clear(nullptr, &m, &n);
    }
}
BENCHMARK(BM_Setter)->Arg(8)->Arg(48)->Arg(64)->Arg(256);

void BM_MallocMemcpy(benchmark::State& state)
{
    const std::string text = text_of(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        void* p = std::malloc(text.size());
        std::memcpy(p, text.data(), text.size());
        // Without this the compiler could drop the allocation, the copy and the free as having no
        // effect.
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
BENCHMARK(BM_MallocMemcpy)->Arg(8)->Arg(48)->Arg(64)->Arg(256);

// The leading z stops every scan at index 0. With n = 64 the string has 65 bytes, and a scan must
// pass 64 blanks before it meets the z.
std::string blanks_after(size_t n)
{
    std::string s = "z" + std::string(n, ' ');
    return s;
}

void BM_BlankScan(benchmark::State& state)
{
    const std::string s = blanks_after(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            ziz_types::trailing_blanks(reinterpret_cast<const uint8_t*>(s.data()), uint32_t(s.size())));
}
BENCHMARK(BM_BlankScan)->Arg(0)->Arg(64)->Arg(1024)->Arg(4096);

void BM_BlankByteLoop(benchmark::State& state)
{
    const std::string s = blanks_after(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        size_t end = s.size();
        // The bound is tested first, so s[end - 1] is not read at end == 0. For 64 blanks end
        // falls from 65 to 1 and the result is 64.
        while (end > 0 && s[end - 1] == ' ')
            --end;
        benchmark::DoNotOptimize(s.size() - end);
    }
}
BENCHMARK(BM_BlankByteLoop)->Arg(0)->Arg(64)->Arg(1024)->Arg(4096);

/* The reverse scan for the last byte that is not a blank, as a memrchr
   for "anything else" would be written. */
void BM_BlankReverseScan(benchmark::State& state)
{
    const std::string s = blanks_after(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        const char* p = s.data() + s.size();
        const char* begin = s.data();
        while (p != begin && p[-1] == ' ')
            --p;
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_BlankReverseScan)->Arg(0)->Arg(64)->Arg(1024)->Arg(4096);

// Two equal texts in separate storage, so a comparison finds no early difference to stop at. The
// string descriptors may point into their own inline buffers, so a Pair must stay where it was
// built and not be copied.
struct Pair {
    rt_memobj m = memobj();
    dop_nstr a{}, b{};
    std::string sa, sb;
    explicit Pair(size_t n) : sa(text_of(n)), sb(text_of(n))
    {
        a.data = a.inline_data;
        b.data = b.inline_data;
        nstr_assign_const_ex(nullptr, &m, &a, uint32_t(n), reinterpret_cast<const uint8_t*>(sa.data()));
        nstr_assign_const_ex(nullptr, &m, &b, uint32_t(n), reinterpret_cast<const uint8_t*>(sb.data()));
    }
    ~Pair()
    {
        nstr_clear(nullptr, &m, &a);
        nstr_clear(nullptr, &m, &b);
    }
};

void BM_CmpBytewise(benchmark::State& state)
{
    Pair p(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(nstr_cmp(nullptr, &p.a, &p.b, 0x100));
}
BENCHMARK(BM_CmpBytewise)->Arg(16)->Arg(256)->Arg(4096);

// Compares the std::string copies of the same bytes, not the string payloads; building the Pair
// stays outside the timed loop.
void BM_Memcmp(benchmark::State& state)
{
    Pair p(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(std::memcmp(p.sa.data(), p.sb.data(), p.sa.size()));
}
BENCHMARK(BM_Memcmp)->Arg(16)->Arg(256)->Arg(4096);

void BM_CmpNoCase(benchmark::State& state)
{
    Pair p(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(nstr_cmp(nullptr, &p.a, &p.b, 0x200));
}
BENCHMARK(BM_CmpNoCase)->Arg(16)->Arg(256)->Arg(4096);

// The texts hold no zero byte, so the size is what ends this comparison and the full length is
// read.
void BM_Strncasecmp(benchmark::State& state)
{
    Pair p(static_cast<size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(strncasecmp(p.sa.c_str(), p.sb.c_str(), p.sa.size()));
}
BENCHMARK(BM_Strncasecmp)->Arg(16)->Arg(256)->Arg(4096);

}  // namespace
