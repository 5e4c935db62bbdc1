#include "system_version.h"

#include <cctype>

int32_t OSXVersion = 0;
int32_t OSXVersionBig = 0;
uint8_t _FlipList = 0;

namespace {

// Reads the next run of decimal digits from p; false when the text ends first.
bool nextNumber(const char*& p, int64_t& value) {
    while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
    if (!*p) return false;
    value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p))) {
        if (value < 1000000) value = value * 10 + (*p - '0');
        ++p;
    }
    return true;
}

}  // namespace

void ParseBigVersion(const char* text) {
    if (!text) return;
    const char* p = text;
    int64_t a, b, c;
    if (!nextNumber(p, a) || !nextNumber(p, b) || !nextNumber(p, c)) return;
    OSXVersionBig = static_cast<int32_t>(a * 10000 + b * 100 + c);
    if (OSXVersionBig >= 101600 && OSXVersionBig <= 110199) _FlipList = 1;
}

void Gestalt_my(uint32_t /*selector*/, int32_t* value) {
    const int32_t packed = 0x10F0;  // above 0x1080: the modern branches
    if (value) *value = packed;
    if (packed > 0x1080) {
        if (value) *value = 0x1090;
        ParseBigVersion(kSystemVersionText);
    } else {
        OSXVersionBig = 0;
    }
}
