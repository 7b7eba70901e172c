/* Client-side column encryption against the test peer: bound values of
   encrypted columns reach the server only as cipher text (checked against
   `openssl enc` with the column key), fetched ones come back in clear, the
   column key is asked for once per user and server, and the failures name
   their row. Private keys come from `openssl genrsa`/`genpkey`, column keys
   are sealed by `openssl pkeyutl`; the peer only stores bytes. */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>

#include "../crypto/crypto_stand_in.h"
#include "client/api_trace.h"
#include "client/zpi_fenc.h"
#include "command.h"
#include "crypto/cyt_ext.h"
#include "crypto/cyt_lib.h"
#include "log_capture.h"
#include "sql_peer.h"
#include "statement/zpi_cursor.h"
#include "statement/zpi_c2p.h"
#include "statement/zpi_get_data.h"
#include "statement/zpi_prepare.h"
#include "statement/zpi_stmt_state.h"
#include "temp_dir.h"
#include "test_paths.h"

namespace {

using ziz_test::SqlPeer;
using ziz_test::TempDir;

/* The AES-128-CBC id of the registry, and the first 16 bytes of the
   library's default IV ("Zoquen zizorevu "), typed by hand. */
constexpr uint32_t kColEncAes128Cbc = 514;
constexpr char kColEncIvHex[] = "5a6f7175656e207a697a6f7265767520";
constexpr char kColEncClearKey[] = "0123456789abcdef";
constexpr uint32_t kColEncKeyId = 7;

std::string col_enc_hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string col_enc_read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* The private keys of the suite in <dir>/femks, made once: CEK1 (RSA),
   SMK1 (SM2), BOTH (both files), LOOSE (RSA, readable by others). */
struct ColEncKeys {
    TempDir dir;
    std::string femks = dir.file("femks");
    bool made = false;

    std::string pem(const std::string& name, const char* kind) const
    {
        return femks + "/" + name + "_" + kind + "_private.pem";
    }
    void make()
    {
        ::mkdir(femks.c_str(), 0700);
        const std::string rsa = "openssl genrsa -out " + pem("CEK1", "rsa") + " 2048 2>/dev/null";
        const std::string sm2 = "openssl genpkey -algorithm SM2 -out " + pem("SMK1", "sm2") + " 2>/dev/null";
        ziz_test::run_command(rsa);
        ziz_test::run_command(sm2);
        ziz_test::run_command("cp " + pem("CEK1", "rsa") + " " + pem("BOTH", "rsa") + " && cp " +
                              pem("SMK1", "sm2") + " " + pem("BOTH", "sm2") + " && cp " +
                              pem("CEK1", "rsa") + " " + pem("LOOSE", "rsa"));
        for (const char* f : {"CEK1_rsa", "SMK1_sm2", "BOTH_rsa", "BOTH_sm2"})
            ::chmod((femks + "/" + f + "_private.pem").c_str(), 0600);
        ::chmod(pem("LOOSE", "rsa").c_str(), 0644);
        made = !col_enc_read(pem("CEK1", "rsa")).empty();
    }
    /* A clear column key sealed for a private key by `openssl pkeyutl`:
       OAEP with SHA-1 for RSA, SM2's own scheme for SM2. */
    std::string seal(const std::string& pem_path, const std::string& clear,
                     const char* options = " -pkeyopt rsa_padding_mode:oaep") const
    {
        const std::string in = dir.write("clear.bin", clear);
        const std::string out = dir.file("sealed.bin");
        ziz_test::run_command("rm -f " + out + " && openssl pkeyutl -encrypt -inkey " + pem_path +
                              options + " -in " + in + " -out " + out + " 2>/dev/null");
        return col_enc_read(out);
    }
    std::string seal_sm2(const std::string& pem_path, const std::string& clear) const
    {
        return seal(pem_path, clear, "");
    }
};

ColEncKeys& col_enc_keys()
{
    /* A static object, not a leaked one: its folder goes when the run ends. */
    static ColEncKeys keys;
    static const bool made = (keys.make(), true);
    (void)made;
    return keys;
}

/* `openssl enc -aes-128-cbc` of the bytes with the column key and the
   default IV, in hexadecimal. */
std::string col_enc_expected(const std::string& plain)
{
    TempDir dir;
    const std::string in = dir.write("plain.bin", plain);
    const std::string out = dir.file("cipher.bin");
    ziz_test::run_command("openssl enc -e -aes-128-cbc -K " + col_enc_hex(kColEncClearKey) +
                          " -iv " + kColEncIvHex + " -in " + in + " -out " + out + " 2>/dev/null");
    return col_enc_hex(col_enc_read(out));
}

/* Runs in the key folder's parent: "./femks" is where the client looks. */
class ColEncPeer : public SqlPeer {
protected:
    void SetUp() override
    {
        SqlPeer::SetUp();
        ASSERT_TRUE(col_enc_keys().made) << "openssl could not make the keys";
        char cwd[4096];
        ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
        saved_cwd_ = cwd;
        ASSERT_EQ(::chdir(col_enc_keys().dir.path().c_str()), 0);
    }
    void TearDown() override
    {
        SqlPeer::TearDown();
        EXPECT_EQ(::chdir(saved_cwd_.c_str()), 0);
    }
    /* Starts the peer on the table with T.SECRET (VARCHAR) and T.N (INT)
       encrypted under key id 7, whose key the peer holds sealed for CEK1;
       the login sets FE_MODE as asked. */
    void start(bool fe_mode, const std::string& key_name = "CEK1",
               const ziz_peer::ColumnKey* key = nullptr)
    {
        start_on("CREATE TABLE T(ID INT, SECRET VARCHAR(32767), N INT);", fe_mode, key,
                 [&](ziz_peer::Script& s) {
                     s.enc_columns = {{"T", "SECRET", kColEncKeyId, key_name},
                                      {"T", "N", kColEncKeyId, key_name}};
                 });
    }
    /* Starts the peer on the tables of create_sql with user BOB and column
       key 7 (sealed for CEK1 unless key is given); more names the
       encrypted columns and whatever else the test needs. */
    void start_on(const char* create_sql, bool fe_mode, const ziz_peer::ColumnKey* key,
                  const std::function<void(ziz_peer::Script&)>& more)
    {
        ASSERT_EQ(zpi_set_con_attr(con_, ZSQL_ATTR_FE_MODE,
                                   reinterpret_cast<zpointer>(static_cast<intptr_t>(fe_mode ? 1 : 0)), 0),
                  ZSQL_SUCCESS);
        const ziz_peer::ColumnKey k =
            key != nullptr ? *key
                           : ziz_peer::ColumnKey{kColEncAes128Cbc,
                                                 col_enc_keys().seal(col_enc_keys().pem("CEK1", "rsa"),
                                                                     kColEncClearKey),
                                                 0};
        ::unlink(dir_.file("data.db").c_str());
        start_sql_peer(create_sql, [&](ziz_peer::Script& s) {
            s.users.emplace_back("BOB", kPassword);
            s.rs_form = rs_form_;
            s.column_keys[kColEncKeyId] = k;
            more(s);
        });
    }
    zreturn run(const std::function<zreturn()>& call)
    {
        zreturn rc = -3;
        ziz_test::finishes("the call", [&] { rc = call(); });
        return rc;
    }
    /* Inserts one row (id, text, number); a null text pointer binds NULL. */
    zreturn insert(int32_t id, const char* text, int32_t n)
    {
        EXPECT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("INSERT INTO T VALUES(?, ?, ?)")); }),
                  ZSQL_SUCCESS);
        id_ = id;
        n_ = n;
        text_ind_ = text == nullptr ? ZSQL_NULL_DATA : ZSQL_NTS;
        std::snprintf(text_, sizeof text_, "%s", text != nullptr ? text : "");
        EXPECT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &id_, 4, nullptr), 0);
        EXPECT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 2, 100, 0, text_,
                                 sizeof text_, &text_ind_),
                  0);
        EXPECT_EQ(zpi_bind_param(stmt_, 3, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &n_, 4, nullptr), 0);
        return run([&] { return zpi_exec(stmt_); });
    }
    /* What SQLite holds for a query, a row per line, each value as
       typeof:hex. */
    std::string stored(const char* sql)
    {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        std::string out;
        sqlite3_stmt* q = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &q, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        while (sqlite3_step(q) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(q); ++c) {
                const int type = sqlite3_column_type(q, c);
                const auto* b = static_cast<const char*>(sqlite3_column_blob(q, c));
                const std::string bytes(b != nullptr ? b : "", static_cast<size_t>(sqlite3_column_bytes(q, c)));
                out += (c ? "|" : "") + std::string(type == SQLITE_NULL ? "null" : type == SQLITE_BLOB ? "blob:" : "other:") +
                       (type == SQLITE_NULL ? "" : col_enc_hex(bytes));
            }
            out += "\n";
        }
        sqlite3_finalize(q);
        sqlite3_close(db);
        return out;
    }
    /* Writes raw bytes into the table behind the client's back. */
    void store_raw(const std::string& sql)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(dir_.file("data.db").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    size_t key_requests() const
    {
        size_t n = 0;
        for (const std::string& l : peer_->log_lines())
            if (l.find(" key=") != std::string::npos)
                n++;
        return n;
    }
    /* Diagnostic records of the statement as "code text" lines. */
    std::vector<std::string> records()
    {
        std::vector<std::string> out;
        for (szint2 i = 1;; ++i) {
            szint4 code = 0;
            char text[512] = {};
            szint2 len = 0;
            if (zpi_get_diag_rec(ZSQL_HANDLE_STMT, stmt_, i, &code, reinterpret_cast<szbyte*>(text),
                                 sizeof text, &len) != ZSQL_SUCCESS)
                break;
            out.push_back(std::to_string(code) + " " + text);
        }
        return out;
    }
    /* Fetches SECRET and N of the query's rows as "text|n" lines; a row
       that fails reads "error". */
    std::vector<std::string> fetch_all(const char* sql)
    {
        std::vector<std::string> out;
        EXPECT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>(sql)); }), ZSQL_SUCCESS);
        char text[128] = {};
        slength text_len = 0;
        int32_t n = 0;
        slength n_len = 0;
        EXPECT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_NCHAR, text, sizeof text, &text_len), 0);
        EXPECT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_SLONG, &n, 4, &n_len), 0);
        for (;;) {
            std::memset(text, 0, sizeof text);
            const zreturn rc = run([&] { return zpi_fetch(stmt_, nullptr); });
            if (rc == ZSQL_NO_DATA)
                break;
            if (rc == ZSQL_ERROR) {
                out.push_back("error");
                fetch_records_ = records();
                break;
            }
            out.push_back((text_len == ZSQL_NULL_DATA ? std::string("NULL") : std::string(text)) + "|" +
                          (n_len == ZSQL_NULL_DATA ? std::string("NULL") : std::to_string(n)));
        }
        zpi_close_cursor(stmt_);
        /* The buffers end with this call; after an answer that broke the
           message stream the connection, and so the statement, is given
           up. */
        const zreturn unbound = zpi_unbind_columns(stmt_);
        EXPECT_TRUE(unbound == ZSQL_SUCCESS || (unbound == ZSQL_INVALID_HANDLE && st()->valid == 0)) << unbound;
        return out;
    }

    /* Lines of the peer's log that hold the text. */
    size_t lines_with(const std::string& text) const
    {
        size_t n = 0;
        for (const std::string& l : peer_->log_lines())
            n += l.find(text) != std::string::npos ? 1 : 0;
        return n;
    }
    std::string first_record()
    {
        const std::vector<std::string> recs = records();
        return recs.empty() ? std::string("<none>") : recs.front();
    }

    std::string saved_cwd_;
    std::vector<std::string> fetch_records_;
    uint8_t rs_form_ = 0;
    int32_t id_ = 0;
    int32_t n_ = 0;
    char text_[200] = {};
    slength text_ind_ = 0;
};

