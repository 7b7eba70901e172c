/*
 * Server-side writers of the description lists of PREPARE and EXECUTE
 * answers and of the statement kind in their headers. The host hands in
 * its own records of parameters and plan columns; the writers adjust the
 * types for the client's settings on copies, so a record described for one
 * client is unchanged for the next.
 */
#include "protocol/svr_writers.h"

#include <array>
#include <cstring>

#include "base/byte_order.h"

namespace {

// Stores the low byte first, one byte at a time, so the result does not depend on the host's byte
// order and p may be odd, as it often is behind the names.
void put_u16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

uint16_t name_len(const char* name)
{
    // Names are identifiers of at most 128 bytes; the field is 16 bits
    // wide and the cut keeps a longer one from wrapping.
    if (name == nullptr)
        return 0;
    const size_t n = std::strlen(name);
    return static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n);
}

uint8_t* put_name_bytes(uint8_t* p, const char* name, uint16_t n)
{
    // A null name has length 0, and memcpy must not be given a null pointer even for no bytes.
    if (n != 0)
        std::memcpy(p, name, n);
    return p + n;
}

bool is_string_type(uint16_t t)
{
    return t == NTYPE_CHAR || t == NTYPE_VARCHAR2 || t == NTYPE_VARCHAR;
}

constexpr char kNameNumber[] = "NUMBER";
constexpr char kNameBigint[] = "BIGINT";
constexpr char kNameText[] = "TEXT";
// The name the server has always sent for a NULL-typed item, spelled as
// the clients expect it.
constexpr char kNameNullAsVarchar[] = "VARCAHR";

/* The statement kind of each server statement type 0..122; 187 marks the
   types without a kind of their own. */
constexpr int32_t kNone = 187;
// Built at compile time: every slot starts as 187 and the pairs overwrite the types that have a
// kind. Types 15, 27, 39, 42, 46, 74, 120 and 121 have no pair and keep 187. A new type above 122
// needs a larger array as well as a pair, since an index past the end does not compile.
constexpr std::array<int16_t, 123> kStmtKinds = [] {
    std::array<int16_t, 123> t{};
    for (auto& v : t)
        v = kNone;
    const int16_t pairs[][2] = {
        {0, 129},   {1, 133},   {2, 157},   {3, 158},   {4, 147},   {5, 148},   {6, 135},
        {7, 160},   {8, 159},   {9, 128},   {10, 149},  {11, 143},  {12, 137},  {13, 136},
        {14, 138},  {16, 150},  {17, 151},  {18, 139},  {19, 140},  {20, 141},  {21, 143},
        {22, 131},  {23, 152},  {24, 144},  {25, 145},  {26, 162},  {28, 142},  {29, 146},
        {30, 188},  {31, 197},  {32, 198},  {33, 199},  {34, 201},  {35, 200},  {36, 154},
        {37, 155},  {38, 190},  {40, 139},  {41, 192},  {43, 194},  {44, 195},  {45, 196},
        {47, 204},  {48, 205},  {49, 206},  {50, 207},  {51, 208},  {52, 129},  {53, 133},
        {54, 139},  {55, 146},  {56, 209},  {57, 210},  {58, 211},  {59, 212},  {60, 213},
        {61, 214},  {62, 215},  {63, 216},  {64, 217},  {65, 218},  {66, 219},  {67, 220},
        {68, 221},  {69, 222},  {70, 223},  {71, 224},  {72, 225},  {73, 163},  {75, 226},
        {76, 227},  {77, 233},  {78, 234},  {79, 235},  {80, 236},  {81, 237},  {82, 238},
        {83, 239},  {84, 153},  {85, 164},  {86, 165},  {87, 240},  {88, 241},  {89, 242},
        {90, 162},  {91, 244},  {92, 245},  {93, 246},  {94, 247},  {95, 248},  {96, 249},
        {97, 250},  {98, 166},  {99, 143},  {100, 233}, {101, 131}, {102, 260}, {103, 253},
        {104, 254}, {105, 252}, {106, 251}, {107, 255}, {108, 256}, {109, 257}, {110, 258},
        {111, 259}, {112, 262}, {113, 263}, {114, 264}, {115, 265}, {116, 266}, {117, 267},
        {118, 268}, {119, 270}, {122, 271},
    };
    for (const auto& p : pairs)
        t[static_cast<size_t>(p[0])] = p[1];
    return t;
}();

/* The type to describe and the type name to send for a description that
   may stand for an encrypted column. */
struct Described {
    ntype type;
    const char* type_name;
    // These stay -1, null and 0 unless the real type of an encrypted column was taken. enc_flag
    // alone decides whether the description gets an encryption tail.
    int32_t enc_id;
    const char* enc_name;
    uint16_t enc_flag;
};

