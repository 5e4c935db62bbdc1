#include "cli.h"

#include <cstdio>

int runQuillmark(int, char**) {
    std::puts("quillmark");
    return 0;
}
