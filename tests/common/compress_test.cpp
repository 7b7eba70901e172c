/*
 * Tests of the compression adapter: round trips checked with zlib's and
 * snappy's own decoders, the result codes of every wrapper, gzip streams
 * read and written by Python's gzip module, missing libraries and functions
 * through the library loader's seam, and the KAE stand-in libraries, which
 * are refused where another user could have put them.
 */
#include "common/compress.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <snappy-c.h>
#include <zlib.h>

#include <cctype>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "command.h"
#include "library_placements.h"
#include "log_capture.h"
#include "seam.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The stream record must be zlib's own, field by field.
static_assert(sizeof(cpr_z_stream) == sizeof(z_stream));
// Equal sizes alone would let two fields of the same width trade places unnoticed, so the offset
// of each field is compared as well. A mismatch stops the build instead of corrupting a stream at
// run time.
static_assert(offsetof(cpr_z_stream, next_in) == offsetof(z_stream, next_in));
static_assert(offsetof(cpr_z_stream, avail_in) == offsetof(z_stream, avail_in));
static_assert(offsetof(cpr_z_stream, total_in) == offsetof(z_stream, total_in));
static_assert(offsetof(cpr_z_stream, next_out) == offsetof(z_stream, next_out));
static_assert(offsetof(cpr_z_stream, avail_out) == offsetof(z_stream, avail_out));
static_assert(offsetof(cpr_z_stream, total_out) == offsetof(z_stream, total_out));
static_assert(offsetof(cpr_z_stream, msg) == offsetof(z_stream, msg));
static_assert(offsetof(cpr_z_stream, state) == offsetof(z_stream, state));
static_assert(offsetof(cpr_z_stream, zalloc) == offsetof(z_stream, zalloc));
static_assert(offsetof(cpr_z_stream, zfree) == offsetof(z_stream, zfree));
static_assert(offsetof(cpr_z_stream, opaque) == offsetof(z_stream, opaque));
static_assert(offsetof(cpr_z_stream, data_type) == offsetof(z_stream, data_type));
static_assert(offsetof(cpr_z_stream, adler) == offsetof(z_stream, adler));
static_assert(offsetof(cpr_z_stream, reserved) == offsetof(z_stream, reserved));

// The three kinds differ in how far they shrink: random bytes hardly at all, text moderately,
// zeros to almost nothing. Tests that need a full output buffer or a stream about as long as its
// input choose random.
enum class Fill { random, text, zeros };

// Builds test data that is the same on each run: the generator starts from a fixed seed, and the
// text and zero fills depend on the index alone. A second seed gives random bytes unrelated to the
// first.
Bytes payload(size_t size, Fill fill, uint32_t seed = 7)
{
    Bytes b(size);
    // Only the random fill draws from the generator, keeping the low 8 bits of each 32-bit draw.
    std::mt19937 gen(seed);
    static const char words[] = "select name, value from settings where id = 42 order by name; ";
    for (size_t i = 0; i < size; i++) {
        switch (fill) {
        case Fill::random: b[i] = static_cast<uint8_t>(gen()); break;
        // Subtracting 1 keeps the string's closing NUL out, which leaves 62 characters. Steps of 7
        // visit them all before repeating, and i / 97 shifts the walk by one more place every 97
        // bytes: at i = 97 the index is (679 + 1) % 62 = 60 instead of 59. The data is therefore
        // compressible without being a plain 62-byte cycle.
        case Fill::text: b[i] = static_cast<uint8_t>(words[(i * 7 + i / 97) % (sizeof words - 1)]); break;
        case Fill::zeros: b[i] = 0; break;
        }
    }
    return b;
}

// Loads are counted in a global, so one deinit is needed for each init still open. The loop drains
// whatever count a test left, including one that stopped early at a failed assertion.
void unload_all()
{
    while (cpr_dll_init_cnt > 0)
        cpr_dll_deinit();
}

// The adapter loaded through the real loader for each test, and nothing
// left loaded or replaced afterwards.
class CompressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Start from a count of zero, whatever ran before: tests assert exact counts, such as 2
        // after one further init.
        unload_all();
        cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
        // half-loaded adapter; TearDown still runs.
        ASSERT_EQ(cpr_zlib_loaded(), 1);
        ASSERT_EQ(cpr_snap_loaded(), 1);
    }
    void TearDown() override { unload_all(); }
};

struct RoundTrip {
    size_t size;
    Fill fill;
};

// The base fixture takes no parameter, so the parameter interface is mixed in here. SetUp and
// TearDown still come from CompressTest, which means both libraries are loaded for each row.
class CompressRoundTrip : public CompressTest, public ::testing::WithParamInterface<RoundTrip> {};

// Each direction is checked against the library called directly. An adapter that compressed and
// decompressed with the same mistake would pass a round trip through itself, but not this one.
TEST_P(CompressRoundTrip, ZlibAndSnappyAgreeWithTheLibrariesOwnDecoders)
{
    const Bytes in = payload(GetParam().size, GetParam().fill);
    const auto in_len = static_cast<uint32_t>(in.size());

    // zlib: ours compresses, zlib's uncompress restores; and back.
    Bytes packed(compressBound(in.size()));
    // The length is used both ways: it carries the room in the buffer into the call and the number
    // of bytes written out of it.
    uint32_t packed_len = static_cast<uint32_t>(packed.size());
    ASSERT_EQ(cpr_compress(packed.data(), &packed_len, in.data(), in_len), CPR_OK);
    // The spare byte gives even an empty payload a buffer with an address, and lets an output one
    // byte too long show up in the returned length.
    Bytes restored(in.size() + 1);
    uLongf restored_len = restored.size();
    ASSERT_EQ(uncompress(restored.data(), &restored_len, packed.data(), packed_len), Z_OK);
    ASSERT_EQ(restored_len, in.size());
    EXPECT_TRUE(std::equal(in.begin(), in.end(), restored.begin()));

    uint32_t out_len = static_cast<uint32_t>(restored.size());
    ASSERT_EQ(cpr_uncompress(restored.data(), &out_len, packed.data(), packed_len), CPR_OK);
    ASSERT_EQ(out_len, in.size());
    EXPECT_TRUE(std::equal(in.begin(), in.end(), restored.begin()));

    for (int32_t level : {1, 9}) {
        // The previous call replaced the room with the compressed size, so it has to be set again;
        // otherwise the next level might be refused for lack of space.
        packed_len = static_cast<uint32_t>(packed.size());
        ASSERT_EQ(cpr_compress2(packed.data(), &packed_len, in.data(), in_len, level), CPR_OK);
        // The same reset for the decoder's length, which the call before lowered to the plain
        // size.
        restored_len = restored.size();
        ASSERT_EQ(uncompress(restored.data(), &restored_len, packed.data(), packed_len), Z_OK);
        ASSERT_EQ(restored_len, in.size());
        EXPECT_TRUE(std::equal(in.begin(), in.end(), restored.begin())) << level;
    }

    // snappy: the maximum is snappy's own; its decoder restores ours.
    int64_t max = cpr_snpy_max_compressed_length(in_len);
    // The adapter's result is signed because -1 means that snappy is not loaded. The cast is
    // harmless to the check: a -1 would turn into a huge number and fail the comparison.
    ASSERT_EQ(static_cast<size_t>(max), snappy_max_compressed_length(in.size()));
    std::vector<char> snap(static_cast<size_t>(max));
    // The room passed in must be at least snappy's maximum for this input, even when the result
    // turns out far shorter.
    uint32_t snap_len = static_cast<uint32_t>(snap.size());
    const char* raw = reinterpret_cast<const char*>(in.data());
    ASSERT_EQ(cpr_snpy_compress(raw, in_len, snap.data(), &snap_len), CPR_OK);
    std::vector<char> back(in.size() + 1);
    size_t back_len = back.size();
    ASSERT_EQ(snappy_uncompress(snap.data(), snap_len, back.data(), &back_len), SNAPPY_OK);
    ASSERT_EQ(back_len, in.size());
    EXPECT_TRUE(std::equal(in.begin(), in.end(), reinterpret_cast<const uint8_t*>(back.data())));

    // snappy's own encoder, read back through the adapter.
    size_t ref_len = snap.size();
    // This overwrites the adapter's output in the same buffer, so the reads below see bytes that
    // snappy itself wrote. ref_len goes in as the room and comes back as the stream's length.
    ASSERT_EQ(snappy_compress(raw, in.size(), snap.data(), &ref_len), SNAPPY_OK);
    uint32_t length = 0;
    // A snappy stream begins with its plain length, so this answer needs no decoding and lets a
    // caller size its buffer first.
    ASSERT_EQ(cpr_snpy_uncompressed_length(snap.data(), static_cast<uint32_t>(ref_len), &length), CPR_OK);
    EXPECT_EQ(length, in.size());
    uint32_t back32 = static_cast<uint32_t>(back.size());
    ASSERT_EQ(cpr_snpy_uncompress(snap.data(), static_cast<uint32_t>(ref_len), back.data(), &back32), CPR_OK);
    ASSERT_EQ(back32, in.size());
    EXPECT_TRUE(std::equal(in.begin(), in.end(), reinterpret_cast<const uint8_t*>(back.data())));
}

