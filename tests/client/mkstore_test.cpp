/* The credential wallet reader against wallets written by a Python writer
   of the test's own (zlib's CRC-32, hashlib's digests, `openssl enc` and
   `openssl pkeyutl`): lookups, letter case, the GB18030 conversions, the
   common file head, and a table of damaged files with their codes. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/console.h"
#include "client/mkstore.h"
#include "client/zqf_head.h"
#include "command.h"
#include "crypto/cyt_lib.h"
#include "judged_file_seam.h"
#include "log_capture.h"
#include "mkstore_writer.h"
#include "seam.h"
#include "temp_dir.h"

namespace {


// Names and passwords travel to the Python writer as hex, two digits a byte, so tabs, line ends
// and GB18030 bytes cannot break the tab-separated list. "bob" becomes 626f62. The unsigned char
// keeps bytes above 0x7F from giving a negative index.
std::string mks_hex(const std::string& s)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// One credential as the writer stores it; word comes back as the service's entry_word after a
// read.
struct MksEntry {
    int word;
    std::string name, user, password;
};

// What the writer is told to build. The defaults make a good wallet with two entries, so a test
// changes only the field it is about. The name and password bytes must already be in the wallet's
// code page, as the test does not convert them.
struct MksWallet {
    int version = 2;
    int code_page = 1;
    unsigned cipher = 260;
    unsigned hash = 4608;
    std::string wallet_pwd = "Wallet#Pass1";
    // Names the damage the writer is to build in; "none" leaves the wallet whole.
    std::string variant = "none";
    std::vector<MksEntry> entries = {{7, "prod_db", "alice", "s3cret!Pw"},
                                     {0, "Test", "bob", "other pass"}};
};

/* The service started, and one RSA key for the whole program. */
class MksStore : public testing::Test {
protected:
    // Runs once before the first test, so the costly RSA key is generated a single time. A failed
    // start is only recorded here; SetUp then fails each test by it.
    static void SetUpTestSuite()
    {
        started_ = cyt_sys_init(nullptr) == 0;
        keys_ = new ziz_test::TempDir();
        pem_ = keys_->file("key.pem");
        ziz_test::run_command("openssl genrsa -out " + pem_ + " 2048 2>/dev/null");
        keys_->write("writer.py", ziz_test::kMksWalletWriter);
    }
    static void TearDownTestSuite()
    {
        // The service is taken down only if it came up.
        if (started_)
            cyt_sys_destroy(nullptr);
        delete keys_;
        keys_ = nullptr;
    }
    // Stops a test before its body when the crypto service did not start, so the failure is not
    // mistaken for a wallet error.
    void SetUp() override { ASSERT_TRUE(started_); }

    /* Writes the wallet into the folder (the test's by default); its path. */
    std::string write(const MksWallet& wallet, const std::string& folder = "")
    {
        const std::string into = folder.empty() ? dir_.path() : folder;
        // One line for each entry: the word, then name, user and password in hex, split by tabs.
        // The default second entry starts with 0, 54657374 and 626f62.
        std::string lines;
        for (const MksEntry& e : wallet.entries)
            lines += std::to_string(e.word) + "\t" + mks_hex(e.name) + "\t" + mks_hex(e.user) +
                     "\t" + mks_hex(e.password) + "\n";
        // The list lies beside the key, outside the wallet folder, so that folder holds nothing
        // the reader would not expect.
        const std::string list = keys_->write("entries.txt", lines);
        // The password stands in single quotes because its # and other signs mean something to the
        // shell; a test password must therefore hold no single quote. Error output is merged in so
        // that a Python failure can be seen in the answer.
        const std::string out = ziz_test::run_command(
            "python3 " + keys_->file("writer.py") + " " + into + " " + pem_ + " " +
            std::to_string(wallet.version) + " " + std::to_string(wallet.code_page) + " " +
            std::to_string(wallet.cipher) + " " + std::to_string(wallet.hash) + " '" +
            wallet.wallet_pwd + "' " + wallet.variant + " " + list + " 2>&1");
        // The writer prints something when it succeeds, so silence is a failure too. EXPECT is
        // used because ASSERT cannot stand in a function that returns a value.
        EXPECT_FALSE(out.empty() || out.find("Error") != std::string::npos) << out;
        return into + "/zuzeviro.prikey";
    }

    // The wallet in the test's own folder, as raw bytes to be changed and handed back to put().
    std::vector<uint8_t> bytes() const
    {
        const std::string s = ziz_test::read_file(dir_.file("zuzeviro.prikey"));
        return {s.begin(), s.end()};
    }
    // Replaces the wallet's bytes and sets mode 0600 again, since the reader refuses a file open
    // to group or others before it looks at the contents.
    void put(const std::vector<uint8_t>& b) const
    {
        dir_.write("zuzeviro.prikey", std::string(b.begin(), b.end()));
        ::chmod(dir_.file("zuzeviro.prikey").c_str(), 0600);
    }

