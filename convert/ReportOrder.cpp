#include "convert/ReportOrder.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <new>
#include <string_view>
#include <utility>

namespace convert {

struct ReportOrder::Place {
  explicit Place(std::pmr::memory_resource* pool) : head(pool), early(pool) {}

  Place* parent = nullptr;
  bool listed = false;       // its listing is done: its own lines, files and subfolders are known
  bool head_passed = false;  // its own lines (or its note) are passed
  std::function<void()> note;
  std::pmr::string head;
  std::size_t files = 0, next_file = 0;
  std::vector<bool> done;                              // of each file
  std::pmr::map<std::size_t, std::pmr::string> early;  // what files done out of turn reported
  std::vector<std::unique_ptr<Place>> children;
  std::size_t next_child = 0;
};

namespace {

// The piece of work under way on this thread, or the files it keeps back, and what they reported.
// Trivial to destroy: a thread then needs no destructor registered for it, which takes memory a
// thread may not have.
struct Bracket {
  ReportOrder* order;  // null: nothing under way or kept
  ReportOrder::Place* place;
  std::size_t first, end;  // the files [first, end) kept and under way; first kHead: the listing
  std::size_t begun;       // the size of what was held when the piece under way began
  bool open;               // a piece is under way
  bool room;               // handing over what was kept made room in the window, not told yet
  std::string* held;
};
thread_local Bracket bracket{};

// An outcome held as bytes: this, then its texts one after the other. A note's mark is this alone.
struct Record {
  bool note = false;
  bool prepared = false;
  bool converted = false, removed = false, is_folder = false;
  SkipReason reason = SkipReason::NotAFile;
  TwinState twin = TwinState::None;
  TwinDifference difference = TwinDifference::None;
  int error = 0;
  const std::error_category* category = nullptr;
  std::uint64_t bytes = 0, first_difference = 0, twin_bytes = 0, compared = 0;
  std::size_t sizes[6] = {};  // source, output, written_for, moved_to, mirror, what was prepared
};

std::string_view Bytes(const Record& record) { return {reinterpret_cast<const char*>(&record), sizeof record}; }

// `prepared`: what the sink prepared of it; null when it could not.
void AppendOutcome(std::string& to, const FileOutcome& outcome, const std::string* prepared) {
  const std::string_view texts[] = {outcome.source,      outcome.output,
                                    outcome.written_for, outcome.moved_to,
                                    outcome.mirror,      prepared != nullptr ? *prepared : std::string_view()};
  Record record{false,
                prepared != nullptr,
                outcome.converted,
                outcome.removed,
                outcome.is_folder,
                outcome.reason,
                outcome.twin,
                outcome.difference,
                outcome.error.value(),
                &outcome.error.category(),
                outcome.bytes,
                outcome.first_difference,
                outcome.twin_bytes,
                outcome.compared};
  for (std::size_t i = 0; i < std::size(texts); ++i) record.sizes[i] = texts[i].size();
  to.append(Bytes(record));
  for (const std::string_view text : texts) to.append(text);
}

enum class Taken { kNote, kOutcome, kPrepared };

// Reads the record at the start of `from` (which it leaves past it, even when out of memory) into
// `outcome` and `prepared`: a note's mark, an outcome, or one with what the sink prepared of it.
Taken TakeRecord(std::string_view& from, FileOutcome& outcome, std::string& prepared) {
  Record record;
  std::memcpy(&record, from.data(), sizeof record);
  std::string_view texts = from.substr(sizeof record);
  std::size_t length = 0;
  for (const std::size_t size : record.sizes) length += size;
  from = texts.substr(length);
  if (record.note) return Taken::kNote;
  outcome.converted = record.converted;
  outcome.removed = record.removed;
  outcome.is_folder = record.is_folder;
  outcome.reason = record.reason;
  outcome.twin = record.twin;
  outcome.difference = record.difference;
  outcome.error.assign(record.error, *record.category);
  outcome.bytes = record.bytes;
  outcome.first_difference = record.first_difference;
  outcome.twin_bytes = record.twin_bytes;
  outcome.compared = record.compared;
  std::string* const into[] = {&outcome.source,   &outcome.output, &outcome.written_for,
                               &outcome.moved_to, &outcome.mirror, &prepared};
  for (std::size_t i = 0; i < std::size(into); ++i) {
    into[i]->assign(texts.substr(0, record.sizes[i]));
    texts.remove_prefix(record.sizes[i]);
  }
  return record.prepared ? Taken::kPrepared : Taken::kOutcome;
}

}  // namespace

namespace {

// The class of blocks of at least `bytes`: of 2^(class + 4) bytes.
std::size_t SizeClass(std::size_t bytes) {
  std::size_t size_class = 0;
  while ((std::size_t{16} << size_class) < bytes) ++size_class;
  return size_class;
}

}  // namespace

ReportOrder::Blocks::~Blocks() {
  for (std::size_t size_class = 0; size_class < kClasses; ++size_class) {
    while (void* block = free_[size_class]) {
      free_[size_class] = *static_cast<void**>(block);
      ::operator delete(block);
    }
  }
}

void* ReportOrder::Blocks::do_allocate(std::size_t bytes, std::size_t alignment) {
  const std::size_t size_class = SizeClass(std::max(bytes, alignment));
  if (size_class >= kClasses) throw std::bad_alloc();
  void* block = free_[size_class];
  if (block != nullptr) free_[size_class] = *static_cast<void**>(block);
  else block = ::operator new(std::size_t{16} << size_class);  // aligned as any object of a type up to 16
  in_use_ += std::size_t{16} << size_class;
  return block;
}

void ReportOrder::Blocks::do_deallocate(void* block, std::size_t bytes, std::size_t alignment) {
  const std::size_t size_class = SizeClass(std::max(bytes, alignment));
  *static_cast<void**>(block) = free_[size_class];
  free_[size_class] = block;
  in_use_ -= std::size_t{16} << size_class;
}

ReportOrder::ReportOrder(ConversionObserver* sink)
    : sink_(sink),
      top_(std::make_unique<Place>(&pool_)),
      cursor_(top_.get()) {
  top_->listed = top_->head_passed = true;
}

ReportOrder::~ReportOrder() = default;

ReportOrder::Place* ReportOrder::AddWalk() {
  std::lock_guard lock(mutex_);
  return AddWalkLocked();
}

void ReportOrder::AddNote(std::function<void()> say) {
  std::unique_lock lock(mutex_);
  Place* place = AddWalkLocked();
  place->note = std::move(say);
  place->listed = true;
  Advance(false);
  Deliver(lock, true);
}

void ReportOrder::Listed(Place* place, std::size_t files, std::size_t subfolders) {
  // Made whole before any of it is kept, so that no memory leaves the place as it was.
  std::vector<bool> done(files);
  std::vector<std::unique_ptr<Place>> children(subfolders);
  for (auto& child : children) {
    child = std::make_unique<Place>(&pool_);
    child->parent = place;
  }
  std::lock_guard lock(mutex_);
  place->done.swap(done);
  place->children.swap(children);
  place->files = files;
}

ReportOrder::Place* ReportOrder::Child(Place* place, std::size_t subfolder) const {
  std::lock_guard lock(mutex_);
  return place->children[subfolder].get();
}

void ReportOrder::Begin(Place* place, std::size_t job, std::string& held) {
  if (ReportOrder* const kept = bracket.order) {
    const bool follows =
        kept == this && bracket.place == place && bracket.held == &held && job != kHead && bracket.end == job;
    if (!follows && kept->HandOver() && kept == this) bracket.room = true;  // told by End()
  }
  if (bracket.order == nullptr) {
    held.clear();
    bracket = {this, place, job, job, 0, true, bracket.room, &held};
  }
  bracket.begun = held.size();
  bracket.open = true;
}

bool ReportOrder::End(bool keep) {
  bracket.open = false;
  const bool room = std::exchange(bracket.room, false);
  if (bracket.first != kHead) {
    ++bracket.end;
    const bool awaited = awaited_place_.load(std::memory_order_relaxed) == bracket.place &&
                         awaited_file_.load(std::memory_order_relaxed) == bracket.first;
    // Kept while one more as long as this one stays within kKeptBytes, a block of the order's.
    const std::size_t kept = bracket.held->size(), piece = kept - bracket.begun;
    if (keep && !awaited && kept + piece < kKeptBytes) return room;
  }
  return HandOver() || room;
}

bool ReportOrder::Flush() {
  const bool room = std::exchange(bracket.room, false);
  return (bracket.order == this && !bracket.open && HandOver()) || room;
}

bool ReportOrder::HandOver() {
  Place& place = *bracket.place;
  const std::size_t first = bracket.first, end = bracket.end;
  const std::string& held = *bracket.held;
  bracket.order = nullptr;
  std::unique_lock lock(mutex_);
  if (first == kHead) {
    place.listed = true;
    ++held_;
  } else if (cursor_ == &place && place.head_passed && first == place.next_file) {
    Pass(held);  // what the order waits for: nothing to hold
    place.next_file = end;
  } else {
    std::fill(place.done.begin() + first, place.done.begin() + end, true);
    held_ += end - first;
  }
  try {
    if (first == kHead) {
      place.head.assign(held);
    } else if (place.done[first] && !held.empty()) {
      place.early.emplace(first, held);  // passed when the order reaches its first file
    }
  } catch (const std::bad_alloc&) {
    // No memory to hold them: the outcomes are lost, the order goes on.
  }
  Advance(false);
  Deliver(lock, false);
  // Told full to someone who may wait for room: room now.
  const bool freed = told_full_ && !FullLocked();
  if (freed) told_full_ = false;
  return freed;
}

bool ReportOrder::Full() const {
  std::lock_guard lock(mutex_);
  const bool full = FullLocked();
  told_full_ = told_full_ || full;
  return full;
}

ReportOrder::Awaited ReportOrder::OnlyFor() const {
  std::lock_guard lock(mutex_);
  if (!FullLocked()) return {};
  told_full_ = true;
  return {cursor_, cursor_->listed ? cursor_->next_file : kHead};
}

void ReportOrder::PassAll() {
  std::unique_lock lock(mutex_);
  Advance(true);
  Deliver(lock, true);
}

void ReportOrder::FileDone(const FileOutcome& outcome) {
  if (bracket.order == this && bracket.open && (sink_ == nullptr || sink_->Prints(outcome))) {
    std::string& held = *bracket.held;
    const std::size_t before = held.size();
    try {
      std::string prepared;
      bool made = true;
      try {
        if (sink_ != nullptr) sink_->Prepare(outcome, prepared);
      } catch (const std::bad_alloc&) {
        made = false;  // the sink makes it whole when it is told
      }
      AppendOutcome(held, outcome, made ? &prepared : nullptr);
    } catch (const std::bad_alloc&) {
      held.resize(before);  // never a torn record; no memory to hold it: the outcome is lost
    }
    return;
  }
  if (sink_ != nullptr) sink_->FileDone(outcome);
}

void ReportOrder::LeftAlone(std::uint64_t files) {
  if (sink_ != nullptr) sink_->LeftAlone(files);
}

ReportOrder::Place* ReportOrder::AddWalkLocked() {
  auto place = std::make_unique<Place>(&pool_);
  place->parent = top_.get();
  top_->children.push_back(std::move(place));
  return top_->children.back().get();
}

void ReportOrder::Pass(std::string_view outcomes) {
  if (outcomes.empty()) return;
  try {
    ready_.emplace_back(outcomes);
    ready_bytes_ += outcomes.size();
  } catch (const std::bad_alloc&) {
    // No memory even to tell: the outcomes are lost, the run goes on.
  }
}

void ReportOrder::Pass(std::pmr::string&& outcomes) {
  if (outcomes.empty()) return;
  try {
    const std::size_t bytes = outcomes.size();
    ready_.push_back(std::move(outcomes));  // the same pool: the bytes stay where they are
    ready_bytes_ += bytes;
  } catch (const std::bad_alloc&) {
    // No memory even to tell: the outcomes are lost, the run goes on.
  }
}

void ReportOrder::Deliver(std::unique_lock<std::mutex>& lock, bool wait) {
  // One thread at a time, which hands over what others queue meanwhile too; as a stream that
  // is slow to take the lines would, more than a little left to hand over holds the others back.
  if (!wait) delivered_.wait(lock, [this] { return !delivering_ || ready_bytes_ < kHandOverBytes; });
  if (delivering_ && !wait) return;
  delivered_.wait(lock, [this] { return !delivering_; });
  delivering_ = true;
  FileOutcome outcome;  // each record in turn, on this thread
  std::string prepared;
  while (!ready_.empty()) {
    handing_.swap(ready_);
    ready_bytes_ = 0;
    handing_notes_.swap(ready_notes_);
    delivered_.notify_all();
    lock.unlock();
    std::size_t note = 0;
    for (const std::pmr::string& held : handing_) {
      for (std::string_view records = held; !records.empty();) {
        try {
          const Taken taken = TakeRecord(records, outcome, prepared);
          if (taken == Taken::kNote) handing_notes_[note++]();
          else if (sink_ == nullptr) continue;
          else if (taken == Taken::kPrepared) sink_->Tell(outcome, prepared);
          else sink_->FileDone(outcome);
        } catch (const std::bad_alloc&) {
          // No memory even to tell: the outcome is lost, the run goes on.
        }
      }
    }
    lock.lock();
    handing_.clear();
    handing_notes_.clear();
  }
  delivering_ = false;
  delivered_.notify_all();
}

void ReportOrder::Advance(bool all) {
  MoveCursor(all);
  awaited_place_.store(cursor_, std::memory_order_relaxed);
  awaited_file_.store(cursor_->next_file, std::memory_order_relaxed);
}

void ReportOrder::MoveCursor(bool all) {
  for (;;) {
    Place& place = *cursor_;
    if (!place.listed && !all) return;
    if (!place.head_passed) {
      place.head_passed = true;
      if (place.note) {
        try {
          ready_notes_.reserve(ready_notes_.size() + 1);
          const Record mark{true};
          ready_.emplace_back(Bytes(mark));
          ready_notes_.push_back(std::move(place.note));  // cannot fail now
        } catch (const std::bad_alloc&) {
        }
      } else if (place.listed) {
        Pass(std::move(place.head));
        place.head.clear();
        --held_;
      }
    }
    for (; place.next_file < place.files; ++place.next_file) {
      if (!place.done[place.next_file]) {
        if (!all) return;
        continue;  // passing everything: what was never done is left out
      }
      if (auto first = place.early.begin(); first != place.early.end() && first->first == place.next_file) {
        Pass(std::move(first->second));
        place.early.erase(first);
      }
      --held_;
    }
    if (place.next_child < place.children.size()) {
      cursor_ = place.children[place.next_child].get();
      continue;
    }
    if (place.parent == nullptr) return;  // the top: more walks may come
    Place* parent = place.parent;
    parent->children[parent->next_child++].reset();  // passed whole: its memory goes
    cursor_ = parent;
  }
}

}  // namespace convert
