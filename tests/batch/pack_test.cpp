/* Packers of batch blocks: hand-written golden blocks read and packed
   again byte for byte by each entry point, random batches packed and read
   back equal within the size bound, the safe refusals, the parameters and
   hooks that change the written forms, the adaptive packer's learning and
   the size estimates. */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../params/params_fixture.h"
#include "batch/bdta3.h"
#include "batch/bdta3_pack.h"
#include "batch/bdta3_pkg.h"
#include "batch_test_util.h"
#include "common/compress.h"
#include "types/dta_hook.h"
#include "types/ntype.h"

namespace {

using Bytes = std::vector<uint8_t>;
using ziz_test::batch_fixture;
using ziz_test::CountingObj;

/* zlib unloaded for the rest of the scope, loaded again after. */
class NoZlib {
public:
    // Unloads by calling cpr_dll_deinit until the load counter reaches zero, so it works however
    // many loads are outstanding; SetUp alone adds one.
    NoZlib()
    {
        while (cpr_dll_init_cnt > 0) {
            cpr_dll_deinit();
            ++count_;
        }
    }
    // Loads zlib as many times as the constructor unloaded it, which brings the counter back to
    // its old value, so the deinit in TearDown still has a load to match.
    ~NoZlib()
    {
        for (int i = 0; i < count_; ++i)
            cpr_dll_init(CPR_LOAD_ZLIB);
    }
    // Copying is barred because a second object with the same count would load zlib again for
    // unloads that were done once.
    NoZlib(const NoZlib&) = delete;
    NoZlib& operator=(const NoZlib&) = delete;

private:
    // Number of unloads done by the constructor and owed back by the destructor.
    int count_ = 0;
};

/* The memory object of the running test, for the helpers. */
rt_memobj* g_pack_mem;

// Fixture that owns one counting memory object, the batches read or built during a test and two
// packing holders. A test hands a batch over by pushing it to batches_, and TearDown then frees
// the lot and checks that nothing allocated from mem is left.
class Pack : public testing::Test {
protected:
    void SetUp() override
    {
        cpr_dll_init(CPR_LOAD_ZLIB);
        ASSERT_EQ(cpr_zlib_loaded(), 1);
        // The free helper with_space has no access to the fixture, so the memory object is passed
        // to it through this global. It is set afresh for each test, as mem is a new object each
        // time.
        g_pack_mem = mem.get();
    }
    // Frees batches and holders first and counts live allocations last; a batch not pushed to
    // batches_, or a block not freed by its test, fails the count here.
    void TearDown() override
    {
        cpr_dll_deinit();
        for (bdta* b : batches_)
            bdta3_free2(nullptr, mem.get(), b);
        release(holder_);
        release(read_holder_);
        EXPECT_EQ(mem.live(), 0u);
    }
    // Frees the two buffers a holder may own and skips the ones that were never allocated.
    void release(bdta_pkg_buf& h)
    {
        for (void* p : {static_cast<void*>(h.buf), static_cast<void*>(h.col_bitmap)})
            if (p != nullptr)
                mem.get()->free(nullptr, mem.get()->target, p);
        // Clearing the pointers makes a second release harmless: the random batch test releases
        // both holders itself, and TearDown does so again.
        h = {};
    }
    // Unpacks a block in the plain or, with ex set to 1, the extended form. The batch is
    // registered for TearDown, so the caller must not free it. A failure is recorded but does not
    // stop the test, so callers check for null before using the result.
    bdta* read(const Bytes& block, uint32_t ex)
    {
        int32_t code = 1;
        bdta* b = bdta3_unpack_low(nullptr, mem.get(), block.data(), 0, ex, &code);
        EXPECT_NE(b, nullptr) << code;
        if (b != nullptr)
            batches_.push_back(b);
        return b;
    }
    // Reads through bdta3_unpack, which takes a holder and is used here for the adaptive blocks.
    // The same read_holder_ serves successive calls until it is released.
    bdta* read_any(const Bytes& block)
    {
        int32_t code = 1;
        bdta* b = bdta3_unpack(nullptr, mem.get(), block.data(), 0, &code, &read_holder_);
        EXPECT_NE(b, nullptr) << code;
        if (b != nullptr)
            batches_.push_back(b);
        return b;
    }

