// Saves the 24 settings entries, once, or again and again alternating between two sets of
// values, so that a test can kill it at any moment. Usage: ini-saver FILE once A|B, or
// ini-saver FILE steps: then it says "start A" before each save and "done A" after it on its
// output, and waits for a byte on its input before the next one, starting with A.
#include "vcl/IniFiles.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

void Save(const QString& file, char set)
{
    TIniFile ini(file);
    ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("PortNo"), set == 'A' ? 1 : 7);
    ini.WriteInteger(QStringLiteral("Main"), QStringLiteral("Baud"), set == 'A' ? 12 : 6);
    const char* sections[] = {"01H", "02H", "03H", "04H", "05H", "06H", "10H"};
    for (const char* s : sections)
        for (const char* k : {"485Addr", "RegAddr", "RegNum"})
            ini.WriteString(QLatin1String(s), QLatin1String(k),
                            set == 'A' ? QStringLiteral("a") : QStringLiteral("a much longer value B ").repeated(40));
    ini.WriteString(QStringLiteral("Any"), QStringLiteral("Value"),
                    set == 'A' ? QStringLiteral("01 03") : QStringLiteral("FF"));
    ini.UpdateFile();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    const QString file = QString::fromLocal8Bit(argv[1]);
    if (std::strcmp(argv[2], "once") == 0 && argc == 4) {
        Save(file, argv[3][0]);
        return 0;
    }
    if (std::strcmp(argv[2], "steps") != 0) return 2;
    char go;
    for (char set = 'A';; set = set == 'A' ? 'B' : 'A') {
        std::printf("start %c\n", set);
        std::fflush(stdout);
        Save(file, set);
        std::printf("done %c\n", set);
        std::fflush(stdout);
        if (read(STDIN_FILENO, &go, 1) != 1) return 0;
    }
}
