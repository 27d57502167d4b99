// The stand-ins for the C++ library's throw helpers (app/NoThrow.cpp, an object of
// every installer executable): each ends in the runtime error box.
#pragma once

// Makes an abort (SIGABRT) end in the runtime error box as well; called first thing.
void InstallAbortReport();