    CountingObj mem;
    std::vector<bdta*> batches_;
    // State the packers carry from one call to the next; it has to start zeroed.
    bdta_pkg_buf holder_{};
    // Kept apart from holder_, so that reading a block back cannot disturb what the adaptive
    // packer has learnt.
    bdta_pkg_buf read_holder_{};
};

// Does the work of Pack::release for tests whose batch comes from OneColumn: those holders were
// filled through that object's own memory object and must be freed through the same one.
void free_holder(CountingObj& mem, bdta_pkg_buf& h)
{
    for (void* p : {static_cast<void*>(h.buf), static_cast<void*>(h.col_bitmap)})
        if (p != nullptr)
            mem.get()->free(nullptr, mem.get()->target, p);
    h = {};
}

Bytes with_space(bdta* b, uint32_t ex, int32_t mode = 0, const uint32_t* list = nullptr,
                 uint32_t first = 0, uint32_t n = 0xFFFFFFFF, int32_t* code_out = nullptr)
{
    // The largest uint32_t stands for "the whole batch", since a default argument cannot refer to
    // b.
    if (n == 0xFFFFFFFF)
        n = b->n_rows;
    // The bound is taken for the same rows, list and ex as the packing call below; with other
    // values the length check would prove nothing.
    const uint32_t bound = bdta3_get_byte_len_low_ex(b, first, n, list, ex, 1);
    // The 64 bytes past the bound are filled with 0xEE as a guard zone, and the loop below finds
    // any write that reached them.
    Bytes block(bound + 64, 0xEE);
    // Goes in as the room available and comes back as the length written.
    uint32_t len = bound;
    int32_t code = 7;
    EXPECT_EQ(bdta3_package_with_space_low(nullptr, g_pack_mem, b, first, n, block.data(), &len,
                                           mode, list, int32_t(ex), &code),
              block.data());
    if (code_out != nullptr)
        *code_out = code;
    EXPECT_LE(len, bound);
    for (size_t i = bound; i < block.size(); ++i)
        EXPECT_EQ(block[i], 0xEE) << "written past the bound at " << i;
    // Cuts off the guard bytes and any unused room, so that callers can compare blocks by size and
    // content.
    block.resize(len);
    return block;
}

// Reads each golden block and packs the result again. Fields where the fixture and the packer may
// rightly differ are checked on their own and then patched into the golden copy, so the final
// comparison covers the remaining bytes exactly.
TEST_F(Pack, GoldenBlocksPackAgainByteForByte)
{
    for (const char* name : {"plain_ex_forms.hex", "plain_ex_dec9.hex"}) {
        Bytes golden = batch_fixture(name);
        bdta* b = read(golden, 1);
        ASSERT_NE(b, nullptr);
        const Bytes again = with_space(b, 1);
        ASSERT_EQ(again.size(), golden.size()) << name;
        /* The fixtures leave the column offsets, which readers skip, at
           zero: each written offset points at its column's word. */
        const size_t offs = BDTA_PKG_HDR_LEN + 2 * size_t{b->n_cols};
        // The offsets follow the header and the two-byte type words, four bytes for each column.
        // Starting from 0 and asking for a strict rise also rejects an offset left at zero.
        uint32_t prev = 0;
        for (uint16_t c = 0; c < b->n_cols; ++c) {
            uint32_t o = 0;
            std::memcpy(&o, again.data() + offs + 4 * c, 4);
            EXPECT_GT(o, prev);
            EXPECT_LT(o, again.size());
            prev = o;
            // Takes over the offset just checked, so that the full comparison further down does
            // not fail on it.
            std::memcpy(golden.data() + offs + 4 * c, &o, 4);
        }
        /* The BLOB's first word, which readers ignore (5 in the fixture),
           comes back as the entry's blank count 0. */
        if (std::string(name) == "plain_ex_forms.hex") {
            ASSERT_EQ(golden[328], 5);
            golden[328] = 0;
        }
        EXPECT_EQ(again, golden) << name;
    }
    const Bytes plain = batch_fixture("plain_forms.hex");
    bdta* b = read(plain, 0);
    ASSERT_NE(b, nullptr);
    // Three entry points that write into the caller's buffer have to give the same bytes: 0 is
    // bdta3_package_with_buf, 1 its _ex variant and 2 bdta3_package_with_space. The fourth,
    // bdta3_package, allocates its block and is checked after the loop.
    for (int entry = 0; entry < 3; ++entry) {
        // The 32 spare bytes mean that the length must come from the packer and not from the size
        // of the buffer.
        Bytes block(plain.size() + 32, 0xEE);
        uint32_t len = uint32_t(block.size());
        if (entry == 0)
            ASSERT_EQ(bdta3_package_with_buf(nullptr, mem.get(), b, 0, 1, block.data(), &len, 1, 0,
                                             nullptr),
                      0);
        else if (entry == 1)
            ASSERT_EQ(bdta3_package_with_buf_ex(nullptr, mem.get(), b, 0, 1, block.data(), &len,
                                                0, nullptr),
                      0);
        else
            bdta3_package_with_space(nullptr, mem.get(), b, 0, 1, block.data(), &len, 0, nullptr);
        block.resize(len);
        EXPECT_EQ(block, plain) << entry;
    }
    uint32_t len = 0;
    uint8_t* own = bdta3_package(nullptr, mem.get(), b, &len, 0, 1, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(Bytes(own, own + len), plain);
    // The block returned by bdta3_package belongs to the caller and goes back through the memory
    // object that was passed in; otherwise the live count in TearDown would not be zero.
    mem.get()->free(nullptr, mem.get()->target, own);
}

// Packs with mode 1 and then undoes the compression with cpr_uncompress directly, so the check
// does not depend on the batch reader.
TEST_F(Pack, CompressedGoldenBlockInflatesToTheGoldenPayload)
{
    const Bytes golden = batch_fixture("plain_forms.hex");
    bdta* b = read(golden, 0);
    ASSERT_NE(b, nullptr);
    Bytes block(bdta3_get_byte_len(b));
    uint32_t len = uint32_t(block.size());
    ASSERT_EQ(bdta3_package_with_buf(nullptr, mem.get(), b, 0, 1, block.data(), &len, 1, 1,
                                     &holder_),
              0);
    block.resize(len);
    // Byte 14 is the last byte of the 15-byte header and holds the flags.
    ASSERT_EQ(block[14], BDTA_PKG_COMPRESSED);
    /* The header as the golden one but for the lengths. */
    EXPECT_EQ(Bytes(block.begin(), block.begin() + 6), Bytes(golden.begin(), golden.begin() + 6));
    // The header carries two lengths: at byte 6 that of the whole block as stored, at byte 10 that
    // of the payload before compression. The second leaves out the header, hence the 15 taken off
    // the golden size.
    uint32_t pkg_len = 0, org_len = 0;
    std::memcpy(&pkg_len, block.data() + 6, 4);
    std::memcpy(&org_len, block.data() + 10, 4);
    EXPECT_EQ(pkg_len, len);
    EXPECT_EQ(org_len, golden.size() - 15);
    /* zlib itself inflates the stream to the golden payload. */
    Bytes payload(org_len);
    // Capacity on the way in and inflated length on the way out, which is why it is compared with
    // org_len again after the call.
    uint32_t room = org_len;
    ASSERT_EQ(cpr_uncompress(payload.data(), &room, block.data() + 15, len - 15), 0);
    EXPECT_EQ(room, org_len);
    EXPECT_EQ(payload, Bytes(golden.begin() + 15, golden.end()));
}

// Entry points differ in the type code they write for a decimal column, and a batch without
// columns packs to a bare header.
TEST_F(Pack, DecimalCodesAndEmptyBatches)
{
    const Bytes dec24 = batch_fixture("plain_ex_dec24.hex");
    bdta* b = read(dec24, 1);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->types[0], NTYPE_DEC_INT32);
    Bytes block(512);
    uint32_t len = 512;
    ASSERT_EQ(bdta3_package_with_buf(nullptr, mem.get(), b, 0, 1, block.data(), &len, 1, 0,
                                     nullptr),
              0);
    // Byte 15 is the first byte after the header, where the type of column 0 begins. The two
    // buffer entry points keep the batch's own code, NTYPE_DEC_INT32.
    EXPECT_EQ(block[15], NTYPE_DEC_INT32);
    len = 512;
    ASSERT_EQ(bdta3_package_with_buf_ex(nullptr, mem.get(), b, 0, 1, block.data(), &len, 0,
                                        nullptr),
              0);
    EXPECT_EQ(block[15], NTYPE_DEC_INT32);
    // The extended form from bdta3_package_with_space_low writes the general code NTYPE_DEC
    // instead, and so does bdta3_package further down.
    EXPECT_EQ(with_space(b, 1)[15], NTYPE_DEC);
    uint32_t own_len = 0;
    uint8_t* own = bdta3_package(nullptr, mem.get(), b, &own_len, 0, 1, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own[15], NTYPE_DEC);
    // Read with ex 0, as bdta3_package writes the form without the extensions.
    EXPECT_NE(read(Bytes(own, own + own_len), 0), nullptr);
    mem.get()->free(nullptr, mem.get()->target, own);

    // With zero columns and zero rows there is no payload, so although mode 1 asks for compression
    // the flags stay 0 and the block is the 15-byte header alone, with 15 as its stored length.
    bdta* none = bdta3_create(nullptr, mem.get(), 0, nullptr);
    ASSERT_NE(none, nullptr);
    batches_.push_back(none);
    len = 512;
    ASSERT_EQ(bdta3_package_with_buf(nullptr, mem.get(), none, 0, 0, block.data(), &len, 0, 1,
                                     nullptr),
              0);
    EXPECT_EQ(len, 15u);
    EXPECT_EQ(block[14], 0);
    EXPECT_EQ(block[6], 15);
}

// Each refusal gives -543, or null from bdta3_package, and where the length is checked it has been
// set to 0, so a caller cannot take the old room for a block length.
TEST_F(Pack, RefusesRunsItCannotPack)
{
    // 10001 rows of INT need 21 + 10001 * 5 = 50026 bytes, well inside the 200000 offered below,
    // so the first refusal comes from the row count and not from lack of room.
    ziz_test::OneColumn one(NTYPE_INT, 10001);
    for (uint32_t r = 0; r < 10001; ++r)
        one.b->cols[0].data->states[r] = 1;
    Bytes block(200000);
    uint32_t len = uint32_t(block.size());
    EXPECT_EQ(bdta3_package_with_buf(nullptr, one.mem.get(), one.b, 0, 10001, block.data(), &len,
                                     10001, 0, nullptr),
              -543);
    EXPECT_EQ(len, 0u);
    const uint32_t bound = bdta3_get_byte_len_low(one.b, 0, 100, nullptr);
    // One byte short: the bound for 100 rows is 21 + 100 * 5 = 521, and 520 is refused. The last
    // call of this test passes exactly 521 and succeeds.
    len = bound - 1;
    EXPECT_EQ(bdta3_package_with_buf_ex(nullptr, one.mem.get(), one.b, 0, 100, block.data(),
                                        &len, 1, nullptr),
              -543);
    EXPECT_EQ(len, 0u);
    // Rows count from 0, so 10000 is the last one and 10001 is the first index past the end; the
    // valid entry 3 before it does not save the run.
    const uint32_t beyond[2] = {3, 10001};
    len = uint32_t(block.size());
    EXPECT_EQ(bdta3_package_with_buf_ex(nullptr, one.mem.get(), one.b, 0, 2, block.data(), &len,
                                        0, beyond),
              -543);
    // The room is enough for 100 rows, but the run 9950 to 10049 reaches past the last row, 10000.
    len = bound;
    EXPECT_EQ(bdta3_package_with_buf(nullptr, one.mem.get(), one.b, 9950, 100, block.data(),
                                     &len, 100, 0, nullptr),
              -543);
    // Starts at a value other than 0, so that the check below shows the function really cleared
    // it.
    uint32_t own_len = 5;
    EXPECT_EQ(bdta3_package(nullptr, one.mem.get(), one.b, &own_len, 0, 10001, 0), nullptr);
    EXPECT_EQ(own_len, 0u);
    len = bound;
    ASSERT_EQ(bdta3_package_with_buf(nullptr, one.mem.get(), one.b, 0, 100, block.data(), &len,
                                     100, 0, nullptr),
              0);
    EXPECT_EQ(len, bound);
}

/* A random batch over many types; string cells in the column's space. */
bdta* random_batch(CountingObj& mem, uint32_t rows, uint32_t seed, bool selectors)
{
    // A mix of fixed-width numbers, texts, binary, rowid, date and interval cells.
    // expect_rows_equal compares these by type, so a type added here may need a branch there.
    const std::vector<uint16_t> types = {NTYPE_INT,        NTYPE_VARCHAR,  NTYPE_BIGINT,
                                         NTYPE_DOUBLE,     NTYPE_CHAR,     NTYPE_SMALLINT,
                                         NTYPE_VARBINARY,  NTYPE_REAL,     NTYPE_INTERVAL_YM,
                                         NTYPE_DATETIME2,  NTYPE_ROWID};
    bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), uint16_t(types.size()), types.data(),
                                         rows);
    b->n_rows = rows;
    // Seeded by the caller, so a failing seed gives the same batch again on the next run.
    std::mt19937 rng(seed);
    for (uint16_t c = 0; c < types.size(); ++c) {
        bdta_col* col = &b->cols[c];
        coldata* d = col->data;
        // About one column in three is marked as having no nulls. The state bytes must agree with
        // the mark, so the next loop sets every state to 1 in such a column and leaves about a
        // quarter of the rows null in the others.
        col->all_present = rng() % 3 == 0 ? 1 : 0;
        for (uint32_t r = 0; r < rows; ++r) {
            d->states[r] = col->all_present != 0 || rng() % 4 != 0 ? 1 : 0;
            // Rows lie step_len bytes apart, and the width differs by type, so the cell address is
            // worked out in bytes.
            auto* v = static_cast<uint8_t*>(d->values) + uint64_t{r} * d->funs->step_len;
            if (types[c] == NTYPE_VARCHAR || types[c] == NTYPE_CHAR ||
                types[c] == NTYPE_VARBINARY) {
                /* Texts only in rows with a value, as the batch frees them. */
                std::string t(d->states[r] != 0 ? rng() % 40 : 0, 'x');
                for (auto& ch : t)
                    ch = char('a' + rng() % 26);
                // Text memory comes from the column's own space, so it is released along with the
                // batch and needs no separate clean-up.
                uint8_t* space = bdta3_col_space_alloc(nullptr, mem.get(), d, uint32_t(t.size()));
                if (!t.empty())
                    std::memcpy(space, t.data(), t.size());
                // Binary cells get no blanks, and expect_rows_equal does not compare that field
                // for them.
                const uint32_t blanks = types[c] == NTYPE_VARBINARY ? 0 : rng() % 3;
                *reinterpret_cast<colstr*>(v) = colstr{uint32_t(t.size()), blanks, space};
            } else if (types[c] == NTYPE_ROWID) {
                zqrd rid{uint16_t(rng()), uint32_t(rng()), int64_t(rng() % 100000)};
                std::memcpy(v, &rid, sizeof rid);
            } else if (types[c] == NTYPE_DATETIME2) {
                uint8_t t[13] = {};
                // Year 1 to 9999, month 1 to 12 and day 1 to 28, a day that exists in every month;
                // the remaining bytes of the cell stay zero.
                const int16_t year = int16_t(1 + rng() % 9999);
                std::memcpy(t, &year, 2);
                t[2] = uint8_t(1 + rng() % 12);
                t[3] = uint8_t(1 + rng() % 28);
                std::memcpy(v, t, 13);
            } else if (types[c] == NTYPE_INTERVAL_YM) {
                const int32_t w[3] = {int32_t(rng() % 1000), int32_t(rng() % 12), 0x12};
                std::memcpy(v, w, 12);
            } else if (types[c] == NTYPE_SMALLINT) {
                // A SMALLINT is held in a four-byte cell, so the value is drawn as an int32_t,
                // from -30000 to 29999, and four bytes are written.
                const int32_t x = int32_t(rng() % 60000) - 30000;
                std::memcpy(v, &x, 4);
            } else {
                // Other types may take any bit pattern. DOUBLE and REAL are overwritten straight
                // after with finite numbers, since random bits could also spell a NaN or an
                // infinity.
                for (uint64_t k = 0; k < d->funs->step_len; ++k)
                    v[k] = uint8_t(rng());
                if (types[c] == NTYPE_DOUBLE) {
                    const double x = double(int32_t(rng())) / 3.0;
                    std::memcpy(v, &x, 8);
                } else if (types[c] == NTYPE_REAL) {
                    const float x = float(int32_t(rng() % 100000)) / 8.0f;
                    std::memcpy(v, &x, 4);
                }
            }
        }
        // Odd columns get a selector that reverses the rows: with 4 rows it reads 3, 2, 1, 0.
        // Columns with and without one then sit in the same batch, which catches a packer that
        // applies one column's mapping to another.
        if (selectors && c % 2 == 1) {
            col->selector = static_cast<uint16_t*>(
                mem.get()->alloc(nullptr, mem.get()->target, rows * 2, __FILE__, __LINE__));
            for (uint32_t r = 0; r < rows; ++r)
                col->selector[r] = uint16_t(rows - 1 - r);
        }
    }
    return b;
}

