/* The rows of the parameter table, generated from ini_paras.tsv, the three
   process-wide value records they address, and what the rows answer by
   number or by name. A name is found by a binary search over the names
   sorted at compile time, without regard to case. */
#include "params/ini_info.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <type_traits>

#include "common/ci_names.h"
#include "common/row_fields.h"
#include "params/ini_set.h"

// These have static storage and start zeroed; their fields' addresses are constants, so the rows
// below can hold them in their initialisers.
ini_info global_ini_info;
ini_info default_ini_info;
ini_info temp_ini_info;

// One member name f yields the three addresses and the offset, so a row's live value, file image
// and default are the same field of three records. The offset serves for any other ini_info
// record.
#define INI_ROW(alter, cls, state, sync, name, policy, f, max, min, desc, tmpl)                    \
    {alter, cls, state, sync, name, policy, &global_ini_info.f, &temp_ini_info.f,                 \
        &default_ini_info.f, max, min, offsetof(ini_info, f), desc, tmpl},

// The position in the generated list is the parameter number. The table is writable because
// infile_mark and ini_set_infile_value change write_policy while the server runs.
zqini_alterable zqini_alter_array_1[INI_PARA_COUNT] = {
#include "params/ini_rows.inc"
};
#undef INI_ROW

namespace ziz_params {
namespace {

// A row's kind is its member's: a word, a real, a text in its field, or a
// list text's pointer.
constexpr Kind kind_of_store(ziz_rows::Store s)
{
    // Anything but a real or a text falls to kU32; fields_have_row_kinds stops the build if a
    // member of some other type would slip through this default.
    switch (s) {
    case ziz_rows::Store::kF64: return Kind::kF64;
    case ziz_rows::Store::kChars: return Kind::kText;
    case ziz_rows::Store::kText: return Kind::kList;
    default: return Kind::kU32;
    }
}

#define INI_ROW(alter, cls, state, sync, name, policy, f, max, min, desc, tmpl)                    \
    kind_of_store(ziz_rows::store_of<decltype(ini_info::f)>()),
// The same row list is expanded a second time in the same order, so kKinds[n] belongs to row n.
// The kind comes from the member's declared type, so changing that type changes the kind without
// an edit here.
constexpr Kind kKinds[] = {
#include "params/ini_rows.inc"
};
#undef INI_ROW
static_assert(std::size(kKinds) == INI_PARA_COUNT, "one kind per row");

// The row list becomes one test per row inside this function. A member declared int32_t, for
// example, would make it return false and fail the assertion below.
constexpr bool fields_have_row_kinds()
{
#define INI_ROW(alter, cls, state, sync, name, policy, f, max, min, desc, tmpl)                    \
    if (!std::is_same_v<decltype(ini_info::f), uint32_t> && !std::is_same_v<decltype(ini_info::f), double> \
        && !std::is_array_v<decltype(ini_info::f)> && !std::is_same_v<decltype(ini_info::f), char*>) \
        return false;
#include "params/ini_rows.inc"
#undef INI_ROW
    return true;
}
static_assert(fields_have_row_kinds(), "a parameter field is a u32, a real or a text");

// A constant copy of the names, needed because the sorted index is built at compile time and the
// writable table cannot be read there. Entry n must be the name of row n, since a position found
// here is used as a parameter number.
constexpr const char* kNames[] = {
#include "params/ini_names.inc"
};
static_assert(std::size(kNames) == INI_PARA_COUNT, "one name per row");

// Row numbers arranged by their names: for the names b, a the order would be 1, 0.
constexpr uint16_t kNameOrder[] = {
#include "params/ini_name_order.inc"
};
static_assert(std::size(kNameOrder) == INI_PARA_COUNT, "every row in the name order");

constexpr ziz_names::SortedNames<INI_PARA_COUNT> kByName(kNames, kNameOrder);
static_assert(kByName.unique(), "a parameter named twice");

// Indexed by class number, from 0 for files location to 30 for no use, so an entry may not be
// moved or left out.
constexpr const char* kClassNames[] = {"files location", "instance name", "memory pool and buffer",
    "thread", "query", "select rate", "cpu", "checkpoint", "IO", "database", "pre-load table",
    "redo log", "redo", "transaction", "security", "compatibility", "drop table", "fast insert",
    "request trace", "system trace", "ecs", "monitor", "data watch", "for test only",
    "for context index", "rdma", "configuration file", "ZSC", "mem only", "backup and restore",
    "no use"};
static_assert(std::size(kClassNames) == 31, "classes 0 to 30");

constexpr zqini_option_para kOptionParas[] = {{INI_PARA_CTL_PATH, 2},
    {INI_PARA_GLOBAL_EXTENT_SIZE, 0}, {INI_PARA_GLOBAL_PAGE_SIZE, 0},
    {INI_PARA_GLOBAL_STR_CASE_SENSITIVE, 0}, {INI_PARA_GLOBAL_CHARSET, 0},
    {INI_PARA_LENGTH_IN_CHAR, 0}, {INI_PARA_INSTANCE_NAME, 2}, {INI_PARA_PORT_NUM, 0},
    {INI_PARA_TIME_ZONE, 0}, {INI_PARA_ENABLE_PAGE_CHECK, 0}, {INI_PARA_EXTERNAL_CIPHER_ID, 0},
    {INI_PARA_EXTERNAL_HASH_ID, 0}, {INI_PARA_EXTERNAL_CRYPTO_NAME, 2}, {INI_PARA_USBKEY_FLAG, 0},
    {INI_PARA_DB_BLOCK_ENC_ID, 0}, {INI_PARA_PAGE_ENC_SLICE_SIZE, 0}, {INI_PARA_RLOG_ENC_KEY, 2},
    {INI_PARA_BLANK_PAD_MODE, 0}, {INI_PARA_MAL_INI, 0}, {INI_PARA_ARCH_INI, 0},
    {INI_PARA_MPP_INI, 0}, {INI_PARA_USE_NEW_HASH, 0}, {INI_PARA_GLOBAL_PRIV_FLAG, 0},
    {INI_PARA_CHAR_FIX_STORAGE, 0}, {INI_PARA_SQL_LOG_FORBID, 0}, {INI_PARA_PAGE_CHECK_ID, 0},
    {INI_PARA_GLOBAL_ENV_LABEL, 0}, {INI_PARA_ENABLE_MAC, 0}, {INI_PARA_PAGE_CHKSUM_POLICY, 0}};
static_assert(std::size(kOptionParas) == 29, "29 options of the initialisation tool");

// Rows whose 0 means "off" or "unlimited" below their min.
constexpr uint32_t kMaybeZero[] = {INI_PARA_RESULT_SET_LIMIT, INI_PARA_SESSION_RESULT_SET_LIMIT,
    INI_PARA_TS_SAFE_FREE_EXTENTS, INI_PARA_AUDIT_SPACE_LIMIT, INI_PARA_DW_PORT,
    INI_PARA_HA_INST_CHECK_PORT, INI_PARA_ARCH_SPACE_FREE_THRESHOLD, INI_PARA_ELOG_ARCH_TIMEOUT};

// Never carried by the parameter listing: keys, their lengths, and a few
// rows that only the server's own tools see.
constexpr uint32_t kInvisible[] = {INI_PARA_GLOBAL_SVR_KEY, INI_PARA_GLOBAL_DB_KEY,
    INI_PARA_DB_BLOCK_ENC_KEY, INI_PARA_RLOG_ENC_KEY, INI_PARA_GLOBAL_SVR_KEY_LEN,
    INI_PARA_GLOBAL_DB_KEY_LEN, INI_PARA_DB_BLOCK_ENC_KEY_LEN, INI_PARA_RLOG_ENC_KEY_LEN,
    INI_PARA_GLOBAL_HMAC_KEY, INI_PARA_GLOBAL_HMAC_KEY_LEN, INI_PARA_REDOS_DELAY_RESPONSE,
    INI_PARA_TIMEOUT, INI_PARA_ENABLE_STAT_IMP, INI_PARA_ZQSTUB_KEY, INI_PARA_SQL_TRACE_MASK,
    INI_PARA_SVR_LOG_FILE_NUM, INI_PARA_SVR_LOG_SWITCH_COUNT, INI_PARA_SVR_LOG_ASYNC_FLUSH,
    INI_PARA_SVR_LOG_MIN_EXEC_TIME, INI_PARA_SVR_LOG_FILE_PATH};

// The length is deduced from the array, so a list can grow without a count to keep in step.
template <size_t N> constexpr bool listed(const uint32_t (&list)[N], uint32_t number)
{
    return std::find(std::begin(list), std::end(list), number) != std::end(list);
}

// Rows the reader raised from write policy 0 to 1 while filling the file
// image; ini_set_infile_value puts them back.
uint16_t infile_arr[INI_PARA_COUNT];
// Entries of infile_arr in use. A row is entered only on its step from policy 0 to 1, so one slot
// per row is enough as long as the policy goes back through ini_set_infile_value.
uint32_t infile_num;

} // namespace

Kind kind_of(uint32_t number)
{
    // A number outside the table also answers kU32, so the kind alone does not prove that a row
    // exists; callers test the number as well.
    return is_para_number(number) ? kKinds[number] : Kind::kU32;
}

bool is_session(uint32_t number)
{
    return is_para_number(number)
        && (zqini_alter_array_1[number].alter_type == INI_ALTER_SESS
            || zqini_alter_array_1[number].alter_type == INI_ALTER_SESS2);
}

// While the policy is raised to 1, the setters by number log changes of this row like those of any
// other row with that policy. A second call for the same row finds 1 and does nothing.
void infile_mark(uint32_t number)
{
    if (!is_para_number(number) || zqini_alter_array_1[number].write_policy != 0)
        return;
    zqini_alter_array_1[number].write_policy = 1;
    infile_arr[infile_num++] = static_cast<uint16_t>(number);
}

// For a text the answer points into the record itself; for a list text it is the pointer kept in
// the field, which is null in a record still zeroed. The row must be one of these two kinds, since
// the bytes of a number would be taken for characters.
const char* text_of(ini_info* record, uint32_t number)
{
    const char* at = static_cast<const char*>(field_in(record, number));
    if (kind_of(number) == Kind::kList)
        return *reinterpret_cast<char* const*>(at);
    return at;
}

// A null name gives -1; callers go on only with a result of 0 or more.
int32_t find(const char* name) { return name == nullptr ? -1 : kByName.find(name); }

} // namespace ziz_params

