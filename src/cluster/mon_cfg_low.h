/* What the two monitor records share beyond their layouts: their lists of
   groups and instances, kept, searched and freed the same way. */
#ifndef ZIZ_CLUSTER_MON_CFG_LOW_H
#define ZIZ_CLUSTER_MON_CFG_LOW_H

#include <strings.h>

#include <string>

#include "cluster/mon_cfg.h"
#include "os/os_memory.h"

namespace ziz_cluster {

template <typename T>
void mon_list_append(T*& first, T*& last, uint32_t& count, T* item)
{
    item->prev = last;
    item->next = nullptr;
    if (last != nullptr)
        last->next = item;
    else
        first = item;
    last = item;
    count++;
}

/* The group of that name, else the instance of that name. */
template <typename Sys>
void* mon_list_find(Sys* sys, const char* name)
{
    for (auto* g = sys->grp_first; g != nullptr; g = g->next)
        if (strcasecmp(g->name, name) == 0)
            return g;
    for (auto* i = sys->inst_first; i != nullptr; i = i->next)
        if (strcasecmp(i->name, name) == 0)
            return i;
    return nullptr;
}

/* Frees every group and instance; the settings stay. */
template <typename Sys>
void mon_list_free(Sys* sys)
{
    for (auto* g = sys->grp_first; g != nullptr;) {
        auto* next = g->next;
        os_free(g);
        g = next;
    }
    for (auto* i = sys->inst_first; i != nullptr;) {
        auto* next = i->next;
        os_free(i);
        i = next;
    }
    sys->n_grp = 0;
    sys->grp_first = sys->grp_last = nullptr;
    sys->n_inst = 0;
    sys->inst_first = sys->inst_last = nullptr;
}

/* A MON_DW_IP value as the line holds it: the addresses joined by "/",
   each host (as host_of(a) writes it) and port, inside "(p," and ")" for a
   takeover priority of 1 to 7, bare for 8. */
template <typename Line, typename HostOf>
std::string mon_dw_ip_text(const Line& line, uint32_t max_addr, HostOf host_of)
{
    std::string v;
    const bool wrapped = line.priority >= 1 && line.priority <= 7;
    if (wrapped)
        v = "(" + std::to_string(line.priority) + ",";
    for (uint32_t a = 0; a < line.n_addr && a < max_addr; a++) {
        if (a != 0)
            v += "/";
        v += host_of(a) + ":" + std::to_string(line.ports[a]);
    }
    if (wrapped)
        v += ")";
    return v;
}

}  // namespace ziz_cluster

#endif
