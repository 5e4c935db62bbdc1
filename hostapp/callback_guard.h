// The host's callbacks run inside the plug-in's calls: nothing may leave them by an exception,
// and a callback that arrives when no run is active does nothing.
#pragma once

#include <utility>

namespace quillmark {

template <typename Target, typename Result, typename Call>
Result guardedCall(Target* target, Result failure, Call&& call) {
    if (!target) return failure;
    try {
        return call(*target);
    } catch (...) {
        return failure;
    }
}

// The same for the object a global pointer names: guardedBy<gActive, Result>(failure, call).
template <auto& active, typename Result, typename Call>
Result guardedBy(Result failure, Call&& call) {
    return guardedCall(active, failure, std::forward<Call>(call));
}

}  // namespace quillmark
