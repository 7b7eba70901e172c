/* The service file through its public reader on arbitrary bytes, under any
   family mask: the service list is well linked, counted and free of names
   that repeat (in any case), each service is found by its name, every flag
   holds 0, 1 or its unset value, texts are terminated within their fields,
   remap lists hold what they count, and reading the same bytes again, or
   with CR LF line ends, gives the same record. */
#include <strings.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "client/svc_conf.h"
#include "fuzz_check.h"

namespace {

bool flag_ok(uint32_t v)
{
    return v == 0 || v == 1 || v == CONF_UNSET_FLAG;
}

void check_settings(const conf_svc_conf& s)
{
    for (uint32_t v : {s.compress_msg, s.login_encrypt, s.enable_rs_cache, s.dec2doub, s.char_chk,
                       s.rw_separate, s.ipv6_zid_flag, s.login_zsc_ctrl, s.prepare_optimize,
                       s.msg_validate, s.ukey_login})
        FUZZ_CHECK(flag_ok(v));
    FUZZ_CHECK(ziz_fuzz::terminated(s.ipv6_zid, sizeof s.ipv6_zid));
    FUZZ_CHECK(ziz_fuzz::terminated(s.login_certificate, sizeof s.login_certificate));
    FUZZ_CHECK(ziz_fuzz::terminated(s.shake_crypto, sizeof s.shake_crypto));
    FUZZ_CHECK((s.reconnect_errors == nullptr) == (s.reconnect_error_count == 0));
    if (s.key_words != nullptr)
        FUZZ_CHECK(std::strlen(s.key_words) < (1u << 20));
}

uint32_t check_remaps(const conf_remap_lst* list)
{
    if (list == nullptr)
        return 0;
    int32_t n = 0;
    const conf_remap_obj* prev = nullptr;
    for (const conf_remap_obj* o = list->first; o != nullptr; prev = o, o = o->next, ++n) {
        FUZZ_CHECK(o->prev == prev);
        FUZZ_CHECK(std::strlen(o->from) <= CONF_REMAP_SIDE_MAX_LEN);
        FUZZ_CHECK(std::strlen(o->to) <= CONF_REMAP_SIDE_MAX_LEN);
    }
    FUZZ_CHECK(list->last == prev && list->count == n);
    return static_cast<uint32_t>(n);
}

/* The record, summarised into text so that two readings compare. */
std::string check_record(conf_global_conf* conf)
{
    check_settings(conf->svc_conf);
    FUZZ_CHECK(flag_ok(conf->use_con_pool) && flag_ok(conf->zpi_tcp_detect) &&
               flag_ok(conf->dummy) && flag_ok(conf->direct) && flag_ok(conf->xa_trace));
    FUZZ_CHECK(ziz_fuzz::terminated(conf->wallet_location, sizeof conf->wallet_location));
    FUZZ_CHECK(ziz_fuzz::terminated(conf->libssl_load_path, sizeof conf->libssl_load_path));
    std::string summary = std::to_string(check_remaps(conf->address_remap)) + "/" +
                          std::to_string(check_remaps(conf->user_remap));
    std::set<std::string> names;
    uint32_t n = 0;
    const conf_svc_node* prev = nullptr;
    for (conf_svc_node* node = conf->svc_first; node != nullptr; prev = node, node = node->next, ++n) {
        FUZZ_CHECK(node->prev == prev);
        std::string folded(node->name);
        for (char& c : folded)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        FUZZ_CHECK(names.insert(folded).second);
        FUZZ_CHECK(conf_get_svc_node(conf, node->name, static_cast<uint32_t>(std::strlen(node->name))) == node);
        if (node->conf != nullptr)
            check_settings(*node->conf);
        summary += "|" + std::string(node->name) + "=" + node->svr_lst;
    }
    FUZZ_CHECK(conf->svc_last == prev && conf->svc_count == n);
    summary += "|" + std::to_string(conf->svc_conf.compress_msg) + "," +
               std::to_string(conf->svc_conf.language) + "," + std::to_string(conf->svc_conf.char_code) +
               "," + std::to_string(conf->con_cache_size) + "," + conf->wallet_location;
    return summary;
}

std::string read_record(uint32_t family, const std::string& text)
{
    /* The bytes in a block of exactly their size: no terminator to lean on. */
    std::unique_ptr<char[]> bytes(new char[text.size()]);
    std::memcpy(bytes.get(), text.data(), text.size());
    auto conf = std::make_unique<conf_global_conf>();
    conf_init_global_conf(conf.get());
    conf_read_contains_svc_node(family, conf.get(), bytes.get(), text.size());
    std::string summary = check_record(conf.get());
    conf_destroy_global_conf(conf.get());
    return summary;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const uint32_t family = in.ConsumeIntegralInRange<uint32_t>(0, 511);
    const std::string text = in.ConsumeRemainingBytesAsString();
    const std::string first = read_record(family, text);
    FUZZ_CHECK(read_record(family, text) == first);
    if (text.find('\r') == std::string::npos) {
        std::string crlf;
        for (char c : text) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        FUZZ_CHECK(read_record(family, crlf) == first);
    }
    return 0;
}
