/*
 * The client error texts of the transports (zq_client_errors): a failure
 * stores its number and the formatted text in the port, so that the client
 * core can report it after the connect or exchange has given up.
 */
#include <stdarg.h>
#include <stdio.h>

#include "net/comm_port.h"

namespace {

// Row n is number 2000 + n; 2014 has no text of its own.
constexpr const char* kClientErrors[] = {
    "Unknown Client error",
    "Can't create UNIX socket (%d)",
    "Can't connect to local ZQ server through socket '%-.100s' (%d)",
    "Can't connect to ZQ server on '%-.100s' port(%d) errno(%d)",
    "Can't create TCP/IP socket (%d)",
    "Unknown ZQ server host '%-.100s' (%d)",
    "ZQ server has gone away",
    "Protocol mismatch; server version = %d, client version = %d",
    "ZQ client ran out of memory",
    "Wrong host info",
    "Localhost via UNIX socket",
    "%-.100s via TCP/IP",
    "Error in server handshake",
    "SSL connection error",
    nullptr,
    "CR_BAD_HOST_ERROR",
    "CR_OUT_OF_RESOURCES",
    "CR_HOST_IS_BLOCKED",
    "CR_SIMPLE_CONNECTION_ERROR",
    "CR_RDMA_CREATE_EVENT_CHNL_ERROR",
    "CR_RDMA_CREATE_EP_ERROR",
    "CR_RDMA_BUILD_CONNECTION_ERROR",
    "CR_RDMA_CONNECT_ERROR",
    "CR_RDMA_WC_FAILED",
};
static_assert(sizeof kClientErrors / sizeof kClientErrors[0] == CR_MAX_ERROR - CR_MIN_ERROR + 1);

}  // namespace

const char* zq_client_error_text(int32_t number)
{
    if (number < CR_MIN_ERROR || number > CR_MAX_ERROR ||
        kClientErrors[number - CR_MIN_ERROR] == nullptr)
        return kClientErrors[0];
    return kClientErrors[number - CR_MIN_ERROR];
}

void comm_port_set_client_error(comm_port* port, int32_t number, ...)
{
    port->err_no = number;
    va_list args;
    va_start(args, number);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    vsnprintf(port->err_text, sizeof port->err_text, zq_client_error_text(number), args);
#pragma GCC diagnostic pop
    va_end(args);
}
