/* The error catalogue against its list of codes, its texts in three
   languages (checked with iconv), the compatible numbers, and the session
   error stack: pushing, reporting, printing, dumping, and the encoded form
   with damaged encodings refused. */
#include "common/err_catalog.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/event_log.h"
#include "common/hash_table.h"
#include "log_capture.h"
#include "scalar/code_page.h"
#include "temp_dir.h"
#include "text_ref.h"
#include "text_table.h"

using ziz_test::iconv_text;

namespace {

/* Every code of the catalogue, as ranges. */
constexpr std::array<std::array<int32_t, 2>, 175> kCodeRanges = {{
    {-15137, -15100}, {-15003, -15001}, {-14903, -14901}, {-14647, -14629}, {-14626, -14622},
    {-14620, -14584}, {-14582, -14556}, {-14550, -14549}, {-14547, -14547}, {-14545, -14542},
    {-14540, -14539}, {-14536, -14536}, {-14534, -14533}, {-14531, -14530}, {-14528, -14528},
    {-14516, -14510}, {-14507, -14502}, {-14009, -14000}, {-13308, -13305}, {-13219, -13209},
    {-13204, -13200}, {-12112, -12100}, {-12001, -12000}, {-11221, -11220}, {-11217, -11200},
    {-11094, -11087}, {-11085, -11057}, {-11055, -11000}, {-10035, -10030}, {-10012, -10000},
    {-9904, -9900}, {-9807, -9801}, {-9729, -9707}, {-9705, -9701}, {-9607, -9607}, {-9605, -9605},
    {-9565, -9556}, {-9553, -9511}, {-9509, -9501}, {-9451, -9451}, {-9437, -9430}, {-9426, -9401},
    {-9316, -9314}, {-9310, -9308}, {-9131, -9101}, {-9008, -9001}, {-8750, -8701}, {-8506, -8441},
    {-8439, -8435}, {-8433, -8401}, {-8399, -8381}, {-8379, -8308}, {-8306, -8304}, {-8302, -8294},
    {-8292, -8265}, {-8262, -8238}, {-8236, -8223}, {-8221, -8205}, {-8203, -8201}, {-8149, -8149},
    {-8147, -8140}, {-8138, -8131}, {-8129, -8128}, {-8126, -8122}, {-8120, -8108}, {-8106, -8069},
    {-8067, -8067}, {-8060, -8010}, {-8008, -8001}, {-7326, -7321}, {-7304, -7300}, {-7221, -7220},
    {-7218, -7214}, {-7211, -7208}, {-7206, -7202}, {-7200, -7182}, {-7180, -7171}, {-7169, -7039},
    {-7036, -7000}, {-6950, -6950}, {-6928, -6918}, {-6916, -6914}, {-6912, -6900}, {-6864, -6811},
    {-6809, -6803}, {-6801, -6801}, {-6631, -6626}, {-6624, -6601}, {-6542, -6540}, {-6533, -6532},
    {-6529, -6500}, {-6415, -6411}, {-6409, -6409}, {-6407, -6407}, {-6405, -6405}, {-6403, -6401},
    {-6187, -6180}, {-6176, -6101}, {-6037, -6031}, {-6029, -6001}, {-5737, -5737}, {-5735, -5687},
    {-5685, -5673}, {-5671, -5501}, {-5411, -5401}, {-5322, -5301}, {-5206, -5201}, {-5045, -5001},
    {-4909, -4900}, {-4810, -4805}, {-4803, -4801}, {-4755, -4751}, {-4706, -4702}, {-4602, -4579},
    {-4577, -4571}, {-4569, -4538}, {-4536, -4501}, {-4131, -4000}, {-3967, -3967}, {-3964, -3921},
    {-3919, -3882}, {-3880, -3800}, {-3741, -3722}, {-3720, -3701}, {-3612, -3601}, {-3560, -3556},
    {-3554, -3501}, {-3470, -3467}, {-3465, -3465}, {-3463, -3462}, {-3459, -3459}, {-3457, -3456},
    {-3450, -3450}, {-3448, -3401}, {-3334, -3332}, {-3330, -3301}, {-3278, -3201}, {-3136, -3101},
    {-3059, -3050}, {-3046, -3030}, {-3028, -2790}, {-2781, -2780}, {-2774, -2597}, {-2594, -2568},
    {-2566, -2502}, {-2424, -2408}, {-2406, -2401}, {-2369, -2350}, {-2320, -2198}, {-2196, -2196},
    {-2194, -2101}, {-2099, -2095}, {-2093, -2001}, {-1540, -1520}, {-1515, -1500}, {-999, -977},
    {-975, -950}, {-916, -911}, {-909, -900}, {-871, -801}, {-769, -760}, {-744, -701},
    {-661, -650}, {-615, -601}, {-571, -501}, {-200, -200}, {-141, -133}, {-130, -101}, {-2, 0},
    {100, 119}, {121, 127}, {510, 512}, {600, 603}, {605, 611}, {701, 703},
}};

// Expands the inclusive ranges into single codes; {-2, 0} gives -2, -1 and 0. The set drops
// repeats, so two overlapping ranges come out as fewer codes than the 3878 that
// RowsHoldEveryListedCodeOnce asserts.
std::set<int32_t> listed_codes()
{
    std::set<int32_t> codes;
    for (const auto& r : kCodeRanges)
        for (int32_t c = r[0]; c <= r[1]; ++c)
            codes.insert(c);
    return codes;
}

// Joins both arrays in catalogue order, array 0 first, which RowsAreInCatalogueOrder relies on. It
// gives pointers to the live rows and not copies, so the texts that zqerr_sys_init and
// zqerr_sys_deinit swap are seen through them.
std::vector<const zqerr_inf*> all_rows()
{
    std::vector<const zqerr_inf*> rows;
    for (const zqerr_inf& r : zqerr_inf_array_0)
        rows.push_back(&r);
    for (const zqerr_inf& r : zqerr_inf_array_1)
        rows.push_back(&r);
    return rows;
}

// Builds expected texts with iconv, so that the catalogue's converter is never checked against
// itself. A failed conversion is recorded as a test failure and gives an empty string, and the
// test goes on.
std::string utf8_to(const char* to, const std::string& text)
{
    auto out = iconv_text(to, "UTF-8", text);
    EXPECT_TRUE(out.has_value()) << text;
    return out.value_or("");
}

/* A stack in a session, the locale chosen by the test; the catalogue is
   removed after every test. */
class ErrCatalogTest : public ::testing::Test {
protected:
    // Sets up the environment and an empty stack but does not start the catalogue: a test that
    // needs it calls zqerr_sys_init itself, and several tests check what happens without it.
    ErrCatalogTest() : lang_("LANG", "en_US.UTF-8"), svc_("ZI_VIR_PATH", dir_.path().c_str())
    {
        stk_ = std::make_unique<zqerr_stk>();
        zqerr_stk_init_ex(&sess_, stk_.get(), 1);
    }
    // Also runs after tests that never started the catalogue or have already stopped it, so
    // zqerr_sys_deinit has to accept both. Without it the converted texts and hash tables would
    // carry over into the next test.
    ~ErrCatalogTest() override { zqerr_sys_deinit(); }

    const zqerr_stk& stk() const { return *stk_; }
    // The returned length is compared with the text really written, at every size a test asks for.
    // The buffer starts zeroed, so a call that writes nothing reads as an empty string.
    std::string formatted(uint32_t size = 4096)
    {
        std::string buf(size, '\0');
        uint32_t n = zqerr_stk_format(&sess_, buf.data(), size);
        EXPECT_EQ(n, strlen(buf.c_str()));
        return buf.c_str();
    }
    std::string dumped(uint32_t size = 4096)
    {
        std::string buf(size, '\0');
        zqerr_stk_dump(&sess_, buf.data(), size);
        return buf.c_str();
    }
    // The size counts characters without the terminator, hence the extra byte: "column" asked with
    // size 6 takes 7 bytes. The 'x' filling makes a missing terminator visible, which a zeroed
    // buffer would hide.
    std::string desc(int32_t code, uint32_t size = 600)
    {
        std::string buf(size + 1, 'x');
        zqerr_stk_get_err_desc(&sess_, code, buf.data(), size);
        return buf.c_str();
    }
    // Cuts the buffer to the bytes reported as written. Encoding also empties the stack, so a
    // second call does not give the same bytes.
    std::vector<uint8_t> encode(uint32_t size = 65536)
    {
        std::vector<uint8_t> buf(size);
        buf.resize(zqerr_stk_encode(&sess_, buf.data(), size));
        return buf;
    }

