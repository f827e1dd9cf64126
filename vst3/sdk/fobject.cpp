/*
 * Gives objects their identity and lifetime: queryInterface hands out a counted pointer, addRef
 * and release move one shared atomic counter, and unknownToObject asks an interface pointer for
 * FObject::iid to get back to the object behind it.
 */
#include "vst3/sdk/fobject.h"

namespace Steinberg {

tresult PLUGIN_API FObject::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    if (iidEqual(iid, FUnknown::iid)) {
        *obj = static_cast<FUnknown*>(this);
    } else if (iidEqual(iid, FObject::iid)) {
        *obj = this;
    } else {
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API FObject::addRef() { return refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

uint32 PLUGIN_API FObject::release() {
    // The release half publishes this thread's writes; the acquire half lets the deleting thread
    // see every other thread's before the destructor runs.
    uint32 left = refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // One more count keeps a release from inside the destructor from deleting twice.
        refCount.store(1, std::memory_order_relaxed);
        delete this;
    }
    return left;
}

FObject* FObject::unknownToObject(FUnknown* unknown) {
    if (!unknown) return nullptr;
    void* obj = nullptr;
    if (unknown->queryInterface(FObject::iid, &obj) != kResultOk || !obj) return nullptr;
    auto* object = static_cast<FObject*>(obj);
    object->release();  // the caller's own reference keeps it alive
    return object;
}

}  // namespace Steinberg