    /* A whole read in a fresh context: its code. */
    int32_t read_code(int32_t client_code = 1, const std::string& folder = "")
    {
        // Every call has its own context because a context that has been read answers at once the
        // next time, which would hide a changed file.
        mkstore_ctl_info ctx;
        mkstore_ctl_info_init(nullptr, &ctx);
        ctx.client_code = client_code;
        const std::string where = folder.empty() ? dir_.path() : folder;
        int32_t rc = mkstore_parse_cmd_wrl(&ctx, where.c_str());
        // The file is read only if the folder was accepted, so the code is that of the first step
        // that failed.
        if (rc == 0)
            rc = mkstore_ctl_read_from_file(&ctx);
        mkstore_ctl_info_destroy(&ctx);
        return rc;
    }

    // The answer of one lookup: result is 1 when the wallet could be read, even if the service is
    // not in it, and 0 when it could not.
    struct Found {
        int32_t result;
        std::string user, password;
    };
    // Goes through the one call that a login needs: folder, file and search together. Unlike
    // read_code it cannot tell one failure from another.
    Found lookup(const char* service, int32_t client_code = 1, const std::string& folder = "")
    {
        char user[MKSTORE_NAME_MAX + 1];
        char password[MKSTORE_NAME_MAX + 1];
        // Fills both buffers to the last byte, with no terminator, so the call has to write the
        // outputs itself even when it fails or finds nothing; text left alone would show as a run
        // of x.
        std::memset(user, 'x', sizeof user);
        std::memset(password, 'x', sizeof password);
        const std::string where = folder.empty() ? dir_.path() : folder;
        const int32_t r =
            mkstore_file_find_service(nullptr, client_code, where.c_str(), service, user, password);
        return {r, user, password};
    }

    ziz_test::TempDir dir_;
    static inline bool started_ = false;
    static inline ziz_test::TempDir* keys_ = nullptr;
    static inline std::string pem_;
};

/* IEEE CRC-32 as zlib computes it, kept apart from the library's. */
uint32_t mks_crc32(const uint8_t* p, size_t n)
{
    // The usual form of this CRC: start from all ones, take the bits lowest first, and invert at
    // the end.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        // The subtraction turns the lowest bit into a mask of all ones or all zeros, so the
        // polynomial is applied only when the bit shifted out is 1.
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

// Stores the value lowest byte first, as the wallet does: 0x01020304 becomes 04 03 02 01. The four
// bytes must already exist in the vector.
void mks_put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST_F(MksStore, FindsEveryEntryAnyCaseAndBothFolderForms)
{
    write(MksWallet{});
    EXPECT_EQ(read_code(), 0);
    struct {
        const char* service;
        const char* user;
        const char* password;
    } const cases[] = {
        {"prod_db", "alice", "s3cret!Pw"},
        {"PROD_DB", "alice", "s3cret!Pw"},
        {"test", "bob", "other pass"},
        {"TeSt", "bob", "other pass"},
        /* Read but absent: the outputs stay empty and no code is given. */
        {"prod", "", ""},
        {"", "", ""},
    };
    // "prod" is the start of a stored name and must still find nothing, so names are compared
    // whole.
    for (const auto& c : cases) {
        // One or two slashes at the end of the folder must lead to the same file as none.
        for (const std::string& folder : {dir_.path(), dir_.path() + "/", dir_.path() + "//"}) {
            Found f = lookup(c.service, 1, folder);
            // 1 also for the absent names: a caller learns that a service was not found from the
            // empty user, not from the result.
            EXPECT_EQ(f.result, 1) << c.service << " in " << folder;
            EXPECT_EQ(f.user, c.user) << c.service;
            EXPECT_EQ(f.password, c.password) << c.service;
        }
    }
}

// Covers the older format and a second body digest. The second wallet is written over the first,
// so each lookup reads what was written last.
TEST_F(MksStore, FormatOneHasNoPemAndSha256Wallets)
{
    MksWallet one;
    one.version = 1;
    write(one);
    EXPECT_EQ(lookup("prod_db").password, "s3cret!Pw");
    /* A body cipher and hash other than the defaults come from the head. */
    MksWallet other;
    other.hash = 2304;
    // 96 bytes is the longest password a wallet may hold; the case of 97 is in the test of the
    // writer's variants.
    other.entries = {{1, "svc", "u", std::string(96, 'p')}};
    write(other);
    Found f = lookup("SVC");
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.password, std::string(96, 'p'));
}

