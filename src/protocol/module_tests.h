// The module tests of "-m": a fixed exercise of each module in start-up
// order, each module reported once its exercise ran. Only the test suite in
// "moduletest.pgn" can fail them, by being absent.
#pragma once

constexpr const char* MODULE_TEST_SUITE_FILE = "moduletest.pgn";

// 0, or -1 when a test fails (the modules after it are not reported).
int runModuleTests();
void reportModuleTested(const char* moduleName);

int testIo();
int testTools();
int testPosition();
int testFen();
int testHash();
int testPgn();
int testEvaluation();
int testTablebase();
int testTest();
