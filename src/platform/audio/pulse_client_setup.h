// PulseAudio's client library, whether SDL loads it or the program talks to a server itself.
#pragma once

namespace brimtone {

// The program writes no files, and the library is kept from writing any where it can be told,
// before it is first used; what the user has set stays as it is.
void keep_pulse_client_from_writing();

} // namespace brimtone
