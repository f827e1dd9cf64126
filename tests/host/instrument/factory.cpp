// The test instrument's module factory: the processor and its controller.

#include <mutex>

#include "tests/host/instrument/controller.h"
#include "tests/host/instrument/instrument_ids.h"
#include "tests/host/instrument/processor.h"
#include "vst3/sdk/module_entry.h"
#include "vst3/sdk/pluginfactory.h"

using namespace Steinberg;

namespace {
// Component flag: the halves may run apart (they share only messages).
constexpr uint32 kDistributable = 1u << 0;
constexpr const char* kVersion = "1.0.0";
constexpr const char* kSdkVersion = "VST 3.7";
std::mutex gFactoryLock;
}  // namespace

// The first call makes the factory and hands its only reference to the caller;
// later calls share it. The factory clears gPluginFactory when it goes.
VST3_MODULE_EXPORT IPluginFactory* GetPluginFactory() {
    std::lock_guard<std::mutex> lock(gFactoryLock);
    if (gPluginFactory) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    auto* f = new CPluginFactory(makeFactoryInfo(testinstrument::kVendor, "", "", PFactoryInfo::kUnicode));
    const PClassInfo2 processor = makeClassInfo2(
        testinstrument::kProcessorUID.toTUID(), PClassInfo::kManyInstances, "Audio Module Class",
        testinstrument::kName, kDistributable, "Instrument|Synth", testinstrument::kVendor, kVersion, kSdkVersion);
    const PClassInfo2 controller = makeClassInfo2(
        testinstrument::kControllerUID.toTUID(), PClassInfo::kManyInstances, "Component Controller Class",
        testinstrument::kControllerName, 0, "", testinstrument::kVendor, kVersion, kSdkVersion);
    f->registerClass(&processor, testinstrument::Processor::create);
    f->registerClass(&controller, testinstrument::Controller::create);
    gPluginFactory = f;
    return f;
}
