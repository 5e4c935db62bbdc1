/*
 * Checks every byte; rejecting a leading dot also rules out "." and "..".
 */
#include "file_names.h"

bool IsBareFileName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}