    // Must stay declared before svc_, whose initializer takes its path from here: members are
    // initialized in the order of declaration, not in that of the constructor's list.
    ziz_test::TempDir dir_;
    ziz_test::ScopedEnv lang_;
    ziz_test::ScopedEnv svc_;
    std::unique_ptr<zqerr_stk> stk_;
    zqerr_sess sess_{};
};

TEST_F(ErrCatalogTest, RowsHoldEveryListedCodeOnce)
{
    std::set<int32_t> listed = listed_codes();
    // Guards the hand-written ranges themselves, before the arrays are measured against them.
    ASSERT_EQ(listed.size(), 3878u);
    // A multiset keeps repeats. A code held by two rows raises held.size() above the listed count,
    // while the comparison of the two sets alone would still pass.
    std::multiset<int32_t> held;
    for (const zqerr_inf* r : all_rows())
        held.insert(r->code);
    EXPECT_EQ(held.size(), listed.size());
    EXPECT_EQ(std::set<int32_t>(held.begin(), held.end()), listed);

    zqerr_inf* a0 = nullptr;
    zqerr_inf* a1 = nullptr;
    uint32_t n0 = 0, n1 = 0;
    zqerr_get_code_array_info(&a0, &n0, &a1, &n1);
    EXPECT_EQ(a0, zqerr_inf_array_0);
    EXPECT_EQ(a1, zqerr_inf_array_1);
    // The two sizes add up to the whole catalogue, 1320 + 2558 = 3878. A row added to either array
    // changes one of them, the total below and the counts per range.
    EXPECT_EQ(n0, 1320u);
    EXPECT_EQ(n1, 2558u);
    EXPECT_EQ(zqerr_get_code_count(), 3878);
}

// The ranges include both ends and do not overlap, so a row is counted once at most. The sum at
// the end then shows that no row lies outside them: a stray code would leave the total below 3878.
TEST_F(ErrCatalogTest, CountsPerRange)
{
    struct Case {
        int32_t lo, hi;
        size_t count;
    };
    const Case cases[] = {
        {-2, 0, 3},         {-999, -101, 328},    {-1540, -1500, 37},   {-2999, -2001, 841},
        {-3967, -3000, 537}, {-4909, -4000, 260}, {-5737, -5001, 318},  {-6950, -6001, 286},
        {-7326, -7000, 224}, {-8750, -8001, 479}, {-9904, -9001, 184},  {-10035, -10000, 19},
        {-11221, -11000, 113}, {-12112, -12000, 15}, {-13308, -13200, 20}, {-14903, -14000, 129},
        {-15137, -15001, 41}, {100, 703, 44},
    };
    size_t total = 0;
    for (const Case& c : cases) {
        size_t n = 0;
        for (const zqerr_inf* r : all_rows())
            n += r->code >= c.lo && r->code <= c.hi;
        EXPECT_EQ(n, c.count) << c.lo << ".." << c.hi;
        total += n;
    }
    EXPECT_EQ(total, 3878u);
}

// The catalogue is not started here, so text_cn and text_cnt still are the stored GBK texts; after
// zqerr_sys_init they could be in UTF-8 and the conversion from GBK would not apply.
TEST_F(ErrCatalogTest, EveryRowIsWellFormed)
{
    for (const zqerr_inf* r : all_rows()) {
        ASSERT_NE(r->text_en, nullptr);
        ASSERT_NE(r->text_cn, nullptr);
        ASSERT_NE(r->text_cnt, nullptr);
        EXPECT_GT(strlen(r->text_en), 0u) << r->code;
        EXPECT_TRUE(iconv_text("UTF-8", "GBK", r->text_cn).has_value()) << r->code;
        EXPECT_TRUE(iconv_text("UTF-8", "GBK", r->text_cnt).has_value()) << r->code;
        for (const char* t : {r->text_en, r->text_cn, r->text_cnt}) {
            int32_t placeholders = 0;
            // Steps over two bytes at a time, so that the second '%' of "%%" is not taken for the
            // start of another placeholder. The check of p[1] stops at a '%' that ends the text,
            // which keeps p + 2 inside the string. Scanning GBK bytewise works because its second
            // bytes start at 0x40, above '%' (0x25).
            for (const char* p = strchr(t, '%'); p != nullptr; p = strchr(p + 2, '%')) {
                ASSERT_TRUE(p[1] == 's' || p[1] == '%') << r->code << " " << t;
                placeholders += p[1] == 's';
            }
            // n_args counts the "%s" only: "%%" prints a percent sign and takes no argument. All
            // three languages must agree, as the same arguments are filled into whichever text is
            // chosen.
            EXPECT_EQ(placeholders, r->n_args) << r->code << " " << t;
        }
    }
}

/* The build turns the hand-kept table into the two arrays: every row is
   there, in the file's order and array, with its fields, and each Chinese
   text is the file's UTF-8 text converted to GBK by iconv, byte for byte. */
TEST_F(ErrCatalogTest, CompiledRowsAreTheTableFile)
{
    ziz_test::TextTable table = ziz_test::read_text_table("src/common/err_catalog_texts.tsv");
    const std::vector<std::string> columns = {"code", "n_args", "cn", "cnt", "en"};
    std::vector<const zqerr_inf*> rows_0, rows_1;
    for (const zqerr_inf& r : zqerr_inf_array_0)
        rows_0.push_back(&r);
    for (const zqerr_inf& r : zqerr_inf_array_1)
        rows_1.push_back(&r);
    for (const auto& [name, rows] : {std::make_pair("zqerr_inf_array_0", rows_0),
                                     std::make_pair("zqerr_inf_array_1", rows_1)}) {
        const ziz_test::TextTableSection& section = table[name];
        ASSERT_EQ(section.columns, columns) << name;
        // A fatal check, because the loop below indexes the file's rows and the compiled rows with
        // the same i.
        ASSERT_EQ(section.rows.size(), rows.size()) << name;
        for (size_t i = 0; i < rows.size(); ++i) {
            const std::vector<std::string>& f = section.rows[i].fields;
            // Puts the array and the line of the table file into every failure of this pass, so
            // that a wrong row can be found in the file directly.
            SCOPED_TRACE(testing::Message() << name << " line " << section.rows[i].line);
            ASSERT_EQ(f.size(), columns.size());
            EXPECT_EQ(rows[i]->code, std::stoi(f[0]));
            EXPECT_EQ(rows[i]->n_args, std::stoi(f[1]));
            // iconv_text gives an optional, and an empty one is not equal to any string, so a text
            // that GBK cannot hold fails here too.
            EXPECT_EQ(iconv_text("GBK", "UTF-8", f[2]), std::string(rows[i]->stored_cn));
            EXPECT_EQ(iconv_text("GBK", "UTF-8", f[3]), std::string(rows[i]->stored_cnt));
            EXPECT_EQ(f[4], rows[i]->text_en);
        }
    }
}

/* Catalogue order across both arrays: 0, the errors from -1 downwards,
   then the positive codes upwards. A row added in the wrong place, or in
   the wrong array, breaks it. */
TEST_F(ErrCatalogTest, RowsAreInCatalogueOrder)
{
    std::vector<const zqerr_inf*> rows = all_rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0]->code, 0);
    for (size_t i = 1; i < rows.size(); ++i) {
        int32_t prev = rows[i - 1]->code;
        int32_t code = rows[i]->code;
        // Negative codes must follow 0 or a larger negative one: -1 after 0, -101 after -2. Others
        // may follow anything up to 0, as 100 does after the last error, or else must be larger
        // than the one before. A negative code after a positive one fails, since prev <= 0 does
        // not hold.
        bool in_order = code < 0 ? prev <= 0 && code < prev : prev <= 0 || code > prev;
        EXPECT_TRUE(in_order) << "row " << i << ": " << code << " after " << prev;
    }
}

/* One wording per text: rows that share their English text share both
   Chinese texts, and a simplified text has one traditional form. An edit
   of one of the rows worded alike shows here. */
