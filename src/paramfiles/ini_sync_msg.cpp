/* Parameter synchronisation bodies: the group kind chooses the mask bit
   and the list, each entry carries the live value and the value of the
   zq.ini image (the live one when the file's is out of bounds), all
   built under the parameter lock at the length computed first. */
#include "paramfiles/ini_sync_msg.h"

#include <string.h>

#include <vector>

#include "base/event_log.h"
#include "base/halt.h"
#include "os/mem_obj.h"
#include "paramfiles/ini_write.h"
#include "paramfiles/msg_bytes.h"
#include "params/cfg_hook.h"
#include "params/ini_default.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"

namespace ziz_paramfiles {
namespace {

// Measures and writes the messages that carry parameter values to other servers. A sync body is
// made by two walks over the same parameters, one adding up lengths and one writing, and
// build_exact repeats both until they agree, so a change to one walk needs the same change in the
// other. ini_sync_msg_build decides whether there is anything to send, takes the parameter lock
// and picks the full set or the necessary group. The table below serves twice: its rows, in this
// order, make up the check message, and its numbers are the necessary group for ZPC.
constexpr mpp_zqini_check kMppCheck[INI_MPP_CHECK_COUNT] = {
    {INI_PARA_LENGTH_IN_CHAR, 0, -9517},
    {INI_PARA_PARALLEL_POLICY, 0, -9518},
    {INI_PARA_USE_NEW_HASH, 0, -8278},
    {INI_PARA_COMPRESS_MODE, 0, -9533},
    {INI_PARA_LIST_TABLE, 0, -9528},
    {INI_PARA_LIST_TABLE_BRANCH, 0, -9528},
    {INI_PARA_LIST_TABLE_NON_BRANCH, 0, -9528},
    {INI_PARA_COMPATIBLE_MODE, 0, -9529},
    {INI_PARA_COUNT_64BIT, 0, -9530},
    {INI_PARA_BLANK_PAD_MODE, 0, -9531},
    {INI_PARA_ALTER_TABLE_OPT, 0, -9532},
    {INI_PARA_DECIMAL_FIX_STORAGE, 0, -9535},
    {INI_PARA_ENABLE_HUGE_SECIND, 0, -9536},
    {INI_PARA_PK_WITH_CLUSTER, 0, -9537},
    {INI_PARA_DATETIME_FMT_MODE, 0, -9538},
    {INI_PARA_SLCT_ERR_PROCESS_FLAG, 0, -9539},
    {INI_PARA_FORCE_CERTIFICATE_ENCRYPTION, 0, -9540},
    {INI_PARA_CAST_VARCHAR_MODE, 0, -9541},
    {INI_PARA_SPACE_COMPARE_MODE, 0, -9543},
    {INI_PARA_JSON_MODE, 0, -9542},
    {INI_PARA_CHAR_FIX_STORAGE, 0, -9544},
    {INI_PARA_MPP_MOTION_SYNC, 0, -3836},
    {INI_PARA_BDTA_SIZE, 0, 0},
    {INI_PARA_USE_PLN_POOL, 0, 0},
    {INI_PARA_MAX_SESSION_STATEMENT, 0, 0},
    {INI_PARA_MAX_EP_SITES, 0, 0},
    {INI_PARA_ZPC_SYNC_STEP, 0, 0},
    {INI_PARA_ZPC_SYNC_TOTAL, 0, 0},
    {INI_PARA_STMT_XBOX_REUSE, 0, 0},
    {INI_PARA_HUGE_ENABLE_DEL_UPD, 0, 0},
    {INI_PARA_ENABLE_INJECT_HINT, 0, 0},
    {INI_PARA_ENABLE_FLASHBACK, 0, 0},
    {INI_PARA_UNDO_RETENTION, 1, 0},
    {INI_PARA_ALLOWED_CLIENT_VERSIONS, 2, -9545},
    {INI_PARA_SELECT_LOCK_MODE, 0, 0},
    {INI_PARA_ENABLE_CS_CVT, 0, -9546},
    {INI_PARA_HFI_HP_MODE, 0, -9547},
    {INI_PARA_NUMBER_MODE, 0, 0},
    {INI_PARA_VIEW_ACCESS_MODE, 0, -9548},
    {INI_PARA_TRUNC_CHECK_MODE, 0, 0},
    {INI_PARA_PL_SQL_STRIP, 0, 0},
    {INI_PARA_ENABLE_RLS, 0, 0},
    {INI_PARA_FLOAT_MODE, 0, 0},
    {INI_PARA_CTI_SCORE_MODE, 0, -6856},
    {INI_PARA_CAST_CLOB_MODE, 0, -9549},
    {INI_PARA_BINDDATA_COLTYPE, 0, -9550},
    {INI_PARA_WM_CONCAT_LOB, 0, 0},
    {INI_PARA_VIEW_AUTHID_CHECK, 0, -9551},
    {INI_PARA_ENET_MODE, 0, 0},
    {INI_PARA_CALC_AS_DECIMAL, 0, 0},
    {INI_PARA_RECYCLEBIN, 0, 0},
    {INI_PARA_ID_RECYCLE_FLAG, 0, 0},
    {INI_PARA_ORA_REVERSE_MODE, 0, -9552},
    {INI_PARA_USE_JSON_DATATYPE, 0, -3127},
    {INI_PARA_ORA_DATE_FMT, 0, -9553},
    {INI_PARA_BF_SIZE, 0, 0},
    {INI_PARA_TSMV_FCOPY_STEP, 0, 0},
};

// One comparison is enough because number is unsigned; a signed number must be tested for a
// negative value before the cast, as zsc_entry does.
bool valid(uint32_t number) { return number < INI_PARA_COUNT; }

const char* live_text(void* ctx, uint32_t number) { return ini_get_str_value(ctx, number); }

// The parameter numbers of the host's ZSC list (slot 28); none without it.
const int32_t* zsc_list(uint32_t* count)
{
    *count = 0;
    const cfg_hook_zsc_list_fn hook = global_cfg_hook.zsc_para_list;
    if (hook == nullptr)
        return nullptr;
    const int32_t* list = hook(count);
    // A null list sets the count back to 0 whatever the hook wrote there, so callers can loop up
    // to count without testing the pointer.
    if (list == nullptr)
        *count = 0;
    return list;
}

bool zsc_entry(int32_t number)
{
    // The range tests must stay in front of the array access: the numbers come from the host, and
    // one that is negative or too large is skipped here. Read-only parameters are left out as
    // well.
    return number >= 0 && valid(static_cast<uint32_t>(number)) &&
           zqini_alter_array_1[number].alter_type != INI_ALTER_READ_ONLY;
}

bool zpc_entry(const mpp_zqini_check& row)
{
    return valid(row.number) && zqini_alter_array_1[row.number].alter_type != INI_ALTER_READ_ONLY;
}

// An entry by number is 4 bytes plus the values. A named one has a 2-byte name length, the name
// and a 4-byte value length, hence the 6. An integer with a seven-letter name takes 6 + 7 + 8 = 21
// bytes, and by number 4 + 8 = 12.
uint32_t entry_len(void* ctx, uint32_t number, int32_t named)
{
    const uint32_t p = ini_calc_msg_len_by_index(ctx, number);
    if (named == 0)
        return 4 + p;
    return 6 + static_cast<uint32_t>(text_len(ini_get_para_name(number))) + p;
}

// Writes what entry_len has counted, in the same form. The two values follow the name or number,
// the live one first and the file's second.
void put_sync_entry(void* ctx, MsgOut& out, uint32_t number, int32_t named)
{
    const uint32_t p = ini_calc_msg_len_by_index(ctx, number);
    if (named != 0) {
        const char* name = ini_get_para_name(number);
        const size_t n = text_len(name);
        out.u16(static_cast<uint16_t>(n));
        out.bytes(name, n);
        out.u32(p);
    } else {
        out.u32(number);
    }
    // The type tests follow those of ini_calc_msg_len_by_index: two 4-byte integers, two 8-byte
    // doubles or two counted texts. A parameter of none of these types adds no value bytes in
    // either place.
    if (ini_para_is_integer(number) != 0) {
        out.u32(ini_get_value2(ctx, number));
        out.u32(sync_file_u32(ctx, number));
    } else if (ini_para_is_double(number) != 0) {
        out.f64(ini_get_double_value(ctx, number));
        out.f64(sync_file_f64(ctx, number));
    } else if (ini_para_is_string(number) != 0) {
        out.counted(live_text(ctx, number));
        out.counted(ini_get_tmp_ini_str_value(ctx, number));
    }
}

uint8_t* alloc_body(uint32_t length, const char* failure)
{
    // An empty body still gets one byte, because an allocation of size 0 may return null and would
    // then be taken for a lack of memory, which halts the server.
    auto* p = static_cast<uint8_t*>(mem_malloc_ex(nullptr, length != 0 ? length : 1, __FILE__, __LINE__));
    if (p == nullptr)
        zq_sys_halt(failure, 0);
    return p;
}

/* A body of exactly the length measured: a text that changed between the
   measure and the fill makes both run again, so a peer never receives a
   body cut short or padded with whatever the block held. */
template <typename Measure, typename Fill>
void build_exact(uint32_t* length, uint8_t** buffer, const char* failure, Measure measure, Fill fill)
{
    // Ends only when a fill matches its measure. A lasting difference between the two, such as a
    // field added to put_sync_entry but not to entry_len, would keep it running forever.
    for (;;) {
        const uint32_t len = measure();
        uint8_t* body = alloc_body(len, failure);
        MsgOut out(body, len);
        fill(out);
        // On success the block passes to the caller, who has to free it.
        if (out.ok() && out.size() == len) {
            *length = len;
            *buffer = body;
            return;
        }
        // The rejected block is freed before the next round, so repeated rounds do not pile up
        // memory.
        mem_free(nullptr, body);
    }
}

// Visits the numbers in ascending order. Measure and fill both go through here, which keeps their
// choice of parameters the same. The null ctx does no harm, as ini_need_sync_for_all ignores that
// argument.
template <typename Each> void for_all(Each each)
{
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++)
        if (ini_need_sync_for_all(nullptr, n) != 0)
            each(n);
}

} // namespace

