/* Type names to codes: the input, in a buffer of exactly its size plus the
   NUL, never read past. A known name is made of letters, blanks, '_', '2'
   and "()" and gives a defined code; letter case never changes the answer;
   the interval qualifier agrees with the code, and the three Oracle float
   names are the float codes. */
#include <cctype>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_check.h"
#include "types/ntype.h"

namespace {

std::string with_case(const std::string& s, int (*f)(int))
{
    std::string out = s;
    for (char& c : out)
        c = static_cast<char>(f(static_cast<unsigned char>(c)));
    return out;
}

int32_t lookup(const std::string& s)
{
    /* Exactly the text and its NUL, so that a read beyond shows. */
    std::unique_ptr<char[]> buf(new char[s.size() + 1]);
    std::memcpy(buf.get(), s.data(), s.size());
    buf[s.size()] = '\0';
    return ntype_from_name(buf.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.substr(0, name.find('\0'));
    const int32_t code = lookup(name);
    FUZZ_CHECK(code == -1 || (code >= 0 && code <= NTYPE_SARR));
    if (code != -1) {
        for (char c : name)
            FUZZ_CHECK(std::isalpha(static_cast<unsigned char>(c)) || c == ' ' || c == '_' ||
                       c == '2' || c == '(' || c == ')');
        FUZZ_CHECK(ntype_get_dop_length_by_plsql_type(static_cast<uint32_t>(code)) > 0 ||
                   code == NTYPE_UNKNOWN || code == NTYPE_OBJTYPE || code == NTYPE_REF ||
                   code == NTYPE_RECORD || code == NTYPE_SARR);
    }
    /* ASCII case only: the lookup folds with zqupper, which is ASCII. */
    FUZZ_CHECK(lookup(with_case(name, ::toupper)) == code);
    FUZZ_CHECK(lookup(with_case(name, ::tolower)) == code);

    const int32_t q = ntype_interval_qua_from_name(name.c_str());
    FUZZ_CHECK(q >= 0 && q <= 13);
    if (q < 13)
        FUZZ_CHECK(code == (q <= 2 ? NTYPE_INTERVAL_YM : NTYPE_INTERVAL_DT));
    if (ntype_name_is_ora_float(name.c_str()) != 0)
        FUZZ_CHECK(code == NTYPE_DOUBLE || code == NTYPE_REAL);
    /* Every defined code's own name maps back to a code with that name. */
    if (code >= 0) {
        ntype d{};
        d.code = static_cast<uint16_t>(code);
        const int32_t again = ntype_from_name(ntype_to_name(nullptr, &d));
        FUZZ_CHECK(code == NTYPE_CLASS || again != -1);
    }
    return 0;
}
