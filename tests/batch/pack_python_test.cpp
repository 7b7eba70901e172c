/* Blocks of the packers read by an independent reader: seeded random
   batches (random values, and the constant, sequence and narrow integer
   columns the adaptive packer shortens) packed by every layout, handed to
   tests/fixtures/batch/read_blocks.py with the cells taken from the source
   batch. The same packers write the fuzz seeds of the block readers; the
   committed seeds must still be what they write. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "batch/bdta3.h"
#include "batch/bdta3_pack.h"
#include "batch/bdta3_pkg.h"
#include "batch_test_util.h"
#include "command.h"
#include "common/compress.h"
#include "temp_dir.h"
#include "types/ntype.h"

namespace {

using PyBytes = std::vector<uint8_t>;
using ziz_test::CountingObj;

/* How the values of a column are drawn; Random columns may hold nulls and
   key-bound rows (flag 5), Nullable ones nulls only. */
enum class Shape { Random, Nullable, Const, Seq, Narrow };

struct PyColumn {
    uint16_t type;
    Shape shape;
};

// The types whose cells are colstr descriptors. VARBINARY belongs here too, though its blank count
// is always 0 and is not printed.
bool py_is_text(uint16_t t)
{
    return t == NTYPE_VARCHAR || t == NTYPE_CHAR || t == NTYPE_VARBINARY;
}

// BIGINT cells are 8 bytes wide, INT and SMALLINT cells both 4. Code that uses this test has to
// set BIGINT apart.
bool py_is_int(uint16_t t)
{
    return t == NTYPE_INT || t == NTYPE_SMALLINT || t == NTYPE_BIGINT;
}

