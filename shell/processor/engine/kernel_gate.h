#pragma once
// The kernel gate: the one process-wide lock that keeps kernel calls apart.
//
// The kernel's instance table, event queues, output buffer and runtime globals are
// shared by every instance in the process and are not reentrant, so no two kernel
// calls may overlap, from any engine or thread. Every sequence of kernel calls is
// made under the gate: on the audio thread one chunk (republish, pushes, process,
// copy-out), on the main thread one operation (setup's destroy, create and views;
// the runtime start; the destructor's destroy). It is a priority-inheriting mutex,
// so a main-thread holder is lifted to the audio thread's priority while the audio
// thread waits; it is the only lock on the audio path and is held for at most one
// 128-frame chunk.

namespace halvo {

class KernelGate {
public:
    static void lock();
    static void unlock();
};

// Holds the gate for the lifetime of the scope.
class KernelGateHold {
public:
    KernelGateHold() { KernelGate::lock(); }
    ~KernelGateHold() { KernelGate::unlock(); }
    KernelGateHold(const KernelGateHold&) = delete;
    KernelGateHold& operator=(const KernelGateHold&) = delete;
};

}  // namespace halvo
