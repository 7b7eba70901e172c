/*
 * The format compiler: creates the context and the model, walks the text
 * element by element, then refuses repeated and conflicting elements and
 * elements the function type cannot hold, and names the fixed layouts of
 * the fast parsers. The entry points push failures under their own names.
 */
#include "datefmt/dfm_model.h"

#include <cstring>

#include "common/err_catalog.h"
#include "datefmt/dfm_names.h"
#include "os/mem_heap.h"
#include "scalar/calc_var.h"

namespace {

// Memory comes from the caller's heap and is zero-filled, and the rest of the code counts on that:
// a new model has no nodes and a node_count of 0, and a new context starts at pos 0. T must be a
// type that all-zero bytes leave usable, since no constructor runs.
template <class T>
T* heap_new(mem_heap* heap)
{
    void* p = mem_heap_alloc_low(nullptr, heap, sizeof(T), 0, __FILE__, __LINE__);
    if (p != nullptr)
        std::memset(p, 0, sizeof(T));
    return static_cast<T*>(p);
}

bool is_y4(uint16_t c) { return c == DFM_YYYY || c == DFM_SYYYY; }
bool is_hour(uint16_t c) { return c == DFM_HH || c == DFM_HH24 || c == DFM_HH12; }
bool is_fast_fraction(uint16_t c) { return (c >= DFM_FF1 && c <= DFM_FF9) || c == DFM_STAR; }

enum class sep { none, present, present_or_blank };

// Judges the separator matched after an element. One character of ":-./" meets both non-empty
// rules, while a run of blanks meets present_or_blank alone. So "-" passes either, two spaces pass
// only the latter, and "- " fails both because it mixes the kinds.
bool separator_ok(const dfm_split& s, sep rule)
{
    if (rule == sep::none)
        return s.match_len == 0;
    // strchr also finds the terminating NUL of its set, so a NUL character has to be excluded
    // separately.
    if (s.match_len == 1 && std::strchr(":-./", s.match_text[0]) != nullptr &&
        s.match_text[0] != '\0')
        return true;
    if (rule != sep::present_or_blank || s.match_len == 0)
        return false;
    for (uint8_t i = 0; i < s.match_len; ++i)
        if (s.match_text[i] != ' ' && s.match_text[i] != '\t' && s.match_text[i] != '\r' &&
            s.match_text[i] != '\n')
            return false;
    return true;
}

// One fixed element sequence. Only the first count entries of elem and the first count - 1 of seps
// are read; the remaining elem entries are null and must not be called.
struct layout {
    int16_t kind;
    int32_t count;
    bool (*elem[7])(uint16_t);
    sep seps[6]; /* the separators between the elements; the last is absent */
};

bool is_mm(uint16_t c) { return c == DFM_MM; }
bool is_dd(uint16_t c) { return c == DFM_DD; }
bool is_mi(uint16_t c) { return c == DFM_MI; }
bool is_ss(uint16_t c) { return c == DFM_SS; }

constexpr sep P = sep::present;
constexpr sep B = sep::present_or_blank;
constexpr sep N = sep::none;

// The seven-element row takes blanks between its date parts, the six-element rows do not. YYYY MM
// DD HH24:MI:SS.FF3 can therefore match a layout, while the same text without .FF3 matches none.
const layout kLayouts[] = {
    {DFM_FAST_Y_M_D, 3, {is_y4, is_mm, is_dd}, {P, P}},
    {DFM_FAST_Y_D_M, 3, {is_y4, is_dd, is_mm}, {P, P}},
    {DFM_FAST_M_D_Y, 3, {is_mm, is_dd, is_y4}, {P, P}},
    {DFM_FAST_M_Y_D, 3, {is_mm, is_y4, is_dd}, {P, P}},
    {DFM_FAST_D_M_Y, 3, {is_dd, is_mm, is_y4}, {P, P}},
    {DFM_FAST_D_Y_M, 3, {is_dd, is_y4, is_mm}, {P, P}},
    {DFM_FAST_H_MI_S, 3, {is_hour, is_mi, is_ss}, {P, P}},
    {DFM_FAST_S_MI_H, 3, {is_ss, is_mi, is_hour}, {P, P}},
    {DFM_FAST_YMD_HMS, 6, {is_y4, is_mm, is_dd, is_hour, is_mi, is_ss}, {P, P, B, P, P}},
    {DFM_FAST_YMD_HMS_F, 7, {is_y4, is_mm, is_dd, is_hour, is_mi, is_ss, is_fast_fraction},
     {B, B, B, B, B, B}},
    {DFM_FAST_YMD_PACKED, 3, {is_y4, is_mm, is_dd}, {N, N}},
    {DFM_FAST_YMD_PACKED_HMS, 6, {is_y4, is_mm, is_dd, is_hour, is_mi, is_ss}, {N, N, B, P, P}},
};

bool layout_fits(const dfm* model, const layout& l)
{
    // This test also guards the table: with equal counts, i stays within the filled entries of
    // elem. An FM node counts as an element too, so a model holding one fits no row.
    if (model->node_count != l.count)
        return false;
    int32_t i = 0;
    for (const dfm_node* n = model->first; n != nullptr; n = n->next, ++i) {
        if (!l.elem[i](n->code))
            return false;
        // After the last element the rule is none, so text trailing it rules the layout out.
        const sep rule = i + 1 < l.count ? l.seps[i] : sep::none;
        if (!separator_ok(n->split, rule))
            return false;
    }
    return true;
}

bool time_element(uint16_t c, uint16_t fun_type)
{
    if ((c >= DFM_FF1 && c <= DFM_FF9) || c == DFM_FF || c == DFM_FF0)
        return true;
    switch (c) {
    case DFM_HH: case DFM_HH24: case DFM_HH12: case DFM_MI: case DFM_SS:
    case DFM_AM: case DFM_A_M: case DFM_PM: case DFM_P_M:
        return true;
    case DFM_TZH: case DFM_TZM:
        return fun_type == DFM_FUN_TIME_TZ;
    default:
        return false;
    }
}

// Refuses elements that the target type cannot hold: zone elements outside the two zoned types,
// and anything but time elements for TIME and TIME_TZ. TO_CHAR and MYSQL models pass unchecked.
int32_t fun_type_check(void* env, const dfm* model, uint8_t origin)
{
    const uint16_t ft = model->fun_type;
    if (ft == DFM_FUN_TO_CHAR || ft == DFM_FUN_MYSQL)
        return 0;
    // Outside compatible mode 2, a format that came as an argument is not held to its function
    // type; formats of other origins still are.
    if (model->compatible_mode != 2 && origin == DFM_ORIGIN_ARG)
        return 0;
    const bool no_fraction = model->compatible_mode == 2 && ft == DFM_FUN_DATE &&
                             calc_var_get_oracle_date_fmt(env) == 1;
    for (const dfm_node* n = model->first; n != nullptr; n = n->next) {
        const uint16_t c = n->code;
        if ((c == DFM_TZH || c == DFM_TZM) && ft != DFM_FUN_TIMESTAMP_TZ && ft != DFM_FUN_TIME_TZ)
            return DFM_ERR_INVALID_FORMAT;
        if ((ft == DFM_FUN_TIME || ft == DFM_FUN_TIME_TZ) && !time_element(c, ft))
            return DFM_ERR_INVALID_FORMAT;
        /* FF compiled with no digits (57) is still the FF the text wrote. */
        if (no_fraction && ((c >= DFM_FF1 && c <= DFM_FF9) || c == DFM_FF || c == DFM_FF0))
            return DFM_ERR_INVALID_FORMAT;
    }
    return 0;
}

/* The entry points' common path; lang_slot, when given, is set on the model
   before the compile. The text is refused before anything is copied. */
int32_t compile_text(void* env, const char* text, uint32_t length, mem_heap* heap, uint16_t msec,
                     char decimal_char, uint16_t fun_type, uint8_t origin,
                     const int32_t* lang_slot, const char* name, dfm** model)
{
    const bool text_ok = length <= DFM_TEXT_MAX && (length == 0 || text != nullptr);
    // Both tests come before any allocation. The length limit bounds the copy into ctx->text and
    // the NUL after it, and a null text is accepted only with length 0.
    if (!text_ok || dfm_msec_is_valid(msec) == 0) {
        zqerr_stk_push_failure(env, DFM_ERR_INVALID_FORMAT, name);
        return DFM_ERR_INVALID_FORMAT;
    }
    // dfm_ctx_create also returns null for a bad msec, but that was refused above, so a null from
    // either call here means the heap gave no memory. One branch can report both.
    dfm_ctx* ctx = dfm_ctx_create(env, heap, msec, fun_type);
    dfm* m = ctx == nullptr ? nullptr : dfm_create(env, heap, fun_type, origin);
    if (m == nullptr) {
        zqerr_stk_push_failure(env, ZQERR_OUT_OF_MEMORY, name);
        return ZQERR_OUT_OF_MEMORY;
    }
    if (length > 0)
        std::memcpy(ctx->text, text, length);
    ctx->text[length] = '\0';
    ctx->length = static_cast<int32_t>(length);
    m->decimal_char = decimal_char;
    if (lang_slot != nullptr)
        dfm_set_lang(m, lang_slot[0], lang_slot[1]);
    const int32_t rc = dfm_parse(env, ctx, m);
    // *model is written only after a successful compile, so on failure the caller's pointer keeps
    // its earlier value.
    if (rc < 0) {
        zqerr_stk_push_failure(env, rc, name);
        return rc;
    }
    *model = m;
    return 0;
}

} // namespace

