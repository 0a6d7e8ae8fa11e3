// A loadable module without the wizard entry point.
extern "C" __attribute__((visibility("default"))) int ShowSomethingElse()
{
    return 0;
}
