#pragma once
// The fdlibm functions the runtime's math calls, under the names the fdlibm
// build gives them (velmora_fdlibm_config.h). These are the IEEE 754 cores:
// no errno, no wrappers, special cases exactly as fdlibm decides them.
// Only runtime/core/tnr_math.cpp and the tests call them.

extern "C" {
double velmora_fdlibm_sin(double x);
double velmora_fdlibm_cos(double x);
double velmora_fdlibm_tan(double x);
double velmora_fdlibm_asin(double x);
double velmora_fdlibm_acos(double x);
double velmora_fdlibm_atan(double x);
double velmora_fdlibm_atan2(double y, double x);
double velmora_fdlibm_sinh(double x);
double velmora_fdlibm_cosh(double x);
double velmora_fdlibm_tanh(double x);
double velmora_fdlibm_cbrt(double x);
double velmora_fdlibm_exp(double x);
double velmora_fdlibm_expm1(double x);
double velmora_fdlibm_log(double x);
double velmora_fdlibm_log1p(double x);
double velmora_fdlibm_log10(double x);
double velmora_fdlibm_pow(double x, double y);
}