TEST_F(ColEncPeer, ValuesTravelAsCipherTextAndComeBackInClearWithOneKeyRequest)
{
    start(true);
    ASSERT_EQ(insert(1, "hello", 42), ZSQL_SUCCESS) << records().front();
    ASSERT_EQ(insert(2, "a value of exactly 32 bytes long", -7), ZSQL_SUCCESS);
    /* The server holds what `openssl enc` makes of the server forms: the
       text's bytes and the INT's four little-endian bytes. */
    EXPECT_EQ(stored("SELECT ID, SECRET, N FROM T ORDER BY ID"),
              "other:31|blob:" + col_enc_expected("hello") + "|blob:" +
                  col_enc_expected(std::string("\x2a\0\0\0", 4)) + "\n" +
                  "other:32|blob:" + col_enc_expected("a value of exactly 32 bytes long") + "|blob:" +
                  col_enc_expected(std::string("\xf9\xff\xff\xff", 4)) + "\n");
    EXPECT_EQ(fetch_all("SELECT SECRET, N FROM T ORDER BY ID"),
              (std::vector<std::string>{"hello|42", "a value of exactly 32 bytes long|-7"}));
    /* Get data opens the value too, piece by piece. */
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("SELECT SECRET FROM T WHERE ID = 2")); }),
              ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    char piece[12] = {};
    slength len = 0;
    EXPECT_EQ(zpi_get_data(stmt_, 1, ZSQL_C_NCHAR, piece, sizeof piece, &len), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(piece, "a value of ");
    EXPECT_EQ(zpi_get_data(stmt_, 1, ZSQL_C_NCHAR, piece, sizeof piece, &len), ZSQL_SUCCESS_WITH_INFO);
    EXPECT_STREQ(piece, "exactly 32 ");
    zpi_close_cursor(stmt_);
    EXPECT_EQ(key_requests(), 1u);
}

/* An encrypted BLOB column is described with its LOB ids before its key;
   its in-row value is opened, and the column after it is read where its
   description and value start. */
TEST_F(ColEncPeer, EncryptedLobColumnsAreDescribedAndOpened)
{
    start_on("CREATE TABLE L(PIC BLOB, ID INT);", true, nullptr, [](ziz_peer::Script& s) {
        s.enc_columns = {{"L", "PIC", kColEncKeyId, "CEK1"}};
    });
    const std::string clear("\x00\x01picture bytes\xff", 16);
    store_raw("INSERT INTO L VALUES(X'" + col_enc_expected(clear) + "', 5)");
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("SELECT PIC, ID FROM L")); }),
              ZSQL_SUCCESS)
        << records().front();
    const zpi_ird_rec* pic = zpi_desc_ird_rec(&st()->ird, 1);
    ASSERT_NE(pic->id.lob_info, nullptr);
    EXPECT_EQ(pic->id.lob_info->table_id, 1000);
    EXPECT_EQ(pic->id.lob_info->column_id, 1);
    ASSERT_NE(pic->id.fenc_info, nullptr);
    EXPECT_EQ(pic->id.fenc_info->key_id, static_cast<int32_t>(kColEncKeyId));
    EXPECT_STREQ(pic->id.fenc_info->key_name, "CEK1");
    EXPECT_EQ(zpi_desc_ird_rec(&st()->ird, 2)->id.fenc_info, nullptr);
    char bytes[64] = {};
    slength bytes_len = 0;
    int32_t id = 0;
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_BINARY, bytes, sizeof bytes, &bytes_len), 0);
    ASSERT_EQ(zpi_bind_col(stmt_, 2, ZSQL_C_SLONG, &id, 4, nullptr), 0);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS) << records().front();
    EXPECT_EQ(std::string(bytes, static_cast<size_t>(bytes_len)), clear);
    EXPECT_EQ(id, 5);
    zpi_close_cursor(stmt_);
    EXPECT_EQ(key_requests(), 1u);
}

