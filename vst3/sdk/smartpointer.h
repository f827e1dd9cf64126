#pragma once
// IPtr: holds one reference to an interface or object and releases it when it
// goes. FUnknownPtr: asks an object for an interface and holds the answer.

#include <utility>

#include "vst3/abi/funknown.h"

namespace Steinberg {

template <class I>
class IPtr {
public:
    // addRef false: the pointer TAKES OVER the caller's reference.
    IPtr(I* p = nullptr, bool addRef = true) : ptr(p) {
        if (ptr && addRef) ptr->addRef();
    }
    IPtr(const IPtr& other) : ptr(other.ptr) {
        if (ptr) ptr->addRef();
    }
    template <class T>
    IPtr(const IPtr<T>& other) : ptr(other.get()) {
        if (ptr) ptr->addRef();
    }
    IPtr(IPtr&& other) noexcept : ptr(other.ptr) { other.ptr = nullptr; }
    ~IPtr() {
        if (ptr) ptr->release();
    }

    // Shares p: adds a reference of its own.
    IPtr& operator=(I* p) {
        if (p) p->addRef();
        reset(p);
        return *this;
    }
    IPtr& operator=(const IPtr& other) { return *this = other.ptr; }
    IPtr& operator=(IPtr&& other) noexcept {
        if (this != &other) {
            reset(other.ptr);
            other.ptr = nullptr;
        }
        return *this;
    }

    operator I*() const { return ptr; }
    I* operator->() const { return ptr; }
    I* get() const { return ptr; }
    // Gives the held reference to the caller (NEW REFERENCE) and empties the pointer.
    I* take() { return std::exchange(ptr, nullptr); }

protected:
    // Drops the held reference; p's reference (if any) is taken over.
    void reset(I* p) {
        I* old = std::exchange(ptr, p);
        if (old) old->release();
    }
    I* ptr;
};

// owned(p): takes over the caller's reference. shared(p): adds one.
template <class I>
IPtr<I> owned(I* p) {
    return IPtr<I>(p, false);
}
template <class I>
IPtr<I> shared(I* p) {
    return IPtr<I>(p, true);
}

template <class I>
class FUnknownPtr : public IPtr<I> {
public:
    FUnknownPtr(FUnknown* unknown = nullptr) : IPtr<I>() { assign(unknown); }
    FUnknownPtr(const FUnknownPtr& other) : IPtr<I>(other) {}
    FUnknownPtr& operator=(const FUnknownPtr& other) {
        IPtr<I>::operator=(other);
        return *this;
    }
    FUnknownPtr& operator=(FUnknown* unknown) {
        assign(unknown);
        return *this;
    }

private:
    void assign(FUnknown* unknown) {
        void* obj = nullptr;
        if (!unknown || unknown->queryInterface(I::iid, &obj) != kResultOk) obj = nullptr;
        this->reset(static_cast<I*>(obj));
    }
};

}  // namespace Steinberg
