// brenvoxa-bench-bare [--own-tables] JOBS TREE: the floor for a parallel folder walk, as cat is
// for one file. The folders of TREE are listed first; then JOBS threads each take whole folders,
// one after the other, and in each convert every regular file whose name does not start with "!"
// the plainest way: openat, fstat, read, negate, a named temporary (O_EXCL), write, renameat. No
// checks beyond the system calls' own, no report; a failed call ends the program with status 1.
// With --own-tables each thread first takes a descriptor table of its own (unshare(CLONE_FILES)),
// so that its opens and closes do not queue on the process's one table lock: the floor of a
// design that avoids that lock.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::atomic<bool> failed{false};

void Fail(const char* what, const std::string& name) {
  std::perror((std::string(what) + " " + name).c_str());
  failed = true;
}

// The folder at `path` and every folder below it, depth first.
void ListFolders(const std::string& path, std::vector<std::string>& folders) {
  folders.push_back(path);
  DIR* stream = ::opendir(path.c_str());
  if (stream == nullptr) return Fail("opendir", path);
  std::vector<std::string> subfolders;
  while (dirent* entry = ::readdir(stream)) {
    std::string name = entry->d_name;
    if (entry->d_type == DT_DIR && name != "." && name != "..") subfolders.push_back(path + "/" + name);
  }
  ::closedir(stream);
  for (const auto& subfolder : subfolders) ListFolders(subfolder, folders);
}

void ConvertFolder(const std::string& path, std::vector<unsigned char>& buffer) {
  int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return Fail("open", path);
  DIR* stream = ::fdopendir(::dup(folder));
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(stream)) {
    if (entry->d_type == DT_REG && entry->d_name[0] != '!') names.push_back(entry->d_name);
  }
  ::closedir(stream);
  const std::string temporary = ".bare-" + std::to_string(::gettid()) + ".tmp";
  for (const auto& name : names) {
    int source = ::openat(folder, name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (source < 0 || ::fstat(source, &status) != 0) return Fail("open", name);
    if (buffer.size() < static_cast<std::size_t>(status.st_size)) buffer.resize(status.st_size);
    ssize_t got = ::read(source, buffer.data(), status.st_size);
    ::close(source);
    if (got != status.st_size) return Fail("read", name);
    for (ssize_t i = 0; i < got; ++i) buffer[i] = static_cast<unsigned char>(-buffer[i]);
    int output = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 0777);
    if (output < 0 || ::write(output, buffer.data(), got) != got || ::close(output) != 0) return Fail("write", name);
    if (::renameat(folder, temporary.c_str(), folder, ("!" + name).c_str()) != 0) return Fail("rename", name);
  }
  ::close(folder);
}

}  // namespace

int main(int argc, char** argv) {
  const bool own_tables = argc == 4 && std::strcmp(argv[1], "--own-tables") == 0;
  if (argc != 3 + (own_tables ? 1 : 0)) {
    std::fprintf(stderr, "usage: %s [--own-tables] JOBS TREE\n", argv[0]);
    return 2;
  }
  const int jobs = std::atoi(argv[argc - 2]);
  std::vector<std::string> folders;
  ListFolders(argv[argc - 1], folders);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < jobs; ++i) {
    threads.emplace_back([&] {
      if (own_tables && ::unshare(CLONE_FILES) != 0) return Fail("unshare", "CLONE_FILES");
      std::vector<unsigned char> buffer;
      for (std::size_t at; (at = next++) < folders.size();) ConvertFolder(folders[at], buffer);
    });
  }
  for (auto& thread : threads) thread.join();
  return failed ? 1 : 0;
}
