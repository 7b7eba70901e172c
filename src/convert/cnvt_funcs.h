/* Declarations of every converter that the three tables name: application
   values to server values, server values to application buffers, and column
   batches to bound arrays. Each family's source defines its own; a table
   cell whose converter is not part of the build stays recorded and is
   answered apart from the pairs that have no conversion.
   Written by scripts/gen-conv-table. */
#ifndef ZIZ_CONVERT_CNVT_FUNCS_H
#define ZIZ_CONVERT_CNVT_FUNCS_H

#include "convert/cnvt_frame.h"
#include <zizorevu/zq_decls.h>

/* The declarations come in three groups, one for each converter shape of cnvt_frame.h: zpi_c2d_fun
   for bound values, zpi_cnvt_fun for single fetched values and zpi_cnvt_ex_fun for column batches.
   The dispatchers call through pointers of those types, so a parameter changed here has to change
   in the typedef, in the whole group and in the dispatcher's call. The results are the ZPI_CNVT_
   codes: 70000 for plain success, larger values for success with a remark, negative values for
   failure. */
ZQ_BEGIN_DECLS

int32_t zpi_carr2darr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* zpi_ctype2dtype sets written, src_used and src_taken to 0 before it calls a function of this
   group, so one that returns early without touching them reports nothing converted. For a C type
   without a fixed length, src_len is by then 0 or more: ZPI_NTS has been measured with strlen and
   any other negative length answered with -70047. A caller that goes round the dispatcher has to
   provide the same. */
