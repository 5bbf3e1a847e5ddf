// Reference-counted interfaces: the root interface every component object answers, a smart pointer
// that holds one reference, and the base that implements counting and interface lookup for a class.
#pragma once

#include "platform/com/Guid.h"
#include "platform/com/Result.h"

#include <atomic>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

namespace platform::com {

struct IUnknown {
    static constexpr Guid IID = Guid::parse("{00000000-0000-0000-C000-000000000046}");
    // Every interface names the interface it extends; the root extends none.
    using Base = void;

    // On success *object holds a new reference to the interface iid of this object.
    virtual HRESULT QueryInterface(const Guid &iid, void **object) = 0;
    virtual uint32_t AddRef() = 0;
    // Returns the count left; the object is gone when it is 0.
    virtual uint32_t Release() = 0;

protected:
    ~IUnknown() = default;
};

// Holds one reference to an interface and gives it back when it goes.
template <class T> class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes a new reference of its own.
    ComPtr(T *p) : p_(p) {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr &other) : ComPtr(other.p_) {}
    ComPtr(ComPtr &&other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    // From a pointer to a class that implements T.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U *, T *>>>
    ComPtr(const ComPtr<U> &other) : ComPtr(static_cast<T *>(other.get())) {}
    ~ComPtr() { reset(); }
    ComPtr &operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    T *get() const { return p_; }
    T *operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // Gives the reference back; returns the count the release reported (0 without a pointer).
    uint32_t reset() { return p_ ? std::exchange(p_, nullptr)->Release() : 0; }
    // Hands the reference to the caller.
    T *detach() { return std::exchange(p_, nullptr); }
    // For out parameters: releases what is held and gives the slot to fill.
    void **put() {
        reset();
        return reinterpret_cast<void **>(&p_);
    }

    // The interface U of the same object, empty when it has none.
    template <class U> ComPtr<U> as() const {
        ComPtr<U> result;
        if (p_)
            p_->QueryInterface(U::IID, result.put());
        return result;
    }

private:
    T *p_ = nullptr;
};

// The live objects of this module: every object counts itself while it exists, and the server's
// own lock (the class factories' LockServer) counts too. The module may be unloaded only at 0.
class ModuleLock {
public:
    static void lock() { count().fetch_add(1); }
    static void unlock() { count().fetch_sub(1); }
    static long current() { return count().load(); }

private:
    static std::atomic<long> &count();
};

// Implements IUnknown for a class that implements the listed interfaces. The count starts at 0; the
// creator takes the first reference. QueryInterface answers each listed interface and the interfaces
// they extend; IUnknown is answered through the first listed one, so it is the same pointer whatever
// interface it is asked from.
//
// An object can be aggregated: made for an outer object, it hands that outer object its inner
// unknown, which alone counts the object's references and finds its interfaces, while every
// interface the object hands out delegates QueryInterface, AddRef and Release to the outer object,
// so the outer object is what every interface leads back to.
template <class... Interfaces> class Object : public Interfaces... {
public:
    Object() { ModuleLock::lock(); }
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    HRESULT QueryInterface(const Guid &iid, void **object) override {
        return outer_ ? outer_->QueryInterface(iid, object) : ownQuery(iid, object);
    }
    uint32_t AddRef() override { return outer_ ? outer_->AddRef() : ++references_; }
    uint32_t Release() override { return outer_ ? outer_->Release() : releaseOwn(); }

    // Makes this object a part of outer. Called once, before the first reference is taken; the
    // outer object holds the object through innerUnknown().
    void aggregate(IUnknown *outer) { outer_ = outer; }
    IUnknown *innerUnknown() { return &inner_; }

protected:
    virtual ~Object() { ModuleLock::unlock(); }

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

    // The unknown that counts and looks up for the object itself, whether aggregated or not.
    struct Inner final : IUnknown {
        explicit Inner(Object *object) : self(object) {}
        HRESULT QueryInterface(const Guid &iid, void **object) override {
            return self->ownQuery(iid, object);
        }
        uint32_t AddRef() override { return ++self->references_; }
        uint32_t Release() override { return self->releaseOwn(); }
        Object *self;
    };

    HRESULT ownQuery(const Guid &iid, void **object) {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid == IUnknown::IID) {
            IUnknown *unknown = outer_ ? static_cast<IUnknown *>(&inner_)
                                       : static_cast<IUnknown *>(static_cast<First *>(this));
            unknown->AddRef();
            *object = unknown;
        } else {
            (find<Interfaces>(iid, object) || ...);
        }
        return *object ? S_OK : E_NOINTERFACE;
    }
    uint32_t releaseOwn() {
        const uint32_t left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    // Matches iid against I and the chain of interfaces I extends, casting through I so that an
    // interface two listed ones both extend is reached without ambiguity. The reference is taken
    // through the interface handed out, so an aggregated object counts it on its outer object.
    template <class I, class Through = I> bool find(const Guid &iid, void **object) {
        if constexpr (std::is_same_v<I, IUnknown> || std::is_void_v<I>) {
            return false;
        } else {
            if (iid == I::IID) {
                I *found = static_cast<I *>(static_cast<Through *>(this));
                found->AddRef();
                *object = found;
                return true;
            }
            return find<typename I::Base, Through>(iid, object);
        }
    }

    std::atomic<uint32_t> references_{0};
    IUnknown *outer_ = nullptr; // not counted: the outer object holds this one
    Inner inner_{this};
};

// A new object of class T with one reference, held by the pointer returned.
template <class T, class... Args> ComPtr<T> makeObject(Args &&...args) {
    return ComPtr<T>(new T(std::forward<Args>(args)...));
}

} // namespace platform::com
