/* Runs SQL through zizorevu: logs in, creates a table, inserts three rows
   with one array execution of bound parameters (an integer, a text, a
   numeric structure, a time stamp structure and a NULL indicator), stores
   and reads back a text that is not ASCII, then selects the rows through
   bound columns and prints them, decimals with the digits of their scale.
   Uses only the public headers.
   Usage: zq_sql HOST:PORT USER PASSWORD */
#include <stdio.h>
#include <string.h>

#include <zizorevu/zpi.h>

/* Walks one statement handle through a complete session: create a table, insert by array, send a
   text there and back, then select. The steps share that handle, so the first two detach their
   buffers and reset what they changed before the next one binds its own. A single check turns
   return codes into a message and a flag, and once the flag is set the remaining steps are skipped
   and only the clean-up runs. The tables emp and city must not exist beforehand, and the program
   does not drop them. */
#define ROWS 3

/* This program's texts are UTF-8. The client takes its code page from
   LANG, and any LANG it does not list (C.UTF-8 among them) means GB18030
   (PG_GB18030): a connection states its code page, PG_UTF8 from the
   public header, so that its texts reach the server as written. */

static int failed(zreturn rc, szint2 kind, zhandle handle, const char* what)
{
    /* Success with information passes silently. Other codes count as failures, including the one
       for no data, so a caller that expects the end of a result must test for it first. */
    if (rc == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO)
        return 0;
    /* Both are preset so that the message below stays printable even if no diagnostic record is
       returned. The kind must match the handle, since it tells the library where to look. */
    szint4 code = 0;
    char text[512] = "";
    zpi_get_diag_rec(kind, handle, 1, &code, text, (szint2)sizeof text, NULL);
    fprintf(stderr, "zq_sql: %s failed (%d): %d %s\n", what, (int)rc, (int)code, text);
    return 1;
}

/* A numeric structure of an unscaled value with two decimals. */
static zpi_numeric_struct money(unsigned cents)
{
    zpi_numeric_struct n;
    /* Clears the digits beyond the four bytes written below. */
    memset(&n, 0, sizeof n);
    n.precision = 10;
    n.scale = 2;
    n.sign = 1;
    /* Stores the value with the lowest byte first. 523050 is 0x07FB2A, so the bytes are 2A, FB,
       07, 00, and with scale 2 it stands for 5230.50. */
    for (int i = 0; i < 4; ++i)
        n.val[i] = (uzbyte)(cents >> (8 * i));
    return n;
}

static int insert_rows(zhstmt stmt)
{
    /* Each column has an array of values and a parallel array of indicators, where index i is row
       i. The arrays are local, so they must stay bound no longer than this function runs. */
    szint4 ids[ROWS] = {1, 2, 3};
    slength id_ind[ROWS] = {0, 0, 0};
    /* 20 characters for VARCHAR(20) plus the terminator, which ZSQL_NTS relies on to find the
       length. */
    char names[ROWS][21] = {"Ada", "Brian", "Chen"};
    slength name_ind[ROWS] = {ZSQL_NTS, ZSQL_NTS, ZSQL_NTS};
    zpi_numeric_struct pays[ROWS];
    slength pay_ind[ROWS] = {0, 0, 0};
    /* The last field is in nanoseconds: 250000000 is a quarter of a second. */
    zpi_timestamp_struct hired[ROWS] = {
        {2019, 3, 1, 9, 0, 0, 0},
        {2021, 7, 15, 13, 30, 0, 250000000},
        {2024, 11, 4, 8, 45, 30, 0},
    };
    slength hired_ind[ROWS] = {0, 0, 0};
    char notes[ROWS][21] = {"team lead", "", "part time"};
    /* The indicator makes the second note NULL; the empty string in the buffer is not what gets
       stored. */
    slength note_ind[ROWS] = {ZSQL_NTS, ZSQL_NULL_DATA, ZSQL_NTS};
    pays[0] = money(523050);
    pays[1] = money(418000);
    pays[2] = money(299999);

    if (failed(zpi_prepare2(stmt, "INSERT INTO emp VALUES(?, ?, ?, ?, ?)"), ZSQL_HANDLE_STMT, stmt,
               "prepare"))
        return 1;
    /* The element size lets the library step from one row to the next, so it is the size of one
       entry and not of the whole array. */
    zreturn rc = zpi_bind_param(stmt, 1, ZSQL_PARAM_INPUT, ZSQL_C_SLONG, ZSQL_INT, 0, 0, ids,
                                sizeof ids[0], id_ind);
    if (rc == ZSQL_SUCCESS)
        rc = zpi_bind_param(stmt, 2, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, ZSQL_VARCHAR, 20, 0, names,
                            sizeof names[0], name_ind);
    if (rc == ZSQL_SUCCESS)
        rc = zpi_bind_param(stmt, 3, ZSQL_PARAM_INPUT, ZSQL_C_NUMERIC, ZSQL_DEC, 10, 2, pays,
                            sizeof pays[0], pay_ind);
    if (rc == ZSQL_SUCCESS)
        rc = zpi_bind_param(stmt, 4, ZSQL_PARAM_INPUT, ZSQL_C_TIMESTAMP, ZSQL_TIMESTAMP, 26, 6,
                            hired, sizeof hired[0], hired_ind);
    if (rc == ZSQL_SUCCESS)
        rc = zpi_bind_param(stmt, 5, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, ZSQL_VARCHAR, 20, 0, notes,
                            sizeof notes[0], note_ind);
    if (rc == ZSQL_SUCCESS)
        rc = zpi_set_stmt_attr(stmt, ZSQL_ATTR_PARAMSET_SIZE, (zpointer)(ulength)ROWS, 0);
    if (failed(rc, ZSQL_HANDLE_STMT, stmt, "binding"))
        return 1;
    if (failed(zpi_exec(stmt), ZSQL_HANDLE_STMT, stmt, "insert"))
        return 1;
    printf("inserted %d rows in one execution\n", ROWS);
    /* The bound arrays vanish on return, so the handle must let go of them. The row count goes
       back to 1 because the next step binds a single text, and a count of 3 would read beyond it. */
    rc = zpi_unbind_params(stmt);
    if (rc == ZSQL_SUCCESS)
        rc = zpi_set_stmt_attr(stmt, ZSQL_ATTR_PARAMSET_SIZE, (zpointer)(ulength)1, 0);
    return failed(rc, ZSQL_HANDLE_STMT, stmt, "unbinding");
}

