/* The settings of the client service file, one row per setting: its names
   and families, its field, how a value is read, its unset value, the module
   setter that start-up hands it to and how a host sees it described. The
   reader looks keys up and fills and frees records through the rows;
   start-up applies them and describes the module by them. C++ only. */
#ifndef ZIZ_CLIENT_SVC_CONF_KEYS_H
#define ZIZ_CLIENT_SVC_CONF_KEYS_H

#include <stdint.h>

#include <string>
#include <string_view>

#include "client/svc_conf.h"

namespace ziz_conf {

class ParseAids;
struct Setting;

/* What the key of a KEY=(value) line names. */
enum class KeyKind : uint8_t {
    kSetting,     /* a row of the table */
    kOtherDriver, /* a key of another driver that shares the file: skipped */
    kService,     /* any other key: the line defines a service */
};

struct Key {
    KeyKind kind = KeyKind::kService;
    const Setting* setting = nullptr;
    uint32_t family = 0; /* of the name used: the mask bits that store it, 0 any */
};

Key find_key(std::string_view name);
/* Only a few values may hold parentheses of their own. */
bool value_nests(const Key& key);

/* Stores a value of the part before the first section: a per-service
   setting into the record's own conf_svc_conf, the others into the
   record. aids may be NULL. False when the family mask does not take it. */
bool store_file_wide(const Key& key, uint32_t family, conf_global_conf* conf,
    std::string_view value, ParseAids* aids);
/* Stores a per-service value into a section's record; false for any other
   key or when the mask does not take it. */
bool store_in_service(const Key& key, uint32_t family, conf_svc_conf* conf,
    std::string_view value, ParseAids* aids);

/* Every file-wide value that the record gives, in table order, to the
   module setter of its row. Owned lists and arrays move into the module
   and their fields are cleared. */
void apply_to_module(conf_global_conf* conf);
/* The per-service tables of one service that has its own settings. */
void apply_service_to_module(const conf_svc_node* node);

/* The module's settings as a host sees them: the service file read, one
   "KEY = value" line per described row and the services. */
void describe(std::string& out);

} // namespace ziz_conf

#endif