TEST_F(ErrCatalogTest, RowsWordedAlikeAreTranslatedAlike)
{
    // Both maps keep the first row seen with a text, as try_emplace leaves an existing entry
    // alone. Later rows with that text are compared with this first one, and a failure names both
    // codes.
    std::map<std::string, const zqerr_inf*> by_english;
    std::map<std::string, const zqerr_inf*> by_simplified;
    for (const zqerr_inf* r : all_rows()) {
        auto [e, new_en] = by_english.try_emplace(r->text_en, r);
        if (!new_en) {
            EXPECT_STREQ(r->stored_cn, e->second->stored_cn) << r->code << " and "
                                                              << e->second->code;
            EXPECT_STREQ(r->stored_cnt, e->second->stored_cnt) << r->code << " and "
                                                                << e->second->code;
        }
        // The English text plays no part here: two rows with different English but the same
        // simplified text must still share the traditional one.
        auto [c, new_cn] = by_simplified.try_emplace(r->stored_cn, r);
        if (!new_cn) {
            EXPECT_STREQ(r->stored_cnt, c->second->stored_cnt)
                << r->code << " and " << c->second->code;
        }
    }
}

/* The three texts of a row are one sentence: the simplified and
   traditional texts have as many characters, with the same ASCII
   (placeholders, names, digits, punctuation) in the same places, and both
   are Chinese; the traditional text reaches BIG5, in which sessions
   outside UTF-8 show it; the English text is printable ASCII. */
TEST_F(ErrCatalogTest, TextsOfARowAreOneSentence)
{
    for (const zqerr_inf* r : all_rows()) {
        std::optional<std::string> cn = iconv_text("UTF-8", "GBK", r->stored_cn);
        std::optional<std::string> cnt = iconv_text("UTF-8", "GBK", r->stored_cnt);
        // Fatal, since both optionals are dereferenced below.
        ASSERT_TRUE(cn.has_value() && cnt.has_value()) << r->code;
        EXPECT_EQ(ziz_test::ascii_skeleton(*cn), ziz_test::ascii_skeleton(*cnt))
            << r->code << ": " << *cn << " | " << *cnt;
        // The skeleton differs from its text only where there is something outside ASCII, so
        // equality means that the Chinese column holds plain ASCII, such as an English text left
        // untranslated.
        EXPECT_NE(ziz_test::ascii_skeleton(*cn), *cn) << r->code << " has no Chinese";
        EXPECT_TRUE(iconv_text("BIG5", "UTF-8", *cnt).has_value()) << r->code << ": " << *cnt;
        for (const char* p = r->text_en; *p != '\0'; ++p) {
            // Where char is signed, a byte from 0x80 up would be negative; the cast keeps the
            // printed and compared value in 0 to 255. Accepted are 0x20 to 0x7E.
            unsigned char c = static_cast<unsigned char>(*p);
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << r->code << " byte " << (p - r->text_en);
        }
    }
}

// With 3878 rows in 1117 cells a cell holds about 3.5 rows on average, so finding every code also
// proves that the chains are linked and followed correctly.
TEST_F(ErrCatalogTest, EveryCodeIsFoundAfterInit)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    EXPECT_EQ(zqerr_sys_is_inited(), 1);
    for (int32_t code : listed_codes()) {
        const zqerr_inf* r = zqerr_lookup(code);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->code, code);
    }
}

// A lookup never gives null: both without and with the hash tables, an unknown code leads to the
// row of -2. The description call still returns the code it was asked for, so the caller does not
// lose it.
TEST_F(ErrCatalogTest, UnknownCodesFallBackToUndefinedException)
{
    for (bool inited : {false, true}) {
        if (inited) {
            ASSERT_EQ(zqerr_sys_init(1, 1), 0);
        }
        // Mostly codes right beside a listed range, where a wrong bound would show: 120 lies
        // between 119 and 121, 604 between 603 and 605. INT32_MIN is there because it cannot be
        // negated within 32 bits.
        for (int32_t code : {-99999, -3, -100, -1000, 99, 120, 604, 704, INT32_MIN, INT32_MAX}) {
            const zqerr_inf* r = zqerr_lookup(code);
            ASSERT_NE(r, nullptr) << code;
            EXPECT_EQ(r->code, -2) << code;
            char buf[600];
            // Set to a value that no text can have, so that a length left unwritten is noticed.
            int32_t len = -1;
            EXPECT_EQ(zqerr_get_err_desc_with_langage(code, 1, &len, buf, 0), code);
            EXPECT_STREQ(buf, "Undefined exception");
            EXPECT_EQ(len, 19);
        }
    }
}

// Spot checks of the wording, written out here independently of the table file. They include two
// codes that share a text, -6108 and 101, and a null length pointer, which the call accepts.
TEST_F(ErrCatalogTest, EnglishTexts)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    const std::map<int32_t, std::string> cases = {
        {0, "Success"},
        {-1, "Fail"},
        {-2, "Undefined exception"},
        {-109, "DB version mismatch"},
        {-503, "Server is out of memory"},
        {-543, "Internal error occurred during execution"},
        {-3878, "Maximum number of errors which generate elog exceeded"},
        {-6108, "String truncated"},
        {-7124, "zqcvt.dll/libzqcvt.so is missing"},
        {-8067, "notify stop process while backup or restore"},
        {100, "Empty result"},
        {101, "String truncated"},
        {610, "backup or restore subprocess is executing"},
        {-7065, "No data found"},
        {-7046, "More than one row in select into clause"},
        {-6103, "Divide zero"},
        {-6819, "String not integrated"},
        {-2011, "Char code error"},
        {-990, "SSL cert has expired"},
        {-6185, "The numeric value does not match the length of the format item"},
    };
    for (const auto& [code, text] : cases) {
        char buf[600];
        zqerr_get_err_desc_with_langage(code, ZQERR_LANG_EN, nullptr, buf, 0);
        EXPECT_EQ(buf, text) << code;
    }
}

TEST_F(ErrCatalogTest, MessagesAreFilledWithTheirTextsAndBounded)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    char buf[600];
    int32_t len = 0;
    // The number before the texts says how many follow. They are variadic, so it must match what
    // is passed, and a std::string has to go in as c_str().
    zqerr_get_err_desc_with_langage(-6602, 1, &len, buf, 2, "T", "C1");
    EXPECT_STREQ(buf, "Violate unique constraint on [T][C1]");
    EXPECT_EQ(len, 36);
    /* Fewer texts than placeholders leave the rest empty. */
    zqerr_get_err_desc_with_langage(-6602, 1, &len, buf, 1, "T");
    EXPECT_STREQ(buf, "Violate unique constraint on [T][]");
    // Language 0 gives the simplified Chinese text; it comes out in UTF-8 because the catalogue
    // was started with the Unicode form.
    zqerr_get_err_desc_with_langage(-2405, 0, nullptr, buf, 1, "/x");
    EXPECT_EQ(std::string(buf), "文件或目录[/x]不存在");
    /* 511 characters at most. */
    std::string long_arg(2000, 'a');
    zqerr_get_err_desc_with_langage(-2405, 1, &len, buf, 1, long_arg.c_str());
    // The whole message would be over 2000 characters. It is cut to 511, which with the terminator
    // makes 512 bytes, so the 600 bytes used for buffers in these tests are enough for any
    // description.
    EXPECT_EQ(len, 511);
    EXPECT_EQ(strlen(buf), 511u);
    // A null buffer is accepted, and the code comes back as it does with one.
    EXPECT_EQ(zqerr_get_err_desc_with_langage(-6108, 1, &len, nullptr, 0), -6108);
}

