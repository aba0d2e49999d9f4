/*
 * Hands the command line to fontc::Main and returns its exit code.
 */
#include "tools/fontc/fontc.h"

int main(int argc, char** argv) { return fontc::Main(argc, argv); }
