/*
 * Polling for a condition that another thread brings about, with a limit, for
 * tests of asynchronous work.
 */
#ifndef ZIZ_TEST_WAIT_H
#define ZIZ_TEST_WAIT_H

#include <chrono>
#include <functional>
#include <thread>

namespace ziz_test {

/* True as soon as done() holds; false when it still does not after ms. */
inline bool wait_until(const std::function<bool()>& done, int ms)
{
    for (int i = 0; i < ms / 2; i++) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

}  // namespace ziz_test

#endif
