#include "extract/Unzip.h"

#include "base/PhaseClock.h"
#include "base/Text.h"
#include "extract/ArchiveFile.h"
#include "extract/ArchiveReader.h"
#include "extract/HeldTree.h"
#include "extract/OutputFile.h"
#include "extract/Pipeline.h"

#include <windows.h>

#include <string>

namespace {

bool Exists(const char* path) {
    return GetFileAttributesW(WideFromGbk(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The walk over an archive file that is open, or that could not be opened (`file`
// closed) although something exists at its path.
int Extract(ArchiveFile& file, const char* targetFolder, const ProgressSink& progress, const Heartbeat& beat,
            ExtractFailure& failure, unsigned workers) {
    HeartbeatPacer pacer(beat);
    uint32_t total = 0;
    uint32_t done = 0;
    bool stop = false;
    ArchiveReader* archive = nullptr;

    auto raise = [&]() {
        int percent = total == 0 ? 0 : static_cast<int>(static_cast<double>(done) / total * 100.0);
        if (progress && progress(percent) == ProgressReply::Stop) stop = true;
    };
    auto finish = [&](int result) {
        if (result != 1) TellFailedRead(file, failure);
        done = total;
        raise();
        if (archive) archive->Close();
        return result;
    };

    DWORD target = GetFileAttributesW(WideFromGbk(targetFolder).c_str());
    HeldTree tree;
    bool isFolder = target == INVALID_FILE_ATTRIBUTES || (target & FILE_ATTRIBUTE_DIRECTORY);
    PhaseBegin(Phase::TargetLevels);
    bool held = !isFolder || tree.HoldTarget(targetFolder, failure);
    PhaseEnd(Phase::TargetLevels);
    if (!held) return finish(0);
    // From here on, unless the system says otherwise, the archive is what is wrong.
    if (!file.IsOpen()) return finish(0);
    failure = {};
    if (!LooksLikeArchive(file)) return finish(0);

    ArchiveReader opened(file);
    if (!opened.IsOpen()) return finish(0);
    archive = &opened;
    uint64_t bytes = 0;
    if (!opened.Count(total, bytes)) return finish(0);
    if (!isFolder) {
        failure = {targetFolder, ERROR_DIRECTORY};  // a file where the folder should be
        return finish(0);
    }

    // Every counted entry must be read and extracted whole; the walk ends only
    // after the last one the end record states.
    auto retired = [&](uint32_t i) {
        done = i;
        raise();
        return !stop;
    };
    int walked = WalkOnWorkers(file, WorkerCount(workers, total, bytes), opened, total, targetFolder, tree,
                               pacer, failure, retired);
    if (walked == kWalkStopped) {
        opened.Close();
        return 1;
    }
    if (walked != kNoWorkers) return finish(walked);
    EntryInfo entry;
    std::string outPath;
    for (uint32_t i = 0; i < total; ++i) {
        pacer.Check();
        Step step = ReadEntry(opened, i, targetFolder, entry, outPath, failure);
        if (step == Step::Failed) return finish(0);
        if (step == Step::Folder && !MakeFolderEntry(opened, outPath, tree, failure)) return finish(0);
        if (step == Step::File &&
            !ExtractFile(opened, entry, outPath, WideFromGbk(outPath.c_str()), tree.TargetFinalPath(),
                         tree.FolderOf(outPath), &pacer, failure))
            return finish(0);
        done = i;
        raise();
        if (stop) {
            opened.Close();
            return 1;
        }
    }
    return finish(1);
}

// Nothing at the archive's place: a single report of 0, then -1.
int NoArchive(const ProgressSink& progress) {
    if (progress) progress(0);
    return -1;
}

}  // namespace

int UnzipArchive(const char* archivePath, const char* targetFolder, const ProgressSink& progress,
                 const Heartbeat& beat, ExtractFailure* failure, unsigned workers) {
    ExtractFailure ignored;
    ExtractFailure& report = failure ? *failure : ignored;
    report = {};
    if (!archivePath || !targetFolder) return -1;
    ArchiveFile file;
    if (!file.Open(archivePath)) {
        report = {archivePath, GetLastError()};
        if (!Exists(archivePath)) return NoArchive(progress);
    }
    return Extract(file, targetFolder, progress, beat, report, workers);
}

int UnzipOpenArchive(HANDLE archive, const char* targetFolder, const ProgressSink& progress,
                     const Heartbeat& beat, ExtractFailure* failure, unsigned workers) {
    ExtractFailure ignored;
    ExtractFailure& report = failure ? *failure : ignored;
    report = {};
    if (!targetFolder) return -1;
    ArchiveFile file;
    if (!file.Attach(archive)) {
        report = {"", ERROR_INVALID_HANDLE};
        return NoArchive(progress);
    }
    return Extract(file, targetFolder, progress, beat, report, workers);
}