/* A batch of the given columns; shaped columns have every row present. */
bdta* py_batch(CountingObj& mem, const std::vector<PyColumn>& cols, uint32_t rows, uint32_t seed)
{
    std::vector<uint16_t> types;
    for (const auto& c : cols)
        types.push_back(c.type);
    bdta* b = bdta3_create_with_col_data(nullptr, mem.get(), uint16_t(types.size()), types.data(),
                                         rows);
    b->n_rows = rows;
    // The standard fixes the output of this generator, so one seed gives the same batch
    // everywhere. The committed fuzz seeds rest on that: adding, dropping or reordering a draw
    // below changes the values after it, and the seeds then have to be written again.
    std::mt19937_64 rng(seed);
    for (uint16_t c = 0; c < cols.size(); ++c) {
        const uint16_t t = cols[c].type;
        const Shape shape = cols[c].shape;
        bdta_col* col = &b->cols[c];
        coldata* d = col->data;
        // Only Random columns draw here, because the conditions short-circuit; about one in three
        // of them comes out with every row present. Nullable is always 0, the shaped ones always
        // 1.
        col->all_present =
            shape == Shape::Nullable ? 0 : shape != Shape::Random || rng() % 3 == 0 ? 1 : 0;
        // From -1000000 to 999999, so that adding a row number or a narrow offset still fits 32
        // bits. It is drawn for every column, used or not, and so is part of the random sequence.
        const int64_t base = int64_t(rng() % 2000000) - 1000000;
        const std::string fixed_text = "same text";
        for (uint32_t r = 0; r < rows; ++r) {
            uint8_t state = 1;
            if (col->all_present == 0) {
                // Of 16 outcomes, 0 to 3 make a null and 4 makes a flag 5 row, the latter in
                // Random columns only. In Nullable ones 4 counts as present.
                const uint64_t x = rng() % 16;
                state = x < 4 ? 0 : x == 4 && shape == Shape::Random ? 5 : 1;
            }
            d->states[r] = state;
            auto* v = static_cast<uint8_t*>(d->values) + uint64_t{r} * d->funs->step_len;
            if (py_is_text(t)) {
                // Stays empty for a null row, and now and then for a present one, when the drawn
                // length is 0.
                std::string s;
                if (shape == Shape::Const)
                    s = fixed_text;
                else if (state != 0)
                    for (uint64_t k = rng() % 50; k > 0; --k)
                        s.push_back(char(t == NTYPE_VARBINARY ? rng() % 256 : 'a' + rng() % 26));
                uint8_t* space = bdta3_col_space_alloc(nullptr, mem.get(), d, uint32_t(s.size()));
                if (!s.empty())
                    std::memcpy(space, s.data(), s.size());
                // Trailing blanks are kept as a count beside the bytes, from 0 to 3. A constant
                // column takes none, so that its cells are equal in the count as well as in the
                // text.
                const uint32_t blanks =
                    t == NTYPE_VARBINARY || shape == Shape::Const ? 0 : uint32_t(rng() % 4);
                *reinterpret_cast<colstr*>(v) = colstr{uint32_t(s.size()), blanks, space};
            } else if (py_is_int(t)) {
                int64_t x = 0;
                switch (shape) {
                case Shape::Const: x = base; break;
                case Shape::Seq: x = base + r; break;
                // Offsets run from 0 to 65533, so the whole column spans less than 16 bits,
                // wherever its base lies.
                case Shape::Narrow: x = base + int64_t(rng() % 65534); break;
                case Shape::Random:
                case Shape::Nullable: x = int64_t(rng()); break;
                }
                if (t == NTYPE_BIGINT) {
                    // Lifts the constant, sequence and narrow values beyond 32 bits, so that a
                    // base value cut to four bytes would show.
                    if (shape != Shape::Random)
                        x += int64_t{1} << 40;
                    std::memcpy(v, &x, 8);
                } else {
                    // The remainder lies between -32767 and 32767, so random SMALLINT values fit
                    // 16 bits even though the cell has 32.
                    const int32_t y = t == NTYPE_SMALLINT && shape == Shape::Random
                                          ? int32_t(x % 32768)
                                          : int32_t(x);
                    std::memcpy(v, &y, 4);
                }
            } else if (t == NTYPE_ROWID) {
                // Braces evaluate their items from left to right, so the three draws have a fixed
                // order; as arguments of a function call they would not. One row in ten is then
                // replaced by the id with all bits set in its first two fields and -1 in the last.
                zqrd rid{uint16_t(rng()), uint32_t(rng()), int64_t(rng() % (int64_t{1} << 47))};
                if (rng() % 10 == 0)
                    rid = zqrd{0xFFFF, 0xFFFFFFFF, -1};
                std::memcpy(v, &rid, sizeof rid);
            } else if (t == NTYPE_DOUBLE) {
                const double x = double(int64_t(rng())) / 7.0;
                std::memcpy(v, &x, 8);
            } else if (t == NTYPE_REAL) {
                // Below 1000000 and divided by 16, each value is exact in a float.
                const float x = float(int32_t(rng() % 1000000)) / 16.0f;
                std::memcpy(v, &x, 4);
            } else {
                // The remaining types get random bytes over their whole cell. They need not be
                // valid values, since they are compared as bytes.
                for (uint64_t k = 0; k < d->funs->step_len; ++k)
                    v[k] = uint8_t(rng());
            }
        }
    }
    return b;
}

/* Lower-case hex, as Python's bytes.hex writes it. */
std::string py_hex(const uint8_t* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        // The high half goes first: 0x1f gives "1f".
        s.push_back(digits[p[i] >> 4]);
        s.push_back(digits[p[i] & 15]);
    }
    return s;
}

