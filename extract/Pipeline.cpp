#include "extract/Pipeline.h"

#include "base/Folder.h"
#include "base/Text.h"
#include "extract/OutputFile.h"

#include <windows.h>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// zlib makes its CRC and fixed Huffman tables at their first use, which is safe on
// one thread only: they are made before any worker starts.
void PrepareZlibTables() {
    get_crc_table();
    static const unsigned char kEmptyFixedBlock[] = {0x03, 0x00};
    unsigned char out[1];
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return;
    z.next_in = const_cast<unsigned char*>(kEmptyFixedBlock);
    z.avail_in = sizeof kEmptyFixedBlock;
    z.next_out = out;
    z.avail_out = sizeof out;
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
}

// True when `path` is the folder `level` or lies below it, case ignored.
bool IsAtOrBelow(const std::wstring& path, const std::wstring& level) {
    size_t n = level.size();
    if (path.size() < n) return false;
    if (CompareStringOrdinal(path.data(), static_cast<int>(n), level.data(), static_cast<int>(n), TRUE) !=
        CSTR_EQUAL)
        return false;
    return path.size() == n || path[n] == L'\\';
}

// The walk with file entries written by worker threads. The caller's thread reads
// and checks every entry in archive order, makes the folders and queues each file
// entry; each worker reads the entries it takes through a handle of its own,
// inflates, checks, writes and stamps them; the caller's thread retires the entries
// strictly in archive order and raises each one's event then. Threads wake each
// other only when the other side sleeps: every wait and signal costs a system call.
class Pipeline : FolderWatch {
   public:
    static constexpr uint32_t kSlots = 64;  // entries queued ahead of the one retired next
    static constexpr uint32_t kBatch = 8;   // entries done at the head that wake the walk
    static constexpr DWORD kWaitMs = 20;    // the walk's longest sleep, for the heartbeat
    // The largest entry the walk writes itself instead of sleeping: a few milliseconds
    // of work, so that its events and the heartbeat keep their pace.
    static constexpr uint64_t kHelpSize = 256 * 1024;

