// Writing straight to a file descriptor, with nothing but write(2): safe inside signal handlers,
// and free of stdio's buffers, which the terminal library keeps for itself.
#pragma once

#include <string_view>

namespace brimtone {

// Writes all of `bytes`, going on after interruptions and short writes; gives up at the first
// error, and does nothing on a negative descriptor. Async-signal-safe.
void write_all(int fd, std::string_view bytes);

} // namespace brimtone