/* A text beyond ASCII goes in as a bound parameter and comes back
   unchanged. */
static int round_trip_text(zhstmt stmt)
{
    /* The text takes 17 bytes in UTF-8 plus the terminator, so it fits both the column and the
       receiving buffer. */
    char sent[] = "Zürich 苏黎世";
    char got[64] = "";
    slength sent_ind = ZSQL_NTS;
    slength got_ind = 0;
    /* The chain stops at the first call that fails, after failed has printed its message. The
       order matters: the parameter is released before the handle is used for the query, and the
       cursor is closed and the column released before got goes out of scope. A fetch that finds no
       row counts as a failure too. */
    if (failed(zpi_exec_direct(stmt, "CREATE TABLE city(name VARCHAR(40))"), ZSQL_HANDLE_STMT,
               stmt, "create table city") ||
        failed(zpi_prepare2(stmt, "INSERT INTO city VALUES(?)"), ZSQL_HANDLE_STMT, stmt,
               "prepare city") ||
        failed(zpi_bind_param(stmt, 1, ZSQL_PARAM_INPUT, ZSQL_C_NCHAR, ZSQL_VARCHAR, 40, 0,
                              sent, sizeof sent, &sent_ind),
               ZSQL_HANDLE_STMT, stmt, "binding city") ||
        failed(zpi_exec(stmt), ZSQL_HANDLE_STMT, stmt, "insert city") ||
        failed(zpi_unbind_params(stmt), ZSQL_HANDLE_STMT, stmt, "unbinding city") ||
        failed(zpi_exec_direct(stmt, "SELECT name FROM city"), ZSQL_HANDLE_STMT, stmt,
               "select city") ||
        failed(zpi_bind_col(stmt, 1, ZSQL_C_NCHAR, got, sizeof got, &got_ind), ZSQL_HANDLE_STMT,
               stmt, "binding city column") ||
        failed(zpi_fetch(stmt, NULL), ZSQL_HANDLE_STMT, stmt, "fetch city") ||
        failed(zpi_close_cursor(stmt), ZSQL_HANDLE_STMT, stmt, "close city") ||
        failed(zpi_unbind_columns(stmt), ZSQL_HANDLE_STMT, stmt, "unbinding city column"))
        return 1;
    /* Compares bytes, so a conversion that altered a character would show up here. */
    if (strcmp(got, sent) != 0) {
        fprintf(stderr, "zq_sql: the text came back as '%s'\n", got);
        return 1;
    }
    printf("stored and read back unchanged: %s\n", got);
    return 0;
}