    Pipeline(ArchiveFile& file, unsigned workers) {
        InitializeCriticalSection(&lock_);
        if (workers < 2) return;
        PrepareZlibTables();
        for (unsigned i = 0; i < workers; ++i) {
            auto worker = std::make_unique<Worker>();
            worker->pipeline = this;
            if (!worker->file.OpenAgain(file)) break;
            worker->archive = std::make_unique<ArchiveReader>(worker->file);
            if (!worker->archive->IsOpen()) break;
            // A small stack: the worker's largest frame is its 16 KiB piece.
            worker->thread = CreateThread(nullptr, 256 * 1024, &Pipeline::WorkerMain, worker.get(),
                                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
            if (!worker->thread) break;
            workers_[started_++] = std::move(worker);
        }
    }
    ~Pipeline() {
        EnterCriticalSection(&lock_);
        quit_ = true;
        WakeAllConditionVariable(&work_);
        WakeAllConditionVariable(&turn_);
        LeaveCriticalSection(&lock_);
        for (unsigned i = 0; i < started_; ++i) {
            WaitForSingleObject(workers_[i]->thread, INFINITE);
            CloseHandle(workers_[i]->thread);
        }
        DeleteCriticalSection(&lock_);
    }
    Pipeline(const Pipeline&) = delete;
    Pipeline& operator=(const Pipeline&) = delete;

    // No worker started: the walk runs on one thread.
    bool Running() const { return started_ > 0; }

    // Walks `total` entries: 1 at the end, 0 after a failure (`failure` says which),
    // kWalkStopped when `retired` (called for each entry in order) returned false. On a
    // failure or a stop, whatever workers made for entries after that one is
    // removed again.
    int Walk(ArchiveReader& archive, uint32_t total, const char* targetFolder, HeldTree& tree,
             HeartbeatPacer& pacer, ExtractFailure& failure, FunctionRef<bool(uint32_t)> retired) {
        pacer_ = &pacer;
        retire_ = retired;
        tree_ = &tree;
        while (outcome_ < 0) {
            pacer.Check();
            RetireDone();
            if (outcome_ >= 0) break;
            if (retireNext_ == total) {
                outcome_ = 1;
                break;
            }
            if (!walkEnded_ && walkNext_ - retireNext_ < kSlots) {
                WalkOne(archive, total, targetFolder);
                continue;
            }
            if (!Help(archive)) WaitForHead();
        }
        End();
        // As one thread leaves it: the entry where the walk ended, or the last one.
        if (outcome_ == 0) failure = failed_;
        if (outcome_ == 1) failure = Slot(walkNext_ - 1).failure;
        if (outcome_ == kWalkStopped) failure = Slot(retireNext_).failure;
        return outcome_;
    }

   private:
    enum class State : uint8_t { Queued, Taken, AwaitingTurn, Done };

    // What the walk and the workers keep of an entry, made anew for each.
    struct JobState {
        bool file = false;
        State state = State::Done;
        bool ok = true;
        bool inOrder = false;
        bool created = false;
        uint64_t record = 0;
        std::string outPath;
        std::wstring wide;              // a file's path, as the system takes it
        HANDLE folder = nullptr;        // the held folder it lies directly in, if any
        std::vector<std::string> made;  // folder levels made for this entry, in order
    };
    // An entry's slot: ReadEntry reads its entry and failure afresh.
    struct Job : JobState {
        EntryInfo entry;
        ExtractFailure failure;
    };

    struct Worker : Ahead {
        Pipeline* pipeline = nullptr;
        ArchiveFile file;
        std::unique_ptr<ArchiveReader> archive;
        HANDLE thread = nullptr;
        uint32_t index = 0;

        bool AwaitTurn() override { return pipeline->AwaitTurn(index); }
        bool Abandoned() override { return pipeline->abandoned_; }
    };

    // The walk writing an entry itself: its turn comes as the walk retires the
    // entries before it.
    struct Helper : Ahead {
        Pipeline* pipeline = nullptr;
        uint32_t index = 0;

        bool AwaitTurn() override { return pipeline->RetireUpTo(index); }
        bool Abandoned() override { return false; }
    };

    Job& Slot(uint32_t i) { return jobs_[i % kSlots]; }

    static DWORD WINAPI WorkerMain(void* context) {
        auto* worker = static_cast<Worker*>(context);
        worker->pipeline->Work(*worker);
        return 0;
    }

    void Work(Worker& worker) {
        EnterCriticalSection(&lock_);
        for (;;) {
            while (takeNext_ < walkNext_ && !Slot(takeNext_).file) ++takeNext_;
            if (quit_) break;
            if (abandoned_ || takeNext_ == walkNext_) {
                ++idle_;
                SleepConditionVariableCS(&work_, &lock_, INFINITE);
                --idle_;
                continue;
            }
            uint32_t index = takeNext_++;
            Job& job = Slot(index);
            job.state = State::Taken;
            ++busy_;
            LeaveCriticalSection(&lock_);

            worker.index = index;
            worker.inOrder = job.inOrder;
            worker.created = false;
            bool ok = false;
            if (worker.archive->OpenAt(job.record)) {
                ok = ExtractFile(*worker.archive, job.entry, job.outPath, job.wide, tree_->TargetFinalPath(),
                                 job.folder, nullptr, job.failure, &worker);
            } else {
                worker.archive->CloseEntry();
            }

            EnterCriticalSection(&lock_);
            job.ok = ok;
            job.created = worker.created;
            job.state = State::Done;
            --busy_;
            if (walkWaiting_ && WalkShouldWake()) WakeConditionVariable(&walk_);
        }
        LeaveCriticalSection(&lock_);
    }

    // Called by a worker whose file must wait for its turn.
    bool AwaitTurn(uint32_t index) {
        EnterCriticalSection(&lock_);
        Slot(index).state = State::AwaitingTurn;
        if (walkWaiting_ && WalkShouldWake()) WakeConditionVariable(&walk_);
        while (retireNext_ != index && !abandoned_) {
            ++turnWaiting_;
            SleepConditionVariableCS(&turn_, &lock_, INFINITE);
            --turnWaiting_;
        }
        bool go = !abandoned_;
        Slot(index).state = State::Taken;
        LeaveCriticalSection(&lock_);
        return go;
    }

    // Instead of sleeping, the walk writes the next entry no worker has taken yet
    // when it is small and new at its path, as a worker would, through its own
    // archive (moved back to where it walks afterwards). False when there is none.
    bool Help(ArchiveReader& archive) {
        EnterCriticalSection(&lock_);
        while (takeNext_ < walkNext_ && !Slot(takeNext_).file) ++takeNext_;
        uint32_t index = takeNext_;
        bool take = index < walkNext_ && !Slot(index).inOrder &&
                    Slot(index).entry.info.uncompressed_size <= kHelpSize;
        if (take) {
            ++takeNext_;
            Slot(index).state = State::Taken;
        }
        LeaveCriticalSection(&lock_);
        if (!take) return false;
        Job& job = Slot(index);
        Helper helper;
        helper.pipeline = this;
        helper.index = index;
        bool ok = false;
        if (archive.OpenAt(job.record)) {
            ok = ExtractFile(archive, job.entry, job.outPath, job.wide, tree_->TargetFinalPath(), job.folder,
                             pacer_, job.failure, &helper);
        } else {
            archive.CloseEntry();
        }
        // A walk that cannot go back to its place ends at the next entry it reads.
        archive.MoveTo(walked_);
        EnterCriticalSection(&lock_);
        job.ok = ok;
        job.created = helper.created;
        job.state = State::Done;
        LeaveCriticalSection(&lock_);
        return true;
    }

    // Called by the walk for an entry it writes whose turn it must wait for: retires
    // the entries before it. False when the walk ended first.
    bool RetireUpTo(uint32_t index) {
        while (outcome_ < 0 && retireNext_ != index) {
            pacer_->Check();
            RetireDone();
            if (outcome_ < 0 && retireNext_ != index) WaitForHead(index);
        }
        return outcome_ < 0;
    }

    // (Under the lock.) The walk sleeps until enough entries at the head are done,
    // or the head waits for its turn, or, once it has ended, no worker is busy.
    bool WalkShouldWake() {
        if (abandoned_) return busy_ == 0;
        uint32_t doneAtHead = 0;
        for (uint32_t i = retireNext_; i < walkNext_; ++i) {
            State state = Slot(i).state;
            if (state == State::AwaitingTurn) return true;
            if (state != State::Done) return false;
            if (++doneAtHead >= walkNeed_) return true;
        }
        return true;
    }

    // (`before`: only the entries before this one count.)
    void WaitForHead(uint32_t before = UINT32_MAX) {
        EnterCriticalSection(&lock_);
        walkNeed_ = std::min({kBatch, walkNext_ - retireNext_, before - retireNext_});
        if (!WalkShouldWake()) {
            walkWaiting_ = true;
            SleepConditionVariableCS(&walk_, &lock_, kWaitMs);
            walkWaiting_ = false;
        }
        LeaveCriticalSection(&lock_);
    }

    // Raises the events of the entries done at the head, in order; sets the outcome
    // at a failed entry or a stop.
    void RetireDone() {
        for (;;) {
            EnterCriticalSection(&lock_);
            bool ready = retireNext_ < walkNext_ && Slot(retireNext_).state == State::Done;
            LeaveCriticalSection(&lock_);
            if (!ready) return;
            Job& job = Slot(retireNext_);
            if (!job.ok) {
                failed_ = job.failure;
                outcome_ = 0;
                return;
            }
            if (!retire_(retireNext_)) {
                outcome_ = kWalkStopped;
                return;
            }
            EnterCriticalSection(&lock_);
            ++retireNext_;
            if (turnWaiting_) WakeAllConditionVariable(&turn_);
            LeaveCriticalSection(&lock_);
        }
    }

    // Reads, checks and queues the next entry; a folder entry's folder is made here.
    void WalkOne(ArchiveReader& archive, uint32_t total, const char* targetFolder) {
        Job& job = Slot(walkNext_);
        static_cast<JobState&>(job) = JobState();
        Step step = ReadEntry(archive, walkNext_, targetFolder, job.entry, job.outPath, job.failure);
        walked_ = archive.RecordOffset();
        if (step == Step::Folder) {
            walking_ = &job;
            job.ok = MakeFolderEntry(archive, job.outPath, *tree_, job.failure, this);
            if (lookAgain_ && outcome_ < 0) {
                lookAgain_ = false;
                job.ok = MakeFolderEntry(archive, job.outPath, *tree_, job.failure, this);
            }
            walking_ = nullptr;
            // The walk ended while the folder waited for the entries before it: the
            // levels made for it before that go again.
            if (outcome_ >= 0) {
                TakeBackFolders(job);
                return;
            }
        } else if (step == Step::File) {
            // The worker opens the entry again through its own handle.
            job.record = archive.RecordOffset();
            archive.CloseEntry();
            job.file = true;
            job.state = State::Queued;
            // A path met before in this walk (the same name, or one that differs in
            // case only) is written in its turn, after the earlier entry; so is any
            // whose entry name has a "~", which may be another entry's short name (the
            // target folder's own name does not count: the folder beside an earlier
            // installation has one).
            // (One met earlier and retired already stands on disk: the worker finds it.)
            job.wide = WideFromGbk(job.outPath.c_str());
            job.folder = tree_->FolderOf(job.outPath);
            job.inOrder = strchr(job.entry.name, '~') != nullptr;
            for (uint32_t i = retireNext_; i < walkNext_ && !job.inOrder; ++i)
                job.inOrder = Slot(i).file && SameName(Slot(i).wide, job.wide);
        } else {
            job.ok = false;
        }
        if (!job.ok || walkNext_ + 1 == total) walkEnded_ = true;
        EnterCriticalSection(&lock_);
        ++walkNext_;
        if (job.file && idle_ > 0) WakeConditionVariable(&work_);
        LeaveCriticalSection(&lock_);
    }

    // A folder level is made ahead of the retired entries only when no file entry
    // before it that is not retired yet has its path or one below it: such a file
    // is made first, as one thread would have made it.
    bool Before(const std::string&, const std::wstring& wide) override {
        bool clash = false;
        for (uint32_t i = retireNext_; i < walkNext_ && !clash; ++i)
            clash = Slot(i).file && IsAtOrBelow(Slot(i).wide, wide);
        while (clash && outcome_ < 0 && retireNext_ < walkNext_) {
            pacer_->Check();
            RetireDone();
            if (outcome_ < 0 && retireNext_ < walkNext_) WaitForHead();
        }
        // Once the entries before it are finished, the folder entry is looked at
        // again from the start, as one thread would look at it then.
        lookAgain_ = clash;
        return !clash;
    }
    void Made(const std::string& level) override { walking_->made.push_back(level); }

    // Stops the workers and takes back what they made past the entry where the walk
    // ended, from the last entry backwards (a folder's files before the folder).
    void End() {
        EnterCriticalSection(&lock_);
        abandoned_ = true;
        WakeAllConditionVariable(&work_);
        WakeAllConditionVariable(&turn_);
        while (busy_ > 0) {
            walkWaiting_ = true;
            SleepConditionVariableCS(&walk_, &lock_, kWaitMs);
            walkWaiting_ = false;
            LeaveCriticalSection(&lock_);
            pacer_->Check();
            EnterCriticalSection(&lock_);
        }
        LeaveCriticalSection(&lock_);
        if (outcome_ == 1) return;
        for (uint32_t i = walkNext_; i-- > retireNext_ + 1;) {
            Job& job = Slot(i);
            if (job.file && job.created) TakeBack(job.folder, job.wide, false);
            TakeBackFolders(job);
        }
    }

    // Removes what this walk made, through the held folder it was made in (by its
    // name where none is held).
    static void TakeBack(HANDLE folder, const std::wstring& path, bool isFolder) {
        if (folder) {
            RemoveEntryIn(folder, NameOf(path), isFolder);
            return;
        }
        if (isFolder) {
            RemoveDirectoryW(path.c_str());
            return;
        }
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
    }

    void TakeBackFolders(const Job& job) {
        for (auto level = job.made.rbegin(); level != job.made.rend(); ++level) {
            tree_->Forget(*level);
            TakeBack(tree_->FolderOf(*level), WideFromGbk(level->c_str()), true);
        }
    }

    CRITICAL_SECTION lock_;
    CONDITION_VARIABLE work_ = CONDITION_VARIABLE_INIT;  // workers wait for entries
    CONDITION_VARIABLE walk_ = CONDITION_VARIABLE_INIT;  // the walk waits for the head
    CONDITION_VARIABLE turn_ = CONDITION_VARIABLE_INIT;  // workers wait for their entry's turn
    std::unique_ptr<Worker> workers_[kMaxWorkers];
    unsigned started_ = 0;
    Job jobs_[kSlots];
    // Shared, under the lock: entries below retireNext_ are retired, below takeNext_
    // taken by workers, below walkNext_ walked.
    uint32_t retireNext_ = 0, takeNext_ = 0, walkNext_ = 0;
    uint32_t idle_ = 0, busy_ = 0, turnWaiting_ = 0, walkNeed_ = 1;
    bool walkWaiting_ = false, quit_ = false;
    volatile bool abandoned_ = false;
    // The walk's own.
    bool walkEnded_ = false;
    int outcome_ = -1;
    ExtractFailure failed_;
    Job* walking_ = nullptr;
    bool lookAgain_ = false;
    uint64_t walked_ = 0;  // the central record of the entry walked last
    HeartbeatPacer* pacer_ = nullptr;
    FunctionRef<bool(uint32_t)> retire_;
    HeldTree* tree_ = nullptr;
};

}  // namespace

