/* The converter tables, filled once from the cell list. References to the
   converters are weak: a family that is not part of the build leaves its
   cells without a function, while the cell itself stays filled. */
#include "convert/cnvt_tables.h"

#include <array>

#include "client/module.h"

#include "convert/cnvt_funcs.h"

// Reads one cell list, cnvt_cells.inc, three times under different CELL_ macros: to make every
// listed converter a weak reference, to mark filled cells, and to store the converters' addresses.
// The weak pass must come first, so that a converter absent from the build links as a null
// address.
#define ZPI_PRAGMA_TEXT(x) #x
#define ZPI_WEAK(fn) _Pragma(ZPI_PRAGMA_TEXT(weak fn))

#define CELL_C2D(ct, cls, fn) ZPI_WEAK(fn)
#define CELL_D2C(ct, cls, fn) ZPI_WEAK(fn)
#define CELL_D2C_EX(ct, cls, fn) ZPI_WEAK(fn)
#include "convert/cnvt_cells.inc"
#undef CELL_C2D
#undef CELL_D2C
#undef CELL_D2C_EX

namespace ziz_convert {
namespace {

constexpr int kT = ZPI_CNVT_CTYPES;
constexpr int kK = ZPI_CNVT_CLASSES;

// Kept apart from Maps because a null pointer there cannot tell an empty cell from one whose
// converter is not built. c2d is indexed by C type first, the two d2c tables by class first.
struct Filled {
    std::array<std::array<bool, kK>, kT> c2d{};
    std::array<std::array<bool, kT>, kK> d2c{};
    std::array<std::array<bool, kT>, kK> d2c_ex{};
};

constexpr Filled make_filled()
{
    Filled f{};
#define CELL_C2D(ct, cls, fn) f.c2d[ct][cls] = true;
#define CELL_D2C(ct, cls, fn) f.d2c[cls][ct] = true;
#define CELL_D2C_EX(ct, cls, fn) f.d2c_ex[cls][ct] = true;
#include "convert/cnvt_cells.inc"
#undef CELL_C2D
#undef CELL_D2C
#undef CELL_D2C_EX
    return f;
}

constinit const Filled kFilled = make_filled();

struct Maps {
    zpi_c2d_fun c2d_map[kT][kK];
    zpi_cnvt_fun d2c_map[kK][kT];
    zpi_cnvt_ex_fun d2c_map_ex[kK][kT];
};

// Value initialisation leaves each cell outside the list null, so lookups need no further test
// than the range check.
constexpr Maps make_maps()
{
    Maps m{};
#define CELL_C2D(ct, cls, fn) m.c2d_map[ct][cls] = fn;
#define CELL_D2C(ct, cls, fn) m.d2c_map[cls][ct] = fn;
#define CELL_D2C_EX(ct, cls, fn) m.d2c_map_ex[cls][ct] = fn;
#include "convert/cnvt_cells.inc"
#undef CELL_C2D
#undef CELL_D2C
#undef CELL_D2C_EX
    return m;
}

/* Relocated data: the addresses are fixed at load, no code runs. */
constinit const Maps kMaps = make_maps();

// Takes the C type first, even for the d2c lookups, whose own parameters start with the class.
bool in_range(int ctype, int cls)
{
    return ctype >= 0 && ctype < kT && cls >= 0 && cls < kK;
}

}  // namespace

bool cell_filled(Table table, int ctype, int cls)
{
    if (!in_range(ctype, cls))
        return false;
    switch (table) {
    case Table::c2d:
        return kFilled.c2d[ctype][cls];
    case Table::d2c:
        return kFilled.d2c[cls][ctype];
    case Table::d2c_ex:
        return kFilled.d2c_ex[cls][ctype];
    }
    return false;
}

int16_t resolve_default_ctype(uint32_t cls, const zpi_dtype_info* type, int16_t ctype)
{
    // The module setting is asked for last, only once class, C type, length and scale have all
    // matched.
    if (cls == 9 && ctype == ZSQL_C_DEFAULT && type->length == 0 && type->scale == 0 &&
        zpi_mdl_get_dec2doub() == 1)
        return ZSQL_C_DOUBLE;
    return ctype;
}

zpi_c2d_fun c2d_cell(int ctype, int cls)
{
    return in_range(ctype, cls) ? kMaps.c2d_map[ctype][cls] : nullptr;
}

zpi_cnvt_fun d2c_cell(int cls, int ctype)
{
    return in_range(ctype, cls) ? kMaps.d2c_map[cls][ctype] : nullptr;
}

zpi_cnvt_ex_fun d2c_ex_cell(int cls, int ctype)
{
    return in_range(ctype, cls) ? kMaps.d2c_map_ex[cls][ctype] : nullptr;
}

}  // namespace ziz_convert

#undef ZPI_PRAGMA_TEXT
#undef ZPI_WEAK
