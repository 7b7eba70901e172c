/* The ZPC parameter image and the session-allocation message. Receiving
   runs in two steps: the body is parsed whole within the bytes received
   (every entry inside the body, every value inside its entry), and only a
   body that holds together is looked up and applied; an out-of-range or
   mismatched value from the master still stops the process. */
#include "paramfiles/ini_zpc_msg.h"

#include <string.h>

#include "base/event_log.h"
#include "base/halt.h"
#include "paramfiles/ini_adjust.h"
#include "paramfiles/ini_text.h"
#include "paramfiles/ini_valid.h"
#include "paramfiles/msg_bytes.h"
#include "paramfiles/ini_sync_msg.h"
#include "params/ini_getters.h"
#include "params/ini_sess.h"
#include "params/ini_set.h"

namespace ziz_paramfiles {
namespace {

using ziz_params::field_in;
using ziz_params::load_f64;
using ziz_params::load_u32;
using ziz_params::text_of;

// The two context names go to resolve, which puts them in its log reports, so a reader of the log
// can tell an image being applied from one being compared. The session message reports under the
// first.
constexpr const char* kSetName = "ini_single_decode";
constexpr const char* kCheckName = "ini_single_decode_and_check";
constexpr int32_t kHaltCode = 801;
// The longest parameter name the plain index reader looks at.
constexpr size_t kNameMax = 256;
// Parameter numbers a peer may name directly.
constexpr uint32_t kLastNumber = 1079;

// A number that is neither integer nor real counts as text, so the text answer is also the
// fallback. The session decoder therefore checks the number's range before asking for its kind.
uint8_t kind_byte(uint32_t number)
{
    if (ini_para_is_integer(number) != 0)
        return INI_MSG_TYPE_INT;
    if (ini_para_is_double(number) != 0)
        return INI_MSG_TYPE_REAL;
    return INI_MSG_TYPE_TEXT;
}

const char* kind_word(uint32_t number)
{
    if (ini_para_is_integer(number) != 0)
        return "int";
    if (ini_para_is_double(number) != 0)
        return "double";
    return "string";
}

// The length of a value of a known type inside value bytes, or false.
bool value_fits(uint8_t type, const std::string& value)
{
    switch (type) {
    case INI_MSG_TYPE_INT: return value.size() == 4;
    case INI_MSG_TYPE_REAL: return value.size() == 8;
    // Text must end in its one zero byte: "ab" arrives as three bytes with the zero found at index
    // 2, while a zero in the middle is refused. The empty test is needed because size() - 1 would
    // wrap to npos, which is also what find returns when nothing is found.
    case INI_MSG_TYPE_TEXT: return !value.empty() && value.find('\0') == value.size() - 1;
    default: return true; // unknown: the rest of the entry
    }
}

// Reads four bytes without looking at the size. Callers get here only with a type that value_fits
// has already matched against the value's length.
uint32_t value_u32(const std::string& v) { return zq_get_le32(reinterpret_cast<const uint8_t*>(v.data())); }

double value_f64(const std::string& v)
{
    // The eight bytes are assembled as a little-endian integer first and then copied bit for bit,
    // so the result does not depend on the host's byte order.
    const uint64_t bits = zq_get_le64(reinterpret_cast<const uint8_t*>(v.data()));
    double d;
    memcpy(&d, &bits, sizeof d);
    return d;
}

// Parses count entries from in, each read within its own length; base is
// the buffer in reads.
bool parse_entries(MsgIn& in, const uint8_t* base, uint32_t count, bool named, bool typed,
                   std::vector<WireEntry>* out)
{
    // When an entry is refused, the entries before it are already in out, so a caller must not use
    // the list after a false answer. A null out checks the bytes without keeping anything.
    for (uint32_t i = 0; i < count; i++) {
        WireEntry e;
        const size_t start = in.pos();
        e.length = in.u16();
        // The length counts its own two bytes, so less than 2 is impossible and the rest must
        // still be in the buffer. A named, typed integer called "AB" has length 2 + 4 + 3 + 1 + 4
        // = 14.
        if (!in.ok() || e.length < 2 || e.length - 2u > in.left())
            return false;
        // A second reader limited to this entry keeps a name without its terminator, or a short
        // number, from running into the next entry.
        MsgIn ent(base + start + 2, e.length - 2u);
        e.number = ent.u32();
        if (named) {
            const char* name = ent.terminated();
            if (name == nullptr)
                return false;
            e.name = name;
            // An entry that ends right after its name carries no type and an empty value. It still
            // parses; resolve then answers no accepted type for it.
            if (typed && ent.left() > 0) {
                e.has_type = true;
                e.type = ent.u8();
            }
        }
        if (!ent.ok())
            return false;
        // Whatever follows the fields read so far is the value. In the 14-byte example the inner
        // reader stands at 8 of its 12 bytes, so the value is the last 4, starting 10 bytes into
        // the entry.
        e.value.assign(reinterpret_cast<const char*>(base + start + 2 + ent.pos()), ent.left());
        if (e.has_type && !value_fits(e.type, e.value))
            return false;
        // The outer reader has moved past the length word alone, since the inner one read the
        // rest, so it is set to the entry's end here.
        in.skip_to(start + e.length);
        if (out != nullptr)
            out->push_back(std::move(e));
    }
    return in.ok();
}

// The length word is written as the entry holds it and is not worked out from the name and value.
// Whoever fills a WireEntry must set a length that agrees with them, or parse_entries will not
// read the bytes back the same way.
void write_entries(MsgOut& out, const std::vector<WireEntry>& entries, bool named)
{
    for (const WireEntry& e : entries) {
        out.u16(static_cast<uint16_t>(e.length));
        out.u32(e.number);
        if (named) {
            out.terminated(e.name.c_str());
            if (e.has_type)
                out.u8(e.type);
        }
        out.bytes(e.value.data(), e.value.size());
    }
}

size_t entries_size(const std::vector<WireEntry>& entries, bool named)
{
    size_t n = 0;
    // The 6 is the length word and the number. The sum has to follow write_entries field by field,
    // because the two writers size their buffers from it before anything is written.
    for (const WireEntry& e : entries)
        n += 6 + (named ? e.name.size() + 1 + (e.has_type ? 1 : 0) : 0) + e.value.size();
    return n;
}

// The local number and accepted type of a received entry, as the index
// reader answers them: -1 when the receiver has no such parameter.
int32_t resolve(const WireEntry& e, const char* context_name, uint8_t* type)
{
    int32_t n = static_cast<int32_t>(e.number);
    // The sender's number is a hint: it is used when the local parameter of that number bears the
    // received name. Otherwise the name is looked up, so a parameter numbered differently on the
    // two sides is still found.
    const char* own = e.number <= kLastNumber ? ini_get_para_name(e.number) : nullptr;
    if (own == nullptr || strcmp(own, e.name.c_str()) != 0) {
        n = ini_get_zqini_array_index(e.name.c_str());
        // A parameter unknown here is reported and answered with -1. The callers then pass over
        // the entry and go on with the next one.
        if (n < 0) {
            elog_st_report(75, 2, e.name.c_str(), context_name);
            return -1;
        }
    }
    if (type == nullptr)
        return n;
    const uint32_t local = static_cast<uint32_t>(n);
    const uint8_t want = kind_byte(local);
    *type = INI_MSG_TYPE_NONE;
    // A missing or unknown type leaves the answer at "none" without a report here. What that means
    // is up to the caller: applying to live values stops the process, applying to a session skips
    // the entry.
    if (!e.has_type || e.type > INI_MSG_TYPE_TEXT)
        return n;
    // The type is accepted only when it is the kind the local table gives the parameter, so a real
    // sent for a local integer is reported and answered as "none", never converted.
    if (e.type == want)
        *type = want;
    else
        elog_st_report(77, 3, e.name.c_str(), context_name, kind_word(local));
    return n;
}

// The setters after a failed range check rely on this not returning; a refused value would
// otherwise be stored.
[[noreturn]] void stop(const char* text) { zq_sys_halt(text, kHaltCode); }

void set_live_text(uint32_t n, const char* text)
{
    // The text is replaced between ini_enter and ini_leave, the same bracket ini_gen_tmp_ini_file
    // holds while it reads and generates the parameter text.
    ini_enter();
    ini_set_str_value(n, text);
    ini_leave();
}

// Applies one entry of the master's image to the live values.
void apply_live(void* ctx, const WireEntry& e, uint32_t n, uint8_t type, const char* name)
{
    switch (type) {
    case INI_MSG_TYPE_REAL: {
        const double v = value_f64(e.value);
        // The range check comes before the set, so a refused value never reaches the live
        // parameters. Values applied from earlier entries of the same image are already in place
        // when the process stops.
        if (ini_check_value(n, v) == 0) {
            elog_st_report(81, 2, name, 0);
            stop("ini_single_decode set fail!");
        }
        ini_set_double_value_low(n, v, 0);
        break;
    }
    case INI_MSG_TYPE_INT: {
        const uint32_t v = value_u32(e.value);
        // A double holds every 32-bit unsigned value exactly, so the check sees the very number
        // that is set below. The log prints it as signed, so a value above 2147483647 shows as
        // negative.
        if (ini_check_value(n, static_cast<double>(v)) == 0) {
            elog_st_report(81, 2, name, static_cast<int32_t>(v));
            stop("ini_single_decode set fail!");
        }
        ini_set_value(n, v);
        break;
    }
    case INI_MSG_TYPE_TEXT:
        // This parameter's text goes to its own initializer first. A nonzero answer leaves the
        // live text as it was, without stopping the process.
        if (n == INI_PARA_ELOG_ERR_ARR && ini_elog_err_arr_init(ctx, e.value.c_str()) != 0)
            break;
        set_live_text(n, e.value.c_str());
        break;
    default:
        // Reached when resolve accepted no type: the entry had none, had an unknown one, or had
        // one that differs from the local kind.
        elog_st_report(83, 1, name);
        stop("ini_single_decode set fail!");
    }
}

void check_live(void* ctx, const WireEntry& e, uint32_t n, uint8_t type, const char* name)
{
    // Compares the received image with this server's own values and sets nothing. The first
    // difference is logged and stops the process.
    switch (type) {
    case INI_MSG_TYPE_REAL:
        // The comparison is exact, without a tolerance. Both sides must hold the same double.
        if (ini_get_double_value(ctx, n) != value_f64(e.value)) {
            elog_st_report(85, 3, name, 0, 0);
            stop("enet_check_mp_ini check fail!");
        }
        break;
    case INI_MSG_TYPE_INT: {
        const uint32_t got = value_u32(e.value);
        const uint32_t own = ini_get_value(ctx, nullptr, n);
        // For this one parameter the received value may also equal just the low three bits of the
        // local one. With 13 here, both 13 and 5 (13 & 7) pass, and any other value stops the
        // process.
        if (got != own && !(n == INI_PARA_ZPC_2PC && got == (own & 7))) {
            elog_st_report(85, 3, name, static_cast<int32_t>(got), static_cast<int32_t>(own));
            stop("ini_single_decode_and_check check fail!");
        }
        break;
    }
    case INI_MSG_TYPE_TEXT: {
        const char* own = ini_get_str_value(ctx, n);
        // A local text that is null counts as empty, so it matches a received empty text.
        if (strcmp(own != nullptr ? own : "", e.value.c_str()) != 0) {
            elog_st_report(85, 3, name, 0, 0);
            stop("enet_check_mp_ini check fail!");
        }
        break;
    }
    default:
        elog_st_report(86, 1, name);
        stop("enet_check_mp_ini check fail!");
    }
}

// Shared path of applying and comparing: the image is parsed whole first, then each entry whose
// parameter is known here goes to the callback with its local number and accepted type. Answers
// the bytes used, or INI_MSG_GARBLED before any callback has run.
template <typename Each>
int32_t walk_image(void* ctx, const uint8_t* buffer, uint32_t length, const char* context_name,
                   bool adjust, Each each)
{
    std::vector<WireEntry> entries;
    size_t used = 0;
    if (buffer == nullptr || !zpc_image_parse(buffer, length, &entries, &used))
        return INI_MSG_GARBLED;
    for (const WireEntry& e : entries) {
        uint8_t type = INI_MSG_TYPE_NONE;
        const int32_t n = resolve(e, context_name, &type);
        if (n >= 0)
            each(e, static_cast<uint32_t>(n), type, ini_get_para_name(static_cast<uint32_t>(n)));
    }
    // Values that depend on others are adjusted once, after the last entry, when all the received
    // ones are in place.
    if (adjust)
        ini_zpc_adjust_related_param_value(ctx);
    // Bytes after the last entry are not an error. The answer tells the caller where the image
    // ended inside its buffer.
    return static_cast<int32_t>(used);
}

// The length of a ZPC image as its own count and entry lengths give it.
uint32_t image_extent(const uint8_t* buffer)
{
    if (buffer == nullptr)
        return 0;
    const uint32_t count = zq_get_le16(buffer);
    // Starts after the two-byte count and adds up the entry lengths: two entries of 14 and 10
    // bytes give 2 + 14 + 10 = 26.
    uint32_t at = 2;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t e = zq_get_le16(buffer + at);
        // A length below 2 cannot cover its own field. The extent then ends before that entry, so
        // the parser runs out of bytes there and refuses the image.
        if (e < 2)
            break;
        at += e;
    }
    return at;
}

void put_value(MsgOut& out, uint8_t type, uint32_t u, double d, const char* text)
{
    switch (type) {
    case INI_MSG_TYPE_INT: out.u32(u); break;
    case INI_MSG_TYPE_REAL: out.f64(d); break;
    default: out.terminated(text); break;
    }
}

uint32_t value_len(uint8_t type, const char* text)
{
    // Has to agree with put_value: 4 bytes, 8 bytes, or the text with its terminator, so "ab"
    // takes 3. The two encode_len functions build their totals from it.
    switch (type) {
    case INI_MSG_TYPE_INT: return 4;
    case INI_MSG_TYPE_REAL: return 8;
    default: return static_cast<uint32_t>(text_len(text)) + 1;
    }
}

// A session's value differs from the parameter's default.
bool differs(ini_info* sess, uint32_t n)
{
    // The comparison is with the defaults, not with the live values. The receiver resets its
    // session to its defaults first, so a value equal to the default need not be sent by number.
    switch (kind_byte(n)) {
    case INI_MSG_TYPE_INT:
        return ini_get_sess_value(sess, n) != load_u32(field_in(&default_ini_info, n));
    case INI_MSG_TYPE_REAL:
        return ini_get_sess_value_double(sess, n) != load_f64(field_in(&default_ini_info, n));
    default: {
        const char* own = ini_get_sess_value_string(sess, n);
        const char* def = text_of(&default_ini_info, n);
        return strcmp(own != nullptr ? own : "", def != nullptr ? def : "") != 0;
    }
    }
}

// One parameter's value in all three forms, with type telling which one counts. The text pointer
// is borrowed from the getter and is not freed here.
struct EsessValue {
    uint8_t type;
    uint32_t u = 0;
    double d = 0;
    const char* text = nullptr;
};

EsessValue esess_value(void* ctx, ini_info* sess, uint32_t n)
{
    EsessValue v{kind_byte(n)};
    // With a session its own values are taken, without one the live values. All three getters are
    // called whatever the kind, and put_value later writes the form that fits the type.
    if (sess != nullptr) {
        v.u = ini_get_sess_value(sess, n);
        v.d = ini_get_sess_value_double(sess, n);
        v.text = ini_get_sess_value_string(sess, n);
    } else {
        v.u = ini_get_value(ctx, nullptr, n);
        v.d = ini_get_double_value(ctx, n);
        v.text = ini_get_str_value(ctx, n);
    }
    return v;
}

bool valid_number(uint32_t n) { return n < INI_PARA_COUNT; }

void apply_esess_named(void* ctx, const WireEntry& e, uint32_t n, uint8_t type, ini_info* sess)
{
    const char* name = ini_get_para_name(n);
    // Without a session the entry changes the live parameters under the strict rules of
    // apply_live, where a bad value stops the process. With a session a refused value is passed
    // over and the session keeps what it had.
    if (sess == nullptr) {
        apply_live(ctx, e, n, type, name);
        return;
    }
    switch (type) {
    case INI_MSG_TYPE_REAL: {
        const double v = value_f64(e.value);
        if (ini_check_value(n, v) != 0)
            ini_set_sess_value_double(ctx, sess, n, v);
        break;
    }
    case INI_MSG_TYPE_INT: {
        const uint32_t v = value_u32(e.value);
        if (ini_check_value(n, static_cast<double>(v)) != 0)
            ini_set_sess_value(ctx, sess, n, v);
        break;
    }
    case INI_MSG_TYPE_TEXT:
        if (n == INI_PARA_ELOG_ERR_ARR && ini_elog_err_arr_init(ctx, e.value.c_str()) != 0)
            break;
        ini_set_sess_value_string(sess, n, e.value.c_str());
        break;
    default: break; // a type this receiver cannot take: skipped for a session
    }
}

} // namespace