// Unless the caller asks for a number, by the archive's shape: where entries are
// small (a browser's thousands of files), each file's create and close, which the
// file system serves one at a time, bound the pace: two workers and the walk, which
// writes small entries itself instead of sleeping, wrote as fast as three workers,
// and more were slower, while each thread more costs its stack and the system's own
// memory for it (about 1 MB under Wine); where they are large, inflating is the
// work, and it spreads over as many workers as there are processors, up to
// kMaxWorkers.
unsigned WorkerCount(unsigned asked, uint32_t total, uint64_t bytes) {
    constexpr unsigned kSmallEntryWorkers = 2;
    constexpr uint64_t kLargeEntry = 128 * 1024;  // the average uncompressed size that counts as large
    if (asked == 0) {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        bool large = total > 0 && bytes / total >= kLargeEntry;
        asked = std::min<unsigned>(system.dwNumberOfProcessors, large ? kMaxWorkers : kSmallEntryWorkers);
    }
    return std::min<unsigned>({asked, kMaxWorkers, total});
}

int WalkOnWorkers(ArchiveFile& file, unsigned workers, ArchiveReader& archive, uint32_t total,
                  const char* targetFolder, HeldTree& tree, HeartbeatPacer& pacer, ExtractFailure& failure,
                  FunctionRef<bool(uint32_t entry)> retired) {
    Pipeline pipeline(file, workers);
    if (!pipeline.Running()) return kNoWorkers;
    return pipeline.Walk(archive, total, targetFolder, tree, pacer, failure, retired);
}
