/*
 * Hands the command line to titlec::Main and exits with its code.
 */
#include "tools/titlec/titlec.h"

int main(int argc, char** argv) { return titlec::Main(argc, argv); }
