#include "update/Failure.h"

// Out of line: the compiler would repeat it at each of its callers.
[[gnu::noinline]] UpdateFailure SystemFailure(const std::wstring& path, DWORD error) {
    UpdateFailure failure(UpdateFailure::Kind::System);
    failure.path = path;
    failure.error = error;
    return failure;
}
