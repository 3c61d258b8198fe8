// Start-up shared by the test files: the engine's modules are built once per process.
#pragma once

#include "protocol/init_modules.h"

inline void ensureEngineReady() {
    static bool ready = false;
    if (!ready) {
        ready = true;
        initModules();
    }
}