TEST_F(MksStore, Gb18030WalletConvertsForUtf8Clients)
{
    /* Service "数据库" and user "用户" stored as GB18030 bytes. */
    const std::string name_gb = "\xca\xfd\xbe\xdd\xbf\xe2";
    const std::string user_gb = "\xd3\xc3\xbb\xa7";
    MksWallet wallet;
    // The writer stores the bytes as given and marks the file with this code page; the marking is
    // what makes the reader convert.
    wallet.code_page = MKSTORE_CP_GB18030;
    wallet.entries = {{3, name_gb, user_gb, "pw-gb"}};
    write(wallet);
    // The service is asked for in UTF-8 while the wallet holds ca fd be dd bf e2, so the two match
    // only after a conversion. The user d3 c3 bb a7 comes back as e7 94 a8 e6 88 b7, and the ASCII
    // password is unchanged.
    Found utf = lookup("\xe6\x95\xb0\xe6\x8d\xae\xe5\xba\x93", MKSTORE_CP_UTF8);
    EXPECT_EQ(utf.result, 1);
    EXPECT_EQ(utf.user, "\xe7\x94\xa8\xe6\x88\xb7");
    EXPECT_EQ(utf.password, "pw-gb");
    /* GBK counts as GB18030: no conversion either way. */
    for (int32_t code : {MKSTORE_CP_GBK, MKSTORE_CP_GB18030}) {
        // The name goes in, and the user comes out, as the very bytes that are stored.
        Found gb = lookup(name_gb.c_str(), code);
        EXPECT_EQ(gb.result, 1);
        EXPECT_EQ(gb.user, user_gb);
    }
    /* Bytes that are no UTF-8 never match the stored name. */
    Found bad = lookup("\xff\xfe", MKSTORE_CP_UTF8);
    // Only the outputs are checked: a name that cannot be converted must give no credentials.
    EXPECT_EQ(bad.user, "");
    EXPECT_EQ(bad.password, "");
}

// The opposite direction: the stored e6 95 b0 is found by a client that asks with ca fd, and the
// user e7 94 a8 comes back as d3 c3.
TEST_F(MksStore, Utf8WalletConvertsForGbClients)
{
    MksWallet wallet;
    wallet.entries = {{3, "\xe6\x95\xb0", "\xe7\x94\xa8", "p"}};
    write(wallet);
    Found f = lookup("\xca\xfd", MKSTORE_CP_GB18030);
    EXPECT_EQ(f.result, 1);
    EXPECT_EQ(f.user, "\xd3\xc3");
}

/* Damage the writer builds in: codes of a whole read. */
TEST_F(MksStore, WriterVariantsAreRefused)
{
    // These wallets are made by the writer because the damage lies inside the encrypted body or in
    // values that depend on it, where changing a byte of the finished file would trip an earlier
    // check.
    struct {
        const char* variant;
        int version;
        int32_t code;
    } const cases[] = {
        {"bad_entry_digest", 2, MKSTORE_EC_CHECK_DIGEST},
        {"trailing", 2, MKSTORE_EC_CHECK_FILE},
        {"declen_plus", 2, MKSTORE_EC_DECRYPT},
        {"field1_short", 2, MKSTORE_EC_CHECK_FILE},
        {"none", 3, MKSTORE_EC_VERSION},
    };
    for (const auto& c : cases) {
        MksWallet wallet;
        wallet.variant = c.variant;
        wallet.version = c.version;
        write(wallet);
        EXPECT_EQ(read_code(), c.code) << c.variant << " v" << c.version;
        Found f = lookup("prod_db");
        // 0 here, against 1 for a name that is merely absent from a good wallet.
        EXPECT_EQ(f.result, 0) << c.variant;
        // Both outputs must be emptied on failure as well; lookup filled them with x.
        EXPECT_EQ(f.user, "");
        EXPECT_EQ(f.password, "");
    }
    /* A stored password of 97 bytes exceeds the 96 a wallet may hold. */
    MksWallet long_pwd;
    long_pwd.entries = {{1, "svc", "u", std::string(97, 'p')}};
    write(long_pwd);
    // The over-long password is reported with the code for a failed decryption, not the one for a
    // malformed file.
    EXPECT_EQ(read_code(), MKSTORE_EC_DECRYPT);
}

