// The one-time start-up of every module, in the order the modules rely on.
#pragma once

// Runs once; a second call does nothing.
void initModules();
