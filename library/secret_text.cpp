#include "library/secret_text.h"

namespace tamup {

void SecretText::Wipe() {
  text_.resize(text_.capacity());
  // Through a volatile pointer: the buffer is about to be freed, and a
  // compiler may drop plain stores to memory that is never read again.
  volatile char* bytes = text_.data();
  for (std::size_t i = 0; i < text_.size(); ++i) bytes[i] = '\0';
}

}  // namespace tamup
