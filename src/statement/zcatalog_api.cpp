/* The public catalog calls: each writes its ENTER and EXIT trace records,
   one line per argument, around its worker in zcatalog.cpp. */
#include <stdio.h>
#include <string.h>

#include <initializer_list>
#include <string>

#include "client/api_trace.h"
#include "statement/zcatalog.h"

namespace {

/* One argument line of the trace: its type name and its shown value. */
struct CatTrcArg {
    // Not owned: the builders below set it to string literals, which outlive the record.
    const char* type;
    // An owned copy, so the text built in a helper's local buffer survives the helper's return.
    std::string value;
};

// Prints the value of the handle alone and reads nothing through it, so a null or stale handle can
// still be traced before the worker looks at it.
CatTrcArg t_stmt(zhstmt stmt)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%p", stmt);
    return {"zhstmt", buf};
}

/* A name is shown as its address and its text, read no further than its
   length. */
CatTrcArg t_name(const uzbyte* text, szint2 len)
{
    // Holds the address alone. The name's text, whose length varies, is appended to the string
    // below and never passes through this fixed buffer.
    char buf[32];
    snprintf(buf, sizeof buf, "%p", static_cast<const void*>(text));
    std::string v = buf;
    // The null test comes before any read of the text, and the length is ignored here. A null name
    // ends in "(NULL)" while an empty one ends in "()", so the two can be told apart in the trace.
    if (text == nullptr) {
        v += "(NULL)";
    } else {
        const char* t = reinterpret_cast<const char*>(text);
        // With ZSQL_NTS the text must be null-terminated, as strlen runs to the terminator. A
        // positive length is an upper bound: "ORDERS" with length 3 shows "(ORD)", and with length
        // 20 it stops at the terminator and shows "(ORDERS)". Zero and other negative lengths give
        // 0 bytes, which also keeps a negative number from turning into a huge size_t in the cast.
        const size_t n = len == ZSQL_NTS ? strlen(t) : len > 0 ? strnlen(t, static_cast<size_t>(len)) : 0;
        v += "(";
        v.append(t, n);
        v += ")";
    }
    return {"uzbyte*", v};
}

// The length is shown exactly as the caller passed it, on its own line after the name. This is
// where ZSQL_NTS or a bad negative length becomes visible, since the name's own line shows only
// the text that resulted.
CatTrcArg t_len(szint2 len) { return {"szint2", std::to_string(len)}; }

// For plain numeric options, which have no text and no companion length.
CatTrcArg t_u2(uzint2 v) { return {"uzint2", std::to_string(v)}; }

// Joins the arguments in list order, each as indent, type, tab, value and newline; t_len(5)
// becomes an indented "szint2", a tab and "5". Every line ends in a newline, so the callers'
// format strings add none after the block. An empty list gives an empty string.
std::string trc_lines(std::initializer_list<CatTrcArg> args)
{
    std::string out;
    for (const CatTrcArg& a : args) {
        out += "                   \t\t\t";
        out += a.type;
        out += '\t';
        out += a.value;
        out += '\n';
    }
    return out;
}

// Shared frame of the public calls: ENTER record, worker, EXIT record, and the worker's return
// code handed back unchanged. The argument list is built by the caller before this function
// starts, so the names are read by t_name even when tracing is off; the rules on name lengths and
// termination therefore hold for every call. The name must be a terminated string, as it is
// printed with %s.
template <typename Call>
zreturn cat_traced(const char* name, std::initializer_list<CatTrcArg> args, Call call)
{
    // Read once and kept for the whole call, so a switch of the trace state while the worker runs
    // cannot leave an ENTER without its EXIT, or the reverse.
    const bool on = zpi_trace_is_on() != 0;
    std::string lines;
    if (on) {
        // The lines are formatted before the worker runs and used again for EXIT, so both records
        // show the arguments as they were on entry, even if the worker changes a buffer it was
        // given.
        lines = trc_lines(args);
        zpi_trace("ENTER %s\n%s", name, lines.c_str());
    }
    // Runs exactly once, traced or not. The callables passed in capture the caller's parameters by
    // reference, which is sound because the call finishes here, before the caller returns; storing
    // it for later use would leave dangling references.
    const zreturn rc = call();
    if (on)
        zpi_trace("EXIT %s with return code (%d)\n%s", name, rc, lines.c_str());
    return rc;
}

