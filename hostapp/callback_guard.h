// The host's callbacks run inside the plug-in's calls: nothing may leave them by an exception,
// and a callback that arrives when no run is active does nothing.
#pragma once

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

}  // namespace quillmark
