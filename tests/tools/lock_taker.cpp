// Takes and gives back the lock file of one device, as a program of its own, so that a test can
// race two of them for one stale lock. Usage: lock-taker DEVICE FOLDER; then "t" on its input
// takes the lock and it says "won" or "refused LINE", and "r" gives it back and it says
// "released". It ends at the end of its input.
#include "comm/PortUsers.h"

#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 3) return 2;
    const QString device = QString::fromLocal8Bit(argv[1]), folder = QString::fromLocal8Bit(argv[2]);
    PortLock lock;
    char c;
    while (read(STDIN_FILENO, &c, 1) == 1) {
        if (c == 't') {
            String refusal;
            if (lock.Take(device, folder, refusal))
                std::printf("won\n");
            else
                std::printf("refused %s\n", refusal.toLocal8Bit().constData());
        } else if (c == 'r') {
            lock.Release();
            std::printf("released\n");
        }
        std::fflush(stdout);
    }
    return 0;
}
