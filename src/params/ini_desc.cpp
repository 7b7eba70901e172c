/* The long descriptions of the query and optimizer parameters in the three
   languages of the server's messages, made from ini_desc.tsv. */
#include <iterator>

#include "params/ini_info.h"

extern "C" {

#include "params/ini_desc.inc"

uint32_t ini_get_desc_count(void) { return static_cast<uint32_t>(std::size(zqini_desc_array)); }

const zqini_desc* ini_get_desc_array_info(void) { return zqini_desc_array; }

} // extern "C"
