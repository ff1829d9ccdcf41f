// Messages of parallel work: warnings written at once, or collected per piece of work by a worker
// thread so that the run can write them in the order a single thread writes them.
//
// Sections: collection | writing
#include <cstdarg>
#include <string>

#include "util/util.h"

namespace qor {

// ---- Collection -------------------------------------------------------------------------------

static thread_local MessageLog *collecting = nullptr;

void collect_messages(MessageLog *log) {
  collecting = log;
}

void message(FILE *stream, const char *format, ...) {
  va_list args;
  va_start(args, format);
  if (collecting == nullptr) {
    progress_interrupt();
    vfprintf(stream, format, args);
    va_end(args);
    return;
  }
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text(length > 0 ? static_cast<size_t>(length) : 0, '\0');
  if (length > 0) vsnprintf(&text[0], text.size() + 1, format, again);
  va_end(again);
  collecting->parts.emplace_back(stream, std::move(text));
}

// ---- Writing ----------------------------------------------------------------------------------

void write_messages(const MessageLog &log) {
  if (!log.parts.empty()) progress_interrupt();  // each message on a line of its own
  for (const auto &part : log.parts) fwrite(part.second.data(), 1, part.second.size(), part.first);
}

}  // namespace qor
