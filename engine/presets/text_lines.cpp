/*
 * Line and token readers for preset text. ReadStr takes one line and stores tabs as spaces; the
 * StrGet functions then take a value from the rest of it. Numbers are first copied into a small
 * buffer of number characters, then converted with strtoll_l or strtod_l in a C locale made once.
 */
#include "text_lines.h"

#include <locale.h>
#include <stdlib.h>

#include <climits>
#include <cstring>

namespace {

constexpr int kNumberCopyLimit = 64;

// The C locale, made once: the process locale (which Qt sets from the environment) must not
// change how "0.50" reads.
locale_t cLocale() {
    // A function-local static is built once, on first use, even when several threads call this.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

bool isNumberChar(char c) {
    // ',' counts as a number character, but the C-locale converters stop at it, so "1,5" reads as
    // 1.
    return (c >= '0' && c <= '9') || c == ',' || c == '-' || c == '.' || c == 'E' || c == 'e';
}

// Copies the number characters at the start of text; returns how many.
int copyNumber(const char* text, char (&copy)[kNumberCopyLimit + 1]) {
    int n = 0;
    // At most 64 characters are copied; the buffer holds one more for the NUL.
    while (n < kNumberCopyLimit && isNumberChar(text[n])) {
        copy[n] = text[n];
        ++n;
    }
    copy[n] = '\0';
    return n;
}

int32_t toInt32(const char* copy) {
    // Out-of-range values are clamped, so "99999999999" gives INT32_MAX. Only the integer prefix
    // is read, so "1.5" gives 1.
    const long long v = strtoll_l(copy, nullptr, 10, cLocale());
    if (v < INT32_MIN) return INT32_MIN;
    if (v > INT32_MAX) return INT32_MAX;
    return static_cast<int32_t>(v);
}

}  // namespace

// With capacity 1024, a line keeps at most 1022 text bytes, then its end byte and the NUL.
int ReadStr(FILE* file, char* buffer, size_t capacity) {
    if (!file || !buffer || capacity < 2) return 0;
    size_t n = 0;
    bool any = false;
    for (int c; (c = std::getc(file)) != EOF;) {
        any = true;
        const char byte = c == '\t' ? ' ' : static_cast<char>(c);
        // The end byte stays in the buffer, so callers see the CR or LF before the NUL. A NUL byte
        // in the file also ends the line.
        if (c == '\r' || c == '\n' || c == 0) {
            buffer[n++] = byte;
            buffer[n] = '\0';
            RemoveSpacesInEnd(buffer);
            return 1;
        }
        // Room stays for the line end and the closing NUL; what does not fit is dropped.
        if (n < capacity - 2) buffer[n++] = byte;
    }
    if (!any) return 0;
    buffer[n] = '\0';
    RemoveSpacesInEnd(buffer);
    return 1;
}

void SeekOnStartStr(const char*& text) {
    while (text && *text == ' ') ++text;
}

void SeekOnStartStr(char*& text) {
    while (text && *text == ' ') ++text;
}

int StrGetInt(const char* text, int32_t* value) {
    if (!text) return 0;
    SeekOnStartStr(text);
    char copy[kNumberCopyLimit + 1];
    const int n = copyNumber(text, copy);
    if (value) *value = toInt32(copy);
    return n;
}

int StrGetFloat(const char* text, double* value) {
    if (!text) return 0;
    SeekOnStartStr(text);
    char copy[kNumberCopyLimit + 1];
    const int n = copyNumber(text, copy);
    if (value) *value = strtod_l(copy, nullptr, cLocale());
    return n;
}

int StrGetBool(const char* text, uint8_t* value) {
    if (!text) return 0;
    char copy[kNumberCopyLimit + 1];
    const int n = copyNumber(text, copy);
    // Only the low byte is kept: "256" gives 0 and "-1" gives 255.
    if (value) *value = static_cast<uint8_t>(static_cast<uint32_t>(toInt32(copy)) & 0xFF);
    return n;
}

int StrGetStr(const char* text, char* buffer, size_t capacity) {
    if (!buffer || capacity == 0) return 0;
    SeekOnStartStr(text);
    size_t n = 0;
    while (text && text[n] && text[n] != '\t' && text[n] != '\r' && text[n] != '\n' && text[n] != ';' &&
           n + 1 < capacity) {
        buffer[n] = text[n];
        ++n;
    }
    buffer[n] = '\0';
    return static_cast<int>(n);
}

void RemoveSpacesInEnd(char* text) {
    if (!text) return;
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = '\0';
}
