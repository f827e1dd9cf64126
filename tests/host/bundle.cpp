/*
 * Loads a plug-in module, copies what its factory says about itself and its classes into
 * host-owned records, and unloads it again. Bundle::open turns the path into a module file, loads
 * it, runs its entry function and lets readFactory fill the records. A failure at any step
 * destroys the half-built Bundle, whose destructor undoes only the steps that were reached.
 * Afterwards findClass answers from the copied records, while setHostContext asks the live
 * factory.
 */
#include "tests/host/bundle.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

namespace vhost {

using namespace Steinberg;

// An id is 16 raw bytes that may include zeros, so it is copied by size and not as a string.
ClassId toClassId(const TUID tuid) {
    ClassId id{};
    std::memcpy(id.data(), tuid, id.size());
    return id;
}

// Stops at the first zero or at size, whichever comes first, so a field filled to its last byte is
// not read past its end.
std::string fieldText(const char* field, std::size_t size) {
    std::size_t n = 0;
    while (n < size && field[n]) ++n;
    return std::string(field, n);
}

std::u16string fieldText(const char16_t* field, std::size_t size) {
    std::size_t n = 0;
    while (n < size && field[n]) ++n;
    return std::u16string(field, n);
}

namespace {

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Contents/x86_64-linux/<stem>.so for a bundle folder, the path itself otherwise.
std::string modulePathFor(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole path
    // becomes the stem.
    std::string stem = path.substr(path.find_last_of('/') + 1);
    const std::string ext = ".vst3";
    // The strict > keeps a bare ".vst3" from counting as named, since removing the extension would
    // leave an empty stem.
    const bool named = stem.size() > ext.size() && stem.compare(stem.size() - ext.size(), ext.size(), ext) == 0;
    if (!named && !isDirectory(path)) return path;
    if (named) stem.resize(stem.size() - ext.size());
    // /p/Foo.vst3/ loses its slash and gives /p/Foo.vst3/Contents/x86_64-linux/Foo.so; a folder
    // /p/Foo gives /p/Foo/Contents/x86_64-linux/Foo.so.
    return path + "/Contents/x86_64-linux/" + stem + ".so";
}

}  // namespace

std::unique_ptr<Bundle> Bundle::open(const std::string& path, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    // Owned from here on, so every early return below runs the destructor. Plain new is needed
    // because make_unique cannot reach the private constructor.
    std::unique_ptr<Bundle> b(new Bundle);
    b->modulePath_ = modulePathFor(path);
    b->handle_ = ::dlopen(b->modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!b->handle_) {
        const char* why = ::dlerror();
        *error = "dlopen " + b->modulePath_ + ": " + (why ? why : "failed");
        return nullptr;
    }
    using EntryFn = bool (*)(void*);
    auto entry = reinterpret_cast<EntryFn>(::dlsym(b->handle_, "ModuleEntry"));
    if (!entry) {
        *error = "no ModuleEntry in " + b->modulePath_;
        return nullptr;
    }
    if (!entry(b->handle_)) {
        *error = "ModuleEntry refused";
        return nullptr;
    }
    // Set only after ModuleEntry agreed, since the destructor calls ModuleExit on this flag, and
    // before readFactory, so that a factory failure still leaves the module properly.
    b->entered_ = true;
    if (!b->readFactory(error)) return nullptr;
    return b;
}

bool Bundle::readFactory(std::string* error) {
    auto getFactory = reinterpret_cast<GetFactoryProc>(::dlsym(handle_, "GetPluginFactory"));
    if (!getFactory) {
        *error = "no GetPluginFactory in " + modulePath_;
        return false;
    }
    // The caller owns the reference GetPluginFactory returns, so it is adopted and not shared.
    factory_ = Ref<IPluginFactory>::adopt(getFactory());
    if (!factory_) {
        *error = "GetPluginFactory returned null";
        return false;
    }
    PFactoryInfo fi{};
    if (factory_->getFactoryInfo(&fi) != kResultOk) {
        *error = "getFactoryInfo failed";
        return false;
    }
    info_.vendor = fieldText(fi.vendor, sizeof fi.vendor);
    info_.url = fieldText(fi.url, sizeof fi.url);
    info_.email = fieldText(fi.email, sizeof fi.email);
    info_.flags = fi.flags;

    // Either may be empty with an older factory; the loop then leaves hasInfo2 or hasInfoW false
    // and the matching fields at their defaults.
    auto f2 = queryRef<IPluginFactory2>(factory_.get());
    auto f3 = queryRef<IPluginFactory3>(factory_.get());
    const int32 count = factory_->countClasses();
    for (int32 i = 0; i < count; ++i) {
        PClassInfo ci{};
        if (factory_->getClassInfo(i, &ci) != kResultOk) {
            *error = "getClassInfo(" + std::to_string(i) + ") failed";
            return false;
        }
        ClassRecord r;
        r.cid = toClassId(ci.cid);
        r.cardinality = ci.cardinality;
        r.category = fieldText(ci.category, sizeof ci.category);
        r.name = fieldText(ci.name, sizeof ci.name);
        PClassInfo2 c2{};
        if (f2 && f2->getClassInfo2(i, &c2) == kResultOk) {
            r.hasInfo2 = true;
            r.classFlags = c2.classFlags;
            r.subCategories = fieldText(c2.subCategories, sizeof c2.subCategories);
            r.vendor = fieldText(c2.vendor, sizeof c2.vendor);
            r.version = fieldText(c2.version, sizeof c2.version);
            r.sdkVersion = fieldText(c2.sdkVersion, sizeof c2.sdkVersion);
        }
        PClassInfoW cw{};
        if (f3 && f3->getClassInfoUnicode(i, &cw) == kResultOk) {
            r.hasInfoW = true;
            r.nameW = fieldText(cw.name, PClassInfoW::kNameSize);
            r.vendorW = fieldText(cw.vendor, PClassInfoW::kVendorSize);
            r.versionW = fieldText(cw.version, PClassInfoW::kVersionSize);
            r.sdkVersionW = fieldText(cw.sdkVersion, PClassInfoW::kVersionSize);
        }
        classes_.push_back(std::move(r));
    }
    return true;
}

Bundle::~Bundle() {
    // The factory's code lives in the module. Left to the member's own destruction, this release
    // would run after dlclose and call into unloaded code.
    factory_.reset();
    if (entered_) {
        using ExitFn = bool (*)();
        if (auto exit = reinterpret_cast<ExitFn>(::dlsym(handle_, "ModuleExit"))) exit();
    }
    if (handle_) ::dlclose(handle_);
}

// The match is exact and case-sensitive. The result points into classes_, so it must not be used
// after the Bundle is gone.
const ClassRecord* Bundle::findClass(const std::string& category) const {
    for (const auto& c : classes_)
        if (c.category == category) return &c;
    return nullptr;
}

tresult Bundle::setHostContext(FUnknown* context) const {
    auto f3 = queryRef<IPluginFactory3>(factory_.get());
    if (!f3) return kNotImplemented;
    return f3->setHostContext(context);
}

}  // namespace vhost