/* One change to a good file at a time, in the order the reader checks. */
TEST_F(MksStore, DamagedFilesAreRefusedWithTheirCodes)
{
    // All the changes below start from this one good file, so a refusal has a single cause.
    write(MksWallet{});
    const std::vector<uint8_t> good = bytes();
    // The two heads take 120 bytes: 0 to 59 are the common head and 60 to 63 its CRC, then the
    // wallet's own head runs from 64 to 119. What follows is the stored body.
    ASSERT_GT(good.size(), 120u);
    const size_t stored_len = good.size() - 120;
    // One byte to overwrite and the code the read must answer.
    struct Change {
        const char* what;
        size_t at;
        uint8_t value;
        // Recomputes the CRC at 60 over bytes 0 to 59, so the reader gets past it and has to
        // refuse the changed field itself.
        bool mend_head_crc;
        int32_t code;
    };
    // Numbers are stored lowest byte first, so byte 111 is the top of the length at 108 and 0x80
    // there makes it negative. A time starts with a two-byte year, which puts the month at +2 and
    // the hour at +4. Values XORed with the good byte are sure to differ from it.
    const Change changes[] = {
        {"magic, CRC as stored", 0, 'X', false, MKSTORE_EC_CHECK_FILE},
        {"zero area, CRC as stored", 40, 1, false, MKSTORE_EC_CHECK_FILE},
        {"head CRC", 60, 0, false, MKSTORE_EC_CHECK_FILE},
        {"magic, CRC mended", 5, 'F', true, MKSTORE_EC_CHECK_FILE},
        {"type 0x63000005, CRC mended", 6, 5, true, MKSTORE_EC_CHECK_FILE},
        {"type 0x63000007, CRC mended", 6, 7, true, MKSTORE_EC_CHECK_FILE},
        {"format 0", 64, 0, false, MKSTORE_EC_CHECK_FILE},
        {"format 3", 64, 3, false, MKSTORE_EC_VERSION},
        {"creation month 13", 72 + 2, 13, false, MKSTORE_EC_CHECK_FILE},
        {"key time hour 24", 84 + 4, 24, false, MKSTORE_EC_CHECK_FILE},
        {"cipher id unknown", 96, 0x05, false, MKSTORE_EC_CRYPT_MODULE},
        {"hash id names a cipher", 101, 0x01, false, MKSTORE_EC_CRYPT_MODULE},
        {"decrypted CRC", 104, static_cast<uint8_t>(good[104] ^ 0x5A), false, MKSTORE_EC_CHECK_FILE},
        {"stored length one less", 108, static_cast<uint8_t>(good[108] - 1), false,
         MKSTORE_EC_CHECK_FILE},
        {"stored length negative", 111, 0x80, false, MKSTORE_EC_CHECK_FILE},
        {"stored CRC", 112, static_cast<uint8_t>(good[112] ^ 0x5A), false, MKSTORE_EC_CHECK_FILE},
        {"code page 3", 116, 3, false, MKSTORE_EC_CHECK_FILE},
        {"field 1 length", 120, 21, false, MKSTORE_EC_CHECK_FILE},
        {"password digest", 124, static_cast<uint8_t>(good[124] ^ 1), false,
         MKSTORE_EC_CHECK_FILE},
        {"last cipher text byte", 120 + stored_len - 1,
         static_cast<uint8_t>(good[120 + stored_len - 1] ^ 0x10), false, MKSTORE_EC_CHECK_FILE},
    };
    for (const Change& c : changes) {
        // A fresh copy each time, so changes do not pile up.
        std::vector<uint8_t> b = good;
        b[c.at] = c.value;
        // Comes after the change, since the CRC has to cover the new byte.
        if (c.mend_head_crc)
            mks_put_u32(b, 60, mks_crc32(b.data(), 60));
        put(b);
        EXPECT_EQ(read_code(), c.code) << c.what;
        EXPECT_EQ(lookup("prod_db").result, 0) << c.what;
    }

    /* Changes that keep both CRCs right reach the body key and the
       decryption: a different key time decrypts to a body whose CRC fails;
       a digest mended in both places derives another key. */
    {
        // Moves the key time by one second and keeps it in range: 30 becomes 29, and 0 becomes 1
        // instead of wrapping. This field lies outside both the common head's CRC and the stored
        // body's.
        std::vector<uint8_t> b = good;
        b[84 + 6] = static_cast<uint8_t>(b[84 + 6] == 0 ? 1 : b[84 + 6] - 1);
        put(b);
        EXPECT_EQ(read_code(), MKSTORE_EC_CHECK_FILE);
    }
    {
        std::vector<uint8_t> b = good;
        b[124] ^= 1;
        // The stored CRC covers the body from byte 120, where the digest lies, so it is
        // recomputed; otherwise the read would stop there as it does for the plain digest change
        // above.
        mks_put_u32(b, 112, mks_crc32(b.data() + 120, stored_len));
        put(b);
        EXPECT_EQ(read_code(), MKSTORE_EC_CHECK_FILE);
    }
    /* Cut short, cut to the heads alone, and one byte added. */
    for (size_t size : {size_t{64}, size_t{120}, good.size() - 1, good.size() + 1}) {
        // A size above the file's own adds a zero byte. 64 leaves only the common head and 120
        // both heads without a body.
        std::vector<uint8_t> b = good;
        b.resize(size, 0);
        put(b);
        EXPECT_EQ(read_code(), MKSTORE_EC_CHECK_FILE) << size;
    }
    // The good bytes are accepted again, so the refusals came from the changes and not from the
    // folder or the file's mode.
    put(good);
    EXPECT_EQ(read_code(), 0);
}

