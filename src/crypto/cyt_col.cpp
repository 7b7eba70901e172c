/* Encryption of stored column values. Stored bytes are read as outside
   input: every length is checked against the stored length and the room
   given before anything is copied or decrypted, and a decryption that
   fails leaves no plain bytes behind in the caller's buffer. */
#include "crypto/cyt_col.h"

#include <cstdio>
#include <cstring>

#include "base/byte_order.h"
#include "base/console.h"
#include "base/event_log.h"
#include "base/halt.h"
#include "base/hash_rule.h"
#include "base/ini_para_no.h"
#include "common/err_catalog.h"
#include "crypto/cyt.h"
#include "crypto/cyt_entry.h"
#include "crypto/cyt_hash.h"
#include "crypto/cyt_modes.h"
#include "crypto/cyt_objkey.h"
#include "os/thread.h"
#include "params/ini_info.h"
#include "rows/nrec_frame.h"
#include "scalar/interval.h"
#include "scalar/xdec.h"
#include "scalar/zqtime.h"
#include "types/dop_rec_fld.h"
#include "types/dta_hook.h"

/* The record layer reads the head of the same record through its own view. */
static_assert(offsetof(nrec_cipher_info, cipher_id) == offsetof(cyt_col_cipher, cipher_id) &&
                  offsetof(nrec_cipher_info, mode) == offsetof(cyt_col_cipher, key_mode) &&
                  offsetof(nrec_cipher_info, key) == offsetof(cyt_col_cipher, key_bytes) &&
                  offsetof(nrec_cipher_info, key_len) == offsetof(cyt_col_cipher, key_len) &&
                  offsetof(nrec_cipher_info, digest_id) == offsetof(cyt_col_cipher, hash_id) &&
                  offsetof(nrec_cipher_info, digest_len) == offsetof(cyt_col_cipher, digest_len) &&
                  offsetof(nrec_cipher_info, key_id) == offsetof(cyt_col_cipher, key_id) &&
                  NREC_CIPHER_KEY_BYTES == CYT_COL_KEY_BYTES,
              "the record layer's view of a column cipher matches the record");

