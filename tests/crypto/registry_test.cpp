/* The cipher registry: the built-in rows as the system numbers them, the
   lookups, the predicates, the AES names, the password-hash choice and the
   name lists. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "crypto/cyt.h"
#include "log_capture.h"

namespace {

// Holds the built-in cipher rows to a hand-written copy and checks what is derived from them:
// lookups by id and name, predicates, mode texts, AES names, name lists and the password-hash
// choice. The copy is compared by position, so a row that is moved fails just like a row that is
// changed. Lookups must return pointers into the same table that cyt_get_syscips hands out. Later
// tests rely on this order as well, through fixed indexes and through lists that keep the table's
// sequence. Roles that no built-in row has are tested on rows made on the stack.
struct Row {
    uint32_t id;
    const char* name;
    // In this table kind 1 marks block ciphers, 2 the stream cipher RC4 and 4 digests. For a
    // digest the key column holds the digest length, such as 20 for SHA1. The extend column equals
    // the block size for ECB and CBC with padding and is 0 elsewhere.
    int kind, block, key, extend, mode;
};

/* Written out by hand from the system's table, in its order. */
const Row kRows[] = {
    {65, "SM4_ECB", 1, 16, 16, 16, 1},       {66, "SM4_CBC", 1, 16, 16, 16, 2},
    {68, "SM4_CFB", 1, 16, 16, 0, 4},        {72, "SM4_OFB", 1, 16, 16, 0, 8},
    {96, "SM4_ECB_NOPAD", 1, 16, 16, 0, 32}, {80, "SM4_CBC_NOPAD", 1, 16, 16, 0, 16},
    {129, "DES_ECB", 1, 8, 8, 8, 1},         {130, "DES_CBC", 1, 8, 8, 8, 2},
    {132, "DES_CFB", 1, 8, 8, 0, 4},         {136, "DES_OFB", 1, 8, 8, 0, 8},
    {257, "DESEDE_ECB", 1, 8, 16, 8, 1},     {258, "DESEDE_CBC", 1, 8, 16, 8, 2},
    {260, "DESEDE_CFB", 1, 8, 16, 0, 4},     {264, "DESEDE_OFB", 1, 8, 16, 0, 8},
    {4865, "DESEDE_3KEY_ECB", 1, 8, 24, 8, 1}, {4866, "DESEDE_3KEY_CBC", 1, 8, 24, 8, 2},
    {4868, "DESEDE_3KEY_CFB", 1, 8, 24, 0, 4}, {4872, "DESEDE_3KEY_OFB", 1, 8, 24, 0, 8},
    {513, "AES128_ECB", 1, 16, 16, 16, 1},   {514, "AES128_CBC", 1, 16, 16, 16, 2},
    {516, "AES128_CFB", 1, 16, 16, 0, 4},    {517, "AES128_CFB1", 1, 16, 16, 0, 5},
    {518, "AES128_CFB8", 1, 16, 16, 0, 6},   {520, "AES128_OFB", 1, 16, 16, 0, 8},
    {1025, "AES192_ECB", 1, 16, 24, 16, 1},  {1026, "AES192_CBC", 1, 16, 24, 16, 2},
    {1028, "AES192_CFB", 1, 16, 24, 0, 4},   {1029, "AES192_CFB1", 1, 16, 24, 0, 5},
    {1030, "AES192_CFB8", 1, 16, 24, 0, 6},  {1032, "AES192_OFB", 1, 16, 24, 0, 8},
    {2049, "AES256_ECB", 1, 16, 32, 16, 1},  {2050, "AES256_CBC", 1, 16, 32, 16, 2},
    {2052, "AES256_CFB", 1, 16, 32, 0, 4},   {2053, "AES256_CFB1", 1, 16, 32, 0, 5},
    {2054, "AES256_CFB8", 1, 16, 32, 0, 6},  {2056, "AES256_OFB", 1, 16, 32, 0, 8},
    {4096, "RC4", 2, 0, 16, 0, 0},           {4352, "MD5", 4, 0, 16, 0, 0},
    {4608, "SHA1", 4, 0, 20, 0, 0},          {2176, "SHA224", 4, 0, 28, 0, 0},
    {2304, "SHA256", 4, 0, 32, 0, 0},        {2432, "SHA384", 4, 0, 48, 0, 0},
    {2560, "SHA512", 4, 0, 64, 0, 0},        {160, "DES_ECB_NOPAD", 1, 8, 8, 0, 32},
    {144, "DES_CBC_NOPAD", 1, 8, 8, 0, 16},  {288, "DESEDE_ECB_NOPAD", 1, 8, 16, 0, 32},
    {272, "DESEDE_CBC_NOPAD", 1, 8, 16, 0, 16}, {4896, "DESEDE_3KEY_ECB_NOPAD", 1, 8, 24, 0, 32},
    {4880, "DESEDE_3KEY_CBC_NOPAD", 1, 8, 24, 0, 16}, {544, "AES128_ECB_NOPAD", 1, 16, 16, 0, 32},
    {528, "AES128_CBC_NOPAD", 1, 16, 16, 0, 16}, {1056, "AES192_ECB_NOPAD", 1, 16, 24, 0, 32},
    {1040, "AES192_CBC_NOPAD", 1, 16, 24, 0, 16}, {2080, "AES256_ECB_NOPAD", 1, 16, 32, 0, 32},
    {2064, "AES256_CBC_NOPAD", 1, 16, 32, 0, 16}, {2688, "SM3", 4, 0, 32, 0, 0},
};

