// Preloaded into a JACK client by the voice tests: the first time JACK's database library takes one of
// its mutexes in shared memory, the process is killed with it held, as a process killed inside JACK's
// client start leaves it (JACK keeps that database in /dev/shm/jack_db-<uid>; the tests give the
// process a /dev/shm of its own).

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <cstring>

namespace {

using MutexLock = int (*)(pthread_mutex_t*);

constexpr const char* database_library = "libdb-";

bool called_from_database_library(void* return_address) {
    Dl_info info{};
    return ::dladdr(return_address, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, database_library) != nullptr;
}

}  // namespace

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
    static const auto library_lock = reinterpret_cast<MutexLock>(::dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    const int result = library_lock(mutex);
    if (result == 0 && called_from_database_library(__builtin_return_address(0))) ::raise(SIGKILL);
    return result;
}
