#include "convert/FolderRun.h"

#include <algorithm>
#include <optional>
#include <system_error>

#include "convert/FileConversion.h"
#include "convert/Threads.h"
#include "convert/Twins.h"
#include "fileio/FileAccess.h"
#include "fileio/PathText.h"

namespace convert {

struct FolderRun::Listed {
  fileio::OpenFolder folder;
  std::string path;    // with its trailing separator
  OutputPlace output;  // where its files' outputs go
  FolderPlan plan;
  std::size_t next_group = 0;
  unsigned busy = 0;  // groups of this folder under way
};

struct FolderRun::Task {
  std::shared_ptr<Listed> folder;  // with a group: the folder of its files
  std::size_t group = 0;
  std::optional<Listing> listing;  // or a folder to list
};

FolderRun::FolderRun(Settings settings, const ConversionEnvironment& environment)
    : settings_(std::move(settings)), environment_(environment) {
  // As many as can be had: under a process limit, fewer (or none) start, and the run still ends.
  threads_ = StartThreads(std::max(1u, settings_.workers), [this] { Work(); });
}

FolderRun::~FolderRun() {
  Stop();
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  work_ready_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void FolderRun::Add(const std::string& path) {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    listings_.push_back({nullptr, path});
  }
  work_ready_.notify_one();
}

void FolderRun::Finish() {
  bool whole = false;
  {
    std::lock_guard lock(mutex_);
    finishing_ = true;
    whole = ListedWhole();
  }
  if (whole && settings_.on_listed) settings_.on_listed(0, true);
  if (threads_.empty()) {
    // No worker could be started: this thread does the work.
    std::unique_lock lock(mutex_);
    StreamBuffer buffer;
    Task task;
    while (TakeNext(task)) {
      lock.unlock();
      RunTask(task, buffer);
      lock.lock();
      --running_;
    }
    return;
  }
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return listings_.empty() && with_files_.empty() && running_ == 0; });
}

void FolderRun::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    dropped_ += waiting_files_;
    waiting_files_ = 0;
    listings_.clear();
    with_files_.clear();
  }
  work_ready_.notify_all();
  idle_.notify_all();
}

std::uint64_t FolderRun::Dropped() const {
  std::lock_guard lock(mutex_);
  return dropped_;
}

bool FolderRun::TakeNext(Task& task) {
  if (stopped_) return false;
  // List when too few files wait to keep every worker busy; else convert.
  const bool list = !listings_.empty() && (with_files_.empty() || waiting_files_ < 2 * threads_.size() + 2);
  if (list) {
    task = Task{nullptr, 0, std::move(listings_.back())};
    listings_.pop_back();
    ++listing_;
  } else if (!with_files_.empty()) {
    auto idle =
        std::find_if(with_files_.begin(), with_files_.end(), [](const auto& listed) { return listed->busy == 0; });
    auto chosen = idle != with_files_.end() ? idle : with_files_.begin();
    std::shared_ptr<Listed> folder = *chosen;
    task = Task{folder, folder->next_group++, std::nullopt};
    ++folder->busy;
    waiting_files_ -= folder->plan.groups[task.group].size();
    if (folder->next_group == folder->plan.groups.size()) with_files_.erase(chosen);
  } else {
    return false;
  }
  ++running_;
  return true;
}

void FolderRun::RunTask(Task& task, StreamBuffer& buffer) {
  if (task.listing) {
    List(*task.listing);
    bool whole = false;
    {
      std::lock_guard lock(mutex_);
      --listing_;
      whole = ListedWhole();
    }
    if (whole && settings_.on_listed) settings_.on_listed(0, true);
    return;
  }
  Listed& listed = *task.folder;
  for (std::size_t job : listed.plan.groups[task.group]) {
    ProcessJob(listed.folder, listed.path, listed.output, listed.plan.jobs[job], buffer, environment_);
  }
  std::lock_guard lock(mutex_);
  --listed.busy;
}

bool FolderRun::ListedWhole() {
  if (told_whole_ || !finishing_ || stopped_ || listing_ > 0 || !listings_.empty()) return false;
  told_whole_ = true;
  return true;
}

void FolderRun::List(const Listing& listing) {
  std::error_code error;
  std::vector<fileio::FolderEntry> entries;
  auto listed = std::make_shared<Listed>();
  if (listing.parent == nullptr) {
    listed->path = fileio::JoinPath(fileio::WithoutTrailingSeparator(listing.name), "");
    listed->folder = fileio::OpenFolder::Open(listing.name, error);
  } else {
    listed->path = listing.parent->path + listing.name + fileio::PreferredSeparator();
    listed->folder = listing.parent->folder.OpenSubfolder(listing.name, error);
  }
  if (!error && !PlaceOutputs(listed->folder, listed->path, listing.parent ? &listing.parent->output : nullptr,
                              listing.name, listed->output, environment_))
    return;
  if (!error) entries = listed->folder.List(error);
  if (error) {
    ReportUnreadableFolder(environment_, listed->path, error);
    return;
  }
  listed->plan = PlanFolder(entries, settings_.mode);
  if (settings_.on_listed) settings_.on_listed(listed->plan.jobs.size(), false);
  {
    std::lock_guard lock(mutex_);
    if (stopped_) {
      dropped_ += listed->plan.jobs.size();
      return;
    }
    // Pushed in reverse, so that the first subfolder is listed first.
    for (auto name = listed->plan.subfolders.rbegin(); name != listed->plan.subfolders.rend(); ++name) {
      listings_.push_back({listed, *name});
    }
    if (!listed->plan.groups.empty()) {
      waiting_files_ += listed->plan.jobs.size();
      with_files_.push_back(listed);
    }
  }
  work_ready_.notify_all();
}

void FolderRun::Work() {
  StreamBuffer buffer;
  std::unique_lock lock(mutex_);
  for (;;) {
    Task task;
    work_ready_.wait(lock, [&] { return closing_ || TakeNext(task); });
    if (!task.folder && !task.listing) return;  // closing, and nothing more to take
    lock.unlock();
    RunTask(task, buffer);
    lock.lock();
    --running_;
    if (listings_.empty() && with_files_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace convert