TEST(CytRegistry, BuiltInRowsInTableOrder)
{
    // A start value that no table can have, so the 56 must come from the call.
    int32_t count = -1;
    const cyt_cipher_info* rows = cyt_get_syscips(&count);
    ASSERT_EQ(count, 56);
    ASSERT_EQ(cyt_get_syscips_length(), 56);
    ASSERT_EQ(std::size(kRows), 56u);
    // The count is optional: a null pointer is accepted and the same table returned.
    EXPECT_EQ(cyt_get_syscips(nullptr), rows);
    for (size_t i = 0; i < std::size(kRows); ++i) {
        SCOPED_TRACE(kRows[i].name);
        EXPECT_EQ(rows[i].id, kRows[i].id);
        EXPECT_STREQ(rows[i].name, kRows[i].name);
        EXPECT_EQ(rows[i].kind, kRows[i].kind);
        EXPECT_EQ(rows[i].block_size, uint32_t(kRows[i].block));
        EXPECT_EQ(rows[i].key_size, uint32_t(kRows[i].key));
        EXPECT_EQ(rows[i].extend_size, uint32_t(kRows[i].extend));
        EXPECT_EQ(rows[i].work_mode, kRows[i].mode);
        // Built-in rows belong to no external library.
        EXPECT_EQ(rows[i].lib, nullptr);
        // Every row is found by its id and by its name in other letter case.
        EXPECT_EQ(cyt_find_cipher_by_id(kRows[i].id), &rows[i]);
        std::string lower(kRows[i].name);
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Comparing addresses, not contents, proves that the lookup returns the table's own row
        // and not a copy.
        EXPECT_EQ(cyt_find_cipher_by_name(lower.c_str()), &rows[i]);
        // Encryption ids are the algorithm part plus the mode part.
        if (kRows[i].kind == 1 && kRows[i].id >= 0x80) {
            // For example 2050 is 2048 + 2 for AES256 in CBC, and 4896 is 4864 + 32 for three-key
            // DESEDE in ECB without padding. The SM4 ids, 65 to 96, lie below the limit and are
            // left out of this comparison.
            EXPECT_EQ(kRows[i].id & CYT_MODE_MASK, uint32_t(kRows[i].mode));
        }
    }
}