namespace {

constexpr char kDecryptName[] = "nrec_decrypt_it_with_length";
constexpr char kValidateName[] = "cyt_data_validate";
constexpr char kManual = 'M';
constexpr char kUnlocked = 'U';

// Key picked for one call. bytes is borrowed from the session's manual key block or from the
// column record, so neither may go away while the call runs. id is the number written behind the
// stored value in mode 'M'.
struct ColKey {
    const uint8_t* bytes = nullptr;
    uint32_t len = 0;
    int32_t id = 0;
};

mem_ctx* ctx_of(void* session) { return static_cast<mem_ctx*>(session); }

// Looks the key up through the hook on each call, so a key opened or closed by the session counts
// from the next value on. Null when no hook is registered, the session has no record, or it opened
// no key.
const cyt_manual_key* session_key()
{
    auto fn = ziz_types::hook<dta_hook_sess_key_fn>(DTA_HOOK_SESS_KEY);
    if (fn == nullptr)
        return nullptr;
    const cyt_sess_key_rec* rec = fn(thrd_get_sessid());
    return rec != nullptr ? rec->manual_key : nullptr;
}

bool take_session_key(ColKey* k)
{
    const cyt_manual_key* m = session_key();
    if (m == nullptr)
        return false;
    k->bytes = m->key;
    // The length is cut to the size of the key array, so a larger key_len in the block cannot make
    // the ciphers read past it.
    k->len = m->key_len < CYT_COL_KEY_BYTES ? m->key_len : CYT_COL_KEY_BYTES;
    k->id = m->key_id;
    return true;
}

/* Mode 'M' without a key of its own, or a caller that always wants the
   session's in mode 'M', takes the session's manual key; everything else
   the column's. */
bool choose_key(const cyt_col_cipher* c, bool session_in_manual, ColKey* k)
{
    // The field functions pass false, so a manual column carrying its own key uses that key. The
    // column value functions pass true and take the session's key in mode 'M' whatever the column
    // holds. A false answer is possible on this branch alone.
    if (c->key_mode == kManual && (c->key_len == 0 || session_in_manual))
        return take_session_key(k);
    k->bytes = c->key_bytes;
    k->len = cyt_col_key_len(c);
    k->id = c->key_id;
    return true;
}

bool is_lob(const ntype* t) { return t != nullptr && (t->code == NTYPE_BLOB || t->code == NTYPE_CLOB); }

/* The digest bytes stored after the cipher text. */
uint32_t digest_len_of(const cyt_col_cipher* c) { return c->hash_id != -1 ? c->digest_len : 0; }

bool trace_on(void* session) { return ini_get_value2(session, INI_PARA_SHOW_ENCRYPT) == 1; }

/* Encrypts n bytes into exactly size bytes of out. The trace variant
   prints lengths and cipher text, never plain bytes or key. */
bool encrypt_exact(void* session, const cyt_col_cipher* c, const ColKey& k, bool trace,
                   bool use_key_set, const uint8_t* in, uint32_t n, uint8_t* out, int32_t size)
{
    // The callers have refused a negative size before this cast.
    const auto cap = static_cast<uint32_t>(size);
    int32_t got;
    // Tracing comes first: it works from the raw key bytes even when the column has a prepared key
    // set.
    if (trace)
        got = cyt_do_encrypt_for_eval(ctx_of(session), c->cipher_id, k.bytes, k.len, in, n, out, cap);
    else if (use_key_set && c->enc_key_set != nullptr)
        got = cyt_do_encrypt_ex(c, in, n, out, cap);
    else
        got = cyt_do_encrypt(ctx_of(session), c->cipher_id, k.bytes, k.len, in, n, out, cap);
    // A shorter result counts as a failure too. The callers place the digest at offset size, and
    // the readers find the end of the cipher text by subtracting from the stored length, so a gap
    // would be read as cipher text.
    return got == size;
}

/* Appends the digest of the plain bytes; false when it fails or does not
   have the length the reader will cut off. */
bool append_digest(const cyt_col_cipher* c, const ColKey& k, bool trace, const uint8_t* plain,
                   uint32_t n, uint8_t* out)
{
    // The digest is built in a local buffer of the largest allowed length, so a hash whose real
    // length differs from the record's digest_len never reaches out.
    uint8_t digest[CYT_COL_DIGEST_MAX];
    const int32_t d = cyt_hash_gen_digest_ex2(static_cast<uint32_t>(c->hash_id), k.bytes, k.len,
                                              plain, n, digest, sizeof digest, trace ? 1 : 0);
    const bool ok = d >= 0 && static_cast<uint32_t>(d) == c->digest_len;
    if (ok)
        std::memcpy(out, digest, c->digest_len);
    // Wiped on success and on failure alike, since a digest of plain bytes tells something about
    // them.
    cyt_wipe(digest, sizeof digest);
    return ok;
}

// Answers the plain length, or a negative value on failure. The prepared key set is used when the
// caller allows it and the column has one; otherwise the raw key bytes in k are.
int32_t decrypt_into(void* session, const cyt_col_cipher* c, const ColKey& k, const uint8_t* in,
                     uint32_t n, uint8_t* out, uint32_t cap, bool use_key_set)
{
    if (use_key_set && c->dec_key_set != nullptr)
        return cyt_do_decrypt_ex(c, in, n, out, cap);
    return cyt_do_decrypt(ctx_of(session), c->cipher_id, k.bytes, k.len, in, n, out, cap);
}

// Ends the process after logging the two events. stderr is flushed before the halt so that both
// lines are out by then.
[[noreturn]] void stop_on_no_room()
{
    elog_st_report(607, 0);
    elog_st_report(401, 0);
    aq_fprintf_inner(stderr, "rec decrypt error!!\n");
    aq_fprintf_inner(stderr, "Server exit!!\n");
    std::fflush(stderr);
    zq_sys_halt("rec decrypt error!", 0);
}

/* The fields of a date-time or interval value, decoded without memory of
   its own: none of these types takes any. */
union ValNode {
    // dop_from_rec_fld fills the union through this member; check_value and put_node then read the
    // member that fits the type code, so all three must be given the same type.
    dop_data data;
    dop_time time;
    dop_ivym ym;
    dop_ivdt dt;
    dop_rowid rowid;
};

// Exact plain length of the types that are decoded and checked. 0 means the type has no fixed
// length here, and cyt_data_validate accepts its bytes unseen.
uint32_t required_len(uint32_t code)
{
    switch (code) {
    case NTYPE_DATE: return 3;
    case NTYPE_TIME: return 5;
    case NTYPE_DATETIME: return 8;
    case NTYPE_DATETIME2: return 9;
    case NTYPE_INTERVAL_YM: return 12;
    case NTYPE_INTERVAL_DT: return 24;
    case NTYPE_ROWID: return 12;
    default: return 0;
    }
}

// Tests the ranges of a decoded value; negative is the validator's error code. The node must
// already be filled for this code. Intervals are also held against the scale of the column type.
int32_t check_value(void* session, uint32_t code, const ntype* type, const ValNode& v)
{
    switch (code) {
    case NTYPE_DATE: {
        int32_t y = 0, m = 0, d = 0;
        zqtime_decode_date(&v.time.val, &y, &m, &d);
        return zqtime_date_validate(session, y, m, d);
    }
    case NTYPE_TIME: {
        int32_t h = 0, mi = 0, s = 0, f = 0;
        zqtime_decode_time(&v.time.val, &h, &mi, &s, &f);
        return zqtime_time_validate(h, mi, s, f);
    }
    case NTYPE_DATETIME:
    case NTYPE_DATETIME2:
        return zqtime_datetime_validate(session, &v.time.val);
    case NTYPE_INTERVAL_YM:
        return interval_ym_validate(&v.ym.val, type->scale);
    case NTYPE_INTERVAL_DT:
        return interval_dt_validate(&v.dt.val, type->scale);
    default:
        return 0;
    }
}

// Writes a whole node of the type's own structure through the general pointer, so out must point
// at room for that structure and not just for a dop_data.
void put_node(uint32_t code, const ValNode& v, dop_data* out)
{
    switch (code) {
    case NTYPE_DATE: case NTYPE_TIME: case NTYPE_DATETIME: case NTYPE_DATETIME2:
        *reinterpret_cast<dop_time*>(out) = v.time;
        break;
    case NTYPE_INTERVAL_YM:
        *reinterpret_cast<dop_ivym*>(out) = v.ym;
        break;
    case NTYPE_INTERVAL_DT:
        *reinterpret_cast<dop_ivdt*>(out) = v.dt;
        break;
    case NTYPE_ROWID:
        *reinterpret_cast<dop_rowid*>(out) = v.rowid;
        break;
    default:
        break;
    }
}

int32_t validate_dec(void* session, const uint8_t* plain, uint16_t len, dop_data* out)
{
    // The bytes are tested before the conversion, so malformed input gets the "Invalid decimal"
    // code, while a conversion that fails later pushes its own code.
    if (xdec_validate(plain, len) < 0) {
        zqerr_stk_push_failure(session, CYT_COL_ERR_INVALID_DEC, kValidateName);
        return 0;
    }
    if (out != nullptr) {
        auto* node = reinterpret_cast<dop_dec*>(out);
        const int32_t rc = xdec_move_from_nrec(session, &node->val, plain, len);
        if (rc < 0) {
            zqerr_stk_push_failure(session, rc, kValidateName);
            return 0;
        }
        // Marked as a value only once the number has been moved in, so a failed conversion does
        // not set the flag.
        node->flag = DOP_FLAG_VALUE;
    }
    return 1;
}

}  // namespace

