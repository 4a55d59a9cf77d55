#include "json/json.h"

namespace fieldpoll::json {
namespace {

bool has_children(const value& v) { return !v.elements.empty() || !v.members.empty(); }

// Moves the children of `v` that have children of their own to `pending`; drops the rest.
void adopt_children(value& v, std::vector<value>& pending) {
  for (value& e : v.elements) {
    if (has_children(e)) pending.push_back(std::move(e));
  }
  for (member& m : v.members) {
    if (has_children(m.item)) pending.push_back(std::move(m.item));
  }
  v.elements.clear();
  v.members.clear();
}

}  // namespace

// Flattens the tree onto a heap list instead of recursing once per level.
value::~value() {
  if (!has_children(*this)) return;
  std::vector<value> pending;
  adopt_children(*this, pending);
  while (!pending.empty()) {
    value next = std::move(pending.back());
    pending.pop_back();
    adopt_children(next, pending);
  }
}

const value* find_member(const value& object, std::string_view name) {
  if (object.type != kind::object) return nullptr;
  for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
    if (equal_fold(it->key, name)) return &it->item;
  }
  return nullptr;
}

}  // namespace fieldpoll::json