TEST(CytRegistry, LookupsThatFindNothing)
{
    // Values below, between and above the ids in use. 5000 is also the id given to the made-up
    // external row further down; it is not registered here.
    struct {
        uint32_t id;
    } ids[] = {{0}, {1}, {64}, {4999}, {5000}, {5001}, {0xFFFFFFFFu}};
    for (auto& c : ids)
        EXPECT_EQ(cyt_find_cipher_by_id(c.id), nullptr) << c.id;
    // Names must match over their whole length: a prefix, a blank at either end or one extra
    // letter finds nothing. Only letter case is ignored.
    for (const char* name : {"", "aes256", "aes256_cbc ", " AES256_CBC", "AES256_CBCX", "SM"})
        EXPECT_EQ(cyt_find_cipher_by_name(name), nullptr) << "'" << name << "'";
    EXPECT_EQ(cyt_find_cipher_by_name(nullptr), nullptr);
    const cyt_cipher_info* row = cyt_find_cipher_by_name("aes256_cbc");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->id, 2050u);
    // Six SM4, four DES, eight DESEDE, six AES128 and six AES192 rows make 30, then AES256_ECB
    // stands at index 30 and AES256_CBC at 31.
    EXPECT_EQ(row - cyt_get_syscips(nullptr), 31);
}

TEST(CytRegistry, WorkModeTexts)
{
    // The modes 1 to 32 are single bits apart from 5 and 6, the narrow CFB forms; gaps such as 3,
    // 7 and 63 must not be read as combinations of bits. From 64 to 70 the modes name roles,
    // several of which share the text SPECIAL.
    struct {
        int mode;
        const char* text;
    } cases[] = {{0, "DEFAULT"},  {1, "ECB"},     {2, "CBC"},        {3, "UNKNOWN"},  {4, "CFB"},
                 {5, "CFB1"},     {6, "CFB8"},    {7, "UNKNOWN"},    {8, "OFB"},      {16, "CBC_NOPAD"},
                 {32, "ECB_NOPAD"}, {63, "UNKNOWN"}, {64, "EXTKEY"}, {65, "SPECIAL"}, {66, "SPECIAL"},
                 {67, "KEY_ID"},  {68, "SPECIAL"}, {69, "SPECIAL"},   {70, "KWMM"},    {71, "UNKNOWN"},
                 {255, "UNKNOWN"}};
    for (auto& c : cases)
        EXPECT_STREQ(cyt_get_work_mode(static_cast<uint8_t>(c.mode)), c.text) << c.mode;
}

TEST(CytRegistry, AesNames)
{
    // The text is read as three parts joined by hyphens. The first part may be something other
    // than aes, as x-128-ecb shows, but the size and the mode must match in full: cfb and cfb128
    // mean the same mode, while cfb16, cfb1280 and cbcx are refused with -1. Letter case does not
    // matter.
    struct {
        const char* text;
        int32_t id;
    } cases[] = {
        {"aes-128-cbc", 514},   {"AES-256-CFB128", 2052}, {"aes-192-cfb1", 1029},
        {"aes-192-cfb16", -1},  {"aes-512-cbc", -1},      {"x-128-ecb", 513},
        {"aes-256-OFB", 2056},  {"aes-128-cfb8", 518},    {"aes-192-ecb", 1025},
        {"aes-256-cfb", 2052},  {"aes-128-cb", -1},       {"aes-128-", -1},
        {"aes-128", -1},        {"aes128-cbc", -1},       {"aes", -1},
        {"", -1},               {"aes-128_cbc", -1},      {"aes-128-ctr", -1},
        {"aes-128-cbcx", -1},   {"aes-128-cfb1280", -1},
    };
    for (auto& c : cases)
        EXPECT_EQ(cyt_get_aes_cipher(c.text), c.id) << c.text;
    EXPECT_EQ(cyt_get_aes_cipher(nullptr), -1);
}

