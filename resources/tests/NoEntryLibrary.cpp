// A library shaped like the resource library but without its entry.
extern "C" __attribute__((visibility("default"))) int RespakVersion()
{
    return 1;
}