// Reads a 16-bit count and then that many named, typed entries. It looks up no parameter and
// applies nothing, and used is written only on success.
bool zpc_image_parse(const uint8_t* buffer, size_t length, std::vector<WireEntry>* entries,
                     size_t* used)
{
    MsgIn in(buffer, length);
    const uint32_t count = in.u16();
    if (!in.ok() || !parse_entries(in, buffer, count, true, true, entries))
        return false;
    if (used != nullptr)
        *used = in.pos();
    return true;
}

bool esess_msg_parse(const uint8_t* buffer, size_t length, std::vector<WireEntry>* entries,
                     uint32_t* form, uint32_t* total)
{
    MsgIn in(buffer, length);
    const uint32_t t = in.u32();
    const uint32_t f = in.u32();
    const uint32_t k = in.u32();
    // The total covers the head too, so it can be neither smaller than the head nor larger than
    // the bytes received. Form 1 means named entries, form 0 numbered ones, and other forms are
    // refused.
    if (!in.ok() || t < INI_ESESS_HEAD || t > length || f > 1)
        return false;
    // The reader ends at this message's total, so entries cannot reach into bytes that follow it.
    // It starts at the head rather than after it because parse_entries adds the reader's positions
    // to buffer.
    MsgIn body(buffer, t);
    body.skip_to(INI_ESESS_HEAD);
    // The entries must end exactly at the total. The parameter image is looser here and allows
    // bytes after its last entry.
    if (!parse_entries(body, buffer, k, f == 1, true, entries) || body.pos() != t)
        return false;
    if (form != nullptr)
        *form = f;
    if (total != nullptr)
        *total = t;
    return true;
}

