// A small ZIP writer for the tests: every field of an entry can be set, so that the
// table of archives can hold hostile and broken ones beside ordinary ones.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ZipEntry {
    std::string name;
    std::string data;
    uint16_t method = 8;
    uint16_t flags = 0;                  // bit 0 encrypted, bit 3 data descriptor
    uint32_t externalAttributes = 0x20;  // archive
    uint16_t madeBy = 0x001F;            // MS-DOS, 3.1
    uint32_t dosDateTime = (34u << 25) | (2u << 21) | (8u << 16) | (18u << 11) | (11u << 5) | 12u;
    std::string localExtra;
    bool badCrc = false;
    // Damage for the table of broken archives; each applies to this entry only.
    uint32_t localSignature = 0x04034B50;
    std::optional<uint16_t> localMethod;     // the local header's method, when it differs
    std::optional<std::string> localName;    // the local header's name, when it differs
    std::optional<std::string> packed;       // compressed bytes in place of the real ones
    std::optional<uint32_t> declaredSize;    // uncompressed size in both headers
    int sharesLocalOf = -1;                  // the central record points at entry N's header
    std::optional<uint32_t> descriptorSize;  // both sizes the data descriptor states, when they differ
};

// Damage to the archive as a whole.
struct ZipLayout {
    std::string stub;       // bytes before the first local header
    int countDelta = 0;     // added to the entry count of the end record
    size_t centralCut = 0;  // bytes taken off the end of the central directory (stated size too)
};

inline std::string Le16(uint32_t v) {
    return {char(v & 0xFF), char(v >> 8 & 0xFF)};
}
inline std::string Le32(uint32_t v) {
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}

inline std::string Deflate(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// A "UT" extended-timestamp block with the given flags and times.
inline std::string UtBlock(uint8_t flags, std::vector<int32_t> times, int cut = 0) {
    std::string data(1, char(flags));
    for (int32_t t : times) data += Le32(static_cast<uint32_t>(t));
    data.resize(data.size() - cut);
    return "UT" + Le16(static_cast<uint32_t>(data.size())) + data;
}

inline std::string BuildZip(const std::vector<ZipEntry>& entries, const ZipLayout& layout) {
    std::string local = layout.stub, central;
    std::vector<uint32_t> offsets;
    for (const ZipEntry& e : entries) {
        std::string packed = e.packed ? *e.packed : e.method == 8 ? Deflate(e.data) : e.data;
        uint32_t crc = static_cast<uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size())));
        if (e.badCrc) crc ^= 0x5A5A5A5A;
        uint32_t size = e.declaredSize ? *e.declaredSize : uint32_t(e.data.size());
        bool descriptor = e.flags & 8;
        uint32_t offset = static_cast<uint32_t>(local.size());
        if (e.sharesLocalOf >= 0) {
            offset = offsets.at(static_cast<size_t>(e.sharesLocalOf));
        } else {
            std::string localName = e.localName ? *e.localName : e.name;
            local += Le32(e.localSignature) + Le16(20) + Le16(e.flags) +
                     Le16(e.localMethod ? *e.localMethod : e.method) + Le32(e.dosDateTime) +
                     Le32(descriptor ? 0 : crc) + Le32(descriptor ? 0 : uint32_t(packed.size())) +
                     Le32(descriptor ? 0 : size) + Le16(uint32_t(localName.size())) +
                     Le16(uint32_t(e.localExtra.size())) + localName + e.localExtra + packed;
            if (descriptor)
                local += Le32(0x08074B50) + Le32(crc) +
                         Le32(e.descriptorSize ? *e.descriptorSize : uint32_t(packed.size())) +
                         Le32(e.descriptorSize ? *e.descriptorSize : size);
        }
        offsets.push_back(offset);
        central += Le32(0x02014B50) + Le16(e.madeBy) + Le16(20) + Le16(e.flags) + Le16(e.method) +
                   Le32(e.dosDateTime) + Le32(crc) + Le32(uint32_t(packed.size())) + Le32(size) +
                   Le16(uint32_t(e.name.size())) + Le16(0) + Le16(0) + Le16(0) + Le16(0) +
                   Le32(e.externalAttributes) + Le32(offset) + e.name;
    }
    central.resize(central.size() - layout.centralCut);
    uint32_t count = uint32_t(int(entries.size()) + layout.countDelta);
    return local + central + Le32(0x06054B50) + Le16(0) + Le16(0) + Le16(count) + Le16(count) +
           Le32(uint32_t(central.size())) + Le32(uint32_t(local.size())) + Le16(0);
}

inline std::string BuildZip(const std::vector<ZipEntry>& entries, const std::string& stub = {}) {
    return BuildZip(entries, ZipLayout{.stub = stub});
}
