#include "shell/processor/engine/kernel_gate.h"

#include <pthread.h>

#include <new>

namespace halvo {

namespace {

struct GateMutex {
    pthread_mutex_t mutex;
    GateMutex() {
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        // Priority inheritance where the system offers it; a plain mutex keeps
        // the calls apart all the same where it does not.
        if (pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT) != 0 ||
            pthread_mutex_init(&mutex, &attr) != 0) {
            pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_NONE);
            pthread_mutex_init(&mutex, &attr);
        }
        pthread_mutexattr_destroy(&attr);
    }
};

pthread_mutex_t& gateMutex() {
    // Built in static storage on first use and never destroyed: engines in static
    // objects may still take the gate while the process exits.
    alignas(GateMutex) static unsigned char storage[sizeof(GateMutex)];
    static GateMutex* gate = new (storage) GateMutex();
    return gate->mutex;
}

}  // namespace

void KernelGate::lock() { pthread_mutex_lock(&gateMutex()); }
void KernelGate::unlock() { pthread_mutex_unlock(&gateMutex()); }

}  // namespace halvo