// Selectors are allocated by random_batch and freed here. The pointers are cleared because the
// batch itself lives on until TearDown and must not hold a freed array.
void free_selectors(CountingObj& mem, bdta* b)
{
    for (uint16_t c = 0; c < b->n_cols; ++c) {
        if (b->cols[c].selector != nullptr)
            mem.get()->free(nullptr, mem.get()->target, b->cols[c].selector);
        b->cols[c].selector = nullptr;
    }
}

/* Packed row i of the run equals row i of the read-back batch. */
void expect_rows_equal(const bdta* src, const uint32_t* list, uint32_t first, uint32_t n,
                       const bdta* back)
{
    // An ASSERT in a helper leaves the helper alone and not the test; the caller goes on with its
    // next block after the failure is recorded.
    ASSERT_EQ(back->n_rows, n);
    for (uint16_t c = 0; c < src->n_cols; ++c) {
        const bdta_col* col = &src->cols[c];
        // Source rows are found through PackRows, which takes in the column, the list and the
        // start of the run. The batch read back has no such indirection and is read at plain index
        // i.
        const ziz_batch::PackRows rows{col, list, first};
        const uint64_t w = col->data->funs->step_len;
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t p = rows.phys(i);
            const bool present = rows.present(i);
            // Presence is compared as yes or no, so the exact state byte does not matter here.
            // Null rows then skip the value check, as their cells carry nothing to compare.
            ASSERT_EQ(back->cols[c].data->states[i] != 0, present) << c << "/" << i;
            if (!present)
                continue;
            const auto* a = static_cast<const uint8_t*>(col->data->values) + p * w;
            const auto* z = static_cast<const uint8_t*>(back->cols[c].data->values) + i * w;
            const uint16_t t = src->types[c];
            if (t == NTYPE_VARCHAR || t == NTYPE_CHAR || t == NTYPE_VARBINARY) {
                const auto* ea = reinterpret_cast<const colstr*>(a);
                const auto* ez = reinterpret_cast<const colstr*>(z);
                ASSERT_EQ(ea->len, ez->len) << c << "/" << i;
                if (src->types[c] != NTYPE_VARBINARY) {
                    ASSERT_EQ(ea->blanks, ez->blanks) << c << "/" << i;
                }
                ASSERT_EQ(std::memcmp(ea->data, ez->data, ea->len), 0);
            } else if (src->types[c] == NTYPE_ROWID) {
                // Compared field by field, so that any padding bytes inside zqrd have no say.
                const auto* ra = reinterpret_cast<const zqrd*>(a);
                const auto* rz = reinterpret_cast<const zqrd*>(z);
                ASSERT_EQ(ra->epno, rz->epno);
                ASSERT_EQ(ra->hpno, rz->hpno);
                ASSERT_EQ(ra->rowno, rz->rowno);
            } else {
                ASSERT_EQ(std::memcmp(a, z, w), 0) << "col " << c << " row " << i;
            }
        }
    }
}

