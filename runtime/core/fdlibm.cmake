# fdlibm, the elementary functions behind the runtime's math, compiled from the
# sources of Debian's newlib-source package (as Debian's googletest is compiled
# from /usr/src). The tarball is unpacked into the build tree at configure time;
# nothing of it is committed and no file of it is changed. Every external name
# is renamed (fdlibm/velmora_fdlibm_config.h, force-included) so the static
# library velmora_fdlibm never clashes with the C library's libm.

set(VELMORA_NEWLIB_TARBALL /usr/src/newlib/newlib-3.3.0.tar.xz CACHE FILEPATH
    "newlib source tarball (Debian package newlib-source)")
if(NOT EXISTS ${VELMORA_NEWLIB_TARBALL})
  message(FATAL_ERROR "fdlibm: ${VELMORA_NEWLIB_TARBALL} is missing; install the Debian package newlib-source")
endif()

# The older fdlibm bodies of newlib/libm/math, and the pieces of libm/common they
# call (cbrt, expm1, log1p, scalbn and the error helpers), with the two headers.
set(_fdlibm_math s_sin s_cos s_tan k_sin k_cos k_tan e_rem_pio2 k_rem_pio2
    e_asin e_acos s_atan e_atan2 e_sinh e_cosh s_tanh e_exp e_log e_log10 e_pow)
set(_fdlibm_common s_cbrt s_expm1 s_log1p s_scalbn math_err)

set(_fdlibm_root ${CMAKE_BINARY_DIR}/_deps/newlib)
set(_fdlibm_lib ${_fdlibm_root}/newlib-salsa/newlib/libm)
set(_fdlibm_patterns
    newlib-salsa/newlib/libm/common/fdlibm.h
    newlib-salsa/newlib/libm/common/math_config.h)
set(_fdlibm_sources "")
foreach(f IN LISTS _fdlibm_math)
  list(APPEND _fdlibm_patterns newlib-salsa/newlib/libm/math/${f}.c)
  list(APPEND _fdlibm_sources ${_fdlibm_lib}/math/${f}.c)
endforeach()
foreach(f IN LISTS _fdlibm_common)
  list(APPEND _fdlibm_patterns newlib-salsa/newlib/libm/common/${f}.c)
  list(APPEND _fdlibm_sources ${_fdlibm_lib}/common/${f}.c)
endforeach()

# Unpack once per tarball: the stamp records which tarball the tree came from.
file(SHA256 ${VELMORA_NEWLIB_TARBALL} _fdlibm_tar_hash)
set(_fdlibm_stamp ${_fdlibm_root}/unpacked.stamp)
set(_fdlibm_have "")
if(EXISTS ${_fdlibm_stamp})
  file(READ ${_fdlibm_stamp} _fdlibm_have)
endif()
if(NOT _fdlibm_have STREQUAL _fdlibm_tar_hash)
  file(REMOVE_RECURSE ${_fdlibm_root})
  file(MAKE_DIRECTORY ${_fdlibm_root})
  file(ARCHIVE_EXTRACT INPUT ${VELMORA_NEWLIB_TARBALL} DESTINATION ${_fdlibm_root}
       PATTERNS ${_fdlibm_patterns})
  foreach(src IN LISTS _fdlibm_sources)
    if(NOT EXISTS ${src})
      message(FATAL_ERROR "fdlibm: ${src} is not in ${VELMORA_NEWLIB_TARBALL}")
    endif()
  endforeach()
  file(WRITE ${_fdlibm_stamp} ${_fdlibm_tar_hash})
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${VELMORA_NEWLIB_TARBALL})

add_library(velmora_fdlibm STATIC ${_fdlibm_sources})
target_include_directories(velmora_fdlibm PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/fdlibm   # our machine/ieeefp.h
    ${_fdlibm_lib}/common)             # fdlibm.h, math_config.h
# Fixed optimisation whatever the build type, no contraction into fused
# multiply-adds and no errno: the bits must be fdlibm's on every build
# (-fno-fast-math first: it would switch errno back on). fdlibm computes on the
# integer words of doubles with wrapping arithmetic and left shifts of negative
# numbers (n << 20), which C leaves undefined: -fwrapv makes both defined, and
# the sanitizer checks for exactly these two are off for this library only. A
# call to an undeclared function (a rename without its prototype) must fail,
# never return an int. (Clang does not know a GCC pragma of math_config.h.)
target_compile_options(velmora_fdlibm PRIVATE
    -include ${CMAKE_CURRENT_LIST_DIR}/fdlibm/velmora_fdlibm_config.h
    -O2 -fno-fast-math -ffp-contract=off -fno-math-errno -fwrapv
    -Werror=implicit-function-declaration -Wno-unknown-pragmas
    -fno-sanitize=shift-base,signed-integer-overflow)
