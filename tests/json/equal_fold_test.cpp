/*
 * Runs equal_fold over tables of string pairs, each carrying the expected verdict. A single
 * parameterized body compares a pair in both orders, so a result that depends on which side comes
 * first fails. The tables go from plain ASCII through letter-like signs and cased scripts to bytes
 * that are not valid UTF-8. Non-ASCII text is spelled as byte escapes, so the outcome does not
 * hang on the encoding the compiler assumes for the source.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/json.h"

namespace fieldpoll::json {
namespace {

struct fold_case {
  std::string a;
  std::string b;
  bool equal;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// fold_case. PrintToString quotes the strings and escapes unprintable bytes, which keeps the
// invalid UTF-8 cases readable in a failure report.
void PrintTo(const fold_case& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.a) << " / " << ::testing::PrintToString(c.b);
}

class Folding : public ::testing::TestWithParam<fold_case> {};

TEST_P(Folding, ComparesSimpleFolds) {
  const auto& c = GetParam();
  EXPECT_EQ(equal_fold(c.a, c.b), c.equal) << c.a << " / " << c.b;
  EXPECT_EQ(equal_fold(c.b, c.a), c.equal) << c.b << " / " << c.a;
}

// "@" (0x40) and "`" (0x60) differ only in bit 0x20, just as "A" and "a" do, and so do "[" and
// "{". Folding by setting that bit without checking for a letter would call them equal.
INSTANTIATE_TEST_SUITE_P(
    Ascii, Folding,
    ::testing::Values(fold_case{"sample_rate", "SAMPLE_RATE", true}, fold_case{"sample_rate", "Sample_Rate", true},
                      fold_case{"", "", true}, fold_case{"a", "", false}, fold_case{"ab", "a", false},
                      fold_case{"a", "b", false}, fold_case{"_", "_", true}, fold_case{"@", "`", false},
                      fold_case{"[", "{", false}));

// Equal pairs may differ in byte length: "k" is one byte, the Kelvin sign three. A shortcut that
// rejects unequal sizes first would break these cases.
INSTANTIATE_TEST_SUITE_P(
    Signs, Folding,
    ::testing::Values(fold_case{"s", "\xC5\xBF", true}, fold_case{"S", "\xC5\xBF", true},     // long s
                      fold_case{"k", "\xE2\x84\xAA", true}, fold_case{"K", "\xE2\x84\xAA", true},  // Kelvin
                      fold_case{"\xC3\xA5", "\xE2\x84\xAB", true},                          // Angstrom, å
                      fold_case{"\xC3\x85", "\xE2\x84\xAB", true},                          // Angstrom, Å
                      fold_case{"\xC2\xB5", "\xCE\xBC", true},                              // micro, mu
                      fold_case{"\xC2\xB5", "\xCE\x9C", true},
                      fold_case{"\xE2\x84\xA6", "\xCF\x89", true}));                        // Ohm, omega

// Simple folding maps one code point to one code point, so ß matches its capital but not the two
// letters "ss". The last pair holds neighbouring code points, U+0414 and U+0435, where the lower
// case of the first is U+0434.
INSTANTIATE_TEST_SUITE_P(
    Scripts, Folding,
    ::testing::Values(fold_case{"\xC3\x85", "\xC3\xA5", true},                 // Latin-1
                      fold_case{"\xC3\x9F", "\xE1\xBA\x9E", true},             // ß, capital sharp s
                      fold_case{"\xC3\x9F", "ss", false},                      // full folding is not used
                      fold_case{"\xC4\x80", "\xC4\x81", true},                 // Latin Extended-A
                      fold_case{"\xC7\x84", "\xC7\x85", true},                 // DŽ, Dž
                      fold_case{"\xC7\x85", "\xC7\x86", true},                 // Dž, dž
                      fold_case{"\xC4\xB0", "i", false},                       // dotted I: Turkic only
                      fold_case{"\xC4\xB1", "I", false},                       // dotless i
                      fold_case{"\xCE\xA3", "\xCF\x83", true},                 // Σ σ
                      fold_case{"\xCF\x82", "\xCF\x83", true},                 // ς σ
                      fold_case{"\xCE\x86", "\xCE\xAC", true},                 // Ά ά
                      fold_case{"\xD0\x94", "\xD0\xB4", true},                 // Д д
                      fold_case{"\xD0\x81", "\xD1\x91", true},                 // Ё ё
                      fold_case{"\xD4\xB1", "\xD5\xA1", true},                 // Armenian
                      fold_case{"\xE1\x82\xA0", "\xE2\xB4\x80", true},         // Georgian Asomtavruli
                      fold_case{"\xE1\xB2\x90", "\xE1\x83\x90", true},         // Georgian Mtavruli
                      fold_case{"\xE1\x8F\xB8", "\xE1\x8F\xB0", true},         // Cherokee
                      fold_case{"\xEF\xBC\xA1", "\xEF\xBD\x81", true},         // fullwidth A a
                      fold_case{"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},  // Deseret
                      fold_case{"\xD0\x94", "\xD0\xB5", false}));

// An invalid byte equals only the same byte, not U+FFFD, so decoding errors to the replacement
// character before comparing would fail here. Valid letters next to such a byte still fold. The
// literal "\xC3" "A" is split because a hex escape would otherwise swallow the A as a further
// digit.
INSTANTIATE_TEST_SUITE_P(
    InvalidUtf8, Folding,
    ::testing::Values(fold_case{"\xFF", "\xFF", true}, fold_case{"\xFF", "\xFE", false},
                      fold_case{"\xFF", "\xEF\xBF\xBD", false}, fold_case{"A\xFF", "a\xFF", true},
                      fold_case{"\xC3", "\xC3\x85", false}, fold_case{"\xC3" "A", "\xC3" "a", true}));

}  // namespace
}  // namespace fieldpoll::json
