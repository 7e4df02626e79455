#pragma once
// GCC 12 takes the frames of some Asio coroutines for memory freed by a delete that does not match its
// new: an awaitable's frame comes from the frame type's own operator new (the thread's recycling
// allocator, which calls the global one) and goes back through its own sized operator delete, and where
// GCC does not inline that delete it sees a global new paired with a class's delete. The pairing is
// Asio's own and sound (AddressSanitizer checks every real one). These two go around each coroutine that
// GCC reports so, and nowhere else.

#if defined(__GNUC__) && !defined(__clang__)
#define KESTRION_ASIO_FRAME_WARNING_OFF \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wmismatched-new-delete\"")
#define KESTRION_ASIO_FRAME_WARNING_ON _Pragma("GCC diagnostic pop")
#else
#define KESTRION_ASIO_FRAME_WARNING_OFF
#define KESTRION_ASIO_FRAME_WARNING_ON
#endif
