// POSIX access control lists in the form Linux keeps them as an extended
// attribute, for tests that give files ACLs without a library: a version
// word, then (tag, permissions, id) entries in tag order.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct acl_entry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};

namespace acl_tag {
constexpr std::uint16_t user_obj = 0x01, user = 0x02, group_obj = 0x04, group = 0x08,
                        mask = 0x10, other = 0x20;
}
constexpr std::uint32_t acl_no_id = 0xffffffff;

// The attribute names of a file's access ACL and a directory's default ACL.
inline const char* const access_acl = "system.posix_acl_access";
inline const char* const default_acl = "system.posix_acl_default";

inline std::string acl_value(const std::vector<acl_entry>& entries) {
  std::string bytes(4, '\0');
  const std::uint32_t version = 2;
  std::memcpy(bytes.data(), &version, 4);
  for (const acl_entry& entry : entries)
    bytes.append(reinterpret_cast<const char*>(&entry), sizeof entry);
  return bytes;
}

// rw for the owner and for user `id`, r for the group, mask rw, nothing for
// others: the ACL of a file of mode 0660 shared with one more user.
inline std::string shared_with(std::uint32_t id) {
  return acl_value({{acl_tag::user_obj, 6, acl_no_id},
                    {acl_tag::user, 6, id},
                    {acl_tag::group_obj, 4, acl_no_id},
                    {acl_tag::mask, 6, acl_no_id},
                    {acl_tag::other, 0, acl_no_id}});
}

// rwx for the owner, r-x for user `id` and the group, mask r-x, nothing for
// others: the ACL of a directory of mode 0750 that one more user may enter.
inline std::string directory_shared_with(std::uint32_t id) {
  return acl_value({{acl_tag::user_obj, 7, acl_no_id},
                    {acl_tag::user, 5, id},
                    {acl_tag::group_obj, 5, acl_no_id},
                    {acl_tag::mask, 5, acl_no_id},
                    {acl_tag::other, 0, acl_no_id}});
}

// r for everyone but user `id`, who gets nothing (mask r): a file of mode
// 0644 by its bits that one user may not read.
inline std::string shut_out(std::uint32_t id) {
  return acl_value({{acl_tag::user_obj, 6, acl_no_id},
                    {acl_tag::user, 0, id},
                    {acl_tag::group_obj, 4, acl_no_id},
                    {acl_tag::mask, 4, acl_no_id},
                    {acl_tag::other, 4, acl_no_id}});
}
