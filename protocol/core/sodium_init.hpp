#pragma once

namespace kestrion {

// Initialises libsodium once per process; safe to call from any thread, any number of times.
void ensure_sodium();

}  // namespace kestrion
