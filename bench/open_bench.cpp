// What an open of a port costs on a pseudo-terminal, as the number of processes and of open
// files on the machine grows: the holder scan reads every process's descriptors. Medians and
// worst cases of a number of opens and closes, alone, beside 2,000 idle processes of the user,
// and beside one process that holds 20,000 files.
#include "comm/ZuCommDevice.h"
#include "support/port_source.h"
#include "support/pty_pair.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Children that wait until they are killed, and die with this process should it end first.
class IdleProcesses {
public:
    IdleProcesses(int count, int filesEach)
    {
        for (int i = 0; i < count; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                // Nothing of the parent's: the terminal above all, which would make it a holder.
                const unsigned keep = unsigned(ready_[1]);
                if (keep > 3) close_range(3, keep - 1, 0);
                close_range(keep + 1, ~0U, 0);
                const int null = open("/dev/null", O_RDONLY);
                for (int f = 0; f < filesEach && null >= 0; ++f)
                    if (dup(null) < 0) break;
                // Ready: the parent goes on once every child holds its files.
                [[maybe_unused]] const ssize_t n = write(ready_[1], "r", 1);
                for (;;) pause();
            }
            if (pid > 0) pids_.push_back(pid);
        }
        char c;
        for (size_t i = 0; i < pids_.size(); ++i)
            if (read(ready_[0], &c, 1) != 1) break;
    }
    ~IdleProcesses()
    {
        for (const pid_t pid : pids_) kill(pid, SIGKILL);
        for (const pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }
    static void MakePipe() { [[maybe_unused]] const int r = pipe(ready_); }

private:
    static int ready_[2];
    std::vector<pid_t> pids_;
};
int IdleProcesses::ready_[2] = {-1, -1};

void Measure(const char* what, TZuCommDevice& device)
{
    constexpr int kOpens = 30;
    std::vector<double> ms;
    for (int i = 0; i < kOpens; ++i) {
        const auto start = Clock::now();
        device.SetActive(true);
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        device.SetActive(false);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("open %-40s median %6.2f ms, worst %6.2f ms (%d opens)\n", what, ms[ms.size() / 2], ms.back(), kOpens);
}

}  // namespace

int main()
{
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 20100);
    setrlimit(RLIMIT_NOFILE, &files);
    IdleProcesses::MakePipe();
    PtyPair pty;
    PortMap map("COM9=" + pty.Path() + "\n");
    TZuCommDevice device(nullptr);
    device.PortMapSource = PortsFrom(map.File());
    device.SetPortNo(9);
    Measure("alone:", device);
    {
        IdleProcesses idle(2000, 0);
        Measure("beside 2,000 idle processes:", device);
    }
    {
        IdleProcesses holder(1, int(std::min<rlim_t>(files.rlim_cur - 10, 20000)));
        Measure("beside a process with 20,000 files:", device);
    }
    return 0;
}
