/*
 * Aborts the process when an armed case passes its CPU or wall-clock limit. A thread started by
 * the constructor looks at the case at intervals; arm() and disarm() change what it sees under
 * m_mutex, and the destructor sets m_stop under the same mutex, wakes the thread and joins it.
 */
#include "watchdog.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace q7test {

// m_thread is the last member, so run() starts only when the mutex, the condition variable and the
// flags exist.
Watchdog::Watchdog(std::chrono::seconds cpu, std::chrono::seconds wall)
    : m_cpu(cpu), m_wall(wall), m_thread([this] { run(); })
{
}

Watchdog::Watchdog(std::string what, std::chrono::seconds cpu, std::chrono::seconds wall) : Watchdog(cpu, wall)
{
    arm(what);
}

Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> g(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

std::chrono::milliseconds Watchdog::ProcessCpu()
{
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    // Rounds down to whole milliseconds: 2 s and 350999999 ns give 2350.
    return std::chrono::milliseconds(int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
}

void Watchdog::arm(const std::string& what)
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_case = what;
    m_armed = true;
    m_cpuStart = ProcessCpu();
    m_wallStart = std::chrono::steady_clock::now();
}

void Watchdog::disarm()
{
    std::lock_guard<std::mutex> g(m_mutex);
    m_armed = false;
}

void Watchdog::run()
{
    using namespace std::chrono;
    std::unique_lock<std::mutex> g(m_mutex);
    while (!m_stop) {
        // A look four times a second costs nothing and catches a runaway case soon enough.
        m_cv.wait_for(g, milliseconds(250), [&] { return m_stop; });
        if (m_stop || !m_armed)
            continue;
        const milliseconds cpu = ProcessCpu() - m_cpuStart;
        const auto wall = duration_cast<milliseconds>(steady_clock::now() - m_wallStart);
        if (cpu > m_cpu) {
            // The mutex is held here, so arm() cannot change m_case while it is printed.
            std::fprintf(stderr, "watchdog: case '%s' used more than %lld s of CPU time (%lld s on the clock)\n",
                         m_case.c_str(), (long long)m_cpu.count(), (long long)(wall.count() / 1000));
            std::abort();
        }
        if (wall > m_wall) {
            std::fprintf(stderr,
                         "watchdog: case '%s' has not ended after %lld s on the clock, having used %lld ms of CPU time: "
                         "it waits for something that does not come\n",
                         m_case.c_str(), (long long)m_wall.count(), (long long)cpu.count());
            std::abort();
        }
    }
}

}
