/*
 * The key=value options of zqpeer: one row per key, each with the rule
 * that parses its value into the script.
 */
#include "peer_script.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <span>
#include <string_view>

#include "peer_wire.h"

namespace ziz_peer {

namespace {


// Parses the whole of v into T's own range, in decimal or, after 0x or 0X, in hexadecimal: "21"
// gives 21, "0x0301" gives 769. *out is written only on success, so a refused value leaves the
// field's default or earlier value in place. A minus sign passes for signed types alone, which is
// how -1 reaches fields such as cipher_id. A uint8_t is read as a number, not as a character.
template <typename T>
bool number(std::string_view v, T* out)
{
    if (v.empty())
        return false;
    int base = 10;
    // The size test keeps a bare "0x" from being stripped to nothing. It is read in decimal
    // instead, stops at the x and is refused.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        v.remove_prefix(2);
        base = 16;
    }
    T x{};
    // from_chars skips no blanks and takes no plus sign, so " 5" and "+5" are refused. A value too
    // large for T, such as 300 for a uint8_t, comes back with an error code.
    const auto r = std::from_chars(v.data(), v.data() + v.size(), x, base);
    // The end pointer must reach the end of v, or "12ab" would pass as 12.
    if (r.ec != std::errc() || r.ptr != v.data() + v.size())
        return false;
    *out = x;
    return true;
}

/* Splits at the first n-1 colons; the last part keeps any further ones. */
std::vector<std::string_view> split(std::string_view v, size_t n)
{
    // The parts are views into the caller's text, so they must not outlive it; whoever keeps one
    // copies it into a string.
    std::vector<std::string_view> parts;
    // With n = 3, "a:b:c:d" gives "a", "b" and "c:d". Fewer colons give fewer parts, so callers
    // check the size before they index.
    while (parts.size() + 1 < n) {
        const size_t at = v.find(':');
        if (at == std::string_view::npos)
            break;
        parts.push_back(v.substr(0, at));
        v.remove_prefix(at + 1);
    }
    // The rest is pushed even when it is empty, so the result has at least one part and p[0]
    // exists for an empty value too.
    parts.push_back(v);
    return parts;
}

/* A command by number (0: any) or by name in any case. */
bool command(std::string_view v, uint16_t* cmd, std::string* why)
{
    // A number is taken as it stands, without a look at the served commands. One that does not fit
    // 16 bits fails here and ends in the "no command has the number" message below.
    if (number(v, cmd))
        return true;
    // The view has no terminating NUL, hence the comparison by length. The equal-length test comes
    // first so that a mere prefix of a name does not match.
    for (const CmdName& c : served_cmds())
        if (v.size() == std::strlen(c.name) && strncasecmp(v.data(), c.name, v.size()) == 0) {
            *cmd = c.code;
            return true;
        }
    *why = !v.empty() && std::isdigit(v[0]) ? "no command has the number " + std::string(v)
                                             : "no command is named " + std::string(v);
    return false;
}

// Parses CMD:NTH:ACT with the act's own arguments behind it. The rule is built in a local and
// appended once all of it has parsed, so a refused one leaves the script's list unchanged. why is
// filled for an unknown command or an act of the wrong form; a bad NTH, CODE or MS returns false
// without a reason.
bool rule(std::string_view v, Script* s, std::string* why)
{
    // Five parts are enough for CMD:NTH:error:CODE:TEXT, and colons inside TEXT stay in the fifth:
    // "7:1:error:-5:a:b" has the text "a:b".
    const auto p = split(v, 5);
    if (p.size() < 3)
        return false;
    Rule r;
    if (!command(p[0], &r.cmd, why) || !number(p[1], &r.nth))
        return false;
    // The part count belongs to each act's form. "error" without a code, or "silent" with an
    // argument, matches no branch and ends at the message that lists the forms.
    if (p[2] == "error" && p.size() >= 4) {
        r.act = Rule::Act::Error;
        if (!number(p[3], &r.code))
            return false;
        if (p.size() == 5)
            r.text = p[4];
    } else if (p[2] == "switch" && p.size() >= 4) {
        r.act = Rule::Act::Switch;
        // The split has cut a target that contains a colon, so it is joined again:
        // "7:1:switch:host:9000" arrives as "host" and "9000" and is stored as "host:9000".
        r.text = std::string(p[3]) + (p.size() == 5 ? ":" + std::string(p[4]) : "");
    } else if (p[2] == "late" && p.size() == 4) {
        r.act = Rule::Act::Late;
        if (!number(p[3], &r.ms))
            return false;
    } else if (p[2] == "silent" && p.size() == 3) {
        r.act = Rule::Act::Silent;
    } else if (p[2] == "drop" && p.size() == 3) {
        r.act = Rule::Act::Drop;
    } else {
        *why = "the act is error:CODE[:TEXT], switch:TARGET, late:MS, silent or drop";
        return false;
    }
    s->rules.push_back(r);
    return true;
}

/* A hand-written answer file: hex byte pairs, '#' to the end of a line a
   comment. */
bool read_hex_file(const std::string& path, std::vector<uint8_t>* out)
{
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr)
        return false;
    bool ok = true;
    bool comment = false;
    // The high digit of a byte that waits for its low digit, or -1 between bytes. It survives
    // blanks, line ends and comments, so the two digits of a pair may stand apart.
    int half = -1;
    for (int ch = std::fgetc(f); ch != EOF && ok; ch = std::fgetc(f)) {
        // The line end is tested before the comment flag, since it is what ends a comment.
        if (ch == '\n') {
            comment = false;
            continue;
        }
        if (comment || ch == ' ' || ch == '\t' || ch == '\r')
            continue;
        if (ch == '#') {
            comment = true;
            continue;
        }
        // Digits give 0 to 9 and letters in either case 10 to 15. Any other character gives -1,
        // which ends the loop and fails the file.
        const int v = std::isxdigit(ch) ? (std::isdigit(ch) ? ch - '0' : std::tolower(ch) - 'a' + 10) : -1;
        if (v < 0) {
            ok = false;
        } else if (half < 0) {
            half = v;
        } else {
            // For "4A" half is 4 and v is 10, so the byte is 4 << 4 | 10 = 74.
            out->push_back(static_cast<uint8_t>(half << 4 | v));
            half = -1;
        }
    }
    std::fclose(f);
    // A file that ends in the middle of a pair is refused, and so is one that gives fewer than 64
    // bytes.
    return ok && half < 0 && out->size() >= 64;
}

