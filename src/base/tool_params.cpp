/* Command-line parameters of the tools: each argument is decoded into a key
   and a value and checked against the tool's table of descriptors, which
   gives its type, range and default. Failures end in one message with the
   exact wording that the tools show their users. */
#include "base/tool_params.h"

#include <strings.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include <zizorevu/zq_version.h>

#include "base/base_local.h"
#include "base/console.h"
#include "base/path.h"
#include "base/text_util.h"

namespace {

using ziz_base::equals_nocase;

// The size without the terminator, so a value of exactly 131,072 bytes still leaves room for the
// zero that copy_param_text adds.
constexpr size_t kArgumentMax = UTL_ARGV_VALUE_SIZE - 1;
constexpr size_t kKeyMax = UTL_ARGV_KEY_SIZE - 1;
constexpr char kPercentMessage[] = "Parameter cannot contain %.\n";

// Tries the word at each offset of the text. The loop bound keeps each comparison inside the view,
// which therefore needs no terminator. An empty word would match any text, so config_path_key
// skips empty words before it asks.
bool contains_nocase(std::string_view text, std::string_view word)
{
    if (word.size() > text.size()) {
        return false;
    }
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        if (strncasecmp(text.data() + i, word.data(), word.size()) == 0) {
            return true;
        }
    }
    return false;
}

/* Key under which a bare argument is taken as the program's configuration
   file, or null. */
const char* config_path_key(std::string_view argument, std::string_view program)
{
    struct Rule {
        std::string_view words[2];
        std::string_view program;
        const char* key;
    };
    // An empty program matches any program, and an empty second word fills the array and is
    // skipped. The first matching rule wins. With program "zqcssm", the argument "/etc/zqcssm.ini"
    // passes over the first three rules and yields INI_PATH, while "/etc/zq.ini" yields PATH under
    // any program.
    static constexpr Rule kRules[] = {
        {{"zq.ini", ""}, "", "PATH"},
        {{"zqwatcher", ""}, "zqwatcher", "PATH"},
        {{"zqmonitor", "zqwmon"}, "zqmonitor", "PATH"},
        {{"zqcssm", ""}, "zqcssm", "INI_PATH"},
        {{"zqgrpmon", ""}, "zqgrpmon", "PATH"},
    };
    for (const Rule& rule : kRules) {
        if (!rule.program.empty() && !contains_nocase(program, rule.program)) {
            continue;
        }
        for (std::string_view word : rule.words) {
            if (!word.empty() && contains_nocase(argument, word)) {
                return rule.key;
            }
        }
    }
    return nullptr;
}

bool is_flag_text(const char* value)
{
    // Only the first character decides, so "yes" and "No" pass as well as "1". The empty test must
    // come first, because strchr also finds the terminator and would accept an empty value.
    return value[0] != '\0' && std::strchr("YyNn01", value[0]) != nullptr &&
           std::strcmp(value, "null") != 0 && std::strcmp(value, "NULL") != 0;
}

bool flag_value(const char* value)
{
    // Anything that does not start with one of these three characters counts as 0. Given values
    // pass is_flag_text first; defaults arrive here without that test.
    return value[0] == 'Y' || value[0] == 'y' || value[0] == '1';
}

// The destination needs length + 1 bytes. The text itself needs no terminator at length, which
// lets utl_decode_argv copy a key straight out of the middle of an argument.
void copy_param_text(void* destination, const char* text, size_t length)
{
    char* out = static_cast<char*>(destination);
    std::memcpy(out, text, length);
    out[length] = '\0';
}

/* Defaults are stored without range tests; a text default is cut to the
   descriptor's maximum so that it stays within the destination. */
void store_default(const utl_para_desc& desc)
{
    const char* text = desc.default_value;
    // Without a default the destination keeps whatever the caller put there, so the caller must
    // initialise it when it reads the value afterwards.
    if (text == nullptr || text[0] == '\0' || desc.destination == nullptr) {
        return;
    }
    switch (desc.type) {
    case UTL_PARA_TYPE_TEXT:
    case UTL_PARA_TYPE_PATH: {
        const size_t length = std::strlen(text);
        copy_param_text(desc.destination, text, length < desc.maximum ? length : desc.maximum);
        break;
    }
    // Base 0 lets the prefix choose the notation of a default: "0x10" is stored as 16 and "10" as
    // 10.
    case UTL_PARA_TYPE_UINT32:
        *static_cast<uint32_t*>(desc.destination) =
            static_cast<uint32_t>(std::strtoull(text, nullptr, 0));
        break;
    case UTL_PARA_TYPE_UINT64:
    case UTL_PARA_TYPE_ULINT64:
        *static_cast<uint64_t*>(desc.destination) = std::strtoull(text, nullptr, 0);
        break;
    case UTL_PARA_TYPE_UINT16:
        *static_cast<uint16_t*>(desc.destination) =
            static_cast<uint16_t>(std::strtoull(text, nullptr, 0));
        break;
    case UTL_PARA_TYPE_FLAG:
        *static_cast<int32_t*>(desc.destination) = flag_value(text) ? 1 : 0;
        break;
    default:
        break;
    }
}

