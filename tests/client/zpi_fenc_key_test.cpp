/* The private key files of column encryption (./femks/<name>_rsa_private.pem)
   are used only when nobody but this user or root can have put them in
   place, and the key used is the one in the file that was judged: a name
   swapped after the judgement, links, files and folders open to others and
   files of other owners are refused, each named in the event log with the
   reason. Keys come from `openssl genrsa`, column keys are sealed by
   `openssl pkeyutl` with OAEP, as a server hands them out. */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "client/module.h"
#include "client/zpi_fenc.h"
#include "client/zpi_init.h"
#include "command.h"
#include "crypto/cyt_lib.h"
#include "judged_file_seam.h"
#include "log_capture.h"
#include "seam.h"
#include "temp_dir.h"

namespace {

constexpr char kFkClear[] = "0123456789abcdef";

/* The running library (started here when no test before did), two RSA
   keys, "ours" and "theirs", and a column key sealed for ours. */
class FencKeyFile : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        started_here_ = zpi_mdl_get_initialized() == 0;
        if (started_here_)
            zpi_module_init();
        keys_ = new ziz_test::TempDir();
        for (const char* who : {"ours", "theirs"})
            ziz_test::run_command("openssl genrsa -out " + keys_->file(who) + " 2048 2>/dev/null");
        ours_ = ziz_test::read_file(keys_->file("ours"));
        theirs_ = ziz_test::read_file(keys_->file("theirs"));
        keys_->write("clear", kFkClear);
        ziz_test::run_command("openssl pkeyutl -encrypt -inkey " + keys_->file("ours") +
                              " -pkeyopt rsa_padding_mode:oaep -in " + keys_->file("clear") +
                              " -out " + keys_->file("sealed") + " 2>/dev/null");
        sealed_ = ziz_test::read_file(keys_->file("sealed"));
    }
    static void TearDownTestSuite()
    {
        delete keys_;
        keys_ = nullptr;
        if (started_here_)
            zpi_module_deinit();
    }
    void SetUp() override
    {
        ASSERT_NE(cyt_get_ssl_lib()->handle, nullptr) << "libcrypto is not loaded";
        ASSERT_FALSE(ours_.empty() || theirs_.empty() || sealed_.empty())
            << "openssl could not make the keys";
    }

    /* A key name no earlier case used: loaded keys stay cached by name. */
    static std::string fresh_name()
    {
        static int serial = 0;
        return "FKEY" + std::to_string(++serial);
    }

    /* The column key opened with the named private key, in the working
       folder's ./femks: the code, and the clear key in out. */
    static int32_t open_key(const std::string& name, char* out)
    {
        return zpi_decrypt_feck(name.c_str(), reinterpret_cast<const uint8_t*>(sealed_.data()),
                                static_cast<uint32_t>(sealed_.size()), out);
    }

    /* A tree whose ./femks (0700) holds ours as name's RSA key (0600),
       made the working folder for the life of the object. */
    struct Tree {
        explicit Tree(const std::string& name)
            : key_name(name + "_rsa_private.pem"), key(dir.file("femks/" + key_name))
        {
            EXPECT_EQ(::mkdir(dir.file("femks").c_str(), 0700), 0);
            dir.write("femks/" + key_name, ours_);
            ::chmod(key.c_str(), 0600);
        }
        ziz_test::TempDir dir;
        std::string key_name;
        std::string key;
        ziz_test::ScopedCwd cwd{dir.path()};
    };

    static inline bool started_here_ = false;
    static inline ziz_test::TempDir* keys_ = nullptr;
    static inline std::string ours_;
    static inline std::string theirs_;
    static inline std::string sealed_;
};

/* Someone who swaps the key file's name for his own key once the file has
   been judged (his file renamed into place, or the name turned into a link
   to it) does not get his key used: the column key still opens with ours.
   The swap is made inside the judgement, when the key file's descriptor is
   examined; afterwards the name does lead to his key. */
TEST_F(FencKeyFile, NameSwappedAfterTheJudgementIsNotUsed)
{
    for (const ziz_test::NameSwap& c : ziz_test::kNameSwaps) {
        SCOPED_TRACE(c.what);
        const std::string name = fresh_name();
        Tree tree(name);
        const std::string planted = tree.dir.write("planted.pem", theirs_);
        ::chmod(planted.c_str(), 0600);
        ziz_test::ScopedSeam seam;
        const auto swapped = ziz_test::swap_after_judgement(
            seam, ziz_test::judged_id(tree.key), [&] { c.swap(planted, tree.key); });
        char out[ZPI_FENC_CLEAR_MAX + 1];
        const int32_t rc = open_key(name, out);
        seam.restore();
        EXPECT_TRUE(*swapped) << "the key file was not examined on an open descriptor";
        EXPECT_EQ(rc, ZPI_FENC_OK);
        EXPECT_STREQ(out, kFkClear);
        EXPECT_TRUE(ziz_test::read_file(tree.key) == theirs_) << "the swap did not happen";
    }
}

