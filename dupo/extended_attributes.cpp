// The extended-attribute step of -p and -a.
#include "dupo/extended_attributes.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/extended_attributes.hpp"
#include "support/error.hpp"
#include "support/quote.hpp"

namespace {

// A list or a value that another process may change while it is read:
// asked for its size again after each ERANGE, a bounded number of times.
constexpr int rereads = 8;

// Reads what `get` gives into `buffer`, growing it up to `limit` bytes.
// Returns the length, or -1 with errno set.
template <typename Get>
ssize_t read_growing(std::vector<char>& buffer, std::size_t limit, Get get) {
  for (int attempt = 0; attempt < rereads; ++attempt) {
    const ssize_t got = get(buffer.data(), buffer.size());
    if (got >= 0 || errno != ERANGE) return got;
    const ssize_t needed = get(nullptr, 0);
    if (needed < 0) return -1;
    const std::size_t room = static_cast<std::size_t>(needed) + 1;
    buffer.resize(room < limit ? room : limit);
  }
  errno = ERANGE;
  return -1;
}

bool unsupported(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// File systems found to keep no attributes, each reported once.
std::vector<dev_t> told_unsupported;

int report_unsupported(const char* shown, dev_t device) {
  for (dev_t told : told_unsupported)
    if (told == device) return 1;
  told_unsupported.push_back(device);
  report_error(0, ENOTSUP, "cannot keep extended attributes on the file system of %s",
               quote_name(shown));
  return 1;
}

// One copy of the attributes of one file.
class attribute_copy {
 public:
  attribute_copy(int source_fd, int dest_fd, bool privileged)
      : source_fd_(source_fd), dest_fd_(dest_fd), privileged_(privileged), value_(256) {}

  // The source's names, or -1 with errno set; none where its file system
  // keeps none.
  ssize_t list_source(std::vector<char>& names) {
    const ssize_t got = read_growing(names, attribute_list_max, [&](char* into, std::size_t size) {
      return list_attributes(source_fd_, into, size);
    });
    // Attributes this process may not read are not its to keep.
    if (got < 0 && (unsupported(errno) || errno == EACCES || errno == EPERM)) return 0;
    return got;
  }

  // Gives attribute `name` to the destination. 0, or -1 with errno set.
  int give(const char* name) {
    const ssize_t length = read_growing(
        value_, attribute_value_max,
        [&](char* into, std::size_t size) { return read_attribute(source_fd_, name, into, size); });
    // Gone since it was listed, or not ours to read: nothing to give.
    if (length < 0) return errno == ENODATA || errno == EACCES || errno == EPERM ? 0 : -1;
    if (write_attribute(dest_fd_, name, value_.data(), static_cast<std::size_t>(length)) == 0)
      return 0;
    if (errno == EPERM && !privileged_ && attribute_needs_privilege(name)) return 0;
    return -1;
  }

  // Takes from the destination each ACL it has that the source, whose
  // names are `names`, lacks. One listing of the destination tells which.
  int drop_acls_not_in(std::string_view names) {
    const char* const acls[] = {access_acl_attribute, default_acl_attribute};
    bool all_listed = true;
    for (const char* acl : acls) all_listed = all_listed && (acl == nullptr || listed(acl, names));
    if (all_listed) return 0;
    const ssize_t length = read_growing(
        dest_names_, attribute_list_max,
        [&](char* into, std::size_t size) { return list_attributes(dest_fd_, into, size); });
    if (length < 0) return unsupported(errno) ? 0 : -1;
    const std::string_view present(dest_names_.data(), static_cast<std::size_t>(length));
    for (const char* acl : acls) {
      if (acl == nullptr || listed(acl, names) || !listed(acl, present)) continue;
      if (remove_attribute(dest_fd_, acl) != 0 && errno != ENODATA) return -1;
    }
    return 0;
  }

  static bool listed(const char* name, std::string_view names) {
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1)
      if (std::strcmp(names.data() + at, name) == 0) return true;
    return false;
  }

 private:
  int source_fd_;
  int dest_fd_;
  bool privileged_;
  std::vector<char> value_;
  std::vector<char> dest_names_ = std::vector<char>(256);
};

bool is_acl(const char* name) {
  return (access_acl_attribute != nullptr && std::strcmp(name, access_acl_attribute) == 0) ||
         (default_acl_attribute != nullptr && std::strcmp(name, default_acl_attribute) == 0);
}

// Gives every listed name, ACLs first, then the rest. 0, or -1 with errno.
int give_all(attribute_copy& copy, std::string_view names) {
  for (bool acls : {true, false}) {
    for (std::size_t at = 0; at < names.size(); at += std::strlen(names.data() + at) + 1) {
      const char* name = names.data() + at;
      if (is_acl(name) == acls && copy.give(name) != 0) return -1;
    }
  }
  return 0;
}

}  // namespace

int copy_extended_attributes(int source_fd, int dest_fd, const char* shown, dev_t dest_device,
                             bool privileged, bool may_have_inherited_acl) {
  attribute_copy copy(source_fd, dest_fd, privileged);
  std::vector<char> list(1024);
  const ssize_t length = copy.list_source(list);
  int result = length < 0 ? -1 : 0;
  if (result == 0) {
    const std::string_view names(list.data(), static_cast<std::size_t>(length));
    result = give_all(copy, names);
    if (result == 0 && may_have_inherited_acl) result = copy.drop_acls_not_in(names);
  }
  if (result == 0) return 0;
  if (unsupported(errno)) return report_unsupported(shown, dest_device);
  report_error(0, errno, "preserving extended attributes for %s", quote_name(shown));
  return 1;
}

bool holds_access_acl(int fd) {
  return access_acl_attribute != nullptr &&
         read_attribute(fd, access_acl_attribute, nullptr, 0) >= 0;
}

bool may_pass_on_an_acl(int dir_fd) {
  if (default_acl_attribute == nullptr) return false;
  if (read_attribute(dir_fd, default_acl_attribute, nullptr, 0) >= 0) return true;
  return errno != ENODATA && !unsupported(errno);
}
