/* The result codes of statement execution: the client's own failures and
   warnings that the statement, descriptor and binding calls report. */
#ifndef ZIZ_STATEMENT_STMT_CODES_H
#define ZIZ_STATEMENT_STMT_CODES_H

#define ZPI_RC_OK 70000
#define ZPI_W_STRING_TRUNCATE 70004
#define ZPI_E_INVALID_DATA_LEN (-70002)
#define ZPI_E_INVALID_DB_TYPE (-70003)
#define ZPI_E_INVALID_C_TYPE (-70004)
#define ZPI_E_INVALID_DATE_STR (-70015)
#define ZPI_E_OUT_OF_MEMORY (-70017)
#define ZPI_E_INVALID_PARAM_VALUE (-70023)
#define ZPI_E_FUNC_SEQUENCE (-70026)
#define ZPI_E_INVALID_COL_INDEX (-70033)
#define ZPI_E_PARAM_BIND_TYPE (-70038)
#define ZPI_E_PARAM_COUNT (-70039)
#define ZPI_E_INVALID_ATTR (-70041)
#define ZPI_E_ATTR_READONLY (-70042)
#define ZPI_E_DESC_INDEX (-70045)
#define ZPI_E_STR_BUF_LEN (-70047)
#define ZPI_E_CANNOT_MODIFY_DESC (-70048)
#define ZPI_E_PREC_SCALE (-70049)
#define ZPI_E_DESC_FIELD_ID (-70050)
#define ZPI_E_INCONSISTENT_DESC (-70056)
#define ZPI_E_NOT_PREPARED (-70057)
#define ZPI_E_INVALID_ARGUMENT (-70084)
#define ZPI_E_OBJ_DESC_NOT_SET (-70086)
#define ZPI_E_MAX_PARAMS (-70095)

#endif
