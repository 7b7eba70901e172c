/* The fake OS-layer host: every slot funnels into FakeOsHost::hit with its
   arguments, so tests of threads, locks and I/O can see what the layer
   passed to its host and steer what the host answers. */
#include "fake_os_host.h"

#include <gtest/gtest.h>

#include <cstring>

namespace ziz_test {
namespace {

// Atomic because hooks may run on other threads while a test creates or destroys the host.
std::atomic<FakeOsHost*> g_os_host{nullptr};
// Only its address matters: it fills slot 7, which holds a data pointer and not a function, so
// there is no s7.
char g_host_data_marker = 0;

uint64_t w(const void* p) { return reinterpret_cast<uintptr_t>(p); }
// A null string becomes an empty text; the pointer among the arguments still tells the two apart.
std::string t(const char* s) { return s ? std::string(s) : std::string(); }

int64_t hit(int slot, std::vector<uint64_t> args, std::vector<std::string> texts = {})
{
    FakeOsHost* host = g_os_host.load();
    if (host == nullptr)
        return 0;
    return host->hit(slot, FakeOsHost::Call{std::move(args), std::move(texts)});
}

void* as_pointer(int64_t v) { return reinterpret_cast<void*>(static_cast<uintptr_t>(v)); }

// The functions are numbered by slot. Each records its arguments in parameter order as 64-bit
// values, and those with a result cut the host's int64_t answer to their own type.
void s0(void* context, void* buffer, void* page, uint32_t flags)
{
    hit(0, {w(context), w(buffer), w(page), flags});
}
void s1(void* context, void* page, void* destination) { hit(1, {w(context), w(page), w(destination)}); }
int32_t s2(void* context, void* page) { return static_cast<int32_t>(hit(2, {w(context), w(page)})); }
void s3(void* context, void* page, void* buffer) { hit(3, {w(context), w(page), w(buffer)}); }
void* s4(void* thread_record, void* info_record, uint64_t type, const char* name,
         const char* description, const char* source_file, int32_t line)
{
    // The texts are copies, so a test can read them after the caller's strings are gone. line is
    // widened through int64_t to keep its sign: -1 is stored as all ones and reads as -1 again
    // when cast back.
    return as_pointer(hit(4,
                          {w(thread_record), w(info_record), type, w(name), w(description),
                           w(source_file), static_cast<uint64_t>(static_cast<int64_t>(line))},
                          {t(name), t(description), t(source_file)}));
}
void s5() { hit(5, {}); }
int64_t s6(void* context, int32_t zero, uint32_t number)
{
    return hit(6, {w(context), static_cast<uint64_t>(static_cast<int64_t>(zero)), number});
}
void* s8(uint32_t cells) { return as_pointer(hit(8, {cells})); }
void s9(void* table) { hit(9, {w(table)}); }
void s10(void* registration, void* session) { hit(10, {w(registration), w(session)}); }
void s11(void* context, uint8_t first, uint8_t second, uint32_t value)
{
    hit(11, {w(context), first, second, value});
}
void s12(void* context, uint32_t value) { hit(12, {w(context), value}); }
uint32_t s13(void* context, uint8_t state, uint32_t value)
{
    return static_cast<uint32_t>(hit(13, {w(context), state, value}));
}
int32_t s14(void* session, uint8_t state) { return static_cast<int32_t>(hit(14, {w(session), state})); }
int32_t s15(void* session) { return static_cast<int32_t>(hit(15, {w(session)})); }
int32_t s16(void* session, int8_t state)
{
    return static_cast<int32_t>(hit(16, {w(session), static_cast<uint64_t>(static_cast<int64_t>(state))}));
}
uint64_t s17(void* thread_record) { return static_cast<uint64_t>(hit(17, {w(thread_record)})); }
int32_t s18(void* session) { return static_cast<int32_t>(hit(18, {w(session)})); }
int32_t s19(void* session) { return static_cast<int32_t>(hit(19, {w(session)})); }
int32_t s20(void* session) { return static_cast<int32_t>(hit(20, {w(session)})); }
int32_t s21(void* context, uint32_t value) { return static_cast<int32_t>(hit(21, {w(context), value})); }
int64_t s22(void* session, uint16_t wait_kind, void* wait_context)
{
    return hit(22, {w(session), wait_kind, w(wait_context)});
}
void s23(void* session, int64_t token) { hit(23, {w(session), static_cast<uint64_t>(token)}); }
int32_t s24(uint32_t feature) { return static_cast<int32_t>(hit(24, {feature})); }
uint16_t s25(void* context, const char* thread_name, uint32_t value)
{
    return static_cast<uint16_t>(hit(25, {w(context), w(thread_name), value}, {t(thread_name)}));
}
int32_t s26() { return static_cast<int32_t>(hit(26, {})); }
int32_t s27() { return static_cast<int32_t>(hit(27, {})); }
void s28(void* context, int32_t number)
{
    hit(28, {w(context), static_cast<uint64_t>(static_cast<int64_t>(number))});
}
void s29(void* session, int32_t code)
{
    hit(29, {w(session), static_cast<uint64_t>(static_cast<int64_t>(code))});
}
void s30(void* context, uint32_t first, uint32_t second, uint32_t third)
{
    hit(30, {w(context), first, second, third});
}
int64_t s31(void* session, uint16_t wait_kind, int32_t flag)
{
    return hit(31, {w(session), wait_kind, static_cast<uint64_t>(static_cast<int64_t>(flag))});
}
void s32(void* session, int64_t saved) { hit(32, {w(session), static_cast<uint64_t>(saved)}); }

}  // namespace

// Registers itself before install, so that the first hook call finds a host. A second host at the
// same time is reported as a test failure and does not take over: calls still reach the first.
FakeOsHost::FakeOsHost()
{
    saved_ = global_os_hook;
    FakeOsHost* expected = nullptr;
    if (!g_os_host.compare_exchange_strong(expected, this))
        ADD_FAILURE() << "two FakeOsHost objects at once";
    install();
}

// Restores the table before giving up the pointer; a call that looks for the host after that gets
// 0. The exchange clears the pointer only if it names this object.
FakeOsHost::~FakeOsHost()
{
    global_os_hook = saved_;
    FakeOsHost* expected = this;
    g_os_host.compare_exchange_strong(expected, nullptr);
}

FakeOsHost* FakeOsHost::current() { return g_os_host.load(); }

void FakeOsHost::install()
{
    // The arguments do not simply follow the slot numbers: 24, 25, 29 and 30 belong to this call,
    // and the second one skips them.
    os_dll_hook_init(s0, s1, s2, s3, s4, s5, s6, &g_host_data_marker, s8, s9, s24, s25, s29, s30);
    os_dll_hook_init_for_exe(s10, s11, s12, s13, s14, s15, s16, s17, s18, s19, s20, s21, s22, s23,
                             s26, s27, s28, s31, s32);
}

void FakeOsHost::remove_slot(int slot)
{
    if (slot < 0 || slot >= OS_HOOK_SLOT_COUNT) {
        ADD_FAILURE() << "no OS hook slot " << slot;
        return;
    }
    // Every slot is pointer-sized and in slot order, so slot n lies at
    // n pointers from the start of the table.
    void* empty = nullptr;
    // The slots have different function types, so the null is copied in as bytes. With 8-byte
    // pointers, slot 3 starts at byte 24.
    std::memcpy(reinterpret_cast<char*>(&global_os_hook) + slot * sizeof(void*), &empty,
                sizeof(void*));
}

void FakeOsHost::set_answer(int slot, int64_t answer)
{
    std::lock_guard<std::mutex> guard(lock_);
    answers_.at(slot) = answer;
}

// A handler takes precedence over the fixed answer, and setting an empty one brings that answer
// back.
void FakeOsHost::set_handler(int slot, Handler handler)
{
    std::lock_guard<std::mutex> guard(lock_);
    handlers_.at(slot) = std::move(handler);
}

int64_t FakeOsHost::calls(int slot) const { return calls_.at(slot).load(); }

FakeOsHost::Call FakeOsHost::last(int slot) const
{
    std::lock_guard<std::mutex> guard(lock_);
    return last_.at(slot);
}

// Forgets counts and recorded calls but keeps the answers and handlers.
void FakeOsHost::reset()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (int i = 0; i < OS_HOOK_SLOT_COUNT; ++i) {
        calls_[i] = 0;
        last_[i] = Call{};
    }
}

// Records the call and copies the handler and answer under the lock, then runs the handler after
// releasing it. A handler may therefore call set_answer or last, or trigger another hook, without
// blocking on lock_. Handlers can run on several threads at once and must protect their own data.
int64_t FakeOsHost::hit(int slot, Call call)
{
    Handler handler;
    int64_t answer;
    {
        std::lock_guard<std::mutex> guard(lock_);
        calls_[slot].fetch_add(1);
        last_[slot] = call;
        handler = handlers_[slot];
        answer = answers_[slot];
    }
    return handler ? handler(call) : answer;
}

}  // namespace ziz_test