// T must be the type that the descriptor's destination really points to, since the void pointer
// carries no check. The number was compared with the descriptor's range before the call.
template <typename T>
void store_number(const utl_para_desc& desc, uint64_t number)
{
    if (desc.destination != nullptr) {
        *static_cast<T*>(desc.destination) = static_cast<T>(number);
    }
}

/* Checks and stores one given value; writes the message and answers false
   when it is refused. The value may be changed in place (trimmed). */
bool store_value(utl_para_desc& desc, const char* key, char* value, char* message, uint32_t size)
{
    bool valid = false;
    uint64_t number = 0;
    int32_t ok = 0;
    switch (desc.type) {
    case UTL_PARA_TYPE_UINT32:
    case UTL_PARA_TYPE_UINT64:
        // The integer test also trims trailing blanks in place, so it has to run before the
        // conversion, and a refusal message shows the trimmed value.
        if (utl_is_integer(value)) {
            number = utl_str_to_ulint64(value, &ok);
            valid = ok == 1 && number >= desc.minimum && number <= desc.maximum;
        }
        if (valid && desc.type == UTL_PARA_TYPE_UINT32) {
            store_number<uint32_t>(desc, number);
        } else if (valid) {
            store_number<uint64_t>(desc, number);
        }
        break;
    case UTL_PARA_TYPE_UINT16:
        if (utl_is_valid_usint(value)) {
            number = std::strtoull(value, nullptr, 0);
            valid = number >= desc.minimum && number <= desc.maximum;
        }
        if (valid) {
            store_number<uint16_t>(desc, number);
        }
        break;
    case UTL_PARA_TYPE_ULINT64:
        if (utl_is_valid_ulint64(value)) {
            number = utl_str_to_ulint64(value, &ok);
            valid = ok == 1 && number >= desc.minimum && number <= desc.maximum;
        }
        if (valid) {
            store_number<uint64_t>(desc, number);
        }
        break;
    case UTL_PARA_TYPE_FLAG:
        valid = is_flag_text(value);
        if (valid) {
            store_number<int32_t>(desc, flag_value(value) ? 1 : 0);
        }
        break;
    case UTL_PARA_TYPE_TEXT:
    case UTL_PARA_TYPE_PATH: {
        // The length is measured after this call, so the maximum applies to the value as the call
        // leaves it. The descriptor's minimum plays no part for text and path values.
        cut_path_end_dir(value);
        const size_t length = std::strlen(value);
        if (length > desc.maximum) {
            zq_snprintf(message, size, "Invalid parameter length\n");
            return false;
        }
        if (desc.destination != nullptr) {
            copy_param_text(desc.destination, value, length);
        }
        return true;
    }
    // A type outside the enumeration is refused only when an argument names the parameter;
    // store_default passes over it silently.
    default:
        zq_snprintf(message, size, "Invalid parameter[%s] \n", key);
        return false;
    }
    if (!valid) {
        zq_snprintf(message, size, "Parameter [%s]'s value[%s] Invalid\n", key, value);
    }
    return valid;
}

utl_para_desc* find_descriptor(utl_para_desc* descriptors, uint32_t count, const char* key)
{
    // The first descriptor with the name wins. A later one with the same name still receives its
    // default but can't be reached by an argument.
    for (uint32_t i = 0; i < count; ++i) {
        if (descriptors[i].name != nullptr && strcasecmp(descriptors[i].name, key) == 0) {
            return &descriptors[i];
        }
    }
    return nullptr;
}

