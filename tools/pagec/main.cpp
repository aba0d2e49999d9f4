/*
 * Hands the command line to pagec::Main and exits with its code.
 */
#include "tools/pagec/pagec.h"

int main(int argc, char** argv) { return pagec::Main(argc, argv); }
