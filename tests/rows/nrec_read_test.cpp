/* Reading stored records: hand-written records of every trailer form, the
   prefixes and later-added headers at their limits, absent fields as
   defaults, inner records, damaged records refused without a read outside
   them, and records of the batch writer read back equal. */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "../batch/batch_test_util.h"
#include "base/byte_order.h"
#include "crypto/cyt.h"
#include "batch/bdta3.h"
#include "hex_fixture.h"
#include "../params/params_fixture.h"
#include "rows/bdta3_nrec.h"
#include "rows/nrec_frame.h"
#include "rows/nrec_read.h"
#include "test_paths.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The fixture is parsed on the first call and then shared by every test through a const reference,
// so a test that damages a record has to copy it first. A name missing from the hex file makes
// `at()` throw instead of reading as an empty record.
const std::map<std::string, Bytes>& records()
{
    static const std::map<std::string, Bytes> recs =
        ziz_test::named_hex_fixtures("rows/nrec_records.hex");
    return recs;
}

// Value-initialising first leaves every member other than code and length at zero, so a descriptor
// built from these types holds no stray values.
ntype rd_typ(uint16_t code, uint16_t len = 0)
{
    ntype t{};
    t.code = code;
    t.len = len;
    return t;
}

/* A descriptor over types in record order; n_napp base positions. */
struct ReadDesc {
    // 0xFFFF stands for "all positions are base positions"; a smaller n_napp makes the fields from
    // that index on later-added ones, each stored behind its own header byte.
    explicit ReadDesc(std::vector<ntype> types, uint16_t n_napp = 0xFFFF)
    {
        flds.resize(types.size());
        for (size_t i = 0; i < types.size(); ++i) {
            flds[i].type = types[i];
            flds[i].rec_pos = static_cast<uint16_t>(i);
            // With no fixed offset and no default, a reader has to walk to the field, and an
            // absent field reads as NULL. Tests that want the direct path or a default overwrite
            // these two afterwards.
            flds[i].rec_off = NREC_NO_OFFSET;
            flds[i].dflt_len = NREC_NO_DEFAULT;
            pos.push_back(static_cast<uint16_t>(i));
        }
        d.n_flds = static_cast<uint16_t>(types.size());
        d.n_napp = n_napp == 0xFFFF ? d.n_flds : n_napp;
        // The descriptor points into this object's own vectors. Resizing them, or using the
        // descriptor of a copied ReadDesc after the source is gone, would leave these pointers
        // dangling.
        d.flds = flds.data();
        d.pos_fld = pos.data();
    }
    std::vector<nrec_fld> flds;
    std::vector<uint16_t> pos;
    nrec_desc d{};
};

// Null data and a zero length are told apart here: NULL gives "<null>", an empty string gives "".
std::string field_text(const nrec_fld_view& v)
{
    return v.data == nullptr ? std::string("<null>")
                             : std::string(reinterpret_cast<const char*>(v.data), v.len);
}

// NULL and an empty value both come out as an empty vector, so a test that must tell them apart
// checks the state or the data pointer as well.
Bytes bytes_of(const nrec_fld_view& v)
{
    return v.data == nullptr ? Bytes{} : Bytes(v.data, v.data + v.len);
}

/* Every field by one walk and by one read each, which must agree. */
std::vector<nrec_fld_view> read_all(const Bytes& rec, const nrec_desc& d)
{
    // EXPECT is used because the fatal ASSERT forms need a function returning void. A failed read
    // is therefore reported, and the caller still gets one view per field.
    std::vector<nrec_fld_view> views(d.n_flds);
    EXPECT_EQ(nrec_read_flds(rec.data(), static_cast<uint32_t>(rec.size()), &d, views.data()), 0);
    for (uint16_t i = 0; i < d.n_flds; ++i) {
        nrec_fld_view one{};
        EXPECT_EQ(nrec_read_fld(rec.data(), static_cast<uint32_t>(rec.size()), &d, i, &one), 0);
        // The addresses are compared, not the contents, so both ways of reading must lead to the
        // very same stored bytes.
        EXPECT_EQ(one.data, views[i].data) << i;
        EXPECT_EQ(one.len, views[i].len) << i;
        EXPECT_EQ(one.state, views[i].state) << i;
    }
    return views;
}