// Packs each random batch in eight ways, plain or compressed, with or without the extended forms,
// with or without a row list, and then as a short adaptive stream; every block is read back and
// compared row by row.
TEST_F(Pack, RandomBatchesReadBackEqualThroughEveryEntryPoint)
{
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // The row count varies with the seed from 34 (seed 9: 333 % 300 + 1) to 297 (seed 8),
        // which keeps row numbers within the uint16_t selectors.
        const uint32_t rows = 1 + seed * 37 % 300;
        bdta* b = random_batch(mem, rows, seed, seed % 2 == 0);
        batches_.push_back(b);
        std::vector<uint32_t> list(rows);
        // Steps through the rows by 7, out of order. Where 7 divides the row count the list
        // repeats itself: seed 3 has 112 rows, and the list then names just 16 different ones, so
        // duplicates are covered too.
        for (uint32_t i = 0; i < rows; ++i)
            list[i] = (i * 7 + seed) % rows;
        // The run starts at row 0, 1 or 2, and n shrinks to match so that it ends at the last row.
        const uint32_t first = seed % 3, n = rows - first;
        for (int zip = 0; zip < 2; ++zip)
            for (uint32_t ex = 0; ex < 2; ++ex) {
                for (const uint32_t* l : {static_cast<const uint32_t*>(nullptr), static_cast<const uint32_t*>(list.data())}) {
                    const Bytes block = with_space(b, ex, zip, l, first, n);
                    bdta* back = read(block, ex);
                    ASSERT_NE(back, nullptr);
                    expect_rows_equal(b, l, first, n, back);
                    if (zip == 1) {
                        EXPECT_EQ(block[14], BDTA_PKG_COMPRESSED);
                    }
                }
            }
        /* The adaptive packer over a stream: each block reads back. */
        for (int call = 0; call < 6; ++call) {
            // Six calls share holder_, so the first three are trials and the rest follow the
            // decision drawn from them.
            const uint32_t bound = bdta3_get_byte_len_low(b, first, n, nullptr);
            Bytes block(bound);
            uint32_t len = bound;
            ASSERT_EQ(bdta3_package_with_buf(nullptr, mem.get(), b, first, n, block.data(), &len,
                                             n, 2, &holder_),
                      0);
            block.resize(len);
            // Masked, because whether the compressed bit is set as well depends on the packer's
            // choice.
            EXPECT_EQ(block[14] & BDTA_PKG_ADAPTIVE, BDTA_PKG_ADAPTIVE);
            bdta* back = read_any(block);
            ASSERT_NE(back, nullptr);
            expect_rows_equal(b, nullptr, first, n, back);
        }
        // Both holders are emptied before the next seed, so each batch starts its adaptive stream
        // with nothing learnt from the one before.
        release(read_holder_);
        release(holder_);
        free_selectors(mem, b);
    }
}

