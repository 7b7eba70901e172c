/* Literal-to-parameter rewriting: the state that turns the literals of an
   SQL text into parameter markers with typed values beside the text (also
   used by the quote replacement and the deferred parameter count), and the
   walk over the lexer's words that fills it. */
#ifndef ZIZ_STATEMENT_ZPI_C2P_H
#define ZIZ_STATEMENT_ZPI_C2P_H

#include <stdint.h>

#include "statement/clex.h"
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct zpi_stmt;

/* Statement kinds of the walk. */
#define ZPI_C2P_NONE 0
#define ZPI_C2P_INSERT 1
#define ZPI_C2P_UPDATE 2
#define ZPI_C2P_SELECT 3
#define ZPI_C2P_DELETE 4
#define ZPI_C2P_EXPLAIN 5
#define ZPI_C2P_CALL 6

/* Server types of extracted values. */
#define ZPI_C2P_VARCHAR 2
#define ZPI_C2P_INTEGER 7
#define ZPI_C2P_BIGINT 8
#define ZPI_C2P_DEC 9
#define ZPI_C2P_DOUBLE 11
#define ZPI_C2P_VARBINARY 18
#define ZPI_C2P_MAX_VALUE 8188u
#define ZPI_C2P_DESC_SIZE 13u
#define ZPI_C2P_MAX_LITERALS 0x2FFFFu

typedef struct zpi_c2p_info {
    uint16_t kind;              /* statement kind; the marker count when counting */
    char* text;
    uint32_t text_cap;
    uint32_t text_len;
    uint32_t n_lits;
    uint8_t* vals;              /* per literal: u16 length, bytes */
    uint32_t vals_used;
    uint32_t vals_cap;
    uint8_t* descs;             /* per literal: 0, i32 type, i32 precision, i32 scale */
    uint32_t descs_used;
    uint32_t descs_cap;
    int32_t client_code;
    int32_t server_code;
    uint8_t lex_opt;
    int32_t lex_code;
    uint8_t fe_mode;
    uint8_t as_exec;            /* an EXPLAIN: its PREPARE answer is an execution's */
    int64_t* inds;
    uint8_t minus;              /* a minus was dropped; negate the next number */
    uint8_t num_as_dec;
    int32_t rebuild_mode;       /* -1 keep blanks and comments, 0 one blank between, 1 after */
} zpi_c2p_info;

void zpi_init_c2p_info(struct zpi_stmt* stmt);
/* Sets the state up from explicit settings, for callers without a
   statement. */
void zpi_init_c2p_info_low(zpi_c2p_info* st, int32_t client_code, int32_t server_code,
                           uint8_t lex_opt, uint8_t fe_mode, uint8_t num_as_dec,
                           int32_t rebuild_mode);
void zpi_free_c2p_ptrs(zpi_c2p_info* st);
void zpi_destroy_c2p_info(zpi_c2p_info* st);
/* Creates the statement's state if it has none, else unbinds its
   literals and frees its buffers; then initialises it. 0, or -70017. */
int32_t zpi_stmt_new_c2p_info(struct zpi_stmt* stmt);
/* Binds the rewritten literals as input parameters 1..n, each with the
   default buffer type of its server type and its value length as
   indicator: 0, or the first binding's failure (-1 with a record). */
int32_t zpi_c2p_bind_literals(struct zpi_stmt* stmt);
/* Unbinds the parameter records that point into the state's values or
   indicators, so that none outlives them. */
void zpi_c2p_unbind_literals(struct zpi_stmt* stmt);
int32_t zpi_c2p_add_word(zpi_c2p_info* st, const char* bytes, uint32_t len);
int32_t zpi_c2p_add_val(zpi_c2p_info* st, const char* text, uint32_t len, uint8_t type);
int32_t zpi_gen_c2p_sql(zpi_c2p_info* st, const char* sql);
int32_t zpi_opt_node_is_op(const char* text, uint32_t len, uint8_t type);
int32_t zpi_opt_deal_val_node_as_normal(sqlword* word, sqlword** constant);

ZQ_END_DECLS

#endif
