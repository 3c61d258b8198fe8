/*
 * Defines the start-up defaults: UCI mode on, no files or directories given.
 */
#include "util/command_line_options.h"

CommandLineOptions commandLineOptions = {0, 1, 0, nullptr, nullptr, nullptr};