/* Steps 2 to 4 of the analysis: defaults, then every argument in turn. */
bool apply_arguments(utl_para_desc* descriptors, uint32_t descriptor_count, int32_t count,
                     char** arguments, char* message, uint32_t size)
{
    if (descriptors == nullptr) {
        zq_snprintf(message, size, "Invalid parameters array.\n");
        return false;
    }
    // Defaults go in before any argument so that given values overwrite them. They leave is_set
    // alone; otherwise the first real setting would be refused as a repeat.
    for (uint32_t i = 0; i < descriptor_count; ++i) {
        store_default(descriptors[i]);
    }
    if (count <= 1) {
        return true;
    }
    char key[UTL_ARGV_KEY_SIZE];
    // The buffer is too large to put on the stack lightly. A failed allocation is reported by the
    // loop as invalid input for the first argument.
    std::unique_ptr<char[]> value(new (std::nothrow) char[UTL_ARGV_VALUE_SIZE]);
    const char* program = arguments[0];
    for (int32_t i = 1; i < count; ++i) {
        const char* argument = arguments[i] != nullptr ? arguments[i] : "";
        if (!value || !utl_decode_argv(argument, key, value.get(), program)) {
            zq_snprintf(message, size, "Invalid input %s\n", argument);
            return false;
        }
        utl_para_desc* desc = find_descriptor(descriptors, descriptor_count, key);
        if (desc == nullptr) {
            zq_snprintf(message, size, "Invalid parameter\n");
            return false;
        }
        // The mark belongs to the descriptor, so "A=1 a=2" is refused at the second argument.
        // Nothing here clears it: a table must start with is_set at 0, also when it is used again.
        if (desc->is_set) {
            zq_snprintf(message, size, "Parameter[%s] has setup, repeat setting is not allowed\n",
                        key);
            return false;
        }
        // Values are stored as the loop goes, so a later refusal leaves the defaults and all
        // earlier arguments in their destinations.
        if (!store_value(*desc, key, value.get(), message, size)) {
            return false;
        }
        desc->is_set = 1;
    }
    return true;
}

}  // namespace

extern "C" {

int32_t utl_tool_print_version(void)
{
    char identity[64];
    utl_get_compile_ssn(identity);
    aq_printf_inner("version: %s Pack%d\n", identity, 1);
    return 0;
}

int32_t utl_decode_argv(const char* argument, char* key, char* value, const char* program)
{
    // Both buffers are emptied first, so a refused argument leaves two empty strings.
    key[0] = '\0';
    value[0] = '\0';
    if (argument == nullptr) {
        return 0;
    }
    // Counting stops one byte past the limit, which is enough to tell an overlong argument from
    // one that just fits.
    const size_t length = strnlen(argument, kArgumentMax + 1);
    if (length > kArgumentMax) {
        return 0;
    }
    const std::string_view text(argument, length);
    // The first '=' splits, so "A=b=c" gives key "A" and value "b=c". An argument with '=' is
    // never tried as a word or a configuration path.
    const size_t equals = text.find('=');
    if (equals != std::string_view::npos) {
        // Refuses an empty key, a key over 127 bytes and an empty value: "=x" and "A=" both fail.
        if (equals == 0 || equals > kKeyMax || equals + 1 == length) {
            return 0;
        }
        copy_param_text(key, argument, equals);
        copy_param_text(value, argument + equals + 1, length - equals - 1);
        return 1;
    }
    static constexpr std::string_view kWords[] = {"HELP", "-NOCONSOLE", "MOUNT", "ENABLE_MAC"};
    for (std::string_view word : kWords) {
        // The whole argument must equal the word, ignoring case. The key takes the table's
        // spelling and the value is "1", which also passes the flag test. The tool still needs a
        // descriptor of that name.
        if (equals_nocase(text, word)) {
            copy_param_text(key, word.data(), word.size());
            copy_param_text(value, "1", 1);
            return 1;
        }
    }
    const char* path_key = config_path_key(text, program != nullptr ? program : "");
    if (path_key == nullptr) {
        return 0;
    }
    copy_param_text(key, path_key, std::strlen(path_key));
    copy_param_text(value, argument, length);
    return 1;
}

int32_t utl_analyse_para(utl_para_desc* descriptors, uint32_t descriptor_count,
                         int32_t argument_count, char** arguments, char* message,
                         uint32_t message_size)
{
    if (message == nullptr) {
        // With size 0, zq_snprintf writes nothing and the '%' search below is skipped, so a null
        // message is never touched.
        message_size = 0;
    }
    if (arguments == nullptr || argument_count < 0) {
        // A missing list counts as empty: the defaults are still applied.
        argument_count = 0;
    }
    for (int32_t i = 0; i < argument_count; ++i) {
        if (arguments[i] != nullptr && std::strcmp(arguments[i], "-id") == 0) {
            char identity[64];
            utl_get_compile_ssn(identity);
            aq_fprintf_inner(stderr, "DI Rideravi 64 %s %s\n", "V8", identity);
            // Order changes here: "tool -id A=1 B=2" becomes "tool B=2 A=1" with a count of 3.
            // Only the local count shrinks, so the caller's own count still includes the old last
            // slot. The loop stops after one removal, and a second "-id" is later refused as
            // invalid input.
            arguments[i] = arguments[argument_count - 1];
            --argument_count;
            break;
        }
    }
    zq_snprintf(message, message_size, "%s", "");
    const bool applied = apply_arguments(descriptors, descriptor_count, argument_count, arguments,
                                         message, message_size);
    /* A '%' from an argument must not reach a caller that later uses the
       message as a format. */
    if (message_size != 0 && std::strchr(message, '%') != nullptr) {
        zq_snprintf(message, message_size, "%s", kPercentMessage);
    }
    return applied ? 0 : UTL_ERR_INVALID_PARAMETER;
}

}  // extern "C"
