/* The three converter tables: which pairs convert (the filled cells) and
   the converter of each filled cell. A filled cell whose converter is not
   part of this build holds no function; the dispatchers answer it apart
   from the pairs that do not convert. */
#ifndef ZIZ_CONVERT_CNVT_TABLES_H
#define ZIZ_CONVERT_CNVT_TABLES_H

#include "convert/cnvt_frame.h"

namespace ziz_convert {

enum class Table { c2d, d2c, d2c_ex };

/* True when the pair converts; both indexes must be in range. */
bool cell_filled(Table table, int ctype, int cls);

/* The converter of a cell, or nullptr for an empty cell or one whose
   converter is not built. Indexes out of range give nullptr. */
zpi_c2d_fun c2d_cell(int ctype, int cls);
zpi_cnvt_fun d2c_cell(int cls, int ctype);
zpi_cnvt_ex_fun d2c_ex_cell(int cls, int ctype);

/* The C type a dispatcher looks up for class `cls`: DEFAULT of a DEC
   without precision and scale reads as DOUBLE when DEC2DOUB is 1. */
int16_t resolve_default_ctype(uint32_t cls, const zpi_dtype_info* type, int16_t ctype);

}  // namespace ziz_convert

#endif
