// Calls the shared library and loads the plug-in from the program's folder.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern "C" int greet_hello();

int main()
{
    char exe[4096];
    // readlink() adds no terminating zero, so the string below is built from the returned length.
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return 2;
    std::string dir(exe, static_cast<std::size_t>(n));
    // Cuts the program's name: "/a/b/prog" becomes "/a/b".
    dir.resize(dir.rfind('/'));
    void* plugin = ::dlopen((dir + "/Wizard_demo.so").c_str(), RTLD_NOW);
    if (!plugin) {
        std::printf("no plug-in: %s\n", ::dlerror());
        return 3;
    }
    auto show = reinterpret_cast<int (*)()>(::dlsym(plugin, "ShowDemo"));
    if (!show)
        return 4;
    // greet_hello() counts its calls, so it is called before show(), which calls it too.
    const int greeting = greet_hello();
    std::printf("greet %d plugin %d\n", greeting, show());
    return 0;
}
