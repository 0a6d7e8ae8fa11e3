// Loads the resource library given as argument, reads a string and ends.
// Nothing else touches the resources (an image read would leave Qt caching a
// pointer to them), so under the leak checker this shows whether the library
// gives back at exit what Qt allocated for its registration.
#include "corvane/respak/ResourceLoader.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: respak_exit_probe <libRespak.so>\n", stderr);
        return 2;
    }
    corvane::respak::ResourceLoader resources;
    if (!resources.load(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "%s\n", qPrintable(resources.errorString()));
        return 1;
    }
    if (resources.string(10) != QLatin1String("Corvane")) {
        std::fputs("content missing\n", stderr);
        return 1;
    }
    return 0;
}
