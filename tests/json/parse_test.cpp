/*
 * Pins down which texts parse accepts and what value tree it builds from them. The syntax table
 * looks only at success or failure of whole texts. The depth tests generate nested arrays and
 * objects on both sides of max_depth, and the value tests walk the finished tree to check member
 * order, number spelling and decoded keys.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace fieldpoll::json {
namespace {

struct syntax_case {
  std::string text;
  bool valid;
};

// Prints the text alone, quoted and escaped, so control characters and NUL bytes show up in the
// name of a failing case.
void PrintTo(const syntax_case& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class Syntax : public ::testing::TestWithParam<syntax_case> {};

TEST_P(Syntax, IsCheckedStrictly) {
  const auto& c = GetParam();
  EXPECT_EQ(parse(c.text).ok(), c.valid) << "text: " << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Syntax,
    ::testing::Values(
        syntax_case{"null", true}, syntax_case{" \t\r\n{} \t\r\n", true}, syntax_case{"[]", true},
        syntax_case{"0", true}, syntax_case{"-0", true}, syntax_case{"-0.0e0", true},
        syntax_case{"1.5e+10", true}, syntax_case{"1E-2", true}, syntax_case{"\"\"", true},
        syntax_case{"true", true}, syntax_case{"false", true}, syntax_case{"[1,[2,{}],\"x\"]", true},
        syntax_case{"{\"a\":1,\"a\":{\"b\":[]}}", true},
        syntax_case{"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\\u00e9\\uABCD\"", true},
        syntax_case{"\"\xff\xfe\"", true},  // invalid UTF-8 is a matter for decoding, not syntax
        // exactly one value, only space, tab, CR and LF around it
        syntax_case{"", false}, syntax_case{" \n", false}, syntax_case{"\xEF\xBB\xBF{}", false},
        syntax_case{"{}x", false}, syntax_case{"{} {}", false}, syntax_case{"\f{}", false},
        syntax_case{"{}\v", false}, syntax_case{std::string("{}\0", 3), false},
        syntax_case{"{} // note", false}, syntax_case{"{} /* note */", false},
        syntax_case{"/* note */ {}", false},
        // structure
        syntax_case{"{\"a\":1,}", false}, syntax_case{"[1,]", false}, syntax_case{"[,1]", false},
        syntax_case{"[1 2]", false}, syntax_case{"{\"a\" 1}", false}, syntax_case{"{\"a\":}", false},
        syntax_case{"{1:2}", false}, syntax_case{"{'a':1}", false}, syntax_case{"[1]]", false},
        syntax_case{"[1}", false}, syntax_case{"{\"a\":1]", false}, syntax_case{"[", false},
        syntax_case{"{\"a\"", false}, syntax_case{"]", false},
        // numbers
        syntax_case{"01", false}, syntax_case{"-01", false}, syntax_case{"00", false},
        syntax_case{"-", false}, syntax_case{"1.", false}, syntax_case{".5", false},
        syntax_case{"1e", false}, syntax_case{"1e+", false}, syntax_case{"+1", false},
        syntax_case{"NaN", false}, syntax_case{"Infinity", false}, syntax_case{"0x10", false},
        // literals
        syntax_case{"nul", false}, syntax_case{"tru", false}, syntax_case{"True", false},
        syntax_case{"nullx", false},
        // strings
        syntax_case{"'a'", false}, syntax_case{"\"abc", false}, syntax_case{"\"\\\"", false},
        syntax_case{"\"a\x01\"", false}, syntax_case{"\"\t\"", false}, syntax_case{"\"\n\"", false},
        syntax_case{std::string("\"\0\"", 3), false}, syntax_case{"\"\\x41\"", false},
        syntax_case{"\"\\u12\"", false}, syntax_case{"\"\\u00G0\"", false},
        syntax_case{"\"\\U0041\"", false}));

// A depth of 2 gives "[[]]": the innermost array is empty, so the number of open brackets is
// exactly the depth.
std::string nested_arrays(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A depth of 2 gives {"a":{"a":1}}. The number in the middle is not a container, so only the
// objects count towards the depth.
std::string nested_objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  text += "1";
  text += std::string(depth, '}');
  return text;
}

// Exactly max_depth levels must be accepted, for arrays and objects alike. Both trees live until
// the end of the test, so their destructors run at full depth too.
TEST(Depth, UpToTheLimitParsesAndTearsDown) {
  auto arrays = parse(nested_arrays(max_depth));
  ASSERT_TRUE(arrays.ok());
  auto objects = parse(nested_objects(max_depth));
  ASSERT_TRUE(objects.ok());
  // Walk down to the innermost value without recursion.
  const value* v = &objects.value();
  // Each step enters the only member of an object and the loop ends at the number, so levels
  // counts objects. A tree cut short or flattened by the parser would give a smaller count.
  std::size_t levels = 0;
  while (v->type == kind::object) {
    ++levels;
    v = &v->members.at(0).item;
  }
  EXPECT_EQ(levels, max_depth);
  EXPECT_EQ(v->text, "1");
}

// One level too many fixes the exact limit for both container kinds. The two huge texts check that
// the depth is tested on the way down: a reader that recursed for each bracket first could exhaust
// the stack. The last text is also unclosed, so it must fail in either case; what counts is that
// parse returns at all.
TEST(Depth, BeyondTheLimitFailsCleanly) {
  EXPECT_FALSE(parse(nested_arrays(max_depth + 1)).ok());
  EXPECT_FALSE(parse(nested_objects(max_depth + 1)).ok());
  EXPECT_FALSE(parse(nested_arrays(100000)).ok());
  EXPECT_FALSE(parse(std::string(1000000, '[')).ok());
}

TEST(Values, KeepOrderDuplicatesRawNumbersAndLiterals) {
  // The key "b" appears twice on purpose: both members must survive in source order, with nothing
  // merged or overwritten.
  auto parsed = parse(R"({"b":[1.50,-0,1E3,true,false,null],"a":"x","b":{}})");
  ASSERT_TRUE(parsed.ok());
  const value& root = parsed.value();
  ASSERT_EQ(root.type, kind::object);
  // Sizes are asserted, not just expected, because the indexing below would run past the end of a
  // shorter vector.
  ASSERT_EQ(root.members.size(), 3u);
  EXPECT_EQ(root.members[0].key, "b");
  EXPECT_EQ(root.members[1].key, "a");
  EXPECT_EQ(root.members[2].key, "b");
  EXPECT_EQ(root.members[2].item.type, kind::object);
  EXPECT_EQ(root.members[1].item.type, kind::string);
  EXPECT_EQ(root.members[1].item.text, "x");
  const auto& list = root.members[0].item.elements;
  ASSERT_EQ(list.size(), 6u);
  EXPECT_EQ(list[0].type, kind::number);
  // Numbers keep their source text. Converting to a double and back would lose the trailing zero
  // of 1.50 and the exponent form of 1E3.
  EXPECT_EQ(list[0].text, "1.50");
  EXPECT_EQ(list[1].text, "-0");
  EXPECT_EQ(list[2].text, "1E3");
  EXPECT_EQ(list[3].type, kind::boolean);
  EXPECT_TRUE(list[3].boolean);
  EXPECT_EQ(list[4].type, kind::boolean);
  EXPECT_FALSE(list[4].boolean);
  EXPECT_EQ(list[5].type, kind::null);
}

TEST(Values, KeysAreDecodedLikeStrings) {
  auto parsed = parse("{\"\\u0041\xff\":1}");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed.value().members.at(0).key, "A\xEF\xBF\xBD");
}

}  // namespace
}  // namespace fieldpoll::json