TEST(NrecRead, PlainRecordsFieldsAndTrailers)
{
    ReadDesc ints({rd_typ(NTYPE_INT), rd_typ(NTYPE_INT), rd_typ(NTYPE_INT)});
    const Bytes& three = records().at("three_int");
    // Three header bytes (two of length, one of field states), three INTs of 4 bytes and a 12-byte
    // trailer: 3 + 12 + 12 = 27.
    ASSERT_EQ(three.size(), 27u);
    EXPECT_EQ(nrec_read_len(three.data(), 27, &ints.d), 27);
    auto v = read_all(three, ints.d);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bytes_of(v[i]), (Bytes{uint8_t(i + 1), 0, 0, 0}));
        // The first INT starts behind the header, so the offsets are 3, 7 and 11.
        EXPECT_EQ(v[i].off, 3 + 4 * i);
        EXPECT_EQ(v[i].state, uint32_t{NREC_CTL_INROW});
    }
    // This one trailer is reused by all later reads of the test. The "objtab" case expects an
    // extra value of 0 right after "ext_trailer" left 0x445566 here, so each read must also reset
    // what its record does not hold.
    nrec_trailer t{};
    ASSERT_EQ(nrec_read_trailer(three.data(), 27, &ints.d, &t), 0);
    EXPECT_EQ(t.len, 12u);
    EXPECT_EQ(t.row_no, 0x0A0B0Cu);
    EXPECT_EQ(t.trxid, 0x0102030405u);
    EXPECT_EQ(t.has_vblock, 0);
    /* Bit 7 of the first byte is not part of the length. */
    Bytes marked = three;
    marked[0] |= 0x80;
    EXPECT_EQ(nrec_read_len(marked.data(), 27, &ints.d), 27);
    /* The fixed offsets lead straight to fields behind fixed widths. */
    ints.flds[2].rec_off = 8;
    nrec_fld_view direct{};
    ASSERT_EQ(nrec_read_fld(three.data(), 27, &ints.d, 2, &direct), 0);
    // The fixed offset counts from behind the three header bytes: 3 + 8 = 11, the same place the
    // walk found above.
    EXPECT_EQ(direct.off, 11u);

    ReadDesc nulls({rd_typ(NTYPE_CHAR, 10), rd_typ(NTYPE_VARCHAR, 10), rd_typ(NTYPE_INT)});
    const Bytes& nc = records().at("null_char");
    v = read_all(nc, nulls.d);
    EXPECT_EQ(v[0].state, uint32_t{NREC_CTL_NULL});
    EXPECT_EQ(v[0].data, nullptr);
    EXPECT_EQ(v[1].state, uint32_t{NREC_CTL_NULL});
    EXPECT_EQ(bytes_of(v[2]), (Bytes{7, 0, 0, 0}));
    // 3 + 10 = 13: the NULL VARCHAR between the two adds nothing, not even a prefix, while the
    // fixed-width CHAR keeps its space.
    EXPECT_EQ(v[2].off, 13u) << "the NULL CHAR(10) keeps its 10 bytes";

    // Each row gives the descriptor flags and what the trailer must then yield. The flags alone
    // decide the layout, for the record does not name its trailer form. For "plain_tail" the 27
    // bytes are 12 for row number and transaction id, 8 for the tail value and 7 for the vblock.
    const struct {
        const char* name;
        uint8_t tail, vblock, ext, ext_val, objtab;
        uint32_t trailer;
        uint64_t row_no, trxid, ext_or_tail;
        nrec_vblock vb;
    } trailers[] = {
        {"plain_tail", 1, 1, 0, 0, 0, 27, 5, 6, 0x1122334455667788u, {0xFF, 0, 0xFFFF, 0x7FFFFFFF}},
        {"ext_trailer", 0, 0, 1, 1, 0, 25, 0x112233, 0x0102030405, 0x445566, {1, 0, 0x0102, 0x12345678}},
        {"objtab", 0, 0, 1, 0, 1, 56, 9, 10, 0, {0, 0, 0, 1}},
    };
    for (const auto& c : trailers) {
        SCOPED_TRACE(c.name);
        ReadDesc one({rd_typ(NTYPE_INT)});
        one.d.has_tail_val = c.tail;
        one.d.null_vblock = c.vblock;
        one.d.ext_rec = c.ext;
        one.d.has_ext_val = c.ext_val;
        one.d.is_objtab = c.objtab;
        const Bytes& rec = records().at(c.name);
        auto f = read_all(rec, one.d);
        EXPECT_EQ(bytes_of(f[0]), (Bytes{42, 0, 0, 0}));
        ASSERT_EQ(nrec_read_trailer(rec.data(), uint32_t(rec.size()), &one.d, &t), 0);
        EXPECT_EQ(t.len, c.trailer);
        EXPECT_EQ(t.row_no, c.row_no);
        EXPECT_EQ(t.trxid, c.trxid);
        // A record form has either the extra value or the tail value, so one expected column
        // serves both, chosen by the ext flag.
        EXPECT_EQ(c.ext != 0 ? t.ext_val : t.tail_val, c.ext_or_tail);
        EXPECT_EQ(t.has_vblock, 1);
        EXPECT_EQ(t.vblock.head, c.vb.head);
        EXPECT_EQ(t.vblock.num, c.vb.num);
        EXPECT_EQ(t.vblock.seq, c.vb.seq);
        if (c.objtab != 0) {
            // The object id starts directly behind the INT, at 3 + 4 = 7, and the row info follows
            // 16 bytes later, at 23. Both are pointers into the record, so it has to outlive the
            // trailer.
            EXPECT_EQ(t.oid, rec.data() + 7);
            EXPECT_EQ(t.row_info, rec.data() + 23);
            EXPECT_EQ(t.row_info[0], 2);
        }
    }
    /* Without the stored ROWID the extra value moves to L - 19. */
    ReadDesc host({rd_typ(NTYPE_INT)});
    host.d.ext_rec = 1;
    host.d.has_ext_val = 1;
    host.d.rowid_by_host = 1;
    Bytes rec = records().at("ext_trailer");
    // The six bytes cut out are the stored row number, which starts the trailer at 3 + 4 = 7. The
    // record shrinks from 32 to 26 bytes, and 26 - 19 = 7 puts the extra value right behind the
    // INT.
    rec.erase(rec.begin() + 7, rec.begin() + 13);
    // The length inside the record must follow the cut, since the trailer is located from the
    // record's end.
    nrec_put_len(rec.data(), uint32_t(rec.size()));
    ASSERT_EQ(nrec_read_trailer(rec.data(), uint32_t(rec.size()), &host.d, &t), 0);
    EXPECT_EQ(t.ext_val, 0x112233u);
    EXPECT_EQ(t.has_row_no, 0);
}

