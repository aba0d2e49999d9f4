// advertc: the command of command.cpp as a program of its own.
#include "tools/advertc/advertc.h"

int main(int argc, char** argv) { return advertc::Main(argc, argv); }
