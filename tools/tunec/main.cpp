/*
 * Hands the command line to tunec::Main and exits with its code.
 */
#include "tools/tunec/tunec.h"

int main(int argc, char** argv) { return tunec::Main(argc, argv); }