TEST_F(MksStore, FolderFileAndPermissionRefusals)
{
    write(MksWallet{});
    /* Missing folder or file. */
    EXPECT_EQ(lookup("prod_db", 1, dir_.path() + "/none").result, 0);
    {
        // Spelled out because naming a missing folder is not an error yet; only the read finds
        // that it is not there. lookup would show just a 0.
        mkstore_ctl_info ctx;
        mkstore_ctl_info_init(nullptr, &ctx);
        ASSERT_EQ(mkstore_parse_cmd_wrl(&ctx, (dir_.path() + "/none").c_str()), 0);
        EXPECT_EQ(mkstore_ctl_read_from_file(&ctx), MKSTORE_EC_NO_DIR);
        mkstore_ctl_info_destroy(&ctx);
    }
    /* A wallet that others may read or write, or in a folder others may
       write, is not used, and the event log says which and why. */
    ziz_test::LogCapture log;
    const std::string file = dir_.file("zuzeviro.prikey");
    // 0640 and 0604 let others read and 0620 lets the group write, which accounts for the two
    // readable lines and the one writable line expected below.
    for (mode_t mode : {0640, 0604, 0620}) {
        ::chmod(file.c_str(), mode);
        EXPECT_EQ(lookup("prod_db").result, 0) << std::oct << mode;
    }
    EXPECT_EQ(log.lines_with("wallet file '" + file + "' is readable by group or others: it is "
                             "not used.").size(),
              2u);
    EXPECT_EQ(log.lines_with("wallet file '" + file + "' is writable by group or others: it is "
                             "not used.").size(),
              1u);
    ::chmod(file.c_str(), 0600);
    ::chmod(dir_.path().c_str(), 0777);
    // The file is back at 0600 here, so the refusal can only be due to the folder's mode.
    EXPECT_EQ(lookup("prod_db").result, 0);
    EXPECT_EQ(log.lines_with("wallet folder '" + dir_.path() + "' is writable by group or "
                             "others: it is not used.").size(),
              1u);
    ::chmod(dir_.path().c_str(), 0700);
    // With both modes put right the same wallet is used again: a refusal is not remembered.
    EXPECT_EQ(lookup("prod_db").result, 1);
    // Two readable, one writable and one folder line; the successful lookup added none.
    EXPECT_EQ(log.lines_with(": it is not used.").size(), 4u);
}

/* Someone who swaps the wallet's name for a file of his own once the
   wallet has been judged (another file renamed into place, or the name
   turned into a link to it) gets none of his credentials used: what is
   read is the file that was judged. The swap is made inside the
   judgement, when the wallet's descriptor is examined; afterwards the name
   does lead to his file, as a second open by name would have found. */
TEST_F(MksStore, NameSwappedAfterTheJudgementIsNotRead)
{
    // The other user's folder. His wallet is well formed and has the same service name, so reading
    // it by mistake would succeed and return mallory.
    ziz_test::TempDir planted;
    MksWallet theirs;
    theirs.entries = {{7, "prod_db", "mallory", "planted!Pw"}};
    const std::string their_file = write(theirs, planted.path());
    // Kept in memory because the swap by renaming moves the planted file away, and the next round
    // needs it again.
    const std::string their_bytes = ziz_test::read_file(their_file);
    const std::string ours = write(MksWallet{});
    const std::string our_bytes = ziz_test::read_file(ours);
    ASSERT_FALSE(their_bytes.empty());
    ASSERT_FALSE(our_bytes.empty());

    for (const ziz_test::NameSwap& c : ziz_test::kNameSwaps) {
        SCOPED_TRACE(c.what);
        ::unlink(ours.c_str());
        // The old name was removed first: after a round it is the other user's file or a link to
        // it, and writing through a link would change his file instead of making ours.
        dir_.write("zuzeviro.prikey", our_bytes);
        ::chmod(ours.c_str(), 0600);
        planted.write("zuzeviro.prikey", their_bytes);
        ::chmod(their_file.c_str(), 0600);
        ziz_test::ScopedSeam seam;
        // The file's identity is taken after it was written anew, since each round makes a new
        // file and the seam recognises it by device and inode number. The swap then runs inside
        // the library's examination.
        const auto swapped = ziz_test::swap_after_judgement(
            seam, ziz_test::judged_id(ours), [&] { c.swap(their_file, ours); });
        const Found f = lookup("prod_db");
        seam.restore();
        // Without this check, a library that never examined an open descriptor would pass simply
        // because no swap took place.
        EXPECT_TRUE(*swapped) << "the wallet was not examined on an open descriptor";
        EXPECT_EQ(f.result, 1);
        EXPECT_EQ(f.user, "alice");
        EXPECT_EQ(f.password, "s3cret!Pw");
        // The name now leads to the other file while alice was returned above, so the contents
        // came through the descriptor that was judged.
        EXPECT_TRUE(ziz_test::read_file(ours) == their_bytes) << "the swap did not happen";
    }
}

/* Wallets that another user could have put in place or changed are not
   used: the login gets nothing, the event log names the folder or file and
   why, and a read answers the code of a file it cannot open (of a missing
   folder for something else where the folder should be). Each case builds
   its own tree: <base>/w holds the wallet; owners other than this user are
   faked where the descriptor is examined, or made for real under root. */
