/* The server-side writers of descriptions: golden descriptions written by
   hand from the description layout, the type adjustments for the client's
   settings, the LOB tail the client's checks expect, and the statement
   kinds of the answers. */
#include "protocol/svr_writers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "protocol/msg_validate.h"

namespace {

using Bytes = std::vector<uint8_t>;

/* Hex text with blanks between bytes. */
Bytes hex(const char* text)
{
    Bytes out;
    // Digits must come in whole pairs, because each step takes two characters and a lone last
    // digit would carry p past the terminating zero. Blanks are optional, so adjacent literals
    // that join as "0000 00" still give three bytes.
    for (const char* p = text; *p != '\0';) {
        if (*p == ' ' || *p == '\n') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

// The terminating zero is left out, since names in a description are delimited by their lengths.
Bytes ascii(const char* s)
{
    return Bytes(s, s + std::strlen(s));
}

// Joins the parts in the order given, so an expected description reads as head, names and tail.
Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The class descriptor stays null here; the cases that need one build their ntype directly.
ntype type_of(uint16_t code, uint16_t prec = 0, uint16_t scale = 0, uint16_t char_len = 0)
{
    return ntype{code, prec, scale, char_len, nullptr};
}

// The base record of the column tests. Value initialization leaves the LOB, identity and
// encryption fields zero, so a test sets only what it is about. The fixed names give the lengths
// seen in the expected bytes: T1 is 2, S is 1 and BASE_COL is 8.
msg_pln_col_info column(const ntype& t, const char* name, const char* type_name)
{
    msg_pln_col_info c{};
    c.name = name;
    c.base_name = "BASE_COL";
    c.table_name = "T1";
    c.schema_name = "S";
    c.type_name = type_name;
    c.type = t;
    c.nullable = 1;
    c.nullable_def = 1;
    return c;
}

/* One column description, written with the settings given. */
Bytes col_desc(const msg_pln_col_info& c, int32_t rowid_mode = 0, int32_t base = 0,
               uint8_t* lob_out = nullptr, int32_t dec_mode = 0)
{
    // The 0xEE filling serves as a guard on both sides. Starting at offset 16 instead of 0 also
    // shows a writer that ignores the incoming offset.
    Bytes out(1024, 0xEE);
    uint32_t off = 16;
    // The settings are positional and easy to swap: base name first, then dec mode, with the rowid
    // mode next to last. The final 0 asks for no encryption part.
    const uint8_t lob = msg_fill_col_desc_by_pln(out.data(), &off, &c, base, dec_mode, 0,
                                                 rowid_mode, 0);
    if (lob_out != nullptr)
        *lob_out = lob;
    EXPECT_EQ(out[15], 0xEE) << "wrote before the offset";
    EXPECT_EQ(out[off], 0xEE) << "wrote past the returned offset";
    // The writer has moved off to the end of the description, so this cuts out exactly its bytes.
    return Bytes(out.begin() + 16, out.begin() + off);
}

TEST(SvrWriters, GoldenVarcharColumn)
{
    const msg_pln_col_info c = column(type_of(NTYPE_VARCHAR, 50), "NAME", "VARCHAR");
    // The head is 32 bytes: type, precision, scale and nullability in four bytes each, flags in
    // two, four zero bytes, a two-byte 1, then four two-byte lengths. Numbers are little-endian,
    // so precision 50 is 32 00 00 00. The lengths 4, 7, 2 and 1 belong to the column, type, table
    // and schema names that follow.
    const Bytes want = cat({hex("02 00 00 00  32 00 00 00  00 00 00 00  01 00 00 00"
                                "00 00  00 00 00 00  01 00  04 00 07 00 02 00 01 00"),
                            ascii("NAME"), ascii("VARCHAR"), ascii("T1"), ascii("S")});
    EXPECT_EQ(col_desc(c), want);

    /* Asked for the base name, it follows the names with a u16 length;
       NOT NULL in the definition and identity set flags 4 and 1. */
    msg_pln_col_info id = c;
    id.is_identity = 1;
    id.nullable_def = 0;
    // The two nullability fields land in different places: this one is the fourth word of the
    // head, while nullable_def only decides flag 4.
    id.nullable = 0;
    const Bytes with_base = cat({hex("02 00 00 00  32 00 00 00  00 00 00 00  00 00 00 00"
                                     "05 00  00 00 00 00  01 00  04 00 07 00 02 00 01 00"),
                                 ascii("NAME"), ascii("VARCHAR"), ascii("T1"), ascii("S"),
                                 hex("08 00"), ascii("BASE_COL")});
    EXPECT_EQ(col_desc(id, 0, 1), with_base);
}

TEST(SvrWriters, NullItemIsDescribedAsVarchar)
{
    /* Type 2, precision 32,767 and the type name as the server spells it. */
    const msg_pln_col_info c = column(type_of(NTYPE_NULL, 0, 0), "NULL", "NULL");
    // The record's precision 0 and type name NULL are both replaced. The length 7 must be that of
    // the replacement name, not the 4 of the original.
    const Bytes want = cat({hex("02 00 00 00  ff 7f 00 00  00 00 00 00  01 00 00 00"
                                "00 00  00 00 00 00  01 00  04 00 07 00 02 00 01 00"),
                            ascii("NULL"), ascii("VARCAHR"), ascii("T1"), ascii("S")});
    EXPECT_EQ(col_desc(c), want);
}

TEST(SvrWriters, RowidByRowidMode)
{
    // The record has precision 12, so the two modes differ in type, precision, type name and its
    // length: 8, 8, BIGINT, 6 against 28, 12, ROWID, 5.
    const msg_pln_col_info c = column(type_of(NTYPE_ROWID, 12, 0), "ROWID", "ROWID");
    const Bytes as_bigint = cat({hex("08 00 00 00  08 00 00 00  00 00 00 00  01 00 00 00"
                                     "00 00  00 00 00 00  01 00  05 00 06 00 02 00 01 00"),
                                 ascii("ROWID"), ascii("BIGINT"), ascii("T1"), ascii("S")});
    // Mode 1 runs first on purpose: had it changed the shared record, the mode 0 description after
    // it would come out as BIGINT.
    EXPECT_EQ(col_desc(c, 1), as_bigint);
    const Bytes own = cat({hex("1c 00 00 00  0c 00 00 00  00 00 00 00  01 00 00 00"
                               "00 00  00 00 00 00  01 00  05 00 05 00 02 00 01 00"),
                           ascii("ROWID"), ascii("ROWID"), ascii("T1"), ascii("S")});
    EXPECT_EQ(col_desc(c, 0), own);
    /* The host's record is left as it was for the next client. */
    EXPECT_EQ(c.type.type, NTYPE_ROWID);
}

TEST(SvrWriters, LobColumnCarriesTableAndColumnId)
{
    msg_pln_col_info c = column(type_of(NTYPE_BLOB, 0, 0), "PIC", "BLOB");
    // The 9 is neither of the two expected answers, so the checks show that the writer's result
    // really arrived.
    uint8_t lob = 9;
    // The same BLOB column without is_lob is the baseline. The type alone brings neither the
    // answer 1 nor the ids.
    const Bytes plain = col_desc(c, 0, 0, &lob);
    EXPECT_EQ(lob, 0);
    c.is_lob = 1;
    c.tab_id = 0x01020304;
    c.col_id = 7;
    const Bytes with_ids = col_desc(c, 0, 0, &lob);
    EXPECT_EQ(lob, 1);
    // The tail is a four-byte table id and a two-byte column id, so 42 bytes grow to 48.
    ASSERT_EQ(with_ids.size(), plain.size() + 6);
    // Precision 0 of a BLOB goes out as 0x7FFFFFFF, and flag 2 marks the LOB column. The table id
    // with four different bytes shows its order, 04 03 02 01.
    const Bytes want = cat({hex("0c 00 00 00  ff ff ff 7f  00 00 00 00  01 00 00 00"
                                "02 00  00 00 00 00  01 00  03 00 04 00 02 00 01 00"),
                            ascii("PIC"), ascii("BLOB"), ascii("T1"), ascii("S"),
                            hex("04 03 02 01  07 00")});
    EXPECT_EQ(with_ids, want);

    /* The client's check of a description accepts it and counts the six
       bytes, with and without base names. */
    uint32_t len = 0;
    // 70000 is the check's answer for a description it accepts. The length it reports must equal
    // what was written, or a reader would start the next description at the wrong byte.
    EXPECT_EQ(zpi_validate_desc_id_common(with_ids.data(), static_cast<uint32_t>(with_ids.size()),
                                          0, &len),
              70000);
    EXPECT_EQ(len, with_ids.size());
    // The base name adds its two-byte length and eight characters, so this one has 58 bytes. The
    // check has to be told about it through its third argument.
    const Bytes based = col_desc(c, 0, 1);
    EXPECT_EQ(zpi_validate_desc_id_common(based.data(), static_cast<uint32_t>(based.size()), 1,
                                          &len),
              70000);
    EXPECT_EQ(len, based.size());
    /* One byte short of the ids is refused. */
    EXPECT_NE(zpi_validate_desc_id_common(with_ids.data(),
                                          static_cast<uint32_t>(with_ids.size() - 1), 0, &len),
              70000);
}

/* An encrypted LOB column: table and column id between the names and the
   encryption part, as the client's check and reader take them. */
TEST(SvrWriters, EncryptedLobColumnPutsIdsBeforeTheKey)
{
    // The column itself is VARBINARY of precision 100, and the encryption record holds the type
    // behind it, BLOB. The two differ in every head field that matters, so it is visible which one
    // was written.
    msg_col_enc_info enc{};
    enc.enc_id = 5;
    enc.enc_name = "K1";
    enc.real_type = type_of(NTYPE_BLOB, 0, 0);
    enc.type_name = "BLOB";
    msg_pln_col_info c = column(type_of(18, 100), "PIC", "VARBINARY");
    c.is_lob = 1;
    c.tab_id = 0x01020304;
    c.col_id = 7;
    c.enc = &enc;
    Bytes out(256, 0xEE);
    uint32_t off = 0;
    // The last argument 1 asks for the encryption part. It also makes the real type and its name
    // replace the column's own.
    EXPECT_EQ(msg_fill_col_desc_by_pln(out.data(), &off, &c, 0, 0, 0, 0, 1), 1);
    // The flags 02 02 read as 0x0202: 2 for the LOB and 0x200 for the encryption part. That part
    // is a four-byte id, a two-byte name length and the name, here 5, 2 and K1, which ends the
    // description at byte 56.
    const Bytes want = cat({hex("0c 00 00 00  ff ff ff 7f  00 00 00 00  01 00 00 00"
                                "02 02  00 00 00 00  01 00  03 00 04 00 02 00 01 00"),
                            ascii("PIC"), ascii("BLOB"), ascii("T1"), ascii("S"),
                            hex("04 03 02 01  07 00"), hex("05 00 00 00  02 00"), ascii("K1")});
    ASSERT_EQ(off, want.size());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + off), want);
    EXPECT_EQ(out[off], 0xEE);
    uint32_t len = 0;
    EXPECT_EQ(zpi_validate_desc_id_common(out.data(), off, 0, &len), 70000);
    EXPECT_EQ(len, off);

    /* With the base name asked for it sits before the ids; without
       encryption asked for the ids end the description. */
    const Bytes based = cat({hex("0c 00 00 00  ff ff ff 7f  00 00 00 00  01 00 00 00"
                                 "02 02  00 00 00 00  01 00  03 00 04 00 02 00 01 00"),
                             ascii("PIC"), ascii("BLOB"), ascii("T1"), ascii("S"), hex("08 00"),
                             ascii("BASE_COL"), hex("04 03 02 01  07 00"),
                             hex("05 00 00 00  02 00"), ascii("K1")});
    // The buffer is reused without a new fill, so the offset has to go back to 0 and each
    // comparison stops at the offset returned.
    off = 0;
    msg_fill_col_desc_by_pln(out.data(), &off, &c, 1, 0, 0, 0, 1);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + off), based);
    off = 0;
    // Without encryption the head shows type 18, precision 100 and only flag 2. The ids are still
    // written although the type is VARBINARY: is_lob decides about them, not the type.
    msg_fill_col_desc_by_pln(out.data(), &off, &c, 0, 0, 0, 0, 0);
    const Bytes plain = cat({hex("12 00 00 00  64 00 00 00  00 00 00 00  01 00 00 00"
                                 "02 00  00 00 00 00  01 00  03 00 09 00 02 00 01 00"),
                             ascii("PIC"), ascii("VARBINARY"), ascii("T1"), ascii("S"),
                             hex("04 03 02 01  07 00")});
    EXPECT_EQ(Bytes(out.begin(), out.begin() + off), plain);
}

