/* The doubly linked lists of the control-file records (previous and next
   link in each element; head, tail and count in the owner) and their zeroed
   allocation, shared by the image parser and the content operations. */
#ifndef ZIZ_CTLFILE_CTL_LIST_H
#define ZIZ_CTLFILE_CTL_LIST_H

#include <stdint.h>
#include <string.h>

#include "ctlfile/ctl_image.h"

namespace ziz_ctlfile {

template <typename T> T* make_zeroed()
{
    void* p = ctl_mem_alloc(sizeof(T));
    if (p != nullptr)
        memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

template <typename T> void list_append(T* e, T*& first, T*& last, uint32_t& count)
{
    e->prev = last;
    e->next = nullptr;
    (last != nullptr ? last->next : first) = e;
    last = e;
    count++;
}

template <typename T> void list_unlink(T* e, T*& first, T*& last, uint32_t& count)
{
    (e->prev != nullptr ? e->prev->next : first) = e->next;
    (e->next != nullptr ? e->next->prev : last) = e->prev;
    e->prev = e->next = nullptr;
    count--;
}

} // namespace ziz_ctlfile

#endif
