/* The catalog functions: each checks and normalises its names, builds one
   query over the server's system tables and runs it on the application's
   statement as an internal direct execution. The public entries are in
   zpi.h; the workers and the helpers below are what tests reach. */
#ifndef ZIZ_STATEMENT_ZCATALOG_H
#define ZIZ_STATEMENT_ZCATALOG_H

#include <stdint.h>

#include <zizorevu/zpi.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

/* 1 when the name is a LIKE pattern; a name that is none loses the
   backslash in front of each "%" and "_" (in place). */
int32_t zcata_is_func_pv(char* name);

zreturn zpi_tables_inner(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                         szint2 schema_len, uzbyte* table, szint2 table_len, uzbyte* types,
                         szint2 types_len);
zreturn zpi_columns_inner(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                          szint2 schema_len, uzbyte* table, szint2 table_len, uzbyte* column,
                          szint2 column_len, int32_t form);
zreturn zpi_statistics_inner(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                             szint2 schema_len, uzbyte* table, szint2 table_len, uzint2 unique,
                             uzint2 reserved);
zreturn zpi_specialcolumns_inner(zhstmt stmt, uzint2 id_type, uzbyte* catalog, szint2 catalog_len,
                                 uzbyte* schema, szint2 schema_len, uzbyte* table, szint2 table_len,
                                 uzint2 scope, uzint2 nullable, int32_t form);
zreturn zpi_primarykeys_inner(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                              szint2 schema_len, uzbyte* table, szint2 table_len);
zreturn zpi_foreignkeys_inner(zhstmt stmt, uzbyte* pk_catalog, szint2 pk_catalog_len,
                              uzbyte* pk_schema, szint2 pk_schema_len, uzbyte* pk_table,
                              szint2 pk_table_len, uzbyte* fk_catalog, szint2 fk_catalog_len,
                              uzbyte* fk_schema, szint2 fk_schema_len, uzbyte* fk_table,
                              szint2 fk_table_len);
zreturn zpi_tableprivileges_inner(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                                  szint2 schema_len, uzbyte* table, szint2 table_len);
zreturn zpi_columnprivileges_inner(zhstmt stmt, uzbyte* catalog, szint2 catalog_len,
                                   uzbyte* schema, szint2 schema_len, uzbyte* table,
                                   szint2 table_len, uzbyte* column, szint2 column_len);
zreturn zpi_procedures_inner(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                             szint2 schema_len, uzbyte* proc, szint2 proc_len);
zreturn zpi_procedurecolumns_inner(zhstmt stmt, uzbyte* catalog, szint2 catalog_len,
                                   uzbyte* schema, szint2 schema_len, uzbyte* proc,
                                   szint2 proc_len, uzbyte* column, szint2 column_len,
                                   int32_t form);

ZQ_END_DECLS

#ifdef __cplusplus
#include <initializer_list>
#include <string>
#include <string_view>

/* A query text: the template with its %s and %d filled in order and %%
   made one percent sign; the pieces go in as they are. */
std::string zcata_fill(std::string_view tpl, std::initializer_list<std::string_view> args);
#endif

#endif
