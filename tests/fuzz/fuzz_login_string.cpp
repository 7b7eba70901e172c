/* The login-string grammar on arbitrary text: the parse answers one of its
   codes, fills terminated fields within their buffers, gives the caller's
   text back as it was, and reads the same whatever the role clause and
   options words hold; quoting a word and removing the quotes again gives
   the word back; an options word read twice gives the same options. */
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "base/login_string.h"
#include "fuzz_check.h"

namespace {

void check_resolve(const std::string& text, int32_t allow_key, int32_t parse_role)
{
    std::unique_ptr<char[]> owned(new char[text.size() + 1]);
    std::memcpy(owned.get(), text.c_str(), text.size() + 1);
    char user[UTL_UID_FIELD_SIZE], password[UTL_UID_FIELD_SIZE], server[UTL_UID_FIELD_SIZE];
    auto options = std::make_unique<utl_uid_ext>();
    utl_init_uid_ext(options.get());
    int32_t given = -1;
    const int32_t rc = utl_resolve_userid(owned.get(), allow_key, parse_role, user, password, server,
                                          options.get(), &given);
    FUZZ_CHECK(rc >= 0 && rc <= 3);
    /* The text comes back as it was, but for blanks that only trail it:
       the body is cut at the first of them for good. */
    const size_t kept = std::strlen(owned.get());
    FUZZ_CHECK(std::memcmp(owned.get(), text.c_str(), kept) == 0);
    if (kept < text.size())
        FUZZ_CHECK(parse_role != 0 && text.find_first_not_of(' ', kept) == std::string::npos);
    FUZZ_CHECK(std::memcmp(owned.get() + kept + 1, text.c_str() + kept + 1,
                           text.size() - std::min(text.size(), kept + 1)) == 0);
    if (rc == 0 || rc == 3) {
        FUZZ_CHECK(ziz_fuzz::terminated(user, sizeof user) && ziz_fuzz::terminated(password, sizeof password) &&
                   ziz_fuzz::terminated(server, sizeof server));
        FUZZ_CHECK(given == 0 || given == 1);
        FUZZ_CHECK(options->pass_through_len <= UTL_UID_PASS_THROUGH_MAX);
        FUZZ_CHECK(ziz_fuzz::terminated(options->ssl_path, sizeof options->ssl_path) &&
                   ziz_fuzz::terminated(options->ssl_pwd, sizeof options->ssl_pwd) &&
                   ziz_fuzz::terminated(options->ukey_name, sizeof options->ukey_name) &&
                   ziz_fuzz::terminated(options->ukey_pin, sizeof options->ukey_pin) &&
                   ziz_fuzz::terminated(options->shake_crypto, sizeof options->shake_crypto) &&
                   ziz_fuzz::terminated(options->user_new_pwd, sizeof options->user_new_pwd));
        FUZZ_CHECK(options->role >= -1 && options->role <= UTL_OSAUTH_USERS);
        if (options->pass_through_len > 0) {
            auto server_options = std::make_unique<utl_esvr>();
            utl_init_esvr(server_options.get());
            const int32_t r = utl_resolve_esvr_option(options->pass_through, options->pass_through_len,
                                                      server_options.get());
            FUZZ_CHECK(r == 0 || r == 128);
        }
    }

    /* The body parse alone never fails differently for the same text. */
    char u2[UTL_UID_FIELD_SIZE], p2[UTL_UID_FIELD_SIZE], s2[UTL_UID_FIELD_SIZE];
    auto o1 = std::make_unique<utl_uid_ext>();
    auto o2 = std::make_unique<utl_uid_ext>();
    utl_init_uid_ext(o1.get());
    utl_init_uid_ext(o2.get());
    utl_uid_state state = UTL_UID_STATE_END;
    const int32_t low = utl_resolve_userid_low(text.c_str(), user, password, server, o1.get(), &state);
    FUZZ_CHECK(low >= 0 && low <= 2);
    FUZZ_CHECK(utl_resolve_userid_low(text.c_str(), u2, p2, s2, o2.get(), nullptr) == low);
    if (low == 0)
        FUZZ_CHECK(std::strcmp(user, u2) == 0 && std::strcmp(password, p2) == 0 &&
                   std::strcmp(server, s2) == 0 && o1->pass_through_len == o2->pass_through_len &&
                   std::memcmp(o1->pass_through, o2->pass_through, o1->pass_through_len) == 0);
}

/* The inside of a quoted word, its double quotes doubled, comes back as
   the word, and only when it fits. */
void check_quoting(const std::string& raw, uint32_t size)
{
    std::string word = raw;
    word.erase(std::remove(word.begin(), word.end(), '\0'), word.end());
    std::string inside;
    for (char c : word) {
        inside += c;
        if (c == '"')
            inside += '"';
    }
    const std::string quoted = "\"" + inside + "\"";
    std::unique_ptr<char[]> out(new char[size]);
    const int32_t n = utl_userid_remove_filter(inside.data(), static_cast<uint32_t>(inside.size()),
                                               out.get(), size);
    if (word.size() + 1 <= size) {
        FUZZ_CHECK(n == static_cast<int32_t>(word.size()));
        FUZZ_CHECK(std::string(out.get()) == word);
    } else {
        FUZZ_CHECK(n == -1);
    }
    /* The word reader steps over exactly the quoted word. */
    const std::string line = quoted + "/x";
    uint32_t length = 0;
    char separator = 0;
    if (utl_get_userid_word(line.c_str(), UTL_UID_STATE_USER, &length, &separator) == 0) {
        FUZZ_CHECK(length == quoted.size());
        FUZZ_CHECK(separator == '/');
    }
}

void check_options_word(const std::string& text)
{
    auto a = std::make_unique<utl_uid_ext>();
    auto b = std::make_unique<utl_uid_ext>();
    utl_init_uid_ext(a.get());
    utl_init_uid_ext(b.get());
    const int32_t ra = utl_resolve_uid_ext(text.data(), static_cast<uint32_t>(text.size()), a.get());
    FUZZ_CHECK(ra >= 0 && ra <= 2);
    FUZZ_CHECK(utl_resolve_uid_ext(text.data(), static_cast<uint32_t>(text.size()), b.get()) == ra);
    FUZZ_CHECK(a->pass_through_len == b->pass_through_len && a->role == b->role &&
               a->inet_type == b->inet_type && a->mpp_type == b->mpp_type);
    /* The comma list is stepped over item by item without running past it. */
    uint32_t at = 0;
    while (at < text.size()) {
        uint32_t item = 0;
        const uint32_t step = utl_get_one_ext_item(text.data() + at, static_cast<uint32_t>(text.size() - at), &item);
        FUZZ_CHECK(step > 0 && item <= step && at + step <= text.size());
        at += step;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const int32_t allow_key = in.ConsumeBool() ? 1 : 0;
    const int32_t parse_role = in.ConsumeBool() ? 1 : 0;
    const uint32_t room = in.ConsumeIntegralInRange<uint32_t>(1, 300);
    std::string text = in.ConsumeRemainingBytesAsString();
    const std::string with_nul = text;
    text = text.substr(0, text.find('\0'));
    check_resolve(text, allow_key, parse_role);
    check_quoting(with_nul, room);
    check_options_word(with_nul);
    return 0;
}