/* Output parameters of encrypted columns come back as cipher text and are
   opened before their conversion, in both section layouts (by parameter
   from protocol 12, by row before); a value that does not open fails
   alone, named by its parameter and row, and its buffer never sees cipher
   bytes. */
class ColEncOut : public ColEncPeer, public ::testing::WithParamInterface<uint16_t> {};

TEST_P(ColEncOut, OutputParametersOfEncryptedColumnsAreOpened)
{
    ziz_peer::Procedure proc;
    proc.name = "p_secret";
    /* In, encrypted out, plain out, encrypted out, encrypted in-out. */
    proc.dirs = {0, 1, 1, 1, 2};
    const ziz_peer::EncColumn col{"T", "SECRET", kColEncKeyId, "CEK1"};
    proc.enc = {{1, col}, {3, col}, {4, col}};
    const std::string h = col_enc_expected("opened value");
    std::string sealed;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        sealed += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    proc.outputs = {{sealed}, {"plain"}, {std::string("not cipher text")}, {std::nullopt}};
    start_on("CREATE TABLE T(ID INT, SECRET VARCHAR(32767), N INT);", true, nullptr,
             [&](ziz_peer::Script& s) {
                 s.protocol = GetParam();
                 s.procedures = {proc};
             });
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("CALL p_secret(?, ?, ?, ?, ?)")); }),
              ZSQL_SUCCESS)
        << records().front();
    EXPECT_EQ(zpi_get_desc_count(&st()->ipd), 2);
    EXPECT_EQ(zpi_get_desc_count(&st()->ipd2), 3);
    int32_t in = 1;
    struct Out {
        char buf[32];
        slength len;
    };
    Out out[4];
    for (Out& o : out) {
        std::memset(o.buf, '#', sizeof o.buf);
        o.len = 99;
    }
    std::memcpy(out[3].buf, "in", 3);
    out[3].len = ZSQL_NTS;
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 0, 0, &in, 0, nullptr),
              ZSQL_SUCCESS);
    const int16_t dirs[4] = {ZSQL_PARAM_OUTPUT, ZSQL_PARAM_OUTPUT, ZSQL_PARAM_OUTPUT,
                             ZSQL_PARAM_INPUT_OUTPUT};
    for (uint16_t p = 0; p < 4; ++p)
        ASSERT_EQ(zpi_bind_param(stmt_, static_cast<uint16_t>(p + 2), dirs[p], ZSQL_C_NCHAR, ZSQL_VARCHAR, 32,
                                 0, out[p].buf, sizeof out[p].buf, &out[p].len),
                  ZSQL_SUCCESS);
    EXPECT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_ERROR);
    EXPECT_EQ(std::string(out[0].buf), "opened value");
    EXPECT_EQ(out[0].len, 12);
    EXPECT_EQ(std::string(out[1].buf), "plain");
    EXPECT_EQ(std::string(out[2].buf, 4), "####") << "cipher bytes reached the buffer";
    EXPECT_EQ(out[3].len, ZSQL_NULL_DATA);
    const std::vector<std::string> recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].rfind("-70110 ", 0), 0u) << recs[0];
    slength column = 0;
    slength row = 0;
    EXPECT_EQ(zpi_get_diag_field(ZSQL_HANDLE_STMT, stmt_, 1, ZSQL_DIAG_COLUMN_NUMBER, &column, 0, nullptr),
              ZSQL_SUCCESS);
    EXPECT_EQ(zpi_get_diag_field(ZSQL_HANDLE_STMT, stmt_, 1, ZSQL_DIAG_ROW_NUMBER, &row, 0, nullptr),
              ZSQL_SUCCESS);
    EXPECT_EQ(column, 4);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(key_requests(), 1u);
}

/* Streamed output values are kept as cipher text and opened when read,
   each parameter found by its number in statement order. */
TEST_P(ColEncOut, StreamedOutputValuesAreOpenedWhenRead)
{
    ziz_peer::Procedure proc;
    proc.name = "p_stream";
    /* Encrypted out, plain out. */
    proc.dirs = {1, 1};
    proc.enc = {{0, ziz_peer::EncColumn{"T", "SECRET", kColEncKeyId, "CEK1"}}};
    const std::string h = col_enc_expected("streamed secret");
    std::string sealed;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        sealed += static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16));
    proc.outputs = {{sealed}, {"plain"}};
    proc.query = "SELECT ID FROM T";
    start_on("CREATE TABLE T(ID INT, SECRET VARCHAR(32767), N INT);", true, nullptr,
             [&](ziz_peer::Script& s) {
                 s.protocol = GetParam();
                 s.procedures = {proc};
             });
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("CALL p_stream(?, ?)")); }), ZSQL_SUCCESS)
        << records().front();
    char out[2][32] = {};
    slength len[2] = {};
    for (uint16_t p = 0; p < 2; ++p)
        ASSERT_EQ(zpi_bind_param(stmt_, static_cast<uint16_t>(p + 1), ZSQL_PARAM_OUTPUT_STREAM, ZSQL_C_NCHAR,
                                 ZSQL_VARCHAR, 32, 0, out[p], sizeof out[p], &len[p]),
                  ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << records().front();
    ASSERT_EQ(run([&] { return zpi_more_results(stmt_); }), ZSQL_PARAM_DATA_AVAILABLE) << records().front();
    struct Read {
        uint16_t param;
        const char* text;
    };
    for (const Read r : {Read{1, "streamed"}, Read{2, "plain"}, Read{1, "streamed"}}) {
        SCOPED_TRACE(r.param);
        char value[9] = {};
        slength n = 0;
        const zreturn rc = zpi_get_output_data(st(), r.param, ZSQL_C_NCHAR, value, sizeof value, &n, nullptr);
        EXPECT_TRUE(rc == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO) << rc;
        EXPECT_EQ(std::string(value), r.text);
        if (r.param == 1 && rc == ZSQL_SUCCESS_WITH_INFO) {
            /* The rest of the value in a second piece. */
            ASSERT_EQ(zpi_get_output_data(st(), 1, ZSQL_C_NCHAR, value, sizeof value, &n, nullptr),
                      ZSQL_SUCCESS);
            EXPECT_EQ(std::string(value), " secret");
            break;
        }
    }
    EXPECT_EQ(key_requests(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ColEncOut, ::testing::Values(uint16_t{21}, uint16_t{11}));

/* Neither the clear column key nor a clear value reaches the API trace,
   the event log, the peer's log or a diagnostic, on the good road or a
   failing one; each of them did see the exchange. */
TEST_F(ColEncPeer, SecretsReachNoTraceLogOrDiagnostic)
{
    ziz_test::LogCapture log;
    zpi_trace_init(dir_.file("trace.log").c_str());
    start(true);
    const char* secret = "hush-hush value";
    ASSERT_EQ(insert(1, secret, 42), ZSQL_SUCCESS);
    EXPECT_EQ(fetch_all("SELECT SECRET, N FROM T"), (std::vector<std::string>{std::string(secret) + "|42"}));
    store_raw("UPDATE T SET SECRET = x'" + col_enc_expected(secret).substr(0, 30) + "'");
    EXPECT_EQ(fetch_all("SELECT SECRET, N FROM T"), (std::vector<std::string>{"error"}));
    zpi_trace_init("0");
    const std::string trace = ziz_test::read_file(dir_.file("trace.log"));
    EXPECT_NE(trace.find("zpi_fetch"), std::string::npos) << "the trace was off";
    std::vector<std::string> peer_lines = peer_->log_lines();
    EXPECT_NE(key_requests(), 0u);
    ASSERT_FALSE(fetch_records_.empty());
    const std::string hex_key = col_enc_hex(kColEncClearKey);
    for (const std::string& needle : {std::string(kColEncClearKey), hex_key, std::string(secret)}) {
        SCOPED_TRACE(needle);
        EXPECT_EQ(trace.find(needle), std::string::npos);
        EXPECT_TRUE(log.lines_with(needle).empty());
        for (const std::string& l : peer_lines)
            EXPECT_EQ(l.find(needle), std::string::npos) << l;
        for (const std::string& r : fetch_records_)
            EXPECT_EQ(r.find(needle), std::string::npos) << r;
    }
}

/* Another login of the same user shares the cached key; another user
   asks for it again. */
TEST_F(ColEncPeer, ValuesPutAtExecutionAreSealedToo)
{
    start(true);
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("INSERT INTO T VALUES(?, ?, ?)")); }),
              ZSQL_SUCCESS);
    id_ = 3;
    slength at_exec[2] = {-2, -2};
    char text_buf[4] = {};
    int32_t n_buf = 0;
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &id_, 4, nullptr), 0);
    ASSERT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 2, 100, 0, text_buf, 4, &at_exec[0]), 0);
    ASSERT_EQ(zpi_bind_param(stmt_, 3, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &n_buf, 4, &at_exec[1]), 0);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_NEED_DATA);
    zpointer at = nullptr;
    ASSERT_EQ(run([&] { return zpi_param_data(stmt_, &at); }), ZSQL_NEED_DATA);
    EXPECT_EQ(at, static_cast<void*>(text_buf));
    for (const char* piece : {"in ", "pieces"})
        ASSERT_EQ(run([&] { return zpi_put_data(stmt_, const_cast<char*>(piece), ZSQL_NTS); }), ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_param_data(stmt_, &at); }), ZSQL_NEED_DATA);
    EXPECT_EQ(at, static_cast<void*>(&n_buf));
    int32_t n = 42;
    ASSERT_EQ(run([&] { return zpi_put_data(stmt_, &n, 4); }), ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_param_data(stmt_, &at); }), ZSQL_SUCCESS) << records().front();
    EXPECT_EQ(stored("SELECT ID, SECRET, N FROM T"),
              "other:33|blob:" + col_enc_expected("in pieces") + "|blob:" +
                  col_enc_expected(std::string("\x2a\0\0\0", 4)) + "\n");
    EXPECT_EQ(fetch_all("SELECT SECRET, N FROM T"), (std::vector<std::string>{"in pieces|42"}));
}

