// The switches of the command line.
#pragma once

#include "util/command_line_options.h"

// Never fails and prints nothing. Unknown words and a value switch without
// a value are ignored; a repeated switch keeps its last value.
void parseCommandLine(int argumentCount, const char* const* arguments, CommandLineOptions* options);