// A request for compression must still succeed when the stream is too long for the room, giving
// exactly the block that mode 0 gives, with the flags byte at 0.
TEST_F(Pack, CompressionThatDoesNotFitGivesThePlainBlock)
{
    /* One row of 2,000 random bytes: zlib's stream is longer than the
       room the bound leaves. */
    ziz_test::OneColumn one(NTYPE_VARBINARY, 1);
    std::mt19937 rng(8);
    Bytes noise(2000);
    for (auto& x : noise)
        x = uint8_t(rng());
    one.b->cols[0].all_present = 1;
    one.b->cols[0].data->states[0] = 1;
    // The cell points into noise and does not copy it, so noise has to stay alive and unchanged
    // through the packing calls below.
    static_cast<colstr*>(one.b->cols[0].data->values)[0] = colstr{2000, 0, noise.data()};
    bdta* b = one.b;
    const Bytes plain = with_space(b, 0, 0);
    const uint32_t bound = bdta3_get_byte_len_low(b, 0, 1, nullptr);
    Bytes block(bound);
    uint32_t len = bound;
    ASSERT_EQ(bdta3_package_with_buf(nullptr, mem.get(), b, 0, 1, block.data(), &len, 1, 1,
                                     &holder_),
              0);
    block.resize(len);
    EXPECT_EQ(block, plain);
    EXPECT_EQ(block[14], 0);
    EXPECT_EQ(with_space(b, 0, 1), plain);
    /* Without zlib every path still packs plain. */
    NoZlib off;
    ASSERT_EQ(cpr_zlib_loaded(), 0);
    EXPECT_EQ(with_space(b, 0, 1), plain);
    // The buffer was cut to the block length above, so it is brought back to the full bound before
    // the next call, and zeroed so that no old bytes can pass for new ones.
    block.assign(bound, 0);
    len = bound;
    ASSERT_EQ(bdta3_package_with_buf_ex(nullptr, mem.get(), b, 0, 1, block.data(), &len, 1,
                                        nullptr),
              0);
    block.resize(len);
    EXPECT_EQ(block, plain);
}

// A row with state 6 in a column marked all-present: with both cast modes on, the packer has to
// write the state bytes to keep the 6; in the other three settings the column travels as
// all-present and the row reads back as 1.
TEST_F(Pack, KeyBoundRowsKeepTheirFlagsUnderTheCastModes)
{
    ziz_test::OneColumn one(NTYPE_INT, 4);
    one.b->cols[0].all_present = 1;
    for (uint32_t r = 0; r < 4; ++r)
        one.b->cols[0].data->states[r] = r == 2 ? 6 : 1;
    const uint32_t saved_v = ini_get_value2(nullptr, INI_PARA_CAST_VARCHAR_MODE);
    const uint32_t saved_d = ini_get_value2(nullptr, INI_PARA_CAST_DIGIT_MODE);
    // Bit 0 sets the varchar mode and bit 1 the digit mode: 1 is varchar alone, 2 is digit alone,
    // 3 is both.
    for (uint32_t modes : {0u, 1u, 2u, 3u}) {
        ziz_test::set_live(INI_PARA_CAST_VARCHAR_MODE, modes & 1);
        ziz_test::set_live(INI_PARA_CAST_DIGIT_MODE, modes >> 1);
        const Bytes block = with_space(one.b, 0, 0);
        uint32_t word = 9;
        // Without the extended forms a single column lays out as 15 header bytes, the two-byte
        // type, the all-present word at 17 and then, when that word is 0, one state byte per row
        // from 21 on. Row 2 is therefore at 21 + 2.
        std::memcpy(&word, block.data() + 17, 4);
        EXPECT_EQ(word, modes == 3 ? 0u : 1u) << modes;
        if (modes == 3) {
            EXPECT_EQ(block[21 + 2], 6);
        }
        bdta* back = read(block, 0);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->cols[0].data->states[2], modes == 3 ? 6 : 1);
    }
    // The parameters reach beyond this test, so the values found at the start are put back.
    ziz_test::set_live(INI_PARA_CAST_VARCHAR_MODE, saved_v);
    ziz_test::set_live(INI_PARA_CAST_DIGIT_MODE, saved_d);
}

