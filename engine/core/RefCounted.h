#pragma once
#include <utility>

// Every native object a script can hold is reference counted. The creator owns
// the first reference; the last drop() deletes the object. Counts are plain
// integers: all holders live on the main thread.
class IRefCounted {
public:
    virtual void grab() = 0;
    virtual void drop() = 0;
    virtual ~IRefCounted() = default;
};

template <class T>
class RefImpl : public T {
public:
    using T::T;
    void grab() override { ++refCount_; }
    void drop() override {
        if (--refCount_ == 0) delete this;
    }
    int refCount() const { return refCount_; }

private:
    int refCount_ = 1;
};

// Holds one reference for a scope; adopt() takes over a reference already owned.
template <class T>
class Ref {
public:
    Ref() = default;
    static Ref adopt(T* object) { Ref r; r.object_ = object; return r; }
    explicit Ref(T* object) : object_(object) { if (object_) object_->grab(); }
    Ref(const Ref& other) : Ref(other.object_) {}
    Ref(Ref&& other) noexcept : object_(other.object_) { other.object_ = nullptr; }
    Ref& operator=(Ref other) noexcept { std::swap(object_, other.object_); return *this; }
    ~Ref() { if (object_) object_->drop(); }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    T* release() { T* o = object_; object_ = nullptr; return o; }

private:
    T* object_ = nullptr;
};
