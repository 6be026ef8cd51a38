// Numbers typed into dialogs, read with automatic base.
#include "app/common/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace tenrec::common {
namespace {

TEST(ReadAutoBaseNumberTest, BasesAndTheValuesDialogsRejectOn) {
    struct Case {
        std::string_view text;
        std::uint32_t value;
    };
    for (const Case& c : {
             Case{"0", 0},
             Case{"123", 123},
             Case{"0x1F", 0x1F},
             Case{"0X1f", 0x1F},
             Case{"017", 15},
             Case{"08", 0},  // octal stops at 8
             Case{"0x", 0},  // no hex digit: the 0 alone
             Case{"0xg", 0},
             Case{"  42", 42},  // leading white space
             Case{"\t+7", 7},
             Case{"12abc", 12},  // stops at the first non-digit
             Case{"", 0},
             Case{"abc", 0},
             Case{"-", 0},
             Case{"4294967294", 0xFFFFFFFE},
             Case{"4294967295", 0xFFFFFFFF},
             Case{"4294967296", 0xFFFFFFFF},  // overflow
             Case{"99999999999999999999999", 0xFFFFFFFF},
             Case{"0x100000000", 0xFFFFFFFF},
             Case{"040000000000", 0xFFFFFFFF},
             Case{"-1", 0xFFFFFFFF},
             Case{"-2", 0xFFFFFFFE},
             Case{"-0x10", 0xFFFFFFF0},
             Case{"-4294967296", 0xFFFFFFFF},  // overflow whatever the sign
             Case{"0xFFFFFFFF", 0xFFFFFFFF},
             Case{"100 MB", 100},
         }) {
        EXPECT_EQ(ReadAutoBaseNumber(c.text), c.value) << '"' << c.text << '"';
    }
}

}  // namespace
}  // namespace tenrec::common