/* The value of a cell as the reader prints it, from the source batch. */
std::string py_cell(const bdta* b, uint16_t c, uint32_t phys)
{
    // phys is the place of the row in the batch itself. Callers that pack through a list must map
    // the row first, as cells does with PackRows.
    const coldata* d = b->cols[c].data;
    const auto* v = static_cast<const uint8_t*>(d->values) + uint64_t{phys} * d->funs->step_len;
    const uint16_t t = b->types[c];
    // An empty value is written as "-", so that the line keeps the same number of fields.
    auto hex = [](const uint8_t* p, size_t n) { return n == 0 ? std::string("-") : py_hex(p, n); };
    if (py_is_text(t)) {
        const auto* e = reinterpret_cast<const colstr*>(v);
        std::string s = hex(e->data, e->len);
        if (t != NTYPE_VARBINARY)
            s += " " + std::to_string(e->blanks);
        return s;
    }
    // Has to come before the py_is_int test, which is true for BIGINT as well and would read only
    // four of its bytes.
    if (t == NTYPE_BIGINT) {
        int64_t x;
        std::memcpy(&x, v, 8);
        return std::to_string(x);
    }
    if (py_is_int(t)) {
        int32_t x;
        std::memcpy(&x, v, 4);
        return std::to_string(x);
    }
    if (t == NTYPE_ROWID) {
        zqrd r;
        std::memcpy(&r, v, sizeof r);
        return std::to_string(r.epno) + " " + std::to_string(r.hpno) + " " +
               std::to_string(r.rowno);
    }
    // Floating values go out as raw bytes too, so no rounding in decimal text can hide or fake a
    // difference.
    const size_t width = t == NTYPE_DOUBLE ? 8 : t == NTYPE_REAL ? 4 : t == NTYPE_DATETIME2 ? 13 : 12;
    return hex(v, width);
}

/* One case: the blocks of a run of rows and the cells they must read as. */
struct PyCase {
    std::string name;
    uint32_t ex = 0;
    int32_t zip = 0;
    bool adaptive = false;
    // Blocks of one case follow each other: the row numbers in cells run on from the first block
    // into the next.
    std::vector<PyBytes> blocks;
    std::string cells;
};

class PackPython : public testing::Test {
protected:
    void SetUp() override
    {
        cpr_dll_init(CPR_LOAD_ZLIB);
        // Without zlib the compressed cases could not be made, so the test stops here.
        ASSERT_EQ(cpr_zlib_loaded(), 1);
    }
    void TearDown() override
    {
        cpr_dll_deinit();
        // The batches, and below them the buffers of the last adaptive stream, must be gone before
        // the live count is checked. Anything still counted then was left behind by a packer or by
        // the test.
        for (bdta* b : batches_)
            bdta3_free2(nullptr, mem.get(), b);
        for (void* p : {static_cast<void*>(holder_.buf), static_cast<void*>(holder_.col_bitmap)})
            if (p != nullptr)
                mem.get()->free(nullptr, mem.get()->target, p);
        EXPECT_EQ(mem.live(), 0u);
    }

    // The fixture owns the batch and frees it in TearDown, so callers must not free it.
    bdta* batch(const std::vector<PyColumn>& cols, uint32_t rows, uint32_t seed)
    {
        batches_.push_back(py_batch(mem, cols, rows, seed));
        return batches_.back();
    }

    /* A plain block of rows [first, first + n) of the list (or in order). */
    PyBytes plain(bdta* b, uint32_t first, uint32_t n, const uint32_t* list, uint32_t ex,
                  int32_t zip)
    {
        // The size is asked for with the same rows, list and form as the packing below. len goes
        // in as the room available and comes back as the bytes used.
        const uint32_t bound = bdta3_get_byte_len_low_ex(b, first, n, list, ex, 1);
        PyBytes block(bound);
        uint32_t len = bound;
        // Starts nonzero, so that the 0 expected afterwards proves that the packer set it.
        int32_t code = 1;
        EXPECT_EQ(bdta3_package_with_space_low(nullptr, mem.get(), b, first, n, block.data(), &len,
                                               zip, list, int32_t(ex), &code),
                  block.data());
        EXPECT_EQ(code, 0);
        EXPECT_LE(len, bound);
        block.resize(len);
        return block;
    }