TEST_F(ColEncPeer, EachUserOfAServerFetchesTheKeyOnce)
{
    start(true);
    ASSERT_EQ(insert(1, "alice's", 1), ZSQL_SUCCESS);
    const std::string target = "127.0.0.1:" + std::to_string(peer_->port());
    auto other = [&](const char* user, int32_t id) {
        zhcon con = nullptr;
        zhstmt stmt = nullptr;
        ASSERT_EQ(zpi_alloc_con(env_, &con), ZSQL_SUCCESS);
        ASSERT_EQ(zpi_set_con_attr(con, ZSQL_ATTR_FE_MODE, reinterpret_cast<zpointer>(static_cast<intptr_t>(1)), 0),
                  ZSQL_SUCCESS);
        zreturn rc = -3;
        ziz_test::finishes("the login", [&] {
            rc = zpi_login(con, const_cast<char*>(target.c_str()), const_cast<char*>(user),
                           const_cast<char*>(kPassword));
        });
        ASSERT_EQ(rc, ZSQL_SUCCESS) << user;
        ASSERT_EQ(zpi_alloc_stmt(con, &stmt), ZSQL_SUCCESS);
        char text[16] = "shared";
        slength ind = ZSQL_NTS;
        EXPECT_EQ(run([&] { return zpi_prepare(stmt, const_cast<char*>("INSERT INTO T(ID, SECRET) VALUES(?, ?)")); }),
                  ZSQL_SUCCESS);
        EXPECT_EQ(zpi_bind_param(stmt, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &id, 4, nullptr), 0);
        EXPECT_EQ(zpi_bind_param(stmt, 2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 2, 100, 0, text, sizeof text, &ind), 0);
        EXPECT_EQ(run([&] { return zpi_exec(stmt); }), ZSQL_SUCCESS) << user;
        EXPECT_EQ(zpi_free_stmt(stmt), ZSQL_SUCCESS);
        ziz_test::finishes("the logout", [&] { zpi_logout(con); });
        EXPECT_EQ(zpi_free_con(con), ZSQL_SUCCESS);
    };
    other("ALICE", 2);
    EXPECT_EQ(key_requests(), 1u);
    other("BOB", 3);
    EXPECT_EQ(key_requests(), 2u);
    other("BOB", 4);
    EXPECT_EQ(key_requests(), 2u);
    EXPECT_EQ(fetch_all("SELECT SECRET, N FROM T ORDER BY ID"),
              (std::vector<std::string>{"alice's|1", "shared|NULL", "shared|NULL", "shared|NULL"}));
}

/* Cipher text that comes in column batches is refused, never handed out
   as if it were the column's value. */
TEST_F(ColEncPeer, BatchResultsOfEncryptedColumnsAreRefused)
{
    rs_form_ = 2;
    start(true);
    ASSERT_EQ(insert(1, "hello", 1), ZSQL_SUCCESS);
    st()->result_form = 2;
    ASSERT_GE(ziz_test::direct_exec(st(), "SELECT SECRET FROM T"), 0);
    ASSERT_NE(st()->cursor, nullptr);
    ASSERT_NE(st()->cursor->bdta_rs.batch, nullptr) << "no batch-form result";
    char text[64] = {};
    slength len = 0;
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_NCHAR, text, sizeof text, &len), 0);
    EXPECT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_ERROR);
    const std::vector<std::string> recs = records();
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs.front(), "-70110 Failed to do FE decryption");
    EXPECT_STREQ(text, "");
    zpi_close_cursor(stmt_);
    EXPECT_EQ(zpi_unbind_columns(stmt_), ZSQL_SUCCESS);
}

TEST_F(ColEncPeer, ValuesThatConvertToNothingGoAsNullWithoutAKey)
{
    start(true);
    /* An empty text for the INT column converts to nothing: it goes as
       NULL, unencrypted, and no key is asked for. */
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("INSERT INTO T(ID, N) VALUES(?, ?)")); }),
              ZSQL_SUCCESS);
    int32_t id = 1;
    char empty[4] = "";
    slength ind = ZSQL_NTS;
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &id, 4, nullptr), 0);
    ASSERT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 7, 0, 0, empty, sizeof empty, &ind), 0);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << records().front();
    EXPECT_EQ(key_requests(), 0u);
    /* An empty text is a value of the VARCHAR column: it is sealed (one
       block of padding) and comes back empty; NULL stays NULL. */
    ASSERT_EQ(insert(2, "", 6), ZSQL_SUCCESS);
    ASSERT_EQ(insert(3, nullptr, 7), ZSQL_SUCCESS);
    EXPECT_EQ(stored("SELECT SECRET, N FROM T ORDER BY ID"),
              "null|null\nblob:" + col_enc_expected("") + "|blob:" +
                  col_enc_expected(std::string("\x06\0\0\0", 4)) + "\nnull|blob:" +
                  col_enc_expected(std::string("\x07\0\0\0", 4)) + "\n");
    EXPECT_EQ(fetch_all("SELECT SECRET, N FROM T WHERE ID > 1 ORDER BY ID"),
              (std::vector<std::string>{"|6", "NULL|7"}));
    EXPECT_EQ(key_requests(), 1u);
}

