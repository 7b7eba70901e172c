/* Setters by number: no range check, the number is a row of the table.
   The live setters hold the parameter lock; a change of a parameter that
   zq.ini carries (write policy 1) is noted in the event log first. */
#include "params/ini_set.h"

#include "base/event_log.h"
#include "base/text_util.h"

using namespace ziz_params;

namespace {

// The database's own security settings, applied with ini_set_secini.
constexpr uint32_t kSecini[] = {463, 464, 478, 479, 480, 482, 483, 486, 491, 495, 497, 731, 910,
    973, 978};

// The old ROWID layout, computed once; an epno bit count of -1 means not yet.
int32_t old_epno_bits = -1;
// These three are written before old_epno_bits is published, so they mean something only after an
// acquire load of it has seen a value other than -1.
int32_t old_real_bits;
uint32_t old_max_hpno;
uint32_t old_max_epno;

} // namespace

extern "C" {

void ini_set_value(uint32_t number, uint32_t value) { ini_set_value_low(number, value, 1); }

void ini_set_value_low(uint32_t number, uint32_t value, int32_t log)
{
    // The kind is checked because the row's value pointer is typed by its field: a four-byte store
    // into a real or a text would spoil it.
    if (!is_para_number(number) || kind_of(number) != Kind::kU32)
        return;
    zqini_alterable& row = zqini_alter_array_1[number];
    // Taken before the old value is read, so that the comparison, the log entry and the store are
    // one step for other holders of the lock.
    IniHold hold;
    const uint32_t old = load_u32(row.value);
    // Storing 5 over 5 logs nothing, and a log argument other than 1 keeps even a real change out
    // of the event log.
    if (log == 1 && old != value && row.write_policy == 1)
        elog_st_report(103, 3, row.name, static_cast<int32_t>(old),
                       static_cast<int32_t>(value));
    store_u32(row.value, value);
}

void ini_set_double_value_low(uint32_t number, double value, int32_t log)
{
    if (!is_para_number(number) || kind_of(number) != Kind::kF64)
        return;
    zqini_alterable& row = zqini_alter_array_1[number];
    IniHold hold;
    const double old = load_f64(row.value);
    // The comparison is exact, so the smallest difference is logged; a NaN differs from itself and
    // is logged each time.
    if (log == 1 && old != value && row.write_policy == 1)
        elog_report_ex(ELOG_INFO, "INI parameter %s changed, the original value %f, new value %f\n",
                       row.name, old, value);
    store_f64(row.value, value);
}

void ini_set_file_value(uint32_t number, uint32_t value)
{
    if (!is_para_number(number) || kind_of(number) != Kind::kU32)
        return;
    IniHold hold;
    // Only the file image changes here: the live value stays as it is, and nothing is logged.
    store_u32(zqini_alter_array_1[number].tmp_value, value);
}

void ini_set_ini_info_value(ini_info* record, uint32_t number, uint32_t value)
{
    if (record == nullptr || !is_para_number(number) || kind_of(number) != Kind::kU32)
        return;
    // The row gives the field's place in the caller's record. No lock is taken, so the caller
    // guards the record.
    store_u32(field_in(record, number), value);
}

void ini_set_ini_info_value_double(ini_info* record, uint32_t number, double value)
{
    if (record == nullptr || !is_para_number(number) || kind_of(number) != Kind::kF64)
        return;
    store_f64(field_in(record, number), value);
}

int32_t ini_is_secini(uint32_t number)
{
    for (uint32_t n : kSecini)
        if (n == number)
            return 1;
    return 0;
}

void ini_get_old_rowid_info(void*, int32_t* epno_bits, int32_t* real_bits, uint32_t* max_hpno,
                            uint32_t* max_epno)
{
    // The layout is worked out from the parameters as they stand at the first call; a later change
    // of them does not alter the answer.
    if (__atomic_load_n(&old_epno_bits, __ATOMIC_ACQUIRE) == -1) {
        const uint32_t sites = ini_get_value2(nullptr, INI_PARA_MAX_EP_SITES);
        const int32_t mpp = static_cast<int32_t>(ini_get_value2(nullptr, INI_PARA_MPP_INI));
        const int32_t zpc = static_cast<int32_t>(ini_get_value2(nullptr, INI_PARA_ZPC_MODE));
        const uint32_t bits = utl_rowid_get_n_bits_for_epno_org(sites, mpp, zpc);
        old_real_bits = static_cast<int32_t>(utl_rowid_get_n_bits_for_real_org(0, 0, zpc));
        old_max_hpno = utl_rowid_get_max_hpno_org(sites, mpp, zpc);
        // Needs the bit count computed above, not the number of sites, so it has to come after it.
        old_max_epno = utl_rowid_get_max_epno_org(bits, mpp, zpc);
        // Stored last with release order, because this value tells other threads that the three
        // above are ready.
        __atomic_store_n(&old_epno_bits, static_cast<int32_t>(bits), __ATOMIC_RELEASE);
    }
    // A null pointer skips that output, so a caller can ask for just the values it needs.
    if (epno_bits != nullptr)
        *epno_bits = old_epno_bits;
    if (real_bits != nullptr)
        *real_bits = old_real_bits;
    if (max_hpno != nullptr)
        *max_hpno = old_max_hpno;
    if (max_epno != nullptr)
        *max_epno = old_max_epno;
}

} // extern "C"