std::vector<uint8_t> zpc_image_write(const std::vector<WireEntry>& entries)
{
    std::vector<uint8_t> bytes(2 + entries_size(entries, true));
    MsgOut out(bytes.data(), bytes.size());
    out.u16(static_cast<uint16_t>(entries.size()));
    write_entries(out, entries, true);
    return bytes;
}

std::vector<uint8_t> esess_msg_write(const std::vector<WireEntry>& entries, uint32_t form)
{
    // The size is worked out first because the total, which is the whole message with its head, is
    // the first field written.
    std::vector<uint8_t> bytes(INI_ESESS_HEAD + entries_size(entries, form == 1));
    MsgOut out(bytes.data(), bytes.size());
    out.u32(static_cast<uint32_t>(bytes.size()));
    out.u32(form);
    out.u32(static_cast<uint32_t>(entries.size()));
    write_entries(out, entries, form == 1);
    return bytes;
}

} // namespace ziz_paramfiles

using namespace ziz_paramfiles;

extern "C" {

uint32_t ini_index_encode_len(uint32_t number, uint8_t type)
{
    // Number, name with terminator, and a type byte if there is one: "AB" with a type takes 4 + 3
    // + 1 = 8. The two-byte entry length is not included, so the encode_len functions add it
    // themselves.
    return static_cast<uint32_t>(4 + text_len(ini_get_para_name(number)) + 1 +
                                 (type != INI_MSG_TYPE_NONE ? 1 : 0));
}

uint32_t ini_index_encode(uint8_t* buffer, uint32_t number, uint8_t type)
{
    // The writer is given no size, so the caller must provide at least ini_index_encode_len bytes
    // for the same number and type.
    MsgOut out(buffer);
    out.u32(number);
    out.terminated(ini_get_para_name(number));
    if (type != INI_MSG_TYPE_NONE)
        out.u8(type);
    return static_cast<uint32_t>(out.size());
}

uint32_t ini_index_decode_ex(const uint8_t* buffer, int32_t* number, uint8_t* type,
                             const char* context_name)
{
    // The caller vouches for the encoding; the name is looked for within
    // the longest name a table holds.
    MsgIn in(buffer, 4 + kNameMax + 2);
    WireEntry e;
    e.number = in.u32();
    const char* name = in.terminated();
    // No terminator within the window: the number becomes -1 and 0 bytes count as consumed, which
    // a readable index never gives.
    if (name == nullptr) {
        *number = -1;
        return 0;
    }
    e.name = name;
    // Four bytes of number plus the name's terminator make the 5, so the type byte, when asked
    // for, sits at exactly this offset.
    const uint32_t consumed = static_cast<uint32_t>(e.name.size() + 5);
    if (type != nullptr) {
        e.has_type = true;
        e.type = buffer[consumed];
    }
    uint8_t accepted = INI_MSG_TYPE_NONE;
    *number = resolve(e, context_name, type != nullptr ? &accepted : nullptr);
    // For an unknown parameter the type byte is not counted and *type is left untouched. For a
    // known one whose type does not fit, the byte is counted and *type says "none".
    if (*number < 0 || type == nullptr)
        return consumed;
    *type = accepted;
    return consumed + 1;
}

uint32_t ini_zpc_encode_len(void* ctx)
{
    uint32_t len = 2;
    const mpp_zqini_check* rows = ini_get_mpp_check_arr();
    for (uint32_t i = 0; i < INI_MPP_CHECK_COUNT; i++) {
        const uint8_t type = static_cast<uint8_t>(rows[i].kind);
        // The leading 2 is the entry's length word. Kinds above real are measured as text.
        len += 2 + ini_index_encode_len(rows[i].number, type) +
               value_len(type > INI_MSG_TYPE_REAL ? INI_MSG_TYPE_TEXT : type,
                         ini_get_str_value(ctx, rows[i].number));
    }
    // One entry more than the check table has, matching the extra turn of the loop in
    // ini_zpc_encode.
    len += 2 + ini_index_encode_len(INI_PARA_ELOG_ERR_ARR, INI_MSG_TYPE_TEXT) +
           value_len(INI_MSG_TYPE_TEXT, ini_get_str_value(ctx, INI_PARA_ELOG_ERR_ARR));
    return len;
}

uint32_t ini_zpc_encode(void* ctx, uint8_t* buffer, uint32_t size)
{
    // A value that grew since the image was measured does not pass the end:
    // the image is refused whole.
    if (buffer == nullptr || size < 2)
        return 0;
    zq_put_le16(buffer, INI_MPP_CHECK_COUNT + 1);
    const mpp_zqini_check* rows = ini_get_mpp_check_arr();
    // Entries written one after the other from the count on.
    size_t pos = 2;
    for (uint32_t i = 0; i <= INI_MPP_CHECK_COUNT; i++) {
        // The loop runs one turn past the table to add the error array parameter. This flag keeps
        // rows[i] from being read on that turn.
        const bool last = i == INI_MPP_CHECK_COUNT;
        const uint32_t number = last ? INI_PARA_ELOG_ERR_ARR : rows[i].number;
        const uint8_t type = last ? INI_MSG_TYPE_TEXT : static_cast<uint8_t>(rows[i].kind);
        if (size - pos < 2)
            return 0;
        // Two bytes are left free for the length, which is known only once the entry has been
        // written. The writer gets the remaining room and reports through ok() when the entry did
        // not fit.
        MsgOut e(buffer + pos + 2, size - pos - 2);
        e.u32(number);
        e.terminated(ini_get_para_name(number));
        e.u8(type);
        if (type <= INI_MSG_TYPE_TEXT)
            put_value(e, type, ini_get_value(ctx, nullptr, number), ini_get_double_value(ctx, number),
                      ini_get_str_value(ctx, number));
        // The length word has 16 bits and counts itself, so the rest of an entry can be 65533
        // bytes at most. A longer one refuses the image; a 0 answer means the buffer may hold part
        // of an image and must not be sent.
        if (!e.ok() || e.size() + 2 > 0xFFFF)
            return 0;
        zq_put_le16(buffer + pos, static_cast<uint16_t>(e.size() + 2));
        pos += e.size() + 2;
    }
    return static_cast<uint32_t>(pos);
}

int32_t ini_zpc_decode_ex(void* ctx, const uint8_t* buffer, uint32_t length)
{
    // Sets the live values and then adjusts the related ones. The comparing variant below passes
    // false instead, since it changes nothing that would need adjusting.
    return walk_image(ctx, buffer, length, kSetName, true,
        [&](const WireEntry& e, uint32_t n, uint8_t type, const char* name) {
            apply_live(ctx, e, n, type, name);
        });
}

int32_t ini_zpc_decode_and_check_ex(void* ctx, const uint8_t* buffer, uint32_t length)
{
    return walk_image(ctx, buffer, length, kCheckName, false,
        [&](const WireEntry& e, uint32_t n, uint8_t type, const char* name) {
            check_live(ctx, e, n, type, name);
        });
}

uint32_t ini_zpc_decode(void* ctx, const uint8_t* buffer)
{
    const int32_t r = ini_zpc_decode_ex(ctx, buffer, image_extent(buffer));
    // A refused image is answered as 0. This cannot be mistaken for a success, because even an
    // image without entries uses the two bytes of its count.
    return r < 0 ? 0 : static_cast<uint32_t>(r);
}

uint32_t ini_zpc_decode_and_check(void* ctx, const uint8_t* buffer)
{
    const int32_t r = ini_zpc_decode_and_check_ex(ctx, buffer, image_extent(buffer));
    return r < 0 ? 0 : static_cast<uint32_t>(r);
}

uint32_t* ini_esess_arr_init(void*, rt_memobj* memobj, uint32_t* count)
{
    *count = 0;
    if (memobj == nullptr || memobj->alloc == nullptr)
        return nullptr;
    // Room for every number the loop can visit, so the list fits even if all of them are session
    // parameters. The memory comes from memobj; a null answer goes with a count of 0.
    auto* arr = static_cast<uint32_t*>(memobj->alloc(nullptr, memobj->target,
        INI_ESESS_NUMBERS * sizeof(uint32_t), __FILE__, __LINE__));
    if (arr == nullptr)
        return nullptr;
    uint32_t n = 0;
    for (uint32_t i = 0; i < INI_ESESS_NUMBERS && i < INI_PARA_COUNT; i++)
        if (ini_is_sess_para(i) != 0)
            arr[n++] = i;
    *count = n;
    return arr;
}

uint32_t ini_esess_alloc_msg_encode_len(void* ctx, ini_info* sess_ini, const uint32_t* numbers,
                                        uint32_t n, int32_t named)
{
    uint32_t len = INI_ESESS_HEAD;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t number = numbers[i];
        if (!valid_number(number))
            continue;
        const EsessValue v = esess_value(ctx, sess_ini, number);
        // The conditions mirror those of ini_esess_alloc_msg_encode: named entries are sent for
        // all listed parameters, numbered ones only for session values that differ from the
        // default. Without a session the numbered form is just the head.
        if (named != 0)
            len += 2 + ini_index_encode_len(number, v.type) + value_len(v.type, v.text);
        else if (sess_ini != nullptr && differs(sess_ini, number))
            len += 6 + value_len(v.type, v.text);
    }
    return len;
}

