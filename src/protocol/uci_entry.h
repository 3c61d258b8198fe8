// The UCI command loop as the program entry runs it.
#pragma once

// Runs the loop on standard input until "quit" or the end of input; returns 0.
int runUciLoop();