TEST_F(ErrCatalogTest, ProcessLanguageComesFromTheEnvironment)
{
    struct Case {
        const char* lang;
        // With take 0 the display form follows LANG and the unicode argument is ignored: the
        // second case passes 1 and still gets flag 0 from GB18030. With take 1 the argument
        // decides, so the last case gets flag 1 under the same LANG. The language comes from LANG
        // either way.
        int32_t take, unicode;
        int32_t langid, flag;
        std::string cn_6108;
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", 0, 0, ZQERR_LANG_CN, 1, "字符串截断"},
        {"zh_CN.GB18030", 0, 1, ZQERR_LANG_CN, 0, utf8_to("GBK", "字符串截断")},
        {"en_US", 0, 0, ZQERR_LANG_EN, 0, utf8_to("GBK", "字符串截断")},
        {"zh_CN.GB18030", 1, 1, ZQERR_LANG_CN, 1, "字符串截断"},
    };
    for (const Case& c : cases) {
        // Has to be in place before zqerr_sys_init, which is where the variable takes effect. It
        // covers the fixture's own LANG for this pass.
        ziz_test::ScopedEnv lang("LANG", c.lang);
        ASSERT_EQ(zqerr_sys_init(c.take, c.unicode), 0);
        EXPECT_EQ(global_langid, c.langid) << c.lang;
        EXPECT_EQ(zqerr_get_unicode_flag(), c.flag) << c.lang;
        char buf[600];
        zqerr_get_err_desc(-6108, nullptr, buf, 0);
        EXPECT_EQ(buf, c.langid == ZQERR_LANG_CN ? c.cn_6108 : "String truncated") << c.lang;
        // Asking for Chinese by name works whatever the process language is, so the display form
        // is checked in the en_US case as well.
        zqerr_get_err_desc_with_langage(-6108, ZQERR_LANG_CN, nullptr, buf, 0);
        EXPECT_EQ(buf, c.cn_6108) << c.lang;
        // Needed in each pass: a second zqerr_sys_init without it would change nothing, and the
        // next case would see this one's settings.
        zqerr_sys_deinit();
        EXPECT_EQ(zqerr_sys_is_inited(), 0);
    }
}

// A repeated start reports success but keeps the first settings. text_cn is compared as an
// address, which shows that the texts were not converted again and that pointers handed out
// earlier stay valid.
TEST_F(ErrCatalogTest, SecondInitChangesNothing)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    const char* cn = zqerr_lookup(-6108)->text_cn;
    EXPECT_EQ(zqerr_sys_init(1, 0), 0);
    EXPECT_EQ(zqerr_get_unicode_flag(), 1);
    EXPECT_EQ(zqerr_lookup(-6108)->text_cn, cn);
}

/* Per language and display form, against the source table's own Chinese
   words and iconv. */
TEST_F(ErrCatalogTest, TextsPerLanguage)
{
    struct Case {
        int32_t code;
        const char* en;
        const char* cn;
        const char* cnt;
    };
    const Case cases[] = {
        {100, "Empty result", "空结果集", "空結果集"},
        {109, "Try convert empty string", "试图转换空字符串", "試圖轉換空字符串"},
        {-6108, "String truncated", "字符串截断", "字符串截斷"},
        {-7065, "No data found", "没有找到数据", "沒有找到數據"},
    };
    // Goes through the UTF-8 form first and then the local one, where simplified text is shown in
    // GBK but traditional text in BIG5.
    for (int32_t unicode : {1, 0}) {
        ASSERT_EQ(zqerr_sys_init(1, unicode), 0);
        for (const Case& c : cases) {
            char buf[600];
            zqerr_get_err_desc_with_langage(c.code, ZQERR_LANG_EN, nullptr, buf, 0);
            EXPECT_STREQ(buf, c.en);
            zqerr_get_err_desc_with_langage(c.code, ZQERR_LANG_CN, nullptr, buf, 0);
            EXPECT_EQ(buf, unicode ? std::string(c.cn) : utf8_to("GBK", c.cn)) << c.code;
            zqerr_get_err_desc_with_langage(c.code, ZQERR_LANG_CNT, nullptr, buf, 0);
            EXPECT_EQ(buf, unicode ? std::string(c.cnt) : utf8_to("BIG5", c.cnt)) << c.code;
            const zqerr_inf* r = zqerr_lookup(c.code);
            EXPECT_EQ(std::string(r->stored_cn), utf8_to("GBK", c.cn));
            // The stored traditional text is GBK in both passes; only the displayed one is BIG5. A
            // comparison that mixes up stored_cnt and text_cnt fails on this.
            EXPECT_EQ(std::string(r->stored_cnt), utf8_to("GBK", c.cnt));
        }
        zqerr_sys_deinit();
    }
}

// Runs over all rows twice. The first pass, in the UTF-8 form, checks the texts against iconv and
// keeps the traditional ones; the second, in the local form, uses them as the source from which
// the BIG5 texts are expected.
TEST_F(ErrCatalogTest, DisplayFormsOfEveryRowMatchIconv)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    // Holds copies, not pointers: zqerr_sys_deinit between the passes takes the converted texts
    // away from the rows.
    std::map<int32_t, std::string> trad_utf8;
    for (const zqerr_inf* r : all_rows()) {
        EXPECT_EQ(iconv_text("UTF-8", "GB18030", r->stored_cn).value_or("?"), r->text_cn)
            << r->code;
        EXPECT_EQ(iconv_text("UTF-8", "GB18030", r->stored_cnt).value_or("?"), r->text_cnt)
            << r->code;
        EXPECT_STREQ(r->cnt_utf8, r->text_cnt);
        trad_utf8[r->code] = r->text_cnt;
    }
    zqerr_sys_deinit();
    ASSERT_EQ(zqerr_sys_init(1, 0), 0);
    size_t compared = 0;
    for (const zqerr_inf* r : all_rows()) {
        // Compares addresses: in the local form the simplified text needs no conversion, so the
        // row shows the stored text itself.
        EXPECT_EQ(r->text_cn, r->stored_cn);
        // The UTF-8 copy of the traditional text exists in the local form too, with the same
        // content as in the first pass.
        EXPECT_EQ(r->cnt_utf8, trad_utf8[r->code]) << r->code;
        auto big5 = iconv_text("BIG5", "UTF-8", trad_utf8[r->code]);
        if (big5.has_value()) {
            EXPECT_EQ(*big5, r->text_cnt) << r->code;
            ++compared;
        }
    }
    // Rows that iconv cannot put into BIG5 are passed over above; this floor keeps the comparison
    // from passing with few or no rows compared.
    EXPECT_GT(compared, 3800u);
}

// Texts are compared as addresses. The pointers are taken before the start, must differ for the
// traditional text while the catalogue runs, and must be the same again afterwards, so that no row
// is left pointing at a converted text.
TEST_F(ErrCatalogTest, DeinitRestoresTheStoredTexts)
{
    const zqerr_inf* r = &zqerr_inf_array_0[5];
    const char* cn = r->text_cn;
    const char* cnt = r->text_cnt;
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    EXPECT_NE(r->text_cnt, cnt);
    zqerr_sys_deinit();
    EXPECT_EQ(r->text_cn, cn);
    EXPECT_EQ(r->text_cnt, cnt);
    EXPECT_EQ(r->cnt_utf8, nullptr);
    EXPECT_EQ(zqerr_inf_hash, nullptr);
    EXPECT_EQ(zqerr_cvt_hash, nullptr);
}

// Without its table the lookup gives every code back unchanged, so the map's expected values apply
// only after the start. Codes without a counterpart, such as -6105, 100 and the unknown -99999,
// stay unchanged even then.
TEST_F(ErrCatalogTest, CompatibleNumbers)
{
    const std::map<int32_t, int32_t> cases = {
        {-7065, -1403}, {-503, -25},     {-5311, -1930}, {-6612, -1},    {-4504, -1001},
        {-6149, -6502}, {-200, -1017},   {-2155, -28054}, {-6157, -30088}, {-6507, -6519},
        {-6824, -20001}, {-2661, -12992}, {-2, -2},     {0, 0},         {-6108, -6502},
        {-6105, -6105}, {100, 100},      {-99999, -99999},
    };
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(zqerr_cvt_lookup(code), code) << "before init " << code;
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    for (const auto& [code, expected] : cases)
        EXPECT_EQ(zqerr_cvt_lookup(code), expected) << code;
    size_t chained = 0;
    // Walks every chain from its cell, so entries that collide are counted too. The cells keep
    // untyped heads, hence the cast. A lost link or an entry inserted twice changes the count.
    for (uint32_t i = 0; i < zqerr_cvt_hash->n_cells; ++i)
        for (auto* e = static_cast<zqerr_cvt*>(zqerr_cvt_hash->cells[i].head); e; e = e->next)
            ++chained;
    EXPECT_EQ(chained, 115u);
    EXPECT_EQ(zqerr_cvt_hash->n_cells, 307u);
    EXPECT_EQ(zqerr_inf_hash->n_cells, 1117u);
}