/* Key files and folders that another user could have put in place or
   changed are not used: the key does not open (-70108), nothing is cached,
   and the event log names the folder or file and why. Owners other than
   this user are faked where the descriptor is examined. */
TEST_F(FencKeyFile, UntrustedKeyFilesAreRefusedWithTheReason)
{
    const std::string another = ziz_test::other_owner_words();
    enum class Fake { none, file_other, folder_other, file_root };
    struct Case {
        const char* what;
        void (*arrange)(const std::string& key_name);
        bool names_file;   /* the warning is about the file, else the folder */
        std::string words; /* empty: no warning */
        int32_t code;
        Fake fake;
    };
    auto none = [](const std::string&) {};
    const Case cases[] = {
        {"the key file is a link to a good key",
         [](const std::string& k) {
             ::rename(("femks/" + k).c_str(), "elsewhere.pem");
             ::symlink("../elsewhere.pem", ("femks/" + k).c_str());
         },
         true, "is a symbolic link", ZPI_EFENC_GET_FEMK, Fake::none},
        {"the key folder is a link to a good folder",
         [](const std::string&) {
             ::rename("femks", "real");
             ::symlink("real", "femks");
         },
         false, "is a symbolic link", ZPI_EFENC_GET_FEMK, Fake::none},
        {"group may write the key file",
         [](const std::string& k) { ::chmod(("femks/" + k).c_str(), 0620); }, true,
         "is writable by group or others", ZPI_EFENC_GET_FEMK, Fake::none},
        {"others may read the key file",
         [](const std::string& k) { ::chmod(("femks/" + k).c_str(), 0604); }, true,
         "is readable by group or others", ZPI_EFENC_GET_FEMK, Fake::none},
        {"group may write the key folder", [](const std::string&) { ::chmod("femks", 0770); },
         false, "is writable by group or others", ZPI_EFENC_GET_FEMK, Fake::none},
        {"group may write the working folder, which is not sticky",
         [](const std::string&) { ::chmod(".", 0770); }, false,
         "is in a folder that is writable by group or others and is not sticky",
         ZPI_EFENC_GET_FEMK, Fake::none},
        {"a FIFO in place of the key file",
         [](const std::string& k) {
             ::unlink(("femks/" + k).c_str());
             ::mkfifo(("femks/" + k).c_str(), 0600);
         },
         true, "is not a regular file", ZPI_EFENC_GET_FEMK, Fake::none},
        {"another user owns the key file", none, true, another, ZPI_EFENC_GET_FEMK,
         Fake::file_other},
        {"another user owns the key folder", none, false, another, ZPI_EFENC_GET_FEMK,
         Fake::folder_other},
        /* No folder is no key, and says nothing. */
        {"no key folder",
         [](const std::string& k) {
             ::unlink(("femks/" + k).c_str());
             ::rmdir("femks");
         },
         false, "", ZPI_EFENC_GET_FEMK, Fake::none},
        /* What stays trusted. */
        {"group may write the working folder, which is sticky",
         [](const std::string&) { ::chmod(".", 01770); }, false, "", ZPI_FENC_OK, Fake::none},
        {"root owns the key file", none, true, "", ZPI_FENC_OK, Fake::file_root},
        {"the key file is read-only to its owner",
         [](const std::string& k) { ::chmod(("femks/" + k).c_str(), 0400); }, true, "",
         ZPI_FENC_OK, Fake::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = fresh_name();
        Tree tree(name);
        const ziz_test::JudgedId target =
            ziz_test::judged_id(c.fake == Fake::folder_other ? "femks" : tree.key);
        c.arrange(tree.key_name);

        ziz_test::ScopedSeam seam;
        if (c.fake != Fake::none)
            ziz_test::fake_owner(seam, target, c.fake == Fake::file_root ? 0 : ziz_test::other_owner());
        ziz_test::LogCapture log;
        char out[ZPI_FENC_CLEAR_MAX + 1];
        EXPECT_EQ(open_key(name, out), c.code);
        seam.restore();
        if (c.code == ZPI_FENC_OK) {
            EXPECT_STREQ(out, kFkClear);
            EXPECT_TRUE(zpi_fenc_prikey_cached(name.c_str()));
        } else {
            EXPECT_STREQ(out, "");
            EXPECT_FALSE(zpi_fenc_prikey_cached(name.c_str()));
        }
        if (c.words.empty()) {
            EXPECT_EQ(log.lines_with(": it is not used.").size(), 0u);
        } else {
            const std::string line =
                c.names_file ? "column key file './femks/" + tree.key_name + "' " + c.words
                             : "column key folder './femks' " + c.words;
            EXPECT_EQ(log.lines_with(line + ": it is not used.").size(), 1u) << line;
        }
    }
}

}  // namespace