TEST_F(ColEncPeer, WithoutFeModeTheBindingIsRefusedBeforeAnyKeyRequest)
{
    start(false);
    EXPECT_EQ(insert(1, "hello", 1), ZSQL_ERROR);
    const std::vector<std::string> recs = records();
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs.front(), "-70112 FE_MODE is required");
    EXPECT_EQ(key_requests(), 0u);
    EXPECT_EQ(stored("SELECT count(*) FROM T"), "other:30\n");
}

TEST_F(ColEncPeer, CipherTextBeyondTheValueLimitIsRefused)
{
    start(true);
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("INSERT INTO T(ID, SECRET) VALUES(?, ?)")); }),
              ZSQL_SUCCESS);
    static std::string text;
    slength ind = ZSQL_NTS;
    int32_t id = 1;
    ASSERT_EQ(zpi_bind_param(stmt_, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, 7, 0, 0, &id, 4, nullptr), 0);
    ASSERT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 2, 32767, 0, text.data(), 32767, &ind),
              0);
    /* 32,751 bytes pad to 32,752 and fit; 32,752 would pad to 32,768
       bytes of cipher text, past the limit, and are refused unsent. */
    struct Case {
        size_t len;
        zreturn rc;
    };
    for (const Case c : {Case{32751, ZSQL_SUCCESS}, Case{32752, ZSQL_ERROR}}) {
        SCOPED_TRACE(c.len);
        text.assign(c.len, 'y');
        text.reserve(32767);
        ASSERT_EQ(zpi_bind_param(stmt_, 2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, 2, 32767, 0, text.data(),
                                 32767, &ind),
                  0);
        EXPECT_EQ(run([&] { return zpi_exec(stmt_); }), c.rc);
        if (c.rc == ZSQL_ERROR) {
            const std::vector<std::string> recs = records();
            ASSERT_FALSE(recs.empty());
            EXPECT_EQ(recs.back(), "-70111 FE data overflow");
        }
    }
    EXPECT_EQ(stored("SELECT length(SECRET) FROM T"), "other:3332373532\n");
}

/* Fetch failures fail the row of the value, and leave nothing cached. */
struct ColEncFetchCase {
    const char* what;
    const char* key_name;
    /* Oversized: 1,025 sealed bytes, past what a key answer may hold. */
    enum { Unknown, Sealed, Garbage, Oversized } key;
    /* The stored cipher text whole, cut short, or past the value limit. */
    enum { Whole, Cut, Over } stored;
    const char* code;  /* empty: the row reads in clear */
};

class ColEncFetch : public ColEncPeer, public ::testing::WithParamInterface<ColEncFetchCase> {};

TEST_P(ColEncFetch, FailuresFailTheirRow)
{
    const ColEncFetchCase& c = GetParam();
    const ziz_peer::ColumnKey key =
        c.key == ColEncFetchCase::Unknown ? ziz_peer::ColumnKey{0, "", -1003}
        : c.key == ColEncFetchCase::Garbage ? ziz_peer::ColumnKey{kColEncAes128Cbc, "garbage", 0}
        : c.key == ColEncFetchCase::Oversized
            ? ziz_peer::ColumnKey{kColEncAes128Cbc, std::string(1025, 'k'), 0}
            : ziz_peer::ColumnKey{kColEncAes128Cbc,
                                  col_enc_keys().seal(col_enc_keys().pem("CEK1", "rsa"), kColEncClearKey), 0};
    start(true, c.key_name, &key);
    const std::string good = col_enc_expected("fine");
    const std::string stored = c.stored == ColEncFetchCase::Cut    ? good.substr(0, 30)
                               : c.stored == ColEncFetchCase::Over ? std::string(2 * 32784, 'a')
                                                                   : good;
    store_raw("INSERT INTO T VALUES(1, x'" + stored + "', NULL)");
    const std::vector<std::string> rows = fetch_all("SELECT SECRET, N FROM T");
    ASSERT_EQ(rows.size(), 1u);
    if (std::string(c.code).empty()) {
        EXPECT_EQ(rows.front(), "fine|NULL");
        return;
    }
    EXPECT_EQ(rows.front(), "error");
    bool found = false;
    std::string all;
    for (const std::string& r : fetch_records_) {
        found = found || r.rfind(std::string(c.code) + " ", 0) == 0;
        all += r + "\n";
    }
    EXPECT_TRUE(found) << c.code << "\n" << all;
    /* A key that could not be had leaves the cache as it was. */
    char scope[400];
    zpi_fenc_scope_of(st(), scope, sizeof scope);
    EXPECT_EQ(zpi_fenc_key_cached(kColEncKeyId, "ALICE", scope), std::string(c.code) != "-70107");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ColEncFetch,
    ::testing::Values(
        ColEncFetchCase{"unknown key id", "CEK1", ColEncFetchCase::Unknown, ColEncFetchCase::Whole, "-70107"},
        ColEncFetchCase{"key name not plain", "../CEK1", ColEncFetchCase::Sealed, ColEncFetchCase::Whole, "-70107"},
        ColEncFetchCase{"private key readable by others", "LOOSE", ColEncFetchCase::Sealed, ColEncFetchCase::Whole,
                        "-70107"},
        ColEncFetchCase{"sealed bytes that do not open", "CEK1", ColEncFetchCase::Garbage, ColEncFetchCase::Whole,
                        "-70107"},
        ColEncFetchCase{"key answer over 1,024 bytes", "CEK1", ColEncFetchCase::Oversized, ColEncFetchCase::Whole,
                        "-70107"},
        ColEncFetchCase{"cipher text cut short", "CEK1", ColEncFetchCase::Sealed, ColEncFetchCase::Cut, "-70110"},
        ColEncFetchCase{"cipher text past the value limit", "CEK1", ColEncFetchCase::Sealed, ColEncFetchCase::Over,
                        "-70110"},
        ColEncFetchCase{"right key and cipher text", "CEK1", ColEncFetchCase::Sealed, ColEncFetchCase::Whole, ""}));

/* The opening of a column key by name, without a server. */
TEST_F(ColEncPeer, PrivateKeyFilesAreChosenByNameAndKind)
{
    const std::string sealed = col_enc_keys().seal(col_enc_keys().pem("CEK1", "rsa"), kColEncClearKey);
    char out[ZPI_FENC_CLEAR_MAX + 1];
    ASSERT_EQ(zpi_decrypt_feck("CEK1", reinterpret_cast<const uint8_t*>(sealed.data()),
                               static_cast<uint32_t>(sealed.size()), out),
              ZPI_FENC_OK);
    EXPECT_STREQ(out, kColEncClearKey);
    /* The same key in another letter case is the cached one. */
    EXPECT_TRUE(zpi_fenc_prikey_cached("cek1"));
    ASSERT_EQ(zpi_decrypt_feck("cek1", reinterpret_cast<const uint8_t*>(sealed.data()),
                               static_cast<uint32_t>(sealed.size()), out),
              ZPI_FENC_OK);
    EXPECT_STREQ(out, kColEncClearKey);

    ziz_test::LogCapture log;
    struct Case {
        const char* name;
        int32_t code;
    };
    const Case cases[] = {
        {"BOTH", ZPI_EFENC_GET_FEMK},     /* both an RSA and an SM2 file */
        {"NONE", ZPI_EFENC_GET_FEMK},     /* neither */
        {"LOOSE", ZPI_EFENC_GET_FEMK},    /* readable by group and others */
        {"../femks/CEK1", ZPI_EFENC_GET_FEMK},
        {"", ZPI_EFENC_GET_FEMK},
        /* OpenSSL 3 has no EVP_PKEY_set_alias_type: SM2 keys do not open. */
        {"SMK1", ZPI_EFENC_GET_FECK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zpi_decrypt_feck(c.name, reinterpret_cast<const uint8_t*>(sealed.data()),
                                   static_cast<uint32_t>(sealed.size()), out),
                  c.code);
        EXPECT_STREQ(out, "");
    }
    EXPECT_EQ(log.lines_with("column key file './femks/LOOSE_rsa_private.pem'").size(), 1u);
    /* A name just at and just past the limit: the file is never looked
       for past it. */
    EXPECT_TRUE(zpi_fenc_plain_name(std::string(131, 'K').c_str()));
    EXPECT_FALSE(zpi_fenc_plain_name(std::string(132, 'K').c_str()));
    EXPECT_TRUE(zpi_fenc_plain_name("A_$#9"));
    EXPECT_FALSE(zpi_fenc_plain_name("A B"));
}