    /* The next block of the adaptive stream over rows [first, first + n). */
    PyBytes adaptive(bdta* b, uint32_t first, uint32_t n)
    {
        const uint32_t bound = bdta3_get_byte_len_low(b, first, n, nullptr);
        PyBytes block(bound);
        uint32_t len = bound;
        // holder_ carries the stream from one call to the next, so the order of calls matters: the
        // same rows may pack differently the second time.
        EXPECT_EQ(bdta3_package_with_buf(nullptr, mem.get(), b, first, n, block.data(), &len, n, 2,
                                         &holder_),
                  0);
        block.resize(len);
        return block;
    }

    /* The cells of logical rows [first, first + n) through list and selectors. */
    static std::string cells(const bdta* b, const uint32_t* list, uint32_t first, uint32_t n,
                             uint32_t out_row)
    {
        std::string s;
        for (uint16_t c = 0; c < b->n_cols; ++c) {
            // Turns the i-th row of the run into its physical row, so the expected cells take the
            // same way through the list as the packed ones.
            const ziz_batch::PackRows rows{&b->cols[c], list, first};
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t flag = rows.flag(i);
                // A line is "cell", column, output row and flag, with the value after them unless
                // the flag is 0. Flag 5 rows carry a value too. out_row shifts only the printed
                // number, not the row read.
                s += "cell " + std::to_string(c) + " " + std::to_string(out_row + i) + " " +
                     std::to_string(flag);
                if (flag != 0)
                    s += " " + py_cell(b, c, rows.phys(i));
                s += "\n";
            }
        }
        return s;
    }

    std::vector<PyCase> make_cases();

    CountingObj mem;
    std::vector<bdta*> batches_;
    // All zero means that no stream has begun; the packer's buffers hang on it until they are
    // freed.
    bdta_pkg_buf holder_{};
};

// The order of the columns decides which random draws each one gets, so changing this list also
// changes the committed seeds built from it.
const std::vector<PyColumn> kPyMixed = {
    {NTYPE_INT, Shape::Random},    {NTYPE_VARCHAR, Shape::Random}, {NTYPE_BIGINT, Shape::Random},
    {NTYPE_DOUBLE, Shape::Random}, {NTYPE_CHAR, Shape::Random},    {NTYPE_SMALLINT, Shape::Random},
    {NTYPE_VARBINARY, Shape::Random}, {NTYPE_REAL, Shape::Random},
    {NTYPE_INTERVAL_YM, Shape::Random}, {NTYPE_DATETIME2, Shape::Random},
    {NTYPE_ROWID, Shape::Random},
};

/* Every column form the adaptive packer can choose. */
const std::vector<PyColumn> kPyShaped = {
    {NTYPE_INT, Shape::Const},    {NTYPE_INT, Shape::Seq},       {NTYPE_INT, Shape::Narrow},
    {NTYPE_BIGINT, Shape::Const}, {NTYPE_BIGINT, Shape::Seq},    {NTYPE_BIGINT, Shape::Narrow},
    {NTYPE_SMALLINT, Shape::Narrow}, {NTYPE_VARCHAR, Shape::Const}, {NTYPE_CHAR, Shape::Const},
    {NTYPE_INT, Shape::Random},   {NTYPE_VARCHAR, Shape::Random}, {NTYPE_DOUBLE, Shape::Random},
    {NTYPE_BIGINT, Shape::Nullable},
};

