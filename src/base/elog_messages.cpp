/* The catalogue of numbered event-log messages and of their Chinese texts.
   The rows are kept by hand in elog_messages.tsv, which the build turns
   into elog_messages.inc; this file embeds them and gives the bounded
   accessors that the event log reads them through. */
#include "base/elog_messages.h"

#include <iterator>

#include "base/event_log.h"

extern "C" {
#include "base/elog_messages.inc"
}

namespace {

constexpr int32_t kItemCount = static_cast<int32_t>(std::size(elog_arr));
constexpr int32_t kInfoTextCount = static_cast<int32_t>(std::size(elog_info_texts));

static_assert(kItemCount == 615, "the message table has 615 rows");
static_assert(kInfoTextCount == ELOG_INFO_ARR_ROWS, "one Chinese row per slot of the event log");

}  // namespace

extern "C" int32_t elog_arr_get_count(void) { return kItemCount; }

extern "C" const elog_item* elog_get_item(int32_t i) {
    if (i < 0 || i >= kItemCount) return nullptr;
    return &elog_arr[i];
}

extern "C" int32_t elog_info_texts_get_count(void) { return kInfoTextCount; }