TEST(SvrWriters, DescinfoTypeWords)
{
    // Kind 2 gives type word 0x78. Kind 1 and a missing descriptor both give 0x77, so the writer
    // must cope with a null descriptor.
    const ntype_class_desc kind2{2}, kind1{1};
    struct Case {
        const char* what;
        ntype t;
        const char* head12;  /* type, precision, scale */
    };
    // For the character types with scale 7 or 8 the scale word is split: the scale in the low half
    // and the character length in the high half. Scale 7 with length 32 is 07 00 20 00. With scale
    // 0, or for BIGINT, the length is dropped. Both packed decimals go out as type 9, and TEXT
    // ignores its precision 100.
    const Case cases[] = {
        {"CLASS of kind 2", {NTYPE_CLASS, 0, 0, 0, &kind2}, "78 00 00 00 00 00 00 00 00 00 00 00"},
        {"CLASS of kind 1", {NTYPE_CLASS, 0, 0, 0, &kind1}, "77 00 00 00 00 00 00 00 00 00 00 00"},
        {"CLASS without descriptor", {NTYPE_CLASS, 0, 0, 0, nullptr}, "77 00 00 00 00 00 00 00 00 00 00 00"},
        {"decimal in 32 bits", {NTYPE_DEC_INT32, 9, 2, 0, nullptr}, "09 00 00 00 09 00 00 00 02 00 00 00"},
        {"decimal in 64 bits", {NTYPE_DEC_INT64, 18, 4, 0, nullptr}, "09 00 00 00 12 00 00 00 04 00 00 00"},
        {"TEXT", {NTYPE_TEXT, 100, 0, 0, nullptr}, "13 00 00 00 ff ff ff 7f 00 00 00 00"},
        {"CHAR scale 7 with length", {NTYPE_CHAR, 64, 7, 32, nullptr}, "00 00 00 00 40 00 00 00 07 00 20 00"},
        {"VARCHAR2 scale 8 with length", {NTYPE_VARCHAR2, 64, 8, 16, nullptr}, "01 00 00 00 40 00 00 00 08 00 10 00"},
        {"CHAR scale 0 keeps 16 bits", {NTYPE_CHAR, 64, 0, 32, nullptr}, "00 00 00 00 40 00 00 00 00 00 00 00"},
        {"BIGINT scale not widened", {NTYPE_BIGINT, 8, 7, 32, nullptr}, "08 00 00 00 08 00 00 00 07 00 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out(64, 0);
        uint32_t len = 0;
        // No names are passed, so the reported length is that of the head alone.
        msg_set_desinfo(out.data(), &c.t, nullptr, 2, 0, nullptr, nullptr, nullptr, nullptr, 0, 0,
                        &len, -1, nullptr);
        EXPECT_EQ(len, MSG_DESINFO_HEAD_LEN);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), hex(c.head12));
        // These eight bytes are the four name lengths, and a null name must count as length 0.
        EXPECT_EQ(Bytes(out.begin() + 24, out.begin() + 32), Bytes(8, 0));
    }
}

