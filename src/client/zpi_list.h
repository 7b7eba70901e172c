/* The doubly linked lists of the client's records: a list record with
   count, first and last, and elements with prev and next links. The module
   state and the server-list code keep their lists this way. C++ only. */
#ifndef ZIZ_CLIENT_ZPI_LIST_H
#define ZIZ_CLIENT_ZPI_LIST_H

namespace ziz_list {

template <typename List, typename Ele>
void append(List& list, Ele* e)
{
    e->next = nullptr;
    e->prev = list.last;
    (list.last != nullptr ? list.last->next : list.first) = e;
    list.last = e;
    list.count++;
}

template <typename List, typename Ele>
void push_front(List& list, Ele* e)
{
    e->prev = nullptr;
    e->next = list.first;
    (list.first != nullptr ? list.first->prev : list.last) = e;
    list.first = e;
    list.count++;
}

template <typename List, typename Ele>
void unlink(List& list, Ele* e)
{
    (e->prev != nullptr ? e->prev->next : list.first) = e->next;
    (e->next != nullptr ? e->next->prev : list.last) = e->prev;
    e->prev = e->next = nullptr;
    list.count--;
}

template <typename List>
void clear(List& list)
{
    list.count = 0;
    list.first = nullptr;
    list.last = nullptr;
}

} // namespace ziz_list

#endif
