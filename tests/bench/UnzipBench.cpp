// Extraction benchmark: a generated archive of about 200 MB in about 1,000 entries
// of mixed sizes, extracted by UnzipArchive, beside zlib's raw inflate of the same
// entries into memory. Reports throughput, their ratio and the peak working set.
//   unzip_bench generate ARCHIVE   writes the archive (once; it is kept)
//   unzip_bench small ARCHIVE      writes a one-entry archive of 64 KiB
//   unzip_bench extract ARCHIVE [WORKERS]  measures (with that many workers, else as
//                                  the installer chooses, and then on one thread); run
//                                  in a process of its own, so the peak working set
//                                  is the extraction's alone
//   unzip_bench stage ARCHIVE TARGET [WORKERS]  what the installer does, without its
//                                  window: the staging write of the archive, from
//                                  memory, and UnzipArchive through the staged handle
#include "extract/Unzip.h"
#include "payload/Payload.h"
#include "tests/TestFiles.h"

#include "tests/bench/Clock.h"

#include <windows.h>
#include <psapi.h>

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

size_t PeakWorkingSet() {
    PROCESS_MEMORY_COUNTERS pmc{sizeof pmc};
    GetProcessMemoryInfo(GetCurrentProcess(), &pmc, sizeof pmc);
    return pmc.PeakWorkingSetSize;
}

// Text-like data that deflates to about a third, as program files do.
void Fill(std::vector<char>& buffer, uint32_t seed) {
    static const char* words[] = {"alpha ",  "beta ",  "gamma ",       "delta ",   "orvik ",  "browser ",
                                  "render ", "frame ", "\x01\x02\x03", "\xff\xfe", "window ", "layout "};
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < buffer.size();) {
        x = x * 1103515245 + 12345;
        if ((x >> 28) < 5) {
            buffer[i++] = static_cast<char>(x >> 16);
            continue;
        }
        const char* w = words[(x >> 16) % 12];
        for (; *w && i < buffer.size(); ++w) buffer[i++] = *w;
    }
}

int Generate(const char* path, bool small) {
    zipFile zip = zipOpen(path, APPEND_STATUS_CREATE);
    if (!zip) return 1;
    std::vector<size_t> sizes;
    if (small) {
        sizes = {64 * 1024};
    } else {
        for (int i = 0; i < 900; ++i) sizes.push_back(1024 + (i * 7919) % (64 * 1024));
        for (int i = 0; i < 92; ++i) sizes.push_back(1024 * 1024 + (i * 104729) % (256 * 1024));
        for (int i = 0; i < 8; ++i) sizes.push_back(10 * 1024 * 1024);
    }
    std::vector<char> piece(1 << 20);
    uint64_t total = 0;
    for (size_t i = 0; i < sizes.size(); ++i) {
        char name[64];
        // Root-level names: a file in a folder needs a folder entry before it.
        snprintf(name, sizeof name, "file%04zu.bin", i);
        zip_fileinfo info{};
        info.external_fa = 0x00800020;  // archive, owner may write
        if (zipOpenNewFileInZip(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6) != ZIP_OK)
            return 1;
        for (size_t left = sizes[i]; left > 0;) {
            size_t n = std::min(left, piece.size());
            piece.resize(n);
            Fill(piece, static_cast<uint32_t>(i * 131 + left));
            zipWriteInFileInZip(zip, piece.data(), static_cast<unsigned>(n));
            left -= n;
            piece.resize(1 << 20);
        }
        zipCloseFileInZip(zip);
        total += sizes[i];
    }
    zipClose(zip, nullptr);
    printf("generated %s: %zu entries, %.1f MB\n", path, sizes.size(), total / 1e6);
    return 0;
}

using testfiles::RemoveTree;

// The archive opened through the C runtime's file functions, named here: the
// installer's minizip has no fallback for an open without functions of its own.
// A bench that cannot read its archive stops rather than print figures of nothing.
unzFile OpenForReading(const char* path) {
    zlib_filefunc_def functions;
    fill_fopen_filefunc(&functions);
    unzFile zip = unzOpen2(path, &functions);
    if (!zip) {
        fprintf(stderr, "unzip_bench: cannot open %s as an archive\n", path);
        exit(1);
    }
    return zip;
}

