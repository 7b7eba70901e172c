/* The doubly linked lists the host-file code keeps (addresses, names):
   a head with count, first and last, nodes with prev and next. */
#ifndef ZIZ_PARAMFILES_LIST_UTIL_H
#define ZIZ_PARAMFILES_LIST_UTIL_H

namespace ziz_paramfiles {

template <typename List, typename Node> void list_append(List* list, Node* node)
{
    node->prev = list->last;
    node->next = nullptr;
    if (list->last != nullptr)
        list->last->next = node;
    else
        list->first = node;
    list->last = node;
    list->count++;
}

} // namespace ziz_paramfiles

#endif
