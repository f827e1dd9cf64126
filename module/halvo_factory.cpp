// The module factory: GetPluginFactory hands hosts the factory with the module's two
// classes, the audio processor and its edit controller, which makes its editor with
// the web-view editor's factory.
//
// The first call makes the factory and gives its one reference to the caller; later
// calls share it while it lives. The factory clears the process-wide pointer when
// its last reference goes, so a later call builds a new one. Hosts call this on their
// main thread; the lock only keeps two first calls from building two factories.

#include <mutex>
#include <new>

#include "shell/controller/editor/web_view_plug_view.h"
#include "shell/controller/halvo_controller.h"
#include "shell/processor/halvo_class_ids.h"
#include "shell/processor/halvo_processor.h"
#include "vst3/sdk/module_entry.h"
#include "vst3/sdk/pluginfactory.h"

namespace {

using namespace Steinberg;

constexpr const char* kVendor = "Halvo Music";
constexpr const char* kVendorUrl = "https://halvomusic.com";
constexpr const char* kVendorEmail = "info@halvomusic.com";
constexpr const char* kVersion = "0.0.0";
constexpr const char* kSdkVersion = "VST 3.8.1";
// The processor may run apart from its controller: they share only messages.
constexpr uint32 kDistributable = 1u << 0;

std::mutex gFactoryLock;

const PClassInfo2& processorClassInfo() {
    static const PClassInfo2 info = makeClassInfo2(
        halvo::processorClassId().toTUID(), PClassInfo::kManyInstances, "Audio Module Class", "Velmora",
        kDistributable, "Instrument|Synth", nullptr, kVersion, kSdkVersion);
    return info;
}

const PClassInfo2& controllerClassInfo() {
    static const PClassInfo2 info =
        makeClassInfo2(halvo::kControllerUid.toTUID(), PClassInfo::kManyInstances, "Component Controller Class",
                       "Velmora Controller", 0, "", nullptr, kVersion, kSdkVersion);
    return info;
}

}  // namespace

VST3_MODULE_EXPORT Steinberg::IPluginFactory* GetPluginFactory() {
    std::lock_guard<std::mutex> lock(gFactoryLock);
    if (gPluginFactory) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    auto* factory = new (std::nothrow)
        CPluginFactory(makeFactoryInfo(kVendor, kVendorUrl, kVendorEmail, PFactoryInfo::kUnicode));
    if (!factory) return nullptr;
    gPluginFactory = factory;
    factory->registerClass(&processorClassInfo(), halvo::HalvoProcessor::createInstance);
    // Every controller gets the web-view editor's factory as its create context.
    factory->registerClass(&controllerClassInfo(), halvo::HalvoController::createInstance,
                           const_cast<halvo::EditorFactory*>(&halvo::webViewEditorFactory()));
    return factory;
}
