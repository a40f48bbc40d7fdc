#include "tests/archive_builder.h"