TEST_F(MksStore, UntrustedWalletsAreRefusedWithTheReason)
{
    write(MksWallet{});
    // Kept as bytes, so each case can plant the same good wallet in its own tree without running
    // the writer again.
    const std::string good = ziz_test::read_file(dir_.file("zuzeviro.prikey"));
    ASSERT_FALSE(good.empty());
    const std::string another = ziz_test::other_owner_words();

    // Whose ownership the seam pretends, and of what. Faking it lets these cases run without root.
    enum class Fake { none, file_other, folder_other, file_root };
    // One way of arranging the tree and what must come of it: the warning's words and the read's
    // code.
    struct Case {
        const char* what;
        void (*arrange)(const std::string& base);
        const char* folder; /* looked up, below base */
        bool names_file;    /* the warning is about the file, else the folder */
        std::string words;  /* empty: the wallet is used */
        int32_t code;
        Fake fake;
        // Set where arrange really changes the owner, which takes root; such a case is passed over
        // for other users.
        bool root_only;
    };
    // For the cases in which the tree stays good and only the faked owner matters.
    auto none = [](const std::string&) {};
    // Each row spoils one thing and leaves the rest good; the links, for instance, lead to a sound
    // wallet, so being a link is the sole ground for refusal. The sticky bit makes a difference
    // only on the folder above: there it lets a group-writable folder pass, while on the wallet's
    // own folder it does not help.
    const Case cases[] = {
        {"the file is a link to a good wallet",
         [](const std::string& b) {
             ::rename((b + "/w/zuzeviro.prikey").c_str(), (b + "/elsewhere").c_str());
             ::symlink((b + "/elsewhere").c_str(), (b + "/w/zuzeviro.prikey").c_str());
         },
         "w", true, "is a symbolic link", MKSTORE_EC_OPEN_FILE, Fake::none, false},
        {"the folder is a link to a good folder",
         [](const std::string& b) { ::symlink((b + "/w").c_str(), (b + "/lnk").c_str()); },
         "lnk", false, "is a symbolic link", MKSTORE_EC_OPEN_FILE, Fake::none, false},
        {"group may write the file",
         [](const std::string& b) { ::chmod((b + "/w/zuzeviro.prikey").c_str(), 0620); }, "w",
         true, "is writable by group or others", MKSTORE_EC_OPEN_FILE, Fake::none, false},
        {"others may read the file",
         [](const std::string& b) { ::chmod((b + "/w/zuzeviro.prikey").c_str(), 0604); }, "w",
         true, "is readable by group or others", MKSTORE_EC_OPEN_FILE, Fake::none, false},
        {"group may write the folder, sticky or not",
         [](const std::string& b) { ::chmod((b + "/w").c_str(), 01770); }, "w", false,
         "is writable by group or others", MKSTORE_EC_OPEN_FILE, Fake::none, false},
        {"group may write the folder holding it, which is not sticky",
         [](const std::string& b) { ::chmod(b.c_str(), 0770); }, "w", false,
         "is in a folder that is writable by group or others and is not sticky",
         MKSTORE_EC_OPEN_FILE, Fake::none, false},
        {"a FIFO in place of the file",
         [](const std::string& b) {
             ::unlink((b + "/w/zuzeviro.prikey").c_str());
             ::mkfifo((b + "/w/zuzeviro.prikey").c_str(), 0600);
         },
         "w", true, "is not a regular file", MKSTORE_EC_OPEN_FILE, Fake::none, false},
        {"a plain file in place of the folder",
         [](const std::string& b) { ::rename((b + "/w/zuzeviro.prikey").c_str(), (b + "/p").c_str()); },
         "p", false, "is not a folder", MKSTORE_EC_NO_DIR, Fake::none, false},
        {"another user owns the file", none, "w", true, another, MKSTORE_EC_OPEN_FILE,
         Fake::file_other, false},
        {"another user owns the folder", none, "w", false, another, MKSTORE_EC_OPEN_FILE,
         Fake::folder_other, false},
        {"another user owns the file, for real",
         [](const std::string& b) {
             ::chown((b + "/w/zuzeviro.prikey").c_str(), ziz_test::other_owner(), ::getegid());
         },
         "w", true, another, MKSTORE_EC_OPEN_FILE, Fake::none, true},
        /* What stays trusted. */
        {"group may write the holding folder, which is sticky",
         [](const std::string& b) { ::chmod(b.c_str(), 01770); }, "w", false, "", 0, Fake::none,
         false},
        {"root owns the file", none, "w", true, "", 0, Fake::file_root, false},
        {"the file is read-only to its owner",
         [](const std::string& b) { ::chmod((b + "/w/zuzeviro.prikey").c_str(), 0400); }, "w",
         true, "", 0, Fake::none, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.root_only && ::geteuid() != 0)
            continue;
        // A new tree for each case, because the arrangements are not undone.
        ziz_test::TempDir tree;
        const std::string base = tree.path();
        ASSERT_EQ(::mkdir((base + "/w").c_str(), 0700), 0);
        tree.write("w/zuzeviro.prikey", good);
        ::chmod((base + "/w/zuzeviro.prikey").c_str(), 0600);
        // Taken before arrange, which in some cases moves the wallet away or replaces it, so that
        // looking the name up afterwards would fail or name something else.
        const ziz_test::JudgedId target = ziz_test::judged_id(
            base + (c.fake == Fake::folder_other ? "/w" : "/w/zuzeviro.prikey"));
        c.arrange(base);

        ziz_test::ScopedSeam seam;
        // Put in place after the tree is arranged, and active for both the lookup and the read
        // below. Of the faked owners only root, uid 0, is accepted.
        if (c.fake != Fake::none)
            ziz_test::fake_owner(seam, target, c.fake == Fake::file_root ? 0 : ziz_test::other_owner());
        const std::string folder = base + "/" + c.folder;
        // The path the warning must show: the one that was looked up, not the target of a link.
        const std::string named = c.names_file ? folder + "/zuzeviro.prikey" : folder;
        {
            // The capture ends with this block, so the second read further down cannot add to the
            // count of lines.
            ziz_test::LogCapture log;
            const Found f = lookup("prod_db", 1, folder);
            if (c.words.empty()) {
                EXPECT_EQ(f.result, 1);
                EXPECT_EQ(f.user, "alice");
                // A wallet that is used must leave no warning behind.
                EXPECT_EQ(log.lines_with(": it is not used.").size(), 0u);
            } else {
                EXPECT_EQ(f.result, 0);
                EXPECT_EQ(f.user, "");
                EXPECT_EQ(f.password, "");
                const std::string line = std::string(c.names_file ? "wallet file" : "wallet folder") +
                                         " '" + named + "' " + c.words + ": it is not used.";
                // Exactly one line: the refusal is logged, and not repeated on the way out.
                EXPECT_EQ(log.lines_with(line).size(), 1u) << line;
            }
        }
        // Reads the same tree again for the code, which lookup does not pass on.
        EXPECT_EQ(read_code(1, folder), c.code);
    }
}

