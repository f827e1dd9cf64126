#pragma once
// CPluginFactory: the module's IPluginFactory3 with the factory information and
// the registered classes, and the process-wide factory pointer a module's
// GetPluginFactory hands out.

#include <vector>

#include "vst3/abi/ipluginbase.h"
#include "vst3/sdk/fobject.h"
#include "vst3/sdk/smartpointer.h"

namespace Steinberg {

// A class's create function: a NEW object with one reference, as any FUnknown
// interface of it (createInstance asks it for the interface the host wants), or
// null. context is the value given at registration.
using FactoryCreateFunction = FUnknown* (*)(void* context);

class CPluginFactory : public FObject, public IPluginFactory3 {
public:
    explicit CPluginFactory(const PFactoryInfo& info);
    // Clears the process-wide factory pointer when it points here.
    ~CPluginFactory() override;

    // Each returns false for a null record or function, or a class id already
    // registered. The record is copied; the other form of it (8-bit or UTF-16)
    // is derived from it.
    bool registerClass(const PClassInfo* info, FactoryCreateFunction createFunc, void* context = nullptr);
    bool registerClass(const PClassInfo2* info, FactoryCreateFunction createFunc, void* context = nullptr);
    bool registerClass(const PClassInfoW* info, FactoryCreateFunction createFunc, void* context = nullptr);
    bool isClassRegistered(const TUID cid) const;
    void removeAllClasses() { classes.clear(); }

    // IPluginFactory
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override;
    int32 PLUGIN_API countClasses() override { return static_cast<int32>(classes.size()); }
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override;
    // Creates the object, asks it for iid (a NEW REFERENCE into *obj) and drops
    // the creation reference, so the caller holds the only one.
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) override;
    // IPluginFactory2
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) override;
    // IPluginFactory3
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    // context: borrowed; the factory keeps a reference (null drops it).
    tresult PLUGIN_API setHostContext(FUnknown* context) override;
    // Borrowed; null until the host gives one.
    FUnknown* getHostContext() const { return hostContext; }

    OBJ_METHODS(CPluginFactory, FObject)
    REFCOUNT_METHODS(FObject)
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;

private:
    struct ClassEntry {
        PClassInfo2 info8;
        PClassInfoW info16;
        FactoryCreateFunction createFunc;
        void* context;
    };
    const ClassEntry* entryAt(int32 index) const;
    bool addEntry(const ClassEntry& entry);

    PFactoryInfo factoryInfo;
    std::vector<ClassEntry> classes;
    IPtr<FUnknown> hostContext;
};

// The factory GetPluginFactory returns while it exists (borrowed), else null.
extern IPluginFactory* gPluginFactory;

// Records with their texts copied and cut at a UTF-8 character boundary so each
// stays terminated inside its field; null texts are empty.
PFactoryInfo makeFactoryInfo(const char8* vendor, const char8* url, const char8* email, int32 flags);
PClassInfo2 makeClassInfo2(const TUID cid, int32 cardinality, const char8* category, const char8* name,
                           uint32 classFlags, const char8* subCategories, const char8* vendor,
                           const char8* version, const char8* sdkVersion);

// Copies at most size - 1 bytes of src into dst (of size bytes) without
// splitting a UTF-8 character, and terminates.
void copyUtf8Cut(char8* dst, int32 size, const char8* src);

}  // namespace Steinberg
