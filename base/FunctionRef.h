// A reference to something callable that the callee calls while it runs and never
// keeps: an object pointer and one small function per callable type, with no copy and
// no allocation. The callable must outlive the reference (a lambda passed as an
// argument lives until the call returns); an empty reference is false.
#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>

template <typename Signature>
class FunctionRef;

template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
   public:
    FunctionRef() = default;
    FunctionRef(std::nullptr_t) {}
    template <typename F, typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
    FunctionRef(const F& callable)
        : object_(&callable), call_([](const void* object, Args... args) -> R {
              return (*static_cast<const F*>(object))(std::forward<Args>(args)...);
          }) {}

    explicit operator bool() const { return call_ != nullptr; }
    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

   private:
    const void* object_ = nullptr;
    R (*call_)(const void*, Args...) = nullptr;
};
