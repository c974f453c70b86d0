// Filling a record's text fields in a test.
#pragma once

#include <gtest/gtest.h>

#include <string_view>

#include "record/codec.h"

namespace tamup::test {

// Sets a text field of a record a test writes; a text that would have to be
// cut is a fault of the test, not a case of it.
template <std::size_t Width>
void Put(FixedText<Width>& field, std::string_view text) {
  EXPECT_TRUE(field.Assign(text)) << '"' << text << "\" does not fit a field of " << Width << " bytes";
}

}  // namespace tamup::test