TEST(SvrWriters, Parameters)
{
    /* A parameter without a name: name length 0, flags 8 and 0x100, the
       mode and nullability as given, the type name second. */
    msg_para_info p{};
    p.type = type_of(NTYPE_DEC, 10, 2);
    p.type_name = "DEC";
    p.nullable = 1;
    p.mode = 2;
    p.is_result = 1;
    p.flag_100 = 1;
    Bytes out(256, 0xEE);
    // Unlike the column writer, this one takes the offset by value and returns the end. Starting
    // at 8 shows that the result is a position in the buffer and not a length.
    const uint32_t end = msg_fill_para_desc(out.data(), 8, &p, 0, 0, 0, 1);
    // The flags 08 01 read as 0x0108, which is is_result and flag_100 together. Mode 2 fills the
    // place where a column has its fixed 1.
    const Bytes want = cat({hex("09 00 00 00  0a 00 00 00  02 00 00 00  01 00 00 00"
                                "08 01  00 00 00 00  02 00  00 00 03 00 00 00 00 00"),
                            ascii("DEC")});
    ASSERT_EQ(end, 8 + want.size());
    EXPECT_EQ(Bytes(out.begin() + 8, out.begin() + end), want);
    EXPECT_EQ(out[end], 0xEE);

    /* An encrypted column's parameter with encryption asked for: flags
       0x10 and 0x200, the real type adjusted (FLOAT to NUMBER under dec
       mode 0), then the encryption id and name. */
    msg_col_enc_info enc{};
    enc.enc_id = 0x11223344;
    enc.enc_name = "AES256_CBC";
    // Precision 38 and the FLOAT scale must both become 0 when the type turns into NUMBER.
    // Forgetting to adjust the real type would leave them in the head.
    enc.real_type = type_of(NTYPE_DEC, 38, NTYPE_SCALE_FLOAT);
    enc.type_name = "FLOAT";
    msg_para_info e{};
    e.type = type_of(18, 100);
    e.name = "P1";
    e.type_name = "VARBINARY";
    e.is_encrypted = 1;
    e.enc = &enc;
    const uint32_t e_end = msg_fill_para_desc(out.data(), 0, &e, 0, 0, 0, 1);
    // After the 32-byte head come P1 and NUMBER, then the id in little-endian order and the name
    // length 0x0A for the ten characters of AES256_CBC. No ids of a LOB stand between, as is_lob
    // is not set.
    const Bytes e_want = cat({hex("09 00 00 00  00 00 00 00  00 00 00 00  00 00 00 00"
                                  "10 02  00 00 00 00  00 00  02 00 06 00 00 00 00 00"),
                              ascii("P1"), ascii("NUMBER"), hex("44 33 22 11  0a 00"),
                              ascii("AES256_CBC")});
    EXPECT_EQ(Bytes(out.begin(), out.begin() + e_end), e_want);
    uint32_t len = 0;
    // The client uses the same check for parameters as for columns, so the length must come out
    // right here too.
    EXPECT_EQ(zpi_validate_desc_id_common(out.data(), e_end, 0, &len), 70000);
    EXPECT_EQ(len, e_end);

    /* Without encryption asked for, the parameter's own type goes, flag
       0x10 stays and nothing follows the names. */
    const uint32_t plain_end = msg_fill_para_desc(out.data(), 0, &e, 0, 0, 0, 0);
    // The head holds 18 and 100 from the parameter's own type. Flag 0x10 says that the column is
    // encrypted, while 0x200 is tied to the part that is left out here.
    const Bytes plain_want = cat({hex("12 00 00 00  64 00 00 00  00 00 00 00  00 00 00 00"
                                      "10 00  00 00 00 00  00 00  02 00 09 00 00 00 00 00"),
                                  ascii("P1"), ascii("VARBINARY")});
    EXPECT_EQ(Bytes(out.begin(), out.begin() + plain_end), plain_want);
}