// The bounds are inclusive: with 1 to 10 allowed and a live value of 5, a file value of 10 is sent
// as 10 and one of 20 as 5. The number indexes the array unchecked, so the caller must have tested
// it.
uint32_t sync_file_u32(void* ctx, uint32_t number)
{
    const uint32_t v = ini_get_tmp_ini_value(ctx, number);
    const zqini_alterable& r = zqini_alter_array_1[number];
    return v >= r.min && v <= r.max ? v : ini_get_value2(ctx, number);
}

double sync_file_f64(void* ctx, uint32_t number)
{
    const double v = ini_get_tmp_ini_double_value(ctx, number);
    const zqini_alterable& r = zqini_alter_array_1[number];
    // Written as two passing tests so that a NaN, which fails both comparisons, also falls back to
    // the live value.
    return v >= static_cast<double>(r.min) && v <= static_cast<double>(r.max)
               ? v
               : ini_get_double_value(ctx, number);
}

// A null buffer makes the builder return the size without copying.
uint32_t mpp_check_msg_len(void* ctx) { return ini_get_mpp_check_build_msg(ctx, nullptr, 0); }

} // namespace ziz_paramfiles

using namespace ziz_paramfiles;

extern "C" {

int32_t ini_need_sync_for_all(void*, uint32_t number)
{
    if (!valid(number))
        return 0;
    // These five stay out whatever their mask says.
    switch (number) {
    case INI_PARA_MAIL_INI:
    case INI_PARA_MAL_INI:
    case INI_PARA_ARCH_INI:
    case INI_PARA_AUTO_STAT_OBJ:
    case INI_PARA_MONITOR_MODIFICATIONS: return 0;
    default: break;
    }
    // The mask has one bit per kind of group: bit 0 with more than one ZSC node, bit 2 for ZPC,
    // bit 1 otherwise. A mask of 6 therefore answers 0, 1 and 1 in that order. The ZSC test comes
    // first and wins if both would hold.
    const uint8_t mask = zqini_alter_array_1[number].sync_mask;
    if (ini_get_value2(nullptr, INI_PARA_ZSC_NODE) > 1)
        return mask & 1;
    if (is_zpc_sys() != 0)
        return (mask >> 2) & 1;
    return (mask >> 1) & 1;
}

int32_t ini_check_para_need_sync_for_zpc(uint32_t number)
{
    for (const mpp_zqini_check& row : kMppCheck)
        if (row.number == number)
            return 1;
    return 0;
}

int32_t ini_get_sync_level(void* ctx, uint32_t number)
{
    // The necessary group is tested first, so a parameter in it gets 2 even when its mask would
    // give 0. Level 1 means that it travels in the full set alone, and 0 that it is in neither.
    if ((is_zpc_sys() != 0 && ini_check_para_need_sync_for_zpc(number) != 0) ||
        (ini_get_value2(nullptr, INI_PARA_ZSC_NODE) > 1 && ini_is_necessary_for_zsc(ctx, number) == 1))
        return 2;
    return ini_need_sync_for_all(ctx, number) != 0 ? 1 : 0;
}

uint32_t ini_get_mpp_check_cnt(void) { return INI_MPP_CHECK_COUNT; }

const mpp_zqini_check* ini_get_mpp_check_arr(void) { return kMppCheck; }

// The layout is a 2-byte row count, then for each row a 2-byte number and its value. A null buffer
// asks for the size. If the message does not fit, the answer is 0 and the buffer is untouched.
// Each call takes the values afresh, so a text that grew since the size was asked for can still
// lead to 0.
uint32_t ini_get_mpp_check_build_msg(void* ctx, uint8_t* buffer, uint32_t size)
{
    // The values are taken once; the message is measured as it is written.
    std::vector<uint8_t> msg;
    auto put = [&msg](const void* p, size_t n) {
        msg.insert(msg.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    uint8_t word[8] = {};  // g++ cannot see that each put follows its write
    zq_put_le16(word, INI_MPP_CHECK_COUNT);
    put(word, 2);
    for (const mpp_zqini_check& row : kMppCheck) {
        zq_put_le16(word, static_cast<uint16_t>(row.number));
        put(word, 2);
        if (ini_para_is_double(row.number) != 0) {
            const double v = ini_get_double_value(ctx, row.number);
            uint64_t bits;
            // Copies the bits of the double, since reading them through a cast pointer would break
            // the aliasing rules.
            memcpy(&bits, &v, sizeof bits);
            zq_put_le64(word, bits);
            put(word, 8);
        } else if (ini_para_is_string(row.number) != 0) {
            const char* t = live_text(ctx, row.number);
            // Texts end with a zero byte here, unlike the counted texts of the sync entries, so an
            // absent text still takes one byte.
            put(t != nullptr ? t : "", text_len(t) + 1);
        } else {
            // Whatever is neither double nor text is sent as 4 bytes, so no row goes without a
            // value. An integer row takes 2 + 4 = 6 bytes.
            zq_put_le32(word, ini_get_value2(ctx, row.number));
            put(word, 4);
        }
    }
    if (buffer == nullptr)
        return static_cast<uint32_t>(msg.size());
    if (msg.size() > size)
        return 0;
    memcpy(buffer, msg.data(), msg.size());
    return static_cast<uint32_t>(msg.size());
}

uint32_t ini_calc_msg_len_by_index(void* ctx, uint32_t number)
{
    if (!valid(number))
        return 0;
    if (ini_para_is_integer(number) != 0)
        return 8;
    if (ini_para_is_double(number) != 0)
        return 16;
    // The 8 stands for two 4-byte counts, one before each text: a live text of 2 characters and a
    // file text of 4 give 8 + 2 + 4 = 14.
    if (ini_para_is_string(number) != 0)
        return static_cast<uint32_t>(8 + text_len(live_text(ctx, number)) +
                                     text_len(ini_get_tmp_ini_str_value(ctx, number)));
    return 0;
}

uint32_t ini_sync_msg_len_calc_for_all(void* ctx, int32_t named)
{
    uint32_t len = 0;
    for_all([&](uint32_t n) { len += entry_len(ctx, n, named); });
    return len;
}

uint32_t ini_sync_calc_necessary_zsc(void* ctx, int32_t named)
{
    uint32_t count = 0;
    const int32_t* list = zsc_list(&count);
    uint32_t len = 0;
    for (uint32_t i = 0; i < count; i++)
        if (zsc_entry(list[i]))
            len += entry_len(ctx, static_cast<uint32_t>(list[i]), named);
    return len;
}

uint32_t ini_sync_calc_necessary_zpc(void* ctx, int32_t named)
{
    uint32_t len = 0;
    for (const mpp_zqini_check& row : kMppCheck)
        if (zpc_entry(row))
            len += entry_len(ctx, row.number, named);
    return len;
}

uint32_t ini_sync_calc_necessary_dw(void) { return 12; }

// Fills the caller's buffer once, with no second try. The length should come from
// ini_sync_msg_len_calc_for_all with the same named flag, and written lets the caller compare.
void ini_sync_msg_build_for_all_low(void* ctx, uint32_t length, int32_t named, uint8_t* buffer,
                                    uint32_t* written)
{
    MsgOut out(buffer, length);
    for_all([&](uint32_t n) { put_sync_entry(ctx, out, n, named); });
    if (written != nullptr)
        *written = static_cast<uint32_t>(out.size());
}

void ini_sync_msg_build_for_all(void* ctx, int32_t named, uint32_t* length, uint8_t** buffer)
{
    build_exact(length, buffer, "ini_sync_msg_build_for_all, alloc msg failed!",
                [&] { return ini_sync_msg_len_calc_for_all(ctx, named); },
                [&](MsgOut& out) { for_all([&](uint32_t n) { put_sync_entry(ctx, out, n, named); }); });
}

void ini_sync_msg_build_zsc(void* ctx, int32_t named, uint32_t* length, uint8_t** buffer)
{
    build_exact(length, buffer, "ini_sync_msg_build_zsc, alloc msg failed!",
                [&] { return ini_sync_calc_necessary_zsc(ctx, named); }, [&](MsgOut& out) {
                    // The host's list is fetched again for the fill. If its entries changed since
                    // the measure so that the length differs, build_exact starts over.
                    uint32_t count = 0;
                    const int32_t* list = zsc_list(&count);
                    for (uint32_t i = 0; i < count; i++)
                        if (zsc_entry(list[i]))
                            put_sync_entry(ctx, out, static_cast<uint32_t>(list[i]), named);
                });
}

void ini_sync_msg_build_zpc(void* ctx, int32_t named, uint32_t* length, uint8_t** buffer)
{
    build_exact(length, buffer, "ini_sync_msg_build_zpc, alloc msg failed!",
                [&] { return ini_sync_calc_necessary_zpc(ctx, named); }, [&](MsgOut& out) {
                    for (const mpp_zqini_check& row : kMppCheck)
                        if (zpc_entry(row))
                            put_sync_entry(ctx, out, row.number, named);
                });
}

// Makes no body: the null buffer and the code tell the caller that there is nothing to send.
void ini_sync_msg_build_dw(void*, uint32_t* length, uint8_t** buffer, int32_t* code)
{
    *length = 0;
    *buffer = nullptr;
    *code = INI_SYNC_NOTHING;
}

void ini_sync_msg_build_for_necessary(void* ctx, int32_t named, uint32_t* length,
                                      uint8_t** buffer, int32_t* code)
{
    // ZPC is asked first; otherwise a ZSC_NODE of 0 or 1 means nothing to send, and 2 or more
    // takes the host's list. The code is written in the middle branch alone, so the caller must
    // set it beforehand.
    if (is_zpc_sys() != 0)
        ini_sync_msg_build_zpc(ctx, named, length, buffer);
    else if (ini_get_value2(nullptr, INI_PARA_ZSC_NODE) < 2)
        ini_sync_msg_build_dw(ctx, length, buffer, code);
    else
        ini_sync_msg_build_zsc(ctx, named, length, buffer);
}

void ini_sync_msg_build(void* ctx, uint16_t all, int32_t named, uint8_t** buffer,
                        uint32_t* length, int32_t* code)
{
    *buffer = nullptr;
    *length = 0;
    *code = 0;
    // ARCH_INI and MAL_INI are taken from the file image, not from the live record, so that image
    // has to be read before this call.
    const uint32_t arch = ini_get_tmp_ini_value(ctx, INI_PARA_ARCH_INI);
    const uint32_t mal = ini_get_tmp_ini_value(ctx, INI_PARA_MAL_INI);
    // Any one sign of peers is enough: MAL_INI, a nonzero low 16 bits of the raft count, or a
    // shared-memory key. With ARCH_INI at 1 and these three at 0, nothing is sent.
    const bool peers = mal != 0 || (ini_arch_raft_cnt() & 0xFFFF) != 0 ||
                       ini_get_value2(nullptr, INI_PARA_NETSVR_SHM_KEY) != 0;
    if (arch == 0 || !peers) {
        *code = INI_SYNC_NOTHING;
        elog_report_ex(ELOG_INFO,
            "ini_sync_msg_build, file_value arch_flag = %d, mal_flag = %d, cancel sync ini!",
            static_cast<int32_t>(arch), static_cast<int32_t>(mal));
        return;
    }
    // Held across measure and fill, as the builders do not take the lock themselves. The early
    // return above happens before it is taken and so needs no ini_leave.
    ini_enter();
    if (all != 0)
        ini_sync_msg_build_for_all(ctx, named, length, buffer);
    else
        ini_sync_msg_build_for_necessary(ctx, named, length, buffer, code);
    ini_leave();
}

} // extern "C"
