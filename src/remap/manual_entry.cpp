/*
 * Fills in a texture's frame or the single merged page from answers typed on the console. Both
 * dialogues read their numbers through one helper, which repeats its question until a number comes
 * or the input ends. End of input stops a dialogue at once, and the answers typed before it stay
 * in the caller's objects.
 */
#include <algorithm>
#include <cstdio>
#include <string>

#include "../platform/platform.h"
#include "remap.h"

namespace {

// Asks one number question until it gets a number; a word that is not one is dropped.
template <Text prompt>
DialogueResult askNumber(ConsoleInput& input, int32_t& value) {
  for (;;) {
    printText<prompt>();
    long typed = 0;
    switch (input.readNumber(typed)) {
      case NumberInput::ok:
        value = static_cast<int32_t>(typed);
        return DialogueResult::answered;
      case NumberInput::notANumber:
        printText<Text::enterNumber>();
        // Leaves only the switch, so the loop puts the same question again.
        break;
      case NumberInput::endOfInput:
        printText<Text::inputEnded>();
        return DialogueResult::endOfInput;
    }
  }
}

}  // namespace

DialogueResult askTexturePlacement(ConsoleInput& input, const std::string& name,
                                   AtlasFrame& typed) {
  printText<Text::askTextureSize>(name.c_str());
  // The || stops at the first ended input, so the height is not asked once the width got no
  // answer.
  if (askNumber<Text::promptWidth>(input, typed.width) == DialogueResult::endOfInput ||
      askNumber<Text::promptHeight>(input, typed.height) == DialogueResult::endOfInput) {
    return DialogueResult::endOfInput;
  }
  printText<Text::askStartPosition>();
  if (askNumber<Text::promptStartX>(input, typed.startX) == DialogueResult::endOfInput ||
      askNumber<Text::promptStartY>(input, typed.startY) == DialogueResult::endOfInput) {
    return DialogueResult::endOfInput;
  }
  // The frame's name is not set here: buildPlacementTable fills it in before it appends the frame.
  return DialogueResult::answered;
}

DialogueResult askMergedTexture(ConsoleInput& input, std::vector<MergedTexture>& pages) {
  pages.assign(1, MergedTexture{});
  MergedTexture& merged = pages.front();
  printText<Text::askMergedName>();
  for (;;) {
    printText<Text::promptFileName>();
    if (!input.readWord(merged.imageName)) {
      printText<Text::inputEnded>();
      return DialogueResult::endOfInput;
    }
    // The name goes inside the output's quotes: one that would break out of them is asked again.
    if (isWritableImageName(merged.imageName)) break;
    printText<Text::unwritableName>();
  }
  // The min keeps resize from padding a shorter name with null characters.
  merged.imageName.resize(std::min(merged.imageName.size(), kRunTextLimit));
  printText<Text::askMergedSize>();
  if (askNumber<Text::promptWidth>(input, merged.width) == DialogueResult::endOfInput ||
      askNumber<Text::promptHeight>(input, merged.height) == DialogueResult::endOfInput) {
    return DialogueResult::endOfInput;
  }
  return DialogueResult::answered;
}
