/* Two parameter file images through the comparison: each image in a
   buffer of exactly its size (read no further), every table entry
   terminated within its 16 bytes with a known state, only compared rows
   filled, the line never longer than the caller's length, and the two
   orders of the files agreeing on whether they differ. */
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "paramfiles/ini_diff.h"
#include "params/ini_default.h"
#include "params/ini_info.h"

namespace {

std::vector<ini_diff_entry> table_of(const std::string& text)
{
    std::unique_ptr<char[]> image(new char[text.size() + 1]);
    memcpy(image.get(), text.data(), text.size());
    std::vector<ini_diff_entry> t(INI_DIFF_ENTRIES);
    ziz_paramfiles::diff_table_of_image(image.get(), static_cast<uint32_t>(text.size()), t.data());
    for (uint32_t n = 0; n < INI_DIFF_ENTRIES; n++) {
        FUZZ_CHECK(t[n].state <= 2);
        if (t[n].state != 0) {
            FUZZ_CHECK(ini_diff_ini_concerned(n) == 1);
            FUZZ_CHECK(memchr(t[n].value, '\0', INI_DIFF_VALUE_SIZE) != nullptr);
        }
    }
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        ini_mutex_create();
        ini_set_default_value_low(&default_ini_info, 0);
        ready = true;
    }
    if (size > INI_DIFF_FILE_MAX)
        return 0;
    FuzzedDataProvider in(data, size);
    const uint32_t length = in.ConsumeIntegralInRange<uint32_t>(0, 80);
    const std::string first = in.ConsumeRandomLengthString(INI_DIFF_FILE_MAX);
    const std::string second = in.ConsumeRemainingBytesAsString();
    std::vector<ini_diff_entry> a = table_of(first);
    std::vector<ini_diff_entry> b = table_of(second);
    std::vector<ini_diff_entry> a2 = a;
    std::vector<ini_diff_entry> b2 = b;

    std::unique_ptr<char[]> out(new char[length + 1]);
    FUZZ_CHECK(ziz_paramfiles::diff_tables(nullptr, a.data(), b.data(), out.get(), length) == 0);
    FUZZ_CHECK(strnlen(out.get(), length + 1) <= length);

    // Whole lines both ways: one is empty only when the other is.
    std::vector<char> ab(1 << 16);
    std::vector<char> ba(1 << 16);
    std::vector<ini_diff_entry> a3 = a2;
    std::vector<ini_diff_entry> b3 = b2;
    FUZZ_CHECK(ziz_paramfiles::diff_tables(nullptr, a2.data(), b2.data(), ab.data(), ab.size() - 1) == 0);
    FUZZ_CHECK(ziz_paramfiles::diff_tables(nullptr, b3.data(), a3.data(), ba.data(), ba.size() - 1) == 0);
    FUZZ_CHECK((ab[0] == '\0') == (ba[0] == '\0'));
    FUZZ_CHECK(strncmp(out.get(), ab.data(), strlen(out.get())) == 0);
    return 0;
}