/* The private-key cache holds 100 keys: the 101st opened evicts the one
   used longest ago, a key used again moves to the newest end, and keys
   open the same from the cache as from their files. */
TEST_F(ColEncPeer, PrivateKeyCacheKeepsTheHundredLastUsed)
{
    zpi_fenc_deinit();
    ASSERT_EQ(zpi_fenc_init(), 0);
    const std::string sealed = col_enc_keys().seal(col_enc_keys().pem("CEK1", "rsa"), kColEncClearKey);
    std::string copies;
    for (int i = 0; i <= 100; ++i)
        copies += "cp -p " + col_enc_keys().pem("CEK1", "rsa") + " " +
                  col_enc_keys().pem("PK" + std::to_string(i), "rsa") + " && ";
    ziz_test::run_command(copies + "true");
    auto open = [&](int i) {
        char out[ZPI_FENC_CLEAR_MAX + 1] = {};
        const std::string name = "PK" + std::to_string(i);
        const int32_t rc = zpi_decrypt_feck(name.c_str(), reinterpret_cast<const uint8_t*>(sealed.data()),
                                            static_cast<uint32_t>(sealed.size()), out);
        return rc == ZPI_FENC_OK ? std::string(out) : std::to_string(rc);
    };
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(open(i), kColEncClearKey) << i;
    EXPECT_EQ(zpi_fenc_prikey_count(), 100u);
    /* PK0 used again: PK1 is now the oldest. */
    EXPECT_EQ(open(0), kColEncClearKey);
    EXPECT_EQ(open(100), kColEncClearKey);
    EXPECT_EQ(zpi_fenc_prikey_count(), 100u);
    EXPECT_TRUE(zpi_fenc_prikey_cached("pk0"));
    EXPECT_FALSE(zpi_fenc_prikey_cached("PK1"));
    EXPECT_TRUE(zpi_fenc_prikey_cached("PK2"));
    EXPECT_TRUE(zpi_fenc_prikey_cached("PK100"));
    /* An evicted key opens again from its file. */
    EXPECT_EQ(open(1), kColEncClearKey);
    EXPECT_TRUE(zpi_fenc_prikey_cached("PK1"));
    EXPECT_FALSE(zpi_fenc_prikey_cached("PK2"));
    std::string removal = "rm -f";
    for (int i = 0; i <= 100; ++i)
        removal += " " + col_enc_keys().pem("PK" + std::to_string(i), "rsa");
    ziz_test::run_command(removal);
}

/* The column-key cache by hand: keyed by id, user in any letter case and
   server; the 1,001st key evicts the oldest only when that one is idle. */
TEST_F(ColEncPeer, KeyCacheSeparatesUsersAndServersAndEvictsOnlyIdleKeys)
{
    zpi_fenc_deinit();
    ASSERT_EQ(zpi_fenc_init(), 0);
    ASSERT_EQ(zpi_fenc_key_add(1, "ALICE", "db1", "k", kColEncAes128Cbc), 1);
    EXPECT_TRUE(zpi_fenc_key_cached(1, "alice", "db1"));
    EXPECT_FALSE(zpi_fenc_key_cached(1, "BOB", "db1"));
    EXPECT_FALSE(zpi_fenc_key_cached(1, "ALICE", "db2"));
    ASSERT_EQ(zpi_fenc_key_add(1, "BOB", "db1", "k", kColEncAes128Cbc), 1);
    EXPECT_EQ(zpi_fenc_key_count(), 2u);

    for (uint32_t id = 2; id <= 999; ++id)
        ASSERT_EQ(zpi_fenc_key_add(id, "ALICE", "db1", "k", kColEncAes128Cbc), 1);
    EXPECT_EQ(zpi_fenc_key_count(), 1000u);
    /* The oldest (1, ALICE) in use: the 1,001st stays beside it. */
    ASSERT_EQ(zpi_fenc_key_hold(1, "ALICE", "db1", 1), 1);
    ASSERT_EQ(zpi_fenc_key_add(1000, "ALICE", "db1", "k", kColEncAes128Cbc), 1);
    EXPECT_EQ(zpi_fenc_key_count(), 1001u);
    EXPECT_TRUE(zpi_fenc_key_cached(1, "ALICE", "db1"));
    /* Idle again: the next insertion removes it, and only it. */
    ASSERT_EQ(zpi_fenc_key_hold(1, "ALICE", "db1", 0), 1);
    ASSERT_EQ(zpi_fenc_key_add(1001, "ALICE", "db1", "k", kColEncAes128Cbc), 1);
    EXPECT_EQ(zpi_fenc_key_count(), 1001u);
    EXPECT_FALSE(zpi_fenc_key_cached(1, "ALICE", "db1"));
    EXPECT_TRUE(zpi_fenc_key_cached(1, "BOB", "db1"));
    ASSERT_EQ(zpi_fenc_key_add(1002, "ALICE", "db1", "k", kColEncAes128Cbc), 1);
    EXPECT_EQ(zpi_fenc_key_count(), 1001u);
    EXPECT_FALSE(zpi_fenc_key_cached(1, "BOB", "db1"));
    zpi_fenc_deinit();
    ASSERT_EQ(zpi_fenc_init(), 0);
}

/* Sixteen threads missing the same keys together leave one copy each. */
TEST_F(ColEncPeer, ThreadsMissingTogetherKeepOneCopy)
{
    zpi_fenc_deinit();
    ASSERT_EQ(zpi_fenc_init(), 0);
    const std::string sealed = col_enc_keys().seal(col_enc_keys().pem("CEK1", "rsa"), kColEncClearKey);
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&] {
            ready++;
            while (ready.load() < 16) {
            }
            char out[ZPI_FENC_CLEAR_MAX + 1];
            if (zpi_decrypt_feck("CEK1", reinterpret_cast<const uint8_t*>(sealed.data()),
                                 static_cast<uint32_t>(sealed.size()), out) != ZPI_FENC_OK ||
                std::strcmp(out, kColEncClearKey) != 0)
                failures++;
            for (uint32_t id = 1; id <= 50; ++id)
                if (zpi_fenc_key_add(id, "ALICE", "db1", out, kColEncAes128Cbc) != 1)
                    failures++;
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(zpi_fenc_prikey_count(), 1u);
    EXPECT_EQ(zpi_fenc_key_count(), 50u);
    zpi_fenc_deinit();
    ASSERT_EQ(zpi_fenc_init(), 0);
}

