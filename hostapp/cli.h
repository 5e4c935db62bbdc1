// The host program's command line.
#pragma once

int runQuillmark(int argc, char** argv);