TEST(CytRegistry, PredicatesOnBuiltInRows)
{
    // mode -> is_nopad, is_ECB, need_iv
    struct {
        // RC4 separates the first two columns: it encrypts but is no block cipher. The digests
        // separate hash from encrypt.
        uint32_t id;
        int encrypt, block, hash, nopad, ecb, iv;
    } cases[] = {
        {CYT_SM4_ECB, 1, 1, 0, 0, 1, 0},        {CYT_AES128_CBC, 1, 1, 0, 0, 0, 1},
        {CYT_AES256_CFB1, 1, 1, 0, 0, 0, 1},    {CYT_DES_OFB, 1, 1, 0, 0, 0, 1},
        {CYT_AES256_ECB_NOPAD, 1, 1, 0, 1, 1, 0}, {CYT_DESEDE_CBC_NOPAD, 1, 1, 0, 1, 0, 0},
        {CYT_RC4, 1, 0, 0, 0, 0, 0},            {CYT_SHA256, 0, 0, 1, 0, 0, 0},
        {CYT_SM3, 0, 0, 1, 0, 0, 0},
    };
    for (auto& c : cases) {
        const cyt_cipher_info* r = cyt_find_cipher_by_id(c.id);
        ASSERT_NE(r, nullptr) << c.id;
        EXPECT_EQ(cyt_cipher_is_encrypt(r), c.encrypt) << c.id;
        EXPECT_EQ(cyt_cipher_is_sym_block_encrypt(r), c.block) << c.id;
        EXPECT_EQ(cyt_cipher_is_hash(r), c.hash) << c.id;
        // For these built-in rows the two hash predicates agree; they part only for the external
        // kind 4 row with mode 'D' in the next test.
        EXPECT_EQ(cyt_cipher_is_hash_auth(r), c.hash) << c.id;
        EXPECT_EQ(cyt_cipher_is_hmac(r), 0) << c.id;
        EXPECT_EQ(cyt_cipher_is_nopad(r), c.nopad) << c.id;
        EXPECT_EQ(cyt_cipher_is_ECB(r), c.ecb) << c.id;
        EXPECT_EQ(cyt_cipher_need_iv(r), c.iv) << c.id;
        // Padding value 1 is valid only on rows without padding and 2 only on the others, digests
        // and RC4 included. A value such as 7 is not checked against the row and passes.
        EXPECT_EQ(cyt_is_valid_on_pad(r, 1), c.nopad) << c.id;
        EXPECT_EQ(cyt_is_valid_on_pad(r, 2), 1 - c.nopad) << c.id;
        EXPECT_EQ(cyt_is_valid_on_pad(r, 7), 1) << c.id;
    }
}

TEST(CytRegistry, PredicatesOnExternalRoles)
{
    // The roles of external rows, on rows made for the purpose.
    struct {
        // The mode is written as a letter: '@' is 64 and 'F' is 70, the same numbers as in the
        // mode texts. Updating a key is allowed for both 'A' and 'E', but only 'A' is a storekey
        // row, so the two predicates must not be merged.
        uint8_t kind, mode;
        int hash, hash_auth, hmac, nopad, trans, extkey, storekey, update_key, kwmm;
    } cases[] = {
        {4, 'D', 0, 1, 0, 0, 0, 0, 0, 0, 0}, {5, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0},
        {1, '@', 0, 0, 0, 1, 0, 1, 0, 0, 0}, {1, 'A', 0, 0, 0, 0, 0, 0, 1, 1, 0},
        {1, 'B', 0, 0, 0, 0, 1, 0, 0, 0, 0}, {1, 'E', 0, 0, 0, 0, 0, 0, 0, 1, 0},
        {1, 'F', 0, 0, 0, 0, 0, 0, 0, 0, 1}, {4, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0},
    };
    for (auto& c : cases) {
        // Apart from kind and mode the rows are identical and have no library, so differing
        // answers can come only from those two fields.
        cyt_cipher_info r{5000, "EXT", c.kind, 16, 16, 0, c.mode, nullptr};
        SCOPED_TRACE(testing::Message() << int(c.kind) << "/" << int(c.mode));
        EXPECT_EQ(cyt_cipher_is_hash(&r), c.hash);
        // A plain digest, kind 4 with mode 0, counts as an authentication hash too, while mode 'D'
        // counts as nothing but that.
        EXPECT_EQ(cyt_cipher_is_hash_auth(&r), c.hash_auth || c.hash);
        EXPECT_EQ(cyt_cipher_is_hmac(&r), c.hmac);
        EXPECT_EQ(cyt_cipher_is_nopad(&r), c.nopad);
        EXPECT_EQ(cyt_cipher_is_trans(&r), c.trans);
        EXPECT_EQ(cyt_cipher_is_extkey(&r), c.extkey);
        EXPECT_EQ(cyt_cipher_is_storekey(&r), c.storekey);
        EXPECT_EQ(cyt_check_update_key(&r), c.update_key);
        EXPECT_EQ(cyt_cipher_is_kwmm(&r), c.kwmm);
    }
    // A null row, as a failed lookup returns it, is answered with 0, so callers may pass a
    // lookup's result straight on.
    EXPECT_EQ(cyt_cipher_is_encrypt(nullptr), 0);
    EXPECT_EQ(cyt_cipher_need_iv(nullptr), 0);
}

