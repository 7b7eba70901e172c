/* The client's answer to the host files' question about a service: reads
   the service file afresh (it may have changed since start-up) and hands
   over the server list of every service of the name. */
#include "client/svc_lookup.h"

#include <strings.h>

#include "client/svc_conf.h"
#include "common/svc_lookup.h"

namespace {

int32_t svc_servers_of(const char* name, ziz_common::svc_servers_each_fn each, void* arg)
{
    conf_global_conf conf;
    conf_get_global_conf_value(CONF_FAMILY_ZPI, &conf);
    int32_t count = 0;
    for (const conf_svc_node* n = conf.svc_first; n != nullptr; n = n->next) {
        if (n->name == nullptr || name == nullptr || strcasecmp(n->name, name) != 0)
            continue;
        each(arg, n->svr_lst != nullptr ? n->svr_lst : "");
        ++count;
    }
    conf_destroy_global_conf(&conf);
    return count;
}

}  // namespace

void zpi_svc_lookup_install(void)
{
    ziz_common::svc_servers_lookup_install(&svc_servers_of);
}
