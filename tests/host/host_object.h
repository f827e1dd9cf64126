#pragma once
// Reference counting for the test host's own objects and for what it holds of a
// plug-in.
//
// Ownership rule, the same everywhere in tests/host: a raw interface pointer is
// BORROWED (valid while its owner holds it); a reference the holder must release
// lives in a Ref<T>. Ref<T>::adopt takes over a reference someone handed out
// (queryInterface, createInstance, GetPluginFactory); Ref<T>::share adds one.
//
// HostObject<I...> is the base of objects the host hands to a plug-in: it answers
// queryInterface for FUnknown and each I, counts references atomically, and
// deletes itself when the last one goes. Make them with makeHost<T>(...), which
// returns the first reference in a Ref. Embedded<I...> is the same for objects
// that live inside another (process queues, event lists): the count is kept so a
// test can see it, but the owner's lifetime decides, never the count.

#include <atomic>
#include <utility>

#include "vst3/abi/funknown.h"

namespace vhost {

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    static Ref adopt(T* p) {
        Ref r;
        r.p_ = p;
        return r;
    }
    static Ref share(T* p) {
        if (p) p->addRef();
        return adopt(p);
    }
    Ref(const Ref& o) : p_(o.p_) {
        if (p_) p_->addRef();
    }
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
    Ref(Ref<U> o) : p_(o.take()) {}
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() { reset(); }

    void reset() {
        if (T* p = std::exchange(p_, nullptr)) p->release();
    }
    // Gives up the reference without releasing it.
    T* take() { return std::exchange(p_, nullptr); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

// A new reference to interface I of obj, or an empty Ref when obj lacks it.
template <class I>
Ref<I> queryRef(Steinberg::FUnknown* obj) {
    if (!obj) return {};
    void* out = nullptr;
    if (obj->queryInterface(I::iid, &out) != Steinberg::kResultOk || !out) return {};
    return Ref<I>::adopt(static_cast<I*>(out));
}

namespace detail {
// Answers iid for the first interface in the list that has it (FUnknown
// resolves to the first interface, so every table has one FUnknown identity).
template <class Self, class First, class... Rest>
bool findInterface(Self* self, const Steinberg::TUID iid, void** obj) {
    if (Steinberg::iidEqual(iid, First::iid)) {
        *obj = static_cast<First*>(self);
        return true;
    }
    if constexpr (sizeof...(Rest) > 0) return findInterface<Self, Rest...>(self, iid, obj);
    return false;
}
}  // namespace detail

template <class... Interfaces>
class CountedBase : public Interfaces... {
public:
    CountedBase() = default;
    CountedBase(const CountedBase&) = delete;
    CountedBase& operator=(const CountedBase&) = delete;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
        if (!obj) return Steinberg::kInvalidArgument;
        *obj = nullptr;
        if (!iid) return Steinberg::kNoInterface;
        if (extraInterface(iid, obj)) return Steinberg::kResultOk;
        if (!detail::findInterface<CountedBase, Interfaces...>(this, iid, obj)) {
            if (!Steinberg::iidEqual(iid, Steinberg::FUnknown::iid)) return Steinberg::kNoInterface;
            *obj = static_cast<Steinberg::FUnknown*>(static_cast<FirstInterface*>(this));
        }
        this->addRef();
        return Steinberg::kResultOk;
    }

    // Current reference count, for tests that check a plug-in let go of what it held.
    Steinberg::uint32 refCount() const { return refs_.load(); }

protected:
    virtual ~CountedBase() = default;
    // Lets a derived object answer an interface it hands out from elsewhere
    // (e.g. a plug frame offering a run loop): sets *obj to a NEW reference.
    virtual bool extraInterface(const Steinberg::TUID iid, void** obj) { return false; }

    std::atomic<Steinberg::uint32> refs_{1};

private:
    template <class F, class...>
    struct FirstOf {
        using type = F;
    };
    using FirstInterface = typename FirstOf<Interfaces...>::type;
};

template <class... Interfaces>
class HostObject : public CountedBase<Interfaces...> {
public:
    Steinberg::uint32 PLUGIN_API addRef() override { return ++this->refs_; }
    Steinberg::uint32 PLUGIN_API release() override {
        const Steinberg::uint32 left = --this->refs_;
        if (left == 0) delete this;
        return left;
    }
};

template <class... Interfaces>
class Embedded : public CountedBase<Interfaces...> {
public:
    Steinberg::uint32 PLUGIN_API addRef() override { return ++this->refs_; }
    Steinberg::uint32 PLUGIN_API release() override { return --this->refs_; }
};

// The first reference to a new host object.
template <class T, class... Args>
Ref<T> makeHost(Args&&... args) {
    return Ref<T>::adopt(new T(std::forward<Args>(args)...));
}

}  // namespace vhost
