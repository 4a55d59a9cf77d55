#include <string>
#include <vector>

#include "json/json.h"
#include "json/scanner.h"
#include "json/string_text.h"

namespace fieldpoll::json {
namespace {

// Builds the value tree; runs only over text that the validator accepted.
class builder {
 public:
  void begin(kind k) { open_.push_back(&place(k)); }
  void key(std::string_view raw) { key_ = decode_string(raw); }
  void end() { open_.pop_back(); }
  void scalar(kind k, std::string_view raw) {
    value& v = place(k);
    if (k == kind::string) {
      v.text = decode_string(raw);
    } else if (k == kind::number) {
      v.text = raw;
    } else if (k == kind::boolean) {
      v.boolean = raw == "true";
    }
  }
  value take() { return std::move(root_); }

 private:
  // The new value's place: the root, the next element or the member under the last key.
  // Only the innermost open container grows, so the pointers to the outer ones stay valid.
  value& place(kind k) {
    if (open_.empty()) {
      root_ = value(k);
      return root_;
    }
    value& parent = *open_.back();
    if (parent.type == kind::array) return parent.elements.emplace_back(k);
    parent.members.push_back(member{std::move(key_), value(k)});
    return parent.members.back().item;
  }

  value root_;
  std::vector<value*> open_;
  std::string key_;
};

}  // namespace

result<value> parse(std::string_view text) {
  if (const status checked = check_syntax(text); !checked.ok()) return checked.failure();
  builder build;
  (void)scan(text, build);  // the syntax is known to be right
  return build.take();
}

}  // namespace fieldpoll::json
