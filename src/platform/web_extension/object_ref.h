#pragma once
// An owning reference to a GObject (a JSC value or context, a frame, a user
// message): released when it goes out of scope. Web-process main thread only.

#include <glib-object.h>

#include <utility>

namespace tamvo::web_extension {

template <typename T>
class ObjectRef {
 public:
  ObjectRef() = default;
  /// Takes over a reference that the caller owns (a "transfer full" result); null is fine.
  explicit ObjectRef(T* owned) : object_(owned) {}
  ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ObjectRef& operator=(ObjectRef&& other) noexcept {
    if (this != &other) reset(std::exchange(other.object_, nullptr));
    return *this;
  }
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;
  ~ObjectRef() { reset(); }

  /// A new reference to an object the caller does not own.
  static ObjectRef share(T* borrowed) {
    return ObjectRef(borrowed ? static_cast<T*>(g_object_ref(borrowed)) : nullptr);
  }

  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  /// Gives the reference up to the caller.
  T* release() { return std::exchange(object_, nullptr); }
  void reset(T* owned = nullptr) {
    if (T* old = std::exchange(object_, owned)) g_object_unref(old);
  }

 private:
  T* object_ = nullptr;
};

}  // namespace tamvo::web_extension
