// A port's external-cipher session given back to the library that made it.
#include <gtest/gtest.h>

#include <string.h>

#include "ext_cipher_fixture.h"
#include "net/comm_port.h"
#include "net/comm_psess.h"

namespace {

using ziz_test::ExtLibTest;

TEST_F(ExtLibTest, APortsSessionGoesBackToItsLibraryByName)
{
    std::string lib = plant("libfake.so");
    std::string no_free = plant("libnofree.so");
    configure(no_free, "NOFREE", 1, "6700,NOFREE_ROW,1,16,16,0,16");
    drop(no_free, "cipher_trans_destroy_key");
    start();

    char session[] = "S42";
    struct Case {
        const char* name;
        bool freed;
    } cases[] = {
        {"", false},          // no name: the session stays
        {nullptr, false},
        {"UNKNOWN", false},   // no such library
        {"NOFREE", false},    // a library without a session-free function
        {"fakecrypt", true},  // found whatever the letter case
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(none)");
        comm_port port;
        comm_port_init(&port);
        port.ext_session = session;
        const int before = count(lib, "session");
        comm_port_free_psess(&port, c.name);
        EXPECT_EQ(port.ext_session, c.freed ? nullptr : session);
        EXPECT_EQ(count(lib, "session"), before + (c.freed ? 1 : 0));
    }
    EXPECT_NE(trace(lib).find("session S42;"), std::string::npos) << trace(lib);

    // A port without a session calls nothing.
    comm_port port;
    comm_port_init(&port);
    comm_port_free_psess(&port, "FAKECRYPT");
    EXPECT_EQ(count(lib, "session"), 1);
    comm_port_free_psess(nullptr, "FAKECRYPT");
}

}  // namespace
