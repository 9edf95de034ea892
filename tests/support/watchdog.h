#pragma once
// Ends the test program when one case of a sweep over damaged input runs away, naming the case.
// It counts the CPU time the process spends on the case: a loop or an allocation driven by a
// damaged length shows there whatever else the machine does, while a busy machine (other
// processes, a slow disk) only stretches the wall clock. A case that uses no CPU and never ends
// (a wait for something that never comes) is caught by a generous wall-clock limit.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace q7test {

// Wall-clock time a test waits for something before it calls it a hang: only a hang reaches it;
// a loaded machine is slow, not stuck (the CTest limit of a test is longer still).
constexpr std::chrono::seconds kPatience{300};
constexpr int kPatienceMs = int(kPatience.count() * 1000);

class Watchdog {
public:
    // cpu: the CPU time one case may take; wall: the time it may take at all.
    explicit Watchdog(std::chrono::seconds cpu, std::chrono::seconds wall = kPatience);
    // Starts the watch over one case, as Watchdog(cpu, wall) followed by arm(what).
    Watchdog(std::string what, std::chrono::seconds cpu, std::chrono::seconds wall = kPatience);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The next case begins: its CPU time and wall clock count from here.
    void arm(const std::string& what);
    // No case runs (the time until the next arm() is not watched).
    void disarm();

    // CPU time of the whole process so far.
    static std::chrono::milliseconds ProcessCpu();

private:
    void run();

    std::chrono::seconds m_cpu, m_wall;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_stop = false;
    bool m_armed = false;
    std::string m_case;
    std::chrono::milliseconds m_cpuStart{0};
    std::chrono::steady_clock::time_point m_wallStart;
    std::thread m_thread;
};

}