/* The crypto service started again over a folder holding the stand-in
   cipher library, whose first row (id 6000) is AES-128-CBC with a zero IV;
   the starts held before come back at the end. The column caches are
   emptied around it, as their private keys belong to the libcrypto of the
   service. */
class ColEncPluginService {
public:
    ColEncPluginService()
    {
        ::chmod(libs_.path().c_str(), 0755);
        std::filesystem::copy_file(ZIZ_FAKE_CIPHER_LIB, libs_.file("fakecrypt.so"));
        ::chmod(libs_.file("fakecrypt.so").c_str(), 0755);
        folder_ = libs_.path();
        saved_ = cyt_set_cipher_path_reader(read_path);
        zpi_fenc_deinit();
        while (cyt_get_g_cyt_inited() > 0) {
            cyt_sys_destroy(nullptr);
            ++held_;
        }
        started_ = cyt_sys_init(nullptr) == 0;
        zpi_fenc_init();
    }
    ~ColEncPluginService()
    {
        zpi_fenc_deinit();
        if (started_)
            cyt_sys_destroy(nullptr);
        cyt_set_cipher_path_reader(saved_);
        for (int32_t i = 0; i < held_; ++i)
            EXPECT_EQ(cyt_sys_init(nullptr), 0);
        zpi_fenc_init();
    }
    ColEncPluginService(const ColEncPluginService&) = delete;
    ColEncPluginService& operator=(const ColEncPluginService&) = delete;
    bool started() const { return started_ && cyt_external_loaded() == 1; }

private:
    static void read_path(char* path, uint32_t size) { std::snprintf(path, size, "%s", folder_.c_str()); }

    static inline std::string folder_;
    TempDir libs_;
    cyt_cipher_path_reader saved_ = nullptr;
    int32_t held_ = 0;
    bool started_ = false;
};

TEST_F(ColEncPeer, AColumnKeyOfAnExternalCipherWorksThroughItsLibrary)
{
    ColEncPluginService service;
    ASSERT_TRUE(service.started());
    constexpr uint32_t kPluginAes = 6000;
    const ziz_peer::ColumnKey key{
        kPluginAes, col_enc_keys().seal(col_enc_keys().pem("CEK1", "rsa"), kColEncClearKey), 0};
    start(true, "CEK1", &key);
    ASSERT_EQ(insert(1, "through the library", 3), ZSQL_SUCCESS);
    /* The library's IV is all zero: the stored bytes are its work, not the
       built-in AES-128-CBC's. */
    TempDir dir;
    const std::string in = dir.write("plain.bin", "through the library");
    const std::string out = dir.file("cipher.bin");
    ziz_test::run_command("openssl enc -e -aes-128-cbc -K " + col_enc_hex(kColEncClearKey) +
                          " -iv 00000000000000000000000000000000 -in " + in + " -out " + out +
                          " 2>/dev/null");
    const std::string want = col_enc_hex(col_enc_read(out));
    ASSERT_EQ(want.size(), 64u);
    EXPECT_EQ(stored("SELECT SECRET FROM T"), "blob:" + want + "\n");
    EXPECT_NE(want, col_enc_expected("through the library"));
    EXPECT_EQ(fetch_all("SELECT SECRET, N FROM T"), (std::vector<std::string>{"through the library|3"}));
}

/* The alias switch that OpenSSL 3 no longer has: its SM2 keys already
   are SM2 keys, so switching one to SM2 only has to agree. */
int col_enc_sm2_alias(void* /* pkey */, int type) { return type == ZPI_FENC_SM2_TYPE ? 1 : 0; }

TEST_F(ColEncPeer, Sm2KeysOpenWhereLibcryptoHasTheAliasSwitch)
{
    /* SM2 encryption of the column key by `openssl pkeyutl`. */
    const std::string sealed = col_enc_keys().seal_sm2(col_enc_keys().pem("SMK1", "sm2"), kColEncClearKey);
    ASSERT_FALSE(sealed.empty());
    zpi_fenc_deinit();
    int32_t held = 0;
    while (cyt_get_g_cyt_inited() > 0) {
        cyt_sys_destroy(nullptr);
        ++held;
    }
    {
        ziz_test::StandInCrypto crypto({{"EVP_PKEY_set_alias_type", reinterpret_cast<void*>(&col_enc_sm2_alias)}});
        EXPECT_EQ(cyt_sys_init(nullptr), 0);
        EXPECT_EQ(zpi_fenc_init(), 0);
        char out[ZPI_FENC_CLEAR_MAX + 1];
        EXPECT_EQ(zpi_decrypt_feck("SMK1", reinterpret_cast<const uint8_t*>(sealed.data()),
                                   static_cast<uint32_t>(sealed.size()), out),
                  ZPI_FENC_OK);
        EXPECT_STREQ(out, kColEncClearKey);
        /* Bytes that are no SM2 cipher text do not open. */
        EXPECT_EQ(zpi_decrypt_feck("SMK1", reinterpret_cast<const uint8_t*>("nonsense"), 8, out),
                  ZPI_EFENC_GET_FECK);
        EXPECT_EQ(zpi_fenc_prikey_count(), 1u);
        zpi_fenc_deinit();
        cyt_sys_destroy(nullptr);
    }
    for (int32_t i = 0; i < held; ++i)
        EXPECT_EQ(cyt_sys_init(nullptr), 0);
    EXPECT_EQ(zpi_fenc_init(), 0);
}

/* Under FE_MODE the literals of a statement go as bound parameters of its
   rewritten text, so that those of encrypted columns are sealed like bound
   values and the server never sees them in clear. A direct execution
   prepares and executes, and leaves the statement to be prepared again. */
TEST_F(ColEncPeer, LiteralsTravelAsSealedParametersOfTheRewrittenText)
{
    start(true);
    ASSERT_EQ(run([&] { return zpi_exec_direct(stmt_, const_cast<char*>("INSERT INTO T VALUES(1, 'hello', 42)")); }),
              ZSQL_SUCCESS)
        << first_record();
    EXPECT_EQ(lines_with("sql=INSERT INTO T VALUES( :<?> ,  :<?> ,  :<?> ) params=3"), 1u);
    EXPECT_EQ(lines_with(" params=3 rows=1 "), 1u);
    EXPECT_EQ(lines_with("hello"), 0u);
    EXPECT_EQ(st()->prepared[0] + st()->prepared[1] + st()->prepared_local, 0);
    EXPECT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_ERROR);
    EXPECT_EQ(first_record(), "-70026 Invalid function sequence");

    /* A prepared text binds its literals too: a doubled quote stands for
       one, and a minus behind a comma goes with its number. */
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("INSERT INTO T VALUES(2, 'it''s', -7)")); }),
              ZSQL_SUCCESS)
        << first_record();
    const zpi_c2p_info* rw = st()->c2p;
    ASSERT_NE(rw, nullptr);
    ASSERT_EQ(rw->n_lits, 3u);
    ASSERT_NE(rw->inds, nullptr);
    EXPECT_EQ(std::vector<int64_t>(rw->inds, rw->inds + 3), (std::vector<int64_t>{4, 4, 4}));
    /* ID is a plain parameter, SECRET and N encrypted ones. */
    EXPECT_EQ(st()->cur_apd->count, 1);
    EXPECT_EQ(st()->apd2.count, 2);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_record();
    EXPECT_EQ(stored("SELECT ID, SECRET, N FROM T ORDER BY ID"),
              "other:31|blob:" + col_enc_expected("hello") + "|blob:" +
                  col_enc_expected(std::string("\x2a\0\0\0", 4)) + "\n" + "other:32|blob:" +
                  col_enc_expected("it's") + "|blob:" + col_enc_expected(std::string("\xf9\xff\xff\xff", 4)) +
                  "\n");
    EXPECT_EQ(fetch_all("SELECT SECRET, N FROM T WHERE ID >= 1 ORDER BY ID"),
              (std::vector<std::string>{"hello|42", "it's|-7"}));
}

