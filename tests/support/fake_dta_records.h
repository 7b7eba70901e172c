/* A fake host record layer for the data module's hook table: what a
   server does behind the record, LOB and key slots, small enough to
   trust and read in one sitting.

   Installing a FakeRecordHost installs a FakeDtaHost (every slot counted,
   by both installers) and then puts its own functions in these slots:
     0   the object id of a plain record: `oid`, copied to the work area
     2   the row number of a record without one: `row_no`
     3/4 pseudo field -12: `host_val_ext` / `host_val`
     6   the session's key record: `sess_key`
     7   flashback fields -10..-4: -10 "Y", the others 1000 + |number|
     9   sees each filled LOB handle (`lob_kinds` records its kind byte)
     10  a field: straight to its fixed offset, or walked from the start
     11  a field walked from the record start
     12  a field walked on from a cached field (falls back to the start
         when the field lies before it)
     13  out-text expansion: zlib inflate (fake_outtext makes the form)
     15  LOB compare: the two LOBs' bytes, memcmp order, shorter first
     16/17 BLOB read / LOB open over an in-memory store (`lob_put`)
     18  the table number: `tabno`
     25  JSONB compare: as slot 15 over the BLOBs' bytes
     26  notes each LOB value it is told of (`notified`)
     27  a field whose stored bytes start at a given offset
     28/29 the object id and row information offsets of extended records
     34  CLOB read, the same store as slot 16
   The walker follows the stored-record layout with its own code: control
   bits, prefixes, later-added headers, absent trailing fields as their
   defaults, enciphered fields deciphered into the work area through the
   record layer's decryption slot (mode 'M' values are given as stored).
   Offsets (out offset) are of a field's value bytes; the position value
   is the offset just past the field, where the next walk goes on. A
   damaged record makes a field hook answer null with state -6109.

   A LOB handle names its LOB by bytes 1-6 (`lob_handle` writes one); the
   readers look the LOB up by the node they are given (the open LOB when
   there is none) and put at most the bytes asked for, from the offset.

   Faults: `lie` makes the field hooks answer wrongly for field `lie_fld`.
   LOB faults: `lob_fail_nth` fails the read call with that number (from
   0, both readers counted together), `lob_fail_id` every read of that
   LOB, both with `lob_fail_code`; `lob_open_result` makes the open fail;
   `lob_overstate` bytes are claimed beyond those put. `lob_reads` records
   every read and `lob_cmps` every compare (slots 15 and 25).
   calls(slot) counts every call. One instance at a time. */
#ifndef ZIZ_TESTS_SUPPORT_FAKE_DTA_RECORDS_H
#define ZIZ_TESTS_SUPPORT_FAKE_DTA_RECORDS_H

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fake_dta_host.h"
#include "rows/nrec_hooks.h"

namespace ziz_test {

/* The session key record hook 6 answers. */
struct FakeSessKey {
    uint32_t key_id = 0;
    uint32_t key_len = 0;
    uint8_t key[257] = {};
};

/* The out-text form of bytes: zlib's compressed stream. */
std::vector<uint8_t> fake_outtext(const uint8_t* data, size_t len);

class FakeRecordHost {
public:
    enum class Lie { none, outside, too_long, failing, bad_state };

    FakeRecordHost();
    ~FakeRecordHost();
    FakeRecordHost(const FakeRecordHost&) = delete;
    FakeRecordHost& operator=(const FakeRecordHost&) = delete;

    static FakeRecordHost* current();
    int64_t calls(int slot) const { return base_.calls(slot); }
    FakeDtaHost& base() { return base_; }

    /* A LOB of the store; its id goes in bytes 1-8 of a handle. */
    uint64_t lob_put(const std::string& bytes);
    const std::string* lob_get(uint64_t id) const;
    /* A handle of `size` bytes (at least 13) with kind byte `kind` naming
       LOB id; the length field (bytes 9-12, or 39-46 for kind 4 in a
       handle of 47 bytes or more) holds `length`. */
    static std::string lob_handle(uint8_t kind, uint64_t id, uint64_t length, size_t size = 47);

    struct LobRead {
        int slot;
        uint64_t id;
        uint32_t n, offset, want;
    };
    int32_t lob_fail_nth = -1;
    uint64_t lob_fail_id = 0;
    int32_t lob_fail_code = -9114;
    int32_t lob_open_result = 0;
    uint32_t lob_overstate = 0;
    std::vector<LobRead> lob_reads;
    /* Kind (0 BLOB, 1 CLOB, 2 JSONB) of each compare. */
    std::vector<uint32_t> lob_cmps;

    uint64_t row_no = 0;
    int64_t host_val = 0;
    int64_t host_val_ext = 0;
    uint32_t tabno = 0;
    std::array<uint8_t, 16> oid{};
    int32_t fback_code = 0;
    FakeSessKey sess_key;

    Lie lie = Lie::none;
    int32_t lie_fld = -1;

    /* What the hooks saw. */
    std::vector<uint8_t> lob_kinds;
    std::vector<dop_data*> notified;
    const void* last_outtext_cipher = nullptr;

private:
    FakeDtaHost base_;
    std::map<uint64_t, std::string> lobs_;
    uint64_t next_lob_ = 1;
};

}  // namespace ziz_test

#endif
