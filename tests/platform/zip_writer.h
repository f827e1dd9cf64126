#pragma once
// Writes small zip archives byte by byte (stored entries only), so that tests
// control every name, mode and extra field, including the hostile ones.

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace ziptest {

struct ZipEntry {
    std::string name;                 // stored as given: may hold "..", "\\", NUL
    std::string data;                 // for a symbolic link, its target
    std::uint32_t mode = S_IFREG | 0644;  // Unix st_mode in the external attributes
    std::string extra;                // raw extra field bytes, local and central
};

inline std::uint32_t crc32(const std::string& data) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline void le16(std::string& out, std::uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

inline void le32(std::string& out, std::uint32_t v) {
    le16(out, v & 0xFFFF);
    le16(out, v >> 16);
}

inline std::vector<unsigned char> makeZip(const std::vector<ZipEntry>& entries) {
    std::string out, central;
    for (const ZipEntry& e : entries) {
        const std::uint32_t offset = static_cast<std::uint32_t>(out.size());
        const std::uint32_t crc = crc32(e.data);
        const std::uint32_t size = static_cast<std::uint32_t>(e.data.size());
        le32(out, 0x04034b50);
        le16(out, 20);        // version needed
        le16(out, 0x0800);    // names are UTF-8
        le16(out, 0);         // stored
        le16(out, 0);         // time
        le16(out, 0x21);      // date: 1980-01-01
        le32(out, crc);
        le32(out, size);
        le32(out, size);
        le16(out, static_cast<std::uint32_t>(e.name.size()));
        le16(out, static_cast<std::uint32_t>(e.extra.size()));
        out += e.name;
        out += e.extra;
        out += e.data;

        le32(central, 0x02014b50);
        le16(central, (3u << 8) | 20);  // made by Unix, so the mode counts
        le16(central, 20);
        le16(central, 0x0800);
        le16(central, 0);
        le16(central, 0);
        le16(central, 0x21);
        le32(central, crc);
        le32(central, size);
        le32(central, size);
        le16(central, static_cast<std::uint32_t>(e.name.size()));
        le16(central, static_cast<std::uint32_t>(e.extra.size()));
        le16(central, 0);  // comment
        le16(central, 0);  // disk
        le16(central, 0);  // internal attributes
        le32(central, e.mode << 16);
        le32(central, offset);
        central += e.name;
        central += e.extra;
    }
    const std::uint32_t centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    le32(out, 0x06054b50);
    le16(out, 0);
    le16(out, 0);
    le16(out, static_cast<std::uint32_t>(entries.size()));
    le16(out, static_cast<std::uint32_t>(entries.size()));
    le32(out, static_cast<std::uint32_t>(central.size()));
    le32(out, centralOffset);
    le16(out, 0);
    return std::vector<unsigned char>(out.begin(), out.end());
}

inline ZipEntry file(const std::string& name, const std::string& data) { return {name, data, S_IFREG | 0644, ""}; }
inline ZipEntry folder(const std::string& name) { return {name, "", S_IFDIR | 0755, ""}; }
inline ZipEntry symlinkEntry(const std::string& name, const std::string& target) {
    return {name, target, S_IFLNK | 0777, ""};
}

}  // namespace ziptest
