#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <thread>

namespace morvella::scan {

// A second thread for work the owning thread splits in two: it runs the one task handed to it
// while the owner does the other half, and the owner waits for it before it reads the result.
// Made only where the machine has a second core (see make). Both sides spin a little before they
// sleep: the halves are a fraction of a millisecond, less than waking a sleeping core may take.
class HelperThread {
public:
    // A helper, or nothing where the machine has one core only.
    static std::unique_ptr<HelperThread> make();

    HelperThread();
    ~HelperThread();
    HelperThread(const HelperThread&) = delete;
    HelperThread& operator=(const HelperThread&) = delete;

    // Starts task. Call wait() before the next start: it returns once the task has, and throws
    // what the task threw.
    void start(std::function<void()> task);
    void wait();

private:
    enum Phase : unsigned { Idle, Posted, Done, Stopping };

    void work();
    // Until phase leaves from, spinning first; returns the phase it found.
    unsigned waitWhile(unsigned from);

    std::atomic<unsigned> m_phase{Idle};
    std::function<void()> m_task;
    std::exception_ptr m_error;
    std::thread m_thread;
};

} // namespace morvella::scan
