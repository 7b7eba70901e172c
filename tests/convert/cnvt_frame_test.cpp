/* The dispatchers' own rules: lengths, refused C types, BFILE routes,
   empty values, blank text, DEFAULT of an unbounded DEC, and the per-row
   bookkeeping of batches. */
#include <gtest/gtest.h>

#include "conv_builders.h"
#include "convert/cnvt_frame.h"

namespace {

using namespace ziz_test;

}  // namespace
