/* Pages per second through the asynchronous page I/O: 0, 1, 2 and 4 pairs
   of I/O threads, sequential and random page numbers, merged writes on and
   off, beside a synchronous loop that writes the same pages with pwrite.
   Both open the file with O_DIRECT and fall back to buffered writes when the
   folder refuses it (the label says which). Files live in $ZIZ_BENCH_DIR,
   else $TMPDIR or /tmp. */
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "os/file_aio.h"
#include "os/os_settings.h"

namespace {

constexpr uint32_t kPage = 8192;
constexpr uint32_t kPages = 512;

std::string bench_dir()
{
    for (const char* name : {"ZIZ_BENCH_DIR", "TMPDIR"}) {
        const char* v = getenv(name);
        if (v != nullptr && v[0] != '\0')
            return v;
    }
    return "/tmp";
}

/* A scratch file of kPages pages, direct when the folder allows it. */
class ScratchFile {
public:
    ScratchFile()
    {
        std::string pattern = bench_dir() + "/ziz_aio_bench_XXXXXX";
        int probe = mkstemp(pattern.data());
        if (probe < 0)
            return;
        if (ftruncate(probe, off_t{kPages} * kPage) != 0) {
            close(probe);
            return;
        }
        close(probe);
        path_ = pattern;
        fd_ = open(path_.c_str(), O_RDWR | O_DIRECT);
        direct_ = fd_ >= 0;
        if (!direct_)
            fd_ = open(path_.c_str(), O_RDWR);
    }
    ~ScratchFile()
    {
        if (fd_ >= 0)
            close(fd_);
        if (!path_.empty())
            unlink(path_.c_str());
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    int fd() const { return fd_; }
    const char* mode() const { return direct_ ? "O_DIRECT" : "buffered (no O_DIRECT here)"; }

private:
    std::string path_;
    int fd_ = -1;
    bool direct_ = false;
};

/* The host: one parameter switches merging; completions are counted. */
std::atomic<uint32_t> g_done{0};
int64_t g_merge = 0;

int64_t para_value(void*, int32_t, uint32_t number)
{
    return number == OS_IO_PARA_SPLIT_MERGE ? g_merge : 0;
}

void io_complete(void*, void*, void*, uint32_t) { g_done.fetch_add(1, std::memory_order_release); }

struct Pages {
    std::vector<uint32_t> order;
    std::vector<uint8_t> records;
    uint8_t* images = nullptr;

    explicit Pages(bool random)
        : order(kPages), records(size_t{kPages} * 256)
    {
        std::iota(order.begin(), order.end(), 0u);
        if (random)
            std::shuffle(order.begin(), order.end(), std::mt19937(42));
        images = static_cast<uint8_t*>(aligned_alloc(4096, size_t{kPages} * kPage));
        for (uint32_t i = 0; i < kPages; i++) {
            memset(images + size_t{i} * kPage, static_cast<int>(i), kPage);
            uint8_t* rec = page(i);
            void* frame = images + size_t{i} * kPage;
            uint16_t space = 1, file = 1;
            memcpy(rec + OS_IO_PAGE_FRAME_OFF, &frame, sizeof frame);
            memcpy(rec + OS_IO_PAGE_SPACE_OFF, &space, 2);
            memcpy(rec + OS_IO_PAGE_FILE_OFF, &file, 2);
            memcpy(rec + OS_IO_PAGE_NO_OFF, &i, 4);
        }
    }
    ~Pages() { free(images); }
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    uint8_t* page(uint32_t no) { return records.data() + size_t{no} * 256; }
    uint8_t* image(uint32_t no) { return images + size_t{no} * kPage; }
};

/* Arguments: I/O thread pairs, random order, merging. */
void BM_AioWrite(benchmark::State& state)
{
    const int32_t pairs = static_cast<int32_t>(state.range(0));
    const bool random = state.range(1) != 0;
    g_merge = state.range(2);
    ScratchFile file;
    if (file.fd() < 0) {
        state.SkipWithError("cannot create the scratch file");
        return;
    }
    Pages pages(random);
    const os_var saved_var = global_os_var;
    const os_hook saved_hook = global_os_hook;
    global_os_var.page_size = kPage;
    global_os_var.io_batch_pages = 16;
    global_os_var.io_thread_count = pairs;
    global_os_hook.para_value = para_value;
    global_os_hook.io_complete = io_complete;
    os_file_sys_init(nullptr);
    for (auto _ : state) {
        g_done.store(0);
        for (uint32_t no : pages.order) {
            os_file_write(nullptr, file.fd(), uint64_t{no} * kPage, pages.image(no), kPage,
                          OS_IO_NOTIFY, pages.page(no));
        }
        while (g_done.load(std::memory_order_acquire) < kPages)
            std::this_thread::yield();
    }
    os_file_sys_destory();
    global_os_hook = saved_hook;
    global_os_var = saved_var;
    state.SetItemsProcessed(state.iterations() * kPages);
    state.SetLabel(file.mode());
}
BENCHMARK(BM_AioWrite)
    ->ArgNames({"pairs", "random", "merge"})
    ->ArgsProduct({{0, 1, 2, 4}, {0, 1}, {0, 1}})
    ->UseRealTime();

/* The reference: the same pages written one by one with pwrite. */
void BM_SyncPwrite(benchmark::State& state)
{
    const bool random = state.range(0) != 0;
    ScratchFile file;
    if (file.fd() < 0) {
        state.SkipWithError("cannot create the scratch file");
        return;
    }
    Pages pages(random);
    for (auto _ : state) {
        for (uint32_t no : pages.order) {
            if (pwrite(file.fd(), pages.image(no), kPage, off_t{no} * kPage) != kPage) {
                state.SkipWithError("pwrite failed");
                return;
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kPages);
    state.SetLabel(file.mode());
}
BENCHMARK(BM_SyncPwrite)->ArgNames({"random"})->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
