// advertc: an advert's converted assets into a program's advert block (platform/advert_block.h).
#pragma once

namespace advertc {

// The command `advertc ARGS...` (command.cpp says what it takes); returns its exit code.
int Main(int argc, char** argv);

}  // namespace advertc