TEST(NrecRead, PrefixesAndLaterAddedHeaders)
{
    /* Base prefixes at their limits: FF, 00 80, 01 2C. */
    ReadDesc vc({rd_typ(NTYPE_VARCHAR, 400), rd_typ(NTYPE_VARCHAR, 400),
                 rd_typ(NTYPE_VARCHAR, 400), rd_typ(NTYPE_VARCHAR, 400)});
    // The two length bytes are filled in once the record is complete. The third byte holds the
    // states of all four fields, two bits each, and zero means in row.
    Bytes rec = {0, 0, 0x00};
    // Bit 7 marks a one-byte prefix with the length in the other seven bits: 0x80 + 127 = 0xFF.
    // From 128 on, two bytes hold the length, high byte first, with bit 7 of the first clear: 128
    // is 00 80 and 300 is 01 2C.
    rec.push_back(0xFF);
    rec.insert(rec.end(), 127, 'x');
    rec.insert(rec.end(), {0x00, 0x80});
    rec.insert(rec.end(), 128, 'y');
    rec.insert(rec.end(), {0x01, 0x2C});
    rec.insert(rec.end(), 300, 'z');
    // A one-byte prefix of length 0: the field is present but has no text.
    rec.push_back(0x80);
    rec.insert(rec.end(), 12, 0);
    nrec_put_len(rec.data(), uint32_t(rec.size()));
    auto v = read_all(rec, vc.d);
    EXPECT_EQ(field_text(v[0]), std::string(127, 'x'));
    EXPECT_EQ(field_text(v[1]), std::string(128, 'y'));
    EXPECT_EQ(field_text(v[2]), std::string(300, 'z'));
    EXPECT_EQ(v[3].len, 0u);
    EXPECT_NE(v[3].data, nullptr) << "an empty string is not NULL";
    EXPECT_EQ(v[3].state, uint32_t{NREC_CTL_INROW});

    std::vector<ntype> types(8, rd_typ(NTYPE_VARCHAR, 100));
    // Only the first of the eight fields is a base position; the other seven are later-added.
    ReadDesc app(types, 1);
    // The out-text mark is permitted per field, so only fields 3 and 4 may carry it; clearing the
    // flag of field 3 below makes the same record a damaged one.
    app.d.using_outtext = 1;
    app.flds[3].outtext_ok = 1;
    app.flds[4].outtext_ok = 1;
    static const uint8_t kDflt[] = {'d', 'f'};
    app.flds[6].dflt_len = 2;
    app.flds[6].dflt_val = kDflt;
    const Bytes& la = records().at("later_added");
    v = read_all(la, app.d);
    // Texts of 31 and 32 bytes sit on both sides of what the low five bits of a later-added header
    // can hold, once for in-row values and once for out-text. Field 6 is filled from its default,
    // while field 7, which has none, reads as NULL with from_dflt left at 0.
    const struct {
        std::string text;
        uint32_t state;
        uint8_t from_dflt;
    } want[] = {{"", NREC_CTL_INROW, 0},
                {std::string(31, 'a'), NREC_CTL_INROW, 0},
                {std::string(32, 'b'), NREC_CTL_INROW, 0},
                {std::string(31, 'c'), NREC_CTL_OUTTEXT, 0},
                {std::string(32, 'd'), NREC_CTL_OUTTEXT, 0},
                {"<null>", NREC_CTL_NULL, 0},
                {"df", NREC_CTL_INROW, 1},
                {"<null>", NREC_CTL_NULL, 0}};
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(field_text(v[i]), want[i].text) << i;
        EXPECT_EQ(v[i].state, want[i].state) << i;
        EXPECT_EQ(v[i].from_dflt, want[i].from_dflt) << i;
    }
    /* The out-text mark where the field may not take it is a damaged record. */
    app.flds[3].outtext_ok = 0;
    nrec_fld_view one{};
    EXPECT_EQ(nrec_read_fld(la.data(), uint32_t(la.size()), &app.d, 3, &one), NREC_ERR_BAD_REC);
    // Reading a single field stops at that field, so the bad mark in field 3 does not spoil field
    // 2 in front of it.
    EXPECT_EQ(nrec_read_fld(la.data(), uint32_t(la.size()), &app.d, 2, &one), 0);
}