using namespace ziz_params;

extern "C" {

uint32_t ini_get_para_num(void) { return INI_PARA_COUNT; }
uint32_t ini_get_zqini_count(void) { return INI_PARA_COUNT; }

// Hands out the row itself and not a copy, so a write through the pointer changes the table for
// everyone.
zqini_alterable* ini_get_zqini_alterable_by_index(uint32_t number)
{
    return is_para_number(number) ? &zqini_alter_array_1[number] : nullptr;
}

zqini_alterable* ini_get_ini_info_by_index(uint32_t number)
{
    return ini_get_zqini_alterable_by_index(number);
}

int32_t ini_get_zqini_array_index(const char* name) { return find(name); }

const char* ini_get_para_name(uint32_t number)
{
    return is_para_number(number) ? zqini_alter_array_1[number].name : nullptr;
}

void ini_get_integer_min_max_value(uint32_t number, uint32_t* min, uint32_t* max)
{
    // A number outside the table gives 0 for both limits, which looks the same as a row whose
    // limits are both 0.
    const bool ok = is_para_number(number);
    if (min != nullptr)
        *min = ok ? zqini_alter_array_1[number].min : 0;
    if (max != nullptr)
        *max = ok ? zqini_alter_array_1[number].max : 0;
}

const char* ini_get_class_str(uint32_t ini_class)
{
    return ini_class < std::size(kClassNames) ? kClassNames[ini_class] : nullptr;
}

int32_t ini_para_is_double(uint32_t number)
{
    return is_para_number(number) && kind_of(number) == Kind::kF64 ? 1 : 0;
}

int32_t ini_para_is_string(uint32_t number)
{
    const Kind k = kind_of(number);
    return is_para_number(number) && (k == Kind::kText || k == Kind::kList) ? 1 : 0;
}

int32_t ini_para_is_integer(uint32_t number)
{
    // The number test matters here: kind_of answers kU32 outside the table, which would otherwise
    // pass for an integer parameter.
    return is_para_number(number) && kind_of(number) == Kind::kU32 ? 1 : 0;
}

int32_t ini_para_is_integer_from_name(const char* name)
{
    // The parameter lock covers the look-up only; the kind is read after its release, from
    // constant data. The sign is tested before the cast, because -1 would turn into 4294967295.
    int32_t n;
    {
        ziz_params::IniHold hold;
        n = find(name);
    }
    return n >= 0 ? ini_para_is_integer(static_cast<uint32_t>(n)) : 0;
}

int32_t ini_para_is_double_from_name(const char* name)
{
    int32_t n;
    {
        ziz_params::IniHold hold;
        n = find(name);
    }
    return n >= 0 ? ini_para_is_double(static_cast<uint32_t>(n)) : 0;
}

int32_t ini_can_not_modify(uint32_t number)
{
    if (!is_para_number(number))
        return 0;
    const zqini_alterable& r = zqini_alter_array_1[number];
    // The answer 0 is also given for a number outside the table, so it does not mean that the row
    // exists.
    return r.alter_type == INI_ALTER_READ_ONLY || r.state == INI_STATE_RETIRED ? 1 : 0;
}

int32_t ini_is_sys_para(uint32_t number)
{
    return is_para_number(number) && zqini_alter_array_1[number].alter_type == INI_ALTER_SYS ? 1 : 0;
}

int32_t ini_is_sess_para(uint32_t number) { return is_session(number) ? 1 : 0; }

// Every number not listed counts as visible, including one outside the table.
int32_t ini_is_visible(uint32_t number) { return listed(kInvisible, number) ? 0 : 1; }

int32_t ini_maybe_zero(uint32_t number, uint32_t value)
{
    // A 0 for INI_PARA_DW_PORT answers 1, while a 1 for the same row answers 0 and has no
    // exemption from the row's min.
    return value == 0 && listed(kMaybeZero, number) ? 1 : 0;
}

void ini_set_infile_value(void)
{
    // Each entry had policy 0 when it was marked, so 0 is the right value to put back. Clearing
    // the count afterwards makes a repeated call harmless and frees the slots for the next
    // reading.
    for (uint32_t i = 0; i < infile_num; i++)
        zqini_alter_array_1[infile_arr[i]].write_policy = 0;
    infile_num = 0;
}

int32_t ini_dynamic_version_inc(void) { return 0; }

ini_info* ini_info_get(void) { return &global_ini_info; }
ini_info* ini_global_ini_info_get(void) { return &global_ini_info; }
ini_info* ini_default_ini_info_get(void) { return &default_ini_info; }
ini_info* ini_global_temp_ini_info_get(void) { return &temp_ini_info; }

void ini_get_ini_path(char* out)
{
    if (out == nullptr)
        return;
    // strncpy fills the rest with zeros, so out must have room for INI_PATH_SIZE bytes even when
    // the path is short.
    strncpy(out, global_ini_info.ini_path, INI_PATH_SIZE - 1);
    // strncpy writes no terminator when the path takes up all the bytes it may copy.
    out[INI_PATH_SIZE - 1] = '\0';
}

const zqini_option_para* ini_get_option_paras(void) { return kOptionParas; }
uint32_t ini_get_option_paras_count(void) { return std::size(kOptionParas); }

} // extern "C"
