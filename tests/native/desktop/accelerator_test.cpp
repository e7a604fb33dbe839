/*
 * Feeds shortcut texts to parse_accelerator and compares the modifier bits and the key symbol that
 * come back, or the exact message when a text is refused. Accepted texts show which spellings mean
 * the same key, and the equality test shows that order and case don't matter. Refused texts each
 * break one rule, and the message must quote the text as it was given.
 */
#include "shell/facilities/accelerator.hpp"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

namespace orvalix::shell {
namespace {

TEST(AcceleratorTest, ReadsModifiersAndOneKey) {
  struct Case {
    std::string_view text;
    unsigned modifiers;
    std::uint32_t keysym;
  };
  // Letters give the lower-case symbol even with Shift, which is reported only as a modifier. A
  // modifier named twice sets the same bit again, and F24 stands without any. In "Ctrl++" the
  // first plus separates and the second is the key.
  const Case cases[] = {
      {"CmdOrCtrl+Shift+M", kModControl | kModShift, GDK_KEY_m},
      {"commandorcontrol+shift+m", kModControl | kModShift, GDK_KEY_m},
      {"Ctrl+Alt+Delete", kModControl | kModAlt, GDK_KEY_Delete},
      {"Control+Option+K", kModControl | kModAlt, GDK_KEY_k},
      {"Super+Space", kModSuper, GDK_KEY_space},
      {"Meta+Enter", kModSuper, GDK_KEY_Return},
      {"Shift+F1", kModShift, GDK_KEY_F1},
      {"F24", 0, GDK_KEY_F24},
      {"Alt+0", kModAlt, GDK_KEY_0},
      {"Ctrl+9", kModControl, GDK_KEY_9},
      {"Ctrl+KeyQ", kModControl, GDK_KEY_q},
      {"Ctrl+Digit4", kModControl, GDK_KEY_4},
      {"Ctrl+Numpad7", kModControl, GDK_KEY_KP_7},
      {"Ctrl+Plus", kModControl, GDK_KEY_plus},
      {"Ctrl++", kModControl, GDK_KEY_plus},
      {"Ctrl+-", kModControl, GDK_KEY_minus},
      {"Ctrl+PageDown", kModControl, GDK_KEY_Page_Down},
      {"Ctrl+ArrowUp", kModControl, GDK_KEY_Up},
      {"Ctrl + Shift + M", kModControl | kModShift, GDK_KEY_m},
      {"Shift+Ctrl+Shift+M", kModControl | kModShift, GDK_KEY_m},
  };
  for (const auto& c : cases) {
    Accelerator a;
    ASSERT_NO_THROW(a = parse_accelerator(c.text)) << c.text;
    EXPECT_EQ(a.modifiers, c.modifiers) << c.text;
    EXPECT_EQ(a.keysym, c.keysym) << c.text;
  }
}

TEST(AcceleratorTest, SpellingsOfOneCombinationAreEqual) {
  EXPECT_EQ(parse_accelerator("CmdOrCtrl+Shift+M"), parse_accelerator("shift+ctrl+m"));
  EXPECT_NE(parse_accelerator("Ctrl+Shift+M"), parse_accelerator("Ctrl+M"));
  EXPECT_NE(parse_accelerator("Super+M"), parse_accelerator("Ctrl+M"));
}

TEST(AcceleratorTest, RefusesWhatIsNoCombination) {
  struct Case {
    std::string_view text, message;
  };
  // F0 and F25 lie just outside the function keys taken. "Ctrl+" ends in a separator with nothing
  // after it, unlike "Ctrl++", and "Ctrl++Shift" has an empty part in the middle.
  const Case cases[] = {
      {"", "invalid accelerator \"\": it is empty"},
      {"Ctrl+Shift", "invalid accelerator \"Ctrl+Shift\": it names no key"},
      {"Ctrl+A+B", "invalid accelerator \"Ctrl+A+B\": it names more than one key"},
      {"Ctrl+Hyper", "invalid accelerator \"Ctrl+Hyper\": unknown key \"Hyper\""},
      {"Ctrl+F25", "invalid accelerator \"Ctrl+F25\": unknown key \"F25\""},
      {"Ctrl+F0", "invalid accelerator \"Ctrl+F0\": unknown key \"F0\""},
      {"Ctrl+", "invalid accelerator \"Ctrl+\": an empty key name"},
      {"Ctrl++Shift", "invalid accelerator \"Ctrl++Shift\": an empty key name"},
      {"Ctrl+MM", "invalid accelerator \"Ctrl+MM\": unknown key \"MM\""},
  };
  for (const auto& c : cases) {
    try {
      parse_accelerator(c.text);
      // Reached only when nothing was thrown; the failure is recorded and the loop goes on to the
      // other cases.
      ADD_FAILURE() << "accepted " << c.text;
    } catch (const AcceleratorError& e) {
      EXPECT_EQ(std::string_view(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace orvalix::shell
