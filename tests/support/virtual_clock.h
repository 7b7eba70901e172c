/* A clock that tests move by hand: the system-call table's clock_gettime
   answers the real time plus an offset, nanosleep adds its length to the
   offset instead of sleeping (and notes it), and timed condition waits
   take their deadline back by the offset, so that a waiting thread still
   wakes on time. Time-outs of minutes then pass in a moment. */
#ifndef ZIZ_TESTS_SUPPORT_VIRTUAL_CLOCK_H
#define ZIZ_TESTS_SUPPORT_VIRTUAL_CLOCK_H

#include <cstdint>
#include <vector>

#include "seam.h"

namespace ziz_test {

class VirtualClock {
public:
    VirtualClock();
    ~VirtualClock();
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    void advance_ms(uint64_t ms);
    /* The sleeps asked for so far, in milliseconds (rounded down), in order. */
    std::vector<uint64_t> sleeps() const;
    void clear_sleeps();

private:
    ScopedSeam seam_;
};

}  // namespace ziz_test

#endif
