/*
 * Entry point: hands the command line to runQuillmark and returns its status.
 */
#include "cli.h"

int main(int argc, char** argv) { return runQuillmark(argc, argv); }