// Shows the number followed by its name in parentheses. The number is printed from the unsigned
// argument, while the name lookup receives it converted to szint2.
CatTrcArg t_id_type(uzint2 id_type)
{
    return {"uzint2", std::to_string(id_type) + " (" + zpi_trc_get_identifiertype_type(static_cast<szint2>(id_type)) + ")"};
}

}  // namespace

extern "C" {

// The types argument is text with a length like the three names, so it is traced by the same pair
// of helpers and a null list shows as "(NULL)".
zreturn zpi_tables(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema, szint2 schema_len,
                   uzbyte* table, szint2 table_len, uzbyte* types, szint2 types_len)
{
    return cat_traced("zpi_tables",
                      {t_stmt(stmt), t_name(catalog, catalog_len), t_len(catalog_len),
                       t_name(schema, schema_len), t_len(schema_len), t_name(table, table_len),
                       t_len(table_len), t_name(types, types_len), t_len(types_len)},
                      [&] {
                          // The worker receives the caller's own pointers and lengths; the trace
                          // strings are separate copies and do not feed into the query.
                          return zpi_tables_inner(stmt, catalog, catalog_len, schema, schema_len,
                                                  table, table_len, types, types_len);
                      });
}

// Common body of zpi_columns and zpi_columns2. The form value goes to the worker but is not among
// the traced arguments, so the entry name is what tells the two apart in the trace.
static zreturn columns_traced(const char* name, zhstmt stmt, uzbyte* catalog, szint2 catalog_len,
                              uzbyte* schema, szint2 schema_len, uzbyte* table, szint2 table_len,
                              uzbyte* column, szint2 column_len, int32_t form)
{
    return cat_traced(name,
                      {t_stmt(stmt), t_name(catalog, catalog_len), t_len(catalog_len),
                       t_name(schema, schema_len), t_len(schema_len), t_name(table, table_len),
                       t_len(table_len), t_name(column, column_len), t_len(column_len)},
                      [&] {
                          return zpi_columns_inner(stmt, catalog, catalog_len, schema, schema_len,
                                                   table, table_len, column, column_len, form);
                      });
}

// Passes form 0; zpi_columns2 takes the same arguments and passes 1.
zreturn zpi_columns(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                    szint2 schema_len, uzbyte* table, szint2 table_len, uzbyte* column,
                    szint2 column_len)
{
    return columns_traced("zpi_columns", stmt, catalog, catalog_len, schema, schema_len, table,
                          table_len, column, column_len, 0);
}

zreturn zpi_columns2(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                     szint2 schema_len, uzbyte* table, szint2 table_len, uzbyte* column,
                     szint2 column_len)
{
    return columns_traced("zpi_columns2", stmt, catalog, catalog_len, schema, schema_len, table,
                          table_len, column, column_len, 1);
}

// The last two arguments are numbers, so they get one trace line each, where a name takes two.
zreturn zpi_statistics(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                       szint2 schema_len, uzbyte* table, szint2 table_len, uzint2 unique,
                       uzint2 reserved)
{
    return cat_traced("zpi_statistics",
                      {t_stmt(stmt), t_name(catalog, catalog_len), t_len(catalog_len),
                       t_name(schema, schema_len), t_len(schema_len), t_name(table, table_len),
                       t_len(table_len), t_u2(unique), t_u2(reserved)},
                      [&] {
                          return zpi_statistics_inner(stmt, catalog, catalog_len, schema,
                                                      schema_len, table, table_len, unique,
                                                      reserved);
                      });
}

// Common body of the two special-column entries. The identifier type is traced second, ahead of
// the names, to follow the parameter order of the public call; form is passed on untraced.
static zreturn special_traced(const char* name, zhstmt stmt, uzint2 id_type, uzbyte* catalog,
                              szint2 catalog_len, uzbyte* schema, szint2 schema_len, uzbyte* table,
                              szint2 table_len, uzint2 scope, uzint2 nullable, int32_t form)
{
    return cat_traced(name,
                      {t_stmt(stmt), t_id_type(id_type), t_name(catalog, catalog_len),
                       t_len(catalog_len), t_name(schema, schema_len), t_len(schema_len),
                       t_name(table, table_len), t_len(table_len), t_u2(scope), t_u2(nullable)},
                      [&] {
                          return zpi_specialcolumns_inner(stmt, id_type, catalog, catalog_len,
                                                          schema, schema_len, table, table_len,
                                                          scope, nullable, form);
                      });
}

zreturn zpi_specialcolumns(zhstmt stmt, uzint2 id_type, uzbyte* catalog, szint2 catalog_len,
                           uzbyte* schema, szint2 schema_len, uzbyte* table, szint2 table_len,
                           uzint2 scope, uzint2 nullable)
{
    return special_traced("zpi_specialcolumns", stmt, id_type, catalog, catalog_len, schema,
                          schema_len, table, table_len, scope, nullable, 0);
}

// Differs from zpi_specialcolumns only in the traced name and in form, 1 instead of 0.
zreturn zpi_specialcolumns2(zhstmt stmt, uzint2 id_type, uzbyte* catalog, szint2 catalog_len,
                            uzbyte* schema, szint2 schema_len, uzbyte* table, szint2 table_len,
                            uzint2 scope, uzint2 nullable)
{
    return special_traced("zpi_specialcolumns2", stmt, id_type, catalog, catalog_len, schema,
                          schema_len, table, table_len, scope, nullable, 1);
}

zreturn zpi_primarykeys(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                        szint2 schema_len, uzbyte* table, szint2 table_len)
{
    return cat_traced("zpi_primarykeys",
                      {t_stmt(stmt), t_name(catalog, catalog_len), t_len(catalog_len),
                       t_name(schema, schema_len), t_len(schema_len), t_name(table, table_len),
                       t_len(table_len)},
                      [&] {
                          return zpi_primarykeys_inner(stmt, catalog, catalog_len, schema,
                                                       schema_len, table, table_len);
                      });
}

// Takes two sets of catalog, schema and table, the pk set first. All six names share one type, as
// do their lengths, so the compiler will not notice a swapped pair; keep the order the same in the
// signature, the trace list and the worker call.
zreturn zpi_foreignkeys(zhstmt stmt, uzbyte* pk_catalog, szint2 pk_catalog_len, uzbyte* pk_schema,
                        szint2 pk_schema_len, uzbyte* pk_table, szint2 pk_table_len,
                        uzbyte* fk_catalog, szint2 fk_catalog_len, uzbyte* fk_schema,
                        szint2 fk_schema_len, uzbyte* fk_table, szint2 fk_table_len)
{
    return cat_traced(
        "zpi_foreignkeys",
        {t_stmt(stmt), t_name(pk_catalog, pk_catalog_len), t_len(pk_catalog_len),
         t_name(pk_schema, pk_schema_len), t_len(pk_schema_len), t_name(pk_table, pk_table_len),
         t_len(pk_table_len), t_name(fk_catalog, fk_catalog_len), t_len(fk_catalog_len),
         t_name(fk_schema, fk_schema_len), t_len(fk_schema_len), t_name(fk_table, fk_table_len),
         t_len(fk_table_len)},
        [&] {
            return zpi_foreignkeys_inner(stmt, pk_catalog, pk_catalog_len, pk_schema, pk_schema_len,
                                         pk_table, pk_table_len, fk_catalog, fk_catalog_len,
                                         fk_schema, fk_schema_len, fk_table, fk_table_len);
        });
}

zreturn zpi_tableprivileges(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                            szint2 schema_len, uzbyte* table, szint2 table_len)
{
    return cat_traced("zpi_tableprivileges",
                      {t_stmt(stmt), t_name(catalog, catalog_len), t_len(catalog_len),
                       t_name(schema, schema_len), t_len(schema_len), t_name(table, table_len),
                       t_len(table_len)},
                      [&] {
                          return zpi_tableprivileges_inner(stmt, catalog, catalog_len, schema,
                                                           schema_len, table, table_len);
                      });
}

// The trace list and the worker call are written out separately, so an argument added here has to
// be added to both.
zreturn zpi_columnprivileges(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                             szint2 schema_len, uzbyte* table, szint2 table_len, uzbyte* column,
                             szint2 column_len)
{
    return cat_traced("zpi_columnprivileges",
                      {t_stmt(stmt), t_name(catalog, catalog_len), t_len(catalog_len),
                       t_name(schema, schema_len), t_len(schema_len), t_name(table, table_len),
                       t_len(table_len), t_name(column, column_len), t_len(column_len)},
                      [&] {
                          return zpi_columnprivileges_inner(stmt, catalog, catalog_len, schema,
                                                            schema_len, table, table_len, column,
                                                            column_len);
                      });
}

zreturn zpi_procedures(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                       szint2 schema_len, uzbyte* proc, szint2 proc_len)
{
    return cat_traced("zpi_procedures",
                      {t_stmt(stmt), t_name(catalog, catalog_len), t_len(catalog_len),
                       t_name(schema, schema_len), t_len(schema_len), t_name(proc, proc_len),
                       t_len(proc_len)},
                      [&] {
                          return zpi_procedures_inner(stmt, catalog, catalog_len, schema,
                                                      schema_len, proc, proc_len);
                      });
}

// Common body of the two procedure-column entries, built like columns_traced: form selects the
// worker's variant and stays out of the trace. Being static, it is not visible outside this source
// even though it sits inside the extern "C" block.
static zreturn proc_cols_traced(const char* name, zhstmt stmt, uzbyte* catalog, szint2 catalog_len,
                                uzbyte* schema, szint2 schema_len, uzbyte* proc, szint2 proc_len,
                                uzbyte* column, szint2 column_len, int32_t form)
{
    return cat_traced(name,
                      {t_stmt(stmt), t_name(catalog, catalog_len), t_len(catalog_len),
                       t_name(schema, schema_len), t_len(schema_len), t_name(proc, proc_len),
                       t_len(proc_len), t_name(column, column_len), t_len(column_len)},
                      [&] {
                          return zpi_procedurecolumns_inner(stmt, catalog, catalog_len, schema,
                                                            schema_len, proc, proc_len, column,
                                                            column_len, form);
                      });
}

zreturn zpi_procedurecolumns(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                             szint2 schema_len, uzbyte* proc, szint2 proc_len, uzbyte* column,
                             szint2 column_len)
{
    return proc_cols_traced("zpi_procedurecolumns", stmt, catalog, catalog_len, schema, schema_len,
                            proc, proc_len, column, column_len, 0);
}

// The form 1 counterpart of zpi_procedurecolumns; a new variant would need its own entry name to
// be recognisable in the trace.
zreturn zpi_procedurecolumns2(zhstmt stmt, uzbyte* catalog, szint2 catalog_len, uzbyte* schema,
                              szint2 schema_len, uzbyte* proc, szint2 proc_len, uzbyte* column,
                              szint2 column_len)
{
    return proc_cols_traced("zpi_procedurecolumns2", stmt, catalog, catalog_len, schema,
                            schema_len, proc, proc_len, column, column_len, 1);
}

}  // extern "C"
