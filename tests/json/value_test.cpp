/*
 * Checks member lookup by name and the moving and destruction of value trees. The lookup tests
 * parse short texts, while the deep chain is built by hand because parse rejects such nesting.
 */
#include <gtest/gtest.h>

#include "json/json.h"

namespace fieldpoll::json {
namespace {

TEST(FindMember, TakesTheLastMatchByFolding) {
  // "Code" and "CODE" both match "code", and the later one wins, giving "b".
  auto parsed = parse(R"({"Code":"a","message":"m","CODE":"b","other":1})");
  ASSERT_TRUE(parsed.ok());
  const value& root = parsed.value();
  const value* code = find_member(root, "code");
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(code->text, "b");
  const value* message = find_member(root, "Message");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text, "m");
  EXPECT_EQ(find_member(root, "missing"), nullptr);
}

TEST(FindMember, FindsNothingOutsideObjects) {
  auto parsed = parse(R"([{"code":"a"}])");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(find_member(parsed.value(), "code"), nullptr);
}

TEST(Value, TearsDownAChainFarDeeperThanTheReaderAllows) {
  // A recursive destructor would need a stack frame per level here.
  value root(kind::array);
  value* tip = &root;
  // The pointer stays good because each vector receives a single element, so none reallocates
  // after tip has moved into it.
  for (int i = 0; i < 300000; ++i) tip = &tip->elements.emplace_back(kind::array);
  tip->elements.emplace_back(kind::number).text = "1";
  value moved = std::move(root);
  EXPECT_EQ(moved.elements.size(), 1u);
  EXPECT_TRUE(root.elements.empty());
}

}  // namespace
}  // namespace fieldpoll::json
