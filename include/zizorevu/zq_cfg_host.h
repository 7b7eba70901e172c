/*
 * What a host process fills for the server parameter code: the 34
 * callbacks of the configuration hook table, the session environment that
 * it passes as the context of parameter reads, and the head of its session
 * object. The parameter code reads these records and never frees them.
 */
#ifndef ZIZOREVU_ZQ_CFG_HOST_H
#define ZIZOREVU_ZQ_CFG_HOST_H

#include <stdint.h>
#include <zizorevu/zq_decls.h>

ZQ_BEGIN_DECLS

struct ini_info;
struct tenant_ini;
struct vm_ini;
struct zqerr_sess;

/* A slot the parameter code only hands on; its callers cast it to the
   form their own record states. */
typedef void (*cfg_hook_any_fn)(void);
/* Slot 10: the host's audit switch (the low byte is used). */
typedef uint32_t (*cfg_hook_audit_fn)(void);
/* Slots 19, 20, 25: a new value of a global work-buffer size. */
typedef void (*cfg_hook_value_fn)(uint32_t value);
/* Slot 24: a text of the given length as an unsigned 64-bit number; 0 or
   more on success. */
typedef int32_t (*cfg_hook_str2int_fn)(const char* text, uint32_t length, uint64_t* out,
                                       void* extra);
/* Slot 28: the parameter numbers every node of a shared-storage cluster
   holds equal; the count is written through the argument. */
typedef const int32_t* (*cfg_hook_zsc_list_fn)(uint32_t* count);
/* Slot 29: asked before a session's own value is stored by name; may change
   the value. Negative refuses. */
typedef int32_t (*cfg_hook_sess_para_fn)(void* session, const char* name, uint32_t* value);
/* Slot 30: 1 when the environment validates transactions in parallel. */
typedef int32_t (*cfg_hook_trx_pll_fn)(void* context, void* hook_table);
/* Slot 32: the virtual-machine kind (2 switches the hint off). */
typedef int32_t (*cfg_hook_vm_kind_fn)(void);
/* Slot 33: 1 when this instance keeps per-tenant parameter values. */
typedef int32_t (*cfg_hook_tenancy_fn)(void);

typedef struct cfg_hook {
    cfg_hook_any_fn hash_create;         /* 0 */
    cfg_hook_any_fn hash_free;           /* 1 */
    cfg_hook_any_fn dt_to_text;          /* 2 */
    cfg_hook_any_fn dt_split;            /* 3 */
    cfg_hook_any_fn dt_parse;            /* 4 */
    cfg_hook_any_fn dt_compare;          /* 5 */
    cfg_hook_any_fn dt_check;            /* 6 */
    cfg_hook_any_fn path_check;          /* 7 */
    cfg_hook_any_fn ctl_path_check;      /* 8 */
    cfg_hook_any_fn unused_9;            /* 9 */
    cfg_hook_audit_fn audit_switch;      /* 10 */
    cfg_hook_any_fn dt_step_check;       /* 11 */
    cfg_hook_any_fn sysrec_op1;          /* 12 */
    cfg_hook_any_fn sysrec_op2;          /* 13 */
    cfg_hook_any_fn sysrec_op3;          /* 14 */
    cfg_hook_any_fn sysrec_op4;          /* 15 */
    cfg_hook_any_fn rep_switch;          /* 16 */
    cfg_hook_any_fn init_ctl_line;       /* 17 */
    cfg_hook_any_fn init_ctl_node;       /* 18 */
    cfg_hook_value_fn hj_buf_notify;     /* 19 */
    cfg_hook_value_fn hagr_buf_notify;   /* 20 */
    cfg_hook_any_fn monitor_on;          /* 21 */
    cfg_hook_any_fn monitor_bp_on;       /* 22 */
    cfg_hook_any_fn timer_validate;      /* 23 */
    cfg_hook_str2int_fn str2int;         /* 24 */
    cfg_hook_value_fn sort_buf_notify;   /* 25 */
    cfg_hook_any_fn read_setting_get;    /* 26 */
    cfg_hook_any_fn read_setting_set;    /* 27 */
    cfg_hook_zsc_list_fn zsc_para_list;  /* 28 */
    cfg_hook_sess_para_fn sess_para_set; /* 29 */
    cfg_hook_trx_pll_fn trx_pll_check;   /* 30 */
    cfg_hook_any_fn sysrec_op5;          /* 31 */
    cfg_hook_vm_kind_fn vm_kind;         /* 32 */
    cfg_hook_tenancy_fn tenancy;         /* 33 */
} cfg_hook;

#define CFG_HOOK_SLOT_COUNT 34

