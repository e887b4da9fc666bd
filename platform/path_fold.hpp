// The host-neutral half of path canonicalisation, shared by the platform
// files: folding components under the host's separators.
#pragma once

#include <cstddef>
#include <string>

// Appends `name`'s components to `out` (an absolute prefix without a
// trailing '/', empty for the root), each after a '/': runs of separators
// (is_path_separator) fold, "." components go and each ".." removes the
// component before it, never what precedes `floor` in `out`.
void fold_components(std::string& out, const char* name, std::size_t floor = 0);

// Copies `result` (the root "/" when it is `floor` long) into `out` of
// `out_size` bytes. Returns 0, or -1 with ENAMETOOLONG when it does not fit.
[[nodiscard]] int store_canonical(std::string& result, std::size_t floor, char* out,
                                  std::size_t out_size);