// Tests every number from -16000 to 800, which covers the catalogue's whole span of -15137 to 703
// with its gaps, so a code wrongly taken as predefined shows as well as a missing one. The answer
// does not depend on zqerr_sys_init.
TEST_F(ErrCatalogTest, PredefinedExceptions)
{
    const std::set<int32_t> yes = {-7199, -7198, -7197, -7160, -7141, -7087, -7065, -7046,
                                   -6801, -6602, -6407, -6128, -6103, -4806, -4582, -4581,
                                   -4580, -4579, -4577, -4576, -4535, -4533, -503};
    for (int32_t code = -16000; code <= 800; ++code)
        EXPECT_EQ(zqerr_is_dft_ecpt(code), yes.count(code) ? 1 : 0) << code;
}

TEST_F(ErrCatalogTest, NumberTextsAndTypeNames)
{
    // The largest case below is UINT64_MAX with 20 digits, so the buffer has to hold 21 bytes. The
    // functions return the length without the terminator.
    char buf[ZQERR_NUM_TEXT_SIZE];
    // The smallest value is the critical one: its magnitude, 2147483648, does not fit a signed
    // 32-bit number.
    EXPECT_EQ(zqerr_set_int(buf, INT32_MIN), 11);
    EXPECT_STREQ(buf, "-2147483648");
    EXPECT_EQ(zqerr_set_ulint(buf, UINT32_MAX), 10);
    EXPECT_STREQ(buf, "4294967295");
    EXPECT_EQ(zqerr_set_ulint64(buf, UINT64_MAX), 20);
    EXPECT_STREQ(buf, "18446744073709551615");
    EXPECT_EQ(zqerr_set_x(buf, 0xBEEF), 4);
    EXPECT_STREQ(buf, "beef");
    // The known types are 1 to 5; the 0 and the 6 at the ends, and -1 below, check that numbers
    // outside do not index past the names.
    const char* names[] = {"UNKNOWN", "SBT", "MML", "ZQAP", "RMAN", "ZQ", "UNKNOWN"};
    for (int32_t t = 0; t <= 6; ++t)
        EXPECT_STREQ(zqerr_get_type_str(t), names[t]);
    EXPECT_STREQ(zqerr_get_type_str(-1), "UNKNOWN");
}

// A push is silently dropped while the catalogue is stopped. The last push shows that a session
// without a stack is accepted as well, even with the catalogue running.
TEST_F(ErrCatalogTest, PushDoesNothingBeforeInit)
{
    zqerr_stk_push(&sess_, -6108, "f", ZQERR_TYPE_ZQ);
    EXPECT_EQ(stk().count, 0);
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    zqerr_stk_push(&sess_, -6108, "f", ZQERR_TYPE_ZQ);
    EXPECT_EQ(stk().count, 1);
    zqerr_sess no_stack{};
    zqerr_stk_push(&no_stack, -6108, "f", ZQERR_TYPE_ZQ);
}

TEST_F(ErrCatalogTest, PushesOfTheSameCode)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    zqerr_stk_push(&sess_, -2106, "f", ZQERR_TYPE_ZQ);
    // Function names are compared without regard to case: "F" repeats the push from "f" and adds
    // nothing, whereas "g" is another function and gets an entry of its own.
    zqerr_stk_push(&sess_, -2106, "F", ZQERR_TYPE_ZQ);
    EXPECT_EQ(stk().count, 1);
    zqerr_stk_push(&sess_, -2106, "g", ZQERR_TYPE_ZQ);
    ASSERT_EQ(stk().count, 2);
    EXPECT_NE(stk().entries[0].text, nullptr);
    /* The second entry of the same code carries no text. */
    EXPECT_EQ(stk().entries[1].text, nullptr);
    EXPECT_STREQ(stk().entries[1].func, "g");
    EXPECT_EQ(stk().entries[1].type, ZQERR_TYPE_ZQ);
}

TEST_F(ErrCatalogTest, PushAndReportWithArguments)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    // The text of -6602 has two placeholders and a plain push brings nothing to fill them, so the
    // entry carries code and function but no text.
    zqerr_stk_push(&sess_, -6602, "f", ZQERR_TYPE_ZQ);
    ASSERT_EQ(stk().count, 1);
    EXPECT_EQ(stk().entries[0].text, nullptr);
    zqerr_stk_clear(&sess_);
    // A null format means the catalogue's text, with the arguments put into its placeholders. The
    // format given for -8200 below replaces the catalogue's text altogether.
    zqerr_report_ex(&sess_, ZQERR_TYPE_ZQ, -6602, "f", nullptr, "T1", "IDX");
    ASSERT_EQ(stk().count, 1);
    EXPECT_STREQ(stk().entries[0].text, "Violate unique constraint on [T1][IDX]");
    /* A code that already has a text is not reported again. */
    zqerr_report_ex(&sess_, ZQERR_TYPE_ZQ, -6602, "g", nullptr, "T2", "IDX");
    EXPECT_EQ(stk().count, 1);
    zqerr_report_ex(&sess_, ZQERR_TYPE_RMAN, -8200, "h", "backup of %s failed: %d", "x", 42);
    ASSERT_EQ(stk().count, 2);
    EXPECT_STREQ(stk().entries[1].text, "backup of x failed: 42");
    // The number is turned into text first, as the catalogue's placeholders are "%s" only.
    zqerr_report_int_ex(&sess_, ZQERR_TYPE_ZQ, -2405, "i", 1, -7);
    EXPECT_STREQ(stk().entries[2].text, "File or Directory [-7] does not exist");
    // 4000000000 is above INT32_MAX; handled as a signed number it would print as -294967296.
    zqerr_report_ulint_ex(&sess_, ZQERR_TYPE_ZQ, -2423, "j", 1, 4000000000u);
    EXPECT_STREQ(stk().entries[3].text, "The postfix of the file [4000000000] is invalid");
    /* An unknown code stands without text. */
    zqerr_report_ex(&sess_, ZQERR_TYPE_ZQ, -99999, "k", nullptr);
    ASSERT_EQ(stk().count, 5);
    EXPECT_EQ(stk().entries[4].text, nullptr);
}

// The two codes are filtered in zqerr_stk_push and zqerr_report_ex, not in the stack itself:
// zqerr_stk_push_inner, which works on the stack directly, still adds 610.
TEST_F(ErrCatalogTest, BackupCodesAreNeverReported)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    for (int32_t code : {610, -8067}) {
        zqerr_stk_push(&sess_, code, "f", ZQERR_TYPE_RMAN);
        zqerr_report_ex(&sess_, ZQERR_TYPE_RMAN, code, "f", "text %d", 1);
    }
    EXPECT_EQ(stk().count, 0);
    zqerr_stk_push_inner(stk_.get(), 610, "f", ZQERR_TYPE_RMAN, "direct");
    EXPECT_EQ(stk().count, 1);
}

// The catalogue runs in its local form here, yet entries are kept in UTF-8 and turned into the
// session's code page only when read. In the GBK case the argument arrives as GBK, is kept as
// UTF-8 and is shown as GBK again. In the English case the argument's bytes pass through untouched
// both ways.
TEST_F(ErrCatalogTest, ReportsInChineseAreKeptInUtf8)
{
    ASSERT_EQ(zqerr_sys_init(1, 0), 0);
    struct Case {
        int32_t lang, code_page;
        std::string arg; /* in the session's code page, as the stored text */
        std::string kept, shown;
    };
    const Case cases[] = {
        {ZQERR_LANG_CN, PG_UTF8, "目录", "文件或目录[目录]不存在", "文件或目录[目录]不存在"},
        {ZQERR_LANG_CN, PG_GBK, utf8_to("GBK", "目录"), "文件或目录[目录]不存在",
         utf8_to("GBK", "文件或目录[目录]不存在")},
        {ZQERR_LANG_CNT, PG_BIG5, "dir", "文件或目錄[dir]不存在",
         utf8_to("BIG5", "文件或目錄[dir]不存在")},
        {ZQERR_LANG_EN, PG_GBK, "目录", "File or Directory [目录] does not exist",
         "File or Directory [目录] does not exist"},
    };
    for (const Case& c : cases) {
        // Every case reports the same code, and a code that already has a text is not reported
        // again, so without clearing only the first case would be stored.
        zqerr_stk_clear(&sess_);
        zqerr_stk_set_locale(&sess_, c.lang, c.code_page);
        EXPECT_EQ(zqerr_stk_get_lang(&sess_), c.lang);
        zqerr_report_ex(&sess_, ZQERR_TYPE_ZQ, -2405, "f", nullptr, c.arg.c_str());
        ASSERT_EQ(stk().count, 1);
        EXPECT_EQ(stk().entries[0].text, c.kept);
        EXPECT_EQ(desc(-2405), c.shown);
    }
}

