/* fdlibm.h asks for the platform's floating-point layout here. The layout is
 * chosen by velmora_fdlibm_config.h, force-included ahead of every fdlibm
 * source, so this header has nothing left to say. */
#ifndef VELMORA_FDLIBM_MACHINE_IEEEFP_H
#define VELMORA_FDLIBM_MACHINE_IEEEFP_H
#ifndef __IEEE_LITTLE_ENDIAN
#error "compile fdlibm with velmora_fdlibm_config.h force-included"
#endif
#endif
