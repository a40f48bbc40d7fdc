// A program file that reaches past the wall: include_wall_test.sh must
// reject this tree (the test program_include_wall_rejects_a_leak).
#include "programs/tool/leaky.h"
#include "lib/archive/format.h"

#include <cstdio>