TEST(SvrWriters, TypeAdjustments)
{
    struct Case {
        const char* what;
        ntype in;
        // The three settings act on separate types: dec_mode on DEC, keep_date on the date and
        // time types, rowid_mode on ROWID. The INT case sets all three and must still pass through
        // unchanged.
        int32_t dec_mode, keep_date, rowid_mode;
        uint16_t type, prec, scale;
        // A null name means that the caller keeps the name it has, even if the type was changed:
        // DEC 0,0 gets scale 129 in dec mode 1 without a new name.
        const char* name;  /* nullptr: none */
    };
    // Dropping the date bit from 0x2006 leaves scale 6. For BLOB, 0x2000 or 0x4000 alone means
    // TEXT but both together, 0x6000, do not; 0x0115 qualifies through its low byte 0x15, which is
    // 21. Rowid mode 2 behaves as mode 0, so only 1 gives BIGINT.
    const Case cases[] = {
        {"DEC 0,0 as FLOAT in dec mode 1", type_of(9, 0, 0), 1, 0, 0, 9, 0, 129, nullptr},
        {"DEC 10,2 in dec mode 1", type_of(9, 10, 2), 1, 0, 0, 9, 10, 2, nullptr},
        {"FLOAT as NUMBER in dec mode 0", type_of(9, 38, 129), 0, 0, 0, 9, 0, 0, "NUMBER"},
        {"FLOAT kept in dec mode 1", type_of(9, 38, 129), 1, 0, 0, 9, 38, 129, nullptr},
        {"DEC 0,0 kept in dec mode 0", type_of(9, 0, 0), 0, 0, 0, 9, 0, 0, nullptr},
        {"Oracle DATE bit dropped", type_of(16, 8, 0x2006), 0, 0, 0, 16, 8, 6, nullptr},
        {"Oracle DATE bit kept", type_of(26, 8, 0x2006), 0, 1, 0, 26, 8, 0x2006, nullptr},
        {"TIMESTAMP without the bit", type_of(26, 8, 6), 0, 0, 0, 26, 8, 6, nullptr},
        {"ROWID in mode 1", type_of(28, 12, 3), 0, 0, 1, 8, 8, 0, "BIGINT"},
        {"ROWID in mode 0", type_of(28, 12, 3), 0, 0, 0, 28, 12, 3, nullptr},
        {"ROWID in mode 2", type_of(28, 12, 3), 0, 0, 2, 28, 12, 3, nullptr},
        {"BLOB scale 0x2000", type_of(12, 5, 0x2000), 0, 0, 0, 19, 0, 0, "TEXT"},
        {"BLOB scale 0x4000", type_of(12, 5, 0x4000), 0, 0, 0, 19, 0, 0, "TEXT"},
        {"BLOB scale low byte 21", type_of(12, 5, 0x0115), 0, 0, 0, 19, 0, 0, "TEXT"},
        {"BLOB scale 0x6000", type_of(12, 5, 0x6000), 0, 0, 0, 12, 5, 0x6000, nullptr},
        {"BLOB scale 0", type_of(12, 5, 0), 0, 0, 0, 12, 5, 0, nullptr},
        {"NULL", type_of(29, 3, 4), 0, 0, 0, 2, 0x7FFF, 0, "VARCAHR"},
        {"INT untouched", type_of(7, 4, 0), 1, 1, 1, 7, 4, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The adjustment works in place, so each case is run on a copy.
        ntype t = c.in;
        const char* name = msg_chg_ntype_if_necessary(&t, c.dec_mode, c.keep_date, c.rowid_mode);
        EXPECT_EQ(t.type, c.type);
        EXPECT_EQ(t.prec, c.prec);
        EXPECT_EQ(t.scale, c.scale);
        if (c.name == nullptr)
            EXPECT_EQ(name, nullptr);
        else
            EXPECT_STREQ(name, c.name);
    }
}

TEST(SvrWriters, StatementKinds)
{
    // Pairs of statement type and expected kind. Several types may share a kind, as 11, 21 and 99
    // share 143, so the mapping cannot be inverted. Of the negative types only -1 has its own
    // kind, 127; -2 falls to the general 187.
    const int32_t cases[][2] = {
        {0, 129},   {1, 133},   {9, 128},   {11, 143},  {14, 138},  {16, 150},  {21, 143},
        {30, 188},  {34, 201},  {35, 200},  {38, 190},  {40, 139},  {47, 204},  {73, 163},
        {75, 226},  {84, 153},  {90, 162},  {98, 166},  {99, 143},  {100, 233}, {101, 131},
        {102, 260}, {105, 252}, {106, 251}, {119, 270}, {122, 271}, {-1, 127},
        /* types without a kind of their own */
        {15, 187},  {27, 187},  {39, 187},  {42, 187},  {46, 187},  {74, 187},  {120, 187},
        {121, 187}, {123, 187}, {1000, 187}, {-2, 187},
    };
    for (const auto& c : cases)
        EXPECT_EQ(msg_cmd_from_stmt_type(c[0]), c[1]) << "type " << c[0];
}

}  // namespace
