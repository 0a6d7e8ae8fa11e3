// Prints programFolder() of this process on one line; given a plug-in path,
// loads it and prints the plug-in's answer on a second line.
#include "corvane/appdir.h"

#include <cstdio>

#include <dlfcn.h>

int main(int argc, char** argv)
{
    std::printf("%s\n", corvane::appdir::programFolder().c_str());
    if (argc > 1) {
        void* plugin = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
        if (!plugin) {
            std::fprintf(stderr, "%s\n", ::dlerror());
            return 2;
        }
        using Probe = const char* (*)();
        auto probe = reinterpret_cast<Probe>(::dlsym(plugin, "probeProgramFolder"));
        if (!probe)
            return 3;
        std::printf("%s\n", probe());
    }
    return 0;
}
