#pragma once
// Loads a VST3 bundle as a Linux host does and reads its factory.
//
// open(): dlopen the module (RTLD_NOW | RTLD_LOCAL), call ModuleEntry with the
// handle, then GetPluginFactory. The destructor undoes it in reverse: release the
// factory, ModuleExit, dlclose. Everything a plug-in creates through the factory
// must be released before the Bundle goes.
//
// The class list is read once at open: PClassInfo always, PClassInfo2 and
// PClassInfoW when the factory offers IPluginFactory2 / IPluginFactory3.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "tests/host/host_object.h"
#include "vst3/abi/ipluginbase.h"

namespace vhost {

using ClassId = std::array<char, 16>;

ClassId toClassId(const Steinberg::TUID tuid);

struct FactoryRecord {
    std::string vendor, url, email;
    Steinberg::int32 flags = 0;
};

struct ClassRecord {
    ClassId cid{};
    Steinberg::int32 cardinality = 0;
    std::string category, name;
    // From PClassInfo2, when offered.
    bool hasInfo2 = false;
    Steinberg::uint32 classFlags = 0;
    std::string subCategories, vendor, version, sdkVersion;
    // From PClassInfoW, when offered.
    bool hasInfoW = false;
    std::u16string nameW, vendorW, versionW, sdkVersionW;
};

class Bundle {
public:
    // path: a bundle (a folder, or any path named *.vst3: its
    // Contents/x86_64-linux/<stem>.so is loaded) or the module file itself. Null on failure, with the reason in *error.
    static std::unique_ptr<Bundle> open(const std::string& path, std::string* error);
    ~Bundle();
    Bundle(const Bundle&) = delete;
    Bundle& operator=(const Bundle&) = delete;

    // Borrowed; valid while the Bundle lives.
    Steinberg::IPluginFactory* factory() const { return factory_.get(); }
    const FactoryRecord& factoryInfo() const { return info_; }
    const std::vector<ClassRecord>& classes() const { return classes_; }
    const std::string& modulePath() const { return modulePath_; }
    void* handle() const { return handle_; }

    // The first class of the category ("Audio Module Class", "Component
    // Controller Class"), or null.
    const ClassRecord* findClass(const std::string& category) const;

    // A new instance of class cid as interface I, or empty.
    template <class I>
    Ref<I> create(const ClassId& cid) const {
        void* obj = nullptr;
        if (factory_->createInstance(cid.data(), reinterpret_cast<const char*>(I::iid), &obj) !=
                Steinberg::kResultOk ||
            !obj)
            return {};
        return Ref<I>::adopt(static_cast<I*>(obj));
    }

    // IPluginFactory3::setHostContext; kNotImplemented when the factory lacks it.
    Steinberg::tresult setHostContext(Steinberg::FUnknown* context) const;

private:
    Bundle() = default;
    bool readFactory(std::string* error);

    void* handle_ = nullptr;
    bool entered_ = false;
    std::string modulePath_;
    Ref<Steinberg::IPluginFactory> factory_;
    FactoryRecord info_;
    std::vector<ClassRecord> classes_;
};

// Text of a fixed-size char field that may lack its terminator.
std::string fieldText(const char* field, std::size_t size);
std::u16string fieldText(const char16_t* field, std::size_t size);

}  // namespace vhost