extern "C" {

void nrec_encrypt_it(void* session, const void* cipher, const ntype* type, const uint8_t* plain,
                     uint16_t len, uint8_t* out, uint16_t* out_len)
{
    // After this test the failure length is set at once, so each early return below reports
    // failure without further work.
    if (out_len == nullptr)
        return;
    *out_len = CYT_COL_FLD_FAIL;
    const auto* c = static_cast<const cyt_col_cipher*>(cipher);
    ColKey k;
    if (c == nullptr || out == nullptr || (plain == nullptr && len > 0) || !choose_key(c, false, &k))
        return;
    // The stored form is head, cipher text, digest, key id, with absent parts taking no bytes. A
    // plain field of 20 bytes in mode 'M' with a cipher text size of 32 and a digest of 32 gives 0
    // + 32 + 32 + 4 = 68.
    uint32_t head = 0;
    uint32_t n = len;
    bool encrypt = true;
    if (is_lob(type)) {
        if (len < 1)
            return;
        // Kind 1 leaves its first 13 bytes readable and encrypts the data behind them: of 100
        // bytes, 87 are encrypted. A value shorter than the head gets n = 0 here instead of a
        // wrapped length and is refused below.
        if (plain[0] == 1) {
            head = CYT_COL_LOB_HEAD;
            n = len >= head ? len - head : 0;
        } else {
            // The other kinds are stored as a plain head alone, without cipher text or digest. In
            // mode 'M' the key id still follows, because the reader cuts it off before it looks at
            // the kind.
            head = plain[0] == 2 ? CYT_COL_LOB_KIND2_LEN : CYT_COL_LOB_OTHER_LEN;
            encrypt = false;
        }
        if (len < head)
            return;
    }
    const uint32_t tail = (c->key_mode == kManual ? CYT_COL_KEY_ID_LEN : 0);
    int32_t size = 0;
    const uint32_t digest = encrypt ? digest_len_of(c) : 0;
    if (encrypt) {
        size = cyt_get_cipher_text_size(c->cipher_id, n);
        // The stored length is a 16-bit number, so a larger cipher text could not be reported.
        if (size < 0 || size > 0xFFFF || digest > CYT_COL_DIGEST_MAX)
            return;
    }
    /* The writers give room for the plain length plus the most a cipher
       text, digest and key id can add; nothing is written past it. */
    const uint64_t total = uint64_t{head} + static_cast<uint32_t>(size) + digest + tail;
    // The sum is held in 64 bits so that it cannot wrap before this test. 0xFFFF is excluded
    // because it is the failure length.
    if (total >= CYT_COL_FLD_FAIL || total > uint64_t{len} + NREC_CIPHER_GROWTH)
        return;
    if (head > 0)
        std::memcpy(out, plain, head);
    uint32_t at = head;
    if (encrypt) {
        const bool trace = trace_on(session);
        // Cipher text and digest both cover only the n bytes behind the head; the reader checks
        // the digest over the same range.
        if (!encrypt_exact(session, c, k, trace, true, plain + head, n, out + at, size))
            return;
        at += static_cast<uint32_t>(size);
        if (digest > 0) {
            if (!append_digest(c, k, trace, plain + head, n, out + at))
                return;
            at += digest;
        }
    }
    if (tail > 0) {
        // The key id goes last and in a fixed byte order, so the reader can find it from the
        // stored length alone and compare it before decrypting.
        zq_put_le32(out + at, static_cast<uint32_t>(k.id));
        at += tail;
    }
    *out_len = static_cast<uint16_t>(at);
}

int32_t nrec_decrypt_it_with_length(void* session, const void* cipher, const ntype* type,
                                    const uint8_t* stored, uint16_t stored_len, uint16_t* len,
                                    uint8_t* out)
{
    // len is read before any other check, so it must not be null. nrec_decrypt_it answers an empty
    // stored value itself and so does not get here with 0.
    if (*len == 0)
        stop_on_no_room();
    const uint32_t cap = *len;
    // Number of bytes in out that a failure has to wipe. It must be raised as soon as out receives
    // bytes.
    uint32_t written = 0;
    // Shared failure exit. It captures by reference, so it wipes as many bytes as written holds at
    // the moment it is called.
    auto fail = [&]() {
        if (written > 0)
            cyt_wipe(out, written);
        *len = CYT_COL_FLD_BAD;
        zqerr_stk_push_failure(session, CYT_COL_ERR_DECRYPT, kDecryptName);
        return CYT_COL_ERR_DECRYPT;
    };
    const auto* c = static_cast<const cyt_col_cipher*>(cipher);
    if (c == nullptr || out == nullptr || (stored == nullptr && stored_len > 0))
        return fail();
    uint32_t n = stored_len;
    ColKey k;
    if (c->key_mode == kManual) {
        if (n < CYT_COL_KEY_ID_LEN)
            return fail();
        // The parts are taken off from the end. Of 68 stored bytes, n becomes 64 and the key id is
        // read at offset 64.
        n -= CYT_COL_KEY_ID_LEN;
        const auto stored_id = static_cast<int32_t>(zq_get_le32(stored + n));
        // A value stored under another key is refused here, before the cipher could turn it into
        // meaningless bytes.
        if (!choose_key(c, false, &k) || k.id != stored_id)
            return fail();
    } else {
        // The answer can be ignored: choose_key fails only in mode 'M', which the branch above
        // handles.
        choose_key(c, false, &k);
    }
    // In mode 'U' nothing is decrypted until the record marks its key as ready.
    if (c->key_mode == kUnlocked && c->key_ready == 0)
        return fail();
    const uint32_t digest = digest_len_of(c);
    if (digest > CYT_COL_DIGEST_MAX)
        return fail();
    uint32_t head = 0;
    if (is_lob(type)) {
        if (n < 1)
            return fail();
        if (stored[0] != 1) {
            const uint32_t whole = stored[0] == 2 ? CYT_COL_LOB_KIND2_LEN : CYT_COL_LOB_OTHER_LEN;
            // n no longer counts the key id, so its bytes cannot pass for part of the head.
            if (n < whole || cap < whole)
                return fail();
            // Although nothing is decrypted for these kinds, the record must still name a known
            // cipher, and a known hash if it has one.
            if (cyt_find_cipher_by_id(c->cipher_id) == nullptr ||
                (c->hash_id != -1 && cyt_find_cipher_by_id(static_cast<uint32_t>(c->hash_id)) == nullptr))
                return fail();
            std::memcpy(out, stored, whole);
            *len = static_cast<uint16_t>(whole);
            return 0;
        }
        head = CYT_COL_LOB_HEAD;
    }
    // Keeps both subtractions below from wrapping. With n 64, no head and a digest of 32, the
    // cipher text is 32 bytes; with n 20 the same column is refused.
    if (n < head + digest || cap < head)
        return fail();
    if (head > 0)
        std::memcpy(out, stored, head);
    written = head;
    const uint32_t clen = n - head - digest;
    const int32_t got = decrypt_into(session, c, k, stored + head, clen, out + head, cap - head, true);
    if (got < 0 || static_cast<uint32_t>(got) > cap - head)
        return fail();
    written = head + static_cast<uint32_t>(got);
    // The digest was made from plain bytes, so it can be checked only after decryption. It ends at
    // n, where the key id began. Any answer but 1 wipes the output.
    if (digest > 0 && cyt_hash_check_digest_ex(static_cast<uint32_t>(c->hash_id), k.bytes, k.len,
                                               out + head, static_cast<uint32_t>(got),
                                               stored + n - digest, digest) != 1)
        return fail();
    const uint32_t plain = written;
    // Without a digest, this is the one check on the decrypted bytes beyond what the cipher itself
    // detects. It passes no output node, as only the verdict matters. Types without a fixed
    // length, decimals aside, pass. The casts lose nothing, since plain is at most cap, which came
    // from 16 bits.
    if (c->key_mode == kManual && type != nullptr &&
        cyt_data_validate(session, type, out, static_cast<uint16_t>(plain), nullptr) == 0)
        return fail();
    *len = static_cast<uint16_t>(plain);
    return 0;
}

uint8_t* nrec_decrypt_it(void* session, const void* cipher, const ntype* type,
                         const uint8_t* stored, uint16_t stored_len, uint16_t* len, uint8_t* out)
{
    /* The room is the stored length, which comes from the record: an empty
       stored value is a damaged field, not a reason to stop the server. */
    if (stored_len == 0) {
        *len = CYT_COL_FLD_BAD;
        zqerr_stk_push_failure(session, CYT_COL_ERR_DECRYPT, kDecryptName);
        return out;
    }
    *len = stored_len;
    // The return code is not handed on: failure shows as *len 0xFFFE, while the pointer returned
    // is out in both cases.
    nrec_decrypt_it_with_length(session, cipher, type, stored, stored_len, len, out);
    return out;
}

int32_t cyt_data_validate(void* session, const ntype* type, const uint8_t* plain, uint16_t len,
                          dop_data* out)
{
    // Without a type there is nothing to hold the bytes against, so they are accepted.
    if (type == nullptr)
        return 1;
    const uint32_t code = type->code;
    if (code == NTYPE_DEC)
        return validate_dec(session, plain, len, out);
    const uint32_t want = required_len(code);
    // The answer is 1 but out stays unwritten, so a caller must not read out for such a type.
    if (want == 0)
        return 1;
    // A wrong length is refused before decoding, so the decoder gets exactly the bytes the type
    // needs: 8 bytes for a DATETIME2 fail, as it takes 9.
    if (len != want || plain == nullptr)
        return 0;
    ValNode v;
    std::memset(&v, 0, sizeof v);
    const int32_t rc = dop_from_rec_fld(session, nullptr, plain, len, &v.data, type);
    if (rc < 0)
        return 0;
    // A row id has no ranges to test; decoding it is the whole check.
    if (code != NTYPE_ROWID) {
        const int32_t bad = check_value(session, code, type, v);
        if (bad < 0) {
            zqerr_stk_push_failure(session, bad, kValidateName);
            return 0;
        }
    }
    // Written last, so out keeps its old content when a check fails.
    if (out != nullptr)
        put_node(code, v, out);
    return 1;
}

void cyt_col_data_encrypt_it(void* session, const cyt_col_cipher* cipher, void* unused,
                             const uint8_t* plain, uint32_t len, uint8_t* out, uint32_t* out_len)
{
    (void)unused;
    if (out_len == nullptr)
        return;
    *out_len = CYT_COL_DATA_FAIL;
    ColKey k;
    if (cipher == nullptr || out == nullptr || (plain == nullptr && len > 0) ||
        !choose_key(cipher, true, &k))
        return;
    const int32_t size = cyt_get_cipher_text_size(cipher->cipher_id, len);
    const uint32_t digest = digest_len_of(cipher);
    if (size < 0 || digest > CYT_COL_DIGEST_MAX)
        return;
    // There is no capacity argument, so the caller's room must cover this sum. At most 64 + 4 + 4
    // = 72 bytes come on top of the cipher text.
    const uint64_t total = static_cast<uint64_t>(size) + digest + CYT_COL_CHECK_LEN +
                           (cipher->key_mode == kManual ? CYT_COL_KEY_ID_LEN : 0);
    if (total >= CYT_COL_DATA_FAIL)
        return;
    const bool trace = trace_on(session);
    // The column's prepared key sets are passed over: the key in k may be the session's and not
    // the column's.
    if (!encrypt_exact(session, cipher, k, trace, false, plain, len, out, size))
        return;
    uint32_t at = static_cast<uint32_t>(size);
    if (digest > 0) {
        if (!append_digest(cipher, k, trace, plain, len, out + at))
            return;
        at += digest;
    }
    // Folded from the plain bytes, so the reader can notice a wrong result even in a column
    // without a digest.
    zq_put_le32(out + at, hash_get_fold_ex(reinterpret_cast<const char*>(plain), len));
    at += CYT_COL_CHECK_LEN;
    if (cipher->key_mode == kManual) {
        zq_put_le32(out + at, static_cast<uint32_t>(k.id));
        at += CYT_COL_KEY_ID_LEN;
    }
    *out_len = at;
}

void cyt_col_data_decrypt_it(void* session, const cyt_col_cipher* cipher, void* unused,
                             const uint8_t* stored, uint32_t stored_len, uint32_t* out_len,
                             uint8_t* out)
{
    (void)unused;
    if (out_len == nullptr)
        return;
    *out_len = CYT_COL_DATA_FAIL;
    if (cipher == nullptr || out == nullptr || (stored == nullptr && stored_len > 0))
        return;
    uint32_t n = stored_len;
    ColKey k;
    if (cipher->key_mode == kManual) {
        // Takes the session's key directly, matching the encrypting side, which asks choose_key
        // for it in mode 'M'.
        if (n < CYT_COL_KEY_ID_LEN || !take_session_key(&k))
            return;
        n -= CYT_COL_KEY_ID_LEN;
        if (static_cast<int32_t>(zq_get_le32(stored + n)) != k.id)
            return;
    } else {
        choose_key(cipher, true, &k);
    }
    // A key that is not ready gets its own length, 0xFFFE, so the caller can tell it from a
    // damaged value.
    if (cipher->key_mode == kUnlocked && cipher->key_ready == 0) {
        *out_len = CYT_COL_FLD_BAD;
        return;
    }
    const uint32_t digest = digest_len_of(cipher);
    // Keeps body and body - digest from wrapping.
    if (digest > CYT_COL_DIGEST_MAX || n < CYT_COL_CHECK_LEN + digest)
        return;
    // body is cipher text plus digest. In mode 'M' with 152 stored bytes and a digest of 32, n is
    // 148, body 144, the check value sits at 144, the digest at 112, and 112 bytes are decrypted.
    const uint32_t body = n - CYT_COL_CHECK_LEN;
    const uint32_t check = zq_get_le32(stored + body);
    const int32_t got = decrypt_into(session, cipher, k, stored, body - digest, out, body, false);
    if (got < 0 || static_cast<uint32_t>(got) > body)
        return;
    const auto plain = static_cast<uint32_t>(got);
    // Both tests run over the decrypted bytes; the check value is compared even when a digest has
    // already matched.
    const bool ok =
        (digest == 0 || cyt_hash_check_digest_ex(static_cast<uint32_t>(cipher->hash_id), k.bytes,
                                                 k.len, out, plain, stored + body - digest,
                                                 digest) == 1) &&
        hash_get_fold_ex(reinterpret_cast<const char*>(out), plain) == check;
    // *out_len still holds the failure length, so wiping the bytes is all that is left to do.
    if (!ok) {
        cyt_wipe(out, plain);
        return;
    }
    *out_len = plain;
}

}  // extern "C"