int32_t zpi_cbin2dbin(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Whether an empty value gets this far depends on the target as well. With a C type of variable
   length and src_len 0, a fixed-length server type is answered with 70001 by the dispatcher, and
   so is a type that is no object type when svr_compat_mode is 2. What remains arrives with length
   0, so the converters of variable-length targets have to bear a source without bytes. */
int32_t zpi_cbin2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The plain BLOB road. A BLOB that holds objects has a weak function of its own further down; the
   address of a weak function is null when nothing defines it, so it has to be tested before a
   call, which this name does not need. */
int32_t zpi_cbin2dblob(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Server text is split three ways on the bind side: dchr, dvchr and dtext each have their own
   function for a C type. The fetch groups below name a single text source, dchr. Work on how text
   is bound therefore touches three functions for each C type where the way back touches one. */
int32_t zpi_cbin2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The object target dcls has two sources in this group, BINARY bytes here and the C object type in
   zpi_ccls2dcls. A type that zpi_dtype_is_obj_low counts as an object is exempt from the empty
   answer of compatibility mode 2, so an empty BINARY value of such a type, if it is not of fixed
   length, still reaches its converter. */
int32_t zpi_cbin2dcls(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* BINARY sources cover the targets ddate, dtm and ddt, but not dtmtz and dtstz, nor the two
   interval targets. Those are bound from text or from the C structures, and the intervals from
   integers too. A pair without a filled cell is answered with -70008 before any function of this
   group is called. */
int32_t zpi_cbin2ddate(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbin2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbin2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbin2ddt(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbin2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* cnvt_bytes.h offers load_padded for a source that may hold fewer bytes than the integer read
   from it. The bytes 01 02 03 read as a 32-bit value become 01 02 03 00, which a little-endian
   host sees as 0x00030201. The zeros go behind the given bytes, so on such a host a short value
   keeps its magnitude, but a negative one does not keep its sign. */
int32_t zpi_cbin2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbin2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The target drd can be bound from BINARY, from text and from four integer C types: csbint,
   cslong, cubint and culong. The short and tiny integers have no function for it. The fetch group
   keeps the same line, with integer results for drd in csbint, csint, cubint and cuint alone. */
int32_t zpi_cbin2drd(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbin2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbin2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbin2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbin2dtm(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The binary targets dbin and dvbin are bound from BINARY and from text only. BLOB adds the C
   object type as a third source. Numbers and date-time structures have no function into any of the
   three, although most server values can be fetched into a BINARY buffer, so the two directions
   are not mirror images. */
int32_t zpi_cbin2dvbin(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbin2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The C bit type reaches the number targets, the text targets, dbit and dbool, twelve functions in
   all. It has none for dates, intervals, BINARY or drd. The fetch side has the same limits for
   dbit, which goes to numbers, text and BINARY but to no interval structure. */
int32_t zpi_cbit2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* dbool is bound from nine C types: the bit type and the eight integer types, signed and unsigned.
   Text, BINARY, the floating types and cnum have no function for it, so a filled cell for such a
   pair would have to name a function that this header does not yet declare. */
int32_t zpi_cbit2dbool(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbit2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbit2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbit2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbit2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbit2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbit2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbit2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbit2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbit2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cbit2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The dispatcher sends ZSQL_C_NCHAR to zpi_cchr2dbfile for a BFILE column, while the fetch side
   calls the same C type cnchr; a search for everything that touches it needs both spellings. This
   is the widest source of the group, with 22 targets. It lacks dbool, dcls, darr, dsarr and drec. */
int32_t zpi_cchr2dbin(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Two code pages matter for bound number text: local_code of the zone record for the application's
   text and client_code of its cnvt_info for the connection. NumText::read converts only when
   local_code is PG_UTF16 and hands on any other text in the bytes it came in, so a parser behind
   it sees either the connection's code page or the application's own 8-bit text. */
int32_t zpi_cchr2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cchr2dblob(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cchr2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Bound date text may use the escape form. zpi_str_copy_escape turns {d '2024-01-02'} into date
   '2024-01-02' and copies other text as it is. Its output needs length + 6 bytes because of the
   longest growth: {ts '2024-01-02 03:04:05'} has 26 characters, the timestamp literal made of it
   has 31, and the closing NUL is the 32nd byte. */
int32_t zpi_cchr2ddate(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Number text is held to kNumTextMax, 1024 bytes, counted after conversion. In UTF-16, 1024 digits
   take 2048 source bytes and still fit, since they become 1024 bytes in an 8-bit code page; one
   digit more is refused with -70011. For text that needs no conversion the limit applies to the
   source length itself, so 1025 bytes are refused as well. */
int32_t zpi_cchr2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* NumText keeps two counts that differ by source. The UTF-16 text 12.5 has 8 source bytes, but
   after read() len is 4, the bytes to parse, and chars is 4, the characters converted. The same
   text in an 8-bit code page has 4 source bytes and both counts are 4. To report consumption in
   source bytes, neither count will do for UTF-16. */
int32_t zpi_cchr2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cchr2ddt(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cchr2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* After NumText::read has converted UTF-16, its text pointer points into the work array of the
   same object. The object therefore has to live until the number is parsed, and a copy of it would
   still point into the original. For other text the pointer leads to the application's buffer,
   which has no closing NUL that a parser could count on; len is the bound. */
int32_t zpi_cchr2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cchr2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The day-time target divDT has 19 sources: text, the ten day-time C structures and the eight
   integer types. The year-month structures are not among them, as a month has no fixed number of
   days into which it could be turned. Floating values and cnum have no function for either
   interval target. */
int32_t zpi_cchr2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The year-month target divYM has twelve sources: text, the structures civY, civM and civYM and
   the eight integer types. As with divDT, the target's own fields come from the server type and
   not from the function name, so one function serves each interval kind of the class that its cell
   stands for. */
int32_t zpi_cchr2divYM(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cchr2drd(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cchr2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cchr2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cchr2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The time form of the escape clause grows less than the timestamp form: {t '10:20:30'} has 14
   characters and becomes time '10:20:30' with 15, or 16 bytes with the NUL. The buffer of length +
   6 bytes that zpi_str_copy_escape asks for would be 20 bytes here, so one size rule covers all
   three clauses. */
int32_t zpi_cchr2dtm(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The targets dtmtz and dtstz have the same three sources each: text, the C time structure and the
   C timestamp structure. The C date structure is not one of them, and neither is BINARY. None of
   the C structures has a field for a zone, so for them the offset has to come from the other
   arguments, of which zone carries session_tz. */
int32_t zpi_cchr2dtmtz(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cchr2dtstz(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cchr2dvbin(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The three text targets see the same source bytes but differ in the server type passed in type. A
   text source is measured once, in the dispatcher, and the result is a byte count; a converter
   that measured the text again would read past a bound length when the application gave one and
   put no NUL behind the text. */
int32_t zpi_cchr2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Object images bound for a BLOB that holds objects: the object layer's,
   reached weakly so that conversion builds without it. */
int32_t zpi_cbin2dblob_cls(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken) __attribute__((weak));
/* The C object type goes to two targets, an object column and a BLOB that holds the object's
   image. On the fetch side the two functions with ccls as their result, zpi_dblob2ccls and
   zpi_dcls2ccls, go back the same two ways. */
int32_t zpi_ccls2dblob(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Composite values convert like to like: carr to darr, csarr to dsarr, crec to drec, with one
   function for each pair and direction. The object type is the exception with its extra roads to
   and from BLOB and BINARY. None of the four has a batch function in the last group. */
int32_t zpi_ccls2dcls(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The C date structure reaches text, ddate and ddt. It has no function for dtm, dtmtz or dtstz,
   because it holds year, month and day but no time of day. The C time structure is the
   counterpart: it reaches those three and ddt, but not ddate. */
int32_t zpi_cdate2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* If the C type counts as fixed-length, zpi_ctype2dtype passes src_len on as the application gave
   it, negative values and ZPI_NTS included, and skips the test for empty values. src_len is then
   no size to rely on, and the bytes to read follow from the C type alone. */
int32_t zpi_cdate2ddate(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The structure has a signed 16-bit year and unsigned 16-bit month and day, six bytes in all, and
   an application may place it at any address. load() copies it out with memcpy, so that a row-wise
   bound structure at an odd offset is read without an unaligned access. */
int32_t zpi_cdate2ddt(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cdate2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cdate2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The double source has eleven targets: bit, the number classes and the three text classes. Unlike
   the integers it has no road to dbool, to drd or to the intervals. The fetch side is wider here,
   as a fetched double can fill the six single-field interval structures. */
int32_t zpi_cdoub2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cdoub2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cdoub2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cdoub2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cdoub2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* A bound floating value can be NaN, an infinity or larger than the integer target holds. In C++ a
   cast of such a value to an integer type is undefined, so the range has to be tested on the
   floating value first. 3e9 shows the need: it is an ordinary double but lies above 2147483647,
   the top of a signed 32-bit integer. */
int32_t zpi_cdoub2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cdoub2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cdoub2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cdoub2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cdoub2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cdoub2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The float source has the same eleven targets as the double source. Every finite float is also a
   double with exactly the same value, so widening it first changes nothing; text is where the
   difference shows, because 0.1 held as a float and then widened prints as 0.10000000149 when ten
   or more digits are asked for. */
int32_t zpi_cfloat2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cfloat2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cfloat2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cfloat2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cfloat2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cfloat2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cfloat2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cfloat2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cfloat2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cfloat2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cfloat2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Interval structures go to text through one function for each text target, whatever their
   interval code. The number targets are split by field instead, and the interval targets by code.
   So this function has to read the code from the structure or from elsewhere in its arguments,
   while the civ functions have it in their names. */
int32_t zpi_cinterval2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The structure read here has 28 bytes: a 4-byte code, a 2-byte sign, 2 bytes of padding and five
   4-byte fields. Day and year share the first field, month and hour the second. The text for a
   value with 3 in the second field is therefore about months or hours by the code alone. */
int32_t zpi_cinterval2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cinterval2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* interval_value takes the day count from the field year_or_day and negates it when sign is 1: a
   field of 5 gives 5 with sign 0 and -5 with sign 1. It does not look at the code in the
   structure; the template argument picks the field, so the pairing of C type and function in the
   table is what keeps days from being read as years. */
int32_t zpi_civD2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civD2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civD2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civD2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The field is an unsigned 32-bit number and is widened to 64 bits before it is negated. A field
   of 4294967295 with sign 1 gives -4294967295, which no 32-bit integer holds. A range test for the
   narrower targets has to be made on the 64-bit result; a cast before it would let such values
   wrap. */
int32_t zpi_civD2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civD2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Structures with one day-time field reach both the numbers and divDT. The number road drops
   everything but the one field, whereas the interval road has a sign, a unit and a target kind to
   bring together, which is why it is a separate function and no further number target. */
int32_t zpi_civD2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civD2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civD2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Codes with two or more fields go to an interval target only. interval_value reads one field, so
   a DAY TO HOUR value has no number form here: 1 day 3 hours could be neither 1 nor 3 without
   losing a part. The seven such codes are 7 to 13 of CivCode. */
int32_t zpi_civDH2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civDMI2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Two signs meet in such a value: the fields of the C structure are unsigned and share one sign,
   but the server's interval_dt record can hold negative fields, as the folding in cnvt_civ.h
   shows. On the way in, the one sign therefore applies to every field, not just to the first. */
int32_t zpi_civDS2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Hours lie in the field month_or_hour, the same bytes that hold months in a year-month structure.
   IvField::hour and IvField::month run through the same case of interval_value, so 3 hours and 3
   months give the same number 3. The unit is lost on the number roads; only the interval targets
   keep it. */
int32_t zpi_civH2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civH2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civH2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civH2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civH2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civH2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Hours also reach the target through the compound codes 8 to 12, each with its own function. The
   choice among them is made by the C type during the table lookup, before the structure is read,
   so a structure whose own code disagrees with the bound C type is not sorted out by the
   dispatcher. */
int32_t zpi_civH2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civH2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civH2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Code 11 covers hour and minute, code 12 adds second and fraction. In this structure the hour
   sits in the second field even when it leads, so the first field, year_or_day, has no meaning for
   these codes. */
int32_t zpi_civHMI2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civHS2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Months are read from month_or_hour as a plain count and are not held to 0 to 11 by
   interval_value: a field of 27 gives 27. The count becomes years and months only on the way to an
   interval, never on the number roads. */
int32_t zpi_civM2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civM2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civM2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civM2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civM2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civM2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* One of three structures that reach divYM. The three differ in which of the first two fields
   count: month alone here, year alone for civY, both for civYM. The later fields, from minute on,
   belong to day-time codes. */
int32_t zpi_civM2divYM(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civM2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civM2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Minutes have a field of their own, not shared with a year-month unit. The same nine targets are
   declared for civD, civH, civMI and civS; civM and civY have nine as well, with divYM in the
   place of divDT. */
int32_t zpi_civMI2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civMI2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civMI2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civMI2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civMI2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civMI2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civMI2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civMI2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civMI2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Code 13, the last one. ZPI_IV_STRUCT codes are the C type's code minus 16, so this structure
   belongs to C type 29. An addition to the codes would also have to fit the table, which has room
   for C types 0 to 34. */
int32_t zpi_civMIS2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The number is the whole seconds; the fraction field is left out of it by interval_value. 7
   seconds with a fraction of nine tenths gives 7, and with sign 1 it gives -7, so the value is cut
   towards zero and not rounded. */
int32_t zpi_civS2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* A decimal target could hold the fraction of a second, yet the shared reader returns an integer,
   so a value that passes through interval_value arrives in whole seconds here too. An application
   that needs the fraction has the interval target and the text targets. */
int32_t zpi_civS2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civS2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civS2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civS2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civS2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Here the fraction matters, in contrast to the number targets above. civS2divDT, civDS2divDT,
   civHS2divDT and civMIS2divDT are the four functions whose source code includes seconds and whose
   target can keep a part of one. */
int32_t zpi_civS2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civS2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civS2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Years come from the field year_or_day, the one that also holds days. Since interval_value
   ignores the structure's code, a day structure passed to a year function would quietly yield its
   day count; the table cell has to match the C type. */
int32_t zpi_civY2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civY2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civY2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civY2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civY2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civY2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The result unit may be finer than the source unit: 2 years are 24 months in a target that counts
   months. A 32-bit year count times 12 can exceed 32 bits, 400000000 years being 4800000000
   months, so such a product needs 64-bit arithmetic before it is compared with the target's range. */
int32_t zpi_civY2divYM(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civY2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_civY2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The counterpart of the compound day-time functions, for code 7. It is the only year-month code
   with two fields, so this one function is all that the compound side of the family needs. */
int32_t zpi_civYM2divYM(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* cnum has the same eleven targets as cdoub and cfloat. It is a C type apart from them, and on the
   fetch side cnum is offered for the number sources, for bit, text and both intervals, but not for
   drd or the date-time sources. */
int32_t zpi_cnum2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cnum2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cnum2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cnum2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cnum2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cnum2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cnum2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cnum2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cnum2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cnum2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cnum2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* A record is bound as a whole and its type description comes in type. Like the arrays below it,
   it has one target; the dispatcher answers any other pairing with -70008 if the table has no cell
   for it. */
int32_t zpi_crec2drec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The counterpart on the fetch side is zpi_dsarr2csarr. csarr and carr are separate C types with
   separate functions, so neither can stand in for the other in a table cell. */
int32_t zpi_csarr2dsarr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The integer C types fall into two sets. csbint, cslong, cubint and culong have fifteen targets,
   among them drd; csshort, cstint, cushort and cutint have the same targets without drd, fourteen
   each. Signed and unsigned types have separate functions because the same bytes mean different
   numbers: eight bytes of FF are -1 as a signed value and 18446744073709551615 as an unsigned one. */
int32_t zpi_csbint2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csbint2dbool(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csbint2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Going through double on the way to a decimal would cost digits: a double holds every integer
   only up to 2 to the power of 53, so 9007199254740993 would become 9007199254740992. A decimal
   has to be built from the integer itself if all digits are to be kept. */
int32_t zpi_csbint2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csbint2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csbint2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csbint2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csbint2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* An integer has no unit, so the unit must come from the server type in type: the same 5 may mean
   days or minutes. The integers have no interval structure between them and the target, so none of
   the rules of interval_value apply to this road. */
int32_t zpi_csbint2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Kept apart from the day-time function because the two interval classes are different table
   columns. The dispatcher folds the server type to its class first, so this function sees
   year-month kinds only when it is reached through its own cell. */
int32_t zpi_csbint2divYM(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* A ROWID from an integer has one number to work from, while its binary form has three parts: a
   16-bit, a 32-bit and a 48-bit one. The parts together have 96 bits, so no 64-bit integer can
   carry all of them, and an integer can name a ROWID only within that limit. */
int32_t zpi_csbint2drd(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csbint2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csbint2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csbint2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csbint2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The first of the cslong functions, with the same fifteen targets as csbint. The fetch groups
   below have no name with cslong or csshort in it; their signed results are csbint, csint, cssint
   and cstint. A maintainer who follows a value in both directions has to look the C type up in the
   tables rather than match names. */
int32_t zpi_cslong2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cslong2dbool(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cslong2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cslong2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cslong2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cslong2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cslong2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cslong2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* For a negative integer the magnitude has to be formed with care: the lowest value of a signed
   type has no positive counterpart in that type. For 32 bits, -2147483648 negated overflows,
   whereas the same value widened to 64 bits first gives 2147483648. */
int32_t zpi_cslong2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cslong2divYM(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* With cubint, culong and csbint one of four integer roads to drd. The narrower integers are
   absent, so binding one of them to a ROWID column ends at the table lookup unless a cell names
   one of the functions declared here. */
int32_t zpi_cslong2drd(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cslong2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cslong2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cslong2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cslong2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* First of the narrower integers: fourteen targets, without drd. For the wider number targets no
   range question arises, since every value of a short fits a 32-bit or 64-bit integer and a double
   exactly. It does arise for dtint: 300 fits a 16-bit value but no 8-bit one. */
int32_t zpi_csshort2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csshort2dbool(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csshort2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csshort2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csshort2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csshort2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csshort2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csshort2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csshort2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csshort2divYM(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csshort2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csshort2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csshort2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_csshort2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The signed tiny integer. One byte shows why cutint has functions of its own: 0xFF is -1 here and
   255 there. Any widening has to start from the right type, since a byte widened as unsigned
   cannot be told from a true 255 afterwards. */
int32_t zpi_cstint2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* One of the nine sources of dbool. The boolean road is a separate target from dbit, so a server
   type that changes its class from one to the other also changes the function for each of these
   sources. */
int32_t zpi_cstint2dbool(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cstint2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cstint2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cstint2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cstint2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cstint2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cstint2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Both interval targets are open to every integer C type, the tiny ones included. The fetch side
   is narrower in units: an integer or a number goes only to the six structures with a single
   field, because one number cannot say how to fill two. */
int32_t zpi_cstint2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cstint2divYM(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cstint2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cstint2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cstint2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cstint2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The C time structure has seven targets: the three text ones, dtm, dtmtz, dtstz and ddt. It holds
   hour, minute and second as 16-bit numbers and has no fraction, so none can come from the
   application on this road. */
int32_t zpi_ctm2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* A timestamp column needs a date that the time structure does not have. What supplies it has to
   be something other than src; the zone argument and the calculation settings are the other inputs
   at hand. The opposite case, zpi_cdate2ddt, lacks the time of day. */
int32_t zpi_ctm2ddt(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_ctm2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_ctm2dtm(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The time structure has no zone field. zpi_zone_info carries session_tz and db_tz, both in
   minutes as their use in ltz_minutes shows, and it is passed to each function of the group, also
   to those that have no use for it, as the shape is shared. */
int32_t zpi_ctm2dtmtz(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_ctm2dtstz(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_ctm2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The timestamp structure is the widest of the three date-time structures: it has the seven
   targets of the time structure and ddate as well. Its seven fields run from year to fraction, as
   zpi_ddt_set_cdt_val writes them in the other direction. */
int32_t zpi_ctmsp2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The target holds less than the source, as it does for dtm below: a date has no place for a time
   of day, and a time has none for a date. ZPI_CNVT_TRUNC among the results is positive and so
   marks a success with a remark; a caller that tests for equality with 70000 would treat such a
   value as failed. */
int32_t zpi_ctmsp2ddate(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_ctmsp2ddt(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_ctmsp2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_ctmsp2dtm(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_ctmsp2dtmtz(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* Of the three sources of this target the timestamp structure is the only C structure that brings
   both a date and a time of day. The zone is still to be supplied, as for the time structure. */
int32_t zpi_ctmsp2dtstz(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_ctmsp2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The unsigned counterpart of the csbint functions, with the same fifteen targets. Values above
   9223372036854775807 are where the two part: they are ordinary here, but negative when the same
   bytes are read as signed. */
int32_t zpi_cubint2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cubint2dbool(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cubint2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* An unsigned 64-bit value can have 20 digits: the largest is 18446744073709551615. A decimal
   column may be declared with fewer, and its precision and scale come in through type, so the
   value that fits the C type need not fit the column. */
int32_t zpi_cubint2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cubint2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cubint2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cubint2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The target is a signed 64-bit class if it matches its name on the bind side, so half of the
   source's range lies outside it. A comparison has to be made in unsigned arithmetic: after a cast
   to a signed type, 9223372036854775808 would already be negative and look small. */
int32_t zpi_cubint2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* An unsigned source needs no sign handling, so the whole question is the size of the magnitude.
   The interval's leading precision comes from the server type, and a number far inside the range
   of the C type can already be too long for it: 1000 does not fit a leading precision of 3. */
int32_t zpi_cubint2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cubint2divYM(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cubint2drd(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cubint2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cubint2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cubint2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cubint2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The unsigned counterpart of cslong, again with fifteen targets. Its fetch counterpart is not
   spelled the same: the unsigned results there are cubint, cuint, cusint and cutint. */
int32_t zpi_culong2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_culong2dbool(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_culong2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_culong2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_culong2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_culong2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_culong2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_culong2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_culong2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_culong2divYM(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The last of the six functions with drd as their target. The other five start from BINARY, text,
   csbint, cslong and cubint. */
int32_t zpi_culong2drd(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_culong2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_culong2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_culong2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_culong2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The unsigned short has fourteen targets like its signed counterpart. Thirteen are listed here
   together; the one for dtext follows them under the spelling cushott, so a search for cushort
   does not find the whole family. */
int32_t zpi_cushort2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cushort2dbool(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cushort2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cushort2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cushort2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cushort2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cushort2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cushort2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cushort2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cushort2divYM(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cushort2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cushort2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cushort2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The spelling cushott is the name that the linker sees. A different spelling here has to be
   carried to the definition and to the table cell at the same time, otherwise the cell and the
   function no longer meet. */
int32_t zpi_cushott2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The unsigned tiny integer, the last source of the group. Its values run from 0 to 255 if read as
   one byte, so the upper half does not fit a signed tiny target: 200 has the same bits as -56. */
int32_t zpi_cutint2dbit(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cutint2dbool(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cutint2dchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cutint2ddec(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cutint2ddoub(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cutint2dfloat(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cutint2dint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cutint2dint64(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cutint2divDT(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cutint2divYM(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cutint2dsint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cutint2dtext(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
int32_t zpi_cutint2dtint(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);
/* The end of the bind group. A name in this list makes a pair possible but does not open it:
   zpi_ctype2dtype asks cell_filled first and takes the pointer with c2d_cell. An unfilled cell
   answers -70008, a filled cell without a pointer -70000, so the two results tell an unsupported
   pair from a converter that is not built in. */
int32_t zpi_cutint2dvchr(const void* src, int64_t src_len, void* dst, uint64_t dst_size, const zpi_dtype_info* type,
    const zpi_zone_info* zone, uint64_t* written, uint64_t* src_used, uint64_t* src_taken);

/* From here on the shape is zpi_cnvt_fun. type now stands before dst, while the bind group has dst
   before type. src_len is unsigned, so there is no ZPI_NTS on this road: the length of a server
   value is known. dst_size is signed, but a negative one has been answered with -70047 when the
   column was looked up. */
int32_t zpi_darr2carr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* For table converters the pick has clear_out set, so src_used, written and full_len are 0 when
   the function is entered through the dispatcher. The clearing is done again for each value, not
   once for the column, which keeps the lengths of one row from showing up in the next when a
   converter fails early. */
int32_t zpi_dbin2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Text results meet a buffer that may be too small. The shape has two lengths for this, written
   and full_len, so that the bytes placed and the bytes of the whole value can be told apart.
   dst_size may be 0, which the dispatcher lets through. */
int32_t zpi_dbin2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* BINARY goes to integers only as csbint and cubint, the two of these functions with a number as
   their result. The narrower integers, the floating types and cnum have none, and the batch group
   has the same four targets for dbin. */
int32_t zpi_dbin2csbint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbin2cubint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The first of the 20 functions with dbint as their source. The same 20 targets are declared for
   dint, dsint, dtint, ddec, ddoub and dfloat: BINARY, bit, two floating types, six interval
   structures, text, cnum and eight integers. A target added for one number class therefore has six
   sister functions to consider. */
int32_t zpi_dbint2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbint2cbit(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The destination is an application buffer without any promise of alignment. store() in
   cnvt_bytes.h writes a value with memcpy for this reason; a plain assignment through a cast
   pointer would need an aligned address. The bytes stay in the order of the host. */
int32_t zpi_dbint2cdoub(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbint2cfloat(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* civ_put_single takes the sign and the magnitude apart: -5 goes in as negative with magnitude 5
   and comes out as a field of 5 with sign 1. The magnitude has 64 bits, so that 4294967296, one
   more than a field can hold, can be recognised; cast to 32 bits it would be 0 and look like a
   valid interval. */
int32_t zpi_dbint2civD(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbint2civH(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Numbers fill the six structures with a single field, codes 1 to 6, and no others. The code
   written to the structure says how the number is to be read: 14 stays 14 months here and is not
   split into a year and two months, as that would need code 7. */
int32_t zpi_dbint2civM(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbint2civMI(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbint2civS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbint2civY(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbint2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The eight integer results and cnum answer the same question in different widths: whether the
   server's value fits. ZPI_CNVT_RANGE, -70012, stands among the results for values out of range,
   and being negative it counts as a failure of the row in a batch, not as a warning. */
int32_t zpi_dbint2cnum(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbint2csbint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbint2csint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbint2cssint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbint2cstint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbint2cubint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Unsigned results add a lower bound to the upper one. A cast alone would turn -1 into 4294967295
   for a 32-bit result, a value that the application could not tell from a true one, so the sign
   has to be tested on the signed source before the cast. */
int32_t zpi_dbint2cuint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbint2cusint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbint2cutint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The bit class has 14 targets: those of the numbers without the six interval structures. In the
   batch group only one function has dbit as its source, the one for BINARY. */
int32_t zpi_dbit2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbit2cbit(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbit2cdoub(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbit2cfloat(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbit2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbit2cnum(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbit2csbint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbit2csint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbit2cssint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbit2cstint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbit2cubint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbit2cuint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbit2cusint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dbit2cutint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The one function of the group with dblob as its source: it reads the object that a BLOB holds.
   BLOB values for other C types have no function of their own name in this header. */
int32_t zpi_dblob2ccls(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* hex_decode reads an odd count of digits as if a 0 stood in front: ABC gives the two bytes 0A and
   BC. A character that is no digit answers -70097. Its work area holds a 4-byte length and half as
   many bytes as the most digits allowed, rounded up. The batch function shares it, so a value
   gives the same bytes on both roads. */
int32_t zpi_dchr2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* From here to the other text sources a blank value is usually stopped early: when the C type is
   not NCHAR, BINARY or DEFAULT, the pick has text_check set, and zpi_dtype2ctype_by_pick answers
   -70014 without calling the function. The lengths are not cleared in that case, because the
   clearing comes after the test. */
int32_t zpi_dchr2cbit(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* parse_dt_text reads the text by the session's format for the target if there is one, and by the
   literal parser otherwise. The same text can therefore succeed in one session and answer -70015
   in another. It needs a NUL at text[len], which a server value need not have, so the text is
   parsed from a work area. */
int32_t zpi_dchr2cdate(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2cdoub(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2cfloat(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* civ_put_text parses the text as the interval kind that belongs to the code already in the
   structure, so civ_start has to come first. It takes empty text as the zero interval, but blank
   text fetched through the dispatcher has answered -70014 before that rule can apply. */
int32_t zpi_dchr2civD(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* civ_kind_of_code gives the kind for the parser from the structure's code, here 8 for DAY TO
   HOUR. The text has to fit the target's fields; it is not first read as whatever interval it
   looks like and then folded, as a server interval is. */
int32_t zpi_dchr2civDH(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2civDMI(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The text is parsed with leading precision 9 and fraction precision 6, the qualifier that
   zpi_ymdt_get_max_prec returns for a kind. Nine leading digits reach 999999999, which is below
   4294967295, so a leading field accepted by the parser always fits the 32-bit field of the
   structure. */
int32_t zpi_dchr2civDS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2civH(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2civHMI(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The work buffer for interval text has 32768 bytes, and text of that size or more is refused.
   Date-time text is treated differently: it is read on its first 32767 bytes. An interval that has
   been cut could still parse and mean something else, so the two limits are not interchangeable. */
int32_t zpi_dchr2civHS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2civM(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2civMI(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2civMIS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2civS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2civY(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The three year-month targets of text are civY, civM and civYM; the ten others are day-time.
   Together they are the thirteen codes of CivCode. Text is the only source in this group that
   reaches all thirteen, as each server interval class has just its own side. */
int32_t zpi_dchr2civYM(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Blank text is a proper result here: NCHAR counts as a text C type, so text_check stays 0 and the
   value reaches the converter. With the C type DEFAULT the same holds, since the test is made on
   the C type as bound and not on what it resolves to. */
int32_t zpi_dchr2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Text to number is the road on which the blank test shows most: a column value of blanks answers
   -70014 and not 0. The test belongs to the dispatcher, so a direct call of the converter does not
   get it. */
int32_t zpi_dchr2cnum(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2csbint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2csint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2cssint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2cstint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The target type steers the parser: parse_dt_text gets the C type and looks for the session's
   format for that target. A text such as 10:20:30 is thus read as a time here, while
   zpi_dchr2ctmsp asks for a timestamp format from the same session. */
int32_t zpi_dchr2ctm(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Names of months and days in a format depend on language and encoding, for which parse_dt_text
   receives a code page. Its work area is kDtTextWork bytes, one of them for the NUL. Longer text
   loses its tail rather than being refused, so the rest may still parse. */
int32_t zpi_dchr2ctmsp(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2cubint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2cuint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2cusint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dchr2cutint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* An object value can be handed out as BINARY or as the C object type. The bind group has the same
   two roads back, zpi_cbin2dcls and zpi_ccls2dcls. */
int32_t zpi_dcls2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dcls2ccls(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The BINARY result for the date class has no entry in the batch group, where the class goes to
   the date structure and to text. The same holds for ddec, ddt and dtm, whose BINARY functions are
   declared for single values alone. */
int32_t zpi_ddate2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* read_dt_record reads a DATE value of full length where it lies, without a copy. A shorter value
   goes through a zero-filled record first, so that the absent bytes read as 0 and nothing behind
   the value is touched. to_cdate then narrows the year to a signed 16-bit number and month and day
   to unsigned ones. */
int32_t zpi_ddate2cdate(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddate2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The decimal source has 20 targets here but 19 in the batch group, which has no zpi_ddec2cbin_ex.
   Of the number classes that have a full set in both groups, ddec is the one with this difference. */
int32_t zpi_ddec2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2cbit(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2cdoub(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2cfloat(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* civ_put_xdec rounds a decimal half away from zero: 2.5 becomes 3 and -2.5 becomes 3 with sign 1.
   A double with the same value gives 2, because civ_put_double drops the fraction. The two rules
   differ on purpose of the shared helpers, so one cannot replace the other by converting the
   decimal to a double first. */
int32_t zpi_ddec2civD(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2civH(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2civM(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2civMI(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2civS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* A decimal can be far larger than the structure's 32-bit field. civ_put_xdec reports such a value
   as a failure. The test has to follow the rounding: 4294967295.5 rounds to 4294967296, which no
   longer fits, although its whole part does. */
int32_t zpi_ddec2civY(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Integer results from a decimal have two ways to lose something: digits behind the point and
   digits in front. The result codes keep these apart, with ZPI_CNVT_LOST_SCALE positive, so that
   the row still succeeds, and ZPI_CNVT_RANGE negative, so that it fails. */
int32_t zpi_ddec2cnum(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2csbint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2csint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2cssint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2cstint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2cubint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2cuint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2cusint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddec2cutint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The double class has its full set of 20 targets in both fetch groups, BINARY included. So has
   dfloat. The declarations name the two C results cdoub and cfloat, and a double fetched as cfloat
   is the one of these pairs that can both overflow and lose digits. */
int32_t zpi_ddoub2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2cbit(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2cdoub(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2cfloat(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* civ_put_double drops the fraction: 2.9 days give 2, and -2.9 give 2 with sign 1. A NaN or a
   magnitude of 2 to the power of 32 or more is out of range, so 4294967295.5 is still accepted and
   gives 4294967295. The comparison has to be made on the double, as casting a larger one to an
   integer first is undefined. */
int32_t zpi_ddoub2civD(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2civH(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2civM(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2civMI(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* A double of 1.5 seconds gives 1 and no fraction, although the structure has a fraction field: a
   number fills the one field of a single-field code. The fraction of a second is filled from
   server intervals and from text. */
int32_t zpi_ddoub2civS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2civY(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2cnum(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2csbint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* NaN compares false with everything, so a test that only asks whether the value is below the
   minimum or above the maximum lets it through. A test written as a value that lies inside both
   bounds refuses it, which matters for each of the eight integer results. */
int32_t zpi_ddoub2csint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2cssint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2cstint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2cubint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2cuint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2cusint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddoub2cutint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The date-time class ddt has five targets here: BINARY, the three C structures and text. The
   batch group replaces the three structure functions by one, zpi_ddt2cdt_ex. */
int32_t zpi_ddt2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* For a TIMESTAMP WITH LOCAL TIME ZONE, marked by the bit 0x1000 of the scale, the value moves by
   session zone less server zone. With 480 and 0 minutes, 20:00 on 31 December becomes 04:00 on 1
   January of the next year, so the shift has to come before the date is taken out, even though the
   result has no time of day. */
int32_t zpi_ddt2cdate(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_ddt2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* to_ctime decodes the fraction too but stores only hour, minute and second, so 23:59:59.9 gives
   23:59:59: the value is cut, not rounded up to midnight. The zone shift applies to this result as
   well, since it moves the time of day. */
int32_t zpi_ddt2ctm(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* zpi_ddt_set_cdt_val writes the seven fields of the value and accepts a destination of any
   alignment. If the zone shift would leave the valid years, ltz_shift returns the value as it was,
   so a value at the very edge of the calendar is delivered unshifted and not refused. */
int32_t zpi_ddt2ctmsp(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The float class mirrors the double class target by target, in this group and in the batch group.
   The source has 4 bytes if it is the float that its name says, so reading it as a double would
   take in bytes of the next value. */
int32_t zpi_dfloat2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2cbit(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2cdoub(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2cfloat(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The interval rule for floating values holds here as well: the fraction is dropped and NaN is
   refused. Widening a float to double for civ_put_double is exact, so the limit of 2 to the power
   of 32 falls on the same values for both classes. */
int32_t zpi_dfloat2civD(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2civH(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2civM(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2civMI(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2civS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2civY(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2cnum(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2csbint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2csint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2cssint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2cstint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2cubint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2cuint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2cusint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dfloat2cutint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Integer sources have the 20 targets listed for dbint. Into BINARY, a number is its own bytes in
   the order of the host: the 32-bit value 1 reads 01 00 00 00 on a little-endian machine and 00 00
   00 01 on a big-endian one, in contrast to the ROWID image, which is big-endian everywhere. */
int32_t zpi_dint2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2cbit(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2cdoub(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2cfloat(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* A 32-bit integer fits the field of any single-field structure, so the range failure that guards
   the 64-bit class cannot occur. What stays delicate is the lowest value: -2147483648 has the
   magnitude 2147483648, which a signed 32-bit integer cannot hold but the unsigned field can. */
int32_t zpi_dint2civD(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2civH(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2civM(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2civMI(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2civS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2civY(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2cnum(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2csbint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2csint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* A cast to a narrower type keeps the low bits only: 70000 cast to 16 bits gives 4464. The test of
   the range has to come before it, on the value in the source's width. */
int32_t zpi_dint2cssint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2cstint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2cubint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2cuint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2cusint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dint2cutint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The interval as BINARY is the 28-byte structure kIntervalImage describes, and not the server's
   record. interval_dt_kind_check answers -70008 for a kind outside the day-time family. The kind
   is taken from bits 8 to 15 of the type word. The batch function writes through the same helper,
   so both give equal bytes, padding included, as the structure is cleared first. */
int32_t zpi_divDT2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divDT2cbit(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divDT2cdoub(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divDT2cfloat(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* civ_fold_dt folds a server interval into the days of the structure. The sign is set only if a
   written field is not 0: minus 3 hours give 0 days with sign 0, so there is no negative zero.
   Year-month folding does not share this rule. */
int32_t zpi_divDT2civD(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The structure is cleared and its code written by civ_start before the fold, because the fold
   reads the code to learn which fields to fill. Fields outside the code stay 0 and so are not left
   over from an earlier row in the same buffer. */
int32_t zpi_divDT2civDH(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divDT2civDMI(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* DAY TO SECOND has a fraction to round. zpi_fraction_round rounds half up: with precision 6 the
   step is 1000 nanoseconds, so 999999600 goes up to a whole second. The carry runs on, and
   23:59:59 with that fraction becomes one more day and 00:00:00. */
int32_t zpi_divDT2civDS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Larger units are folded into the one that the structure has: 1 day 3 hours becomes 27 hours. The
   sum is formed in 64 bits. A day count of 200000000 is valid in 32 bits, but it makes 4800000000
   hours and is reported instead of wrapping. */
int32_t zpi_divDT2civH(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* With HOUR TO MINUTE the hour leads and takes up the days, while the minutes stay below 60: 1 day
   3 hours 20 minutes becomes 27 hours and 20 minutes. Which field is unbounded follows from the
   code, not from the server's kind. */
int32_t zpi_divDT2civHMI(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* A carry from rounding the fraction stops at the leading unit of the kind. For hours to seconds,
   23:59:59 rounded up becomes 24:00:00 and not a day, as there is no day field to carry into. */
int32_t zpi_divDT2civHS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divDT2civMI(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Code 13 has the minute as its leading unit, so days and hours both end up in it: 1 day is 1440
   minutes. The seconds keep their range below 60 and the fraction its own field. */
int32_t zpi_divDT2civMIS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Seconds as the only unit make the largest numbers: a day is 86400 of them, so the 32-bit field
   is full after 49710 days. An interval of 49711 days is 4295030400 seconds, more than the field
   holds, and is refused. */
int32_t zpi_divDT2civS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* As text an interval needs neither folding nor a structure, and one function serves every
   day-time kind. The structure functions are split by target instead, ten of them for this class. */
int32_t zpi_divDT2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divDT2cnum(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The day-time class has 24 targets: ten structures, eight integers, bit, two floating types,
   cnum, BINARY and text. The batch group declares the same 24, so a change in what an interval
   means as a number concerns both. */
int32_t zpi_divDT2csbint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divDT2csint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divDT2cssint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divDT2cstint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divDT2cubint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divDT2cuint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divDT2cusint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divDT2cutint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The year-month image uses the same 28 bytes as the day-time one, with year and month in the
   first two fields. interval_ym_kind_check refuses a kind outside its family with -70008, before
   the image is written. */
int32_t zpi_divYM2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divYM2cbit(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divYM2cdoub(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divYM2cfloat(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Years fold into months: 2 years 3 months become 27 months. Fields that lie outside the record's
   kind count as zero, so whatever a YEAR interval has in its month field does not reach the sum. */
int32_t zpi_divYM2civM(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The sign follows a negative field even if the field written is zero: minus 5 months give 0 years
   with sign 1. This is the reverse of civ_fold_dt, where a zero result has sign 0, so the two
   folds cannot be merged without changing what an application sees. */
int32_t zpi_divYM2civY(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* With both fields present nothing is folded away: 27 months become 2 years and 3 months in a
   structure of code 7. It is the only target of the class that holds each year-month value without
   dropping a unit or turning it into another. */
int32_t zpi_divYM2civYM(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divYM2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divYM2cnum(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The class has 17 targets, against 24 for the day-time intervals; the difference is the seven
   structures more on the day-time side. The other 14 targets are the same for both classes. */
int32_t zpi_divYM2csbint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divYM2csint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divYM2cssint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divYM2cstint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divYM2cubint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divYM2cuint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divYM2cusint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_divYM2cutint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The binary ROWID has 12 bytes: 2, 4 and 6, each part with its high byte first. A row number of
   258 therefore ends in 01 02. Since the order does not depend on the host, comparing two images
   byte by byte gives the order of the parts as unsigned numbers. */
int32_t zpi_drd2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_drd2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Four integer results are offered for drd, signed and unsigned in two widths. An integer has at
   most 64 bits while the image has 96, so an integer result cannot stand for the whole ROWID and
   is no substitute for the BINARY or text form. */
int32_t zpi_drd2csbint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_drd2csint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_drd2cubint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_drd2cuint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Records, like arrays, are converted whole. The function has the common shape although dst then
   leads to a composite and not to a flat buffer, because the table holds one type of pointer for
   all cells. */
int32_t zpi_drec2crec(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsarr2csarr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The small integer has the full 20 targets for single values. The batch group names just two for
   it, BINARY and cssint. */
int32_t zpi_dsint2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2cbit(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2cdoub(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2cfloat(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Every small integer fits the structure's field, so the sign is what is left to handle: the field
   is unsigned, and a negative number has to go in as sign and magnitude. Stored directly, -5 would
   read as 4294967291. */
int32_t zpi_dsint2civD(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2civH(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2civM(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2civMI(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2civS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2civY(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2cnum(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2csbint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2csint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2cssint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2cstint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2cubint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2cuint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2cusint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dsint2cutint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The tiny integer, again with 20 single-value targets. Its batch functions are three: BINARY,
   cstint and cutint. */
int32_t zpi_dtint2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2cbit(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2cdoub(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2cfloat(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2civD(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2civH(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2civM(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2civMI(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2civS(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2civY(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2cnum(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2csbint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2csint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2cssint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2cstint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2cubint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2cuint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtint2cusint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* Source and result have the same width if both are one byte, yet they differ in sign, so a copy
   of the byte is not enough: -1 would be delivered as 255. */
int32_t zpi_dtint2cutint(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The time class goes to BINARY, to text and to the time structure. There is no date or timestamp
   structure for it on this side, while in the bind group a time structure can fill a timestamp
   column. */
int32_t zpi_dtm2cbin(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtm2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtm2ctm(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* This class is fetched as text alone. The C time structure has no zone field, so a structure
   could not carry the whole value; the bind side does accept structures, as the zone can be
   supplied there. */
int32_t zpi_dtmtz2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
int32_t zpi_dtstz2cnchr(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);
/* The one structure offered for dtstz. The scale bit that ltz_minutes tests belongs to
   NTYPE_DATETIME and NTYPE_DATETIME2, and a type other than these two gets a shift of 0 from it,
   whatever its scale says. */
int32_t zpi_dtstz2ctmsp(const void* src, uint32_t src_len, const zpi_dtype_info* type, void* dst,
    int64_t dst_size, const zpi_zone_info* zone, int32_t* src_used, int64_t* written, int64_t* full_len);

/* The batch shape converts count rows from batch row first. Output element i belongs to batch row
   first + i and lies at data + i * elem_size: with first 100, elem_size 8 and i 3, row 103 goes to
   byte offset 24. Failures of single rows go into err and do not end the batch; the return value
   is for the column as a whole. */
int32_t zpi_dbin2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The indicator, octet length and length arrays of the bound column may each be absent, so each
   has to be tested before it is written. zpi_set_ind_oct_len_ex takes all three and the output
   row, which keeps that test in one place for all batch converters. */
int32_t zpi_dbin2cnchr_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* A row counts for conversion when zpi_check_data_valid says so. The function gets both numbers of
   the row, the batch row to look up the value and the output row to mark the result; swapping them
   goes unnoticed as long as first is 0. */
int32_t zpi_dbin2csbint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbin2cubint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* err is shared by all columns of a run. A row that failed in an earlier column has its flag set
   and is passed over here, so its buffers for this column keep what they held. The order of the
   columns therefore decides which failure of a row is recorded. */
int32_t zpi_dbint2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2cbit_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* A batch row is not always the place of its value: physical_row in the dispatcher turns the one
   into the other before an entry is read. A converter that indexed the values with the batch row
   would be wrong for a column in which the two differ. */
int32_t zpi_dbint2cdoub_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2cfloat_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The six interval results of a number fill one structure for each output row. Because the
   structures are 28 bytes long and elem_size may be larger, the step from row to row has to be
   elem_size and not the size of the structure. */
int32_t zpi_dbint2civD_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2civH_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2civMI_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2civM_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2civS_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2civY_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* A text that does not fit its element is a matter of its row. Positive codes above 70000 passed
   to zpi_set_err_info_code add a record and count a warning; the row status becomes 6 and the
   failure flag stays as it was, so later columns still convert the row. */
int32_t zpi_dbint2cnchr_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2cnum_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* Records number the rows from 1 across the whole fetch: output row 0 of a batch with row_base 500
   is row 501. The converter passes the output row and leaves the sum to zpi_set_err_info_code;
   adding the base itself would count it twice. */
int32_t zpi_dbint2csbint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2csint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2cssint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2cstint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2cubint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2cuint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2cusint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dbint2cutint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The only batch function with the bit class as its source. It covers BINARY; the other targets of
   dbit are declared for single values. */
int32_t zpi_dbit2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* Hexadecimal text in a batch uses the same hex_decode as the single value. Its work area has a
   fixed size, kHexWork, and can serve one row after another, but the decoded bytes of a row have
   to be copied out before the next row overwrites them. */
int32_t zpi_dchr2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* For text sources the dispatcher has already gone through the rows once: blank ones are marked as
   failed with -70014 unless the C type is NCHAR, BINARY or DEFAULT. The converter sees them as
   failed rows. It has to honour the flags even in the first column, where no earlier column can
   have set one. */
int32_t zpi_dchr2cbit_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The text for each row goes through parse_dt_text, as for a single value, so a batch and a single
   fetch read a date the same way. The format depends on zone and C type and is the same for each
   row; only the text changes. */
int32_t zpi_dchr2cdate_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2cdoub_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2cfloat_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The compound structures are reachable from text in batches too, all thirteen codes. civ_put_text
   needs a work buffer of 32768 bytes; the caller passes it in, so a batch can use one buffer for
   all of its rows. */
int32_t zpi_dchr2civDH_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2civDMI_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2civDS_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2civD_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2civHMI_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2civHS_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* A row whose text does not parse fails alone. Since the structure is cleared by civ_start before
   the text is read, a failed row can leave a structure with a code and zero fields behind, and the
   row status is what tells it from a zero interval. */
int32_t zpi_dchr2civH_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2civMIS_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2civMI_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2civM_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2civS_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2civYM_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2civY_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* Text to text is one of the pairs for which the dispatcher makes no blank test, so blank rows
   arrive here with their flags untouched and are ordinary values. */
int32_t zpi_dchr2cnchr_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The entries of a text column are colstr records with a data pointer and a length. The length
   bounds the text, so a number parser that looks for a NUL would run into bytes that belong to
   something else. */
int32_t zpi_dchr2cnum_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2csbint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2csint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2cssint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2cstint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* Text to time, like the two other date-time structures, has a function of its own here. This
   differs from the date-time class below, where one batch function covers the structures, because
   text has to be parsed differently for each target. */
int32_t zpi_dchr2ctm_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2ctmsp_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2cubint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2cuint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2cusint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dchr2cutint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The date class has two batch targets, the date structure and text. read_dt_record has a short
   road for a DATE of full length that avoids the copy, and in a batch this saving is made for
   every row. */
int32_t zpi_ddate2cdate_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddate2cnchr_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The decimal batch list starts at bit; BINARY is declared for single values alone. A batch fetch
   looks its pair up in a table of its own, d2c_ex, so a pair that single values support may still
   answer -70008 there. */
int32_t zpi_ddec2cbit_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2cdoub_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2cfloat_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* Decimals round half away from zero into the interval field in batches as well: 0.5 days give 1
   and 0.4 give 0. A value that does not fit fails its row alone, and the rows behind it are still
   converted. */
int32_t zpi_ddec2civD_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2civH_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2civMI_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2civM_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2civS_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2civY_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* Whether the pair exists is settled before any row is touched, so a column without a conversion
   returns at once with no row marked. A converter that returned -70008 itself after it had begun
   would break this: some rows would already be written. */
int32_t zpi_ddec2cnchr_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2cnum_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2csbint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2csint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2cssint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2cstint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2cubint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2cuint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2cusint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddec2cutint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The double batches have the full 20 targets. The values of a column lie side by side, and the
   indicator arrays are written row by row, so a NULL in the middle must not shift the outputs
   behind it: each row keeps its element. */
int32_t zpi_ddoub2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2cbit_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2cdoub_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2cfloat_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* Fractions are dropped as in the single conversion, so a column fetched value by value and one
   fetched as a batch give the same intervals. For 2.9 days both give 2, where a decimal column
   would give 3. */
int32_t zpi_ddoub2civD_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2civH_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2civMI_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2civM_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2civS_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2civY_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2cnchr_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2cnum_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2csbint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2csint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2cssint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2cstint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2cubint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2cuint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2cusint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_ddoub2cutint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* One function for all structures of the date-time class: no batch names for ddt with cdate, ctm
   or ctmsp exist here. As the shape has no C type among its parameters, the target has to be told
   from buf, type or the other arguments. The zone shift depends on type and zone alone, so it is
   the same number of minutes for every row. */
int32_t zpi_ddt2cdt_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The float batches match the double batches target by target. Both classes have a BINARY batch
   function, unlike the decimal class. */
int32_t zpi_dfloat2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2cbit_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2cdoub_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2cfloat_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The same civ_put_double rule again: a NaN in one row is out of range for that row. It does not
   poison the batch, since nothing is summed or carried from one row to the next. */
int32_t zpi_dfloat2civD_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2civH_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2civMI_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2civM_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2civS_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2civY_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2cnchr_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2cnum_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2csbint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2csint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2cssint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2cstint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2cubint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2cuint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2cusint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dfloat2cutint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The 32-bit integer is the widest-served of the small classes in batches, with all 20 targets;
   dsint has two and dtint three. The results wider than the source, such as csbint and cdoub,
   cannot fail on range. */
int32_t zpi_dint2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2cbit_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2cdoub_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2cfloat_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The six single-field structures close the number side of the interval batches: dbint, ddec,
   ddoub, dfloat and dint each have all six. The small and tiny integers reach the structures by
   single values. */
int32_t zpi_dint2civD_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2civH_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2civMI_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2civM_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2civS_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2civY_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2cnchr_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2cnum_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2csbint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2csint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2cssint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2cstint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2cubint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2cuint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2cusint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dint2cutint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* Interval to BINARY writes 28 bytes for each row. The kind is a property of the column, so
   interval_dt_kind_check can refuse the column before the first row, and a kind that is wrong is
   wrong for each row alike. */
int32_t zpi_divDT2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2cbit_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2cdoub_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2cfloat_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* Every day-time structure has its batch function, ten in all. The folding helper works on one
   record and one structure and keeps no state, so the single and batch functions can share it and
   a row comes out the same on both roads. */
int32_t zpi_divDT2civDH_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2civDMI_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* A carry from the rounded fraction stays inside its row: it runs from seconds up to days of the
   same interval. Rows that hold the same interval therefore give the same structure wherever they
   stand in the batch. */
int32_t zpi_divDT2civDS_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2civD_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2civHMI_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2civHS_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2civH_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2civMIS_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2civMI_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* A column of long intervals can have some rows that fit and some that do not: 49710 days are
   4294944000 seconds and fit the 32-bit field, 49711 days do not. The failure is recorded for the
   second row and the first keeps its result. */
int32_t zpi_divDT2civS_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2cnchr_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2cnum_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2csbint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2csint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2cssint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2cstint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2cubint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2cuint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2cusint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divDT2cutint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The year-month batches repeat the 17 single-value targets. For BINARY the image has the same
   size as for day-time, so a buffer with an elem_size of 28 serves either class. */
int32_t zpi_divYM2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2cbit_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2cdoub_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2cfloat_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2civM_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* Of the three structures for this class, the one with both fields keeps the value whole. The
   other two fold: minus 5 months give sign 1 with 0 years in the YEAR structure, and an
   application has to expect that sign on a zero field. */
int32_t zpi_divYM2civYM_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2civY_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2cnchr_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2cnum_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2csbint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2csint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2cssint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2cstint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2cubint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2cuint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2cusint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_divYM2cutint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The ROWID batch writes 12 bytes for each row through rowid_image, big-endian in every part. The
   six targets of this class are the same as for single values. */
int32_t zpi_drd2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_drd2cnchr_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_drd2csbint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_drd2csint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_drd2cubint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_drd2cuint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The small integer has two batch functions. cnvt_frame.h declares a further name,
   zpi_dtint2cssint_ex, as a second name of zpi_dsint2cssint_ex; it stands in no cell, so a change
   to the batch table does not reach it. */
int32_t zpi_dsint2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dsint2cssint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The tiny integer has three batch functions, against two for dsint, because both signs of its own
   width are covered, cstint and cutint. */
int32_t zpi_dtint2cbin_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
int32_t zpi_dtint2cstint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The unsigned result needs a test of the sign for each row when the source is signed. A block
   copy of the column would also carry over the bytes of NULL and failed rows, whose output
   elements the row check is there to protect. */
int32_t zpi_dtint2cutint_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);
/* The time class has one batch target, its own structure. The zone shift does not apply:
   ltz_minutes answers 0 for a type that is not one of the two timestamp types. */
int32_t zpi_dtm2ctm_ex(const bdta_col* col, uint32_t first, uint32_t count, const zpi_dtype_info* type,
    const zpi_zone_info* zone, int32_t* src_used, uint64_t* written, const zpi_bind_buf* buf,
    zpi_row_err_info* err);

/* The end of the converter names. A new converter needs a declaration in the group of its shape, a
   definition with exactly this signature and a table cell. The list is generated, so a line added
   by hand is lost when scripts/gen-conv-table runs again. */
ZQ_END_DECLS

#endif