std::vector<PyCase> PackPython::make_cases()
{
    std::vector<PyCase> out;
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        // Gives between 56 and 525 rows for the eight seeds, for example 1 + 131 = 132 for seed 1.
        const uint32_t rows = 1 + (seed * 131) % 600;
        bdta* b = batch(kPyMixed, rows, seed);
        std::vector<uint32_t> list(rows);
        // Steps of 11 scatter the rows. When the row count is a multiple of 11 the list also
        // repeats rows: with seed 1 it names just 12 of the 132 rows, 1, 12, 23 and so on, each 11
        // times.
        for (uint32_t i = 0; i < rows; ++i)
            list[i] = (i * 11 + seed) % rows;
        // Odd seeds start at row 1, so a packer that ignored the start would be noticed.
        const uint32_t first = seed % 2;
        const uint32_t n = rows - first;
        // For seed 1 the 131 rows split into blocks of 43 and 88.
        const uint32_t split = n / 3;
        for (uint32_t ex = 0; ex < 2; ++ex)
            for (int32_t zip = 0; zip < 2; ++zip) {
                // Swaps between list and plain order with seed and ex, so that both forms meet
                // both ways of choosing rows.
                const uint32_t* l = (seed + ex) % 2 == 0 ? list.data() : nullptr;
                PyCase pc{"mixed-" + std::to_string(seed), ex, zip, false, {}, {}};
                /* A first block and an appended one, as an answer carries them. */
                pc.blocks.push_back(plain(b, first, split, l, ex, zip));
                pc.blocks.push_back(plain(b, first + split, n - split, l, ex, zip));
                // One call covers the rows of both blocks, numbered from 0, as the reader must see
                // them after joining the blocks.
                pc.cells = cells(b, l, first, n, 0);
                out.push_back(std::move(pc));
            }
    }
    /* Adaptive streams: trials compress, later calls follow the average;
       200 rows and more get the shortened forms. */
    for (uint32_t seed = 1; seed <= 3; ++seed) {
        // 270, 390 and 510 rows, all above the 200 from which the shortened forms are used.
        const uint32_t rows = 150 + seed * 120;
        bdta* b = batch(seed == 3 ? kPyMixed : kPyShaped, rows, 100 + seed);
        // The same rows go out six times through one holder, so only the state of the stream
        // differs between the calls.
        for (int call = 0; call < 6; ++call) {
            PyCase pc{"adaptive-" + std::to_string(seed) + "-" + std::to_string(call), 0, 0, true,
                      {}, {}};
            pc.blocks.push_back(adaptive(b, 0, rows));
            pc.cells = cells(b, nullptr, 0, rows, 0);
            out.push_back(std::move(pc));
        }
        for (void* p : {static_cast<void*>(holder_.buf), static_cast<void*>(holder_.col_bitmap)})
            if (p != nullptr)
                mem.get()->free(nullptr, mem.get()->target, p);
        // The next batch starts a new stream. Clearing the pointers also keeps TearDown from
        // freeing the same buffers a second time.
        holder_ = {};
    }
    return out;
}

TEST_F(PackPython, RandomBlocksReadEqualByAnIndependentReader)
{
    const std::vector<PyCase> cases = make_cases();
    std::string text;
    int kinds = 0;
    for (const PyCase& pc : cases) {
        // The header names the case and tells the reader its form, compression and layout. Hex
        // blocks and the expected cells follow, up to the line "end".
        text += "case " + pc.name + " " + std::to_string(pc.ex) + " " + std::to_string(pc.zip) +
                " " + (pc.adaptive ? "1" : "0") + "\n";
        for (const PyBytes& blk : pc.blocks) {
            text += "block " + py_hex(blk.data(), blk.size()) + "\n";
            // The two low bits of byte 14 tell the kind of block, 0 to 3. Each sets one bit, so
            // all four together give 1 + 2 + 4 + 8 = 0xF.
            kinds |= 1 << (blk[14] & 3);
        }
        text += pc.cells + "end\n";
    }
    /* Plain, compressed, adaptive and compressed adaptive blocks all went. */
    EXPECT_EQ(kinds, 0xF);
    ziz_test::TempDir dir;
    const std::string path = dir.write("blocks.txt", text);
    // Error output is joined to the normal one, so a Python failure shows up in the comparison
    // below.
    const std::string out = ziz_test::run_command(
        "python3 " + std::string(ZIZ_FIXTURES) + "/batch/read_blocks.py " + path + " 2>&1");
    /* Every column form of the adaptive layout went out and read back. */
    EXPECT_EQ(out, "read " + std::to_string(cases.size()) + " cases; adaptive forms 0,2,3,7,11,15");

    /* The reader is not lenient: one changed value byte is caught. */
    std::string bad = text;
    // The first present row 3 of a column 0, in whichever case has one. Without such a cell there
    // would be nothing to change, hence the ASSERT.
    const size_t at = bad.find("cell 0 3 1 ");
    ASSERT_NE(at, std::string::npos);
    // The searched text is 11 characters long, so the search begins at the value and passes over a
    // minus sign.
    const size_t digit = bad.find_first_of("0123456789", at + 11);
    // 9 becomes 8 and any other digit goes up by one, so the length stays the same and only the
    // value is wrong.
    bad[digit] = bad[digit] == '9' ? '8' : char(bad[digit] + 1);
    const std::string bad_path = dir.write("bad.txt", bad);
    EXPECT_NE(ziz_test::run_command("python3 " + std::string(ZIZ_FIXTURES) +
                                    "/batch/read_blocks.py " + bad_path + " 2>&1")
                  .find("differs"),
              std::string::npos);
}