// zlib's raw inflate of every entry into a memory buffer, through minizip.
double InflateIntoMemory(const char* path, uint64_t& bytes) {
    double start = Now();
    unzFile zip = OpenForReading(path);
    static char buffer[16384];
    bytes = 0;
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        unzOpenCurrentFile(zip);
        for (int n; (n = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0;) bytes += n;
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return Now() - start;
}

// The floor of any extractor here: the same files inflated and written in the same
// 16 KiB pieces with the same create and close calls, from compressed data already
// in memory (no archive reading, no checks, no times or attributes).
double InflateAndWrite(const char* path, const std::string& target) {
    struct Packed {
        std::string name;
        std::vector<char> data;
    };
    std::vector<Packed> entries;
    unzFile zip = OpenForReading(path);
    for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip)) {
        char name[260];
        unz_file_info info;
        unzGetCurrentFileInfo(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        int method = 0, level = 0;
        unzOpenCurrentFile2(zip, &method, &level, 1);  // raw: the deflated bytes
        Packed p{target + "\\" + name, std::vector<char>(info.compressed_size)};
        unzReadCurrentFile(zip, p.data.data(), static_cast<unsigned>(p.data.size()));
        unzCloseCurrentFile(zip);
        entries.push_back(std::move(p));
    }
    unzClose(zip);
    CreateDirectoryA(target.c_str(), nullptr);
    static char piece[16384];
    double start = Now();
    for (Packed& e : entries) {
        HANDLE out = CreateFileA(e.name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
        z_stream z{};
        inflateInit2(&z, -MAX_WBITS);
        z.next_in = reinterpret_cast<Bytef*>(e.data.data());
        z.avail_in = static_cast<uInt>(e.data.size());
        int r = Z_OK;
        while (r == Z_OK) {
            z.next_out = reinterpret_cast<Bytef*>(piece);
            z.avail_out = sizeof piece;
            r = inflate(&z, Z_NO_FLUSH);
            DWORD put = 0;
            WriteFile(out, piece, static_cast<DWORD>(sizeof piece - z.avail_out), &put, nullptr);
        }
        inflateEnd(&z);
        CloseHandle(out);
    }
    return Now() - start;
}

int Extract(const char* path, unsigned workers) {
    std::string target = "C:\\orvik-bench\\out";
    RemoveTree(target);
    RemoveTree(target + "-floor");
    uint64_t bytes = 0;
    double inflate = InflateIntoMemory(path, bytes);
    size_t peakBefore = PeakWorkingSet();
    int events = 0;
    double start = Now();
    int result = UnzipArchive(
        path, target.c_str(),
        [&](int) {
            ++events;
            return ProgressReply::Continue;
        },
        {}, nullptr, workers);
    double extract = Now() - start;
    size_t peakAfter = PeakWorkingSet();
    // The same on the caller's thread alone, as the extraction was before workers.
    RemoveTree(target);
    start = Now();
    int alone = UnzipArchive(path, target.c_str(), nullptr, {}, nullptr, 1);
    double oneThread = Now() - start;
    // The floor last: it holds the compressed entries in memory, which must not count
    // in the extraction's working set above.
    RemoveTree(target);
    double floor = InflateAndWrite(path, target + "-floor");
    RemoveTree(target + "-floor");
    printf("archive %s\n", path);
    printf("  result %d, %d progress events, %.1f MB uncompressed\n", result, events, bytes / 1e6);
    printf("  Unzip to files:        %.3f s, %.1f MB/s\n", extract, bytes / 1e6 / extract);
    printf("  Unzip on one thread:   %.3f s, %.1f MB/s (result %d)\n", oneThread, bytes / 1e6 / oneThread,
           alone);
    printf("  raw inflate to memory: %.3f s, %.1f MB/s\n", inflate, bytes / 1e6 / inflate);
    printf("  inflate and write floor: %.3f s, %.1f MB/s\n", floor, bytes / 1e6 / floor);
    printf("  ratio Unzip / raw inflate: %.2f\n", extract / inflate);
    printf("  ratio floor / raw inflate: %.2f\n", floor / inflate);
    printf("  ratio Unzip / floor: %.2f\n", extract / floor);
    printf("  ratio Unzip on one thread / floor: %.2f\n", oneThread / floor);
    printf("  peak working set: %.1f MB before Unzip, %.1f MB after\n", peakBefore / 1048576.0,
           peakAfter / 1048576.0);
    RemoveTree(target);
    return result == 1 ? 0 : 1;
}

// The staging write and the extraction through its handle, timed together; the
// archive is read into memory first, where the installer has it in its image.
int StageAndExtract(const char* path, const char* target, unsigned workers) {
    std::string archive = testfiles::ReadFileBytes(path);
    std::string block(8, '\0');
    uint32_t header[2] = {1, static_cast<uint32_t>(archive.size())};
    memcpy(block.data(), header, sizeof header);
    block += archive;
    archive.clear();
    archive.shrink_to_fit();
    std::string staging = std::string(target) + ".temp.dat";
    RemoveTree(target);
    double start = Now();
    StagingFile staged;
    DWORD error =
        staged.Stage(WideFromGbk(staging.c_str()), ByteBlock{reinterpret_cast<const uint8_t*>(block.data())});
    double written = Now();
    int result = error ? 0
                       : UnzipOpenArchive(
                             staged.Handle(), target, [](int) { return ProgressReply::Continue; }, {},
                             nullptr, workers);
    double end = Now();
    staged.Remove();
    printf("stage-and-unzip %.3f s (staging write %.3f s, UnzipArchive %.3f s) result %d\n", end - start,
           written - start, end - written, result);
    return result == 1 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if ((argc == 4 || argc == 5) && strcmp(argv[1], "stage") == 0)
        return StageAndExtract(argv[2], argv[3], argc == 5 ? static_cast<unsigned>(atoi(argv[4])) : 0);
    if (argc == 4 && strcmp(argv[1], "unpack") == 0) {  // the files, kept for the peer installer
        RemoveTree(argv[3]);
        return UnzipArchive(argv[2], argv[3], nullptr) == 1 ? 0 : 1;
    }
    if (argc == 4 && strcmp(argv[1], "extract") == 0)
        return Extract(argv[2], static_cast<unsigned>(atoi(argv[3])));
    if (argc != 3) {
        fprintf(stderr,
                "usage: unzip_bench generate|small|extract ARCHIVE [WORKERS] | unpack ARCHIVE FOLDER\n");
        return 2;
    }
    CreateDirectoryA("C:\\orvik-bench", nullptr);
    if (strcmp(argv[1], "generate") == 0) return Generate(argv[2], false);
    if (strcmp(argv[1], "small") == 0) return Generate(argv[2], true);
    return Extract(argv[2], 0);
}