TEST_F(MksStore, WalletFolderRules)
{
    // A null path means the result is not compared. The longest folder accepted has 236 characters
    // (the slash and 235 more); with 237 it is refused, as room is needed for the file name that
    // is added.
    struct {
        std::string folder;
        int32_t code;
        const char* path;
    } const cases[] = {
        {"", MKSTORE_EC_DIR_TOO_LONG, ""},
        {"/w/", 0, "/w/zuzeviro.prikey"},
        {"rel/dir", 0, "rel/dir/zuzeviro.prikey"},
        {"/" + std::string(235, 'a'), 0, nullptr},
        {"/" + std::string(236, 'a'), MKSTORE_EC_DIR_TOO_LONG, ""},
        {"/" + std::string(256, 'a'), MKSTORE_EC_DIR_TOO_LONG, ""},
    };
    for (const auto& c : cases) {
        mkstore_ctl_info ctx;
        mkstore_ctl_info_init(nullptr, &ctx);
        EXPECT_EQ(mkstore_parse_cmd_wrl(&ctx, c.folder.c_str()), c.code) << c.folder.size();
        if (c.code == 0 && c.path != nullptr) {
            EXPECT_STREQ(ctx.file_path, c.path);
        }
        if (c.code == 0) {
            // A context takes one location: even a different folder is refused once one has been
            // accepted.
            EXPECT_EQ(mkstore_parse_cmd_wrl(&ctx, "/other"), MKSTORE_EC_DUP_CMD);
        }
        mkstore_ctl_info_destroy(&ctx);
    }
}