/* Seeds of the block readers' fuzz target: the mode byte (bit 0 extended
   forms, bit 1 either layout), the row-capacity byte, blocks end to end. */
TEST_F(PackPython, FuzzSeedsAreWhatThePackersWrite)
{
    struct SeedCase {
        const char* name;
        uint8_t mode;
        uint32_t ex;
        int32_t zip;
        bool adaptive;
    };
    // Bit 0 of the mode agrees with ex in each row, and the adaptive row has bit 1 set, so a
    // reader run with that mode byte accepts the layout its seed holds.
    const SeedCase seeds[] = {
        {"packed-plain", 0, 0, 0, false},      {"packed-ex", 1, 1, 0, false},
        {"packed-ex-zlib", 1, 1, 1, false},    {"packed-zlib-either", 2, 0, 1, false},
        {"packed-adaptive", 2, 0, 0, true},
    };
    // With the variable set, the test writes the seeds to that folder and compares nothing;
    // without it, it checks the committed ones.
    const char* dir = std::getenv("ZIZ_WRITE_FUZZ_SEEDS");
    for (const SeedCase& s : seeds) {
        SCOPED_TRACE(s.name);
        // The capacity byte can say at most 255, which sets the size of the adaptive batch.
        bdta* b = batch(s.adaptive ? kPyShaped : kPyMixed, s.adaptive ? 255 : 12, 7);
        PyBytes seed = {s.mode, 0};
        if (s.adaptive) {
            /* A trial call of 200 rows (compressed, shortened forms), then
               the stream's next block with the remaining rows. */
            seed[1] = 255;
            for (uint32_t first : {0u, 200u}) {
                // 200 and 55 rows use up the 255. The calls must stay in this order, since the
                // second follows the state the first leaves in holder_.
                const PyBytes blk = adaptive(b, first, first == 0 ? 200 : 55);
                seed.insert(seed.end(), blk.begin(), blk.end());
            }
        } else {
            seed[1] = 12;
            for (uint32_t first : {0u, 5u}) {
                // Rows 0 to 4, then 5 to 11, together the 12 named in the capacity byte.
                const PyBytes blk = plain(b, first, first == 0 ? 5 : 7, nullptr, s.ex, s.zip);
                seed.insert(seed.end(), blk.begin(), blk.end());
            }
        }
        const std::string path =
            std::string(dir != nullptr ? dir : ZIZ_FIXTURES "/../fuzz/corpus/fuzz_bdta_unpack") +
            "/" + s.name;
        if (dir != nullptr) {
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(seed.data()), std::streamsize(seed.size()));
            continue;
        }
        const std::string have = ziz_test::read_file(path);
        // Compared byte by byte, zero bytes included, since the string is built from the range and
        // not from a C string. Where a block is compressed the bytes are zlib's own output, so a
        // zlib that compresses differently fails here as well.
        EXPECT_EQ(have, std::string(seed.begin(), seed.end()))
            << path << " is not what the packers write; ZIZ_WRITE_FUZZ_SEEDS=<folder> writes it";
    }
}

}  // namespace
