/*
 * Runs the bannerc command and returns its exit code to the system.
 */
#include "tools/bannerc/bannerc.h"

int main(int argc, char** argv) { return bannerc::Main(argc, argv); }