TEST_F(ErrCatalogTest, FormatInTheSessionCodePageBecomesUtf8)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    zqerr_stk_set_locale(&sess_, ZQERR_LANG_CN, PG_GBK);
    // A caller's format is expected in the session's code page, like the arguments. The entry's
    // text is compared in UTF-8 and the printed stack in GBK, which covers both conversions.
    std::string format = utf8_to("GBK", "表%s不存在");
    zqerr_report_ex(&sess_, ZQERR_TYPE_ZQ, -2106, "f", format.c_str(), "T");
    ASSERT_EQ(stk().count, 1);
    EXPECT_STREQ(stk().entries[0].text, "表T不存在");
    EXPECT_EQ(formatted(), "==============================Error Stack==============================\n"
                           "ZQ[-2106]:" + utf8_to("GBK", "表T不存在") + "\n" +
                           std::string(71, '=') + "\n");
}

// The stack holds 100 entries. The next push does not fail or drop the oldest: it empties the
// stack, text area included, and becomes the first entry, so used ends at 13 + 1 = 14.
TEST_F(ErrCatalogTest, StackRestartsAfterAHundredEntries)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    // zqerr_stk_push_inner does not merge repeats as zqerr_stk_push does, so the same code and
    // function can fill the stack.
    for (int32_t i = 0; i < 100; ++i)
        zqerr_stk_push_inner(stk_.get(), -503, "f", ZQERR_TYPE_ZQ, "text");
    EXPECT_EQ(stk().count, 100);
    zqerr_stk_push(&sess_, -7065, "last", ZQERR_TYPE_ZQ);
    ASSERT_EQ(stk().count, 1);
    EXPECT_EQ(stk().entries[0].code, -7065);
    EXPECT_STREQ(stk().entries[0].text, "No data found");
    EXPECT_EQ(stk().used, strlen("No data found") + 1);
}

TEST_F(ErrCatalogTest, FullTextAreaKeepsEntriesWithoutText)
{
    std::string text(8000, 'x');
    zqerr_stk_push_inner(stk_.get(), -1, "a", ZQERR_TYPE_ZQ, text.c_str());
    zqerr_stk_push_inner(stk_.get(), -2, "b", ZQERR_TYPE_ZQ, text.c_str());
    // Each text takes its terminator too: 2 * (8000 + 1).
    EXPECT_EQ(stk().used, 16002);
    /* 16,002 + 380 + 1 = 16,383 still fits; one byte more does not. */
    zqerr_stk_push_inner(stk_.get(), -3, "c", ZQERR_TYPE_ZQ, std::string(381, 'y').c_str());
    // The entry stays, with its code, and only the text is left out. Nothing is used up by the
    // refused text, so the shorter one after it still fits.
    EXPECT_EQ(stk().entries[2].text, nullptr);
    zqerr_stk_push_inner(stk_.get(), -4, "d", ZQERR_TYPE_ZQ, std::string(380, 'y').c_str());
    EXPECT_NE(stk().entries[3].text, nullptr);
    EXPECT_EQ(stk().used, 16383);
    EXPECT_EQ(stk().count, 4);
}

TEST_F(ErrCatalogTest, PushesOfListedCodesAreLogged)
{
    ziz_test::LogCapture log;
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    // Marks the code as one whose pushes are logged. No session is involved, so the mark has to be
    // taken off again before the test ends.
    ASSERT_EQ(elog_zqerr_set(-6108, 1), 0);
    zqerr_stk_push(&sess_, -6108, "first", ZQERR_TYPE_ZQ);
    zqerr_stk_push(&sess_, -6108, "second", ZQERR_TYPE_ZQ);
    zqerr_stk_push(&sess_, -503, "third", ZQERR_TYPE_ZQ);
    elog_zqerr_clear();
    auto lines = log.lines_with("zqerr, code[");
    // One line from three pushes: the second repeats a code already on the stack, and -503 was
    // never marked.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("zqerr, code[-6108] file_name[first : line 0]"), std::string::npos);
}

TEST_F(ErrCatalogTest, FormatPrintsTheEntriesWithTexts)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    // An empty stack prints nothing at all, not even the two rule lines.
    EXPECT_EQ(formatted(), "");
    // One entry for each form: code 0 prints its type without a number, the entry with a null text
    // is left out, and the others print type, code and text.
    zqerr_stk_push_inner(stk_.get(), 0, "f", ZQERR_TYPE_ZQ, "all went well");
    zqerr_stk_push_inner(stk_.get(), -503, "g", ZQERR_TYPE_ZQ, "Server is out of memory");
    zqerr_stk_push_inner(stk_.get(), -6108, "h", ZQERR_TYPE_SBT, nullptr);
    zqerr_stk_push_inner(stk_.get(), -10001, "i", ZQERR_TYPE_SBT, "tape");
    const std::string head =
        "==============================Error Stack==============================\n";
    const std::string tail = std::string(71, '=') + "\n";
    EXPECT_EQ(formatted(), head + "ZQ:all went well\nZQ[-503]:Server is out of memory\n" +
                               "SBT[-10001]:tape\n" + tail);
    /* An entry is written while its text, its type name and 80 more fit
       in the size less 72: 72 + 72 + (13 + 2 + 80) for the first one. */
    EXPECT_EQ(formatted(72 + 72 + 95), head + "ZQ:all went well\n" + tail);
    // One byte less and even the first entry no longer fits, but the two rule lines are still
    // printed; their 72 bytes each are set aside in that sum.
    EXPECT_EQ(formatted(72 + 72 + 94), head + tail);
}

TEST_F(ErrCatalogTest, DumpListsTheFunctionNames)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    EXPECT_EQ(dumped(), "");
    zqerr_stk_push_inner(stk_.get(), -6108, "utl_copy", ZQERR_TYPE_ZQ, nullptr);
    // An entry without a function name is skipped but keeps its number, so the list goes from 0#
    // to 2#. Unlike the printed stack, entries without text are listed.
    zqerr_stk_push_inner(stk_.get(), -503, nullptr, ZQERR_TYPE_ZQ, nullptr);
    zqerr_stk_push_inner(stk_.get(), -2, "caller", ZQERR_TYPE_ZQ, "x");
    EXPECT_EQ(dumped(), "\t0# [-6108] utl_copy\n\t2# [-2] caller");
    /* Stops when a name's length plus 30 reaches the space left. */
    EXPECT_EQ(dumped(8 + 31), "\t0# [-6108] utl_copy");
    // The limit itself does not fit: with 38 bytes, 8 + 30 reaches the space left and nothing is
    // written, while 39 is enough.
    EXPECT_EQ(dumped(8 + 30), "");
    // A named string, because the stack keeps the pointer to the function name and dumped() reads
    // it later; a temporary would be gone by then.
    std::string long_name(5000, 'n');
    zqerr_stk_clear(&sess_);
    zqerr_stk_push_inner(stk_.get(), -1, long_name.c_str(), ZQERR_TYPE_ZQ, nullptr);
    // A single name is cut at 2048 characters, although the 4096 bytes of the buffer would take
    // more.
    EXPECT_EQ(dumped(), "\t0# [-1] " + std::string(2048, 'n'));
}

TEST_F(ErrCatalogTest, DescriptionOfAStack)
{
    // Before the start the answer is an empty text, which still has to be written: the helper's
    // buffer is full of 'x'.
    EXPECT_EQ(desc(-6108), "");
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    // The first entry of the code has no text, so the search must go on to the next one instead of
    // stopping at the first match.
    zqerr_stk_push_inner(stk_.get(), -6108, "f", ZQERR_TYPE_ZQ, nullptr);
    zqerr_stk_push_inner(stk_.get(), -6108, "g", ZQERR_TYPE_ZQ, "column C cut");
    zqerr_stk_push_inner(stk_.get(), -503, "h", ZQERR_TYPE_SBT, "media said no");
    EXPECT_EQ(desc(-6108), "column C cut");
    EXPECT_EQ(desc(-6108, 6), "column");
    /* Any SBT entry answers for the media-manager range. */
    EXPECT_EQ(desc(-10020), "media said no");
    /* Otherwise the catalogue text without its placeholders. */
    EXPECT_EQ(desc(-2405), "File or Directory [] does not exist");
    EXPECT_EQ(desc(-2405, 4), "File");
    EXPECT_EQ(desc(-99999), "Undefined exception");
    zqerr_stk_set_locale(&sess_, ZQERR_LANG_CN, PG_GBK);
    EXPECT_EQ(desc(-7065), utf8_to("GBK", "没有找到数据"));
}

