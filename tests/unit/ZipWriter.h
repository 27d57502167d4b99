// A small ZIP writer for the tests: every field of an entry can be set, so that the
// table of archives can hold hostile and broken ones beside ordinary ones.
#pragma once

#include <zlib.h>

#include <cstdint>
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
};

inline std::string Le16(uint32_t v) { return {char(v & 0xFF), char(v >> 8 & 0xFF)}; }
inline std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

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

inline std::string BuildZip(const std::vector<ZipEntry>& entries, const std::string& stub = {}) {
    std::string local = stub, central;
    for (const ZipEntry& e : entries) {
        std::string packed = e.method == 8 ? Deflate(e.data) : e.data;
        uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                                   static_cast<uInt>(e.data.size())));
        if (e.badCrc) crc ^= 0x5A5A5A5A;
        bool descriptor = e.flags & 8;
        uint32_t offset = static_cast<uint32_t>(local.size());
        local += Le32(0x04034B50) + Le16(20) + Le16(e.flags) + Le16(e.method) + Le32(e.dosDateTime) +
                 Le32(descriptor ? 0 : crc) + Le32(descriptor ? 0 : uint32_t(packed.size())) +
                 Le32(descriptor ? 0 : uint32_t(e.data.size())) + Le16(uint32_t(e.name.size())) +
                 Le16(uint32_t(e.localExtra.size())) + e.name + e.localExtra + packed;
        if (descriptor) local += Le32(0x08074B50) + Le32(crc) + Le32(uint32_t(packed.size())) + Le32(uint32_t(e.data.size()));
        central += Le32(0x02014B50) + Le16(e.madeBy) + Le16(20) + Le16(e.flags) + Le16(e.method) +
                   Le32(e.dosDateTime) + Le32(crc) + Le32(uint32_t(packed.size())) + Le32(uint32_t(e.data.size())) +
                   Le16(uint32_t(e.name.size())) + Le16(0) + Le16(0) + Le16(0) + Le16(0) +
                   Le32(e.externalAttributes) + Le32(offset) + e.name;
    }
    return local + central + Le32(0x06054B50) + Le16(0) + Le16(0) + Le16(uint32_t(entries.size())) +
           Le16(uint32_t(entries.size())) + Le32(uint32_t(central.size())) + Le32(uint32_t(local.size())) + Le16(0);
}
