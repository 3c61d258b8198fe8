// tarvosk-tbgen DIR TABLE... : plain table files of both sides to move for
// catalogue tables of up to four men, numbered by the engine's index
// calculators, in the engine's 8-bit value scale.
#pragma once

// argv[first] is the directory, the tables follow. 0 on success.
int runWriteTables(int argc, char** argv, int first);
