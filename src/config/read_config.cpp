/*
 * Fills a config from a file: the text is read whole, decoded over the record, and the common tags
 * are then merged into its devices. An unreadable file leaves the record untouched.
 */
#include "config/read_config.h"

#include "base/read_file.h"
#include "config/options.h"
#include "config/tag_merge.h"
#include "log/logger.h"

namespace fieldpoll {

config config_cache;

void load_config(const std::string& path, config& into, config_notes* notes) {
  const result<std::string> text = read_whole_file(path);
  if (!text) {
    logger.printf("Unable to read %s", path);
    if (notes != nullptr) notes->ReadFailure = text.failure().text();
    return;
  }
  // A failed decode still reaches the merge, because fields that did decode stay in the record.
  if (!decode_config(text.value(), into, notes).ok()) logger.print("Unable to evaluate config data");
  merge_common_tags(into);
}

void read_config() { load_config(config_path, config_cache); }

}  // namespace fieldpoll