/* answer=CMD:NTH:FILE answers the n-th request of a command with a
   hand-written answer, for what SQLite cannot give. */
bool answer_rule(std::string_view v, Script* s, std::string* why)
{
    // Three parts leave any further colon to the file name, so a path may contain colons.
    const auto p = split(v, 3);
    Rule r;
    if (p.size() != 3 || !command(p[0], &r.cmd, why) || !number(p[1], &r.nth))
        return false;
    r.act = Rule::Act::Fixture;
    // The file is read while the options are parsed, so a missing or malformed one refuses the
    // option at once. why stays empty then, and the error names just the key and its value.
    if (!read_hex_file(std::string(p[2]), &r.fixture))
        return false;
    s->rules.push_back(std::move(r));
    return true;
}

/* An option's parser either just accepts or refuses its value, or also
   says why it refused. */
struct Key {
    using Apply = bool (*)(std::string_view v, Script* s);
    using Explain = bool (*)(std::string_view v, Script* s, std::string* why);
    // The two constructors let a table row hold either kind of lambda: one without captures
    // converts to the pointer type with its own parameters, which picks the overload. The other
    // pointer stays null, and apply_option tests apply to tell which to call.
    constexpr Key(const char* n, const char* h, Apply a) : name(n), help(h), apply(a) {}
    constexpr Key(const char* n, const char* h, Explain e) : name(n), help(h), explain(e) {}
    const char* name;
    const char* help; /* the value's form, two spaces, what it does */
    Apply apply = nullptr;
    Explain explain = nullptr;
};

