/* What the configuration-file modules of this folder share and show to no
   one else: the result codes they answer, the marks of archive settings a
   file leaves out, and a few text tests and copies. */
#ifndef ZIZ_INSTCFG_INSTCFG_LOCAL_H
#define ZIZ_INSTCFG_INSTCFG_LOCAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <strings.h>

#include "base/text_util.h"
#include "params/ini_info.h"

namespace ziz_instcfg {

/* Result codes. Some codes go by two names, each as the modules that
   answer it tell the failure. */
constexpr int32_t kKeyPlace = -104;  // a key outside the sections it may stand in
constexpr int32_t kNoSection = -104; // a key of no section where one is needed
constexpr int32_t kNoFile = -140;
constexpr int32_t kNoMemory = -503;
constexpr int32_t kNoSpace = -523;
constexpr int32_t kNoHook = -543;
constexpr int32_t kDuplicate = -801;
constexpr int32_t kBadKey = -802;
constexpr int32_t kBadValue = -803;
constexpr int32_t kNoTimer = -823;
constexpr int32_t kBadSection = -840;
constexpr int32_t kBadName = -840;
constexpr int32_t kFull = -860;
constexpr int32_t kSameInst = -908;
constexpr int32_t kBadIp = -2158;
constexpr int32_t kBadParam = -2206;
constexpr int32_t kBadMessage = -6006;
constexpr int32_t kBadBlock = -6006;
constexpr int32_t kNoMalSite = -9501;

/* The archive configuration's own codes. */
constexpr int32_t kDestUsed = -806;
constexpr int32_t kBadType = -807;
constexpr int32_t kBadDest = -808;
constexpr int32_t kNoLocal = -811;
constexpr int32_t kTooLong = -951;
constexpr int32_t kSelf = -952;
constexpr int32_t kNotFound = -953;
constexpr int32_t kNoMal = -9501;

/* An archive setting the file does not give. */
constexpr uint16_t kUnset16 = 65535;
constexpr uint32_t kUnset32 = 0xFFFFFFFFu;

using ziz::copy_text;

/* Doubly linked lists whose owner keeps the first and last item. */
template <typename T> void list_append(T** first, T** last, T* item)
{
    item->prev = *last;
    item->next = nullptr;
    (*last != nullptr ? (*last)->next : *first) = item;
    *last = item;
}

template <typename T> void list_unlink(T** first, T** last, T* item)
{
    (item->prev != nullptr ? item->prev->next : *first) = item->next;
    (item->next != nullptr ? item->next->prev : *last) = item->prev;
}

/* Names of instances and sites compare without case. */
inline bool same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

/* Whether a zq.ini switch is on. */
inline bool param(void* ctx, uint32_t no) { return ini_get_value2(ctx, no) != 0; }

} // namespace ziz_instcfg

#endif
