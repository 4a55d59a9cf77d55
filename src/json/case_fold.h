// Unicode simple case folding of one code point.
#pragma once

namespace fieldpoll::json {

// The simple case folding of `code` (CaseFolding.txt, statuses C and S); `code` itself
// when it has none.
char32_t simple_fold(char32_t code);

}  // namespace fieldpoll::json
