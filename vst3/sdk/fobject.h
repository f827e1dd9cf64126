#pragma once
// FObject: the reference-counted base of every helper class, with a class name
// and a parent chain for type tests, and queryInterface over the interfaces a
// class lists.
//
// Ownership rule for all of vst3/sdk: a raw pointer handed to a function is
// BORROWED unless the function says it TAKES OVER the caller's reference; a raw
// pointer a function returns is BORROWED unless it says NEW REFERENCE (the caller
// releases it). queryInterface and createInstance always hand out new references.
//
// Every object starts with one reference, owned by whoever created it; the last
// release deletes it. Counting is atomic: hosts may release from any thread.

#include <atomic>
#include <cstring>

#include "vst3/abi/funknown.h"

namespace Steinberg {

using FClassID = FIDString;

class FObject : public FUnknown {
public:
    FObject() = default;
    // A copy is a new object with its own single reference.
    FObject(const FObject&) : FUnknown() {}
    FObject& operator=(const FObject&) { return *this; }
    virtual ~FObject() = default;

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override;
    uint32 PLUGIN_API release() override;

    static FClassID getFClassID() { return "FObject"; }
    virtual FClassID isA() const { return FObject::getFClassID(); }
    virtual bool isA(FClassID s) const { return isTypeOf(s, false); }
    // With askBaseClass, the names of the parent classes match as well.
    virtual bool isTypeOf(FClassID s, bool askBaseClass = true) const {
        (void)askBaseClass;
        return classIDsEqual(s, FObject::getFClassID());
    }

    // Change notification. Nothing observes objects here, so both do nothing.
    enum ChangeMessage : int32 { kChanged = 0, kWillChange, kWillDestroy };
    virtual void update(FUnknown* changedUnknown, int32 message) {
        (void)changedUnknown;
        (void)message;
    }
    virtual void changed(int32 message = kChanged) { (void)message; }

    int32 getRefCount() const { return static_cast<int32>(refCount.load()); }
    FUnknown* unknownCast() { return this; }

    static bool classIDsEqual(FClassID a, FClassID b) { return a && b && std::strcmp(a, b) == 0; }
    // The FObject behind an interface pointer of this module, or null. Borrowed.
    static FObject* unknownToObject(FUnknown* unknown);

    // Answers queryInterface for the object itself. It never leaves the module in
    // a useful way: only objects of this module know it.
    static constexpr TUID iid = INLINE_UID(0x7E1A3C05, 0x5B2D4F61, 0x9C0E8A47, 0x3D6B2F18);

private:
    std::atomic<uint32> refCount{1};
};

// queryInterface over a class's own interface table: the first listed interface
// whose id matches is handed out (cast from self) with a new reference.
template <class... Interfaces, class Self>
bool queryOwnInterface(Self* self, const TUID iid, void** obj) {
    bool found = ((iidEqual(iid, Interfaces::iid) &&
                   (*obj = static_cast<Interfaces*>(self), true)) || ...);
    if (found) self->addRef();
    return found;
}

// The checked cast of the class-name chain: null unless s is (derived from) C.
template <class C>
C* FCast(FObject* s) {
    return s && s->isTypeOf(C::getFClassID(), true) ? static_cast<C*>(s) : nullptr;
}
template <class C>
const C* FCast(const FObject* s) {
    return s && s->isTypeOf(C::getFClassID(), true) ? static_cast<const C*>(s) : nullptr;
}
template <class C>
C* FCast(FUnknown* unknown) {
    return FCast<C>(FObject::unknownToObject(unknown));
}

}  // namespace Steinberg

// In a class derived (once) from FObject: its class name and the parent chain.
#define OBJ_METHODS(className, baseClass)                                                      \
    static ::Steinberg::FClassID getFClassID() { return #className; }                           \
    ::Steinberg::FClassID isA() const override { return className::getFClassID(); }            \
    bool isA(::Steinberg::FClassID s) const override { return isTypeOf(s, false); }             \
    bool isTypeOf(::Steinberg::FClassID s, bool askBaseClass = true) const override {           \
        return ::Steinberg::FObject::classIDsEqual(s, #className) ||                            \
               (askBaseClass && baseClass::isTypeOf(s, true));                                  \
    }

// In a class that adds interfaces to an FObject base: one counter for all of them.
#define REFCOUNT_METHODS(baseClass)                                                            \
    ::Steinberg::uint32 PLUGIN_API addRef() override { return baseClass::addRef(); }            \
    ::Steinberg::uint32 PLUGIN_API release() override { return baseClass::release(); }

#define DELEGATE_REFCOUNT(baseClass) REFCOUNT_METHODS(baseClass)