int32_t ini_esess_alloc_msg_encode(void* ctx, uint8_t* buffer, uint32_t size, uint32_t* offset,
                                   ini_info* sess_ini, const uint32_t* numbers, uint32_t n,
                                   int32_t named)
{
    // The offset is compared with size before the subtraction, which would otherwise wrap to a
    // huge room.
    if (buffer == nullptr || offset == nullptr || *offset > size || size - *offset < INI_ESESS_HEAD)
        return INI_MSG_NO_ROOM;
    uint8_t* head = buffer + *offset;
    const size_t room = size - *offset;
    // Entries are written first and the head last, because the total and the entry count are known
    // only after the loop. On INI_MSG_NO_ROOM the offset has not moved, so the caller's position
    // still stands before the message.
    size_t pos = INI_ESESS_HEAD;
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; i++) {
        const uint32_t number = numbers[i];
        if (!valid_number(number))
            continue;
        if (named == 0 && (sess_ini == nullptr || !differs(sess_ini, number)))
            continue;
        const EsessValue v = esess_value(ctx, sess_ini, number);
        if (room - pos < 2)
            return INI_MSG_NO_ROOM;
        MsgOut e(head + pos + 2, room - pos - 2);
        if (named != 0) {
            e.u32(number);
            e.terminated(ini_get_para_name(number));
            e.u8(v.type);
        } else {
            e.u32(number);
        }
        put_value(e, v.type, v.u, v.d, v.text);
        if (!e.ok() || e.size() + 2 > 0xFFFF)
            return INI_MSG_NO_ROOM;
        zq_put_le16(head + pos, static_cast<uint16_t>(e.size() + 2));
        pos += e.size() + 2;
        // Counts the entries really written. It can be below n, as invalid numbers and unchanged
        // values are left out.
        k++;
    }
    zq_put_le32(head, static_cast<uint32_t>(pos));
    zq_put_le32(head + 4, named != 0 ? 1 : 0);
    zq_put_le32(head + 8, k);
    *offset += static_cast<uint32_t>(pos);
    return 0;
}