// One row per option, read by apply_option to find a parser and by option_usage to print the help
// in this order. Each help text needs its two spaces after the value's form, and none earlier,
// because option_usage splits there. The parsers write straight into the script: a repeated key
// replaces its value, except where the parser appends (user, rule, answer, log_hex), and after a
// refusal the parts parsed first may already be stored.
const Key kKeys[] = {
    {"mode", "N  server mode in the LOGIN answer: 0 single (the default), 1 primary, "
             "2 standby (which refuses writes)",
     [](std::string_view v, Script* s) { return number(v, &s->server_mode); }},
    {"status", "N  server status in the LOGIN answer: 3 mount, 4 open, 5 suspend; a client "
               "logs in to no other, the default 0 included",
     [](std::string_view v, Script* s) { return number(v, &s->server_status); }},
    {"lag", "0|1  the LOGIN answer's lag flag: a standby that lags behind its primary",
     [](std::string_view v, Script* s) { return number(v, &s->lag_flag); }},
    {"ctrl_node", "N  the LOGIN answer's control-node flag (1)",
     [](std::string_view v, Script* s) { return number(v, &s->ctrl_node); }},
    {"rw", "HOST:PORT  the standby the LOGIN answer names to a client that asks for "
           "read-write separation (RW_SEPARATE not 0); with mode=1",
     [](std::string_view v, Script* s) {
         // The last colon separates the port, so the address may contain colons itself: "::1:9000"
         // gives "::1" and 9000.
         const size_t at = v.rfind(':');
         if (at == std::string_view::npos || !number(v.substr(at + 1), &s->rw_port))
             return false;
         s->rw_partner = true;
         s->rw_addr = v.substr(0, at);
         return true;
     }},
    {"radius", "CHALLENGE:RESPONSE  a RADIUS challenge before the login and the answer it wants",
     [](std::string_view v, Script* s) {
         const auto p = split(v, 2);
         // The challenge may not be empty, but the response may. Further colons belong to the
         // response.
         if (p.size() != 2 || p[0].empty())
             return false;
         s->radius_challenge = p[0];
         s->radius_response = p[1];
         return true;
     }},
    {"startup_refuse", "CODE:CP:TEXT  refuses STARTUP with that code, code-page selector and text",
     [](std::string_view v, Script* s) {
         const auto p = split(v, 3);
         // The checks run from left to right and stop at the first failure. Code 0 is refused
         // because in the script it stands for an accepted STARTUP. The comma expression stores
         // the text and then yields true.
         return p.size() == 3 && number(p[0], &s->startup_refuse_code) &&
                s->startup_refuse_code != 0 && number(p[1], &s->startup_refuse_cp) &&
                (s->startup_refuse_text = p[2], true);
     }},
    {"compress", "MODE:ALG  message compression the STARTUP answer agrees",
     [](std::string_view v, Script* s) {
         const auto p = split(v, 2);
         return p.size() == 2 && number(p[0], &s->cpr_mode) && number(p[1], &s->cpr_alg);
     }},
    {"crc", "N  message check: 0 check byte, 1 or 2 CRC-32 tail",
     [](std::string_view v, Script* s) { return number(v, &s->crc_mode) && s->crc_mode <= 2; }},
    {"kex", "0|1  answers a client's Diffie-Hellman key (1) or exchanges none (0)",
     [](std::string_view v, Script* s) { return number(v, &s->kex) && s->kex <= 1; }},
    {"cipher", "ID  message cipher chosen in STARTUP (-1: none)",
     [](std::string_view v, Script* s) { return number(v, &s->cipher_id); }},
    {"digest", "ID  message digest chosen in STARTUP (-1: none)",
     [](std::string_view v, Script* s) { return number(v, &s->digest_id); }},
    {"tls", "MODE[:OPTION]  the protection the STARTUP answer asks for: 0 none, 1 TLS with "
            "client certificates, 2 a TLS handshake, then the plain socket, 3 TLCP (with "
            "gmssl=), 4 TLS without client certificates; OPTION not 0: the client "
            "certificate's name must match the user's in case (certificates: see below)",
     [](std::string_view v, Script* s) {
         const auto p = split(v, 2);
         // Without a colon only the mode is set and tls_option keeps what it had.
         return number(p[0], &s->tls_mode) && (p.size() == 1 || number(p[1], &s->tls_option));
     }},
    {"tls_max", "VERSION  highest TLS version served (0x0301, 0x0302: old servers)",
     [](std::string_view v, Script* s) { return number(v, &s->tls_max_version); }},
    {"protocol", "N  protocol version (21)",
     [](std::string_view v, Script* s) { return number(v, &s->protocol); }},
    {"code_page", "N  the server's code page (1: PG_UTF8, 10: PG_GB18030)",
     [](std::string_view v, Script* s) { return number(v, &s->code_page); }},
    {"suite", "-1|0|1  login suite (-1 leaves it out of the STARTUP answer)",
     [](std::string_view v, Script* s) { return number(v, &s->suite) && s->suite >= -1 && s->suite <= 1; }},
    {"server_version", "TEXT  server version (8.1.3.100)",
     [](std::string_view v, Script* s) { s->server_version = v; return true; }},
    {"isolation", "N  isolation level the LOGIN answer gives (-1: the client's)",
     [](std::string_view v, Script* s) { return number(v, &s->isolation); }},
    {"schema", "NAME  current schema", [](std::string_view v, Script* s) { s->schema = v; return true; }},
    {"instance", "NAME  instance name (ZQSVR)",
     [](std::string_view v, Script* s) { s->instance = v; return true; }},
    {"idle", "SECONDS  idle limit the LOGIN answer gives",
     [](std::string_view v, Script* s) { return number(v, &s->idle_seconds); }},
    {"ora_date", "N  the LOGIN answer's Oracle date flag",
     [](std::string_view v, Script* s) { return number(v, &s->ora_date); }},
    {"catalog", "NAME  catalog name (ZQ)",
     [](std::string_view v, Script* s) { s->catalog = v; return true; }},
    {"server_user", "NAME  the server's user (ZQ)",
     [](std::string_view v, Script* s) { s->server_user = v; return true; }},
    {"dt_format", "I:MODEL  date-time format model I (0-4) of the LOGIN answer",
     [](std::string_view v, Script* s) {
         const auto p = split(v, 2);
         size_t i = 0;
         // The index is unsigned, so a negative one fails in number(), and the bound of 5 keeps it
         // inside dt_formats. The model may contain colons: "2:HH24:MI:SS" stores "HH24:MI:SS" at
         // index 2.
         if (p.size() != 2 || !number(p[0], &i) || i >= 5)
             return false;
         s->dt_formats[i] = p[1];
         return true;
     }},
    {"case", "0|1  case-sensitive names",
     [](std::string_view v, Script* s) { return number(v, &s->case_sensitive); }},
    {"rs_form", "N  result-set form of the answers",
     [](std::string_view v, Script* s) { return number(v, &s->rs_form); }},
    {"env_flag", "N  the LOGIN answer's environment flag",
     [](std::string_view v, Script* s) { return number(v, &s->env_flag); }},
    {"session_id", "N  session id", [](std::string_view v, Script* s) { return number(v, &s->session_id); }},
    {"base_name", "0|1  column base names in descriptions",
     [](std::string_view v, Script* s) { return number(v, &s->base_name_flag); }},
    {"lob_row_ref", "0|1  LOB values of results refer to their rows",
     [](std::string_view v, Script* s) { return number(v, &s->lob_row_ref); }},
    {"lob_inrow_max", "BYTES  fetched LOB values longer than this go out of row",
     [](std::string_view v, Script* s) { return number(v, &s->lob_inrow_max); }},
    {"lob_long_len", "0|1  long LOB lengths",
     [](std::string_view v, Script* s) { return number(v, &s->lob_long_len); }},
    {"lob_len_unknown", "0|1  out-of-row LOB images give their length as unknown",
     [](std::string_view v, Script* s) { return number(v, &s->lob_len_unknown); }},
    {"want_session_id", "0|1  asks the client for its session id",
     [](std::string_view v, Script* s) { return number(v, &s->want_session_id); }},
    {"compatible_mode", "N  the server's COMPATIBLE_MODE", [](std::string_view v, Script* s) {
         uint32_t m = 0;
         if (!number(v, &m))
             return false;
         // The braces replace the whole list with the single value m; they do not make a list of m
         // elements.
         s->compatible = {m};
         return true;
     }},
    {"user", "NAME:PASSWORD  a login the peer accepts (repeatable)", [](std::string_view v, Script* s) {
         const auto p = split(v, 2);
         // The name may not be empty; the password may, and it can contain colons. Each use of the
         // option adds a pair, without a check for a name already given.
         if (p.size() != 2 || p[0].empty())
             return false;
         s->users.emplace_back(std::string(p[0]), std::string(p[1]));
         return true;
     }},
    {"db", "FILE  SQLite file of the users table (none: in memory)",
     [](std::string_view v, Script* s) { s->db_path = v; return true; }},
    {"sql_db", "FILE  SQLite file the SQL runs on (none: shared in memory)",
     [](std::string_view v, Script* s) { s->sql_db = v; return true; }},
    {"sql_block", "ROWS  rows one SQL result answer carries at most",
     [](std::string_view v, Script* s) { return number(v, &s->sql_block); }},
    {"pack", "own|plain|zlib|adaptive  who writes result blocks", [](std::string_view v, Script* s) {
         // A name's position is the code that is stored, so the order must match the codes of
         // Result::pack: own 0, plain 1, zlib 2, adaptive 3. Names are compared in exact case.
         static constexpr std::string_view kPackers[] = {"own", "plain", "zlib", "adaptive"};
         for (uint8_t i = 0; i < 4; ++i)
             if (v == kPackers[i]) {
                 // The choice goes both to the script and to the scripted result, which has a pack
                 // field of its own.
                 s->pack = s->result.pack = i;
                 return true;
             }
         return false;
     }},
    {"sql_held_total", "0|1  holds back the total row count of SQL results",
     [](std::string_view v, Script* s) { return number(v, &s->sql_held_total); }},
    {"sql_cache", "0|1  answers whole query results as cacheable",
     [](std::string_view v, Script* s) { return number(v, &s->sql_cache); }},
    {"lob_head_long", "0|1  answers PUT DATA 2 with a 29-byte LOB head",
     [](std::string_view v, Script* s) { return number(v, &s->lob_head_long); }},
    {"ldap", "HOST:PORT,DN  checks passwords with that directory (%s: the user)",
     [](std::string_view v, Script* s) {
         // The first comma splits, since a DN has commas of its own: "host:389,cn=%s,dc=x" gives
         // "host:389" and "cn=%s,dc=x". Both sides must have text.
         const size_t comma = v.find(',');
         if (comma == std::string_view::npos || comma == 0 || comma + 1 == v.size())
             return false;
         s->ldap_host = v.substr(0, comma);
         s->ldap_dn = v.substr(comma + 1);
         return true;
     }},
    {"gmssl", "SIGN:ENC  the passwords of the TLCP server's keys signkey.pem and enckey.pem",
     [](std::string_view v, Script* s) {
         const auto p = split(v, 2);
         // The signing password ends at the first colon, so only the encryption password can
         // contain one.
         return p.size() == 2 && (s->gmssl_sign_password = p[0], s->gmssl_enc_password = p[1], true);
     }},
    {"bad_login", "CODE:TEXT  the refusal of a bad login", [](std::string_view v, Script* s) {
         const auto p = split(v, 2);
         return p.size() == 2 && number(p[0], &s->bad_login_code) && (s->bad_login_text = p[1], true);
     }},
    {"refuse_connections", "N  closes that many connections at once (-1: all)",
     [](std::string_view v, Script* s) { return number(v, &s->refuse_connections); }},
    {"drop_after", "N  drops a connection after that many answers",
     [](std::string_view v, Script* s) { return number(v, &s->drop_after); }},
    {"silent_from", "N  stays silent from that message on",
     [](std::string_view v, Script* s) { return number(v, &s->silent_from); }},
    {"lag_ms", "MS  delay before every answer",
     [](std::string_view v, Script* s) { return number(v, &s->lag_ms); }},
    {"ipc", "0|1  also serves shared-memory IPC clients under ZQ_HOME",
     [](std::string_view v, Script* s) { return number(v, &s->ipc); }},
    {"udp", "0|1  also serves reliable-UDP clients on the same port number",
     [](std::string_view v, Script* s) { return number(v, &s->udp); }},
    {"rdma", "0|1  also accepts RDMA clients on the same port number",
     [](std::string_view v, Script* s) { return number(v, &s->rdma); }},
    {"rule", "CMD:NTH:ACT  a fault on the NTH request (0: every one) of the command CMD, "
             "by number or name (0: any; see below): ACT is error:CODE[:TEXT], "
             "switch:TARGET, late:MS, silent or drop",
     rule},
    {"answer", "CMD:NTH:FILE  answers that request with a hand-written hex file", answer_rule},
    {"bfile_dir", "DIR  folder BFILE reads come from",
     [](std::string_view v, Script* s) { s->bfile_dir = v; return !v.empty(); }},
    {"log", "FILE|-  writes the request log to FILE, - to standard output",
     [](std::string_view v, Script* s) { s->log_path = v; return !v.empty(); }},
    /* log_hex=CMD adds the whole request of that command to the log in
       hexadecimal, once per option given. */
    {"log_hex", "CMD  logs every request of CMD byte for byte (repeatable)",
     [](std::string_view v, Script* s, std::string* why) {
         uint16_t cmd = 0;
         // This row takes the explaining form to pass on the reason command() gives for an unknown
         // name. push_back returns nothing, so the comma expression supplies the true.
         return command(v, &cmd, why) && (s->hex_cmds.push_back(cmd), true);
     }},
    /* result=ROWS:COLS fills a result whose value of row r, column c is
       the text "r<r>c<c>"; result_lengths and result_block shape how it
       is sent. */
    {"result", "ROWS:COLS  a scripted result, value of row r column c \"r<r>c<c>\"",
     [](std::string_view v, Script* s) {
         const auto p = split(v, 2);
         size_t rows = 0;
         if (p.size() != 2 || !number(p[0], &rows) || !number(p[1], &s->result.cols))
             return false;
         // Earlier rows are dropped, so a second result= replaces the first. With "2:3" row 1
         // becomes "r1c0", "r1c1", "r1c2"; "0:3" gives a result with columns and no rows.
         s->result.rows.assign(rows, {});
         for (size_t r = 0; r < rows; r++)
             for (uint16_t c = 0; c < s->result.cols; c++)
                 s->result.rows[r].push_back("r" + std::to_string(r) + "c" + std::to_string(c));
         return true;
     }},
    {"result_lengths", "0|1  the scripted result gives its lengths", [](std::string_view v, Script* s) {
         uint32_t on = 0;
         // The value goes through an integer because give_lengths is a bool, which from_chars does
         // not parse. Anything but 0 or 1 is refused before the field is touched.
         return number(v, &on) && on <= 1 && (s->result.give_lengths = on == 1, true);
     }},
    {"result_block", "ROWS  rows of the scripted result per answer",
     [](std::string_view v, Script* s) { return number(v, &s->result.rows_per_answer); }},
    /* result_form=2 sends the rows as packed batch blocks of result_pkg
       rows each, zlib-compressed with result_zlib=1. */
    {"result_form", "0|2  row buffers (0) or packed batch blocks (2)", [](std::string_view v, Script* s) {
         uint32_t f = 0;
         // Form 1 is refused as well: the scripted result knows just 0 and 2.
         return number(v, &f) && (f == 0 || f == 2) && (s->result.form = static_cast<uint8_t>(f), true);
     }},
    {"result_pkg", "ROWS  rows per packed block",
     [](std::string_view v, Script* s) { return number(v, &s->result.pkg_rows); }},
    {"result_zlib", "0|1  compresses packed blocks with zlib", [](std::string_view v, Script* s) {
         uint32_t on = 0;
         return number(v, &on) && on <= 1 && (s->result.zlib = on == 1, true);
     }},
};

