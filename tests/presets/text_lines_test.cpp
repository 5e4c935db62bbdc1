/*
 * These tests check ReadStr, which reads one line from a FILE into a fixed buffer, and the StrGet
 * parsers, which take a number, a flag or a word from the start of a line. readLines sends the
 * bytes through a temporary file, as a real preset file would be read. The cases set down the
 * rules for line ends, NUL bytes, tabs, overlong lines, out-of-range numbers and where each field
 * stops.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/presets/text_lines.h"
#include "locale_guard.h"

namespace {

// Every line ReadStr delivers from the bytes, with the given buffer size.
std::vector<std::string> readLines(const std::string& bytes, size_t capacity = kLineCapacity) {
    std::vector<std::string> lines;
    FILE* f = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::rewind(f);
    // The buffer has 8 guard bytes of '#' past the capacity given to ReadStr; the last one must
    // still be '#' after each read.
    std::vector<char> buffer(capacity + 8, '#');
    // ReadStr returns false once no line is left, which ends the loop; an empty file gives no
    // lines.
    while (ReadStr(f, buffer.data(), capacity)) {
        EXPECT_EQ(buffer[capacity + 7], '#') << "wrote past the buffer";
        lines.emplace_back(buffer.data());
    }
    std::fclose(f);
    return lines;
}

}  // namespace

// Per the cases, a tab becomes a space, a CR ends its line and the LF after it comes back as a
// line of its own, and a line with no final newline is still delivered.
TEST(ReadStr, SplitsLinesKeepingTheirEnds) {
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a b\nc\n", {"a b\n", "c\n"}},
        {"key\t1\r\nnext\n", {"key 1\r", "\n", "next\n"}},  // CR LF: the line, then the lone LF
        {std::string("trail  \0x\n", 10), {"trail", "x\n"}},   // a NUL ends the line; spaces before it go
        {"Papier \xC3\xA9\xE2\x80\x94\xFF.png\n", {"Papier \xC3\xA9\xE2\x80\x94\xFF.png\n"}},  // high bytes are text
        {"no end", {"no end"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(readLines(c.bytes), c.lines) << c.bytes;
}

TEST(ReadStr, CutsOverlongLinesAndGoesOnAtTheNextLine) {
    const std::string longLine(5000, 'x');
    // With capacity 16 the first line keeps 14 x's plus its newline and the terminator; the other
    // 4986 x's are skipped, and reading goes on at "short".
    const auto lines = readLines(longLine + "\nshort\n", 16);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], std::string(14, 'x') + "\n");
    EXPECT_EQ(lines[1], "short\n");
}

TEST(StrGet, NumbersAndTexts) {
    struct IntCase {
        const char* text;
        int32_t value;
        int copied;
    } ints[] = {{"  42 ;c", 42, 2}, {"-7", -7, 2}, {"12abc", 12, 2}, {"1,5", 1, 3}, {"", 0, 0}, {";x", 0, 0},
                {"99999999999", INT32_MAX, 11}, {"-99999999999", INT32_MIN, 12}};
    for (const IntCase& c : ints) {
        int32_t v = 123;
        EXPECT_EQ(StrGetInt(c.text, &v), c.copied) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
    struct FloatCase {
        const char* text;
        double value;
    } floats[] = {{" 12.75 ", 12.75}, {"-0.5", -0.5}, {"1e2", 100}, {"2.5E", 2.5}, {"1,5", 1}, {"x", 0}};
    for (const FloatCase& c : floats) {
        double v = 123;
        StrGetFloat(c.text, &v);
        EXPECT_EQ(v, c.value) << c.text;
    }
    uint8_t b = 9;
    EXPECT_EQ(StrGetBool(" 1", &b), 0);  // no leading spaces skipped
    EXPECT_EQ(b, 0);
    StrGetBool("257", &b);
    EXPECT_EQ(b, 1);  // the low byte

    char buf[8];
    // Leading spaces are skipped but trailing ones are kept up to the ';', giving 7 characters
    // ("Solid  ") in the 8-byte buffer.
    EXPECT_EQ(StrGetStr("  Solid  ;Paper", buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "Solid  ");
    for (const char* stop : {"ab\tc", "ab\rc", "ab\nc", "ab;c", "ab"}) {
        StrGetStr(stop, buf, sizeof buf);
        EXPECT_STREQ(buf, "ab") << stop;
    }
    // At most size minus 1 characters are copied, and the return value is that count.
    EXPECT_EQ(StrGetStr("a-very-long-name", buf, sizeof buf), 7);  // cut to the buffer
    EXPECT_STREQ(buf, "a-very-");

    char trailing[] = "name   ";
    RemoveSpacesInEnd(trailing);
    EXPECT_STREQ(trailing, "name");
    const char* p = "   x";
    // SeekOnStartStr moves the caller's pointer itself, past the spaces.
    SeekOnStartStr(p);
    EXPECT_STREQ(p, "x");
}

TEST(StrGet, NumbersReadTheSameUnderACommaLocale) {
    // The guard switches to a locale whose decimal mark is a comma; the parsers must still read
    // '.' as the decimal point.
    qmtest::CommaDecimalLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma on this machine";
    double v = 0;
    StrGetFloat("0.50", &v);
    EXPECT_EQ(v, 0.5);
    StrGetFloat("12.25e1", &v);
    EXPECT_EQ(v, 122.5);
}