int32_t ini_esess_alloc_msg_decode_reinit(void*, ini_info* sess_ini)
{
    if (sess_ini == nullptr)
        return 0;
    // Everything from this field's position to the end of the structure is overwritten with the
    // defaults, and the fields before it keep their session values. The order of fields in
    // ini_info therefore decides what a reset touches.
    const size_t from = zqini_alter_array_1[INI_PARA_SORT_BUF_SIZE].position;
    memcpy(reinterpret_cast<char*>(sess_ini) + from,
           reinterpret_cast<const char*>(&default_ini_info) + from, sizeof(ini_info) - from);
    return 0;
}

int32_t ini_esess_alloc_msg_decode_ex(void* ctx, const uint8_t* buffer, uint32_t length,
                                      uint32_t* offset, ini_info* sess_ini,
                                      int32_t same_version)
{
    if (buffer == nullptr || offset == nullptr || *offset > length)
        return INI_MSG_GARBLED;
    std::vector<WireEntry> entries;
    uint32_t form = 0;
    uint32_t total = 0;
    // A message that does not hold together is refused here, before the session is reset or the
    // offset moved.
    if (!esess_msg_parse(buffer + *offset, length - *offset, &entries, &form, &total))
        return INI_MSG_GARBLED;
    // A numbered entry must name a parameter and carry a value of its kind.
    if (form == 0)
        for (const WireEntry& e : entries)
            if (!valid_number(e.number) || !value_fits(kind_byte(e.number), e.value))
                return INI_MSG_GARBLED;
    ini_esess_alloc_msg_decode_reinit(ctx, sess_ini);
    *offset += total;
    // Numbered entries are accepted only from a sender of the same version, whereas named ones can
    // be matched by name. By now the session is back at its defaults and the offset stands past
    // the message, so the caller can go on reading after this error.
    if (form == 0 && same_version == 0)
        return -3923;
    for (const WireEntry& e : entries) {
        if (form == 1) {
            uint8_t type = INI_MSG_TYPE_NONE;
            const int32_t n = resolve(e, kSetName, &type);
            if (n >= 0)
                apply_esess_named(ctx, e, static_cast<uint32_t>(n), type, sess_ini);
            continue;
        }
        if (sess_ini == nullptr)
            continue; // a numbered value has nowhere to go without a session
        // Numbered entries carry no type byte, so the local table gives the kind. The check above
        // has already matched each value's length to it.
        switch (kind_byte(e.number)) {
        case INI_MSG_TYPE_INT: ini_set_sess_value(ctx, sess_ini, e.number, value_u32(e.value)); break;
        case INI_MSG_TYPE_REAL:
            ini_set_sess_value_double(ctx, sess_ini, e.number, value_f64(e.value));
            break;
        default: ini_set_sess_value_string(sess_ini, e.number, e.value.c_str()); break;
        }
    }
    return 0;
}

int32_t ini_esess_alloc_msg_decode(void* ctx, const uint8_t* buffer, uint32_t* offset,
                                   ini_info* sess_ini, int32_t same_version)
{
    if (buffer == nullptr || offset == nullptr)
        return INI_MSG_GARBLED;
    // Bounded by the message's own total length.
    const uint32_t total = zq_get_le32(buffer + *offset);
    // The length argument counts from the start of the buffer, so the offset is added: a 60-byte
    // message at offset 100 gives 160, which is also where the offset stands afterwards.
    return ini_esess_alloc_msg_decode_ex(ctx, buffer, *offset + total, offset, sess_ini,
                                         same_version);
}

} // extern "C"
