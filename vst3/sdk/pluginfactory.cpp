/*
 * Keeps the table of classes a VST3 host can list and create from this module. All three
 * registration forms end in one entry that holds both an 8-bit and a UTF-16 record, and addEntry
 * decides whether it joins the table. Texts are cut and terminated on the way in, so the query
 * methods can copy records out unchanged. createInstance finds an entry by class id, runs its
 * create function and passes on the requested interface.
 */
#include "vst3/sdk/pluginfactory.h"

#include <cstring>
#include <new>

#include "vst3/sdk/ustring.h"

namespace Steinberg {

// The constructor below does not store itself here, so the pointer has to be set separately once a
// factory exists.
IPluginFactory* gPluginFactory = nullptr;

// Looks at no more than size bytes of src, so a source that long needs no terminator. A null dst
// or a size below 1 does nothing; a null src gives an all-zero field.
void copyUtf8Cut(char8* dst, int32 size, const char8* src) {
    if (!dst || size < 1) return;
    int32 n = 0;
    if (src) {
        int32 len = static_cast<int32>(strnlen(src, static_cast<size_t>(size)));
        n = len < size ? len : size - 1;
        // Back up over continuation bytes so a character cut short is dropped whole.
        if (n < len) {
            // With size 4 and the bytes 61 62 C3 A9, len is 4 and n is 3. src[3] is a continuation
            // byte, so start moves back to 2 and only 61 62 are kept. If src[n] begins a
            // character, nothing more is dropped.
            int32 start = n;
            while (start > 0 && (static_cast<unsigned char>(src[start]) & 0xC0) == 0x80) --start;
            n = start;
        }
        std::memcpy(dst, src, static_cast<size_t>(n));
    }
    // Clears the whole rest of the field, so no old bytes of dst remain in a record. n is at most
    // size - 1, which leaves room for at least one zero.
    std::memset(dst + n, 0, static_cast<size_t>(size - n));
}

PFactoryInfo makeFactoryInfo(const char8* vendor, const char8* url, const char8* email, int32 flags) {
    PFactoryInfo info{};
    copyUtf8Cut(info.vendor, PFactoryInfo::kNameSize, vendor);
    copyUtf8Cut(info.url, PFactoryInfo::kURLSize, url);
    copyUtf8Cut(info.email, PFactoryInfo::kEmailSize, email);
    info.flags = flags;
    return info;
}

PClassInfo2 makeClassInfo2(const TUID cid, int32 cardinality, const char8* category, const char8* name,
                           uint32 classFlags, const char8* subCategories, const char8* vendor,
                           const char8* version, const char8* sdkVersion) {
    PClassInfo2 info{};
    // A null cid leaves the id all zero, as initialised above.
    if (cid) std::memcpy(info.cid, cid, sizeof(TUID));
    info.cardinality = cardinality;
    copyUtf8Cut(info.category, PClassInfo2::kCategorySize, category);
    copyUtf8Cut(info.name, PClassInfo2::kNameSize, name);
    info.classFlags = classFlags;
    copyUtf8Cut(info.subCategories, PClassInfo2::kSubCategoriesSize, subCategories);
    copyUtf8Cut(info.vendor, PClassInfo2::kVendorSize, vendor);
    copyUtf8Cut(info.version, PClassInfo2::kVersionSize, version);
    copyUtf8Cut(info.sdkVersion, PClassInfo2::kVersionSize, sdkVersion);
    return info;
}

namespace {

// A text field of a record from elsewhere, terminated and cut cleanly.
template <size_t N>
void copyField(char8 (&dst)[N], const char8 (&src)[N]) {
    // The extra byte ends a source that is filled to its last byte. Such a field keeps at most N -
    // 1 bytes in dst, because the terminator must fit too.
    char8 bounded[N + 1];
    std::memcpy(bounded, src, N);
    bounded[N] = 0;
    copyUtf8Cut(dst, static_cast<int32>(N), bounded);
}

// Malformed UTF-8 becomes U+FFFD and the result stops at N - 1 units. The added zero matters here:
// the length -1 makes utf8ToUtf16 search for a terminator.
template <size_t N, size_t M>
void widen(char16 (&dst)[N], const char8 (&src)[M]) {
    char8 bounded[M + 1];
    std::memcpy(bounded, src, M);
    bounded[M] = 0;
    utf8ToUtf16(bounded, -1, dst, static_cast<int32>(N));
}

// Each UTF-16 unit of 128 or above turns into one '?', so a character stored as a surrogate pair
// gives two.
template <size_t N, size_t M>
void narrow(char8 (&dst)[N], const char16 (&src)[M]) {
    char16 bounded[M + 1];
    std::memcpy(bounded, src, sizeof(src));
    bounded[M] = 0;
    // Class records are 8-bit text for hosts that read them as ASCII.
    UString(bounded, static_cast<int32>(M + 1)).toAscii(dst, static_cast<int32>(N));
}

}  // namespace

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo{} {
    copyField(factoryInfo.vendor, info.vendor);
    copyField(factoryInfo.url, info.url);
    copyField(factoryInfo.email, info.email);
    factoryInfo.flags = info.flags;
}

CPluginFactory::~CPluginFactory() {
    // The cast compares the IPluginFactory base address, which can differ from the object's own
    // address because the class has two bases. A pointer to some other factory stays as it is.
    if (gPluginFactory == static_cast<IPluginFactory*>(this)) gPluginFactory = nullptr;
}

// Every registerClass form ends here. Refusing a null createFunc lets createInstance call it
// unchecked, and refusing a known id means at most one entry can match a lookup.
bool CPluginFactory::addEntry(const ClassEntry& entry) {
    if (!entry.createFunc || isClassRegistered(entry.info8.cid)) return false;
    classes.push_back(entry);
    return true;
}

// Lifts the short record into a PClassInfo2 whose flags are zero and whose remaining texts are
// empty. The raw copies may lack a terminator, which the next overload adds.
bool CPluginFactory::registerClass(const PClassInfo* info, FactoryCreateFunction createFunc, void* context) {
    if (!info) return false;
    PClassInfo2 info2{};
    std::memcpy(info2.cid, info->cid, sizeof(TUID));
    info2.cardinality = info->cardinality;
    std::memcpy(info2.category, info->category, sizeof(info->category));
    std::memcpy(info2.name, info->name, sizeof(info->name));
    return registerClass(&info2, createFunc, context);
}

// The 8-bit record is cleaned first and the UTF-16 one is derived from it, so both carry the same
// cut texts.
bool CPluginFactory::registerClass(const PClassInfo2* info, FactoryCreateFunction createFunc, void* context) {
    if (!info) return false;
    ClassEntry entry{};
    std::memcpy(entry.info8.cid, info->cid, sizeof(TUID));
    entry.info8.cardinality = info->cardinality;
    copyField(entry.info8.category, info->category);
    copyField(entry.info8.name, info->name);
    entry.info8.classFlags = info->classFlags;
    copyField(entry.info8.subCategories, info->subCategories);
    copyField(entry.info8.vendor, info->vendor);
    copyField(entry.info8.version, info->version);
    copyField(entry.info8.sdkVersion, info->sdkVersion);

    std::memcpy(entry.info16.cid, info->cid, sizeof(TUID));
    entry.info16.cardinality = info->cardinality;
    // Category and subcategories are 8-bit in both records, so the cleaned bytes are copied
    // without conversion.
    std::memcpy(entry.info16.category, entry.info8.category, sizeof(entry.info8.category));
    widen(entry.info16.name, entry.info8.name);
    entry.info16.classFlags = info->classFlags;
    std::memcpy(entry.info16.subCategories, entry.info8.subCategories, sizeof(entry.info8.subCategories));
    widen(entry.info16.vendor, entry.info8.vendor);
    widen(entry.info16.version, entry.info8.version);
    widen(entry.info16.sdkVersion, entry.info8.sdkVersion);
    entry.createFunc = createFunc;
    entry.context = context;
    return addEntry(entry);
}

// Works in the opposite direction: the UTF-16 record is the source and the 8-bit one is derived,
// losing characters outside ASCII.
bool CPluginFactory::registerClass(const PClassInfoW* info, FactoryCreateFunction createFunc, void* context) {
    if (!info) return false;
    ClassEntry entry{};
    entry.info16 = *info;
    // Terminates the four UTF-16 texts before narrow reads them; a text that fills its field gives
    // up its last unit.
    entry.info16.name[PClassInfoW::kNameSize - 1] = 0;
    entry.info16.vendor[PClassInfoW::kVendorSize - 1] = 0;
    entry.info16.version[PClassInfoW::kVersionSize - 1] = 0;
    entry.info16.sdkVersion[PClassInfoW::kVersionSize - 1] = 0;
    copyField(entry.info16.category, info->category);
    copyField(entry.info16.subCategories, info->subCategories);

    std::memcpy(entry.info8.cid, info->cid, sizeof(TUID));
    entry.info8.cardinality = info->cardinality;
    std::memcpy(entry.info8.category, entry.info16.category, sizeof(entry.info16.category));
    narrow(entry.info8.name, entry.info16.name);
    entry.info8.classFlags = info->classFlags;
    std::memcpy(entry.info8.subCategories, entry.info16.subCategories, sizeof(entry.info16.subCategories));
    narrow(entry.info8.vendor, entry.info16.vendor);
    narrow(entry.info8.version, entry.info16.version);
    narrow(entry.info8.sdkVersion, entry.info16.sdkVersion);
    entry.createFunc = createFunc;
    entry.context = context;
    return addEntry(entry);
}

bool CPluginFactory::isClassRegistered(const TUID cid) const {
    for (const ClassEntry& entry : classes)
        if (iidEqual(entry.info8.cid, cid)) return true;
    return false;
}

// The pointer leads into the vector, so it holds only until a class is added or the table is
// cleared. The getters copy from it at once.
const CPluginFactory::ClassEntry* CPluginFactory::entryAt(int32 index) const {
    if (index < 0 || index >= static_cast<int32>(classes.size())) return nullptr;
    return &classes[static_cast<size_t>(index)];
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info) {
    if (!info) return kInvalidArgument;
    *info = factoryInfo;
    return kResultOk;
}

// Serves the oldest record form from the 8-bit record; flags, subcategories, vendor and versions
// have no place in it.
tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info) {
    const ClassEntry* entry = entryAt(index);
    if (!info || !entry) return kInvalidArgument;
    std::memcpy(info->cid, entry->info8.cid, sizeof(TUID));
    info->cardinality = entry->info8.cardinality;
    std::memcpy(info->category, entry->info8.category, sizeof(info->category));
    std::memcpy(info->name, entry->info8.name, sizeof(info->name));
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    const ClassEntry* entry = entryAt(index);
    if (!info || !entry) return kInvalidArgument;
    *info = entry->info8;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    const ClassEntry* entry = entryAt(index);
    if (!info || !entry) return kInvalidArgument;
    *info = entry->info16;
    return kResultOk;
}

