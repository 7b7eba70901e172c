/* Setters by number, the parameters the database fixes and the old ROWID
   layout. */
#include <gtest/gtest.h>

#include "base/text_util.h"
#include "paramfiles_fixture.h"
#include "params/ini_set.h"

namespace ziz_test {
namespace {

using SettersTest = FilesTest;

// Three records are kept apart here: the live values, the file image in temp_ini_info and a
// caller's own ini_info. After a write to one of the first two, the other is read back to show it
// did not move.
TEST_F(SettersTest, EachSetterWritesItsOwnRecord)
{
    ini_set_value(INI_PARA_BUFFER, 1234);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_BUFFER), 1234u);
    EXPECT_EQ(temp_ini_info.buffer, 8000u);
    ini_set_file_value(INI_PARA_BUFFER, 99);
    EXPECT_EQ(temp_ini_info.buffer, 99u);
    EXPECT_EQ(ini_get_value2(nullptr, INI_PARA_BUFFER), 1234u);
    // 7.5 and 3.25 are exact in binary, so the reals can be compared with plain equality.
    ini_set_double_value_low(INI_PARA_CKPT_FLUSH_RATE, 7.5, 1);
    EXPECT_EQ(ini_get_double_value(nullptr, INI_PARA_CKPT_FLUSH_RATE), 7.5);
    ini_info* own = new ini_info{};
    ini_set_ini_info_value(own, INI_PARA_BUFFER, 42);
    ini_set_ini_info_value_double(own, INI_PARA_CKPT_FLUSH_RATE, 3.25);
    EXPECT_EQ(own->buffer, 42u);
    EXPECT_EQ(own->ckpt_flush_rate, 3.25);
    // A setter of the wrong kind leaves the field alone.
    ini_set_ini_info_value(own, INI_PARA_CKPT_FLUSH_RATE, 1);
    // 0x41414141 is four 'A' bytes in either byte order, so an integer wrongly stored over a text
    // would show up as "AAAA".
    ini_set_value(INI_PARA_INSTANCE_NAME, 0x41414141);
    EXPECT_EQ(own->ckpt_flush_rate, 3.25);
    EXPECT_STRNE(global_ini_info.instance_name, "AAAA");
    delete own;
}

TEST_F(SettersTest, DatabaseFixedParametersAndOldRowidLayout)
{
    const uint32_t fixed[] = {463, 464, 478, 479, 480, 482, 483, 486, 491, 495, 497, 731, 910, 973, 978};
    uint32_t count = 0;
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++)
        count += static_cast<uint32_t>(ini_is_secini(n));
    // A total of 15, with each of the 15 distinct numbers answering 1 below, leaves no room for an
    // unlisted row.
    EXPECT_EQ(count, std::size(fixed));
    for (uint32_t n : fixed)
        EXPECT_EQ(ini_is_secini(n), 1) << n;
    int32_t epno = 0;
    int32_t real = 0;
    uint32_t hpno = 0;
    uint32_t max_ep = 0;
    ini_get_old_rowid_info(&env_, &epno, &real, &hpno, &max_ep);
    const uint32_t sites = ini_get_value2(nullptr, INI_PARA_MAX_EP_SITES);
    EXPECT_EQ(static_cast<uint32_t>(epno), utl_rowid_get_n_bits_for_epno_org(sites, 0, 0));
    EXPECT_EQ(hpno, utl_rowid_get_max_hpno_org(sites, 0, 0));
    // Kept once computed.
    set_live(INI_PARA_MAX_EP_SITES, sites * 4);
    int32_t again = 0;
    // Outputs the caller does not want may be null.
    ini_get_old_rowid_info(&env_, &again, nullptr, nullptr, nullptr);
    EXPECT_EQ(again, epno);
}

} // namespace
} // namespace ziz_test
