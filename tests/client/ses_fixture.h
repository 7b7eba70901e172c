/* What the tests of a connection's children and transactions share: a
   test peer with the usual script and a session logged in to it before
   each test. */
#ifndef ZIZ_TESTS_CLIENT_SES_FIXTURE_H
#define ZIZ_TESTS_CLIENT_SES_FIXTURE_H

#include <gtest/gtest.h>

#include "rt_fixture.h"

namespace ziz_test {

class PeerSessionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(s.login(peer.addr()), 0); }
    RtPeer peer;
    RtSession s;
};

}  // namespace ziz_test

#endif
