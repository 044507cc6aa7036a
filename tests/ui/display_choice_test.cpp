#include "ui/display_choice.h"

#include <gtest/gtest.h>

#include <vector>

namespace poolsim::ui {
namespace {

TEST(DisplayChoice, AutomaticTriesWindowThenTerminalThenNone) {
  using K = DisplayKind;
  struct Case {
    const char* name;
    DisplayRequest request;
    DisplayEnvironment environment;  // built, named, input, output
    std::vector<K> tried;
  };
  const Case cases[] = {
      {"everything there", DisplayRequest::automatic, {true, true, true, true}, {K::window, K::terminal, K::none}},
      {"window built, no display", DisplayRequest::automatic, {true, false, true, true}, {K::terminal, K::none}},
      {"display named, window not built", DisplayRequest::automatic, {false, true, true, true}, {K::terminal, K::none}},
      {"output redirected", DisplayRequest::automatic, {false, false, true, false}, {K::none}},
      {"input redirected", DisplayRequest::automatic, {true, true, false, true}, {K::window, K::none}},
      {"terminal by name, none there", DisplayRequest::terminal, {false, false, false, false}, {K::terminal}},
      {"window by name", DisplayRequest::window, {false, false, true, true}, {K::window}},
      {"none by name", DisplayRequest::none, {true, true, true, true}, {K::none}},
      {"web by name, never otherwise", DisplayRequest::web, {true, true, true, true}, {K::web}},
  };
  for (const Case& c : cases) {
    const DisplayCandidates candidates = CandidatesFor(c.request, c.environment);
    const std::vector<K> tried(candidates.kinds.begin(), candidates.kinds.begin() + candidates.count);
    EXPECT_EQ(tried, c.tried) << c.name;
  }
}

}  // namespace
}  // namespace poolsim::ui