/* A rewritten EXPLAIN is answered by its PREPARE as an execution: the plan
   comes with it and nothing is executed after it. */
TEST_F(ColEncPeer, ARewrittenExplainIsAnsweredByItsPrepare)
{
    start(true);
    const char* sql = "EXPLAIN SELECT ID FROM T WHERE N = 5";
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "execute directly" : "prepare");
        const size_t sent = lines_with("sql=EXPLAIN SELECT ID FROM T WHERE N =  :<?> ");
        const zreturn rc = run([&] {
            return direct ? zpi_exec_direct(stmt_, const_cast<char*>(sql)) : zpi_prepare(stmt_, const_cast<char*>(sql));
        });
        ASSERT_EQ(rc, ZSQL_SUCCESS) << first_record();
        EXPECT_EQ(lines_with("sql=EXPLAIN SELECT ID FROM T WHERE N =  :<?> "), sent + 1);
        ASSERT_NE(st()->diag.explain, nullptr);
        EXPECT_NE(std::string(st()->diag.explain).find("Halt"), std::string::npos) << st()->diag.explain;
        EXPECT_EQ(st()->cursor_open, 0);
    }
    EXPECT_EQ(lines_with(" EXECUTE"), 0u);
}

/* Preparing again, as it is done before an execution that needs the
   server's description, sends the rewritten text again and binds its
   literals again, also after the reset of a new prepare has freed them. */
TEST_F(ColEncPeer, PreparingAgainSendsTheRewrittenTextAndBindsItsLiterals)
{
    start(true);
    const struct {
        const char* how;
        std::function<int32_t(zpi_stmt*)> again;
    } cases[] = {
        {"again", [](zpi_stmt* s) { return zpi_reprepare(s); }},
        {"after the reset",
         [](zpi_stmt* s) {
             stmt_reset_for_prepare_low(s);
             stmt_init_prepared_flag(s);
             return zpi_reprepare(s);
         }},
        {"for an execution", [](zpi_stmt* s) { return zpi_prepare_for_exec(s, -1); }},
    };
    std::string want;
    int32_t id = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string text = std::string("sealed ") + c.how;
        const std::string sql = "INSERT INTO T VALUES(" + std::to_string(id) + ", '" + text + "', " +
                                std::to_string(id) + ")";
        ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>(sql.c_str())); }), ZSQL_SUCCESS)
            << first_record();
        const size_t sent = lines_with("sql=INSERT INTO T VALUES( :<?> ,  :<?> ,  :<?> ) params=3");
        ASSERT_GE(run([&] { return c.again(st()); }), 0) << first_record();
        EXPECT_EQ(lines_with("sql=INSERT INTO T VALUES( :<?> ,  :<?> ,  :<?> ) params=3"), sent + 1);
        EXPECT_EQ(st()->c2p->n_lits, 3u);
        ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_record();
        want += "other:" + col_enc_hex(std::to_string(id)) + "|blob:" + col_enc_expected(text) + "|blob:" +
                col_enc_expected(std::string(1, static_cast<char>(id)) + std::string(3, '\0')) + "\n";
        ++id;
    }
    EXPECT_EQ(stored("SELECT ID, SECRET, N FROM T ORDER BY ID"), want);
    EXPECT_EQ(lines_with("sealed"), 0u);
}

/* The reset of a new prepare frees the rewrite and unbinds its literals,
   and a statement's release unbinds them from an application's parameter
   descriptor that outlives it. */
TEST_F(ColEncPeer, TheRewriteAndItsBindingsEndWithTheirStatement)
{
    start(true);
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("INSERT INTO T VALUES(1, 'x', 5)")); }),
              ZSQL_SUCCESS);
    zpi_c2p_info* rw = st()->c2p;
    ASSERT_NE(rw, nullptr);
    ASSERT_NE(rw->text, nullptr);
    ASSERT_EQ(st()->cur_apd->count, 1);
    stmt_reset_for_prepare_low(st());
    EXPECT_EQ(st()->c2p, rw);
    EXPECT_EQ(rw->text, nullptr);
    EXPECT_EQ(rw->vals, nullptr);
    EXPECT_EQ(rw->descs, nullptr);
    EXPECT_EQ(rw->inds, nullptr);
    EXPECT_EQ(rw->n_lits, 0u);
    EXPECT_EQ(rw->fe_mode, 1);
    EXPECT_EQ(st()->cur_apd->count, 0);
    EXPECT_EQ(zpi_desc_ad_rec(st()->cur_apd, 1)->data_ptr, nullptr);

    /* Nothing bound is left to take the next direct execution down the
       road of bound parameters. */
    EXPECT_EQ(fetch_all("SELECT SECRET, N FROM T"), std::vector<std::string>{});

    zhdesc apd = nullptr;
    ASSERT_EQ(zpi_alloc_desc(con_, &apd), ZSQL_SUCCESS);
    ASSERT_EQ(zpi_set_stmt_attr(stmt_, ZSQL_ATTR_APP_PARAM_DESC, apd, 0), ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>("INSERT INTO T VALUES(2, 'y', 6)")); }),
              ZSQL_SUCCESS);
    const auto* own = static_cast<zpi_desc*>(apd);
    ASSERT_EQ(own->count, 1);
    EXPECT_EQ(zpi_desc_ad_rec(own, 1)->bound, 1);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_record();
    ASSERT_EQ(zpi_free_stmt(stmt_), ZSQL_SUCCESS);
    stmt_ = nullptr;
    EXPECT_EQ(own->count, 0);
    EXPECT_EQ(zpi_desc_ad_rec(own, 1)->data_ptr, nullptr);
    EXPECT_EQ(zpi_free_desc(apd), ZSQL_SUCCESS);
    EXPECT_EQ(stored("SELECT ID FROM T"), "other:32\n");
}

/* A text whose literals cannot be taken out is refused before anything is
   sent; one that is no statement the rewriting knows goes as written. */
TEST_F(ColEncPeer, TheRewritingRefusesSomeTextsAndLeavesOthersAsWritten)
{
    start(true);
    const std::string too_long = "SELECT ID FROM T WHERE SECRET = '" + std::string(8189, 's') + "'";
    EXPECT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>(too_long.c_str())); }), ZSQL_ERROR);
    EXPECT_EQ(first_record(), "-70104 SQL lexical analysis error");
    EXPECT_EQ(lines_with("CMD_PREPARE"), 0u);

    const char* with = "WITH X AS (SELECT 1 AS A) SELECT A FROM X";
    ASSERT_EQ(run([&] { return zpi_prepare(stmt_, const_cast<char*>(with)); }), ZSQL_SUCCESS) << first_record();
    EXPECT_EQ(lines_with(std::string("sql=") + with + " params=0"), 1u);
    EXPECT_EQ(st()->c2p->text, nullptr);
    ASSERT_EQ(run([&] { return zpi_exec(stmt_); }), ZSQL_SUCCESS) << first_record();
    int32_t a = 0;
    slength a_len = 0;
    ASSERT_EQ(zpi_bind_col(stmt_, 1, ZSQL_C_SLONG, &a, 4, &a_len), ZSQL_SUCCESS);
    ASSERT_EQ(run([&] { return zpi_fetch(stmt_, nullptr); }), ZSQL_SUCCESS);
    EXPECT_EQ(a, 1);
    zpi_close_cursor(stmt_);
    EXPECT_EQ(zpi_unbind_columns(stmt_), ZSQL_SUCCESS);
}

}  // namespace