// Both ids are compared as raw TUID bytes despite their string type. *obj is cleared before the
// other checks, so later failures leave it null.
tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid) return kInvalidArgument;
    for (const ClassEntry& entry : classes) {
        if (!iidEqual(entry.info8.cid, cid)) continue;
        FUnknown* instance = nullptr;
        try {
            instance = entry.createFunc(entry.context);
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        } catch (...) {
            return kInternalError;  // nothing may escape across the ABI
        }
        // A create function that returns null is reported the same way as one that throws
        // bad_alloc.
        if (!instance) return kOutOfMemory;
        // The query must come before the release: dropping the creation reference first could
        // destroy the object. If the query fails, that release gives up the factory's hold on the
        // unwanted object.
        tresult result = instance->queryInterface(iid, obj);
        instance->release();  // the creation reference; the answer holds its own
        if (result != kResultOk) {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    // An unknown class id gives the same result code as an object that lacks the interface.
    return kNoInterface;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* context) {
    // The IPtr assignment adds the new reference before it releases the old one, so setting the
    // same context again does not drop it to zero in between.
    hostContext = context;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!iid) return kInvalidArgument;
    // The factory interfaces are tried first; any other id is left to FObject.
    if (queryOwnInterface<IPluginFactory, IPluginFactory2, IPluginFactory3>(this, iid, obj)) return kResultOk;
    return FObject::queryInterface(iid, obj);
}

}  // namespace Steinberg
