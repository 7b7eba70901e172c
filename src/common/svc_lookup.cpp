/* The slot for the client's service-file look-up: a pointer that the client
   writes at its start-up and readers load, so a reader on another thread
   sees either no look-up or a whole one. */
#include "common/svc_lookup.h"

#include <atomic>

namespace {

std::atomic<ziz_common::svc_servers_lookup_fn> g_svc_lookup{nullptr};

}  // namespace

namespace ziz_common {

void svc_servers_lookup_install(svc_servers_lookup_fn fn)
{
    g_svc_lookup.store(fn, std::memory_order_release);
}

int32_t svc_servers_lookup(const char* name, svc_servers_each_fn each, void* arg)
{
    const svc_servers_lookup_fn fn = g_svc_lookup.load(std::memory_order_acquire);
    return fn != nullptr ? fn(name, each, arg) : 0;
}

}  // namespace ziz_common
