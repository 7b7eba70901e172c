/*
 * Release of a port's external-cipher session through the library that
 * made it.
 */
#include "net/comm_psess.h"

#include "crypto/cyt_ext.h"

extern "C" {

void comm_port_free_psess(comm_port* port, const char* library_name)
{
    if (port == nullptr || port->ext_session == nullptr || library_name == nullptr ||
        library_name[0] == '\0')
        return;
    cyt_crypto_lib* lib = cyt_find_crypto(library_name, CYT_EXT_TYPE_CIPHER);
    if (lib == nullptr)
        return;
    auto destroy =
        reinterpret_cast<cyt_ext_trans_destroy_fn>(lib->funcs[CYT_EXT_CIPHER_TRANS_DESTROY_KEY]);
    if (destroy == nullptr)
        return;
    destroy(port->ext_session);
    port->ext_session = nullptr;
}

}  // extern "C"
