/* Building the parameter listing: the listed rows, their three values
   (the session's own where the context has a session and the parameter is
   a session one, the live value where the file's is out of bounds), all
   under the parameter lock so that one body shows one moment. */
#include "paramfiles/ini_list_msg.h"

#include <string.h>

#include "base/halt.h"
#include "os/mem_obj.h"
#include "paramfiles/ctl_paths.h"
#include "paramfiles/ini_derived.h"
#include "paramfiles/ini_read.h"
#include "paramfiles/ini_sync_msg.h"
#include "paramfiles/ini_write.h"
#include "paramfiles/ini_zpc_msg.h"
#include "paramfiles/msg_bytes.h"
#include "params/ini_getters.h"
#include "params/ini_info.h"
#include "params/ini_sess.h"
#include <zizorevu/zq_cfg_host.h>

namespace ziz_paramfiles {
namespace {

// Sizes the stack buffers live_text_with_ha writes the HA addresses into: every slot at its full
// size, plus one byte for the terminator.
constexpr size_t kHaText = INI_HA_SLOTS * INI_HA_SLOT_SIZE + 1;

// ini_msg_len_calc and ini_msg_build both filter by this test, so it must answer the same in both
// passes or the allocated length no longer fits the rows. Both loops keep number below
// INI_PARA_COUNT, which the array access here relies on.
bool listed(uint32_t number)
{
    if (ini_is_visible(number) == 0)
        return false;
    const uint8_t state = zqini_alter_array_1[number].state;
    if (state == INI_STATE_RETIRED || (state == INI_STATE_TEST && ini_get_test_mode() == 0))
        return false;
    // The paths of the control file stand for CTL_PATH; none on an SP.
    if (number == INI_PARA_CTL_PATH)
        return is_zpc_sp() == 0 && global_ctl_sys.first != nullptr;
    return true;
}

// The session's own record where the context's session sees its own value.
ini_info* own_record(void* ctx, uint32_t number)
{
    // A missing context, session or session record gives NULL, and the callers then repeat the
    // live value as the session's.
    const zqenv* env = static_cast<const zqenv*>(ctx);
    if (env == nullptr || env->sess == nullptr || env->sess->sess_ini == nullptr)
        return nullptr;
    return zqini_alter_array_1[number].alter_type == INI_ALTER_SESS2 ? env->sess->sess_ini : nullptr;
}

// The live text; the HA addresses as one list.
const char* live_text_with_ha(void* ctx, uint32_t number, char* ha)
{
    // Both numbers give the same joined text. It is written into the caller's ha, so the returned
    // pointer lasts no longer than that buffer.
    if (number == INI_PARA_HA_OTHER_INST_IP || number == INI_PARA_HA_INST_CHECK_IP) {
        ini_ha_inst_check_ip_to_str(ha);
        return ha;
    }
    return ini_get_str_value(ctx, number);
}

const char* sess_text(void* ctx, uint32_t number, const char* live)
{
    ini_info* own = own_record(ctx, number);
    return own != nullptr ? ini_get_sess_value_string(own, number) : live;
}

// The three texts of a text entry: live, session's, zq.ini's.
void put_triple(void* ctx, MsgOut& out, uint32_t number)
{
    char ha[kHaText];
    const char* live = live_text_with_ha(ctx, number, ha);
    out.counted(live);
    out.counted(sess_text(ctx, number, live));
    out.counted(ini_get_tmp_ini_str_value(ctx, number));
}

// A control-file path has no session value of its own, so it fills the first two places; the third
// repeats the CTL_PATH text of zq.ini for each path.
void put_path(void* ctx, MsgOut& out, const char* path)
{
    out.counted(path);
    out.counted(path);
    out.counted(ini_get_tmp_ini_str_value(ctx, INI_PARA_CTL_PATH));
}

// Writes the 2-byte number and then a body whose size must equal what ini_msg_len_calc_by_index
// returns for it: three u32 make 12 bytes, three f64 make 24. Change both functions together.
void put_list_entry(void* ctx, MsgOut& out, uint32_t number)
{
    out.u16(static_cast<uint16_t>(number));
    ini_info* own = own_record(ctx, number);
    if (ini_para_is_integer(number) != 0) {
        const uint32_t live = ini_get_value2(ctx, number);
        out.u32(live);
        out.u32(own != nullptr ? ini_get_sess_value(own, number) : live);
        out.u32(sync_file_u32(ctx, number));
    } else if (ini_para_is_double(number) != 0) {
        const double live = ini_get_double_value(ctx, number);
        out.f64(live);
        out.f64(own != nullptr ? ini_get_sess_value_double(own, number) : live);
        out.f64(sync_file_f64(ctx, number));
    } else if (number == INI_PARA_CTL_PATH) {
        // The count comes from n_path while the loop follows the list, so the two must agree for a
        // reader to find the next entry.
        out.u32(global_ctl_sys.n_path);
        for (const ctl_path_node* p = global_ctl_sys.first; p != nullptr; p = p->next)
            put_path(ctx, out, p->path);
    } else {
        put_triple(ctx, out, number);
    }
}

void copy_out(char* to, uint32_t size, const uint8_t* from, uint32_t len)
{
    if (to == nullptr || size == 0)
        return;
    // One byte is kept for the terminator: with size 8 and len 20, 7 bytes are copied and to[7]
    // ends the text. Length 0 copies nothing, so from may then be NULL.
    const uint32_t n = len < size - 1 ? len : size - 1;
    if (n != 0)
        memcpy(to, from, n);
    to[n] = '\0';
}

} // namespace
} // namespace ziz_paramfiles