/* The date-time value the timer and archive slots exchange: the 13 bytes
   of the server's packed date-time, handed over as they stand. The table
   holds these slots as cfg_hook_any_fn; their callers use these forms. */
typedef struct zq_cfg_dt {
    uint8_t bytes[13];
} zq_cfg_dt;
/* Slot 2: the work value of slot 3 as "year-month-day hours:minutes:seconds"
   in text (at least 256 bytes); the last argument is 0. */
typedef int32_t (*cfg_hook_dt_to_text_fn)(void* context, uint64_t work, char* text, int32_t flag);
/* Slot 3: a date-time into the 8-byte work value slot 2 formats. */
typedef void (*cfg_hook_dt_split_fn)(const zq_cfg_dt* value, uint64_t* work);
/* Slot 4: not 0 when the text (a time of day alone, or a date and a time)
   was parsed into the value. */
typedef int32_t (*cfg_hook_dt_parse_fn)(void* context, const char* text, uint32_t length, zq_cfg_dt* out);
/* Slot 5: above 0 when the first value is later than the second. */
typedef int32_t (*cfg_hook_dt_compare_fn)(const zq_cfg_dt* first, const zq_cfg_dt* second);
/* Slot 6: 0 when the value is a valid date-time. */
typedef int32_t (*cfg_hook_dt_check_fn)(void* context, zq_cfg_dt value);
/* Slot 11: whether a once-only window fits steps of the given day
   fraction; 0 or a code. */
typedef int32_t (*cfg_hook_dt_step_check_fn)(void* context, const zq_cfg_dt* start, const zq_cfg_dt* end,
                                             double step);
/* Slot 23: compiles a repeat-interval text into the 1,864-byte area;
   negative when the text is refused. */
typedef int32_t (*cfg_hook_timer_validate_fn)(void* context, const char* text, uint8_t* compiled,
                                              zq_cfg_dt start);
#define CFG_TIMER_COMPILED_SIZE 1864

/* Installs the 34 callbacks; argument k fills slot k, except that the
   23rd and 24th arguments (from 0: 22 and 23) fill slots 23 and 22. */
void cfg_dll_hook_init(
    cfg_hook_any_fn h0, cfg_hook_any_fn h1, cfg_hook_any_fn h2, cfg_hook_any_fn h3,
    cfg_hook_any_fn h4, cfg_hook_any_fn h5, cfg_hook_any_fn h6, cfg_hook_any_fn h7,
    cfg_hook_any_fn h8, cfg_hook_any_fn h9, cfg_hook_audit_fn h10, cfg_hook_any_fn h11,
    cfg_hook_any_fn h12, cfg_hook_any_fn h13, cfg_hook_any_fn h14, cfg_hook_any_fn h15,
    cfg_hook_any_fn h16, cfg_hook_any_fn h17, cfg_hook_any_fn h18, cfg_hook_value_fn h19,
    cfg_hook_value_fn h20, cfg_hook_any_fn h21, cfg_hook_any_fn h22, cfg_hook_any_fn h23,
    cfg_hook_str2int_fn h24, cfg_hook_value_fn h25, cfg_hook_any_fn h26, cfg_hook_any_fn h27,
    cfg_hook_zsc_list_fn h28, cfg_hook_sess_para_fn h29, cfg_hook_trx_pll_fn h30,
    cfg_hook_any_fn h31, cfg_hook_vm_kind_fn h32, cfg_hook_tenancy_fn h33);

/* What the host's session object holds that the parameter code reads: the
   session's context first, the object with its flags, and its own
   parameter record (laid out like the process-wide one). */
typedef struct zq_cfg_sess_flags {
    uint32_t ini_hook_exempt; /* not 0: stores by name skip hook slot 29 */
    /* Not 0 while the session's current statement keeps a NULL text a NULL
       in a concatenation, whatever the compatibility settings say. */
    uint32_t stmt_null_strict;
} zq_cfg_sess_flags;

/* What the host keeps from a session's login that the parameter code
   reads: the tenant the session belongs to (0: none). */
typedef struct zq_cfg_login {
    uint32_t tenant_id;
} zq_cfg_login;

typedef struct zq_cfg_sess {
    struct zqenv* ctx;
    zq_cfg_sess_flags* flags;
    struct ini_info* sess_ini;
    zq_cfg_login* login; /* NULL before the login is known */
} zq_cfg_sess;

/* The session environment, the context of every parameter read: where its
   failures are pushed, the session, its virtual machine's parameter copy
   and its tenant's values (each NULL when there is none). */
typedef struct zqenv {
    struct zqerr_sess* err;
    zq_cfg_sess* sess;
    struct vm_ini* vm_ini;
    struct tenant_ini* tenant;
} zqenv;

ZQ_END_DECLS

#endif
