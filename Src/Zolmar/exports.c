/* The shared library is the core linked whole; this unit only gives the
 * target a source of its own. */
typedef int zolmar_shared_library_unit;