using namespace ziz_paramfiles;

extern "C" {

uint32_t ini_msg_len_calc_by_index(void* ctx, uint32_t number)
{
    if (number >= INI_PARA_COUNT)
        return 0;
    if (ini_para_is_integer(number) != 0)
        return 12;
    if (ini_para_is_double(number) != 0)
        return 24;
    if (number == INI_PARA_CTL_PATH) {
        // Four bytes for the path count, then per path three 4-byte lengths, the path twice and
        // the file's text: one path of 10 bytes with a 6-byte file text gives 4 + 12 + 20 + 6 =
        // 42.
        uint32_t len = 4;
        const size_t file = text_len(ini_get_tmp_ini_str_value(ctx, number));
        for (const ctl_path_node* p = global_ctl_sys.first; p != nullptr; p = p->next)
            len += static_cast<uint32_t>(12 + 2 * text_len(p->path) + file);
        return len;
    }
    char ha[kHaText];
    const char* live = live_text_with_ha(ctx, number, ha);
    return static_cast<uint32_t>(12 + text_len(live) + text_len(sess_text(ctx, number, live)) +
                                 text_len(ini_get_tmp_ini_str_value(ctx, number)));
}

uint32_t ini_msg_len_calc(void* ctx)
{
    uint32_t len = 0;
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++)
        if (listed(n))
            len += 2 + ini_msg_len_calc_by_index(ctx, n);
    return len;
}

uint32_t ini_msg_build_string(void* ctx, uint32_t number, uint32_t offset, uint32_t total,
                              const char* path, uint8_t* buffer)
{
    // An unusable argument returns the offset unchanged. An offset beyond total must be ruled out
    // first, as total - offset is unsigned and would wrap.
    if (buffer == nullptr || offset > total || number >= INI_PARA_COUNT)
        return offset;
    MsgOut out(buffer + offset, total - offset);
    if (path != nullptr)
        put_path(ctx, out, path);
    else
        put_triple(ctx, out, number);
    return offset + static_cast<uint32_t>(out.size());
}

int32_t ini_msg_build(void* ctx, uint32_t reserve, uint8_t** buffer, uint32_t* length)
{
    ini_enter();
    // Comes before the length is computed because the file's values are part of the entries. A
    // failure does not stop the build: rc is returned with the body and length set.
    const int32_t rc = ini_read_tmp_ini_info(ctx);
    const char* name = ini_get_instance_name();
    // The length goes out as a u16, so a longer name is cut at 65535 bytes; a NULL name counts as
    // empty.
    const size_t name_len = strnlen(name != nullptr ? name : "", 0xFFFF);
    const uint32_t total =
        reserve + 2 + static_cast<uint32_t>(name_len) + ini_msg_len_calc(ctx);
    auto* body = static_cast<uint8_t*>(mem_malloc_ex(nullptr, total, __FILE__, __LINE__));
    if (body == nullptr) {
        ini_leave();
        zq_sys_halt("ini_msg_build, alloc msg failed!", 0);
    }
    MsgOut out(body + reserve, total - reserve);
    out.u16(static_cast<uint16_t>(name_len));
    out.bytes(name, name_len);
    for (uint32_t n = 0; n < INI_PARA_COUNT; n++)
        if (listed(n))
            put_list_entry(ctx, out, n);
    ini_leave();
    *buffer = body;
    *length = total;
    return rc;
}

int32_t ini_msg_parse_string_ex(const uint8_t* buffer, uint32_t length, uint32_t offset,
                                char* first, uint32_t first_size, char* second,
                                uint32_t second_size, char* third, uint32_t third_size)
{
    char* outs[3] = {first, second, third};
    const uint32_t sizes[3] = {first_size, second_size, third_size};
    for (int i = 0; i < 3; i++)
        copy_out(outs[i], sizes[i], nullptr, 0);
    if (buffer == nullptr || offset > length)
        return INI_MSG_GARBLED;
    MsgIn in(buffer + offset, length - offset);
    const uint8_t* texts[3];
    uint32_t lens[3];
    for (int i = 0; i < 3; i++)
        texts[i] = in.counted(&lens[i]);
    // All three texts are read before one is copied, so a garbled third text leaves the outputs as
    // empty as the first loop made them.
    if (!in.ok())
        return INI_MSG_GARBLED;
    for (int i = 0; i < 3; i++)
        copy_out(outs[i], sizes[i], texts[i], lens[i]);
    return static_cast<int32_t>(offset + in.pos());
}

uint32_t ini_msg_parse_string(const uint8_t* buffer, uint32_t offset, char* first, char* second,
                              char* third)
{
    // Bounded by the three texts' own lengths.
    uint32_t end = offset;
    // Each step passes a 4-byte length and its text: from offset 10 with lengths 3, 3 and 5, end
    // goes to 17, 24 and 33.
    for (int i = 0; i < 3; i++)
        end += 4 + zq_get_le32(buffer + end);
    const int32_t r = ini_msg_parse_string_ex(buffer, end, offset, first, INI_MSG_TEXT_SIZE, second,
                                              INI_MSG_TEXT_SIZE, third, INI_MSG_TEXT_SIZE);
    return r < 0 ? offset : static_cast<uint32_t>(r);
}

} // extern "C"