/* Appends text at column 32, broken between words before column 80. */
void wrap_at_32(std::string_view text, std::string* out)
{
    // 48 characters fit on a line. The caller has already brought the first line to column 32; the
    // lines after it are indented here.
    constexpr size_t kWidth = 80 - 32;
    while (text.size() > kWidth) {
        // The search starts at index 48, so a line may hold exactly 48 characters when the blank
        // that follows them is the one replaced by the line break.
        size_t cut = text.rfind(' ', kWidth);
        // A first word longer than the width is not cut: the break goes to the next blank behind
        // it and that line runs over.
        if (cut == std::string_view::npos || cut == 0)
            cut = text.find(' ');
        // No blank is left, so the rest goes out whole after the loop.
        if (cut == std::string_view::npos)
            break;
        *out += std::string(text.substr(0, cut)) + "\n" + std::string(32, ' ');
        // The blank at the cut goes too, so the text shrinks in each round and the loop ends.
        text.remove_prefix(cut + 1);
    }
    *out += std::string(text) + "\n";
}

}  // namespace

// Builds the help from the table, so a new row in kKeys shows up here without further work.
std::string option_usage()
{
    std::string out;
    for (const Key& k : kKeys) {
        const std::string_view help = k.help;
        // The first two blanks in a row end the value's form; what follows them is the
        // description.
        const size_t gap = help.find("  ");
        const std::string lead = std::string(k.name) + "=" + std::string(help.substr(0, gap));
        out += "  " + lead;
        // Two blanks and a lead padded to 30 bring the description to column 32: "crc=N" has 5
        // characters and gets 25 blanks. A lead of 30 or more would leave no gap, so its
        // description starts on the next line.
        out += lead.size() < 30 ? std::string(30 - lead.size(), ' ') : std::string("\n") + std::string(32, ' ');
        wrap_at_32(help.substr(gap + 2), &out);
    }
    return out;
}