static int select_rows(zhstmt stmt)
{
    if (failed(zpi_exec_direct(stmt, "SELECT id, name, pay, hired, note FROM emp ORDER BY id"),
               ZSQL_HANDLE_STMT, stmt, "select"))
        return 1;
    /* One set of variables receives a row at a time, and each fetch overwrites them. pay is read
       as text; DEC(10,2) needs at most 10 digits, a sign, a point and the terminator, so 32 bytes
       are ample. */
    szint4 id = 0;
    char name[21];
    char pay[32];
    zpi_timestamp_struct hired;
    char note[21];
    slength ind[5];
    zreturn rc = zpi_bind_col(stmt, 1, ZSQL_C_SLONG, &id, sizeof id, &ind[0]);
    if (rc == ZSQL_SUCCESS)
        rc = zpi_bind_col(stmt, 2, ZSQL_C_NCHAR, name, sizeof name, &ind[1]);
    if (rc == ZSQL_SUCCESS)
        rc = zpi_bind_col(stmt, 3, ZSQL_C_NCHAR, pay, sizeof pay, &ind[2]);
    if (rc == ZSQL_SUCCESS)
        rc = zpi_bind_col(stmt, 4, ZSQL_C_TIMESTAMP, &hired, sizeof hired, &ind[3]);
    if (rc == ZSQL_SUCCESS)
        rc = zpi_bind_col(stmt, 5, ZSQL_C_NCHAR, note, sizeof note, &ind[4]);
    if (failed(rc, ZSQL_HANDLE_STMT, stmt, "binding columns"))
        return 1;
    printf("id | name | pay | hired | note\n");
    while ((rc = zpi_fetch(stmt, NULL)) == ZSQL_SUCCESS || rc == ZSQL_SUCCESS_WITH_INFO) {
        /* Set afresh for each row, so a NULL time does not show the previous row's text. */
        char when[64] = "NULL";
        if (ind[3] != ZSQL_NULL_DATA)
            snprintf(when, sizeof when, "%04d-%02u-%02u %02u:%02u:%02u.%03u", hired.year,
                     hired.month, hired.day, hired.hour, hired.minute, hired.second,
                     (unsigned)(hired.fraction / 1000000u));
        /* The indicators are checked before the buffers, because a NULL leaves no value there to
           print. The id is not checked, as the inserted rows all have one. */
        printf("%d | %s | %s | %s | %s\n", (int)id, ind[1] == ZSQL_NULL_DATA ? "NULL" : name,
               ind[2] == ZSQL_NULL_DATA ? "NULL" : pay, when,
               ind[4] == ZSQL_NULL_DATA ? "NULL" : note);
    }
    /* Running out of rows is the normal end of the loop; another code is an error to report. */
    if (rc != ZSQL_NO_DATA)
        return failed(rc, ZSQL_HANDLE_STMT, stmt, "fetch");
    return failed(zpi_close_cursor(stmt), ZSQL_HANDLE_STMT, stmt, "close");
}

int main(int argc, char** argv)
{
    /* Wrong usage exits with 2, which sets it apart from a failed step, which exits with 1. */
    if (argc != 4) {
        fprintf(stderr, "usage: zq_sql HOST:PORT USER PASSWORD\n");
        return 2;
    }
    zhenv env = NULL;
    zhcon con = NULL;
    zhstmt stmt = NULL;
    /* The second call runs only if the first one succeeded, so a connection is not requested from
       an environment that does not exist. */
    int bad = zpi_alloc_env(&env) != ZSQL_SUCCESS || zpi_alloc_con(env, &con) != ZSQL_SUCCESS;
    /* Decimals are printed with the digits of their column's scale. */
    if (!bad)
        bad = failed(zpi_set_con_attr(con, ZSQL_ATTR_DEC_WITH_ZERO, (zpointer)1, 0), ZSQL_HANDLE_DBC, con,
                     "decimal form");
    if (!bad)
        bad = failed(zpi_set_con_attr(con, ZSQL_ATTR_LOCAL_CODE,
                                      (zpointer)(ulength)PG_UTF8, 0),
                     ZSQL_HANDLE_DBC, con, "code page");
    if (!bad)
        bad = failed(zpi_login(con, argv[1], argv[2], argv[3]), ZSQL_HANDLE_DBC, con, "login");
    /* The error is read from the connection, since there is no statement handle yet to ask. */
    if (!bad)
        bad = failed(zpi_alloc_stmt(con, &stmt), ZSQL_HANDLE_DBC, con, "statement");
    if (!bad)
        bad = failed(zpi_exec_direct(stmt, "CREATE TABLE emp(id INT, name VARCHAR(20), "
                                           "pay DEC(10,2), hired TIMESTAMP, note VARCHAR(20))"),
                     ZSQL_HANDLE_STMT, stmt, "create table");
    if (!bad)
        bad = insert_rows(stmt);
    if (!bad)
        bad = round_trip_text(stmt);
    if (!bad)
        bad = select_rows(stmt);
    /* Handles are released in the reverse order of their creation, and the NULL checks let this
       run after a failure at whatever step. The logout is attempted even if the login failed, and
       its result is ignored. */
    if (stmt != NULL)
        zpi_free_stmt(stmt);
    if (con != NULL) {
        zpi_logout(con);
        zpi_free_con(con);
    }
    if (env != NULL)
        zpi_free_env(env);
    return bad;
}
