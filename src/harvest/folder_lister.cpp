#include "harvest/folder_lister.h"

#include <algorithm>
#include <system_error>

#include "common/error.h"
#include "common/messages.h"

namespace noctaris {

namespace fs = std::filesystem;

namespace {

enum class Kind { kFolder, kFile, kNone };

// Entry types come from the listing itself where the file system gives them, so only links
// cost a look at their target.
Kind kindOf(const fs::directory_entry& entry) {
  std::error_code ec;
  bool link = entry.is_symlink(ec);
  if (ec) return Kind::kFile;  // unknown: reading it will tell
  if (link) {
    fs::file_type target = entry.status(ec).type();
    if (ec || target == fs::file_type::regular || target == fs::file_type::not_found) {
      return Kind::kFile;
    }
    return Kind::kNone;  // a link to a folder, a device, a pipe or a socket
  }
  if (entry.is_directory(ec)) return Kind::kFolder;
  if (ec) return Kind::kFile;
  const bool regular = entry.is_regular_file(ec);
  return regular || ec ? Kind::kFile : Kind::kNone;
}

void sortByName(std::vector<FileSystemItem>& items) {
  // std::string compares as unsigned bytes.
  std::sort(items.begin(), items.end(),
            [](const FileSystemItem& a, const FileSystemItem& b) { return a.name() < b.name(); });
}

}  // namespace

Folder::Folder(fs::path path, std::vector<FileSystemItem> subfolders,
               std::vector<FileSystemItem> files)
    : path_(std::move(path)), subfolders_(std::move(subfolders)), files_(std::move(files)) {}

std::string Folder::name() const {
  fs::path name = path_.filename();
  if (name.empty()) name = path_.parent_path().filename();  // a path that ends with "/"
  return name.string();
}

Folder FolderLister::list(const fs::path& path) const {
  auto fail = [&](const std::error_code& ec) -> Folder {
    throw Error(msg::cannotListFolder(path.string(), ec.message()));
  };
  std::error_code ec;
  fs::directory_iterator it(path, ec);
  if (ec) return fail(ec);
  std::vector<FileSystemItem> subfolders;
  std::vector<FileSystemItem> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    switch (kindOf(*it)) {
      case Kind::kFolder:
        subfolders.emplace_back(it->path().filename().string());
        break;
      case Kind::kFile:
        files.emplace_back(it->path().filename().string());
        break;
      case Kind::kNone:
        break;
    }
  }
  if (ec) return fail(ec);
  sortByName(subfolders);
  sortByName(files);
  return Folder(path, std::move(subfolders), std::move(files));
}

}  // namespace noctaris