// What keep_rowid answers: 0 lets a rowid travel as a BIGINT, 1 keeps it in rowid form. The test
// changes it between calls.
int32_t g_keep_answer = 0;
int32_t keep_rowid(void*) { return g_keep_answer; }
int32_t pack_rowid(void*, const zqrd* r, uint8_t* out)
{
    const int64_t v = r->rowno * 10 + r->epno;
    std::memcpy(out, &v, 8);
    return r->rowno == 666 ? -7000 : 0;
}

// Rowid columns go through two entries of the global hook table: slot 20 is asked whether to keep
// the rowid form, and slot 21 turns a rowid into eight bytes. Both matter just for the extended
// forms.
TEST_F(Pack, RowidsTravelAsTheHostAsks)
{
    ziz_test::OneColumn one(NTYPE_ROWID, 2);
    auto* rids = static_cast<zqrd*>(one.b->cols[0].data->values);
    rids[0] = zqrd{3, 4, 5};
    rids[1] = zqrd{1, 1, 7};
    one.b->cols[0].all_present = 1;
    // The hook table is global, so the old entries are saved here and restored at the end for
    // whatever runs next.
    void* saved20 = global_dta_hook[20];
    void* saved21 = global_dta_hook[21];
    global_dta_hook[20] = reinterpret_cast<void*>(&keep_rowid);
    global_dta_hook[21] = reinterpret_cast<void*>(&pack_rowid);
    g_keep_answer = 0;
    Bytes block = with_space(one.b, 1);
    EXPECT_EQ(block[15], NTYPE_BIGINT);
    // Header 15, type 2, column offset 4, all-present word 4 and two eight-byte values: 41 bytes.
    // The offset is there because the extended form is used.
    EXPECT_EQ(block.size(), 15u + 2 + 4 + 4 + 16);
    bdta* back = read(block, 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->types[0], NTYPE_BIGINT);
    EXPECT_EQ(static_cast<int64_t*>(back->cols[0].data->values)[0], 53);
    /* Without the extended forms the 12-byte form, whatever the host. */
    EXPECT_EQ(with_space(one.b, 0)[15], NTYPE_ROWID);
    g_keep_answer = 1;
    EXPECT_EQ(with_space(one.b, 1)[15], NTYPE_ROWID);
    g_keep_answer = 0;
    // Makes the conversion hook fail on the second row; its code -7000 has to come out unchanged
    // through the packer's code argument.
    rids[1].rowno = 666;
    int32_t code = 0;
    with_space(one.b, 1, 0, nullptr, 0, 2, &code);
    EXPECT_EQ(code, -7000);
    global_dta_hook[20] = saved20;
    global_dta_hook[21] = saved21;
}

/* An all-present INT column of n rows from a function of the row. */
template <typename F>
void fill_ints(bdta* b, uint16_t c, uint32_t n, F f)
{
    // The column flag and the state bytes are set together, since the packers may consult either.
    // A test that wants nulls must clear the flag again after this call.
    b->cols[c].all_present = 1;
    for (uint32_t r = 0; r < n; ++r) {
        b->cols[c].data->states[r] = 1;
        const int32_t v = f(r);
        std::memcpy(static_cast<uint8_t*>(b->cols[c].data->values) + 4 * r, &v, 4);
    }
}

// Checks which form the adaptive packer picks for a column. In the flags byte the low two bits are
// 3 when no row is null; on top of that 4 stands for one repeated value, 8 for a sequence and 12
// for a base value with two-byte distances.
TEST_F(Pack, AdaptiveColumnForms)
{
    // Cases sit on both sides of the limits. 200 consecutive values shrink to 4 bytes while 199
    // stay at 199 * 4 = 796. A spread of 65533 fits a 4-byte base plus 300 * 2 bytes, and 65534
    // falls back to 300 * 4 = 1200.
    const struct {
        const char* what;
        uint32_t rows;
        int32_t (*value)(uint32_t);
        uint8_t flags;
        uint32_t value_bytes;
    } cases[] = {
        {"sequence", 200, [](uint32_t r) { return int32_t(10 + r); }, 11, 4},
        {"short sequence", 199, [](uint32_t r) { return int32_t(10 + r); }, 3, 796},
        {"constant", 300, [](uint32_t) { return 42; }, 7, 4},
        {"spread 65533", 300, [](uint32_t r) { return r == 7 ? 65533 : int32_t(r % 5); }, 15,
         4 + 600},
        {"spread 65534", 300, [](uint32_t r) { return r == 7 ? 65534 : int32_t(r % 5); }, 3, 1200},
    };
    for (const auto& c : cases) {
        ziz_test::OneColumn one(NTYPE_INT, c.rows);
        fill_ints(one.b, 0, c.rows, c.value);
        bdta_pkg_buf h{};
        const uint32_t bound = bdta3_get_byte_len_low(one.b, 0, c.rows, nullptr);
        Bytes block(bound);
        uint32_t len = bound;
        {
            NoZlib off; /* uncompressed, to see the payload */
            ASSERT_EQ(bdta3_package_with_buf_auto_mode(nullptr, one.mem.get(), one.b, 0, c.rows,
                                                       block.data(), &len, &h),
                      0);
        }
        EXPECT_EQ(block[14], BDTA_PKG_ADAPTIVE) << c.what;
        EXPECT_EQ(block[16], c.flags) << c.what;
        // An adaptive column starts with one type byte and one flags byte after the header.
        // Nothing is added for presence, as no row is null.
        EXPECT_EQ(len, 15u + 1 + 1 + c.value_bytes) << c.what;
        int32_t code = 1;
        bdta_pkg_buf rh{};
        // zlib is loaded again by now, but the block was written without it, and the reader goes
        // by the flags in the block.
        bdta* back = bdta3_unpack(nullptr, one.mem.get(), block.data(), 0, &code, &rh);
        ASSERT_NE(back, nullptr);
        for (uint32_t r = 0; r < c.rows; ++r)
            ASSERT_EQ(static_cast<int32_t*>(back->cols[0].data->values)[r], c.value(r));
        bdta3_free2(nullptr, one.mem.get(), back);
        // Both holders were filled through one.mem, so they must be freed before one leaves scope
        // at the end of this pass.
        free_holder(one.mem, h);
        free_holder(one.mem, rh);
    }
}

