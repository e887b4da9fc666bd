// Unit tests of the growing byte stack: stable finished objects, cut-back, growth.
#include "erado/growing_stack.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(growing_stack, stored_objects_never_move) {
  growing_stack store;
  std::vector<char*> objects;
  std::vector<std::string> texts;
  // At roughly 27 bytes apiece the 2000 names take about 55000 bytes, so they spread over many
  // 4000-byte chunks, and earlier addresses must survive each new chunk.
  for (int i = 0; i < 2000; ++i) {
    std::string text = "name-" + std::to_string(i) + std::string(i % 37, 'x');
    store.append(text.c_str(), text.size() + 1);
    objects.push_back(store.finish());
    texts.push_back(text);
  }
  for (std::size_t i = 0; i < objects.size(); ++i) ASSERT_STREQ(objects[i], texts[i].c_str());

  // Cutting back releases that object and everything above it.
  store.cut_back(objects[500]);
  // Pointers from index 500 on are no longer valid; dropping them limits the last loop to the
  // survivors.
  objects.resize(500);
  store.append("again", 6);
  char* again = store.finish();
  EXPECT_STREQ(again, "again");
  for (std::size_t i = 0; i < objects.size(); ++i) ASSERT_STREQ(objects[i], texts[i].c_str());
}

TEST(growing_stack, object_being_built_grows_and_shrinks) {
  growing_stack stack;
  const std::string big(10000, 'b');
  stack.append("head", 4);
  // The 10004 bytes outgrow the first 4000-byte chunk, so append copies "head" into a new one with
  // room for 20008 and frees the old.
  stack.append(big.data(), big.size());
  EXPECT_EQ(stack.object_size(), 10004u);
  EXPECT_EQ(std::memcmp(stack.object_base(), "head", 4), 0);
  stack.shrink(10000);
  stack.append_byte('!');
  EXPECT_EQ(std::string(stack.object_base(), stack.object_size()), "head!");
}

}  // namespace
