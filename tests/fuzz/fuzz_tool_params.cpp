/* The tool-parameter analyser on arbitrary argument lists: each argument
   splits into the key and value it spells, the analysis of a table with
   every value type answers success or "Invalid parameter" with a message
   that fits its buffer and carries no '%' of an argument, and what it stores
   keeps to each parameter's type and range. */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/tool_params.h"
#include "fuzz_check.h"

namespace {

// Decodes one argument into guarded buffers and compares the split with the first '='. "A=B=C"
// must give the key "A" and the value "B=C", while "=5" and "U32=" must be refused. Without a '='
// either answer is accepted, as long as the buffers hold.
void check_decode(const std::string& argument)
{
    // A block of exactly the text and its NUL, so that a read past the terminator leaves the
    // allocation.
    std::unique_ptr<char[]> arg(new char[argument.size() + 1]);
    std::memcpy(arg.get(), argument.c_str(), argument.size() + 1);
    // The extra last byte is a guard: it holds 0x7E and must still do so after the call, which
    // shows a write one past the size.
    std::vector<char> key(UTL_ARGV_KEY_SIZE + 1, '\x7E');
    std::vector<char> value(UTL_ARGV_VALUE_SIZE + 1, '\x7E');
    const int32_t rc = utl_decode_argv(arg.get(), key.data(), value.data(), "dmfuzz");
    FUZZ_CHECK(rc == 0 || rc == 1);
    FUZZ_CHECK(key[UTL_ARGV_KEY_SIZE] == '\x7E' && value[UTL_ARGV_VALUE_SIZE] == '\x7E');
    FUZZ_CHECK(std::memchr(key.data(), '\0', UTL_ARGV_KEY_SIZE) != nullptr);
    // The key bound is strict because the key field must also hold a terminator.
    const size_t equals = argument.find('=');
    if (equals != std::string::npos && equals > 0 && equals < UTL_ARGV_KEY_SIZE &&
        equals + 1 < argument.size()) {
        FUZZ_CHECK(rc == 1);
        FUZZ_CHECK(std::string(key.data()) == argument.substr(0, equals));
        FUZZ_CHECK(std::string(value.data()) == argument.substr(equals + 1));
    } else if (equals != std::string::npos) {
        FUZZ_CHECK(rc == 0);
    }
}

// Targets of the table in check_analyse; text and path have one byte more than their limits of 16
// and 64, for the terminator.
struct Destinations {
    char text[17];
    uint32_t u32;
    uint64_t u64;
    int32_t flag;
    char path[65];
    uint16_t u16;
    uint64_t ul64;
};

void check_analyse(std::vector<std::string> words, uint32_t message_size)
{
    Destinations d{};
    // The fill marks what was not stored: a field that still equals its copy in before counts as
    // untouched. Untouched text holds no NUL, so the terminator checks further down have to skip
    // it.
    std::memset(&d, 0x5A, sizeof d);
    const Destinations before = d;
    utl_para_desc table[] = {
        {"TEXT", UTL_PARA_TYPE_TEXT, 16, 0, d.text, nullptr, "a text", 0},
        {"U32", UTL_PARA_TYPE_UINT32, 5000, 10, &d.u32, "100", "a number", 0},
        {"U64", UTL_PARA_TYPE_UINT64, UINT64_MAX, 0, &d.u64, nullptr, "a big number", 0},
        {"FLAG", UTL_PARA_TYPE_FLAG, 1, 0, &d.flag, "0", "a flag", 0},
        {"PATH", UTL_PARA_TYPE_PATH, 64, 0, d.path, nullptr, "a path", 0},
        {"U16", UTL_PARA_TYPE_UINT16, 65534, 1, &d.u16, nullptr, "a small number", 0},
        {"UL64", UTL_PARA_TYPE_ULINT64, INT64_MAX, 0, &d.ul64, nullptr, "a signed-size number", 0},
        {"CHECK", UTL_PARA_TYPE_UINT32, 9, 0, nullptr, nullptr, "checked, not stored", 0},
    };
    std::vector<std::unique_ptr<char[]>> owned;
    // These are bare pointers into the blocks of owned. When owned grows, the owners move but the
    // blocks do not, so the pointers stay valid.
    std::vector<char*> argv;
    owned.emplace_back(new char[8]);
    std::strcpy(owned.back().get(), "dmfuzz");
    argv.push_back(owned.back().get());
    for (const std::string& w : words) {
        owned.emplace_back(new char[w.size() + 1]);
        std::memcpy(owned.back().get(), w.c_str(), w.size() + 1);
        argv.push_back(owned.back().get());
    }
    std::unique_ptr<char[]> message(new char[message_size]);
    const int32_t rc = utl_analyse_para(table, sizeof table / sizeof table[0],
                                        static_cast<int32_t>(argv.size()), argv.data(),
                                        message.get(), message_size);
    FUZZ_CHECK(rc == 0 || rc == UTL_ERR_INVALID_PARAMETER);
    FUZZ_CHECK(std::memchr(message.get(), '\0', message_size) != nullptr);
    /* A '%' that an argument brought in gives way to the one fixed text. */
    const std::string fixed = "Parameter cannot contain %.\n";
    // A prefix of the fixed text is enough, since a small buffer may cut it: 27 bytes can end
    // right after its '%'.
    FUZZ_CHECK(std::strchr(message.get(), '%') == nullptr ||
               fixed.compare(0, std::strlen(message.get()), message.get()) == 0);
    if (rc != 0)
        return;
    auto changed = [&](const void* field, const void* old, size_t n) {
        return std::memcmp(field, old, n) != 0;
    };
    if (changed(d.text, before.text, sizeof d.text))
        FUZZ_CHECK(std::memchr(d.text, '\0', sizeof d.text) != nullptr);
    if (changed(d.path, before.path, sizeof d.path))
        FUZZ_CHECK(std::memchr(d.path, '\0', sizeof d.path) != nullptr);
    // No changed test here, because U32 and FLAG have defaults that must have been stored: an
    // untouched u32 would read 0x5A5A5A5A, far above 5000.
    FUZZ_CHECK(d.u32 >= 10 && d.u32 <= 5000);
    FUZZ_CHECK(d.flag == 0 || d.flag == 1);
    if (changed(&d.u16, &before.u16, sizeof d.u16))
        FUZZ_CHECK(d.u16 >= 1 && d.u16 <= 65534);
    if (changed(&d.ul64, &before.ul64, sizeof d.ul64))
        FUZZ_CHECK(d.ul64 <= static_cast<uint64_t>(INT64_MAX));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    // At least 1, so that the message has room for its terminator.
    const uint32_t message_size = in.ConsumeIntegralInRange<uint32_t>(1, 300);
    std::vector<std::string> words;
    while (in.remaining_bytes() > 0 && words.size() < 12) {
        std::string w = in.ConsumeRandomLengthString(200);
        // An argv string ends at its first NUL; without one, find gives npos and the whole word
        // stays.
        w = w.substr(0, w.find('\0'));
        check_decode(w);
        words.push_back(w);
    }
    check_analyse(words, message_size);
    return 0;
}