// Works on a copy of the type, so the host's record stays as it was. The real type replaces the
// stored one first and the client's settings are applied after that, so an encrypted column is
// adjusted just like a plain one. If enc is null, the item's own type is described and no tail
// follows.
Described describe(const ntype& own, const char* own_name, const msg_col_enc_info* enc,
                   bool encrypted, int32_t dec_mode, int32_t keep_date, int32_t rowid_mode)
{
    Described d{own, own_name, -1, nullptr, 0};
    if (encrypted && enc != nullptr) {
        d.type = enc->real_type;
        d.type_name = enc->type_name;
        d.enc_id = enc->enc_id;
        d.enc_name = enc->enc_name;
        d.enc_flag = MSG_DESC_ENC_INFO;
    }
    const char* adjusted = msg_chg_ntype_if_necessary(&d.type, dec_mode, keep_date, rowid_mode);
    // Null means that the name still fits, even where the scale was changed.
    if (adjusted != nullptr)
        d.type_name = adjusted;
    return d;
}

}  // namespace

extern "C" {

// Writes a fixed head of 32 bytes, the four names back to back without terminators, then the
// optional base name and the optional encryption tail. The names' lengths sit in the head, while
// the two optional parts carry their own. Nothing here checks the size of out, so the caller must
// provide room for all of it. Note that name2 comes before name1 in the parameters but after it in
// the output.
void msg_set_desinfo(uint8_t* out, const ntype* type, const char* name2, uint32_t nullable,
                     uint16_t flags, const char* name1, const char* base_name, const char* name3,
                     const char* name4, uint32_t reserved, uint16_t mode, uint32_t* out_len,
                     int32_t enc_id, const char* enc_name)
{
    uint32_t code = type->type;
    if (code == NTYPE_CLASS)
        code = type->desc != nullptr && type->desc->kind == 2 ? NTYPE_CLASS2 : NTYPE_CLASS;
    else if (code == NTYPE_DEC_INT32 || code == NTYPE_DEC_INT64)
        code = NTYPE_DEC;
    // Tests the type rather than prec, so a BLOB that was turned into TEXT with prec 0 is still
    // sent with 0x7FFFFFFF.
    const uint32_t prec =
        type->type == NTYPE_BLOB || type->type == NTYPE_TEXT ? 0x7FFFFFFFu : type->prec;
    uint32_t scale = type->scale;
    // For these two scales the upper half of the field carries char_len: scale 8 with char_len 20
    // is sent as 20 * 65,536 + 8 = 1,310,728.
    if (is_string_type(type->type) && (type->scale == 7 || type->scale == 8))
        scale = static_cast<uint32_t>(type->scale) | static_cast<uint32_t>(type->char_len) << 16;

    zq_put_le32(out + 0, code);
    zq_put_le32(out + 4, prec);
    zq_put_le32(out + 8, scale);
    zq_put_le32(out + 12, nullable);
    put_u16(out + 16, flags);
    zq_put_le32(out + 18, reserved);
    put_u16(out + 22, mode);
    const uint16_t n1 = name_len(name1), n2 = name_len(name2), n3 = name_len(name3),
                   n4 = name_len(name4);
    put_u16(out + 24, n1);
    put_u16(out + 26, n2);
    put_u16(out + 28, n3);
    put_u16(out + 30, n4);
    uint8_t* p = out + MSG_DESINFO_HEAD_LEN;
    p = put_name_bytes(p, name1, n1);
    p = put_name_bytes(p, name2, n2);
    p = put_name_bytes(p, name3, n3);
    p = put_name_bytes(p, name4, n4);
    // Null leaves the field out altogether, while an empty string still writes a length of 0. A
    // reader therefore has to know whether the field was asked for.
    if (base_name != nullptr) {
        const uint16_t nb = name_len(base_name);
        put_u16(p, nb);
        p = put_name_bytes(p + 2, base_name, nb);
    }
    // The tail is a 4-byte id, a 2-byte length and the name. msg_fill_col_desc_by_pln computes
    // this size again to move the tail, so both must change together.
    if (flags & MSG_DESC_ENC_INFO) {
        zq_put_le32(p, static_cast<uint32_t>(enc_id));
        const uint16_t ne = name_len(enc_name);
        put_u16(p + 4, ne);
        p = put_name_bytes(p + 6, enc_name, ne);
    }
    *out_len = static_cast<uint32_t>(p - out);
}

void msg_set_db_tab_col_id(uint8_t* out, uint32_t tab_id, uint16_t col_id, uint32_t* out_len)
{
    zq_put_le32(out, tab_id);
    put_u16(out + 4, col_id);
    *out_len = 6;
}

// Changes the type in place and returns the name to send with it, or null when the present name
// stays valid. Callers that need the original must pass a copy.
const char* msg_chg_ntype_if_necessary(ntype* type, int32_t dec_mode, int32_t keep_date,
                                       int32_t rowid_mode)
{
    switch (type->type) {
    case NTYPE_DEC:
        // The two decimal modes are opposites: mode 1 turns prec 0 and scale 0 into the float
        // scale, and mode 0 turns the float scale back into 0 and 0. Any other decimal passes
        // unchanged.
        if (dec_mode == 1 && type->prec == 0 && type->scale == 0) {
            type->scale = NTYPE_SCALE_FLOAT;
            return nullptr;
        }
        if (dec_mode == 0 && type->scale == NTYPE_SCALE_FLOAT) {
            type->prec = 0;
            type->scale = 0;
            return kNameNumber;
        }
        return nullptr;
    case NTYPE_TIMESTAMP:
    case NTYPE_TIMESTAMP2:
        // Only the flag bit is cleared; the rest of the scale stays for the client.
        if ((type->scale & NTYPE_SCALE_ORA_DATE) && keep_date == 0)
            type->scale = static_cast<uint16_t>(type->scale & ~NTYPE_SCALE_ORA_DATE);
        return nullptr;
    case NTYPE_ROWID:
        if (rowid_mode != 1)
            return nullptr;
        type->type = NTYPE_BIGINT;
        type->prec = 8;
        type->scale = 0;
        return kNameBigint;
    case NTYPE_BLOB:
        // A BLOB stays one unless its scale is exactly 0x2000 or 0x4000 or has the low byte 21, so
        // 0x0115 also becomes TEXT.
        if (type->scale != 0x2000 && type->scale != 0x4000 && (type->scale & 0xFF) != 21)
            return nullptr;
        type->type = NTYPE_TEXT;
        type->prec = 0;
        type->scale = 0;
        return kNameText;
    case NTYPE_NULL:
        type->type = NTYPE_VARCHAR;
        type->prec = 0x7FFF;
        type->scale = 0;
        return kNameNullAsVarchar;
    default:
        return nullptr;
    }
}

// Writes one description at out + offset and returns the offset behind it, which is where the next
// one starts. MSG_DESC_ENC_PARA follows is_encrypted alone, whereas the tail also needs with_enc
// and an enc record.
uint32_t msg_fill_para_desc(uint8_t* out, uint32_t offset, const msg_para_info* para,
                            int32_t dec_mode, int32_t keep_date, int32_t rowid_mode,
                            int32_t with_enc)
{
    uint16_t flags = 0;
    if (para->is_result)
        flags |= MSG_DESC_RESULT;
    if (para->flag_100)
        flags |= MSG_DESC_PARA;
    if (para->is_encrypted)
        flags |= MSG_DESC_ENC_PARA;
    const Described d = describe(para->type, para->type_name, para->enc,
                                 with_enc != 0 && para->is_encrypted, dec_mode, keep_date,
                                 rowid_mode);
    flags |= d.enc_flag;
    uint32_t len = 0;
    msg_set_desinfo(out + offset, &d.type, d.type_name, para->nullable, flags,
                    para->name != nullptr ? para->name : "", nullptr, nullptr, nullptr, 0,
                    para->mode, &len, d.enc_id, d.enc_name);
    return offset + len;
}

// Writes one column at *offset and moves *offset behind it, LOB ids included. The result is is_lob
// as the host set it, but the flag and the ids are written only for the value 1.
uint8_t msg_fill_col_desc_by_pln(uint8_t* out, uint32_t* offset, const msg_pln_col_info* col,
                                 int32_t with_base_name, int32_t dec_mode, int32_t keep_date,
                                 int32_t rowid_mode, int32_t with_enc)
{
    uint16_t flags = 0;
    if (col->is_identity == 1)
        flags |= MSG_DESC_IDENTITY;
    if (col->is_lob == 1)
        flags |= MSG_DESC_LOB;
    if (col->nullable_def == 0)
        flags |= MSG_DESC_NOT_NULL_DEF;
    const Described d = describe(col->type, col->type_name, col->enc,
                                 with_enc != 0 && col->enc != nullptr, dec_mode, keep_date,
                                 rowid_mode);
    flags |= d.enc_flag;
    uint32_t len = 0;
    // With with_base_name set, a missing base name is sent as an empty one, so that the field is
    // present for every column of the list.
    msg_set_desinfo(out + *offset, &d.type, d.type_name, col->nullable, flags, col->name,
                    with_base_name ? (col->base_name != nullptr ? col->base_name : "") : nullptr,
                    col->table_name, col->schema_name, 0, 1, &len, d.enc_id, d.enc_name);
    if (col->is_lob == 1) {
        /* The LOB ids come before the encryption tail, where every reader
           of a description looks for them. */
        uint8_t* ids = out + *offset + len;
        // len already covers the tail, so ids points behind it and has to step back. With a 3-byte
        // enc_name the tail is 9 bytes: it moves up by 6, and the ids fill the gap. The regions
        // overlap, hence memmove. The 6 must equal the length that msg_set_db_tab_col_id reports.
        if (d.enc_flag != 0) {
            const uint32_t tail = 6u + name_len(d.enc_name);
            ids -= tail;
            std::memmove(ids + 6, ids, tail);
        }
        uint32_t id_len = 0;
        msg_set_db_tab_col_id(ids, col->tab_id, col->col_id, &id_len);
        len += id_len;
    }
    *offset += len;
    return col->is_lob;
}

int32_t msg_cmd_from_stmt_type(int32_t stmt_type)
{
    if (stmt_type == -1)
        return 127;
    // The sign is tested before the cast, and everything outside 0..122 gets 187, the same answer
    // as a type without a pair.
    if (stmt_type < 0 || static_cast<size_t>(stmt_type) >= kStmtKinds.size())
        return kNone;
    return kStmtKinds[static_cast<size_t>(stmt_type)];
}

}  // extern "C"