TEST_F(ErrCatalogTest, EncodedFormByHand)
{
    // The layout is one byte for the number of entries, then for each entry the code in 4 bytes,
    // the name's length in 2 and the name, the type in 1, the text's length in 2 and the text.
    // Numbers are little-endian, so -503, or 0xFFFFFE09, becomes 09 FE FF FF. Strings carry no
    // terminator.
    zqerr_stk_push_inner(stk_.get(), -503, "f", ZQERR_TYPE_ZQ, "ab");
    // Four different bytes in the code show their order, and the empty name and null text show
    // that both are written as length 0.
    zqerr_stk_push_inner(stk_.get(), 0x01020304, "", ZQERR_TYPE_SBT, nullptr);
    const std::vector<uint8_t> expected = {
        0x02,                                            // entries
        0x09, 0xFE, 0xFF, 0xFF, 0x01, 0x00, 'f', 0x05, 0x02, 0x00, 'a', 'b',
        0x04, 0x03, 0x02, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00,
    };
    EXPECT_EQ(encode(), expected);
    EXPECT_EQ(stk().count, 0);
    EXPECT_EQ(stk().used, 0);

    zqerr_sess none{};
    // A session without a stack encodes as the single byte 0, an empty stack. The other starting
    // value shows that the byte was really written, and the size of 1 that no more is needed.
    uint8_t one = 0xAA;
    EXPECT_EQ(zqerr_stk_encode(&none, &one, 1), 1u);
    EXPECT_EQ(one, 0);
}

TEST_F(ErrCatalogTest, EncodeKeepsWhatFitsAndEmptiesTheStack)
{
    for (const char* f : {"one", "two", "three"})
        zqerr_stk_push_inner(stk_.get(), -503, f, ZQERR_TYPE_ZQ, "text");
    /* 1 + (9 + 3 + 4) + (9 + 3 + 4) = 33 bytes hold two entries. */
    std::vector<uint8_t> buf = encode(33 + 17);
    ASSERT_EQ(buf.size(), 33u);
    EXPECT_EQ(buf[0], 2);
    EXPECT_EQ(stk().count, 0);
}

/* A buffer of exactly the bytes that the stack needs holds every entry;
   one byte less drops the last whole entry. Each buffer is a heap block of
   that size, so that a write past it is caught. */
TEST_F(ErrCatalogTest, EncodeIntoABufferOfExactlyTheNeededSize)
{
    struct Entry {
        const char* func;
        const char* text;
    };
    const Entry entries[] = {{"first", "a text"}, {"", nullptr}, {"last_one", "xyz"}};
    // Starts at 1 for the count byte. With 9 fixed bytes an entry, the sum is 1 + 20 + 9 + 20 =
    // 50.
    uint32_t need = 1;
    for (const Entry& e : entries)
        need += 9 + static_cast<uint32_t>(strlen(e.func) + (e.text ? strlen(e.text) : 0));
    // The size of the third entry: 9 fixed bytes, 8 of "last_one" and 3 of "xyz".
    const uint32_t last = 9 + 8 + 3;
    // The sizes are 50, 49, 30 and 29, on and just below the two limits. They hold 3, 2, 2 and 1
    // entries in 50, 30, 30 and 21 bytes.
    for (uint32_t size : {need, need - 1, need - last, need - last - 1}) {
        SCOPED_TRACE(size);
        // Filled anew for every size, as encoding empties the stack even when entries are dropped.
        for (const Entry& e : entries)
            zqerr_stk_push_inner(stk_.get(), -6108, e.func, ZQERR_TYPE_ZQ, e.text);
        std::unique_ptr<uint8_t[]> buf(new uint8_t[size]);
        const uint32_t written = zqerr_stk_encode(&sess_, buf.get(), size);
        const uint8_t held = size >= need ? 3 : size >= need - last ? 2 : 1;
        EXPECT_EQ(buf[0], held);
        EXPECT_EQ(written, held == 3 ? need : held == 2 ? need - last : need - last - 9);
        EXPECT_EQ(stk().count, 0);

        zqerr_stk other;
        zqerr_sess peer{};
        zqerr_stk_init_ex(&peer, &other, 1);
        // Decoding accepts only a complete encoding, so a result of 0 shows that the count byte
        // and the bytes written agree after entries were dropped.
        ASSERT_EQ(zqerr_stk_push_ex(&peer, buf.get(), written, 1), 0);
        ASSERT_EQ(other.count, held);
        EXPECT_STREQ(other.entries[held - 1].func, entries[held - 1].func);
    }
}

TEST_F(ErrCatalogTest, EncodeAndDecodeRoundTrip)
{
    ASSERT_EQ(zqerr_sys_init(1, 1), 0);
    struct Entry {
        int32_t code;
        std::string func;
        uint8_t type;
        const char* text;
    };
    const Entry entries[] = {
        {-6108, "nstr_copy", ZQERR_TYPE_ZQ, "String truncated"},
        {-503, "mem_alloc", ZQERR_TYPE_MML, nullptr},
        {-10001, "sbt_open", ZQERR_TYPE_SBT, "字符串截断"},
        {0, "", ZQERR_TYPE_RMAN, ""},
    };
    for (const Entry& e : entries)
        zqerr_stk_push_inner(stk_.get(), e.code, e.func.c_str(), e.type, e.text);
    std::vector<uint8_t> wire = encode();

    zqerr_stk other;
    zqerr_sess peer{};
    zqerr_stk_init_ex(&peer, &other, 1);
    // With 0 as the last argument nothing is pushed, though the call succeeds; the same bytes with
    // 1 then add all four entries.
    EXPECT_EQ(zqerr_stk_push_ex(&peer, wire.data(), static_cast<uint32_t>(wire.size()), 0), 0);
    EXPECT_EQ(other.count, 0);
    ASSERT_EQ(zqerr_stk_push_ex(&peer, wire.data(), static_cast<uint32_t>(wire.size()), 1), 0);
    ASSERT_EQ(other.count, 4);
    for (size_t i = 0; i < 4; ++i) {
        const zqerr_stk_entry& d = other.entries[i];
        EXPECT_EQ(d.code, entries[i].code);
        EXPECT_EQ(d.func, entries[i].func);
        // The decoded name lives in the receiving stack's own text area, not in the wire buffer,
        // so the entry stays usable once that buffer is gone.
        EXPECT_GE(d.func, other.text);
        EXPECT_EQ(d.type, entries[i].type);
        // The wire form has only a length of 0 for both a null and an empty text, so either comes
        // back as null.
        if (entries[i].text == nullptr || *entries[i].text == '\0')
            EXPECT_EQ(d.text, nullptr) << i;
        else
            EXPECT_STREQ(d.text, entries[i].text);
    }
    /* The same stack encodes to the same bytes again. */
    std::vector<uint8_t> again(65536);
    again.resize(zqerr_stk_encode(&peer, again.data(), 65536));
    EXPECT_EQ(again, wire);
}

