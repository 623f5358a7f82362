/*
 * Runs one task at a time on a second thread, handed over through the atomic m_phase. start stores
 * the task and sets Posted; the worker runs it and moves Posted to Done; wait blocks until Posted
 * is gone, resets Idle and rethrows the task's exception. Each start needs a wait before the next
 * one, since start overwrites the m_task the worker reads.
 */
#include "engine/HelperThread.h"

#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace morvella::scan {

namespace {

// About 50 microseconds of spinning, then sleep.
constexpr int spins = 2000;

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

} // namespace

std::unique_ptr<HelperThread> HelperThread::make() {
    // hardware_concurrency is 0 when unknown, so no helper is made then either.
    if (std::thread::hardware_concurrency() < 2) {
        return nullptr;
    }
    return std::make_unique<HelperThread>();
}

HelperThread::HelperThread() : m_thread([this] { work(); }) {}

HelperThread::~HelperThread() {
    m_phase.store(Stopping, std::memory_order_release);
    m_phase.notify_all();
    m_thread.join();
}

unsigned HelperThread::waitWhile(unsigned from) {
    // Spins first, then blocks on the atomic until its value differs from from.
    for (int k = 0; k < spins; ++k) {
        const unsigned now = m_phase.load(std::memory_order_acquire);
        if (now != from) {
            return now;
        }
        pause();
    }
    m_phase.wait(from, std::memory_order_acquire);
    return m_phase.load(std::memory_order_acquire);
}

void HelperThread::start(std::function<void()> task) {
    m_task = std::move(task);
    m_phase.store(Posted, std::memory_order_release);
    m_phase.notify_all();
}

void HelperThread::wait() {
    unsigned phase = m_phase.load(std::memory_order_acquire);
    while (phase == Posted) {
        phase = waitWhile(Posted);
    }
    // Done was loaded with acquire after the worker wrote m_error, so the error is visible here.
    m_phase.store(Idle, std::memory_order_relaxed);
    if (m_error) {
        std::rethrow_exception(std::exchange(m_error, nullptr));
    }
}

void HelperThread::work() {
    unsigned phase = Idle;
    for (;;) {
        while (phase != Posted && phase != Stopping) {
            phase = waitWhile(phase);
        }
        if (phase == Stopping) {
            return;
        }
        try {
            m_task();
        } catch (...) {
            m_error = std::current_exception();
        }
        m_task = nullptr;
        // The owner may stop the helper as soon as it sees Done.
        unsigned expected = Posted;
        // The exchange fails only when the destructor has put Stopping over Posted; the worker
        // then ends.
        if (!m_phase.compare_exchange_strong(expected, Done, std::memory_order_acq_rel)) {
            return;
        }
        m_phase.notify_all();
        phase = Done;
    }
}

} // namespace morvella::scan