// The sizes cover no input at all, a single byte, 65543 bytes (7 more than the 64 KiB blocks
// snappy works in, so a second block is needed) and payloads up to 8 MiB.
INSTANTIATE_TEST_SUITE_P(
    Payloads, CompressRoundTrip,
    ::testing::Values(RoundTrip{0, Fill::random}, RoundTrip{1, Fill::random},
                      RoundTrip{1000, Fill::text}, RoundTrip{65543, Fill::random},
                      RoundTrip{65543, Fill::text}, RoundTrip{1u << 20, Fill::zeros},
                      RoundTrip{8u << 20, Fill::random}, RoundTrip{8u << 20, Fill::text}));

TEST_F(CompressTest, ZlibResultCodes)
{
    // 4096 random bytes cannot shrink to 64, so the short buffer below is certain to be too small.
    const Bytes in = payload(4096, Fill::random);
    Bytes out(64);

    // Too small for compress: -3, and the place holds what zlib itself reports.
    uint32_t len = static_cast<uint32_t>(out.size());
    EXPECT_EQ(cpr_compress(out.data(), &len, in.data(), 4096), CPR_BUF_TOO_SMALL);
    Bytes ref(64);
    uLongf ref_len = ref.size();
    ASSERT_EQ(compress(ref.data(), &ref_len, in.data(), 4096), Z_BUF_ERROR);
    // Compared with a direct call rather than with a fixed number, since what zlib leaves in the
    // length on failure is zlib's own affair.
    EXPECT_EQ(len, ref_len);

    // Holds each call as a function, so that building the table runs nothing and a failure can be
    // reported under the row's name. The lambdas capture the buffers by reference, so those must
    // be declared before the table and outlive it.
    struct Case {
        const char* what;
        int32_t expected;
        std::function<int32_t()> call;
    };
    Bytes packed(compressBound(4096));
    uLongf packed_len = packed.size();
    ASSERT_EQ(compress(packed.data(), &packed_len, in.data(), 4096), Z_OK);
    Bytes garbage = payload(200, Fill::random, 99);
    Bytes big(8192);
    // compress2 reports a short buffer as the general library error, whereas cpr_compress above
    // has a code of its own for it. Each lambda has its own n, so no row sees a length changed by
    // another. The rows with 4095 and 4096 bytes of room mark the exact border for a 4096-byte
    // result.
    const std::vector<Case> cases = {
        {"compress2 into too little room", CPR_LIB_ERROR,
         [&] { uint32_t n = 64; return cpr_compress2(out.data(), &n, in.data(), 4096, 6); }},
        {"compress2 with a level zlib refuses", CPR_LIB_ERROR,
         [&] { uint32_t n = 8192; return cpr_compress2(big.data(), &n, in.data(), 4096, 42); }},
        {"uncompress of bytes that are no zlib stream", CPR_LIB_ERROR,
         [&] { uint32_t n = 8192; return cpr_uncompress(big.data(), &n, garbage.data(), 200); }},
        {"uncompress into too little room", CPR_LIB_ERROR,
         [&] { uint32_t n = 4095; return cpr_uncompress(big.data(), &n, packed.data(), static_cast<uint32_t>(packed_len)); }},
        {"uncompress of a cut stream", CPR_LIB_ERROR,
         [&] { uint32_t n = 8192; return cpr_uncompress(big.data(), &n, packed.data(), static_cast<uint32_t>(packed_len / 2)); }},
        {"uncompress of the whole stream", CPR_OK,
         [&] { uint32_t n = 4096; return cpr_uncompress(big.data(), &n, packed.data(), static_cast<uint32_t>(packed_len)); }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
}

TEST_F(CompressTest, SnappyFailuresLeaveThePlaceAlone)
{
    const Bytes in = payload(4096, Fill::text);
    const char* raw = reinterpret_cast<const char*>(in.data());
    std::vector<char> out(8192);
    // With the top bit set in every byte, the variable-length number that opens a snappy stream
    // never ends. Even the length cannot be read, which is why the length query below fails as
    // well as the decoder.
    std::vector<char> garbage(64, '\xff');

    // Less room than snappy's maximum is refused, never overrun.
    uint32_t room = static_cast<uint32_t>(cpr_snpy_max_compressed_length(4096) - 1);
    // A copy is passed because the call may write to it; room stays as the value to compare with.
    // The text would compress to far less than this, but the room is judged against the maximum
    // and not against the real result.
    uint32_t len = room;
    EXPECT_EQ(cpr_snpy_compress(raw, 4096, out.data(), &len), CPR_LIB_ERROR);
    EXPECT_EQ(len, room);

    len = 8192;
    EXPECT_EQ(cpr_snpy_uncompress(garbage.data(), 64, out.data(), &len), CPR_LIB_ERROR);
    EXPECT_EQ(len, 8192u);
    // A marker value: finding it again after the call shows that a failed query writes no length.
    uint32_t length = 12345;
    EXPECT_EQ(cpr_snpy_uncompressed_length(garbage.data(), 64, &length), CPR_LIB_ERROR);
    EXPECT_EQ(length, 12345u);

    // A valid stream into an output one byte short.
    std::vector<char> packed(snappy_max_compressed_length(4096));
    size_t packed_len = packed.size();
    ASSERT_EQ(snappy_compress(raw, 4096, packed.data(), &packed_len), SNAPPY_OK);
    len = 4095;
    EXPECT_EQ(cpr_snpy_uncompress(packed.data(), static_cast<uint32_t>(packed_len), out.data(), &len),
              CPR_LIB_ERROR);
    EXPECT_EQ(len, 4095u);
}

TEST_F(CompressTest, LoadingIsCountedAndTheLastDeinitUnloadsEverything)
{
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    // The handle is remembered to show that the first of the two deinits leaves the same library
    // open, rather than closing and reopening it.
    void* zlib = g_cpr_func_get()->zlib_handle;
    EXPECT_EQ(cpr_dll_init_cnt, 2);
    cpr_dll_deinit();
    EXPECT_EQ(cpr_zlib_loaded(), 1);
    EXPECT_EQ(cpr_snap_loaded(), 1);
    EXPECT_EQ(g_cpr_func_get()->zlib_handle, zlib);
    cpr_dll_deinit();
    EXPECT_EQ(cpr_dll_init_cnt, 0);
    // One deinit too many must leave the count at zero. Below zero, the next init would not bring
    // it back to 1 and the counting would be off from then on.
    cpr_dll_deinit();
    EXPECT_EQ(cpr_dll_init_cnt, 0);

    // Unloaded: handles cleared, entry points kept, every wrapper answers -1.
    const cpr_func* f = g_cpr_func_get();
    EXPECT_EQ(f->zlib_handle, nullptr);
    EXPECT_EQ(f->snappy_handle, nullptr);
    // Since the entry points outlive the handles, a non-null function pointer does not prove that
    // a library is loaded. Ask cpr_zlib_loaded() or cpr_snap_loaded() instead.
    EXPECT_NE(f->compress, nullptr);
    EXPECT_EQ(cpr_zlib_loaded(), 0);
    EXPECT_EQ(cpr_snap_loaded(), 0);
    Bytes buf(256);
    // One length is handed to all the wrappers in turn and checked once after them: still 256
    // means that none of them wrote to it.
    uint32_t n = 256;
    const char* text = "abc";
    EXPECT_EQ(cpr_compress(buf.data(), &n, buf.data(), 3), CPR_NOT_LOADED);
    EXPECT_EQ(cpr_compress2(buf.data(), &n, buf.data(), 3, 6), CPR_NOT_LOADED);
    EXPECT_EQ(cpr_uncompress(buf.data(), &n, buf.data(), 3), CPR_NOT_LOADED);
    EXPECT_EQ(cpr_compress2_with_kae(buf.data(), &n, buf.data(), 3, 6), CPR_NOT_LOADED);
    EXPECT_EQ(cpr_uncompress_with_kae(buf.data(), &n, buf.data(), 3), CPR_NOT_LOADED);
    EXPECT_EQ(cpr_snpy_compress(text, 3, reinterpret_cast<char*>(buf.data()), &n), CPR_NOT_LOADED);
    EXPECT_EQ(cpr_snpy_uncompress(text, 3, reinterpret_cast<char*>(buf.data()), &n), CPR_NOT_LOADED);
    EXPECT_EQ(cpr_snpy_uncompressed_length(text, 3, &n), CPR_NOT_LOADED);
    // This wrapper returns its result directly instead of through a pointer, so the failure has to
    // be a value that no length can take.
    EXPECT_EQ(cpr_snpy_max_compressed_length(100), -1);
    EXPECT_EQ(n, 256u);
    // The gzip side has its own family of codes: CPR_ERR_NOT_LOADED here, where the wrappers above
    // answer CPR_NOT_LOADED.
    EXPECT_EQ(cpr_zlib_pkg_func_loaded(), CPR_ERR_NOT_LOADED);
    EXPECT_EQ(cpr_get_msgcpr_fun_id(), MSGCPR_FUN_NONE);
    cpr_z_stream stream{};
    EXPECT_EQ(gzip_compress_init(&stream, 6), CPR_ERR_GZIP_INIT);

    // Flags load only what they name.
    cpr_dll_init(CPR_LOAD_SNAPPY);
    EXPECT_EQ(cpr_zlib_loaded(), 0);
    EXPECT_EQ(cpr_snap_loaded(), 1);
    // The count is already 1 here, yet zlib gets loaded: a later init still adds what its flags
    // name and is not loaded so far. The count is now 2, and TearDown drains both.
    cpr_dll_init(CPR_LOAD_ZLIB);
    EXPECT_EQ(cpr_zlib_loaded(), 1);
}

// ---- Missing libraries and functions, through the library loader's seam.

std::set<std::string> refused_libraries;
// The two replacement functions have no parameter for their settings, so they read them from these
// sets. SetUp fills the sets before anything is loaded and TearDown empties them for the next row.
std::set<std::string> missing_symbols;

// Stands in for the loader's open function. Refusal goes by the name as requested, such as
// libz.so, before it is mapped to the versioned name that a system without development packages
// has. Any other name is answered with null.
void* open_unless_refused(const char* name)
{
    if (refused_libraries.count(name) != 0)
        return nullptr;
    std::string plain = name;
    if (plain == "libz.so")
        return dlopen("libz.so.1", RTLD_NOW);
    return plain == "libsnappy.so" ? dlopen("libsnappy.so.1", RTLD_NOW) : nullptr;
}

void* sym_unless_missing(void* handle, const char* symbol)
{
    // Looks at the symbol name alone, whichever library is asked. A null result looks to the
    // loader just like a symbol that the library does not export.
    return missing_symbols.count(symbol) != 0 ? nullptr : dlsym(handle, symbol);
}

// One row: what to withhold, then what the adapter must report. zlib and snappy are 0 or 1, pkg is
// 0 or the gzip side's error code, and an empty warning means that the log is not checked for that
// row.
struct Missing {
    const char* what;
    std::set<std::string> libraries;
    std::set<std::string> symbols;
    int32_t zlib;
    int32_t snappy;
    int32_t pkg;
    msgcpr_fun_id compressor;
    const char* warning;
};

// Not derived from CompressTest, whose SetUp would load the real libraries before the replacement
// functions are in place.
class CompressMissing : public ::testing::TestWithParam<Missing> {
protected:
    void SetUp() override
    {
        unload_all();
        refused_libraries = GetParam().libraries;
        missing_symbols = GetParam().symbols;
        // The seam is set after unloading and before the test's own init, so all that init opens
        // and looks up goes through the two functions above.
        seam_.loader({open_unless_refused, sym_unless_missing, nullptr});
    }
    void TearDown() override
    {
        // Unload first, while the seam that opened the libraries is still in place, and only then
        // restore it. The sets are cleared last, when nothing reads them any more.
        unload_all();
        seam_.restore();
        refused_libraries.clear();
        missing_symbols.clear();
    }

    ziz_test::ScopedSeam seam_;
};

TEST_P(CompressMissing, SwitchesOnlyTheMissingFeatureOff)
{
    const Missing& m = GetParam();
    // Capturing has to begin before the init, because the warnings are written while loading.
    ziz_test::LogCapture log;
    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    EXPECT_EQ(cpr_zlib_loaded(), m.zlib);
    EXPECT_EQ(cpr_snap_loaded(), m.snappy);
    EXPECT_EQ(cpr_zlib_pkg_func_loaded(), m.pkg);
    EXPECT_EQ(cpr_get_msgcpr_fun_id(), m.compressor);
    if (m.warning[0] != '\0') {
        auto lines = log.lines_with(m.warning);
        // Exactly one line: a missing library or function must be reported, but not repeated for
        // the same load.
        ASSERT_EQ(lines.size(), 1u) << m.warning;
        EXPECT_NE(lines[0].find("WARNING"), std::string::npos) << lines[0];
    }

    // What loaded works; what did not answers -1.
    Bytes in = payload(1000, Fill::text), out(2000);
    uint32_t n = 2000;
    EXPECT_EQ(cpr_compress(out.data(), &n, in.data(), 1000), m.zlib ? CPR_OK : CPR_NOT_LOADED);
    // Reset, because a successful compress has replaced the room with its result, which could be
    // below the maximum that snappy demands.
    n = 2000;
    EXPECT_EQ(cpr_snpy_compress(reinterpret_cast<const char*>(in.data()), 1000,
                                reinterpret_cast<char*>(out.data()), &n),
              m.snappy ? CPR_OK : CPR_NOT_LOADED);
    cpr_z_stream stream{};
    int32_t init = gzip_compress_init(&stream, 6);
    // The expectation follows pkg and not zlib: in the row without inflateEnd, plain compression
    // works while gzip streams are refused.
    EXPECT_EQ(init, m.pkg == 0 ? 0 : CPR_ERR_GZIP_INIT);
    // Only a stream that was really opened is closed.
    if (init == 0) {
        int32_t error = 0;
        gzip_compress_deinit(&stream, 1, &error);
    }
}

// The rows show how far one missing piece reaches. Without compress2 or uncompress, zlib counts as
// not loaded; without inflateEnd, only the gzip streams go. The chosen compressor is snappy when
// both libraries are there, zlib when snappy is missing, and none without zlib, even if snappy has
// loaded.
INSTANTIATE_TEST_SUITE_P(
    Loader, CompressMissing,
    ::testing::Values(
        Missing{"both", {}, {}, 1, 1, 0, MSGCPR_FUN_SNAPPY, ""},
        Missing{"no snappy", {"libsnappy.so"}, {}, 1, 0, 0, MSGCPR_FUN_ZLIB, "fail to load libsnappy"},
        Missing{"no zlib", {"libz.so"}, {}, 0, 1, CPR_ERR_NOT_LOADED, MSGCPR_FUN_NONE, "fail to load libz"},
        Missing{"neither", {"libz.so", "libsnappy.so"}, {}, 0, 0, CPR_ERR_NOT_LOADED, MSGCPR_FUN_NONE, ""},
        Missing{"zlib without compress2", {}, {"compress2"}, 0, 1, CPR_ERR_NOT_LOADED, MSGCPR_FUN_NONE,
                "fail to load libz function compress2."},
        Missing{"zlib without uncompress", {}, {"uncompress"}, 0, 1, CPR_ERR_NOT_LOADED, MSGCPR_FUN_NONE,
                "fail to load libz function uncompress."},
        Missing{"zlib without a stream function", {}, {"inflateEnd"}, 1, 1, CPR_ERR_ZLIB_VERSION,
                MSGCPR_FUN_SNAPPY, "fail to load zlib function inflateEnd."},
        Missing{"snappy without a function", {}, {"snappy_uncompressed_length"}, 1, 0, 0, MSGCPR_FUN_ZLIB, ""}),
    [](const auto& info) {
        // googletest accepts only letters, digits and underscores in a parameter name, so "no
        // snappy" becomes "no_snappy". The cast matters because isalnum is undefined for negative
        // char values.
        std::string name = info.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// ---- The KAE build of zlib, found through ZQ_KAEZIP_PATH.

std::string system_zlib_file()
{
    // The soname does not tell where the file lies, so the path is found by asking dladdr which
    // file holds the address of one of the library's functions.
    Dl_info info{};
    void* h = dlopen("libz.so.1", RTLD_NOW);
    void* sym = dlsym(h, "compress2");
    // The path is copied into a string before dlclose, since dli_fname points into memory that
    // belongs to the dynamic loader.
    std::string path = dladdr(sym, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
    dlclose(h);
    return path;
}

// One row: the file to plant, whether it must be accepted as the KAE library, and the log line
// with its level that tells the reasons apart. The placement is a borrowed pointer into the list
// that library_placements() gives, so that list has to outlive the tests.
struct Kae {
    std::string what;
    std::string library;  // planted as libz.so; empty plants nothing
    bool loaded;
    const char* message;
    const char* level;
    // Makes the planted copy one that another user could have put there,
    // and why the loader then refuses it.
    const ziz_test::LibraryPlacement* placement = nullptr;
};

// A failing row is named, not dumped as bytes.
void PrintTo(const Kae& k, std::ostream* out) { *out << k.what; }

// The rows of the libraries themselves, then the stand-in placed in each
// way another user could have put it there: counted as missing.
std::vector<Kae> kae_rows()
{
    // One library that qualifies, followed by four ways to fall short, each with a message of its
    // own. The plain zlib row matters most: the file opens and has the usual functions, yet must
    // not pass for KAE.
    std::vector<Kae> rows = {
        Kae{"stand_in", ZIZ_FAKE_KAEZIP, true, "KAElibz loaded successfully!", "[INFO]"},
        Kae{"plain_zlib", system_zlib_file(), false,
            "Loaded libz is not KAElibz! Check LD_LIBRARY_PATH and ZQ_KAEZIP_PATH", "[WARNING]"},
        Kae{"no_devices", ZIZ_FAKE_KAEZIP_NODEV, false,
            "KAElibz hisi_zip devices not found! Check KAElibz kernel driver", "[WARNING]"},
        Kae{"no_uncompress", ZIZ_FAKE_KAEZIP_PARTIAL, false, "Fail to load KAElibz function uncompress",
            "[WARNING]"},
        Kae{"empty_folder", "", false, "Fail to load KAElibz! Check LD_LIBRARY_PATH and ZQ_KAEZIP_PATH",
            "[WARNING]"},
    };
    // Taken by reference because the row keeps the address of p; a copy local to the loop would be
    // gone by the time the test runs.
    for (const ziz_test::LibraryPlacement& p : ziz_test::library_placements()) {
        std::string name = p.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        // An empty reason marks a placement that the loader has to accept, so these rows guard
        // against refusing too much as the others guard against refusing too little.
        if (p.reason.empty())
            rows.push_back(Kae{name, ZIZ_FAKE_KAEZIP, true, "KAElibz loaded successfully!", "[INFO]", &p});
        else
            rows.push_back(Kae{name, ZIZ_FAKE_KAEZIP, false,
                               "Fail to load KAElibz! Check LD_LIBRARY_PATH and ZQ_KAEZIP_PATH",
                               "[WARNING]", &p});
    }
    return rows;
}

// Loads nothing in SetUp: the planted file and the environment variable must exist before the
// first init, and they differ from row to row.
class CompressKae : public ::testing::TestWithParam<Kae> {
protected:
    void SetUp() override { unload_all(); }
    void TearDown() override { unload_all(); }
};

TEST_P(CompressKae, LoadsOnlyARealKaeLibraryBesideThePlainZlib)
{
    const Kae& k = GetParam();
    ziz_test::TempDir folder;
    if (!k.library.empty())
        fs::copy_file(k.library, folder.file("libz.so"));
    // Set before the init, as the folder is looked up while loading.
    ziz_test::ScopedEnv env("ZQ_KAEZIP_PATH", folder.path().c_str());
    ziz_test::LogCapture log;
    ziz_test::ScopedSeam seam;
    // The file has to be planted before it is spoiled, and spoiled before the init that inspects
    // it.
    if (k.placement != nullptr)
        k.placement->spoil(seam, folder.path(), folder.file("libz.so"));

    cpr_dll_init(CPR_LOAD_ZLIB | CPR_LOAD_SNAPPY);
    // Only the loading should see the altered conditions; all checks that follow run with the seam
    // back to normal.
    seam.restore();
    // Holds in each row: whatever becomes of the KAE library, the plain zlib is loaded beside it.
    EXPECT_EQ(cpr_zlib_loaded(), 1);
    EXPECT_EQ(g_cpr_func_get()->kae_handle != nullptr, k.loaded);
    auto lines = log.lines_with(k.message);
    ASSERT_EQ(lines.size(), 1u) << k.message;
    EXPECT_NE(lines[0].find(k.level), std::string::npos) << lines[0];
    // The general message says only that loading failed. The second line must give the precise
    // reason, or a row could pass because its file was refused on other grounds.
    if (k.placement != nullptr && !k.placement->reason.empty()) {
        const std::string refused =
            ziz_test::library_refusal(folder.file("libz.so"), k.placement->reason);
        EXPECT_EQ(log.lines_with(refused).size(), 1u) << refused;
    } else {
        // The rows without a reason must show no refusal by placement, so that their failures come
        // from the library's content or absence.
        EXPECT_TRUE(log.lines_with("is not loaded").empty());
    }

    Bytes in = payload(50000, Fill::text), packed(compressBound(50000)), back(50000);
    uint32_t packed_len = static_cast<uint32_t>(packed.size());
    int32_t rc = cpr_compress2_with_kae(packed.data(), &packed_len, in.data(), 50000, 6);
    if (!k.loaded) {
        EXPECT_EQ(rc, CPR_NOT_LOADED);
        // The input is no zlib stream, so any attempt to decode it would give CPR_LIB_ERROR.
        // CPR_NOT_LOADED shows that no decoder was tried.
        EXPECT_EQ(cpr_uncompress_with_kae(back.data(), &packed_len, in.data(), 100), CPR_NOT_LOADED);
        return;
    }
    ASSERT_EQ(rc, CPR_OK);
    uLongf back_len = back.size();
    // Decoded by the ordinary zlib: what the KAE path writes must be a standard stream that a
    // machine without it can read.
    ASSERT_EQ(uncompress(back.data(), &back_len, packed.data(), packed_len), Z_OK);
    EXPECT_EQ(back, in);
    uint32_t out_len = static_cast<uint32_t>(back.size());
    // Wiped, or the data left by the decoder above would satisfy the comparison even if the next
    // call wrote nothing.
    std::fill(back.begin(), back.end(), 0);
    ASSERT_EQ(cpr_uncompress_with_kae(back.data(), &out_len, packed.data(), packed_len), CPR_OK);
    EXPECT_EQ(back, in);
    out_len = 10;
    EXPECT_EQ(cpr_uncompress_with_kae(back.data(), &out_len, packed.data(), packed_len), CPR_LIB_ERROR);

    // Both calls went through the KAE library, not the plain zlib.
    auto calls = reinterpret_cast<int (*)()>(dlsym(g_cpr_func_get()->kae_handle, "fake_kae_calls"));
    ASSERT_NE(calls, nullptr);
    // Three calls: the compression, the full decompression and the one into 10 bytes, which
    // reached the library too although it failed. The refused placements never get here.
    EXPECT_EQ(calls(), 3);
}

INSTANTIATE_TEST_SUITE_P(Libraries, CompressKae, ::testing::ValuesIn(kae_rows()),
                         [](const auto& info) { return info.param.what; });

// ---- gzip streams.

// Compresses in input chunks into output buffers of out_size bytes, then
// finishes; checks the state after every step.
Bytes gzip_all(const Bytes& in, size_t chunk, size_t out_size, int level = 6)
{
    // Zeroed before init, as zlib reads zalloc, zfree and opaque from the record, and null asks
    // for its default allocators.
    cpr_z_stream stream{};
    EXPECT_EQ(gzip_compress_init(&stream, level), 0);
    Bytes result, out(out_size);
    // The same output buffer serves each step, so its bytes have to be moved to the result before
    // the next call overwrites them.
    auto take = [&](uint32_t produced) { result.insert(result.end(), out.begin(), out.begin() + produced); };
    for (size_t pos = 0; pos < in.size(); pos += chunk) {
        uint32_t left = static_cast<uint32_t>(std::min(chunk, in.size() - pos));
        // Each chunk starts in state 1, which hands over a new input and a new output buffer
        // together.
        int32_t state = GZIP_ST_NEW_IO;
        // Ends as soon as the chunk is used up, even if the stream still holds output inside. That
        // output arrives with a later chunk or in the finishing loop, so leaving out the finish
        // would lose the tail.
        do {
            uint32_t produced = 0;
            // The input pointer is not moved on between the steps of one chunk. In state 2 the
            // stream goes on from its own place in the input, while left reports how much is still
            // unused.
            EXPECT_EQ(gzip_compress(&stream, in.data() + pos, &left, out.data(),
                                    static_cast<uint32_t>(out_size), &produced, &state, 0), 0);
            take(produced);
            // Output pending with input left keeps state 2 until the input is used.
            EXPECT_EQ(state, left > 0 ? GZIP_ST_MORE_OUT : GZIP_ST_NEW_IO);
        } while (state == GZIP_ST_MORE_OUT);
    }
    // Finishing brings no more input. The state comes back as GZIP_ST_FINISH_MORE as long as
    // output is pending, and as GZIP_ST_FINISH once the trailer is out.
    int32_t state = GZIP_ST_FINISH;
    int steps = 0;
    do {
        uint32_t none = 0, produced = 0;
        EXPECT_EQ(gzip_compress(&stream, nullptr, &none, out.data(), static_cast<uint32_t>(out_size),
                                &produced, &state, 1), 0);
        take(produced);
        steps++;
    } while (state == GZIP_ST_FINISH_MORE);
    EXPECT_EQ(state, GZIP_ST_FINISH);
    if (out_size < 64) {
        EXPECT_GT(steps, 1);  // the trailer alone is more than a small buffer holds
    }
    int32_t error = 0;
    // The 1 says that the stream was compressing, so it is closed with deflateEnd. The error must
    // stay 0, since the stream was finished properly.
    gzip_compress_deinit(&stream, 1, &error);
    EXPECT_EQ(error, 0);
    return result;
}

// Decompresses in input chunks with output buffers of out_size bytes.
int32_t gunzip_all(const Bytes& in, size_t chunk, size_t out_size, Bytes& result, int32_t& state)
{
    cpr_z_stream stream{};
    // Level 0 sets the stream up for decompression; the matching deinit below passes 0 as well.
    EXPECT_EQ(gzip_compress_init(&stream, 0), 0);
    Bytes out(out_size);
    int32_t rc = 0;
    state = GZIP_ST_NEW_IO;
    for (size_t pos = 0; pos < in.size() && state != GZIP_ST_END && rc == 0; pos += chunk) {
        uint32_t left = static_cast<uint32_t>(std::min(chunk, in.size() - pos));
        // State 1 again for each chunk: new input and the start of the output buffer, which is
        // free because its bytes were copied out after the last step.
        state = GZIP_ST_NEW_IO;
        do {
            uint32_t produced = 0;
            rc = gzip_uncompress(&stream, in.data() + pos, &left, out.data(),
                                 static_cast<uint32_t>(out_size), &produced, &state, 0);
            // Appended before the code is looked at, so bytes decoded ahead of an error are kept
            // too.
            result.insert(result.end(), out.begin(), out.begin() + produced);
        } while (rc == 0 && state == GZIP_ST_MORE_OUT);
    }
    int32_t error = 0;
    gzip_compress_deinit(&stream, 0, &error);
    return rc;
}

TEST_F(CompressTest, GzipOutputIsReadByPython)
{
    struct Case {
        size_t size;
        Fill fill;
        size_t chunk;
        size_t out_size;
    };
    // The second row runs in 43 chunks, the last of them 6000 bytes (300000 - 42 * 7000). The
    // empty row skips the chunk loop entirely, so its whole stream, header and trailer included,
    // comes from finishing.
    const Case cases[] = {
        {1u << 20, Fill::random, 1u << 20, 16},  // 1 MB through a 16-byte window
        {300000, Fill::text, 7000, 4096},
        {0, Fill::zeros, 1, 16},
        {2u << 20, Fill::text, 1u << 20, 1u << 16},
    };
    ziz_test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes in = payload(c.size, c.fill);
        Bytes gz = gzip_all(in, c.chunk, c.out_size);
        std::string packed = dir.write("data.gz", std::string(gz.begin(), gz.end()));
        std::string plain = dir.file("data");
        // The same file names are used for each case, so an output left by the previous one must
        // go, or it could pass for this one's.
        fs::remove(plain);
        // Python's decoder also verifies the checksum and length in the trailer, so a readable
        // file shows that the trailer is right and not just the body.
        ziz_test::run_command("python3 -c \"import gzip,sys; open(sys.argv[2],'wb').write("
                              "gzip.decompress(open(sys.argv[1],'rb').read()))\" " +
                              packed + " " + plain);
        std::string read = ziz_test::read_file(plain);
        ASSERT_TRUE(fs::exists(plain));
        EXPECT_EQ(read.size(), in.size());
        EXPECT_TRUE(std::equal(in.begin(), in.end(), read.begin()));
    }
}

TEST_F(CompressTest, GzipReadsWhatPythonWrites)
{
    ziz_test::TempDir dir;
    Bytes in = payload(700000, Fill::text);
    std::string plain = dir.write("data", std::string(in.begin(), in.end()));
    std::string packed = dir.file("data.gz");
    ziz_test::run_command("python3 -c \"import gzip,sys; open(sys.argv[2],'wb').write("
                          "gzip.compress(open(sys.argv[1],'rb').read(), 9))\" " +
                          plain + " " + packed);
    std::string gz_text = ziz_test::read_file(packed);
    ASSERT_FALSE(gz_text.empty());
    Bytes gz(gz_text.begin(), gz_text.end());

    // Chunks of one byte split the header, the body and the trailer at each possible place. The
    // output of 1 MiB holds all 700000 bytes at once, while 333 bytes force many steps for a
    // single chunk.
    for (size_t chunk : {gz.size(), size_t{1000}, size_t{1}}) {
        for (size_t out_size : {size_t{1} << 20, size_t{333}}) {
            Bytes result;
            int32_t state = 0;
            EXPECT_EQ(gunzip_all(gz, chunk, out_size, result, state), 0);
            EXPECT_EQ(state, GZIP_ST_END) << chunk << " " << out_size;
            EXPECT_EQ(result, in) << chunk << " " << out_size;
        }
    }

    // A damaged body is a data error.
    Bytes bad = gz;
    // The damage starts past the 10-byte header that Python writes here, so the stream is still
    // recognised as gzip and the error comes from its content.
    for (size_t i = 20; i < 60; i++)
        bad[i] ^= 0x5A;
    Bytes result;
    int32_t state = 0;
    EXPECT_EQ(gunzip_all(bad, bad.size(), 1u << 20, result, state), CPR_ERR_GZIP_DATA);
}

TEST_F(CompressTest, GzipDecompressionStatesWithBothBuffersGiven)
{
    Bytes in = payload(100000, Fill::text);
    Bytes gz = gzip_all(in, in.size(), 1u << 20);
    cpr_z_stream stream{};
    ASSERT_EQ(gzip_compress_init(&stream, 0), 0);
    Bytes out(1u << 20);

    // State 3 with a big output and half the input: output short of full, so 4.
    int32_t state = GZIP_ST_BOTH;
    uint32_t left = static_cast<uint32_t>(gz.size() / 2), produced = 0;
    ASSERT_EQ(gzip_uncompress(&stream, gz.data(), &left, out.data(), 1u << 20, &produced, &state, 0), 0);
    EXPECT_EQ(state, GZIP_ST_MORE_IN);
    // All the input was taken although the result is incomplete, which is why the stream asks for
    // input and not for another output buffer.
    EXPECT_EQ(left, 0u);
    uint32_t total = produced;

    // State 4: only the new input; the output continues where it stopped.
    left = static_cast<uint32_t>(gz.size() - gz.size() / 2);
    // Null and 0 are allowed because state 4 does not take up the output arguments: the stream
    // still knows its place in the earlier buffer. produced counts just this call's bytes, so the
    // total is summed by the caller.
    ASSERT_EQ(gzip_uncompress(&stream, gz.data() + gz.size() / 2, &left, nullptr, 0, &produced, &state, 0), 0);
    EXPECT_EQ(state, GZIP_ST_END);
    total += produced;
    ASSERT_EQ(total, in.size());
    EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin()));
    int32_t error = 0;
    gzip_compress_deinit(&stream, 0, &error);
    EXPECT_EQ(error, 0);
}

TEST_F(CompressTest, GzipCheckAndDeinitCodes)
{
    // Only damaged data and lack of memory become errors. Z_BUF_ERROR maps to 0 because in zlib it
    // means that no progress was possible just now, and the stream can go on with more input or
    // room.
    const std::pair<int32_t, int32_t> checks[] = {
        {Z_DATA_ERROR, CPR_ERR_GZIP_DATA}, {Z_MEM_ERROR, CPR_ERR_OUT_OF_MEMORY}, {Z_OK, 0},
        {Z_STREAM_END, 0}, {Z_BUF_ERROR, 0}, {Z_STREAM_ERROR, 0}};
    for (auto [zlib, code] : checks)
        EXPECT_EQ(gzip_t_check(zlib), code) << zlib;

    // deflateEnd on a stream cut short fails: -4753, unless an error came first.
    for (int32_t earlier : {0, -4751}) {
        cpr_z_stream stream{};
        ASSERT_EQ(gzip_compress_init(&stream, 6), 0);
        Bytes in = payload(100000, Fill::random), out(16);
        uint32_t left = 100000, produced = 0;
        int32_t state = GZIP_ST_NEW_IO;
        // 16 bytes of output leave the stream in the middle of its data, and deflateEnd answers
        // Z_DATA_ERROR for a stream closed in that condition.
        ASSERT_EQ(gzip_compress(&stream, in.data(), &left, out.data(), 16, &produced, &state, 0), 0);
        int32_t error = earlier;
        gzip_compress_deinit(&stream, 1, &error);
        EXPECT_EQ(error, earlier == 0 ? CPR_ERR_GZIP_DEINIT : earlier);
    }
}

// A caller that feeds what input it has (none once it is used up) while
// the stream asks for more, and finishes when finish is set. Answers the
// last code; a stream that neither ends nor fails within the bound fails.
int32_t gunzip_until_done(const Bytes& in, size_t chunk, bool finish, Bytes& result,
                          int32_t& state)
{
    cpr_z_stream stream{};
    EXPECT_EQ(gzip_compress_init(&stream, 0), 0);
    Bytes out(4096);
    size_t pos = 0;
    int32_t rc = 0;
    // A finishing caller starts in the same state that later reports completion, so the loop has
    // to tell the two apart by the step count.
    state = finish ? GZIP_ST_FINISH : GZIP_ST_BOTH;
    int steps = 0;
    for (; steps < 100000 && rc == 0 && state != GZIP_ST_END; steps++) {
        if (finish && state == GZIP_ST_FINISH && steps > 0)
            break;  // finished without an error
        // New input is offered only in the states that ask for it. In the others left goes in as 0
        // and the stream goes on with what it already has.
        const bool give_in = state == GZIP_ST_BOTH || state == GZIP_ST_MORE_IN ||
                             state == GZIP_ST_FINISH;
        uint32_t left = 0;
        const uint8_t* from = in.data() + pos;
        if (give_in) {
            // A finishing caller must hand over all that remains, as it promises that nothing
            // follows. Once the input is used up this gives 0, and the stream then has to report
            // an error rather than ask again.
            left = static_cast<uint32_t>(finish ? in.size() - pos : std::min(chunk, in.size() - pos));
            pos += left;
        }
        uint32_t produced = 0;
        rc = gzip_uncompress(&stream, from, &left, out.data(), static_cast<uint32_t>(out.size()),
                             &produced, &state, finish ? 1 : 0);
        if (give_in)
            pos -= left;  // what inflate left is offered again
        result.insert(result.end(), out.begin(), out.begin() + produced);
    }
    // Reaching the bound means that a state kept repeating without progress; without it such a
    // stream would hang the test.
    EXPECT_LT(steps, 100000) << "the stream neither ended nor failed";
    int32_t error = 0;
    gzip_compress_deinit(&stream, 0, &error);
    return rc;
}

// A stream cut anywhere, in the header, the body or the trailer, ends in a
// data error for a caller that feeds input while the stream asks for more
// and for one that finishes: no state repeats without progress.
TEST_F(CompressTest, GzipTruncatedStreamEndsInADataError)
{
    Bytes in = payload(50000, Fill::text);
    Bytes gz = gzip_all(in, in.size(), 1u << 20);
    // Keeps the cuts below apart: with more than 30 bytes, half the stream lies beyond the 10-byte
    // header and the trailer's start lies beyond the half.
    ASSERT_GT(gz.size(), 30u);
    // The cuts fall before the first byte, inside the header, right after it, in the body, before
    // the 8-byte trailer, between its checksum and its length, and one byte before the end. At the
    // last three the plain data is already complete, yet the stream must still not count as ended.
    for (size_t cut : {size_t{0}, size_t{5}, size_t{10}, gz.size() / 2, gz.size() - 8,
                       gz.size() - 4, gz.size() - 1}) {
        Bytes part(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(cut));
        for (bool finish : {false, true}) {
            SCOPED_TRACE("cut at " + std::to_string(cut) + (finish ? " finishing" : " feeding"));
            Bytes result;
            int32_t state = 0;
            EXPECT_EQ(gunzip_until_done(part, 1000, finish, result, state), CPR_ERR_GZIP_DATA);
            EXPECT_NE(state, GZIP_ST_END);
            // Whatever was decoded before the error must be a true beginning of the plain data.
            EXPECT_TRUE(std::equal(result.begin(), result.end(), in.begin()));
        }
    }
    // The whole stream still ends, both ways.
    for (bool finish : {false, true}) {
        Bytes result;
        int32_t state = 0;
        EXPECT_EQ(gunzip_until_done(gz, 1000, finish, result, state), 0);
        EXPECT_EQ(result, in);
    }
}

// State 4 continues the output buffer of the call before: once the two
// calls fill it, both buffers are needed again (3), however little the
// second call wrote. Asked again for input alone, the stream would find no
// room and repeat state 4 for ever.
TEST_F(CompressTest, GzipContinuedOutputBufferThatFills)
{
    // Random bytes: the stream is about as long as its output.
    Bytes in = payload(20000, Fill::random);
    Bytes gz = gzip_all(in, in.size(), 1u << 20);
    cpr_z_stream stream{};
    ASSERT_EQ(gzip_compress_init(&stream, 0), 0);
    // 12000 bytes hold only part of the 20000, so the first buffer is certain to fill before the
    // stream ends.
    Bytes out(12000), result;

    int32_t state = GZIP_ST_BOTH;
    uint32_t left = 5000, produced = 0;
    ASSERT_EQ(gzip_uncompress(&stream, gz.data(), &left, out.data(), 12000, &produced, &state, 0), 0);
    ASSERT_EQ(state, GZIP_ST_MORE_IN);
    ASSERT_GT(produced, 0u);
    // Both bounds on produced are preconditions of the test: the buffer has to be begun but not
    // full, or the next call would have nothing to continue.
    ASSERT_LT(produced, 12000u);
    uint32_t filled = produced;
    // left holds what the call did not use, so the next read begins right behind the bytes that
    // were consumed.
    size_t pos = 5000 - left;

    left = static_cast<uint32_t>(gz.size() - pos);
    // The buffer and its full size are passed again, but state 4 ignores them and writes behind
    // the earlier bytes. Starting over at the front would destroy what the first call wrote.
    ASSERT_EQ(gzip_uncompress(&stream, gz.data() + pos, &left, out.data(), 12000, &produced, &state, 0), 0);
    filled += produced;
    ASSERT_EQ(filled, 12000u) << "the continued buffer is full";
    // The point of the case: this call alone wrote less than the buffer's size, so comparing its
    // own count with 12000 would miss that the buffer is full.
    EXPECT_LT(produced, 12000u);
    EXPECT_EQ(state, GZIP_ST_BOTH);
    // Copied in one piece, because both calls wrote into this buffer.
    result.assign(out.begin(), out.end());
    pos = gz.size() - left;

    for (int steps = 0; state == GZIP_ST_BOTH; steps++) {
        // The remaining 8000 bytes fit into one more buffer; the bound is there to stop a stream
        // that makes no progress.
        ASSERT_LT(steps, 10);
        left = static_cast<uint32_t>(gz.size() - pos);
        ASSERT_EQ(gzip_uncompress(&stream, gz.data() + pos, &left, out.data(), 12000, &produced, &state, 0), 0);
        result.insert(result.end(), out.begin(), out.begin() + produced);
        pos = gz.size() - left;
    }
    EXPECT_EQ(state, GZIP_ST_END);
    EXPECT_EQ(result, in);
    int32_t error = 0;
    gzip_compress_deinit(&stream, 0, &error);
}

// An empty chunk leaves nothing to continue: the state asks for new input
// (1), not for another output buffer (2), which would repeat for ever with
// no progress. The stream still holds everything given around it.
TEST_F(CompressTest, GzipEmptyChunkAsksForNewInput)
{
    Bytes in = payload(3000, Fill::text);
    cpr_z_stream stream{};
    ASSERT_EQ(gzip_compress_init(&stream, 6), 0);
    Bytes result, out(64);
    size_t pos = 0;
    // Empty chunks come first, in the middle, twice in a row and last. The others add up to the
    // 3000 bytes of input.
    for (size_t chunk : {size_t{0}, size_t{1000}, size_t{0}, size_t{0}, size_t{2000}, size_t{0}}) {
        uint32_t left = static_cast<uint32_t>(chunk);
        int32_t state = GZIP_ST_NEW_IO;
        int steps = 0;
        do {
            // A fatal check, since an endless loop could not be reported in any other way.
            ASSERT_LT(++steps, 1000) << "state 2 repeats without progress";
            uint32_t produced = 0;
            ASSERT_EQ(gzip_compress(&stream, in.data() + pos, &left, out.data(), 64, &produced, &state, 0), 0);
            result.insert(result.end(), out.begin(), out.begin() + produced);
        } while (state == GZIP_ST_MORE_OUT);
        EXPECT_EQ(state, GZIP_ST_NEW_IO) << chunk;
        pos += chunk;
    }
    int32_t state = GZIP_ST_FINISH;
    do {
        uint32_t none = 0, produced = 0;
        ASSERT_EQ(gzip_compress(&stream, nullptr, &none, out.data(), 64, &produced, &state, 1), 0);
        result.insert(result.end(), out.begin(), out.begin() + produced);
    } while (state == GZIP_ST_FINISH_MORE);
    int32_t error = 0;
    gzip_compress_deinit(&stream, 1, &error);
    EXPECT_EQ(error, 0);

    // One byte more than needed, so that output which is too long changes the size instead of
    // being cut off to match.
    Bytes plain(in.size() + 1);
    z_stream z{};
    // 31 is the largest window, 15 bits, plus the 16 by which zlib is told to expect a gzip header
    // and trailer.
    ASSERT_EQ(inflateInit2(&z, 31), Z_OK);
    z.next_in = result.data();
    z.avail_in = static_cast<uInt>(result.size());
    z.next_out = plain.data();
    z.avail_out = static_cast<uInt>(plain.size());
    // A single call with Z_FINISH returns Z_STREAM_END only when the whole stream was there and
    // its trailer matched the data.
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    plain.resize(z.total_out);
    inflateEnd(&z);
    EXPECT_EQ(plain, in);
}

// Output buffers of exactly the size needed: the finishing compression
// completes in one step and the decompression ends with the buffer full.
TEST_F(CompressTest, GzipOutputBufferThatFillsExactly)
{
    Bytes in = payload(20000, Fill::text);
    // The stream of one finishing step, as zlib alone writes it.
    Bytes gz(compressBound(in.size()) + 64);
    {
        z_stream z{};
        // The stream is later compared byte for byte with the adapter's, so level, window bits,
        // memory level and strategy must be those the adapter uses. If its settings change, this
        // call has to follow.
        ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
        z.next_in = in.data();
        z.avail_in = static_cast<uInt>(in.size());
        z.next_out = gz.data();
        z.avail_out = static_cast<uInt>(gz.size());
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        gz.resize(z.total_out);
        deflateEnd(&z);
    }

    // The first buffer fits the stream exactly and the second is one byte short, which puts the
    // border between finishing in one step and needing more on the two sides of a single byte.
    for (uint32_t room : {static_cast<uint32_t>(gz.size()), static_cast<uint32_t>(gz.size() - 1)}) {
        SCOPED_TRACE(room);
        cpr_z_stream stream{};
        ASSERT_EQ(gzip_compress_init(&stream, 6), 0);
        Bytes out(room);
        uint32_t left = static_cast<uint32_t>(in.size()), produced = 0;
        int32_t state = GZIP_ST_FINISH;
        // All the input and the finish come in one call, just as zlib was driven above; feeding in
        // pieces first is a different sequence of calls from the one that made the reference.
        ASSERT_EQ(gzip_compress(&stream, in.data(), &left, out.data(), room, &produced, &state, 1), 0);
        EXPECT_EQ(produced, room);
        if (room == gz.size()) {
            // A full buffer alone does not mean that more is to come: the stream has ended, and
            // asking for another step would be wrong.
            EXPECT_EQ(state, GZIP_ST_FINISH);
        } else {
            // The last byte, then (zlib reports the end only once a step
            // starts with nothing pending) a step that produces nothing.
            for (int steps = 0; state == GZIP_ST_FINISH_MORE; steps++) {
                ASSERT_LT(steps, 3);
                uint8_t last = 0;
                uint32_t none = 0;
                ASSERT_EQ(gzip_compress(&stream, nullptr, &none, &last, 1, &produced, &state, 1), 0);
                // produced is 1 for the missing byte and 0 for the closing step, so the range
                // appends exactly what was written.
                out.insert(out.end(), &last, &last + produced);
            }
            EXPECT_EQ(state, GZIP_ST_FINISH);
        }
        EXPECT_EQ(out, gz);
        int32_t error = 0;
        gzip_compress_deinit(&stream, 1, &error);
        EXPECT_EQ(error, 0);
    }

    // Decompression into exactly the plain size reaches the end at once; in
    // state 3 a buffer filled to the byte asks for both buffers again.
    for (int32_t first : {GZIP_ST_NEW_IO, GZIP_ST_BOTH}) {
        SCOPED_TRACE(first);
        cpr_z_stream stream{};
        ASSERT_EQ(gzip_compress_init(&stream, 0), 0);
        // Exactly the plain size, so the buffer is full at the same moment as the stream ends. The
        // end has to win over the request for more room.
        Bytes out(in.size());
        uint32_t left = static_cast<uint32_t>(gz.size()), produced = 0;
        int32_t state = first;
        ASSERT_EQ(gzip_uncompress(&stream, gz.data(), &left, out.data(),
                                  static_cast<uint32_t>(out.size()), &produced, &state, 0),
                  0);
        EXPECT_EQ(produced, in.size());
        EXPECT_EQ(left, 0u);
        EXPECT_EQ(state, GZIP_ST_END);
        EXPECT_EQ(out, in);
        int32_t error = 0;
        gzip_compress_deinit(&stream, 0, &error);

        // The same record is opened again after its deinit, which has released the first stream's
        // memory.
        ASSERT_EQ(gzip_compress_init(&stream, 0), 0);
        // One byte short, so the buffer fills while the stream still owes its last byte.
        Bytes small(in.size() - 1);
        left = static_cast<uint32_t>(gz.size());
        state = first;
        ASSERT_EQ(gzip_uncompress(&stream, gz.data(), &left, small.data(),
                                  static_cast<uint32_t>(small.size()), &produced, &state, 0),
                  0);
        EXPECT_EQ(produced, small.size());
        // The two starting states lead to different requests. From state 1 the stream asks for
        // another output buffer and keeps its place in the input; from state 3 it asks for both
        // buffers, and the caller offers the unused input again.
        EXPECT_EQ(state, first == GZIP_ST_NEW_IO ? GZIP_ST_MORE_OUT : GZIP_ST_BOTH);
        gzip_compress_deinit(&stream, 0, &error);
    }
}

}  // namespace
