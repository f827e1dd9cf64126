#pragma once
// One record layout or interface id as seen by one declaration of the ABI. Both
// sides of the cross-check describe themselves with these rows, keyed by our
// names, so the comparison never needs the two sets of headers in one unit.

#include <cstddef>

namespace abifacts {

struct FieldFact {
    const char* record;  // our struct name
    const char* field;   // our field name; "" for the record's own size
    std::size_t offset;
    std::size_t size;
};

struct IdFact {
    const char* name;  // our interface name
    unsigned char bytes[16];
};

struct MethodFact {
    const char* interface;  // our interface name
    const char* method;     // our method name
    std::size_t slot;       // 0 for the interface's first own method
};

struct ConstantFact {
    const char* name;  // our constant, qualified as we write it
    long long value;
};

struct TextFact {
    const char* name;
    const char* text;
};

// The independent C declaration (Debian's dpf-source), built in its own unit.
extern const FieldFact kTravestyFields[];
extern const std::size_t kTravestyFieldCount;
extern const IdFact kTravestyIds[];
extern const std::size_t kTravestyIdCount;
extern const MethodFact kTravestyMethods[];
extern const std::size_t kTravestyMethodCount;
extern const ConstantFact kTravestyConstants[];
extern const std::size_t kTravestyConstantCount;
extern const TextFact kTravestyTexts[];
extern const std::size_t kTravestyTextCount;

}  // namespace abifacts