TEST(CytRegistry, IdPredicatesAndLoginSuites)
{
    // Suite 0 is DES_CFB and suite 1 is AES256_CFB. The first is still handed out although the
    // next check reports 132 as not supported.
    EXPECT_EQ(cyt_get_login_cipher_suite_id(0), 132u);
    EXPECT_EQ(cyt_get_login_cipher_suite_id(1), 2052u);
    // Six single DES rows and RC4 are in the table and can be looked up, yet count as not
    // supported. Being found is thus no proof of support.
    for (uint32_t id : {129u, 130u, 132u, 136u, 144u, 160u, 4096u})
        EXPECT_EQ(cyt_cipher_is_supported(id), 0) << id;
    for (uint32_t id : {65u, 257u, 4865u, 2050u, 2304u, 2688u, 4352u, 4880u})
        EXPECT_EQ(cyt_cipher_is_supported(id), 1) << id;
    EXPECT_EQ(cyt_cipherid_is_kwmm(2050), 0);
    // An id without a row gives 0, not an error.
    EXPECT_EQ(cyt_cipherid_is_kwmm(5000), 0);
    EXPECT_EQ(cyt_is_hash_inner("inner"), 1);
    EXPECT_EQ(cyt_is_hash_inner("INNER"), 1);
    EXPECT_EQ(cyt_is_hash_inner("INNER "), 0);
    EXPECT_EQ(cyt_is_hash_inner(""), 0);
    EXPECT_EQ(cyt_is_hash_inner(nullptr), 0);
}

// Fetches a name list as strings. The count starts at 0xFFFF so that a call that leaves it unset
// does not pass for an empty list, and the loop also stops at 64, the number of slots.
std::vector<std::string> cipher_names(uint32_t flags)
{
    char slots[64][CYT_NAME_SLOT];
    uint16_t count = 0xFFFF;
    dll_cyt_get_cipher_name(&count, slots, flags);
    std::vector<std::string> out;
    for (uint16_t i = 0; i < count && i < 64; ++i)
        out.emplace_back(slots[i]);
    return out;
}