// Lists the served commands down the left column and then down the right, in the order
// served_cmds() gives them.
std::string command_usage()
{
    // Two columns, numbers right-aligned: "  112 FLDR_GET_TABLE_MPP_INFO".
    std::string out;
    const std::span<const CmdName> cmds = served_cmds();
    const size_t n = cmds.size();
    // Rounded up, so an odd count leaves the last left cell without a neighbour: 5 commands make 3
    // rows, with the indices 0 and 3, 1 and 4, and 2 alone.
    const size_t rows = (n + 1) / 2;
    for (size_t r = 0; r < rows; ++r) {
        // The step of rows goes from the left cell to the right one. As twice rows is at least n,
        // no third cell can follow.
        for (size_t i = r; i < n; i += rows) {
            // Room for 39 characters. A left cell spends 8 of them before the name, which leaves
            // 31 for it; snprintf cuts off what goes beyond.
            char cell[40];
            // True for a left cell with a neighbour. Just that one is padded, to line up the right
            // column; a left cell on its own gets no trailing blanks.
            const bool more = i < rows && i + rows < n;
            std::snprintf(cell, sizeof cell, more ? "  %5u %-26s" : i < rows ? "  %5u %s" : "%5u %s",
                          static_cast<unsigned>(cmds[i].code), cmds[i].name);
            out += cell;
        }
        out += "\n";
    }
    return out;
}

// Splits the option at its first '=', finds the row with exactly that key and lets its parser fill
// the script. *error is written on failure alone.
bool apply_option(const std::string& option, Script* script, std::string* error)
{
    // Without an '=' eq is npos, so key becomes the whole option and it is reported as unknown,
    // even if it spells a known key. Any further '=' stays in the value.
    const size_t eq = option.find('=');
    const std::string_view key = std::string_view(option).substr(0, eq);
    if (eq != std::string::npos) {
        const std::string_view value = std::string_view(option).substr(eq + 1);
        for (const Key& k : kKeys)
            if (key == k.name) {
                // Stays empty for rows of the plain form, and the message then ends with the
                // value. With a reason it reads, for "rule=foo:1:drop": "bad value for rule:
                // foo:1:drop: no command is named foo".
                std::string why;
                if (k.apply != nullptr ? k.apply(value, script) : k.explain(value, script, &why))
                    return true;
                *error = "bad value for " + std::string(key) + ": " + std::string(value);
                if (!why.empty())
                    *error += ": " + why;
                return false;
            }
    }
    *error = "unknown option: " + std::string(key);
    return false;
}

}  // namespace ziz_peer
