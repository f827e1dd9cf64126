#pragma once
// IHostApplication: the host context's name and its object factory (messages,
// attribute lists).

#include "vst3/abi/funknown.h"
#include "vst3/abi/vsttypes.h"

namespace Steinberg {
namespace Vst {

class IHostApplication : public FUnknown {
public:
    virtual tresult PLUGIN_API getName(String128 name) = 0;
    // *obj receives a new reference to a new host object of class cid.
    virtual tresult PLUGIN_API createInstance(TUID cid, TUID iid, void** obj) = 0;
    VST3_INTERFACE_IID(0x58E595CC, 0xDB2D4969, 0x8B6AAF8C, 0x36A664E5);
};

}  // namespace Vst
}  // namespace Steinberg
