// The plug-in scanner's broken VST3 probes: a bundle whose library a host can load, and which then fails
// the host as soon as it asks for the plug-in's factory. PROBE_BEHAVIOUR 1 aborts the process, 2 never
// returns. They need nothing of a plug-in framework (a host meets the failure before it could see one),
// so each is one small library.
#include <cstdlib>
#include <thread>

#define PROBE_EXPORT extern "C" __attribute__ ((visibility ("default")))

PROBE_EXPORT bool ModuleEntry (void*) { return true; }

PROBE_EXPORT bool ModuleExit() { return true; }

PROBE_EXPORT void* GetPluginFactory()
{
#if PROBE_BEHAVIOUR == 1
    std::abort();
#else
    for (;;)
        std::this_thread::sleep_for (std::chrono::seconds (1));
#endif
}
