/*
 * Builds one process-wide table of the kernel's exports, listed in KernelApi's field order, and
 * returns the same object, once flag included, to every caller.
 */
#include "shell/processor/engine/kernel_api.h"

namespace halvo {

KernelApi& kernelExports() {
    static KernelApi api{
        tnpr_velmod_runtime_init, tnpr_velmod_set_panic_sink, tnpr_velmod_collect,
        tnpr_velmod_abi_version,  tnpr_velmod_create,         tnpr_velmod_input_view,
        tnpr_velmod_output_view,  tnpr_velmod_push_event,     tnpr_velmod_process,
        tnpr_velmod_reset,        tnpr_velmod_destroy,        {}};
    return api;
}

}  // namespace halvo