// Covers the repeated-value form for texts and the three ways to store presence: no bytes at all,
// a bitmap, or one state byte per row.
TEST_F(Pack, AdaptiveFlagsForTextsAndNulls)
{
    ziz_test::OneColumn text(NTYPE_VARCHAR, 300);
    const std::string same = "same text";
    for (uint32_t r = 0; r < 300; ++r) {
        text.b->cols[0].data->states[r] = 1;
        static_cast<colstr*>(text.b->cols[0].data->values)[r] =
            colstr{9, 0, reinterpret_cast<const uint8_t*>(same.data())};
    }
    text.b->cols[0].all_present = 1;
    NoZlib off;
    bdta_pkg_buf h{};
    Bytes block(bdta3_get_byte_len(text.b));
    uint32_t len = uint32_t(block.size());
    ASSERT_EQ(bdta3_package_with_buf_auto_mode(nullptr, text.mem.get(), text.b, 0, 300,
                                               block.data(), &len, &h),
              0);
    EXPECT_EQ(block[16], 7);
    // 300 equal texts are stored once, as 8 fixed bytes and the 9 characters: 34 bytes for the
    // whole block.
    EXPECT_EQ(len, 15u + 1 + 1 + 8 + 9);
    free_holder(text.mem, h);

    ziz_test::OneColumn ints(NTYPE_INT, 9);
    fill_ints(ints.b, 0, 9, [](uint32_t r) { return int32_t(r); });
    // fill_ints marks the column as free of nulls, so the mark is taken off before row 4 is made
    // null.
    ints.b->cols[0].all_present = 0;
    ints.b->cols[0].data->states[4] = 0;
    h = {};
    block.assign(bdta3_get_byte_len(ints.b), 0);
    len = uint32_t(block.size());
    ASSERT_EQ(bdta3_package_with_buf_auto_mode(nullptr, ints.mem.get(), ints.b, 0, 9,
                                               block.data(), &len, &h),
              0);
    EXPECT_EQ(block[16], 2);
    // One bit per row from the lowest up: row 4 is null, and 0xFF without bit 4 is 0xEF.
    EXPECT_EQ(block[17], 0xEF);
    EXPECT_EQ(block[18], 0xFF); /* bits past the last row stay set */
    // Nine rows need a two-byte bitmap, and the null row stores no value, which leaves 8 * 4 = 32
    // value bytes.
    EXPECT_EQ(len, 15u + 1 + 1 + 2 + 32);
    // One bit cannot hold state 6, so the packer goes over to a state byte for each row: flags 0,
    // then 9 states and 9 * 4 = 36 value bytes, as this row does carry a value.
    ints.b->cols[0].data->states[4] = 6;
    block.assign(bdta3_get_byte_len(ints.b), 0);
    len = uint32_t(block.size());
    ASSERT_EQ(bdta3_package_with_buf_auto_mode(nullptr, ints.mem.get(), ints.b, 0, 9,
                                               block.data(), &len, &h),
              0);
    EXPECT_EQ(block[16], 0);
    EXPECT_EQ(len, 15u + 1 + 1 + 9 + 36);
    free_holder(ints.mem, h);
}

/* Calls of a stream: which compress, by the trials' average. */
TEST_F(Pack, AdaptiveStreamLearnsPerCycle)
{
    // The same 600-call stream is run with texts that compress well and with random bytes that do
    // not, and the calls after the trials have to settle on opposite choices.
    for (const bool compressible : {true, false}) {
        SCOPED_TRACE(compressible);
        ziz_test::OneColumn one(NTYPE_VARCHAR, 150);
        std::mt19937 rng(4);
        // The cells below point into these strings, so the vector must outlive the stream.
        std::vector<std::string> texts(150);
        for (uint32_t r = 0; r < 150; ++r) {
            texts[r] = compressible ? std::string(60, 'k') : std::string(60, ' ');
            if (!compressible)
                for (auto& ch : texts[r])
                    ch = char(rng());
            one.b->cols[0].data->states[r] = 1;
            static_cast<colstr*>(one.b->cols[0].data->values)[r] =
                colstr{60, 0, reinterpret_cast<const uint8_t*>(texts[r].data())};
        }
        one.b->cols[0].all_present = 1;
        bdta_pkg_buf h{};
        Bytes block(bdta3_get_byte_len(one.b));
        for (uint32_t call = 1; call <= 600; ++call) {
            uint32_t len = uint32_t(block.size());
            ASSERT_EQ(bdta3_package_with_buf_auto_mode(nullptr, one.mem.get(), one.b, 0, 150,
                                                       block.data(), &len, &h),
                      0);
            // Position in a cycle of 256 calls. Calls 256 and 512 give 0 and so count as trials as
            // well: the trials are calls 1 to 3, then 256 to 259, then 512 to 515.
            const uint32_t c = call & 0xFF;
            const bool trial = c <= 3;
            const bool zipped = block[14] == (BDTA_PKG_ADAPTIVE | BDTA_PKG_COMPRESSED);
            // For random bytes a trial's outcome is left open; outside the trials the choice has
            // to match the data exactly.
            if (trial && compressible) {
                ASSERT_TRUE(zipped) << call;
            }
            if (!trial) {
                ASSERT_EQ(zipped, compressible) << call;
            }
            if (call == 257) {
                /* A new cycle forgets: the average is this trial's. */
                EXPECT_GE(h.ratio, 1);
            }
        }
        // The counter runs on across cycles and is not set back to 0 at 256; the position in the
        // cycle comes from its low eight bits.
        EXPECT_EQ(h.calls, 600);
        free_holder(one.mem, h);
    }
}

/* The decision taken at call 4 of a cycle from the trials' average, and
   the column bitmap a new cycle forgets. */