TEST(NrecRead, InnerRecords)
{
    // The descriptor lists three fields but n_keys is 2, so the record stores the first two only,
    // followed by the table number, the child address and the row number.
    ReadDesc in({rd_typ(NTYPE_INT), rd_typ(NTYPE_VARCHAR, 10), rd_typ(NTYPE_INT)});
    in.d.inner_rec = 1;
    in.d.n_keys = 2;
    in.d.has_tabno_rec = 1;
    const Bytes& rec = records().at("inner");
    // One view per key is enough here, where nrec_read_flds needs one per field of the descriptor.
    nrec_fld_view keys[2]{};
    nrec_inner_tail tail{};
    ASSERT_EQ(nrec_inner_read(rec.data(), uint32_t(rec.size()), &in.d, keys, &tail), 0);
    EXPECT_EQ(bytes_of(keys[0]), (Bytes{9, 0, 0, 0}));
    EXPECT_EQ(field_text(keys[1]), "ab");
    EXPECT_EQ(tail.has_tabno, 1);
    EXPECT_EQ(tail.tabno, 298u);
    EXPECT_EQ(Bytes(tail.child, tail.child + 6), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(tail.row_no, 7u);
    nrec_fld_view one{};
    ASSERT_EQ(nrec_read_fld(rec.data(), uint32_t(rec.size()), &in.d, 1, &one), 0);
    EXPECT_EQ(field_text(one), "ab");
    EXPECT_EQ(nrec_read_fld(rec.data(), uint32_t(rec.size()), &in.d, 2, &one), NREC_ERR_BAD_REC)
        << "an inner record holds only its keys";
    /* Without the table number the same keys leave 4 bytes over. */
    in.d.has_tabno_rec = 0;
    EXPECT_EQ(nrec_inner_read(rec.data(), uint32_t(rec.size()), &in.d, keys, &tail),
              NREC_ERR_BAD_REC);
}

TEST(NrecRead, DamagedRecordsRefused)
{
    ReadDesc ints({rd_typ(NTYPE_INT), rd_typ(NTYPE_VARCHAR, 300), rd_typ(NTYPE_INT)}, 2);
    /* INT 1, VARCHAR "abc", later-added INT 5. */
    Bytes good = {0x00, 0x1C, 0x00, 1, 0, 0, 0, 0x83, 'a', 'b', 'c', 0x84, 5, 0, 0, 0};
    // The zero bytes are the trailer, which starts at 16. The total of 28 is the 0x1C in the
    // length bytes.
    good.resize(good.size() + 12);
    ASSERT_EQ(good.size(), 28u);
    std::vector<nrec_fld_view> v(3);
    // The undamaged record must read first; otherwise the refusals below could have a cause other
    // than the one changed byte.
    ASSERT_EQ(nrec_read_flds(good.data(), 28, &ints.d, v.data()), 0);
    EXPECT_EQ(bytes_of(v[2]), (Bytes{5, 0, 0, 0}));
    // Each case changes one byte of the good record: 1 is the low length byte, 2 the states, 7 the
    // VARCHAR prefix and 11 the later-added header. A length of 14 is under the 3 + 12 = 15 that
    // header and trailer need. Prefix 0x8F claims 15 bytes from 8, ending at 23, past the
    // trailer's start at 16. Header 0x83 claims 3 bytes from 12 and leaves one unread before 16.
    const struct {
        const char* what;
        size_t at;
        uint8_t byte;
        uint32_t room;
    } cases[] = {
        {"length beyond the room", 1, 0x1D, 28},
        {"room shorter than the record", 1, 0x1C, 27},
        {"length shorter than header and trailer", 1, 14, 28},
        {"state 2 is never written", 2, 0x02, 28},
        {"prefix past the trailer", 7, 0x8F, 28},
        {"two-byte prefix past the trailer", 7, 0x01, 28},
        {"header with bit 6", 11, 0xC4, 28},
        {"later-added length past the trailer", 11, 0x9F, 28},
        {"out-text mark not allowed", 11, 0xA4, 28},
        {"bytes left over", 11, 0x83, 28},
        {"state 1 on a fixed field", 2, 0x01, 28},
    };
    for (const auto& c : cases) {
        Bytes rec = good;
        rec[c.at] = c.byte;
        EXPECT_EQ(nrec_read_flds(rec.data(), c.room, &ints.d, v.data()), NREC_ERR_BAD_REC)
            << c.what;
    }
    /* An enciphered fixed field without a cipher has no width to skip. */
    ints.flds[0].encrypted = 1;
    EXPECT_EQ(nrec_read_flds(good.data(), 28, &ints.d, v.data()), NREC_ERR_CIPHER_SIZE);
    // A VARCHAR has no fixed width, its size being known only from the prefix in the record, and 0
    // reports that.
    EXPECT_EQ(nrec_fld_stored_width(&ints.flds[1]), 0);
}

/* An enciphered INTEGER takes the cipher's column size, NULL or not: the
   cipher text, the digest and, in mode 'M', the key id. */
TEST(NrecRead, EncipheredFixedWidths)
{
    // CFB keeps the 4 bytes of the INTEGER, while CBC and ECB fill a whole 16-byte block. SHA-1
    // adds 20 bytes and mode 'M' another 4, so the last case is 16 + 20 + 4 = 40.
    const struct {
        uint32_t cipher, digest;
        uint8_t mode;
        uint32_t width;
    } cases[] = {
        {CYT_AES256_CFB, 0xFFFFFFFF, 0, 4},
        {CYT_AES256_CFB, CYT_SHA1, 0, 24},
        {CYT_AES256_CFB, CYT_SHA1, 'M', 28},
        {CYT_AES256_CBC, 0xFFFFFFFF, 0, 16},
        {CYT_AES128_ECB, CYT_SHA1, 'M', 40},
    };
    for (const auto& c : cases) {
        for (const uint8_t state : {uint8_t{NREC_CTL_INROW}, uint8_t{NREC_CTL_NULL}}) {
            SCOPED_TRACE(testing::Message() << c.cipher << " " << c.digest << " " << c.width
                                            << " state " << int(state));
            ReadDesc d({rd_typ(NTYPE_INT), rd_typ(NTYPE_INT)});
            nrec_cipher_info info{c.cipher, c.mode, {}, 0, c.digest, 0, {}, 0};
            d.flds[0].encrypted = 1;
            d.flds[0].cipher = &info;
            EXPECT_EQ(nrec_fld_stored_width(&d.flds[0]), int32_t(c.width));
            // The first field takes the lowest bits of the state byte, so its state can be written
            // as it is; the second field stays at zero, in row.
            Bytes rec = {0, 0, state};
            rec.reserve(3 + c.width + 4 + 12);
            rec.insert(rec.end(), c.width, 0xC5);
            rec.insert(rec.end(), {7, 0, 0, 0});
            rec.insert(rec.end(), 12, 0);
            nrec_put_len(rec.data(), uint32_t(rec.size()));
            auto v = read_all(rec, d.d);
            // The view covers the stored cipher text, not a deciphered INTEGER. A NULL field has
            // length 0 yet still fills its width, as the offset of the next field shows.
            EXPECT_EQ(v[0].len, state == NREC_CTL_NULL ? 0u : c.width);
            EXPECT_EQ(v[1].off, 3 + c.width);
            EXPECT_EQ(bytes_of(v[1]), (Bytes{7, 0, 0, 0}));
        }
    }
}

/* Rows of INTEGER, VARCHAR and BIGINT, some NULL, written by the batch
   writer with one to three base positions, read back by field. */
class NrecReadPage : public testing::Test {
protected:
    void SetUp() override
    {
        // The page size is a process-wide parameter, so the old value is kept and put back in
        // TearDown; otherwise later tests would run with 8192.
        saved_ = ini_get_global_page_size();
        ziz_test::set_live(INI_PARA_GLOBAL_PAGE_SIZE, 8192);
    }
    void TearDown() override { ziz_test::set_live(INI_PARA_GLOBAL_PAGE_SIZE, saved_); }
    uint32_t saved_ = 0;
};

TEST_F(NrecReadPage, BatchWriterRecordsReadBack)
{
    // The fixed seed gives the same rows on every run, so a failing row can be reproduced.
    std::mt19937 rng(55);
    // The first three columns are the record's fields. The last two go into the trailer: the
    // second BIGINT as the transaction id and the ROWID as the row number.
    std::vector<uint16_t> types = {NTYPE_INT, NTYPE_VARCHAR, NTYPE_BIGINT, NTYPE_BIGINT,
                                   NTYPE_ROWID};
    constexpr uint32_t kRows = 64;
    ziz_test::CountingObj mem;
    bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), uint16_t(types.size()), types.data(),
                                         kRows);
    ASSERT_NE(b, nullptr);
    b->n_rows = kRows;
    // The batch cells point into these strings, so the vector gets its full size up front and
    // lives past the last conversion. Growing it could move the text under the cells.
    std::vector<std::string> texts(kRows);
    for (uint32_t r = 0; r < kRows; ++r) {
        // Lengths run from 0 to 199 and so cross the 127/128 limit of the base prefix and the
        // 31/32 limit of the later-added header.
        texts[r] = std::string(rng() % 200, char('a' + r % 26));
        for (uint16_t c = 0; c < 3; ++c)
            b->cols[c].data->states[r] = rng() % 4 == 0 ? 0 : 1;
        // The two trailer columns are present in each row; only the first three are made NULL, at
        // about one value in four.
        b->cols[3].data->states[r] = 1;
        b->cols[4].data->states[r] = 1;
        static_cast<int32_t*>(b->cols[0].data->values)[r] = int32_t(rng());
        static_cast<colstr*>(b->cols[1].data->values)[r] =
            colstr{uint32_t(texts[r].size()), 0, reinterpret_cast<const uint8_t*>(texts[r].data())};
        // The shift moves the value past 32 bits, so a reader or writer that handled only the low
        // half would be noticed.
        static_cast<int64_t*>(b->cols[2].data->values)[r] = int64_t(rng()) << 20;
        static_cast<int64_t*>(b->cols[3].data->values)[r] = int64_t{3} * r;
        zqrd rid{1, 2, int64_t{r} + 100};
        std::memcpy(static_cast<zqrd*>(b->cols[4].data->values) + r, &rid, sizeof rid);
    }
    // The same rows are written in three layouts: with 1 the VARCHAR and BIGINT are later-added,
    // with 3 all fields are base positions.
    for (uint16_t n_napp = 1; n_napp <= 3; ++n_napp) {
        ReadDesc d({rd_typ(NTYPE_INT), rd_typ(NTYPE_VARCHAR, 300), rd_typ(NTYPE_BIGINT)}, n_napp);
        for (uint32_t r = 0; r < kRows; ++r) {
            SCOPED_TRACE(testing::Message() << "n_napp " << n_napp << " row " << r);
            Bytes rec(8192, 0);
            int32_t code = 0;
            ASSERT_NE(bdta3_convert_to_nrec(nullptr, mem.get(), b, r, 0, &d.d, rec.data(), nullptr,
                                            0, &code, 0, 0, 1, 0, nullptr),
                      nullptr)
                << code;
            std::vector<nrec_fld_view> v(3);
            // The whole 8192-byte buffer is passed as the room, so the end of the record has to
            // come from its own length bytes.
            ASSERT_EQ(nrec_read_flds(rec.data(), uint32_t(rec.size()), &d.d, v.data()), 0);
            const bool null0 = b->cols[0].data->states[r] == 0;
            const bool null1 = b->cols[1].data->states[r] == 0;
            const bool null2 = b->cols[2].data->states[r] == 0;
            EXPECT_EQ(v[0].data == nullptr, null0);
            if (!null0) {
                // Values are stored low byte first, so they are read through the byte-order
                // helpers and not by a cast of the pointer.
                EXPECT_EQ(zq_get_le32(v[0].data),
                          uint32_t(static_cast<int32_t*>(b->cols[0].data->values)[r]));
            }
            // Rows with an empty text must give "" and not "<null>", so this also checks that the
            // writer keeps the two apart.
            EXPECT_EQ(field_text(v[1]), null1 ? "<null>" : texts[r]);
            EXPECT_EQ(v[2].data == nullptr, null2);
            if (!null2) {
                EXPECT_EQ(zq_get_le64(v[2].data),
                          uint64_t(static_cast<int64_t*>(b->cols[2].data->values)[r]));
            }
            nrec_trailer t{};
            ASSERT_EQ(nrec_read_trailer(rec.data(), uint32_t(rec.size()), &d.d, &t), 0);
            EXPECT_EQ(t.row_no, r + 100u);
            EXPECT_EQ(t.trxid, 3u * r);
        }
    }
    bdta3_free2(nullptr, mem.get(), b);
    // Everything the create and the conversions took from the counting object must have been given
    // back once the batch is freed.
    EXPECT_EQ(mem.live(), 0u);
}

}  // namespace
