#pragma once

#include <filesystem>

namespace murmurelle {

// The program's demo: the whole application on the simulated desktop, in a scratch home under
// `folder`, with a user typing a sentence into the host's field. Prints at each step what the user
// would see and writes the windows shown as PNG images into `folder`. Ends by itself; returns the
// process's exit status. Makes its own QApplication, so it runs instead of the normal program.
int runDemo(int argc, char** argv, const std::filesystem::path& folder);

}  // namespace murmurelle
