// The client error texts as a port keeps them after a failure.
#include <gtest/gtest.h>

#include <string.h>

#include "net/comm_port.h"

namespace {

TEST(NetClientErrors, FormattedIntoThePort)
{
    comm_port port;
    memset(&port, 0, sizeof port);
    // The arguments after the number fill the text in this order: host, port, errno. Here 5236
    // lands in port(5236) and 111 in errno(111).
    comm_port_set_client_error(&port, CR_CONN_HOST_ERROR, "db1.example", 5236, 111);
    EXPECT_EQ(port.err_no, 2003);
    EXPECT_STREQ(port.err_text, "Can't connect to ZQ server on 'db1.example' port(5236) errno(111)");

    // The path is cut at 100 characters and the whole text at 511.
    const std::string path(150, 'p');
    // With 49 characters before the path, 100 kept and 5 after it, the text is 154 characters
    // long, so the cut of the path alone shapes it.
    comm_port_set_client_error(&port, CR_CONNECTION_ERROR, path.c_str(), 2);
    EXPECT_EQ(port.err_no, 2002);
    EXPECT_EQ(std::string(port.err_text),
              "Can't connect to local ZQ server through socket '" + std::string(100, 'p') +
                  "' (2)");
}

TEST(NetClientErrors, TextsByNumber)
{
    // Texts come back as raw formats, with %d still in place. 2014 is a gap inside the known
    // range, while 1999 and 2024 lie just outside it.
    const struct {
        int32_t number;
        const char* text;
    } cases[] = {
        {2000, "Unknown Client error"},
        {2001, "Can't create UNIX socket (%d)"},
        {2004, "Can't create TCP/IP socket (%d)"},
        {2008, "ZQ client ran out of memory"},
        {2013, "SSL connection error"},
        {2014, "Unknown Client error"},
        {2015, "CR_BAD_HOST_ERROR"},
        {2019, "CR_RDMA_CREATE_EVENT_CHNL_ERROR"},
        {2023, "CR_RDMA_WC_FAILED"},
        {1999, "Unknown Client error"},
        {2024, "Unknown Client error"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(zq_client_error_text(c.number), c.text) << c.number;
}

}  // namespace
