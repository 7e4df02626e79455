/*
 * Runs sodium_init through a function-local static, which the language initialises once even when
 * threads race; a failure ends the process immediately.
 */
#include "protocol/core/sodium_init.hpp"

#include <cstdio>
#include <cstdlib>

#include <sodium.h>

namespace kestrion {

void ensure_sodium() {
    static const bool ready = [] {
        if (sodium_init() < 0) {
            std::fputs("internal fault: libsodium could not be initialised\n", stderr);
            std::_Exit(101);
        }
        return true;
    }();
    (void)ready;
}

}  // namespace kestrion