TEST(CytRegistry, NameLists)
{
    // The flags word carries two numbers: the padding choice in the high 16 bits and the list
    // choice in the low 16, so 0x00020001 splits into 2 and 1.
    EXPECT_EQ(cyt_get_pad_flag(0x00020001u), 2);
    EXPECT_EQ(cyt_get_list_flag(0x00020001u), 1);
    // Lists 0 and 2 include the 56 built-in rows, while 1 and 3 are empty here.
    EXPECT_EQ(dll_cyt_lst_len(0), 56);
    EXPECT_EQ(dll_cyt_lst_len(1), 0);
    EXPECT_EQ(dll_cyt_lst_len(2), 56);
    EXPECT_EQ(dll_cyt_lst_len(3), 0);
    // The length ignores the padding choice: it stays 56 although the same flags yield only 14
    // names below. It is an upper limit for the slots, not the number of names.
    EXPECT_EQ(dll_cyt_lst_len(0x00010000u), 56);

    const std::vector<std::string> nopad = {
        "SM4_ECB_NOPAD",       "SM4_CBC_NOPAD",        "DES_ECB_NOPAD",    "DES_CBC_NOPAD",
        "DESEDE_ECB_NOPAD",    "DESEDE_CBC_NOPAD",     "DESEDE_3KEY_ECB_NOPAD",
        "DESEDE_3KEY_CBC_NOPAD", "AES128_ECB_NOPAD",   "AES128_CBC_NOPAD", "AES192_ECB_NOPAD",
        "AES192_CBC_NOPAD",    "AES256_ECB_NOPAD",     "AES256_CBC_NOPAD"};
    EXPECT_EQ(cipher_names(0x00010000u), nopad);
    EXPECT_EQ(cipher_names(0x00010002u), nopad);
    EXPECT_TRUE(cipher_names(0x00010001u).empty());

    std::vector<std::string> all = cipher_names(0);
    ASSERT_EQ(all.size(), 49u);  // 56 rows less the seven digests
    EXPECT_EQ(all.front(), "SM4_ECB");
    // The digests are skipped, so RC4 at index 36 is followed directly by DES_ECB_NOPAD, which
    // stands at index 43 in the table.
    EXPECT_EQ(all[36], "RC4");
    EXPECT_EQ(all[37], "DES_ECB_NOPAD");
    // Padding choice 2 drops the 14 names without padding from the 49. RC4 comes last because only
    // digests and NOPAD rows follow it.
    std::vector<std::string> padded = cipher_names(0x00020000u);
    EXPECT_EQ(padded.size(), 35u);
    EXPECT_EQ(padded.back(), "RC4");

    char slots[16][CYT_NAME_SLOT];
    uint16_t count = 0;
    dll_cyt_get_hash_name(&count, slots, 0);
    ASSERT_EQ(count, 7);
    // Table order again: SM3 is the table's last row, far behind the other digests.
    const char* hashes[] = {"MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512", "SM3"};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(slots[i], hashes[i]);
    dll_cyt_get_hash_name(&count, slots, 1);
    EXPECT_EQ(count, 0);
    dll_cyt_get_hash_name(&count, slots, 2);
    EXPECT_EQ(count, 7);
    dll_cyt_get_hash_name(&count, slots, 3);
    EXPECT_EQ(count, 0);

    EXPECT_EQ(dll_cyt_get_crypto_len(), 0);
    // A value other than 0 shows that the call itself clears the count.
    count = 9;
    dll_cyt_get_crypto_name(&count, slots);
    EXPECT_EQ(count, 0);
}

TEST(CytRegistry, PasswordHashChoice)
{
    // The captured lines add up over the whole test, so the expected counts below are running
    // totals.
    ziz_test::LogCapture log;
    EXPECT_EQ(cyt_get_user_passwd_def_hash_id("", 0), 2560u);
    EXPECT_EQ(log.lines_with("Using SHA512 as password hash!").size(), 1u);
    EXPECT_EQ(log.lines_with("Invalid AUTH_ENCRYPT_NAME").size(), 0u);

    // A built-in digest is no authentication hash: warned about and passed over.
    EXPECT_EQ(cyt_get_user_passwd_def_hash_id("SHA256", 2304), 2304u);
    EXPECT_EQ(log.lines_with("Invalid AUTH_ENCRYPT_NAME, ignore it.").size(), 1u);
    // An unknown name with no id to fall back on causes both messages: the name is ignored, then
    // SHA512 (2560) is chosen.
    EXPECT_EQ(cyt_get_user_passwd_def_hash_id("no_such_hash", 0), 2560u);
    EXPECT_EQ(log.lines_with("Invalid AUTH_ENCRYPT_NAME, ignore it.").size(), 2u);
    EXPECT_EQ(log.lines_with("Using SHA512 as password hash!").size(), 2u);
    // An id other than 0 is returned as it is, and the SHA512 message is not logged again.
    EXPECT_EQ(cyt_get_user_passwd_def_hash_id(nullptr, 4352), 4352u);
    EXPECT_EQ(log.lines_with("Using SHA512 as password hash!").size(), 2u);
}

}  // namespace
