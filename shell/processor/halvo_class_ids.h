#pragma once
// The module's two class ids. Byte order as the factory reports them:
//   processor  38 5A 88 2A 39 5A 89 BD 36 5A 85 04 37 5A 86 97
//   controller 19 7A C5 56 1A 7A C6 E9 17 7A C2 30 18 7A C3 C3

#include "vst3/sdk/fuid.h"

namespace halvo {

inline const Steinberg::FUID& processorClassId() {
    static const Steinberg::FUID id(0x385A882A, 0x395A89BD, 0x365A8504, 0x375A8697);
    return id;
}

inline const Steinberg::FUID& controllerClassId() {
    static const Steinberg::FUID id(0x197AC556, 0x1A7AC6E9, 0x177AC230, 0x187AC3C3);
    return id;
}

// The controller's class id, set up when the module is loaded: the id the processor
// names as its controller class and the controller's class record carries. Code that
// may run while the module is still being loaded asks controllerClassId() instead.
inline const Steinberg::FUID& kControllerUid = controllerClassId();

}  // namespace halvo
