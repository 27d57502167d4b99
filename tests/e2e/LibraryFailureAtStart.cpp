// The installer built for the library-failure test: a throw of the C++ library at
// its start, which the installer, built without exceptions, cannot catch.
#include <bits/functexcept.h>

namespace {

struct FailAtStart {
    FailAtStart() { std::__throw_bad_cast(); }
} failAtStart;

}  // namespace