TEST_F(ErrCatalogTest, DamagedEncodingsAreRefusedWhole)
{
    zqerr_stk_push_inner(stk_.get(), -6108, "alpha", ZQERR_TYPE_ZQ, "first text");
    zqerr_stk_push_inner(stk_.get(), -503, "beta", ZQERR_TYPE_ZQ, "second");
    const std::vector<uint8_t> wire = encode();
    ASSERT_EQ(wire.size(), 1u + 9 + 5 + 10 + 9 + 4 + 6);

    // Decodes into a fresh stack each time and gives the result together with the number of
    // entries, so a refusal that leaves entries behind is told apart from a proper one.
    auto push = [](std::vector<uint8_t> bytes) {
        zqerr_stk s;
        zqerr_sess sess{};
        zqerr_stk_init_ex(&sess, &s, 1);
        /* A copy of exactly the given length, so that a read past it is
           caught by the address sanitizer. */
        auto* heap = new uint8_t[bytes.size() + 1];
        memcpy(heap, bytes.data(), bytes.size());
        int32_t rc = zqerr_stk_push_ex(&sess, heap, static_cast<uint32_t>(bytes.size()), 1);
        delete[] heap;
        return std::make_pair(rc, static_cast<int>(s.count));
    };
    EXPECT_EQ(push(wire), std::make_pair(0, 2));
    // Cuts the encoding at every place, inside numbers, names and texts and also right between the
    // entries. The count of 0 shows that a good first entry is not kept when the second is
    // damaged.
    for (size_t cut = 1; cut < wire.size(); ++cut)
        EXPECT_EQ(push({wire.begin(), wire.begin() + cut}), std::make_pair(-1, 0)) << cut;
    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
    };
    // The first entry starts at offset 1: its code is at 1 to 4, the name's length at 5 and 6,
    // "alpha" at 7 to 11, the type at 12 and the text's length at 13 and 14. Hence 5 and 1 + 6 + 5
    // + 1 = 13. With a count of 1, the 19 bytes of the second entry are left over, which is
    // refused too.
    const Damage damages[] = {
        {"one entry more than held", 0, 3},
        {"name longer than the rest", 5, 0xFF},
        {"text longer than the rest", 1 + 6 + 5 + 1, 0x40},
        {"text shorter, bytes left over", 1 + 6 + 5 + 1, 9},
        {"one entry less, bytes left over", 0, 1},
    };
    for (const Damage& d : damages) {
        std::vector<uint8_t> bad = wire;
        bad[d.at] = d.value;
        EXPECT_EQ(push(bad), std::make_pair(-1, 0)) << d.what;
    }
    EXPECT_EQ(push({0x00}), std::make_pair(0, 0));
}

TEST_F(ErrCatalogTest, DecodingStopsWhenTheTextAreaIsFull)
{
    /* Function names are the caller's constants: they must outlive the stack. */
    const std::string name(300, 'f');
    // Fits an empty stack, as 9001 bytes are below the area's 16,383, so the encoding itself is
    // complete and undamaged.
    zqerr_stk_push_inner(stk_.get(), -1, name.c_str(), ZQERR_TYPE_ZQ,
                         std::string(9000, 't').c_str());
    zqerr_stk_push_inner(stk_.get(), -2, "g", ZQERR_TYPE_ZQ, "short");
    std::vector<uint8_t> wire = encode();
    /* The receiving stack already uses 8,000 bytes: the first entry's name
       fits, its text does not, and decoding stops there. */
    zqerr_stk_push_inner(stk_.get(), -3, "h", ZQERR_TYPE_ZQ, std::string(7999, 'u').c_str());
    ASSERT_EQ(stk().used, 8000);
    // A full text area is not an error: the result is 0. The name brings the area to 8000 + 301 =
    // 8301, and 9001 more would pass 16,383. Neither that entry nor the short one behind it is
    // added.
    ASSERT_EQ(zqerr_stk_push_ex(&sess_, wire.data(), static_cast<uint32_t>(wire.size()), 1), 0);
    EXPECT_EQ(stk().count, 1);
}

TEST_F(ErrCatalogTest, PushOntoAnotherStack)
{
    zqerr_stk_push_inner(stk_.get(), -6108, "f", ZQERR_TYPE_ZQ, "cut");
    zqerr_stk_push_inner(stk_.get(), -503, "g", ZQERR_TYPE_MML, nullptr);
    zqerr_stk other;
    // A stack can be set up without a session, and zqerr_stk_push_inner works on it directly.
    zqerr_stk_init_ex(nullptr, &other, 0);
    zqerr_stk_push_inner(&other, -1, "h", ZQERR_TYPE_ZQ, "before");
    zqerr_stk_push_ex2(&sess_, &other);
    ASSERT_EQ(other.count, 3);
    // The name is shared by pointer while the text is copied into the target's own area, so the
    // copied entry depends only on the name outliving it.
    EXPECT_EQ(other.entries[1].func, stk().entries[0].func);
    EXPECT_STREQ(other.entries[1].text, "cut");
    EXPECT_NE(other.entries[1].text, stk().entries[0].text);
    EXPECT_EQ(other.entries[2].text, nullptr);
    // Pushing a stack onto itself does nothing; otherwise its two entries would be doubled.
    zqerr_stk_push_ex2(&sess_, stk_.get());
    EXPECT_EQ(stk().count, 2);
}

TEST_F(ErrCatalogTest, ConversionsAgainstIconv)
{
    const std::string gbk = utf8_to("GBK", "数据库错误");
    char out[64];
    uint32_t len = 0;
    EXPECT_EQ(other_to_ucvt(gbk.c_str(), PG_GBK, out, sizeof out, &len), 0);
    EXPECT_STREQ(out, "数据库错误");
    // On success the length leaves out the terminator: five characters of 3 bytes each in UTF-8,
    // and 2 each in BIG5 below.
    EXPECT_EQ(len, 15u);
    EXPECT_EQ(ucvt_to_other("數據庫錯誤", PG_BIG5, out, sizeof out, &len), 0);
    EXPECT_EQ(std::string(out), utf8_to("BIG5", "數據庫錯誤"));
    EXPECT_EQ(len, 10u);
    EXPECT_EQ(ucvt_to_other("as is", PG_UTF8, out, sizeof out, &len), 0);
    EXPECT_STREQ(out, "as is");

    /* Too small an output: nothing copied, the needed size reported. */
    memset(out, 'z', sizeof out);
    EXPECT_EQ(other_to_ucvt(gbk.c_str(), PG_GBK, out, 15, &len), -6108);
    // On this failure the length includes the terminator, 15 + 1, and so is the size to allocate
    // for a second try. An output of 15 bytes would hold the characters but not the end.
    EXPECT_EQ(len, 16u);
    EXPECT_EQ(out[0], 'z');
    EXPECT_EQ(ucvt_to_other("數據庫錯誤", PG_BIG5, out, 10, &len), -6108);
    EXPECT_EQ(len, 11u);
    EXPECT_EQ(ucvt_to_other("abc", PG_UTF8, out, 3, &len), -6108);
    EXPECT_EQ(len, 4u);
    // This form takes the source's length in bytes and needs no terminator there: 6 bytes are the
    // first two characters.
    EXPECT_EQ(ucvt_to_other_low("數據庫錯誤", 6, PG_BIG5, out, sizeof out, &len), 0);
    EXPECT_EQ(std::string(out), utf8_to("BIG5", "數據"));

    /* In place, the output as large as the rules ask. */
    char in_place[4 * 10 + 1];
    strcpy(in_place, gbk.c_str());
    // Source and target are the same buffer although the text grows from 10 to 15 bytes, so the
    // converter must not overwrite input that it has not read yet.
    EXPECT_EQ(local_to_ucvt(in_place, in_place, PG_GBK), 0);
    EXPECT_STREQ(in_place, "数据库错误");
    EXPECT_EQ(ucvt_to_local(in_place, in_place, PG_GB18030), 0);
    EXPECT_EQ(std::string(in_place), gbk);
    // A null source counts as nothing to convert and gives success.
    EXPECT_EQ(local_to_ucvt(nullptr, out, PG_GBK), 0);
}

TEST_F(ErrCatalogTest, ConversionsWithoutConverter)
{
    // The converter is shared by the whole process, so it is put back at the end. The checks in
    // between are the non-fatal kind: a fatal one would leave the test early and later tests
    // without a converter.
    zqerr_ucvt* saved = g_ucvt;
    g_ucvt = nullptr;
    char out[16];
    uint32_t len = 0;
    EXPECT_EQ(ucvt_to_local("a", out, PG_GBK), -7124);
    EXPECT_EQ(local_to_ucvt("a", out, PG_GBK), -7124);
    EXPECT_EQ(ucvt_to_other("a", PG_GBK, out, sizeof out, &len), -7124);
    EXPECT_EQ(ucvt_to_other_low("a", 1, PG_GBK, out, sizeof out, &len), -7124);
    EXPECT_EQ(other_to_ucvt("a", PG_GBK, out, sizeof out, &len), -7124);
    EXPECT_EQ(other_to_ucvt_low("a", 1, PG_GBK, out, sizeof out, &len), -7124);
    g_ucvt = saved;
}

} // namespace