TEST_F(MksStore, InteractiveReadChecksThePasswordAndPrints)
{
    write(MksWallet{});
    // This switch is global to the process, so it is put back at the end for the tests that
    // follow.
    const int32_t saved = enable_aq_print;
    enable_aq_print = 1;
    // The second password differs only in the case of its first letter, so the check must be
    // exact, unlike that of service names.
    for (const char* pwd : {"Wallet#Pass1", "wallet#Pass1"}) {
        mkstore_ctl_info ctx;
        mkstore_ctl_info_init(nullptr, &ctx);
        // An interactive read verifies the given password against the wallet; the reads elsewhere
        // in these tests give none and still succeed.
        ctx.interactive = 1;
        ctx.wallet_pwd = pwd;
        ASSERT_EQ(mkstore_parse_cmd_wrl(&ctx, dir_.path().c_str()), 0);
        testing::internal::CaptureStderr();
        const int32_t rc = mkstore_ctl_read_from_file(&ctx);
        const std::string err = testing::internal::GetCapturedStderr();
        if (std::strcmp(pwd, "Wallet#Pass1") == 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(err, "");
            EXPECT_EQ(ctx.service_count, 2);
            // The entry's number shows which of the two was found; the letter case of the name
            // does not matter.
            EXPECT_EQ(mkstore_find_service_by_name(&ctx, "test")->entry_word, 0);
            EXPECT_EQ(mkstore_find_service_by_name(&ctx, "PROD_db")->entry_word, 7);
            EXPECT_EQ(mkstore_find_service_by_name(&ctx, "prod_d"), nullptr);
            /* A read context returns at once the second time. */
            EXPECT_EQ(mkstore_ctl_read_from_file(&ctx), 0);
        } else {
            EXPECT_EQ(rc, MKSTORE_EC_INVALID_MAC);
            // The number in the message is the refusal's code, followed by the text for it.
            EXPECT_EQ(err, "mkstore-86531: Invalid MAC for Wallet. Wallet verification failed.\n");
        }
        mkstore_ctl_info_destroy(&ctx);
    }
    /* The version shows in its message; nothing prints when not
       interactive. */
    std::vector<uint8_t> b = bytes();
    // The format version is outside the part that the head's CRC covers, so nothing needs mending
    // for the reader to reach it.
    b[64] = 3;
    put(b);
    mkstore_ctl_info ctx;
    mkstore_ctl_info_init(nullptr, &ctx);
    // No password is set this time; the version is refused without one.
    ctx.interactive = 1;
    ASSERT_EQ(mkstore_parse_cmd_wrl(&ctx, dir_.path().c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(mkstore_ctl_read_from_file(&ctx), MKSTORE_EC_VERSION);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "mkstore-86540: File version too high. Version: 3.\n");
    mkstore_ctl_info_destroy(&ctx);
    testing::internal::CaptureStderr();
    // read_code leaves the context non-interactive, so nothing may be printed although the global
    // switch is still on.
    EXPECT_EQ(read_code(), MKSTORE_EC_VERSION);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    enable_aq_print = saved;
}

// Checks the head both ways: one laid out by hand is read by the library, and one built by the
// library is checked byte by byte. A shared mistake in writing and reading could otherwise pass.
TEST(MksZqfHead, HandWrittenHeadAndBuiltHead)
{
    /* "ZQFILE", type 0x63000006, version 0x01020304, 2026-12-16 23:59:59,
       zeros, and the CRC-32 of bytes 0..59 by the independent CRC above. */
    zqf_head h{};
    // Numbers are stored lowest byte first: the year 2026 is 0x07EA and appears as EA 07. These 21
    // bytes are followed by zeros up to the CRC at 60.
    const uint8_t fields[] = {'Z', 'Q', 'F', 'I', 'L', 'E', 0x06, 0x00, 0x00, 0x63, 0x04,
                              0x03, 0x02, 0x01, 0xEA, 0x07, 12, 16, 23, 59, 59};
    std::memcpy(h.bytes, fields, sizeof fields);
    std::vector<uint8_t> v(h.bytes, h.bytes + 64);
    mks_put_u32(v, 60, mks_crc32(v.data(), 60));
    std::memcpy(h.bytes, v.data(), 64);
    EXPECT_EQ(zqf_file_is_valid(&h, ZQF_TYPE_WALLET), 1);
    // A sound head of another type is refused: the caller has to ask for the type it expects.
    EXPECT_EQ(zqf_file_is_valid(&h, 0x63000005), 0);
    uint32_t type = 0, version = 0;
    // Room for exactly the 19 characters of the date and time and the terminator.
    char text[20];
    zqf_resolve_head_info(&h, &type, &version, text);
    EXPECT_EQ(type, ZQF_TYPE_WALLET);
    EXPECT_EQ(version, 0x01020304u);
    EXPECT_STREQ(text, "2026-12-16 23:59:59");

    // Tries both ends of the accepted range, 0x63000000 to 0x63000006, and the value just outside
    // each.
    for (uint32_t t : {0x62FFFFFFu, 0x63000000u, 0x63000006u, 0x63000007u})
        EXPECT_EQ(zqf_file_type_is_valid(t), t >= 0x63000000u && t <= 0x63000006u) << t;

    zqf_head built;
    zqf_build_head(&built, 0x63000002);
    EXPECT_EQ(std::memcmp(built.bytes, "ZQFILE", 6), 0);
    EXPECT_EQ(built.bytes[6], 2);
    EXPECT_EQ(built.bytes[9], 0x63);
    // The stored CRC is put together lowest byte first and compared with the test's own
    // calculation, not with the library's.
    EXPECT_EQ(mks_crc32(built.bytes, 60),
              static_cast<uint32_t>(built.bytes[60] | built.bytes[61] << 8 |
                                    built.bytes[62] << 16 | built.bytes[63] << 24));
    // The fields end at byte 20; the rest up to the CRC must be zero, because the reader refuses a
    // head with anything else there.
    for (int i = 21; i < 60; ++i)
        EXPECT_EQ(built.bytes[i], 0) << i;
    EXPECT_EQ(zqf_file_is_valid(&built, 0x63000002), 1);
    EXPECT_EQ(zqf_file_is_valid(&built, ZQF_TYPE_WALLET), 0);
}

// The codes run downwards from -86500 to -86541. The numbers just outside at both ends have no
// text and answer null, which a caller must check before printing.
TEST(MksMessages, TextsByCode)
{
    EXPECT_STREQ(mkstore_err_text(-86500), "No wallet location specified.");
    EXPECT_STREQ(mkstore_err_text(-86529), "Failed to check file.");
    EXPECT_STREQ(mkstore_err_text(-86536), "Wallet entries: ");
    EXPECT_STREQ(mkstore_err_text(-86541), "Password missing.");
    EXPECT_EQ(mkstore_err_text(-86499), nullptr);
    EXPECT_EQ(mkstore_err_text(-86542), nullptr);
}

}  // namespace