extern "C" {

// The digit count sits in the low 12 bits and must be 0 to 9; the upper four bits are ignored.
// 0x2006 gives 6 and is valid, 0x200A gives 10 and is not. The unset marker is accepted whole.
int32_t dfm_msec_is_valid(uint16_t msec)
{
    return msec == DFM_MSEC_UNSET || (msec & 0x0FFF) <= 9 ? 1 : 0;
}

dfm_ctx* dfm_ctx_create(void* env, mem_heap* heap, uint16_t msec, uint16_t fun_type)
{
    (void)env;
    if (dfm_msec_is_valid(msec) == 0)
        return nullptr;
    dfm_ctx* ctx = heap_new<dfm_ctx>(heap);
    if (ctx == nullptr)
        return nullptr;
    ctx->heap = heap;
    // Drops the upper four bits, so 0x2006 is stored as 6. The unset marker is kept unmasked so
    // that it can still be recognised.
    ctx->msec = msec == DFM_MSEC_UNSET ? msec : static_cast<uint16_t>(msec & 0x0FFF);
    ctx->fun_type = fun_type;
    return ctx;
}

dfm* dfm_create(void* env, mem_heap* heap, uint16_t fun_type, uint8_t origin)
{
    dfm* model = heap_new<dfm>(heap);
    if (model == nullptr)
        return nullptr;
    model->fast_kind = DFM_FAST_NONE;
    model->lang = DFM_LANG_ENGLISH;
    model->slot = DFM_SLOT_GB18030;
    model->msec = -1;
    model->decimal_char = '.';
    model->compatible_mode = calc_var_get_compatible_mode(env);
    model->fun_type = fun_type;
    model->origin = origin;
    return model;
}

dfm_node* dfm_node_create(void* env, mem_heap* heap)
{
    (void)env;
    return heap_new<dfm_node>(heap);
}

void dfm_set_lang(dfm* model, int32_t language_id, int32_t slot)
{
    model->lang = language_id == 2 ? DFM_LANG_NATIVE : language_id;
    model->slot = slot;
}

void dfm_set_msec(dfm* model, int16_t digits)
{
    model->msec = digits;
}

// Builds the node for one element, reads the separator after it and appends it to the model.
// Linking waits until the separator has parsed, so a failed element leaves the list and node_count
// as they were.
int32_t dfm_elem_get(void* env, dfm_ctx* ctx, dfm* model, uint16_t code)
{
    dfm_node* node = dfm_node_create(env, ctx->heap);
    if (node == nullptr) {
        zqerr_stk_push_failure(env, ZQERR_OUT_OF_MEMORY, "dfm_elem_get");
        return ZQERR_OUT_OF_MEMORY;
    }
    node->code = code;
    const int32_t rc = dfm_split_parse(ctx, model, node, model->decimal_char);
    if (rc < 0) {
        zqerr_stk_push_failure(env, rc, "dfm_elem_get");
        return rc;
    }
    dfm_node* prev = model->last;
    ++model->node_count;
    node->prev = prev;
    if (prev == nullptr)
        model->first = node;
    else
        prev->next = node;
    model->last = node;

    if (code == DFM_FM)
        node->fm = 1;
    // rr_adjacent is set even when RR ends the text. rr_followed, set on RR once another element
    // is appended, tells the cases apart: in RRMM both are set, in a closing RR only the first.
    if (code == DFM_RR && node->split.match_len == 0)
        node->rr_adjacent = 1;
    if (prev == nullptr) {
        node->fx = model->fx;
    } else {
        // Modifiers travel from node to node. Once fx is set, every later node has it, and each
        // element copies fm from its predecessor: in FMDD-MM the FM node sets it, DD copies it and
        // MM copies it from DD. The first node takes fx from the model.
        node->fx = (prev->fx != 0 || prev->fx_after != 0) ? 1 : 0;
        if (code != DFM_FM)
            node->fm = prev->fm;
        if (prev->code == DFM_RR)
            prev->rr_followed = 1;
    }
    return 0;
}

int32_t dfm_elem_parse(void* env, dfm_ctx* ctx, dfm* model)
{
    uint16_t code = dfm_elem_match_new(env, ctx);
    const uint16_t ft = ctx->fun_type;
    int32_t rc = 0;
    // FX is taken up by the separator parser, which receives the model's fx flag, so an FX matched
    // as an element is refused like an unknown one.
    if (code == 0 || code == DFM_FX)
        rc = DFM_ERR_INVALID_FORMAT;
    else if (ft != DFM_FUN_MYSQL && ft != DFM_FUN_MYSQL_SEP && zqtime_is_mysql_fmt(code) != 0)
        rc = DFM_ERR_INVALID_FORMAT;
    if (rc < 0) {
        zqerr_stk_push_failure(env, rc, "dfm_elem_parse");
        return rc;
    }
    // Folding the spelled variants into DFM_J before the node is made lets the later check see J
    // beside such a variant as a repeat.
    if (dfm_is_parse_type(ft) && code >= DFM_JSP_LOWER && code <= DFM_JSP_UPPER)
        code = DFM_J;
    return dfm_elem_get(env, ctx, model, code);
}

int32_t dfm_semantic_check(dfm_ctx* ctx, dfm* model)
{
    (void)ctx;
    // The first pass refuses repeats and records every code; the range test must precede the
    // indexing of seen. Conflicts wait for a second pass because seen must be complete, so that a
    // clash is found whichever element comes first.
    bool seen[DFM_ELEM_MAX + 1] = {};
    for (const dfm_node* n = model->first; n != nullptr; n = n->next) {
        if (n->code == 0 || n->code > DFM_ELEM_MAX || seen[n->code])
            return DFM_ERR_INVALID_FORMAT;
        seen[n->code] = true;
    }
    for (const dfm_node* n = model->first; n != nullptr; n = n->next) {
        const uint16_t* row = dfm_conflict_row(n->code);
        // A row ends at its first zero or at the full width, and a code may have no row at all.
        for (int32_t i = 0; row != nullptr && i < DFM_CONFLICT_WIDTH && row[i] != 0; ++i)
            if (row[i] <= DFM_ELEM_MAX && seen[row[i]])
                return dfm_semantic_conflict(n->code, row[i]);
    }
    return 0;
}

int16_t dfm_fast_kind_of(const dfm* model)
{
    // The layouts describe only separators that follow an element, so text before the first one
    // excludes them all.
    if (model->split.match_len != 0)
        return DFM_FAST_NONE;
    for (const layout& l : kLayouts)
        if (layout_fits(model, l))
            return l.kind;
    return DFM_FAST_NONE;
}

int32_t dfm_parse(void* env, dfm_ctx* ctx, dfm* model)
{
    // The text before the first element is read first because it may set model->fx, which the
    // first node inherits.
    int32_t rc = dfm_split_parse_low(ctx, model, &model->split, &model->fx, model->decimal_char);
    if (rc == 0 && model->fx != 0)
        ctx->fx_seen = 1;
    while (rc == 0 && ctx->pos < ctx->length)
        rc = dfm_elem_parse(env, ctx, model);
    // Only parsing types refuse repeats and conflicts; a TO_CHAR format may name an element twice
    // if it is not a parsing type. Outside mode 2 fast_kind keeps the DFM_FAST_NONE set at
    // creation.
    if (rc == 0 && dfm_is_parse_type(ctx->fun_type)) {
        rc = dfm_semantic_check(ctx, model);
        if (rc == 0 && model->compatible_mode == 2)
            model->fast_kind = dfm_fast_kind_of(model);
    }
    if (rc == 0)
        rc = fun_type_check(env, model, model->origin);
    zqerr_stk_push_failure(env, rc, "dfm_parse");
    return rc;
}

int32_t parse_date_fmt_with_len(void* env, const char* text, uint32_t length, mem_heap* heap,
                                uint16_t msec, char decimal_char, uint16_t fun_type,
                                uint8_t origin, dfm** model)
{
    // Without a language pair the model keeps the English and GB18030 defaults from dfm_create.
    return compile_text(env, text, length, heap, msec, decimal_char, fun_type, origin, nullptr,
                        "parse_date_fmt_with_len", model);
}

int32_t parse_date_fmt_lang_with_len(void* env, const char* text, uint32_t length,
                                     mem_heap* heap, int32_t language, int32_t slot,
                                     uint16_t msec, char decimal_char, uint16_t fun_type,
                                     uint8_t origin, dfm** model)
{
    const int32_t lang_slot[2] = {language, slot};
    return compile_text(env, text, length, heap, msec, decimal_char, fun_type, origin, lang_slot,
                        "parse_date_fmt_lang_with_len", model);
}

int32_t parse_date_fmt_prec_lang(void* env, const char* text, mem_heap* heap, dfm** model,
                                 int32_t language, int32_t slot, uint16_t msec,
                                 char decimal_char, uint16_t fun_type, uint8_t origin)
{
    // A null text counts as empty and is compiled with length 0, not refused.
    const uint32_t length = text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
    return parse_date_fmt_lang_with_len(env, text, length, heap, language, slot, msec,
                                        decimal_char, fun_type, origin, model);
}

int32_t parse_date_fmt(void* env, const char* text, mem_heap* heap, int32_t data_type,
                       uint32_t precision, uint8_t origin, dfm** model)
{
    uint16_t ft = DFM_FUN_DATE;
    switch (data_type) {
    case 14: ft = DFM_FUN_DATE; break;
    case 15: ft = DFM_FUN_TIME; break;
    case 22: ft = DFM_FUN_TIME_TZ; break;
    case 16:
        // For type 16, bit 0x2000 of the precision selects DATE: 0x2006 gives DATE and 6 gives
        // TIMESTAMP. 0xFFFF contains that bit as well, so it is ruled out first and gives
        // TIMESTAMP.
        ft = (precision != 0xFFFF && (precision & 0x2000) != 0) ? DFM_FUN_DATE
                                                               : DFM_FUN_TIMESTAMP;
        break;
    case 23: ft = DFM_FUN_TIMESTAMP_TZ; break;
    default: ft = DFM_FUN_DATE; break;
    }
    const uint32_t length = text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text));
    return parse_date_fmt_with_len(env, text, length, heap, DFM_MSEC_UNSET, '.', ft, origin,
                                   model);
}

} // extern "C"