TEST_F(Pack, AdaptiveDecisionAndTheForgettingCycle)
{
    // Averages on both sides of each limit: 1 to 26 lead to compression (flags 3, adaptive and
    // compressed), while 0, 27 and 100 leave the block uncompressed (flags 2).
    const struct {
        uint8_t ratio;
        uint8_t flags;
    } averages[] = {{0, 2}, {1, 3}, {26, 3}, {27, 2}, {100, 2}};
    for (const auto& a : averages) {
        ziz_test::OneColumn one(NTYPE_INT, 10);
        fill_ints(one.b, 0, 10, [](uint32_t r) { return int32_t(r * 1000); });
        bdta_pkg_buf h{};
        h.calls = 3; /* the three trials are behind */
        // Planting the average directly lets the next call, number 4, take its decision from an
        // exact value that real data would hardly produce.
        h.ratio = a.ratio;
        Bytes block(bdta3_get_byte_len(one.b));
        // Call 4 takes the decision, call 5 has to follow it, and 255 is the last call before new
        // trials; the counter is moved to 254 to get there without packing the calls between.
        for (const uint32_t call : {4u, 5u, 255u}) {
            if (call == 255)
                h.calls = 254;
            uint32_t len = uint32_t(block.size());
            ASSERT_EQ(bdta3_package_with_buf_auto_mode(nullptr, one.mem.get(), one.b, 0, 10,
                                                       block.data(), &len, &h),
                      0);
            EXPECT_EQ(block[14], a.flags) << int(a.ratio) << " call " << call;
        }
        free_holder(one.mem, h);
    }

    /* Uncompressed, to read each column's flags. */
    NoZlib off;
    ziz_test::OneColumn one(NTYPE_INT, 200);
    bdta_pkg_buf h{};
    Bytes block(bdta3_get_byte_len(one.b));
    // Steps of 1000 are no sequence, and the spread of 199000 is too wide for two-byte distances,
    // so a scan of this column ends in flags 3.
    auto spread = [](uint32_t r) { return int32_t(r * 1000); };
    auto constant = [](uint32_t) { return 5; };
    // The cases share one holder and build on each other, so their order matters. Flags 0 mark a
    // column that was not scanned: it is written with state bytes although it has no nulls,
    // whereas a scan that gains nothing gives 3.
    const struct {
        uint32_t call;
        bool constant;
        uint8_t flags;
    } calls[] = {
        {1, false, 3},   {3, false, 3},   /* trials: analysed, nothing gained */
        {4, true, 0},    {255, true, 0},  /* the bit is clear: no scan */
        {256, true, 7},                   /* a trial again: the bit is set */
        {257, false, 3}, {259, false, 3}, /* a new cycle forgets the bit */
        {260, true, 0},
        {513, true, 7},  {517, true, 7},  /* set in the trials, analysed after */
        {518, false, 3},
    };
    for (const auto& c : calls) {
        // The packer counts the call before using the number, so the counter is set one lower.
        // This skips the calls in between but keeps what the holder has learnt.
        h.calls = uint16_t(c.call - 1);
        if (c.constant)
            fill_ints(one.b, 0, 200, constant);
        else
            fill_ints(one.b, 0, 200, spread);
        uint32_t len = uint32_t(block.size());
        ASSERT_EQ(bdta3_package_with_buf_auto_mode(nullptr, one.mem.get(), one.b, 0, 200,
                                                   block.data(), &len, &h),
                  0);
        EXPECT_EQ(block[16], c.flags) << "call " << c.call;
    }
    free_holder(one.mem, h);

    /* The smallest and largest BIGINT: the spread is not taken modulo 2^64. */
    ziz_test::OneColumn wide(NTYPE_BIGINT, 300);
    wide.b->cols[0].all_present = 1;
    for (uint32_t r = 0; r < 300; ++r) {
        wide.b->cols[0].data->states[r] = 1;
        // The true spread is 2^64 - 1, which wraps to -1 in 64 signed bits. Taken that way it
        // would look small enough for two-byte distances; flags 3 and 300 * 8 value bytes show
        // that the plain form was kept.
        static_cast<int64_t*>(wide.b->cols[0].data->values)[r] =
            r == 0 ? INT64_MIN : r == 1 ? INT64_MAX : 0;
    }
    bdta_pkg_buf hw{};
    block.assign(bdta3_get_byte_len(wide.b), 0);
    uint32_t len = uint32_t(block.size());
    ASSERT_EQ(bdta3_package_with_buf_auto_mode(nullptr, wide.mem.get(), wide.b, 0, 300,
                                               block.data(), &len, &hw),
              0);
    EXPECT_EQ(block[16], 3);
    EXPECT_EQ(len, 15u + 1 + 1 + 300 * 8);
    free_holder(wide.mem, hw);
}

// Pins the size functions to exact figures, including their answers for no rows, a null batch and
// missing arguments.
TEST_F(Pack, SizeEstimates)
{
    ziz_test::OneColumn one(NTYPE_INT, 10);
    one.b->cols[0].all_present = 1;
    // Header 15, type 2, all-present word 4, ten state bytes and ten four-byte values make 71. The
    // state bytes are counted although the column is marked all-present, so the result is an upper
    // bound and not the packed length.
    EXPECT_EQ(bdta3_get_byte_len(one.b), 71u);
    uint32_t rows = 0;
    EXPECT_EQ(bdta3_get_byte_len_with_site(one.b, 0, 10, &rows), 71u);
    EXPECT_EQ(rows, 10u);
    // The two functions differ on an empty run: this one gives 0, while bdta3_get_byte_len_low
    // still counts the fixed part, 15 + 2 + 4 = 21.
    EXPECT_EQ(bdta3_get_byte_len_with_site(one.b, 0, 0, &rows), 0u);
    EXPECT_EQ(bdta3_get_byte_len_low(one.b, 0, 0, nullptr), 21u);
    EXPECT_EQ(bdta3_get_byte_len(nullptr), 0u);
    // The calc functions count cell data alone, without header or state bytes: 4 bytes a row, 40
    // for ten rows.
    EXPECT_EQ(bdta3_calc_single_row_size(one.b), 4u);
    EXPECT_EQ(bdta3_calc_size(one.b), 40u);
    EXPECT_EQ(bdta3_calc_avg_row_size(one.b), 4u);
    int desc = 0;
    EXPECT_EQ(bdta3_calc_rows_by_size(&desc, 2, 16, 10000, 0), 544u);
    // A limit too small for a useful block still gives one row, so a caller that loops by this
    // count makes progress. Zero is the answer for a null descriptor or zero columns, as the last
    // two checks show.
    EXPECT_EQ(bdta3_calc_rows_by_size(&desc, 2, 16, 100, 0), 1u);
    // The same call as the first but with 5 as its last argument, which lowers the row count from
    // 544 to 445.
    EXPECT_EQ(bdta3_calc_rows_by_size(&desc, 2, 16, 10000, 5), 445u);
    EXPECT_EQ(bdta3_calc_rows_by_size(nullptr, 2, 16, 10000, 0), 0u);
    EXPECT_EQ(bdta3_calc_rows_by_size(&desc, 0, 16, 10000, 0), 0u);
}

}  // namespace
